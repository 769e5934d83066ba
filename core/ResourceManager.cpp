/*
 * Keeps process-wide caches behind one shared instance: decoded texture images keyed by path, FBX
 * loaders keyed by a name taken from the file, file modification times and the host name. addTex
 * and reloadTex decode each image into RGBA and give it a content digest. uploadTextures then
 * pushes a record into a GL context slot only when that slot's stored digest differs, and
 * forgetUploads and dropTexturesOutside reset those slots or take records out. The texture map is
 * guarded by m_texturesMutex and the loader maps by m_loaderMutex. A loader that is replaced or
 * removed is released after the loader lock is let go.
 */
#include "core/ResourceManager.h"

#include "core/DrawHooks.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Paths read from files written on Windows may use '\'; the filesystem wants '/'.
std::string toFsPath(const std::string& path)
{
    // Only the copy handed to the filesystem changes; cache keys keep the path exactly as given.
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Seconds since 1970-01-01 UTC of a filesystem time. C++17 has no clock_cast: the offset between
// the file clock and the system clock is measured once and rounded to whole seconds (the clocks
// differ by a fixed epoch, so the rounding removes only the jitter between the two readings).
std::int64_t toUnixSeconds(fs::file_time_type t)
{
    using namespace std::chrono;
    // The lambda runs once per process, so every later conversion uses the same offset.
    static const seconds epochOffset = [] {
        const auto fileNow = duration_cast<nanoseconds>(fs::file_time_type::clock::now().time_since_epoch());
        const auto sysNow = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
        return round<seconds>(fileNow - sysNow);
    }();
    // floor rather than round: a time 0.4 s before a whole second counts as the second before it,
    // as a Unix timestamp does.
    return floor<seconds>(duration_cast<nanoseconds>(t.time_since_epoch()) - epochOffset).count();
}

/// A digest of a picture's size and pixels.
std::uint64_t pictureDigest(const ImageBuffer& image)
{
    // Width, height and channel count are mixed in ahead of the pixels, so the shape of the buffer
    // takes part in the digest as well as its bytes.
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    mix(static_cast<std::uint64_t>(image.width));
    mix(static_cast<std::uint64_t>(image.height));
    mix(static_cast<std::uint64_t>(image.channels));
    const unsigned char* p = image.data.data();
    std::size_t n = image.data.size();
    // Pixels are taken 8 bytes per word in native byte order; memcpy reads them without needing
    // the buffer to be aligned.
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    // The 0 to 7 leftover bytes are packed behind their count: with 3 bytes a, b, c the word is
    // (3<<24)|(a<<16)|(b<<8)|c, so a tail of zero bytes still differs from no tail at all.
    std::uint64_t tail = n;
    for (std::size_t i = 0; i < n; ++i)
        tail = (tail << 8) | p[i];
    mix(tail);
    return h;
}

bool validSlot(int contextIndex)
{
    // Slots 0..3 index the texIds and uploadedPicture arrays of TextureRecord.
    return contextIndex >= 0 && contextIndex < ResourceManager::kContextSlots;
}

} // namespace

// Each call hands out another owner of the same object; it lives as long as the static or any
// caller holds it.
std::shared_ptr<ResourceManager> ResourceManager::getInstance()
{
    // A function-local static is initialised once, thread-safely.
    static const std::shared_ptr<ResourceManager> instance = [] {
        mxTrace("creat ResourceManager\n");
        return std::make_shared<ResourceManager>();
    }();
    return instance;
}

ResourceManager::ResourceManager()
{
    readComputerName();
}

ResourceManager::~ResourceManager()
{
    mxTrace("ResourceManager::~ResourceManager()\n");
    mxTrace("ResourceManager::delete all Textures()\n");
    // Loaders go through clearLoaders so that they are destroyed outside the loader mutex; GL
    // texture names are left untouched.
    clearLoaders();
}

// --- texture cache ---------------------------------------------------------------------------

