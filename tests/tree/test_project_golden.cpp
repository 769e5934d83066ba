// Saved projects keep their bytes: a 2D, a 3D and an Avix project, each made through the project
// tree with settings that differ from the defaults, save to exactly the files kept in
// tests/fixtures/project (written by the editor before its code was reorganised). Set
// MX_WRITE_GOLDEN=1 to rewrite them after a deliberate format change.
#include <cstdlib>
#include <fstream>
#include <functional>

#include "TreeFixture.h"
#include "core/ResourceManager.h"

using mxtest::TempRoot;
using mxtest::TreeFixture;

namespace {

class ProjectGolden : public TreeFixture
{
protected:
    std::string projectFile(const std::string& name) const
    {
        return root.path() + "/Projects/" + name + "/" + name + ".mxproj";
    }

    /// Makes the project, fills it, saves it and compares the bytes with the kept file.
    void check(const std::string& name, const std::function<void()>& fill)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tree->createProject(name));
        ResourceManager::getInstance()->m_computerName = "golden-host";
        fill();
        ASSERT_TRUE(tree->saveProject());
        const std::string saved = TempRoot::read(projectFile(name));
        const std::string golden = std::string(MX_FIXTURES_DIR) + "/project/" + name + ".mxproj";
        if (std::getenv("MX_WRITE_GOLDEN"))
            std::ofstream(golden, std::ios::binary | std::ios::trunc) << saved;
        const std::string expected = TempRoot::read(golden);
        ASSERT_FALSE(expected.empty()) << golden;
        EXPECT_EQ(saved, expected);

        // Opened again and saved unchanged, the file keeps its bytes.
        tree->clearCurrentProject();
        tree = std::make_unique<TreeViewController>(&ui);
        tree->setupTreeGroups();
        ASSERT_TRUE(tree->openProject(projectFile(name)));
        ASSERT_TRUE(tree->saveProject());
        EXPECT_EQ(TempRoot::read(projectFile(name)), expected);
    }
};

TEST_F(ProjectGolden, TwoDimensionalProject)
{
    const std::string tex = root.write("art/frame_00000.png", "x");
    check("golden2d", [&] {
        addSample2dAndArItems(tex);
        item2d(tree->findItemByName("plain"))->setFPS(0.1f);
        holder->m_textureFormat = 1;
        holder->m_etcHighQuality = 1;
    });
}

TEST_F(ProjectGolden, ThreeDimensionalProject)
{
    const std::string tex = root.write("art/weights.png", "w");
    check("golden3d", [&] {
        QTreeWidgetItem* mesh = add(TreeGroup_3D, "mesh");
        auto* m = static_cast<Item_3d*>(item(mesh));
        m->setPosition(1.0f, 2.0f, 3.0f);
        m->setScale(4.0f, 5.0f, 6.0f);
        m->setRotation(10.0f, -35.5f, 120.0f);
        m->setWeightMapPath(tex);
        m->setWeightMapName("w");
        QTreeWidgetItem* anim = add(TreeGroup_Anim, "walk");
        auto* w = static_cast<Item_anim*>(item(anim));
        w->m_itemMesh = "mesh";
        w->m_headNode = "Head";
        w->setPhysical(true);
        w->setLoopCnt(7);
        w->setTriggerStart(TriggerType_faceaction);
        w->m_triggerNextNodes = {"mesh"};
    });
}

TEST_F(ProjectGolden, AvixProject)
{
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_clothes;
    holder->m_bodyType = BodyType_FemaleArt;
    check("goldenavix", [&] {
        QTreeWidgetItem* part = add(TreeGroup_3D, "part");
        static_cast<Item_3d*>(item(part))->setScale(0.75f, 0.75f, 0.75f);
        QTreeWidgetItem* anim = add(TreeGroup_Anim, "wave");
        auto* w = static_cast<Item_anim*>(item(anim));
        w->setPhysical(true);
        w->m_triggerNextNodes = {"part"};
    });
}

} // namespace
