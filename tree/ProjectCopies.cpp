#include "tree/ProjectCopies.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "platform/fbx/Scene.h"
#include "platform/io/JsonParse.h"
#include "platform/os/Cancel.h"
#include "platform/os/Reason.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBlendShapeCount = 56;
constexpr int kSegmentCount = 9;

/// Absolute, without "." and "..", '/' separators; links are not resolved.
std::string normal(const std::string& path)
{
    std::error_code ec;
    const fs::path p(toSlashPath(path));
    const fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().generic_string();
}

bool within(const fs::path& path, const fs::path& folder)
{
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

std::string canonicalOf(const std::string& path)
{
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(fs::path(path), ec);
    return ec ? path : c.generic_string();
}

bool samePath(const std::string& a, const std::string& b)
{
    return a == b || canonicalOf(a) == canonicalOf(b);
}

/// "walk_00012" -> prefix "walk", digits "00012"; false when the stem is no frame name.
bool splitFrame(const std::string& stem, std::string& prefix, std::string& digits)
{
    const std::size_t at = stem.rfind('_');
    if (at == std::string::npos || stem.size() - at - 1 != 5)
        return false;
    digits = stem.substr(at + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    prefix = stem.substr(0, at);
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isObj(const fs::path& p)
{
    return lower(p.extension().string()) == ".obj";
}

bool isFbx(const fs::path& p)
{
    return lower(p.extension().string()) == ".fbx";
}

/// A mesh file whose unit holds the files it names beside it (and keeps their places).
bool isMeshFile(const fs::path& p)
{
    return isObj(p) || isFbx(p);
}

/// The frames "<prefix>_<5 digits><ext>" in folder, sorted by name.
std::vector<fs::path> framesIn(const fs::path& folder, const std::string& prefix, const std::string& ext)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
        const fs::path f = d->path();
        std::string p, digits;
        if (f.extension().string() == ext && splitFrame(f.stem().string(), p, digits) && p == prefix)
            out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/// A name an OBJ or MTL file gives for a file beside it, when it lies in folder or below it
/// (names that leave the folder are the user's files elsewhere: they are not part of the unit).
fs::path besideFile(const fs::path& folder, std::string name)
{
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    const fs::path rel = fs::path(toSlashPath(name)).lexically_normal();
    if (name.empty() || rel.is_absolute() || rel.has_root_name() || rel.empty() || *rel.begin() == "..")
        return fs::path();
    std::error_code ec;
    const fs::path f = folder / rel;
    return fs::is_regular_file(f, ec) ? f : fs::path();
}


/// Gives line each line of the file (without its end of line) until it returns false, reading
/// no more than cap + 1 bytes: what lies past the cap of the file's reader is not read.
template <class Line>
void forEachLine(const fs::path& file, std::uintmax_t cap, Line line)
{
    // Only a regular file within the cap: a pipe would hold the open, and the reader refuses a
    // larger file whole.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > cap || ec)
        return;
    std::ifstream in(file, std::ios::binary);
    std::string pending;
    char block[65536];
    std::uintmax_t taken = 0;
    while (in && taken <= cap) {
        in.read(block, static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof block, cap + 1 - taken)));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        taken += n;
        if (taken > cap)
            return;  // over the cap: its reader refuses it whole
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (block[i] != '\n')
                continue;
            pending.append(block + start, i - start);
            if (!line(pending))
                return;
            pending.clear();
            start = i + 1;
        }
        pending.append(block + start, n - start);
    }
    if (!pending.empty())
        line(pending);
}

/// The material files an OBJ names (its "mtllib" lines before the first vertex, and the
/// "<stem>.mtl" beside it), then the textures those name, all in the OBJ's folder or below it.
/// Each file is read as its reader reads it, under that reader's cap.
std::vector<fs::path> objCompanions(const fs::path& obj)
{
    const fs::path folder = obj.parent_path();
    std::vector<fs::path> mtls;
    auto add = [](std::vector<fs::path>& list, const fs::path& f) {
        if (!f.empty() && std::find(list.begin(), list.end(), f) == list.end())
            list.push_back(f);
    };
    add(mtls, besideFile(folder, obj.stem().string() + ".mtl"));
    // Material libraries come before the geometry; the vertices are not read.
    int lines = 0;
    forEachLine(obj, mx::readCapOf(mx::ReadKind::Mesh), [&](const std::string& line) {
        if (++lines > 10000 || line.rfind("v ", 0) == 0)
            return false;
        const std::string name = ProjectCopies::argumentOf(line, "mtllib");
        if (!name.empty())
            add(mtls, besideFile(folder, name));
        return true;
    });
    std::vector<fs::path> out = mtls;
    for (const fs::path& mtl : mtls) {
        // A material library, whatever its name.
        forEachLine(mtl, mx::readCapOf(mx::ReadKind::Material), [&](const std::string& line) {
            for (const char* key : {"map_Kd", "map_Ka"}) {
                const std::string name = ProjectCopies::argumentOf(line, key);
                const fs::path tex = name.empty() ? fs::path() : besideFile(mtl.parent_path(), name);
                // A texture of the MTL's folder that leaves the OBJ's is not part of the unit.
                if (!tex.empty() && within(tex.lexically_normal(), folder.lexically_normal()))
                    add(out, tex.lexically_normal());
            }
            return true;
        });
    }
    return out;
}