bool ResourceManager::toRgba(const ImageBuffer& source, ImageBuffer& rgba)
{
    // The channel swap below assumes the loader delivers BGR or BGRA order, with 1 channel taken
    // as grey.
    if (!source.isValid())
        return false;
    const int c = source.channels;
    if (c != 1 && c != 3 && c != 4)
        return false;
    // width times height is computed in size_t so that a large image does not overflow int.
    const std::size_t pixels = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    ImageBuffer out;
    out.create(source.width, source.height, 4, nullptr);
    const unsigned char* s = source.data.data();
    unsigned char* d = out.data.data();
    // Example: a 3-channel pixel stored as (10, 20, 30) becomes (30, 20, 10, 255).
    for (std::size_t i = 0; i < pixels; ++i, s += c, d += 4) {
        if (c == 4) {  // blue, green, red, alpha
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        } else if (c == 3) {  // blue, green, red
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        } else {  // grey
            // Alpha takes the grey value too: grey 128 gives (128, 128, 128, 128).
            d[0] = d[1] = d[2] = d[3] = s[0];
        }
    }
    // rgba is assigned only on success; a failed conversion leaves it as it was.
    rgba = std::move(out);
    return true;
}

void ResourceManager::addTex(const std::string& path)
{
    mxTrace("addTex(%s)\n", path.c_str());
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    // The lookup and the insertion below happen under one lock, so two threads adding the same
    // path load it only once.
    if (m_textures.count(path))
        return;
    // The record stays even when the load fails: a path is tried once per run.
    TextureRecord& record = m_textures[path];
    ImageBuffer loaded;
    // On failure the record keeps an empty name and image and digest 0, and uploadTextures later
    // gives it a 0 x 0 texture.
    if (loaded.imread(toFsPath(path)) && toRgba(loaded, record.image)) {
        record.name = path;
        record.picture = pictureDigest(record.image);
        std::fprintf(stderr, "Load Texture end\n");
    } else {
        std::fprintf(stderr, "Load Texture failed: %s\n", path.c_str());
    }
}

void ResourceManager::reloadTex(const std::string& path)
{
    {
        // The lock is confined to this block because addTex below takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        const auto found = m_textures.find(path);
        if (found != m_textures.end()) {
            ImageBuffer loaded, rgba;
            // The file is decoded into locals first, so a failed read leaves the cached pixels and
            // digest unchanged.
            if (loaded.imread(toFsPath(path)) && toRgba(loaded, rgba)) {
                found->second.image = std::move(rgba);
                found->second.name = path;
                // A changed digest no longer matches any slot's uploadedPicture, so every view
                // uploads the new pixels on its next call.
                found->second.picture = pictureDigest(found->second.image);
            }
            return;
        }
    }
    addTex(path);
}

void ResourceManager::uploadTextures(int contextIndex)
{
    if (!validSlot(contextIndex)) {
        mxTrace("uploadTextures: context index %d out of range\n", contextIndex);
        return;
    }
    if (!drawHooks().hasCurrentContext()) {
        mxTrace("uploadTextures: no current GL context\n");
        return;
    }
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    for (auto& entry : m_textures) {
        TextureRecord& record = entry.second;
        // The index is written to every record, including the ones skipped below.
        record.contextIndex = contextIndex;
        // A texture that holds its pixels already stays (and keeps its id).
        if (record.texIds[contextIndex] != 0 && record.uploadedPicture[contextIndex] == record.picture)
            continue;
        const ImageBuffer& img = record.image;
        const bool empty = img.data.empty();
        // Only RGBA pixels go up as GL_RGBA; an empty record gives a 0 x 0 texture.
        if (!empty && !(img.isValid() && img.channels == 4))
            continue;
        // The slot is then marked with the current digest; later calls skip it until reloadTex
        // changes the digest or forgetUploads clears the slot.
        drawHooks().uploadRgbaTexture(record.texIds[contextIndex], img);
        record.uploadedPicture[contextIndex] = record.picture;
    }
}

