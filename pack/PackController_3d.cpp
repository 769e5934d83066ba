// The 3D packer: SDK mesh files for the imported FBX and OBJ rows, the mesh and binding lists,
// the animation files, the 3D template resources and the bundle script.
#include "pack/PackController.h"

#include "core/ProjectReads.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/ReasonText.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Flag words of the mesh converter: headroom, tangent streams and the reserved bit; with a
/// face-pupil template also blend shapes without normals.
constexpr int kFlagsNormal = FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP | FLAG_RESERVED_4;
constexpr int kFlagsFacepup = kFlagsNormal | flag_no_normal;

void phaseTrace(Timer &timer, const char *phase)
{
    timer.print("%s\n%s\n", phase, std::string(40, '=').c_str());
}

Item_3d *as3d(Item *item)
{
    return item && item->getType() == ItemType_3d ? static_cast<Item_3d *>(item) : nullptr;
}

/// The name of the row's file row, or an empty string without one.
std::string parentRowName(const Item_3d &row)
{
    return row.m_parent ? row.m_parent->getName() : std::string();
}

/// The problem of an item whose name is one of the bundle's own file names.
QString reservedNameProblem(const std::string &name)
{
    return PackController::tr("The item %1 has the name of a file the bundle holds itself (%1.json); it is not "
                              "packed. Rename it.")
        .arg(mx::verbatim(name));
}

/// The problem of files that would replace another's file of the same base name in out/.
void fileNameTaken(const QString &who, const std::string &base, const std::string &holder)
{
    mxTrace("file name %s is taken by %s\n", base.c_str(), holder.c_str());
    PackController::addProblem(PackController::tr("%1 is not packed: its file %2 would replace a file of %3 in the "
                                                  "bundle. Rename it.")
                                   .arg(who, mx::verbatim(base), QString::fromStdString(holder)));
}

/// The mesh files one pack writes. Each output name is converted and saved once: a second mesh
/// file of the same name would silently replace the first one's drawcalls, so the user is told
/// which items collide.
class MeshFileNames
{
public:
    /// True when owner may write the mesh file name now (a safe file name not yet written);
    /// otherwise reports why.
    bool claim(const std::string &name, const std::string &owner, bool bundleOwn = false)
    {
        if (!bundleOwn && PackController::isReservedName(name)) {
            mxTrace("mesh file name is a descriptor name: %s\n", name.c_str());
            PackController::addProblem(reservedNameProblem(name));
            return false;
        }
        if (!isSafeFileName(name)) {
            mxTrace("mesh file name refused: %s\n", name.c_str());
            PackController::addProblem(
                PackController::tr("%1 cannot be a file name; its meshes are not packed.").arg(mx::verbatim(name)));
            return false;
        }
        const auto inserted = m_written.emplace(name, owner);
        if (!inserted.second) {
            mxTrace("mesh file %s is already written by this pack; skipped\n", name.c_str());
            PackController::addProblem(
                PackController::tr("%1 and %2 both write the mesh file %3; only %1 is packed.")
                    .arg(mx::verbatim(inserted.first->second), mx::verbatim(owner), mx::verbatim(name)));
            return false;
        }
        // Files of other kinds the bundle holds under fixed names (animation keys, the face mask).
        std::string holder;
        if (names && !bundleOwn
            && !names->claimFile(name, {".bin", ".json"}, PackController::tr("the mesh %1").arg(mx::verbatim(name)).toStdString(), holder)) {
            m_written.erase(inserted.first);
            fileNameTaken(PackController::tr("The mesh %1").arg(mx::verbatim(name)), name, holder);
            return false;
        }
        return true;
    }

    /// The bundle's name registry that mesh files share with the other fixed-name files.
    BundleNames *names = nullptr;

    /// Marks a claimed name as written to disk.
    void saved(const std::string &name) { m_saved.insert(name); }
    /// True when a mesh file of this name was claimed (and is another's now).
    bool isClaimed(const std::string &name) const { return m_written.count(name) > 0; }
    bool isSaved(const std::string &name) const { return m_saved.count(name) > 0; }

private:
    std::map<std::string, std::string> m_written;  // name -> the item that writes it
    std::set<std::string> m_saved;
};

