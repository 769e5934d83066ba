// New, Open and the chooser through the real window: a command that is cancelled, refused or
// fails leaves the open project (data holder, tree, scene, files) as it was and says why; Open
// and New offer unsaved edits for saving first; the template, the body type and the shared AR
// head follow every project of a run; refusal reasons read in the interface language.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include "WindowFixture.h"
#include "app/CreateProjectDialog.h"
#include "app/PreChoiceController.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "pack/PackController.h"
#include "platform/os/StepGate.h"
#include "tree/ProjectFile.h"
#include "tree/TreeViewController.h"
#include "ui_CreateProjectUI.h"
#include "ui_MxEditor.h"
#include "ui_PreChoice.h"
#include "views/BaseMeshViewer.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

// Registers an OfflineReleaseCheck environment with GoogleTest during static initialisation,
// before any test runs; the variable exists only so the call happens, and GoogleTest owns and
// deletes the environment.
const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

// Walks depth first, adding each child's name before its own children, and leaves out the row's
// own name, which the caller adds. A group holding A and C, where A holds B, gives A, B, C.
void collectNames(QTreeWidgetItem* row, QStringList& names)
{
    for (int i = 0; i < row->childCount(); ++i) {
        names << row->child(i)->text(0);
        collectNames(row->child(i), names);
    }
}

/// Answers the create-project dialog from inside its event loop, once it is up.
void whenDialogShows(std::function<void(CreateProjectDialog&)> act)
{
    // The timer is armed before the caller's exec-based call and fires inside the dialog's event
    // loop. If the active modal widget at that moment is not a CreateProjectDialog, act does not
    // run at all.
    QTimer::singleShot(100, [act] {
        if (auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
    });
}

/// The fixed words of a message pattern: the runs between its %1, %2 places.
QStringList fixedParts(const QString& pattern)
{
    // The pattern is split at every %digit place, and only runs longer than two characters after
    // trimming are kept, so empty pieces and bare joins drop out. For example, "%1 is not a list"
    // splits into "" and " is not a list", and only "is not a list" is kept.
    QStringList parts;
    for (const QString& part : pattern.split(QRegularExpression(QStringLiteral("%[0-9]"))))
        if (part.trimmed().size() > 2)
            parts << part.trimmed();
    return parts;
}

// m_active stands apart from m_editor so that a test which builds its own window can repoint
// snapshot() and addTo() at it.
class Commands : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        m_active = m_editor.get();
    }
    /// The window the test drives.
    MxEditor* m_active = nullptr;

    /// Everything of the open project a command must not change when it does not go through.
    struct Snapshot
    {
        // These hold the data holder's type settings as plain ints, so that text() prints numbers
        // and any change shows.
        int type, body, bundle;
        std::string templ, templatePath, templateName, name, paramFile;
        std::size_t globalParams;
        // Holds the scene tree's names in the order snapshot() walks them: each group, then
        // everything under it.
        QStringList tree;
        bool modified;
        // Holds the raw contents of the project file, the settings file and the project list. A
        // missing file reads as empty.
        std::string file, config, list;

        /// One line per field, so that a difference shows where it is.
        std::string text() const
        {
            // Tests compare two text() strings rather than the structs, so a failing EXPECT_EQ
            // prints the one line that differs.
            std::ostringstream out;
            out << "type " << type << "\nbody " << body << "\nbundle " << bundle << "\ntemplate " << templ
                << "\ntemplate path " << templatePath << "\ntemplate name " << templateName << "\nproject "
                << name << "\nparameter file " << paramFile << "\nglobal parameters " << globalParams
                << "\ntree " << tree.join(QLatin1Char('|')).toStdString() << "\nmodified " << modified
                << "\nfile " << file << "\nconfig " << config << "\nlist " << list << "\n";
            return out.str();
        }
    };

    std::string projectFile(const std::string& name) const
    {
        // Builds Projects/<name>/<name>.mxproj under the temporary root, e.g. "hat" gives
        // Projects/hat/hat.mxproj.
        return m_root.file("Projects/" + name + "/" + name + ".mxproj");
    }
    static std::string readOrEmpty(const std::string& path)
    {
        // A missing file yields an empty string instead of a read failure, so a missing file and
        // an empty one compare equal.
        return fs::exists(path) ? mxtest::TempRoot::read(path) : std::string();
    }

    Snapshot snapshot() const
    {
        QStringList names;
        QTreeWidget* tree = m_ui->p_tree_scene;
        // Top-level rows are the groups. Each group's name is listed before its descendants, so a
        // row moved to another group changes the text.
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            names << tree->topLevelItem(g)->text(0);
            collectNames(tree->topLevelItem(g), names);
        }
        // The project file is read under the holder's current project name, so a command that
        // renamed the holder would read a different file and the comparison would fail.
        return {m_holder->m_projectType, m_holder->m_bodyType, m_holder->m_bundleType,
                m_holder->m_template, m_holder->m_templatePath, m_holder->m_templateName,
                m_holder->m_projectName, m_holder->m_paramFile, m_holder->m_globalParams.size(),
                names, m_active->treeController().isModified(), readOrEmpty(projectFile(m_holder->m_projectName)),
                readOrEmpty(m_root.file("data/config/mxconfig.json")), readOrEmpty(m_root.file("Projects/proj.json"))};
    }

    // Returns nullptr when the row cannot be added; every caller asserts it is not null.
    QTreeWidgetItem* addTo(int group, const std::string& name) { return apptest::addRow(*m_active, group, name); }

    /// An open, saved Avix hat project on a female body.
    void openHat()
    {
        open("hat", ",\"projecttype\":4,\"bundletype\":4,\"body\":2");
        ASSERT_EQ(m_holder->m_projectName, "hat");
        // Saving right after the open makes the file on disk the editor's own output, so later
        // byte comparisons with before.file test only what the command changed.
        ASSERT_TRUE(m_active->treeController().saveProject());
    }
    /// An open, saved 2D&3D project holding the sticker "keepme".
    void openKept()
    {
        // The typed overload makes the project without showing the dialog.
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "kept"));
        ASSERT_NE(addTo(TreeGroup_2D, "keepme"), nullptr);
        ASSERT_TRUE(m_active->treeController().saveProject());
    }

    static bool hasItem(const mxproj::Project& p, const std::string& name)
    {
        // Only the 2D list is searched, which is where openKept and the unsaved-edit rows put
        // their entries.
        for (const auto& e : p.list2d)
            if (e.itemname == name)
                return true;
        return false;
    }
    mxproj::Project record(const std::string& name) const
    {
        mxproj::Project p;
        std::string reason;
        // EXPECT is used instead of ASSERT because ASSERT cannot return from a function that
        // returns a value. On failure the caller gets a default Project and the reader's reason is
        // printed.
        EXPECT_TRUE(mxproj::readFile(projectFile(name), p, &reason)) << reason;
        return p;
    }
};

} // namespace

