#pragma once

// The fixed-function OpenGL drawing of the model's meshes and nodes, and the texture uploads.
// Every call needs the view's GL context current. The model reaches these through DrawHooks,
// which this library installs when it is linked (GLDrawHooks.cpp).

#include "core/MathTypes.h"

#include <cstddef>

class ObjMesh;
struct ObjMaterial;
namespace vrk {
class BMesh;
}

/// Sets the GL material state of m (colours with Tr as alpha, shininess); with textured, enables
/// texturing and binds m's texture of its context index, else disables texturing.
void applyMaterial(const ObjMaterial &m, bool textured);

/// While on, drawObjMesh leaves blending as the caller set it (an edit view drawing items
/// see-through); else textured faces blend by their alpha and nothing else blends.
void setCallerBlending(bool on);

/// A part of what drawObjMesh draws, for a view that draws a large scene a part at a time. Its
/// draws go in runs (of at most a few thousand primitives; the faces of each material, then the
/// wire, then the points, in that order every time): the runs up to skip are left out, then runs
/// are drawn while fewer than limit primitives were; seen counts the runs met, made the runs
/// drawn and drawn their primitives. waiting is set when a mesh was left out because its buffers
/// are being made beside the window (with beside on: a large mesh's buffers are then made on a
/// thread of their own instead of holding the caller).
struct DrawRuns
{
    std::size_t skip = 0;
    std::size_t limit = static_cast<std::size_t>(-1);
    std::size_t seen = 0;
    std::size_t made = 0;
    std::size_t drawn = 0;
    bool beside = false;
    bool waiting = false;
};
/// Makes the following drawObjMesh calls draw the part runs asks for (null: whole draws).
void setDrawRuns(DrawRuns *runs);

/// ObjMesh::draw: faces, wire and points by the draw flags (or the mesh's override flags).
void drawObjMesh(ObjMesh &mesh, int flags);
/// ObjMesh::drawFaces: the filled faces from the per-material vertex arrays.
void drawObjMeshFaces(ObjMesh &mesh, int flags);
/// ObjMesh::drawForPicking: every face in one flat colour.
void drawObjMeshForPicking(ObjMesh &mesh, const Vec3f &colour);
/// ObjMesh::uploadMaterialTexture: (re)creates material's texture for its context index.
void uploadMaterialTexture(ObjMaterial &material);
/// BMesh::draw.
void drawBMesh(vrk::BMesh &mesh, int flags);

/// Deletes texture id when it is one, makes a new one with linear filtering and uploads
/// width x height pixels of the given GL format (tightly packed rows; null pixels allowed).
void uploadTexture2D(unsigned int &id, unsigned int format, int width, int height, const void *pixels);

/// Installs the OpenGL drawing into the model (DrawHooks). Done once when the library is linked;
/// calling it again does nothing.
void installGLDrawing();
