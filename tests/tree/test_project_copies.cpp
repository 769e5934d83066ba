// The project's own copies: files chosen in different folders under one name stay different
// files, a frame sequence is copied whole (and a replaced one leaves no frames behind), changed
// originals are copied again at the next save and named in the status bar, a copy that fails is
// not reported as a plain success, and a project opened outside Projects/ is saved where it is.
#include <filesystem>
#include <map>
#include <vector>

#include "TreeFixture.h"
#include "core/Helpers.h"
#include "support/SeededPicture.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "pack/AtlasPacker.h"
#include "tree/ProjectFile.h"

using namespace mxtest;
namespace fs = std::filesystem;

namespace {

/// Frames <folder>/<prefix>_00000.. of count pictures, seeds seed, seed + 1, ...
std::string writeSequence(const std::string& folder, const std::string& prefix, int count, int seed)
{
    // Frames are named with a five-digit zero-padded index, so count 3, seed 10 writes
    // star_00000..star_00002 with seeds 10, 11 and 12. The first frame's path is returned because
    // that is what a texture button receives.
    for (int i = 0; i < count; ++i)
        writeSeededPng(folder + "/" + prefix + "_" + stringFormat("%05d", i) + ".png", seed + i);
    return folder + "/" + prefix + "_00000.png";
}

/// The frames the pack walks for a 2D item's texture path, as bytes.
std::vector<std::string> packedFrames(const std::string& texPath)
{
    // Reads the bytes of every frame the atlas walk visits for the path, after toSlashPath turns
    // its separators into slashes, so tests can compare whole sequences byte for byte.
    std::vector<std::string> frames;
    atlas::walkFrames(atlas::FrameSeries::fromPath(texPath),
                      [&](int, const std::string& path) { frames.push_back(TempRoot::read(toSlashPath(path))); });
    return frames;
}

// Uses the same naming as writeSequence, so its result lines up frame for frame with packedFrames.
std::vector<std::string> bytesOfSequence(const std::string& folder, const std::string& prefix, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(TempRoot::read(folder + "/" + prefix + "_" + stringFormat("%05d", i) + ".png"));
    return out;
}

/// Every file below folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // Keyed by full path, so two snapshots compare equal only when no file was added, removed or
    // changed.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[e.path().string()] = TempRoot::read(e.path().string());
    return out;
}

// A purely lexical check that touches no files: the relative path is empty for the folder itself
// and starts with ".." when the path lies outside. For example, Projects/p/res/a.png against
// Projects/p/res gives "a.png" (inside), and dirA/a.png gives "../../../dirA/a.png" (outside).
bool inside(const std::string& path, const std::string& folder)
{
    const std::string rel = fs::path(toSlashPath(path)).lexically_normal().lexically_relative(
        fs::path(folder).lexically_normal()).generic_string();
    return !rel.empty() && rel.compare(0, 2, "..") != 0;
}

class ProjectCopiesTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        if (IsSkipped())
            return;
        // The computer name set here is the hostname that copies.json records, and a later test
        // rewrites it to stand for another machine.
        ResourceManager::getInstance()->m_computerName = "this-host";
        ASSERT_TRUE(tree->createProject("p"));
        project = root.path() + "/Projects/p";
    }

    /// Opens the saved project in a fresh controller, as the next session would.
    void reopen()
    {
        // The current project is cleared before the controller is replaced, and the new one needs
        // its tree groups set up before openProject can fill them.
        tree->clearCurrentProject();
        tree = std::make_unique<TreeViewController>(&ui);
        tree->setupTreeGroups();
        ASSERT_TRUE(tree->openProject(project + "/p.mxproj"));
    }

    /// Sets an image file on the row's item as the attribute panel's texture button does.
    void setTexture(QTreeWidgetItem* row, const std::string& file)
    {
        select(row);
        tree->applyTextureFile(file, QStringLiteral("p_btn_texture"));
    }

    QString status() const { return StatusBarController::instance()->message(); }

    std::string project;
};

