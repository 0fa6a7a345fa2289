// Binding by number through the built library, as callers do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "korvel/fill.h"
#include "korvel/handle_list.h"
#include "korvel/imagefile.h"
#include "korvel/mask.h"

#if defined(_WIN32)
#include <windows.h>
#define THISCALL __attribute__((thiscall))
#else
#include <dlfcn.h>
#define THISCALL
#endif

namespace {

struct Library {
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(KORVEL_LIBRARY_FILE);
    void* Entry(int n) const {
        return handle ? reinterpret_cast<void*>(GetProcAddress(handle, MAKEINTRESOURCEA(n))) : nullptr;
    }
#else
    void* handle = dlopen("./" KORVEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    using Lookup = void* (*)(int);
    Lookup lookup = handle ? reinterpret_cast<Lookup>(dlsym(handle, "KorvelEntryPoint")) : nullptr;
    void* Entry(int n) const { return lookup ? lookup(n) : nullptr; }
#endif
};

const Library& Lib() {
    static Library lib;
    return lib;
}

template <class F>
F Bind(int n) {
    return reinterpret_cast<F>(Lib().Entry(n));
}

// Every number of the memory functions, the pointer array, the library lifetime, the surface
// core, the contexts and the filter managers.
const int kBound[] = {
    // memory and pointer array
    621, 623, 627, 66, 624, 626, 630, 625, 628, 254, 228, 280, 265, 287, 302, 785, 329, 353, 468, 352, 467, 719,
    718, 722, 721, 598, 597, 402, 687, 685, 326, 470, 471,
    // lifetime
    594, 461, 11, 8, 569, 345, 644, 629, 622,
    // surfaces
    172, 264, 286, 173, 174, 824, 308, 372, 373, 374, 387, 355, 401, 751, 568, 610, 485, 523, 559, 585, 520, 487,
    521, 573, 493, 588, 736, 737, 639, 640, 542, 541, 476, 724, 354, 620, 762, 551, 484, 682, 745, 743, 744, 554,
    552, 553, 747, 556, 746, 555, 343, 344, 342, 712, 447, 448, 631, 443, 442, 441, 445, 440, 439, 753, 571, 572,
    587, 619, 462, 614, 617, 616, 710, 491, 489, 492, 490, 488, 340, 494, 608, 772, 418, 750, 695, 361, 450, 341, 417,
    767, 692, 761, 756, 757, 758, 697, 698, 699, 700, 701, 534, 609, 759, 411, 384,
    // device surfaces and display modes
    55, 351, 227,
    // alpha planes
    375, 717, 339, 405, 823,
    // rotation and cropping
    702, 703, 385, 386, 565, 632, 633,
    // icons
    383,
    // palettes
    128, 124, 390, 394, 125, 130, 133, 391, 393, 131, 127, 132, 123, 129, 134, 135, 479, 740, 742, 739, 684, 683,
    546, 547, 535, 563, 540, 392, 119, 741,
    // contexts, banks, handle lists, pointer arrays and context palettes
    2, 3, 4, 5, 6, 7, 9, 10, 15, 255, 281, 723, 536, 562, 469, 720, 335, 449, 333, 330, 596, 599, 634, 688, 686,
    395, 396, 397, 120, 118, 157, 122,
    // display worlds, their display modes and the context palette selected into them
    12, 13, 14, 16, 17, 18, 19, 818, 20, 21, 27, 29, 31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43, 46, 47, 49, 50, 51, 52, 62, 63, 64, 65,
    167, 168, 53, 54, 121, 126, 23, 40, 44, 45, 48,
    // the sprite list
    67, 74, 81, 75, 187, 87, 86, 89, 88, 83, 82, 93, 90, 91, 84, 85, 69, 77, 78, 76, 79, 80, 61, 59, 60, 96, 95, 94,
    97, 98, 99, 100, 819, 822, 820, 821, 92, 787, 788, 70, 73, 71, 72, 110,
    // window utilities
    22, 24, 25, 26, 56, 57, 58,
    // image bank
    162, 163, 158, 153, 786, 166, 150, 155, 159, 156, 169, 170, 161, 160, 164, 171, 165, 154, 151, 152,
    // collision masks
    101, 102, 103, 113, 114, 104, 105, 106, 107, 789, 790, 108, 109, 111, 112, 331, 589, 115, 116, 117, 604,
    // filter managers
    314, 315, 324, 240, 239, 293, 271, 793, 590, 455, 502, 511, 505, 506, 508, 504, 503, 346, 382, 381, 380, 689,
    243, 242, 295, 273, 794, 591, 456, 407, 408, 261, 260, 306, 284, 795, 592, 457, 379,
    // fonts
    175, 177, 176, 178, 39, 179, 180, 181,
    // fill objects, drawing primitives, flood fill and colour replacement
    309, 310, 311, 312, 230, 229, 266, 267, 268, 269, 234, 233, 232, 231, 236, 235, 732, 733, 734, 434, 435, 437,
    436, 438, 771, 446, 444, 691, 731, 694, 414, 412, 679, 677, 651, 649, 611, 415, 413, 416, 680, 678, 681, 652,
    650, 653, 612, 451, 452,
    // image filters, image files and their functions
    313, 237, 238, 292, 270, 357, 334, 635, 656, 654, 360, 749, 729, 574, 241, 272, 770, 769, 646, 645, 664, 655,
    613, 586, 693, 356, 728, 705, 378, 377, 708, 707, 332, 481, 584, 519, 550, 486, 483, 545, 816, 359, 507, 512,
    501, 348, 350, 601, 539, 480, 575, 578, 580, 464, 515, 529, 532, 509, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147,
    // sound classes
    322, 323, 325, 263, 262, 307, 285, 593, 760, 690, 388, 567, 513, 537, 643, 648, 755, 647, 696, 603, 602, 768,
    510, 389, 256, 257, 304, 282, 399, 371, 595, 748, 557, 495, 582, 605, 735, 606, 530, 607, 516, 259, 258, 305,
    283, 738, 661, 522, 543,
    // sound bank, channels and music
    185, 197, 200, 186, 189, 182, 194, 183, 202, 193, 190, 191, 201, 195, 198, 196, 199, 184, 204, 205, 203,
    825, 192, 811, 810, 803, 802, 809, 807, 800, 798, 814, 812, 806, 804, 797, 799, 808, 801, 805, 813,
    // image file dialogs
    148, 149,
};

}  // namespace

TEST(EntryPoints, LibraryLoads) { ASSERT_NE(Lib().handle, nullptr) << KORVEL_LIBRARY_FILE; }

TEST(EntryPoints, EveryBuiltNumberIsBound) {
    for (int n : kBound) EXPECT_NE(Lib().Entry(n), nullptr) << n;
#if !defined(_WIN32)
    // 188 and numbers outside 2..825 are never bound.
    for (int n : {188, 0, 1, 826, -1, 100000}) EXPECT_EQ(Lib().Entry(n), nullptr) << n;
#endif
}

// A module that imports a missing number does not load at all: every number has a body.
TEST(EntryPoints, EveryNumberResolves) {
    for (int n = 2; n <= 825; ++n)
        if (n != 188) EXPECT_NE(Lib().Entry(n), nullptr) << n;
}

// The base bodies of the image filter's slots that a plug-in's table may hold by number: each gives
// what the library's own table gives for the same object.
TEST(EntryPoints, ImageFilterBaseBodiesMatchTheTable) {
    using Ctor = void*(THISCALL*)(void*);
    using Dtor = void(THISCALL*)(void*);
    using CreatePalette = int(THISCALL*)(void*, int);
    using Query = int(THISCALL*)(void*);
    using PaletteQuery = void*(THISCALL*)(void*);
    using Colour = int(THISCALL*)(void*, std::uint32_t*);
    using SetOption = void(THISCALL*)(void*, int);
    using SaveImage = std::uint32_t(THISCALL*)(void*, void*, const void*, int, int, int, int, const void*,
                                               const void*, int);
    using BeginSave = std::uint32_t(THISCALL*)(void*, void*, int, int, int, int, int, int, int, int, int);
    using SaveFrame = std::uint32_t(THISCALL*)(void*, void*, const void*, const void*, int, int, int, int,
                                               const void*, int, int, int, int, int);
    alignas(8) unsigned char storage[sizeof(korvel::cImageFilter)];
    Bind<Ctor>(237)(storage);
    auto* f = reinterpret_cast<korvel::cImageFilter*>(storage);
    void* const* table = *reinterpret_cast<void* const* const*>(storage);
    EXPECT_EQ(static_cast<const void*>(table), Lib().Entry(313));
    f->width = 7;
    f->height = 3;
    f->pitch = 24;
    f->hasAlpha = 1;
    f->frameCount = 4;
    f->frameWord33 = 9;
    ASSERT_EQ(Bind<CreatePalette>(334)(storage, 16), 1);
    const struct {
        int number, slot, expected;
    } queries[] = {{347, 11, 0}, {349, 12, 0}, {583, 18, 7}, {518, 19, 3}, {549, 20, 24}, {482, 22, 72},
                   {358, 25, 1}, {538, 28, 4},  {577, 31, 0}, {579, 32, 0}, {463, 33, 9},  {528, 35, 1},
                   {531, 36, 0}};
    for (const auto& q : queries) {
        EXPECT_EQ(Bind<Query>(q.number)(storage), q.expected) << q.number;
        EXPECT_EQ(reinterpret_cast<Query>(table[q.slot])(storage), q.expected) << "slot " << q.slot;
    }
    ASSERT_NE(f->palette, nullptr);
    EXPECT_EQ(Bind<PaletteQuery>(544)(storage), static_cast<void*>(f->palette));
    EXPECT_EQ(reinterpret_cast<PaletteQuery>(table[23])(storage), static_cast<void*>(f->palette));
    std::uint32_t colour = 0x123456;
    EXPECT_EQ(Bind<Colour>(815)(storage, &colour), 0);
    EXPECT_EQ(reinterpret_cast<Colour>(table[24])(storage, &colour), 0);
    EXPECT_EQ(colour, 0x123456u);
    Bind<SetOption>(727)(storage, 3);
    reinterpret_cast<SetOption>(table[7])(storage, 3);
    // The save slots refuse with 8 (not supported), taking their whole argument lists.
    EXPECT_EQ(Bind<SaveImage>(704)(storage, nullptr, nullptr, 1, 1, 24, 4, nullptr, nullptr, 0), 8u);
    EXPECT_EQ(reinterpret_cast<SaveImage>(table[15])(storage, nullptr, nullptr, 1, 1, 24, 4, nullptr, nullptr, 0), 8u);
    EXPECT_EQ(Bind<BeginSave>(376)(storage, nullptr, 1, 1, 8, 0, 0, 0, 0, 0, 0), 8u);
    EXPECT_EQ(reinterpret_cast<BeginSave>(table[38])(storage, nullptr, 1, 1, 8, 0, 0, 0, 0, 0, 0), 8u);
    EXPECT_EQ(Bind<SaveFrame>(706)(storage, nullptr, nullptr, nullptr, 1, 1, 4, 8, nullptr, 0, 0, 0, 0, 0), 8u);
    EXPECT_EQ(reinterpret_cast<SaveFrame>(table[39])(storage, nullptr, nullptr, nullptr, 1, 1, 4, 8, nullptr, 0, 0,
                                                      0, 0, 0),
              8u);
    Bind<Dtor>(270)(storage);
}

// Assignments copy the fields member-wise, keep each object's own table and return the object.
TEST(EntryPoints, AssignmentsOfFillsImageFilesAndHandleLists) {
    using Assign = void*(THISCALL*)(void*, const void*);
    using Dtor = void(THISCALL*)(void*);
    using Plain = void*(THISCALL*)(void*);
    using Gradient = void*(THISCALL*)(void*, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t);
    using Solid = void*(THISCALL*)(void*, std::uint32_t);
    using Pattern = void*(THISCALL*)(void*, void*, std::int32_t, std::int32_t);
    using TablePointer = void* const*;

    alignas(8) unsigned char plainA[sizeof(korvel::cFill)], plainB[sizeof(korvel::cFill)];
    Bind<Plain>(230)(plainA);
    Bind<Plain>(230)(plainB);
    EXPECT_EQ(Bind<Assign>(288)(plainA, plainB), plainA);

    alignas(8) unsigned char ga[sizeof(korvel::cFillGradient)], gb[sizeof(korvel::cFillGradient)];
    Bind<Gradient>(232)(ga, 1, 2, 1, 3, 4);
    Bind<Gradient>(232)(gb, 5, 6, 0, 7, 8);
    const TablePointer gradientTable = *reinterpret_cast<TablePointer*>(ga);
    EXPECT_EQ(Bind<Assign>(289)(ga, gb), ga);
    const auto* g = reinterpret_cast<korvel::cFillGradient*>(ga);
    EXPECT_EQ(g->colour1, 5u);
    EXPECT_EQ(g->colour2, 6u);
    EXPECT_EQ(g->vertical, 0u);
    EXPECT_EQ(g->originX, 7);
    EXPECT_EQ(g->originY, 8);
    EXPECT_EQ(*reinterpret_cast<TablePointer*>(ga), gradientTable);

    alignas(8) unsigned char sa[sizeof(korvel::cFillSolid)], sb[sizeof(korvel::cFillSolid)];
    Bind<Solid>(234)(sa, 0x102030);
    Bind<Solid>(234)(sb, 0x405060);
    EXPECT_EQ(Bind<Assign>(290)(sa, sb), sa);
    EXPECT_EQ(reinterpret_cast<korvel::cFillSolid*>(sa)->colour, 0x405060u);

    alignas(8) unsigned char pa[sizeof(korvel::cFillPattern)], pb[sizeof(korvel::cFillPattern)];
    int notASurface = 0;
    Bind<Pattern>(236)(pa, nullptr, 1, 2);
    Bind<Pattern>(236)(pb, &notASurface, 3, 4);
    EXPECT_EQ(Bind<Assign>(291)(pa, pb), pa);
    const auto* p = reinterpret_cast<korvel::cFillPattern*>(pa);
    EXPECT_EQ(static_cast<void*>(p->pattern), static_cast<void*>(&notASurface));
    EXPECT_EQ(p->originX, 3);
    EXPECT_EQ(p->originY, 4);
    for (unsigned char* fill : {plainA, plainB, ga, gb, sa, sb, pa, pb}) Bind<Dtor>(266)(fill);

    using FileCtor = void*(THISCALL*)(void*, void*);
    alignas(8) unsigned char fa[sizeof(korvel::cImageFile)], fb[sizeof(korvel::cImageFile)];
    int managerA = 0, managerB = 0;  // never used: no filter is selected
    Bind<FileCtor>(241)(fa, &managerA);
    Bind<FileCtor>(241)(fb, &managerB);
    reinterpret_cast<korvel::cImageFile*>(fb)->prepared = 1;
    EXPECT_EQ(Bind<Assign>(294)(fa, fb), fa);
    EXPECT_EQ(std::memcmp(fa, fb, sizeof fa), 0);
    Bind<Dtor>(272)(fa);
    Bind<Dtor>(272)(fb);

    using SetGrowStep = std::int32_t(THISCALL*)(void*, std::int32_t);
    alignas(8) unsigned char la[sizeof(korvel::cHandleList)], lb[sizeof(korvel::cHandleList)];
    Bind<Plain>(255)(la);
    Bind<Plain>(255)(lb);
    Bind<SetGrowStep>(723)(lb, 37);
    EXPECT_EQ(Bind<Assign>(303)(la, lb), la);
    EXPECT_EQ(reinterpret_cast<korvel::cHandleList*>(la)->growStep, 37);
    Bind<Dtor>(281)(la);
    Bind<Dtor>(281)(lb);
}

// Numbers without a known behaviour: harmless when called with no arguments, 0.
TEST(EntryPoints, PlaceholdersReturnZero) {
    const int numbers[] = {28,  30,  68,  328, 409, 410, 465, 466, 474, 475, 477, 478, 500, 514, 517, 533,
                           548, 564, 566, 570, 576, 581, 600, 636, 641, 642, 725, 726, 730, 752, 754, 817};
    for (int n : numbers) EXPECT_EQ(Bind<int (*)()>(n)(), 0) << n;
}

TEST(EntryPoints, NumbersOfOneBodyShareIt) {
    const int groups[][5] = {{174, 824}, {66, 624}, {353, 468, 352, 467}, {719, 718}, {722, 721}, {598, 597},
                             {254, 228}, {280, 265}, {287, 302}, {326, 470, 471}, {485, 523, 559}, {614, 617}, {128, 124}, {394, 125, 130},
                             {692, 761}, {266, 267, 268, 269}, {112, 331, 589}, {19, 818}};
    for (const auto& g : groups)
        for (int i = 1; i < 5 && g[i] != 0; ++i) EXPECT_EQ(Lib().Entry(g[0]), Lib().Entry(g[i])) << g[i];
}

TEST(EntryPoints, PlainFunctions) {
    EXPECT_EQ(Bind<int (*)()>(11)(), 241);
    void* p = nullptr;
    ASSERT_EQ(Bind<int (*)(size_t, void**)>(623)(32, &p), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[31], 0);
    EXPECT_EQ(Bind<void* (*)(void**)>(624)(&p) != nullptr, true);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Bind<std::uint32_t (*)(int, int)>(492)(3, 24), 12u);
    const std::uint32_t* colours = Bind<const std::uint32_t*>(629);
    Bind<std::uint32_t (*)(int)>(569)(3);
    EXPECT_EQ(*Bind<const std::uint32_t*>(622), 1u);
    EXPECT_EQ(colours[3], Bind<std::uint32_t (*)(int)>(569)(3));
}

