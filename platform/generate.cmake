# The Android layer's method list (platform/AndroidLayer.contract) is compiled
# in, so the desktop player's scripted Android layer knows it without files.
set(_contract ${CMAKE_SOURCE_DIR}/platform/AndroidLayer.contract)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_contract})
file(READ ${_contract} _contract_text)
set(_out ${CMAKE_BINARY_DIR}/generated/android_layer_contract.cpp)
file(WRITE ${_out}.tmp "// Generated from platform/AndroidLayer.contract.\n#include \"platform/AndroidLayerContract.h\"\n\nnamespace qel {\nstd::string_view AndroidLayerContract() {\n    return R\"qelcontract(${_contract_text})qelcontract\";\n}\n}  // namespace qel\n")
configure_file(${_out}.tmp ${_out} COPYONLY)
list(APPEND QEL_GENERATED_SOURCES ${_out})
