// The main window's commands: the signal wiring, the language switch (which must not disturb
// the selected item's settings), the texture-format menu and the template folder of a project.
#include <filesystem>
#include <functional>
#include <map>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "AppTestSupport.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/MainDataHolder.h"
#include "views/CameraController.h"
#include "views/mxtavowidget.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

// Registered during static initialisation, so gtest owns the environment and runs its set-up
// before any test in this file.
const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

} // namespace

TEST(MainWindowWiring, SignalsOfTheFormReachTheirCommands)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    // The version file exists before MxEditor is constructed; the update row below expects a
    // prompt titled "MxEditor Update".
    root.write("data/config/gitversion.json", "{\"tag_name\":\"v0.0.1\"}");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    // The window must be shown, or Qt's isVisible stays false for every view and the maximise rows
    // cannot tell hidden from shown.
    editor.showWithoutProject();
    Ui_MxEditorClass* ui = editor.form();
    auto holder = MainDataHolder::getInstance();
    AttrController& attr = editor.treeController().attrController();
    // Looks for an exact title among the prompts recorded so far; since each row clears
    // prompt.asked first, it only sees that row's prompts.
    auto asked = [&](const char* title) {
        for (const FakePrompt::Asked& a : prompt.asked)
            if (a.title == QLatin1String(title))
                return true;
        return false;
    };

    // Each row: what the user does, and what the command it reaches leaves behind.
    const struct
    {
        // act performs the user's step and done inspects what the reached command left behind;
        // what only names the row in the trace.
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    } rows[] = {
        {"grid action", [&] { holder->m_showCoord = false; ui->actionCoord->trigger(); },
         [&] { return holder->m_showCoord; }},
        {"etc action", [&] { ui->actionEtc->trigger(); }, [&] { return holder->m_textureFormat == 1; }},
        {"webp action", [&] { ui->actionWebp->trigger(); }, [&] { return holder->m_textureFormat == 0; }},
        {"slow etc action", [&] { ui->actionEtc_high_quality->trigger(); },
         [&] { return holder->m_textureFormat == 1 && holder->m_etcHighQuality == 1; }},
        {"English action", [&] { ui->actionEnglish->trigger(); }, [&] { return holder->m_language == 2; }},
        {"Chinese action", [&] { ui->actionChinese->trigger(); }, [&] { return holder->m_language == 1; }},
        {"About action", [&] { ui->actionAbout_MxEditor->trigger(); }, [&] { return asked("About MxEditor"); }},
        {"update action", [&] { ui->actionVersion_Update->trigger(); }, [&] { return asked("MxEditor Update"); }},
        {"script action", [&] { ui->actionScript->trigger(); }, [&] { return asked("warning"); }},
        {"open action", [&] { prompt.files = {QStringLiteral("nowhere.mxproj")}; ui->actionOpen_Project->trigger(); },
         [&] { return prompt.files.empty(); }},
        {"release-capture action", [&] { ui->actionReleaseCapture->trigger(); },
         [&] { return ui->p_tavoView->m_camera->state() == CaptureState_Closed; }},
        {"front maximise button", [&] { ui->p_btn_front_maximize->click(); },
         [&] { return ui->p_btn_front_maximize->text() == QLatin1String("-") && !ui->p_leftView->isVisible(); }},
        {"front restore button", [&] { ui->p_btn_front_maximize->click(); },
         [&] { return ui->p_btn_front_maximize->text() == QLatin1String("+") && ui->p_leftView->isVisible(); }},
        {"front view starts a drag", [&] { emit ui->p_frontView->notifyMoving(); },
         [&] { return attr.state() == AttrPanelState_Moving; }},
        {"left view ends a drag", [&] { emit ui->p_leftView->notifyReady(); },
         [&] { return attr.state() == AttrPanelState_Ready; }},
        {"free view drag is not followed", [&] { emit ui->p_freeView->notifyMoving(); },
         [&] { return attr.state() == AttrPanelState_Ready; }},
        {"play button", [&] { ui->p_btn_play->click(); }, [&] { return !prompt.asked.empty(); }},
    };
    // The rows share one window and one data holder and run in order. The restore row needs the
    // maximise row before it. The left-view row ends the drag the front-view row began. The
    // free-view row passes only if the state is still Ready from that row, so reordering them
    // breaks the checks.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        prompt.asked.clear();
        // Every question a command asks in this row is answered Yes (for example the confirmation
        // of the slow etc format); the answers are reset so an earlier row cannot use them up.
        prompt.standardAnswers = {QMessageBox::Yes};
        r.act();
        EXPECT_TRUE(r.done());
    }
    // With CustomContextMenu, Qt emits customContextMenuRequested instead of showing a default
    // menu, so each listed widget's menu comes from the editor's own handler.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->p_tree_scene, ui->p_tree_bundle, ui->p_scrollArea,
                                                      ui->p_freeView, ui->p_leftView, ui->p_frontView,
                                                      ui->p_tavoView})
        EXPECT_EQ(w->contextMenuPolicy(), Qt::CustomContextMenu) << w->objectName().toStdString();
    editor.hide();
}

