// Test entry point: creates the Qt application the tests need before running them.
// With an X display (the test command runs everything under xvfb-run) a QApplication is made, so
// widget and GL tests get a real context; without one a QCoreApplication is enough for the rest.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QtGlobal>

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "TempRoot.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mesa's driver modules are unloaded when the last GL context goes, before LeakSanitizer looks:
// their allocations then come from an "unknown module" that no suppression can name. Taking a
// never-unload reference on every loaded driver module keeps them attributable (and suppressed).
void pinGlDriverModules()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")
                         || std::strstr(name, "libLLVM") || std::strstr(name, "libGLX_mesa"))) {
                // NOLOAD only takes a reference on what is already loaded; it is kept on purpose.
                (void)dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Pins after every test too, since a test that drops the last context would unload the driver.
class PinDriversListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { pinGlDriverModules(); }
};

// True once the X server named by DISPLAY accepts a connection. Under a loaded machine the
// virtual server now and then refuses a connection; a few retries keep that from failing a test.
bool waitForDisplay(const char* display)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        xcb_connection_t* c = xcb_connect(display, nullptr);
        const bool ok = c && !xcb_connection_has_error(c);
        if (c)
            xcb_disconnect(c);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The arguments as the program got them (GoogleTest removes its own flags from argv).
std::vector<char*> g_originalArgs;

// Now and then the virtual X server drops a new connection while many test programs start at
// once, and Qt then ends the program. That says nothing about the test: the program starts over
// (a few times at most) instead of failing it.
void restartWhenTheDisplayFailed(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type != QtFatalMsg || !message.contains(QLatin1String("platform plugin")))
        return;
    const int tries = qEnvironmentVariableIntValue("MX_TEST_DISPLAY_RETRIES");
    if (tries >= 5)
        return;
    qputenv("MX_TEST_DISPLAY_RETRIES", QByteArray::number(tries + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * (tries + 1)));
    execv("/proc/self/exe", g_originalArgs.data());
}

} // namespace

// The editor keeps the user's own state (the key of the recorded origins) under
// $XDG_STATE_HOME; a test program never writes the user's home: its state goes to a folder of
// its own, removed at the end.
struct StateFolder
{
    std::string path;
    StateFolder()
    {
        // A program started over after a display failure takes its first run's folder.
        const char* earlier = std::getenv("XDG_STATE_HOME");
        if (std::getenv("MX_TEST_DISPLAY_RETRIES") && earlier &&
            std::strncmp(earlier, "/tmp/mx-test-state-", 19) == 0) {
            path = earlier;
            return;
        }
        char name[] = "/tmp/mx-test-state-XXXXXX";
        if (mkdtemp(name)) {
            path = name;
            setenv("XDG_STATE_HOME", name, 1);
        }
    }
    ~StateFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

int main(int argc, char** argv)
{
    const StateFolder state;
    g_originalArgs.assign(argv, argv + argc);
    g_originalArgs.push_back(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PinDriversListener);
    std::unique_ptr<QCoreApplication> app;
    const char* display = std::getenv("DISPLAY");
    // A connection the virtual server drops while it is being set up would end the program with
    // SIGPIPE on the next write; ignored, the write fails and the retries of waitForDisplay and restartWhenTheDisplayFailed apply.
    std::signal(SIGPIPE, SIG_IGN);
    if (display && *display && waitForDisplay(display)) {
        qInstallMessageHandler(restartWhenTheDisplayFailed);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(nullptr);
    }
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    std::signal(SIGPIPE, SIG_DFL);
    // Numbers in files are always written with a '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    const int rc = RUN_ALL_TESTS();
    pinGlDriverModules();
    // Every GL context goes before the display connection that the application closes.
    mxtest::runBeforeDisplayCloses();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for here, while the process is still quiet. At exit, the worker threads of
    // OpenCV's thread library end while LeakSanitizer stops the threads to scan them, and its
    // tracer now and then crashes on a thread that is going away. Done here, the check runs once
    // (exit does not repeat it) and fails the program the same way.
    __lsan_do_leak_check();
#endif
    return rc;
}
