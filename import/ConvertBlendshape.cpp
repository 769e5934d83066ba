#include "import/ConvertBlendshape.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/TangentSpace.h"
#include "import/Tasks.h"
#include "platform/os/KeptPool.h"
#include "platform/os/HugePages.h"
#include "core/Log.h"

namespace {

// U+FF1A, the full-width colon of the traces.
const char *const kWideColon = "\xef\xbc\x9a";

/// Divides by the length; a zero vector stays zero.
inline Vec3f unit(const Vec3f &v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v / len : Vec3f();
}

/// The mesh as the conversion sees it: split vertices and triangles.
struct SplitMesh
{
    mx::KeptVector<SplitVertex> verts;
    mx::KeptVector<int> tris;  // three vertex numbers per face
    size_t keyCount = 0;
};

/// Numbers the corner triples by first use, corner 2 of each face before corners 1 and 0. The
/// numbering is the one getSplitVertex gives; the triples of one vertex are found through a chain
/// from that vertex (a vertex has a handful), which stands in for the text-keyed map only for speed.
SplitMesh splitVertices(const ObjMesh &mesh)
{
    SplitMesh sm;
    mx::KeptVector<int> head(mesh.m_vertices.size(), -1), next;
    sm.verts.reserve(mesh.m_vertices.size() + mesh.m_vertices.size() / 4);
    next.reserve(sm.verts.capacity());
    sm.tris.resize(mesh.m_faces.size() * 3);
    for (size_t f = 0; f < mesh.m_faces.size(); ++f) {
        const ObjFace &face = mesh.m_faces[f];
        for (int c = 2; c >= 0; --c) {
            const SplitVertex t{face.vertex[c], face.texcoord[c], face.normal[c]};
            int number = head[static_cast<size_t>(t.v)];
            while (number >= 0 && (sm.verts[static_cast<size_t>(number)].vt != t.vt ||
                                   sm.verts[static_cast<size_t>(number)].vn != t.vn))
                number = next[static_cast<size_t>(number)];
            if (number < 0) {
                number = static_cast<int>(sm.verts.size());
                sm.verts.push_back(t);
                next.push_back(head[static_cast<size_t>(t.v)]);
                head[static_cast<size_t>(t.v)] = number;
            }
            sm.tris[f * 3 + c] = number;
        }
    }
    sm.keyCount = sm.verts.size();
    return sm;
}

/// Checks what the conversion relies on; prints why a mesh is refused.
bool checkMesh(const ObjMesh &mesh, PositionSpan positions, size_t expressions)
{
    const size_t n = mesh.m_vertices.size();
    if (!positions.holds(n, expressions)) {
        mxTrace("ConvertBlendshape: %zu positions given, %zu needed (%zu expressions x %zu "
                    "vertices); mesh %s not converted\n",
                    positions.size(), expressions * n, expressions, n, mesh.getName().c_str());
        return false;
    }
    for (size_t f = 0; f < mesh.m_faces.size(); ++f) {
        const ObjFace &face = mesh.m_faces[f];
        if (face.count < 3) {
            mxTrace("ConvertBlendshape: face %zu of mesh %s has fewer than 3 corners; not "
                        "converted\n", f, mesh.getName().c_str());
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            if (face.vertex[c] < 0 || static_cast<size_t>(face.vertex[c]) >= n ||
                face.normal[c] < 0 ||
                static_cast<size_t>(face.normal[c]) >= mesh.m_normals.size() ||
                face.texcoord[c] < 0 ||
                static_cast<size_t>(face.texcoord[c]) >= mesh.m_texcoords.size()) {
                mxTrace("ConvertBlendshape: face %zu of mesh %s has a corner without a valid "
                            "vertex, normal or texture coordinate; not converted\n",
                            f, mesh.getName().c_str());
                return false;
            }
        }
    }
    return true;
}

mx::KeptVector<Vec3f> worldPositions(const ObjMesh &mesh)
{
    const Mat4f m = mesh.getNode() ? mesh.getNode()->getGlobalMatrix() : Mat4f();
    mx::KeptVector<Vec3f> p(mesh.m_vertices.size());
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = transformPoint(m, mesh.m_vertices[i]);
    return p;
}

/// Area-weighted centre of the faces; the mean position when the faces have no area.
Vec3f meshCentre(const ObjMesh &mesh, const mx::KeptVector<Vec3f> &p0)
{
    Vec3f sum;
    float weight = 0.0f;
    for (const ObjFace &face : mesh.m_faces) {
        const Vec3f &a = p0[face.vertex[0]], &b = p0[face.vertex[1]], &c = p0[face.vertex[2]];
        const float area = (b - a).cross(c - a).length();
        sum += (a + b + c) * area;
        weight += 3.0f * area;
    }
    if (weight > 0.0f)
        return sum / weight;
    // Zero total area would give 0/0; fall back to the mean of the positions.
    Vec3f mean;
    for (const Vec3f &p : p0)
        mean += p;
    return p0.empty() ? Vec3f() : mean / static_cast<float>(p0.size());
}

/// Makes room for at least size elements, at least doubling a capacity that grows (so that
/// drawcalls appended one after the other do not copy the section each time).
template <typename T>
void reserveGrowing(std::vector<T> &v, size_t size)
{
    if (size <= v.capacity())
        return;
    v.reserve(std::max(size, v.capacity() * 2));
    // A large section is written whole next, most often on memory the heap has just handed back
    // to the system: its pages are faulted in by one call rather than one fault each.
    mx::populateForWriting(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

void padOdd(std::vector<float> &v)
{
    if (v.size() % 2)
        v.push_back(0.0f);
}

std::int32_t byteLength(const std::vector<float> &v)
{
    return static_cast<std::int32_t>(v.size() * sizeof(float));
}

/// Appends one stream per named array (entries by texture-coordinate index).
void appendNamedArrays(std::vector<float> &vboStatic, std::vector<AltStream> &streams,
                       const std::vector<NamedArray> &arrays, const mx::KeptVector<SplitVertex> &verts)
{
    mxTrace("do the alt_streams\n");
    for (const NamedArray &a : arrays) {
        padOdd(vboStatic);
        AltStream s{a.name, byteLength(vboStatic), a.components};
        const size_t comp = a.components > 0 ? static_cast<size_t>(a.components) : 0;
        bool shortArray = false;
        vboStatic.reserve(vboStatic.size() + verts.size() * comp);
        for (const SplitVertex &sv : verts) {
            const size_t base = static_cast<size_t>(sv.vt) * comp;
            for (size_t c = 0; c < comp; ++c) {
                if (base + c < a.data.size()) {
                    vboStatic.push_back(a.data[base + c]);
                } else {
                    vboStatic.push_back(0.0f);
                    shortArray = true;
                }
            }
        }
        if (shortArray)
            mxTrace("ConvertBlendshape: stream %s has fewer entries than texture coordinates; "
                        "the missing ones are 0\n", a.name.c_str());
        streams.push_back(s);
    }
}

/// Appends the per-vertex unit vectors (entry vn of the accumulator) as a 3-channel stream.
void appendTangentStream(std::vector<float> &vboStatic, std::vector<AltStream> &streams,
                         const char *name, const mx::KeptVector<Vec3f> &acc,
                         const mx::KeptVector<SplitVertex> &verts)
{
    const std::int32_t ofs = byteLength(vboStatic);
    mxTrace("ofs_st_alt:%d\n", ofs);
    vboStatic.reserve(vboStatic.size() + verts.size() * 3);
    for (const SplitVertex &sv : verts) {
        const Vec3f t = unit(acc[sv.vn]);
        vboStatic.push_back(t.x);
        vboStatic.push_back(t.y);
        vboStatic.push_back(t.z);
    }
    streams.push_back(AltStream{name, ofs, 3});
}

std::atomic<int> g_convertThreads{0};

/// The blend-shape workers: the count set, else the cores (at most eight) the tangent frames,
/// made meanwhile, leave free.
int expressionThreads(bool withTangents)
{
    const int wanted = g_convertThreads.load();
    if (wanted > 0)
        return wanted;
    return std::max(1, tangentSpaceThreads() - (withTangents ? tangentFrameThreads() : 0));
}

/// Mesh data handed to the tangent generator's callbacks.
struct TangentInput
{
    const ObjMesh *mesh;
    const mx::KeptVector<Vec3f> *p0;
    mx::KeptVector<Vec3f> *dPds;
    mx::KeptVector<Vec3f> *dPdt;
};

const TangentInput &input(const TangentSpaceContext *ctx)
{
    return *static_cast<const TangentInput *>(ctx->m_userData);
}

TangentSpaceInterface makeTangentInterface()
{
    TangentSpaceInterface cb;
    cb.getNumFaces = [](const TangentSpaceContext *ctx) {
        return static_cast<int>(input(ctx).mesh->m_faces.size());
    };
    cb.getNumVerticesOfFace = [](const TangentSpaceContext *, int) { return 3; };
    cb.getPosition = [](const TangentSpaceContext *ctx, float out[3], int f, int c) {
        const TangentInput &in = input(ctx);
        const Vec3f &p = (*in.p0)[in.mesh->m_faces[f].vertex[c]];
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
    };
    cb.getNormal = [](const TangentSpaceContext *ctx, float out[3], int f, int c) {
        const TangentInput &in = input(ctx);
        const Vec3f &n = in.mesh->m_normals[in.mesh->m_faces[f].normal[c]];
        out[0] = n.x;
        out[1] = n.y;
        out[2] = n.z;
    };
    cb.getTexCoord = [](const TangentSpaceContext *ctx, float out[2], int f, int c) {
        const TangentInput &in = input(ctx);
        const Vec2f &t = in.mesh->m_texcoords[in.mesh->m_faces[f].texcoord[c]];
        out[0] = t.u;
        out[1] = t.v;
    };
    cb.setTSpaceBasic = [](const TangentSpaceContext *ctx, const float tangent[3], float sign,
                           int f, int c) {
        // Frames arrive face by face, corner by corner: summed in that order per normal index.
        const TangentInput &in = input(ctx);
        const Vec3f t(tangent[0], tangent[1], tangent[2]);
        const int vn = in.mesh->m_faces[f].normal[c];
        const Vec3f &n = in.mesh->m_normals[vn];
        (*in.dPds)[vn] += t;
        (*in.dPdt)[vn] += t.cross(n) * sign;
    };
    return cb;
}

/// Per-corner frames from the generator, summed per normal index and normalised.
void tangentAccumulators(const ObjMesh &mesh, const mx::KeptVector<Vec3f> &p0,
                         mx::KeptVector<Vec3f> &dPds, mx::KeptVector<Vec3f> &dPdt)
{
    const size_t size = std::max(mesh.m_normals.size(), mesh.m_vertices.size());
    dPds.assign(size, Vec3f());
    dPdt.assign(size, Vec3f());
    TangentInput in{&mesh, &p0, &dPds, &dPdt};
    const TangentSpaceInterface cb = makeTangentInterface();
    TangentSpaceContext ctx;
    ctx.m_interface = &cb;
    ctx.m_userData = &in;
    // Degenerate triangles take the frames of coinciding healthy corners, as the method does.
    ctx.ignoreDegenerates = 0;
    // The callbacks only read the mesh.
    ctx.concurrentReads = 1;
    computeTangentSpace(&ctx);
    for (size_t i = 0; i < size; ++i) {
        dPds[i] = unit(dPds[i]);
        dPdt[i] = unit(dPdt[i]);
    }
}

/// Pads ebo to an even length and appends the lists, 16-bit or (above 65536 vertices) 32-bit.
void appendIndices(std::vector<std::uint16_t> &ebo, FinalDrawcall &dc, size_t vertexCount,
                   const mx::KeptVector<int> &dynTris, const mx::KeptVector<int> &staticTris)
{
    if (ebo.size() % 2)
        ebo.push_back(0);
    dc.ofs_ebo = static_cast<std::int32_t>(ebo.size() * sizeof(std::uint16_t));
    dc.is_ebo_32bit = vertexCount > 65536;
    reserveGrowing(ebo, ebo.size() + (dynTris.size() + staticTris.size()) * (dc.is_ebo_32bit ? 2 : 1));
    const auto put = [&](const mx::KeptVector<int> &list) {
        for (const int idx : list) {
            const std::uint32_t u = static_cast<std::uint32_t>(idx);
            ebo.push_back(static_cast<std::uint16_t>(u & 0xFFFFu));
            if (dc.is_ebo_32bit)
                ebo.push_back(static_cast<std::uint16_t>(u >> 16));
        }
    };
    put(dynTris);
    put(staticTris);
    dc.dyn_ebo_count = static_cast<std::int32_t>(dynTris.size() / 3);
    dc.static_ebo_count = static_cast<std::int32_t>(staticTris.size() / 3);
}

/// Steps shared by both layouts: counts, centre, transforms, coefficients, box, name, material.
void fillCommon(FinalDrawcall &dc, const Item_3d &item, const ObjMesh &mesh, int bsCount,
                size_t vertexCount, const Vec3f &centre, const ConvertSettings &settings)
{
    dc.bs_count = bsCount;
    dc.count = static_cast<std::int32_t>(mesh.m_faces.size());
    dc.vert_count = static_cast<std::int32_t>(vertexCount);
    dc.P_center[0] = centre.x;
    dc.P_center[1] = centre.y;
    dc.P_center[2] = centre.z;
    dc.coefmap.clear();
    for (const auto &list : item.m_coefMap) {
        dc.coefmap.emplace_back();
        for (const auto &p : list)
            dc.coefmap.back().emplace_back(p.first, p.second);
    }
    dc.translate = item.m_translate;
    dc.rotate = item.m_rotate;
    dc.transform = item.m_transform;
    dc.scale = item.m_scale;
    dc.bounding = {mesh.m_bbMin.x, mesh.m_bbMin.y, mesh.m_bbMin.z,
                   mesh.m_bbMax.x, mesh.m_bbMax.y, mesh.m_bbMax.z};
    dc.name = mesh.getName();

    const ObjMaterial *src = &g_defaultObjMaterial;
    if (!mesh.m_faces.empty()) {
        const int m = mesh.m_faces[0].material;
        if (m >= 0 && static_cast<size_t>(m) < mesh.m_materials.size())
            src = &mesh.m_materials[static_cast<size_t>(m)];
    }
    // Everything but the pixels: only the colours, Ns and the texture name reach the file.
    ObjMaterial &mat = dc.mat;
    mat.name = src->name;
    mat.texture = src->texture;
    mat.Ka = src->Ka;
    mat.Kd = src->Kd;
    mat.Ks = src->Ks;
    mat.r = src->r;
    mat.ra = src->ra;
    mat.Tr = src->Tr;
    mat.Ns = src->Ns;
    mat.sharpness = src->sharpness;
    mat.Ni = src->Ni;
    std::string dir, name, ext;
    splitPath(src->texture, dir, name, ext);
    if (!name.empty())
        mat.texture = name + (settings.textureFormat == 1 ? ".ktx" : ".webp");
}

/// What every expression is computed from, shared read-only by the workers: the quantised base
/// (N values per mesh vertex), the faces as vertex triples, the faces around each vertex (once per
/// face, in face order, with how many of the face's corners use the vertex) and the base face
/// normals.
class ExpressionBase
{
public:
    ExpressionBase(const ObjMesh &mesh, PositionSpan positions, int N, bool avix,
                   const float *scales)
        : m_span(positions), m_positions(positions.block(0, mesh.m_vertices.size()).at),
          m_n(mesh.m_vertices.size()), m_faces(mesh.m_faces.size()), m_N(N), m_faceNormals(N == 6 && !avix)
    {
        std::copy(scales, scales + 6, m_s);
        m_tri.resize(m_faces * 3);
        for (size_t f = 0; f < m_faces; ++f)
            for (int i = 0; i < 3; ++i)
                m_tri[f * 3 + i] = mesh.m_faces[f].vertex[i];
        m_q0.resize(m_n * N);
        mx::KeptVector<Vec3f> acc;
        if (N == 6) {
            acc.assign(m_n, Vec3f());
            if (m_faceNormals) {
                m_fn0.resize(m_faces);
                for (size_t f = 0; f < m_faces; ++f) {
                    const Vec3f fn = faceNormal(m_positions, &m_tri[f * 3]);
                    m_fn0[f] = fn;
                    for (int c = 0; c < 3; ++c)
                        acc[m_tri[f * 3 + c]] += fn;
                }
            } else {
                // Avix meshes keep their stored normals (indexed here by vertex index).
                for (const int v : m_tri)
                    if (static_cast<size_t>(v) < mesh.m_normals.size())
                        acc[v] += mesh.m_normals[v];
            }
        }
        for (size_t j = 0; j < m_n; ++j) {
            quantizePosition(m_q0.data(), j, m_positions[j]);
            if (N == 6)
                quantizeNormal(m_q0.data(), j, acc[j]);
        }
        if (m_faceNormals) {
            m_adjStart.assign(m_n + 1, 0);
            for (size_t f = 0; f < m_faces; ++f)
                for (int i = 0; i < 3; ++i)
                    if (firstCorner(&m_tri[f * 3], i))
                        ++m_adjStart[m_tri[f * 3 + i] + 1];
            for (size_t j = 0; j < m_n; ++j)
                m_adjStart[j + 1] += m_adjStart[j];
            m_adjFaces.resize(m_adjStart[m_n]);
            m_adjUses.resize(m_adjStart[m_n]);
            mx::KeptVector<int> fill(m_adjStart.begin(), m_adjStart.end() - 1);
            for (size_t f = 0; f < m_faces; ++f) {
                const int *t = &m_tri[f * 3];
                for (int i = 0; i < 3; ++i)
                    if (firstCorner(t, i)) {
                        const int slot = fill[t[i]]++;
                        m_adjFaces[slot] = static_cast<int>(f);
                        m_adjUses[slot] = static_cast<unsigned char>((t[0] == t[i]) + (t[1] == t[i]) +
                                                                     (t[2] == t[i]));
                    }
            }
        }
    }

    /// Expression 0.
    const std::int16_t *base() const { return m_q0.data(); }

private:
    friend class ExpressionWorker;

    /// True for the first of the face's corners that use its vertex.
    static bool firstCorner(const int *t, int i)
    {
        for (int e = 0; e < i; ++e)
            if (t[e] == t[i])
                return false;
        return true;
    }
    static Vec3f faceNormal(const Vec3f *p, const int *t)
    {
        const Vec3f &a = p[t[0]], &b = p[t[1]], &c = p[t[2]];
        return (c - a).cross(b - a);
    }
    void quantizePosition(std::int16_t *q, size_t j, const Vec3f &p) const
    {
        for (int c = 0; c < 3; ++c)
            q[j * m_N + c] = quantizeInt16(p[c] * m_s[c]);
    }
    void quantizeNormal(std::int16_t *q, size_t j, const Vec3f &acc) const
    {
        const Vec3f nn = unit(acc);
        for (int c = 0; c < 3; ++c)
            q[j * m_N + 3 + c] = quantizeInt16(nn[c] * m_s[3 + c]);
    }

    PositionSpan m_span;
    const Vec3f *m_positions;  // the base block, stored as it is (checkMesh)
    size_t m_n, m_faces;
    int m_N;
    bool m_faceNormals;
    float m_s[6];
    // Shared tables of a few megabytes for a face: from the kept pool, like the workers' buffers.
    mx::KeptVector<int> m_tri, m_adjStart, m_adjFaces;
    mx::KeptVector<unsigned char> m_adjUses;
    mx::KeptVector<Vec3f> m_fn0;
    mx::KeptVector<std::int16_t> m_q0;
};

/// Zero-filled working memory of one worker. It comes from the kept pool: the workers of the next
/// conversion find it faulted in, even after the editor has handed its free heap memory back.
template <typename T>
struct ZeroBuffer
{
    T *data;
    size_t bytes;

    explicit ZeroBuffer(size_t count)
        : data(nullptr), bytes(std::max<size_t>(count, 1) * sizeof(T))
    {
        data = static_cast<T *>(mx::keptTake(bytes));
        std::memset(static_cast<void *>(data), 0, bytes);
    }
    ~ZeroBuffer() { mx::keptGive(data, bytes); }
    ZeroBuffer(const ZeroBuffer &) = delete;
    ZeroBuffer &operator=(const ZeroBuffer &) = delete;
    T &operator[](size_t i) { return data[i]; }
    const T &operator[](size_t i) const { return data[i]; }
};

/// One worker's expression table: an expression differs from the base only at vertices with a
/// non-zero offset and, when normals come from the faces, at the vertices of faces touching them;
/// only those are recomputed, each vertex normal summed over its faces in face order as a full pass
/// sums it, so the values are exactly those of a full pass. Rows and normals of other vertices and
/// faces are read from the base; the worker's own buffers are only written where they differ.
class ExpressionWorker
{
public:
    explicit ExpressionWorker(const ExpressionBase &b)
        : m_b(b), m_qk(b.m_n * static_cast<size_t>(b.m_N)), m_vertexStamp(b.m_n),
          m_faceStamp(b.m_faceNormals ? b.m_faces : 0),
          m_faceNormal(b.m_faceNormals ? b.m_faces : 0)
    {
    }

    /// Expression k (1 .. M-1): row j of the values, valid until the next call.
    const std::int16_t *row(size_t j) const
    {
        const size_t N = static_cast<size_t>(m_b.m_N);
        const int stamp = m_vertexStamp[j];
        return stamp == m_k || stamp == m_k + kNormalDone ? &m_qk[j * N] : &m_b.m_q0[j * N];
    }

    /// Computes expression k (1 .. M-1); its rows are read through row().
    void expression(int k)
    {
        const ExpressionBase &b = m_b;
        m_k = k;
        m_moved.clear();
        const Vec3f *base = b.m_positions;
        const PositionBlock off = b.m_span.block(static_cast<size_t>(k), b.m_n);
        if (off.minus)
            markMoved(k, [&](size_t j) { return off.at[j] - off.minus[j]; });
        else if (off.at)
            markMoved(k, [&](size_t j) { return off.at[j]; });
        if (!b.m_faceNormals) {
            // Stored normals stay the base's: complete the moved rows with them.
            if (b.m_N == 6)
                for (const int j : m_moved)
                    std::memcpy(&m_qk[j * 6 + 3], &b.m_q0[j * 6 + 3], 3 * sizeof(std::int16_t));
            return;
        }
        // Faces touching a moved vertex get their new normal; their vertices are recomputed.
        const auto position = [&](int v) {
            return m_vertexStamp[v] == k ? base[v] + off[static_cast<size_t>(v)] : base[v];
        };
        m_dirty.clear();
        for (const int j : m_moved) {
            for (int a = b.m_adjStart[j]; a < b.m_adjStart[j + 1]; ++a) {
                const int f = b.m_adjFaces[a];
                if (m_faceStamp[f] == k)
                    continue;
                m_faceStamp[f] = k;
                const int *t = &b.m_tri[static_cast<size_t>(f) * 3];
                const Vec3f pa = position(t[0]), pb = position(t[1]), pc = position(t[2]);
                m_faceNormal[f] = (pc - pa).cross(pb - pa);
                for (int i = 0; i < 3; ++i)
                    if (m_vertexStamp[t[i]] != k && m_vertexStamp[t[i]] != k + kNormalDone) {
                        m_vertexStamp[t[i]] = k + kNormalDone;
                        m_dirty.push_back(t[i]);
                    }
            }
        }
        // Vertices of dirty faces that did not move keep their base position values.
        for (const int j : m_dirty)
            std::memcpy(&m_qk[j * 6], &b.m_q0[j * 6], 3 * sizeof(std::int16_t));
        m_dirty.insert(m_dirty.end(), m_moved.begin(), m_moved.end());
        for (const int j : m_dirty) {
            Vec3f acc;
            for (int a = b.m_adjStart[j]; a < b.m_adjStart[j + 1]; ++a) {
                const int f = b.m_adjFaces[a];
                const Vec3f &fn = m_faceStamp[f] == k ? m_faceNormal[f] : b.m_fn0[f];
                for (int u = 0; u < b.m_adjUses[a]; ++u)
                    acc += fn;
            }
            b.quantizeNormal(&m_qk[0], static_cast<size_t>(j), acc);
        }
    }

private:
    /// Quantises the rows of the vertices expression k moves (offset(j) not zero) and lists them.
    template <typename Offset>
    void markMoved(int k, const Offset &offset)
    {
        const Vec3f *base = m_b.m_positions;
        for (size_t j = 0; j < m_b.m_n; ++j) {
            const Vec3f d = offset(j);
            if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
                m_b.quantizePosition(&m_qk[0], j, base[j] + d);
                m_vertexStamp[j] = k;
                m_moved.push_back(static_cast<int>(j));
            }
        }
    }

    // Stamps of unmoved vertices whose normal is recomputed for expression k are k + kNormalDone.
    static constexpr int kNormalDone = 1 << 20;

    const ExpressionBase &m_b;
    int m_k = 0;
    ZeroBuffer<std::int16_t> m_qk;
    ZeroBuffer<int> m_vertexStamp, m_faceStamp;
    ZeroBuffer<Vec3f> m_faceNormal;
    std::vector<int> m_moved, m_dirty;
};

/// Where the blend shapes' differences go: per expression its runs of values (aligned to eight)
/// around the vertices it moves, as (first value, end value) pairs in values from the start of the
/// PN block, and where its deltas start in the deltas section. Depends on the masks only, so it is
/// laid out before any value is computed.
struct RunLayout
{
    std::vector<std::vector<size_t>> runs;  // per expression k - 1
    std::vector<size_t> deltaStart;         // per expression, in values; then the total
};

RunLayout layoutRuns(int expressions, const mx::KeptVector<std::uint64_t> &mask, int N)
{
    RunLayout layout;
    const size_t K = expressions > 1 ? static_cast<size_t>(expressions - 1) : 0;
    layout.runs.resize(K);
    const size_t n = static_cast<size_t>(N);
    // Each expression is laid out over all vertices on its own: blocks of expressions in parallel.
    parallelRanges(static_cast<int>(K), tangentSpaceThreads(), 4, [&](int first, int last) {
        for (size_t e = static_cast<size_t>(first); e < static_cast<size_t>(last); ++e) {
            // Expressions k with (k - 1) % 64 == bit share the bit.
            const unsigned bit = static_cast<unsigned>(e % 64);
            std::vector<size_t> &runs = layout.runs[e];
            size_t start = 0, end = 0;
            for (size_t i = 0; i < mask.size(); ++i) {
                if (((mask[i] >> bit) & 1u) == 0)
                    continue;
                const size_t a = (i * n) / 8 * 8;
                const size_t b = (i * n + n + 7) / 8 * 8;
                if (end >= a && end > start) {
                    end = b;
                } else {
                    if (end > start) {
                        runs.push_back(start);
                        runs.push_back(end);
                    }
                    start = a;
                    end = b;
                }
            }
            if (end > start) {
                runs.push_back(start);
                runs.push_back(end);
            }
        }
    });
    layout.deltaStart.resize(K + 1, 0);
    for (size_t e = 0; e < K; ++e) {
        size_t values = 0;
        for (size_t r = 0; r < layout.runs[e].size(); r += 2)
            values += layout.runs[e][r + 1] - layout.runs[e][r];
        layout.deltaStart[e + 1] = layout.deltaStart[e] + values;
    }
    return layout;
}

/// Writes the differences of the worker's current expression from the base values PN over the
/// expression's runs to out.
void fillDeltas(const ExpressionWorker &worker, const std::vector<size_t> &runs,
                const mx::KeptVector<SplitVertex> &verts, const mx::KeptVector<std::int16_t> &PN, int N,
                std::int16_t *out)
{
    const size_t values = PN.size(), n = static_cast<size_t>(N);
    for (size_t r = 0; r < runs.size(); r += 2) {
        size_t vertex = runs[r] / n, c = runs[r] % n;
        const std::int16_t *row = nullptr;
        for (size_t v = runs[r]; v < runs[r + 1]; ++v) {
            if (v >= values) {
                *out++ = 0;
                continue;
            }
            if (c == 0 || !row)
                row = worker.row(static_cast<size_t>(verts[vertex].v));
            *out++ = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                static_cast<unsigned>(int(row[c]) - int(PN[v])) & 0xFFFFu));
            if (++c == n) {
                c = 0;
                ++vertex;
            }
        }
    }
}

