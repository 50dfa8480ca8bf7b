target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests/script)
