// Mesh import into 3D items, animation import and the background frame export.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <QCoreApplication>

#include "TreeFixture.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "import/FBXLoader.h"

using namespace mxtest;

namespace {

const std::string kSkeletonFbx = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";
const std::string kBlendFbx = std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx";

/// An OBJ with the given groups; groups named "nouv*" have no texture coordinates.
std::string objText(const std::vector<std::string>& groups, float shift = 0.0f)
{
    std::string s;
    int v = 0;
    int t = 0;
    for (const std::string& g : groups) {
        const bool uv = g.rfind("nouv", 0) != 0;
        s += "g " + g + "\n";
        if (uv)
            s += "vt 0 0\nvt 1 0\nvt 0 1\n";
        for (int k = 0; k < 3; ++k)
            s += "v " + std::to_string(k == 1 ? 1.0f + shift : shift) + " " + std::to_string(k == 2 ? 1 : 0) + " 0\n";
        s += "f";
        for (int k = 1; k <= 3; ++k)
            s += " " + std::to_string(v + k) + (uv ? "/" + std::to_string(t + k) : std::string());
        s += "\n";
        v += 3;
        t += uv ? 3 : 0;
    }
    return s;
}

/// Processes events until no export runs (fails after 60 s).
bool waitExports()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readExportRunningCount() != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    QCoreApplication::processEvents();
    return true;
}

class ImportTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        if (IsSkipped())
            return;
        res = ResourceManager::getInstance();
        res->clearLoaders();
        resDir = root.path() + "/Projects/default/res";
        std::filesystem::create_directories(resDir);
        res->m_resFolder = resDir;
        holder->m_template = "default";
        holder->m_boneNames.clear();
    }
    void TearDown() override
    {
        waitExports();
        TreeFixture::TearDown();
        if (res) {
            res->clearLoaders();
            res->m_resFolder.clear();
        }
    }

    QTreeWidgetItem* add3d(const std::string& name)
    {
        QTreeWidgetItem* row = add(TreeGroup_3D, name);
        select(row);
        tree->setModified(false);
        return row;
    }
    Item_3d* item3d(QTreeWidgetItem* row) const { return dynamic_cast<Item_3d*>(item(row)); }

    std::shared_ptr<ResourceManager> res;
    std::string resDir;
};

