# Reads the generated Korvel.def and writes a source that imports every number of it by ordinal
# (through the import library dlltool makes from the same .def): a table of the import slots, which
# the loader fills, for the Windows programs and plug-ins that test loading against every number.
# Run by the build: cmake -DDEF=Korvel.def -DOUT=ordinal_imports.cpp -P gen_imports.cmake
file(STRINGS "${DEF}" lines)
set(decls "")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[^@]*@([0-9]+)[ \t]+NONAME" ok "${line}")
  if(NOT ok)
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(num ${CMAKE_MATCH_2})
  string(APPEND decls "extern \"C\" void* const korvel_import_${num} __asm__(\"__imp__${name}\");\n")
  string(APPEND rows "    {${num}, &korvel_import_${num}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from Korvel.def by cmake/gen_imports.cmake; do not edit.
#include \"ordinals/ordinal_imports.h\"

${decls}
const OrdinalImport kOrdinalImports[] = {
${rows}};
const int kOrdinalImportCount = ${count};
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
