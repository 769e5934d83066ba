// FBX imports and packs through the real main window: the items are those the file gives, the
// status bar follows the job while the window keeps running its timers, nothing else starts
// meanwhile and a close waits for the end of the job.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "core/ExportCount.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "platform/os/StepGate.h"
#include "tree/ImportGates.h"
#include "tree/LongTask.h"
#include "tree/ProjectCopies.h"

using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

const std::string kBlendShapes = std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx";
const std::string kAssimpModels = "/usr/share/assimp/models/FBX/";
const char* const kBusy = "Please wait: an import is running";

/// A text of the editor in the language installed (none in these tests: the English source).
QString tr(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

/// One usable mesh of a file: name, vertex and face counts, blend-shape target count.
using MeshFacts = std::tuple<std::string, std::size_t, std::size_t, std::size_t>;

/// The usable meshes of a file as the loader converts them on the calling thread, sorted.
std::vector<MeshFacts> meshesOfFile(const std::string& path)
{
    FBXLoader loader(path);
    std::vector<MeshFacts> facts;
    for (const auto& entry : loader.m_nodeByName) {
        std::vector<ObjMesh*> made;
        loader.convertMesh(entry.second, made, true);
        if (!made.empty() && !made.front()->m_vertices.empty() && !made.front()->m_texcoords.empty())
            facts.emplace_back(made.front()->getName(), made.front()->m_vertices.size(),
                               made.front()->m_faces.size(), made.size() - 1);
        for (ObjMesh* m : made)
            delete m;
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}

class ImportWindow : public Window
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
        m_editor->createProject(ProjectType_2D3D, "imports");
        settle();
    }
    void TearDown() override
    {
        ResourceManager::getInstance()->clearLoaders();
        Window::TearDown();
    }

    /// A new 3D item, selected.
    QTreeWidgetItem* newMeshItem()
    {
        TreeViewController& tree = m_editor->treeController();
        m_ui->p_tree_scene->clearSelection();
        tree.groupRow(2)->setSelected(true);
        QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
        if (row)
            tree.selectItemByName(tree.itemOf(row)->getName());
        return row;
    }
    /// The 3D page's mesh button with path chosen in the file dialog.
    void importWithButton(const std::string& path)
    {
        m_prompt.files = {QString::fromStdString(path)};
        m_ui->p_btn_mesh_3d->click();
    }
    /// Every file and folder of the project, sorted.
    std::vector<std::string> projectFiles()
    {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_root.path() + "/Projects/imports"))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    /// What the rows below row hold, sorted like meshesOfFile.
    std::vector<MeshFacts> importedFacts(QTreeWidgetItem* row)
    {
        std::vector<MeshFacts> facts;
        for (int i = 0; i < row->childCount(); ++i) {
            auto* v = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(row->child(i)));
            if (!v || !v->getMesh())
                continue;
            const std::size_t shapes = static_cast<std::size_t>(
                std::count_if(v->m_blendShapes.begin(), v->m_blendShapes.end(), [](ObjMesh* m) { return m != nullptr; }));
            EXPECT_EQ(row->child(i)->text(0).toStdString(), v->m_nodeName);
            facts.emplace_back(v->m_nodeName, v->getMesh()->m_vertices.size(), v->getMesh()->m_faces.size(), shapes);
        }
        std::sort(facts.begin(), facts.end());
        return facts;
    }
};

TEST_F(ImportWindow, TheImportedItemsAreTheMeshesOfTheFile)
{
    const std::vector<std::string> files = {kBlendShapes, kAssimpModels + "spider.fbx",
                                            kAssimpModels + "cubes_with_names.fbx"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        if (!std::filesystem::exists(file))
            continue;  // the Assimp models are optional on a build machine
        const std::vector<MeshFacts> expected = meshesOfFile(file);
        ASSERT_FALSE(expected.empty());
        QTreeWidgetItem* row = newMeshItem();
        ASSERT_NE(row, nullptr);
        importWithButton(file);
        EXPECT_EQ(importedFacts(row), expected);
        auto* u = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(row));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->getObjPath(), file);
        EXPECT_EQ(u->m_fbxName, std::filesystem::path(file).stem().string());
    }
    // The fixture's face: one quad (four corners, two triangles) and five shape geometries (Smile,
    // two steps of Blink, Static, Jaw).
    EXPECT_EQ(meshesOfFile(kBlendShapes), (std::vector<MeshFacts>{{"Face", 4, 2, 5}}));
}

