// The half-edge mesh: every test ends by walking every cycle (checkInvariants), which is what
// catches a broken link long before a drawing or an edit shows it.
#include "core/BMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace vrk;

namespace {

// Walks one element pool through a member-function pointer: the given first call fills the
// iterator and each iter_next resumes from it, so the same helper serves vertices, edges and
// faces; the walk ends at the first null.
template <typename T>
std::vector<T *> collect(const BMesh &m, T *(BMesh::*first)(BMeshIter *) const)
{
    std::vector<T *> out;
    BMeshIter it;
    for (T *x = (m.*first)(&it); x; x = static_cast<T *>(m.iter_next(&it)))
        out.push_back(x);
    return out;
}

// The vectors come back in iteration order, and the tests below index into them (verts(m)[3],
// faces(m)[0]), so they rely on that order.
std::vector<BMeshVert *> verts(const BMesh &m) { return collect(m, &BMesh::first_vert); }
std::vector<BMeshEdge *> edges(const BMesh &m) { return collect(m, &BMesh::first_edge); }
std::vector<BMeshFace *> faces(const BMesh &m) { return collect(m, &BMesh::first_face); }

// Checks the counts against the pools and walks every disk, radial and loop cycle.
void checkInvariants(const BMesh &m)
{
    const auto vs = verts(m);
    const auto es = edges(m);
    const auto fs = faces(m);
    // Comparing walked elements with the stored counts catches an element that is still in a pool
    // but not counted, or the reverse.
    ASSERT_EQ(static_cast<int>(vs.size()), m.vertCount());
    ASSERT_EQ(static_cast<int>(es.size()), m.edgeCount());
    ASSERT_EQ(static_cast<int>(fs.size()), m.faceCount());
    // Any edge reached through a link must be in this set, which means it is still live in the
    // edge pool.
    const std::set<BMeshEdge *> edgeSet(es.begin(), es.end());

    for (BMeshVert *v : vs) {
        ASSERT_EQ(v->head.type, BM_VERT);
        // A loose vertex has no edge and so no disk cycle to walk.
        if (!v->e)
            continue;
        int steps = 0;
        BMeshEdge *e = v->e;
        do {
            ASSERT_TRUE(edgeSet.count(e)) << "disk cycle reaches a dead edge";
            ASSERT_TRUE(e->v1 == v || e->v2 == v) << "disk cycle holds an edge not at the vertex";
            BMeshEdge *next = BMesh::disk_next(e, v);
            // An edge has one disk link per end, so the link is chosen by which end v is; its prev
            // must lead back to e, or the cycle is broken in one direction.
            const BMeshDiskLink &nl = next->v1 == v ? next->v1_disk : next->v2_disk;
            ASSERT_EQ(nl.prev, e) << "disk prev/next disagree";
            e = next;
            // The step cap turns a cycle that never returns to v->e into a failure instead of an
            // endless loop.
            ASSERT_LT(++steps, 10000);
        } while (e != v->e);
    }

    int loops = 0;
    for (BMeshEdge *e : es) {
        ASSERT_EQ(e->head.type, BM_EDGE);
        // Each edge must appear in the disk cycles of both its ends, not just be reachable from
        // one.
        for (BMeshVert *end : {e->v1, e->v2}) {
            bool found = false;
            BMeshEdge *d = end->e;
            ASSERT_NE(d, nullptr);
            do {
                found = found || d == e;
                d = BMesh::disk_next(d, end);
            } while (d != end->e);
            ASSERT_TRUE(found) << "edge missing from the disk cycle of an end";
        }
        // An edge with no face has no radial cycle.
        if (!e->l)
            continue;
        BMeshLoop *l = e->l;
        int steps = 0;
        do {
            ASSERT_EQ(l->e, e);
            ASSERT_EQ(l->radial_next->radial_prev, l);
            l = l->radial_next;
            ASSERT_LT(++steps, 10000);
        } while (l != e->l);
    }

    for (BMeshFace *f : fs) {
        ASSERT_EQ(f->head.type, BM_FACE);
        BMeshLoop *l = f->l_first;
        int n = 0;
        do {
            ASSERT_EQ(l->f, f);
            ASSERT_EQ(l->next->prev, l);
            ASSERT_TRUE(edgeSet.count(l->e));
            // The edge may point either way, since edge direction does not follow the face's
            // winding.
            ASSERT_TRUE((l->e->v1 == l->v && l->e->v2 == l->next->v) ||
                        (l->e->v2 == l->v && l->e->v1 == l->next->v))
                << "a loop's edge must join its vertex and the next corner's";
            // The loop is in its edge's radial cycle.
            bool inRadial = false;
            BMeshLoop *r = l->e->l;
            do {
                inRadial = inRadial || r == l;
                r = r->radial_next;
            } while (r != l->e->l);
            ASSERT_TRUE(inRadial);
            l = l->next;
            ++n;
            ASSERT_LT(n, 10000);
        } while (l != f->l_first);
        // The loop count of each face must match its len, and the loops of all faces together must
        // match the loop pool.
        ASSERT_EQ(n, f->len);
        loops += n;
    }
    ASSERT_EQ(loops, m.loopCount());
}

// Reads f->len corners starting at l_first, in the face's loop order.
std::vector<BMeshVert *> corners(const BMeshFace *f)
{
    std::vector<BMeshVert *> out;
    const BMeshLoop *l = f->l_first;
    for (int i = 0; i < f->len; ++i, l = l->next)
        out.push_back(l->v);
    return out;
}

// Unit square in z = 0, counter-clockwise seen from +z.
const Vec3f kQuad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

} // namespace

