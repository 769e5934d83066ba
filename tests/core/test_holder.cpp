// The project data holder: set-up from a root folder, items, the nearest head vertex, relative
// paths, the editor configuration and the face-action lists.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;

namespace {

/// A root folder with the shipped reference data under data/ref.
struct HolderFixture : ::testing::Test
{
    mxtest::TempRoot root;
    MainDataHolder holder;

    // Copies the data/ref tree from the folder named by MX_SOURCE_DIR into the temporary root, so
    // tests can delete files from the copy without touching the originals.
    void copyRefData()
    {
        fs::create_directories(root.file("data"));
        fs::copy(std::string(MX_SOURCE_DIR) + "/data/ref", root.file("data/ref"), fs::copy_options::recursive);
    }
    // init needs the reference files in place, so the copy always runs first.
    bool initHolder()
    {
        copyRefData();
        return holder.init(root.path());
    }
};

TEST_F(HolderFixture, InitSetsPathsAndLoadsTheReferenceData)
{
    // init derives every path from the root: data under root/data, projects under root/Projects,
    // templates and scripts under data/tools, and the reference meshes and textures under
    // data/ref.
    ASSERT_TRUE(initHolder());
    const std::string data = root.path() + "/data";
    EXPECT_EQ(holder.m_rootPath, root.path());
    EXPECT_EQ(holder.m_dataPath, data);
    EXPECT_EQ(holder.m_projectsPath, root.path() + "/Projects");
    EXPECT_EQ(holder.m_templatesPath, data + "/tools/templates");
    EXPECT_EQ(holder.m_templatePath, data + "/tools/templates/default");
    EXPECT_EQ(holder.m_refHeadObjPath, data + "/ref/ar_demo3.obj");
    EXPECT_EQ(holder.m_refHeadExObjPath, data + "/ref/ar_demo3_ex.obj");
    EXPECT_EQ(holder.m_defaultArTexPath, data + "/ref/default_ar.png");
    EXPECT_EQ(holder.m_arExTexPath, data + "/ref/ar_demo3_ex.png");
    EXPECT_EQ(holder.m_defaultFrameTexPath, data + "/ref/default_00000.png");
    EXPECT_EQ(holder.m_3dScriptPath, data + "/tools/3d_template/3d_script.js");
    EXPECT_EQ(holder.m_avixScriptPath, data + "/tools/avix_template/script.js");
    EXPECT_EQ(holder.m_avixClothesScriptPath, data + "/tools/avix_template/clothes_script.js");
    EXPECT_EQ(holder.m_projectName, "default");

    // All three heads are loaded with the same override flag value and m_pickable 0.
    for (ObjMesh *m : {&holder.m_ref_head, &holder.m_lowres_head, &holder.m_highres_head}) {
        SCOPED_TRACE(m->getName());
        EXPECT_FALSE(m->m_vertices.empty());
        EXPECT_FALSE(m->m_texcoords.empty());
        EXPECT_TRUE(m->m_overrideOn);
        EXPECT_EQ(m->m_overrideFlags, 0xe4);
        EXPECT_EQ(m->m_pickable, 0);
    }
    EXPECT_EQ(holder.m_ref_head.getName(), "reference_head");
    EXPECT_EQ(holder.m_lowres_head.getName(), "lowres_head");
    EXPECT_EQ(holder.m_highres_head.getName(), "highres_head");
    EXPECT_GT(holder.m_highres_head.m_vertices.size(), holder.m_ref_head.m_vertices.size());
    // The low-resolution head is the same file read with u mirrored.
    ASSERT_EQ(holder.m_lowres_head.m_texcoords.size(), holder.m_ref_head.m_texcoords.size());
    // Index 5 is one sample; any texcoord index should show the mirrored u.
    EXPECT_FLOAT_EQ(holder.m_lowres_head.m_texcoords[5].u, 1.0f - holder.m_ref_head.m_texcoords[5].u);
    // The head index is built over every reference-head vertex; findNearestHeadVertex searches it
    // later.
    EXPECT_EQ(holder.m_headIndex.points().size(), holder.m_ref_head.m_vertices.size());

    EXPECT_EQ(holder.m_2d_template.getName(), "2d_template");
    EXPECT_EQ(holder.m_2d_template.m_vertices.size(), 4u);
    EXPECT_EQ(holder.m_ref_phone.getName(), "phone");
    // The phone mesh uses a different flag value from the heads, and its texture is also loaded as
    // m_phoneImage.
    EXPECT_EQ(holder.m_ref_phone.m_overrideFlags, 0x64);
    EXPECT_EQ(holder.m_ref_phone.m_pickable, 0);
    ASSERT_FALSE(holder.m_ref_phone.m_materials.empty());
    EXPECT_NE(holder.m_ref_phone.m_materials[0].texture.find("phone2.png"), std::string::npos);
    EXPECT_TRUE(holder.m_phoneImage.isValid());

    // Each avix reference mesh gets the same flags and pickable value as the heads.
    for (const ObjMesh &m : holder.m_avixRefMeshes) {
        EXPECT_FALSE(m.m_vertices.empty());
        EXPECT_EQ(m.m_overrideFlags, 0xe4);
        EXPECT_EQ(m.m_pickable, 0);
    }
    // Slot order: male body, male head, female body, female head, maleart..., femaleart...
    EXPECT_NE(holder.m_avixRefMeshes[0].m_path.find("avix_bodyMale.obj"), std::string::npos);
    EXPECT_NE(holder.m_avixRefMeshes[3].m_path.find("avix_headFemale.obj"), std::string::npos);
    EXPECT_NE(holder.m_avixRefMeshes[4].m_path.find("avix_bodyMaleArt.obj"), std::string::npos);
    EXPECT_NE(holder.m_avixRefMeshes[7].m_path.find("avix_headFemaleArt.obj"), std::string::npos);
    // Texture format and ETC quality are 0 after init.
    EXPECT_EQ(holder.m_textureFormat, 0);
    EXPECT_EQ(holder.m_etcHighQuality, 0);
}

TEST_F(HolderFixture, InitWithoutTheHeadFailsCleanly)
{
    // Only the reference head is removed, so init fails on that load and names the missing file on
    // stdout, while the paths set earlier are kept.
    copyRefData();
    fs::remove(root.file("data/ref/ar_demo3.obj"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(holder.init(root.path()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("can not load obj path:" + root.path() + "/data/ref/ar_demo3.obj"), std::string::npos);
    EXPECT_EQ(holder.m_dataPath, root.path() + "/data");

    // Items that need a reference mesh cannot be made; an animation item can.
    for (int type : {1, 2, 3, 5})
        EXPECT_EQ(holder.createItem(type), nullptr) << type;
    // The animation item is still added to the list although init failed.
    EXPECT_NE(holder.createItem(4), nullptr);
    EXPECT_EQ(holder.m_lst_items.size(), 1u);
    Vec3f out3(7, 7, 7);
    Item_2d loose;
    loose.m_type = 1;
    EXPECT_EQ(holder.findNearestHeadVertex(&loose, out3), -1);  // no index built
    // On failure the output vector is left as passed.
    EXPECT_FLOAT_EQ(out3.x, 7);
}

TEST_F(HolderFixture, CreateAndDeleteItems)
{
    ASSERT_TRUE(initHolder());
    const std::string data = root.path() + "/data";

    // Type codes outside 1 to 5 give nullptr and add nothing to the list.
    EXPECT_EQ(holder.createItem(0), nullptr);
    EXPECT_EQ(holder.createItem(6), nullptr);
    EXPECT_TRUE(holder.m_lst_items.empty());

    // dynamic_cast checks that each type code produces the matching Item subclass; a wrong class
    // gives nullptr and fails the ASSERT below.
    auto *i2 = dynamic_cast<Item_2d *>(holder.createItem(1));
    auto *ar1 = dynamic_cast<Item_ar *>(holder.createItem(2));
    auto *ar2 = dynamic_cast<Item_ar *>(holder.createItem(2));
    auto *i3 = dynamic_cast<Item_3d *>(holder.createItem(3));
    auto *an = dynamic_cast<Item_anim *>(holder.createItem(4));
    auto *sv = dynamic_cast<Item_sarvik *>(holder.createItem(5));
    ASSERT_TRUE(i2 && ar1 && ar2 && i3 && an && sv);
    ASSERT_EQ(holder.m_lst_items.size(), 6u);
    // Items are appended in creation order.
    EXPECT_EQ(holder.m_lst_items[0], i2);
    EXPECT_EQ(holder.m_lst_items[5], sv);
    EXPECT_EQ(i2->getType(), 1);
    EXPECT_EQ(ar1->getType(), 2);
    EXPECT_EQ(i3->getType(), 3);
    EXPECT_EQ(an->getType(), 4);
    EXPECT_EQ(sv->getType(), 5);
    // New items start with an empty name.
    for (Item *it : holder.m_lst_items)
        EXPECT_TRUE(it->getName().empty());

    // Each 2D item gets its own copy of the holder's 4-vertex template quad, with the default
    // frame texture, aspect 1, kept ratio and 20 FPS.
    ASSERT_NE(i2->getQuad(), nullptr);
    EXPECT_NE(i2->getQuad(), &holder.m_2d_template);
    EXPECT_EQ(i2->getQuad()->m_vertices.size(), 4u);
    EXPECT_EQ(i2->getTexPath(), data + "/ref/default_00000.png");
    EXPECT_EQ(i2->getTexName(), "default_00000");
    EXPECT_FLOAT_EQ(i2->m_aspect, 1.0f);
    EXPECT_TRUE(i2->m_keepRatio);
    EXPECT_FLOAT_EQ(i2->getFPS(), 20.0f);

    // Each AR item has its own low-resolution copy; both share the holder's high-resolution head.
    EXPECT_NE(ar1->m_mesh, ar2->m_mesh);
    // For an AR item m_mesh is the low-resolution copy itself.
    EXPECT_EQ(ar1->m_mesh, ar1->m_lowresMesh);
    EXPECT_EQ(ar1->m_highresMesh, &holder.m_highres_head);
    EXPECT_EQ(ar2->m_highresMesh, &holder.m_highres_head);
    EXPECT_EQ(ar1->m_mesh->m_texcoords.size(), holder.m_lowres_head.m_texcoords.size());
    EXPECT_EQ(ar1->m_mesh->m_pickable, 0);
    // AR items start with the default_ar texture, while the shared high-resolution head carries
    // the ar_demo3_ex texture.
    EXPECT_EQ(ar1->getTexPath(), data + "/ref/default_ar.png");
    EXPECT_EQ(ar1->m_texName, "default_ar");
    ASSERT_FALSE(ar1->m_mesh->m_materials.empty());
    EXPECT_NE(ar1->m_mesh->m_materials[0].texture.find("default_ar.png"), std::string::npos);
    ASSERT_FALSE(holder.m_highres_head.m_materials.empty());
    EXPECT_NE(holder.m_highres_head.m_materials[0].texture.find("ar_demo3_ex.png"), std::string::npos);

    // 3D and sarvik items get a mesh with the default frame texture; the 3D item also gets the
    // default weight map from data/ref.
    ASSERT_NE(i3->getMesh(), nullptr);
    EXPECT_EQ(i3->getTexName(), "default_00000");
    EXPECT_EQ(i3->getWeightMapPath(), data + "/ref/DefaultWeight.png");
    EXPECT_EQ(i3->getWeightMapName(), "DefaultWeight");
    // An animation item starts with no FBX or animation name.
    EXPECT_TRUE(an->m_fbxName.empty() && an->m_animName.empty());
    ASSERT_NE(sv->getMesh(), nullptr);
    EXPECT_EQ(sv->getTexName(), "default_00000");

    // Deleting: the first time true, the second time (or a stranger) false.
    EXPECT_TRUE(holder.deleteItem(ar1));
    EXPECT_FALSE(holder.deleteItem(ar1));
    Item_anim stranger;
    EXPECT_FALSE(holder.deleteItem(&stranger));
    // Null is refused like any pointer not in the list.
    EXPECT_FALSE(holder.deleteItem(nullptr));
    // Deleting keeps the order of the rest: ar2 moves from index 2 to index 1.
    ASSERT_EQ(holder.m_lst_items.size(), 5u);
    EXPECT_EQ(holder.m_lst_items[1], ar2);
    // The shared head outlives the AR items.
    EXPECT_TRUE(holder.deleteItem(ar2));
    // The holder's high-resolution head is not freed with the last AR item that pointed to it.
    EXPECT_FALSE(holder.m_highres_head.m_vertices.empty());
    // The rest are destroyed with the holder.
}

// Items listed in a new order take the places they had among themselves; the others keep theirs,
// and what the list does not hold (or names twice) changes nothing.
TEST_F(HolderFixture, ItemsTakeANewOrderInThePlacesTheyHad)
{
    ASSERT_TRUE(initHolder());
    // The list starts as a, ar, b, c, so a, b and c hold places 0, 2 and 3.
    Item *a = holder.createItem(1), *ar = holder.createItem(2), *b = holder.createItem(1), *c = holder.createItem(1);
    ASSERT_TRUE(a && ar && b && c);
    Item_anim stranger;
    // Rows apply one after another to the same list. In the first row c, a, b fill places 0, 2 and
    // 3 in that order while ar stays at 1, giving c, ar, a, b. In the second the stranger is
    // ignored and only b's first mention counts, so b, c, a refill places 0, 2 and 3.
    const struct
    {
        std::vector<Item *> order, expected;
    } rows[] = {
        {{c, a, b}, {c, ar, a, b}},
        {{b, &stranger, c, b, a}, {b, ar, c, a}},
        {{ar}, {b, ar, c, a}},
        {{}, {b, ar, c, a}},
        {{a, b, c, ar}, {a, b, c, ar}},
    };
    for (const auto &r : rows) {
        holder.orderItemsAs(r.order);
        EXPECT_EQ(holder.m_lst_items, r.expected);
    }
}

TEST_F(HolderFixture, CreateItemUploadsTexturesOnlyWithACurrentContext)
{
    ASSERT_TRUE(initHolder());
    auto *noGl = dynamic_cast<Item_2d *>(holder.createItem(1));
    ASSERT_NE(noGl, nullptr);
    ASSERT_FALSE(noGl->getQuad()->m_materials.empty());
    // Without a current GL context the first material's texture id stays 0, yet the item is still
    // created.
    EXPECT_EQ(noGl->getQuad()->m_materials[0].texIds[0], 0u);

    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "no display for a GL context";
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    // With a context current, new items upload their textures and get a non-zero id; types 3 and 5
    // are also created under this context.
    ASSERT_TRUE(context.makeCurrent(&surface));
    auto *withGl = dynamic_cast<Item_2d *>(holder.createItem(1));
    auto *ar = dynamic_cast<Item_ar *>(holder.createItem(2));
    ASSERT_TRUE(withGl && ar);
    EXPECT_NE(withGl->getQuad()->m_materials.at(0).texIds[0], 0u);
    EXPECT_NE(holder.createItem(3), nullptr);
    EXPECT_NE(holder.createItem(5), nullptr);
    // The context is released before it and the surface are destroyed at the end of the scope.
    context.doneCurrent();
}

TEST_F(HolderFixture, NearestHeadVertexMirrorsX)
{
    ASSERT_TRUE(initHolder());
    GLNode node;
    auto *i2 = dynamic_cast<Item_2d *>(holder.createItem(1));
    ASSERT_NE(i2, nullptr);
    // The query point comes from the quad's scene node translation, so moving the node moves the
    // query.
    i2->getQuad()->setNode(&node);

    // The smallest squared distance from q to a head vertex (the head is symmetric, so the
    // nearest vertex can be one of several at the same distance).
    auto bruteForce = [&](const Vec3f &q) {
        float bestD = std::numeric_limits<float>::max();
        for (const Vec3f &v : holder.m_ref_head.m_vertices)
            bestD = std::min(bestD, (v - q).lengthSquared());
        return bestD;
    };
    auto distanceTo = [&](int idx, const Vec3f &q) {
        return (holder.m_ref_head.m_vertices.at(static_cast<std::size_t>(idx)) - q).lengthSquared();
    };
    // For p = (30, 20, 80) the search runs at (-30, 20, 80), and the chosen vertex must be as
    // close to that mirrored point as the brute-force minimum. Ties are allowed, so distances are
    // compared rather than indices.
    for (const Vec3f &p : {Vec3f(30, 20, 80), Vec3f(-40, -50, 60), Vec3f(0, 90, 10)}) {
        node.setTranslation(p);
        Vec3f out;
        const int idx = holder.findNearestHeadVertex(i2, out);
        ASSERT_GE(idx, 0);
        EXPECT_FLOAT_EQ(distanceTo(idx, Vec3f(-p.x, p.y, p.z)), bruteForce(Vec3f(-p.x, p.y, p.z)));
        // The head is symmetric in x: only the side of the vertex shows the mirroring.
        if (p.x != 0.0f) {
            EXPECT_LT(out.x * p.x, 0.0f);
        }
        // The output vector is the chosen vertex itself, not the query point.
        EXPECT_EQ(out, holder.m_ref_head.m_vertices[static_cast<std::size_t>(idx)]);
    }
    // Detaching both sets up the no-node case below and stops the quad from pointing at the local
    // node once the test body ends.
    i2->getQuad()->setNode(nullptr);

    // Without a scene node the query is the origin.
    Vec3f out;
    const int origin = holder.findNearestHeadVertex(i2, out);
    ASSERT_GE(origin, 0);
    EXPECT_FLOAT_EQ(distanceTo(origin, Vec3f()), bruteForce(Vec3f()));

    Item *i3 = holder.createItem(3);
    Vec3f untouched(1, 2, 3);
    // A 3D item is not handled: the result is -1 and the output vector is left as passed.
    EXPECT_EQ(holder.findNearestHeadVertex(i3, untouched), -1);
    EXPECT_EQ(untouched, Vec3f(1, 2, 3));
}

TEST(HolderPaths, RelativePathsInTheStoredBackslashForm)
{
    struct Case
    {
        std::string from, to, expected;
    };
    // Inputs may use either separator; doubled backslashes collapse and a trailing separator on
    // the base is ignored. The result uses '\\' and starts with ".\\" inside the base. From
    // /work/Projects/p1 to /work/data/ref/a.png it climbs two levels to /work, giving
    // "..\\..\\data\\ref\\a.png". An empty target gives an empty result.
    const std::vector<Case> cases = {
        {"D:/a/b", "D:/a/b/c/d.png", ".\\c\\d.png"},
        {"D:\\a\\b", "D:\\a\\b\\\\c\\d.png", ".\\c\\d.png"},
        {"/work/Projects/p1", "/work/Projects/p1/res/x.png", ".\\res\\x.png"},
        {"/work/Projects/p1/", "/work/Projects/p1/x.png", ".\\x.png"},
        {"/work/Projects/p1", "/work/data/ref/a.png", "..\\..\\data\\ref\\a.png"},
        {"/work/p", "/work/p/c++/x+y.png", ".\\c++\\x+y.png"},
        {"/work/p", "", ""},
        // No relative path: the target in backslash form.
        {"relative/dir", "/abs/x.png", "\\abs\\x.png"},
        {"C:/a", "D:/a/x.png", "D:\\a\\x.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const std::string from = c.from, to = c.to;
        EXPECT_EQ(MainDataHolder::pathRelativePathTo(from, to), c.expected);
        // The caller's strings are left alone (the root folder is passed here).
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
}

TEST(HolderPaths, RemoveMultiBackslashCollapsesOnlyBackslashes)
{
    // Only runs of '\\' collapse to one; '+' characters are kept even next to backslashes, and an
    // empty string stays empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\\\\b", "a\\b"},
        {"a\\\\\\\\\\\\\\\\\\\\\\\\\\\\b", "a\\b"},
        {".\\c++\\d", ".\\c++\\d"},
        {"x++++y", "x++++y"},
        {"\\+\\", "\\+\\"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainDataHolder::removeMultiBackslash(c.first), c.second) << c.first;
}

/// A holder whose data folder is a temporary one, for the JSON files.
struct ConfigFixture : ::testing::Test
{
    mxtest::TempRoot root;
    MainDataHolder holder;
    // loadConfig can overwrite the global g_avixCreatorUrl, so its value is saved in SetUp and
    // restored in TearDown to keep the tests independent.
    std::string savedUrl;

    void SetUp() override
    {
        // Only m_dataPath is set, and the config file lives at data/config/mxconfig.json under it;
        // writeConfig returns that full path.
        holder.m_dataPath = root.path() + "/data";
        savedUrl = g_avixCreatorUrl;
    }
    void TearDown() override { g_avixCreatorUrl = savedUrl; }
    std::string writeConfig(const std::string &json) { return root.write("data/config/mxconfig.json", json); }
};

TEST_F(ConfigFixture, LoadReadsOnlyWhatIsThere)
{
    // Members absent from the file keep their defaults: bundle type -1 and template name
    // "default".
    writeConfig(R"({"ProjectConfig":{"ProjectType":4,"BodyType":2}})");
    EXPECT_TRUE(holder.loadConfig());
    EXPECT_EQ(holder.m_projectType, 4);
    EXPECT_EQ(holder.m_bodyType, 2);
    EXPECT_EQ(holder.m_bundleType, -1);
    EXPECT_EQ(holder.m_templateName, "default");
    EXPECT_TRUE(holder.m_configLoaded);

    // This second load runs on the same holder, so values missing here are kept from the first
    // load. The URL member sits at the top level, outside ProjectConfig.
    writeConfig(R"({"g_avixCreatorUrl":"http://10.0.0.2:9000","ProjectConfig":{"BundleType":3,"TemplateName":"animation_t","ProjectType":"x"}})");
    EXPECT_TRUE(holder.loadConfig());
    EXPECT_EQ(g_avixCreatorUrl, "http://10.0.0.2:9000");
    EXPECT_EQ(holder.m_bundleType, 3);
    EXPECT_EQ(holder.m_templateName, "animation_t");
    EXPECT_EQ(holder.m_projectType, 4);  // a wrongly typed member counts as absent
}

TEST_F(ConfigFixture, LoadFailures)
{
    // Each case uses a fresh holder so a failure can be checked to leave m_configLoaded false and
    // ProjectType 0. A wrongly typed top-level URL or ProjectConfig fails the whole load, unlike a
    // wrongly typed member inside ProjectConfig.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"broken", R"({"ProjectConfig":{)"},
        {"not an object", "[1,2]"},
        {"url not a string", R"({"g_avixCreatorUrl":5})"},
        {"ProjectConfig not an object", R"({"ProjectConfig":3})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        MainDataHolder fresh;
        fresh.m_dataPath = holder.m_dataPath;
        writeConfig(c.second);
        EXPECT_FALSE(fresh.loadConfig());
        EXPECT_FALSE(fresh.m_configLoaded);
        EXPECT_EQ(fresh.m_projectType, 0);
    }
    // A missing file fails too.
    fs::remove(root.file("data/config/mxconfig.json"));
    EXPECT_FALSE(holder.loadConfig());
}

TEST_F(ConfigFixture, SaveWritesExistingMembersOnly)
{
    // The file has extra members before and after ProjectConfig and holds neither BundleType nor
    // TemplateName.
    const std::string path =
        writeConfig("{ \"first\": [1, 2],\n \"ProjectConfig\": {\"ProjectType\": 4, \"BodyType\": 2},\n \"z\": \"k\" }");
    ASSERT_TRUE(holder.loadConfig());
    holder.m_projectType = 3;
    holder.m_bundleType = 6;
    holder.m_templateName = "other";
    // Save rewrites only the members already in the file, in their order and in compact form:
    // ProjectType becomes 3, BodyType stays 2, the other top-level members are kept, and
    // BundleType and TemplateName are not added.
    ASSERT_TRUE(holder.saveConfig());
    EXPECT_EQ(mxtest::TempRoot::read(path), R"({"first":[1,2],"ProjectConfig":{"ProjectType":3,"BodyType":2},"z":"k"})");
    // No path + ".tmp" file may remain after a save.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Save works from the file now on disk, not the one loaded earlier: this file holds
    // TemplateName and BundleType, so exactly those two get the holder's values "other" and 6.
    writeConfig(R"({"ProjectConfig":{"TemplateName":"a","BundleType":1}})");
    ASSERT_TRUE(holder.saveConfig());
    EXPECT_EQ(mxtest::TempRoot::read(path), R"({"ProjectConfig":{"TemplateName":"other","BundleType":6}})");
}

TEST_F(ConfigFixture, SaveLeavesInvalidFilesUntouched)
{
    // A non-object ProjectConfig, broken JSON and a non-object root all make save fail and leave
    // the text byte for byte as it was; with no file, save fails and creates none.
    const std::vector<std::string> invalid = {R"({"ProjectConfig":[1]})", R"({"ProjectConfig":{"ProjectType":)", "[]"};
    for (const std::string &text : invalid) {
        SCOPED_TRACE(text);
        const std::string path = writeConfig(text);
        EXPECT_FALSE(holder.saveConfig());
        EXPECT_EQ(mxtest::TempRoot::read(path), text);
    }
    fs::remove(root.file("data/config/mxconfig.json"));
    EXPECT_FALSE(holder.saveConfig());
    EXPECT_FALSE(fs::exists(root.file("data/config/mxconfig.json")));
}

TEST_F(ConfigFixture, FaceActionsFollowTheLanguageInBothForms)
{
    // actions.json holds the language-1 list; actions_en.json mixes a plain string, a full object,
    // an object without a name and a number.
    root.write("data/tools/actions.json", R"({"actions":[{"name":"张嘴","condition":"face.open > 0.5"}]})");
    root.write("data/tools/actions_en.json", R"({"actions":["Blink","Nod",{"name":"Open","condition":"c"},{"condition":"x"},7]})");

    // Languages 0 and 2 both read actions_en.json.
    for (int language : {0, 2}) {
        holder.m_language = language;
        ASSERT_TRUE(holder.loadFaceActions());
        const auto list = holder.faceActionList();
        // Three usable entries: a plain string becomes a name with condition "false", and entries
        // without a name or of another type are skipped.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, "Blink");
        EXPECT_EQ(list[0].condition, "false");
        EXPECT_EQ(list[2].name, "Open");
        EXPECT_EQ(list[2].condition, "c");
        // m_faceActions keeps the usable entries as JSON values, with the plain strings turned
        // into objects that have a "name" member.
        ASSERT_TRUE(holder.m_faceActions.IsArray());
        EXPECT_TRUE(holder.m_faceActions[1]["name"].IsString());
    }

    // Language 1 reads actions.json.
    holder.m_language = 1;
    ASSERT_TRUE(holder.loadFaceActions());
    const auto cn = holder.faceActionList();
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].name, "张嘴");
    EXPECT_EQ(cn[0].condition, "face.open > 0.5");
}

TEST_F(ConfigFixture, FaceActionFailures)
{
    holder.m_language = 2;
    // An empty, non-array or wholly unusable list prints a rule count of 0; a missing actions
    // member or broken JSON prints the invalid-file message. After every failure the list is
    // empty.
    const std::vector<std::tuple<const char *, std::string, std::string>> cases = {
        {"empty list", R"({"actions":[]})", "your action rule:0"},
        {"not an array", R"({"actions":"Blink"})", "your action rule:0"},
        {"no usable entry", R"({"actions":[1,{"condition":"c"}]})", "your action rule:0"},
        {"no actions member", R"({"list":["a"]})", "your action json file is invalid"},
        {"broken", R"({"actions":[)", "your action json file is invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        root.write("data/tools/actions_en.json", std::get<1>(c));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(holder.loadFaceActions());
        EXPECT_NE(testing::internal::GetCapturedStdout().find(std::get<2>(c)), std::string::npos);
        EXPECT_TRUE(holder.faceActionList().empty());
    }
}

TEST(ShippedData, FaceActionListsAndConfigurationLoad)
{
    MainDataHolder holder;
    // Points the holder at the data folder in the source tree to check the files that ship.
    holder.m_dataPath = std::string(MX_SOURCE_DIR) + "/data";
    for (int language : {1, 2}) {
        holder.m_language = language;
        ASSERT_TRUE(holder.loadFaceActions());
        // The shipped files use the object form throughout.
        ASSERT_TRUE(holder.m_actionsDoc["actions"].IsArray());
        for (const auto &e : holder.m_actionsDoc["actions"].GetArray()) {
            ASSERT_TRUE(e.IsObject());
            EXPECT_TRUE(e.HasMember("name") && e["name"].IsString());
            EXPECT_TRUE(e.HasMember("condition") && e["condition"].IsString());
        }
        // Each shipped language has at least four actions.
        EXPECT_GE(holder.faceActionList().size(), 4u);
    }
    // The shipped configuration must load as well.
    EXPECT_TRUE(holder.loadConfig());
}

} // namespace
