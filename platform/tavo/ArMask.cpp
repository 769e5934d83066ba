/*
 * Turns the mask tool's two byte buffers into a mesh for tracking a face. From the face file it
 * takes each landmark's texture position, and from the mvc file each head vertex's weights over a
 * polygon of landmarks. Vertices flagged inside the mask must rebuild themselves from those
 * weights, and the polygon corners are then added as vertices of their own. The points are
 * Delaunay-triangulated in scaled texture space, keeping only triangles whose centroid lies inside
 * the polygon. place() then puts every vertex at the weighted sum of the tracked landmarks, so it
 * is only meaningful after readArMask has succeeded.
 */
#include "platform/tavo/ArMask.h"

#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/mxmaskdata.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace tavo {

namespace {

// The mask tool writes one record per vertex of its head mesh (a few hundred); a mesh of this
// size already takes a noticeable part of a second to triangulate.
constexpr std::uint32_t kMaxVertices = 1u << 15;
// Bounds the weights stored per vertex, along with the allocations made for them.
constexpr std::uint32_t kMaxCorners = 256;
// Points are checked to lie within 4 of the origin, so scaled they stay within 4000, inside the
// ±5000 subdivision rectangle built below.
constexpr float kSpace = 1000.f;  // texture space is triangulated at this scale

// Little-endian read; callers check the buffer size first, so at + 4 never passes the end.
std::uint32_t u32(const std::string& b, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

float f32(const std::string& b, std::size_t at)
{
    const std::uint32_t bits = u32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Refuses, in this order, an empty buffer, one shorter than its fixed header or with the wrong
// 4-byte tag, and then a version word (bytes 4..7) that differs.
bool header(const std::string& b, const char* tag, std::size_t fixed, const char* file, std::string& error)
{
    if (b.empty()) {
        error = std::string(file) + " is empty";
        return false;
    }
    if (b.size() < fixed || std::memcmp(b.data(), tag, 4) != 0) {
        error = std::string(file) + " is not a mask file";
        return false;
    }
    if (u32(b, 4) != MX_MASK_VERSION) {
        error = std::string(file) + " has version " + std::to_string(u32(b, 4));
        return false;
    }
    return true;
}

// Even-odd ray crossing test. poly must not be empty (j starts at size - 1), which holds because
// readArMask requires at least 3 corners.
bool inside(float x, float y, const std::vector<cv::Point2f>& poly)
{
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > y) != (poly[j].y > y)
            && x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

} // namespace

// Row v of weights holds c values. corners[k] is a landmark index, so landmarks must hold 2 floats
// for every index that corners names.
void ArMask::place(const float* landmarks, std::vector<float>& xy) const
{
    const std::size_t n = vertexCount(), c = corners.size();
    xy.assign(2 * n, 0.f);
    for (std::size_t v = 0; v < n; ++v) {
        const float* w = &weights[v * c];
        float x = 0, y = 0;
        for (std::size_t k = 0; k < c; ++k) {
            x += w[k] * landmarks[2 * corners[k]];
            y += w[k] * landmarks[2 * corners[k] + 1];
        }
        xy[2 * v] = x;
        xy[2 * v + 1] = y;
    }
}

bool readArMask(const std::string& faceFile, const std::string& mvcFile, ArMask& mask, std::string& error)
{
    // Reset first, so that every failure below leaves the caller's mask empty.
    mask = ArMask();
    // The face file: only the landmarks' places in the texture are needed here.
    if (!header(faceFile, MX_MASK_FACE_TAG, MX_MASK_FACE_HEADER_SIZE, "the face file", error))
        return false;
    const std::uint32_t points = u32(faceFile, 8);
    // Layout: header, then 8 bytes per landmark that are skipped, then 8 bytes per landmark of
    // texture x and y. For 75 landmarks that is header + 1200 bytes.
    if (points != MX_LANDMARK_COUNT || faceFile.size() != MX_MASK_FACE_HEADER_SIZE + 16ull * points) {
        error = "the face file holds " + std::to_string(faceFile.size()) + " bytes for " + std::to_string(points)
                + " landmarks";
        return false;
    }
    std::vector<cv::Point2f> textureLm(points);
    for (std::uint32_t i = 0; i < points; ++i) {
        const std::size_t at = MX_MASK_FACE_HEADER_SIZE + 8ull * points + 8ull * i;
        textureLm[i] = {f32(faceFile, at), f32(faceFile, at + 4)};
        if (!std::isfinite(textureLm[i].x) || !std::isfinite(textureLm[i].y) || std::fabs(textureLm[i].x) > 4.f
            || std::fabs(textureLm[i].y) > 4.f) {
            error = "the face file has a landmark outside the texture";
            return false;
        }
    }

    if (!header(mvcFile, MX_MASK_MVC_TAG, MX_MASK_MVC_HEADER_SIZE, "mvc.bin", error))
        return false;
    const std::uint32_t verts = u32(mvcFile, 8), cc = u32(mvcFile, 12);
    // Checked before the size formula so that verts and cc stay small when they are multiplied
    // below.
    if (verts > kMaxVertices || cc > kMaxCorners) {
        error = "mvc.bin has " + std::to_string(verts) + " vertices and " + std::to_string(cc)
                + " corners, more than a face mask may (" + std::to_string(kMaxVertices) + " and "
                + std::to_string(kMaxCorners) + ")";
        return false;
    }
    // Expected size: header + 4 per corner index + per vertex 12 bytes (u, v, inside flag) + 4 per
    // weight. For cc = 10 and verts = 300 that is header + 40 + 15600.
    if (verts == 0 || cc < 3
        || mvcFile.size() != MX_MASK_MVC_HEADER_SIZE + 4ull * cc + static_cast<unsigned long long>(verts) * (12ull + 4ull * cc)) {
        error = "mvc.bin holds " + std::to_string(mvcFile.size()) + " bytes for " + std::to_string(verts)
                + " vertices and " + std::to_string(cc) + " corners";
        return false;
    }
    ArMask m;
    std::vector<cv::Point2f> polygon;
    for (std::uint32_t k = 0; k < cc; ++k) {
        const std::uint32_t c = u32(mvcFile, MX_MASK_MVC_HEADER_SIZE + 4ull * k);
        if (c >= points) {
            error = "mvc.bin names landmark " + std::to_string(c);
            return false;
        }
        m.corners.push_back(c);
        polygon.push_back(textureLm[c]);
    }
    std::size_t at = MX_MASK_MVC_HEADER_SIZE + 4ull * cc;
    for (std::uint32_t v = 0; v < verts; ++v, at += 12ull + 4ull * cc) {
        const float u = f32(mvcFile, at), t = f32(mvcFile, at + 4), in = f32(mvcFile, at + 8);
        // Only vertices flagged exactly 1 are inside the mask; the others are dropped and add no
        // weights.
        if (in != 1.f)
            continue;
        float sum = 0, ru = 0, rv = 0;
        std::vector<float> w(cc);
        for (std::uint32_t k = 0; k < cc; ++k) {
            w[k] = f32(mvcFile, at + 12 + 4ull * k);
            sum += w[k];
            ru += w[k] * polygon[k].x;
            rv += w[k] * polygon[k].y;
        }
        // The weights must reproduce the vertex from the face file's polygon: this also tells a
        // pair of files from two different photos.
        if (!std::isfinite(sum) || !std::isfinite(u) || !std::isfinite(t) || std::fabs(u) > 4.f || std::fabs(t) > 4.f
            || std::fabs(sum - 1.f) > 1e-2f || std::hypot(ru - u, rv - t) > 1e-2f) {
            error = "mvc.bin vertex " + std::to_string(v) + " does not match the face file";
            return false;
        }
        m.uv.insert(m.uv.end(), {u, t});
        m.weights.insert(m.weights.end(), w.begin(), w.end());
    }
    // The polygon's corners close the mesh up to the mask's border.
    for (std::uint32_t k = 0; k < cc; ++k) {
        // A corner's weights are one-hot, so place() puts it exactly on its own landmark.
        m.uv.insert(m.uv.end(), {polygon[k].x, polygon[k].y});
        for (std::uint32_t j = 0; j < cc; ++j)
            m.weights.push_back(j == k ? 1.f : 0.f);
    }

    // Delaunay triangulation in texture space, keeping the triangles inside the polygon. Every
    // point lies within 4 of the origin (checked above), well inside the subdivision's rectangle.
    try {
        cv::Subdiv2D sub(cv::Rect(static_cast<int>(-5 * kSpace), static_cast<int>(-5 * kSpace),
                                  static_cast<int>(10 * kSpace), static_cast<int>(10 * kSpace)));
        std::map<std::pair<float, float>, int> index;
        for (std::size_t v = 0; v < m.vertexCount(); ++v) {
            const cv::Point2f p(m.uv[2 * v] * kSpace, m.uv[2 * v + 1] * kSpace);
            // Coincident points go into the subdivision once, under the first vertex index.
            if (index.emplace(std::make_pair(p.x, p.y), static_cast<int>(v)).second)
                sub.insert(p);
        }
        std::vector<cv::Vec6f> tris;
        sub.getTriangleList(tris);
        // Triangles that touch the subdivision's outer virtual vertices have a point missing from
        // index, so ok is false and they are skipped.
        for (const cv::Vec6f& t : tris) {
            int ids[3];
            bool ok = true;
            for (int c = 0; c < 3 && ok; ++c) {
                auto f = index.find({t[2 * c], t[2 * c + 1]});
                ok = f != index.end();
                if (ok)
                    ids[c] = f->second;
            }
            // Twice the signed area over 2, in scaled units. The centroid is divided back by
            // kSpace so that inside() tests it against the unscaled polygon.
            const float area = 0.5f * ((t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]));
            const float cx = (t[0] + t[2] + t[4]) / (3 * kSpace), cy = (t[1] + t[3] + t[5]) / (3 * kSpace);
            if (ok && std::fabs(area) > 1e-3f && inside(cx, cy, polygon))
                m.triangles.insert(m.triangles.end(), {ids[0], ids[1], ids[2]});
        }
    } catch (const cv::Exception& e) {
        error = std::string("mvc.bin can not be triangulated: ") + e.what();
        return false;
    }
    // Every triangle was degenerate or lay outside the polygon.
    if (m.triangles.empty()) {
        error = "mvc.bin has no vertex inside the mask";
        return false;
    }
    mask = std::move(m);
    return true;
}

} // namespace tavo
