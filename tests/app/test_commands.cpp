// The main window's commands: the signal wiring, the language switch (which must not disturb
// the selected item's settings), the texture-format menu and the template folder of a project.
#include <filesystem>
#include <map>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "AppTestSupport.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/MainDataHolder.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// True when the window recorded a working connection sender.signal -> receiver.slot.
bool wired(const MxEditor& editor, const QObject* sender, const char* signal, const QObject* receiver,
           const char* slot)
{
    for (const MxEditor::Wire& w : editor.wiring()) {
        if (w.sender == sender && w.signal == QLatin1String(signal) && w.receiver == receiver &&
            w.slot == QLatin1String(slot))
            return w.connected;
    }
    return false;
}

} // namespace

TEST(MainWindowWiring, EveryActionReachesItsSlot)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    TreeViewController* tree = &editor.treeController();
    TavoViewController* tavo = &editor.treeController().tavoController();
    AttrController* attr = &editor.treeController().attrController();

    const struct
    {
        QObject* sender;
        const char* signal;
        QObject* receiver;
        const char* slot;
    } rows[] = {
        {ui->p_btn_explorer, "clicked()", &editor, "onOpenFileExplorer()"},
        {ui->p_btn_pack_bundle, "clicked()", &editor, "onPackBundle()"},
        {ui->p_btn_fullpack, "clicked()", &editor, "onPackFull()"},
        {ui->p_freeView, "customContextMenuRequested(const QPoint&)", &editor, "OnCustomContextMenu(const QPoint&)"},
        {ui->p_tavoView, "customContextMenuRequested(const QPoint&)", &editor, "OnCustomContextMenu(const QPoint&)"},
        {ui->actionNew_Project, "triggered()", &editor, "createProject()"},
        {ui->actionOpen_Project, "triggered()", &editor, "openProject()"},
        {ui->actionSave_Project, "triggered()", tree, "onSaveProject()"},
        {ui->actionSave_as_Project, "triggered()", tree, "onSaveAsProject()"},
        {ui->actionView_Online_Help, "triggered()", &editor, "OnViewOnlineHelp()"},
        {ui->actionView_Help, "triggered()", &editor, "OnViewHelp()"},
        {ui->actionAbout_MxEditor, "triggered()", &editor, "OnAbout()"},
        {ui->actionVersion_Update, "triggered()", &editor, "checkversion()"},
        {ui->actionChinese, "triggered()", &editor, "onLanguageChange()"},
        {ui->actionEnglish, "triggered()", &editor, "onLanguageChange()"},
        {ui->actionScript, "triggered()", &editor, "onScriptDebug()"},
        {ui->actionScreenshot, "triggered()", &editor, "onCaptureFrame()"},
        {ui->actionCoord, "triggered()", &editor, "onSwitchCoord()"},
        {ui->actionEnlargequantize, "triggered()", &editor, "onEnlargeQuantize()"},
        {ui->actionSyncServer, "triggered()", &editor, "onSyncServer()"},
        {ui->actionCapturefile, "triggered()", &editor, "onCapturefile()"},
        {ui->actionReleaseCapture, "triggered()", &editor, "onReleaseCapture()"},
        {ui->actionWebp, "triggered()", &editor, "OnTextureFormatWebp()"},
        {ui->actionEtc, "triggered()", &editor, "OnTextureFormatEtc()"},
        {ui->actionEtc_high_quality, "triggered()", &editor, "OnTextureFormatEtcSlow()"},
        {editor.phoneViewAction(), "triggered()", &editor, "onSyncServerStart()"},
        {editor.phoneViewAction(), "hovered()", &editor, "onSyncServerHovered()"},
        {ui->p_tree_scene, "itemClicked(QTreeWidgetItem*,int)", tree, "onTreeViewAction(QTreeWidgetItem*,int)"},
        {ui->p_btn_add_item, "clicked()", tree, "onTreeViewAddItem()"},
        {ui->p_btn_delete_item, "clicked()", tree, "onTreeViewDeleteItem()"},
        {ui->p_btn_moveup_item, "clicked()", tree, "onTreeViewMoveUpItem()"},
        {ui->p_btn_movedown_item, "clicked()", tree, "onTreeViewMoveDownItem()"},
        {ui->p_text_name, "returnPressed()", tree, "onItemUpdateName()"},
        {ui->p_text_name_sarv, "editingFinished()", tree, "onItemUpdateName()"},
        {ui->p_btn_weight_3d, "clicked()", tree, "onTextureChanged()"},
        {ui->p_frontView, "notifySelection()", tree, "onNotifySelection()"},
        {ui->p_btn_play, "clicked()", tavo, "onPlayTavo()"},
        {ui->p_btn_stop, "clicked()", tavo, "onStopTavo()"},
        {ui->p_btn_rsync, "clicked()", tavo, "onSyncTavo()"},
        {ui->p_btn_load_bundle, "clicked()", tavo, "OnAddBundle()"},
        {tree, "synBundle()", tavo, "onSyncTavo()"},
        {ui->p_frontView, "notifyMoving()", attr, "setMovingState()"},
        {ui->p_leftView, "notifyReady()", attr, "setReadyState()"},
        {ui->p_spin_x, "valueChanged(double)", attr, "onSpinValueChanged(double)"},
        {ui->p_spin_loopcount_anim, "valueChanged(int)", attr, "onIntSpinValueChanged(int)"},
        {ui->p_combo_faceaction_end_anim, "currentIndexChanged(int)", attr, "onCurrentIndexChanged(int)"},
        {ui->p_chk_isactiveonce_anim, "toggled(bool)", attr, "onChkChanged(bool)"},
        {ui->p_spin_3d_sz, "valueChanged(double)", attr, "onSpinValueChanged(double)"},
        {ui->p_combo_item_anim, "activated(const QString&)", attr, "onCurrentAnimChanged(const QString&)"},
        {ui->p_scrollArea, "customContextMenuRequested(const QPoint&)", attr, "OnCustomContextMenu(const QPoint&)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.signal) + " -> " + r.slot);
        // SIGNAL()/SLOT() normalise the signatures; compare in that form.
        EXPECT_TRUE(wired(editor, r.sender,
                          QMetaObject::normalizedSignature(r.signal).constData(), r.receiver,
                          QMetaObject::normalizedSignature(r.slot).constData()));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui->p_tree_scene, ui->p_tree_bundle, ui->p_scrollArea,
                                                      ui->p_freeView, ui->p_leftView, ui->p_frontView,
                                                      ui->p_tavoView})
        EXPECT_EQ(w->contextMenuPolicy(), Qt::CustomContextMenu) << w->objectName().toStdString();
    // The free view's drag signals stay unconnected.
    for (const MxEditor::Wire& w : editor.wiring())
        EXPECT_FALSE(w.sender == ui->p_freeView && w.receiver == attr);
    // Nothing is connected to the loose actions; "Pack Bundle" has exactly one connection.
    auto countFrom = [&](const QObject* sender) {
        int n = 0;
        for (const MxEditor::Wire& w : editor.wiring())
            n += w.sender == sender ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countFrom(ui->actionLoadImage), 0);
    EXPECT_EQ(countFrom(ui->actionPackSarvik), 0);
    EXPECT_EQ(countFrom(ui->p_btn_pack_bundle), 1);
}

