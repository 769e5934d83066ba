// Pictures and video through the module loaded on first use: PNG files read without the module
// give exactly OpenCV's pixels for every PNG colour type, bit depth, transparency and interlace;
// other formats and video go through the module; damaged data fails as it does in OpenCV.
#include "core/ImageBuffer.h"
#include "platform/io/CvIo.h"

#include "support/PngWrite.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <png.h>

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct PngCase
{
    const char *name;
    // A PNG colour-type constant.
    int colorType;
    int bitDepth;
    // Whether a tRNS chunk is written.
    bool trns;
    // Adam7 interlace when true.
    bool interlaced;
};

/// A small PNG of the given form with varied sample values.
std::vector<unsigned char> makePng(const PngCase &c, int w = 13, int h = 7)
{
    // The arrays libpng reads while it writes are the caller's: a failure leaves no destructor out.
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // Palette and gray images carry one sample per pixel.
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB ? 3
        : c.colorType == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
        : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA         ? 2
                                                           : 1;
    // Bits are rounded up to whole bytes. With the default width 13, gray at 1 bit gives 13 bits
    // and 2 bytes; rgb16 gives 624 bits and 78 bytes.
    const std::size_t rowBytes = (std::size_t(w) * channels * c.bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> ptrs;
    // writtenPng runs the callback on a write struct and returns the encoded bytes; the caller
    // treats an empty result as failure.
    return mxtest::writtenPng([&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, w, h, c.bitDepth, c.colorType,
                     c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            // 2^bitDepth entries, e.g. 16 for palette4, so every index a packed sample can hold is
            // in range.
            for (int i = 0; i < (1 << c.bitDepth); ++i)
                palette.push_back(png_color{png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 91)});
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
            if (c.trns) {
                for (std::size_t i = 0; i < palette.size(); ++i)
                    alphas.push_back(png_byte(i * 53));
                // One alpha value per palette entry.
                png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
            }
        } else if (c.trns) {
            // Without a palette, tRNS is one colour key: the sample value 1 in gray or in each of
            // red, green and blue.
            png_color_16 key{};
            key.red = key.green = key.blue = key.gray = 1;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        // The header, palette and tRNS must be written before any row.
        png_write_info(png, info);
        for (int y = 0; y < h; ++y)
            for (std::size_t b = 0; b < rowBytes; ++b)
                rows[y][b] = png_byte((y * 71 + b * 29 + (b * b) % 13) & 0xff);
        if (c.colorType == PNG_COLOR_TYPE_PALETTE && c.bitDepth == 8)
            for (auto &r : rows)
                for (auto &v : r)
                    v = png_byte(v % palette.size());
        for (auto &r : rows)
            ptrs.push_back(r.data());
        // png_write_image takes all rows at once and writes the Adam7 passes itself for interlaced
        // cases.
        png_write_image(png, ptrs.data());
        png_write_end(png, nullptr);
    });
}

TEST(CvIo, PngPixelsEqualOpenCvsForEveryForm)
{
    const PngCase cases[] = {
        {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"gray2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"gray4", PNG_COLOR_TYPE_GRAY, 4, false, true},
        {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"gray8 keyed", PNG_COLOR_TYPE_GRAY, 8, true, false},
        {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"gray+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"gray+alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, true},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgb8 keyed", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette4 alpha", PNG_COLOR_TYPE_PALETTE, 4, true, false},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette8 alpha", PNG_COLOR_TYPE_PALETTE, 8, true, true},
    };
    for (const PngCase &c : cases) {
        const std::vector<unsigned char> bytes = makePng(c);
        ASSERT_FALSE(bytes.empty()) << c.name;
        // Wraps the bytes as a 1 x N single-channel Mat without copying; the Mat constructor takes
        // a non-const pointer.
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<unsigned char *>(bytes.data()));
        // The decoder under test; cv::imdecode below is the reference.
        const cv::Mat ours = mxcv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        const cv::Mat theirs = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(theirs.empty()) << c.name;
        ASSERT_EQ(ours.type(), theirs.type()) << c.name;
        ASSERT_EQ(ours.size(), theirs.size()) << c.name;
        // A largest difference of 0 means every sample is equal, after type and size were checked
        // to match.
        EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0) << c.name;
    }
}