TEST_F(ProjectCopiesTest, FilesOfOneNameFromDifferentFoldersStayDifferentFiles)
{
    // Both sequences are called star but differ in frame count (3 and 2) and seeds (10.. and
    // 50..), and the two face.png files differ by seed, so any mix-up of copies shows in the
    // bytes.
    const std::string a = writeSequence(root.path() + "/dirA", "star", 3, 10);
    const std::string b = writeSequence(root.path() + "/dirB", "star", 2, 50);
    const std::string faceA = writeSeededPng(root.path() + "/dirA/face.png", 1);
    const std::string faceB = writeSeededPng(root.path() + "/dirB/face.png", 2);
    // The originals are snapshotted now so the end of the test can prove that saving only read
    // them.
    const auto outside = snapshot(root.path() + "/dirA");
    const auto outsideB = snapshot(root.path() + "/dirB");

    struct Sticker { const char* name; std::string tex; std::string dir; int frames; };
    const Sticker stickers[] = {{"first", a, root.path() + "/dirA", 3}, {"second", b, root.path() + "/dirB", 2}};
    for (const Sticker& s : stickers)
        setTexture(add(TreeGroup_2D, s.name), s.tex);
    auto* arA = static_cast<Item_ar*>(item(add(TreeGroup_AR, "maskA")));
    arA->setTexPath(faceA);
    auto* arB = static_cast<Item_ar*>(item(add(TreeGroup_AR, "maskB")));
    arB->setTexPath(faceB);
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(status(), QStringLiteral("Project Saved"));

    // A second save with nothing changed copies nothing again and renames nothing.
    const auto res = snapshot(project + "/res");
    // Saving again with nothing changed must leave every file under res exactly as it was.
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(snapshot(project + "/res"), res);

    reopen();
    for (const Sticker& s : stickers) {
        SCOPED_TRACE(s.name);
        Item_2d* it = item2d(tree->findItemByName(s.name));
        ASSERT_NE(it, nullptr);
        // After reopening, each sticker must point into the project's res folder, not back at dirA
        // or dirB.
        EXPECT_TRUE(inside(it->getTexPath(), project + "/res")) << it->getTexPath();
        // What the pack walks is the sequence the user chose, frame for frame.
        EXPECT_EQ(packedFrames(it->getTexPath()), bytesOfSequence(s.dir, "star", s.frames));
    }
    const std::pair<const char*, std::string> masks[] = {{"maskA", faceA}, {"maskB", faceB}};
    for (const auto& [name, source] : masks) {
        auto* it = dynamic_cast<Item_ar*>(item(tree->findItemByName(name)));
        ASSERT_NE(it, nullptr);
        EXPECT_TRUE(inside(it->getTexPath(), project + "/res")) << it->getTexPath();
        // Each mask's copy must hold the bytes of its own face.png, not the other folder's file of
        // the same name.
        EXPECT_EQ(TempRoot::read(toSlashPath(it->getTexPath())), TempRoot::read(source)) << name;
    }
    // The originals were only read.
    EXPECT_EQ(snapshot(root.path() + "/dirA"), outside);
    EXPECT_EQ(snapshot(root.path() + "/dirB"), outsideB);
}

TEST_F(ProjectCopiesTest, AReplacedOrShortenedSequenceLeavesNoStaleFrames)
{
    const std::string walkA = writeSequence(root.path() + "/dirA", "walk", 5, 10);
    const std::string walkB = writeSequence(root.path() + "/dirB", "walk", 2, 70);
    QTreeWidgetItem* row = add(TreeGroup_2D, "walker");
    setTexture(row, walkA);
    ASSERT_TRUE(tree->saveProject());
    // After the first save, the copy holds all five frames of dirA.
    EXPECT_EQ(packedFrames(item2d(row)->getTexPath()), bytesOfSequence(root.path() + "/dirA", "walk", 5));

    // Another, shorter sequence of the same name.
    setTexture(row, walkB);
    ASSERT_TRUE(tree->saveProject());
    // The shorter dirB sequence has the same prefix, so the copy must now walk exactly two frames
    // with dirB's bytes and none of dirA's five.
    EXPECT_EQ(packedFrames(item2d(row)->getTexPath()), bytesOfSequence(root.path() + "/dirB", "walk", 2));

    // The first sequence again, after its folder lost three frames and changed the others.
    setTexture(row, walkA);
    ASSERT_TRUE(tree->saveProject());
    // Frames 2 to 4 of dirA are deleted and frames 0 and 1 are rewritten with seeds 90 and 91, so
    // the next save must drop the three stale copies and refresh the other two.
    for (int i = 2; i < 5; ++i)
        fs::remove(root.path() + "/dirA/walk_" + stringFormat("%05d", i) + ".png");
    writeSequence(root.path() + "/dirA", "walk", 2, 90);
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(packedFrames(item2d(row)->getTexPath()), bytesOfSequence(root.path() + "/dirA", "walk", 2));
    reopen();
    Item_2d* it = item2d(tree->findItemByName("walker"));
    ASSERT_NE(it, nullptr);
    // The reopened project must still walk only the two current frames.
    EXPECT_EQ(packedFrames(it->getTexPath()), bytesOfSequence(root.path() + "/dirA", "walk", 2));
}

