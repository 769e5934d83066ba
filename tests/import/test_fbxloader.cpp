// The FBX loader on real files and on our fixtures: loading, mesh extraction with split vertices,
// bone maps, skin weights, bind poses, and broken files.
#include "import/FBXLoader.h"
#include "import/TangentSpace.h"
#include "platform/os/KeptPool.h"
#include "LoaderKit.h"

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using mxtest::MeshList;
using mxtest::ProjectKind;

namespace {

// FBX models installed with the assimp package; the tests that use them need it on the machine.
const std::string kModels = "/usr/share/assimp/models/FBX/";
// Fixture FBX files, in a directory the build passes in as MX_FIXTURES_DIR.
const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FBXLoader, LoadsTheRealSkinnedFile)
{
    FBXLoader loader(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    EXPECT_TRUE(loader.error().empty());
    // m_name is the file name without its extension, and m_dir is its directory with the trailing
    // slash.
    EXPECT_EQ(loader.m_name, "animation_with_skeleton");
    EXPECT_EQ(loader.m_dir, kModels);
    ASSERT_EQ(loader.m_meshNodes.size(), 1u);
    FbxNodeRef cube = loader.getMeshNode("Cube");
    ASSERT_EQ(cube, loader.m_meshNodes[0]);
    EXPECT_EQ(loader.getMeshNode("Nope"), nullptr);

    // getAnimStackNames appends to the list, so the pre-filled entry stays first.
    std::vector<std::string> takes{"existing"};
    loader.getAnimStackNames(takes);
    EXPECT_EQ(takes, (std::vector<std::string>{"existing", "Armature|ArmatureAction"}));
    // The frame time is a second in ticks divided by 24, rounded to nearest: the remainder adds
    // one tick when it is at least 12, half of 24.
    EXPECT_EQ(loader.m_frameTime, mxfbx::kTicksPerSecond / 24 + (mxfbx::kTicksPerSecond % 24 >= 12 ? 1 : 0));

    // getBoneNames replaces the list's contents, so the stale entry must be gone.
    std::vector<std::string> bones{"stale"};
    loader.getBoneNames(bones);
    ASSERT_EQ(bones.size(), 14u);
    EXPECT_TRUE(std::is_sorted(bones.begin(), bones.end())) << "bone indices follow name order";
    EXPECT_EQ(loader.m_skeletonText.front(), '{');
    EXPECT_EQ(loader.m_skeletonText.back(), '}');

    MeshList out;
    // true asks for split vertices; the node's split map is then what the mesh's vertex count is
    // checked against.
    loader.getMeshes(out.meshes, true);
    ASSERT_EQ(out.meshes.size(), 1u);
    const ObjMesh& mesh = *out.meshes[0];
    EXPECT_EQ(mesh.getName(), "Cube");
    const SplitVertexMap* map = loader.splitMap(cube);
    ASSERT_TRUE(map);
    EXPECT_EQ(mesh.vertexCount(), map->vertexCount);
    EXPECT_GE(map->vertexCount, 1058);
    EXPECT_EQ(mesh.faceCount(), 2112);
    // Faces are triangles. A corner's normal index is its split vertex, and its vertex index is
    // its control point.
    for (const ObjFace& f : mesh.m_faces) {
        ASSERT_EQ(f.count, 3);
        for (int c = 0; c < 3; ++c) {
            ASSERT_LT(f.normal[c], mesh.vertexCount());
            // A face corner's position is its control point's, whichever vertex carries its normal.
            EXPECT_EQ(map->controlPointOf.at(f.normal[c]), f.vertex[c]);
        }
    }

    // Four influences per vertex go in s0/w0 and four more in s1/w1, so each array holds four
    // floats per vertex.
    std::vector<float> s0, s1, w0, w1;
    loader.getSkinWeights(cube, s0, s1, w0, w1);
    ASSERT_EQ(s0.size(), size_t(4 * map->vertexCount));
    ASSERT_EQ(w1.size(), s0.size());
    for (int v = 0; v < map->vertexCount; ++v) {
        // Influences come heaviest first; bone coordinates are texel centres of 14 bones.
        for (int j = 0; j < 4; ++j) {
            ASSERT_GE(w0[size_t(4 * v + j)], w1[size_t(4 * v + j)]);
            if (j > 0) {
                ASSERT_GE(w0[size_t(4 * v + j - 1)], w0[size_t(4 * v + j)]);
            }
            // A bone coordinate is (bone + 0.5) / 14, so bone 3 is stored as 3.5 / 14 = 0.25, and
            // this line gives back 3.0.
            const float bone = s0[size_t(4 * v + j)] * 14.0f - 0.5f;
            ASSERT_NEAR(bone, std::round(bone), 1e-4);
            ASSERT_TRUE(bone > -0.01f && bone < 13.01f);
        }
        // Split vertices follow the control points, so a control point's index is also its own
        // vertex's index; that is why w0 can be read at 4 * cp.
        const int cp = map->controlPointOf.at(v);
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(w0[size_t(4 * v + j)], w0[size_t(4 * cp + j)]) << "split vertex " << v;
    }
}

// The bind pose of every bone equals the bone's global matrix in the file's rest pose, and the
// bind pose moves the skinned mesh onto itself.
TEST(FBXLoader, BindPosesMatchTheSkinnedMesh)
{
    // One file from the assimp models and one fixture.
    for (const std::string& path : {kModels + "huesitos.fbx", kFixtures + "axes_zup.fbx"}) {
        SCOPED_TRACE(path);
        FBXLoader loader(path);
        ASSERT_TRUE(loader.isLoaded()) << loader.error();
        std::vector<std::string> names;
        loader.getBoneNames(names);
        std::vector<std::shared_ptr<BoneInfo>> records;
        loader.getBindPoses(names, records);
        ASSERT_EQ(records.size(), names.size());
        // Selects stack -1 before reading transforms at time 0, giving the rest pose the records
        // are compared against.
        loader.scene()->setCurrentStack(-1);
        for (size_t i = 0; i < records.size(); ++i) {
            const BoneInfo& r = *records[i];
            EXPECT_EQ(r.index, int(i));
            EXPECT_EQ(r.name, names[i]);
            ASSERT_TRUE(r.cluster);
            ASSERT_EQ(r.inverseBind.size(), 16u);
            const mxfbx::Matrix4 g = loader.scene()->globalTransform(r.cluster->link, 0);
            // The translation tolerance grows with the translation's size: a bone at (100, 0, 0)
            // is allowed 1e-3 * 101 = 0.101.
            const double scale = 1 + std::fabs(g.m[12]) + std::fabs(g.m[13]) + std::fabs(g.m[14]);
            EXPECT_NEAR(r.bindTranslation[0], g.m[12], 1e-3 * scale);
            EXPECT_NEAR(r.bindTranslation[1], g.m[13], 1e-3 * scale);
            EXPECT_NEAR(r.bindTranslation[2], g.m[14], 1e-3 * scale);
            mxfbx::Matrix4 inv;
            for (int k = 0; k < 16; ++k)
                inv.m[k] = r.inverseBind[size_t(k)];
            // inverseBind holds the 16 values of the inverse bind matrix, so global times it must
            // be the identity. k % 5 == 0 picks the diagonal: 0, 5, 10 and 15.
            const mxfbx::Matrix4 id = g * inv;
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(id.m[k], k % 5 == 0 ? 1.0 : 0.0, 1e-3) << "global * inverse bind, element " << k;
            // bindScale is the length of the matrix's first column.
            const double axisLength = std::sqrt(g.m[0] * g.m[0] + g.m[1] * g.m[1] + g.m[2] * g.m[2]);
            EXPECT_NEAR(r.bindScale, axisLength, 1e-4 * axisLength);
            // The quaternion with the scale is the bind matrix's upper 3x3 (the bones scale uniformly).
            const mxfbx::Matrix4 rot = mxfbx::Matrix4::rotation({r.bindRotation[0], r.bindRotation[1], r.bindRotation[2], r.bindRotation[3]});
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(rot.at(k, c) * r.bindScale, r.cluster->transformLink.at(k, c), 1e-4 * r.bindScale);
        }
        // Skinning the mesh with the bind pose of the rest pose leaves every control point in place.
        for (FbxNodeRef node : loader.m_meshNodes) {
            const mxfbx::Mesh& mesh = *node->mesh();
            const mxfbx::Matrix4 meshGlobal = loader.scene()->globalTransform(node, 0);
            for (const mxfbx::SkinCluster& c : mesh.skins.at(0).clusters) {
                // Skins a control point with its cluster at the rest pose: the link's global
                // matrix, times the inverse link matrix, times the cluster's transform.
                const mxfbx::Matrix4 skin = loader.scene()->globalTransform(c.link, 0) * c.transformLink.inverse() * c.transform;
                for (size_t i = 0; i < c.indices.size(); ++i) {
                    const mxfbx::Vec3d p = mesh.controlPoints[size_t(c.indices[i])];
                    const mxfbx::Vec3d a = skin.transformPoint(p);
                    const mxfbx::Vec3d b = meshGlobal.transformPoint(p);
                    EXPECT_NEAR(a.x, b.x, 1e-2);
                    EXPECT_NEAR(a.y, b.y, 1e-2);
                    EXPECT_NEAR(a.z, b.z, 1e-2);
                }
            }
        }
    }
}

TEST(FBXLoader, SplitsVerticesAtAUvSeam)
{
    FBXLoader loader(kFixtures + "skin_rules.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    FbxNodeRef node = loader.getMeshNode("MeshA");
    ASSERT_TRUE(node);
    {
        MeshList out;
        EXPECT_EQ(loader.convertMesh(node, out.meshes, true), 1);
        const ObjMesh& m = *out.meshes[0];
        const SplitVertexMap& map = *loader.splitMap(node);
        // Control point 2 meets a second texture coordinate in the second triangle: vertex K = 5.
        ASSERT_EQ(map.vertexCount, 6);
        EXPECT_EQ(map.controlPointOf.at(5), 2);
        ASSERT_EQ(m.vertexCount(), 6);
        EXPECT_FLOAT_EQ(m.m_vertices[5].x, m.m_vertices[2].x);
        EXPECT_FLOAT_EQ(m.m_vertices[5].y, m.m_vertices[2].y);
        EXPECT_FLOAT_EQ(m.m_texcoords[2].u, 1.0f);
        EXPECT_FLOAT_EQ(m.m_texcoords[5].u, 0.5f);
        // The unused control point 4 keeps its slot and takes control point 0's position.
        EXPECT_FLOAT_EQ(m.m_vertices[4].x, m.m_vertices[0].x);
        ASSERT_EQ(m.faceCount(), 2);
        // The second triangle's middle corner keeps control point 2 as its position but uses
        // vertex 5 for its texture coordinate.
        EXPECT_EQ(m.m_faces[1].vertex[1], 2);
        EXPECT_EQ(m.m_faces[1].texcoord[1], 5);
        EXPECT_EQ(m.m_faces[0].material, 0) << "MeshA has a diffuse texture";
        EXPECT_TRUE(m.m_tangents.empty());
    }
    {
        MeshList out;
        // Extracting again without splitting gives one vertex per control point, 5, and each
        // control point takes the texture coordinate of its first corner.
        loader.convertMesh(node, out.meshes, false);
        EXPECT_EQ(loader.splitMap(node)->vertexCount, 5) << "the second extraction replaces the map";
        EXPECT_FLOAT_EQ(out.meshes[0]->m_texcoords[2].u, 1.0f) << "without splitting the first corner wins";
        EXPECT_EQ(out.meshes[0]->m_faces[1].texcoord[1], 2);
    }
    EXPECT_EQ(loader.m_nodeTexture.at(node), kFixtures + "a_diffuse.png") << "found beside the file";
    EXPECT_EQ(loader.m_nodeTexture.count(loader.getMeshNode("MeshB")), 0u);
    // getNodeTextures appends, so the pre-filled entry stays.
    std::vector<std::string> textures{"x"};
    loader.getNodeTextures(node, textures);
    EXPECT_EQ(textures, (std::vector<std::string>{"x", kFixtures + "a_diffuse.png"}));
}

TEST(FBXLoader, SkinWeightRules)
{
    FBXLoader loader(kFixtures + "skin_rules.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    std::vector<std::string> bones;
    loader.getBoneNames(bones);
    const std::vector<std::string> expected{"a", "b", "c", "d", "e", "f", "g", "h", "i", "shared"};
    ASSERT_EQ(bones, expected) << "links in name order; the skeleton node no cluster links is no bone";

    FbxNodeRef a = loader.getMeshNode("MeshA");
    // s0 holds a marker value, so a call that leaves it untouched shows.
    std::vector<float> s0{7}, s1, w0, w1;
    loader.getSkinWeights(a, s0, s1, w0, w1);
    EXPECT_EQ(s0, std::vector<float>{7}) << "a node never extracted gets no weights";
    EXPECT_FALSE(loader.getSkinWeightsForBones(a, bones, s0, s1, w0, w1));

    MeshList out;
    // Extraction builds the split maps, and only after it does the node get weights.
    loader.getMeshes(out.meshes, true);
    ASSERT_EQ(out.meshes.size(), 2u);
    EXPECT_EQ(out.meshes[0]->getName(), "MeshA");
    loader.getSkinWeights(a, s0, s1, w0, w1);
    ASSERT_EQ(s0.size(), 24u);   // 6 vertices
    // Bone coordinate for ten bones: (bone + 0.5) / 10, e.g. 0.05 for bone 0 and 0.95 for bone 9,
    // "shared".
    auto coord = [](int bone) { return (float(bone) + 0.5f) / 10.0f; };
    // Nine influences: the eight heaviest, rescaled to sum 1; "b" (0.05) is dropped.
    const int order[8] = {0, 2, 7, 4, 6, 3, 5, 8};            // a c h e g d f i
    const float weight[8] = {0.20f, 0.15f, 0.13f, 0.12f, 0.11f, 0.10f, 0.08f, 0.06f};
    // The eight kept weights sum to 0.95, so a's 0.20 becomes 0.20 / 0.95, about 0.2105.
    float sum = 0;
    for (float w : weight)
        sum += w;
    // For vertex 0, the first four influences are s0/w0 slots 0 to 3 and the next four are s1/w1
    // slots 0 to 3.
    for (int j = 0; j < 8; ++j) {
        const auto& s = j < 4 ? s0 : s1;
        const auto& w = j < 4 ? w0 : w1;
        EXPECT_FLOAT_EQ(s[size_t(j % 4)], coord(order[j])) << j;
        EXPECT_NEAR(w[size_t(j % 4)], weight[j] / sum, 1e-6) << j;
    }
    // Three influences keep their weights (sum 0.9); empty slots hold weight 0 and bone 0's centre.
    EXPECT_FLOAT_EQ(w0[4], 0.5f);
    EXPECT_FLOAT_EQ(w0[5], 0.3f);
    EXPECT_FLOAT_EQ(w0[6], 0.1f);
    EXPECT_FLOAT_EQ(w0[7], 0.0f);
    // Vertex 1's slot 3 is empty, holding weight 0 and bone 0's coordinate 0.05; its first s1 slot
    // holds the same coordinate.
    EXPECT_FLOAT_EQ(s0[7], 0.05f);
    EXPECT_FLOAT_EQ(s1[4], 0.05f);
    // Equal weights keep cluster order: "e" before "f".
    EXPECT_FLOAT_EQ(s0[8], coord(4));
    EXPECT_FLOAT_EQ(s0[9], coord(5));
    // The split vertex 5 has exactly the weights of control point 2.
    for (int j = 0; j < 4; ++j) {
        // Vertex 5 starts at 20, and control point 2's vertex starts at 8.
        EXPECT_EQ(s0[size_t(20 + j)], s0[size_t(8 + j)]);
        EXPECT_EQ(w0[size_t(20 + j)], w0[size_t(8 + j)]);
    }
    // The bone shared by two meshes has one index in both.
    EXPECT_FLOAT_EQ(s0[12], coord(9));
    // The NamedArray overload gives the same data under fixed names, four components each: the
    // first holds s0 as SKEL0, the third holds w0, and the last is WEIGHT1.
    NamedArray n0, n1, n2, n3;
    loader.getSkinWeights(a, n0, n1, n2, n3);
    EXPECT_EQ(n0.name, "SKEL0");
    EXPECT_EQ(n3.name, "WEIGHT1");
    EXPECT_EQ(n2.components, 4);
    EXPECT_EQ(n0.data, s0);
    EXPECT_EQ(n2.data, w0);
    std::vector<float> b0, b1, bw0, bw1;
    loader.getSkinWeights(loader.getMeshNode("MeshB"), b0, b1, bw0, bw1);
    // MeshB has three vertices. Its first slot is the shared bone, with the same coordinate as in
    // MeshA.
    ASSERT_EQ(b0.size(), 12u);
    EXPECT_FLOAT_EQ(b0[0], coord(9));

    // By the caller's list: position in the list, divisor the list's length.
    std::vector<std::string> project{"shared", "x", "a", "b", "c", "d", "e", "f", "g", "h", "i", "y"};
    ASSERT_TRUE(loader.getSkinWeightsForBones(a, project, s0, s1, w0, w1));
    // shared is first of 12 in the list, giving 0.5 / 12; a is third, giving 2.5 / 12.
    EXPECT_FLOAT_EQ(s0[12], 0.5f / 12.0f);
    EXPECT_FLOAT_EQ(s0[0], 2.5f / 12.0f);
    std::vector<float> keep{1, 2, 3};
    std::vector<float> k1 = keep, k2 = keep, k3 = keep;
    project.erase(project.begin());   // "shared" missing
    EXPECT_FALSE(loader.getSkinWeightsForBones(a, project, keep, k1, k2, k3));
    EXPECT_EQ(keep, (std::vector<float>{1, 2, 3})) << "arrays untouched";
    // An empty list also fails.
    EXPECT_FALSE(loader.getSkinWeightsForBones(a, {}, keep, k1, k2, k3));
}

TEST(FBXLoader, SkeletonTextBoneMapAndBindRecords)
{
    FBXLoader loader(kFixtures + "skin_rules.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    // Two roots ("a", "e"); "d" hangs below the unlinked "skip" and so starts a root of its own.
    EXPECT_EQ(loader.m_skeletonText,
              "{\n\"0_a\":null,\n\"1_b\":\"0_a\",\n\"2_c\":\"1_b\",\n\"3_d\":null,\n\"4_e\":null,\n\"5_f\":\"4_e\",\n"
              "\"6_g\":\"5_f\",\n\"7_h\":\"6_g\",\n\"8_i\":\"7_h\",\n\"9_shared\":\"4_e\"\n}");
    // Parents by bone index, with -1 for a root.
    EXPECT_EQ(loader.m_boneParents, (std::vector<int>{-1, 0, 1, -1, -1, 4, 5, 6, 7, 4}));
    // Child and parent index for each bone that has a parent, in bone order: (1, 0), (2, 1), (5,
    // 4) and so on up to (9, 4).
    EXPECT_EQ(loader.m_bonePairs, (std::vector<int>{1, 0, 2, 1, 5, 4, 6, 5, 7, 6, 8, 7, 9, 4}));
    ASSERT_TRUE(loader.m_rootBoneNode);
    EXPECT_EQ(loader.m_rootBoneNode->name(), "a");

    mxtest::TempRoot root;
    // boneMap.json maps each bone name to its index.
    ASSERT_TRUE(loader.writeBoneMapJson(root.path()));
    EXPECT_EQ(mxtest::TempRoot::read(root.file("boneMap.json")),
              "{\n\"a\":0,\n\"b\":1,\n\"c\":2,\n\"d\":3,\n\"e\":4,\n\"f\":5,\n\"g\":6,\n\"h\":7,\n\"i\":8,\n\"shared\":9\n}");
    // Writing fails when the folder does not exist.
    EXPECT_FALSE(loader.writeBoneMapJson(root.file("missing/folder")));

    std::vector<std::string> names;
    loader.getBoneNames(names);
    std::vector<std::shared_ptr<BoneInfo>> records;
    loader.getBindPoses(names, records);
    ASSERT_EQ(records.size(), 10u) << "one record per bone; the bone of two meshes once";
    const BoneInfo& shared = *records[9];
    EXPECT_EQ(shared.name, "shared");
    EXPECT_EQ(shared.parentName, "e");
    // parentIndex is a string.
    EXPECT_EQ(shared.parentIndex, "4");
    EXPECT_FLOAT_EQ(shared.bindTranslation[0], 22.0f);
    EXPECT_FLOAT_EQ(shared.bindTranslation[1], 10.0f);
    // inverseBind[12] is the x translation of the inverse, so the bone's x of 22 shows as -22.
    EXPECT_FLOAT_EQ(shared.inverseBind[12], -22.0f);
    EXPECT_EQ(records[3]->parentName, "skip");
    EXPECT_EQ(records[3]->parentIndex, "-1") << "the parent is no bone";
}

TEST(FBXLoader, AvixProjectsNumberUnlinkedSkeletonNodesAndPlaceRecords)
{
    {
        // Each block makes its loader while a ProjectKind of the given project and bundle type
        // exists.
        ProjectKind kind(ProjectType_Avix, BundleType_anim);
        FBXLoader loader(kFixtures + "skin_rules.fbx");
        std::vector<std::string> names;
        loader.getBoneNames(names);
        EXPECT_EQ(names.size(), 11u);
        EXPECT_NE(std::find(names.begin(), names.end(), "skip"), names.end());
        // skip, which no cluster links, is numbered 10, after the ten linked bones, and now
        // parents d.
        EXPECT_NE(loader.m_skeletonText.find("\"3_d\":\"10_skip\""), std::string::npos) << loader.m_skeletonText;
    }
    {
        ProjectKind kind(ProjectType_Avix, BundleType_body);
        FBXLoader loader(kFixtures + "skin_rules.fbx");
        std::vector<std::string> names{"a", "b", "c"};
        std::vector<std::shared_ptr<BoneInfo>> records;
        loader.getBindPoses(names, records);
        ASSERT_EQ(records.size(), 3u) << "records beyond the list are dropped";
        EXPECT_EQ(records[1]->name, "b");
        EXPECT_TRUE(records[1]->cluster);
        // The list has one name, extra, that the file does not have.
        std::vector<std::string> more{"a", "b", "c", "d", "e", "f", "g", "h", "i", "shared", "extra"};
        records.clear();
        loader.getBindPoses(more, records);
        ASSERT_EQ(records.size(), 11u);
        const BoneInfo& extra = *records[10];
        EXPECT_EQ(extra.name, "extra");
        EXPECT_EQ(extra.index, 10);
        EXPECT_EQ(extra.cluster, nullptr);
        EXPECT_EQ(extra.parentIndex, "-1");
        EXPECT_EQ(extra.bindRotation, (std::vector<float>{0, 0, 0, 1})) << "an unskinned bone has the identity rotation";
        EXPECT_FLOAT_EQ(extra.bindScale, 1.0f);
        EXPECT_TRUE(extra.inverseBind.empty());
    }
}

TEST(FBXLoader, BlendShapeMeshesAndWeightSegments)
{
    FBXLoader loader(kFixtures + "blendshapes.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    FbxNodeRef face = loader.getMeshNode("Face");
    ASSERT_TRUE(face);
    MeshList shapes;
    // Each target is a vertex array only, with one entry per split vertex in the mesh's numbering.
    loader.getBlendShapeMeshes(face, shapes.meshes, true);
    ASSERT_EQ(shapes.meshes.size(), 5u);   // Smile, Blink 50, Blink 100, Static, Jaw
    for (ObjMesh* m : shapes.meshes) {
        EXPECT_EQ(m->getName(), "Face");
        EXPECT_TRUE(m->m_faces.empty());
        EXPECT_EQ(m->vertexCount(), loader.splitMap(face)->vertexCount);
    }
    // Smile lifts vertex 0 to y 1, and the two Blink in-betweens put vertex 2 at z 1 and z 2.
    EXPECT_FLOAT_EQ(shapes.meshes[0]->m_vertices[0].y, 1.0f);
    EXPECT_FLOAT_EQ(shapes.meshes[1]->m_vertices[2].z, 1.0f);
    EXPECT_FLOAT_EQ(shapes.meshes[2]->m_vertices[2].z, 2.0f);

    std::vector<double> w;
    loader.getBlendShapeWeights(face, w);
    // Four channels, of which Static has no curve: it gives no values, so a frame holds the three
    // animated ones (Smile, Blink, Jaw).
    ASSERT_EQ(w.size(), 31u * 3u) << "31 frames of 0..1 s at 30 fps, three animated channels";
    // Weights are stored frame by frame, three channels per frame.
    auto at = [&](int frame, int channel) { return w[size_t(frame * 3 + channel)]; };
    // Smile: -10 -> 0, 50 -> 0.5, 120 -> 1.
    EXPECT_DOUBLE_EQ(at(0, 0), 0.0);
    // Frame 15 is 0.5 s.
    EXPECT_NEAR(at(15, 0), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(at(30, 0), 1.0);
    // Blink with in-betweens at 50 and 100: 25 is halfway to the first, 75 halfway to the second.
    EXPECT_NEAR(at(0, 1), 0.5, 1e-9);
    EXPECT_NEAR(at(15, 1), 1.0, 1e-9);
    EXPECT_NEAR(at(30, 1), 0.5, 1e-9);
    // Jaw, second deformer: frame / 30.
    EXPECT_NEAR(at(10, 2), 10.0 / 30.0, 1e-9);
    EXPECT_NEAR(at(30, 2), 1.0, 1e-9);
    // The sampled span runs from 0 to one second in ticks.
    EXPECT_EQ(loader.m_start, 0);
    EXPECT_EQ(loader.m_stop, mxfbx::kTicksPerSecond);
    loader.getBlendShapeWeights(face, w);
    EXPECT_EQ(w.size(), 2u * 31u * 3u) << "the list is appended to";

    // A node without blend shapes gives no weights.
    std::vector<double> none;
    FBXLoader plain(kFixtures + "vertex_cache.fbx");
    plain.getBlendShapeWeights(plain.getMeshNode("Cloth"), none);
    EXPECT_TRUE(none.empty());
}

TEST(FBXLoader, VertexCacheMeshesKeepControlPointNumbering)
{
    FBXLoader loader(kFixtures + "vertex_cache.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    FbxNodeRef cloth = loader.getMeshNode("Cloth");
    MeshList frames;
    // One mesh per cache frame, with positions in control point order.
    loader.getVertexCacheMeshes(cloth, frames.meshes);
    ASSERT_EQ(frames.meshes.size(), 31u);
    for (size_t f = 0; f < frames.meshes.size(); ++f) {
        const ObjMesh& m = *frames.meshes[f];
        ASSERT_EQ(m.vertexCount(), 4) << "no split vertices, though the file has a UV seam";
        ASSERT_EQ(m.faceCount(), 2);
        // The cache moves every point by 0.1 in y per frame.
        EXPECT_NEAR(m.m_vertices[0].y, 0.1f * float(f), 1e-5);
        EXPECT_NEAR(m.m_vertices[2].y, 1.0f + 0.1f * float(f), 1e-5);
    }
    EXPECT_FLOAT_EQ(frames.meshes[0]->m_texcoords[2].u, 0.5f) << "the last corner of a control point wins";
    EXPECT_EQ(frames.meshes[0]->m_faces[0].material, 0);
    // A layered diffuse texture: its first file texture is the node's texture.
    EXPECT_EQ(loader.m_nodeTexture.at(cloth), kFixtures + "cloth_base.png");
    std::vector<std::string> textures;
    loader.getNodeTextures(cloth, textures);
    EXPECT_EQ(textures, (std::vector<std::string>{kFixtures + "cloth_base.png", kFixtures + "cloth_detail.png"}));

    FBXLoader other(kFixtures + "blendshapes.fbx");
    MeshList none;
    other.getVertexCacheMeshes(other.getMeshNode("Face"), none.meshes);
    EXPECT_TRUE(none.meshes.empty());
}

// An object of another class connected to a material's diffuse colour (here the cache) is passed
// over: the textures after it still count.
TEST(FBXLoader, ForeignObjectOnTheDiffuseColourIsPassedOver)
{
    mxtest::TempRoot root;
    std::string text = readAll(kFixtures + "vertex_cache.fbx");
    // The existing connection to the material's diffuse colour. The new one is inserted before it,
    // so the object to be passed over comes first.
    const std::string layered = "\tC: \"OP\",1004,1003, \"DiffuseColor\"";
    const size_t at = text.find(layered);
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "\tC: \"OP\",1010,1003, \"DiffuseColor\"\n");
    root.write("cloth.fbx", text);
    // The textures are copied beside the edited file, where the loader looks for them.
    for (const char* png : {"cloth_base.png", "cloth_detail.png"})
        root.write(png, readAll(kFixtures + png));
    FBXLoader loader(root.file("cloth.fbx"));
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    std::vector<std::string> textures;
    loader.getNodeTextures(loader.getMeshNode("Cloth"), textures);
    EXPECT_EQ(textures, (std::vector<std::string>{root.file("cloth_base.png"), root.file("cloth_detail.png")}));
}

// A cache the loader cannot read gives no frames (not copies of the still mesh) and says why.
TEST(FBXLoader, UnreadableVertexCacheGivesNoFramesAndAReason)
{
    mxtest::TempRoot root;
    std::string text = readAll(kFixtures + "vertex_cache.fbx");
    // The cache's type property is changed, and the cache file the loader then reads is given
    // bytes it cannot parse.
    const std::string pc2Type = "\"CacheFileType\", \"enum\", \"\", \"\",1";
    const size_t at = text.find(pc2Type);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, pc2Type.size(), "\"CacheFileType\", \"enum\", \"\", \"\",2");
    root.write("cloth.fbx", text);
    root.write("vertex_cache.pc2", "MC cache bytes, not a point cache");
    FBXLoader loader(root.file("cloth.fbx"));
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    MeshList frames;
    loader.getVertexCacheMeshes(loader.getMeshNode("Cloth"), frames.meshes);
    EXPECT_TRUE(frames.meshes.empty());
    EXPECT_NE(loader.error().find("MC cache"), std::string::npos) << loader.error();
}

// A missing, empty, foreign, truncated or corrupt file leaves an empty loader with an error text.
TEST(FBXLoader, BrokenFilesLeaveAnEmptyUsableLoader)
{
    mxtest::TempRoot root;
    const std::string good = readAll(kModels + "animation_with_skeleton.fbx");
    // Fixed seed: the noise is the same on every run.
    std::mt19937 rng(11);
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = char(rng());
    struct Case { const char* file; std::string bytes; };
    const std::vector<Case> cases = {
        {"empty.fbx", std::string()},
        {"noise.fbx", noise},
        {"truncated.fbx", good.substr(0, good.size() / 3)},
        {"header.fbx", good.substr(0, 30)},
        {"text.fbx", "this is not a scene\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // write returns the path of the file it wrote.
        FBXLoader loader(root.write(c.file, c.bytes));
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_FALSE(loader.error().empty());
        EXPECT_TRUE(loader.m_meshNodes.empty());
        EXPECT_TRUE(loader.m_name.empty());
        std::vector<std::string> takes;
        // A loader with no scene still answers every call; no takes gives the single name "no
        // animation".
        loader.getAnimStackNames(takes);
        EXPECT_EQ(takes, std::vector<std::string>{"no animation"});
        std::vector<std::string> bones{"x"};
        loader.getBoneNames(bones);
        EXPECT_TRUE(bones.empty());
        MeshList out;
        loader.getMeshes(out.meshes, true);
        EXPECT_TRUE(out.meshes.empty());
        std::vector<double> w;
        loader.getBlendShapeWeights(nullptr, w);
        EXPECT_TRUE(w.empty());
        std::vector<std::shared_ptr<BoneInfo>> records;
        loader.getBindPoses({"a"}, records);
        ASSERT_EQ(records.size(), 0u);
        // Even with no bones, the bone map is written, as an object with no entries.
        ASSERT_TRUE(loader.writeBoneMapJson(root.path()));
        EXPECT_EQ(mxtest::TempRoot::read(root.file("boneMap.json")), "{\n\n}");
        EXPECT_EQ(loader.m_skeletonText, "");
    }
    // A missing file's error names the file.
    FBXLoader missing(root.file("none.fbx"));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_NE(missing.error().find("none.fbx"), std::string::npos);
}

TEST(FBXLoader, DuplicateNamesAndFilesWithoutTakes)
{
    FBXLoader loader(kModels + "cubes_with_mirroring_and_pivot.fbx");
    ASSERT_TRUE(loader.isLoaded()) << loader.error();
    ASSERT_EQ(loader.m_meshNodes.size(), 4u) << "two nodes named Cube1 are both mesh nodes";
    EXPECT_EQ(loader.getMeshNode("Cube1"), loader.m_meshNodes[3]) << "the later of two nodes of one name";
    MeshList out;
    // false means no splitting.
    loader.getMeshes(out.meshes, false);
    ASSERT_EQ(out.meshes.size(), 3u);
    EXPECT_EQ(out.meshes[0]->getName(), "Cube1");
    EXPECT_EQ(out.meshes[1]->getName(), "Cube2");
    EXPECT_EQ(out.meshes[2]->getName(), "Cube3");
    EXPECT_EQ(out.meshes[0]->vertexCount(), 196) << "without splitting, one vertex per control point";

    FBXLoader still(kFixtures + "skin_rules.fbx");
    std::vector<std::string> takes;
    still.getAnimStackNames(takes);
    EXPECT_EQ(takes, std::vector<std::string>{"no animation"});
    std::vector<ObjMesh*> none;
    still.getVertexCacheMeshes(still.getMeshNode("MeshA"), none);
    EXPECT_TRUE(none.empty());
}

// A loader shared by threads: the operations that change its state take its lock, so two threads
// working on one loader get the same results as one thread alone.
TEST(FBXLoader, SharedLoaderSerialisesItsOperations)
{
    // Held by shared_ptr so each thread's lambda keeps the loader alive.
    auto loader = std::make_shared<FBXLoader>(kFixtures + "blendshapes.fbx");
    ASSERT_TRUE(loader->isLoaded());
    FbxNodeRef face = loader->getMeshNode("Face");
    std::vector<double> expected;
    loader->getBlendShapeWeights(face, expected);
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    // Four threads each run five rounds of weight sampling and mesh extraction. The rounds
    // alternate split and unsplit extraction, which replaces the node's split map each time.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([loader, face, &results, i] {
            for (int round = 0; round < 5; ++round) {
                std::vector<double> w;
                loader->getBlendShapeWeights(face, w);
                std::vector<ObjMesh*> meshes;
                loader->convertMesh(face, meshes, round % 2 == 0);
                // The caller owns the meshes convertMesh adds.
                for (ObjMesh* m : meshes)
                    delete m;
                // Only each thread's last round is kept, and it must equal the single-thread
                // result.
                results[i] = w;
            }
        });
    {
        // The mutex is recursive, so if a loader call on this thread takes it again, this thread
        // can lock it twice while the other threads wait.
        std::lock_guard<std::recursive_mutex> exportLock(loader->mutex());   // as an export holds it
        std::vector<double> w;
        loader->getBlendShapeWeights(face, w);
        EXPECT_EQ(w, expected);
    }
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}

// The same blend-shape scene as ASCII and as binary FBX (zlib arrays, curves read on demand) gives
// the same target meshes and weights.
TEST(FBXLoader, BinaryAndAsciiBlendShapesAgree)
{
    FBXLoader ascii(kFixtures + "blendshapes.fbx");
    FBXLoader binary(kFixtures + "blendshapes_binary.fbx");
    ASSERT_TRUE(binary.isLoaded()) << binary.error();
    std::vector<double> a, b;
    ascii.getBlendShapeWeights(ascii.getMeshNode("Face"), a);
    binary.getBlendShapeWeights(binary.getMeshNode("Face"), b);
    ASSERT_EQ(b.size(), 93u);   // 31 frames of the three animated channels
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6) << i;
    MeshList ma, mb;
    ascii.getBlendShapeMeshes(ascii.getMeshNode("Face"), ma.meshes, true);
    binary.getBlendShapeMeshes(binary.getMeshNode("Face"), mb.meshes, true);
    ASSERT_EQ(ma.meshes.size(), mb.meshes.size());
    // Only the z of the target vertices is compared.
    for (size_t m = 0; m < ma.meshes.size(); ++m)
        for (int v = 0; v < ma.meshes[m]->vertexCount(); ++v)
            EXPECT_FLOAT_EQ(ma.meshes[m]->m_vertices[size_t(v)].z, mb.meshes[m]->m_vertices[size_t(v)].z);
}

namespace {

// A smooth grid face of side x side points (one normal and UV per point, written per polygon
// corner) with `keys` shape keys, each moving a round patch of points by offsets that take some
// of them outside the base mesh's box; optionally with a tangent layer (read through the
// importer). ASCII FBX in centimetres, so the positions the loader gives are the written doubles
// (and, for a moved point, their sum with its offset) in single precision.
struct ShapeGrid
{
    // By default, 64 x 64 = 4096 control points and 40 shape keys.
    int side = 64, keys = 40;
    bool tangents = false;
    std::vector<double> points;                           // x y z per control point
    std::vector<std::vector<std::pair<int, double>>> dz;  // per key: (point, z offset)

    // Builds the FBX text and, as it goes, fills points and dz with the numbers written, for the
    // test to compare against.
    std::string text()
    {
        const int n = side * side;
        points.clear();
        // Points lie 0.25 apart from (-3, -5), with a small wave in z.
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                points.insert(points.end(), {0.25 * i - 3.0, 0.25 * j - 5.0, 0.3 * std::sin(0.2 * i) * std::cos(0.3 * j)});
        std::vector<int> corners;
        // One quad per grid cell, with its corners in order around it.
        for (int j = 0; j + 1 < side; ++j)
            for (int i = 0; i + 1 < side; ++i)
                corners.insert(corners.end(), {j * side + i, j * side + i + 1, (j + 1) * side + i + 1, (j + 1) * side + i});
        // Writes a counted FBX array, "name: *count { a: values }", at precision 17 so every
        // double reads back exactly.
        const auto list = [](const char* name, const auto& values, const char* indent) {
            std::ostringstream out;
            out.precision(17);
            out << indent << name << ": *" << values.size() << " {\n" << indent << "\ta: ";
            for (size_t k = 0; k < values.size(); ++k)
                out << (k ? "," : "") << values[k];
            out << "\n" << indent << "}\n";
            return out.str();
        };
        std::vector<double> normals, uvs, tangentValues;
        std::vector<int> pvi;
        for (size_t c = 0; c < corners.size(); ++c) {
            const int p = corners[c];
            // The last corner of each quad is written as ~p, the FBX marker that ends a polygon.
            pvi.push_back(c % 4 == 3 ? ~p : p);
            // Each corner's normal depends only on its control point, so all corners of a point
            // agree and no vertex is split; the tangents follow the same rule.
            const double nx = 0.1 * std::sin(0.05 * p), ny = 0.2 * std::cos(0.07 * p);
            const double len = std::sqrt(nx * nx + ny * ny + 1.0);
            normals.insert(normals.end(), {nx / len, ny / len, 1.0 / len});
            tangentValues.insert(tangentValues.end(), {1.0, 0.0, -nx});
        }
        // One UV per point, and each corner's UV index is its point, again so that nothing needs
        // splitting.
        for (int p = 0; p < n; ++p)
            uvs.insert(uvs.end(), {double(p % side) / (side - 1), double(p / side) / (side - 1)});
        std::vector<int> uvIndex;
        for (int p : corners)
            uvIndex.push_back(p);
        std::ostringstream s;
        // UnitScaleFactor 1.0 is the centimetre unit the positions are written in.
        s << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
          << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
          << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
          << "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
          << "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
          << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1.0\n\t}\n}\n";
        // The model node Face (1001), its geometry (1002) and a blend-shape deformer (1003)
        // follow; the Connections block links them in that chain.
        s << "Objects:  {\n\tModel: 1001, \"Model::Face\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n\t\t}\n"
          << "\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
        s << "\tGeometry: 1002, \"Geometry::Face\", \"Mesh\" {\n" << list("Vertices", points, "\t\t")
          << list("PolygonVertexIndex", pvi, "\t\t") << "\t\tGeometryVersion: 124\n";
        s << "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
          << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
          << list("Normals", normals, "\t\t\t") << "\t\t}\n";
        if (tangents)
            s << "\t\tLayerElementTangent: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
              << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
              << list("Tangents", tangentValues, "\t\t\t") << "\t\t}\n";
        s << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"UVMap\"\n"
          << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
          << list("UV", uvs, "\t\t\t") << list("UVIndex", uvIndex, "\t\t\t") << "\t\t}\n";
        s << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n";
        // The layer lists the tangent element only when one was written.
        for (const char* type : {"LayerElementNormal", "LayerElementUV", "LayerElementTangent"})
            if (tangents || std::string(type) != "LayerElementTangent")
                s << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"" << type << "\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        s << "\t\t}\n\t}\n\tDeformer: 1003, \"Deformer::Shapes\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n";
        std::ostringstream links;
        // Object links: the model to the scene root 0, the geometry to the model, and the deformer
        // to the geometry.
        links << "\tC: \"OO\",1001,0\n\tC: \"OO\",1002,1001\n\tC: \"OO\",1003,1002\n";
        dz.assign(size_t(keys), {});
        for (int k = 0; k < keys; ++k) {
            // Patches over the whole grid; every fourth key lifts its patch high above the rest.
            const double cx = 0.25 * (side - 1) * ((k * 0.618) - std::floor(k * 0.618)) - 3.0;
            const double cy = 0.25 * (side - 1) * ((k * 0.382) - std::floor(k * 0.382)) - 5.0;
            std::vector<int> indexes;
            std::vector<double> offsets;
            for (int p = 0; p < n; ++p) {
                const double d = std::hypot(points[size_t(3 * p)] - cx, points[size_t(3 * p + 1)] - cy);
                // Points within 2 of the centre move in z only, most at the centre. A key with k %
                // 4 == 0 lifts them by up to about 4.0; the others lower them by up to about 0.5.
                // Each offset also gets 0.001 * k.
                if (d < 2.0) {
                    const double z = (k % 4 == 0 ? 4.0 : -0.5) * (1.0 - d / 2.0) + 0.001 * k;
                    indexes.push_back(p);
                    offsets.insert(offsets.end(), {0.0, 0.0, z});
                    dz[size_t(k)].emplace_back(p, z);
                }
            }
            // Each channel gets id 2000 + 2k and its shape the next id, e.g. 2006 and 2007 for key
            // 3, clear of the ids used above.
            const int channel = 2000 + 2 * k, shape = channel + 1;
            // Each channel has a single full-weight target at 100.
            s << "\tDeformer: " << channel << ", \"SubDeformer::key" << k << "\", \"BlendShapeChannel\" {\n"
              << "\t\tVersion: 100\n\t\tDeformPercent: 0.0\n" << list("FullWeights", std::vector<double>{100.0}, "\t\t") << "\t}\n";
            s << "\tGeometry: " << shape << ", \"Geometry::key" << k << "\", \"Shape\" {\n\t\tVersion: 100\n"
              << list("Indexes", indexes, "\t\t") << list("Vertices", offsets, "\t\t")
              << list("Normals", std::vector<double>(offsets.size(), 0.0), "\t\t") << "\t}\n";
            // The shape hangs from its channel, and the channel from deformer 1003.
            links << "\tC: \"OO\"," << channel << ",1003\n\tC: \"OO\"," << shape << "," << channel << "\n";
        }
        s << "}\nConnections:  {\n" << links.str() << "}\n";
        return s.str();
    }
};

