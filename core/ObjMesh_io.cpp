// OBJ, MTL and OFF reading and writing of ObjMesh. Files are read whole and parsed by hand in the
// C locale; numbers are written in the C locale too.
#include "core/ObjMesh.h"

#include "core/Helpers.h"
#include "core/ObjReader.h"
#include "core/SafeWrite.h"
#include "core/Log.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds as a double, on a clock that never goes back.
double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

/// Counts the lines that start with each keyword the readers store, so the lists are reserved once.
/// Appends a float in printf's "%f" form, independent of the process locale.
void appendFloat(std::string &out, float value)
{
    // Fixed notation with 6 decimals matches "%f" without reading the locale, so 1.5f writes
    // "1.500000". If the conversion fails, nothing is appended.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                                 std::chars_format::fixed, 6);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

void appendInt(std::string &out, int value)
{
    char buf[16];
    // Sixteen characters hold any int; the longest, -2147483648, takes 11.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

/// Writes text to path through an exclusive temporary file renamed over it. False when anything fails.
bool writeFileAtomically(const std::string &path, const std::string &text)
{
    // The path is normalised to forward slashes; an empty result is refused, and a write error is
    // traced with its message.
    const std::string p = toSlashPath(path);
    if (p.empty())
        return false;
    std::string error;
    if (mx::writeFileQuickly(p, text, &error))
        return true;
    mxTrace("write %s: %s\n", p.c_str(), error.c_str());
    return false;
}

/// Whitespace-separated tokens of an OFF file; "#" starts a comment that runs to the line's end.
class OffScanner
{
public:
    OffScanner(const char *data, std::size_t size) : m_p(data), m_end(data + size) {}

    // Skips blanks and whole comment lines, then returns the run of characters up to the next
    // blank or '#', or false at the end of the data. "3#x" yields "3", and the next call skips
    // "#x" as a comment.
    bool token(std::string_view &out)
    {
        for (;;) {
            while (m_p < m_end && objio::isSpace(*m_p))
                ++m_p;
            if (m_p < m_end && *m_p == '#') {
                skipLine();
                continue;
            }
            break;
        }
        if (m_p >= m_end)
            return false;
        const char *b = m_p;
        while (m_p < m_end && !objio::isSpace(*m_p) && *m_p != '#')
            ++m_p;
        out = std::string_view(b, static_cast<std::size_t>(m_p - b));
        return true;
    }
    bool nextInt(long long &v)
    {
        std::string_view t;
        if (!token(t))
            return false;
        const char *b = t.data();
        // A leading '+' is stepped over because from_chars does not accept one. The whole token
        // must be used, so "12abc" fails.
        if (*b == '+')
            ++b;
        const auto r = std::from_chars(b, t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    }
    bool nextFloat(float &v)
    {
        std::string_view t;
        if (!token(t))
            return false;
        // Returns true whenever a token exists; the value is whatever parseFloat makes of it.
        v = objio::parseFloat(t.data(), t.data() + t.size());
        return true;
    }
    /// Skips the rest of the current line (a face line may carry colour values after its
    /// indices).
    void skipLine()
    {
        while (m_p < m_end && *m_p != '\n')
            ++m_p;
        if (m_p < m_end)
            ++m_p;
    }
    // Bytes not yet scanned, used to bound the header's counts.
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_p); }

private:
    const char *m_p;
    const char *m_end;
};

} // namespace

// --- OBJ --------------------------------------------------------------------------------------

