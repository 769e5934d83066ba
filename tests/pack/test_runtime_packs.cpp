// End-to-end packs from the shipped runtime folder: a copy of build/runtime/data is the data
// folder of a temporary root (the packers read the shipped templates, skeletons and scripts as a
// user's editor would), the projects are built like an import builds them, and every bundle is
// opened with the archiver: it must hold every file that its JSON and scripts name.
#include "Pack3dFixture.h"

#include "core/JsonParse.h"
#include "platform/os/ProcessRunner.h"

#include <QStringList>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kClothesFbx = std::string(MX_SOURCE_DIR) + "/tests/pack/fixtures/clothes_male.fbx";
const std::string kShirtPng = std::string(MX_SOURCE_DIR) + "/tests/pack/fixtures/shirt.png";

/// The body's bone names in the order of the shipped boneMap.json (read independently here).
std::vector<std::string> shippedBoneNames(const std::string &body)
{
    const std::string text =
        mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/tools/avix_template/" + body + "/boneMap.json");
    rapidjson::Document doc;
    EXPECT_TRUE(mx::parseJson(text, doc)) << body;
    std::vector<std::string> names;
    if (doc.IsObject())
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            names.emplace_back(it->name.GetString());
    return names;
}

/// Script text without its comments (a commented-out line names nothing).
std::string withoutComments(const std::string &js)
{
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < js.size(); ++i) {
        const char c = js[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < js.size())
                out += js[++i];
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '/') {
            while (i < js.size() && js[i] != '\n')
                ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '*') {
            const size_t end = js.find("*/", i + 2);
            i = end == std::string::npos ? js.size() : end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

/// The bundle's files by name (flat, as the packers write them).
struct Bundle
{
    std::map<std::string, std::string> files;

    bool has(const std::string &name) const { return files.count(name) > 0; }

    /// Every file a descriptor or script of the bundle names, with the file that names it.
    std::vector<std::pair<std::string, std::string>> namedFiles() const
    {
        static const std::regex quoted("[\"']([^\"'/\\\\]+\\.(png|webp|ktx|glsl|js|json|bin|mxmodel))[\"']");
        std::vector<std::pair<std::string, std::string>> named;
        for (const auto &file : files) {
            const std::string &name = file.first;
            const bool js = name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0;
            const bool json = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
            if (!js && !json)
                continue;
            const std::string text = js ? withoutComments(file.second) : file.second;
            for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
                // config.json is the hand tracker's fixed configuration: its model slot stays
                // empty (the tracker off) when no gesture model is installed, which the pack
                // reports.
                if (name == "config.json" && (*it)[1].str() == "hand.mxmodel")
                    continue;
                named.emplace_back(name, (*it)[1].str());
            }
            // Mesh lists name SDK mesh files by their base name.
            if (name == "meshes.json" || name == "binding.json") {
                rapidjson::Document doc;
                EXPECT_TRUE(mx::parseJson(file.second, doc)) << name;
                std::vector<std::string> bases;
                if (name == "meshes.json" && doc.IsObject() && doc.HasMember("meshes"))
                    for (const auto &m : doc["meshes"].GetArray())
                        bases.emplace_back(m.GetString());
                if (name == "binding.json" && doc.IsObject())
                    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
                        bases.emplace_back(it->value.GetString());
                for (const std::string &base : bases) {
                    named.emplace_back(name, base + ".bin");
                    named.emplace_back(name, base + ".json");
                }
            }
        }
        return named;
    }

    /// Fails the test for every named file the bundle lacks and every JSON file that does not
    /// parse.
    void expectComplete(const std::string &what) const
    {
        EXPECT_FALSE(files.empty()) << what;
        for (const auto &file : files) {
            if (file.first.size() > 5 && file.first.compare(file.first.size() - 5, 5, ".json") == 0) {
                rapidjson::Document doc;
                const rapidjson::ParseResult parsed = mx::parseJson(file.second, doc);
                EXPECT_TRUE(parsed) << what << ": " << file.first << ": " << mx::jsonErrorText(parsed);
            }
        }
        for (const auto &ref : namedFiles())
            EXPECT_TRUE(has(ref.second)) << what << ": " << ref.first << " names " << ref.second
                                         << ", which the bundle lacks";
    }
};

} // namespace

class RuntimePackTest : public Pack3dFixture
{
protected:
    void SetUp() override
    {
        Pack3dFixture::SetUp();
        // The shipped data folder, copied so that nothing the runtime ships is ever written.
        fs::remove_all(root.file("data"));
        fs::copy(std::string(MX_RUNTIME_DIR) + "/data", root.file("data"), fs::copy_options::recursive);
        holder->m_templatesPath = holder->m_dataPath + "/tools/templates";
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_3dScriptPath = holder->m_dataPath + "/tools/3d_template/3d_script.js";
        holder->m_defaultFrameTexPath = holder->m_dataPath + "/ref/default_00000.png";
        holder->m_useCache = false;
        PackController::clearProblems();
    }

    void TearDown() override
    {
        holder->m_globalParams.clear();
        holder->m_modelParams.clear();
        holder->m_bodyType = BodyType_Male;
        Pack3dFixture::TearDown();
    }

