#pragma once

// The project's own copies of the files its items use from outside the project folder. Every
// copy lives in <project>/res under a name no other file of the project has: a copy never
// overwrites a different file. A frame sequence is copied as one unit (all frames under one
// prefix), a mesh with the files it brings (an OBJ's material file and blend-shape files beside
// it). Each copy remembers the file it came from; when that file has changed since, the copy is
// refreshed (a sequence then loses the frames its source no longer has).
//
// The origins are followed only when this user's editor recorded them for this very folder: the
// file that keeps them carries a code made with a key of the user's own, kept in the user's state
// folder outside every project. A project from anyone else (or a file written by hand) names no
// origin the editor follows: a host name is no secret.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

/// What the user decided about the files outside a project folder, kept in the project's copies
/// record under the same code (see ProjectConsent).
struct ConsentRecord
{
    /// Files outside the folder that this user's editor saved the project naming and read with
    /// the user's consent.
    std::set<std::string> outside;
    /// Files outside the folder the user refused to have read ("Leave them out").
    std::set<std::string> refused;
    /// The project came from elsewhere: its files outside the folder are read only with consent,
    /// also after this user's editor saved it.
    bool received = false;
    /// What the mesh files the project reads name (their materials, pictures and caches), by the
    /// digest of the mesh file's bytes.
    std::map<std::string, std::vector<std::string>> meshNames;

    bool operator==(const ConsentRecord& o) const
    {
        return outside == o.outside && refused == o.refused && received == o.received && meshNames == o.meshNames;
    }
};

class ProjectCopies
{
public:
    /// What a path names: one file, the first frame of a sequence, or a mesh file.
    enum class Kind { File = 0, Sequence = 1, Mesh = 2 };

    /// One copy: where it is, where it came from, a digest of the source unit's names and bytes
    /// when it was copied (16 hex digits) and how many files the unit had.
    struct Record
    {
        std::string copy;
        std::string source;
        std::string digest;
        std::int32_t count = 0;
        Kind kind = Kind::File;
        /// Sizes and modification times of the source unit when the digest was last taken
        /// (not stored: spares reading unchanged sources again within one run).
        std::string stamp;
    };

    /// The copies of the open project (the editor has one project open at a time).
    static ProjectCopies& instance();
    /// instance(), first reset when the open project's folder is another than its own.
    static ProjectCopies& current();
    /// The folder of the open project: where it was opened or created (the data holder's project
    /// folder), else Projects/<name> below the program folder. '/' separators, no trailing one.
    static std::string openProjectFolder();

    /// Forgets every record; the copies go to projectFolder + "/res" from now on.
    void reset(const std::string& projectFolder);
    const std::string& projectFolder() const { return m_folder; }

    /// The path the project uses for path: a file outside the project folder is copied into res
    /// (or its earlier copy refreshed) and the copy's path returned; a recorded copy inside the
    /// project is refreshed from its source when that changed. An empty path, a path inside the
    /// project that is no recorded copy and a missing source come back unchanged. A copy that
    /// fails returns path unchanged, with the reason in error. refreshCopies false: a recorded
    /// copy is only refreshed when a path outside the project names its original (an import of
    /// the project's own file while it is opened changes no file).
    std::string own(const std::string& path, Kind kind, std::string* error = nullptr, bool refreshCopies = true);

    /// Takes away the new copy the last own() made (its files, the folders made for them and its
    /// record); nothing when it made none. For an import cancelled after its copy was made.
    /// (When the work on the calling thread is asked to stop (platform/os/Cancel.h) during own(),
    /// own() does this itself, returns path and says "cancelled" in error.)
    void undoLastCopy();

    /// The records; paths absolute with '/'.
    const std::vector<Record>& records() const { return m_records; }
    /// Takes records (copies that no longer exist are kept: the next save copies them again);
    /// records of copies outside the project's res folder are dropped.
    void setRecords(std::vector<Record> records);

    /// The file beside the project file that remembers the origins ("copies.json").
    static const char* const kFileName;
    /// Replaces the records by those of the project folder's file, when this user's editor wrote
    /// it for this folder on this computer (hostname): the origins a project from anyone else
    /// names are not this user's files. The consent kept with them goes to consent (when given;
    /// left empty when the file is not taken). False when the file is there but its origins are
    /// not taken, with the reason in why.
    bool load(const std::string& hostname, ConsentRecord* consent = nullptr, std::string* why = nullptr);
    /// True when the last load() took a file this user's editor wrote for this folder.
    bool signedByThisUser() const { return m_signed; }
    /// Writes the records and the consent to the project folder's file, under one code (also
    /// when there are none: a project this user's editor saved is known as the user's own).
    bool save(const std::string& hostname, const ConsentRecord& consent, std::string* error = nullptr) const;

    /// Whether path is the source (or a file of the unit) of a copy.
    bool isSourceOfCopy(const std::string& path) const;

    /// The text the record's code is made over: a canonical form in which every field carries
    /// its length, so that no other content, nor the same fields moved or cut otherwise, gives
    /// the same text.
    static std::string signedText(const std::string& folder, const std::string& hostname,
                                  const std::vector<Record>& records, const ConsentRecord& consent);

    /// The user's own state folder of the editor: $XDG_STATE_HOME/MxEditor, else
    /// ~/.local/state/MxEditor; empty when neither is known.
    static std::string stateFolder();

    /// The copies refreshed since the last call, as file names of the project (res/...).
    std::vector<std::string> takeRefreshed();

    /// The rest of an OBJ or MTL line after its keyword ("mtllib", "map_Kd"), to a tab or the
    /// line's end, without surrounding blanks (file names may hold blanks); empty when the line
    /// has another keyword.
    static std::string argumentOf(const std::string& line, const char* keyword);

    /// The files of a unit: a sequence's frames (the first one first), a mesh with its
    /// companions, or the file alone.
    static std::vector<std::string> unitFiles(const std::string& path, Kind kind);

private:
    Record* recordOfSource(const std::string& source);
    Record* recordOfCopy(const std::string& copy);
    /// Copies the unit of record's source over record's copy when the source changed (or a file
    /// of the copy is missing) and drops stale frames.
    bool refresh(Record& record, std::string* error);
    /// The files (and frame series) of the copies of other sources than source.
    struct Owned
    {
        std::set<std::string> files;
        std::vector<std::string> series;
        bool has(const std::filesystem::path& file) const;
    };
    Owned ownedByOthers(const std::string& source) const;
    /// The copy of src that came in with the copy of an OBJ whose material names it; empty when
    /// none.
    std::string copyInMeshOf(const std::string& src, std::string* error);
    /// Whether the unit's files may go to dests: no other copy's file, no folder, link or other
    /// file there (a file of the same bytes is taken over: present), no other series under a
    /// sequence's prefix.
    static bool placementFree(const std::vector<std::filesystem::path>& dests, const std::vector<std::string>& units,
                              const Owned& owned, bool sequence, std::vector<bool>& present);

    std::string m_folder;
    std::vector<Record> m_records;
    std::vector<std::string> m_refreshed;
    bool m_signed = false;
    /// What the last own() made for a new copy: folders and files in the order made, and
    /// whether it added the record (the last one).
    std::vector<std::string> m_lastMade;
    bool m_lastRecorded = false;
};
