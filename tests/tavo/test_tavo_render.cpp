// What the preview shows: bundles drawn on real faces, screen items without one, bad bundles.
#include "TavoFixture.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

using namespace tavotest;

namespace {

// Vertex 81 of the reference head (data/ref/ar_demo3.obj) is the tip of its nose, at (0, 0, 99.7).
constexpr int kNoseVertex = 81;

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
    const Rgba out = render(*s_messi, {item}, 0, &lm);
    ASSERT_EQ(mxIsTracking(), 1);
    ASSERT_EQ(lm.size(), static_cast<size_t>(MX_LANDMARK_FLOATS));
    const double noseX = lm[2 * MX_LM_NOSE_TIP], noseY = lm[2 * MX_LM_NOSE_TIP + 1];
    const double eyes = std::hypot(lm[2 * MX_LM_EYE_LEFT_OUTER] - lm[2 * MX_LM_EYE_RIGHT_OUTER],
                                   lm[2 * MX_LM_EYE_LEFT_OUTER + 1] - lm[2 * MX_LM_EYE_RIGHT_OUTER + 1]);
    double cx = 0, cy = 0, far = 0;
    const int n = countPixels(out, isMagenta, &cx, &cy, &far, noseX, noseY);
    EXPECT_GT(n, 4);
    // The sticker is 16 units of a head whose eye corners lie about 86 units apart.
    EXPECT_LT(std::hypot(cx - noseX, cy - noseY), 0.12 * eyes + 2.0) << cx << "," << cy << " nose " << noseX << "," << noseY;
    EXPECT_LT(far, 0.2 * eyes + 3.0);
    // Everything away from the sticker is the camera picture.
    int changed = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (std::hypot(x - noseX, y - noseY) > 0.25 * eyes + 4.0)
                for (int c = 0; c < 4; ++c)
                    changed += out.at(x, y)[c] != s_messi->at(x, y)[c];
    EXPECT_EQ(changed, 0);
}

TEST_F(TavoRender, ParameterMovesAndHidesTheSticker)
{
    const int item = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, *s_magenta));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_GT(countPixels(render(*s_messi, {item}), isMagenta, &x0, &y0), 4);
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
    const Rgba out = render(*s_messi, {item}, 0, &lm);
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
    EXPECT_LT(far, 1.2 * std::max(x1 - x0, y1 - y0));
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
}

} // namespace
