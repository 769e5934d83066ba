// Mesh drawing: per-material vertex arrays, the buffers the views draw from (uploaded once per
// change, per context), the draw flags, picking read-back and material textures, in a real
// (offscreen) GL context under Xvfb.
#include "core/ObjDrawBuffers.h"
#include "core/ObjMesh.h"
#include "core/Renderable.h"
#include "core/gui/GLDrawing.h"
#include "core/gui/ObjMeshBuffers.h"

#include "GLTestContext.h"
#include "support/TempRoot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace {

ObjFace makeFace(std::initializer_list<int> corners, int material = -1)
{
    ObjFace f;
    int k = 0;
    for (int v : corners) {
        f.vertex[k] = v;
        f.normal[k] = v;
        f.texcoord[k] = -1;
        ++k;
    }
    f.count = k;
    f.material = material;
    return f;
}

/// A square from (-s, -s) to (s, s) in z = 0 as one quad with texture coordinates.
ObjMesh square(float s)
{
    ObjMesh m;
    m.m_vertices = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    m.m_texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.m_faces = {makeFace({0, 1, 2, 3})};
    for (int k = 0; k < 4; ++k)
        m.m_faces[0].texcoord[k] = k;
    m.computeNormals();
    return m;
}

/// Pins the GL driver modules in memory. They are unloaded at exit before the leak check, and
/// their exit-time allocations would then come from an unknown module that the suppression list
/// cannot name.
void pinGLDriverModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *n = info->dlpi_name;
            if (n && (std::strstr(n, "_dri") || std::strstr(n, "libGLX_mesa") || std::strstr(n, "libgallium")))
                static_cast<std::vector<std::string> *>(data)->push_back(n);
            return 0;
        },
        &names);
    for (const std::string &n : names)
        dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

/// Makes the shared test context current with identity matrices, a 64 x 64 viewport and a
/// black frame. False when there is no display.
bool prepareFrame()
{
    if (!mxtest::haveDisplay())
        return false;
    mxtest::GLTestContext &gl = mxtest::sharedGLTestContext();
    if (!gl.ok())
        return false;
    pinGLDriverModules();
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    return true;
}

std::array<int, 3> pixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

} // namespace

#define REQUIRE_GL()                                                                               \
    if (!prepareFrame())                                                                           \
    GTEST_SKIP() << "no X display / GL context"

// --- Vertex arrays (no GL calls) ----------------------------------------------------------------

TEST(ObjDrawArrays, FanSlotsAndSkippedFaces)
{
    ObjMesh m;
    for (int i = 0; i < 6; ++i)
        m.m_vertices.emplace_back(float(i), float(i * i % 5), 0.0f);
    m.m_faces = {makeFace({0, 1, 2, 3}), makeFace({0, 1, 2, 3, 4})};
    m.computeNormals();
    m.buildVertexArrays(0x04);
    ASSERT_EQ(m.m_vaPositions.size(), 1u) << "one slot without materials";
    EXPECT_EQ(m.m_vaPositions[0].size(), 6u + 9u);
    EXPECT_FALSE(m.m_dirty);
    // Fanned from corner 0: the pentagon's last triangle is corners 0, 3, 4.
    EXPECT_EQ(m.m_vaPositions[0][12], m.m_vertices[0]);
    EXPECT_EQ(m.m_vaPositions[0][13], m.m_vertices[3]);
    EXPECT_EQ(m.m_vaPositions[0][14], m.m_vertices[4]);

    // With materials: a face without material, a hidden face and a damaged face are not drawn.
    m.m_materials.resize(2);
    m.m_faces = {makeFace({0, 1, 2}, 1), makeFace({0, 1, 2}, -1), makeFace({3, 4, 5}, 0),
                 makeFace({0, 1, 9}, 0), makeFace({0, 1, 2}, 7)};
    m.m_faces[2].hidden = true;
    m.m_faceNormals.clear(); // as after reading a file with its own normals
    m.buildVertexArrays(0x04);
    ASSERT_EQ(m.m_vaPositions.size(), 2u);
    EXPECT_EQ(m.m_vaPositions[0].size(), 0u);
    EXPECT_EQ(m.m_vaPositions[1].size(), 3u);
    EXPECT_EQ(m.m_vaNormals[1].size(), 3u);
}

