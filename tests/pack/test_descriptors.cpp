/*
 * Tests the pack step, which turns project items into bundle files: 2D descriptors, atlas lists,
 * filled scripts, AR mesh and mask outputs, 3D globals and materials, hand configuration, and
 * ETC/KTX textures. Each fixture test sets up `holder` items through add2d/addAr or by pushing
 * Item_3d rows into `holder->m_lst_items`, and writes any templates it needs under the temp root.
 * It then runs a PackController or mxpack entry point and reads what lands in Projects/demo/out
 * through out(). Shell scripts written into bins/ are run as the external tools and record their
 * arguments. Tests that evaluate generated JavaScript run node and skip when it cannot start.
 */
#include "PackFixture.h"

#include <rapidjson/document.h>

#include "platform/os/ProcessRunner.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Expected 2d_desc.json for FullScreenItemGolden, compared byte for byte, so tabs, newlines and
// the six-decimal floats all matter. fps is 24 although the item is set to 24.9. v holds four
// corners of x, y, z; the x values run -0.5 to 0.375, which is (0 - 4) / 8 and (7 - 4) / 8 for an
// 8-wide frame. vt spans 0 to 0.291667 (7/24) across and 0 to 0.1875 (3/16) up.
const char *kGoldenFullScreen =
    "[\n"
    "\t{\n"
    "\t\t\"name\":\"star_fcl\",\n"
    "\t\t\"type\":\"billboard_ex2\",\n"
    "\t\t\"path\":\"\",\n"
    "\t\t\"fps\":24,\n"
    "\t\t\"frameCnt1Loop\":1,\n"
    "\t\t\"rotationType\":0,\n"
    "\t\t\"triggerstart\":\"newface\",\n"
    "\t\t\"startaction\":\"null\",\n"
    "\t\t\"needkeepfaceaction\":1,\n"
    "\t\t\"triggerend\":\"default\",\n"
    "\t\t\"endaction\":\"null\",\n"
    "\t\t\"looptype\":\"infinite\",\n"
    "\t\t\"loopcnt\":1,\n"
    "\t\t\"nodetype\":0,\n"
    "\t\t\"root\":-1,\n"
    "\t\t\"hightavo\":1,\n"
    "\t\t\"isactiveonce\":0,\n"
    "\t\t\"triggerNextNodes\":[],\n"
    "\t\t\"childNodes\":[],\n"
    "\t\t\"base_vertex\":-2,\n"
    "\t\t\"texture_frames\":[\n"
    "\t\t\t{\n"
    "\t\t\t\t\"v\":[-0.500000,0.250000,-0.000000,0.375000,0.250000,-0.000000,0.375000,"
    "-0.500000,-0.000000,-0.500000,-0.500000,-0.000000],\n"
    "\t\t\t\t\"vt\":[0.000000,0.187500,0.291667,0.187500,0.291667,0.000000,0.000000,"
    "0.000000],\n"
    "\t\t\t\t\"bigtexidx\":0\n"
    "\t\t\t}\n"
    "\t\t]\n"
    "\t}\n"
    "]";

// Reports a parse error together with the offending text, but still returns the document. Callers
// follow with ASSERTs on its shape, so a bad parse stops the test there rather than inside a
// member lookup.
rapidjson::Document parse(const std::string &text)
{
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

/// An 8 x 4 image, transparent but for the pixels x0 <= x < x1, y0 <= y < y1 (rows bottom-up).
bool writeOpaqueBox(const std::string &path, int x0, int y0, int x1, int y1)
{
    // Offset (y * 8 + x) * 4 + 3 is the alpha byte of the RGBA pixel in row y. Only alpha is
    // raised to 255, so the packer's opaque box is exactly the requested rectangle.
    ImageBuffer img;
    img.create(8, 4, 4, nullptr);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            img.data[(static_cast<size_t>(y) * 8 + x) * 4 + 3] = 255;
    // The art folder may not exist yet in a fresh temp root, so it is created before the write.
    // The imwrite result is returned so callers can ASSERT on it.
    fs::create_directories(fs::path(path).parent_path());
    return img.imwrite(path);
}

} // namespace

// Two passes over one item. PackController::packBigTex writes the descriptor, the atlas list and
// the atlas image. mxpack::packBigTex then fills the 2D script template.
TEST_F(PackFixture, FullScreenItemGolden)
{
    Item_2d *item = add2d("star", writePng("art/star_00000.png", 8, 4));
    item->setFPS(24.9f);
    // The golden's name "star_fcl" is what this item packs under with both flags set.
    item->m_isFullScreen = true;
    item->m_isLandscape = true;
    // Face actions and a template with the markers the script step fills in.
    holder->m_faceActions.Parse(R"([{"name":"blink","condition":"eye<0.2"}])");
    // The template carries two 'dummy' values, the action marker and the background-segmentation
    // marker, so the test shows which of them the fill step touches.
    root.write("data/tools/2d_template/2d_script.js",
               "var n='dummy'; var m='dummy';\n//#action\n//*back#1ground_seg\n");

    ASSERT_TRUE(PackController::packBigTex());
    EXPECT_EQ(out("2d_desc.json"), kGoldenFullScreen);
    EXPECT_EQ(out("2d_bigtex_desc.json"), "{\"bigtexs\":[\"2d_bigtex_0.webp\"]}");
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/2d_bigtex_0.webp")));
    ASSERT_TRUE(mxpack::packBigTex(packContext()).ok);
    // Only the first 'dummy' is replaced by the bundle name, and the second stays. Each face
    // action becomes a case that returns its condition. The segmentation marker is left in place
    // because no item asks for background segmentation.
    EXPECT_EQ(out("2d_script.js"),
              "var n='demo_mxeditor_4_1_2_beta'; var m='dummy';\n"
              "\n\t\t\tcase \"blink\":\n\t\t\t\treturn eye<0.2;\n\t\t\t\tbreak;\n"
              "\n//*back#1ground_seg\n");
}

