/*
 * Fixed-size slot pools hold the mesh's vertex, edge, loop and face records, and BMesh builds and
 * edits the mesh inside those pools. Each edge is linked into a disk cycle around each of its two
 * ends. The loops of a face form a closed ring, and each loop also sits in a radial cycle around
 * its edge. The builders first check the corner indices, then create vertices, then edges (reused
 * through the disk cycle when one already exists), then faces, and finally compute normals and
 * number the elements. Walking the live elements works only because iterable pools write a marker
 * word into every free slot at offset 8, which a live record overwrites. Element indices are
 * shared scratch state: copy_from and update_normals rewrite them and then use them as array
 * positions.
 */
#include "core/BMesh.h"

#include "core/DrawHooks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vrk {

namespace {

// A free slot: the link to the next free slot, then (iterable pools) the marker word. The marker
// shares its place with the first field after every record's header, which a live record fills.
struct FreeNode
{
    // Meaningful only while the slot is free; BLI_mempool_get pops the free list through it.
    FreeNode *next;
    std::uint32_t freeword;
};

// BLI_mempool_iternext reads the word at offset 8 of every slot, so each iterable record must fill
// that offset when it is created, or a live slot would still read as free. Loops have no assert
// because their pool is not iterable.
static_assert(offsetof(FreeNode, freeword) == 8, "the free marker follows the link");
static_assert(offsetof(BMeshVert, co) == 8, "a vertex's x coordinate overlays the marker");
static_assert(offsetof(BMeshEdge, l) == 8, "an edge's first loop overlays the marker");
static_assert(offsetof(BMeshFace, len) == 8, "a face's corner count overlays the marker");

// Squared lengths at or below this count as zero, so normalising never divides by a vanishing
// length.
constexpr float kTinySq = 1e-35f;

FreeNode *slotAt(const BLI_mempool *pool, const BLI_mempool_chunk *chunk, int i)
{
    // The byte offset is i * esize, computed in size_t so large chunks cannot overflow int. For
    // example, esize 48 and i = 3 give offset 144.
    return reinterpret_cast<FreeNode *>(chunk->data + static_cast<std::size_t>(i) * pool->esize);
}

// Chains the slots of one chunk in memory order; the last slot's link is null.
FreeNode *chainChunk(BLI_mempool *pool, BLI_mempool_chunk *chunk)
{
    // Every slot of an iterable pool gets the free marker, so a fresh chunk yields nothing to
    // iteration until its slots are handed out.
    const bool iterable = (pool->flag & BLI_MEMPOOL_ALLOW_ITER) != 0;
    for (int i = 0; i < pool->pchunk; ++i) {
        FreeNode *slot = slotAt(pool, chunk, i);
        slot->next = (i + 1 < pool->pchunk) ? slotAt(pool, chunk, i + 1) : nullptr;
        if (iterable)
            slot->freeword = kFreeMarker;
    }
    return slotAt(pool, chunk, 0);
}

BLI_mempool_chunk *appendChunk(BLI_mempool *pool)
{
    auto *chunk = new BLI_mempool_chunk;
    // Allocation failure aborts instead of returning null, so no caller checks the result; the
    // block is released with std::free in BLI_mempool_put or BLI_mempool_drop.
    chunk->data = static_cast<char *>(std::malloc(static_cast<std::size_t>(pool->csize)));
    if (!chunk->data) {
        delete chunk;
        std::fprintf(stderr, "vrk::BLI_mempool: out of memory\n");
        std::abort();
    }
    chunk->prev = pool->last;
    if (pool->last)
        pool->last->next = chunk;
    else
        pool->first = chunk;
    pool->last = chunk;
    // totalloc counts slots, not chunks.
    pool->totalloc += pool->pchunk;
    return chunk;
}

// Last slot of a chunk (its link ends the chain of that chunk).
FreeNode *lastSlot(const BLI_mempool *pool, const BLI_mempool_chunk *chunk)
{
    return slotAt(pool, chunk, pool->pchunk - 1);
}

Vec3f triangleNormal(const Vec3f &a, const Vec3f &b, const Vec3f &c)
{
    // For a counter-clockwise triangle a = (0,0,0), b = (1,0,0), c = (0,1,0): a-b = (-1,0,0) and
    // b-c = (1,-1,0), and their cross product is (0,0,1).
    Vec3f n = cross(a - b, b - c);
    const float sq = n.lengthSquared();
    // The negated comparison also sends a NaN length to the zero vector.
    if (!(sq > kTinySq))
        return Vec3f(0, 0, 0);
    return n / std::sqrt(sq);
}

Vec3f quadNormal(const Vec3f &a, const Vec3f &b, const Vec3f &c, const Vec3f &d)
{
    // The normal is the cross product of the two diagonals. For the unit square
    // (0,0,0),(1,0,0),(1,1,0),(0,1,0): (-1,-1,0) × (1,-1,0) = (0,0,2), which normalises to
    // (0,0,1).
    Vec3f n = cross(a - c, b - d);
    const float sq = n.lengthSquared();
    if (!(sq > kTinySq))
        return Vec3f(0, 0, 0);
    return n / std::sqrt(sq);
}

} // namespace

