#include "core/ObjReader.h"

#include "core/Helpers.h"
#include "core/ObjMesh.h"
#include "core/BMesh.h"
#include "core/PolygonTriangulation.h"
#include "core/ResourceManager.h"
#include "core/Log.h"
#include "core/ProjectReads.h"
#include "platform/os/Cancel.h"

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

bool readWholeFile(const std::string &path, std::string &out)
{
    out.clear();
    // Through the project's door: a link out of the project, or a file outside it the user did
    // not agree to, is not read.
    std::string why;
    if (path.empty() || !mx::readProjectFile(toSlashPath(path), &out, &why)) {
        if (!why.empty())
            std::fprintf(stderr, "%s\n", why.c_str());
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

namespace {

/// Resolves a texture named in an MTL file: first relative to the MTL's folder, then as written.
/// Returns the path to use and whether the file exists.
void resolveTexture(const std::string &mtlPath, const std::string &written, ObjMaterial &m)
{
    m.texture = written;
    std::string candidate = toSlashPath(folderOf(mtlPath) + written);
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
        std::fprintf(stderr, "Texture not read: %s\n", why.c_str());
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
            materials.back().name = std::string(trimmed(tk.restAfterSeparator(), true));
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
            // File names may hold blanks: the name runs to a tab or the line's end.
            std::string_view rest = trimmed(tk.restAfterSeparator(), true);
            const std::size_t tab = rest.find('\t');
            if (tab != std::string_view::npos)
                rest = trimmed(rest.substr(0, tab));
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

int loadMtlFile(const std::string &mtlPath, std::vector<ObjMaterial> &materials)
{
    std::string text;
    if (!readWholeFile(mtlPath, text)) {
        std::fprintf(stderr, "Error reading file: %s\n", mtlPath.c_str());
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

// Up to this many corners a concave polygon is cut by ear clipping, which picks well-shaped
// triangles; larger ones by the sweep, whose time grows as n log n instead of n squared.
constexpr int kEarClippingCorners = 12;
// A polygon the sweep refuses (it crosses or touches itself) is ear-clipped up to this size and
// cut as a fan beyond it, so that a damaged file cannot hold the reader for long.
constexpr int kEarClippingFallbackCorners = 2000;

// The half-edge mesh's ear clipping (keeps concave polygons inside their outline); false when it
// had to leave a fan somewhere.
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

// The sweep on the polygon seen along its normal's main axis (the side it faces does not
// matter: the triangles turn the way the polygon turns).
bool sweepPolygon(const std::vector<Vec3f> &p, const Vec3f &nrm, std::vector<int> &tris)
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
    return vrk::triangulateSimplePolygon(flat, tris);
}

// Triangles of a polygon as corner numbers: a fan for convex polygons, else cut inside the
// outline (see above).
void triangulatePolygon(const std::vector<Vec3f> &p, std::vector<int> &tris)
{
    tris.clear();
    const int n = static_cast<int>(p.size());
    if (n > 3) {
        const Vec3f nrm = newellNormal(p);
        if (!isConvexPolygon(p, nrm)) {
            if (n > kEarClippingCorners && sweepPolygon(p, nrm, tris))
                return;
            if (n <= kEarClippingFallbackCorners && earClipPolygon(p, tris))
                return;
        }
    }
    tris.clear();
    for (int i = 2; i < n; ++i) {
        tris.push_back(0);
        tris.push_back(i - 1);
        tris.push_back(i);
    }
}

// The grouped reader. Vertices, normals and texture coordinates form one pool for the whole file;
// every "g" (or, in files without groups, every "o") line starts a group, and each group with
// faces becomes a mesh holding the pool entries its faces use, in file order. A "g" line may thus
// come before or after its vertices, and several groups may share one pool (as many exporters
// write them). Faces of more than three corners are triangulated inside their outline.
template <class Lines>
void readGroupedLines(Lines &lines, const ObjLineCounts &counts, const std::string &path,
                      bool recomputeNormals, std::vector<ObjMesh *> &meshes)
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
    std::vector<Vec3f> polygon;
    std::vector<int> tris;
    MessageLimiter limiter;

    std::string_view line;
    std::size_t sinceLook = 0;
    while (lines.next(line)) {
        // A user who cancels the import gets no meshes at all, and soon.
        if (++sinceLook == 4096) {
            sinceLook = 0;
            if (mx::cancelRequested())
                return;
        }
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
                groups.push_back(Group{open ? openName : std::string(), {}});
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
                    triangulatePolygon(polygon, tris);
                } else {
                    for (int i = 2; i < count; ++i)
                        tris.insert(tris.end(), {0, i - 1, i});
                }
            }
            std::vector<ObjFace> &faces = groups.back().faces;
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
            const std::string_view name = trimmed(tk.restAfterSeparator(), true);
            currentMaterial = -1;
            for (int i = static_cast<int>(materials.size()) - 1; i >= 0; --i)
                if (materials[i].name == name) {
                    currentMaterial = i;
                    break;
                }
        } else if (kw == "mtllib") {
            const std::string_view file = tk.next();
            if (file.empty()) {
                limiter.mtllibWithoutName(path, lines.lineNumber());
                continue;
            }
            mtlLib = std::string(file);
            loadMtlFile(toSlashPath(folderOf(path) + mtlLib), materials);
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

    // Each group keeps the pool entries its faces use, renumbered in pool order.
    auto compact = [](std::size_t poolSize, const std::vector<ObjFace> &faces, auto index) {
        std::vector<int> local(poolSize, -1);
        for (const ObjFace &f : faces)
            for (int k = 0; k < 3; ++k) {
                const int i = index(f, k);
                if (i >= 0 && static_cast<std::size_t>(i) < poolSize)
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
    const int materialCount = static_cast<int>(materials.size());
    for (Group &g : groups) {
        auto *m = new ObjMesh;
        m->clear();
        meshes.push_back(m);
        m->setName(g.name);
        const std::vector<int> lv = compact(allV.size(), g.faces, [](const ObjFace &f, int k) { return f.vertex[k]; });
        const std::vector<int> ln = compact(allN.size(), g.faces, [](const ObjFace &f, int k) { return f.normal[k]; });
        const std::vector<int> lt = compact(allT.size(), g.faces, [](const ObjFace &f, int k) { return f.texcoord[k]; });
        // The only group using a whole pool takes it over; others copy the entries they use.
        const bool last = &g == &groups.back();
        auto take = [&](auto &pool, const std::vector<int> &local, auto &to) {
            if (last && &g == &groups.front() && usesAll(local)) {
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
        ObjMesh *m = meshes[i];
        m->m_mtlLib = mtlLib;
        m->m_materials = materials;
        dropInvalidFaces(*m, path);
        if (recomputeNormals || m->m_normals.empty())
            m->computeNormals();
        m->updateBoundingBox();
    }
}

} // namespace

void readGroupedObj(std::string_view text, const std::string &path, bool recomputeNormals,
                    std::vector<ObjMesh *> &meshes)
{
    LineReader countPass(text.data(), text.size());
    const ObjLineCounts counts = countObjLines(countPass);
    LineReader lines(text.data(), text.size());
    readGroupedLines(lines, counts, path, recomputeNormals, meshes);
}

bool readGroupedObjFile(const std::string &path, bool recomputeNormals,
                        std::vector<ObjMesh *> &meshes)
{
    std::string text;
    if (!readWholeFile(path, text))
        return false;
    readGroupedObj(text, path, recomputeNormals, meshes);
    return !mx::cancelRequested();
}

} // namespace objio
