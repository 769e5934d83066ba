// PointKdTree: exact nearest-point answers, and a clear "none" from an empty or unbuilt index.
#include "core/PointKdTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

IndexedPoint pt(int index, float x, float y, float z)
{
    IndexedPoint p;
    p.index = index;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

} // namespace

TEST(PointKdTree, SmallSetQueries)
{
    PointKdTree tree;
    // Source numbers differ from list positions, so returning the position instead of the entry shows.
    tree.build({pt(10, 0, 0, 0), pt(11, 1, 0, 0), pt(12, 0, 2, 0), pt(13, -3, -3, 5)});
    ASSERT_TRUE(tree.isBuilt());

    struct Row
    {
        IndexedPoint query;
        int index;
        float distance;
    };
    const std::vector<Row> rows = {
        {pt(-7, 0.9f, 0, 0), 11, 0.1f},     // q.index is ignored
        {pt(0, 0, 0, 0), 10, 0.0f},         // exactly on a point
        {pt(0, 0, 1.6f, 0), 12, 0.4f},
        {pt(0, -3, -3, 4), 13, 1.0f},
        {pt(0, 0.2f, 0.1f, -0.2f), 10, 0.3f},
    };
    for (const Row& r : rows) {
        float d = -2.0f;
        const IndexedPoint found = tree.findNearest(r.query, d);
        EXPECT_EQ(found.index, r.index);
        EXPECT_NEAR(d, r.distance, 1e-5f);
        // The answer is a copy of the stored entry, position included.
        for (const IndexedPoint& p : tree.points())
            if (p.index == found.index) {
                EXPECT_EQ(p.x, found.x);
                EXPECT_EQ(p.y, found.y);
                EXPECT_EQ(p.z, found.z);
            }
    }
}

TEST(PointKdTree, EmptyOrUnbuiltAnswersNone)
{
    PointKdTree unbuilt;
    float d = 5.0f;
    EXPECT_FALSE(unbuilt.isBuilt());
    EXPECT_EQ(unbuilt.findNearest(pt(0, 1, 2, 3), d).index, -1);
    EXPECT_EQ(d, -1.0f);

    PointKdTree empty;
    empty.build({});
    d = 5.0f;
    EXPECT_FALSE(empty.isBuilt());
    EXPECT_EQ(empty.findNearest(pt(0, 1, 2, 3), d).index, -1);
    EXPECT_EQ(d, -1.0f);

    PointKdTree cleared;
    cleared.build({pt(0, 1, 1, 1)});
    cleared.clear();
    EXPECT_EQ(cleared.findNearest(pt(0, 1, 1, 1), d).index, -1);
    EXPECT_TRUE(cleared.points().empty());
}

TEST(PointKdTree, RebuildSeesOnlyNewPoints)
{
    PointKdTree tree;
    tree.build({pt(0, 0, 0, 0), pt(1, 10, 0, 0)});
    float d = 0;
    EXPECT_EQ(tree.findNearest(pt(0, 9, 0, 0), d).index, 1);

    tree.build({pt(5, 100, 0, 0), pt(6, -100, 0, 0)});
    EXPECT_EQ(tree.findNearest(pt(0, 9, 0, 0), d).index, 5);
    EXPECT_NEAR(d, 91.0f, 1e-4f);
    EXPECT_EQ(tree.points().size(), 2u);

    // Rebuilding to nothing leaves an index that finds nothing.
    tree.build({});
    EXPECT_EQ(tree.findNearest(pt(0, 9, 0, 0), d).index, -1);
}

TEST(PointKdTree, AgreesWithBruteForce)
{
    // Enough points for a tree of many levels (leaf size 10), with duplicates and a flat axis.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<IndexedPoint> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back(pt(i, u(rng), u(rng), i % 7 == 0 ? 0.5f : u(rng)));
    for (int i = 0; i < 20; ++i)
        points.push_back(pt(3000 + i, points[static_cast<std::size_t>(i)].x, points[static_cast<std::size_t>(i)].y,
                            points[static_cast<std::size_t>(i)].z));
    PointKdTree tree;
    tree.build(points);

    for (int q = 0; q < 500; ++q) {
        const IndexedPoint query = pt(0, 1.5f * u(rng), 1.5f * u(rng), 1.5f * u(rng));
        float best = std::numeric_limits<float>::max();
        for (const IndexedPoint& p : points) {
            const float dx = p.x - query.x, dy = p.y - query.y, dz = p.z - query.z;
            best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
        float d = 0;
        const IndexedPoint found = tree.findNearest(query, d);
        ASSERT_GE(found.index, 0);
        ASSERT_NEAR(d, std::sqrt(best), 1e-5f) << "query " << q;
        const float dx = found.x - query.x, dy = found.y - query.y, dz = found.z - query.z;
        ASSERT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), d, 1e-5f);
    }
}
