// The SDK binary mesh file: byte-exact index text and .bin layout, saving, and reading back.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include <rapidjson/document.h>

#include "import/CFinalFormat.h"
#include "support/TempRoot.h"

namespace {

const char *const kEmptyIndex =
    "{\n"
    "\"ofs_vbo_dyn\":[0,0],\n"
    "\"ofs_bs_deltas\":[0,0],\n"
    "\"ofs_bs_add_ranges\":[0,0],\n"
    "\"ofs_bs_padd_ranges\":[0,0],\n"
    "\"ofs_vbo_static\":[0,0],\n"
    "\"ofs_ebo\":[0,0],\n"
    "\"drawcalls\":[\n"
    "]}";

// Sets every field that kSampleText checks to a value other than its default. This makes each
// key's order and number formatting visible in one exact comparison.
FinalDrawcall sampleDrawcall()
{
    FinalDrawcall dc;
    dc.name = "head";
    dc.ofs_PN = 16;
    dc.ofs_st = 32;
    dc.ofs_ebo = 4;
    dc.dyn_ebo_count = 1;
    dc.static_ebo_count = 2;
    dc.count = 3;
    dc.vert_count = 4;
    // bs_count does not reach the text here: "blendshapenum" in kSampleText comes from the
    // argument given to toJson (10), not from this 46.
    dc.bs_count = 46;
    dc.isPN = 1;
    dc.is_dynamic = true;
    dc.p_bs_padd_ranges = 5;
    dc.P_center[0] = 0.5f;
    dc.P_center[1] = -1.0f;
    dc.P_center[2] = 2.0f;
    dc.scales[0] = 1.0f;
    dc.scales[1] = 2.0f;
    dc.scales[2] = 3.0f;
    dc.alt_streams.push_back(AltStream{"dPds", 0, 3});
    dc.translate = {1, 2, 3};
    return dc;
}

// Fields left unset in sampleDrawcall come out at their defaults: facepup_range_start, is_eye,
// is_ebo_32bit and the material (Kd 0.8, Ka/Ks/Ns 0, texture "white.png"). Floats have six
// decimals. Ka and Ks are written as a single number. The "is_dynamic" line carries a trailing
// space that the expected text must match.
const char *const kSampleText =
    "{\"name\":\"head\",\n"
    "\"facepup_range_start\":0,\n"
    "\"ofs_PN\":16,\n"
    "\"ofs_st\":32,\n"
    "\"ofs_ebo\":4,\n"
    "\"dyn_ebo_count\":1,\n"
    "\"static_ebo_count\":2,\n"
    "\"count\":3,\n"
    "\"vert_count\":4,\n"
    "\"bs_count\":46,\n"
    "\"isPN\":1,\n"
    "\"is_dynamic\":1, \n"
    "\"is_eye\":0,\n"
    "\"is_ebo_32bit\":0,\n"
    "\"p_bs_padd_ranges\":5,\n"
    "\"P_center\":[0.500000,-1.000000,2.000000],\n"
    "\"scales\":[1.000000,2.000000,3.000000],\n"
    "\"alt_streams\":[\n"
    "{\"name\":\"dPds\",\"ofs\":0,\"channels\":3}\n"
    "],\n"
    "\"blendshapenum\":10,\n"
    "\"mat\":{\n"
    "\"Kd\":[0.800000,0.800000,0.800000],\n"
    "\"Ka\":0.000000,\n"
    "\"Ks\":0.000000,\n"
    "\"Ns\":0.000000,\n"
    "\"tex\":\"white.png\"\n"
    "},\n"
    "\"translate\":[1.000000,2.000000,3.000000]}";

std::string readAll(const std::string &path) { return mxtest::TempRoot::read(path); }

} // namespace

// With only a base name given, Save writes "<base>.bin" and "<base>.json" side by side and removes
// its temporary files before returning.
TEST(FinalFormat, EmptyFormatWritesEmptyBinAndSixZeroEntries)
{
    mxtest::TempRoot root;
    CFinalFormat f;
    EXPECT_EQ(f.path, ".");
    ASSERT_TRUE(f.Save(root.file("mesh"), 0));
    EXPECT_TRUE(std::filesystem::exists(root.file("mesh.bin")));
    EXPECT_EQ(readAll(root.file("mesh.bin")), "");
    EXPECT_EQ(readAll(root.file("mesh.json")), kEmptyIndex);
    // No temporary file is left behind.
    EXPECT_FALSE(std::filesystem::exists(root.file("mesh.bin.tmp")));
    EXPECT_FALSE(std::filesystem::exists(root.file("mesh.json.tmp")));
}

