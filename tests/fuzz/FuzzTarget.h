#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The entry point every reader's target defines: one input, any bytes. libFuzzer calls it in
/// the fuzz build; the replay driver calls it for each committed input in the test build.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace mxfuzz {

/// A file path private to this process for readers that only take a path; the input is written
/// there before each call.
std::string scratchFile(const std::string& name);
/// Writes the bytes to path (replacing it).
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace mxfuzz
