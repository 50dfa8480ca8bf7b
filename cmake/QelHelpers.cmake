# Helpers shared by the folders' CMake files.

# Framework folders may hold a generator (tables made from data files at build
# time). A folder registers it by dropping a `generate.cmake` next to its
# sources; it is included here and appends to QEL_GENERATED_SOURCES.
function(qel_add_generated_sources target)
  set(QEL_GENERATED_SOURCES)
  file(GLOB _gens CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/generate.cmake ${CMAKE_SOURCE_DIR}/*/*/generate.cmake)
  foreach(g ${_gens})
    include(${g})
  endforeach()
  if(QEL_GENERATED_SOURCES)
    target_sources(${target} PRIVATE ${QEL_GENERATED_SOURCES})
  endif()
endfunction()

# One GoogleTest executable per folder under tests/.
function(qel_add_test_folder dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  get_filename_component(name ${dir} NAME)
  set(exe test_${name})
  add_executable(${exe} ${_srcs})
  target_link_libraries(${exe} PRIVATE qel_qel qel_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QEL_BINARY_DIR=${CMAKE_BINARY_DIR}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(EXISTS ${dir}/extra.cmake)
    include(${dir}/extra.cmake)
  endif()
endfunction()
