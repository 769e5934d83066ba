// Rows that are in the tree but missing from the row-to-item map: the operations that take such
// a row enter it into the map (with the project's item of its name, or with no item), and every
// later reader of the map copes with an entry that has no item.
#include "TreeFixture.h"

#include <QTreeWidget>

#include <string>

namespace {

using mxtest::TreeFixture;

/// Rows of the tree with the given text, anywhere.
int rowsNamed(QTreeWidget* view, const char* text)
{
    return view->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive, 0).size();
}

/// A row put into a group of the tree behind the controller's back, before the group's "+" row.
QTreeWidgetItem* strayRow(QTreeWidgetItem* group, const char* text)
{
    auto* row = new QTreeWidgetItem(QStringList(QString::fromUtf8(text)));
    group->insertChild(0, row);
    return row;
}

TEST_F(TreeFixture, AGlobalParamsRowMissingFromTheMapGetsAnEntryNotASecondRow)
{
    TemplateParam g;
    g.m_paramName = "gscale";
    holder->m_globalParams = {g};
    QTreeWidgetItem* stray = strayRow(group(TreeGroup_3D), "Global Params");
    ASSERT_EQ(tree->itemMap().count(stray), 0u);

    tree->setup3dParam();
    EXPECT_EQ(rowsNamed(view(), "Global Params"), 1);
    ASSERT_EQ(tree->itemMap().count(stray), 1u);
    auto* it = dynamic_cast<Item_3d*>(tree->itemOf(stray));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->getName(), "Global Params");
    EXPECT_EQ(it->getNodeType(), Item3dNodeType_global);
    EXPECT_EQ(it->m_paramIndex.count("gscale"), 1u);
    int globals = 0;
    for (Item* item : holder->m_lst_items)
        globals += item->getName() == "Global Params";
    EXPECT_EQ(globals, 1);

    // A second layout finds the entry and adds nothing.
    tree->setup3dParam();
    EXPECT_EQ(rowsNamed(view(), "Global Params"), 1);
    EXPECT_EQ(tree->itemOf(stray), it);
}

TEST_F(TreeFixture, TheHeadNameEntersAMissingRowWithTheItemOfItsName)
{
    // The project holds an animation item "walk" whose row the map lost.
    Item* walk = holder->createItem(ItemType_anim);
    ASSERT_NE(walk, nullptr);
    walk->setName("walk");
    QTreeWidgetItem* row = strayRow(group(TreeGroup_Anim), "walk");
    select(row);
    tree->onAnimUpdateHead("Head_jnt");
    EXPECT_EQ(tree->itemOf(row), walk);
    EXPECT_EQ(static_cast<Item_anim*>(walk)->m_headNode, "Head_jnt");
    EXPECT_EQ(ui.p_text_head->text(), QStringLiteral("Head_jnt"));
    EXPECT_TRUE(tree->isModified());
}

TEST_F(TreeFixture, EntriesWithoutItemAreSafeForEveryReader)
{
    ASSERT_TRUE(tree->createProject("stray"));
    tree->setup3dParam();
    ASSERT_NE(add(TreeGroup_2D, "sticker"), nullptr);
    // A row of no item in each group that has a "+" row: the head name enters it without item.
    for (int g : {TreeGroup_2D, TreeGroup_3D, TreeGroup_Anim}) {
        QTreeWidgetItem* row = strayRow(group(g), "ghost");
        select(row);
        tree->onAnimUpdateHead("Head");
        ASSERT_EQ(tree->itemMap().count(row), 1u);
        EXPECT_EQ(tree->itemOf(row), nullptr);
        // Nothing to edit: the trigger-next dialog does not open on it (it would block here).
        tree->onTriggerNextBtn();
    }
    // Saving, a new project and clearing walk the map (the sanitizers catch a null use).
    EXPECT_TRUE(tree->saveProject());
    mxtest::FakePrompt& p = prompt;
    p.answerOk = true;
    p.answerText = "fresh";
    tree->onNewProject();
    EXPECT_EQ(rowsNamed(view(), "ghost"), 0);
    EXPECT_EQ(rowsNamed(view(), "sticker"), 0);
    EXPECT_EQ(rowsNamed(view(), "Global Params"), 1);
    strayRow(group(TreeGroup_2D), "ghost2");
    select(group(TreeGroup_2D)->child(0));
    tree->onAnimUpdateHead();
    tree->clearCurrentProject();
    EXPECT_TRUE(tree->itemMap().empty());
    EXPECT_EQ(rowsNamed(view(), "ghost2"), 0);
    EXPECT_EQ(rowsNamed(view(), "Global Params"), 0);
}

} // namespace
