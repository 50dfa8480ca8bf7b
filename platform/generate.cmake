# The Android layer's method list (platform/AndroidLayer.contract) is compiled
# in, so the desktop player's scripted Android layer knows it without files.
set(_contract ${CMAKE_SOURCE_DIR}/platform/AndroidLayer.contract)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_contract})
file(READ ${_contract} _contract_text)
set(_out ${CMAKE_BINARY_DIR}/generated/android_layer_contract.cpp)
file(WRITE ${_out}.tmp "// Generated from platform/AndroidLayer.contract.\n#include \"platform/AndroidLayerContract.h\"\n\nnamespace qel {\nstd::string_view AndroidLayerContract() {\n    return R\"qelcontract(${_contract_text})qelcontract\";\n}\n}  // namespace qel\n")
configure_file(${_out}.tmp ${_out} COPYONLY)
list(APPEND QEL_GENERATED_SOURCES ${_out})

# The culture-invariant lower case (SdkInterface.getLang), from the Unicode
# Character Database of Debian's unicode-data package.
set(QEL_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database directory")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_qel_lower_out ${CMAKE_BINARY_DIR}/generated/platform/LowerCaseTable.cpp)
add_custom_command(
  OUTPUT ${_qel_lower_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/platform
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/platform/tools/gen_lower_case.py ${QEL_UCD_DIR} ${_qel_lower_out}
  DEPENDS ${CMAKE_SOURCE_DIR}/platform/tools/gen_lower_case.py ${QEL_UCD_DIR}/UnicodeData.txt
  COMMENT "Generating the lower-case table"
  VERBATIM)
list(APPEND QEL_GENERATED_SOURCES ${_qel_lower_out})
