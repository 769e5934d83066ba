/*
 * Computes the translate gizmo's geometry and drag arithmetic, and draws it with immediate-mode
 * OpenGL. selectionCentre finds a bounding-box centre. handlePoints turns that centre into world
 * points whose axes each span kAxisPixels on screen, and draw renders them in colour or in
 * identifier colours for picking. dragAxes gives the screen axis vectors that a drag stores at the
 * press. dragDistance and draggedTranslation turn mouse travel along one of those vectors into a
 * new translation. None of the functions keep state between calls.
 */
#include "views/TranslateGizmo.h"

#include "core/gui/GLCamera.h"
#include "core/GLNode.h"
#include "core/ObjMesh.h"
#include "core/Renderable.h"

#include <QPoint>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// Ids 1..3 move along one axis, 4..6 along two (xy, yz, zx) and 7 along all three;
// draggedTranslation scales the chosen row by the drag amount.
const Vec3f g_translateAxisMasks[7] = {
    Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1), Vec3f(1, 1, 0),
    Vec3f(0, 1, 1), Vec3f(1, 0, 1), Vec3f(1, 1, 1),
};

bool TranslateGizmo::selectionCentre(const SceneNodeMap &selection, bool requirePickable, Vec3f &centre)
{
    if (selection.empty())
        return false;
    // The bounds start at plus or minus 1e15 so the first box replaces both. If every mesh is
    // null, any stays false and the call returns false instead of giving the centre of this
    // starting box.
    Vec3f lo(1e15f, 1e15f, 1e15f);
    Vec3f hi(-1e15f, -1e15f, -1e15f);
    bool any = false;
    for (const auto &entry : selection) {
        const ObjMesh *mesh = entry.second;
        if (!mesh)
            continue;
        // One non-pickable mesh fails the whole call, even after other boxes were merged, and
        // centre is left untouched.
        if (requirePickable && mesh->m_pickable == 0)
            return false;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh->m_bbMin[k]);
            hi[k] = std::max(hi[k], mesh->m_bbMax[k]);
        }
        any = true;
    }
    if (!any)
        return false;
    // Example: x ranges [0,2] and [4,6] give lo 0, hi 6 and centre x 3.
    centre = (lo + hi) * 0.5f;
    return true;
}

std::array<Vec3f, 4> TranslateGizmo::handlePoints(const GLCamera &camera, const Mat4f &viewMatrix,
                                                  const Vec3f &centre, const Vec3f &nodeTranslation)
{
    // The 100-unit offsets only fix a direction; their length is replaced on screen below.
    std::array<Vec3f, 4> p = {centre, centre + Vec3f(100, 0, 0), centre + Vec3f(0, 100, 0),
                              centre + Vec3f(0, 0, 100)};
    std::array<Vec3f, 4> q;
    for (int i = 0; i < 4; ++i) {
        p[i] = viewMatrix.transformPoint(p[i] + nodeTranslation);
        q[i] = camera.getScreenCoords(p[i]);
    }
    for (int j = 1; j < 4; ++j) {
        const Vec3f dir = q[j] - q[0];
        const float len = dir.length();
        // An axis seen exactly end-on has no direction on screen; it collapses onto the centre.
        q[j] = len > 0.0f ? q[0] + dir * (kAxisPixels / len) : q[0];
    }
    // The screen points are mapped back to world coordinates so that draw can issue them under the
    // camera transform.
    for (int i = 0; i < 4; ++i)
        p[i] = camera.getWorldCoords(q[i]);
    return p;
}

