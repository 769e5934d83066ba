// etcpack: turns an image into an ETC-compressed KTX 1.1 texture.
//
//   etcpack <input image> <output folder> -ktx [-mipmaps] [-f RGBA|RGB] [-s slow|fast]
//
// Writes <output folder>/<input base name>.ktx: ETC2 RGBA8 (an ETC1 colour block plus an EAC
// alpha block per 4x4 pixels) with "-f RGBA", ETC1 RGB otherwise; a full mipmap chain with
// "-mipmaps" when both sides are powers of two. Rows are stored top row first.
// Exit codes: 0 written, 1 bad arguments or unreadable image, 2 encoding or write failure.

#include "tools/etcpack/Eac.h"
#include "tools/etcpack/EtcInput.h"

#include <etc1.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kGlEtc1Rgb8 = 0x8D64;
constexpr std::uint32_t kGlRgba8Etc2Eac = 0x9278;
constexpr std::uint32_t kGlRgb = 0x1907;
constexpr std::uint32_t kGlRgba = 0x1908;

using etcpack::Image;

struct Options
{
    std::string input;
    std::string outputFolder;
    bool ktx = false;
    bool mipmaps = false;
    bool alpha = false;
    bool thorough = false;
};

int usage(const char *message)
{
    std::fprintf(stderr, "etcpack: %s\n", message);
    std::fprintf(stderr, "usage: etcpack <input image> <output folder> -ktx [-mipmaps] "
                         "[-f RGBA|RGB] [-s slow|fast]\n");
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
        } else if (arg == "-f" || arg == "-s" || arg == "-c" || arg == "-e") {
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
            }
            // -c (codec) and -e (error metric) are accepted for compatibility and ignored.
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

/// Box-filtered half-size image (a side of 1 stays 1).
Image halve(const Image &src)
{
    Image dst;
    dst.width = std::max(1, src.width / 2);
    dst.height = std::max(1, src.height / 2);
    dst.rgba.assign(static_cast<size_t>(dst.width) * dst.height * 4, 0);
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0, n = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(src.width - 1, x * 2 + dx);
                        const int sy = std::min(src.height - 1, y * 2 + dy);
                        sum += src.rgba[(static_cast<size_t>(sy) * src.width + sx) * 4 + c];
                        ++n;
                    }
                }
                dst.rgba[(static_cast<size_t>(y) * dst.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return dst;
}

/// Compressed data of one level: ETC1 blocks, or EAC alpha + ETC1 colour per block.
bool encodeLevel(const Image &image, const Options &opt, std::vector<std::uint8_t> &out)
{
    const int w = image.width, h = image.height;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        rgb[i * 3 + 0] = image.rgba[i * 4 + 0];
        rgb[i * 3 + 1] = image.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = image.rgba[i * 4 + 2];
    }
    std::vector<std::uint8_t> colour(etc1_get_encoded_data_size(w, h));
    if (etc1_encode_image(rgb.data(), w, h, 3, w * 3, colour.data()) != 0)
        return false;
    if (!opt.alpha) {
        out = std::move(colour);
        return true;
    }
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    out.assign(static_cast<size_t>(bw) * bh * 16, 0);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            std::uint8_t alpha[16];
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    // Pixels past the edge repeat the last row or column.
                    const int sx = std::min(w - 1, bx * 4 + x);
                    const int sy = std::min(h - 1, by * 4 + y);
                    alpha[y * 4 + x] = image.rgba[(static_cast<size_t>(sy) * w + sx) * 4 + 3];
                }
            }
            const size_t block = static_cast<size_t>(by) * bw + bx;
            eac::encodeBlock(alpha, opt.thorough, out.data() + block * 16);
            std::memcpy(out.data() + block * 16 + 8, colour.data() + block * 8, 8);
        }
    }
    return true;
}

void put32(std::vector<std::uint8_t> &bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

int main(int argc, char **argv)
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

    std::vector<Image> levels{image};
    if (opt.mipmaps && isPowerOfTwo(image.width) && isPowerOfTwo(image.height)) {
        while (levels.back().width > 1 || levels.back().height > 1)
            levels.push_back(halve(levels.back()));
    }

    std::vector<std::uint8_t> file;
    static const std::uint8_t identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1',
                                                '1',  0xBB, '\r', '\n', 0x1A, '\n'};
    file.insert(file.end(), identifier, identifier + 12);
    put32(file, 0x04030201);                                // endianness
    put32(file, 0);                                         // glType (compressed)
    put32(file, 1);                                         // glTypeSize
    put32(file, 0);                                         // glFormat (compressed)
    put32(file, opt.alpha ? kGlRgba8Etc2Eac : kGlEtc1Rgb8); // glInternalFormat
    put32(file, opt.alpha ? kGlRgba : kGlRgb);              // glBaseInternalFormat
    put32(file, static_cast<std::uint32_t>(image.width));
    put32(file, static_cast<std::uint32_t>(image.height));
    put32(file, 0);                                         // pixelDepth
    put32(file, 0);                                         // numberOfArrayElements
    put32(file, 1);                                         // numberOfFaces
    put32(file, static_cast<std::uint32_t>(levels.size())); // numberOfMipmapLevels
    put32(file, 0);                                         // bytesOfKeyValueData

    for (const Image &level : levels) {
        std::vector<std::uint8_t> data;
        if (!encodeLevel(level, opt, data)) {
            std::fprintf(stderr, "etcpack: encoding failed\n");
            return 2;
        }
        put32(file, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        // Block data is a multiple of 8 bytes, so no mip padding is needed.
    }

    namespace fs = std::filesystem;
    const fs::path out = fs::path(opt.outputFolder) / (fs::path(opt.input).stem().string() + ".ktx");
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    if (stream)
        stream.write(reinterpret_cast<const char *>(file.data()),
                     static_cast<std::streamsize>(file.size()));
    stream.close();
    if (!stream) {
        std::error_code ec;
        fs::remove(out, ec);
        std::fprintf(stderr, "etcpack: can not write %s\n", out.string().c_str());
        return 2;
    }
    std::printf("etcpack: wrote %s (%dx%d, %d level(s), %s)\n", out.string().c_str(), image.width,
                image.height, static_cast<int>(levels.size()), opt.alpha ? "ETC2 RGBA8" : "ETC1");
    return 0;
}
