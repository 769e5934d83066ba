#pragma once

#include <cstdint>

// Per-corner tangent frames of a triangle or quad mesh (the MikkTSpace method).
//
// The caller describes the mesh through a table of callbacks; the generator reports one frame per
// corner of every face that has 3 or 4 corners. Faces and corners are 0-based. The working memory
// is kept from call to call (one call at a time uses it; a call made meanwhile brings its own).

struct TangentSpaceContext;

/// The callbacks the generator reads the mesh through and reports its results to.
struct TangentSpaceInterface
{
    /// Returns the number of faces.
    int (*getNumFaces)(const TangentSpaceContext *context) = nullptr;
    /// Returns the number of corners of a face; faces with other than 3 or 4 are skipped.
    int (*getNumVerticesOfFace)(const TangentSpaceContext *context, int face) = nullptr;
    /// Writes the position of a corner.
    void (*getPosition)(const TangentSpaceContext *context, float out[3], int face, int corner) =
        nullptr;
    /// Writes the (unit) normal of a corner.
    void (*getNormal)(const TangentSpaceContext *context, float out[3], int face, int corner) =
        nullptr;
    /// Writes the texture coordinate of a corner.
    void (*getTexCoord)(const TangentSpaceContext *context, float out[2], int face, int corner) =
        nullptr;
    /// Receives the tangent and the sign of the bitangent (1.0 when the frame preserves
    /// orientation, else -1.0). May be null.
    void (*setTSpaceBasic)(const TangentSpaceContext *context, const float tangent[3], float sign,
                           int face, int corner) = nullptr;
    /// Receives the full frame: tangent, bitangent, their magnitudes and the orientation flag.
    /// May be null. When both store callbacks are set this one is called first for each corner.
    void (*setTSpace)(const TangentSpaceContext *context, const float tangent[3],
                      const float bitangent[3], float magS, float magT, int orientationPreserving,
                      int face, int corner) = nullptr;
};

/// One run of the generator: the callback table, the caller's data and the degenerate switch.
struct TangentSpaceContext
{
    /// The callbacks (not owned).
    const TangentSpaceInterface *m_interface = nullptr;
    /// Handed back unchanged to every callback (not owned).
    void *m_userData = nullptr;
    /// Nonzero skips the step that copies frames onto degenerate triangles: their corners keep the
    /// initial frame (tangent (1,0,0), bitangent (0,1,0), magnitudes 1, sign -1).
    std::int32_t ignoreDegenerates = 0;
    /// Nonzero when the get callbacks may be called from several threads at once (they only
    /// read); the corners are then read in parallel.
    std::int32_t concurrentReads = 0;
};

/// Computes and reports the frames, splitting a shared vertex's frames when their directions
/// differ by more than the threshold (degrees). Returns 1 on success; 0 when a required callback is
/// missing, no face has 3 or 4 corners, or memory ran out (then no store callback was called).
int computeTangentSpaceWithThreshold(const TangentSpaceContext *context, float angularThreshold);

/// computeTangentSpaceWithThreshold with 180 degrees (groups are never split by angle).
int computeTangentSpace(const TangentSpaceContext *context);

/// How many threads one call may use (0, the default: half the cores, at most four). Process-wide;
/// the frames do not depend on it.
void setTangentSpaceThreads(int count);
/// The threads set, else the cores (at most eight): what callers running their own work beside
/// the frames may use.
int tangentSpaceThreads();
/// The threads one call uses: the count set, else half the cores (at least one, at most four).
int tangentFrameThreads();

/// Makes the working memory kept from call to call large enough for a call on a mesh of this many
/// triangles, fresh memory faulted in: for a caller with other work to do first, so that the
/// call finds it ready. Does nothing while a call runs.
void prepareTangentSpace(int triangles);

/// Frees the working memory kept from call to call (the next call allocates it again).
void releaseTangentSpaceMemory();

/// Test hook: when true, welding uses the quadratic search that serves when the grid's buffers
/// cannot be allocated. Process-wide; off by default.
void setTangentSpaceLowMemoryWelding(bool on);