// Only the int16 sections vbo_dyn and bs_deltas are padded with zeros up to a multiple of eight
// elements. The 16-bit ebo is written at its own length.
TEST(FinalFormat, DynamicSectionsArePaddedToEightElements)
{
    CFinalFormat f;
    f.vbo_dyn.assign(13, 7);
    f.bs_deltas.assign(9, -1);
    f.ebo = {1, 2, 3};
    std::string bin, json;
    ASSERT_TRUE(f.serialize(bin, json, 0));
    // Worked layout: 13 elements become 16, giving 32 bytes; 9 become 16, giving 32 bytes; ebo has
    // 3 elements, giving 6 bytes. The total is 70, and every empty section sits at offset 64 with
    // length 0.
    ASSERT_EQ(bin.size(), 32u + 32u + 6u);
    EXPECT_EQ(f.vbo_dyn.size(), 16u);  // the extension stays in the object
    // Copies the first 32 bytes back into int16 values: index 12 is the last original 7, and
    // indices 13 to 15 are the zero padding.
    std::vector<std::int16_t> dyn(16);
    std::memcpy(dyn.data(), bin.data(), 32);
    EXPECT_EQ(dyn[12], 7);
    EXPECT_EQ(dyn[13], 0);
    EXPECT_EQ(dyn[15], 0);
    EXPECT_NE(json.find("\"ofs_vbo_dyn\":[0,32],\n\"ofs_bs_deltas\":[32,32],\n"
                        "\"ofs_bs_add_ranges\":[64,0],\n\"ofs_bs_padd_ranges\":[64,0],\n"
                        "\"ofs_vbo_static\":[64,0],\n\"ofs_ebo\":[64,6],\n"),
              std::string::npos)
        << json;

    // The face-puppet layout writes its floats as they are, under its own section names.
    CFinalFormatFacepup fp;
    // The face-puppet layout applies no padding: 13 floats give 52 bytes, and one bs_idx entry
    // gives 2 more, so fbin is 54 bytes.
    fp.vbo_dyn.assign(13, 1.5f);
    fp.bs_idx = {4};
    std::string fbin, fjson;
    ASSERT_TRUE(fp.serialize(fbin, fjson));
    EXPECT_EQ(fbin.size(), 13u * 4 + 2);
    // Its index names bs_idx and bs_ranges instead of the two add/padd range sections, and each
    // offset is the previous offset plus its length.
    EXPECT_EQ(fjson, "{\n\"ofs_vbo_dyn\":[0,52],\n\"ofs_bs_deltas\":[52,0],\n\"ofs_bs_idx\":[52,2],\n"
                     "\"ofs_bs_ranges\":[54,0],\n\"ofs_vbo_static\":[54,0],\n\"ofs_ebo\":[54,0],\n"
                     "\"drawcalls\":[\n]}");
}

TEST(FinalFormat, DrawcallTextIsExact)
{
    EXPECT_EQ(sampleDrawcall().toJson(10), kSampleText);
}

TEST(FinalFormat, TwoDrawcallsAreSeparatedByCommaAndTwoLineFeeds)
{
    CFinalFormat f;
    f.drawcalls.push_back(sampleDrawcall());
    f.drawcalls.push_back(sampleDrawcall());
    std::string bin, json;
    // The third argument of serialize is handed to each drawcall's toJson, so this index must
    // contain kSampleText, which was built with toJson(10).
    ASSERT_TRUE(f.serialize(bin, json, 10));
    // The expected index joins drawcalls with ",\n\n" and closes the list with "\n]}". An empty
    // list, as in kEmptyIndex, has only "[\n]}".
    const std::string head(kEmptyIndex, std::strlen(kEmptyIndex) - 2);  // up to "[\n"
    EXPECT_EQ(json, head + kSampleText + ",\n\n" + kSampleText + "\n]}");
}

