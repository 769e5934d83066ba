// The edit views while the window runs a long job beside them: a pack changes nothing they show,
// so they draw nothing; a large mesh they draw in parts leaves the window free to take a Cancel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "pack/PackController.h"

using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

const std::string kBlendShapes = std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx";

/// Counts the times the display exposes a window (another program's window opening or closing
/// over it on the shared display): the views then draw a frame nobody asked of them.
class Exposures : public QObject
{
public:
    explicit Exposures(const std::vector<BaseMeshViewer*>& views)
    {
        for (BaseMeshViewer* view : views)
            if (QWindow* window = view->window()->windowHandle())
                window->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            ++count;
        return false;
    }
};

class BusyViews : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped())
            return;
        ResourceManager::getInstance()->clearLoaders();
        m_editor->resize(1400, 900);
        m_editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "busy"));
        settle();
    }
    void TearDown() override
    {
        ResourceManager::getInstance()->clearLoaders();
        Window::TearDown();
    }

    std::vector<BaseMeshViewer*> views() const { return {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView}; }
    int paints() const
    {
        int n = 0;
        for (const BaseMeshViewer* view : views())
            n += view->paintCount();
        return n;
    }
    /// Lets the views draw what they were asked to, until none has anything left to draw (a large
    /// mesh takes seconds on the software renderer).
    bool viewsSettled()
    {
        for (int i = 0; i < 3000; ++i) {
            bool changed = false;
            for (BaseMeshViewer* view : views())
                changed = view->repaintIfChanged() || changed;
            if (!changed)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    /// Clicks a row of the tree as the user does.
    void clickRow(QTreeWidgetItem* row)
    {
        QTreeWidget* tree = m_ui->p_tree_scene;
        tree->scrollToItem(row);
        // The tree lays its rows out when the event loop runs next.
        QTest::qWait(20);
        // On the row's name, near its left end (the column is wider than the tree).
        const QRect rect = tree->visualItemRect(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 12, rect.center().y()));
    }
};

// A 2D sticker and a model with blend shapes, the model's row clicked in the tree as the user
// leaves it before packing: during the Pack button's press nothing the views show changes.
TEST_F(BusyViews, ThePackDrawsNothingInTheViews)
{
    ASSERT_NE(addRow(*m_editor, TreeGroup_2D, "sticker"), nullptr);
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_3D, "face");
    ASSERT_NE(row, nullptr);
    m_prompt.files = {QString::fromStdString(kBlendShapes)};
    m_ui->p_btn_mesh_3d->click();
    ASSERT_EQ(row->childCount(), 1) << "the import made no sub-mesh";
    clickRow(row);
    settle();
    ASSERT_TRUE(row->isSelected());

    const std::string bundle = m_root.file("Projects/busy/build/iOS/busy_debug.bundle");
    bool quiet = false;
    // A frame the display asked for (an exposure) is no frame of the pack's: such a press is made
    // again.
    for (int attempt = 0; attempt < 5 && !quiet; ++attempt) {
        ASSERT_TRUE(viewsSettled()) << "the views keep drawing";
        std::filesystem::remove(bundle);
        Exposures exposed(views());
        const int before = paints();
        m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
        m_ui->p_btn_pack_bundle->click();
        ASSERT_TRUE(std::filesystem::exists(bundle)) << "the pack made no bundle; " << said();
        if (exposed.count > 0)
            continue;
        quiet = true;
        EXPECT_EQ(paints(), before) << "frames drawn during the press";
    }
    ASSERT_TRUE(quiet) << "the display kept exposing the window";
}

/// An OBJ of one group: a flat grid of n x n quads (2 n^2 triangles) with texture coordinates.
std::string gridObj(int n)
{
    std::string text = "g grid\n";
    char line[160];
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            std::snprintf(line, sizeof line, "v %.3f %.3f 0\nvt %.4f %.4f\n", 200.0 * i / n - 100.0,
                          200.0 * j / n - 100.0, double(i) / n, double(j) / n);
            text += line;
        }
    const int w = n + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * w + i + 1, b = a + 1, c = a + w + 1, d = a + w;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a, c,
                          c, d, d);
            text += line;
        }
    return text;
}

/// The rows of the tree below a row: text, children and selection, depth first.
std::string treeShown(QTreeWidgetItem* row, int depth = 0)
{
    std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + row->text(0).toStdString() +
                      (row->isSelected() ? " *" : "") + "\n";
    for (int i = 0; i < row->childCount(); ++i)
        out += treeShown(row->child(i), depth + 1);
    return out;
}