/// Notes that row is drawn from the mesh file base (its .bin and .json), so that what takes the
/// file's place can name it.
void noteMeshUser(const std::string &base, const Item_3d &row)
{
    for (const char *ext : {".bin", ".json"})
        PackController::noteFileUser(base + ext, row.getName());
}

/// Removes a stale <base>.bin and <base>.json before a mesh file of that name is saved.
void removeMeshFile(const std::string &base)
{
    std::error_code ec;
    mx::removeFileSafely(toSlashPath(base + ".bin"));
    mx::removeFileSafely(toSlashPath(base + ".json"));
}

/// Converts the textures a row's own materials name (an FBX part with its own texture) into the
/// output folder, once per source picture, each under a name of its own (BundleNames).
void convertMaterialTextures(const PackContext &context, const Item_3d &row, const std::string &outFolder)
{
    if (!row.m_mesh)
        return;
    std::error_code ec;
    // Only the materials some face uses reach a drawcall: an unused material's picture stays out.
    const std::vector<ObjMaterial> &materials = row.m_mesh->m_materials;
    std::vector<bool> used(materials.size(), false);
    for (const ObjFace &face : row.m_mesh->m_faces)
        if (face.material >= 0 && static_cast<std::size_t>(face.material) < used.size())
            used[static_cast<std::size_t>(face.material)] = true;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        const ObjMaterial &material = materials[m];
        std::string done;
        if (!used[m] || material.texture.empty() || context.names->written(material.texture, done))
            continue;
        std::string dir, name, ext;
        splitPath(material.texture, dir, name, ext);
        ImageBuffer image;
        std::string written;
        if (!name.empty() && fs::is_regular_file(toSlashPath(material.texture), ec) && image.imread(material.texture))
            written = PackController::writePackedTexture(context, image, outFolder,
                                                         context.names->textureBase(material.texture, name), true);
        if (written.empty())
            mxTrace("convert material texture failed: %s\n", material.texture.c_str());
        context.names->setWritten(material.texture, written);
    }
}

/// The drawcalls a row's conversion appended (from index first) name their texture by the file
/// its conversion actually wrote: its own name when another picture had the same base name, and
/// the extension written (WebP when an ETC texture's side is not a multiple of 4, PNG when the
/// ETC tool failed). A texture that was not written is left out and the user told.
void nameDrawcallTextures(const PackContext &context, const Item_3d &row, CFinalFormat &format, std::size_t first)
{
    if (!row.m_mesh)
        return;
    for (std::size_t i = first; i < format.drawcalls.size(); ++i) {
        FinalDrawcall &dc = format.drawcalls[i];
        if (dc.mat.texture.empty())
            continue;
        const std::string named = fs::path(dc.mat.texture).stem().string();
        for (const ObjMaterial &material : row.m_mesh->m_materials) {
            std::string dir, base, ext, written;
            splitPath(material.texture, dir, base, ext);
            if (material.texture.empty() || material.name != dc.mat.name || base != named
                || !context.names->written(material.texture, written))
                continue;
            if (written.empty()) {
                PackController::addProblem(
                    PackController::tr("Texture %1 of mesh %2 could not be converted; the part is packed without it.")
                        .arg(mx::verbatim(material.texture), mx::verbatim(dc.name)));
            }
            dc.mat.texture = written;
            break;
        }
    }
}

/// Saves a mesh file; a drawcall whose texture is not in the output folder loses the name (and
/// the user is told), so the bundle never names a file it lacks.
bool saveMeshFile(CFinalFormat &format, const std::string &base, int blendShapeCount)
{
    const std::string folder = fs::path(toSlashPath(base)).parent_path().string();
    std::error_code ec;
    for (FinalDrawcall &dc : format.drawcalls) {
        if (dc.mat.texture.empty() || fs::is_regular_file(joinPath(folder, dc.mat.texture), ec))
            continue;
        mxTrace("mesh texture missing: %s\n", dc.mat.texture.c_str());
        PackController::addProblem(PackController::tr("Texture %1 of mesh %2 is not in the bundle; the part is packed without it.")
                                       .arg(mx::verbatim(dc.mat.texture), mx::verbatim(dc.name)));
        dc.mat.texture.clear();
    }
    removeMeshFile(base);
    return format.Save(base, blendShapeCount);
}

