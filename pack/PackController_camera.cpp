// The Avix camera component: the animated camera of an FBX file as a view-matrix track.
#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "core/Log.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string formatFloat(float value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

} // namespace

std::string PackController::composeCameraJson(std::size_t frames, float fov, float fps)
{
    return "{\"frame_num\":" + std::to_string(frames) + ",\"fov\":" + formatFloat(fov) +
           ",\"fps\":" + formatFloat(fps) + "}";
}

PackResult mxpack::packCamera(const PackContext &context)
{
    mxTrace("pack camera!!!!!!!!!!!!!!!\n");
    auto holder = MainDataHolder::getInstance();
    auto resources = ResourceManager::getInstance();
    const std::string out = context.projectFolder + "/out/";

    // Both start at 0, so a project without any camera export writes zeros, never garbage.
    std::vector<float> track;
    float fov = 0.0f;
    float fps = 0.0f;
    for (Item *item : context.items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        const auto &anim = *static_cast<Item_anim *>(item);
        mxTrace("export camera anim: %s\n", anim.m_fbxName.c_str());
        // A scene that is not loaded is skipped; the lookup never adds an entry to the cache.
        if (std::shared_ptr<FBXLoader> loader = resources->getLoader(anim.m_fbxName))
            loader->exportCamera(track, fov, fps);
        else
            mxTrace("camera fbx not loaded: %s\n", anim.m_fbxName.c_str());
    }

    // The camera component's own folder below the body folder.
    const std::string source =
        PackController::avixTemplateFolder(holder->m_bodyType, BundleType_camera) + "camera/";
    mxTrace("copy path:%s\n", source.c_str());
    PackController::copyComponentTemplate(source, out);
    mxTrace("copy template res end\n");
    StatusBarController::instance()->addProgress(15);

    const std::string bytes(reinterpret_cast<const char *>(track.data()), track.size() * sizeof(float));
    if (!PackController::writeTextFile(out + "anim.bin", bytes))
        mxTrace("can not write %sanim.bin\n", out.c_str());
    if (!PackController::writeTextFile(out + "anim.json",
                                       PackController::composeCameraJson(track.size() / 16, fov, fps)))
        mxTrace("can not write %sanim.json\n", out.c_str());
    return PackResult::success();
}

bool PackController::packCamera()
{
    return mxpack::packCamera(PackContext::fromHolder(g_packProjectName)).ok;
}
