// The item kinds: defaults, names, the 2D display-mode state machine, flips, depth rules and the
// transforms that go through the mesh's scene node.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/ObjMesh.h"

namespace {

/// A unit quad like the holder's quad template.
/// A mesh that counts how many of its kind are alive.
struct CountedMesh : ObjMesh
{
    // Shared by every CountedMesh: each constructor adds one and each destructor takes one away.
    // The ownership test reads it to count live meshes, so it returns to its starting value only
    // when each mesh is destroyed exactly once.
    static int alive;
    CountedMesh() { ++alive; }
    ~CountedMesh() override { --alive; }
};
// Starts at zero, and the ownership test asserts zero before it creates anything. A CountedMesh
// left alive by an earlier test in the same process would make that assertion fail.
int CountedMesh::alive = 0;

// Mesh picks the concrete class that is allocated, so CountedMesh quads can be built too. The
// result is returned as ObjMesh* so it can go straight into the items' mesh setters. The caller
// owns it until it hands it to an item.
template <class Mesh = ObjMesh>
ObjMesh *makeQuad()
{
    auto *m = new Mesh();
    // Four corners of a unit square centred on the origin in the z = 0 plane, listed
    // counter-clockwise from the lower left.
    m->m_vertices = {Vec3f(-0.5f, -0.5f, 0), Vec3f(0.5f, -0.5f, 0), Vec3f(0.5f, 0.5f, 0), Vec3f(-0.5f, 0.5f, 0)};
    // The fourth corner is (0.25, 0.75), not (0, 1), so u and v differ there. A vertical flip
    // turns its v into 0.25, which the flip test checks, and a horizontal flip turns its u into
    // 0.75.
    m->m_texcoords = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0.25f, 0.75f)};
    ObjFace f;
    // A single four-corner face whose vertex and texcoord indices are both 0..3. The mesh has no
    // normals, so each normal index is -1 rather than a position in an empty list.
    f.count = 4;
    for (int i = 0; i < 4; ++i) {
        f.vertex[i] = i;
        f.texcoord[i] = i;
        f.normal[i] = -1;
    }
    m->m_faces.push_back(f);
    return m;
}

