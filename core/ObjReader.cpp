#include "core/ObjReader.h"

#include "core/Helpers.h"
#include "core/ObjMesh.h"
#include "core/BMesh.h"
#include "core/PolygonTriangulation.h"
#include "core/ResourceManager.h"
#include "core/Log.h"
#include "core/ProjectReads.h"
#include "platform/os/Cancel.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <cstdio>
#include <filesystem>


namespace fs = std::filesystem;

namespace objio {

void MessageLimiter::finish(const char *file) const
{
    if (m_count > kMaxLines)
        std::fprintf(stderr, "%d further unrecognised or damaged lines in %s not shown\n",
                     m_count - kMaxLines, file);
}

void MessageLimiter::mtllibWithoutName(const std::string &path, int line)
{
    if (allow())
        std::fprintf(stderr, "mtllib without a file name in %s at line %i\n", path.c_str(), line);
}

void MessageLimiter::unknownCommand(std::string_view keyword, int line)
{
    if (allow())
        std::fprintf(stderr, "Unknown command '%.*s' in scene code at line %i: \"%.*s\".\n",
                     static_cast<int>(keyword.size()), keyword.data(), line,
                     static_cast<int>(keyword.size()), keyword.data());
}

void MessageLimiter::missingNumber(const std::string &path, int line)
{
    if (allow())
        std::fprintf(stderr, "Missing number in %s at line %i (0 taken)\n", path.c_str(), line);
}

FileLineReader::FileLineReader(std::FILE *f)
    : m_file(f)
{
    m_buf.resize(std::size_t(1) << 20);
}

bool FileLineReader::fill()
{
    if (m_eof)
        return false;
    // Keep the unfinished line at the front; grow when one line fills the whole buffer.
    if (m_pos > 0) {
        std::memmove(m_buf.data(), m_buf.data() + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    if (m_len == m_buf.size())
        m_buf.resize(m_buf.size() * 2);
    const std::size_t got = std::fread(m_buf.data() + m_len, 1, m_buf.size() - m_len, m_file);
    m_len += got;
    if (got == 0) {
        m_eof = true;
        m_failed = std::ferror(m_file) != 0;
        return false;
    }
    return true;
}

bool FileLineReader::next(std::string_view &line)
{
    for (;;) {
        const char *b = m_buf.data() + m_pos;
        const std::size_t avail = m_len - m_pos;
        const char *nl = avail ? static_cast<const char *>(std::memchr(b, '\n', avail)) : nullptr;
        if (nl || (m_eof && avail > 0)) {
            const char *e = nl ? nl : b + avail;
            m_pos = nl ? static_cast<std::size_t>(nl - m_buf.data()) + 1 : m_len;
            if (e > b && e[-1] == '\r')
                --e;
            line = std::string_view(b, static_cast<std::size_t>(e - b));
            ++m_line;
            return true;
        }
        if (!fill() && m_len - m_pos == 0)
            return false;
    }
}

bool readWholeFile(const std::string &path, std::string &out, mx::ReadKind kind, std::string *why)
{
    out.clear();
    // Through the project's door: a link out of the project, or a file outside it the user did
    // not agree to, is not read.
    std::string cause;
    if (path.empty() || !mx::readProjectFile(toSlashPath(path), &out, &cause, mx::readCapOf(kind))) {
        if (!cause.empty())
            std::fprintf(stderr, "%s\n", mx::plainText(cause).c_str());
        if (why)
            *why = cause;
        out.clear();
        return false;
    }
    return true;
}

int parseFaceIndices(std::string_view text, std::vector<ObjCorner> &corners)
{
    corners.clear();
    Tokens tk(text);
    for (std::string_view t = tk.next(); !t.empty(); t = tk.next()) {
        const char *b = t.data();
        const char *e = b + t.size();
        ObjCorner c;
        c.v = parseInt(b, e);
        const char *s1 = static_cast<const char *>(std::memchr(b, '/', t.size()));
        if (s1) {
            if (s1 + 1 < e && s1[1] == '/') {
                c.n = parseInt(s1 + 2, e);
            } else {
                c.t = parseInt(s1 + 1, e);
                const char *s2 =
                    static_cast<const char *>(std::memchr(s1 + 1, '/', static_cast<std::size_t>(e - s1 - 1)));
                if (s2)
                    c.n = parseInt(s2 + 1, e);
            }
        }
        corners.push_back(c);
    }
    return static_cast<int>(corners.size());
}

namespace {

std::size_t lastSeparator(const std::string &path)
{
    const std::size_t a = path.rfind('/');
    const std::size_t b = path.rfind('\\');
    if (a == std::string::npos)
        return b == std::string::npos ? 0 : b;
    if (b == std::string::npos)
        return a;
    return std::max(a, b);
}

} // namespace

std::string folderOf(const std::string &path)
{
    const std::size_t d = lastSeparator(path);
    return d > 0 ? path.substr(0, d + 1) : std::string();
}

std::string meshNameOf(const std::string &path)
{
    const std::size_t d = lastSeparator(path);
    return d > 0 ? path.substr(d + 1) : path;
}

std::string materialLibraryPath(const std::string &objPath, std::string_view file)
{
    return toSlashPath(folderOf(objPath) + std::string(file));
}

std::string_view textureNameOf(const Tokens &afterKeyword)
{
    // File names may hold blanks: the name runs to a tab or the line's end.
    std::string_view rest = trimmed(afterKeyword.restAfterSeparator(), true);
    const std::size_t tab = rest.find('\t');
    if (tab != std::string_view::npos)
        rest = trimmed(rest.substr(0, tab));
    return rest;
}

namespace {

/// Where an MTL file's picture is looked for first: beside the material file.
std::string textureBeside(const std::string &mtlPath, const std::string &written)
{
    return toSlashPath(folderOf(mtlPath) + written);
}

} // namespace

std::vector<std::string> materialLibrariesOf(std::string_view objText, const std::string &objPath)
{
    std::vector<std::string> out;
    LineReader lines(objText.data(), objText.size());
    std::string_view line;
    while (lines.next(line)) {
        // Most lines are vertices and faces: only a line starting with "mtllib" is taken apart.
        const std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string_view::npos || line.compare(at, 6, "mtllib") != 0)
            continue;
        Tokens tk(line);
        if (tk.next() != "mtllib")
            continue;
        const std::string_view file = tk.next();
        if (file.empty())
            continue;
        std::string path = materialLibraryPath(objPath, file);
        if (std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::vector<std::string>> texturePlacesOf(std::string_view mtlText, const std::string &mtlPath)
{
    std::vector<std::vector<std::string>> out;
    LineReader lines(mtlText.data(), mtlText.size());
    std::string_view line;
    while (lines.next(line)) {
        Tokens tk(line);
        const std::string_view kw = tk.next();
        if (kw != "map_Ka" && kw != "map_Kd")
            continue;
        const std::string written = toSlashPath(std::string(textureNameOf(tk)));
        if (!written.empty())
            out.push_back({textureBeside(mtlPath, written), written});
    }
    return out;
}

namespace {

/// Resolves a texture named in an MTL file: first relative to the MTL's folder, then as written.
/// Returns the path to use and whether the file exists.
void resolveTexture(const std::string &mtlPath, const std::string &written, ObjMaterial &m)
{
    m.texture = written;
    std::string candidate = textureBeside(mtlPath, written);
    std::fprintf(stderr, "Load Texture %s\n", candidate.c_str());
    if (!fileExists(candidate)) {
        std::fprintf(stderr, "Relate path does not exist, Try Absolute path!\n");
        candidate = written;
        if (!fileExists(candidate)) {
            std::fprintf(stderr, "Load Texture %s\n", candidate.c_str());
            std::fprintf(stderr, "Absolute path does not exist!\n");
            return;
        }
    }
    // A name in a material file is outside input: a picture the project may not read (outside
    // its folder without the user's consent, or through a link out of it) is left out, named.
    std::string why;
    if (!mx::isReadableProjectFile(candidate, &why)) {
        std::fprintf(stderr, "Texture not read: %s\n", mx::plainText(why).c_str());
        // Nor is its name taken on (a sub-mesh made from the material would keep naming it).
        m.texture.clear();
        return;
    }
    m.texture = candidate;
    ResourceManager::getInstance()->addTex(candidate);
}

} // namespace

void parseMtl(std::string_view text, const std::string &mtlPath,
              std::vector<ObjMaterial> &materials)
{
    materials.clear();
    LineReader lines(text.data(), text.size());
    MessageLimiter limiter;
    std::string_view line;
    while (lines.next(line)) {
        Tokens tk(line);
        const std::string_view kw = tk.next();
        if (kw.empty() || kw == "#" || kw == "//")
            continue;
        if (kw == "newmtl") {
            materials.emplace_back();
            // The name is the rest of the line, blanks and all.
            materials.back().name = std::string(tk.restAfterSeparator());
            continue;
        }
        ObjMaterial *m = materials.empty() ? nullptr : &materials.back();
        bool missing = false;
        if (m && (kw == "Ka" || kw == "Kd" || kw == "Ks")) {
            Vec3f &c = kw == "Ka" ? m->Ka : kw == "Kd" ? m->Kd : m->Ks;
            c.x = tk.nextFloat(missing);
            c.y = tk.nextFloat(missing);
            c.z = tk.nextFloat(missing);
        } else if (m && kw == "Ns") {
            m->Ns = tk.nextFloat(missing);
        } else if (m && (kw == "Tr" || kw == "d")) {
            m->Tr = tk.nextFloat(missing);
        } else if (m && kw == "r") {
            m->r = tk.nextFloat(missing);
        } else if (m && kw == "ra") {
            m->ra = tk.nextFloat(missing);
        } else if (m && kw == "sharpness") {
            m->sharpness = tk.nextFloat(missing);
        } else if (m && kw == "Ni") {
            m->Ni = tk.nextFloat(missing);
        } else if (m && kw == "illum") {
            // The lighting model is not used.
        } else if (m && (kw == "map_Ka" || kw == "map_Kd")) {
            const std::string_view rest = textureNameOf(tk);
            if (rest.empty()) {
                if (limiter.allow())
                    std::fprintf(stderr, "Texture line without a file name in material file %s at line %i\n",
                                 mtlPath.c_str(), lines.lineNumber());
                continue;
            }
            resolveTexture(mtlPath, toSlashPath(std::string(rest)), *m);
        } else {
            if (limiter.allow())
                std::fprintf(stderr, "Unknown command '%.*s' in material file %s at line %i:\n\t%.*s\n",
                             static_cast<int>(kw.size()), kw.data(), mtlPath.c_str(),
                             lines.lineNumber(), static_cast<int>(line.size()), line.data());
            continue;
        }
        if (missing && limiter.allow())
            std::fprintf(stderr, "Missing value in material file %s at line %i (0 taken)\n",
                         mtlPath.c_str(), lines.lineNumber());
    }
    limiter.finish(mtlPath.c_str());
}

int findMaterial(const std::vector<ObjMaterial> &materials, std::string_view name)
{
    for (int i = static_cast<int>(materials.size()) - 1; i >= 0; --i)
        if (materials[static_cast<std::size_t>(i)].name == name)
            return i;
    const std::string_view bare = trimmed(name, true);
    for (int i = static_cast<int>(materials.size()) - 1; i >= 0; --i)
        if (trimmed(materials[static_cast<std::size_t>(i)].name, true) == bare)
            return i;
    return -1;
}

int loadMtlFile(const std::string &mtlPath, std::vector<ObjMaterial> &materials,
                std::vector<mx::LeftOutRead> *unread)
{
    std::string text, why;
    // A material library is read as one whatever its name (an OBJ may name "m.bin").
    if (!readWholeFile(mtlPath, text, mx::ReadKind::Material, &why)) {
        std::fprintf(stderr, "Error reading file: %s\n", mtlPath.c_str());
        std::error_code ec;
        if (unread && !why.empty() && fs::exists(fs::symlink_status(fs::path(mtlPath), ec)))
            unread->push_back({mtlPath, why});
        return 0;
    }
    parseMtl(text, mtlPath, materials);
    return 1;
}

namespace {

/// Drops faces whose corners name no vertex of the mesh and clears texture-coordinate and
/// normal indices outside their lists. Returns the number of faces dropped.
int validateFaces(ObjMesh &mesh)
{
    const int nv = static_cast<int>(mesh.m_vertices.size());
    const int nt = static_cast<int>(mesh.m_texcoords.size());
    const int nn = static_cast<int>(mesh.m_normals.size());
    std::size_t out = 0;
    int dropped = 0;
    for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
        ObjFace &f = mesh.m_faces[i];
        bool ok = true;
        for (int k = 0; k < f.count; ++k) {
            if (f.vertex[k] < 0 || f.vertex[k] >= nv) {
                ok = false;
                break;
            }
            if (f.texcoord[k] >= nt)
                f.texcoord[k] = -1;
            if (f.normal[k] >= nn)
                f.normal[k] = -1;
        }
        if (!ok) {
            ++dropped;
            continue;
        }
        if (out != i)
            mesh.m_faces[out] = std::move(f);
        ++out;
    }
    mesh.m_faces.resize(out);
    return dropped;
}

} // namespace

int dropInvalidFaces(ObjMesh &mesh, const std::string &path)
{
    const int dropped = validateFaces(mesh);
    if (dropped > 0)
        std::fprintf(stderr, "%s: %d faces name vertices that do not exist; they are left out\n",
                     path.c_str(), dropped);
    return dropped;
}

namespace {

// The polygon's Newell normal (its length is twice the area).
Vec3f newellNormal(const std::vector<Vec3f> &p)
{
    const std::size_t n = p.size();
    Vec3f nrm(0, 0, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3f &a = p[i];
        const Vec3f &b = p[(i + 1) % n];
        nrm.x += (a.y - b.y) * (a.z + b.z);
        nrm.y += (a.z - b.z) * (a.x + b.x);
        nrm.z += (a.x - b.x) * (a.y + b.y);
    }
    return nrm;
}

// True when the polygon (corner positions) is convex in its own plane, so that a fan is exact.
bool isConvexPolygon(const std::vector<Vec3f> &p, const Vec3f &nrm)
{
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3f e0 = p[i] - p[(i + n - 1) % n];
        const Vec3f e1 = p[(i + 1) % n] - p[i];
        if (e0.cross(e1).dot(nrm) < 0.0f)
            return false;
    }
    return true;
}

// Up to this many corners a concave polygon is first cut by ear clipping, which picks
// well-shaped triangles; its result is kept only when it covers the polygon exactly once.
constexpr int kEarClippingCorners = 12;
// A polygon the sweep refuses (it crosses itself) is ear-clipped up to this size and cut as a
// fan beyond it, so that a damaged file cannot hold the reader for long.
constexpr int kEarClippingFallbackCorners = 2000;
// The work (a unit a line; long faces count more) between two looks at the cancel flag: a few
// milliseconds of reading.
constexpr std::size_t kCancelLookWork = 4096;

// The half-edge mesh's ear clipping (keeps concave polygons inside their outline where it can);
// false when it had to leave a fan somewhere.
bool earClipPolygon(const std::vector<Vec3f> &p, std::vector<int> &tris)
{
    const int n = static_cast<int>(p.size());
    vrk::BMesh bm;
    bm.init_pools(n, 2 * n, 3 * n, n);
    std::vector<vrk::BMeshVert *> verts;
    std::unordered_map<const vrk::BMeshVert *, int> corner;
    for (int i = 0; i < n; ++i) {
        verts.push_back(bm.create_vert(p[static_cast<std::size_t>(i)]));
        corner[verts.back()] = i;
    }
    vrk::BMeshFace *f = bm.create_face_from_verts(verts.data(), n);
    if (!f)
        return false;
    bm.triangulate_face(f, nullptr);
    vrk::BMeshIter it;
    for (vrk::BMeshFace *g = bm.first_face(&it); g; g = static_cast<vrk::BMeshFace *>(bm.iter_next(&it))) {
        const vrk::BMeshLoop *l0 = g->l_first;
        const vrk::BMeshLoop *l = l0->next;
        for (int k = 1; k + 1 < g->len; ++k, l = l->next) {
            tris.push_back(corner[l0->v]);
            tris.push_back(corner[l->v]);
            tris.push_back(corner[l->next->v]);
        }
    }
    if (static_cast<int>(tris.size()) == 3 * (n - 2))
        return true;
    tris.clear();
    return false;
}

// The polygon seen along its normal's main axis.
std::vector<vrk::PolygonPoint> flattened(const std::vector<Vec3f> &p, const Vec3f &nrm)
{
    const float ax = std::fabs(nrm.x), ay = std::fabs(nrm.y), az = std::fabs(nrm.z);
    std::vector<vrk::PolygonPoint> flat;
    flat.reserve(p.size());
    for (const Vec3f &c : p) {
        if (az >= ax && az >= ay)
            flat.push_back({c.x, c.y});
        else if (ax >= ay)
            flat.push_back({c.y, c.z});
        else
            flat.push_back({c.z, c.x});
    }
    return flat;
}

// The sweep on the flattened polygon (the side it faces does not matter: the triangles turn the
// way the polygon turns). The sweep checks its own result: the triangles cover the polygon's
// area exactly once, or it refuses.
bool sweepPolygon(const std::vector<Vec3f> &p, const Vec3f &nrm, std::vector<int> &tris)
{
    return vrk::triangulateSimplePolygon(flattened(p, nrm), tris);
}

// The sweep's check on another cut: every triangle turns the way the polygon turns and together
// they cover its area exactly once (one outside the outline, or two overlapping, add to the sum).
bool coversOnce(const std::vector<Vec3f> &p, const Vec3f &nrm, const std::vector<int> &tris)
{
    const std::vector<vrk::PolygonPoint> f = flattened(p, nrm);
    const std::size_t n = f.size();
    auto orient = [&f](int a, int b, int c) {
        const vrk::PolygonPoint &A = f[static_cast<std::size_t>(a)], &B = f[static_cast<std::size_t>(b)],
                                &C = f[static_cast<std::size_t>(c)];
        return (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    };
    double twiceArea = 0, scale = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const vrk::PolygonPoint &a = f[k], &b = f[k + 1 == n ? 0 : k + 1];
        twiceArea += a.x * b.y - a.y * b.x;
        scale += std::fabs(a.x * b.y) + std::fabs(a.y * b.x);
    }
    if (!std::isfinite(twiceArea) || twiceArea == 0 || tris.size() != 3 * (n - 2))
        return false;
    const double sign = twiceArea < 0 ? -1.0 : 1.0;
    double sum = 0;
    for (std::size_t k = 0; k + 2 < tris.size(); k += 3) {
        const double t = sign * orient(tris[k], tris[k + 1], tris[k + 2]);
        if (t < 0)
            return false;
        sum += t;
    }
    return std::fabs(sum - std::fabs(twiceArea)) <= 1e-9 * scale + 1e-12 * static_cast<double>(n) * scale;
}

// True when two corners of the polygon lie on one point (a hole joined by a bridge).
bool hasCoincidentCorners(const std::vector<Vec3f> &p)
{
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i + 1; j < p.size(); ++j)
            if (p[i].x == p[j].x && p[i].y == p[j].y && p[i].z == p[j].z)
                return true;
    return false;
}

void fan(int n, std::vector<int> &tris)
{
    tris.clear();
    tris.reserve(3 * static_cast<std::size_t>(std::max(n - 2, 0)));
    for (int i = 2; i < n; ++i) {
        tris.push_back(0);
        tris.push_back(i - 1);
        tris.push_back(i);
    }
}

/// What cutting a polygon of n corners costs, in the units the reader counts its work in (one
/// unit a line): how soon after it the reader looks at the cancel flag again.
std::size_t cuttingWork(std::size_t n, bool quadratic)
{
    if (quadratic)
        return n * n / 8;
    std::size_t log = 1;
    while ((std::size_t(1) << log) < n)
        ++log;
    return n * log / 4;
}

// The loops a closed walk of corners makes between its visits to one point: a face that touches
// itself at a corner (two squares sharing a corner, a square with a slit cut into it) is such a
// walk, and each loop is a polygon of its own. Every loop holds the walk's corners from one visit
// of a point to the next visit of that point, none of them twice; corner numbers are the walk's.
// Loops of fewer than 3 corners (a slit walked there and back) are left out: they enclose nothing.
std::vector<std::vector<int>> lobesOfWalk(const std::vector<Vec3f> &p)
{
    auto less = [&p](int a, int b) {
        const Vec3f &u = p[static_cast<std::size_t>(a)], &v = p[static_cast<std::size_t>(b)];
        return u.x != v.x ? u.x < v.x : u.y != v.y ? u.y < v.y : u.z < v.z;
    };
    // Each corner's first corner on the same point (sorted once: n log n).
    const int n = static_cast<int>(p.size());
    std::vector<int> order(static_cast<std::size_t>(n)), point(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), less);
    for (std::size_t k = 0; k < order.size(); ++k)
        point[static_cast<std::size_t>(order[k])] =
            k > 0 && !less(order[k - 1], order[k]) ? point[static_cast<std::size_t>(order[k - 1])] : order[k];

    std::vector<std::vector<int>> lobes;
    std::vector<int> open;                                   // corners walked and not yet closed
    std::vector<int> openAt(static_cast<std::size_t>(n), -1); // a point's place in open
    auto close = [&lobes](std::vector<int> lobe) {
        if (lobe.size() >= 3)
            lobes.push_back(std::move(lobe));
    };
    for (int i = 0; i < n; ++i) {
        const int at = openAt[static_cast<std::size_t>(point[static_cast<std::size_t>(i)])];
        if (at >= 0) {
            std::vector<int> lobe(open.begin() + at, open.end());
            for (std::size_t k = static_cast<std::size_t>(at) + 1; k < open.size(); ++k)
                openAt[static_cast<std::size_t>(point[static_cast<std::size_t>(open[k])])] = -1;
            open.resize(static_cast<std::size_t>(at) + 1);
            close(std::move(lobe));
            continue;
        }
        openAt[static_cast<std::size_t>(point[static_cast<std::size_t>(i)])] = static_cast<int>(open.size());
        open.push_back(i);
    }
    close(std::move(open));
    return lobes;
}

// Twice the area of the polygon seen along nrm, signed by its turning about nrm.
double twiceAreaAlong(const std::vector<Vec3f> &p, const Vec3f &nrm)
{
    const Vec3f own = newellNormal(p);
    return double(own.x) * nrm.x + double(own.y) * nrm.y + double(own.z) * nrm.z;
}

// Cuts a polygon without corners repeated next to each other into triangles that cover it
// exactly once, each turning the way the polygon turns: a convex one as a fan, a small concave
// one by ear clipping, any other simple one (one with a hole joined to the outline by a bridge
// walked both ways included) by the sweep. Every cut is checked; false when none covers the
// polygon exactly once (it crosses or touches itself). repeats: two corners lie on one point.
bool cutExactly(const std::vector<Vec3f> &poly, bool repeats, std::vector<int> &tris)
{
    tris.clear();
    const int m = static_cast<int>(poly.size());
    const Vec3f nrm = newellNormal(poly);
    if (m == 3 || isConvexPolygon(poly, nrm)) {
        fan(m, tris);
        // Four corners turning one way round, none on another's point, wind once: a convex
        // quad. More corners may wind twice (a five-pointed star), and a repeated point may
        // join two loops: their fan is checked.
        if (m == 3 || (m == 4 && !repeats) || coversOnce(poly, nrm, tris))
            return true;
        tris.clear();
    }
    if (m <= kEarClippingCorners && !repeats && earClipPolygon(poly, tris) && coversOnce(poly, nrm, tris))
        return true;
    tris.clear();
    if (sweepPolygon(poly, nrm, tris))
        return true;
    tris.clear();
    return false;
}

// A face touching itself at corners, cut loop by loop (its lobes, from lobesOfWalk). False, with
// tris empty, when it is not such a face: a loop that turns against the face (a hole joined by a
// bridge, or a face crossing itself into a figure of eight) or one that cannot be cut exactly.
bool cutLobes(const std::vector<Vec3f> &poly, const std::vector<std::vector<int>> &lobes, std::vector<int> &tris)
{
    tris.clear();
    const Vec3f nrm = newellNormal(poly);
    const double faceArea = twiceAreaAlong(poly, nrm);
    if (!(faceArea > 0))
        return false;
    std::vector<Vec3f> corners;
    std::vector<int> cut;
    for (const std::vector<int> &lobe : lobes) {
        corners.clear();
        for (int i : lobe)
            corners.push_back(poly[static_cast<std::size_t>(i)]);
        const double area = twiceAreaAlong(corners, nrm);
        if (std::fabs(area) <= 1e-7 * faceArea)
            continue;  // a loop that encloses nothing (a slit of several corners)
        if (area < 0 || !cutExactly(corners, false, cut)) {
            tris.clear();
            return false;
        }
        for (int t : cut)
            tris.push_back(lobe[static_cast<std::size_t>(t)]);
    }
    return !tris.empty();
}

// Triangles of a polygon as corner numbers. Corners equal to the one before them (a first corner
// written again at the end, a doubled corner) are passed over. The cut covers the polygon exactly
// once with triangles turning its way (cutExactly); a polygon that touches itself at a corner is
// cut into the loops it makes there, each of them exactly (cutLobes). Only one that crosses
// itself, which no cut covers once, is ear-clipped when small enough, else fanned.
// beforeQuadratic runs before a cut whose time grows with the square of the corners.
template <class BeforeQuadratic>
void triangulatePolygon(const std::vector<Vec3f> &corners, std::vector<Vec3f> &p, std::vector<int> &kept,
                        std::vector<int> &tris, BeforeQuadratic beforeQuadratic)
{
    tris.clear();
    const int all = static_cast<int>(corners.size());
    if (all <= 3) {
        fan(all, tris);
        return;
    }
    auto repeatsBefore = [&corners, all](int i) {
        const Vec3f &c = corners[static_cast<std::size_t>(i)];
        const Vec3f &before = corners[static_cast<std::size_t>(i == 0 ? all - 1 : i - 1)];
        return c.x == before.x && c.y == before.y && c.z == before.z;
    };
    kept.clear();
    p.clear();
    int firstRepeat = 0;
    while (firstRepeat < all && !repeatsBefore(firstRepeat))
        ++firstRepeat;
    if (firstRepeat < all) {
        for (int i = 0; i < all; ++i) {
            if (repeatsBefore(i))
                continue;
            kept.push_back(i);
            p.push_back(corners[static_cast<std::size_t>(i)]);
        }
        if (p.size() < 3) {
            // Nothing left: the corners are those of the face.
            kept.clear();
        }
    }
    const std::vector<Vec3f> &poly = kept.empty() ? corners : p;
    const int m = static_cast<int>(poly.size());
    // A face that passes a point twice is cut at that point into its loops first: cut whole, the
    // loops would be joined by triangles of no area. (A small face is looked at pair by pair,
    // without the sorting the walk takes.)
    const bool repeats = m > kEarClippingCorners || hasCoincidentCorners(poly);
    std::vector<std::vector<int>> lobes;
    bool pinched = false;
    if (repeats) {
        lobes = lobesOfWalk(poly);
        pinched = lobes.size() != 1 || lobes[0].size() != poly.size();
    }
    bool done = (pinched && cutLobes(poly, lobes, tris)) || cutExactly(poly, pinched, tris);
    if (!done && m <= kEarClippingFallbackCorners) {
        tris.clear();
        done = beforeQuadratic(static_cast<std::size_t>(m)) && earClipPolygon(poly, tris);
    }
    if (!done)
        fan(m, tris);
    if (!kept.empty())
        for (int &t : tris)
            t = kept[static_cast<std::size_t>(t)];
}

// The grouped reader. Vertices, normals and texture coordinates form one pool for the whole file;
// every "g" (or, in files without groups, every "o") line starts a group, and each group with
// faces becomes a mesh holding the pool entries its faces use, in file order. A "g" line may thus
// come before or after its vertices, and several groups may share one pool (as many exporters
// write them). Faces of more than three corners are triangulated inside their outline.
template <class Lines>
bool readGroupedLines(Lines &lines, const ObjLineCounts &counts, const std::string &path,
                      bool recomputeNormals, std::vector<ObjMesh *> &meshes,
                      std::vector<mx::LeftOutRead> *unread)
{
    std::vector<Vec3f> allV, allN, allTan;
    std::vector<Vec2f> allT;
    allV.reserve(counts.v);
    allN.reserve(counts.vn);
    allT.reserve(counts.vt);
    // Face lines not yet read: a new group reserves room for all of them (most files hold one
    // group) and hands back what it did not use when the next group starts.
    std::size_t faceLinesLeft = counts.f;
    struct Group
    {
        std::string name;
        std::vector<ObjFace> faces;   // indices into the pools
        // The vertex pool's size when the group's first face was read.
        std::size_t poolV = 0;
    };
    std::vector<Group> groups;
    bool open = false;   // a "g" or "o" line asked for a new group
    std::string openName;
    int currentMaterial = -1;
    int smoothing = 0;
    std::vector<ObjMaterial> materials;
    std::string mtlLib;
    const std::size_t firstMesh = meshes.size();
    std::vector<ObjCorner> corners;
    std::vector<Vec3f> polygon, cutCorners;
    std::vector<int> tris, cutKept;
    MessageLimiter limiter;

    // A user who cancels the import gets no meshes at all, and soon: the flag is looked at each
    // time the work done since the last look (a unit a line, more for long faces) reaches a bound.
    std::size_t work = 0;
    bool cancelled = false;
    auto didWork = [&](std::size_t units) {
        work += units;
        if (work >= kCancelLookWork) {
            work = 0;
            cancelled = cancelled || mx::cancelRequested();
        }
        return !cancelled;
    };

    std::string_view line;
    while (lines.next(line)) {
        if (!didWork(1 + line.size() / 64))
            return false;
        Tokens tk(line);
        const std::string_view kw = tk.next();
        if (kw.empty() || kw == "#")
            continue;
        bool missing = false;
        if (kw == "v") {
            Vec3f p;
            p.x = tk.nextFloat(missing);
            p.y = tk.nextFloat(missing);
            p.z = tk.nextFloat(missing);
            allV.push_back(p);
        } else if (kw == "vn" || kw == "vnt") {
            Vec3f n;
            n.x = tk.nextFloat(missing);
            n.y = tk.nextFloat(missing);
            n.z = tk.nextFloat(missing);
            (kw == "vn" ? allN : allTan).push_back(n);
        } else if (kw == "vt") {
            Vec2f t;
            t.u = tk.nextFloat(missing);
            t.v = tk.nextFloat(missing);
            allT.push_back(t);
        } else if (kw == "g" || kw == "o") {
            open = true;
            openName = std::string(tk.next());
            smoothing = 0;
        } else if (kw == "s") {
            if (trimmed(tk.restAfterSeparator(), true) != "off")
                ++smoothing;
        } else if (kw == "f") {
            const int count = parseFaceIndices(tk.rest(), corners);
            if (open || groups.empty()) {
                if (!groups.empty())
                    groups.back().faces.shrink_to_fit();
                groups.push_back(Group{open ? openName : std::string(), {}, allV.size()});
                groups.back().faces.reserve(faceLinesLeft);
                open = false;
            }
            if (faceLinesLeft > 0)
                --faceLinesLeft;
            if (count < 3)
                continue;
            for (ObjCorner &c : corners) {
                c.v = resolveIndex(c.v, static_cast<int>(std::min<std::size_t>(allV.size(), INT_MAX)));
                c.n = resolveIndex(c.n, static_cast<int>(std::min<std::size_t>(allN.size(), INT_MAX)));
                c.t = resolveIndex(c.t, static_cast<int>(std::min<std::size_t>(allT.size(), INT_MAX)));
            }
            tris.clear();
            if (count == 3) {
                tris.insert(tris.end(), {0, 1, 2});
            } else {
                polygon.clear();
                bool placed = true;
                for (int i = 0; i < count; ++i) {
                    const int v = corners[static_cast<std::size_t>(i)].v;
                    const bool known = v >= 0 && static_cast<std::size_t>(v) < allV.size();
                    placed = placed && known;
                    polygon.push_back(known ? allV[static_cast<std::size_t>(v)] : Vec3f());
                }
                if (placed) {
                    if (!didWork(cuttingWork(polygon.size(), false)))
                        return false;
                    triangulatePolygon(polygon, cutCorners, cutKept, tris, [&](std::size_t n) {
                        return didWork(cuttingWork(n, true));
                    });
                    if (cancelled)
                        return false;
                } else {
                    for (int i = 2; i < count; ++i)
                        tris.insert(tris.end(), {0, i - 1, i});
                }
            }
            std::vector<ObjFace> &faces = groups.back().faces;
            // A long face makes many triangles at once: room for all of them in one step. The list
            // is left in small pages: on a virtual machine whose host takes back the memory its
            // guest frees, fresh huge pages made the import of an 8-million-corner face take
            // 9-11 s against 5.7 s in small pages.
            const std::size_t made = tris.size() / 3;
            if (faces.capacity() - faces.size() < made)
                faces.reserve(std::max(faces.size() + made, 2 * faces.capacity()));
            for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
                ObjFace &f = faces.emplace_back();
                for (int k = 0; k < 3; ++k) {
                    const ObjCorner &c = corners[static_cast<std::size_t>(tris[t + static_cast<std::size_t>(k)])];
                    f.vertex[k] = c.v;
                    f.normal[k] = c.n;
                    f.texcoord[k] = c.t;
                }
                f.count = 3;
                f.material = currentMaterial;
                f.smoothingGroup = smoothing;
            }
        } else if (kw == "usemtl") {
            currentMaterial = findMaterial(materials, tk.restAfterSeparator());
        } else if (kw == "mtllib") {
            const std::string_view file = tk.next();
            if (file.empty()) {
                limiter.mtllibWithoutName(path, lines.lineNumber());
                continue;
            }
            mtlLib = std::string(file);
            loadMtlFile(materialLibraryPath(path, mtlLib), materials, unread);
            mxTrace("obj_parse_mtl_file end\n");
        } else {
            limiter.unknownCommand(kw, lines.lineNumber());
            continue;
        }
        if (missing)
            limiter.missingNumber(path, lines.lineNumber());
    }
    limiter.finish(path.c_str());
    if (!groups.empty())
        groups.back().faces.shrink_to_fit();

    // Each group keeps the pool entries its faces use, and the vertices no face uses that were
    // read before its first face and after the previous group's first face (the vertices the
    // group's lines brought along), renumbered in pool order. Vertices read after the last group's
    // first face that no face uses belong to no group.
    auto usedByAny = [&](std::size_t poolSize, auto index) {
        std::vector<char> used(poolSize, 0);
        for (const Group &g : groups)
            for (const ObjFace &f : g.faces)
                for (int k = 0; k < 3; ++k) {
                    const int i = index(f, k);
                    if (i >= 0 && static_cast<std::size_t>(i) < poolSize)
                        used[static_cast<std::size_t>(i)] = 1;
                }
        return used;
    };
    auto vertexOf = [](const ObjFace &f, int k) { return f.vertex[k]; };
    auto normalOf = [](const ObjFace &f, int k) { return f.normal[k]; };
    auto texcoordOf = [](const ObjFace &f, int k) { return f.texcoord[k]; };
    const std::vector<char> anyV = usedByAny(allV.size(), vertexOf);
    // any: which entries some face uses (null: keep only those the group's faces use).
    auto compact = [](std::size_t poolSize, const std::vector<char> *any, std::size_t from, std::size_t to,
                      const std::vector<ObjFace> &faces, auto index) {
        std::vector<int> local(poolSize, -1);
        for (std::size_t i = from; any && i < std::min(to, poolSize); ++i)
            if (!(*any)[i])
                local[i] = 0;
        for (const ObjFace &f : faces)
            for (int k = 0; k < 3; ++k) {
                const int i = index(f, k);
                if (i >= 0 && static_cast<std::size_t>(i) < local.size())
                    local[static_cast<std::size_t>(i)] = 0;
            }
        int next = 0;
        for (int &l : local)
            if (l == 0)
                l = next++;
        return local;
    };
    // True when the group uses every pool entry, so the pool can be handed over as it is.
    auto usesAll = [](const std::vector<int> &local) {
        return local.empty() || local.back() == static_cast<int>(local.size()) - 1;
    };
    // Nothing of a cancelled read stays in the caller's list.
    auto giveUp = [&]() {
        for (std::size_t i = firstMesh; i < meshes.size(); ++i)
            delete meshes[i];
        meshes.resize(firstMesh);
        return false;
    };
    const int materialCount = static_cast<int>(materials.size());
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        if (mx::cancelRequested())
            return giveUp();
        Group &g = groups[gi];
        auto *m = new ObjMesh;
        m->clear();
        meshes.push_back(m);
        m->setName(g.name);
        const Group *before = gi > 0 ? &groups[gi - 1] : nullptr;
        const std::vector<int> lv = compact(allV.size(), &anyV, before ? before->poolV : 0, g.poolV, g.faces, vertexOf);
        // Normals and texture coordinates no face uses change nothing a mesh shows: left out.
        const std::vector<int> ln = compact(allN.size(), nullptr, 0, 0, g.faces, normalOf);
        const std::vector<int> lt = compact(allT.size(), nullptr, 0, 0, g.faces, texcoordOf);
        // The only group using a whole pool takes it over; others copy the entries they use.
        const bool only = groups.size() == 1;
        auto take = [&](auto &pool, const std::vector<int> &local, auto &to) {
            if (only && usesAll(local)) {
                to = std::move(pool);
                return;
            }
            to.reserve(local.empty() ? 0 : static_cast<std::size_t>(std::max(local.back(), 0)) + 1);
            for (std::size_t i = 0; i < local.size(); ++i)
                if (local[i] >= 0)
                    to.push_back(pool[i]);
        };
        const bool tangents = allTan.size() == allN.size();
        take(allV, lv, m->m_vertices);
        if (tangents)
            take(allTan, ln, m->m_tangents);
        take(allN, ln, m->m_normals);
        take(allT, lt, m->m_texcoords);
        auto map = [](const std::vector<int> &local, int i) {
            return i >= 0 && static_cast<std::size_t>(i) < local.size() ? local[static_cast<std::size_t>(i)] : -1;
        };
        for (ObjFace &f : g.faces) {
            for (int k = 0; k < 3; ++k) {
                f.vertex[k] = map(lv, f.vertex[k]);
                f.normal[k] = map(ln, f.normal[k]);
                f.texcoord[k] = map(lt, f.texcoord[k]);
            }
            if (f.material >= materialCount)
                f.material = -1;
        }
        m->m_faces = std::move(g.faces);
        m->m_colors.assign(m->m_vertices.size(), Vec3f(0.8f, 0.8f, 0.8f));
    }
    for (std::size_t i = firstMesh; i < meshes.size(); ++i) {
        if (mx::cancelRequested())
            return giveUp();
        ObjMesh *m = meshes[i];
        m->m_mtlLib = mtlLib;
        m->m_materials = materials;
        dropInvalidFaces(*m, path);
        if (recomputeNormals || m->m_normals.empty())
            m->computeNormals();
        m->updateBoundingBox();
    }
    return true;
}

} // namespace

bool readGroupedObj(std::string_view text, const std::string &path, bool recomputeNormals,
                    std::vector<ObjMesh *> &meshes, std::vector<mx::LeftOutRead> *unread)
{
    LineReader countPass(text.data(), text.size());
    const ObjLineCounts counts = countObjLines(countPass);
    LineReader lines(text.data(), text.size());
    return !mx::cancelRequested() && readGroupedLines(lines, counts, path, recomputeNormals, meshes, unread);
}

bool readGroupedObjFile(const std::string &path, bool recomputeNormals,
                        std::vector<ObjMesh *> &meshes, std::string *why,
                        std::vector<mx::LeftOutRead> *unread)
{
    std::string text;
    if (!readWholeFile(path, text, mx::ReadKind::Mesh, why))
        return false;
    return readGroupedObj(text, path, recomputeNormals, meshes, unread);
}

} // namespace objio
