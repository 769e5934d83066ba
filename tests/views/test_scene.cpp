// The edit views' shared scene without GL: attach, detach, select, sort, the pick-element table
// and the gizmo drag arithmetic.
#include "SceneFixture.h"

#include "core/GLNode.h"
#include "views/BaseMeshViewer.h"
#include "views/PickElement.h"
#include "views/TranslateGizmo.h"

#include <QImage>
#include <QPoint>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using SharedScene = mxtest::SharedSceneTest;

TEST_F(SharedScene, AttachLinksMeshAndNamedNode)
{
    auto a = quad("alpha", 0, 0, 1, 1);
    BaseMeshViewer::attachMesh(a);
    ASSERT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 1);
    GLNode *node = BaseMeshViewer::m_share_nodes.getChild(0);
    EXPECT_EQ(a->getNode(), node);
    EXPECT_EQ(node->getName(), "alpha");
    ASSERT_EQ(node->getMeshCount(), 1);
    EXPECT_EQ(node->getMesh(0), a);
    ASSERT_EQ(BaseMeshViewer::m_share_nodes_set.size(), 1u);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes_set.begin()->second, a);
}

// Attaching the same mesh twice is not deduplicated: it gives two root children and two map
// entries for one mesh.
TEST_F(SharedScene, AttachTwiceGivesTwoNodesAndDetachRemovesFirstInMapOrder)
{
    auto a = quad("a", 0, 0, 1, 1);
    BaseMeshViewer::attachMesh(a);
    BaseMeshViewer::attachMesh(a);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 2);
    ASSERT_EQ(BaseMeshViewer::m_share_nodes_set.size(), 2u);
    // The map is ordered by its node-pointer key, not by attach order, so the test reads both
    // nodes from the map instead of assuming which one comes first.
    GLNode *first = BaseMeshViewer::m_share_nodes_set.begin()->first;
    GLNode *second = std::next(BaseMeshViewer::m_share_nodes_set.begin())->first;
    // The mesh names its newer node.
    GLNode *newer = BaseMeshViewer::m_share_nodes.getChild(1);
    // The mesh's back-link follows its latest attach, which is the root's second child.
    EXPECT_EQ(a->getNode(), newer);

    // Only one of the two nodes goes: the one first in map order. The call still reports success.
    EXPECT_TRUE(BaseMeshViewer::detachMesh(a));
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 1);
    ASSERT_EQ(BaseMeshViewer::m_share_nodes_set.size(), 1u);
    // The survivor is the second map entry, both in the map and as the root's only remaining
    // child.
    EXPECT_EQ(BaseMeshViewer::m_share_nodes_set.begin()->first, second);
    EXPECT_EQ(&BaseMeshViewer::m_share_nodes.children().front(), second);
    // The link survives only when it named the node that stays.
    EXPECT_EQ(a->getNode(), newer == first ? nullptr : newer);
}

// attachMeshToParent hangs the child's node under the parent's node rather than under the root, so
// the top-level map keeps only the parent.
TEST_F(SharedScene, ChildMeshesAttachUnderTheirParentAndDetachAlone)
{
    auto parent = quad("parent", 0, 0, 1, 1);
    auto child = quad("child", 0, 0, 1, 1);
    auto stranger = quad("stranger", 0, 0, 1, 1);
    BaseMeshViewer::attachMesh(parent);
    BaseMeshViewer::attachMeshToParent(parent, child);
    BaseMeshViewer::attachMeshToParent(stranger, child); // parent not attached: nothing
    // A count of 1 shows that neither the nested attach nor the refused one added a top-level
    // entry.
    EXPECT_EQ(BaseMeshViewer::m_share_nodes_set.size(), 1u);
    GLNode *parentNode = parent->getNode();
    ASSERT_EQ(parentNode->getChildCount(), 1);
    EXPECT_EQ(child->getNode(), parentNode->getChild(0));
    EXPECT_EQ(child->getNode()->getName(), "child");

    // Detaching a nested mesh removes only its own node from the parent and clears only its own
    // link.
    EXPECT_TRUE(BaseMeshViewer::detachMesh(child));
    EXPECT_EQ(parentNode->getChildCount(), 0);
    EXPECT_EQ(child->getNode(), nullptr);
    EXPECT_EQ(parent->getNode(), parentNode);
    // A second detach, and a detach of a mesh that was never attached, both report false.
    EXPECT_FALSE(BaseMeshViewer::detachMesh(child));
    EXPECT_FALSE(BaseMeshViewer::detachMesh(stranger));
}