void ResourceManager::forgetUploads(int contextIndex)
{
    if (!validSlot(contextIndex))
        return;
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    // The names belong to the context that is gone: the new one may have given them to textures
    // of its own (a view's framebuffers), which an upload must neither delete nor overwrite.
    for (auto& entry : m_textures) {
        // Both fields are cleared: with the id at 0 the skip test in uploadTextures fails,
        // whatever the digests hold.
        entry.second.uploadedPicture[contextIndex] = 0;
        entry.second.texIds[contextIndex] = 0;
    }
}

std::uint64_t ResourceManager::texturePicture(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    const auto it = m_textures.find(path);
    // 0 comes back both for an unknown path and for a record whose load failed.
    return it == m_textures.end() ? 0 : it->second.picture;
}

unsigned int ResourceManager::getTexid(const std::string& path, int contextIndex) const
{
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    const auto it = m_textures.find(path);
    if (it == m_textures.end()) {
        // The set's insert reports true only the first time, so each missing path is traced once
        // per instance.
        if (m_missingSaid.insert(path).second)
            mxTrace("!!!\ngetTexid %s not found\n\n", path.c_str());
        return 0;
    }
    // A known path asked for with a bad index also returns 0, and this is traced on every call.
    if (!validSlot(contextIndex)) {
        mxTrace("getTexid: context index %d out of range\n", contextIndex);
        return 0;
    }
    return it->second.texIds[contextIndex];
}

std::vector<std::array<unsigned int, ResourceManager::kContextSlots>> ResourceManager::dropTexturesOutside(
    const std::string& keptFolder)
{
    std::string kept = keptFolder;
    // Trailing separators are trimmed so that "/p/res/" and "/p/res" keep the same textures.
    while (!kept.empty() && (kept.back() == '/' || kept.back() == '\\'))
        kept.pop_back();
    const auto inKept = [&kept](const std::string& path) {
        // A path is kept only when the folder name is followed by a separator. With kept "/p/res",
        // "/p/res/a.png" stays, while "/p/resX/a.png" and "/p/res" itself go. An empty keptFolder
        // keeps nothing.
        return !kept.empty() && path.size() > kept.size() && path.compare(0, kept.size(), kept) == 0 &&
               (path[kept.size()] == '/' || path[kept.size()] == '\\');
    };
    std::vector<std::array<unsigned int, kContextSlots>> dropped;
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        if (inKept(it->first)) {
            ++it;
            continue;
        }
        std::array<unsigned int, kContextSlots> ids{};
        // The ids are copied before the erase, one array per dropped record in path order; a 0
        // means that slot had no texture.
        std::copy(std::begin(it->second.texIds), std::end(it->second.texIds), ids.begin());
        dropped.push_back(ids);
        it = m_textures.erase(it);
    }
    return dropped;
}

// --- host ------------------------------------------------------------------------------------

void ResourceManager::readComputerName()
{
    m_sameHost = false;
    // sysconf may return -1 or a small value, so at least 255 bytes plus one for the terminator
    // are allocated.
    long max = sysconf(_SC_HOST_NAME_MAX);
    if (max < 255)
        max = 255;
    std::string name(static_cast<std::size_t>(max) + 1, '\0');
    if (gethostname(&name[0], name.size()) != 0) {
        mxTrace("Error  %d\n", errno);
        m_computerName.clear();
        return;
    }
    // The name is cut at the first NUL; when the buffer holds none, the whole buffer is kept.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    m_computerName = name;
    mxTrace("host nam is: %s\n", m_computerName.c_str());
}

// --- file times ------------------------------------------------------------------------------