// Depths -5, 0 and 10 must come out in ascending order: front, bare, deep. The quote, backslash
// and newline in front's name must survive JSON escaping and parse back unchanged.
TEST_F(PackFixture, DepthOrderGroupsAndOddNames)
{
    const std::string tex = writePng("art/a_00000.png", 4, 4);
    // A second frame beside a_00000 gives every item using this sequence two frames, hence
    // frameCnt1Loop 2 for deep.
    writePng("art/a_00001.png", 4, 4);
    Item_2d *deep = add2d("deep", tex, 10.0f);
    // The false argument gives an item that, per the check below, falls back to default fields,
    // including an empty name.
    Item_2d *bare = add2d("bare", tex, 0.0f, false);
    Item_2d *front = add2d("q\"uo\\te\n", tex, -5.0f);
    (void)bare;

    ASSERT_TRUE(PackController::packBigTex());
    rapidjson::Document doc = parse(out("2d_desc.json"));
    ASSERT_TRUE(doc.IsArray());
    ASSERT_EQ(doc.Size(), 3u);
    EXPECT_STREQ(doc[0]["name"].GetString(), "q\"uo\\te\n");
    EXPECT_STREQ(doc[1]["name"].GetString(), "");  // no quad: defaults
    EXPECT_STREQ(doc[2]["name"].GetString(), "deep");
    EXPECT_EQ(doc[2]["frameCnt1Loop"].GetInt(), 2);
    EXPECT_EQ(doc[2]["texture_frames"].Size(), 2u);
    // Shared frames are packed once.
    EXPECT_EQ(parse(out("2d_bigtex_desc.json"))["bigtexs"].Size(), 1u);

    // A group ring: group -> m1 -> m2 -> m3 -> group.
    for (Item *i : holder->m_lst_items)
        delete i;
    // The list is emptied so the ring below is packed on its own, and indices 0 to 3 follow depths
    // 1 to 4.
    holder->m_lst_items.clear();
    Item_2d *g = add2d("g", tex, 1.0f);
    Item_2d *m1 = add2d("m1", tex, 2.0f);
    Item_2d *m2 = add2d("m2", tex, 3.0f);
    Item_2d *m3 = add2d("m3", tex, 4.0f);
    g->m_nodeType = Item2dNodeType_group;
    g->setLoopType(LoopType_loop1stay);
    g->m_children = {m1};
    m1->m_children = {m2};
    m2->m_children = {m3};
    // m3 links back to g and closes the ring, so the pack must stop its walk instead of looping.
    m3->m_children = {g};
    m1->setLoopCnt(1);
    m2->setLoopCnt(2);
    m3->setLoopCnt(3);
    for (Item_2d *m : {m1, m2, m3}) {
        m->m_parent = g;
        m->m_nodeType = Item2dNodeType_member;
    }
    (void)deep;
    (void)front;
    ASSERT_TRUE(PackController::packBigTex());
    doc = parse(out("2d_desc.json"));
    ASSERT_EQ(doc.Size(), 4u);
    // Each member has two frames, repeated by its loop count: 2*1 + 2*2 + 2*3 = 12, which becomes
    // the group's frameCnt1Loop.
    EXPECT_EQ(doc[0]["frameCnt1Loop"].GetInt(), 2 * (1 + 2 + 3));
    // The member whose child is the group itself is written with nodetype 3, and its root is the
    // group's index 0.
    EXPECT_EQ(doc[3]["nodetype"].GetInt(), 3);
    EXPECT_EQ(doc[3]["root"].GetInt(), 0);
    EXPECT_STREQ(doc[3]["looptype"].GetString(), "loop1stay");
    EXPECT_STREQ(doc[1]["looptype"].GetString(), "infinite");
    // m1 has no loop type of its own and writes "infinite". Its child m2 is referenced by its
    // index in depth order, 2.
    EXPECT_EQ(doc[1]["childNodes"][0].GetInt(), 2);
}

// Node 0 is a group (nodetype 1) whose first child is node 1. Members 1 to 3 chain to the next
// member, and the last one links back to 0. The expected length sums loopcnt * frameCnt1Loop over
// the chain: 1*10 + 2*5 + 1*4 = 24.
TEST(FindLongestFramePath, GroupsSumAndCyclesEnd)
{
    std::vector<Node2d> nodes(4);
    nodes[0].nodetype = 1;
    nodes[0].childNodes = {1};
    const int rows[3][2] = {{1, 10}, {2, 5}, {1, 4}};
    for (int i = 1; i <= 3; ++i) {
        nodes[i].nodetype = 2;
        nodes[i].loopcnt = rows[i - 1][0];
        nodes[i].frameCnt1Loop = rows[i - 1][1];
        nodes[i].childNodes = {i < 3 ? i + 1 : 0};
        nodes[i].root = 0;
    }
    nodes[3].nodetype = 3;
    EXPECT_EQ(PackController::findLongestFramePath(nodes, 0), 24);

    // A ring whose last member was never marked, and links out of range: no endless walk.
    nodes[3].nodetype = 2;
    nodes[2].childNodes.push_back(42);
    nodes[2].childNodes.push_back(-7);
    EXPECT_EQ(PackController::findLongestFramePath(nodes, 0), 24);
    // A start index outside the vector yields 0.
    EXPECT_EQ(PackController::findLongestFramePath(nodes, 99), 0);
}