/// The textures and vertex caches an FBX file names, where its scene finds them (the first place
/// that holds something), those in its folder or below: copied with it, they are found beside
/// its copy as they are beside it.
std::vector<fs::path> fbxCompanions(const fs::path& fbx)
{
    std::string bytes;
    if (!mx::readForNames(fbx.string(), mx::ReadKind::Fbx, &bytes))
        return {};
    const fs::path folder = fbx.parent_path().lexically_normal();
    std::vector<fs::path> out;
    std::error_code ec;
    for (const std::vector<std::string>& candidates : mxfbx::namedFileCandidates(std::move(bytes), fbx.string())) {
        for (const std::string& c : candidates) {
            if (!fs::exists(fs::symlink_status(fs::path(c), ec)))
                continue;
            const fs::path f = fs::path(c).lexically_normal();
            if (within(f, folder) && fs::is_regular_file(f, ec) && f != fbx.lexically_normal() &&
                std::find(out.begin(), out.end(), f) == out.end())
                out.push_back(f);
            break;
        }
    }
    return out;
}

/// Where a file of a unit lies relative to the unit's main file's folder.
fs::path inUnit(const fs::path& file, const fs::path& main)
{
    const fs::path rel = file.lexically_normal().lexically_relative(main.parent_path().lexically_normal());
    return rel.empty() || *rel.begin() == ".." ? file.filename() : rel;
}

bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    char bx[65536], by[65536];
    while (x && y) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || !std::equal(bx, bx + x.gcount(), by))
            return false;
    }
    return x.eof() && y.eof();
}

/// Sizes and modification times of files, one text.
std::string stampOf(const std::vector<std::string>& files)
{
    std::string s;
    std::error_code ec;
    for (const std::string& f : files) {
        const auto size = fs::file_size(fs::path(f), ec);
        const auto time = fs::last_write_time(fs::path(f), ec).time_since_epoch().count();
        s += f + "|" + std::to_string(ec ? 0 : size) + "|" + std::to_string(static_cast<long long>(time)) + ";";
    }
    return s;
}

/// 64-bit FNV-1a over the file names (without folder) and bytes of files, as 16 hex digits.
/// cancellable: gives up (empty) once the work on this thread is asked to stop.
std::string digestOf(const std::vector<std::string>& files, bool cancellable = false)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(data[i]);
            h *= 1099511628211ull;
        }
    };
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string() + '\0';
        mix(name.data(), name.size());
        std::ifstream in(f, std::ios::binary);
        char buffer[65536];
        while (in) {
            if (cancellable && mx::cancelRequested())
                return std::string();
            in.read(buffer, sizeof buffer);
            mix(buffer, static_cast<std::size_t>(in.gcount()));
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

/// Where the unit's files go for placement k (1: their own names in res).
std::vector<fs::path> placement(const std::vector<std::string>& units, ProjectCopies::Kind kind,
                                const fs::path& res, int k)
{
    std::vector<fs::path> out;
    const fs::path main(units.front());
    std::string prefix, digits;
    const bool sequence = kind == ProjectCopies::Kind::Sequence && splitFrame(main.stem().string(), prefix, digits);
    const bool meshUnit = kind == ProjectCopies::Kind::Mesh && isMeshFile(main);
    for (const std::string& u : units) {
        const fs::path f(u);
        if (k == 1) {
            // A mesh's textures keep their subfolders, so that its material file still names them.
            out.push_back(res / (meshUnit ? inUnit(f, main) : f.filename()));
        } else if (sequence) {
            std::string p, d;
            splitFrame(f.stem().string(), p, d);
            out.push_back(res / (prefix + "_" + std::to_string(k) + "_" + d + f.extension().string()));
        } else if (meshUnit) {
            // The files of a mesh name each other: they keep their names in a folder of their own.
            out.push_back(res / (main.stem().string() + "_" + std::to_string(k)) / inUnit(f, main));
        } else {
            out.push_back(res / (f.stem().string() + "_" + std::to_string(k) + f.extension().string()));
        }
    }
    return out;
}

/// The relative name of a copy in the project ("res/...").
std::string inProject(const std::string& copy, const std::string& folder)
{
    return fs::path(copy).lexically_relative(fs::path(folder)).generic_string();
}

constexpr std::size_t kKeySize = 32;
const char* const kKeyName = "origins.key";

/// Reads the user's key from file: a regular file of the user's, not a link, of kKeySize bytes.
bool readKey(const std::string& file, std::string& key)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    if (ok) {
        key.assign(kKeySize, '\0');
        ok = ::read(fd, &key[0], kKeySize) == static_cast<ssize_t>(kKeySize);
    }
    ::close(fd);
    return ok;
}

