// What the preview shows: bundles drawn on real faces, screen items without one, bad bundles.
#include "TavoFixture.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <fstream>
#include <sstream>

using namespace tavotest;

namespace {

// Vertex 81 of the reference head (data/ref/ar_demo3.obj) is the tip of its nose, at (0, 0, 99.7).
constexpr int kNoseVertex = 81;


/// A KTX 1.1 file of w x h pixels made of one repeated block.
std::string ktx(std::uint32_t format, std::uint32_t baseFormat, int w, int h, const std::string& block)
{
    std::string s("\xABKTX 11\xBB\r\n\x1A\n", 12);
    auto put = [&](std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    const std::uint32_t blocks = static_cast<std::uint32_t>(((w + 3) / 4) * ((h + 3) / 4));
    for (std::uint32_t v : {0x04030201u, 0u, 1u, 0u, format, baseFormat, static_cast<std::uint32_t>(w),
                            static_cast<std::uint32_t>(h), 0u, 0u, 1u, 1u, 0u})
        put(v);
    put(blocks * static_cast<std::uint32_t>(block.size()));
    for (std::uint32_t i = 0; i < blocks; ++i)
        s += block;
    return s;
}

class TavoRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_messi = new Rgba(loadPicture("messi5.jpg"));
        s_magenta = new std::string(solidPng(16, 16, 255, 0, 255));
    }
    static void TearDownTestSuite()
    {
        delete s_messi;
        delete s_magenta;
    }
    void SetUp() override
    {
        mxTestReset();
        ASSERT_GT(s_messi->width, 0) << "opencv-doc's messi5.jpg is needed";
    }
    void TearDown() override { mxTestReset(); }

    static Rgba* s_messi;
    static std::string* s_magenta;
};
Rgba* TavoRender::s_messi = nullptr;
std::string* TavoRender::s_magenta = nullptr;

TEST_F(TavoRender, StickerAtTheNoseIsDrawnOnTheTrackedNoseTipOnly)
{
    const int item = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta));
    ASSERT_GT(item, 0);
    EXPECT_EQ(countPixels(*s_messi, isMagenta), 0);
    std::vector<float> lm;
    const Rgba out = renderTracked(*s_messi, {item}, &lm);
    ASSERT_EQ(mxIsTracking(), 1);
    ASSERT_EQ(lm.size(), static_cast<size_t>(MX_LANDMARK_FLOATS));
    const double noseX = lm[2 * MX_LM_NOSE_TIP], noseY = lm[2 * MX_LM_NOSE_TIP + 1];
    const double eyes = std::hypot(lm[2 * MX_LM_EYE_LEFT_OUTER] - lm[2 * MX_LM_EYE_RIGHT_OUTER],
                                   lm[2 * MX_LM_EYE_LEFT_OUTER + 1] - lm[2 * MX_LM_EYE_RIGHT_OUTER + 1]);
    double cx = 0, cy = 0, far = 0;
    const int n = countPixels(out, isMagenta, &cx, &cy, &far, noseX, noseY);
    EXPECT_GT(n, 4);
    // The sticker is 16 units wide, on a head whose outer eye corners lie 60 units apart; its
    // vertex is 5 units above the nose tip.
    EXPECT_LT(std::hypot(cx - noseX, cy - noseY), 0.12 * eyes + 2.0) << cx << "," << cy << " nose " << noseX << "," << noseY;
    EXPECT_LT(far, 0.35 * eyes + 3.0);
    // Everything away from the sticker is the camera picture.
    int changed = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (std::hypot(x - noseX, y - noseY) > 0.4 * eyes + 4.0)
                for (int c = 0; c < 4; ++c)
                    changed += out.at(x, y)[c] != s_messi->at(x, y)[c];
    EXPECT_EQ(changed, 0);
}

TEST_F(TavoRender, ParameterMovesAndHidesTheSticker)
{
    const int item = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_GT(countPixels(renderTracked(*s_messi, {item}), isMagenta, &x0, &y0), 4);
    const double offset[3] = {0.0, 60.0, 0.0};  // up the head
    ASSERT_EQ(mxItemSetParamdv(item, "position", offset, 3), 1);
    mxItemSetParamd(item, "@refresh", 0.0);
    ASSERT_GT(countPixels(render(*s_messi, {item}), isMagenta, &x1, &y1), 4);
    EXPECT_LT(y1, y0 - 5.0);
    EXPECT_NEAR(x1, x0, 6.0);
    mxItemSetParamd(item, "visible", 0.0);
    EXPECT_EQ(countPixels(render(*s_messi, {item}), isMagenta), 0);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(item, "visible"), 0.0);
}

