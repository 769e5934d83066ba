#include "pack/PackController.h"

#include "core/ProjectReads.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/gui/GuiThread.h"
#include "core/gui/Prompt.h"
#include "core/SafeWrite.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/Reason.h"
#include "platform/os/StepGate.h"
#include "platform/os/ToolFinder.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"
#include "pack/PackMemory.h"

#include <QApplication>
#include <QStatusBar>
#include <QWidget>

#include <set>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

std::string g_packProjectName;

namespace {

QStringList &problemList()
{
    static QStringList list;
    return list;
}

/// Bundle file -> the items that use it (a few, each name cut short), and how many there are.
struct FileUsers
{
    std::vector<std::string> names;
    std::size_t count = 0;
};

std::map<std::string, FileUsers> &fileUserMap()
{
    static std::map<std::string, FileUsers> users;
    return users;
}

/// How many problems (and users of a file) a message lists, and how long a name it shows.
constexpr int kListedProblems = 10;
constexpr std::size_t kListedUsers = 4;
constexpr int kShownChars = 400;

QString cutShort(const QString &text)
{
    return text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text;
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
    ProblemReport()
    {
        PackController::clearProblems();
        mx::takeLeftOutReads();
    }
    ~ProblemReport()
    {
        // Files the pack did not read: outside the project without the user's consent, or
        // reached through a link out of it.
        for (const mx::LeftOutRead &read : mx::takeLeftOutReads())
            PackController::addProblem(PackController::tr("Not read, left out of the bundle: %1")
                                           .arg(mx::reasonArg(read.line)));
        const QStringList &list = PackController::problems();
        if (list.isEmpty())
            return;
        for (const QString &line : list)
            mxTrace("pack problem: %s\n", line.toUtf8().constData());
        QStringList shown;
        for (int i = 0; i < list.size() && i < kListedProblems; ++i)
            shown << cutShort(mx::shownText(list[i]));
        if (list.size() > kListedProblems)
            shown << PackController::tr("and %1 more (%2 problems in all, each on the console).")
                         .arg(list.size() - kListedProblems)
                         .arg(list.size());
        PackController::showWarning(PackController::tr("Warning"),
                                    PackController::tr("The bundle was packed with problems:") +
                                        QStringLiteral("\n\n") + shown.join(QStringLiteral("\n")));
    }
};

/// Tells the pack memory when a pack starts and ends, whichever way it ends.
struct KeptMemory
{
    KeptMemory() { mxpack::packStarted(); }
    ~KeptMemory() { mxpack::packEnded(); }
    KeptMemory(const KeptMemory &) = delete;
    KeptMemory &operator=(const KeptMemory &) = delete;
};

/// What the item scan of the build stage finds.
struct ItemScan
{
    bool flat = false;
    bool sarvik = false;
    bool subMeshes = false;
};

ItemScan scanItems(const std::vector<Item *> &items)
{
    ItemScan scan;
    for (Item *item : items) {
        if (!item)
            continue;
        switch (item->getType()) {
        case ItemType_2d:
        case ItemType_ar:
            scan.flat = true;
            break;
        case ItemType_sarvik:
            scan.sarvik = true;
            break;
        case ItemType_3d:
            if (static_cast<Item_3d *>(item)->getNodeType() == Item3dNodeType_subMesh)
                scan.subMeshes = true;
            break;
        default:
            break;
        }
    }
    return scan;
}

/// Prints the console line of a failed stopping step and resets the progress.
PackResult stopped(const char *trace, const PackResult &result)
{
    mxTrace("%s", trace);
    setProgress(0);
    return result;
}

/// The mesh packers: the first row of the dispatch table that applies.
PackResult runMeshPackers(const PackContext &context, const ItemScan &scan)
{
    const bool avix = context.projectType == ProjectType_Avix;
    if (scan.subMeshes || context.animationTemplate()) {
        if (avix) {
            mxpack::packAvatar(context);
        } else {
            const PackResult result = mxpack::pack3d(context);
            if (!result.ok)
                return stopped("pack3d Failded!\n", result);
            mxTrace("pack3d Success!\n");
        }
    } else if (avix && context.bundleType == BundleType_facebeauty) {
        mxpack::packAvatar(context);
    } else if (avix && context.bundleType == BundleType_camera) {
        mxpack::packCamera(context);
    }
    return PackResult::success();
}

/// The build stage: clean, item scan, then the packers the items call for.
PackResult runBuildStage(PackContext &context, bool clean)
{
    if (clean) {
        const PackResult cleared = mxpack::clearOutDir(context);
        if (!cleared.ok)
            return stopped("clearOutDir Failded!\n", cleared);
    }
    // A project folder made by hand or received without out/ gets it here: the script steps
    // below write into it without making it.
    std::string why;
    if (!mx::makeFoldersSafely(toSlashPath(context.outFolder), &why))
        return stopped("make out folder failed\n",
                       PackResult::failure(PackController::tr("The folder %1 could not be made: %2")
                                               .arg(mx::verbatim(context.outFolder),
                                                    mx::reasonArg(why))));

    // A build that stops leaves nothing of itself in out/: a later zip-only pack would take a
    // half-built out/ for a whole one. (Without the clean, out/ also holds what was there before.)
    struct UnfinishedBuild
    {
        const PackContext &context;
        bool clean;
        bool finished = false;
        ~UnfinishedBuild()
        {
            if (finished || !clean)
                return;
            std::string why;
            mx::FolderRoot root(toSlashPath(context.projectFolder));
            if (!root.removeFilesBelow("out", &why))
                mxTrace("the unfinished build stays in out/: %s\n", why.c_str());
        }
    } unfinished{context, clean};

    // What was left out at open is in the project but not in the bundle: say so.
    for (const auto &[name, file] : context.leftOut)
        PackController::addProblem(mxpack::leftOutProblem(name, file));

    const ItemScan scan = scanItems(context.items);
    context.scanWrapAr();

    if (scan.flat) {
        const PackResult result = mxpack::packBigTex(context);
        if (!result.ok)
            return stopped("packBigTex Failded!\n", result);
        mxTrace("packBigTex Success!\n");
        PackController::showProgressNow();
        mxTrace("packJson Success!\n");
        mxTrace("packJS Success!\n");
    }

    const PackResult meshes = runMeshPackers(context, scan);
    if (!meshes.ok)
        return meshes;
    PackController::showProgressNow();

    if (scan.sarvik) {
        const PackResult result = mxpack::copySarvikTemplate(context);
        if (!result.ok)
            return stopped("CopySarvikTemplate Failded!\n", result);
        mxTrace("CopySarvikTemplate Success!\n");
    }

    if (context.projectType != ProjectType_Avix && !context.animationTemplate()) {
        if (!mxpack::copyTopScript(context).ok)
            mxTrace("copy top script failed\n");
        if (!mxpack::copyHand(context))
            mxTrace("copyhandFailed");
    }
    unfinished.finished = true;
    return PackResult::success();
}

} // namespace

