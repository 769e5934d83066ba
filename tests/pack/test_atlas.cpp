#include "pack/PackController.h"

#include "core/ImageBuffer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// A w x h BGRA image whose pixel (x, y) holds (x, y, 7, alpha(x, y)).
std::shared_ptr<ImageBuffer> makeImage(int w, int h, int opaqueFromX = 0, int opaqueFromY = 0)
{
    auto img = std::make_shared<ImageBuffer>();
    img->create(w, h, 4, nullptr);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char *p = img->data.data() + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
            p[3] = (x >= opaqueFromX && y >= opaqueFromY) ? 255 : 0;
        }
    }
    return img;
}

TexRect rectFor(const std::string &path, std::shared_ptr<ImageBuffer> img, bool keepFull = true)
{
    TexRect r;
    r.path = path;
    r.image = std::move(img);
    r.trimToOpaque(keepFull);
    return r;
}

} // namespace

TEST(BigTexPacker, CellsStartOnMultiplesOfEightWithGap)
{
    struct Case
    {
        int w, h;
        int left, top, right, bottom;
    };
    // Sequence on one packer: 100 wide reserves 0..111; the next starts at 112.
    BigTexPacker p;
    const Case seq[] = {
        {100, 50, 0, 0, 111, 63},
        {30, 10, 112, 0, 151, 23},
    };
    for (const Case &c : seq) {
        const PackRect r = p.insert(c.w, c.h, false);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.bottom, c.bottom);
    }
    EXPECT_EQ(p.width, 152);
    EXPECT_EQ(p.height, 64);

    // A query does not commit.
    const PackRect q = p.insert(2000, 10, true);
    EXPECT_EQ(q.top, 64);  // new shelf
    EXPECT_EQ(q.left, 0);
    EXPECT_EQ(p.cursorX, 152);

    // Wide frames: 2032..2039 fill a shelf (right edge 2047); 2040..2047 overflow to 2055.
    BigTexPacker a;
    EXPECT_EQ(a.insert(2039, 4, false).right, 2047);
    BigTexPacker b;
    EXPECT_EQ(b.insert(2040, 4, false).right, 2055);
    EXPECT_EQ(b.width, 2056);
}

TEST(TexRect, TrimToOpaque)
{
    TexRect none;
    EXPECT_FALSE(none.trimToOpaque(false));

    // Fully transparent: a 1 x 1 box at (0, 0).
    TexRect clear = rectFor("c", makeImage(6, 5, 99, 99), false);
    EXPECT_EQ(clear.width, 1);
    EXPECT_EQ(clear.height, 1);
    EXPECT_EQ(clear.minX, 0);
    EXPECT_EQ(clear.maxY, 0);

    TexRect part = rectFor("p", makeImage(6, 5, 2, 3), false);
    EXPECT_EQ(part.minX, 2);
    EXPECT_EQ(part.minY, 3);
    EXPECT_EQ(part.maxX, 5);
    EXPECT_EQ(part.maxY, 4);
    EXPECT_EQ(part.width, 4);
    EXPECT_EQ(part.height, 2);

    TexRect full = rectFor("f", makeImage(6, 5, 2, 3), true);
    EXPECT_EQ(full.width, 6);
    EXPECT_EQ(full.height, 5);
}

TEST(AtlasPass, OrderPlacementAndSizeCheck)
{
    AtlasPass pass;
    pass.rects.push_back(rectFor("a", makeImage(100, 50)));
    pass.rects.push_back(rectFor("b", makeImage(100, 80)));
    pass.rects.push_back(rectFor("c", makeImage(120, 10)));
    ASSERT_TRUE(PackController::placeFrames(pass, AtlasKind::Flat2d));
    ASSERT_EQ(pass.rects.size(), 3u);
    EXPECT_EQ(pass.rects[0].path, "c");
    EXPECT_EQ(pass.rects[1].path, "b");  // equal widths: taller first
    EXPECT_EQ(pass.rects[2].path, "a");
    // c at 0..135, b from 136, a from 136 + 112.
    EXPECT_EQ(pass.rects[1].left, 136);
    EXPECT_EQ(pass.rects[2].left, 248);
    EXPECT_EQ(pass.rects[2].right, 347);
    EXPECT_EQ(pass.rects[2].top, 49);
    ASSERT_EQ(pass.sizes.size(), 1u);
    EXPECT_EQ(pass.sizes[0], std::make_pair(360, 96));
    EXPECT_EQ(pass.frameMap.at("b").left, 136);

    // 2048 rows: refused before anything is placed.
    AtlasPass big;
    big.rects.push_back(rectFor("tall", makeImage(4, 2048)));
    EXPECT_FALSE(PackController::placeFrames(big, AtlasKind::Flat2d));
    EXPECT_TRUE(big.sizes.empty());
    // A trimmed height of 2047 can never fit a shelf either.
    AtlasPass h2047;
    h2047.rects.push_back(rectFor("t", makeImage(2, 2047)));
    EXPECT_FALSE(PackController::placeFrames(h2047, AtlasKind::Flat2d));
}

