// The edit view as a renderer: GL set-up, the frame, the grid, per-view textures, framing, wheel
// and keyboard. The scene drawn in parts is in BaseMeshViewer_frame.cpp, the see-through shells in
// BaseMeshViewer_shells.cpp, the mouse side in BaseMeshViewer_mouse.cpp, the shared scene in
// BaseMeshViewer_scene.cpp.
#include "views/BaseMeshViewer.h"

#include <cmath>

#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "core/Log.h"
#include "views/SceneDraw.h"

#include <QGLFramebufferObject>
#include <QKeyEvent>
#include <QTimerEvent>
#include <QWindow>
#include <QWheelEvent>

#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

/// Draw flags used when the main window set none before the first paint.
constexpr int kDefaultDrawFlags = 0xE6;

/// Calls fn for every mesh of the root's children and of their children.
template <class Fn>
void forTopTwoLevels(GLNode &root, Fn fn)
{
    for (GLNode &child : root.children()) {
        for (Renderable *r : child.meshes())
            if (ObjMesh *mesh = dynamic_cast<ObjMesh *>(r))
                fn(*mesh);
        for (GLNode &grandChild : child.children())
            for (Renderable *r : grandChild.meshes())
                if (ObjMesh *mesh = dynamic_cast<ObjMesh *>(r))
                    fn(*mesh);
    }
}

/// The one clock of all edit views: each tick asks every view whether its picture changed. It
/// runs at the upper rate while something changes or the user works in a view, and slows down
/// after half a second without a change, so an idle editor wakes up only a few times a second.
/// While a scene is drawn in parts it ticks at every turn of the event loop.
class ViewTicker : public QObject
{
public:
    enum class Rate { Parts, Fast, Slow };
    static constexpr int kPartsMs = 0;
    static constexpr int kFastMs = 20;
    static constexpr int kSlowMs = 100;
    static constexpr int kIdleTicksBeforeSlow = 25;

    static ViewTicker &instance()
    {
        static ViewTicker ticker;
        return ticker;
    }
    void add(BaseMeshViewer *view)
    {
        m_views.push_back(view);
        wake();
    }
    void remove(BaseMeshViewer *view)
    {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
        if (m_views.empty() && m_timerId) {
            killTimer(m_timerId);
            m_timerId = 0;
            m_rate = Rate::Slow;
        }
    }
    /// Back to the upper rate.
    void wake()
    {
        if (m_rate != Rate::Parts || !m_timerId)
            setRate(Rate::Fast);
    }
    /// The views made so far, oldest first.
    const std::vector<BaseMeshViewer *> &views() const { return m_views; }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timerId)
            return;
        bool changed = false;
        // A view may be destroyed by what a repaint request sets off: walk a copy.
        const std::vector<BaseMeshViewer *> views = m_views;
        // Scenes are drawn (a part of a large one) in one view per tick, in turn: the event loop
        // turns, and takes input, after every part, not after a part of each view.
        std::vector<BaseMeshViewer *> drawing;
        for (BaseMeshViewer *view : views)
            if (view->isVisible() && view->sceneToDraw())
                drawing.push_back(view);
        BaseMeshViewer *turn = drawing.empty() ? nullptr : drawing[m_partTurn++ % drawing.size()];
        for (BaseMeshViewer *view : views) {
            if (view != turn && std::find(drawing.begin(), drawing.end(), view) != drawing.end()) {
                changed = true;
                continue;
            }
            changed = view->repaintIfChanged() || changed;
        }
        // (A scene waiting for a large mesh's buffers made beside the window asks again at the
        // upper rate.)
        const bool parts = std::any_of(drawing.begin(), drawing.end(),
                                       [](const BaseMeshViewer *view) { return !view->sceneWaiting(); });
        if (parts)
            setRate(Rate::Parts);
        else if (changed || m_rate == Rate::Parts)
            setRate(Rate::Fast);
        else if (m_rate == Rate::Fast && ++m_idleTicks >= kIdleTicksBeforeSlow)
            setRate(Rate::Slow);
    }

private:
    void setRate(Rate rate)
    {
        m_idleTicks = 0;
        if (m_timerId && rate == m_rate)
            return;
        if (m_timerId)
            killTimer(m_timerId);
        m_rate = rate;
        m_timerId = rate == Rate::Parts ? startTimer(kPartsMs)
                                        : startTimer(rate == Rate::Fast ? kFastMs : kSlowMs, Qt::CoarseTimer);
    }

    std::vector<BaseMeshViewer *> m_views;
    std::size_t m_partTurn = 0;
    int m_timerId = 0;
    Rate m_rate = Rate::Slow;
    int m_idleTicks = 0;
};

