# The package reader is loaded at run time; build it with the tests. libzip
# writes the zip packages the tests read back.
add_dependencies(${exe} quelmora)
target_link_libraries(${exe} PRIVATE PkgConfig::LIBZIP)
