// One picture entry of a bundle (atlas, mesh texture, face texture): the bundle reader's decoder.
#include "FuzzTarget.h"

#include "platform/tavo/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tavo::Image image;
    std::string error;
    tavo::decodeImage(std::string(reinterpret_cast<const char*>(data), size), image, &error);
    return 0;
}
