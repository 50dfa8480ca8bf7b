target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests/script)
# The crash reporter checks the crash-dump library of this build.
add_dependencies(${exe} breakpad)