TEST_F(PackFixture, ArTexturesMaskToolAndArmesh)
{
    // ETC mode is chosen per texture. 30 x 30 is no multiple of 4 and falls back to WebP, while 32
    // x 32 is written as a PNG for etcpack.
    holder->m_textureFormat = 1;  // ETC: a 30 x 30 texture is no multiple of 4 -> WebP
    // near (depth 2) is listed before far (depth 4), and AR items are named with an "_ar" suffix.
    Item_ar *near = addAr("near", writePng("art/skin.png", 30, 30), 2.0f);
    Item_ar *far = addAr("far", writePng("art/skin2.png", 32, 32), 4.0f);
    far->setFaceName("face");
    far->setAdvBlend(true);

    // The user's face image with an unrelated folder beside it, which must survive.
    far->setFacePath(writePng("user/face.png", 16, 16));
    root.write("user/zip/keep.txt", "mine");
    // The script parses -img_path and -save_dir and records all its arguments. It creates res_tex,
    // prop_file/mask_face and a zip folder beside the image, then writes face.png, face.bin and
    // mvc.bin. If the pack handed it the user's own image path, that zip folder would land beside
    // the user's keep.txt.
    root.write("bins/Vantel",
               "#!/bin/sh\n"
               "echo \"$@\" > \"$(dirname \"$0\")/vantel_args.txt\"\n"
               "while [ $# -gt 0 ]; do case \"$1\" in -img_path) img=\"$2\"; shift;;"
               " -save_dir) save=\"$2\"; shift;; esac; shift; done\n"
               "mkdir -p \"$save/res_tex\" \"$save/prop_file/mask_face\" \"$(dirname \"$img\")/zip\"\n"
               "cp \"$img\" \"$save/res_tex/face.png\"\n"
               "echo mask > \"$save/prop_file/mask_face/face.bin\"\n"
               "echo mvc > \"$save/prop_file/mask_face/mvc.bin\"\n");
    // Without execute permission the process cannot start, and the mask outputs would fall back to
    // empty placeholders.
    fs::permissions(root.file("bins/Vantel"), fs::perms::owner_all);

    ASSERT_TRUE(PackController::packBigTex());
    rapidjson::Document doc = parse(out("2d_desc.json"));
    ASSERT_EQ(doc.Size(), 2u);
    EXPECT_STREQ(doc[0]["name"].GetString(), "near_ar");
    EXPECT_STREQ(doc[0]["path"].GetString(), "skin.webp");
    // 32 x 32 in ETC mode: a PNG for etcpack; without the tool the PNG stays and is named.
    EXPECT_STREQ(doc[1]["path"].GetString(), "skin2.png");
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/skin2.png")));
    // armesh.json takes far's face name and advanced blend, written as 1/0 flags.
    EXPECT_EQ(out("armesh.json"), "{\"name\":\"face\", \"advblend\":1, \"highres\":0}");

    EXPECT_EQ(out("face.bin"), "mask\n");
    EXPECT_EQ(out("mvc.bin"), "mvc\n");
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/face.webp")));
    // After packing, the item's face texture path points at the WebP made from the tool's
    // res_tex/face.png in the output folder.
    EXPECT_EQ(far->getFaceTexPath(), root.file("Projects/demo/out/") + "face.webp");
    EXPECT_EQ(mxtest::TempRoot::read(root.file("user/zip/keep.txt")), "mine");
    const std::string args = mxtest::TempRoot::read(root.file("bins/vantel_args.txt"));
    // The tool must receive a copy of the face image held outside the user folder, so no argument
    // contains the user path.
    EXPECT_EQ(args.find(root.file("user")), std::string::npos) << args;
    EXPECT_NE(args.find("-gen_flag 1 -pack_debug 0"), std::string::npos) << args;
    // The working folder given to the tool is removed once its outputs are copied out.
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/mask_work")));
    // The tool's working folders never reach the folder that is zipped into the bundle.
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/res_tex")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/prop_file")));
    (void)near;
}

