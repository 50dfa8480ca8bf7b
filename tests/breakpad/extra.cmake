# The child program that crashes under the handler.
add_executable(breakpad_crasher ${dir}/crasher/crasher.cpp)
target_link_libraries(breakpad_crasher PRIVATE qel_qel)
add_dependencies(${exe} breakpad_crasher breakpad)
target_compile_definitions(${exe} PRIVATE QEL_CRASHER_PATH="$<TARGET_FILE:breakpad_crasher>")
