# The player binary runs in these tests; libzip writes their .apk packages.
add_dependencies(${exe} qel-player quelmora)
target_link_libraries(${exe} PRIVATE PkgConfig::LIBZIP)
