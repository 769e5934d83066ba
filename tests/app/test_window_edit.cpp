// Editing through the real main window: a colour row of the parameter board, a mesh imported with
// the 3D page's mesh button (it must be in sight afterwards), and a handle drag taken back with
// Escape.
#include <cmath>
#include <set>
#include <string>

#include <QColorDialog>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/ObjMesh.h"
#include "tree/AttrController.h"
#include "views/BaseMeshViewer.h"
#include "views/PickElement.h"
#include "views/SceneContorller.h"

using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

/// The mesh drawn at pos in the view's pick image (null for the background or a handle).
const ObjMesh* meshAt(BaseMeshViewer* view, const QPoint& pos)
{
    const int k = view->pickIdAt(pos) - kMeshPickBase;
    Renderable* found = nullptr;
    GLNode* node = nullptr;
    if (k < 0 || k >= kMeshPickRange || !BaseMeshViewer::m_share_nodes.findMesh(k, found, node))
        return nullptr;
    return dynamic_cast<const ObjMesh*>(found);
}

/// Share of the view's pixels showing one of meshes.
double coverage(BaseMeshViewer* view, const std::set<const ObjMesh*>& meshes)
{
    const QSize size = view->pickImage().size();
    int hits = 0;
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2)
            hits += meshes.count(meshAt(view, QPoint(x, y))) ? 1 : 0;
    return size.isEmpty() ? 0.0 : 4.0 * hits / (size.width() * size.height());
}

/// A closed box from -h to h on each axis with texture coordinates, one group.
std::string boxObj(float h)
{
    std::string s = "g box\n";
    for (int i = 0; i < 8; ++i)
        s += "v " + std::to_string(i & 1 ? h : -h) + " " + std::to_string(i & 2 ? h : -h) + " " +
             std::to_string(i & 4 ? h : -h) + "\n";
    s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    const int faces[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (const auto& f : faces)
        s += "f " + std::to_string(f[0]) + "/1 " + std::to_string(f[1]) + "/2 " + std::to_string(f[2]) +
             "/3 " + std::to_string(f[3]) + "/4\n";
    return s;
}

class EditWindow : public Window
{
protected:
    void startProject(const std::string& name)
    {
        m_editor->resize(1400, 900);
        m_editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
        m_editor->createProject(ProjectType_2D3D, name);
        settle();
    }
};

TEST_F(EditWindow, AColourRowOpensItsDialogAndThePickedColourReachesItemAndPreview)
{
    startProject("colour");
    TreeViewController& tree = m_editor->treeController();
    std::vector<PreviewCall> calls;
    tree.attrController().setPreviewHook([&](const PreviewCall& c) { calls.push_back(c); });
    tree.selectItemByName("Global Params");
    auto* global = dynamic_cast<Item_3d*>(tree.itemOf(tree.findItemByName("Global Params")));
    ASSERT_NE(global, nullptr);
    const auto index = global->m_paramIndex.find("ambient_color");
    ASSERT_NE(index, global->m_paramIndex.end()) << "the shipped template has a global colour";
    TemplateParam& record = global->m_params[std::size_t(index->second)];
    record.m_colorR = 0.2f;
    record.m_colorG = 0.4f;
    record.m_colorB = 0.6f;

    auto* button = m_ui->centralWidget->findChild<QPushButton*>("ambient_color");
    ASSERT_NE(button, nullptr);
    auto* dialog = qobject_cast<QColorDialog*>(qvariant_cast<QObject*>(button->property("colorDialog")));
    ASSERT_NE(dialog, nullptr);
    button->click();
    EXPECT_TRUE(dialog->isVisible());
    // Preset to the row's own colour (channels times 255, cut).
    EXPECT_EQ(dialog->currentColor(), QColor(51, 102, 153));

    calls.clear();
    emit dialog->colorSelected(QColor(255, 128, 0));
    EXPECT_FLOAT_EQ(record.m_colorR, 1.0f);
    EXPECT_FLOAT_EQ(record.m_colorG, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.m_colorB, 0.0f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setParam_fv");
    EXPECT_EQ(calls[0].name, R"({"thing":"Global Params","param":"ambient_color"})");
    EXPECT_EQ(m_ui->centralWidget->findChild<QLineEdit*>("ambient_color_color")->text(), "255,128,0");
    EXPECT_TRUE(tree.isModified());
    dialog->hide();

    // Without a selected row the panel is emptied and nothing changes.
    m_ui->p_tree_scene->clearSelection();
    calls.clear();
    emit dialog->colorSelected(QColor(0, 0, 255));
    EXPECT_TRUE(calls.empty());
    EXPECT_FLOAT_EQ(record.m_colorR, 1.0f);
}

TEST_F(EditWindow, AnImportedMeshIsInSightInTheEditViews)
{
    startProject("import");
    TreeViewController& tree = m_editor->treeController();
    m_ui->p_tree_scene->clearSelection();
    tree.groupRow(2)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    tree.selectItemByName(tree.itemOf(row)->getName());

    // A box of two units: at the file's own scale it sits deep inside the 200-unit reference head.
    m_prompt.files = {QString::fromStdString(m_root.write("box.obj", boxObj(1.0f)))};
    BaseMeshViewer* views[3] = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
    Vec3f directions[3];
    for (int i = 0; i < 3; ++i)
        directions[i] = (views[i]->m_eye - views[i]->m_target) * (1.0f / views[i]->m_viewDistance);
    m_ui->p_btn_mesh_3d->click();
    settle();

    ASSERT_EQ(row->childCount(), 1);
    const ObjMesh* box = SceneContorller::meshOf(tree.itemOf(row->child(0)));
    ASSERT_NE(box, nullptr);
    // The import keeps the file's scale.
    EXPECT_EQ(box->getNode()->getGlobalMatrix().transformPoint(Vec3f(1, 1, 1)), Vec3f(1, 1, 1));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (!views[i]->isVisible())
            continue;
        // Each view still looks from its side, now at the box, which fills a good part of it.
        const Vec3f d = (views[i]->m_eye - views[i]->m_target) * (1.0f / views[i]->m_viewDistance);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d[k], directions[i][k], 1e-4f);
        const QSize size = views[i]->pickImage().size();
        // Beside the centre, where the selected box's gizmo is drawn.
        EXPECT_EQ(meshAt(views[i], QPoint(size.width() * 9 / 20, size.height() * 11 / 20)), box);
        EXPECT_GT(coverage(views[i], {box}), 0.02);
    }
}

