// The last look at out/ before it is zipped: every file a descriptor or script names is there, and
// the bundle stays within what the preview reads (the limits of platform/tavo/BundleLimits.h).
#include "pack/PackSteps.h"

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Log.h"
#include "pack/PackController.h"
#include "platform/io/JsonParse.h"
#include "platform/tavo/BundleCounts.h"
#include "platform/tavo/BundleLimits.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

// The editor reads no picture that the preview would refuse on its own.
static_assert(ImageBuffer::kMaxSide == tavo::kMaxImageSide && ImageBuffer::kMaxPixels == tavo::kMaxImagePixels,
              "the editor's picture limits are the preview's");

namespace {

QString local8(const std::string &text)
{
    return QString::fromLocal8Bit(text.c_str());
}

bool endsWith(const std::string &s, const char *suffix)
{
    const std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

bool isPictureFile(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char *ext : {".png", ".webp", ".ktx", ".jpg", ".jpeg"})
        if (endsWith(lower, ext))
            return true;
    return false;
}

/// A name a descriptor or script gives a bundle file: no folder, one of the bundle's extensions.
const std::regex &fileNamePattern()
{
    static const std::regex pattern("[^\"'/\\\\]+\\.(png|webp|ktx|glsl|js|json|bin|mxmodel)");
    return pattern;
}

/// Script text without its comments (a name in a comment names nothing).
std::string withoutComments(const std::string &js)
{
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < js.size(); ++i) {
        const char c = js[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < js.size())
                out += js[++i];
            else if (c == quote || c == '\n')
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '/') {
            while (i < js.size() && js[i] != '\n')
                ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '*') {
            const std::size_t end = js.find("*/", i + 2);
            i = end == std::string::npos ? js.size() : end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

bool readText(const fs::path &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

/// The size a KTX 1.1 file declares for its first level.
bool ktxSize(const fs::path &path, int &width, int &height)
{
    static const unsigned char kId[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    unsigned char header[64] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(header), sizeof header) || !std::equal(kId, kId + 12, header))
        return false;
    const bool little = header[12] == 0x01;
    auto word = [&](int at) {
        const unsigned char *p = header + at;
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
    };
    const std::uint32_t w = word(36), h = std::max<std::uint32_t>(1, word(40));
    if (w == 0 || w > (1u << 30) || h > (1u << 30))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

bool pictureSize(const fs::path &path, int &width, int &height)
{
    if (endsWith(path.filename().string(), ".ktx"))
        return ktxSize(path, width, height);
    return ImageBuffer::readSize(path.string(), width, height);
}

/// Who names which file: the descriptors and scripts of out/ read as the preview reads them.
struct Names
{
    /// file -> the descriptors or scripts that name it
    std::map<std::string, std::set<std::string>> namedBy;
    /// file -> the items (node, mesh, drawcall names) it belongs to
    std::map<std::string, std::set<std::string>> items;

    void add(const std::string &file, const std::string &by, const std::string &item)
    {
        namedBy[file].insert(by);
        if (!item.empty())
            items[file].insert(item);
    }

    /// Walks a JSON value: every string that is a file name is named by descriptor, for the
    /// nearest enclosing object's "name".
    void walk(const rapidjson::Value &v, const std::string &descriptor, const std::string &item)
    {
        if (v.IsString()) {
            const std::string s(v.GetString(), v.GetStringLength());
            if (std::regex_match(s, fileNamePattern()) && !(descriptor == "config.json" && s == "hand.mxmodel"))
                add(s, descriptor, item);
        } else if (v.IsArray()) {
            for (const auto &e : v.GetArray())
                walk(e, descriptor, item);
        } else if (v.IsObject()) {
            std::string own = item;
            if (v.HasMember("name") && v["name"].IsString())
                own = v["name"].GetString();
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m)
                walk(m->value, descriptor, own);
        }
    }
};

/// The items that use a file, for a message: " (the items a, b)" or " (named by x.json)".
QString usedBy(const Names &names, const std::string &file)
{
    const auto items = names.items.find(file);
    if (items != names.items.end() && !items->second.empty()) {
        QStringList list;
        for (const std::string &i : items->second)
            list << local8(i);
        return PackController::tr(" (used by %1)").arg(list.join(QStringLiteral(", ")));
    }
    const auto by = names.namedBy.find(file);
    if (by != names.namedBy.end() && !by->second.empty()) {
        QStringList list;
        for (const std::string &i : by->second)
            list << local8(i);
        return PackController::tr(" (named by %1)").arg(list.join(QStringLiteral(", ")));
    }
    return QString();
}


/// What the preview decodes of the bundle's meshes, animations and scripts, counted as its reader
/// counts (BundleCounts.h); each limit that would be crossed is a problem naming the item.
struct Decoded
{
    long long vertices = 0, indices = 0, shapeValues = 0, keyFloats = 0;
    long long bytes = 0;  ///< what the reader takes of its budget for them, at least
    bool meshLimit = false, shapeLimit = false, keyLimit = false;
    QString largest;  ///< the item that takes the most of bytes
    long long largestBytes = -1;

    void took(const QString &item, long long before)
    {
        if (bytes - before > largestBytes) {
            largestBytes = bytes - before;
            largest = item;
        }
    }
};

void countDrawcalls(const rapidjson::Document &doc, const QString &item, const std::vector<std::int16_t> &deltas,
                    const std::vector<std::int32_t> &add, const std::vector<std::int32_t> &padd,
                    const std::vector<float> &stat, Decoded &d, QStringList &problems);

void countMeshFile(const std::map<std::string, fs::path> &files, const Names &names, const std::string &mesh,
                   Decoded &d, QStringList &problems)
{
    const auto json = files.find(mesh + ".json"), bin = files.find(mesh + ".bin");
    if (json == files.end())
        return;
    const QString item = local8(mesh) + usedBy(names, mesh + ".bin");
    std::string text, data;
    rapidjson::Document doc;
    if (bin == files.end() || !readText(json->second, text) || !readText(bin->second, data) || !mx::parseJson(text, doc)) {
        problems << PackController::tr("The mesh %1 cannot be read: the preview needs a readable %2.json and %2.bin.")
                        .arg(item, local8(mesh));
        return;
    }
    std::vector<std::int16_t> deltas;
    std::vector<std::int32_t> add, padd;
    std::vector<float> stat;
    if (!doc.IsObject() || !tavo::binSection(data, doc, "ofs_bs_deltas", deltas)
        || !tavo::binSection(data, doc, "ofs_bs_add_ranges", add) || !tavo::binSection(data, doc, "ofs_bs_padd_ranges", padd)
        || !tavo::binSection(data, doc, "ofs_vbo_static", stat)) {
        problems << PackController::tr("The mesh %1 has a bad section table in %2.json.").arg(item, local8(mesh));
        return;
    }
    if (!doc.HasMember("drawcalls") || !doc["drawcalls"].IsArray())
        return;
    const long long before = d.bytes;
    countDrawcalls(doc, item, deltas, add, padd, stat, d, problems);
    d.took(PackController::tr("the mesh %1").arg(item), before);
}

void countDrawcalls(const rapidjson::Document &doc, const QString &item, const std::vector<std::int16_t> &deltas,
                    const std::vector<std::int32_t> &add, const std::vector<std::int32_t> &padd,
                    const std::vector<float> &stat, Decoded &d, QStringList &problems)
{
    for (const auto &dc : doc["drawcalls"].GetArray()) {
        const tavo::DrawcallSize size(dc);
        if (size.skipped())
            continue;
        const std::string name = dc.HasMember("name") && dc["name"].IsString() ? dc["name"].GetString() : std::string();
        d.vertices += size.vertices;
        d.indices += 3 * size.triangles;
        if (!d.meshLimit && (d.vertices > tavo::kMaxVertices || d.indices > tavo::kMaxIndices)) {
            d.meshLimit = true;
            problems << PackController::tr("The mesh %1 (drawcall %2) brings the meshes of the bundle to %3 vertices and "
                                           "%4 triangles, more than the preview reads (%5 vertices, %6 triangles).")
                            .arg(item, local8(name))
                            .arg(d.vertices)
                            .arg(d.indices / 3)
                            .arg(tavo::kMaxVertices)
                            .arg(tavo::kMaxIndices / 3);
        }
        d.bytes += size.decodedBytes();
        if (tavo::descriptorInt(dc, "is_dynamic")) {
            const tavo::ShapeRuns runs(dc, size.vertices, size.comps, static_cast<std::int64_t>(deltas.size()), add, padd);
            if (!runs.none() && runs.count > tavo::kMaxShapes) {
                problems << PackController::tr("The mesh %1 (drawcall %2) has %3 blend shapes, more than the preview "
                                               "reads in one drawcall (%4).")
                                .arg(item, local8(name))
                                .arg(runs.count)
                                .arg(tavo::kMaxShapes);
            } else if (!runs.none() && !d.shapeLimit) {
                if (!runs.look(d.shapeValues)) {
                    d.shapeLimit = true;
                    problems << PackController::tr("The blend shapes of the mesh %1 (drawcall %2) bring the bundle to "
                                                   "more than %3 blend-shape values, more than the preview reads.")
                                    .arg(item, local8(name))
                                    .arg(tavo::kMaxShapeValues);
                } else {
                    for (std::int64_t k = 0; k < runs.listed(); ++k)
                        d.bytes += runs.moved(k, deltas) * 8;
                }
            }
        }
        if (dc.HasMember("alt_streams") && dc["alt_streams"].IsArray()) {
            std::set<int> offsets;  // names of one stretch share one copy
            for (const auto &a : dc["alt_streams"].GetArray()) {
                const int ofs = tavo::descriptorInt(a, "ofs");
                const std::size_t count = static_cast<std::size_t>(size.vertices) * 4;
                if (tavo::descriptorInt(a, "channels") != 4 || !offsets.insert(ofs).second || ofs < 0
                    || static_cast<std::size_t>(ofs) > stat.size() * sizeof(float)
                    || count > (stat.size() * sizeof(float) - static_cast<std::size_t>(ofs)) / sizeof(float))
                    continue;
                d.bytes += static_cast<long long>(count * sizeof(float));
            }
        }
    }
}

void countAnimations(const std::map<std::string, fs::path> &files, Decoded &d, QStringList &problems)
{
    const auto binding = files.find("binding.json");
    std::string text;
    rapidjson::Document doc;
    if (binding == files.end() || !readText(binding->second, text) || !mx::parseJson(text, doc) || !doc.IsObject())
        return;
    std::set<std::string> seen;
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
        // A name given twice names one animation: the first binding holds.
        if (!m->value.IsString() || !seen.insert(m->name.GetString()).second)
            continue;
        const std::string name = m->name.GetString();
        if (seen.size() > tavo::kMaxAnimations) {
            problems << PackController::tr("binding.json names %1 animations or more, more than the preview reads (%2); "
                                           "the first left over is %3.")
                            .arg(qulonglong(seen.size()))
                            .arg(qulonglong(tavo::kMaxAnimations))
                            .arg(local8(name));
            return;
        }
        const auto json = files.find(name + ".json"), dq = files.find(name + "_dq.bin");
        rapidjson::Document desc;
        std::error_code ec;
        if (json == files.end() || dq == files.end() || !readText(json->second, text) || !mx::parseJson(text, desc))
            continue;  // the preview leaves its mesh in the bind pose
        const long long n = tavo::animationKeyFloats(tavo::descriptorInt(desc, "frame_num"),
                                                     tavo::descriptorInt(desc, "cluster_num"));
        if (n == 0)
            continue;
        if (!d.keyLimit && n > tavo::kMaxKeyFloats - d.keyFloats) {
            d.keyLimit = true;
            problems << PackController::tr("The animation %1 brings the animations of the bundle to %2 key values, more "
                                           "than the preview reads (%3).")
                            .arg(local8(name))
                            .arg(d.keyFloats + n)
                            .arg(tavo::kMaxKeyFloats);
        }
        // Keys shorter than their size are left out by the preview, and count for nothing.
        const std::uintmax_t dqBytes = fs::file_size(dq->second, ec);
        if (!ec && static_cast<std::uintmax_t>(n) * 2 <= dqBytes) {
            d.keyFloats += n;
            d.bytes += n * 4;
            d.took(PackController::tr("the animation %1").arg(local8(name)), d.bytes - n * 4);
        }
    }
}

} // namespace