TEST(FinalFormat, CoefficientMapText)
{
    FinalDrawcall dc;
    dc.coefmap.resize(5);
    // Each pair's first value is written as is and its second divided by ten: {5,7} becomes
    // "5,0.700000". Every non-empty list then ends with "0,1.000000".
    dc.coefmap[3] = {{5, 7}, {9, 10}};
    dc.coefmap[4] = {{2, -5}};
    // Only positions whose list is non-empty get an entry, with "c" set to that position (3 and 4
    // here). With such entries present, the expected blendshapenum is 49 rather than the 46 passed
    // in.
    const std::string text = dc.toJson(46);
    EXPECT_NE(text.find("\"blendshapenum\":49,\n"
                        "\"coefmap\":[\n"
                        "{\n\"c\":3,\n\"ch\":[5,0.700000,9,1.000000,0,1.000000]},\n"
                        "{\n\"c\":4,\n\"ch\":[2,-0.500000,0,1.000000]}\n"
                        "],\n\"mat\":{\n"),
              std::string::npos)
        << text;

    // All lists empty: no key, and the number stays the one given.
    FinalDrawcall plain;
    // With all 56 lists empty, the coefmap key is absent and blendshapenum stays at the argument.
    plain.coefmap.resize(56);
    const std::string t2 = plain.toJson(56);
    EXPECT_EQ(t2.find("coefmap"), std::string::npos);
    EXPECT_NE(t2.find("\"blendshapenum\":56,\n\"mat\""), std::string::npos);
}

TEST(FinalFormat, FlagBitsMaterialAndListsInText)
{
    struct Case
    {
        std::string texture;
        std::string written;
    };
    // Each case gives the stored texture and the file name expected after "tex". An empty texture
    // falls back to "white.png". Otherwise only the text after the last '/' or '\\' is kept, so
    // "c:\\tex\\eye.png" gives "eye.png".
    const Case cases[] = {
        {"", "white.png"},
        {"skin.png", "skin.png"},
        {"a/b/skin.png", "skin.png"},
        {"c:\\tex\\eye.png", "eye.png"},
        {"a\\b/c.png", "c.png"},  // a slash wins over a later-looking backslash
    };
    for (const Case &c : cases) {
        FinalDrawcall dc;
        dc.mat.texture = c.texture;
        EXPECT_NE(dc.toJson(0).find("\"tex\":\"" + c.written + "\"\n}"), std::string::npos)
            << c.texture;
    }

    FinalDrawcall dc;
    dc.p_bs_padd_ranges = 5;
    dc.is_dynamic = true;
    dc.is_eye = true;
    // is_dynamic and is_eye together fill the top two bits (0xC0000000), and p_bs_padd_ranges sits
    // in the low bits, here 5.
    EXPECT_EQ(dc.flagWord(), 0xC0000005u);
    const std::string text = dc.toJson(0);
    EXPECT_NE(text.find("\"is_dynamic\":1, \n\"is_eye\":1,\n\"is_ebo_32bit\":0,\n"
                        "\"p_bs_padd_ranges\":5,\n"),
              std::string::npos);
    FinalDrawcall back;
    // Read in the other direction, bit 29 (0x20000000) sets is_ebo_32bit, bits 30 and 31 are
    // clear, and the low bits give 7.
    back.setFlagWord(0x20000007u);
    EXPECT_TRUE(back.is_ebo_32bit);
    EXPECT_FALSE(back.is_dynamic);
    EXPECT_EQ(back.p_bs_padd_ranges, 7u);

    // Lists in their order; only non-empty ones; a short fixed-size list is padded with zeros.
    FinalDrawcall lists;
    lists.rotate = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // scale holds one value but is written as three, with two zeros added. rotate keeps its nine
    // values and bounding its six.
    lists.scale = {2};
    lists.bounding = {-1, -2, -3, 1, 2, 3};
    const std::string lt = lists.toJson(0);
    EXPECT_NE(lt.find("},\n\"rotate\":[1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,"
                      "0.000000,0.000000,1.000000],\n\"scale\":[2.000000,0.000000,0.000000],\n"
                      "\"bounding\":[-1.000000,-2.000000,-3.000000,1.000000,2.000000,3.000000]}"),
              std::string::npos)
        << lt;
    // translate is empty in this drawcall, so its key is left out of the text entirely.
    EXPECT_EQ(lt.find("translate"), std::string::npos);
}

