// The OpenGL side of ObjMesh: fixed-function drawing with the view's draw flags from GL buffers
// uploaded once per change (core/gui/ObjMeshBuffers.h), flat-colour picking and material
// textures. Runs with the view's context current. Without a Qt GL context (or with buffer
// drawing off) the faces are drawn from the per-material vertex arrays in memory and the wire in
// immediate mode.
#include "core/gui/GLDrawing.h"
#include "core/gui/ObjMeshBuffers.h"

#include "core/ObjDrawBuffers.h"
#include "core/ObjMesh.h"
#include "core/Log.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {
// Whether the edit view's pass blends itself (setCallerBlending), and the part of the draws it
// asks for (setDrawRuns); GUI thread only.
bool g_callerBlending = false;
DrawRuns *g_runs = nullptr;
} // namespace

void applyMaterial(const ObjMaterial &m, bool textured)
{
    const GLfloat ambient[4] = {m.Ka.x, m.Ka.y, m.Ka.z, m.Tr};
    const GLfloat diffuse[4] = {m.Kd.x, m.Kd.y, m.Kd.z, m.Tr};
    const GLfloat specular[4] = {m.Ks.x, m.Ks.y, m.Ks.z, m.Tr};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.Ns);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        const int ctx = m.contextIndex >= 0 && m.contextIndex < 4 ? m.contextIndex : 0;
        glBindTexture(GL_TEXTURE_2D, m.texIds[ctx]);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