TEST(ObjDrawArrays, SmoothNormalsTexcoordsAndColours)
{
    ObjMesh m = square(1.0f);
    m.m_normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    m.m_faces[0].normal[2] = -1; // no normal at this corner: it takes the face normal
    m.m_faces[0].texcoord[3] = -1;
    m.m_colors.assign(4, Vec3f(0.1f, 0.2f, 0.3f));
    m.buildVertexArrays(0x04 | 0x20);
    const auto &n = m.m_vaNormals[0];
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[0], Vec3f(1, 0, 0));
    EXPECT_EQ(n[2], Vec3f(0, 0, 1)) << "corner 2 without normal";
    const auto &t = m.m_vaTexcoords[0];
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[5], Vec2f(0, 0)) << "corner 3 without texture coordinate";
    EXPECT_EQ(m.m_vaColors[0].size(), 6u);

    m.buildVertexArrays(0x04);
    for (const Vec3f &fn : m.m_vaNormals[0])
        EXPECT_EQ(fn, Vec3f(0, 0, 1)) << "flat shading uses the face normal";
}

TEST(ObjDrawArrays, BufferedTrianglesMatchTheVertexArrays)
{
    // The indexed buffers the views draw, expanded, give the per-material vertex arrays corner
    // for corner, whatever the shading, texture and colour layout.
    ObjMesh m;
    for (int i = 0; i < 8; ++i)
        m.m_vertices.emplace_back(float(i), float(i * i % 5), float(i % 3));
    m.m_normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.m_texcoords = {{0, 0}, {1, 0}, {1, 1}};
    m.m_colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}}; // fewer than the vertices
    m.m_materials.resize(2);
    m.m_faces = {makeFace({0, 1, 2, 3}, 1), makeFace({0, 3, 4, 5, 6}, 0), makeFace({1, 2, 4}, 1),
                 makeFace({2, 3, 4}, 0), makeFace({0, 1, 9}, 0), makeFace({4, 5, 7}, -1)};
    m.m_faces[0].normal[1] = 2;
    m.m_faces[0].normal[2] = -1;
    m.m_faces[0].texcoord[0] = 2;
    m.m_faces[0].texcoord[1] = 0;
    m.m_faces[2].texcoord[2] = 1;
    m.m_faces[3].hidden = true;
    for (ObjFace &f : m.m_faces)
        for (int k = 0; k < f.count; ++k)
            if (f.normal[k] >= 3)
                f.normal[k] = -1;
    for (const int flags : {0x04, 0x24}) {
        for (const bool withExtras : {false, true}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + (withExtras ? " textured, coloured" : ""));
            m.buildVertexArrays(flags);
            ObjDrawBuffers b;
            buildObjDrawBuffers(m, flags, withExtras, withExtras, b);
            ASSERT_EQ(b.slotFirst.size(), m.m_vaPositions.size());
            EXPECT_LT(b.positions.size(), b.triangles.size()) << "corners are shared";
            for (std::size_t s = 0; s < m.m_vaPositions.size(); ++s) {
                ASSERT_EQ(b.slotCount[s], m.m_vaPositions[s].size());
                for (std::size_t c = 0; c < b.slotCount[s]; ++c) {
                    const std::uint32_t k = b.triangles[b.slotFirst[s] + c];
                    ASSERT_LT(k, b.positions.size());
                    EXPECT_EQ(b.positions[k], m.m_vaPositions[s][c]);
                    EXPECT_EQ(b.normals[k], m.m_vaNormals[s][c]);
                    if (withExtras) {
                        EXPECT_EQ(b.texcoords[k], m.m_vaTexcoords[s][c]);
                        EXPECT_EQ(b.colors[k], m.m_vaColors[s][c]);
                    }
                }
            }
            EXPECT_EQ(b.texcoords.empty(), !withExtras);
            EXPECT_EQ(b.colors.empty(), !withExtras);
        }
    }

    // The wire: each edge of the faces neither hidden nor damaged once, whichever face it
    // borders (the no-material face included, its vertex 7 drawn for the wire alone).
    ObjDrawBuffers b;
    buildObjDrawBuffers(m, 0x04, false, false, b);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t i = 0; i + 1 < b.edges.size(); i += 2) {
        const std::uint32_t a = b.edges[i], c = b.edges[i + 1];
        ASSERT_LT(std::max(a, c), b.positions.size());
        edges.emplace_back(b.vertexOf[a], b.vertexOf[c]);
        EXPECT_EQ(b.positions[a], m.m_vertices[b.vertexOf[a]]);
        EXPECT_EQ(b.positions[c], m.m_vertices[b.vertexOf[c]]);
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0, 1}, {0, 3}, {0, 6}, {1, 2}, {1, 4}, {2, 3}, {2, 4}, {3, 4}, {4, 5}, {4, 7}, {5, 6}, {5, 7}};
    EXPECT_EQ(edges, expected);
}