void printBegin(const char *what, const ConvertSettings &settings, int expressions, int bsCount)
{
    mxTrace("\n\n\n%s begin\n", what);
    mxTrace("m_cur_template path%s%s\n", kWideColon, settings.templateName.c_str());
    mxTrace("n_expression%s%d,bsCount:%d\n", kWideColon, expressions, bsCount);
}

} // namespace

// ---------------------------------------------------------------------------------------------

int getSplitVertex(std::map<std::string, int> &keyMap, std::vector<SplitVertex> &list,
                   const SplitVertex &triple)
{
    const std::string key = "_" + std::to_string(triple.v) + "_" + std::to_string(triple.vt) +
                            "_" + std::to_string(triple.vn) + "_";
    int &slot = keyMap[key];
    if (slot == 0) {
        list.push_back(triple);
        slot = static_cast<int>(list.size());
    }
    return slot - 1;
}

Vec3f transformPoint(const Mat4f &m, const Vec3f &p)
{
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (std::fabs(w) < 1e-6f)
        w = 1.0f;
    return Vec3f((m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w,
                 (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w,
                 (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w);
}

void setConvertThreads(int count)
{
    g_convertThreads.store(std::max(0, count));
    setTangentSpaceThreads(count);
}

ConvertSettings currentConvertSettings()
{
    ConvertSettings s;
    const std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    if (holder) {
        s.projectType = holder->m_projectType;
        s.templateName = holder->m_template;
        s.textureFormat = holder->m_textureFormat;
    }
    return s;
}

bool ConvertBlendshape(CFinalFormat &format, Item_3d *item, int bsCount,
                       PositionSpan positions,
                       const std::vector<NamedArray> &namedArrays, int flags)
{
    return ConvertBlendshape(format, item, bsCount, positions, namedArrays, flags,
                             currentConvertSettings());
}

namespace {

bool convertDrawcall(CFinalFormat &format, Item_3d *item, const ObjMesh &mesh, int bsCount,
                     PositionSpan positions,
                     const std::vector<NamedArray> &namedArrays, int flags,
                     const ConvertSettings &settings);

} // namespace

bool ConvertBlendshape(CFinalFormat &format, Item_3d *item, int bsCount,
                       PositionSpan positions,
                       const std::vector<NamedArray> &namedArrays, int flags,
                       const ConvertSettings &settings)
{
    if (!item || !item->m_mesh)
        return false;
    const ObjMesh &mesh = *item->m_mesh;
    // One drawcall per material the faces use (faces without a valid material share one), each
    // over the whole vertex list, so that every part keeps its own texture.
    const int materialCount = static_cast<int>(mesh.m_materials.size());
    auto materialOf = [materialCount](const ObjFace &f) {
        return f.material >= 0 && f.material < materialCount ? f.material : -1;
    };
    std::vector<int> used;
    for (const ObjFace &f : mesh.m_faces)
        if (std::find(used.begin(), used.end(), materialOf(f)) == used.end())
            used.push_back(materialOf(f));
    if (used.size() <= 1)
        return convertDrawcall(format, item, mesh, bsCount, positions, namedArrays, flags, settings);
    std::sort(used.begin(), used.end());
    bool any = false;
    for (int material : used) {
        // A copy is named "ObjMesh" and has no scene node: each part answers to the mesh's own
        // name and keeps its world placement, as the unsplit mesh does.
        ObjMesh part(mesh);
        part.setName(mesh.getName());
        part.setNode(mesh.getNode());
        part.m_faces.clear();
        for (const ObjFace &f : mesh.m_faces)
            if (materialOf(f) == material)
                part.m_faces.push_back(f);
        any = convertDrawcall(format, item, part, bsCount, positions, namedArrays, flags, settings) || any;
    }
    return any;
}

namespace {

bool convertDrawcall(CFinalFormat &format, Item_3d *item, const ObjMesh &mesh, int bsCount,
                     PositionSpan positions,
                     const std::vector<NamedArray> &namedArrays, int flags,
                     const ConvertSettings &settings)
{
    const size_t n = mesh.m_vertices.size();
    const int M = static_cast<int>(item->m_blendShapes.size()) + 1;
    const int N = (flags & flag_no_normal) ? 3 : 6;
    const bool avix = settings.projectType == 4;

    printBegin("ConvertBlendshape", settings, M, bsCount);
    mxTrace("flag_no_normal%s%d", kWideColon, (flags & flag_no_normal) ? 1 : 0);
    if (!checkMesh(mesh, positions, static_cast<size_t>(M)))
        return false;

    // The tangent frames' working memory is made ready on another core while the steps before
    // them run: fresh memory faulted in there is off the frames' path.
    TaskGroup tangentMemory;
    if (flags & FLAG_NEED_NORMAL_MAP) {
        const int triangles = static_cast<int>(std::min<size_t>(mesh.m_faces.size(), INT_MAX / 4));
        tangentMemory.run([triangles] { prepareTangentSpace(triangles); });
    }

    // World positions: for the centre and the tangents only; the stored values are untransformed.
    const mx::KeptVector<Vec3f> p0 = worldPositions(mesh);

    // Which blend shapes move which mesh vertex and, with headroom, the envelope of the blend
    // shapes (1.2 x every offset, by sign), in one pass over the offsets.
    const bool headroom = (flags & FLAG_HEADROOM) != 0;
    mx::KeptVector<std::uint64_t> meshMask(n, 0);
    mx::KeptVector<Vec3f> ePlus, eMinus;
    const Vec3f *base = positions.block(0, n).at;  // stored as it is (checkMesh)
    if (headroom) {
        ePlus.assign(base, base + n);
        eMinus = ePlus;
    }
    // One blend shape's offsets over vertices [first, last): its bit in the mask of each vertex it
    // moves, and the envelope. Returns the vertices it moves.
    const auto envelopePass = [&](int first, int last, std::uint64_t bit, const auto &offset) {
        long long found = 0;
        for (int i = first; i < last; ++i) {
            const Vec3f d = offset(i);
            // A zero offset sets no bit and leaves the envelope's magnitudes as they are (it could
            // only turn a -0 into +0, and only magnitudes are read): passed over.
            if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
                continue;
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 1e-6f) {
                meshMask[i] |= bit;
                ++found;
            }
            if (headroom)
                for (int c = 0; c < 3; ++c) {
                    float &p = ePlus[i][c], &m = eMinus[i][c];
                    const float p2 = static_cast<float>(p + 1.2 * d[c]);
                    const float m2 = static_cast<float>(m + 1.2 * d[c]);
                    p = d[c] > 0 ? p2 : p;
                    m = d[c] > 0 ? m : m2;
                }
        }
        return found;
    };
    // Vertices are independent here: blocks of them are done on all cores.
    std::atomic<long long> hits{0};
    parallelRanges(static_cast<int>(n), tangentSpaceThreads(), 4096, [&](int first, int last) {
        long long found = 0;
        for (int k = 1; k < M; ++k) {
            const PositionBlock off = positions.block(static_cast<size_t>(k), n);
            const std::uint64_t bit = 1ull << ((k - 1) % 64);
            if (off.minus)
                found += envelopePass(first, last, bit, [&](int i) { return off.at[i] - off.minus[i]; });
            else if (off.at)
                found += envelopePass(first, last, bit, [&](int i) { return off.at[i]; });
        }
        hits += found;
    });

    SplitMesh sm = splitVertices(mesh);
    mxTrace(" curObj.face_list.size :%d\n", static_cast<int>(mesh.m_faces.size()));
    mxTrace("vid_tran size:%d\n", static_cast<int>(sm.keyCount));
    mxTrace("vs_new size:%d\n", static_cast<int>(sm.verts.size()));
    mxTrace("rearrange the vertices\n");

    // Vertices moved by more blend shapes first (larger mask first), unmoved ones last; ties keep
    // their order.
    const size_t V = sm.verts.size();
    mx::KeptVector<int> order(V);
    std::iota(order.begin(), order.end(), 0);
    {
        mx::KeptVector<std::int64_t> key(V);
        for (size_t i = 0; i < V; ++i)
            key[i] = static_cast<std::int64_t>(0ull - meshMask[sm.verts[i].v]);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return key[a] < key[b]; });
    }
    mx::KeptVector<int> newNumber(V);
    mx::KeptVector<SplitVertex> verts(V);
    mx::KeptVector<std::uint64_t> mask(V);
    for (size_t i = 0; i < V; ++i) {
        newNumber[order[i]] = static_cast<int>(i);
        verts[i] = sm.verts[order[i]];
        mask[i] = meshMask[verts[i].v];
    }
    for (int &t : sm.tris)
        t = newNumber[t];

    mxTrace("compute the mesh center\n");
    const Vec3f centre = meshCentre(mesh, p0);

    // Scales from the envelope of the blend shapes (1.2 x every offset, by sign).
    mxTrace("create the blendshape Ns and Ps\n");
    mxTrace("convert to short\n");
    float extent[6] = {0, 0, 0, 2.0f, 2.0f, 2.0f};
    if (headroom) {
        for (size_t j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c)
                extent[c] = std::max(extent[c], std::max(std::fabs(ePlus[j][c]),
                                                         std::fabs(eMinus[j][c])));
    } else {
        // Without headroom: the largest magnitude any expression reaches on the axis.
        for (size_t j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c) {
                const float b = base[j][c];
                extent[c] = std::max(extent[c], std::fabs(b));
                for (int k = 1; k < M; ++k)
                    extent[c] = std::max(extent[c],
                                         std::fabs(b + positions.block(static_cast<size_t>(k), n)[j][c]));
            }
    }
    float s[6];
    for (int c = 0; c < 6; ++c) {
        // A flat axis (extent 0) would give an infinite multiplier; it is quantised as extent 1.
        if (!(extent[c] > 0.0f) || !std::isfinite(extent[c]))
            extent[c] = 1.0f;
        s[c] = 32767.0f / extent[c];
        mxTrace("scalse[%d]=%f\n", c, s[c]);
    }

    const ExpressionBase table(mesh, positions, N, avix, s);

    mxTrace("shuffle P/N and st\n");
    mx::KeptVector<std::int16_t> PN(V * N);
    mx::KeptVector<float> st(V * 2);
    for (size_t i = 0; i < V; ++i) {
        const SplitVertex &sv = verts[i];
        std::memcpy(&PN[i * N], table.base() + static_cast<size_t>(sv.v) * N,
                    N * sizeof(std::int16_t));
        if (avix && N == 6) {
            const Vec3f &nn = mesh.m_normals[sv.vn];
            for (int c = 0; c < 3; ++c)
                PN[i * N + 3 + c] = quantizeInt16(nn[c] * s[3 + c]);
        }
        st[i * 2] = mesh.m_texcoords[sv.vt].u;
        st[i * 2 + 1] = 1.0f - mesh.m_texcoords[sv.vt].v;
    }

    // The differences of every blend shape, computed on all cores while the tangents are made.
    // Where each expression's runs and deltas go depends on the masks only, so the deltas section
    // is laid out first and every worker writes the expressions it takes into their own places:
    // the bytes do not depend on how many workers there are or which takes what.
    const bool dynamic = hits != 0;
    const RunLayout layout = dynamic ? layoutRuns(M, mask, N) : RunLayout();
    const size_t deltaBase = format.bs_deltas.size();
    if (dynamic) {
        // Room for the padding the file adds, so saving does not move the section again.
        reserveGrowing(format.bs_deltas, deltaBase + layout.deltaStart.back() + 8);
        format.bs_deltas.resize(deltaBase + layout.deltaStart.back());
    }
    std::atomic<bool> failed{false};
    std::atomic<int> nextExpression{1};
    // After everything the tasks read: leaving early waits for them first.
    TaskGroup expressionTasks;
    if (dynamic && M > 1) {
        const int count = std::min(M - 1, expressionThreads((flags & FLAG_NEED_NORMAL_MAP) != 0));
        std::int16_t *deltas = format.bs_deltas.data() + deltaBase;
        const auto work = [&, deltas]() {
            try {
                ExpressionWorker own(table);
                for (int k = nextExpression++; k < M; k = nextExpression++) {
                    const size_t e = static_cast<size_t>(k - 1);
                    own.expression(k);
                    fillDeltas(own, layout.runs[e], verts, PN, N, deltas + layout.deltaStart[e]);
                }
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        };
        for (int c = 0; c < count; ++c)
            expressionTasks.run(work);
    }
    const auto expressionsDone = [&]() {
        expressionTasks.wait();
        return !failed.load();
    };

    // Everything this drawcall adds to the static section, made room for at once: the section is
    // not copied to a larger block for each stream.
    size_t staticValues = 1 + V * 2;  // the texture coordinates, after a pad
    for (const NamedArray &a : namedArrays)
        staticValues += 1 + V * static_cast<size_t>(std::max(a.components, 0));
    if (flags & FLAG_NEED_NORMAL_MAP)
        staticValues += 2 * V * 3;
    if (hits == 0)
        staticValues += (PN.size() + 1) / 2;
    reserveGrowing(format.vbo_static, format.vbo_static.size() + staticValues);

    FinalDrawcall dc;
    appendNamedArrays(format.vbo_static, dc.alt_streams, namedArrays, verts);

    mxTrace("dPds, dPdt - FLAG_NEED_NORMAL_MAP, expose them as alt_streams\n");
    if (flags & FLAG_NEED_NORMAL_MAP) {
        mx::KeptVector<Vec3f> dPds, dPdt;
        tangentMemory.wait();
        tangentAccumulators(mesh, p0, dPds, dPdt);
        appendTangentStream(format.vbo_static, dc.alt_streams, "dPds", dPds, verts);
        appendTangentStream(format.vbo_static, dc.alt_streams, "dPdt", dPdt, verts);
    }

    if (hits == 0) {
        // Static mesh: the values go into vbo_static, two int16 per 4-byte slot (low half first).
        dc.ofs_PN = byteLength(format.vbo_static);
        for (size_t i = 0; i < PN.size(); i += 2) {
            const std::uint32_t lo = static_cast<std::uint16_t>(PN[i]);
            const std::uint32_t hi = i + 1 < PN.size() ? static_cast<std::uint16_t>(PN[i + 1]) : 0u;
            const std::uint32_t word = lo | (hi << 16);
            float slot;
            std::memcpy(&slot, &word, sizeof slot);
            format.vbo_static.push_back(slot);
        }
    } else {
        format.vbo_dyn.resize((format.vbo_dyn.size() + 7) / 8 * 8, 0);
        reserveGrowing(format.vbo_dyn, format.vbo_dyn.size() + PN.size() + 8);
        mxTrace("sizeof(__int16):%d\n", static_cast<int>(sizeof(std::int16_t)));
        dc.ofs_PN = static_cast<std::int32_t>(format.vbo_dyn.size() * sizeof(std::int16_t));
        format.vbo_dyn.insert(format.vbo_dyn.end(), PN.begin(), PN.end());
        dc.is_dynamic = true;
        dc.p_bs_padd_ranges = static_cast<std::uint32_t>(format.bs_padd_ranges.size());

        if (!expressionsDone()) {
            format.bs_deltas.resize(deltaBase);
            mxTrace("blend shapes could not be converted: out of memory\n");
            return false;
        }
        for (int k = 1; k < M; ++k) {
            format.bs_padd_ranges.push_back(static_cast<std::int32_t>(format.bs_add_ranges.size()));
            const size_t e = static_cast<size_t>(k - 1);
            const std::vector<size_t> &runs = layout.runs[e];
            size_t deltaBytes = (deltaBase + layout.deltaStart[e]) * sizeof(std::int16_t);
            for (size_t r = 0; r < runs.size(); r += 2) {
                const size_t length = runs[r + 1] - runs[r];
                format.bs_add_ranges.push_back(dc.ofs_PN + static_cast<std::int32_t>(2 * runs[r]));
                format.bs_add_ranges.push_back(static_cast<std::int32_t>(deltaBytes));
                format.bs_add_ranges.push_back(static_cast<std::int32_t>(length));
                deltaBytes += length * sizeof(std::int16_t);
            }
        }
        format.bs_padd_ranges.push_back(static_cast<std::int32_t>(format.bs_add_ranges.size()));
    }

    dc.is_eye = item->m_isEye != 0;

    padOdd(format.vbo_static);
    dc.ofs_st = byteLength(format.vbo_static);
    format.vbo_static.insert(format.vbo_static.end(), st.begin(), st.end());

    // Triangles touching a moved vertex, and those sharing a vertex with them, are dynamic.
    std::vector<char> dynVert(V, 0);
    for (size_t i = 0; i < V; ++i)
        dynVert[i] = mask[i] != 0;
    const size_t F = mesh.m_faces.size();
    for (size_t f = 0; f < F; ++f) {
        const int *t = &sm.tris[f * 3];
        if (mask[t[0]] || mask[t[1]] || mask[t[2]])
            dynVert[t[0]] = dynVert[t[1]] = dynVert[t[2]] = 1;
    }
    mx::KeptVector<int> dynTris, staticTris;
    dynTris.reserve(F * 3);
    for (size_t f = 0; f < F; ++f) {
        const int *t = &sm.tris[f * 3];
        mx::KeptVector<int> &list = (dynVert[t[0]] || dynVert[t[1]] || dynVert[t[2]]) ? dynTris : staticTris;
        list.insert(list.end(), t, t + 3);
    }
    appendIndices(format.ebo, dc, V, dynTris, staticTris);

    fillCommon(dc, *item, mesh, bsCount, V, centre, settings);
    dc.isPN = N == 6 ? 1 : 0;
    for (int c = 0; c < 3; ++c)
        dc.scales[c] = 32767.0f / s[c];

    format.drawcalls.push_back(std::move(dc));
    mxTrace("ConvertBlendshape end\n");
    return true;
}

// ---------------------------------------------------------------------------------------------

} // namespace

bool ConvertBlendshapeFacepup(CFinalFormatFacepup &format, Item_3d *item, int bsCount,
                              PositionSpan positions,
                              const std::vector<NamedArray> &namedArrays, int flags)
{
    return ConvertBlendshapeFacepup(format, item, bsCount, positions, namedArrays, flags,
                                    currentConvertSettings());
}

bool ConvertBlendshapeFacepup(CFinalFormatFacepup &format, Item_3d *item, int bsCount,
                              PositionSpan positions,
                              const std::vector<NamedArray> &namedArrays, int flags,
                              const ConvertSettings &settings)
{
    if (!item || !item->m_mesh)
        return false;
    const ObjMesh &mesh = *item->m_mesh;
    const size_t n = mesh.m_vertices.size();
    const int M = static_cast<int>(item->m_blendShapes.size()) + 1;

    printBegin("ConvertBlendshapeFacepup", settings, M, bsCount);
    const int F = M / 47;
    mxTrace("n_facepupcnt:%d\n", F);
    if (F * 47 != M) {
        mxTrace("Error: n_facepupcnt * 47 != n_expression\n");
        return false;
    }
    mxTrace("flag_no_normal%s%d", kWideColon, 1);
    if (!checkMesh(mesh, positions, static_cast<size_t>(M)))
        return false;

    const mx::KeptVector<Vec3f> p0 = worldPositions(mesh);
    SplitMesh sm = splitVertices(mesh);
    mxTrace(" curObj.face_list.size :%d\n", static_cast<int>(mesh.m_faces.size()));
    mxTrace("vid_tran size:%d\n", static_cast<int>(sm.keyCount));
    mxTrace("vs_new size ==> split vertex count:%d\n", static_cast<int>(sm.verts.size()));
    const size_t V = sm.verts.size();
    if (V > 65536) {
        // The offset lists store vertex numbers as uint16: larger numbers would alias.
        mxTrace("ConvertBlendshapeFacepup: mesh %s has %zu vertices; face-puppet meshes hold "
                    "at most 65536\n", mesh.getName().c_str(), V);
        return false;
    }
    mxTrace("rearrange the vertices\n");
    const mx::KeptVector<SplitVertex> &verts = sm.verts;

    mxTrace("compute the mesh center\n");
    const Vec3f centre = meshCentre(mesh, p0);
    mxTrace("create the blendshape Ns and Ps\n");

    mxTrace("shuffle P/N and st\n");
    std::vector<float> pos(V * 3), st(V * 2);
    for (size_t i = 0; i < V; ++i) {
        const Vec3f p = positions[static_cast<size_t>(verts[i].v)];
        pos[i * 3] = p.x;
        pos[i * 3 + 1] = p.y;
        pos[i * 3 + 2] = p.z;
        st[i * 2] = mesh.m_texcoords[verts[i].vt].u;
        st[i * 2 + 1] = 1.0f - mesh.m_texcoords[verts[i].vt].v;
    }

    FinalDrawcall dc;
    appendNamedArrays(format.vbo_static, dc.alt_streams, namedArrays, verts);

    mxTrace("dPds, dPdt - FLAG_NEED_NORMAL_MAP, expose them as alt_streams\n");
    if (flags & FLAG_NEED_NORMAL_MAP) {
        const size_t size = std::max(mesh.m_normals.size(), n);
        mx::KeptVector<Vec3f> dPds(size), dPdt(size);
        for (const ObjFace &face : mesh.m_faces) {
            const Vec3f &q0 = p0[face.vertex[0]], &q1 = p0[face.vertex[1]], &q2 = p0[face.vertex[2]];
            const Vec2f &t0 = mesh.m_texcoords[face.texcoord[0]];
            const Vec2f &t1 = mesh.m_texcoords[face.texcoord[1]];
            const Vec2f &t2 = mesh.m_texcoords[face.texcoord[2]];
            const Vec3f e1 = q2 - q0, e2 = q1 - q0;
            const float du1 = t1.u - t0.u, dv1 = t1.v - t0.v;
            const float du2 = t2.u - t0.u, dv2 = t2.v - t0.v;
            const float det = dv2 * du1 - du2 * dv1;
            const float r = std::fabs(det) > 1e-6f ? 1.0f / det : det;
            const Vec3f ds = (e2 * du2 - e1 * du1) * r;
            const Vec3f dt = (e2 * dv2 - e1 * dv1) * r;
            // Accumulated by vertex index and read back by normal index, as the SDK's files were
            // always made.
            for (int c = 0; c < 3; ++c) {
                dPds[face.vertex[c]] += ds;
                dPdt[face.vertex[c]] += dt;
            }
        }
        for (size_t i = 0; i < size; ++i) {
            dPds[i] = unit(dPds[i]);
            dPdt[i] = unit(dPdt[i]);
        }
        appendTangentStream(format.vbo_static, dc.alt_streams, "dPds", dPds, verts);
        appendTangentStream(format.vbo_static, dc.alt_streams, "dPdt", dPdt, verts);
    }

    mxTrace("sizeof(__int16):%d\n", static_cast<int>(sizeof(std::int16_t)));
    dc.ofs_PN = static_cast<std::int32_t>(format.vbo_dyn.size() * sizeof(float));
    format.vbo_dyn.insert(format.vbo_dyn.end(), pos.begin(), pos.end());
    dc.facepup_range_start = static_cast<std::int32_t>(format.bs_ranges.size());

    for (int k = 1; k < M; ++k) {
        const std::int32_t start = static_cast<std::int32_t>(format.bs_idx.size());
        std::int32_t moved = 0;
        const int r = k < F ? 0 : (k - F) / 46;
        const PositionBlock pk = positions.block(static_cast<size_t>(k), n);
        const PositionBlock pr = positions.block(static_cast<size_t>(r), n);
        for (size_t j = 0; j < V; ++j) {
            const int v = verts[j].v;
            const Vec3f d = pk[v] - pr[v];
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (static_cast<double>(len) > 0.001) {
                format.bs_idx.push_back(static_cast<std::uint16_t>(j));
                format.bs_deltas.push_back(d.x);
                format.bs_deltas.push_back(d.y);
                format.bs_deltas.push_back(d.z);
                ++moved;
            }
        }
        format.bs_ranges.push_back(start);
        format.bs_ranges.push_back(moved);
    }

    dc.is_dynamic = true;
    dc.is_eye = item->m_isEye != 0;
    dc.p_bs_padd_ranges = 0;

    padOdd(format.vbo_static);
    dc.ofs_st = byteLength(format.vbo_static);
    format.vbo_static.insert(format.vbo_static.end(), st.begin(), st.end());

    appendIndices(format.ebo, dc, V, sm.tris, {});

    fillCommon(dc, *item, mesh, bsCount, V, centre, settings);
    dc.isPN = 0;
    dc.scales[0] = dc.scales[1] = dc.scales[2] = 1.0f;

    format.drawcalls.push_back(std::move(dc));
    mxTrace("ConvertBlendshape end\n");
    return true;
}
