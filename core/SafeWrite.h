#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mx {

/// Replaces the file at path with bytes so that a reader never sees a half-written file: the
/// bytes go to a temporary file in the same folder, are flushed to disk and renamed over path.
/// With keepBackup the previous file (when there is one) is kept as path + ".bak". On failure
/// the file at path is left as it was, the temporary file is removed, and error (when given)
/// holds a one-line English reason.
/// The new file keeps the permission bits of the file it replaces; a file with several hard
/// links is replaced under this name only (the other names keep the old bytes).
/// A link at path is followed, except inside the open project's folder and the folder of all
/// projects (a project may come from someone else): there the write goes through a FolderRoot
/// on that folder, so the link itself is replaced and a path whose folder leads outside that
/// folder through a link is refused.
bool writeFileSafely(const std::string& path, const std::string& bytes, bool keepBackup = false,
                     std::string* error = nullptr);

/// writeFileSafely without flushing to disk first and without a backup: for outputs that are
/// made again (bundle parts, textures, meshes), where the cost of many flushes matters more than
/// a power cut. A link at path is replaced itself wherever path lies, never written through.
bool writeFileQuickly(const std::string& path, const std::string& bytes, std::string* error = nullptr);

/// writeFileQuickly with the bytes given as pieces, written one after the other: a file made of
/// large sections goes out without being copied into one block first.
bool writePiecesQuickly(const std::string& path, const std::vector<std::string_view>& pieces,
                        std::string* error = nullptr);

/// Copies the regular file src to dst the same way: dst is only replaced once the whole source
/// has been read and written. A source that is no regular file (missing, a folder) fails and
/// leaves dst untouched. A source inside a project folder is read through a FolderRoot on it: a
/// link that leads outside the project is not read. The bytes pass in blocks (memory does not
/// grow with the file); when the work on this thread is asked to stop (platform/os/Cancel.h)
/// the copy gives up before the next block, error says "cancelled" and dst is left as it was.
bool copyFileSafely(const std::string& src, const std::string& dst, std::string* error = nullptr);

/// copyFileSafely without flushing to disk first: for outputs that are made again (a pack's
/// templates and copies), as writeFileQuickly.
bool copyFileQuickly(const std::string& src, const std::string& dst, std::string* error = nullptr);

/// Removes the file or link at path (a link itself, never what it names); a missing path is no
/// error, a folder is refused. Inside a project folder it goes through a FolderRoot on it.
bool removeFileSafely(const std::string& path, std::string* error = nullptr);

/// Removes path and everything below it without following any link: links are removed
/// themselves. A missing path is no error. Inside a project folder it goes through a FolderRoot.
bool removeAllSafely(const std::string& path, std::string* error = nullptr);

/// Makes the folder path and the missing folders on its way. Inside a project folder it goes
/// through a FolderRoot: a link or a file on the way is refused and nothing is made.
bool makeFoldersSafely(const std::string& path, std::string* error = nullptr);

/// Makes the folder path when it is missing and removes every file and link below it (a link
/// itself, never what it names); the folders below stay. Inside a project folder it goes through
/// a FolderRoot: a link or a file on the way to path is refused and nothing is removed.
bool clearFolderSafely(const std::string& path, std::string* error = nullptr);

/// The project folder (or the folder of all projects) that path lies in by name; empty when
/// none. Links inside these folders may come with a project received from someone else.
std::string guardedFolderOf(const std::string& path);

/// The folders of a project that pack and save work in, relative to the project folder
/// ("out", "zip", "build", "build/iOS", "build/Android", "fcopy", "res", "anim", "bone", "face",
/// "tmpFace", "mask_work").
const std::vector<std::string>& projectWorkFolders();

/// Checks, before anything is changed, that no folder of projectWorkFolders() in projectFolder,
/// nor a folder on its way, is a link (wherever it points): a link is refused and error names it
/// (e.g. "'out' in '/p' is a link to '../home'; linked folders are not used"). A file where a
/// folder belongs is left to the step that needs the folder.
bool checkProjectFolders(const std::string& projectFolder, std::string* error = nullptr);

/// What a name is, as lstat sees it: a link at the name itself is not followed.
enum class EntryKind { Missing, File, Folder, Link, Other };

/// One entry of a listed folder.
struct FolderEntry
{
    std::string name;
    EntryKind kind = EntryKind::Missing;
};

/// A handle on one folder (a project's) through which its files are written, read, removed,
/// copied, made and listed, after Go's os.Root. Names are relative to the folder, or absolute
/// paths below it; "/" separates their parts. A name that would lead outside the folder (by
/// "..", an absolute path elsewhere, or a link on the way) is refused by the kernel at open time:
/// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the kernel has it, else one part at
/// a time with openat(O_NOFOLLOW), which refuses every link on the way. The last part of a name
/// is never followed when it is written or removed: a link there is replaced or removed itself.
/// Error texts are one English line naming the path and the reason.
class FolderRoot
{
public:
    /// Opens folder (a link in the folder's own path is followed: the user chose it).
    explicit FolderRoot(const std::string& folder);
    ~FolderRoot();
    FolderRoot(const FolderRoot&) = delete;
    FolderRoot& operator=(const FolderRoot&) = delete;

    /// True when the folder could be opened; otherwise openError() says why.
    bool isOpen() const { return m_fd >= 0; }
    const std::string& openError() const { return m_openError; }
    /// The folder as given, without a trailing "/".
    const std::string& path() const { return m_path; }

    /// True when path (absolute, or relative to the folder) lies below the folder by its name.
    bool contains(const std::string& path) const;