TEST_F(PackFixture, EtcModeRunsTheToolAndNamesTheKtx)
{
#ifdef MX_ETCPACK_PATH
    holder->m_textureFormat = 1;
    fs::create_directories(root.file("bins"));
    fs::create_symlink(MX_ETCPACK_PATH, root.file("bins/etcpack"));
    ImageBuffer img;
    img.create(16, 8, 4, nullptr);
    const std::string outDir = root.file("Projects/demo/out/");
    // On success the returned name is the .ktx and the intermediate PNG is removed.
    EXPECT_EQ(PackController::writePackedTexture(img, outDir, "tex", true), "tex.ktx");
    EXPECT_TRUE(fs::is_regular_file(outDir + "tex.ktx"));
    EXPECT_FALSE(fs::exists(outDir + "tex.png"));
    // A tool that fails: the PNG stays and is what the descriptors name.
    fs::remove(root.file("bins/etcpack"));
    root.write("bins/etcpack", "#!/bin/sh\nexit 3\n");
    fs::permissions(root.file("bins/etcpack"), fs::perms::owner_all);
    // On a non-zero exit the .ktx is not produced and the PNG is kept and named instead.
    EXPECT_EQ(PackController::writePackedTexture(img, outDir, "tex", true), "tex.png");
    EXPECT_FALSE(fs::exists(outDir + "tex.ktx"));
#else
    GTEST_SKIP() << "etcpack path not configured";
#endif
}

TEST_F(PackFixture, ScriptsHandConfigAndTopScript)
{
    const std::string tex = writePng("art/h_00000.png", 4, 4);
    Item_2d *a = add2d("a", tex, 1.0f);
    Item_2d *b = add2d("b", tex, 2.0f);
    // Two items are triggered by hand actions 3 and 11. Their presence makes the pack copy
    // hands_script.js unchanged and, in copyHand, the model and a config whose class count differs
    // from the fixed text in HandConfigurationIsTheFixedText.
    a->setTriggerStart(TriggerType_handaction);
    a->setHandAct(3);
    b->setTriggerStart(TriggerType_handaction);
    b->setHandAct(11);
    root.write("data/hands/oneyeah.mxmodel", "model");
    root.write("data/tools/2d_template/hands_script.js", "hands");
    ASSERT_TRUE(PackController::packBigTex());
    EXPECT_EQ(out("hands_script.js"), "hands");
    EXPECT_TRUE(PackController::copyHand());
    EXPECT_EQ(out("hand.mxmodel"), "model");
    EXPECT_NE(out("config.json").find("\"num_classes\": 8,\n"), std::string::npos);

    // Top script: missing template fails; with it, the stamp and the AR-mesh hook.
    EXPECT_FALSE(PackController::copyTopScript());
    const std::string shippedPath = std::string(MX_RUNTIME_DIR) + "/data/tools/3d_template/script.js";
    const std::string shipped = mxtest::TempRoot::read(shippedPath);
    // The stamp check relies on the first line being "//#Current", and the comparison below skips
    // that line.
    ASSERT_EQ(shipped.rfind("//#Current\n", 0), 0u) << "the shipped template starts with its stamp marker";
    fs::create_directories(root.file("data/tools/3d_template"));
    fs::copy_file(shippedPath, root.file("data/tools/3d_template/script.js"));
    PackContext wrapping = packContext();
    wrapping.wrapAr = true;
    ASSERT_TRUE(mxpack::copyTopScript(wrapping).ok);
    const std::string script = out("script.js");
    // The first line becomes "//" and the pack time in milliseconds; the AR-mesh function opens
    // right after the first "Render:function(params){"; the rest is the shipped text.
    const std::size_t firstLine = script.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(script.rfind("//", 0), 0u) << script;
    EXPECT_GT(firstLine, 2u);
    // Everything from index 2 up to the first newline must be digits: the pack time in
    // milliseconds.
    EXPECT_EQ(script.find_first_not_of("0123456789", 2), firstLine) << script;
    std::string expected = shipped.substr(shipped.find('\n'));
    const std::string marker = "Render:function(params){";
    ASSERT_NE(expected.find(marker), std::string::npos);
    // Rebuilds the expected text: the shipped body from its first newline, with the AR-mesh opener
    // inserted right after the first Render marker.
    expected.insert(expected.find(marker) + marker.size(), "\n\t\t},\n\t\tRenderARMesh:function(params){\n");
    EXPECT_EQ(script.substr(firstLine), expected);
}

