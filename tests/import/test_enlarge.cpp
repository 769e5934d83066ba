// Re-quantisation of a packed avatar: wider scales for dynamic meshes, static ones untouched, and
// clean refusal (old files intact) of truncated or lying files.

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include <rapidjson/document.h>

#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/EnlargeQuantize.h"
#include "support/TempRoot.h"

namespace {

/// One dynamic vertex (6 values): x decodes to 1.0 in the base and about 1.5 in blend shape 1.
CFinalFormat oneVertexAvatar()
{
    CFinalFormat f;
    // The x value 32767 with scale 1.0 decodes to 32767 * 1.0 / 32767 = 1.0. The value 16383 at
    // index 5 is what the first test expects to find unchanged after enlargement.
    f.vbo_dyn = {32767, 0, 0, 0, 0, 16383, 0, 0};
    // Shape 1's delta of 16384 on x decodes to 16384 / 32767, about 0.50002, which puts the
    // shape's x at about 1.5.
    f.bs_deltas = {16384, 0, 0, 0, 0, 0, 0, 0};
    // One run, read by the second test as a triple: the vbo_dyn position (doubled, relative to
    // ofs_PN), the bs_deltas position (doubled) and the value count. Here it covers 8 values from
    // index 0 of both.
    f.bs_add_ranges = {0, 0, 8};
    // 47 entries bound 46 shapes, and shape k owns the triples from entry k-1 up to entry k minus
    // 3. With entry 0 at 0 and the rest at 3, shape 1 owns the single triple at 0 and shapes 2 to
    // 46 own none.
    f.bs_padd_ranges.assign(47, 3);
    f.bs_padd_ranges[0] = 0;
    f.ebo = {0, 0, 0};
    FinalDrawcall dc;
    dc.name = "head";
    dc.count = 1;
    dc.vert_count = 1;
    dc.dyn_ebo_count = 1;
    dc.is_dynamic = true;
    dc.scales[0] = dc.scales[1] = dc.scales[2] = 1.0f;
    dc.isPN = 1;
    dc.bs_count = 46;
    // Set so that the first test can check that the rewritten index no longer has a translate or
    // coefmap key.
    dc.translate = {1, 2, 3};
    dc.coefmap = {{{1, 10}}};
    f.drawcalls.push_back(dc);
    return f;
}

ObjFace tri(int a, int b, int c)
{
    ObjFace f;
    f.count = 3;
    const int v[3] = {a, b, c};
    // One index serves for position, normal and texture coordinate, since the meshes built here
    // have one of each per vertex.
    for (int i = 0; i < 3; ++i) {
        f.vertex[i] = v[i];
        f.normal[i] = v[i];
        f.texcoord[i] = v[i];
    }
    return f;
}

/// A small grid mesh with 46 blend shapes (a dynamic drawcall) and a static strip beside it.
CFinalFormat convertedAvatar(std::vector<Vec3f> *inputOut = nullptr)
{
    CFinalFormat f;
    // A 4 x 4 grid: 16 vertices and 3 x 3 cells of two triangles each, 18 faces.
    const int w = 4, n = w * w;
    auto *mesh = new ObjMesh;
    mesh->setName("face");
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) {
            mesh->m_vertices.push_back(Vec3f(0.2f * i, 0.3f * j, 0.05f * i * j));
            mesh->m_normals.push_back(Vec3f(0, 0, 1));
            mesh->m_texcoords.push_back(Vec2f(i / 3.0f, j / 3.0f));
        }
    for (int j = 0; j + 1 < w; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            const int a = j * w + i;
            mesh->m_faces.push_back(tri(a, a + 1, a + w + 1));
            mesh->m_faces.push_back(tri(a, a + w + 1, a + w));
        }
    mesh->updateBoundingBox();
    Item_3d item;
    item.setMesh(mesh);
    item.m_blendShapes.assign(46, nullptr);
    // pos holds 47 blocks of n positions. Block 0 is the base mesh and block k holds the offsets
    // of shape k, zero unless set below; the second test adds block k to block 0 the same way.
    std::vector<Vec3f> pos(mesh->m_vertices);
    pos.resize(static_cast<size_t>(n) * 47);
    // Shape k moves only vertex k % n; e.g. shape 17 moves vertex 1 by (0.17, -0.04, 0.015). Every
    // shape therefore differs from the base, and several vertices carry more than one shape.
    for (int k = 1; k <= 46; ++k)
        pos[k * n + (k % n)] = Vec3f(0.01f * k, -0.02f * (k % 5), 0.015f);
    ConvertSettings s;
    EXPECT_TRUE(ConvertBlendshape(f, &item, 46, pos, {}, 7, s));

