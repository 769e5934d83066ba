#pragma once

// Helpers of the face-tracking layer's tests: real face pictures, bundles written as zip bytes
// in the packer's layout (a minimal stored-entry zip writer, independent of the layer's reader),
// and pixel counts.

#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/tavo.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <zlib.h>

#include <cmath>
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
    std::string out, central;
    auto put16 = [](std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    for (const auto& f : files) {
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(f.second.data()), static_cast<uInt>(f.second.size())));
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0x21);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(f.second.size()));
        put32(out, static_cast<std::uint32_t>(f.second.size()));
        put16(out, static_cast<unsigned>(f.first.size())); put16(out, 0);
        out += f.first;
        out += f.second;
        put32(central, 0x02014b50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, 0); put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(f.second.size()));
        put32(central, static_cast<std::uint32_t>(f.second.size()));
        put16(central, static_cast<unsigned>(f.first.size()));
        put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += f.first;
    }
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, static_cast<unsigned>(files.size())); put16(out, static_cast<unsigned>(files.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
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

/// A bundle of 2D nodes over one atlas of one colour.
inline std::string bundle2d(const std::vector<std::string>& nodes, const std::string& atlasPng)
{
    std::string desc = "[\n";
    for (size_t i = 0; i < nodes.size(); ++i)
        desc += (i ? ",\n" : "") + nodes[i];
    desc += "\n]";
    return zipBytes({{"2d_desc.json", desc},
                     {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                     {"2d_bigtex_0.png", atlasPng}});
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

} // namespace tavotest