namespace {

/// The single-mesh OBJ grammar over any line source; fills mesh (already cleared).
template <class Lines>
void parseObj(ObjMesh &mesh, Lines &lines, const objio::ObjLineCounts &counts, const std::string &path,
              bool flipU)
{
    // The counts from the first pass reserve each list once.
    mesh.m_vertices.reserve(counts.v);
    mesh.m_normals.reserve(counts.vn);
    mesh.m_texcoords.reserve(counts.vt);
    mesh.m_faces.reserve(counts.f);

    int currentMaterial = -1;
    int splitFaces = 0;
    std::vector<objio::ObjCorner> corners;
    objio::MessageLimiter limiter;
    std::string_view line;
    while (lines.next(line)) {
        objio::Tokens tk(line);
        const std::string_view kw = tk.next();
        if (kw.empty() || kw[0] == '#')
            continue;
        // Set by nextFloat when a number is absent; reported once per line after the line is
        // stored.
        bool missing = false;
        if (kw == "v") {
            Vec3f p;
            p.x = tk.nextFloat(missing);
            p.y = tk.nextFloat(missing);
            p.z = tk.nextFloat(missing);
            mesh.m_vertices.push_back(p);
        } else if (kw == "f") {
            // Indices are resolved against the vertices, texture coordinates and normals read so
            // far, not the file's totals.
            const int count = objio::parseFaceIndices(tk.rest(), corners);
            const int nv = static_cast<int>(mesh.m_vertices.size());
            const int nt = static_cast<int>(mesh.m_texcoords.size());
            const int nn = static_cast<int>(mesh.m_normals.size());
            for (objio::ObjCorner &c : corners) {
                c.v = objio::resolveIndex(c.v, nv);
                c.t = objio::resolveIndex(c.t, nt);
                c.n = objio::resolveIndex(c.n, nn);
            }
            auto addFace = [&](const int *idx, int n) {
                ObjFace &f = mesh.m_faces.emplace_back();
                for (int k = 0; k < n; ++k) {
                    const objio::ObjCorner &c = corners[idx[k]];
                    f.vertex[k] = c.v;
                    f.texcoord[k] = c.t;
                    f.normal[k] = c.n;
                }
                f.count = n;
                f.material = currentMaterial;
            };
            int idx[ObjFace::kMaxCorners];
            // Longer polygons become pieces made of corner 0 plus kMaxCorners-1 consecutive
            // corners, where each piece starts at the previous piece's last corner. If kMaxCorners
            // were 4, a hexagon would give {0,1,2,3} and {0,3,4,5}.
            if (count <= ObjFace::kMaxCorners) {
                for (int k = 0; k < count; ++k)
                    idx[k] = k;
                addFace(idx, count);
            } else {
                // Longer polygons are split into a fan of polygons that share corner 0.
                ++splitFaces;
                int start = 1;
                while (start < count - 1) {
                    const int last = std::min(start + ObjFace::kMaxCorners - 2, count - 1);
                    int n = 0;
                    idx[n++] = 0;
                    for (int k = start; k <= last; ++k)
                        idx[n++] = k;
                    addFace(idx, n);
                    start = last;
                }
            }
        } else if (kw == "vn") {
            Vec3f n;
            n.x = tk.nextFloat(missing);
            n.y = tk.nextFloat(missing);
            n.z = tk.nextFloat(missing);
            mesh.m_normals.push_back(n);
        } else if (kw == "vt") {
            Vec2f t;
            t.u = tk.nextFloat(missing);
            t.v = tk.nextFloat(missing);
            // Mirrors u, so 0.25 becomes 0.75.
            if (flipU)
                t.u = 1.0f - t.u;
            mesh.m_texcoords.push_back(t);
        } else if (kw == "usemtl") {
            // The index found is given to every following face until the next usemtl.
            currentMaterial = objio::findMaterial(mesh.m_materials, tk.restAfterSeparator());
        } else if (kw == "mtllib") {
            const std::string_view file = tk.next();
            if (file.empty()) {
                limiter.mtllibWithoutName(path, lines.lineNumber());
                continue;
            }
            mesh.m_mtlLib = std::string(file);
            // The library is looked up relative to the OBJ's path and its materials read into
            // m_materials.
            objio::loadMtlFile(objio::materialLibraryPath(path, mesh.m_mtlLib), mesh.m_materials);
        } else {
            // The continue skips the missing-number report, which only applies to the stored
            // keywords.
            limiter.unknownCommand(kw, lines.lineNumber());
            continue;
        }
        if (missing)
            limiter.missingNumber(path, lines.lineNumber());
    }
    limiter.finish(path.c_str());
    if (splitFaces > 0)
        std::fprintf(stderr, "%s: %d faces with more than %d corners were split\n", path.c_str(),
                     splitFaces, ObjFace::kMaxCorners);

    // Material indices are checked once all libraries are read; any index at or past the final
    // count becomes -1.
    const int materialCount = static_cast<int>(mesh.m_materials.size());
    for (ObjFace &f : mesh.m_faces)
        if (f.material >= materialCount)
            f.material = -1;
    objio::dropInvalidFaces(mesh, path);
}

void printObjSummary(const ObjMesh &m, Clock::time_point t0)
{
    mxTrace("ObjLoaded: \n");
    mxTrace("\tnumber of vertices:%d\n", static_cast<int>(m.m_vertices.size()));
    mxTrace("\tnumber of normals:%d\n", static_cast<int>(m.m_normals.size()));
    mxTrace("\tnumber of tex_uvs:%d\n", static_cast<int>(m.m_texcoords.size()));
    mxTrace("\tnumber of faces:%d\n", static_cast<int>(m.m_faces.size()));
    mxTrace("\tnumber of materials:%d\n", static_cast<int>(m.m_materials.size()));
    mxTrace("Time cost:%f\n", secondsSince(t0));
}

} // namespace

