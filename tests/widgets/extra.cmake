# The conformance files of the Unicode Character Database are read at test time.
target_compile_definitions(${exe} PRIVATE QEL_UCD_DIR="${QEL_UCD_DIR}")
