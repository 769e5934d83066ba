// View camera: projections, look-at, window/world conversions and the arcball.
#include "core/gui/GLCamera.h"

#include "GLTestContext.h"
#include "support/TempRoot.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

// A tolerance of 0 demands exact equality of all 16 elements.
void expectMatNear(const Mat4f &a, const Mat4f &b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

void expectVecNear(const Vec3f &a, const Vec3f &b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The camera of an 800 x 600 edit view, 5 units in front of the origin.
GLCamera viewCamera()
{
    // The view is 800 x 600 with a 30 degree vertical field of view, near plane 0.1 and far plane
    // 10000, and the eye at z = 5 looking at the origin with y up.
    GLCamera cam;
    cam.setViewport(0, 800, 0, 600);
    cam.setPerspective(30, 800.0f / 600.0f, 0.1f, 10000);
    cam.lookAt(Vec3f(0, 0, 5), Vec3f(0, 0, 0), Vec3f(0, 1, 0));
    return cam;
}

} // namespace

TEST(GLCamera, InitialState)
{
    GLCamera cam;
    // A fresh camera holds default-constructed matrices.
    expectMatNear(cam.getModelViewMatrix(), Mat4f(), 0.0f);
    expectMatNear(cam.getProjectionMatrix(), Mat4f(), 0.0f);
    EXPECT_EQ(cam.viewportLeft(), 0.0f);
    EXPECT_EQ(cam.viewportRight(), 1.0f);
    // Bottom 1 and top 0: the default viewport runs downwards in y, like window coordinates.
    EXPECT_EQ(cam.viewportBottom(), 1.0f);
    EXPECT_EQ(cam.viewportTop(), 0.0f);
}

TEST(GLCamera, NearPlaneOfPerspectiveAndOrthographic)
{
    GLCamera cam;
    cam.setViewport(0, 800, 0, 600);
    cam.setPerspective(30, 800.0f / 600.0f, 0.1f, 10000);
    EXPECT_NEAR(cam.getNearPlane(), 0.1f, 1e-4f);

    GLCamera ortho;
    ortho.setOrthographic(true);
    // The argument order is left, right, top, bottom, near, far.
    ortho.setFrustum(-2, 2, 1.5f, -1.5f, 3, 50);
    EXPECT_NEAR(ortho.getNearPlane(), 3.0f, 1e-5f);
}

TEST(GLCamera, InvalidFrustumPrintsAndZeroesProjection)
{
    // Each row breaks one rule: near not positive, far negative, left equal to right, top equal to
    // bottom, or near equal to far.
    struct Row {
        const char *name;
        float l, r, t, b, n, f;
    } rows[] = {
        {"near 0", -1, 1, 1, -1, 0, 100},
        {"negative far", -1, 1, 1, -1, 1, -5},
        {"empty width", 1, 1, 1, -1, 1, 100},
        {"empty height", -1, 1, 2, 2, 1, 100},
        {"near equals far", -1, 1, 1, -1, 5, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GLCamera cam = viewCamera();
        const Mat4f combined = cam.getCombinedMatrix();
        testing::internal::CaptureStdout();
        cam.setFrustum(row.l, row.r, row.t, row.b, row.n, row.f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error Input in frustum, invalid values!\n"), std::string::npos);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(cam.getProjectionMatrix()[i], 0.0f);
        // Only the projection is zeroed; the combined matrix keeps its earlier value.
        expectMatNear(cam.getCombinedMatrix(), combined, 0.0f); // not recomputed
    }
    GLCamera cam;
    testing::internal::CaptureStdout();
    // setPerspective with near 0 goes through the same check.
    cam.setPerspective(30, 1.0f, 0.0f, 100);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error Input in frustum"), std::string::npos);
}

TEST(GLCamera, LookAtPutsEyeAtOriginLookingDownMinusZ)
{
    GLCamera cam;
    const Vec3f eye(3, 4, 5), target(-1, 0, 2);
    cam.lookAt(eye, target, Vec3f(0, 1, 0));
    const Mat4f mv = cam.getModelViewMatrix();
    expectVecNear(mv.transformPoint(eye), Vec3f(0, 0, 0), 1e-5f);
    const float dist = (target - eye).length();
    // Here the target lies sqrt(41), about 6.40, ahead of the eye along -z.
    expectVecNear(mv.transformPoint(target), Vec3f(0, 0, -dist), 1e-5f);
    expectVecNear(cam.getScale(), Vec3f(1, 1, 1), 1e-6f);
}

TEST(GLCamera, DegenerateLookAtKeepsTheView)
{
    struct Row {
        const char *name;
        Vec3f eye, target, up;
    } rows[] = {
        {"eye on target", Vec3f(1, 2, 3), Vec3f(1, 2, 3), Vec3f(0, 1, 0)},
        {"up along the view", Vec3f(0, 5, 0), Vec3f(0, 0, 0), Vec3f(0, 1, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GLCamera cam = viewCamera();
        const Mat4f before = cam.getModelViewMatrix();
        testing::internal::CaptureStdout();
        cam.lookAt(row.eye, row.target, row.up);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("degenerate"), std::string::npos);
        expectMatNear(cam.getModelViewMatrix(), before, 0.0f);
    }
}

TEST(GLCamera, LookAtKeepsScale)
{
    GLCamera cam;
    cam.scale(Vec3f(2, 2, 2));
    expectVecNear(cam.getScale(), Vec3f(2, 2, 2), 1e-6f);
    cam.lookAt(Vec3f(1, 2, 3), Vec3f(0, 0, 0), Vec3f(0, 1, 0));
    // lookAt keeps the scale set before it.
    expectVecNear(cam.getScale(), Vec3f(2, 2, 2), 1e-5f);
    // Scales multiply: (2,2,2) times (0.5,1,3) gives (1,2,6).
    cam.scale(Vec3f(0.5f, 1, 3));
    expectVecNear(cam.getScale(), Vec3f(1, 2, 6), 1e-5f);
    // setScale touches neither the translation nor the bottom row.
    const Mat4f before = cam.getModelViewMatrix();
    cam.setScale(Vec3f(1, 1, 1));
    // Mat4f uses GL's column-major layout, so 12 to 14 are the translation and 3, 7, 11 and 15 the
    // bottom row.
    for (int i : {3, 7, 11, 12, 13, 14, 15})
        EXPECT_EQ(cam.getModelViewMatrix()[i], before[i]);
}

TEST(GLCamera, ScreenCoordsOfNearPlaneCentre)
{
    const GLCamera cam = viewCamera();
    // The near-plane centre maps to the viewport centre (400, 300) at depth 0; depth runs from 0
    // at the near plane to 1 at the far plane.
    const Vec3f s = cam.getScreenCoords(Vec3f(0, 0, 5 - 0.1f));
    EXPECT_EQ(s.x, 400.0f);
    EXPECT_EQ(s.y, 300.0f);
    EXPECT_NEAR(s.z, 0.0f, 1e-4f);
    // The far plane maps to depth 1.
    EXPECT_NEAR(cam.getScreenCoords(Vec3f(0, 0, 5 - 10000)).z, 1.0f, 1e-4f);
}

TEST(GLCamera, ScreenWorldRoundTrip)
{
    GLCamera cam = viewCamera();
    // Left, right, bottom and top, with the viewport starting at (10, 20).
    cam.setViewport(10, 810, 20, 620); // a viewport origin away from (0, 0)
    const Vec3f points[] = {Vec3f(0, 0, 0), Vec3f(1, 0.5f, -2), Vec3f(-0.7f, -0.3f, 3),
                            Vec3f(0.2f, 0.9f, 1)};
    for (const Vec3f &p : points) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        const Vec3f s = cam.getScreenCoords(p);
        // Screen x and y come back as whole pixels.
        EXPECT_EQ(s.x, std::floor(s.x));
        EXPECT_EQ(s.y, std::floor(s.y));
        const Vec3f w = cam.getWorldCoords(s);
        // Flooring moves the point by less than a pixel: at distance d one pixel is
        // 2 d tan(15 deg) / 600 world units.
        const float pixel = 2.0f * (5.0f - p.z) * std::tan(15 * kDegToRad) / 600.0f;
        EXPECT_LT((w - p).length(), 1.5f * pixel);
        // The depth survives the round trip, so the point keeps its distance.
        EXPECT_NEAR(cam.getScreenCoords(w).z, s.z, 1e-5f);
        expectVecNear(cam.getScreenCoords(w), s, 1.0f);
    }
}

TEST(GLCamera, MapToSphere)
{
    GLCamera cam;
    cam.setViewport(0, 800, 0, 600);
    // Window x maps to (x - 400) / 400 and y to (300 - y) / 300, and z fills the unit sphere, so
    // the centre gives (0,0,1).
    expectVecNear(cam.mapToSphere(400, 300), Vec3f(0, 0, 1), 1e-6f);
    expectVecNear(cam.mapToSphere(800, 300), Vec3f(1, 0, 0), 1e-6f);
    expectVecNear(cam.mapToSphere(400, 0), Vec3f(0, 1, 0), 1e-6f); // window y grows downwards
    const Vec3f corner = cam.mapToSphere(800, 600); // outside: projected onto the rim
    // The corner maps to (1,-1), whose length sqrt(2) exceeds 1, so it is scaled to the unit rim.
    expectVecNear(corner, Vec3f(std::sqrt(0.5f), -std::sqrt(0.5f), 0), 1e-6f);
}

TEST(GLCamera, ArcballEdgeCases)
{
    const Mat4f start = viewCamera().getModelViewMatrix();
    {
        SCOPED_TRACE("drag without click does nothing");
        GLCamera cam = viewCamera();
        // Without a click there is no anchor, so the drag is ignored.
        cam.arcballDrag(700, 100);
        expectMatNear(cam.getModelViewMatrix(), start, 0.0f);
    }
    {
        SCOPED_TRACE("drag to the click point does nothing");
        GLCamera cam = viewCamera();
        cam.arcballClick(250, 120);
        cam.arcballDrag(250, 120);
        expectMatNear(cam.getModelViewMatrix(), start, 1e-6f);
    }
    {
        SCOPED_TRACE("centre to right rim turns 180 degrees about the vertical");
        GLCamera cam = viewCamera();
        cam.arcballClick(400, 300);
        // The centre (0,0,1) and the rim point (1,0,0) are 90 degrees apart on the sphere, and the
        // expected turn is kPi, twice that arc.
        cam.arcballDrag(800, 300);
        const Mat4f expected = Mat4f::rotation(kPi, Vec3f(0, 1, 0)) * start;
        const Mat4f mv = cam.getModelViewMatrix();
        // The first three columns turn; the fourth, the translation, stays bit-identical.
        for (int i = 0; i < 12; ++i) // rotation block turned, translation column kept
            EXPECT_NEAR(mv[i], expected[i], 1e-5f) << i;
        for (int i = 12; i < 16; ++i)
            EXPECT_EQ(mv[i], start[i]);
    }
    {
        SCOPED_TRACE("each drag event applies only the change since the last one");
        GLCamera direct = viewCamera();
        direct.arcballClick(300, 250);
        direct.arcballDrag(620, 410);
        GLCamera steps = viewCamera();
        steps.arcballClick(300, 250);
        steps.arcballDrag(350, 270);
        steps.arcballDrag(500, 380);
        steps.arcballDrag(620, 410);
        // The three steps must compose to the same turn as the single drag, and the scale must
        // stay 1.
        expectMatNear(steps.getModelViewMatrix(), direct.getModelViewMatrix(), 1e-5f);
        expectVecNear(steps.getScale(), Vec3f(1, 1, 1), 1e-5f);
    }
    {
        // Rim points are only nearly unit length: two close ones can have a dot product just
        // above 1, whose arc cosine would put NaN into the model-view for good.
        SCOPED_TRACE("small drags along the rim stay finite");
        // Each row is click x, y, then drag x, y: points close together at or beyond the viewport
        // edge.
        const float drags[][4] = {{0, 256, -1, 256}, {0, 267, 1, 267}, {0, 271, 1, 271},
                                  {0, 277, -1, 277}, {800, 3, 800, 3.05f}, {790, 1, 790, 1.02f}};
        for (const auto &d : drags) {
            GLCamera cam = viewCamera();
            cam.arcballClick(d[0], d[1]);
            cam.arcballDrag(d[2], d[3]);
            const Mat4f mv = cam.getModelViewMatrix();
            for (int i = 0; i < 16; ++i)
                ASSERT_TRUE(std::isfinite(mv[i])) << d[0] << "," << d[1] << " element " << i;
            expectVecNear(cam.getScale(), Vec3f(1, 1, 1), 1e-4f);
        }
    }
    {
        SCOPED_TRACE("a new click restarts the drag");
        GLCamera cam = viewCamera();
        cam.arcballClick(400, 300);
        cam.arcballDrag(500, 300);
        const Mat4f afterFirst = cam.getModelViewMatrix();
        // A new click moves the anchor, so a drag to that same point changes nothing.
        cam.arcballClick(100, 100);
        cam.arcballDrag(100, 100);
        expectMatNear(cam.getModelViewMatrix(), afterFirst, 1e-6f);
    }
}

TEST(GLCamera, MatricesMatchFixedFunctionGL)
{
    // A GL context needs a display; without one the test is skipped.
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "no display";
    mxtest::GLTestContext &gl = mxtest::sharedGLTestContext();
    ASSERT_TRUE(gl.ok());

    auto glMatrix = [](GLenum which) {
        Mat4f m;
        glGetFloatv(which, m.data());
        return m;
    };
    // Runs a fixed-function call on an identity model-view matrix and reads back the result, using
    // the model-view stack as scratch for projections too.
    auto fromGL = [&](auto &&load) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        load();
        return glMatrix(GL_MODELVIEW_MATRIX);
    };

    GLCamera cam;
    cam.setFrustum(-1, 2, 3, -0.5f, 0.5f, 100); // top before bottom
    // glFrustum takes bottom before top, so -0.5 and 3 trade places.
    expectMatNear(cam.getProjectionMatrix(), fromGL([] { glFrustum(-1, 2, -0.5, 3, 0.5, 100); }), 1e-5f);
    cam.setPerspective(30, 4.0f / 3.0f, 0.1f, 10000);
    expectMatNear(cam.getProjectionMatrix(), fromGL([] { gluPerspective(30, 4.0 / 3.0, 0.1, 10000); }), 1e-4f);
    GLCamera ortho;
    ortho.setOrthographic(true);
    ortho.setFrustum(-4, 2, 3, -1, 1, 20);
    expectMatNear(ortho.getProjectionMatrix(), fromGL([] { glOrtho(-4, 2, -1, 3, 1, 20); }), 1e-6f);
    cam.lookAt(Vec3f(3, 4, 5), Vec3f(-1, 0, 2), Vec3f(0, 1, 0));
    expectMatNear(cam.getModelViewMatrix(), fromGL([] { gluLookAt(3, 4, 5, -1, 0, 2, 0, 1, 0); }), 1e-5f);

    cam.setViewport(3, 60, 5, 50);
    // apply is expected to leave model-view mode current and set glViewport to (left, bottom,
    // right - left, top - bottom): 60 - 3 = 57 and 50 - 5 = 45.
    cam.apply();
    GLint mode = 0, vp[4] = {};
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(vp[0], 3);
    EXPECT_EQ(vp[1], 5);
    EXPECT_EQ(vp[2], 57);
    EXPECT_EQ(vp[3], 45);
    // GL must hold exactly the camera's floats.
    expectMatNear(glMatrix(GL_PROJECTION_MATRIX), cam.getProjectionMatrix(), 0.0f);
    expectMatNear(glMatrix(GL_MODELVIEW_MATRIX), cam.getModelViewMatrix(), 0.0f);
}