// Compares each component with an absolute tolerance. The default 1e-4 suits node positions; angle
// checks pass the looser 2e-3.
void expectVec(const Vec3f &v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Each row pairs a kind's factory with checks for that kind alone. The loop at the end runs the
// checks every kind shares first, then the row's own check.
TEST(Items, DefaultsPerKind)
{
    struct Row
    {
        const char *kind;
        // Returns a raw new item; the loop takes ownership with unique_ptr<Item>, so each item is
        // destroyed through its base pointer.
        std::function<Item *()> make;
        std::function<void(Item *)> check;
    };
    const std::vector<Row> rows = {
        {"2d", [] { return new Item_2d(); },
         [](Item *i) {
             // The cast matches the factory in the same row. Moving a check into another row would
             // read the item as the wrong type.
             auto *it = static_cast<Item_2d *>(i);
             EXPECT_TRUE(it->m_keepRatio);
             EXPECT_FLOAT_EQ(it->m_aspect, 1.0f);
             EXPECT_EQ(it->m_displayMode, 0);
             EXPECT_TRUE(it->getHighTavo());
             // 2D items start with node type 0; the 3D row expects 2.
             EXPECT_EQ(it->getNodeType(), 0);
             EXPECT_FALSE(it->getFlipHorizontal() || it->getFlipVertical() || it->getIsBackground()
                          || it->getIsBackground2() || it->getIsBackground3() || it->getIsFullScreen()
                          || it->getIsLandscape() || it->getIsTrackHand() || it->getEnableDepthTest());
             EXPECT_EQ(it->getRotationType(), 0);
             EXPECT_EQ(it->m_handAct, 0);
             EXPECT_EQ(it->getQuad(), nullptr);
             EXPECT_EQ(it->m_parent, nullptr);
             EXPECT_TRUE(it->m_children.empty());
         }},
        {"ar", [] { return new Item_ar(); },
         [](Item *i) {
             auto *it = static_cast<Item_ar *>(i);
             EXPECT_FALSE(it->getAdvBlend() || it->getHighRes() || it->getWrapAR());
             EXPECT_EQ(it->m_mesh, nullptr);
             EXPECT_EQ(it->m_lowresMesh, nullptr);
             EXPECT_EQ(it->m_highresMesh, nullptr);
             EXPECT_TRUE(it->getTexPath().empty() && it->getFacePath().empty());
         }},
        {"3d", [] { return new Item_3d(); },
         [](Item *i) {
             auto *it = static_cast<Item_3d *>(i);
             EXPECT_EQ(it->getNodeType(), 2);
             EXPECT_EQ(it->m_isEye, 0);
             EXPECT_EQ(it->getMesh(), nullptr);
             // Both the blend-shape list and the coefficient map come pre-sized to 56 entries, all
             // empty. They are not grown later on demand.
             ASSERT_EQ(it->m_blendShapes.size(), 56u);
             for (ObjMesh *m : it->m_blendShapes)
                 EXPECT_EQ(m, nullptr);
             ASSERT_EQ(it->m_coefMap.size(), 56u);
             for (const auto &l : it->m_coefMap)
                 EXPECT_TRUE(l.empty());
             EXPECT_TRUE(it->m_params.empty() && it->m_paramIndex.empty());
             EXPECT_TRUE(it->m_transform.empty() && it->m_translate.empty() && it->m_rotate.empty()
                         && it->m_scale.empty() && it->m_cacheFrames.empty());
         }},
        {"anim", [] { return new Item_anim(); },
         [](Item *i) {
             auto *it = static_cast<Item_anim *>(i);
             EXPECT_EQ(it->m_expressionCount, 56);
             EXPECT_FALSE(it->isPhysical());
             EXPECT_EQ(it->m_rootBone, 0);
             EXPECT_EQ(it->m_frameCount, 0);
             EXPECT_EQ(it->m_boneCount, 0);
             EXPECT_TRUE(it->m_fbxName.empty() && it->m_animName.empty() && it->m_itemMesh.empty());
             EXPECT_TRUE(it->m_bones.empty() && it->m_skel0.empty() && it->m_keyMatrices.empty());
         }},
        {"sarvik", [] { return new Item_sarvik(); },
         [](Item *i) {
             auto *it = static_cast<Item_sarvik *>(i);
             EXPECT_TRUE(it->m_keepRatio);
             EXPECT_FALSE(it->m_flipHorizontal || it->m_flipVertical);
             EXPECT_FLOAT_EQ(it->m_aspect, 1.0f);
             EXPECT_EQ(it->getMesh(), nullptr);
         }},
    };
    // SCOPED_TRACE tags any failure with the row's kind, since the shared expectations read the
    // same for every kind.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        std::unique_ptr<Item> item(r.make());
        // What every kind shares.
        EXPECT_TRUE(item->getName().empty());
        // With the names test: trigger start 1 is "newface", trigger end 0 is "default", and loop
        // type 0 is "infinite".
        EXPECT_FLOAT_EQ(item->getFPS(), 20.0f);
        EXPECT_EQ(item->getTriggerStart(), 1);
        EXPECT_EQ(item->getTriggerEnd(), 0);
        EXPECT_EQ(item->getLoopType(), 0);
        EXPECT_EQ(item->getLoopCnt(), 1);
        // The default actions are the literal text "null", not empty strings.
        EXPECT_EQ(item->getStartAction(), "null");
        EXPECT_EQ(item->getEndAction(), "null");
        EXPECT_TRUE(item->getNeedKeepFaceAction());
        EXPECT_FALSE(item->getBeTriggered());
        EXPECT_FALSE(item->getIsActiveOnce());
        EXPECT_TRUE(item->m_triggerNextNodes.empty());
        r.check(item.get());
    }
}