TEST_F(SharedScene, DetachingASelectedParentLeavesNoDanglingPointer)
{
    auto parent = quad("parent", 0, 0, 1, 1);
    auto child = quad("child", 0, 0, 1, 1);
    auto other = quad("other", 2, 0, 3, 1);
    BaseMeshViewer::attachMesh(parent);
    BaseMeshViewer::attachMeshToParent(parent, child);
    BaseMeshViewer::attachMesh(other);
    // The second argument replaces the selection when true and adds to it when false. Here the
    // child comes first, then parent and other are added, which gives 3 entries across two tree
    // levels.
    BaseMeshViewer::selectMesh(child, true);
    BaseMeshViewer::selectMesh(parent, false);
    BaseMeshViewer::selectMesh(other, false);
    ASSERT_EQ(BaseMeshViewer::m_selectedSet.size(), 3u);

    // Detached without clearing the selection first: the destroyed nodes leave the selection.
    EXPECT_TRUE(BaseMeshViewer::detachMesh(parent));
    // Removing the parent also destroys the nested node, so both meshes lose their link and their
    // selected flag.
    EXPECT_EQ(parent->getNode(), nullptr);
    EXPECT_EQ(child->getNode(), nullptr);
    EXPECT_FALSE(parent->isSelected());
    EXPECT_FALSE(child->isSelected());
    ASSERT_EQ(BaseMeshViewer::m_selectedSet.size(), 1u);
    // The selection map is keyed like the share map (node to mesh), so only the untouched mesh
    // remains.
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.begin()->second, other);
    // Walking the selection touches only live nodes (ASan would report a freed one).
    BaseMeshViewer::clearSelection();
    // clearSelection resets the flag on meshes still selected, not just the map.
    EXPECT_FALSE(other->isSelected());

    BaseMeshViewer::selectMesh(other, true);
    // detachAll empties the root, the share map and the selection together, and unlinks every
    // mesh.
    BaseMeshViewer::detachAll();
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
    EXPECT_TRUE(BaseMeshViewer::m_share_nodes_set.empty());
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChildCount(), 0);
    EXPECT_EQ(other->getNode(), nullptr);
    // Clearing an already empty selection must do nothing harmful.
    BaseMeshViewer::clearSelection();
}

TEST_F(SharedScene, SelectMeshAddsOrReplaces)
{
    auto a = quad("a", 0, 0, 1, 1);
    auto b = quad("b", 0, 0, 1, 1);
    auto c = quad("c", 0, 0, 1, 1);
    auto loose = quad("loose", 0, 0, 1, 1);
    BaseMeshViewer::attachMesh(a);
    BaseMeshViewer::attachMesh(b);
    // c sits under b, so the replacing select below reaches a nested node.
    BaseMeshViewer::attachMeshToParent(b, c);

    BaseMeshViewer::selectMesh(a, true);
    BaseMeshViewer::selectMesh(b, false);
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.size(), 2u);
    EXPECT_TRUE(a->isSelected());

    // A replacing select drops a's and b's flags and leaves c's node as the only key.
    BaseMeshViewer::selectMesh(c, true);
    ASSERT_EQ(BaseMeshViewer::m_selectedSet.size(), 1u);
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.begin()->first, c->getNode());
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    EXPECT_TRUE(c->isSelected());

    BaseMeshViewer::selectMesh(loose, true); // not attached: selects nothing
    // Even when it selects nothing, a replacing select first drops the earlier selection, so c is
    // gone too.
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
}

