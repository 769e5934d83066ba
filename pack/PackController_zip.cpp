#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/SafeWrite.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/ProcessRunner.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// The archiver may take long on big bundles; ten minutes is plenty.
constexpr int kArchiverTimeoutMs = 600000;

/// The files the archiver warned about, one per line with its reason ("<file>: <reason>"), from
/// its warning lines ("WARNING: <reason>" followed by the file); its whole error output when
/// it named none.
std::string archiverWarnings(const mxos::ProcessResult &run)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : run.stdErr + "\n") {
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    std::string named;
    const std::string tag = "WARNING:";
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].compare(0, tag.size(), tag) != 0 || lines[i + 1].compare(0, tag.size(), tag) == 0)
            continue;
        std::string reason = lines[i].substr(tag.size());
        reason.erase(0, reason.find_first_not_of(' '));
        named += lines[i + 1] + ": " + reason + "\n";
        ++i;
    }
    if (named.empty())
        named = run.stdErr.empty() ? run.stdOut : run.stdErr;
    while (!named.empty() && (named.back() == '\n' || named.back() == ' '))
        named.pop_back();
    return named;
}

/// Files whose bytes are compressed already: deflating them again costs the archiver time and
/// saves next to nothing, so they are stored as they are (the preview reads both kinds).
const char *const kStoredExtensions[] = {"webp", "png", "jpg", "jpeg"};

/// Pictures of fewer bytes than this in all are deflated with the rest, in one run of the
/// archiver: a run of its own costs more than deflating them.
constexpr std::uintmax_t kStoredApartBytes = std::uintmax_t(64) << 10;

bool isStoredName(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot + 1);
    return std::any_of(std::begin(kStoredExtensions), std::end(kStoredExtensions),
                       [&](const char *stored) { return ext == stored; });
}

/// Runs the archiver once with args; a failure says why.
PackResult runArchiverPass(const PackContext &context, const std::string &archiver, const fs::path &zip,
                           const std::vector<std::string> &args)
{
    std::string line;
    for (const std::string &arg : args)
        line += " " + arg;
    mxTrace("command: %s%s\n", archiver.c_str(), line.c_str());
    const mxos::ProcessResult run = mxos::ProcessRunner::run(archiver, args, context.root, kArchiverTimeoutMs);
    const int exitCode = run.exitCode;
    mxTrace("7z exit code:%d\n", exitCode);
    if (exitCode == mxos::ProcessRunner::TimedOut)
        return PackResult::failure(PackController::tr("7-Zip did not finish within %1 minutes and was stopped.")
                                       .arg(kArchiverTimeoutMs / 60000));
    // Exit code 1 is a warning: a file the archiver could not read is missing from the zip.
    if (exitCode == 1) {
        // One file a line: each line's file and reason go in as they stand.
        QString skipped;
        const std::string named = archiverWarnings(run);
        for (std::size_t at = 0; at < named.size();) {
            const std::size_t end = std::min(named.find('\n', at), named.size());
            skipped += mx::verbatim(named.substr(at, end - at)) + QLatin1Char('\n');
            at = end + 1;
        }
        mxTrace("7z warnings:%s\n", run.stdErr.c_str());
        return PackResult::failure(PackController::tr("7-Zip could not read every file of the bundle; %1 is "
                                                      "incomplete:\n%2")
                                       .arg(mx::verbatim(zip.string()), skipped));
    }
    if (exitCode < 0 || exitCode >= 2)
        return PackResult::failure(PackController::tr("7-Zip could not write %1 (exit code %2).")
                                       .arg(mx::verbatim(zip.string()))
                                       .arg(exitCode));
    return PackResult::success();
}

