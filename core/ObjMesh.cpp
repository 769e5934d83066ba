/*
 * ObjMesh's lifetime and copying, normal and bounding-box computation, and texture assignment.
 * clear resets arrays and cached state; the destructor and cloneFrom both call it, and cloneFrom
 * then copies the source's data while keeping this mesh's scene node. computeNormals writes unit
 * face normals and area-weighted vertex normals and points every face corner's normal index at its
 * vertex. normalizeToUnitBox reads the stored bounding box, so updateBoundingBox must run before
 * it.
 */
#include "core/ObjMesh.h"

#include "core/ResourceManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ObjMaterial g_defaultObjMaterial;

ObjMesh::ObjMesh()
{
    m_name = "ObjMesh";
}

ObjMesh::ObjMesh(const ObjMesh &other)
    : Renderable()
{
    m_name = "ObjMesh";
    cloneFrom(&other);
}

ObjMesh &ObjMesh::operator=(const ObjMesh &other)
{
    cloneFrom(&other);
    return *this;
}

ObjMesh::~ObjMesh()
{
    clear();
}

void ObjMesh::clear()
{
    // The drawing library's buffers go first: what it may still be making from the arrays (on a
    // thread of its own, for a large mesh) ends before they change.
    m_drawCache.reset();
    m_node = nullptr;
    m_path.clear();
    m_mtlLib.clear();
    m_vertices.clear();
    m_normals.clear();
    m_colors.clear();
    m_texcoords.clear();
    m_faces.clear();
    m_materials.clear();
    m_faceNormals.clear();
    m_bbMin = Vec3f();
    m_bbMax = Vec3f();
    m_vaPositions.clear();
    m_vaNormals.clear();
    m_vaTexcoords.clear();
    m_dirty = true;
    m_pickable = 1;
    m_bmesh.reset();
    m_vertHandles.clear();
}

void ObjMesh::cloneFrom(const ObjMesh *src)
{
    // The self test matters because clear would otherwise empty the source before it is copied.
    if (!src || src == this)
        return;
    // The scene node belongs to this mesh's place in the scene, not to its contents.
    GLNode *node = m_node;
    clear();
    m_node = node;

    m_vertices = src->m_vertices;
    m_normals = src->m_normals;
    m_tangents = src->m_tangents;
    m_colors = src->m_colors;
    m_faceNormals = src->m_faceNormals;
    m_texcoords = src->m_texcoords;
    m_faces = src->m_faces;
    m_materials = src->m_materials;
    m_selectionFlags = src->m_selectionFlags;
    m_bbMin = src->m_bbMin;
    m_bbMax = src->m_bbMax;
    m_path = src->m_path;
    m_mtlLib = src->m_mtlLib;
    m_pickable = src->m_pickable;
    m_overrideOn = src->m_overrideOn;
    m_overrideFlags = src->m_overrideFlags;
    copyBMeshFrom(*src);
}

namespace {

/// Sum over consecutive corner triples of (p[k+1] - p[k]) x (p[k+2] - p[k]); zero for fewer than
/// three corners or when a corner is not a vertex of the mesh.
Vec3f faceAreaNormal(const ObjFace &f, const std::vector<Vec3f> &pos)
{
    Vec3f n;
    const int nv = static_cast<int>(pos.size());
    const int c = std::min(f.count, ObjFace::kMaxCorners);
    // Each consecutive corner triple adds a cross product whose length is twice that triangle's
    // area, so larger faces weigh more in the vertex normals. The triangle (0,0,0), (1,0,0),
    // (0,1,0) gives (0, 0, 1).
    for (int k = 0; k + 2 < c; ++k) {
        const int a = f.vertex[k], b = f.vertex[k + 1], d = f.vertex[k + 2];
        // One out-of-range index zeroes the whole face's normal, not only the bad triple.
        if (a < 0 || b < 0 || d < 0 || a >= nv || b >= nv || d >= nv)
            return Vec3f();
        n += (pos[b] - pos[a]).cross(pos[d] - pos[a]);
    }
    return n;
}

} // namespace

