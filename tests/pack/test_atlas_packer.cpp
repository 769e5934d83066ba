// The atlas packer on its own: no project, no data holder, no status bar. Frame series on disk,
// shelf placement over several atlases, and composition with repeated edges; then the atlas pass
// of a hand-made context, whose atlases are encoded in parallel.
#include "pack/AtlasPacker.h"
#include "pack/PackSteps.h"

#include "core/ImageBuffer.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

/// A rectangle of w x h kept pixels, as trimming leaves it.
TexRect rect(const std::string &name, int w, int h)
{
    TexRect r;
    r.path = name;
    r.imageWidth = w;
    r.imageHeight = h;
    r.maxX = w - 1;
    r.maxY = h - 1;
    r.width = w;
    r.height = h;
    return r;
}

} // namespace

TEST(FrameSeries, NamesFramesByThePartBeforeTheLastUnderscore)
{
    struct Row
    {
        const char *path;
        bool hasPrefix;
        const char *frame3;  // path of frame 3
    };
    const Row rows[] = {
        {"/a/b/star_00003.png", true, "/a/b/star_00003.png"},
        {"/a/b/my_star_00000.webp", true, "/a/b/my_star_00003.webp"},
        {"/a/b/star_.png", true, "/a/b/star_00003.png"},
        {"/a/b/star.png", false, "/a/b/_00003.png"},
    };
    for (const Row &row : rows) {
        const atlas::FrameSeries series = atlas::FrameSeries::fromPath(row.path);
        EXPECT_EQ(series.hasPrefix, row.hasPrefix) << row.path;
        EXPECT_EQ(series.framePath(3), row.frame3) << row.path;
    }
}

TEST(FrameSeries, WalkStopsAtTheFirstMissingFrame)
{
    mxtest::TempRoot root;
    for (const char *name : {"run_00000.png", "run_00001.png", "run_00003.png", "idle_00001.png"})
        root.write(std::string("art/") + name, "x");

    std::vector<std::string> seen;
    const auto record = [&seen](int index, const std::string &path) {
        seen.push_back(std::to_string(index) + ":" + path);
    };
    EXPECT_EQ(atlas::walkFrames(atlas::FrameSeries::fromPath(root.file("art/run_00001.png")), record), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:" + root.file("art/run_00000.png"),
                                              "1:" + root.file("art/run_00001.png")}));

    // Without frame 0 the series is empty, whatever else exists.
    seen.clear();
    EXPECT_EQ(atlas::walkFrames(atlas::FrameSeries::fromPath(root.file("art/idle_00001.png")), record), 0);
    EXPECT_TRUE(seen.empty());
}

TEST(AtlasPlacement, OversizedFramesAreFoundBeforePlacing)
{
    struct Row
    {
        int w, h;
        bool oversized;
    };
    const Row rows[] = {{2047, 10, false}, {2048, 10, true}, {10, 2048, true}, {10, 2046, false}, {10, 2047, true}};
    for (const Row &row : rows) {
        const std::vector<TexRect> rects = {rect("small", 4, 4), rect("probe", row.w, row.h)};
        const TexRect *found = atlas::findOversized(rects);
        EXPECT_EQ(found != nullptr, row.oversized) << row.w << " x " << row.h;
        if (found) {
            EXPECT_EQ(found->path, "probe");
        }
    }
}

TEST(AtlasPlacement, ShelvesFillOneAtlasThenTheNext)
{
    // Cells are the frame rounded down to a multiple of 8 plus 16: three 1000 x 1000 frames
    // take 1016 x 1016 each, two on a shelf (2032 <= 2048), the third on a second shelf; a fourth
    // and fifth frame of 1500 rows do not fit below 2048 and open a second atlas.
    std::vector<TexRect> rects = {rect("a", 1000, 1000), rect("b", 1000, 1000), rect("c", 1000, 1000),
                                  rect("d", 100, 1500), rect("e", 100, 1500)};
    atlas::sortForPlacement(rects);
    std::vector<std::pair<int, int>> sizes;
    ASSERT_TRUE(atlas::placeRects(rects, false, sizes));

    std::map<std::string, TexRect> byName;
    for (const TexRect &r : rects)
        byName[r.path] = r;
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{2032, 2032}, {224, 1512}}));
    EXPECT_EQ(byName["a"].left, 0);
    EXPECT_EQ(byName["b"].left, 1016);
    EXPECT_EQ(byName["b"].bottom, 0);
    EXPECT_EQ(byName["c"].left, 0);
    EXPECT_EQ(byName["c"].bottom, 1016);
    EXPECT_EQ(byName["c"].top, 1016 + 999);
    for (const char *name : {"a", "b", "c"})
        EXPECT_EQ(byName[name].atlasIndex, 0) << name;
    for (const char *name : {"d", "e"})
        EXPECT_EQ(byName[name].atlasIndex, 1) << name;
    EXPECT_EQ(byName["e"].left, 112);
}

