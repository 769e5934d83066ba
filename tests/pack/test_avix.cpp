// The Avix packers: one avatar component skinned against the project's bone list, the animation
// component with its expressions, face beauty, and the camera component's view-matrix track.
#include "Pack3dFixture.h"

#include <cmath>
#include <cstring>

using pack3dtest::makeStrip;

namespace {

// Counts every match, overlapping ones included, because each search restarts one character past
// the last hit; "aaa" holds "aa" twice.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

class AvixFixture : public Pack3dFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so holder exists before the Avix project type is set on it
        // and the shipped data is used.
        Pack3dFixture::SetUp();
        holder->m_projectType = ProjectType_Avix;
        useShippedData();
    }

    /// A file of the male body's template folder for the component.
    static std::string maleTemplate(const std::string &component, const std::string &file)
    {
        const std::string text = shipped("tools/avix_template/male/" + component + "/" + file);
        // A non-fatal check, so an empty template is still returned and the test's own comparison
        // then shows the difference.
        EXPECT_FALSE(text.empty()) << component << "/" << file << " is shipped";
        return text;
    }

    /// The FBX file row "hair" with the skinned cube of the real file under it.
    Item_3d *addSkinnedCube()
    {
        Item_3d *file = addFileRow("hair", "animation_with_skeleton");
        // importSkeletonCube fills the fixture's loader through the pointer, so tests read loader
        // only after this call.
        return addSubMesh("Cube", file, importSkeletonCube(&loader), "Cube");
    }

    std::shared_ptr<FBXLoader> loader;
};

TEST_F(AvixFixture, HairIsSkinnedAgainstTheFilesBonesAndKeepsTheList)
{
    holder->m_bundleType = BundleType_hair;
    addSkinnedCube();
    std::vector<std::string> fileBones;
    loader->getBoneNames(fileBones);
    // Fourteen bones in the file: the bone map below must then hold fourteen "index" records, one
    // per bone.
    ASSERT_EQ(fileBones.size(), 14u);

    ASSERT_TRUE(PackController::packAvatar());

    // The project list was empty before the pack, so packAvatar takes the file's bone order as it
    // is.
    EXPECT_EQ(holder->m_boneNames, fileBones);
    const CFinalFormat avatar = readMeshFile("avatar");
    ASSERT_EQ(avatar.drawcalls.size(), 1u);
    EXPECT_EQ(streamNames(avatar.drawcalls[0]),
              (std::vector<std::string>{"SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1", "weight", "dPds",
                                        "dPdt"}));
    // No animation item: the bone map comes from the bind poses, in the short form.
    const std::string boneMap = out("boneMap.json");
    EXPECT_EQ(count(boneMap, "\"index\""), 14u);
    EXPECT_EQ(count(boneMap, "invBindMat"), 0u);
    // The last four characters close the last record and then the whole object, with no comma
    // between them.
    EXPECT_EQ(boneMap.substr(boneMap.size() - 4), "\n}\n}") << "no separator after the last record";
    EXPECT_EQ(out("hair_script.js"), maleTemplate("hair", "hair_script.js"));
    EXPECT_EQ(out("avatar_vert.glsl"), maleTemplate("hair", "avatar_vert.glsl"));
    EXPECT_FALSE(outExists("animation_script.js"));
    EXPECT_TRUE(outExists("globals.json"));
    EXPECT_TRUE(warnings().empty());

    // A second pack keeps the list it finds.
    std::vector<std::string> reversed(fileBones.rbegin(), fileBones.rend());
    // A non-empty list in a reversed order: the second pack must keep it and not restore the
    // file's order.
    holder->m_boneNames = reversed;
    ASSERT_TRUE(PackController::packAvatar());
    EXPECT_EQ(holder->m_boneNames, reversed);
    EXPECT_EQ(readMeshFile("avatar").drawcalls.size(), 1u);
}

TEST_F(AvixFixture, SkinnedDecorationWithoutBoneListStopsWithAWarning)
{
    holder->m_bundleType = BundleType_decoration;
    addSkinnedCube();

    // A decoration needs a bone list, and packAvatar never fills one here, unlike the hair case,
    // so the pack stops.
    EXPECT_FALSE(PackController::packAvatar());

    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "Warning!|Load bone error!");
    EXPECT_FALSE(outExists("decoration_script.js"));
    EXPECT_FALSE(outExists("avatar.bin"));
    // Nothing is written and the list stays empty, so a later pack starts from the same state.
    EXPECT_TRUE(holder->m_boneNames.empty());
}

