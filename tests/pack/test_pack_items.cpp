// Each item reaches the bundle with its own files, or the user is told why: pictures that are not
// numbered series, unreadable frames, pictures of one base name from different folders, item
// names that are the bundle's own file names, the texture names of ETC packs and groups whose
// first member has no picture.
#include "Pack3dFixture.h"

#include "core/ExportCount.h"
#include "platform/io/JsonParse.h"

#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "support/SeededCheck.h"
#include <rapidjson/document.h>

#include <sstream>

namespace fs = std::filesystem;
using pack3dtest::makeStrip;

namespace {

/// A solid opaque w x h picture of colour (r, g, b) at path.
std::string writeSolid(const std::string &path, int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    ImageBuffer img;
    img.create(w, h, 4, nullptr);
    // Each pixel is written as blue, green, red, alpha, so red sits at byte 2 of every 4-byte
    // pixel, which is the byte centreRed reads back; alpha is always 255, so no part of the
    // picture is transparent.
    for (size_t i = 0; i < img.data.size(); i += 4) {
        img.data[i] = b;
        img.data[i + 1] = g;
        img.data[i + 2] = r;
        img.data[i + 3] = 255;
    }
    // The parent folder is created first so that nested paths such as art/red/diffuse.png can be
    // written.
    fs::create_directories(fs::path(path).parent_path());
    // This is EXPECT rather than ASSERT because the function returns a value; the path is returned
    // even if the write failed, and the failure is reported with that path.
    EXPECT_TRUE(img.imwrite(path)) << path;
    return path;
}

/// The red byte of a picture file's centre (read with the editor's decoder, which the preview's
/// own decoder agrees with for these solid pictures).
int centreRed(const std::string &path)
{
    ImageBuffer img;
    // An unreadable file gives -1, which is outside the byte range 0..255.
    if (!img.imread(path))
        return -1;
    // The byte offset of the centre pixel assumes four bytes per pixel. For an 8 x 8 picture this
    // is (4 * 8 + 4) * 4 = 144, so red is byte 146.
    const size_t at = (static_cast<size_t>(img.height / 2) * img.width + img.width / 2) * 4;
    return img.data[at + 2];
}

/// One bone, one frame of keys: enough for the animation files to be written.
void fillKeys(Item_anim &anim)
{
    // The sizes of the key arrays below are chosen for exactly one bone and one frame.
    anim.m_boneCount = 1;
    anim.m_frameCount = 1;
    anim.m_keyMatrices.assign(12, 0.25f);
    anim.m_halfKeys.assign(8, 0x3C00);
    anim.m_localMatrices.assign(16, 1.0f);
    auto b = std::make_shared<BoneInfo>();
    // The bone name is derived from the animation name, so two animations never share a bone name.
    b->name = anim.getName() + "_b0";
    b->parentIndex = "-1";
    b->bindRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    b->bindScale = 1.0f;
    b->inverseBind.assign(16, 0.0f);
    anim.m_bones.push_back(b);
}

rapidjson::Document parsed(const std::string &text)
{
    // A parse failure is reported together with the text that failed. The document is returned
    // anyway, possibly empty.
    rapidjson::Document doc;
    EXPECT_TRUE(mx::parseJson(text, doc)) << text;
    return doc;
}

} // namespace

// Adds to the 3D pack fixture a 2D pack run that is indexed by node name, and the problem list
// joined into one searchable string.
class PackItemsTest : public Pack3dFixture
{
protected:
    /// The 2D pack of the project; 2d_desc.json by node name.
    std::map<std::string, const rapidjson::Value *> pack2d(rapidjson::Document &desc, rapidjson::Document &atlases)
    {
        // The pack must succeed before its two description files are read back from the output
        // folder.
        EXPECT_TRUE(mxpack::packBigTex(packContext()).ok);
        desc = parsed(out("2d_desc.json"));
        atlases = parsed(out("2d_bigtex_desc.json"));
        std::map<std::string, const rapidjson::Value *> nodes;
        // The map holds pointers into desc, so desc must outlive the returned map; this is why the
        // caller passes in the documents. If two nodes share a name, the later one replaces the
        // earlier.
        for (const auto &node : desc.GetArray())
            nodes[node["name"].GetString()] = &node;
        return nodes;
    }