namespace {

/// Primitives per draw call of a large mesh on a software renderer. Such a renderer keeps every
/// primitive it was given binned until it has rasterised them, and keeps the memory of each batch
/// it rasterised until it starts another batch of that context: a whole mesh per frame and view
/// (some 100 bytes a primitive). Waiting for each run of this many primitives bounds that memory
/// by the run instead of the mesh.
constexpr std::size_t kPrimitivesPerRun = 8192;

/// Whether the next run of primitives is in the part of the draws asked for (setDrawRuns); every
/// run counts, drawn or not.
bool takeRun(std::size_t primitives)
{
    if (!g_runs)
        return true;
    const std::size_t k = g_runs->seen++;
    if (k < g_runs->skip || g_runs->drawn >= g_runs->limit)
        return false;
    ++g_runs->made;
    g_runs->drawn += std::max<std::size_t>(primitives, 1);
    return true;
}

/// glDrawElements of count indices from offset; on a software renderer (or for a part of the
/// draws) in runs of kPrimitivesPerRun primitives, each finished before the next.
void drawElementsInRuns(bool software, GLenum mode, std::size_t perPrimitive, std::size_t count, GLenum type,
                        std::size_t offset, std::size_t indexBytes)
{
    const std::size_t run = software || g_runs ? kPrimitivesPerRun * perPrimitive : count;
    bool drawn = false;
    for (std::size_t first = 0; first < count; first += run) {
        const std::size_t n = std::min(run, count - first);
        if (!takeRun(n / perPrimitive))
            continue;
        if (drawn && software)
            glFinish();
        drawn = true;
        glDrawElements(mode, static_cast<GLsizei>(n), type,
                       reinterpret_cast<const void *>(offset + first * indexBytes));
    }
}

/// The filled faces from the mesh's buffers: one indexed draw per material slot.
void drawFacesFromBuffers(ObjMesh &mesh, const ObjMeshGroupBuffers &b, int flags)
{
    QOpenGLFunctions &gl = *QOpenGLContext::currentContext()->functions();
    const bool textured = (flags & ObjMesh::kDrawTexture) && !mesh.m_texcoords.empty();
    auto at = [](std::size_t offset) { return reinterpret_cast<const void *>(offset); };

    gl.glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, at(0));
    glNormalPointer(GL_FLOAT, 0, at(b.normalOffset));
    if (textured && !g_callerBlending) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (textured && b.texOffset) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, at(b.texOffset));
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (b.colourOffset) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, at(b.colourOffset));
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    for (std::size_t s = 0; s < b.slotCount.size(); ++s) {
        const ObjMaterial &mat = mesh.m_materials.empty() ? g_defaultObjMaterial
                                                          : mesh.m_materials[std::min(s, mesh.m_materials.size() - 1)];
        applyMaterial(mat, textured);
        if (b.slotCount[s] == 0)
            continue;
        drawElementsInRuns(b.software, GL_TRIANGLES, 3, b.slotCount[s], b.indexType, b.slotOffset[s],
                           b.indexType == GL_UNSIGNED_SHORT ? 2 : 4);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (!g_callerBlending)
        glDisable(GL_BLEND);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

/// The wire from the mesh's buffers: every edge once between drawn vertices, coloured per vertex
/// while some vertex is selected, else in one colour.
void drawWireFromBuffers(const ObjMesh &mesh, const ObjMeshGroupBuffers &b)
{
    if (b.edgeCount == 0)
        return;
    QOpenGLFunctions &gl = *QOpenGLContext::currentContext()->functions();
    auto at = [](std::size_t offset) { return reinterpret_cast<const void *>(offset); };
    glEnableClientState(GL_VERTEX_ARRAY);
    if (b.anySelected && b.colourVbo) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, b.colourVbo);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, at(0));
    } else if (mesh.isSelected()) {
        glColor3f(1.0f, 1.0f, 1.0f);
    } else {
        glColor3f(0.2f, 0.3f, 0.6f);
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glVertexPointer(3, GL_FLOAT, 0, at(0));
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
    drawElementsInRuns(b.software, GL_LINES, 2, b.edgeCount, b.indexType, b.edgeOffset,
                       b.indexType == GL_UNSIGNED_SHORT ? 2 : 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace

void setCallerBlending(bool on)
{
    g_callerBlending = on;
}

void setDrawRuns(DrawRuns *runs)
{
    g_runs = runs;
}

void drawObjMesh(ObjMesh &mesh, int flags)
{
    if (!mesh.m_visible)
        return;
    glPushAttrib(0xFFFFF);
    if (mesh.m_vertices.empty()) {
        glPopAttrib();
        return;
    }
    const std::size_t nv = mesh.m_vertices.size();
    if (mesh.m_selectionFlags.size() != nv)
        mesh.m_selectionFlags.resize(nv, 0);
    if (mesh.m_colors.size() != nv)
        mesh.m_colors.resize(nv, Vec3f(0.8f, 0.8f, 0.8f));
    if (mesh.m_overrideOn)
        flags = mesh.m_overrideFlags;

    const bool lighting = (flags & ObjMesh::kDrawLighting) != 0;
    if (lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);

    bool pending = false;
    const ObjMeshGroupBuffers *buffers =
        flags & (ObjMesh::kDrawFaces | ObjMesh::kDrawWire)
            ? objMeshBuffers(mesh, flags, g_runs && g_runs->beside ? &pending : nullptr)
            : nullptr;
    if (pending) {
        // Drawn once its buffers are made.
        g_runs->waiting = true;
        glPopAttrib();
        glEnable(GL_LIGHTING);
        return;
    }
    if (flags & ObjMesh::kDrawWire) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    if (flags & ObjMesh::kDrawFaces) {
        if (buffers)
            drawFacesFromBuffers(mesh, *buffers, flags);
        else if (takeRun(mesh.m_faces.size()))
            mesh.drawFaces(flags);
    }

    const int nvi = static_cast<int>(nv);
    if ((flags & ObjMesh::kDrawWire) && buffers) {
        glDisable(GL_LIGHTING);
        glLineWidth(1.0f);
        drawWireFromBuffers(mesh, *buffers);
        glColor3f(1.0f, 1.0f, 1.0f);
    } else if ((flags & ObjMesh::kDrawWire) && takeRun(mesh.m_faces.size())) {
        glDisable(GL_LIGHTING);
        glColor3f(0.2f, 0.3f, 0.4f);
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        auto corner = [&](int v) {
            if (mesh.m_selectionFlags[v])
                glColor3f(1.0f, 1.0f, 0.0f);
            else if (mesh.m_selected)
                glColor3f(1.0f, 1.0f, 1.0f);
            else
                glColor3f(0.2f, 0.3f, 0.6f);
            glVertex3fv(mesh.m_vertices[v].data());
        };
        for (const ObjFace &f : mesh.m_faces) {
            if (f.hidden || !f.cornersValid(nvi))
                continue;
            for (int i = 0; i < f.count; ++i) {
                corner(f.vertex[i]);
                corner(f.vertex[(i + 1) % f.count]);
            }
        }
        glEnd();
        glColor3f(1.0f, 1.0f, 1.0f);
    }

    if ((flags & ObjMesh::kDrawPoints) && takeRun(nv)) {
        if (lighting)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glPointSize(5.0f);
        glBegin(GL_POINTS);
        const bool withNormals = lighting && mesh.m_normals.size() >= nv;
        for (std::size_t i = 0; i < nv; ++i) {
            if (mesh.m_selectionFlags[i])
                glColor3f(1.0f, 1.0f, 0.0f);
            else
                glColor3f(0.2f, 0.3f, 0.6f);
            if (withNormals)
                glNormal3fv(mesh.m_normals[i].data());
            glVertex3fv(mesh.m_vertices[i].data());
        }
        glEnd();
        glColor3f(1.0f, 1.0f, 1.0f);
        glPointSize(1.0f);
    }

    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
    glEnable(GL_LIGHTING);
    mesh.m_lastDrawFlags = flags;
}

void drawObjMeshFaces(ObjMesh &mesh, int flags)
{
    if (mesh.m_overrideOn)
        flags = mesh.m_overrideFlags;
    if (const ObjMeshGroupBuffers *buffers = objMeshBuffers(mesh, flags)) {
        drawFacesFromBuffers(mesh, *buffers, flags);
        mesh.m_lastDrawFlags = flags;
        return;
    }
    if (flags != mesh.m_lastDrawFlags) {
        mesh.m_dirty = true;
        mesh.m_lastDrawFlags = flags;
    }
    if (mesh.m_dirty)
        mesh.buildVertexArrays(flags);

    const bool textured = (flags & ObjMesh::kDrawTexture) && !mesh.m_texcoords.empty();
    const bool coloured = (flags & ObjMesh::kDrawColours) && !mesh.m_colors.empty();

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (textured && !g_callerBlending) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    const std::size_t slotTotal = mesh.m_vaPositions.size();
    for (std::size_t s = 0; s < slotTotal; ++s) {
        const ObjMaterial &mat = mesh.m_materials.empty() ? g_defaultObjMaterial : mesh.m_materials[std::min(s, mesh.m_materials.size() - 1)];
        applyMaterial(mat, textured);
        const std::vector<Vec3f> &pos = mesh.m_vaPositions[s];
        if (pos.empty())
            continue;
        glVertexPointer(3, GL_FLOAT, 0, pos.data());
        glNormalPointer(GL_FLOAT, 0, mesh.m_vaNormals[s].data());
        // Arrays built before texture coordinates or colours appeared are not read.
        const bool slotTex = textured && s < mesh.m_vaTexcoords.size() && mesh.m_vaTexcoords[s].size() == pos.size();
        const bool slotCol = coloured && s < mesh.m_vaColors.size() && mesh.m_vaColors[s].size() == pos.size();
        if (slotTex) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, mesh.m_vaTexcoords[s].data());
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (slotCol) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, 0, mesh.m_vaColors[s].data());
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
        }
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pos.size()));
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (!g_callerBlending)
        glDisable(GL_BLEND);
}

