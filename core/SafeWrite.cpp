#include "core/SafeWrite.h"

#include "core/Log.h"
#include "core/MainDataHolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mx {

namespace {

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

/// A temporary name beside target that no other writer picks at the same time.
fs::path temporaryBeside(const fs::path& target)
{
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::ostringstream name;
    name << "." << target.filename().string() << ".tmp" << ::getpid() << "_" << (rng() & 0xffffff);
    return target.parent_path() / name.str();
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

/// path made absolute and without "." and ".." parts (links are not resolved).
fs::path lexicalAbsolute(const fs::path& path)
{
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return (ec ? path : abs).lexically_normal();
}

bool isWithin(const fs::path& path, const fs::path& folder)
{
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

/// The project folder (or the folder of all projects) that path lies in by name; empty when
/// none. Links inside these folders may come with a project received from someone else.
std::string guardedFolderOf(const fs::path& path)
{
    const fs::path p = lexicalAbsolute(path);
    auto holder = MainDataHolder::getInstance();
    std::vector<std::string> folders = {holder->m_projectPath, holder->m_projectsPath};
    if (!holder->m_rootPath.empty())
        folders.push_back(holder->m_rootPath + "/Projects");
    for (const std::string& f : folders) {
        if (f.empty())
            continue;
        const fs::path folder = lexicalAbsolute(fs::path(f));
        if (folder != folder.root_path() && isWithin(p, folder))
            return folder.string();
    }
    return std::string();
}

/// True when the folder of path, with every link resolved, is still inside guard (itself
/// resolved: a projects folder that is a link to another disk is fine).
bool staysInside(const fs::path& path, const std::string& guard)
{
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(lexicalAbsolute(path).parent_path(), ec);
    if (ec)
        return false;
    const fs::path root = fs::weakly_canonical(fs::path(guard), ec);
    if (ec)
        return false;
    return folder == root || isWithin(folder, root);
}

/// Keeps the bytes of target as target + ".bak": copied beside and renamed over the old backup,
/// so that a link in the backup's place is replaced, never written through.
void keepBackupOf(const fs::path& target)
{
    const fs::path bak = target.string() + ".bak";
    const fs::path tmp = temporaryBeside(bak);
    std::error_code ec;
    fs::copy_file(target, tmp, ec);
    if (!ec)
        fs::rename(tmp, bak, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        mxTrace("can not keep %s: %s\n", bak.string().c_str(), ec.message().c_str());
    }
}

} // namespace

bool writeFileSafely(const std::string& path, const std::string& bytes, bool keepBackup,
                     std::string* error)
{
    fs::path target(path);
    std::error_code ec;
    const std::string guard = guardedFolderOf(target);
    if (!guard.empty() && !staysInside(target, guard)) {
        setError(error, "'" + path + "' lies in a folder that leads outside '" + guard + "'");
        return false;
    }
    // Outside the guarded folders a link is followed: the file it names is replaced, the link
    // stays. Inside them the link itself is replaced and its target is never written.
    if (guard.empty() && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    ec.clear();
    const fs::file_status status = guard.empty() ? fs::status(target, ec) : fs::symlink_status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
        // Never put a file in place of a folder, a device or a pipe.
        setError(error, "'" + path + "' is not a regular file");
        return false;
    }
    const bool replacesFile = fs::is_regular_file(status);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        setError(error, "the folder '" + folder.string() + "' does not exist");
        return false;
    }
    const fs::path tmp = temporaryBeside(target);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, "cannot write in '" + folder.string() + "': " + std::strerror(errno));
        return false;
    }
    // The new file keeps the permissions of the one it replaces. A file with several hard links
    // is replaced under this name only: its other names keep the old bytes, so that a write never
    // goes in place into a file that is shared with another folder.
    struct stat old {};
    if (replacesFile && ::stat(target.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        fs::remove(tmp, ec);
        setError(error, "cannot write '" + path + "': " + std::strerror(written ? errno : savedErrno));
        return false;
    }
    if (keepBackup && replacesFile)
        keepBackupOf(target);
    ec.clear();
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        setError(error, "cannot replace '" + path + "': " + ec.message());
        return false;
    }
    return true;
}

bool copyFileSafely(const std::string& src, const std::string& dst, std::string* error)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(src), ec)) {
        setError(error, "'" + src + "' is not a readable file");
        return false;
    }
    if (fs::equivalent(fs::path(src), fs::path(dst), ec) && !ec)
        return true;
    std::ifstream in(src, std::ios::binary);
    if (!in) {
        setError(error, "cannot read '" + src + "'");
        return false;
    }
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad()) {
        setError(error, "cannot read '" + src + "'");
        return false;
    }
    return writeFileSafely(dst, data.str(), false, error);
}

} // namespace mx
