#pragma once

#include <memory>
#include <vector>

/// One point of the nearest-point index: its number in the source (the mesh vertex number) and
/// its position.
struct IndexedPoint
{
    int index = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// Exact nearest-point lookups over a fixed list of 3-D points (a KD-tree with squared Euclidean
/// distance). The data holder keeps one over the reference head's vertices.
class PointKdTree final
{
public:
    PointKdTree();
    ~PointKdTree();
    // The tree refers to this object's point list, so the index is neither copied nor moved.
    PointKdTree(const PointKdTree&) = delete;
    PointKdTree& operator=(const PointKdTree&) = delete;

    /// Replaces the points (in source order) and rebuilds the tree over them, dropping the old
    /// tree first. An empty list leaves an index that finds nothing.
    void build(std::vector<IndexedPoint> points, int leafSize = 10);

    /// Drops the tree and the points.
    void clear();

    /// True when a tree over at least one point has been built.
    bool isBuilt() const;

    /// The indexed points, in source order.
    const std::vector<IndexedPoint>& points() const { return m_points; }

    /// Returns a copy of the point nearest to (q.x, q.y, q.z) (q.index is not used) and sets
    /// distance to its Euclidean distance. When the index is empty or was never built, returns a
    /// point with index -1 at the origin and sets distance to -1.
    IndexedPoint findNearest(const IndexedPoint& q, float& distance) const;

    // nanoflann data-source interface: the point list doubles as the tree's data set.
    std::size_t kdtree_get_point_count() const { return m_points.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const
    {
        const IndexedPoint& p = m_points[i];
        return dim == 0 ? p.x : (dim == 1 ? p.y : p.z);
    }
    template <class BBox>
    bool kdtree_get_bbox(BBox&) const
    {
        return false;
    }

private:
    struct Tree;

    std::vector<IndexedPoint> m_points;
    std::unique_ptr<Tree> m_tree;
};