// --- Drawing -------------------------------------------------------------------------------------

TEST(ObjDraw, EmptyOrHiddenMeshesLeaveTheAttributeStack)
{
    REQUIRE_GL();
    GLint before = -1, after = -1;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &before);
    ObjMesh empty;
    empty.draw(0xFFF, 0);
    ObjMesh hidden = square(0.5f);
    hidden.setVisible(false);
    hidden.draw(0x04, 0);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, BuffersAreUploadedOnlyWhenTheMeshOrTheLayoutChanges)
{
    REQUIRE_GL();
    ObjMesh m = square(0.5f);
    m.draw(0x04, 0);
    EXPECT_EQ(m.m_lastDrawFlags, 0x04);
    EXPECT_EQ(objMeshBufferUploads(m), 1);
    m.draw(0x04, 0);
    m.draw(0x06, 0); // the wire comes from the same buffers
    EXPECT_EQ(objMeshBufferUploads(m), 1) << "same layout, not dirty: nothing uploaded";
    m.draw(0x44, 0); // no material shows a texture: texture coordinates would change nothing
    EXPECT_EQ(objMeshBufferUploads(m), 1);
    m.draw(0x24, 0); // smooth normals now
    EXPECT_EQ(objMeshBufferUploads(m), 2);
    m.draw(0x24, 0);
    EXPECT_EQ(objMeshBufferUploads(m), 2);
    m.m_materials.resize(1); // a material slot more
    m.m_materials[0].texture = "skin.png";
    m.draw(0x24, 0);
    EXPECT_EQ(objMeshBufferUploads(m), 3);
    m.draw(0x64, 0); // texture coordinates now
    EXPECT_EQ(objMeshBufferUploads(m), 4);
    m.m_dirty = true;
    m.draw(0x64, 0);
    EXPECT_EQ(objMeshBufferUploads(m), 5);
    EXPECT_FALSE(m.m_dirty);
    m.m_selectionFlags[0] = 1; // only the wire's colours change
    m.draw(0x66, 0);
    EXPECT_EQ(objMeshBufferUploads(m), 5);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

/// Pixel x (or y) of the 64 x 64 frame as a coordinate on the pixel's centre.
float at(int p)
{
    return (static_cast<float>(p) + 0.5f) / 32.0f - 1.0f;
}

/// Two quads side by side, the left over pixels 8..27, the right over 36..55 (rows 16..47).
ObjMesh twoQuads()
{
    ObjMesh m;
    m.m_vertices = {{at(8), at(16), 0}, {at(27), at(16), 0}, {at(27), at(47), 0}, {at(8), at(47), 0},
                    {at(36), at(16), 0}, {at(55), at(16), 0}, {at(55), at(47), 0}, {at(36), at(47), 0}};
    m.m_faces = {makeFace({0, 1, 2, 3}), makeFace({4, 5, 6, 7})};
    m.computeNormals();
    return m;
}

bool isBlack(const std::array<int, 3> &c)
{
    return c == std::array<int, 3>{0, 0, 0};
}

TEST(ObjDraw, EditsShowAtTheNextDraw)
{
    // Each edit path of the editor, then a draw: the frame shows the mesh as it is now, not the
    // buffers of the draw before.
    REQUIRE_GL();
    ObjMesh m = twoQuads();
    m.draw(0x04, 0);
    ASSERT_FALSE(isBlack(pixel(45, 30)));
    ASSERT_FALSE(isBlack(pixel(18, 30)));

    // A face hidden through the selection.
    for (int v = 4; v < 8; ++v)
        m.selectVertex(v, 1);
    m.hideSelectedFaces();
    prepareFrame();
    m.draw(0x04, 0);
    EXPECT_TRUE(isBlack(pixel(45, 30))) << "hidden face still drawn";
    EXPECT_FALSE(isBlack(pixel(18, 30)));
    m.unhideAllFaces();
    prepareFrame();
    m.draw(0x04, 0);
    EXPECT_FALSE(isBlack(pixel(45, 30)));

    // Vertices moved by an edit (smoothing pulls the right quad's corners together), and moved
    // in place by a caller that did not set m_dirty: the wire always followed the positions.
    m.laplacianSmooth(3);
    prepareFrame();
    m.draw(0x04, 0);
    EXPECT_TRUE(isBlack(pixel(37, 17))) << "the corner moved inwards";
    for (Vec3f &p : m.m_vertices)
        p.y -= 2.0f; // out of the frame
    prepareFrame();
    m.draw(0x06, 0);
    EXPECT_TRUE(isBlack(pixel(18, 30)));

    // The selection colours the wire: yellow at a selected vertex, blue elsewhere, white on a
    // selected mesh.
    ObjMesh w = twoQuads();
    w.draw(0x02, 0);
    const std::array<int, 3> blue = pixel(9, 16);
    EXPECT_EQ(blue[0], 51);
    EXPECT_EQ(blue[2], 153);
    w.selectVertex(0, 0);
    prepareFrame();
    w.draw(0x02, 0);
    const std::array<int, 3> nearSelected = pixel(9, 16);
    EXPECT_GT(nearSelected[0], 200);
    EXPECT_LT(nearSelected[2], 60);
    EXPECT_EQ(pixel(45, 16), blue) << "the other quad stays blue";
    w.selectVertex(0, 2);
    w.setSelected(true);
    prepareFrame();
    w.draw(0x02, 0);
    EXPECT_EQ(pixel(9, 16), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(18, 30), (std::array<int, 3>{0, 0, 0})) << "no faces";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, EveryContextDrawsTheCurrentMesh)
{
    // Two contexts that share nothing (as two views may): each has its own buffers, and an edit
    // seen by one view's draw still reaches the other's.
    REQUIRE_GL();
    auto second = std::make_unique<mxtest::GLTestContext>(64, 64);
    ASSERT_TRUE(second->ok());
    auto frame = [] {
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1, 1, 1);
    };
    auto released = std::make_unique<ObjMesh>(twoQuads());
    ObjMesh m = twoQuads();
    frame();
    m.draw(0x04, 0);
    released->draw(0x04, 0);
    EXPECT_FALSE(isBlack(pixel(45, 30)));
    prepareFrame();
    m.draw(0x04, 0);
    EXPECT_EQ(objMeshBufferUploads(m), 2) << "one upload per context";

    m.m_faces[1].hidden = true;
    m.m_dirty = true;
    prepareFrame();
    m.draw(0x04, 0); // the first context takes the change
    EXPECT_TRUE(isBlack(pixel(45, 30)));
    released.reset(); // its buffers in the second context wait for it
    second->makeCurrent();
    frame();
    m.draw(0x04, 0);
    EXPECT_TRUE(isBlack(pixel(45, 30))) << "the second context drew its stale buffers";
    EXPECT_FALSE(isBlack(pixel(18, 30)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    second.reset(); // the context goes first, the mesh after it
    prepareFrame();
    m.draw(0x04, 0);
    EXPECT_FALSE(isBlack(pixel(18, 30)));
}

TEST(ObjDraw, LargeMeshesAreDrawnWhole)
{
    // A software renderer gets a large mesh in runs of draws: every run shows, the last one
    // (the top rows of the grid) included, faces and wire alike.
    REQUIRE_GL();
    const int n = 121; // 120 x 120 quads over the frame: 28800 triangles, 29040 edges
    ObjMesh grid;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            grid.m_vertices.emplace_back(-1.0f + 2.0f * float(x) / float(n - 1),
                                         -1.0f + 2.0f * float(y) / float(n - 1), 0.0f);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x)
            grid.m_faces.push_back(makeFace({y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x}));
    grid.computeNormals();
    grid.draw(0x04, 0);
    for (const auto &p : {std::array<int, 2>{1, 1}, {62, 1}, {32, 32}, {1, 62}, {62, 62}})
        EXPECT_EQ(pixel(p[0], p[1]), (std::array<int, 3>{255, 255, 255})) << p[0] << ", " << p[1];
    prepareFrame();
    grid.draw(0x02, 0);
    for (const auto &p : {std::array<int, 2>{1, 1}, {32, 32}, {62, 62}}) {
        const std::array<int, 3> c = pixel(p[0], p[1]);
        EXPECT_EQ(c[0], 51) << p[0] << ", " << p[1];
        EXPECT_EQ(c[2], 153) << p[0] << ", " << p[1];
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

/// A grid of (n - 1)^2 quads over the frame, its vertices coloured in a pattern.
ObjMesh colouredGrid(int n)
{
    ObjMesh grid;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            grid.m_vertices.emplace_back(-1.0f + 2.0f * float(x) / float(n - 1), -1.0f + 2.0f * float(y) / float(n - 1),
                                         0.0f);
            grid.m_colors.emplace_back(float(x % 7) / 6.0f, float(y % 5) / 4.0f, float((x + y) % 3) / 2.0f);
        }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x)
            grid.m_faces.push_back(makeFace({y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x}));
    grid.computeNormals();
    return grid;
}

std::vector<unsigned char> framePixels()
{
    std::vector<unsigned char> rgba(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

} // namespace

TEST(ObjDraw, AMeshDrawnInPartsShowsWhatItShowsDrawnWhole)
{
    // Faces, wire and points of a mesh of many runs, drawn a run at a time or whole: one picture.
    REQUIRE_GL();
    ObjMesh grid = colouredGrid(101); // 20000 triangles, 20200 edges
    const int flags = 0x100 | 0x04 | 0x02 | 0x01;
    grid.draw(flags, 0);
    const std::vector<unsigned char> whole = framePixels();
    for (std::size_t limit : {std::size_t(1), std::size_t(20000)}) {
        SCOPED_TRACE(limit);
        prepareFrame();
        std::size_t done = 0;
        int calls = 0;
        for (bool more = true; more && calls < 1000; ++calls) {
            DrawRuns runs;
            runs.skip = done;
            runs.limit = limit;
            setDrawRuns(&runs);
            grid.draw(flags, 0);
            setDrawRuns(nullptr);
            done += runs.made;
            more = runs.skip + runs.made < runs.seen;
        }
        EXPECT_GT(calls, 2) << "drawn in parts";
        EXPECT_EQ(framePixels(), whole);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, ALargeMeshsBuffersAreMadeBesideTheCaller)
{
    // A caller that can wait gets its draw of a large mesh once the vertices are made on a thread
    // of their own: the same picture as drawn at once. A mesh that goes meanwhile ends that work.
    REQUIRE_GL();
    ObjMesh at = colouredGrid(201); // 40000 quads: 160000 corners
    at.draw(0x104, 0);
    const std::vector<unsigned char> whole = framePixels();

    prepareFrame();
    ObjMesh beside = colouredGrid(201);
    bool waited = false;
    for (int i = 0; i < 3000; ++i) {
        DrawRuns runs;
        runs.beside = true;
        setDrawRuns(&runs);
        beside.draw(0x104, 0);
        setDrawRuns(nullptr);
        if (!runs.waiting)
            break;
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waited) << "the first draw waits for the vertices";
    EXPECT_EQ(framePixels(), whole);

    for (int k = 0; k < 3; ++k) {
        auto going = std::make_unique<ObjMesh>(colouredGrid(201));
        DrawRuns runs;
        runs.beside = true;
        setDrawRuns(&runs);
        going->draw(0x104, 0);
        setDrawRuns(nullptr);
        EXPECT_TRUE(runs.waiting);
        if (k == 1)
            going->clear();
        going.reset();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, OverrideFlagsReplaceTheViewFlags)
{
    REQUIRE_GL();
    ObjMesh m = square(0.5f);
    m.m_normals.assign(4, Vec3f(1, 0, 0));
    m.m_overrideOn = true;
    m.m_overrideFlags = 0x64;
    m.m_materials.resize(1);
    const unsigned char red[4] = {255, 0, 0, 255};
    m.m_materials[0].image.create(1, 1, 4, red);
    m.uploadMaterialTexture(m.m_materials[0]);
    m.m_faces[0].material = 0;
    m.draw(0x87, 0);
    EXPECT_EQ(m.m_lastDrawFlags, 0x64);
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{255, 0, 0})) << "textured faces";
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{0, 0, 0})) << "no points or wire outside the square";
}