TEST(CvIo, DamagedOrOtherPicturesAnswerLikeOpenCv)
{
    std::vector<unsigned char> png = makePng({"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false});
    // The first half of a valid PNG.
    std::vector<unsigned char> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // The same file without its first eight bytes.
    std::vector<unsigned char> notPng(png.begin() + 8, png.end());
    for (const auto &bytes : {cut, notPng, std::vector<unsigned char>(9, 0x89)}) {
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<unsigned char *>(bytes.data()));
        const cv::Mat ours = mxcv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        const cv::Mat theirs = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        // Both decoders must agree on success, and if both decode, on every pixel.
        ASSERT_EQ(ours.empty(), theirs.empty());
        if (!theirs.empty()) {
            EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0);
        }
    }

    // JPEG through the module, both ways.
    cv::Mat picture(16, 24, CV_8UC3, cv::Scalar(10, 200, 90));
    std::vector<uchar> jpeg;
    ASSERT_TRUE(mxcv::imencode(".jpg", picture, jpeg));
    const cv::Mat back = mxcv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.size(), picture.size());
    // JPEG is lossy, so the round trip is bounded by a largest difference of 8, not equality.
    EXPECT_LT(cv::norm(back, picture, cv::NORM_INF), 8.0);
    EXPECT_TRUE(mxcv::available());
}

TEST(CvIo, FilesAndVideoGoThroughTheModule)
{
    mxtest::TempRoot tmp;
    const std::string png = tmp.file("p.png");
    cv::Mat picture(9, 11, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_TRUE(mxcv::imwrite(png, picture));
    // A 4-channel PNG must come back unchanged.
    const cv::Mat read = mxcv::imread(png, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.type(), CV_8UC4);
    EXPECT_EQ(cv::norm(read, picture, cv::NORM_INF), 0.0);
    // A missing file gives an empty Mat.
    EXPECT_TRUE(mxcv::imread(tmp.file("missing.png"), cv::IMREAD_UNCHANGED).empty());

    // A short MJPEG video written with OpenCV, read back frame by frame.
    const std::string video = tmp.file("v.avi");
    {
        // The writer lives in its own scope, so it is destroyed and the file closed before the
        // capture reads it.
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(32, 24));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 5; ++i)
            writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(i * 40, 0, 0)));
    }
    mxcv::VideoCapture capture;
    EXPECT_FALSE(capture.isOpened());
    // A missing file fails to open.
    EXPECT_FALSE(capture.open(tmp.file("missing.avi"), cv::CAP_OPENCV_MJPEG));
    ASSERT_TRUE(capture.open(video, cv::CAP_OPENCV_MJPEG));
    EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), 5.0);
    int frames = 0;
    cv::Mat frame;
    // read returns false after the fifth frame and leaves frame empty.
    while (capture.read(frame)) {
        EXPECT_EQ(frame.size(), cv::Size(32, 24));
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_TRUE(frame.empty());
    // Seeking back to frame 0 makes reading possible again.
    EXPECT_TRUE(capture.set(cv::CAP_PROP_POS_FRAMES, 0));
    EXPECT_TRUE(capture.read(frame));
    capture.release();
    EXPECT_FALSE(capture.isOpened());
}

/// The DT_NEEDED names of a 64-bit ELF file (empty when it cannot be read).
std::vector<std::string> neededLibraries(const std::string &path)
{
    // Reads the whole file, copies the ELF header, finds each SHT_DYNAMIC section, follows its
    // sh_link to the string table and collects every DT_NEEDED entry as the string at offset d_val
    // in that table.
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> needed;
    // A file shorter than a header, or a missing one, gives an empty list, which the test reports
    // as not built.
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return needed;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    // An index whose header would lie past the end of the file yields a zeroed header.
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh{};
        const std::size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= bytes.size())
            std::memcpy(&sh, bytes.data() + at, sizeof sh);
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dyn = section(i);
        if (dyn.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr str = section(dyn.sh_link);
        for (std::size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, bytes.data() + at, sizeof d);
            // The name must start inside the file; c_str reads it up to its terminating zero.
            if (d.d_tag == DT_NEEDED && str.sh_offset + d.d_un.d_val < bytes.size())
                needed.emplace_back(bytes.c_str() + str.sh_offset + d.d_un.d_val);
        }
    }
    return needed;
}

