// Math value types: storage order, product order, LU inverse, quaternion and Euler conversions.
#include "core/MathTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A float approximation of pi. The comparisons that use it carry tolerances wide enough for its
// rounding.
constexpr float kPi = 3.14159265f;

// Walks the 16 floats in storage order through operator[]. A tolerance of 0 demands bit-equal
// values.
void expectMatNear(const Mat4f &a, const Mat4f &b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

void expectMatNear(const Mat3f &a, const Mat3f &b, float tol)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

void expectVecNear(const Vec3f &a, const Vec3f &b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A random affine transform [R * diag(S) | T] with scales away from zero.
Mat4f randomAffine(std::mt19937 &rng)
{
    // Angles cover a full turn both ways. Scales stay between 0.2 and 5, away from zero, so every
    // result has an inverse.
    std::uniform_real_distribution<float> angle(-kPi, kPi);
    std::uniform_real_distribution<float> scale(0.2f, 5.0f);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    // The axis comes from the coordinate range, so it is not of unit length.
    const Vec3f axis(coord(rng), coord(rng), coord(rng));
    // By the product-order test below, this applies the scale first, then the rotation, then the
    // translation.
    return Mat4f::translation(Vec3f(coord(rng), coord(rng), coord(rng)))
         * Mat4f::rotation(angle(rng), axis)
         * Mat4f::scaling(Vec3f(scale(rng), scale(rng), scale(rng)));
}

} // namespace

TEST(MathTypes, StorageLayoutIsColumnMajorAndPacked)
{
    // The translation sits in elements 12..14, and t(0, 3) (row 0, column 3) reads the same value,
    // so storage is column-major.
    const Mat4f t = Mat4f::translation(Vec3f(1, 2, 3));
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t(0, 3), 1.0f); // row 0, column 3
    expectVecNear(t.getTranslation(), Vec3f(1, 2, 3), 0.0f);

    // With e[i] = i, the top-left 3 x 3 takes 0..2, 4..6 and 8..10, skipping 3, 7 and 11 (row 3 of
    // each column).
    float e[16];
    for (int i = 0; i < 16; ++i)
        e[i] = static_cast<float>(i);
    const Mat3f r = Mat4f(e).getRotationPart();
    const float expected[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r[i], expected[i]);

    // The constructor takes w first, and index 0 returns it.
    Quatf q(1, 2, 3, 4);
    EXPECT_EQ(q[0], 1.0f) << "w comes first";
    EXPECT_EQ(q[3], 4.0f);
}

TEST(MathTypes, Vec3fOperatorsAreComponentWise)
{
    // * multiplies component by component; it is not a dot product.
    const Vec3f p = Vec3f(1, 2, 3) * Vec3f(4, 5, 6);
    EXPECT_EQ(p, Vec3f(4, 10, 18));
    EXPECT_EQ(Vec3f(4, 5, 6) - Vec3f(1, 2, 3), Vec3f(3, 3, 3));
    Vec3f a(4, 5, 6);
    // -= returns a reference to the vector itself, so compound expressions can chain.
    Vec3f &ret = (a -= Vec3f(1, 1, 1));
    EXPECT_EQ(&ret, &a);
    EXPECT_EQ(a, Vec3f(3, 4, 5));
    EXPECT_EQ(Vec3f(1, 0, 0).cross(Vec3f(0, 1, 0)), Vec3f(0, 0, 1));
    EXPECT_EQ(Vec3f().normalized(), Vec3f()) << "zero vector stays zero, no NaN";
}

