// FBX files written by another authoring tool's stock exporter (tests/fixtures/fbx/blender, made
// by tools/fixtures/blender_fixtures.sh), compared with the ground truth that tool read from its
// own data: skin weights and deformed positions, blend-shape weights per frame, materials per
// triangle and texture paths after moving the folder, a split mesh's names and centres, a camera
// path, and axis/unit twins.
//
// The truth is in the tool's world: metres, Z up. Its exporter writes Y-up files (forward -Z), so
// a point (x, y, z) of that world is (100x, 100z, -100y) in our centimetre Y-up scene.
#include "platform/io/JsonParse.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

const std::string kDir = std::string(MX_FIXTURES_DIR) + "/fbx/blender/";

rapidjson::Document truth(const std::string& name)
{
    rapidjson::Document doc;
    std::ifstream in(kDir + name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(mx::parseJson(text, doc).IsError()) << name;
    return doc;
}

mxfbx::Vec3d ours(const rapidjson::Value& p)
{
    return mxfbx::Vec3d{100 * p[0].GetDouble(), 100 * p[2].GetDouble(), -100 * p[1].GetDouble()};
}

void expectNear(const mxfbx::Vec3d& a, const mxfbx::Vec3d& b, double eps, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

mxfbx::Time frameTime(int frame, double fps) { return mxfbx::fromSeconds(frame / fps); }

// World position of a mesh-local point of a node at a time (current stack).
mxfbx::Vec3d world(const FBXLoader& loader, FbxNodeRef node, mxfbx::Time t, const mxfbx::Vec3d& p)
{
    return (loader.scene()->globalTransform(node, t) * node->geometricTransform()).transformPoint(p);
}

mxfbx::Vec3d v3(const Vec3f& v) { return mxfbx::Vec3d{v.x, v.y, v.z}; }

struct Meshes
{
    std::vector<ObjMesh*> list;
    ~Meshes()
    {
        for (ObjMesh* m : list)
            delete m;
    }
};

} // namespace

// A rig with a helper bone that weighs on no vertex: the project's bone list may leave it out; the
// weights are the tool's, and the sampled keys deform the mesh where the tool puts it.
TEST(BlenderFbx, SkinWithUnweightedHelperBone)
{
    const rapidjson::Document t = truth("skin_helper.json");
    FBXLoader loader(kDir + "skin_helper.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    FbxNodeRef node = loader.getMeshNode(t["mesh"].GetString());
    ASSERT_TRUE(node);
    std::vector<std::string> bones;
    loader.getBoneNames(bones);
    EXPECT_EQ(bones, (std::vector<std::string>{"Arm", "Helper", "Root"}));
    Meshes meshes;
    loader.convertMesh(node, meshes.list, false);
    const size_t k = t["vertex_count"].GetUint();
    ASSERT_EQ(node->mesh()->controlPoints.size(), k);

    const std::vector<std::string> project{"Root", "Arm"};
    std::vector<float> s0, s1, w0, w1;
    ASSERT_TRUE(loader.getSkinWeightsForBones(node, project, s0, s1, w0, w1)) << "the helper weighs on nothing";
    for (size_t v = 0; v < k; ++v) {
        std::map<std::string, double> got;
        for (size_t j = 0; j < 4; ++j)
            if (w0[4 * v + j] > 0)
                got[project[size_t(std::lround(s0[4 * v + j] * 2 - 0.5))]] = w0[4 * v + j];
        const rapidjson::Value& want = t["weights"][rapidjson::SizeType(v)];
        ASSERT_EQ(got.size(), want.MemberCount()) << "vertex " << v;
        for (auto m = want.MemberBegin(); m != want.MemberEnd(); ++m)
            EXPECT_NEAR(got[m->name.GetString()], m->value.GetDouble(), 1e-6) << "vertex " << v;
    }
    std::vector<float> keep{7.0f};
    std::vector<float> a = keep, b = keep, c = keep, d = keep;
    EXPECT_FALSE(loader.getSkinWeightsForBones(node, {"Root"}, a, b, c, d)) << "Arm weighs and is missing";
    EXPECT_EQ(a, keep);

    // Keys of the take, as the SDK plays them: per vertex sum of w * (R p + t), then the mesh's world.
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    int frames = 0, boneCount = 0, root = -1;
    std::vector<float> keys, bind, rotations, scales, locals;
    std::vector<std::shared_ptr<BoneInfo>> records;
    ASSERT_TRUE(loader.exportAnimation(takes.at(0), frames, boneCount, "", bones, keys, bind, root, rotations, scales,
                                       records, locals))
        << loader.error();
    const double fps = t["fps"].GetDouble();
    ASSERT_EQ(frames, t["frame_end"].GetInt() - t["frame_start"].GetInt() + 1);
    ASSERT_EQ(boneCount, 3);
    loader.getSkinWeights(node, s0, s1, w0, w1);
    for (auto f = t["world_positions"].MemberBegin(); f != t["world_positions"].MemberEnd(); ++f) {
        const int frame = std::stoi(f->name.GetString());
        for (size_t v = 0; v < k; ++v) {
            const mxfbx::Vec3d& p = node->mesh()->controlPoints[v];
            mxfbx::Vec3d q;
            for (size_t j = 0; j < 4; ++j) {
                const float w = w0[4 * v + j];
                if (w == 0)
                    continue;
                const size_t bone = size_t(std::lround(s0[4 * v + j] * boneCount - 0.5));
                const float* m = keys.data() + 12 * (bone * size_t(frames) + size_t(frame));
                q.x += w * (m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]);
                q.y += w * (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]);
                q.z += w * (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
            }
            expectNear(world(loader, node, frameTime(frame, fps), q), ours(f->value[rapidjson::SizeType(v)]), 1e-2,
                       "vertex " + std::to_string(v) + " at frame " + std::to_string(frame));
        }
    }
}

// Shape keys: two keyed, one constant without a curve. Every frame carries one weight per keyed
// channel, and base plus weighted offsets gives the tool's deformed positions.
TEST(BlenderFbx, ShapeKeysWithAConstantChannel)
{
    const rapidjson::Document t = truth("shape_keys.json");
    FBXLoader loader(kDir + "shape_keys.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    FbxNodeRef node = loader.getMeshNode(t["mesh"].GetString());
    ASSERT_TRUE(node);
    const size_t channels = t["channels"].Size();
    std::vector<std::string> names;
    for (const auto& ch : node->mesh()->blendShapes.at(0).channels)
        names.push_back(ch.name);
    ASSERT_EQ(names.size(), channels);
    for (size_t c = 0; c < channels; ++c)
        EXPECT_EQ(names[c], t["channels"][rapidjson::SizeType(c)].GetString());

    // Only the keyed channels give weights: a frame holds one value per channel with a curve, in
    // channel order; the constant one adds nothing.
    std::vector<rapidjson::SizeType> keyed;
    for (size_t c = 0; c < channels; ++c)
        if (node->mesh()->blendShapes.at(0).channels[c].curve(0))
            keyed.push_back(rapidjson::SizeType(c));
    ASSERT_EQ(keyed.size(), channels - 1) << "two keyed channels, one constant";
    std::vector<double> w;
    loader.getBlendShapeWeights(node, w);
    const rapidjson::Value& want = t["weights"];
    ASSERT_EQ(w.size(), want.Size() * keyed.size());
    for (rapidjson::SizeType f = 0; f < want.Size(); ++f)
        for (size_t k = 0; k < keyed.size(); ++k)
            EXPECT_NEAR(w[f * keyed.size() + k], want[f][keyed[k]].GetDouble(), 1e-6) << "frame " << f << " " << names[keyed[k]];

    Meshes meshes;
    ASSERT_EQ(loader.convertMesh(node, meshes.list, false), int(1 + channels));
    const double fps = t["fps"].GetDouble();
    for (auto f = t["world_positions"].MemberBegin(); f != t["world_positions"].MemberEnd(); ++f) {
        const int frame = std::stoi(f->name.GetString());
        for (rapidjson::SizeType v = 0; v < t["vertex_count"].GetUint(); ++v) {
            const mxfbx::Vec3d base = v3(meshes.list[0]->m_vertices[v]);
            mxfbx::Vec3d p = base;
            for (size_t c = 0; c < channels; ++c) {
                const mxfbx::Vec3d target = v3(meshes.list[1 + c]->m_vertices[v]);
                // A keyed channel's weight as read; the constant one keeps the tool's value.
                const auto at = std::find(keyed.begin(), keyed.end(), rapidjson::SizeType(c));
                const double k = at != keyed.end()
                                     ? w[size_t(frame) * keyed.size() + size_t(at - keyed.begin())]
                                     : want[rapidjson::SizeType(frame)][rapidjson::SizeType(c)].GetDouble();
                p.x += k * (target.x - base.x);
                p.y += k * (target.y - base.y);
                p.z += k * (target.z - base.z);
            }
            expectNear(world(loader, node, frameTime(frame, fps), p), ours(f->value[v]), 1e-3,
                       "vertex " + std::to_string(v) + " at frame " + std::to_string(frame));
        }
    }
}

// Two materials on one mesh: each triangle keeps its own, each material its own texture, found
// through the relative path after the folder moved; without the files the names are reported and
// the mesh imports untextured.
TEST(BlenderFbx, MaterialsPerTriangleAndTexturesAfterMoving)
{
    const rapidjson::Document t = truth("two_materials.json");
    mxtest::TempRoot moved;
    namespace fs = std::filesystem;
    fs::copy_file(kDir + "two_materials.fbx", moved.file("two_materials.fbx"));
    fs::create_directories(moved.file("textures"));
    for (const char* png : {"red.png", "blue.png"})
        fs::copy_file(kDir + "textures/" + png, moved.file(std::string("textures/") + png));
    {
        FBXLoader loader(moved.file("two_materials.fbx"));
        ASSERT_TRUE(loader.isLoaded()) << loader.error();
        FbxNodeRef node = loader.getMeshNode(t["mesh"].GetString());
        ASSERT_TRUE(node);
        EXPECT_TRUE(loader.m_missingTextures.empty());
        Meshes meshes;
        loader.convertMesh(node, meshes.list, true);
        const ObjMesh& m = *meshes.list[0];
        const rapidjson::Value& tri = t["triangle_material"];
        ASSERT_EQ(m.m_faces.size(), tri.Size());
        ASSERT_EQ(m.m_materials.size(), t["materials"].Size());
        for (rapidjson::SizeType f = 0; f < tri.Size(); ++f) {
            const int material = m.m_faces[f].material;
            EXPECT_EQ(material, tri[f].GetInt()) << "triangle " << f;
            const std::string name = t["materials"][rapidjson::SizeType(tri[f].GetInt())].GetString();
            EXPECT_EQ(m.m_materials.at(size_t(material)).name, name);
            EXPECT_EQ(m.m_materials.at(size_t(material)).texture,
                      moved.file(std::string("textures/") + t["material_texture"][name.c_str()].GetString()));
        }
    }
    // Only the file, its textures nowhere: reported by name, no material gets a texture.
    mxtest::TempRoot bare;
    fs::copy_file(kDir + "two_materials.fbx", bare.file("two_materials.fbx"));
    {
        FBXLoader loader(bare.file("two_materials.fbx"));
        EXPECT_EQ(loader.m_missingTextures, (std::vector<std::string>{"textures/red.png", "textures/blue.png"}));
        FbxNodeRef node = loader.getMeshNode(t["mesh"].GetString());
        std::vector<std::string> textures;
        loader.getNodeTextures(node, textures);
        EXPECT_TRUE(textures.empty());
        EXPECT_EQ(loader.m_nodeTexture.count(node), 0u);
        Meshes meshes;
        loader.convertMesh(node, meshes.list, true);
        for (const ObjMaterial& material : meshes.list[0]->m_materials)
            EXPECT_TRUE(material.texture.empty());
    }
    // The textures copied beside the file, without their folder: found by their bare names.
    fs::copy_file(kDir + "textures/red.png", bare.file("red.png"));
    fs::copy_file(kDir + "textures/blue.png", bare.file("blue.png"));
    FBXLoader loader(bare.file("two_materials.fbx"));
    EXPECT_TRUE(loader.m_missingTextures.empty());
    std::vector<std::string> textures;
    loader.getNodeTextures(loader.getMeshNode(t["mesh"].GetString()), textures);
    EXPECT_EQ(textures, (std::vector<std::string>{bare.file("red.png"), bare.file("blue.png")}));
}

// A camera on a sparse Bezier path: one view matrix per frame (the stop frame excluded) whose eye and
// viewing direction are the tool's, and the field of view the file stores.
TEST(BlenderFbx, CameraPathPerFrame)
{
    const rapidjson::Document t = truth("camera_path.json");
    FBXLoader loader(kDir + "camera_path.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    std::vector<float> views;
    float fov = 0, fps = 0;
    loader.exportCamera(views, fov, fps);
    EXPECT_NEAR(fps, t["fps"].GetDouble(), 1e-4);
    // The file's FieldOfView as stored, the horizontal angle on the tool's 36 x 24 mm film:
    // 2 atan(36 / 24 · tan(fov_y / 2)).
    const double halfY = t["fov_y_degrees"].GetDouble() * M_PI / 360.0;
    EXPECT_NEAR(fov, 2.0 * std::atan(1.5 * std::tan(halfY)) * 180.0 / M_PI, 1e-3);
    const rapidjson::Value& positions = t["positions"];
    ASSERT_EQ(views.size(), 16u * (positions.Size() - 1));
    for (rapidjson::SizeType f = 0; f + 1 < positions.Size(); ++f) {
        const float* v = views.data() + 16 * f;
        // Rows s, u, f of the view; translation -R e, so e = -(t0 s + t1 u + t2 f).
        const mxfbx::Vec3d eye{-(v[12] * v[0] + v[13] * v[1] + v[14] * v[2]), -(v[12] * v[4] + v[13] * v[5] + v[14] * v[6]),
                               -(v[12] * v[8] + v[13] * v[9] + v[14] * v[10])};
        // The view space flips z: our world point (X, Y, Z) is seen at (X, Y, -Z).
        mxfbx::Vec3d want = ours(positions[f]);
        want.z = -want.z;
        expectNear(eye, want, 1e-2, "eye at frame " + std::to_string(f));
        mxfbx::Vec3d dir = ours(t["forward"][f]);
        dir = mxfbx::Vec3d{dir.x / 100, dir.y / 100, -dir.z / 100};
        expectNear(mxfbx::Vec3d{v[2], v[6], v[10]}, dir, 1e-4, "direction at frame " + std::to_string(f));
    }
}

// The same model written Z-up in metres and Y-up in centimetres lands on the same world positions.
TEST(BlenderFbx, AxisAndUnitTwinsAgreeWithTheWorld)
{
    const rapidjson::Document t = truth("axes_twins.json");
    for (const char* file : {"axes_zup_m.fbx", "axes_yup_cm.fbx"}) {
        SCOPED_TRACE(file);
        FBXLoader loader(kDir + file);
        ASSERT_TRUE(loader.isLoaded()) << loader.error();
        FbxNodeRef node = loader.getMeshNode(t["mesh"].GetString());
        ASSERT_TRUE(node);
        const rapidjson::Value& want = t["world_positions"];
        ASSERT_EQ(node->mesh()->controlPoints.size(), want.Size());
        for (rapidjson::SizeType v = 0; v < want.Size(); ++v)
            expectNear(world(loader, node, 0, node->mesh()->controlPoints[v]), ours(want[v]), 1e-3,
                       "vertex " + std::to_string(v));
    }
}

// The tool's mesh "Panel" with two materials, its object placed at (5, 0, 0), imported and placed
// in the editor's scene at T: the split into one drawcall per material keeps the mesh's name on
// every drawcall (the layer addresses "Panel:param"), and each drawcall's centre is that of its
// own triangles at their world positions, as with one material.
TEST(BlenderFbx, EveryDrawcallOfASplitMeshKeepsItsNameAndWorldPlacement)
{
    const rapidjson::Document t = truth("placed_materials.json");
    FBXLoader loader(kDir + "placed_materials.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    Meshes meshes;
    loader.getMeshes(meshes.list, true);
    ASSERT_EQ(meshes.list.size(), 1u);
    ObjMesh* mesh = meshes.list[0];
    const std::string name = t["mesh"].GetString();
    EXPECT_EQ(mesh->getName(), name);
    ASSERT_EQ(mesh->m_materials.size(), t["materials"].Size());

    GLNode scene;
    scene.setTranslation(Vec3f(30.0f, -20.0f, 10.0f));
    GLNode child;
    GLNode* placed = scene.addChild(child);
    placed->setTranslation(Vec3f(1.0f, 2.0f, 3.0f));
    mesh->setNode(placed);
    const Mat4f world = placed->getGlobalMatrix();

    Item_3d item;
    item.setMesh(mesh);
    meshes.list.clear();  // the item owns the mesh now
    item.m_blendShapes.clear();
    ConvertSettings settings;
    settings.templateName = "default";
    std::vector<Vec3f> positions(mesh->m_vertices);
    CFinalFormat format;
    ASSERT_TRUE(ConvertBlendshape(format, &item, 0, positions, {}, 7, settings));
    ASSERT_EQ(format.drawcalls.size(), 2u);
    for (std::size_t m = 0; m < format.drawcalls.size(); ++m) {
        const FinalDrawcall& dc = format.drawcalls[m];
        SCOPED_TRACE(dc.mat.name);
        EXPECT_EQ(dc.name, name);
        // The centre of the material's triangles (of equal area) at their world positions.
        Vec3f sum;
        int corners = 0;
        for (const ObjFace& f : mesh->m_faces) {
            if (mesh->m_materials.at(std::size_t(f.material)).name != dc.mat.name)
                continue;
            for (int c = 0; c < 3; ++c, ++corners)
                sum += world.transformPoint(mesh->m_vertices[std::size_t(f.vertex[c])]);
        }
        ASSERT_EQ(corners, 6);
        const Vec3f centre = sum * (1.0f / float(corners));
        EXPECT_NEAR(dc.P_center[0], centre.x, 1e-3f);
        EXPECT_NEAR(dc.P_center[1], centre.y, 1e-3f);
        EXPECT_NEAR(dc.P_center[2], centre.z, 1e-3f);
    }
    // The two parts lie side by side as the tool has them (the mesh's own units).
    auto meanX = [&t](const char* material) {
        double sum = 0;
        const rapidjson::Value& points = t["material_world_vertices_yup"][material];
        for (const auto& p : points.GetArray())
            sum += p[0].GetDouble();
        return sum / points.Size();
    };
    EXPECT_NEAR(std::abs(format.drawcalls[1].P_center[0] - format.drawcalls[0].P_center[0]),
                meanX("Mat_right") - meanX("Mat_left"), 1e-3);
}
