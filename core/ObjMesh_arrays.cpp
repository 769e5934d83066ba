// The model side of ObjMesh's drawing: the per-material triangle arrays and the context index the
// views draw with. The OpenGL calls live in the drawing library (core/gui), reached through
// DrawHooks.
#include "core/ObjMesh.h"

#include "core/DrawHooks.h"
#include "core/ObjDrawBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// The unit normal of a face from its corner triples (zero for degenerate faces).
Vec3f objFaceNormal(const ObjFace &f, const std::vector<Vec3f> &pos)
{
    Vec3f n;
    for (int k = 0; k + 2 < f.count; ++k) {
        const Vec3f &a = pos[f.vertex[k]];
        n += (pos[f.vertex[k + 1]] - a).cross(pos[f.vertex[k + 2]] - a);
    }
    const float len = std::sqrt(n.lengthSquared());
    return len > 0.0f ? n / len : n;
}

/// The material slot a face is drawn in (0 without materials); -1 when it is not drawn (hidden,
/// a corner out of range or an unknown material).
int drawSlot(const ObjFace &f, int vertexCount, int materialCount)
{
    if (f.hidden || !f.cornersValid(vertexCount))
        return -1;
    if (materialCount == 0)
        return 0;
    return f.material >= 0 && f.material < materialCount ? f.material : -1;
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

    auto slotOf = [&](const ObjFace &f) { return drawSlot(f, nv, nm); };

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
        const Vec3f faceN = d < m_faceNormals.size() ? m_faceNormals[d] : objFaceNormal(f, m_vertices);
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

void buildObjDrawBuffers(const ObjMesh &mesh, int flags, bool withTexcoords, bool withColours,
                         ObjDrawBuffers &out, const std::atomic<bool> *cancel)
{
    // Asked every so many faces.
    const auto cancelled = [cancel](std::size_t d) {
        return cancel && (d & 0xFFFF) == 0 && cancel->load(std::memory_order_relaxed);
    };
    out = ObjDrawBuffers();
    const std::vector<ObjFace> &faces = mesh.m_faces;
    const std::vector<Vec3f> &vertices = mesh.m_vertices;
    const int nm = static_cast<int>(mesh.m_materials.size());
    const std::size_t slotTotal = static_cast<std::size_t>(std::max(1, nm));
    const int nv = static_cast<int>(vertices.size());
    const int nn = static_cast<int>(mesh.m_normals.size());
    const int nt = static_cast<int>(mesh.m_texcoords.size());
    const int nc = static_cast<int>(mesh.m_colors.size());
    const bool smooth = (flags & ObjMesh::kDrawSmooth) != 0;
    withTexcoords = withTexcoords && nt > 0;
    withColours = withColours && nc > 0;

    auto slotOf = [&](const ObjFace &f) { return drawSlot(f, nv, nm); };

    // Index ranges per slot, in the order buildVertexArrays appends the triangles.
    out.slotFirst.assign(slotTotal, 0);
    out.slotCount.assign(slotTotal, 0);
    std::size_t edgeCount = 0;
    for (const ObjFace &f : faces) {
        if (f.hidden || !f.cornersValid(nv))
            continue;
        edgeCount += static_cast<std::size_t>(std::max(f.count, 0));
        const int s = slotOf(f);
        if (s >= 0 && f.count >= 3)
            out.slotCount[s] += 3 * static_cast<std::size_t>(f.count - 2);
    }
    std::size_t total = 0;
    for (std::size_t s = 0; s < slotTotal; ++s) {
        out.slotFirst[s] = total;
        total += out.slotCount[s];
    }
    out.triangles.resize(total);
    std::vector<std::size_t> fill = out.slotFirst;

    // Corners are shared when they name the same vertex, the same normal (the face's own when
    // the corner has none, or always without smooth shading) and the same texture coordinate.
    // Per mesh vertex, a chain through the drawn vertices made of it.
    TransientVector<int> head(static_cast<std::size_t>(nv), -1);
    TransientVector<int> next;
    TransientVector<int> normalKey;
    TransientVector<int> texKey;
    const std::size_t expected = static_cast<std::size_t>(nv) + nv / 8;
    next.reserve(expected);
    normalKey.reserve(expected);
    texKey.reserve(expected);
    out.positions.reserve(expected);
    out.normals.reserve(expected);
    out.vertexOf.reserve(expected);
    if (withTexcoords)
        out.texcoords.reserve(expected);
    if (withColours)
        out.colors.reserve(expected);
    const Vec3f grey(0.8f, 0.8f, 0.8f);
    auto addAttributes = [&](int v, int tk, const Vec3f &normal) {
        const int k = static_cast<int>(out.positions.size());
        out.positions.push_back(vertices[v]);
        out.normals.push_back(normal);
        out.vertexOf.push_back(static_cast<std::uint32_t>(v));
        if (withTexcoords)
            out.texcoords.push_back(tk >= 0 ? mesh.m_texcoords[tk] : Vec2f(0.0f, 0.0f));
        if (withColours)
            out.colors.push_back(v < nc ? mesh.m_colors[v] : grey);
        return k;
    };
    auto addVertex = [&](int v, int nk, int tk, const Vec3f &normal) {
        next.push_back(head[v]);
        normalKey.push_back(nk);
        texKey.push_back(tk);
        head[v] = addAttributes(v, tk, normal);
        return head[v];
    };

    for (std::size_t d = 0; d < faces.size(); ++d) {
        if (cancelled(d))
            return;
        const ObjFace &f = faces[d];
        const int s = slotOf(f);
        if (s < 0 || f.count < 3)
            continue;
        Vec3f faceN;
        bool haveFaceN = false;
        int drawn[ObjFace::kMaxCorners];
        for (int c = 0; c < f.count; ++c) {
            const int v = f.vertex[c];
            const int ni = f.normal[c];
            const bool ownNormal = smooth && ni >= 0 && ni < nn;
            const int nk = ownNormal ? ni : -2 - static_cast<int>(d);
            const int ti = f.texcoord[c];
            const int tk = withTexcoords ? (ti >= 0 && ti < nt ? ti : -1) : 0;
            int k = head[v];
            while (k >= 0 && (normalKey[k] != nk || texKey[k] != tk))
                k = next[k];
            if (k < 0) {
                if (!ownNormal && !haveFaceN) {
                    // Face normals are missing when a reader kept the file's normals.
                    faceN = d < mesh.m_faceNormals.size() ? mesh.m_faceNormals[d] : objFaceNormal(f, vertices);
                    haveFaceN = true;
                }
                k = addVertex(v, nk, tk, ownNormal ? mesh.m_normals[ni] : faceN);
            }
            drawn[c] = k;
        }
        std::size_t &at = fill[s];
        for (int t = 0; t + 2 < f.count; ++t) {
            out.triangles[at++] = static_cast<std::uint32_t>(drawn[0]);
            out.triangles[at++] = static_cast<std::uint32_t>(drawn[t + 1]);
            out.triangles[at++] = static_cast<std::uint32_t>(drawn[t + 2]);
        }
    }
    normalKey = TransientVector<int>();
    texKey = TransientVector<int>();
    next = TransientVector<int>();

    // Each edge once (an edge between two faces was drawn from both before), between drawn
    // vertices of its ends: any of a mesh vertex's drawn vertices has its position. A vertex
    // that only edges reach (of faces left out of the triangles) gets a drawn vertex of its own.
    TransientVector<std::uint64_t> keys;
    keys.reserve(edgeCount);
    for (const ObjFace &f : faces) {
        if (f.hidden || !f.cornersValid(nv))
            continue;
        for (int i = 0; i < f.count; ++i) {
            const auto a = static_cast<std::uint32_t>(f.vertex[i]);
            const auto b = static_cast<std::uint32_t>(f.vertex[(i + 1) % f.count]);
            keys.push_back(a < b ? (std::uint64_t(a) << 32) | b : (std::uint64_t(b) << 32) | a);
        }
    }
    if (cancel && cancel->load())
        return;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto drawnOf = [&](std::uint32_t v) {
        if (head[v] < 0)
            head[v] = addAttributes(static_cast<int>(v), -1, Vec3f(0.0f, 0.0f, 1.0f));
        return static_cast<std::uint32_t>(head[v]);
    };
    out.edges.resize(2 * keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        out.edges[2 * i] = drawnOf(static_cast<std::uint32_t>(keys[i] >> 32));
        out.edges[2 * i + 1] = drawnOf(static_cast<std::uint32_t>(keys[i] & 0xFFFFFFFFu));
    }
}
