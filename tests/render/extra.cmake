# Golden images live beside the tests.
target_compile_definitions(test_render PRIVATE QEL_RENDER_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
