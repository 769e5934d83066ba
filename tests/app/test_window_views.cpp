// The main window as a whole, with the shipped runtime folder: the views laid out for each project
// type, a gizmo drag that the attribute panel follows, bundles dropped on an avatar project,
// the attribute page that must not swallow clicks, the language that outlives opening and
// creating projects, and what the user is told after choosing a video or packing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTextDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>


#include "AppTestSupport.h"
#include "TestVideo.h"
#include "WindowFixture.h"
#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/Clock.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "pack/PackController.h"
#include "platform/os/ProcessRunner.h"
#include "ui_CreateProjectUI.h"
#include "platform/tavo/tavo.h"
#include "views/BaseMeshViewer.h"
#include "views/CameraController.h"
#include "views/PickElement.h"
#include "views/SceneContorller.h"
#include "views/mxtavowidget.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// Bytes the face-tracking layer accepts as a bundle (an empty zip archive).
const std::string kBundle("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);


/// Five 160 x 120 frames of one colour (BGR 40, 80, 120) at 25 fps; empty when it cannot be written.
/// The meshes in the shared scene.
std::vector<const ObjMesh*> attachedMeshes()
{
    std::vector<const ObjMesh*> out;
    for (const auto& entry : BaseMeshViewer::m_share_nodes_set)
        out.push_back(entry.second);
    return out;
}

/// True when one attached mesh has the geometry of the OBJ file (read here on its own).
bool sceneHoldsObj(const std::string& path)
{
    ObjMesh expected;
    if (!expected.loadObj(path.c_str(), true, false, false) || expected.m_vertices.empty())
        return false;
    for (const ObjMesh* mesh : attachedMeshes()) {
        if (!mesh || mesh->vertexCount() != expected.vertexCount())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < expected.m_vertices.size(); ++i)
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs(mesh->m_vertices[i][k] - expected.m_vertices[i][k]) < 1e-4f;
        if (same)
            return true;
    }
    return false;
}

bool sceneHoldsName(const std::string& name)
{
    for (const ObjMesh* mesh : attachedMeshes()) {
        if (mesh && mesh->getName() == name)
            return true;
    }
    return false;
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

/// First pixel of the view's last pick image that holds id; (-1, -1) when none.
QPoint findPickId(BaseMeshViewer* view, int id)
{
    const QImage& img = view->pickImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (view->pickIdAt(QPoint(x, y)) == id)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

/// How much of a view's picture some meshes take, read from the view's pick pass (where every
/// pickable mesh is drawn whole in its own flat colour, also where its texture is transparent):
/// their pixels as a share of the view, and the width and height of the box around them as
/// shares of the view's.
struct Coverage
{
    double share = 0, width = 0, height = 0;
    QRect box;  // in the view's pixels, top-left origin
};

Coverage coverage(BaseMeshViewer* view, const std::vector<ObjMesh*>& meshes)
{
    // Reference meshes are not picked: made pickable for the measure only.
    std::vector<int> pickable;
    for (ObjMesh* mesh : meshes) {
        pickable.push_back(mesh->m_pickable);
        mesh->m_pickable = 1;
    }
    const QImage& image = view->pickImage();
    const QSize size = image.size();
    int x0 = size.width(), y0 = size.height(), x1 = -1, y1 = -1;
    long count = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int k = view->pickIdAt(QPoint(x, y)) - kMeshPickBase;
            Renderable* found = nullptr;
            GLNode* node = nullptr;
            if (k < 0 || k >= kMeshPickRange || !BaseMeshViewer::m_share_nodes.findMesh(k, found, node) ||
                std::find(meshes.begin(), meshes.end(), found) == meshes.end())
                continue;
            ++count;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    for (std::size_t i = 0; i < meshes.size(); ++i)
        meshes[i]->m_pickable = pickable[i];
    Coverage c;
    if (count == 0 || size.isEmpty())
        return c;
    c.share = double(count) / (double(size.width()) * size.height());
    c.width = double(x1 - x0 + 1) / size.width();
    c.height = double(y1 - y0 + 1) / size.height();
    c.box = QRect(QPoint(x0, y0), QPoint(x1, y1));
    return c;
}

/// What the view shows once its whole scene is drawn (a large scene is drawn a part per frame on
/// a software renderer), both of its buffers drawn anew.
QImage wholePicture(BaseMeshViewer* view)
{
    view->updateGL();
    for (int i = 0; i < 100000 && view->drawingScene(); ++i) {
        if (view->sceneWaiting())
            QThread::yieldCurrentThread();
        view->updateGL();
    }
    view->updateGL();
    return view->grabFrameBuffer();
}

} // namespace

TEST_F(Window, ViewsAreLaidOutForEveryProjectTypeAndBody)
{
    const std::string ref = m_root.file("data/ref/avix_ref/");
    const struct
    {
        const char* name;
        const char* members;   // of the project file; nullptr: created through the window
        bool editViews;        // front and left views shown
        bool freeRotates;
        std::vector<std::string> objs;   // reference OBJs in the scene (empty: named meshes)
        bool sarvikItem;                 // the project holds its one Sarvik image item
    } rows[] = {
        {"created 2D&3D", nullptr, true, true, {}, false},
        {"stored 2D", ",\"projecttype\":1", true, true, {}, false},
        {"Sarvik", ",\"projecttype\":16", false, false, {}, true},
        {"Avix Male", ",\"projecttype\":4,\"body\":1", true, true,
         {ref + "male/avix_bodyMale.obj", ref + "male/avix_headMale.obj"}, false},
        {"Avix Female", ",\"projecttype\":4,\"body\":2", true, true,
         {ref + "female/avix_bodyFemale.obj", ref + "female/avix_headFemale.obj"}, false},
        {"Avix MaleArt", ",\"projecttype\":4,\"body\":4", true, true,
         {ref + "maleart/avix_bodyMaleArt.obj", ref + "maleart/avix_headMaleArt.obj"}, false},
        {"Avix FemaleArt", ",\"projecttype\":4,\"body\":8", true, true,
         {ref + "femaleart/avix_bodyFemaleArt.obj", ref + "femaleart/avix_headFemaleArt.obj"}, false},
    };
    const QImage phone(QString::fromStdString(m_root.file("data/ref/phonetavo.png")));
    ASSERT_FALSE(phone.isNull());
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "p" + std::to_string(n++);
        if (r.members)
            open(name, r.members);
        else
            m_editor->createProject(ProjectType_2D3D, name);
        settle(50);

        BaseMeshViewer* views[3] = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
        const int kinds[3] = {1000, 1001, 1002}, flags[3] = {0x66, 0x66, 0x64}, gizmo[3] = {0x0B, 0x0E, 0x08};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(views[i]->m_viewKind, kinds[i]) << i;
            EXPECT_EQ(views[i]->m_drawFlags, flags[i]) << i;
            EXPECT_EQ(views[i]->m_gizmoAxes, gizmo[i]) << i;
            EXPECT_EQ(views[i]->m_viewIndex, i);
        }
        EXPECT_FALSE(m_ui->p_frontView->m_rotateEnabled);
        EXPECT_FALSE(m_ui->p_leftView->m_rotateEnabled);
        EXPECT_FALSE(m_ui->p_frontView->m_panEnabled);
        EXPECT_FALSE(m_ui->p_leftView->m_panEnabled);
        EXPECT_EQ(m_ui->p_freeView->m_rotateEnabled, r.freeRotates);
        EXPECT_TRUE(m_ui->p_freeView->m_panEnabled);
        EXPECT_EQ(m_ui->p_frontView->isVisible(), r.editViews);
        EXPECT_EQ(m_ui->p_leftView->isVisible(), r.editViews);
        EXPECT_TRUE(m_ui->p_freeView->isVisible());
        EXPECT_TRUE(m_ui->p_tavoView->isVisible());

        // The reference meshes of the project type, and nothing else before items come.
        EXPECT_EQ(sceneHoldsName("reference_head"), r.objs.empty());
        EXPECT_EQ(sceneHoldsName("phone"), r.objs.empty());
        for (const char* obj : {"male/avix_bodyMale.obj", "male/avix_headMale.obj", "female/avix_bodyFemale.obj",
                                "female/avix_headFemale.obj", "maleart/avix_bodyMaleArt.obj",
                                "maleart/avix_headMaleArt.obj", "femaleart/avix_bodyFemaleArt.obj",
                                "femaleart/avix_headFemaleArt.obj"}) {
            const bool wanted = std::find(r.objs.begin(), r.objs.end(), ref + obj) != r.objs.end();
            EXPECT_EQ(sceneHoldsObj(ref + obj), wanted) << obj;
        }

        // What each visible view shows: the project's reference meshes take a fair share of
        // it; in the free view the phone frame (2D, 3D and Sarvik projects) faces the camera,
        // spanning a fair part of the view's width and height rather than lying edge on.
        std::vector<ObjMesh*> references;
        ObjMesh* phoneFrame = nullptr;
        for (const auto& entry : BaseMeshViewer::m_share_nodes_set) {
            references.push_back(entry.second);
            if (entry.second->getName() == "phone")
                phoneFrame = entry.second;
        }
        ASSERT_EQ(phoneFrame != nullptr, r.objs.empty());
        for (BaseMeshViewer* view : views) {
            if (!view->isVisible())
                continue;
            SCOPED_TRACE(view->m_viewKind);
            EXPECT_GT(coverage(view, references).share, 0.02);
        }
        const Coverage free = coverage(m_ui->p_freeView, phoneFrame ? std::vector<ObjMesh*>{phoneFrame} : references);
        EXPECT_GT(free.share, 0.02);
        EXPECT_GT(free.width, 0.2);
        EXPECT_GT(free.height, 0.2);

        // A Sarvik project opens with its one item, "Sarvik image", under the Sarvik group, its
        // picture's quad drawn in the free view.
        QTreeWidgetItem* sarvikRow = m_editor->treeController().findItemByName("Sarvik image");
        ASSERT_EQ(sarvikRow != nullptr, r.sarvikItem);
        if (sarvikRow) {
            auto* sarvik = dynamic_cast<Item_sarvik*>(m_editor->treeController().itemOf(sarvikRow));
            ASSERT_NE(sarvik, nullptr);
            EXPECT_EQ(sarvikRow->parent(), m_editor->treeController().groupRow(4));
            ASSERT_NE(sarvik->getMesh(), nullptr);
            EXPECT_GT(coverage(m_ui->p_freeView, {sarvik->getMesh()}).share, 0.0) << "the Sarvik picture is drawn";
        }

        // The preview shows the phone picture behind the video.
        EXPECT_EQ(m_ui->p_tavoView->m_background.getWidth(), phone.width());
        EXPECT_EQ(m_ui->p_tavoView->m_background.getHeight(), phone.height());
    }
}