void TranslateGizmo::draw(const std::array<Vec3f, 4> &p, int axes, int hoverAxes, bool forPicking,
                          float pointSize, float lineWidth)
{
    // glPopAttrib restores the lighting, blend, size and width state changed here. The depth
    // buffer is cleared and depth testing turned off, so the handles draw over the scene.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LINE_SMOOTH);
    if (!forPicking) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        // With blending off, identifier colours reach the pick buffer unmixed with what lies
        // behind them.
        glDisable(GL_BLEND);
    }
    glDisable(GL_DEPTH_TEST);
    glPointSize(pointSize);
    glLineWidth(lineWidth);

    struct Axis
    {
        int bit;
        int id;
        Vec4f line;
        Vec4f end;
    };
    // Each entry ties a bit of axes to its pick id and to point index a + 1. Note that y is drawn
    // blue and z green.
    const Axis list[3] = {
        {kAxisX, 1, Vec4f(0.8f, 0.0f, 0.0f, 0.7f), Vec4f(0.8f, 0.0f, 0.0f, 1.0f)},
        {kAxisY, 2, Vec4f(0.0f, 0.0f, 0.8f, 0.7f), Vec4f(0.0f, 0.0f, 0.8f, 1.0f)},
        {kAxisZ, 3, Vec4f(0.0f, 0.8f, 0.0f, 0.7f), Vec4f(0.0f, 0.8f, 0.0f, 1.0f)},
    };
    const Vec4f hover(0.8f, 0.8f, 0.0f, 0.7f);
    auto colour = [forPicking](const Vec4f &c, int id) {
        if (forPicking) {
            const Vec3f idc = idToColour(id);
            glColor4f(idc.x, idc.y, idc.z, 1.0f);
        } else {
            glColor4f(c.x, c.y, c.z, c.w);
        }
    };

    glBegin(GL_LINES);
    for (int a = 0; a < 3; ++a) {
        if (!(axes & list[a].bit))
            continue;
        // The hover colour replaces only the line; the end points keep their axis colour.
        colour((hoverAxes & list[a].bit) ? hover : list[a].line, list[a].id);
        glVertex3fv(p[0].data());
        glVertex3fv(p[a + 1].data());
    }
    glEnd();

    glBegin(GL_POINTS);
    // The centre point is drawn only in the visible pass, so the pick pass never returns an id for
    // it.
    if (!forPicking && (axes & kCentre)) {
        glColor4f(1.0f, 1.0f, 0.0f, 0.7f);
        glVertex3fv(p[0].data());
    }
    for (int a = 0; a < 3; ++a) {
        if (!(axes & list[a].bit))
            continue;
        colour(list[a].end, list[a].id);
        glVertex3fv(p[a + 1].data());
    }
    glEnd();

    if (!forPicking)
        glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}

std::array<Vec3f, 4> TranslateGizmo::dragAxes(const GLCamera &camera, const Mat4f &viewMatrix,
                                              const Vec3f &centre)
{
    const Vec3f s = camera.getScale();
    // Each offset is divided by the camera scale on its axis. Every vector is taken relative to
    // q[0], so element 0 is zero.
    const std::array<Vec3f, 4> p = {centre, centre + Vec3f(100.0f / s.x, 0, 0),
                                    centre + Vec3f(0, 100.0f / s.y, 0),
                                    centre + Vec3f(0, 0, 100.0f / s.z)};
    std::array<Vec3f, 4> q;
    for (int i = 0; i < 4; ++i)
        q[i] = camera.getScreenCoords(viewMatrix.transformPoint(p[i]));
    std::array<Vec3f, 4> axes;
    for (int i = 0; i < 4; ++i)
        axes[i] = q[i] - q[0];
    return axes;
}

float TranslateGizmo::dragDistance(const Vec3f &a, const QPoint &press, const QPoint &pos)
{
    const float len = std::sqrt(a.x * a.x + a.y * a.y);
    // The negated test also treats a NaN length as no axis.
    if (!(len > 0.0f))
        return 0.0f;
    const float dx = static_cast<float>(pos.x() - press.x());
    // Widget y grows downwards, window y (the axes) upwards.
    const float dy = static_cast<float>(press.y() - pos.y());
    // Example: axis (3,4) has unit (0.6,0.8). The mouse moves 10 right and 5 up (pos.y 5 less than
    // press.y), giving 6 + 4 = 10 pixels.
    return (a.x / len) * dx + (a.y / len) * dy;
}

Vec3f TranslateGizmo::draggedTranslation(const Vec3f &start, int handleId, float distance,
                                         float cameraScaleX, float viewDistance)
{
    // Out-of-range ids return start unchanged, which also keeps the mask index inside the table.
    if (handleId < 1 || handleId > 7)
        return start;
    const float f = distance / cameraScaleX;
    // Example: distance 50, cameraScaleX 2, viewDistance 10 and handle 4 (xy) give f = 25 and 25 *
    // 10 * 0.01 = 2.5, so the result is start + (2.5, 2.5, 0).
    return start + g_translateAxisMasks[handleId - 1] * (f * viewDistance * 0.01f);
}
