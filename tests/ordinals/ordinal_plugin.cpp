// An image plug-in built the way plug-ins built against the library's import library are: it
// imports every entry point number (so it loads only when all of them exist), and its filter class
// derives from the library's image filter table. The base class is not built in: construction,
// destruction, the palette service and every slot the filter keeps from the base are the
// library's, reached by number.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ordinals/ordinal_imports.h"

#define THISCALL __attribute__((thiscall))

namespace {

// The image filter's fields as plug-ins see them (96 bytes).
struct Filter {
    void* const* table;
    std::int32_t width, height, depth, rowBytes, pitch, bytesPerPixel, hasAlpha;
    std::int32_t reserved[3];
    std::int32_t frameCount, frameIndex, frameWord34, frameWord33;
    void* palette;
    std::int32_t conversion[4];
    void* buffers[4];
};
static_assert(sizeof(Filter) == 96, "the image filter's size is shared with the library");

constexpr int kSlots = 41;
// Slots kept from the base, each with the number of the base body.
constexpr int kInherited[][2] = {{7, 727},  {11, 347}, {12, 349}, {15, 704}, {18, 583}, {19, 518}, {20, 549},
                                 {22, 482}, {23, 544}, {24, 815}, {25, 358}, {28, 538}, {31, 577}, {32, 579},
                                 {33, 463}, {35, 528}, {36, 531}, {38, 376}, {39, 706}};

void* g_table[kSlots];
int g_live = 0;

using Ctor = void*(THISCALL*)(void*);
using Dtor = void(THISCALL*)(void*);
using MakePalette = int(THISCALL*)(void*, int);

Filter* THISCALL DeletingDestructor(Filter* self, std::uint32_t flags) {
    reinterpret_cast<Dtor>(ImportedAddress(270))(self);
    --g_live;
    if (flags & 1u) std::free(self);
    return self;
}
void THISCALL Delete(Filter* self) { DeletingDestructor(self, 1); }
std::uint32_t THISCALL GetID(Filter*) { return 0x4E44524F; }  // "ORDN"
const char* THISCALL GetName(Filter*) { return "Ordinals"; }
int THISCALL CanRead(Filter*, void*) { return 0; }
std::uint32_t THISCALL ReadHeader(Filter*, void*) { return 5; }
std::uint32_t THISCALL ReadImage(Filter*, void*, std::uint8_t*, int, std::uint8_t*, int) { return 5; }

void BuildTable() {
    // Everything the plug-in does not override comes from the library's table, as a derived
    // class's table is laid out; the slots it keeps by name are bound to their numbers.
    std::memcpy(g_table, ImportedAddress(313), sizeof g_table);
    g_table[0] = reinterpret_cast<void*>(&DeletingDestructor);
    g_table[1] = reinterpret_cast<void*>(&Delete);
    g_table[3] = reinterpret_cast<void*>(&GetID);
    g_table[4] = reinterpret_cast<void*>(&GetName);
    g_table[8] = reinterpret_cast<void*>(&CanRead);
    g_table[13] = reinterpret_cast<void*>(&ReadHeader);
    g_table[14] = reinterpret_cast<void*>(&ReadImage);
    for (const auto& slot : kInherited) g_table[slot[0]] = ImportedAddress(slot[1]);
}

}  // namespace

extern "C" __declspec(dllexport) std::uint32_t __stdcall GetFilterID() { return 0x4E44524F; }
extern "C" __declspec(dllexport) const char* __stdcall GetFilterName() { return "Ordinals"; }

// A filter that describes a 12 x 5 image of 24 bits with alpha, a 16-entry palette, 3 frames and
// 77 as the word of frame query 33.
extern "C" __declspec(dllexport) void* __stdcall CreateFilter(int) {
    if (g_table[0] == nullptr) BuildTable();
    void* memory = std::calloc(1, sizeof(Filter));
    if (memory == nullptr) return nullptr;
    auto* f = static_cast<Filter*>(reinterpret_cast<Ctor>(ImportedAddress(237))(memory));
    f->table = g_table;
    f->width = 12;
    f->height = 5;
    f->depth = 24;
    f->pitch = 36;
    f->hasAlpha = 1;
    f->frameCount = 3;
    f->frameWord33 = 77;
    reinterpret_cast<MakePalette>(ImportedAddress(334))(f, 16);
    ++g_live;
    return f;
}

// Filter objects made and not yet destroyed.
extern "C" __declspec(dllexport) int __stdcall LiveFilters() { return g_live; }
