// The main window: start-up in a working folder, the close question, the generated form (object
// names, classes, menus, toolbar, combo entries, spin ranges), the built-in icons, the
// translation catalogues and a screenshot of the running window.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGLWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QToolBar>
#include <QTranslator>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/MxEditor.h"
#include "core/gui/StatusBarController.h"
#include "support/FakePrompt.h"
#include "support/TempRoot.h"
#include "app/MxEditorForm.h"
#include "app/NetController.h"

namespace fs = std::filesystem;

namespace {

/// No release check of these tests leaves the machine: every request gets an error reply.
class OfflineReleaseCheck : public ::testing::Environment
{
public:
    // GoogleTest calls SetUp once, before the first test of the program runs. From then on, every
    // NetController request goes to the injector installed here.
    void SetUp() override
    {
        // The lambda ignores its QString argument. Every request therefore gets the same reply,
        // whatever it asked for.
        NetController::setReplyInjector([](const QString&) {
            NetController::InjectedReply reply;
            // The reply combines a zero status with a non-empty error text, so no request made
            // during these tests gets a usable answer.
            reply.status = 0;
            reply.error = QStringLiteral("offline test");
            return reply;
        });
    }
};
// AddGlobalTestEnvironment takes ownership of the environment. Storing its result in a
// namespace-scope constant performs the registration during static initialisation, before the
// tests start.
const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

using mxtest::FakePrompt;
using mxtest::PromptGuard;

/// The main window with a save that can be made to fail.
class TestEditor final : public MxEditor
{
public:
    // This is the value the overridden save reports. Tests set it to false to drive the branch
    // where saving before exit fails.
    bool saveResult = true;
    // Counts calls to the save hook, so a test can tell whether closing tried to save and how many
    // times.
    int saves = 0;

protected:
    // Replaces the real save, so closing the window never writes a project. It only counts the
    // call and returns saveResult.
    bool saveProjectBeforeExit() override
    {
        ++saves;
        return saveResult;
    }
};

/// A working folder like the runtime folder: log/ (optional) and the scroll-bar style sheets.
void prepareRoot(mxtest::TempRoot& root, bool withLogFolder = true)
{
    // One test leaves the log folder out to check that start-up does not create it. By default the
    // folder exists so start-up can write log.txt and state.txt there.
    if (withLogFolder)
        fs::create_directories(root.file("log"));
    // Copies three shipped files into the temporary root under the same relative paths: the two
    // scroll-bar style sheets and the config JSON.
    for (const char* file : {"data/qt/scrollbar.qss", "data/qt/scrollbarh.qss", "data/config/mxconfig.json"})
        root.copyShipped(file);
    // The editor takes the current directory as its working folder; the start-up test compares
    // g_currentPath with this root. So this change must come before any MxEditor is constructed.
    root.cd();
    // Closing the editor must not end the application, because later tests in the same process
    // still create windows.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The do/while(0) wrapper makes the macro behave as one statement. GTEST_SKIP returns from the
// enclosing function, so the macro only skips a test when used directly in the test body.
#define MX_NEED_DISPLAY()                                                                      \
    do {                                                                                       \
        if (!mxtest::haveDisplay())                                                            \
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";                         \
    } while (0)

// Turns actions into comparable strings. A separator becomes "---", and an unnamed action that
// carries a named submenu takes the menu's object name. Any other action gives its own object
// name. For example, the setting menu's only entry is the texture-format submenu's action, so it
// reads "menuTexture_format".
QStringList actionNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* a : actions) {
        // Separators are checked first; otherwise they would turn up as actions with empty names.
        if (a->isSeparator())
            names << QStringLiteral("---");
        else if (a->menu() && !a->menu()->objectName().isEmpty() && a->objectName().isEmpty())
            names << a->menu()->objectName();
        else
            names << a->objectName();
    }
    return names;
}

} // namespace

TEST(MainWindow, StartUpPreparesTheWorkingFolder)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    // Constructing the editor, without showing it, does all the start-up work checked below.
    MxEditor editor;

    // state.txt holds "1" while the editor runs. The close test shows it becomes "2" once the
    // window really closes.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("log/state.txt")), "1");
    // The root is compared in canonical form because its path may pass through symbolic links.
    EXPECT_EQ(g_currentPath, fs::canonical(root.path()).string());
    const std::string log = mxtest::TempRoot::read(root.file("log/log.txt"));
    EXPECT_NE(log.find("]: open log\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: current path :" + g_currentPath + "\n"), std::string::npos) << log;
    // rfind with position 0 acts as a starts-with test: the log must begin with an info line
    // tagged with MxEditor.cpp.
    EXPECT_EQ(log.rfind("[info][MxEditor.cpp:", 0), 0u) << log;

    // For a new default project, start-up creates these four subfolders. The next test shows they
    // are not added when the project folder already exists.
    for (const char* folder : {"Projects/default/zip", "Projects/default/out",
                               "Projects/default/build/iOS", "Projects/default/build/Android"})
        EXPECT_TRUE(fs::is_directory(root.file(folder))) << folder;
    // Only folders are made at start-up; no project file is written until a save.
    EXPECT_FALSE(fs::exists(root.file("Projects/default/default.mxproj")));

    // The title is the application name followed by the name of the default project.
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("MxEditor - default"));
    EXPECT_EQ(editor.objectName(), QStringLiteral("MxEditorClass"));
    EXPECT_EQ(editor.size(), QSize(1585, 822));
    EXPECT_TRUE(editor.acceptDrops());
    EXPECT_FALSE(editor.windowIcon().isNull());

    // The style sheets from data/qt reach the trees and the three renamed page scroll areas.
    Ui_MxEditorClass* ui = editor.form();
    // The expected sheet is read from the copied file, so the test follows whatever scroll-bar
    // style is shipped.
    const QString vStyle = QString::fromStdString(
        mxtest::TempRoot::read(root.file("data/qt/scrollbar.qss")));
    // An empty sheet would let the equality checks below pass against unstyled scroll bars, whose
    // sheet is also empty.
    ASSERT_FALSE(vStyle.isEmpty());
    EXPECT_EQ(ui->p_tree_scene->verticalScrollBar()->styleSheet(), vStyle);
    EXPECT_EQ(ui->p_tree_bundle->verticalScrollBar()->styleSheet(), vStyle);
    // Exactly three scroll areas carry the shared name after start-up, so no other widget was
    // given it.
    EXPECT_EQ(editor.findChildren<QScrollArea*>(QStringLiteral("P2dScroll")).size(), 3);
    // The three areas are taken from the form's pointers, because their original object names no
    // longer find them.
    for (QScrollArea* area : {ui->p_2dScroll, ui->p_2dAniScroll, ui->p_3dAniScroll}) {
        EXPECT_EQ(area->objectName(), QStringLiteral("P2dScroll"));
        EXPECT_EQ(area->verticalScrollBar()->styleSheet(), vStyle);
        // Besides the scroll-bar sheet, each area also gets its own sheet containing the colour
        // #DDDDDD.
        EXPECT_TRUE(area->styleSheet().contains(QStringLiteral("#DDDDDD")));
    }

    // The status bar carries the message label, the second label and the progress bar, and the
    // process-wide controller shows messages in it.
    auto* progress = ui->statusBar->findChild<QProgressBar*>();
    // findChild returns the first progress bar below the status bar. The assertion stops the test
    // before a null pointer is used.
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->width(), 500);
    EXPECT_FALSE(progress->isTextVisible());
    // Shows "ready" for 3000 ms through the singleton. The search below passes if any status-bar
    // label holds the text, whichever label it is.
    StatusBarController::instance()->showMessage("ready", 3000);
    bool shown = false;
    // Once shown is true it stays true; the || only skips the remaining comparisons.
    for (QLabel* label : ui->statusBar->findChildren<QLabel*>())
        shown = shown || label->text() == QStringLiteral("ready");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ui->statusBar->isSizeGripEnabled());
}