std::string treeShown(QTreeWidget* tree)
{
    std::string out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out += treeShown(tree->topLevelItem(i));
    return out;
}

// While an import runs, the views are to draw a large mesh anew, and Cancel is clicked: the window
// takes the click at any moment (its event loop never stands still for long while the views
// draw), the click is answered within half a second, and the tree is as it was before the mesh
// button. The import converts from the FBX loader the editor keeps; the test holds that loader,
// so the conversion waits until Cancel was clicked.
TEST_F(BusyViews, CancelIsAnsweredAtOnceWhileTheViewsDrawALargeMesh)
{
    QTreeWidgetItem* first = addRow(*m_editor, TreeGroup_3D, "first");
    ASSERT_NE(first, nullptr);
    m_prompt.files = {QString::fromStdString(kBlendShapes)};
    m_ui->p_btn_mesh_3d->click();
    ASSERT_EQ(first->childCount(), 1);
    std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader("blendshapes");
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(viewsSettled());

    // 2 x 420^2 triangles: far more than the views draw in one part.
    QTreeWidgetItem* grid = addRow(*m_editor, TreeGroup_3D, "grid");
    ASSERT_NE(grid, nullptr);
    m_prompt.files = {QString::fromStdString(m_root.write("models/grid.obj", gridObj(420)))};
    m_ui->p_btn_mesh_3d->click();
    ASSERT_EQ(grid->childCount(), 1) << "the import made no sub-mesh";
    // Drawn whole once: the software renderer has made what it makes at the first use of a way of
    // drawing (which takes its time once per view).
    ASSERT_TRUE(viewsSettled()) << "the views keep drawing";

    QTreeWidgetItem* second = addRow(*m_editor, TreeGroup_3D, "second");
    ASSERT_NE(second, nullptr);
    const std::size_t itemsBefore = m_holder->m_lst_items.size();
    const std::string shownBefore = treeShown(m_ui->p_tree_scene);

    std::unique_lock<std::recursive_mutex> hold(loader->mutex());
    auto bar = StatusBarController::instance();
    bool redrawn = false, clicked = false;
    int paintsAsked = 0;
    std::chrono::steady_clock::time_point clickedAt, lastTick;
    std::chrono::steady_clock::duration longestStill{};
    int ticks = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (ticks++ > 0)
            longestStill = std::max(longestStill, now - lastTick);
        lastTick = now;
        // The held loader is let go once Cancel was clicked, or after a minute so that a fault
        // cannot hang the test.
        if (hold.owns_lock() && (clicked || ticks >= 12000))
            hold.unlock();
        QPushButton* cancel = bar->cancelButton();
        if (clicked || !cancel || !cancel->isVisible())
            return;
        // The import runs: the views are to draw their scene anew (as after a change they cannot
        // see); once one has begun, Cancel is clicked, whatever they draw then.
        if (!redrawn) {
            BaseMeshViewer::sceneChanged();
            redrawn = true;
            paintsAsked = paints();
        } else if (paints() > paintsAsked) {
            clickedAt = std::chrono::steady_clock::now();
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
    });
    probe.start();
    m_prompt.files = {QString::fromStdString(kBlendShapes)};
    m_ui->p_btn_mesh_3d->click();
    const auto ended = std::chrono::steady_clock::now();
    probe.stop();
    if (hold.owns_lock())
        hold.unlock();

    ASSERT_TRUE(clicked) << "no Cancel button during the import";
    using std::chrono::milliseconds;
    const auto still = std::chrono::duration_cast<milliseconds>(longestStill).count();
    const auto answer = std::chrono::duration_cast<milliseconds>(ended - clickedAt).count();
    // A click made at any moment waits for the loop at most as long as it stood still.
    EXPECT_LE(still + answer, 500) << "ms from a click to the answer: " << still << " ms for the loop to turn, then "
                                   << answer;
    EXPECT_EQ(bar->message(), QCoreApplication::translate("TreeViewController", "Import cancelled; the project is as it was"));
    EXPECT_EQ(second->childCount(), 0);
    EXPECT_EQ(m_holder->m_lst_items.size(), itemsBefore);
    EXPECT_EQ(treeShown(m_ui->p_tree_scene), shownBefore);
    // The views end the drawing of the large mesh.
    EXPECT_TRUE(viewsSettled());
}

} // namespace