    Item_3d still;
    auto *strip = new ObjMesh;
    strip->setName("static");
    for (int i = 0; i < 4; ++i) {
        strip->m_vertices.push_back(Vec3f(float(i), float(i % 2), 0.5f));
        strip->m_normals.push_back(Vec3f(0, 0, 1));
        strip->m_texcoords.push_back(Vec2f(0.25f * i, 0.5f));
    }
    strip->m_faces = {tri(2, 1, 0), tri(3, 2, 1)};
    still.setMesh(strip);
    // The static strip goes into the same format with no shapes, giving the second drawcall whose
    // data the second test expects unchanged.
    still.m_blendShapes.clear();
    EXPECT_TRUE(ConvertBlendshape(f, &still, 0, strip->m_vertices, {}, 7, s));
    if (inputOut)
        *inputOut = pos;
    return f;
}

// Save with the base name "avatar" gives the avatar.json and avatar.bin that the tests read back.
// A failing ASSERT returns only from this helper.
void saveAvatar(CFinalFormat f, const mxtest::TempRoot &root)
{
    ASSERT_TRUE(f.Save(root.file("avatar"), 0));
}

CFinalFormat loadAvatar(const mxtest::TempRoot &root)
{
    // Loads from the two files as strings; on failure the error text is printed and the test goes
    // on with whatever f then holds.
    CFinalFormat f;
    std::string error;
    EXPECT_TRUE(f.load(mxtest::TempRoot::read(root.file("avatar.json")),
                       mxtest::TempRoot::read(root.file("avatar.bin")), &error))
        << error;
    return f;
}

} // namespace

TEST(EnlargeQuantize, WidensTheScaleToHoldTwiceEveryBlendShape)
{
    mxtest::TempRoot root;
    saveAvatar(oneVertexAvatar(), root);
    CFinalFormat f;
    // EnlargeQuantize rewrites the files in root in place. f is passed empty, and the result is
    // checked by loading the files again.
    ASSERT_TRUE(EnlargeQuantize(f, root.path(), 56));
    const CFinalFormat g = loadAvatar(root);
    ASSERT_EQ(g.drawcalls.size(), 1u);
    const FinalDrawcall &dc = g.drawcalls[0];
    // Extent 1 + 2 x 0.5: about 2.0 on x; the base 1.0 quantises to about 16384, the shape's 1.5
    // to about 24575, a delta of about 8191.
    EXPECT_NEAR(dc.scales[0], 2.0f, 1e-3f);
    EXPECT_NEAR(g.vbo_dyn[0], 16384, 1);
    EXPECT_NEAR(g.bs_deltas[0], 8191, 1);
    // Base plus delta with the new scale gives (16384 + 8191) * 2.0 / 32767, about 1.49998, so the
    // shape's position survives within one step.
    EXPECT_NEAR((g.vbo_dyn[0] + g.bs_deltas[0]) * dc.scales[0] / 32767.0f, 1.5f, 2e-4f);
    // Normals stay as read.
    EXPECT_EQ(g.vbo_dyn[5], 16383);
    // A flat axis keeps a finite scale.
    EXPECT_FLOAT_EQ(dc.scales[1], 1.0f);

    const std::string json = mxtest::TempRoot::read(root.file("avatar.json"));
    // The shape count passed in is written into the index. The comma in the pattern makes only 56
    // match, not a longer number such as 560.
    EXPECT_NE(json.find("\"blendshapenum\":56,"), std::string::npos);
    EXPECT_EQ(json.find("coefmap"), std::string::npos);
    EXPECT_EQ(json.find("translate"), std::string::npos);
    // No temporary file may remain after a successful run.
    EXPECT_FALSE(std::filesystem::exists(root.file("avatar.bin.tmp")));
}

