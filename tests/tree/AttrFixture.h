#pragma once
// Shared set-up of the attribute panel tests: the main window's form on a plain window, the
// panel wired as the main window wires it, and items made by hand in the data holder.

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"
#include "tree/AttrController.h"
#include "views/BaseMeshViewer.h"
#include "ui_MxEditor.h"

class AttrFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "no display";
        m_window = std::make_unique<QMainWindow>();
        m_ui.setupUi(m_window.get());
        m_attr = std::make_unique<AttrController>(&m_ui);
        QObject::connect(m_attr.get(), &AttrController::itemModified, [this] { ++m_modified; });
        wire();
        m_attr->fillFaceActionCombos({QStringLiteral("blink"), QStringLiteral("smile")});
    }

    void TearDown() override
    {
        if (m_attr)
            m_attr->showUI(nullptr);
        BaseMeshViewer::clearSelection();
        BaseMeshViewer::detachAll();
        auto holder = MainDataHolder::getInstance();
        for (Item* item : m_items)
            holder->deleteItem(item);
        m_items.clear();
    }

    /// Connects the page widgets to the panel's slots as the main window does.
    void wire()
    {
        AttrController* a = m_attr.get();
        for (QCheckBox* w : m_ui.p_Attrs->findChildren<QCheckBox*>())
            QObject::connect(w, SIGNAL(toggled(bool)), a, SLOT(onChkChanged(bool)));
        for (QDoubleSpinBox* w : m_ui.p_Attrs->findChildren<QDoubleSpinBox*>())
            QObject::connect(w, SIGNAL(valueChanged(double)), a, SLOT(onSpinValueChanged(double)));
        for (QSpinBox* w : m_ui.p_Attrs->findChildren<QSpinBox*>())
            QObject::connect(w, SIGNAL(valueChanged(int)), a, SLOT(onIntSpinValueChanged(int)));
        for (QComboBox* w : m_ui.p_Attrs->findChildren<QComboBox*>()) {
            if (w == m_ui.p_combo_item_anim)
                QObject::connect(w, SIGNAL(activated(QString)), a, SLOT(onCurrentAnimChanged(QString)));
            else
                QObject::connect(w, SIGNAL(currentIndexChanged(int)), a, SLOT(onCurrentIndexChanged(int)));
        }
    }

    template <class T>
    T* addItem(int type, const std::string& name)
    {
        auto* item = new T();
        item->setType(type);
        item->setName(name);
        MainDataHolder::getInstance()->m_lst_items.push_back(item);
        m_items.push_back(item);
        return item;
    }

    /// A 2D item with a quad in the shared scene, selected in the edit views.
    Item_2d* add2d(const std::string& name)
    {
        auto* it = addItem<Item_2d>(ItemType_2d, name);
        auto* quad = new ObjMesh();
        quad->setName(name);
        it->setQuad(quad);
        BaseMeshViewer::attachMesh(quad);
        BaseMeshViewer::selectMesh(quad, true);
        return it;
    }

    Item_3d* add3d(const std::string& name, int nodeType, bool select)
    {
        auto* it = addItem<Item_3d>(ItemType_3d, name);
        it->setNodeType(nodeType);
        auto* mesh = new ObjMesh();
        mesh->setName(name);
        it->setMesh(mesh);
        BaseMeshViewer::attachMesh(mesh);
        if (select)
            BaseMeshViewer::selectMesh(mesh, true);
        return it;
    }

    void show(Item* item)
    {
        m_attr->showUI(item);
        m_attr->updateUI();
    }

    mxtest::HolderReset m_holderReset;  // made first, so the holder is reset after everything else ends
    std::unique_ptr<QMainWindow> m_window;
    Ui_MxEditorClass m_ui{};
    std::unique_ptr<AttrController> m_attr;
    std::vector<Item*> m_items;
    int m_modified = 0;
};
