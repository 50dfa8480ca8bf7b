# The Java classes the JNI tests and the benchmark run against: stand-ins of
# the Android layer generated from its contract, and hand-written helpers,
# compiled with javac into ${QEL_JAVA_TEST_CLASSES}.
include_guard(GLOBAL)
set(QEL_JAVA_TEST_CLASSES ${CMAKE_BINARY_DIR}/java/classes)
set(_gen ${CMAKE_BINARY_DIR}/java/src)
set(_contract ${CMAKE_SOURCE_DIR}/platform/AndroidLayer.contract)
file(GLOB_RECURSE _handwritten CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/jni/java/*.java)
string(JOIN " " _handwritten_args ${_handwritten})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/java/classes.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_gen} ${QEL_JAVA_TEST_CLASSES}
  COMMAND ${CMAKE_COMMAND} -DCONTRACT=${_contract} -DOUT=${_gen}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateJavaTestClasses.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_JAVA_TEST_CLASSES}
  COMMAND sh -c "${Java_JAVAC_EXECUTABLE} -nowarn -encoding UTF-8 -d ${QEL_JAVA_TEST_CLASSES} $(find ${_gen} -name '*.java') ${_handwritten_args}"
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/java/classes.stamp
  DEPENDS ${_contract} ${CMAKE_SOURCE_DIR}/cmake/GenerateJavaTestClasses.cmake ${_handwritten}
  COMMENT "Compiling the Java test classes"
  VERBATIM)
add_custom_target(qel_java_test_classes DEPENDS ${CMAKE_BINARY_DIR}/java/classes.stamp)
get_filename_component(QEL_JVM_DIR ${JAVA_JVM_LIBRARY} DIRECTORY)