TEST(EnlargeQuantize, ConvertedAvatarKeepsItsShapesAndStaticMeshes)
{
    mxtest::TempRoot root;
    std::vector<Vec3f> input;
    const CFinalFormat original = convertedAvatar(&input);
    saveAvatar(original, root);
    CFinalFormat f;
    ASSERT_TRUE(EnlargeQuantize(f, root.path(), 56));
    const CFinalFormat once = loadAvatar(root);

    // Everything but the dynamic positions and their deltas is as it was.
    // Compared as bytes: the packed int16 pairs of static meshes may read as NaN floats.
    ASSERT_EQ(once.vbo_static.size(), original.vbo_static.size());
    EXPECT_EQ(std::memcmp(once.vbo_static.data(), original.vbo_static.data(),
                          original.vbo_static.size() * sizeof(float)),
              0);
    EXPECT_EQ(once.ebo, original.ebo);
    EXPECT_EQ(once.bs_add_ranges, original.bs_add_ranges);
    EXPECT_EQ(once.bs_padd_ranges, original.bs_padd_ranges);
    ASSERT_EQ(once.drawcalls.size(), 2u);
    // The static drawcall, second in the list, keeps its offset, scale and material.
    EXPECT_EQ(once.drawcalls[1].ofs_PN, original.drawcalls[1].ofs_PN);
    EXPECT_EQ(once.drawcalls[1].scales[0], original.drawcalls[1].scales[0]);
    EXPECT_EQ(once.drawcalls[1].mat.texture, "white.png");

    // Every expression still decodes to the input, within the new quantisation step.
    const FinalDrawcall &dc = once.drawcalls[0];
    const int n = 16, V = dc.vert_count;
    // ofs_PN counts twice the vbo_dyn index, so half of it is this drawcall's first value; run
    // offsets below are halved the same way.
    const size_t base = static_cast<size_t>(dc.ofs_PN) / 2;
    for (int k = 0; k <= 46; ++k) {
        // Each expression starts from a fresh copy of the base values, so shapes never add up
        // across k.
        std::vector<int> e(once.vbo_dyn.begin() + base, once.vbo_dyn.begin() + base + 6 * V);
        // Applies shape k's runs: the triples from bs_padd_ranges[k-1] up to bs_padd_ranges[k] -
        // 3. Each adds count deltas from bs_deltas[h] onto the values from index i, and the cast
        // to int16_t wraps the sum as a 16-bit value would.
        if (k > 0)
            for (int t = once.bs_padd_ranges[k - 1]; t <= once.bs_padd_ranges[k] - 3; t += 3) {
                const int i = (once.bs_add_ranges[t] - dc.ofs_PN) / 2;
                const int h = once.bs_add_ranges[t + 1] / 2;
                for (int s = 0; s < once.bs_add_ranges[t + 2]; ++s)
                    if (i + s < 6 * V)
                        e[i + s] = static_cast<std::int16_t>(e[i + s] + once.bs_deltas[h + s]);
            }
        // Compare the decoded extents of the expression with the input's.
        float lo = 1e9f, hi = -1e9f, wantLo = 1e9f, wantHi = -1e9f;
        // Only x is checked, and only its extremes, so the check does not rely on the converted
        // vertices matching the 16 input points in order or count.
        for (int v = 0; v < V; ++v) {
            const float x = e[v * 6] * dc.scales[0] / 32767.0f;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        for (int v = 0; v < n; ++v) {
            // The input's x for expression k is the base x plus the offset in block k.
            const float x = input[v].x + (k ? input[k * n + v].x : 0.0f);
            wantLo = std::min(wantLo, x);
            wantHi = std::max(wantHi, x);
        }
        EXPECT_NEAR(lo, wantLo, 1e-3f) << k;
        EXPECT_NEAR(hi, wantHi, 1e-3f) << k;
    }

    // A second run finds the same extents again: values move by rounding only.
    ASSERT_TRUE(EnlargeQuantize(f, root.path(), 56));
    const CFinalFormat twice = loadAvatar(root);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(twice.drawcalls[0].scales[c], once.drawcalls[0].scales[c], 1e-3f);
    ASSERT_EQ(twice.vbo_dyn.size(), once.vbo_dyn.size());
    // Running again on already enlarged files must move no value by more than 2 steps.
    for (size_t i = 0; i < once.vbo_dyn.size(); ++i)
        EXPECT_LE(std::abs(twice.vbo_dyn[i] - once.vbo_dyn[i]), 2) << i;
}

TEST(EnlargeQuantize, BrokenOrLyingFilesFailAndLeaveTheOldFiles)
{
    mxtest::TempRoot src;
    saveAvatar(convertedAvatar(), src);
    // The unchanged files that each case starts from.
    const std::string goodJson = mxtest::TempRoot::read(src.file("avatar.json"));
    const std::string goodBin = mxtest::TempRoot::read(src.file("avatar.bin"));
    rapidjson::Document doc;
    doc.Parse(goodJson.c_str());
    ASSERT_FALSE(doc.HasParseError());
    // Byte offset of the add-range section in the bin; binWith uses it to overwrite the first
    // triple.
    const int addOfs = doc["ofs_bs_add_ranges"][0].GetInt();

    // Replaces the first occurrence of from. The EXPECT fails the test if a pattern no longer
    // occurs, so no case silently runs on the good index.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = goodJson;
        const size_t p = s.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        if (p != std::string::npos)
            s.replace(p, from.size(), to);
        return s;
    };
    // Overwrites four bytes of the bin at a byte offset with value, in the machine's byte order.
    auto binWith = [&](size_t at, std::int32_t value) {
        std::string s = goodBin;
        std::memcpy(&s[at], &value, 4);
        return s;
    };

    struct Case
    {
        const char *what;
        std::string json;
        std::string bin;
        // False only for the case that writes no bin at all.
        bool writeBin = true;
    };
    // Replacing this prefix with one ending in 99999999 puts those digits in front of the second
    // number, making it huge.
    const std::string dynEntry = "\"ofs_vbo_dyn\":[0,";
    // Each case breaks one thing. The negative case puts -4 in front of the first ebo offset. The
    // two run cases overwrite the first triple's second and first values. The key cases rename or
    // retype a key the loader requires.
    const Case cases[] = {
        {"not JSON", "{\"drawcalls\":[", goodBin},
        {"truncated bin", goodJson, goodBin.substr(0, goodBin.size() / 2)},
        {"section past the end", replaced(dynEntry, "\"ofs_vbo_dyn\":[0,99999999"), goodBin},
        {"negative section offset", replaced("\"ofs_ebo\":[", "\"ofs_ebo\":[-4"), goodBin},
        {"vertex values past vbo_dyn", replaced("\"ofs_PN\":0,", "\"ofs_PN\":100000,"), goodBin},
        {"range entries past the list", replaced("\"p_bs_padd_ranges\":0,", "\"p_bs_padd_ranges\":40,"),
         goodBin},
        {"indices past ebo", replaced("\"count\":18,", "\"count\":1800000,"), goodBin},
        {"run delta past bs_deltas", goodJson, binWith(static_cast<size_t>(addOfs) + 4, 1 << 28)},
        {"run before the mesh", goodJson, binWith(static_cast<size_t>(addOfs), -64)},
        {"required key missing", replaced("\"vert_count\"", "\"vertcount\""), goodBin},
        {"key of the wrong type", replaced("\"is_eye\":0", "\"is_eye\":\"no\""), goodBin},
        {"no bin file", goodJson, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mxtest::TempRoot root;
        root.write("avatar.json", c.json);
        if (c.writeBin)
            root.write("avatar.bin", c.bin);
        CFinalFormat f;
        // A marker value: a refused file must leave the caller's format as it was.
        f.ebo = {42};
        EXPECT_FALSE(EnlargeQuantize(f, root.path(), 56));
        EXPECT_EQ(f.ebo, std::vector<std::uint16_t>{42});  // the format is untouched
        // Both files must be left byte for byte as written, and no temporary file may remain.
        EXPECT_EQ(mxtest::TempRoot::read(root.file("avatar.json")), c.json);
        EXPECT_EQ(std::filesystem::exists(root.file("avatar.bin")), c.writeBin);
        if (c.writeBin) {
            EXPECT_EQ(mxtest::TempRoot::read(root.file("avatar.bin")), c.bin);
        }
        EXPECT_FALSE(std::filesystem::exists(root.file("avatar.bin.tmp")));
    }

    // Without an index at all.
    mxtest::TempRoot empty;
    CFinalFormat f;
    // There is no avatar.json in the directory at all.
    EXPECT_FALSE(EnlargeQuantize(f, empty.path(), 56));
}

TEST(EnlargeQuantize, RandomlyCorruptedRangesNeverReadOutsideTheSections)
{
    CFinalFormat good = convertedAvatar();
    std::string bin, json;
    // serialize gives the bin and the index in memory, without files.
    ASSERT_TRUE(good.serialize(bin, json, 0));
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    const size_t from = static_cast<size_t>(doc["ofs_bs_add_ranges"][0].GetInt());
    const size_t to = static_cast<size_t>(doc["ofs_vbo_static"][0].GetInt());  // both range lists
    std::mt19937 rng(1234);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string b = bin, j = json;
        for (int hit = 0; hit < 3; ++hit) {
            // Picks a random four-byte-aligned slot between the two offsets. Each round hits three
            // slots, each with one of eight values; the last value is a random number below 4096.
            const size_t at = from + (rng() % ((to - from) / 4)) * 4;
            const std::int32_t values[] = {-1, 0, 1, 7, 1 << 20, INT32_MIN, INT32_MAX,
                                           static_cast<std::int32_t>(rng() % 4096)};
            std::memcpy(&b[at], &values[rng() % 8], 4);
        }
        // And now and then a digit of the index.
        if (round % 3 == 0) {
            // Scans forward from a random place to the next digit and replaces it; if there is
            // none, the index stays as it was.
            size_t at = rng() % j.size();
            while (at < j.size() && !std::isdigit(static_cast<unsigned char>(j[at])))
                ++at;
            if (at < j.size())
                j[at] = static_cast<char>('0' + rng() % 10);
        }
        CFinalFormat f;
        // No round may crash, and at least one of the 300 must be refused. With the fixed seed the
        // rounds are the same on every run.
        if (!enlargeQuantizeData(f, j, b))
            ++refused;
    }
    EXPECT_GT(refused, 0);
}

TEST(EnlargeQuantize, InMemoryEntryPointReportsTheReason)
{
    CFinalFormat f = oneVertexAvatar();
    // resize keeps the first 20 entries.
    f.bs_padd_ranges.resize(20);  // fewer than 47 entries for a dynamic drawcall
    std::string bin, json;
    ASSERT_TRUE(f.serialize(bin, json, 0));
    CFinalFormat g;
    std::string error;
    EXPECT_FALSE(enlargeQuantizeData(g, json, bin, &error));
    // The error names the drawcall, and g gets no drawcalls.
    EXPECT_NE(error.find("head"), std::string::npos) << error;
    EXPECT_TRUE(g.drawcalls.empty());
}
