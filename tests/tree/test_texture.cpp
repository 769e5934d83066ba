// Texture assignment: frame-sequence names, image size limits, copies into the resource folder,
// texture parameters and the Sarvik region of interest.
#include <filesystem>

#include "TreeFixture.h"
#include "core/ImageBuffer.h"
#include "core/ResourceManager.h"

using mxtest::TempRoot;
using mxtest::TreeFixture;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders, then writes a blank three-channel image of the given size; a failed
// write only records a non-fatal failure, and the path is returned anyway, so a caller goes on
// with a file that may not exist.
std::string writeImage(const std::string& path, int w, int h)
{
    fs::create_directories(fs::path(path).parent_path());
    ImageBuffer image;
    image.create(w, h, 3);
    EXPECT_TRUE(image.imwrite(path)) << path;
    return path;
}

} // namespace

// checkFrameName gets the base name without its extension: 0 means it ends in an underscore and
// exactly five digits (earlier underscores are allowed), 1 means no such suffix, 2 means too few
// or too many digits, and 3 means a non-digit in the suffix.
TEST(FrameNames, Table)
{
    struct Case { const char* base; int result; };
    const Case cases[] = {{"star_00000", 0}, {"a_b_12345", 0}, {"star_0000", 2},
                          {"star_0000a", 3}, {"star", 1}, {"star_000000", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(TreeViewController::checkFrameName(c.base), c.result) << c.base;
}

TEST(SarvikRoi, StaysInsideTheImage)
{
    struct Case { int cols, rows, scaledCols, scaledRows, x; };
    // Worked: 1000x1000 scales to 670x670 and centres a 380-wide window at (670-380)/2 = 145;
    // 2000x500 scales by 1.34 to 2680x670, so x = (2680-380)/2 = 1150.
    const Case cases[] = {{1000, 1000, 670, 670, 145}, {2000, 500, 2680, 670, 1150}};
    for (const Case& c : cases) {
        int sc = 0, sr = 0, x = 0;
        TreeViewController::sarvikRoi(c.cols, c.rows, sc, sr, x);
        EXPECT_EQ(sc, c.scaledCols);
        EXPECT_EQ(sr, c.scaledRows);
        EXPECT_EQ(x, c.x);
    }
    // Sizes whose truncated scale would be one pixel short.
    for (int rows : {81, 1131, 1306}) {
        int sc = 0, sr = 0, x = 0;
        // Only inequalities here: the scaled image must cover at least 670 rows and hold the whole
        // 380-wide window that starts at x.
        TreeViewController::sarvikRoi(100, rows, sc, sr, x);
        EXPECT_GE(sr, 670) << rows;
        EXPECT_LE(x + 380, sc) << rows;
    }
    for (int cols : {169, 1131}) {
        int sc = 0, sr = 0, x = 0;
        // With 3000 rows, the width is the side that must reach 380.
        TreeViewController::sarvikRoi(cols, 3000, sc, sr, x);
        EXPECT_GE(sc, 380) << cols;
        EXPECT_LE(x + 380, sc) << cols;
    }
}

TEST_F(TreeFixture, TwoDimensionalTextureRules)
{
    ASSERT_TRUE(tree->createProject("tex"));
    QTreeWidgetItem* row = add(TreeGroup_2D, "sticker");
    Item_2d* it = item2d(row);
    const std::string good = writeImage(root.file("art/star_00000.png"), 64, 32);
    const std::string badName = writeImage(root.file("art/star_0000.png"), 64, 32);
    const std::string big = writeImage(root.file("art/big_00000.png"), 2048, 100);
    const std::string original = it->getTexPath();

    // Each attempt is preceded by select(row), so every call targets the sticker row.
    select(row);
    tree->applyTextureFile(badName, QString());
    // The refusal says the rule: an underscore and five digits before the extension.
    EXPECT_TRUE(prompt.texts.back().startsWith("Naming Conventions Invalid") &&
                prompt.texts.back().contains("_00000"))
        << prompt.texts.back().toStdString();
    select(row);
    tree->applyTextureFile(big, QString());
    // 2048 itself is refused: the box says so, not "greater than 2048".
    EXPECT_TRUE(prompt.texts.back().contains("2048") && !prompt.texts.back().contains("greater than"))
        << prompt.texts.back().toStdString();
    select(row);
    // A file that does not exist leaves the texture path as it was before any of these attempts.
    tree->applyTextureFile(root.file("art/missing_00000.png"), QString());
    EXPECT_EQ(it->getTexPath(), original);

    // Cleared first, so the check below shows that the accepted texture itself sets the flag.
    tree->setModified(false);
    select(row);
    tree->applyTextureFile(good, QString());
    EXPECT_EQ(it->getTexPath(), good);
    EXPECT_TRUE(tree->isModified());
    // The copy keeps the file name under the project's res folder, while getTexPath reports the
    // source path.
    const std::string copy = root.path() + "/Projects/tex/res/star_00000.png";
    EXPECT_TRUE(fs::exists(copy));

    // A file already in the resource folder is not copied onto itself.
    const auto size = fs::file_size(copy);
    select(row);
    // Applying the copy itself leaves its size unchanged, and the item now points at the copy.
    tree->applyTextureFile(copy, QString());
    EXPECT_EQ(fs::file_size(copy), size);
    EXPECT_EQ(it->getTexPath(), copy);
}

TEST_F(TreeFixture, TextureParameterNamesConvertedFile)
{
    ASSERT_TRUE(tree->createProject("param"));
    // A string parameter, not a texture one; the button name passed below is an underscore
    // followed by this parameter's name.
    TemplateParam tex;
    tex.m_paramName = "tex_detail";
    tex.m_isStr = true;
    tex.m_isTex = false;
    holder->m_modelParams = {tex};
    QTreeWidgetItem* row = add(TreeGroup_3D, "mesh");
    auto* it = static_cast<Item_3d*>(item(row));
    const std::string square = writeImage(root.file("art/detail.png"), 1000, 1000);
    const std::string odd = writeImage(root.file("art/odd.png"), 1000, 998);

    // With format 1, the 1000x1000 picture is named .ktx, while 1000x998 (998 is not a multiple of
    // 4) gets .webp and a prompt; m_texPath keeps the source file either way.
    holder->m_textureFormat = 1;
    select(row);
    tree->applyTextureFile(square, "_tex_detail");
    EXPECT_EQ(it->m_params[0].m_strValue, "detail.ktx");
    EXPECT_EQ(it->m_params[0].m_texPath, square);
    select(row);
    tree->applyTextureFile(odd, "_tex_detail");
    EXPECT_EQ(it->m_params[0].m_strValue, "odd.webp");
    EXPECT_TRUE(prompt.texts.back().startsWith("This image's width/height are not multiplier of 4!\n"));
    // A button without a parameter changes nothing.
    select(row);
    // "_nothing" names no parameter, so m_texPath still holds odd from the previous call.
    tree->applyTextureFile(square, "_nothing");
    EXPECT_EQ(it->m_params[0].m_texPath, odd);
}

TEST_F(TreeFixture, SarvikImageMakesDerivedFiles)
{
    ASSERT_TRUE(tree->createProject("sv"));
    QTreeWidgetItem* row = add(TreeGroup_Sarvik, "Sarvik image");
    // A square picture, and a wide one whose truncated scale would come out one pixel short.
    const struct { const char* base; int width, height; } pictures[] = {{"photo", 1000, 1000}, {"wide", 169, 81}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.base);
        // 169x81 uses a width and a height from the sizes listed in the SarvikRoi test.
        const std::string image = writeImage(root.file(std::string("art/") + p.base + ".png"), p.width, p.height);
        select(row);
        tree->applyTextureFile(image, QString());
        const std::string project = root.path() + "/Projects/sv";
        // Each picture yields fcopy/sarvik_img.webp, zip/<project>.jpg and a 380x670
        // zip/<base>_roi.jpg, and the item ends up pointing at the ROI file.
        EXPECT_TRUE(fs::exists(project + "/fcopy/sarvik_img.webp"));
        EXPECT_TRUE(fs::exists(project + "/zip/sv.jpg"));
        const std::string roiPath = project + "/zip/" + p.base + "_roi.jpg";
        ImageBuffer roi;
        ASSERT_TRUE(roi.imread(roiPath));
        EXPECT_EQ(roi.width, 380);
        EXPECT_EQ(roi.height, 670);
        EXPECT_EQ(static_cast<Item_sarvik*>(item(row))->getTexPath(), roiPath);
    }
}

TEST_F(TreeFixture, SarvikImageTheCropCannotReadIsRefusedBeforeAnyFile)
{
    ASSERT_TRUE(tree->createProject("tga"));
    QTreeWidgetItem* row = add(TreeGroup_Sarvik, "Sarvik image");
    // A TGA picture (uncompressed, 2 x 2, 24 bits): the crop step's library does not read it.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(12, '\x7f');
    const std::string file = root.write("art/photo.tga", tga);
    select(row);
    // Counted first, so exactly one new message, naming the file, can be required.
    const std::size_t asked = prompt.texts.size();
    const std::string before = static_cast<Item_sarvik*>(item(row))->getTexPath();
    tree->applyTextureFile(file, QString());
    const std::string project = root.path() + "/Projects/tga";
    // Neither derived file exists and the texture path is unchanged, so the refusal happens before
    // anything is written.
    EXPECT_FALSE(fs::exists(project + "/fcopy/sarvik_img.webp"));
    EXPECT_FALSE(fs::exists(project + "/zip/tga.jpg"));
    ASSERT_EQ(prompt.texts.size(), asked + 1);
    EXPECT_TRUE(prompt.texts.back().contains(QStringLiteral("photo.tga")));
    EXPECT_EQ(static_cast<Item_sarvik*>(item(row))->getTexPath(), before);
}