TEST(MainWindowCommands, TextureFormatMenuFollowsTheChoice)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    ScriptedPrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    auto holder = MainDataHolder::getInstance();
    auto marks = [&] {
        return QString::number(ui->actionWebp->isChecked()) + QString::number(ui->actionEtc->isChecked()) +
               QString::number(ui->actionEtc_high_quality->isChecked());
    };

    ui->actionEtc->trigger();
    EXPECT_EQ(holder->m_textureFormat, 1);
    EXPECT_EQ(holder->m_etcHighQuality, 0);
    EXPECT_EQ(marks(), QStringLiteral("010"));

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
    ui->actionEtc->trigger();
    EXPECT_EQ(holder->m_etcHighQuality, 0);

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
    holder->m_projectName = "demo";

    ASSERT_GT(ui->p_combo_faceaction_start->count(), 2);
    ui->p_combo_triggerstart->setCurrentIndex(2);
    ui->p_combo_looptype_3d->setCurrentIndex(1);
    ui->p_combo_faceaction_start->setCurrentIndex(2);
    ui->p_combo_faceaction_end_anim->setCurrentIndex(1);
    ui->p_cmb_pack->setCurrentIndex(1);

    std::map<QComboBox*, std::unique_ptr<QSignalSpy>> spies;
    for (QComboBox* combo : editor.findChildren<QComboBox*>())
        spies[combo] = std::make_unique<QSignalSpy>(combo, SIGNAL(currentIndexChanged(int)));

    for (QAction* language : {ui->actionEnglish, ui->actionChinese}) {
        SCOPED_TRACE(language->objectName().toStdString());
        language->trigger();
        EXPECT_EQ(ui->p_combo_triggerstart->currentIndex(), 2);
        EXPECT_EQ(ui->p_combo_looptype_3d->currentIndex(), 1);
        EXPECT_EQ(ui->p_combo_faceaction_start->currentIndex(), 2);
        EXPECT_EQ(ui->p_combo_faceaction_end_anim->currentIndex(), 1);
        EXPECT_EQ(ui->p_cmb_pack->currentIndex(), 1);
        for (auto& [combo, spy] : spies)
            EXPECT_EQ(spy->count(), 0) << combo->objectName().toStdString();
    }
    EXPECT_EQ(holder->m_language, 1);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("MxEditor - demo"));
    EXPECT_EQ(editor.phoneViewAction()->text(), QString::fromUtf8("\xe6\x89\x8b\xe6\x9c\xba\xe6\x9f\xa5\xe7\x9c\x8b"));
    EXPECT_EQ(mxtest::TempRoot::read(root.file("data/log/cur_project_path.txt")),
              root.path() + "/Projects/demo/release/demo.bundle");
    ui->actionEnglish->trigger();
    EXPECT_EQ(editor.phoneViewAction()->text(), QStringLiteral("Phone view"));
    EXPECT_EQ(holder->m_language, 2);
}

