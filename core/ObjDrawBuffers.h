#pragma once

#include "core/MathTypes.h"
#include "core/TransientAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class ObjMesh;

/// An array of ObjDrawBuffers (its memory goes back to the system when it is let go).
template <class T>
using TransientVector = std::vector<T, TransientAllocator<T>>;

/// What a view uploads to draw an ObjMesh from GL buffers: the faces as indexed triangles over
/// vertices that are shared between the corners agreeing in position, normal, texture coordinate
/// and colour, one index range per material slot, and the wireframe as index pairs over the same
/// vertices. Built by buildObjDrawBuffers; the drawing library uploads it and lets it go.
struct ObjDrawBuffers
{
    /// The drawn vertices (one per distinct corner, then one per vertex that only edges of
    /// undrawn faces reach).
    TransientVector<Vec3f> positions;
    TransientVector<Vec3f> normals;
    /// Empty unless the build was asked for texture coordinates.
    TransientVector<Vec2f> texcoords;
    /// Empty unless the build was asked for colours.
    TransientVector<Vec3f> colors;
    /// The mesh vertex each drawn vertex was made from.
    TransientVector<std::uint32_t> vertexOf;
    /// Three indices into positions per triangle, slot after slot.
    TransientVector<std::uint32_t> triangles;
    /// Per material slot (one slot without materials): its first index in triangles and the
    /// number of indices.
    std::vector<std::size_t> slotFirst;
    std::vector<std::size_t> slotCount;
    /// Two indices into positions per edge of the faces neither hidden nor damaged, each edge of
    /// the mesh once.
    TransientVector<std::uint32_t> edges;
};

/// Builds the buffers of mesh for the draw flags (ObjMesh::kDraw*): smooth normals with
/// kDrawSmooth, face normals otherwise; texture coordinates when withTexcoords, colours when
/// withColours. The triangles and their order per slot are those of ObjMesh::buildVertexArrays
/// (hidden, damaged and material-less faces of a mesh with materials left out); the edges are
/// those of every face neither hidden nor damaged.
/// With cancel given, the build stops early (out is then incomplete) once *cancel is set.
void buildObjDrawBuffers(const ObjMesh &mesh, int flags, bool withTexcoords, bool withColours,
                         ObjDrawBuffers &out, const std::atomic<bool> *cancel = nullptr);
