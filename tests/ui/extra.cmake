target_compile_definitions(test_ui PRIVATE QEL_UI_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