TEST(AtlasPlacement, TwoEndedPlacementTakesTheFrameThatSitsHigher)
{
    // After the wide frame (cell up to column 1911) the middle frame only fits on a new shelf,
    // the small one still fits beside the wide one. One-ended placement takes them in order;
    // two-ended placement takes the small one from the back first, as it sits higher.
    const std::vector<TexRect> input = {rect("wide", 1900, 40), rect("mid", 200, 40), rect("small", 60, 40)};
    struct Row
    {
        bool twoEnded;
        int midLeft, midBottom, smallLeft, smallBottom;
    };
    for (const Row &row : {Row{false, 0, 56, 216, 56}, Row{true, 0, 56, 1912, 0}}) {
        std::vector<TexRect> rects = input;
        std::vector<std::pair<int, int>> sizes;
        ASSERT_TRUE(atlas::placeRects(rects, row.twoEnded, sizes));
        EXPECT_EQ(std::make_pair(rects[1].left, rects[1].bottom), std::make_pair(row.midLeft, row.midBottom))
            << "two-ended " << row.twoEnded;
        EXPECT_EQ(std::make_pair(rects[2].left, rects[2].bottom), std::make_pair(row.smallLeft, row.smallBottom))
            << "two-ended " << row.twoEnded;
    }
}

TEST(AtlasComposition, TheKeptBoxIsCopiedAndItsLastRowAndColumnRepeated)
{
    auto image = std::make_shared<ImageBuffer>();
    image->create(4, 3, 4, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char *p = &image->data[static_cast<size_t>((y * 4 + x) * 4)];
            p[0] = static_cast<unsigned char>(10 * x);
            p[1] = static_cast<unsigned char>(10 * y);
            p[2] = 7;
            p[3] = (x == 0 || x == 3) ? 0 : 255;  // columns 1-2 are opaque
        }
    TexRect r;
    r.path = "f";
    r.image = image;
    ASSERT_TRUE(r.trimToOpaque(false));
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 3);
    std::vector<TexRect> rects = {r};
    std::vector<std::pair<int, int>> sizes;
    ASSERT_TRUE(atlas::placeRects(rects, false, sizes));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(16, 16));

    const ImageBuffer atlasImage = atlas::composeAtlas(rects, 0, sizes[0].first, sizes[0].second);
    ASSERT_EQ(atlasImage.getWidth(), 16);
    auto px = [&atlasImage](int x, int y) {
        const unsigned char *p = &atlasImage.data[static_cast<size_t>((y * 16 + x) * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{10, 0, 7, 255}));   // source column 1, row 0
    EXPECT_EQ(px(1, 2), (std::vector<int>{20, 20, 7, 255}));  // source column 2, row 2
    EXPECT_EQ(px(7, 1), (std::vector<int>{20, 10, 7, 255}));  // last column repeated
    EXPECT_EQ(px(1, 7), (std::vector<int>{20, 20, 7, 255}));  // last row repeated
    EXPECT_EQ(px(8, 8), (std::vector<int>{0, 0, 0, 0}));     // outside the cell's copy
    // Composed a band of rows at a time from the top, as the WebP encoder takes it, the atlas is
    // the same.
    for (int band : {1, 3, 16}) {
        std::vector<unsigned char> banded(16 * 16 * 4, 0);
        atlas::AtlasRows rows(rects, 0, 16, 16);
        for (int end = 16; end > 0; end -= band) {
            const int first = std::max(0, end - band);
            rows.compose(first, end - first, banded.data() + static_cast<size_t>(first) * 16 * 4);
        }
        EXPECT_EQ(banded, atlasImage.data) << "bands of " << band;
    }
    // Another index draws nothing.
    const ImageBuffer other = atlas::composeAtlas(rects, 1, 16, 16);
    EXPECT_EQ(other.data, std::vector<unsigned char>(16 * 16 * 4, 0));
}