TEST(Items, TriggerAndLoopNames)
{
    // Each entry is (code, start name, end name). Code 4 is "handaction" only as a start trigger;
    // as an end trigger it falls back to "default". Codes 0, 5 and -1 name nothing, and -1 and 5
    // sit outside the named range on both sides.
    const std::vector<std::tuple<int, std::string, std::string>> triggers = {
        {1, "newface", "newface"},         {2, "alwaysrender", "alwaysrender"}, {3, "faceaction", "faceaction"},
        {4, "handaction", "default"},      {0, "default", "default"},           {5, "default", "default"},
        {-1, "default", "default"},
    };
    // The trigger and loop accessors are the ones the shared defaults reach through Item*, so any
    // kind would serve here.
    Item_anim item;
    for (const auto &t : triggers) {
        item.setTriggerStart(std::get<0>(t));
        item.setTriggerEnd(std::get<0>(t));
        EXPECT_EQ(item.getTriggerStartName(), std::get<1>(t)) << std::get<0>(t);
        EXPECT_EQ(item.getTriggerEndName(), std::get<2>(t)) << std::get<0>(t);
    }
    // Only 0..2 have names; 3 and -1 on either side fall back to "default".
    const std::vector<std::pair<int, std::string>> loops = {
        {0, "infinite"}, {1, "loopcnt"}, {2, "loop1stay"}, {3, "default"}, {-1, "default"}};
    for (const auto &l : loops) {
        item.setLoopType(l.first);
        EXPECT_EQ(item.getLoopTypeName(), l.second) << l.first;
    }

    // An empty list gives an empty string. Otherwise every name is followed by ';', the last one
    // included, so the result is "a;b;" and not "a;b".
    EXPECT_EQ(item.getTriggerNextNodesString(), "");
    item.m_triggerNextNodes = {"a", "b"};
    EXPECT_EQ(item.getTriggerNextNodesString(), "a;b;");
}

/// A 2D item whose quad sits in a scene node, laid out as the tree lays out a new item.
struct Item2dFixture : ::testing::Test
{
    // Declared before item, so it is built first and destroyed last. The item's quad points at
    // this node, and the node therefore outlives the item's destruction.
    GLNode node;
    Item_2d item;

    // The layout set here (z 80, scale 100 x 150, aspect 1.5) is the one that switching back to
    // mode 0 must restore. Note that 150 / 100 matches the aspect.
    void SetUp() override
    {
        // The quad must be given to the item before setNode, because getQuad returns null until
        // then. The item owns the quad from here on.
        item.setQuad(makeQuad());
        item.getQuad()->setNode(&node);
        item.m_aspect = 1.5f;
        node.setTranslation(Vec3f(0, 0, 80));
        node.setScale(Vec3f(100, 150, 1));
    }
    // Both helpers read the node directly rather than the item's getters, so the checks see what
    // the scene sees.
    Vec3f pos() const { return node.getTranslation(); }
    Vec3f scale() const { return node.getScale(); }
};