    // The problems are joined with newlines so that a test can search all of them with one find().
    std::string problems() const { return PackController::problems().join("\n").toStdString(); }
};

TEST_F(PackItemsTest, EveryPictureIsASeriesOrOneFrameAndAnItemWithoutFramesIsNamed)
{
    // One case per row: the texture an item points at, the files on disk around it, and the
    // expected outcome.
    struct Row
    {
        const char *texture;                // below art/
        std::vector<const char *> files;    // written below art/ ("!" first: not an image)
        int frames;                         // frames of its node; 0: no node, named in the problems
        std::vector<const char *> named;    // parts of the problems
    };
    // As an example, the fourth row has an unreadable middle frame, so its node keeps 2 of 3
    // frames and walk_00001.png is named. The fifth row's only frame is unreadable, so no node is
    // made and both the file and "item" are named. The "gone" rows point at files that were never
    // written. The "my_logo.png" row shows that an underscore alone does not make a series.
    const std::vector<Row> rows = {
        {"logo.png", {"logo.png"}, 1, {}},
        {"my_logo.png", {"my_logo.png"}, 1, {}},
        {"walk_00000.png", {"walk_00000.png", "walk_00001.png", "walk_00002.png"}, 3, {}},
        {"walk_00000.png", {"walk_00000.png", "!walk_00001.png", "walk_00002.png"}, 2, {"walk_00001.png"}},
        {"walk_00000.png", {"!walk_00000.png"}, 0, {"walk_00000.png", "item"}},
        {"gone_00000.png", {}, 0, {"gone_00000.png", "item"}},
        {"gone.png", {}, 0, {"gone.png", "item"}},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.texture + std::string(" of ") + std::to_string(row.files.size()) + " files");
        // The fixture is torn down and set up again, so every row starts from a fresh fixture.
        TearDown();
        SetUp();
        useShippedData();
        // Each row gets its own folder (art/1/, art/2/, ...).
        const std::string art = "art/" + std::to_string(++index) + "/";
        for (const char *file : row.files) {
            // A "!" entry is written under its name without the "!". It gets bytes that begin like
            // a PNG signature but stop short of any picture data.
            if (file[0] == '!')
                root.write(art + (file + 1), "\x89PNG\r\n\x1a\n cut short");
            else
                writePng(art + file, 6, 4);
        }
        // root.file only builds a path, so in the "gone" rows the item points at a file that does
        // not exist.
        add2d("item", root.file(art + row.texture), 1.0f);
        // "other" always has one readable frame, so the pack has at least one node even when
        // "item" is dropped.
        add2d("other", writePng(art + "other_00000.png", 5, 5), 2.0f);

        rapidjson::Document desc, atlases;
        const auto nodes = pack2d(desc, atlases);
        ASSERT_TRUE(nodes.count("other"));
        // The "item" node must exist exactly when the row expects frames. On failure, the whole
        // 2d_desc.json is printed.
        ASSERT_EQ(nodes.count("item"), row.frames > 0 ? 1u : 0u) << out("2d_desc.json");
        if (row.frames > 0) {
            const auto &frames = (*nodes.at("item"))["texture_frames"];
            ASSERT_EQ(frames.Size(), static_cast<unsigned>(row.frames));
            EXPECT_EQ((*nodes.at("item"))["frameCnt1Loop"].GetInt(), row.frames);
            for (const auto &frame : frames.GetArray()) {
                // Every frame must carry 12 entries under "v" and name an atlas index below the
                // number of atlases written.
                EXPECT_EQ(frame["v"].Size(), 12u);
                EXPECT_LT(frame["bigtexidx"].GetInt(), static_cast<int>(atlases["bigtexs"].Size()));
            }
        }
        for (const char *part : row.named)
            EXPECT_NE(problems().find(part), std::string::npos) << problems();
        // Rows that name nothing must leave the problem list empty, not just free of the listed
        // parts.
        if (row.named.empty()) {
            EXPECT_EQ(problems(), "");
        }
    }
}