/// The user's key for the origins, made on first use (readable by the user alone). Two editors
/// starting at once agree on one key: the new key only takes the name when no key has it yet.
bool userKey(std::string& key, std::string* error)
{
    const std::string folder = ProjectCopies::stateFolder();
    if (folder.empty()) {
        if (error)
            *error = mx::Reason(mx::reasons::NoStateFolder).arg("XDG_STATE_HOME").arg("HOME");
        return false;
    }
    const std::string file = folder + "/" + kKeyName;
    if (readKey(file, key))
        return true;
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    ::chmod(folder.c_str(), 0700);
    std::string temp = folder + "/.origins.key.XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        if (error)
            *error = mx::Reason(mx::reasons::KeyNotMade).arg(folder);
        return false;
    }
    std::string fresh(kKeySize, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(&fresh[0]),
                                         reinterpret_cast<quint32*>(&fresh[0] + kKeySize));
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    if (written)
        (void)::link(temp.c_str(), file.c_str());  // fails when another editor was first: its key holds
    ::unlink(temp.c_str());
    if (readKey(file, key))
        return true;
    if (error)
        *error = mx::Reason(mx::reasons::KeyUnreadable).arg(file);
    return false;
}

/// Appends one field to a signed text: its length in decimal, ':', then its bytes as they are.
void putField(std::string& text, const std::string& value)
{
    text += std::to_string(value.size());
    text += ':';
    text += value;
}

/// Appends a section: its name, the number of its values, then each value (fields all).
template <typename List>
void putSection(std::string& text, const char* name, const List& values)
{
    putField(text, name);
    putField(text, std::to_string(values.size()));
    for (const std::string& v : values)
        putField(text, v);
}

std::string codeOf(const std::string& key, const std::string& text)
{
    const QByteArray code = QMessageAuthenticationCode::hash(QByteArray::fromStdString(text),
                                                             QByteArray::fromStdString(key),
                                                             QCryptographicHash::Sha256);
    return code.toHex().toStdString();
}

/// Compares two codes in a time that does not tell where they differ.
bool sameCode(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

/// The files a mesh file brings with it (see objCompanions, fbxCompanions), learnt once per
/// version of the file: a save that refreshes a mesh's copy reads the mesh only when it changed.
std::vector<std::string> companionsOf(const fs::path& mesh)
{
    struct Known
    {
        std::string stamp;
        std::vector<std::string> files;
    };
    static std::mutex mutex;
    static std::map<std::string, Known> known;
    const std::string key = mesh.generic_string();
    const std::string stamp = stampOf({key});
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.find(key);
        if (it != known.end() && it->second.stamp == stamp)
            return it->second.files;
    }
    Known k{stamp, {}};
    for (const fs::path& f : isObj(mesh) ? objCompanions(mesh) : fbxCompanions(mesh))
        k.files.push_back(f.generic_string());
    std::lock_guard<std::mutex> lock(mutex);
    known[key] = k;
    return k.files;
}

} // namespace

std::string ProjectCopies::stateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return toSlashPath(state) + "/MxEditor";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return toSlashPath(home) + "/.local/state/MxEditor";
    return std::string();
}

ProjectCopies& ProjectCopies::instance()
{
    static ProjectCopies copies;
    return copies;
}

const char* const ProjectCopies::kFileName = "copies.json";