TEST_F(ImportWindow, DuringAnImportTheWindowStaysLiveShowsProgressAndStartsNothingElse)
{
    // A first import reads the file; the second one converts from the loader the editor keeps.
    // The test holds that loader, so the second conversion waits as it would for a large file.
    QTreeWidgetItem* first = newMeshItem();
    ASSERT_NE(first, nullptr);
    importWithButton(kBlendShapes);
    ASSERT_EQ(first->childCount(), 1);
    std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader("blendshapes");
    ASSERT_NE(loader, nullptr);
    std::unique_lock<std::recursive_mutex> hold(loader->mutex());

    QTreeWidgetItem* second = newMeshItem();
    ASSERT_NE(second, nullptr);
    auto bar = StatusBarController::instance();
    const std::string bundle = m_root.path() + "/Projects/imports/build/iOS/imports_debug.bundle";
    std::filesystem::remove(bundle);
    int ticks = 0;
    std::vector<QString> shown;
    std::vector<int> progress;
    QString packAnswer, importAnswer;
    bool closed = true;
    bool stillVisible = false;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        ++ticks;
        shown.push_back(bar->message());
        progress.push_back(bar->shownProgress());
        if (ticks == 3) {
            m_editor->onPackBundle(-1);
            packAnswer = bar->message();
            m_editor->treeController().on3dMeshChanged(kBlendShapes);
            importAnswer = bar->message();
            closed = m_editor->close();
            stillVisible = m_editor->isVisible();
        }
        // The held loader is let go once the conversion is seen waiting for it (a loaded machine
        // may take long to get there), or after 30 s so that a fault cannot hang the test.
        const bool waiting = bar->message().contains(tr("TreeViewController", "Converting meshes"));
        if (hold.owns_lock() && ticks >= 6 && (waiting || ticks >= 3000))
            hold.unlock();
    });
    probe.start();
    m_prompt.answers = {1};  // the deferred close: "No", do not save
    importWithButton(kBlendShapes);
    if (hold.owns_lock())
        hold.unlock();
    const int ticksDuringImport = ticks;
    probe.stop();

    // The window's timers ran while the conversion waited, and the bar showed stage and percent.
    EXPECT_GE(ticksDuringImport, 6);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const QString& s) { return s.contains(tr("TreeViewController", "Converting meshes")) && s.contains('%'); }))
        << shown.front().toStdString();
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }));
    EXPECT_EQ(bar->shownProgress(), 100);
    // A pack, a second import and a close asked for meanwhile started nothing.
    EXPECT_EQ(packAnswer, tr("TreeViewController", kBusy));
    EXPECT_EQ(importAnswer, tr("TreeViewController", kBusy));
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(stillVisible);
    // The import itself is whole: the same rows as the first one.
    EXPECT_EQ(importedFacts(second), importedFacts(first));
    EXPECT_EQ(second->childCount(), 1);
    // The close asked for during the import happens once it is over.
    settle();
    EXPECT_FALSE(m_editor->isVisible());
}

