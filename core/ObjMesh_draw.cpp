// The OpenGL side of ObjMesh: fixed-function drawing with the view's draw flags, per-material
// vertex arrays, flat-colour picking and material textures. Runs with the view's context current.
#include "core/ObjMesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

/// The unit normal of a face from its corner triples (zero for degenerate faces).
Vec3f computeFaceNormal(const ObjFace &f, const std::vector<Vec3f> &pos)
{
    // Sums the cross products of the fan triangles that share corner 0, so each triangle counts by
    // its area. For a unit square in the xy plane, the two triangles each add (0,0,1), giving
    // (0,0,2), which normalises to (0,0,1).
    Vec3f n;
    for (int k = 0; k + 2 < f.count; ++k) {
        const Vec3f &a = pos[f.vertex[k]];
        n += (pos[f.vertex[k + 1]] - a).cross(pos[f.vertex[k + 2]] - a);
    }
    // A zero sum (fewer than three corners, or all corners on one line) is returned unchanged
    // instead of being divided by zero.
    const float len = std::sqrt(n.lengthSquared());
    return len > 0.0f ? n / len : n;
}

} // namespace

// Sets the fixed-function material for both faces, with Tr as the alpha of the ambient, diffuse
// and specular colours. When textured, it binds the material's texture for its context slot;
// otherwise it turns texturing off, so the previous slot's texture does not carry over.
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
        // An index outside the four texture slots falls back to slot 0, so texIds is never read
        // out of range.
        const int ctx = m.contextIndex >= 0 && m.contextIndex < 4 ? m.contextIndex : 0;
        glBindTexture(GL_TEXTURE_2D, m.texIds[ctx]);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

// Draws filled faces, then the wireframe, then points, each enabled by its own bit of flags. An
// active override replaces the caller's flags, and the second argument is ignored.
void ObjMesh::draw(int flags, int /*extra*/)
{
    if (!m_visible)
        return;
    // The attributes are pushed before the empty check, so the early return must pop them to keep
    // the attribute stack balanced.
    glPushAttrib(0xFFFFF);
    if (m_vertices.empty()) {
        glPopAttrib();
        return;
    }
    const std::size_t nv = m_vertices.size();
    // Selection flags and colours are grown or cut to the vertex count, so the per-vertex lookups
    // here and in buildVertexArrays stay in range. New vertices start unselected and grey (0.8).
    if (m_selectionFlags.size() != nv)
        m_selectionFlags.resize(nv, 0);
    if (m_colors.size() != nv)
        m_colors.resize(nv, Vec3f(0.8f, 0.8f, 0.8f));
    if (m_overrideOn)
        flags = m_overrideFlags;

    const bool lighting = (flags & kDrawLighting) != 0;
    if (lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);

    // With the wireframe on, filled polygons are pushed back in depth so the lines drawn on top of
    // them are not lost to z-fighting.
    if (flags & kDrawWire) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    if (flags & kDrawFaces)
        drawFaces(flags);

    const int nvi = static_cast<int>(nv);
    if (flags & kDrawWire) {
        // Lines are drawn unlit, so each corner's glColor is what shows: yellow for a selected
        // vertex, white when the whole mesh is selected, otherwise blue.
        glDisable(GL_LIGHTING);
        glColor3f(0.2f, 0.3f, 0.4f);
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        auto corner = [&](int v) {
            if (m_selectionFlags[v])
                glColor3f(1.0f, 1.0f, 0.0f);
            else if (m_selected)
                glColor3f(1.0f, 1.0f, 1.0f);
            else
                glColor3f(0.2f, 0.3f, 0.6f);
            glVertex3fv(m_vertices[v].data());
        };
        for (const ObjFace &f : m_faces) {
            // Hidden faces and faces with corner indices outside the vertex list draw no edges.
            if (f.hidden || !f.cornersValid(nvi))
                continue;
            // Each corner is paired with the next and the last wraps to corner 0; a triangle gives
            // 0-1, 1-2 and 2-0. An edge shared by two faces is drawn twice.
            for (int i = 0; i < f.count; ++i) {
                corner(f.vertex[i]);
                corner(f.vertex[(i + 1) % f.count]);
            }
        }
        glEnd();
        glColor3f(1.0f, 1.0f, 1.0f);
    }

    if (flags & kDrawPoints) {
        if (lighting)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glPointSize(5.0f);
        glBegin(GL_POINTS);
        // Normals are sent only when lighting is on and there is one for every vertex; otherwise
        // the points use the current normal.
        const bool withNormals = lighting && m_normals.size() >= nv;
        for (std::size_t i = 0; i < nv; ++i) {
            if (m_selectionFlags[i])
                glColor3f(1.0f, 1.0f, 0.0f);
            else
                glColor3f(0.2f, 0.3f, 0.6f);
            if (withNormals)
                glNormal3fv(m_normals[i].data());
            glVertex3fv(m_vertices[i].data());
        }
        glEnd();
        glColor3f(1.0f, 1.0f, 1.0f);
        glPointSize(1.0f);
    }

    // Lighting is enabled after the pop whatever the flags asked for, so drawing that follows
    // starts with GL_LIGHTING on.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
    glEnable(GL_LIGHTING);
    // Storing the flags used here lets drawFaces see that nothing changed on the next frame and
    // skip rebuilding the arrays.
    m_lastDrawFlags = flags;
}

