// Exports a class table: the symbol `name` is defined at the address that objects of the class
// hold as their table pointer (two pointers past the start of the compiler's table, after the
// offset-to-top and type-information slots), so it can be bound to an entry point number with
// kind `vtable` in exports.txt.
//
// Use it in the .cpp that defines the class's first non-inline virtual function (that is where
// the table is emitted), and never refer to `name` from that same file: the assembler resolves a
// local reference to such an equated symbol wrongly on Windows.
//
//   KORVEL_EXPORT_VTABLE(kv_vt_cFileInputStream, "N6korvel16cFileInputStreamE");
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define KORVEL_SYMBOL_PREFIX "_"
#else
#define KORVEL_SYMBOL_PREFIX ""
#endif
#define KORVEL_VTABLE_ADDRESS_POINT_STR2(x) #x
#define KORVEL_VTABLE_ADDRESS_POINT_STR(x) KORVEL_VTABLE_ADDRESS_POINT_STR2(x)

#define KORVEL_EXPORT_VTABLE(name, mangledClass)                                                  \
    asm(".globl " KORVEL_SYMBOL_PREFIX #name "\n"                                                 \
        ".set " KORVEL_SYMBOL_PREFIX #name ", " KORVEL_SYMBOL_PREFIX "_ZTV" mangledClass " + "     \
        KORVEL_VTABLE_ADDRESS_POINT_STR(__SIZEOF_POINTER__) " * 2\n")