struct MeshBytes
{
    std::vector<Vec3f> vertices, normals, tangents;
    Vec3f lo, hi;
};

std::vector<MeshBytes> importTargets(const std::string& path, int threads, std::vector<int>& controlPointOf)
{
    // The thread count is set before loading and reset to 0 afterwards, so later imports start
    // from that setting.
    setTangentSpaceThreads(threads);
    FBXLoader loader(path);
    EXPECT_TRUE(loader.isLoaded()) << loader.error();
    MeshList made;
    FbxNodeRef node = loader.getMeshNode("Face");
    if (node)
        loader.convertMesh(node, made.meshes, true);
    setTangentSpaceThreads(0);
    std::vector<MeshBytes> out;
    for (const ObjMesh* m : made.meshes)
        out.push_back(MeshBytes{m->m_vertices, m->m_normals, m->m_tangents, m->m_bbMin, m->m_bbMax});
    if (node && loader.splitMap(node))
        controlPointOf = loader.splitMap(node)->controlPointOf;
    return out;
}

// Compares raw bytes, so results must match bit for bit, not just within a tolerance; two empty
// arrays compare equal.
bool sameBits(const std::vector<Vec3f>& a, const std::vector<Vec3f>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3f)) == 0);
}

bool sameBits(const Vec3f& a, const Vec3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// A face large enough for its shape-target meshes to be made on several threads: every target
// holds the written positions (moved points at their sums with the offsets), the base normals and
// tangents and the box of its own vertices, bit for bit the same on one thread and on several.
TEST(FBXLoader, ManyShapeTargetsOfALargeMesh)
{
    mxtest::TempRoot root;
    for (const bool tangents : {false, true}) {
        SCOPED_TRACE(tangents ? "with a tangent layer" : "without tangents");
        ShapeGrid grid;
        grid.tangents = tangents;
        const std::string path = root.write(tangents ? "tangents.fbx" : "plain.fbx", grid.text());
        std::vector<int> cpOf, cpOfOne;
        // The same file is imported on four threads and on one.
        const std::vector<MeshBytes> many = importTargets(path, 4, cpOf);
        const std::vector<MeshBytes> one = importTargets(path, 1, cpOfOne);
        // The base mesh comes first, then one target per key.
        ASSERT_EQ(many.size(), size_t(grid.keys + 1));
        ASSERT_EQ(one.size(), many.size());
        const MeshBytes& base = many.front();
        ASSERT_EQ(cpOf.size(), base.vertices.size());
        EXPECT_EQ(base.vertices.size(), size_t(grid.side * grid.side)) << "one normal and UV per point: no split";
        EXPECT_EQ(base.tangents.empty(), !tangents);
        for (size_t k = 0; k < many.size(); ++k) {
            const MeshBytes& m = many[k];
            EXPECT_TRUE(sameBits(m.vertices, one[k].vertices)) << k;
            EXPECT_TRUE(sameBits(m.normals, one[k].normals)) << k;
            EXPECT_TRUE(sameBits(m.tangents, one[k].tangents)) << k;
            EXPECT_TRUE(sameBits(m.lo, one[k].lo) && sameBits(m.hi, one[k].hi)) << k;
            if (k == 0)
                continue;
            // The expected positions from the written numbers.
            std::vector<double> z(grid.points.size() / 3, 0.0);
            // Offsets of key k - 1, by point; the other points stay at 0.
            for (const auto& moved : grid.dz[k - 1])
                z[size_t(moved.first)] = moved.second;
            ASSERT_EQ(m.vertices.size(), base.vertices.size());
            Vec3f lo(1e15f, 1e15f, 1e15f), hi(-1e15f, -1e15f, -1e15f);
            int wrong = 0;
            for (size_t v = 0; v < m.vertices.size(); ++v) {
                const size_t p = size_t(cpOf[v]);
                // The expected value adds the offset in double and rounds the sum once to float.
                const Vec3f expected(float(grid.points[3 * p]), float(grid.points[3 * p + 1]), float(grid.points[3 * p + 2] + z[p]));
                wrong += sameBits(m.vertices[v], expected) ? 0 : 1;
                for (size_t c = 0; c < 3; ++c) {
                    // The expected box is built from the expected positions.
                    lo[c] = std::min(lo[c], expected[c]);
                    hi[c] = std::max(hi[c], expected[c]);
                }
            }
            EXPECT_EQ(wrong, 0) << "target " << k;
            EXPECT_TRUE(sameBits(m.lo, lo) && sameBits(m.hi, hi)) << "the box of target " << k;
            EXPECT_TRUE(sameBits(m.normals, base.normals)) << k;
            EXPECT_TRUE(sameBits(m.tangents, base.tangents)) << k;
        }
        // A lifted patch leaves the base mesh's box; a lowered one does not raise it.
        EXPECT_GT(many[1].hi.z, base.hi.z);
        // many[1] is key 0, lifted by up to 4.0; many[2] is key 1, lowered.
        EXPECT_LE(many[2].hi.z, base.hi.z);
    }
}

// The large arrays of an import (the decoded file arrays, the mesh's per-corner tables, the mesh
// conversion's work tables) are lent from the kept pool for as long as they live: the loader holds
// its mesh's tables, and every block is back once the loader has gone, the second time too.
TEST(FBXLoader, AnImportsLargeArraysGoBackToTheKeptPool)
{
    mxtest::TempRoot root;
    ShapeGrid grid;
    const std::string path = root.write("face.fbx", grid.text());
    // Empties the pool first so the counts start from a known state.
    mx::releaseKeptPool();
    const mx::KeptPoolStats before = mx::keptPoolStats();
    // A failing ASSERT inside the lambda returns only from the lambda.
    const auto import = [&](mx::KeptPoolStats& during) {
        FBXLoader loader(path);
        ASSERT_TRUE(loader.isLoaded()) << loader.error();
        MeshList made;
        FbxNodeRef node = loader.getMeshNode("Face");
        ASSERT_TRUE(node);
        loader.convertMesh(node, made.meshes, true);
        ASSERT_EQ(made.meshes.size(), size_t(grid.keys + 1));
        // Counts read while the loader and its meshes are still alive.
        during = mx::keptPoolStats();
    };
    mx::KeptPoolStats first, second;
    import(first);
    EXPECT_GT(first.lent, before.lent) << "the loader's mesh tables come from the pool";
    const mx::KeptPoolStats afterFirst = mx::keptPoolStats();
    EXPECT_EQ(afterFirst.lent, before.lent) << "every block is given back with the loader";
    // Returned blocks stay in the pool rather than being freed.
    EXPECT_GT(afterFirst.kept, before.kept);
    import(second);
    const mx::KeptPoolStats afterSecond = mx::keptPoolStats();
    EXPECT_GT(second.lent, before.lent);
    EXPECT_EQ(afterSecond.lent, before.lent);
    // Empties the pool again so later tests start as this one did.
    mx::releaseKeptPool();
}
