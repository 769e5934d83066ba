/*
 * Makes a face mask from a photo by running an external tool and puts the resulting textures on
 * the scene and the high-resolution head. changeFace copies the photo into the project's tmpFace
 * folder, runs the tool there on a worker thread while the GUI thread keeps painting, copies the
 * tool's res_tex output into face/, clears tmpFace, and notes the photo's fingerprint in a .photo
 * file so a later call with the same photo can reuse the files. The settle delay and tool timeout
 * are process-wide values read on each run and changed only through the clamping setters. The
 * remaining helpers map a resolution label to a size and rename an animation item's head node.
 */
#include "tree/ArFaceTool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/ProcessRunner.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

namespace fs = std::filesystem;

namespace {

int& settleDelay()
{
    // Pause after each real tool run, before its output is copied; the setter keeps it at 0 or
    // more.
    static int ms = 1000;
    return ms;
}

/// What the mask files were made from: the photo's size and SHA-1; empty when it cannot be read.
std::string photoFingerprint(const std::string& photo)
{
    // The fingerprint is the byte count, a space and the hex SHA-1; an empty result disables both
    // reuse and writing the note in changeFace.
    QFile file(QString::fromLocal8Bit(photo.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file))
        return std::string();
    return std::to_string(file.size()) + " " + hash.result().toHex().toStdString();
}

std::string readSmallFile(const std::string& path)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    // At most 4096 bytes are read; a fingerprint (size digits plus 40 hex characters) fits well
    // within that.
    return file.read(4096).toStdString();
}

void copyOver(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // A missing source is skipped silently and a failed copy is only traced; changeFace judges
    // success afterwards by whether the face texture exists.
    if (!fs::is_regular_file(from, ec))
        return;
    std::string why;
    if (!mx::copyFileSafely(from.string(), to.string(), &why))
        mxTrace("copy %s failed: %s\n", from.string().c_str(), why.c_str());
}

int& toolTimeout()
{
    // Default 120 s; the setter keeps it at 1 ms or more, and it is passed to the process runner
    // at each run.
    static int ms = 120000;
    return ms;
}

std::string firstLine(const std::string& text)
{
    const std::size_t end = text.find('\n');
    // Text without a newline comes back whole.
    return end == std::string::npos ? text : text.substr(0, end);
}

/// Lets the window repaint (but takes no input) until done() is true, checking every 50 ms.
template <typename Done>
void spinUntil(Done done)
{
    if (done())
        return;
    // Without any application object there is no event loop, so this just sleeps and polls every
    // 20 ms.
    if (!QCoreApplication::instance()) {  // no event loop to keep alive
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(50);
    // done() runs on the GUI thread from the timer; clicks and keys wait in the queue until the
    // loop quits, while paint events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void waitWithoutFreezing(int ms)
{
    if (ms <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= ms; });
}

/// Runs the mask tool on a worker thread; the GUI thread keeps painting and the status bar
/// shows the time it takes. The tool is killed after the timeout.
mxos::ProcessResult runOffGuiThread(const std::string& tool, const std::vector<std::string>& args,
                                    const std::string& workingDir)
{
    mxos::ProcessResult result;
    std::atomic<bool> finished{false};
    const int timeoutMs = toolTimeout();
    // result and finished are captured by reference; the worker stores result before setting
    // finished, and wait() below joins it before result is read or the QThread is destroyed.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = mxos::ProcessRunner::run(tool, args, workingDir, timeoutMs);
        finished = true;
    }));
    auto status = StatusBarController::instance();
    QElapsedTimer clock;
    clock.start();
    int shownSeconds = -1;
    worker->start();
    spinUntil([&] {
        // Polled every 50 ms, but the message and bar change only when the whole second changes;
        // the 2000 ms message lifetime keeps it shown between updates.
        const int seconds = static_cast<int>(clock.elapsed() / 1000);
        if (seconds != shownSeconds) {
            shownSeconds = seconds;
            status->showMessage(QCoreApplication::translate("ArFaceTool", "Making the face mask... %1 s")
                                    .arg(seconds).toStdString(), 2000);
            // The tool tells nothing of its progress: the bar creeps towards 95 % (half way after
            // five seconds, a usual run).
            status->setProgress(static_cast<int>(95.0 * (1.0 - std::exp(-seconds * 0.14))));
        }
        return finished.load();
    });
    worker->wait();
    // The bar is reset on every outcome; the done message appears only for exit code 0.
    status->setProgress(0);
    if (result.exitCode == 0)
        status->showMessage(QCoreApplication::translate("ArFaceTool", "Face mask done.").toStdString(), 3000);
    return result;
}

} // namespace