void ObjMesh::drawFaces(int flags)
{
    if (m_overrideOn)
        flags = m_overrideFlags;
    // The arrays depend on the flags (kDrawSmooth chooses the corner normals), so any change of
    // flags marks them stale and forces a rebuild.
    if (flags != m_lastDrawFlags) {
        m_dirty = true;
        m_lastDrawFlags = flags;
    }
    if (m_dirty)
        buildVertexArrays(flags);

    // Texturing needs texture coordinates and colouring needs per-vertex colours; without them the
    // flag bit is ignored.
    const bool textured = (flags & kDrawTexture) && !m_texcoords.empty();
    const bool coloured = (flags & kDrawColours) && !m_colors.empty();

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (textured) {
        // Blending by source alpha lets a material's Tr, set as its alpha by applyMaterial, make
        // textured faces see-through.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    const std::size_t slots = m_vaPositions.size();
    for (std::size_t s = 0; s < slots; ++s) {
        // Slot s takes material s. With no materials the default material is used, and the min
        // keeps the index on the last material.
        const ObjMaterial &mat = m_materials.empty() ? g_defaultObjMaterial : m_materials[std::min(s, m_materials.size() - 1)];
        // The material is applied before the empty check, so an empty slot still changes the
        // current material and texture binding.
        applyMaterial(mat, textured);
        const std::vector<Vec3f> &pos = m_vaPositions[s];
        if (pos.empty())
            continue;
        glVertexPointer(3, GL_FLOAT, 0, pos.data());
        glNormalPointer(GL_FLOAT, 0, m_vaNormals[s].data());
        // Arrays built before texture coordinates or colours appeared are not read.
        const bool slotTex = textured && s < m_vaTexcoords.size() && m_vaTexcoords[s].size() == pos.size();
        const bool slotCol = coloured && s < m_vaColors.size() && m_vaColors[s].size() == pos.size();
        if (slotTex) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, m_vaTexcoords[s].data());
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (slotCol) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, 0, m_vaColors[s].data());
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
        }
        // Each slot holds whole triangles as three consecutive corners, so its size is always a
        // multiple of three.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pos.size()));
    }

    // The client arrays are switched off again so later immediate-mode drawing does not read these
    // pointers.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_BLEND);
}

void ObjMesh::buildVertexArrays(int flags)
{
    if (m_overrideOn)
        flags = m_overrideFlags;
    const int nm = static_cast<int>(m_materials.size());
    const std::size_t slots = static_cast<std::size_t>(std::max(1, nm));
    const int nv = static_cast<int>(m_vertices.size());
    const int nn = static_cast<int>(m_normals.size());
    const int nt = static_cast<int>(m_texcoords.size());
    const bool haveTex = nt > 0;
    const bool haveCol = !m_colors.empty();
    const bool smooth = (flags & kDrawSmooth) != 0;

    // Returns -1 for a face that is left out: hidden, with a bad corner index, or, when materials
    // exist, with no material or a material out of range. With no materials every face goes to
    // slot 0.
    auto slotOf = [&](const ObjFace &f) -> int {
        if (f.hidden || !f.cornersValid(nv))
            return -1;
        if (nm == 0)
            return 0;
        return f.material >= 0 && f.material < nm ? f.material : -1;
    };

    // A first pass counts the corners per slot so each array is reserved once. A polygon with n
    // corners fans into n-2 triangles, so a pentagon adds 9 corners.
    std::vector<std::size_t> corners(slots, 0);
    for (const ObjFace &f : m_faces) {
        const int s = slotOf(f);
        if (s >= 0 && f.count >= 3)
            corners[s] += 3 * static_cast<std::size_t>(f.count - 2);
    }
    // assign empties the arrays of the previous build and makes one per slot.
    m_vaPositions.assign(slots, {});
    m_vaNormals.assign(slots, {});
    m_vaTexcoords.assign(slots, {});
    m_vaColors.assign(slots, {});
    for (std::size_t s = 0; s < slots; ++s) {
        m_vaPositions[s].reserve(corners[s]);
        m_vaNormals[s].reserve(corners[s]);
        if (haveTex)
            m_vaTexcoords[s].reserve(corners[s]);
        if (haveCol)
            m_vaColors[s].reserve(corners[s]);
    }

    const Vec3f grey(0.8f, 0.8f, 0.8f);
    for (std::size_t d = 0; d < m_faces.size(); ++d) {
        const ObjFace &f = m_faces[d];
        const int s = slotOf(f);
        if (s < 0 || f.count < 3)
            continue;
        // Face normals are missing when a reader kept the file's normals.
        const Vec3f faceN = d < m_faceNormals.size() ? m_faceNormals[d] : computeFaceNormal(f, m_vertices);
        for (int t = 0; t + 2 < f.count; ++t) {
            // The polygon is fanned from corner 0: for a quad, t=0 gives corners (0,1,2) and t=1
            // gives (0,2,3).
            const int tri[3] = {0, t + 1, t + 2};
            for (int c : tri) {
                const int v = f.vertex[c];
                m_vaPositions[s].push_back(m_vertices[v]);
                const int ni = f.normal[c];
                // A corner without a normal takes its face's normal.
                m_vaNormals[s].push_back(smooth && ni >= 0 && ni < nn ? m_normals[ni] : faceN);
                if (haveTex) {
                    const int ti = f.texcoord[c];
                    // A corner without a valid texture index gets (0,0), so the texture array
                    // stays the same length as the positions.
                    m_vaTexcoords[s].push_back(ti >= 0 && ti < nt ? m_texcoords[ti] : Vec2f(0.0f, 0.0f));
                }
                if (haveCol)
                    m_vaColors[s].push_back(v < static_cast<int>(m_colors.size()) ? m_colors[v] : grey);
            }
        }
    }
    m_dirty = false;
}