PackResult mxpack::checkBundleFiles(const PackContext &context, long long *decodedBytes)
{
    const fs::path out = fs::path(toSlashPath(context.outFolder));
    std::error_code ec;
    // The bundle's files by name: the preview looks entries up without their folders.
    std::map<std::string, fs::path> files;
    std::map<std::string, std::uintmax_t> sizes;
    std::size_t entries = 0;
    for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc))
            continue;
        ++entries;
        const std::string name = it->path().filename().string();
        files.emplace(name, it->path());
        sizes[name] = it->file_size(fileEc);
    }

    Names names;
    for (const auto &file : files) {
        const std::string &name = file.first;
        const bool js = endsWith(name, ".js"), json = endsWith(name, ".json");
        if ((!js && !json) || sizes[name] > tavo::kMaxTextBytes)
            continue;
        std::string text;
        if (!readText(file.second, text))
            continue;
        if (js) {
            static const std::regex quoted("[\"']([^\"'/\\\\\\n]+\\.(png|webp|ktx|glsl|js|json|bin|mxmodel))[\"']");
            const std::string code = withoutComments(text);
            for (std::sregex_iterator m(code.begin(), code.end(), quoted), end; m != end; ++m)
                names.add((*m)[1].str(), name, std::string());
            continue;
        }
        rapidjson::Document doc;
        if (!mx::parseJson(text, doc))
            continue;
        names.walk(doc, name, std::string());
        // Mesh lists name the SDK mesh files by their base name.
        if (name == "meshes.json" && doc.IsObject() && doc.HasMember("meshes") && doc["meshes"].IsArray())
            for (const auto &m : doc["meshes"].GetArray())
                if (m.IsString())
                    for (const char *ext : {".bin", ".json"})
                        names.add(std::string(m.GetString()) + ext, name, m.GetString());
        if (name == "binding.json" && doc.IsObject())
            for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m)
                if (m->value.IsString())
                    for (const char *ext : {".json", "_dq.bin"})
                        names.add(std::string(m->value.GetString()) + ext, name, m->name.GetString());
    }
    // The 2D nodes name their atlas pages by number.
    const auto desc = files.find("2d_desc.json"), atlases = files.find("2d_bigtex_desc.json");
    std::size_t nodes = 0;
    if (desc != files.end()) {
        std::string text, atlasText;
        rapidjson::Document doc, atl;
        std::vector<std::string> pages;
        if (atlases != files.end() && readText(atlases->second, atlasText) && mx::parseJson(atlasText, atl)
            && atl.IsObject() && atl.HasMember("bigtexs") && atl["bigtexs"].IsArray())
            for (const auto &p : atl["bigtexs"].GetArray())
                pages.push_back(p.IsString() ? p.GetString() : std::string());
        if (readText(desc->second, text) && mx::parseJson(text, doc) && doc.IsArray()) {
            nodes = doc.Size();
            for (const auto &n : doc.GetArray()) {
                if (!n.IsObject() || !n.HasMember("name") || !n["name"].IsString() || !n.HasMember("texture_frames")
                    || !n["texture_frames"].IsArray())
                    continue;
                for (const auto &f : n["texture_frames"].GetArray())
                    if (f.IsObject() && f.HasMember("bigtexidx") && f["bigtexidx"].IsInt() && f["bigtexidx"].GetInt() >= 0
                        && std::size_t(f["bigtexidx"].GetInt()) < pages.size())
                        names.add(pages[std::size_t(f["bigtexidx"].GetInt())], "2d_desc.json", n["name"].GetString());
            }
        }
    }

    QStringList problems;
    // Every file named is in the bundle.
    for (const auto &named : names.namedBy) {
        if (files.count(named.first))
            continue;
        QStringList by;
        for (const std::string &b : named.second)
            by << local8(b);
        problems << PackController::tr("%1 names %2, which the bundle lacks%3.")
                        .arg(by.join(QStringLiteral(", ")), local8(named.first), usedBy(names, named.first));
    }
    // The preview's limits.
    if (entries > tavo::kMaxEntries)
        problems << PackController::tr("The bundle would hold %1 files, more than the preview reads (%2).")
                        .arg(qulonglong(entries))
                        .arg(qulonglong(tavo::kMaxEntries));
    std::uintmax_t total = 0;
    for (const auto &file : files) {
        const std::uintmax_t size = sizes[file.first];
        total += size;
        const bool text = tavo::isTextEntry(file.first.data(), file.first.size());
        const std::uintmax_t limit = text ? tavo::kMaxTextBytes : tavo::kMaxEntryBytes;
        if (size > limit)
            problems << PackController::tr("%1%2 holds %3 bytes, more than the preview reads in one file (%4).")
                            .arg(local8(file.first), usedBy(names, file.first))
                            .arg(qulonglong(size))
                            .arg(qulonglong(limit));
    }
    if (total > tavo::kMaxTotalBytes)
        problems << PackController::tr("The files of the bundle hold %1 bytes, more than the preview reads (%2).")
                        .arg(qulonglong(total))
                        .arg(qulonglong(tavo::kMaxTotalBytes));
    if (nodes > tavo::kMaxNodes)
        problems << PackController::tr("2d_desc.json lists %1 nodes, more than the preview reads (%2).")
                        .arg(qulonglong(nodes))
                        .arg(qulonglong(tavo::kMaxNodes));
    // The pictures the bundle names, decoded: each within the one-picture limits, all within the
    // bundle's pixels.
    struct Picture
    {
        std::string name;
        int w = 0, h = 0;
    };
    std::vector<Picture> pictures;
    long long pixels = 0;
    for (const auto &named : names.namedBy) {
        const auto file = files.find(named.first);
        if (file == files.end() || !isPictureFile(named.first))
            continue;
        Picture p{named.first};
        if (!pictureSize(file->second, p.w, p.h))
            continue;
        const long long n = static_cast<long long>(p.w) * p.h;
        if (p.w > tavo::kMaxImageSide || p.h > tavo::kMaxImageSide || n > tavo::kMaxImagePixels)
            problems << PackController::tr("The picture %1%2 of %3 x %4 pixels is larger than the preview reads (%5 "
                                           "on a side, %6 pixels).")
                            .arg(local8(p.name), usedBy(names, p.name))
                            .arg(p.w)
                            .arg(p.h)
                            .arg(tavo::kMaxImageSide)
                            .arg(tavo::kMaxImagePixels);
        pixels += n;
        pictures.push_back(p);
    }
    const long long pixelLimit = std::min(tavo::kMaxBundlePixels, tavo::kMaxDecodedBytes / 4);
    if (pixels > pixelLimit) {
        std::sort(pictures.begin(), pictures.end(), [](const Picture &a, const Picture &b) {
            return static_cast<long long>(a.w) * a.h > static_cast<long long>(b.w) * b.h;
        });
        QStringList largest;
        for (std::size_t i = 0; i < pictures.size() && i < 8; ++i)
            largest << QStringLiteral("%1 %2 x %3%4")
                           .arg(local8(pictures[i].name))
                           .arg(pictures[i].w)
                           .arg(pictures[i].h)
                           .arg(usedBy(names, pictures[i].name));
        if (pictures.size() > 8)
            largest << PackController::tr("and %1 more").arg(qulonglong(pictures.size() - 8));
        problems << PackController::tr("The pictures of the bundle hold %1 pixels, more than the preview reads (%2 "
                                       "pixels): %3. Make the pictures smaller or fewer.")
                        .arg(pixels)
                        .arg(pixelLimit)
                        .arg(largest.join(QStringLiteral("; ")));
    }
    // Meshes, animations and scripts, decoded. The preview reads the meshes of the list, the
    // avatar and the animations only where the bundle has a mesh list.
    Decoded decoded;
    if (files.count("meshes.json")) {
        std::set<std::string> meshFiles{"avatar"};
        for (const auto &named : names.namedBy)
            if (named.second.count("meshes.json") && endsWith(named.first, ".json"))
                meshFiles.insert(named.first.substr(0, named.first.size() - 5));
        for (const std::string &mesh : meshFiles)
            countMeshFile(files, names, mesh, decoded, problems);
        countAnimations(files, decoded, problems);
    }
    // The zip is at most its files' bytes and its records: a floor under what the preview allows.
    long long zipCeiling = 22;
    for (const auto &file : files) {
        if (endsWith(file.first, ".glsl") || endsWith(file.first, ".js")) {
            decoded.bytes += static_cast<long long>(sizes[file.first]);
            decoded.took(local8(file.first), decoded.bytes - static_cast<long long>(sizes[file.first]));
        }
        zipCeiling += static_cast<long long>(sizes[file.first] + sizes[file.first] / 1000 + 128)
                      + 2 * static_cast<long long>(file.second.lexically_relative(out).generic_string().size());
    }
    if (pixels * 4 + decoded.bytes > tavo::kMaxDecodedBytes)
        problems << PackController::tr("The bundle would take %1 bytes decoded (pictures %2, meshes, animations and "
                                       "scripts %3, the most %4), more than the preview reads (%5).")
                        .arg(pixels * 4 + decoded.bytes)
                        .arg(pixels * 4)
                        .arg(decoded.bytes)
                        .arg(decoded.largest)
                        .arg(tavo::kMaxDecodedBytes);
    else if (decoded.bytes > zipCeiling * tavo::kDecodedPerBundleByte)
        problems << PackController::tr("The meshes, animations and scripts of the bundle would take %1 bytes decoded, "
                                       "more than %2 times the bundle's own bytes (at most %3), which the preview "
                                       "refuses; the most takes %4 (%5 bytes).")
                        .arg(decoded.bytes)
                        .arg(tavo::kDecodedPerBundleByte)
                        .arg(zipCeiling)
                        .arg(decoded.largest)
                        .arg(decoded.largestBytes);
    if (decodedBytes)
        *decodedBytes = decoded.bytes;
    if (problems.isEmpty())
        return PackResult::success();
    for (const QString &p : problems)
        mxTrace("bundle check: %s\n", p.toUtf8().constData());
    return PackResult::failure(PackController::tr("The bundle was not written: the preview could not load it.") +
                               QStringLiteral("\n") + problems.join(QStringLiteral("\n")));
}
