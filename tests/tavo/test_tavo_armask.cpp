// An AR bundle made from a photo by the mask tool: the photo's face mask is drawn on a video face,
// and mask files that cannot be used leave the AR texture on the face without a crash.
#include "TavoFixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

using namespace tavotest;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// What the mask tool wrote for messi5.jpg (low-resolution head), plus the photo's texture
/// landmarks (u, v) read back from its face file.
struct ToolOutput
{
    std::string texture, face, mvc, error;
    std::vector<float> textureUv;
};

ToolOutput runTool()
{
    ToolOutput out;
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QString::fromUtf8(MX_RUNTIME_DIR "/bins/Vantel"),
            QStringList{"-img_path", QString::fromUtf8(kDataDir) + "messi5.jpg", "-res_dir",
                        QString::fromUtf8(MX_RUNTIME_DIR "/data/"), "-save_dir", dir.path(), "-gen_flag", "1",
                        "-pack_debug", "0"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        out.error = "mask tool failed: " + p.readAllStandardError().toStdString();
        return out;
    }
    const std::string root = dir.path().toStdString();
    out.texture = readFile(root + "/res_tex/messi5.png");
    out.face = readFile(root + "/prop_file/mask_messi5/messi5.bin");
    out.mvc = readFile(root + "/prop_file/mask_messi5/mvc.bin");
    if (out.face.size() == 44 + 16 * 75) {
        out.textureUv.resize(150);
        std::memcpy(out.textureUv.data(), out.face.data() + 44 + 8 * 75, 150 * 4);
    }
    return out;
}

/// The face texture in two colours, keeping its mask: magenta where the photo's right pupil is
/// nearer than its left one, cyan elsewhere.
std::string twoColourTexture(const ToolOutput& tool)
{
    std::vector<unsigned char> bytes(tool.texture.begin(), tool.texture.end());
    cv::Mat tex = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    const float ru = tool.textureUv[2 * MX_LM_PUPIL_RIGHT], lu = tool.textureUv[2 * MX_LM_PUPIL_LEFT];
    for (int y = 0; y < tex.rows; ++y)
        for (int x = 0; x < tex.cols; ++x) {
            const float u = (x + 0.5f) / static_cast<float>(tex.cols);
            cv::Vec4b& px = tex.at<cv::Vec4b>(y, x);
            const bool right = std::fabs(u - ru) < std::fabs(u - lu);
            px = cv::Vec4b(255, right ? 0 : 255, right ? 255 : 0, px[3]);  // BGRA
        }
    std::vector<unsigned char> png;
    cv::imencode(".png", tex, png);
    return std::string(png.begin(), png.end());
}

bool isCyan(const unsigned char* p)
{
    return p[0] < 60 && p[1] > 200 && p[2] > 200;
}

bool isGreen(const unsigned char* p)
{
    return p[0] < 60 && p[1] > 200 && p[2] < 60;
}

/// An AR bundle as the packer writes it for an item with a face image named messi5: the item's
/// own texture (green) and the mask tool's outputs under the names the packer gives them.
std::string arBundle(const std::string& faceTexture, const std::string* face, const std::string* mvc,
                     const std::vector<std::pair<std::string, std::string>>& extra = {})
{
    const std::string desc = "[\n\t{\n\t\t\"name\":\"mask_ar\",\n\t\t\"type\":\"\",\n\t\t\"path\":\"item.png\",\n"
                             "\t\t\"base_vertex\":0,\n\t\t\"texture_frames\":[\n\n\t\t]\n\t}\n]";
    std::vector<std::pair<std::string, std::string>> files = {
        {"2d_desc.json", desc},
        {"2d_bigtex_desc.json", "{\"bigtexs\":[]}"},
        {"item.png", solidPng(16, 16, 0, 255, 0)},
        {"armesh.json", "{\"name\":\"messi5\", \"advblend\":0, \"highres\":0}"}};
    if (!faceTexture.empty())
        files.push_back({"messi5.webp", faceTexture});
    if (face)
        files.push_back({"messi5.bin", *face});
    if (mvc)
        files.push_back({"mvc.bin", *mvc});
    files.insert(files.end(), extra.begin(), extra.end());
    return zipBytes(files);
}