    /// Replaces the file name with bytes: they go to an exclusive temporary file beside it
    /// (O_CREAT | O_EXCL), which is renamed over name; an existing name is never opened for
    /// writing. The new file keeps the permission bits of a regular file it replaces. A folder
    /// at name is refused. With flush the bytes reach the disk before the rename; with
    /// keepBackup a regular file at name is first kept as name + ".bak" the same way.
    bool writeFile(const std::string& name, const std::string& bytes, std::string* error = nullptr,
                   bool flush = true, bool keepBackup = false);

    /// Takes one block of a new file's bytes; false when it could not be written.
    using BytePut = std::function<bool(const char* data, std::size_t size)>;
    /// Gives a new file's bytes, in order, to put; false stops the write (why: the reason, empty
    /// when put failed).
    using ByteSource = std::function<bool(const BytePut& put, std::string* why)>;

    /// writeFile with the bytes coming from source block by block, so a file of any size is
    /// written without holding it. When source gives up, error holds its reason, nothing
    /// replaces name and the temporary file is removed.
    bool writeFileFrom(const std::string& name, const ByteSource& source, std::string* error = nullptr,
                       bool flush = true, bool keepBackup = false);

    /// Opens the regular file name for reading, as readFile finds it; the caller closes the
    /// descriptor. -1 with error when refused (also a file larger than maxBytes, when not 0).
    int openFile(const std::string& name, std::string* error = nullptr, std::uintmax_t maxBytes = 0) const;

    /// Reads the regular file name; links on the way and at name are followed only while they
    /// stay inside the folder. A file larger than maxBytes (0: no limit) is refused: unread when
    /// its size says so at open, and once maxBytes + 1 bytes came when it grew while read.
    bool readFile(const std::string& name, std::string* bytes, std::string* error = nullptr,
                  std::uintmax_t maxBytes = 0) const;

    /// Copies the regular file from to to, both inside the folder, in blocks (as openFile finds
    /// from, as writeFileFrom writes to).
    bool copyFile(const std::string& from, const std::string& to, std::string* error = nullptr);

    /// Removes the file or link name (a link itself); a missing name is no error; a folder is
    /// refused.
    bool removeFile(const std::string& name, std::string* error = nullptr);

    /// Removes name and, when it is a folder, everything below it; links are removed
    /// themselves, never followed. A missing name is no error. The folder itself is never
    /// removed ("" or ".").
    bool removeAll(const std::string& name, std::string* error = nullptr);

    /// Removes every file and link below the folder name (links themselves); the folders below
    /// stay. A link or a file on the way to name is refused and nothing is removed. True when
    /// everything went; otherwise error names the first entry that stayed.
    bool removeFilesBelow(const std::string& name, std::string* error = nullptr);

    /// Makes the folder name and the missing folders on its way; a link or a file on the way
    /// is refused.
    bool makeFolders(const std::string& name, std::string* error = nullptr);

    /// Lists the folder name ("" for the folder itself), sorted by name, with each entry's
    /// kind as lstat sees it.
    bool list(const std::string& name, std::vector<FolderEntry>* entries, std::string* error = nullptr) const;

    /// The kind of name without following a link at name; Missing also when the way to it
    /// is missing or leads outside.
    EntryKind kindOf(const std::string& name) const;

    /// The kind of what name ends at when links are followed while they stay inside the
    /// folder; Missing for a dangling link or one that leads outside.
    EntryKind resolvedKindOf(const std::string& name) const;

    /// Checks that name and every part on its way is a real folder (no link) or missing;
    /// error names the first link or file found and, for a link, where it points.
    bool checkFolder(const std::string& name, std::string* error = nullptr) const;

    /// Test hook: with false the kernel's openat2 is not used, so the part-by-part walk runs.
    static void setUseOpenat2(bool use);

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_openError;
};

/// A size cap as the reasons name it: mebibytes, with decimals where the cap is not a whole one.
std::string mebibytes(std::uintmax_t bytes);

/// Reads the open file fd from where it stands to its end into bytes (shown names it in the
/// reasons). With maxBytes (not 0) no more than maxBytes + 1 bytes are read: a file that holds
/// more, whatever its size said when it was opened, is refused. bytes is left alone on failure.
/// A request to stop the work on this thread (platform/os/Cancel.h) ends the read as cancelled.
bool readOpenFile(int fd, const std::string& shown, std::string* bytes, std::string* error = nullptr,
                  std::uintmax_t maxBytes = 0);

/// Reads the file path wherever it lies (a link at path or on its way is followed: the caller
/// decided that path may be read) as readOpenFile does; what is no regular file (a folder, a
/// pipe) is refused without waiting for a writer, and so is a file over maxBytes (0: no limit).
bool readFileCapped(const std::string& path, std::string* bytes, std::string* error = nullptr,
                    std::uintmax_t maxBytes = 0);

/// Why the file shown is not read: it holds size bytes (0: unknown, more than the cap), more than
/// cap.
std::string tooLargeReason(const std::string& shown, std::uintmax_t size, std::uintmax_t cap);

/// True when the reason why (carried form) names the file path among its values, as the path was
/// given or as the door shows it (absolute, without "." and ".."): a text that shows why needs
/// not name the file again.
bool reasonNamesFile(const std::string& why, const std::string& path);

/// Test hook: called with the name of every file a capped read (readOpenFile, the project
/// chooser's) is about to read, after its size was looked at (a test makes the file grow there).
/// Null: none.
void setReadStartHook(void (*hook)(const std::string& shown));
/// Runs the hook of setReadStartHook, when there is one, for the file shown.
void readStarting(const std::string& shown);

} // namespace mx