// --- Pools ---------------------------------------------------------------------------------------

BLI_mempool *BLI_mempool_make(int esize, int count, int perChunk, int flag)
{
    auto *pool = new BLI_mempool;
    // The minimum of 16 bytes lets every slot hold a FreeNode; perChunk is raised to at least 1 so
    // csize is never zero.
    pool->esize = std::max(esize, 16);
    pool->pchunk = std::max(perChunk, 1);
    pool->csize = pool->pchunk * pool->esize;
    pool->flag = flag;
    // One chunk beyond the quotient: count 1000 with 512 per chunk gives 2 chunks (1024 slots),
    // count 1024 gives 3, and count 0 still gives 1.
    const int chunks = std::max(count, 0) / pool->pchunk + 1;
    FreeNode *tail = nullptr;
    for (int c = 0; c < chunks; ++c) {
        BLI_mempool_chunk *chunk = appendChunk(pool);
        FreeNode *head = chainChunk(pool, chunk);
        // Each chunk's head replaces the previous chunk's null tail link, so the free list runs
        // through all the slots in memory order.
        if (tail)
            tail->next = head;
        else
            pool->free = head;
        tail = lastSlot(pool, chunk);
    }
    return pool;
}

void *BLI_mempool_get(BLI_mempool *pool)
{
    pool->totused++;
    // With the free list empty, a new chunk is appended and its chain becomes the whole free list.
    if (!pool->free)
        pool->free = chainChunk(pool, appendChunk(pool));
    auto *slot = static_cast<FreeNode *>(pool->free);
    // kUsedMarker marks the slot as live for iteration even before the caller writes its record.
    if (pool->flag & BLI_MEMPOOL_ALLOW_ITER)
        slot->freeword = kUsedMarker;
    pool->free = slot->next;
    return slot;
}

void BLI_mempool_put(BLI_mempool *pool, void *addr)
{
    auto *slot = static_cast<FreeNode *>(addr);
    // Returned slots are pushed on the front of the list, so the next get hands out this same slot
    // again.
    if (pool->flag & BLI_MEMPOOL_ALLOW_ITER)
        slot->freeword = kFreeMarker;
    slot->next = static_cast<FreeNode *>(pool->free);
    pool->free = slot;
    pool->totused--;
    // This needs pool->first, which always exists because BLI_mempool_make creates at least one
    // chunk. Rebuilding the chain of the first chunk also throws away every free-list entry that
    // pointed into the chunks freed here.
    if (pool->totused == 0) {
        // Shrink back to the first chunk and hand its slots out again from the start.
        BLI_mempool_chunk *chunk = pool->first->next;
        while (chunk) {
            BLI_mempool_chunk *next = chunk->next;
            std::free(chunk->data);
            delete chunk;
            chunk = next;
        }
        pool->first->next = nullptr;
        pool->last = pool->first;
        pool->free = chainChunk(pool, pool->first);
        pool->totalloc = pool->pchunk;
    }
}

void BLI_mempool_drop(BLI_mempool *pool)
{
    if (!pool)
        return;
    BLI_mempool_chunk *chunk = pool->first;
    while (chunk) {
        BLI_mempool_chunk *next = chunk->next;
        std::free(chunk->data);
        delete chunk;
        chunk = next;
    }
    delete pool;
}

void BLI_mempool_iternew(BLI_mempool *pool, BLI_mempool_iter *iter)
{
    // The loop pool is made without BLI_MEMPOOL_ALLOW_ITER; a cleared iterator makes
    // BLI_mempool_iternext return null straight away.
    if (!pool || !(pool->flag & BLI_MEMPOOL_ALLOW_ITER)) {
        std::fprintf(stderr, "%s: Error! you can't iterate over this mempool!\n",
                     "vrk::BLI_mempool_iternew");
        iter->pool = nullptr;
        iter->curchunk = nullptr;
        iter->curindex = 0;
        return;
    }
    iter->pool = pool;
    iter->curchunk = pool->first;
    iter->curindex = 0;
}

