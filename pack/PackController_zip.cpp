#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/StatusBarController.h"
#include "platform/os/ProcessRunner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

int g_sarvikLooks = 11;
int g_sarvikIntervalMs = 1000;

/// The archiver may take long on big bundles; ten minutes is plenty.
constexpr int kArchiverTimeoutMs = 600000;

bool writeBytes(const fs::path &path, const std::vector<char> &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

} // namespace

void PackController::setSarvikWait(int looks, int intervalMs)
{
    g_sarvikLooks = looks;
    g_sarvikIntervalMs = intervalMs;
}

bool PackController::packBundle()
{
    if (g_packProjectName.empty())
        return false;
    auto holder = MainDataHolder::getInstance();
    auto status = StatusBarController::instance();
    const std::string name = holder->m_projectName;
    const std::string packName = g_packProjectName;
    if (!isSafeFileName(name) || !isSafeFileName(packName)) {
        std::printf("invalid project name:%s\n", packName.c_str());
        return false;
    }

    forceCopy();

    const std::string root = holder->m_rootPath;
    const fs::path zip = toSlashPath(joinPath(root, "Projects/" + name + "/zip/" + name + ".zip"));
    const fs::path ios = toSlashPath(
        joinPath(root, "Projects/" + name + "/build/iOS/" + name + "_debug.bundle"));
    const fs::path android = toSlashPath(
        joinPath(root, "Projects/" + name + "/build/Android/" + name + "_debug.mp3"));
    const std::string outGlob = joinPath(root, "Projects/" + packName + "/out") + "/*";

    std::error_code ec;
    fs::create_directories(zip.parent_path(), ec);

    const std::string archiver = findArchiver();
    int exitCode = mxos::ProcessRunner::FailedToStart;
    showProgressNow();
    if (archiver.empty()) {
        std::printf("7-Zip not found (data/tools/7z, 7zz or 7z on PATH)\n");
        addProblem(tr("7-Zip was not found; install 7zip."));
    } else {
        // "a" updates an existing zip; 7-Zip expands the wildcard itself.
        const std::vector<std::string> args = {"a", "-y", "-scsUTF-8", zip.string(), outGlob};
        std::printf("command: %s a -y -scsUTF-8 %s %s\n", archiver.c_str(), zip.string().c_str(),
                    outGlob.c_str());
        exitCode = mxos::ProcessRunner::exec(archiver, args, root, kArchiverTimeoutMs);
        std::printf("7z exit code:%d\n", exitCode);
        if (exitCode == mxos::ProcessRunner::TimedOut)
            addProblem(tr("7-Zip did not finish within %1 minutes and was stopped.")
                           .arg(kArchiverTimeoutMs / 60000));
    }
    status->addProgress(15);

    // Exit code 1 is a warning (e.g. a file that could not be read); 2 and above are errors.
    if (exitCode < 0 || exitCode >= 2 || !fs::is_regular_file(zip, ec)) {
        std::printf("ziping file failed!!!\npath:%s\n", zip.string().c_str());
        addProblem(tr(".zip file no found, zipping file failed"));
        fs::remove(ios, ec);
        return false;
    }

    std::vector<char> bytes;
    if (!readFileBytes(zip.string(), bytes)) {
        std::printf("can not read zip:%s\n", zip.string().c_str());
        fs::remove(ios, ec);
        return false;
    }
    fs::create_directories(ios.parent_path(), ec);
    fs::remove(ios, ec);
    if (!writeBytes(ios, bytes)) {
        std::printf("can not write bundle:%s\n", ios.string().c_str());
        fs::remove(ios, ec);
        return false;
    }
    status->addProgress(25);

    // The Android bundle is the same bytes under the .mp3 name.
    fs::create_directories(android.parent_path(), ec);
    status->addProgress(5);
    std::printf("oldbundle:%s\n", android.string().c_str());
    if (fs::exists(android, ec)) {
        std::printf("std remove %s\n", android.string().c_str());
        fs::remove(android, ec);
    }
    ec.clear();
    fs::copy_file(ios, android, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::printf("can not write android bundle:%s (%s)\n", android.string().c_str(),
                    ec.message().c_str());
        return false;
    }

    std::printf("pack bigtex end\n");
    status->addProgress(4);
    return true;
}

bool PackController::CopySarvikTemplate()
{
    std::printf("copy sarvik template begin\n");
    auto holder = MainDataHolder::getInstance();
    const std::string templateDir = toSlashPath(holder->m_dataPath + "/tools" + "/Sarvik_template");
    const std::string base = holder->m_rootPath + "/Projects/" + holder->m_projectName;
    const fs::path avatar = toSlashPath(base + "/fcopy/sarvik_avatar.bin");
    const fs::path out = toSlashPath(base + "/out/");

    std::error_code ec;
    if (!fs::is_directory(templateDir, ec)) {
        std::printf("copydir not exist\n");
        addProblem(tr("Template folder %1 is missing.").arg(QString::fromLocal8Bit(templateDir.c_str())));
        return false;
    }
    std::printf("copydir:%s\n", templateDir.c_str());
    std::vector<std::string> files;
    listFilesRecursive(templateDir, files);
    std::printf("file count:%d\n", static_cast<int>(files.size()));
    fs::create_directories(out, ec);
    for (const std::string &file : files) {
        std::printf("copyfile:%s\n", file.c_str());
        ec.clear();
        fs::copy_file(file, out / fs::path(file).filename(), fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            std::printf("copy failed %s: %s\n", file.c_str(), ec.message().c_str());
            addProblem(tr("Template file %1 could not be copied: %2")
                           .arg(QString::fromLocal8Bit(file.c_str()),
                                QString::fromLocal8Bit(ec.message().c_str())));
        }
    }

    for (int look = 0; look < g_sarvikLooks; ++look) {
        if (fs::exists(avatar, ec)) {
            std::printf("copy sarvik template end\n");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(g_sarvikIntervalMs));
    }
    showWarning(tr("Warning"), tr("Sarvik file not found, Please add jpg file first!"));
    return false;
}