TEST_F(PackItemsTest, AGroupWhoseFirstMemberHasNoPictureKeepsItsRoleAndChain)
{
    Item_2d *group = add2d("group", writePng("art/group_00000.png", 4, 4), 1.0f);
    // This file is never written, so the first member of the group has no picture.
    Item_2d *first = add2d("first", root.file("art/none_00000.png"), 2.0f);
    Item_2d *second = add2d("second", writePng("art/second_00000.png", 4, 4), 3.0f);
    Item_2d *third = add2d("third", writePng("art/third_00000.png", 4, 4), 4.0f);
    group->setNodeType(Item2dNodeType_group);
    for (Item_2d *member : {first, second, third}) {
        member->setNodeType(Item2dNodeType_member);
        member->m_parent = group;
    }
    // The members form a chain through m_children: group, first, second, third, and back to group
    // from the last.
    group->m_children = {first};
    first->m_children = {second};
    second->m_children = {third};
    third->m_children = {group};

    rapidjson::Document desc, atlases;
    const auto nodes = pack2d(desc, atlases);
    // "first" is dropped, so only the group, second and third become nodes.
    ASSERT_EQ(desc.Size(), 3u);
    // Nodes by depth: group 0, second 1, third 2.
    const rapidjson::Value &g = *nodes.at("group");
    EXPECT_EQ(g["nodetype"].GetInt(), Item2dNodeType_group);
    EXPECT_EQ(g["root"].GetInt(), -1);
    ASSERT_EQ(g["childNodes"].Size(), 1u);
    // Child index 1 is "second", the next member in the chain that has a picture, so the chain
    // skips "first" instead of breaking.
    EXPECT_EQ(g["childNodes"][0].GetInt(), 1) << "the chain starts with the first member that has a picture";
    EXPECT_EQ((*nodes.at("second"))["nodetype"].GetInt(), Item2dNodeType_member);
    EXPECT_EQ((*nodes.at("second"))["root"].GetInt(), 0);
    // "third" links back to the group, which makes it the last member.
    EXPECT_EQ((*nodes.at("third"))["nodetype"].GetInt(), Item2dNodeType_lastMember);
    EXPECT_EQ((*nodes.at("third"))["root"].GetInt(), 0);
    // Each remaining member has one single-frame picture, so 1 + 1 = 2.
    EXPECT_EQ(g["frameCnt1Loop"].GetInt(), 2) << "the two members' frames";
    EXPECT_NE(problems().find("first"), std::string::npos) << problems();
}