TEST(MathTypes, ProductOrderAppliesRightOperandFirst)
{
    // Traced: S then T takes (1,1,1) to (2,3,4) + (10,20,30) = (12,23,34). T then S gives
    // (11,21,31) * (2,3,4) = (22,63,124). R is a quarter turn about z, (x, y) to (-y, x), so R*T
    // sends (1,0,0) to (11,20,30) and then to (-20,11,30).
    const Mat4f t = Mat4f::translation(Vec3f(10, 20, 30));
    const Mat4f s = Mat4f::scaling(Vec3f(2, 3, 4));
    const Mat4f r = Mat4f::rotation(kPi / 2, Vec3f(0, 0, 1));
    struct Row {
        const char *name;
        Mat4f m;
        Vec3f in;
        Vec3f out;
    } rows[] = {
        {"T*S scales then translates", t * s, Vec3f(1, 1, 1), Vec3f(12, 23, 34)},
        {"S*T translates then scales", s * t, Vec3f(1, 1, 1), Vec3f(22, 63, 124)},
        {"T*R turns then translates", t * r, Vec3f(1, 0, 0), Vec3f(10, 21, 30)},
        {"R*T translates then turns", r * t, Vec3f(1, 0, 0), Vec3f(-20, 11, 30)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // w = 1 lets the translation apply, and these affine matrices keep w at 1.
        const Vec4f v = row.m.mulVec4(Vec4f(row.in, 1.0f));
        expectVecNear(v.xyz(), row.out, 1e-4f);
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }

    // Mat3f follows the same convention; and (A*B)*v == A*(B*v) on random matrices.
    std::mt19937 rng(7);
    // The tolerance is 1e-2 because translations up to 100 and scales up to 5 magnify rounding.
    // For affine matrices, the top-left 3 x 3 of a product equals the product of the two 3 x 3
    // parts.
    for (int i = 0; i < 20; ++i) {
        const Mat4f a = randomAffine(rng), b = randomAffine(rng);
        const Vec4f v(1.5f, -2.0f, 0.25f, 1.0f);
        const Vec4f lhs = (a * b).mulVec4(v);
        const Vec4f rhs = a.mulVec4(b.mulVec4(v));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(lhs[k], rhs[k], 1e-2f);
        const Mat3f a3 = a.getRotationPart(), b3 = b.getRotationPart();
        expectMatNear((a * b).getRotationPart(), a3 * b3, 1e-3f);
    }
}

TEST(MathTypes, Mat4fInverseOfRandomAffineMatrices)
{
    std::mt19937 rng(12345);
    for (int i = 0; i < 200; ++i) {
        const Mat4f a = randomAffine(rng);
        const Mat4f inv = a.inverse();
        SCOPED_TRACE(i);
        // The inverse is checked on both sides, since a one-sided check could pass a matrix that
        // is only a left or right inverse.
        expectMatNear(a * inv, Mat4f(), 2e-4f);
        expectMatNear(inv * a, Mat4f(), 2e-4f);
    }
}

TEST(MathTypes, Mat4fInverseNeedsPivoting)
{
    // Zero on the diagonal: without row swaps the elimination would divide by zero.
    const float perm[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    // Read by columns, this swaps axes 0/1 and 2/3. Its inverse is its transpose exactly, and
    // element 0 is zero, so elimination has to swap rows first.
    const Mat4f p(perm);
    expectMatNear(p.inverse(), p.transposed(), 0.0f);

    // A general (projective) matrix with a small leading element.
    const float g[16] = {1e-3f, 2, 0, 1, 3, 1, 4, 0, 0, 5, 1, 2, 1, 0, 2, 3};
    // The last row is not (0, 0, 0, 1), so this is a general matrix. The leading 1e-3 would be a
    // poor pivot if used as is.
    const Mat4f m(g);
    expectMatNear(m * m.inverse(), Mat4f(), 1e-4f);
    expectMatNear(Mat4f().inverse(), Mat4f(), 0.0f);
}

// Column 1 of zeroColumn is all zero. In dupRows, column 1 is twice column 0.
TEST(MathTypes, Mat4fInverseOfSingularMatrixIsAllInfinity)
{
    const float inf = std::numeric_limits<float>::infinity();
    float zeroColumn[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    float dupRows[16] = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 1, 0, 4, 4, 0, 1};
    float tiny[16] = {1e-8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float zeros[16] = {};
    float nan[16] = {std::nanf(""), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float *e : {zeroColumn, dupRows, tiny, zeros, nan}) {
        const Mat4f m(e);
        EXPECT_TRUE(m.isSingular());
        const Mat4f inv = m.inverse();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(inv[i], inf) << "element " << i;
    }
    // tiny, with determinant 1e-8, counts as singular, but this scaling, with determinant 1e-9,
    // does not. So the decision is not a cutoff on the determinant alone.
    EXPECT_FALSE(Mat4f::scaling(Vec3f(1e-3f, 1e-3f, 1e-3f)).isSingular());
}

TEST(MathTypes, Mat3fInverseAndDeterminant)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 50; ++i) {
        const Mat3f a = randomAffine(rng).getRotationPart();
        expectMatNear(a * a.inverse(), Mat3f(), 1e-4f);
    }
    // By rows this is [2 0 1; 0 3 0; 0 0 4], which is upper triangular, so the determinant is 2 *
    // 3 * 4 = 24.
    const float e[9] = {2, 0, 0, 0, 3, 0, 1, 0, 4}; // column 2 = (1, 0, 4)
    const Mat3f m(e);
    EXPECT_FLOAT_EQ(m.determinant(), 24.0f);
    // Mapping a vector forward and back must return it, which checks the inverse without writing
    // it out.
    const Vec3f x = m.inverse() * (m * Vec3f(1, 2, 3));
    expectVecNear(x, Vec3f(1, 2, 3), 1e-5f);
}

TEST(MathTypes, QuaternionToMatrixMatchesAxisAngle)
{
    const Vec3f axes[] = {Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1), Vec3f(1, -2, 3)};
    // The axes include the non-unit (1, -2, 3), and the angles include negative and near-half
    // turns.
    for (const Vec3f &axis : axes)
        for (float angle : {0.3f, -1.2f, 2.9f}) {
            const Quatf q = Quatf::fromAxisAngle(axis, angle);
            expectMatNear(q.toMatrix(), Mat4f::rotation(angle, axis), 1e-5f);
            expectVecNear(q.rotate(Vec3f(0.5f, 1, -2)),
                          Mat4f::rotation(angle, axis).transformVector(Vec3f(0.5f, 1, -2)), 1e-5f);
        }
}

