// The entries of a bundle by kind, each read in a bundle around it as the packer lays one out.
// The first byte picks the kind; the rest holds the files of that kind (fuzz_bundle_parts.h):
//   0: 2d_desc.json, 2d_bigtex_desc.json, the atlas a.png (2D nodes, atlases, triggers)
//   1: m.json, m.bin, expression.json (a mesh file named by meshes.json, blend shapes)
//   2: binding.json, walk.json, walk_dq.bin (skeleton animations of mesh m)
//   3: 2d_desc.json, armesh.json, face.bin, mvc.bin, face.webp (an AR node and its face mask)
#include "FuzzTarget.h"
#include "fuzz_bundle_parts.h"

#include "platform/tavo/Bundle.h"

#include <zlib.h>

#include <utility>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

/// Zip bytes of stored entries (the layout the packer's zip tool writes, uncompressed).
std::string storedZip(const Files& files)
{
    std::string out, central;
    auto put16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (const auto& f : files) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(f.second.data()), static_cast<uInt>(f.second.size())));
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto n = static_cast<std::uint32_t>(f.second.size());
        put32(out, 0x04034b50);
        put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0x21);
        put32(out, crc); put32(out, n); put32(out, n);
        put16(out, static_cast<unsigned>(f.first.size())); put16(out, 0);
        out += f.first;
        out += f.second;
        put32(central, 0x02014b50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, 0); put16(central, 0);
        put16(central, 0x21);
        put32(central, crc); put32(central, n); put32(central, n);
        put16(central, static_cast<unsigned>(f.first.size()));
        put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += f.first;
    }
    const auto cd = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, static_cast<unsigned>(files.size())); put16(out, static_cast<unsigned>(files.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd);
    put16(out, 0);
    return out;
}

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
    tavo::readBundle(zip.data(), zip.size(), error);
    return 0;
}