// Starts with no log folder and with Projects/default already present. The editor neither creates
// the log folder nor completes the existing project.
TEST(MainWindow, StartsWithoutLogFolderAndKeepsAnExistingDefaultProject)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root, false);
    fs::create_directories(root.file("Projects/default"));
    {
        // The editor lives in its own block, so its destructor has run before the check after the
        // block.
        MxEditor editor;
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("MxEditor - default"));
        EXPECT_FALSE(fs::exists(root.file("log")));
        // An existing default project is not completed with subfolders.
        EXPECT_FALSE(fs::exists(root.file("Projects/default/zip")));
        // The window is shown and then closed so the close path really runs. Since nothing is
        // modified, close succeeds without a question.
        editor.show();
        EXPECT_TRUE(editor.close());
    }
    // Even after a successful close no state marker appears, because the log folder was never
    // created.
    EXPECT_FALSE(fs::exists(root.file("log/state.txt")));
}

TEST(MainWindow, StartingAgainTruncatesTheLogAndMarksTheRun)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    // The old log is large and made of one letter, so any leftover content would show up as "xxxx"
    // in the new log.
    root.write("log/log.txt", std::string(5000, 'x'));
    // A state of "2" marks a run that ended by closing. Start-up must overwrite it with "1".
    root.write("log/state.txt", "2");
    MxEditor editor;
    EXPECT_EQ(mxtest::TempRoot::read(root.file("log/state.txt")), "1");
    // find returning npos means none of the old filler survived. The log was truncated, not
    // appended to.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("log/log.txt")).find("xxxx"), std::string::npos);
}

TEST(MainWindow, FaceActionCombosAreFilledAtStart)
{
    MX_NEED_DISPLAY();
    // These are the six face-action combos, on the pages whose names end in nothing, _3d and
    // _anim.
    const char* combos[] = {"p_combo_faceaction_start",    "p_combo_faceaction_end",
                            "p_combo_faceaction_start_3d", "p_combo_faceaction_end_3d",
                            "p_combo_faceaction_start_anim", "p_combo_faceaction_end_anim"};
    const struct
    {
        const char* name;
        const char* json;  // nullptr: no file
        // These are the expected items in order. A valid action list gives a leading "null" entry,
        // then each action's name as written in the JSON.
        QStringList entries;
    } cases[] = {
        {"two actions", R"({"actions":[{"name":"blink","condition":"eye<0.2"},)"
                        R"({"name":"mouth open","condition":"mouth>0.5"}]})",
         {"null", "blink", "mouth open"}},
        {"an empty list keeps the combos as they are", R"({"actions":[]})", {}},
        {"broken JSON keeps the combos as they are", R"({"actions":[{"name":)", {}},
        {"no file", nullptr, {}},
    };
    // Each case gets a fresh root and a fresh editor, so the files of one case never reach the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::TempRoot root;
        prepareRoot(root);
        // Both actions.json and actions_en.json receive the same text, so the result does not
        // depend on which file the editor reads.
        if (c.json) {
            root.write("data/tools/actions.json", c.json);
            root.write("data/tools/actions_en.json", c.json);
        }
        MxEditor editor;
        for (const char* name : combos) {
            SCOPED_TRACE(name);
            // Combos are looked up by object name. A renamed combo fails the assertion instead of
            // being skipped silently.
            auto* combo = editor.findChild<QComboBox*>(QString::fromLatin1(name));
            ASSERT_NE(combo, nullptr);
            QStringList entries;
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
            EXPECT_EQ(entries, c.entries);
        }
    }
}

