// End-to-end packs from the shipped runtime folder: every bundle must hold every file that its
// JSON and scripts name.
#include "RuntimePackFixture.h"

using namespace runtimepack;

TEST_F(RuntimePackTest, StickerProjectBundleHoldsEverythingItNames)
{
    holder->m_projectType = ProjectType_2D;
    const std::string frames = root.file("art/sticker_00000.png");
    // The art folder must exist first, because std::filesystem::copy_file does not create parent
    // directories. Both frames are copies of one reference image.
    fs::create_directories(root.file("art"));
    fs::copy_file(holder->m_dataPath + "/ref/default_00000.png", frames);
    fs::copy_file(holder->m_dataPath + "/ref/default_00000.png", root.file("art/sticker_00001.png"));
    add2d("sticker", frames, 1.0f);
    // The second row starts on hand action 0. The expected hands_script.js and the thumb.mxmodel
    // report below depend on this row.
    Item_2d *hand = add2d("wave", frames, 2.0f);
    hand->setTriggerStart(TriggerType_handaction);
    hand->setHandAct(0);

    // The project name "demo" is the folder under Projects that the pack writes into, as the
    // animation test's paths show.
    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    const Bundle bundle = openDebugBundle();
    for (const char *name : {"2d_desc.json", "2d_bigtex_desc.json", "2d_script.js", "2d_eyes.glsl",
                             "hands_script.js", "script.js", "config.json"})
        EXPECT_TRUE(bundle.has(name)) << name;
    bundle.expectComplete("2D bundle");
    // The gesture models are not installed: the user hears of it.
    ASSERT_EQ(PackController::problems().size(), 1) << PackController::problems().join("\n").toStdString();
    EXPECT_TRUE(PackController::problems()[0].contains("thumb.mxmodel"));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("thumb.mxmodel"), std::string::npos);
}

TEST_F(RuntimePackTest, SkinnedBlendShapedFbxProjectBundleHoldsTheTemplateAndTextures)
{
    holder->m_projectType = ProjectType_2D3D;
    // The template must parse before any row is added, and its parameters must be non-empty for
    // the rows below to have values.
    ASSERT_TRUE(holder->parseTemplate());
    ASSERT_FALSE(holder->m_modelParams.empty()) << "the shipped default template declares parameters";
    addGlobalRow();
    Item_3d *file = importFbx(kClothesFbx, "clothes_male", kShirtPng);
    ASSERT_EQ(file->m_children.size(), 1u);
    // The static_cast assumes that the file item's only child is an Item_3d. Blend-shape slots 0
    // and 1 must both be filled.
    auto *shirt = static_cast<Item_3d *>(file->m_children.front());
    ASSERT_TRUE(shirt->m_blendShapes[0] && shirt->m_blendShapes[1]) << "the shirt's two shape keys";

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    const Bundle bundle = openDebugBundle();
    for (const std::string &name : PackController::templateFiles3d())
        EXPECT_TRUE(bundle.has(name)) << "3D template file " << name;
    for (const char *name : {"clothes_male.bin", "clothes_male.json", "avatar.bin", "avatar.json",
                             "meshes.json", "binding.json", "globals.json", "materials.json",
                             "shirt.webp", "script.js"})
        EXPECT_TRUE(bundle.has(name)) << name;
    // This is an exact text match, newlines included. meshes.json lists the one mesh under its
    // import name, so any change in formatting breaks it.
    EXPECT_EQ(bundle.files.at("meshes.json"), "{\"meshes\":[\n\"clothes_male\"\n]}");
    // The mesh file carries the skin and the blend shapes of the shirt.
    CFinalFormat mesh;
    std::string error;
    // load reads the JSON header together with its binary buffer. Only the first two stream names
    // are checked, so other streams may follow in any order.
    ASSERT_TRUE(mesh.load(bundle.files.at("clothes_male.json"), bundle.files.at("clothes_male.bin"), &error)) << error;
    ASSERT_EQ(mesh.drawcalls.size(), 1u);
    const std::vector<std::string> streams = streamNames(mesh.drawcalls[0]);
    EXPECT_EQ(std::vector<std::string>(streams.begin(), streams.begin() + 2),
              (std::vector<std::string>{"SKEL0", "SKEL1"}));
    rapidjson::Document materials;
    ASSERT_TRUE(mx::parseJson(bundle.files.at("materials.json"), materials));
    // The material "Shirt" refers to the converted texture name shirt.webp, not to the imported
    // image.
    EXPECT_STREQ(materials["Shirt"]["tex_albedo"].GetString(), "shirt.webp");
    bundle.expectComplete("3D bundle");
    // With every asset present, the pack must report nothing at all, unlike the 2D case, where the
    // missing gesture model is the one expected problem.
    EXPECT_TRUE(PackController::problems().isEmpty()) << PackController::problems().join("\n").toStdString();
}

