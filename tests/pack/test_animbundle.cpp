// The animation bundle: template files, per-item animation files, the zip listed back and the
// bundle copy, and the wait for running exports.
#include "PackFixture.h"

#include "core/ExportCount.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "platform/os/ProcessRunner.h"

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// FBX models from the system's assimp installation; the bundle test needs
// animation_with_skeleton.fbx here to build a cached loader.
const std::string kModels = "/usr/share/assimp/models/FBX/";

// Each test starts from a template tree holding two files named a.txt at different depths and a
// shader two folders down, so the test can check how the zip flattens folders. Loaders a test puts
// into the ResourceManager are recorded in cached and removed in TearDown, so they do not reach
// later tests.
class AnimBundleTest : public PackFixture
{
protected:
    void SetUp() override
    {
        PackFixture::SetUp();
        // conf.json, a.txt, sub/a.txt and sub/deeper/shader.glsl: the zip must list them without
        // folders, and only one a.txt can survive.
        root.write("data/tools/anim_template/conf.json", "{\"template\":1}");
        root.write("data/tools/anim_template/a.txt", "top");
        root.write("data/tools/anim_template/sub/a.txt", "nested");
        root.write("data/tools/anim_template/sub/deeper/shader.glsl", "void main(){}");
    }
    void TearDown() override
    {
        // Loaders are removed before the base teardown, while the keys still match what this test
        // registered.
        for (const std::string& key : cached)
            ResourceManager::getInstance()->removeLoader(key);
        PackFixture::TearDown();
    }

    // The item goes into the holder's item list, which packAnim reads. fbxKey is the
    // ResourceManager key the pack looks up; an empty or unregistered key gives the item no
    // loader.
    Item_anim* addAnim(const std::string& name, const std::string& fbxKey)
    {
        auto* a = new Item_anim();
        a->setType(ItemType_anim);
        a->setName(name);
        a->m_fbxName = fbxKey;
        holder->m_lst_items.push_back(a);
        return a;
    }

    // Reads one exported file from the project's anim folder, where packAnim writes before it
    // zips.
    std::string anim(const std::string& file) const
    {
        return mxtest::TempRoot::read(root.file("Projects/demo/anim/" + file));
    }

    // The zip's entries with their contents, extracted by the archiver.
    std::map<std::string, std::string> zipEntries() const
    {
        const std::string zip = root.file("Projects/demo/zip/anim.zip");
        const std::string archiver = PackController::findArchiver();
        // "l -slt" gives one "Key = value" line per property. The archive's own header also has a
        // "Path = " line, so only lines after the "----------" separator count as entries.
        const mxos::ProcessResult list = mxos::ProcessRunner::run(archiver, {"l", "-slt", zip});
        std::map<std::string, std::string> entries;
        std::istringstream lines(list.stdOut);
        std::string line;
        bool started = false;
        while (std::getline(lines, line)) {
            // rfind with position 0 is a prefix test: it only matches at the start of the line.
            if (line.rfind("----------", 0) == 0)
                started = true;
            if (!started || line.rfind("Path = ", 0) != 0)
                continue;
            // Drops the 7 characters of "Path = ". Each entry is then extracted to stdout with "e
            // -so" to get its bytes.
            const std::string name = line.substr(7);
            entries[name] = mxos::ProcessRunner::run(archiver, {"e", "-so", zip, name}).stdOut;
        }
        return entries;
    }

    std::vector<std::string> cached;
};

// Raw float bytes, which match anim.bin only on a little-endian host. For example, 0.5f becomes 00
// 00 00 3f.
std::string floatsLe(const std::vector<float>& values)
{
    std::string s(4 * values.size(), '\0');
    std::memcpy(&s[0], values.data(), s.size());  // little-endian host
    return s;
}

} // namespace

TEST_F(AnimBundleTest, ExpressionTextFormat)
{
    std::vector<double> row(56, 0.0);
    row[0] = 1.0;
    row[1] = 0.1234567;
    row[2] = 1e-7;
    row[3] = 0.5;
    std::vector<double> second(56, 0.25);
    const std::string text = PackController::expressionJson({row, second});
    std::string first = "1, 0.123457, 1e-07, 0.5";
    for (int i = 4; i < 56; ++i)
        first += ", 0";
    std::string two = "0.25";
    for (int i = 1; i < 56; ++i)
        two += ", 0.25";
    EXPECT_EQ(text, "{\n\"expressions\":[\n[" + first + "],\n[" + two + "]\n]}");
    EXPECT_EQ(PackController::expressionJson({}), "{\n\"expressions\":[\n]}");
}