TEST(MainWindow, CloseAsksToSaveOnlyWhenModified)
{
    MX_NEED_DISPLAY();
    // Each row gives the answer to the save question and what closing must then do: whether the
    // window closes, how many saves run and whether a failure warning follows.
    struct Case
    {
        const char* name;
        bool modified;
        int answer;   // button pressed in the save question
        bool saveOk;  // what the save reports
        bool closes;
        int saves;
        bool warned;  // a warning said the save failed
    };
    // answer indexes the buttons Yes, No and Cancel in that order. For example, answer 0 with
    // saveOk true gives one save and a closed window. The -1 of the first row is never read,
    // because no question is asked when nothing is modified.
    const Case cases[] = {
        {"unmodified closes without a question", false, -1, true, true, 0, false},
        {"Yes saves, then closes", true, 0, true, true, 1, false},
        {"No closes without saving", true, 1, true, true, 0, false},
        {"Cancel keeps the window", true, 2, true, false, 0, false},
        {"a failed save warns and keeps the window", true, 0, false, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::TempRoot root;
        prepareRoot(root);
        FakePrompt prompt;
        // The first answer goes to the save question. The trailing 0 answers the warning box that
        // follows a failed save.
        prompt.answers = {c.answer, 0};
        // While the guard lives, the editor's questions reach this fake, which records each one in
        // asked.
        PromptGuard guard(&prompt);

        TestEditor editor;
        editor.saveResult = c.saveOk;
        // The modified flag lives in the tree controller, and it alone decides here whether
        // closing asks anything.
        editor.treeController().setModified(c.modified);
        editor.show();
        // close() returns false when the close event is ignored. Cancel and a failed save must
        // both cause that.
        EXPECT_EQ(editor.close(), c.closes);
        EXPECT_EQ(editor.isVisible(), !c.closes);
        EXPECT_EQ(editor.saves, c.saves);
        // state.txt becomes "2" only when the window actually closes. A window that stays open
        // leaves it at "1".
        EXPECT_EQ(mxtest::TempRoot::read(root.file("log/state.txt")), c.closes ? "2" : "1");

        // The number of boxes expected is one question if the project is modified, plus one
        // warning after a failed save. The failed-save row therefore expects 1 + 1 = 2 entries.
        const size_t questions = c.modified ? 1u : 0u;
        ASSERT_EQ(prompt.asked.size(), questions + (c.warned ? 1u : 0u));
        if (c.modified) {
            const FakePrompt::Asked& q = prompt.asked[0];
            EXPECT_EQ(q.icon, QMessageBox::Warning);
            EXPECT_EQ(q.title, QStringLiteral("MxEditor"));
            EXPECT_EQ(q.text, QStringLiteral("save the project before exit?"));
            EXPECT_EQ(q.buttons, (QStringList{QStringLiteral("Yes(&Y)"), QStringLiteral("No(&N)"),
                                              QStringLiteral("Cancel")}));
            // Yes is the default button, so Enter answers Yes.
            EXPECT_EQ(q.defaultIndex, 0);
            EXPECT_EQ(q.escapeIndex, -1) << "Escape must not answer the save question";
        }
        if (c.warned) {
            EXPECT_EQ(prompt.asked[1].icon, QMessageBox::Warning);
            EXPECT_TRUE(prompt.asked[1].text.contains(QStringLiteral("could not be saved")));
        }
        // A window that stayed open must still be able to close. Clearing the modified flag skips
        // the question, and the second close succeeds and writes "2".
        if (!c.closes) {
            // The user can still leave after saying No.
            editor.treeController().setModified(false);
            EXPECT_TRUE(editor.close());
            EXPECT_EQ(mxtest::TempRoot::read(root.file("log/state.txt")), "2");
        }
    }
}

// Every object name the code reaches must exist with exactly the listed class. A widget that is
// renamed or given another type fails here.
TEST(MainWindowForm, EveryObjectTheCodeReachesHasItsClass)
{
    MX_NEED_DISPLAY();
    // The form objects that the window, the tree and the panels reach by name.
    static const struct
    {
        const char* name;
        const char* cls;
    } rows[] = {
        {"centralWidget", "QWidget"},
        {"p_frontView", "BaseMeshViewer"},
        {"p_btn_front_maximize", "QPushButton"},
        {"p_tavoView", "mxtavowidget"},
        {"p_btn_tavo_maximize", "QPushButton"},
        {"p_freeView", "BaseMeshViewer"},
        {"p_btn_free_maximize", "QPushButton"},
        {"p_leftView", "BaseMeshViewer"},
        {"p_btn_left_maximize", "QPushButton"},
        {"p_tree_scene", "WorkspaceTreeWidget"},
        {"p_btn_add_item", "QPushButton"},
        {"p_btn_delete_item", "QPushButton"},
        {"p_btn_moveup_item", "QPushButton"},
        {"p_btn_movedown_item", "QPushButton"},
        {"p_btn_play", "QPushButton"},
        {"p_btn_stop", "QPushButton"},
        {"p_btn_rsync", "QPushButton"},
        {"p_btn_load_bundle", "QPushButton"},
        {"p_bundle_container", "QWidget"},
        {"p_tree_bundle", "QTreeWidget"},
        {"p_avix_view", "QWidget"},
        {"p_slider_rotation", "QSlider"},
        {"p_slider_scale", "QSlider"},
        {"p_Attrs", "QWidget"},
        {"p_Attr2ds", "QTabWidget"},
        {"p_2dAttrTab", "QWidget"},
        {"p_2dScroll", "QScrollArea"},
        {"p_g_itemname", "QWidget"},
        {"p_label_itemname", "QLabel"},
        {"p_text_name", "QLineEdit"},
        {"p_g_texture", "QWidget"},
        {"p_label_texture", "QLabel"},
        {"p_text_texture", "QLineEdit"},
        {"p_btn_texture", "QPushButton"},
        {"p_g_texturefliphorizontal", "QWidget"},
        {"p_label_flipHorizontal", "QLabel"},
        {"p_chk_flipHorizontal", "QCheckBox"},
        {"p_g_textureflipvertical", "QWidget"},
        {"p_label_flipVertical", "QLabel"},
        {"p_chk_flipVertical", "QCheckBox"},
        {"p_g_item_ztype", "QWidget"},
        {"p_label_item_ztype", "QLabel"},
        {"p_combo_item_ztype", "QComboBox"},
        {"p_g_rotation_type", "QWidget"},
        {"p_label_rotation_type", "QLabel"},
        {"p_combo_rotation_type", "QComboBox"},
        {"p_g_islandscape", "QWidget"},
        {"p_label_islandscape", "QLabel"},
        {"p_chk_islandscape", "QCheckBox"},
        {"p_g_position", "QWidget"},
        {"p_label_x", "QLabel"},
        {"p_spin_x", "QDoubleSpinBox"},
        {"p_spin_y", "QDoubleSpinBox"},
        {"p_label_z", "QLabel"},
        {"p_spin_z", "QDoubleSpinBox"},
        {"p_label_y", "QLabel"},
        {"p_g_keepaspect", "QWidget"},
        {"p_label_ratio", "QLabel"},
        {"p_chk_aspectratio", "QCheckBox"},
        {"p_g_rect", "QWidget"},
        {"p_label_w", "QLabel"},
        {"p_label_h", "QLabel"},
        {"p_spin_height", "QDoubleSpinBox"},
        {"p_spin_width", "QDoubleSpinBox"},
        {"p_g_depth_test", "QWidget"},
        {"p_label_depth_test", "QLabel"},
        {"p_chk_depth_test", "QCheckBox"},
        {"p_2dAniTab", "QWidget"},
        {"p_2dAniScroll", "QScrollArea"},
        {"p_g_fps", "QWidget"},
        {"p_label_fps", "QLabel"},
        {"p_spin_fps", "QDoubleSpinBox"},
        {"p_g_triggerstart", "QWidget"},
        {"p_combo_triggerstart", "QComboBox"},
        {"p_label_triggerstart", "QLabel"},
        {"p_label_betriggered", "QLabel"},
        {"p_chk_betriggered", "QCheckBox"},
        {"p_g_startaction", "QWidget"},
        {"p_combo_faceaction_start", "QComboBox"},
        {"p_label_faceaction_start", "QLabel"},
        {"p_chk_needkeepfaceaction", "QCheckBox"},
        {"p_label_needkeepfaceaction", "QLabel"},
        {"p_g_handaction", "QWidget"},
        {"p_lable_handaction", "QLabel"},
        {"p_combo_handaction", "QComboBox"},
        {"p_g_looptype", "QWidget"},
        {"p_combo_looptype", "QComboBox"},
        {"p_label_looptype", "QLabel"},
        {"p_g_loopcount", "QWidget"},
        {"p_label_loopcount", "QLabel"},
        {"p_spin_loopcount", "QSpinBox"},
        {"p_g_triggerend", "QWidget"},
        {"p_combo_triggerend", "QComboBox"},
        {"p_label_triggerend", "QLabel"},
        {"p_g_endaction", "QWidget"},
        {"p_label_faceaction_end", "QLabel"},
        {"p_combo_faceaction_end", "QComboBox"},
        {"p_g_triggernext", "QWidget"},
        {"p_label_triggernext", "QLabel"},
        {"p_btn_triggernext", "QPushButton"},
        {"p_text_triggernext", "QLineEdit"},
        {"p_g_isactiveonce", "QWidget"},
        {"p_label_isactiveonce", "QLabel"},
        {"p_chk_isactiveonce", "QCheckBox"},
        {"p_AttrSarv", "QTabWidget"},
        {"p_sarvAttrTab", "QWidget"},
        {"p_g_itemname_2", "QWidget"},
        {"p_label_itemname_2", "QLabel"},
        {"p_text_name_sarv", "QLineEdit"},
        {"p_g_texture_2", "QWidget"},
        {"p_label_texture_2", "QLabel"},
        {"p_text_texture_sarv", "QLineEdit"},
        {"p_btn_texture_sarv", "QPushButton"},
        {"p_sarvAniTab", "QWidget"},
        {"p_AttrArs", "QTabWidget"},
        {"p_arAttrTab", "QWidget"},
        {"p_AttrAr", "QWidget"},
        {"p_g_texture_ar", "QWidget"},
        {"p_label_texture_ar", "QLabel"},
        {"p_text_texture_ar", "QLineEdit"},
        {"p_btn_texture_ar", "QPushButton"},
        {"p_g_itemname_ar", "QWidget"},
        {"p_label_itemname_ar", "QLabel"},
        {"p_text_name_ar", "QLineEdit"},
        {"p_g_advblend", "QWidget"},
        {"p_label_advblend", "QLabel"},
        {"p_chk_advblend", "QCheckBox"},
        {"p_g_highres", "QWidget"},
        {"p_label_highres", "QLabel"},
        {"p_chk_highres", "QCheckBox"},
        {"p_g_changeface", "QWidget"},
        {"p_label_changeface", "QLabel"},
        {"p_text_changeface", "QLineEdit"},
        {"p_btn_changeface", "QPushButton"},
        {"p_g_wrap_armesh", "QWidget"},
        {"p_label_wrap_armesh", "QLabel"},
        {"p_chk_wrap_armesh", "QCheckBox"},
        {"p_arAniTab", "QWidget"},
        {"p_AttrAnims", "QTabWidget"},
        {"p_animAttrTab", "QWidget"},
        {"p_AttrAnim", "QFrame"},
        {"p_g_itemname_anim", "QWidget"},
        {"p_label_itemname_anim", "QLabel"},
        {"p_text_name_anim", "QLineEdit"},
        {"p_g_mesh_anim", "QWidget"},
        {"p_label_mesh_anim", "QLabel"},
        {"p_text_mesh_anim", "QLineEdit"},
        {"p_btn_mesh_anim", "QPushButton"},
        {"p_g_item_anim", "QWidget"},
        {"p_label_bind_item", "QLabel"},
        {"p_combo_item_anim", "QComboBox"},
        {"p_g_physical", "QWidget"},
        {"p_label_physical", "QLabel"},
        {"p_chk_physical", "QCheckBox"},
        {"p_g_head", "QWidget"},
        {"p_label_head", "QLabel"},
        {"p_text_head", "QLineEdit"},
        {"p_animAniTab", "QWidget"},
        {"p_animAniScroll", "QScrollArea"},
        {"p_g_startaction_anim", "QWidget"},
        {"p_combo_faceaction_start_anim", "QComboBox"},
        {"p_label_faceaction_start_anim", "QLabel"},
        {"p_chk_needkeepfaceaction_anim", "QCheckBox"},
        {"p_label_needkeepfaceaction_anim", "QLabel"},
        {"p_g_looptype_anim", "QWidget"},
        {"p_combo_looptype_anim", "QComboBox"},
        {"p_label_looptype_anim", "QLabel"},
        {"p_g_triggerstart_anim", "QWidget"},
        {"p_combo_triggerstart_anim", "QComboBox"},
        {"p_label_triggerstart_anim", "QLabel"},
        {"p_label_betriggered_anim", "QLabel"},
        {"p_chk_betriggered_anim", "QCheckBox"},
        {"p_g_fps_anim", "QWidget"},
        {"p_label_fps_anim", "QLabel"},
        {"p_spin_fps_anim", "QDoubleSpinBox"},
        {"p_g_endaction_anim", "QWidget"},
        {"p_label_faceaction_end_anim", "QLabel"},
        {"p_combo_faceaction_end_anim", "QComboBox"},
        {"p_g_triggerend_anim", "QWidget"},
        {"p_combo_triggerend_anim", "QComboBox"},
        {"p_label_triggerend_anim", "QLabel"},
        {"p_g_isactiveonce_anim", "QWidget"},
        {"p_label_isactiveonce_anim", "QLabel"},
        {"p_chk_isactiveonce_anim", "QCheckBox"},
        {"p_g_loopcount_anim", "QWidget"},
        {"p_label_loopcount_anim", "QLabel"},
        {"p_spin_loopcount_anim", "QSpinBox"},
        {"p_g_triggernext_anim", "QWidget"},
        {"p_label_triggernext_anim", "QLabel"},
        {"p_btn_triggernext_anim", "QPushButton"},
        {"p_text_triggernext_anim", "QLineEdit"},
        {"p_Attr3ds", "QTabWidget"},
        {"p_3dAttrTab", "QWidget"},
        {"p_Attr3d", "QFrame"},
        {"p_g_itemname_3d", "QWidget"},
        {"p_label_itemname_3d", "QLabel"},
        {"p_text_name_3d", "QLineEdit"},
        {"p_g_mesh_3d", "QWidget"},
        {"p_label_mesh_3d", "QLabel"},
        {"p_text_mesh_3d", "QLineEdit"},
        {"p_btn_mesh_3d", "QPushButton"},
        {"p_g_weight_3d", "QWidget"},
        {"p_label_weight_3d", "QLabel"},
        {"p_text_weight_3d", "QLineEdit"},
        {"p_btn_weight_3d", "QPushButton"},
        {"p_transform", "QTabWidget"},
        {"p_spin_3d_px", "QDoubleSpinBox"},
        {"p_spin_3d_pz", "QDoubleSpinBox"},
        {"p_spin_3d_py", "QDoubleSpinBox"},
        {"p_spin_3d_rx", "QDoubleSpinBox"},
        {"p_spin_3d_rz", "QDoubleSpinBox"},
        {"p_spin_3d_ry", "QDoubleSpinBox"},
        {"p_spin_3d_sx", "QDoubleSpinBox"},
        {"p_spin_3d_sz", "QDoubleSpinBox"},
        {"p_spin_3d_sy", "QDoubleSpinBox"},
        {"p_scrollArea", "QScrollArea"},
        {"p_scrollAreaWidgetContents", "QWidget"},
        {"p_3dAniTab", "QWidget"},
        {"p_3dAniScroll", "QScrollArea"},
        {"p_g_fps_3d", "QWidget"},
        {"p_label_fps_3d", "QLabel"},
        {"p_spin_fps_3d", "QDoubleSpinBox"},
        {"p_g_triggerstart_3d", "QWidget"},
        {"p_combo_triggerstart_3d", "QComboBox"},
        {"p_label_triggerstart_3d", "QLabel"},
        {"p_label_betriggered_3d", "QLabel"},
        {"p_chk_betriggered_3d", "QCheckBox"},
        {"p_g_startaction_3d", "QWidget"},
        {"p_combo_faceaction_start_3d", "QComboBox"},
        {"p_label_faceaction_start_3d", "QLabel"},
        {"p_chk_needkeepfaceaction_3d", "QCheckBox"},
        {"p_label_needkeepfaceaction_3d", "QLabel"},
        {"p_g_looptype_3d", "QWidget"},
        {"p_combo_looptype_3d", "QComboBox"},
        {"p_label_looptype_3d", "QLabel"},
        {"p_g_loopcount_3d", "QWidget"},
        {"p_label_loopcount_3d", "QLabel"},
        {"p_spin_loopcount_3d", "QSpinBox"},
        {"p_g_triggerend_3d", "QWidget"},
        {"p_combo_triggerend_3d", "QComboBox"},
        {"p_label_triggerend_3d", "QLabel"},
        {"p_g_endaction_3d", "QWidget"},
        {"p_label_faceaction_end_3d", "QLabel"},
        {"p_combo_faceaction_end_3d", "QComboBox"},
        {"p_g_triggernext_3d", "QWidget"},
        {"p_label_triggernext_3d", "QLabel"},
        {"p_btn_triggernext_3d", "QPushButton"},
        {"p_text_triggernext_3d", "QLineEdit"},
        {"p_g_isactiveonce_3d", "QWidget"},
        {"p_label_isactiveonce_3d", "QLabel"},
        {"p_chk_isactiveonce_3d", "QCheckBox"},
        {"p_build2d", "QWidget"},
        {"p_btn_explorer", "QPushButton"},
        {"p_cmb_pack", "QComboBox"},
        {"p_btn_pack_bundle", "QPushButton"},
        {"p_btn_fullpack", "QPushButton"},
        {"menuBar", "QMenuBar"},
        {"menuX", "QMenu"},
        {"menuLanguage", "QMenu"},
        {"menuHelp", "QMenu"},
        {"menuTools", "QMenu"},
        {"menuCamera", "QMenu"},
        {"menuSetting", "QMenu"},
        {"menuTexture_format", "QMenu"},
        {"mainToolBar", "QToolBar"},
        {"statusBar", "QStatusBar"},
        {"actionOpen_Project", "QAction"},
        {"actionSave_Project", "QAction"},
        {"actionSave_as_Project", "QAction"},
        {"actionNew_Project", "QAction"},
        {"actionChinese", "QAction"},
        {"actionEnglish", "QAction"},
        {"actionView_Help", "QAction"},
        {"actionAbout_MxEditor", "QAction"},
        {"actionView_Online_Help", "QAction"},
        {"actionScript", "QAction"},
        {"actionScreenshot", "QAction"},
        {"actionCoord", "QAction"},
        {"actionEnlargequantize", "QAction"},
        {"actionVersion_Update", "QAction"},
        {"actionCapturefile", "QAction"},
        {"actionCameraList", "QAction"},
        {"actionReleaseCapture", "QAction"},
        {"actionLoadImage", "QAction"},
        {"actionPackSarvik", "QAction"},
        {"actionSyncServer", "QAction"},
        {"actionWebp", "QAction"},
        {"actionEtc", "QAction"},
        {"actionEtc_high_quality", "QAction"},
    };
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    // The constructor renames the three page scroll areas; they are reached through the form.
    const std::map<QString, QObject*> renamed = {{QStringLiteral("p_2dScroll"), ui->p_2dScroll},
                                                 {QStringLiteral("p_2dAniScroll"), ui->p_2dAniScroll},
                                                 {QStringLiteral("p_3dAniScroll"), ui->p_3dAniScroll}};
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(row.name);
        // Renamed areas come from the map. Every other name goes through findChild, which searches
        // all descendants and returns the first match.
        QObject* object = renamed.count(name) ? renamed.at(name) : editor.findChild<QObject*>(name);
        ASSERT_NE(object, nullptr);
        // EXPECT_STREQ compares the two class names by content, not by pointer.
        EXPECT_STREQ(object->metaObject()->className(), row.cls);
    }
    // The maximise buttons ride on their views.
    EXPECT_EQ(ui->p_btn_front_maximize->parent(), ui->p_frontView);
    EXPECT_EQ(ui->p_btn_left_maximize->parent(), ui->p_leftView);
    EXPECT_EQ(ui->p_btn_free_maximize->parent(), ui->p_freeView);
    EXPECT_EQ(ui->p_btn_tavo_maximize->parent(), ui->p_tavoView);
}