TEST(BMesh, TwoTrianglesShareOneEdge)
{
    BMesh m;
    // The triangles share the diagonal 0-2, giving 4 outer edges plus the diagonal for 5 edges,
    // and 3 + 3 = 6 loops.
    const int tris[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m.build_from_triangles(4, kQuad, 2, tris));
    checkInvariants(m);
    EXPECT_EQ(m.vertCount(), 4);
    EXPECT_EQ(m.edgeCount(), 5);
    EXPECT_EQ(m.loopCount(), 6);
    EXPECT_EQ(m.faceCount(), 2);
    int shared = 0;
    for (BMeshEdge *e : edges(m))
        if (e->l && e->l->radial_next != e->l) {
            ++shared;
            EXPECT_EQ(e->l->radial_next->radial_next, e->l) << "two loops on the shared edge";
        }
    EXPECT_EQ(shared, 1);
    // Indices are expected to run 0, 1, 2, ... in iteration order.
    int i = 0;
    for (BMeshVert *v : verts(m))
        EXPECT_EQ(v->head.index, i++);
    i = 0;
    for (BMeshEdge *e : edges(m))
        EXPECT_EQ(e->head.index, i++);
    // Flat quad in z = 0, wound counter-clockwise: every normal points along +z.
    for (BMeshFace *f : faces(m))
        EXPECT_NEAR(f->no.z, 1.0f, 1e-6f);
    for (BMeshVert *v : verts(m))
        EXPECT_NEAR(v->no.z, 1.0f, 1e-6f);
}

TEST(BMesh, BadTriangleIndexLeavesEmptyMesh)
{
    BMesh m;
    // Index 4 equals the vertex count and -1 is negative; the same mesh is reused, so each failed
    // build must also leave it empty.
    for (int bad : {4, -1}) {
        const int tris[] = {0, 1, bad};
        EXPECT_FALSE(m.build_from_triangles(4, kQuad, 1, tris));
        EXPECT_EQ(m.vertCount(), 0);
        EXPECT_EQ(m.faceCount(), 0);
        BMeshIter it;
        EXPECT_EQ(m.first_vert(&it), nullptr);
    }
}

