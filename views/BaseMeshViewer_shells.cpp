// The see-through shells of the edit views. A shell (ObjMesh::m_shell: the reference head, the AR
// faces) is a closed guide that models of about the head's size lie inside; the views draw it in
// depth like any mesh, then show through it the items' surfaces that lie inside it, as if it were
// made of glass. What lies in front of a shell, behind it or inside a shell that another lies in
// front of stays as the depth test left it.
#include "views/BaseMeshViewer.h"

#include "core/ObjMesh.h"
#include "core/gui/GLDrawing.h"
#include "views/SceneDraw.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

using SceneMesh = BaseMeshViewer::SceneMesh;

// Stencil bits of the pass. kItem: the nearest item surface of the pixel belongs to an item that
// may lie inside a shell; kInside: a shell holds that surface; kHidden: a shell that does not hold
// it lies in front of it; kOdd and kCrossed, per shell: the parity of its surfaces in front of
// that surface, and whether there is any.
constexpr GLuint kItem = 0x80, kInside = 0x40, kHidden = 0x20, kCrossed = 0x02, kOdd = 0x01;
/// Share of the item's colour in what a pixel of the item seen through a shell shows.
constexpr float kSeeThrough = 0.6f;

void collect(GLNode &node, const Mat4f &parent, std::vector<SceneMesh> &out)
{
    if (!node.isVisible())
        return;
    const Mat4f m = parent * node.getMatrix();
    for (Renderable *r : node.meshes()) {
        auto *mesh = dynamic_cast<ObjMesh *>(r);
        if (!mesh || !mesh->isVisible() || mesh->m_vertices.empty())
            continue;
        SceneMesh s{mesh, m, Vec3f(1e30f, 1e30f, 1e30f), Vec3f(-1e30f, -1e30f, -1e30f)};
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3f p(corner & 1 ? mesh->m_bbMax.x : mesh->m_bbMin.x, corner & 2 ? mesh->m_bbMax.y : mesh->m_bbMin.y,
                          corner & 4 ? mesh->m_bbMax.z : mesh->m_bbMin.z);
            const Vec3f w = m.transformPoint(p);
            for (int k = 0; k < 3; ++k) {
                s.lo[k] = std::min(s.lo[k], w[k]);
                s.hi[k] = std::max(s.hi[k], w[k]);
            }
        }
        out.push_back(s);
    }
    for (GLNode &child : node.children())
        collect(child, m, out);
}

bool boxesMeet(const SceneMesh &a, const SceneMesh &b)
{
    for (int k = 0; k < 3; ++k)
        if (a.hi[k] < b.lo[k] || b.hi[k] < a.lo[k])
            return false;
    return true;
}

/// The window rectangle (origin bottom left) the box lo..hi covers under toClip; the whole
/// viewport when a corner lies at or behind the eye.
QRect windowRect(const Vec3f &lo, const Vec3f &hi, const Mat4f &toClip, int width, int height)
{
    const QRect all(0, 0, width, height);
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4f c = toClip.mulVec4(Vec4f(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z, 1.0f));
        if (!(c.w > 1e-6f))
            return all;
        const float x = (c.x / c.w + 1.0f) * 0.5f * static_cast<float>(width);
        const float y = (c.y / c.w + 1.0f) * 0.5f * static_cast<float>(height);
        if (!std::isfinite(x) || !std::isfinite(y))
            return all;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // A pixel of margin each side for the rasteriser's rounding.
    const float left = std::max(x0 - 1.0f, -1.0f), bottom = std::max(y0 - 1.0f, -1.0f);
    const float right = std::min(x1 + 2.0f, static_cast<float>(width) + 1.0f);
    const float top = std::min(y1 + 2.0f, static_cast<float>(height) + 1.0f);
    if (right <= left || top <= bottom)
        return QRect();
    return QRect(QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(bottom))),
                 QPoint(static_cast<int>(std::ceil(right)) - 1, static_cast<int>(std::ceil(top)) - 1))
        .intersected(all);
}

} // namespace

std::vector<BaseMeshViewer::SceneMesh> BaseMeshViewer::sceneMeshes()
{
    std::vector<SceneMesh> out;
    collect(m_share_nodes, Mat4f(), out);
    return out;
}

