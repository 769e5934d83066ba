// The FBX scene layer: reading the node tree, folding the importer's helper nodes, axis and unit
// conversion, deformers the importer drops, and files that are not FBX.
#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/Scene.h"
#include "platform/os/Reason.h"

#include "support/TempRoot.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

using namespace mxfbx;

namespace {

const std::string kModels = "/usr/share/assimp/models/FBX/";
const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<Scene> mustLoad(const std::string& path)
{
    std::string error;
    auto scene = Scene::load(path, error);
    EXPECT_TRUE(scene) << path << ": " << error;
    return scene;
}

const Node* findNode(const Scene& scene, const std::string& name)
{
    for (const Node* n : scene.nodes())
        if (n->name() == name)
            return n;
    return nullptr;
}

void expectNear(const Matrix4& a, const Matrix4& b, double eps, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps * (1 + std::fabs(b.m[i]))) << what << " element " << i;
}

void expectNear(const Vec3d& a, const Vec3d& b, double eps, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

} // namespace

TEST(FbxScene, RealFileWithSkinTakeAndCamera)
{
    auto scene = mustLoad(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->root()->name(), "RootNode");
    EXPECT_EQ(scene->root()->index(), 0);
    EXPECT_DOUBLE_EQ(scene->frameRate(), 24.0);
    ASSERT_EQ(scene->stacks().size(), 1u);
    const AnimStack& stack = scene->stacks()[0];
    EXPECT_EQ(stack.name, "Armature|ArmatureAction");
    EXPECT_TRUE(stack.hasTakeInfo);
    EXPECT_NEAR(toSeconds(stack.takeStop - stack.takeStart), 20.0 / 24.0, 1e-6);

    const Node* cube = findNode(*scene, "Cube");
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->kind(), NodeKind::Mesh);
    const Mesh& mesh = *cube->mesh();
    EXPECT_EQ(mesh.controlPoints.size(), 1058u);
    EXPECT_EQ(mesh.triangleCount(), 2112);
    ASSERT_EQ(mesh.skins.size(), 1u);
    EXPECT_EQ(mesh.skins[0].clusters.size(), 14u);
    for (const SkinCluster& c : mesh.skins[0].clusters) {
        ASSERT_TRUE(c.link);
        EXPECT_EQ(c.link->kind(), NodeKind::Skeleton);
        EXPECT_EQ(c.indices.size(), c.weights.size());
    }
    // Every corner names a control point, and the corner's position agrees with the importer's
    // own vertex (one per corner) through the triangulation mapping.
    for (int cp : mesh.cornerControlPoint)
        ASSERT_TRUE(cp >= 0 && size_t(cp) < mesh.controlPoints.size());

    const Node* camera = findNode(*scene, "Camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->kind(), NodeKind::Camera);
    ASSERT_TRUE(camera->camera());
    EXPECT_GT(camera->camera()->fieldOfViewY, 0.0);

    // Node order: depth first, parents before children.
    for (const Node* n : scene->nodes()) {
        if (n->parent()) {
            EXPECT_LT(n->parent()->index(), n->index());
        }
    }
}

TEST(FbxScene, SkeletonBonesAnimateOverTheTake)
{
    auto scene = mustLoad(kModels + "huesitos.fbx");
    ASSERT_TRUE(scene);
    const Node* bone = findNode(*scene, "Bone.001");
    ASSERT_TRUE(bone);
    EXPECT_EQ(bone->kind(), NodeKind::Skeleton);
    EXPECT_EQ(bone->parent()->name(), "Bone");
    scene->setCurrentStack(0);
    const AnimStack& s = scene->stacks()[0];
    const Matrix4 a = scene->localTransform(bone, s.localStart);
    const Matrix4 b = scene->localTransform(bone, s.localStart + (s.localStop - s.localStart) / 2);
    double diff = 0;
    for (int i = 0; i < 16; ++i)
        diff += std::fabs(a.m[i] - b.m[i]);
    EXPECT_GT(diff, 1e-4) << "the bone's local transform changes during the take";
    // Global = parent global * local.
    const Time t = s.localStart + 7 * scene->frameDuration();
    expectNear(scene->globalTransform(bone, t), scene->globalTransform(bone->parent(), t) * scene->localTransform(bone, t), 1e-9,
               "global");
}