void *BLI_mempool_iternext(BLI_mempool_iter *iter)
{
    BLI_mempool *pool = iter->pool;
    if (!pool || pool->totused == 0)
        return nullptr;
    while (iter->curchunk) {
        while (iter->curindex < pool->pchunk) {
            // The post-increment lets the next call resume after the slot it returns. The walk
            // goes in memory order (chunk, then slot), not creation order, once slots have been
            // reused.
            FreeNode *slot = slotAt(pool, iter->curchunk, iter->curindex++);
            // Any other word counts as live: kUsedMarker, or whatever the record wrote at offset
            // 8.
            if (slot->freeword != kFreeMarker)
                return slot;
        }
        iter->curchunk = iter->curchunk->next;
        iter->curindex = 0;
    }
    return nullptr;
}

// --- Mesh ----------------------------------------------------------------------------------------

BMesh::BMesh() = default;

BMesh::BMesh(const BMesh &src) : Renderable()
{
    // Copying numbers the source's elements, which is why the source is not really const here.
    copy_from(const_cast<BMesh *>(&src));
}

BMesh::~BMesh()
{
    // The records are plain structs, so dropping the pools' memory is the whole teardown.
    releasePools();
}

int BMesh::getType() const
{
    return kTypeBMesh;
}

void BMesh::clear()
{
    releasePools();
}

void BMesh::releasePools()
{
    // BLI_mempool_drop accepts null, so releasing an empty mesh is harmless. The counters are
    // zeroed so they agree with the missing pools.
    BLI_mempool_drop(m_vpool);
    BLI_mempool_drop(m_epool);
    BLI_mempool_drop(m_lpool);
    BLI_mempool_drop(m_fpool);
    m_vpool = m_epool = m_lpool = m_fpool = nullptr;
    m_totvert = m_totedge = m_totloop = m_totface = 0;
}

void BMesh::init_pools(int nv, int ne, int nl, int nf)
{
    // Clearing first leaves every earlier element pointer dangling. For nv <= 0 all four pools
    // stay null, and create_vert makes them later.
    BMesh::clear();
    if (nv <= 0)
        return;
    m_vpool = BLI_mempool_make(sizeof(BMeshVert), nv, 512, BLI_MEMPOOL_ALLOW_ITER);
    m_epool = BLI_mempool_make(sizeof(BMeshEdge), ne, 1024, BLI_MEMPOOL_ALLOW_ITER);
    // Loops are reached only through faces and edges, so their pool carries no marker and cannot
    // be walked.
    m_lpool = BLI_mempool_make(sizeof(BMeshLoop), nl, 2048, 0);
    m_fpool = BLI_mempool_make(sizeof(BMeshFace), nf, 512, BLI_MEMPOOL_ALLOW_ITER);
}

BMeshVert *BMesh::create_vert(const Vec3f &co)
{
    // init_pools(1, 1, 1, 1) makes all four pools, with one chunk each, which grow on demand.
    if (!m_vpool)
        init_pools(1, 1, 1, 1);
    auto *v = static_cast<BMeshVert *>(BLI_mempool_get(m_vpool));
    // The memset wipes the leftover free-list link and marker from the slot; writing co then fills
    // offset 8 for iteration.
    std::memset(static_cast<void *>(v), 0, sizeof(BMeshVert));
    v->head.type = BM_VERT;
    v->head.index = -1;
    v->co = co;
    m_totvert++;
    return v;
}

BMeshLoop *BMesh::create_loop(BMeshVert *v, BMeshEdge *e, BMeshFace *f)
{
    auto *l = static_cast<BMeshLoop *>(BLI_mempool_get(m_lpool));
    std::memset(static_cast<void *>(l), 0, sizeof(BMeshLoop));
    l->head.type = BM_LOOP;
    l->v = v;
    l->e = e;
    l->f = f;
    m_totloop++;
    return l;
}

void BMesh::free_loop(BMeshLoop *l)
{
    BLI_mempool_put(m_lpool, l);
    m_totloop--;
}

BMeshDiskLink *BMesh::disk_link(BMeshEdge *e, const BMeshVert *v)
{
    // Any vertex that is not v1 selects v2's links, so callers must pass an end of e.
    return (e->v1 == v) ? &e->v1_disk : &e->v2_disk;
}

BMeshEdge *BMesh::disk_next(const BMeshEdge *e, const BMeshVert *v)
{
    return (e->v1 == v) ? e->v1_disk.next : e->v2_disk.next;
}

BMeshVert *BMesh::other_vert(const BMeshEdge *e, const BMeshVert *v)
{
    return (e->v1 == v) ? e->v2 : e->v1;
}