bool ProjectCopies::load(const std::string& hostname, ConsentRecord* consent, std::string* why)
{
    m_records.clear();
    m_refreshed.clear();
    m_signed = false;
    if (consent)
        *consent = ConsentRecord();
    if (m_folder.empty())
        return true;
    std::vector<char> bytes;
    const std::string file = m_folder + "/" + kFileName;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(fs::path(file), ec)))
        return true;
    auto refuse = [&why](const std::string& reason) {
        if (why)
            *why = reason;
        mxTrace("the origins of copies.json are not taken: %s\n", reason.c_str());
        return false;
    };
    std::string text;
    if (!fs::is_regular_file(fs::symlink_status(fs::path(file), ec)) || !mx::readProjectFile(file, &text))
        return refuse(mx::Reason(mx::reasons::RecordNotRegular));
    bytes.assign(text.begin(), text.end());
    rapidjson::Document doc;
    if (!mx::parseJson(bytes.data(), bytes.size(), doc) || !doc.IsObject())
        return refuse(mx::Reason(mx::reasons::RecordNotJson));
    auto string = [](const rapidjson::Value& o, const char* key) {
        return o.HasMember(key) && o[key].IsString() ? std::string(o[key].GetString(), o[key].GetStringLength())
                                                     : std::string();
    };
    if (!doc.HasMember("hostname") || !doc["hostname"].IsString() || hostname != string(doc, "hostname"))
        return refuse(mx::Reason(mx::reasons::RecordOtherComputer));
    if (!doc.HasMember("copies") || !doc["copies"].IsArray())
        return refuse(mx::Reason(mx::reasons::RecordNoList));
    std::vector<Record> records;
    for (const auto& o : doc["copies"].GetArray()) {
        if (!o.IsObject())
            return refuse(mx::Reason(mx::reasons::RecordNotObject));
        auto number = [&o](const char* key) { return o.HasMember(key) && o[key].IsInt() ? o[key].GetInt() : -1; };
        Record r;
        const std::string file = string(o, "file");
        r.source = string(o, "source");
        r.digest = string(o, "digest");
        r.count = number("count");
        const int kind = number("kind");
        if (file.empty() || kind < 0 || kind > 2)
            return refuse(mx::Reason(mx::reasons::RecordIncomplete));
        r.copy = m_folder + "/" + file;
        r.kind = static_cast<Kind>(kind);
        records.push_back(std::move(r));
    }
    auto names = [](const rapidjson::Value& o, const char* key, bool& wellFormed) {
        std::set<std::string> out;
        if (!o.HasMember(key))
            return out;
        if (!o[key].IsArray()) {
            wellFormed = false;
            return out;
        }
        // This editor writes each list in its one order (ascending, no value twice).
        for (const auto& v : o[key].GetArray()) {
            const std::string value = v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
            if (!v.IsString() || (!out.empty() && !(*out.rbegin() < value)))
                wellFormed = false;
            out.insert(value);
        }
        return out;
    };
    // A value of another kind than this editor writes is no record of this editor's: nothing of
    // it is dropped quietly before the code is checked.
    bool wellFormed = !doc.HasMember("received") || doc["received"].IsBool();
    ConsentRecord read;
    read.outside = names(doc, "outside", wellFormed);
    read.refused = names(doc, "refused", wellFormed);
    read.received = doc.HasMember("received") && doc["received"].IsBool() && doc["received"].GetBool();
    if (doc.HasMember("meshes")) {
        if (!doc["meshes"].IsArray()) {
            wellFormed = false;
        } else {
            for (const auto& m : doc["meshes"].GetArray()) {
                const std::string digest = m.IsObject() ? string(m, "digest") : std::string();
                if (digest.empty() || (!read.meshNames.empty() && !(read.meshNames.rbegin()->first < digest))) {
                    wellFormed = false;
                    continue;
                }
                const std::set<std::string> named = names(m, "names", wellFormed);
                read.meshNames[digest].assign(named.begin(), named.end());
            }
        }
    }
    const std::string code = string(doc, "code");
    std::string key, error;
    if (!userKey(key, &error))
        return refuse(error);
    // Records written exactly as they were saved: the code is over what the file says.
    std::vector<Record> asSaved = records;
    for (Record& r : asSaved)
        r.copy = normal(r.copy);
    if (!wellFormed || code.empty() ||
        !sameCode(code, codeOf(key, signedText(m_folder, hostname, asSaved, read))))
        return refuse(mx::Reason(mx::reasons::RecordNotOurs));
    setRecords(std::move(records));
    if (consent)
        *consent = std::move(read);
    m_signed = true;
    return true;
}