PackContext PackContext::fromHolder(const std::string &packName)
{
    auto holder = MainDataHolder::getInstance();
    PackContext context;
    context.root = holder->m_rootPath;
    context.dataFolder = holder->m_dataPath;
    context.projectName = holder->m_projectName;
    context.packName = packName.empty() ? holder->m_projectName : packName;
    context.projectFolder = holder->projectFolder();
    context.outFolder = context.projectFolder + "/out/";
    context.projectTemplate = holder->m_template;
    context.templateFolder = holder->m_templatePath;
    context.projectType = holder->m_projectType;
    context.bundleType = holder->m_bundleType;
    context.textureFormat = holder->m_textureFormat;
    context.etcHighQuality = holder->m_etcHighQuality;
    context.items = holder->m_lst_items;
    for (const MainDataHolder::LeftOutEntry &entry : holder->m_leftOutEntries)
        if (!entry.names.empty())
            context.leftOut.emplace_back(entry.names.front(), entry.file);
    context.scanWrapAr();
    return context;
}

bool PackContext::animationTemplate() const
{
    return projectTemplate.find("animation") != std::string::npos;
}

void PackContext::scanWrapAr()
{
    wrapAr = false;
    for (const Item *item : items) {
        if (item && item->getType() == ItemType_ar)
            wrapAr = static_cast<const Item_ar *>(item)->getWrapAR();
    }
}

QString mxpack::leftOutProblem(const std::string &name, const std::string &file)
{
    return PackController::tr("%1 was left out of the bundle: it names %2, outside the project's folder, which "
                              "was not read.")
        .arg(mx::verbatim(name), mx::verbatim(file));
}

bool mxpack::succeeded(const PackResult &result)
{
    if (!result.ok && !result.shown && !result.error.isEmpty())
        PackController::addProblem(result.error);
    return result.ok;
}

