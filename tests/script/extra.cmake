# Packaged reads go through the package reader, loaded at run time.
add_dependencies(${exe} quelmora)
# The HTTP requests of the script API go to qel-devserver on loopback.
add_dependencies(${exe} qel-devserver)