/// Runs the archiver over the out folder into zip; a failure says why.
PackResult runArchiver(const PackContext &context, const fs::path &zip, const std::string &outGlob)
{
    const std::string archiver = PackController::findArchiver();
    PackController::showProgressNow();
    if (archiver.empty()) {
        mxTrace("7-Zip not found (data/tools/7z, 7zz or 7z on PATH)\n");
        return PackResult::failure(PackController::tr("7-Zip was not found; install 7zip."));
    }
    // An empty out/ would give an empty archive (the archiver only warns): nothing to ship.
    std::error_code ec;
    bool anyFile = false;
    std::uintmax_t deflatedBytes = 0, storedBytes = 0;
    bool anyStored = false, anyDeflated = false;
    const fs::path outFolder = fs::path(outGlob).parent_path();
    for (fs::recursive_directory_iterator it(outFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        anyFile = true;
        const std::uintmax_t size = it->file_size(fileEc);
        if (isStoredName(it->path().filename().string())) {
            anyStored = true;
            storedBytes += fileEc ? 0 : size;
            continue;
        }
        anyDeflated = true;
        deflatedBytes += fileEc ? 0 : size;
    }
    if (anyStored && storedBytes < kStoredApartBytes) {
        anyStored = false;
        anyDeflated = true;
        deflatedBytes += storedBytes;
    }
    if (!anyFile) {
        mxTrace("nothing to zip in %s\n", outFolder.string().c_str());
        return PackResult::failure(PackController::tr("Nothing was packed: the project has no item that makes a "
                                                      "bundle file, so %1 holds no file.")
                                       .arg(mx::verbatim(outFolder.string())));
    }
    // "a" updates an existing zip; 7-Zip expands the wildcards itself.
    // -snl: a link below out/ is stored as a link, never followed to what it names.
    const std::vector<std::string> common = {"a", "-y", "-scsUTF-8", "-snl"};
    // The pictures first, stored (-mx0): only they match the includes, at any depth.
    if (anyStored) {
        std::vector<std::string> args = common;
        args.push_back("-mx0");
        args.push_back(zip.string());
        for (const char *ext : kStoredExtensions)
            args.push_back("-ir!" + outFolder.string() + "/*." + ext);
        const PackResult stored = runArchiverPass(context, archiver, zip, args);
        if (!stored.ok)
            return stored;
    }
    if (!anyDeflated && anyStored)
        return PackResult::success();
    // The rest deflated. The archiver's threads each compress files of their own; every thread
    // costs more to start than a few MB take to compress, so a bundle gets one per 4 MB. The
    // archive is the same whatever the number.
    const std::uintmax_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> args = common;
    args.push_back("-mmt=" + std::to_string(std::clamp<std::uintmax_t>((deflatedBytes >> 22) + 1, 1, cores)));
    args.push_back(zip.string());
    args.push_back(outGlob);
    if (anyStored) {
        for (const char *ext : kStoredExtensions)
            args.push_back(std::string("-xr!*.") + ext);
    }
    return runArchiverPass(context, archiver, zip, args);
}

/// Copies the project file from to to (both relative to the project folder) through an
/// exclusive temporary file beside to, renamed over it: a failed copy leaves no partial file at
/// to, and a link at to or at any temporary name is never written through. On failure why says
/// what failed.
bool copyOver(mx::FolderRoot &root, const std::string &from, const std::string &to, std::string &why)
{
    return root.makeFolders(fs::path(to).parent_path().string(), &why) && root.copyFile(from, to, &why);
}

/// Writes the iOS bundle (the zip's bytes) and its Android copy; names are relative to the
/// project folder.
PackResult writeBundles(mx::FolderRoot &root, const std::string &zip, const std::string &ios,
                        const std::string &android)
{
    auto status = StatusBarController::instance();
    std::string why;
    const QString shownIos = mx::verbatim(joinPath(root.path(), ios));
    if (root.kindOf(zip) != mx::EntryKind::File) {
        mxTrace("can not read zip:%s\n", zip.c_str());
        root.removeFile(ios);
        return PackResult::failure(PackController::tr("The zip file %1 could not be read.")
                                       .arg(mx::verbatim(joinPath(root.path(), zip))));
    }
    if (!copyOver(root, zip, ios, why)) {
        mxTrace("can not write bundle:%s (%s)\n", ios.c_str(), why.c_str());
        root.removeFile(ios);
        return PackResult::failure(PackController::tr("The debug bundle %1 could not be written.").arg(shownIos));
    }
    status->addProgress(25);

    // The Android bundle is the same bytes under the .mp3 name.
    status->addProgress(5);
    mxTrace("oldbundle:%s\n", android.c_str());
    if (!copyOver(root, zip, android, why)) {
        mxTrace("can not write android bundle:%s (%s)\n", android.c_str(), why.c_str());
        return PackResult::failure(PackController::tr("The debug bundle %1 could not be written: %2")
                                       .arg(mx::verbatim(joinPath(root.path(), android)), mx::reasonArg(why)));
    }
    return PackResult::success();
}

/// Reading for the bundle never follows a link out of the project: a link below out/ that ends
/// at a file inside the project becomes a copy of that file; any other link is left out of the
/// bundle (removed from out/ itself) and named in the pack's problems.
void settleLinks(mx::FolderRoot &root, const std::string &folder)
{
    std::vector<mx::FolderEntry> entries;
    if (!root.list(folder, &entries))
        return;
    for (const mx::FolderEntry &entry : entries) {
        const std::string name = folder + "/" + entry.name;
        if (entry.kind == mx::EntryKind::Folder) {
            settleLinks(root, name);
            continue;
        }
        if (entry.kind != mx::EntryKind::Link)
            continue;
        std::string bytes, why;
        if (root.resolvedKindOf(name) == mx::EntryKind::File && root.readFile(name, &bytes, &why) &&
            root.writeFile(name, bytes, &why, false))
            continue;
        root.removeFile(name);
        mxTrace("link left out of the bundle: %s\n", name.c_str());
        PackController::addProblem(
            PackController::tr("%1 was left out of the bundle: it is a link that is dangling, names a folder or "
                               "leads outside the project.")
                .arg(mx::verbatim(joinPath(root.path(), name))));
    }
}

void sleepBetweenLooks(int, int intervalMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, intervalMs)));
}