TEST_F(PackItemsTest, PicturesOfOneBaseNameFromTwoFoldersEachKeepTheirOwnFile)
{
    // Both pictures are called diffuse.png but sit in different folders. Their red bytes are 200
    // and 10, which are 190 apart and far beyond the tolerance of 12 used below.
    const std::string red = writeSolid(root.file("art/red/diffuse.png"), 8, 8, 200, 0, 0);
    const std::string blue = writeSolid(root.file("art/blue/diffuse.png"), 8, 8, 10, 0, 200);
    struct Row
    {
        const char *what;
        std::function<void()> setUp;
        // The second function runs the pack and returns pairs of (file name written into the
        // output, source picture it must show).
        std::function<std::vector<std::pair<std::string, std::string>>()> packed;  // file named, source
    };
    const std::vector<Row> rows = {
        {"AR textures",
         [&] {
             // "a" and "c" use the same red picture, so three nodes must name only two distinct
             // files.
             addAr("a", red, 1.0f);
             addAr("b", blue, 2.0f);
             addAr("c", red, 3.0f);
         },
         [&] {
             EXPECT_TRUE(mxpack::packBigTex(packContext()).ok);
             rapidjson::Document desc = parsed(out("2d_desc.json"));
             std::vector<std::pair<std::string, std::string>> named;
             for (const auto &node : desc.GetArray())
                 named.emplace_back(node["path"].GetString(),
                                    node["name"].GetString() == std::string("b_ar") ? blue : red);
             EXPECT_EQ(named.size(), 3u);
             return named;
         }},
        {"texture parameters of 3D rows",
         [&] {
             for (const std::string &source : {red, blue}) {
                 // There is one 3D row per picture, each with a single texture parameter pointing
                 // at it.
                 Item_3d *row = addSubMesh(source == red ? "redcap" : "bluecap", nullptr, makeStrip(4));
                 TemplateParam p;
                 p.m_paramName = "tex_normal";
                 p.m_paramType = "texture";
                 p.m_texPath = source;
                 row->m_params = {p};
             }
         },
         [&] {
             EXPECT_TRUE(mxpack::generate3dJson(packContext()).ok);
             rapidjson::Document materials = parsed(out("materials.json"));
             return std::vector<std::pair<std::string, std::string>>{
                 {materials["redcap"]["tex_normal"].GetString(), red},
                 {materials["bluecap"]["tex_normal"].GetString(), blue}};
         }},
        {"material textures of meshes",
         [&] {
             for (const std::string &source : {red, blue}) {
                 ObjMesh *mesh = makeStrip(4);
                 mesh->setName(source == red ? "redpart" : "bluepart");
                 // Each mesh's first material points directly at one of the two pictures.
                 mesh->m_materials[0].texture = source;
                 addSubMesh(mesh->getName(), nullptr, mesh);
             }
         },
         [&] {
             EXPECT_TRUE(mxpack::pack3d(packContext()).ok);
             std::vector<std::pair<std::string, std::string>> named;
             for (const FinalDrawcall &dc : readMeshFile("avatar").drawcalls)
                 named.emplace_back(dc.mat.texture, dc.name == "redpart" ? red : blue);
             EXPECT_EQ(named.size(), 2u);
             return named;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Items and the output folder are reset by hand instead of through TearDown/SetUp. This
        // keeps the two source pictures written above for every row.
        for (Item *item : holder->m_lst_items)
            delete item;
        holder->m_lst_items.clear();
        fs::remove_all(root.file("Projects/demo/out"));
        fs::create_directories(root.file("Projects/demo/out"));
        row.setUp();
        std::map<std::string, std::string> sourceOfFile;
        for (const auto &named : row.packed()) {
            ASSERT_FALSE(named.first.empty());
            // The centre of the written file must show the same colour as its source, within 12 on
            // the red byte. This catches a file that was taken from the other folder.
            EXPECT_NEAR(centreRed(outPath(named.first)), centreRed(named.second), 12)
                << named.first << " shows another picture than " << named.second;
            // emplace does not overwrite an existing entry. A file name already mapped to another
            // picture keeps its first source, and the following check fails.
            const auto inserted = sourceOfFile.emplace(named.first, named.second);
            EXPECT_EQ(inserted.first->second, named.second) << named.first << " is named for two pictures";
        }
        // Three AR items with two distinct pictures must still yield exactly two files.
        EXPECT_EQ(sourceOfFile.size(), 2u) << "one file per picture";
    }
}

TEST_F(PackItemsTest, EtcMeshTexturesAreNamedAsTheFileWritten)
{
#ifdef MX_ETCPACK_PATH
    struct Row
    {
        int side;
        const char *tool;  // "real", or a shell script body
        const char *named;
    };
    const std::vector<Row> rows = {
        {16, "real", "skin.ktx"},
        {13, "real", "skin.webp"},   // not a multiple of 4: WebP, the tool never runs
        {16, "exit 1\n", "skin.png"}, // the tool failed: the PNG stays
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.side) + " " + row.tool);
        TearDown();
        SetUp();
        holder->m_textureFormat = 1;
        fs::create_directories(root.file("bins"));
        // Any tool left by an earlier row is removed first, because create_symlink and write need
        // a free path.
        fs::remove(root.file("bins/etcpack"));
        if (std::string(row.tool) == "real") {
            // For the "real" rows, the tool path is a symlink to the built ETC tool.
            fs::create_symlink(MX_ETCPACK_PATH, root.file("bins/etcpack"));
        } else {
            // Otherwise the tool is a shell script with the row's body, made executable by giving
            // the owner all permissions.
            root.write("bins/etcpack", std::string("#!/bin/sh\n") + row.tool);
            fs::permissions(root.file("bins/etcpack"), fs::perms::owner_all);
        }
        ObjMesh *mesh = makeStrip(4);
        mesh->m_materials[0].texture = writeSolid(root.file("art/skin.png"), row.side, row.side, 90, 90, 90);
        addSubMesh("part", nullptr, mesh);

        ASSERT_TRUE(mxpack::pack3d(packContext()).ok);

        const CFinalFormat avatar = readMeshFile("avatar");
        ASSERT_EQ(avatar.drawcalls.size(), 1u);
        // The drawcall must name the file that was actually written (ktx, webp or png), and that
        // file must exist in the output.
        EXPECT_EQ(avatar.drawcalls[0].mat.texture, row.named);
        EXPECT_TRUE(outExists(row.named));
        // No texture may be reported as missing from the bundle.
        EXPECT_EQ(problems().find("not in the bundle"), std::string::npos) << problems();
    }
#else
    GTEST_SKIP() << "the ETC tool is not built";
#endif
}

