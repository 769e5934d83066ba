// The "Trigger Next" dialog: which items are offered and how "Ok" and "Cancel" treat the list.
#include <algorithm>

#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "support/TempRoot.h"
#include "tree/TriggerNextCtl.h"

namespace {

// Items made through add are pushed into the shared holder's list and also kept in m_items, so
// TearDown removes and frees exactly these and leaves any other item in the holder alone.
class TriggerNext : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        auto holder = MainDataHolder::getInstance();
        // Each item leaves the singleton's list before it is deleted, so later tests never find a
        // dangling pointer there.
        for (Item* item : m_items) {
            auto& list = holder->m_lst_items;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
            delete item;
        }
    }

    template <class T>
    T* add(int type, const std::string& name, int nodeType = -1)
    {
        auto* item = new T();
        item->setType(type);
        item->setName(name);
        // Only the 2D and 3D kinds get a node type here; a nodeType of -1 keeps the item's
        // default.
        if constexpr (std::is_same_v<T, Item_2d> || std::is_same_v<T, Item_3d>) {
            if (nodeType >= 0)
                item->setNodeType(nodeType);
        }
        MainDataHolder::getInstance()->m_lst_items.push_back(item);
        m_items.push_back(item);
        return item;
    }

    static QStringList texts(QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    static void select(QListWidget* list, const QString& text)
    {
        // value(0) gives nullptr when no row has that text, which leaves the list with no current
        // row.
        list->setCurrentItem(list->findItems(text, Qt::MatchExactly).value(0));
    }

    std::vector<Item*> m_items;
};

/// The dialog's widgets by object name.
struct Form
{
    // Each widget is looked up by object name; a name the dialog lacks leaves that pointer null.
    explicit Form(QDialog& dlg)
        : p_lst_items(dlg.findChild<QListWidget*>("p_lst_items")),
          p_lst_triggernext(dlg.findChild<QListWidget*>("p_lst_triggernext")),
          p_btn_add(dlg.findChild<QPushButton*>("p_btn_add")),
          p_btn_remove(dlg.findChild<QPushButton*>("p_btn_remove")),
          p_btn_ok(dlg.findChild<QPushButton*>("p_btn_ok")),
          p_btn_cancel(dlg.findChild<QPushButton*>("p_btn_cancel"))
    {
    }
    QListWidget* p_lst_items;
    QListWidget* p_lst_triggernext;
    QPushButton* p_btn_add;
    QPushButton* p_btn_remove;
    QPushButton* p_btn_ok;
    QPushButton* p_btn_cancel;
};

TEST_F(TriggerNext, CandidatesDependOnTheEditedKind)
{
    Item_2d* plain = add<Item_2d>(ItemType_2d, "plain", Item2dNodeType_plain);
    add<Item_2d>(ItemType_2d, "group", Item2dNodeType_group);
    add<Item_2d>(ItemType_2d, "member", Item2dNodeType_member);
    add<Item_2d>(ItemType_2d, "last", Item2dNodeType_lastMember);
    add<Item_ar>(ItemType_ar, "mask");
    add<Item_3d>(ItemType_3d, "Global Params", Item3dNodeType_global);
    add<Item_3d>(ItemType_3d, "file", Item3dNodeType_file);
    add<Item_3d>(ItemType_3d, "sub", Item3dNodeType_subMesh);
    auto* anim = add<Item_anim>(ItemType_anim, "Anim");
    add<Item_sarvik>(ItemType_sarvik, "sarv");
    const auto& items = MainDataHolder::getInstance()->m_lst_items;
    using V = std::vector<std::string>;
    EXPECT_TRUE(TriggerNextCtl::candidateNames(nullptr, items).empty());
    // candidateNames scans the whole holder list, which may hold items of other tests, so only
    // names of this fixture's items are kept, in the order candidateNames returns them.
    auto filtered = [&](Item* edited) {
        V out;
        for (const std::string& n : TriggerNextCtl::candidateNames(edited, items)) {
            for (Item* own : m_items)
                if (own->getName() == n)
                    out.push_back(n);
        }
        return out;
    };
    // For a plain 2D item the group, the plain item itself, the AR mask, the sub mesh and the
    // sarvik item are offered, while members, the last member, the global and file 3D rows and the
    // animation are not.
    EXPECT_EQ(filtered(plain), (V{"plain", "group", "mask", "sub", "sarv"}));
    // An animation item is offered the mask, itself and the sarvik item.
    EXPECT_EQ(filtered(anim), (V{"mask", "Anim", "sarv"}));
}

TEST_F(TriggerNext, OkStoresSortedNamesAndCancelKeepsTheList)
{
    Item_2d* edited = add<Item_2d>(ItemType_2d, "self");
    add<Item_2d>(ItemType_2d, "b");
    add<Item_2d>(ItemType_2d, "a");
    // "gone" names no item in the holder, so it stands for a trigger target that was deleted.
    edited->m_triggerNextNodes = {"gone", "b"};

    {
        TriggerNextCtl dlg;
        dlg.setupData(edited);
        const Form f(dlg);
        const Form* ui = &f;
        EXPECT_EQ(dlg.windowTitle(), "Trigger Next");
        EXPECT_TRUE(texts(ui->p_lst_items).contains("self"));  // its own candidate
        EXPECT_EQ(texts(ui->p_lst_triggernext), QStringList{"b"});  // the deleted item is gone
        ui->p_btn_cancel->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        // Cancel leaves the item's stored vector as it was, including the name the dialog did not
        // show.
        EXPECT_EQ(edited->m_triggerNextNodes, (std::vector<std::string>{"gone", "b"}));
    }
    {
        TriggerNextCtl dlg;
        dlg.setupData(edited);
        const Form f(dlg);
        const Form* ui = &f;
        // "b" is added twice but appears once in the expected list, and the order of adding is
        // kept until Ok.
        for (const char* name : {"b", "a", "b", "self"}) {
            select(ui->p_lst_items, name);
            ui->p_btn_add->click();
        }
        EXPECT_EQ(texts(ui->p_lst_triggernext), (QStringList{"b", "a", "self"}));
        select(ui->p_lst_triggernext, "self");
        ui->p_btn_remove->click();
        EXPECT_EQ(texts(ui->p_lst_triggernext), (QStringList{"b", "a"}));
        int modified = 0;
        // Connected only after the edits, so the count measures what Ok emits.
        QObject::connect(&dlg, &TriggerNextCtl::itemModified, [&] { ++modified; });
        ui->p_btn_ok->click();
        EXPECT_EQ(modified, 1);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // After Ok the names are stored sorted, a before b; the string form ends each name with ";",
    // giving "a;b;".
    EXPECT_EQ(edited->m_triggerNextNodes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(edited->getTriggerNextNodesString(), "a;b;");
}

TEST_F(TriggerNext, WithoutAnItemNothingIsFilled)
{
    TriggerNextCtl dlg;
    // With no item there are no candidates, and Ok leaves the dialog's result at Rejected.
    dlg.setupData(nullptr);
    Form ui(dlg);
    EXPECT_EQ(ui.p_lst_items->count(), 0);
    ui.p_btn_ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

} // namespace
