#pragma once

#include <vector>

/// The vertex numbering of one mesh node's last extraction: vertices 0..K-1 are the control points,
/// later ones are control points split by a differing normal or texture coordinate.
struct SplitVertexMap
{
    /// Control point count plus split vertices.
    int vertexCount = 0;
    /// Vertex number -> control point index (dense: one entry per vertex number 0 .. vertexCount-1).
    std::vector<int> controlPointOf;
};
