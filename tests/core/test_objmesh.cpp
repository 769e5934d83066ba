// The mesh model: normals, box, unit-box normalisation, copies, clear, textures and the half-edge
// cache.
#include "core/BMesh.h"
#include "core/GLNode.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Builds a face whose vertex indices are the given corners in order; normal and texcoord indices
// are -1, count is the number of corners, and material -1 is how these tests mark a face with no
// material.
ObjFace makeFace(std::initializer_list<int> corners, int material = -1)
{
    ObjFace f;
    int k = 0;
    for (int v : corners) {
        f.vertex[k] = v;
        f.normal[k] = -1;
        f.texcoord[k] = -1;
        ++k;
    }
    f.count = k;
    f.material = material;
    return f;
}

/// Unit square in z = 0 as one counter-clockwise quad.
ObjMesh unitQuad()
{
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.m_faces = {makeFace({0, 1, 2, 3})};
    return m;
}

/// A 3 x 3 vertex grid of 4 quads.
ObjMesh grid()
{
    // Vertices are laid out row by row, so vertex (x, y) has index y * 3 + x and the centre vertex
    // is index 4.
    ObjMesh m;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            m.m_vertices.emplace_back(float(x), float(y), 0.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Corners a, a+1, a+4, a+3 run counter-clockwise around one cell; for y = 1, x = 1, a
            // = 4 gives the face 4, 5, 8, 7.
            const int a = y * 3 + x;
            m.m_faces.push_back(makeFace({a, a + 1, a + 4, a + 3}));
        }
    return m;
}

// EXPECT_FLOAT_EQ allows a few units in the last place and does not stop the test on failure, so
// all three components are always reported.
void expectVec(const Vec3f &v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

} // namespace

// Pins the defaults of a fresh mesh and of the shared default material that faces without a
// material fall back to.
TEST(ObjMeshModel, InitialState)
{
    ObjMesh m;
    EXPECT_EQ(m.getName(), "ObjMesh");
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.getType(), 0x10000000);
    EXPECT_EQ(m.m_pickable, 1);
    EXPECT_TRUE(m.m_dirty);
    EXPECT_EQ(m.m_bmesh, nullptr);
    EXPECT_EQ(m.getNode(), nullptr);
    const ObjMaterial &d = g_defaultObjMaterial;
    EXPECT_TRUE(d.name.empty());
    expectVec(d.Kd, 0.8f, 0.8f, 0.8f);
    EXPECT_FLOAT_EQ(d.Tr, 1.0f);
    EXPECT_FLOAT_EQ(d.sharpness, 98.0f);
    EXPECT_FLOAT_EQ(d.Ni, 1.0f);
}

TEST(ObjMeshModel, NormalsOfAQuad)
{
    ObjMesh m = unitQuad();
    m.computeNormals();
    ASSERT_EQ(m.m_faceNormals.size(), 1u);
    expectVec(m.m_faceNormals[0], 0, 0, 1);
    ASSERT_EQ(m.m_normals.size(), 4u);
    for (const Vec3f &n : m.m_normals)
        expectVec(n, 0, 0, 1);
    // computeNormals makes one normal per vertex, so each corner's normal index equals its vertex
    // index.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.m_faces[0].normal[k], m.m_faces[0].vertex[k]);
}

TEST(ObjMeshModel, NormalsOfDegenerateAndDamagedFaces)
{
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}};
    m.m_faces = {makeFace({0, 1})};
    // A face normal set before the call survives, because a two-corner face has no area to
    // recompute it from.
    m.m_faceNormals = {{1, 2, 3}};
    m.computeNormals();
    // Per-vertex normals of a face with no area stay zero.
    expectVec(m.m_normals[0], 0, 0, 0);
    expectVec(m.m_normals[1], 0, 0, 0);
    expectVec(m.m_faceNormals[0], 1, 2, 3);

    // A face naming a vertex that does not exist is not summed (and does not crash).
    ObjMesh bad = unitQuad();
    bad.m_faces.push_back(makeFace({0, 1, 99}));
    bad.m_faces.push_back(makeFace({0, -5, 2}));
    bad.computeNormals();
    // Vertex 2 gets (0, 0, 1) from the valid quad alone; the two faces with out-of-range indices
    // add nothing.
    expectVec(bad.m_normals[2], 0, 0, 1);
}