TEST_F(Item2dFixture, FlipsChangeTextureCoordinatesOncePerChange)
{
    const std::vector<Vec2f> original = item.getQuad()->m_texcoords;
    // Cleared so the check below proves that the flip itself marks the quad dirty.
    item.getQuad()->m_dirty = false;
    item.setFlipHorizontal(true);
    // Setting the same value twice must change the coordinates only once. Had the second call
    // mirrored again, u would be back to its original value and the loop below would fail.
    item.setFlipHorizontal(true);
    EXPECT_TRUE(item.getFlipHorizontal());
    EXPECT_TRUE(item.getQuad()->m_dirty);
    for (std::size_t i = 0; i < original.size(); ++i) {
        // Horizontal flip maps u to 1 - u and leaves v alone; for example, corner 3 goes from
        // (0.25, 0.75) to (0.75, 0.75).
        EXPECT_FLOAT_EQ(item.getQuad()->m_texcoords[i].u, 1.0f - original[i].u);
        EXPECT_FLOAT_EQ(item.getQuad()->m_texcoords[i].v, original[i].v);
    }
    item.setFlipVertical(true);
    // Vertical flip maps v to 1 - v, so corner 3's v of 0.75 becomes 0.25.
    EXPECT_FLOAT_EQ(item.getQuad()->m_texcoords[3].v, 0.25f);
    item.setFlipHorizontal(false);
    item.setFlipVertical(false);
    // This is exact equality. It holds because 0, 1, 0.25 and 0.75 survive 1 - (1 - x) in float
    // without rounding.
    EXPECT_EQ(item.getQuad()->m_texcoords, original);
}

TEST_F(Item2dFixture, FullScreenLandscapeAndBack)
{
    // Mode 3 moves the node to z 519 with scale 380 x 672, drops keepRatio and makes the quad
    // unpickable.
    item.switchDisplayMode(3);
    expectVec(pos(), 0, 0, 519);
    expectVec(scale(), 380, 672, 1);
    EXPECT_TRUE(item.getIsFullScreen());
    EXPECT_FALSE(item.m_keepRatio);
    EXPECT_EQ(item.getQuad()->m_pickable, 0);

    // Landscape swaps the x and y scales: 380 x 672 becomes 672 x 380.
    item.setIsLandscape(true);
    expectVec(scale(), 672, 380, 1);

    // Leaving mode 3 puts back the position and scale the node had before (z 80, 100 x 150). It
    // also clears landscape and restores keepRatio and pickability.
    item.switchDisplayMode(0);
    expectVec(pos(), 0, 0, 80);
    expectVec(scale(), 100, 150, 1);
    EXPECT_FALSE(item.getIsLandscape());
    EXPECT_FALSE(item.getIsFullScreen());
    EXPECT_EQ(item.getDisplayMode(), 0);
    EXPECT_TRUE(item.m_keepRatio);
    EXPECT_EQ(item.getQuad()->m_pickable, 1);
}

TEST_F(Item2dFixture, DisplayModeSequences)
{
    // For each step: the mode to switch to, whether to turn on landscape afterwards, and the
    // expected node position, scale, depth test and pickability.
    struct Step
    {
        int mode;
        bool landscape;
        Vec3f pos, scale;
        bool depth;
        int pickable;
    };
    // Every transition between modes, through the same item, including landscape layouts.
    const std::vector<Step> steps = {
        {1, false, {0, 0, 520}, {100, 150, 1}, false, 1},
        {2, false, {0, -16, -520}, {625, 1111.25f, 1}, false, 0},
        {4, false, {0, -16, -518}, {625, 1111.25f, 1}, true, 0},
        {4, true, {0, 0, -518}, {1111.25f, 625, 1}, true, 0},
        {3, false, {0, 0, 519}, {380, 672, 1}, false, 0},
        {3, true, {0, 0, 519}, {672, 380, 1}, false, 0},
        {5, false, {0, 0, 80}, {100, 150, 1}, false, 1},
        {2, false, {0, -16, -520}, {625, 1111.25f, 1}, false, 0},
        {1, false, {0, 0, 520}, {100, 150, 1}, false, 1},
        {0, false, {0, 0, 80}, {100, 150, 1}, false, 1},
        {4, false, {0, -16, -518}, {625, 1111.25f, 1}, true, 0},
        {0, false, {0, 0, 80}, {100, 150, 1}, false, 1},
    };
    // Traced: mode 1 keeps the 100 x 150 scale and moves only to z 520. Mode 2 goes to (0, -16,
    // -520) at 625 x 1111.25. Mode 4 shares that scale at z -518 with depth test on, and landscape
    // there swaps the scale and puts y at 0. Going from 3 straight to 5 still gives back z 80 and
    // 100 x 150.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " mode " + std::to_string(s.mode));
        // Landscape is set after the switch, because the switch itself clears it.
        item.switchDisplayMode(s.mode);
        if (s.landscape)
            item.setIsLandscape(true);
        expectVec(pos(), s.pos.x, s.pos.y, s.pos.z);
        expectVec(scale(), s.scale.x, s.scale.y, s.scale.z);
        EXPECT_EQ(item.getEnableDepthTest(), s.depth);
        EXPECT_EQ(item.getQuad()->m_pickable, s.pickable);
        EXPECT_EQ(item.getDisplayMode(), s.mode);
        // Exactly the flag of the current mode is set.
        EXPECT_EQ(item.getIsBackground(), s.mode == 1);
        EXPECT_EQ(item.getIsBackground2(), s.mode == 2);
        EXPECT_EQ(item.getIsFullScreen(), s.mode == 3);
        EXPECT_EQ(item.getIsBackground3(), s.mode == 4);
        EXPECT_EQ(item.getIsTrackHand(), s.mode == 5);
        // Only modes 3 and 4 keep landscape. A landscape turned on in an earlier step must be gone
        // after any other switch.
        if (s.mode != 3 && s.mode != 4) {
            EXPECT_FALSE(item.getIsLandscape());
        }
    }
    // The current mode again changes nothing.
    node.setTranslation(Vec3f(1, 2, 3));
    item.switchDisplayMode(0);
    expectVec(pos(), 1, 2, 3);
}