TEST(MainWindowForm, TreesTabsAndTextsTheUserSees)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    // The bundle tree is held to at most 166 by 100 pixels.
    EXPECT_EQ(ui->p_tree_bundle->maximumSize(), QSize(166, 100));
    EXPECT_EQ(ui->p_tree_scene->columnCount(), 2);
    EXPECT_EQ(ui->p_tree_scene->headerItem()->text(0), QStringLiteral("Items View"));
    // The header colour must match exactly, alpha included.
    EXPECT_EQ(ui->p_tree_scene->headerItem()->background(0).color(), QColor(47, 201, 247, 255));
    // The five top-level groups are checked in order; the assertion protects the indexed access in
    // the loop.
    ASSERT_EQ(ui->p_tree_scene->topLevelItemCount(), 5);
    const QStringList groups = {"2D", "AR Mesh", "3D", "Anim", "Sarvik"};
    for (int i = 0; i < 5; ++i) {
        QTreeWidgetItem* item = ui->p_tree_scene->topLevelItem(i);
        EXPECT_EQ(item->text(0), groups[i]);
        EXPECT_TRUE(item->font(0).bold());
        EXPECT_TRUE(item->font(0).underline());
    }
    EXPECT_EQ(ui->p_tree_scene->dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_EQ(ui->p_tree_scene->defaultDropAction(), Qt::MoveAction);
    EXPECT_EQ(ui->p_tree_scene->iconSize(), QSize(18, 18));
    EXPECT_TRUE(ui->p_tree_bundle->isHeaderHidden());
    ASSERT_EQ(ui->p_tree_bundle->topLevelItemCount(), 1);
    EXPECT_EQ(ui->p_tree_bundle->topLevelItem(0)->text(0), QStringLiteral("Bundles"));
    // The Bundles item carries a second-column text even though the tree's header is hidden.
    EXPECT_EQ(ui->p_tree_bundle->topLevelItem(0)->text(1), QStringLiteral("itemidx"));
    EXPECT_EQ(ui->p_tree_bundle->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(ui->p_tavoView->acceptDrops());
    EXPECT_EQ(ui->p_btn_add_item->iconSize(), QSize(28, 28));
    EXPECT_TRUE(ui->p_btn_add_item->isFlat());
    EXPECT_FALSE(ui->p_btn_add_item->autoDefault());
    EXPECT_TRUE(ui->p_btn_add_item->text().isEmpty());
    // The untranslated tooltip is a key-like source text. The catalogue test replaces it with a
    // sentence.
    EXPECT_EQ(ui->p_btn_play->toolTip(), QStringLiteral("tipPlayVideo"));
    EXPECT_EQ(ui->p_btn_pack_bundle->text(), QStringLiteral("Pack  Bundle"));
    EXPECT_TRUE(ui->p_text_texture->isReadOnly());
    EXPECT_FALSE(ui->p_text_name->isReadOnly());
    // The label named _h reads "width:" beside the width box, and _w "height:".
    EXPECT_EQ(ui->p_label_h->text(), QStringLiteral("width:"));
    EXPECT_EQ(ui->p_label_w->text(), QStringLiteral("height:"));
    EXPECT_EQ(ui->p_label_betriggered->text(), QString::fromUtf8("Be Triggered by Other Item\xef\xbc\x9a"));
    EXPECT_EQ(ui->p_label_itemname_anim->text(), QStringLiteral("Item Name"));
    // All five attribute tab widgets have the same two tabs and start on the first one.
    for (QTabWidget* tabs : {ui->p_Attr2ds, ui->p_AttrSarv, ui->p_AttrArs, ui->p_AttrAnims, ui->p_Attr3ds}) {
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Attribute"));
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("Animation"));
    }
    ASSERT_EQ(ui->p_transform->count(), 3);
    EXPECT_EQ(ui->p_transform->tabText(0), QStringLiteral("Position"));
    EXPECT_EQ(ui->p_transform->tabText(1), QStringLiteral("Rotation"));
    EXPECT_EQ(ui->p_transform->tabText(2), QStringLiteral("Scale"));
}