TEST_F(ImportWindow, AnImportCancelledFromTheStatusBarLeavesTheProjectAsItWas)
{
    // The second import of a file converts from the loader the editor keeps; the test holds that
    // loader, so the conversion waits as it would for a large file, and clicks Cancel meanwhile.
    QTreeWidgetItem* first = newMeshItem();
    ASSERT_NE(first, nullptr);
    importWithButton(kBlendShapes);
    ASSERT_EQ(first->childCount(), 1);
    std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader("blendshapes");
    ASSERT_NE(loader, nullptr);
    std::unique_lock<std::recursive_mutex> hold(loader->mutex());

    QTreeWidgetItem* second = newMeshItem();
    ASSERT_NE(second, nullptr);
    auto* item = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(second));
    ASSERT_NE(item, nullptr);
    const std::size_t itemsBefore = MainDataHolder::getInstance()->m_lst_items.size();
    const std::string fbxNameBefore = item->m_fbxName, objPathBefore = item->getObjPath();
    const std::vector<std::string> filesBefore = projectFiles();

    auto bar = StatusBarController::instance();
    EXPECT_EQ(bar->cancelButton(), nullptr) << "no Cancel button while nothing runs";
    bool clicked = false, otherInputStartedSomething = false;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        ++ticks;
        QPushButton* cancel = bar->cancelButton();
        if (!clicked && cancel && cancel->isVisible()) {
            // A click elsewhere in the window is not taken meanwhile; the Cancel button is.
            m_prompt.files = {QString::fromStdString(kBlendShapes)};
            QTest::mouseClick(m_ui->p_btn_mesh_3d, Qt::LeftButton);
            otherInputStartedSomething = bar->message() == tr("TreeViewController", kBusy);
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
        // The held loader is let go once Cancel was clicked, or after 30 s so that a fault cannot
        // hang the test.
        if (hold.owns_lock() && (clicked || ticks >= 3000))
            hold.unlock();
    });
    probe.start();
    importWithButton(kBlendShapes);
    if (hold.owns_lock())
        hold.unlock();
    probe.stop();

    ASSERT_TRUE(clicked) << "no Cancel button in the status bar during the import";
    EXPECT_FALSE(otherInputStartedSomething);
    // Nothing was imported and the window says so; the button is gone.
    EXPECT_EQ(second->childCount(), 0);
    EXPECT_EQ(MainDataHolder::getInstance()->m_lst_items.size(), itemsBefore);
    EXPECT_EQ(item->m_fbxName, fbxNameBefore);
    EXPECT_EQ(item->getObjPath(), objPathBefore);
    EXPECT_EQ(projectFiles(), filesBefore);
    EXPECT_EQ(bar->message(), tr("TreeViewController", "Import cancelled; the project is as it was"));
    EXPECT_EQ(bar->cancelButton(), nullptr);
    EXPECT_FALSE(mx::longTaskRunning());

    // The same import goes through when nobody cancels it.
    importWithButton(kBlendShapes);
    EXPECT_EQ(importedFacts(second), importedFacts(first));
}

/// An OBJ of `polygons` concave faces, each a comb of `teeth` teeth (2 + 4 * teeth corners).
std::string combObj(int teeth, int polygons)
{
    const int corners = 2 + 4 * teeth;
    std::string text = "g comb\nvt 0 0\nv 0 0 0\nv " + std::to_string(2 * teeth) + " 0 0\n";
    for (int t = teeth - 1; t >= 0; --t) {
        text += "v " + std::to_string(2 * t + 2) + " 1 0\nv " + std::to_string(2 * t + 1) + " 1 0\n";
        text += "v " + std::to_string(2 * t + 1) + " 5 0\nv " + std::to_string(2 * t) + " 5 0\n";
    }
    for (int p = 0; p < polygons; ++p) {
        text += "f";
        for (int k = 1; k <= corners; ++k)
            text += " " + std::to_string(k) + "/1";
        text += "\n";
    }
    return text;
}