TEST(MainWindowCommands, TemplateFolderOfAProjectStaysBelowTheTemplates)
{
    mxtest::TempRoot root;
    auto holder = MainDataHolder::getInstance();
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
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        std::string message;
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
        r.button->setText(QStringLiteral("+"));
        r.button->click();
        EXPECT_EQ(r.button->text(), QStringLiteral("-"));
        for (QWidget* v : views)
            EXPECT_EQ(v->isVisible(), v == r.kept) << v->objectName().toStdString();
        r.button->click();
        EXPECT_EQ(r.button->text(), QStringLiteral("+"));
        for (QWidget* v : views)
            EXPECT_TRUE(v->isVisible()) << v->objectName().toStdString();
    }
    auto holder = MainDataHolder::getInstance();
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
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    mxtest::TempRoot root;
    prepareAppRoot(root);
    ScriptedPrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    holder->m_projectName = "default";
    root.write("Projects/default/out/stale.txt", "old");
    root.write("broken.bundle", "this is not an archive");

    prompt.files = {QString::fromStdString(root.file("broken.bundle"))};
    editor.onEnlargeQuantize();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, QStringLiteral("The bundle could not be unpacked."));
    EXPECT_FALSE(fs::exists(root.file("Projects/default/out/stale.txt")));  // out/ starts empty
    EXPECT_FALSE(fs::exists(root.file("Projects/default/build/iOS/default_debug.bundle")));

    // Cancelled file dialog: nothing happens.
    prompt.asked.clear();
    editor.onEnlargeQuantize();
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(MainWindowCommands, OpeningAProjectSetsTypeTemplateAndBody)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.write("data/tools/templates/default/3d_script.js", "");
    root.write("data/tools/templates/T1/3d_script.js", "");
    ScriptedPrompt prompt;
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
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "p" + std::to_string(n++);
        // Every file names its project; only then is it read at all.
        std::string json = r.json;
        json.insert(1, "\"projectname\":\"" + name + "\"" + (json.size() > 2 ? "," : ""));
        const std::string path = root.write("Projects/" + name + "/" + name + ".mxproj", json);
        holder->m_projectType = 3;
        prompt.asked.clear();
        editor.openProject(path);
        EXPECT_EQ(editor.lastProjectPath() == path, r.opened);
        if (r.type >= 0) {
            EXPECT_EQ(holder->m_projectType, r.type);
        }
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
    editor.openProject(root.write("Projects/bad/bad.mxproj", "{oops"));
    EXPECT_EQ(editor.lastProjectPath(), before);
}