// Draws the mesh unlit in a single colour, so that the colour read back at a pixel identifies this
// mesh.
void ObjMesh::drawForPicking(const Vec3f &colour)
{
    if (m_pickable == 0 || !m_visible || m_vertices.empty() || m_faces.empty())
        return;
    glDisable(GL_LIGHTING);
    glPushAttrib(0xC23);
    glColor3f(colour.x, colour.y, colour.z);
    const int nv = static_cast<int>(m_vertices.size());
    // Triangles and fanned polygons go in GL_TRIANGLES batches, quads in GL_QUADS batches.
    GLenum batch = 0;
    // A new glBegin/glEnd pair is started only when the primitive changes, so faces of the same
    // kind share one batch. For example, tri, tri, quad, tri gives three batches.
    auto begin = [&batch](GLenum mode) {
        if (batch == mode)
            return;
        if (batch != 0)
            glEnd();
        glBegin(mode);
        batch = mode;
    };
    for (const ObjFace &f : m_faces) {
        // Hidden faces are not skipped here, unlike in draw.
        if (f.count < 3 || !f.cornersValid(nv))
            continue;
        if (f.count == 4) {
            begin(GL_QUADS);
            for (int k = 0; k < 4; ++k)
                glVertex3fv(m_vertices[f.vertex[k]].data());
        } else {
            begin(GL_TRIANGLES);
            for (int t = 0; t + 2 < f.count; ++t) {
                glVertex3fv(m_vertices[f.vertex[0]].data());
                glVertex3fv(m_vertices[f.vertex[t + 1]].data());
                glVertex3fv(m_vertices[f.vertex[t + 2]].data());
            }
        }
    }
    // Closes the last open batch; if no face was drawn, no batch was opened.
    if (batch != 0)
        glEnd();
    glPopAttrib();
    glEnable(GL_LIGHTING);
}

void ObjMesh::uploadMaterialTexture(ObjMaterial &material)
{
    ImageBuffer &img = material.image;
    // The byte count must be exactly width × height × channels, with negative values counted as
    // zero. A 256 × 128 RGB image needs 98304 bytes, and any other size skips the upload silently.
    const std::size_t expected = static_cast<std::size_t>(std::max(img.width, 0)) *
                                 static_cast<std::size_t>(std::max(img.height, 0)) *
                                 static_cast<std::size_t>(std::max(img.channels, 0));
    if (img.data.size() != expected)
        return;
    GLenum format = GL_RGBA;
    // The channel count picks the pixel format. Two channels, or more than four, are refused with
    // a message.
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
    // Textures are kept per context slot, and an index outside 0..3 uploads nothing.
    if (material.contextIndex < 0 || material.contextIndex >= 4)
        return;
    GLuint &id = material.texIds[material.contextIndex];
    // Any texture already in this slot is deleted first, so uploading again does not leave the old
    // texture name allocated.
    if (id != 0 && glIsTexture(id)) {
        glDeleteTextures(1, &id);
        id = 0;
    }
    glGenTextures(1, &id);
    std::printf("texid generated %d\n:", static_cast<int>(id));
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::printf("texsize %s: %d,%d,%d\n", material.texture.c_str(), img.width, img.height,
                static_cast<int>(img.data.size()));
    // Unpack alignment is set to 1 and restored afterwards. A 5-pixel RGB row is 15 bytes, which
    // the usual 4-byte alignment would read as 16.
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows are tightly packed
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), img.width, img.height, 0, format,
                 GL_UNSIGNED_BYTE, img.data.empty() ? nullptr : img.data.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    // Unbinding keeps later texture calls from changing this texture.
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Points every current material at one texture slot, which applyMaterial and uploadMaterialTexture
// both read; materials added later keep their own index.
void ObjMesh::setContextIndex(int index)
{
    for (ObjMaterial &m : m_materials)
        m.contextIndex = index;
}
