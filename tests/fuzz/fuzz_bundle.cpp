// A whole bundle, as the preview loads one: mxCreateItemFromPackage on the bytes, then the item
// is released again.
#include "FuzzTarget.h"

#include "platform/tavo/tavo.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > INT_MAX)
        return 0;
    const int item = mxCreateItemFromPackage(data, static_cast<int>(size));
    if (item)
        mxDestroyItem(item);
    char message[512];
    while (mxTakeMessage(message, sizeof message) > 0) {
    }
    return 0;
}