TEST_F(Item2dFixture, DepthAndPositionRulesOfTheModes)
{
    // zAsked is passed to setZ and zStored is what getZ should return; xStored is the expected x
    // after setX(5).
    struct Case
    {
        int mode;
        float zAsked, zStored;
        float xStored;
    };
    // Modes 1, 3 and 4 hold their own depths (520, 519, -518) whatever z is asked, and mode 3 also
    // pins x and y to 0. Mode 2 accepts z = 10, even though switching into it placed the node at
    // -520.
    const std::vector<Case> cases = {
        {0, 10, 10, 5}, {1, 10, 520, 5}, {2, 10, 10, 5}, {3, 10, 519, 0}, {4, 10, -518, 5}, {5, 10, 10, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        item.switchDisplayMode(c.mode);
        item.setZ(c.zAsked);
        item.setX(5);
        item.setY(7);
        EXPECT_FLOAT_EQ(item.getZ(), c.zStored);
        EXPECT_FLOAT_EQ(item.getX(), c.xStored);
        EXPECT_FLOAT_EQ(item.getY(), c.mode == 3 ? 0.0f : 7.0f);
        // Every case then starts its switch from mode 0.
        item.switchDisplayMode(0);
    }
    item.setWidth(40);
    item.setHeight(30);
    EXPECT_FLOAT_EQ(item.getWidth(), 40);
    EXPECT_FLOAT_EQ(item.getHeight(), 30);
    // Width and height set only the x and y scale; the z scale stays 1.
    EXPECT_FLOAT_EQ(node.getScale().z, 1.0f);
}

TEST_F(Item2dFixture, GroupNodeHidesItsQuad)
{
    // Node type 1 hides the quad, and setting type 3 afterwards shows it again.
    item.setNodeType(1);
    EXPECT_FALSE(item.getQuad()->isVisible());
    item.setNodeType(3);
    EXPECT_TRUE(item.getQuad()->isVisible());
}

TEST(Items, MeshWithoutSceneNodeGivesDefaults)
{
    // A new item's mesh is not in the shared scene until the tree attaches it.
    Item_2d i2;
    // The quad is never given a node, so the setters below have no effect. Position getters return
    // 0 and size getters return 1, yet the display mode is still recorded.
    i2.setQuad(makeQuad());
    i2.setX(3);
    i2.setZ(4);
    i2.setWidth(9);
    i2.switchDisplayMode(3);
    i2.setIsLandscape(true);
    EXPECT_EQ(i2.getDisplayMode(), 3);
    EXPECT_FLOAT_EQ(i2.getX(), 0);
    EXPECT_FLOAT_EQ(i2.getZ(), 0);
    EXPECT_FLOAT_EQ(i2.getWidth(), 1);
    EXPECT_FLOAT_EQ(i2.getHeight(), 1);
    i2.switchDisplayMode(0);

    // Without a quad, a flip request is ignored (the flag stays false) and width reads 1.
    Item_2d noQuad;
    noQuad.switchDisplayMode(2);
    noQuad.setFlipHorizontal(true);
    EXPECT_FALSE(noQuad.getFlipHorizontal());
    EXPECT_FLOAT_EQ(noQuad.getWidth(), 1);

    // setZ reads back 0 both before any mesh and with a mesh that has no node.
    Item_ar ar;
    ar.setZ(5);
    EXPECT_FLOAT_EQ(ar.getZ(), 0);
    ar.setOwnMesh(makeQuad());
    ar.setZ(5);
    EXPECT_FLOAT_EQ(ar.getZ(), 0);

    Item_3d i3;
    // The first pass has no mesh; the second has a mesh without a node. In both, every getter
    // returns the zero vector, scale included, rather than 1.
    for (int withMesh = 0; withMesh < 2; ++withMesh) {
        if (withMesh)
            i3.setMesh(makeQuad());
        i3.setPosition(1, 2, 3);
        i3.setScale(2, 2, 2);
        i3.setRotation(10, 20, 30);
        expectVec(i3.getPosition(), 0, 0, 0);
        expectVec(i3.getScale(), 0, 0, 0);
        expectVec(i3.getRotation(), 0, 0, 0);
    }

    // setFullScreen still records mode 3 and drops keepRatio when no node is attached.
    Item_sarvik sv;
    sv.setMesh(makeQuad());
    sv.setFullScreen();
    EXPECT_EQ(sv.m_displayMode, 3);
    EXPECT_FALSE(sv.m_keepRatio);
}

TEST(Items, ArZOrderAndSarvikFullScreenUseTheNode)
{
    GLNode arNode, svNode;
    Item_ar ar;
    ar.setOwnMesh(makeQuad());
    ar.m_mesh->setNode(&arNode);
    arNode.setTranslation(Vec3f(1, 2, 3));
    // Only the z component of the translation changes: (1, 2, 3) becomes (1, 2, -7).
    ar.setZ(-7);
    expectVec(arNode.getTranslation(), 1, 2, -7);
    EXPECT_FLOAT_EQ(ar.getZ(), -7);

    Item_sarvik sv;
    sv.setMesh(makeQuad());
    sv.getMesh()->setNode(&svNode);
    // Gives the same placement as Item_2d mode 3: z 519, 380 x 672.
    sv.setFullScreen();
    expectVec(svNode.getTranslation(), 0, 0, 519);
    expectVec(svNode.getScale(), 380, 672, 1);
}

TEST(Items, EulerRoundTripThroughTheNode)
{
    GLNode node;
    Item_3d item;
    item.setMesh(makeQuad());
    item.getMesh()->setNode(&node);

    // These are degrees, including x and z beyond 90 (170, 120) and y at -80, checked to within
    // 2e-3 degrees.
    const std::vector<Vec3f> angles = {{90, 0, 0},   {0, 45, 0},    {0, 0, -60},  {10, 20, 30},
                                       {-30, 60, 120}, {170, -80, 5}, {0, 0, 0}};
    for (const Vec3f &a : angles) {
        SCOPED_TRACE(std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(a.z));
        item.setRotation(a.x, a.y, a.z);
        expectVec(item.getRotation(), a.x, a.y, a.z, 2e-3f);
    }
    // x = 90 maps +y onto +z: the rotation really is applied to the node.
    item.setRotation(90, 0, 0);
    // A quarter turn about x maps (0, 1, 0) to (0, 0, 1). That holds only if the angles really
    // reached the node's matrix.
    const Mat3f r = node.getRotation();
    const Vec3f y = r * Vec3f(0, 1, 0);
    expectVec(y, 0, 0, 1);

    // Gimbal lock: pitch of exactly 90 degrees gives ay = 90 and ax = 0.
    item.setRotation(0, 90, 0);
    const Vec3f g = item.getRotation();
    EXPECT_NEAR(g.y, 90.0f, 1e-3f);
    EXPECT_NEAR(g.x, 0.0f, 1e-3f);

    // These are the Vec3f overloads of the setters used earlier with three numbers.
    item.setPosition(Vec3f(4, 5, 6));
    item.setScale(Vec3f(1, 2, 3));
    expectVec(item.getPosition(), 4, 5, 6);
    expectVec(item.getScale(), 1, 2, 3);
    // The rotation survives a scale change (the node keeps R and S apart).
    expectVec(item.getRotation(), 0, 90, 0, 2e-3f);
}

TEST(Items, AnglesSetComeBackExactlySoSavingNeverDrifts)
{
    GLNode node;
    Item_3d item;
    item.setMesh(makeQuad());
    item.getMesh()->setNode(&node);

    // A project stores the angles it reads back: they must be the angles the user typed, or
    // every save and open would move the item a little (10 used to come back as 9.999999).
    const std::vector<Vec3f> typed = {{10, 0, 0}, {0, -35.5f, 0}, {170, -80, 5}, {12.25f, 33.3f, -7.1f}};
    for (const Vec3f &a : typed) {
        // This is exact equality, not a tolerance. Passing the read-back angles straight into
        // setRotation must return them unchanged as well.
        item.setRotation(a);
        EXPECT_EQ(item.getRotation(), a);
        item.setRotation(item.getRotation());
        EXPECT_EQ(item.getRotation(), a);
    }

    // Turned by something else (a gizmo, an animation), the angles follow the node again.
    Item_3d other;
    other.setMesh(makeQuad());
    GLNode scratch;
    other.getMesh()->setNode(&scratch);
    // The scratch node now holds a 90-degree turn about z.
    other.setRotation(0, 0, 90);
    // The matrix is written into the node directly, bypassing item's setter. The angles item last
    // kept (12.25, 33.3, -7.1) no longer match the node, and getRotation reports the node's turn
    // instead.
    node.setRotation(scratch.getRotation());
    expectVec(item.getRotation(), 0, 0, 90, 2e-3f);
}

TEST(Items, TexNameFeedsOnlyTheExactAlbedoParameter)
{
    Item_3d item;
    // Matching is by the whole second field. Both entries named "tex_albedo" take the new file
    // even though their first fields differ, while "tex_albedo2" keeps "b.png", so a shared prefix
    // is not enough.
    item.m_params.emplace_back("m", "tex_albedo", R"({"type":"texture","default_value":"a.png"})");
    item.m_params.emplace_back("m", "tex_albedo2", R"({"type":"texture","default_value":"b.png"})");
    item.m_params.emplace_back("g", "tex_albedo", R"({"type":"texture","default_value":"c.png"})");
    item.setTexName("skin.png");
    EXPECT_EQ(item.getTexName(), "skin.png");
    EXPECT_EQ(item.m_params[0].m_strValue, "skin.png");
    EXPECT_EQ(item.m_params[1].m_strValue, "b.png");
    EXPECT_EQ(item.m_params[2].m_strValue, "skin.png");
}

TEST(Items, RebuildParamIndexStartsFromScratch)
{
    Item_3d item;
    // "a" appears twice, at positions 0 and 2.
    item.m_params = {TemplateParam("m", "a", "{}"), TemplateParam("m", "b", "{}"), TemplateParam("m", "a", "{}")};
    item.rebuildParamIndex();
    EXPECT_EQ(item.m_paramIndex.size(), 2u);
    EXPECT_EQ(item.m_paramIndex.at("a"), 2);  // the later duplicate wins
    EXPECT_EQ(item.m_paramIndex.at("b"), 1);

    // Erasing "b" leaves [a, a] at positions 0 and 1. The rebuild drops the old "b" entry and
    // points "a" at 1, so the index is recomputed and not merely added to.
    item.m_params.erase(item.m_params.begin() + 1);  // "b" removed
    item.rebuildParamIndex();
    EXPECT_EQ(item.m_paramIndex.count("b"), 0u);
    EXPECT_EQ(item.m_paramIndex.at("a"), 1);
}

TEST(Items, OwnedMeshesAreDestroyedOnce)
{
    // An item destroys each mesh it owns once: a replaced mesh at the replacement, the others with
    // the item; a mesh it only points at outlives it. (The sanitizer build also reports a double
    // delete.)
    const int &alive = CountedMesh::alive;
    ASSERT_EQ(alive, 0);
    {
        // Lives on the stack for the whole block, so it accounts for the 1 that remains after each
        // inner scope.
        CountedMesh shared;  // the holder's high-resolution head
        {
            Item_ar ar;
            ObjMesh *head = makeQuad<CountedMesh>();
            // setOwnMesh sets both m_mesh and m_lowresMesh to the new mesh, and the item takes
            // ownership.
            ar.setOwnMesh(head);
            EXPECT_EQ(ar.m_mesh, head);
            EXPECT_EQ(ar.m_lowresMesh, head);
            // The same pointer again must not delete it: alive stays 2 (shared + head).
            ar.setOwnMesh(head);  // the same mesh again: still owned once
            EXPECT_EQ(alive, 2);
            // The old head is destroyed at the replacement, not at scope end, so the count is
            // still 2 (shared + new head).
            ar.setOwnMesh(makeQuad<CountedMesh>());
            EXPECT_EQ(alive, 2) << "the replaced head is gone";
            // The item only points at this mesh. Dropping to 1 at scope end shows it destroyed its
            // own mesh and left this one.
            ar.m_highresMesh = &shared;
        }
        EXPECT_EQ(alive, 1) << "the AR item took its own mesh, not the holder's";
        {
            Item_3d item;
            ObjMesh *shape = makeQuad<CountedMesh>();
            item.setMesh(makeQuad<CountedMesh>());
            // The same shape sits in slot 3 and again at the end of the list. Counting gives
            // shared + mesh + shape + 2 cache frames = 5, and the count must come back to 1, so
            // the shape goes once.
            item.m_blendShapes[3] = shape;
            item.m_blendShapes.push_back(shape);  // listed twice by mistake
            item.m_cacheFrames = {makeQuad<CountedMesh>(), makeQuad<CountedMesh>()};
            EXPECT_EQ(alive, 5);
        }
        EXPECT_EQ(alive, 1);
        {
            Item_2d i2;
            i2.setQuad(makeQuad<CountedMesh>());
            // The first quad is destroyed here: shared + second quad = 2.
            i2.setQuad(makeQuad<CountedMesh>());
            EXPECT_EQ(alive, 2) << "the first quad went with its replacement";
            Item_sarvik sv;
            sv.setMesh(makeQuad<CountedMesh>());
            // Passing its own mesh back keeps it alive, so the count goes from 2 to 3 with the
            // sarvik mesh.
            sv.setMesh(sv.getMesh());  // the same quad again: kept
            EXPECT_EQ(alive, 3);
        }
        // Both items destroyed their meshes as the scope closed.
        EXPECT_EQ(alive, 1);
    }
    // The stack mesh went at its own scope, leaving none alive.
    EXPECT_EQ(alive, 0);
}

} // namespace