TEST_F(ImportTest, ObjGroupsBecomeSubMeshRowsWithBlendShapes)
{
    const std::vector<std::string> groups = {"a", "nouv", "b", "c"};
    const std::string main = root.write("src/head_bs0.obj", objText(groups));
    root.write("src/head_bs1.obj", objText(groups, 0.5f));
    root.write("src/head_bs3.obj", objText(groups, 0.25f));
    root.write("src/head_bs1_1.obj", objText(groups, 0.1f));
    root.write("src/head_bs4.obj", objText({"a", "b"}));  // other group count: fills no slot

    QTreeWidgetItem* row = add3d("head");
    Item_3d* u = item3d(row);
    ASSERT_NE(u, nullptr);
    u->setPosition(5, 6, 7);
    tree->on3dMeshChanged(main);

    // Reverse group order, the group without UVs dropped.
    EXPECT_EQ(childTexts(row), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(tree->isModified());
    EXPECT_EQ(u->getNodeType(), Item3dNodeType_file);
    EXPECT_EQ(u->getObjName(), "head_bs0");
    EXPECT_EQ(u->getObjPath(), main);
    EXPECT_FALSE(u->getMesh()->isVisible());
    EXPECT_EQ(u->getPosition().x, 0.0f);
    ASSERT_EQ(u->m_children.size(), 3u);
    // The project's copy of the mesh brings every file the import read beside it, the
    // in-between segments too (a reopened project reads them from there).
    for (const char* f : {"head_bs0.obj", "head_bs1.obj", "head_bs3.obj", "head_bs1_1.obj", "head_bs4.obj"})
        EXPECT_EQ(mxtest::TempRoot::read(resDir + "/" + f), mxtest::TempRoot::read(root.path() + "/src/" + f)) << f;

    for (int i = 0; i < row->childCount(); ++i) {
        Item_3d* v = item3d(row->child(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getNodeType(), Item3dNodeType_subMesh);
        EXPECT_EQ(v->getName(), row->child(i)->text(0).toStdString());
        EXPECT_EQ(v->m_parent, u);
        EXPECT_EQ(v->getTexPath(), "./data/ref/white.png");
        EXPECT_EQ(v->getTexName(), "white.png");
        ASSERT_EQ(v->m_blendShapes.size(), 57u);  // 56 slots and one segment entry
        EXPECT_NE(v->m_blendShapes[0], nullptr);
        EXPECT_EQ(v->m_blendShapes[1], nullptr);
        EXPECT_NE(v->m_blendShapes[2], nullptr);
        EXPECT_EQ(v->m_blendShapes[3], nullptr);
        EXPECT_NE(v->m_blendShapes[56], nullptr);
        ASSERT_EQ(v->m_segmentChains.size(), 56u);
        EXPECT_EQ(v->m_segmentChains[0], (std::vector<std::pair<int, int>>{{56, 1}}));
    }
    // Slot meshes follow the sub-mesh: "c" (row 0) gets group 3 of each shape file.
    EXPECT_EQ(item3d(row->child(0))->m_blendShapes[0]->getName(), "c");

    // The last new row is selected; importing again into the item keeps the first rows.
    EXPECT_TRUE(row->child(row->childCount() - 1)->isSelected());
    select(row);
    tree->on3dMeshChanged(main);
    EXPECT_EQ(row->childCount(), 6);
}

TEST_F(ImportTest, NonMeshSelectionOrOtherExtensionImportsNothing)
{
    const std::string obj = root.write("a.obj", objText({"a"}));
    QTreeWidgetItem* row = add3d("m");
    tree->on3dMeshChanged(root.write("notes.txt", "x"));
    EXPECT_EQ(row->childCount(), 0);
    // Nothing was imported: the item stays as it was, ready for another file.
    EXPECT_EQ(item3d(row)->getObjName(), "");

    view()->clearSelection();
    tree->on3dMeshChanged(obj);  // no selection: nothing
    EXPECT_EQ(row->childCount(), 0);

    select(add(TreeGroup_Anim, "walk"));
    tree->on3dMeshChanged(obj);  // not a 3D item
    EXPECT_EQ(holder->m_lst_items.size(), 2u);
}

TEST_F(ImportTest, FbxImportCachesLoaderAndFillsBlendShapes)
{
    QTreeWidgetItem* row = add3d("face");
    tree->on3dMeshChanged(kBlendFbx);
    std::shared_ptr<FBXLoader> loader = res->getLoader("blendshapes");
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->m_name.empty());
    EXPECT_TRUE(tree->isModified());
    EXPECT_TRUE(std::filesystem::exists(resDir + "/blendshapes.fbx"));
    Item_3d* u = item3d(row);
    EXPECT_EQ(u->m_fbxName, "blendshapes");
    ASSERT_GT(row->childCount(), 0);
    int withShapes = 0;
    for (int i = 0; i < row->childCount(); ++i) {
        Item_3d* v = item3d(row->child(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->m_fbxName, "blendshapes");
        EXPECT_NE(loader->getMeshNode(v->m_nodeName), nullptr);
        EXPECT_GE(v->m_blendShapes.size(), 56u);
        if (v->m_blendShapes[0])
            ++withShapes;
    }
    EXPECT_GT(withShapes, 0);

    // The same base name again: the cached loader is reused.
    tree->on3dMeshChanged(kBlendFbx);
    EXPECT_EQ(res->getLoader("blendshapes"), loader);

    // A skinned scene.
    if (std::filesystem::exists(kSkeletonFbx)) {
        QTreeWidgetItem* body = add3d("body");
        tree->on3dMeshChanged(kSkeletonFbx);
        ASSERT_NE(res->getLoader("animation_with_skeleton"), nullptr);
        EXPECT_GT(body->childCount(), 0);
    }
}

TEST_F(ImportTest, DeletingTheLastRowOfAnImportLetsItsSceneGo)
{
    // Two items read the same file: the scene stays while either has a row of it.
    QTreeWidgetItem* face = add3d("face");
    tree->on3dMeshChanged(kBlendFbx);
    QTreeWidgetItem* again = add3d("again");
    tree->on3dMeshChanged(kBlendFbx);
    std::weak_ptr<FBXLoader> scene = res->getLoader("blendshapes");
    ASSERT_FALSE(scene.expired());
    ASSERT_GT(face->childCount(), 0);
    ASSERT_GT(again->childCount(), 0);

    // The whole first item goes: the second still holds the scene.
    select(face);
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(res->getLoader("blendshapes"), scene.lock());
    EXPECT_FALSE(scene.expired());

    // The second item's sub-mesh rows one by one (the last one takes its file row along).
    while (tree->itemMap().count(again) && again->childCount() > 0) {
        EXPECT_EQ(res->getLoader("blendshapes"), scene.lock());
        select(again->child(0));
        tree->onTreeViewDeleteItem();
    }
    if (tree->itemMap().count(again)) {
        select(again);
        tree->onTreeViewDeleteItem();
    }
    // The last rows read from the file are gone: the scene is no longer cached, and freed.
    EXPECT_EQ(res->getLoader("blendshapes"), nullptr);
    EXPECT_TRUE(scene.expired());
}

TEST_F(ImportTest, BrokenFbxGivesNoRowsAndIsLoadedAgain)
{
    const std::string bad = root.write("src/broken.fbx", "Kaydara FBX Binary  \0\x1a\0garbage");
    QTreeWidgetItem* row = add3d("broken");
    const std::size_t asked = prompt.texts.size();
    tree->on3dMeshChanged(bad);
    EXPECT_EQ(row->childCount(), 0);
    // The user learns which file failed and why; the item can take another file.
    ASSERT_EQ(prompt.texts.size(), asked + 1);
    EXPECT_TRUE(prompt.texts.back().contains(QString::fromStdString(bad))) << prompt.texts.back().toStdString();
    EXPECT_EQ(item3d(row)->getObjName(), "");
    EXPECT_EQ(item3d(row)->m_fbxName, "");
    std::shared_ptr<FBXLoader> first = res->getLoader("broken");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_name.empty());
    EXPECT_FALSE(first->error().empty());
    tree->on3dMeshChanged(bad);
    EXPECT_NE(res->getLoader("broken"), first);  // a failed load is tried again
}

TEST_F(ImportTest, AnimationImportExportsOnBackgroundThread)
{
    if (!std::filesystem::exists(kSkeletonFbx))
        GTEST_SKIP() << "assimp test models not installed";
    QTreeWidgetItem* a = add(TreeGroup_Anim, "walk");
    QTreeWidgetItem* b = add(TreeGroup_Anim, "run");
    auto* ia = dynamic_cast<Item_anim*>(item(a));
    auto* ib = dynamic_cast<Item_anim*>(item(b));
    ASSERT_TRUE(ia && ib);
    tree->setModified(false);

    select(a);
    tree->onAnimationChanged(kSkeletonFbx);
    EXPECT_EQ(readExportRunningCount(), 1);  // counted before the thread runs
    EXPECT_TRUE(tree->isModified());
    EXPECT_EQ(ia->m_fbxName, "animation_with_skeleton");
    EXPECT_FALSE(ia->m_animName.empty());
    EXPECT_FALSE(ia->m_skel0.empty());

    // Queued import on the same loader while the first export may still run.
    select(b);
    tree->pushAnimation2Queue(kSkeletonFbx);
    ASSERT_EQ(tree->animQueue().size(), 1u);
    EXPECT_EQ(tree->animQueue()[0]->loader, res->getLoader("animation_with_skeleton"));
    tree->exportAnimFrames();
    // The queue's export is counted before its thread runs (whether or not the first one ended),
    // so nothing that waits for exports can slip in between.
    EXPECT_GE(readExportRunningCount(), 1);
    ASSERT_TRUE(waitExports());
    EXPECT_EQ(readExportRunningCount(), 0);

    // Both exports sampled the same take on one loader: equal results show they did not mix.
    EXPECT_GT(ia->m_frameCount, 0);
    EXPECT_GT(ia->m_boneCount, 0);
    EXPECT_FALSE(ia->m_halfKeys.empty());
    EXPECT_EQ(ia->m_frameCount, ib->m_frameCount);
    EXPECT_EQ(ia->m_boneCount, ib->m_boneCount);
    EXPECT_EQ(ia->m_keyMatrices, ib->m_keyMatrices);
    EXPECT_EQ(ia->m_halfKeys, ib->m_halfKeys);

    // An import waits for the running export before it touches the loader.
    tree->onAnimationChanged(kSkeletonFbx);
    select(a);
    tree->onAnimationChanged(kSkeletonFbx);
    ASSERT_TRUE(waitExports());
    EXPECT_EQ(ia->m_halfKeys, ib->m_halfKeys);
}

TEST_F(ImportTest, EmptyQueueExportCountsOnceAndBrokenFileHasNoTake)
{
    tree->exportAnimFrames();
    EXPECT_EQ(readExportRunningCount(), 1);
    ASSERT_TRUE(waitExports());

    const std::string bad = root.write("bad.fbx", "not an fbx");
    QTreeWidgetItem* a = add(TreeGroup_Anim, "walk");
    select(a);
    const std::size_t asked = prompt.texts.size();
    tree->onAnimationChanged(bad);
    ASSERT_TRUE(waitExports());
    // The user is told which file failed; the item names no file and nothing is exported.
    ASSERT_EQ(prompt.texts.size(), asked + 1);
    EXPECT_TRUE(prompt.texts.back().contains(QString::fromStdString(bad))) << prompt.texts.back().toStdString();
    EXPECT_EQ(dynamic_cast<Item_anim*>(item(a))->m_fbxName, "");
    EXPECT_EQ(readExportRunningCount(), 0);
}

TEST_F(ImportTest, AvixBoneMapByBodyType)
{
    root.write("data/tools/avix_template/female/boneMap.json", "{\"Root\":0,\"Hip\":1,\"Arm\":2}");
    root.write("data/tools/avix_template/boneMap.json", "{\"Z\":0,\"A\":1}");
    root.write("data/tools/avix_template/male/boneMap.json", "{\"Z\":");
    struct Case
    {
        int body;
        std::vector<std::string> names;
    } cases[] = {{BodyType_Female, {"Root", "Hip", "Arm"}}, {3, {"Z", "A"}}, {BodyType_Male, {}},
                 {BodyType_MaleArt, {}}};
    for (const Case& c : cases) {
        holder->m_bodyType = c.body;
        holder->m_boneNames = {"old"};
        TreeViewController::loadAvixBoneMap();
        EXPECT_EQ(holder->m_boneNames, c.names) << c.body;
    }
}

TEST_F(ImportTest, AvixImportSettlesBoneNamesByCategory)
{
    if (!std::filesystem::exists(kSkeletonFbx))
        GTEST_SKIP() << "assimp test models not installed";
    root.write("data/tools/avix_template/male/boneMap.json", "{\"Root\":0,\"Hip\":1}");
    holder->m_projectType = ProjectType_Avix;
    tree->setupTreeGroups();
    holder->m_bodyType = BodyType_Male;
    QTreeWidgetItem* a = add(TreeGroup_Anim, "walk");

    holder->m_bundleType = BundleType_glass;  // empty list: the template's bone map
    select(a);
    tree->pushAnimation2Queue(kSkeletonFbx);
    EXPECT_EQ(holder->m_boneNames, (std::vector<std::string>{"Root", "Hip"}));

    holder->m_bundleType = BundleType_hair;  // the file's bones
    select(a);
    tree->pushAnimation2Queue(kSkeletonFbx);
    std::vector<std::string> fileBones;
    res->getLoader("animation_with_skeleton")->getBoneNames(fileBones);
    ASSERT_FALSE(fileBones.empty());
    EXPECT_EQ(holder->m_boneNames, fileBones);
    EXPECT_EQ(tree->animQueue().size(), 2u);
}

TEST_F(ImportTest, UnsafeSubMeshNamesBecomeSafeItemNames)
{
    const std::string obj = root.write("odd.obj", objText({"../up", "a:b"}));
    QTreeWidgetItem* row = add3d("odd");
    tree->on3dMeshChanged(obj);
    ASSERT_EQ(row->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        Item_3d* v = item3d(row->child(i));
        EXPECT_TRUE(isSafeFileName(v->getName())) << v->getName();
    }
    EXPECT_EQ(item3d(row->child(0))->getName(), "a_b");
    EXPECT_EQ(item3d(row->child(0))->m_nodeName, "a:b");  // the node keeps its own name
}

} // namespace

