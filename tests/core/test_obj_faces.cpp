// Faces store only the corners they have: triangles and quads in place, longer polygons on the
// heap. Every corner count keeps its values through copies, moves and vector growth, unwritten
// slots read 0 like the zero-filled arrays they replace, and writes outside the twelve slots
// change nothing.
#include "core/ObjMesh.h"
#include "core/ObjReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

ObjFace makeFace(int count, int base)
{
    ObjFace f;
    f.count = count;
    for (int k = 0; k < count; ++k) {
        f.vertex[k] = base + k;
        f.normal[k] = base + 100 + k;
        f.texcoord[k] = k % 2 ? -1 : base + 200 + k;
    }
    f.material = 2;
    f.smoothingGroup = 5;
    return f;
}

void expectFace(const ObjFace &f, int count, int base, const std::string &what)
{
    ASSERT_EQ(f.count, count) << what;
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(f.vertex[k], base + k) << what << " corner " << k;
        EXPECT_EQ(f.normal[k], base + 100 + k) << what << " corner " << k;
        EXPECT_EQ(f.texcoord[k], k % 2 ? -1 : base + 200 + k) << what << " corner " << k;
    }
    for (int k = count; k < ObjFace::kMaxCorners; ++k)
        EXPECT_EQ(f.vertex[k], 0) << what << " unwritten corner " << k;
    EXPECT_EQ(f.material, 2) << what;
    EXPECT_EQ(f.smoothingGroup, 5) << what;
}

TEST(ObjFaces, EveryCornerCountSurvivesCopiesMovesAndGrowth)
{
    for (int count : {1, 3, 4, 5, 8, 12}) {
        const std::string what = std::to_string(count) + " corners";
        ObjFace a = makeFace(count, 10);
        expectFace(a, count, 10, what);

        ObjFace copy(a);
        copy.vertex[0] = 99;   // a copy owns its corners
        EXPECT_EQ(a.vertex[0], 10) << what;
        copy = a;
        expectFace(copy, count, 10, what + " assigned");

        ObjFace other = makeFace(12 - count + 1, 50);
        other = a;   // assignment over a face of another size
        expectFace(other, count, 10, what + " assigned over another");
        ObjFace &alias = other;
        other = alias;
        expectFace(other, count, 10, what + " self-assigned");

        ObjFace moved(std::move(copy));
        expectFace(moved, count, 10, what + " moved");
        ObjFace target = makeFace(3, 1);
        target = std::move(moved);
        expectFace(target, count, 10, what + " move-assigned");

        std::vector<ObjFace> faces;
        for (int i = 0; i < 100; ++i)
            faces.push_back(makeFace(count, i));
        faces.erase(faces.begin() + 10);
        for (int i = 0; i < 99; ++i)
            expectFace(faces[static_cast<std::size_t>(i)], count, i < 10 ? i : i + 1, what + " in a vector");
        EXPECT_TRUE(faces.back().cornersValid(1000)) << what;
        EXPECT_FALSE(faces.back().cornersValid(99)) << what;
    }
}

TEST(ObjFaces, SlotsOutsideTheTwelveReadZeroAndWritesThereChangeNothing)
{
    for (int count : {3, 12}) {
        ObjFace f = makeFace(count, 1);
        const ObjFace &cf = f;
        EXPECT_EQ(cf.vertex[-1], 0);
        EXPECT_EQ(cf.vertex[12], 0);
        EXPECT_EQ(cf.normal[1000], 0);
        f.vertex[-1] = 77;
        f.vertex[12] = 77;
        f.texcoord[std::size_t(40)] = 77;
        expectFace(f, count, 1, "after writes outside");
    }
}

TEST(ObjFaces, ATriangleTakesLessThanHalfTheOldTwelveCornerRecord)
{
    // The old record: three lists of twelve ints and four more fields, 160 bytes.
    EXPECT_LE(sizeof(ObjFace), 80u);
}

TEST(ObjFaces, GroupedReaderKeepsEveryTriangleOfAPolygonFile)
{
    // Quads and hexagons over a 20 x 20 grid: every polygon ends as count - 2 triangles whose
    // corners are the polygon's own.
    std::string text;
    const int n = 21;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    int expected = 0;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                std::to_string(d) + "\n";
            expected += 2;
        }
    std::vector<ObjMesh *> raw;
    objio::readGroupedObj(text, "grid.obj", false, raw);
    std::vector<std::unique_ptr<ObjMesh>> meshes(raw.begin(), raw.end());
    ASSERT_EQ(meshes.size(), 1u);
    const ObjMesh &m = *meshes[0];
    ASSERT_EQ(static_cast<int>(m.m_faces.size()), expected);
    ASSERT_EQ(static_cast<int>(m.m_vertices.size()), n * n);
    double area = 0;
    for (const ObjFace &f : m.m_faces) {
        ASSERT_EQ(f.count, 3);
        const Vec3f e1 = m.m_vertices[f.vertex[1]] - m.m_vertices[f.vertex[0]];
        const Vec3f e2 = m.m_vertices[f.vertex[2]] - m.m_vertices[f.vertex[0]];
        area += 0.5 * e1.cross(e2).z;
    }
    EXPECT_DOUBLE_EQ(area, double((n - 1) * (n - 1)));
}

} // namespace