TEST_F(TavoRender, FullScreenFrameCoversTheCropAndNeedsNoFace)
{
    const int item = create(bundle2d({node2d("frame_fcp", -2, square(190.f))}, *s_magenta));
    ASSERT_GT(item, 0);
    Rgba plain;  // a frame without a face
    plain.width = 64;
    plain.height = 48;
    plain.px.assign(64 * 48 * 4, 90);
    for (const Rgba* in : {s_messi, &plain}) {
        const Rgba out = render(*in, {item});
        EXPECT_EQ(countPixels(out, isMagenta), out.width * out.height);
    }
    EXPECT_EQ(mxIsTracking(), 0);
}

TEST_F(TavoRender, FrameWithoutFaceDrawsOnlyScreenItems)
{
    const std::string green = solidPng(8, 8, 0, 255, 0);
    const int face = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta));
    // A Foreground item in the middle of the screen quad (380 x 672 units), 38 units wide.
    std::vector<float> v = {-19, 19, 0, 19, 19, 0, 19, -19, 0, -19, -19, 0};
    v[2] = 38;
    v[5] = 38;
    v[8] = 0.5f;
    v[11] = 0.5f;
    const int screen = create(bundle2d({node2d("badge_fg", -2, v)}, green));
    Rgba plain;
    plain.width = 190;
    plain.height = 336;
    plain.px.assign(static_cast<size_t>(190 * 336 * 4), 40);
    const Rgba out = render(plain, {face, 0, screen});
    EXPECT_EQ(countPixels(out, isMagenta), 0);
    double cx = 0, cy = 0;
    const int n = countPixels(out, [](const unsigned char* p) { return p[1] > 200 && p[0] < 60; }, &cx, &cy);
    // 38 of 380 units: a tenth of the width, centred.
    EXPECT_NEAR(n, 19 * 19 * 336 / 672 * 2, 60);
    EXPECT_NEAR(cx, 95, 2);
    EXPECT_NEAR(cy, 168, 2);
}

TEST_F(TavoRender, ArTextureColoursTheFace)
{
    const std::string desc = "[\n\t{\n\t\t\"name\":\"mask_ar\",\n\t\t\"type\":\"\",\n\t\t\"path\":\"mask.png\",\n"
                             "\t\t\"base_vertex\":0,\n\t\t\"texture_frames\":[\n\n\t\t]\n\t}\n]";
    const int item = create(zipBytes({{"2d_desc.json", desc},
                                      {"2d_bigtex_desc.json", "{\"bigtexs\":[]}"},
                                      {"mask.png", *s_magenta},
                                      {"armesh.json", "{\"name\":\"face\", \"advblend\":0, \"highres\":0}"}}));
    ASSERT_GT(item, 0);
    std::vector<float> lm;
    const Rgba out = renderTracked(*s_messi, {item}, &lm);
    ASSERT_FALSE(lm.empty());
    // The nose tip, the mouth centre and the point between the eyes are coloured; far corners not.
    for (int p : {MX_LM_NOSE_TIP, MX_LM_MOUTH_CENTRE, MX_LM_NOSE_TOP}) {
        const int x = static_cast<int>(lm[2 * p]), y = static_cast<int>(lm[2 * p + 1]);
        EXPECT_TRUE(isMagenta(out.at(x, y))) << "point " << p;
    }
    EXPECT_FALSE(isMagenta(out.at(2, 2)));
    EXPECT_FALSE(isMagenta(out.at(out.width - 3, out.height - 3)));
    float x0 = 1e9f, x1 = 0, y0 = 1e9f, y1 = 0;
    for (int i = 0; i < 68; ++i) {
        x0 = std::min(x0, lm[2 * i]);
        x1 = std::max(x1, lm[2 * i]);
        y0 = std::min(y0, lm[2 * i + 1]);
        y1 = std::max(y1, lm[2 * i + 1]);
    }
    double far = 0;
    const int n = countPixels(out, isMagenta, nullptr, nullptr, &far, 0.5 * (x0 + x1), 0.5 * (y0 + y1));
    EXPECT_GT(n, static_cast<int>(0.4 * (x1 - x0) * (y1 - y0)));
    // The mask is the front of the reference head: the face and the forehead above it.
    EXPECT_LT(far, 1.6 * std::max(x1 - x0, y1 - y0));
}