namespace {

/// A file an import must refuse, and a part of the reason the user must be shown.
struct FailingFile
{
    const char* what;
    std::string file;   // under the test root; "gone.fbx" is never written
    std::string bytes;
    const char* cause;
};

std::vector<FailingFile> unreadableFbxFiles()
{
    const std::string good = TempRoot::read(std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes_binary.fbx");
    return {
        {"missing file", "gone.fbx", "", "No such file or directory"},
        {"empty file", "empty.fbx", std::string(), "empty file"},
        {"not FBX", "text.fbx", "hello, this is not a scene", "not a readable FBX file"},
        {"binary header only", "header.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23), "not a readable FBX file"},
        {"truncated binary", "cut.fbx", good.substr(0, good.size() / 3), "FBX"},
    };
}

} // namespace

/// Imports each file into a fresh row and expects one warning naming the file and the cause, then
/// checks the row.
static void expectEachImportTellsWhy(const std::vector<FailingFile>& rows, const TempRoot& root, const FakePrompt& prompt,
                                     const std::function<QTreeWidgetItem*()>& freshRow,
                                     const std::function<void(const std::string&)>& import,
                                     const std::function<void(QTreeWidgetItem*, const char*)>& checkRow)
{
    for (const FailingFile& f : rows) {
        const std::string path = root.file(f.file);
        if (f.file != "gone.fbx")
            root.write(f.file, f.bytes);
        QTreeWidgetItem* r = freshRow();
        const size_t asked = prompt.texts.size();
        import(path);
        ASSERT_EQ(prompt.texts.size(), asked + 1) << f.what;
        const QString text = prompt.texts.back();
        EXPECT_TRUE(text.contains(QString::fromStdString(path))) << f.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(f.cause))) << f.what << ": " << text.toStdString();
        checkRow(r, f.what);
    }
}

