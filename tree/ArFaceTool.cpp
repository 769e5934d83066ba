#include "tree/ArFaceTool.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QThread>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/Prompt.h"
#include "platform/os/ProcessRunner.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;

namespace {

int& settleDelay()
{
    static int ms = 1000;
    return ms;
}

/// The working folders the mask tool leaves beside the image it reads.
const std::array<const char*, 6> kToolFolders = {"face_infos", "prop_file", "props", "res_tex", "warp_tex", "zip"};

void copyOver(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return;
    if (fs::equivalent(from, to, ec))
        return;  // never copy a file onto itself
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::printf("copy %s failed: %s\n", from.string().c_str(), ec.message().c_str());
}

} // namespace

std::string ArFaceTool::toolPath()
{
    return joinPath(MainDataHolder::getInstance()->m_rootPath, "bins/Vantel");
}

void ArFaceTool::setSettleDelayMs(int ms) { settleDelay() = ms < 0 ? 0 : ms; }

ArFaceTool::FaceResult ArFaceTool::changeFace(const std::string& imagePath, SceneContorller* scene,
                                              Ui_MxEditorClass* form)
{
    FaceResult result;
    if (imagePath.empty())
        return result;
    auto holder = MainDataHolder::getInstance();
    const std::string image = toSlashPath(imagePath);
    std::string dir, base, ext;
    splitPath(image, dir, base, ext);

    const std::string project = joinPath(joinPath(holder->m_rootPath, "Projects"), holder->m_projectName);
    const std::string face = joinPath(project, "face") + "/";
    const std::string tmp = joinPath(project, "tmpFace") + "/";
    std::error_code ec;
    fs::create_directories(tmp, ec);
    fs::create_directories(face, ec);

    // Remember which working folders already exist beside the image: only the ones this run
    // creates are removed afterwards (the user's own folders of those names stay).
    const fs::path imageDir = dir.empty() ? fs::path(".") : fs::path(dir);
    std::vector<fs::path> preexisting;
    for (const char* name : kToolFolders) {
        if (fs::exists(imageDir / name, ec))
            preexisting.push_back(imageDir / name);
    }

    const std::string tool = toolPath();
    result.toolFound = fs::is_regular_file(tool, ec);
    if (result.toolFound) {
        const std::string data = joinPath(holder->m_rootPath, "data");
        const std::vector<std::string> args = {"-img_path", image,          "-res_dir",   data + "/",
                                               "-save_dir", tmp,            "-gen_flag",  "3",
                                               "-pack_debug", "0"};
        mxos::ProcessRunner::exec(tool, args, holder->m_rootPath);
        if (settleDelay() > 0)
            QThread::msleep(static_cast<unsigned long>(settleDelay()));
    } else {
        std::printf("mask tool not found: %s\n", tool.c_str());
    }

    result.facePng = face + base + ".png";
    result.extPng = face + base + "_ext.png";
    copyOver(fs::path(tmp) / "res_tex" / (base + ".png"), result.facePng);
    copyOver(fs::path(tmp) / "res_tex" / (base + "_ext.png"), result.extPng);

    fs::remove_all(tmp, ec);
    for (const char* name : kToolFolders) {
        const fs::path made = imageDir / name;
        bool existed = false;
        for (const fs::path& p : preexisting)
            existed = existed || p == made;
        if (!existed && fs::exists(made, ec))
            fs::remove_all(made, ec);
    }

    result.faceMade = fs::is_regular_file(result.facePng, ec);
    if (!result.faceMade && qobject_cast<QApplication*>(QCoreApplication::instance()))
        core::Prompt::instance().warn(nullptr, QStringLiteral("Warning!"), QStringLiteral("Failed to change face!"),
                                      QStringLiteral("Cancel"));

    if (scene)
        scene->onItemChangeTexture(result.facePng);
    changeHighResTexture(result.extPng, form);
    if (form && form->p_g_texture_ar)
        form->p_g_texture_ar->setEnabled(false);
    return result;
}

void ArFaceTool::changeHighResTexture(const std::string& sspath, Ui_MxEditorClass* form)
{
    auto holder = MainDataHolder::getInstance();
    const std::string path = sspath == holder->m_defaultArTexPath ? holder->m_arExTexPath : sspath;
    holder->m_highres_head.loadTexture(path.c_str());
    if (!form)
        return;
    for (BaseMeshViewer* view : {form->p_freeView, form->p_frontView, form->p_leftView}) {
        if (view)
            view->updateAllMat();
    }
}

bool ArFaceTool::resolutionForText(const QString& text, int& width, int& height)
{
    struct Size { const char* text; int w; int h; };
    static const Size sizes[] = {{"1X", 640, 480}, {"2X", 1280, 960}, {"4X", 2560, 1920}, {"8X", 5120, 3840}};
    for (const Size& s : sizes) {
        if (text == QLatin1String(s.text)) {
            width = s.w;
            height = s.h;
            return true;
        }
    }
    return false;
}

bool ArFaceTool::applyHeadName(Item* item, const std::string& pnewname, QLineEdit* edit)
{
    if (!item || item->getType() != ItemType_anim)
        return false;
    std::string name = pnewname;
    if (!name.empty()) {
        if (edit)
            edit->setText(QString::fromLocal8Bit(name.c_str()));
    } else if (edit) {
        name = edit->text().toLocal8Bit().toStdString();
    }
    auto* anim = static_cast<Item_anim*>(item);
    if (name == anim->m_headNode)
        return false;
    anim->m_headNode = name;
    return true;
}
