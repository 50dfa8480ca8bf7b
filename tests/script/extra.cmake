# Packaged reads go through the package reader, loaded at run time.
add_dependencies(${exe} quelmora)