TEST_F(AvixFixture, ObjRowsGoToTheAvatarWithTheWeightStreamOnly)
{
    holder->m_bundleType = BundleType_hair;
    // Two file rows that are not converted FBX rows, one with an empty key and one with an
    // uncached key, give strips of 4 and 5 and so two drawcalls without skin streams.
    addSubMesh("brim", addFileRow("hat", ""), makeStrip(4));
    addSubMesh("band", addFileRow("scarf", "notloaded"), makeStrip(5));

    ASSERT_TRUE(PackController::packAvatar());

    const CFinalFormat avatar = readMeshFile("avatar");
    ASSERT_EQ(avatar.drawcalls.size(), 2u);
    for (const FinalDrawcall &dc : avatar.drawcalls)
        EXPECT_EQ(streamNames(dc), (std::vector<std::string>{"weight", "dPds", "dPdt"}));
    EXPECT_FALSE(outExists("boneMap.json")) << "no converted FBX row, no bind-pose bone map";
    EXPECT_EQ(out("hair_script.js"), maleTemplate("hair", "hair_script.js"));
}

TEST_F(AvixFixture, AnimationComponentWritesKeysExpressionsAndItsTemplate)
{
    holder->m_bundleType = BundleType_anim;
    auto face = std::make_shared<FBXLoader>(pack3dtest::kBlendShapeFbx);
    ASSERT_TRUE(face->isLoaded()) << face->error();
    ASSERT_FALSE(face->m_meshNodes.empty());
    ResourceManager::getInstance()->putLoader("blendshapes", face);
    const std::string head = face->m_meshNodes.front()->name();
    std::vector<double> weights;
    face->getBlendShapeWeights(face->m_meshNodes.front(), weights);

    Item_anim *anim = addAnim("talk", "", "blendshapes");
    anim->m_headNode = head;
    anim->m_frameCount = 3;
    anim->m_boneCount = 2;
    // Two bones by three frames by twelve floats is 72 floats, so anim.bin must be 72 * 4 = 288
    // bytes.
    anim->m_keyMatrices.assign(2 * 3 * 12, 1.0f);
    // Three frames by two bones by eight 16-bit values is 48 values, so anim_dq.bin must be 96
    // bytes.
    anim->m_halfKeys.assign(3 * 2 * 8, 0x3C00);
    auto b = std::make_shared<BoneInfo>();
    b->name = "Head";
    b->bindTranslation = {0, 0, 0};
    b->bindRotation = {0, 0, 0, 1};
    anim->m_bones = {b};

    ASSERT_TRUE(PackController::packAvatar());

    EXPECT_EQ(out("anim.json"), "{\"frame_num\":3,\"cluster_num\":2,\"anim_head\":1}");
    EXPECT_EQ(out("anim.bin").size(), 2u * 3 * 12 * 4);
    EXPECT_EQ(out("anim_dq.bin").size(), 3u * 2 * 8 * 2);
    // The one bone has no parent (-1) and its bind pose has no offset and no rotation, and the
    // scale is written as 1 on each axis.
    EXPECT_EQ(out("boneMap.json"),
              "{\"Head\":{\n\"index\":\"0\",\n\"parent\":-1,\n\"pos\": [0.000000,0.000000,0.000000],\n"
              "\"rot\":[0.000000,0.000000,0.000000,1.000000],\n"
              "\"scale\":[1.000000,1.000000,1.000000]\n}\n}");
    // Expressions come in rows of 46 weights; a file whose weights fill no whole row writes no
    // expression.json.
    const size_t rows = weights.size() / 46;
    if (rows > 0) {
        EXPECT_EQ(count(out("expression.json"), "\n["), rows);
    } else {
        EXPECT_FALSE(outExists("expression.json"));
    }
    EXPECT_FALSE(outExists("avatar.bin"));
    EXPECT_FALSE(outExists("globals.json"));
    EXPECT_EQ(out("animation_script.js"), maleTemplate("animation", "animation_script.js"));
}

TEST_F(AvixFixture, FaceBeautyEmptiesOutFirst)
{
    holder->m_bundleType = BundleType_facebeauty;
    // The stale picture in out/ must be gone after the pack, so the face beauty packer clears the
    // folder before writing.
    root.write("Projects/demo/out/old.png", "old");

    ASSERT_TRUE(PackController::packAvatar());

    EXPECT_FALSE(outExists("old.png"));
    EXPECT_EQ(out("facebeauty_frag.glsl"), maleTemplate("facebeauty", "facebeauty_frag.glsl"));
    EXPECT_TRUE(outExists("globals.json"));
    EXPECT_FALSE(outExists("avatar.bin"));
}