TEST_F(ProjectCopiesTest, ChangedOriginalsAreCopiedAgainAndNamedInTheStatusBar)
{
    const std::string tex = writeSeededPng(root.path() + "/art/skin.png", 1);
    const std::string weights = writeSeededPng(root.path() + "/art/weights.png", 2);
    auto* m = static_cast<Item_3d*>(item(add(TreeGroup_3D, "mesh")));
    m->setTexPath(tex);
    m->setWeightMapPath(weights);
    ASSERT_TRUE(tree->saveProject());
    // The copy's path is taken once; every later check reads this same file, so a refresh must
    // overwrite it in place rather than make a new name.
    const std::string copy = toSlashPath(m->getTexPath());
    ASSERT_TRUE(inside(copy, project + "/res")) << copy;

    // Each step may change the skin, may reopen first, and says whether the save must report a
    // refreshed copy. Seed starts at 10, so the two changes write seeds 11 and 12.
    struct Step { const char* what; bool changeSkin; bool reopenFirst; bool expectRefresh; };
    const Step steps[] = {
        {"unchanged", false, false, false},
        {"changed", true, false, true},
        {"changed, then reopened", true, true, true},
        {"unchanged after reopening", false, true, false},
    };
    int seed = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.changeSkin)
            writeSeededPng(tex, ++seed);
        if (s.reopenFirst) {
            reopen();
            m = static_cast<Item_3d*>(item(tree->findItemByName("mesh")));
            ASSERT_NE(m, nullptr);
        }
        ASSERT_TRUE(tree->saveProject());
        EXPECT_EQ(TempRoot::read(copy), TempRoot::read(tex));
        // The weight map never changes, so its copy must keep matching the original in every step.
        EXPECT_EQ(TempRoot::read(toSlashPath(m->getWeightMapPath())), TempRoot::read(weights));
        if (s.expectRefresh) {
            // A refreshing save still starts with the plain message, then names only the refreshed
            // copy, here res/skin.png and never the unchanged weights.
            EXPECT_TRUE(status().startsWith(QStringLiteral("Project Saved"))) << status().toStdString();
            EXPECT_TRUE(status().contains(QStringLiteral("res/skin.png"))) << status().toStdString();
            EXPECT_FALSE(status().contains(QStringLiteral("weights"))) << status().toStdString();
            EXPECT_EQ(tree->refreshedCopies(), QStringList{QStringLiteral("res/skin.png")});
        } else {
            // Without a change the status is exactly the plain message and no copies are listed as
            // refreshed.
            EXPECT_EQ(status(), QStringLiteral("Project Saved"));
            EXPECT_TRUE(tree->refreshedCopies().isEmpty());
        }
    }

    // The project file names no original; the origins are kept beside it.
    EXPECT_EQ(TempRoot::read(project + "/p.mxproj").find("art"), std::string::npos);

    // A project saved on another computer names that computer's files: they are never taken.
    std::string text = TempRoot::read(project + "/copies.json");
    const std::string host = "\"hostname\":\"this-host\"";
    ASSERT_NE(text.find(host), std::string::npos) << text;
    // The recorded hostname is swapped for another machine's, so after reopening, the origins in
    // copies.json belong to that host.
    text.replace(text.find(host), host.size(), "\"hostname\":\"other-host\"");
    root.write("Projects/p/copies.json", text);
    reopen();
    const std::string before = TempRoot::read(copy);
    writeSeededPng(tex, 99);
    ASSERT_TRUE(tree->saveProject());
    // Although the original changed, the copy keeps its old bytes because its origin was recorded
    // on another host.
    EXPECT_EQ(TempRoot::read(copy), before);
}

