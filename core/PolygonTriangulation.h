#pragma once

// Triangles of a large simple polygon in O(n log n): a plane sweep cuts the polygon into pieces
// that are monotone in y, and each piece is cut into triangles in one pass over its corners.

#include <cstdint>
#include <vector>

namespace vrk {

struct PolygonPoint
{
    double x = 0;
    double y = 0;
};

/// Cuts a simple polygon (corners in order, either winding, no three-way crossings) into
/// corners - 2 triangles that cover it without overlap. tris receives corner numbers, three per
/// triangle, each triangle turning the way the polygon turns. False, with tris empty, when the
/// polygon cannot be cut this way (it crosses or touches itself, or has fewer than 3 corners).
bool triangulateSimplePolygon(const std::vector<PolygonPoint> &corners, std::vector<int> &tris);

/// The steps (sweep comparisons, corners handled, stack moves) the calling thread's
/// triangulations took so far. The count grows like n log n with the corner count n, whatever
/// the machine's load.
std::uint64_t polygonTriangulationSteps();

} // namespace vrk