TEST_F(Window, DraggingTheXHandleMovesTheItemAndThePanelFollows)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "drag");
    settle();

    TreeViewController& tree = m_editor->treeController();
    QTreeWidgetItem* group = tree.groupRow(0);
    ASSERT_NE(group, nullptr);
    m_ui->p_tree_scene->clearSelection();
    group->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    auto* item = dynamic_cast<Item_2d*>(tree.itemOf(row));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->getQuad(), nullptr);
    tree.selectItemByName(item->getName());
    BaseMeshViewer::selectMesh(item->getQuad(), true);
    GLNode* node = item->getQuad()->getNode();
    ASSERT_NE(node, nullptr);

    BaseMeshViewer* front = m_ui->p_frontView;
    front->updateGL();  // renders the pick image with the selection's gizmo
    const QPoint handle = findPickId(front, 1);
    ASSERT_NE(handle, QPoint(-1, -1)) << "no x handle in the front view";
    EXPECT_NE(findPickId(front, 2), QPoint(-1, -1)) << "no y handle in the front view";
    EXPECT_EQ(findPickId(front, 3), QPoint(-1, -1)) << "the front view shows no z handle";

    const Vec3f start = node->getTranslation();
    sendMouse(front, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    const QPoint to = handle + QPoint(60, 0);
    sendMouse(front, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(front, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    // 60 pixels along the x handle, which points right in the front view: 60 · distance · 0.01
    // units along x with the camera unscaled.
    const float expected = 60.0f * front->m_viewDistance * 0.01f;
    const Vec3f moved = node->getTranslation();
    EXPECT_NEAR(moved.x - start.x, expected, expected * 0.02f);
    EXPECT_FLOAT_EQ(moved.y, start.y);
    EXPECT_FLOAT_EQ(moved.z, start.z);
    // The attribute panel shows where the item is now.
    EXPECT_NEAR(m_ui->p_spin_x->value(), moved.x, 0.01);
    EXPECT_NEAR(m_ui->p_spin_y->value(), moved.y, 0.01);
}

TEST_F(Window, ABundleDroppedOnAnAvatarProjectIsBoundToTheAvatar)
{
    for (const char* part : {"Ozel/controller.bundle", "Ozel/male_head_basic.bundle", "Ozel/male_body_basic.bundle"})
        m_root.write(part, kBundle);
    const std::string video = writeVideo(m_root.file("clip.avi"));
    ASSERT_FALSE(video.empty());
    m_editor->show();
    open("avatar", ",\"projecttype\":4,\"body\":1,\"bundletype\":2");
    settle();
    mxtavowidget* preview = m_ui->p_tavoView;
    preview->m_camera->setSourceType(1);
    preview->m_camera->m_videoPath = video;
    TavoViewController& tavo = m_editor->treeController().tavoController();
    tavo.onPlayTavo();
    ASSERT_NE(tavo.m_controller, -1);
    ASSERT_GT(tavo.m_controller, 0);

    const std::string dropped = m_root.write("glasses.bundle", kBundle);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    const std::size_t before = preview->m_items.size();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    m_editor->dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    m_editor->dropEvent(&drop);
    ASSERT_EQ(preview->m_items.size(), before + 1);
    const int handle = preview->m_items.back();
    EXPECT_NE(handle, tavo.m_controller);
    EXPECT_EQ(mxTestIsBound(tavo.m_controller, handle), 1);

    // The same drop on a 2D&3D project only loads the bundle.
    m_editor->createProject(ProjectType_2D3D, "plain");
    settle();
    preview->m_camera->setSourceType(1);
    preview->m_camera->m_videoPath = video;
    tavo.onPlayTavo();
    m_editor->dropEvent(&drop);
    ASSERT_EQ(preview->m_items.size(), 1u);
    EXPECT_EQ(preview->m_boundController, -1);
}

TEST_F(Window, ShowingA2dItemOpensNoPopupsThatSwallowClicks)
{
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "popups");
    settle();
    TreeViewController& tree = m_editor->treeController();
    m_ui->p_tree_scene->clearSelection();
    tree.groupRow(0)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    tree.selectItemByName(tree.itemOf(row)->getName());
    QCoreApplication::processEvents();
    // Only the main window may be on screen: no combo list opened by itself.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != m_editor.get() && w->isVisible())
            ADD_FAILURE() << "stray window " << w->metaObject()->className() << " "
                          << w->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(m_ui->p_2dAttrTab->isVisibleTo(m_editor.get()));
}

TEST_F(Window, LanguageRefillKeepsTheShownItemsFaceActionRules)
{
    Ui_MxEditorClass* ui = m_ui;
    TreeViewController& tree = m_editor->treeController();
    m_editor->createProject(ProjectType_2D3D, "lang");
    settle();
    ui->p_tree_scene->clearSelection();
    tree.groupRow(0)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    Item* item = tree.itemOf(row);
    ASSERT_NE(item, nullptr);
    tree.selectItemByName(item->getName());
    // The user makes the item wait for a face action: "null" is no longer a choice.
    ui->p_combo_triggerstart->setCurrentIndex(TriggerType_faceaction);
    ASSERT_EQ(item->getTriggerStart(), TriggerType_faceaction);
    const std::string action = item->getStartAction();
    ASSERT_NE(action, "null");
    auto nullOffered = [&] {
        auto* model = qobject_cast<QStandardItemModel*>(ui->p_combo_faceaction_start->model());
        return model && model->item(0) && (model->item(0)->flags() & Qt::ItemIsEnabled);
    };
    EXPECT_FALSE(nullOffered());

    int modified = 0;
    QObject::connect(&tree.attrController(), &AttrController::itemModified, [&] { ++modified; });
    for (QAction* language : {ui->actionEnglish, ui->actionChinese}) {
        SCOPED_TRACE(language->objectName().toStdString());
        language->trigger();
        EXPECT_FALSE(nullOffered()) << "the refill offers \"null\" again";
        EXPECT_EQ(item->getTriggerStart(), TriggerType_faceaction);
        EXPECT_EQ(item->getStartAction(), action);
        EXPECT_EQ(ui->p_combo_faceaction_start->currentIndex(), 1);
    }
    EXPECT_EQ(ui->p_combo_faceaction_start->itemText(0), QStringLiteral("null"));
    EXPECT_EQ(modified, 0);
}

TEST_F(Window, TheChosenLanguageOutlivesOpeningAndCreatingProjects)
{
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "first");
    settle();
    m_ui->actionEnglish->trigger();
    EXPECT_EQ(m_holder->m_language, 2);
    const QString englishName = m_ui->p_chk_aspectratio->text().isEmpty() ? m_ui->actionOpen_Project->text()
                                                                          : m_ui->p_chk_aspectratio->text();

    m_ui->p_text_texture->setText(QStringLiteral("face.png"));
    open("second", ",\"projecttype\":3");
    settle();
    EXPECT_EQ(m_holder->m_language, 2) << "opening a project switched the language back";
    m_editor->createProject(ProjectType_2D3D, "third");
    settle();
    EXPECT_EQ(m_holder->m_language, 2) << "creating a project switched the language back";
    EXPECT_EQ(m_ui->actionOpen_Project->text(), QStringLiteral("Open Project"));
    // The English face-action list is the one shown.
    ASSERT_GT(m_ui->p_combo_faceaction_start->count(), 1);
    EXPECT_EQ(m_ui->p_combo_faceaction_start->itemText(0), QStringLiteral("null"));

    // Switching keeps what the fields hold.
    // The camera submenu follows as well (its entries are made at start-up).
    const auto cameraEntry = [&] {
        QCoreApplication::processEvents();
        QMenu* menu = m_ui->actionCameraList->menu();
        return menu && !menu->actions().isEmpty() ? menu->actions().back()->text() : QString();
    };
    EXPECT_EQ(cameraEntry(), QStringLiteral("UpdateCameraList"));
    m_ui->p_text_texture->setText(QStringLiteral("face.png"));
    m_ui->actionChinese->trigger();
    EXPECT_EQ(m_ui->p_text_texture->text(), QStringLiteral("face.png"));
    EXPECT_NE(m_ui->actionOpen_Project->text(), QStringLiteral("Open Project"));
    EXPECT_EQ(cameraEntry(), QString::fromUtf8("更新摄像头列表"));
    m_ui->actionEnglish->trigger();
    EXPECT_EQ(m_ui->p_text_texture->text(), QStringLiteral("face.png"));
    EXPECT_EQ(m_ui->actionOpen_Project->text(), QStringLiteral("Open Project"));
    EXPECT_EQ(cameraEntry(), QStringLiteral("UpdateCameraList"));

    // The choice is in the configuration: a new window starts in it.
    const std::string config = mxtest::TempRoot::read(m_root.file("data/config/mxconfig.json"));
    EXPECT_NE(config.find("\"Language\":2"), std::string::npos) << config;
    EXPECT_NE(config.find("\"ProjectConfig\""), std::string::npos) << "the other settings stay";
    (void)englishName;
}

