// The Avix template's bone list and the per-mesh bone weight files of an avatar bundle.
#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "platform/io/JsonParse.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/GuiThread.h"
#include "core/gui/Prompt.h"
#include "core/ResourceManager.h"
#include "import/FBXLoader.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Maps the body type to its folder below the Avix template folder. An unknown type gives "/", so
// the bone map is then read from the template folder itself, e.g. ".../avix_template/boneMap.json"
// instead of ".../avix_template/female/boneMap.json".
std::string bodyFolder(int bodyType)
{
    switch (bodyType) {
    case BodyType_Male:
        return "/male/";
    case BodyType_Female:
        return "/female/";
    case BodyType_MaleArt:
        return "/maleArt/";
    case BodyType_FemaleArt:
        return "/femaleArt/";
    default:
        return "/";
    }
}

// The animation item bound to a sub-mesh row: the last animation item (list order) whose bound
// mesh is the row's file row (or the row itself when it has none).
const Item_anim* boundAnimation(const Item_3d& row, const std::vector<Item*>& items)
{
    // The name matched is the file row's (the parent's) when the row has one, so every sub-mesh of
    // one file finds the same animation.
    const std::string mesh = row.m_parent ? row.m_parent->getName() : row.getName();
    const Item_anim* found = nullptr;
    // The loop never stops early and overwrites found on each match, so the last matching
    // animation in list order wins. An animation with an empty bound mesh never matches.
    for (const Item* item : items)
        if (item && item->getType() == ItemType_anim)
            if (const auto* anim = dynamic_cast<const Item_anim*>(item))
                if (!anim->m_itemMesh.empty() && anim->m_itemMesh == mesh)
                    found = anim;
    return found;
}

// Writes the low byte first whatever the host's byte order, e.g. 0x01020304 becomes the bytes 04
// 03 02 01.
void appendLe32(std::string& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((v >> (8 * i)) & 0xffu));
}

void appendFloats(std::string& bytes, const std::vector<float>& values)
{
    for (float f : values) {
        std::uint32_t bits = 0;
        // Copying the bits through memcpy reads the float's bit pattern without breaking aliasing
        // rules; each float then goes out as its 4 little-endian bytes.
        std::memcpy(&bits, &f, sizeof bits);
        appendLe32(bytes, bits);
    }
}

void warnLoadBoneError()
{
    const QString title = PackController::tr("Warning!");
    const QString text = PackController::tr("Load bone error!");
    // Only a widget application can show the box. Under a plain core application, or with no
    // application at all, the warning goes to the trace alone.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        mx::runOnGuiThread([&] { Prompt::instance().warn(nullptr, title, text, PackController::tr("Cancel")); });
    else
        mxTrace("%s %s\n", title.toUtf8().constData(), text.toUtf8().constData());
}

} // namespace

// The file is a 32-bit little-endian header followed by every float of the four arrays. The header
// is the total float count divided by 16, with any remainder dropped: four arrays of 400 floats
// give 1600 floats and a header of 100.
std::string PackController::boneWeightFileBytes(const std::vector<float>& skel0, const std::vector<float>& skel1,
                                                const std::vector<float>& weight0, const std::vector<float>& weight1)
{
    std::string bytes;
    const std::size_t total = skel0.size() + skel1.size() + weight0.size() + weight1.size();
    appendLe32(bytes, std::uint32_t(std::int32_t(total / 16)));
    // The order skel0, skel1, weight0, weight1 is the file's layout, so reordering this list
    // changes what a reader of the file sees.
    for (const auto* a : {&skel0, &skel1, &weight0, &weight1})
        appendFloats(bytes, *a);
    return bytes;
}

void PackController::loadAvixBoneMap()
{
    auto holder = MainDataHolder::getInstance();
    // Cleared first, so a map that cannot be read or parsed leaves the bone list empty rather than
    // keeping the previous body type's bones.
    holder->m_boneNames.clear();
    const std::string path = holder->m_dataPath + "/tools/avix_template" + bodyFolder(holder->m_bodyType) + "boneMap.json";
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes)) {
        mxTrace("can not read %s\n", path.c_str());
        addProblem(tr("Skeleton %1 could not be read.").arg(mx::verbatim(path)));
        return;
    }
    rapidjson::Document doc;
    const rapidjson::ParseResult parsed = mx::parseJson(bytes.data(), bytes.size(), doc);
    if (!parsed) {
        mxTrace("%s: %s\n", path.c_str(), mx::jsonErrorText(parsed).c_str());
        addProblem(tr("Skeleton %1 could not be read: %2")
                       .arg(mx::verbatim(path),
                            mx::reasonArg(mx::jsonErrorText(parsed))));
        return;
    }
    // A document that parses but is not an object is left out silently: no problem is added and
    // the list stays empty.
    if (!doc.IsObject())
        return;
    // Only the member names are kept, in document order; their values are never read.
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        mxTrace("Bone: %s\n", name.c_str());
        holder->m_boneNames.push_back(name);
    }
}

