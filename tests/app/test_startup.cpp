// The editor started as a user starts it: the chooser comes up and the main window is built
// without the live preview's face-tracking library (dlib and BLAS behind it), which only the first
// use of the preview loads.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QProcess>

#include "AppTestSupport.h"

namespace fs = std::filesystem;

namespace {

/// The text of /proc/<pid>/maps: every file the process has mapped.
std::string mappedFiles(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Startup, TheRunningEditorHasNotLoadedThePreviewLibrary)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    apptest::prepareRuntimeRoot(root);
    QProcess editor;
    editor.setWorkingDirectory(QString::fromStdString(root.path()));
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QString::fromStdString(std::string(MX_RUNTIME_DIR) + "/MxEditor"), {});
    ASSERT_TRUE(editor.waitForStarted(30000));
    // The main window makes the default project folder while it is built, after the chooser is up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(root.file("Projects/default/build/iOS")) && std::chrono::steady_clock::now() < end &&
           editor.state() == QProcess::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(root.file("Projects/default/build/iOS"))) << "the main window was not built";
    // Let the constructor finish and the window settle before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(editor.state(), QProcess::Running);
    const std::string maps = mappedFiles(editor.processId());
    editor.kill();
    editor.waitForFinished(10000);
    ASSERT_NE(maps.find("libQt5Widgets"), std::string::npos) << "the maps could not be read";
    for (const char* lib : {"libtavo.so", "libdlib"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded at start-up";
}

} // namespace