// The res folder is replaced by a plain file, so copying cannot succeed. The save still returns
// true, but the status must not be the plain success message and one prompt must name the frame
// that failed.
TEST_F(ProjectCopiesTest, ACopyThatFailsIsNoPlainSuccess)
{
    const std::string tex = writeSequence(root.path() + "/art", "logo", 1, 3);
    QTreeWidgetItem* row = add(TreeGroup_2D, "logo");
    setTexture(row, tex);
    // Where the copies go there is a file now.
    fs::remove_all(project + "/res");
    root.write("Projects/p/res", "not a folder");
    const std::size_t boxes = prompt.texts.size();
    ASSERT_TRUE(tree->saveProject());  // the work itself is written
    EXPECT_NE(status(), QStringLiteral("Project Saved"));
    EXPECT_FALSE(status().isEmpty());
    ASSERT_EQ(prompt.texts.size(), boxes + 1);
    EXPECT_TRUE(prompt.texts.back().contains(QStringLiteral("logo_00000.png"))) << prompt.texts.back().toStdString();
    // The item keeps the file it shows, and the saved project names it.
    EXPECT_EQ(item2d(row)->getTexPath(), tex);
    reopen();
    Item_2d* it = item2d(tree->findItemByName("logo"));
    ASSERT_NE(it, nullptr);
    // After reopening, the saved project names a file with the original's bytes.
    EXPECT_EQ(TempRoot::read(toSlashPath(it->getTexPath())), TempRoot::read(tex));
}

// objA holds one group, left; objB holds two, right and top, and their own material files. Both
// files are named model.obj, so the copies must not overwrite each other.
TEST_F(ProjectCopiesTest, MeshesOfOneNameFromDifferentFoldersKeepTheirOwnGeometry)
{
    // Two OBJ files of one name with their material files: different groups, different bytes.
    const std::string objA = root.write("dirA/model.obj",
                                        "mtllib model.mtl\ng left\nusemtl a\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/2 3/3\n");
    root.write("dirA/model.mtl", "newmtl a\nKd 1 0 0\n");
    const std::string objB = root.write("dirB/model.obj",
                                        "mtllib model.mtl\ng right\nusemtl b\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                        "v 5 0 0\nv 6 0 0\nv 5 1 0\nf 1/1 2/2 3/3\ng top\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                        "v 0 5 0\nv 1 5 0\nv 0 6 0\nf 4/4 5/5 6/6\n");
    root.write("dirB/model.mtl", "newmtl b\nKd 0 0 1\n");
    const std::pair<const char*, std::string> meshes[] = {{"one", objA}, {"two", objB}};
    for (const auto& [name, obj] : meshes) {
        QTreeWidgetItem* row = add(TreeGroup_3D, name);
        select(row);
        tree->on3dMeshChanged(obj);
    }
    ASSERT_TRUE(tree->saveProject());
    reopen();
    const std::pair<const char*, std::vector<std::string>> groups[] = {{"one", {"left"}}, {"two", {"top", "right"}}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(meshes[i].first);
        QTreeWidgetItem* row = tree->findItemByName(meshes[i].first);
        ASSERT_NE(row, nullptr);
        auto* m = dynamic_cast<Item_3d*>(item(row));
        ASSERT_NE(m, nullptr);
        const std::string obj = toSlashPath(m->getObjPath());
        EXPECT_TRUE(inside(obj, project + "/res")) << obj;
        EXPECT_EQ(TempRoot::read(obj), TempRoot::read(meshes[i].second));
        // Each copied OBJ must come with its own material file, found by swapping the extension,
        // whose bytes match the original beside it.
        EXPECT_EQ(TempRoot::read(fs::path(obj).replace_extension(".mtl").string()),
                  TempRoot::read(fs::path(meshes[i].second).replace_extension(".mtl").string()));
        // The sub-mesh rows are compared with an exact order: left for the first mesh, then top
        // before right for the second.
        EXPECT_EQ(childTexts(row), groups[i].second);
    }
}