TEST_F(SharedScene, DepthSortWaitsForTheEndOfADrag)
{
    auto far = quad("far", 0, 0, 1, 1);
    auto near = quad("near", 0, 0, 1, 1);
    // near is attached first, so before any sort it is child 0; the z values are +5 for near and
    // -5 for far.
    BaseMeshViewer::attachMesh(near);
    BaseMeshViewer::attachMesh(far);
    near->getNode()->setTranslation(Vec3f(0, 0, 5));
    far->getNode()->setTranslation(Vec3f(0, 0, -5));

    BaseMeshViewer::setSortPending();
    auto drag = std::make_unique<TranslateDrag>(); // a drag moving in some view
    // The press and one 1 px update make the drag count as moving in the static movingCount, which
    // is shared by all views.
    drag->press(3, QPoint(0, 0), BaseMeshViewer::m_selectedSet, {});
    drag->update(QPoint(1, 0), BaseMeshViewer::m_selectedSet, 1.0f, 1.0f);
    ASSERT_EQ(TranslateDrag::movingCount(), 1);
    // While any drag is moving, the sort is only deferred: the pending flag stays set and near
    // keeps first place.
    BaseMeshViewer::sortShareNodes();
    EXPECT_TRUE(BaseMeshViewer::m_sortPending);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChild(0)->getName(), "near");

    drag.reset(); // a view destroyed during its drag does not hold the sort back
    EXPECT_EQ(TranslateDrag::movingCount(), 0);
    // With no moving drag the sort runs and clears the flag. far (z -5) now comes before near (z
    // +5).
    BaseMeshViewer::sortShareNodes();
    EXPECT_FALSE(BaseMeshViewer::m_sortPending);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChild(0)->getName(), "far");
    // Sorting relinks nodes; the meshes' links stay valid.
    EXPECT_EQ(far->getNode(), BaseMeshViewer::m_share_nodes.getChild(0));
}

