// Mesh conversion into the SDK binary mesh file: vertex splitting and order, quantisation, runs of
// blend-shape deltas, index lists, streams, materials, and the face-puppet variant.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"

namespace {

ConvertSettings settings(int projectType = 2, int textureFormat = 0)
{
    ConvertSettings s;
    s.projectType = projectType;
    s.templateName = "default";
    s.textureFormat = textureFormat;
    return s;
}

ObjFace tri(int a, int b, int c, int ta, int tb, int tc, int na, int nb, int nc)
{
    ObjFace f;
    f.count = 3;
    f.vertex[0] = a, f.vertex[1] = b, f.vertex[2] = c;
    f.texcoord[0] = ta, f.texcoord[1] = tb, f.texcoord[2] = tc;
    f.normal[0] = na, f.normal[1] = nb, f.normal[2] = nc;
    f.material = 0;
    return f;
}

/// The unit cube [0,1]^3: 8 positions, a normal per side, 4 texture coordinates, 12 triangles.
ObjMesh *makeCube()
{
    auto *m = new ObjMesh;
    m->setName("cube");
    for (int i = 0; i < 8; ++i)
        m->m_vertices.push_back(Vec3f(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    m->m_texcoords = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const Vec3f normals[6] = {Vec3f(0, 0, -1), Vec3f(0, 0, 1), Vec3f(0, -1, 0),
                              Vec3f(0, 1, 0),  Vec3f(-1, 0, 0), Vec3f(1, 0, 0)};
    for (int s = 0; s < 6; ++s) {
        m->m_normals.push_back(normals[s]);
        const int *q = sides[s];
        m->m_faces.push_back(tri(q[0], q[1], q[2], 0, 1, 2, s, s, s));
        m->m_faces.push_back(tri(q[0], q[2], q[3], 0, 2, 3, s, s, s));
    }
    m->m_materials.push_back(ObjMaterial());
    m->updateBoundingBox();
    return m;
}

/// A strip of n vertices along x with faces (i+2, i+1, i): vertices are numbered in mesh order,
/// each vertex has its own normal and texture coordinate.
ObjMesh *makeStrip(int n)
{
    auto *m = new ObjMesh;
    m->setName("strip");
    for (int i = 0; i < n; ++i) {
        m->m_vertices.push_back(Vec3f(0.5f * i, float(i % 2), 0.25f));
        m->m_normals.push_back(Vec3f(0, 0, 1));
        m->m_texcoords.push_back(Vec2f(0.1f * i, float(i % 2)));
    }
    for (int i = 0; i + 2 < n; ++i)
        m->m_faces.push_back(tri(i + 2, i + 1, i, i + 2, i + 1, i, i + 2, i + 1, i));
    m->updateBoundingBox();
    return m;
}

std::unique_ptr<Item_3d> makeItem(ObjMesh *mesh, int blendShapes)
{
    auto item = std::make_unique<Item_3d>();
    item->setMesh(mesh);
    item->m_blendShapes.assign(static_cast<size_t>(blendShapes), nullptr);
    return item;
}

/// Base positions followed by one block of offsets per blend shape (all zero).
std::vector<Vec3f> expressionInput(const ObjMesh &mesh, int blendShapes)
{
    std::vector<Vec3f> p(mesh.m_vertices);
    p.resize(mesh.m_vertices.size() * static_cast<size_t>(blendShapes + 1));
    return p;
}

std::vector<std::uint16_t> indices16(const CFinalFormat &f, const FinalDrawcall &dc)
{
    const size_t first = static_cast<size_t>(dc.ofs_ebo) / 2;
    return std::vector<std::uint16_t>(f.ebo.begin() + first,
                                      f.ebo.begin() + first + 3 * static_cast<size_t>(dc.count));
}

/// The int16 values packed two per float slot of vbo_static.
std::vector<std::int16_t> unpackStatic(const CFinalFormat &f, int ofs, size_t count)
{
    std::vector<std::int16_t> v(count);
    std::memcpy(v.data(), reinterpret_cast<const char *>(f.vbo_static.data()) + ofs,
                count * sizeof(std::int16_t));
    return v;
}

} // namespace

TEST(ConvertBlendshape, StaticCubeSplitsCornersAndGoesToStaticSections)
{
    for (const bool shapesThatMoveNothing : {false, true}) {
        SCOPED_TRACE(shapesThatMoveNothing);
        const int L = shapesThatMoveNothing ? 3 : 0;
        auto item = makeItem(makeCube(), L);
        item->m_isEye = 1;
        item->m_translate = {1, 2, 3};
        std::vector<Vec3f> pos = expressionInput(*item->m_mesh, L);
        for (size_t i = 8; i < pos.size(); ++i)
            pos[i] = Vec3f(1e-7f, 0, 0);  // at most 1e-6 long: not a move
        CFinalFormat f;
        ASSERT_TRUE(ConvertBlendshape(f, item.get(), 46, pos, {}, 7, settings()));
        ASSERT_EQ(f.drawcalls.size(), 1u);
        const FinalDrawcall &dc = f.drawcalls[0];
        EXPECT_EQ(dc.vert_count, 24);  // one vertex per distinct corner triple
        EXPECT_EQ(dc.count, 12);
        EXPECT_EQ(dc.bs_count, 46);
        EXPECT_EQ(dc.isPN, 1);
        EXPECT_FALSE(dc.is_dynamic);
        EXPECT_TRUE(dc.is_eye);
        EXPECT_EQ(dc.p_bs_padd_ranges, 0u);
        EXPECT_TRUE(f.vbo_dyn.empty());
        EXPECT_TRUE(f.bs_add_ranges.empty());
        EXPECT_TRUE(f.bs_padd_ranges.empty());
        EXPECT_TRUE(f.bs_deltas.empty());
        EXPECT_EQ(dc.dyn_ebo_count, 0);
        EXPECT_EQ(dc.static_ebo_count, 12);
        EXPECT_FALSE(dc.is_ebo_32bit);
        // Streams: dPds, dPdt, then the packed values, then the texture coordinates.
        ASSERT_EQ(dc.alt_streams.size(), 2u);
        EXPECT_EQ(dc.alt_streams[0].name, "dPds");
        EXPECT_EQ(dc.alt_streams[0].ofs, 0);
        EXPECT_EQ(dc.alt_streams[1].name, "dPdt");
        EXPECT_EQ(dc.alt_streams[1].ofs, 24 * 12);
        EXPECT_EQ(dc.ofs_PN, 24 * 24);
        EXPECT_EQ(dc.ofs_st, 24 * 24 + 24 * 6 * 2);
        EXPECT_EQ(f.vbo_static.size() * 4, size_t(dc.ofs_st) + 24 * 8);
        EXPECT_EQ(dc.ofs_ebo, 0);
        // Corner 2 of the first face is vertex 0, its corner 0 vertex 2.
        const std::vector<std::uint16_t> idx = indices16(f, dc);
        EXPECT_EQ(idx[0], 2);
        EXPECT_EQ(idx[1], 1);
        EXPECT_EQ(idx[2], 0);
        std::set<int> used(idx.begin(), idx.end());
        EXPECT_EQ(used.size(), 24u);
        // Vertex 0 is cube corner 3 = (1, 1, 0) on the side with normal -z; extents are 1.
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(dc.scales[c], 1.0f);
        const std::vector<std::int16_t> pn = unpackStatic(f, dc.ofs_PN, 6);
        EXPECT_EQ(pn[0], 32767);
        EXPECT_EQ(pn[1], 32767);
        EXPECT_EQ(pn[2], 0);
        // Normals come from the faces around the mesh vertex, as unit vectors at scale 32767 / 2.
        EXPECT_NEAR(std::sqrt(double(pn[3]) * pn[3] + double(pn[4]) * pn[4] +
                              double(pn[5]) * pn[5]),
                    16383.5, 2.0);
        // Its texture coordinate (1, 1) is stored flipped: (1, 0).
        EXPECT_FLOAT_EQ(f.vbo_static[dc.ofs_st / 4], 1.0f);
        EXPECT_FLOAT_EQ(f.vbo_static[dc.ofs_st / 4 + 1], 0.0f);
        // Tangents of the -z side: unit vectors in its plane.
        const float *t = &f.vbo_static[0];
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
        EXPECT_NEAR(t[2], 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(dc.P_center[0], 0.5f);
        EXPECT_FLOAT_EQ(dc.P_center[2], 0.5f);
        EXPECT_EQ(dc.translate, item->m_translate);
        EXPECT_EQ(dc.bounding, (std::vector<float>{0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(dc.name, "cube");
    }
}

TEST(ConvertBlendshape, CubeWithABlendShapeMovesOneCornerDynamically)
{
    auto item = makeItem(makeCube(), 2);
    std::vector<Vec3f> pos = expressionInput(*item->m_mesh, 2);
    pos[8 + 7] = Vec3f(0.25f, 0.25f, 0.25f);  // shape 1 pulls corner (1,1,1) outwards
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 2, pos, {}, 7, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    EXPECT_TRUE(dc.is_dynamic);
    EXPECT_EQ(dc.vert_count, 24);
    // The corner's three split vertices come first: one run of values [0, 24) for shape 1, none
    // for shape 2; the range list closes with the run count.
    EXPECT_EQ(f.bs_padd_ranges, (std::vector<std::int32_t>{0, 3, 3}));
    EXPECT_EQ(f.bs_add_ranges, (std::vector<std::int32_t>{0, 0, 24}));
    EXPECT_EQ(f.bs_deltas.size(), 24u);
    EXPECT_EQ(f.vbo_dyn.size(), 24u * 6);
    // Scales hold the corner pulled out by 1.2 x 0.25.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(dc.scales[c], 1.3f, 1e-6f);
    // The three sides around the corner are dynamic (both triangles each), the others static.
    EXPECT_EQ(dc.dyn_ebo_count, 6);
    EXPECT_EQ(dc.static_ebo_count, 6);
    // Decoded, the first three vertices sit at (1.25, 1.25, 1.25) in shape 1.
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) {
            const int value = f.vbo_dyn[v * 6 + c] + f.bs_deltas[v * 6 + c];
            EXPECT_NEAR(value * dc.scales[c] / 32767.0f, 1.25f, 1e-4f);
            EXPECT_NEAR(f.vbo_dyn[v * 6 + c] * dc.scales[c] / 32767.0f, 1.0f, 1e-4f);
        }
    // Vertex 3 shares the run's last block but does not move: its position deltas are 0.
    EXPECT_EQ(f.bs_deltas[18], 0);
    EXPECT_EQ(f.bs_deltas[19], 0);
    EXPECT_EQ(f.bs_deltas[20], 0);
}

TEST(ConvertBlendshape, PositionsOnlyPackAnOddCountWithZero)
{
    auto item = makeItem(makeStrip(3), 0);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*item->m_mesh, 0), {},
                                  FLAG_HEADROOM | flag_no_normal, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    EXPECT_EQ(dc.isPN, 0);
    EXPECT_TRUE(dc.alt_streams.empty());
    EXPECT_EQ(dc.ofs_PN, 0);
    // 9 values in 5 slots, the last one paired with 0; the coordinates start at an even slot.
    EXPECT_EQ(dc.ofs_st, 6 * 4);
    const std::vector<std::int16_t> pn = unpackStatic(f, 0, 10);
    EXPECT_EQ(pn[9], 0);
    // Vertex 0 is mesh vertex 0, (0, 0, 0.25): z is the largest value on its axis.
    EXPECT_EQ(pn[0], 0);
    EXPECT_EQ(pn[2], 32767);
}

TEST(ConvertBlendshape, DynamicVerticesComeFirstAndRunsAlignToEightValues)
{
    // Mesh vertices 0..3 move; which shape moves which decides the order and the runs.
    struct Case
    {
        const char *what;
        std::vector<std::vector<int>> moved;             // per blend shape, mesh vertices
        std::vector<std::vector<std::int32_t>> runs;     // per blend shape, [start, end) values
    };
    const Case cases[] = {
        {"vertex numbered 3", {{3}, {0, 1, 2}}, {{16, 24}, {0, 24}}},
        {"vertex numbered 2 straddles 16", {{2}, {0, 1}}, {{8, 24}, {0, 16}}},
        {"gap splits, touching merges", {{0, 3}, {1, 2}, {0}}, {{0, 8, 16, 24}, {0, 24}, {0, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int L = static_cast<int>(c.moved.size());
        auto item = makeItem(makeStrip(10), L);
        std::vector<Vec3f> pos = expressionInput(*item->m_mesh, L);
        for (int k = 0; k < L; ++k)
            for (const int v : c.moved[k])
                pos[(k + 1) * 10 + v] = Vec3f(0.1f * (k + 1), -0.2f, 0.05f * v);
        CFinalFormat f;
        f.vbo_dyn.assign(3, 9);  // earlier data: the mesh starts at the next 16-byte boundary
        ASSERT_TRUE(ConvertBlendshape(f, item.get(), L, pos, {}, 7, settings()));
        const FinalDrawcall &dc = f.drawcalls[0];
        EXPECT_TRUE(dc.is_dynamic);
        EXPECT_EQ(dc.ofs_PN, 16);
        EXPECT_EQ(dc.p_bs_padd_ranges, 0u);
        ASSERT_EQ(f.bs_padd_ranges.size(), size_t(L + 1));
        for (int k = 0; k < L; ++k) {
            const int from = f.bs_padd_ranges[k], to = f.bs_padd_ranges[k + 1];
            std::vector<std::int32_t> got;
            for (int t = from; t <= to - 3; t += 3) {
                const std::int32_t start = (f.bs_add_ranges[t] - dc.ofs_PN) / 2;
                got.push_back(start);
                got.push_back(start + f.bs_add_ranges[t + 2]);
            }
            EXPECT_EQ(got, c.runs[k]) << "blend shape " << k + 1;
        }

    }
}

TEST(ConvertBlendshape, DecodedExpressionsMatchTheInput)
{
    const int L = 3;
    auto item = makeItem(makeStrip(10), L);
    std::vector<Vec3f> pos = expressionInput(*item->m_mesh, L);
    pos[1 * 10 + 4] = Vec3f(0.3f, 0, 0);
    pos[2 * 10 + 7] = Vec3f(0, -0.4f, 0.1f);
    pos[3 * 10 + 4] = Vec3f(-0.2f, 0.2f, 0);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), L, pos, {}, 7, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    const int V = dc.vert_count;
    // Map vertex numbers to mesh vertices through the index lists and the mesh's faces: the
    // dynamic list holds the faces touching moved vertices first, then the static faces, each in
    // face order, with the same corners.
    std::vector<int> faceOrder;
    std::vector<int> meshOf(static_cast<size_t>(V), -1);
    const std::vector<std::uint16_t> idx = indices16(f, dc);
    std::vector<int> dynFaces, staticFaces;
    const auto &faces = item->m_mesh->m_faces;
    // The faces touching mesh vertices 4 and 7 or sharing a vertex with them are dynamic.
    std::set<int> dynVerts;
    for (const ObjFace &fc : faces)
        for (int c = 0; c < 3; ++c)
            if (fc.vertex[c] == 4 || fc.vertex[c] == 7)
                for (int d = 0; d < 3; ++d)
                    dynVerts.insert(fc.vertex[d]);
    for (size_t fi = 0; fi < faces.size(); ++fi) {
        bool dyn = false;
        for (int c = 0; c < 3; ++c)
            dyn = dyn || dynVerts.count(faces[fi].vertex[c]);
        (dyn ? dynFaces : staticFaces).push_back(static_cast<int>(fi));
    }
    EXPECT_EQ(dc.dyn_ebo_count, static_cast<int>(dynFaces.size()));
    faceOrder = dynFaces;
    faceOrder.insert(faceOrder.end(), staticFaces.begin(), staticFaces.end());
    for (size_t t = 0; t < faceOrder.size(); ++t)
        for (int c = 0; c < 3; ++c)
            meshOf[idx[t * 3 + c]] = faces[faceOrder[t]].vertex[c];
    // Moved vertices come first.
    EXPECT_TRUE((meshOf[0] == 4 && meshOf[1] == 7) || (meshOf[0] == 7 && meshOf[1] == 4));

    for (int k = 0; k <= L; ++k) {
        std::vector<int> e(f.vbo_dyn.begin() + dc.ofs_PN / 2,
                           f.vbo_dyn.begin() + dc.ofs_PN / 2 + 6 * V);
        if (k > 0)
            for (int t = f.bs_padd_ranges[k - 1]; t <= f.bs_padd_ranges[k] - 3; t += 3) {
                const int i = (f.bs_add_ranges[t] - dc.ofs_PN) / 2, h = f.bs_add_ranges[t + 1] / 2;
                for (int s = 0; s < f.bs_add_ranges[t + 2]; ++s)
                    if (i + s < 6 * V)
                        e[i + s] = static_cast<std::int16_t>(e[i + s] + f.bs_deltas[h + s]);
            }
        for (int v = 0; v < V; ++v) {
            const int mv = meshOf[v];
            const Vec3f want = pos[mv] + (k ? pos[k * 10 + mv] : Vec3f());
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(e[v * 6 + c] * dc.scales[c] / 32767.0f, want[c], 1e-4f)
                    << "expression " << k << " vertex " << mv;
        }
    }
}

TEST(ConvertBlendshape, QuantisedValuesMatchAFullPassExactly)
{
    // A strip with a face that repeats a vertex, shapes moving scattered vertices (some by less
    // than the move threshold), positions and face normals per expression computed in full here.
    const int n = 12, L = 5;
    auto item = makeItem(makeStrip(n), L);
    ObjMesh &mesh = *item->m_mesh;
    mesh.m_faces[4].vertex[2] = mesh.m_faces[4].vertex[0];
    mesh.m_faces[4].normal[2] = mesh.m_faces[4].normal[0];
    mesh.m_faces[4].texcoord[2] = mesh.m_faces[4].texcoord[0];
    for (int i = 0; i < n; ++i)
        mesh.m_texcoords[i] = Vec2f(0.01f * i, 0.5f);  // identifies the vertex in the output
    std::vector<Vec3f> pos = expressionInput(mesh, L);
    for (int k = 1; k <= L; ++k)
        for (int v = 0; v < n; ++v)
            if ((v * 7 + k * 3) % 5 == 0)
                pos[k * n + v] = Vec3f(0.03f * k, v % 2 ? -0.02f : 0.0f, 0.01f * (v % 3));
    pos[2 * n + 11] = Vec3f(0, 0, 1e-8f);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), L, pos, {}, 7, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    const int V = dc.vert_count;
    ASSERT_EQ(V, n);

    // The multipliers, from the envelope.
    float extent[3] = {0, 0, 0};
    for (int v = 0; v < n; ++v)
        for (int c = 0; c < 3; ++c) {
            float hi = pos[v][c], lo = pos[v][c];
            for (int k = 1; k <= L; ++k) {
                const float d = pos[k * n + v][c];
                (d > 0 ? hi : lo) = static_cast<float>((d > 0 ? hi : lo) + 1.2 * d);
            }
            extent[c] = std::max(extent[c], std::max(std::fabs(hi), std::fabs(lo)));
        }
    float mul[6];
    for (int c = 0; c < 6; ++c)
        mul[c] = 32767.0f / (c < 3 ? extent[c] : 2.0f);
    auto q = [](float x) {
        const double r = std::floor(static_cast<double>(x) + 0.5);
        return static_cast<int>(std::max(-32767.0, std::min(32767.0, r)));
    };
    // Full table: expression k, mesh vertex v, 6 values.
    std::vector<int> table((L + 1) * n * 6);
    for (int k = 0; k <= L; ++k) {
        std::vector<Vec3f> p(n), acc(n);
        for (int v = 0; v < n; ++v)
            p[v] = pos[v] + (k ? pos[k * n + v] : Vec3f());
        for (const ObjFace &face : mesh.m_faces) {
            const Vec3f fn = (p[face.vertex[2]] - p[face.vertex[0]])
                                 .cross(p[face.vertex[1]] - p[face.vertex[0]]);
            for (int i = 0; i < 3; ++i)
                acc[face.vertex[i]] += fn;
        }
        for (int v = 0; v < n; ++v) {
            const float len = std::sqrt(acc[v].x * acc[v].x + acc[v].y * acc[v].y + acc[v].z * acc[v].z);
            const Vec3f nn = len > 0 ? acc[v] / len : Vec3f();
            for (int c = 0; c < 3; ++c) {
                table[(k * n + v) * 6 + c] = q(p[v][c] * mul[c]);
                table[(k * n + v) * 6 + 3 + c] = q(nn[c] * mul[3 + c]);
            }
        }
    }
    std::vector<int> meshOf(V);
    for (int i = 0; i < V; ++i)
        meshOf[i] = static_cast<int>(std::lround(f.vbo_static[dc.ofs_st / 4 + 2 * i] / 0.01f));

    const size_t base = static_cast<size_t>(dc.ofs_PN) / 2;
    for (int i = 0; i < V; ++i)
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(f.vbo_dyn[base + i * 6 + c], table[meshOf[i] * 6 + c]) << i << " " << c;
    for (int k = 1; k <= L; ++k)
        for (int t = f.bs_padd_ranges[k - 1]; t <= f.bs_padd_ranges[k] - 3; t += 3) {
            const int i0 = (f.bs_add_ranges[t] - dc.ofs_PN) / 2, h = f.bs_add_ranges[t + 1] / 2;
            for (int s = 0; s < f.bs_add_ranges[t + 2]; ++s) {
                const int val = i0 + s;
                if (val >= 6 * V)
                    continue;
                const int want = table[(k * n + meshOf[val / 6]) * 6 + val % 6];
                EXPECT_EQ(static_cast<std::int16_t>(f.vbo_dyn[base + val] + f.bs_deltas[h + s]),
                          want)
                    << "shape " << k << " value " << val;
            }
        }
}

TEST(ConvertBlendshape, TrianglesNextToMovedVerticesAreDynamic)
{
    auto item = makeItem(makeStrip(10), 1);
    std::vector<Vec3f> pos = expressionInput(*item->m_mesh, 1);
    for (int v = 0; v < 4; ++v)
        pos[10 + v] = Vec3f(0, 0.1f, 0);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 1, pos, {}, 7, settings()));
    const FinalDrawcall dc = f.drawcalls[0];
    // Faces 0-3 touch moved vertices 0-3, which makes vertices 0-5 dynamic, and so faces 4-5.
    EXPECT_EQ(dc.dyn_ebo_count, 6);
    EXPECT_EQ(dc.static_ebo_count, 2);

    // A second mesh appends after the first: its own range entries and an aligned start.
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 1, pos, {}, 7, settings()));
    const FinalDrawcall &second = f.drawcalls[1];
    EXPECT_EQ(second.p_bs_padd_ranges, 2u);
    EXPECT_EQ(second.ofs_PN % 16, 0);
    EXPECT_GE(second.ofs_PN, int(dc.ofs_PN + 60 * 2));
    EXPECT_EQ(second.ofs_ebo, int(8 * 3 * 2));
    EXPECT_EQ(f.bs_padd_ranges.size(), 4u);
}

TEST(ConvertBlendshape, ScalesComeFromTheBlendShapeEnvelope)
{
    auto item = makeItem(makeStrip(3), 2);
    // Vertex 0 at x = 0; put one vertex at (1, 0, 0) moved +0.5 by shape 1, one at y = -1 moved
    // -0.5 by shape 2.
    item->m_mesh->m_vertices = {Vec3f(1, 0, 0), Vec3f(0, -1, 0), Vec3f(0, 0, 0.5f)};
    std::vector<Vec3f> pos = expressionInput(*item->m_mesh, 2);
    pos[3 + 0] = Vec3f(0.5f, 0, 0);
    pos[6 + 1] = Vec3f(0, -0.5f, 0);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 2, pos, {}, 7, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    EXPECT_NEAR(dc.scales[0], 1.6f, 1e-5f);
    EXPECT_NEAR(dc.scales[1], 1.6f, 1e-5f);
    EXPECT_NEAR(dc.scales[2], 0.5f, 1e-6f);
}

TEST(ConvertBlendshape, FlatMeshUsesExtentOneOnItsFlatAxis)
{
    auto *mesh = makeStrip(4);
    for (Vec3f &v : mesh->m_vertices)
        v.z = 0;
    auto item = makeItem(mesh, 0);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*mesh, 0), {}, 7, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    EXPECT_FLOAT_EQ(dc.scales[2], 1.0f);
    // The float streams (tangents, texture coordinates) are finite; the packed values between
    // them are int16 pairs, not floats.
    for (size_t i = 0; i < f.vbo_static.size(); ++i)
        if (i < size_t(dc.ofs_PN / 4) || i >= size_t(dc.ofs_st / 4)) {
            EXPECT_TRUE(std::isfinite(f.vbo_static[i])) << i;
        }
    const std::vector<std::int16_t> pn = unpackStatic(f, dc.ofs_PN, 24);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(pn[v * 6 + 2], 0);
    const std::string json = dc.toJson(0);
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
}

