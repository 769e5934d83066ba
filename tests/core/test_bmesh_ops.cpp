// Selection, shortest paths, deletion and triangulation of the half-edge mesh.
#include "core/BMesh.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vrk;

namespace {

struct Built
{
    BMesh mesh;
    std::vector<BMeshVert *> v;
    std::vector<BMeshFace *> f;
};

// Flattens the faces into one corner array with prefix offsets: faces {0,1,4,3} and {1,2,5,4} give
// eight corners and offsets {0,4,8}, so face i spans corners[offsets[i]] up to
// corners[offsets[i+1]]. ASSERT_TRUE in a void helper returns only from build, so after a failed
// build the caller goes on with empty v and f.
void build(Built &b, const std::vector<Vec3f> &pos, const std::vector<std::vector<int>> &faces)
{
    std::vector<int> corners, offsets{0};
    for (const auto &face : faces) {
        corners.insert(corners.end(), face.begin(), face.end());
        offsets.push_back(int(corners.size()));
    }
    ASSERT_TRUE(b.mesh.build_from_polygons(int(pos.size()), pos.data(), int(faces.size()),
                                           corners.data(), offsets.data()));
    // One iterator serves both walks; the tests then use v[i] as input vertex i and f[i] as input
    // face i.
    BMeshIter it;
    // iter_next's result is cast to the element type its walk began with.
    for (BMeshVert *x = b.mesh.first_vert(&it); x; x = static_cast<BMeshVert *>(b.mesh.iter_next(&it)))
        b.v.push_back(x);
    for (BMeshFace *x = b.mesh.first_face(&it); x; x = static_cast<BMeshFace *>(b.mesh.iter_next(&it)))
        b.f.push_back(x);
}

// Sums head.select, so the count is right only while select holds 0 or 1.
int selectedVerts(BMesh &m)
{
    int n = 0;
    BMeshIter it;
    for (BMeshVert *x = m.first_vert(&it); x; x = static_cast<BMeshVert *>(m.iter_next(&it)))
        n += x->head.select;
    return n;
}

int selectedEdges(BMesh &m)
{
    int n = 0;
    BMeshIter it;
    for (BMeshEdge *x = m.first_edge(&it); x; x = static_cast<BMeshEdge *>(m.iter_next(&it)))
        n += x->head.select;
    return n;
}

// Two quads sharing the edge 1-4:  0-1-2 on y=0, 3-4-5 on y=1.
const std::vector<Vec3f> kTwoQuads = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
const std::vector<std::vector<int>> kTwoQuadFaces = {{0, 1, 4, 3}, {1, 2, 5, 4}};

// 3x3 vertex grid of four quads.
std::vector<Vec3f> grid3()
{
    std::vector<Vec3f> p;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            p.emplace_back(float(x), float(y), 0.0f);
    return p;
}
// Vertex index is y * 3 + x, so 4 is the centre and 0 and 8 are opposite corners.
const std::vector<std::vector<int>> kGridFaces = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};

} // namespace

TEST(BMeshOps, SelectionSpreadsToEdgesAndFaces)
{
    Built b;
    build(b, kTwoQuads, kTwoQuadFaces);
    // A lone vertex selects no edge: an edge needs both ends, a face all of its corners.
    b.mesh.set_vert_select(b.v[1], 1);
    EXPECT_EQ(selectedEdges(b.mesh), 0);
    EXPECT_FALSE(b.f[0]->head.select);
    for (int i : {0, 4, 3})
        b.mesh.set_vert_select(b.v[i], 1);
    // Vertices 0, 1, 4 and 3 complete face 0's four edges; face 1 still lacks 2 and 5.
    EXPECT_EQ(selectedEdges(b.mesh), 4);
    EXPECT_TRUE(b.f[0]->head.select);
    EXPECT_FALSE(b.f[1]->head.select);

    // Inverting turns 0, 1, 3 and 4 off and 2 and 5 on, giving 2, and face 0 loses its selection.
    b.mesh.select_inverse(1);
    EXPECT_EQ(selectedVerts(b.mesh), 2);
    EXPECT_FALSE(b.f[0]->head.select);
    b.mesh.select_all(1, 0);
    EXPECT_EQ(selectedVerts(b.mesh), 0);
    // A null vertex is expected to be ignored.
    b.mesh.set_vert_select(nullptr, 1); // ignored
}