TEST_F(TavoRender, StickerOnTheFaceStaysInFrontOfTheArMask)
{
    // As the packer writes 2d_desc.json: the 2D nodes by depth, then the AR nodes. The sticker
    // floats in front of the nose; the AR texture lies on the face, so the sticker must show
    // whole over it, as the edit views show it.
    const std::string ar = "\t{\n\t\t\"name\":\"mask_ar\",\n\t\t\"type\":\"\",\n\t\t\"path\":\"mask.png\",\n"
                           "\t\t\"base_vertex\":0,\n\t\t\"texture_frames\":[\n\n\t\t]\n\t}";
    const std::string desc = "[\n" + node2d("nose", kNoseVertex, square(8.f)) + ",\n" + ar + "\n]";
    auto isGreen = [](const unsigned char* p) { return p[0] < 60 && p[1] > 200 && p[2] < 60; };
    const std::string green = solidPng(16, 16, 0, 255, 0);
    const int alone = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta));
    const int both = create(zipBytes({{"2d_desc.json", desc},
                                      {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                                      {"2d_bigtex_0.png", *s_magenta},
                                      {"mask.png", green},
                                      {"armesh.json", "{\"name\":\"face\", \"advblend\":0, \"highres\":0}"}}));
    ASSERT_GT(alone, 0);
    ASSERT_GT(both, 0);
    const int sticker = countPixels(renderTracked(*s_messi, {alone}), isMagenta);
    ASSERT_GT(sticker, 20);
    const Rgba out = render(*s_messi, {both});
    EXPECT_GT(countPixels(out, isGreen), 4 * sticker) << "the AR texture covers the face";
    EXPECT_NEAR(countPixels(out, isMagenta), sticker, sticker / 10 + 2) << "the sticker shows whole in front";
}

TEST_F(TavoRender, FacesAreTrackedWithoutItems)
{
    // What the preview does while its list is empty: faces are found, ids and landmarks current.
    ASSERT_EQ(mxTrackFaces(MX_FORMAT_RGBA_BUFFER, s_messi->px.data(), s_messi->width, s_messi->height), 1);
    ASSERT_TRUE(feedUntilTracked(*s_messi));
    EXPECT_EQ(mxIsTracking(), 1);
    EXPECT_GE(mxGetFaceIdentifier(0), 0);
    std::vector<float> lm(MX_LANDMARK_FLOATS, 0.f);
    ASSERT_EQ(mxGetFaceInfo(0, "landmarks", lm.data(), MX_LANDMARK_FLOATS), 1);
    const float nx = lm[2 * MX_LM_NOSE_TIP], ny = lm[2 * MX_LM_NOSE_TIP + 1];
    EXPECT_GT(nx, 0.f);
    EXPECT_LT(nx, static_cast<float>(s_messi->width));
    EXPECT_GT(ny, 0.f);
    EXPECT_LT(ny, static_cast<float>(s_messi->height));
    // A frame without a face: nothing tracked any more.
    Rgba plain;
    plain.width = 64;
    plain.height = 48;
    plain.px.assign(64 * 48 * 4, 90);
    ASSERT_EQ(mxTrackFaces(MX_FORMAT_RGBA_BUFFER, plain.px.data(), plain.width, plain.height), 1);
    EXPECT_EQ(mxIsTracking(), 0);
    EXPECT_EQ(mxGetFaceIdentifier(0), -1);
    // Bad input is refused.
    const struct { int format; const void* px; int w, h; } bad[] = {
        {3, plain.px.data(), 64, 48}, {MX_FORMAT_RGBA_BUFFER, nullptr, 64, 48},
        {MX_FORMAT_RGBA_BUFFER, plain.px.data(), 0, 48}, {MX_FORMAT_RGBA_BUFFER, plain.px.data(), 64, -1}};
    for (const auto& b : bad)
        EXPECT_EQ(mxTrackFaces(b.format, b.px, b.w, b.h), 0);
}

TEST_F(TavoRender, WorksInTheCallersCurrentContext)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext ctx;
    ASSERT_TRUE(ctx.create());
    ASSERT_TRUE(ctx.makeCurrent(&surface));
    const int item = create(bundle2d({node2d("frame_fcl", -2, square(190.f))}, *s_magenta));
    Rgba plain;
    plain.width = 32;
    plain.height = 20;
    plain.px.assign(32 * 20 * 4, 10);
    const Rgba out = render(plain, {item});
    EXPECT_EQ(countPixels(out, isMagenta), 32 * 20);
    EXPECT_EQ(QOpenGLContext::currentContext(), &ctx);
    mxDestroyItem(item);
    ctx.doneCurrent();
}