bool PackController::exportBone(BoneExport *done)
{
    // The problems are the caller's: a pack that exports the bone weights keeps what it met so far.
    BoneExport own;
    BoneExport &exported = done ? *done : own;
    // Reset on entry so that a caller's counters and warning flag never carry over from an earlier
    // export.
    exported = BoneExport();
    auto holder = MainDataHolder::getInstance();
    if (!isSafeFileName(holder->m_projectName)) {
        mxTrace("exportBone: refused project name \"%s\"\n", holder->m_projectName.c_str());
        addProblem(tr("The project name %1 cannot be a file name.").arg(mx::verbatim(holder->m_projectName)));
        return false;
    }
    const std::string folder = joinPath(holder->projectFolder(), "bone");
    std::string why;
    // A received project may hold links where the export writes: refused before anything goes.
    // Every file below the folder goes; the folders stay.
    if (!mx::checkProjectFolders(holder->projectFolder(), &why) || !mx::clearFolderSafely(folder, &why)) {
        mxTrace("exportBone: %s\n", why.c_str());
        addProblem(tr("The bone weights were not exported: %1").arg(mx::reasonArg(why)));
        return false;
    }

    // One group per bound animation (by name); only its first row is exported.
    auto resources = ResourceManager::getInstance();
    // A std::map, so groups are exported in the order of animation names; each group's front row
    // is its first sub-mesh in item-list order.
    std::map<std::string, std::vector<const Item_3d*>> groups;
    for (const Item* item : holder->m_lst_items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        const auto* row = dynamic_cast<const Item_3d*>(item);
        if (!row || row->m_nodeType != Item3dNodeType_subMesh || !resources->getLoader(row->m_fbxName))
            continue;
        const Item_anim* anim = boundAnimation(*row, holder->m_lst_items);
        if (!anim)
            continue;
        groups[anim->getName()].push_back(row);
    }

    for (const auto& group : groups) {
        const Item_3d* row = group.second.front();
        const std::shared_ptr<FBXLoader> cached = resources->getLoader(row->m_fbxName);
        if (!cached)
            continue;
        // A loader of our own: the cached one may be busy on an export thread.
        FBXLoader loader(cached->m_path);
        std::vector<ObjMesh*> meshes;
        loader.getMeshes(meshes, false);
        // Deletes the loaded meshes when the group's iteration ends, including on the early
        // returns inside the node loop below.
        struct MeshOwner
        {
            std::vector<ObjMesh*>& list;
            ~MeshOwner()
            {
                for (ObjMesh* m : list)
                    delete m;
            }
        } owner{meshes};
        for (FbxNodeRef node : loader.m_meshNodes) {
            std::vector<float> skel0, skel1, weight0, weight1;
            // One node whose weights cannot be read ends the whole export with false. Files
            // written for earlier nodes and groups stay in the folder.
            if (!loader.getSkinWeightsForBones(node, holder->m_boneNames, skel0, skel1, weight0, weight1)) {
                warnLoadBoneError();
                exported.warned = true;
                addProblem(tr("Load bone error!"));
                return false;
            }
            // A node with no skin weights for these bones writes no file.
            if (skel0.empty())
                continue;
            if (!isSafeFileName(node->name())) {
                mxTrace("exportBone: refused mesh node name \"%s\"\n", node->name().c_str());
                addProblem(tr("The bone weights of mesh %1 are not packed: its node name cannot be a file name "
                              "(rename the node without \"..\", / \\ : * ? \" < > | in the FBX file).")
                               .arg(mx::verbatim(node->name())));
                // A refused node name is reported, and the export goes on with the next node.
                continue;
            }
            const std::string path = folder + "/" + node->name() + ".bin";
            if (!writeTextFile(path, boneWeightFileBytes(skel0, skel1, weight0, weight1))) {
                mxTrace("exportBone: can not write %s\n", path.c_str());
                addProblem(tr("The bone weights could not be written to %1.").arg(mx::verbatim(path)));
                return false;
            }
            ++exported.written;
        }
    }
    // True also when no file was written, e.g. when no sub-mesh row has a bound animation or every
    // node was skipped.
    return true;
}