TEST(CvIo, TheEditorStartsWithoutThePictureAndVideoLibraries)
{
    // A compile-time path to the built programs.
    const std::string runtime = MX_RUNTIME_DIR;
    // Neither the editor nor libtavo may link OpenCV's image codecs or video I/O directly.
    for (const std::string &program : {runtime + "/MxEditor", runtime + "/bins/libtavo.so"}) {
        const std::vector<std::string> needed = neededLibraries(program);
        ASSERT_FALSE(needed.empty()) << program << " is not built or not readable";
        for (const std::string &lib : needed) {
            EXPECT_EQ(lib.find("opencv_imgcodecs"), std::string::npos) << program << " needs " << lib;
            EXPECT_EQ(lib.find("opencv_videoio"), std::string::npos) << program << " needs " << lib;
        }
    }
    // The module that brings them is where the loader looks for it.
    const std::vector<std::string> module = neededLibraries(runtime + "/bins/libmx_cvio.so");
    // The module itself must name the video library among its needs.
    EXPECT_NE(std::find_if(module.begin(), module.end(),
                           [](const std::string &l) { return l.find("opencv_videoio") != std::string::npos; }),
              module.end());
}

} // namespace

// Run in a copy of this program placed where the module cannot be found: a picture that needs
// the module fails with the module's name as its reason, not as a fault of the picture.
TEST(CvIo, AMissingModuleIsNamedAsTheReason)
{
    // Set only in the copy started below: that process tries one write and one decode, prints both
    // results and their reasons, and returns.
    if (const char* folder = std::getenv("MX_CVIO_ALONE")) {
        ImageBuffer image;
        image.create(4, 4, 4);
        const bool written = image.imwrite((std::string(folder) + "/p.png").c_str());
        std::printf("written=%d\nwrite: %s\n", int(written), image.lastError().c_str());
        ImageBuffer read;
        // A whole 1 x 1 BMP of 24 bits.
        std::string bmp = "BM";
        // Appends v to the string, low byte first, in the given number of bytes.
        auto put = [&bmp](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        put(58, 4), put(0, 4), put(54, 4), put(40, 4), put(1, 4), put(1, 4), put(1, 2), put(24, 2);
        put(0, 4), put(4, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4), put(0x00FF0000, 4);
        const bool decoded = read.imreadMemory(bmp.data(), bmp.size());
        std::printf("decoded=%d\nread: %s\n", int(decoded), read.lastError().c_str());
        return;
    }
    // The parent copies its own executable into an empty temporary folder and drops
    // LD_LIBRARY_PATH, so the loader cannot find the module.
    mxtest::TempRoot alone;
    const std::string copy = alone.file("alone_test");
    // On Linux, /proc/self/exe names the running program's file.
    std::filesystem::copy_file("/proc/self/exe", copy);
    // The copy needs owner execute permission to run.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MX_CVIO_ALONE"), QString::fromStdString(alone.path()));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    run.setProcessEnvironment(env);
    // The child runs only this test.
    run.start(QString::fromStdString(copy), {QStringLiteral("--gtest_filter=CvIo.AMissingModuleIsNamedAsTheReason")});
    // Waits up to 120000 ms, two minutes.
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string out = run.readAllStandardOutput().toStdString();
    // Exit code 0 means the child's own run of this test passed.
    ASSERT_EQ(run.exitCode(), 0) << out;
    EXPECT_NE(out.find("written=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("decoded=0\n"), std::string::npos) << out;
    for (const char* line : {"write: ", "read: "}) {
        const std::size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << out;
        // The reason runs from the label to the end of its line.
        const std::string reason = out.substr(at, out.find('\n', at) - at);
        // The reason must name the module and must not blame the pixel format or a damaged file.
        EXPECT_NE(reason.find("libmx_cvio.so"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("bytes per pixel"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("damaged"), std::string::npos) << reason;
    }
}
