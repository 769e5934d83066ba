// Tangent frames: orientation, degenerate triangles, welding paths and the callback contract.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "import/TangentSpace.h"

namespace {

struct Corner
{
    std::array<float, 3> p;
    std::array<float, 3> n;
    std::array<float, 2> t;
};

struct Reported
{
    int face, corner;
    std::array<float, 3> tangent;
    std::array<float, 3> bitangent;
    float sign;
    int orient;
};

/// A mesh given face by face, and everything the generator reports for it.
struct TestMesh
{
    std::vector<std::vector<Corner>> faces;
    std::vector<Reported> basic;
    std::vector<Reported> full;
    int faceCountCalls = 0;

    static TestMesh &of(const TangentSpaceContext *ctx)
    {
        return *static_cast<TestMesh *>(ctx->m_userData);
    }

    static TangentSpaceInterface interface(bool withFull)
    {
        TangentSpaceInterface cb;
        cb.getNumFaces = [](const TangentSpaceContext *ctx) {
            ++of(ctx).faceCountCalls;
            return static_cast<int>(of(ctx).faces.size());
        };
        cb.getNumVerticesOfFace = [](const TangentSpaceContext *ctx, int f) {
            return static_cast<int>(of(ctx).faces[f].size());
        };
        cb.getPosition = [](const TangentSpaceContext *ctx, float out[3], int f, int c) {
            const auto &p = of(ctx).faces[f][c].p;
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
        };
        cb.getNormal = [](const TangentSpaceContext *ctx, float out[3], int f, int c) {
            const auto &n = of(ctx).faces[f][c].n;
            out[0] = n[0], out[1] = n[1], out[2] = n[2];
        };
        cb.getTexCoord = [](const TangentSpaceContext *ctx, float out[2], int f, int c) {
            const auto &t = of(ctx).faces[f][c].t;
            out[0] = t[0], out[1] = t[1];
        };
        cb.setTSpaceBasic = [](const TangentSpaceContext *ctx, const float t[3], float sign, int f,
                               int c) {
            of(ctx).basic.push_back(Reported{f, c, {t[0], t[1], t[2]}, {0, 0, 0}, sign, 0});
        };
        if (withFull)
            cb.setTSpace = [](const TangentSpaceContext *ctx, const float t[3], const float b[3],
                              float, float, int orient, int f, int c) {
                // The full frame comes before the basic one of the same corner.
                EXPECT_EQ(of(ctx).full.size(), of(ctx).basic.size());
                of(ctx).full.push_back(
                    Reported{f, c, {t[0], t[1], t[2]}, {b[0], b[1], b[2]}, 0, orient});
            };
        return cb;
    }

    int run(bool withFull = false, int ignoreDegenerates = 0)
    {
        const TangentSpaceInterface cb = interface(withFull);
        TangentSpaceContext ctx;
        ctx.m_interface = &cb;
        ctx.m_userData = this;
        ctx.ignoreDegenerates = ignoreDegenerates;
        return computeTangentSpace(&ctx);
    }
};

const std::array<float, 3> kUp = {0, 0, 1};

/// Corner at (x, y, 0) with normal +z and texture coordinate uv(x, y).
template <typename UV>
Corner corner(float x, float y, UV uv)
{
    return Corner{{x, y, 0}, kUp, uv(x, y)};
}

/// A w x h grid of unit quads in the plane z = 0, as quads or as triangle pairs.
template <typename UV>
TestMesh grid(int w, int h, bool quads, UV uv)
{
    TestMesh m;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const Corner a = corner(i, j, uv), b = corner(i + 1, j, uv),
                         c = corner(i + 1, j + 1, uv), d = corner(i, j + 1, uv);
            if (quads) {
                m.faces.push_back({a, b, c, d});
            } else {
                m.faces.push_back({a, b, c});
                m.faces.push_back({a, c, d});
            }
        }
    return m;
}

void expectVec(const std::array<float, 3> &v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-5f);
    EXPECT_NEAR(v[1], y, 1e-5f);
    EXPECT_NEAR(v[2], z, 1e-5f);
}

} // namespace