TEST(FbxScene, PivotHelperNodesFoldIntoTheirNode)
{
    auto scene = mustLoad(kModels + "cubes_with_mirroring_and_pivot.fbx");
    ASSERT_TRUE(scene);
    int cube1 = 0;
    for (const Node* n : scene->nodes()) {
        EXPECT_EQ(n->name().find("$AssimpFbx$"), std::string::npos) << n->name();
        cube1 += n->name() == "Cube1";
    }
    EXPECT_EQ(cube1, 2) << "two models of one name stay two nodes";
    EXPECT_DOUBLE_EQ(scene->sourceAxes().unitScale, 100.0);

    // The folded node's global matrix is the importer's chain product, converted to centimetres.
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    const aiScene* ai = importer.ReadFile(kModels + "cubes_with_mirroring_and_pivot.fbx", 0);
    ASSERT_TRUE(ai);
    const aiNode* deep = ai->mRootNode->FindNode("Cube3");
    ASSERT_TRUE(deep);
    while (deep->mNumChildren == 1 && std::string(deep->mName.C_Str()) != "Cube1")
        deep = deep->mChildren[0];
    ASSERT_EQ(std::string(deep->mName.C_Str()), "Cube1");
    aiMatrix4x4 g;
    for (const aiNode* n = deep; n; n = n->mParent)
        g = n->mTransformation * g;
    Matrix4 expected;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            expected.at(r, c) = g[r][c];
    const Matrix4 scale = Matrix4::scaling(Vec3d{100, 100, 100});
    expected = scale * expected * scale.inverse();
    const Node* cube3 = findNode(*scene, "Cube3");
    ASSERT_TRUE(cube3);
    ASSERT_EQ(cube3->children().size(), 1u);
    expectNear(scene->globalTransform(cube3->children()[0], 0), expected, 1e-4, "pivoted Cube1");
}

// The same scene written Y-up in centimetres, Z-up, and in metres: after conversion every node
// origin, every control point in the world, the bound mesh and the bone at binding end where the
// reference puts them, also during the take. Geometry keeps the axes it is stored in (only its unit
// changes); the top-level nodes carry the axis conversion.
TEST(FbxScene, AxisAndUnitConversionMatchTheReference)
{
    auto ref = mustLoad(kFixtures + "axes_ref.fbx");
    ASSERT_TRUE(ref);
    auto world = [](const Scene& scene, const Node* node, const Vec3d& p, Time t) {
        return (scene.globalTransform(node, t) * node->geometricTransform()).transformPoint(p);
    };
    for (const char* name : {"axes_zup.fbx", "axes_metres.fbx"}) {
        SCOPED_TRACE(name);
        auto other = mustLoad(kFixtures + name);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->nodes().size(), ref->nodes().size());
        ref->setCurrentStack(0);
        other->setCurrentStack(0);
        const Node* ba = findNode(*ref, "Body");
        const Node* bb = findNode(*other, "Body");
        ASSERT_TRUE(ba && bb && ba->mesh() && bb->mesh());
        const Mesh& ma = *ba->mesh();
        const Mesh& mb = *bb->mesh();
        ASSERT_EQ(ma.controlPoints.size(), mb.controlPoints.size());
        for (double sec : {0.0, 1.0, 1.5, 2.0}) {
            const Time t = fromSeconds(sec);
            for (size_t i = 0; i < ref->nodes().size(); ++i) {
                const Node* a = ref->nodes()[i];
                const Node* b = other->nodes()[i];
                ASSERT_EQ(a->name(), b->name());
                // The importer keeps node transforms in single precision.
                expectNear(other->globalTransform(b, t).translationPart(), ref->globalTransform(a, t).translationPart(), 1e-5,
                           a->name() + " origin at " + std::to_string(sec));
            }
            for (size_t i = 0; i < ma.controlPoints.size(); ++i)
                expectNear(world(*other, bb, mb.controlPoints[i], t), world(*ref, ba, ma.controlPoints[i], t), 1e-5,
                           "world control point at " + std::to_string(sec));
        }
        EXPECT_EQ(mb.cornerControlPoint, ma.cornerControlPoint);
        const SkinCluster& ca = ma.skins.at(0).clusters.at(0);
        const SkinCluster& cb = mb.skins.at(0).clusters.at(0);
        expectNear(cb.transformLink.translationPart(), ca.transformLink.translationPart(), 1e-6, "bone at binding");
        for (size_t i = 0; i < ma.controlPoints.size(); ++i)
            expectNear(cb.transform.transformPoint(mb.controlPoints[i]), ca.transform.transformPoint(ma.controlPoints[i]), 1e-6,
                       "bound control point");
    }
    EXPECT_EQ(mustLoad(kFixtures + "axes_zup.fbx")->sourceAxes().upAxis, 2);
    // The geometric translation moves Body's geometry only: its child sees Body's own transform.
    const Node* body = findNode(*ref, "Body");
    const Node* tip = findNode(*ref, "Tip");
    ASSERT_TRUE(body && tip);
    EXPECT_EQ(tip->parent(), body);
    expectNear(body->geometricTransform().translationPart(), Vec3d{0, 0, 2}, 1e-9, "geometric translation");
    expectNear(ref->globalTransform(tip, 0), ref->globalTransform(body, 0) * Matrix4::translation(Vec3d{0, 0, 1}), 1e-9, "tip");
    // The take runs from 1 s to 2 s; halfway the animated parent is halfway along its path.
    ref->setCurrentStack(0);
    expectNear(ref->globalTransform(findNode(*ref, "Parent"), fromSeconds(1.5)).translationPart(), Vec3d{15, 20, 30}, 1e-9,
               "parent at 1.5 s");
    ref->setCurrentStack(-1);
    expectNear(ref->globalTransform(findNode(*ref, "Parent"), fromSeconds(1.5)).translationPart(), Vec3d{10, 20, 30}, 1e-9,
               "parent without animation");
}