std::string ArFaceTool::toolPath()
{
    return joinPath(MainDataHolder::getInstance()->m_rootPath, "bins/Vantel");
}

// Negative delays become 0, so waitWithoutFreezing then returns at once.
void ArFaceTool::setSettleDelayMs(int ms) { settleDelay() = ms < 0 ? 0 : ms; }

void ArFaceTool::setToolTimeoutMs(int ms) { toolTimeout() = ms < 1 ? 1 : ms; }

int ArFaceTool::toolTimeoutMs() { return toolTimeout(); }

ArFaceTool::FaceResult ArFaceTool::changeFace(const std::string& imagePath, SceneContorller* scene,
                                              const ArFaceWidgets* widgets, bool reuseUnchanged)
{
    FaceResult result;
    // An empty path returns the default result without touching any file or widget.
    if (imagePath.empty())
        return result;
    auto holder = MainDataHolder::getInstance();
    const std::string image = toSlashPath(imagePath);
    std::string dir, base, ext;
    splitPath(image, dir, base, ext);

    const std::string project = holder->projectFolder();
    const std::string face = joinPath(project, "face") + "/";
    const std::string tmp = joinPath(project, "tmpFace") + "/";
    // For a photo named shot.jpg the files are face/shot.png, face/shot_ext.png and the note
    // face/shot.photo.
    const std::string madeFrom = face + base + ".photo";
    std::error_code ec;
    result.facePng = face + base + ".png";
    result.extPng = face + base + "_ext.png";
    const std::string fingerprint = photoFingerprint(image);

    // The mask files of an earlier run stand while their photo is the same.
    if (reuseUnchanged && !fingerprint.empty() && readSmallFile(madeFrom) == fingerprint &&
        fs::is_regular_file(fs::symlink_status(result.facePng, ec)) &&
        fs::is_regular_file(fs::symlink_status(result.extPng, ec))) {
        mxTrace("mask files of %s are up to date\n", image.c_str());
        result.faceMade = true;
        result.reused = true;
        if (scene)
            scene->onItemChangeTexture(result.facePng);
        changeHighResTexture(result.extPng, widgets);
        if (widgets && widgets->p_g_texture_ar)
            widgets->p_g_texture_ar->setEnabled(false);
        return result;
    }
    // A received project may hold links at face/ or tmpFace/: refused before anything goes, and
    // the folders are made and cleared without following a link.
    std::string why;
    // The steps short-circuit in this order, so why holds the cause of the first one that failed
    // and later folders are not touched.
    const bool foldersOk = mx::checkProjectFolders(project, &why) && mx::removeAllSafely(tmp, &why) &&
                           mx::makeFoldersSafely(tmp, &why) && mx::makeFoldersSafely(face, &why);

    // The tool works on a copy of the photo inside the project: whatever it leaves beside the
    // photo it reads stays in the project's tmpFace and goes with it.
    const fs::path photoCopy = fs::path(tmp) / "photo" / fs::path(image).filename();
    const bool copied = foldersOk && mx::makeFoldersSafely(photoCopy.parent_path().string(), &why) &&
                        mx::copyFileSafely(image, photoCopy.string(), &why);

    const std::string tool = toolPath();
    // Computed even when the folders failed, so the caller can tell a missing tool apart.
    result.toolFound = fs::is_regular_file(tool, ec);
    QString reason;
    bool toolOk = false;
    // Causes are reported in this order; a missing tool gives no reason text, only the plain
    // warning.
    if (!foldersOk) {
        mxTrace("face folders refused: %s\n", why.c_str());
        reason = mx::reasonArg(why);
    } else if (!result.toolFound) {
        mxTrace("mask tool not found: %s\n", tool.c_str());
    } else if (!copied) {
        mxTrace("can not copy the face image %s\n", image.c_str());
        reason = QCoreApplication::translate("ArFaceTool", "The image could not be read.");
    } else {
        const std::string data = joinPath(holder->m_rootPath, "data");
        const std::vector<std::string> args = {"-img_path", photoCopy.string(), "-res_dir",  data + "/",
                                               "-save_dir", tmp,                "-gen_flag", "3",
                                               "-pack_debug", "0"};
        // The tool runs with the root path as its working directory and writes into tmp, where
        // res_tex is read from below.
        const mxos::ProcessResult run = runOffGuiThread(tool, args, holder->m_rootPath);
        result.exitCode = run.exitCode;
        mxTrace("mask tool exit:%d\n", run.exitCode);
        if (run.exitCode == mxos::ProcessRunner::TimedOut) {
            // Whole seconds by integer division: a 1500 ms timeout shows as 1.
            reason = QCoreApplication::translate("ArFaceTool", "The mask tool did not finish within %1 seconds.")
                         .arg(toolTimeout() / 1000);
        } else if (run.exitCode != 0) {
            reason = mx::verbatim(firstLine(run.stdErr));
        }
        toolOk = run.exitCode == 0;
        // The settle delay applies only after a real run, whatever its exit code.
        waitWithoutFreezing(settleDelay());
    }

    // The note goes before any copy on every non-reused path, so failed runs leave no note
    // matching old files to this photo; it is written again only once faceMade holds.
    mx::removeFileSafely(madeFrom);
    if (toolOk) {
        copyOver(fs::path(tmp) / "res_tex" / (base + ".png"), result.facePng);
        copyOver(fs::path(tmp) / "res_tex" / (base + "_ext.png"), result.extPng);
    }
    // tmp is cleared only when the link check and folder steps above passed.
    if (foldersOk)
        mx::removeAllSafely(tmp);

    // A face texture left from an earlier run does not count: only this run's copy does.
    result.faceMade = toolOk && fs::is_regular_file(result.facePng, ec);
    if (result.faceMade && !fingerprint.empty()) {
        // A failed note is only traced: the textures stand, and the next call simply runs the tool
        // again.
        if (!mx::writeFileSafely(madeFrom, fingerprint))
            mxTrace("can not note the photo of %s\n", result.facePng.c_str());
    }
    // The warning needs a GUI application; a plain QCoreApplication or none gets no dialog.
    if (!result.faceMade && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QString text = QCoreApplication::translate("ArFaceTool", "Failed to change face!");
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        Prompt::instance().warn(nullptr, QCoreApplication::translate("ArFaceTool", "Warning!"), text);
    }

    // A failed run leaves the meshes as they were (an older face texture of the same name is
    // not put back on them as if it were this photo's).
    if (result.faceMade) {
        if (scene)
            scene->onItemChangeTexture(result.facePng);
        changeHighResTexture(result.extPng, widgets);
    }
    // Runs on both the reuse path and every run path, success or not.
    if (widgets && widgets->p_g_texture_ar)
        widgets->p_g_texture_ar->setEnabled(false);
    return result;
}

