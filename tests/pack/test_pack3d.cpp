// The 3D packer: mesh files per FBX file row, per animation-bound mesh and the shared avatar,
// the mesh and binding lists, the animation files, template resources and the bundle script;
// and its steps (weight maps, blend-shape blocks, transforms, bone maps, node descriptions).
#include "Pack3dFixture.h"

#include "core/ExportCount.h"
#include "import/ConvertBlendshape.h"
#include "pack/PackSteps.h"
#include "platform/tavo/Bundle.h"
#include "support/StoredZip.h"
#include "support/WordIn.h"

#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using pack3dtest::makeStrip;

namespace {

/// The shipped 3D bundle script after the pack's edits: the face-action cases at the first
/// "//#action" and the name stamp at the first "dummy".
std::string filledScript(const std::string &script, const std::string &cases)
{
    std::string text = script;
    const size_t action = text.find("//#action");
    // find returns the first match only, so a script with several markers gets just one set of
    // cases; 9 is the length of "//#action", so exactly the marker is swapped out and the text
    // around it stays.
    if (action != std::string::npos)
        text.replace(action, 9, cases);
    const size_t dummy = text.find("dummy");
    // 5 is the length of "dummy"; when either marker is absent the text is returned unchanged,
    // which is why the test asserts both are present before comparing.
    if (dummy != std::string::npos)
        text.replace(dummy, 5, "demo_mxeditor_4_1_2_beta");
    return text;
}

// Builds a bone with fixed bind values so composed bone maps can be compared to literal text:
// translation (1,2,3), the identity quaternion (0,0,0,1), uniform scale 0.5 and an inverse bind
// matrix of sixteen zeros except a 1 in its first element. The parent is kept as text, as the bone
// record holds it.
std::shared_ptr<BoneInfo> bone(int index, const std::string &name, const std::string &parent,
                               std::vector<std::string> children)
{
    auto b = std::make_shared<BoneInfo>();
    b->index = index;
    b->name = name;
    b->parentIndex = parent;
    b->children = std::move(children);
    b->bindTranslation = {1.0f, 2.0f, 3.0f};
    b->bindRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    b->bindScale = 0.5f;
    b->inverseBind.assign(16, 0.0f);
    b->inverseBind[0] = 1.0f;
    return b;
}

/// Fills the sampled arrays of an animation of `bones` bones and `frames` frames.
void fillKeys(Item_anim &anim, int bones, int frames)
{
    anim.m_boneCount = bones;
    anim.m_frameCount = frames;
    // Widened to size_t before multiplying so large bone and frame counts do not overflow int;
    // each key is one bone in one frame, and it takes 12 floats, 8 16-bit values and 16 floats in
    // the three arrays.
    const size_t keys = size_t(bones) * size_t(frames);
    anim.m_keyMatrices.assign(keys * 12, 0.25f);
    anim.m_halfKeys.assign(keys * 8, 0x3C00);
    anim.m_localMatrices.assign(keys * 16, 1.0f);
    // Bone names are the animation name plus "_b" and the index, so two animations never share a
    // bone name; bone 0 gets parent "-1" and every later bone "0".
    for (int b = 0; b < bones; ++b)
        anim.m_bones.push_back(bone(b, anim.getName() + "_b" + std::to_string(b), b ? "0" : "-1", {}));
}

// A four-component skin stream with `vertices` entries, every component set to `value`; the tests
// size it to the strip's vertex count and key it by the sub-mesh row name in the animation's maps.
std::shared_ptr<NamedArray> skinArray(const char *name, size_t vertices, float value)
{
    auto a = std::make_shared<NamedArray>(name, 4);
    a->data.assign(vertices * 4, value);
    return a;
}

} // namespace

