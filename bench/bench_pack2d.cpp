// The 2D pack's image work on a 300-frame 256 x 256 sticker against the PNG floor.
//
// Both sides read the frame PNGs, trim each frame to its opaque pixels, place the frames on the
// shelves of 2048 x 2048 atlases with replicated edges (the pack's composition), and write the
// atlases: ours as WebP with ImageBuffer::imwriteAll (all atlases of the pass at once, as the pack
// writes them), the floor as PNG, one after the other. The two run alternately in one process;
// min, median and the ratio are printed, then the output sizes, the PSNR of the decoded WebP
// atlases against the composed atlases (with the earlier encoder settings, the image codecs'
// WebP at quality 75, beside it) and whether two encodings of the same atlases are identical.
//
// bench_pack2d [ROUNDS]   (default 5)
#include "core/ImageBuffer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;
constexpr int kSide = 256;
constexpr int kAtlas = 2048;

// Frame i of the sticker: a wobbling, shaded blob with a soft outline, a striped ribbon and
// sparkles on a transparent background, bottom row first as ImageBuffer keeps it.
ImageBuffer stickerFrame(int i)
{
    ImageBuffer img;
    img.create(kSide, kSide, 4);
    const double t = i * 2.0 * M_PI / kFrames;
    const double cx = 128 + 30 * std::sin(t), cy = 120 + 20 * std::cos(2 * t);
    const double radius = 70 + 25 * std::sin(3 * t);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double angle = std::atan2(dy, dx);
            const double edge = radius * (1 + 0.15 * std::sin(5 * angle + 4 * t));
            const double d = std::sqrt(dx * dx + dy * dy);
            double a = std::clamp((edge - d) / 2.0, 0.0, 1.0);
            double r = 0.9 - 0.4 * d / edge, g = 0.5 + 0.4 * std::sin(angle * 3 + t), b = 0.3 + 0.5 * dy / edge;
            // A ribbon across the blob and a few sparkles outside it.
            if (std::abs(dy - 0.4 * dx - 10 * std::sin(t)) < 12 && d < edge * 1.3) {
                a = std::max(a, 0.85);
                const bool stripe = (x / 6 + i / 10) % 2 == 0;
                r = stripe ? 1.0 : 0.2;
                g = stripe ? 0.9 : 0.2;
                b = stripe ? 0.2 : 0.8;
            }
            const int sx = (x + i * 3) % 40 - 20, sy = (y + i * 5) % 46 - 23;
            if (d > edge * 1.1 && std::abs(sx) + std::abs(sy) < 4) {
                a = 1.0;
                r = g = b = 1.0;
            }
            unsigned char* p = img.data.data() + (static_cast<std::size_t>(y) * kSide + x) * 4;
            if (a <= 0)
                continue;  // fully transparent pixels stay 0, as drawing programs export them
            p[0] = static_cast<unsigned char>(255 * std::clamp(b, 0.0, 1.0));
            p[1] = static_cast<unsigned char>(255 * std::clamp(g, 0.0, 1.0));
            p[2] = static_cast<unsigned char>(255 * std::clamp(r, 0.0, 1.0));
            p[3] = static_cast<unsigned char>(255 * a);
        }
    }
    return img;
}

struct Placed
{
    int frame;
    int atlas, left, bottom;
    int minX, minY, maxX, maxY;
};