TEST_F(EditWindow, EscapeDuringADragPutsTheItemBackAndThePanelFollows)
{
    startProject("escape");
    TreeViewController& tree = m_editor->treeController();
    m_ui->p_tree_scene->clearSelection();
    tree.groupRow(0)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    auto* item = dynamic_cast<Item_2d*>(tree.itemOf(row));
    ASSERT_NE(item, nullptr);
    tree.selectItemByName(item->getName());
    BaseMeshViewer::selectMesh(item->getQuad(), true);
    GLNode* node = item->getQuad()->getNode();

    BaseMeshViewer* front = m_ui->p_frontView;
    QPoint handle(-1, -1);
    const QImage& img = front->pickImage();
    for (int y = 0; y < img.height() && handle.x() < 0; ++y)
        for (int x = 0; x < img.width() && handle.x() < 0; ++x)
            if (front->pickIdAt(QPoint(x, y)) == 1)
                handle = QPoint(x, y);
    ASSERT_NE(handle, QPoint(-1, -1)) << "no x handle in the front view";

    const Vec3f start = node->getTranslation();
    sendMouse(front, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(front, QEvent::MouseMove, handle + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_GT(node->getTranslation().x - start.x, 0.1f);
    EXPECT_NEAR(m_ui->p_spin_x->value(), node->getTranslation().x, 0.01);

    QTest::keyClick(front, Qt::Key_Escape);
    EXPECT_EQ(node->getTranslation(), start);
    EXPECT_NEAR(m_ui->p_spin_x->value(), start.x, 0.01);
    sendMouse(front, QEvent::MouseButtonRelease, handle + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(node->getTranslation(), start);
}

} // namespace
