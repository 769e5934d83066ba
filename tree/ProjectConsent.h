#pragma once

// What the user decided about the files outside the open project's folder, and what follows
// from it. A project this user made reads the files the user chooses, wherever they are. A
// project from elsewhere (or the user's own that came back naming files its record does not
// cover) reads nothing outside its folder until the user agrees: the open asks once about every
// file it would read there (the files its entries name, the frames of a series, what a mesh
// file names: an OBJ's material files and their pictures, an FBX file's textures and caches);
// "Read them" agrees to all of them, "Leave them out" holds back those files and the entries
// that name them. The decision is the project's: it is kept in the project's signed record
// (ProjectCopies), so that saves, Save As and reopens see the same one. The read door
// (core/ProjectReads) asks this model before it reads a file outside the folder; the item tree
// shows what it holds back.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ProjectReads.h"
#include "tree/ProjectCopies.h"
#include "tree/ProjectFile.h"

class Item;

class ProjectConsent final : public mx::OutsideReads
{
public:
    /// The open project's consent (the editor has one project open at a time); the read door
    /// asks it from its first use on.
    static ProjectConsent& instance();

    /// The files a project file names, its stored paths resolved: every file, and those of them
    /// the project reads as meshes (an OBJ or FBX file: what it names is read with it).
    struct Named
    {
        std::vector<std::string> files;
        std::vector<std::string> meshes;
    };

    /// Entries of the open project that name files outside its folder the user did not let the
    /// editor read: not read into the tree, written back as they were at every save.
    struct Held
    {
        /// A 2D or Sarvik item whose picture is held: it shows the default, and its entry keeps
        /// the stored path while the item still has the default.
        struct Picture
        {
            std::string name, stored, placeholder;
        };
        std::map<const Item*, Picture> pictures;
        /// Entries kept as read, each with its place in its list of the project file: a save
        /// puts it back there.
        std::vector<std::pair<std::size_t, mxproj::EntryAr>> ar;
        std::vector<std::pair<std::size_t, mxproj::Entry3d>> d3;
        std::vector<std::pair<std::size_t, mxproj::EntryAnim>> anim;
        /// The "Global Params" row is always in the tree: what its entry names outside stays
        /// unread, the rest of it is read into the row and edited there. A stored path is written
        /// back while the row still holds what it got in its place at open.
        struct GlobalPath
        {
            std::string stored, placeholder;
        };
        bool globalHeld = false;
        mxproj::Entry3d globalRead;  ///< the entry as read
        GlobalPath globalObj, globalTex, globalWeightMap;
        std::map<std::string, GlobalPath> globalParamTex;  ///< by parameter name
    };

    ProjectConsent();
    ~ProjectConsent() override;
    ProjectConsent(const ProjectConsent&) = delete;
    ProjectConsent& operator=(const ProjectConsent&) = delete;

    // --- the project's life ----------------------------------------------------------------
    /// A project made, opened or closed starts here: files outside are read without asking;
    /// nothing is agreed to, refused, held or learnt; the record is empty.
    void reset();
    /// Save As: the new project keeps every decision of the one it came from (folder), whose
    /// files it reads as its own until it has its copies.
    void carryFrom(const std::string& folder);

    // --- the read door's questions (any thread) --------------------------------------------
    bool mayReadOutside(const std::string& path) const override;
    std::string carriedFolder() const override;
    /// Whether files outside the folder need the user's consent (a project received from
    /// elsewhere is open).
    bool needsConsent() const;

    // --- what the user chooses in this editor ----------------------------------------------
    /// The user agreed to read path (and no other file).
    void agreeToRead(const std::string& path);
    /// The user chose path in this editor (a picture, an animation): the file and the files
    /// directly in its folder (a series' frames) and in its "textures" folder (where an FBX
    /// file's textures are looked for) are read; other folders below it are not.
    void agreeToChosenFile(const std::string& path);
    /// The user chose the mesh file path: as agreeToChosenFile, and the files it brings (an OBJ's
    /// material files and the pictures they name in its folder or below, its blend shapes).
    void agreeToChosenMesh(const std::string& path);

    // --- what a mesh file names ------------------------------------------------------------
    /// Learns what the mesh file names from its bytes (read as the door lets it): the save
    /// records it without reading the mesh again. Nothing is learnt from a file that cannot be
    /// read.
    void learnMesh(const std::string& mesh);
    /// The files mesh named when it was last learnt; false when it never was.
    bool namesOf(const std::string& mesh, std::vector<std::string>* names) const;

