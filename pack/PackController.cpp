#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/Prompt.h"
#include "core/StatusBarController.h"
#include "platform/os/ToolFinder.h"

#include <QApplication>
#include <QStatusBar>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::string g_packProjectName;
bool g_packWrapAr = false;

namespace {

QStringList &problemList()
{
    static QStringList list;
    return list;
}

PackController::WarningHandler &warningHandler()
{
    static PackController::WarningHandler handler;
    return handler;
}

void setProgress(int value)
{
    StatusBarController::instance()->setProgress(value);
    PackController::showProgressNow();
}

void addProgress(int step)
{
    StatusBarController::instance()->addProgress(step);
    PackController::showProgressNow();
}

/// Shows the problems collected by one pack when it ends, whichever way it ends.
struct ProblemReport
{
    ProblemReport() { PackController::clearProblems(); }
    ~ProblemReport()
    {
        const QStringList &list = PackController::problems();
        if (list.isEmpty())
            return;
        for (const QString &line : list)
            std::printf("pack problem: %s\n", line.toUtf8().constData());
        PackController::showWarning(PackController::tr("Warning"),
                                    PackController::tr("The bundle was packed with problems:") +
                                        QStringLiteral("\n\n") + list.join(QStringLiteral("\n")));
    }
};

std::string projectFolder()
{
    auto holder = MainDataHolder::getInstance();
    return joinPath(holder->m_rootPath, "Projects/" + holder->m_projectName);
}

} // namespace

bool PackController::pack(int packType, bool clean, std::string projectName)
{
    auto holder = MainDataHolder::getInstance();
    g_packProjectName = projectName.empty() ? holder->m_projectName : projectName;
    const ProblemReport report;

    const bool animationTemplate = holder->m_template.find("animation") != std::string::npos;
    std::printf("template:%s\n", holder->m_template.c_str());

    StatusBarController::instance()->showMessage("Packing bundle!", 3000);
    std::printf("Packing bundle!\n");
    setProgress(0);
    addProgress(5);
    std::printf("pack type:%d\n", packType);

    // Both names become folder and file names below Projects/.
    if (!isSafeFileName(g_packProjectName) || !isSafeFileName(holder->m_projectName)) {
        std::printf("invalid project name:%s\n", g_packProjectName.c_str());
        addProblem(tr("The project name %1 cannot be a file name.")
                       .arg(QString::fromLocal8Bit(g_packProjectName.c_str())));
        setProgress(0);
        return false;
    }

    if (packType == PackType_Auto || packType == PackType_Step1) {
        if (clean)
            clearOutDir();

        bool flat = false, sarvik = false, subMeshes = false;
        g_packWrapAr = false;
        for (Item *item : holder->m_lst_items) {
            if (!item)
                continue;
            switch (item->getType()) {
            case ItemType_2d:
                flat = true;
                break;
            case ItemType_ar:
                flat = true;
                g_packWrapAr = static_cast<Item_ar *>(item)->getWrapAR();
                break;
            case ItemType_sarvik:
                sarvik = true;
                break;
            case ItemType_3d:
                if (static_cast<Item_3d *>(item)->getNodeType() == Item3dNodeType_subMesh)
                    subMeshes = true;
                break;
            default:
                break;
            }
        }

        if (flat) {
            if (!packBigTex()) {
                std::printf("packBigTex Failded!\n");
                setProgress(0);
                return false;
            }
            std::printf("packBigTex Success!\n");
            showProgressNow();
            std::printf("packJson Success!\n");
            std::printf("packJS Success!\n");
        }

        const bool avix = holder->m_projectType == ProjectType_Avix;
        if (subMeshes || animationTemplate) {
            if (avix) {
                packAvatar();
            } else if (!pack3d()) {
                std::printf("pack3d Failded!\n");
                setProgress(0);
                return false;
            } else {
                std::printf("pack3d Success!\n");
            }
        } else if (avix && holder->m_bundleType == BundleType_facebeauty) {
            packAvatar();
        } else if (avix && holder->m_bundleType == BundleType_camera) {
            packCamera();
        }
        showProgressNow();

        if (sarvik) {
            if (!CopySarvikTemplate()) {
                std::printf("CopySarvikTemplate Failded!\n");
                setProgress(0);
                return false;
            }
            std::printf("CopySarvikTemplate Success!\n");
        }

        if (!avix && !animationTemplate) {
            if (!copyTopScript())
                std::printf("copy top script failed\n");
            if (!copyHand())
                std::printf("copyhandFailed");
        }
    }

    setProgress(50);

    if (packType == PackType_Auto || packType == PackType_Step2) {
        if (!packBundle()) {
            std::printf("packBundle Failded!\n");
            setProgress(0);
            return false;
        }
        std::printf("packBundle Success!\n");
        setProgress(0);
    }
    return true;
}