bool ProjectCopies::save(const std::string& hostname, const ConsentRecord& consent, std::string* error) const
{
    if (m_folder.empty())
        return false;
    const std::string file = m_folder + "/" + kFileName;
    std::string key;
    if (!userKey(key, error))
        return false;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    auto str = [&w](const std::string& value) { w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size())); };
    auto list = [&w, &str](const char* key, const auto& values) {
        w.Key(key);
        w.StartArray();
        for (const std::string& v : values)
            str(v);
        w.EndArray();
    };
    w.StartObject();
    w.Key("hostname");
    str(hostname);
    w.Key("copies");
    w.StartArray();
    for (const Record& r : m_records) {
        w.StartObject();
        w.Key("file");
        str(inProject(r.copy, m_folder));
        w.Key("source");
        str(r.source);
        w.Key("digest");
        str(r.digest);
        w.Key("count");
        w.Int(r.count);
        w.Key("kind");
        w.Int(static_cast<int>(r.kind));
        w.EndObject();
    }
    w.EndArray();
    list("outside", consent.outside);
    list("refused", consent.refused);
    w.Key("received");
    w.Bool(consent.received);
    w.Key("meshes");
    w.StartArray();
    for (const auto& [digest, names] : consent.meshNames) {
        w.StartObject();
        w.Key("digest");
        str(digest);
        list("names", std::set<std::string>(names.begin(), names.end()));
        w.EndObject();
    }
    w.EndArray();
    // The code is over what a load reads back: the names of a mesh as a set.
    ConsentRecord asRead = consent;
    for (auto& [digest, names] : asRead.meshNames) {
        const std::set<std::string> unique(names.begin(), names.end());
        names.assign(unique.begin(), unique.end());
    }
    w.Key("code");
    str(codeOf(key, signedText(m_folder, hostname, m_records, asRead)));
    w.EndObject();
    return mx::writeFileSafely(file, std::string(buffer.GetString(), buffer.GetSize()), false, error);
}

std::string ProjectCopies::signedText(const std::string& folder, const std::string& hostname,
                                      const std::vector<Record>& records, const ConsentRecord& consent)
{
    // Every value enters with its length and every list with its count: the text names each
    // value's section and place, so no value read as another, split, joined or moved gives it.
    std::string t;
    putField(t, "MxEditor origins 2");
    putField(t, canonicalOf(folder));
    putField(t, hostname);
    putField(t, std::to_string(records.size()));
    for (const Record& r : records) {
        putField(t, inProject(r.copy, folder));
        putField(t, r.source);
        putField(t, r.digest);
        putField(t, std::to_string(r.count));
        putField(t, std::to_string(static_cast<int>(r.kind)));
    }
    putSection(t, "outside", consent.outside);
    putSection(t, "refused", consent.refused);
    putField(t, consent.received ? "received" : "own");
    putField(t, "meshes");
    putField(t, std::to_string(consent.meshNames.size()));
    for (const auto& [digest, names] : consent.meshNames) {
        putField(t, digest);
        putSection(t, "names", names);
    }
    return t;
}

std::string ProjectCopies::openProjectFolder()
{
    return MainDataHolder::getInstance()->projectFolder();
}

ProjectCopies& ProjectCopies::current()
{
    ProjectCopies& copies = instance();
    const std::string folder = openProjectFolder();
    if (folder != copies.m_folder)
        copies.reset(folder);
    return copies;
}

void ProjectCopies::reset(const std::string& projectFolder)
{
    m_folder = projectFolder.empty() ? std::string() : normal(projectFolder);
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
    m_records.clear();
    m_refreshed.clear();
    m_signed = false;
}

bool ProjectCopies::isSourceOfCopy(const std::string& path) const
{
    const std::string n = normal(path);
    for (const Record& r : m_records) {
        if (samePath(r.source, n))
            return true;
        const std::vector<std::string> unit = unitFiles(r.source, r.kind);
        if (std::find(unit.begin(), unit.end(), n) != unit.end())
            return true;
    }
    return false;
}

void ProjectCopies::setRecords(std::vector<Record> records)
{
    m_records.clear();
    for (Record& r : records) {
        if (r.copy.empty() || r.source.empty() || r.count <= 0)
            continue;
        r.copy = normal(r.copy);
        r.source = normal(r.source);
        // Only copies inside the project's res folder are the project's to refresh.
        if (m_folder.empty() || !within(fs::path(r.copy), fs::path(m_folder) / "res"))
            continue;
        r.stamp.clear();
        m_records.push_back(std::move(r));
    }
}

