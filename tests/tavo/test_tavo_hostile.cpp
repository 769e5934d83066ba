// Bundles from strangers: every malformed or oversized input ends with the bundle refused (or the
// part that cannot be used left out) and a message for the user, quickly and in bounded memory;
// an item whose own shaders stall the frame is stopped while the others go on.
#include "TavoFixture.h"
#include "platform/os/Reason.h"
#include "platform/tavo/Bundle.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace tavotest;

namespace {

constexpr int kNoseVertex = 81;  // the reference head's nose tip
// An item is stopped after this many frames in a row over its drawing budget.
constexpr int kDrawOverrunsForTest = 3;

/// The process's peak resident memory so far, in MB.
double peakMb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

/// Every message the layer has for the user, joined by newlines.
std::string messages()
{
    std::string all;
    char buf[2048];
    while (mxTakeMessage(buf, sizeof buf) > 0)
        all += std::string(buf) + "\n";
    return all;
}

std::string le32(std::uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string le16(std::uint16_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 2);
}

std::string be32(std::uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

/// A PNG written by hand (colour type and channels as given, rows unfiltered): what other tools
/// write, not what our own encoder does. width x height are written as declared.
std::string handPng(std::uint32_t width, std::uint32_t height, int colourType, int channels, int rows, int cols)
{
    std::string raw;
    for (int y = 0; y < rows; ++y) {
        raw += '\0';
        for (int x = 0; x < cols * channels; ++x)
            raw += static_cast<char>(200);
    }
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(n);
    const std::string ihdr = be32(width) + be32(height) + std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", z) + pngChunk("IEND", "");
}

/// A Windows bitmap header declaring w x h pixels of 8 bits, with the given compression, and a
/// few bytes of data.
std::string bmp(std::int32_t w, std::int32_t h, std::uint32_t compression)
{
    std::string s = "BM" + le32(54 + 1024 + 4) + le32(0) + le32(54 + 1024);
    s += le32(40) + le32(static_cast<std::uint32_t>(w)) + le32(static_cast<std::uint32_t>(h)) + le16(1) + le16(8)
         + le32(compression) + le32(4) + le32(2835) + le32(2835) + le32(256) + le32(0);
    s += std::string(1024, '\x40');
    s += std::string("\x00\x00\x00\x01", 4);  // end of line, end of bitmap
    return s;
}

/// A JPEG of our encoder whose frame header then declares w x h.
std::string jpegDeclaring(int w, int h)
{
    cv::Mat m(8, 8, CV_8UC3, cv::Scalar(10, 200, 30));
    std::vector<unsigned char> out;
    cv::imencode(".jpg", m, out);
    std::string s(out.begin(), out.end());
    const std::size_t sof = s.find("\xFF\xC0");
    s[sof + 5] = static_cast<char>(h >> 8);
    s[sof + 6] = static_cast<char>(h & 0xFF);
    s[sof + 7] = static_cast<char>(w >> 8);
    s[sof + 8] = static_cast<char>(w & 0xFF);
    return s;
}

/// The mask tool's face file: three texture landmarks set (0, 1, 2 at the corners of a triangle),
/// the others inside it.
std::string faceFile()
{
    std::string s = "MXFM" + le32(1) + le32(75) + std::string(44 - 12, '\0') + std::string(8 * 75, '\0');
    for (int i = 0; i < 75; ++i) {
        float uv[2] = {0.5f, 0.4f};
        if (i == 0)
            uv[0] = uv[1] = 0.2f;
        if (i == 1) {
            uv[0] = 0.8f;
            uv[1] = 0.2f;
        }
        if (i == 2) {
            uv[0] = 0.5f;
            uv[1] = 0.8f;
        }
        s.append(reinterpret_cast<const char*>(uv), 8);
    }
    return s;
}

/// mvc.bin over the triangle of landmarks 0, 1, 2: count copies of the vertex at (u, v) given by its
/// weights (which reproduce it from the triangle's corners).
std::string mvcFile(std::uint32_t count, float u, float v)
{
    // Barycentric weights of (u, v) in the triangle (0.2, 0.2), (0.8, 0.2), (0.5, 0.8).
    const double w2 = (v - 0.2) / 0.6, w1 = (u - 0.2 - 0.3 * w2) / 0.6, w0 = 1.0 - w1 - w2;
    std::string rec;
    for (double f : {double(u), double(v), 1.0, w0, w1, w2}) {
        const float x = static_cast<float>(f);
        rec.append(reinterpret_cast<const char*>(&x), 4);
    }
    std::string s = "MXMV" + le32(1) + le32(count) + le32(3) + le32(0) + le32(1) + le32(2);
    s.reserve(s.size() + rec.size() * count);
    for (std::uint32_t i = 0; i < count; ++i)
        s += rec;
    return s;
}

std::string arBundle(const std::string& mvc)
{
    const std::string desc = "[\n\t{\n\t\t\"name\":\"mask_ar\",\n\t\t\"type\":\"\",\n\t\t\"path\":\"item.png\",\n"
                             "\t\t\"base_vertex\":0,\n\t\t\"texture_frames\":[\n\n\t\t]\n\t}\n]";
    return zipBytes({{"2d_desc.json", desc},
                     {"2d_bigtex_desc.json", "{\"bigtexs\":[]}"},
                     {"item.png", solidPng(4, 4, 0, 255, 0)},
                     {"armesh.json", "{\"name\":\"face\", \"advblend\":0, \"highres\":0}"},
                     {"face.webp", solidPng(4, 4, 0, 0, 255)},
                     {"face.bin", faceFile()},
                     {"mvc.bin", mvc}});
}

/// A cube drawcall of `verts` vertices whose blend shapes all name one run of every vertex's
/// deltas again: `shapes` shapes of verts * 6 values each.
std::string repeatedShapeRuns(int verts, int shapes)
{
    const std::string pn(static_cast<std::size_t>(verts) * 12, '\x01');
    const std::string st(static_cast<std::size_t>(verts) * 8, '\0');
    const std::string ebo(6, '\0');
    const std::string deltas(static_cast<std::size_t>(verts) * 12, '\x02');
    std::string runs = le32(0) + le32(0) + le32(static_cast<std::uint32_t>(verts) * 6), firsts;
    for (int k = 0; k < shapes; ++k)
        firsts += le32(k % 2 ? 3 : 0);  // shape k runs from firsts[k] to firsts[k + 1]: run 0 again
    const std::string bin = pn + st + ebo + deltas + runs + firsts;
    std::size_t at = 0;
    auto section = [&](const std::string& part) {
        const std::string r = "[" + std::to_string(at) + "," + std::to_string(part.size()) + "]";
        at += part.size();
        return r;
    };
    const std::string dyn = section(pn), stat = section(st), e = section(ebo), d = section(deltas), a = section(runs),
                      p = section(firsts);
    const std::string json = "{\"ofs_vbo_dyn\":" + dyn + ",\"ofs_vbo_static\":" + stat + ",\"ofs_ebo\":" + e
                             + ",\"ofs_bs_deltas\":" + d + ",\"ofs_bs_add_ranges\":" + a + ",\"ofs_bs_padd_ranges\":" + p
                             + ",\"drawcalls\":[{\"name\":\"m\",\"ofs_PN\":0,\"ofs_st\":0,\"ofs_ebo\":0,"
                               "\"dyn_ebo_count\":1,\"static_ebo_count\":0,\"vert_count\":"
                             + std::to_string(verts) + ",\"bs_count\":" + std::to_string(shapes)
                             + ",\"isPN\":1,\"is_dynamic\":1,\"is_ebo_32bit\":0,\"p_bs_padd_ranges\":0}]}";
    return zipBytes({{"meshes.json", "{\"meshes\":[\"m\"]}"}, {"m.json", json}, {"m.bin", bin}});
}

/// A cube bundle with one skeleton animation whose description is given; the animation is bound
/// under its name `count` times.
std::string animatedCube(const std::string& desc, int frames, int bones, int count)
{
    const float centre[3] = {0.f, 0.f, 120.f};
    std::pair<std::string, std::string> mesh = cubeMesh(18.f, centre);
    // Skeleton streams (bone 0, weight 1) after the indices, inside the static section.
    const std::size_t streams = mesh.second.size();
    for (int i = 0; i < 8; ++i) {
        const float bone[4] = {0, 0, 0, 0};
        mesh.second.append(reinterpret_cast<const char*>(bone), 16);
    }
    for (int i = 0; i < 8; ++i) {
        const float weight[4] = {1, 0, 0, 0};
        mesh.second.append(reinterpret_cast<const char*>(weight), 16);
    }
    const std::size_t s0 = mesh.first.find("\"ofs_vbo_static\":[0,");
    const std::size_t s1 = mesh.first.find(']', s0);
    mesh.first.replace(s0, s1 - s0 + 1, "\"ofs_vbo_static\":[0," + std::to_string(mesh.second.size()) + "]");
    const std::size_t alt = mesh.first.find("\"alt_streams\":[\n]");
    mesh.first.replace(alt, std::strlen("\"alt_streams\":[\n]"),
                       "\"alt_streams\":[{\"name\":\"SKEL0\",\"channels\":4,\"ofs\":" + std::to_string(streams)
                           + "},{\"name\":\"WEIGHT0\",\"channels\":4,\"ofs\":" + std::to_string(streams + 128) + "}]");
    std::string binding = "{";
    for (int i = 0; i < count; ++i)
        binding += std::string(i ? "," : "") + "\"walk\":\"cube\"";
    binding += "}";
    std::string keys;
    for (int i = 0; i < frames * bones; ++i)  // identity: quaternion (0, 0, 0, 1), no move, scale 1
        for (std::uint16_t h : {0, 0, 0, 0x3C00, 0, 0, 0, 0x3C00})
            keys += le16(h);
    return cubeBundle(mesh, {{"binding.json", binding},
                             {"walk.json", desc},
                             {"walk_dq.bin", keys},
                             {"anim_dq_vert.glsl", readShipped("anim_dq_vert.glsl")}});
}

std::string manyFiles(int n)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i)
        files.push_back({"f" + std::to_string(i) + ".txt", "x"});
    return zipBytes(files);
}