class TavoArMask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_tool = new ToolOutput(runTool());
        s_frames = new std::vector<Rgba>(loadFrames("Megamind.avi", 0, 8));
    }
    static void TearDownTestSuite()
    {
        delete s_tool;
        delete s_frames;
    }
    void SetUp() override
    {
        mxTestReset();
        ASSERT_TRUE(s_tool->error.empty()) << s_tool->error;
        ASSERT_FALSE(s_tool->textureUv.empty()) << "the mask tool wrote no face file";
        ASSERT_EQ(s_frames->size(), 8u) << "opencv-doc's Megamind.avi is needed";
    }
    void TearDown() override { mxTestReset(); }

    /// Draws the item over the video until a face is tracked; the last frame and its landmarks.
    Rgba drawOnVideo(int item, std::vector<float>& lm)
    {
        mxSetMaxFaces(1);  // the woman in front; the man behind her is left alone
        // The video plays (looping) until the face is found, then on from there.
        const std::size_t found = feedVideoUntilTracked(*s_frames);
        EXPECT_LT(found, s_frames->size()) << "no face found on the video";
        Rgba out;
        for (size_t i = std::min(found, s_frames->size() - 1); i < s_frames->size(); ++i) {
            out = render((*s_frames)[i], {item}, static_cast<int>(i), &lm);
            if (!lm.empty() && i >= 3)
                break;
        }
        return out;
    }

    static ToolOutput* s_tool;
    static std::vector<Rgba>* s_frames;
};
ToolOutput* TavoArMask::s_tool = nullptr;
std::vector<Rgba>* TavoArMask::s_frames = nullptr;

TEST_F(TavoArMask, PhotoMaskPaintsTheVideoFaceWhereTheMaskLies)
{
    const int item = create(arBundle(twoColourTexture(*s_tool), &s_tool->face, &s_tool->mvc));
    ASSERT_GT(item, 0);
    std::vector<float> lm;
    const Rgba out = drawOnVideo(item, lm);
    ASSERT_FALSE(lm.empty());
    // Each eye of the video face shows the colour of the same eye of the photo.
    auto at = [&](int p) { return out.at(static_cast<int>(lm[2 * p] + 0.5f), static_cast<int>(lm[2 * p + 1] + 0.5f)); };
    EXPECT_TRUE(isMagenta(at(MX_LM_PUPIL_RIGHT)));
    EXPECT_TRUE(isCyan(at(MX_LM_PUPIL_LEFT)));
    EXPECT_TRUE(isMagenta(at(MX_LM_MOUTH_CENTRE)) || isCyan(at(MX_LM_MOUTH_CENTRE)));
    EXPECT_TRUE(isMagenta(at(MX_LM_NOSE_TIP)) || isCyan(at(MX_LM_NOSE_TIP)));
    // The painted region is the face: most of the box of jaw and forehead, nothing far outside it.
    float x0 = 1e9f, x1 = 0, y0 = 1e9f, y1 = 0;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 71, 72, 73}) {
        x0 = std::min(x0, lm[2 * i]);
        x1 = std::max(x1, lm[2 * i]);
        y0 = std::min(y0, lm[2 * i + 1]);
        y1 = std::max(y1, lm[2 * i + 1]);
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (isMagenta(out.at(x, y)) || isCyan(out.at(x, y)))
                ++(x >= x0 - 3 && x <= x1 + 3 && y >= y0 - 3 && y <= y1 + 3 ? inside : outside);
    EXPECT_GT(inside, static_cast<int>(0.4 * (x1 - x0) * (y1 - y0)));
    EXPECT_EQ(outside, 0);
    // The mask replaces the item's own texture on the face.
    EXPECT_EQ(countPixels(out, isGreen), 0);
}