void BMesh::disk_append(BMeshEdge *e, BMeshVert *v)
{
    // The edge goes in just before v->e, at the end of the ring. For a cycle A→B with v->e = A,
    // adding C gives C.next = A, C.prev = B, B.next = C and A.prev = C, so the ring is A→B→C→A.
    BMeshDiskLink *dl = disk_link(e, v);
    if (!v->e) {
        v->e = e;
        dl->next = dl->prev = e;
        return;
    }
    BMeshEdge *first = v->e;
    BMeshEdge *last = disk_link(first, v)->prev;
    dl->next = first;
    dl->prev = last;
    disk_link(last, v)->next = e;
    disk_link(first, v)->prev = e;
}

void BMesh::disk_remove(BMeshEdge *e, BMeshVert *v)
{
    BMeshDiskLink *dl = disk_link(e, v);
    // A ring of one links the edge to itself; removing it leaves v without edges.
    if (dl->next == e) {
        if (v->e == e)
            v->e = nullptr;
    } else {
        disk_link(dl->prev, v)->next = dl->next;
        disk_link(dl->next, v)->prev = dl->prev;
        if (v->e == e)
            v->e = dl->next;
    }
    dl->next = dl->prev = nullptr;
}

void BMesh::radial_append(BMeshEdge *e, BMeshLoop *l)
{
    // The new loop is placed after e->l and then becomes e->l. With L1 alone, adding L2 links L1
    // and L2 to each other both ways, and e->l becomes L2.
    if (!e->l) {
        e->l = l;
        l->radial_next = l->radial_prev = l;
        return;
    }
    BMeshLoop *first = e->l;
    l->radial_prev = first;
    l->radial_next = first->radial_next;
    first->radial_next->radial_prev = l;
    first->radial_next = l;
    e->l = l;
}

void BMesh::radial_remove(BMeshEdge *e, BMeshLoop *l)
{
    if (l->radial_next == l) {
        if (e->l == l)
            e->l = nullptr;
    } else {
        l->radial_prev->radial_next = l->radial_next;
        l->radial_next->radial_prev = l->radial_prev;
        if (e->l == l)
            e->l = l->radial_next;
    }
    l->radial_next = l->radial_prev = nullptr;
}

BMeshEdge *BMesh::create_edge(BMeshVert *a, BMeshVert *b)
{
    // An edge from a vertex to itself would corrupt both disk cycles of that vertex.
    if (!a || !b || a == b)
        return nullptr;
    // The walk along a's disk cycle finds an existing a–b edge. Returning it lets neighbouring
    // faces share the edge, so their loops meet in one radial cycle. The null check stops on an
    // unlinked ring.
    if (BMeshEdge *e = a->e) {
        do {
            if (e->v1 == b || e->v2 == b)
                return e;
            e = disk_next(e, a);
        } while (e && e != a->e);
    }
    auto *e = static_cast<BMeshEdge *>(BLI_mempool_get(m_epool));
    std::memset(static_cast<void *>(e), 0, sizeof(BMeshEdge));
    e->head.type = BM_EDGE;
    e->head.index = -1;
    e->v1 = a;
    e->v2 = b;
    // Both ends get the edge, each in its own disk cycle, through v1_disk and v2_disk.
    disk_append(e, a);
    disk_append(e, b);
    m_totedge++;
    return e;
}

// Nothing is checked here: edges[i] must join verts[i] to verts[(i+1) % n], since each loop's edge
// leads to the next corner.
BMeshFace *BMesh::create_face(BMeshVert **verts, BMeshEdge **edges, int n)
{
    if (n <= 0)
        return nullptr;
    auto *f = static_cast<BMeshFace *>(BLI_mempool_get(m_fpool));
    std::memset(static_cast<void *>(f), 0, sizeof(BMeshFace));
    f->head.type = BM_FACE;
    f->head.index = -1;
    BMeshLoop *first = nullptr;
    BMeshLoop *prev = nullptr;
    for (int i = 0; i < n; ++i) {
        BMeshLoop *l = create_loop(verts[i], edges[i], f);
        radial_append(edges[i], l);
        if (prev) {
            prev->next = l;
            l->prev = prev;
        } else {
            first = l;
        }
        prev = l;
    }
    // This closes the ring: the last loop links back to the first.
    prev->next = first;
    first->prev = prev;
    f->l_first = first;
    f->len = n;
    m_totface++;
    return f;
}

BMeshFace *BMesh::create_face_from_verts(BMeshVert **verts, int n)
{
    if (n <= 0)
        return nullptr;
    // A corner repeated next to itself has no edge; such a face cannot be linked.
    for (int i = 0; i < n; ++i)
        if (!verts[i] || verts[i] == verts[(i + 1) % n])
            return nullptr;
    // create_edge reuses the edges already shared with neighbouring faces. The face counts as
    // selected only when every corner is selected.
    std::vector<BMeshEdge *> edges(static_cast<std::size_t>(n));
    bool allSelected = true;
    for (int i = 0; i < n; ++i) {
        edges[i] = create_edge(verts[i], verts[(i + 1) % n]);
        allSelected = allSelected && verts[i]->head.select;
    }
    BMeshFace *f = create_face(verts, edges.data(), n);
    f->head.select = allSelected ? 1 : 0;
    return f;
}

