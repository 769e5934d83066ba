// 3D drawcalls as the preview draws them: blend shapes weighted by parameters or by the
// expression animation, and the node transform of the drawcall.
#include "TavoFixture.h"

#include <gtest/gtest.h>

using namespace tavotest;

namespace {

class TavoMeshDraw : public MessiTest
{
protected:
    void SetUp() override
    {
        MessiTest::SetUp();
        ASSERT_FALSE(readShipped("3d_vert.glsl").empty()) << "the runtime folder's 3D template is needed";
    }

    /// Count and centroid of the cube's pixels drawn on the photo (tracked afresh).
    int drawn(const std::string& bundle, double& cx, double& cy, const char* param = nullptr)
    {
        mxTestReset();
        const int item = create(bundle);
        EXPECT_GT(item, 0);
        if (param) {
            EXPECT_EQ(mxItemSetParamd(item, param, 1.0), 1);
        }
        const Rgba out = renderTracked(*s_messi, {item});
        EXPECT_EQ(mxIsTracking(), 1);
        // The cube's material is magenta; the photo has no such pixels.
        return countPixels(out, [](const unsigned char* p) { return p[0] > 120 && p[1] < 80 && p[2] > 120; }, &cx, &cy);
    }
};

TEST_F(TavoMeshDraw, ShapeWeightsAndTheNodeTransformMoveTheCube)
{
    // A cube in front of the nose; each variant lifts it by 17 head units (up the face; a shape moves
    // within the drawcall's quantisation range, here 18 units).
    const float centre[3] = {0.f, 0.f, 120.f};
    CubeExtras shape;
    shape.hasShape = true;
    shape.shape[1] = 17.f;
    CubeExtras lifted;
    lifted.transform = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,17,0,1";
    double x0 = 0, y0 = 0;
    const int n0 = drawn(cubeBundle(cubeMesh(18.f, centre)), x0, y0);
    ASSERT_GT(n0, 20);
    // The same cube with its blend shape at weight 0 is the plain cube.
    double x = 0, y = 0;
    EXPECT_NEAR(drawn(cubeBundle(cubeMesh(18.f, centre, shape)), x, y), n0, n0 / 10 + 5);
    EXPECT_NEAR(x, x0, 1.0);
    EXPECT_NEAR(y, y0, 1.0);

    const struct
    {
        const char* name;
        std::string bundle;
        const char* param;
    } lifts[] = {
        {"shape weight parameter", cubeBundle(cubeMesh(18.f, centre, shape)), "bs1"},
        {"shape weight of the mesh", cubeBundle(cubeMesh(18.f, centre, shape)), "cube:bs1"},
        {"expression animation", cubeBundle(cubeMesh(18.f, centre, shape), {{"expression.json", "{\n\"expressions\":[\n[1]\n]}"}}),
         nullptr},
        {"node transform", cubeBundle(cubeMesh(18.f, centre, lifted)), nullptr},
    };
    double liftY = 0;
    for (const auto& c : lifts) {
        SCOPED_TRACE(c.name);
        const int n = drawn(c.bundle, x, y, c.param);
        EXPECT_NEAR(n, n0, n0 / 4 + 10);
        EXPECT_NEAR(x, x0, 3.0);
        // Up the face is up the picture: messi's face is upright.
        EXPECT_LT(y, y0 - 2.0);
        if (liftY == 0)
            liftY = y;
        EXPECT_NEAR(y, liftY, 0.5) << "every way of lifting lifts by as much";
    }
}

} // namespace
