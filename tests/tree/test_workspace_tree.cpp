// The item tree widget: the pressed row and the drop signal.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "support/TempRoot.h"
#include "tree/WorkspaceTreeWidget.h"

TEST(WorkspaceTree, PressedRowAndExpandable)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs a display";
    WorkspaceTreeWidget tree;
    auto* top = new QTreeWidgetItem(QStringList("2D"));
    tree.addTopLevelItem(top);
    top->addChild(new QTreeWidgetItem(QStringList("a")));
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QPoint at = tree.visualItemRect(top).center();

    QTest::mousePress(tree.viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(tree.m_pressedItem, nullptr);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree.m_pressedItem, top);
    // A release makes rows expandable again (a drag blocks collapsing).
    tree.setItemsExpandable(false);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(tree.itemsExpandable());
}
