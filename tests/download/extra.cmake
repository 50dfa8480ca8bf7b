# The tests start qel-devserver and a helper that downloads until it is killed.
add_dependencies(${exe} qel-devserver)
add_executable(download_kill_helper ${CMAKE_CURRENT_LIST_DIR}/kill_helper/kill_helper.cpp)
target_link_libraries(download_kill_helper PRIVATE qel_qel)
add_dependencies(${exe} download_kill_helper)
target_compile_definitions(${exe} PRIVATE QEL_KILL_HELPER="$<TARGET_FILE:download_kill_helper>")
