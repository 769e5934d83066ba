// The main window's bundle tools (re-quantising an avatar bundle) and the About box.
#include "app/MxEditor.h"

#include <cstdio>
#include <filesystem>

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

#include <rapidjson/document.h>

#include "core/SafeWrite.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/Prompt.h"
#include "import/CFinalFormat.h"
#include "import/EnlargeQuantize.h"
#include "pack/PackController.h"
#include "platform/os/ProcessRunner.h"
#include "platform/os/ToolFinder.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace {

const char* const kWebsiteUrl = "https://github.com/mxeditor/MxEditor";
/// Unpacking or packing one bundle takes seconds; an archiver still running after this is hung.
constexpr int kArchiverTimeoutMs = 300000;

} // namespace

std::string MxEditor::sevenZipProgram()
{
    return mxos::findSevenZip(MainDataHolder::getInstance()->m_rootPath);
}

void MxEditor::showPackOutcome(const PackResult& result, const std::string& bundle)
{
    QString message;
    if (!result.ok) {
        message = tr("Pack failed: %1").arg(result.error);
        // A step that showed its reason in a box already is not shown twice.
        if (!result.shown)
            Prompt::instance().warn(this, tr("Warning"),
                                    tr("The bundle could not be packed.") + QStringLiteral("\n\n") + result.error);
    } else if (fileExists(bundle)) {
        message = tr("Bundle written to %1").arg(QString::fromLocal8Bit(bundle.c_str()));
    } else {
        message = tr("Pack failed: no bundle was written, see the console for the reason");
    }
    // The save before the pack copied changed originals into the project again: say which.
    const QStringList refreshed = m_treeController.refreshedCopies();
    if (!refreshed.isEmpty())
        message += QStringLiteral(" ") + tr("(refreshed from their changed originals: %1)").arg(refreshed.join(", "));
    // The outcome stays readable until the next message (the path is long to copy down).
    StatusBarController::instance()->showMessage(message.toUtf8().toStdString(), 0);
}

void MxEditor::onEnlargeQuantize()
{
    mxTrace("onEnlargeQuantize\n");
    auto holder = MainDataHolder::getInstance();
    const std::string root = holder->m_rootPath;
    const std::string p = holder->m_projectName;
    const std::string chosen =
        Prompt::instance()
            .openFileName(nullptr, QStringLiteral("Open Project"),
                          QString::fromLocal8Bit(joinPath(root, "Projects/").c_str()),
                          QStringLiteral("allfiles(*.bundle)"))
            .toLocal8Bit()
            .toStdString();
    if (chosen.empty() || !fileExists(chosen)) {
        mxTrace("cancel\n");
        return;
    }

    const fs::path project = fs::path(holder->projectFolder());
    const fs::path out = project / "out";
    const fs::path zip = project / "zip" / (p + ".zip");
    std::error_code ec;
    // A received project may hold links at out/, zip/ or build/: refused before anything goes,
    // and out/ is cleared without following a link.
    std::string why;
    if (!mx::checkProjectFolders(project.string(), &why)) {
        mxTrace("enlarge quantize refused: %s\n", why.c_str());
        Prompt::instance().warn(nullptr, tr("Warning"), QString::fromLocal8Bit(why.c_str()));
        return;
    }
    if (!mx::removeAllSafely(out.string(), &why)) {
        mxTrace("!!!remove current project's out dir exception, remove contents in out dir manually\n");
        return;
    }
    if (!mx::makeFoldersSafely(out.string(), &why)) {
        mxTrace("create out dir exception\n");
        return;
    }
    mx::makeFoldersSafely(zip.parent_path().string());
    if (!vrk::cp(chosen, zip.string())) {
        mxTrace("can not copy %s to %s\n", chosen.c_str(), zip.string().c_str());
        return;
    }

    const std::string sevenZip = sevenZipProgram();
    if (sevenZip.empty()) {
        Prompt::instance().warn(nullptr, tr("Warning"), tr("7-Zip was not found; install 7zip."));
        return;
    }
    // "e" puts every file of the archive directly into out/, without the archive's folders.
    const std::vector<std::string> unpack = {"e", "-y", zip.string(), "-o" + out.string() + "/"};
    mxTrace("command: %s e -y %s -o%s/\n", sevenZip.c_str(), zip.string().c_str(), out.string().c_str());
    const int unpacked = mxos::ProcessRunner::exec(sevenZip, unpack, root, kArchiverTimeoutMs);
    if (unpacked != 0) {
        mxTrace("7z failed to unpack (exit code %d)\n", unpacked);
        Prompt::instance().warn(nullptr, tr("Warning"),
                                unpacked == mxos::ProcessRunner::TimedOut
                                    ? tr("7-Zip did not finish within %1 minutes and was stopped.")
                                          .arg(kArchiverTimeoutMs / 60000)
                                    : tr("The bundle could not be unpacked."));
        return;
    }
    if (!fileExists((out / "avatar.json").string()) || !fileExists((out / "avatar.bin").string())) {
        mxTrace("avatar.bin || avatar.json not found.\n");
        return;
    }
    CFinalFormat format;
    if (!EnlargeQuantize(format, out.string(), 56)) {
        mxTrace("EnlargeQuantize failed\n");
        return;
    }
    // 7z "a" adds to an existing archive: the old zip must be gone, or the bundle would keep the
    // files just replaced.
    if (mx::removeFileSafely(zip.string(), &why) && !fs::exists(fs::symlink_status(zip, ec))) {
        mxTrace("delete previous zip file %s\n", zip.string().c_str());
    } else {
        mxTrace("failed delete file %s\n", zip.string().c_str());
        Prompt::instance().warn(nullptr, tr("Warning"), tr("The previous zip file could not be removed."));
        return;
    }
    const std::vector<std::string> repack = {"a", "-y", "-snl", zip.string(), out.string() + "/*"};
    mxTrace("command: %s a -y -snl %s %s/*\n", sevenZip.c_str(), zip.string().c_str(), out.string().c_str());
    const int packed = mxos::ProcessRunner::exec(sevenZip, repack, root, kArchiverTimeoutMs);
    if (packed != 0 || !fs::exists(zip)) {
        mxTrace("7z failed to pack (exit code %d)\n", packed);
        Prompt::instance().warn(nullptr, tr("Warning"),
                                packed == mxos::ProcessRunner::TimedOut
                                    ? tr("7-Zip did not finish within %1 minutes and was stopped.")
                                          .arg(kArchiverTimeoutMs / 60000)
                                    : tr(".zip file no found, zipping file failed"));
        return;
    }
    const fs::path ios = project / "build" / "iOS";
    mx::makeFoldersSafely(ios.string());
    const fs::path bundle = ios / (p + "_debug.bundle");
    if (!vrk::cp(zip.string(), bundle.string())) {
        mxTrace("can not copy %s to %s\n", zip.string().c_str(), bundle.string().c_str());
        Prompt::instance().warn(nullptr, tr("Warning"),
                                tr("The debug bundle %1 could not be written.")
                                    .arg(QString::fromLocal8Bit(bundle.string().c_str())));
    }
}

