// The stream, file, compression and zlib entry points reached by number, as callers bind them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel/compress.h"
#include "korvel/memory.h"
#include "korvel/stream.h"
#include "runtime/export_table.h"

using namespace korvel;
using korvel::detail::EntryPointAddress;

namespace {

// Looks a number up and casts the address to the caller's type. A null address is recorded as a
// failure but still returned, so calling the result would crash. Nothing checks Fn against the
// real function: argument types, return type and calling convention must all match.
template <class Fn>
Fn Entry(int number) {
    void* address = EntryPointAddress(number);
    EXPECT_NE(address, nullptr) << "entry point " << number;
    return reinterpret_cast<Fn>(address);
}

// Reads the pointer stored in the object's first bytes, which is where the compiler places the
// virtual table pointer. Copying with memcpy avoids reading the object through an unrelated type.
void* TableOf(const void* object) {
    void* table;
    std::memcpy(&table, object, sizeof table);
    return table;
}

// Raw memory for an object built by a constructor entry point, as a caller embeds one.
template <class T>
struct Storage {
    // Declaring a Storage runs no T constructor or destructor. Tests must make both calls
    // themselves, and get() is meaningful only after construction.
    alignas(T) unsigned char bytes[sizeof(T)];
    T* get() { return reinterpret_cast<T*>(bytes); }
};

}  // namespace

TEST(StreamEntryPoints, ClassTablesAreTheObjectsTables) {
    cFileInputStream fis;
    cMemoryInputStream mis;
    cFileOutputStream fos;
    cMemoryOutputStream mos;
    EXPECT_EQ(EntryPointAddress(316), TableOf(&fis));
    EXPECT_EQ(EntryPointAddress(318), TableOf(&mis));
    EXPECT_EQ(EntryPointAddress(319), TableOf(&fos));
    EXPECT_EQ(EntryPointAddress(321), TableOf(&mos));

    // The abstract classes' constructors give their own tables.
    using Ctor = void*(KORVEL_THISCALL*)(void*);
    // Abstract classes can't be declared as variables, so raw storage is the way to run their
    // constructors alone and see the table each one leaves behind.
    Storage<cInputStream> in;
    Storage<cOutputStream> out;
    EXPECT_EQ(Entry<Ctor>(247)(in.bytes), in.bytes);
    EXPECT_EQ(TableOf(in.bytes), EntryPointAddress(317));
    EXPECT_EQ(Entry<Ctor>(251)(out.bytes), out.bytes);
    EXPECT_EQ(TableOf(out.bytes), EntryPointAddress(320));
    // Slot 2 of the input table is ReadCounted, slot 3 Read: the order callers index by.
    auto** slots = static_cast<void**>(EntryPointAddress(316));
    using ReadFn = u32(KORVEL_THISCALL*)(cFileInputStream*, void*, u32);
    // The stream has no file open; asking for zero bytes lets the call go through the slot with a
    // null buffer.
    EXPECT_EQ(reinterpret_cast<ReadFn>(slots[3])(&fis, nullptr, 0), 0u);
}

TEST(StreamEntryPoints, ConstructedInPlaceAndReleased) {
    using Ctor = void*(KORVEL_THISCALL*)(void*);
    using Dtor = void(KORVEL_THISCALL*)(void*);
    using Open = u32(KORVEL_THISCALL*)(void*, const void*, i32);
    using Read = u32(KORVEL_THISCALL*)(void*, void*, u32);
    using GetPosition = i32(KORVEL_THISCALL*)(void*);
    Storage<cMemoryInputStream> s;
    ASSERT_EQ(Entry<Ctor>(249)(s.bytes), s.bytes);
    const char text[] = "stream";
    // The length 6 leaves out the terminating zero that sizeof text would count as a seventh byte.
    EXPECT_EQ(Entry<Open>(366)(s.bytes, text, 6), 0u);
    char got[3] = {};
    // The result is a status, not a byte count: three bytes arrive and the call still returns 0.
    EXPECT_EQ(Entry<Read>(659)(s.bytes, got, 3), 0u);
    EXPECT_EQ(std::string(got, 3), "str");
    // 559 is shared with another class's one-field read; its body reads this class's position
    // only where both layouts put the field at the same offset (32-bit builds).
    if (KORVEL_ABI32) EXPECT_EQ(Entry<GetPosition>(559)(s.bytes), 3);
    // The destructor entry is used because the bytes live on the stack; a Delete number would try
    // to free them.
    Entry<Dtor>(276)(s.bytes);

    // Factory objects are released through any of the shared Delete numbers.
    using Factory = void* (*)();
    using Delete = void(KORVEL_THISCALL*)(void*);
    // Delete consumes the object, so every pass makes a new one. Each number must also accept
    // null.
    for (int number : {398, 400, 796}) {
        void* object = Entry<Factory>(637)();
        ASSERT_NE(object, nullptr);
        Entry<Delete>(number)(object);
        Entry<Delete>(number)(nullptr);
    }
    void* memory = Entry<Factory>(638)();
    ASSERT_NE(memory, nullptr);
    using Allocate = u32(KORVEL_THISCALL*)(void*, i32);
    EXPECT_EQ(Entry<Allocate>(791)(memory, 32), 0u);
    Entry<Delete>(398)(memory);
}

