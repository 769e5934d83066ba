// Every refusal says why, in the user's language, through the window in the Chinese interface:
// the file once, the cause by name (its size and the cap, a pipe, a folder, the reader's own
// reason), no English line; the waiter of an import and the script console speak Chinese too.
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ChineseInterface.h"
#include "WindowFixture.h"
#include "core/ExportCount.h"
#include "core/ImageBuffer.h"
#include "core/ProjectReads.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "core/gui/ReasonText.h"
#include "core/gui/StatusBarController.h"
#include "support/TestConsent.h"
#include "views/ScriptDebugDialog.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

class RefusalTexts : public ChineseWindow
{
protected:
    void SetUp() override
    {
        ChineseWindow::SetUp();
        if (IsSkipped())
            return;
        ResourceManager::getInstance()->clearLoaders();
        m_editor->show();
        m_ui->actionChinese->trigger();
    }
    void TearDown() override
    {
        ResourceManager::getInstance()->clearLoaders();
        ChineseWindow::TearDown();
    }

    /// The Chinese text of a source text, which the catalogue must hold.
    QString translated(const char* context, const char* text) const
    {
        const QString t = chinese(context, text);
        EXPECT_FALSE(t.isEmpty()) << context << ": " << text;
        return t;
    }
    /// A reason of the list as the Chinese interface shows it, with its values.
    QString reason(const char* source, const QStringList& values = {}) const
    {
        QString t = translated("Reason", source);
        for (const QString& v : values)
            t = t.arg(v);
        return t;
    }

    /// A text the user reads: it holds the reason, names file exactly once and, the file aside,
    /// holds no English word.
    static void expectSaid(const QString& text, const QString& why, const std::string& file)
    {
        const QString path = QString::fromStdString(file);
        EXPECT_TRUE(text.contains(why)) << text.toStdString() << "\n  expected: " << why.toStdString();
        EXPECT_EQ(text.count(path), 1) << text.toStdString();
        QString rest = text;
        rest.remove(path);
        EXPECT_TRUE(englishWords(rest).isEmpty())
            << text.toStdString() << " [" << englishWords(rest).join(",").toStdString() << "]";
    }

    /// A new item of group, selected as the user selects it.
    QTreeWidgetItem* newItem(int group)
    {
        TreeViewController& tree = m_editor->treeController();
        QTreeWidgetItem* row = addRow(*m_editor, group);
        if (row)
            tree.onTreeViewAction(row, 0);
        return row;
    }

    /// The text of the last box.
    QString lastBox() const { return m_prompt.asked.empty() ? QString() : m_prompt.asked.back().text; }

};

/// A file of size bytes that holds nothing written (a sparse one).
std::string sparse(const mxtest::TempRoot& root, const std::string& name, std::uintmax_t size)
{
    const std::string path = root.write(name, "");
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
}

/// A size one byte over a cap, as the reasons show it.
const char* overByOne(std::uintmax_t cap)
{
    switch (cap >> 20) {
    case 4: return "4.000001";
    case 256: return "256.000001";
    case 512: return "512.000001";
    default: return "?";
    }
}

} // namespace

