// Our etcpack against Debian's etc1tool on 2048x2048 photo atlases (photos tiled mirror-wise),
// the two programs run alternately in one process. Prints per tool the min and median time over
// the rounds (all atlases of a round together), the ratio ours / etc1tool, the processor time
// each used (the ratio of work, whatever the machine's load), for the command lines the packer
// passes (mipmaps, alpha, slow for high quality) and plain ETC1; how many cores the machine gave a
// busy loop when the run started, the packer's PNG hand-off against its usual PNG writer, and per atlas the
// RGB PSNR of etc1tool's ETC1, of our ETC2 (-f RGBA, what the packer asks for) and whether our
// ETC1 mode (-f RGB) wrote the same blocks as etc1tool. Both outputs are decoded by the
// preview's KTX reader.
// Usage: bench_etc [rounds, default 5] [photo folder, default the opencv-doc samples]
//                  [most atlases, default all 12]
#include "BenchStats.h"
#include "core/ImageBuffer.h"
#include "platform/os/ProcessRunner.h"
#include "platform/tavo/Bundle.h"
#include "tools/etcpack/HandOffPng.h"
#include "tools/etcpack/KtxHeader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 2048;
constexpr const char *kEtc1Tool = "/usr/bin/etc1tool";

struct Atlas
{
    std::string name;
    std::string rgbPng;   // for etc1tool
    std::string rgbaPng;  // for us, as the packer writes atlases
    cv::Mat rgb;          // the pixels, red first
};

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The photo repeated mirror-wise over kSide x kSide pixels (no seams at the tile borders).
cv::Mat tile(const cv::Mat &photo)
{
    cv::Mat out(kSide, kSide, CV_8UC3);
    const int w = photo.cols, h = photo.rows;
    for (int y = 0; y < kSide; ++y) {
        const int t = y % (2 * h), sy = t < h ? t : 2 * h - 1 - t;
        for (int x = 0; x < kSide; ++x) {
            const int u = x % (2 * w), sx = u < w ? u : 2 * w - 1 - u;
            out.at<cv::Vec3b>(y, x) = photo.at<cv::Vec3b>(sy, sx);
        }
    }
    return out;
}

void run(const std::string &program, const std::vector<std::string> &args)
{
    const mxos::ProcessResult r = mxos::ProcessRunner::run(program, args, std::string(), 600000);
    if (r.exitCode != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", program.c_str(), r.exitCode, r.stdErr.c_str());
        std::exit(1);
    }
}

/// Decodes ETC1 blocks of a PKM file through the KTX reader (same blocks, KTX header).
std::string pkmAsKtx(const std::string &pkm, int w, int h)
{
    return etcpack::ktxOneLevel(etcpack::kGlEtc1Rgb8, w, h, pkm.data() + 16, pkm.size() - 16);
}

/// First-level block bytes of a KTX file with no key/value data.
std::string ktxBlocks(const std::string &ktx)
{
    if (ktx.size() < 68)
        return std::string();
    std::uint32_t size;
    std::memcpy(&size, ktx.data() + 64, 4);
    return ktx.substr(68, size);
}

