# Packaged files are read through the package reader library.
if(TARGET quelmora)
  add_dependencies(test_res quelmora)
endif()