// Each project starts on the first pack mode, whatever mode the project before was packed with:
// the language switch that ends every open and create refills the list.
TEST_F(Window, EveryOpenAndCreateStartsOnTheFirstPackMode)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "first"));
    settle();
    const struct
    {
        const char* name;
        int modeBefore;
        std::function<void()> act;
    } ways[] = {
        {"create", 1, [this] { ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "second")); }},
        {"open", 2, [this] { open("third", ",\"projecttype\":3"); }},
        {"create Sarvik", 1, [this] { ASSERT_TRUE(m_editor->createProject(ProjectType_Sarvik, "fourth")); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        m_ui->p_cmb_pack->setCurrentIndex(way.modeBefore);
        way.act();
        settle();
        EXPECT_EQ(m_ui->p_cmb_pack->currentIndex(), 0) << m_ui->p_cmb_pack->currentText().toStdString();
    }
}

TEST_F(Window, ChoosingAVideoShowsItsFirstFrameAndSaysHowToStartIt)
{
    const std::string video = writeVideo(m_root.file("clip.avi"));
    ASSERT_FALSE(video.empty());
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "video");
    settle();
    m_prompt.files = {QString::fromStdString(video)};
    m_ui->actionCapturefile->trigger();
    // The file dialog opens over the main window, not at the screen's corner.
    ASSERT_FALSE(m_prompt.fileParents.empty());
    EXPECT_EQ(m_prompt.fileParents.back(), m_editor.get());
    mxtavowidget* preview = m_ui->p_tavoView;
    EXPECT_TRUE(preview->m_camera->hasStarted());
    EXPECT_FALSE(preview->isPlaying()) << "the video waits for Play";
    EXPECT_TRUE(preview->m_initialised);
    // The video's colour (BGR 40, 80, 120) fills the middle of the preview.
    preview->updateGL();
    const QImage shown = preview->grabFrameBuffer();
    if (const char* dump = std::getenv("MX_DUMP_PREVIEW"))
        shown.save(QString::fromLocal8Bit(dump));
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_NEAR(middle.red(), 120, 20);
    EXPECT_NEAR(middle.green(), 80, 20);
    EXPECT_NEAR(middle.blue(), 40, 20);
    const QString message = StatusBarController::instance()->message();
    // The message names the Play button in the interface's language (Chinese unless chosen).
    EXPECT_TRUE(message.contains(QStringLiteral("Play")) || message.contains(QString::fromUtf8("播放")))
        << message.toStdString();

    m_ui->p_btn_play->click();
    EXPECT_TRUE(preview->isPlaying());
}