TEST_F(TavoArMask, FilesInSubFoldersDoNotHideTheTopLevelOnes)
{
    // Scratch folders zipped along with the bundle, holding files of the same names.
    const int item = create(arBundle(twoColourTexture(*s_tool), &s_tool->face, &s_tool->mvc,
                                     {{"prop_file/mask_messi5/messi5.bin", "broken"},
                                      {"prop_file/mask_messi5/mvc.bin", "broken"},
                                      {"res_tex/messi5.webp", solidPng(8, 8, 0, 255, 0)}}));
    ASSERT_GT(item, 0);
    std::vector<float> lm;
    const Rgba out = drawOnVideo(item, lm);
    ASSERT_FALSE(lm.empty());
    EXPECT_TRUE(isMagenta(out.at(static_cast<int>(lm[2 * MX_LM_PUPIL_RIGHT] + 0.5f),
                                 static_cast<int>(lm[2 * MX_LM_PUPIL_RIGHT + 1] + 0.5f))));
}

TEST_F(TavoArMask, UnusableMaskFilesLeaveTheItemTextureOnTheFace)
{
    const std::string& face = s_tool->face;
    const std::string& mvc = s_tool->mvc;
    std::string otherTag = face, badCorner = mvc, nanWeight = mvc, otherPhoto = face;
    otherTag[0] = 'X';
    badCorner[16] = static_cast<char>(75);  // first corner names a landmark past the 75
    // The first vertex inside the mask gets a weight that is not a number.
    const std::uint32_t corners = 20;
    const size_t record = 12 + 4 * corners;
    for (size_t at = 16 + 4 * corners; at + record <= nanWeight.size(); at += record) {
        float in;
        std::memcpy(&in, nanWeight.data() + at + 8, 4);
        if (in == 1.f) {
            const float nan = std::nanf("");
            std::memcpy(&nanWeight[at + 12], &nan, 4);
            break;
        }
    }
    // Texture landmarks of another face: the weights no longer reproduce the vertices.
    for (int i = 0; i < 75; ++i) {
        float u;
        std::memcpy(&u, otherPhoto.data() + 44 + 8 * 75 + 8 * i, 4);
        u = 0.5f + 0.6f * (u - 0.5f);
        std::memcpy(&otherPhoto[44 + 8 * 75 + 8 * i], &u, 4);
    }
    const std::string empty, texture = twoColourTexture(*s_tool);
    const struct
    {
        const char* name;
        std::string texture;
        const std::string* face;
        const std::string* mvc;
    } cases[] = {
        {"no mask files", texture, nullptr, nullptr},
        {"empty mask files (the tool gave none)", texture, &empty, &empty},
        {"no mvc.bin", texture, &face, nullptr},
        {"truncated mvc.bin", texture, &face, nullptr},
        {"truncated face file", texture, nullptr, &mvc},
        {"not a face file", texture, &otherTag, &mvc},
        {"corner past the landmarks", texture, &face, &badCorner},
        {"weight not a number", texture, &face, &nanWeight},
        {"files of two photos", texture, &otherPhoto, &mvc},
        {"no face texture", std::string(), &face, &mvc},
    };
    const std::string shortMvc = mvc.substr(0, mvc.size() - 7), shortFace = face.substr(0, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mxTestReset();
        const std::string* f = c.face, *m = c.mvc;
        if (std::string(c.name) == "truncated mvc.bin")
            m = &shortMvc;
        if (std::string(c.name) == "truncated face file")
            f = &shortFace;
        testing::internal::CaptureStdout();
        const int item = create(arBundle(c.texture, f, m));
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_GT(item, 0);
        EXPECT_NE(console.find("face mask of messi5 is not used"), std::string::npos) << console;
        std::vector<float> lm;
        const Rgba out = drawOnVideo(item, lm);
        ASSERT_FALSE(lm.empty());
        EXPECT_TRUE(isGreen(out.at(static_cast<int>(lm[2 * MX_LM_NOSE_TIP]), static_cast<int>(lm[2 * MX_LM_NOSE_TIP + 1]))));
        EXPECT_EQ(countPixels(out, isMagenta) + countPixels(out, isCyan), 0);
        mxDestroyItem(item);
    }
}

} // namespace