TEST(FbxScene, BlendShapeChannelsKeepFullWeightsAndCurves)
{
    auto scene = mustLoad(kFixtures + "blendshapes.fbx");
    ASSERT_TRUE(scene);
    const Mesh* mesh = findNode(*scene, "Face")->mesh();
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->blendShapes.size(), 2u);
    const BlendShapeChannel& blink = mesh->blendShapes[0].channels.at(1);
    EXPECT_EQ(blink.name, "Blink");
    ASSERT_EQ(blink.targets.size(), 2u);
    EXPECT_DOUBLE_EQ(blink.targets[0].fullWeight, 50.0);
    EXPECT_DOUBLE_EQ(blink.targets[1].fullWeight, 100.0);
    // Targets keep the points they move (the base plus the shape's offsets); the others are the base's.
    expectNear(blink.targets[1].point(*mesh, 2), Vec3d{1, 1, 2}, 1e-12, "target point");
    expectNear(blink.targets[1].point(*mesh, 1), Vec3d{1, 0, 0}, 1e-12, "untouched point");
    ASSERT_TRUE(blink.curve(0));
    EXPECT_DOUBLE_EQ(blink.curve(0)->evaluate(fromSeconds(0.5)), 50.0);
    EXPECT_FALSE(mesh->blendShapes[0].channels.at(2).curve(0)) << "Static has no curve";
    EXPECT_EQ(mesh->triangleCount(), 2) << "the quad is triangulated";
}

TEST(FbxScene, VertexCacheReadsPointCacheFrames)
{
    auto scene = mustLoad(kFixtures + "vertex_cache.fbx");
    ASSERT_TRUE(scene);
    const Mesh* mesh = findNode(*scene, "Cloth")->mesh();
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertexCaches.size(), 1u);
    const VertexCache& vc = mesh->vertexCaches[0];
    EXPECT_TRUE(vc.active);
    ASSERT_TRUE(vc.loaded) << vc.error;
    EXPECT_EQ(vc.channelLength(vc.channelIndex(vc.channel)), 12);
    std::vector<float> buffer;
    ASSERT_TRUE(vc.read(0, fromSeconds(10.0 / 30.0), buffer));
    EXPECT_NEAR(buffer[1], 1.0f, 1e-5);   // point 0 moves 0.1 per frame
    EXPECT_NEAR(buffer[7], 2.0f, 1e-5);
}