// A global row's params go to globals.json and sub-mesh rows go to materials.json. Members are
// separated by "\n,\n" and floats are printed with six decimals.
TEST_F(PackFixture, GlobalsAndMaterials)
{
    auto *global = new Item_3d();
    global->setType(ItemType_3d);
    global->setNodeType(Item3dNodeType_global);
    TemplateParam brightness;
    brightness.m_paramName = "brightness";
    brightness.m_isStr = false;
    brightness.m_value = 0.5f;
    TemplateParam tint;
    tint.m_paramName = "tint";
    tint.m_isStr = false;
    // Only R and G are set. The colour is written as three numbers and blue comes out as 0.000000.
    tint.m_isColor = true;
    tint.m_colorR = 1.0f;
    tint.m_colorG = 0.5f;
    TemplateParam missing;
    missing.m_paramName = "env";
    missing.m_paramType = "texture";
    // A texture param whose file does not exist is left out of globals.json entirely.
    missing.m_texPath = root.file("nothing.png");
    global->m_params = {brightness, tint, missing};
    holder->m_lst_items.push_back(global);

    ASSERT_TRUE(PackController::generate3dJson());
    EXPECT_EQ(out("globals.json"), "{\n\"name\":\"demo\"\n,\n\"brightness\":0.500000\n,\n"
                                   "\"tint\":[1.000000,0.500000,0.000000]\n\n}");
    // Without sub-mesh rows the materials object is empty.
    EXPECT_EQ(out("materials.json"), "{}");

    // A sub-mesh row with an animated albedo and a plain texture.
    auto *sub = new Item_3d();
    sub->setType(ItemType_3d);
    sub->setNodeType(Item3dNodeType_subMesh);
    sub->setName("body");
    TemplateParam albedo;
    albedo.m_paramName = "tex_albedo";
    albedo.m_paramType = "texture";
    // robot_00000 has a sibling robot_00001, so the albedo is treated as an animation. It moves
    // into anim.tex_albedo_frames instead of appearing as a plain member.
    albedo.m_texPath = writePng("art/robot_00000.png", 8, 8);
    writePng("art/robot_00001.png", 8, 8);
    TemplateParam normal;
    normal.m_paramName = "tex_normal";
    normal.m_paramType = "texture";
    // A single-file texture is converted and referenced by its WebP name.
    normal.m_texPath = writePng("art/bump.png", 8, 8);
    sub->m_params = {albedo, normal};
    holder->m_lst_items.push_back(sub);

    ASSERT_TRUE(PackController::generate3dJson());
    rapidjson::Document doc = parse(out("materials.json"));
    ASSERT_TRUE(doc.IsObject());
    ASSERT_TRUE(doc.HasMember("body"));
    const auto &body = doc["body"];
    EXPECT_FALSE(body.HasMember("tex_albedo"));
    EXPECT_STREQ(body["tex_normal"].GetString(), "bump.webp");
    const auto &frames = body["anim"]["tex_albedo_frames"];
    ASSERT_EQ(frames.Size(), 2u);
    EXPECT_NEAR(frames[0]["lbrt"][0].GetDouble(), -1.0 / 48.0, 1e-6);  // two cells: 48 wide
    EXPECT_EQ(body["anim"]["triggerNextNodes"].Size(), 0u);
    // The animated frames go into one 3D atlas, named in 3d_bigtex_desc.json.
    EXPECT_EQ(out("3d_bigtex_desc.json"), "{\"bigtexs\":[\"3d_bigtex_0.webp\"]}");
}

TEST_F(PackFixture, ForegroundGeometryAndFlips)
{
    // 8 x 4 image opaque only in its right half: box x 4..7.
    ASSERT_TRUE(writeOpaqueBox(root.file("art/half_00000.png"), 4, 0, 8, 4));

    Item_2d *fg = add2d("fg", root.file("art/half_00000.png"));
    // With this flag the item is packed as a Foreground, named "fg_fg". The third component of
    // each corner then carries placement data instead of depth.
    fg->m_isBackground = true;  // Foreground, centred at (0, 0)
    Item_2d *flipped = add2d("flip", root.file("art/half_00000.png"), 1.0f);
    flipped->m_flipHorizontal = true;

    ASSERT_TRUE(PackController::packBigTex());
    rapidjson::Document doc = parse(out("2d_desc.json"));
    ASSERT_EQ(doc.Size(), 2u);
    EXPECT_STREQ(doc[0]["name"].GetString(), "fg_fg");
    EXPECT_EQ(doc[0]["base_vertex"].GetInt(), -2);
    const auto &v = doc[0]["texture_frames"][0]["v"];
    // z of corners 2 and 3 give the quad's position on the 380 x 672 screen: (0 + 190) / 380 = 0.5
    // across and (336 - 0) / 672 = 0.5 down from the top.
    EXPECT_DOUBLE_EQ(v[8].GetDouble(), 0.5);
    EXPECT_DOUBLE_EQ(v[11].GetDouble(), 0.5);
    EXPECT_DOUBLE_EQ(v[2].GetDouble(), 0.375);  // |q3.x - q1.x| = (7 - 4) / 8
    EXPECT_DOUBLE_EQ(v[5].GetDouble(), 0.75);   // |q3.y - q1.y| = (3 - 0) / 4

    // Horizontal flip: u of the corner pairs exchanged, box mirrored to x 1..4.
    const auto &f = doc[1]["texture_frames"][0];
    const auto &plain = doc[0]["texture_frames"][0];
    EXPECT_DOUBLE_EQ(f["vt"][0].GetDouble(), plain["vt"][2].GetDouble());
    EXPECT_DOUBLE_EQ(f["vt"][2].GetDouble(), plain["vt"][0].GetDouble());
    EXPECT_DOUBLE_EQ(f["v"][0].GetDouble(), (1.0 - 4.0) / 8.0);
    EXPECT_DOUBLE_EQ(f["v"][3].GetDouble(), (4.0 - 4.0) / 8.0);
}

TEST_F(PackFixture, EtcToolArguments)
{
    holder->m_textureFormat = 1;
    // High quality adds "-s slow" to every etcpack call.
    holder->m_etcHighQuality = 1;
    // A stand-in tool that records its arguments and writes the .ktx it is asked for.
    root.write("bins/etcpack", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/args.txt\"\n"
                               "b=$(basename \"$1\" .png)\necho ktx > \"$2/$b.ktx\"\n");
    fs::permissions(root.file("bins/etcpack"), fs::perms::owner_all);
    const std::string outDir = root.file("Projects/demo/out/");
    ImageBuffer pow2, odd;
    pow2.create(512, 256, 4, nullptr);
    odd.create(520, 256, 4, nullptr);
    EXPECT_EQ(PackController::writePackedTexture(pow2, outDir, "a", false), "a.ktx");
    // 512 x 256 gets "-mipmaps" and 520 x 256 does not. The other arguments, input PNG, output
    // folder without its trailing slash, -ktx and -f RGBA, are the same for both.
    EXPECT_EQ(PackController::writePackedTexture(odd, outDir, "b", false), "b.ktx");
    EXPECT_FALSE(fs::exists(outDir + "a.png"));
    const std::string dir = root.file("Projects/demo/out");
    EXPECT_EQ(mxtest::TempRoot::read(root.file("bins/args.txt")),
              dir + "/a.png " + dir + " -ktx -mipmaps -f RGBA -s slow\n" +
              dir + "/b.png " + dir + " -ktx -f RGBA -s slow\n");
}

