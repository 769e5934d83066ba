// Projects of every kind packed through the main window's Pack button, 7-Zip included: either the
// window says the bundle was written and the preview's own library loads it and draws it once, or
// the window says why not and no zip, bundle or Android copy of that project is left.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "WindowFixture.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/gui/StatusBarController.h"
#include "core/ResourceManager.h"
#include "pack/PackController.h"
#include "platform/tavo/Bundle.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

const std::string kSkeletonFbx = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";

/// A quad with texture coordinates and normals, as a modelling tool writes it.
const char* const kQuadObj =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

class PackOutcomes : public Window
{
public:
    using Window::m_root;

protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped())
            return;
        if (PackController::findArchiver().empty())
            GTEST_SKIP() << "no 7-Zip installed";
        m_prompt.answerWhenExhausted = 0;
        PackController::setWarningHandler(
            [this](const QString& title, const QString& text) { m_prompt.warn(nullptr, title, text); });
        ResourceManager::getInstance()->clearLoaders();
    }
    void TearDown() override
    {
        PackController::setWarningHandler(nullptr);
        ResourceManager::getInstance()->clearLoaders();
        Window::TearDown();
    }

public:
    /// A picture of the project (red above, blue below), its path.
    std::string picture(const std::string& project, const std::string& name, int w = 16, int h = 16)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        const std::string path = m_root.file("Projects/" + project + "/art/" + name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    /// A 2D entry of the project file.
    static std::string sticker(const std::string& name, const std::string& texture)
    {
        return "{\"itemname\":\"" + name + "\",\"texpath\":\"" + texture + "\",\"childcnt\":0}";
    }

protected:
    /// Opens the project file with members and packs it with the Pack button in Auto mode.
    void openAndPack(const std::string& project, const std::string& members)
    {
        open(project, members);
        settle();
        m_ui->actionEnglish->trigger();
        m_ui->actionWebp->trigger();
        m_prompt.asked.clear();
        m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
        m_ui->p_btn_pack_bundle->click();
    }

    static std::string status() { return StatusBarController::instance()->message().toStdString(); }
};

/// What the preview does with a bundle's bytes: 0 when it refuses them (why then in why), else 1
/// when it drew the item on a frame, -1 when it loaded the item but could not draw it.
int previewDraws(const std::string& bytes, std::string& why)
{
    const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
    if (!item) {
        char text[2048] = {};
        mxTakeMessage(text, int(sizeof text));
        why = text;
        return 0;
    }
    std::vector<unsigned char> frame(320 * 240 * 4, 128);
    mxTestSimulateFaces(1, nullptr, nullptr);
    const int drawn = mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, frame.data(), MX_FORMAT_RGBA_BUFFER, frame.data(), 320, 240,
                                      1, &item, 1);
    mxTestSimulateFaces(0, nullptr, nullptr);
    mxDestroyItem(item);
    return drawn ? 1 : -1;
}

struct Row
{
    const char* what;
    /// Writes the project's files; returns the members of its project file.
    std::function<std::string(PackOutcomes&, const std::string& project)> make;
    bool written;
    const char* says;  ///< in the status bar when the pack failed
    /// An animation the preview plays on a mesh file ("wave" on "hat"; "" any animation), when the
    /// row has one.
    const char* animation = nullptr;
    const char* meshFile = nullptr;
};

std::string jsonList(const std::vector<std::string>& entries)
{
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + entries[i];
    return out + "]";
}

} // namespace

