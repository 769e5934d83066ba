// SceneContorller: items entering and leaving the edit views' shared scene, and texture changes
// on the selection.
#include "SceneFixture.h"

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "support/TempRoot.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

/// The three view fields of the main window's form, as the controller reads them.
struct FakeForm
{
    BaseMeshViewer *p_frontView = nullptr;
    BaseMeshViewer *p_leftView = nullptr;
    BaseMeshViewer *p_freeView = nullptr;
};

// Builds an item whose mesh is a unit quad named after it. Each kind stores the quad through its
// own setter, which meshOf must then look through.
std::unique_ptr<Item> makeItem(int type, const std::string &name)
{
    std::unique_ptr<Item> item;
    auto mesh = mxtest::makeQuad(name, 0, 0, 1, 1);
    mesh->setName(name);
    switch (type) {
    case ItemType_2d: {
        auto i = std::make_unique<Item_2d>();
        i->setQuad(mesh.release());
        // release() stops the unique_ptr from deleting the quad once the item holds the raw
        // pointer.
        item = std::move(i);
        break;
    }
    case ItemType_ar: {
        auto i = std::make_unique<Item_ar>();
        i->setOwnMesh(mesh.release());
        item = std::move(i);
        break;
    }
    case ItemType_3d: {
        auto i = std::make_unique<Item_3d>();
        i->setMesh(mesh.release());
        item = std::move(i);
        break;
    }
    case ItemType_sarvik: {
        auto i = std::make_unique<Item_sarvik>();
        i->setMesh(mesh.release());
        item = std::move(i);
        break;
    }
    // ItemType_anim and any unknown type become an Item_anim with no mesh.
    default:
        item = std::make_unique<Item_anim>();
        break;
    }
    // The type is set explicitly so the item reports the kind that was asked for.
    item->setType(type);
    item->setName(name);
    return item;
}

using SceneController = mxtest::SharedSceneTest;

TEST_F(SceneController, AttachAndDetachEachItemKind)
{
    FakeForm form;
    // The controller reads its views through the form pointer; here all three are null, so no GL
    // is touched.
    SceneContorller scene(&form);
    struct Row
    {
        int type;
        bool hasMesh;
    };
    const Row rows[] = {{ItemType_2d, true}, {ItemType_ar, true}, {ItemType_3d, true},
                        {ItemType_sarvik, true}, {ItemType_anim, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<Item> item = makeItem(row.type, "item");
        // meshOf is static and gives null for the mesh-less anim kind.
        ObjMesh *mesh = SceneContorller::meshOf(item.get());
        EXPECT_EQ(mesh != nullptr, row.hasMesh);

        // Attach succeeds even without a mesh; it simply adds no node.
        EXPECT_TRUE(scene.attachItem(item.get()));
        EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), row.hasMesh ? 1 : 0);
        if (mesh) {
            EXPECT_EQ(mesh->getNode(), BaseMeshViewer::m_share_nodes.getChild(0));
        }

        if (mesh)
            BaseMeshViewer::selectMesh(mesh, true);
        // Detaching an item also drops its mesh from the selection.
        EXPECT_TRUE(scene.detachItem(item.get()));
        EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
        EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 0);
        // A second detach finds nothing to remove, except for items without a mesh.
        EXPECT_EQ(scene.detachItem(item.get()), !row.hasMesh);
        if (mesh) {
            EXPECT_EQ(mesh->getNode(), nullptr);
        }
    }
}

TEST_F(SceneController, DetachNullClearsTheSelectionAndFails)
{
    // The three-view constructor with null views lets the scene logic run without GL.
    SceneContorller scene(nullptr, nullptr, nullptr);
    std::unique_ptr<Item> item = makeItem(ItemType_3d, "m");
    scene.attachItem(item.get());
    BaseMeshViewer::selectMesh(SceneContorller::meshOf(item.get()), true);
    // A null item still clears the whole selection, but removes no node and reports failure.
    EXPECT_FALSE(scene.detachItem(nullptr));
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 1);
    // Cleanup, so the attached node does not outlive the item.
    scene.detachItem(item.get());
}

TEST_F(SceneController, ChildItemHangsUnderItsParentAndGoesWithIt)
{
    SceneContorller scene(nullptr, nullptr, nullptr);
    std::unique_ptr<Item> parent = makeItem(ItemType_3d, "body");
    std::unique_ptr<Item> child = makeItem(ItemType_3d, "hat");
    scene.attachItem(parent.get());
    // The child's node hangs under the parent's node, so the top-level map keeps one entry.
    EXPECT_TRUE(scene.attachItemToParent(parent.get(), child.get()));
    ObjMesh *parentMesh = SceneContorller::meshOf(parent.get());
    ObjMesh *childMesh = SceneContorller::meshOf(child.get());
    ASSERT_NE(childMesh->getNode(), nullptr);
    EXPECT_EQ(childMesh->getNode()->getParent(), parentMesh->getNode());
    EXPECT_EQ(BaseMeshViewer::m_share_nodes_set.size(), 1u);

    // Detaching the parent destroys the child's node as well, which is why the child's own detach
    // then fails.
    EXPECT_TRUE(scene.detachItem(parent.get()));
    EXPECT_EQ(childMesh->getNode(), nullptr);
    EXPECT_FALSE(scene.detachItem(child.get()));
}

