// The model side of ObjMesh's drawing: the per-material triangle arrays and the context index the
// views draw with. The OpenGL calls live in the drawing library (core/gui), reached through
// DrawHooks.
#include "core/ObjMesh.h"

#include "core/DrawHooks.h"

#include <algorithm>
#include <cmath>

namespace {

/// The unit normal of a face from its corner triples (zero for degenerate faces).
Vec3f computeFaceNormal(const ObjFace &f, const std::vector<Vec3f> &pos)
{
    Vec3f n;
    for (int k = 0; k + 2 < f.count; ++k) {
        const Vec3f &a = pos[f.vertex[k]];
        n += (pos[f.vertex[k + 1]] - a).cross(pos[f.vertex[k + 2]] - a);
    }
    const float len = std::sqrt(n.lengthSquared());
    return len > 0.0f ? n / len : n;
}

} // namespace

void ObjMesh::draw(int flags, int /*extra*/)
{
    drawHooks().drawObjMesh(*this, flags);
}

void ObjMesh::drawFaces(int flags)
{
    drawHooks().drawObjMeshFaces(*this, flags);
}

void ObjMesh::drawForPicking(const Vec3f &colour)
{
    drawHooks().drawObjMeshForPicking(*this, colour);
}

void ObjMesh::uploadMaterialTexture(ObjMaterial &material)
{
    drawHooks().uploadMaterialTexture(material);
}

void ObjMesh::buildVertexArrays(int flags)
{
    if (m_overrideOn)
        flags = m_overrideFlags;
    const int nm = static_cast<int>(m_materials.size());
    const std::size_t slots = static_cast<std::size_t>(std::max(1, nm));
    const int nv = static_cast<int>(m_vertices.size());
    const int nn = static_cast<int>(m_normals.size());
    const int nt = static_cast<int>(m_texcoords.size());
    const bool haveTex = nt > 0;
    const bool haveCol = !m_colors.empty();
    const bool smooth = (flags & kDrawSmooth) != 0;

    auto slotOf = [&](const ObjFace &f) -> int {
        if (f.hidden || !f.cornersValid(nv))
            return -1;
        if (nm == 0)
            return 0;
        return f.material >= 0 && f.material < nm ? f.material : -1;
    };

    std::vector<std::size_t> corners(slots, 0);
    for (const ObjFace &f : m_faces) {
        const int s = slotOf(f);
        if (s >= 0 && f.count >= 3)
            corners[s] += 3 * static_cast<std::size_t>(f.count - 2);
    }
    m_vaPositions.assign(slots, {});
    m_vaNormals.assign(slots, {});
    m_vaTexcoords.assign(slots, {});
    m_vaColors.assign(slots, {});
    for (std::size_t s = 0; s < slots; ++s) {
        m_vaPositions[s].reserve(corners[s]);
        m_vaNormals[s].reserve(corners[s]);
        if (haveTex)
            m_vaTexcoords[s].reserve(corners[s]);
        if (haveCol)
            m_vaColors[s].reserve(corners[s]);
    }

    const Vec3f grey(0.8f, 0.8f, 0.8f);
    for (std::size_t d = 0; d < m_faces.size(); ++d) {
        const ObjFace &f = m_faces[d];
        const int s = slotOf(f);
        if (s < 0 || f.count < 3)
            continue;
        // Face normals are missing when a reader kept the file's normals.
        const Vec3f faceN = d < m_faceNormals.size() ? m_faceNormals[d] : computeFaceNormal(f, m_vertices);
        for (int t = 0; t + 2 < f.count; ++t) {
            const int tri[3] = {0, t + 1, t + 2};
            for (int c : tri) {
                const int v = f.vertex[c];
                m_vaPositions[s].push_back(m_vertices[v]);
                const int ni = f.normal[c];
                // A corner without a normal takes its face's normal.
                m_vaNormals[s].push_back(smooth && ni >= 0 && ni < nn ? m_normals[ni] : faceN);
                if (haveTex) {
                    const int ti = f.texcoord[c];
                    m_vaTexcoords[s].push_back(ti >= 0 && ti < nt ? m_texcoords[ti] : Vec2f(0.0f, 0.0f));
                }
                if (haveCol)
                    m_vaColors[s].push_back(v < static_cast<int>(m_colors.size()) ? m_colors[v] : grey);
            }
        }
    }
    m_dirty = false;
}

void ObjMesh::setContextIndex(int index)
{
    for (ObjMaterial &m : m_materials)
        m.contextIndex = index;
}
