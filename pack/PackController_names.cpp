// The names a bundle gives its files: the fixed descriptor names and the converted pictures.
#include "pack/PackController.h"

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
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::uint64_t h = 1469598103934665603ull, size = 0;
        char buffer[65536];
        while (in) {
            in.read(buffer, sizeof buffer);
            const std::streamsize n = in.gcount();
            for (std::streamsize i = 0; i < n; ++i) {
                h ^= static_cast<unsigned char>(buffer[i]);
                h *= 1099511628211ull;
            }
            size += static_cast<std::uint64_t>(n);
        }
        if (in.eof())
            return "bytes:" + std::to_string(size) + ":" + std::to_string(h);
    }
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(file, ec);
    return "path:" + (ec ? toSlashPath(path) : canonical.string());
}

/// True when the two files hold the same bytes.
bool sameBytes(const std::string &a, const std::string &b)
{
    std::ifstream ina(fs::path(toSlashPath(a)), std::ios::binary), inb(fs::path(toSlashPath(b)), std::ios::binary);
    if (!ina || !inb)
        return false;
    char ba[65536], bb[65536];
    while (true) {
        ina.read(ba, sizeof ba);
        inb.read(bb, sizeof bb);
        const std::streamsize na = ina.gcount(), nb = inb.gcount();
        if (na != nb || std::memcmp(ba, bb, static_cast<std::size_t>(na)) != 0)
            return false;
        if (na == 0 || !ina || !inb)
            return !ina && !inb && ina.eof() && inb.eof();
    }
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
