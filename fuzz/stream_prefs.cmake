# The reader needs nothing else of the framework: built from its own sources,
# with the fuzzer's coverage instrumentation, and without the library.
set_property(TARGET fuzz_stream_prefs PROPERTY LINK_LIBRARIES "")
target_include_directories(fuzz_stream_prefs PRIVATE ${CMAKE_SOURCE_DIR})
target_sources(fuzz_stream_prefs PRIVATE ${CMAKE_SOURCE_DIR}/support/NrbfDictionary.cpp
  ${CMAKE_SOURCE_DIR}/support/Decimal.cpp)
