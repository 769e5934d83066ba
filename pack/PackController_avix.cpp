// The Avix packer: one avatar component (hair, glasses, clothes, body, hat, animation,
// decoration or face beauty) of one body type.
#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/gui/GuiThread.h"
#include "core/gui/Prompt.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/BoneInfo.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kAvixFlags = FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP | FLAG_RESERVED_4;

void warnLoadBone()
{
    const QString title = PackController::tr("Warning!");
    const QString text = PackController::tr("Load bone error!");
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        mx::runOnGuiThread([&] { Prompt::instance().warn(nullptr, title, text, PackController::tr("Cancel")); });
    else
        PackController::showWarning(title, text);
}

/// Fills the project's bone list for a component whose list is still empty.
void prepareBoneNames(int component, FBXLoader &loader, std::vector<std::string> &names)
{
    switch (component) {
    case BundleType_clothes:
        PackController::loadAvixBoneMap();
        break;
    case BundleType_decoration:
        break;  // decorations are skinned against a list the project already has
    default:
        loader.getBoneNames(names);
        break;
    }
}

/// The bind-pose records in the order of the project's bone list: record i describes names[i]
/// and every index (its own, its parent's) is a position in that list, the numbering the skin
/// streams use. A bone of the list that the scene does not skin keeps a default record.
std::vector<std::shared_ptr<BoneInfo>> inBoneListOrder(const std::vector<std::shared_ptr<BoneInfo>> &records,
                                                       const std::vector<std::string> &names)
{
    std::map<std::string, std::shared_ptr<BoneInfo>> byName;
    for (const auto &r : records)
        if (r && r->cluster)
            byName.emplace(r->name, r);
    std::map<std::string, int> position;
    for (std::size_t i = 0; i < names.size(); ++i)
        position.emplace(names[i], static_cast<int>(i));
    std::vector<std::shared_ptr<BoneInfo>> ordered;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto r = std::make_shared<BoneInfo>();
        const auto found = byName.find(names[i]);
        if (found != byName.end()) {
            *r = *found->second;
            const auto parent = position.find(r->parentName);
            r->parentIndex = parent != position.end() ? intToString(parent->second) : "-1";
        } else {
            r->name = names[i];
            r->parentIndex = "-1";
            r->bindTranslation = {0, 0, 0};
            r->bindRotation = {0, 0, 0, 1};  // the identity: a zero quaternion is no rotation
            r->bindScale = 1.0f;
        }
        r->index = static_cast<int>(i);
        ordered.push_back(r);
    }
    return ordered;
}

bool saveAvatar(CFinalFormat &format, const std::string &base)
{
    std::error_code ec;
    mx::removeFileSafely(toSlashPath(base + ".bin"));
    mx::removeFileSafely(toSlashPath(base + ".json"));
    return format.Save(base, kBlendShapeSlots);
}

} // namespace

std::string PackController::avixTemplateFolder(int bodyType, int bundleType)
{
    std::string body;
    switch (bodyType) {
    case BodyType_Male: body = "male/"; break;
    case BodyType_Female: body = "female/"; break;
    case BodyType_MaleArt: body = "maleArt/"; break;
    case BodyType_FemaleArt: body = "femaleArt/"; break;
    default: break;
    }
    std::string component;
    switch (bundleType) {
    case BundleType_hair: component = "hair/"; break;
    case BundleType_glass: component = "glasses/"; break;
    case BundleType_clothes: component = "clothes/"; break;
    case BundleType_body: component = "body/"; break;
    case BundleType_hat: component = "hat/"; break;
    case BundleType_anim: component = "animation/"; break;
    case BundleType_decoration: component = "decoration/"; break;
    case BundleType_facebeauty: component = "facebeauty/"; break;
    default: break;
    }
    return MainDataHolder::getInstance()->m_dataPath + "/tools/avix_template/" + body + component;
}