std::vector<std::string> ProjectCopies::takeRefreshed()
{
    std::vector<std::string> out;
    out.swap(m_refreshed);
    return out;
}

std::vector<std::string> ProjectCopies::unitFiles(const std::string& path, Kind kind)
{
    const fs::path main(toSlashPath(path));
    std::vector<std::string> files{main.generic_string()};
    std::error_code ec;
    const fs::path folder = main.parent_path();
    const std::string stem = main.stem().string();
    const std::string ext = main.extension().string();
    if (kind == Kind::Sequence) {
        std::string prefix, digits;
        if (!splitFrame(stem, prefix, digits))
            return files;
        for (const fs::path& f : framesIn(folder, prefix, ext))
            if (f.filename() != main.filename())
                files.push_back(f.generic_string());
        return files;
    }
    if (kind != Kind::Mesh || !isMeshFile(main))
        return files;
    for (const std::string& f : companionsOf(main))
        files.push_back(f);
    if (!isObj(main))
        return files;
    // Blend shapes beside "<prefix>bs0.obj": <prefix>bs1..56 and their in-between segments.
    if (stem.size() >= 3 && stem.find("bs0") != std::string::npos) {
        const std::string prefix = stem.substr(0, stem.size() - 3);
        for (int k = 1; k <= kBlendShapeCount; ++k) {
            const fs::path shape = folder / (prefix + "bs" + std::to_string(k) + ext);
            if (fs::is_regular_file(shape, ec))
                files.push_back(shape.generic_string());
            for (int s = 1; s <= kSegmentCount; ++s) {
                const fs::path seg = folder / (prefix + "bs" + std::to_string(k) + "_" + std::to_string(s) + ext);
                if (fs::is_regular_file(seg, ec))
                    files.push_back(seg.generic_string());
            }
        }
    }
    return files;
}

ProjectCopies::Record* ProjectCopies::recordOfSource(const std::string& source)
{
    for (Record& r : m_records)
        if (samePath(r.source, source))
            return &r;
    return nullptr;
}

ProjectCopies::Record* ProjectCopies::recordOfCopy(const std::string& copy)
{
    for (Record& r : m_records)
        if (samePath(r.copy, copy))
            return &r;
    return nullptr;
}

ProjectCopies::Owned ProjectCopies::ownedByOthers(const std::string& source) const
{
    Owned owned;
    for (const Record& r : m_records) {
        if (samePath(r.source, source))
            continue;
        const fs::path c(r.copy);
        owned.files.insert(c.generic_string());
        for (const std::string& u : unitFiles(r.copy, r.kind))
            owned.files.insert(fs::path(u).generic_string());
        // A frame sequence owns its prefix, also the frames it does not have now.
        std::string prefix, digits;
        if (r.kind == Kind::Sequence && splitFrame(c.stem().string(), prefix, digits))
            owned.series.push_back(c.parent_path().generic_string() + "/" + prefix + "\n" + c.extension().string());
    }
    return owned;
}

bool ProjectCopies::Owned::has(const fs::path& file) const
{
    if (files.count(file.generic_string()))
        return true;
    std::string prefix, digits;
    if (!splitFrame(file.stem().string(), prefix, digits))
        return false;
    const std::string key = file.parent_path().generic_string() + "/" + prefix + "\n" + file.extension().string();
    return std::find(series.begin(), series.end(), key) != series.end();
}