TEST(BMeshOps, SelectLinkedStaysOnItsIsland)
{
    // Two separate triangles, then a bridge blocked by the mask.
    Built b;
    build(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
          {{0, 1, 2}, {3, 4, 5}});
    // Starting at v4, the walk reaches only its own triangle 3-4-5.
    b.mesh.select_linked(b.v[4], 1, nullptr);
    EXPECT_EQ(selectedVerts(b.mesh), 3);
    EXPECT_FALSE(b.v[0]->head.select);

    // Neighbours already selected stop the walk at once.
    Built c;
    build(c, kTwoQuads, kTwoQuadFaces);
    // With 1, 3 and 4 selected, the walk from 0 stops at them, so 2 and 5 (reachable only through
    // 1 or 4) stay off; the count is 4: vertices 0, 1, 3, 4.
    for (int i : {1, 3, 4})
        c.mesh.set_vert_select(c.v[i], 1);
    c.mesh.select_linked(c.v[0], 1, nullptr);
    EXPECT_EQ(selectedVerts(c.mesh), 4);
    EXPECT_FALSE(c.v[2]->head.select);

    Built d;
    build(d, kTwoQuads, kTwoQuadFaces);
    // A zero entry blocks that vertex. From 0 the walk reaches 3 over edge 0-3, but not 2 or 5,
    // which lie beyond the blocked 1 and 4.
    const int mask[6] = {1, 0, 1, 1, 0, 1}; // the shared edge's ends are blocked
    d.mesh.select_linked(d.v[0], 1, mask);
    EXPECT_TRUE(d.v[3]->head.select);
    EXPECT_FALSE(d.v[2]->head.select);
    EXPECT_FALSE(d.v[5]->head.select);

    std::vector<BMeshVert *> out{d.v[0]};
    // A null start makes walk_linked return false.
    EXPECT_FALSE(d.mesh.walk_linked(nullptr, out, 1, nullptr));
}

TEST(BMeshOps, GrowByNeighbours)
{
    Built b;
    build(b, grid3(), kGridFaces);
    // The centre's edge neighbours are 1, 3, 5 and 7; the quads have no diagonal edges, so the
    // corners stay off, as does v4 itself.
    b.mesh.select_neighbours(b.v[4], 1);
    EXPECT_EQ(selectedVerts(b.mesh), 4);
    EXPECT_FALSE(b.v[4]->head.select);
}

TEST(BMeshOps, ShortestPaths)
{
    Built b;
    build(b, grid3(), kGridFaces);
    // Any edge path from corner 0 to corner 8 needs 4 edges, so 5 vertices end up selected.
    b.mesh.select_shortest_path(b.v[0], b.v[8], false, false);
    EXPECT_EQ(selectedVerts(b.mesh), 5);
    EXPECT_TRUE(b.v[0]->head.select && b.v[8]->head.select);

    std::vector<std::vector<BMeshVert *>> paths;
    BMeshVert *targets[2] = {b.v[2], b.v[6]};
    // Each path runs from its target back to the source, e.g. 2, 1, 0: three vertices.
    ASSERT_TRUE(b.mesh.shortest_paths(b.v[0], targets, 2, paths, false, true));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].front(), b.v[2]);
    EXPECT_EQ(paths[0].back(), b.v[0]);
    EXPECT_EQ(paths[0].size(), 3u);
    // A null source makes the call fail.
    EXPECT_FALSE(b.mesh.shortest_paths(nullptr, targets, 2, paths, false, true));

    Built islands;
    build(islands, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
          {{0, 1, 2}, {3, 4, 5}});
    // The two triangles share no edge, so no path exists and the test expects only the end vertex
    // v4 to be selected.
    islands.mesh.select_shortest_path(islands.v[0], islands.v[4], false, false);
    EXPECT_EQ(selectedVerts(islands.mesh), 1);
    EXPECT_TRUE(islands.v[4]->head.select);

    // Avoiding a selected wall: the path still ends (never loops) and reaches the target.
    Built w;
    build(w, grid3(), kGridFaces);
    // Vertices 1, 4 and 7 form a selected wall down the middle column, and the target v4 lies in
    // it.
    for (int i : {1, 4, 7})
        w.mesh.set_vert_select(w.v[i], 1);
    BMeshVert *t[1] = {w.v[4]};
    ASSERT_TRUE(w.mesh.shortest_paths(w.v[0], t, 1, paths, true, false));
    // The bound 9 is the vertex count, so the path cannot have revisited a vertex.
    EXPECT_LE(paths[0].size(), 9u);
    EXPECT_EQ(paths[0].front(), w.v[4]);
}