TEST(MainWindowForm, MenusToolbarAndActions)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();

    // The form's menu bar is the one installed on the window.
    EXPECT_EQ(editor.menuBar(), ui->menuBar);
    QStringList titles;
    for (QAction* a : ui->menuBar->actions())
        titles << a->text();
    // These are titles, not object names; for example, menuX is titled File.
    EXPECT_EQ(titles, (QStringList{"File", "Tools", "Camera", "Setting", "Language", "Help"}));

    // Each menu's entries in order, in the form actionNames produces.
    const struct
    {
        QMenu* menu;
        QStringList entries;
    } menus[] = {
        {ui->menuX, {"actionNew_Project", "actionOpen_Project", "---", "actionSave_Project", "actionSave_as_Project"}},
        {ui->menuTools, {"actionEnlargequantize", "actionSyncServer"}},
        {ui->menuCamera, {"actionCameraList", "actionCapturefile", "actionReleaseCapture"}},
        {ui->menuSetting, {"menuTexture_format"}},
        {ui->menuTexture_format, {"actionWebp", "actionEtc", "actionEtc_high_quality"}},
        {ui->menuLanguage, {"actionChinese", "actionEnglish"}},
        {ui->menuHelp, {"actionView_Online_Help", "actionView_Help", "---", "actionVersion_Update", "---",
                        "actionAbout_MxEditor"}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu->objectName().toStdString());
        EXPECT_EQ(actionNames(m.menu->actions()), m.entries);
    }
    EXPECT_EQ(ui->menuTexture_format->title(), QStringLiteral("Texture compressed format"));
    // The texture-format menu is a submenu whose QObject parent is the setting menu.
    EXPECT_EQ(ui->menuTexture_format->parent(), ui->menuSetting);

    // The form's toolbar entries, then the spacer and the phone-view action added at start-up.
    const QList<QAction*> bar = ui->mainToolBar->actions();
    // Twelve entries come from the form and two more are added at start-up, so 12 + 2 = 14.
    ASSERT_EQ(bar.size(), 14);
    EXPECT_EQ(actionNames(bar.mid(0, 12)),
              (QStringList{"actionNew_Project", "actionOpen_Project", "---", "actionSave_Project",
                           "actionSave_as_Project", "---", "actionScript", "---", "actionScreenshot", "---",
                           "actionCoord", "---"}));
    // The thirteenth entry must be backed by a widget with an expanding horizontal policy. That
    // spacer takes up the free width before the phone-view action.
    QWidget* spacer = ui->mainToolBar->widgetForAction(bar[12]);
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(bar[13], editor.phoneViewAction());
    EXPECT_EQ(editor.toolBarArea(ui->mainToolBar), Qt::TopToolBarArea);

    // With no capture device the camera submenu offers the update entry alone.
    ASSERT_NE(ui->actionCameraList->menu(), nullptr);
    const QList<QAction*> cams = ui->actionCameraList->menu()->actions();
    // Exactly one entry means no camera was added to the list.
    ASSERT_EQ(cams.size(), 1);
    EXPECT_EQ(cams[0]->text(), QStringLiteral("UpdateCameraList"));

    struct ActionRow
    {
        QAction* action;
        const char* text;
        const char* shortcut;
        const char* tooltip;  // nullptr: the text
        bool icon;
        int checked;  // -1 not checkable
    };
    // A null tooltip expects Qt's default, which for an action is its text. Only the three toolbar
    // tools have a tooltip that differs from their text.
    const ActionRow actions[] = {
        {ui->actionOpen_Project, "Open Project", "Ctrl+O", nullptr, true, -1},
        {ui->actionSave_Project, "Save Project", "Ctrl+S", nullptr, true, -1},
        {ui->actionSave_as_Project, "Save as Project", "Ctrl+Shift+S", nullptr, true, -1},
        {ui->actionNew_Project, "New Project", "Ctrl+N", nullptr, true, -1},
        {ui->actionChinese, "Chinese", "", nullptr, false, -1},
        {ui->actionEnglish, "English", "", nullptr, false, -1},
        {ui->actionView_Help, "View Local Help", "", nullptr, true, -1},
        {ui->actionAbout_MxEditor, "About MxEditor", "", nullptr, false, -1},
        {ui->actionView_Online_Help, "View Online Help", "", nullptr, true, -1},
        {ui->actionScript, "script", "", "Script Debug", true, -1},
        {ui->actionScreenshot, "screenshot", "", "Screenshot", true, -1},
        {ui->actionCoord, "coordinate", "", "Coordinate", true, -1},
        {ui->actionEnlargequantize, "enlargequantize", "", nullptr, true, -1},
        {ui->actionVersion_Update, "Version Update", "", nullptr, false, -1},
        {ui->actionCapturefile, "CaptureFile", "", nullptr, false, -1},
        {ui->actionCameraList, "CameraList", "", nullptr, false, -1},
        {ui->actionReleaseCapture, "ReleaseCapture", "", nullptr, false, -1},
        {ui->actionLoadImage, "LoadImage", "", nullptr, false, -1},
        {ui->actionPackSarvik, "PackSarvik", "", nullptr, false, -1},
        {ui->actionSyncServer, "SyncServer", "", nullptr, false, -1},
        {ui->actionWebp, "webp", "", nullptr, false, 1},
        {ui->actionEtc, "etc", "", nullptr, false, 0},
        {ui->actionEtc_high_quality, "etc(high quality)", "", nullptr, false, 0},
    };
    for (const ActionRow& a : actions) {
        SCOPED_TRACE(a.text);
        // Every action is owned by the window itself, not by the menu or toolbar that shows it.
        EXPECT_EQ(a.action->parent(), &editor);
        EXPECT_EQ(a.action->text(), QString::fromLatin1(a.text));
        EXPECT_EQ(a.action->shortcut().toString(), QString::fromLatin1(a.shortcut));
        EXPECT_EQ(a.action->toolTip(), QString::fromLatin1(a.tooltip ? a.tooltip : a.text));
        EXPECT_EQ(!a.action->icon().isNull(), a.icon);
        // checked also serves as the checkable flag: -1 means not checkable, while 0 or 1 is the
        // initial state. So of the three texture formats, only webp starts checked.
        EXPECT_EQ(a.action->isCheckable(), a.checked >= 0);
        if (a.checked >= 0) {
            EXPECT_EQ(a.action->isChecked(), a.checked == 1);
        }
        // None of the actions belongs to a QActionGroup, so the three texture formats are not tied
        // together by a group.
        EXPECT_TRUE(a.action->actionGroup() == nullptr);
    }
    // The loose actions sit in no menu and on no toolbar.
    EXPECT_TRUE(ui->actionLoadImage->associatedWidgets().isEmpty());
    EXPECT_TRUE(ui->actionPackSarvik->associatedWidgets().isEmpty());
}

