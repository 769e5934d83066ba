#pragma once

#include "core/MathTypes.h"
#include "core/Renderable.h"

#include <cstdint>
#include <vector>

namespace vrk {

// --- Element pools -------------------------------------------------------------------------------

/// Flag of an iterable pool: free slots carry kFreeMarker, so live slots can be found by a walk.
constexpr int BLI_MEMPOOL_ALLOW_ITER = 2;
/// Word written after the free-list link of every free slot of an iterable pool ("free").
constexpr std::uint32_t kFreeMarker = 0x65657266u;
/// Word written there when an iterable pool hands the slot out, until the record overwrites it.
constexpr std::uint32_t kUsedMarker = 0x7FFFFFFFu;

struct BLI_mempool_chunk
{
    BLI_mempool_chunk *next = nullptr;
    BLI_mempool_chunk *prev = nullptr;
    char *data = nullptr;
};

/// Fixed-size slot allocator: chunks of equally sized slots, a free list through the free slots,
/// and (when iterable) a walk over the live slots in memory order.
struct BLI_mempool
{
    BLI_mempool_chunk *first = nullptr;
    BLI_mempool_chunk *last = nullptr;
    int esize = 0;
    int csize = 0;
    int pchunk = 0;
    int flag = 0;
    void *free = nullptr;
    int totalloc = 0;
    int totused = 0;
};

struct BLI_mempool_iter
{
    BLI_mempool *pool = nullptr;
    BLI_mempool_chunk *curchunk = nullptr;
    int curindex = 0;
};

/// Makes a pool of `count / perChunk + 1` chunks whose slots are all free.
BLI_mempool *BLI_mempool_make(int esize, int count, int perChunk, int flag);
/// Takes a slot; its contents are not cleared.
void *BLI_mempool_get(BLI_mempool *pool);
/// Returns a slot. When the last live slot goes, the pool shrinks back to its first chunk.
void BLI_mempool_put(BLI_mempool *pool, void *slot);
/// Releases the pool and all its chunks; accepts null.
void BLI_mempool_drop(BLI_mempool *pool);
/// Starts a walk over the live slots (yields nothing for a pool that is not iterable).
void BLI_mempool_iternew(BLI_mempool *pool, BLI_mempool_iter *iter);
/// Returns the next live slot of the walk, or null after the last one.
void *BLI_mempool_iternext(BLI_mempool_iter *iter);

// --- Element records -----------------------------------------------------------------------------

enum BMeshElemType : std::int8_t { BM_VERT = 1, BM_EDGE = 2, BM_LOOP = 4, BM_FACE = 8 };

/// First member of every element record.
struct BMeshHeader
{
    std::int32_t index; ///< element number; -1 for a new vertex, edge or face until numbered
    std::int8_t type;   ///< BMeshElemType
    std::int8_t select; ///< 1 selected, 0 not
};

struct BMeshEdge;
struct BMeshLoop;
struct BMeshFace;

struct BMeshVert
{
    BMeshHeader head;
    Vec3f co;
    Vec3f no;
    BMeshEdge *e; ///< one edge of the disk cycle, null for a vertex without edges
};

/// Links of an edge in the disk cycle around one of its ends.
struct BMeshDiskLink
{
    BMeshEdge *next;
    BMeshEdge *prev;
};

struct BMeshEdge
{
    BMeshHeader head;
    BMeshLoop *l; ///< one loop of the radial cycle, null for an edge without faces
    BMeshDiskLink v1_disk;
    BMeshDiskLink v2_disk;
    BMeshVert *v1;
    BMeshVert *v2;

    BMeshVert *vert1() const { return v1; }
    BMeshVert *vert2() const { return v2; }
};

struct BMeshLoop
{
    BMeshHeader head;
    BMeshLoop *radial_next;
    BMeshLoop *radial_prev;
    BMeshLoop *next;
    BMeshLoop *prev;
    BMeshVert *v;
    BMeshEdge *e; ///< edge from this corner's vertex to the next corner's vertex
    BMeshFace *f;
};

struct BMeshFace
{
    BMeshHeader head;
    std::int32_t len; ///< corner count
    BMeshLoop *l_first;
    Vec3f no;
};

/// Walk over the elements of one pool, or over the disk cycle of one vertex.
struct BMeshIter
{
    BLI_mempool_iter pooliter;
    BMeshVert *vdata = nullptr;   ///< the vertex whose disk cycle is walked
    BMeshEdge *e_first = nullptr; ///< where the disk walk started
    BMeshEdge *e_next = nullptr;  ///< the next edge of the disk walk
};

// --- The mesh ------------------------------------------------------------------------------------

/// Editable polygon mesh with full adjacency: vertices, edges, face corners (loops) and faces in
/// four element pools, linked into disk, radial and loop cycles. Built on demand from an ObjMesh.
class BMesh : public Renderable
{
public:
    /// Element kinds for number_elements (combinable).
    enum NumberFlags { NumberVerts = 1, NumberEdges = 2, NumberFaces = 8 };

    BMesh();
    /// An empty mesh filled with copy_from(&src); the source's name and flags are not copied.
    BMesh(const BMesh &src);
    BMesh &operator=(const BMesh &) = delete;
    ~BMesh() override;

    void draw(int flags, int extra) override;
    void drawForPicking(const Vec3f &colour) override;
    int getType() const override;
    /// Releases the four pools; the mesh is empty afterwards.
    void clear() override;

