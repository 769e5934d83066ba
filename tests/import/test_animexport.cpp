// Animation sampling, key packing (binary16, hemisphere continuity, frame-major order) and the
// camera track, on real skinned files and on hand-made keys.
#include "import/FBXLoader.h"
#include "LoaderKit.h"

#include "core/MainDataHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using mxtest::MeshList;
using mxtest::ProjectKind;

namespace {

const std::string kModels = "/usr/share/assimp/models/FBX/";
const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

// Everything one export produces.
struct Export
{
    bool ok = false;
    int frames = -1, bones = -1, root = -7;
    std::vector<float> keys, binds, rotations, scales, locals;
    std::vector<std::shared_ptr<BoneInfo>> records;
    std::vector<std::uint16_t> halves;
    std::vector<float> floats;

    void run(FBXLoader& loader, const std::string& take, const std::vector<std::string>& names = {})
    {
        ok = loader.exportAnimation(take, frames, bones, "", names, keys, binds, root, rotations, scales, records, locals);
        loader.packAnimation(keys, rotations, scales, bones, frames, halves, floats);
    }
};

std::string firstTake(const FBXLoader& loader)
{
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    return takes.front();
}

// One key: the 3x4 matrix rows of a rotation about z by deg degrees, times scale, translated by t.
void pushKey(std::vector<float>& keys, std::vector<float>& scales, float deg, float scale, float tx)
{
    const float a = deg * float(M_PI) / 180.0f;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    const float rows[12] = {c, -s, 0, tx, s, c, 0, 0, 0, 0, scale, 0};
    keys.insert(keys.end(), rows, rows + 12);
    scales.push_back(scale);
}

} // namespace

TEST(AnimKeys, FloatToHalfTable)
{
    struct Row
    {
        float value;
        std::uint16_t half;
    };
    const Row rows[] = {
        {1.0f, 0x3c00},  {-2.0f, 0xc000}, {0.5f, 0x3800}, {65504.0f, 0x7bff},
        {65520.0f, 0x7c00},                  // rounds up past the largest half: infinity
        {std::ldexp(1.0f, -24), 0x0001},     // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0001},     // half of it rounds away from zero
        {-std::ldexp(1.0f, -26), 0x0000},    // below 2^-25: +0 even when negative
        {-0.0f, 0x0000},
        {INFINITY, 0x7c00},  {-INFINITY, 0xfc00},
        {1.0f + std::ldexp(1.0f, -11), 0x3c01},  // a tie rounds away from zero
    };
    for (const Row& r : rows)
        EXPECT_EQ(floatToHalf(r.value), r.half) << r.value;
    const std::uint16_t nan = floatToHalf(NAN);
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x03ff, 0);
    EXPECT_TRUE(std::isnan(halfToFloat(nan)));
}

TEST(AnimKeys, HalfRoundTripIsExact)
{
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = std::uint16_t(h);
        if ((half & 0x7c00) == 0x7c00 && (half & 0x3ff))
            continue;  // NaN
        const float f = halfToFloat(half);
        if (half == 0x8000) {
            EXPECT_EQ(floatToHalf(f), 0) << "negative zero loses its sign";
            continue;
        }
        ASSERT_EQ(floatToHalf(f), half) << std::hex << h;
    }
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x7bff), 65504.0f);
}

TEST(AnimKeys, RotationToQuaternionBranches)
{
    struct Row
    {
        float r[9];
        float q[4];
    };
    const Row rows[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},   // 180 degrees about x
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},   // about y
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},   // about z
        {{0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, float(M_SQRT1_2), float(M_SQRT1_2)}},  // 90 about z
    };
    for (const Row& row : rows) {
        float q[4];
        rotationToQuaternion(row.r, q);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], row.q[i], 1e-6) << i;
    }
}

TEST(AnimKeys, LookAtRowsAndTranslation)
{
    float m[16];
    makeLookAt(Vec3f(1, 2, 3), Vec3f(1, 2, 4), Vec3f(0, 1, 0), m);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
}