TEST_F(Commands, NewProjectThatIsCancelledOrFailsLeavesTheOpenProjectAsItWas)
{
    m_editor->show();
    m_ui->actionEnglish->trigger();
    // A name the dialog accepts but that cannot become a folder: a link to nowhere holds it.
    fs::create_symlink(m_root.file("nowhere/at/all"), m_root.file("Projects/blocked"));
    // This is a single path component of 300 characters, which the dialog is expected to refuse as
    // too long.
    const std::string tooLong(300, 'n');
    const struct Way
    {
        const char* name;
        std::function<void(CreateProjectDialog&)> act;
        // Each way must raise exactly one box containing this text, or no box at all when it is
        // null.
        const char* says;  // part of the one message box; null: no box
    } ways[] = {
        {"Cancel button", [](CreateProjectDialog& d) { d.form()->p_btn_cancel->click(); }, nullptr},
        {"Escape", [](CreateProjectDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, nullptr},
        {"close box", [](CreateProjectDialog& d) { d.close(); }, nullptr},
        {"refused name, then Cancel",
         [](CreateProjectDialog& d) {
             d.form()->p_lineEdit_name->setText(QStringLiteral("../out"));
             d.form()->p_btn_ok->click();
             // The refusal leaves the dialog open, so Cancel is still needed to close it.
             d.form()->p_btn_cancel->click();
         },
         "can not be used as a folder name"},
        {"too long a name, then Escape",
         [&tooLong](CreateProjectDialog& d) {
             d.form()->p_lineEdit_name->setText(QString::fromStdString(tooLong));
             d.form()->p_btn_ok->click();
             QTest::keyClick(&d, Qt::Key_Escape);
         },
         "too long"},
        {"folder cannot be made",
         [](CreateProjectDialog& d) {
             d.form()->p_lineEdit_name->setText(QStringLiteral("blocked"));
             d.form()->p_btn_ok->click();
         },
         "could not be created"},
    };
    // The same project stays open across all six ways, so each way must leave it exactly as it
    // found it for the next snapshot to hold.
    for (const bool avix : {true, false}) {
        if (avix)
            openHat();
        else
            openKept();
        ASSERT_FALSE(HasFatalFailure());
        const std::string name = m_holder->m_projectName;
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(avix ? "Avix hat: " : "2D&3D: ") + w.name);
            // A fresh snapshot is taken for each way, so a change made by one way is not hidden as
            // the baseline of the next.
            const Snapshot before = snapshot();
            m_prompt.asked.clear();
            whenDialogShows([&w](CreateProjectDialog& d) {
                // Choices that differ from the open project, made before leaving.
                d.form()->p_combo_type->setCurrentIndex(d.form()->p_combo_type->count() - 1);
                // The last type, last template and the cache box differ from the open project, so
                // any of these that leaked into the holder would show in the snapshot or in
                // m_useCache.
                d.form()->p_combo_temp->setCurrentIndex(d.form()->p_combo_temp->count() - 1);
                d.form()->useCache->setChecked(true);
                w.act(d);
            });
            // The overload without arguments goes through the dialog, and every way here must make
            // it return false.
            EXPECT_FALSE(m_editor->createProject());
            EXPECT_EQ(before.text(), snapshot().text());
            EXPECT_EQ(m_holder->m_useCache, false);
            if (w.says) {
                ASSERT_EQ(m_prompt.asked.size(), 1u);
                EXPECT_TRUE(m_prompt.asked[0].text.contains(QString::fromLatin1(w.says)))
                    << m_prompt.asked[0].text.toStdString();
            } else {
                EXPECT_TRUE(m_prompt.asked.empty());
            }
            // The next save writes the open project as it was.
            m_ui->actionSave_Project->trigger();
            EXPECT_EQ(readOrEmpty(projectFile(name)), before.file);
        }
        std::error_code ec;
        // The error_code overload returns false instead of throwing when the 300-character name
        // makes the check itself fail.
        EXPECT_FALSE(fs::exists(m_root.file("Projects/" + tooLong), ec));
        EXPECT_FALSE(fs::exists(m_root.file("out")));
        // The record on disk must still carry the hat's type, bundle and body after all six ways.
        if (avix) {
            const mxproj::Project hat = record("hat");
            EXPECT_EQ(hat.projecttype, ProjectType_Avix);
            EXPECT_EQ(hat.bundletype, BundleType_hat);
            EXPECT_EQ(hat.body, BodyType_Female);
        } else {
            EXPECT_TRUE(hasItem(record("kept"), "keepme"));
        }
    }
}