bool ProjectCopies::refresh(Record& record, std::string* error)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(record.source), ec))
        return true;  // the original is gone: the copy is all there is
    const std::vector<std::string> units = unitFiles(record.source, record.kind);
    const fs::path copy(record.copy);
    std::vector<fs::path> dests;
    std::string copyPrefix, digits;
    const bool sequence = record.kind == Kind::Sequence && splitFrame(copy.stem().string(), copyPrefix, digits);
    for (const std::string& u : units) {
        const fs::path f(u);
        std::string p, d;
        if (sequence && splitFrame(f.stem().string(), p, d))
            dests.push_back(copy.parent_path() / (copyPrefix + "_" + d + copy.extension().string()));
        else if (f == fs::path(units.front()))
            dests.push_back(copy);
        else
            dests.push_back(copy.parent_path() / inUnit(f, fs::path(units.front())));
    }
    bool missing = false;
    for (const fs::path& d : dests)
        missing = missing || !fs::is_regular_file(d, ec);
    const std::string stamp = stampOf(units);
    if (!missing && stamp == record.stamp)
        return true;
    const std::string digest = digestOf(units);
    if (!missing && digest == record.digest && static_cast<std::int32_t>(units.size()) == record.count) {
        record.stamp = stamp;
        return true;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::string why;
        // A mesh's texture subfolder inside res/ comes back with it; a res/ (or project) folder
        // that is gone is not made again.
        if (!fs::exists(fs::symlink_status(dests[i].parent_path(), ec)) &&
            fs::is_directory(fs::symlink_status(fs::path(m_folder) / "res", ec)))
            fs::create_directories(dests[i].parent_path(), ec);
        if (!mx::copyFileSafely(units[i], dests[i].string(), &why)) {
            if (error)
                *error = why;
            return false;
        }
    }
    if (sequence) {
        // Frames the original no longer has would still be walked by the pack.
        const std::set<fs::path> keep(dests.begin(), dests.end());
        for (const fs::path& f : framesIn(copy.parent_path(), copyPrefix, copy.extension().string()))
            if (!keep.count(f))
                fs::remove(f, ec);
    }
    record.digest = digest;
    record.count = static_cast<std::int32_t>(units.size());
    record.stamp = stamp;
    m_refreshed.push_back(inProject(record.copy, m_folder));
    mxTrace("refreshed %s from %s\n", record.copy.c_str(), record.source.c_str());
    return true;
}

std::string ProjectCopies::copyInMeshOf(const std::string& src, std::string* error)
{
    std::error_code ec;
    for (Record& r : m_records) {
        if (r.kind != Kind::Mesh || !isMeshFile(fs::path(r.source)))
            continue;
        const std::vector<std::string> unit = unitFiles(r.source, r.kind);
        if (std::find(unit.begin() + 1, unit.end(), src) == unit.end())
            continue;
        refresh(r, error);
        const fs::path copy = fs::path(r.copy).parent_path() / inUnit(fs::path(src), fs::path(r.source));
        if (fs::is_regular_file(copy, ec))
            return copy.generic_string();
    }
    return std::string();
}

bool ProjectCopies::placementFree(const std::vector<fs::path>& dests, const std::vector<std::string>& units,
                                  const Owned& owned, bool sequence, std::vector<bool>& present)
{
    std::error_code ec;
    bool free = true;
    for (std::size_t i = 0; free && i < dests.size(); ++i) {
        const fs::file_status st = fs::symlink_status(dests[i], ec);
        if (owned.has(dests[i]) || (fs::exists(st) && !fs::is_regular_file(st)))
            free = false;
        else if (fs::exists(st))
            // A file already there is taken over only when it has the very same bytes.
            free = present[i] = sameBytes(dests[i], fs::path(units[i]));
    }
    for (const fs::path& d : dests) {
        const fs::file_status folder = fs::symlink_status(d.parent_path(), ec);
        if (free && fs::exists(folder) && !fs::is_directory(folder))
            free = false;
    }
    if (free && sequence) {
        // Frames of another series under the same prefix would join this one in the pack.
        const fs::path first = dests.front();
        std::string p, d;
        splitFrame(first.stem().string(), p, d);
        const std::set<fs::path> mine(dests.begin(), dests.end());
        for (const fs::path& f : framesIn(first.parent_path(), p, first.extension().string()))
            free = free && mine.count(f) > 0;
    }
    return free;
}