TEST(AnimKeys, PackScalesLayoutAndHemisphere)
{
    // An empty loader: the pair list is set by hand. Bone 1 is the child of bone 0; bone 2 is a
    // second root, so the pair list alone would miscount the frames.
    FBXLoader loader("/nonexistent/none.fbx");
    loader.m_bonePairs = {1, 0};
    const int bones = 3, frames = 2;
    std::vector<float> keys, scales;
    pushKey(keys, scales, 0, 2.0f, 0);     // bone 0, frame 0: uniform scale 2
    pushKey(keys, scales, 0, 1.0f, 1);     // bone 0, frame 1
    pushKey(keys, scales, 10, 1.0f, 10);   // bone 1, frame 0
    pushKey(keys, scales, 200, 1.0f, 11);  // bone 1, frame 1: w < 0, opposite to its parent
    pushKey(keys, scales, 0, 1.0f, 20);    // bone 2, frame 0
    keys.insert(keys.end(), {2, 0, 0, 21, 0, 2, 0, 0, 0, 0, 2, 0});
    scales.push_back(0.0f);                // bone 2, frame 1: scale 0 is refused
    std::vector<std::uint16_t> halves;
    std::vector<float> floats;
    loader.packAnimation(keys, {}, scales, bones, frames, halves, floats);
    ASSERT_EQ(halves.size(), size_t(8 * bones * frames));
    ASSERT_EQ(floats.size(), halves.size());

    auto at = [&](int bone, int frame) { return size_t(8 * (frame * bones + bone)); };
    // Frame-major order: translation x names the bone and frame.
    const float tx[3][2] = {{0, 1}, {10, 11}, {20, 21}};
    for (int b = 0; b < bones; ++b)
        for (int f = 0; f < frames; ++f) {
            EXPECT_EQ(floats[at(b, f) + 4], tx[b][f]) << b << "," << f;
            EXPECT_EQ(halves[at(b, f) + 4], floatToHalf(tx[b][f]));
        }
    // Uniform scale 2: identity rotation, s = 2.
    EXPECT_EQ(floats[at(0, 0) + 3], 1.0f);
    EXPECT_EQ(floats[at(0, 0) + 7], 2.0f);
    EXPECT_EQ(halves[at(0, 0) + 7], 0x4000);
    // Scale 0: s = 1 and the undivided rotation, still normalised.
    EXPECT_EQ(floats[at(2, 1) + 7], 1.0f);
    EXPECT_NEAR(floats[at(2, 1) + 3], 1.0f, 1e-6);

    // The child's half quaternion joins its parent's hemisphere; its float copy keeps the sign.
    const size_t child = at(1, 1);
    EXPECT_LT(floats[child + 3], 0.0f);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(halves[child + j], std::uint16_t(floatToHalf(floats[child + j]) ^ 0x8000)) << j;
    EXPECT_GT(halfToFloat(halves[child + 3]), 0.0f);
    // Frame 0 of the child already agreed; nothing flipped there nor in the second root.
    for (int b : {0, 2})
        for (int f = 0; f < frames; ++f)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(halves[at(b, f) + j], floatToHalf(floats[at(b, f) + j]));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(halves[at(1, 0) + j], floatToHalf(floats[at(1, 0) + j]));
}

TEST(AnimKeys, PackWithoutBonesOrFrames)
{
    FBXLoader loader("/nonexistent/none.fbx");
    loader.m_bonePairs = {1, 0};
    std::vector<std::uint16_t> halves{1, 2};
    std::vector<float> floats{3};
    loader.packAnimation({}, {}, {}, 0, 5, halves, floats);
    EXPECT_TRUE(halves.empty());
    EXPECT_TRUE(floats.empty());
    // Fewer keys than the counts promise: the missing ones stay zero, nothing is read past the end.
    std::vector<float> keys, scales;
    pushKey(keys, scales, 0, 1.0f, 5);
    loader.packAnimation(keys, {}, scales, 2, 2, halves, floats);
    ASSERT_EQ(floats.size(), 32u);
    EXPECT_EQ(floats[4], 5.0f);
    EXPECT_EQ(floats[8 * 3 + 3], 0.0f);
}

