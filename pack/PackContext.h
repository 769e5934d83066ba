#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Item;

/// The outcome of one pack step: ok, or the reason it failed as the user reads it (translated,
/// naming the file and the cause). Steps that stop the pack return it and their callers pass it
/// up unchanged; the main window shows the reason of a failed pack.
struct PackResult
{
    bool ok = true;
    QString error;
    /// The step has shown the reason in a message box already; callers only log it.
    bool shown = false;

    static PackResult success() { return PackResult(); }
    static PackResult failure(const QString &reason) { return PackResult{false, reason, false}; }
};

/// The file names one pack gives the pictures it converts into out/. Each source picture gets a
/// base name of its own: the first source with a base name keeps it, another source with the
/// same base name gets "<base>_2", "<base>_3", ... (so red/diffuse.png and blue/diffuse.png both
/// reach the bundle), and no picture takes the name of a file the pack writes itself (its
/// descriptors, atlases and mask files). Files with the same bytes are one source. A source is
/// converted once; later users of the same source read the name written for it. Shared by the steps of one pack (and safe to use from
/// several threads).
class BundleNames
{
public:
    /// The base name (no extension) the source picture at sourcePath gets in out/; wanted is the
    /// source's own base name.
    std::string textureBase(const std::string &sourcePath, const std::string &wanted);
    /// Records the file name (with extension) written for a source; empty when its conversion
    /// failed.
    void setWritten(const std::string &sourcePath, const std::string &fileName);
    /// True with the recorded file name when the source was converted (or tried) in this pack.
    bool written(const std::string &sourcePath, std::string &fileName);
    /// Claims the files base + each of extensions (".bin", ".json", ".webp", ...) that owner
    /// writes under a fixed name (mesh, animation and face-mask files) for this pack. False, with
    /// holder naming who has it, when another owner has one of those files or, for a picture
    /// extension, a converted picture has the base name; pictures converted later do not take
    /// it. Files of other extensions never collide: a mesh "shirt" (.bin, .json) and a picture
    /// "shirt" (.webp) are both packed.
    bool claimFile(const std::string &base, const std::vector<std::string> &extensions, const std::string &owner,
                   std::string &holder);

private:
    /// The identity of the source at path: files with the same bytes (compared byte for byte,
    /// not only by their hash) are one source.
    std::string sourceId(const std::string &path);

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::string>> m_pathsOfHash; // content hash -> one path per distinct content
    std::map<std::string, std::string> m_baseOfSource;  // source id -> base name
    std::map<std::string, std::string> m_sourceOfBase;  // base name -> source path
    std::map<std::string, std::string> m_written;       // source id -> written file name
    std::map<std::string, std::string> m_ownerOfFile;   // claimed file name (with extension) -> its owner
};

/// Everything one pack reads that is not an item's own data: where it writes, how it encodes
/// textures and which items it packs. PackController::pack builds one from the data holder and
/// hands it to every step; tests build their own.
struct PackContext
{
    /// The editor's root folder and its data folder (<root>/data unless the holder says other).
    std::string root, dataFolder;
    /// The project whose folders the steps write (the data holder's project name) and the name
    /// of the running pack, which the zip step and the script stamps use; equal for every caller.
    std::string projectName, packName;
    /// <root>/Projects/<project name> and its out/ folder (with a trailing '/').
    std::string projectFolder, outFolder;
    /// The project's template as stored (a relative path or a name) and its resolved folder.
    std::string projectTemplate, templateFolder;
    /// ProjectType and BundleType of the project.
    int projectType = 0, bundleType = 0;
    /// 0 WebP, 1 ETC (PNG converted to KTX); with ETC, 1 asks the tool for its slow mode.
    int textureFormat = 0, etcHighQuality = 0;
    /// True when the last AR item of the items, in list order, has "wrapar" set.
    bool wrapAr = false;
    /// The project's items in list order (owned by the data holder).
    std::vector<Item *> items;
    /// The entries of the project left out at open (no items): packed as nothing, named in the
    /// pack's problems, each as its name and the file outside the project it names.
    std::vector<std::pair<std::string, std::string>> leftOut;
    /// How often and how far apart the Sarvik step looks for the project's avatar file.
    int sarvikLooks = 11, sarvikIntervalMs = 1000;
    /// The names of the converted pictures of this pack (shared by copies of the context).
    std::shared_ptr<BundleNames> names = std::make_shared<BundleNames>();

    /// The context of the open project: the data holder's folders, settings and items, with
    /// packName (the holder's project name when empty) as the name of the pack.
    static PackContext fromHolder(const std::string &packName = std::string());
    /// True when the project template is an animation template.
    bool animationTemplate() const;
    /// Recomputes wrapAr from items.
    void scanWrapAr();
};
