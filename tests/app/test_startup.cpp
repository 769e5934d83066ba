// The editor started as a user starts it: the chooser comes up alone, without the main window (it
// is built when a project is opened or created) and without the live preview's face-tracking
// library (dlib and BLAS behind it), which only the first use of the preview loads.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <QProcess>

#include <xcb/xcb.h>

#include <unistd.h>

#include "AppTestSupport.h"

namespace fs = std::filesystem;

namespace {

/// The text of /proc/<pid>/maps: every file the process has mapped.
std::string mappedFiles(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// CPU seconds the process has used so far (user + system); -1 when unknown.
double cpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return fields ? double(user + system) / double(sysconf(_SC_CLK_TCK)) : -1.0;
}

/// Waits until the process has used at most 50 ms of CPU over a whole second (it has nothing left
/// to do); false when that does not happen within the time.
bool waitUntilQuiet(qint64 pid, std::chrono::steady_clock::time_point end)
{
    double before = cpuSeconds(pid);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double now = cpuSeconds(pid);
        if (now < 0)
            return false;
        if (now - before <= 0.05)
            return true;
        before = now;
    }
    return false;
}

/// Watches the display for a top-level window being mapped.
class MapWatch
{
public:
    MapWatch() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~MapWatch() { xcb_disconnect(m_c); }

    /// True once a window that is no menu or tooltip has been mapped, within the time.
    bool waitForMap(std::chrono::steady_clock::time_point end)
    {
        while (!xcb_connection_has_error(m_c) && std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                    && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
                free(event);
                if (mapped)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    xcb_connection_t *m_c;
};

TEST(Startup, TheRunningEditorHasNotLoadedThePreviewLibrary)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    apptest::prepareRuntimeRoot(root);
    MapWatch watch;
    QProcess editor;
    editor.setWorkingDirectory(QString::fromStdString(root.path()));
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QString::fromStdString(std::string(MX_RUNTIME_DIR) + "/MxEditor"), {});
    ASSERT_TRUE(editor.waitForStarted(30000));
    ASSERT_TRUE(watch.waitForMap(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "the chooser did not come up";
    // Whatever the editor does after the chooser is up (a main window built there and then) is
    // done once it is quiet.
    ASSERT_TRUE(waitUntilQuiet(editor.processId(), std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "the editor did not settle";
    ASSERT_EQ(editor.state(), QProcess::Running);
    // The main window makes the default project folder when it is built.
    EXPECT_FALSE(fs::exists(root.file("Projects/default"))) << "the main window was built before it was needed";
    const std::string maps = mappedFiles(editor.processId());
    editor.kill();
    editor.waitForFinished(10000);
    ASSERT_NE(maps.find("libQt5Widgets"), std::string::npos) << "the maps could not be read";
    for (const char* lib : {"libtavo.so", "libdlib"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded at start-up";
}

} // namespace