TEST(AvixText, ExpressionRowsAndText)
{
    struct Case { size_t size, rows; bool complete; };
    // 92 weights give two full rows; 100 give two rows with 8 left over, so complete is false; 40
    // and 0 give no rows and false; 46 gives one row.
    for (const Case &c : {Case{92, 2, true}, Case{100, 2, false}, Case{40, 0, false},
                          Case{0, 0, false}, Case{46, 1, true}}) {
        std::vector<double> w(c.size);
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = double(i);
        // Set to true first, so a false result can only come from expressionRows itself.
        bool complete = true;
        const auto rows = PackController::expressionRows(w, complete);
        EXPECT_EQ(rows.size(), c.rows) << c.size;
        EXPECT_EQ(complete, c.complete) << c.size;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), 46u);
            // Each w[i] equals i, so row r starts at weight 46 * r; row 1 starts at 46.
            EXPECT_EQ(rows[r][0], double(46 * r));
        }
    }
    // Numbers are written with six significant digits: 0.333333333 becomes 0.333333, 12345678
    // becomes 1.23457e+07, and 0.0 becomes 0.
    EXPECT_EQ(PackController::composeExpressions({{0.0, 0.5, 1e-7}, {1.0, 0.333333333, 12345678.0}}),
              "{\n\"expressions\":[\n[0, 0.5, 1e-07],\n[1, 0.333333, 1.23457e+07]\n]}");
    // An empty list still writes the wrapper, with an empty array.
    EXPECT_EQ(PackController::composeExpressions({}), "{\n\"expressions\":[\n]}");
}

TEST(AvixText, CameraDescription)
{
    // Whole numbers are written without a decimal point and fractions without trailing zeros: 30.0
    // becomes 30 and 45.5 stays 45.5.
    EXPECT_EQ(PackController::composeCameraJson(120, 45.5f, 30.0f),
              "{\"frame_num\":120,\"fov\":45.5,\"fps\":30}");
    EXPECT_EQ(PackController::composeCameraJson(3, 39.5978f, 29.97f),
              "{\"frame_num\":3,\"fov\":39.5978,\"fps\":29.97}");
}

TEST_F(AvixFixture, CameraTrackOfTheLoadedSceneReplacesTheTemplateFile)
{
    holder->m_bundleType = BundleType_camera;
    // The imported mesh is held in spareMeshes for the test's length; the scene's loader is what
    // the camera step reads.
    spareMeshes.push_back(importSkeletonCube(&loader));
    addAnim("cam", "", "animation_with_skeleton");
    addAnim("notloaded", "", "missing");  // skipped; the cache gains no entry
    // The count taken here must not change: packCamera reuses the cached scene and adds no loader
    // for the missing key.
    const size_t cached = ResourceManager::getInstance()->loaderCount();

    ASSERT_TRUE(PackController::packCamera());

    EXPECT_EQ(ResourceManager::getInstance()->loaderCount(), cached);
    EXPECT_EQ(out("camera_script.js"), maleTemplate("camera", "camera_script.js"));
    EXPECT_FALSE(maleTemplate("camera", "anim.json").empty()) << "replaced below by the track's";
    const std::string bin = out("anim.bin");
    // The take runs 20 frames at 24 fps; the end of the span is excluded.
    ASSERT_EQ(bin.size(), 20u * 64);
    std::vector<float> track(bin.size() / 4);
    std::memcpy(track.data(), bin.data(), bin.size());
    for (size_t f = 0; f < 20; ++f) {
        const float *m = &track[16 * f];
        for (int row = 0; row < 3; ++row) {
            // Elements 0, 4 and 8 (and their neighbours) form a stride-4 triple; a length of 1 for
            // each of the three shows the frame has no scale.
            const float len = std::sqrt(m[row] * m[row] + m[row + 4] * m[row + 4] + m[row + 8] * m[row + 8]);
            EXPECT_NEAR(len, 1.0f, 1e-4) << "frame " << f << " row " << row;
        }
        // The last element of each frame is 1, as in an affine 4x4 matrix.
        EXPECT_EQ(m[15], 1.0f);
    }
    const mxfbx::Node *camera = nullptr;
    for (const mxfbx::Node *n : loader->scene()->nodes())
        if (n->kind() == mxfbx::NodeKind::Camera)
            camera = n;
    ASSERT_TRUE(camera && camera->camera());
    // The camera's FieldOfView as the file stores it: a 50 mm lens on 36 mm wide film,
    // 2 atan(18 / 50) = 39.5978 degrees.
    EXPECT_EQ(out("anim.json"), "{\"frame_num\":20,\"fov\":39.5978,\"fps\":24}");
}

TEST_F(AvixFixture, CameraWithoutAnyExportWritesZeros)
{
    holder->m_bundleType = BundleType_camera;
    addAnim("cam", "", "missing");

    ASSERT_TRUE(PackController::packCamera());

    // The missing key caches no loader, so no frames are written and every value in anim.json is
    // 0.
    EXPECT_EQ(ResourceManager::getInstance()->loaderCount(), 0u);
    EXPECT_EQ(out("anim.bin"), "");
    EXPECT_EQ(out("anim.json"), "{\"frame_num\":0,\"fov\":0,\"fps\":0}");
}
