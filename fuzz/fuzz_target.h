// Each fuzz target defines LLVMFuzzerTestOneInput. Built with libFuzzer when the compiler has it,
// and always with driver.cpp, which replays files and runs a short deterministic mutation loop
// so that the targets also run as ordinary tests. fuzz_support.cpp starts the library for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Seeds a target offers when no corpus files are given (the driver mutates them). Every one of
// them must be accepted (below) when run as it is: they show the target reaches what it names.
void FuzzBuiltInSeeds(void (*take)(const std::uint8_t* data, std::size_t size));

// A target calls this when an input got through the library's checks to the code the target is
// about (an image loaded, a sound decoded, a block decompressed).
void FuzzAccepted();
long FuzzAcceptedCount();

// A file name of this process's own in the temporary folder (fuzzing workers run side by side).
std::string FuzzTempPath(const char* leaf);
// Writes the bytes to the file; false when it cannot.
bool FuzzWriteFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Attaches the calling thread as a program's load path would (once; detached at exit).
void FuzzStartLibrary();