TEST(MainWindowForm, ComboEntriesAndSpinRanges)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;

    // These lists are shared between combos. Only p_combo_triggerstart adds HandAction, as a fifth
    // trigger entry.
    const QStringList trigger = {"Default", "NewFace", "AlwaysRender", "FaceAction"};
    const QStringList loop = {"Infinite Loop", "Loop Count", "Loop 1 Stay"};
    const struct
    {
        const char* name;
        QStringList entries;
    } combos[] = {
        {"p_cmb_pack", {"Auto", "Step 1", "Step 2"}},
        {"p_combo_item_ztype", {"FollowFace", "Foreground", "Background", "FullScreen", "FCBackground", "TrackHand"}},
        {"p_combo_rotation_type", {"Rotate&Translate", "TranslateOnly"}},
        {"p_combo_triggerstart", trigger + QStringList{"HandAction"}},
        {"p_combo_triggerstart_anim", trigger},
        {"p_combo_triggerstart_3d", trigger},
        {"p_combo_triggerend", trigger},
        {"p_combo_triggerend_anim", trigger},
        {"p_combo_triggerend_3d", trigger},
        {"p_combo_looptype", loop},
        {"p_combo_looptype_anim", loop},
        {"p_combo_looptype_3d", loop},
        {"p_combo_handaction", {"thumb", "six", "cute", "korheart", "push", "hold", "photo", "greet", "rock",
                                "cross", "onetwo", "oneyeah", "2018"}},
        {"p_combo_faceaction_start", {}},
        {"p_combo_faceaction_end", {}},
        {"p_combo_faceaction_start_anim", {}},
        {"p_combo_faceaction_end_3d", {}},
        {"p_combo_item_anim", {}},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(c.name);
        auto* combo = editor.findChild<QComboBox*>(QString::fromLatin1(c.name));
        ASSERT_NE(combo, nullptr);
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        EXPECT_EQ(entries, c.entries);
        // A combo with items starts on its first item. An empty one reports -1, as an empty
        // QComboBox does.
        EXPECT_EQ(combo->currentIndex(), c.entries.isEmpty() ? -1 : 0);
    }

    struct DoubleRow
    {
        const char* name;
        double min, max, value;
        int decimals;
    };
    // Most 3D boxes run from -1e6 to 1e6. The scale boxes sy and sz are the exceptions: sy starts
    // at -10000 and sz stays within plus or minus 10000.
    const DoubleRow doubles[] = {
        {"p_spin_x", -100000.0, 100000.0, 0.0, 4},     {"p_spin_y", -100000.0, 100000.0, 0.0, 4},
        {"p_spin_z", -100000.0, 100000.0, 0.0, 4},     {"p_spin_width", 0.0, 10000.0, 0.0, 4},
        {"p_spin_height", 0.0, 10000.0, 0.0, 4},       {"p_spin_fps", 0.5, 120.0, 20.0, 1},
        {"p_spin_fps_anim", 0.5, 120.0, 20.0, 1},      {"p_spin_fps_3d", 0.5, 120.0, 20.0, 1},
        {"p_spin_3d_px", -1e6, 1e6, 0.0, 4},           {"p_spin_3d_py", -1e6, 1e6, 0.0, 4},
        {"p_spin_3d_pz", -1e6, 1e6, 0.0, 4},           {"p_spin_3d_rx", -1e6, 1e6, 0.0, 4},
        {"p_spin_3d_ry", -1e6, 1e6, 0.0, 4},           {"p_spin_3d_rz", -1e6, 1e6, 0.0, 4},
        {"p_spin_3d_sx", -1e6, 1e6, 0.0, 4},           {"p_spin_3d_sy", -10000.0, 1e6, 0.0, 4},
        {"p_spin_3d_sz", -10000.0, 10000.0, 0.0, 4},
    };
    for (const DoubleRow& d : doubles) {
        SCOPED_TRACE(d.name);
        auto* spin = editor.findChild<QDoubleSpinBox*>(QString::fromLatin1(d.name));
        ASSERT_NE(spin, nullptr);
        EXPECT_DOUBLE_EQ(spin->minimum(), d.min);
        EXPECT_DOUBLE_EQ(spin->maximum(), d.max);
        EXPECT_DOUBLE_EQ(spin->value(), d.value);
        EXPECT_EQ(spin->decimals(), d.decimals);
    }
    // Width and height cannot go below zero.
    editor.form()->p_spin_width->setValue(-5.0);
    EXPECT_DOUBLE_EQ(editor.form()->p_spin_width->value(), 0.0);

    for (const char* name : {"p_spin_loopcount", "p_spin_loopcount_anim", "p_spin_loopcount_3d"}) {
        SCOPED_TRACE(name);
        auto* spin = editor.findChild<QSpinBox*>(QString::fromLatin1(name));
        ASSERT_NE(spin, nullptr);
        // Loop counts start at 1 and cannot go below it.
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 1000000000);
        EXPECT_EQ(spin->value(), 1);
    }
}

