// The ETC tool's input reading: any bytes given to it as its input image.
#include "FuzzTarget.h"

#include "tools/etcpack/EtcInput.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    etcpack::Image image;
    std::string error;
    etcpack::decodeInput(data, size, image, error);
    return 0;
}