/// A view whose context the next view's context shares its objects with (the meshes' buffers
/// are then uploaded once for all views): the oldest view with a valid context, or none.
const QGLWidget *shareView()
{
    for (const BaseMeshViewer *view : ViewTicker::instance().views())
        if (view->context() && view->context()->isValid())
            return view;
    return nullptr;
}

} // namespace

void BaseMeshViewer::wakeViews()
{
    ViewTicker::instance().wake();
}

BaseMeshViewer::BaseMeshViewer(QWidget *parent)
    : QGLWidget(parent, shareView())
{
    initPickElements();
    // GL work waits for initializeGL; the context is not touched here.
    ViewTicker::instance().add(this);
    setMouseTracking(true);
}

BaseMeshViewer::~BaseMeshViewer()
{
    ViewTicker::instance().remove(this);
    m_sceneDraw.reset();
    if (m_pickFbo || m_sceneFbo || m_shownFbo) {
        makeCurrent();
        delete m_pickFbo;
        delete m_sceneFbo;
        delete m_shownFbo;
        m_pickFbo = m_sceneFbo = m_shownFbo = nullptr;
        doneCurrent();
    }
}

void BaseMeshViewer::initializeGL()
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // Of two surfaces at one depth the one drawn later shows (the scene is drawn in stacking
    // order, see sortShareNodes).
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    if (m_drawFlags == 0)
        m_drawFlags = kDefaultDrawFlags;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    m_camera.lookAt(m_eye, m_target, g_upVector);
    recreatePickFbo();
    // A context made anew holds none of the cached pictures yet.
    ResourceManager::getInstance()->forgetUploads(m_viewIndex);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        mxTrace("%s\n", reinterpret_cast<const char *>(gluErrorString(error)));
}

void BaseMeshViewer::recreatePickFbo()
{
    delete m_pickFbo;
    QGLFramebufferObjectFormat format;
    format.setAttachment(QGLFramebufferObject::CombinedDepthStencil);
    format.setMipmap(true);
    m_pickFbo = new QGLFramebufferObject(size(), format);
    m_pickValid = false;
    if (!m_pickFbo->isValid())
        mxTrace("error: invalid depth fbo!\n");
}

void BaseMeshViewer::resizeGL(int w, int h)
{
    m_camera.setViewport(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h));
    m_aspect = static_cast<float>(w) / static_cast<float>(h == 0 ? 1 : h);
    applyProjection();
    recreatePickFbo();
    updateAllMat();
}

void BaseMeshViewer::setMaterialContext()
{
    const int index = m_viewIndex;
    forTopTwoLevels(m_share_nodes, [index](ObjMesh &mesh) { mesh.setContextIndex(index); });
}

void BaseMeshViewer::paintGL()
{
    makeCurrent();
    sortShareNodes();
    // The scene (at once, or its next part), then what the view shows: the last whole scene with
    // the gizmo and the grid.
    const bool whole = drawScene(sceneDigest());
    present();
    ++m_paintCount;
    if (whole)
        m_paintedDigest = frameDigest();
    m_windowChanged = false;
}

void BaseMeshViewer::drawGrid()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int i = -50; i < 50; ++i) {
        const float x = 10.0f * static_cast<float>(i);
        if (i == 0) {
            glLineWidth(5.0f);
            glColor4f(0.5f, 0.2f, 0.2f, 0.9f);
        } else {
            glLineWidth(1.0f);
            glColor4f(0.0f, 1.0f, 1.0f, 0.8f);
        }
        glBegin(GL_LINES);
        glVertex3f(x, -500.0f, 0.0f);
        glVertex3f(x, 500.0f, 0.0f);
        glVertex3f(-500.0f, x, 0.0f);
        glVertex3f(500.0f, x, 0.0f);
        glEnd();
    }
    glPointSize(5.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glPopAttrib();
}

void BaseMeshViewer::updateAllMat()
{
    mxTrace("BaseMeshViewer::updateAllMat\n");
    if (m_viewIndex < 0 || m_viewIndex >= ResourceManager::kContextSlots) {
        mxTrace("BaseMeshViewer::updateAllMat: view index %d out of range\n", m_viewIndex);
        return;
    }
    makeCurrent();
    std::shared_ptr<ResourceManager> cache = ResourceManager::getInstance();
    cache->uploadTextures(m_viewIndex);
    const int index = m_viewIndex;
    forTopTwoLevels(m_share_nodes, [index, &cache](ObjMesh &mesh) {
        for (ObjMaterial &material : mesh.m_materials) {
            if (material.texture.empty())
                continue;
            material.contextIndex = index;
            material.texIds[index] = cache->getTexid(material.texture, index);
        }
    });
}

