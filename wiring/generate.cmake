# Lua exports: each binding file declares its registration with
# QEL_LUA_EXPORT(Name). Binding files live with their layer: script/bind/exports/
# for the classes of script/ and the layers below it, <layer>/exports/ for a
# layer above script/. The list of them is generated here, in the one layer
# that sees them all, so adding a class to the script API is one new file.
# Registration runs in name order, whatever folder a file is in.
file(GLOB _qel_lua_export_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/script/bind/exports/*.cpp
  ${CMAKE_SOURCE_DIR}/*/exports/*.cpp)
set(_qel_lua_export_names)
foreach(_f ${_qel_lua_export_files})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_f})
  file(STRINGS ${_f} _lines REGEX "^QEL_LUA_EXPORT\\([A-Za-z0-9_]+\\)")
  foreach(_l ${_lines})
    string(REGEX REPLACE "^QEL_LUA_EXPORT\\(([A-Za-z0-9_]+)\\).*" "\\1" _n "${_l}")
    list(APPEND _qel_lua_export_names ${_n})
  endforeach()
endforeach()
list(SORT _qel_lua_export_names)
# Engine types first: other classes name them as bases.
list(FIND _qel_lua_export_names Engine _engine_at)
if(_engine_at GREATER 0)
  list(REMOVE_AT _qel_lua_export_names ${_engine_at})
  list(INSERT _qel_lua_export_names 0 Engine)
endif()
set(_decls "")
set(_calls "")
foreach(_n ${_qel_lua_export_names})
  string(APPEND _decls "void LuaExport_${_n}(Registry&);\n")
  string(APPEND _calls "    LuaExport_${_n}(r);\n")
endforeach()
set(_out ${CMAKE_BINARY_DIR}/generated/lua_exports.cpp)
file(WRITE ${_out}.tmp "// Generated from the binding files (script/bind/exports/, */exports/).\n#include \"script/bind/Registry.h\"\n\nnamespace qel::lua {\n${_decls}\nvoid RunAllExports(Registry& r) {\n${_calls}    (void)r;\n}\n}  // namespace qel::lua\n")
configure_file(${_out}.tmp ${_out} COPYONLY)
list(APPEND QEL_GENERATED_SOURCES ${_out})