TEST_F(Commands, OpenAndNewOfferUnsavedEditsForSaving)
{
    m_editor->show();
    // The target of every Open row is written once. Opening it never modifies it, so each row
    // finds it unchanged.
    m_root.write("Projects/other/other.mxproj", "{\"projectname\":\"other\",\"projecttype\":3}");
    const struct Row
    {
        const char* name;
        bool open;   // Open (else New)
        // This is the index of the button given to the single save question.
        int answer;  // 0 Yes, 1 No, 2 Cancel
    } rows[] = {
        {"Open, Yes", true, 0}, {"Open, No", true, 1}, {"Open, Cancel", true, 2},
        {"New, Yes", false, 0}, {"New, No", false, 1}, {"New, Cancel", false, 2},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row uses its own base and fresh names, so folders left by earlier rows never
        // collide. n advances once per row: base0/fresh0, base1/fresh1, and so on.
        const std::string base = "base" + std::to_string(n);
        const std::string fresh = "fresh" + std::to_string(n++);
        // The previous row left either a saved project or a freshly switched one, so making the
        // base project raises no question of its own.
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, base));
        ASSERT_NE(addTo(TreeGroup_2D, "unsaved"), nullptr);
        ASSERT_TRUE(m_active->treeController().isModified());
        const Snapshot before = snapshot();

        m_prompt.asked.clear();
        m_prompt.answers = {r.answer};
        const bool done = r.open ? m_editor->openProject(projectFile("other"))
                                 : m_editor->createProject(ProjectType_2D3D, fresh);
        // Exactly one three-button question, whichever command was used and whichever answer was
        // given.
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_EQ(m_prompt.asked[0].buttons.size(), 3);
        // Only Cancel (2) stops the command; Yes and No both let it go on.
        EXPECT_EQ(done, r.answer != 2);
        // Only Yes writes the "unsaved" row into the base project's file; No drops it and Cancel
        // keeps it only in memory.
        EXPECT_EQ(hasItem(record(base), "unsaved"), r.answer == 0) << "Yes saves, No and Cancel do not";
        if (r.answer == 2) {
            EXPECT_EQ(before.text(), snapshot().text());
            EXPECT_FALSE(fs::exists(m_root.file("Projects/" + fresh)));
            // Leave the edits behind for the next row.
            ASSERT_TRUE(m_active->treeController().saveProject());
        } else {
            EXPECT_EQ(m_holder->m_projectName, r.open ? "other" : fresh);
            EXPECT_FALSE(m_active->treeController().isModified());
            // The newly shown project must not carry the row edited in the old one.
            EXPECT_EQ(m_active->treeController().findItemByName("unsaved"), nullptr);
        }
    }
}