TEST(ConvertBlendshape, AvixNormalsComeFromTheMeshAndAreClamped)
{
    auto *mesh = makeStrip(3);
    mesh->m_normals = {Vec3f(5, -5, 0.5f), Vec3f(5, -5, 0.5f), Vec3f(5, -5, 0.5f)};
    auto item = makeItem(mesh, 1);
    std::vector<Vec3f> pos = expressionInput(*mesh, 1);
    pos[3] = Vec3f(0, 0, 0.3f);
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 1, pos, {}, 7, settings(4)));
    const FinalDrawcall &dc = f.drawcalls[0];
    ASSERT_TRUE(dc.is_dynamic);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(f.vbo_dyn[dc.ofs_PN / 2 + v * 6 + 3], 32767);   // 5 x 16383.5 clamps
        EXPECT_EQ(f.vbo_dyn[dc.ofs_PN / 2 + v * 6 + 4], -32767);  // never -32768
        EXPECT_EQ(f.vbo_dyn[dc.ofs_PN / 2 + v * 6 + 5], 8192);
    }
}

TEST(ConvertBlendshape, IndicesTurn32BitAbove65536Vertices)
{
    for (const int vertices : {65536, 65537}) {
        auto *m = new ObjMesh;
        m->m_normals = {Vec3f(0, 0, 1)};
        m->m_texcoords = {Vec2f(0, 0)};
        for (int i = 0; i < vertices; ++i)
            m->m_vertices.push_back(Vec3f(float(i % 256), float(i / 256), 0));
        for (int k = 0; k + 2 < 65535; k += 3)
            m->m_faces.push_back(tri(k, k + 1, k + 2, 0, 0, 0, 0, 0, 0));
        m->m_faces.push_back(tri(0, 1, 65535, 0, 0, 0, 0, 0, 0));
        if (vertices == 65537)
            m->m_faces.push_back(tri(0, 65535, 65536, 0, 0, 0, 0, 0, 0));
        auto item = makeItem(m, 0);
        CFinalFormat f;
        ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*m, 0), {},
                                      FLAG_HEADROOM | flag_no_normal, settings()));
        const FinalDrawcall &dc = f.drawcalls[0];
        EXPECT_EQ(dc.vert_count, vertices);
        const bool wide = vertices > 65536;
        EXPECT_EQ(dc.is_ebo_32bit, wide);
        EXPECT_EQ(f.ebo.size(), m->m_faces.size() * 3 * (wide ? 2 : 1));
        EXPECT_EQ(dc.static_ebo_count, static_cast<int>(m->m_faces.size()));
        std::uint32_t largest = 0;
        for (size_t i = 0; i < m->m_faces.size() * 3; ++i) {
            const std::uint32_t v = wide ? (f.ebo[2 * i] | (std::uint32_t(f.ebo[2 * i + 1]) << 16))
                                         : f.ebo[i];
            largest = std::max(largest, v);
        }
        EXPECT_EQ(largest, std::uint32_t(vertices - 1));
    }
}