TEST(EntryPoints, SurfaceThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using Dtor = void(THISCALL*)(void*);
    using Create = void(THISCALL*)(void*, int, int, void*);
    using SetPixel = int(THISCALL*)(void*, int, int, std::uint32_t);
    using GetPixel = int(THISCALL*)(void*, int, int, std::uint32_t*);
    using GetInt = int(THISCALL*)(void*);
    using GetPrototype = int (*)(void**, int, int, int);

    alignas(8) unsigned char surface[16 + 8];
    std::memset(surface, 0xCC, sizeof surface);
    ASSERT_EQ(Bind<Ctor>(264)(surface), surface);
    EXPECT_EQ(Bind<GetInt>(610)(surface), 0);
    void* prototype = nullptr;
    ASSERT_EQ(Bind<GetPrototype>(172)(&prototype, 16, 0, 0), 1);
    Bind<Create>(372)(surface, 3, 2, prototype);
    EXPECT_EQ(Bind<GetInt>(610)(surface), 1);
    EXPECT_EQ(Bind<GetInt>(585)(surface), 3);
    EXPECT_EQ(Bind<GetInt>(487)(surface), 16);
    EXPECT_EQ(Bind<SetPixel>(745)(surface, 2, 1, 0x00FFFFFFu), 1);
    std::uint32_t c = 0;
    EXPECT_EQ(Bind<GetPixel>(554)(surface, 2, 1, &c), 1);
    EXPECT_EQ(c, 0x00F8FCF8u);
    Bind<Dtor>(286)(surface);

    using NewSurface = void* (*)();
    using DeleteSurface = void (*)(void*);
    void* heapSurface = Bind<NewSurface>(173)();
    ASSERT_NE(heapSurface, nullptr);
    Bind<DeleteSurface>(824)(heapSurface);
    Bind<DeleteSurface>(174)(nullptr);
}

