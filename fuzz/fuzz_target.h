// Each fuzz target defines LLVMFuzzerTestOneInput. Built with libFuzzer when the compiler has it,
// and always with driver.cpp, which replays files and runs a short deterministic mutation loop
// so that the targets also run as ordinary tests.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Seeds a target offers when no corpus files are given (the driver mutates them).
void FuzzBuiltInSeeds(void (*take)(const std::uint8_t* data, std::size_t size));