    /// Clears the mesh and, for nv > 0, makes the pools sized for the expected counts.
    void init_pools(int nv, int ne, int nl, int nf);
    /// Builds from polygons: face f has the corners corners[offsets[f]] .. corners[offsets[f+1]-1].
    /// Nothing happens for n == 0. Returns false (mesh left empty) when a corner is out of range.
    bool build_from_polygons(int n, const Vec3f *positions, int faceCount, const int *corners,
                             const int *offsets);
    /// Builds from triangles (3 corners each). Returns false and leaves the mesh empty when a
    /// corner index is outside [0, n): the indices are checked before anything is built.
    bool build_from_triangles(int n, const Vec3f *positions, int triCount, const int *corners);
    /// Replaces the content by a copy of src in src's pool order (rewrites src's indices).
    void copy_from(BMesh *src);

    BMeshVert *create_vert(const Vec3f &co);
    /// Returns the edge between a and b, creating it when there is none.
    BMeshEdge *create_edge(BMeshVert *a, BMeshVert *b);
    BMeshFace *create_face(BMeshVert **verts, BMeshEdge **edges, int n);
    BMeshFace *create_face_from_verts(BMeshVert **verts, int n);
    /// Splits f between its corners va and vb; returns the new face, or null when either vertex
    /// is not a corner of f. out (when given) receives the new loop of va in the new face.
    BMeshFace *split_face(BMeshFace *f, BMeshVert *va, BMeshVert *vb, BMeshLoop **out);
    void kill_face(BMeshFace *f);
    void kill_edge(BMeshEdge *e);
    void kill_vert(BMeshVert *v);
    /// Kills f, then those of its edges and vertices that are left without faces or edges.
    void kill_face_and_loose(BMeshFace *f);

    void number_elements(int flags);
    void update_normals();
    void calc_face_normal(BMeshFace *f);

    BMeshVert *first_vert(BMeshIter *it) const;
    BMeshEdge *first_edge(BMeshIter *it) const;
    BMeshFace *first_face(BMeshIter *it) const;
    /// Next live element of the pool walked by it, or null.
    void *iter_next(BMeshIter *it) const;
    BMeshEdge *first_edge_of_vert(BMeshIter *it, BMeshVert *v) const;
    BMeshEdge *next_edge_of_vert(BMeshIter *it) const;

    /// Returns the other end of e, seen from v.
    static BMeshVert *other_vert(const BMeshEdge *e, const BMeshVert *v);
    /// Returns the edge after e in v's disk cycle.
    static BMeshEdge *disk_next(const BMeshEdge *e, const BMeshVert *v);

    // --- Selection and editing (BMesh_ops.cpp) ---------------------------------------------------
    // Rule kept by set_vert_select: an edge is selected exactly when both ends are, a face
    // exactly when all its corners are.

    /// Sets v's select flag and re-derives the flags of its edges and faces; ignores null.
    void set_vert_select(BMeshVert *v, int value);
    /// Vertices through set_vert_select (flag 1); edges (2) and faces (8) set directly.
    void select_all(int flags, int value);
    /// Toggles the select flags of the given kinds.
    void select_inverse(int flags);
    /// Breadth-first walk from start over vertices whose select differs from value; mask[i] == 0
    /// blocks vertex i. Returns false for a null start.
    bool walk_linked(BMeshVert *start, std::vector<BMeshVert *> &out, int value, const int *mask);
    void select_linked(BMeshVert *start, int value, const int *mask);
    /// Sets the select flag of every neighbour of v (v itself unchanged).
    void select_neighbours(BMeshVert *v, int value);
    /// Dijkstra from source; one path per target (target first, source last when reached).
    bool shortest_paths(BMeshVert *source, BMeshVert **targets, int count,
                        std::vector<std::vector<BMeshVert *>> &out, bool avoidSelected,
                        bool unitWeights);
    void select_shortest_path(BMeshVert *from, BMeshVert *to, bool avoidSelected, bool unitWeights);
    /// Removes the selected vertices (1, with their loose faces/edges), edges (2) or faces (8).
    void delete_selected(int flags);
    /// Ear-clips f into triangles; new faces are appended to list (null-terminated) when given.
    void triangulate_face(BMeshFace *f, std::vector<BMeshFace *> *list);
    /// Triangulates every face and exports positions (xyz per vertex) and triangle indices.
    void triangulate_all(std::vector<float> &positions, std::vector<int> &indices);

    int vertCount() const { return m_totvert; }
    int edgeCount() const { return m_totedge; }
    int loopCount() const { return m_totloop; }
    int faceCount() const { return m_totface; }

    BLI_mempool *m_vpool = nullptr;
    BLI_mempool *m_fpool = nullptr;
    BLI_mempool *m_epool = nullptr;
    BLI_mempool *m_lpool = nullptr;
    int m_totvert = 0;
    int m_totedge = 0;
    int m_totloop = 0;
    int m_totface = 0;
    Vec3f m_faceColour{91.0f / 255.0f, 97.0f / 255.0f, 109.0f / 255.0f};

private:
    void releasePools();
    BMeshLoop *create_loop(BMeshVert *v, BMeshEdge *e, BMeshFace *f);
    void free_loop(BMeshLoop *l);
    static BMeshDiskLink *disk_link(BMeshEdge *e, const BMeshVert *v);
    static void disk_append(BMeshEdge *e, BMeshVert *v);
    static void disk_remove(BMeshEdge *e, BMeshVert *v);
    static void radial_append(BMeshEdge *e, BMeshLoop *l);
    static void radial_remove(BMeshEdge *e, BMeshLoop *l);
};

} // namespace vrk
