// The stand-alone animation bundle: Projects/<project>/anim zipped into zip/anim.zip and copied
// to build/iOS/anim.bundle.
#include "pack/PackController.h"

#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "pack/PackSteps.h"
#include "platform/os/ProcessRunner.h"
#include "platform/tavo/BundleCounts.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::size_t kExpressionWidth = 56;
// The archiver gets ten minutes; a larger animation folder is not expected.
const int kZipTimeoutMs = 10 * 60 * 1000;

// Carries raw binary contents in a std::string, so the same text-file writer serves the .bin files
// as well as the JSON.
bool writeBytes(const std::string& path, const std::string& bytes)
{
    return PackController::writeTextFile(path, bytes);
}

// Stores each float's bit pattern least significant byte first, four bytes per value, so the file
// is little-endian whatever the host's order; for example 1.0f (bits 0x3F800000) becomes 00 00 80
// 3F.
std::string floatBytes(const std::vector<float>& values)
{
    std::string bytes;
    bytes.reserve(4 * values.size());
    for (float f : values) {
        std::uint32_t bits = 0;
        // memcpy reads the float's bits without breaking aliasing rules; the value is not
        // converted.
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((bits >> (8 * i)) & 0xffu));
    }
    return bytes;
}

// Two bytes per 16-bit value, low byte first: 0x3C00 is written as 00 3C.
std::string halfBytes(const std::vector<std::uint16_t>& values)
{
    std::string bytes;
    bytes.reserve(2 * values.size());
    for (std::uint16_t h : values) {
        bytes.push_back(char(h & 0xffu));
        bytes.push_back(char(h >> 8));
    }
    return bytes;
}

// Writes the files of one animation item into folder; false when one cannot be written.
bool writeAnimationItem(const Item_anim& item, const std::string& folder)
{
    // Expression and bone-map files come only from an item whose FBX has a loader; without one,
    // only anim.bin, anim_dq.bin and anim.json are written.
    if (auto loader = ResourceManager::getInstance()->getLoader(item.m_fbxName)) {
        // The loader's lock covers reading its nodes and writing the bone map, so its state does
        // not change between the two.
        std::lock_guard<std::recursive_mutex> lock(loader->mutex());
        mxTrace("fbx node size:%d\n", int(loader->m_meshNodes.size()));
        std::vector<std::vector<double>> rows;
        for (FbxNodeRef node : loader->m_meshNodes) {
            mxTrace("have node:%s\n", node->name().c_str());
            // Only nodes named exactly "Mesh" give weights; rows from several such nodes are
            // appended in node order into one list.
            if (node->name() != "Mesh")
                continue;
            mxTrace("expression node!\n");
            std::vector<double> weights;
            loader->getBlendShapeWeights(node, weights);
            mxTrace("weights size:%d\n", int(weights.size()));
            // Full rows only; a shorter remainder is dropped.
            for (std::size_t j = 0; kExpressionWidth * (j + 1) <= weights.size(); ++j)
                rows.emplace_back(weights.begin() + long(kExpressionWidth * j),
                                  weights.begin() + long(kExpressionWidth * (j + 1)));
        }
        // With no full row of 56 weights, expression.json is not written at all.
        if (!rows.empty()) {
            mxTrace("output expression\n");
            if (!writeBytes(folder + "/expression.json", PackController::expressionJson(rows))) {
                mxTrace("can not write %s/expression.json\n", folder.c_str());
                return false;
            }
        }
        // A failed bone map ends the item before its animation files are written; nothing is
        // traced here.
        if (!loader->writeBoneMapJson(folder))
            return false;
    }
    // For 30 frames of 20 bones the header reads {"frame_num":30,"cluster_num":20,"anim_head":1}.
    const std::string json = "{\"frame_num\":" + std::to_string(item.m_frameCount) +
                             ",\"cluster_num\":" + std::to_string(item.m_boneCount) + ",\"anim_head\":1}";
    // The writes short-circuit: after the first failure the later files are not attempted.
    if (!writeBytes(folder + "/anim.bin", floatBytes(item.m_keyMatrices)) ||
        !writeBytes(folder + "/anim_dq.bin", halfBytes(item.m_halfKeys)) ||
        !writeBytes(folder + "/anim.json", json)) {
        mxTrace("can not write the animation files of %s\n", item.getName().c_str());
        return false;
    }
    return true;
}

} // namespace

