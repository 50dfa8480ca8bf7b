target_link_libraries(fuzz_package_zip PRIVATE quelmora PkgConfig::LIBZIP)