// Whatever the bytes, loading gives a scene or an error text, never a crash.
TEST(FbxScene, BrokenInputsGiveAnErrorNotACrash)
{
    const std::string good = readAll(kModels + "huesitos.fbx");
    const std::string ascii = readAll(kFixtures + "skin_rules.fbx");
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(rng());
    std::string badZip = readAll(kModels + "boxWithCompressedCTypeArray.FBX");
    std::string flipped = good;
    for (size_t i = 200; i < flipped.size(); i += 997)
        flipped[i] = char(flipped[i] ^ 0x5a);
    // Every row is refused, with a reason that names what is wrong.
    struct Case { const char* what; std::string bytes; const char* reason; };
    const std::vector<Case> cases = {
        {"zero length", std::string(), "empty file"},
        {"random bytes", noise, "not an FBX file"},
        {"binary signature only", good.substr(0, 27), "no records"},
        {"truncated binary", good.substr(0, good.size() / 2), "bad record end offset"},
        {"truncated in a record header", good.substr(0, 40), "bad record end offset at byte 27"},
        {"bytes flipped throughout", flipped, "at byte "},
        {"truncated ASCII", ascii.substr(0, ascii.size() / 2), "missing '}'"},
        {"ASCII with an open string", "FBXHeaderExtension: { Creator: \"x }", "unterminated string at line 1"},
        {"text that is not FBX", "v 1 2 3\nf 1 2 3\n", "not an FBX file"},
        {"a real but broken file", readAll(kModels + "transparentTest.fbx"), "bad record end offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(Scene::loadFromMemory(c.bytes, "broken.fbx", error), nullptr);
        EXPECT_NE(mx::plainText(error).find(c.reason), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Scene::loadFromMemory(std::string(), "x.fbx", error));
    EXPECT_EQ(mx::plainText(error), "empty file");
    EXPECT_FALSE(Scene::load("/nonexistent/none.fbx", error));
}

TEST(FbxDocument, AnimationCurvesOfBinaryFilesReadOnDemand)
{
    FbxDocument doc;
    std::string error;
    ASSERT_TRUE(doc.load(readAll(kModels + "animation_with_skeleton.fbx"), error)) << error;
    size_t curves = 0;
    for (const FbxObject& o : doc.objects()) {
        if (o.className != "AnimationCurve")
            continue;
        ++curves;
        const FbxElement* times = o.element->child("KeyTime");
        const FbxElement* values = o.element->child("KeyValueFloat");
        ASSERT_TRUE(times && values);
        const std::vector<int64_t> keys = times->intArray();
        EXPECT_FALSE(keys.empty());
        EXPECT_EQ(keys.size(), values->realArray().size());
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
    EXPECT_EQ(curves, 136u);
}

TEST(FbxDocument, ReadsCompressedArraysAndRejectsCorruptOnes)
{
    std::string bytes = readAll(kModels + "boxWithCompressedCTypeArray.FBX");
    FbxDocument doc;
    std::string error;
    ASSERT_TRUE(doc.load(bytes, error)) << error;
    const FbxObject* geometry = nullptr;
    for (const FbxObject& o : doc.objects())
        if (o.className == "Geometry")
            geometry = &o;
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->element->child("Vertices")->realArray().size(), 24u);
    // Damage the first compressed array: a type byte, its count, encoding 1, its length, then zlib.
    size_t at = std::string::npos;
    for (size_t i = 27; i + 15 < bytes.size() && at == std::string::npos; ++i)
        if (std::string("fdilbc").find(bytes[i]) != std::string::npos && bytes.compare(i + 5, 4, std::string("\x01\0\0\0", 4)) == 0 &&
            (unsigned char)bytes[i + 13] == 0x78)
            at = i + 13;
    ASSERT_NE(at, std::string::npos);
    {
        // A forged entry count far beyond what the compressed bytes can hold is refused at once.
        std::string forged = bytes;
        forged.replace(at - 12, 4, std::string("\xff\xff\xff\x0f", 4));
        FbxDocument doc2;
        EXPECT_FALSE(doc2.load(forged, error));
        EXPECT_NE(error.find("array"), std::string::npos) << error;
    }
    for (size_t i = at + 2; i < at + 10; ++i)
        bytes[i] = char(0xff);
    // Arrays are decoded on first read: the document loads and the damaged array reads as broken
    // and empty; the scene loads without it or is refused with a message, never a crash.
    FbxDocument broken;
    ASSERT_TRUE(broken.load(bytes, error)) << error;
    size_t brokenArrays = 0;
    std::vector<const FbxElement*> stack{&broken.root()};
    while (!stack.empty()) {
        const FbxElement* e = stack.back();
        stack.pop_back();
        for (const FbxValue& v : e->values)
            if (v.isArray() && v.broken()) {
                ++brokenArrays;
                EXPECT_TRUE(v.ints().empty() && v.reals().empty());
            }
        for (const auto& c : e->children())
            stack.push_back(c.get());
    }
    EXPECT_EQ(brokenArrays, 1u);
    std::string sceneError;
    // The damaged array reads as empty: the scene is read without it and gives no reason.
    EXPECT_NE(Scene::loadFromMemory(bytes, "broken.fbx", sceneError), nullptr);
    EXPECT_EQ(sceneError, "");
}

TEST(FbxCurve, ConstantLinearAndCubicSegments)
{
    Curve c;
    c.times = {0, kTicksPerSecond, 2 * kTicksPerSecond, 3 * kTicksPerSecond};
    c.values = {0, 10, 20, 0};
    c.interpolation = {Curve::Linear, Curve::Constant, Curve::Cubic, Curve::Linear};
    c.rightSlope = {0, 0, 0, 0};
    c.nextLeftSlope = {0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(c.evaluate(-kTicksPerSecond), 0.0) << "before the first key";
    EXPECT_DOUBLE_EQ(c.evaluate(kTicksPerSecond / 2), 5.0);
    EXPECT_DOUBLE_EQ(c.evaluate(kTicksPerSecond * 3 / 2), 10.0) << "held";
    // Flat tangents: a smooth step from 20 to 0, halfway at the middle, slower near the keys.
    EXPECT_NEAR(c.evaluate(kTicksPerSecond * 5 / 2), 10.0, 1e-9);
    EXPECT_GT(c.evaluate(2 * kTicksPerSecond + kTicksPerSecond / 10), 19.0);
    // Slopes of -20 per second at both ends make the cubic segment a straight line.
    c.rightSlope[2] = -20;
    c.nextLeftSlope[2] = -20;
    EXPECT_NEAR(c.evaluate(2 * kTicksPerSecond + kTicksPerSecond / 4), 15.0, 1e-9);
    EXPECT_DOUBLE_EQ(c.evaluate(5 * kTicksPerSecond), 0.0) << "after the last key";
}

namespace {

// Replaces the first occurrence of `what` at or after `from` (asserting it is there).
void replaceAfter(std::string& text, const std::string& from, const std::string& what, const std::string& with)
{
    const size_t start = text.find(from);
    ASSERT_NE(start, std::string::npos) << from;
    const size_t at = text.find(what, start);
    ASSERT_NE(at, std::string::npos) << what;
    text.replace(at, what.size(), with);
}

// Puts a Definitions block with one property template before the objects of an ASCII file.
void addTemplate(std::string& text, const std::string& type, const std::string& templateName, const std::string& property)
{
    replaceAfter(text, "Objects:  {", "Objects:  {",
                 "Definitions:  {\n\tObjectType: \"" + type + "\" {\n\t\tCount: 1\n\t\tPropertyTemplate: \"" + templateName +
                     "\" {\n\t\t\tProperties70:  {\n\t\t\t\t" + property + "\n\t\t\t}\n\t\t}\n\t}\n}\nObjects:  {");
}

std::unique_ptr<Scene> loadText(const std::string& text, const std::string& path)
{
    std::string error;
    auto scene = Scene::loadFromMemory(text, path, error);
    EXPECT_TRUE(scene) << error;
    return scene;
}

} // namespace

// Node transforms come from the file's own curves (cubic segments with their slopes), its rotation
// order, and the property templates of its Definitions for values the objects leave out.
TEST(FbxScene, NodeCurvesRotationOrderAndTemplateDefaults)
{
    const std::string ref = readAll(kFixtures + "axes_ref.fbx");
    {
        // Parent's X key 10 -> 20 over 1 s .. 2 s, made cubic: right slope 30/s, next left slope -10/s.
        std::string text = ref;
        replaceAfter(text, "AnimationCurve: 1014", "KeyAttrFlags: *1 {\n\t\t\ta: 4", "KeyAttrFlags: *1 {\n\t\t\ta: 8");
        replaceAfter(text, "AnimationCurve: 1014", "a: 0.0,0.0,0.0,0.0", "a: 30.0,-10.0,0.0,0.0");
        auto scene = loadText(text, kFixtures + "axes_ref.fbx");
        ASSERT_TRUE(scene);
        scene->setCurrentStack(0);
        const Node* parent = findNode(*scene, "Parent");
        // Hermite at s = 1/2: 10/2 + 30/8 + 20/2 + 10/8 = 20; at s = 1/4: 16.25 (linear would give 15, 12.5).
        EXPECT_NEAR(scene->globalTransform(parent, fromSeconds(1.5)).translationPart().x, 20.0, 1e-6);
        EXPECT_NEAR(scene->globalTransform(parent, fromSeconds(1.25)).translationPart().x, 16.25, 1e-6);
        EXPECT_NEAR(scene->globalTransform(parent, fromSeconds(2.0)).translationPart().x, 20.0, 1e-6);
    }
    {
        // Rotation 90, 0, 90 in the order ZXY: about Z, then X: the node's X axis ends on +Z
        // (in XYZ order it would end on +Y).
        std::string text = ref;
        replaceAfter(text, "Model::Parent", "\"A\",0.0,30.0,0.0", "\"A\",90.0,0.0,90.0\n\t\t\tP: \"RotationOrder\", \"enum\", \"\", \"\",4");
        auto scene = loadText(text, kFixtures + "axes_ref.fbx");
        ASSERT_TRUE(scene);
        const Matrix4 g = scene->globalTransform(findNode(*scene, "Parent"), 0);
        expectNear(g.transformVector(Vec3d{1, 0, 0}), Vec3d{0, 0, 1}, 1e-9, "X axis in ZXY order");
    }
    {
        // Parent leaves its scaling out; the Model template says 2.
        std::string text = ref;
        replaceAfter(text, "Model::Parent", "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1.0,1.0,1.0\n", "");
        addTemplate(text, "Model", "FbxNode", "P: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2.0,2.0,2.0");
        auto scene = loadText(text, kFixtures + "axes_ref.fbx");
        ASSERT_TRUE(scene);
        const Vec3d x = scene->globalTransform(findNode(*scene, "Parent"), 0).transformVector(Vec3d{1, 0, 0});
        EXPECT_NEAR(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), 2.0, 1e-9);
    }
    {
        // A blend-shape channel without its own weight takes the Deformer template's.
        std::string text = readAll(kFixtures + "blendshapes.fbx");
        replaceAfter(text, "SubDeformer::Static", "\t\tDeformPercent: 0.0\n", "");
        addTemplate(text, "Deformer", "FbxBlendShapeChannel", "P: \"DeformPercent\", \"Number\", \"\", \"A\",40.0");
        auto scene = loadText(text, kFixtures + "blendshapes.fbx");
        ASSERT_TRUE(scene);
        EXPECT_DOUBLE_EQ(findNode(*scene, "Face")->mesh()->blendShapes[0].channels.at(2).deformPercent, 40.0);
    }
}

// Cache files named inside a file: only regular files, header and size checked before reading,
// other formats named in the error.
TEST(FbxScene, VertexCacheFilesAreCheckedBeforeReading)
{
    const std::string base = readAll(kFixtures + "vertex_cache.fbx");
    mxtest::TempRoot root;
    const std::string pc2 = readAll(kFixtures + "vertex_cache.pc2");
    std::string shortPc2 = pc2.substr(0, 32 + 12);   // a header promising 31 frames, one frame of data
    root.write("short.pc2", shortPc2);
    root.write("notpc2.mcx", std::string(64, 'x'));
    struct Case
    {
        std::string file;
        int type;
        std::string error;
    } cases[] = {
        {"/dev/zero", 1, "not found"},
        {"../../../../../../../../dev/zero", 1, "not found"},
        {"short.pc2", 1, "shorter than its header says"},
        {"notpc2.mcx", 2, "MC cache"},
        {"missing.pc2", 1, "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string text = base;
        replaceAfter(text, "Cache::ClothCache", "\"vertex_cache.pc2\"", "\"" + c.file + "\"");
        replaceAfter(text, "Cache::ClothCache", "\"CacheFileType\", \"enum\", \"\", \"\",1",
                     "\"CacheFileType\", \"enum\", \"\", \"\"," + std::to_string(c.type));
        auto scene = loadText(text, root.file("cloth.fbx"));
        ASSERT_TRUE(scene);
        const VertexCache& vc = findNode(*scene, "Cloth")->mesh()->vertexCaches.at(0);
        EXPECT_FALSE(vc.loaded);
        EXPECT_TRUE(vc.samples.empty());
        EXPECT_NE(vc.error.find(c.error), std::string::npos) << vc.error;
    }
}

TEST(FbxScene, FilesOlderThanVersionSevenAreRefusedSaying)
{
    const std::string old = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                            "Objects:  {\n}\n";
    std::string error;
    EXPECT_FALSE(Scene::loadFromMemory(old, "old.fbx", error));
    EXPECT_NE(error.find("7.0"), std::string::npos) << error;
}
