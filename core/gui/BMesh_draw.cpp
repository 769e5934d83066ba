// The OpenGL side of the half-edge mesh: faces, edges and vertices in the edit views' colours.
#include "core/gui/GLDrawing.h"

#include "core/BMesh.h"

#include <GL/gl.h>

void drawBMesh(vrk::BMesh &mesh, int flags)
{
    static const Vec3f kSelectedFace(79.0f / 255.0f, 56.0f / 255.0f, 79.0f / 255.0f);
    static const Vec3f kFace(91.0f / 255.0f, 97.0f / 255.0f, 109.0f / 255.0f);
    static const Vec3f kSelectedVert(175.0f / 255.0f, 175.0f / 255.0f, 48.0f / 255.0f);

    // Pushes every attribute group so the polygon offset, colour material, lighting and point size
    // changed below return to the caller's values at glPopAttrib.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_COLOR_MATERIAL);
    // When the wire (0x2) or points (0x1) are drawn as well, the filled faces are pushed back in
    // depth so lines and points on the same surface still pass the depth test.
    if (flags & 0x3) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    vrk::BMeshIter it;
    if (flags & 0x4) {
        // The mesh's face colour is the base colour; with 0x10 it is replaced at every corner by
        // the selected or unselected face colour.
        glColor3fv(mesh.m_faceColour.data());
        for (vrk::BMeshFace *f = mesh.first_face(&it); f; f = static_cast<vrk::BMeshFace *>(mesh.iter_next(&it))) {
            glBegin(GL_POLYGON);
            if (flags & 0x10)
                glNormal3fv(f->no.data());
            vrk::BMeshLoop *l = f->l_first;
            // Walks the loop ring from l_first for f->len steps, emitting one vertex per corner.
            for (int i = 0; i < f->len; ++i, l = l->next) {
                if (flags & 0x10)
                    glColor3fv(f->head.select ? kSelectedFace.data() : kFace.data());
                if (flags & 0x20)
                    glNormal3fv(l->v->no.data());
                glVertex3fv(l->v->co.data());
            }
            glEnd();
        }
    }
    // Selected vertices are drawn yellow, all others black, for both the wire and the points.
    auto vertColour = [](const vrk::BMeshVert *v) {
        if (v->head.select)
            glColor3fv(kSelectedVert.data());
        else
            glColor3f(0.0f, 0.0f, 0.0f);
    };
    if (flags & 0x2) {
        glBegin(GL_LINES);
        for (vrk::BMeshEdge *e = mesh.first_edge(&it); e; e = static_cast<vrk::BMeshEdge *>(mesh.iter_next(&it))) {
            for (const vrk::BMeshVert *v : {e->v1, e->v2}) {
                vertColour(v);
                glNormal3fv(v->no.data());
                glVertex3fv(v->co.data());
            }
        }
        glEnd();
    }
    if (flags & 0x1) {
        // Points take flat colours without lighting; glPopAttrib turns lighting back on if it was
        // on.
        glDisable(GL_LIGHTING);
        glPointSize(3.0f);
        glBegin(GL_POINTS);
        for (vrk::BMeshVert *v = mesh.first_vert(&it); v; v = static_cast<vrk::BMeshVert *>(mesh.iter_next(&it))) {
            vertColour(v);
            glNormal3fv(v->no.data());
            glVertex3fv(v->co.data());
        }
        glEnd();
    }
    glPopAttrib();
}