TEST_F(ImportTest, FailedMeshImportsNameTheFileAndTheCause)
{
    std::vector<FailingFile> rows = unreadableFbxFiles();
    rows.push_back({"wrong extension", "notes.txt", "x", "only .obj and .fbx files hold meshes"});
    rows.push_back({"FBX without meshes", "camera_only.fbx",
                    TempRoot::read(std::string(MX_FIXTURES_DIR) + "/fbx/blender/camera_path.fbx"), "holds no mesh"});
    const auto unchanged = [this](QTreeWidgetItem* r, const char* what) {
        EXPECT_EQ(r->childCount(), 0) << what;
        EXPECT_EQ(item3d(r)->m_fbxName, "") << what;
        EXPECT_EQ(item3d(r)->getObjName(), "") << what;
    };
    expectEachImportTellsWhy(rows, root, prompt, [this] { return add3d("m"); },
                             [this](const std::string& p) { tree->on3dMeshChanged(p); }, unchanged);
}

TEST_F(ImportTest, FailedAnimationImportsNameTheFileAndTheCause)
{
    const auto unchanged = [this](QTreeWidgetItem* r, const char* what) {
        auto* a = dynamic_cast<Item_anim*>(item(r));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_fbxName, "") << what;
        EXPECT_EQ(a->m_fbxPath, "") << what;
        EXPECT_TRUE(a->m_keyMatrices.empty()) << what;
    };
    expectEachImportTellsWhy(
        unreadableFbxFiles(), root, prompt,
        [this] {
            QTreeWidgetItem* r = add(TreeGroup_Anim, "walk");
            select(r);
            return r;
        },
        [this](const std::string& p) { tree->onAnimationChanged(p); }, unchanged);
    EXPECT_EQ(readExportRunningCount(), 0);
}