// Reads the frames, trims them to their opaque pixels and composes the atlases: each frame's
// block is floor8(width) + 8 by floor8(height) + 8 pixels with the last column and row repeated,
// followed by an 8-pixel empty gutter; shelves of the tallest frames first.
std::vector<ImageBuffer> composeAtlases(const std::vector<std::string>& framePaths)
{
    std::vector<ImageBuffer> frames(framePaths.size());
    std::vector<Placed> placed;
    for (std::size_t f = 0; f < framePaths.size(); ++f) {
        if (!frames[f].imread(framePaths[f])) {
            std::fprintf(stderr, "cannot read %s\n", framePaths[f].c_str());
            std::exit(1);
        }
        const ImageBuffer& img = frames[f];
        Placed p{static_cast<int>(f), 0, 0, 0, img.width, img.height, -1, -1};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (img.data[(static_cast<std::size_t>(y) * img.width + x) * 4 + 3]) {
                    p.minX = std::min(p.minX, x);
                    p.minY = std::min(p.minY, y);
                    p.maxX = std::max(p.maxX, x);
                    p.maxY = std::max(p.maxY, y);
                }
        if (p.maxX < 0)
            p.minX = p.minY = p.maxX = p.maxY = 0;
        placed.push_back(p);
    }
    auto cellW = [](const Placed& p) { return ((p.maxX - p.minX + 1) & ~7) + 16; };
    auto cellH = [](const Placed& p) { return ((p.maxY - p.minY + 1) & ~7) + 16; };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) { return cellH(a) > cellH(b); });
    int atlas = 0, x = 0, shelf = 0, shelfHeight = 0;
    for (Placed& p : placed) {
        if (x + cellW(p) > kAtlas) {
            x = 0;
            shelf += shelfHeight;
            shelfHeight = 0;
        }
        if (shelf + cellH(p) > kAtlas) {
            ++atlas;
            x = shelf = shelfHeight = 0;
        }
        p.atlas = atlas;
        p.left = x;
        p.bottom = shelf;
        x += cellW(p);
        shelfHeight = std::max(shelfHeight, cellH(p));
    }
    std::vector<ImageBuffer> atlases(static_cast<std::size_t>(atlas) + 1);
    for (ImageBuffer& a : atlases)
        a.create(kAtlas, kAtlas, 4);
    for (const Placed& p : placed) {
        const ImageBuffer& img = frames[static_cast<std::size_t>(p.frame)];
        ImageBuffer& dst = atlases[static_cast<std::size_t>(p.atlas)];
        const int bw = cellW(p) - 8, bh = cellH(p) - 8;
        for (int r = 0; r < bh; ++r) {
            const int sy = std::min(p.minY + r, p.maxY);
            for (int c = 0; c < bw; ++c) {
                const int sx = std::min(p.minX + c, p.maxX);
                std::copy_n(img.data.data() + (static_cast<std::size_t>(sy) * img.width + sx) * 4, 4,
                            dst.data.data() + (static_cast<std::size_t>(p.bottom + r) * kAtlas + p.left + c) * 4);
            }
        }
    }
    return atlases;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

std::uintmax_t bytesOf(const std::vector<std::string>& files)
{
    std::uintmax_t total = 0;
    for (const std::string& f : files)
        total += fs::file_size(f);
    return total;
}

// PSNR over all four channels of the decoded files against the composed atlases; with
// `visibleOnly`, over the pixels whose composed alpha is not 0.
double psnr(const std::vector<ImageBuffer>& atlases, const std::vector<std::vector<unsigned char>>& encoded,
            bool visibleOnly = false)
{
    double squared = 0;
    double count = 0;
    for (std::size_t i = 0; i < atlases.size(); ++i) {
        ImageBuffer back;
        if (!back.imreadMemory(encoded[i].data(), encoded[i].size()) || back.data.size() != atlases[i].data.size()) {
            std::fprintf(stderr, "atlas %zu does not decode\n", i);
            std::exit(1);
        }
        for (std::size_t k = 0; k < back.data.size(); ++k) {
            if (visibleOnly && atlases[i].data[k | 3] == 0)
                continue;
            const double d = double(back.data[k]) - double(atlases[i].data[k]);
            squared += d * d;
            count += 1;
        }
    }
    return squared == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * count / squared);
}

