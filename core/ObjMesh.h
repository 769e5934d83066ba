#pragma once

#include "core/ImageBuffer.h"
#include "core/MathTypes.h"
#include "core/Renderable.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class GLNode;

// The half-edge mesh is built on demand from an ObjMesh and lives in core/BMesh.h. ObjMesh only
// holds it: a shared_ptr needs the complete type where the object is made (next to the half-edge
// code), never where it is released, so this header compiles without core/BMesh.h.
namespace vrk {
class BMesh;
struct BMeshVert;
} // namespace vrk

/// The indices of one kind (vertex, normal or texture coordinate) of a face's corners, indexed
/// like an array of ObjFace::kMaxCorners ints. Up to four corners (triangles and quads, nearly
/// every face) are held in place; a list with more corners moves to a heap block of
/// kMaxCorners slots when a slot past the fourth is first written. Slots never written read 0.
class ObjCornerList
{
public:
    static constexpr int kInline = 4;
    static constexpr int kMaxCorners = 12;

    ObjCornerList() = default;
    ObjCornerList(const ObjCornerList &o) { copyFrom(o); }
    ObjCornerList(ObjCornerList &&o) noexcept : m_onHeap(o.m_onHeap)
    {
        std::memcpy(m_slots, o.m_slots, sizeof m_slots);
        o.m_onHeap = 0;
    }
    ObjCornerList &operator=(const ObjCornerList &o)
    {
        if (this != &o) {
            release();
            copyFrom(o);
        }
        return *this;
    }
    ObjCornerList &operator=(ObjCornerList &&o) noexcept
    {
        if (this != &o) {
            release();
            m_onHeap = o.m_onHeap;
            std::memcpy(m_slots, o.m_slots, sizeof m_slots);
            o.m_onHeap = 0;
        }
        return *this;
    }
    ~ObjCornerList() { release(); }

    /// Slot k for writing; k outside 0..kMaxCorners-1 writes to a scratch int that nothing reads.
    template <class I>
    int &operator[](I k)
    {
        static_assert(std::is_integral<I>::value, "corner numbers are integers");
        if (k < 0 || static_cast<long long>(k) >= kMaxCorners)
            return scratch();
        if (!m_onHeap && static_cast<long long>(k) >= kInline)
            spill();
        return cornerSlots()[static_cast<std::size_t>(k)];
    }
    /// Slot k; 0 for a slot never written or outside 0..kMaxCorners-1.
    template <class I>
    const int &operator[](I k) const
    {
        static_assert(std::is_integral<I>::value, "corner numbers are integers");
        static const int zero = 0;
        if (k < 0 || static_cast<long long>(k) >= (m_onHeap ? kMaxCorners : kInline))
            return zero;
        return cornerSlots()[static_cast<std::size_t>(k)];
    }
    /// The slots as one array (kInline or kMaxCorners of them).
    const int *data() const { return cornerSlots(); }

private:
    int *cornerSlots() { return m_onHeap ? heap() : m_slots; }
    const int *cornerSlots() const { return m_onHeap ? heap() : m_slots; }
    int *heap() const
    {
        int *p;
        std::memcpy(&p, m_slots, sizeof p);
        return p;
    }
    void spill()
    {
        int *p = new int[kMaxCorners]();
        std::memcpy(p, m_slots, sizeof m_slots);
        std::memcpy(m_slots, &p, sizeof p);
        m_onHeap = 1;
    }
    void release()
    {
        if (m_onHeap)
            delete[] heap();
        m_onHeap = 0;
    }
    void copyFrom(const ObjCornerList &o)
    {
        m_onHeap = 0;
        if (o.m_onHeap) {
            int *p = new int[kMaxCorners];
            std::memcpy(p, o.heap(), kMaxCorners * sizeof(int));
            std::memcpy(m_slots, &p, sizeof p);
            m_onHeap = 1;
        } else {
            std::memcpy(m_slots, o.m_slots, sizeof m_slots);
        }
    }
    static int &scratch()
    {
        thread_local int sink = 0;
        return sink;
    }

