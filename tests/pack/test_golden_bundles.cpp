// Golden bundles: a 2D, a 3D and an Avix project packed from the shipped runtime folder must give
// the same bundle entries, byte for byte, as the packer that these hashes were recorded from.
// Any change to an atlas, a descriptor, a script or a mesh file shows up here as a changed hash.
// The only varying bytes, the pack time that script.js carries, are masked before hashing.
#include "RuntimePackFixture.h"

#include <QCryptographicHash>

#include <map>
#include <regex>
#include <sstream>

using namespace runtimepack;

namespace {

using Hashes = std::map<std::string, std::string>;

/// The first 16 hex digits of the SHA-256 of each bundle entry.
Hashes hashEntries(const Bundle &bundle)
{
    Hashes hashes;
    for (const auto &file : bundle.files) {
        std::string bytes = file.second;
        if (file.first == "script.js")
            bytes = std::regex_replace(bytes, std::regex("//[0-9]{10,}"), "//<pack time>");
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray(bytes.data(), static_cast<int>(bytes.size())), QCryptographicHash::Sha256);
        hashes[file.first] = digest.toHex().left(16).toStdString();
    }
    return hashes;
}

/// The table as source text, so that a deliberate change can be recorded by pasting it.
std::string asTable(const Hashes &hashes)
{
    std::ostringstream text;
    for (const auto &entry : hashes)
        text << "        {\"" << entry.first << "\", \"" << entry.second << "\"},\n";
    return text.str();
}

/// A w x h BGRA picture: a transparent margin of `margin` pixels around an opaque pattern that
/// depends on seed, so that trimming, placement and composition all show in the atlas bytes.
void writePattern(const std::string &path, int w, int h, int margin, int seed)
{
    ImageBuffer img;
    img.create(w, h, 4, nullptr);
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            unsigned char *p = &img.data[static_cast<size_t>((y * w + x) * 4)];
            p[0] = static_cast<unsigned char>(x * 7 + seed * 31);
            p[1] = static_cast<unsigned char>(y * 5 + seed * 17);
            p[2] = static_cast<unsigned char>((x ^ y) + seed);
            p[3] = static_cast<unsigned char>(128 + (x + y + seed) % 128);
        }
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(img.imwrite(path)) << path;
}

} // namespace

class GoldenBundleTest : public RuntimePackTest
{
protected:
    void expectBundle(const Hashes &expected)
    {
        ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));
        const Hashes actual = hashEntries(openDebugBundle());
        EXPECT_EQ(actual, expected) << "bundle entries now:\n" << asTable(actual);
    }
};

TEST_F(GoldenBundleTest, FlatProjectWithFrameSeriesAndAnArItem)
{
    holder->m_projectType = ProjectType_2D;
    // Two frame series of different sizes (trimmed), a full-screen layer (kept whole) and a
    // frame shared by two items.
    for (int i = 0; i < 3; ++i)
        writePattern(root.file(stringFormat("art/spark_%05d.png", i)), 40 + 8 * i, 30 + 4 * i, 3 + i, i);
    for (int i = 0; i < 2; ++i)
        writePattern(root.file(stringFormat("art/wave_%05d.png", i)), 90, 70, 0, 10 + i);
    writePattern(root.file("art/bg_00000.png"), 64, 48, 5, 20);
    add2d("spark", root.file("art/spark_00000.png"), 1.0f);
    add2d("spark2", root.file("art/spark_00000.png"), 3.0f);
    Item_2d *wave = add2d("wave", root.file("art/wave_00000.png"), 2.0f);
    wave->setTriggerStart(TriggerType_handaction);
    wave->setHandAct(0);
    Item_2d *bg = add2d("bg", root.file("art/bg_00000.png"), 0.5f);
    bg->setIsFullScreen(true);
    addAr("face", holder->m_defaultArTexPath, 4.0f)->setWrapAR(true);

    expectBundle({
        {"2d_bigtex_0.webp", "452daa01b6650f3a"},
        {"2d_bigtex_desc.json", "284215cc1e8deffa"},
        {"2d_desc.json", "08d67e62a4001a50"},
        {"2d_eyes.glsl", "d440600fc1aa4231"},
        {"2d_script.js", "ccfdcf18319da766"},
        {"armesh.json", "7c03a7bdfafc2820"},
        {"config.json", "9bc441bc8b8088a8"},
        {"default_ar.webp", "8f908047616607d3"},
        {"hands_script.js", "d6972b81c66676f4"},
        {"script.js", "d6202d26cca32890"},
    });
}

TEST_F(GoldenBundleTest, MeshProjectWithAnAnimatedAlbedo)
{
    holder->m_projectType = ProjectType_2D3D;
    ASSERT_TRUE(holder->parseTemplate());
    addGlobalRow();
    for (int i = 0; i < 3; ++i)
        writePattern(root.file(stringFormat("art/robot_%05d.png", i)), 32, 32 + 8 * i, 0, 40 + i);
    importFbx(kClothesFbx, "clothes_male", root.file("art/robot_00000.png"));

    expectBundle({
        {"3d_bigtex_0.webp", "d1c755baf07bb33d"},
        {"3d_bigtex_desc.json", "829f8387a73409c8"},
        {"3d_frag.glsl", "f2ff33c227beea76"},
        {"3d_script.js", "373a439c3ce3628a"},
        {"3d_vert.glsl", "0c1d72adace60f65"},
        {"anim_dq_script.js", "41491610e2b9c7b4"},
        {"anim_dq_vert.glsl", "67d71bbc671a799d"},
        {"avatar.bin", "e3b0c44298fc1c14"},
        {"avatar.json", "67483ebd673f5891"},
        {"binding.json", "44136fa355b3678a"},
        {"clothes_male.bin", "bc74ccd39a32f5e5"},
        {"clothes_male.json", "7aa4f2cdfb9f5260"},
        {"config.json", "9bc441bc8b8088a8"},
        {"globals.json", "644627b8475465c0"},
        {"grey.png", "497325ca10dc0914"},
        {"materials.json", "bb7f9eaada35b9d1"},
        {"meshes.json", "25ab474ad0b26c33"},
        {"script.js", "07b94ecf1ca55b2a"},
        {"shirt.webp", "8957a54633b4e03f"},
        {"white.png", "033363320406e259"},
        {"white.webp", "b7a75bdbfa448d74"},
    });
}

TEST_F(GoldenBundleTest, AvixClothesOnTheShippedMaleSkeleton)
{
    makeAvixClothesProject();

    expectBundle({
        {"avatar.bin", "ca0c407f8e224c26"},
        {"avatar.json", "7aa4f2cdfb9f5260"},
        {"avatar_frag.glsl", "1dbe4fa4fc6378ec"},
        {"avatar_vert.glsl", "15acf79146c992d2"},
        {"boneMap.json", "56b7894253f0c7be"},
        {"clothes_desc.json", "0dc58c79deb1c6b6"},
        {"clothes_script.js", "b7c1130aa6660332"},
        {"globals.json", "4d765a966c23b24f"},
        {"materials.json", "4c2e4817974ad90c"},
        {"shirt.webp", "8957a54633b4e03f"},
        {"white.png", "033363320406e259"},
    });
}
