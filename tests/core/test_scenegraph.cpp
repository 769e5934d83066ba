// Scene graph: node transforms, ownership and stable addresses, draw traversal and
// colour-identifier picking (with a real GL read-back when a display is present).
#include "core/GLNode.h"
#include "core/Renderable.h"

#include "GLTestContext.h"
#include "support/TempRoot.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Compares all 16 elements. A tolerance of 0 requires exact equality.
void expectMatNear(const Mat4f &a, const Mat4f &b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// A drawable that records its calls and, with a GL context, fills a square in the flat colour.
class MockMesh : public Renderable
{
public:
    // One logged call. flags and extra are -1 for a picking draw.
    struct Call {
        std::string mesh;
        int flags;
        int extra;
        Vec3f colour;
    };

    // m_half is half the side, so the default size of 8 gives a square from centre - 4 to centre +
    // 4 on each axis.
    MockMesh(const std::string &name, std::vector<Call> *log, Vec3f centre = Vec3f(), float size = 8)
        : m_log(log), m_centre(centre), m_half(size / 2)
    {
        m_name = name;
    }

    void draw(int flags, int extra) override { m_log->push_back({m_name, flags, extra, Vec3f()}); }

    void drawForPicking(const Vec3f &colour) override
    {
        m_log->push_back({m_name, -1, -1, colour});
        glColor3f(colour.x, colour.y, colour.z);
        glBegin(GL_QUADS);
        glVertex3f(m_centre.x - m_half, m_centre.y - m_half, 0);
        glVertex3f(m_centre.x + m_half, m_centre.y - m_half, 0);
        glVertex3f(m_centre.x + m_half, m_centre.y + m_half, 0);
        glVertex3f(m_centre.x - m_half, m_centre.y + m_half, 0);
        glEnd();
    }

private:
    std::vector<Call> *m_log;
    Vec3f m_centre;
    float m_half;
};

// The mesh names in the order the calls were logged.
std::vector<std::string> names(const std::vector<MockMesh::Call> &log)
{
    std::vector<std::string> out;
    for (const auto &c : log)
        out.push_back(c.mesh);
    return out;
}

} // namespace

TEST(GLNode, NewNodeIsIdentity)
{
    GLNode node;
    expectMatNear(node.getMatrix(), Mat4f(), 0.0f);
    expectMatNear(node.getGlobalMatrix(), Mat4f(), 0.0f);
    EXPECT_EQ(node.getTranslation(), Vec3f(0, 0, 0));
    EXPECT_EQ(node.getScale(), Vec3f(1, 1, 1));
    EXPECT_EQ(node.getRotation(), Mat3f());
    EXPECT_EQ(node.getParent(), nullptr);
    // A fresh node reports the default name "Renderable", is visible and is not selected.
    EXPECT_EQ(node.m_name, "Renderable");
    EXPECT_TRUE(node.m_visible);
    EXPECT_FALSE(node.m_selected);
    EXPECT_EQ(node.getType(), 0x10000006);
}

// With no rotation, each of the first three columns has the length of the scale on its axis, and
// elements 12 to 14 hold the translation. With a rotation set, the matrix must equal translation *
// rotation * scaling. Elements 3 and 15 stay 0 and 1.
TEST(GLNode, SettersComposeRotationScaleTranslation)
{
    GLNode node;
    node.setScale(Vec3f(2, 3, 4));
    node.setTranslation(Vec3f(1, 2, 3));
    const Mat4f m = node.getMatrix();
    EXPECT_FLOAT_EQ(Vec3f(m[0], m[1], m[2]).length(), 2);
    EXPECT_FLOAT_EQ(Vec3f(m[4], m[5], m[6]).length(), 3);
    EXPECT_FLOAT_EQ(Vec3f(m[8], m[9], m[10]).length(), 4);
    EXPECT_EQ(m.getTranslation(), Vec3f(1, 2, 3));

    const Mat4f rot = Mat4f::rotation(0.7f, Vec3f(1, 2, -1));
    node.setRotation(rot.getRotationPart());
    const Mat4f expected = Mat4f::translation(Vec3f(1, 2, 3)) * rot * Mat4f::scaling(Vec3f(2, 3, 4));
    expectMatNear(node.getMatrix(), expected, 1e-6f);
    EXPECT_EQ(node.getMatrix()[3], 0.0f);
    EXPECT_EQ(node.getMatrix()[15], 1.0f);
}

