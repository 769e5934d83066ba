// The mouse side of the edit view: the pick pass, selection by click, the translate gizmo and
// its drag, camera turn, pan and reset. Geometry and drag arithmetic live in TranslateGizmo.
#include "views/BaseMeshViewer.h"

#include <algorithm>

#include "core/ObjMesh.h"
#include "views/TranslateGizmo.h"
#include "core/Log.h"

#include <QGLFramebufferObject>
#include <QMouseEvent>

#include <cstdio>

namespace {

/// The view matrix after a pan by delta pixels: the scene follows the cursor.
Mat4f pannedMatrix(const Mat4f &viewMatrix, const Mat4f &modelView, const QPoint &delta, int width,
                   int height, float viewDistance)
{
    if (width <= 0 || height <= 0)
        return viewMatrix;
    // The pan is measured in the camera's frame: the pixel delta becomes a fraction of the window,
    // is turned back through the inverse of the model-view rotation, and is scaled by
    // viewDistance. For example, a delta of (100, 0) in an 800-wide window gives screen.x =
    // -0.125; with no rotation and viewDistance 10, w.x = -1.25, so the translation x grows by
    // 1.25.
    const Mat3f r = modelView.getRotationPart();
    const Vec3f screen(-static_cast<float>(delta.x()) / static_cast<float>(width),
                       static_cast<float>(delta.y()) / static_cast<float>(height), 0.0f);
    const Vec3f w = (r.inverse() * screen) * viewDistance;
    Mat4f m = viewMatrix;
    // Elements 12 to 14 hold the translation of the column-major matrix, and only they change.
    m[12] -= w.x;
    m[13] -= w.y;
    m[14] -= w.z;
    return m;
}

} // namespace

void BaseMeshViewer::initPickElements()
{
    fillPickElementTable(m_pickElements);
}

const PickElement *BaseMeshViewer::findPickElement(unsigned int id) const
{
    return lookupPickElement(m_pickElements, id);
}

int BaseMeshViewer::pickIdAt(const QPoint &pos)
{
    return ::pickIdAt(pickImage(), pos);
}

void BaseMeshViewer::renderPickImage()
{
    if (!m_pickFbo || !m_pickFbo->isValid()) {
        // Without a usable pick framebuffer, the image is emptied so that no earlier frame's ids
        // are read.
        m_pickImage = QImage();
        return;
    }
    m_pickFbo->bind();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Lighting, texturing, blending and dither would alter the id colours, so they are off until
    // glPopAttrib restores them.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    // A click picks what the picture shows on top (see initializeGL).
    glDepthFunc(GL_LEQUAL);
    m_camera.apply();

    if (m_objectMode == 0 && m_editMesh) {
        glPushMatrix();
        glMultMatrixf(m_viewNode.getMatrix().data());
        // Vertex ids run from kVertexPickBase in m_vertices order, which is the order pickVertex
        // reverses by subtracting that base.
        glPointSize(20.0f);
        glBegin(GL_POINTS);
        int id = kVertexPickBase;
        for (const Vec3f &v : m_editMesh->m_vertices) {
            const Vec3f c = idToColour(id++);
            glColor3f(c.x, c.y, c.z);
            glVertex3fv(v.data());
        }
        glEnd();
        glPopMatrix();
    }

    glPushMatrix();
    glMultMatrixf(m_viewNode.getMatrix().data());
    // Meshes get ids from kMeshPickBase, which pickSelect and mousePressEvent test against
    // kMeshPickRange.
    m_share_nodes.drawIdColours(kMeshPickBase);
    glPopMatrix();

    // The gizmo is drawn last with 8-wide lines, where the shown gizmo uses 1, so its handles are
    // easier to hit and, under GL_LEQUAL, win ties with meshes.
    drawGizmo(true, 10.0f, 8.0f);

    glPopAttrib();
    m_pickFbo->release();
    m_pickImage = m_pickFbo->toImage();
}

