#pragma once

// Helpers of the face-tracking layer's tests: real face pictures, bundles written as zip bytes
// in the packer's layout (a minimal stored-entry zip writer, independent of the layer's reader),
// and pixel counts.

#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/tavo.h"
#include "support/StoredZip.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavotest {

inline const char* kDataDir = "/usr/share/doc/opencv-doc/examples/data/";

/// An RGBA frame, first row on top.
struct Rgba
{
    int width = 0, height = 0;
    std::vector<unsigned char> px;
    unsigned char* at(int x, int y) { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
    const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Rgba fromMat(const cv::Mat& bgr)
{
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    Rgba out;
    out.width = rgba.cols;
    out.height = rgba.rows;
    out.px.assign(rgba.data, rgba.data + rgba.total() * 4);
    return out;
}

inline Rgba loadPicture(const std::string& name)
{
    return fromMat(cv::imread(std::string(kDataDir) + name, cv::IMREAD_COLOR));
}

/// Frames first .. first + count - 1 of a video of the examples.
inline std::vector<Rgba> loadFrames(const std::string& name, int first, int count)
{
    cv::VideoCapture cap(std::string(kDataDir) + name);
    std::vector<Rgba> out;
    cv::Mat m;
    for (int i = 0; cap.read(m) && static_cast<int>(out.size()) < count; ++i)
        if (i >= first)
            out.push_back(fromMat(m));
    return out;
}

/// A PNG of one colour.
inline std::string solidPng(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255)
{
    cv::Mat m(h, w, CV_8UC4, cv::Scalar(b, g, r, a));
    std::vector<unsigned char> out;
    cv::imencode(".png", m, out);
    return std::string(out.begin(), out.end());
}

/// Zip archive bytes of stored (uncompressed) entries.
inline std::string zipBytes(const std::vector<std::pair<std::string, std::string>>& files)
{
    return mxtest::storedZip(files);
}

/// One node of 2d_desc.json as the 2D packer writes it: a single frame on atlas 0 covering the
/// whole atlas, corners v (12 numbers).
inline std::string node2d(const std::string& name, int baseVertex, const std::vector<float>& v,
                          const std::string& trigger = "alwaysrender", int rotationType = 0)
{
    std::string s = "\t{\n\t\t\"name\":\"" + name + "\",\n\t\t\"type\":\"billboard_ex2\",\n\t\t\"path\":\"\",\n"
                    "\t\t\"fps\":25,\n\t\t\"frameCnt1Loop\":1,\n\t\t\"rotationType\":" + std::to_string(rotationType) +
                    ",\n\t\t\"triggerstart\":\"" + trigger + "\",\n\t\t\"startaction\":\"\",\n"
                    "\t\t\"needkeepfaceaction\":0,\n\t\t\"triggerend\":\"default\",\n\t\t\"endaction\":\"\",\n"
                    "\t\t\"looptype\":\"infinite\",\n\t\t\"loopcnt\":1,\n\t\t\"nodetype\":0,\n\t\t\"root\":-1,\n"
                    "\t\t\"hightavo\":1,\n\t\t\"isactiveonce\":0,\n\t\t\"triggerNextNodes\":[],\n"
                    "\t\t\"childNodes\":[],\n\t\t\"base_vertex\":" + std::to_string(baseVertex) +
                    ",\n\t\t\"texture_frames\":[\n\t\t\t{\n\t\t\t\t\"v\":[";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    s += "],\n\t\t\t\t\"vt\":[0.000000,1.000000,1.000000,1.000000,1.000000,0.000000,0.000000,0.000000],\n"
         "\t\t\t\t\"bigtexidx\":0\n\t\t\t}\n\t\t]\n\t}";
    return s;
}

/// A square quad of half-size h around its anchor, facing the camera.
inline std::vector<float> square(float h)
{
    return {-h, h, 0, h, h, 0, h, -h, 0, -h, -h, 0};
}

/// A bundle of 2D nodes over one atlas of one colour, plus extra files.
inline std::string bundle2d(const std::vector<std::string>& nodes, const std::string& atlasPng,
                            const std::vector<std::pair<std::string, std::string>>& extra = {})
{
    std::string desc = "[\n";
    for (size_t i = 0; i < nodes.size(); ++i)
        desc += (i ? ",\n" : "") + nodes[i];
    desc += "\n]";
    std::vector<std::pair<std::string, std::string>> files = {
        {"2d_desc.json", desc},
        {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
        {"2d_bigtex_0.png", atlasPng}};
    files.insert(files.end(), extra.begin(), extra.end());
    return zipBytes(files);
}

/// A file of the runtime folder's 3D template.
inline std::string readShipped(const std::string& name)
{
    std::ifstream in(std::string(MX_RUNTIME_DIR) + "/data/tools/3d_template/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// What a cube drawcall has besides its shape: one blend shape that moves every vertex by
/// `shape` (the drawcall is then dynamic, as meshes with blend shapes are written), and the
/// node transform (16 numbers, column-major; empty: none).
struct CubeExtras
{
    bool hasShape = false;
    float shape[3] = {0, 0, 0};
    std::string transform;
};

/// The SDK mesh file pair of one cube (half size h, centre c), as the 3D packer writes it:
/// 16-bit positions and normals (in vbo_static, or in vbo_dyn with the blend shape's 16-bit
/// deltas and their runs), the texture coordinates, the indices.
inline std::pair<std::string, std::string> cubeMesh(float h, const float c[3], const CubeExtras& x = CubeExtras())
{
    std::vector<std::int16_t> pn, deltas;
    std::vector<float> st;
    float extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = std::fabs(c[a]) + h;
    for (int i = 0; i < 8; ++i) {
        const float sx = (i & 1) ? 1.f : -1.f, sy = (i & 2) ? 1.f : -1.f, sz = (i & 4) ? 1.f : -1.f;
        const float p[3] = {c[0] + sx * h, c[1] + sy * h, c[2] + sz * h};
        for (int a = 0; a < 3; ++a) {
            pn.push_back(static_cast<std::int16_t>(std::lround(p[a] / extent[a] * 32767.f)));
            deltas.push_back(static_cast<std::int16_t>(std::lround(x.shape[a] / extent[a] * 32767.f)));
        }
        const float n[3] = {sx, sy, sz};
        for (int a = 0; a < 3; ++a) {
            pn.push_back(static_cast<std::int16_t>(std::lround(n[a] / std::sqrt(3.f) / 2.f * 32767.f)));
            deltas.push_back(0);
        }
        st.push_back(0.5f);
        st.push_back(0.5f);
    }
    const std::uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                     2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    auto bytes = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
    const std::string pnBytes = bytes(pn.data(), pn.size() * 2), stBytes = bytes(st.data(), st.size() * 4);
    std::string bin;
    size_t dynLen = 0, staticOfs = 0, stOfs = pnBytes.size();
    if (x.hasShape) {
        bin = pnBytes;
        dynLen = bin.size();
        staticOfs = bin.size();
        stOfs = 0;
        bin += stBytes;
    } else {
        bin = pnBytes + stBytes;
    }
    const size_t staticLen = bin.size() - staticOfs, eboOfs = bin.size();
    bin += bytes(faces, sizeof faces);
    std::ostringstream sections;
    if (x.hasShape) {
        const std::int32_t runs[3] = {0, 0, static_cast<std::int32_t>(deltas.size())}, first[1] = {0};
        const size_t deltaOfs = bin.size();
        bin += bytes(deltas.data(), deltas.size() * 2);
        const size_t runOfs = bin.size();
        bin += bytes(runs, sizeof runs);
        const size_t firstOfs = bin.size();
        bin += bytes(first, sizeof first);
        sections << "\"ofs_vbo_dyn\":[0," << dynLen << "],\n\"ofs_bs_deltas\":[" << deltaOfs << "," << deltas.size() * 2
                 << "],\n\"ofs_bs_add_ranges\":[" << runOfs << "," << sizeof runs << "],\n\"ofs_bs_padd_ranges\":["
                 << firstOfs << "," << sizeof first << "],\n";
    } else {
        sections << "\"ofs_vbo_dyn\":[0,0],\n\"ofs_bs_deltas\":[0,0],\n\"ofs_bs_add_ranges\":[0,0],\n"
                 << "\"ofs_bs_padd_ranges\":[0,0],\n";
    }
    std::ostringstream j;
    j << "{" << sections.str() << "\"ofs_vbo_static\":[" << staticOfs << "," << staticLen << "],\n\"ofs_ebo\":["
      << eboOfs << "," << sizeof faces << "],\n\"drawcalls\":[{\"name\":\"cube\",\n\"facepup_range_start\":0,"
      << "\"ofs_PN\":0,\"ofs_st\":" << stOfs << ",\"ofs_ebo\":0,\"dyn_ebo_count\":0,\"static_ebo_count\":12,"
      << "\"count\":12,\"vert_count\":8,\"bs_count\":" << (x.hasShape ? 1 : 56) << ",\"isPN\":1,\"is_dynamic\":"
      << (x.hasShape ? 1 : 0) << ",\"is_eye\":0,"
      << "\"is_ebo_32bit\":0,\"p_bs_padd_ranges\":0,\"P_center\":[" << c[0] << "," << c[1] << "," << c[2]
      << "],\"scales\":[" << extent[0] << "," << extent[1] << "," << extent[2] << "],\"alt_streams\":[\n],"
      << (x.transform.empty() ? "" : "\"transform\":[" + x.transform + "],")
      << "\"blendshapenum\":56,\"mat\":{\"Kd\":[1.0,0.0,1.0],\"Ka\":0.0,\"Ks\":0.0,\"Ns\":10.0,"
      << "\"tex\":\"white.png\"}}]}";
    return {j.str(), bin};
}

/// A 3D bundle of one mesh file "cube" with the shipped template shaders, plus extra files (an
/// extra file of a name already there takes that file's place).
inline std::string cubeBundle(const std::pair<std::string, std::string>& mesh,
                              const std::vector<std::pair<std::string, std::string>>& extra = {})
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"meshes.json", "{\"meshes\":[\n\"cube\"\n]}"},
        {"cube.json", mesh.first},
        {"cube.bin", mesh.second},
        {"avatar.json", "{\"drawcalls\":[]}"},
        {"avatar.bin", ""},
        {"binding.json", "{}"},
        {"3d_vert.glsl", readShipped("3d_vert.glsl")},
        {"3d_frag.glsl", readShipped("3d_frag.glsl")},
        {"white.png", solidPng(4, 4, 255, 255, 255)}};
    for (const auto& x : extra) {
        auto same = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == x.first; });
        if (same != files.end())
            same->second = x.second;
        else
            files.push_back(x);
    }
    return zipBytes(files);
}