double psnr(const std::string &encoded, const cv::Mat &rgb)
{
    tavo::Image img;
    std::string why;
    if (!tavo::decodeImage(encoded, img, &why) || img.width != rgb.cols || img.height != rgb.rows) {
        std::fprintf(stderr, "decoding failed: %s\n", why.c_str());
        std::exit(1);
    }
    double sum = 0;
    for (int y = 0; y < rgb.rows; ++y) {
        const std::uint8_t *src = rgb.ptr<std::uint8_t>(y);
        const std::uint8_t *dec = img.rgba.data() + static_cast<std::size_t>(y) * img.width * 4;
        for (int x = 0; x < rgb.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(src[x * 3 + c]) - dec[x * 4 + c];
                sum += d * d;
            }
    }
    const double mse = sum / (3.0 * rgb.rows * rgb.cols);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

/// Processor seconds used so far by finished child processes.
double childCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

/// How many cores' worth of a busy loop the machine runs at once (its load decides).
double effectiveCores()
{
    auto spin = [](unsigned threads) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back([] {
                volatile double x = 0;
                for (long k = 0; k < 60000000L; ++k)
                    x = x + 0.5;
            });
        for (std::thread &t : pool)
            t.join();
        return seconds(t0);
    };
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    const double one = spin(1);
    return n * one / spin(n);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const benchstats::LoadReport load;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string folder = argc > 2 ? argv[2] : "/usr/share/doc/opencv-doc/examples/data";
    const std::size_t most = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 99;
    if (!fs::exists(kEtc1Tool)) {
        std::fprintf(stderr, "%s is missing (Debian package etc1tool)\n", kEtc1Tool);
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("bench_etc_" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<Atlas> atlases;
    for (const char *name : {"baboon", "fruits", "building", "home", "starry_night", "messi5",
                             "board", "orange", "apple", "butterfly", "HappyFish", "aero1"}) {
        const cv::Mat bgr = cv::imread(folder + "/" + name + ".jpg", cv::IMREAD_COLOR);
        if (bgr.empty() || atlases.size() >= most)
            continue;
        Atlas a;
        a.name = name;
        const cv::Mat tiled = tile(bgr);
        cv::cvtColor(tiled, a.rgb, cv::COLOR_BGR2RGB);
        cv::Mat bgra;
        cv::cvtColor(tiled, bgra, cv::COLOR_BGR2BGRA);
        a.rgbPng = (dir / (a.name + "_rgb.png")).string();
        a.rgbaPng = (dir / (a.name + ".png")).string();
        cv::imwrite(a.rgbPng, tiled);
        cv::imwrite(a.rgbaPng, bgra);
        atlases.push_back(std::move(a));
    }
    if (atlases.empty()) {
        std::fprintf(stderr, "no photos in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%zu atlases of %dx%d from %s, %d rounds, %u cores, of which a busy loop got "
                "%.1f at the start\n",
                atlases.size(), kSide, kSide, folder.c_str(), rounds,
                std::thread::hardware_concurrency(), effectiveCores());

    // The packer's side of the hand-off: its usual PNG writer against the fast one.
    std::vector<double> usual, fast;
    for (int r = 0; r < rounds; ++r) {
        ImageBuffer img;
        img.create(kSide, kSide, 4, nullptr);
        const cv::Mat &rgb = atlases[static_cast<std::size_t>(r) % atlases.size()].rgb;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::uint8_t *p = rgb.ptr<std::uint8_t>(kSide - 1 - y) + x * 3;
                unsigned char *q = img.data.data() + (static_cast<std::size_t>(y) * kSide + x) * 4;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 255;
            }
        auto t0 = std::chrono::steady_clock::now();
        img.imwrite((dir / "usual.png").string());
        usual.push_back(seconds(t0));
        t0 = std::chrono::steady_clock::now();
        etcpack::writeHandOffPng(img, (dir / "fast.png").string());
        fast.push_back(seconds(t0));
    }
    std::printf("atlas PNG for etcpack: usual writer %.3f s, hand-off writer %.3f s (median), "
                "%.1f MB and %.1f MB\n",
                median(usual), median(fast), fs::file_size(dir / "usual.png") / 1e6,
                fs::file_size(dir / "fast.png") / 1e6);

    // Alternating per round (all atlases each): etc1tool, then our tool with each command line:
    // what the packer passes for a power-of-two atlas with alpha (-mipmaps -f RGBA; -s slow
    // when the pack asks for high quality), the same level alone, and plain ETC1. Each writes
    // into its own folder.
    struct Variant
    {
        const char *label;
        std::vector<std::string> options;
        bool rgba;  // reads the atlas with alpha, as the packer writes it
        std::string folder;
        std::vector<double> times;
        double cpu = 0;
    };
    std::vector<Variant> variants = {
        {"etcpack -f RGBA", {"-f", "RGBA"}, true, "rgba", {}},
        {"  -mipmaps", {"-mipmaps", "-f", "RGBA"}, true, "mip", {}},
        {"  -mipmaps -s slow", {"-mipmaps", "-f", "RGBA", "-s", "slow"}, true, "slow", {}},
        {"etcpack ETC1", {}, false, "etc1", {}},
    };
    for (Variant &v : variants)
        fs::create_directories(dir / v.folder);
    std::vector<double> peer;
    double peerCpu = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = childCpu();
        for (const Atlas &a : atlases)
            run(kEtc1Tool, {a.rgbPng, "-o", (dir / (a.name + ".pkm")).string()});
        peer.push_back(seconds(t0));
        peerCpu += childCpu() - c0;
        for (Variant &v : variants) {
            t0 = std::chrono::steady_clock::now();
            c0 = childCpu();
            for (const Atlas &a : atlases) {
                std::vector<std::string> args = {v.rgba ? a.rgbaPng : a.rgbPng, (dir / v.folder).string(), "-ktx"};
                args.insert(args.end(), v.options.begin(), v.options.end());
                run(MX_ETCPACK_PATH, args);
            }
            v.times.push_back(seconds(t0));
            v.cpu += childCpu() - c0;
        }
    }
    const double n = static_cast<double>(atlases.size());
    const double peerMin = *std::min_element(peer.begin(), peer.end());
    std::printf("\nseconds per atlas        min     median   ratio to etc1tool  processor s\n");
    std::printf("%-22s %7.3f  %7.3f                      %7.3f\n", "etc1tool (ETC1)", peerMin / n,
                median(peer) / n, peerCpu / n / rounds);
    for (const Variant &v : variants) {
        const double least = *std::min_element(v.times.begin(), v.times.end());
        std::printf("%-22s %7.3f  %7.3f   %.3f (median) %.3f (min)  %7.3f\n", v.label, least / n,
                    median(v.times) / n, median(v.times) / median(peer), least / peerMin,
                    v.cpu / n / rounds);
    }

    std::printf("\natlas            etc1tool ETC1   ours ETC2   gain dB   -s slow gain   ours ETC1 blocks\n");
    double totalGain = 0, worstGain = 1e9, slowGain = 0;
    for (const Atlas &a : atlases) {
        const std::string pkm = readFile((dir / (a.name + ".pkm")).string());
        const std::string ours2 = readFile((dir / "rgba" / (a.name + ".ktx")).string());
        const std::string ours1 = readFile((dir / "etc1" / (a.name + "_rgb.ktx")).string());
        const double p1 = psnr(pkmAsKtx(pkm, kSide, kSide), a.rgb);
        const double p2 = psnr(ours2, a.rgb);
        const double p3 = psnr(readFile((dir / "slow" / (a.name + ".ktx")).string()), a.rgb);
        const bool same = pkm.size() > 16 && ktxBlocks(ours1) == pkm.substr(16);
        std::printf("%-16s %10.3f   %10.3f   %+7.3f   %+7.3f        %s\n", a.name.c_str(), p1, p2,
                    p2 - p1, p3 - p1, same ? "identical" : "DIFFERENT");
        totalGain += p2 - p1;
        slowGain += p3 - p1;
        worstGain = std::min(worstGain, p2 - p1);
    }
    std::printf("mean gain %+.3f dB, smallest %+.3f dB; with -s slow %+.3f dB\n", totalGain / n,
                worstGain, slowGain / n);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
