// The editing side of ObjMesh: vertex selection, face hiding, smoothing, deletion and sub-mesh
// extraction, all through the half-edge mesh whose vertex select bytes the selection mirrors.
#include "core/ObjMesh.h"

#include "core/BMesh.h"
#include "core/Log.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compares an int index with a size_t length, so negative indices count as out of range.
bool inRange(int i, std::size_t n)
{
    return i >= 0 && static_cast<std::size_t>(i) < n;
}

} // namespace

bool ObjMesh::hasSelection() const
{
    // False for an empty flag list.
    return std::any_of(m_selectionFlags.begin(), m_selectionFlags.end(),
                       [](int f) { return f != 0; });
}

bool ObjMesh::isVertexSelected(int i)
{
    // An empty flag list is filled from the half-edge mesh first; otherwise the cached flags are
    // used as they are.
    if (m_selectionFlags.empty())
        syncSelectionFromBMesh();
    return inRange(i, m_selectionFlags.size()) && m_selectionFlags[i] != 0;
}

void ObjMesh::selectVertex(int i, int op)
{
    // getBMesh supplies the half-edge mesh. m_vertHandles maps each vertex index to its half-edge
    // vertex, and its size bounds i.
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm || !inRange(i, m_vertHandles.size()))
        return;
    // op 0 replaces the selection with vertex i alone, 1 adds it and 2 removes it. Any other op
    // changes nothing but still resyncs the flags.
    if (op == 0) {
        bm->select_all(1, 0);
        bm->set_vert_select(m_vertHandles[i], 1);
    } else if (op == 1 || op == 2) {
        bm->set_vert_select(m_vertHandles[i], op == 1 ? 1 : 0);
    }
    // Copying the select bytes back after every change keeps m_selectionFlags a mirror of the
    // half-edge mesh.
    syncSelectionFromBMesh();
}

void ObjMesh::selectLinked(int i, int op, const int *mask)
{
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm || !inRange(i, m_vertHandles.size()))
        return;
    // Uses the same op codes as selectVertex; mask is passed through unchanged.
    if (op == 0) {
        bm->select_all(1, 0);
        bm->select_linked(m_vertHandles[i], 1, mask);
    } else if (op == 1 || op == 2) {
        bm->select_linked(m_vertHandles[i], op == 1 ? 1 : 0, mask);
    }
    syncSelectionFromBMesh();
}

void ObjMesh::growSelection()
{
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm)
        return;
    syncSelectionFromBMesh();
    // The snapshot is taken before the loop, so vertices selected during this pass do not grow
    // again: one call adds exactly one ring of neighbours.
    const std::vector<int> before = m_selectionFlags;
    for (std::size_t i = 0; i < before.size() && i < m_vertHandles.size(); ++i)
        if (before[i])
            bm->select_neighbours(m_vertHandles[i], 1);
    syncSelectionFromBMesh();
}

void ObjMesh::shrinkSelection()
{
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm)
        return;
    syncSelectionFromBMesh();
    // Each vertex that was unselected deselects its neighbours, so every selected vertex touching
    // an unselected one drops out. The snapshot limits the shrink to one ring.
    const std::vector<int> before = m_selectionFlags;
    for (std::size_t i = 0; i < before.size() && i < m_vertHandles.size(); ++i)
        if (!before[i])
            bm->select_neighbours(m_vertHandles[i], 0);
    syncSelectionFromBMesh();
}

void ObjMesh::selectInverse()
{
    if (vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles)) {
        bm->select_inverse(1);
        syncSelectionFromBMesh();
    }
}

void ObjMesh::selectShortestPath(int a, int b, bool avoidSelected)
{
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm || !inRange(a, m_vertHandles.size()) || !inRange(b, m_vertHandles.size()))
        return;
    bm->select_shortest_path(m_vertHandles[a], m_vertHandles[b], avoidSelected, false);
    syncSelectionFromBMesh();
}

void ObjMesh::hideSelectedFaces()
{
    // A face is hidden only when every one of its corners is selected; a face with no corners
    // passes the test as well.
    for (ObjFace &f : m_faces) {
        bool all = true;
        for (int k = 0; k < f.count && all; ++k)
            all = inRange(f.vertex[k], m_selectionFlags.size()) && m_selectionFlags[f.vertex[k]];
        if (all)
            f.hidden = true;
    }
    // Marking the mesh dirty rebuilds the vertex arrays without the hidden faces.
    m_dirty = true;
}

void ObjMesh::unhideAllFaces()
{
    for (ObjFace &f : m_faces)
        f.hidden = false;
    m_dirty = true;
}

void ObjMesh::laplacianSmooth(int iterations)
{
    vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
    if (!bm)
        return;
    // Each iteration moves each selected vertex to the mean of its edge neighbours. With
    // neighbours at (0,0,0) and (2,0,0), a vertex moves to (1,0,0). Moves are made in place, so
    // vertices handled later in the same pass see neighbours that have already moved.
    for (int it = 0; it < iterations; ++it) {
        vrk::BMeshIter vi;
        for (vrk::BMeshVert *v = bm->first_vert(&vi); v;
             v = static_cast<vrk::BMeshVert *>(bm->iter_next(&vi))) {
            // An isolated vertex has no neighbours to average: it stays where it is.
            if (!v->head.select || !v->e || !inRange(v->head.index, m_vertices.size()))
                continue;
            Vec3f sum(0, 0, 0);
            int n = 0;
            vrk::BMeshIter ei;
            for (vrk::BMeshEdge *e = bm->first_edge_of_vert(&ei, v); e;
                 e = bm->next_edge_of_vert(&ei)) {
                const int w = vrk::BMesh::other_vert(e, v)->head.index;
                if (inRange(w, m_vertices.size())) {
                    sum += m_vertices[w];
                    ++n;
                }
            }
            if (n > 0)
                m_vertices[v->head.index] = sum / float(n);
        }
    }
    // The new positions are copied into the half-edge vertices, then normals are recomputed and
    // the arrays rebuilt.
    for (std::size_t i = 0; i < m_vertices.size() && i < m_vertHandles.size(); ++i)
        m_vertHandles[i]->co = m_vertices[i];
    computeNormals();
    m_dirty = true;
}

