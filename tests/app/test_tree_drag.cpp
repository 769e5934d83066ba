// Rows of the item tree dragged with the mouse, as the designer drags them: the pointer is moved
// and its button pressed and released through the X server's test extension, so the drag runs in
// the platform's own drag loop exactly as under a real hand. What is checked is the tree the user
// then sees, the project file the save writes, and what a refused drop says.
#include <functional>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <rapidjson/document.h>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/gui/StatusBarController.h"
#include "platform/io/JsonParse.h"
#include "tree/WorkspaceTreeWidget.h"

// The X headers come last: their macros would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Status
#undef Bool

using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// The rows under "2D" as the tree shows them: "a g[m1 m2] b +".
std::string shownRows(QTreeWidgetItem* g2d)
{
    std::string s;
    for (int i = 0; i < g2d->childCount(); ++i) {
        QTreeWidgetItem* row = g2d->child(i);
        s += (i ? " " : "") + row->text(0).toStdString();
        if (row->childCount() == 0)
            continue;
        s += "[";
        for (int j = 0; j < row->childCount(); ++j)
            s += (j ? " " : "") + row->child(j)->text(0).toStdString();
        s += "]";
    }
    return s;
}

/// The "2D" list of a saved project file with each entry's node type: "a:0 g:1[m1:2 m2:3]".
std::string savedRows(const std::string& text)
{
    rapidjson::Document doc;
    if (!mx::parseJson(text, doc) || !doc.IsObject() || !doc.HasMember("2D") || !doc["2D"].IsArray())
        return "(no 2D list)";
    const auto& list = doc["2D"];
    auto entry = [&](rapidjson::SizeType i) {
        const auto& e = list[i];
        return std::string(e.HasMember("itemname") ? e["itemname"].GetString() : "?") + ":" +
               std::to_string(e.HasMember("nodetype") ? e["nodetype"].GetInt() : -1);
    };
    std::string s;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        s += (i ? " " : "") + entry(i);
        const int members = list[i].HasMember("childcnt") ? list[i]["childcnt"].GetInt() : 0;
        if (members <= 0)
            continue;
        s += "[";
        for (int j = 0; j < members && i + 1 < list.Size(); ++j)
            s += (j ? " " : "") + entry(++i);
        s += "]";
    }
    return s;
}

/// The real pointer of the X server the tests run on, moved and clicked through its test
/// extension: a drag started with it runs the platform's drag loop as a user's drag does (events
/// made up inside Qt never reach that loop).
class RealPointer
{
public:
    RealPointer() : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    ~RealPointer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    RealPointer(const RealPointer&) = delete;
    RealPointer& operator=(const RealPointer&) = delete;

    bool usable() const { return m_display != nullptr; }

    /// A click of the left button at a point of widget.
    void click(QWidget* widget, QPoint at)
    {
        const QPoint p = onScreen(widget, at);
        XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(50);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(50);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(100);
    }

    /// Presses the left button at from (a point of widget), drags to to and releases it there.
    /// Each step waits for the one before to be handled; the steps go on inside the drag's own
    /// event loop. True when every step ran.
    bool drag(QWidget* widget, QPoint from, QPoint to)
    {
        const QPoint a = onScreen(widget, from), b = onScreen(widget, to);
        std::vector<std::function<void()>> steps;
        auto moveTo = [&](QPoint p) {
            steps.push_back([this, p] { XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime); });
        };
        // The pointer comes in over the row and rests there before the button goes down.
        moveTo(a + QPoint(3, 0));
        moveTo(a);
        moveTo(a);
        steps.push_back([this] { XTestFakeButtonEvent(m_display, 1, True, CurrentTime); });
        // Past the start distance first, then on to the target in a few moves, resting there.
        for (int dy : {2, 6, 12, 20})
            moveTo(a + QPoint(0, b.y() >= a.y() ? dy : -dy));
        for (int i = 1; i <= 6; ++i)
            moveTo(a + (b - a) * i / 6);
        moveTo(b + QPoint(1, 0));
        moveTo(b);
        moveTo(b);
        steps.push_back([this] { XTestFakeButtonEvent(m_display, 1, False, CurrentTime); });

        size_t next = 0;
        QTimer timer;
        timer.setInterval(40);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (next < steps.size()) {
                steps[next++]();
                XFlush(m_display);
            } else {
                timer.stop();
            }
        });
        timer.start();
        for (int i = 0; i < 250 && timer.isActive(); ++i)
            QTest::qWait(20);
        // The drop lands once the release has gone through the drag loop.
        QTest::qWait(300);
        if (timer.isActive()) {
            timer.stop();
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
            XFlush(m_display);
            return false;
        }
        return true;
    }

private:
    /// A point of widget in the root window's coordinates, as the X server places the window.
    QPoint onScreen(QWidget* widget, QPoint p) const
    {
        QWidget* top = widget->window();
        const QPoint inTop = widget->mapTo(top, p);
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_display, static_cast<::Window>(top->winId()), DefaultRootWindow(m_display),
                              inTop.x(), inTop.y(), &x, &y, &child);
        return QPoint(x, y);
    }

    Display* m_display;
};

class TreeDrag : public apptest::Window
{
};

// ---- rows dragged within and between groups, refused drops ---------------------------------------