// The matrix is stored exactly, and its parts are read back out of it. For a uniform scale of 2
// under a rotation about z, each column has length 2, so getScale gives 2 on every axis.
TEST(GLNode, SetMatrixDerivesComponentsKeepingScaleInRotation)
{
    GLNode node;
    const Mat4f rot = Mat4f::rotation(0.4f, Vec3f(0, 0, 1));
    const Mat4f m = Mat4f::translation(Vec3f(5, 6, 7)) * rot * Mat4f::scaling(Vec3f(2, 2, 2));
    node.setMatrix(m);
    expectMatNear(node.getMatrix(), m, 0.0f);
    EXPECT_EQ(node.getTranslation(), Vec3f(5, 6, 7));
    EXPECT_NEAR(node.getScale().x, 2, 1e-6f);
    EXPECT_NEAR(node.getScale().y, 2, 1e-6f);
    EXPECT_NEAR(node.getScale().z, 2, 1e-6f);
    EXPECT_EQ(node.getRotation(), m.getRotationPart()) << "R is taken as given, still scaled";
}

// The global matrix is the product from the root down: root * child * grand. Moving the root
// changes the grandchild's world x, element 12, to match the new product.
TEST(GLNode, GlobalMatrixComposesParents)
{
    GLNode root;
    root.setTranslation(Vec3f(1, 0, 0));
    root.setScale(Vec3f(2, 2, 2));
    GLNode childProto;
    childProto.setRotation(Mat4f::rotation(1.0f, Vec3f(0, 1, 0)).getRotationPart());
    childProto.setTranslation(Vec3f(0, 3, 0));
    GLNode *child = root.addChild(childProto);
    GLNode grandProto;
    grandProto.setTranslation(Vec3f(0, 0, 5));
    grandProto.setScale(Vec3f(1, 0.5f, 1));
    GLNode *grand = child->addChild(grandProto);

    EXPECT_EQ(child->getParent(), &root);
    EXPECT_EQ(grand->getParent(), child);
    expectMatNear(grand->getGlobalMatrix(), root.getMatrix() * child->getMatrix() * grand->getMatrix(), 1e-6f);
    // Moving an ancestor moves the descendants.
    root.setTranslation(Vec3f(-4, 0, 0));
    EXPECT_NEAR(grand->getGlobalMatrix()[12], (root.getMatrix() * child->getMatrix() * grand->getMatrix())[12], 1e-5f);
}

// addChild stores a copy and returns its address. The prototype itself also gets the root as its
// parent. After 200 more adds and a sort, every pointer handed out must still be alive with the
// root as its parent.
TEST(GLNode, AddChildStoresACopyWithStableAddress)
{
    GLNode root;
    GLNode proto;
    proto.m_name = "first";
    GLNode *first = root.addChild(proto);
    EXPECT_NE(first, &proto);
    EXPECT_EQ(proto.getParent(), &root);
    EXPECT_EQ(first, root.getChild(0));
    std::vector<GLNode *> stored{first};
    for (int i = 0; i < 200; ++i) {
        GLNode n;
        n.m_name = "n" + std::to_string(i);
        // (i * 37) % 11 spreads depths from 0 to 10 out of order, so the sort has to move children
        // around.
        n.setTranslation(Vec3f(0, 0, static_cast<float>((i * 37) % 11)));
        stored.push_back(root.addChild(n));
    }
    EXPECT_EQ(root.getChild(0), first) << "adding children must not move earlier ones";
    EXPECT_EQ(first->m_name, "first");
    root.sortChildrenByDepth();
    for (GLNode *n : stored)
        EXPECT_EQ(n->getParent(), &root) << n->m_name; // still alive at the same address
    // Removing one child of the 201 leaves 200.
    ASSERT_TRUE(root.removeChild(3));
    EXPECT_EQ(root.getChildCount(), 200);
}