// The textures an OBJ's materials name come into the project with the OBJ, in the subfolders
// the material file names them by, so that the copy's material file still finds them; each
// sub-mesh uses the copy of its own texture, also after a reopen.
TEST_F(ProjectCopiesTest, MaterialTexturesComeWithTheirMeshInTheirSubfolders)
{
    struct Row
    {
        const char* group;
        const char* named;  ///< as the material file names it
        int seed;
    };
    // The textures lie in a subfolder, beside the OBJ, and two levels down. base advances by 3 per
    // group, so the second face reads "f 4/4 5/5 6/6".
    const Row rows[] = {{"sub", "textures/a.png", 11}, {"beside", "b.png", 12}, {"deep", "maps/x/c.png", 13}};
    std::string obj = "mtllib model.mtl\n", mtl;
    int base = 1;
    for (const Row& r : rows) {
        writeSeededPng(root.path() + "/art/" + r.named, r.seed);
        mtl += std::string("newmtl m_") + r.group + "\nmap_Kd " + r.named + "\n";
        obj += std::string("g ") + r.group + "\nusemtl m_" + r.group + "\nvt 0 0\nvt 1 0\nvt 0 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf " +
               std::to_string(base) + "/" + std::to_string(base) + " " + std::to_string(base + 1) + "/" +
               std::to_string(base + 1) + " " + std::to_string(base + 2) + "/" + std::to_string(base + 2) + "\n";
        base += 3;
    }
    root.write("art/model.mtl", mtl);
    const std::string source = root.write("art/model.obj", obj);
    QTreeWidgetItem* row = add(TreeGroup_3D, "m");
    select(row);
    tree->on3dMeshChanged(source);
    ASSERT_TRUE(tree->saveProject());
    // The same checks run once on the live tree after saving and once after a reopen.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "reopened" : "saved");
        if (pass)
            reopen();
        row = tree->findItemByName("m");
        ASSERT_NE(row, nullptr);
        const std::string copy = toSlashPath(dynamic_cast<Item_3d*>(item(row))->getObjPath());
        ASSERT_TRUE(inside(copy, project + "/res")) << copy;
        ASSERT_EQ(row->childCount(), int(std::size(rows)));
        for (const Row& r : rows) {
            SCOPED_TRACE(r.named);
            const std::string original = TempRoot::read(root.path() + "/art/" + r.named);
            // The texture must sit at the same relative path next to the copied OBJ as the
            // material file names it, e.g. res/.../maps/x/c.png, or the copy's material file would
            // not find it.
            EXPECT_EQ(TempRoot::read((fs::path(copy).parent_path() / r.named).string()), original)
                << "the copy's material file does not find its texture";
            Item* sub = nullptr;
            // Sub-mesh rows are found by their text, so the check does not depend on child order.
            for (int k = 0; k < row->childCount(); ++k)
                if (row->child(k)->text(0) == QLatin1String(r.group))
                    sub = item(row->child(k));
            ASSERT_NE(sub, nullptr);
            // Each sub-mesh must point at a project copy whose bytes match its own texture.
            const std::string tex = toSlashPath(static_cast<Item_3d*>(sub)->getTexPath());
            EXPECT_TRUE(inside(tex, project + "/res")) << tex;
            EXPECT_EQ(TempRoot::read(tex), original);
        }
    }
}

TEST_F(ProjectCopiesTest, AProjectOpenedOutsideProjectsIsSavedWhereItIs)
{
    setTexture(add(TreeGroup_2D, "sticker"), writeSequence(root.path() + "/art", "s", 2, 5));
    ASSERT_TRUE(tree->saveProject());
    tree->clearCurrentProject();
    // The folder moves elsewhere; another project of that name appears in Projects/.
    fs::rename(project, root.path() + "/elsewhere");
    fs::create_directories(project);
    // A second project of the same name now sits in Projects/p; its whole folder is snapshotted so
    // any write into it will show.
    root.write("Projects/p/p.mxproj", "{\"projectname\":\"p\",\"2D\":[]}");
    const auto projects = snapshot(root.path() + "/Projects");

    tree = std::make_unique<TreeViewController>(&ui);
    tree->setupTreeGroups();
    // The holder's project path is cleared before opening, so the opened file's own folder must
    // become the save location.
    holder->m_projectPath.clear();
    ASSERT_TRUE(tree->openProject(root.path() + "/elsewhere/p.mxproj"));
    Item_2d* it = item2d(tree->findItemByName("sticker"));
    ASSERT_NE(it, nullptr);
    it->setX(42.0f);
    // Changing both a field and the texture means the save has to write the project file and new
    // copies.
    setTexture(tree->findItemByName("sticker"), writeSequence(root.path() + "/art2", "s", 3, 20));
    ASSERT_TRUE(tree->saveProject());
    // Saving left the Projects folder untouched; the moved project file has the new x and a
    // texture copy in elsewhere/res holding the three art2 frames.
    EXPECT_EQ(snapshot(root.path() + "/Projects"), projects);
    mxproj::Project saved;
    std::string reason;
    ASSERT_TRUE(mxproj::readFile(root.path() + "/elsewhere/p.mxproj", saved, &reason)) << reason;
    ASSERT_EQ(saved.list2d.size(), 1u);
    EXPECT_FLOAT_EQ(saved.list2d[0].x, 42.0f);
    EXPECT_TRUE(inside(item2d(tree->findItemByName("sticker"))->getTexPath(), root.path() + "/elsewhere/res"));
    EXPECT_EQ(packedFrames(item2d(tree->findItemByName("sticker"))->getTexPath()),
              bytesOfSequence(root.path() + "/art2", "s", 3));
}

} // namespace