TEST_F(RuntimePackTest, ClothesRiggedToTheShippedMaleSkeleton)
{
    makeAvixClothesProject();

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    EXPECT_TRUE(warnings().empty()) << "no \"Load bone error!\": " << warnings().size();
    // The vector comparison checks the order as well as the names, so after the pack the holder's
    // bones run in the shipped male skeleton's order.
    EXPECT_EQ(holder->m_boneNames, shippedBoneNames("male"));
    const Bundle bundle = openDebugBundle();
    for (const char *name : {"avatar.bin", "avatar.json", "boneMap.json", "globals.json",
                             "materials.json", "clothes_script.js", "clothes_desc.json",
                             "avatar_vert.glsl", "avatar_frag.glsl"})
        EXPECT_TRUE(bundle.has(name)) << name;
    // Bone coordinates address the shipped skeleton: (index + 0.5) / 24 with 24 bones.
    CFinalFormat avatar;
    std::string error;
    ASSERT_TRUE(avatar.load(bundle.files.at("avatar.json"), bundle.files.at("avatar.bin"), &error)) << error;
    ASSERT_EQ(avatar.drawcalls.size(), 1u);
    EXPECT_EQ(streamNames(avatar.drawcalls[0]).front(), "SKEL0");
    // The bundle's bone map lists the bones in the shipped skeleton's order.
    rapidjson::Document boneMap;
    ASSERT_TRUE(mx::parseJson(bundle.files.at("boneMap.json"), boneMap));
    std::vector<std::string> mapped;
    // rapidjson keeps object members in document order, so mapped follows the key order of
    // boneMap.json as written.
    for (auto it = boneMap.MemberBegin(); it != boneMap.MemberEnd(); ++it)
        mapped.emplace_back(it->name.GetString());
    EXPECT_EQ(mapped, shippedBoneNames("male"));
    bundle.expectComplete("Avix clothes bundle");
}

TEST_F(RuntimePackTest, EveryBodysSkeletonIsOneHumanoidMatchingItsReferenceBody)
{
    // Bodies by height (tools: same measures as the reference bodies): the skeleton's head top
    // is the reference head's top, its feet the reference body's soles.
    for (const char *body : {"male", "female", "maleArt", "femaleArt"}) {
        // The male pass compares the list with itself, and each other body must match it name for
        // name.
        const std::vector<std::string> names = shippedBoneNames(body);
        EXPECT_EQ(names, shippedBoneNames("male")) << body << ": one skeleton, one set of names";
    }
    const std::pair<const char *, const char *> refs[] = {{"male", "male/avix_headMale.obj"},
                                                         {"female", "female/avix_headFemale.obj"},
                                                         {"maleArt", "maleart/avix_headMaleArt.obj"},
                                                         {"femaleArt", "femaleart/avix_headFemaleArt.obj"}};
    for (const auto &ref : refs) {
        ObjMesh head;
        const std::string headPath = holder->m_dataPath + "/ref/avix_ref/" + ref.second;
        ASSERT_GT(head.loadObj(headPath.c_str()), 0) << ref.second;
        // The bounding box is filled only by this call, so m_bbMax is read after it. loadObj must
        // return a positive value for the file to count as loaded.
        head.updateBoundingBox();
        rapidjson::Document doc;
        ASSERT_TRUE(mx::parseJson(mxtest::TempRoot::read(holder->m_dataPath + "/tools/avix_template/" +
                                                         ref.first + "/boneMap.json"),
                                  doc));
        // pos is an [x, y, z] array and index 1 is height. The head top may differ from the mesh
        // top by 0.5, while the toe must sit at 0 within 1e-6.
        const float top = float(doc["HeadTop"]["pos"][1].GetDouble());
        EXPECT_NEAR(top, head.m_bbMax.y, 0.5f) << ref.first;
        EXPECT_NEAR(doc["LeftToe"]["pos"][1].GetDouble(), 0.0, 1e-6) << ref.first;
        EXPECT_GT(doc["LeftHand"]["pos"][0].GetDouble(), 0.0) << ref.first << ": left is +x";
        // A parent of -1 marks Hips as the root of the hierarchy.
        EXPECT_EQ(doc["Hips"]["parent"].GetInt(), -1) << ref.first;
    }
}

TEST_F(RuntimePackTest, AvixCameraBundleCarriesTheTrackAndTheCameraTemplate)
{
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_camera;
    std::shared_ptr<FBXLoader> loader;
    // The loader comes back through the pointer argument. The cube mesh is kept in the fixture's
    // spareMeshes, and the animation samples the "animation_with_skeleton" take.
    spareMeshes.push_back(importSkeletonCube(&loader));
    addAnim("move", "", "animation_with_skeleton");

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    const Bundle bundle = openDebugBundle();
    for (const char *name : {"anim.bin", "anim.json", "camera_script.js", "camera_desc.json"})
        EXPECT_TRUE(bundle.has(name)) << name;
    // The scene's take runs 20 frames at 24 frames per second, 64 bytes per frame; the
    // generated anim.json replaces the template's own.
    rapidjson::Document desc;
    ASSERT_TRUE(mx::parseJson(bundle.files.at("anim.json"), desc));
    EXPECT_EQ(desc["frame_num"].GetUint(), 20u);
    EXPECT_EQ(desc["fps"].GetDouble(), 24.0);
    // 20 frames times 64 bytes gives exactly 1280 bytes.
    EXPECT_EQ(bundle.files.at("anim.bin").size(), 20u * 64);
    bundle.expectComplete("Avix camera bundle");
}

