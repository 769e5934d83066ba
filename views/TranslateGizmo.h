#pragma once

#include "core/MathTypes.h"
#include "views/SceneNodeMap.h"

#include <array>

class GLCamera;
class QPoint;

/// Axis mask of each translate handle, indexed by handle identifier - 1 (x, y, z, xy, yz, zx, xyz).
extern const Vec3f g_translateAxisMasks[7];

/// Geometry, drawing and drag arithmetic of the translate gizmo that an edit view shows on its
/// selection. Stateless: the view keeps the state and forwards its events here.
class TranslateGizmo final
{
public:
    /// Gizmo parts (`m_gizmoAxes`, `m_hoverAxes` bits).
    static constexpr int kAxisX = 1;
    static constexpr int kAxisY = 2;
    static constexpr int kAxisZ = 4;
    static constexpr int kCentre = 8;
    /// Screen length of a drawn axis, in pixels.
    static constexpr float kAxisPixels = 80.0f;

    /// Centre of the union of the selected meshes' bounding boxes (mesh coordinates, map order).
    /// False for an empty selection, and, with requirePickable, as soon as a selected mesh is not
    /// pickable.
    static bool selectionCentre(const SceneNodeMap &selection, bool requirePickable, Vec3f &centre);

    /// The centre and the x, y and z end points in world coordinates: the centre is moved by the
    /// node translation and the view matrix, and each axis is cut to kAxisPixels on screen along
    /// the screen image of the world axis.
    static std::array<Vec3f, 4> handlePoints(const GLCamera &camera, const Mat4f &viewMatrix,
                                             const Vec3f &centre, const Vec3f &nodeTranslation);

    /// Draws the handles with the camera transform current. axes chooses the parts shown,
    /// hoverAxes the highlighted lines. The pick pass draws the lines and end points in the
    /// colours of identifiers 1, 2, 3 and leaves the centre out.
    static void draw(const std::array<Vec3f, 4> &points, int axes, int hoverAxes, bool forPicking,
                     float pointSize, float lineWidth);

    /// Screen-space vectors (window pixels, y up) of the x, y and z axes at the selection centre:
    /// element 0 is zero, 1..3 the images of 100 / camera scale units along each axis.
    static std::array<Vec3f, 4> dragAxes(const GLCamera &camera, const Mat4f &viewMatrix,
                                         const Vec3f &centre);

    /// The mouse travel from press to pos (widget coordinates, y down) projected on the screen
    /// direction axis, in pixels; 0 when the axis has no screen length.
    static float dragDistance(const Vec3f &axis, const QPoint &press, const QPoint &pos);

    /// The translation of a node that started at start after a drag of distance pixels on the
    /// handle handleId (1..7): start + mask * (distance / cameraScaleX) * viewDistance * 0.01.
    static Vec3f draggedTranslation(const Vec3f &start, int handleId, float distance,
                                    float cameraScaleX, float viewDistance);
};