namespace {

/// Converts the sub-mesh rows of loaded FBX scenes, by file row, into the avatar, skinned against
/// the project's bone list. Every group goes to out/avatar: one format collects them all, so a
/// later group adds its drawcalls instead of replacing the earlier ones. False (after the bone
/// warning) when a weight query fails.
bool convertAvixGroups(const PackContext &context, CFinalFormat &avatar, const std::string &avatarBase,
                       std::string &lastFbxName, bool &groupSaved)
{
    auto holder = MainDataHolder::getInstance();
    auto resources = ResourceManager::getInstance();
    const int component = context.bundleType;
    std::map<std::string, std::vector<Item_3d *>> groups;
    for (Item *item : context.items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        auto *row = static_cast<Item_3d *>(item);
        if (row->getNodeType() == Item3dNodeType_subMesh &&
            resources->getLoader(row->m_fbxName) && row->m_parent)
            groups[row->m_parent->getName()].push_back(row);
    }
    if (component == BundleType_anim)
        return true;
    for (const auto &group : groups) {
        for (Item_3d *row : group.second) {
            if (!row->m_fbxTextures.empty())
                mxTrace("texture name: %s\n", row->m_fbxTextures.front().c_str());
            lastFbxName = row->m_fbxName;
            const PositionBlocks positions =
                PackController::blendShapePositions(*row, kBlendShapeSlots, false, false);
            PackController::setTransformVectors(*row);

            std::vector<NamedArray> streams;
            std::shared_ptr<FBXLoader> loader = resources->getLoader(row->m_fbxName);
            FbxNodeRef node = loader ? loader->getMeshNode(row->m_nodeName) : nullptr;
            if (node) {
                if (holder->m_boneNames.empty())
                    prepareBoneNames(component, *loader, holder->m_boneNames);
                NamedArray skel0, skel1, weight0, weight1;
                if (!loader->getSkinWeightsForBones(node, holder->m_boneNames, skel0, skel1,
                                                    weight0, weight1)) {
                    warnLoadBone();
                    return false;
                }
                for (NamedArray *a : {&skel0, &skel1, &weight0, &weight1})
                    if (!a->data.empty())
                        streams.push_back(std::move(*a));
            }
            streams.push_back(PackController::weightStream(*row));
            const std::size_t first = avatar.drawcalls.size();
            ConvertBlendshape(avatar, row, kBlendShapeSlots, positions, streams, kAvixFlags);
            mxpack::packMaterialTextures(context, *row, avatar, first);
        }
        if (!saveAvatar(avatar, avatarBase))
            PackController::addProblem(PackController::tr("The mesh file %1 could not be written.")
                                           .arg(QStringLiteral("avatar")));
        groupSaved = true;
    }
    return true;
}

/// Expressions and animation files of every animation item; without animation the bone map
/// comes from the bind poses of the last converted scene.
void writeAvixAnimations(const PackContext &context, const std::string &out, const std::string &lastFbxName)
{
    auto holder = MainDataHolder::getInstance();
    bool animationMet = false;
    for (Item *item : context.items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        const auto &anim = *static_cast<Item_anim *>(item);
        PackController::writeExpressions(anim, out);
        PackController::writeAvixAnimationFiles(anim, out);
        animationMet = true;
    }
    if (animationMet)
        return;
    if (std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader(lastFbxName)) {
        std::vector<std::shared_ptr<BoneInfo>> records;
        loader->getBindPoses(holder->m_boneNames, records);
        records = inBoneListOrder(records, holder->m_boneNames);
        if (!PackController::writeTextFile(out + "boneMap.json", PackController::composeBoneMap(records, false)))
            mxTrace("can not write %sboneMap.json\n", out.c_str());
    }
}

/// Rows without a loaded FBX scene go into the avatar (when no group was converted).
void convertUnloadedRows(const PackContext &context, CFinalFormat &avatar, const std::string &avatarBase)
{
    auto resources = ResourceManager::getInstance();
    for (Item *item : context.items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        auto *row = static_cast<Item_3d *>(item);
        if (row->getNodeType() != Item3dNodeType_subMesh || resources->getLoader(row->m_fbxName))
            continue;
        mxTrace("process conponent:%s\n", row->getName().c_str());
        const PositionBlocks positions =
            PackController::blendShapePositions(*row, kBlendShapeSlots, false, true);
        PackController::setTransformVectors(*row);
        std::vector<NamedArray> streams;
        streams.push_back(PackController::weightStream(*row));
        const std::size_t first = avatar.drawcalls.size();
        ConvertBlendshape(avatar, row, kBlendShapeSlots, positions, streams, kAvixFlags);
        mxpack::packMaterialTextures(context, *row, avatar, first);
    }
    StatusBarController::instance()->addProgress(25);
    if (!saveAvatar(avatar, avatarBase))
        PackController::addProblem(PackController::tr("The mesh file %1 could not be written.")
                                       .arg(QStringLiteral("avatar")));
    mxTrace("CFinalFormat::Saved path:%s\n", avatarBase.c_str());
}

} // namespace

PackResult mxpack::packAvatar(const PackContext &context)
{
    auto holder = MainDataHolder::getInstance();
    auto status = StatusBarController::instance();
    const int component = context.bundleType;
    const std::string out = context.projectFolder + "/out/";
    std::error_code ec;
    mx::makeFoldersSafely(toSlashPath(out));

    if (component == BundleType_facebeauty) {
        // Nothing is written into an out/ that could not be emptied.
        const PackResult cleared = clearOutDir(context);
        if (!succeeded(cleared))
            return cleared;
        succeeded(generate3dJson(context));
        status->addProgress(5);
    } else {
        // 1. Globals; 2. wait for the animation exports.
        Timer timer;
        timer.setName("packAvatar ");
        if (component != BundleType_anim)
            succeeded(generate3dJson(context));
        status->addProgress(5);
        PackController::waitForAnimationExport();

        // 3.-4. Sub-mesh rows whose FBX scene is loaded, by file row.
        std::string lastFbxName;
        bool groupSaved = false;
        CFinalFormat avatar;
        const std::string avatarBase = out + "avatar";
        if (!convertAvixGroups(context, avatar, avatarBase, lastFbxName, groupSaved)) {
            PackResult failed = PackResult::failure(PackController::tr("Load bone error!"));
            failed.shown = true;
            return failed;
        }

        // 5. The body's per-mesh bone files (outside the bundle).
        if (component == BundleType_body)
            PackController::exportBone();

        // 6.-7. Expressions, animation files, or the bone map of the bind poses.
        writeAvixAnimations(context, out, lastFbxName);

        // 8. Rows without a loaded FBX scene, when no group was converted.
        if (!groupSaved && component != BundleType_anim)
            convertUnloadedRows(context, avatar, avatarBase);
        timer.print("generate avatar\n%s\n", std::string(40, '=').c_str());
    }

    // 9. The component's template files for the body type.
    const std::string source = PackController::avixTemplateFolder(holder->m_bodyType, component);
    mxTrace("copy path:%s\n", source.c_str());
    PackController::copyComponentTemplate(source, out);
    mxTrace("copy template res end\n");
    status->addProgress(15);
    return PackResult::success();
}

bool PackController::packAvatar()
{
    return mxpack::packAvatar(PackContext::fromHolder(g_packProjectName)).ok;
}
