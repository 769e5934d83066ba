// ImageBuffer: loading into tight BGRA rows (bottom row first), saving by extension, refusing
// formats and sizes it does not take, flipping and creating buffers. Every input image is
// generated here at test time; TGA and the refused headers are written byte by byte from their
// published layouts.
#include "core/ImageBuffer.h"
#include "core/WebpParts.h"
#include "platform/os/Reason.h"

#include "support/TempRoot.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A w x h buffer whose every byte differs with position, so row order and padding mistakes show.
ImageBuffer patterned(int w, int h, int c)
{
    ImageBuffer img;
    img.create(w, h, c, nullptr);
    for (std::size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = static_cast<unsigned char>(17 + 29 * i);
    if (c == 4)  // keep alpha opaque-ish but distinct so premultiplying writers would show
        for (std::size_t i = 3; i < img.data.size(); i += 4)
            img.data[i] = static_cast<unsigned char>(200 + i % 50);
    return img;
}

ImageBuffer uniform(int w, int h, int c, std::vector<unsigned char> pixel)
{
    ImageBuffer img;
    img.create(w, h, c, nullptr);
    for (std::size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = pixel[i % static_cast<std::size_t>(c)];
    return img;
}

// A 16-bit-per-channel PNG of one colour, written by the codec library directly.
bool write16BitPng(const std::string& path, int w, int h, unsigned short r, unsigned short g, unsigned short b)
{
    const cv::Mat mat(h, w, CV_16UC3, cv::Scalar(b, g, r));
    return cv::imwrite(path, mat);
}

std::string le16(unsigned v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// An 18-byte TGA header (image type, colour-map length/entry bits, size, depth, descriptor).
std::string tgaHeader(int type, int cmapLength, int cmapBits, int w, int h, int depth, int descriptor)
{
    std::string s;
    s += char(0);                       // no image id
    s += char(cmapLength ? 1 : 0);      // colour-map type
    s += char(type);
    s += le16(0) + le16(unsigned(cmapLength)) + char(cmapBits);
    s += le16(0) + le16(0) + le16(unsigned(w)) + le16(unsigned(h));
    s += char(depth);
    s += char(descriptor);
    return s;
}

void expectNear(const ImageBuffer& img, std::vector<int> bgra, int tolerance)
{
    ASSERT_EQ(img.channels, 4);
    ASSERT_EQ(img.data.size(), static_cast<std::size_t>(img.width * img.height * 4));
    for (std::size_t i = 0; i < img.data.size(); ++i)
        ASSERT_NEAR(img.data[i], bgra[i % 4], tolerance) << "byte " << i;
}

struct LoadCase
{
    const char* name;
    // Writes the input under root and returns its path.
    std::function<std::string(const mxtest::TempRoot&)> make;
    bool ok;
    int width;
    int height;
    // Checks the pixels of a successful load.
    std::function<void(const ImageBuffer&)> check;
};

} // namespace

TEST(ImageBufferLoad, TableOfFiles)
{
    const ImageBuffer rgba = patterned(3, 2, 4);
    const std::vector<LoadCase> cases = {
        {"32-bit PNG keeps every byte and the bottom-first row order",
         [&](const mxtest::TempRoot& r) {
             const std::string p = r.file("rgba.png");
             EXPECT_TRUE(rgba.imwrite(p));
             return p;
         },
         true, 3, 2, [&](const ImageBuffer& img) { EXPECT_EQ(img.data, rgba.data); }},
        {"24-bit PNG with an odd width (row padding in the bitmap) becomes BGRA with alpha 255",
         [](const mxtest::TempRoot& r) {
             const std::string p = r.file("rgb.png");
             EXPECT_TRUE(patterned(3, 1, 3).imwrite(p));
             return p;
         },
         true, 3, 1,
         [](const ImageBuffer& img) {
             const ImageBuffer src = patterned(3, 1, 3);
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(img.data[i * 4 + 0], src.data[i * 3 + 0]);
                 EXPECT_EQ(img.data[i * 4 + 1], src.data[i * 3 + 1]);
                 EXPECT_EQ(img.data[i * 4 + 2], src.data[i * 3 + 2]);
                 EXPECT_EQ(img.data[i * 4 + 3], 255);
             }
         }},
        {"8-bit grey BMP becomes grey BGRA",
         [](const mxtest::TempRoot& r) {
             const std::string p = r.file("grey.bmp");
             EXPECT_TRUE(uniform(5, 3, 1, {77}).imwrite(p));
             return p;
         },
         true, 5, 3, [](const ImageBuffer& img) { expectNear(img, {77, 77, 77, 255}, 0); }},
        {"JPEG bytes in a .png file load as JPEG (the signature wins)",
         [](const mxtest::TempRoot& r) {
             const std::string jpg = r.file("photo.jpg");
             EXPECT_TRUE(uniform(8, 8, 3, {40, 120, 200}).imwrite(jpg));
             const std::string p = r.file("photo.png");
             fs::rename(jpg, p);
             return p;
         },
         true, 8, 8, [](const ImageBuffer& img) { expectNear(img, {40, 120, 200, 255}, 6); }},
        {"16-bit-per-channel PNG is scaled to 8 bits",
         [](const mxtest::TempRoot& r) {
             const std::string p = r.file("deep.png");
             EXPECT_TRUE(write16BitPng(p, 4, 2, 0xFFFF, 0x8080, 0x0000));
             return p;
         },
         true, 4, 2, [](const ImageBuffer& img) { expectNear(img, {0, 128, 255, 255}, 1); }},
        {"WebP",
         [](const mxtest::TempRoot& r) {
             const std::string p = r.file("sticker.webp");
             EXPECT_TRUE(uniform(16, 16, 4, {30, 90, 220, 255}).imwrite(p));
             return p;
         },
         true, 16, 16, [](const ImageBuffer& img) { expectNear(img, {30, 90, 220, 255}, 8); }},
        {"PNG signature followed by garbage",
         [](const mxtest::TempRoot& r) {
             return r.write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x5a'));
         },
         false, 0, 0, nullptr},
        {"text with a .png name", [](const mxtest::TempRoot& r) { return r.write("text.png", "not an image\n"); },
         false, 0, 0, nullptr},
        {"truncated JPEG",
         [](const mxtest::TempRoot& r) {
             const std::string jpg = r.file("cut.jpg");
             EXPECT_TRUE(uniform(64, 64, 3, {1, 2, 3}).imwrite(jpg));
             fs::resize_file(jpg, 40);
             return jpg;
         },
         false, 0, 0, nullptr},
        {"unknown bytes with an unknown extension",
         [](const mxtest::TempRoot& r) { return r.write("data.xyz", "1234567890"); }, false, 0, 0, nullptr},
        {"missing file", [](const mxtest::TempRoot& r) { return r.file("nothing.png"); }, false, 0, 0, nullptr},
        {"empty file", [](const mxtest::TempRoot& r) { return r.write("empty.png", ""); }, false, 0, 0, nullptr},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::TempRoot root;
        const std::string path = c.make(root);
        ImageBuffer img = patterned(2, 2, 3);  // a failed load must leave this untouched
        const ImageBuffer before = img;
        const bool ok = img.imread(path);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(img.getWidth(), c.width);
            EXPECT_EQ(img.getHeight(), c.height);
            EXPECT_EQ(img.channels, 4);
            ASSERT_EQ(img.data.size(), static_cast<std::size_t>(c.width * c.height * 4));
            if (c.check)
                c.check(img);
        } else {
            EXPECT_EQ(img.data, before.data);
            EXPECT_EQ(img.width, 2);
            EXPECT_EQ(img.height, 2);
            EXPECT_EQ(img.channels, 3);
        }
    }
}