    // --- the open ---------------------------------------------------------------------------
    /// Takes the decisions a project's record keeps (signed: this user's editor wrote it for this
    /// folder; record is then what it kept, and copies its copies) and works out the question:
    /// the files outside the folder the project would read that the record neither covers nor
    /// refused, each once, in the order named. Files refused before are held again. Reads each
    /// mesh file the project names, to learn what it names.
    const std::vector<std::string>& open(const Named& named, bool signedByUser, const ConsentRecord& record,
                                         const ProjectCopies& copies);
    /// The files of the open's question (empty: there was none).
    const std::vector<std::string>& question() const { return m_question; }
    /// The user's answer to the question: read them all, or hold them all back.
    void answer(bool read);

    // --- what is held back ----------------------------------------------------------------
    /// Whether the file at path (resolved) is held back.
    bool isHeld(const std::string& path) const;
    /// The files held back, in the order they were asked about (or found refused).
    const std::vector<std::string>& heldFiles() const { return m_heldFiles; }
    /// The entries held back.
    Held& held() { return m_held; }
    const Held& held() const { return m_held; }
    /// Whether name is that of an entry held back or of one of its sub-mesh entries: such a name
    /// is in use, however a new name is made.
    bool isHeldName(const std::string& name) const;
    /// The item old was renamed to now: the held entries' links (trigger lists, an animation's
    /// mesh) follow it.
    void renameInHeld(const std::string& old, const std::string& now);
    /// The item name was deleted: no held entry links to it any more (a new item of that name is
    /// another item).
    void forgetLinksTo(const std::string& name);
    /// Tells the data holder (and so the pack and the Trigger Next dialog) which entries of the
    /// open project are held back, and which items show a placeholder for a picture held back
    /// (resolve turns a stored path into the file it names).
    void publish(const std::function<std::string(const std::string&)>& resolve) const;

    // --- the save ---------------------------------------------------------------------------
    /// Brings the record up to date with what the project now names: the files outside its
    /// folder it reads with consent, those held back, and what its meshes name (as learnt: no
    /// file is read).
    void recordFor(const Named& named);
    /// What the project's signed record keeps of the decisions.
    const ConsentRecord& record() const { return m_record; }

private:
    /// The files outside the project and data folders the project would read for named, each
    /// once, in the order named: each file with its series' frames, each mesh with the files it
    /// brings and the files it names (scan: read now; else as learnt).
    std::vector<std::string> closureOf(const Named& named, bool scan);
    /// Whether the record (or a copy's origin) covers path: read without asking.
    bool covers(const std::string& path, const ProjectCopies& copies) const;
    /// Learns mesh from bytes (the digest keys what it names in the record); trusted: names the
    /// signed record keeps for that digest are taken without looking at the bytes again.
    void learnFrom(const std::string& mesh, const std::string& bytes, bool trusted);
    /// The files mesh (its bytes given) names, found as its reader finds them; materials read
    /// with readForNames.
    static std::vector<std::string> scanNames(const std::string& mesh, std::string bytes);
    void agreeLocked(const std::string& path);
    /// Edits every name a held entry links to (its trigger lists, an animation's mesh); a link
    /// edited to nothing goes.
    void editLinks(const std::function<void(std::string&)>& edit);

    /// Guards what the door and the import's reading thread touch: the consent flag, the agreed
    /// files and folders, the carried folder and what the meshes name.
    mutable std::mutex m_mutex;
    bool m_needConsent = false;
    std::set<std::string> m_agreed;
    std::set<std::string> m_agreedFolders;  ///< the files directly in them, not those below
    std::string m_carried;

    ConsentRecord m_record;
    std::vector<std::string> m_question;
    std::set<std::string> m_heldPaths;
    std::vector<std::string> m_heldFiles;
    Held m_held;
    struct Learnt
    {
        std::string digest;
        std::vector<std::string> names;
    };
    std::map<std::string, Learnt> m_learnt;  ///< by the mesh file's path
};

/// Every path an entry of a project file names, as stored (empty ones included).
std::vector<std::string> storedPathsOf(const mxproj::Entry3d& e);
std::vector<std::string> storedPathsOf(const mxproj::Project& p);
