#pragma once

// Shared pieces of the application tests: the scripted prompt, a working folder like the
// runtime folder, and a release check that never leaves the machine.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/Language.h"
#include "app/NetController.h"
#include "support/FakePrompt.h"
#include "support/TempRoot.h"

namespace apptest {

using mxtest::FakePrompt;
using mxtest::PromptGuard;

/// Every release check of the test program gets an empty error reply instead of the network.
class OfflineReleaseCheck : public ::testing::Environment
{
public:
    void SetUp() override
    {
        NetController::setReplyInjector([](const QString&) {
            NetController::InjectedReply reply;
            reply.status = 0;
            reply.error = QStringLiteral("offline test");
            return reply;
        });
    }
};

/// After every test the interface language catalogue a window installed is removed again, so
/// that the next test of the same program starts with the source texts, as a new process would.
class LanguageReset : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo&) override { language::uninstall(); }
};

inline const bool g_languageResetAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LanguageReset);
    return true;
}();

/// A working folder like the runtime folder: log/, style sheets, configuration, face actions.
inline void prepareAppRoot(mxtest::TempRoot& root)
{
    namespace fs = std::filesystem;
    fs::create_directories(root.file("log"));
    fs::create_directories(root.file("Projects"));
    for (const char* file : {"data/qt/scrollbar.qss", "data/qt/scrollbarh.qss",
                             "data/config/mxconfig.json", "data/config/version.json",
                             "data/tools/actions.json", "data/tools/actions_en.json",
                             "data/qt/icon/128.png"})
        root.copyShipped(file);
    root.cd();
    QApplication::setQuitOnLastWindowClosed(false);
}

/// A working folder holding a copy of the shipped runtime data (build/runtime/data), with empty
/// log/ and Projects/ folders; the editor may write beside the copy.
inline void prepareRuntimeRoot(mxtest::TempRoot& root)
{
    namespace fs = std::filesystem;
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root.file("data"), fs::copy_options::recursive);
    fs::create_directories(root.file("log"));
    fs::create_directories(root.file("Projects"));
    root.cd();
    QApplication::setQuitOnLastWindowClosed(false);
}

#define MX_NEED_DISPLAY()                                                                      \
    do {                                                                                       \
        if (!mxtest::haveDisplay())                                                            \
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";                         \
    } while (0)

} // namespace apptest
