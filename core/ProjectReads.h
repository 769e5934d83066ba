#pragma once

// The one way the editor reads the files a project uses (pictures, frames of a series, meshes,
// material files, FBX files and their caches, scripts). A file inside the open project's folder
// is read through a FolderRoot on that folder: a link that leads out of it is not followed. A
// file outside the folder (other than the editor's own data/) is read only when the open
// project's consent lets it (see OutsideReads). A file that is not read is remembered with its
// reason, so that the step that needed it can name it.
#include <cstdint>
#include <string>
#include <vector>

namespace mx {

/// The open project's word on files outside its folder: every read below asks it. The project's
/// consent (what the user agreed to, refused or chose in this editor) answers; while none is
/// set, a file outside may be read (a tool or a test without a project).
class OutsideReads
{
public:
    virtual ~OutsideReads() = default;
    /// True when the file at path (absolute, without "." and "..") outside the open project's
    /// folder and the editor's data folder may be read.
    virtual bool mayReadOutside(const std::string& path) const = 0;
    /// The folder of the project a Save As came from (absolute; empty: none): its files stay
    /// readable as the open project's own are (through a FolderRoot on it, no link out of it
    /// followed), so that the new project can take its copies.
    virtual std::string carriedFolder() const = 0;
};

/// Sets the consent the reads ask (null: none) and returns the one it replaces. The caller keeps
/// it alive while it is set.
const OutsideReads* setOutsideReads(const OutsideReads* consent);

/// The carried folder (see OutsideReads) when path lies in it, else empty.
std::string carriedFolderOf(const std::string& path);

/// True when path may be read: it lies in the open project's folder (its way is then checked at
/// read time), in the editor's data folder, or outside with consent (or consent not needed).
bool mayRead(const std::string& path);

/// The kinds of file the editor's readers read, each with the largest file of it they take.
enum class ReadKind
{
    Mesh,         ///< an OBJ or OFF mesh
    Fbx,          ///< an FBX scene
    VertexCache,  ///< a point cache an FBX scene names
    Material,     ///< an MTL material library (whatever its name: an OBJ names it)
    Script,       ///< a bundle script
    Json,         ///< a descriptor or record
    Project,      ///< a project file (.mxproj)
    Other,        ///< any other file
};

/// The largest file of kind that is read. A file over it is refused: before anything of it is
/// read when its size says so, and once one byte past it came when it grew while read.
std::uintmax_t readCapOf(ReadKind kind);

/// The kind path's extension names (Other for any other extension): for readers that take a
/// file of whatever kind its name says (comparisons of copies, shipped scripts).
ReadKind readKindOf(const std::string& path);

/// readCapOf(readKindOf(path)).
std::uintmax_t readCapOf(const std::string& path);

/// Reads path only to learn the names of the files it names, before the user is asked about
/// them: a file inside the project as readProjectFile reads it, one outside by its path whatever
/// the consent (its bytes go nowhere but to the scan of its names). The cap of kind, the kind its
/// reader reads it as, holds.
bool readForNames(const std::string& path, ReadKind kind, std::string* bytes, std::string* error = nullptr);

/// Reads the regular file path as described above. A file larger than maxBytes (0: the cap of
/// the kind its name says, readCapOf; a reader of one kind passes readCapOf of its kind) is
/// refused, with the reason. On failure error holds one English line naming the file and the reason; a file left
/// out for want of consent, or for a link leading out of the project, is remembered.
bool readProjectFile(const std::string& path, std::string* bytes, std::string* error = nullptr,
                     std::uintmax_t maxBytes = 0);

/// True when path names a regular file that readProjectFile would read; otherwise why (when
/// given) says why not. A missing file is no file left out.
bool isReadableProjectFile(const std::string& path, std::string* why = nullptr);

/// A file the door left out: its path, and the line that names it with the reason (carried form).
struct LeftOutRead
{
    std::string path;
    std::string line;
};

/// The files left out since the last call, in the order found.
std::vector<LeftOutRead> takeLeftOutReads();

/// The lines of reads, in their order.
std::vector<std::string> linesOf(const std::vector<LeftOutRead>& reads);

} // namespace mx
