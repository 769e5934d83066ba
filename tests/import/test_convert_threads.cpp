// Mesh conversion spread over threads: blend shapes are computed by workers taking expressions in
// any order, tangent frames weld and average on several cores. The converted bytes must be those
// of a single thread, whatever the number of threads, and those of one written position array
// when the positions are read in place from the shapes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/TangentSpace.h"

namespace {

/// A wavy grid of w x h quads, two triangles each, large enough for every multi-core step to split
/// its vertices, corners and groups over threads. The right half takes its texture coordinates
/// from a second set, so the middle column is split. swapUv runs the texture along y instead of x.
ObjMesh *makeSeamedGrid(int w, int h, bool swapUv = false)
{
    auto *m = new ObjMesh;
    m->setName("grid");
    const int row = w + 1, count = row * (h + 1);
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
            const float x = float(i) / w, y = float(j) / h;
            m->m_vertices.push_back(Vec3f(x, y, 0.05f * std::sin(11 * x) * std::cos(7 * y)));
            m->m_normals.push_back(Vec3f(0, 0, 1));
            m->m_texcoords.push_back(swapUv ? Vec2f(y, x) : Vec2f(x, y));
        }
    for (int v = 0; v < count; ++v)
        m->m_texcoords.push_back(Vec2f(m->m_texcoords[v].u + 0.5f, m->m_texcoords[v].v));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            const int uv = i >= w / 2 ? count : 0;
            for (const auto &t : {std::vector<int>{a, b, c}, std::vector<int>{a, c, d}}) {
                ObjFace f;
                f.count = 3;
                for (int k = 0; k < 3; ++k) {
                    f.vertex[k] = f.normal[k] = t[k];
                    f.texcoord[k] = t[k] + uv;
                }
                f.material = 0;
                m->m_faces.push_back(f);
            }
        }
    m->m_materials.push_back(ObjMaterial());
    m->updateBoundingBox();
    return m;
}

/// Base positions, then per blend shape offsets moving a band of rows (the rest stays still).
std::vector<Vec3f> bandOffsets(const ObjMesh &mesh, int shapes)
{
    const size_t n = mesh.m_vertices.size();
    std::vector<Vec3f> p(mesh.m_vertices);
    p.resize(n * static_cast<size_t>(shapes + 1));
    for (int k = 1; k <= shapes; ++k) {
        const float centre = float(k) / shapes;
        for (size_t v = 0; v < n; ++v) {
            const float d = mesh.m_vertices[v].y - centre;
            if (std::fabs(d) < 0.08f)
                p[static_cast<size_t>(k) * n + v] = Vec3f(0.01f * k * (0.08f - std::fabs(d)), 0.02f, -0.01f * (k % 3));
        }
    }
    return p;
}

struct Converted
{
    std::string bin, json;
    size_t deltas = 0;
};

Converted convert(int threads, int shapes, int flags, int projectType, int w = 96, int h = 90,
                  bool swapUv = false)
{
    setConvertThreads(threads);
    auto item = std::make_unique<Item_3d>();
    item->setMesh(makeSeamedGrid(w, h, swapUv));
    item->m_blendShapes.assign(static_cast<size_t>(shapes), nullptr);
    const std::vector<Vec3f> positions = bandOffsets(*item->m_mesh, shapes);
    ConvertSettings settings;
    settings.projectType = projectType;
    CFinalFormat format;
    Converted out;
    EXPECT_TRUE(ConvertBlendshape(format, item.get(), shapes, positions, {}, flags, settings));
    out.deltas = format.bs_deltas.size();
    EXPECT_TRUE(format.serialize(out.bin, out.json, shapes));
    setConvertThreads(0);
    return out;
}