PackResult mxpack::writeOutputFile(const std::string &path, const std::string &text)
{
    std::string error;
    // The pack's outputs are made again by the next pack: no flush to disk for each.
    if (mx::writeFileQuickly(toSlashPath(path), text, &error))
        return PackResult::success();
    return PackResult::failure(PackController::tr("The file %1 could not be written: %2")
                                   .arg(mx::verbatim(path),
                                        mx::reasonArg(error)));
}

PackResult mxpack::runPack(PackContext &context, int packType, bool clean)
{
    mxTrace("template:%s\n", context.projectTemplate.c_str());

    StatusBarController::instance()->showMessage(PackController::tr("Packing bundle!").toStdString(), 3000);
    mxTrace("Packing bundle!\n");
    setProgress(0);
    addProgress(5);
    mxTrace("pack type:%d\n", packType);

    // Both names become folder and file names in the project folder.
    if (!isSafeFileName(context.packName) || !isSafeFileName(context.projectName)) {
        mxTrace("invalid project name:%s\n", context.packName.c_str());
        setProgress(0);
        return PackResult::failure(PackController::tr("The project name %1 cannot be a file name.")
                                       .arg(mx::verbatim(context.packName)));
    }

    // Nothing is removed or written while a folder the pack uses is a link.
    const PackResult checked = mxpack::checkFolders(context);
    if (!checked.ok) {
        setProgress(0);
        return checked;
    }

    if (packType == PackType_Auto || packType == PackType_Step1) {
        const PackResult built = runBuildStage(context, clean);
        if (!built.ok)
            return built;
    }

    setProgress(50);

    if (packType == PackType_Auto || packType == PackType_Step2) {
        const PackResult zipped = packBundle(context);
        if (!zipped.ok)
            return stopped("packBundle Failded!\n", zipped);
        mxTrace("packBundle Success!\n");
        setProgress(0);
    }
    return PackResult::success();
}

bool PackController::pack(int packType, bool clean, std::string projectName, PackResult *result)
{
    mx::passStepGate(kStartGate);
    g_packProjectName = projectName.empty() ? MainDataHolder::getInstance()->m_projectName : projectName;
    const ProblemReport report;
    // The mesh conversion keeps its working memory for a repeated pack; the editor gets it back
    // once it idles. What the heaps hold free goes back when the pack ends.
    const KeptMemory kept;
    PackContext context = PackContext::fromHolder(g_packProjectName);
    const PackResult outcome = mxpack::runPack(context, packType, clean);
    // Every mode and every failure leaves the bar empty: the outcome is in the status text.
    setProgress(0);
    if (result)
        *result = outcome;
    else
        mxpack::succeeded(outcome);
    return outcome.ok;
}

PackResult mxpack::checkFolders(const PackContext &context)
{
    // Every folder the pack uses must be a real folder of the project before anything is
    // removed or written: a received project may hold links to the user's other folders.
    std::string why;
    if (mx::checkProjectFolders(toSlashPath(context.projectFolder), &why))
        return PackResult::success();
    mxTrace("pack refused: %s\n", why.c_str());
    return PackResult::failure(PackController::tr("The pack was stopped before changing anything: %1")
                                   .arg(mx::reasonArg(why)));
}

PackResult mxpack::clearOutDir(const PackContext &context)
{
    const std::string &name = context.projectName;
    const PackResult checked = checkFolders(context);
    if (!checked.ok)
        return checked;
    mx::FolderRoot root(toSlashPath(context.projectFolder));
    if (!root.isOpen())
        return PackResult::failure(PackController::tr("The project folder %1 cannot be opened.")
                                       .arg(mx::verbatim(context.projectFolder)));

    // Whatever cannot be removed stops the pack before anything is written: the tools it runs
    // would otherwise meet what a received project left there (a link at a name they write).
    auto refused = [&](const std::string &file, const std::string &why) {
        mxTrace("failed delete file %s: %s\n", file.c_str(), why.c_str());
        const QString text = file.back() == '/'
                                 ? PackController::tr("The pack was stopped before writing anything: %1 could not be emptied (%2).")
                                 : PackController::tr("The pack was stopped before writing anything: %1 could not be removed (%2).");
        return PackResult::failure(text.arg(mx::verbatim(joinPath(context.projectFolder, file)),
                                            mx::reasonArg(why)));
    };
    for (const std::string &file :
         {"build/iOS/" + name + ".bundle", "build/Android/" + name + ".mp3", "zip/" + name + ".zip"}) {
        std::string why;
        if (root.kindOf(file) == mx::EntryKind::Missing)
            continue;
        if (!root.removeFile(file, &why))
            return refused(file, why);
        mxTrace("delete file %s\n", file.c_str());
    }

    // Files below out/ go, folders stay; a link below out/ goes itself.
    mxTrace("clear out folder:  %s\n", joinPath(context.projectFolder, "out/").c_str());
    std::string why;
    if (!root.removeFilesBelow("out", &why))
        return refused("out/", why);
    return PackResult::success();
}