TEST_F(TavoRender, CubeOnTheHeadMovesWithTheHead)
{
    ASSERT_FALSE(readShipped("3d_vert.glsl").empty()) << "the runtime folder's 3D template is needed";
    const float centre[3] = {0.f, 0.f, 120.f};
    const int item = create(cubeBundle(cubeMesh(18.f, centre)));
    ASSERT_GT(item, 0);
    std::vector<float> lm;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rgba out = renderTracked(*s_messi, {item}, &lm);
    ASSERT_FALSE(lm.empty());
    const int n0 = changed(*s_messi, out, x0, y0);
    EXPECT_GT(n0, 20);
    const double eyes = std::hypot(lm[2 * MX_LM_EYE_LEFT_OUTER] - lm[2 * MX_LM_EYE_RIGHT_OUTER],
                                   lm[2 * MX_LM_EYE_LEFT_OUTER + 1] - lm[2 * MX_LM_EYE_RIGHT_OUTER + 1]);
    EXPECT_LT(std::hypot(x0 - lm[2 * MX_LM_NOSE_TIP], y0 - lm[2 * MX_LM_NOSE_TIP + 1]), 0.35 * eyes);

    // The face moves right and down over a few frames: the cube follows it.
    Rgba moved;
    for (int step = 1; step <= 7; ++step) {
        const int dx = std::min(20, 4 * step), dy = std::min(8, 2 * step);
        moved = *s_messi;
        std::fill(moved.px.begin(), moved.px.end(), 128);
        for (int y = 0; y + dy < moved.height; ++y)
            for (int x = 0; x + dx < moved.width; ++x)
                std::copy_n(s_messi->at(x, y), 4, moved.at(x + dx, y + dy));
        out = render(moved, {item});
    }
    if (std::getenv("MX_DUMP")) {
        cv::Mat m(out.height, out.width, CV_8UC4, out.px.data());
        cv::Mat bgr;
        cv::cvtColor(m, bgr, cv::COLOR_RGBA2BGR);
        cv::imwrite("/tmp/i15/cube.png", bgr);
    }
    ASSERT_EQ(mxIsTracking(), 1);
    const int n1 = changed(moved, out, x1, y1);
    EXPECT_NEAR(n1, n0, n0 / 4 + 10);
    EXPECT_NEAR(x1 - x0, 20.0, 3.0);
    EXPECT_NEAR(y1 - y0, 8.0, 3.0);

    // A model parameter of the template changes its colour.
    const double green[3] = {0.0, 1.0, 0.0};
    ASSERT_EQ(mxItemSetParamdv(item, "diffuse_color", green, 3), 1);
    out = render(moved, {item});
    EXPECT_EQ(countPixels(out, [](const unsigned char* p) { return p[1] > 60 && p[0] < 40 && p[2] < 40 && p[1] > 2 * p[0] + 40; }) > 0, false)
        << "diffuse_color multiplies the material colour (magenta x green is black)";
}

TEST_F(TavoRender, KtxAtlasesAreDecoded)
{
    // One ETC1 block in individual mode: both halves red 15, green 0, blue 15 (255, 0, 255),
    // table 0, every pixel modifier index 0 (+2): (255, 2, 255).
    const std::string colour("\xF0\x00\xF0\x00\x00\x00\x00\x00", 8);
    // The 15 above is the high nibble only; the low nibble holds the second half's value.
    std::string etc = colour;
    etc[0] = static_cast<char>(0xFF);
    etc[2] = static_cast<char>(0xFF);
    // An EAC alpha block with base 255 and multiplier 0: opaque.
    const std::string alpha("\xFF\x00\x00\x00\x00\x00\x00\x00", 8);
    const std::vector<std::string> atlases = {ktx(0x8D64, 0x1907, 16, 16, etc), ktx(0x9274, 0x1907, 16, 16, etc),
                                              ktx(0x9278, 0x1908, 16, 16, alpha + etc)};
    for (const std::string& atlas : atlases) {
        const std::string desc = "[\n" + node2d("frame_fcp", -2, square(190.f)) + "\n]";
        const int item = create(zipBytes({{"2d_desc.json", desc},
                                          {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.ktx\"]}"},
                                          {"2d_bigtex_0.ktx", atlas}}));
        ASSERT_GT(item, 0);
        Rgba plain;
        plain.width = 24;
        plain.height = 16;
        plain.px.assign(24 * 16 * 4, 30);
        const Rgba out = render(plain, {item});
        EXPECT_EQ(out.at(5, 5)[0], 255);
        EXPECT_EQ(out.at(5, 5)[1], 2);
        EXPECT_EQ(out.at(5, 5)[2], 255);
        mxDestroyItem(item);
    }
    // A texture cut short is refused.
    const std::string cut = atlases[0].substr(0, atlases[0].size() - 9);
    EXPECT_EQ(create(zipBytes({{"2d_desc.json", "[\n" + node2d("frame_fcp", -2, square(190.f)) + "\n]"},
                               {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.ktx\"]}"},
                               {"2d_bigtex_0.ktx", cut}})),
              0);
}

