# Round trips go through the content build tool, in-process and as a command.
target_link_libraries(test_assets PRIVATE qelpack)
add_dependencies(test_assets qel-pack)