    /// The corners in place, or (when m_onHeap) the heap block's address in the first two ints.
    int m_slots[kInline] = {};
    int m_onHeap = 0;
};

/// One polygon of an ObjMesh. Only the first `count` slots of the index lists are meaningful.
struct ObjFace
{
    /// Most corners a face may hold; readers split longer polygons.
    static constexpr int kMaxCorners = ObjCornerList::kMaxCorners;

    /// Vertex index of each corner, 0-based into ObjMesh::m_vertices.
    ObjCornerList vertex;
    /// Normal index of each corner into ObjMesh::m_normals, -1 for none.
    ObjCornerList normal;
    /// Texture-coordinate index of each corner into ObjMesh::m_texcoords, -1 for none.
    ObjCornerList texcoord;
    /// Number of corners, at most kMaxCorners.
    int count = 0;
    /// Index into ObjMesh::m_materials, -1 for none.
    int material = -1;
    /// Face left out of drawing.
    bool hidden = false;
    /// Running number of the OBJ smoothing group ("s" lines of the grouped reader).
    int smoothingGroup = 0;

    /// True when the corner count is in range and every corner names one of vertexCount vertices.
    bool cornersValid(int vertexCount) const
    {
        if (count < 0 || count > kMaxCorners)
            return false;
        for (int k = 0; k < count; ++k)
            if (vertex[k] < 0 || vertex[k] >= vertexCount)
                return false;
        return true;
    }
};

/// An OBJ-style material. A plain value: copies are deep (the image is copied).
struct ObjMaterial
{
    /// Name as read after "newmtl".
    std::string name;
    /// Texture file path ('/' separators).
    std::string texture;
    /// One OpenGL texture per GL context index 0..3 (each edit view has its own index).
    unsigned int texIds[4] = {0, 0, 0, 0};
    /// Pixels for ObjMesh::uploadMaterialTexture.
    ImageBuffer image;
    Vec3f Ka{0.0f, 0.0f, 0.0f};
    Vec3f Kd{0.8f, 0.8f, 0.8f};
    Vec3f Ks{0.0f, 0.0f, 0.0f};
    float r = 0.0f;
    float ra = 0.0f;
    /// Transparency ("Tr" or "d"); drawn as the alpha of all colours.
    float Tr = 1.0f;
    /// Shininess.
    float Ns = 0.0f;
    float sharpness = 98.0f;
    float Ni = 1.0f;
    /// GL context index whose texture id is bound when drawing.
    int contextIndex = 0;
};

/// The material drawn (and converted) for a mesh without materials: all defaults, empty name.
extern ObjMaterial g_defaultObjMaterial;

/// Owning pointer of the half-edge cache (made with std::make_shared next to the half-edge code).
using BMeshPtr = std::shared_ptr<vrk::BMesh>;

/// The editor's polygon mesh: positions with normals, tangents, colours and texture coordinates,
/// faces of up to twelve corners and OBJ-style materials. Owners read and write the lists
/// directly; after changing positions, polygons, normals, texture coordinates or colours they set
/// m_dirty so the next draw uploads the mesh again.
class ObjMesh : public Renderable
{
public:
    ObjMesh();
    /// Deep copy; the copy is named "ObjMesh" and visible whatever the source's name and flags.
    ObjMesh(const ObjMesh &other);
    /// Deep copy; this mesh keeps its name, its visible and selected flags and its scene node.
    ObjMesh &operator=(const ObjMesh &other);
    ~ObjMesh() override;

    // --- Renderable -----------------------------------------------------------------------
    /// Draws the mesh with the view's draw flags (bits below); extra is not read.
    void draw(int flags, int extra) override;
    /// Draws every face in one flat colour for identifier picking (unless not pickable).
    void drawForPicking(const Vec3f &colour) override;
    /// Empties the mesh and unlinks its scene node. The tangents, the colour vertex arrays, the
    /// selection flags, the override and the last draw flags stay.
    void clear() override;

