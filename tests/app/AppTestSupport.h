#pragma once

// Shared pieces of the application tests: a prompt that answers by script, a working folder
// like the runtime folder, and a release check that never leaves the machine.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/NetController.h"
#include "app/Prompt.h"
#include "support/TempRoot.h"

namespace apptest {

/// Answers every question with the next scripted answer and records what was asked.
class ScriptedPrompt final : public Prompt
{
public:
    struct Asked
    {
        QString title;
        QString text;
        QStringList buttons;
        QSize picture;  ///< size of the picture shown in place of the icon (empty: none)
    };

    std::vector<int> answers;                 ///< ask(): button indexes; -1 when exhausted
    std::vector<QMessageBox::StandardButton> standardAnswers;  ///< askStandard()
    std::vector<QString> files;               ///< openFileName(); empty when exhausted
    std::vector<Asked> asked;

    int ask(QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
            const QStringList& buttons, int, int) override
    {
        asked.push_back({title, text, buttons, {}});
        if (answers.empty())
            return -1;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    int askWithPicture(QWidget* parent, const QPixmap& picture, const QString& title, const QString& text,
                       const QStringList& buttons, int defaultIndex, int escapeIndex) override
    {
        const int answer = ask(parent, QMessageBox::Information, title, text, buttons, defaultIndex, escapeIndex);
        asked.back().picture = picture.size();
        return answer;
    }
    QMessageBox::StandardButton askStandard(QWidget*, QMessageBox::Icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons,
                                            QMessageBox::StandardButton def) override
    {
        asked.push_back({title, text, {}, {}});
        if (standardAnswers.empty())
            return def;
        const auto a = standardAnswers.front();
        standardAnswers.erase(standardAnswers.begin());
        return a;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        if (files.empty())
            return QString();
        const QString f = files.front();
        files.erase(files.begin());
        return f;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString text(QWidget*, const QString&, const QString&, const QString&, bool* ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }
    QColor color(QWidget*, const QColor&, const QString&) override { return {}; }

    QStringList titles() const
    {
        QStringList t;
        for (const Asked& a : asked)
            t << a.title;
        return t;
    }
};

/// Installs a prompt for the lifetime of the guard.
class PromptGuard
{
public:
    explicit PromptGuard(Prompt* prompt) : m_old(Prompt::setInstance(prompt)) {}
    ~PromptGuard() { Prompt::setInstance(m_old); }

private:
    Prompt* m_old;
};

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