TEST(ImageBufferLoad, TgaLayouts)
{
    const std::string px24 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    struct Case
    {
        const char* name;
        std::string bytes;
        int width;
        int height;
        std::vector<int> bgra;  // bottom row first
    };
    const std::vector<Case> cases = {
        {"true colour, rows bottom-first (the default origin)", tgaHeader(2, 0, 0, 2, 2, 24, 0) + px24, 2, 2,
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        {"true colour, rows top-first", tgaHeader(2, 0, 0, 2, 2, 24, 0x20) + px24, 2, 2,
         {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}},
        {"run-length 32-bit: a repeat packet then a raw packet",
         tgaHeader(10, 0, 0, 3, 1, 32, 8) + "\x81\x0a\x14\x1e\x28" + std::string("\x00\x32\x3c\x46\x50", 5), 3, 1,
         {10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80}},
        {"colour-mapped", tgaHeader(1, 2, 24, 2, 1, 8, 0) + std::string("\x00\x00\xff\x00\xff\x00", 6) +
                              std::string("\x01\x00", 2),
         2, 1, {0, 255, 0, 255, 0, 0, 255, 255}},
        {"grey", tgaHeader(3, 0, 0, 1, 1, 8, 0) + "c", 1, 1, {99, 99, 99, 255}},
        {"pixels right to left", tgaHeader(2, 0, 0, 2, 1, 24, 0x10) + "\x01\x02\x03\x04\x05\x06", 2, 1,
         {4, 5, 6, 255, 1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuffer img;
        ASSERT_TRUE(img.imreadMemory(c.bytes.data(), c.bytes.size())) << img.lastError();
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.channels, 4);
        EXPECT_EQ(std::vector<int>(img.data.begin(), img.data.end()), c.bgra);
    }
}

TEST(ImageBufferLoad, RefusedFilesSayWhy)
{
    // Headers that used to crash or exhaust memory in the old loaders, and forged sizes: each is
    // refused quickly with the file and the cause.
    std::string png = std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16) +
                      std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20\x08\x06\x00\x00\x00", 13) + "crc!";
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\x00\x00\x00", 4) +
                      std::string("\xa0\x86\x01\x00\xa0\x86\x01\x00\x01\x00\x20\x00", 12) + std::string(24, '\0');
    std::string jpeg = std::string("\xff\xd8\xff\xc0\x00\x11\x08\xfd\xe8\xfd\xe8\x03", 12) + std::string(40, '\x01');
    std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') +
                      std::string("\x00\x03\x7f\xff\xff\xff\x7f\xff\xff\xff\x00\x08\x00\x03", 14) + std::string(68, '\x41');
    const struct
    {
        const char* name;
        std::string file;
        std::string bytes;
        std::string cause;
    } cases[] = {
        {"Photoshop document", "layers.psd", psd, "unsupported image format"},
        {"portable bitmap", "mask.pbm", "P4\n16 16\n" + std::string(134, '\x55'), "unsupported image format"},
        {"portable greymap declaring 20000 x 20000", "big.pgm", "P5\n20000 20000\n255\n", "unsupported image format"},
        {"PNG declaring 20000 x 20000", "big.png", png, "too large"},
        {"BMP declaring 100000 x 100000", "big.bmp", bmp, "too large"},
        {"JPEG declaring 65000 x 65000", "big.jpg", jpeg, "too large"},
        {"TGA whose pixels are cut off", "cut.tga", tgaHeader(2, 0, 0, 2, 2, 24, 0) + "\x01\x02\x03\x04\x05", "cut off"},
        {"TGA index outside its colour map", "bad.tga",
         tgaHeader(1, 1, 24, 1, 1, 8, 0) + std::string("\x00\x00\xff", 3) + "\x05", "outside the colour map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::TempRoot root;
        const std::string path = root.write(c.file, c.bytes);
        ImageBuffer img;
        EXPECT_FALSE(img.imread(path));
        EXPECT_TRUE(img.data.empty());
        EXPECT_EQ(mx::plainText(img.lastError()).rfind(path + ": ", 0), 0u) << img.lastError();
        EXPECT_NE(img.lastError().find(c.cause), std::string::npos) << img.lastError();
    }

    // Devices and folders are not read at all (a device such as /dev/zero never ends); the reason
    // says what they are and names them once.
    mxtest::TempRoot root;
    for (const auto& [path, what] : {std::pair{std::string("/dev/zero"), "is not a regular file"},
                                     std::pair{root.path(), "is a folder"}}) {
        ImageBuffer img;
        EXPECT_FALSE(img.imread(path));
        EXPECT_EQ(mx::plainText(img.lastError()), "'" + path + "' " + what);
    }
}

TEST(ImageBufferLoad, TextureSizeLimit)
{
    // A texture may have 8192 pixels per side and 4096 x 4096 in all; a header declaring more is
    // refused before its pixels are decoded, however few bytes the file has.
    auto le32 = [](unsigned long v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    };
    auto be32 = [](unsigned long v) {
        return std::string{char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    // A lossless WebP: "RIFF" size "WEBP", a "VP8L" chunk whose header is the 0x2f signature then
    // width - 1 and height - 1 in 14 bits each, the alpha hint and a 3-bit version 0.
    auto losslessWebP = [&](unsigned long w, unsigned long h) {
        const std::string body = std::string(1, '\x2f') + le32((w - 1) | (h - 1) << 14 | 1ul << 28) + std::string(13, '\0');
        return "RIFF" + le32(4 + 8 + body.size()) + "WEBPVP8L" + le32(body.size()) + body;
    };
    auto pngHeader = [&](unsigned long w, unsigned long h) {
        return std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16) + be32(w) + be32(h) +
               std::string("\x08\x06\x00\x00\x00", 5) + "crc!" + std::string(32, '\0');
    };
    const std::string webp = losslessWebP(8192, 8192);
    ASSERT_EQ(webp.size(), 38u);
    const struct
    {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"38-byte lossless WebP declaring 8192 x 8192", webp},
        {"lossless WebP declaring 4097 x 4096", losslessWebP(4097, 4096)},
        {"PNG declaring 8193 x 16", pngHeader(8193, 16)},
        {"PNG declaring 16 x 8193", pngHeader(16, 8193)},
        {"PNG declaring 4096 x 4097", pngHeader(4096, 4097)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ImageBuffer img;
        EXPECT_FALSE(img.imreadMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_NE(img.lastError().find("too large"), std::string::npos) << img.lastError();
        EXPECT_NE(img.lastError().find("8192"), std::string::npos) << img.lastError();
    }

    // At the limits: 8192 pixels on one side, written by the codec library itself.
    mxtest::TempRoot root;
    for (const char* ext : {".png", ".webp"}) {
        SCOPED_TRACE(ext);
        const std::string path = root.file(std::string("wide") + ext);
        ASSERT_TRUE(cv::imwrite(path, cv::Mat(2, 8192, CV_8UC3, cv::Scalar(10, 20, 30))));
        ImageBuffer img;
        ASSERT_TRUE(img.imread(path)) << img.lastError();
        EXPECT_EQ(img.width, 8192);
        EXPECT_EQ(img.height, 2);
    }
}

TEST(ImageBufferLoad, WebPRowsAndAlpha)
{
    // A WebP written by the codec library (rows top-first): blue on top, red below, and an alpha
    // ramp. The buffer holds the bottom row first.
    mxtest::TempRoot root;
    cv::Mat mat(16, 16, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    mat(cv::Rect(0, 8, 16, 8)).setTo(cv::Scalar(0, 0, 255, 255));
    for (int x = 0; x < 16; ++x)
        mat.at<cv::Vec4b>(0, x)[3] = static_cast<unsigned char>(x * 17);
    const std::string path = root.file("rows.webp");
    ASSERT_TRUE(cv::imwrite(path, mat, {cv::IMWRITE_WEBP_QUALITY, 101}));  // above 100: lossless
    ImageBuffer img;
    ASSERT_TRUE(img.imread(path)) << img.lastError();
    ASSERT_EQ(img.data.size(), 16u * 16u * 4u);
    auto at = [&](int x, int yFromBottom, int k) { return int(img.data[(std::size_t(yFromBottom) * 16 + x) * 4 + k]); };
    EXPECT_EQ(at(3, 0, 2), 255);  // bottom row red
    EXPECT_EQ(at(3, 0, 0), 0);
    EXPECT_EQ(at(3, 15, 0), 255);  // top row blue
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(at(x, 15, 3), x * 17);
}

TEST(ImageBufferLoad, FromMemoryMatchesFile)
{
    mxtest::TempRoot root;
    const ImageBuffer src = patterned(5, 4, 4);
    const std::string p = root.file("m.png");
    ASSERT_TRUE(src.imwrite(p));
    const std::string bytes = mxtest::TempRoot::read(p);

    ImageBuffer img;
    ASSERT_TRUE(img.imreadMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(img.data, src.data);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 4);

    // A corrupted copy of the same bytes fails cleanly.
    std::string broken = bytes.substr(0, 60);
    ImageBuffer bad;
    EXPECT_FALSE(bad.imreadMemory(broken.data(), broken.size()));
    EXPECT_TRUE(bad.data.empty());
    EXPECT_FALSE(bad.imreadMemory(nullptr, 0));
}

TEST(ImageBufferSave, TableOfTargets)
{
    struct SaveCase
    {
        const char* name;
        std::string relative;  // under the temporary root
        ImageBuffer image;
        bool ok;
    };
    ImageBuffer inconsistent = patterned(4, 4, 4);
    inconsistent.data.resize(10);  // sizes say 64 bytes

    const std::vector<SaveCase> cases = {
        {"PNG, 4 channels", "a.png", patterned(7, 3, 4), true},
        {"PNG, 3 channels odd width", "b.png", patterned(3, 1, 3), true},
        {"BMP, 1 channel", "c.bmp", patterned(5, 2, 1), true},
        {"TGA, 4 channels", "d.tga", patterned(2, 2, 4), true},
        {"JPEG, 3 channels", "e.jpg", patterned(8, 8, 3), true},
        {"JPEG cannot hold 4 channels: the writer's failure is reported", "f.jpg", patterned(8, 8, 4), false},
        {"unsupported extension", "g.xyz", patterned(2, 2, 4), false},
        {"no extension", "noext", patterned(2, 2, 4), false},
        {"missing folder", "no/such/folder/h.png", patterned(2, 2, 4), false},
        {"empty buffer", "i.png", ImageBuffer(), false},
        {"sizes disagree with the bytes", "j.png", inconsistent, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::TempRoot root;
        const std::string path = root.file(c.relative);
        EXPECT_EQ(c.image.imwrite(path), c.ok);
        EXPECT_EQ(fs::exists(path), c.ok);
        if (c.ok && c.relative.find(".jpg") == std::string::npos) {
            // Lossless formats read back byte for byte (fewer channels gain alpha 255 / grey).
            ImageBuffer back;
            ASSERT_TRUE(back.imread(path));
            ASSERT_EQ(back.width, c.image.width);
            ASSERT_EQ(back.height, c.image.height);
            const int ch = c.image.channels;
            for (int i = 0; i < c.image.width * c.image.height; ++i) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(back.data[i * 4 + k], c.image.data[i * ch + (ch == 1 ? 0 : k)]) << "pixel " << i;
                ASSERT_EQ(back.data[i * 4 + 3], ch == 4 ? c.image.data[i * 4 + 3] : 255) << "pixel " << i;
            }
        }
    }
}

TEST(ImageBufferSave, FailedWriteKeepsTheOldFile)
{
    // The JPEG writer refuses 32-bit pixels only after it has opened its output: the file that
    // was there before must survive, and no temporary file may be left beside it.
    mxtest::TempRoot root;
    const std::string path = root.write("keep.jpg", "old contents");
    EXPECT_FALSE(patterned(8, 8, 4).imwrite(path));
    EXPECT_EQ(mxtest::TempRoot::read(path), "old contents");
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    // A successful write replaces it.
    EXPECT_TRUE(patterned(8, 8, 3).imwrite(path));
    ImageBuffer back;
    EXPECT_TRUE(back.imread(path));
    EXPECT_EQ(back.width, 8);
}

TEST(ImageBufferSave, WebPForAtlases)
{
    // An atlas cell: opaque green on the left, on the right transparent pixels whose colour runs
    // from blue to red (the composition's replicated edges), and an alpha ramp along the bottom row.
    ImageBuffer atlas = uniform(32, 32, 4, {0, 200, 0, 255});
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) {
            unsigned char* p = atlas.data.data() + (std::size_t(y) * 32 + x) * 4;
            p[0] = static_cast<unsigned char>(200 - y * 5);
            p[1] = 0;
            p[2] = static_cast<unsigned char>(40 + y * 6);
            p[3] = 0;
        }
    for (int x = 0; x < 32; ++x)
        atlas.data[std::size_t(x) * 4 + 3] = static_cast<unsigned char>(x * 8);

    mxtest::TempRoot root;
    const std::string path = root.file("bigtex_0.webp");
    ASSERT_TRUE(atlas.imwrite(path)) << atlas.lastError();
    ImageBuffer back;
    ASSERT_TRUE(back.imread(path));
    ASSERT_EQ(back.data.size(), atlas.data.size());
    for (std::size_t i = 0; i < atlas.data.size(); i += 4) {
        SCOPED_TRACE(i / 4);
        ASSERT_EQ(back.data[i + 3], atlas.data[i + 3]);  // alpha is kept exactly
        const std::size_t x = i / 4 % 32;
        if (x >= 13 && x <= 18)  // lossy colour rings beside the sharp green-red edge
            continue;
        for (int k = 0; k < 3; ++k)  // colour, even where transparent, closely
            ASSERT_NEAR(back.data[i + k], atlas.data[i + k], 12);
    }

    // The same pixels always give the same bytes, whether written alone or several at once.
    std::vector<unsigned char> once, twice;
    ASSERT_TRUE(atlas.encode(".webp", once));
    ASSERT_TRUE(atlas.encode(".webp", twice));
    EXPECT_EQ(once, twice);
    EXPECT_EQ(mxtest::TempRoot::read(path), std::string(once.begin(), once.end()));

    const ImageBuffer others[] = {patterned(64, 48, 4), patterned(40, 40, 3), patterned(8, 8, 1)};
    std::vector<const ImageBuffer*> images = {&atlas, &others[0], &others[1], &others[2], &others[0]};
    std::vector<std::string> paths = {root.file("a.webp"), root.file("b.webp"), root.file("c.png"),
                                      root.file("grey.webp"), root.file("no/folder/e.webp")};
    const std::vector<bool> ok = ImageBuffer::imwriteAll(images, paths);
    EXPECT_EQ(ok, (std::vector<bool>{true, true, true, false, false}));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(paths[i]);
        std::vector<unsigned char> alone;
        ASSERT_TRUE(images[i]->encode(i == 2 ? ".png" : ".webp", alone));
        EXPECT_EQ(mxtest::TempRoot::read(paths[i]), std::string(alone.begin(), alone.end()));
    }
    // A grey picture cannot be WebP; the failing path is named, and the image named twice keeps
    // the message of its last write.
    EXPECT_EQ(mx::plainText(others[2].lastError()).rfind(paths[3] + ": ", 0), 0u) << others[2].lastError();
    EXPECT_EQ(mx::plainText(others[0].lastError()).rfind(paths[4] + ": ", 0), 0u) << others[0].lastError();
    EXPECT_TRUE(atlas.lastError().empty());
    EXPECT_FALSE(fs::exists(paths[3]));
    EXPECT_EQ(ImageBuffer::imwriteAll({&atlas}, {}), std::vector<bool>{false});
}

TEST(ImageBufferSave, WebPInPartsIsTheFileOfOneCall)
{
    // The colour and the alpha plane encoded apart, on two threads, then put together, must be
    // the file libwebp writes in one call, byte for byte, with the planes filled a band of rows at
    // a time (bands of 32 rows from the top; odd heights end in a single row).
    auto sprite = [](int w, int h, bool opaqueTop) {
        ImageBuffer img = patterned(w, h, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = img.data.data() + (std::size_t(y) * w + x) * 4;
                const int dx = x - w / 2, dy = y - h / 3;
                const int d2 = dx * dx + dy * dy;
                // A soft disc, clear around it with colour left under it, and (rows are kept
                // bottom-first) opaque rows on top when asked.
                p[3] = d2 < 100 ? 255 : d2 < 200 ? static_cast<unsigned char>(255 - (d2 - 100) * 2) : 0;
                if (opaqueTop && y >= h / 2)
                    p[3] = 255;
            }
        return img;
    };
    struct Case
    {
        const char* name;
        ImageBuffer img;
    };
    std::vector<Case> cases;
    cases.push_back({"sprite, opaque bands above clear ones", sprite(67, 101, true)});
    cases.push_back({"sprite, one band and a row", sprite(40, 33, false)});
    cases.push_back({"opaque", uniform(50, 70, 4, {10, 120, 230, 255})});
    cases.push_back({"wholly clear", uniform(36, 64, 4, {0, 0, 0, 0})});
    cases.push_back({"one clear pixel", uniform(1, 1, 4, {90, 60, 30, 0})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> expected;
        ASSERT_TRUE(c.img.encode(".webp", expected));
        ImageBuffer back;
        ASSERT_TRUE(back.imreadMemory(expected.data(), expected.size()));
        mx::WebpParts parts;
        const ImageBuffer& img = c.img;
        ASSERT_TRUE(parts.takeRows(img.width, img.height, [&img](int first, int count, unsigned char* out) {
            std::memcpy(out, img.data.data() + std::size_t(first) * img.width * 4, std::size_t(count) * img.width * 4);
        }));
        bool alpha = false;
        std::thread lane([&] { alpha = parts.encodeAlpha(); });
        const bool colour = parts.encodeColour();
        lane.join();
        ASSERT_TRUE(alpha && colour);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(parts.finish(bytes));
        EXPECT_EQ(bytes, expected);
    }
    // A picture a WebP cannot hold is refused before any encoding.
    mx::WebpParts wide;
    EXPECT_FALSE(wide.takeRows(20000, 4, [](int, int, unsigned char*) { FAIL() << "no row is asked for"; }));
    std::vector<unsigned char> none;
    EXPECT_FALSE(wide.finish(none));
    EXPECT_TRUE(none.empty());
}

TEST(ImageBufferEdit, FlipVertical)
{
    ImageBuffer one = patterned(4, 1, 3);
    const ImageBuffer oneBefore = one;
    one.flipVertical();
    EXPECT_EQ(one.data, oneBefore.data);

    for (int h : {2, 3, 4, 5}) {
        SCOPED_TRACE(h);
        ImageBuffer img = patterned(3, h, 2);
        const ImageBuffer before = img;
        img.flipVertical();
        const std::size_t row = 3 * 2;
        for (int y = 0; y < h; ++y)
            for (std::size_t b = 0; b < row; ++b)
                ASSERT_EQ(img.data[y * row + b], before.data[(h - 1 - y) * row + b]);
        img.flipVertical();
        EXPECT_EQ(img.data, before.data);
    }

    ImageBuffer empty;
    empty.flipVertical();
    EXPECT_TRUE(empty.data.empty());
}

TEST(ImageBufferEdit, CreateZeroesOrCopies)
{
    // Reusing a buffer that held pixels: create(..., nullptr) gives a clean picture, whether the
    // size shrinks, stays or grows.
    for (int side : {2, 4, 6}) {
        SCOPED_TRACE(side);
        ImageBuffer img = patterned(4, 4, 4);
        img.create(side, side, 4, nullptr);
        EXPECT_EQ(img.width, side);
        EXPECT_EQ(img.height, side);
        EXPECT_EQ(img.channels, 4);
        ASSERT_EQ(img.data.size(), static_cast<std::size_t>(side * side * 4));
        for (unsigned char b : img.data)
            ASSERT_EQ(b, 0);
    }

    const std::vector<unsigned char> src = {1, 2, 3, 4, 5, 6};
    ImageBuffer copy;
    copy.create(2, 1, 3, src.data());
    EXPECT_EQ(copy.data, src);

    ImageBuffer none = patterned(2, 2, 4);
    none.create(0, 5, 4, nullptr);
    EXPECT_TRUE(none.data.empty());
    EXPECT_EQ(none.width + none.height + none.channels, 0);

    ImageBuffer gone = patterned(2, 2, 4);
    gone.release();
    EXPECT_TRUE(gone.data.empty());
    EXPECT_EQ(gone.getWidth(), 0);
    EXPECT_EQ(gone.getHeight(), 0);
    EXPECT_EQ(gone.channels, 0);
}