TEST_F(Commands, SaveFailureBeforeOpenKeepsTheOpenProject)
{
    // The window whose save fails: the question's Yes must not go on to discard the edits.
    struct FailingSave final : public MxEditor
    {
        // Every save attempt fails, so a Yes to the save question has nothing saved to go on with.
        bool saveProjectBeforeExit() override { return false; }
    };
    // The fixture's own window is dropped, and m_active and m_ui are pointed at this one, so
    // snapshot() and addTo() read the window under test.
    m_editor.reset();
    FailingSave window;
    m_active = &window;
    m_ui = window.form();
    m_ui->actionEnglish->trigger();
    ASSERT_TRUE(window.createProject(ProjectType_2D3D, "stuck"));
    ASSERT_NE(addTo(TreeGroup_2D, "unsaved"), nullptr);
    m_root.write("Projects/other/other.mxproj", "{\"projectname\":\"other\"}");
    const Snapshot before = snapshot();
    m_prompt.asked.clear();
    // Yes is given to the save question. The second box, which reports the failure, is only
    // counted.
    m_prompt.answers = {0};
    EXPECT_FALSE(window.openProject(projectFile("other")));
    EXPECT_EQ(before.text(), snapshot().text());
    // Two boxes: the save question, then the notice that saving failed, and no open.
    ASSERT_EQ(m_prompt.asked.size(), 2u);
    EXPECT_TRUE(m_prompt.asked[1].text.contains(QStringLiteral("could not be saved")));
}

TEST_F(Commands, ARefusedProjectInTheChooserLeavesTheShownProjectAlone)
{
    m_editor->show();
    m_ui->actionEnglish->trigger();
    openKept();
    // No "projectname": refused. Stored as an Avix project, which the chooser lists as such.
    const std::string bad = m_root.write("Projects/bad/bad.mxproj", "{\"projecttype\":4,\"body\":8}");
    // A kind this editor does not know.
    const std::string odd = m_root.write("Projects/odd/odd.mxproj", "{\"projectname\":\"odd\",\"projecttype\":0}");
    // Each route built here queues the path as the file dialog's answer, then presses Open in the
    // chooser; the row it is handed is ignored.
    auto fileDialog = [this](const std::string& path) {
        return [this, path](PreChoiceController& c, QTreeWidgetItem*) {
            m_prompt.files = {QString::fromStdString(path)};
            c.OnOpenProject();
        };
    };
    const struct Route
    {
        const char* name;
        std::function<void(PreChoiceController&, QTreeWidgetItem*)> act;
        const char* says;
    } routes[] = {
        {"row, name column", [](PreChoiceController& c, QTreeWidgetItem* row) { c.onTreeViewAction(row, 0); },
         "projectname"},
        {"row, category column", [](PreChoiceController& c, QTreeWidgetItem* row) { c.onTreeViewAction(row, 1); },
         "projectname"},
        {"file dialog", fileDialog(bad), "projectname"},
        {"file dialog, unknown type", fileDialog(odd), "the project type 0 is unknown"},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // A new chooser for each route keeps one route's state out of the next; it is closed at
        // the end of the loop body.
        PreChoiceController chooser(m_editor.get());
        chooser.show();
        // The first top-level row of the recent list must hold the project rows, and "bad" must be
        // among them.
        QTreeWidgetItem* top = chooser.form()->p_tree_recent->topLevelItem(0);
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("bad"))
                row = top->child(i);
        ASSERT_NE(row, nullptr);
        // The category column shows Avix for the refused file too, so the chooser lists it before
        // anything refuses it.
        EXPECT_EQ(row->text(1), QStringLiteral("Avix"));
        const Snapshot before = snapshot();
        m_prompt.asked.clear();
        r.act(chooser, row);
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_TRUE(m_prompt.asked[0].text.contains(QString::fromLatin1(r.says))) << m_prompt.asked[0].text.toStdString();
        // A refusal must leave both windows visible, so the user stays on the chooser with the
        // open project untouched.
        EXPECT_TRUE(m_editor->isVisible()) << "the window holding the open project was hidden";
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_EQ(before.text(), snapshot().text());
        chooser.close();
    }
}