void PackController::clearOutDir()
{
    auto holder = MainDataHolder::getInstance();
    const std::string name = holder->m_projectName;
    const std::string project = projectFolder();
    const std::string out = joinPath(project, "out/");

    for (const std::string &file : {joinPath(project, "/build/iOS/" + name + ".bundle"),
                                    joinPath(project, "/build/Android/" + name + ".mp3"),
                                    joinPath(project, "/zip/" + name + ".zip")}) {
        std::error_code ec;
        if (fs::remove(file, ec))
            std::printf("delete file %s\n", file.c_str());
        else if (fs::exists(file))
            std::printf("failed delete file %s\n", file.c_str());
    }

    // Files below out/ go, folders stay.
    std::printf("clear out folder:  %s\n", out.c_str());
    std::error_code ec;
    if (!fs::is_directory(out, ec))
        return;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            files.push_back(it->path());
    }
    for (const fs::path &file : files) {
        std::error_code rmEc;
        if (!fs::remove(file, rmEc) && rmEc)
            std::printf("failed delete file %s\n", file.string().c_str());
    }
}

bool PackController::forceCopy()
{
    std::printf("PackController::forceCopy begin\n");
    auto holder = MainDataHolder::getInstance();
    const std::string base = holder->m_rootPath + "/Projects/" + holder->m_projectName;
    const fs::path fcopy = toSlashPath(base + "/fcopy/");
    const fs::path out = toSlashPath(base + "/out/");

    std::error_code ec;
    if (fs::is_directory(fcopy, ec)) {
        std::printf("copy:%s -> %s\n", fcopy.string().c_str(), out.string().c_str());
        fs::create_directories(out, ec);
        ec.clear();
        fs::copy(fcopy, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 ec);
        if (ec)
            std::printf("copy fcopy failed: %s\n", ec.message().c_str());
    } else {
        std::printf("copydir not exist\n");
    }
    std::printf("PackController::forceCopy end\n");
    return true;
}

bool PackController::xcopyFile(std::string source, std::string destination)
{
    const fs::path src = toSlashPath(source);
    fs::path dst = toSlashPath(destination);
    std::printf("copy: %s %s\n", src.string().c_str(), dst.string().c_str());
    std::error_code ec;
    // xcopy semantics: a destination folder receives the file under its own name.
    if (fs::is_directory(dst, ec))
        dst /= src.filename();
    if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec))
        return true;
    if (!dst.parent_path().empty())
        fs::create_directories(dst.parent_path(), ec);
    ec.clear();
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::printf("copy failed: %s\n", ec.message().c_str());
        return false;
    }
    return true;
}

void PackController::addProblem(const QString &text)
{
    if (!problemList().contains(text))
        problemList().append(text);
}

const QStringList &PackController::problems()
{
    return problemList();
}

void PackController::clearProblems()
{
    problemList().clear();
}

void PackController::showProgressNow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QStatusBar *bar : window->findChildren<QStatusBar *>())
            bar->repaint();
    }
}

std::string PackController::findArchiver()
{
    return mxos::findSevenZip(MainDataHolder::getInstance()->m_rootPath);
}

std::string PackController::findEtcTool()
{
    auto holder = MainDataHolder::getInstance();
    const std::string tool = joinPath(holder->m_rootPath, "bins/etcpack");
    std::error_code ec;
    return fs::exists(tool, ec) ? tool : std::string();
}

std::string PackController::maskToolPath()
{
    return joinPath(MainDataHolder::getInstance()->m_rootPath, "bins/Vantel");
}

bool PackController::writeTextFile(const std::string &path, const std::string &text)
{
    std::ofstream file(toSlashPath(path), std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return !file.fail();
}

void PackController::setWarningHandler(WarningHandler handler)
{
    warningHandler() = std::move(handler);
}

void PackController::showWarning(const QString &title, const QString &text)
{
    if (warningHandler()) {
        warningHandler()(title, text);
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        core::Prompt::instance().warn(nullptr, title, text, tr("Ok"));
        return;
    }
    std::printf("%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
}