/// Pixels that differ clearly from the input: count and centroid.
inline int changed(const Rgba& in, const Rgba& out, double& cx, double& cy)
{
    int n = 0;
    double sx = 0, sy = 0;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(in.at(x, y)[c] - out.at(x, y)[c]));
            if (d > 40) {
                ++n;
                sx += x;
                sy += y;
            }
        }
    cx = n ? sx / n : 0;
    cy = n ? sy / n : 0;
    return n;
}

inline bool isMagenta(const unsigned char* p)
{
    return p[0] > 200 && p[1] < 60 && p[2] > 200;
}

/// Pixels matching pred: their count and centroid.
template <typename Pred>
inline int countPixels(const Rgba& img, Pred pred, double* cx = nullptr, double* cy = nullptr,
                       double* maxDistFrom = nullptr, double fx = 0, double fy = 0)
{
    int n = 0;
    double sx = 0, sy = 0, far = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (pred(img.at(x, y))) {
                ++n;
                sx += x;
                sy += y;
                far = std::max(far, std::hypot(x - fx, y - fy));
            }
    if (cx && n)
        *cx = sx / n;
    if (cy && n)
        *cy = sy / n;
    if (maxDistFrom)
        *maxDistFrom = far;
    return n;
}

inline int create(const std::string& bytes)
{
    return mxCreateItemFromPackage(bytes.data(), static_cast<int>(bytes.size()));
}