std::string ProjectCopies::own(const std::string& path, Kind kind, std::string* error, bool refreshCopies)
{
    m_lastMade.clear();
    m_lastRecorded = false;
    if (path.empty() || m_folder.empty())
        return path;
    const std::string src = normal(path);
    const fs::path project(m_folder);
    if (within(fs::path(src), project) || within(fs::path(canonicalOf(src)), fs::path(canonicalOf(m_folder)))) {
        if (Record* r = recordOfCopy(src); r && refreshCopies)
            refresh(*r, error);
        return path;
    }
    // A file outside is read only with the user's consent (a received project's names, or a
    // file that appeared there after the open, are not this user's choice).
    if (!mx::mayRead(src)) {
        std::error_code missing;
        if (error && fs::exists(fs::path(src), missing))
            *error = mx::Reason(mx::reasons::CopyNotAgreed).arg(src);
        return path;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(src), ec))
        return path;
    if (Record* r = recordOfSource(src)) {
        if (refresh(*r, error) || fs::is_regular_file(fs::path(r->copy), ec))
            return r->copy;
        return path;
    }
    // A texture an OBJ's material names came in with the OBJ's copy: the project uses that one.
    const std::string inMesh = copyInMeshOf(src, error);
    if (!inMesh.empty())
        return inMesh;
    const fs::path res = project / "res";
    // The folders and files this copy makes, so that a cancelled copy can take them away again.
    auto makeFolders = [this](const fs::path& folder, std::string* why) {
        std::vector<fs::path> missing;
        std::error_code e;
        for (fs::path f = folder; !f.empty() && !fs::exists(fs::symlink_status(f, e)); f = f.parent_path()) {
            missing.push_back(f);
            if (f == f.parent_path())
                break;
        }
        if (!mx::makeFoldersSafely(folder.string(), why))
            return false;
        for (auto m = missing.rbegin(); m != missing.rend(); ++m)
            m_lastMade.push_back(m->string());
        return true;
    };
    const auto cancelled = [this, error]() {
        if (!mx::cancelRequested())
            return false;
        undoLastCopy();
        if (error)
            *error = mx::Reason(mx::reasons::Cancelled);
        return true;
    };
    if (!fs::is_directory(res, ec)) {
        std::string why;
        if (!fs::is_directory(project, ec) || !makeFolders(res, &why)) {
            if (error)
                *error = why.empty() ? mx::Reason(mx::reasons::FolderNotMade).arg(res.string()).carried()
                                     : mx::Reason(mx::reasons::FolderNotMadeWhy).arg(res.string()).argCarried(why).carried();
            return path;
        }
    }
    const std::vector<std::string> units = unitFiles(src, kind);
    const Owned owned = ownedByOthers(src);
    std::string prefix, digits;
    const bool sequence = kind == Kind::Sequence && splitFrame(fs::path(src).stem().string(), prefix, digits);
    for (int k = 1; k < 1000; ++k) {
        const std::vector<fs::path> dests = placement(units, kind, res, k);
        std::vector<bool> present(dests.size(), false);
        if (!placementFree(dests, units, owned, sequence, present))
            continue;
        for (std::size_t i = 0; i < dests.size(); ++i) {
            if (present[i])
                continue;
            // A linked res/ (or res/m_<k>, or a texture's subfolder) is refused: no folder is made
            // through a link.
            std::string why;
            if (cancelled())
                return path;
            if (!makeFolders(dests[i].parent_path(), &why) ||
                !mx::copyFileSafely(units[i], dests[i].string(), &why)) {
                // A copy stopped between its blocks leaves no file; what came before goes too.
                if (cancelled())
                    return path;
                mxTrace("can not copy %s into the project: %s\n", units[i].c_str(), why.c_str());
                if (error)
                    *error = why;
                return path;
            }
            m_lastMade.push_back(dests[i].string());
        }
        Record r;
        r.copy = dests.front().generic_string();
        r.source = src;
        r.digest = digestOf(units, true);
        if (cancelled())
            return path;
        r.count = static_cast<std::int32_t>(units.size());
        r.kind = kind;
        r.stamp = stampOf(units);
        m_records.push_back(r);
        m_lastRecorded = true;
        return r.copy;
    }
    if (error)
        *error = mx::Reason(mx::reasons::NoFreeName).arg(src);
    return path;
}

std::string ProjectCopies::argumentOf(const std::string& line, const char* keyword)
{
    std::size_t at = line.find_first_not_of(" \t");
    const std::size_t n = std::char_traits<char>::length(keyword);
    if (at == std::string::npos || line.compare(at, n, keyword) != 0 || at + n >= line.size() ||
        (line[at + n] != ' ' && line[at + n] != '\t'))
        return std::string();
    at = line.find_first_not_of(" \t", at + n);
    if (at == std::string::npos)
        return std::string();
    std::string rest = line.substr(at);
    const std::size_t tab = rest.find('\t');
    if (tab != std::string::npos)
        rest.resize(tab);
    if (!rest.empty() && rest.back() == '\r')
        rest.pop_back();
    return rest;
}

void ProjectCopies::undoLastCopy()
{
    if (m_lastRecorded && !m_records.empty())
        m_records.pop_back();
    m_lastRecorded = false;
    // Files first, then the folders made for them (deepest first); a folder that something
    // else has filled meanwhile stays.
    std::error_code ec;
    for (auto made = m_lastMade.rbegin(); made != m_lastMade.rend(); ++made)
        fs::remove(fs::path(*made), ec);
    m_lastMade.clear();
}
