# The codec needs nothing else of the framework: built from its own sources,
# with the fuzzer's coverage instrumentation, and without the library.
set_property(TARGET fuzz_sproto_decode PROPERTY LINK_LIBRARIES PkgConfig::LUAJIT)
target_include_directories(fuzz_sproto_decode PRIVATE ${CMAKE_SOURCE_DIR})
target_sources(fuzz_sproto_decode PRIVATE ${CMAKE_SOURCE_DIR}/script/sproto/SprotoSchema.cpp
  ${CMAKE_SOURCE_DIR}/script/sproto/lua_sproto.cpp)