TEST(TangentSpace, FrameFollowsTextureDirectionAndMirroringFlipsTheSign)
{
    struct Case
    {
        const char *what;
        float su, sv;  // uv = (su * x, sv * y)
        float tx, ty, sign;
    };
    const Case cases[] = {
        {"plain", 1, 1, 1, 0, 1.0f},
        {"mirrored u", -1, 1, -1, 0, -1.0f},
        {"mirrored v", 1, -1, 1, 0, -1.0f},
        {"both mirrored", -1, -1, -1, 0, 1.0f},
    };
    for (const Case &c : cases)
        for (const bool quads : {false, true}) {
            TestMesh m = grid(2, 2, quads, [&](float x, float y) {
                return std::array<float, 2>{c.su * x, c.sv * y};
            });
            ASSERT_EQ(m.run(true), 1) << c.what;
            const size_t corners = quads ? 16u : 24u;
            ASSERT_EQ(m.basic.size(), corners) << c.what;
            ASSERT_EQ(m.full.size(), corners);
            for (const Reported &r : m.basic) {
                SCOPED_TRACE(c.what);
                expectVec(r.tangent, c.tx, c.ty, 0);
                EXPECT_EQ(r.sign, c.sign);
            }
            for (const Reported &r : m.full) {
                SCOPED_TRACE(c.what);
                // The bitangent follows +v in position space: y times the v direction.
                expectVec(r.bitangent, 0, c.sv, 0);
                EXPECT_EQ(r.orient, c.sign > 0 ? 1 : 0);
            }
        }
}

TEST(TangentSpace, EveryCornerReportedOnceInOrder)
{
    TestMesh m = grid(1, 1, true, [](float x, float y) { return std::array<float, 2>{x, y}; });
    const Corner a = corner(0, 0, [](float x, float y) { return std::array<float, 2>{x, y}; });
    m.faces.push_back({a, a, a, a, a});  // five corners: skipped
    m.faces.push_back({corner(2, 0, [](float, float) { return std::array<float, 2>{0, 0}; }),
                       corner(3, 0, [](float, float) { return std::array<float, 2>{1, 0}; }),
                       corner(2, 1, [](float, float) { return std::array<float, 2>{0, 1}; })});
    ASSERT_EQ(m.run(), 1);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3},
                                                       {2, 0}, {2, 1}, {2, 2}};
    ASSERT_EQ(m.basic.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.basic[i].face, expected[i].first);
        EXPECT_EQ(m.basic[i].corner, expected[i].second);
    }
}

TEST(TangentSpace, FailsWithoutUsableFacesOrCallbacks)
{
    TestMesh empty;
    EXPECT_EQ(empty.run(), 0);
    EXPECT_TRUE(empty.basic.empty());

    TestMesh lines;
    const Corner a = corner(0, 0, [](float, float) { return std::array<float, 2>{0, 0}; });
    lines.faces = {{a, a}, {a, a, a, a, a}};
    EXPECT_EQ(lines.run(), 0);
    EXPECT_TRUE(lines.basic.empty());

    TestMesh m = grid(1, 1, false, [](float x, float y) { return std::array<float, 2>{x, y}; });
    for (int missing = 0; missing < 3; ++missing) {
        TangentSpaceInterface cb = TestMesh::interface(false);
        if (missing == 0)
            cb.getPosition = nullptr;
        else if (missing == 1)
            cb.getNormal = nullptr;
        else
            cb.getTexCoord = nullptr;
        TangentSpaceContext ctx;
        ctx.m_interface = &cb;
        ctx.m_userData = &m;
        m.faceCountCalls = 0;
        EXPECT_EQ(computeTangentSpace(&ctx), 0) << missing;
        EXPECT_LE(m.faceCountCalls, 1);
        EXPECT_TRUE(m.basic.empty());
    }
    EXPECT_EQ(computeTangentSpace(nullptr), 0);
}