TEST(AtlasPass, FramesOverflowIntoASecondAtlas)
{
    AtlasPass pass;
    for (int i = 0; i < 3; ++i)
        pass.rects.push_back(rectFor("f" + std::to_string(i), makeImage(2000, 1000)));
    ASSERT_TRUE(PackController::placeFrames(pass, AtlasKind::Albedo3d));
    ASSERT_EQ(pass.sizes.size(), 2u);
    EXPECT_EQ(pass.rects[0].atlasIndex, 0);
    EXPECT_EQ(pass.rects[1].atlasIndex, 0);  // second shelf at row 1016
    EXPECT_EQ(pass.rects[1].bottom, 1016);
    EXPECT_EQ(pass.rects[2].atlasIndex, 1);  // 2032 + 1000 + 1 >= 2048
    EXPECT_EQ(pass.rects[2].bottom, 0);
    EXPECT_EQ(pass.sizes[0], std::make_pair(2016, 2032));
}

TEST(AtlasPass, ComposeReplicatesEdgesAndLeavesGapZero)
{
    AtlasPass pass;
    // 10 x 6 image, opaque from (2, 1): box 8 x 5 -> block 16 x 8, cell 24 x 16.
    pass.rects.push_back(rectFor("img", makeImage(10, 6, 2, 1), false));
    ASSERT_TRUE(PackController::placeFrames(pass, AtlasKind::Flat2d));
    const ImageBuffer atlas = PackController::composeAtlas(pass, 0);
    ASSERT_EQ(atlas.width, 24);
    ASSERT_EQ(atlas.height, 16);
    auto px = [&atlas](int x, int y) {
        const unsigned char *p = atlas.data.data() + (static_cast<size_t>(y) * atlas.width + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{2, 1, 7, 255}));    // box corner
    EXPECT_EQ(px(7, 4), (std::vector<int>{9, 5, 7, 255}));    // last kept pixel
    EXPECT_EQ(px(15, 4), (std::vector<int>{9, 5, 7, 255}));   // last column repeated
    EXPECT_EQ(px(3, 7), (std::vector<int>{5, 5, 7, 255}));    // last row repeated
    EXPECT_EQ(px(16, 0), (std::vector<int>{0, 0, 0, 0}));     // gap stays zero
    EXPECT_EQ(px(0, 8), (std::vector<int>{0, 0, 0, 0}));
}

TEST(AtlasPass, FrameSeriesPath)
{
    EXPECT_EQ(PackController::frameSeriesPath("/a/b/star_00003.png"), "/a/b/star");
    EXPECT_EQ(PackController::frameSeriesPath("/a/b/my_star_00000.png"), "/a/b/my_star");
    EXPECT_EQ(PackController::frameSeriesPath("/a/b/star.png"), "/a/b/");
    EXPECT_EQ(PackController::frameFileName("x", 12), "x_00012");
}

TEST(AtlasPass, AlbedoRuleFillsTheShelfWithSmallFrames)
{
    for (AtlasKind kind : {AtlasKind::Flat2d, AtlasKind::Albedo3d}) {
        AtlasPass pass;
        pass.rects.push_back(rectFor("small", makeImage(20, 10)));
        pass.rects.push_back(rectFor("wide", makeImage(1500, 100)));
        pass.rects.push_back(rectFor("mid", makeImage(1000, 100)));
        ASSERT_TRUE(PackController::placeFrames(pass, kind));
        const TexRect &small = pass.frameMap.at("small");
        const TexRect &mid = pass.frameMap.at("mid");
        EXPECT_EQ(mid.left, 0);
        EXPECT_EQ(mid.bottom, 112);  // "mid" never fits beside "wide"
        if (kind == AtlasKind::Albedo3d) {
            // The small frame takes the rest of the first shelf.
            EXPECT_EQ(small.left, 1512);
            EXPECT_EQ(small.bottom, 0);
        } else {
            // Front-only: the small frame follows "mid" on the second shelf.
            EXPECT_EQ(small.left, 1016);
            EXPECT_EQ(small.bottom, 112);
        }
    }
}