TEST_F(PackOutcomes, EveryKindOfProjectPacksIntoABundleThePreviewDrawsOrSaysWhyNot)
{
    const bool haveFbx = fs::is_regular_file(kSkeletonFbx);
    auto meshWithAnimation = [](const std::string& anim) {
        return [anim](PackOutcomes& t, const std::string& p) {
            const std::string obj = t.m_root.write("Projects/" + p + "/art/hat.obj", kQuadObj);
            return ",\"projecttype\":3,\"3D\":[{\"itemname\":\"hat\",\"objpath\":\"" + obj + "\"}],\"Anim\":[{\"itemname\":\"" +
                   anim + "\",\"fbxPath\":\"" + kSkeletonFbx + "\",\"itemMesh\":\"hat\"}]";
        };
    };
    const std::vector<Row> rows = {
        {"a 2D frame series",
         [](PackOutcomes& t, const std::string& p) {
             for (int i = 1; i <= 3; ++i)
                 t.picture(p, stringFormat("run_%05d.png", i), 8 + i, 8);
             return ",\"projecttype\":19,\"2D\":[" + sticker("runner", t.m_root.file("Projects/" + p + "/art/run_00001.png")) + "]";
         },
         true, nullptr},
        {"an AR texture",
         [](PackOutcomes& t, const std::string& p) {
             return ",\"projecttype\":19,\"ARMesh\":[{\"itemname\":\"mask\",\"texpath\":\"" + t.picture(p, "mask.png", 64, 32) +
                    "\"}]";
         },
         true, nullptr},
        {"an OBJ row with an animation bound to it", meshWithAnimation("wave"), true, nullptr, "wave", "hat"},
        // (the tree gives the animation a name of its own: no two items share one)
        {"an OBJ row with an animation named like it", meshWithAnimation("hat"), true, nullptr, "", "hat"},
        {"an FBX row with its animation",
         [](PackOutcomes&, const std::string&) {
             return ",\"projecttype\":3,\"3D\":[{\"itemname\":\"robot\",\"objpath\":\"" + kSkeletonFbx +
                    "\"}],\"Anim\":[{\"itemname\":\"dance\",\"fbxPath\":\"" + kSkeletonFbx + "\",\"itemMesh\":\"robot\"}]";
         },
         true, nullptr, "dance", "robot"},
        {"the animation template",
         [](PackOutcomes& t, const std::string&) {
             fs::copy(t.m_root.file("data/tools/templates/default"), t.m_root.file("data/tools/templates/animation_walk"),
                      fs::copy_options::recursive | fs::copy_options::skip_existing);
             return ",\"projecttype\":3,\"template\":\"animation_walk\",\"Anim\":[{\"itemname\":\"dance\",\"fbxPath\":\"" +
                    kSkeletonFbx + "\"}]";
         },
         true, nullptr},
        {"an Avix body", [](PackOutcomes&, const std::string&) { return std::string(",\"projecttype\":4,\"bundletype\":7,\"body\":2"); },
         true, nullptr},
        {"Sarvik with its avatar file",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("Projects/" + p + "/fcopy/sarvik_avatar.bin", "the avatar of the outside tool");
             return std::string(",\"projecttype\":16");
         },
         true, nullptr},
        {"Sarvik without its avatar file",
         [](PackOutcomes&, const std::string&) { return std::string(",\"projecttype\":16"); }, false,
         "Sarvik file not found, Please add jpg file first!"},
        {"items named like files",
         [](PackOutcomes& t, const std::string& p) {
             return ",\"projecttype\":19,\"2D\":" + jsonList({sticker("logo.png", t.picture(p, "a.png")),
                                                             sticker("intro.js", t.picture(p, "b.png"))});
         },
         true, nullptr},
        {"long strings in fcopy/",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("Projects/" + p + "/fcopy/long.json", "{\"text\":\"" + std::string(40000, 'a') + "\"}");
             t.m_root.write("Projects/" + p + "/fcopy/long.js", "var s = '" + std::string(30000, 'b') + ".png';\n");
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         true, nullptr},
        // The name's 50000 letters zip to a few bytes: the preview refuses a bundle whose nodes take
        // more than 16 times its bytes.
        {"an item name of 50000 letters",
         [](PackOutcomes& t, const std::string& p) {
             return ",\"projecttype\":19,\"2D\":[" + sticker(std::string(50000, 'n'), t.picture(p, "a.png")) + "]";
         },
         false, "times the bundle's"},
        {"a descriptor of fcopy/ nested 300 deep",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("Projects/" + p + "/fcopy/2d_desc.json", std::string(300, '[') + std::string(300, ']'));
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         false, "2d_desc.json"},
        {"a descriptor of fcopy/ cut short",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("Projects/" + p + "/fcopy/2d_desc.json", "[{\"name\":\"a\",\"texture_frames\":[{");
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         false, "2d_desc.json"},
        {"100 folders of 40 files in fcopy/",
         [](PackOutcomes& t, const std::string& p) {
             for (int d = 0; d < 100; ++d)
                 for (int f = 0; f < 40; ++f)
                     t.m_root.write(stringFormat("Projects/%s/fcopy/d%03d/f%02d.txt", p.c_str(), d, f), "x");
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         false, "more than a bundle may (4096)"},
        {"a mesh list naming 200000 files the bundle lacks",
         [](PackOutcomes& t, const std::string& p) {
             std::string list = "{\"meshes\":[";
             for (int i = 0; i < 200000; ++i)
                 list += stringFormat("%s\"m%06d\"", i ? "," : "", i);
             t.m_root.write("Projects/" + p + "/fcopy/meshes.json", list + "]}");
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         true, nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string project = "p" + std::to_string(n++);
        SCOPED_TRACE(row.what);
        if (!haveFbx && std::string(row.what).find("anim") != std::string::npos)
            continue;
        const auto started = std::chrono::steady_clock::now();
        openAndPack(project, row.make(*this, project));
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string folder = m_root.file("Projects/" + project);
        const std::string bundle = folder + "/build/iOS/" + project + "_debug.bundle";
        const std::string android = folder + "/build/Android/" + project + "_debug.mp3";
        const std::string zip = folder + "/zip/" + project + ".zip";
        // A status line stays readable, whatever the project holds.
        EXPECT_LT(status().size(), 4000u);
        if (row.written) {
            if (status().rfind("Bundle written to " + bundle, 0) != 0) {
                ADD_FAILURE() << status() << "\n" << said();
                continue;
            }
            const std::string bytes = mxtest::TempRoot::read(bundle);
            EXPECT_EQ(mxtest::TempRoot::read(android), bytes);
            std::string why;
            EXPECT_EQ(previewDraws(bytes, why), 1) << why;
            if (row.animation) {
                const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(bytes.data(), bytes.size(), why);
                ASSERT_NE(read, nullptr) << why;
                bool plays = false;
                for (const tavo::Animation& a : read->animations)
                    plays = plays || ((a.name == row.animation || !*row.animation) && a.mesh == row.meshFile && !a.keys.empty());
                bool drawn = false;
                for (const tavo::Mesh& m : read->meshes)
                    drawn = drawn || m.file == row.meshFile;
                EXPECT_TRUE(plays && drawn) << "the preview does not play " << row.animation << " on " << row.meshFile;
            }
        } else {
            EXPECT_NE(status().find("Pack failed"), std::string::npos) << status();
            EXPECT_NE(status().find(row.says), std::string::npos) << status() << "\n" << said();
            for (const std::string& file : {zip, bundle, android})
                EXPECT_FALSE(fs::exists(file)) << file << " was left";
        }
        std::printf("%-52s %s in %.1f s\n", row.what, row.written ? "written" : "refused", seconds);
    }
}

/// A picture a material parameter names is packed as a converted file: once the Pack button is
/// done, the row's parameter names that file, and the bundle holds it.
TEST_F(PackOutcomes, AMaterialPictureIsNamedByItsPackedFile)
{
    const std::string obj = m_root.write("Projects/sky/art/hat.obj", kQuadObj);
    open("sky", ",\"projecttype\":3,\"3D\":[{\"itemname\":\"hat\",\"objpath\":\"" + obj + "\"}]");
    settle();
    TreeViewController& tree = m_editor->treeController();
    QTreeWidgetItem* row = tree.findItemByName("Global Params");
    ASSERT_NE(row, nullptr);
    auto* globals = static_cast<Item_3d*>(tree.itemOf(row));
    TemplateParam* env = nullptr;
    for (TemplateParam& p : globals->m_params)
        if (p.m_paramName == "env_map")
            env = &p;
    ASSERT_NE(env, nullptr) << "the template has no env_map";
    env->m_texPath = picture("sky", "sky.png", 8, 8);
    m_ui->actionEnglish->trigger();
    m_ui->actionWebp->trigger();
    m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
    m_ui->p_btn_pack_bundle->click();

    const std::string bundle = m_root.file("Projects/sky/build/iOS/sky_debug.bundle");
    ASSERT_EQ(status().rfind("Bundle written to " + bundle, 0), 0u) << status();
    EXPECT_EQ(env->m_strValue, "sky.webp");
    // The zip names the file (its directory holds names as they are); what went in decodes to the
    // picture, red above and blue below.
    EXPECT_NE(mxtest::TempRoot::read(bundle).find("sky.webp"), std::string::npos);
    const std::string packed = mxtest::TempRoot::read(m_root.file("Projects/sky/out/sky.webp"));
    tavo::Image sky;
    std::string why;
    ASSERT_TRUE(tavo::decodeImage(packed, sky, &why)) << why;
    ASSERT_EQ(sky.width, 8);
    ASSERT_EQ(sky.height, 8);
    EXPECT_GT(sky.rgba[0], 200);
    EXPECT_LT(sky.rgba[2], 60);
    const std::size_t below = (7 * 8) * 4;
    EXPECT_LT(sky.rgba[below], 60);
    EXPECT_GT(sky.rgba[below + 2], 200);
}

/// Pack Anim and Export Bone started from the window say what they did in the status bar, and a
/// failure says why in a box too: an animation of more keys than the preview reads leaves no
/// animation zip or bundle, and a bone folder that is a link is refused.
TEST_F(PackOutcomes, AnimationBundleAndBoneExportSayWhatTheyDid)
{
    open("tools", ",\"projecttype\":3");
    settle();
    m_ui->actionEnglish->trigger();
    const std::string folder = m_root.file("Projects/tools");
    const std::string zip = folder + "/zip/anim.zip", bundle = folder + "/build/iOS/anim.bundle";
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_Anim, "walk");
    ASSERT_NE(row, nullptr);
    auto* walk = dynamic_cast<Item_anim*>(m_editor->treeController().itemOf(row));
    ASSERT_NE(walk, nullptr);
    walk->m_boneCount = 2;
    walk->m_frameCount = 3;
    walk->m_halfKeys.assign(2 * 3 * 8, 0x3C00);
    walk->m_keyMatrices.assign(2 * 3 * 12, 0.5f);

    m_prompt.asked.clear();
    m_editor->onPackAnim();
    EXPECT_EQ(status(), "Animation bundle written to " + bundle) << said();
    EXPECT_TRUE(m_prompt.asked.empty()) << said();
    std::string why;
    const std::string bytes = mxtest::TempRoot::read(bundle);
    EXPECT_NE(tavo::readBundle(bytes.data(), bytes.size(), why), nullptr) << why;

    // 2048 bones over 1025 frames: one key value past what the preview reads in a bundle.
    walk->m_boneCount = 2048;
    walk->m_frameCount = 1025;
    m_editor->onPackAnim();
    EXPECT_EQ(status().rfind("Pack Anim failed: ", 0), 0u) << status();
    EXPECT_NE(status().find("more than the preview reads (16777216)"), std::string::npos) << status();
    EXPECT_NE(said().find("Pack Anim failed"), std::string::npos) << said();
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(bundle)) << "the earlier bundle was left";

    m_prompt.asked.clear();
    m_editor->onExportBone();
    EXPECT_EQ(status(), "Bone weights exported to " + folder + "/bone") << said();
    fs::remove_all(folder + "/bone");
    fs::create_directories(m_root.file("elsewhere"));
    fs::create_symlink(m_root.file("elsewhere"), folder + "/bone");
    m_editor->onExportBone();
    EXPECT_EQ(status().rfind("Export Bone failed: ", 0), 0u) << status();
    EXPECT_NE(status().find("bone"), std::string::npos) << status();
    EXPECT_NE(said().find("Export Bone failed"), std::string::npos) << said();
}
