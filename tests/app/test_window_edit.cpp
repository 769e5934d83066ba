// Editing through the real main window: a colour row of the parameter board, a mesh imported with
// the 3D page's mesh button (it must be in sight afterwards, its bounds in the bundle), edits in
// place that the views must show, and a handle drag taken back with Escape.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QColorDialog>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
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

/// The same box as an FBX file (one mesh node, per-corner normals and texture coordinates).
std::string boxFbx(float h)
{
    std::string points, polygons, normals, uvs, uvIndex;
    const auto num = [](float v) { return std::to_string(v); };
    for (int i = 0; i < 8; ++i)
        points += (i ? "," : "") + num(i & 1 ? h : -h) + "," + num(i & 2 ? h : -h) + "," + num(i & 4 ? h : -h);
    // Corners counter-clockwise seen from outside; the last index of a polygon is stored as -(i + 1).
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const char* outward[6] = {"0,0,-1", "0,0,1", "0,-1,0", "0,1,0", "-1,0,0", "1,0,0"};
    for (int f = 0; f < 6; ++f)
        for (int c = 0; c < 4; ++c) {
            const bool first = f == 0 && c == 0;
            polygons += (first ? "" : ",") + std::to_string(c == 3 ? -faces[f][c] - 1 : faces[f][c]);
            normals += std::string(first ? "" : ",") + outward[f];
            uvIndex += (first ? "" : ",") + std::to_string(c);
        }
    uvs = "0,0,1,0,1,1,0,1";
    return "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n Version: 1000\n Properties70:  {\n"
           "  P: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
           "  P: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "  P: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
           "  P: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "  P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
           "  P: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "  P: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1.0\n"
           " }\n}\n"
           "Objects:  {\n"
           " Model: 1001, \"Model::box\", \"Mesh\" {\n  Version: 232\n }\n"
           " Geometry: 1002, \"Geometry::box\", \"Mesh\" {\n"
           "  Vertices: *24 {\n   a: " + points + "\n  }\n"
           "  PolygonVertexIndex: *24 {\n   a: " + polygons + "\n  }\n"
           "  GeometryVersion: 124\n"
           "  LayerElementNormal: 0 {\n   Version: 101\n   Name: \"\"\n"
           "   MappingInformationType: \"ByPolygonVertex\"\n   ReferenceInformationType: \"Direct\"\n"
           "   Normals: *72 {\n    a: " + normals + "\n   }\n  }\n"
           "  LayerElementUV: 0 {\n   Version: 101\n   Name: \"UVMap\"\n"
           "   MappingInformationType: \"ByPolygonVertex\"\n   ReferenceInformationType: \"IndexToDirect\"\n"
           "   UV: *8 {\n    a: " + uvs + "\n   }\n   UVIndex: *24 {\n    a: " + uvIndex + "\n   }\n  }\n"
           "  Layer: 0 {\n   Version: 100\n"
           "   LayerElement:  {\n    Type: \"LayerElementNormal\"\n    TypedIndex: 0\n   }\n"
           "   LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 0\n   }\n  }\n"
           " }\n}\n"
           "Connections:  {\n C: \"OO\",1001,0\n C: \"OO\",1002,1001\n}\n";
}

/// True when the mesh shows on the outermost pixels of the view (it runs off the view).
bool onEdge(BaseMeshViewer* view, const ObjMesh* mesh)
{
    const QSize size = view->pickImage().size();
    for (int x = 0; x < size.width(); ++x)
        if (meshAt(view, QPoint(x, 0)) == mesh || meshAt(view, QPoint(x, size.height() - 1)) == mesh)
            return true;
    for (int y = 0; y < size.height(); ++y)
        if (meshAt(view, QPoint(0, y)) == mesh || meshAt(view, QPoint(size.width() - 1, y)) == mesh)
            return true;
    return false;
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
    // A box of two units: at the file's own scale it sits deep inside the 200-unit reference head.
    const struct
    {
        const char* file;
        std::string text;
    } rows[] = {{"box.obj", boxObj(1.0f)}, {"box.fbx", boxFbx(1.0f)}};
    TreeViewController& tree = m_editor->treeController();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // The previous row's import is unsaved: New asks first, and this row discards it.
        if (&r != &rows[0])
            m_prompt.answers = {1};
        startProject(std::string("import_") + (r.file + 4));
        ASSERT_TRUE(m_prompt.answers.empty()) << "New offered the unsaved import for saving";
        m_ui->p_tree_scene->clearSelection();
        tree.groupRow(2)->setSelected(true);
        QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
        ASSERT_NE(row, nullptr);
        tree.selectItemByName(tree.itemOf(row)->getName());

        m_prompt.files = {QString::fromStdString(m_root.write(r.file, r.text))};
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
        // The bundle's drawcall of the item carries the file's box as its bounds.
        auto* boxItem = dynamic_cast<Item_3d*>(tree.itemOf(row->child(0)));
        ASSERT_NE(boxItem, nullptr);
        CFinalFormat bundle;
        // The base positions, and no offsets for the 56 blend shapes of the expression set.
        std::vector<Vec3f> positions(box->m_vertices);
        positions.resize(box->m_vertices.size() * 57);
        ASSERT_TRUE(ConvertBlendshape(bundle, boxItem, 0, positions, {}, 0));
        ASSERT_EQ(bundle.drawcalls.size(), 1u);
        EXPECT_EQ(bundle.drawcalls[0].bounding, (std::vector<float>{-1, -1, -1, 1, 1, 1}));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            if (!views[i]->isVisible())
                continue;
            // Each view still looks from its side, now at the box, which fills a good part of it
            // and is seen whole (not a close-up running off the view's edges).
            const Vec3f d = (views[i]->m_eye - views[i]->m_target) * (1.0f / views[i]->m_viewDistance);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(d[k], directions[i][k], 1e-4f);
            const QSize size = views[i]->pickImage().size();
            // Beside the centre, where the selected box's gizmo is drawn.
            EXPECT_EQ(meshAt(views[i], QPoint(size.width() * 9 / 20, size.height() * 11 / 20)), box);
            EXPECT_GT(coverage(views[i], {box}), 0.02);
            EXPECT_FALSE(onEdge(views[i], box));
        }
    }
}