TEST(MainWindowResources, BuiltInIconsAndStyleFiles)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;  // registers the built-in resources

    // The ':' prefix reads from the Qt resource system, not from the disk.
    const QString prefix = QStringLiteral(":/MxEditor/data/qt/");
    const QStringList used = {
        "add.png", "remove.png", "arrow-up.png", "arrow-down.png", "timeline.png", "enable.png",
        "disable.png", "play.png", "pause.png", "refresh.png", "inbox.png", "document-add.png",
        "folder-duplicate.png", "stiffy.png", "fork.png", "search.png", "script.png", "image.png",
        "coord.png", "swap.png", "grid-2.png", "split.png", "folder.png", "compose-3.png",
        "phone.png", "phone2.png", "landmark.png", "snapshot.png"};
    for (const QString& file : used) {
        SCOPED_TRACE(file.toStdString());
        const QImage image(prefix + file);
        ASSERT_FALSE(image.isNull());
        const bool phone = file.startsWith(QStringLiteral("phone"));
        // Files whose names start with "phone" must be 52 by 52; every other icon is 64 by 64.
        EXPECT_EQ(image.size(), phone ? QSize(52, 52) : QSize(64, 64));
        // Comparing the result with phone checks both ways: phone icons must be indexed, and the
        // other icons must not be.
        EXPECT_EQ(image.format() == QImage::Format_Indexed8, phone);
        // Every listed icon must carry an alpha channel, including the indexed phone icons.
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    const QImage ico(prefix + QStringLiteral("icon.ico"));
    ASSERT_FALSE(ico.isNull());
    EXPECT_EQ(ico.size(), QSize(64, 64));

    // The resource folder holds exactly 40 files: the 28 icons above, icon.ico and 11 more that
    // are only counted and compared here.
    QStringList all = QDir(prefix).entryList(QDir::Files);
    EXPECT_EQ(all.size(), 40);
    // The pictures are distinct.
    std::set<QByteArray> bytes;
    for (const QString& file : all) {
        QFile f(prefix + file);
        // Every resource must open. A file that fails to open would add empty data and could hide
        // a duplicate.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes.insert(f.readAll());
    }
    EXPECT_EQ(bytes.size(), 40u);

    // The style sheets and the message-box picture read from disk at run time.
    for (const char* file : {"scrollbar.qss", "scrollbarh.qss", "slider.qss", "imagebtn.qss"})
        EXPECT_TRUE(fs::file_size(std::string(MX_SOURCE_DIR) + "/data/qt/" + file) > 0) << file;
    // Adjacent string literals join MX_SOURCE_DIR and the relative path into one literal.
    const QImage big(QString::fromLatin1(MX_SOURCE_DIR "/data/qt/icon/128.png"));
    EXPECT_EQ(big.size(), QSize(128, 128));
}

TEST(MainWindowResources, CataloguesTranslateTheForm)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;
    Ui_MxEditorClass* ui = editor.form();
    // The catalogues come from the runtime folder of the build, which is why the load assertion
    // names the translations target.
    const QString language = QString::fromLatin1(MX_RUNTIME_DIR "/data/language/");

    QTranslator en;
    ASSERT_TRUE(en.load(QStringLiteral("en"), language)) << "build the mx_translations target";
    QApplication::installTranslator(&en);
    // The pack combo is moved off its first entry before retranslating. Afterwards it must still
    // hold the three pack modes.
    ui->p_cmb_pack->setCurrentIndex(2);
    // The tests re-apply the form's texts after each translator change; otherwise the widgets
    // would keep their earlier text.
    editor.retranslateForm();
    // The key-like source texts read as English sentences.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->p_btn_add_item, ui->p_btn_delete_item, ui->p_btn_moveup_item, ui->p_btn_movedown_item,
             ui->p_btn_play, ui->p_btn_stop, ui->p_btn_rsync, ui->p_btn_load_bundle, ui->p_cmb_pack}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A translated tooltip no longer starts with the "tip" key prefix and contains a space, as
        // a sentence does.
        EXPECT_FALSE(w->toolTip().startsWith(QStringLiteral("tip")));
        EXPECT_TRUE(w->toolTip().contains(QLatin1Char(' ')));
    }
    EXPECT_EQ(ui->menuX->title(), QStringLiteral("File"));
    // The fixed combos show their entries in the catalogue's language.
    const QStringList packModes = {QStringLiteral("Auto"), QStringLiteral("Step 1"), QStringLiteral("Step 2")};
    auto entries = [](QComboBox* combo) {
        QStringList all;
        for (int i = 0; i < combo->count(); ++i)
            all << combo->itemText(i);
        return all;
    };
    EXPECT_EQ(entries(ui->p_cmb_pack), packModes);
    // Only one catalogue is installed at a time, so the results after the next install come from
    // cn alone.
    QApplication::removeTranslator(&en);

    QTranslator cn;
    ASSERT_TRUE(cn.load(QStringLiteral("cn"), language));
    QApplication::installTranslator(&cn);
    editor.retranslateForm();
    EXPECT_EQ(ui->menuX->title(), QString::fromUtf8("\xe6\x96\x87\xe4\xbb\xb6"));  // "File"
    EXPECT_EQ(entries(ui->p_cmb_pack),
              (QStringList{QString::fromUtf8("\xe8\x87\xaa\xe5\x8a\xa8"), QString::fromUtf8("\xe7\xac\xac\xe4\xb8\x80\xe6\xad\xa5"),
                           QString::fromUtf8("\xe7\xac\xac\xe4\xba\x8c\xe6\xad\xa5")}));  // "Auto", "Step 1", "Step 2"
    EXPECT_FALSE(ui->p_btn_add_item->toolTip().startsWith(QStringLiteral("tip")));
    // translate goes through the installed translators. With cn installed, the exit question must
    // have a non-empty text that differs from the source.
    EXPECT_EQ(QCoreApplication::translate("MxEditor", "save the project before exit?").isEmpty(), false);
    EXPECT_NE(QCoreApplication::translate("MxEditor", "save the project before exit?"),
              QStringLiteral("save the project before exit?"));
    QApplication::removeTranslator(&cn);
    // With no catalogue left, retranslating brings back the key-like source text.
    editor.retranslateForm();
    EXPECT_EQ(ui->p_btn_add_item->toolTip(), QStringLiteral("tipAddItem"));
}