bool BMesh::build_from_polygons(int n, const Vec3f *positions, int faceCount, const int *corners,
                                const int *offsets)
{
    // The call returns before any checking or clearing, so an existing mesh stays as it is.
    if (n <= 0)
        return true;
    for (int f = 0; f < faceCount; ++f) {
        // offsets must hold faceCount + 1 entries; a decreasing pair, and also any corner found
        // out of range below, clears the mesh.
        if (offsets[f + 1] < offsets[f]) {
            std::fprintf(stderr, "vrk::BMesh::build_from_polygons: bad corner offsets\n");
            BMesh::clear();
            return false;
        }
        for (int k = offsets[f]; k < offsets[f + 1]; ++k) {
            // The unsigned comparison also rejects negative indices, because -1 becomes a huge
            // value.
            if (static_cast<unsigned>(corners[k]) >= static_cast<unsigned>(n)) {
                std::fprintf(stderr, "vrk::BMesh::build_from_polygons: corner %d out of range\n",
                             corners[k]);
                BMesh::clear();
                return false;
            }
        }
    }
    // These are only pool size hints (two edges per face, one loop per face); the pools grow as
    // needed.
    init_pools(n, 2 * faceCount, faceCount, faceCount);
    std::vector<BMeshVert *> verts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        verts[i] = create_vert(positions[i]);
        verts[i]->head.index = i;
    }
    std::vector<BMeshVert *> corner;
    for (int f = 0; f < faceCount; ++f) {
        const int count = offsets[f + 1] - offsets[f];
        // number_elements renumbers faces in pool order at the end, so the face numbers are
        // consecutive even when a face is skipped here or rejected by create_face_from_verts.
        if (count <= 0)
            continue;
        corner.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            corner[k] = verts[corners[offsets[f] + k]];
        if (BMeshFace *face = create_face_from_verts(corner.data(), count))
            face->head.index = f;
    }
    // update_normals numbers the edges itself; the final call numbers all three kinds in pool
    // order.
    update_normals();
    number_elements(NumberVerts | NumberEdges | NumberFaces);
    return true;
}

bool BMesh::build_from_triangles(int n, const Vec3f *positions, int triCount, const int *corners)
{
    // Checked before anything is built, so a bad index leaves an empty mesh rather than a half one.
    for (int t = 0; t < 3 * triCount; ++t) {
        // std::max(n, 0) makes a negative n reject every corner, so no index is ever accepted
        // against a negative count.
        if (static_cast<unsigned>(corners[t]) >= static_cast<unsigned>(std::max(n, 0))) {
            std::fprintf(stderr, "vrk::BMesh::build_from_triangles: invalid vector<T> subscript "
                                 "(corner %d of %d vertices)\n", corners[t], n);
            BMesh::clear();
            return false;
        }
    }
    // Unlike build_from_polygons, the pools are cleared even when n <= 0, so that call leaves an
    // empty mesh. The hint triCount * 3 / 2 assumes most edges are shared: 100 triangles give 150
    // edges.
    init_pools(n, triCount * 3 / 2, triCount, triCount);
    if (n <= 0)
        return true;
    std::vector<BMeshVert *> verts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        verts[i] = create_vert(positions[i]);
        verts[i]->head.index = i;
    }
    for (int t = 0; t < triCount; ++t) {
        BMeshVert *v[3] = {verts[corners[3 * t]], verts[corners[3 * t + 1]],
                           verts[corners[3 * t + 2]]};
        BMeshEdge *e[3] = {create_edge(v[0], v[1]), create_edge(v[1], v[2]),
                           create_edge(v[2], v[0])};
        // The edges already made for the other corner pairs stay in the mesh without a face.
        if (!e[0] || !e[1] || !e[2])
            continue; // a triangle with a repeated corner has no area and no edge to link
        BMeshFace *f = create_face(v, e, 3);
        f->head.index = t;
    }
    update_normals();
    number_elements(NumberVerts | NumberEdges | NumberFaces);
    return true;
}

