# Against a real JVM with the Java test classes compiled during the build.
add_dependencies(${exe} qel_java_test_classes)
target_include_directories(${exe} PRIVATE ${JNI_INCLUDE_DIRS})
target_link_libraries(${exe} PRIVATE ${JAVA_JVM_LIBRARY})
set_target_properties(${exe} PROPERTIES BUILD_RPATH ${QEL_JVM_DIR})
target_compile_definitions(${exe} PRIVATE QEL_JAVA_TEST_CLASSES="${QEL_JAVA_TEST_CLASSES}")