void ArFaceTool::changeHighResTexture(const std::string& sspath, const ArFaceWidgets* widgets)
{
    auto holder = MainDataHolder::getInstance();
    // The default AR texture is swapped for the extended texture path before loading.
    const std::string path = sspath == holder->m_defaultArTexPath ? holder->m_arExTexPath : sspath;
    holder->m_highres_head.loadTexture(path.c_str());
    if (!widgets)
        return;
    // Null views are skipped; each remaining one refreshes all materials to pick up the new
    // texture.
    for (BaseMeshViewer* view : {widgets->p_freeView, widgets->p_frontView, widgets->p_leftView}) {
        if (view)
            view->updateAllMat();
    }
}

bool ArFaceTool::resolutionForText(const QString& text, int& width, int& height)
{
    struct Size { const char* text; int w; int h; };
    static const Size sizes[] = {{"1X", 640, 480}, {"2X", 1280, 960}, {"4X", 2560, 1920}, {"8X", 5120, 3840}};
    for (const Size& s : sizes) {
        // Exact, case-sensitive match; an unknown label returns false and leaves width and height
        // as they were.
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
    // Only animation items carry a head node; the check is what allows the static_cast below.
    if (!item || item->getType() != ItemType_anim)
        return false;
    std::string name = pnewname;
    // A given name is also shown in the edit; with no name the edit's text is used, and with
    // neither the name stays empty.
    if (!name.empty()) {
        if (edit)
            edit->setText(QString::fromLocal8Bit(name.c_str()));
    } else if (edit) {
        name = edit->text().toLocal8Bit().toStdString();
    }
    auto* anim = static_cast<Item_anim*>(item);
    // Returns true only when the name actually changes, so setting the same name again is a no-op.
    if (name == anim->m_headNode)
        return false;
    anim->m_headNode = name;
    return true;
}
