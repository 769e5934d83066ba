#pragma once

#include "core/MathTypes.h"

class ImageBuffer;
class ObjMesh;
struct ObjMaterial;
namespace vrk {
class BMesh;
}

/// The few things the model asks of a graphics library: the draw, picking and texture-upload
/// entry points of ObjMesh, BMesh, GLNode, ResourceManager and MainDataHolder forward here. The
/// drawing library (core/gui, mx_core_gui) installs its OpenGL implementation when it is linked;
/// a program built on the model alone keeps this default, which draws and uploads nothing and
/// never has a current context.
class DrawHooks
{
public:
    virtual ~DrawHooks();

    /// True when a GL context is current on this thread.
    virtual bool hasCurrentContext() const;
    /// Saves the current model-view matrix and multiplies it by local.
    virtual void pushMatrix(const Mat4f &local);
    /// Restores the model-view matrix saved by the matching pushMatrix.
    virtual void popMatrix();

    /// ObjMesh::draw, ObjMesh::drawFaces and ObjMesh::drawForPicking.
    virtual void drawObjMesh(ObjMesh &mesh, int flags);
    virtual void drawObjMeshFaces(ObjMesh &mesh, int flags);
    virtual void drawObjMeshForPicking(ObjMesh &mesh, const Vec3f &colour);
    /// ObjMesh::uploadMaterialTexture.
    virtual void uploadMaterialTexture(ObjMaterial &material);
    /// BMesh::draw.
    virtual void drawBMesh(vrk::BMesh &mesh, int flags);
    /// (Re)creates texture id from RGBA pixels (an empty image gives a 0 x 0 texture).
    virtual void uploadRgbaTexture(unsigned int &id, const ImageBuffer &rgba);
};

/// The installed hooks, or the default ones that do nothing.
DrawHooks &drawHooks();
/// Installs hooks (not owned; they must outlive every draw). Null restores the default.
void setDrawHooks(DrawHooks *hooks);