/// How the Sarvik step waits between two looks: interval milliseconds, unless a test holds it.
PackController::SarvikPause &sarvikPause()
{
    static PackController::SarvikPause pause = sleepBetweenLooks;
    return pause;
}

} // namespace

void PackController::setSarvikPause(SarvikPause pause)
{
    sarvikPause() = pause ? std::move(pause) : SarvikPause(sleepBetweenLooks);
}

PackResult mxpack::packBundle(const PackContext &context)
{
    if (context.packName.empty())
        return PackResult::failure(PackController::tr("The pack has no project name."));
    auto status = StatusBarController::instance();
    const std::string &name = context.projectName;
    const std::string &packName = context.packName;
    if (!isSafeFileName(name) || !isSafeFileName(packName)) {
        mxTrace("invalid project name:%s\n", packName.c_str());
        return PackResult::failure(PackController::tr("The project name %1 cannot be a file name.")
                                       .arg(mx::verbatim(packName)));
    }

    const PackResult checked = checkFolders(context);
    if (!checked.ok)
        return checked;
    mx::FolderRoot root(toSlashPath(context.projectFolder));
    forceCopy(context);
    settleLinks(root, "out");

    const std::string &project = context.projectFolder;
    const std::string zipName = "zip/" + name + ".zip";
    const std::string ios = "build/iOS/" + name + "_debug.bundle";
    const std::string android = "build/Android/" + name + "_debug.mp3";
    const fs::path zip = toSlashPath(joinPath(project, zipName));
    const std::string outGlob = joinPath(project, "out") + "/*";

    // The archiver updates an existing zip and reads it first: a link planted in its place
    // goes (the link itself) so that no entry of another archive joins the bundle. Its own
    // temporary file is made exclusively.
    std::string why;
    if (!root.makeFolders("zip", &why) ||
        (root.kindOf(zipName) == mx::EntryKind::Link && !root.removeFile(zipName, &why)))
        return PackResult::failure(PackController::tr("The zip file %1 could not be written: %2")
                                       .arg(mx::verbatim(zip.string()), mx::reasonArg(why)));

    // A pack that fails from here on leaves no zip or bundle of this project behind: neither an
    // earlier pack's nor a partial one.
    auto dropOutputs = [&] {
        for (const std::string &file : {zipName, ios, android})
            root.removeFile(file);
    };
    PackResult zipped = runArchiver(context, zip, outGlob);
    status->addProgress(15);

    if (!zipped.ok || root.kindOf(zipName) != mx::EntryKind::File) {
        mxTrace("ziping file failed!!!\npath:%s\n", zip.string().c_str());
        if (zipped.ok)
            zipped = PackResult::failure(PackController::tr(".zip file no found, zipping file failed"));
        dropOutputs();
        return zipped;
    }
    // "Written" means the preview loads it: the zip goes through the preview's own reader.
    const PackResult loads = checkZippedBundle(zip.string());
    if (!loads.ok) {
        mxTrace("the preview refuses the zip, no bundle written\n");
        dropOutputs();
        return loads;
    }

    const PackResult bundles = writeBundles(root, zipName, ios, android);
    if (!bundles.ok) {
        dropOutputs();
        return bundles;
    }

    mxTrace("pack bigtex end\n");
    status->addProgress(4);
    return PackResult::success();
}

