// The import slots of every entry point number, filled by the Windows loader when the module that
// holds them loads (a module that imports a number the DLL lacks does not load at all).
#pragma once

struct OrdinalImport {
    int ordinal;
    void* const* slot;
};
extern const OrdinalImport kOrdinalImports[];
extern const int kOrdinalImportCount;

// The address imported for a number, or null when the table has no such number.
inline void* ImportedAddress(int ordinal) {
    for (int i = 0; i < kOrdinalImportCount; ++i)
        if (kOrdinalImports[i].ordinal == ordinal) return *kOrdinalImports[i].slot;
    return nullptr;
}