void drawObjMeshForPicking(ObjMesh &mesh, const Vec3f &colour)
{
    if (mesh.m_pickable == 0 || !mesh.m_visible || mesh.m_vertices.empty() || mesh.m_faces.empty())
        return;
    glDisable(GL_LIGHTING);
    glPushAttrib(0xC23);
    glColor3f(colour.x, colour.y, colour.z);
    const int nv = static_cast<int>(mesh.m_vertices.size());
    if (objMeshBufferDrawing() && QOpenGLContext::currentContext()) {
        // Every face (hidden ones too) fanned into triangles over the mesh's own positions, from
        // memory: the pass runs only when a pick is asked for, so nothing is kept for it.
        std::size_t corners = 0;
        for (const ObjFace &f : mesh.m_faces)
            if (f.count >= 3)
                corners += 3 * static_cast<std::size_t>(f.count - 2);
        TransientVector<std::uint32_t> indices;
        indices.reserve(corners);
        for (const ObjFace &f : mesh.m_faces) {
            if (f.count < 3 || !f.cornersValid(nv))
                continue;
            for (int t = 0; t + 2 < f.count; ++t) {
                indices.push_back(static_cast<std::uint32_t>(f.vertex[0]));
                indices.push_back(static_cast<std::uint32_t>(f.vertex[t + 1]));
                indices.push_back(static_cast<std::uint32_t>(f.vertex[t + 2]));
            }
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, mesh.m_vertices.data());
        drawElementsInRuns(currentContextRendersInSoftware(), GL_TRIANGLES, 3, indices.size(), GL_UNSIGNED_INT,
                           reinterpret_cast<std::size_t>(indices.data()), 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopAttrib();
        glEnable(GL_LIGHTING);
        return;
    }
    // Triangles and fanned polygons go in GL_TRIANGLES batches, quads in GL_QUADS batches.
    GLenum batch = 0;
    auto begin = [&batch](GLenum mode) {
        if (batch == mode)
            return;
        if (batch != 0)
            glEnd();
        glBegin(mode);
        batch = mode;
    };
    for (const ObjFace &f : mesh.m_faces) {
        if (f.count < 3 || !f.cornersValid(nv))
            continue;
        if (f.count == 4) {
            begin(GL_QUADS);
            for (int k = 0; k < 4; ++k)
                glVertex3fv(mesh.m_vertices[f.vertex[k]].data());
        } else {
            begin(GL_TRIANGLES);
            for (int t = 0; t + 2 < f.count; ++t) {
                glVertex3fv(mesh.m_vertices[f.vertex[0]].data());
                glVertex3fv(mesh.m_vertices[f.vertex[t + 1]].data());
                glVertex3fv(mesh.m_vertices[f.vertex[t + 2]].data());
            }
        }
    }
    if (batch != 0)
        glEnd();
    glPopAttrib();
    glEnable(GL_LIGHTING);
}

void uploadMaterialTexture(ObjMaterial &material)
{
    ImageBuffer &img = material.image;
    const std::size_t expected = static_cast<std::size_t>(std::max(img.width, 0)) *
                                 static_cast<std::size_t>(std::max(img.height, 0)) *
                                 static_cast<std::size_t>(std::max(img.channels, 0));
    if (img.data.size() != expected)
        return;
    GLenum format = GL_RGBA;
    switch (img.channels) {
    case 4: format = GL_RGBA; break;
    case 3: format = GL_RGB; break;
    case 1: format = GL_LUMINANCE; break;
    case 0: format = GL_RGBA; break; // empty image: a 0 x 0 texture
    default:
        std::fprintf(stderr, "texture %s: %d bytes per pixel cannot be uploaded\n",
                     material.texture.c_str(), img.channels);
        return;
    }
    if (material.contextIndex < 0 || material.contextIndex >= 4)
        return;
    GLuint &id = material.texIds[material.contextIndex];
    uploadTexture2D(id, format, img.width, img.height, img.data.empty() ? nullptr : img.data.data());
    mxTrace("texid generated %d\n:", static_cast<int>(id));
    mxTrace("texsize %s: %d,%d,%d\n", material.texture.c_str(), img.width, img.height,
                static_cast<int>(img.data.size()));
}

void uploadTexture2D(unsigned int &id, unsigned int format, int width, int height, const void *pixels)
{
    if (id != 0 && glIsTexture(id)) {
        glDeleteTextures(1, &id);
        id = 0;
    }
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows are tightly packed
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    glBindTexture(GL_TEXTURE_2D, 0);
}