// Depths 5, -1, 5, 0 sort ascending to -1, 0, 5, 5. The two children at 5 keep their insertion
// order, a5 before c5, and every child keeps its address.
TEST(GLNode, SortChildrenByDepthIsStableAndKeepsAddresses)
{
    GLNode root;
    const float zs[] = {5, -1, 5, 0};
    const char *labels[] = {"a5", "b-1", "c5", "d0"};
    std::vector<GLNode *> before;
    for (int i = 0; i < 4; ++i) {
        GLNode n;
        n.m_name = labels[i];
        n.setTranslation(Vec3f(0, 0, zs[i]));
        before.push_back(root.addChild(n));
    }
    root.sortChildrenByDepth();
    const char *order[] = {"b-1", "d0", "a5", "c5"};
    const GLNode *expectedPtr[] = {before[1], before[3], before[0], before[2]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(root.getChild(i)->m_name, order[i]);
        EXPECT_EQ(root.getChild(i), expectedPtr[i]);
    }
}

// An out-of-range index returns null and prints its warning to stdout. The text is the same for
// children and meshes. findMesh clears both outputs when the index is out of range.
TEST(GLNode, OutOfRangeIndicesWarnAndReturnNull)
{
    GLNode root;
    std::vector<MockMesh::Call> log;
    MockMesh a("A", &log);
    root.addMesh(&a);
    GLNode child;
    root.addChild(child);

    struct Row {
        const char *what;
        std::function<bool()> call;
        const char *text;
    } rows[] = {
        {"getChild(-1)", [&] { return root.getChild(-1) == nullptr; }, "-1 out of meshes index when get\n"},
        {"getChild(1)", [&] { return root.getChild(1) == nullptr; }, "1 out of meshes index when get\n"},
        {"getMesh(1)", [&] { return root.getMesh(1) == nullptr; }, "1 out of meshes index when get\n"},
        {"getMesh(-2)", [&] { return root.getMesh(-2) == nullptr; }, "-2 out of meshes index when get\n"},
        {"findMesh(-1)", [&] {
             Renderable *m = &a;
             GLNode *n = &root;
             root.findMesh(-1, m, n);
             return m == nullptr && n == nullptr;
         }, "-1 out of meshes index when get\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The warning is expected on stdout, so only that stream is captured.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(row.call());
        EXPECT_NE(testing::internal::GetCapturedStdout().find(row.text), std::string::npos);
    }
    // Neither an index at the end nor a negative one removes a child, so the one child remains.
    EXPECT_FALSE(root.removeChild(root.getChildCount()));
    EXPECT_FALSE(root.removeChild(-1));
    EXPECT_EQ(root.getChildCount(), 1);
    Renderable *m = &a;
    GLNode *n = &root;
    EXPECT_FALSE(root.findMesh(5, m, n)) << "past the last mesh";
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(n, nullptr);
}

// The copy gets new child nodes that belong to it, but the same mesh pointers. Clearing the copy
// leaves the source's subtree in place and leaves the mesh objects alive.
TEST(GLNode, CopyIsDeepForChildrenAndShallowForMeshes)
{
    std::vector<MockMesh::Call> log;
    MockMesh a("A", &log);
    GLNode root;
    root.m_name = "root";
    root.setTranslation(Vec3f(1, 2, 3));
    root.addMesh(&a);
    GLNode child;
    child.m_name = "child";
    root.addChild(child)->addMesh(&a);

    GLNode copy(root);
    EXPECT_EQ(copy.m_name, "root");
    EXPECT_EQ(copy.getTranslation(), Vec3f(1, 2, 3));
    EXPECT_EQ(copy.getMesh(0), &a);
    ASSERT_EQ(copy.getChildCount(), 1);
    EXPECT_NE(copy.getChild(0), root.getChild(0));
    EXPECT_EQ(copy.getChild(0)->getParent(), &copy) << "copied children belong to the copy";
    EXPECT_EQ(copy.getChild(0)->getMesh(0), &a);
    copy.removeAll();
    EXPECT_EQ(copy.getMeshCount(), 0);
    EXPECT_EQ(copy.getChildCount(), 0);
    EXPECT_EQ(root.getChildCount(), 1) << "the source keeps its subtree";
    EXPECT_EQ(a.m_name, "A") << "meshes are never deleted";
}

// Only the meshes attached directly to the node are cleared. C, on a child, stays selected.
TEST(GLNode, ClearMeshSelectionOnlyTouchesOwnMeshes)
{
    std::vector<MockMesh::Call> log;
    MockMesh a("A", &log), c("C", &log);
    a.m_selected = c.m_selected = true;
    GLNode root;
    root.addMesh(&a);
    GLNode child;
    root.addChild(child)->addMesh(&c);
    root.clearMeshSelection();
    EXPECT_FALSE(a.m_selected);
    EXPECT_TRUE(c.m_selected);
}

// Red carries bits 16 to 23 of the identifier, green bits 8 to 15 and blue bits 0 to 7, each
// divided by 255. For example, 0x01FF00 gives 1, 255 and 0, and colourToId packs those back.
TEST(GLNode, ColourIdentifierEncoding)
{
    struct Row {
        int id;
        unsigned char r, g, b;
    } rows[] = {{0x123456, 0x12, 0x34, 0x56}, {0, 0, 0, 0}, {1, 0, 0, 1},
                {0xFFFFFF, 255, 255, 255}, {0x01FF00, 1, 255, 0}};
    for (const Row &row : rows) {
        const Vec3f c = idToColour(row.id);
        EXPECT_FLOAT_EQ(c.x, row.r / 255.0f);
        EXPECT_FLOAT_EQ(c.y, row.g / 255.0f);
        EXPECT_FLOAT_EQ(c.z, row.b / 255.0f);
        EXPECT_EQ(colourToId(row.r, row.g, row.b), row.id);
    }
}

// A, B on the root, C on a child, D on an invisible second child.
class SceneFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        root.addMesh(&a);
        root.addMesh(&b);
        GLNode proto;
        child = root.addChild(proto);
        child->addMesh(&c);
        hidden = root.addChild(proto);
        hidden->addMesh(&d);
        hidden->m_visible = false;
    }

    std::vector<MockMesh::Call> log;
    MockMesh a{"A", &log}, b{"B", &log}, c{"C", &log}, d{"D", &log};
    GLNode root;
    GLNode *child = nullptr;
    GLNode *hidden = nullptr;
};