void BaseMeshViewer::drawGizmo(bool forPicking, float pointSize, float lineWidth)
{
    if (m_selectedSet.empty() || m_share_nodes.getChildCount() == 0)
        return;
    Vec3f centre;
    if (!TranslateGizmo::selectionCentre(m_selectedSet, true, centre))
        return;
    // The handles take the translation of the first entry of the selection.
    const Vec3f t = m_selectedSet.begin()->first->getTranslation();
    const std::array<Vec3f, 4> points =
        TranslateGizmo::handlePoints(m_camera, m_viewNode.getMatrix(), centre, t);
    TranslateGizmo::draw(points, m_gizmoAxes, m_hoverAxes, forPicking, pointSize, lineWidth);
}

std::array<Vec3f, 4> BaseMeshViewer::computeDragAxes() const
{
    Vec3f centre;
    if (m_selectedSet.empty() || m_share_nodes.getChildCount() == 0 ||
        !TranslateGizmo::selectionCentre(m_selectedSet, false, centre))
        return {};
    return TranslateGizmo::dragAxes(m_camera, m_viewNode.getMatrix(), centre);
}

int BaseMeshViewer::pickVertex(const QPoint &pos)
{
    const int id = pickIdAt(pos);
    mxTrace("sid:%d\n", id);
    int vertex = -1;
    if (m_editMesh) {
        // For example, an id of kVertexPickBase + 5 gives vertex 5; anything outside 0 to
        // vertexCount - 1 stays -1.
        const int k = id - kVertexPickBase;
        if (k >= 0 && k < m_editMesh->vertexCount())
            vertex = k;
    }
    mxTrace("vid:%d\n", vertex);
    return vertex;
}

void BaseMeshViewer::pickSelect(int id, bool grow)
{
    const int k = id - kMeshPickBase;
    if (k < 0 || k >= kMeshPickRange)
        return;
    // The first mesh of the walk counts as no mesh: a click on it clears the selection.
    if (k == 0) {
        m_pressedElement = nullptr;
        clearSelection();
        emit notifySelection();
        return;
    }
    Renderable *found = nullptr;
    GLNode *node = nullptr;
    if (!m_share_nodes.findMesh(k, found, node))
        return;
    ObjMesh *mesh = dynamic_cast<ObjMesh *>(found);
    if (!mesh || !node)
        return;
    // Without grow, the click replaces the selection; with grow, it adds the mesh to it.
    if (!grow)
        clearSelection();
    mesh->setSelected(true);
    m_selectedSet.emplace(node, mesh);
    emit notifySelection();
}

void BaseMeshViewer::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    const QPoint pos = event->pos();
    m_lastPos = m_pressPos = pos;
    m_pressedElement = nullptr;
    // The buttons held at press are kept, because mouseMoveEvent decides between turning, dragging
    // and panning by them, not by the move's own buttons.
    m_pressButtons = static_cast<int>(event->buttons());

    m_pickId = pickIdAt(pos);
    m_pressedElement = findPickElement(static_cast<unsigned int>(m_pickId));
    mxTrace("sid:%d\n", m_pickId);
    if (m_pressedElement) {
        mxTrace("opid:%d\n", m_pressedElement->identifier);
        if (isTranslateHandle(m_pressedElement))
            m_drag.press(m_pressedElement->identifier, pos, m_selectedSet, computeDragAxes());
    }

    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool onMesh = m_pickId - kMeshPickBase >= 0 && m_pickId - kMeshPickBase < kMeshPickRange;
    // Modifiers must match exactly, so Shift or Alt with a click neither selects nor turns.
    if (mods == Qt::ControlModifier && event->button() == Qt::LeftButton) {
        if (onMesh)
            pickSelect(m_pickId, true);
        else if (!isTranslateHandle(m_pressedElement))
            clearSelection();
    } else if (mods == Qt::NoModifier && event->button() == Qt::LeftButton) {
        if (onMesh) {
            pickSelect(m_pickId, false);
        } else if (!isTranslateHandle(m_pressedElement)) {
            clearSelection();
            emit notifySelection();
        }
        // The arcball is anchored on every plain left press, also on a handle.
        m_camera.arcballClick(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    } else if (mods == Qt::NoModifier && event->button() == Qt::MiddleButton) {
        // Back to the framed view: undoes turn, zoom and pan since the last framing.
        m_camera.lookAt(m_eye, m_target, g_upVector);
        m_camera.setScale(Vec3f(1.0f, 1.0f, 1.0f));
        m_viewNode.setMatrix(m_sceneOffset);
    }
    update();
}

void BaseMeshViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();

    // Hover highlight; frozen while an element is pressed.
    m_hoverElement = nullptr;
    if (!m_pressedElement) {
        m_hoverAxes = 0;
        m_pickId = pickIdAt(pos);
        m_hoverElement = findPickElement(static_cast<unsigned int>(m_pickId));
        if (isTranslateHandle(m_hoverElement))
            m_hoverAxes |= 1 << (m_hoverElement->identifier - 1);
    }

    const bool plain = event->modifiers() == Qt::NoModifier;
    if (plain && m_pressButtons == Qt::LeftButton) {
        if (m_rotateEnabled)
            m_camera.arcballDrag(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
        if (m_drag.isPressed()) {
            bool started = false;
            const int moved = m_drag.update(pos, m_selectedSet, m_camera.getScale().x,
                                            m_viewDistance, &started);
            if (started)
                emit notifyMoving();
            // sortShareNodes orders nodes by z translation and waits while any drag is moving, so
            // this only requests the reorder.
            if (m_drag.handle() == 3)
                m_sortPending = true;
            // The selection listeners are told once per node the drag moved.
            for (int i = 0; i < moved; ++i)
                emit notifyPosScale();
        }
    }
    if (plain && m_pressButtons == Qt::RightButton && m_panEnabled) {
        m_viewNode.setMatrix(pannedMatrix(m_viewNode.getMatrix(), m_camera.getModelViewMatrix(),
                                          pos - m_lastPos, width(), height(), m_viewDistance));
    }
    // Pan deltas are taken from the previous move, so this runs on every move even when nothing
    // changed.
    m_lastPos = pos;
}

void BaseMeshViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.end())
        emit notifyReady();
    // A right press also pans, so a right drag in object mode 0 picks the vertex under the release
    // point.
    if (event->button() == Qt::RightButton && m_objectMode == 0 && m_editMesh)
        pickEditVertex(event->pos(), event->modifiers());
    m_pressButtons = 0;
    m_pressedElement = nullptr;
}

bool BaseMeshViewer::cancelDrag()
{
    if (!m_drag.isPressed())
        return false;
    // This is read before cancel so that it reports the drag as it stood.
    const bool moving = m_drag.isMoving();
    const int restored = m_drag.cancel(m_selectedSet);
    // The button may still be held: later moves neither drag nor turn the camera.
    m_pressedElement = nullptr;
    m_pressButtons = 0;
    if (moving) {
        for (int i = 0; i < restored; ++i)
            emit notifyPosScale();
        // notifyReady is sent only when the drag had started moving, matching the notifyMoving
        // sent when it began.
        emit notifyReady();
    }
    update();
    return true;
}

void BaseMeshViewer::pickEditVertex(const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    // Only Shift, Control and Alt count; other modifier bits, such as the keypad one, are dropped.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int v = pickVertex(pos);
    if (v < 0)
        return;
    // A plain pick makes v the only picked vertex; Shift toggles it. For example, with {3, 7}
    // picked, Shift on 7 leaves {3}, and Shift on 4 gives {3, 7, 4}. Any other held combination
    // changes nothing.
    if (held == Qt::NoModifier) {
        m_editMesh->selectVertex(v, 0);
        m_pickedVertices.assign(1, v);
    } else if (held == Qt::ShiftModifier) {
        auto it = std::find(m_pickedVertices.begin(), m_pickedVertices.end(), v);
        if (it != m_pickedVertices.end()) {
            m_editMesh->selectVertex(v, 2);
            m_pickedVertices.erase(it);
        } else {
            m_editMesh->selectVertex(v, 1);
            m_pickedVertices.push_back(v);
        }
    }
    update();
}
