# Unicode tables of the Arabic reshaper and the bidi algorithm, generated from
# the Unicode Character Database (Debian's unicode-data package).
set(QEL_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database directory")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_qel_ucd_out ${CMAKE_BINARY_DIR}/generated/widgets/UnicodeTables.cpp)
set(_qel_ucd_gen ${CMAKE_SOURCE_DIR}/widgets/tools/gen_unicode_tables.py)
add_custom_command(
  OUTPUT ${_qel_ucd_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/widgets
  COMMAND Python3::Interpreter ${_qel_ucd_gen} ${QEL_UCD_DIR} ${_qel_ucd_out}
  DEPENDS ${_qel_ucd_gen}
    ${QEL_UCD_DIR}/UnicodeData.txt
    ${QEL_UCD_DIR}/extracted/DerivedBidiClass.txt
    ${QEL_UCD_DIR}/BidiMirroring.txt
    ${QEL_UCD_DIR}/BidiBrackets.txt
  COMMENT "Generating Unicode tables"
  VERBATIM)
list(APPEND QEL_GENERATED_SOURCES ${_qel_ucd_out})