TEST(FinalFormat, NamesAreEscapedSoTheIndexStaysValidJson)
{
    CFinalFormat f;
    FinalDrawcall dc = sampleDrawcall();
    // Quote, backslash and line feed in the name must be escaped, or the parse below fails.
    dc.name = "a\"b\\c\nd";
    dc.mat.texture = "dir/t\"ex.png";
    // A control character must also be escaped to keep the index parseable.
    dc.alt_streams[0].name = "w\x01";
    f.drawcalls.push_back(dc);
    std::string bin, json;
    ASSERT_TRUE(f.serialize(bin, json, 0));
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    ASSERT_FALSE(doc.HasParseError()) << json;
    const rapidjson::Value &d = doc["drawcalls"][0];
    EXPECT_STREQ(d["name"].GetString(), "a\"b\\c\nd");
    // Escaping applies after the directory part is dropped, so only "t\"ex.png" remains.
    EXPECT_STREQ(d["mat"]["tex"].GetString(), "t\"ex.png");
    EXPECT_STREQ(d["alt_streams"][0]["name"].GetString(), "w\x01");
}

TEST(FinalFormat, SaveReplacesAnOldBinInsteadOfAppending)
{
    mxtest::TempRoot root;
    // The old .bin is 1000 bytes; after Save it must be exactly the 8 bytes of four uint16 values.
    root.write("m.bin", std::string(1000, 'x'));
    root.write("m.json", "old");
    CFinalFormat f;
    f.ebo = {1, 2, 3, 4};
    ASSERT_TRUE(f.Save(root.file("m"), 0));
    EXPECT_EQ(readAll(root.file("m.bin")).size(), 8u);
    EXPECT_NE(readAll(root.file("m.json")).find("\"ofs_ebo\":[0,8]"), std::string::npos);
}

TEST(FinalFormat, SaveReportsFailureAndLeavesOldFiles)
{
    mxtest::TempRoot root;
    CFinalFormat f;
    f.ebo = {1};
    // The folder does not exist.
    EXPECT_FALSE(f.Save(root.file("missing/m"), 0));
    // The .json name is taken by a folder: nothing is replaced, not even the .bin.
    root.write("m.bin", "old-bin");
    // A folder under the .json name makes the pair's final step fail. The test then expects the
    // old .bin to be untouched and no "m.bin.tmp" to remain.
    std::filesystem::create_directory(root.file("m.json"));
    EXPECT_FALSE(f.Save(root.file("m"), 0));
    EXPECT_EQ(readAll(root.file("m.bin")), "old-bin");
    EXPECT_FALSE(std::filesystem::exists(root.file("m.bin.tmp")));
    // The .json cannot be written (its temporary name is taken by a folder) while the .bin
    // could: the old pair stays together, and no new .bin is left beside the old .json.
    for (const std::string name : {"q", "fresh"}) {
        SCOPED_TRACE(name);
        if (name == "q") {
            root.write("q.bin", "old-bin");
            root.write("q.json", "old-json");
        }
        // A folder at "<name>.json.pair-new" blocks the temporary .json. The .bin could still be
        // written, but Save must undo it and leave no ".pair-new" or ".pair-old" file behind.
        std::filesystem::create_directory(root.file(name + ".json.pair-new"));
        EXPECT_FALSE(f.Save(root.file(name), 0));
        if (name == "q") {
            EXPECT_EQ(readAll(root.file("q.bin")), "old-bin");
            EXPECT_EQ(readAll(root.file("q.json")), "old-json");
        } else {
            EXPECT_FALSE(std::filesystem::exists(root.file("fresh.bin")));
            EXPECT_FALSE(std::filesystem::exists(root.file("fresh.json")));
        }
        EXPECT_FALSE(std::filesystem::exists(root.file(name + ".bin.pair-new")));
        EXPECT_FALSE(std::filesystem::exists(root.file(name + ".bin.pair-old")));
    }
    CFinalFormatFacepup fp;
    EXPECT_FALSE(fp.Save(root.file("missing/p")));
}

