#include "core/SafeWrite.h"

#include "core/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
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

} // namespace

bool writeFileSafely(const std::string& path, const std::string& bytes, bool keepBackup,
                     std::string* error)
{
    fs::path target(path);
    std::error_code ec;
    // A link is followed: the file it names is replaced, the link stays.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    ec.clear();
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // Never put a file in place of a folder, a device or a pipe.
        setError(error, "'" + path + "' is not a regular file");
        return false;
    }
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
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        fs::remove(tmp, ec);
        setError(error, "cannot write '" + path + "': " + std::strerror(written ? errno : savedErrno));
        return false;
    }
    if (keepBackup && fs::is_regular_file(target, ec)) {
        const fs::path bak = target.string() + ".bak";
        fs::copy_file(target, bak, fs::copy_options::overwrite_existing, ec);
        if (ec)
            mxTrace("can not keep %s: %s\n", bak.string().c_str(), ec.message().c_str());
    }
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