void BaseMeshViewer::deleteTextures(const std::vector<unsigned int> &ids)
{
    if (ids.empty() || !isValid())
        return;
    makeCurrent();
    glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
    doneCurrent();
}

void BaseMeshViewer::fitSceneInView()
{
    Vec3f lo(1e15f, 1e15f, 1e15f);
    Vec3f hi(-1e15f, -1e15f, -1e15f);
    bool any = false;
    for (const auto &entry : m_share_nodes_set) {
        const ObjMesh *mesh = entry.second;
        if (!mesh)
            continue;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh->m_bbMin[k]);
            hi[k] = std::max(hi[k], mesh->m_bbMax[k]);
        }
        any = true;
    }
    if (any)
        fitBoxInView(lo, hi);
    else
        fitBoxInView(Vec3f(), Vec3f());
}

void BaseMeshViewer::applyProjection()
{
    // The clip planes follow the eye's distance and the framed box, so that a model of any size
    // lies between them (a fixed far plane cut off large models, a fixed near one wasted the
    // depth buffer's precision on them). The far plane never comes nearer than the reference
    // scene's (the phone stands some 500 units out).
    const Vec3f toEye = m_eye - m_target;
    const float dist = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    const float size = m_viewDistance > 0.0f ? m_viewDistance : 1.0f;
    const float nearPlane = std::max(1e-4f, 0.001f * dist);
    const float farPlane = std::max(10000.0f, dist + 100.0f * size);
    m_camera.setPerspective(30.0f, m_aspect, nearPlane, farPlane);
}

void BaseMeshViewer::frameWholeBox(const Vec3f &lo, const Vec3f &hi)
{
    // The view keeps the direction it looks from; the distance follows the box's largest side,
    // whatever its axis (a long bar is framed whole, not from its depth).
    const float was = m_viewDistance > 0.0f ? m_viewDistance : 1.0f;
    const Vec3f direction = (m_eye - m_target) * (1.0f / was);
    fitBoxInView(lo, hi);
    const float d = std::max(hi.z - lo.z, std::max(hi.x - lo.x, hi.y - lo.y));
    if (d > 0.0f && std::isfinite(d))
        m_viewDistance = d;
    setViewDirection(direction);
}

void BaseMeshViewer::fitBoxInView(const Vec3f &lo, const Vec3f &hi)
{
    const Vec3f c = (lo + hi) * 0.5f;
    float d = hi.z - lo.z;
    // A box without depth (only flat quads) would put the eye on the target; frame it by its
    // largest side instead, and an empty one by one unit.
    if (!(d > 0.0f))
        d = std::max(hi.x - lo.x, hi.y - lo.y);
    if (!(d > 0.0f) || !std::isfinite(d))
        d = 1.0f;

    m_sceneOffset = Mat4f::translation(-c);
    m_viewDistance = d;
    m_eye = c + Vec3f(2.0f * d, 2.0f * d, 2.0f * d);
    m_target = Vec3f(0.0f, 0.0f, 0.0f);
    m_viewNode.setMatrix(m_sceneOffset);
    m_camera.lookAt(m_eye, m_target, g_upVector);
    m_camera.setScale(Vec3f(1.0f, 1.0f, 1.0f));
    applyProjection();
}

bool BaseMeshViewer::worldBox(const ObjMesh &mesh, Vec3f &lo, Vec3f &hi)
{
    if (mesh.m_vertices.empty())
        return false;
    const Mat4f m = mesh.getNode() ? mesh.getNode()->getGlobalMatrix() : Mat4f();
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3f p(corner & 1 ? mesh.m_bbMax.x : mesh.m_bbMin.x,
                      corner & 2 ? mesh.m_bbMax.y : mesh.m_bbMin.y,
                      corner & 4 ? mesh.m_bbMax.z : mesh.m_bbMin.z);
        const Vec3f w = m.transformPoint(p);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], w[k]);
            hi[k] = std::max(hi[k], w[k]);
        }
    }
    return true;
}

void BaseMeshViewer::setViewDirection(const Vec3f &direction)
{
    m_eye = m_target + direction * m_viewDistance;
    m_camera.lookAt(m_eye, m_target, g_upVector);
    m_camera.setScale(Vec3f(1.0f, 1.0f, 1.0f));
    applyProjection();
}

void BaseMeshViewer::toggleEditMode()
{
    if (m_objectMode) {
        m_objectMode = 0;
        setCursor(Qt::CrossCursor);
        mxTrace("EditMode\n");
    } else {
        m_objectMode = 1;
        setCursor(Qt::ArrowCursor);
        mxTrace("ObjectMode\n");
    }
    update();
}

