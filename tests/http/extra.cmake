# The tests start qel-devserver.
add_dependencies(${exe} qel-devserver)