void BMesh::copy_from(BMesh *src)
{
    if (!src || src == this)
        return;
    BMesh::clear();
    // When src has no vertices, the pools stay null and the copy is empty.
    init_pools(src->m_totvert, src->m_totedge, src->m_totloop, src->m_totface);
    if (!m_vpool)
        return;

    std::vector<BMeshVert *> verts;
    verts.reserve(static_cast<std::size_t>(src->m_totvert));
    BMeshIter it;
    int p = 0;
    for (BMeshVert *sv = src->first_vert(&it); sv;
         sv = static_cast<BMeshVert *>(src->iter_next(&it)), ++p) {
        // The source indices are rewritten to pool positions so they can index verts. Vertices
        // must be numbered before the edge pass reads se->v1->head.index.
        sv->head.index = p;
        BMeshVert *v = create_vert(sv->co);
        v->head.index = p;
        v->no = sv->no;
        v->head.select = sv->head.select;
        verts.push_back(v);
    }

    std::vector<BMeshEdge *> edges;
    edges.reserve(static_cast<std::size_t>(src->m_totedge));
    p = 0;
    for (BMeshEdge *se = src->first_edge(&it); se;
         se = static_cast<BMeshEdge *>(src->iter_next(&it)), ++p) {
        BMeshEdge *e = create_edge(verts[se->v1->head.index], verts[se->v2->head.index]);
        // Edges get positions the same way, so each face corner's l->e->head.index can look up its
        // new edge.
        se->head.index = p;
        e->head.index = p;
        e->head.select = se->head.select;
        edges.push_back(e);
    }

    std::vector<BMeshVert *> fv;
    std::vector<BMeshEdge *> fe;
    p = 0;
    for (BMeshFace *sf = src->first_face(&it); sf;
         sf = static_cast<BMeshFace *>(src->iter_next(&it)), ++p) {
        sf->head.index = p;
        fv.clear();
        fe.clear();
        BMeshLoop *l = sf->l_first;
        // The ring is walked from l_first for len corners, so the copied face keeps its start
        // corner and orientation.
        for (int i = 0; i < sf->len; ++i, l = l->next) {
            fv.push_back(verts[l->v->head.index]);
            fe.push_back(edges[l->e->head.index]);
        }
        BMeshFace *f = create_face(fv.data(), fe.data(), sf->len);
        if (!f)
            continue;
        // m_totface - 1 is the count of faces copied so far, minus one.
        f->head.index = m_totface - 1;
        f->head.select = sf->head.select;
        f->no = sf->no;
    }
}

void BMesh::kill_face(BMeshFace *f)
{
    BMeshLoop *l = f->l_first;
    for (int i = 0; i < f->len; ++i) {
        // The successor is read before the loop's slot goes back to the pool. Edges and vertices
        // are left in place even when they lose their last face.
        BMeshLoop *next = l->next;
        radial_remove(l->e, l);
        free_loop(l);
        l = next;
    }
    BLI_mempool_put(m_fpool, f);
    m_totface--;
}

void BMesh::kill_edge(BMeshEdge *e)
{
    // Each kill_face call removes that face's loop from e's radial cycle, which moves e->l along
    // until it becomes null.
    disk_remove(e, e->v1);
    disk_remove(e, e->v2);
    while (e->l)
        kill_face(e->l->f);
    BLI_mempool_put(m_epool, e);
    m_totedge--;
}

void BMesh::kill_vert(BMeshVert *v)
{
    // kill_edge unlinks the edge from v's disk cycle, so v->e moves to the next edge until none is
    // left.
    while (v->e)
        kill_edge(v->e);
    BLI_mempool_put(m_vpool, v);
    m_totvert--;
}

void BMesh::kill_face_and_loose(BMeshFace *f)
{
    std::vector<BMeshEdge *> edges;
    std::vector<BMeshVert *> verts;
    BMeshLoop *l = f->l_first;
    // The edges and vertices are collected before kill_face frees the loops that point to them.
    for (int i = 0; i < f->len; ++i, l = l->next) {
        // A face may pass one vertex (or edge) twice; each is released once.
        if (std::find(edges.begin(), edges.end(), l->e) == edges.end())
            edges.push_back(l->e);
        if (std::find(verts.begin(), verts.end(), l->v) == verts.end())
            verts.push_back(l->v);
    }
    kill_face(f);
    // kill_edge removes loose edges from the disk cycles, so the vertex check below sees those
    // edges gone.
    for (BMeshEdge *e : edges)
        if (!e->l)
            kill_edge(e);
    for (BMeshVert *v : verts) {
        // The slot goes straight back to the pool, since the vertex has no edges left to kill.
        if (!v->e) {
            BLI_mempool_put(m_vpool, v);
            m_totvert--;
        }
    }
}

