// The edit views while the window runs a long job beside them: a pack changes nothing they show,
// so they draw nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "core/ResourceManager.h"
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
    /// Lets the views draw what they were asked to, until none has anything left to draw.
    bool viewsSettled()
    {
        for (int i = 0; i < 100; ++i) {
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

} // namespace
