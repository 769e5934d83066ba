// ImageBuffer: loading through FreeImage into tight BGRA rows, saving by extension, flipping and
// creating buffers. Every input image is generated here at test time.
#include "core/ImageBuffer.h"

#include "support/TempRoot.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

// A 16-bit-per-channel PNG (FreeImage type FIT_RGB16) of one colour.
bool write16BitPng(const std::string& path, int w, int h, unsigned short r, unsigned short g, unsigned short b)
{
    FreeImage_Initialise(FALSE);
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48, 0, 0, 0);
    if (!dib)
        return false;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(dib, y));
        for (int x = 0; x < w; ++x)
            row[x] = FIRGB16{r, g, b};
    }
    const bool ok = FreeImage_Save(FIF_PNG, dib, path.c_str(), 0) != FALSE;
    FreeImage_Unload(dib);
    FreeImage_DeInitialise();
    return ok;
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
