/*
 * Turns a photo's face into mask data in six steps: reading the z value and texture coordinate of
 * each vertex of an OBJ head mesh, placing the face model's mean landmarks in the heads' texture
 * square, warping the photo's face into that square triangle by triangle, computing mean-value
 * weights of texture points against a polygon of landmark corners, and writing the face and weight
 * data as little-endian byte files. The texture landmarks from textureLandmarks feed warpFace,
 * faceFileBytes and mvcFileBytes, so all three place the face at the same spot in the texture.
 */
#include "FaceMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/mxmaskdata.h"

namespace vantel {

// ---------------------------------------------------------------------------------------------
// Head meshes

namespace {

/// An OBJ index (1-based, or negative from the end) as a 0-based index; -1 when out of range.
int objIndex(const std::string& token, std::size_t count)
{
    // An empty token, as in a "5//2" corner, has no texture index.
    if (token.empty())
        return -1;
    char* end = nullptr;
    // strtol reads leading digits and ignores any text after them; no digits at all gives -1.
    const long i = std::strtol(token.c_str(), &end, 10);
    if (end == token.c_str())
        return -1;
    const long n = static_cast<long>(count);
    // With count 10, "3" gives 2, "-1" gives 9, and "0" gives 10, which is out of range and so -1.
    const long k = i > 0 ? i - 1 : n + i;
    return k >= 0 && k < n ? static_cast<int>(k) : -1;
}

} // namespace

// Appends each vertex's z to mesh.z and gives each vertex the texture coordinate of the first face
// corner that names it with a valid texture index.
bool readHeadMesh(const std::string& path, HeadMesh& mesh, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read head mesh " + path;
        return false;
    }
    std::vector<cv::Point2f> texcoords;
    std::vector<bool> set;
    // Face indices resolve against the vertices read so far, so a negative index counts back from
    // the last "v" line above the face.
    std::size_t vertices = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            // Values missing from the line are read as 0.
            float x = 0.f, y = 0.f, z = 0.f;
            s >> x >> y >> z;
            mesh.z.push_back(z);
            ++vertices;
        } else if (tag == "vt") {
            float u = 0.f, v = 0.f;
            s >> u >> v;
            texcoords.emplace_back(u, v);
        } else if (tag == "f") {
            // Vertices added since the last face line get slots at (0,0), marked as not yet set.
            if (mesh.uv.size() < vertices) {
                mesh.uv.resize(vertices, cv::Point2f(0.f, 0.f));
                set.resize(vertices, false);
            }
            std::string corner;
            while (s >> corner) {
                const std::size_t slash = corner.find('/');
                const int vi = objIndex(corner.substr(0, slash), vertices);
                // A corner with no slash carries no texture index and leaves the vertex as it is.
                if (vi < 0 || slash == std::string::npos)
                    continue;
                // The texture index is the text between the first and second slash: "5/3/2" and
                // "5/3" both give "3".
                const std::size_t slash2 = corner.find('/', slash + 1);
                const int ti = objIndex(corner.substr(slash + 1, slash2 == std::string::npos
                                                                      ? std::string::npos
                                                                      : slash2 - slash - 1),
                                        texcoords.size());
                // The first texture coordinate wins, so where a vertex sits on a seam, later faces
                // don't move it.
                if (ti >= 0 && !set[static_cast<std::size_t>(vi)]) {
                    mesh.uv[static_cast<std::size_t>(vi)] = texcoords[static_cast<std::size_t>(ti)];
                    set[static_cast<std::size_t>(vi)] = true;
                }
            }
        }
    }
    // Vertices after the last face line, or used by no face, stay at (0,0); uv then has one entry
    // per vertex, like z.
    mesh.uv.resize(vertices, cv::Point2f(0.f, 0.f));
    if (vertices == 0) {
        error = "head mesh has no vertex: " + path;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texture layout and warp

Landmarks textureLandmarks(const Landmarks& mean)
{
    // Eye centres and mouth centre of the heads' texture layout (u right, v up).
    constexpr float kEyeRightU = 0.36f, kEyeLeftU = 0.64f, kEyeV = 0.58f, kMouthV = 0.30f;
    // Mean landmarks are in face-box units, with the right pupil at the smaller x.
    const float erx = mean[2 * MX_LM_PUPIL_RIGHT], ery = mean[2 * MX_LM_PUPIL_RIGHT + 1];
    const float elx = mean[2 * MX_LM_PUPIL_LEFT], ely = mean[2 * MX_LM_PUPIL_LEFT + 1];
    const float my = mean[2 * MX_LM_MOUTH_CENTRE + 1];
    const float eyeX = 0.5f * (erx + elx), eyeY = 0.5f * (ery + ely);
    // Example: pupils at x 0.3 and 0.7 give sx 0.7, so x 0.3 maps to 0.5 + 0.7 * -0.2 = 0.36. With
    // eyes at y 0.4 and mouth at 0.8, sy is 0.7 and the mouth maps to 0.58 - 0.28 = 0.30.
    const float sx = (kEyeLeftU - kEyeRightU) / (elx - erx);
    const float sy = (kEyeV - kMouthV) / (my - eyeY);  // photo y grows downwards, v upwards
    Landmarks out{};
    for (int i = 0; i < MX_LANDMARK_COUNT; ++i) {
        out[2 * i] = 0.5f * (kEyeRightU + kEyeLeftU) + sx * (mean[2 * i] - eyeX);
        out[2 * i + 1] = kEyeV - sy * (mean[2 * i + 1] - eyeY);
    }
    return out;
}

namespace {

/// Triangles over the points (Delaunay), as index triples.
std::vector<std::array<int, 3>> triangulate(const std::vector<cv::Point2f>& pts, const cv::Size& size)
{
    // The subdivision's rectangle reaches one texture size past each side, so points slightly
    // outside the square can still be inserted.
    const float margin = static_cast<float>(std::max(size.width, size.height));
    cv::Subdiv2D subdiv(cv::Rect(static_cast<int>(-margin), static_cast<int>(-margin),
                                 static_cast<int>(3 * margin), static_cast<int>(3 * margin)));
    for (const cv::Point2f& p : pts)
        subdiv.insert(p);
    std::vector<cv::Vec6f> list;
    subdiv.getTriangleList(list);
    // Maps a triangle corner back to its input point. A corner more than 0.001 from every point
    // yields -1, and the triangle is dropped. Among duplicate points, the first one wins.
    auto nearest = [&](float x, float y) {
        int best = -1;
        float bestD = 1e-3f;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const float d = std::hypot(pts[i].x - x, pts[i].y - y);
            if (d < bestD) {
                bestD = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    };
    std::vector<std::array<int, 3>> tris;
    for (const cv::Vec6f& t : list) {
        const std::array<int, 3> tri = {nearest(t[0], t[1]), nearest(t[2], t[3]), nearest(t[4], t[5])};
        if (tri[0] >= 0 && tri[1] >= 0 && tri[2] >= 0)
            tris.push_back(tri);
    }
    return tris;
}

} // namespace

cv::Mat warpFace(const cv::Mat& bgr, const Landmarks& photo, const Landmarks& texture, int size)
{
    std::vector<cv::Point2f> dst(MX_LANDMARK_COUNT), src(MX_LANDMARK_COUNT);
    for (int i = 0; i < MX_LANDMARK_COUNT; ++i) {
        // The -0.5 puts u,v on pixel centres, and v is flipped because image rows grow downwards:
        // with size 256, u 0.5 becomes x 127.5.
        dst[i] = cv::Point2f(texture[2 * i] * size - 0.5f, (1.f - texture[2 * i + 1]) * size - 0.5f);
        src[i] = cv::Point2f(photo[2 * i], photo[2 * i + 1]);
    }
    // Pixels that no triangle covers keep -1. They sample the replicated border and are painted
    // over with the skin colour below.
    cv::Mat mapX(size, size, CV_32F, cv::Scalar(-1.f)), mapY(size, size, CV_32F, cv::Scalar(-1.f));
    cv::Mat cover(size, size, CV_8U, cv::Scalar(0));
    for (const std::array<int, 3>& t : triangulate(dst, cv::Size(size, size))) {
        const cv::Point2f d[3] = {dst[t[0]], dst[t[1]], dst[t[2]]};
        const cv::Point2f s[3] = {src[t[0]], src[t[1]], src[t[2]]};
        // Twice the signed area; flat triangles are skipped, which also keeps the barycentric
        // divisions below finite.
        const float area = (d[1] - d[0]).cross(d[2] - d[0]);
        if (std::fabs(area) < 1e-6f)
            continue;
        // The map goes from texture to photo, because remap needs, for each output pixel, where to
        // read from in the source.
        const cv::Mat a = cv::getAffineTransform(d, s);  // texture pixel -> photo pixel
        const double* m = a.ptr<double>(0);
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({d[0].x, d[1].x, d[2].x}))));
        const int x1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({d[0].x, d[1].x, d[2].x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({d[0].y, d[1].y, d[2].y}))));
        const int y1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({d[0].y, d[1].y, d[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const cv::Point2f p(static_cast<float>(x), static_cast<float>(y));
                // The barycentric weights allow a little negative slack, so pixels on shared edges
                // are filled and leave no gaps; a later triangle overwrites an earlier one.
                const float w0 = (d[1] - p).cross(d[2] - p) / area;
                const float w1 = (d[2] - p).cross(d[0] - p) / area;
                const float w2 = 1.f - w0 - w1;
                if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f)
                    continue;
                mapX.at<float>(y, x) = static_cast<float>(m[0] * x + m[1] * y + m[2]);
                mapY.at<float>(y, x) = static_cast<float>(m[3] * x + m[4] * y + m[5]);
                cover.at<std::uint8_t>(y, x) = 255;
            }
        }
    }
    cv::Mat warped;
    cv::remap(bgr, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    // Outside the face: the face's mean colour, blended in over a feathered border.
    const cv::Scalar skin = cv::mean(warped, cover);
    warped.setTo(skin, ~cover);
    // With size 512 the feather is 10: the erosion pulls alpha 10 pixels inside the covered area
    // and the blur (sigma 5) softens it. Below size 96 the feather stays at 2.
    const int feather = std::max(2, size / 48);
    cv::Mat alpha;
    cv::erode(cover, alpha, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * feather + 1, 2 * feather + 1)));
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), feather / 2.0);
    cv::Mat out;
    // The result is BGRA, with the feathered coverage as its alpha.
    cv::cvtColor(warped, out, cv::COLOR_BGR2BGRA);
    cv::Mat channels[4];
    cv::split(out, channels);
    channels[3] = alpha;
    cv::merge(channels, 4, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Mean-value coordinates

bool insidePolygon(const cv::Point2f& p, const std::vector<cv::Point2f>& polygon)
{
    bool in = false;
    // Even-odd ray test towards +x. An empty polygon runs no step and is outside. Horizontal edges
    // fail the first test, so their division never runs.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const cv::Point2f& a = polygon[i];
        const cv::Point2f& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// Weights that sum to 1 and express p as a blend of the polygon's corners.
std::vector<float> meanValueCoordinates(const cv::Point2f& p, const std::vector<cv::Point2f>& polygon)
{
    const std::size_t n = polygon.size();
    std::vector<float> out(n, 0.f);
    if (n == 0)
        return out;
    std::vector<double> sx(n), sy(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
        sx[i] = static_cast<double>(polygon[i].x) - p.x;
        sy[i] = static_cast<double>(polygon[i].y) - p.y;
        r[i] = std::hypot(sx[i], sy[i]);
        if (r[i] < 1e-9) {  // on a corner
            out[i] = 1.f;
            return out;
        }
    }
    std::vector<double> t(n);  // tan of half the angle at p between corner i and corner i + 1
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + 1) % n;
        // a is the cross product and d the dot product of the two corner vectors, so tan(half
        // angle) = (r_i * r_k - d) / a.
        const double a = sx[i] * sy[k] - sx[k] * sy[i];
        const double d = sx[i] * sx[k] + sy[i] * sy[k];
        // Collinear and pointing apart means p lies on the edge. With distances 1 and 3, corner i
        // gets 0.75 and corner k gets 0.25.
        if (std::fabs(a) < 1e-12 * r[i] * r[k] && d < 0.0) {  // on the edge from i to k
            out[i] = static_cast<float>(r[k] / (r[i] + r[k]));
            out[k] = static_cast<float>(r[i] / (r[i] + r[k]));
            return out;
        }
        t[i] = (r[i] * r[k] - d) / a;
    }
    double sum = 0.0;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each corner's weight is the sum of the half-angle tangents on both sides, divided by its
        // distance.
        w[i] = (t[(i + n - 1) % n] + t[i]) / r[i];
        sum += w[i];
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(w[i] / sum);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Collects a byte stream with integers in little-endian order.
class Bytes
{
public:
    // Copies exactly four characters, so t must hold at least four.
    void tag(const char* t) { m_b.insert(m_b.end(), t, t + 4); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Writes the float's bit pattern, in the same byte order as u32.
    void f32(float f)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, &f, sizeof v);
        u32(v);
    }
    // Moves the buffer out to the caller.
    std::vector<std::uint8_t> take() { return std::move(m_b); }

private:
    std::vector<std::uint8_t> m_b;
};

} // namespace