TEST_F(Pack3dFixture, PacksFbxGroupsObjRowsListsTemplatesAndScript)
{
    useShippedData();
    // This one face action becomes the single "smile" case that the filled script must hold.
    holder->m_faceActions.Parse(R"([{"name":"smile","condition":"a>1"}])");

    Item_3d *global = addFileRow("Global Params", "g");
    global->setNodeType(Item3dNodeType_global);
    // The file row's scale (2,2,2) is expected to reach the sub-mesh row: the check on
    // cube->m_scale after the pack.
    Item_3d *fbxRow = addFileRow("animation_with_skeleton", "animation_with_skeleton", Vec3f(2, 2, 2));
    Item_3d *cube = addSubMesh("Cube", fbxRow, importSkeletonCube(), "Cube");
    // An empty file argument makes an OBJ file row; its sub-meshes have no FBX scene and go to the
    // shared avatar file.
    Item_3d *hat = addFileRow("hat", "");
    // The hat's file names two materials; its faces use only the first: the other's picture
    // stays out of the bundle.
    ObjMesh *hatMesh = makeStrip(5);
    hatMesh->m_materials.resize(2);
    hatMesh->m_materials[0].texture = writePng("art/felt.png", 8, 8);
    hatMesh->m_materials[1].texture = writePng("art/unused_small.png", 8, 8);
    for (ObjFace &face : hatMesh->m_faces)
        face.material = 0;
    addSubMesh("hat_mesh", hat, hatMesh);
    Item_3d *lost = addFileRow("lost", "lost");  // its FBX scene is not loaded
    addSubMesh("lost_mesh", lost, makeStrip(4));

    ASSERT_TRUE(PackController::pack3d());

    // The FBX group keeps its skin streams first, then the weight and the two tangent streams.
    const CFinalFormat group = readMeshFile("animation_with_skeleton");
    ASSERT_EQ(group.drawcalls.size(), 1u);
    EXPECT_EQ(streamNames(group.drawcalls[0]),
              (std::vector<std::string>{"SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1", "weight", "dPds",
                                        "dPdt"}));
    EXPECT_EQ(cube->m_scale, (std::vector<float>{2, 2, 2}));

    // The two OBJ rows (hat and lost) each add one drawcall to the avatar, with no skin streams
    // since no animation is bound.
    const CFinalFormat avatar = readMeshFile("avatar");
    ASSERT_EQ(avatar.drawcalls.size(), 2u);
    for (const FinalDrawcall &dc : avatar.drawcalls)
        EXPECT_EQ(streamNames(dc), (std::vector<std::string>{"weight", "dPds", "dPdt"}));

    // No animations are added, so the binding list is an empty object.
    EXPECT_EQ(out("binding.json"), "{}");
    // "lost" has no mesh file (its scene is not loaded, its rows went to the avatar): the list
    // names only files the bundle holds.
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n\"animation_with_skeleton\"\n]}");
    // Neither OBJ row has a mesh file of its own; their meshes live in the avatar.
    EXPECT_FALSE(outExists("hat.bin"));
    EXPECT_FALSE(outExists("lost.bin"));
    EXPECT_TRUE(outExists("felt.webp"));
    EXPECT_FALSE(outExists("unused_small.webp"));

    // Every template file but the script must be shipped and copied byte for byte; the script is
    // compared below because the pack edits it.
    for (const std::string &name : PackController::templateFiles3d()) {
        if (name == "3d_script.js")
            continue;
        EXPECT_FALSE(shipped("tools/3d_template/" + name).empty()) << name << " is shipped";
        EXPECT_EQ(out(name), shipped("tools/3d_template/" + name)) << name;
    }
    // Two listed template files flatten to the same name a.txt; the later one's content "sub" is
    // what is expected.
    EXPECT_EQ(out("a.txt"), "sub") << "flattened template files: the later one in the listing wins";
    const std::string script = shipped("tools/3d_template/3d_script.js");
    ASSERT_NE(script.find("//#action"), std::string::npos);
    ASSERT_NE(script.find("dummy"), std::string::npos);
    EXPECT_EQ(out("3d_script.js"),
              filledScript(script, "\n\t\t\tcase \"smile\":\n\t\t\t\treturn a>1;\n\t\t\t\tbreak;\n"));
    EXPECT_TRUE(outExists("globals.json"));
}