TEST_F(SceneController, TextureChangeGoesToTheFirstSelectedMesh)
{
    mxtest::TempRoot root;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    const std::string defaultAr = root.file("ar_default.png");
    const std::string other = root.file("other.png");
    ASSERT_TRUE(image.save(QString::fromStdString(defaultAr)));
    ASSERT_TRUE(image.save(QString::fromStdString(other)));

    std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    // The holder is a shared singleton, so its paths are saved here and restored at the end.
    const std::string oldEx = holder->m_arExTexPath, oldDefault = holder->m_defaultArTexPath;
    // No file is written at this path; the controller is only expected to compare against it.
    holder->m_arExTexPath = root.file("ar_demo_highres.png");
    holder->m_defaultArTexPath = defaultAr;

    SceneContorller scene(nullptr, nullptr, nullptr);
    std::unique_ptr<Item> first = makeItem(ItemType_3d, "first");
    std::unique_ptr<Item> second = makeItem(ItemType_3d, "second");
    scene.attachItem(first.get());
    scene.attachItem(second.get());
    ObjMesh *m1 = SceneContorller::meshOf(first.get());
    ObjMesh *m2 = SceneContorller::meshOf(second.get());
    // Reads the first material's texture path, or an empty string when the mesh has no materials.
    auto texture = [](ObjMesh *m) { return m->m_materials.empty() ? std::string() : m->m_materials[0].texture; };

    scene.onItemChangeTexture(other); // nothing selected: no change
    EXPECT_EQ(texture(m1), "");
    EXPECT_EQ(texture(m2), "");

    BaseMeshViewer::selectMesh(m1, true);
    BaseMeshViewer::selectMesh(m2, false);
    // The selection map is ordered by node key, not by select order, so the test asks the map
    // which mesh is first.
    ObjMesh *firstInMap = BaseMeshViewer::m_selectedSet.begin()->second;
    ObjMesh *secondInMap = firstInMap == m1 ? m2 : m1;
    scene.onItemChangeTexture(holder->m_arExTexPath); // the demo texture becomes the default one
    // Only the first mesh in map order changes, and it gets the default path instead of the demo
    // one.
    EXPECT_EQ(texture(firstInMap), defaultAr);
    EXPECT_EQ(texture(secondInMap), "");

    holder->m_arExTexPath = oldEx;
    holder->m_defaultArTexPath = oldDefault;
    // Detach both items so no node outlives its item.
    scene.detachItem(first.get());
    scene.detachItem(second.get());
}

TEST_F(SceneController, AttachingRefreshesTheViewsTextures)
{
    // GL views need a display; without one the test is skipped rather than failed.
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "no X display for GL";
    mxtest::TempRoot root;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const std::string path = root.file("blue.png");
    ASSERT_TRUE(image.save(QString::fromStdString(path)));

    BaseMeshViewer front, left;
    // m_viewIndex picks which texIds slot a view fills.
    front.m_viewIndex = 0;
    left.m_viewIndex = 1;
    for (BaseMeshViewer *v : {&front, &left}) {
        v->resize(64, 64);
        v->show();
        // Waiting for exposure gives each shown view its GL context before the attach refreshes
        // textures.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    }
    // A view that was never shown has no GL yet; refreshing it must be harmless.
    BaseMeshViewer hidden;
    hidden.m_viewIndex = 2;
    FakeForm form{&front, &left, &hidden};
    SceneContorller scene(&form);

    std::unique_ptr<Item> item = makeItem(ItemType_3d, "textured");
    ObjMesh *mesh = SceneContorller::meshOf(item.get());
    // The texture is loaded before the attach, so the attach's refresh creates a GL texture in
    // each shown view.
    mesh->loadTexture(path.c_str());
    scene.attachItem(item.get());
    ASSERT_EQ(mesh->m_materials.size(), 1u);
    // Each view holds its own GL texture in its own slot.
    EXPECT_NE(mesh->m_materials[0].texIds[0], 0u);
    EXPECT_NE(mesh->m_materials[0].texIds[1], 0u);
    // Slot 3 belongs to no view here, so it stays 0.
    EXPECT_EQ(mesh->m_materials[0].texIds[3], 0u);
    scene.detachItem(item.get());
}

} // namespace
