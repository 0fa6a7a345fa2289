// A program that imports every entry point number by ordinal, as callers built against the
// library's import library do: it starts only when Korvel.dll has all of them. It then checks that
// each import is what the DLL gives for its number, loads a plug-in that imports every number
// too, and drives that plug-in's filter (which keeps base slots by number) through the library.
//   korvel_ordinal_test <plug-in module>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ordinals/ordinal_imports.h"

#define THISCALL __attribute__((thiscall))

namespace {

int g_failures = 0;

void Check(bool ok, const char* what, long long got, long long expected) {
    if (ok) return;
    ++g_failures;
    std::printf("FAIL %s: %lld, expected %lld\n", what, got, expected);
}
void CheckEq(const char* what, long long got, long long expected) { Check(got == expected, what, got, expected); }

void* Entry(HMODULE lib, int n) { return reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(n))); }

template <class F>
F At(HMODULE lib, int n) {
    return reinterpret_cast<F>(Entry(lib, n));
}

void EveryImportIsItsNumber(HMODULE lib) {
    bool seen[826] = {};
    for (int i = 0; i < kOrdinalImportCount; ++i) {
        const int n = kOrdinalImports[i].ordinal;
        void* imported = *kOrdinalImports[i].slot;
        Check(imported != nullptr, "import is bound", n, 1);
        Check(imported == Entry(lib, n), "import is the DLL's address for its number", n, 1);
        if (n >= 2 && n <= 825) seen[n] = true;
    }
    for (int n = 2; n <= 825; ++n)
        if (n != 188) Check(seen[n], "number is imported", n, 1);
    CheckEq("imported numbers", kOrdinalImportCount, 823);
}

// Numbers without a known behaviour: harmless with no arguments, 0.
void PlaceholdersReturnZero(HMODULE lib) {
    const int numbers[] = {28,  30,  68,  328, 409, 410, 465, 466, 474, 475, 477, 478, 500, 514, 517, 533,
                           548, 564, 566, 570, 576, 581, 600, 636, 641, 642, 725, 726, 730, 752, 754, 817};
    for (int n : numbers) CheckEq("placeholder result", At<int (*)()>(lib, n)(), 0);
}

void PluginFilterThroughTheLibrary(HMODULE lib, const char* path) {
    HMODULE plugin = LoadLibraryA(path);
    if (plugin == nullptr) {
        std::printf("FAIL the plug-in %s does not load (error %lu)\n", path, GetLastError());
        ++g_failures;
        return;
    }
    using Create = void*(__stdcall*)(int);
    using Live = int(__stdcall*)();
    auto create = reinterpret_cast<Create>(GetProcAddress(plugin, "CreateFilter"));
    auto live = reinterpret_cast<Live>(GetProcAddress(plugin, "LiveFilters"));
    if (create == nullptr || live == nullptr) {
        std::printf("FAIL the plug-in lacks its entry points\n");
        ++g_failures;
        return;
    }
    void* filter = create(0);
    if (filter == nullptr) {
        std::printf("FAIL CreateFilter gave null\n");
        ++g_failures;
        return;
    }
    void* const* table = *static_cast<void* const* const*>(filter);
    const int inherited[][2] = {{7, 727},  {11, 347}, {12, 349}, {15, 704}, {18, 583}, {19, 518}, {20, 549},
                                {22, 482}, {23, 544}, {24, 815}, {25, 358}, {28, 538}, {31, 577}, {32, 579},
                                {33, 463}, {35, 528}, {36, 531}, {38, 376}, {39, 706}};
    for (const auto& s : inherited) Check(table[s[0]] == Entry(lib, s[1]), "slot holds the base number", s[0], s[1]);

    // The library's image file asks the filter through its table.
    using Ctor = void*(THISCALL*)(void*, void*);
    using Dtor = void(THISCALL*)(void*);
    using Query = int(THISCALL*)(void*);
    using Colour = int(THISCALL*)(void*, std::uint32_t*);
    using SetOption = void(THISCALL*)(void*, int);
    alignas(8) unsigned char file[32];
    At<Ctor>(lib, 241)(file, nullptr);
    std::memcpy(file + 28, &filter, sizeof filter);  // the image file's filter
    const struct {
        int number;
        int expected;
    } queries[] = {{584, 12}, {519, 5}, {550, 36}, {486, 24}, {483, 180}, {359, 1}, {539, 3}, {464, 77},
                   {348, 0},  {350, 0}, {578, 0},  {580, 0},  {529, 1},   {532, 0}, {501, 124}, {507, 0x4E44524F}};
    for (const auto& q : queries) CheckEq("image file query through the plug-in", At<Query>(lib, q.number)(file), q.expected);
    Check(At<Query>(lib, 545)(file) != 0, "the plug-in's palette", 0, 1);
    std::uint32_t colour = 0xABCDEF;
    CheckEq("transparent colour", At<Colour>(lib, 816)(file, &colour), 0);
    CheckEq("colour untouched", colour, 0xABCDEF);
    At<SetOption>(lib, 728)(file, 5);

    // The base's save slots refuse (8, not supported), with their whole argument lists.
    using SaveImage = std::uint32_t(THISCALL*)(void*, void*, const void*, int, int, int, int, const void*, const void*, int);
    using BeginSave = std::uint32_t(THISCALL*)(void*, void*, int, int, int, int, int, int, int, int, int);
    using SaveFrame = std::uint32_t(THISCALL*)(void*, void*, const void*, const void*, int, int, int, int, const void*,
                                                int, int, int, int, int);
    CheckEq("SaveImage", reinterpret_cast<SaveImage>(table[15])(filter, nullptr, nullptr, 1, 1, 24, 4, nullptr, nullptr, 0), 8);
    CheckEq("BeginSaveAnimation", reinterpret_cast<BeginSave>(table[38])(filter, nullptr, 1, 1, 8, 0, 0, 0, 0, 0, 0), 8);
    CheckEq("SaveFrame",
            reinterpret_cast<SaveFrame>(table[39])(filter, nullptr, nullptr, nullptr, 1, 1, 4, 8, nullptr, 0, 0, 0, 0, 0), 8);

    // Destroying the image file destroys the filter through the plug-in's Delete.
    At<Dtor>(lib, 272)(file);
    CheckEq("filters left", live(), 0);
    FreeLibrary(plugin);
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE lib = GetModuleHandleA("Korvel.dll");
    if (lib == nullptr) {
        std::printf("FAIL Korvel.dll is not loaded\n");
        return 1;
    }
    EveryImportIsItsNumber(lib);
    PlaceholdersReturnZero(lib);
    if (argc > 1) PluginFilterThroughTheLibrary(lib, argv[1]);
    else {
        std::printf("FAIL no plug-in given\n");
        ++g_failures;
    }
    std::printf("%s: %d failure(s)\n", g_failures == 0 ? "PASS" : "FAIL", g_failures);
    return g_failures == 0 ? 0 : 1;
}
