# Reads the export table (src/runtime/exports.txt) and writes:
#   export_table.cpp  the ordinal → address lookup behind KorvelEntryPoint
#   Korvel.def        ordinal-only exports for the Windows DLL
# Run by the build: cmake -DIN=exports.txt -DOUT_DIR=dir -P gen_exports.cmake
file(STRINGS "${IN}" lines)
set(decls "")
set(rows "")
set(def "LIBRARY Korvel.dll\nEXPORTS\n")
set(seen "")
set(declared "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+(fn|data|vtable)$" ok "${line}")
  if(NOT ok)
    message(FATAL_ERROR "export table: cannot read line '${line}'")
  endif()
  set(num ${CMAKE_MATCH_1})
  set(sym ${CMAKE_MATCH_2})
  set(kind ${CMAKE_MATCH_3})
  if(num LESS 2 OR num GREATER 825 OR num EQUAL 188)
    message(FATAL_ERROR "export table: ${num} is not an entry point number")
  endif()
  list(FIND seen ${num} dup)
  if(NOT dup EQUAL -1)
    message(FATAL_ERROR "export table: ${num} is listed twice")
  endif()
  list(APPEND seen ${num})
  list(FIND declared ${sym} known)
  if(known EQUAL -1)
    list(APPEND declared ${sym})
    if(kind STREQUAL "data" OR kind STREQUAL "vtable")
      string(APPEND decls "extern \"C\" char ${sym};\n")
    else()
      string(APPEND decls "extern \"C\" void ${sym}();\n")
    endif()
  endif()
  string(APPEND rows "    {${num}, reinterpret_cast<void*>(&${sym})},\n")
  # The linker keeps one ordinal per exported name: a body bound to several numbers gets an
  # alias for each further number.
  set(defname ${sym})
  if(NOT known EQUAL -1)
    set(defname "${sym}_${num} = ${sym}")
  endif()
  if(kind STREQUAL "data" OR kind STREQUAL "vtable")
    string(APPEND def "    ${defname} @${num} NONAME DATA\n")
  else()
    string(APPEND def "    ${defname} @${num} NONAME\n")
  endif()
endforeach()
list(LENGTH seen count)
# A module that imports a number the DLL lacks does not load: every number must have a body.
if(NOT count EQUAL 823)
  message(FATAL_ERROR "export table: ${count} numbers listed, 823 (2 to 825 without 188) expected")
endif()
file(WRITE "${OUT_DIR}/export_table.cpp.tmp"
"// Generated from src/runtime/exports.txt by cmake/gen_exports.cmake; do not edit.
#include \"runtime/export_table.h\"

${decls}
namespace korvel::detail {
const ExportRow kExportRows[] = {
${rows}};
const int kExportRowCount = ${count};
}  // namespace korvel::detail
")
file(WRITE "${OUT_DIR}/Korvel.def.tmp" "${def}")
foreach(f export_table.cpp Korvel.def)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_DIR}/${f}.tmp" "${OUT_DIR}/${f}")
endforeach()
