#pragma once

// A main-window form with a tree controller over a temporary program folder. The reference
// meshes come from the repository's data/ref; projects are made below the temporary folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "support/FakePrompt.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"
#include "tree/TreeViewController.h"
#include "ui_MxEditor.h"

namespace mxtest {

class TreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs a display for the form's widgets";
        holder = MainDataHolder::getInstance();
        static const bool loaded = holder->init(MX_SOURCE_DIR);
        (void)loaded;
        holderReset.emplace();
        holder->m_rootPath = root.path();
        holder->m_dataPath = root.path() + "/data";
        holder->m_projectsPath = root.path() + "/Projects";
        holder->m_templatePath = root.path() + "/data/tools/templates/default";
        std::filesystem::create_directories(holder->m_templatePath);
        std::filesystem::create_directories(holder->m_projectsPath);
        holder->m_projectType = ProjectType_2D3D | ProjectType_Sarvik;
        holder->m_bundleType = BundleType_none;
        holder->m_bodyType = BodyType_Male;
        holder->m_projectName = "default";
        holder->m_textureFormat = 0;
        holder->m_etcHighQuality = 0;
        holder->m_templateName = "default";
        holder->m_paramFile.clear();
        holder->m_modelParams.clear();
        holder->m_globalParams.clear();
        prompt.answerWhenExhausted = 0;  // every box: its first button
        oldPrompt = Prompt::setInstance(&prompt);
        ui.setupUi(&window);
        tree = std::make_unique<TreeViewController>(&ui);
        tree->setupTreeGroups();
    }

    void TearDown() override
    {
        if (tree) {
            tree->clearCurrentProject();
            tree.reset();
        }
        if (holder) {
            while (!holder->m_lst_items.empty())
                holder->deleteItem(holder->m_lst_items.back());
        }
        Prompt::setInstance(oldPrompt);
    }

    QTreeWidget* view() const { return ui.p_tree_scene; }
    QTreeWidgetItem* group(int g) const { return view()->topLevelItem(g); }

    /// Adds an item to a group (as "Add Child" on its group row) and gives it a name.
    QTreeWidgetItem* add(int g, const std::string& name = std::string())
    {
        view()->clearSelection();
        group(g)->setSelected(true);
        QTreeWidgetItem* row = tree->onTreeViewAddItem(-1);
        if (row && !name.empty()) {
            select(row);
            tree->onItemUpdateName(name);
        }
        return row;
    }

    void select(QTreeWidgetItem* row)
    {
        view()->clearSelection();
        row->setSelected(true);
    }

    Item* item(QTreeWidgetItem* row) const { return tree->itemOf(row); }
    Item_2d* item2d(QTreeWidgetItem* row) const { return dynamic_cast<Item_2d*>(item(row)); }

    std::vector<std::string> childTexts(QTreeWidgetItem* row) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < row->childCount(); ++i)
            out.push_back(row->child(i)->text(0).toStdString());
        return out;
    }

    /// The 2D and AR rows the project tests start from: a group "grp" of "m1" and "m2", an item
    /// "plain" whose fields differ from the defaults, and an AR item "face"; both show tex.
    void addSample2dAndArItems(const std::string& tex)
    {
        QTreeWidgetItem* m1 = add(TreeGroup_2D, "m1");
        select(m1);
        tree->onTreeViewInsertGroupItem();
        QTreeWidgetItem* g = m1->parent();
        select(m1);
        QTreeWidgetItem* m2 = tree->onTreeViewAddItem(-1);
        select(m2);
        tree->onItemUpdateName("m2");
        select(g);
        tree->onItemUpdateName("grp");
        Item_2d* plain = item2d(add(TreeGroup_2D, "plain"));
        plain->setTexPath(tex);
        plain->setFlipHorizontal(true);
        plain->setX(12.5f);
        plain->setY(-3.0f);
        plain->setWidth(90.0f);
        plain->setHeight(45.0f);
        plain->setLoopType(LoopType_loop1stay);
        plain->setLoopCnt(4);
        plain->setStartAction("smile");
        plain->m_triggerNextNodes = {"m1", "m2"};
        auto* face = static_cast<Item_ar*>(item(add(TreeGroup_AR, "face")));
        face->setTexPath(tex);
        face->setAdvBlend(true);
        face->setWrapAR(true);
    }

    // Declared first, so the holder is reset after everything else ended; made once the holder
    // holds the reference meshes, so that their paths are what comes back.
    std::optional<HolderReset> holderReset;
    TempRoot root;
    std::shared_ptr<MainDataHolder> holder;
    FakePrompt prompt;
    Prompt* oldPrompt = nullptr;
    QMainWindow window;
    Ui_MxEditorClass ui;
    std::unique_ptr<TreeViewController> tree;
};

} // namespace mxtest