TEST_F(Commands, AProjectWhoseTemplateIsNotInstalledSaysSoAtOpen)
{
    m_editor->show();
    // The stored template names a folder that is not installed, so the open shows one box naming
    // templates/gone and still goes through.
    open("gone", ",\"projecttype\":3,\"template\":\"gone\"");
    EXPECT_EQ(m_holder->m_projectName, "gone") << "the project opens all the same";
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_TRUE(m_prompt.asked[0].text.contains(QStringLiteral("templates/gone"))) << m_prompt.asked[0].text.toStdString();

    // An installed template says nothing.
    m_prompt.asked.clear();
    open("here", ",\"projecttype\":3,\"template\":\"default\"");
    EXPECT_EQ(m_holder->m_projectName, "here");
    // The streamed message is built only when the expectation fails, so front() is reached only
    // when a box was shown.
    EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.lines().front();
}

TEST_F(Commands, AProjectTheChooserCannotCreateLeavesTheChooserAndTheSettings)
{
    fs::create_symlink(m_root.file("nowhere"), m_root.file("Projects/blocked"));
    // The holder's settings are changed before the snapshot, so the test shows that a failed
    // create through the chooser restores neither the defaults nor the dialog's choices.
    m_holder->m_projectType = ProjectType_Avix;
    m_holder->m_bodyType = BodyType_MaleArt;
    const Snapshot before = snapshot();
    PreChoiceController chooser(m_editor.get());
    chooser.show();
    whenDialogShows([](CreateProjectDialog& d) {
        // Choosing Sarvik differs from the holder's Avix type, so a type that leaked from the
        // dialog would show in the snapshot.
        d.form()->p_combo_type->setCurrentIndex(d.form()->p_combo_type->findText(QStringLiteral("Sarvik")));
        d.form()->p_lineEdit_name->setText(QStringLiteral("blocked"));
        d.form()->p_btn_ok->click();
    });
    chooser.OnCreateProject();
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_TRUE(chooser.isVisible());
    // The editor is never shown here, and a failed create must not show it.
    EXPECT_FALSE(m_editor->isVisible());
    EXPECT_EQ(before.text(), snapshot().text());
}

TEST_F(Commands, ANewProjectAfterASarvikProjectReadsItsTemplate)
{
    m_editor->show();
    // This is the script the default template supplies, which the 2D&3D project must pick up after
    // the Sarvik one.
    const std::string defaultScript = m_holder->m_templatesPath + "/default/3d_script.js";
    // The user's sequence: a Sarvik project, then a 2D&3D one, both through the dialog.
    for (const char* type : {"Sarvik", "2D&3D"}) {
        SCOPED_TRACE(type);
        // Each project gets its own name, so the second create does not meet the first one's
        // folder.
        const std::string name = std::string(type) == "Sarvik" ? "sarv" : "after";
        whenDialogShows([type, name](CreateProjectDialog& d) {
            d.form()->p_combo_type->setCurrentIndex(d.form()->p_combo_type->findText(QString::fromLatin1(type)));
            d.form()->p_lineEdit_name->setText(QString::fromStdString(name));
            d.form()->p_btn_ok->click();
        });
        ASSERT_TRUE(m_editor->createProject());
        EXPECT_EQ(m_holder->m_projectName, name);
    }
    EXPECT_EQ(m_holder->m_projectType, ProjectType_2D3D);
    EXPECT_EQ(m_holder->m_templatePath, m_holder->m_templatesPath + "/default");
    EXPECT_EQ(m_holder->m_paramFile, defaultScript);
    EXPECT_FALSE(m_holder->m_globalParams.empty()) << "the parameter board of the default template";
    const mxproj::Project p = record("after");
    std::string message;
    // The template name stored in the saved record must resolve to the installed default folder
    // without any warning text.
    EXPECT_EQ(MxEditor::resolveTemplateFolder(p.templ, &message), m_holder->m_templatesPath + "/default");
    EXPECT_TRUE(message.empty()) << message;
}

