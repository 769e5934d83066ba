// An AR bundle's face mask: the mask tool's face file and mvc.bin (two parts of the input).
#include "FuzzTarget.h"
#include "fuzz_bundle_parts.h"

#include "platform/tavo/ArMask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = mxfuzz::splitParts(data, size, 2);
    if (parts.size() != 2)
        return 0;
    tavo::ArMask mask;
    std::string error;
    if (tavo::readArMask(parts[0], parts[1], mask, error)) {
        std::vector<float> landmarks(150, 0.5f), xy;
        mask.place(landmarks.data(), xy);
    }
    return 0;
}