TEST_F(PackFixture, HighResArItemSwapsToTheDetailedDefaultTexture)
{
    // Both default AR textures must exist under data/ref so the swap below has files to pack.
    writePng("data/ref/default_ar.png", 8, 8);
    writePng("data/ref/ar_demo3_ex.png", 16, 16);
    Item_ar *high = addAr("high", holder->m_defaultArTexPath, 1.0f);
    high->setHighRes(true);
    Item_ar *low = addAr("low", holder->m_arExTexPath, 2.0f);
    ASSERT_TRUE(PackController::packBigTex());
    // A high-res item on the default texture is moved to the detailed one, and its texture name
    // follows.
    EXPECT_EQ(high->getTexPath(), holder->m_arExTexPath);
    EXPECT_EQ(high->getTexName(), "ar_demo3_ex");
    // The low item started on the detailed texture and ends up on the default one.
    EXPECT_EQ(low->getTexPath(), holder->m_defaultArTexPath);
    rapidjson::Document doc = parse(out("2d_desc.json"));
    ASSERT_EQ(doc.Size(), 2u);
    EXPECT_STREQ(doc[0]["path"].GetString(), "ar_demo3_ex.webp");
    EXPECT_STREQ(doc[1]["path"].GetString(), "default_ar.webp");
    // Without a face image the name is empty; the last AR item in depth order wins.
    EXPECT_EQ(out("armesh.json"), "{\"name\":\"\", \"advblend\":0, \"highres\":0}");
}

TEST_F(PackFixture, ShippedScriptTemplateRunsAfterFilling)
{
    // The shipped template, filled for a background-segmentation item and the shipped actions.
    fs::create_directories(root.file("data/tools"));
    // The shipped 2D and background-segmentation templates are copied from the source tree so the
    // fill runs on real text, not a hand-written template.
    fs::copy(std::string(MX_SOURCE_DIR) + "/data/tools/2d_template",
             root.file("data/tools/2d_template"), fs::copy_options::recursive);
    fs::copy(std::string(MX_SOURCE_DIR) + "/data/tools/bg_seg_template",
             root.file("data/tools/bg_seg_template"), fs::copy_options::recursive);
    std::ifstream actions(std::string(MX_SOURCE_DIR) + "/data/tools/actions_en.json");
    const std::string actionsText((std::istreambuf_iterator<char>(actions)),
                                  std::istreambuf_iterator<char>());
    rapidjson::Document actionsDoc;
    actionsDoc.Parse(actionsText.c_str());
    ASSERT_TRUE(actionsDoc.IsObject() && actionsDoc.HasMember("actions"));
    // Only the "actions" array of the shipped file is loaded as the project's face actions.
    holder->m_faceActions.CopyFrom(actionsDoc["actions"], holder->m_faceActions.GetAllocator());

    Item_2d *bg = add2d("sky", writePng("art/sky_00000.png", 4, 4));
    // Background segmentation is turned on, so the pack also writes the segmentation shader and
    // the eyes shader.
    bg->m_isBackground2 = true;
    ASSERT_TRUE(mxpack::packBigTex(packContext()).ok);
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/bg_seg.glsl")));
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/2d_eyes.glsl")));

    const std::string script = root.file("Projects/demo/out/2d_script.js");
    const mxos::ProcessResult run = mxos::ProcessRunner::run(
        "node",
        {"-e", "eval(require('fs').readFileSync(process.argv[1], 'utf8'));"
               "console.log(bundleName, backgroundSegmentation, segmentationShader,"
               "faceActionCheck('Blink', {eyeBlink: 0.9}), faceActionCheck('Pout', {}))",
         script});
    // A node that cannot be started skips the test instead of failing it. Any other non-zero exit
    // is a failure, shown with stderr.
    if (run.exitCode == mxos::ProcessRunner::FailedToStart)
        GTEST_SKIP() << "node not installed";
    EXPECT_EQ(run.exitCode, 0) << run.stdErr;
    // The filled script must define the bundle name, the segmentation flag and the shader name.
    // Its faceActionCheck must return true for Blink with eyeBlink 0.9 and false for Pout with no
    // values.
    EXPECT_EQ(run.stdOut, "demo_mxeditor_4_1_2_beta true bg_seg.glsl true false\n");
}

