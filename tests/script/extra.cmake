# Packaged reads go through the package reader, loaded at run time.
add_dependencies(${exe} quelmora)
# The HTTP requests of the script API go to qel-devserver on loopback.
add_dependencies(${exe} qel-devserver)
# Descriptor sets compiled by protoc for the "pb" tests, and libprotobuf's
# own code for the same messages, to check both sides of the wire.
find_package(Protobuf REQUIRED)
set(_pb_out ${CMAKE_CURRENT_BINARY_DIR}/pb)
file(MAKE_DIRECTORY ${_pb_out})
set(_pb_sets)
foreach(_p game legacy)
  add_custom_command(OUTPUT ${_pb_out}/${_p}.pb
    COMMAND protobuf::protoc --include_imports -I ${CMAKE_CURRENT_LIST_DIR}/proto
            -o ${_pb_out}/${_p}.pb ${CMAKE_CURRENT_LIST_DIR}/proto/${_p}.proto
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/proto/${_p}.proto VERBATIM)
  list(APPEND _pb_sets ${_pb_out}/${_p}.pb)
endforeach()
add_custom_command(OUTPUT ${_pb_out}/game.pb.cc ${_pb_out}/game.pb.h
  COMMAND protobuf::protoc -I ${CMAKE_CURRENT_LIST_DIR}/proto --cpp_out=${_pb_out}
          ${CMAKE_CURRENT_LIST_DIR}/proto/game.proto
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/proto/game.proto VERBATIM)
add_custom_target(${exe}_pb_sets DEPENDS ${_pb_sets})
add_dependencies(${exe} ${exe}_pb_sets)
target_sources(${exe} PRIVATE ${_pb_out}/game.pb.cc)
target_include_directories(${exe} PRIVATE ${_pb_out})
target_link_libraries(${exe} PRIVATE protobuf::libprotobuf)
target_compile_definitions(${exe} PRIVATE QEL_PB_DIR="${_pb_out}")