TEST(MainWindowCommands, TextureFormatMenuFollowsTheChoice)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    auto holder = MainDataHolder::getInstance();
    // Encodes the check marks of webp, etc and etc-high-quality, in that order, as 0/1 digits;
    // "010" means only etc is checked.
    auto marks = [&] {
        return QString::number(ui->actionWebp->isChecked()) + QString::number(ui->actionEtc->isChecked()) +
               QString::number(ui->actionEtc_high_quality->isChecked());
    };

    ui->actionEtc->trigger();
    EXPECT_EQ(holder->m_textureFormat, 1);
    EXPECT_EQ(holder->m_etcHighQuality, 0);
    EXPECT_EQ(marks(), QStringLiteral("010"));

    // The high-quality action asks a question; answering No must leave the flag at 0 and the marks
    // unchanged.
    prompt.standardAnswers = {QMessageBox::No};
    ui->actionEtc_high_quality->trigger();
    EXPECT_EQ(holder->m_etcHighQuality, 0);
    EXPECT_EQ(marks(), QStringLiteral("010"));  // the previous choice keeps its mark

    prompt.standardAnswers = {QMessageBox::Yes};
    ui->actionEtc_high_quality->trigger();
    EXPECT_EQ(holder->m_etcHighQuality, 1);
    EXPECT_EQ(marks(), QStringLiteral("001"));

    ui->actionWebp->trigger();
    EXPECT_EQ(holder->m_textureFormat, 0);
    EXPECT_EQ(holder->m_etcHighQuality, 1);  // webp leaves the flag
    EXPECT_EQ(marks(), QStringLiteral("100"));
    // Choosing plain etc again clears the high-quality flag that webp left set.
    ui->actionEtc->trigger();
    EXPECT_EQ(holder->m_etcHighQuality, 0);

    // The holder is set directly, then OnGetTextureFormat rebuilds the marks from it: format 1
    // with the flag 1 must check only the high-quality item.
    holder->m_textureFormat = 1;
    holder->m_etcHighQuality = 1;
    editor.OnGetTextureFormat();
    EXPECT_EQ(marks(), QStringLiteral("001"));
}

TEST(MainWindowCommands, LanguageSwitchKeepsTheSelectionAndWritesNothingBack)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    auto holder = MainDataHolder::getInstance();
    // The project name feeds the window title and the bundle path checked after the switch.
    holder->m_projectName = "demo";

    // Index 2 must exist in the face-action list, or the selection below would silently fail.
    ASSERT_GT(ui->p_combo_faceaction_start->count(), 2);
    ui->p_combo_triggerstart->setCurrentIndex(2);
    ui->p_combo_looptype_3d->setCurrentIndex(1);
    ui->p_combo_faceaction_start->setCurrentIndex(2);
    ui->p_combo_faceaction_end_anim->setCurrentIndex(1);
    ui->p_cmb_pack->setCurrentIndex(1);

    // The spies are attached only after the selection is set, so they count only signals emitted
    // while a language is switched; any currentIndexChanged during retranslation fails the check
    // for that combo.
    std::map<QComboBox*, std::unique_ptr<QSignalSpy>> spies;
    for (QComboBox* combo : editor.findChildren<QComboBox*>())
        spies[combo] = std::make_unique<QSignalSpy>(combo, SIGNAL(currentIndexChanged(int)));

    // English first, then Chinese, so after the loop the holder's language is 1.
    for (QAction* language : {ui->actionEnglish, ui->actionChinese}) {
        SCOPED_TRACE(language->objectName().toStdString());
        language->trigger();
        EXPECT_EQ(ui->p_combo_triggerstart->currentIndex(), 2);
        EXPECT_EQ(ui->p_combo_looptype_3d->currentIndex(), 1);
        EXPECT_EQ(ui->p_combo_faceaction_start->currentIndex(), 2);
        EXPECT_EQ(ui->p_combo_faceaction_end_anim->currentIndex(), 1);
        // The pack mode is no item's: like every fixed list it shows its first entry again.
        EXPECT_EQ(ui->p_cmb_pack->currentIndex(), 0);
        for (auto& [combo, spy] : spies)
            EXPECT_EQ(spy->count(), 0) << combo->objectName().toStdString();
    }
    EXPECT_EQ(holder->m_language, 1);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("MxEditor - demo"));
    // The phone-view action carries the text held for language 1, given here as UTF-8 bytes.
    EXPECT_EQ(editor.phoneViewAction()->text(), QString::fromUtf8("\xe6\x89\x8b\xe6\x9c\xba\xe6\x9f\xa5\xe7\x9c\x8b"));
    // The file names demo's release bundle below the working root.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("data/log/cur_project_path.txt")),
              root.path() + "/Projects/demo/release/demo.bundle");
    // Switching back gives the English text and language 2.
    ui->actionEnglish->trigger();
    EXPECT_EQ(editor.phoneViewAction()->text(), QStringLiteral("Phone view"));
    EXPECT_EQ(holder->m_language, 2);
}

