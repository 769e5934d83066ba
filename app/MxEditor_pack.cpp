// The main window's bundle tools (re-quantising an avatar bundle) and the About box.
#include "app/MxEditor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <rapidjson/document.h>

#include "core/SafeWrite.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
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

std::string MxEditor::bundleStamp(const std::string& path)
{
    std::error_code ec;
    const fs::path file(path);
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::string();
    const auto size = fs::file_size(file, ec);
    const auto time = fs::last_write_time(file, ec);
    return std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

void MxEditor::showPackOutcome(const PackResult& result, const std::string& bundle, int mode,
                               const std::string& bundleBefore)
{
    QString message;
    const QString shownBundle = mx::verbatim(bundle);
    const std::string now = bundleStamp(bundle);
    const bool written = !now.empty() && now != bundleBefore;
    if (!result.ok) {
        message = tr("Pack failed: %1").arg(result.error);
        // A step that showed its reason in a box already is not shown twice.
        if (!result.shown)
            Prompt::instance().warn(this, tr("Warning"),
                                    tr("The bundle could not be packed.") + QStringLiteral("\n\n") + result.error);
    } else if (mode == PackType_Step1) {
        // The build stage alone makes the bundle's files; zipping them is Step 2.
        const std::string out = joinPath(MainDataHolder::getInstance()->projectFolder(), "out");
        message = tr("Step 1 done: the bundle's files were built; Step 2 zips them.") + QStringLiteral("\n") +
                  tr("Step 1 done: the bundle's files were built in %1; no bundle was zipped (Step 2 zips them).")
                      .arg(mx::verbatim(out));
        if (!now.empty())
            message += QStringLiteral("\n") + tr("%1 is from an earlier pack.").arg(shownBundle);
    } else if (written) {
        message = mode == PackType_Step2 ? tr("Bundle written to %1 from the files in out/").arg(shownBundle)
                                         : tr("Bundle written to %1").arg(shownBundle);
    } else {
        message = tr("Pack failed: no bundle was written, see the console for the reason");
    }
    // What the pack left out, and why, is in the problems it met.
    message += packProblemsText();
    // The save before the pack copied changed originals into the project again: say which.
    const QStringList refreshed = m_treeController.refreshedCopies();
    if (!refreshed.isEmpty())
        message += QStringLiteral("\n") + tr("(refreshed from their changed originals: %1)").arg(refreshed.join(", "));
    // The outcome stays readable until the next message (the path is long to copy down); the
    // details after its first line are in the status bar's tooltip.
    StatusBarController::instance()->showMessage(message.toUtf8().toStdString(), 0);
}

QString MxEditor::packProblemsText()
{
    const QStringList& problems = PackController::problems();
    if (problems.isEmpty())
        return QString();
    constexpr int kShown = 3;
    QStringList shown = problems.mid(0, kShown);
    if (problems.size() > kShown)
        shown << tr("and %1 more (see the warning).").arg(problems.size() - kShown);
    // On a line of its own: the status bar shows the outcome's first line, the rest in its tooltip.
    return QStringLiteral("\n") + tr("Problems (%1): %2").arg(problems.size()).arg(shown.join(QStringLiteral(" ")));
}

void MxEditor::showToolOutcome(bool ok, const QString& done, const QString& failed, const QString& stopped)
{
    QString message;
    if (ok) {
        message = done + packProblemsText();
    } else {
        const QStringList& problems = PackController::problems();
        const QString reason = !stopped.isEmpty() ? stopped
                               : problems.isEmpty() ? tr("see the console for the reason")
                                                    : problems.mid(0, 3).join(QStringLiteral(" "));
        message = failed.arg(reason);
        // A stop was shown in a box already.
        if (stopped.isEmpty())
            Prompt::instance().warn(this, tr("Warning"), message);
    }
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
            .openFileName(nullptr, tr("Open Project"),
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
    const QString chosenText = mx::verbatim(chosen);
    auto refuse = [](const QString& why) {
        Prompt::instance().warn(nullptr, tr("Warning"), why);
    };
    // A received project may hold links at out/, zip/ or build/: refused before anything goes.
    std::string why;
    if (!mx::checkProjectFolders(project.string(), &why)) {
        mxTrace("enlarge quantize refused: %s\n", why.c_str());
        refuse(mx::reasonArg(why));
        return;
    }

    const std::string sevenZip = sevenZipProgram();
    if (sevenZip.empty()) {
        refuse(tr("7-Zip was not found; install 7zip."));
        return;
    }
    // The bundle is unpacked and re-quantised aside: out/ and the project's zip are replaced only
    // once there is an avatar to put in their place.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/mxeditor-requantise-XXXXXX"));
    if (!work.isValid()) {
        mxTrace("no temporary folder for the bundle\n");
        refuse(tr("The bundle could not be unpacked."));
        return;
    }
    const fs::path unpacked = fs::path(work.path().toLocal8Bit().toStdString());
    // "e" puts every file of the archive directly into the folder, without the archive's folders.
    const std::vector<std::string> unpack = {"e", "-y", chosen, "-o" + unpacked.string() + "/"};
    mxTrace("command: %s e -y %s -o%s/\n", sevenZip.c_str(), chosen.c_str(), unpacked.string().c_str());
    const int unpackCode = mxos::ProcessRunner::exec(sevenZip, unpack, root, kArchiverTimeoutMs);
    if (unpackCode != 0) {
        mxTrace("7z failed to unpack (exit code %d)\n", unpackCode);
        refuse(unpackCode == mxos::ProcessRunner::TimedOut
                   ? tr("7-Zip did not finish within %1 minutes and was stopped.").arg(kArchiverTimeoutMs / 60000)
                   : tr("The bundle could not be unpacked."));
        return;
    }
    std::error_code ec;
    if (!fs::is_regular_file(unpacked / "avatar.json", ec) || !fs::is_regular_file(unpacked / "avatar.bin", ec)) {
        mxTrace("avatar.bin || avatar.json not found.\n");
        refuse(tr("The bundle %1 holds no avatar (avatar.json and avatar.bin): only avatar bundles can be "
                  "re-quantised. Nothing was changed.")
                   .arg(chosenText));
        return;
    }
    CFinalFormat format;
    if (!EnlargeQuantize(format, unpacked.string(), 56)) {
        mxTrace("EnlargeQuantize failed\n");
        refuse(tr("The avatar of the bundle %1 could not be re-quantised. Nothing was changed.").arg(chosenText));
        return;
    }
    // The bundle holds the files alone: folders the archive had (unpacked as empty folders) and
    // links stay out.
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked, ec)) {
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec))
            files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());

    // out/ is cleared and filled without following a link.
    if (!mx::removeAllSafely(out.string(), &why)) {
        mxTrace("!!!remove current project's out dir exception, remove contents in out dir manually\n");
        refuse(tr("The folder %1 could not be emptied.").arg(mx::verbatim(out.string())));
        return;
    }
    bool filled = mx::makeFoldersSafely(out.string(), &why);
    for (const fs::path& file : files) {
        if (filled)
            filled = mx::copyFileQuickly((unpacked / file).string(), (out / file).string(), &why);
    }
    if (!filled) {
        mxTrace("out dir cannot be filled: %s\n", why.c_str());
        refuse(tr("The folder %1 could not be filled.").arg(mx::verbatim(out.string())));
        return;
    }
    // 7z "a" adds to an existing archive: the new zip is made beside the old one, then takes its
    // place (a rename replaces a link there rather than following it).
    mx::makeFoldersSafely(zip.parent_path().string());
    const fs::path fresh = zip.parent_path() / (p + ".zip.new");
    mx::removeFileSafely(fresh.string());
    std::vector<std::string> repack = {"a", "-tzip", "-y", "-snl", fresh.string()};
    for (const fs::path& file : files)
        repack.push_back((out / file).string());
    mxTrace("command: %s a -tzip -y -snl %s <%d files of %s>\n", sevenZip.c_str(), fresh.string().c_str(),
            int(files.size()), out.string().c_str());
    const int packed = mxos::ProcessRunner::exec(sevenZip, repack, root, kArchiverTimeoutMs);
    if (packed != 0 || !fs::is_regular_file(fs::symlink_status(fresh, ec))) {
        mxTrace("7z failed to pack (exit code %d)\n", packed);
        mx::removeFileSafely(fresh.string());
        refuse(packed == mxos::ProcessRunner::TimedOut
                   ? tr("7-Zip did not finish within %1 minutes and was stopped.").arg(kArchiverTimeoutMs / 60000)
                   : tr(".zip file no found, zipping file failed"));
        return;
    }
    fs::rename(fresh, zip, ec);
    if (ec) {
        mxTrace("failed to replace %s: %s\n", zip.string().c_str(), ec.message().c_str());
        mx::removeFileSafely(fresh.string());
        refuse(tr("The previous zip file could not be removed."));
        return;
    }
    const fs::path ios = project / "build" / "iOS";
    mx::makeFoldersSafely(ios.string());
    const fs::path bundle = ios / (p + "_debug.bundle");
    if (!vrk::cp(zip.string(), bundle.string())) {
        mxTrace("can not copy %s to %s\n", zip.string().c_str(), bundle.string().c_str());
        Prompt::instance().warn(nullptr, tr("Warning"),
                                tr("The debug bundle %1 could not be written.")
                                    .arg(mx::verbatim(bundle.string())));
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
                         tr("MxEditor V%1").arg(mx::verbatim(versions[0])) + QStringLiteral("\n") +
                         QString(9, QLatin1Char(' ')) +
                         tr("(Tavo SDK >= V%1)").arg(mx::verbatim(versions[1])) + QStringLiteral("\n") +
                         QString(15, QLatin1Char(' ')) +
                         tr("(Script V%1)").arg(mx::verbatim(versions[2])) + QStringLiteral("\n") +
                         QString(18, QLatin1Char(' ')) + tr("(Avix V%1)").arg(mx::verbatim(versions[3]));
    const int answer = Prompt::instance().askWithPicture(nullptr, boxPicture(), tr("About MxEditor"), text,
                                                         {tr("Website"), tr("Cancel")}, -1, 1);
    if (answer == 0)
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebsiteUrl)));
}