TEST(AnimExport, RealSkinnedFileSamplesEveryBoneAndFrame)
{
    ProjectKind kind(ProjectType_3D, BundleType_notAvix);
    FBXLoader loader(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(loader.isLoaded());
    Export e;
    e.run(loader, firstTake(loader));
    ASSERT_TRUE(e.ok) << loader.error();
    ASSERT_EQ(e.bones, 14);
    ASSERT_GT(e.frames, 1);
    const mxfbx::AnimStack& stack = loader.scene()->stacks().front();
    const mxfbx::Time span = (stack.hasTakeInfo ? stack.takeStop - stack.takeStart
                                                : loader.scene()->timelineStop() - loader.scene()->timelineStart());
    EXPECT_EQ(e.frames, int((span + 2 * loader.m_frameTime - 1) / loader.m_frameTime));
    const size_t n = size_t(e.bones * e.frames);
    EXPECT_EQ(e.keys.size(), 12 * n);
    EXPECT_EQ(e.scales.size(), n);
    EXPECT_EQ(e.rotations.size(), 4 * n);
    EXPECT_EQ(e.locals.size(), 16 * n);
    EXPECT_EQ(e.binds.size(), size_t(16 * e.bones));
    ASSERT_EQ(e.records.size(), size_t(e.bones));
    std::vector<std::string> names;
    loader.getBoneNames(names);
    for (int i = 0; i < e.bones; ++i) {
        EXPECT_EQ(e.records[size_t(i)]->index, i);
        EXPECT_EQ(e.records[size_t(i)]->name, names[size_t(i)]);
    }
    EXPECT_EQ(e.root, loader.m_boneMap.at(loader.m_rootBoneNode->name()));
    // Children lists mirror the parent indices.
    int links = 0;
    for (const auto& r : e.records)
        for (const std::string& c : r->children) {
            EXPECT_EQ(e.records.at(size_t(std::stoi(c)))->parentIndex, std::to_string(r->index));
            ++links;
        }
    EXPECT_EQ(links, int(loader.m_bonePairs.size() / 2));

    for (size_t k = 0; k < n; ++k) {
        // The scale is the first axis' length; the stored rotation is the inverse of the key's.
        const float* m = e.keys.data() + 12 * k;
        const float s = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
        ASSERT_NEAR(e.scales[k], s, 1e-4f * std::max(1.0f, s));
        const float r[9] = {m[0] / s, m[1] / s, m[2] / s, m[4] / s, m[5] / s, m[6] / s, m[8] / s, m[9] / s, m[10] / s};
        float q[4];
        rotationToQuaternion(r, q);
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const float* inv = e.rotations.data() + 4 * k;
        const float dot = (-q[0] * inv[0] - q[1] * inv[1] - q[2] * inv[2] + q[3] * inv[3]) / len;
        ASSERT_NEAR(std::fabs(dot), 1.0f, 2e-3f) << "key " << k;
    }
    // Along the skeleton every child shares its parent's hemisphere in every frame.
    ASSERT_EQ(e.halves.size(), 8 * n);
    for (int f = 0; f < e.frames; ++f)
        for (size_t p = 0; p + 1 < loader.m_bonePairs.size(); p += 2) {
            const size_t c = size_t(8 * (f * e.bones + loader.m_bonePairs[p]));
            const size_t a = size_t(8 * (f * e.bones + loader.m_bonePairs[p + 1]));
            float d = 0;
            for (int j = 0; j < 4; ++j)
                d += halfToFloat(e.halves[a + size_t(j)]) * halfToFloat(e.halves[c + size_t(j)]);
            ASSERT_GE(d, 0.0f) << "frame " << f << " pair " << p / 2;
        }
    // The key matrix skins the bind pose: at bind time the mesh does not move.
    // (Checked through the float keys: translation and scale copied as sampled.)
    for (size_t k = 0; k < n; ++k) {
        const size_t bone = k / size_t(e.frames), frame = k % size_t(e.frames);
        const float* key = e.floats.data() + 8 * (frame * size_t(e.bones) + bone);
        ASSERT_EQ(key[4], e.keys[12 * k + 3]);
        ASSERT_EQ(key[7], e.scales[k]);
    }
}

TEST(AnimExport, RepeatedAndConcurrentExportsAgree)
{
    ProjectKind kind(ProjectType_3D, BundleType_notAvix);
    auto loader = std::make_shared<FBXLoader>(kModels + "huesitos.fbx");
    ASSERT_TRUE(loader->isLoaded());
    const std::string take = firstTake(*loader);
    Export first;
    first.run(*loader, take);
    ASSERT_TRUE(first.ok) << loader->error();
    ASSERT_GT(first.bones, 0);
    // A second export on the same loader starts from empty maps: the same, not appended.
    Export again;
    again.run(*loader, take);
    EXPECT_EQ(again.keys, first.keys);
    EXPECT_EQ(again.halves, first.halves);
    // Two threads on one shared loader take turns.
    Export a, b;
    std::thread ta([&] { a.run(*loader, take); });
    std::thread tb([&] { b.run(*loader, take); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.keys, first.keys);
    EXPECT_EQ(b.keys, first.keys);
    EXPECT_EQ(b.locals, first.locals);
    EXPECT_EQ(a.records.size(), first.records.size());
}

TEST(AnimExport, FrameCountsOfATakeAndTheCamera)
{
    // blendshapes.fbx: a take of 0..1 s at 30 fps and no skin.
    ProjectKind kind(ProjectType_3D, BundleType_notAvix);
    FBXLoader loader(kFixtures + "blendshapes.fbx");
    ASSERT_TRUE(loader.isLoaded());
    Export e;
    e.run(loader, firstTake(loader));
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.frames, 31);
    EXPECT_EQ(e.bones, 0);
    EXPECT_TRUE(e.keys.empty());
    EXPECT_TRUE(e.halves.empty());
    EXPECT_TRUE(e.records.empty());
    EXPECT_EQ(e.root, -7) << "no bone map: root untouched";

    std::vector<float> matrices{1, 2, 3};
    float fov = -1, fps = 0;
    loader.exportCamera(matrices, fov, fps);
    EXPECT_TRUE(matrices.empty()) << "no camera node";
    EXPECT_FLOAT_EQ(fps, 30.0f);
    EXPECT_EQ(fov, -1.0f);

    // Unknown takes and unloaded files fail with a reason; the camera export leaves its outputs.
    Export bad;
    bad.run(loader, "no such take");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(loader.error().find("no such take"), std::string::npos);
    FBXLoader none("/nonexistent/none.fbx");
    Export empty;
    empty.run(none, "no animation");
    EXPECT_FALSE(empty.ok);
    matrices = {5};
    none.exportCamera(matrices, fov, fps);
    EXPECT_EQ(matrices, std::vector<float>{5});
}

TEST(AnimExport, AvixProjectsFollowTheBoneList)
{
    ProjectKind kind(ProjectType_Avix, BundleType_body);
    FBXLoader loader(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(loader.isLoaded());
    std::vector<std::string> names;
    loader.getBoneNames(names);
    const size_t sampled = names.size();
    // Keys follow the list's order; records sit at the loader's bone indices.
    std::swap(names[0], names[1]);
    names.push_back("Ghost");
    Export e;
    e.run(loader, firstTake(loader), names);
    ASSERT_TRUE(e.ok) << loader.error();
    EXPECT_EQ(e.bones, int(names.size()));
    const size_t g = size_t(e.frames);
    ASSERT_EQ(e.keys.size(), 12 * g * names.size());
    ASSERT_EQ(e.scales.size(), g * names.size());
    EXPECT_EQ(e.binds.size(), 16 * sampled);
    // The name no cluster links: identity keys, scale 1, a default record at its position.
    for (size_t k = 0; k < g; ++k) {
        const float* m = e.keys.data() + 12 * (g * sampled + k);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int j = 0; j < 12; ++j)
            ASSERT_EQ(m[j], identity[j]);
        ASSERT_EQ(e.scales[g * sampled + k], 1.0f);
    }
    ASSERT_EQ(e.records.size(), names.size());
    EXPECT_EQ(e.records[sampled]->name, "Ghost");
    EXPECT_EQ(e.records[sampled]->cluster, nullptr);
    EXPECT_EQ(e.records[0]->index, 0);
    EXPECT_NE(e.records[0]->cluster, nullptr);
    // The first name's keys are that bone's samples.
    Export plain;
    {
        ProjectKind other(ProjectType_3D, BundleType_notAvix);
        plain.run(loader, firstTake(loader));
    }
    const size_t bone = size_t(loader.m_boneMap.at(names[0]));
    for (size_t v = 0; v < 12 * g; ++v)
        ASSERT_EQ(e.keys[v], plain.keys[12 * g * bone + v]);
}

TEST(AnimExport, CameraTrackOfTheFirstTake)
{
    FBXLoader loader(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(loader.isLoaded());
    const mxfbx::Scene& scene = *loader.scene();
    FbxNodeRef camera = nullptr;
    for (FbxNodeRef node : scene.nodes())
        if (node->kind() == mxfbx::NodeKind::Camera && !camera)
            camera = node;
    ASSERT_TRUE(camera && camera->camera());
    // An export of the same take samples one frame more: the camera excludes the stop time.
    Export e;
    {
        ProjectKind kind(ProjectType_3D, BundleType_notAvix);
        e.run(loader, firstTake(loader));
    }
    std::vector<float> m{7};
    float fov = 0, fps = 0;
    loader.exportCamera(m, fov, fps);
    ASSERT_EQ(m.size(), size_t(16 * (e.frames - 1)));
    EXPECT_FLOAT_EQ(fps, 24.0f);
    // The file's FieldOfView as stored: a 50 mm lens on 36 mm wide film, 2 atan(18 / 50) =
    // 39.5978 degrees (not the vertical angle, 26.99, that the 24 mm film height gives).
    EXPECT_NEAR(fov, 39.5978f, 0.001f);
    const mxfbx::AnimStack& stack = scene.stacks().front();
    const mxfbx::Time start = stack.hasTakeInfo ? stack.takeStart : scene.timelineStart();
    for (size_t k = 0; 16 * k < m.size(); ++k) {
        const float* v = m.data() + 16 * k;
        const mxfbx::Matrix4 g = scene.globalTransform(camera, start + mxfbx::Time(k) * scene.frameDuration());
        // The eye maps to the origin; the view's third row is the camera's x axis, z mirrored.
        const Vec3f eye(float(g.m[12]), float(g.m[13]), float(-g.m[14]));
        for (int row = 0; row < 3; ++row) {
            const float x = v[row] * eye.x + v[4 + row] * eye.y + v[8 + row] * eye.z + v[12 + row];
            ASSERT_NEAR(x, 0.0f, 1e-3f * (1.0f + eye.length())) << "frame " << k;
        }
        const Vec3f f = Vec3f(float(g.m[0]), float(g.m[1]), float(-g.m[2])).normalized();
        EXPECT_NEAR(v[2], f.x, 1e-5);
        EXPECT_NEAR(v[6], f.y, 1e-5);
        EXPECT_NEAR(v[10], f.z, 1e-5);
        EXPECT_EQ(v[3], 0.0f);
        EXPECT_EQ(v[15], 1.0f);
        // Rows are orthonormal.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const float d = v[a] * v[b] + v[4 + a] * v[4 + b] + v[8 + a] * v[8 + b];
                ASSERT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5);
            }
    }
}

