#include "tree/ProjectConsent.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <QByteArray>
#include <QCryptographicHash>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ObjReader.h"
#include "platform/fbx/Scene.h"
#include "platform/os/Cancel.h"

namespace fs = std::filesystem;

namespace {

/// Absolute, without "." and "..", '/' separators; links are not resolved (as the door names
/// the files it asks about).
std::string normal(const std::string& path)
{
    if (path.empty())
        return path;
    const fs::path p(toSlashPath(path));
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().generic_string();
}

bool within(const fs::path& path, const fs::path& folder)
{
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

/// True when path lies in folder, also once the links on its way are followed (a path in the
/// project that is a link out of it is outside).
bool insideFolder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.empty())
        return false;
    const fs::path p(normal(path));
    const fs::path f(normal(folder));
    if (!within(p, f))
        return false;
    std::error_code ec, ec2;
    const fs::path cp = fs::weakly_canonical(p, ec);
    const fs::path cf = fs::weakly_canonical(f, ec2);
    return !ec && !ec2 && within(cp, cf);
}

/// Whether something is at path (a link counts, also one that leads nowhere).
bool somethingAt(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(fs::symlink_status(fs::path(path), ec));
}

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

/// The digest that keys what a mesh file names: made over its bytes, so that no other content
/// is taken for it.
std::string digestOf(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

/// The picture of a 2D or Sarvik item (the items whose picture can be held back alone).
std::string texPathOf(const Item* item)
{
    if (item->getType() == ItemType_2d)
        return static_cast<const Item_2d*>(item)->getTexPath();
    if (item->getType() == ItemType_sarvik)
        return static_cast<const Item_sarvik*>(item)->getTexPath();
    return std::string();
}

} // namespace

std::vector<std::string> storedPathsOf(const mxproj::Entry3d& e)
{
    std::vector<std::string> out{e.objpath, e.texpath, e.weightMapPath};
    for (const mxproj::Param& q : e.params)
        if (!q.texPath.empty())
            out.push_back(q.texPath);
    for (const mxproj::EntryChild& c : e.childs) {
        out.push_back(c.texpath);
        out.push_back(c.weightMapPath);
        for (const mxproj::Param& q : c.params)
            if (!q.texPath.empty())
                out.push_back(q.texPath);
    }
    return out;
}

std::vector<std::string> storedPathsOf(const mxproj::Project& p)
{
    std::vector<std::string> out;
    for (const mxproj::Entry2d& e : p.list2d)
        out.push_back(e.texpath);
    for (const mxproj::EntryAr& e : p.listAr) {
        out.push_back(e.texpath);
        out.push_back(e.facepath);
    }
    for (const mxproj::Entry3d& e : p.list3d)
        for (std::string& s : storedPathsOf(e))
            out.push_back(std::move(s));
    for (const mxproj::EntryAnim& e : p.listAnim)
        out.push_back(e.fbxPath);
    for (const mxproj::EntrySarvik& e : p.listSarvik)
        out.push_back(e.texpath);
    return out;
}

ProjectConsent& ProjectConsent::instance()
{
    static ProjectConsent consent;
    return consent;
}

ProjectConsent::ProjectConsent()
{
    mx::setOutsideReads(this);
}

ProjectConsent::~ProjectConsent()
{
    mx::setOutsideReads(nullptr);
}

void ProjectConsent::reset()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_needConsent = false;
        m_agreed.clear();
        m_agreedFolders.clear();
        m_carried.clear();
        m_learnt.clear();
    }
    m_record = ConsentRecord();
    m_question.clear();
    m_heldPaths.clear();
    m_heldFiles.clear();
    m_held = Held();
    publish([](const std::string& s) { return s; });
}

void ProjectConsent::carryFrom(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_carried = folder.empty() ? std::string() : normal(folder);
    while (m_carried.size() > 1 && m_carried.back() == '/')
        m_carried.pop_back();
}

bool ProjectConsent::mayReadOutside(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_needConsent)
        return true;
    const fs::path p(path);
    return m_agreed.count(p.generic_string()) > 0 || m_agreedFolders.count(p.parent_path().generic_string()) > 0;
}

std::string ProjectConsent::carriedFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_carried;
}

bool ProjectConsent::needsConsent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_needConsent;
}

void ProjectConsent::agreeLocked(const std::string& path)
{
    if (!path.empty())
        m_agreed.insert(normal(path));
}

void ProjectConsent::agreeToRead(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    agreeLocked(path);
}

void ProjectConsent::agreeToChosenFile(const std::string& path)
{
    if (path.empty())
        return;
    const std::string abs = normal(path);
    // A file inside the project needs no consent; its folder is the project's own.
    const bool inside = insideFolder(abs, ProjectCopies::openProjectFolder());
    std::lock_guard<std::mutex> lock(m_mutex);
    agreeLocked(abs);
    const fs::path folder = fs::path(abs).parent_path();
    if (!inside && !folder.empty()) {
        m_agreedFolders.insert(folder.generic_string());
        // Where an FBX file's scene looks for its textures besides its own folder.
        m_agreedFolders.insert((folder / "textures").generic_string());
    }
}

