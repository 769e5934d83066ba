// The model's DrawHooks implemented with OpenGL, installed before main() in every program that
// links this library (its link interface keeps the installing object in the link).
#include "core/gui/GLDrawing.h"

#include "core/DrawHooks.h"
#include "core/ImageBuffer.h"

#include <QOpenGLContext>

#include <GL/gl.h>

namespace {

class GLDrawHooks final : public DrawHooks
{
public:
    bool hasCurrentContext() const override { return QOpenGLContext::currentContext() != nullptr; }

    void pushMatrix(const Mat4f &local) override
    {
        glPushMatrix();
        glMultMatrixf(local.data());
    }

    void popMatrix() override { glPopMatrix(); }

    void drawObjMesh(ObjMesh &mesh, int flags) override { ::drawObjMesh(mesh, flags); }
    void drawObjMeshFaces(ObjMesh &mesh, int flags) override { ::drawObjMeshFaces(mesh, flags); }
    void drawObjMeshForPicking(ObjMesh &mesh, const Vec3f &colour) override
    {
        ::drawObjMeshForPicking(mesh, colour);
    }
    void uploadMaterialTexture(ObjMaterial &material) override { ::uploadMaterialTexture(material); }
    void drawBMesh(vrk::BMesh &mesh, int flags) override { ::drawBMesh(mesh, flags); }

    void uploadRgbaTexture(unsigned int &id, const ImageBuffer &rgba) override
    {
        const bool empty = rgba.data.empty();
        uploadTexture2D(id, GL_RGBA, empty ? 0 : rgba.width, empty ? 0 : rgba.height,
                        empty ? nullptr : rgba.data.data());
    }
};

} // namespace

void installGLDrawing()
{
    static GLDrawHooks hooks;
    setDrawHooks(&hooks);
}

// Referenced by the library's link interface (-Wl,--undefined), so this object, and with it the
// installation below, is part of every program that links the library.
extern "C" {
extern const int mx_core_gui_installed;
}
const int mx_core_gui_installed = (installGLDrawing(), 1);
