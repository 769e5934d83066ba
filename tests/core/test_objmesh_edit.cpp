// Vertex selection and editing of ObjMesh through its half-edge mesh.
#include "core/ObjMesh.h"

#include "core/BMesh.h"
#include "core/GLNode.h"

#include <gtest/gtest.h>

namespace {

// Builds a face from up to the listed corner indices, with normal and texcoord set to -1 for every
// corner and count set to how many corners were given.
ObjFace face(std::initializer_list<int> corners)
{
    ObjFace f;
    int k = 0;
    for (int c : corners) {
        f.vertex[k] = c;
        f.normal[k] = -1;
        f.texcoord[k] = -1;
        ++k;
    }
    f.count = k;
    return f;
}

// n x n vertex grid of quads.
void makeGrid(ObjMesh &m, int n)
{
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.m_vertices.emplace_back(float(x), float(y), 0.0f);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // Quad corners go a, a+1, a+n+1, a+n, around the cell in x then y; for n = 3 and a = 0
            // that is 0, 1, 4, 3.
            const int a = y * n + x;
            m.m_faces.push_back(face({a, a + 1, a + n + 1, a + n}));
        }
}

// Counts selected vertices by summing isVertexSelected over every index below vertexCount.
int selectedCount(ObjMesh &m)
{
    int n = 0;
    for (int i = 0; i < m.vertexCount(); ++i)
        n += m.isVertexSelected(i);
    return n;
}

} // namespace

TEST(ObjMeshEdit, SelectVertexOps)
{
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.m_faces.push_back(face({0, 1, 2}));
    m.selectVertex(5, 2); // out of range: nothing
    EXPECT_FALSE(m.hasSelection());
    m.selectVertex(0, 1);
    m.selectVertex(2, 1);
    // Mode 0 replaces the selection, so the two vertices added with mode 1 are dropped and only
    // vertex 1 remains.
    m.selectVertex(1, 0); // replace
    EXPECT_EQ(selectedCount(m), 1);
    EXPECT_TRUE(m.isVertexSelected(1));
    // Mode 2 removes vertex 1, the only one selected, so nothing is left; inverting then selects
    // all three.
    m.selectVertex(1, 2);
    EXPECT_FALSE(m.hasSelection());
    m.selectInverse();
    EXPECT_EQ(selectedCount(m), 3);
}

TEST(ObjMeshEdit, GrowShrinkAndPath)
{
    ObjMesh m;
    makeGrid(m, 5);
    // In the 5 x 5 grid, index y*5+x gives 12 for (2,2).
    m.selectVertex(12, 0); // centre
    m.growSelection();
    EXPECT_EQ(selectedCount(m), 5);
    m.growSelection();
    // The growth follows quad edges, not diagonals: 1 centre, 4 at one step and 8 at two steps
    // make 13.
    EXPECT_EQ(selectedCount(m), 13); // the 2-ring along the edges of the quads
    m.shrinkSelection();
    EXPECT_EQ(selectedCount(m), 5);

    m.selectVertex(0, 0);
    m.selectShortestPath(0, 24, false);
    // From corner (0,0) to (4,4) the path takes 4 + 4 edge steps, so it passes 9 vertices.
    EXPECT_EQ(selectedCount(m), 9);
    m.selectShortestPath(-1, 3, false); // ignored
    m.selectShortestPath(0, 99, false); // ignored
    EXPECT_EQ(selectedCount(m), 9);
}

TEST(ObjMeshEdit, HideAndUnhide)
{
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.m_faces = {face({0, 1, 2}), face({1, 3, 2})};
    // Face 0 has all three corners selected; face 1 lacks vertex 3, so only face 0 is hidden.
    for (int i : {0, 1, 2})
        m.selectVertex(i, 1);
    m.hideSelectedFaces();
    EXPECT_TRUE(m.m_faces[0].hidden);
    EXPECT_FALSE(m.m_faces[1].hidden);
    m.unhideAllFaces();
    EXPECT_FALSE(m.m_faces[0].hidden);
}