TEST_F(PackFixture, ShippedTopScriptRunsWithTheArMeshHook)
{
    fs::create_directories(root.file("data/tools/3d_template"));
    fs::copy_file(std::string(MX_SOURCE_DIR) + "/data/tools/3d_template/script.js",
                  root.file("data/tools/3d_template/script.js"));
    PackContext wrapping = packContext();
    wrapping.wrapAr = true;
    // With wrapAr set, Render becomes empty and its former body opens as RenderARMesh. Both must
    // still evaluate as functions.
    ASSERT_TRUE(mxpack::copyTopScript(wrapping).ok);
    const mxos::ProcessResult run = mxos::ProcessRunner::run(
        "node",
        {"-e", "eval(require('fs').readFileSync(process.argv[1], 'utf8'));"
               "console.log(typeof bundle.Render, typeof bundle.RenderARMesh)",
         root.file("Projects/demo/out/script.js")});
    if (run.exitCode == mxos::ProcessRunner::FailedToStart)
        GTEST_SKIP() << "node not installed";
    EXPECT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_EQ(run.stdOut, "function function\n");
}

TEST_F(PackFixture, ForegroundOffCentreIsPlacedOnTheFullScreenQuad)
{
    // An opaque 8 x 4 frame, Foreground, its quad moved to (50, 100): the corners relative to
    // the quad's origin, the corner distances, and the position on the 380 x 672 screen quad
    // whose x runs from -190 to 190 and y from -336 (bottom) to 336 (top).
    const std::string tex = writePng("art/fg_00000.png", 8, 4);
    Item_2d *fg = add2d("fg", tex);
    fg->m_isBackground = true;
    nodes.back().setTranslation(Vec3f(50.0f, 100.0f, 0.0f));

    ASSERT_TRUE(PackController::packBigTex());

    const std::string desc = out("2d_desc.json");
    EXPECT_NE(desc.find("\t\t\t\t\"v\":[-0.500000,0.250000,0.875000,0.375000,0.250000,0.750000,"
                        "0.375000,-0.500000,0.631579,-0.500000,-0.500000,0.351190],\n"),
              std::string::npos)
        << desc;
}

TEST_F(PackFixture, VerticalFlipSwapsTheRowsAndMirrorsTheBox)
{
    // 8 x 4, opaque in its two bottom rows only (rows are held bottom-up): box y 0..1.
    ASSERT_TRUE(writeOpaqueBox(root.file("art/low_00000.png"), 0, 0, 8, 2));
    add2d("plain", root.file("art/low_00000.png"), 1.0f);
    Item_2d *flipped = add2d("flipped", root.file("art/low_00000.png"), 2.0f);
    flipped->m_flipVertical = true;

    ASSERT_TRUE(PackController::packBigTex());

    rapidjson::Document doc = parse(out("2d_desc.json"));
    ASSERT_EQ(doc.Size(), 2u);
    const auto &plain = doc[0]["texture_frames"][0];
    const auto &f = doc[1]["texture_frames"][0];
    // v of the corner pairs exchanged: upper left with lower right, upper right with lower left.
    EXPECT_DOUBLE_EQ(f["vt"][1].GetDouble(), plain["vt"][5].GetDouble());
    EXPECT_DOUBLE_EQ(f["vt"][5].GetDouble(), plain["vt"][1].GetDouble());
    EXPECT_DOUBLE_EQ(f["vt"][3].GetDouble(), plain["vt"][7].GetDouble());
    EXPECT_DOUBLE_EQ(f["vt"][7].GetDouble(), plain["vt"][3].GetDouble());
    EXPECT_DOUBLE_EQ(f["vt"][0].GetDouble(), plain["vt"][0].GetDouble());
    // Box y 0..1 mirrored to 3..4 of h = 4: corner 0 at (maxY' - 2) / 4, corner 2 at (minY' - 2) / 4.
    EXPECT_DOUBLE_EQ(plain["v"][1].GetDouble(), (1.0 - 2.0) / 4.0);
    EXPECT_DOUBLE_EQ(plain["v"][7].GetDouble(), (0.0 - 2.0) / 4.0);
    EXPECT_DOUBLE_EQ(f["v"][1].GetDouble(), (4.0 - 2.0) / 4.0);
    EXPECT_DOUBLE_EQ(f["v"][7].GetDouble(), (3.0 - 2.0) / 4.0);
}

TEST_F(PackFixture, HandConfigurationIsTheFixedText)
{
    // With no hand items the config is a fixed text with num_classes 2.
    ASSERT_TRUE(PackController::copyHand());
    EXPECT_EQ(out("config.json"), "{\"model_name\": \"hand.mxmodel\",\n\"model_threads\": 1,\n"
                                  "\"image_width\": 300,\n\"image_height\": 300,\n"
                                  "\"image_channels\": 3,\n\"prob_threshold\": 0.72,\n"
                                  "\"num_classes\": 2,\n\"keep_k\": 10,\n\"async_dectect\": 1,\n"
                                  "\"debug_level\": 0\n}\n");
}

