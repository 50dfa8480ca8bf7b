# The codec needs nothing else of the framework: built from its own sources,
# with the fuzzer's coverage instrumentation, and without the library.
set_property(TARGET fuzz_pb_decode PROPERTY LINK_LIBRARIES PkgConfig::LUAJIT)
target_include_directories(fuzz_pb_decode PRIVATE ${CMAKE_SOURCE_DIR})
target_sources(fuzz_pb_decode PRIVATE ${CMAKE_SOURCE_DIR}/script/pb/PbSchema.cpp
  ${CMAKE_SOURCE_DIR}/script/pb/lua_pb.cpp)