TEST(ConvertBlendshape, MaterialTextureBecomesTheBundleTextureName)
{
    struct Case
    {
        std::string texture;
        int format;
        std::string expected;
    };
    const Case cases[] = {
        {"skin.png", 1, "skin.ktx"},
        {"skin.png", 0, "skin.webp"},
        {"some/dir/skin.png", 0, "skin.webp"},
        {"c:\\tex\\face.tga", 1, "face.ktx"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        auto item = makeItem(makeStrip(3), 0);
        item->m_mesh->m_materials.resize(1);
        item->m_mesh->m_materials[0].texture = c.texture;
        item->m_mesh->m_materials[0].Kd = Vec3f(0.1f, 0.2f, 0.3f);
        CFinalFormat f;
        ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*item->m_mesh, 0), {}, 7,
                                      settings(2, c.format)));
        EXPECT_EQ(f.drawcalls[0].mat.texture, c.expected) << c.texture;
        EXPECT_FLOAT_EQ(f.drawcalls[0].mat.Kd.y, 0.2f);
        EXPECT_EQ(item->m_mesh->m_materials[0].texture, c.texture);  // the item keeps its own
    }
    // A face without a material takes the default one.
    auto item = makeItem(makeStrip(3), 0);
    item->m_mesh->m_faces[0].material = -1;
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*item->m_mesh, 0), {}, 7,
                                  settings()));
    EXPECT_FLOAT_EQ(f.drawcalls[0].mat.Kd.x, 0.8f);
    EXPECT_NE(f.drawcalls[0].toJson(0).find("\"tex\":\"white.png\""), std::string::npos);
}

