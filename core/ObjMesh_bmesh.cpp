// The half-edge side of ObjMesh: building, copying and reading the selection of its cache.
#include "core/ObjMesh.h"

#include "core/BMesh.h"

#include <algorithm>

namespace {

// Clears first, so a rebuild replaces the old handles instead of appending to them; the handles
// follow the half-edge mesh's own vertex iteration order.
void collectHandles(vrk::BMesh &bm, std::vector<vrk::BMeshVert *> &handles)
{
    handles.clear();
    vrk::BMeshIter it;
    for (vrk::BMeshVert *v = bm.first_vert(&it); v;
         v = static_cast<vrk::BMeshVert *>(bm.iter_next(&it)))
        handles.push_back(v);
}

} // namespace

vrk::BMesh *ObjMesh::getBMesh(bool fromTriangles)
{
    // The cache is reused only when it was built in the requested mode; a mode change throws it
    // away and rebuilds.
    if (m_bmesh && fromTriangles == m_bmeshFromTriangles)
        return m_bmesh.get();
    m_bmesh.reset();
    m_vertHandles.clear();

    auto bm = std::make_shared<vrk::BMesh>();
    const int nv = vertexCount();
    if (fromTriangles) {
        std::vector<int> tris;
        tris.reserve(m_faces.size() * 3);
        for (const ObjFace &f : m_faces) {
            // Faces with an out-of-range corner are skipped, so the half-edge mesh can hold fewer
            // faces than m_faces.
            if (!f.cornersValid(nv))
                continue;
            // Fan triangulation: a quad 0,1,2,3 gives (0,1,2) and (0,2,3).
            for (int t = 0; t + 2 < f.count; ++t) {
                tris.push_back(f.vertex[0]);
                tris.push_back(f.vertex[t + 1]);
                tris.push_back(f.vertex[t + 2]);
            }
        }
        bm->build_from_triangles(nv, m_vertices.data(), static_cast<int>(tris.size() / 3),
                                 tris.data());
    } else {
        std::vector<int> corners;
        std::vector<int> offsets;
        corners.reserve(m_faces.size() * 4);
        offsets.reserve(m_faces.size() + 1);
        // Face i's corners are corners[offsets[i]] up to corners[offsets[i+1]]; a triangle and
        // then a quad give offsets 0, 3, 7.
        offsets.push_back(0);
        for (const ObjFace &f : m_faces) {
            if (!f.cornersValid(nv))
                continue;
            for (int k = 0; k < f.count; ++k)
                corners.push_back(f.vertex[k]);
            offsets.push_back(static_cast<int>(corners.size()));
        }
        bm->build_from_polygons(nv, m_vertices.data(), static_cast<int>(offsets.size() - 1),
                                corners.data(), offsets.data());
    }
    m_bmesh = bm;
    collectHandles(*bm, m_vertHandles);
    return m_bmesh.get();
}

void ObjMesh::syncSelectionFromBMesh()
{
    if (m_selectionFlags.size() != m_vertices.size())
        m_selectionFlags.resize(m_vertices.size(), 0);
    if (m_bmesh) {
        vrk::BMeshIter it;
        for (vrk::BMeshVert *v = m_bmesh->first_vert(&it); v;
             v = static_cast<vrk::BMeshVert *>(m_bmesh->iter_next(&it))) {
            // Indices outside the selection flags are ignored.
            const int i = v->head.index;
            if (i >= 0 && static_cast<std::size_t>(i) < m_selectionFlags.size())
                m_selectionFlags[i] = v->head.select;
        }
    }
    // Set even without a half-edge mesh, because the flags may have been resized.
    m_dirty = true;
}

void ObjMesh::copyBMeshFrom(const ObjMesh &src)
{
    if (src.m_bmesh) {
        // The handles are collected from this mesh's own copy, not from src's half-edge mesh.
        m_bmesh = std::make_shared<vrk::BMesh>(*src.m_bmesh);
        collectHandles(*m_bmesh, m_vertHandles);
    } else {
        // Without a source cache, one is built from this mesh's own faces.
        getBMesh(m_bmeshFromTriangles);
    }
    syncSelectionFromBMesh();
}