TEST(ObjMeshModel, BoxAndUnitBox)
{
    ObjMesh empty;
    empty.updateBoundingBox();
    // With no vertices the box keeps its starting values, so min is greater than max.
    expectVec(empty.m_bbMin, 1e15f, 1e15f, 1e15f);
    expectVec(empty.m_bbMax, -1e15f, -1e15f, -1e15f);

    ObjMesh m;
    // The box is min (0,0,0) and max (2,4,1), centre (1,2,0.5), and the largest side is 4.
    m.m_vertices = {{0, 0, 0}, {2, 4, 1}, {1, 1, 1}};
    m.updateBoundingBox();
    m.m_dirty = false;
    m.normalizeToUnitBox();
    EXPECT_TRUE(m.m_dirty);
    // (2,4,1) minus the centre is (1,2,0.5), and dividing by 4 gives (0.25,0.5,0.125); the shape
    // is centred and its largest side becomes 1.
    expectVec(m.m_vertices[1], 0.25f, 0.5f, 0.125f);
    expectVec(m.m_vertices[0], -0.25f, -0.5f, -0.125f);
    expectVec(m.m_bbMax, 2, 4, 1); // the box is not recomputed

    ObjMesh flat;
    flat.m_vertices = {{3, 3, 3}};
    flat.updateBoundingBox();
    flat.normalizeToUnitBox();
    // A single point gives a box of size zero, and the vertices are left as they are instead of
    // being divided by zero.
    expectVec(flat.m_vertices[0], 3, 3, 3);
}

TEST(ObjMeshModel, CopyAndAssign)
{
    GLNode node;
    ObjMesh src = grid();
    src.setName("phone");
    src.setVisible(false);
    src.m_materials.resize(1);
    src.m_materials[0].image.create(1, 1, 4);
    src.m_tangents = {{1, 0, 0}};
    src.m_overrideOn = true;
    src.m_overrideFlags = 0x64;
    src.m_pickable = 0;
    src.m_path = "a/b.obj";
    src.computeNormals();

    // The copy takes geometry, materials, flags and path, but not the name or visibility; it
    // rebuilds one zeroed selection flag per vertex.
    ObjMesh copy(src);
    EXPECT_EQ(copy.getName(), "ObjMesh");
    EXPECT_TRUE(copy.isVisible());
    EXPECT_EQ(copy.m_vertices.size(), 9u);
    EXPECT_EQ(copy.m_faces.size(), 4u);
    EXPECT_EQ(copy.m_tangents.size(), 1u);
    EXPECT_TRUE(copy.m_overrideOn);
    EXPECT_EQ(copy.m_overrideFlags, 0x64);
    EXPECT_EQ(copy.m_pickable, 0);
    EXPECT_EQ(copy.m_path, "a/b.obj");
    ASSERT_EQ(copy.m_selectionFlags.size(), 9u);
    for (int f : copy.m_selectionFlags)
        EXPECT_EQ(f, 0);
    // Deep: changing the copy's material image leaves the source alone.
    copy.m_materials[0].image.data[0] = 77;
    EXPECT_EQ(src.m_materials[0].image.data[0], 0);

    ObjMesh target;
    target.setName("kept");
    target.setNode(&node);
    // Assignment copies the mesh data but keeps the target's own name and scene node.
    target = src;
    EXPECT_EQ(target.getName(), "kept");
    EXPECT_EQ(target.getNode(), &node) << "assigning keeps the scene link";
    EXPECT_EQ(target.m_faces.size(), 4u);
    target = target; // self-assignment changes nothing
    EXPECT_EQ(target.m_faces.size(), 4u);
}

TEST(ObjMeshModel, CopyCarriesTheHalfEdgeSelection)
{
    ObjMesh src = grid();
    // The first call builds the half-edge mesh from the four quads; later calls return the cached
    // object.
    vrk::BMesh *bm = src.getBMesh(src.m_bmeshFromTriangles);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(src.getBMesh(false), bm) << "cached";
    ASSERT_EQ(src.m_vertHandles.size(), 9u);
    EXPECT_EQ(bm->faceCount(), 4);
    // Selecting the centre vertex's handle shows up in m_selectionFlags only after
    // syncSelectionFromBMesh.
    src.m_vertHandles[4]->head.select = 1;
    src.syncSelectionFromBMesh();
    EXPECT_EQ(src.m_selectionFlags[4], 1);

    // The copy builds its own half-edge mesh and keeps the source's selection.
    ObjMesh copy(src);
    ASSERT_NE(copy.m_bmesh, nullptr);
    EXPECT_NE(copy.m_bmesh.get(), src.m_bmesh.get());
    ASSERT_EQ(copy.m_vertHandles.size(), 9u);
    EXPECT_EQ(copy.m_selectionFlags[4], 1);
    EXPECT_EQ(copy.m_selectionFlags[3], 0);

    vrk::BMesh *tri = src.getBMesh(true);
    ASSERT_NE(tri, nullptr);
    // Splitting each of the four quads into two triangles gives eight faces.
    EXPECT_EQ(tri->faceCount(), 8);
    src.clear();
    EXPECT_EQ(src.m_bmesh, nullptr);
    EXPECT_TRUE(src.m_vertHandles.empty());
}