TEST_F(Window, PackingTellsWhereTheBundleWent)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    m_editor->resize(1400, 900);
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "packed");
    settle();
    mx::ManualClock clock;
    auto bar = StatusBarController::instance();
    bar->setClock(&clock);
    m_editor->onPackBundle(0);
    const std::string bundle = m_root.file("Projects/packed/build/iOS/packed_debug.bundle");
    ASSERT_TRUE(fs::exists(bundle));
    const QString message = bar->message();
    EXPECT_TRUE(message.contains(QString::fromStdString(bundle))) << message.toStdString();
    // The status bar shows the outcome whole on its line (the details, when there are any, in
    // its tooltip), and a minute later it is still there to be read.
    const QString outcome = message.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(outcome.contains(QString::fromStdString(bundle))) << message.toStdString();
    QLabel* shown = nullptr;
    for (QLabel* label : m_ui->statusBar->findChildren<QLabel*>())
        if (label->text() == outcome && label->toolTip() == message)
            shown = label;
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(outcome), shown->contentsRect().width());
    clock.advanceMs(60000);
    EXPECT_EQ(bar->message(), message);
    EXPECT_EQ(shown->text(), outcome);
    bar->setClock(nullptr);
}

/// Sync puts the bundle of the last pack into the preview and says so long enough to be read.
TEST_F(Window, SyncSaysTheBundleWasLoadedLongEnoughToBeRead)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::string video = writeVideo(m_root.file("clip.avi"));
    ASSERT_FALSE(video.empty());
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "synced");
    settle();
    m_editor->onPackBundle(0);
    ASSERT_TRUE(fs::exists(m_root.file("Projects/synced/build/iOS/synced_debug.bundle")));
    mxtavowidget* preview = m_ui->p_tavoView;
    preview->m_camera->setSourceType(1);
    preview->m_camera->m_videoPath = video;
    mx::ManualClock clock;
    auto bar = StatusBarController::instance();
    bar->setClock(&clock);
    const std::size_t before = preview->m_items.size();
    m_ui->p_btn_rsync->click();
    EXPECT_EQ(preview->m_items.size(), before + 1);
    const QString loaded = QCoreApplication::translate("TavoViewController", "bundle loaded");
    EXPECT_EQ(bar->message(), loaded);
    clock.advanceMs(8000);
    EXPECT_EQ(bar->message(), loaded) << "gone before it could be read";
    bar->setClock(nullptr);
}

TEST_F(Window, EnglishTextsOfTheAttributePagesAreNotCut)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "texts");
    settle();
    m_ui->actionEnglish->trigger();
    QStringList cut;
    for (QTabWidget* pages : {m_ui->p_Attr2ds, m_ui->p_Attr3ds, m_ui->p_AttrAnims, m_ui->p_AttrArs, m_ui->p_AttrSarv}) {
        pages->show();
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QCoreApplication::processEvents();
            QWidget* page = pages->widget(i);
            for (QLabel* label : page->findChildren<QLabel*>()) {
                const QString text = label->text();
                if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text) || !label->isVisibleTo(page))
                    continue;
                if (label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
                    cut << label->objectName() + QStringLiteral(" \"") + text + QLatin1Char('"');
            }
            for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
                const QString text = box->text();
                if (text.isEmpty() || !box->isVisibleTo(page))
                    continue;
                if (box->sizeHint().width() > box->width())
                    cut << box->objectName() + QStringLiteral(" \"") + text + QLatin1Char('"');
            }
            // A closed list shows its current entry: each entry must fit in the field beside the
            // arrow, as the style lays the list out.
            for (QComboBox* combo : page->findChildren<QComboBox*>()) {
                if (!combo->isVisibleTo(page) || combo->count() == 0)
                    continue;
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.rect = combo->rect();
                option.frame = combo->hasFrame();
                const QRect field =
                    combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                for (int k = 0; k < combo->count(); ++k) {
                    const int needs = combo->fontMetrics().horizontalAdvance(combo->itemText(k));
                    if (needs > field.width())
                        cut << combo->objectName() + QStringLiteral(" \"") + combo->itemText(k) +
                                   QStringLiteral("\" (%1 of %2)").arg(needs).arg(field.width());
                }
            }
        }
        pages->hide();
    }
    // The create-project dialog, in the same language.
    CreateProjectDialog dialog(false);
    dialog.show();
    QCoreApplication::processEvents();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (!box->text().isEmpty() && box->isVisibleTo(&dialog) && box->sizeHint().width() > box->width())
            cut << box->objectName() + QStringLiteral(" \"") + box->text() + QLatin1Char('"');
    dialog.hide();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();
}

