// The frame of an edit view: the scene drawn into a framebuffer of its own, a part at a time on a
// software renderer, and shown with the gizmo and the grid over it. A large mesh there takes
// seconds to draw whole; drawn in parts of a few tens of milliseconds, with the event loop turning
// between them, the window keeps taking input (a Cancel click) while the view shows its last
// whole scene.
#include "views/BaseMeshViewer.h"

#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/ObjMeshBuffers.h"
#include "views/SceneDraw.h"

#include <QElapsedTimer>
#include <QGLFramebufferObject>

#include <algorithm>

namespace {

/// What a part of a scene should take on a software renderer, and the primitives a first part
/// draws (then as many as took about kPartMs before).
constexpr qint64 kPartMs = 30;
constexpr std::size_t kFirstPartPrimitives = 65536;
constexpr std::size_t kFewestPartPrimitives = 8192;
constexpr std::size_t kMostPartPrimitives = std::size_t(1) << 26;

QGLFramebufferObject *newSceneFbo(const QSize &size)
{
    QGLFramebufferObjectFormat format;
    format.setAttachment(QGLFramebufferObject::CombinedDepthStencil);
    return new QGLFramebufferObject(size, format);
}

/// Covers the viewport with the texture as it is (where framebuffers cannot be copied).
void drawTextureOver(GLuint texture)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    coverViewport();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

} // namespace

void BaseMeshViewer::resetStepState()
{
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Textured faces are modulated by the current colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void BaseMeshViewer::drawSceneMesh(const SceneMesh &s, int flags) const
{
    const Vec3f scale = m_camera.getScale();
    const float level = m_objectMode ? 0.6f : 0.3f;
    const GLfloat diffuse[4] = {level * scale.x, level * scale.y, level * scale.z, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    m_camera.apply();
    glMultMatrixf(m_viewNode.getMatrix().data());
    glMultMatrixf(s.matrix.data());
    s.mesh->draw(flags, 0);
}

std::unique_ptr<SceneDraw> BaseMeshViewer::planScene(quint64 digest)
{
    auto draw = std::make_unique<SceneDraw>(digest, &BaseMeshViewer::resetStepState);
    draw->add([] {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    });
    // Every mesh in depth: what lies in front hides what lies behind, the shells too.
    const std::vector<SceneMesh> scene = sceneMeshes();
    const int flags = m_drawFlags;
    for (const SceneMesh &s : scene)
        draw->add([this, s, flags] { drawSceneMesh(s, flags); });
    addInsideShellSteps(*draw, scene);
    return draw;
}

bool BaseMeshViewer::drawScene(quint64 digest)
{
    if (m_shownFbo && m_shownScene == digest && m_shownFbo->size() == size()) {
        m_sceneDraw.reset();
        return true;
    }
    if (m_sceneFbo && m_sceneFbo->size() != size()) {
        delete m_sceneFbo;
        m_sceneFbo = nullptr;
        m_sceneDraw.reset();
    }
    if (!m_sceneFbo)
        m_sceneFbo = newSceneFbo(size());
    if (!m_sceneFbo->isValid())
        return false;
    // The meshes a part draws are those of the scene its digest names: another scene starts anew.
    if (!m_sceneDraw || m_sceneDraw->digest() != digest)
        m_sceneDraw = planScene(digest);

    const bool software = currentContextRendersInSoftware();
    if (m_partPrimitives == 0)
        m_partPrimitives = kFirstPartPrimitives;
    QElapsedTimer clock;
    clock.start();
    m_sceneFbo->bind();
    setMaterialContext();
    const bool whole = m_sceneDraw->drawPart(software ? m_partPrimitives : static_cast<std::size_t>(-1), true);
    resetStepState();
    m_sceneFbo->release();
    if (software) {
        // The part's drawing is finished here, not by the next frame that shows it; the next part
        // takes about kPartMs (how long this one took).
        glFinish();
    }
    if (software && !m_sceneDraw->waiting()) {
        const qint64 ms = clock.elapsed();
        if (ms < kPartMs / 2)
            m_partPrimitives = std::min(m_partPrimitives * 2, kMostPartPrimitives);
        else if (ms > kPartMs * 3 / 2)
            m_partPrimitives = std::max(m_partPrimitives / 2, kFewestPartPrimitives);
    }
    if (!whole)
        return false;
    std::swap(m_sceneFbo, m_shownFbo);
    m_shownScene = digest;
    m_sceneDraw.reset();
    return true;
}

bool BaseMeshViewer::sceneToDraw() const
{
    return m_sceneDraw || !m_shownFbo || m_shownFbo->size() != size() || m_shownScene != sceneDigest();
}

bool BaseMeshViewer::sceneWaiting() const
{
    return m_sceneDraw && m_sceneDraw->waiting();
}

int BaseMeshViewer::scenePartsDrawn() const
{
    return m_sceneDraw ? m_sceneDraw->partsDrawn() : 0;
}

void BaseMeshViewer::present()
{
    glViewport(0, 0, width(), height());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_shownFbo && m_shownFbo->isValid()) {
        // Stretched after a resize until the scene of the new size is whole.
        const QRect from(QPoint(0, 0), m_shownFbo->size());
        const QRect to(0, 0, width(), height());
        if (QGLFramebufferObject::hasOpenGLFramebufferBlit())
            QGLFramebufferObject::blitFramebuffer(nullptr, to, m_shownFbo, from, GL_COLOR_BUFFER_BIT,
                                                  from.size() == to.size() ? GL_NEAREST : GL_LINEAR);
        else
            drawTextureOver(m_shownFbo->texture());
    }
    m_camera.apply();
    drawGizmo(false, 10.0f, 1.0f);
    if (MainDataHolder::getInstance()->m_showCoord)
        drawGrid();
}
