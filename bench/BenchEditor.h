#pragma once

// What the benchmarks that work in the main window as a user does share: the editor set up as
// app/main.cpp sets it up, a 2D item given a series of frames, a file imported into a new 3D item
// with the 3D page's mesh button, a row deleted.

#include "bench/BenchWindow.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "app/Resources.h"
#include "core/Item.h"
#include "pack/PackMemory.h"
#include "tree/TreeViewController.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <string>

namespace benchwindow {

/// The editor with the heap, resources and application as app/main.cpp sets them up, shown, its
/// console quiet (the figures go to figures()); runs body(editor, prompt) and returns its status.
template <typename Body>
int withEditor(int argc, char** argv, Body body)
{
    quietConsole();
    mxpack::configureHeap();
    initBuiltInResources();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SilentPrompt prompt;
    Prompt* previous = Prompt::setInstance(&prompt);
    int status = 0;
    {
        MxEditor editor;
        editor.applyStoredLanguage();
        editor.resize(1400, 900);
        editor.show();
        waitMs(300);
        status = body(editor, prompt);
        editor.treeController().setModified(false);
        editor.hide();
    }
    Prompt::setInstance(previous);
    return status;
}

/// A new 2D item of the open project given the series whose first frame is firstFrame (the
/// window copies the series into the project); its row, or null.
inline QTreeWidgetItem* addSeries2d(MxEditor& editor, const std::string& firstFrame)
{
    QTreeWidget* tree = editor.form()->p_tree_scene;
    tree->clearSelection();
    tree->topLevelItem(TreeGroup_2D)->setSelected(true);
    QTreeWidgetItem* row = editor.treeController().onTreeViewAddItem(-1);
    if (!row)
        return nullptr;
    tree->clearSelection();
    row->setSelected(true);
    editor.treeController().applyTextureFile(firstFrame, QString());
    waitMs(300);
    return row;
}

/// file imported into a new 3D item with the 3D page's mesh button; the item's row, or null
/// when the import gave no sub-mesh rows.
inline QTreeWidgetItem* importInto3d(MxEditor& editor, SilentPrompt& prompt, const std::string& file)
{
    TreeViewController& tree = editor.treeController();
    editor.form()->p_tree_scene->clearSelection();
    tree.groupRow(TreeGroup_3D)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    if (!row)
        return nullptr;
    tree.selectItemByName(tree.itemOf(row)->getName());
    prompt.file = QString::fromStdString(file);
    editor.form()->p_btn_mesh_3d->click();
    prompt.file.clear();
    return row->childCount() > 0 ? row : nullptr;
}

/// Deletes row (and the rows below it) as the tree's delete does.
inline void deleteRow(MxEditor& editor, QTreeWidgetItem* row)
{
    editor.form()->p_tree_scene->clearSelection();
    row->setSelected(true);
    editor.treeController().onTreeViewDeleteItem();
}

} // namespace benchwindow
