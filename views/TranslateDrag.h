#pragma once

#include "core/MathTypes.h"
#include "views/SceneNodeMap.h"

#include <QPoint>

#include <array>
#include <utility>
#include <vector>

class GLNode;

/// One translate-handle drag of one edit view: press, update, end and cancel. The view forwards
/// its mouse and key events here and emits its signals from the results; the drag itself knows
/// nothing of widgets. Each view owns its own drag, so a gesture in one view never shows up in
/// another.
///
/// The nodes moved are the selection at the press. A node that leaves the selection during the
/// drag (its item was deleted) is no longer touched, so no freed node is ever written.
class TranslateDrag
{
public:
    TranslateDrag() = default;
    TranslateDrag(const TranslateDrag &) = delete;
    TranslateDrag &operator=(const TranslateDrag &) = delete;
    /// A view destroyed during a drag ends it (the depth sort no longer waits for it).
    ~TranslateDrag();

    /// Starts a drag on handle (1..7) at pos: remembers every selected node's translation and the
    /// screen vectors of the x, y and z axes (element 0 unused). Any earlier drag is ended first.
    void press(int handle, const QPoint &pos, const SceneNodeMap &selection,
               const std::array<Vec3f, 4> &axes);

    /// Moves the pressed nodes so that they follow the mouse at pos along the handle.
    /// started: set when this update turned the press into a moving drag. Returns the number of
    /// nodes moved (0 when no handle is pressed).
    int update(const QPoint &pos, const SceneNodeMap &selection, float cameraScaleX,
               float viewDistance, bool *started = nullptr);

    /// Ends the gesture at the release; true when the drag had moved (the caller reports it).
    bool end();

    /// Puts every pressed node back where it was at the press and ends the gesture. Returns the
    /// number of nodes restored; 0 when no drag was under way (nothing changed).
    int cancel(const SceneNodeMap &selection);

    /// A handle is held (pressed, moved or not).
    bool isPressed() const { return m_handle != 0; }
    /// The held handle has moved the selection at least once.
    bool isMoving() const { return m_moving; }
    int handle() const { return m_handle; }
    /// Screen vectors of the axes at the press (element 0 zero).
    const std::array<Vec3f, 4> &axes() const { return m_axes; }

    /// Drags that are moving in any view. The shared scene is not depth-sorted while one runs.
    static int movingCount();

private:
    void setMoving(bool moving);

    int m_handle = 0;
    bool m_moving = false;
    QPoint m_pressPos;
    std::array<Vec3f, 4> m_axes{};
    /// Each pressed node and its translation at the press.
    std::vector<std::pair<GLNode *, Vec3f>> m_start;
};