// Layout: tag, version, landmark count, photo width and height, face box as four floats, texture
// width and height, then the photo landmarks followed by the texture landmarks.
std::vector<std::uint8_t> faceFileBytes(const cv::Size& photo, const FaceFound& face, const Landmarks& texture,
                                        const cv::Size& textureSize)
{
    Bytes b;
    b.tag(MX_MASK_FACE_TAG);
    b.u32(MX_MASK_VERSION);
    b.u32(MX_LANDMARK_COUNT);
    b.u32(static_cast<std::uint32_t>(photo.width));
    b.u32(static_cast<std::uint32_t>(photo.height));
    b.f32(face.box.x);
    b.f32(face.box.y);
    b.f32(face.box.width);
    b.f32(face.box.height);
    b.u32(static_cast<std::uint32_t>(textureSize.width));
    b.u32(static_cast<std::uint32_t>(textureSize.height));
    for (float f : face.points)
        b.f32(f);
    for (float f : texture)
        b.f32(f);
    return b.take();
}

// One record per mesh vertex: u, v, a flag, and one weight per corner, which is 3 plus
// MX_MASK_CORNER_COUNT floats.
std::vector<std::uint8_t> mvcFileBytes(const HeadMesh& head, const Landmarks& texture)
{
    // The polygon follows the order of kMxMaskCorners, and the weights below use that same order.
    std::vector<cv::Point2f> polygon;
    for (std::uint32_t c : kMxMaskCorners)
        polygon.emplace_back(texture[2 * c], texture[2 * c + 1]);
    Bytes b;
    b.tag(MX_MASK_MVC_TAG);
    b.u32(MX_MASK_VERSION);
    b.u32(static_cast<std::uint32_t>(head.uv.size()));
    b.u32(MX_MASK_CORNER_COUNT);
    for (std::uint32_t c : kMxMaskCorners)
        b.u32(c);
    for (std::size_t i = 0; i < head.uv.size(); ++i) {
        const cv::Point2f& uv = head.uv[i];
        b.f32(uv.x);
        b.f32(uv.y);
        // The flag is 1 only where the vertex's z is positive and its texture point lies inside
        // the corner polygon; head.z has one entry per uv entry after readHeadMesh.
        b.f32(head.z[i] > 0.f && insidePolygon(uv, polygon) ? 1.f : 0.f);
        for (float w : meanValueCoordinates(uv, polygon))
            b.f32(w);
    }
    return b.take();
}

} // namespace vantel