TEST_F(ImportWindow, AnObjImportRunsBesideTheWindow)
{
    // A file with concave polygons of 4002 corners each (combs of 1000 teeth): reading it takes a
    // moment, during which the window keeps running its timers and says what it does. The test
    // holds the reading at its start until it has seen that, however fast the build reads.
    const int teeth = 1000, corners = 2 + 4 * teeth, polygons = 40;
    const std::string text = combObj(teeth, polygons);
    const std::string path = m_root.write("comb.obj", text);
    QTreeWidgetItem* row = newMeshItem();
    ASSERT_NE(row, nullptr);
    auto bar = StatusBarController::instance();
    mx::StepGateHold hold(mx::importgate::ReadingObj);
    int ticks = 0, ticksWhileReading = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        ++ticks;
        if (hold.reached() && mx::longTaskRunning() && bar->message().contains(tr("TreeViewController", "Reading OBJ file")))
            ++ticksWhileReading;
        // Let go once seen, or after some 30 s so that a fault cannot hang the test.
        if (ticksWhileReading >= 3 || ticks >= 6000)
            hold.release();
    });
    probe.start();
    importWithButton(path);
    probe.stop();
    EXPECT_GE(ticksWhileReading, 3) << ticks << " ticks in all";
    ASSERT_EQ(row->childCount(), 1);
    auto* mesh = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(row->child(0)));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->getMesh(), nullptr);
    EXPECT_EQ(mesh->getMesh()->m_faces.size(), std::size_t(polygons * (corners - 2)));
}

TEST_F(ImportWindow, CancelDuringTheConversionOfAnObjAnswersAtOnceAndLeavesTheProjectAsItWas)
{
    // A large OBJ with its 56 blend-shape files beside it (combs of 1000 teeth, concave faces of
    // 4002 corners): after the read, the blend shapes are read and the files copied into the
    // project. The test holds the import as that conversion starts, and again once it has reached
    // the copy, and clicks Cancel there once the window shows the stage; either way the import
    // ends within half a second and leaves nothing behind.
    const int teeth = 1000, polygons = 1;
    const std::string text = combObj(teeth, polygons);
    const std::string path = m_root.write("big/facebs0.obj", text);
    for (int k = 1; k <= 56; ++k)
        m_root.write("big/facebs" + std::to_string(k) + ".obj", text);

    auto bar = StatusBarController::instance();
    const QString converting = tr("TreeViewController", "Converting meshes");
    struct Case
    {
        const char* when;
        const char* gate;  // where the import is held
        QString shown;     // the status bar's text that starts with it
    };
    const Case cases[] = {{"as the conversion starts", mx::importgate::Converting, converting},
                          {"during the copy", mx::importgate::Copying, converting + " 90%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        QTreeWidgetItem* row = newMeshItem();
        ASSERT_NE(row, nullptr);
        auto* item = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(row));
        ASSERT_NE(item, nullptr);
        const std::size_t itemsBefore = MainDataHolder::getInstance()->m_lst_items.size();
        const std::size_t copiesBefore = ProjectCopies::current().records().size();
        const std::string objPathBefore = item->getObjPath();
        const std::vector<std::string> filesBefore = projectFiles();

        mx::StepGateHold hold(c.gate);
        bool clicked = false;
        int ticks = 0;
        std::chrono::steady_clock::time_point clickedAt;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&]() {
            QPushButton* cancel = bar->cancelButton();
            if (!clicked && hold.reached() && cancel && cancel->isVisible() && bar->message().startsWith(c.shown)) {
                clickedAt = std::chrono::steady_clock::now();
                QTest::mouseClick(cancel, Qt::LeftButton);
                clicked = true;
            }
            // After some 30 s the import goes on, so that a fault cannot hang the test.
            if (++ticks >= 3000)
                hold.release();
        });
        probe.start();
        importWithButton(path);
        const auto ended = std::chrono::steady_clock::now();
        probe.stop();

        ASSERT_TRUE(clicked) << "no Cancel button while the status bar showed " << c.shown.toStdString()
                             << "; it shows " << bar->message().toStdString();
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(ended - clickedAt).count(), 500);
        EXPECT_EQ(row->childCount(), 0);
        EXPECT_EQ(MainDataHolder::getInstance()->m_lst_items.size(), itemsBefore);
        EXPECT_EQ(item->getObjPath(), objPathBefore);
        EXPECT_EQ(ProjectCopies::current().records().size(), copiesBefore);
        EXPECT_EQ(projectFiles(), filesBefore);
        EXPECT_EQ(bar->message(), tr("TreeViewController", "Import cancelled; the project is as it was"));
        EXPECT_FALSE(mx::longTaskRunning());
    }

    // Left alone, the same import gives the mesh with its 56 blend shapes and the project its copy.
    QTreeWidgetItem* row = newMeshItem();
    ASSERT_NE(row, nullptr);
    const std::size_t copiesBefore = ProjectCopies::current().records().size();
    importWithButton(path);
    ASSERT_EQ(row->childCount(), 1);
    auto* mesh = dynamic_cast<Item_3d*>(m_editor->treeController().itemOf(row->child(0)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::count_if(mesh->m_blendShapes.begin(), mesh->m_blendShapes.end(), [](ObjMesh* m) { return m != nullptr; }),
              56);
    EXPECT_EQ(ProjectCopies::current().records().size(), copiesBefore + 1);
}