void PackController::clearOutDir()
{
    mxpack::succeeded(mxpack::clearOutDir(PackContext::fromHolder(g_packProjectName)));
}

namespace {

/// The kind the copy of fcopy/ takes the entry name (relative to the project folder) for: a link
/// is read only when it ends at a file or folder inside the project (Missing when it is dangling
/// or leads out).
mx::EntryKind copiedKind(const mx::FolderRoot &root, const std::string &name, mx::EntryKind listed)
{
    return listed == mx::EntryKind::Link ? root.resolvedKindOf(name) : listed;
}

/// Copies the entries of fcopy/<sub> into out/<sub> one by one; a failed entry is named in the
/// pack's problems and the others are still copied.
void copyEntries(mx::FolderRoot &root, const std::string &from, const std::string &to, int &failed)
{
    std::vector<mx::FolderEntry> entries;
    std::string why;
    auto fail = [&](const std::string &entry, const std::string &reason) {
        ++failed;
        mxTrace("copy fcopy entry failed %s: %s\n", entry.c_str(), reason.c_str());
        PackController::addProblem(PackController::tr("%1 was not copied into the bundle: %2")
                                       .arg(mx::verbatim(entry), mx::reasonArg(reason)));
    };
    if (!root.makeFolders(to, &why)) {
        fail(from, why);
        return;
    }
    if (!root.list(from, &entries, &why)) {
        fail(from, why);
        return;
    }
    for (const mx::FolderEntry &entry : entries) {
        const std::string src = from + "/" + entry.name;
        const std::string dst = to + "/" + entry.name;
        const mx::EntryKind kind = copiedKind(root, src, entry.kind);
        if (entry.kind == mx::EntryKind::Link) {
            if (kind == mx::EntryKind::Missing) {
                fail(src, mx::Reason(mx::reasons::CopyLinkDangling));
                continue;
            }
            if (kind == mx::EntryKind::Folder) {
                fail(src, mx::Reason(mx::reasons::CopyLinkToFolder));
                continue;
            }
        }
        if (kind == mx::EntryKind::Folder) {
            copyEntries(root, src, dst, failed);
        } else if (kind != mx::EntryKind::File) {
            fail(src, mx::Reason(mx::reasons::CopyNotRegular));
        } else if (root.kindOf(dst) == mx::EntryKind::Folder) {
            fail(src, mx::Reason(mx::reasons::CopyFolderInOut));
        } else if (!root.copyFile(src, dst, &why)) {
            fail(src, why);
        } else if (const QString users = PackController::fileUsers(dst.substr(4)); !users.isEmpty()) {
            // The project's own file takes the place of one this pack made (as it may): what the
            // pack put into that file is not in the bundle.
            PackController::addProblem(PackController::tr("%1 replaces the bundle's own %2, so what the pack put "
                                                          "there is not in the bundle: %3.")
                                           .arg(mx::verbatim(joinPath(root.path(), src)), mx::verbatim(dst.substr(4)), users));
        }
    }
}

} // namespace

bool mxpack::forceCopy(const PackContext &context)
{
    mxTrace("PackController::forceCopy begin\n");
    mx::FolderRoot root(toSlashPath(context.projectFolder));
    int failed = 0;
    const mx::EntryKind fcopy = root.kindOf("fcopy");
    if (fcopy == mx::EntryKind::Folder) {
        mxTrace("copy:%s/fcopy -> out\n", context.projectFolder.c_str());
        copyEntries(root, "fcopy", "out", failed);
    } else if (fcopy == mx::EntryKind::Missing) {
        mxTrace("copydir not exist\n");
    } else {
        std::string why;
        root.checkFolder("fcopy", &why);
        PackController::addProblem(PackController::tr("fcopy was not copied into the bundle: %1")
                                       .arg(mx::reasonArg(why.empty() ? "it is not a folder" : why)));
        failed = 1;
    }
    mxTrace("PackController::forceCopy end\n");
    return failed == 0;
}