BMeshFace *BMesh::split_face(BMeshFace *f, BMeshVert *va, BMeshVert *vb, BMeshLoop **out)
{
    if (!f || !va || !vb || va == vb)
        return nullptr;
    BMeshLoop *la = nullptr;
    BMeshLoop *lb = nullptr;
    BMeshLoop *l = f->l_first;
    // If a vertex appears more than once, the last loop found for it is used.
    for (int i = 0; i < f->len; ++i, l = l->next) {
        if (l->v == va)
            la = l;
        if (l->v == vb)
            lb = l;
    }
    if (!la || !lb)
        return nullptr;

    // The a–b edge is reused if it already exists.
    BMeshEdge *e = create_edge(va, vb);
    auto *g = static_cast<BMeshFace *>(BLI_mempool_get(m_fpool));
    std::memset(static_cast<void *>(g), 0, sizeof(BMeshFace));
    g->head.type = BM_FACE;
    g->head.index = -1;
    m_totface++;
    BMeshLoop *lb2 = create_loop(vb, e, f);
    BMeshLoop *la2 = create_loop(va, e, g);

    BMeshLoop *oldFirst = f->l_first;
    BMeshLoop *lbPrev = lb->prev;
    BMeshLoop *laPrev = la->prev;
    // The ring ...laPrev→la→...→lbPrev→lb... is cut into two rings: la→...→lbPrev→lb2→la and
    // lb→...→laPrev→la2→lb. Each new loop's edge e runs to the next corner. When va and vb are
    // neighbours, the first ring holds only la and lb2.
    lb2->prev = lbPrev;
    lbPrev->next = lb2;
    lb2->next = la;
    la->prev = lb2;
    la2->prev = laPrev;
    laPrev->next = la2;
    la2->next = lb;
    lb->prev = la2;

    // This checks whether the old first corner lies in the ring through la. If it does, f keeps
    // that ring, and g starts at laPrev, lb or la2. Otherwise g takes oldFirst's ring, and f
    // restarts at lbPrev, la or lb2 in the other ring.
    bool firstInF = false;
    l = la;
    do {
        if (l == oldFirst)
            firstInF = true;
        l = l->next;
    } while (l != la);

    if (firstInF) {
        if (lb2 == oldFirst->prev)
            g->l_first = la2->prev;
        else if (lb2 == oldFirst->next)
            g->l_first = la2->next;
        else
            g->l_first = la2;
    } else {
        g->l_first = oldFirst;
        if (la2 == oldFirst->prev)
            f->l_first = lb2->prev;
        else if (la2 == oldFirst->next)
            f->l_first = lb2->next;
        else
            f->l_first = lb2;
    }

    int glen = 0;
    l = g->l_first;
    // The loops of the second ring are reassigned to g; both lengths are recounted from the rings
    // themselves.
    do {
        l->f = g;
        ++glen;
        l = l->next;
    } while (l != g->l_first);
    g->len = glen;
    // The two new loops join e's radial cycle only after the rings are final.
    radial_append(e, lb2);
    radial_append(e, la2);
    int flen = 0;
    l = f->l_first;
    do {
        ++flen;
        l = l->next;
    } while (l != f->l_first);
    f->len = flen;

    if (out)
        *out = la2;
    return g;
}

void BMesh::number_elements(int flags)
{
    BMeshIter it;
    int i = 0;
    // Each kind is counted from zero in its pool's walk order.
    if (flags & NumberVerts)
        for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it)))
            v->head.index = i++;
    i = 0;
    if (flags & NumberEdges)
        for (BMeshEdge *e = first_edge(&it); e; e = static_cast<BMeshEdge *>(iter_next(&it)))
            e->head.index = i++;
    i = 0;
    if (flags & NumberFaces)
        for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it)))
            f->head.index = i++;
}