TEST_F(Window, ANewProjectKeepsTheSavedChoiceOutOfGit)
{
    const auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "user.name=t", "-c", "user.email=t@t"});
        return mxos::ProcessRunner::run("git", args, m_root.path(), 20000);
    };
    if (git({"--version"}).exitCode != 0)
        GTEST_SKIP() << "git is not installed";
    ASSERT_EQ(git({"init", "-q"}).exitCode, 0);
    ASSERT_EQ(git({"add", "data/config/mxconfig.json"}).exitCode, 0);
    ASSERT_EQ(git({"commit", "-q", "-m", "c"}).exitCode, 0);

    CreateProjectDialog dialog(false);
    dialog.form()->p_lineEdit_name->setText(QStringLiteral("gitdemo"));
    dialog.form()->p_btn_ok->click();
    EXPECT_EQ(m_holder->m_projectType, ProjectType_2D3D);
    // "h": git takes the configuration as unchanged, whatever the editor writes into it.
    const mxos::ProcessResult listed = git({"ls-files", "-v", "data/config/mxconfig.json"});
    EXPECT_EQ(listed.stdOut.substr(0, 2), "h ") << listed.stdOut;
    EXPECT_TRUE(git({"status", "--porcelain"}).stdOut.find("mxconfig.json") == std::string::npos);
}

/// Sets (or, with a null value, removes) an environment variable for its lifetime.
class EnvSetting
{
public:
    EnvSetting(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_saved = old ? old : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting()
    {
        if (m_had)
            setenv(m_name.c_str(), m_saved.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_saved;
    bool m_had = false;
};

TEST_F(Window, WithoutADesktopLauncherTheUserIsToldWhereTheFolderAndTheManualAre)
{
    // No program of the desktop can be found: an empty search path and no desktop named.
    const std::string empty = m_root.file("nothing");
    fs::create_directories(empty);
    const EnvSetting path("PATH", empty.c_str()), desktop("XDG_CURRENT_DESKTOP", nullptr),
        session("DESKTOP_SESSION", nullptr), browser("BROWSER", nullptr), kde("KDE_FULL_SESSION", nullptr),
        gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "folders");
    settle();
    const struct
    {
        const char* what;
        std::function<void()> ask;
        std::string path;
    } rows[] = {
        {"file explorer", [&] { m_ui->p_btn_explorer->click(); }, m_root.file("Projects/folders")},
        {"local help", [&] { m_ui->actionView_Help->trigger(); },
         m_root.file("data/doc/MxEditor User Specification.md.html")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t before = m_prompt.asked.size();
        r.ask();
        ASSERT_EQ(m_prompt.asked.size(), before + 1) << "nothing was said";
        const QString text = m_prompt.asked.back().text;
        EXPECT_TRUE(text.contains(QString::fromStdString(fs::path(r.path).lexically_normal().string())))
            << text.toStdString();
    }
}

// A model imported through the mesh button is framed whole in each of the three views, whatever
// its size and shape: a long thin bar and a box of +-10000 units (beyond the old far plane) each
// cover some of every view and touch no view's border.
TEST_F(Window, AnImportedModelIsWhollyVisibleInEveryView)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    struct Case
    {
        const char* name;
        float lo[3], hi[3];
    };
    const Case cases[] = {
        // 50 times as long as it is thick (and still some pixels thick in a view).
        {"bar", {-400.0f, -10.0f, -10.0f}, {600.0f, 10.0f, 10.0f}},
        {"huge", {-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt.answers = {1};  // the project before was modified by its import: not saved
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "frame" + std::to_string(n++)));
        settle();
        // A box as one OBJ group, faces outwards.
        std::string obj = "g " + std::string(c.name) + "\n";
        for (int k = 0; k < 8; ++k)
            obj += "v " + std::to_string(k & 1 ? c.hi[0] : c.lo[0]) + " " + std::to_string(k & 2 ? c.hi[1] : c.lo[1]) + " " +
                   std::to_string(k & 4 ? c.hi[2] : c.lo[2]) + "\n";
        obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        for (const char* f : {"1 3 4 2", "5 6 8 7", "1 2 6 5", "3 7 8 4", "1 5 7 3", "2 4 8 6"}) {
            std::istringstream corners(f);
            obj += "f";
            int v = 0, t = 1;
            while (corners >> v)
                obj += " " + std::to_string(v) + "/" + std::to_string(t++);
            obj += "\n";
        }
        const std::string file = m_root.write(std::string("models/") + c.name + ".obj", obj);
        ASSERT_NE(addRow(*m_editor, TreeGroup_3D, c.name), nullptr);
        m_prompt.files = {QString::fromStdString(file)};
        m_ui->p_btn_mesh_3d->click();
        settle();
        QTreeWidgetItem* row = m_editor->treeController().findItemByName(c.name);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->childCount(), 1) << "the import made no sub-mesh";
        ObjMesh* mesh = SceneContorller::meshOf(m_editor->treeController().itemOf(row->child(0)));
        ASSERT_NE(mesh, nullptr);
        for (BaseMeshViewer* view : {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView}) {
            SCOPED_TRACE(view->objectName().toStdString());
            view->updateGL();
            const QImage& image = view->pickImage();
            int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int k = view->pickIdAt(QPoint(x, y)) - kMeshPickBase;
                    Renderable* found = nullptr;
                    GLNode* node = nullptr;
                    if (k >= 0 && k < kMeshPickRange && BaseMeshViewer::m_share_nodes.findMesh(k, found, node) &&
                        found == mesh) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
                }
            ASSERT_GE(x1, 0) << "the view shows nothing of the model";
            EXPECT_GT(x0, 0);
            EXPECT_GT(y0, 0);
            EXPECT_LT(x1, image.width() - 1) << "the model runs out of the view";
            EXPECT_LT(y1, image.height() - 1) << "the model runs out of the view";
        }
    }
}

// Models of about the reference head's size, imported at scale 1, lie inside the head; the
// head must not hide them: some pixels of every view change when the model is hidden.
TEST_F(Window, AModelImportedInsideTheReferenceHeadShowsInEveryView)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const std::string models = "/usr/share/assimp/models/";
    int n = 0;
    for (const std::string& file : {models + "FBX/animation_with_skeleton.fbx", models + "FBX/spider.fbx",
                                   models + "OBJ/spider.obj"}) {
        SCOPED_TRACE(file);
        if (!fs::exists(file))
            GTEST_SKIP() << file << " is not installed";
        const std::string name = "model" + std::to_string(n);
        // The question about the project before (modified by its import): "No".
        m_prompt.answers = {1};
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "inside" + std::to_string(n++)));
        settle();
        ASSERT_NE(addRow(*m_editor, TreeGroup_3D, name.c_str()), nullptr);
        m_prompt.files = {QString::fromStdString(file)};
        m_ui->p_btn_mesh_3d->click();
        settle();
        QTreeWidgetItem* row = m_editor->treeController().findItemByName(name);
        ASSERT_NE(row, nullptr);
        ASSERT_GT(row->childCount(), 0) << "the import made no sub-mesh";
        std::vector<ObjMesh*> meshes;
        for (int c = 0; c < row->childCount(); ++c)
            if (ObjMesh* mesh = SceneContorller::meshOf(m_editor->treeController().itemOf(row->child(c))))
                meshes.push_back(mesh);
        ASSERT_FALSE(meshes.empty());
        for (BaseMeshViewer* view : {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView}) {
            SCOPED_TRACE(view->objectName().toStdString());
            // Both buffers of the view are drawn anew before each picture.
            auto picture = [view]() { return wholePicture(view); };
            const QImage shown = picture();
            for (ObjMesh* mesh : meshes)
                mesh->setVisible(false);
            const QImage hidden = picture();
            for (ObjMesh* mesh : meshes)
                mesh->setVisible(true);
            ASSERT_EQ(shown.size(), hidden.size());
            int differing = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differing += shown.pixel(x, y) != hidden.pixel(x, y) ? 1 : 0;
            EXPECT_GT(differing, 20) << "pixels of the model that show";
        }
    }
}

