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

std::mutex g_mutex;
std::vector<LeftOutRead> g_leftOut;
std::atomic<const OutsideReads*> g_consent{nullptr};

fs::path absoluteOf(const std::string& path)
{
    const fs::path p(toSlashPath(path));
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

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
    std::error_code ec;
    return fs::exists(fs::symlink_status(abs, ec)) && root.resolvedKindOf(abs.string()) == EntryKind::Missing;
}

std::string refusal(const fs::path& abs)
{
    return Reason(reasons::OutsideNotAgreed).arg(abs.string());
}

/// Reads a file outside every project by its path (the user chose it or agreed to it).
bool readOutside(const std::string& path, std::string* bytes, std::string* error, std::uintmax_t maxBytes)
{
    // O_NONBLOCK: a pipe must not hold the open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = Reason(reasons::NamedFailure).arg(path).argCarried(systemReason(errno));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok && error)
        *error = Reason(reasons::NotOrdinaryFile).arg(path);
    if (ok && maxBytes > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ok = false;
        if (error)
            *error = Reason(reasons::TooLarge).arg(path).arg(mebibytes(maxBytes));
    }
    std::string data;
    // Room for the whole file at once: growing by doubling would fault in about twice its size
    // (a face's FBX is megabytes). A file that grows meanwhile still reads whole.
    if (ok && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            if (error)
                *error = Reason(reasons::CannotRead).arg(path).argCarried(systemReason(errno));
        }
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (maxBytes > 0 && data.size() > maxBytes) {
            ok = false;
            if (error)
                *error = Reason(reasons::TooLarge).arg(path).arg(mebibytes(maxBytes));
        }
    }
    ::close(fd);
    if (ok)
        *bytes = std::move(data);
    return ok;
}

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

std::uintmax_t readCapOf(const std::string& path)
{
    constexpr std::uintmax_t MiB = 1ull << 20;
    struct Cap
    {
        const char* ext;
        std::uintmax_t bytes;
    };
    // A face's meshes are megabytes; a vertex cache holds every frame's positions.
    static const Cap caps[] = {
        {".obj", 256 * MiB}, {".fbx", 512 * MiB}, {".pc2", 512 * MiB}, {".mc", 512 * MiB}, {".mcx", 512 * MiB},
        {".mtl", 4 * MiB},   {".js", 16 * MiB},   {".lua", 16 * MiB},  {".json", 16 * MiB}, {".mxproj", 16 * MiB},
    };
    const std::string ext = lowerExtension(path);
    for (const Cap& c : caps)
        if (ext == c.ext)
            return c.bytes;
    return 1024 * MiB;
}

void setOutsideReads(const OutsideReads* consent)
{
    g_consent.store(consent);
}

std::string carriedFolderOf(const std::string& path)
{
    const std::string carried = carriedFolder();
    return within(absoluteOf(path), carried) ? carried : std::string();
}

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
        ok = readOutside(abs.string(), bytes, &why, maxBytes);
        break;
    case Place::Refused:
        why = refusal(abs);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(abs, ec)))
            noteLeftOut(abs, Reason(reasons::LeftOutNotAgreed).arg(abs.string()));
        break;
    }
    if (!ok && error)
        *error = why;
    return ok;
}

bool readForNames(const std::string& path, std::string* bytes, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = Reason(reasons::NoFileNamed);
        return false;
    }
    const fs::path abs = absoluteOf(path);
    std::string project;
    if (placeOf(abs, &project) != Place::Refused)
        return readProjectFile(abs.string(), bytes, error);
    std::string why;
    const bool ok = readOutside(abs.string(), bytes, &why, readCapOf(abs.string()));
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