    // --- Files (ObjMesh_io.cpp) -----------------------------------------------------------
    /// Reads an OBJ file into this mesh, polygons kept. Returns 1, or 0 when the file cannot be
    /// read. flipU turns every texture coordinate (u, v) into (1 - u, v).
    virtual int loadObj(const char *path, bool recomputeNormals = false, bool normalise = false,
                        bool flipU = false);
    /// Reads OBJ text held in memory; path names the mesh and locates the material library.
    int loadObjFromMemory(const char *data, std::size_t size, const std::string &path,
                          bool recomputeNormals = false, bool normalise = false,
                          bool flipU = false);
    /// Reads an MTL file into m_materials (replacing them). Returns 1, or 0 when unreadable.
    int loadMtl(const char *path);
    /// Reads an OFF file. Returns 1, or 0 on failure (the mesh is then empty).
    virtual int loadOff(const char *path, bool normalise = false);
    int loadOffFromMemory(const char *data, std::size_t size, const std::string &path,
                          bool normalise = false);
    /// Writes the mesh as OBJ; throws std::runtime_error("Open file failed: <path>") when the
    /// file cannot be written.
    virtual void saveObj(const char *path);
    /// Writes the materials as MTL; prints an error when the file cannot be written.
    virtual void saveMtl(const char *path);
    /// The text saveObj and saveMtl write (C locale, "%f" numbers).
    std::string objText() const;
    std::string mtlText() const;

    /// Deep copy of src (nothing when src is this mesh). Name, visible and selected flags, last
    /// draw flags and scene node are not copied.
    virtual void cloneFrom(const ObjMesh *src);

    // --- Geometry -------------------------------------------------------------------------
    /// Face normals and area-weighted unit vertex normals; points every face's normal indices
    /// at its vertex indices.
    void computeNormals();
    /// Recomputes the axis-aligned box (min 1e15 / max -1e15 when there is no vertex).
    void updateBoundingBox();
    /// Centres the vertices on the origin and scales the longest side of the box to 1. Uses
    /// the current box; call updateBoundingBox afterwards.
    void normalizeToUnitBox();
    /// Gives the first face's material (material 0 without faces) the texture at path and
    /// loads the image into the texture cache. Returns 1.
    int loadTexture(const char *path);

    // --- Half-edge mesh (ObjMesh_bmesh.cpp) ------------------------------------------------
    /// The half-edge mesh of the polygons (or of their fan triangles), built when missing or
    /// when the mode differs; faces naming missing vertices are left out. Callers pass
    /// m_bmeshFromTriangles.
    vrk::BMesh *getBMesh(bool fromTriangles);
    /// Selection flags = the select bytes of the half-edge vertices; sets m_dirty.
    void syncSelectionFromBMesh();

    // --- Selection and editing (ObjMesh_edit.cpp) ------------------------------------------
    // Selection ops: 0 replace, 1 add, 2 remove.

    /// True when any vertex is selected (the flags as they are, no synchronisation).
    bool hasSelection() const;
    bool isVertexSelected(int i);
    void selectVertex(int i, int op);
    void selectLinked(int i, int op, const int *mask);
    void growSelection();
    void shrinkSelection();
    void selectInverse();
    void selectShortestPath(int a, int b, bool avoidSelected);
    /// Hides every face whose corners are all selected.
    void hideSelectedFaces();
    void unhideAllFaces();
    /// Moves each selected vertex to the mean of its neighbours, iterations times.
    void laplacianSmooth(int iterations);
    /// Deletes the selection: selected faces (re-triangulating what remains), or selected points
    /// of a mesh without faces.
    void deleteSelected();
    /// Copies the given vertices and the faces lying wholly on them into target. faceMap (when
    /// given) receives, per face of this mesh, its index in target or -1.
    virtual void extractSubMesh(const std::vector<int> &ids, ObjMesh *target,
                                std::vector<int> *faceMap);

    // --- Drawing (ObjMesh_arrays.cpp; the GL calls are in core/gui/ObjMesh_draw.cpp) -------
    /// The filled faces of the draw.
    void drawFaces(int flags);
    /// Rebuilds the per-material triangle arrays.
    void buildVertexArrays(int flags);
    /// (Re)creates material's GL texture for its context index from its own image. The GL
    /// context must be current.
    void uploadMaterialTexture(ObjMaterial &material);
    /// Sets the context index of every material (the view about to draw this mesh).
    void setContextIndex(int index);