struct Hostile
{
    const char* what;
    std::string bytes;
    bool accepted;        // the item is made (the unusable part left out)
    const char* message;  // part of what the user is told
};

class TavoHostile : public FreshLayer
{
};

TEST_F(TavoHostile, EveryInputEndsQuicklyInBoundedMemoryWithAReason)
{
    const std::string sticker = node2d("nose", kNoseVertex, square(8.f));
    std::string hugePng = handPng(20000, 20000, 6, 4, 1, 1);
    const std::string bigShader(5u << 20, ' ');
    const Hostile rows[] = {
        {"empty atlas", bundle2d({sticker}, ""), false, "empty picture"},
        {"grey and alpha PNG atlas", bundle2d({sticker}, handPng(8, 8, 4, 2, 8, 8)), true, nullptr},
        {"BMP atlas", bundle2d({sticker}, bmp(8, 8, 0)), false, "not a PNG, WebP, JPEG or KTX"},
        {"BMP wider than 2^20", bmp((1 << 20) + 1, 1, 0), false, "not a PNG, WebP, JPEG or KTX"},
        {"RLE BMP of 16384 x 16384", bundle2d({sticker}, bmp(16384, 16384, 1)), false, "not a PNG, WebP, JPEG or KTX"},
        {"DICOM picture", std::string(128, '\0') + "DICM" + std::string(64, '\x01'), false, "not a PNG, WebP, JPEG or KTX"},
        {"PNG declaring 20000 x 20000", bundle2d({sticker}, hugePng), false, "larger than"},
        {"JPEG declaring 60000 x 60000", jpegDeclaring(60000, 60000), false, "larger than"},
        {"blend shapes naming one run again and again", repeatedShapeRuns(100000, 1000), false, "blend shapes"},
        {"more blend shapes than a drawcall may have", repeatedShapeRuns(8, 5000), false, "blend shapes"},
        {"a shader larger than a bundle file may be", cubeBundle(cubeMesh(18.f, std::array<float, 3>{0, 0, 120}.data()),
                                                                 {{"3d_frag.glsl", bigShader}}),
         false, "more than a bundle file may"},
        {"more files than a bundle holds", manyFiles(5000), false, "files"},
        {"mask vertex far outside the texture", arBundle(mvcFile(1, 100.f, 0.f)), true, "does not match"},
        {"mask of 200000 vertices", arBundle(mvcFile(200000, 0.5f, 0.4f)), true, "vertices"},
        {"one animation bound 3000 times", animatedCube("{\"frame_num\":500,\"cluster_num\":60,\"fps\":30}", 500, 60, 3000),
         true, nullptr},
        {"animation at 1e300 frames a second", animatedCube("{\"frame_num\":4,\"cluster_num\":1,\"fps\":1e300}", 4, 1, 1),
         true, nullptr},
    };
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.what);
        messages();
        const double before = peakMb();
        const auto start = std::chrono::steady_clock::now();
        const int item = create(row.bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(item > 0, row.accepted);
        // Generous bounds for a sanitizer build on a loaded machine: the faults took minutes and
        // gigabytes.
        EXPECT_LT(seconds, 5.0);
        EXPECT_LT(peakMb() - before, 600.0);
        const std::string told = messages();
        if (row.message) {
            EXPECT_NE(told.find(row.message), std::string::npos) << told;
        }
        if (!row.accepted) {
            EXPECT_NE(told.find("the bundle is refused"), std::string::npos) << told;
        }
        if (item > 0)
            mxDestroyItem(item);
    }
}

