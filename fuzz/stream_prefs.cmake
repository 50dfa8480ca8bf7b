target_sources(fuzz_stream_prefs PRIVATE ${CMAKE_SOURCE_DIR}/support/NrbfDictionary.cpp
  ${CMAKE_SOURCE_DIR}/support/Decimal.cpp)