TEST(MainWindowCommands, TemplateFolderOfAProjectStaysBelowTheTemplates)
{
    // No display is needed: resolveTemplateFolder is called as a static function on stored
    // strings.
    mxtest::TempRoot root;
    auto holder = MainDataHolder::getInstance();
    // The templates path is fixed so each expected folder is a literal.
    holder->m_templatesPath = "/r/data/tools/templates";
    const struct
    {
        const char* stored;
        const char* folder;
        bool message;
    } rows[] = {
        {"A", "/r/data/tools/templates/A", false},
        {"/elsewhere/data/tools/templates/B/", "/r/data/tools/templates/B", false},
        {"D:\\old\\data\\tools\\templates\\C", "/r/data/tools/templates/C", false},
        {"", "/r/data/tools/templates/default", true},
        {"/etc", "/r/data/tools/templates/default", true},
        {"../../secret", "/r/data/tools/templates/default", true},
        {"A/../../x", "/r/data/tools/templates/default", true},
        {"C:evil", "/r/data/tools/templates/default", true},
    };
    // An absolute path from another install, with forward or back slashes and a trailing
    // separator, keeps only its folder below the templates (B, C). Empty input, an outside path,
    // any ".." escape and a drive-relative name all fall back to default with a message.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        std::string message;
        // The message out-parameter is filled only when the stored value is refused.
        EXPECT_EQ(MxEditor::resolveTemplateFolder(r.stored, &message), r.folder);
        EXPECT_EQ(!message.empty(), r.message);
    }
}

TEST(MainWindowCommands, PlusButtonsGiveOneViewTheWholeArea)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    MxEditor editor;
    editor.showWithoutProject();
    Ui_MxEditorClass* ui = editor.form();
    // The views are checked under the 2D&3D type.
    MainDataHolder::getInstance()->m_projectType = ProjectType_2D3D;
    const struct
    {
        QPushButton* button;
        QWidget* kept;
    } rows[] = {
        {ui->p_btn_front_maximize, ui->p_frontView}, {ui->p_btn_tavo_maximize, ui->p_tavoView},
        {ui->p_btn_left_maximize, ui->p_leftView},   {ui->p_btn_free_maximize, ui->p_freeView},
    };
    const std::initializer_list<QWidget*> views = {ui->p_frontView, ui->p_tavoView, ui->p_leftView, ui->p_freeView};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button->objectName().toStdString());
        // Each row starts from "+", the restored state, so a click must maximise.
        r.button->setText(QStringLiteral("+"));
        r.button->click();
        EXPECT_EQ(r.button->text(), QStringLiteral("-"));
        // While maximised, only the kept view of the four is visible.
        for (QWidget* v : views)
            EXPECT_EQ(v->isVisible(), v == r.kept) << v->objectName().toStdString();
        r.button->click();
        EXPECT_EQ(r.button->text(), QStringLiteral("+"));
        for (QWidget* v : views)
            EXPECT_TRUE(v->isVisible()) << v->objectName().toStdString();
    }
    auto holder = MainDataHolder::getInstance();
    // Two triggers of the grid action must return the flag to where it started, whatever that was.
    const bool grid = holder->m_showCoord;
    ui->actionCoord->trigger();
    EXPECT_EQ(holder->m_showCoord, !grid);
    ui->actionCoord->trigger();
    EXPECT_EQ(holder->m_showCoord, grid);
    editor.hide();
}