TEST_F(PackItemsTest, ItemsNamedLikeTheBundlesOwnFilesAreReportedAndReplaceNothing)
{
    useShippedData();
    // This item and the animation "globals" share names with files the bundle writes for itself
    // (materials.json and globals.json).
    Item_3d *fbxRow = addFileRow("materials", "animation_with_skeleton");
    addSubMesh("Cube", fbxRow, importSkeletonCube(), "Cube");
    fillKeys(*addAnim("globals", ""));
    fillKeys(*addAnim("wave", ""));

    ASSERT_TRUE(mxpack::pack3d(packContext()).ok);

    const rapidjson::Document materials = parsed(out("materials.json"));
    // materials.json must still be the bundle's own material file, keyed by "Cube", and not the
    // output of the item named "materials".
    EXPECT_TRUE(materials.IsObject() && materials.HasMember("Cube") && !materials.HasMember("drawcalls"))
        << out("materials.json");
    const rapidjson::Document globals = parsed(out("globals.json"));
    // globals.json must not carry the animation's frame count, and no globals.bin may appear.
    EXPECT_FALSE(globals.HasMember("frame_num")) << out("globals.json");
    EXPECT_FALSE(outExists("globals.bin"));
    // The only mesh row belongs to the file row named "materials", and meshes.json lists no
    // meshes.
    EXPECT_EQ(out("meshes.json"), "{\"meshes\":[\n]}");
    EXPECT_TRUE(outExists("wave.json")) << "other animations are packed";
    // Each clashing item is named in the problems as "item <name>".
    for (const char *name : {"materials", "globals"})
        EXPECT_NE(problems().find(std::string("item ") + name), std::string::npos) << problems();
    // The reserved-name check matches whole names only, so "avatar2" is allowed.
    EXPECT_TRUE(PackController::isReservedName("avatar"));
    EXPECT_FALSE(PackController::isReservedName("avatar2"));
}

TEST_F(PackItemsTest, AnAnimationBoundToAnFbxFileRowRaisesNoCollision)
{
    // The animation is bound to the file row "hat" by its name, which is the case that must not be
    // counted as two items writing the same file.
    Item_3d *fbxRow = addFileRow("hat", "animation_with_skeleton");
    addSubMesh("Cube", fbxRow, importSkeletonCube(), "Cube");
    fillKeys(*addAnim("wave", "hat"));

    ASSERT_TRUE(mxpack::pack3d(packContext()).ok);

    EXPECT_EQ(problems().find("both write"), std::string::npos) << problems();
    EXPECT_EQ(readMeshFile("hat").drawcalls.size(), 1u);
    // binding.json must map the animation to the file row.
    EXPECT_NE(out("binding.json").find("\"wave\":\"hat\""), std::string::npos) << out("binding.json");
}

TEST_F(PackItemsTest, FramesPastOnePageArePackedFromTheirFilesAndOversizedOnesAreNeverDecoded)
{
    // Twelve 300 x 200 frames: about 2.9 MB of pixels, past a limit of one small page.
    std::vector<std::string> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back(writeSolid(root.file("art/f_" + std::to_string(i) + ".png"), 300, 200,
                                    static_cast<unsigned char>(20 * i), 7, 9));
    AtlasPass held, limited;
    // The limit is 480,000 bytes, room for exactly two frames, while "held" keeps the default
    // limit.
    limited.holdLimit = 300 * 200 * 4 * 2;
    for (const std::string &frame : frames) {
        ASSERT_TRUE(mxpack::addFrame(held, frame, false));
        ASSERT_TRUE(mxpack::addFrame(limited, frame, false));
    }
    // The held bytes must stay within the limit, and exactly two rectangles may hold pixels,
    // either decoded or kept.
    EXPECT_LE(limited.heldBytes, limited.holdLimit);
    int withPixels = 0;
    for (const TexRect &r : limited.rects)
        withPixels += r.image || r.kept ? 1 : 0;
    EXPECT_EQ(withPixels, 2);
    ASSERT_TRUE(mxpack::placeFrames(held, AtlasKind::Flat2d).ok);
    ASSERT_TRUE(mxpack::placeFrames(limited, AtlasKind::Flat2d).ok);
    // Frames that were not held are read again from their files, so atlas sizes and composed
    // pixels must match the held pass exactly.
    ASSERT_EQ(held.sizes, limited.sizes);
    for (int i = 0; i < static_cast<int>(held.sizes.size()); ++i)
        EXPECT_EQ(PackController::composeAtlas(held, i).data, PackController::composeAtlas(limited, i).data) << i;

    // A frame too large for an atlas is known from its header: it and later frames are not
    // decoded, and the size check names it.
    AtlasPass oversized;
    const std::string big = writePng("art/big.png", 2100, 4);
    // The 2100 x 4 frame comes first, so the frame added after it must not be decoded either.
    ASSERT_TRUE(mxpack::addFrame(oversized, big, false));
    ASSERT_TRUE(mxpack::addFrame(oversized, frames[0], false));
    for (const TexRect &r : oversized.rects)
        EXPECT_FALSE(r.image) << r.path;
    const PackResult result = mxpack::placeFrames(oversized, AtlasKind::Flat2d);
    EXPECT_FALSE(result.ok);
    // Placing fails, and the error gives the oversized frame's size as "2100 x 4".
    EXPECT_TRUE(result.error.contains("2100 x 4")) << result.error.toStdString();
}