TEST(AnimExport, FileWithoutTakesGivesOneBindFrame)
{
    // skin_rules.fbx: no take, two skeleton roots, a bone shared by two meshes.
    ProjectKind kind(ProjectType_3D, BundleType_notAvix);
    FBXLoader loader(kFixtures + "skin_rules.fbx");
    ASSERT_TRUE(loader.isLoaded());
    ASSERT_EQ(firstTake(loader), "no animation");
    Export e;
    e.run(loader, "no animation");
    ASSERT_TRUE(e.ok) << loader.error();
    EXPECT_EQ(e.frames, 1);
    ASSERT_EQ(e.bones, int(loader.m_boneMap.size()));
    EXPECT_LT(loader.m_bonePairs.size() / 2 + 1, size_t(e.bones)) << "two roots: fewer pairs than bones";
    EXPECT_EQ(e.keys.size(), size_t(12 * e.bones));
    EXPECT_EQ(e.locals.size(), size_t(16 * e.bones));
    ASSERT_EQ(e.halves.size(), size_t(8 * e.bones));
    // In the bind pose every cluster's vertex transform is the identity.
    for (int b = 0; b < e.bones; ++b) {
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int j = 0; j < 12; ++j)
            EXPECT_NEAR(e.keys[size_t(12 * b + j)], identity[j], 1e-4) << "bone " << b << " value " << j;
        EXPECT_EQ(e.halves[size_t(8 * b + 3)], 0x3c00) << "w = 1";
        EXPECT_EQ(e.halves[size_t(8 * b + 7)], 0x3c00) << "s = 1";
    }
}