/// A designer drags 2D rows: within a group the member moves; a member dragged into another group
/// joins it as its closing member; a group left empty by a drop goes; a drop the tree refuses
/// moves nothing and says why in the status bar. The save writes the tree as it is shown.
TEST_F(TreeDrag, RowsMoveWithTheMouseWhereTheTreeAllowsIt)
{
    RealPointer pointer;
    if (!pointer.usable())
        GTEST_SKIP() << "the X server has no test extension";

    enum Spot { TopEdge, Middle };
    struct Row
    {
        const char* what;
        const char* dragged;
        const char* target;  // a row's name, or "2D" / "3D" for the group rows
        Spot spot;
        std::string shown;   // the rows under "2D" afterwards
        std::string saved;   // the saved "2D" list with node types
        const char* refusal; // the row named in the status bar, or null
    };
    const std::string before = "a g[m1 m2] h[s] b +";
    const std::string savedBefore = "a:0 g:1[m1:2 m2:3] h:1[s:3] b:0";
    const std::vector<Row> rows = {
        {"within a group", "m2", "m1", TopEdge, "a g[m2 m1] h[s] b +", "a:0 g:1[m2:2 m1:3] h:1[s:3] b:0", nullptr},
        {"between groups", "m1", "h", Middle, "a g[m2] h[s m1] b +", "a:0 g:1[m2:3] h:1[s:2 m1:3] b:0", nullptr},
        {"a plain item into a group", "b", "g", Middle, "a g[m1 m2 b] h[s] +", "a:0 g:1[m1:2 m2:2 b:3] h:1[s:3]",
         nullptr},
        {"the last member out: its group goes", "s", "2D", Middle, "a g[m1 m2] b s +", "a:0 g:1[m1:2 m2:3] b:0 s:0",
         nullptr},
        {"a 2D item onto 3D", "a", "3D", Middle, before, savedBefore, "a"},
        {"a group into a group", "g", "h", Middle, before, savedBefore, "g"},
    };

    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    // The first press on a fresh display only takes the pointer into the window.
    pointer.click(m_ui->p_tree_scene->viewport(), QPoint(10, m_ui->p_tree_scene->viewport()->height() - 5));
    auto* tree = static_cast<WorkspaceTreeWidget*>(m_ui->p_tree_scene);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "drag" + std::to_string(n++);
        const std::string file = "Projects/" + name + "/" + name + ".mxproj";
        open(name, ",\"projecttype\":19,\"2D\":["
                   "{\"itemname\":\"a\",\"texpath\":\"\",\"childcnt\":0},"
                   "{\"itemname\":\"g\",\"texpath\":\"\",\"nodetype\":1,\"childcnt\":2},"
                   "{\"itemname\":\"m1\",\"texpath\":\"\",\"nodetype\":2,\"childcnt\":0},"
                   "{\"itemname\":\"m2\",\"texpath\":\"\",\"nodetype\":3,\"childcnt\":0},"
                   "{\"itemname\":\"h\",\"texpath\":\"\",\"nodetype\":1,\"childcnt\":1},"
                   "{\"itemname\":\"s\",\"texpath\":\"\",\"nodetype\":3,\"childcnt\":0},"
                   "{\"itemname\":\"b\",\"texpath\":\"\",\"childcnt\":0}]");
        settle();
        m_ui->actionEnglish->trigger();
        StatusBarController::instance()->showMessage(std::string(), 0);
        tree->expandAll();
        QTreeWidgetItem* g2d = tree->topLevelItem(TreeGroup_2D);
        ASSERT_EQ(shownRows(g2d), before);

        auto rowNamed = [&](const std::string& text) -> QTreeWidgetItem* {
            if (text == "2D")
                return g2d;
            if (text == "3D")
                return tree->topLevelItem(TreeGroup_3D);
            return m_editor->treeController().findItemByName(text);
        };
        QTreeWidgetItem* dragged = rowNamed(row.dragged);
        QTreeWidgetItem* target = rowNamed(row.target);
        ASSERT_TRUE(dragged && target);
        tree->scrollToItem(dragged);
        const QRect from = tree->visualItemRect(dragged);
        const QRect to = tree->visualItemRect(target);
        // The pointer goes on a row's name, near its left end (the column is wider than the tree).
        const QPoint at(to.left() + 12, row.spot == TopEdge ? to.top() + 1 : to.center().y());
        ASSERT_TRUE(tree->viewport()->rect().contains(at)) << "the target row is in view: " << at.x() << "," << at.y() << " in "
            << tree->viewport()->width() << "x" << tree->viewport()->height() << " from " << from.y();
        m_prompt.asked.clear();
        ASSERT_TRUE(pointer.drag(tree->viewport(), QPoint(from.left() + 12, from.center().y()), at));

        EXPECT_EQ(shownRows(g2d), row.shown);
        const QString said = StatusBarController::instance()->message();
        if (row.refusal) {
            EXPECT_TRUE(said.contains(QStringLiteral("\"%1\" cannot be moved there").arg(row.refusal)))
                << said.toStdString();
        } else {
            EXPECT_FALSE(said.contains(QStringLiteral("cannot be moved"))) << said.toStdString();
        }
        EXPECT_TRUE(m_prompt.asked.empty()) << "a drop asks nothing";
        // The button is up again: groups can be collapsed.
        EXPECT_TRUE(tree->itemsExpandable());

        m_ui->actionSave_Project->trigger();
        EXPECT_EQ(savedRows(mxtest::TempRoot::read(m_root.file(file))), row.saved);
    }
}

} // namespace