// The classic locale keeps '.' as the decimal mark whatever the user's locale; values use the
// stream's default six significant digits. No rows give "{\n\"expressions\":[\n]}".
std::string PackController::expressionJson(const std::vector<std::vector<double>>& rows)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "{\n\"expressions\":[";
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j > 0)
            text << ",";
        text << "\n[";
        for (std::size_t i = 0; i < rows[j].size(); ++i) {
            if (i > 0)
                text << ", ";
            text << rows[j][i];
        }
        text << "]";
    }
    text << "\n]}";
    return text.str();
}

// The steps run in order: name check, clearing earlier output, template copy, waiting for export
// threads, writing every animation item, the key limit, then zipping. Each failure adds a problem
// and returns false.
bool PackController::packAnim()
{
    auto holder = MainDataHolder::getInstance();
    auto status = StatusBarController::instance();
    status->setProgress(0);
    // Only this run's problems are shown.
    clearProblems();
    // Each way the bundle is not made is a problem the window shows.
    auto fail = [](const QString& why) {
        addProblem(why);
        return false;
    };
    const std::string& project = holder->m_projectName;
    if (!isSafeFileName(project)) {
        mxTrace("packAnim: refused project name \"%s\"\n", project.c_str());
        // The name is refused before any path is built from it, so nothing outside the projects
        // folder is touched.
        return fail(tr("The project name %1 cannot be a file name.").arg(mx::verbatim(project)));
    }
    const std::string root = holder->m_rootPath;
    const std::string templateFolder = joinPath(root, "/data/tools/anim_template");
    const std::string folder = holder->projectFolder();
    const std::string animFolder = joinPath(folder, "anim");
    const std::string zipPath = joinPath(folder, "zip/anim.zip");
    const std::string bundlePath = joinPath(folder, "build/iOS/anim.bundle");

    std::error_code ec;
    std::string why;
    // A received project may hold links where the export writes: refused before anything goes.
    // The bundle of an earlier run goes first: a run that fails leaves none.
    if (!mx::checkProjectFolders(folder, &why) || !mx::clearFolderSafely(animFolder, &why) ||
        !mx::removeFileSafely(zipPath, &why) || !mx::removeFileSafely(bundlePath, &why)) {
        mxTrace("packAnim: %s\n", why.c_str());
        return fail(tr("The animation was not exported: %1").arg(mx::reasonArg(why)));
    }

    // A missing template folder is skipped without a problem; the bundle then holds only the
    // written files.
    if (fileExists(templateFolder)) {
        std::vector<std::string> files;
        listFilesRecursive(templateFolder + "/", files);
        mxTrace("file count:%d\n", int(files.size()));
        for (const std::string& file : files) {
            mxTrace("copyfile:%s\n", file.c_str());
            std::string dir, name, ext;
            splitPath(file, dir, name, ext);
            // Files of sub-folders land directly in the animation folder; a later name wins.
            if (!mx::copyFileQuickly(file, animFolder + "/" + name + ext, &why)) {
                mxTrace("packAnim: can not copy %s: %s\n", file.c_str(), why.c_str());
                return fail(tr("Template file %1 could not be copied: %2").arg(mx::verbatim(file), mx::reasonArg(why)));
            }
        }
    }

    // The animation arrays are complete only once no export thread runs.
    while (readExportRunningCount() != 0) {
        // The message lasts 500 ms, as long as one poll, so it stays up while the loop waits; the
        // wait has no time limit.
        status->showMessage(PackController::tr("Waiting For Animation Export").toStdString(), 500);
        mxTrace("Waiting For Animation Export\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Every animation item writes the same files: the bundle holds the last one's keys.
    const Item_anim* last = nullptr;
    for (const Item* item : holder->m_lst_items) {
        if (!item || item->getType() != ItemType_anim)
            continue;
        // The type check alone is not relied on: an item that is not really an Item_anim is
        // skipped.
        if (const auto* anim = dynamic_cast<const Item_anim*>(item)) {
            if (!writeAnimationItem(*anim, animFolder))
                return fail(tr("The files of the animation %1 could not be written in %2.")
                                .arg(mx::verbatim(anim->getName()), mx::verbatim(animFolder)));
            // Each item overwrites the same file names, so only the last one written decides the
            // key limit below.
            last = anim;
        }
    }
    // With no animation item the count is 0, the limit passes and the template files alone are
    // zipped.
    const long long keys = last ? tavo::animationKeyFloats(last->m_frameCount, last->m_boneCount) : 0;
    // The check runs after the files were written; on failure they stay in the anim folder but no
    // zip or bundle is made.
    if (keys > tavo::kMaxKeyFloats)
        return fail(tr("The animation %1 holds %2 key values (%3 frames of %4 bones), more than the preview reads "
                       "(%5).")
                        .arg(mx::verbatim(last->getName()))
                        .arg(keys)
                        .arg(last->m_frameCount)
                        .arg(last->m_boneCount)
                        .arg(tavo::kMaxKeyFloats));
    return zipAnimationBundle(animFolder, zipPath, bundlePath);
}

// Callable on its own: it removes the old zip, makes its folder, runs 7-Zip inside animFolder,
// checks the result, then copies the zip's bytes to bundlePath.
bool PackController::zipAnimationBundle(const std::string& animFolder, const std::string& zipPath,
                                        const std::string& bundlePath)
{
    auto status = StatusBarController::instance();
    auto fail = [](const QString& why) {
        addProblem(why);
        return false;
    };
    std::error_code ec;
    std::string why;
    mxTrace("delete zip:%s\n", toBackslashPath(zipPath).c_str());
    // The old zip is removed again here, since 7-Zip's "a" would add to an existing archive
    // instead of replacing it.
    if (!mx::removeFileSafely(zipPath, &why) || !mx::makeFoldersSafely(fs::path(zipPath).parent_path().string(), &why)) {
        mxTrace("packAnim: can not remove the old zip %s: %s\n", zipPath.c_str(), why.c_str());
        return fail(tr("The zip file %1 could not be written: %2").arg(mx::verbatim(zipPath), mx::reasonArg(why)));
    }

    // An empty path means no archiver was found; the problem asks the user to install one.
    const std::string archiver = findArchiver();
    if (archiver.empty()) {
        mxTrace("packAnim: no 7-Zip found (data/tools/7z, 7zz or 7z)\n");
        return fail(tr("7-Zip was not found; install 7zip."));
    }
    // 7-Zip expands the wildcard itself; the names are stored without the folder.
    // -snl: a link in the folder is stored as a link, never followed.
    const std::vector<std::string> args{"a", "-tzip", "-y", "-snl", fs::absolute(zipPath, ec).string(), "*"};
    mxTrace("command: %s a -tzip -y -snl %s *\n", archiver.c_str(), zipPath.c_str());
    // The working folder is animFolder so that "*" names its contents; that is why the zip path
    // above is made absolute.
    const mxos::ProcessResult result = mxos::ProcessRunner::run(archiver, args, animFolder, kZipTimeoutMs);
    // Progress is added whether or not the archiver succeeded.
    status->addProgress(100);
    // 1 is a warning (for example a file that could not be read); 2 and above are errors.
    if (result.exitCode < 0 || result.exitCode >= 2 || !fileExists(zipPath)) {
        mxTrace("packAnim: 7-Zip failed with code %d\n%s\n", result.exitCode, result.stdErr.c_str());
        // A failed run may leave a partial archive, which is removed so no broken zip stays.
        mx::removeFileSafely(zipPath);
        return fail(tr("7-Zip could not write %1 (exit code %2).").arg(mx::verbatim(zipPath)).arg(result.exitCode));
    }
    // As the pack's bundles: kept only when the preview's reader takes the zip.
    const PackResult loads = mxpack::checkZippedBundle(zipPath);
    // A zip the preview's reader rejects is removed and its reader's error is the reported
    // problem.
    if (!loads.ok) {
        mx::removeFileSafely(zipPath);
        return fail(loads.error);
    }
    std::vector<char> bytes;
    // The bundle is a byte-for-byte copy of the checked zip.
    const bool read = readFileBytes(zipPath, bytes);
    mxTrace("zip file:%s \n -size:%d\n", zipPath.c_str(), int(bytes.size()));
    // A folder that cannot be made is not reported here; it shows up as the failed write below.
    mx::makeFoldersSafely(fs::path(bundlePath).parent_path().string());
    if (!read || !writeBytes(bundlePath, std::string(bytes.begin(), bytes.end()))) {
        mxTrace("packAnim: can not write %s\n", bundlePath.c_str());
        return fail(tr("The animation bundle %1 could not be written.").arg(mx::verbatim(bundlePath)));
    }
    // Progress goes back to zero only on success; the failure paths leave it where it stood.
    status->setProgress(0);
    return true;
}