int ObjMesh::loadObj(const char *path, bool recomputeNormals, bool normalise, bool flipU)
{
    // Clearing first means a failed read leaves an empty mesh and returns 0; otherwise the result
    // is loadObjFromMemory's, which is 1.
    clear();
    const std::string p = path ? path : "";
    // The mesh is decoded from the bytes the project's door returns (never reopened by name).
    std::string text;
    if (!objio::readWholeFile(p, text, mx::ReadKind::Mesh)) {
        std::fprintf(stderr, "Error reading file: %s\n", p.c_str());
        return 0;
    }
    return loadObjFromMemory(text.data(), text.size(), p, recomputeNormals, normalise, flipU);
}

int ObjMesh::loadObjFromMemory(const char *data, std::size_t size, const std::string &path,
                               bool recomputeNormals, bool normalise, bool flipU)
{
    const auto t0 = Clock::now();
    clear();
    // Null data is parsed as empty input: an empty mesh, still returning 1.
    if (!data)
        size = 0;
    m_path = path;
    setName(objio::meshNameOf(path));
    // Two readers go over the same bytes: the first only counts lines for the reserves, the second
    // parses.
    objio::LineReader countPass(data, size);
    const objio::ObjLineCounts counts = objio::countObjLines(countPass);
    objio::LineReader lines(data, size);
    parseObj(*this, lines, counts, path, flipU);
    printObjSummary(*this, t0);
    // Normals are computed when asked for or when the file had none.
    finishLoad(recomputeNormals || m_normals.empty(), normalise);
    return 1;
}

int ObjMesh::loadMtl(const char *path)
{
    return objio::loadMtlFile(path ? path : "", m_materials);
}

void ObjMesh::finishLoad(bool computeNormalsNow, bool normalise)
{
    if (computeNormalsNow)
        computeNormals();
    // resize keeps existing flags, but every colour is reset to grey.
    m_selectionFlags.resize(m_vertices.size(), 0);
    m_colors.assign(m_vertices.size(), Vec3f(0.8f, 0.8f, 0.8f));
    updateBoundingBox();
    // The box is computed again after normalising because the positions have moved.
    if (normalise) {
        normalizeToUnitBox();
        updateBoundingBox();
    }
    m_dirty = true;
}

// --- OFF --------------------------------------------------------------------------------------

int ObjMesh::loadOff(const char *path, bool normalise)
{
    const std::string p = path ? path : "";
    std::string text;
    if (!objio::readWholeFile(p, text, mx::ReadKind::Mesh)) {
        // The mesh is cleared only on this failure path, since loadOffFromMemory clears it itself.
        clear();
        std::fprintf(stderr, "Error reading file: %s\n", p.c_str());
        return 0;
    }
    return loadOffFromMemory(text.data(), text.size(), p, normalise);
}