namespace {

/// An OBJ file of one group: the box lo..hi, its faces turned outwards, with texture coordinates.
std::string boxObj(const std::string& group, const Vec3f& lo, const Vec3f& hi)
{
    std::string obj = "g " + group + "\n";
    for (int k = 0; k < 8; ++k)
        obj += "v " + std::to_string(k & 1 ? hi.x : lo.x) + " " + std::to_string(k & 2 ? hi.y : lo.y) + " " +
               std::to_string(k & 4 ? hi.z : lo.z) + "\n";
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (const char* f : {"1/1 3/2 4/3 2/4", "5/1 6/2 8/3 7/4", "1/1 2/2 6/3 5/4", "3/1 7/2 8/3 4/4",
                          "1/1 5/2 7/3 3/4", "2/1 4/2 8/3 6/4"})
        obj += std::string("f ") + f + "\n";
    return obj;
}

/// Each view's picture, both buffers of a view drawn anew first.
std::vector<QImage> viewPictures(const std::vector<BaseMeshViewer*>& views)
{
    std::vector<QImage> out;
    for (BaseMeshViewer* view : views)
        out.push_back(wholePicture(view));
    return out;
}

/// The pixels in which two pictures differ (all and one more when their sizes differ).
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

/// A picture file of one colour, named as the 2D items' pictures are (<name>_00000.png).
std::string onePicture(const mxtest::TempRoot& root, const std::string& name, Qt::GlobalColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    const std::string path = root.file("pictures/" + name + "_00000.png");
    fs::create_directories(fs::path(path).parent_path());
    return image.save(QString::fromStdString(path)) ? path : std::string();
}

} // namespace

// The front view draws in depth: a Background sticker (far behind the head) leaves the head as
// the head alone shows it; a model inside the head shows through it; a sticker in front of the AR
// face (where the face lies below the sticker's z of 80) shows its own colour over both. Each
// picture is compared with the view's own picture with the meshes in question hidden.
TEST_F(Window, TheFrontViewShowsInFrontWhatLiesInFront)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "depth"));
    settle();
    BaseMeshViewer* view = m_ui->p_frontView;
    // Both buffers of the view are drawn anew before each picture.
    auto picture = [view](const std::vector<ObjMesh*>& hidden = {}) {
        for (ObjMesh* mesh : hidden)
            mesh->setVisible(false);
        const QImage image = wholePicture(view);
        for (ObjMesh* mesh : hidden)
            mesh->setVisible(true);
        return image;
    };
    // The framed scene's centre is the head's, at the view's centre, where the gizmo stands: a
    // point of the head beside the nose, and one beside the head.
    auto onHead = [](const QImage& image) { return QPoint(image.width() / 2 - 20, image.height() / 2 + 20); };
    auto besideHead = [](const QImage& image) { return QPoint(image.width() / 10, image.height() / 2); };
    auto isColour = [](QRgb p, int r, int g, int b) {
        return std::abs(qRed(p) - r) < 40 && std::abs(qGreen(p) - g) < 40 && std::abs(qBlue(p) - b) < 40;
    };
    auto sticker = [this](const char* name, Qt::GlobalColor colour) {
        QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, name);
        auto* item = row ? dynamic_cast<Item_2d*>(m_editor->treeController().itemOf(row)) : nullptr;
        if (!item)
            return item;
        m_prompt.fileAnswer = QString::fromStdString(onePicture(m_root, name, colour));
        m_ui->p_btn_texture->click();
        settle();
        return item;
    };

    Item_2d* back = sticker("back", Qt::blue);
    ASSERT_NE(back, nullptr);
    m_ui->p_combo_item_ztype->setCurrentIndex(DisplayMode_Background);
    settle();
    ASSERT_EQ(back->getDisplayMode(), DisplayMode_Background);
    ObjMesh* backMesh = SceneContorller::meshOf(back);
    ASSERT_NE(backMesh, nullptr);
    QImage shown = picture();
    QImage hidden = picture({backMesh});
    EXPECT_TRUE(isColour(shown.pixel(besideHead(shown)), 0, 0, 255)) << "the sticker shows beside the head";
    EXPECT_NE(hidden.pixel(onHead(hidden)), shown.pixel(besideHead(shown)));
    EXPECT_EQ(shown.pixel(onHead(shown)), hidden.pixel(onHead(hidden))) << "the head hides the sticker behind it";

    // A slab of 100 x 100 x 20 about the head's centre, wholly inside the head.
    const std::string obj = boxObj("inner", {-50, -50, -10}, {50, 50, 10});
    QTreeWidgetItem* innerRow = addRow(*m_editor, TreeGroup_3D, "inner");
    ASSERT_NE(innerRow, nullptr);
    m_prompt.files = {QString::fromStdString(m_root.write("models/inner.obj", obj))};
    m_ui->p_btn_mesh_3d->click();
    settle();
    ASSERT_EQ(innerRow->childCount(), 1) << "the import made no sub-mesh";
    ObjMesh* slab = SceneContorller::meshOf(m_editor->treeController().itemOf(innerRow->child(0)));
    ASSERT_NE(slab, nullptr);
    shown = picture();
    hidden = picture({slab});
    EXPECT_NE(shown.pixel(onHead(shown)), hidden.pixel(onHead(hidden))) << "the model inside the head shows through it";
    EXPECT_TRUE(isColour(shown.pixel(besideHead(shown)), 0, 0, 255));

    // The AR face joins the scene with the first AR item. The red sticker stands at (50, 50, 80);
    // at (35, 35), a quarter of it down and left from its centre (where the gizmo stands), the AR
    // face lies at z = 74 and the slab inside the head reaches.
    ASSERT_NE(addRow(*m_editor, TreeGroup_AR, "mask"), nullptr);
    ASSERT_TRUE(sceneHoldsName("highres_head"));
    Item_2d* front = sticker("front", Qt::red);
    ASSERT_NE(front, nullptr);
    m_ui->p_spin_x->setValue(50.0);
    m_ui->p_spin_y->setValue(50.0);
    settle();
    ObjMesh* frontMesh = SceneContorller::meshOf(front);
    ASSERT_NE(frontMesh, nullptr);
    shown = picture();
    const QRect box = coverage(view, {frontMesh}).box;
    ASSERT_TRUE(box.isValid()) << "the sticker is in the view";
    EXPECT_GT(box.center().x(), shown.width() / 2);
    EXPECT_LT(box.center().y(), shown.height() / 2);
    const QPoint inFront = box.center() + QPoint(-box.width() / 4, box.height() / 4);
    hidden = picture({frontMesh});
    EXPECT_FALSE(isColour(hidden.pixel(inFront), 255, 0, 0)) << "the face lies behind the sticker there";
    const QRgb p = shown.pixel(inFront);
    EXPECT_TRUE(isColour(p, 255, 0, 0)) << "the sticker in front of the face and the slab shows its own colour, not "
                                        << qRed(p) << "," << qGreen(p) << "," << qBlue(p);
}