TEST_F(PackItemsTest, AtlasesFromKeptBoxesAreThoseFromTheFrameFiles)
{
    // Five 900 x 1150 frames: two to an atlas, so three atlases. Each has a transparent margin of
    // its own, fully zero runs inside the kept box (left out while held), pixels of alpha 0 whose
    // colour is not 0 (kept) and a last row and column that the cell repeats.
    std::vector<std::string> frames;
    std::map<std::string, std::vector<int>> boxes;
    for (int i = 0; i < 5; ++i) {
        ImageBuffer img;
        img.create(900, 1150, 4, nullptr);
        // The drawn box differs for every frame. For i = 0 it is x 3..880, y 40..1130; for i = 4
        // it is x 71..844, y 12..1078. Everything outside it stays zero.
        const int x0 = 3 + 17 * i, y0 = 40 - 7 * i, x1 = 880 - 9 * i, y1 = 1130 - 13 * i;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                unsigned char *p = &img.data[(static_cast<size_t>(y) * 900 + x) * 4];
                const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
                // Interior pixels with (x / 5 + y / 3 + i) % 4 == 0 stay fully zero; edge pixels
                // never do, so the box is always the drawn rectangle.
                if (!edge && (x / 5 + y / 3 + i) % 4 == 0)
                    continue;  // a hole of zero pixels
                p[0] = static_cast<unsigned char>(x * 7 + i);
                p[1] = static_cast<unsigned char>(y * 3);
                p[2] = static_cast<unsigned char>(x ^ y);
                // Edge alpha is always 1..255. Interior pixels where (x + y) % 9 == 0 get alpha 0
                // but non-zero colour, and these must be kept as they are.
                p[3] = edge || (x + y) % 9 ? static_cast<unsigned char>(1 + (x + 2 * y) % 255) : 0;
            }
        frames.push_back(root.file("kept/f_" + std::to_string(i) + ".png"));
        boxes[frames.back()] = {x0, y0, x1, y1};
        fs::create_directories(fs::path(frames.back()).parent_path());
        ASSERT_TRUE(img.imwrite(frames.back()));
    }
    AtlasPass kept, fromFiles;
    // A limit of 0 holds nothing, so this pass must compose every atlas from the frame files.
    fromFiles.holdLimit = 0;
    ASSERT_EQ(mxpack::addFrames(kept, frames, false), 5);
    ASSERT_EQ(mxpack::addFrames(fromFiles, frames, false), 5);
    for (const TexRect &r : fromFiles.rects)
        EXPECT_FALSE(r.image || r.kept) << r.path;
    for (const TexRect &r : kept.rects) {
        EXPECT_TRUE(r.kept) << r.path;
        // The kept box must equal the drawn rectangle exactly; holes and alpha-0 pixels inside it
        // must not shrink it.
        EXPECT_EQ((std::vector<int>{r.minX, r.minY, r.maxX, r.maxY}), boxes[r.path]) << r.path;
    }
    ASSERT_TRUE(mxpack::placeFrames(kept, AtlasKind::Flat2d).ok);
    ASSERT_TRUE(mxpack::placeFrames(fromFiles, AtlasKind::Flat2d).ok);
    // At two frames to an atlas, five frames need three atlases.
    ASSERT_EQ(kept.sizes.size(), 3u);
    ASSERT_EQ(kept.sizes, fromFiles.sizes);

    for (int a = 0; a < 3; ++a) {
        const ImageBuffer atlasImage = PackController::composeAtlas(kept, a);
        ASSERT_EQ(atlasImage.data, PackController::composeAtlas(fromFiles, a).data) << "atlas " << a;
        // Each cell against its frame read back: the box, then its last column and row repeated.
        for (const TexRect &r : kept.rects) {
            if (r.atlasIndex != a)
                continue;
            ImageBuffer frame;
            ASSERT_TRUE(frame.imread(r.path));
            // All but the last seven rows and columns of each cell are compared with the frame as
            // read back from its file.
            for (int row = 0; row < r.cellHeight - 7; ++row)
                for (int col = 0; col < r.cellWidth - 7; ++col) {
                    // Past the kept box, the source column and row are clamped to maxX and maxY,
                    // which is the repeated last column and row.
                    const int sx = std::min(r.minX + col, r.maxX), sy = std::min(r.minY + row, r.maxY);
                    const unsigned char *want = &frame.data[(static_cast<size_t>(sy) * frame.width + sx) * 4];
                    const unsigned char *got =
                        &atlasImage.data[(static_cast<size_t>(r.bottom + row) * atlasImage.width + r.left + col) * 4];
                    ASSERT_TRUE(std::equal(want, want + 4, got)) << r.path << " cell pixel " << col << "," << row;
                }
        }
    }
}