TEST(ConvertThreads, BytesDoNotDependOnTheThreadCount)
{
    struct Case
    {
        const char *what;
        int shapes;
        int flags;
        int projectType;
    };
    const Case cases[] = {
        {"normals from faces and tangent frames", 46, FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 2},
        {"more shapes than mask bits (shapes 1 and 65 share one)", 70,
         FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 2},
        {"positions only", 46, FLAG_HEADROOM | flag_no_normal, 2},
        {"stored normals", 12, FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Converted one = convert(1, c.shapes, c.flags, c.projectType);
        ASSERT_GT(one.deltas, 0u) << "the shapes must move the mesh";
        for (const int threads : {3, 8}) {
            SCOPED_TRACE(threads);
            const Converted many = convert(threads, c.shapes, c.flags, c.projectType);
            EXPECT_TRUE(many.bin == one.bin) << "binary sections differ";
            EXPECT_EQ(many.json, one.json);
        }
    }
}

TEST(ConvertThreads, MemoryKeptBetweenConversionsCarriesNothingOver)
{
    // The working memory of one conversion is kept for the next: a conversion after another of a
    // smaller or larger mesh, with other flags, must give the bytes it gives in fresh memory.
    // The small mesh's texture runs along y: its frames differ from the initial ones.
    const auto small = [] {
        return convert(0, 12, FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 4, 9, 7, true);
    };
    const auto large = [] { return convert(0, 46, FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 2); };
    releaseTangentSpaceMemory();
    const Converted smallFresh = small();
    const Converted largeAfterSmall = large();
    releaseTangentSpaceMemory();
    const Converted largeFresh = large();
    const Converted smallAfterLarge = small();
    ASSERT_GT(smallFresh.deltas, 0u);
    EXPECT_TRUE(largeAfterSmall.bin == largeFresh.bin) << "large mesh: binary sections differ";
    EXPECT_EQ(largeAfterSmall.json, largeFresh.json);
    EXPECT_TRUE(smallAfterLarge.bin == smallFresh.bin) << "small mesh: binary sections differ";
    EXPECT_EQ(smallAfterLarge.json, smallFresh.json);
}

TEST(ConvertPositions, BlocksReadInPlaceGiveTheBytesOfOneWrittenArray)
{
    // A pack reads a row's shapes where they are: a blend shape's block is its positions less the
    // base (the face puppet's: its positions as they are), a missing shape's block is zero. The
    // bytes must be those of the same values written one block after another.
    auto item = std::make_unique<Item_3d>();
    item->setMesh(makeSeamedGrid(96, 90));
    const std::vector<Vec3f> &base = item->m_mesh->m_vertices;
    const size_t n = base.size();
    constexpr int kShapes = 46;  // with the base, one face puppet's expressions
    item->m_blendShapes.assign(kShapes, nullptr);
    const std::vector<Vec3f> offsets = bandOffsets(*item->m_mesh, kShapes);
    std::vector<std::vector<Vec3f>> shapes(kShapes + 1);
    for (int k = 1; k <= kShapes; ++k) {
        if (k % 5 == 0)
            continue;  // a missing shape
        for (size_t v = 0; v < n; ++v)
            shapes[k].push_back(base[v] + offsets[static_cast<size_t>(k) * n + v]);
    }
    std::vector<PositionBlock> relative{{base.data(), nullptr}}, absolute{{base.data(), nullptr}};
    std::vector<Vec3f> relativeArray(base), absoluteArray(base);
    for (int k = 1; k <= kShapes; ++k) {
        const bool missing = shapes[k].empty();
        relative.push_back(missing ? PositionBlock{} : PositionBlock{shapes[k].data(), base.data()});
        absolute.push_back(missing ? PositionBlock{} : PositionBlock{shapes[k].data(), nullptr});
        for (size_t v = 0; v < n; ++v) {
            relativeArray.push_back(missing ? Vec3f() : shapes[k][v] - base[v]);
            absoluteArray.push_back(missing ? Vec3f() : shapes[k][v]);
        }
    }

    struct Case
    {
        const char *what;
        int flags;
        int projectType;
    };
    const Case cases[] = {
        {"normals from faces and tangent frames", FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 2},
        {"stored normals", FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP, 4},
        {"positions only", FLAG_HEADROOM | flag_no_normal, 2},
        {"scales without headroom", FLAG_NEED_NORMAL_MAP, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConvertSettings settings;
        settings.projectType = c.projectType;
        Converted written, inPlace;
        for (auto *out : {&written, &inPlace}) {
            CFinalFormat format;
            const PositionSpan span = out == &written ? PositionSpan(relativeArray) : PositionSpan(relative, n);
            ASSERT_TRUE(ConvertBlendshape(format, item.get(), kShapes, span, {}, c.flags, settings));
            out->deltas = format.bs_deltas.size();
            ASSERT_TRUE(format.serialize(out->bin, out->json, kShapes));
        }
        ASSERT_GT(written.deltas, 0u) << "the shapes must move the mesh";
        EXPECT_TRUE(inPlace.bin == written.bin) << "binary sections differ";
        EXPECT_EQ(inPlace.json, written.json);
    }

    SCOPED_TRACE("face puppet");
    Converted written, inPlace;
    for (auto *out : {&written, &inPlace}) {
        CFinalFormatFacepup format;
        const PositionSpan span = out == &written ? PositionSpan(absoluteArray) : PositionSpan(absolute, n);
        ASSERT_TRUE(ConvertBlendshapeFacepup(format, item.get(), kShapes, span, {}, 15, ConvertSettings()));
        out->deltas = format.bs_deltas.size();
        ASSERT_TRUE(format.serialize(out->bin, out->json));
    }
    ASSERT_GT(written.deltas, 0u);
    EXPECT_TRUE(inPlace.bin == written.bin) << "binary sections differ";
    EXPECT_EQ(inPlace.json, written.json);

    // Blocks of another length than the mesh's vertex count are refused, as too short an array is,
    // and so is a base that is not stored as it is.
    std::vector<PositionBlock> baseAsOffsets = relative;
    baseAsOffsets[0] = {shapes[1].data(), base.data()};
    for (const PositionSpan &span : {PositionSpan(relative, n - 1), PositionSpan(baseAsOffsets, n)}) {
        CFinalFormat format;
        EXPECT_FALSE(ConvertBlendshape(format, item.get(), kShapes, span, {}, FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP,
                                       ConvertSettings()));
        EXPECT_TRUE(format.drawcalls.empty());
    }
}

} // namespace