TEST(ConvertBlendshape, EditorEntryReadsTheProjectSettings)
{
    const std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    const int oldFormat = holder->m_textureFormat;
    holder->m_textureFormat = 1;
    auto item = makeItem(makeStrip(3), 0);
    item->m_mesh->m_materials.resize(1);
    item->m_mesh->m_materials[0].texture = "skin.png";
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*item->m_mesh, 0), {}, 7));
    holder->m_textureFormat = oldFormat;
    EXPECT_EQ(f.drawcalls[0].mat.texture, "skin.ktx");
}

TEST(ConvertBlendshape, NamedArraysBecomeStreamsByTextureIndex)
{
    auto item = makeItem(makeStrip(3), 0);
    NamedArray weight("weight", 1);
    weight.data = {10, 11, 12};
    NamedArray skel("SKEL0", 2);
    skel.data = {0, 1, 2, 3, 4, 5};
    CFinalFormat f;
    ASSERT_TRUE(ConvertBlendshape(f, item.get(), 0, expressionInput(*item->m_mesh, 0),
                                  {weight, skel}, FLAG_HEADROOM, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    ASSERT_EQ(dc.alt_streams.size(), 2u);
    EXPECT_EQ(dc.alt_streams[0].ofs, 0);
    EXPECT_EQ(dc.alt_streams[0].channels, 1);
    EXPECT_EQ(dc.alt_streams[1].ofs, 16);  // 3 floats, padded to an even count
    EXPECT_EQ(dc.alt_streams[1].channels, 2);
    // Vertex 0 is mesh corner 2 of the first face: texture coordinate index 0.
    EXPECT_EQ(f.vbo_static[0], 10.0f);
    EXPECT_EQ(f.vbo_static[1], 11.0f);
    EXPECT_EQ(f.vbo_static[2], 12.0f);
    EXPECT_EQ(f.vbo_static[3], 0.0f);
    EXPECT_EQ(f.vbo_static[4], 0.0f);
    EXPECT_EQ(f.vbo_static[5], 1.0f);
}

TEST(ConvertBlendshape, RefusesWhatItCannotConvertAndAppendsNothing)
{
    CFinalFormat f;
    EXPECT_FALSE(ConvertBlendshape(f, nullptr, 0, {}, {}, 7, settings()));
    Item_3d noMesh;
    EXPECT_FALSE(ConvertBlendshape(f, &noMesh, 0, {}, {}, 7, settings()));

    auto item = makeItem(makeStrip(4), 2);
    const std::vector<Vec3f> tooFew(4 * 2);
    EXPECT_FALSE(ConvertBlendshape(f, item.get(), 2, tooFew, {}, 7, settings()));

    auto bad = makeItem(makeStrip(4), 0);
    bad->m_mesh->m_faces[1].normal[2] = -1;
    EXPECT_FALSE(ConvertBlendshape(f, bad.get(), 0, expressionInput(*bad->m_mesh, 0), {}, 7,
                                   settings()));
    auto outside = makeItem(makeStrip(4), 0);
    outside->m_mesh->m_faces[0].vertex[0] = 99;
    EXPECT_FALSE(ConvertBlendshape(f, outside.get(), 0, expressionInput(*outside->m_mesh, 0), {},
                                   7, settings()));
    EXPECT_TRUE(f.drawcalls.empty());
    EXPECT_TRUE(f.vbo_static.empty());
    EXPECT_TRUE(f.ebo.empty());
}

TEST(ConvertBlendshape, SplitVertexKeysAndPointTransform)
{
    std::map<std::string, int> keys;
    std::vector<SplitVertex> list;
    EXPECT_EQ(getSplitVertex(keys, list, {3, 1, 2}), 0);
    EXPECT_EQ(getSplitVertex(keys, list, {3, 1, 4}), 1);
    EXPECT_EQ(getSplitVertex(keys, list, {3, 1, 2}), 0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(keys.count("_3_1_2_"), 1u);
    EXPECT_EQ(keys["_3_1_4_"], 2);

    Mat4f m;
    m[12] = 1;
    m[15] = 2;  // w = 2: the point is divided
    const Vec3f p = transformPoint(m, Vec3f(2, 4, 6));
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    Mat4f flat;
    flat[15] = 0;  // w = 0 counts as 1
    EXPECT_FLOAT_EQ(transformPoint(flat, Vec3f(2, 4, 6)).z, 6.0f);
}

// ---------------------------------------------------------------------------------------------

namespace {

/// Absolute positions of M expressions of a strip; expression k moves vertex k % n by dk.
std::vector<Vec3f> facepupInput(const ObjMesh &mesh, int M)
{
    std::vector<Vec3f> p;
    for (int k = 0; k < M; ++k)
        p.insert(p.end(), mesh.m_vertices.begin(), mesh.m_vertices.end());
    return p;
}

} // namespace

TEST(ConvertBlendshapeFacepup, CountsMustBeMultiplesOf47)
{
    for (const int M : {57, 46, 1}) {
        auto item = makeItem(makeStrip(4), M - 1);
        CFinalFormatFacepup f;
        EXPECT_FALSE(ConvertBlendshapeFacepup(f, item.get(), M - 1, facepupInput(*item->m_mesh, M),
                                              {}, 15, settings()))
            << M;
        EXPECT_TRUE(f.drawcalls.empty());
        EXPECT_TRUE(f.vbo_dyn.empty());
        EXPECT_TRUE(f.bs_ranges.empty());
    }
}

TEST(ConvertBlendshapeFacepup, OffsetsAreMeasuredFromTheirReferenceShape)
{
    const int n = 5;
    auto item = makeItem(makeStrip(n), 93);  // M = 94: two face puppets
    std::vector<Vec3f> pos = facepupInput(*item->m_mesh, 94);
    auto at = [&](int k, int v) -> Vec3f & { return pos[k * n + v]; };
    at(1, 0) += Vec3f(0.5f, 0, 0);          // face puppet 1, from the base
    at(2, 1) += Vec3f(0, 0.0011f, 0);       // stored
    at(3, 1) += Vec3f(0, 0.0009f, 0);       // too small
    // Expression 48 belongs to face puppet 1: equal to it means no offset.
    at(48, 0) = at(1, 0);
    at(49, 0) = at(1, 0) + Vec3f(0, 0, 0.25f);
    CFinalFormatFacepup f;
    f.bs_ranges = {7, 7};  // earlier mesh
    ASSERT_TRUE(ConvertBlendshapeFacepup(f, item.get(), 93, pos, {}, 15, settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    EXPECT_EQ(dc.facepup_range_start, 2);
    EXPECT_TRUE(dc.is_dynamic);
    EXPECT_EQ(dc.isPN, 0);
    EXPECT_EQ(dc.scales[0], 1.0f);
    EXPECT_EQ(dc.dyn_ebo_count, 3);
    EXPECT_EQ(dc.static_ebo_count, 0);
    ASSERT_EQ(f.bs_ranges.size(), 2u + 2 * 93);
    auto range = [&](int k) {
        return std::make_pair(f.bs_ranges[2 + 2 * (k - 1)], f.bs_ranges[2 + 2 * (k - 1) + 1]);
    };
    // Vertex numbers: mesh vertex v is number v in a strip.
    EXPECT_EQ(range(1).second, 1);
    EXPECT_EQ(f.bs_idx[range(1).first], 0);
    EXPECT_FLOAT_EQ(f.bs_deltas[3 * range(1).first], 0.5f);
    EXPECT_EQ(range(2).second, 1);
    EXPECT_EQ(f.bs_idx[range(2).first], 1);
    EXPECT_EQ(range(3).second, 0);
    EXPECT_EQ(range(3).first, range(4).first);
    EXPECT_EQ(range(47).second, 0);  // expression 47 equals the base
    EXPECT_EQ(range(48).second, 0);
    EXPECT_EQ(range(49).second, 1);
    EXPECT_FLOAT_EQ(f.bs_deltas[3 * range(49).first + 2], 0.25f);
    // Positions stay floats.
    EXPECT_FLOAT_EQ(f.vbo_dyn[dc.ofs_PN / 4], item->m_mesh->m_vertices[0].x);
    ASSERT_EQ(dc.alt_streams.size(), 2u);
}

TEST(ConvertBlendshapeFacepup, CollinearTextureCoordinatesGiveZeroTangents)
{
    auto item = makeItem(makeStrip(3), 46);
    for (Vec2f &t : item->m_mesh->m_texcoords)
        t = Vec2f(t.u, 0.5f);  // all on one line: det 0
    CFinalFormatFacepup f;
    ASSERT_TRUE(ConvertBlendshapeFacepup(f, item.get(), 46, facepupInput(*item->m_mesh, 47), {}, 15,
                                         settings()));
    const FinalDrawcall &dc = f.drawcalls[0];
    ASSERT_EQ(dc.alt_streams.size(), 2u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f.vbo_static[dc.alt_streams[0].ofs / 4 + i], 0.0f);
        EXPECT_EQ(f.vbo_static[dc.alt_streams[1].ofs / 4 + i], 0.0f);
    }
    // No expression moves anything: every range is (start, 0).
    for (int k = 1; k < 47; ++k)
        EXPECT_EQ(f.bs_ranges[2 * (k - 1) + 1], 0);
    EXPECT_TRUE(f.bs_idx.empty());
}

TEST(ConvertBlendshapeFacepup, RefusesMeshesBeyond16BitVertexNumbers)
{
    auto *m = new ObjMesh;
    m->m_normals = {Vec3f(0, 0, 1)};
    m->m_texcoords = {Vec2f(0, 0)};
    for (int i = 0; i < 65537; ++i)
        m->m_vertices.push_back(Vec3f(float(i), 0, 0));
    for (int k = 0; k + 2 < 65535; k += 3)
        m->m_faces.push_back(tri(k, k + 1, k + 2, 0, 0, 0, 0, 0, 0));
    m->m_faces.push_back(tri(0, 65535, 65536, 0, 0, 0, 0, 0, 0));
    auto item = makeItem(m, 46);
    CFinalFormatFacepup f;
    EXPECT_FALSE(ConvertBlendshapeFacepup(f, item.get(), 46, facepupInput(*m, 47), {}, 15,
                                          settings()));
    EXPECT_TRUE(f.drawcalls.empty());
    EXPECT_TRUE(f.bs_idx.empty());
}

// A mesh whose faces use two materials gives one drawcall per material, each with its own texture
// and only its own triangles.
TEST(ConvertBlendshape, OneDrawcallPerMaterial)
{
    auto item = makeItem(makeCube(), 0);
    ObjMesh &mesh = *item->m_mesh;
    mesh.m_materials.resize(2);
    mesh.m_materials[0].texture = "wood.png";
    mesh.m_materials[1].texture = "metal.png";
    for (size_t f = 0; f < mesh.m_faces.size(); ++f)
        mesh.m_faces[f].material = f < 4 ? 1 : 0;   // sides 0 and 1 metal, the rest wood
    CFinalFormat format;
    ASSERT_TRUE(ConvertBlendshape(format, item.get(), 0, expressionInput(mesh, 0), {}, 7, settings()));
    ASSERT_EQ(format.drawcalls.size(), 2u);
    EXPECT_EQ(format.drawcalls[0].mat.texture, "wood.webp");
    EXPECT_EQ(format.drawcalls[0].count, 8);
    EXPECT_EQ(format.drawcalls[1].mat.texture, "metal.webp");
    EXPECT_EQ(format.drawcalls[1].count, 4);
    EXPECT_EQ(indices16(format, format.drawcalls[1]).size(), 12u);
    EXPECT_EQ(mesh.m_faces.size(), 12u) << "the item's mesh is not changed";
}