int ObjMesh::loadOffFromMemory(const char *data, std::size_t size, const std::string &path,
                               bool normalise)
{
    const auto t0 = Clock::now();
    clear();
    if (!data)
        size = 0;
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "error in loading off file %s: %s\n", path.c_str(), what);
        clear();
        return 0;
    };

    OffScanner in(data, size);
    std::string_view header;
    // The first token must be exactly "OFF"; any other first token is refused.
    if (!in.token(header) || header != "OFF")
        return fail("the file does not start with OFF");
    long long nv = 0, nf = 0, ne = 0;
    // The edge count is read and then unused, so a negative one is accepted.
    if (!in.nextInt(nv) || !in.nextInt(nf) || !in.nextInt(ne) || nv < 0 || nf < 0)
        return fail("bad vertex, face or edge count");
    // Every vertex needs three numbers and every face at least one, each followed by a blank:
    // counts the file cannot hold are refused before anything is allocated.
    const long long room = static_cast<long long>(in.remaining()) + 1;
    if (nv > room / 6 || nf > room / 2 || nv > INT_MAX || nf > INT_MAX)
        return fail("the counts are larger than the file");

    m_path = path;
    setName(objio::meshNameOf(path));
    m_vertices.resize(static_cast<std::size_t>(nv));
    for (Vec3f &p : m_vertices)
        if (!in.nextFloat(p.x) || !in.nextFloat(p.y) || !in.nextFloat(p.z))
            return fail("the file ends inside the vertex list");

    // The shortest face that is kept ("1 0" and a blank) takes four bytes: reserve only what the
    // rest of the file can hold, whatever the header claims.
    m_faces.reserve(static_cast<std::size_t>(
        std::min<long long>({nf, static_cast<long long>(in.remaining() / 4), 1LL << 20})));
    int dropped = 0;
    int empty = 0;
    for (long long i = 0; i < nf; ++i) {
        long long n = 0;
        if (!in.nextInt(n))
            return fail("the file ends inside the face list");
        // More than 11 corners stops the read with return 0, without clearing.
        if (n > 11) {
            std::fprintf(stderr,
                         "error in loading off file: max number of verts per face is too large: %d\n",
                         static_cast<int>(std::min<long long>(n, INT_MAX)));
            // The mesh keeps the vertices and the faces read before the face.
            return 0;
        }
        if (n < 0)
            return fail("negative corner count");
        if (n == 0) {
            // A face without corners draws nothing; left out as other readers do.
            ++empty;
            in.skipLine();
            continue;
        }
        ObjFace f;
        f.count = static_cast<int>(n);
        f.material = -1;
        bool ok = true;
        for (int k = 0; k < f.count; ++k) {
            long long v = 0;
            if (!in.nextInt(v))
                return fail("the file ends inside the face list");
            // A bad index marks the face to be dropped, but all of its indices are still read so
            // the scanner stays in step; bad corners store 0.
            if (v < 0 || v >= nv)
                ok = false;
            f.vertex[k] = ok ? static_cast<int>(v) : 0;
            f.normal[k] = -1;
            f.texcoord[k] = -1;
        }
        // The rest of the face line is skipped after its indices.
        in.skipLine();
        if (ok)
            m_faces.push_back(f);
        else
            ++dropped;
    }
    if (dropped > 0)
        std::fprintf(stderr, "%s: %d faces name vertices that do not exist; they are left out\n",
                     path.c_str(), dropped);
    if (empty > 0)
        std::fprintf(stderr, "%s: %d faces have no corners; they are left out\n", path.c_str(), empty);

    mxTrace("OffLoaded: \n");
    mxTrace("\tnumber of vertices:%d\n", static_cast<int>(m_vertices.size()));
    mxTrace("\tnumber of faces:%d\n", static_cast<int>(m_faces.size()));
    mxTrace("Time cost:%f\n", secondsSince(t0));
    // Normals are always computed, since these faces carry none.
    finishLoad(true, normalise);
    return 1;
}

// --- Writing ----------------------------------------------------------------------------------