void ResourceManager::recordFileTime(const std::string& path)
{
    std::error_code ec;
    const fs::path p(toFsPath(path));
    // fs::status follows links, so a dangling link counts as missing and any earlier time stays in
    // m_fileTimes.
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st))
        return;
    const fs::file_time_type t = fs::last_write_time(p, ec);
    if (ec)
        return;
    // The time is stored under the path as given, not under the slash-converted form.
    m_fileTimes[path] = toUnixSeconds(t);
}

// --- FBX loader cache ------------------------------------------------------------------------

std::string ResourceManager::loaderKey(const std::string& fbxPath)
{
    // Example: "C:\art\hero.v2.fbx" gives "hero.v2". The dot > 0 test keeps a name that starts
    // with its only dot, such as ".fbx", whole.
    const std::size_t slash = fbxPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fbxPath : fbxPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::shared_ptr<FBXLoader> ResourceManager::getLoader(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    const auto it = m_loaders.find(name);
    return it == m_loaders.end() ? nullptr : it->second;
}

namespace {

/// The file a path names, for comparing the origins of loaders.
std::string fileIdentity(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path p(toSlashPath(path));
    // weakly_canonical resolves links and ".." for the part that exists, so two spellings of one
    // file compare equal; if it fails, the lexical form is used.
    const std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : c).generic_string();
}

} // namespace

std::string ResourceManager::loaderNameFor(const std::string& fbxPath) const
{
    const std::string base = loaderKey(fbxPath);
    const std::string file = fileIdentity(fbxPath);
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    // Example: "hero" is held by a.fbx and "hero_2" is free. b.fbx then gets "hero_2", while a.fbx
    // still gets "hero". The loop ends because only finitely many names are held.
    for (int k = 1;; ++k) {
        const std::string name = k == 1 ? base : base + "_" + std::to_string(k);
        if (!m_loaders.count(name))
            return name;
        // A loader of unknown origin keeps answering to its name, as it always did.
        const auto origin = m_loaderFiles.find(name);
        if (origin == m_loaderFiles.end() || origin->second == file)
            return name;
    }
}

void ResourceManager::putLoader(const std::string& name, std::shared_ptr<FBXLoader> loader,
                                const std::string& fbxPath)
{
    std::shared_ptr<FBXLoader> old;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(m_loaderMutex);
        // With a null loader or an empty path the origin is forgotten, and loaderNameFor then lets
        // any file claim the name.
        if (loader && !fbxPath.empty())
            m_loaderFiles[name] = fileIdentity(fbxPath);
        else
            m_loaderFiles.erase(name);
        auto it = m_loaders.find(name);
        if (it != m_loaders.end()) {
            // The previous loader is moved into old whether it is replaced or erased, so its
            // release waits until the lock scope has closed.
            old = std::move(it->second);
            if (loader)
                it->second = std::move(loader);
            else
                m_loaders.erase(it);
        } else if (loader) {
            m_loaders.emplace(name, std::move(loader));
        }
    }
}

bool ResourceManager::removeLoader(const std::string& name)
{
    // old is declared before the lock guard, so it is destroyed after the guard has unlocked.
    std::shared_ptr<FBXLoader> old;
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    const auto it = m_loaders.find(name);
    if (it == m_loaders.end())
        return false;
    old = std::move(it->second);
    m_loaders.erase(it);
    m_loaderFiles.erase(name);
    return true;
}

void ResourceManager::clearLoaders()
{
    std::map<std::string, std::shared_ptr<FBXLoader>> old;
    {
        std::lock_guard<std::mutex> lock(m_loaderMutex);
        // The swap empties the member under the lock; the loaders taken out are released when old
        // goes out of scope.
        old.swap(m_loaders);
        m_loaderFiles.clear();
    }
    // The loaders are destroyed here, outside the lock, unless an export thread still holds one.
}

std::vector<std::string> ResourceManager::loaderNames() const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    std::vector<std::string> names;
    names.reserve(m_loaders.size());
    for (const auto& entry : m_loaders)
        names.push_back(entry.first);
    return names;
}

std::size_t ResourceManager::loaderCount() const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    return m_loaders.size();
}
