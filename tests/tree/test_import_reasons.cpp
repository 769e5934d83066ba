// Every way a mesh or animation import can fail tells the user which file failed and why, and
// leaves the item ready for another file.
#include <filesystem>

#include "TreeFixture.h"
#include "core/ResourceManager.h"

using namespace mxtest;

namespace {

const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

std::string readAll(const std::string& path) { return TempRoot::read(path); }

class ImportReasons : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // When the base fixture skips, res stays null, which is why TearDown checks it before
        // touching the manager.
        if (IsSkipped())
            return;
        // The resource manager is a shared singleton, so its loaders are cleared and its resource
        // folder is pointed at a fresh default project under the temp root; TearDown clears both
        // again so nothing carries into the next test.
        res = ResourceManager::getInstance();
        res->clearLoaders();
        const std::string resDir = root.path() + "/Projects/default/res";
        std::filesystem::create_directories(resDir);
        res->m_resFolder = resDir;
        holder->m_template = "default";
    }
    void TearDown() override
    {
        TreeFixture::TearDown();
        if (res) {
            res->clearLoaders();
            res->m_resFolder.clear();
        }
    }
    std::shared_ptr<ResourceManager> res;
};

// One failing import case: a label for messages, the file name under the test root, the bytes to
// write, and a fragment the prompt text must contain.
struct Row
{
    const char* what;
    std::string file;     // written under the test root (empty bytes: not written at all)
    std::string bytes;
    const char* cause;    // a part of the reason the user must see
};

// The cases shared by the mesh and animation tests; the truncated case keeps the first third of a
// good binary fixture, so a 3000-byte file becomes 1000 bytes, and only asks that the reason
// mention FBX.
std::vector<Row> failingFiles()
{
    const std::string good = readAll(kFixtures + "blendshapes_binary.fbx");
    // The header-only bytes use the length constructor with 23, which keeps the embedded NUL
    // bytes; built from the literal alone, the string would end at its first NUL.
    return {
        {"missing file", "gone.fbx", "", "cannot open"},
        {"empty file", "empty.fbx", std::string(), "empty file"},
        {"not FBX", "text.fbx", "hello, this is not a scene", "not a readable FBX file"},
        {"binary header only", "header.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23), "not a readable FBX file"},
        {"truncated binary", "cut.fbx", good.substr(0, good.size() / 3), "FBX"},
    };
}

} // namespace

// Mesh import gets two more cases than animation: a non-mesh extension, and a valid FBX that holds
// only a camera path.
TEST_F(ImportReasons, MeshImportNamesTheFileAndTheCause)
{
    std::vector<Row> rows = failingFiles();
    rows.push_back({"wrong extension", "notes.txt", "x", "only .obj and .fbx files hold meshes"});
    rows.push_back({"FBX without meshes", "camera_only.fbx", readAll(kFixtures + "blender/camera_path.fbx"), "holds no mesh"});
    for (const Row& row : rows) {
        const std::string path = root.file(row.file);
        // Only gone.fbx is left unwritten, so its path names a file that does not exist; every
        // other case, including the empty one, is written first.
        if (row.file != "gone.fbx")
            root.write(row.file, row.bytes);
        QTreeWidgetItem* r = add(TreeGroup_3D, "m");
        select(r);
        // The prompt count is taken before the call so the check below demands exactly one new
        // message per failure.
        const size_t asked = prompt.texts.size();
        tree->on3dMeshChanged(path);
        ASSERT_EQ(prompt.texts.size(), asked + 1) << row.what;
        const QString text = prompt.texts.back();
        EXPECT_TRUE(text.contains(QString::fromStdString(path))) << row.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(row.cause))) << row.what << ": " << text.toStdString();
        // A failed import leaves no sub-mesh rows and an empty FBX and OBJ name, so the same item
        // can take another file.
        EXPECT_EQ(r->childCount(), 0) << row.what;
        auto* u = dynamic_cast<Item_3d*>(item(r));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->m_fbxName, "") << row.what;
        EXPECT_EQ(u->getObjName(), "") << row.what;
    }
}

// Each case gets a fresh animation item, and a failure must leave its FBX name, path and key
// matrices empty.
TEST_F(ImportReasons, AnimationImportNamesTheFileAndTheCause)
{
    for (const Row& row : failingFiles()) {
        const std::string path = root.file(row.file);
        if (row.file != "gone.fbx")
            root.write(row.file, row.bytes);
        QTreeWidgetItem* r = add(TreeGroup_Anim, "walk");
        select(r);
        const size_t asked = prompt.texts.size();
        tree->onAnimationChanged(path);
        ASSERT_EQ(prompt.texts.size(), asked + 1) << row.what;
        const QString text = prompt.texts.back();
        EXPECT_TRUE(text.contains(QString::fromStdString(path))) << row.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(row.cause))) << row.what << ": " << text.toStdString();
        auto* a = dynamic_cast<Item_anim*>(item(r));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_fbxName, "") << row.what;
        EXPECT_EQ(a->m_fbxPath, "") << row.what;
        EXPECT_TRUE(a->m_keyMatrices.empty()) << row.what;
    }
}