TEST_F(Pack3dFixture, BoundMeshIsConvertedOnceWithTheLaterAnimationsSkin)
{
    useShippedData();
    Item_3d *hat = addFileRow("hat", "");
    addSubMesh("hat_mesh", hat, makeStrip(5));

    // The second argument binds the animation to the file row named "hat", so its sub-mesh leaves
    // the avatar for a mesh file of its own.
    Item_anim *wave = addAnim("wave", "hat");
    fillKeys(*wave, 1, 2);
    // Skin arrays are keyed by the sub-mesh row's name; five entries match makeStrip(5).
    wave->m_skel0["hat_mesh"] = skinArray("SKEL0", 5, 0.5f);
    wave->m_skel1["hat_mesh"] = skinArray("SKEL1", 5, 0.5f);
    Item_anim *zwave = addAnim("zwave", "hat");
    fillKeys(*zwave, 2, 3);
    zwave->m_skel0["hat_mesh"] = skinArray("SKEL0", 5, 0.25f);
    zwave->m_weight0["hat_mesh"] = skinArray("WEIGHT0", 5, 1.0f);
    // An empty SKEL1 is not written; with zwave later in the list its skin wins, so wave's SKEL1
    // is not in the file either.
    zwave->m_skel1["hat_mesh"] = std::make_shared<NamedArray>("SKEL1", 4);  // empty: left out

    ASSERT_TRUE(PackController::pack3d());

    const CFinalFormat bound = readMeshFile("hat");
    ASSERT_EQ(bound.drawcalls.size(), 1u) << "two bindings of one mesh convert it once";
    // Expected order: the weight stream, then zwave's SKEL0 and WEIGHT0, then the tangents.
    EXPECT_EQ(streamNames(bound.drawcalls[0]),
              (std::vector<std::string>{"weight", "SKEL0", "WEIGHT0", "dPds", "dPdt"}));
    EXPECT_EQ(readMeshFile("avatar").drawcalls.size(), 0u);
    EXPECT_EQ(out("binding.json"), "{\"wave\":\"hat\",\n\"zwave\":\"hat\"\n}");
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n\"hat\"\n]}");

    // Every animation keeps its own key files; the bone map is the last item's.
    EXPECT_EQ(out("wave.bin").size(), 1u * 2 * 12 * 4);
    EXPECT_EQ(out("wave_dq.bin").size(), 1u * 2 * 8 * 2);
    EXPECT_EQ(out("wave_local.bin").size(), 1u * 2 * 16 * 4);
    EXPECT_EQ(out("zwave.bin").size(), 2u * 3 * 12 * 4);
    EXPECT_EQ(out("zwave_dq.bin").size(), 2u * 3 * 8 * 2);
    EXPECT_EQ(out("zwave_local.bin").size(), 2u * 3 * 16 * 4);
    EXPECT_NE(out("boneMap.json").find("\"zwave_b1\""), std::string::npos);
    // find returns the first match; "wave_b0\":{" first appearing one character after the start of
    // "zwave_b0\":{" shows wave's own bones are not written before zwave's.
    EXPECT_EQ(out("boneMap.json").find("wave_b0\":{"), out("boneMap.json").find("zwave_b0\":{") + 1);
    EXPECT_TRUE(outExists("wave.json"));
    // animConf.json is only written by the animation template, see the test below.
    EXPECT_FALSE(outExists("animConf.json"));
}

// An animation that is not packed (a name of the bundle's own files, key files that cannot be
// written) takes nothing else out of the bundle: its mesh is packed as an unbound mesh is, or
// with the skin of another animation bound to it that was packed.
TEST_F(Pack3dFixture, AMeshWhoseAnimationIsNotPackedStaysInTheBundle)
{
    useShippedData();
    // Each call makes its own OBJ file row holding one five-vertex sub-mesh named like the row.
    auto part = [this](const std::string &row, const std::string &file) {
        ObjMesh *mesh = makeStrip(5);
        mesh->setName(row);
        return addSubMesh(row, addFileRow(file, ""), mesh);
    };
    part("hat_part", "hat");
    part("cap_part", "cap");
    part("bag_part", "bag");
    // "anim" is refused as an animation name, so hat ends up unbound.
    fillKeys(*addAnim("anim", "hat"), 1, 1);  // the name of the Avix animation files
    fillKeys(*addAnim("wave", "cap"), 1, 2);
    Item_anim *bagWave = addAnim("bagwave", "bag");
    fillKeys(*bagWave, 1, 2);
    bagWave->m_skel0["bag_part"] = skinArray("SKEL0", 5, 0.5f);
    bagWave->m_weight0["bag_part"] = skinArray("WEIGHT0", 5, 1.0f);
    fillKeys(*addAnim("zbagwave", "bag"), 2, 2);  // later in the list, its keys cannot be written
    // A folder where wave_dq.bin goes makes that key file fail, so wave is not packed and cap is
    // treated as unbound.
    std::filesystem::create_directories(outPath("wave_dq.bin"));
    std::filesystem::create_directories(outPath("zbagwave_dq.bin"));

    ASSERT_TRUE(PackController::pack3d());

    std::vector<std::string> avatarParts;
    for (const FinalDrawcall &dc : readMeshFile("avatar").drawcalls)
        avatarParts.push_back(dc.name);
    // hat and cap lost their only animations, so both land in the avatar in row order.
    EXPECT_EQ(avatarParts, (std::vector<std::string>{"hat_part", "cap_part"}));
    const CFinalFormat bag = readMeshFile("bag");
    ASSERT_EQ(bag.drawcalls.size(), 1u);
    // bag keeps bagwave's skin even though zbagwave comes later: only a packed animation's skin
    // counts.
    EXPECT_EQ(streamNames(bag.drawcalls[0]), (std::vector<std::string>{"weight", "SKEL0", "WEIGHT0", "dPds", "dPdt"}));
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n\"bag\"\n]}");
    EXPECT_EQ(out("binding.json"), "{\"bagwave\":\"bag\"\n}");
    // Each refused or failed animation must be named as a whole word in the joined problem list.
    const std::string problems = PackController::problems().join("\n").toStdString();
    for (const char *animation : {"anim", "wave", "zbagwave"})
        EXPECT_TRUE(mxtest::namesWord(problems, animation)) << problems;
}