    /// The zip of the last pack, unpacked by the archiver.
    Bundle openZip(const std::string &zip)
    {
        Bundle bundle;
        const std::string archiver = PackController::findArchiver();
        EXPECT_FALSE(archiver.empty()) << "7-Zip is needed to open bundles";
        const std::string folder = root.file("unzipped/" + fs::path(zip).stem().string());
        fs::remove_all(folder);
        const mxos::ProcessResult run =
            mxos::ProcessRunner::run(archiver, {"x", "-y", "-o" + folder, zip}, std::string(), 60000);
        EXPECT_EQ(run.exitCode, 0) << run.stdOut << run.stdErr;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (it->is_regular_file())
                bundle.files[it->path().filename().string()] = mxtest::TempRoot::read(it->path().string());
        return bundle;
    }

    /// The iOS bundle of project demo; it must be the zip's bytes.
    Bundle openDebugBundle()
    {
        const std::string zip = root.file("Projects/demo/zip/demo.zip");
        EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/demo_debug.bundle")),
                  mxtest::TempRoot::read(zip));
        return openZip(zip);
    }

    /// An FBX file row with one sub-mesh row per mesh node, as the import makes them: the
    /// template's model parameters, the node's blend shapes and its texture as tex_albedo.
    Item_3d *importFbx(const std::string &path, const std::string &key, const std::string &texture)
    {
        auto loader = std::make_shared<FBXLoader>(path);
        EXPECT_TRUE(loader->isLoaded()) << loader->error();
        ResourceManager::getInstance()->putLoader(key, loader);
        Item_3d *file = addFileRow(key, key);
        std::vector<ObjMesh *> meshes;
        loader->getMeshes(meshes, true);
        EXPECT_EQ(meshes.size(), loader->m_meshNodes.size());
        for (size_t i = 0; i < meshes.size() && i < loader->m_meshNodes.size(); ++i) {
            const std::string node = loader->m_meshNodes[i]->name();
            Item_3d *row = addSubMesh(node, file, meshes[i], node);
            std::vector<ObjMesh *> shapes;
            loader->getBlendShapeMeshes(loader->getMeshNode(node), shapes, true);
            row->m_blendShapes.assign(std::max<size_t>(kBlendShapeSlots, shapes.size()), nullptr);
            for (size_t j = 0; j < shapes.size(); ++j)
                row->m_blendShapes[j] = shapes[j];
            row->m_params = holder->m_modelParams;
            for (TemplateParam &p : row->m_params)
                if (p.m_paramName == "tex_albedo") {
                    p.m_texPath = texture;
                    p.m_strValue = fs::path(texture).filename().string();
                }
            row->rebuildParamIndex();
        }
        for (size_t i = loader->m_meshNodes.size(); i < meshes.size(); ++i)
            spareMeshes.push_back(meshes[i]);
        return file;
    }

    Item_3d *addGlobalRow()
    {
        Item_3d *global = addFileRow("Global Params", "");
        global->setNodeType(Item3dNodeType_global);
        global->m_params = holder->m_globalParams;
        return global;
    }
};

TEST_F(RuntimePackTest, StickerProjectBundleHoldsEverythingItNames)
{
    holder->m_projectType = ProjectType_2D;
    const std::string frames = root.file("art/sticker_00000.png");
    fs::create_directories(root.file("art"));
    fs::copy_file(holder->m_dataPath + "/ref/default_00000.png", frames);
    fs::copy_file(holder->m_dataPath + "/ref/default_00000.png", root.file("art/sticker_00001.png"));
    add2d("sticker", frames, 1.0f);
    Item_2d *hand = add2d("wave", frames, 2.0f);
    hand->setTriggerStart(TriggerType_handaction);
    hand->setHandAct(0);

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    const Bundle bundle = openDebugBundle();
    for (const char *name : {"2d_desc.json", "2d_bigtex_desc.json", "2d_script.js", "2d_eyes.glsl",
                             "hands_script.js", "script.js", "config.json"})
        EXPECT_TRUE(bundle.has(name)) << name;
    bundle.expectComplete("2D bundle");
    // The gesture models are not installed: the user hears of it.
    ASSERT_EQ(PackController::problems().size(), 1) << PackController::problems().join("\n").toStdString();
    EXPECT_TRUE(PackController::problems()[0].contains("thumb.mxmodel"));
    ASSERT_EQ(prompt.warnings.size(), 1u);
    EXPECT_NE(prompt.warnings[0].find("thumb.mxmodel"), std::string::npos);
}

