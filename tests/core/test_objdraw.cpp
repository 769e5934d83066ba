// Mesh drawing: per-material vertex arrays, the draw flags, picking read-back and material
// textures, in a real (offscreen) GL context under Xvfb.
#include "core/ObjMesh.h"
#include "core/Renderable.h"

#include "GLTestContext.h"
#include "support/TempRoot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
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

TEST(ObjDraw, ArraysAreRebuiltOnlyWhenFlagsChangeOrDirty)
{
    REQUIRE_GL();
    ObjMesh m = square(0.5f);
    m.draw(0x04, 0);
    EXPECT_EQ(m.m_lastDrawFlags, 0x04);
    m.draw(0x44, 0); // flags changed: rebuilt (now with texture coordinates)
    ASSERT_EQ(m.m_vaTexcoords[0].size(), 6u);
    m.m_vaPositions[0].push_back(Vec3f(9, 9, 9)); // a marker a rebuild would remove
    m.m_vaNormals[0].push_back(Vec3f(0, 0, 1));
    m.m_vaTexcoords[0].push_back(Vec2f(0, 0));
    m.draw(0x44, 0);
    EXPECT_EQ(m.m_vaPositions[0].size(), 7u) << "same flags, not dirty: nothing rebuilt";
    m.m_dirty = true;
    m.draw(0x44, 0);
    EXPECT_EQ(m.m_vaPositions[0].size(), 6u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ObjDraw, OverrideFlagsReplaceTheViewFlags)
{
    REQUIRE_GL();
    ObjMesh m = square(0.5f);
    m.m_normals.assign(4, Vec3f(1, 0, 0));
    m.m_overrideOn = true;
    m.m_overrideFlags = 0x64;
    m.draw(0x87, 0);
    EXPECT_EQ(m.m_lastDrawFlags, 0x64);
    EXPECT_EQ(m.m_vaTexcoords[0].size(), 6u) << "textured";
    EXPECT_EQ(m.m_vaNormals[0][0], Vec3f(1, 0, 0)) << "smooth";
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