TEST(ObjMeshModel, ClearKeepsWhatItShould)
{
    GLNode node;
    ObjMesh m = grid();
    m.setName("n");
    m.computeNormals();
    m.m_tangents = {{1, 0, 0}};
    m.m_selectionFlags.assign(9, 1);
    m.m_overrideOn = true;
    m.m_lastDrawFlags = 0x44;
    m.m_pickable = 0;
    m.setNode(&node);
    m.m_materials.resize(2);
    // clear empties the geometry, materials and scene link and resets pickable and dirty, but
    // leaves tangents, selection flags, the override state, the last draw flags and the name
    // untouched.
    m.clear();
    EXPECT_TRUE(m.m_vertices.empty());
    EXPECT_TRUE(m.m_faces.empty());
    EXPECT_TRUE(m.m_materials.empty());
    EXPECT_TRUE(m.m_normals.empty());
    EXPECT_EQ(m.getNode(), nullptr);
    EXPECT_EQ(m.m_pickable, 1);
    EXPECT_TRUE(m.m_dirty);
    EXPECT_EQ(m.m_tangents.size(), 1u);
    EXPECT_EQ(m.m_selectionFlags.size(), 9u);
    EXPECT_TRUE(m.m_overrideOn);
    EXPECT_EQ(m.m_lastDrawFlags, 0x44);
    EXPECT_EQ(m.getName(), "n");
}

TEST(ObjMeshModel, LoadTextureChoosesTheMaterial)
{
    // The texture file is never created, and loadTexture still returns 1 and records the path.
    mxtest::TempRoot root;
    const std::string tex = root.file("missing.png");
    struct Row
    {
        const char *what;
        int materials;
        int firstFaceMaterial;
        bool faces;
        std::size_t materialsAfter;
        int textured;
    };
    // Each row gives the material count, the first face's material, whether faces exist, the
    // material count afterwards and which index gets the texture. A valid first-face material is
    // used. With no materials, one is added. A first face without a material on a mesh that has
    // materials adds a new one at the end. With no faces or an out-of-range index, material 0 is
    // used.
    const std::vector<Row> rows = {
        {"first face uses material 1", 2, 1, true, 2, 1},
        {"no material", 0, -1, true, 1, 0},
        {"first face without material", 2, -1, true, 3, 2},
        {"no faces", 2, 0, false, 2, 0},
        {"no faces, no material", 0, 0, false, 1, 0},
        {"material index out of range", 1, 5, true, 1, 0},
    };
    for (const Row &row : rows) {
        ObjMesh m;
        m.m_materials.resize(static_cast<std::size_t>(row.materials));
        for (ObjMaterial &mat : m.m_materials) {
            mat.texture = "old.png";
            // The nonzero id lets the check below see that the textured material's id is reset to
            // 0.
            mat.texIds[0] = 7;
        }
        if (row.faces) {
            m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            m.m_faces = {makeFace({0, 1, 2}, row.firstFaceMaterial), makeFace({2, 1, 0}, 0)};
        }
        EXPECT_EQ(m.loadTexture(tex.c_str()), 1);
        ASSERT_EQ(m.m_materials.size(), row.materialsAfter) << row.what;
        for (std::size_t i = 0; i < m.m_materials.size(); ++i) {
            const bool target = static_cast<int>(i) == row.textured;
            if (target) {
                EXPECT_EQ(m.m_materials[i].texture, tex) << row.what;
                EXPECT_EQ(m.m_materials[i].texIds[0], 0u) << row.what;
            } else {
                EXPECT_NE(m.m_materials[i].texture, tex) << row.what << " material " << i;
            }
        }
    }
    // The resource manager is a single shared instance, so the path is still registered after the
    // loop and stays registered for later tests.
    EXPECT_EQ(ResourceManager::getInstance()->m_textures.count(tex), 1u);
}
