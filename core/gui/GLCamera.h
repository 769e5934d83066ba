#pragma once

#include "core/MathTypes.h"

/// The fixed-function OpenGL camera of an edit view: projection and model-view matrices, the
/// viewport, and the state of an arcball rotation. Converts between world and window
/// coordinates for picking and dragging. Never calls back into its owner.
class GLCamera
{
public:
    /// Identity matrices, viewport (0, 1, 1, 0), no arcball drag started.
    GLCamera();

    /// Stores the viewport edges in window pixels: left, right, bottom, top.
    void setViewport(float x0, float x1, float y0, float y1);
    /// Loads the viewport, the projection and the model-view into OpenGL; leaves the matrix mode
    /// at GL_MODELVIEW. Needs a current GL context.
    void apply() const;

    /// Builds a glFrustum (or glOrtho when orthographic) projection. Note the order: top before
    /// bottom. Invalid perspective input prints an error and leaves an all-zero projection.
    void setFrustum(float left, float right, float top, float bottom, float nearDist, float farDist);
    /// Perspective projection from a vertical field of view in degrees.
    void setPerspective(float fovyDeg, float aspect, float nearDist, float farDist);
    /// Returns the near distance derived from the projection.
    float getNearPlane() const;

    /// Selects glOrtho-style projections for later setFrustum calls.
    void setOrthographic(bool orthographic) { m_orthographic = orthographic; }
    bool isOrthographic() const { return m_orthographic; }

    /// Points the camera from eye at target, keeping the model-view's current column lengths.
    /// When eye equals target or up is parallel to the viewing direction, prints a message and
    /// leaves the camera unchanged.
    void lookAt(const Vec3f &eye, const Vec3f &target, const Vec3f &up);
    /// Puts the eye at the given world point.
    void setLocation(const Vec3f &eye);
    /// Returns the lengths of the model-view's first three columns (upper three rows).
    Vec3f getScale() const;
    /// Rescales the model-view's first three columns to the given lengths.
    void setScale(const Vec3f &s);
    /// Multiplies the current column lengths component-wise by f.
    void scale(const Vec3f &f);

    Mat4f getModelViewMatrix() const { return m_modelView; }
    Mat4f getProjectionMatrix() const { return m_projection; }
    Mat4f getCombinedMatrix() const { return m_combined; }
    Mat4f getInverseCombinedMatrix() const { return m_inverseCombined; }
    /// Replaces the model-view (and recomputes the derived matrices).
    void setModelViewMatrix(const Mat4f &m);

    /// World point to (window x, window y, depth 0..1); x and y are floored to whole pixels.
    Vec3f getScreenCoords(const Vec3f &world) const;
    /// (window x, window y, depth 0..1) to the world point.
    Vec3f getWorldCoords(const Vec3f &window) const;

    /// Starts an arcball drag at the window point.
    void arcballClick(float x, float y);
    /// Rotates the model-view by the change since the previous drag event.
    void arcballDrag(float x, float y);
    /// Maps a window point onto (or inside) the unit sphere of the arcball.
    Vec3f mapToSphere(float x, float y) const;

    float viewportLeft() const { return m_x0; }
    float viewportRight() const { return m_x1; }
    float viewportBottom() const { return m_y0; }
    float viewportTop() const { return m_y1; }

private:
    /// Recomputes combined = projection * modelView and its inverse.
    void updateDerived();

    bool m_orthographic = false;
    Mat4f m_projection;
    Mat4f m_modelView;
    Mat4f m_combined;
    Mat4f m_inverseCombined;
    float m_x0 = 0.0f;
    float m_x1 = 1.0f;
    float m_y0 = 1.0f;
    float m_y1 = 0.0f;
    Vec3f m_arcballStart;
    /// All zeros until the first arcballClick, which makes drags before it do nothing.
    Mat3f m_arcballLastRotation;
};