TEST(PickElements, TableAndIdentifierClasses)
{
    PickElementTable table;
    fillPickElementTable(table);
    EXPECT_EQ(table.size(), 39u); // 40 inserts, "face" loses 10004 to "selected bone-xy"

    struct Row
    {
        // Each row holds the id looked up, the identifier expected back (or -1), and the element's
        // name and group.
        unsigned int id;
        int expectedId; // -1: no element
        const char *name;
        int group;
    };
    // Gizmo ids hit exactly. 1500 resolves to marker 1000, 5000 to bone 2010, and 3000000 and
    // 9999999 to 10004, which shows ranged entries. 0, 8 and 10000001 find nothing.
    const Row rows[] = {
        {1, 1, "translate-x", PickGroup_Translate},
        {3, 3, "translate-z", PickGroup_Translate},
        {7, 7, "translate-xyz", PickGroup_Translate},
        {8, -1, "", 0},
        {0, -1, "", 0},
        {12, 12, "rotate-z", PickGroup_Rotate},
        {25, 25, "scale-xz", PickGroup_Scale},
        {30, 30, "mirror", PickGroup_Mirror},
        {1500, 1000, "marker", PickGroup_Object},
        {2007, 2007, "selected marker-xyz", PickGroup_Object},
        {5000, 2010, "bone", PickGroup_Object},
        {10003, 10003, "selected bone-z", PickGroup_Object},
        {10004, 10004, "selected bone-xy", PickGroup_Object},
        {3000000, 10004, "selected bone-xy", PickGroup_Object},
        {9999999, 10004, "selected bone-xy", PickGroup_Object},
        {10000000, 10000000, "mesh object", PickGroup_Object},
        {10000001, -1, "", 0},
    };
    for (const Row &row : rows) {
        // Tags any failure with the row's id, since the rows share one loop.
        SCOPED_TRACE(row.id);
        const PickElement *e = lookupPickElement(table, row.id);
        if (row.expectedId < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        // ASSERT ends this row before a null element is dereferenced.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->identifier, row.expectedId);
        EXPECT_EQ(e->name, row.name);
        EXPECT_EQ(e->group, row.group);
    }
}

TEST(PickElements, ImageDecodesColourIdentifiers)
{
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    // A zero fill makes every untouched pixel decode to id 0.
    image.fill(0);
    image.setPixel(1, 0, qRgba(0x98, 0x96, 0x81, 0xFF)); // 10000001
    image.setPixel(2, 1, qRgba(0, 0, 2, 0x40));           // alpha is ignored
    // The colour reads as red<<16 | green<<8 | blue: 0x98*65536 + 0x96*256 + 0x81 = 10000001.
    EXPECT_EQ(pickIdAt(image, QPoint(1, 0)), 10000001);
    EXPECT_EQ(pickIdAt(image, QPoint(2, 1)), 2);
    EXPECT_EQ(pickIdAt(image, QPoint(0, 0)), 0);
    // A point outside the 4x2 image and a null image both decode to 0 rather than failing.
    EXPECT_EQ(pickIdAt(image, QPoint(9, 0)), 0);
    EXPECT_EQ(pickIdAt(QImage(), QPoint(0, 0)), 0);
}

TEST(TranslateGizmoDrag, TravelAlongAndAcrossTheHandle)
{
    struct Row
    {
        // axis is the handle's direction on screen in pixels; scaleX is the zoom factor and
        // distance is the view distance.
        Vec3f axis;
        QPoint to;
        int handle;
        float scaleX;
        float distance;
        Vec3f expected;
    };
    // Every row presses here, so travel is the difference between to and (50,50).
    const QPoint press(50, 50);
    const Row rows[] = {
        // 100 px along the x handle, scale 1, view distance 2: 100 * 2 * 0.01 = 2 units.
        {Vec3f(80, 0, 0), QPoint(150, 50), 1, 1.0f, 2.0f, Vec3f(2, 0, 0)},
        // Across the handle: nothing.
        {Vec3f(80, 0, 0), QPoint(50, 150), 1, 1.0f, 2.0f, Vec3f(0, 0, 0)},
        // The y handle points up on screen; the mouse moves up (widget y down).
        {Vec3f(0, 60, 0), QPoint(50, 0), 2, 1.0f, 2.0f, Vec3f(0, 1, 0)},
        // Zoomed in twice: half the world distance per pixel.
        {Vec3f(80, 0, 0), QPoint(150, 50), 1, 2.0f, 2.0f, Vec3f(1, 0, 0)},
        // A diagonal screen axis takes the projected travel.
        {Vec3f(30, 40, 0), QPoint(80, 10), 3, 1.0f, 1.0f, Vec3f(0, 0, 0.5f)},
        // An axis without screen length gives no travel (never NaN).
        {Vec3f(0, 0, 0.3f), QPoint(150, 50), 3, 1.0f, 1.0f, Vec3f(0, 0, 0)},
    };
    // A non-zero start checks that only the offset is added to the position.
    const Vec3f start(1, 2, 3);
    for (const Row &row : rows) {
        // The mouse travel, with its y flipped to point up, is projected onto the normalised axis.
        // For example, (80,10) minus (50,50) gives (30,-40), which becomes (30,40); dotted with
        // the axis (30,40) and divided by its length 50, that makes 50 px.
        const float d = TranslateGizmo::dragDistance(row.axis, press, row.to);
        // The offset along the handle's axis (1 x, 2 y, 3 z) is d * distance * 0.01 / scaleX. For
        // example, 50 * 1 * 0.01 / 1 = 0.5 on z.
        const Vec3f t = TranslateGizmo::draggedTranslation(start, row.handle, d, row.scaleX, row.distance);
        // The tolerance absorbs float rounding in the projection.
        EXPECT_NEAR(t.x - start.x, row.expected.x, 1e-5f);
        EXPECT_NEAR(t.y - start.y, row.expected.y, 1e-5f);
        EXPECT_NEAR(t.z - start.z, row.expected.z, 1e-5f);
    }
}
