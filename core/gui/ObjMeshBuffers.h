#pragma once

// The GL buffers an ObjMesh is drawn from: per mesh and per GL share group (each edit view has a
// context of its own unless the contexts share), uploaded when the mesh changed and released
// with the mesh - at once when a context of the group is current, else at the group's next draw.
// The buffers die with the group's last context; nothing is deleted without a context current.

#include <cstddef>
#include <vector>

class ObjMesh;

/// The buffers of one mesh in the share group of the current context, ready to draw.
struct ObjMeshGroupBuffers
{
    unsigned long long serial = 0;
    unsigned int vbo = 0;
    unsigned int ibo = 0;
    /// Wire colours per drawn vertex; only while some vertex is selected.
    unsigned int colourVbo = 0;
    bool built = false;
    unsigned long long geometryKey = 0;
    /// Layout of vbo: drawn positions at 0, then normals, texture coordinates and colours (0
    /// offsets of texture coordinates and colours mean none).
    std::size_t normalOffset = 0;
    std::size_t texOffset = 0;
    std::size_t colourOffset = 0;
    /// Layout of ibo (indices of indexType): the triangles (slot ranges in bytes and counts),
    /// then the edges.
    unsigned int indexType = 0;
    std::vector<std::size_t> slotOffset;
    std::vector<std::size_t> slotCount;
    std::size_t edgeOffset = 0;
    std::size_t edgeCount = 0;
    /// The context renders in software: large draws go in runs (see drawObjMesh).
    bool software = false;
    bool colourBuilt = false;
    unsigned long long colourKey = 0;
    bool anySelected = false;
};

/// The buffers of mesh for the current context, (re)uploaded first when the mesh changed
/// (m_dirty, moved vertices, other draw flags) or the selection changed; null when drawing
/// from buffers is off or no Qt GL context is current (the caller then draws from memory).
/// With pending given, the vertices a large mesh is drawn from are made on a thread of their own
/// (the mesh's arrays are only read there; ObjMesh::clear waits for it): until they are ready,
/// null is returned with *pending set, and the caller asks again later.
ObjMeshGroupBuffers *objMeshBuffers(ObjMesh &mesh, int flags, bool *pending = nullptr);

/// True when the current context's renderer rasterises in software (false without a context).
bool currentContextRendersInSoftware();

/// Draws mesh from buffers (true) or, when off, from memory and in immediate mode as before
/// (kept for comparisons). On by default.
void setObjMeshBufferDrawing(bool on);
bool objMeshBufferDrawing();

/// Geometry uploads of mesh since it was made (every context together): for tests and
/// benchmarks.
int objMeshBufferUploads(const ObjMesh &mesh);
