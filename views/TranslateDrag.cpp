/*
 * Tracks one translate-handle drag. press records the handle, the press point, the axis screen
 * vectors and each selected node's starting translation. update projects the mouse travel onto the
 * handle's screen axis and rewrites the translation of each recorded node that is still selected.
 * end clears the state, and cancel first puts the start translations back. A counter shared by all
 * drags counts those that are moving; only setMoving changes it, including from the destructor.
 */
#include "views/TranslateDrag.h"

#include "core/GLNode.h"
#include "views/TranslateGizmo.h"

namespace {

// Number of drags whose m_moving is true; setMoving keeps each drag's share at zero or one.
int g_movingDrags = 0;

} // namespace

TranslateDrag::~TranslateDrag()
{
    setMoving(false);
}

int TranslateDrag::movingCount()
{
    return g_movingDrags;
}

void TranslateDrag::setMoving(bool moving)
{
    // Returning when nothing changes keeps the count balanced: end followed by the destructor
    // subtracts only once.
    if (moving == m_moving)
        return;
    m_moving = moving;
    g_movingDrags += moving ? 1 : -1;
}

void TranslateDrag::press(int handle, const QPoint &pos, const SceneNodeMap &selection,
                          const std::array<Vec3f, 4> &axes)
{
    end();
    m_handle = handle;
    m_pressPos = pos;
    m_axes = axes;
    m_start.clear();
    for (const auto &entry : selection)
        if (entry.first)
            m_start.emplace_back(entry.first, entry.first->getTranslation());
}

int TranslateDrag::update(const QPoint &pos, const SceneNodeMap &selection, float cameraScaleX,
                          float viewDistance, bool *started)
{
    if (started)
        *started = false;
    if (!m_handle)
        return 0;
    if (!m_moving) {
        setMoving(true);
        if (started)
            *started = true;
    }
    // Only the x, y and z handles are ever drawn, so only they have a screen axis.
    const int k = m_handle - 1;
    // Handle 2 gives k 1 and reads m_axes[2], the y vector. Handles 4..7 get a zero axis, so
    // dragDistance returns 0 and their nodes stay at start.
    const Vec3f axis = k >= 0 && k < 3 ? m_axes[static_cast<std::size_t>(k + 1)] : Vec3f();
    const float d = TranslateGizmo::dragDistance(axis, m_pressPos, pos);
    int moved = 0;
    for (const auto &[node, start] : m_start) {
        // Nodes that left the selection since the press are skipped and never written.
        if (!selection.count(node))
            continue;
        node->setTranslation(
            TranslateGizmo::draggedTranslation(start, m_handle, d, cameraScaleX, viewDistance));
        ++moved;
    }
    return moved;
}

bool TranslateDrag::end()
{
    const bool wasMoving = m_moving;
    setMoving(false);
    m_handle = 0;
    m_start.clear();
    return wasMoving;
}

int TranslateDrag::cancel(const SceneNodeMap &selection)
{
    if (!m_handle)
        return 0;
    int restored = 0;
    for (const auto &[node, start] : m_start) {
        if (!selection.count(node))
            continue;
        node->setTranslation(start);
        ++restored;
    }
    // end clears m_handle, so a second cancel returns 0.
    end();
    return restored;
}
