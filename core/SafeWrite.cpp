/*
 * Writes, reads, copies and removes files while keeping every name under a chosen folder.
 * FolderRoot holds an open descriptor of that folder and resolves names against it, using openat2
 * with RESOLVE_BENEATH or, where openat2 is missing, a part-by-part walk with O_NOFOLLOW. Writes
 * fill an exclusive temporary file beside the target, optionally fsync it, optionally copy the old
 * bytes to a ".bak" file, and then rename the temporary file over the target. The free functions
 * choose the root: the guarded project or projects folder the path lies in (taken from
 * MainDataHolder), or else the path's own folder. Errors come back as Reason texts through
 * optional string pointers, and reads honour a byte cap and the thread's cancel request.
 */
#include "core/SafeWrite.h"

#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "platform/os/Cancel.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mx {

namespace {

// Process-wide switch: it is cleared for good once openat2 reports ENOSYS or EPERM, or set either
// way by setUseOpenat2, and every later openBeneath follows it.
std::atomic<bool> g_useOpenat2{true};

// A null pointer means the caller does not want the text.
void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

/// A name as messages show it: with its folder when it is relative.
std::string shownAs(const std::string& root, const std::string& name)
{
    // Absolute names are shown as given and relative ones get the root in front, or "." when the
    // root is empty: shownAs("", "a/b") gives "./a/b".
    if (!name.empty() && name[0] == '/')
        return name;
    return (root.empty() ? std::string(".") : root) + "/" + name;
}

/// Closes a descriptor when it goes out of scope.
struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Fd is move-only: a move leaves the source at -1, so exactly one owner closes the descriptor.
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool ok() const { return fd >= 0; }
};

/// A temporary name beside name that no other writer picks at the same time (kept short enough
/// for any file name).
std::string temporaryName(const std::string& name)
{
    // Each thread seeds its own generator once. The name is "." plus at most 180 characters of
    // name, then ".tmp", the process id, "_" and 24 random bits; for "scene.json", pid 4242 and
    // bits 171 it is ".scene.json.tmp4242_171".
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::ostringstream out;
    out << "." << name.substr(0, 180) << ".tmp" << ::getpid() << "_" << (rng() & 0xffffff);
    return out.str();
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    // Short writes and EINTR are retried. Any other error returns false with errno left set, which
    // the put lambda in writeFileFrom reads.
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

/// What shown is, when st says it is no regular file: a folder, a pipe or another kind.
std::string notRegularReason(const std::string& shown, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return Reason(reasons::IsAFolder).arg(shown);
    if (S_ISFIFO(st.st_mode))
        return Reason(reasons::IsAPipe).arg(shown);
    return Reason(reasons::NotARegularFile).arg(shown);
}

// Atomic, so the hook can be set on one thread and read on others.
std::atomic<void (*)(const std::string&)> g_readStartHook{nullptr};

/// Opens the regular file path for reading, a link followed; st gets its status. What is no
/// regular file is refused as what it is, without waiting for a pipe's writer (O_NONBLOCK).
Fd openRegular(const std::string& path, struct stat& st, std::string* error)
{
    // Opening a FIFO for reading would block until a writer appears; O_NONBLOCK returns at once
    // and the fstat check below refuses the pipe.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok() || ::fstat(fd.fd, &st) != 0) {
        setError(error, Reason(reasons::NamedFailure).arg(path).argCarried(systemReason(errno)));
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, notRegularReason(path, st));
        return Fd();
    }
    return fd;
}

/// path made absolute and without "." and ".." parts (links are not resolved).
fs::path lexicalAbsolute(const fs::path& path)
{
    std::error_code ec;
    // If fs::absolute fails, the path itself is normalized.
    const fs::path abs = fs::absolute(path, ec);
    return (ec ? path : abs).lexically_normal();
}