TEST_F(PackFixture, MaterialsLayoutWithAndWithoutBeTriggered)
{
    auto *sub = new Item_3d();
    sub->setType(ItemType_3d);
    sub->setNodeType(Item3dNodeType_subMesh);
    sub->setName("cap");
    sub->setFPS(24.0f);
    sub->setTriggerStart(TriggerType_faceaction);
    sub->setStartAction("smile");
    sub->setTriggerEnd(TriggerType_alwaysrender);
    sub->setEndAction("null");
    sub->setLoopType(LoopType_loopcnt);
    sub->setLoopCnt(3);
    sub->setNeedKeepFaceAction(false);
    sub->m_triggerNextNodes = {"hat", "scarf"};
    TemplateParam gloss;
    gloss.m_paramName = "gloss";
    gloss.m_isStr = false;
    gloss.m_value = 0.25f;
    sub->m_params = {gloss};
    holder->m_lst_items.push_back(sub);

    // Field order of a sub-mesh row: params first, then the anim object with fps, trigger and
    // action fields, then loop, node type and triggerNextNodes, each member on its own lines.
    const std::string head = "{\n\n\"cap\":{\n\"gloss\":0.250000\n,\n\"anim\":{\n\"fps\":24.000000\n,"
                             "\n\"triggerstart\":\"faceaction\"\n,\n\"startaction\":\"smile\"\n,";
    // Sub-meshes write nodetype 3. The triggerNextNodes names are written as given.
    const std::string tail = "\n\"isactiveonce\":0\n,\n\"needkeepfaceaction\":0\n,"
                             "\n\"triggerend\":\"alwaysrender\"\n,\n\"endaction\":\"null\"\n,"
                             "\n\"looptype\":\"loopcnt\"\n,\n\"loopcnt\":3\n,\n\"nodetype\":3\n,"
                             "\n\"triggerNextNodes\":[\"hat\",\"scarf\"]\n}\n}}";
    ASSERT_TRUE(PackController::generate3dJson());
    EXPECT_EQ(out("materials.json"), head + tail);

    sub->setBeTriggered(true);
    ASSERT_TRUE(PackController::generate3dJson());
    // betriggered appears only when set, placed between startaction and isactiveonce.
    EXPECT_EQ(out("materials.json"), head + "\n\"betriggered\":1\n," + tail);
}

TEST_F(PackFixture, MaskOutputsAreEmptyPlaceholdersWhenTheToolGivesNone)
{
    Item_ar *ar = addAr("mask", writePng("art/skin.png", 32, 32), 1.0f);
    ar->setFaceName("me");
    ar->setFacePath(writePng("user/me.png", 16, 16));
    // A mask file left by an earlier pack must be overwritten, not carried into the bundle.
    root.write("Projects/demo/out/me.bin", "stale mask of an earlier pack");

    // No mask tool at all: the bundle still gets both files armesh.json implies, empty.
    ASSERT_TRUE(PackController::packBigTex());
    EXPECT_EQ(out("armesh.json"), "{\"name\":\"me\", \"advblend\":0, \"highres\":0}");
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/me.bin")));
    // With no tool at all, both files named by armesh.json still exist but are empty, and the
    // missing tool is recorded as a problem.
    EXPECT_EQ(out("me.bin"), "");
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/demo/out/mvc.bin")));
    EXPECT_EQ(out("mvc.bin"), "");
    ASSERT_FALSE(PackController::problems().isEmpty());

    // A tool that fails without writing anything: the same placeholders, and the failure reported.
    PackController::clearProblems();
    root.write("bins/Vantel", "#!/bin/sh\nexit 3\n");
    fs::permissions(root.file("bins/Vantel"), fs::perms::owner_all);
    ASSERT_TRUE(PackController::packBigTex());
    EXPECT_EQ(out("me.bin"), "");
    EXPECT_EQ(out("mvc.bin"), "");
    // A tool exiting with code 3 and writing nothing gives the same empty placeholders and exactly
    // one problem carrying its exit code.
    EXPECT_EQ(PackController::problems().filter("(exit code 3)").size(), 1)
        << PackController::problems().join("\n").toStdString();
}

TEST_F(PackFixture, FailedTextureConversionKeepsTheValueAndIsReported)
{
    auto *sub = new Item_3d();
    sub->setType(ItemType_3d);
    sub->setNodeType(Item3dNodeType_subMesh);
    sub->setName("cap");
    TemplateParam normal;
    normal.m_paramName = "tex_normal";
    normal.m_paramType = "texture";
    normal.m_strValue = "bump.png";
    // The texture file exists but cannot be read as an image, so its conversion fails.
    normal.m_texPath = root.write("art/bump.png", "not an image");
    sub->m_params = {normal};
    holder->m_lst_items.push_back(sub);

    ASSERT_TRUE(PackController::generate3dJson());

    // The failure must not overwrite the param's stored value in the project.
    EXPECT_EQ(sub->m_params[0].m_strValue, "bump.png") << "the project keeps its value";
    EXPECT_EQ(out("materials.json").find("tex_normal"), std::string::npos) << "no member names a file not written";
    // Exactly one problem names the unreadable source path.
    EXPECT_EQ(PackController::problems().filter(QString::fromStdString(root.file("art/bump.png"))).size(), 1)
        << PackController::problems().join("\n").toStdString();
}

TEST_F(PackFixture, AnAtlasThatCannotBeWrittenStopsThePackAndIsNamed)
{
    add2d("s", writePng("art/s_00000.png", 8, 8));
    // A directory where the atlas file should go makes its write fail.
    fs::create_directories(root.file("Projects/demo/out/2d_bigtex_0.webp/in_the_way"));

    EXPECT_FALSE(PackController::packBigTex());
    // The failed atlas write stops the pack and is reported twice, once for the file and once for
    // the atlas, both naming 2d_bigtex_0.
    EXPECT_EQ(PackController::problems().filter("2d_bigtex_0").size(), 2)  // the file, then the atlas
        << PackController::problems().join("\n").toStdString();
}