TEST_F(RuntimePackTest, AnimationBundleHoldsTheTemplateAndTheAnimationFiles)
{
    auto loader = std::make_shared<FBXLoader>(kClothesFbx);
    ASSERT_TRUE(loader->isLoaded()) << loader->error();
    // The loader is registered under the same name that addAnim receives below.
    ResourceManager::getInstance()->putLoader("clothes_male", loader);
    Item_anim *anim = addAnim("idle", "", "clothes_male");
    // The animation data is filled by hand: 2 bones × 3 frames × 12 floats gives 72 matrix values
    // of 0.5, and 3 × 2 × 8 gives 48 half keys.
    anim->m_boneCount = 2;
    anim->m_frameCount = 3;
    anim->m_keyMatrices.assign(2 * 3 * 12, 0.5f);
    anim->m_halfKeys.assign(3 * 2 * 8, 0x3C00);

    // packAnim writes a zip and an iOS bundle rather than going through pack.
    ASSERT_TRUE(PackController::packAnim());

    const Bundle bundle = openZip(root.file("Projects/demo/zip/anim.zip"));
    // The iOS bundle must be byte for byte the zip.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/anim.bundle")),
              mxtest::TempRoot::read(root.file("Projects/demo/zip/anim.zip")));
    for (const char *name : {"anim.bin", "anim_dq.bin", "anim.json", "boneMap.json", "anim_desc.json",
                             "animation_script.js"})
        EXPECT_TRUE(bundle.has(name)) << name;
    // frame_num 3 and cluster_num 2 come straight from m_frameCount and m_boneCount set above.
    EXPECT_EQ(bundle.files.at("anim.json"), "{\"frame_num\":3,\"cluster_num\":2,\"anim_head\":1}");
    bundle.expectComplete("animation bundle");
}

TEST_F(RuntimePackTest, MissingFilesAreReportedNotPackedSilently)
{
    // A 3D row whose texture file is gone and a project template folder that is missing: the
    // pack goes on, names neither, and tells the user.
    holder->m_projectType = ProjectType_2D3D;
    ASSERT_TRUE(holder->parseTemplate());
    // The texture path is never created, so the import refers to a file that does not exist.
    importFbx(kClothesFbx, "clothes_male", root.file("art/gone.png"));
    // The template path is replaced after parseTemplate, so parsing used the real template and
    // only the pack meets the missing folder.
    holder->m_templatePath = root.file("data/tools/templates/missing");
    QStringList shown;
    // The handler captures shown by reference and ignores its first argument, so only warning
    // texts are collected.
    PackController::setWarningHandler([&shown](const QString &, const QString &text) { shown << text; });

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    // Both missing paths must arrive together in a single warning, not one warning each.
    ASSERT_EQ(shown.size(), 1) << "one warning at the end of the pack";
    EXPECT_TRUE(shown[0].contains(QString::fromStdString(root.file("art/gone.png")))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromStdString(holder->m_templatePath))) << shown[0].toStdString();
    const Bundle bundle = openDebugBundle();
    // No converted texture may appear for the missing image.
    EXPECT_FALSE(bundle.has("gone.webp"));
    bundle.expectComplete("3D bundle with a missing texture");
}

TEST_F(RuntimePackTest, BoneWeightsOfAMeshNodeWhoseNameCannotBeAFileNameAreReported)
{
    // A body whose mesh node is named "Sh:rt", as a namespaced node of another tool: its bone
    // weight file cannot be named after it.
    std::string fbx = mxtest::TempRoot::read(kClothesFbx);
    // The 12-byte literal holds embedded zero bytes, so the length-taking constructor is needed.
    // Built from a plain char pointer, it would stop at the first zero.
    const std::string model("Shirt\0\1Model", 12);
    const size_t at = fbx.find(model);
    ASSERT_NE(at, std::string::npos);
    // The replacement is exactly five bytes long, so every later byte offset in the binary FBX
    // stays where it was.
    fbx.replace(at, 5, "Sh:rt");
    const std::string path = root.write("art/clothes_ns.fbx", fbx);
    fs::copy_file(kShirtPng, root.file("art/shirt.png"));
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_body;
    holder->m_bodyType = BodyType_Male;
    ASSERT_TRUE(holder->parseTemplate());
    addGlobalRow();
    importFbx(path, "clothes_ns", root.file("art/shirt.png"));
    addAnim("idle", "clothes_ns");

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    // Other problems may appear. Exactly one must name the node, and that one must concern bone
    // weights.
    const QStringList reported = PackController::problems().filter("Sh:rt");
    ASSERT_EQ(reported.size(), 1) << PackController::problems().join("\n").toStdString();
    EXPECT_TRUE(reported[0].contains("bone weights")) << reported[0].toStdString();
}