TEST_F(TavoRender, BrokenBundlesGiveNoHandle)
{
    const std::string good = bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta);
    std::string badJson = zipBytes({{"2d_desc.json", "[{\"name\": "}});
    std::string missingAtlas = zipBytes({{"2d_desc.json", "[" + node2d("a", 1, square(2)) + "]"},
                                         {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"}});
    std::string badImage = zipBytes({{"2d_desc.json", "[" + node2d("a", 1, square(2)) + "]"},
                                     {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                                     {"2d_bigtex_0.png", "\x89PNG\r\n\x1a\nbroken"}});
    std::string corrupt = good;
    corrupt[60] ^= 0x5a;  // inside the first entry's data: its checksum no longer matches
    const std::vector<std::string> bad = {good.substr(0, good.size() / 2), good.substr(0, 30), "PK\x03\x04 junk",
                                          badJson, missingAtlas, badImage, corrupt, "plain text", "\x89PNG\r\n\x1a\n...."};
    for (const std::string& b : bad)
        EXPECT_EQ(create(b), 0) << b.size();
    EXPECT_GT(create(good), 0);

    // Deflated entries, as the packer's archiver writes them: a byte changed inside the first
    // entry's stream, or a size declared larger than the stream gives, is refused.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"2d_desc.json", "[" + node2d("nose", kNoseVertex, square(8.f)) + "]"},
        {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
        {"2d_bigtex_0.png", *s_magenta}};
    const std::string deflated = mxtest::zipArchive(files, true);
    std::string changed = deflated;
    changed[30 + 12 + 20] ^= 0x5a;
    std::string longer = deflated;
    auto declare = [&longer](std::size_t at, std::uint32_t size) {
        for (int i = 0; i < 4; ++i)
            longer[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    const auto declaredSize = static_cast<std::uint32_t>(files[0].second.size() + 1);
    declare(22, declaredSize);                      // the local header's inflated size
    declare(longer.find("PK\x01\x02") + 24, declaredSize);  // the central directory's
    for (const std::string& b : {changed, longer})
        EXPECT_EQ(create(b), 0);
    EXPECT_GT(create(deflated), 0);
}

/// Stickers far wider than the head: at 8000 units one reaches behind the camera with a corner as
/// soon as the head turns a little; at 2000 units it covers the whole picture around the nose,
/// also with a picture of 2048 x 2048 (16 MB: more than a frame sends to the GL, its texture is
/// made over several frames). The part in view is drawn on every frame with a face, from the
/// first on, the video's frames fed as fast as they decode.
TEST_F(TavoRender, AStickerWiderThanTheHeadIsDrawnOnEveryTrackedFrame)
{
    const std::vector<Rgba> frames = loadFrames("Megamind.avi", 0, 90);
    ASSERT_EQ(frames.size(), 90u) << "opencv-doc's Megamind.avi is needed";
    const struct
    {
        float width;
        int pictureSide;
    } rows[] = {{8000.f, 16}, {2000.f, 16}, {2000.f, 2048}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.width)) + " units, picture of " + std::to_string(row.pictureSide));
        mxTestReset();
        const int item = create(bundle2d({node2d("wide", kNoseVertex, square(row.width / 2))},
                                         solidPng(row.pictureSide, row.pictureSide, 255, 0, 255)));
        ASSERT_GT(item, 0);
        // The video plays (looping) until the face is found, then every fifth frame from there.
        const std::size_t found = feedVideoUntilTracked(frames);
        ASSERT_LT(found, frames.size()) << "no face found on the video";
        int tracked = 0, drawn = 0;
        for (std::size_t k = 0; k < frames.size(); k += 5) {
            const std::size_t i = (found + k) % frames.size();
            const Rgba out = render(frames[i], {item}, static_cast<int>(i));
            if (mxIsTracking() == 0)
                continue;
            ++tracked;
            // Around the nose the sticker covers the whole picture.
            drawn += countPixels(out, isMagenta) > out.width * out.height / 4;
        }
        ASSERT_GT(tracked, 9);
        EXPECT_EQ(drawn, tracked);
        mxDestroyItem(item);
    }
}

} // namespace