TEST(TangentSpace, DegenerateTriangleCopiesAWeldedFrameUnlessIgnored)
{
    // The healthy triangle's texture u runs along +y, so its frame is not the initial (1,0,0).
    const auto uv = [](float x, float y) { return std::array<float, 2>{y, -x}; };
    TestMesh base;
    base.faces.push_back({corner(0, 0, uv), corner(1, 0, uv), corner(0, 1, uv)});
    // Two equal corner positions; its corners weld with corners of the healthy triangle.
    base.faces.push_back({corner(0, 0, uv), corner(1, 0, uv), corner(1, 0, uv)});

    TestMesh copied = base;
    ASSERT_EQ(copied.run(), 1);
    ASSERT_EQ(copied.basic.size(), 6u);
    for (const Reported &r : copied.basic) {
        expectVec(r.tangent, 0, 1, 0);
        EXPECT_EQ(r.sign, 1.0f);
    }

    TestMesh ignored = base;
    ASSERT_EQ(ignored.run(false, 1), 1);
    for (int i = 3; i < 6; ++i) {
        expectVec(ignored.basic[i].tangent, 1, 0, 0);
        EXPECT_EQ(ignored.basic[i].sign, -1.0f);
    }
    expectVec(ignored.basic[0].tangent, 0, 1, 0);
}

TEST(TangentSpace, MeshCollapsedToOnePointReportsInitialFrames)
{
    TestMesh m;
    const Corner a{{2, 2, 2}, kUp, {0, 0}}, b{{2, 2, 2}, kUp, {1, 0}};
    m.faces = {{a, b, a}, {b, a, b, a}};
    ASSERT_EQ(m.run(), 1);
    ASSERT_EQ(m.basic.size(), 7u);
    for (const Reported &r : m.basic) {
        expectVec(r.tangent, 1, 0, 0);
        EXPECT_EQ(r.sign, -1.0f);
    }
}

TEST(TangentSpace, QuadWithOneDegenerateHalfGivesItsCornerTheCoincidingFrame)
{
    const auto uv = [](float x, float y) { return std::array<float, 2>{y, -x}; };
    TestMesh m;
    // Corners 2 and 3 coincide; the quad is split along 1-3 into a good and a degenerate half.
    m.faces.push_back({corner(0, 0, uv), corner(1, 0, uv), corner(1, 1, uv), corner(1, 1, uv)});
    ASSERT_EQ(m.run(), 1);
    ASSERT_EQ(m.basic.size(), 4u);
    for (const Reported &r : m.basic)
        expectVec(r.tangent, 0, 1, 0);
}

TEST(TangentSpace, SharedVertexGetsOneFrameAndWeldingPathsAgree)
{
    // A bumpy grid: frames differ from vertex to vertex, and shared corners must agree.
    const auto make = []() {
        TestMesh m;
        const int w = 12, h = 9;
        auto c = [&](int i, int j) {
            const float z = 0.3f * std::sin(0.9f * i) * std::cos(0.7f * j);
            const float nx = -0.27f * std::cos(0.9f * i) * std::cos(0.7f * j);
            const float ny = 0.21f * std::sin(0.9f * i) * std::sin(0.7f * j);
            const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
            return Corner{{float(i), float(j), z},
                          {nx / len, ny / len, 1.0f / len},
                          {0.1f * i + 0.01f * j * j, 0.13f * j}};
        };
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                m.faces.push_back({c(i, j), c(i + 1, j), c(i + 1, j + 1)});
                m.faces.push_back({c(i, j), c(i + 1, j + 1), c(i, j + 1)});
            }
        return m;
    };
    TestMesh fast = make();
    ASSERT_EQ(fast.run(true), 1);
    // Corner 0 of face 2 and corner 1 of face 0 are the same welded vertex (1, 0).
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fast.full[2 * 3 + 0].tangent[k], fast.full[0 * 3 + 1].tangent[k]);
        EXPECT_EQ(fast.full[2 * 3 + 0].bitangent[k], fast.full[0 * 3 + 1].bitangent[k]);
    }

    setTangentSpaceLowMemoryWelding(true);
    TestMesh slow = make();
    const int ok = slow.run(true);
    setTangentSpaceLowMemoryWelding(false);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(slow.full.size(), fast.full.size());
    for (size_t i = 0; i < fast.full.size(); ++i) {
        EXPECT_EQ(slow.full[i].tangent, fast.full[i].tangent) << i;
        EXPECT_EQ(slow.full[i].bitangent, fast.full[i].bitangent) << i;
        EXPECT_EQ(slow.full[i].orient, fast.full[i].orient) << i;
    }
}