TEST(FinalFormat, EverySectionAndDrawcallReadsBack)
{
    CFinalFormat f;
    // vbo_dyn and bs_deltas have eight elements each, so serialize adds no padding. The loaded
    // vectors can be compared directly.
    f.vbo_dyn = {1, -2, 3, 32767, -32767, 0, 5, 6};
    f.bs_deltas = {9, 8, 7, 6, 5, 4, 3, 2};
    f.bs_add_ranges = {0, 0, 8};
    f.bs_padd_ranges = {0, 3};
    f.vbo_static = {0.25f, -1.5f, 3.0f};
    f.ebo = {0, 1, 2};
    FinalDrawcall dc = sampleDrawcall();
    dc.alt_streams.push_back(AltStream{"weight", 12, 1});
    dc.mat.Kd = Vec3f(0.1f, 0.2f, 0.3f);
    dc.mat.Ka = Vec3f(0.5f, 0, 0);
    dc.mat.Ks = Vec3f(0.25f, 0, 0);
    dc.mat.Ns = 8;
    // The directory part is dropped when written, so the value read back is "skin.webp".
    dc.mat.texture = "dir/skin.webp";
    dc.is_ebo_32bit = true;
    dc.coefmap = {{{1, 10}}};
    f.drawcalls.push_back(dc);
    std::string bin, json;
    ASSERT_TRUE(f.serialize(bin, json, 56));

    CFinalFormat g;
    std::string error;
    ASSERT_TRUE(g.load(json, bin, &error)) << error;
    EXPECT_EQ(g.vbo_dyn, f.vbo_dyn);
    EXPECT_EQ(g.bs_deltas, f.bs_deltas);
    EXPECT_EQ(g.bs_add_ranges, f.bs_add_ranges);
    EXPECT_EQ(g.bs_padd_ranges, f.bs_padd_ranges);
    EXPECT_EQ(g.vbo_static, f.vbo_static);
    EXPECT_EQ(g.ebo, f.ebo);
    ASSERT_EQ(g.drawcalls.size(), 1u);
    const FinalDrawcall &r = g.drawcalls[0];
    EXPECT_EQ(r.name, "head");
    EXPECT_EQ(r.ofs_PN, 16);
    EXPECT_EQ(r.ofs_st, 32);
    EXPECT_EQ(r.ofs_ebo, 4);
    EXPECT_EQ(r.dyn_ebo_count, 1);
    EXPECT_EQ(r.static_ebo_count, 2);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.vert_count, 4);
    // Comparing the flag words checks is_dynamic, is_eye, is_ebo_32bit and p_bs_padd_ranges at
    // once.
    EXPECT_EQ(r.flagWord(), dc.flagWord());
    EXPECT_FLOAT_EQ(r.P_center[1], -1.0f);
    EXPECT_FLOAT_EQ(r.scales[2], 3.0f);
    ASSERT_EQ(r.alt_streams.size(), 2u);
    EXPECT_EQ(r.alt_streams[1].name, "weight");
    EXPECT_EQ(r.alt_streams[1].ofs, 12);
    EXPECT_EQ(r.alt_streams[1].channels, 1);
    EXPECT_FLOAT_EQ(r.mat.Kd.y, 0.2f);
    EXPECT_FLOAT_EQ(r.mat.Ka.x, 0.5f);
    EXPECT_FLOAT_EQ(r.mat.Ks.x, 0.25f);
    EXPECT_FLOAT_EQ(r.mat.Ns, 8.0f);
    EXPECT_EQ(r.mat.texture, "skin.webp");
    // Keys the reader does not take come back empty.
    EXPECT_EQ(r.bs_count, 0);
    EXPECT_EQ(r.isPN, 0);
    EXPECT_TRUE(r.coefmap.empty());
    EXPECT_TRUE(r.translate.empty());

    // Written again, the sections are the same bytes.
    std::string bin2, json2;
    // The same drawcall count argument is passed again so that both runs serialize the same way;
    // the comparison here covers only the bin bytes.
    ASSERT_TRUE(g.serialize(bin2, json2, 56));
    EXPECT_EQ(bin2, bin);
}