TEST_F(AnimBundleTest, BundleHoldsTemplateAndTheLastItemsFiles)
{
    ASSERT_FALSE(PackController::findArchiver().empty());
    // A file left from an earlier run must be gone after the pack, so the anim folder is cleared
    // before writing.
    root.write("Projects/demo/anim/stale.bin", "old");
    auto loader = std::make_shared<FBXLoader>(kModels + "animation_with_skeleton.fbx");
    ResourceManager::getInstance()->putLoader(loader->m_name, loader);
    cached.push_back(loader->m_name);

    Item_anim* first = addAnim("first", "animation_with_skeleton");
    first->m_keyMatrices = {1, 2, 3};
    first->m_halfKeys = {0x3c00};
    first->m_frameCount = 9;
    first->m_boneCount = 9;
    // The second item has no cached loader: its arrays are written, no boneMap.json of its own.
    Item_anim* second = addAnim("second", "not_cached");
    second->m_keyMatrices = {0.5f, -2.0f};
    second->m_halfKeys = {0x3c00, 0xc000, 0x0001};
    second->m_frameCount = 30;
    second->m_boneCount = 52;

    ASSERT_TRUE(PackController::packAnim());
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/anim/stale.bin")));
    // The counts come from the last item (30 frames, 52 bones), not from the first item's 9 and 9.
    EXPECT_EQ(anim("anim.json"), "{\"frame_num\":30,\"cluster_num\":52,\"anim_head\":1}");
    EXPECT_EQ(anim("anim.bin"), floatsLe({0.5f, -2.0f}));
    // Half keys are written as little-endian 16-bit values: 0x3c00 gives 00 3c, 0xc000 gives 00
    // c0, and 0x0001 gives 01 00.
    EXPECT_EQ(anim("anim_dq.bin"), std::string("\x00\x3c\x00\xc0\x01\x00", 6));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/anim/expression.json")));
    // boneMap.json comes from the loader of the first item.
    {
        mxtest::TempRoot other;
        // The same loader writes a bone map into a separate folder, so the bundle's copy can be
        // compared byte for byte.
        ASSERT_TRUE(loader->writeBoneMapJson(other.path()));
        EXPECT_EQ(anim("boneMap.json"), mxtest::TempRoot::read(other.file("boneMap.json")));
        rapidjson::Document doc;
        doc.Parse(anim("boneMap.json").c_str());
        ASSERT_FALSE(doc.HasParseError());
        ASSERT_TRUE(doc.IsObject());
        EXPECT_EQ(doc.MemberCount(), loader->m_boneMap.size());
    }

    const std::map<std::string, std::string> entries = zipEntries();
    std::set<std::string> names;
    for (const auto& e : entries)
        names.insert(e.first);
    // Template files and exported files sit side by side at the zip root, and stale.bin is absent.
    EXPECT_EQ(names, (std::set<std::string>{"conf.json", "a.txt", "shader.glsl", "boneMap.json", "anim.bin",
                                           "anim_dq.bin", "anim.json"}));
    // Sub-folder files land flat; of two a.txt the later in path order stays.
    EXPECT_EQ(entries.at("a.txt"), "nested");
    EXPECT_EQ(entries.at("anim.json"), anim("anim.json"));
    EXPECT_EQ(entries.at("anim_dq.bin"), anim("anim_dq.bin"));

    const std::string zip = mxtest::TempRoot::read(root.file("Projects/demo/zip/anim.zip"));
    ASSERT_FALSE(zip.empty());
    // The iOS bundle is a byte copy of the zip. The status bar progress is back at 0 once the pack
    // ends.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/anim.bundle")), zip);
    EXPECT_EQ(StatusBarController::instance()->progress(), 0);
}