namespace {

/// An OBJ of triangles, one group per name, each group with texture coordinates.
std::string objOfGroups(const std::vector<std::string>& groups)
{
    // v counts the vertices written so far. Each group adds three vertices and three texture
    // coordinates, and its face uses the 1-based indices v+1..v+3. For groups {"a","b"} this gives
    // the faces 1/1 2/2 3/3 and 4/4 5/5 6/6.
    std::string s;
    int v = 0;
    for (const std::string& g : groups) {
        s += "g " + g + "\nvt 0 0\nvt 1 0\nvt 0 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
        s += "f " + std::to_string(v + 1) + "/" + std::to_string(v + 1) + " " + std::to_string(v + 2) + "/" +
             std::to_string(v + 2) + " " + std::to_string(v + 3) + "/" + std::to_string(v + 3) + "\n";
        v += 3;
    }
    return s;
}

// One sub-mesh row as the user sees it: row text, mesh node, x position and the bytes of its
// texture. Equality needs all four to match, so a row restored onto the wrong node fails.
struct SubMeshRow
{
    std::string text;
    std::string node;
    float x = 0.0f;
    std::string tex;
    bool operator==(const SubMeshRow& o) const { return text == o.text && node == o.node && x == o.x && tex == o.tex; }
};

// Lets failing expectations print a row readably.
std::ostream& operator<<(std::ostream& os, const SubMeshRow& r)
{
    return os << "{" << r.text << ", node " << r.node << ", x " << r.x << ", " << r.tex << "}";
}

using SubMeshRestore = ProjectCopiesTest;

} // namespace

TEST_F(SubMeshRestore, SubMeshRowsComeBackByTheirMeshNodeAfterMovesRenamesAndDeletes)
{
    // Five groups give five sub-mesh rows, each named after its group as m_nodeName.
    const std::string obj = root.write("art/body.obj", objOfGroups({"arm", "leg", "head", "tail", "wing"}));
    QTreeWidgetItem* row = add(TreeGroup_3D, "body");
    select(row);
    tree->on3dMeshChanged(obj);
    ASSERT_EQ(row->childCount(), 5);

    // Every sub-mesh gets settings of its own: a position and a texture.
    for (int i = 0; i < row->childCount(); ++i) {
        auto* sub = dynamic_cast<Item_3d*>(item(row->child(i)));
        ASSERT_NE(sub, nullptr);
        sub->setPosition(static_cast<float>(10 * (i + 1)), 0.0f, 0.0f);
        sub->setTexPath(writeSeededPng(root.path() + "/art/" + sub->m_nodeName + ".png", i));
    }
    // Rows are looked up by node name because the moves and deletes below change their places.
    auto rowOf = [&](const std::string& node) -> QTreeWidgetItem* {
        for (int i = 0; i < row->childCount(); ++i)
            if (dynamic_cast<Item_3d*>(item(row->child(i)))->m_nodeName == node)
                return row->child(i);
        return nullptr;
    };
    // The user renames one, moves two and deletes two.
    select(rowOf("leg"));
    tree->onItemUpdateName("left leg");
    select(rowOf("arm"));
    tree->onTreeViewMoveUpItem();
    tree->onTreeViewMoveUpItem();
    select(rowOf("wing"));
    tree->onTreeViewMoveDownItem();
    for (const char* gone : {"head", "tail"}) {
        select(rowOf(gone));
        tree->onTreeViewDeleteItem(false, false);
    }
    // If any child is not a 3D item the result is empty, which cannot equal the three-row list
    // taken before saving.
    auto rowsOf = [&](QTreeWidgetItem* r) {
        std::vector<SubMeshRow> out;
        for (int i = 0; i < r->childCount(); ++i) {
            auto* sub = dynamic_cast<Item_3d*>(item(r->child(i)));
            if (!sub)
                return std::vector<SubMeshRow>{};
            out.push_back({r->child(i)->text(0).toStdString(), sub->m_nodeName, sub->getPosition().x,
                           TempRoot::read(toSlashPath(sub->getTexPath()))});
        }
        return out;
    };
    const std::vector<SubMeshRow> before = rowsOf(row);
    // Five rows minus the two deleted leave three.
    ASSERT_EQ(before.size(), 3u);

    ASSERT_TRUE(tree->saveProject());
    reopen();
    QTreeWidgetItem* again = tree->findItemByName("body");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rowsOf(again), before);
    // A clean reopen must raise no warnings.
    EXPECT_TRUE(tree->openWarnings().isEmpty()) << tree->openWarnings().join("\n").toStdString();

    // A file written before sub-mesh entries named their node: matched by item name, the rest
    // by place, as before.
    std::string text = TempRoot::read(project + "/p.mxproj");
    // Removing every nodename key makes the file look like one from before sub-mesh entries named
    // their node.
    for (const char* node : {"arm", "leg", "wing"}) {
        const std::string key = std::string(",\"nodename\":\"") + node + "\"";
        ASSERT_NE(text.find(key), std::string::npos) << key;
        text.erase(text.find(key), key.size());
    }
    root.write("Projects/p/p.mxproj", text);
    reopen();
    again = tree->findItemByName("body");
    ASSERT_NE(again, nullptr);
    const std::vector<SubMeshRow> old = rowsOf(again);
    for (const SubMeshRow& r : old) {
        // Only arm and wing are checked, since their rows kept their names; the renamed leg can
        // only be matched by place.
        if (r.node == "arm" || r.node == "wing") {
            EXPECT_NE(std::find(before.begin(), before.end(), r), before.end()) << r;
        }
    }
}