    // --- Small accessors ------------------------------------------------------------------
    GLNode *getNode() const { return m_node; }
    void setNode(GLNode *node) { m_node = node; }
    int vertexCount() const { return static_cast<int>(m_vertices.size()); }
    int faceCount() const { return static_cast<int>(m_faces.size()); }

    // Draw flags.
    static constexpr int kDrawPoints = 0x01;
    static constexpr int kDrawWire = 0x02;
    static constexpr int kDrawFaces = 0x04;
    static constexpr int kDrawSmooth = 0x20;
    static constexpr int kDrawTexture = 0x40;
    static constexpr int kDrawLighting = 0x80;
    static constexpr int kDrawColours = 0x100;

    /// Axis-aligned box of the vertices, valid after updateBoundingBox.
    Vec3f m_bbMin;
    Vec3f m_bbMax;
    /// File the mesh was read from.
    std::string m_path;
    /// Material-library file name as written after "mtllib".
    std::string m_mtlLib;
    std::vector<Vec3f> m_vertices;
    /// Indexed by the faces' normal indices; one per vertex after computeNormals.
    std::vector<Vec3f> m_normals;
    /// Per-vertex unit tangents (FBX import, "vnt" lines); copied, never drawn.
    std::vector<Vec3f> m_tangents;
    /// Per-vertex RGB from 0 to 1.
    std::vector<Vec3f> m_colors;
    /// One unit normal per face.
    std::vector<Vec3f> m_faceNormals;
    /// Indexed by the faces' texcoord indices.
    std::vector<Vec2f> m_texcoords;
    std::vector<ObjFace> m_faces;
    std::vector<ObjMaterial> m_materials;
    /// Flattened triangle lists, one slot per material (one without materials): what a draw
    /// from memory (no Qt GL context, or buffer drawing off) draws; the views draw from buffers.
    std::vector<std::vector<Vec3f>> m_vaPositions;
    std::vector<std::vector<Vec3f>> m_vaNormals;
    std::vector<std::vector<Vec2f>> m_vaTexcoords;
    std::vector<std::vector<Vec3f>> m_vaColors;
    /// The vertex arrays must be rebuilt before the next draw.
    bool m_dirty = true;
    /// Draw flags of the last draw.
    int m_lastDrawFlags = 0;
    /// The half-edge mesh cache, built by getBMesh; released by clear().
    BMeshPtr m_bmesh;
    /// Build mode of the half-edge mesh (nothing sets it: always built from the polygons).
    bool m_bmeshFromTriangles = false;
    /// Entry i is the half-edge vertex of mesh vertex i.
    std::vector<vrk::BMeshVert *> m_vertHandles;
    /// Per vertex: 1 selected, 0 not (mirrors the half-edge vertices' select bytes).
    std::vector<int> m_selectionFlags;
    /// When true, m_overrideFlags replace the draw flags passed in.
    bool m_overrideOn = false;
    int m_overrideFlags = 0;
    /// When 0 the mesh draws nothing for picking.
    int m_pickable = 1;
    /// A closed guide that items may lie inside (the reference head, the AR faces): the edit
    /// views draw it in depth like any mesh and show the items' surfaces inside it through it.
    bool m_shell = false;
    /// Node carrying the mesh's transform in the shared scene; not owned.
    GLNode *m_node = nullptr;
    /// The drawing library's GL buffers of this mesh (per GL share group), released with the
    /// mesh and by clear(); never copied. Rebuilt after m_dirty is set, the positions move or
    /// the draw flags ask for another layout.
    std::shared_ptr<void> m_drawCache;

private:
    /// Copies the half-edge mesh of src (or builds one) and takes the selection from it.
    void copyBMeshFrom(const ObjMesh &src);
    /// Common tail of the readers: normals, selection flags, colours, box, normalisation.
    void finishLoad(bool computeNormalsNow, bool normalise);
};
