// etcpack: turns an image into an ETC-compressed KTX 1.1 texture.
//
//   etcpack <input image> <output folder> -ktx [-mipmaps] [-f RGBA|RGB] [-s slow|fast]
//           [-c etc1|etc2] [-j threads]
//
// Writes <output folder>/<input base name>.ktx: ETC2 RGBA8 (an EAC alpha block plus an ETC2
// colour block per 4x4 pixels) with "-f RGBA"; otherwise ETC1 RGB, or ETC2 RGB with "-c etc2".
// A full mipmap chain with "-mipmaps" when both sides are powers of two. Rows are stored top
// row first. Blocks are encoded on every core (-j sets the thread count); the bytes written do
// not depend on it.
// Exit codes: 0 written, 1 bad arguments or unreadable image, 2 encoding or write failure.

#include "tools/etcpack/EtcEncode.h"
#include "tools/etcpack/EtcInput.h"
#include "tools/etcpack/KtxHeader.h"
#include "tools/ExclusiveFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using etcpack::Codec;
using etcpack::Image;

struct Options
{
    std::string input;
    std::string outputFolder;
    bool ktx = false;
    bool mipmaps = false;
    bool alpha = false;
    bool thorough = false;
    bool etc2 = false;      // -c etc2: ETC2 colour blocks also without alpha
    unsigned threads = 0;   // 0: one per core
};

int usage(const char *message)
{
    std::fprintf(stderr, "etcpack: %s\n", message);
    std::fprintf(stderr, "usage: etcpack <input image> <output folder> -ktx [-mipmaps] "
                         "[-f RGBA|RGB] [-s slow|fast] [-c etc1|etc2] [-j threads]\n");
    return 1;
}

bool parseArgs(int argc, char **argv, Options &opt, std::string &error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-ktx") {
            opt.ktx = true;
        } else if (arg == "-mipmaps") {
            opt.mipmaps = true;
        } else if (arg == "-f" || arg == "-s" || arg == "-c" || arg == "-e" || arg == "-j") {
            if (i + 1 >= argc) {
                error = "missing value after " + arg;
                return false;
            }
            const std::string value = argv[++i];
            if (arg == "-f") {
                if (value == "RGBA")
                    opt.alpha = true;
                else if (value == "RGB")
                    opt.alpha = false;
                else {
                    error = "unknown format " + value;
                    return false;
                }
            } else if (arg == "-s") {
                if (value != "slow" && value != "fast") {
                    error = "unknown speed " + value;
                    return false;
                }
                opt.thorough = value == "slow";
            } else if (arg == "-c") {
                if (value != "etc1" && value != "etc2") {
                    error = "unknown codec " + value;
                    return false;
                }
                opt.etc2 = value == "etc2";
            } else if (arg == "-j") {
                char *end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || n < 1 || n > 256) {
                    error = "bad thread count " + value;
                    return false;
                }
                opt.threads = static_cast<unsigned>(n);
            }
            // -e (error metric) is accepted for compatibility and ignored.
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        error = "expected an input image and an output folder";
        return false;
    }
    opt.input = positional[0];
    opt.outputFolder = positional[1];
    return true;
}

void put32(std::uint8_t *&at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *at++ = static_cast<std::uint8_t>(v >> (8 * i));
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

int convert(int argc, char **argv)
{
    Options opt;
    std::string error;
    if (!parseArgs(argc, argv, opt, error))
        return usage(error.c_str());
    if (!opt.ktx)
        return usage("only KTX output (-ktx) is supported");

    Image image;
    if (!etcpack::loadInput(opt.input, image, error)) {
        std::fprintf(stderr, "etcpack: can not read image %s\n", error.c_str());
        return 1;
    }

    const Codec codec = opt.alpha ? Codec::Etc2Rgba : (opt.etc2 ? Codec::Etc2Rgb : Codec::Etc1);
    std::vector<std::pair<int, int>> sizes{{image.width, image.height}};
    if (opt.mipmaps && isPowerOfTwo(image.width) && isPowerOfTwo(image.height)) {
        while (sizes.back().first > 1 || sizes.back().second > 1)
            sizes.emplace_back(std::max(1, sizes.back().first / 2), std::max(1, sizes.back().second / 2));
    }

    // The whole file in one buffer, every byte written once.
    std::size_t total = 64;
    for (const auto &[w, h] : sizes)
        total += 4 + etcpack::encodedSize(w, h, codec);
    const etcpack::Bytes file = etcpack::allocateBytes(total);
    std::uint8_t *at = file.get();
    const std::uint32_t format = codec == Codec::Etc2Rgba ? etcpack::kGlRgba8Etc2Eac
                                 : codec == Codec::Etc2Rgb ? etcpack::kGlRgb8Etc2
                                                           : etcpack::kGlEtc1Rgb8;
    const auto header = etcpack::ktxHeader(format, image.width, image.height, static_cast<int>(sizes.size()));
    at = std::copy(header.begin(), header.end(), at);

    // Level 0 is the picture itself; each smaller level is filtered from the one before, all
    // into one buffer. Filtering is quick next to encoding and runs on this thread; then the
    // block rows of every level are encoded in one pass over the threads.
    std::size_t smallerBytes = 0;
    for (std::size_t i = 1; i < sizes.size(); ++i)
        smallerBytes += static_cast<std::size_t>(sizes[i].first) * sizes[i].second * 4;
    const etcpack::Bytes smaller = etcpack::allocateBytes(smallerBytes);
    std::vector<etcpack::Level> levels;
    std::uint8_t *next = smaller.get();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        const std::uint8_t *pixels = image.rgba.get();
        if (i > 0) {
            etcpack::halvePicture(levels.back().rgba, sizes[i - 1].first, sizes[i - 1].second, 1, next);
            pixels = next;
            next += static_cast<std::size_t>(w) * h * 4;
        }
        const std::size_t bytes = etcpack::encodedSize(w, h, codec);
        put32(at, static_cast<std::uint32_t>(bytes));
        levels.push_back({pixels, w, h, at});
        at += bytes;  // block data is a multiple of 8 bytes: no mip padding
    }
    etcpack::encodeLevels(levels.data(), levels.size(), codec, opt.thorough, opt.threads);

    namespace fs = std::filesystem;
    const fs::path out = fs::path(opt.outputFolder) / (fs::path(opt.input).stem().string() + ".ktx");
    // Through a new file renamed over the name: a link planted at the .ktx is never written through.
    std::string why;
    if (!mxtool::writeFileExclusively(out.string(), file.get(), total, &why)) {
        std::fprintf(stderr, "etcpack: can not write %s: %s\n", out.string().c_str(), why.c_str());
        return 2;
    }
    std::printf("etcpack: wrote %s (%dx%d, %d level(s), %s)\n", out.string().c_str(), image.width,
                image.height, static_cast<int>(sizes.size()),
                codec == Codec::Etc2Rgba ? "ETC2 RGBA8" : codec == Codec::Etc2Rgb ? "ETC2 RGB8" : "ETC1");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return convert(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "etcpack: not enough memory for this picture\n");
        return 2;
    }
}
