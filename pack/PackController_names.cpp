// The names a bundle gives its files: the fixed descriptor names and the converted pictures.
#include "pack/PackController.h"

#include "core/ProjectReads.h"
#include "core/Helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// The content key of a file: its size and a 64-bit FNV-1a hash of its bytes. Files with
/// different keys differ; files with one key are compared byte for byte before they count as one.
/// A file that cannot be read is known by its path (one file reached by two spellings of its path
/// is one source).
std::string contentKey(const std::string &path)
{
    const fs::path file(toSlashPath(path));
    // Only what the project may read is hashed (through its door); another file is known by its path.
    std::string bytes;
    if (mx::readProjectFile(file.string(), &bytes)) {
        // 64-bit FNV-1a over the bytes, with the size.
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        return "bytes:" + std::to_string(bytes.size()) + ":" + std::to_string(h);
    }
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(file, ec);
    return "path:" + (ec ? toSlashPath(path) : canonical.string());
}

/// True when the two files hold the same bytes (both read through the project's door).
bool sameBytes(const std::string &a, const std::string &b)
{
    std::string ba, bb;
    return mx::readProjectFile(toSlashPath(a), &ba) && mx::readProjectFile(toSlashPath(b), &bb) && ba == bb;
}

bool isPictureExtension(const std::string &extension)
{
    return extension == ".webp" || extension == ".png" || extension == ".ktx";
}

/// Names of files the packer writes itself besides the reserved descriptors: the atlases, the
/// face mask's vertex file.
bool isPackerFileBase(const std::string &base)
{
    for (const char *prefix : {"2d_bigtex_", "3d_bigtex_"}) {
        const std::string p(prefix);
        if (base.size() > p.size() && base.compare(0, p.size(), p) == 0
            && std::all_of(base.begin() + static_cast<std::ptrdiff_t>(p.size()), base.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            return true;
    }
    return base == "mvc";
}

} // namespace

const std::vector<std::string> &PackController::reservedNames()
{
    static const std::vector<std::string> names = {
        "2d_desc", "2d_bigtex_desc", "3d_bigtex_desc", "globals",    "materials", "meshes",  "binding",
        "config",  "armesh",         "boneMap",        "animConf",   "expression", "anim",   "avatar"};
    return names;
}

bool PackController::isReservedName(const std::string &name)
{
    const auto &names = reservedNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string BundleNames::sourceId(const std::string &path)
{
    const std::string key = contentKey(path);
    if (key.compare(0, 5, "path:") == 0)
        return key;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> &paths = m_pathsOfHash[key];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == path || sameBytes(paths[i], path))
            return key + "#" + std::to_string(i);
    }
    paths.push_back(path);
    return key + "#" + std::to_string(paths.size() - 1);
}

std::string BundleNames::textureBase(const std::string &sourcePath, const std::string &wanted)
{
    const std::string key = sourceId(sourcePath);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto known = m_baseOfSource.find(key);
    if (known != m_baseOfSource.end())
        return known->second;
    const std::string base = wanted.empty() ? std::string("texture") : wanted;
    auto taken = [this](const std::string &name) {
        if (m_sourceOfBase.count(name) > 0 || PackController::isReservedName(name) || isPackerFileBase(name))
            return true;
        for (const char *extension : {".webp", ".png", ".ktx"})
            if (m_ownerOfFile.count(name + extension) > 0)
                return true;
        return false;
    };
    std::string name = base;
    for (int n = 2; taken(name); ++n)
        name = base + "_" + std::to_string(n);
    m_baseOfSource[key] = name;
    m_sourceOfBase[name] = sourcePath;
    return name;
}

void BundleNames::setWritten(const std::string &sourcePath, const std::string &fileName)
{
    const std::string key = sourceId(sourcePath);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written[key] = fileName;
}

bool BundleNames::written(const std::string &sourcePath, std::string &fileName)
{
    const std::string key = sourceId(sourcePath);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_written.find(key);
    if (found == m_written.end())
        return false;
    fileName = found->second;
    return true;
}

bool BundleNames::claimFile(const std::string &base, const std::vector<std::string> &extensions,
                            const std::string &owner, std::string &holder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string &extension : extensions) {
        if (!isPictureExtension(extension))
            continue;
        const auto picture = m_sourceOfBase.find(base);
        if (picture != m_sourceOfBase.end()) {
            holder = "the picture " + toSlashPath(picture->second);
            return false;
        }
    }
    for (const std::string &extension : extensions) {
        const auto found = m_ownerOfFile.find(base + extension);
        if (found != m_ownerOfFile.end() && found->second != owner) {
            holder = found->second;
            return false;
        }
    }
    for (const std::string &extension : extensions)
        m_ownerOfFile.emplace(base + extension, owner);
    return true;
}
