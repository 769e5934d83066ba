#include "core/ObjReader.h"

#include "core/Helpers.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"

#include <algorithm>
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
    std::error_code ec;
    const fs::path p(toSlashPath(path));
    if (path.empty() || !fs::is_regular_file(p, ec))
        return false;
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f)
        return false;
    const auto size = fs::file_size(p, ec);
    if (!ec)
        out.resize(static_cast<std::size_t>(size));
    std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    // The size may change under us; read whatever really is there.
    if (got == out.size()) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        got = out.size();
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        out.clear();
        return false;
    }
    out.resize(got);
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
            mesh.m_faces[out] = f;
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

template <class Lines>
void readGroupedLines(Lines &lines, const std::string &path, bool recomputeNormals,
                      std::vector<ObjMesh *> &meshes)
{
    std::vector<Vec3f> pendingV, pendingN, pendingTan;
    std::vector<Vec2f> pendingT;
    long long runV = 0, runN = 0, runT = 0;
    long long baseV = 0, baseN = 0, baseT = 0;
    int currentMaterial = -1;
    int smoothing = 0;
    std::vector<ObjMaterial> materials;
    std::string mtlLib;
    // Name of a "g" line met while no vertex was pending: it names the group that follows
    // (some exporters write "g" before the group's vertices).
    std::string nextName;
    const std::size_t firstMesh = meshes.size();
    std::vector<ObjCorner> corners;
    MessageLimiter limiter;

    auto flush = [&](const std::string &name) {
        auto *m = new ObjMesh;
        m->clear();
        meshes.push_back(m);
        m->setName(name);
        runV += static_cast<long long>(pendingV.size());
        runN += static_cast<long long>(pendingN.size());
        runT += static_cast<long long>(pendingT.size());
        m->m_vertices.swap(pendingV);
        m->m_normals.swap(pendingN);
        m->m_tangents.swap(pendingTan);
        m->m_texcoords.swap(pendingT);
        m->m_colors.assign(m->m_vertices.size(), Vec3f(0.8f, 0.8f, 0.8f));
        pendingV.clear();
        pendingN.clear();
        pendingTan.clear();
        pendingT.clear();
        nextName.clear();
    };
    auto local = [](int written, long long total, long long base) -> int {
        const int g = resolveIndex(written, static_cast<int>(std::min<long long>(total, INT_MAX)));
        return g < 0 ? -1 : static_cast<int>(g - base);
    };

    std::string_view line;
    while (lines.next(line)) {
        Tokens tk(line);
        const std::string_view kw = tk.next();
        if (kw.empty() || kw == "#")
            continue;
        bool missing = false;
        if (kw == "v") {
            if (pendingV.empty()) {
                baseV = runV;
                baseN = runN;
                baseT = runT;
            }
            Vec3f p;
            p.x = tk.nextFloat(missing);
            p.y = tk.nextFloat(missing);
            p.z = tk.nextFloat(missing);
            pendingV.push_back(p);
        } else if (kw == "vn" || kw == "vnt") {
            Vec3f n;
            n.x = tk.nextFloat(missing);
            n.y = tk.nextFloat(missing);
            n.z = tk.nextFloat(missing);
            (kw == "vn" ? pendingN : pendingTan).push_back(n);
        } else if (kw == "vt") {
            Vec2f t;
            t.u = tk.nextFloat(missing);
            t.v = tk.nextFloat(missing);
            pendingT.push_back(t);
        } else if (kw == "g") {
            const std::string name(tk.next());
            if (!pendingV.empty()) {
                flush(name);
                smoothing = 0;
            } else {
                nextName = name;
            }
        } else if (kw == "s") {
            if (trimmed(tk.restAfterSeparator(), true) != "off")
                ++smoothing;
        } else if (kw == "f") {
            // Vertices read since the last group start a group of their own, so faces never
            // index into the vertices of the previous group.
            if (meshes.size() == firstMesh || !pendingV.empty())
                flush(nextName);
            const int count = parseFaceIndices(tk.rest(), corners);
            if (count < 3)
                continue;
            const long long totalV = runV + static_cast<long long>(pendingV.size());
            const long long totalN = runN + static_cast<long long>(pendingN.size());
            const long long totalT = runT + static_cast<long long>(pendingT.size());
            ObjMesh *m = meshes.back();
            for (ObjCorner &c : corners) {
                c.v = local(c.v, totalV, baseV);
                c.n = local(c.n, totalN, baseN);
                c.t = local(c.t, totalT, baseT);
            }
            for (int i = 2; i < count; ++i) {
                ObjFace f;
                const int idx[3] = {0, i - 1, i};
                for (int k = 0; k < 3; ++k) {
                    f.vertex[k] = corners[idx[k]].v;
                    f.normal[k] = corners[idx[k]].n;
                    f.texcoord[k] = corners[idx[k]].t;
                }
                f.count = 3;
                f.material = currentMaterial;
                f.smoothingGroup = smoothing;
                m->m_faces.push_back(f);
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
                if (limiter.allow())
                    std::fprintf(stderr, "mtllib without a file name in %s at line %i\n", path.c_str(),
                                 lines.lineNumber());
                continue;
            }
            mtlLib = std::string(file);
            loadMtlFile(toSlashPath(folderOf(path) + mtlLib), materials);
            std::printf("obj_parse_mtl_file end\n");
        } else {
            if (limiter.allow())
                std::fprintf(stderr, "Unknown command '%.*s' in scene code at line %i: \"%.*s\".\n",
                             static_cast<int>(kw.size()), kw.data(), lines.lineNumber(),
                             static_cast<int>(kw.size()), kw.data());
            continue;
        }
        if (missing && limiter.allow())
            std::fprintf(stderr, "Missing number in %s at line %i (0 taken)\n", path.c_str(),
                         lines.lineNumber());
    }
    limiter.finish(path.c_str());
    if (!pendingV.empty())
        std::fprintf(stderr, "%s: %zu vertices after the last face belong to no group; dropped\n",
                     path.c_str(), pendingV.size());

    const int materialCount = static_cast<int>(materials.size());
    for (std::size_t i = firstMesh; i < meshes.size(); ++i) {
        ObjMesh *m = meshes[i];
        m->m_mtlLib = mtlLib;
        m->m_materials = materials;
        for (ObjFace &f : m->m_faces)
            if (f.material >= materialCount)
                f.material = -1;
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
    LineReader lines(text.data(), text.size());
    readGroupedLines(lines, path, recomputeNormals, meshes);
}

bool readGroupedObjFile(const std::string &path, bool recomputeNormals,
                        std::vector<ObjMesh *> &meshes)
{
    const std::string p = toSlashPath(path);
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(fs::path(p), ec))
        return false;
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f)
        return false;
    FileLineReader lines(f);
    readGroupedLines(lines, path, recomputeNormals, meshes);
    if (lines.failed())
        std::fprintf(stderr, "%s: read error; the meshes hold what was read before it\n", path.c_str());
    std::fclose(f);
    return true;
}

} // namespace objio