void MxEditor::OnAbout()
{
    std::string versions[4] = {"0.0.0", "0.0.0", "0.0.0", "0.0.0"};  // editor, SDK, script, Avix
    const std::string path = joinPath(MainDataHolder::getInstance()->m_dataPath, "/config/version.json");
    std::vector<char> bytes;
    if (!fileExists(path)) {
        mxTrace("version file doesn't exist\n");
    } else {
        rapidjson::Document doc;
        if (readFileBytes(path, bytes))
            mx::parseJson(bytes.data(), bytes.size(), doc);
        else
            mx::parseJson("", doc);
        if (doc.HasParseError() || !doc.IsObject()) {
            mxTrace(".mxproj json parse error code: %d\n", int(doc.GetParseError()));
        } else {
            const char* members[4] = {"MxEditor", "Tavo SDK", "Script", "Avix"};
            for (int i = 0; i < 4; ++i) {
                if (doc.HasMember(members[i]) && doc[members[i]].IsString())
                    versions[i] = doc[members[i]].GetString();
                else
                    mxTrace("version file can not find %s version\n", members[i]);
            }
        }
    }
    const QString text = QStringLiteral("\n") + QString(14, QLatin1Char(' ')) +
                         tr("MxEditor V%1").arg(QString::fromStdString(versions[0])) + QStringLiteral("\n") +
                         QString(9, QLatin1Char(' ')) +
                         tr("(Tavo SDK >= V%1)").arg(QString::fromStdString(versions[1])) + QStringLiteral("\n") +
                         QString(15, QLatin1Char(' ')) +
                         tr("(Script V%1)").arg(QString::fromStdString(versions[2])) + QStringLiteral("\n") +
                         QString(18, QLatin1Char(' ')) + tr("(Avix V%1)").arg(QString::fromStdString(versions[3]));
    const int answer = Prompt::instance().askWithPicture(nullptr, boxPicture(), tr("About MxEditor"), text,
                                                         {tr("Website"), tr("Cancel")}, -1, 1);
    if (answer == 0)
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebsiteUrl)));
}