TEST_F(ImportWindow, APackRunsBesideTheWindowAndShowsItsSteps)
{
    QTreeWidgetItem* row = newMeshItem();
    ASSERT_NE(row, nullptr);
    importWithButton(kBlendShapes);
    ASSERT_EQ(row->childCount(), 1);
    auto bar = StatusBarController::instance();
    const std::string bundle = m_root.path() + "/Projects/imports/build/iOS/imports_debug.bundle";
    std::filesystem::remove(bundle);

    // An animation export still running holds the pack before its 3D step until the probe lets
    // it go; meanwhile the window runs its timers and shows what the pack waits for. The probe
    // lets it go once the wait is on screen (however long a loaded machine takes to reach the 3D
    // step), or after half a minute so a pack that never waits cannot hang the test.
    incrementExportRunningCount();
    const QString waiting = tr("PackController", "Waiting For Animation Export");
    int ticks = 0;
    bool sawWaiting = false;
    bool released = false;
    bool packRunning = true;
    std::vector<QString> shown;
    QString importAnswer;
    bool closed = true;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        ++ticks;
        shown.push_back(bar->message());
        sawWaiting = sawWaiting || bar->message() == waiting;
        if (!released)
            packRunning = packRunning && mx::longTaskRunning();
        if (ticks == 3) {
            m_editor->treeController().on3dMeshChanged(kBlendShapes);
            importAnswer = bar->message();
            closed = m_editor->close();
        }
        if (!released && ticks >= 8 && (sawWaiting || ticks >= 3000)) {
            decrementExportRunningCount();
            released = true;
        }
    });
    probe.start();
    m_prompt.answers = {1};  // the deferred close: "No", do not save
    m_editor->onPackBundle(-1);
    if (!released)
        decrementExportRunningCount();
    probe.stop();

    EXPECT_TRUE(released) << "the window's timers did not run during the pack";
    EXPECT_TRUE(packRunning);
    EXPECT_TRUE(sawWaiting) << shown.size() << " messages seen, the last: "
                            << (shown.empty() ? std::string() : shown.back().toStdString());
    EXPECT_EQ(importAnswer, tr("TreeViewController", kBusy));
    // The pack ended whole, and its outcome is shown by the window.
    EXPECT_TRUE(std::filesystem::exists(bundle));
    // (followed by the problems the pack met, when it met any)
    EXPECT_TRUE(bar->message().startsWith(tr("MxEditor", "Bundle written to %1").arg(QString::fromStdString(bundle))))
        << bar->message().toStdString();
    EXPECT_EQ(m_prompt.offGuiThread, 0);
    // The close asked for during the pack happens once it is over.
    EXPECT_FALSE(closed);
    settle();
    EXPECT_FALSE(m_editor->isVisible());
}

} // namespace