// The stored template name changes only by a choice in the template list: a Sarvik project made
// from a dialog that opened on Sarvik keeps the user's template, which the next dialog offers
// for a 2D&3D project.
TEST_F(Commands, ASarvikProjectKeepsTheUsersTemplateForTheNextDialog)
{
    // The shipped default template is copied as a second template named A, so the choice of
    // template can be seen.
    m_root.copyShipped("data/tools/templates/default", "data/tools/templates/A");
    const std::string config = m_root.file("data/config/mxconfig.json");
    // These are the stored settings from which the dialog opens; the test then checks that this
    // type shows as Sarvik.
    m_root.write("data/config/mxconfig.json",
                 "{\"ProjectConfig\":{\"ProjectType\":16,\"BodyType\":1,\"BundleType\":-1,\"TemplateName\":\"A\"}}");
    m_editor->show();
    QString openedOn;
    whenDialogShows([&openedOn](CreateProjectDialog& d) {
        openedOn = d.form()->p_combo_type->currentText();
        d.form()->p_lineEdit_name->setText(QStringLiteral("sarv"));
        d.form()->p_btn_ok->click();
    });
    ASSERT_TRUE(m_editor->createProject());
    EXPECT_EQ(openedOn, QStringLiteral("Sarvik"));
    EXPECT_EQ(m_holder->m_projectType, ProjectType_Sarvik);
    const std::string stored = mxtest::TempRoot::read(config);
    // Making the Sarvik project must leave the stored TemplateName at A, since nothing was chosen
    // in the template list.
    EXPECT_NE(stored.find("\"TemplateName\":\"A\""), std::string::npos) << stored;

    QString offered;
    whenDialogShows([&offered](CreateProjectDialog& d) {
        // The type is switched first, because the template combo is read only after the switch to
        // 2D&3D.
        d.form()->p_combo_type->setCurrentIndex(d.form()->p_combo_type->findText(QStringLiteral("2D&3D")));
        offered = d.form()->p_combo_temp->currentText();
        d.form()->p_lineEdit_name->setText(QStringLiteral("after"));
        d.form()->p_btn_ok->click();
    });
    ASSERT_TRUE(m_editor->createProject());
    EXPECT_EQ(offered, QStringLiteral("A"));
    EXPECT_EQ(m_holder->m_templatePath, m_holder->m_templatesPath + "/A");
}

TEST_F(Commands, EveryProjectOfARunShowsTheHighResolutionHeadWithItsFirstArItem)
{
    m_editor->show();
    // head is compared by address, so only share nodes that point at the holder's own head are
    // counted.
    const ObjMesh* head = &m_holder->m_highres_head;
    auto headNodes = [head] {
        int n = 0;
        for (const auto& entry : BaseMeshViewer::m_share_nodes_set)
            n += entry.second == head;
        return n;
    };
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        // No is queued for the save question raised when the second project replaces the first one
        // with its edits.
        m_prompt.answers = {1};  // a project left with edits is not saved
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, name));
        // A new project starts with no share node for the head, even after the first project had
        // one.
        EXPECT_EQ(headNodes(), 0);
        for (const char* item : {"mask_a", "mask_b"}) {
            ASSERT_NE(addTo(TreeGroup_AR, item), nullptr);
            // The first AR item adds the head's node; the second item must reuse it, so the count
            // stays at 1.
            ASSERT_EQ(headNodes(), 1) << item;
            ASSERT_NE(m_holder->m_highres_head.getNode(), nullptr);
            // A fresh node, raised by 5 in front of the face.
            EXPECT_FLOAT_EQ(m_holder->m_highres_head.getNode()->getTranslation().z, 5.0f) << item;
        }
    }
}

