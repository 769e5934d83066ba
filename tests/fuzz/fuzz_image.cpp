// The image reader on encoded bytes held in memory.
#include "FuzzTarget.h"

#include "core/ImageBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ImageBuffer image;
    if (image.imreadMemory(data, size))
        image.flipVertical();
    return 0;
}