TEST(TangentSpace, AngularThresholdSplitsSharpCreases)
{
    // Two triangles sharing an edge, with texture directions 90 degrees apart at the shared
    // corners: the default threshold averages them, a 30-degree one keeps them apart.
    TestMesh m;
    const std::array<float, 3> up = kUp;
    m.faces.push_back({Corner{{0, 0, 0}, up, {0, 0}}, Corner{{1, 0, 0}, up, {1, 0}},
                       Corner{{0, 1, 0}, up, {0, 1}}});
    m.faces.push_back({Corner{{1, 0, 0}, up, {1, 0}}, Corner{{1, 1, 0}, up, {1, 1.0f}},
                       Corner{{0, 1, 0}, up, {0, 1}}});
    // Second triangle: u grows along +y there.
    m.faces[1][1].t = {2, 0};
    TestMesh averaged = m;
    ASSERT_EQ(averaged.run(), 1);
    TestMesh split = m;
    const TangentSpaceInterface cb = TestMesh::interface(false);
    TangentSpaceContext ctx;
    ctx.m_interface = &cb;
    ctx.m_userData = &split;
    ASSERT_EQ(computeTangentSpaceWithThreshold(&ctx, 30.0f), 1);
    // Corner (1,0,0): face 0 corner 1 and face 1 corner 0.
    EXPECT_EQ(averaged.basic[1].tangent, averaged.basic[3].tangent);
    EXPECT_NE(split.basic[1].tangent, split.basic[3].tangent);
}

// A UV-mapped quarter cylinder (radius 2, axis y, u = angle / 90 degrees, v = height): the tangent
// of every corner is the unit direction of dP/du, (-sin a, 0, cos a), and the bitangent dP/dv is +y,
// whatever the faceting. Checked for triangles and quads with unequal rows.
TEST(TangentSpace, CylinderPatchMatchesTheAnalyticFrame)
{
    const float kPi = 3.14159265358979f;
    const int segments = 9, rows = 3;
    auto at = [&](int i, int j) {
        const float a = 0.5f * kPi * float(i) / float(segments);
        const float y = 0.7f * float(j) * float(j);   // rows of different heights
        return Corner{{2 * std::cos(a), y, 2 * std::sin(a)},
                      {std::cos(a), 0, std::sin(a)},
                      {float(i) / float(segments), y}};
    };
    for (bool quads : {true, false}) {
        SCOPED_TRACE(quads ? "quads" : "triangles");
        TestMesh m;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < segments; ++i) {
                // Counter-clockwise seen from outside.
                const Corner a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
                if (quads) {
                    m.faces.push_back({a, b, c, d});
                } else {
                    m.faces.push_back({a, b, c});
                    m.faces.push_back({a, c, d});
                }
            }
        ASSERT_EQ(m.run(), 1);
        ASSERT_EQ(m.basic.size(), size_t(quads ? 4 : 6) * segments * rows);
        for (const Reported &r : m.basic) {
            const Corner &c = m.faces[size_t(r.face)][size_t(r.corner)];
            const float angle = 0.5f * kPi * c.t[0];
            EXPECT_NEAR(r.tangent[0], -std::sin(angle), 1e-4f);
            EXPECT_NEAR(r.tangent[1], 0.0f, 1e-4f);
            EXPECT_NEAR(r.tangent[2], std::cos(angle), 1e-4f);
            // bitangent = sign * (n x t) must be +y: n x t = (0, -1, 0) here.
            EXPECT_EQ(r.sign, -1.0f);
        }
    }
}