namespace {

/// Counts the opens of files in some folders, as the kernel reports them (inotify).
class OpenCounter
{
public:
    // With IN_NONBLOCK, take() can drain the queue without blocking. If init fails, m_fd stays
    // negative, no watch is added, and take() returns an empty map.
    explicit OpenCounter(const std::vector<std::string>& folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const std::string& f : folders)
            if (m_fd >= 0)
                m_watches[::inotify_add_watch(m_fd, f.c_str(), IN_OPEN)] = f;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    /// The opens since the last call, by full path.
    std::map<std::string, int> take()
    {
        std::map<std::string, int> opens;
        // The buffer is aligned for inotify_event, so each event header can be read in place
        // through the cast below.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // On a non-blocking descriptor with an empty queue, read returns -1, which ends the
            // loop with the counts gathered so far.
            const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
            if (n <= 0)
                return opens;
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // Only events for a file inside a watched folder carry a name (len > 0). Opens of
                // the folder itself are skipped.
                if (e->len > 0)
                    ++opens[m_watches[e->wd] + "/" + e->name];
                // Each record is a fixed header followed by len bytes of name, padded with NULs;
                // the name is read as a C string, so the padding is not copied.
                at += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int m_fd;
    std::map<int, std::string> m_watches;
};

} // namespace

// An avatar project's 3D entries share one template: reading the project parses the template and
// builds the parameter board (with its styles) as often for four entries as for one.
TEST_F(Commands, AnAvatarProjectsEntriesShareOneTemplateReadAndOneBoard)
{
    m_editor->show();
    const std::string templ = m_root.file("data/tools/avix_template");
    // This is the parameter file that must be opened once per template read.
    const std::string param = templ + "/hair_param.txt";  // component 0: hair
    const std::string style = m_root.file("data/qt/slider.qss");
    ASSERT_TRUE(fs::exists(param));
    ASSERT_TRUE(fs::exists(style));
    // Per-path open counts for each entry count; the 1-entry and 4-entry runs are compared at the
    // end.
    std::map<int, std::map<std::string, int>> opensFor;
    for (const int entries : {1, 4}) {
        SCOPED_TRACE(entries);
        std::string list;
        for (int k = 0; k < entries; ++k)
            list += std::string(k ? "," : "") + "{\"itemname\":\"part" + std::to_string(k) + "\"}";
        const std::string name = "avatar" + std::to_string(entries);
        // The counter starts before the open, so it counts only the opens caused by this open and
        // the settle after it.
        OpenCounter counter({templ, m_root.file("data/qt")});
        open(name, ",\"projecttype\":4,\"bundletype\":0,\"body\":1,\"3D\":[" + list + "]");
        // Work the open schedules for later must run before counting, or a deferred template read
        // or board build would be missed.
        settle(50);
        opensFor[entries] = counter.take();
        ASSERT_EQ(m_holder->m_projectName, name);
        for (int k = 0; k < entries; ++k)
            EXPECT_NE(m_editor->treeController().findItemByName("part" + std::to_string(k)), nullptr) << k;
        EXPECT_FALSE(m_holder->m_globalParams.empty() && m_holder->m_modelParams.empty())
            << "the template's parameters";
        EXPECT_GE(opensFor[entries][param], 1) << "the template was not read";
        EXPECT_GE(opensFor[entries][style], 1) << "the board was not built";
    }
    // The 4-entry run must read the template and build the board as many times as the 1-entry run,
    // not once per entry.
    EXPECT_EQ(opensFor[4][param], opensFor[1][param]) << "template reads for four entries against one";
    EXPECT_EQ(opensFor[4][style], opensFor[1][style]) << "board builds for four entries against one";
}

TEST_F(Commands, AnAvixFileWithoutABodyKeepsTheBodyType)
{
    const struct Row
    {
        const char* name;
        const char* body;  // the member, or ""
        int before, after;
    } rows[] = {
        {"no body, MaleArt before", "", BodyType_MaleArt, BodyType_MaleArt},
        {"no body, Female before", "", BodyType_Female, BodyType_Female},
        {"Female", ",\"body\":2", BodyType_MaleArt, BodyType_Female},
        {"out of range", ",\"body\":9", BodyType_Male, BodyType_FemaleArt},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_holder->m_bodyType = r.before;
        // Each row opens its own file and project name, so no row reopens a project left by an
        // earlier one.
        open("avix" + std::to_string(n++), std::string(",\"projecttype\":4,\"bundletype\":0") + r.body);
        EXPECT_EQ(m_holder->m_projectType, ProjectType_Avix);
        EXPECT_EQ(m_holder->m_bodyType, r.after);
    }
}

TEST_F(Commands, RefusalReasonsReadInTheInterfaceLanguage)
{
    openKept();
    m_ui->actionChinese->trigger();
    // The shipped catalogue, read on its own.
    QTranslator chinese;
    // The catalogue is loaded apart from the window, so the expected Chinese wording comes
    // straight from the shipped file.
    ASSERT_TRUE(chinese.load(QString::fromStdString(m_root.file("data/language/cn.qm"))));
    const struct Row
    {
        const char* file;
        const char* text;  // the refusal as the project file reader words it
    } rows[] = {
        {"{\"projecttype\":3}", "the file has no \"projectname\""},
        {"{\"projectname\":\"other\"}", "the file names the project %1, not %2"},
        {"{\"projectname\":\"x\",\"2D\":{}}", "%1 is not a list"},
        {"{\"projectname\":\"x\",\"body\":\"2\"}", "%1 is not a whole number"},
        {"{\"projectname\":7}", "%1 is not a text"},
        {"[]", "the file holds no JSON object"},
        {"", "the file cannot be read or is empty"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Each row overwrites the same file, which always differs from the open "kept" project.
        const std::string path = m_root.write("Projects/x/x.mxproj", r.file);
        // The context must match the one the project file reader translates under, or the lookup
        // comes back empty.
        const QString translated = chinese.translate("ProjectFile", r.text);
        ASSERT_FALSE(translated.isEmpty()) << "not in the catalogue";
        // The window refuses the file before the tree sees it; the tree refuses it the same way
        // when the file changed in between.
        for (const bool byTree : {false, true}) {
            SCOPED_TRACE(byTree ? "the tree's own check" : "the window's check");
            m_prompt.asked.clear();
            EXPECT_FALSE(byTree ? m_active->treeController().openProject(path) : m_editor->openProject(path));
            ASSERT_EQ(m_prompt.asked.size(), 1u);
            const QString shown = m_prompt.asked[0].text;
            // Every fixed run of the Chinese pattern must appear in the box, and no fixed run of
            // the English pattern may appear, whatever goes in the %1 and %2 places.
            for (const QString& words : fixedParts(translated))
                EXPECT_TRUE(shown.contains(words)) << shown.toStdString();
            for (const QString& words : fixedParts(QString::fromUtf8(r.text)))
                EXPECT_FALSE(shown.contains(words)) << shown.toStdString();
            // A refused file leaves "kept" open under both checks.
            EXPECT_EQ(m_holder->m_projectName, "kept");
        }
    }
}

// The language of a project just opened is applied a moment after the open; a pack pressed within
// that moment runs beside the window, reading the face actions and lists the switch reloads: the
// switch waits until the pack has ended (it once freed the face actions the pack was reading).
TEST_F(Commands, ThePackPressedRightAfterAnOpenEndsBeforeTheLanguageIsApplied)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "quick"));
    // Work left over from the create must run first, so the open below is the one whose delayed
    // language apply is timed.
    settle();
    m_editor->openProject(m_root.file("Projects/quick/quick.mxproj"));
    QSignalSpy chinese(m_ui->actionChinese, &QAction::triggered);
    QSignalSpy english(m_ui->actionEnglish, &QAction::triggered);
    // The hold stops the pack at its start gate, keeping it running across the moment after which
    // the open applies the language.
    mx::StepGateHold gate(PackController::kStartGate);
    int switchesWhilePacking = -1;
    QTimer look;
    // The timer polls every 5 ms. Once the pack waits at the gate, it holds it there 400 ms,
    // records how many language switches fired meanwhile, then releases the gate.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!gate.reached())
            return;
        // The pack waits at its start for longer than the moment the open gives the language.
        QTest::qWait(400);
        switchesWhilePacking = chinese.count() + english.count();
        look.stop();
        gate.release();
    });
    look.start(5);
    // The pack runs beside the window; the polling timer releases the gate, so the pack can end.
    m_editor->onPackBundle(0);
    // -1 here would mean the pack never reached its gate; 0 means no switch happened while it was
    // held.
    EXPECT_EQ(switchesWhilePacking, 0);
    // After the pack ends, the delayed language apply must still happen, exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(chinese.count() + english.count(), 1, 5000);
}