bool isWithin(const fs::path& path, const fs::path& folder)
{
    // The folder itself counts as within, since the relative path is "." and not empty. "/a/bc"
    // against "/a/b" gives "../bc" and is outside; paths that cannot be related give an empty
    // result and are outside.
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

std::vector<std::string> splitParts(const std::string& name)
{
    // Empty parts are dropped: "a//b/" gives {"a", "b"} and "/" gives none. start <= size lets the
    // last part, which has no slash after it, be taken.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

// The entry is stat'ed without following a link; any failure, not only ENOENT, is reported as
// Missing.
EntryKind kindAt(int dirfd, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

std::string linkTarget(int dirfd, const std::string& name)
{
    // readlinkat adds no terminator, so the string is built from the n bytes read. A longer target
    // is cut to 4095 bytes, and a failure gives "".
    char buffer[4096];
    const ssize_t n = ::readlinkat(dirfd, name.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

/// A name split into the way to its folder and its last part.
struct SplitName
{
    std::string parent;   // "" for the root
    std::string last;     // "" when the name is the root itself
    bool folderOnly = false; // a trailing "/", or a last part "." or "..": names a folder
};

// Examples: "a/b/" gives parent "a", last "b" and folderOnly; "x" gives parent "" and last "x";
// "", "/" and "//" give the root with an empty last; "a/.." gives last ".." and folderOnly.
SplitName splitName(const std::string& rel)
{
    SplitName s;
    std::string name = rel;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
        s.folderOnly = true;
    }
    if (name == "/" || name.empty())
        return s;
    const std::size_t slash = name.rfind('/');
    s.parent = slash == std::string::npos ? std::string() : name.substr(0, slash);
    s.last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (s.last == "." || s.last == "..")
        s.folderOnly = true;
    return s;
}

/// Removes everything inside the open folder fd without following links.
bool removeContents(int fd, std::string* failed)
{
    // closedir closes the descriptor it wraps, so a duplicate is listed and fd stays open for the
    // unlinkat calls. All names are gathered before any removal so the stream is not read while it
    // changes.
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(dir);
    bool ok = true;
    for (const std::string& n : names) {
        // Subfolders are opened with O_NOFOLLOW and emptied first. A link is unlinked as an entry,
        // so nothing outside the folder is touched, and only the first failing name is kept in
        // failed.
        if (kindAt(fd, n) == EntryKind::Folder) {
            Fd sub(::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.ok() || !removeContents(sub.fd, failed) || ::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0) {
                if (failed && failed->empty())
                    *failed = n;
                ok = false;
            }
        } else if (::unlinkat(fd, n.c_str(), 0) != 0 && errno != ENOENT) {
            if (failed && failed->empty())
                *failed = n;
            ok = false;
        }
    }
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FolderRoot

FolderRoot::FolderRoot(const std::string& folder)
{
    // Trailing slashes are trimmed but "/" is kept, and an empty folder opens ".". On failure m_fd
    // stays negative and every later call returns m_openError.
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    m_path = p;
    m_fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        m_openError = Reason(reasons::FolderCannotBeOpened).arg(p).argCarried(systemReason(errno));
}

FolderRoot::~FolderRoot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderRoot::setUseOpenat2(bool use)
{
    // Can also turn openat2 back on after a fallback has turned it off.
    g_useOpenat2 = use;
}

namespace {

/// The name of path relative to root: absolute paths must lie below root by their name (then
/// "." and ".." are taken by name); relative names are kept as they are for the kernel to resolve.
bool relativeName(const std::string& root, const std::string& path, std::string* rel)
{
    // A relative name is passed through unchanged, ".." included; openBeneath refuses it if it
    // would leave the root.
    if (path.empty() || path[0] != '/') {
        *rel = path;
        return true;
    }
    // The check is purely lexical: root "/p" with path "/p/res/a.png" gives "res/a.png", and
    // "/p/../q" normalizes to "/q" and is refused.
    const fs::path folder = lexicalAbsolute(fs::path(root.empty() ? "." : root));
    const std::string normal = fs::path(path).lexically_normal().string();
    const fs::path p(normal);
    // folder / "" is the folder with a trailing slash, so "/p/" also names the root.
    if (p == folder || p == folder / "") {
        *rel = std::string();
        return true;
    }
    if (!isWithin(p, folder))
        return false;
    std::string r = p.lexically_relative(folder).string();
    // A trailing slash survives into rel so that splitName still marks the name as a folder.
    if (normal.back() == '/' && (r.empty() || r.back() != '/'))
        r += '/';
    *rel = r;
    return true;
}

/// Says why the way to rel could not be opened, naming the link that leads outside when there is one.
std::string describeFailure(int rootFd, const std::string& root, const std::string& shown, const std::string& rel,
                            int err)
{
    // Only these errors mean the way itself was refused. It is walked again from the root to name
    // the link or ".." responsible; any other error becomes a plain failure carrying its errno
    // text.
    if (err == EXDEV || err == ELOOP || err == ENOTDIR) {
        // Find the part that is a link (or no folder): the message names it.
        Fd cur(::dup(rootFd));
        std::string walked;
        for (const std::string& part : splitParts(rel)) {
            if (part == ".")
                continue;
            walked += (walked.empty() ? "" : "/") + part;
            // Any ".." on the way is reported as leading outside, even where it would stay below
            // the root.
            if (part == "..")
                return Reason(reasons::LeadsOutside).arg(shown).arg(root);
            const EntryKind kind = kindAt(cur.fd, part);
            if (kind == EntryKind::Link)
                return Reason(reasons::LinkNotFollowed).arg(shown).arg(walked).arg(root).arg(linkTarget(cur.fd, part));
            if (kind != EntryKind::Folder)
                break;
            cur = Fd(::openat(cur.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!cur.ok())
                break;
        }
        // When the walk finds no link, EXDEV is still reported as leading outside, while ELOOP and
        // ENOTDIR fall through to the plain failure.
        if (err == EXDEV)
            return Reason(reasons::LeadsOutside).arg(shown).arg(root);
    }
    return Reason(reasons::NamedFailure).arg(shown).argCarried(systemReason(err));
}

/// Opens rel below rootFd. follow: links are followed while they stay below (openat2), or
/// refused (the part-by-part walk). flags are the open flags for the last part.
int openBeneath(int rootFd, const std::string& rel, int flags, bool followLast)
{
    // An empty rel is the root itself, opened as ".".
    const std::string name = rel.empty() ? std::string(".") : rel;
    if (g_useOpenat2) {
        open_how how {};
        // With followLast false, O_NOFOLLOW also refuses a link in the last part.
        how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        // RESOLVE_BENEATH makes the kernel refuse any step that leaves rootFd, whether by "..", an
        // absolute name or a link. RESOLVE_NO_MAGICLINKS refuses the /proc-style descriptor links.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            const long fd = ::syscall(SYS_openat2, rootFd, name.c_str(), &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // Any other errno (EXDEV, ELOOP, ENOENT...) is a real answer and is returned with
            // errno set; only ENOSYS and EPERM fall back to the walk.
            if (errno != ENOSYS && errno != EPERM)
                return -1;
            break;
        }
        // A kernel (or a sandbox) without openat2: walk part by part from now on.
        g_useOpenat2 = false;
    }
    // The stack holds each opened folder, so ".." pops back to a descriptor already held instead
    // of opening "..". ".." at the root alone fails with EXDEV, as openat2 does.
    std::vector<Fd> stack;
    stack.emplace_back(::dup(rootFd));
    if (!stack.back().ok())
        return -1;
    const std::vector<std::string> parts = splitParts(name);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == ".") {
            if (last)
                return ::openat(stack.back().fd, ".", flags | O_CLOEXEC);
            continue;
        }
        if (part == "..") {
            if (stack.size() == 1) {
                errno = EXDEV;
                return -1;
            }
            stack.pop_back();
            if (last)
                return ::openat(stack.back().fd, ".", flags | O_CLOEXEC);
            continue;
        }
        // Every part is opened with O_NOFOLLOW, the last one included even when followLast is set,
        // so the walk refuses links (ELOOP) where openat2 would follow those that stay below.
        const int f = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(stack.back().fd, part.c_str(), f));
        if (!next.ok())
            return -1;
        if (last) {
            const int fd = next.fd;
            // Ownership is released from next so that the returned descriptor is not closed.
            next.fd = -1;
            return fd;
        }
        stack.push_back(std::move(next));
    }
    return ::openat(stack.back().fd, ".", flags | O_CLOEXEC);
}

} // namespace

bool FolderRoot::contains(const std::string& path) const
{
    // Only the lexical test runs: any relative name counts as contained, and links are not looked
    // at.
    std::string rel;
    return relativeName(m_path, path, &rel);
}

namespace {

/// The folder that holds the last part of name, opened below the root; "" error on success.
struct Located
{
    Fd dir;
    SplitName split;
    std::string error;
    int err = 0;
};

Located locate(int rootFd, const std::string& root, const std::string& name)
{
    // An absolute name outside the root gets EXDEV. Otherwise the parent folder is opened below
    // the root, and errno is kept in err so that callers can treat ENOENT as nothing to do.
    Located l;
    std::string rel;
    if (!relativeName(root, name, &rel)) {
        l.error = Reason(reasons::LiesOutside).arg(shownAs(root, name)).arg(root);
        l.err = EXDEV;
        return l;
    }
    l.split = splitName(rel);
    // Links in the parent's way are followed while they stay below, or refused once the walk is in
    // use; the last part is left to the caller.
    l.dir = Fd(openBeneath(rootFd, l.split.parent, O_RDONLY | O_DIRECTORY, true));
    if (!l.dir.ok()) {
        l.err = errno;
        l.error = describeFailure(rootFd, root, shownAs(root, name), l.split.parent, l.err);
    }
    return l;
}

} // namespace

namespace {

/// Passes the bytes of the open file fd to put in blocks of kCopyBlock; a request to stop the
/// work on this thread (platform/os/Cancel.h) is looked at before every block.
constexpr std::size_t kCopyBlock = 1 << 20;

bool streamFrom(int fd, const std::string& shown, const FolderRoot::BytePut& put, std::string* why,
                bool cancellable)
{
    // The 1 MiB buffer is on the heap, not the stack.
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    for (;;) {
        // The cancel request is checked before every read, but only for callers that ask for it.
        if (cancellable && cancelRequested()) {
            setError(why, Reason(reasons::Cancelled));
            return false;
        }
        const ssize_t n = ::read(fd, buffer.get(), kCopyBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(why, Reason(reasons::CannotRead).arg(shown).argCarried(systemReason(errno)));
            return false;
        }
        if (n == 0)
            return true;
        if (!put(buffer.get(), static_cast<std::size_t>(n))) {
            // put keeps its own reason (the write's errno); an empty why tells the caller so.
            setError(why, std::string());
            return false;
        }
    }
}

} // namespace

bool FolderRoot::writeFile(const std::string& name, const std::string& bytes, std::string* error, bool flush,
                           bool keepBackup)
{
    // bytes is captured by reference; the source runs before writeFileFrom returns.
    return writeFileFrom(
        name, [&bytes](const BytePut& put, std::string*) { return put(bytes.data(), bytes.size()); }, error,
        flush, keepBackup);
}

bool FolderRoot::writeFileFrom(const std::string& name, const ByteSource& source, std::string* error, bool flush,
                               bool keepBackup)
{
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    Located l = locate(m_fd, m_path, name);
    if (!l.error.empty()) {
        setError(error, l.error);
        return false;
    }
    // A trailing "/", a last part "." or "..", or the root itself cannot be replaced by a file.
    if (l.split.folderOnly || l.split.last.empty()) {
        setError(error, Reason(reasons::NamesAFolder).arg(shownAs(m_path, name)));
        return false;
    }
    const int dir = l.dir.fd;
    const std::string& last = l.split.last;
    struct stat old {};
    // The old entry is stat'ed without following links. A link at the name is allowed: the rename
    // below replaces the link itself and never writes through it.
    const bool exists = ::fstatat(dir, last.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        // Never put a file in place of a folder, a device or a pipe.
        setError(error, notRegularReason(shownAs(m_path, name), old));
        return false;
    }
    // The mode is kept and a backup made only when a regular file is replaced, not a link.
    const bool replacesFile = exists && S_ISREG(old.st_mode);

    // Fills an exclusive temporary file beside last from fill; 0 on success, else the errno of
    // the write, or -1 when fill gave up with its own reason (in why). Nothing stays on failure.
    auto writeTemporary = [&](const ByteSource& fill, bool keepMode, std::string* tmpName, std::string* why) -> int {
        // On EEXIST a fresh random name is tried, up to 8 times; after that EEXIST is returned.
        for (int attempt = 0; attempt < 8; ++attempt) {
            *tmpName = temporaryName(last);
            // O_EXCL with O_NOFOLLOW never opens an existing file or a link at the temporary name.
            // 0644 is reduced by the umask unless keepMode sets the old mode.
            Fd fd(::openat(dir, tmpName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!fd.ok()) {
                if (errno == EEXIST)
                    continue;
                return errno;
            }
            // The new file keeps the permissions of the one it replaces. A file with several
            // hard links is replaced under this name only: its other names keep the old bytes.
            if (keepMode)
                ::fchmod(fd.fd, old.st_mode & 07777);
            int err = 0;
            const BytePut put = [&](const char* data, std::size_t size) {
                if (writeAll(fd.fd, data, size))
                    return true;
                // If errno was 0 it is mapped to EIO, so a nonzero err always marks a failed
                // write.
                err = errno ? errno : EIO;
                return false;
            };
            std::string fillWhy;
            bool ok = fill(put, &fillWhy);
            // fill failing while every put succeeded means fill has its own reason; -1 marks that
            // case.
            if (!ok && err == 0)
                err = -1;
            if (ok && flush && ::fsync(fd.fd) != 0) {
                ok = false;
                err = errno;
            }
            // The descriptor is closed by hand so that close's result, which can carry a late
            // write error, is checked; clearing fd.fd stops a second close.
            const int closing = fd.fd;
            fd.fd = -1;
            if (::close(closing) != 0 && ok) {
                ok = false;
                err = errno;
            }
            if (!ok) {
                ::unlinkat(dir, tmpName->c_str(), 0);
                if (err == -1)
                    setError(why, fillWhy);
                return err ? err : EIO;
            }
            return 0;
        }
        return EEXIST;
    };

    std::string tmp, why;
    // -1 passes fill's own reason on, and any errno becomes a CannotWrite text for the name.
    if (const int err = writeTemporary(source, replacesFile, &tmp, &why)) {
        setError(error, err == -1 ? why
                                  : Reason(reasons::CannotWrite)
                                        .arg(shownAs(m_path, name))
                                        .argCarried(systemReason(err))
                                        .carried());
        return false;
    }
    // The backup is made only after the new bytes are complete in the temporary file. If it cannot
    // be made, that is traced and the write still goes ahead.
    if (keepBackup && replacesFile) {
        // The old bytes go beside under ".bak" the same way, so a link in the backup's place
        // is replaced, never written through.
        Fd in(::openat(dir, last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        std::string bakTmp, bakWhy;
        const ByteSource oldBytes = [&](const BytePut& put, std::string* w) {
            return streamFrom(in.fd, shownAs(m_path, name), put, w, false);
        };
        if (in.ok() && writeTemporary(oldBytes, true, &bakTmp, &bakWhy) == 0) {
            if (::renameat(dir, bakTmp.c_str(), dir, (last + ".bak").c_str()) != 0) {
                ::unlinkat(dir, bakTmp.c_str(), 0);
                mxTrace("can not keep %s.bak: %s\n", name.c_str(), std::strerror(errno));
            }
        } else {
            mxTrace("can not keep %s.bak\n", name.c_str());
        }
    }
    // The rename within one folder swaps the new file in under last in one step, and it comes
    // after the backup so that ".bak" holds the old bytes. On failure the temporary file is
    // removed.
    if (::renameat(dir, tmp.c_str(), dir, last.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir, tmp.c_str(), 0);
        setError(error, Reason(reasons::CannotReplace).arg(shownAs(m_path, name)).argCarried(systemReason(err)));
        return false;
    }
    return true;
}

int FolderRoot::openFile(const std::string& name, std::string* error, std::uintmax_t maxBytes) const
{
    if (!isOpen()) {
        setError(error, m_openError);
        return -1;
    }
    std::string rel;
    if (!relativeName(m_path, name, &rel)) {
        setError(error, Reason(reasons::LiesOutside).arg(shownAs(m_path, name)).arg(m_path));
        return -1;
    }
    // O_NONBLOCK: a pipe planted at the name must not hold the open; it is refused below.
    Fd fd(openBeneath(m_fd, rel, O_RDONLY | O_NONBLOCK, true));
    if (!fd.ok()) {
        setError(error, describeFailure(m_fd, m_path, shownAs(m_path, name), rel, errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        setError(error, Reason(reasons::NamedFailure).arg(shownAs(m_path, name)).argCarried(systemReason(errno)));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, notRegularReason(shownAs(m_path, name), st));
        return -1;
    }
    // maxBytes 0 means no cap. With a 4 MiB cap, a 5 MiB file is refused here before any byte is
    // read; readOpenFile checks again in case the file grows.
    if (maxBytes > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        setError(error, tooLargeReason(shownAs(m_path, name), static_cast<std::uintmax_t>(st.st_size), maxBytes));
        return -1;
    }
    // The caller now owns the descriptor and must close it.
    const int opened = fd.fd;
    fd.fd = -1;
    return opened;
}

bool FolderRoot::readFile(const std::string& name, std::string* bytes, std::string* error,
                          std::uintmax_t maxBytes) const
{
    Fd fd(openFile(name, error, maxBytes));
    if (!fd.ok())
        return false;
    return readOpenFile(fd.fd, shownAs(m_path, name), bytes, error, maxBytes);
}

bool FolderRoot::copyFile(const std::string& from, const std::string& to, std::string* error)
{
    // The source is opened below the root as well, then streamed into to without an fsync.
    Fd in(openFile(from, error));
    if (!in.ok())
        return false;
    const std::string shown = shownAs(m_path, from);
    return writeFileFrom(
        to, [&](const BytePut& put, std::string* why) { return streamFrom(in.fd, shown, put, why, false); },
        error, false);
}


bool FolderRoot::removeFile(const std::string& name, std::string* error)
{
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    // A way that fails with ENOENT counts as already removed, so removing twice succeeds.
    Located l = locate(m_fd, m_path, name);
    if (!l.error.empty()) {
        // A way that does not exist holds nothing to remove.
        if (l.err == ENOENT)
            return true;
        setError(error, l.error);
        return false;
    }
    // Names that end at the root or at "." or ".." are refused, not resolved.
    if (l.split.last.empty() || l.split.last == "." || l.split.last == "..") {
        setError(error, Reason(reasons::NamesAFolder).arg(shownAs(m_path, name)));
        return false;
    }
    // The kind is taken without following links, so a link is unlinked itself; only a real folder
    // is refused.
    const EntryKind kind = kindAt(l.dir.fd, l.split.last);
    if (kind == EntryKind::Missing)
        return true;
    if (kind == EntryKind::Folder) {
        setError(error, Reason(reasons::IsAFolder).arg(shownAs(m_path, name)));
        return false;
    }
    // ENOENT here means the entry went away meanwhile, which counts as done.
    if (::unlinkat(l.dir.fd, l.split.last.c_str(), 0) != 0 && errno != ENOENT) {
        setError(error, Reason(reasons::CannotRemove).arg(shownAs(m_path, name)).argCarried(systemReason(errno)));
        return false;
    }
    return true;
}

bool FolderRoot::removeAll(const std::string& name, std::string* error)
{
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    // As in removeFile, a missing way is success.
    Located l = locate(m_fd, m_path, name);
    if (!l.error.empty()) {
        if (l.err == ENOENT)
            return true;
        setError(error, l.error);
        return false;
    }
    const std::string& last = l.split.last;
    if (last.empty() || last == "." || last == "..") {
        setError(error, Reason(reasons::NamesTheFolderItself).arg(shownAs(m_path, name)));
        return false;
    }
    const EntryKind kind = kindAt(l.dir.fd, last);
    if (kind == EntryKind::Missing)
        return true;
    if (kind != EntryKind::Folder) {
        // A link is removed itself, even when the name ends in "/".
        if (::unlinkat(l.dir.fd, last.c_str(), 0) != 0 && errno != ENOENT) {
            setError(error, Reason(reasons::CannotRemove).arg(shownAs(m_path, name)).argCarried(systemReason(errno)));
            return false;
        }
        return true;
    }
    // The folder is opened with O_NOFOLLOW and emptied before it is removed; on failure the
    // message names the first entry that could not be removed, when there is one.
    Fd sub(::openat(l.dir.fd, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string failed;
    if (!sub.ok() || !removeContents(sub.fd, &failed) || ::unlinkat(l.dir.fd, last.c_str(), AT_REMOVEDIR) != 0) {
        const std::string shown = shownAs(m_path, name);
        setError(error, failed.empty() ? Reason(reasons::CannotRemove).arg(shown).argCarried(systemReason(errno))
                                       : Reason(reasons::CannotRemoveWithin)
                                             .arg(shown)
                                             .arg(failed)
                                             .argCarried(systemReason(errno)));
        return false;
    }
    return true;
}

bool FolderRoot::removeFilesBelow(const std::string& name, std::string* error)
{
    // checkFolder refuses a link or ".." anywhere on the way before anything is removed.
    if (!checkFolder(name, error))
        return false;
    std::vector<FolderEntry> entries;
    // A folder that is missing has nothing to remove and counts as done.
    if (kindOf(name) == EntryKind::Missing)
        return true;
    if (!list(name, &entries, error))
        return false;
    std::string base = name;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    bool ok = true;
    for (const FolderEntry& entry : entries) {
        const std::string child = base.empty() ? entry.name : base + "/" + entry.name;
        std::string why;
        // Subfolders are emptied recursively but kept. Links are listed as Link and removed by
        // removeFile, never entered. After a failure the rest is still tried, and the first error
        // is reported.
        const bool removed = entry.kind == EntryKind::Folder ? removeFilesBelow(child, &why) : removeFile(child, &why);
        if (!removed && ok) {
            setError(error, why);
            ok = false;
        }
    }
    return ok;
}

bool FolderRoot::makeFolders(const std::string& name, std::string* error)
{
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    std::string rel;
    if (!relativeName(m_path, name, &rel)) {
        setError(error, Reason(reasons::LiesOutside).arg(shownAs(m_path, name)).arg(m_path));
        return false;
    }
    // Always part by part without following links: a folder made through a link would be
    // made wherever the link points.
    std::vector<Fd> stack;
    stack.emplace_back(::dup(m_fd));
    std::string walked;
    // ".." pops back to the parent descriptor already held; at the root it is refused.
    for (const std::string& part : splitParts(rel)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (stack.size() == 1) {
                setError(error, Reason(reasons::LeadsOutside).arg(shownAs(m_path, name)).arg(m_path));
                return false;
            }
            stack.pop_back();
            continue;
        }
        walked += (walked.empty() ? "" : "/") + part;
        const int dir = stack.back().fd;
        EntryKind kind = kindAt(dir, part);
        if (kind == EntryKind::Missing) {
            // EEXIST is accepted when another process made the folder meanwhile; the kind is read
            // again below. New folders get 0755, reduced by the umask.
            if (::mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
                setError(error,
                         Reason(reasons::CannotMakeFolder).arg(shownAs(m_path, name)).argCarried(systemReason(errno)));
                return false;
            }
            // The second kindAt catches a link or file that appeared in place of the folder just
            // made.
            kind = kindAt(dir, part);
        }
        if (kind == EntryKind::Link) {
            setError(error, Reason(reasons::LinkNoFolderMade).arg(walked).arg(m_path).arg(linkTarget(dir, part)));
            return false;
        }
        if (kind != EntryKind::Folder) {
            setError(error, Reason(reasons::NotAFolderIn).arg(walked).arg(m_path));
            return false;
        }
        Fd next(::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) {
            setError(error, Reason(reasons::CannotOpenFolder).arg(walked).argCarried(systemReason(errno)));
            return false;
        }
        stack.push_back(std::move(next));
    }
    return true;
}

bool FolderRoot::list(const std::string& name, std::vector<FolderEntry>* entries, std::string* error) const
{
    // entries is emptied first, so a failure leaves it empty.
    entries->clear();
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    std::string rel;
    if (!relativeName(m_path, name, &rel)) {
        setError(error, Reason(reasons::LiesOutside).arg(shownAs(m_path, name)).arg(m_path));
        return false;
    }
    Fd fd(openBeneath(m_fd, rel, O_RDONLY | O_DIRECTORY, true));
    if (!fd.ok()) {
        setError(error, describeFailure(m_fd, m_path, shownAs(m_path, name), rel, errno));
        return false;
    }
    // A duplicate is listed because closedir closes the descriptor it wraps, and fd.fd is still
    // needed for kindAt.
    const int listFd = ::dup(fd.fd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        setError(error, Reason(reasons::CannotList).arg(shownAs(m_path, name)).argCarried(systemReason(errno)));
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        entries->push_back(FolderEntry{n, kindAt(fd.fd, n)});
    }
    ::closedir(dir);
    // Sorted by byte order of the names, so the result does not depend on the order readdir
    // returns.
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

EntryKind FolderRoot::kindOf(const std::string& name) const
{
    if (!isOpen())
        return EntryKind::Missing;
    Located l = locate(m_fd, m_path, name);
    if (!l.error.empty())
        return EntryKind::Missing;
    // These names have no last part to stat inside a parent, so the way is resolved whole.
    if (l.split.last.empty() || l.split.last == "." || l.split.last == "..")
        return resolvedKindOf(name);
    return kindAt(l.dir.fd, l.split.last);
}

EntryKind FolderRoot::resolvedKindOf(const std::string& name) const
{
    std::string rel;
    if (!isOpen() || !relativeName(m_path, name, &rel))
        return EntryKind::Missing;
    // O_PATH opens the entry only to stat it, without needing read permission. Links are followed
    // while they stay below, as openBeneath allows.
    Fd fd(openBeneath(m_fd, rel, O_PATH, true));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.fd, &st) != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

bool FolderRoot::checkFolder(const std::string& name, std::string* error) const
{
    if (!isOpen()) {
        setError(error, m_openError);
        return false;
    }
    std::string rel;
    if (!relativeName(m_path, name, &rel)) {
        setError(error, Reason(reasons::LiesOutside).arg(shownAs(m_path, name)).arg(m_path));
        return false;
    }
    // Unlike openBeneath, any link on the way is refused here even if it stays inside, and so is
    // any "..".
    Fd cur(::dup(m_fd));
    std::string walked;
    for (const std::string& part : splitParts(rel)) {
        if (part == ".")
            continue;
        if (part == "..") {
            setError(error, Reason(reasons::LeadsOutside).arg(shownAs(m_path, name)).arg(m_path));
            return false;
        }
        walked += (walked.empty() ? "" : "/") + part;
        const EntryKind kind = kindAt(cur.fd, part);
        // A missing part ends the check with success: nothing on the rest of the way exists yet.
        if (kind == EntryKind::Missing)
            return true;
        if (kind == EntryKind::Link) {
            setError(error, Reason(reasons::LinkedFolderNotUsed).arg(walked).arg(m_path).arg(linkTarget(cur.fd, part)));
            return false;
        }
        if (kind != EntryKind::Folder) {
            setError(error, Reason(reasons::NotAFolderIn).arg(walked).arg(m_path));
            return false;
        }
        cur = Fd(::openat(cur.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!cur.ok()) {
            setError(error, Reason(reasons::CannotOpenFolder).arg(walked).argCarried(systemReason(errno)));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Path forms

std::string guardedFolderOf(const std::string& path)
{
    // Candidates are tried in order: the open project, the projects folder, then <root>/Projects.
    // The first that contains path wins, and the result is its normalized absolute form.
    const fs::path p = lexicalAbsolute(fs::path(path));
    auto holder = MainDataHolder::getInstance();
    std::vector<std::string> folders = {holder->m_projectPath, holder->m_projectsPath};
    if (!holder->m_rootPath.empty())
        folders.push_back(holder->m_rootPath + "/Projects");
    for (const std::string& f : folders) {
        if (f.empty())
            continue;
        const fs::path folder = lexicalAbsolute(fs::path(f));
        // A candidate that is the filesystem root never guards anything; otherwise every absolute
        // path would lie in it.
        if (folder != folder.root_path() && isWithin(p, folder))
            return folder.string();
    }
    return std::string();
}

namespace {

/// The folder handle and name for path: the guarded folder it lies in, or (elsewhere) its own
/// folder, with a link at path followed (a configuration kept elsewhere).
struct Place
{
    std::unique_ptr<FolderRoot> root;
    std::string name;
};

Place placeOf(const std::string& path, bool followLink)
{
    Place place;
    // Inside a guarded folder the name stays absolute, relativeName turns it into a path below the
    // guard, and a trailing "/" is kept so that it still names a folder.
    const std::string guard = guardedFolderOf(path);
    if (!guard.empty()) {
        place.root = std::make_unique<FolderRoot>(guard);
        place.name = lexicalAbsolute(fs::path(path)).string();
        if (!path.empty() && path.back() == '/' && place.name.back() != '/')
            place.name += '/';
        return place;
    }
    fs::path target(path);
    std::error_code ec;
    // Outside, a link at path is replaced by its canonical target only when followLink is set, so
    // the root becomes the target's own folder: a link "/x/app.conf" to "/y/app.conf" gives root
    // "/y" and name "app.conf".
    if (followLink && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    // A bare file name is placed in the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    place.root = std::make_unique<FolderRoot>(folder.string());
    place.name = target.filename().string();
    return place;
}

bool writeThrough(const std::string& path, const FolderRoot::ByteSource& source, bool keepBackup, bool flush,
                  bool followLink, std::string* error)
{
    // A root that cannot be opened reports its own open error.
    Place place = placeOf(path, followLink);
    if (!place.root->isOpen()) {
        setError(error, place.root->openError());
        return false;
    }
    std::string why;
    if (place.root->writeFileFrom(place.name, source, &why, flush, keepBackup))
        return true;
    setError(error, why);
    return false;
}

FolderRoot::ByteSource bytesSource(const std::string& bytes)
{
    // bytes is captured by reference; every caller uses the source within the same call.
    return [&bytes](const FolderRoot::BytePut& put, std::string*) { return put(bytes.data(), bytes.size()); };
}

} // namespace

bool writeFileSafely(const std::string& path, const std::string& bytes, bool keepBackup, std::string* error)
{
    // fsync before the rename, an optional backup, and a link at path followed to its target.
    return writeThrough(path, bytesSource(bytes), keepBackup, true, true, error);
}

bool writeFileQuickly(const std::string& path, const std::string& bytes, std::string* error)
{
    // No fsync and no link following: a link at path is replaced by a regular file.
    return writeThrough(path, bytesSource(bytes), false, false, false, error);
}

bool writePiecesQuickly(const std::string& path, const std::vector<std::string_view>& pieces, std::string* error)
{
    // Empty pieces are skipped, and the first failed put stops the write.
    const FolderRoot::ByteSource source = [&pieces](const FolderRoot::BytePut& put, std::string*) {
        for (const std::string_view& piece : pieces)
            if (!piece.empty() && !put(piece.data(), piece.size()))
                return false;
        return true;
    };
    return writeThrough(path, source, false, false, false, error);
}

namespace {

/// copyFileSafely, flushing the copy to disk before it replaces dst or not.
bool copyThrough(const std::string& src, const std::string& dst, bool flush, std::string* error)
{
    std::error_code ec;
    // A destination that is the same file as the source counts as already copied, and nothing is
    // written.
    if (fs::exists(fs::path(dst), ec) && fs::equivalent(fs::path(src), fs::path(dst), ec) && !ec)
        return true;
    Fd in;
    std::string guard = guardedFolderOf(src);
    auto holder = MainDataHolder::getInstance();
    // There is no open project folder when both the name and the path are empty.
    const std::string project =
        holder->m_projectName.empty() && holder->m_projectPath.empty() ? std::string() : holder->projectFolder();
    // The source lies in a guarded folder other than the open project.
    if (!guard.empty() && (project.empty() || lexicalAbsolute(fs::path(guard)) != lexicalAbsolute(fs::path(project)))) {
        // Another project's file: the one a Save As came from is read inside its own folder;
        // any other only as a file outside the open project.
        const std::string carried = carriedFolderOf(src);
        if (!carried.empty()) {
            guard = carried;
        } else if (!mayRead(src)) {
            setError(error, Reason(reasons::OutsideNotAgreed).arg(src));
            return false;
        }
    }
    // With a guard the source is opened below it, so a link leading out of the project is refused.
    if (!guard.empty()) {
        // A file of a project is read only while its way stays inside the project.
        FolderRoot root(guard);
        in = Fd(root.openFile(lexicalAbsolute(fs::path(src)).string(), error));
        if (!in.ok())
            return false;
    } else {
        // Outside every project: only what the user chose or agreed to.
        if (!mayRead(src)) {
            setError(error, Reason(reasons::OutsideNotAgreed).arg(src));
            return false;
        }
        // Outside every guard the source is opened directly, links followed, and only regular
        // files are accepted.
        struct stat st {};
        in = openRegular(src, st, error);
        if (!in.ok())
            return false;
    }
    // The bytes go from the source to the temporary file block by block, so the copy holds one
    // block whatever the file's size, and a request to stop is answered between blocks.
    const FolderRoot::ByteSource blocks = [&](const FolderRoot::BytePut& put, std::string* why) {
        return streamFrom(in.fd, src, put, why, true);
    };
    // The destination is written with its link followed, with an fsync only when flush is set.
    return writeThrough(dst, blocks, false, flush, true, error);
}

} // namespace

bool copyFileSafely(const std::string& src, const std::string& dst, std::string* error)
{
    return copyThrough(src, dst, true, error);
}

bool copyFileQuickly(const std::string& src, const std::string& dst, std::string* error)
{
    return copyThrough(src, dst, false, error);
}

bool removeFileSafely(const std::string& path, std::string* error)
{
    Place place = placeOf(path, false);
    // A folder that cannot be opened is taken to hold nothing, so the call succeeds.
    if (!place.root->isOpen())
        return true; // no folder, nothing to remove
    return place.root->removeFile(place.name, error);
}

bool removeAllSafely(const std::string& path, std::string* error)
{
    Place place = placeOf(path, false);
    if (!place.root->isOpen())
        return true;
    return place.root->removeAll(place.name, error);
}

bool makeFoldersSafely(const std::string& path, std::string* error)
{
    const std::string guard = guardedFolderOf(path);
    if (!guard.empty()) {
        // The guarded folder itself (the projects folder, the open project) is the editor's
        // own choice: it is made as it is named.
        std::error_code made;
        // symlink_status is used, so a dangling link at the guard counts as existing and
        // create_directories is not run through it.
        if (!fs::exists(fs::symlink_status(fs::path(guard), made)))
            fs::create_directories(fs::path(guard), made);
        FolderRoot root(guard);
        if (!root.isOpen()) {
            setError(error, root.openError());
            return false;
        }
        return root.makeFolders(lexicalAbsolute(fs::path(path)).string(), error);
    }
    std::error_code ec;
    // Outside every guard the folders are made by plain create_directories, and the call fails
    // when the result is not a folder.
    fs::create_directories(fs::path(path), ec);
    if (ec || !fs::is_directory(fs::path(path), ec)) {
        setError(error, ec ? Reason(reasons::CannotMakeFolder).arg(path).argCarried(systemReason(ec.value()))
                           : Reason(reasons::CannotMakeFolderPlain).arg(path));
        return false;
    }
    return true;
}

bool clearFolderSafely(const std::string& path, std::string* error)
{
    if (!makeFoldersSafely(path, error))
        return false;
    const std::string guard = guardedFolderOf(path);
    // Outside a guard the path itself is the root and the name is "", so its whole content is
    // emptied; folders stay and only files go.
    FolderRoot root(guard.empty() ? path : guard);
    return root.removeFilesBelow(guard.empty() ? std::string() : lexicalAbsolute(fs::path(path)).string(), error);
}

const std::vector<std::string>& projectWorkFolders()
{
    // The folders inside a project that checkProjectFolders looks at; nested entries such as
    // "build/iOS" are checked prefix by prefix.
    static const std::vector<std::string> folders = {"out",   "zip",  "build", "build/iOS", "build/Android",
                                                     "fcopy", "res",  "anim",  "bone",      "face",
                                                     "tmpFace", "mask_work"};
    return folders;
}

bool checkProjectFolders(const std::string& projectFolder, std::string* error)
{
    std::error_code ec;
    if (!fs::exists(fs::path(projectFolder), ec))
        return true; // a project not made yet holds no link
    FolderRoot root(projectFolder);
    if (!root.isOpen()) {
        setError(error, root.openError());
        return false;
    }
    // Only links are refused here: a file where a folder belongs makes the step that needs the
    // folder fail with its own message.
    for (const std::string& folder : projectWorkFolders()) {
        std::string way;
        for (const std::string& part : splitParts(folder)) {
            way += (way.empty() ? "" : "/") + part;
            // Each prefix is checked in turn ("build", then "build/iOS"). The first link found is
            // handed to checkFolder, which writes its message and returns false; a missing or
            // non-folder prefix ends that entry.
            const EntryKind kind = root.kindOf(way);
            if (kind == EntryKind::Link)
                return root.checkFolder(way, error);
            if (kind != EntryKind::Folder)
                break;
        }
    }
    return true;
}

std::string mebibytes(std::uintmax_t bytes)
{
    constexpr std::uintmax_t kMiB = 1u << 20;
    // Exact multiples are printed as whole numbers: 8 MiB gives "8".
    if (bytes % kMiB == 0)
        return std::to_string(bytes / kMiB);
    char text[32];
    // Otherwise 3 significant digits: 1.5 MiB gives "1.5", and 4 MiB plus one byte gives "4".
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(bytes) / kMiB);
    return text;
}

std::string tooLargeReason(const std::string& shown, std::uintmax_t size, std::uintmax_t cap)
{
    if (size <= cap)
        return Reason(reasons::TooLarge).arg(shown).arg(mebibytes(cap));
    // As many digits as it takes to tell the size from the cap (a byte over 4 MB is not "4").
    const std::string limit = mebibytes(cap);
    std::string held = mebibytes(size);
    // Digits are added until the size no longer prints like the cap: for a cap of 4 MiB and a size
    // one byte over, "4" turns into "4.000001" at 7 digits. The loop stops at 16 digits.
    for (int digits = 4; held == limit && digits <= 16; ++digits) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(size) / (1u << 20));
        held = text;
    }
    return Reason(reasons::TooLargeSized).arg(shown).arg(held).arg(limit);
}

bool reasonNamesFile(const std::string& why, const std::string& path)
{
    // The message may spell the file as given or in its absolute normal form; either counts.
    return !path.empty() &&
           (namesValue(why, path) || namesValue(why, lexicalAbsolute(fs::path(path)).string()));
}

void setReadStartHook(void (*hook)(const std::string& shown))
{
    g_readStartHook = hook;
}

void readStarting(const std::string& shown)
{
    // The hook is loaded once, so a hook cleared on another thread is not called through a null
    // pointer.
    if (auto hook = g_readStartHook.load())
        hook(shown);
}

bool readOpenFile(int fd, const std::string& shown, std::string* bytes, std::string* error, std::uintmax_t maxBytes)
{
    readStarting(shown);
    // The cap bounds what is read, not what the size said at open: a file that grows meanwhile
    // is read up to one byte past the cap and refused.
    const std::uintmax_t limit = maxBytes > 0 ? maxBytes + 1 : UINTMAX_MAX;
    std::string data;
    struct stat st {};
    // Room for the whole file at once (growing by doubling would fault in about twice its size).
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit)));
    char buffer[65536];
    // One block is at most 64 KiB; the cancel request is checked before each one.
    while (data.size() < limit) {
        // A large file is read while the user may cancel the work (a file import).
        if (cancelRequested()) {
            setError(error, Reason(reasons::Cancelled));
            return false;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buffer, limit - data.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(error, Reason(reasons::CannotRead).arg(shown).argCarried(systemReason(errno)));
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    if (maxBytes > 0 && data.size() > maxBytes) {
        // Size 0 selects the short message, since only "more than the cap" is known.
        setError(error, tooLargeReason(shown, 0, maxBytes));
        return false;
    }
    *bytes = std::move(data);
    return true;
}

bool readFileCapped(const std::string& path, std::string* bytes, std::string* error, std::uintmax_t maxBytes)
{
    struct stat st {};
    // The path is opened directly, with no root and links followed. The size is checked once here
    // and again while reading.
    const Fd fd = openRegular(path, st, error);
    if (!fd.ok())
        return false;
    if (maxBytes > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        setError(error, tooLargeReason(path, static_cast<std::uintmax_t>(st.st_size), maxBytes));
        return false;
    }
    return readOpenFile(fd.fd, path, bytes, error, maxBytes);
}

} // namespace mx
