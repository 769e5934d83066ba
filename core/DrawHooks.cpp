/*
 * Keeps the installed hooks in one file-local pointer. drawHooks() returns that object, or else a
 * static default whose methods draw and upload nothing and which reports no current context.
 */
#include "core/DrawHooks.h"

namespace {

DrawHooks *g_installed = nullptr;

} // namespace

DrawHooks::~DrawHooks() = default;

bool DrawHooks::hasCurrentContext() const
{
    return false;
}

void DrawHooks::pushMatrix(const Mat4f &)
{
}

void DrawHooks::popMatrix()
{
}

void DrawHooks::drawObjMesh(ObjMesh &, int)
{
}

void DrawHooks::drawObjMeshFaces(ObjMesh &, int)
{
}

void DrawHooks::drawObjMeshForPicking(ObjMesh &, const Vec3f &)
{
}

void DrawHooks::uploadMaterialTexture(ObjMaterial &)
{
}

void DrawHooks::drawBMesh(vrk::BMesh &, int)
{
}

void DrawHooks::uploadRgbaTexture(unsigned int &, const ImageBuffer &)
{
}

DrawHooks &drawHooks()
{
    static DrawHooks none;
    return g_installed ? *g_installed : none;
}

void setDrawHooks(DrawHooks *hooks)
{
    g_installed = hooks;
}
