# The player binary runs in these tests; libzip writes their .apk packages.
add_dependencies(${exe} qel-player quelmora)
target_link_libraries(${exe} PRIVATE PkgConfig::LIBZIP)
# Golden screenshots live beside the tests.
target_compile_definitions(${exe} PRIVATE QEL_PLAYER_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