// The last look at a bundle names each animation the preview will not play on its whole mesh: a
// mesh without a skin of its skeleton (an OBJ part named like no mesh of the animation's FBX
// file), some parts without one, or a mesh that plays another animation.
TEST_F(Pack3dFixture, AnimationsThePreviewDoesNotMoveTheirMeshByAreNamed)
{
    useShippedData();
    auto part = [this](const std::string &row, Item_3d *file) {
        ObjMesh *mesh = makeStrip(5);
        mesh->setName(row);
        return addSubMesh(row, file, mesh);
    };
    // hat has no skin for wave; bag has two parts of which only bag_skinned gets one; cap is
    // skinned by two animations.
    part("hat_part", addFileRow("hat", ""));
    Item_3d *bag = addFileRow("bag", "");
    part("bag_skinned", bag);
    part("bag_bare", bag);
    part("cap_part", addFileRow("cap", ""));
    auto skinned = [](Item_anim &anim, const std::string &row) {
        anim.m_skel0[row] = skinArray("SKEL0", 5, 0.5f);
        anim.m_weight0[row] = skinArray("WEIGHT0", 5, 1.0f);
    };
    fillKeys(*addAnim("wave", "hat"), 1, 2);
    Item_anim *bagWave = addAnim("bagwave", "bag");
    fillKeys(*bagWave, 1, 2);
    skinned(*bagWave, "bag_skinned");
    Item_anim *capWave = addAnim("capwave", "cap");
    Item_anim *otherCapWave = addAnim("zcapwave", "cap");
    for (Item_anim *anim : {capWave, otherCapWave}) {
        fillKeys(*anim, 1, 2);
        skinned(*anim, "cap_part");
    }
    ASSERT_TRUE(PackController::pack3d());
    // Drops the pack's own problems so that only what the bundle check reports is counted below.
    PackController::clearProblems();
    std::vector<std::pair<std::string, std::string>> files;
    // Every regular file of out/ goes into the zip at its top level under its bare file name.
    for (const auto &entry : std::filesystem::directory_iterator(root.file("Projects/demo/out")))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().filename().string(), mxtest::TempRoot::read(entry.path().string()));
    const std::string zip = mxtest::zipArchive(files, true);
    root.write("check.zip", zip);

    // The check passes even though it reports the animations the preview will not play fully.
    ASSERT_TRUE(mxpack::checkZippedBundle(root.file("check.zip")).ok);

    // Each animation moves every part of its mesh in the preview, or is named with why.
    std::string why;
    const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(zip.data(), zip.size(), why);
    ASSERT_NE(read, nullptr) << why;
    ASSERT_EQ(read->animations.size(), 4u);
    // Text each animation's problem must contain; zcapwave maps to "" because contains("") is
    // always true, and it must not be named at all.
    const std::map<std::string, std::string> because = {
        {"wave", "skin"}, {"bagwave", "bag_bare"}, {"capwave", "zcapwave"}, {"zcapwave", ""}};
    const QStringList problems = PackController::problems();
    for (std::size_t a = 0; a < read->animations.size(); ++a) {
        const tavo::Animation &animation = read->animations[a];
        SCOPED_TRACE(animation.name);
        bool still = false;
        for (const tavo::Mesh &m : read->meshes)
            still = still || (m.file == animation.mesh && m.animation != static_cast<int>(a));
        // (a problem names the animation first)
        QString named;
        for (const QString &p : problems) {
            // Word boundaries keep "capwave" from matching inside "zcapwave"; a match in the first
            // 20 characters means the problem is about that animation.
            const int at = p.indexOf(QRegularExpression("\\b" + QRegularExpression::escape(QString::fromStdString(animation.name)) + "\\b"));
            if (at >= 0 && at < 20)
                named = p;
        }
        EXPECT_EQ(still, !named.isEmpty()) << named.toStdString();
        EXPECT_TRUE(named.contains(QString::fromStdString(because.at(animation.name)))) << named.toStdString();
    }
    // Exactly wave, bagwave and capwave are named.
    EXPECT_EQ(problems.size(), 3) << problems.join("\n").toStdString();
    EXPECT_FALSE(problems.join("\n").contains("bag_skinned")) << problems.join("\n").toStdString();
}