// draw passes flags and extra unchanged to each visible mesh and leaves out the hidden subtree.
// drawForPicking still reaches D.
TEST_F(SceneFixture, DrawSkipsInvisibleSubtreeAndPassesFlags)
{
    root.draw(0x66, 7);
    EXPECT_EQ(names(log), (std::vector<std::string>{"A", "B", "C"}));
    for (const auto &call : log) {
        EXPECT_EQ(call.flags, 0x66);
        EXPECT_EQ(call.extra, 7);
    }
    log.clear();
    root.drawForPicking(Vec3f(1, 0, 0));
    EXPECT_EQ(names(log), (std::vector<std::string>{"A", "B", "C", "D"}));
}

// Starting from 1, mesh k in depth-first order (A, B, C, D) is drawn in the colour of 1 + k.
// findMesh(k) maps the same k back to that mesh and the node holding it.
TEST_F(SceneFixture, IdColoursAndFindMeshAgree)
{
    root.drawIdColours(1);
    ASSERT_EQ(names(log), (std::vector<std::string>{"A", "B", "C", "D"}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(log[static_cast<std::size_t>(k)].colour, idToColour(1 + k));

    struct Row {
        int k;
        Renderable *mesh;
        GLNode *node;
    } rows[] = {{0, &a, &root}, {1, &b, &root}, {2, &c, child}, {3, &d, hidden}};
    for (const Row &row : rows) {
        Renderable *m = nullptr;
        GLNode *n = nullptr;
        EXPECT_TRUE(root.findMesh(row.k, m, n));
        EXPECT_EQ(m, row.mesh) << row.k;
        EXPECT_EQ(n, row.node) << row.k;
    }
}

TEST(GLNodePicking, ReadBackIdentifiersFromFramebuffer)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "no display";
    const int size = 64;
    mxtest::GLTestContext &gl = mxtest::sharedGLTestContext();
    ASSERT_TRUE(gl.ok());

    std::vector<MockMesh::Call> log;
    // Squares of 8 pixels; node transforms place them.
    MockMesh a("A", &log, Vec3f(0, 0, 0)), b("B", &log, Vec3f(16, 0, 0));
    MockMesh c("C", &log), d("D", &log), e("E", &log);
    GLNode root;
    // Worked placement: A centres at (8, 8) and B at (24, 8). C, scaled 2 at (0, 24), covers 0–16
    // by 24–40. D, a further 16 across in child space, centres at (40, 32) and covers 32–48. E
    // centres at (48, 8).
    root.setTranslation(Vec3f(8, 8, 0));
    root.addMesh(&a);
    root.addMesh(&b);
    GLNode proto;
    GLNode *child = root.addChild(proto);
    child->setTranslation(Vec3f(0, 24, 0));
    child->setScale(Vec3f(2, 2, 1));
    child->addMesh(&c);
    GLNode *grand = child->addChild(proto);
    grand->setTranslation(Vec3f(16, 0, 0));
    grand->addMesh(&d);
    GLNode *hidden = root.addChild(proto);
    hidden->setTranslation(Vec3f(40, 0, 0));
    hidden->addMesh(&e);
    hidden->m_visible = false;
    root.sortChildrenByDepth(); // all z equal: order and addresses unchanged

    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The orthographic projection maps one unit to one pixel, with the origin at the bottom left,
    // so the centres above are pixel coordinates.
    glOrtho(0, size, 0, size, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Dithering, lighting, blending and depth testing are off and shading is flat, so each pixel
    // holds exactly the identifier's colour.
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Identifiers that cross byte boundaries: 0x01FFFE, 0x01FFFF, 0x020000, ...
    const int first = 0x01FFFE;
    root.drawIdColours(first);
    glFinish();
    GLint depth = 0;
    // A depth of 1 after the draw means the traversal popped every matrix it pushed.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "every push has its pop";

    // Reads one RGBA pixel with byte alignment and turns its red, green and blue back into an
    // identifier, ignoring alpha.
    auto idAt = [](int x, int y) {
        unsigned char px[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return colourToId(px[0], px[1], px[2]);
    };
    struct Row {
        const char *name;
        int x, y;
        Renderable *mesh;
        GLNode *node;
    } rows[] = {
        {"A at root translation", 8, 8, &a, &root},
        {"B offset inside the root", 24, 8, &b, &root},
        {"C scaled child", 8, 32, &c, child},
        {"C covers 16 pixels", 14, 38, &c, child},
        {"D grandchild: root * child * grand", 40, 32, &d, grand},
        {"E invisible but pickable", 48, 8, &e, hidden},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int id = idAt(row.x, row.y);
        // The background reads 0, below first, so this also catches a pixel where nothing was
        // drawn.
        ASSERT_GE(id, first);
        Renderable *mesh = nullptr;
        GLNode *node = nullptr;
        // The pixel's identifier minus first is the depth-first mesh index that findMesh expects.
        EXPECT_TRUE(root.findMesh(id - first, mesh, node));
        EXPECT_EQ(mesh, row.mesh);
        EXPECT_EQ(node, row.node);
    }
    EXPECT_EQ(idAt(60, 60), 0) << "background";
    // (24, 32) lies between C's right edge at 16 and D's left edge at 32.
    EXPECT_EQ(idAt(24, 32), 0) << "between C and D";

    // The visible draw leaves the hidden subtree out.
    log.clear();
    // Unlike the picking draw, a visible draw leaves E out.
    root.draw(0x04, 0);
    EXPECT_EQ(names(log), (std::vector<std::string>{"A", "B", "C", "D"}));
}
