// Projects of every kind packed through the main window's Pack button, 7-Zip included: either the
// window says the bundle was written, the preview's own library loads it and draws it once, and
// each row of the project is drawn by it (an animation moving its mesh) or named in what the window
// says; or the window says why not and no zip, bundle or Android copy of that project is left.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QProgressBar>

#include "WindowFixture.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/gui/GuiThread.h"
#include "core/gui/StatusBarController.h"
#include "import/BoneInfo.h"
#include "core/ResourceManager.h"
#include "pack/PackController.h"
#include "platform/tavo/Bundle.h"
#include "support/WordIn.h"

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
    using Window::m_holder;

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
        // The Sarvik step's waits for the avatar file pass at once: the outside tool that brings it
        // is not part of these tests.
        PackController::setSarvikPause([](int, int) {});
        ResourceManager::getInstance()->clearLoaders();
    }
    void TearDown() override
    {
        PackController::setWarningHandler(nullptr);
        PackController::setSarvikPause(nullptr);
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
    /// Opens the project file with members, lets prepare change the opened items, and packs it
    /// with the Pack button in Auto mode.
    void openAndPack(const std::string& project, const std::string& members,
                     const std::function<void(PackOutcomes&)>& prepare = nullptr)
    {
        open(project, members);
        settle();
        m_ui->actionEnglish->trigger();
        m_ui->actionWebp->trigger();
        if (prepare) {
            // The animations' own sampling ends first: what prepare sets stays.
            while (readExportRunningCount() != 0)
                settle(50);
            prepare(*this);
        }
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

/// The index of the animation named name in the bundle, or -1.
int animationIndex(const tavo::Bundle& b, const std::string& name)
{
    for (std::size_t a = 0; a < b.animations.size(); ++a)
        if (b.animations[a].name == name)
            return static_cast<int>(a);
    return -1;
}

/// True when the preview plays the animation on every part of its mesh file (and there is one).
bool movesItsMesh(const tavo::Bundle& b, const std::string& animation, const std::string& meshFile)
{
    const int a = animationIndex(b, animation);
    int parts = 0, moved = 0;
    for (const tavo::Mesh& m : b.meshes) {
        if (m.file != meshFile)
            continue;
        ++parts;
        moved += m.animation >= 0 && m.animation == a;
    }
    return a >= 0 && parts > 0 && moved == parts;
}

/// Checks the project's items row by row: each one is drawn by the preview (a 2D or AR node, the
/// drawcall of a mesh part, an animation that moves every part of its mesh, the Sarvik avatar in
/// the bundle) or named in what the window told (its status line and its boxes).
void expectEachRowDrawnOrNamed(const tavo::Bundle& b, const std::string& zip, const std::vector<Item*>& items,
                               const std::string& told)
{
    std::map<const Item*, bool> drawn;
    for (const Item* item : items) {
        if (!item)
            continue;
        const std::string name = item->getName();
        bool shown = false;
        switch (item->getType()) {
        case ItemType_2d:
            for (const tavo::Node2d& n : b.nodes)
                shown = shown || n.name == name || n.name.rfind(name + "_", 0) == 0;
            break;
        case ItemType_ar:
            for (const tavo::Node2d& n : b.nodes)
                shown = shown || n.name == name + "_ar";
            break;
        case ItemType_3d: {
            const auto* row = static_cast<const Item_3d*>(item);
            if (row->getNodeType() == Item3dNodeType_global)
                continue;
            if (row->getNodeType() != Item3dNodeType_subMesh || !row->m_mesh)
                break;  // a file row is drawn by its parts (below)
            const std::string file = row->m_parent ? row->m_parent->getName() : std::string();
            for (const tavo::Mesh& m : b.meshes)
                shown = shown || (m.name == row->m_mesh->getName() && (m.file == file || m.file == "avatar"));
            break;
        }
        case ItemType_anim: {
            // An animation bound to no mesh plays on none: its keys are in the bundle, for the
            // template's script (the zip's directory holds its names as they are).
            const auto* anim = static_cast<const Item_anim*>(item);
            shown = anim->m_itemMesh.empty() ? zip.find(name + "_dq.bin") != std::string::npos
                                             : movesItsMesh(b, name, anim->m_itemMesh);
            break;
        }
        case ItemType_sarvik:
            // The zip's directory holds its names as they are.
            shown = zip.find("sarvik_avatar.bin") != std::string::npos;
            break;
        default:
            break;
        }
        drawn[item] = shown;
    }
    // A file row is drawn when a part of it is; a part is named with its file row.
    for (const Item* item : items) {
        const auto* part = dynamic_cast<const Item_3d*>(item);
        if (part && part->getNodeType() == Item3dNodeType_subMesh && part->m_parent && drawn[item])
            drawn[part->m_parent] = true;
    }
    for (const auto& [item, shown] : drawn) {
        const auto* row = dynamic_cast<const Item_3d*>(item);
        bool named = mxtest::namesWord(told, item->getName()) ||
                     (row && row->m_parent && mxtest::namesWord(told, row->m_parent->getName()));
        // A file row is named by its parts as well.
        if (row && row->getNodeType() != Item3dNodeType_subMesh)
            for (const Item* part : row->m_children)
                named = named || (part && mxtest::namesWord(told, part->getName()));
        EXPECT_TRUE(shown || named) << "item " << item->getName() << " (type " << item->getType()
                                    << ") is neither drawn nor named in:\n"
                                    << told;
    }
}

/// A held pose of bones x frames keys (every key the rest pose), as an animation whose keys do not
/// change is sampled.
void holdPose(Item_anim& anim, int bones, int frames)
{
    const std::size_t keys = static_cast<std::size_t>(bones) * static_cast<std::size_t>(frames);
    anim.m_boneCount = bones;
    anim.m_frameCount = frames;
    anim.m_keyMatrices.assign(keys * 12, 0.0f);
    anim.m_localMatrices.assign(keys * 16, 0.0f);
    for (std::size_t k = 0; k < keys; ++k) {
        for (int d = 0; d < 3; ++d)
            anim.m_keyMatrices[k * 12 + std::size_t(d) * 5] = 1.0f;
        for (int d = 0; d < 4; ++d)
            anim.m_localMatrices[k * 16 + std::size_t(d) * 5] = 1.0f;
    }
    // x, y, z, w = 1, t = 0, scale = 1 (IEEE half 1.0 is 0x3C00)
    const std::uint16_t key[8] = {0, 0, 0, 0x3C00, 0, 0, 0, 0x3C00};
    anim.m_halfKeys.resize(keys * 8);
    for (std::size_t k = 0; k < keys; ++k)
        std::copy(key, key + 8, anim.m_halfKeys.begin() + static_cast<std::ptrdiff_t>(k * 8));
}

struct Row
{
    const char* what;
    /// Writes the project's files; returns the members of its project file.
    std::function<std::string(PackOutcomes&, const std::string& project)> make;
    bool written;
    const char* says;  ///< in the status bar when the pack failed
    /// Animations the preview must play on their whole mesh (not only name), when the row has them.
    std::vector<const char*> plays = {};
    /// Changes the opened project's items before the pack.
    std::function<void(PackOutcomes&)> prepare = nullptr;
};

std::string jsonList(const std::vector<std::string>& entries)
{
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + entries[i];
    return out + "]";
}

Item_anim* animationNamed(PackOutcomes& t, const std::string& name)
{
    for (Item* item : t.m_holder->m_lst_items)
        if (item && item->getType() == ItemType_anim && item->getName() == name)
            return static_cast<Item_anim*>(item);
    ADD_FAILURE() << "no animation " << name;
    return nullptr;
}

} // namespace

TEST_F(PackOutcomes, EveryKindOfProjectPacksIntoABundleThePreviewDrawsOrSaysWhyNot)
{
    const bool haveFbx = fs::is_regular_file(kSkeletonFbx);
    // An OBJ row "hat" with the animation anim of kSkeletonFbx bound to it (an OBJ part has no
    // skin of the animation's skeleton).
    auto meshWithAnimation = [](const std::string& anim) {
        return [anim](PackOutcomes& t, const std::string& p) {
            const std::string path = t.m_root.write("Projects/" + p + "/art/hat.obj", kQuadObj);
            return ",\"projecttype\":3,\"3D\":[{\"itemname\":\"hat\",\"objpath\":\"" + path + "\"}],\"Anim\":[{\"itemname\":\"" +
                   anim + "\",\"fbxPath\":\"" + kSkeletonFbx + "\",\"itemMesh\":\"hat\"}]";
        };
    };
    // The FBX row "robot" of kSkeletonFbx with its animation "dance".
    auto robotDancing = [](PackOutcomes&, const std::string&) {
        return ",\"projecttype\":3,\"3D\":[{\"itemname\":\"robot\",\"objpath\":\"" + kSkeletonFbx +
               "\"}],\"Anim\":[{\"itemname\":\"dance\",\"fbxPath\":\"" + kSkeletonFbx + "\",\"itemMesh\":\"robot\"}]";
    };
    auto heldPose = [](int bones, int frames) {
        return [bones, frames](PackOutcomes& t) {
            if (Item_anim* dance = animationNamed(t, "dance"))
                holdPose(*dance, bones, frames);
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
        {"an OBJ row with an animation bound to it", meshWithAnimation("wave"), true, nullptr},
        // (the tree gives the animation a name of its own: no two items share one)
        {"an OBJ row with an animation named like it", meshWithAnimation("hat"), true, nullptr},
        {"an animation with the name of the bundle's own files", meshWithAnimation("anim"), true, nullptr},
        {"an FBX row with its animation", robotDancing, true, nullptr, {"dance"}},
        // Keys that do not change zip to almost nothing, however many.
        {"a held pose of 60 bones x 300 frames", robotDancing, true, nullptr, {"dance"}, heldPose(60, 300)},
        {"a held pose of 60 bones x 1200 frames", robotDancing, true, nullptr, {"dance"}, heldPose(60, 1200)},
        {"a held pose of 200 bones x 3000 frames", robotDancing, true, nullptr, {"dance"}, heldPose(200, 3000)},
        {"the animation template with mesh rows",
         [](PackOutcomes& t, const std::string& p) {
             fs::copy(t.m_root.file("data/tools/templates/default"), t.m_root.file("data/tools/templates/animation_walk"),
                      fs::copy_options::recursive | fs::copy_options::skip_existing);
             const std::string obj = t.m_root.write("Projects/" + p + "/art/hat.obj", kQuadObj);
             return ",\"projecttype\":3,\"template\":\"animation_walk\",\"3D\":[{\"itemname\":\"hat\",\"objpath\":\"" + obj +
                    "\"},{\"itemname\":\"robot\",\"objpath\":\"" + kSkeletonFbx + "\"}],\"Anim\":[{\"itemname\":\"dance\",\"fbxPath\":\"" +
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
        {"Sarvik with only a link out of the project for its avatar file",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("elsewhere/sarvik_avatar.bin", "a file of the user's own");
             fs::create_directories(t.m_root.file("Projects/" + p + "/fcopy"));
             fs::create_symlink(t.m_root.file("elsewhere/sarvik_avatar.bin"),
                                t.m_root.file("Projects/" + p + "/fcopy/sarvik_avatar.bin"));
             return std::string(",\"projecttype\":16");
         },
         false, "Sarvik file not found, Please add jpg file first!"},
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
        // A script of the user's own zips to a few kilobytes: the preview reads it all the same.
        {"a 1 MB script of one letter beside a 16 x 16 sticker",
         [](PackOutcomes& t, const std::string& p) {
             t.m_root.write("Projects/" + p + "/fcopy/user.js", "var s = '" + std::string(1 << 20, 'y') + "';\n");
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         true, nullptr},
        // The name's 50000 letters zip to a few bytes, and take a few hundred kilobytes decoded.
        {"an item name of 50000 letters",
         [](PackOutcomes& t, const std::string& p) {
             return ",\"projecttype\":19,\"2D\":[" + sticker(std::string(50000, 'n'), t.picture(p, "a.png")) + "]";
         },
         true, nullptr},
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
        // The last copy fails after the zip and the iOS bundle were written: neither is left.
        {"an Android copy that cannot be written",
         [](PackOutcomes& t, const std::string& p) {
             fs::create_directories(t.m_root.file("Projects/" + p + "/build/Android/" + p + "_debug.mp3/in_the_way"));
             return ",\"projecttype\":19,\"2D\":[" + sticker("a", t.picture(p, "a.png")) + "]";
         },
         false, "could not be written"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string project = "p" + std::to_string(n++);
        SCOPED_TRACE(row.what);
        if (!haveFbx && std::string(row.what).find("anim") != std::string::npos)
            continue;
        const auto started = std::chrono::steady_clock::now();
        openAndPack(project, row.make(*this, project), row.prepare);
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
            const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(bytes.data(), bytes.size(), why);
            ASSERT_NE(read, nullptr) << why;
            expectEachRowDrawnOrNamed(*read, bytes, m_holder->m_lst_items, status() + "\n" + said());
            for (const char* animation : row.plays) {
                const Item_anim* anim = animationNamed(*this, animation);
                EXPECT_TRUE(anim && movesItsMesh(*read, animation, anim->m_itemMesh))
                    << "the preview does not play " << animation << "\n" << status();
            }
        } else {
            EXPECT_NE(status().find("Pack failed"), std::string::npos) << status();
            EXPECT_NE(status().find(row.says), std::string::npos) << status() << "\n" << said();
            // Nothing of this pack is left: no zip, bundle or Android copy (a folder planted there stays).
            for (const std::string& file : {zip, bundle, android})
                EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file))) << file << " was left";
        }
        std::printf("%-60s %s in %.1f s\n", row.what, row.written ? "written" : "refused", seconds);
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

    // Nothing of the project has bone weights: the export says it wrote nothing.
    m_prompt.asked.clear();
    m_editor->onExportBone();
    EXPECT_EQ(status().rfind("Export Bone had nothing to export", 0), 0u) << status();
    EXPECT_NE(status().find(folder + "/bone"), std::string::npos) << status();
    EXPECT_TRUE(m_prompt.asked.empty()) << said();
    EXPECT_TRUE(fs::is_directory(folder + "/bone"));
    EXPECT_TRUE(fs::is_empty(folder + "/bone"));
    fs::remove_all(folder + "/bone");
    fs::create_directories(m_root.file("elsewhere"));
    fs::create_symlink(m_root.file("elsewhere"), folder + "/bone");
    m_editor->onExportBone();
    EXPECT_EQ(status().rfind("Export Bone failed: ", 0), 0u) << status();
    EXPECT_NE(status().find("bone"), std::string::npos) << status();
    EXPECT_NE(said().find("Export Bone failed"), std::string::npos) << said();
}

/// Export Bone on an FBX mesh bound to an animation: with a bone the project's bone list lacks, one
/// box says so ("Load bone error!") and the status bar says the export failed; with the skeleton's
/// bones listed, the mesh's weight file is written and the status bar says where.
TEST_F(PackOutcomes, ExportBoneShowsOneBoxWhenAWeightQueryFailsAndSaysWhereItWrote)
{
    if (!fs::is_regular_file(kSkeletonFbx))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    open("bones", ",\"projecttype\":3,\"3D\":[{\"itemname\":\"robot\",\"objpath\":\"" + kSkeletonFbx +
                      "\"}],\"Anim\":[{\"itemname\":\"dance\",\"fbxPath\":\"" + kSkeletonFbx + "\",\"itemMesh\":\"robot\"}]");
    settle();
    while (readExportRunningCount() != 0)
        settle(50);
    m_ui->actionEnglish->trigger();
    const std::string folder = m_root.file("Projects/bones/bone");
    m_holder->m_boneNames.clear();

    m_prompt.asked.clear();
    m_editor->onExportBone();
    ASSERT_EQ(m_prompt.asked.size(), 1u) << said();
    EXPECT_EQ(m_prompt.asked.front().text.toStdString(), "Load bone error!");
    EXPECT_EQ(status(), "Export Bone failed: Load bone error!");

    Item_anim* dance = animationNamed(*this, "dance");
    ASSERT_NE(dance, nullptr);
    for (const auto& bone : dance->m_bones)
        if (bone)
            m_holder->m_boneNames.push_back(bone->name);
    m_prompt.asked.clear();
    m_editor->onExportBone();
    EXPECT_TRUE(m_prompt.asked.empty()) << said();
    EXPECT_EQ(status(), "Bone weights exported to " + folder) << said();
    EXPECT_TRUE(fs::is_regular_file(folder + "/Cube.bin"));
}

/// While the Sarvik step waits for the avatar file, the status bar says which file and how many
/// seconds are left, and the progress bar moves; the file that comes during the wait is packed.
/// Each wait is held at the test's gate, which reads the window's status bar as the user sees it.
TEST_F(PackOutcomes, TheSarvikWaitShowsTheSecondsLeftAndTheProgress)
{
    open("face", ",\"projecttype\":16");
    settle();
    m_ui->actionEnglish->trigger();
    auto* bar = m_editor->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const std::string avatar = m_root.file("Projects/face/fcopy/sarvik_avatar.bin");
    std::vector<std::pair<std::string, int>> seen;
    PackController::setSarvikPause([&](int look, int) {
        // The step runs beside the window: the window's own thread reads what it shows.
        mx::runOnGuiThread([&] { seen.emplace_back(status(), bar->value()); });
        if (look == 3)
            m_root.write("Projects/face/fcopy/sarvik_avatar.bin", "the avatar of the outside tool");
    });
    m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
    m_ui->p_btn_pack_bundle->click();

    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_NE(seen[k].first.find(avatar), std::string::npos) << seen[k].first;
        EXPECT_NE(seen[k].first.find(std::to_string(11 - k) + " s left"), std::string::npos) << seen[k].first;
        if (k > 0)
            EXPECT_GT(seen[k].second, seen[k - 1].second);
    }
    const std::string bundle = m_root.file("Projects/face/build/iOS/face_debug.bundle");
    EXPECT_EQ(status().rfind("Bundle written to " + bundle, 0), 0u) << status() << "\n" << said();
    EXPECT_NE(mxtest::TempRoot::read(bundle).find("sarvik_avatar.bin"), std::string::npos);
}