namespace {

/// Pixels of a picture near each colour (within 40 in every channel), in colour order.
std::vector<int> colourCounts(const QImage& image, const std::vector<QColor>& colours, const QRect& within = QRect())
{
    const QRect area = within.isValid() ? within.intersected(image.rect()) : image.rect();
    std::vector<int> counts(colours.size(), 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            for (std::size_t k = 0; k < colours.size(); ++k)
                if (std::abs(p.red() - colours[k].red()) < 40 && std::abs(p.green() - colours[k].green()) < 40 &&
                    std::abs(p.blue() - colours[k].blue()) < 40)
                    ++counts[k];
        }
    return counts;
}

/// Pixels of a picture whose colour leans to each primary colour (its channel 60 over the other
/// two), in colour order: an item's colour seen through the head's skin still leans to it.
std::vector<int> leaningCounts(const QImage& image, const std::vector<QColor>& primaries, const QRect& within)
{
    const QRect area = within.intersected(image.rect());
    std::vector<int> counts(primaries.size(), 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const int channels[3] = {p.red(), p.green(), p.blue()};
            for (std::size_t k = 0; k < primaries.size(); ++k) {
                const int c = primaries[k].red() ? 0 : primaries[k].green() ? 1 : 2;
                if (channels[c] > channels[(c + 1) % 3] + 60 && channels[c] > channels[(c + 2) % 3] + 60)
                    ++counts[k];
            }
        }
    return counts;
}

/// What the preview's layer draws of a bundle's bytes on a grey 320 x 240 frame where a face
/// appears (it starts the items).
QImage previewOf(const std::string& bytes)
{
    const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
    if (!item)
        return QImage();
    QImage frame(320, 240, QImage::Format_RGBA8888);
    frame.fill(QColor(128, 128, 128));
    mxTestSimulateFaces(1, nullptr, nullptr);
    const int drawn = mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, frame.bits(), MX_FORMAT_RGBA_BUFFER, frame.bits(), 320,
                                      240, 1, &item, 1);
    mxTestSimulateFaces(0, nullptr, nullptr);
    mxDestroyItem(item);
    return drawn ? frame : QImage();
}

} // namespace

// Every new 2D item starts at the same depth. Of two items at one depth, the one later in the
// project's list lies on top, in the front view as in the preview (which draws the packed bundle),
// and moving a row in the tree changes which: a sticker and a sticker, a sticker and a series of
// frames, in either order, at one place (on the screen, where the preview needs no face). Items
// that follow the face lie inside the reference head, where the view shows them through it: there
// too the later one lies on top (the preview, without a face, draws none of them).
TEST_F(Window, AtOneDepthTheItemLaterInTheListIsOnTopInTheViewAndThePreview)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const QColor red(255, 0, 0), blue(0, 0, 255);
    struct Case
    {
        const char* name;
        int frames;     // of the second item (1: a sticker)
        bool reordered; // the second item's row moved above the first one's
        bool onFace = false;  // the items follow the face, inside the head
    };
    const Case cases[] = {{"stickers", 1, false},      {"stickersmoved", 1, true},       {"series", 10, false},
                          {"seriesmoved", 10, true},   {"onface", 1, false, true},       {"onfacemoved", 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt.answers = {1};  // the project before was modified: not saved
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, c.name));
        settle();
        std::vector<Item_2d*> items;
        for (int k = 0; k < 2; ++k) {
            const std::string name = std::string(c.name) + (k ? "_b" : "_a");
            QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, name);
            ASSERT_NE(row, nullptr);
            items.push_back(dynamic_cast<Item_2d*>(m_editor->treeController().itemOf(row)));
            ASSERT_NE(items.back(), nullptr);
            std::string first;
            for (int f = k ? c.frames - 1 : 0; f >= 0; --f) {
                QImage image(64, 64, QImage::Format_ARGB32);
                image.fill(k ? blue : red);
                char file[32];
                std::snprintf(file, sizeof file, "_%05d.png", f);
                first = m_root.file("pictures/" + name + file);
                std::filesystem::create_directories(std::filesystem::path(first).parent_path());
                ASSERT_TRUE(image.save(QString::fromStdString(first)));
            }
            m_prompt.fileAnswer = QString::fromStdString(first);
            m_ui->p_btn_texture->click();
            // On the screen (the preview draws it without a face to follow), where the other is.
            if (!c.onFace)
                m_ui->p_combo_item_ztype->setCurrentIndex(DisplayMode_Foreground);
            settle();
        }
        ASSERT_EQ(items[0]->getZ(), items[1]->getZ());
        if (c.reordered) {
            m_editor->treeController().selectItemByName(std::string(c.name) + "_b");
            m_ui->p_btn_moveup_item->click();
            settle();
        }
        const QColor onTop = c.reordered ? red : blue, below = c.reordered ? blue : red;

        // The front view, where the two items lie one over the other.
        BaseMeshViewer* view = m_ui->p_frontView;
        m_editor->treeController().sceneController().clearSelection();
        const QRect place = coverage(view, {SceneContorller::meshOf(items[0]), SceneContorller::meshOf(items[1])}).box;
        ASSERT_TRUE(place.isValid()) << "the items are in the view";
        const QImage picture = viewPictures({view})[0];
        const std::vector<int> inView = c.onFace ? leaningCounts(picture, {onTop, below}, place)
                                                 : colourCounts(picture, {onTop, below}, place);
        EXPECT_GT(inView[0], place.width() * place.height() / 2) << "the item on top shows";
        EXPECT_EQ(inView[1], 0) << "the item below is hidden";
        if (c.onFace)
            continue;

        // The preview, drawing the bundle the Pack button made.
        m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
        m_ui->p_btn_pack_bundle->click();
        const std::string bundle = m_root.file("Projects/" + std::string(c.name) + "/build/iOS/" + c.name + "_debug.bundle");
        std::ifstream in(bundle, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << "no bundle; " << said();
        const QImage shown = previewOf(bytes);
        ASSERT_FALSE(shown.isNull());
        const std::vector<int> inPreview = colourCounts(shown, {onTop, below});
        EXPECT_GT(inPreview[0], 0) << "the item on top shows";
        EXPECT_EQ(inPreview[1], 0) << "the item below is hidden";
    }
}