// A DirectDraw surface made through the numbers and left for the library's unload to release
// the thread's DirectDraw objects; the pixel-format table of the display functions.
TEST(EntryPoints, DeviceSurfacesThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using Create = void(THISCALL*)(void*, int, int, void*);
    using GetInt = int(THISCALL*)(void*);
    using GetPrototype = int (*)(void**, int, int, int);
    using PixelFormatTable = int (*)(void*, int, std::uint32_t);

    alignas(8) static unsigned char surface[16 + 8];  // 20 bytes in the 64-bit build
    ASSERT_EQ(Bind<Ctor>(264)(surface), surface);
    void* prototype = nullptr;
    ASSERT_EQ(Bind<GetPrototype>(172)(&prototype, 32, 1, 2), 1);
    Bind<Create>(372)(surface, 8, 8, prototype);
    EXPECT_EQ(Bind<GetInt>(610)(surface), 1);
    EXPECT_EQ(Bind<GetInt>(493)(surface), 2);  // the DirectDraw driver

    std::uint32_t table[10][8] = {};
    EXPECT_EQ(Bind<PixelFormatTable>(55)(table, 10, 0), 4);
    EXPECT_EQ(table[1][1], 15u);
}

TEST(EntryPoints, PointerArrayThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using Append = int(THISCALL*)(void*, void*);
    using Get = void*(THISCALL*)(void*, int);
    using Dtor = void(THISCALL*)(void*);
    alignas(8) unsigned char array[16];
    Bind<Ctor>(254)(array);
    int dummy = 0;
    EXPECT_EQ(Bind<Append>(329)(array, &dummy), 0);
    EXPECT_EQ(Bind<Get>(353)(array, 0), &dummy);
    EXPECT_EQ(Bind<Get>(467)(array, 1), nullptr);
    EXPECT_EQ(Bind<Get>(470)(array, 0), &dummy);
    Bind<Dtor>(280)(array);
}