void ProjectConsent::agreeToChosenMesh(const std::string& path)
{
    agreeToChosenFile(path);
    for (const std::string& f : ProjectCopies::unitFiles(path, ProjectCopies::Kind::Mesh))
        agreeToRead(f);
}

// ---- what a mesh file names ----------------------------------------------------------------------

std::vector<std::string> ProjectConsent::scanNames(const std::string& mesh, std::string bytes)
{
    std::vector<std::string> names;
    auto add = [&names](const std::string& f) {
        const std::string n = normal(f);
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    };
    const std::string ext = lowerExtension(mesh);
    if (ext == ".fbx") {
        // The first place its scene finds each texture and cache at.
        for (const std::vector<std::string>& candidates : mxfbx::namedFileCandidates(std::move(bytes), mesh))
            for (const std::string& c : candidates)
                if (somethingAt(c)) {
                    add(c);
                    break;
                }
        return names;
    }
    if (ext != ".obj")
        return names;
    for (const std::string& mtl : objio::materialLibrariesOf(bytes, mesh)) {
        add(mtl);
        std::string text;
        if (!mx::readForNames(mtl, mx::ReadKind::Material, &text))
            continue;
        // Beside the material file, else as written (the reader's order).
        for (const std::vector<std::string>& places : objio::texturePlacesOf(text, mtl)) {
            const auto found = std::find_if(places.begin(), places.end(), somethingAt);
            add(found != places.end() ? *found : places.back());
        }
    }
    return names;
}

void ProjectConsent::learnFrom(const std::string& mesh, const std::string& bytes, bool trusted)
{
    Learnt learnt;
    learnt.digest = digestOf(bytes);
    const auto kept = trusted ? m_record.meshNames.find(learnt.digest) : m_record.meshNames.end();
    if (kept != m_record.meshNames.end())
        learnt.names = kept->second;
    else
        learnt.names = scanNames(mesh, bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_learnt[normal(mesh)] = std::move(learnt);
}

void ProjectConsent::learnMesh(const std::string& mesh)
{
    // An import the user cancels learns nothing (what it read goes).
    std::string bytes;
    if (!mesh.empty() && !mx::cancelRequested() && mx::readProjectFile(mesh, &bytes) && !mx::cancelRequested())
        learnFrom(mesh, bytes, false);
}

bool ProjectConsent::namesOf(const std::string& mesh, std::vector<std::string>* names) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_learnt.find(normal(mesh));
    if (it == m_learnt.end())
        return false;
    if (names)
        *names = it->second.names;
    return true;
}

std::vector<std::string> ProjectConsent::closureOf(const Named& named, bool scan)
{
    const std::string folder = ProjectCopies::openProjectFolder();
    const std::string data = MainDataHolder::getInstance()->m_dataPath;
    auto outside = [&](const std::string& f) { return !insideFolder(f, folder) && !insideFolder(f, data); };
    std::vector<std::string> out;
    std::set<std::string> listed;
    auto add = [&](const std::string& f) {
        const std::string n = normal(f);
        if (!n.empty() && somethingAt(n) && outside(n) && listed.insert(n).second)
            out.push_back(n);
    };
    std::set<std::string> meshes;
    for (const std::string& m : named.meshes)
        meshes.insert(normal(m));
    std::set<std::string> seen;
    auto visit = [&](const std::string& file, bool mesh) {
        const std::string f = normal(file);
        if (f.empty() || !somethingAt(f) || !seen.insert(f).second)
            return;
        const bool out = outside(f);
        if (out) {
            add(f);
            // What is read with it: the other frames of its series, or the files a mesh brings
            // along (as an import from its folder copies them).
            for (const std::string& u :
                 ProjectCopies::unitFiles(f, mesh ? ProjectCopies::Kind::Mesh : ProjectCopies::Kind::Sequence))
                add(u);
        }
        if (!mesh)
            return;
        if (scan) {
            std::string bytes;
            if (mx::readForNames(f, mx::readKindOf(f), &bytes))
                learnFrom(f, bytes, true);
        }
        std::vector<std::string> names;
        if (namesOf(f, &names))
            for (const std::string& n : names)
                add(n);
    };
    for (const std::string& f : named.files)
        visit(f, meshes.count(normal(f)) > 0);
    for (const std::string& m : named.meshes)
        visit(m, true);
    return out;
}

bool ProjectConsent::covers(const std::string& path, const ProjectCopies& copies) const
{
    return m_record.outside.count(normal(path)) > 0 || copies.isSourceOfCopy(path);
}

// ---- the open ----------------------------------------------------------------------------------