void BaseMeshViewer::addInsideShellSteps(SceneDraw &draw, const std::vector<SceneMesh> &scene)
{
    std::vector<const SceneMesh *> shells, items;
    for (const SceneMesh &s : scene)
        (s.mesh->m_shell ? shells : items).push_back(&s);
    // An item can lie inside a shell only where its box meets the shell's; only those items and
    // shells take part, and only in the window area of those items.
    std::vector<const SceneMesh *> inside, usedShells;
    for (const SceneMesh *item : items)
        if (std::any_of(shells.begin(), shells.end(), [item](const SceneMesh *s) { return boxesMeet(*item, *s); }))
            inside.push_back(item);
    if (inside.empty())
        return;
    for (const SceneMesh *shell : shells)
        if (std::any_of(inside.begin(), inside.end(), [shell](const SceneMesh *i) { return boxesMeet(*i, *shell); }))
            usedShells.push_back(shell);
    const int w = width(), h = height();
    const Mat4f toClip = m_camera.getCombinedMatrix() * m_viewNode.getMatrix();
    QRect area;
    for (const SceneMesh *item : inside)
        area = area.united(windowRect(item->lo, item->hi, toClip, w, h));
    if (area.isEmpty())
        return;
    // Each step starts from resetStepState; these add the area and the stencil.
    const auto inArea = [area] {
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.x(), area.y(), area.width(), area.height());
        glEnable(GL_STENCIL_TEST);
    };
    const int flags = m_drawFlags;

    draw.add([inArea] {
        inArea();
        glStencilMask(~0u);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    });
    // Texels that are wholly transparent (a sticker's margin, the phone's screen) hide nothing.
    const auto throughTexels = [] {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
    };

    // 1. The items in depth only, those in the area: the nearest item surface of every pixel,
    // marked when its item may lie inside a shell.
    for (const SceneMesh *item : items) {
        const bool mayBeInside = std::find(inside.begin(), inside.end(), item) != inside.end();
        if (!mayBeInside && !windowRect(item->lo, item->hi, toClip, w, h).intersects(area))
            continue;
        draw.add([this, inArea, throughTexels, s = *item, mayBeInside, flags] {
            inArea();
            throughTexels();
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glStencilMask(kItem);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glStencilFunc(GL_ALWAYS, mayBeInside ? kItem : 0, kItem);
            drawSceneMesh(s, flags);
        });
    }

    // 2. Each shell: its surfaces in front of that surface flip the parity and mark the crossing;
    // an odd parity means the shell holds the surface, an even one with a crossing that the shell
    // lies in front of it.
    const auto shellState = [inArea, throughTexels] {
        inArea();
        throughTexels();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LESS);
    };
    const auto resolveState = [inArea] {
        inArea();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    };
    for (const SceneMesh *shell : usedShells) {
        // (The clear is a step of its own: a step cut short runs again from its start.)
        draw.add([inArea] {
            inArea();
            glStencilMask(kOdd | kCrossed);
            glClear(GL_STENCIL_BUFFER_BIT);
        });
        draw.add([this, shellState, s = *shell, flags] {
            shellState();
            glStencilMask(kOdd);
            glStencilFunc(GL_EQUAL, kItem, kItem);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            drawSceneMesh(s, flags);
        });
        draw.add([this, shellState, s = *shell, flags] {
            shellState();
            glStencilMask(kCrossed);
            glStencilFunc(GL_EQUAL, kItem | kCrossed, kItem);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            drawSceneMesh(s, flags);
        });
        draw.add([resolveState] {
            resolveState();
            glStencilMask(kInside);
            glStencilFunc(GL_EQUAL, kItem | kOdd | kInside, kItem | kOdd);
            coverViewport();
            glStencilMask(kHidden);
            glStencilFunc(GL_EQUAL, kItem | kCrossed | kHidden, kItem | kOdd | kCrossed);
            coverViewport();
        });
    }

    // 3. The nearest surfaces of the items that a shell holds and no other hides, blended over
    // what the shell shows there, each pixel once. The item drawn first takes a pixel: the later
    // ones in the scene's order go first, so that of two items at one depth the later one lies
    // on top, as in the scene's own pass.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
        draw.add([this, inArea, throughTexels, s = **it, flags] {
            inArea();
            throughTexels();
            glDepthMask(GL_FALSE);
            glStencilFunc(GL_EQUAL, kItem | kInside, kItem | kInside | kHidden);
            glStencilMask(kItem);
            glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
            glEnable(GL_BLEND);
            QOpenGLContext::currentContext()->functions()->glBlendColor(0.0f, 0.0f, 0.0f, kSeeThrough);
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
            setCallerBlending(true);
            drawSceneMesh(s, flags);
            setCallerBlending(false);
        });
    }
}