// The earlier encoding: the image codecs' WebP at quality 75 with their other defaults.
std::vector<unsigned char> earlierWebP(const ImageBuffer& img)
{
    cv::Mat mat(img.height, img.width, CV_8UC4);
    for (int y = 0; y < img.height; ++y)
        std::copy_n(img.data.data() + static_cast<std::size_t>(img.height - 1 - y) * img.width * 4,
                    static_cast<std::size_t>(img.width) * 4, mat.ptr(y));
    std::vector<unsigned char> bytes;
    cv::imencode(".webp", mat, bytes, {cv::IMWRITE_WEBP_QUALITY, 75});
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path root = fs::temp_directory_path() / ("bench_pack2d_" + std::to_string(::getpid()));
    fs::create_directories(root / "frames");
    fs::create_directories(root / "webp");
    fs::create_directories(root / "png");
    std::vector<std::string> framePaths;
    for (int i = 0; i < kFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sticker_%03d.png", i);
        framePaths.push_back((root / "frames" / name).string());
        if (!stickerFrame(i).imwrite(framePaths.back()))
            return 1;
    }

    std::vector<double> ours, serial, floor;
    std::vector<std::string> webpFiles, pngFiles;
    for (int r = 0; r < rounds; ++r) {
        // Ours: compose, then every atlas of the pass written as WebP at once.
        auto start = std::chrono::steady_clock::now();
        {
            const std::vector<ImageBuffer> atlases = composeAtlases(framePaths);
            std::vector<const ImageBuffer*> images;
            webpFiles.clear();
            for (std::size_t i = 0; i < atlases.size(); ++i) {
                images.push_back(&atlases[i]);
                webpFiles.push_back((root / "webp" / ("bigtex_" + std::to_string(i) + ".webp")).string());
            }
            for (bool ok : ImageBuffer::imwriteAll(images, webpFiles))
                if (!ok)
                    return 1;
        }
        ours.push_back(seconds(start));
        // The same, one atlas after the other (a pack that writes each atlas as it is composed).
        start = std::chrono::steady_clock::now();
        {
            const std::vector<ImageBuffer> atlases = composeAtlases(framePaths);
            for (std::size_t i = 0; i < atlases.size(); ++i)
                if (!atlases[i].imwrite(webpFiles[i]))
                    return 1;
        }
        serial.push_back(seconds(start));
        // Floor: the same atlases written as PNG.
        start = std::chrono::steady_clock::now();
        {
            const std::vector<ImageBuffer> atlases = composeAtlases(framePaths);
            pngFiles.clear();
            for (std::size_t i = 0; i < atlases.size(); ++i) {
                pngFiles.push_back((root / "png" / ("bigtex_" + std::to_string(i) + ".png")).string());
                if (!atlases[i].imwrite(pngFiles.back()))
                    return 1;
            }
        }
        floor.push_back(seconds(start));
        std::printf("round %d: webp %.3f s  webp one by one %.3f s  png floor %.3f s\n", r + 1, ours.back(),
                    serial.back(), floor.back());
    }

    const auto [oursMin, oursMax] = std::minmax_element(ours.begin(), ours.end());
    const auto [floorMin, floorMax] = std::minmax_element(floor.begin(), floor.end());
    (void)oursMax;
    (void)floorMax;
    std::printf("%d frames %dx%d, %zu atlases of %dx%d, %u cores\n", kFrames, kSide, kSide, webpFiles.size(), kAtlas,
                kAtlas, std::thread::hardware_concurrency());
    std::printf("2D pack, WebP atlases: min %.3f s  median %.3f s\n", *oursMin, median(ours));
    std::printf("  one atlas at a time: min %.3f s  median %.3f s\n", *std::min_element(serial.begin(), serial.end()),
                median(serial));
    std::printf("PNG floor:             min %.3f s  median %.3f s\n", *floorMin, median(floor));
    std::printf("ratio (median):        %.2fx   (min: %.2fx)   goal <= 2x; one at a time: %.2fx\n",
                median(ours) / median(floor), *oursMin / *floorMin, median(serial) / median(floor));

    // Quality, size and repeatability, measured once outside the timing.
    const std::vector<ImageBuffer> atlases = composeAtlases(framePaths);
    std::vector<std::vector<unsigned char>> now, again, earlier;
    for (const ImageBuffer& a : atlases) {
        now.emplace_back();
        again.emplace_back();
        if (!a.encode(".webp", now.back()) || !a.encode(".webp", again.back()))
            return 1;
        earlier.push_back(earlierWebP(a));
    }
    std::uintmax_t earlierBytes = 0;
    for (const auto& e : earlier)
        earlierBytes += e.size();
    bool filesMatch = true;
    for (std::size_t i = 0; i < now.size(); ++i) {
        std::ifstream in(webpFiles[i], std::ios::binary);
        const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        filesMatch = filesMatch && file == now[i];
    }
    std::printf("sizes: WebP %ju bytes, earlier WebP %ju bytes, PNG %ju bytes\n", bytesOf(webpFiles), earlierBytes,
                bytesOf(pngFiles));
    std::printf("PSNR of the decoded atlases against the composed ones (BGRA): %.2f dB (earlier WebP: %.2f dB)\n",
                psnr(atlases, now), psnr(atlases, earlier));
    std::printf("  over the visible pixels only: %.2f dB (earlier WebP: %.2f dB)\n", psnr(atlases, now, true),
                psnr(atlases, earlier, true));
    std::printf("repeated encodings identical: %s; parallel files identical to single encodings: %s\n",
                now == again ? "yes" : "NO", filesMatch ? "yes" : "NO");
    std::error_code ec;
    fs::remove_all(root, ec);
    return now == again && filesMatch ? 0 : 1;
}
