/*
 * Builds and queries a nanoflann KD-tree that reads coordinates straight from this object's point
 * list through the kdtree_get_* callbacks. build and clear drop the tree before the list changes,
 * because the tree refers to that list. findNearest asks for one neighbour and returns the square
 * root of its squared distance.
 */
#include "core/PointKdTree.h"

#include <nanoflann.hpp>

#include <cmath>
#include <cstdint>
#include <utility>

struct PointKdTree::Tree
{
    using Adaptor = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointKdTree>,
                                                        PointKdTree, 3, std::uint32_t>;

    Tree(const PointKdTree& source, int leafSize)
        // The constructor builds the index (nanoflann 1.4 without SkipInitialBuildIndex).
        : index(3, source, nanoflann::KDTreeSingleIndexAdaptorParams(static_cast<std::size_t>(leafSize)))
    {
    }

    Adaptor index;
};

PointKdTree::PointKdTree() = default;

PointKdTree::~PointKdTree() = default;

void PointKdTree::build(std::vector<IndexedPoint> points, int leafSize)
{
    m_tree.reset();
    m_points = std::move(points);
    // A leaf size below 1 is raised to 1, so 0 gives leaves of one point.
    if (leafSize < 1)
        leafSize = 1;
    // An empty list builds no tree, so isBuilt stays false and findNearest answers with index -1.
    if (!m_points.empty())
        m_tree = std::make_unique<Tree>(*this, leafSize);
}

void PointKdTree::clear()
{
    m_tree.reset();
    m_points.clear();
}

bool PointKdTree::isBuilt() const
{
    return m_tree && !m_points.empty();
}

IndexedPoint PointKdTree::findNearest(const IndexedPoint& q, float& distance) const
{
    IndexedPoint none;
    none.index = -1;
    if (!isBuilt()) {
        distance = -1.0f;
        return none;
    }
    const float query[3] = {q.x, q.y, q.z};
    std::uint32_t found = 0;
    float bestSq = 0.0f;
    nanoflann::KNNResultSet<float, std::uint32_t> result(1);
    result.init(&found, &bestSq);
    // A query with NaN coordinates can leave the result set empty; answer "none" then.
    if (!m_tree->index.findNeighbors(result, query, nanoflann::SearchParams()) || result.size() == 0 ||
        found >= m_points.size()) {
        distance = -1.0f;
        return none;
    }
    // nanoflann reports squared distance, so a best of 4.0 becomes 2.0.
    distance = std::sqrt(bestSq);
    return m_points[found];
}