std::string ObjMesh::objText() const
{
    std::string s;
    // Reserves a rough per-line estimate to limit reallocations.
    s.reserve(m_vertices.size() * 40 + m_normals.size() * 40 + m_texcoords.size() * 24 +
              m_faces.size() * 40 + 256);
    // m_mtlLib is written as stored, only when materials exist.
    if (!m_materials.empty())
        s += "mtllib " + m_mtlLib + "\n";
    auto vec3 = [&s](const char *kw, const Vec3f &p) {
        s += kw;
        appendFloat(s, p.x);
        s += ' ';
        appendFloat(s, p.y);
        s += ' ';
        appendFloat(s, p.z);
        s += '\n';
    };
    s += "#number of vertices: ";
    appendInt(s, static_cast<int>(m_vertices.size()));
    s += '\n';
    for (const Vec3f &p : m_vertices)
        vec3("v ", p);
    s += "#number of normals: ";
    appendInt(s, static_cast<int>(m_normals.size()));
    s += '\n';
    for (const Vec3f &n : m_normals)
        vec3("vn ", n);
    s += "#number of texcoords: ";
    appendInt(s, static_cast<int>(m_texcoords.size()));
    s += '\n';
    for (const Vec2f &t : m_texcoords) {
        s += "vt ";
        appendFloat(s, t.u);
        s += ' ';
        appendFloat(s, t.v);
        s += '\n';
    }
    const int nm = static_cast<int>(m_materials.size());
    const int nt = static_cast<int>(m_texcoords.size());
    const int nn = static_cast<int>(m_normals.size());
    // usemtl is written only when a face's valid material differs from the last one written; faces
    // with no valid material write nothing.
    int written = -1;
    for (const ObjFace &f : m_faces) {
        if (f.material != written && f.material >= 0 && f.material < nm) {
            s += "usemtl ";
            s += objio::trimmed(m_materials[f.material].name);
            s += '\n';
            written = f.material;
        }
        s += "f ";
        // The corner count is clamped to 0..kMaxCorners so the fixed arrays are not overrun.
        const int c = std::min(std::max(f.count, 0), ObjFace::kMaxCorners);
        for (int k = 0; k < c; ++k) {
            if (k > 0)
                s += ' ';
            // Indices are written 1-based, always in v/t/n form with empty parts for absent
            // indices: vertex 0 with no texture index and normal 4 gives "1//5".
            appendInt(s, f.vertex[k] + 1);
            s += '/';
            if (f.texcoord[k] >= 0 && f.texcoord[k] < nt)
                appendInt(s, f.texcoord[k] + 1);
            s += '/';
            if (f.normal[k] >= 0 && f.normal[k] < nn)
                appendInt(s, f.normal[k] + 1);
        }
        s += '\n';
    }
    return s;
}

void ObjMesh::saveObj(const char *path)
{
    const std::string p = path ? path : "";
    // A failed write throws runtime_error naming the path.
    if (!writeFileAtomically(p, objText()))
        throw std::runtime_error("Open file failed: " + p);
}

std::string ObjMesh::mtlText() const
{
    std::string s;
    auto line = [&s](const char *kw, std::initializer_list<float> values) {
        s += '\t';
        s += kw;
        for (float v : values) {
            s += ' ';
            appendFloat(s, v);
        }
        // Each line ends with a blank before the newline, such as "\tNs 10.000000 \n".
        s += " \n";
    };
    for (const ObjMaterial &m : m_materials) {
        // The blank after the name ends the line; a name read with trailing blanks is written
        // without them, so that reading and writing again gives the same bytes.
        s += "\nnewmtl ";
        s += objio::trimmed(m.name);
        s += " \n";
        line("Ns", {m.Ns});
        line("Ni", {m.Ni});
        line("Tr", {m.Tr});
        line("r", {m.r});
        line("ra", {m.ra});
        line("sharpness", {m.sharpness});
        line("Ka", {m.Ka.x, m.Ka.y, m.Ka.z});
        line("Kd", {m.Kd.x, m.Kd.y, m.Kd.z});
        line("Ks", {m.Ks.x, m.Ks.y, m.Ks.z});
        // map_Kd is written even when texture is empty.
        s += "\tmap_Kd " + m.texture + " \n";
    }
    return s;
}

void ObjMesh::saveMtl(const char *path)
{
    const std::string p = path ? path : "";
    // A failure is only printed to stderr; unlike saveObj, nothing is thrown.
    if (!writeFileAtomically(p, mtlText()))
        std::fprintf(stderr, "Error reading file: %s\n", p.c_str());
}