TEST(FinalFormat, FacepupSectionsReadBack)
{
    CFinalFormatFacepup fp;
    fp.vbo_dyn = {1, 2, 3};
    fp.bs_deltas = {0.5f, 0.25f, -0.125f};
    fp.bs_idx = {7};
    fp.bs_ranges = {0, 1};
    fp.vbo_static = {0.75f};
    fp.ebo = {0, 0, 0};
    FinalDrawcall dc;
    dc.bs_count = 46;
    fp.drawcalls.push_back(dc);
    std::string bin, json;
    ASSERT_TRUE(fp.serialize(bin, json));
    // Face-puppet serialize takes no count argument; blendshapenum comes from each drawcall's
    // bs_count.
    EXPECT_NE(json.find("\"blendshapenum\":46"), std::string::npos);  // its own bs_count
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    ASSERT_FALSE(doc.HasParseError());
    CFinalFormatFacepup g;
    // The typed readers look up an entry by key and fill the vector from that byte range: F32 for
    // floats, U16 for indices, I32 for bs_ranges.
    EXPECT_TRUE(readSectionF32(bin, doc, "ofs_vbo_dyn", g.vbo_dyn));
    EXPECT_TRUE(readSectionF32(bin, doc, "ofs_bs_deltas", g.bs_deltas));
    EXPECT_TRUE(readSectionU16(bin, doc, "ofs_bs_idx", g.bs_idx));
    EXPECT_TRUE(readSectionI32(bin, doc, "ofs_bs_ranges", g.bs_ranges));
    EXPECT_TRUE(readSectionF32(bin, doc, "ofs_vbo_static", g.vbo_static));
    EXPECT_TRUE(readSectionU16(bin, doc, "ofs_ebo", g.ebo));
    EXPECT_EQ(g.vbo_dyn, fp.vbo_dyn);
    EXPECT_EQ(g.bs_deltas, fp.bs_deltas);
    EXPECT_EQ(g.bs_idx, fp.bs_idx);
    EXPECT_EQ(g.bs_ranges, fp.bs_ranges);
    EXPECT_EQ(g.vbo_static, fp.vbo_static);
    EXPECT_EQ(g.ebo, fp.ebo);
}

TEST(FinalFormat, ReadersRefuseEntriesOutsideTheFile)
{
    // A 16-byte buffer, so any range ending past byte 16 must be refused.
    const std::string bin(16, '\0');
    struct Case
    {
        const char *index;
        bool ok;
        size_t size;  // elements after the read (the section starts with 3)
    };
    const Case cases[] = {
        {"{}", true, 3},                                   // key missing: unchanged
        {"{\"ofs_ebo\":[0,16]}", true, 8},
        {"{\"ofs_ebo\":[4,7]}", true, 3},                  // odd length: whole elements only
        {"{\"ofs_ebo\":[0,18]}", false, 3},                // past the end
        {"{\"ofs_ebo\":[10,8]}", false, 3},
        {"{\"ofs_ebo\":[-2,4]}", false, 3},
        {"{\"ofs_ebo\":[0,-4]}", false, 3},
        {"{\"ofs_ebo\":[0]}", false, 3},
        {"{\"ofs_ebo\":\"0,4\"}", false, 3},
        {"{\"ofs_ebo\":[0.5,4]}", false, 3},
        {"{\"ofs_ebo\":[4294967296,4]}", false, 3},
    };
    for (const Case &c : cases) {
        rapidjson::Document doc;
        doc.Parse(c.index);
        ASSERT_FALSE(doc.HasParseError()) << c.index;
        std::vector<std::uint16_t> section = {1, 2, 3};
        std::string error;
        EXPECT_EQ(readSectionU16(bin, doc, "ofs_ebo", section, &error), c.ok) << c.index;
        EXPECT_EQ(section.size(), c.size) << c.index;
        // Every refusal must leave the vector as it was and fill the error text.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(FinalFormat, LoadRefusesBrokenIndexAndKeepsTheObject)
{
    CFinalFormat f;
    f.ebo = {1, 2, 3};
    FinalDrawcall dc = sampleDrawcall();
    CFinalFormat good;
    good.drawcalls.push_back(dc);
    std::string bin, json;
    ASSERT_TRUE(good.serialize(bin, json, 0));

    std::string noName = json;
    // Renames the 13-character "name":"head" pair so the drawcall lacks its required name.
    noName.replace(noName.find("\"name\":\"head\""), 13, "\"nome\":\"head\"");
    std::string badScales = json;
    // Puts a string as the first element of scales, which must make the drawcall invalid.
    badScales.replace(badScales.find("\"scales\":["), 10, "\"scales\":[\"x\",");
    // Cases: truncated text, an array root, drawcalls that are not an array, the two damaged
    // indexes above, and an empty drawcall object.
    const std::string cases[] = {"{", "[1,2]", "{\"drawcalls\":5}", noName, badScales,
                                 "{\"drawcalls\":[{}]}"};
    for (const std::string &c : cases) {
        std::string error;
        EXPECT_FALSE(f.load(c, bin, &error)) << c;
        EXPECT_FALSE(error.empty());
        // Because f.ebo still has its three values after each failed load, a failure leaves the
        // object unchanged.
        EXPECT_EQ(f.ebo.size(), 3u);
    }
}