TEST_F(SubMeshRestore, TwoFbxFilesOfOneNameEachKeepTheirOwnMeshes)
{
    // Two different FBX fixtures are copied under the same name, model.fbx, into two folders.
    const std::string a = root.path() + "/dirA/model.fbx";
    const std::string b = root.path() + "/dirB/model.fbx";
    fs::create_directories(root.path() + "/dirA");
    fs::create_directories(root.path() + "/dirB");
    fs::copy_file(std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx", a);
    fs::copy_file(std::string(MX_FIXTURES_DIR) + "/fbx/skin_rules.fbx", b);
    struct Case { const char* item; std::string file; std::vector<std::string> nodes; };
    const Case cases[] = {{"face", a, {"Face"}}, {"cloth", b, {"MeshA", "MeshB"}}};
    // Node names are sorted so the comparison ignores child order; a null row yields an empty
    // list.
    auto nodesOf = [&](QTreeWidgetItem* r) {
        std::vector<std::string> out;
        for (int i = 0; r && i < r->childCount(); ++i)
            if (auto* sub = dynamic_cast<Item_3d*>(item(r->child(i))))
                out.push_back(sub->m_nodeName);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* row = add(TreeGroup_3D, c.item);
        select(row);
        tree->on3dMeshChanged(c.file);
        EXPECT_EQ(nodesOf(row), c.nodes) << c.item;
    }
    auto* face = dynamic_cast<Item_3d*>(item(tree->findItemByName("face")));
    auto* cloth = dynamic_cast<Item_3d*>(item(tree->findItemByName("cloth")));
    ASSERT_TRUE(face && cloth);
    // The two items must get distinct FBX names and distinct loaders, so one file's meshes cannot
    // replace the other's.
    EXPECT_NE(face->m_fbxName, cloth->m_fbxName);
    auto res = ResourceManager::getInstance();
    ASSERT_NE(res->getLoader(cloth->m_fbxName), nullptr);
    EXPECT_NE(res->getLoader(face->m_fbxName), res->getLoader(cloth->m_fbxName));

    ASSERT_TRUE(tree->saveProject());
    reopen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QTreeWidgetItem* row = tree->findItemByName(c.item);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(nodesOf(row), c.nodes);
        auto* m = dynamic_cast<Item_3d*>(item(row));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(inside(m->getObjPath(), project + "/res")) << m->getObjPath();
        // After reopening, each item's mesh is a copy under res with the bytes of its own file.
        EXPECT_EQ(TempRoot::read(toSlashPath(m->getObjPath())), TempRoot::read(c.file));
    }
    // The loaders live in the shared singleton, so they are cleared here to keep them out of later
    // tests.
    res->clearLoaders();
}