TEST(MainWindow, ScreenshotShowsTheWholeWindowWithLiveViews)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRoot(root);
    MxEditor editor;
    // The window is shown without opening a project.
    editor.showWithoutProject();
    // Waits until the window system reports the window exposed. The 500 ms wait and an event pass
    // then let the GL views paint.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(500);
    QApplication::processEvents();

    Ui_MxEditorClass* ui = editor.form();
    for (QGLWidget* view : std::initializer_list<QGLWidget*>{ui->p_frontView, ui->p_leftView,
                                                             ui->p_freeView, ui->p_tavoView}) {
        SCOPED_TRACE(view->objectName().toStdString());
        // isValid tells whether the widget got a usable GL context.
        EXPECT_TRUE(view->isValid());
        ASSERT_NE(view->context(), nullptr);
        EXPECT_TRUE(view->context()->isValid());
        // Each view must exceed 100 by 100 pixels, so its middle pixel lies well inside it.
        EXPECT_GT(view->width(), 100);
        EXPECT_GT(view->height(), 100);
    }

    // The screen is shared with the windows of other test programs, which may lie on top: the
    // editor's window is raised before the look, and looked at again (a few times at most) until
    // each view's middle shows in the window as the view draws it.
    QScreen* screen = editor.windowHandle()->screen();
    // The same four views are checked by the retry loop and by the final comparison.
    const std::initializer_list<QGLWidget*> glViews{ui->p_frontView, ui->p_leftView, ui->p_freeView, ui->p_tavoView};
    // The window is raised and events are processed before each grab, in case another window
    // covered it. The grab is converted to RGB32 so its pixels compare directly with framebuffer
    // pixels.
    auto grab = [&] {
        editor.raise();
        QApplication::processEvents();
        return screen->grabWindow(editor.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Only each view's middle pixel is compared, between the window grab and the view's own
    // framebuffer. mapTo converts the view coordinate into the window's.
    auto viewsShow = [&](const QImage& image) {
        for (QGLWidget* view : glViews) {
            const QPoint inView(view->width() / 2, view->height() / 2);
            // QColor built from a QRgb ignores alpha and sets it to opaque. So the comparison
            // rests only on the red, green and blue values.
            if (QColor(image.pixel(view->mapTo(&editor, inView))).rgb()
                != QColor(view->grabFrameBuffer().pixel(inView)).rgb())
                return false;
        }
        return true;
    };
    QImage shot = grab();
    // At most 20 more grabs, 100 ms apart, which is about two seconds. A null grab ends the loop
    // so the assertion below reports it.
    for (int tries = 0; tries < 20 && !shot.isNull() && !viewsShow(shot); ++tries) {
        QTest::qWait(100);
        shot = grab();
    }
    ASSERT_FALSE(shot.isNull());
    const std::string path = root.file("mainwindow.png");
    // The shot is saved inside the temporary root and read back from disk below.
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    // When MX_SCREENSHOT_DIR is set, the picture is also kept there. The result of that second
    // save is not checked.
    if (const char* out = std::getenv("MX_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/mainwindow.png"));

    // Read it back: the whole window, many colours (text, icons, frames), not one flat fill.
    const QImage back(QString::fromStdString(path));
    // The read-back image must have the grab's size, which shows the whole PNG was written.
    ASSERT_EQ(back.size(), shot.size());
    EXPECT_GE(back.width(), 1000);
    std::set<QRgb> colours;
    // Sampling every third pixel in both directions covers a ninth of the pixels. More than 50
    // distinct colours rules out a blank or flat window.
    for (int y = 0; y < back.height(); y += 3)
        for (int x = 0; x < back.width(); x += 3)
            colours.insert(back.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);

    // Each GL view's own framebuffer shows in the window at its place: the views render.
    for (QGLWidget* view : std::initializer_list<QGLWidget*>{ui->p_frontView, ui->p_leftView,
                                                             ui->p_freeView, ui->p_tavoView}) {
        SCOPED_TRACE(view->objectName().toStdString());
        const QImage frame = view->grabFrameBuffer();
        ASSERT_FALSE(frame.isNull());
        const QPoint inView(view->width() / 2, view->height() / 2);
        const QPoint inWindow = view->mapTo(&editor, inView);
        // This repeats the retry loop's test. The loop stops either on a match or after 20 tries,
        // and this check names the view that still differs.
        EXPECT_EQ(QColor(back.pixel(inWindow)).rgb(), QColor(frame.pixel(inView)).rgb());
    }
    editor.close();
}

TEST(Prompt, QtMessageBoxIgnoresEscapeWithoutEscapeButton)
{
    MX_NEED_DISPLAY();
    // A real message box is answered from a timer, because ask blocks in the box's modal loop
    // until a button is pressed.
    QtPrompt prompt;
    bool stillOpenAfterEscape = false;
    QString defaultText;
    // Runs inside the box's modal loop: Escape first, then the second button.
    QTimer::singleShot(200, [&] {
        // The timer fires 200 ms later inside the modal loop, where the active modal widget is the
        // box.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTest::keyClick(box, Qt::Key_Escape);
        // This is read right after Escape. With no escape button, the box must still be visible.
        stillOpenAfterEscape = box->isVisible();
        if (box->defaultButton())
            defaultText = box->defaultButton()->text();
        // Buttons are matched by their full text, including the ampersand marker.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("No(&N)"))
                b->click();
        }
    });
    // After the button list come the default index 0 and the escape index -1, which means no
    // escape button. The answer is the index of the pressed button, so clicking No returns 1.
    const int answer = prompt.ask(nullptr, QMessageBox::Warning, QStringLiteral("MxEditor"),
                                  QStringLiteral("save the project before exit?"),
                                  {QStringLiteral("Yes(&Y)"), QStringLiteral("No(&N)"), QStringLiteral("Cancel")},
                                  0, -1);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_EQ(defaultText, QStringLiteral("Yes(&Y)"));
    EXPECT_EQ(answer, 1);

    // With an escape button, Escape presses it.
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // An escape index of 1 makes Cancel the escape button, so Escape returns its index, 1.
    EXPECT_EQ(prompt.ask(nullptr, QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                         {QStringLiteral("Ok"), QStringLiteral("Cancel")}, 0, 1),
              1);
}

// A box listing many files (the missing files of a project, say) stays within the screen: its
// buttons can be reached. The whole list is in the box's details.
TEST(Prompt, QtMessageBoxWithALongListFitsTheScreen)
{
    MX_NEED_DISPLAY();
    QStringList files;
    // Builds 300 lines, one file path per line, for the height case.
    for (int i = 0; i < 300; ++i)
        files << QStringLiteral("missing file: /home/user/art/res/texture_%1.png").arg(i);
    // A single 3000-character line without breaks covers the width case.
    const QString oneLine = QString(3000, QLatin1Char('x'));
    // Both texts go through the same checks: the box fits the available screen and the full text
    // appears in its details.
    for (const QString& text : {files.join(QLatin1Char('\n')), oneLine}) {
        QtPrompt prompt;
        QRect shown, screen;
        QString details;
        QTimer::singleShot(200, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // frameGeometry includes the window frame, so the whole box, title bar included, is
            // measured.
            shown = box->frameGeometry();
            // availableGeometry is the part of the screen that windows may use, which can be
            // smaller than the full screen.
            screen = box->screen()->availableGeometry();
            details = box->detailedText();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Cancel"))
                    b->click();
        });
        // A single Cancel button at index 0 serves as both default and escape button. Clicking it
        // from the timer makes ask return 0.
        EXPECT_EQ(prompt.ask(nullptr, QMessageBox::Warning, QStringLiteral("Warning!"), text, {QStringLiteral("Cancel")}, 0, 0), 0)
            << "the button was reached";
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_LE(shown.height(), screen.height()) << "the box is taller than the screen";
        EXPECT_LE(shown.width(), screen.width()) << "the box is wider than the screen";
        // The details must hold the text unchanged, line breaks included.
        EXPECT_EQ(details, text) << "the whole text is in the details";
    }
}
