#pragma once

// How the tools the packer runs write a file: never by opening its name. The bytes go into a new
// file of an unused name beside the target, created exclusively (a name that exists, a link among
// them, is never opened), which is then renamed over the target: a link planted at the target or
// at any temporary name is replaced or passed by, never written through. Header-only, POSIX; the
// tools link no part of the editor.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mxtool {

namespace detail {

inline void setWhy(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
}

/// A name beside target that is unlikely to exist: ".<file name>.<12 hex digits>.part".
inline std::string temporaryNameFor(const std::string &target, unsigned attempt)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned counter = 0;
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mixed =
        (now * 0x9E3779B97F4A7C15ull) ^ (static_cast<unsigned long long>(::getpid()) << 20) ^ (++counter * 7919ull) ^ attempt;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%012llx", mixed & 0xFFFFFFFFFFFFull);
    return folder + "." + file + "." + hex + ".part";
}

} // namespace detail

/// Writes size bytes at data to target as described above. False with the reason in why (when
/// given) when nothing was written; the target is then as it was and no temporary name is left.
inline bool writeFileExclusively(const std::string &target, const void *data, std::size_t size, std::string *why = nullptr)
{
    if (target.empty() || target.back() == '/') {
        detail::setWhy(why, "no file name given");
        return false;
    }
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = detail::temporaryNameFor(target, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            detail::setWhy(why, "cannot create a file beside " + target + ": " + std::strerror(errno));
            return false;
        }
    }
    if (fd < 0) {
        detail::setWhy(why, "no unused temporary name beside " + target);
        return false;
    }
    const char *at = static_cast<const char *>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            detail::setWhy(why, "cannot write " + target + ": " + std::strerror(n < 0 ? errno : ENOSPC));
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        detail::setWhy(why, "cannot write " + target + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        detail::setWhy(why, "cannot put " + target + " in place: " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace mxtool
