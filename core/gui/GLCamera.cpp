/*
 * Holds a projection and a model-view matrix, kept as column-major 16-float arrays, and recomputes
 * their product and its inverse after every change. getScreenCoords and getWorldCoords read those
 * derived matrices and the stored viewport edges. The arcball rotates only the model-view's
 * rotation part, never its translation. arcballClick must come before arcballDrag, because the
 * last-rotation matrix starts all zero and drags are ignored while it stays that way.
 */
#include "core/gui/GLCamera.h"

#include "core/Log.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The smallest left-right, top-bottom or near-far span a perspective setFrustum accepts.
constexpr float kFrustumEpsilon = 1.1920929e-07f;

// Its zero determinant is the marker arcballDrag tests for "no click yet".
Mat3f zeroMat3()
{
    const float zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Mat3f(zeros);
}

} // namespace

GLCamera::GLCamera()
    : m_arcballLastRotation(zeroMat3())
{
}

void GLCamera::setViewport(float x0, float x1, float y0, float y1)
{
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
}

void GLCamera::apply() const
{
    // The float edges are truncated to GL integers; width and height are right minus left and top
    // minus bottom.
    glViewport(static_cast<GLint>(m_x0), static_cast<GLint>(m_y0),
               static_cast<GLsizei>(m_x1 - m_x0), static_cast<GLsizei>(m_y1 - m_y0));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixf(m_projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(m_modelView.data());
}

void GLCamera::updateDerived()
{
    // Points go through the model-view first, then the projection; the inverse serves
    // getWorldCoords.
    m_combined = m_projection * m_modelView;
    m_inverseCombined = m_combined.inverse();
}

void GLCamera::setFrustum(float l, float r, float t, float b, float n, float f)
{
    float *p = m_projection.data();
    // Cleared first, so invalid perspective input returns with an all-zero projection and the
    // derived matrices not recomputed.
    std::fill(p, p + 16, 0.0f);
    if (m_orthographic) {
        p[0] = 2.0f / (r - l);
        p[5] = 2.0f / (t - b);
        p[10] = 2.0f / (n - f);
        p[12] = (l + r) / (l - r);
        p[13] = (t + b) / (b - t);
        p[14] = (n + f) / (n - f);
        p[15] = 1.0f;
    } else {
        if (std::fabs(l - r) < kFrustumEpsilon || std::fabs(t - b) < kFrustumEpsilon
            || std::fabs(n - f) < kFrustumEpsilon || n <= 0.0f || f <= 0.0f) {
            mxTrace("Error Input in frustum, invalid values!\n");
            std::fflush(stdout);
            return;
        }
        // The glFrustum layout; p[11] = -1 puts the eye-space -z into w. With n = 1 and f = 3,
        // p[10] = -2 and p[14] = -3.
        p[0] = 2.0f * n / (r - l);
        p[5] = 2.0f * n / (t - b);
        p[8] = (r + l) / (r - l);
        p[9] = (t + b) / (t - b);
        p[10] = (n + f) / (n - f);
        p[11] = -1.0f;
        p[14] = 2.0f * n * f / (n - f);
        p[15] = 0.0f;
    }
    updateDerived();
}

void GLCamera::setPerspective(float fovyDeg, float aspect, float n, float f)
{
    // Half the vertical field of view sets top: fovy 90 and n = 1 give top 1 and bottom -1, and
    // aspect 2 gives left -2 and right 2.
    const float e = std::tan(fovyDeg * kDegToRad * 0.5f);
    const float top = e * n;
    const float bottom = -top;
    const float left = bottom * aspect;
    const float right = -left;
    setFrustum(left, right, top, bottom, n, f);
}

// Recovers n from p[10] and p[14]. In perspective, with n = 1 and f = 3, -3 / (-2 - 1) = 1; the
// orthographic form likewise reduces to n.
float GLCamera::getNearPlane() const
{
    const float *p = m_projection.data();
    if (m_orthographic)
        return (p[14] + 1.0f) / p[10];
    return p[14] / (p[10] - 1.0f);
}

void GLCamera::lookAt(const Vec3f &eye, const Vec3f &target, const Vec3f &up)
{
    // Read before the model-view is overwritten with unit rows.
    const Vec3f oldScale = getScale();
    const Vec3f fwd = (target - eye).normalized();
    const Vec3f side = fwd.cross(up).normalized();
    // Eye on the target, or up along the viewing direction: no orientation follows, and the
    // zero rows would turn the whole model-view into NaN at setScale. Keep the current view.
    if (side.lengthSquared() == 0.0f) {
        mxTrace("GLCamera::lookAt: degenerate eye, target or up vector, view unchanged\n");
        std::fflush(stdout);
        return;
    }
    const Vec3f upv = side.cross(fwd);
    // The rotation's rows are side, up and minus forward, so eye space looks down -z.
    Mat4f mv;
    float *m = mv.data();
    m[0] = side.x;
    m[4] = side.y;
    m[8] = side.z;
    m[1] = upv.x;
    m[5] = upv.y;
    m[9] = upv.z;
    m[2] = -fwd.x;
    m[6] = -fwd.y;
    m[10] = -fwd.z;
    m_modelView = mv;
    setLocation(eye);
    // The translation above was computed with unit columns; restoring the scale afterwards
    // is what the views expect (the eye then maps to the origin only for scale 1).
    setScale(oldScale);
}

void GLCamera::setLocation(const Vec3f &e)
{
    float *m = m_modelView.data();
    // The translation is minus the rotated eye, so the eye maps to the origin: with an identity
    // rotation and eye (0, 0, 5), m[14] is -5.
    m[12] = -(m[0] * e.x + m[4] * e.y + m[8] * e.z);
    m[13] = -(m[1] * e.x + m[5] * e.y + m[9] * e.z);
    m[14] = -(m[2] * e.x + m[6] * e.y + m[10] * e.z);
    m[15] -= m[3] * e.x + m[7] * e.y + m[11] * e.z;
    updateDerived();
}

Vec3f GLCamera::getScale() const
{
    const float *m = m_modelView.data();
    return Vec3f(Vec3f(m[0], m[1], m[2]).length(), Vec3f(m[4], m[5], m[6]).length(),
                 Vec3f(m[8], m[9], m[10]).length());
}

void GLCamera::setScale(const Vec3f &s)
{
    const Vec3f c = getScale();
    float *m = m_modelView.data();
    for (int col = 0; col < 3; ++col) {
        // The ratio of the wanted length to the current one: a column of length 2 and a target of
        // 1 give a factor of 0.5. The translation is left as it was.
        const float factor = s[col] / c[col];
        for (int row = 0; row < 3; ++row)
            m[col * 4 + row] *= factor;
    }
    updateDerived();
}

void GLCamera::scale(const Vec3f &f)
{
    setScale(getScale() * f);
}

void GLCamera::setModelViewMatrix(const Mat4f &m)
{
    m_modelView = m;
    updateDerived();
}

Vec3f GLCamera::getScreenCoords(const Vec3f &p) const
{
    const float *c = m_combined.data();
    // A full homogeneous divide; afterwards normalised -1..1 maps to pixels, so x 0 in a viewport
    // 0..800 becomes 400, and depth maps to 0..1.
    const float w = c[3] * p.x + c[7] * p.y + c[11] * p.z + c[15];
    const float x = (c[0] * p.x + c[4] * p.y + c[8] * p.z + c[12]) / w;
    const float y = (c[1] * p.x + c[5] * p.y + c[9] * p.z + c[13]) / w;
    const float z = (c[2] * p.x + c[6] * p.y + c[10] * p.z + c[14]) / w;
    return Vec3f(std::floor((x + 1.0f) * (m_x1 - m_x0) * 0.5f + m_x0),
                 std::floor((y + 1.0f) * (m_y1 - m_y0) * 0.5f + m_y0), (z + 1.0f) * 0.5f);
}

Vec3f GLCamera::getWorldCoords(const Vec3f &q) const
{
    const float *i = m_inverseCombined.data();
    // Undoes getScreenCoords step by step: window x 400 in 0..800 becomes 0. The flooring is not
    // undone.
    const float x = (q.x - m_x0) / (m_x1 - m_x0) * 2.0f - 1.0f;
    const float y = (q.y - m_y0) / (m_y1 - m_y0) * 2.0f - 1.0f;
    const float z = q.z * 2.0f - 1.0f;
    const float w = i[3] * x + i[7] * y + i[11] * z + i[15];
    return Vec3f((i[0] * x + i[4] * y + i[8] * z + i[12]) / w,
                 (i[1] * x + i[5] * y + i[9] * z + i[13]) / w,
                 (i[2] * x + i[6] * y + i[10] * z + i[14]) / w);
}

Vec3f GLCamera::mapToSphere(float x, float y) const
{
    // The viewport origin is not subtracted: the views always use a viewport at (0, 0).
    const float sx = x * 2.0f / std::fabs(m_x1 - m_x0) - 1.0f;
    // Window y grows downward, so it is flipped: y 0 gives sy 1. With width 800, x 600 gives sx
    // 0.5. Points outside the unit disc are pulled onto its rim with z 0.
    const float sy = 1.0f - y * 2.0f / std::fabs(m_y1 - m_y0);
    const float d = sx * sx + sy * sy;
    if (d > 1.0f) {
        const float len = std::sqrt(d);
        return Vec3f(sx / len, sy / len, 0.0f);
    }
    return Vec3f(sx, sy, std::sqrt(1.0f - d));
}

void GLCamera::arcballClick(float x, float y)
{
    // Replacing the zero marker is what lets later drags run.
    m_arcballStart = mapToSphere(x, y);
    m_arcballLastRotation = Mat3f();
}

void GLCamera::arcballDrag(float x, float y)
{
    // No drag was started since construction.
    if (m_arcballLastRotation.determinant() == 0.0f)
        return;
    const Vec3f c = mapToSphere(x, y);
    // Both points are unit vectors, so the cross product's length is the sine of the angle between
    // them.
    const Vec3f a = m_arcballStart.cross(c);
    const float alen = a.length();
    Quatf q;
    // Below the threshold the points are nearly parallel, and q keeps its default value.
    if (alen > 1e-5f) {
        // Rounding can push the dot product of two sphere points just past 1; clamp so the
        // model-view never picks up a NaN.
        const float theta = std::acos(std::clamp(m_arcballStart.dot(c), -1.0f, 1.0f));
        // Scales the axis to length sin(theta); the unit quaternion (cos theta, sin theta axis)
        // rotates by twice the angle between the points.
        const float s = std::sin(theta) / alen;
        q = Quatf(std::cos(theta), a.x * s, a.y * s, a.z * s);
    }
    const Mat3f r = q.toMatrix().getRotationPart();
    const Mat3f m = m_modelView.getRotationPart();
    // Multiplying by the inverse of the previous event's rotation removes what was already applied
    // since the click, so each event adds only its change. The rotation acts on the left, in eye
    // space.
    m_modelView.setRotationPart(r * m_arcballLastRotation.inverse() * m);
    m_arcballLastRotation = r;
    updateDerived();
}