TEST_F(Pack3dFixture, OneOutputNameIsWrittenOnceAndStaleFilesAreReplaced)
{
    // An FBX file row and an OBJ file row with an animation bound both want out/hat.
    Item_3d *fbxRow = addFileRow("hat", "animation_with_skeleton");
    addSubMesh("Cube", fbxRow, importSkeletonCube(), "Cube");
    Item_3d *objRow = addFileRow("hat", "");
    addSubMesh("hat_mesh", objRow, makeStrip(4));
    addAnim("wave", "hat");
    // Stale mesh files are written first; after the pack they must equal a freshly serialized
    // empty format, not the old bytes plus new ones.
    root.write("Projects/demo/out/avatar.bin", std::string(1000, 'x'));
    root.write("Projects/demo/out/avatar.json", "stale");

    ASSERT_TRUE(PackController::pack3d());

    const CFinalFormat hat = readMeshFile("hat");
    ASSERT_EQ(hat.drawcalls.size(), 1u);
    // Of the two rows wanting out/hat, the FBX group's drawcall with its leading SKEL0 stream is
    // the one kept.
    EXPECT_EQ(streamNames(hat.drawcalls[0]).front(), "SKEL0") << "the FBX group's drawcall stays";
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n\"hat\"\n]}");
    // The user hears which items collide.
    EXPECT_EQ(PackController::problems().filter("hat and wave both write the mesh file hat").size(), 1)
        << PackController::problems().join("\n").toStdString();

    // The expected bytes come from serializing an empty format with the same slot count, since no
    // row reaches the avatar here.
    CFinalFormat empty;
    std::string bin, json;
    ASSERT_TRUE(empty.serialize(bin, json, kBlendShapeSlots));
    EXPECT_EQ(out("avatar.bin"), bin) << "a stale mesh file is replaced, never appended to";
    EXPECT_EQ(out("avatar.json"), json);
}

TEST_F(Pack3dFixture, AnimationTemplateWritesOnlyAnimationsAndTemplateFiles)
{
    useShippedData();
    holder->m_template = "animation_basic";
    addSubMesh("hat_mesh", addFileRow("hat", ""), makeStrip(4));
    // An empty mesh file name leaves the animations unbound.
    fillKeys(*addAnim("first", ""), 1, 1);
    fillKeys(*addAnim("second", ""), 1, 1);

    ASSERT_TRUE(PackController::pack3d());

    for (const char *absent : {"avatar.bin", "binding.json", "meshes.json", "3d_frag.glsl",
                               "3d_script.js", "globals.json"})
        EXPECT_FALSE(outExists(absent)) << absent;
    // The animation template names only the last animation, followed by a newline.
    EXPECT_EQ(out("animConf.json"), "{\"animName\":\"second\"}\n");
    EXPECT_TRUE(outExists("first.bin"));
    EXPECT_TRUE(outExists("second.json"));
    EXPECT_EQ(out("a.txt"), "sub");
    // The mesh rows the template leaves out are named, each file row once.
    const QStringList problems = PackController::problems();
    ASSERT_EQ(problems.size(), 1) << problems.join("\n").toStdString();
    // The problem names the file row "hat" and the template, not the sub-mesh row "hat_mesh".
    EXPECT_TRUE(problems[0].contains("hat") && !problems[0].contains("hat_mesh") && problems[0].contains("animation_basic"))
        << problems[0].toStdString();
}

TEST_F(Pack3dFixture, MissingMeshesLoadersAndBadNamesDoNotStopThePack)
{
    Item_3d *fbxRow = addFileRow("scene", "animation_with_skeleton");
    ObjMesh *cube = importSkeletonCube();
    // With no such node in the scene, no skin is found: the group's streams below are only weight
    // and tangents.
    addSubMesh("nonode", fbxRow, cube, "NoSuchNode");  // node missing from the scene: no skin
    // A null mesh under a missing FBX file; neither gone nor gone2 gets a mesh file.
    addSubMesh("empty", addFileRow("gone", "gone"), nullptr);  // no mesh, loader missing
    addSubMesh("strip", addFileRow("gone2", "gone2"), makeStrip(3));
    // "../evil" would leave out/; the pack must refuse it rather than write
    // Projects/demo/evil.bin.
    Item_anim *evil = addAnim("../evil", "scene");
    fillKeys(*evil, 1, 1);
    // The bundle script cannot be written: the pack reports it.
    std::filesystem::create_directories(outPath("3d_script.js"));

    // The unwritable script makes pack3d return false, yet the mesh and list files are still
    // written.
    EXPECT_FALSE(PackController::pack3d());

    const CFinalFormat group = readMeshFile("scene");
    ASSERT_EQ(group.drawcalls.size(), 1u);
    EXPECT_EQ(streamNames(group.drawcalls[0]),
              (std::vector<std::string>{"weight", "dPds", "dPdt"}));
    // Only gone2's strip reaches the avatar; the null mesh adds no drawcall.
    EXPECT_EQ(readMeshFile("avatar").drawcalls.size(), 1u) << "the row without a mesh adds nothing";
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n\"scene\"\n]}") << "gone and gone2 have no mesh file";
    EXPECT_FALSE(std::filesystem::exists(root.file("Projects/demo/evil.bin")));
    // The only animation was refused, so no bone map is written.
    EXPECT_FALSE(outExists("boneMap.json"));
    EXPECT_EQ(out("binding.json"), "{}") << "the refused animation is no binding";
    // The user hears of the refused animation name.
    bool reported = false;
    for (const QString &problem : PackController::problems())
        reported = reported || problem.contains("../evil");
    EXPECT_TRUE(reported) << PackController::problems().join("\n").toStdString();
}

