#pragma once

// The main window built over a copy of the shipped runtime folder, for tests that drive it as a
// user does.
#include <memory>
#include <string>

#include <QTest>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "app/Language.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/MainDataHolder.h"
#include "platform/tavo/tavo.h"
#include "tree/TreeViewController.h"
#include "views/BaseMeshViewer.h"

namespace apptest {

/// Adds a row to a group of the item tree (TreeGroup_*) as the user does: the group selected,
/// then "+". The new row is left selected and, when a name is given, renamed. Null when the tree
/// added no row.
inline QTreeWidgetItem* addRow(MxEditor& editor, int group, const std::string& name = std::string())
{
    TreeViewController& tc = editor.treeController();
    QTreeWidget* tree = editor.form()->p_tree_scene;
    tree->clearSelection();
    tree->topLevelItem(group)->setSelected(true);
    QTreeWidgetItem* row = tc.onTreeViewAddItem(-1);
    if (row) {
        tree->clearSelection();
        row->setSelected(true);
        if (!name.empty())
            tc.onItemUpdateName(name);
    }
    return row;
}

/// Puts back what a window leaves in the process beyond itself (the shared scene and its
/// selection, the data holder's items, the installed catalogue, the preview library's test
/// hooks), as a new program has it.
inline void resetProcessState()
{
    BaseMeshViewer::clearSelection();
    BaseMeshViewer::detachAll();
    MainDataHolder::getInstance()->resetState();
    language::uninstall();
    mxTestReset();
}

/// The main window with its drop handling reachable: a synthetic drop event sent through the
/// application never arrives without a drag under way.
class DropEditor final : public MxEditor
{
public:
    using MxEditor::dragEnterEvent;
    using MxEditor::dropEvent;
};

/// A working folder holding a copy of the shipped runtime data (the window writes its language
/// choice and logs beside it), with the main window built in it.
class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        // Every test starts as the editor does: no items in the data holder (nor their meshes in the
        // views), no catalogue installed (the window then puts in the language its fresh
        // configuration holds).
        BaseMeshViewer::detachAll();
        MainDataHolder::getInstance()->resetState();
        language::uninstall();
        prepareRuntimeRoot(m_root);
        m_guard = std::make_unique<PromptGuard>(&m_prompt);
        m_editor = std::make_unique<DropEditor>();
        m_ui = m_editor->form();
        m_holder = MainDataHolder::getInstance();
    }
    void TearDown() override
    {
        if (m_editor) {
            m_editor->hide();
            // The project's items go with the window that shows them, as a project closed does.
            m_editor->treeController().clearCurrentProject();
        }
        m_editor.reset();
        m_guard.reset();
        // The next test's window starts from no items: the process-wide scene and data holder
        // outlive the window (the scene's nodes name the items' meshes, so they go first), and so
        // does what another window of the test showed.
        resetProcessState();
    }

    /// Writes Projects/<name>/<name>.mxproj with the given members and opens it.
    void open(const std::string& name, const std::string& members)
    {
        const std::string path = m_root.write("Projects/" + name + "/" + name + ".mxproj",
                                              "{\"projectname\":\"" + name + "\"" + members + "}");
        m_editor->openProject(path);
    }

    /// Every message box text so far, one a line.
    std::string said() const
    {
        std::string out;
        for (const auto& a : m_prompt.asked)
            out += a.text.toStdString() + "\n";
        return out;
    }

    /// Lets the window's 100 ms set-up timers run.
    static void settle(int ms = 250) { QTest::qWait(ms); }

    mxtest::TempRoot m_root;
    FakePrompt m_prompt;
    std::unique_ptr<PromptGuard> m_guard;
    std::unique_ptr<DropEditor> m_editor;
    Ui_MxEditorClass* m_ui = nullptr;
    std::shared_ptr<MainDataHolder> m_holder;
};

} // namespace apptest