namespace {

/// Everything a frame pass holds, as text: the rectangles in order with their pixels' presence
/// and a digest of them, the map, the held bytes, the oversize flag and the problems so far.
std::string passState(const AtlasPass &pass)
{
    // A rectangle is rendered as its fields plus, when it holds pixels, their size and a rolling
    // digest. The unsigned multiply wraps on overflow, which is well defined, so equal pixels
    // always give equal text.
    auto rect = [](const TexRect &r) {
        std::ostringstream text;
        text << r.path << " " << r.imageWidth << "x" << r.imageHeight << " box " << r.minX << "," << r.minY << ","
             << r.maxX << "," << r.maxY << " " << r.width << "x" << r.height;
        if (r.image) {
            unsigned long sum = 0;
            for (unsigned char v : r.image->data)
                sum = sum * 31 + v;
            text << " pixels " << r.image->getWidth() << "x" << r.image->getHeight() << "x" << r.image->channels
                 << " #" << sum;
        }
        if (r.kept) {
            unsigned long sum = 0;
            // The row buffer assumes four bytes per pixel for the kept rows.
            std::vector<unsigned char> row(static_cast<size_t>(r.kept->width()) * 4);
            for (int y = 0; y < r.kept->height(); ++y) {
                r.kept->readRow(y, row.data());
                for (unsigned char v : row)
                    sum = sum * 31 + v;
            }
            text << " kept " << r.kept->width() << "x" << r.kept->height() << " #" << sum;
        }
        return text.str();
    };
    std::ostringstream text;
    for (const TexRect &r : pass.rects)
        text << "rect " << rect(r) << "\n";
    // Frame map entries come out in the map's key order, so both passes list them the same way.
    for (const auto &entry : pass.frameMap)
        text << "map " << entry.first << " -> " << rect(entry.second) << "\n";
    text << "held " << pass.heldBytes << " oversized " << pass.oversized << "\n";
    // The problems so far are part of the state, so both ways of adding must also report the same
    // problems.
    text << PackController::problems().join("\n").toStdString();
    return text.str();
}

} // namespace