TEST(TavoBundleCheck, AMeshFileIsRefusedByTheCheckWhereTheLoadRefusesIt)
{
    // The pack's last check bounds and counts a mesh file's values without decoding them: it must
    // take every mesh file the preview loads and refuse every other one for the preview's reason.
    CubeExtras shaped;
    shaped.hasShape = true;
    shaped.shape[1] = 3.0f;
    const std::pair<std::string, std::string> whole = cubeMesh(18.f, std::array<float, 3>{0, 0, 120}.data(), shaped);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::pair<std::string, std::string> mesh = whole;
        const std::size_t at = mesh.first.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            mesh.first.replace(at, from.size(), to);
        return mesh;
    };
    struct Row
    {
        const char* what;
        std::pair<std::string, std::string> mesh;
        const char* reason;  // nullptr: loads
    };
    const Row rows[] = {
        {"a cube with a blend shape", whole, nullptr},
        {"positions past their section", edited("\"ofs_PN\":0", "\"ofs_PN\":4000"), "outside"},
        {"texture coordinates past their section", edited("\"ofs_st\":0", "\"ofs_st\":4000"), "outside"},
        {"indices past their section", edited("\"ofs_ebo\":0,\"dyn", "\"ofs_ebo\":4000,\"dyn"), "outside"},
        {"an index past the vertices", edited("\"vert_count\":8", "\"vert_count\":7"), "vertices"},
        {"a stream past its section (left out)",
         edited("\"alt_streams\":[\n]", "\"alt_streams\":[{\"name\":\"weight\",\"ofs\":4000,\"channels\":4}]"), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string zip = cubeBundle(row.mesh);
        std::string error, checkError;
        const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(zip.data(), zip.size(), error);
        EXPECT_EQ(tavo::checkBundle(zip.data(), zip.size(), checkError), read != nullptr);
        EXPECT_EQ(checkError, error);
        if (row.reason) {
            EXPECT_EQ(read, nullptr);
            EXPECT_NE(error.find(row.reason), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(read, nullptr) << error;
        ASSERT_EQ(read->meshes.size(), 1u);
        const tavo::Mesh& m = read->meshes[0];
        // The preview still decodes what the check leaves: eight corners around z = 120, the
        // triangles, and the shape moving every corner up.
        ASSERT_EQ(m.positions.size(), 24u);
        EXPECT_NEAR(m.positions[2], 102.f, 0.05f);
        EXPECT_EQ(m.indices.size(), 36u);
        ASSERT_EQ(m.targets.size(), 1u);
        ASSERT_FALSE(m.targets[0].delta.empty());
        EXPECT_NEAR(m.targets[0].delta[0], 3.f, 0.05f);
    }
}

class TavoHostileDraw : public MessiTest
{
};

TEST_F(TavoHostileDraw, AnAnimationOfAbsurdSpeedDrawsAValidFrame)
{
    // 1e300 frames a second once made the key frame index overflow; the shader then read keys
    // from before the animation's own. A valid frame is drawn instead, on the face.
    for (const char* fps : {"1e300", "-5", "0"}) {
        SCOPED_TRACE(fps);
        mxTestReset();
        const int item = create(
            animatedCube(std::string("{\"frame_num\":4,\"cluster_num\":1,\"fps\":") + fps + "}", 4, 1, 1));
        ASSERT_GT(item, 0);
        ASSERT_TRUE(feedUntilTracked(*s_messi));
        Rgba out;
        for (int frame = 0; frame < 2; ++frame)
            out = render(*s_messi, {item}, frame);
        EXPECT_EQ(mxIsTracking(), 1);
        EXPECT_GT(countPixels(out, [](const unsigned char* p) { return p[0] > 120 && p[1] < 80 && p[2] > 120; }), 20);
    }
}

TEST_F(TavoHostileDraw, AnItemWhoseShadersStallEveryFrameIsStoppedAndTheOthersGoOn)
{
    // The bundle's own fragment shader loops 40 million times a pixel (seconds a frame for a
    // software renderer); the count is a parameter, so that no compiler can shorten the loop.
    const std::string slow =
        "uniform vec3 diffuse_color;\nuniform float loops;\nvarying vec2 v_st;\n"
        "void main() { float a = v_st.x; for (int i = 0; i < 100000000; ++i) { if (float(i) >= loops) break;"
        " a = a + sin(a + float(i)); }"
        " gl_FragColor = vec4(diffuse_color * (0.9 + 0.1 * fract(a)), 1.0); }\n";
    const float centre[3] = {0.f, 0.f, 120.f};
    const int stalls = create(cubeBundle(cubeMesh(40.f, centre), {{"3d_frag.glsl", slow}}));
    // A Foreground badge in the middle of the screen, in front of everything.
    std::vector<float> v = {-19, 19, 0, 19, 19, 0, 19, -19, 0, -19, -19, 0};
    v[2] = 38;
    v[5] = 38;
    v[8] = 0.5f;
    v[11] = 0.5f;
    const int sticker = create(bundle2d({node2d("badge_fg", -2, v)}, solidPng(16, 16, 0, 255, 0)));
    ASSERT_GT(stalls, 0);
    ASSERT_GT(sticker, 0);
    ASSERT_EQ(mxItemSetParamd(stalls, "loops", 4e7), 1);
    // The cube is drawn on the face: the camera has been on it for a while.
    ASSERT_TRUE(feedUntilTracked(*s_messi));
    messages();
    auto isGreen = [](const unsigned char* p) { return p[0] < 60 && p[1] > 200 && p[2] < 60; };
    double slowest = 0;
    int frame = 0;
    std::string told;
    for (; frame < 2 * kDrawOverrunsForTest && told.find("is stopped") == std::string::npos; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        render(*s_messi, {stalls, sticker}, frame);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slowest = std::max(slowest, t);
        told = messages();
    }
    ASSERT_GT(slowest, 0.25) << "this machine draws the loop within the budget: nothing to stop";
    EXPECT_LE(frame, kDrawOverrunsForTest + 1) << "stopped after the overruns in a row";
    // Stopped: the next frames are quick again and the sticker is still drawn.
    const auto start = std::chrono::steady_clock::now();
    const Rgba out = render(*s_messi, {stalls, sticker}, frame);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.25 + slowest / 2);
    EXPECT_GT(countPixels(out, isGreen), 20);
    auto isCube = [](const unsigned char* p) { return p[0] > 120 && p[1] < 80 && p[2] > 120; };
    EXPECT_EQ(countPixels(out, isCube), countPixels(render(*s_messi, {sticker}, frame + 1), isCube)) << "no cube";

    // A frame far over the budget right after one over it stops its item on that frame: the
    // second, not the third. A cube three times the size of the one that ran over the 250 ms
    // budget above covers about nine times its pixels: well over 1 s a frame on any machine.
    const int tenfold = create(cubeBundle(cubeMesh(120.f, centre), {{"3d_frag.glsl", slow}}));
    ASSERT_GT(tenfold, 0);
    ASSERT_EQ(mxItemSetParamd(tenfold, "loops", 4e7), 1);
    messages();
    render(*s_messi, {tenfold, sticker}, frame + 2);
    EXPECT_EQ(messages().find("is stopped"), std::string::npos) << "one slow frame alone stops nothing";
    render(*s_messi, {tenfold, sticker}, frame + 3);
    told = messages();
    EXPECT_NE(mx::plainText(told).find("more than 1000 ms on one frame"), std::string::npos) << told;
    EXPECT_GT(countPixels(render(*s_messi, {tenfold, sticker}, frame + 4), isGreen), 20);
}

TEST_F(TavoHostileDraw, WithoutAnyOpenGLContextTheFrameFailsWithAReason)
{
    // No context is current on this thread and no display can be opened for one.
    const int item = create(bundle2d({node2d("nose", kNoseVertex, square(8.f))}, solidPng(16, 16, 0, 255, 0)));
    ASSERT_GT(item, 0);
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ASSERT_TRUE(feedUntilTracked(*s_messi));
    setenv("DISPLAY", ":65000", 1);
    Rgba out = *s_messi;
    const int ok = mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, out.px.data(), MX_FORMAT_RGBA_BUFFER, out.px.data(), out.width,
                                   out.height, 0, &item, 1);
    const int again = mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, out.px.data(), MX_FORMAT_RGBA_BUFFER, out.px.data(),
                                      out.width, out.height, 1, &item, 1);
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    if (ok == 1)
        GTEST_SKIP() << "the layer made its own context earlier in this process";
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(mxIsTracking(), 1) << "the face is tracked all the same";
    const std::string told = mx::plainText(messages());
    EXPECT_NE(told.find("the frame is not drawn: no OpenGL context"), std::string::npos) << told;
    EXPECT_EQ(told.find("the frame is not drawn", told.find("not drawn") + 1), std::string::npos) << "told once";
    EXPECT_EQ(std::memcmp(out.px.data(), s_messi->px.data(), out.px.size()), 0) << "the pixels are left as they were";
}

} // namespace
