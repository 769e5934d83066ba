// Reads the PNG files a pack reads - the frames of a 2D sticker and the photo textures of 3D and
// AR items - with the editor's picture reader (ImageBuffer::imreadMemory, what ImageBuffer::imread
// does with a file's bytes) and with libspng, taking turns in one run. libspng runs twice: row by
// row straight into the picture buffer's layout (blue first, bottom row first), the work ours
// does, and whole into its own RGBA layout, its quickest. Prints min and median times of each
// side per set and the ratio of ours to the quicker libspng (medians; goal <= 1.10: no other
// reader is clearly quicker than ours). Every file is first read by both, and their pixels must
// agree.
//
// The frames are written as the editor writes pictures (ImageBuffer::encode); the photos are the
// samples of opencv-doc, scaled to 1024 x 1024 (RGB) and 2048 x 2048 (RGBA, a round soft edge).
//
// Usage: bench_png_read [rounds (7)]
#include "bench/BenchStats.h"
#include "bench/StickerFrame.h"
#include "core/ImageBuffer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Set
{
    std::string name;
    std::vector<Bytes> files;
};

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// The PNG bytes the editor writes for a picture of OpenCV's layout (BGR or BGRA, top row first).
Bytes editorPng(const cv::Mat& picture)
{
    cv::Mat bottomFirst;
    cv::flip(picture, bottomFirst, 0);
    ImageBuffer img;
    img.create(bottomFirst.cols, bottomFirst.rows, bottomFirst.channels(), bottomFirst.data);
    Bytes bytes;
    if (!img.encode(".png", bytes)) {
        std::fprintf(stderr, "the picture could not be encoded\n");
        std::exit(1);
    }
    return bytes;
}

cv::Mat photo(const char* name, int side)
{
    const std::string path = std::string("/usr/share/doc/opencv-doc/examples/data/") + name;
    cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
    if (read.empty()) {
        std::fprintf(stderr, "%s cannot be read (install opencv-doc: scripts/install-deps.sh)\n", path.c_str());
        std::exit(1);
    }
    cv::Mat scaled;
    cv::resize(read, scaled, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    return scaled;
}

/// The photo with an alpha channel: opaque in a disc, fading over its outer tenth, clear outside.
cv::Mat withRoundEdge(const cv::Mat& bgr)
{
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    const double r = bgra.cols * 0.5;
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<unsigned char>(255 * std::clamp((1.0 - d) * 10.0, 0.0, 1.0));
        }
    return bgra;
}

std::vector<Set> packInputs()
{
    std::vector<Set> sets(3);
    sets[0].name = "300 sticker frames, 256 x 256 RGBA";
    for (int i = 0; i < benchframes::kStickerPeriod; ++i) {
        Bytes bytes;
        if (!benchframes::stickerFrame(i).encode(".png", bytes)) {
            std::fprintf(stderr, "a frame could not be encoded\n");
            std::exit(1);
        }
        sets[0].files.push_back(std::move(bytes));
    }
    sets[1].name = "8 photo textures, 1024 x 1024 RGB";
    sets[2].name = "4 photo textures, 2048 x 2048 RGBA";
    for (const char* name : {"baboon.jpg", "fruits.jpg"}) {
        const Bytes rgb = editorPng(photo(name, 1024));
        for (int copy = 0; copy < 4; ++copy)
            sets[1].files.push_back(rgb);
        const Bytes rgba = editorPng(withRoundEdge(photo(name, 2048)));
        for (int copy = 0; copy < 2; ++copy)
            sets[2].files.push_back(rgba);
    }
    return sets;
}

/// libspng row by row straight into the picture buffer's layout: blue first, bottom row first.
bool spngIntoBuffer(const Bytes& png, Bytes& pixels, int& width, int& height)
{
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx)
        return false;
    spng_ihdr ihdr{};
    int error = spng_set_png_buffer(ctx, png.data(), png.size());
    if (!error)
        error = spng_get_ihdr(ctx, &ihdr);
    if (!error)
        error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE);
    if (!error) {
        width = static_cast<int>(ihdr.width);
        height = static_cast<int>(ihdr.height);
        const std::size_t rowBytes = std::size_t(ihdr.width) * 4;
        pixels.resize(rowBytes * ihdr.height);
        for (std::uint32_t y = 0; y < ihdr.height && !error; ++y) {
            unsigned char* row = pixels.data() + rowBytes * (ihdr.height - 1 - y);
            error = spng_decode_row(ctx, row, rowBytes);
            if (error == SPNG_EOI)
                error = 0;
            for (std::size_t x = 0; x < rowBytes; x += 4)
                std::swap(row[x], row[x + 2]);
        }
    }
    spng_ctx_free(ctx);
    return error == 0;
}

/// libspng whole, into its own layout (red first, top row first).
bool spngWhole(const Bytes& png, Bytes& pixels)
{
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx)
        return false;
    std::size_t size = 0;
    int error = spng_set_png_buffer(ctx, png.data(), png.size());
    if (!error)
        error = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    if (!error) {
        pixels.resize(size);
        error = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0);
    }
    spng_ctx_free(ctx);
    return error == 0;
}

/// Both readers take every file of the set, with the same pixels.
void checkAgree(const Set& set)
{
    for (const Bytes& png : set.files) {
        ImageBuffer ours;
        Bytes theirs;
        int w = 0, h = 0;
        if (!ours.imreadMemory(png.data(), png.size()) || !spngIntoBuffer(png, theirs, w, h) ||
            ours.width != w || ours.height != h || ours.data != theirs) {
            std::fprintf(stderr, "%s: the readers do not agree on a file\n", set.name.c_str());
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const benchstats::LoadReport load;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<Set> sets = packInputs();
    const char* names[] = {"ours (ImageBuffer::imreadMemory)", "libspng into the buffer's layout",
                           "libspng whole, its own layout"};
    const std::function<bool(const Bytes&)> readers[] = {
        [](const Bytes& png) {
            ImageBuffer img;
            return img.imreadMemory(png.data(), png.size());
        },
        [](const Bytes& png) {
            Bytes pixels;
            int w = 0, h = 0;
            return spngIntoBuffer(png, pixels, w, h);
        },
        [](const Bytes& png) {
            Bytes pixels;
            return spngWhole(png, pixels);
        },
    };
    for (const Set& set : sets) {
        checkAgree(set);
        std::vector<double> times[3];
        for (int round = 0; round < rounds; ++round)
            for (int turn = 0; turn < 3; ++turn) {
                const int side = (round + turn) % 3;  // each side goes first in turn
                const auto t0 = std::chrono::steady_clock::now();
                for (const Bytes& png : set.files)
                    if (!readers[side](png)) {
                        std::fprintf(stderr, "%s: %s refused a file\n", set.name.c_str(), names[side]);
                        return 1;
                    }
                times[side].push_back(seconds(t0));
            }
        std::printf("%s, %d rounds (%s):\n", set.name.c_str(), rounds, benchstats::loadLine().c_str());
        for (int side = 0; side < 3; ++side)
            std::printf("  %-34s min %.4f s, median %.4f s\n", names[side], benchstats::minimum(times[side]),
                        benchstats::median(times[side]));
        const double peer = std::min(benchstats::median(times[1]), benchstats::median(times[2]));
        const double ratio = benchstats::median(times[0]) / peer;
        std::printf("  ours / libspng (the quicker): median %.2fx (goal <= 1.10: %s)\n", ratio,
                    ratio <= 1.10 ? "meets" : "MISSES");
        std::fflush(stdout);
    }
    return 0;
}