TEST(BMesh, LooseVertexGetsItsPositionAsNormal)
{
    // Vertex 3 is in no triangle; its position (0, 0, 2) normalised gives the expected normal z =
    // 1.
    const Vec3f pos[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    const int tri[] = {0, 1, 2};
    BMesh m;
    ASSERT_TRUE(m.build_from_triangles(4, pos, 1, tri));
    checkInvariants(m);
    BMeshVert *loose = verts(m)[3];
    EXPECT_EQ(loose->e, nullptr);
    EXPECT_FLOAT_EQ(loose->no.z, 1.0f);
    EXPECT_FLOAT_EQ(verts(m)[0]->no.z, 1.0f) << "the corner at the origin takes the face normal";
}

TEST(BMesh, PolygonsKeepTheirCorners)
{
    const Vec3f pos[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    const int crn[] = {0, 1, 4, 5, 1, 2, 3, 4};
    // Face i takes crn[off[i]] up to crn[off[i+1]]: face 0 is 0,1,4,5, face 1 is 1,2,3,4, face 2
    // is empty and skipped. The quads share edge 1-4, so 4 + 4 - 1 = 7 edges.
    const int off[] = {0, 4, 8, 8}; // two quads and one empty face
    BMesh m;
    ASSERT_TRUE(m.build_from_polygons(6, pos, 3, crn, off));
    checkInvariants(m);
    EXPECT_EQ(m.faceCount(), 2);
    EXPECT_EQ(m.edgeCount(), 7);
    EXPECT_EQ(faces(m)[0]->len, 4);

    // Corner 9 is beyond the 6 positions; the failed build also clears the faces left by the
    // successful one above.
    const int badCrn[] = {0, 1, 9};
    const int badOff[] = {0, 3};
    EXPECT_FALSE(m.build_from_polygons(6, pos, 1, badCrn, badOff));
    EXPECT_EQ(m.faceCount(), 0);
}

TEST(BMesh, SplitQuadIntoTwoTriangles)
{
    BMesh m;
    const int crn[] = {0, 1, 2, 3};
    const int off[] = {0, 4};
    ASSERT_TRUE(m.build_from_polygons(4, kQuad, 1, crn, off));
    auto vs = verts(m);
    BMeshFace *f = faces(m)[0];
    BMeshLoop *out = nullptr;
    // Splitting across corners 0 and 2: f keeps 0,1,2, g gets the other half, and out is g's loop
    // at vs[0]. The new edge 0-2 brings the count from 4 to 5.
    BMeshFace *g = m.split_face(f, vs[0], vs[2], &out);
    ASSERT_NE(g, nullptr);
    checkInvariants(m);
    EXPECT_EQ(corners(f), (std::vector<BMeshVert *>{vs[0], vs[1], vs[2]}));
    const auto gc = corners(g);
    EXPECT_EQ(gc.size(), 3u);
    std::set<BMeshVert *> gs(gc.begin(), gc.end());
    EXPECT_EQ(gs, (std::set<BMeshVert *>{vs[2], vs[3], vs[0]}));
    EXPECT_EQ(out->v, vs[0]);
    EXPECT_EQ(out->f, g);
    EXPECT_EQ(m.edgeCount(), 5);

    // A vertex that is not a corner changes nothing.
    const Vec3f extra(5, 5, 5);
    BMeshVert *lone = m.create_vert(extra);
    // The vertex is not a corner of f, so the split must fail and leave every cycle as it was.
    EXPECT_EQ(m.split_face(f, vs[0], lone, nullptr), nullptr);
    checkInvariants(m);
}

TEST(BMesh, KillFaceAndLooseEmptiesALoneTriangle)
{
    BMesh m;
    const int tri[] = {0, 1, 2};
    // Only the first three positions of kQuad are used.
    ASSERT_TRUE(m.build_from_triangles(3, kQuad, 1, tri));
    // Removing the only face leaves its edges and vertices unused, and they go with it, so every
    // pool ends empty.
    m.kill_face_and_loose(faces(m)[0]);
    checkInvariants(m);
    EXPECT_EQ(m.vertCount(), 0);
    EXPECT_EQ(m.edgeCount(), 0);
    EXPECT_EQ(m.loopCount(), 0);
    EXPECT_EQ(m.faceCount(), 0);
}

TEST(BMesh, KillEdgeRemovesItsFacesOnly)
{
    BMesh m;
    const int tris[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m.build_from_triangles(4, kQuad, 2, tris));
    BMeshEdge *shared = nullptr;
    for (BMeshEdge *e : edges(m))
        if (e->l && e->l->radial_next != e->l)
            shared = e;
    ASSERT_NE(shared, nullptr);
    // Both triangles use the shared edge, so both go; the four outer edges and all vertices stay
    // as loose wire.
    m.kill_edge(shared);
    checkInvariants(m);
    EXPECT_EQ(m.faceCount(), 0);
    EXPECT_EQ(m.edgeCount(), 4);
    EXPECT_EQ(m.vertCount(), 4);
}

TEST(BMesh, EmptiedPoolReusesItsFirstChunk)
{
    // After 2000 gets and puts the pool is expected to shrink back to a single chunk (first equals
    // last) and hand out the very first slot again.
    BLI_mempool *pool = BLI_mempool_make(sizeof(BMeshVert), 2000, 512, BLI_MEMPOOL_ALLOW_ITER);
    std::vector<void *> slots;
    for (int i = 0; i < 2000; ++i)
        slots.push_back(BLI_mempool_get(pool));
    const void *firstSlot = slots.front();
    for (void *s : slots)
        BLI_mempool_put(pool, s);
    EXPECT_EQ(pool->totalloc, 512);
    EXPECT_EQ(pool->first, pool->last);
    EXPECT_EQ(BLI_mempool_get(pool), firstSlot);
    BLI_mempool_drop(pool);

    // The loop pool cannot be walked: the walk yields nothing.
    BLI_mempool *loops = BLI_mempool_make(sizeof(BMeshLoop), 4, 2048, 0);
    BLI_mempool_get(loops);
    BLI_mempool_iter it;
    BLI_mempool_iternew(loops, &it);
    EXPECT_EQ(BLI_mempool_iternext(&it), nullptr);
    BLI_mempool_drop(loops);
}

TEST(BMesh, LargeGridSurvivesChunkGrowthAndCopy)
{
    // A 40x40 grid needs several chunks of every pool; the copy keeps pool order and data.
    const int N = 40;
    std::vector<Vec3f> pos;
    for (int y = 0; y <= N; ++y)
        for (int x = 0; x <= N; ++x)
            pos.emplace_back(float(x), float(y), 0.0f);
    std::vector<int> tris;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // a is the cell's lower-left corner, b lower-right, c upper-right, d upper-left; both
            // triangles share the diagonal a-c.
            const int a = y * (N + 1) + x, b = a + 1, c = a + N + 2, d = a + N + 1;
            tris.insert(tris.end(), {a, b, c, a, c, d});
        }
    BMesh m;
    ASSERT_TRUE(m.build_from_triangles(int(pos.size()), pos.data(), int(tris.size() / 3),
                                       tris.data()));
    checkInvariants(m);
    // (N+1) rows and (N+1) columns of N edges each plus one diagonal per cell: for N = 40, 3280 +
    // 1600 = 4880.
    EXPECT_EQ(m.edgeCount(), 2 * N * (N + 1) + N * N);
    // A select flag set on one vertex checks that the copy carries head data, not just positions.
    verts(m)[7]->head.select = 1;

    BMesh copy(m);
    checkInvariants(copy);
    ASSERT_EQ(copy.vertCount(), m.vertCount());
    ASSERT_EQ(copy.edgeCount(), m.edgeCount());
    ASSERT_EQ(copy.faceCount(), m.faceCount());
    // Both meshes are walked in iteration order, so equal data at equal indices shows the copy
    // kept pool order.
    const auto a = verts(m), b = verts(copy);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->co, b[i]->co);
        EXPECT_EQ(a[i]->no, b[i]->no);
        EXPECT_EQ(a[i]->head.select, b[i]->head.select);
    }
    EXPECT_EQ(copy.getName(), "Renderable");

    // Deleting every other face and re-adding keeps all cycles intact.
    auto fs = faces(m);
    // Killing every second face leaves edges with one face and others with none, a mix of radial
    // cycles for the check.
    for (size_t i = 0; i < fs.size(); i += 2)
        m.kill_face(fs[i]);
    checkInvariants(m);
}

