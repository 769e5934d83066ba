#pragma once

#include "core/ImageBuffer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FBXLoader;  // import/FBXLoader.h; core only holds it by shared_ptr
namespace mx { struct LeftOutRead; }
class ObjMesh;
struct ObjMaterial;

/// One image of the texture cache, ready for upload into each edit view's GL context.
struct TextureRecord
{
    /// The image file path (the cache key); empty when the load failed.
    std::string name;
    /// The pixels as RGBA, 4 channels, rows bottom-first.
    ImageBuffer image;
    /// GL context index of the last upload.
    int contextIndex = 0;
    /// One GL texture per context index (0 front view, 1 left view, 2 free view, 3 spare); 0 when
    /// none.
    unsigned int texIds[4] = {0, 0, 0, 0};
    /// A digest of the picture (its size and pixels): two records of one picture have one
    /// digest. The texture of each context index holds the picture of the digest given for it.
    std::uint64_t picture = 0;
    std::uint64_t uploadedPicture[4] = {0, 0, 0, 0};
};

/// The process-wide cache of things that are expensive to load and shared by meshes, views and
/// subsystems: texture images by path, loaded FBX scenes by the FBX file's base name, last-write
/// times of imported files, the open project's res folder and this computer's name.
/// Texture work runs on the GUI thread; the FBX loader cache may be read from export threads and
/// is guarded by its own mutex.
class ResourceManager final
{
public:
    /// Number of GL context slots a texture record holds.
    static constexpr int kContextSlots = 4;

    /// Returns the one instance, created on first use (prints "creat ResourceManager").
    static std::shared_ptr<ResourceManager> getInstance();

    /// Empty caches; reads the computer name. Tests may make their own instances.
    ResourceManager();
    /// Releases every cached FBX loader that nobody else holds. GL textures are not deleted (the
    /// views' contexts are gone by then).
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // --- texture cache -------------------------------------------------------------------------

    /// Loads the image at path into the texture cache, once per path string: a path already in
    /// the cache is never reloaded, even when its first load failed. Images are stored as RGBA.
    void addTex(const std::string& path);
    /// Reads the image at path again when the cache holds it (its file changed); the views
    /// upload the new pixels at their next material refresh. A path not in the cache is added.
    /// A file that cannot be read leaves the record as it was.
    void reloadTex(const std::string& path);
    /// Uploads every cached image into the GL context that is current, into slot contextIndex,
    /// unless that slot's texture holds its pixels already. Does nothing without a current GL
    /// context or with an index outside 0..3.
    void uploadTextures(int contextIndex);
    /// Makes the next uploadTextures into contextIndex upload every image again, into textures
    /// of new names (a view's GL context was made anew: the old names are not ours there).
    void forgetUploads(int contextIndex);
    /// The digest of the picture cached for path (TextureRecord::picture); 0 when it was never
    /// added.
    std::uint64_t texturePicture(const std::string& path) const;
    /// Returns the texture id of path in slot contextIndex; 0 when the path was never added or the
    /// index is outside 0..3. A path never added is said on the console once (views ask at every
    /// frame).
    unsigned int getTexid(const std::string& path, int contextIndex) const;
    /// Takes out of the texture cache every image whose file does not lie in keptFolder (a
    /// closed project's pictures; those of the reference meshes lie in the data folder) and
    /// returns the GL textures they had in each view's context, by context slot, for the views to
    /// delete with their own context current.
    std::vector<std::array<unsigned int, kContextSlots>> dropTexturesOutside(const std::string& keptFolder);
    /// Converts a loaded image (BGRA, BGR or grey) into the cache's RGBA layout. Returns false for
    /// an inconsistent buffer or a channel count other than 1, 3 or 4.
    static bool toRgba(const ImageBuffer& source, ImageBuffer& rgba);

    // --- host ----------------------------------------------------------------------------------

    /// Reads this computer's name into m_computerName (empty on failure) and resets m_sameHost.
    void readComputerName();

    // --- file times ----------------------------------------------------------------------------

    /// Stores the last-write time of path (seconds since 1970-01-01 UTC) in m_fileTimes when the
    /// path exists; does nothing otherwise.
    void recordFileTime(const std::string& path);

    // --- FBX loader cache (keyed by the FBX file's name without folder and extension, made -----
    // --- unique per file by loaderNameFor) -------------------------------------------------------

    /// The cache key of an FBX path: its file name without folder and extension ('/' and '\'
    /// both separate folders).
    static std::string loaderKey(const std::string& fbxPath);
    /// Returns the cached loader, or null when none is stored under name.
    std::shared_ptr<FBXLoader> getLoader(const std::string& name) const;
    /// The name to cache the loader of fbxPath under: its base name, unless a loader of another
    /// file holds that name already; then the base name with "_2", "_3"... (the first one free or
    /// held by the same file). Two files of one base name never share a loader.
    std::string loaderNameFor(const std::string& fbxPath) const;
    /// Stores loader under name, replacing (and releasing) an older one. A null loader removes
    /// the entry. fbxPath (may be empty: origin unknown) is the file the loader was read from.
    void putLoader(const std::string& name, std::shared_ptr<FBXLoader> loader,
                   const std::string& fbxPath = std::string());
    /// Removes the entry; returns true when there was one.
    bool removeLoader(const std::string& name);
    /// Releases every cached loader and empties the cache (project clearing).
    void clearLoaders();
    /// The cached names, in key order.
    std::vector<std::string> loaderNames() const;
    std::size_t loaderCount() const;

    // --- OBJ reading (core/ResourceManager_obj.cpp) --------------------------------------------

    /// The grouped OBJ reader: appends one new triangulated mesh per group of the file to meshes
    /// (owned by the caller). False when the file cannot be read; why (when given) then says why.
    /// unread (when given) gets the material libraries the file names that are there but were
    /// not read, each with its reason.
    bool loadObj(const std::string& path, bool recomputeNormals, std::vector<ObjMesh*>& meshes,
                 std::string* why = nullptr, std::vector<mx::LeftOutRead>* unread = nullptr);
    /// Reads an MTL file into materials; 1, or 0 when the file cannot be opened.
    int loadMtl(const std::string& path, std::vector<ObjMaterial>& materials);

    // --- state read and written directly by its users -------------------------------------------

    /// Texture cache, keyed by the path string unchanged (case-sensitive). addTex,
    /// uploadTextures and getTexid hold m_texturesMutex: an OBJ read beside the window adds
    /// the textures its materials name.
    std::map<std::string, TextureRecord> m_textures;
    mutable std::mutex m_texturesMutex;
    /// Paths getTexid has said it does not hold (under m_texturesMutex).
    mutable std::set<std::string> m_missingSaid;
    /// Last-write times (seconds since 1970-01-01 UTC) of recorded files, by path string.
    std::map<std::string, std::int64_t> m_fileTimes;
    /// The open project's res folder (<project folder>/res).
    std::string m_resFolder;
    /// This computer's name.
    std::string m_computerName;
    /// True when the open project was saved on this computer.
    bool m_sameHost = false;
    /// Copied from the AR item's high-resolution option by the attribute panel.
    bool m_highRes = false;

private:
    mutable std::mutex m_loaderMutex;
    std::map<std::string, std::shared_ptr<FBXLoader>> m_loaders;
    /// The file each loader was read from (resolved), by name; absent when unknown.
    std::map<std::string, std::string> m_loaderFiles;
};