TEST_F(RuntimePackTest, SkinnedBlendShapedFbxProjectBundleHoldsTheTemplateAndTextures)
{
    holder->m_projectType = ProjectType_2D3D;
    ASSERT_TRUE(holder->parseTemplate());
    ASSERT_FALSE(holder->m_modelParams.empty()) << "the shipped default template declares parameters";
    addGlobalRow();
    Item_3d *file = importFbx(kClothesFbx, "clothes_male", kShirtPng);
    ASSERT_EQ(file->m_children.size(), 1u);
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
    EXPECT_EQ(bundle.files.at("meshes.json"), "{\"meshes\":[\n\"clothes_male\"\n]}");
    // The mesh file carries the skin and the blend shapes of the shirt.
    CFinalFormat mesh;
    std::string error;
    ASSERT_TRUE(mesh.load(bundle.files.at("clothes_male.json"), bundle.files.at("clothes_male.bin"), &error)) << error;
    ASSERT_EQ(mesh.drawcalls.size(), 1u);
    const std::vector<std::string> streams = streamNames(mesh.drawcalls[0]);
    EXPECT_EQ(std::vector<std::string>(streams.begin(), streams.begin() + 2),
              (std::vector<std::string>{"SKEL0", "SKEL1"}));
    rapidjson::Document materials;
    ASSERT_TRUE(mx::parseJson(bundle.files.at("materials.json"), materials));
    EXPECT_STREQ(materials["Shirt"]["tex_albedo"].GetString(), "shirt.webp");
    bundle.expectComplete("3D bundle");
    EXPECT_TRUE(PackController::problems().isEmpty()) << PackController::problems().join("\n").toStdString();
}

TEST_F(RuntimePackTest, ClothesRiggedToTheShippedMaleSkeleton)
{
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_clothes;
    holder->m_bodyType = BodyType_Male;
    ASSERT_TRUE(holder->parseTemplate());
    addGlobalRow();
    importFbx(kClothesFbx, "clothes_male", kShirtPng);

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    EXPECT_TRUE(prompt.warnings.empty()) << "no \"Load bone error!\": " << prompt.warnings.size();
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
        head.updateBoundingBox();
        rapidjson::Document doc;
        ASSERT_TRUE(mx::parseJson(mxtest::TempRoot::read(holder->m_dataPath + "/tools/avix_template/" +
                                                         ref.first + "/boneMap.json"),
                                  doc));
        const float top = float(doc["HeadTop"]["pos"][1].GetDouble());
        EXPECT_NEAR(top, head.m_bbMax.y, 0.5f) << ref.first;
        EXPECT_NEAR(doc["LeftToe"]["pos"][1].GetDouble(), 0.0, 1e-6) << ref.first;
        EXPECT_GT(doc["LeftHand"]["pos"][0].GetDouble(), 0.0) << ref.first << ": left is +x";
        EXPECT_EQ(doc["Hips"]["parent"].GetInt(), -1) << ref.first;
    }
}

TEST_F(RuntimePackTest, AvixCameraBundleCarriesTheTrackAndTheCameraTemplate)
{
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_camera;
    std::shared_ptr<FBXLoader> loader;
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
    EXPECT_EQ(bundle.files.at("anim.bin").size(), 20u * 64);
    bundle.expectComplete("Avix camera bundle");
}

TEST_F(RuntimePackTest, AnimationBundleHoldsTheTemplateAndTheAnimationFiles)
{
    auto loader = std::make_shared<FBXLoader>(kClothesFbx);
    ASSERT_TRUE(loader->isLoaded()) << loader->error();
    ResourceManager::getInstance()->putLoader("clothes_male", loader);
    Item_anim *anim = addAnim("idle", "", "clothes_male");
    anim->m_boneCount = 2;
    anim->m_frameCount = 3;
    anim->m_keyMatrices.assign(2 * 3 * 12, 0.5f);
    anim->m_halfKeys.assign(3 * 2 * 8, 0x3C00);

    ASSERT_TRUE(PackController::packAnim());

    const Bundle bundle = openZip(root.file("Projects/demo/zip/anim.zip"));
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/anim.bundle")),
              mxtest::TempRoot::read(root.file("Projects/demo/zip/anim.zip")));
    for (const char *name : {"anim.bin", "anim_dq.bin", "anim.json", "boneMap.json", "anim_desc.json",
                             "animation_script.js"})
        EXPECT_TRUE(bundle.has(name)) << name;
    EXPECT_EQ(bundle.files.at("anim.json"), "{\"frame_num\":3,\"cluster_num\":2,\"anim_head\":1}");
    bundle.expectComplete("animation bundle");
}

TEST_F(RuntimePackTest, MissingFilesAreReportedNotPackedSilently)
{
    // A 3D row whose texture file is gone and a project template folder that is missing: the
    // pack goes on, names neither, and tells the user.
    holder->m_projectType = ProjectType_2D3D;
    ASSERT_TRUE(holder->parseTemplate());
    importFbx(kClothesFbx, "clothes_male", root.file("art/gone.png"));
    holder->m_templatePath = root.file("data/tools/templates/missing");
    QStringList shown;
    PackController::setWarningHandler([&shown](const QString &, const QString &text) { shown << text; });

    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));

    ASSERT_EQ(shown.size(), 1) << "one warning at the end of the pack";
    EXPECT_TRUE(shown[0].contains(QString::fromStdString(root.file("art/gone.png")))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromStdString(holder->m_templatePath))) << shown[0].toStdString();
    const Bundle bundle = openDebugBundle();
    EXPECT_FALSE(bundle.has("gone.webp"));
    bundle.expectComplete("3D bundle with a missing texture");
}