TEST(BMesh, NormalsOfDegenerateFaces)
{
    BMesh m;
    // Five distinct vertices at one point make every face degenerate.
    const Vec3f same(1, 1, 1);
    BMeshVert *v[5];
    for (auto &p : v)
        p = m.create_vert(same);
    // Distinct vertices at one place: triangle normal is zero, Newell's falls back to +z.
    BMeshFace *tri = m.create_face_from_verts(v, 3);
    BMeshFace *pent = m.create_face_from_verts(v, 5);
    ASSERT_TRUE(tri && pent);
    m.calc_face_normal(tri);
    m.calc_face_normal(pent);
    EXPECT_EQ(tri->no, Vec3f(0, 0, 0));
    EXPECT_EQ(pent->no, Vec3f(0, 0, 1));
    checkInvariants(m);

    // A corner repeated next to itself cannot form a face.
    BMeshVert *rep[3] = {v[0], v[0], v[1]};
    // Adjacent equal corners would need an edge from v[0] to itself, so no face is made.
    EXPECT_EQ(m.create_face_from_verts(rep, 3), nullptr);
    checkInvariants(m);
}

TEST(BMesh, DiskWalkVisitsEveryEdgeOnce)
{
    BMesh m;
    const int tris[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m.build_from_triangles(4, kQuad, 2, tris));
    // Corner 0 touches edges 0-1, 0-3 and the diagonal 0-2, hence three; a repeated edge would
    // fail the insert.
    BMeshVert *v0 = verts(m)[0];
    BMeshIter it;
    std::set<BMeshEdge *> seen;
    for (BMeshEdge *e = m.first_edge_of_vert(&it, v0); e; e = m.next_edge_of_vert(&it))
        EXPECT_TRUE(seen.insert(e).second);
    EXPECT_EQ(seen.size(), 3u);
}