TEST(MathTypes, QuaternionFromMatrixBranches)
{
    struct Row {
        const char *name;
        Mat4f m;
        Quatf expected;
    } rows[] = {
        // Exact half turns: the trace is exactly -1, so the first branch is not taken.
        {"identity: trace branch", Mat4f(), Quatf(1, 0, 0, 0)},
        {"180 about x: x branch", Mat4f::scaling(Vec3f(1, -1, -1)), Quatf(0, 1, 0, 0)},
        {"180 about y: y branch", Mat4f::scaling(Vec3f(-1, 1, -1)), Quatf(0, 0, 1, 0)},
        {"180 about z: z branch", Mat4f::scaling(Vec3f(-1, -1, 1)), Quatf(0, 0, 0, 1)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The comparison is exact, so each half turn must come out with a positive component, not
        // its negated twin.
        const Quatf q = Quatf::fromMatrix(row.m.getRotationPart());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(q[k], row.expected[k]);
    }

    // Round trips through every branch, near-180 turns included; q and -q are the same turn.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> c(-1.0f, 1.0f);
    const Vec3f axes[] = {Vec3f(1, 0.1f, 0.2f), Vec3f(0.1f, 1, 0.2f), Vec3f(0.2f, 0.1f, 1)};
    for (int i = 0; i < 60; ++i) {
        // For the first 30 cases, each axis is dominated by one component and the angle is 3.1,
        // just short of a half turn, which steers the conversion into the x, y and z branches in
        // turn. The rest use random axes and angles within ±3.
        const Vec3f axis = i < 30 ? axes[i % 3] : Vec3f(c(rng), c(rng), c(rng));
        const float angle = i < 30 ? 3.1f : 3.0f * c(rng);
        const Quatf q = Quatf::fromAxisAngle(axis, angle);
        const Quatf back = Quatf::fromMatrix(q.toMatrix().getRotationPart());
        EXPECT_NEAR(back.length(), 1.0f, 1e-5f);
        // A negative dot product means back is -q, so it is flipped before the component checks.
        const float sign = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1 : 1;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(back[k] * sign, q[k], 1e-4f) << "case " << i;
    }
}

TEST(MathTypes, EulerAppliesXThenYThenZAboutFixedAxes)
{
    const Vec3f angles(0.3f, -0.7f, 1.1f);
    // The matrix is Rz * Ry * Rx, so x is applied first and every turn is about a fixed axis.
    const Mat4f expected = Mat4f::rotation(angles.z, Vec3f(0, 0, 1))
                         * Mat4f::rotation(angles.y, Vec3f(0, 1, 0))
                         * Mat4f::rotation(angles.x, Vec3f(1, 0, 0));
    expectMatNear(Quatf::fromEuler(angles).toMatrix(), expected, 1e-5f);
}

TEST(MathTypes, EulerRoundTrips)
{
    const Vec3f rows[] = {
        Vec3f(0, 0, 0),           Vec3f(0.5f, 0, 0),        Vec3f(0, 0.5f, 0),
        Vec3f(0, 0, 0.5f),        Vec3f(-3.0f, 1.5f, 3.1f), Vec3f(3.14f, -1.56f, -3.14f),
        Vec3f(90 * kDegToRad, 45 * kDegToRad, -30 * kDegToRad),
    };
    for (const Vec3f &a : rows) {
        SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
        expectVecNear(Quatf::fromEuler(a).toEuler(), a, 2e-3f);
    }
    std::mt19937 rng(11);
    // y stays inside ±1.5, short of ±pi/2, where the decomposition is unique. x and z stay inside
    // ±3.1.
    std::uniform_real_distribution<float> xz(-3.1f, 3.1f), y(-1.5f, 1.5f);
    for (int i = 0; i < 200; ++i) {
        const Vec3f a(xz(rng), y(rng), xz(rng));
        expectVecNear(Quatf::fromEuler(a).toEuler(), a, 1e-3f);
    }
}

TEST(MathTypes, EulerGimbalFoldsTurnIntoZ)
{
    struct Row {
        Vec3f in;
        float y;
    } rows[] = {
        {Vec3f(0.4f, kHalfPi, 1.0f), kHalfPi},
        {Vec3f(-0.2f, kHalfPi, 0.3f), kHalfPi},
        {Vec3f(0.4f, -kHalfPi, 1.0f), -kHalfPi},
        {Vec3f(0.0f, -kHalfPi, -0.5f), -kHalfPi},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.in.x << " " << row.in.y << " " << row.in.z);
        const Quatf q = Quatf::fromEuler(row.in);
        // This asserts that the input really lands in the locked case, with 2(wy - xz) at
        // magnitude 1, before the folded reading is checked.
        ASSERT_LT(std::fabs(std::fabs(2 * (q.w * q.y - q.x * q.z)) - 1.0f), 1e-6f);
        const Vec3f e = q.toEuler();
        EXPECT_EQ(e.x, 0.0f);
        EXPECT_FLOAT_EQ(e.y, row.y);
        // x and z turn about the same axis here: their difference (+90) or sum (-90) goes to z.
        const float z = row.y > 0 ? row.in.z - row.in.x : row.in.z + row.in.x;
        EXPECT_NEAR(e.z, z, 1e-3f);
        // Comparing matrices shows that the folded angles still describe the same turn.
        expectMatNear(Quatf::fromEuler(e).toMatrix(), q.toMatrix(), 1e-3f);
    }
}