const std::vector<std::string>& ProjectConsent::open(const Named& named, bool signedByUser,
                                                     const ConsentRecord& record, const ProjectCopies& copies)
{
    reset();
    m_record = signedByUser ? record : ConsentRecord();
    // A project this user's editor saved reads as before; any other reads the files outside its
    // folder only with the user's consent: what its signed record keeps, and what the user
    // agrees to now.
    bool received = !signedByUser || m_record.received;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& f : m_record.outside)
            agreeLocked(f);
        for (const ProjectCopies::Record& r : copies.records())
            for (const std::string& f : ProjectCopies::unitFiles(r.source, r.kind))
                agreeLocked(f);
        // Until the answer, nothing outside but what the record keeps is read (the meshes are
        // read for their names only).
        m_needConsent = true;
    }
    const std::vector<std::string> closure = closureOf(named, true);
    // The user's own project that now names outside files its record does not cover came back
    // edited: it is read as one received.
    for (const std::string& f : closure)
        received = received || (!covers(f, copies) && !m_record.refused.count(f));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_needConsent = received;
    }
    m_record.received = received;
    for (const std::string& f : closure) {
        if (covers(f, copies))
            continue;
        // What the user left out before stays out: the same answer to the same question.
        if (m_record.refused.count(f)) {
            if (m_heldPaths.insert(f).second)
                m_heldFiles.push_back(f);
            continue;
        }
        m_question.push_back(f);
    }
    return m_question;
}

void ProjectConsent::answer(bool read)
{
    if (read) {
        // Each file listed, and no other (not its neighbours in its folder).
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& f : m_question)
            agreeLocked(f);
        return;
    }
    for (const std::string& f : m_question)
        if (m_heldPaths.insert(f).second)
            m_heldFiles.push_back(f);
}

// ---- what is held back -----------------------------------------------------------------------------

bool ProjectConsent::isHeld(const std::string& path) const
{
    return !path.empty() && m_heldPaths.count(normal(path)) > 0;
}

bool ProjectConsent::isHeldName(const std::string& name) const
{
    for (const auto& [place, e] : m_held.ar)
        if (e.itemname == name)
            return true;
    for (const auto& [place, e] : m_held.d3) {
        if (e.itemname == name)
            return true;
        for (const mxproj::EntryChild& c : e.childs)
            if (c.itemname == name)
                return true;
    }
    for (const auto& [place, e] : m_held.anim)
        if (e.itemname == name)
            return true;
    return false;
}

void ProjectConsent::editLinks(const std::function<void(std::string&)>& edit)
{
    // A link edited to nothing is gone from its list.
    auto list = [&edit](std::vector<std::string>& names) {
        for (std::string& n : names)
            edit(n);
        names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    };
    for (auto& [place, e] : m_held.d3)
        for (mxproj::EntryChild& c : e.childs)
            list(c.triggers.next);
    for (auto& [place, e] : m_held.anim) {
        list(e.triggers.next);
        edit(e.itemMesh);
    }
}

void ProjectConsent::renameInHeld(const std::string& old, const std::string& now)
{
    editLinks([&](std::string& n) {
        if (n == old)
            n = now;
    });
}

void ProjectConsent::forgetLinksTo(const std::string& name)
{
    editLinks([&](std::string& n) {
        if (n == name)
            n.clear();
    });
}

void ProjectConsent::publish(const std::function<std::string(const std::string&)>& resolve) const
{
    auto holder = MainDataHolder::getInstance();
    holder->m_leftOutEntries.clear();
    auto fileOf = [&](const std::vector<std::string>& stored) {
        for (const std::string& s : stored)
            if (!s.empty() && isHeld(resolve(s)))
                return resolve(s);
        return std::string();
    };
    for (const auto& [place, e] : m_held.ar)
        holder->m_leftOutEntries.push_back({{e.itemname}, fileOf({e.texpath, e.facepath})});
    for (const auto& [place, e] : m_held.d3) {
        MainDataHolder::LeftOutEntry out{{e.itemname}, fileOf(storedPathsOf(e))};
        for (const mxproj::EntryChild& c : e.childs)
            if (!c.itemname.empty())
                out.names.push_back(c.itemname);
        holder->m_leftOutEntries.push_back(std::move(out));
    }
    for (const auto& [place, e] : m_held.anim)
        holder->m_leftOutEntries.push_back({{e.itemname}, fileOf({e.fbxPath})});
    // A picture held back counts while the item still shows the placeholder it got for it.
    for (Item* item : holder->m_lst_items) {
        if (!item)
            continue;
        const auto held = m_held.pictures.find(item);
        const bool still = held != m_held.pictures.end() && held->second.placeholder == texPathOf(item);
        item->m_leftOutFile = still ? resolve(held->second.stored) : std::string();
    }
}

// ---- the save ----------------------------------------------------------------------------------

void ProjectConsent::recordFor(const Named& named)
{
    // The files outside the folder this user saved the project naming (not those held back),
    // and those held back: the next open holds them back again without asking.
    ConsentRecord record;
    for (const std::string& f : closureOf(named, false))
        if (!m_heldPaths.count(f) && mx::mayRead(f))
            record.outside.insert(f);
    record.refused = m_heldPaths;
    record.received = needsConsent();
    for (const std::string& mesh : named.meshes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_learnt.find(normal(mesh));
        if (it != m_learnt.end())
            record.meshNames[it->second.digest] = it->second.names;
    }
    m_record = std::move(record);
}