void BMesh::calc_face_normal(BMeshFace *f)
{
    if (f->len <= 0) {
        f->no = Vec3f(0, 0, 0);
        return;
    }
    const BMeshLoop *l = f->l_first;
    if (f->len == 3) {
        f->no = triangleNormal(l->v->co, l->next->v->co, l->next->next->v->co);
        return;
    }
    if (f->len == 4) {
        f->no = quadNormal(l->v->co, l->next->v->co, l->next->next->v->co,
                           l->next->next->next->v->co);
        return;
    }
    // Newell's method sums over the edges, which handles concave and slightly non-planar polygons.
    Vec3f n(0, 0, 0);
    for (int i = 0; i < f->len; ++i, l = l->next) {
        const Vec3f &a = l->v->co;
        const Vec3f &b = l->next->v->co;
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float sq = n.lengthSquared();
    const float len = std::sqrt(sq);
    // A degenerate polygon gets (0,0,1), while degenerate triangles and quads get the zero vector.
    f->no = (sq > kTinySq && len > 0.0f) ? n / len : Vec3f(0, 0, 1);
}

void BMesh::update_normals()
{
    BMeshIter it;
    // Face normals must be ready first, because the corner pass below weights them.
    for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it)))
        calc_face_normal(f);
    for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it)))
        v->no = Vec3f(0, 0, 0);

    std::vector<Vec3f> edgeVec(static_cast<std::size_t>(std::max(m_totedge, 0)));
    int i = 0;
    for (BMeshEdge *e = first_edge(&it); e; e = static_cast<BMeshEdge *>(iter_next(&it)), ++i) {
        // The edges are renumbered here so edgeVec is indexed by head.index. Edges without faces
        // keep the zero vector.
        e->head.index = i;
        if (!e->l)
            continue;
        Vec3f d = e->v2->co - e->v1->co;
        const float sq = d.lengthSquared();
        edgeVec[i] = (sq > kTinySq) ? d / std::sqrt(sq) : Vec3f(0, 0, 0);
    }

    for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it))) {
        BMeshLoop *l = f->l_first;
        for (int k = 0; k < f->len; ++k, l = l->next) {
            const BMeshLoop *lp = l->prev;
            // The two directions are v1→v2 of the incoming and outgoing edges. The sign is flipped
            // when their orientations differ, so the angle is taken between the reversed incoming
            // direction and the outgoing one. Example: incoming (1,0,0) and outgoing (0,1,0) give
            // d = 0 and angle π/2, while a straight run gives d = 1 and angle π.
            float d = dot(edgeVec[lp->e->head.index], edgeVec[l->e->head.index]);
            const bool prevForward = lp->v == lp->e->v1;
            const bool thisForward = l->v == l->e->v1;
            if (prevForward != thisForward)
                d = -d;
            const float x = -d;
            // The clamp keeps rounding outside [-1, 1] away from acos.
            const float angle = x <= -1.0f ? 3.1415927f : (x >= 1.0f ? 0.0f : std::acos(x));
            l->v->no += f->no * angle;
        }
    }

    for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it))) {
        const float sq = v->no.lengthSquared();
        const float len = std::sqrt(sq);
        if (sq > kTinySq && len > 0.0f) {
            v->no /= len;
        } else {
            const float pl = v->co.length();
            // A vertex with no weighted normal points away from the origin, or gets zero at the
            // origin itself.
            v->no = pl > 0.0f ? v->co / pl : Vec3f(0, 0, 0);
        }
    }
}

BMeshVert *BMesh::first_vert(BMeshIter *it) const
{
    if (!m_vpool)
        return nullptr;
    // Each call restarts the pool walk in it->pooliter, so reusing one BMeshIter restarts the
    // walk, as update_normals does.
    BLI_mempool_iternew(m_vpool, &it->pooliter);
    return static_cast<BMeshVert *>(BLI_mempool_iternext(&it->pooliter));
}

BMeshEdge *BMesh::first_edge(BMeshIter *it) const
{
    if (!m_epool)
        return nullptr;
    BLI_mempool_iternew(m_epool, &it->pooliter);
    return static_cast<BMeshEdge *>(BLI_mempool_iternext(&it->pooliter));
}

BMeshFace *BMesh::first_face(BMeshIter *it) const
{
    if (!m_fpool)
        return nullptr;
    BLI_mempool_iternew(m_fpool, &it->pooliter);
    return static_cast<BMeshFace *>(BLI_mempool_iternext(&it->pooliter));
}

void *BMesh::iter_next(BMeshIter *it) const
{
    return BLI_mempool_iternext(&it->pooliter);
}

BMeshEdge *BMesh::first_edge_of_vert(BMeshIter *it, BMeshVert *v) const
{
    it->vdata = v;
    it->e_first = v ? v->e : nullptr;
    if (!it->e_first) {
        it->e_next = nullptr;
        return nullptr;
    }
    // e_next is computed ahead and the walk stops on returning to e_first. For a cycle A→B→C this
    // returns A, then B, then C, then null.
    it->e_next = disk_next(it->e_first, v);
    return it->e_first;
}

BMeshEdge *BMesh::next_edge_of_vert(BMeshIter *it) const
{
    if (!it->e_next || it->e_next == it->e_first) {
        it->e_next = nullptr;
        return nullptr;
    }
    BMeshEdge *e = it->e_next;
    it->e_next = disk_next(e, it->vdata);
    return e;
}

// --- Drawing (the OpenGL side is in the drawing library) -----------------------------------------

void BMesh::draw(int flags, int /*extra*/)
{
    // DrawHooks carries out the drawing; this only forwards the flags.
    drawHooks().drawBMesh(*this, flags);
}

void BMesh::drawForPicking(const Vec3f & /*colour*/)
{
}

} // namespace vrk