TEST(ObjDraw, TexturedFacesShowTheMaterialTexture)
{
    REQUIRE_GL();
    ObjMesh m = square(0.5f);
    m.m_materials.resize(1);
    ObjMaterial &mat = m.m_materials[0];
    const unsigned char red[4] = {255, 0, 0, 255};
    mat.image.create(1, 1, 4, red);
    mat.contextIndex = 2;
    m.uploadMaterialTexture(mat);
    ASSERT_NE(mat.texIds[2], 0u);
    EXPECT_EQ(mat.texIds[0], 0u);
    m.m_faces[0].material = 0;
    m.draw(0x44, 0);
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(2, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, PointsShowTheSelection)
{
    REQUIRE_GL();
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {0.5f, 0.5f, 0}};
    m.m_selectionFlags = {0, 1};
    m.draw(0x01, 0);
    const std::array<int, 3> plain = pixel(32, 32);
    EXPECT_EQ(plain[0], 51);
    EXPECT_NEAR(plain[1], 76.5, 1.0); // 0.3 * 255 rounds either way
    EXPECT_EQ(plain[2], 153);
    EXPECT_EQ(pixel(48, 48), (std::array<int, 3>{255, 255, 0}));
}

TEST(ObjDraw, MaterialTextureUploads)
{
    REQUIRE_GL();
    ObjMesh m;
    ObjMaterial mat;
    mat.image.create(2, 2, 4);
    mat.image.data.pop_back(); // inconsistent size: nothing happens
    m.uploadMaterialTexture(mat);
    EXPECT_EQ(mat.texIds[0], 0u);

    mat.image.create(3, 1, 3); // RGB rows of 9 bytes, not 4-aligned
    m.uploadMaterialTexture(mat);
    const unsigned first = mat.texIds[0];
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(glIsTexture(first));
    mat.image.create(2, 2, 2); // two bytes per pixel is refused
    m.uploadMaterialTexture(mat);
    EXPECT_EQ(mat.texIds[0], first);
    mat.image.create(2, 2, 4);
    m.uploadMaterialTexture(mat); // the old texture is replaced
    EXPECT_NE(mat.texIds[0], 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m.setContextIndex(3);
    EXPECT_TRUE(m.m_materials.empty());
}

// --- Picking -------------------------------------------------------------------------------------

TEST(ObjPick, FlatIdentifierColourReadsBack)
{
    REQUIRE_GL();
    ObjMesh quad = square(1.0f);
    quad.drawForPicking(idToColour(0x123456));
    const std::array<int, 3> c = pixel(32, 32);
    EXPECT_EQ(c, (std::array<int, 3>{0x12, 0x34, 0x56}));
    EXPECT_EQ(colourToId(static_cast<unsigned char>(c[0]), static_cast<unsigned char>(c[1]),
                         static_cast<unsigned char>(c[2])),
              0x123456);

    // A pentagon is picked over its whole area (fanned, not sent as a quad).
    prepareFrame();
    ObjMesh pent;
    pent.m_vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.9f, 0}};
    pent.m_faces = {makeFace({0, 1, 2, 3, 4})};
    pent.drawForPicking(idToColour(7));
    EXPECT_EQ(pixel(10, 55), (std::array<int, 3>{0, 0, 7}));
    EXPECT_EQ(pixel(50, 20), (std::array<int, 3>{0, 0, 7}));
}

TEST(ObjPick, UnpickableOrHiddenMeshesDrawNothing)
{
    REQUIRE_GL();
    ObjMesh quad = square(1.0f);
    quad.m_pickable = 0;
    quad.drawForPicking(idToColour(0xFFFFFF));
    quad.m_pickable = 1;
    quad.setVisible(false);
    quad.drawForPicking(idToColour(0xFFFFFF));
    quad.setVisible(true);
    quad.m_faces.push_back(makeFace({0, 1, 42})); // a damaged face is skipped, not read
    quad.m_faces.erase(quad.m_faces.begin());
    quad.drawForPicking(idToColour(0xFFFFFF));
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{0, 0, 0}));
    // Hidden faces still take part in picking.
    ObjMesh hiddenFace = square(1.0f);
    hiddenFace.m_faces[0].hidden = true;
    hiddenFace.drawForPicking(idToColour(0x010203));
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{1, 2, 3}));
}