TEST(StreamEntryPoints, SharedTrivialBodies) {
    using Assign = void*(KORVEL_THISCALL*)(void*, const void*);
    // Plain ints can stand in for objects because these bodies must not touch them: a stays 1
    // after both assignments, and 459 gets stack addresses that it must not free.
    int a = 1, b = 2;
    EXPECT_EQ(Entry<Assign>(297)(&a, &b), &a);
    EXPECT_EQ(Entry<Assign>(300)(&a, &b), &a);
    EXPECT_EQ(a, 1);
    using Attach = u32(KORVEL_THISCALL*)(void*, void*);
    EXPECT_EQ(Entry<Attach>(338)(&a, nullptr), 0u);
    using FreeAlloc = void(KORVEL_THISCALL*)(void*, void*);
    Entry<FreeAlloc>(459)(&a, &b);
    using NoArgs = void (*)();
    Entry<NoArgs>(327)();
}

TEST(StreamEntryPoints, ZlibUnderItsNumbers) {
    using Version = const char* (*)();
    EXPECT_STREQ(Entry<Version>(225)(), "1.1.3");
    using Adler = uLong (*)(uLong, const Bytef*, uInt);
    const char* wiki = "Wikipedia";
    // Adler-32 starts from 1. The low half, 0x0398 or 920, is that 1 plus the nine character
    // codes, which add up to 919.
    EXPECT_EQ(Entry<Adler>(206)(1, reinterpret_cast<const Bytef*>(wiki), 9), 0x11E60398u);
    using Crc = uLong (*)(uLong, const Bytef*, uInt);
    // CRC-32 starts from 0, and this is its well-known check value for the nine digits.
    EXPECT_EQ(Entry<Crc>(226)(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u);
    using ErrorText = const char* (*)(int);
    EXPECT_NE(Entry<ErrorText>(224)(Z_DATA_ERROR), nullptr);

    // A caller that asks for the old interface version still gets working streams.
    using DeflateInit = int (*)(z_streamp, int, const char*, int);
    using Deflate = int (*)(z_streamp, int);
    using InflateInit = int (*)(z_streamp, const char*, int);
    const char input[] = "aaaaaaaaaabbbbbbbbbbaaaaaaaaaabbbbbbbbbb";
    Bytef packed[128];
    // Zeroing leaves the allocator callbacks null, which tells zlib to use its own.
    z_stream zs{};
    ASSERT_EQ(Entry<DeflateInit>(211)(&zs, 9, "1.1.3", static_cast<int>(sizeof(z_stream))), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    zs.avail_in = sizeof input;
    zs.next_out = packed;
    zs.avail_out = sizeof packed;
    // Z_STREAM_END from a single call means all 41 input bytes, terminating zero included, were
    // packed within the 128 available.
    ASSERT_EQ(Entry<Deflate>(207)(&zs, Z_FINISH), Z_STREAM_END);
    const uInt packedSize = sizeof packed - zs.avail_out;
    using End = int (*)(z_streamp);
    Entry<End>(209)(&zs);
    z_stream zi{};
    ASSERT_EQ(Entry<InflateInit>(219)(&zi, "1.1.3", static_cast<int>(sizeof(z_stream))), Z_OK);
    char output[sizeof input] = {};
    zi.next_in = packed;
    zi.avail_in = packedSize;
    zi.next_out = reinterpret_cast<Bytef*>(output);
    zi.avail_out = sizeof output;
    // Inflate has the same signature as deflate, so the Deflate alias serves for 216 too. The
    // output buffer is exactly the input's size.
    EXPECT_EQ(Entry<Deflate>(216)(&zi, Z_FINISH), Z_STREAM_END);
    Entry<End>(217)(&zi);
    EXPECT_EQ(std::memcmp(output, input, sizeof input), 0);
}

TEST(StreamEntryPoints, FileFunctionsAndCompressionByNumber) {
    const std::string path = testing::TempDir() + "korvel_StreamEntryPoints_files.bin";
    using Create = FileHandle (*)(const char*);
    using Write = u32 (*)(FileHandle, const void*, u32);
    using Close = int (*)(FileHandle);
    using Open = FileHandle (*)(const char*, int);
    using Size = i32 (*)(FileHandle);
    using CompressMem = u32 (*)(FileHandle, const void*, i32, i32);
    using DecompressMem = u32 (*)(FileHandle, const void*, i32);
    FileHandle h = Entry<Create>(420)(path.c_str());
    ASSERT_NE(h, InvalidFile());
    const char text[] = "entry points entry points entry points";
    EXPECT_EQ(Entry<CompressMem>(780)(h, text, sizeof text, 9), 0u);
    // Closing first makes sure the compressed bytes are written out before the file is reopened
    // and measured.
    Entry<Close>(419)(h);
    h = Entry<Open>(424)(path.c_str(), 0);
    ASSERT_NE(h, InvalidFile());
    const i32 size = Entry<Size>(422)(h);
    // Stops here on a negative size, which the cast to size_t below would turn into a huge
    // allocation.
    ASSERT_GT(size, 0);
    std::string packed(static_cast<size_t>(size), '\0');
    using Read = u32 (*)(FileHandle, void*, u32);
    EXPECT_EQ(Entry<Read>(425)(h, packed.data(), static_cast<u32>(size)), 0u);
    Entry<Close>(419)(h);
    const std::string path2 = path + ".out";
    FileHandle out = Entry<Create>(420)(path2.c_str());
    EXPECT_EQ(Entry<DecompressMem>(763)(out, packed.data(), size), 0u);
    // Measured while the file is still open. The 39 bytes are 38 characters plus the terminating
    // zero that was compressed with them.
    EXPECT_EQ(Entry<Size>(422)(out), static_cast<i32>(sizeof text));
    (void)Entry<Write>(433);
    // The handle must be closed before the removal below, since Windows can refuse to delete an
    // open file.
    Entry<Close>(419)(out);
    std::remove(path.c_str());
    std::remove(path2.c_str());
}