/// Renders items over a copy of the frame; the tracked landmarks of face 0 (if any) in lm.
inline Rgba render(const Rgba& in, const std::vector<int>& items, int frameId = 0, std::vector<float>* lm = nullptr)
{
    Rgba out = in;
    mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, out.px.data(), MX_FORMAT_RGBA_BUFFER, out.px.data(), out.width,
                    out.height, frameId, items.data(), static_cast<int>(items.size()));
    if (lm) {
        lm->assign(MX_LANDMARK_FLOATS, 0.f);
        if (!mxGetFaceInfo(0, "landmarks", lm->data(), MX_LANDMARK_FLOATS))
            lm->clear();
    }
    return out;
}

/// The longest a test waits for the tracker to find a face: its detector runs beside the frames,
/// and a round takes long on a slow or busy machine (a sanitized build beside others). The first
/// face of a program waits for the detector and the shape model to be made ready as well: over
/// a minute with eight sanitized programs beside it on eight cores; later ones take seconds.
constexpr std::chrono::seconds kTimeToFindAFace{180};

/// Feeds the picture to the tracker as a camera held on it would, one frame after another, until
/// it follows at least `faces` faces (its findings land some frames after the one they were
/// looked for on), for kTimeToFindAFace at most. True once they are followed.
inline bool feedUntilTracked(const Rgba& picture, int faces = 1)
{
    const auto giveUp = std::chrono::steady_clock::now() + kTimeToFindAFace;
    while (true) {
        mxTrackFaces(MX_FORMAT_RGBA_BUFFER, picture.px.data(), picture.width, picture.height);
        if (mxIsTracking() >= faces)
            return true;
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
    }
}