// The AR face meshes lie on the reference head like a skin: a model inside the head shows in every
// view whether the project has an AR row or not, added before or after the model.
TEST_F(Window, AModelInsideTheHeadShowsWithAnArRowAddedBeforeOrAfterIt)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const std::string obj = m_root.write("models/box.obj", boxObj("box", {-50, -50, -10}, {50, 50, 10}));
    enum ArRow { None, Before, After };
    for (ArRow ar : {None, Before, After}) {
        SCOPED_TRACE(ar == None ? "no AR row" : ar == Before ? "an AR row added before" : "an AR row added after");
        m_prompt.answers = {1};  // the project before was modified: not saved
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "shell" + std::to_string(int(ar))));
        settle();
        if (ar == Before) {
            ASSERT_NE(addRow(*m_editor, TreeGroup_AR, "mask"), nullptr);
        }
        QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_3D, "box");
        ASSERT_NE(row, nullptr);
        m_prompt.files = {QString::fromStdString(obj)};
        m_ui->p_btn_mesh_3d->click();
        settle();
        ASSERT_EQ(row->childCount(), 1) << "the import made no sub-mesh";
        if (ar == After) {
            ASSERT_NE(addRow(*m_editor, TreeGroup_AR, "mask"), nullptr);
        }
        EXPECT_EQ(sceneHoldsName("highres_head"), ar != None);
        ObjMesh* box = SceneContorller::meshOf(m_editor->treeController().itemOf(row->child(0)));
        ASSERT_NE(box, nullptr);
        const std::vector<BaseMeshViewer*> views = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
        m_editor->treeController().sceneController().clearSelection();
        const std::vector<QImage> shown = viewPictures(views);
        box->setVisible(false);
        const std::vector<QImage> hidden = viewPictures(views);
        box->setVisible(true);
        for (std::size_t i = 0; i < views.size(); ++i)
            EXPECT_GT(differingPixels(shown[i], hidden[i]), 500) << views[i]->objectName().toStdString();
    }
}

// A new project shows nothing of the project before: after a model was imported, New Project
// (of the same type) gives every view the very picture a new project gives after an empty one.
TEST_F(Window, AfterNewProjectTheViewsShowNothingOfTheProjectBefore)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const std::vector<BaseMeshViewer*> views = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
    auto pictures = [&views]() { return viewPictures(views); };
    const auto differing = differingPixels;
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "blank"));
    settle();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "blank2"));
    settle();
    const std::vector<QImage> fresh = pictures();

    // A box around the reference head, large enough to cover much of every view.
    const std::string obj = boxObj("box", {-150, -150, -150}, {150, 150, 150});
    const std::string file = m_root.write("models/box.obj", obj);
    ASSERT_NE(addRow(*m_editor, TreeGroup_3D, "box"), nullptr);
    m_prompt.files = {QString::fromStdString(file)};
    m_ui->p_btn_mesh_3d->click();
    settle();
    QTreeWidgetItem* row = m_editor->treeController().findItemByName("box");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 1) << "the import made no sub-mesh";
    const std::vector<QImage> withBox = pictures();
    for (std::size_t i = 0; i < views.size(); ++i)
        ASSERT_GT(differing(withBox[i], fresh[i]), 100) << views[i]->objectName().toStdString() << " shows no box";

    // The question about the unsaved import: "No".
    m_prompt.answers = {1};
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "after"));
    settle();
    EXPECT_EQ(m_editor->treeController().findItemByName("box"), nullptr);
    const std::vector<QImage> after = pictures();
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(differing(after[i], fresh[i]), 0) << views[i]->objectName().toStdString();
}

// A closed project lets go of the pictures its meshes drew: a sticker's picture leaves the views'
// texture cache (its pixels, and each view's GL texture of it) when a new project is made, the
// reference meshes' pictures stay, and every view draws the new project as it drew the project
// before the sticker.
TEST_F(Window, ANewProjectLetsGoOfThePicturesOfTheProjectBefore)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const std::vector<BaseMeshViewer*> views = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
    auto cached = [] {
        auto cache = ResourceManager::getInstance();
        std::lock_guard<std::mutex> lock(cache->m_texturesMutex);
        std::vector<std::string> paths;
        for (const auto& entry : cache->m_textures)
            if (entry.second.image.isValid())
                paths.push_back(entry.first);
        return paths;
    };
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "blank"));
    settle();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "first"));
    settle();
    // The reference meshes' pictures, in the data folder.
    std::vector<std::string> reference;
    for (const std::string& path : cached())
        if (path.rfind(m_holder->m_dataPath + "/", 0) == 0)
            reference.push_back(path);
    ASSERT_FALSE(reference.empty()) << "the reference meshes draw pictures";
    const std::vector<QImage> fresh = viewPictures(views);

    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "sticker");
    auto* item = row ? dynamic_cast<Item_2d*>(m_editor->treeController().itemOf(row)) : nullptr;
    ASSERT_NE(item, nullptr);
    m_prompt.fileAnswer = QString::fromStdString(onePicture(m_root, "sticker", Qt::green));
    m_ui->p_btn_texture->click();
    settle();
    ObjMesh* mesh = SceneContorller::meshOf(item);
    ASSERT_NE(mesh, nullptr);
    std::string picture;
    for (const ObjMaterial& material : mesh->m_materials)
        if (!material.texture.empty())
            picture = material.texture;
    ASSERT_FALSE(picture.empty()) << "the sticker draws no picture";
    std::vector<std::string> held = cached();
    ASSERT_NE(std::find(held.begin(), held.end(), picture), held.end()) << "the views hold no pixels of " << picture;
    ASSERT_GT(differingPixels(viewPictures(views)[0], fresh[0]), 0) << "the front view shows no sticker";

    // The question about the unsaved sticker: "No".
    m_prompt.answers = {1};
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "second"));
    settle();
    held = cached();
    EXPECT_EQ(std::find(held.begin(), held.end(), picture), held.end()) << picture << " is still held";
    for (const std::string& path : reference)
        EXPECT_NE(std::find(held.begin(), held.end(), path), held.end()) << path << " was let go";
    const std::vector<QImage> after = viewPictures(views);
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(differingPixels(after[i], fresh[i]), 0) << views[i]->objectName().toStdString();
}