TEST(AtlasPass, AtlasesEncodedTogetherAreTheBytesOfOneByOne)
{
    // Three frames of 1200 x 1200 need one atlas each; with a pattern per frame every atlas
    // differs, so a mix-up between the encoders shows as well as a changed byte. The second frame
    // has an alpha ramp below opaque rows (its atlas has an alpha plane, and bands of both kinds);
    // the third holds no pixels and is read from its file again.
    mxtest::TempRoot root;
    AtlasPass pass;
    for (int i = 0; i < 3; ++i) {
        auto image = std::make_shared<ImageBuffer>();
        image->create(1200, 1200, 4, nullptr);
        for (std::size_t p = 0; p < image->data.size(); p += 4) {
            const std::size_t y = p / 4 / 1200;
            image->data[p] = static_cast<unsigned char>(p / 4 % 251 + 40 * i);
            image->data[p + 1] = static_cast<unsigned char>(y);
            image->data[p + 3] = i == 1 && y < 500 ? static_cast<unsigned char>(p / 4 % 7 * 40) : 255;
        }
        TexRect r;
        r.path = "frame" + std::to_string(i);
        r.image = image;
        r.trimToOpaque(true);
        if (i == 2) {
            r.path = root.file("frame2.png");
            ASSERT_TRUE(image->imwrite(r.path));
            r.image.reset();
        }
        pass.rects.push_back(r);
    }
    PackContext context;
    context.root = root.path();
    const std::string out = root.file("out");
    std::filesystem::create_directories(out);

    ASSERT_TRUE(mxpack::runAtlasPass(context, pass, AtlasKind::Flat2d, out).ok);

    ASSERT_EQ(pass.names, (std::vector<std::string>{"2d_bigtex_0.webp", "2d_bigtex_1.webp", "2d_bigtex_2.webp"}));
    for (int i = 0; i < 3; ++i) {
        const auto &size = pass.sizes[static_cast<size_t>(i)];
        const std::string alone = root.file("alone_" + std::to_string(i) + ".webp");
        ASSERT_TRUE(atlas::composeAtlas(pass.rects, i, size.first, size.second).imwrite(alone));
        const std::string packed = mxtest::TempRoot::read(out + "/" + pass.names[static_cast<size_t>(i)]);
        EXPECT_FALSE(packed.empty());
        EXPECT_EQ(packed, mxtest::TempRoot::read(alone)) << "atlas " << i;
    }
    EXPECT_EQ(mxtest::TempRoot::read(out + "/2d_bigtex_desc.json"),
              "{\"bigtexs\":[\"2d_bigtex_0.webp\",\"2d_bigtex_1.webp\",\"2d_bigtex_2.webp\"]}");
}

TEST(AtlasPass, AComposedAtlasLetsGoOfTheBoxesOnlyItsRectanglesHold)
{
    // Boxes of 300 x 300 opaque pixels span whole pages, so a box whose pages went back reads
    // zeros. The box of frame 1 is held outside the pass as well: it keeps its pixels.
    mxtest::TempRoot root;
    AtlasPass pass;
    auto pixel = [](int frame, int x, int y) {
        return std::vector<int>{(x * 7 + frame) & 255, (y * 3) & 255, 50 * frame + 1, 255};
    };
    for (int i = 0; i < 3; ++i) {
        auto image = std::make_shared<ImageBuffer>();
        image->create(300, 300, 4, nullptr);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const std::vector<int> v = pixel(i, x, y);
                unsigned char *p = &image->data[static_cast<size_t>((y * 300 + x) * 4)];
                for (int c = 0; c < 4; ++c)
                    p[c] = static_cast<unsigned char>(v[static_cast<size_t>(c)]);
            }
        TexRect r;
        r.path = "frame" + std::to_string(i);
        r.image = image;
        ASSERT_TRUE(r.trimToOpaque(false));
        r.keepBoxOnly();
        ASSERT_TRUE(r.kept);
        pass.rects.push_back(r);
    }
    const std::shared_ptr<const KeptPixels> held = pass.rects[1].kept;
    PackContext context;
    context.root = root.path();
    const std::string out = root.file("out");
    std::filesystem::create_directories(out);

    ASSERT_TRUE(mxpack::runAtlasPass(context, pass, AtlasKind::Flat2d, out).ok);

    EXPECT_EQ(pass.names, (std::vector<std::string>{"2d_bigtex_0.webp"}));
    for (const TexRect &r : pass.rects)
        EXPECT_FALSE(r.kept) << r.path;
    std::vector<unsigned char> row(300 * 4);
    for (int y : {0, 150, 299}) {
        held->readRow(y, row.data());
        for (int x : {0, 123, 299}) {
            const unsigned char *p = &row[static_cast<size_t>(x) * 4];
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), pixel(1, x, y)) << "row " << y << ", column " << x;
        }
    }
}
