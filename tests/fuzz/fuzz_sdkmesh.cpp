// The SDK mesh pair: the input is the index text (avatar.json), a NUL byte, then the .bin bytes.
// It is loaded, then re-quantised as the bundle converter does.
#include "FuzzTarget.h"

#include "import/CFinalFormat.h"
#include "import/EnlargeQuantize.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    const std::string_view json = all.substr(0, cut);
    const std::string_view bin = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    std::string error;
    CFinalFormat loaded;
    if (loaded.load(json, bin, &error)) {
        std::string outBin, outJson;
        loaded.serialize(outBin, outJson, 46);
    }
    CFinalFormat requantised;
    enlargeQuantizeData(requantised, json, bin, &error);
    return 0;
}