/// Renders the items over the picture fed as a camera held on it would, until the tracker
/// follows at least `faces` faces: the first frame drawn on them (lm as in render).
inline Rgba renderTracked(const Rgba& in, const std::vector<int>& items, std::vector<float>* lm = nullptr,
                          int faces = 1)
{
    const auto giveUp = std::chrono::steady_clock::now() + kTimeToFindAFace;
    for (int frame = 0;; ++frame) {
        Rgba out = render(in, items, frame, lm);
        if (mxIsTracking() >= faces || std::chrono::steady_clock::now() > giveUp)
            return out;
    }
}

/// Feeds a video's frames from `first` on, looping at its end as the preview plays a video, until
/// the tracker follows a face, for kTimeToFindAFace at most: the index of the frame it was found
/// on, or frames.size() when none was.
inline std::size_t feedVideoUntilTracked(const std::vector<Rgba>& frames, std::size_t first = 0)
{
    const auto giveUp = std::chrono::steady_clock::now() + kTimeToFindAFace;
    for (std::size_t i = first; !frames.empty(); i = (i + 1) % frames.size()) {
        mxTrackFaces(MX_FORMAT_RGBA_BUFFER, frames[i].px.data(), frames[i].width, frames[i].height);
        if (mxIsTracking() > 0)
            return i;
        if (std::chrono::steady_clock::now() > giveUp)
            break;
    }
    return frames.size();
}

/// Tests that start and end with the layer in its first state.
class FreshLayer : public ::testing::Test
{
protected:
    void SetUp() override { mxTestReset(); }
    void TearDown() override { mxTestReset(); }
};

/// Tests on the photo messi5.jpg (loaded once for the suite).
class MessiTest : public FreshLayer
{
protected:
    static void SetUpTestSuite() { s_messi = new Rgba(loadPicture("messi5.jpg")); }
    static void TearDownTestSuite() { delete s_messi; }
    void SetUp() override
    {
        FreshLayer::SetUp();
        ASSERT_GT(s_messi->width, 0) << "opencv-doc's messi5.jpg is needed";
    }
    inline static Rgba* s_messi = nullptr;
};

} // namespace tavotest