TEST(MainWindowCommands, EnlargeQuantizeStopsWhenTheBundleCannotBeUnpacked)
{
    MX_NEED_DISPLAY();
    // Unpacking needs 7-Zip, so the test cannot run without it.
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    holder->m_projectName = "default";
    // This stale file must survive: a bundle that fails to unpack replaces nothing in the project.
    root.write("Projects/default/out/stale.txt", "old");
    root.write("broken.bundle", "this is not an archive");

    // The queued file answers the editor's file dialog once.
    prompt.files = {QString::fromStdString(root.file("broken.bundle"))};
    editor.onEnlargeQuantize();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, QStringLiteral("The bundle could not be unpacked."));
    // Nothing of the project is replaced for a bundle that cannot be unpacked.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/default/out/stale.txt")), "old");
    EXPECT_FALSE(fs::exists(root.file("Projects/default/build/iOS/default_debug.bundle")));

    // Cancelled file dialog: nothing happens.
    prompt.asked.clear();
    // The queue is now empty, so the fake file dialog returns nothing, which stands for a
    // cancelled dialog; no message may follow.
    editor.onEnlargeQuantize();
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(MainWindowCommands, OpeningAProjectSetsTypeTemplateAndBody)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.copyShipped("data/tools/templates/default");
    root.copyShipped("data/tools/templates/default", "data/tools/templates/T1");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    const struct
    {
        const char* name;
        const char* json;
        int type;          // data holder's project type afterwards
        const char* templ; // template folder below the templates
        int body;          // -1: not checked
        bool opened;
    } rows[] = {
        {"stored 2D", "{\"projecttype\":1,\"template\":\"T1\"}", 3, "/T1", -1, true},
        {"no type", "{}", 3, "/default", -1, true},
        {"Sarvik", "{\"projecttype\":16}", 16, "/default", -1, true},
        {"escaping template", "{\"template\":\"../../../etc\"}", 3, "/default", -1, true},
        {"Filter", "{\"projecttype\":8}", -1, "/default", -1, false},
    };
    // Counter giving each row its own project p0, p1, and so on.
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "p" + std::to_string(n++);
        // Every file names its project; only then is it read at all.
        std::string json = r.json;
        // Inserts the name after the opening brace, adding a comma only if the object has members.
        // For example, "{}" becomes {"projectname":"p1"} and {"projecttype":16} becomes
        // {"projectname":"p2","projecttype":16}.
        json.insert(1, "\"projectname\":\"" + name + "\"" + (json.size() > 2 ? "," : ""));
        const std::string path = root.write("Projects/" + name + "/" + name + ".mxproj", json);
        // Reset before each open so a row's expected type cannot be left over from the row before.
        holder->m_projectType = 3;
        prompt.asked.clear();
        editor.openProject(path);
        // A refused open leaves lastProjectPath at the previous row's path, so the comparison is
        // false for the Filter row.
        EXPECT_EQ(editor.lastProjectPath() == path, r.opened);
        if (r.type >= 0) {
            EXPECT_EQ(holder->m_projectType, r.type);
        }
        // Checked for every row; the refused Filter row must leave the same default template the
        // row before set.
        EXPECT_EQ(holder->m_template, holder->m_templatesPath + r.templ);
        if (r.body >= 0) {
            EXPECT_EQ(holder->m_bodyType, r.body);
        }
        if (!r.opened) {
            ASSERT_EQ(prompt.asked.size(), 1u);
            EXPECT_TRUE(prompt.asked[0].text.startsWith(QStringLiteral("Filter project can not open this from here!")));
        }
    }
    // A file that does not parse changes nothing.
    const std::string before = editor.lastProjectPath();
    // An unparsable file must leave the last opened path unchanged.
    editor.openProject(root.write("Projects/bad/bad.mxproj", "{oops"));
    EXPECT_EQ(editor.lastProjectPath(), before);
}