void ObjMesh::deleteSelected()
{
    // With faces present, deletion goes through the half-edge mesh and its result is triangulated.
    // All faces come back as triangles with no material, normals or texture indices.
    if (!m_faces.empty()) {
        vrk::BMesh *bm = getBMesh(m_bmeshFromTriangles);
        if (!bm)
            return;
        std::vector<float> positions;
        std::vector<int> indices;
        bm->delete_selected(1);
        bm->triangulate_all(positions, indices);
        // The mesh keeps its place in the scene: only its contents are replaced.
        GLNode *node = m_node;
        clear();
        m_node = node;
        m_vertices.reserve(positions.size() / 3);
        // positions is flat x, y, z triples, and indices is three vertex indices per triangle.
        for (std::size_t i = 0; i + 2 < positions.size(); i += 3)
            m_vertices.emplace_back(positions[i], positions[i + 1], positions[i + 2]);
        m_faces.reserve(indices.size() / 3);
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            ObjFace f;
            f.count = 3;
            f.material = -1;
            for (int k = 0; k < 3; ++k) {
                f.vertex[k] = indices[i + k];
                f.normal[k] = -1;
                f.texcoord[k] = -1;
            }
            m_faces.push_back(f);
        }
        computeNormals();
        updateBoundingBox();
        m_dirty = true;
        return;
    }

    // Without faces, the selected vertices are dropped together with their normals and colours. A
    // normal or colour is kept only where one existed for that vertex.
    std::vector<Vec3f> vertices, normals, colours;
    const bool hasColours = !m_colors.empty();
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
        if (inRange(int(i), m_selectionFlags.size()) && m_selectionFlags[i])
            continue;
        vertices.push_back(m_vertices[i]);
        if (i < m_normals.size())
            normals.push_back(m_normals[i]);
        if (hasColours && i < m_colors.size())
            colours.push_back(m_colors[i]);
    }
    m_vertices.swap(vertices);
    m_normals.swap(normals);
    if (hasColours)
        m_colors.swap(colours);
    m_selectionFlags.assign(m_vertices.size(), 0);
    // The half-edge mesh and handles are dropped because the vertex indices have changed.
    m_bmesh.reset();
    m_vertHandles.clear();
    updateBoundingBox();
    m_dirty = true;
}

// Copies the listed vertices into target in the order of ids, plus every face whose corners are
// all listed, renumbered to the new indices.
void ObjMesh::extractSubMesh(const std::vector<int> &ids, ObjMesh *target,
                             std::vector<int> *faceMap)
{
    if (!target) {
        mxTrace("error: null pointer provided!\n");
        return;
    }
    if (target == this)
        return;
    std::vector<int> sorted = ids;
    // The sorted copy allows a binary search for each face corner.
    std::sort(sorted.begin(), sorted.end());
    target->clear();
    const bool hasColours = !m_colors.empty();
    for (int id : ids) {
        if (!inRange(id, m_vertices.size())) {
            mxTrace("error: not valid vertex id: %d\n", id);
            // An invalid id stops the copy, leaving target with the vertices copied so far and no
            // faces.
            return;
        }
        target->m_vertices.push_back(m_vertices[id]);
        if (hasColours && inRange(id, m_colors.size()))
            target->m_colors.push_back(m_colors[id]);
    }
    // Maps old indices to new ones: ids {7,3} give 7→0 and 3→1.
    std::vector<int> map(m_vertices.size(), -1);
    for (std::size_t j = 0; j < ids.size(); ++j)
        map[ids[j]] = int(j);
    if (faceMap)
        faceMap->resize(m_faces.size(), -1);
    for (std::size_t j = 0; j < m_faces.size(); ++j) {
        const ObjFace &f = m_faces[j];
        bool all = true;
        for (int k = 0; k < f.count && all; ++k)
            all = std::binary_search(sorted.begin(), sorted.end(), f.vertex[k]);
        if (!all)
            continue;
        ObjFace copy = f;
        for (int k = 0; k < copy.count; ++k)
            copy.vertex[k] = map[f.vertex[k]];
        target->m_faces.push_back(copy);
        if (faceMap)
            (*faceMap)[j] = int(target->m_faces.size()) - 1;
    }
    target->computeNormals();
    target->updateBoundingBox();
    // Deselects the target's half-edge mesh with the call selectVertex uses to clear, then mirrors
    // the result into its flags.
    if (vrk::BMesh *bm = target->getBMesh(target->m_bmeshFromTriangles))
        bm->select_all(1 | 2 | 8, 0);
    target->syncSelectionFromBMesh();
    target->m_dirty = true;
}