TEST(ObjMeshEdit, SmoothMovesSelectedVerticesOnly)
{
    ObjMesh m;
    makeGrid(m, 3);
    m.m_vertices[4].z = 3.0f; // a spike in the middle
    m.m_vertices.emplace_back(7.0f, 7.0f, 7.0f); // isolated point
    m.selectVertex(4, 0);
    // Index 9 is the isolated point added after the 9 grid vertices; mode 1 adds it to the
    // selection.
    m.selectVertex(9, 1);
    m.laplacianSmooth(1);
    // The neighbours of vertex 4 along edges are (1,0), (0,1), (2,1) and (1,2), all at z 0; their
    // mean (1,1,0) is what one pass must give.
    EXPECT_FLOAT_EQ(m.m_vertices[4].z, 0.0f);
    EXPECT_FLOAT_EQ(m.m_vertices[4].x, 1.0f);
    EXPECT_EQ(m.m_vertices[9], Vec3f(7, 7, 7)) << "a vertex without edges stays in place";
    EXPECT_EQ(m.m_vertices[0], Vec3f(0, 0, 0));
}

TEST(ObjMeshEdit, DeleteSelected)
{
    ObjMesh cloud;
    for (int i = 0; i < 10; ++i)
        cloud.m_vertices.emplace_back(float(i), 0.0f, 0.0f);
    cloud.m_normals.assign(10, Vec3f(0, 0, 1));
    cloud.m_selectionFlags.assign(10, 0);
    cloud.m_selectionFlags[2] = cloud.m_selectionFlags[5] = cloud.m_selectionFlags[9] = 1;
    cloud.deleteSelected();
    EXPECT_EQ(cloud.vertexCount(), 7);
    EXPECT_FALSE(cloud.hasSelection());
    // Deleting 2, 5 and 9 leaves x values 0, 1, 3, 4, 6, 7, 8, so index 2 holds 3.
    EXPECT_EQ(cloud.m_vertices[2].x, 3.0f);

    // A strip of two triangles: deleting one keeps the other, re-triangulated and renumbered.
    GLNode node;
    ObjMesh strip;
    strip.setNode(&node);
    strip.m_vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    strip.m_faces = {face({0, 1, 2}), face({0, 2, 3})};
    for (int i : {0, 1, 2})
        strip.selectVertex(i, 1);
    // Face 0 has every corner selected; face 1 keeps its corners 0, 2 and 3, so one face and three
    // vertices remain.
    strip.deleteSelected();
    EXPECT_EQ(strip.faceCount(), 1);
    EXPECT_EQ(strip.vertexCount(), 3);
    EXPECT_EQ(strip.getNode(), &node) << "deleting keeps the scene node link";
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(strip.m_faces[0].vertex[k], 3);
}

TEST(ObjMeshEdit, ExtractSubMesh)
{
    ObjMesh m;
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.m_faces.push_back(face({0, 1, 2}));
    ObjMesh part;
    std::vector<int> faceMap;
    // Vertices come in the order given, so vertex 2 lands first; face 0 also needs vertex 1, so it
    // maps to -1.
    m.extractSubMesh({2, 0}, &part, &faceMap);
    EXPECT_EQ(part.vertexCount(), 2);
    EXPECT_EQ(part.m_vertices[0], Vec3f(0, 1, 0));
    EXPECT_EQ(part.faceCount(), 0);
    EXPECT_EQ(faceMap, std::vector<int>{-1});

    m.extractSubMesh({0, 1, 2}, &part, &faceMap);
    ASSERT_EQ(part.faceCount(), 1);
    EXPECT_EQ(part.m_faces[0].vertex[2], 2);
    EXPECT_EQ(faceMap, std::vector<int>{0});
    EXPECT_FALSE(part.hasSelection());

    m.extractSubMesh({0, 7}, &part, nullptr); // stops at the bad id
    EXPECT_EQ(part.vertexCount(), 1);
    m.extractSubMesh({0}, nullptr, nullptr); // reported, no crash
}