bool PackController::packBundle()
{
    PackContext context = PackContext::fromHolder(g_packProjectName);
    context.packName = g_packProjectName;
    return mxpack::succeeded(mxpack::packBundle(context));
}

PackResult mxpack::copySarvikTemplate(const PackContext &context)
{
    mxTrace("copy sarvik template begin\n");
    const std::string templateDir = toSlashPath(context.dataFolder + "/tools" + "/Sarvik_template");
    const std::string &base = context.projectFolder;
    const fs::path avatar = toSlashPath(base + "/fcopy/sarvik_avatar.bin");
    const fs::path out = toSlashPath(base + "/out/");

    std::error_code ec;
    if (!fs::is_directory(templateDir, ec)) {
        mxTrace("copydir not exist\n");
        return PackResult::failure(PackController::tr("Template folder %1 is missing.").arg(mx::verbatim(templateDir)));
    }
    mxTrace("copydir:%s\n", templateDir.c_str());
    std::vector<std::string> files;
    listFilesRecursive(templateDir, files);
    mxTrace("file count:%d\n", static_cast<int>(files.size()));
    std::string why;
    mx::makeFoldersSafely(out.string(), &why);
    for (const std::string &file : files) {
        mxTrace("copyfile:%s\n", file.c_str());
        if (!mx::copyFileQuickly(file, (out / fs::path(file).filename()).string(), &why)) {
            mxTrace("copy failed %s: %s\n", file.c_str(), why.c_str());
            PackController::addProblem(PackController::tr("Template file %1 could not be copied: %2")
                                           .arg(mx::verbatim(file), mx::reasonArg(why)));
        }
    }

    // The avatar file comes from outside the editor (the user or an outside tool puts it into
    // fcopy/, which goes into the bundle); the shipped script draws it, so the pack waits for it,
    // looking for it as the copy into out/ reads it: a link out of the project is no file there.
    auto status = StatusBarController::instance();
    const int looks = std::max(1, context.sarvikLooks);
    const int step = std::max(1, 40 / looks);
    mxpack::FcopyFile found = mxpack::FcopyFile::Missing;
    for (int look = 0;; ++look) {
        found = mxpack::fcopyFile(context, "sarvik_avatar.bin");
        if (found == mxpack::FcopyFile::Copied) {
            mxTrace("copy sarvik template end\n");
            return PackResult::success();
        }
        // (the last look follows the last wait)
        if (look == looks)
            break;
        const long long msLeft = static_cast<long long>(looks - look) * std::max(0, context.sarvikIntervalMs);
        status->showMessage(PackController::tr("Waiting for the Sarvik avatar file %1: %2 s left")
                                .arg(mx::verbatim(avatar.string()))
                                .arg((msLeft + 999) / 1000)
                                .toStdString(),
                            std::max(0, context.sarvikIntervalMs) + 500);
        status->addProgress(step);
        PackController::showProgressNow();
        sarvikPause()(look, context.sarvikIntervalMs);
    }
    QString reason = PackController::tr("Sarvik file not found, Please add jpg file first!") + QStringLiteral("\n") +
                     PackController::tr("The bundle needs the Sarvik avatar file at %1; it comes from outside "
                                        "the editor, which does not make it.")
                         .arg(mx::verbatim(avatar.string()));
    if (found == mxpack::FcopyFile::Link)
        reason += QStringLiteral("\n") + PackController::tr("%1 is a link that is dangling or leads outside the "
                                                            "project; the bundle does not take it.")
                                             .arg(mx::verbatim(avatar.string()));
    PackController::showWarning(PackController::tr("Warning"), reason);
    PackResult result = PackResult::failure(reason);
    result.shown = true;
    return result;
}

bool PackController::CopySarvikTemplate()
{
    return mxpack::succeeded(mxpack::copySarvikTemplate(PackContext::fromHolder(g_packProjectName)));
}