TEST_F(PackItemsTest, FramesDecodedTogetherGiveWhatOneByOneGives)
{
    // Frames of every kind the decoder meets: opaque, with a transparent margin, fully
    // transparent, a JPEG, a file that is no picture, a PNG cut after its header (its size reads,
    // its pixels do not), a missing file and one too large for an atlas.
    const std::string art = root.file("together/");
    // Pool indices: 0 solid, 1 margin, 2 clear, 3 wide, 4 tall, 5 missing, 6 big; then photo.jpg,
    // text.png and cut.png are appended as 7, 8 and 9.
    std::vector<std::string> pool = {
        writeSolid(art + "solid.png", 8, 6, 200, 10, 10),
        art + "margin.png",
        writePng("together/clear.png", 16, 16, 0),
        writeSolid(art + "wide.png", 120, 90, 5, 100, 5),
        writeSolid(art + "tall.png", 30, 140, 5, 5, 100),
        art + "missing.png",
        writePng("together/big.png", 2100, 4),
    };
    {
        ImageBuffer margin;
        margin.create(40, 30, 4, nullptr);
        for (int y = 5; y < 22; ++y)
            for (int x = 7; x < 31; ++x)
                margin.data[(static_cast<size_t>(y) * 40 + x) * 4 + 3] = static_cast<unsigned char>(x * 8);
        ASSERT_TRUE(margin.imwrite(pool[1]));
        ImageBuffer photo;
        photo.create(24, 20, 3, nullptr);
        ASSERT_TRUE(photo.imwrite(art + "photo.jpg"));
        pool.push_back(art + "photo.jpg");
        root.write("together/text.png", "not a picture");
        pool.push_back(art + "text.png");
        // cut.png keeps the first 60 bytes of wide.png: enough for its size to read, too few for
        // its pixels.
        const std::string whole = mxtest::TempRoot::read(pool[3]);
        root.write("together/cut.png", whole.substr(0, 60));
        pool.push_back(art + "cut.png");
    }
    int w = 0, h = 0;
    ASSERT_TRUE(ImageBuffer::readSize(art + "cut.png", w, h)) << "the cut PNG must keep its header";

    const auto property = [&] {
        // The ranges exclude their upper bound. Picks favour the readable frames 0..4 twelve to
        // one over indices 5 up to the end of the pool.
        const auto picks = *rc::gen::container<std::vector<std::size_t>>(
            rc::gen::weightedOneOf<std::size_t>({{12, rc::gen::inRange<std::size_t>(0, 5)},
                                                 {1, rc::gen::inRange<std::size_t>(5, pool.size())}}));
        const bool keepFull = *rc::gen::arbitrary<bool>();
        // No room, room for a small frame, for a few, one page.
        const std::size_t holdLimit = *rc::gen::element(std::size_t(0), std::size_t(8 * 6 * 4), std::size_t(3 * 120 * 90 * 4),
                                                           std::size_t(2048) * 2048 * 4);
        // These frames are added before the compared run, so both passes start from the same
        // non-empty state.
        const auto before = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pool.size()));
        std::vector<std::string> paths;
        for (std::size_t pick : picks)
            paths.push_back(pool[pick]);
        // Long lists pass the decode windows; repeats end them early.
        const std::size_t copies = *rc::gen::inRange<std::size_t>(1, 4);
        // Each extra copy shifts every pick by c, wrapping around the pool. With copies = 3 and
        // pool size 10, pick 8 adds 9 and then 0.
        for (std::size_t c = 1; c < copies; ++c)
            for (std::size_t pick : picks)
                paths.push_back(pool[(pick + c) % pool.size()]);

        // A fresh pass clears the problems and replays the "before" frames, so both runs begin
        // identically.
        auto fresh = [&] {
            AtlasPass pass;
            pass.holdLimit = holdLimit;
            PackController::clearProblems();
            for (std::size_t pick : before)
                mxpack::addFrame(pass, pool[pick], keepFull);
            return pass;
        };
        AtlasPass oneByOne = fresh();
        int added = 0;
        for (const std::string &path : paths)
            added += mxpack::addFrame(oneByOne, path, keepFull) ? 1 : 0;
        const std::string expected = passState(oneByOne);

        AtlasPass together = fresh();
        // addFrames must report as many frames added as the one-by-one calls did, leave identical
        // state and stay within the limit.
        RC_ASSERT(mxpack::addFrames(together, paths, keepFull) == added);
        RC_ASSERT(passState(together) == expected);
        RC_ASSERT(together.heldBytes <= holdLimit);
    };

    mxtest::checkSeeded("PackItemsTest/FramesDecodedTogetherGiveWhatOneByOneGives", property, 30, 60, 80);
    // The problems from the last generated case are cleared so they do not outlive the test.
    PackController::clearProblems();
}
