// The entries of a bundle by kind, each read in a bundle around it as the packer lays one out,
// by the preview and by the pack's last check, which must agree.
// The first byte picks the kind; the rest holds the files of that kind (fuzz_bundle_parts.h):
//   0: 2d_desc.json, 2d_bigtex_desc.json, the atlas a.png (2D nodes, atlases, triggers)
//   1: m.json, m.bin, expression.json (a mesh file named by meshes.json, blend shapes)
//   2: binding.json, walk.json, walk_dq.bin (skeleton animations of mesh m)
//   3: 2d_desc.json, armesh.json, face.bin, mvc.bin, face.webp (an AR node and its face mask)
#include "FuzzTarget.h"
#include "tests/support/StoredZip.h"
#include "fuzz_bundle_parts.h"

#include "platform/tavo/Bundle.h"

#include <zlib.h>

#include <cstdlib>

#include <utility>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

using mxtest::storedZip;

const char* const kNames[][5] = {
    {"2d_desc.json", "2d_bigtex_desc.json", "a.png", nullptr, nullptr},
    {"m.json", "m.bin", "expression.json", nullptr, nullptr},
    {"binding.json", "walk.json", "walk_dq.bin", nullptr, nullptr},
    {"2d_desc.json", "armesh.json", "face.bin", "mvc.bin", "face.webp"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t kind = data[0] % (sizeof kNames / sizeof kNames[0]);
    std::size_t count = 0;
    while (count < 5 && kNames[kind][count])
        ++count;
    const std::vector<std::string> parts = mxfuzz::splitParts(data + 1, size - 1, count);
    Files files;
    for (std::size_t i = 0; i < parts.size(); ++i)
        files.push_back({kNames[kind][i], parts[i]});
    if (kind == 1)
        files.push_back({"meshes.json", "{\"meshes\":[\"m\"]}"});
    if (kind == 2)
        files.push_back({"meshes.json", "{\"meshes\":[]}"});
    if (kind == 3)
        files.push_back({"2d_bigtex_desc.json", "{\"bigtexs\":[]}"});
    const std::string zip = storedZip(files);
    std::string error;
    const bool read = tavo::readBundle(zip.data(), zip.size(), error) != nullptr;
    // The pack's last check reads the same bundle without keeping its pixels: it takes what the
    // preview loads and refuses what it refuses, for the same reason.
    std::string checkError;
    if (tavo::checkBundle(zip.data(), zip.size(), checkError) != read || checkError != error)
        std::abort();
    return 0;
}