// What the user sees of the front view after each edit: the window's pixels where the view is,
// grabbed from the screen, never painted by the test. Each edit changes them by itself (the
// view's own timer repaints), and flipping both ways back shows the first picture again.
TEST_F(EditWindow, EditsInPlaceThroughTheAttributePanelRepaintTheViews)
{
    startProject("inplace");
    TreeViewController& tree = m_editor->treeController();
    QTreeWidgetItem* row = apptest::addRow(*m_editor, TreeGroup_2D);
    ASSERT_NE(row, nullptr);
    auto* item = dynamic_cast<Item_2d*>(tree.itemOf(row));
    ASSERT_NE(item, nullptr);
    tree.selectItemByName(item->getName());
    // The item's default picture has no mirror symmetry, so a flip shows.

    BaseMeshViewer* view = m_ui->p_frontView;
    // The screen is shared with the windows of other test programs, which may lie on top: the
    // editor's window is raised before each look.
    auto shown = [&]() {
        m_editor->raise();
        QCoreApplication::processEvents();
        QScreen* screen = m_editor->windowHandle()->screen();
        const QImage window = screen->grabWindow(m_editor->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return window.copy(QRect(view->mapTo(m_editor.get(), QPoint(0, 0)), view->size()));
    };
    // The picture once the window has settled (two grabs a moment apart agree).
    QImage first = shown();
    for (int tries = 0; tries < 50; ++tries) {
        settle(100);
        const QImage again = shown();
        if (again == first)
            break;
        first = again;
    }
    std::set<QRgb> colours;
    for (int y = 0; y < first.height(); y += 2)
        for (int x = 0; x < first.width(); x += 2)
            colours.insert(first.pixel(x, y));
    ASSERT_GE(colours.size(), 8u) << "the front view shows the picture";

    const struct
    {
        const char* edit;
        std::function<void()> apply;
    } rows[] = {
        {"flip horizontal", [&] { m_ui->p_chk_flipHorizontal->click(); }},
        {"flip vertical", [&] { m_ui->p_chk_flipVertical->click(); }},
        {"flip horizontal back", [&] { m_ui->p_chk_flipHorizontal->click(); }},
        {"flip vertical back", [&] { m_ui->p_chk_flipVertical->click(); }},
        {"x position", [&] { m_ui->p_spin_x->setValue(m_ui->p_spin_x->value() + 5); }},
        {"width", [&] { m_ui->p_spin_width->setValue(m_ui->p_spin_width->value() + 20); }},
    };
    std::vector<QImage> frames{first};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.edit);
        const QImage before = frames.back();
        r.apply();
        QImage after;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (after = shown()) != before; }, 5000))
            << "the view still shows the picture from before the edit";
        // Let a second frame come, if any, so that what is compared is what stays on screen.
        settle(100);
        frames.push_back(shown());
    }
    EXPECT_NE(frames[1], frames[2]) << "vertical flip of the flipped picture";
    EXPECT_EQ(frames[4], frames[0]) << "flipped back both ways: the first picture again";
    EXPECT_NE(frames[5], frames[4]) << "moved";
}

TEST_F(EditWindow, AColourGivenAsTextInTheTemplateIsShownAndPickedAsItsColour)
{
    // The shipped template's rim_color is "#ffffff": the panel shows white, and a picked colour
    // keeps the text form of the value.
    startProject("rim");
    TreeViewController& tree = m_editor->treeController();
    m_ui->p_tree_scene->clearSelection();
    tree.groupRow(2)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    tree.selectItemByName(tree.itemOf(row)->getName());
    m_prompt.files = {QString::fromStdString(m_root.write("box.obj", boxObj(1.0f)))};
    m_ui->p_btn_mesh_3d->click();
    settle();
    ASSERT_EQ(row->childCount(), 1);
    auto* mesh = dynamic_cast<Item_3d*>(tree.itemOf(row->child(0)));
    ASSERT_NE(mesh, nullptr);
    tree.selectItemByName(mesh->getName());
    QCoreApplication::processEvents();
    auto* edit = m_ui->centralWidget->findChild<QLineEdit*>("rim_color_color");
    ASSERT_NE(edit, nullptr) << "the shipped template has a model colour rim_color";
    EXPECT_EQ(edit->text(), QStringLiteral("255,255,255"));

    auto* dialog = m_ui->centralWidget->findChild<QPushButton*>("rim_color")->property("colorDialog").value<QObject*>();
    auto* colours = qobject_cast<QColorDialog*>(dialog);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->currentColor(), QColor(255, 255, 255));
    emit colours->colorSelected(QColor(0, 128, 255));
    colours->hide();
    EXPECT_EQ(edit->text(), QStringLiteral("0,128,255"));
    const auto index = mesh->m_paramIndex.find("rim_color");
    ASSERT_NE(index, mesh->m_paramIndex.end());
    EXPECT_EQ(mesh->m_params[std::size_t(index->second)].m_strValue, "#0080ff");
}

TEST_F(EditWindow, EscapeDuringADragPutsTheItemBackAndThePanelFollows)
{
    startProject("escape");
    TreeViewController& tree = m_editor->treeController();
    QTreeWidgetItem* row = apptest::addRow(*m_editor, TreeGroup_2D);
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
