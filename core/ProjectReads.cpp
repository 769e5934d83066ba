/*
 * Sorts each path by where it lies (the open project's folder, the editor's data folder, a carried
 * or projects folder, or outside) and reads or checks it to match. Files under a project folder go
 * through a FolderRoot on that folder, so links leading out are not followed. Data and outside
 * files are read directly under a size cap, or not at all when the installed consent refuses.
 * Files refused, or reached only by a link leading out, go into a shared list that
 * takeLeftOutReads empties. The consent pointer is swapped atomically, and the list is guarded by
 * the mutex.
 */
#include "core/ProjectReads.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/SafeWrite.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mx {

namespace {

// The mutex guards only g_leftOut; g_consent is atomic and is borrowed, not owned.
std::mutex g_mutex;
std::vector<LeftOutRead> g_leftOut;
std::atomic<const OutsideReads*> g_consent{nullptr};

// Relative paths resolve against the working directory; if that fails, the slash form is
// normalized as given, so the result can stay relative.
fs::path absoluteOf(const std::string& path)
{
    const fs::path p(toSlashPath(path));
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

// True only strictly below folder: with folder "/p", "/p/a" gives "a" (true), "/p" gives "."
// (false), "/q/a" gives "../q/a" (false). An empty folder contains nothing, which keeps an
// unopened project from matching.
bool within(const fs::path& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    const fs::path rel = path.lexically_relative(absoluteOf(folder));
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

std::string carriedFolder()
{
    const OutsideReads* consent = g_consent.load();
    return consent ? consent->carriedFolder() : std::string();
}

// Entries are deduplicated by line, not path, so the same file with another reason is kept twice;
// the trace is written even for a duplicate.
void noteLeftOut(const fs::path& path, const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (std::none_of(g_leftOut.begin(), g_leftOut.end(), [&](const LeftOutRead& r) { return r.line == line; }))
        g_leftOut.push_back({path.string(), line});
    mxTrace("not read: %s\n", plainText(line).c_str());
}

/// Where path lies for a read.
/// Beneath: read through a FolderRoot on *project of placeOf, like the open project's files (the
/// project a Save As came from; a file of another project the user agreed to).
enum class Place { Project, Beneath, Data, Outside, Refused };

// Order decides: the project folder wins over data, carried and consent, and consent is asked
// before the projects folder, so a refused file stays refused. *project names the folder a
// FolderRoot should use for Project and Beneath; otherwise it is left as the open project's folder
// and is not used.
Place placeOf(const fs::path& abs, std::string* project)
{
    auto holder = MainDataHolder::getInstance();
    *project = holder->m_projectName.empty() && holder->m_projectPath.empty() ? std::string() : holder->projectFolder();
    if (within(abs, *project))
        return Place::Project;
    if (within(abs, holder->m_dataPath))
        return Place::Data;
    const std::string carried = carriedFolder();
    if (within(abs, carried)) {
        *project = carried;
        return Place::Beneath;
    }
    const OutsideReads* consent = g_consent.load();
    if (consent && !consent->mayReadOutside(abs.string()))
        return Place::Refused;
    // A file of another project is read inside the projects' folder: a link there out of it
    // (planted by a project from elsewhere) is not followed.
    const std::string projects =
        !holder->m_projectsPath.empty() ? holder->m_projectsPath
                                        : (holder->m_rootPath.empty() ? std::string() : holder->m_rootPath + "/Projects");
    if (!projects.empty() && within(abs, projects)) {
        *project = absoluteOf(projects).string();
        return Place::Beneath;
    }
    return Place::Outside;
}

/// True when something is at abs (a link counts) but it cannot be reached inside root.
bool leadsOut(const FolderRoot& root, const fs::path& abs)
{
    // symlink_status makes a dangling or outward link count as present; an error reading its
    // status counts as nothing there.
    std::error_code ec;
    return fs::exists(fs::symlink_status(abs, ec)) && root.resolvedKindOf(abs.string()) == EntryKind::Missing;
}

std::string refusal(const fs::path& abs)
{
    return Reason(reasons::OutsideNotAgreed).arg(abs.string());
}

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

// Any kind not listed, Other included, falls to 1024 MiB; Material is 4 × 2^20 = 4194304 bytes.
std::uintmax_t readCapOf(ReadKind kind)
{
    constexpr std::uintmax_t MiB = 1ull << 20;
    // A face's meshes are megabytes; a vertex cache holds every frame's positions.
    switch (kind) {
    case ReadKind::Mesh: return 256 * MiB;
    case ReadKind::Fbx: return 512 * MiB;
    case ReadKind::VertexCache: return 512 * MiB;
    case ReadKind::Material: return 4 * MiB;
    case ReadKind::Script: return 16 * MiB;
    case ReadKind::Json: return 16 * MiB;
    case ReadKind::Project: return 16 * MiB;
    case ReadKind::Other: break;
    }
    return 1024 * MiB;
}

ReadKind readKindOf(const std::string& path)
{
    struct Named
    {
        const char* ext;
        ReadKind kind;
    };
    static const Named kinds[] = {
        {".obj", ReadKind::Mesh},        {".fbx", ReadKind::Fbx},       {".pc2", ReadKind::VertexCache},
        {".mc", ReadKind::VertexCache},  {".mcx", ReadKind::VertexCache}, {".mtl", ReadKind::Material},
        {".js", ReadKind::Script},       {".lua", ReadKind::Script},    {".json", ReadKind::Json},
        {".mxproj", ReadKind::Project},
    };
    // Lower-cased last extension only: "Head.OBJ" is Mesh, "a.tar.json" is Json, a name without a
    // dot is Other.
    const std::string ext = lowerExtension(path);
    for (const Named& n : kinds)
        if (ext == n.ext)
            return n.kind;
    return ReadKind::Other;
}

std::uintmax_t readCapOf(const std::string& path)
{
    return readCapOf(readKindOf(path));
}

const OutsideReads* setOutsideReads(const OutsideReads* consent)
{
    // A call that loaded the old consent just before the swap may still be using it after this
    // returns.
    return g_consent.exchange(consent);
}

std::string carriedFolderOf(const std::string& path)
{
    const std::string carried = carriedFolder();
    return within(absoluteOf(path), carried) ? carried : std::string();
}

// Only the place is checked; existence and links are not, so true does not promise a read
// succeeds.
bool mayRead(const std::string& path)
{
    if (path.empty())
        return false;
    std::string project;
    return placeOf(absoluteOf(path), &project) != Place::Refused;
}

bool readProjectFile(const std::string& path, std::string* bytes, std::string* error, std::uintmax_t maxBytes)
{
    if (path.empty()) {
        if (error)
            *error = Reason(reasons::NoFileNamed);
        return false;
    }
    const fs::path abs = absoluteOf(path);
    // The cap then follows the absolute path's extension.
    if (maxBytes == 0)
        maxBytes = readCapOf(abs.string());
    std::string project;
    std::string why;
    bool ok = false;
    switch (placeOf(abs, &project)) {
    case Place::Project:
    case Place::Beneath: {
        FolderRoot root(project);
        ok = root.readFile(abs.string(), bytes, &why, maxBytes);
        // Something is there, but its way leads out of the project: it is left out, and named.
        if (!ok && leadsOut(root, abs))
            noteLeftOut(abs, Reason(reasons::Within).arg(abs.string()).argCarried(why));
        break;
    }
    case Place::Data:
    case Place::Outside:
        ok = readFileCapped(abs.string(), bytes, &why, maxBytes);
        break;
    case Place::Refused:
        why = refusal(abs);
        std::error_code ec;
        // The refusal always goes to error, but only an existing path is noted as left out.
        if (fs::exists(fs::symlink_status(abs, ec)))
            noteLeftOut(abs, Reason(reasons::LeftOutNotAgreed).arg(abs.string()));
        break;
    }
    if (!ok && error)
        *error = why;
    return ok;
}

bool readForNames(const std::string& path, ReadKind kind, std::string* bytes, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = Reason(reasons::NoFileNamed);
        return false;
    }
    const fs::path abs = absoluteOf(path);
    std::string project;
    // Every non-refused place goes through readProjectFile with kind's cap, so links out of a
    // project are still checked. Only refused paths are read directly here, and they are not noted
    // as left out.
    if (placeOf(abs, &project) != Place::Refused)
        return readProjectFile(abs.string(), bytes, error, readCapOf(kind));
    std::string why;
    const bool ok = readFileCapped(abs.string(), bytes, &why, readCapOf(kind));
    if (!ok && error)
        *error = why;
    return ok;
}

bool isReadableProjectFile(const std::string& path, std::string* why)
{
    if (path.empty())
        return false;
    const fs::path abs = absoluteOf(path);
    std::string project;
    std::error_code ec;
    switch (placeOf(abs, &project)) {
    case Place::Project:
    case Place::Beneath: {
        FolderRoot root(project);
        // A directory or a missing entry gives false, and is noted only when leadsOut finds
        // something there.
        if (root.resolvedKindOf(abs.string()) == EntryKind::File)
            return true;
        if (leadsOut(root, abs)) {
            const std::string line = Reason(reasons::LeftOutLink).arg(abs.string());
            noteLeftOut(abs, line);
            if (why)
                *why = line;
        }
        return false;
    }
    case Place::Data:
    case Place::Outside:
        // is_regular_file follows links; an error gives false and leaves why untouched.
        return fs::is_regular_file(abs, ec);
    case Place::Refused:
        if (fs::exists(fs::symlink_status(abs, ec))) {
            noteLeftOut(abs, Reason(reasons::LeftOutNotAgreed).arg(abs.string()));
            if (why)
                *why = refusal(abs);
        }
        return false;
    }
    return false;
}

std::vector<LeftOutRead> takeLeftOutReads()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<LeftOutRead> out;
    // The swap hands over the whole list under the lock and leaves it empty, so the same line can
    // be noted again after a take.
    out.swap(g_leftOut);
    return out;
}

std::vector<std::string> linesOf(const std::vector<LeftOutRead>& reads)
{
    std::vector<std::string> lines;
    lines.reserve(reads.size());
    for (const LeftOutRead& r : reads)
        lines.push_back(r.line);
    return lines;
}

} // namespace mx