void ObjMesh::computeNormals()
{
    const std::size_t nf = m_faces.size();
    const std::size_t nv = m_vertices.size();
    // Resizing happens only on a size mismatch. A face whose summed normal is zero keeps its
    // previous entry, which is zero only when resize has just added it.
    if (m_faceNormals.size() != nf)
        m_faceNormals.resize(nf);
    if (m_normals.size() != nv)
        m_normals.resize(nv);
    for (Vec3f &n : m_normals)
        n = Vec3f();

    for (std::size_t i = 0; i < nf; ++i) {
        ObjFace &f = m_faces[i];
        const Vec3f n = faceAreaNormal(f, m_vertices);
        const int c = std::min(f.count, ObjFace::kMaxCorners);
        for (int j = 0; j < c; ++j) {
            const int v = f.vertex[j];
            if (v >= 0 && static_cast<std::size_t>(v) < nv)
                m_normals[v] += n;
            // The corner's normal index is set to its vertex index even when that index is out of
            // range.
            f.normal[j] = v;
        }
        const float len = std::sqrt(n.lengthSquared());
        if (len != 0.0f)
            m_faceNormals[i] = n / len;
    }
    for (Vec3f &n : m_normals) {
        const float len = std::sqrt(n.lengthSquared());
        if (len != 0.0f)
            n /= len;
    }
    m_dirty = true;
}

void ObjMesh::updateBoundingBox()
{
    // The ±1e15 starting bounds are replaced by the first vertex; with no vertices the box stays
    // inverted (min above max).
    m_bbMin = Vec3f(1e15f, 1e15f, 1e15f);
    m_bbMax = Vec3f(-1e15f, -1e15f, -1e15f);
    for (const Vec3f &p : m_vertices) {
        for (int k = 0; k < 3; ++k) {
            m_bbMin[k] = std::min(m_bbMin[k], p[k]);
            m_bbMax[k] = std::max(m_bbMax[k], p[k]);
        }
    }
}

void ObjMesh::normalizeToUnitBox()
{
    const Vec3f extent = m_bbMax - m_bbMin;
    const float g = std::max(extent.x, std::max(extent.y, extent.z));
    // g is the largest extent, so an empty, inverted or flat box returns unchanged. For a box from
    // (0,0,0) to (2,4,1), the centre is (1, 2, 0.5) and g = 4, so the corner (2, 4, 1) maps to
    // (0.25, 0.5, 0.125).
    if (!(g > 0.0f))
        return;
    const Vec3f centre = (m_bbMin + m_bbMax) * 0.5f;
    for (Vec3f &p : m_vertices)
        p = (p - centre) / g;
    m_dirty = true;
}

int ObjMesh::loadTexture(const char *path)
{
    const std::string texPath = path ? path : "";
    std::fprintf(stderr, "Load Texture %s\n", texPath.c_str());
    if (m_materials.empty()) {
        m_materials.emplace_back();
        for (ObjFace &f : m_faces)
            f.material = 0;
    }
    // When the first face has no material, a new material is added and every face is reassigned to
    // it, including faces that already had one.
    if (!m_faces.empty() && m_faces.front().material < 0) {
        m_materials.emplace_back();
        const int last = static_cast<int>(m_materials.size()) - 1;
        for (ObjFace &f : m_faces)
            f.material = last;
    }
    // A mesh without faces gives its texture to material 0.
    int target = m_faces.empty() ? 0 : m_faces.front().material;
    if (target < 0 || target >= static_cast<int>(m_materials.size()))
        target = 0;
    ObjMaterial &m = m_materials[target];
    // Clears the material's texture ids and records the new texture path.
    for (unsigned int &id : m.texIds)
        id = 0;
    m.texture = texPath;
    ResourceManager::getInstance()->addTex(texPath);
    return 1;
}