mxpack::FcopyFile mxpack::fcopyFile(const PackContext &context, const std::string &name)
{
    const mx::FolderRoot root(toSlashPath(context.projectFolder));
    if (root.kindOf("fcopy") != mx::EntryKind::Folder)
        return FcopyFile::Missing;
    const std::string entry = "fcopy/" + name;
    const mx::EntryKind listed = root.kindOf(entry);
    if (copiedKind(root, entry, listed) == mx::EntryKind::File)
        return FcopyFile::Copied;
    return listed == mx::EntryKind::Link ? FcopyFile::Link : FcopyFile::Missing;
}

bool PackController::forceCopy()
{
    return mxpack::forceCopy(PackContext::fromHolder(g_packProjectName));
}

bool PackController::xcopyFile(std::string source, std::string destination)
{
    const fs::path src = toSlashPath(source);
    fs::path dst = toSlashPath(destination);
    mxTrace("copy: %s %s\n", src.string().c_str(), dst.string().c_str());
    std::error_code ec;
    // xcopy semantics: a destination folder receives the file under its own name.
    if (fs::is_directory(dst, ec))
        dst /= src.filename();
    if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec))
        return true;
    std::string why;
    if ((!dst.parent_path().empty() && !mx::makeFoldersSafely(dst.parent_path().string(), &why)) ||
        !mx::copyFileQuickly(src.string(), dst.string(), &why)) {
        mxTrace("copy failed: %s\n", why.c_str());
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

void PackController::noteFileUser(const std::string &file, const std::string &item)
{
    FileUsers &users = fileUserMap()[file];
    ++users.count;
    if (users.names.size() < kListedUsers)
        users.names.push_back(item.substr(0, std::size_t(kShownChars)));
}

namespace {

/// The verbatim values of every reason in pieces, nested reasons' too.
void collectValues(const std::vector<mx::CarriedPiece> &pieces, std::set<std::string> &values, int depth = 0)
{
    if (depth > 8)
        return;
    for (const mx::CarriedPiece &piece : pieces) {
        if (piece.source.empty())
            continue;
        for (const std::vector<mx::CarriedPiece> &value : piece.args) {
            std::string text;
            bool plain = true;
            for (const mx::CarriedPiece &part : value) {
                plain = plain && part.source.empty();
                text += part.text;
            }
            if (plain)
                values.insert(text);
            else
                collectValues(value, values, depth + 1);
        }
    }
}

} // namespace

QString PackController::usersNamedIn(const std::string &reason)
{
    // The files a reason names are its values (the reader names an entry as one), never words
    // found in its sentence.
    std::set<std::string> values;
    collectValues(mx::parseCarried(reason), values);
    QString out;
    for (const auto &[file, users] : fileUserMap()) {
        if (file.empty() || !values.count(file))
            continue;
        out += tr(" (%1 is used by %2)").arg(mx::verbatim(file), fileUsers(file));
    }
    return out;
}

QString PackController::fileUsers(const std::string &file)
{
    const auto found = fileUserMap().find(file);
    if (found == fileUserMap().end())
        return QString();
    const FileUsers &users = found->second;
    QStringList names;
    for (const std::string &n : users.names)
        names << mx::verbatim(n);
    if (users.count > users.names.size())
        names << tr("%1 more").arg(qulonglong(users.count - users.names.size()));
    return names.join(QStringLiteral(", "));
}

void PackController::clearProblems()
{
    fileUserMap().clear();
    problemList().clear();
}

void PackController::showProgressNow()
{
    // A pack running beside the window leaves the painting to the window.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || !mx::onGuiThread())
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
    return mx::writeFileQuickly(toSlashPath(path), text);
}

void PackController::setWarningHandler(WarningHandler handler)
{
    warningHandler() = std::move(handler);
}

void PackController::showWarning(const QString &title, const QString &text)
{
    if (!mx::onGuiThread()) {
        mx::runOnGuiThread([&] { showWarning(title, text); });
        return;
    }
    if (warningHandler()) {
        warningHandler()(title, text);
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Prompt::instance().warn(nullptr, title, text, tr("Ok"));
        return;
    }
    mxTrace("%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
}