TEST(BMeshOps, DeleteSelected)
{
    Built strip;
    // Triangles 0-1-2 and 0-2-3 share the diagonal 0-2.
    build(strip, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    for (int i : {0, 1, 2})
        strip.mesh.set_vert_select(strip.v[i], 1);
    // Only vertex 1 is removed, with edges 0-1 and 1-2 and the face 0-1-2; triangle 0-2-3 keeps
    // its three vertices and three edges.
    strip.mesh.delete_selected(1);
    EXPECT_EQ(strip.mesh.faceCount(), 1);
    EXPECT_EQ(strip.mesh.edgeCount(), 3);
    EXPECT_EQ(strip.mesh.vertCount(), 3);

    Built all;
    build(all, kTwoQuads, kTwoQuadFaces);
    // Everything is selected, so deletion empties the mesh.
    all.mesh.select_all(1, 1);
    all.mesh.delete_selected(1);
    EXPECT_EQ(all.mesh.faceCount(), 0);
    EXPECT_EQ(all.mesh.edgeCount(), 0);
    EXPECT_EQ(all.mesh.vertCount(), 0);

    Built faces;
    build(faces, kTwoQuads, kTwoQuadFaces);
    // Setting the flag directly leaves the face's vertices and edges unselected, so
    // delete_selected(8) removes only the face. The two quads' 7 edges all stay.
    faces.f[0]->head.select = 1;
    faces.mesh.delete_selected(8);
    EXPECT_EQ(faces.mesh.faceCount(), 1);
    EXPECT_EQ(faces.mesh.edgeCount(), 7);
}

TEST(BMeshOps, TriangulateTable)
{
    struct Case
    {
        const char *name;
        std::vector<Vec3f> pos;
        int expectTris;
    };
    // Each n-gon is expected to become n - 2 triangles: 5 gives 3, 6 gives 4, 4 gives 2, 7 gives
    // 5.
    const std::vector<Case> cases = {
        {"convex pentagon", {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}}, 3},
        {"L hexagon", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, 4},
        {"clockwise quad", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 2},
        {"clockwise L", {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 4},
        // The notch tip has the sharpest angle but is a reflex corner: it must never be cut off.
        {"clockwise notch",
         {{0, 2, 0}, {1.4f, 2, 0}, {1.5f, 0.5f, 0}, {1.6f, 2, 0}, {3, 2, 0}, {3, 0, 0}, {0, 0, 0}},
         5},
        {"tilted quad", {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        std::vector<int> face;
        for (int i = 0; i < int(c.pos.size()); ++i)
            face.push_back(i);
        build(b, c.pos, {face});
        std::vector<float> positions;
        std::vector<int> indices;
        b.mesh.triangulate_all(positions, indices);
        // Triangulation replaces the face with its triangles, and no vertex is added: positions
        // hold x, y, z for each original vertex.
        EXPECT_EQ(b.mesh.faceCount(), c.expectTris);
        ASSERT_EQ(int(indices.size()), 3 * c.expectTris);
        ASSERT_EQ(positions.size(), 3 * c.pos.size());
        // Triangles of a planar polygon tile it: their areas add up to the polygon's area, which
        // fails as soon as one triangle lies outside.
        auto area = [](const Vec3f &a, const Vec3f &b, const Vec3f &d) {
            return 0.5f * cross(b - a, d - a).length();
        };
        float sum = 0.0f;
        for (size_t t = 0; t < indices.size(); t += 3) {
            for (int k = 0; k < 3; ++k)
                ASSERT_LT(indices[t + k], int(c.pos.size()));
            auto p = [&](int k) {
                const int i = indices[t + k];
                return Vec3f(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
            };
            sum += area(p(0), p(1), p(2));
        }
        // Fan area from vertex 0 in which each fan triangle is signed by its normal against the
        // first one's. In the clockwise notch, triangle 0-1-2 has cross z -2.1 and triangle 0-2-3
        // has +2.4, so the sliver beyond the reflex tip is subtracted.
        float poly = 0.0f;
        for (size_t k = 1; k + 1 < c.pos.size(); ++k)
            poly += 0.5f * cross(c.pos[k] - c.pos[0], c.pos[k + 1] - c.pos[0]).length() *
                    (cross(c.pos[k] - c.pos[0], c.pos[k + 1] - c.pos[0]).dot(
                         cross(c.pos[1] - c.pos[0], c.pos[2] - c.pos[0])) >= 0 ? 1.0f : -1.0f);
        EXPECT_NEAR(sum, poly, 1e-4f);
    }
}

TEST(BMeshOps, TriangulateFaceListsNewFaces)
{
    Built b;
    build(b, {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}}, {{0, 1, 2, 3, 4}});
    std::vector<BMeshFace *> list;
    b.mesh.triangulate_face(b.f[0], &list);
    ASSERT_EQ(list.size(), 3u);
    // The test expects three entries, the last of them null.
    EXPECT_EQ(list.back(), nullptr);
    // Five outer edges plus two new diagonals make 7.
    EXPECT_EQ(b.mesh.edgeCount(), 7);
}