TEST_F(Pack3dFixture, WeightMapIsSampledByTruncatedClampedTexel)
{
    auto *row = addSubMesh("w", nullptr, makeStrip(3));
    row->setWeightMapPath(writeWeightMap("res/weight.png", 3, 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float u, v; int column, line; };
    const Case cases[] = {{1.0f, 0.0f, 2, 0},  {0.999f, 0.0f, 2, 0}, {0.5f, 0.0f, 1, 0},
                          {-0.2f, 0.0f, 0, 0}, {0.0f, 0.5f, 0, 1},   {0.0f, 7.0f, 0, 1},
                          {nan, nan, 0, 0}};
    // Each case is one vertex's texture coordinate, so the stream has one value per case.
    row->getMesh()->m_texcoords.clear();
    for (const Case &c : cases)
        row->getMesh()->m_texcoords.push_back(Vec2f(c.u, c.v));

    const NamedArray w = PackController::weightStream(*row);
    EXPECT_EQ(w.name, "weight");
    EXPECT_EQ(w.components, 1);
    ASSERT_EQ(w.data.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(w.data[i], float((10 * cases[i].column + 100 * cases[i].line) / 255.0))
            << "case " << i;

    // A weight map that cannot be read gives a zero for every vertex rather than an empty stream.
    row->setWeightMapPath(root.file("res/missing.png"));
    EXPECT_EQ(PackController::weightStream(*row).data, std::vector<float>(std::size(cases), 0.0f));
}

TEST_F(Pack3dFixture, BlendShapeBlocksOffsetsAbsoluteAndSegmentChains)
{
    auto *row = addSubMesh("b", nullptr, makeStrip(3));
    const std::vector<Vec3f> base = row->getMesh()->m_vertices;
    // A strip like the base raised by dz in z, so its offset from the base is (0,0,dz) at every
    // vertex.
    auto shape = [&](float dz) {
        ObjMesh *m = makeStrip(3, dz);
        return m;
    };
    row->m_blendShapes[2] = shape(1.0f);  // bs3
    row->m_blendShapes.push_back(shape(3.0f));  // slot 56: bs3_1
    row->m_blendShapes.push_back(shape(6.0f));  // slot 57: bs3_2
    row->m_blendShapes.push_back(nullptr);       // slot 58: missing segment
    // The chain for slot 2 steps through slots 56, 58, 57; 99 is past the end of the shape vector
    // and -1 is invalid, so both are skipped.
    row->m_segmentChains[2] = {{56, 1}, {58, 2}, {57, 3}, {99, 4}, {-1, 5}};
    const size_t n = 3;
    // Block b is n consecutive positions starting at b*n; block 0 is the base and block b holds
    // slot b-1.
    auto block = [&](const PositionBlocks &p, size_t b) {
        std::vector<Vec3f> values;
        for (size_t j = 0; j < n; ++j)
            values.push_back(p[b * n + j]);
        return values;
    };
    const std::vector<Vec3f> zero(n, Vec3f());
    const std::vector<Vec3f> dz1(n, Vec3f(0, 0, 1));

    // Offsets without segments: blocks for every shape slot, the segment blocks stay zero.
    PositionBlocks p = PackController::blendShapePositions(*row, 56, false, false);
    // The base plus 59 slots (56 counted, three pushed past them), three vertices each: 3*60 = 180
    // positions.
    ASSERT_EQ(p.size(), n * (59 + 1));
    EXPECT_EQ(block(p, 0), base);
    EXPECT_EQ(block(p, 1), zero);
    EXPECT_EQ(block(p, 3), dz1);
    // Block 57 is slot 56, a segment; without the segment flag it stays zero.
    EXPECT_EQ(block(p, 57), zero);

    // Absolute: shape positions; a missing shape still gives zeros.
    p = PackController::blendShapePositions(*row, 56, true, false);
    EXPECT_EQ(block(p, 3), row->m_blendShapes[2]->m_vertices);
    EXPECT_EQ(block(p, 1), zero);

    // A shape with fewer vertices than the mesh: the vertices it lacks keep zero.
    row->m_blendShapes[4] = makeStrip(2, 1.0f);
    p = PackController::blendShapePositions(*row, 56, false, false);
    EXPECT_EQ(block(p, 5), (std::vector<Vec3f>{Vec3f(0, 0, 1), Vec3f(0, 0, 1), Vec3f()}));
    p = PackController::blendShapePositions(*row, 56, true, false);
    // Absolute blocks copy the shape's own two vertices, here (0,0,1) and (0.5,1,1); the third
    // vertex stays zero.
    EXPECT_EQ(block(p, 5), (std::vector<Vec3f>{Vec3f(0, 0, 1), Vec3f(0.5f, 1, 1), Vec3f()}));
    delete row->m_blendShapes[4];
    row->m_blendShapes[4] = nullptr;

    // Segments: each step from the previous shape of its chain; entries outside the vector are
    // ignored, a missing segment keeps the reference.
    p = PackController::blendShapePositions(*row, 56, false, true);
    EXPECT_EQ(block(p, 3), dz1);
    // Worked chain: slot 56 (z=3) minus slot 2 (z=1) gives 2; slot 58 is missing, so slot 57 (z=6)
    // steps from slot 56 and gives 3; slot 58's block stays zero.
    EXPECT_EQ(block(p, 57), std::vector<Vec3f>(n, Vec3f(0, 0, 2)));
    EXPECT_EQ(block(p, 58), std::vector<Vec3f>(n, Vec3f(0, 0, 3)));
    EXPECT_EQ(block(p, 59), zero);

    // A chain list shorter than the count is walked to its end only.
    row->m_segmentChains.resize(2);
    p = PackController::blendShapePositions(*row, 56, false, true);
    EXPECT_EQ(block(p, 57), zero);

    row->setMesh(nullptr);
    // With no mesh there is nothing to size blocks by, and the result is empty.
    EXPECT_TRUE(PackController::blendShapePositions(*row, 56, false, true).empty());
}

TEST_F(Pack3dFixture, TransformVectorsComeFromTheNodeAndTheParentScale)
{
    Item_3d *parent = addFileRow("p", "", Vec3f(2, 2, 2));
    ObjMesh *mesh = makeStrip(3);
    GLNode *node = newNode(Vec3f(1, 0.5f, 1));
    node->setTranslation(Vec3f(4, 5, 6));
    mesh->setNode(node);
    Item_3d *row = addSubMesh("r", parent, mesh);

    PackController::setTransformVectors(*row);
    // Parent scale (2,2,2) times node scale (1,0.5,1) gives (2,1,2); the 3x3 m_rotate holds the
    // node's scale on its diagonal.
    EXPECT_EQ(row->m_scale, (std::vector<float>{2, 1, 2}));
    EXPECT_EQ(row->m_translate, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(row->m_rotate, (std::vector<float>{1, 0, 0, 0, 0.5f, 0, 0, 0, 1}));
    ASSERT_EQ(row->m_transform.size(), 16u);
    // Element 12 holds the x translation (4), the column-major place of the translation.
    EXPECT_EQ(row->m_transform[12], 4.0f);

    Item_3d *bare = addSubMesh("bare", parent, nullptr);
    PackController::setTransformVectors(*bare);
    // A row with no mesh gets a zero scale, yet still a full 16-entry transform.
    EXPECT_EQ(bare->m_scale, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bare->m_transform.size(), 16u);
}

TEST(Pack3dText, BoneMapFormsWriteSeparatorsOnlyBetweenRecords)
{
    const std::vector<std::shared_ptr<BoneInfo>> bones = {
        bone(0, "Root", "-1", {"1"}), nullptr, bone(1, "Le\"af", "0", {}), nullptr};
    const std::string pos = "\"pos\": [1.000000,2.000000,3.000000],\n";
    const std::string rot = "\"rot\":[0.000000,0.000000,0.000000,1.000000],\n";
    const std::string scale = "\"scale\":[0.500000,0.500000,0.500000]";
    std::string inv = "\"invBindMat\":[1.000000";
    for (int i = 1; i < 16; ++i)
        inv += ",0.000000";
    inv += "]";
    // The long form adds children and the inverse bind matrix; floats are written with six
    // decimals.
    EXPECT_EQ(PackController::composeBoneMap(bones, true),
              "{\"Root\":{\n\"index\":\"0\",\n\"parent\":-1,\n\"children\":[1],\n" + pos + rot +
                  scale + ",\n" + inv + "\n},\n\"Le\\\"af\":{\n\"index\":\"1\",\n\"parent\":0,\n" +
                  "\"children\":[],\n" + pos + rot + scale + ",\n" + inv + "\n}\n}");
    EXPECT_EQ(PackController::composeBoneMap(bones, false),
              "{\"Root\":{\n\"index\":\"0\",\n\"parent\":-1,\n" + pos + rot + scale +
                  "\n},\n\"Le\\\"af\":{\n\"index\":\"1\",\n\"parent\":0,\n" + pos + rot + scale +
                  "\n}\n}");
    // Both an empty list and one holding only null give an empty object.
    EXPECT_EQ(PackController::composeBoneMap({}, true), "{}");
    EXPECT_EQ(PackController::composeBoneMap({nullptr}, false), "{}");
}

TEST(Pack3dText, AnimationNodeDescription)
{
    Item_anim anim;
    anim.setName("wave");
    anim.m_frameCount = 30;
    anim.m_boneCount = 20;
    anim.m_rootBone = 3;
    anim.setFPS(24.0f);
    anim.setTriggerStart(TriggerType_faceaction);
    anim.setStartAction("smile");
    anim.setBeTriggered(true);
    anim.setLoopType(LoopType_loopcnt);
    anim.setLoopCnt(2);
    anim.m_triggerNextNodes = {"a", "b\"c"};
    anim.setPhysical(true);
    // Fields not set above come out as fixed defaults: anim_head 0, isactiveonce 0,
    // needkeepfaceaction 1, triggerend "default", endaction "null"; booleans are written 1 or 0.
    EXPECT_EQ(PackController::composeAnimNode(anim),
              "{\"frame_num\":30,\"cluster_num\":20,\"anim_head\":0,\n\"fps\":24.000000,"
              "\n\"triggerstart\":\"faceaction\",\n\"startaction\":\"smile\",\n\"betriggered\":1,"
              "\n\"isactiveonce\":0,\n\"needkeepfaceaction\":1,\n\"triggerend\":\"default\","
              "\n\"endaction\":\"null\",\n\"looptype\":\"loopcnt\",\n\"loopcnt\":2,"
              "\n\"triggerNextNodes\":[\"a\",\"b\\\"c\"],\n\"root\":3,\n\"physical\":1\n}");
    anim.m_triggerNextNodes.clear();
    // An empty next-node list is written as [] with its separator.
    EXPECT_NE(PackController::composeAnimNode(anim).find("\"triggerNextNodes\":[],\n"),
              std::string::npos);
}

TEST_F(Pack3dFixture, WaitsForRunningAnimationExportsBeforeWritingThem)
{
    Item_anim *anim = addAnim("late", "");
    // Counted before the thread starts so the pack sees a running export from its first check; the
    // thread fills the keys after 300 ms and then lowers the count.
    incrementExportRunningCount();
    std::thread exporter([anim] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fillKeys(*anim, 2, 5);
        decrementExportRunningCount();
    });

    const bool packed = PackController::pack3d();
    exporter.join();

    ASSERT_TRUE(packed);
    // The keys must be those filled late: 2 bones * 5 frames * 12 floats * 4 bytes = 480 bytes.
    EXPECT_EQ(out("late.bin").size(), 2u * 5 * 12 * 4) << "the keys were written after the export";
    EXPECT_EQ(readExportRunningCount(), 0);
}

TEST_F(Pack3dFixture, PipelineRunsThe3dPackerForSubMeshRows)
{
    useShippedData();
    addSubMesh("brim", addFileRow("hat", ""), makeStrip(4));

    // A Step 1 pack reaches the 3D packer for sub-mesh rows; the single OBJ row lands in the
    // avatar.
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, ""));

    EXPECT_EQ(readMeshFile("avatar").drawcalls.size(), 1u);
    EXPECT_EQ(out("binding.json"), "{}");
}

TEST_F(Pack3dFixture, FacePupilTemplateUsesAbsoluteShapesAndTheRowsShapeCount)
{
    holder->m_template = "facepup_basic";
    Item_3d *fbxRow = addFileRow("face", "animation_with_skeleton");
    Item_3d *cube = addSubMesh("Cube", fbxRow, importSkeletonCube(), "Cube");
    // resize(46) adds 46 null shapes, so the row counts 46 shapes with no data.
    cube->m_blendShapes.resize(46);  // one face pupil: the base and 46 shapes
    Item_3d *obj = addSubMesh("brim", addFileRow("hat", ""), makeStrip(4));
    obj->m_blendShapes.resize(46);

    ASSERT_TRUE(PackController::pack3d());

    const std::string faceJson = out("face.json");
    EXPECT_NE(faceJson.find("\"Cube\""), std::string::npos) << faceJson.substr(0, 400);
    EXPECT_FALSE(out("face.bin").empty());
    // The saves after the passes take the last 3D item's shape count (46 here).
    EXPECT_NE(out("avatar.json").find("\"blendshapenum\":46"), std::string::npos);
    EXPECT_EQ(readMeshFile("avatar").drawcalls.size(), 1u);
}
