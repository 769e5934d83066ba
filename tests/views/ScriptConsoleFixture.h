#pragma once
// A shown JavaScript console with the recording SDK behind it, and the two ways to run a script:
// Run All, and Run Selected over part of the editor's text.
#include "views/ScriptDebugDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QTextCursor>
#include <QTextEdit>

#include "platform/tavo/tavo.h"
#include "support/TempRoot.h"

namespace mxtest {

class ScriptConsoleFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "the console is a dialog (no display)";
        mxTestReset();
        m_dialog = std::make_unique<ScriptDebugDialog>();
        m_dialog->show();
        m_editor = m_dialog->findChild<QTextEdit*>("p_tedt_script");
        ASSERT_NE(m_editor, nullptr);
    }
    void TearDown() override { mxTestReset(); }

    /// Runs the whole script with Run All and returns what it added to the output.
    std::string runAll(const std::string& script)
    {
        const size_t before = m_dialog->outputText().size();
        m_editor->setPlainText(QString::fromStdString(script));
        m_dialog->OnRunAll();
        return m_dialog->outputText().substr(before);
    }
    /// Selects [start, end) of the editor's text (end -1: to the end) and runs it with Run
    /// Selected; returns what it added to the output.
    std::string runSelected(int start, int end = -1)
    {
        const size_t before = m_dialog->outputText().size();
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(start);
        if (end < 0)
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        else
            cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
        m_dialog->OnRunSelected();
        return m_dialog->outputText().substr(before);
    }

    std::unique_ptr<ScriptDebugDialog> m_dialog;
    QTextEdit* m_editor = nullptr;
};

} // namespace mxtest