TEST(EntryPoints, ImageBankThroughNumbers) {
    using Create = void* (*)(void*, void*);
    using Destroy = void (*)(void*);
    using AddImage = std::uint32_t (*)(void*, std::uint32_t, std::uint32_t, int, int, int, int, std::uint32_t,
                                       std::uint32_t, const void*, const void*);
    using Info = int (*)(void*, std::uint32_t, void*);
    using Transformed = int (*)(void*, std::uint32_t, int, float, float, void*);
    using DibHeader = std::uint64_t (*)(void*, std::uint32_t, int, int, void*);
    using Delete = int (*)(void*, std::uint32_t);
    void* context = Bind<Create>(2)(nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    const unsigned char pixels[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint32_t image = Bind<AddImage>(162)(context, 4, 2, 1, 2, 3, 4, 0, 0x20, pixels, nullptr);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(Bind<AddImage>(162)(context, 4, 2, 1, 2, 3, 4, 0, 0x20, pixels, nullptr), image);
    unsigned char info[32] = {};
    ASSERT_EQ(Bind<Info>(153)(context, image, info), 1);
    EXPECT_EQ(info[4], 2);   // two references
    EXPECT_EQ(info[12], 4);  // width
    ASSERT_EQ(Bind<Transformed>(786)(context, image, 90, 1.0f, 1.0f, info), 1);
    EXPECT_EQ(info[12], 2);  // turned: 2 wide, 4 high
    EXPECT_EQ(info[14], 4);
    // The bitmap size, and the colour table's size as a second result.
    const std::uint64_t sizes = Bind<DibHeader>(150)(context, 3, 4, 2, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(sizes), 40u + 1024 + 8);
    EXPECT_EQ(static_cast<std::uint32_t>(sizes >> 32), 1024u);
    EXPECT_EQ(Bind<Delete>(163)(context, image), 1);
    EXPECT_EQ(Bind<Delete>(163)(context, image), 0);
    Bind<Destroy>(4)(context);
}

TEST(EntryPoints, MasksThroughNumbers) {
    using Create = int (*)(void*, int, int, unsigned);
    using FillRect = int (*)(void*, int, int, int, int, unsigned);
    using Point = int (*)(void*, int, int, int);
    using Scroll = int (*)(void*, int, int, int*, int*);
    using Overlap = int (*)(const void*, const void*, int, int, int, int, int, int, int, int);
    using Free = int (*)(void*);
    korvel::SpriteWorld world{};
    world.playWidth = 320;
    world.playHeight = 200;
    ASSERT_EQ(Bind<Create>(101)(&world, 0, 0, 3), 1);
    EXPECT_EQ(+world.MaskRowBytes, 42);
    EXPECT_EQ(Bind<FillRect>(105)(&world, 10, 10, 20, 20, 1), 1);
    EXPECT_EQ(Bind<Point>(108)(&world, 15, 15, 0), 1);
    EXPECT_EQ(Bind<Point>(108)(&world, 15, 15, 1), 0);
    int r1[4] = {}, r2[4] = {};
    EXPECT_EQ(Bind<Scroll>(111)(&world, 3, 0, r1, r2), 1);
    EXPECT_EQ(r1[2], 31);
    EXPECT_EQ(Bind<Point>(108)(&world, 23, 15, 0), 1);
    Bind<Free>(103)(&world);
    EXPECT_EQ(+world.MaskBuffer, nullptr);
    EXPECT_EQ(+world.ObstacleOffset, -1);
    const unsigned char a[2] = {0x01, 0x00}, b[2] = {0x80, 0x00};  // pixel 0 / pixel 7 of 16
    EXPECT_EQ(Bind<Overlap>(117)(a, b, 7, 0, 16, 1, 0, 0, 16, 1), 1);
    EXPECT_EQ(Bind<Overlap>(117)(a, b, 6, 0, 16, 1, 0, 0, 16, 1), 0);
    EXPECT_EQ(Bind<int (*)(void*, void*)>(112)(nullptr, nullptr), 0);
}

TEST(EntryPoints, FilterManagersThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using Copy = void*(THISCALL*)(void*, const void*);
    using Load3 = void(THISCALL*)(void*, const char*, const char*, int);
    using Load2 = void(THISCALL*)(void*, const char*, int);
    using GetInt = int(THISCALL*)(void*);
    using GetPath = const char*(THISCALL*)(void*, int);
    using Void = void(THISCALL*)(void*);
    using Factory = void* (*)();
    using Delete = void(THISCALL*)(void*);
    const auto table = [](const void* object) {
        void* t = nullptr;
        std::memcpy(&t, object, sizeof t);
        return t;
    };
    const auto list = [](const void* object) {
        void* l = nullptr;
        std::memcpy(&l, static_cast<const unsigned char*>(object) + sizeof(void*), sizeof l);
        return l;
    };

    alignas(8) unsigned char manager[16], copy[16];
    ASSERT_EQ(Bind<Ctor>(240)(manager), manager);
    EXPECT_EQ(table(manager), Lib().Entry(314));
    EXPECT_EQ(list(manager), nullptr);
    Bind<Load3>(590)(manager, "no such folder", "*.ift", 0);
    EXPECT_NE(list(manager), nullptr);
    EXPECT_EQ(Bind<GetInt>(502)(manager), 0);
    EXPECT_STREQ(Bind<GetPath>(505)(manager, 0), "");
    Bind<Copy>(239)(copy, manager);
    EXPECT_EQ(list(copy), list(manager));
    Bind<Void>(455)(manager);
    EXPECT_EQ(list(manager), nullptr);
    Bind<Void>(271)(manager);

    const struct {
        int ctor, vtable, load, unload, factory;
    } derived[] = {{243, 315, 591, 456, 794}, {261, 324, 592, 457, 795}};
    for (const auto& d : derived) {
        ASSERT_EQ(Bind<Ctor>(d.ctor)(manager), manager) << d.ctor;
        EXPECT_EQ(table(manager), Lib().Entry(d.vtable)) << d.ctor;
        Bind<Load2>(d.load)(manager, "no such folder", 0);
        EXPECT_NE(list(manager), nullptr) << d.ctor;
        EXPECT_EQ(Bind<GetInt>(502)(manager), 0) << d.ctor;
        Bind<Void>(d.unload)(manager);
        EXPECT_EQ(list(manager), nullptr) << d.ctor;

        void* made = Bind<Factory>(d.factory)();
        ASSERT_NE(made, nullptr) << d.factory;
        EXPECT_EQ(table(made), Lib().Entry(d.vtable)) << d.factory;
        Bind<Delete>(398)(made);
    }
    void* made = Bind<Factory>(793)();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(table(made), Lib().Entry(314));
    Bind<Delete>(398)(made);
}

TEST(EntryPoints, FontBankThroughNumbers) {
    using CreateContext = void* (*)(void*, void*);
    using DestroyContext = void (*)(void*);
    using AddFont = std::uint32_t (*)(void*, std::uint32_t, const void*, std::uint32_t, std::uint32_t);
    using Handle = std::int32_t (*)(void*, std::uint32_t);
    using GetInfo = int (*)(void*, std::uint32_t, void*, std::uint32_t);
    using Convert = void (*)(void*, const void*);
    void* context = Bind<CreateContext>(2)(nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    unsigned char info[72] = {};
    const std::int32_t height = -70000;  // does not survive the 16-bit record
    std::memcpy(info + 12, &height, 4);
    std::memcpy(info + 12 + 28, "Face", 5);
    const std::uint32_t h = Bind<AddFont>(175)(context, 0x100, info, 0, 0);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(Bind<AddFont>(175)(context, 0x100, info, 0, 0), h);
    unsigned char out[72] = {};
    ASSERT_EQ(Bind<GetInfo>(178)(context, h, out, 0), 1);
    std::int32_t references = 0;
    std::memcpy(&references, out + 4, 4);
    EXPECT_EQ(references, 2);
    EXPECT_EQ(std::memcmp(out + 12, info + 12, 60), 0);
    EXPECT_EQ(Bind<Handle>(177)(context, h), 3);
    EXPECT_EQ(Bind<Handle>(176)(context, h), 2);

    unsigned char record[50] = {}, back[60] = {};
    Bind<Convert>(180)(record, info + 12);
    Bind<Convert>(179)(back, record);
    std::int32_t height16 = 0;
    std::memcpy(&height16, back, 4);
    EXPECT_EQ(height16, static_cast<std::int16_t>(height));
    EXPECT_EQ(std::memcmp(back + 28, "Face", 5), 0);
    Bind<DestroyContext>(4)(context);
}

TEST(EntryPoints, ImageFilesThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using Dtor = void(THISCALL*)(void*);
    using CreatePalette = int(THISCALL*)(void*, int);
    using Nearest = int(THISCALL*)(void*, const void*, int, int, int);
    using FileCtor = void*(THISCALL*)(void*, void*);
    using OpenName = std::uint32_t(THISCALL*)(void*, const char*);
    using GetInt = int(THISCALL*)(void*);
    using Load = int (*)(void*, const char*, void*, std::uint32_t*, std::uint32_t);

    // The filter base: its own table, one frame, a palette of its own freed by the destructor.
    alignas(8) unsigned char filter[128];
    std::memset(filter, 0xCC, sizeof filter);
    ASSERT_EQ(Bind<Ctor>(237)(filter), filter);
    void* table = nullptr;
    std::memcpy(&table, filter, sizeof table);
    EXPECT_EQ(table, Lib().Entry(313));
    std::int32_t frameCount = 0;
    std::memcpy(&frameCount, filter + sizeof(void*) + 10 * 4, 4);
    EXPECT_EQ(frameCount, 1);
    ASSERT_EQ(Bind<CreatePalette>(334)(filter, 2), 1);
    unsigned char palette[4 + 3 * 4] = {0, 3, 3, 0, 0, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0};
    EXPECT_EQ(Bind<Nearest>(635)(filter, palette, 56, 0, 0), 2);
    Bind<Dtor>(270)(filter);

    alignas(8) unsigned char file[64];
    ASSERT_EQ(Bind<FileCtor>(241)(file, nullptr), file);
    EXPECT_EQ(Bind<OpenName>(646)(file, "no such file.ppm"), 2u);
    EXPECT_EQ(Bind<GetInt>(481)(file), 9);
    EXPECT_EQ(Bind<GetInt>(509)(file), -1);
    EXPECT_EQ(Bind<GetInt>(356)(file), 1);
    Bind<Dtor>(272)(file);

    EXPECT_EQ(Bind<Load>(136)(nullptr, "", nullptr, nullptr, 0), 0);
}

TEST(EntryPoints, FillObjectsThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using SolidCtor = void*(THISCALL*)(void*, std::uint32_t);
    using GradientCtor = void*(THISCALL*)(void*, std::uint32_t, std::uint32_t, std::uint32_t, int, int);
    using SetOrigin = std::uint32_t(THISCALL*)(void*, int, int);
    using FillArea = int(THISCALL*)(void*, void*, int, int, int, int, int);
    using Dtor = void(THISCALL*)(void*);
    using SurfaceCtor = void*(THISCALL*)(void*);
    using Create = void(THISCALL*)(void*, int, int, void*);
    using GetPixel = int(THISCALL*)(void*, int, int, std::uint32_t*);
    using GetPrototype = int (*)(void**, int, int, int);
    const auto table = [](const void* object) {
        void* t = nullptr;
        std::memcpy(&t, object, sizeof t);
        return t;
    };

    alignas(8) unsigned char plain[16];
    ASSERT_EQ(Bind<Ctor>(230)(plain), plain);
    EXPECT_EQ(table(plain), Lib().Entry(309));
    EXPECT_EQ(Bind<SetOrigin>(732)(plain, 3, 4), 0u);

    // Colour 0 becomes 8; the table and the field follow the pointer.
    alignas(8) unsigned char solid[16];
    ASSERT_EQ(Bind<SolidCtor>(234)(solid, 0), solid);
    EXPECT_EQ(table(solid), Lib().Entry(311));
    std::uint32_t colour = 0;
    std::memcpy(&colour, solid + sizeof(void*), 4);
    EXPECT_EQ(colour, 8u);

    alignas(8) unsigned char gradient[48];
    ASSERT_EQ(Bind<GradientCtor>(232)(gradient, 0x102030, 0, 1, -2, 7), gradient);
    EXPECT_EQ(table(gradient), Lib().Entry(310));
    EXPECT_EQ(Bind<SetOrigin>(733)(gradient, 5, 6), (7u << 16) | 0xFFFEu);
    EXPECT_EQ(Bind<SetOrigin>(733)(gradient, 0, 0), (6u << 16) | 5u);
    Bind<Dtor>(266)(gradient);
    EXPECT_EQ(table(gradient), Lib().Entry(309));

    // A solid fill painted through its number onto a surface made through numbers.
    alignas(8) unsigned char surface[16 + 8];
    Bind<SurfaceCtor>(264)(surface);
    void* prototype = nullptr;
    ASSERT_EQ(Bind<GetPrototype>(172)(&prototype, 32, 0, 0), 1);
    Bind<Create>(372)(surface, 4, 3, prototype);
    Bind<int(THISCALL*)(void*, std::uint32_t)>(445)(surface, 0);
    ASSERT_EQ(Bind<SolidCtor>(234)(solid, 0x00AABBCC), solid);
    EXPECT_EQ(Bind<FillArea>(437)(solid, surface, 1, 1, 3, 2, 0), 1);
    std::uint32_t c = 0;
    EXPECT_EQ(Bind<GetPixel>(554)(surface, 2, 1, &c), 1);
    EXPECT_EQ(c, 0x00AABBCCu);
    EXPECT_EQ(Bind<GetPixel>(554)(surface, 3, 1, &c), 1);
    EXPECT_EQ(c, 0u);
    Bind<Dtor>(286)(surface);

    std::uint32_t black = 0, red = 1;
    EXPECT_EQ(Bind<std::uint32_t* (*)(std::uint32_t*)>(771)(&black), &black);
    EXPECT_EQ(black, 8u);
    Bind<std::uint32_t* (*)(std::uint32_t*)>(771)(&red);
    EXPECT_EQ(red, 1u);
}

TEST(EntryPoints, SoundClassesThroughNumbers) {
    using Ctor = void*(THISCALL*)(void*);
    using CtorWith = void*(THISCALL*)(void*, void*);
    using Dtor = void(THISCALL*)(void*);
    using GetInt = int(THISCALL*)(void*);
    using GetFormat = const void*(THISCALL*)(void*);
    const auto table = [](const void* object) {
        void* t = nullptr;
        std::memcpy(&t, object, sizeof t);
        return t;
    };
    // No sound filter manager is loaded: no device, so no group.
    EXPECT_EQ(Bind<void* (*)(void*)>(389)(nullptr), nullptr);

    alignas(8) unsigned char filter[128];
    ASSERT_EQ(Bind<Ctor>(259)(filter), filter);
    EXPECT_EQ(table(filter), Lib().Entry(323));
    // The two formats follow the table pointer.
    EXPECT_EQ(Bind<GetFormat>(543)(filter), filter + sizeof(void*));
    EXPECT_EQ(Bind<GetFormat>(522)(filter), filter + sizeof(void*) + 18);
    Bind<Dtor>(283)(filter);

    alignas(8) unsigned char sound[160];
    ASSERT_EQ(Bind<CtorWith>(256)(sound, nullptr), sound);
    EXPECT_EQ(table(sound), Lib().Entry(322));
    EXPECT_EQ(Bind<GetInt>(607)(sound), 0);
    EXPECT_EQ(Bind<GetInt>(516)(sound), 0);
    Bind<Dtor>(282)(sound);

    alignas(8) unsigned char group[64];
    ASSERT_EQ(Bind<CtorWith>(263)(group, nullptr), group);
    EXPECT_EQ(table(group), Lib().Entry(325));
    EXPECT_EQ(Bind<GetInt>(567)(group), 0);
    EXPECT_EQ(Bind<GetInt>(602)(group), 0);
    Bind<Dtor>(285)(group);
}

#if defined(_WIN32)
#define STDCALL __attribute__((stdcall))
#else
#define STDCALL
#endif

// The window and hook procedures keep the system's calling convention through their numbers: a
// mismatch would unbalance the stack on i686.
TEST(EntryPoints, WindowUtilitiesThroughNumbers) {
    using Proc = std::intptr_t(STDCALL*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t);
    using Hook = std::intptr_t(STDCALL*)(int, std::uintptr_t, std::intptr_t);
    using Install = void* (*)(std::uint32_t);
    using Remove = int (*)(std::uint32_t);
    using Cursor = void* (*)(void*, void*);
    // A window of no world: the default procedure, which answers 0 to WM_NULL.
    EXPECT_EQ(Bind<Proc>(22)(nullptr, 0, 0, 0), 0);
    // Not the dialog-box code: nothing taken.
    EXPECT_EQ(Bind<Hook>(56)(1, 0, 0), 0);
    EXPECT_EQ(Bind<Remove>(58)(0), 0);
    void* hook = Bind<Install>(57)(0);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(Bind<Install>(57)(0), hook);
    EXPECT_EQ(Bind<Remove>(58)(0), 1);
    EXPECT_EQ(Bind<Remove>(58)(0), 1);
    EXPECT_EQ(Bind<Remove>(58)(0), 0);
    korvel::SpriteWorld world{};
    world.cursor = reinterpret_cast<void*>(0x10);
    EXPECT_EQ(Bind<Cursor>(24)(&world, nullptr), reinterpret_cast<void*>(0x10));
    EXPECT_EQ(+world.cursor, nullptr);
    EXPECT_EQ(Bind<Cursor>(24)(nullptr, nullptr), nullptr);
}

// The hook is a standard-call procedure under its number; the dialog refuses a missing structure.
TEST(EntryPoints, ImageDialogThroughNumbers) {
    using Dialog = int (*)(void*, int, void*, std::uint32_t*, int);
    using Hook = std::uintptr_t(STDCALL*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t);
    std::uint32_t id = 7;
    EXPECT_EQ(Bind<Dialog>(148)(nullptr, 1, nullptr, &id, 3), 0);
    EXPECT_EQ(id, 7u);
    const Hook hook = Bind<Hook>(149);
    EXPECT_EQ(hook(nullptr, 0x0110 /* WM_INITDIALOG */, 0, 0), 1u);
    EXPECT_EQ(hook(nullptr, 0x004E /* WM_NOTIFY */, 0, 0), 0u);
    EXPECT_EQ(hook(nullptr, 0x0000, 5, 6), 0u);
}

#if defined(_WIN32)
// The library module carries the dialog's template and strings as resources of its own.
TEST(EntryPoints, LibraryCarriesTheDialogResources) {
    ASSERT_NE(Lib().handle, nullptr);
    EXPECT_NE(FindResourceA(Lib().handle, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(5)), nullptr);
    char text[32] = {};
    EXPECT_EQ(LoadStringA(Lib().handle, 105, text, sizeof text), 14);
    EXPECT_STREQ(text, "Unknown format");
}
#endif