// Files the user picks to import that cannot be taken: the box names the file once and the cause
// (over the cap of the kind it is read as, a pipe, a folder, no FBX); a material library over its
// cap, whatever its name, is named with its cause beside an import that succeeds.
TEST_F(RefusalTexts, ImportsThatCannotBeTakenSayWhyInChinese)
{
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "refusals"));
    const std::string res = "Projects/refusals/res/";
    const std::uintmax_t meshCap = mx::readCapOf(mx::ReadKind::Mesh);
    const std::uintmax_t fbxCap = mx::readCapOf(mx::ReadKind::Fbx);
    const std::string bigObj = sparse(m_root, res + "big.obj", meshCap + 1);
    const std::string bigFbx = sparse(m_root, res + "big.fbx", fbxCap + 1);
    const std::string pipe = m_root.file(res + "pipe.obj");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = m_root.file(res + "folder.obj");
    fs::create_directories(folder);
    const std::string text = m_root.write(res + "text.fbx", "hello, this is not a scene");
    const QString notFbx = translated("Reason", "not a readable FBX file: %1");

    const QString mesh = translated("TreeViewController", "The mesh could not be imported: %1");
    const QString animation = translated("TreeViewController", "The animation could not be imported: %1");
    struct Row
    {
        const char* what;
        int group;
        std::string file;
        QString heading;
        QString why;
    };
    const Row rows[] = {
        {"an OBJ over its cap", TreeGroup_3D, bigObj, mesh,
         reason("'%1' is too large (%2 MB, more than %3 MB); it is not read",
                {QString::fromStdString(bigObj), overByOne(meshCap), QString::number(meshCap >> 20)})},
        {"a pipe named .obj", TreeGroup_3D, pipe, mesh, reason("'%1' is a pipe, not a file", {QString::fromStdString(pipe)})},
        {"a folder named .obj", TreeGroup_3D, folder, mesh, reason("'%1' is a folder", {QString::fromStdString(folder)})},
        {"an FBX over its cap", TreeGroup_3D, bigFbx, mesh,
         reason("'%1' is too large (%2 MB, more than %3 MB); it is not read",
                {QString::fromStdString(bigFbx), overByOne(fbxCap), QString::number(fbxCap >> 20)})},
        {"no FBX", TreeGroup_3D, text, mesh, notFbx.left(notFbx.indexOf(QLatin1String("%1")))},
        {"an animation over its cap", TreeGroup_Anim, bigFbx, animation,
         reason("'%1' is too large (%2 MB, more than %3 MB); it is not read",
                {QString::fromStdString(bigFbx), overByOne(fbxCap), QString::number(fbxCap >> 20)})},
        {"an animation that is no FBX", TreeGroup_Anim, text, animation, notFbx.left(notFbx.indexOf(QLatin1String("%1")))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResourceManager::getInstance()->clearLoaders();
        ASSERT_NE(newItem(row.group), nullptr);
        m_prompt.asked.clear();
        m_prompt.files = {QString::fromStdString(row.file)};
        (row.group == TreeGroup_3D ? m_ui->p_btn_mesh_3d : m_ui->p_btn_mesh_anim)->click();
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        const QString box = lastBox();
        EXPECT_TRUE(box.startsWith(row.heading.left(row.heading.indexOf(QLatin1String("%1"))))) << box.toStdString();
        expectSaid(box, row.why, row.file);
    }

    // An OBJ whose material library ("m.bin") is one byte over the material libraries' cap: the
    // mesh comes in, and the box names the library and why it was left out.
    const std::uintmax_t materialCap = mx::readCapOf(mx::ReadKind::Material);
    const std::string obj = m_root.write(res + "m.obj", "mtllib m.bin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                                        "usemtl skin\nf 1/1 2/2 3/3\n");
    const std::string material = sparse(m_root, res + "m.bin", materialCap + 1);
    QTreeWidgetItem* row = newItem(TreeGroup_3D);
    ASSERT_NE(row, nullptr);
    m_prompt.asked.clear();
    m_prompt.files = {QString::fromStdString(obj)};
    m_ui->p_btn_mesh_3d->click();
    EXPECT_EQ(row->childCount(), 1) << "the mesh is imported without its material";
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_EQ(m_prompt.asked[0].title, translated("TreeViewController", "Missing textures"));
    EXPECT_TRUE(lastBox().contains(
        translated("TreeViewController", "These files were not read; the meshes using them are imported without them:")));
    expectSaid(lastBox(),
               reason("'%1' is too large (%2 MB, more than %3 MB); it is not read",
                      {QString::fromStdString(material), overByOne(materialCap), QString::number(materialCap >> 20)}),
               material);
}

// What the editor cannot write or read of its own says why in Chinese: a Sarvik picture whose
// place in the project is a folder, the face-action list (missing, broken, of another form, a
// folder in its place), a picture written where no folder is, and a copy of a file from outside
// a received project that was not agreed to.
TEST_F(RefusalTexts, WritesSettingsAndCopiesSayWhyInChinese)
{
    // The Sarvik picture: its place in fcopy/ is a folder.
    ASSERT_TRUE(m_editor->createProject(ProjectType_Sarvik, "sv"));
    settle();
    const std::string place = m_root.file("Projects/sv/fcopy/sarvik_img.webp");
    fs::create_directories(place);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const std::string picture = m_root.file("pictures/photo.png");
    fs::create_directories(fs::path(picture).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    QTreeWidgetItem* sarvik = m_editor->treeController().findItemByName("Sarvik image");
    ASSERT_NE(sarvik, nullptr);
    m_editor->treeController().onTreeViewAction(sarvik, 0);
    m_prompt.asked.clear();
    m_prompt.files = {QString::fromStdString(picture)};
    m_ui->p_btn_texture_sarv->click();
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    expectSaid(lastBox(), reason("'%1' is a folder", {QString::fromStdString(place)}), place);
    EXPECT_TRUE(fs::is_directory(place));

    // The face-action list, read again at each language switch.
    const std::string actions = m_root.file("data/tools/actions.json");
    const std::string shipped = mxtest::TempRoot::read(actions);
    const QString settings = translated("MxEditor", "The settings could not be read: %1");
    const QString within = translated("Reason", "%1: %2");
    struct Row
    {
        const char* what;
        std::function<void()> make;
        QString why;
    };
    const QString path = QString::fromStdString(actions);
    const Row rows[] = {
        {"missing", [&] { fs::remove(actions); },
         reason("'%1': %2", {path, translated("Reason", "No such file or directory")})},
        {"a folder in its place", [&] { fs::create_directories(actions); }, reason("'%1' is a folder", {path})},
        {"of another form", [&] { m_root.write("data/tools/actions.json", "{\"other\":1}"); },
         within.arg(path, translated("Reason", "the file holds no 'actions' list"))},
        {"nothing usable", [&] { m_root.write("data/tools/actions.json", "{\"actions\":[1,2]}"); },
         within.arg(path, translated("Reason", "no face action could be read"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(actions);
        row.make();
        m_ui->actionChinese->trigger();
        const QString status = StatusBarController::instance()->message();
        EXPECT_TRUE(status.startsWith(settings.left(settings.indexOf(QLatin1String("%1"))))) << status.toStdString();
        expectSaid(status, row.why, actions);
    }
    fs::remove_all(actions);
    m_root.write("data/tools/actions.json", shipped);

    // A picture written where its folder is missing: the picture, and why.
    ImageBuffer pixels;
    pixels.create(2, 2, 4, nullptr);
    const std::string nowhere = m_root.file("gone/picture.webp");
    ASSERT_FALSE(pixels.imwrite(nowhere));
    StatusBarController::instance()->showMessage(pixels.lastError(), 3000);
    expectSaid(StatusBarController::instance()->message(), reason("No such file or directory"), nowhere);

    // A received project's copy of a file outside it that the user did not agree to.
    const std::string outside = m_root.write("elsewhere/private.png", "private");
    std::string why;
    {
        const mxtest::TestConsent consent(true);
        EXPECT_FALSE(mx::copyFileSafely(outside, m_root.file("Projects/sv/res/private.png"), &why));
    }
    StatusBarController::instance()->showMessage(why, 3000);
    expectSaid(StatusBarController::instance()->message(),
               reason("'%1' lies outside the project's folder and was not agreed to; it is not read",
                      {QString::fromStdString(outside)}),
               outside);
    EXPECT_FALSE(fs::exists(m_root.file("Projects/sv/res/private.png")));
}

// An FBX import that waits for a running animation export says so in Chinese while it waits (the
// export is held running until the wait has been seen), then imports.
TEST_F(RefusalTexts, TheImportWaitingForAnExportSaysSoInChinese)
{
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "waits"));
    const std::string fbx = m_root.file("Projects/waits/res/shapes.fbx");
    fs::create_directories(fs::path(fbx).parent_path());
    fs::copy_file(std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes_binary.fbx", fbx);
    QTreeWidgetItem* row = newItem(TreeGroup_3D);
    ASSERT_NE(row, nullptr);
    const QString waiting = reason("Exporting Animation");
    incrementExportRunningCount();
    QString seen;
    bool released = false;
    int looks = 0;
    QTimer gate;
    // The export ends once the wait was seen (or, so that a failing test ends, after 30 s).
    QObject::connect(&gate, &QTimer::timeout, [&] {
        const QString shown = StatusBarController::instance()->message();
        if (seen.isEmpty() && shown.startsWith(waiting))
            seen = shown;
        if (!released && (!seen.isEmpty() || ++looks > 3000)) {
            released = true;
            decrementExportRunningCount();
        }
    });
    gate.start(10);
    m_prompt.files = {QString::fromStdString(fbx)};
    m_ui->p_btn_mesh_3d->click();
    gate.stop();
    if (!released)
        decrementExportRunningCount();
    ASSERT_FALSE(seen.isEmpty()) << "the wait was never shown in Chinese";
    EXPECT_TRUE(englishWords(seen).isEmpty()) << seen.toStdString();
    EXPECT_GT(row->childCount(), 0) << "the import went on once the export ended";
    EXPECT_EQ(readExportRunningCount(), 0);
}

// The script console is made with the window, before the user picks a language: its title,
// labels and buttons follow every switch.
TEST_F(RefusalTexts, TheScriptConsoleFollowsTheLanguage)
{
    ScriptDebugDialog* console = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<ScriptDebugDialog*>(w))
            console = c;
    ASSERT_NE(console, nullptr);
    const char* const buttons[] = {"Run All", "Run Selected", "Clear JS Code", "Clear JS Context", "Clear Output"};
    auto texts = [console] {
        QStringList out{console->windowTitle()};
        for (QLabel* l : console->findChildren<QLabel*>())
            out << l->text();
        for (QPushButton* b : console->findChildren<QPushButton*>())
            out << b->text();
        return out;
    };
    for (const bool inChinese : {true, false, true}) {
        (inChinese ? m_ui->actionChinese : m_ui->actionEnglish)->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        const QStringList shown = texts();
        auto in = [inChinese, this](const char* text) {
            return inChinese ? m_chinese.translate("ScriptDialogUI", text) : QString::fromLatin1(text);
        };
        EXPECT_TRUE(shown.contains(in("JavaScript Console"))) << shown.join("|").toStdString();
        EXPECT_TRUE(shown.contains(in("Output:"))) << shown.join("|").toStdString();
        for (const char* b : buttons) {
            EXPECT_TRUE(shown.contains(in(b))) << b << ": " << shown.join("|").toStdString();
            if (inChinese) {
                EXPECT_NE(in(b), QString::fromLatin1(b));
                EXPECT_TRUE(englishWords(in(b)).isEmpty()) << in(b).toStdString();
            }
        }
    }
}
