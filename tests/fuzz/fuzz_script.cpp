// A bundle's script in the preview's sandbox: the input is the bundle's 2d_script.js, packed with
// a sticker that waits for a face action into a bundle as the packer lays it out. The bundle is
// opened and drawn twice on a simulated face as the preview does (mxCreateItemFromPackage,
// mxRenderItemsEx), with its parameters set and read from outside between the frames. Whatever the
// script does, this ends within the sandbox's time and memory.
#include "FuzzTarget.h"
#include "tests/support/StoredZip.h"

#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/tavo.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

/// An 8 x 8 magenta PNG.
const char kAtlas[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06\x00"
    "\x00\x00\xc4\x0f\xbe\x8b\x00\x00\x00\x13\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xf0\xff\x3f\x3e\xcc\x30\x32\x14"
    "\x00\x00\x83\xe6\xbf\x41\x07\x67\x5d\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

const char kDesc[] =
    "[{\"name\":\"nose\",\"type\":\"billboard_ex2\",\"path\":\"\",\"fps\":25,\"frameCnt1Loop\":1,\"rotationType\":0,"
    "\"triggerstart\":\"faceaction\",\"startaction\":\"MouthOpen\",\"needkeepfaceaction\":0,\"triggerend\":\"default\","
    "\"endaction\":\"\",\"looptype\":\"infinite\",\"loopcnt\":1,\"nodetype\":0,\"root\":-1,\"hightavo\":1,"
    "\"isactiveonce\":0,\"triggerNextNodes\":[],\"childNodes\":[],\"base_vertex\":81,\"texture_frames\":[{"
    "\"v\":[-8,8,0,8,8,0,8,-8,0,-8,-8,0],\"vt\":[0,1,1,1,1,0,0,0],\"bigtexidx\":0}]}]";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    const std::string bundle =
        mxtest::storedZip({{"2d_desc.json", kDesc},
                            {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                            {"2d_bigtex_0.png", std::string(kAtlas, sizeof kAtlas - 1)},
                            {"2d_script.js", script}});
    mxTestReset();
    // One face with its points spread over the frame (the scripts see its expression values).
    std::vector<float> points(MX_LANDMARK_FLOATS);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<float>(20 + (i * 7) % 40);
    mxTestSimulateFaces(1, nullptr, points.data());
    const int item = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
    if (item > 0) {
        const int width = 64, height = 64;
        std::vector<unsigned char> frame(std::size_t(width) * height * 4, 128);
        for (int f = 0; f < 2; ++f) {
            mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, frame.data(), MX_FORMAT_RGBA_BUFFER, frame.data(), width, height, f,
                            &item, 1);
            mxItemSetParamd(item, "visible", 1.0);
            const double v[3] = {1, 2, 3};
            mxItemSetParamdv(item, "position", v, 3);
            mxItemSetParams(item, "blend_mode", "add");
            char text[64];
            mxItemGetParams(item, "blend_mode", text, sizeof text);
            mxItemGetParamd(item, "roughness");
        }
        mxDestroyItem(item);
    }
    mxTestReset();
    return 0;
}