bool BaseMeshViewer::repaintIfChanged()
{
    // A depth sort asked for is done first: the digest compares what a frame would draw.
    sortShareNodes();
    // Nothing changed since the last frame: no repaint (an idle editor stays idle). A scene
    // drawn in parts goes on at every tick.
    if (!isVisible() || (!m_sceneDraw && frameDigest() == m_paintedDigest && !m_windowChanged))
        return false;
    update();
    return true;
}

bool BaseMeshViewer::event(QEvent *event)
{
    // Any input: back to the full rate at once (the gesture usually changes the picture).
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        ViewTicker::instance().wake();
        break;
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WinIdChange:
        // The native window is mapped or moved by the display after this: what is painted now
        // may never show (the display keeps what was on screen there, e.g. the panels of
        // another project's layout). The clock paints the view again once more.
        m_windowChanged = true;
        ViewTicker::instance().wake();
        if (QWindow *window = windowHandle(); window && window != m_watchedWindow) {
            if (m_watchedWindow)
                m_watchedWindow->removeEventFilter(this);
            window->installEventFilter(this);
            m_watchedWindow = window;
        }
        break;
    default:
        break;
    }
    return QGLWidget::event(event);
}

bool BaseMeshViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The display exposed the view's window (mapped, uncovered): paint it again soon.
    if (watched == m_watchedWindow && event->type() == QEvent::Expose) {
        m_windowChanged = true;
        ViewTicker::instance().wake();
    }
    return QGLWidget::eventFilter(watched, event);
}

void BaseMeshViewer::wheelEvent(QWheelEvent *event)
{
    if (!m_zoomEnabled)
        return;
    // The wheel's main direction, as the old single-axis delta gave it.
    const QPoint angle = event->angleDelta();
    const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    if (delta > 0)
        m_camera.scale(Vec3f(1.2f, 1.2f, 1.2f));
    else
        m_camera.scale(Vec3f(0.8333333f, 0.8333333f, 0.8333333f));
    update();
}

void BaseMeshViewer::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool plain = held == Qt::NoModifier;
    int toggle = 0;
    switch (event->key()) {
    case Qt::Key_Space:
        if (plain) {
            toggleEditMode();
            return;
        }
        break;
    case Qt::Key_V: toggle = plain ? 0x01 : 0; break;
    case Qt::Key_E: toggle = plain ? 0x02 : 0; break;
    case Qt::Key_F: toggle = plain ? 0x04 : 0; break;
    case Qt::Key_N: toggle = 0x08; break;
    case Qt::Key_T: toggle = plain ? 0x40 : 0; break;
    case Qt::Key_L: toggle = plain ? 0x80 : 0; break;
    default: break;
    }
    if (toggle) {
        m_drawFlags ^= toggle;
        update();
        return;
    }
    if (event->key() == Qt::Key_Escape && plain && cancelDrag())
        return;
    if (editMeshKey(event))
        return;
    QGLWidget::keyPressEvent(event);
}

bool BaseMeshViewer::editMeshKey(QKeyEvent *event)
{
    if (m_objectMode != 0 || !m_editMesh)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::KeyboardModifiers held = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool alt = mods & Qt::AltModifier;
    const bool control = mods & Qt::ControlModifier;
    ObjMesh *mesh = m_editMesh;
    const std::size_t picked = m_pickedVertices.size();
    switch (event->key()) {
    case Qt::Key_H:
        if (held == Qt::ControlModifier)
            mesh->hideSelectedFaces();
        else if (held == (Qt::ControlModifier | Qt::ShiftModifier))
            mesh->unhideAllFaces();
        else
            return false;
        break;
    case Qt::Key_I:
        if (!alt)
            return false;
        mesh->selectInverse();
        break;
    case Qt::Key_L:
        if (!alt || picked < 1)
            return false;
        mesh->selectLinked(m_pickedVertices.back(), 1, nullptr);
        break;
    case Qt::Key_P:
        if (!alt || picked < 2)
            return false;
        mesh->selectShortestPath(m_pickedVertices[picked - 2], m_pickedVertices.back(), true);
        break;
    case Qt::Key_M:
        if (held != Qt::NoModifier)
            return false;
        mesh->laplacianSmooth(10);
        break;
    case Qt::Key_X:
        mesh->deleteSelected();
        m_pickedVertices.clear();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // '+' shares its key with '=' on most layouts
        if (!control)
            return false;
        mesh->growSelection();
        break;
    case Qt::Key_Minus:
        if (!control)
            return false;
        mesh->shrinkSelection();
        break;
    default:
        return false;
    }
    // The mesh is shared by the three views: all of them repaint.
    sceneChanged();
    update();
    return true;
}

void BaseMeshViewer::keyReleaseEvent(QKeyEvent *event)
{
    Q_UNUSED(event);
}