// With no template folder and an item with an empty key, the zip holds only the three files every
// item writes. anim.bin exists even though it is empty, and no boneMap.json is written.
TEST_F(AnimBundleTest, EmptyItemAndNoTemplate)
{
    fs::remove_all(root.file("data/tools/anim_template"));
    addAnim("empty", "");
    ASSERT_TRUE(PackController::packAnim());
    EXPECT_EQ(anim("anim.json"), "{\"frame_num\":0,\"cluster_num\":0,\"anim_head\":1}");
    EXPECT_TRUE(fs::exists(root.file("Projects/demo/anim/anim.bin")));
    EXPECT_EQ(anim("anim.bin"), "");
    std::set<std::string> names;
    for (const auto& e : zipEntries())
        names.insert(e.first);
    EXPECT_EQ(names, (std::set<std::string>{"anim.bin", "anim_dq.bin", "anim.json"}));
}

TEST_F(AnimBundleTest, WaitsForRunningExports)
{
    Item_anim* item = addAnim("walk", "");
    std::atomic<bool> released{false};
    // The guard counts one running export until the thread resets it. packAnim has to wait for
    // that count to reach zero; if it did not, anim.json would show 0 frames and 0 bones instead
    // of 12 and 3.
    auto guard = std::make_unique<ExportRunningGuard>();
    std::thread exporter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The export fills the item just before it stops counting.
        item->m_frameCount = 12;
        item->m_boneCount = 3;
        released = true;
        guard.reset();
    });
    const bool ok = PackController::packAnim();
    exporter.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(released);
    EXPECT_EQ(readExportRunningCount(), 0);
    EXPECT_EQ(anim("anim.json"), "{\"frame_num\":12,\"cluster_num\":3,\"anim_head\":1}");
}

TEST_F(AnimBundleTest, FailingArchiverFailsThePack)
{
    // A 7-Zip that reports a fatal error after leaving a broken file behind.
    root.write("data/tools/7z", "#!/bin/sh\necho broken > \"$4\"\nexit 2\n");
    // owner_all makes the script executable so it can run as the archiver.
    fs::permissions(root.file("data/tools/7z"), fs::perms::owner_all);
    root.write("Projects/demo/build/iOS/anim.bundle", "previous");
    addAnim("walk", "");
    EXPECT_FALSE(PackController::packAnim());
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/zip/anim.zip")));
    // An earlier bundle is not left to pass for this run's.
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/anim.bundle")));
    EXPECT_TRUE(PackController::problems().join("\n").contains(QStringLiteral("exit code 2")))
        << PackController::problems().join("\n").toStdString();
    // The exported files stay.
    EXPECT_TRUE(fs::exists(root.file("Projects/demo/anim/anim.json")));
}

TEST_F(AnimBundleTest, ExpressionRowsFromTheMeshNode)
{
    // The blend-shape fixture with its mesh node renamed to "Mesh", the name the bundle reads.
    std::string text = mxtest::TempRoot::read(std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx");
    const size_t at = text.find("\"Model::Face\"");
    ASSERT_NE(at, std::string::npos);
    // "Model::Face" with its quotes is 13 characters and is replaced by a string of the same
    // length, so the rest of the FBX text does not move.
    text.replace(at, 13, "\"Model::Mesh\"");
    auto loader = std::make_shared<FBXLoader>(root.write("res/face_anim.fbx", text));
    ASSERT_TRUE(loader->getMeshNode("Mesh"));
    ResourceManager::getInstance()->putLoader("face_anim", loader);
    cached.push_back("face_anim");
    addAnim("face", "face_anim");

    std::vector<double> weights;
    loader->getBlendShapeWeights(loader->getMeshNode("Mesh"), weights);
    ASSERT_GE(weights.size(), 56u);
    std::vector<std::vector<double>> rows;
    // Weights are cut into rows of 56, and a partial row at the end is dropped. For 120 weights,
    // j=0 and j=1 fit (56 and 112 are at most 120), but j=2 needs 168, so there are 2 rows and 8
    // weights are left out.
    for (size_t j = 0; 56 * (j + 1) <= weights.size(); ++j)
        rows.emplace_back(weights.begin() + long(56 * j), weights.begin() + long(56 * (j + 1)));
    ASSERT_TRUE(PackController::packAnim());
    EXPECT_EQ(anim("expression.json"), PackController::expressionJson(rows));
    EXPECT_EQ(rows.size(), weights.size() / 56) << "a shorter remainder is dropped";
}
