# Real bundles come from the content build tool, packaged files go through
# the package reader library, catalogue-only bundles come from qel-devserver.
target_link_libraries(${exe} PRIVATE qelpack PkgConfig::LIBZIP)
add_dependencies(${exe} qel-devserver)
if(TARGET quelmora)
  add_dependencies(${exe} quelmora)
endif()