std::string composeBindingJson(const std::map<std::string, std::string> &bindings)
{
    std::string text = "{";
    std::size_t left = bindings.size();
    for (const auto &entry : bindings) {
        text += "\"" + jsonEscape(entry.first) + "\":\"" + jsonEscape(entry.second);
        text += --left ? "\",\n" : "\"\n";
    }
    return text + "}";
}

std::string composeMeshesJson(const std::vector<std::string> &names)
{
    std::string text = "{\"meshes\":[\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "\"" + jsonEscape(names[i]) + "\"" + (i + 1 < names.size() ? ",\n" : "\n");
    return text + "]}";
}

/// Replaces the first occurrence of what in text; false when there is none.
bool replaceFirst(std::string &text, const std::string &what, const std::string &with)
{
    const std::size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

} // namespace

void mxpack::packMaterialTextures(const PackContext &context, const Item_3d &row, CFinalFormat &format,
                                  std::size_t first)
{
    convertMaterialTextures(context, row, context.outFolder);
    nameDrawcallTextures(context, row, format, first);
}

void PackController::waitForAnimationExport()
{
    while (readExportRunningCount() != 0) {
        StatusBarController::instance()->showMessage(PackController::tr("Waiting For Animation Export").toStdString(), 500);
        mxTrace("Waiting For Animation Export\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

int PackController::copyTemplateFolder(const std::string &folder, const std::string &outFolder)
{
    std::vector<std::string> files;
    listFilesRecursive(folder, files);
    mxTrace("file count:%d\n", static_cast<int>(files.size()));
    std::error_code ec;
    mx::makeFoldersSafely(toSlashPath(outFolder));
    for (const std::string &file : files) {
        mxTrace("copyfile:%s\n", file.c_str());
        const fs::path target = fs::path(toSlashPath(outFolder)) / fs::path(file).filename();
        ec.clear();
        if (fs::exists(target, ec) && fs::equivalent(file, target, ec))
            continue;
        std::string why;
        if (!mx::copyFileQuickly(file, target.string(), &why)) {
            mxTrace("copy failed %s: %s\n", file.c_str(), why.c_str());
            addProblem(tr("Template file %1 could not be copied: %2").arg(mx::verbatim(file), mx::reasonArg(why)));
        }
    }
    return static_cast<int>(files.size());
}

const std::vector<std::string> &PackController::templateFiles3d()
{
    static const std::vector<std::string> files = {"3d_frag.glsl", "3d_vert.glsl", "anim_dq_vert.glsl",
                                                   "white.png",    "3d_script.js", "anim_dq_script.js",
                                                   "grey.png"};
    return files;
}

int PackController::copyComponentTemplate(const std::string &folder, const std::string &outFolder)
{
    std::error_code ec;
    if (!fs::is_directory(toSlashPath(folder), ec)) {
        mxTrace("copydir not exist\n");
        addProblem(tr("Template folder %1 is missing.").arg(mx::verbatim(folder)));
        return 0;
    }
    const int count = copyTemplateFolder(folder, outFolder);
    if (count <= 0)
        addProblem(tr("Template folder %1 is empty.").arg(mx::verbatim(folder)));
    return count;
}

namespace {

/// What the steps of one 3D pack share.
struct Pack3d
{
    const PackContext &context;
    std::string out;
    bool animationTemplate = false;
    bool facepup = false;
    std::map<std::string, std::vector<Item_3d *>> groups;
    std::vector<std::string> meshList;
    std::map<std::string, std::string> bindings;
    std::map<std::string, Item_anim *> boundAnimations;
    MeshFileNames written;
    /// Animations whose file names another file of the bundle has.
    std::set<std::string> refusedAnimations;
    int blendShapeCount = kBlendShapeSlots;
    CFinalFormat avatar;

    explicit Pack3d(const PackContext &c) : context(c) { written.names = c.names.get(); }

    int flags() const { return facepup ? kFlagsFacepup : kFlagsNormal; }
    int rowCount(const Item_3d &row) const
    {
        return facepup ? static_cast<int>(row.m_blendShapes.size()) : kBlendShapeSlots;
    }
};

/// Collect pass: the sub-mesh rows of loaded FBX scenes by file row, the other file rows, and the
/// animation-to-mesh bindings.
void collectRows(Pack3d &pack)
{
    auto resources = ResourceManager::getInstance();
    for (Item *item : pack.context.items) {
        if (Item_3d *row = as3d(item)) {
            if (row->getNodeType() == Item3dNodeType_subMesh) {
                if (resources->getLoader(row->m_fbxName) && row->m_parent)
                    pack.groups[row->m_parent->getName()].push_back(row);
            } else if (!row->m_fbxName.empty() && row->getName() != "Global Params") {
                pack.meshList.push_back(row->getName());
            }
        } else if (item && item->getType() == ItemType_anim) {
            auto *anim = static_cast<Item_anim *>(item);
            if (!anim->m_itemMesh.empty()) {
                pack.bindings[anim->getName()] = anim->m_itemMesh;
                pack.boundAnimations[anim->m_itemMesh] = anim;
            }
        }
    }
}

/// FBX group pass: one mesh file per file row whose scene is loaded.
void convertFbxGroups(Pack3d &pack)
{
    auto resources = ResourceManager::getInstance();
    for (const auto &group : pack.groups) {
        if (!pack.written.claim(group.first, group.first))
            continue;
        CFinalFormat format;
        CFinalFormatFacepup facepupFormat;
        for (Item_3d *row : group.second) {
            const int count = pack.rowCount(*row);
            const PositionBlocks positions =
                PackController::blendShapePositions(*row, count, pack.facepup, false);
            PackController::setTransformVectors(*row);
            std::vector<NamedArray> streams;
            if (auto loader = resources->getLoader(row->m_fbxName))
                PackController::appendLoaderSkinStreams(*row, *loader, streams);
            streams.push_back(PackController::weightStream(*row));
            if (pack.facepup)
                ConvertBlendshapeFacepup(facepupFormat, row, count, positions, streams, kFlagsFacepup);
            else {
                convertMaterialTextures(pack.context, *row, pack.out);
                const std::size_t first = format.drawcalls.size();
                ConvertBlendshape(format, row, count, positions, streams, kFlagsNormal);
                nameDrawcallTextures(pack.context, *row, format, first);
            }
            noteMeshUser(group.first, *row);
        }
        const std::string base = pack.out + group.first;
        bool saved;
        if (pack.facepup) {
            removeMeshFile(base);
            saved = facepupFormat.Save(base);
        } else {
            saved = saveMeshFile(format, base, pack.blendShapeCount);
        }
        if (saved)
            pack.written.saved(group.first);
        else
            PackController::addProblem(PackController::tr("The mesh file %1 could not be written.").arg(mx::verbatim(group.first)));
    }
}

/// The names of the animation files (<name>, <name>_dq, <name>_local), claimed before any mesh
/// file: a mesh of one of those names is refused rather than overwritten by the keys.
void claimAnimationNames(Pack3d &pack)
{
    for (Item *item : pack.context.items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        const std::string name = item->getName();
        if (PackController::isReservedName(name) || !isSafeFileName(name))
            continue;
        const std::string owner = PackController::tr("the animation %1").arg(mx::verbatim(name)).toStdString();
        for (const std::string &base : {name, name + "_dq", name + "_local"}) {
            std::string holder;
            if (!pack.context.names->claimFile(base, {".bin"}, owner, holder)) {
                fileNameTaken(PackController::tr("The animation %1").arg(mx::verbatim(name)), base, holder);
                pack.refusedAnimations.insert(name);
            }
        }
    }
}

/// The animation files of every animation item. An animation whose files were not written is no
/// binding either: its mesh is packed as a mesh without it (into the shared avatar, as an unbound
/// mesh is), with the skin of another animation bound to it that was written, if any.
void writeAnimations(Pack3d &pack)
{
    for (Item *item : pack.context.items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        auto *anim = static_cast<Item_anim *>(item);
        if (PackController::isReservedName(anim->getName())) {
            PackController::addProblem(reservedNameProblem(anim->getName()));
            pack.bindings.erase(anim->getName());
            continue;
        }
        if (pack.refusedAnimations.count(anim->getName())) {
            pack.bindings.erase(anim->getName());
            continue;
        }
        if (!PackController::writeAnimationFiles(*anim, pack.out, pack.animationTemplate)) {
            PackController::addProblem(PackController::tr("The animation %1 could not be written; it is left out of the bundle.")
                                           .arg(mx::verbatim(anim->getName())));
            pack.bindings.erase(anim->getName());
        }
    }
    // The later item of the list wins, as in the collect pass, among the bindings that are left.
    pack.boundAnimations.clear();
    for (Item *item : pack.context.items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        auto *anim = static_cast<Item_anim *>(item);
        const auto binding = pack.bindings.find(anim->getName());
        if (binding != pack.bindings.end())
            pack.boundAnimations[binding->second] = anim;
    }
}

/// Names the mesh rows a project on an animation template leaves out: the template packs the
/// animations alone.
void nameRowsLeftOutByTheTemplate(const Pack3d &pack)
{
    for (Item *item : pack.context.items) {
        const Item_3d *row = as3d(item);
        if (!row || row->getNodeType() == Item3dNodeType_global || row->getName() == "Global Params")
            continue;
        // A file row names its parts; a part is named on its own only without a file row.
        if (row->getNodeType() == Item3dNodeType_subMesh && row->m_parent)
            continue;
        PackController::addProblem(PackController::tr("%1 is not packed: the template %2 packs animations only.")
                                       .arg(mx::verbatim(row->getName()), mx::verbatim(pack.context.projectTemplate)));
    }
}

/// Meshes bound to an animation: one mesh file each, with the animation's skin. A mesh whose name
/// cannot be a mesh file (refused, not taken by another mesh file) is no binding: its parts go
/// into the shared avatar with the unbound rows, and its animations are named.
void convertBoundMeshes(Pack3d &pack)
{
    std::set<std::string> convertedMeshes, unbound;
    for (const auto &binding : pack.bindings) {
        const std::string &meshName = binding.second;
        // Two animations bound to one mesh: the mesh is converted once, with the skin of the
        // later animation item.
        if (!convertedMeshes.insert(meshName).second)
            continue;
        // Rows of an FBX file row went into its own mesh file above: nothing is converted here
        // then, and the name is claimed only by a conversion that writes it.
        std::vector<Item_3d *> rows;
        for (Item *item : pack.context.items) {
            Item_3d *row = as3d(item);
            if (row && row->getNodeType() == Item3dNodeType_subMesh && parentRowName(*row) == meshName
                && row->m_fbxName.empty())
                rows.push_back(row);
        }
        if (rows.empty())
            continue;
        const bool taken = pack.written.isClaimed(meshName);
        if (!pack.written.claim(meshName, binding.first)) {
            if (!taken)
                unbound.insert(meshName);
            continue;
        }
        const Item_anim *anim = pack.boundAnimations[meshName];
        CFinalFormat format;
        int converted = 0;
        for (Item_3d *row : rows) {
            const int count = pack.rowCount(*row);
            const PositionBlocks positions = PackController::blendShapePositions(*row, count, false, false);
            PackController::setTransformVectors(*row);
            std::vector<NamedArray> streams;
            streams.push_back(PackController::weightStream(*row));
            if (anim)
                PackController::appendAnimationSkinStreams(*row, *anim, streams);
            convertMaterialTextures(pack.context, *row, pack.out);
            const std::size_t first = format.drawcalls.size();
            ConvertBlendshape(format, row, count, positions, streams, pack.flags());
            nameDrawcallTextures(pack.context, *row, format, first);
            noteMeshUser(meshName, *row);
            ++converted;
        }
        if (converted > 0) {
            pack.meshList.push_back(meshName);
            if (saveMeshFile(format, pack.out + meshName, pack.blendShapeCount))
                pack.written.saved(meshName);
            else
                PackController::addProblem(PackController::tr("The mesh file %1 could not be written.").arg(mx::verbatim(meshName)));
        }
    }
    for (auto it = pack.bindings.begin(); it != pack.bindings.end();) {
        if (!unbound.count(it->second)) {
            ++it;
            continue;
        }
        PackController::addProblem(PackController::tr("The animation %1 is left out of the bundle: %2 cannot have a "
                                                      "mesh file of its own, so its parts are drawn without the "
                                                      "animation.")
                                       .arg(mx::verbatim(it->first), mx::verbatim(it->second)));
        pack.boundAnimations.erase(it->second);
        it = pack.bindings.erase(it);
    }
}

/// Every other sub-mesh row goes into the shared avatar.
void convertAvatarRows(Pack3d &pack)
{
    auto resources = ResourceManager::getInstance();
    for (Item *item : pack.context.items) {
        Item_3d *row = as3d(item);
        if (!row || row->getNodeType() != Item3dNodeType_subMesh ||
            resources->getLoader(row->m_fbxName) || pack.boundAnimations.count(parentRowName(*row)))
            continue;
        mxTrace("process conponent:%s\n", row->getName().c_str());
        const int count = pack.rowCount(*row);
        const PositionBlocks positions = PackController::blendShapePositions(*row, count, false, true);
        PackController::setTransformVectors(*row);
        std::vector<NamedArray> streams;
        streams.push_back(PackController::weightStream(*row));
        convertMaterialTextures(pack.context, *row, pack.out);
        const std::size_t first = pack.avatar.drawcalls.size();
        ConvertBlendshape(pack.avatar, row, count, positions, streams, pack.flags());
        nameDrawcallTextures(pack.context, *row, pack.avatar, first);
        noteMeshUser("avatar", *row);
    }
}

/// The shared avatar file (also without drawcalls) and the two lists, which name only mesh files
/// this pack wrote: a file row whose scene is not loaded (its rows went to the avatar) or whose
/// name was refused has none.
void writeAvatarAndLists(Pack3d &pack)
{
    const std::string base = pack.out + "avatar";
    if (pack.written.claim("avatar", "avatar", true)) {
        if (saveMeshFile(pack.avatar, base, pack.blendShapeCount))
            pack.written.saved("avatar");
        else
            PackController::addProblem(PackController::tr("The mesh file %1 could not be written.").arg(QStringLiteral("avatar")));
        mxTrace("CFinalFormat::Saved path:%s\n", base.c_str());
    }
    std::vector<std::string> writtenMeshes;
    for (const std::string &name : pack.meshList) {
        if (pack.written.isSaved(name))
            writtenMeshes.push_back(name);
        else
            mxTrace("meshes.json: %s has no mesh file, not listed\n", name.c_str());
    }
    pack.meshList.swap(writtenMeshes);
    for (auto it = pack.bindings.begin(); it != pack.bindings.end();) {
        if (pack.written.isSaved(it->second)) {
            ++it;
            continue;
        }
        mxTrace("binding.json: %s has no mesh file %s, not listed\n", it->first.c_str(),
                    it->second.c_str());
        PackController::addProblem(PackController::tr("The animation %1 is left out of the bundle: its mesh %2 is not in "
                                                      "it.")
                                       .arg(mx::verbatim(it->first), mx::verbatim(it->second)));
        it = pack.bindings.erase(it);
    }
    if (!PackController::writeTextFile(pack.out + "binding.json", composeBindingJson(pack.bindings)))
        mxTrace("can not write %sbinding.json\n", pack.out.c_str());
    if (!PackController::writeTextFile(pack.out + "meshes.json", composeMeshesJson(pack.meshList)))
        mxTrace("can not write %smeshes.json\n", pack.out.c_str());
}

/// The fixed 3D template resources and the project's template folder.
void copyTemplates(const Pack3d &pack)
{
    const std::string &out = pack.out;
    if (!pack.animationTemplate) {
        const std::string source = joinPath(pack.context.root, "data/tools/3d_template/");
        for (const std::string &name : PackController::templateFiles3d()) {
            if (!vrk::cp(source + name, out + name)) {
                mxTrace("cp faild\ndocmdxcopy\n");
                if (!PackController::xcopyFile(source + name, out + name))
                    PackController::addProblem(PackController::tr("Template file %1 could not be copied.")
                                                   .arg(mx::verbatim(source + name)));
            }
        }
    }
    std::error_code templateEc;
    if (fs::is_directory(toSlashPath(pack.context.templateFolder), templateEc))
        PackController::copyTemplateFolder(pack.context.templateFolder, out);
    else
        PackController::addProblem(PackController::tr("Template folder %1 is missing.")
                                       .arg(mx::verbatim(pack.context.templateFolder)));
}

/// The bundle script: face-action cases and the name stamp.
PackResult writeBundleScript(const Pack3d &pack)
{
    const std::string scriptPath = pack.out + "3d_script.js";
    std::string text;
    if (!mx::readProjectFile(scriptPath, &text))
        text.clear();
    std::string cases;
    for (const FaceAction &action : MainDataHolder::getInstance()->faceActionList()) {
        cases += "\n\t\t\tcase \"" + action.name + "\":\n";
        cases += "\t\t\t\treturn " + action.condition + ";\n";
        cases += "\t\t\t\tbreak;\n";
    }
    replaceFirst(text, "//#action", cases);
    replaceFirst(text, "dummy", pack.context.packName + "_" + g_versionId);
    const PackResult written = mxpack::writeOutputFile(scriptPath, text);
    if (!written.ok) {
        mxTrace("can not open file:%s\n", scriptPath.c_str());
        return written;
    }
    mxTrace("script name replaced\n");
    return PackResult::success();
}

} // namespace

PackResult mxpack::pack3d(const PackContext &context)
{
    auto status = StatusBarController::instance();

    // 1. Template kinds.
    Pack3d pack(context);
    pack.animationTemplate = context.animationTemplate();
    pack.facepup = context.projectTemplate.find("facepup") != std::string::npos;
    pack.out = context.projectFolder + "/out/";
    std::error_code ec;
    mx::makeFoldersSafely(toSlashPath(pack.out));
    Timer timer;
    timer.setName("pack3d ");

    // 2. Globals, materials and the 3D atlases; the pack goes on whatever they give.
    if (!pack.animationTemplate)
        succeeded(generate3dJson(context));
    phaseTrace(timer, "generate3dJson");
    status->addProgress(5);

    // 3. The animation arrays must be complete before anything reads them.
    PackController::waitForAnimationExport();

    // 4. Collect pass and the FBX group pass.
    claimAnimationNames(pack);
    if (!pack.animationTemplate) {
        collectRows(pack);
        convertFbxGroups(pack);
    }

    // 5. The animation files of every animation item.
    writeAnimations(pack);

    // 6. Meshes bound to an animation, then every other sub-mesh row into the shared avatar.
    if (pack.animationTemplate) {
        nameRowsLeftOutByTheTemplate(pack);
    } else {
        if (pack.facepup) {
            // Each conversion takes its own row's count; the saves take the last 3D item's.
            for (Item *item : context.items)
                if (Item_3d *row = as3d(item))
                    pack.blendShapeCount = static_cast<int>(row->m_blendShapes.size());
        }
        convertBoundMeshes(pack);
        convertAvatarRows(pack);
    }

    // 7.
    status->addProgress(25);

    // 8. The shared avatar file and the two lists.
    if (!pack.animationTemplate)
        writeAvatarAndLists(pack);

    // 9.
    status->addProgress(5);
    phaseTrace(timer, "generate avatar");

    // 10. Template resources.
    copyTemplates(pack);

    // 11. The bundle script.
    if (!pack.animationTemplate) {
        const PackResult script = writeBundleScript(pack);
        if (!script.ok)
            return script;
    }

    // 12.
    mxTrace("pack3d end\n");
    status->addProgress(15);
    phaseTrace(timer, "copy script");
    return PackResult::success();
}

bool PackController::pack3d()
{
    return mxpack::succeeded(mxpack::pack3d(PackContext::fromHolder(g_packProjectName)));
}
