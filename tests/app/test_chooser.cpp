// The project chooser (list, open, delete) and the create-project dialog (name checks, the
// cancelled and accepted outcomes, the project folder a created project gets).
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "tavo/TavoMemory.h"
#include "ui_CreateProjectUI.h"
#include "ui_PreChoice.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

QTreeWidgetItem* rowNamed(PreChoiceController& chooser, const QString& name)
{
    QTreeWidgetItem* top = chooser.form()->p_tree_recent->topLevelItem(0);
    for (int i = 0; i < top->childCount(); ++i) {
        if (top->child(i)->text(0) == name)
            return top->child(i);
    }
    return nullptr;
}

QStringList rowTexts(PreChoiceController& chooser)
{
    QStringList rows;
    QTreeWidgetItem* top = chooser.form()->p_tree_recent->topLevelItem(0);
    for (int i = 0; i < top->childCount(); ++i)
        rows << top->child(i)->text(0) + QLatin1Char('|') + top->child(i)->text(1);
    return rows;
}

} // namespace

TEST(ProjectChooser, ListsStoredThenScannedProjectsAndOpensOne)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.write("Projects/b/b.mxproj", "{\"projectname\":\"b\",\"projecttype\":3}");
    root.write("Projects/a/a.mxproj", "{\"projectname\":\"a\"}");     // no type: 2D&3D
    root.write("Projects/c/c.mxproj", "{\"projecttype\":4}");         // Avix
    root.write("Projects/f/f.mxproj", "{\"projecttype\":12}");        // Filter wins over Avix
    root.write("Projects/b/b.mxproj.bak", "{\"projecttype\":3}");     // a backup, no project
    root.write("Projects/s/s.mxproj.bak", "{\"projecttype\":16}");    // likewise
    root.write("Projects/broken/broken.mxproj", "{not json");
    root.write("Projects/proj.json",
               "{\"Projects\":[{\"path\":\".\\\\Projects\\\\b\\\\b.mxproj\",\"type\":3},"
               "{\"path\":\".\\\\Projects\\\\gone\\\\gone.mxproj\",\"type\":3},"
               "{\"path\":42,\"type\":3}]}");
    FakePrompt prompt;
    PromptGuard guard(&prompt);

    MxEditor editor;
    PreChoiceController chooser(&editor);
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("MxEditor"));
    // proj.json first (the missing project dropped), then the scan in name order; no duplicate of b.
    EXPECT_EQ(rowTexts(chooser), (QStringList{"b|2D&3D", "a|2D&3D", "c|Avix", "f|Filter"}));
    EXPECT_EQ(chooser.avixRecordCount(), 1u);
    ASSERT_EQ(chooser.projectList().size(), 4u);
    EXPECT_EQ(chooser.projectList()[1].path, ".\\Projects\\a\\a.mxproj");
    // Loading never writes the list.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/proj.json")).find("gone") != std::string::npos, true);

    chooser.show();
    // The top-level row is no project.
    chooser.onTreeViewAction(chooser.form()->p_tree_recent->topLevelItem(0), 0);
    EXPECT_FALSE(editor.isVisible());

    // A click in the category column opens the project and leaves the chooser open.
    chooser.onTreeViewAction(rowNamed(chooser, "a"), 1);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(fs::path(editor.lastProjectPath()).filename(), "a.mxproj");
    EXPECT_EQ(MainDataHolder::getInstance()->m_projectType, ProjectType_2D3D);
    const std::string saved = mxtest::TempRoot::read(root.file("Projects/proj.json"));
    EXPECT_EQ(saved.rfind("{\"Projects\":[{\"path\":\".\\\\Projects\\\\a\\\\a.mxproj\",\"type\":3},", 0), 0u)
        << saved;
    EXPECT_EQ(saved.find("gone"), std::string::npos);

    // A project file that cannot be read: the reason, the chooser stays, the window goes.
    editor.hide();
    prompt.asked.clear();
    EXPECT_FALSE(editor.openProject(root.file("Projects/c/c.mxproj")));
    chooser.onTreeViewAction(rowNamed(chooser, "c"), 0);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(chooser.isVisible());
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(prompt.asked[1].text.contains(QStringLiteral("projectname"))) << prompt.asked[1].text.toStdString();
    EXPECT_EQ(fs::path(editor.lastProjectPath()).filename(), "a.mxproj");

    // The row of b still opens b after a moved to the front; column 0 closes the chooser.
    chooser.onTreeViewAction(rowNamed(chooser, "b"), 0);
    EXPECT_EQ(fs::path(editor.lastProjectPath()).filename(), "b.mxproj");
    EXPECT_FALSE(chooser.isVisible());
    editor.hide();
}

// The chooser reads a project file as the editor opens one: under the cap of project files, as
// a stream, in memory that does not grow with the file. A file within the cap is known by its
// type wherever "projecttype" stands in it (an Avix project whose type comes after 64 KB is taken
// by Repack Avix); one over the cap, by its size at open or grown past it while read, is listed
// as not openable, with why: neither repacked, nor opened (a click shows the editor's reason), nor
// kept in the project list.
TEST(ProjectChooser, ProjectFilesAreReadUpToTheEditorsCapWithFlatMemory)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    const std::uintmax_t cap = mx::readCapOf(mx::ReadKind::Project);
    ASSERT_EQ(cap, 16u << 20);
    const std::string entry = "{\"itemname\":\"star\",\"texpath\":\"res/star_00000.png\"},";
    // A project of exactly size bytes, as the editor writes it ("projecttype" second).
    auto project = [&entry](const std::string& name, int type, std::size_t size) {
        std::string text = "{\"projectname\":\"" + name + "\",\"projecttype\":" + std::to_string(type) + ",\"2D\":[";
        while (text.size() + entry.size() + 2 < size)
            text += entry;
        text.back() = ']';
        text += '}';
        text.append(size - text.size(), ' ');
        return text;
    };
    root.write("Projects/full/full.mxproj", project("full", 16, cap));
    root.write("Projects/over/over.mxproj", project("over", 16, cap + 1));
    // An Avix project whose type comes last, after 100 KB.
    root.write("Projects/late/late.mxproj", "{\"projectname\":\"late\",\"3D\":[" + std::string(100 << 10, ' ') +
                                                "],\"bundletype\":4,\"projecttype\":4}");
    // One string of 200 MB (its bytes are never read).
    const std::string huge = root.write("Projects/huge/huge.mxproj", "{\"projectname\":\"huge\",\"projecttype\":4,\"x\":\"");
    ASSERT_EQ(::truncate(huge.c_str(), 200 << 20), 0);
    // A small Avix project that grows to 64 MB while the chooser reads it.
    const std::string grown = root.write("Projects/grown/grown.mxproj", "{\"projectname\":\"grown\",\"projecttype\":4}");
    // An Avix project of the project list that grew over the cap since.
    const std::string listed = root.write("Projects/listed/listed.mxproj", project("listed", 4, cap + 100));
    root.write("Projects/proj.json", "{\"Projects\":[{\"path\":\".\\\\Projects\\\\listed\\\\listed.mxproj\",\"type\":4}]}");
    static std::string s_grown;
    s_grown = grown;
    mx::setReadStartHook([](const std::string& shown) {
        if (shown == s_grown) {
            ASSERT_EQ(::truncate(s_grown.c_str(), 64 << 20), 0);
        }
    });
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;

    tavotest::PeakMemory peak;
    PreChoiceController chooser(&editor);
    const std::size_t held = peak.stop();
    mx::setReadStartHook(nullptr);
    EXPECT_EQ(rowTexts(chooser), (QStringList{"listed|too large", "full|Sarvik", "grown|too large", "huge|too large",
                                              "late|Avix", "over|too large"}));
    EXPECT_EQ(chooser.avixRecordCount(), 1u) << "Repack Avix takes the project it can open only";
    EXPECT_LT(held, 16u << 20) << "the chooser held a project file whole to learn its type";
    std::vector<std::string> kept;
    for (const ProjectListEntry& e : chooser.projectList())
        kept.push_back(fs::path(toSlashPath(e.path)).filename().string());
    EXPECT_EQ(kept, (std::vector<std::string>{"full.mxproj", "late.mxproj"}));
    // Each row that is not opened says why: the file, its size and the cap.
    QTreeWidgetItem* over = rowNamed(chooser, "over");
    ASSERT_NE(over, nullptr);
    const QString overPath = QString::fromStdString(root.file("Projects/over/over.mxproj"));
    EXPECT_EQ(over->toolTip(0), QStringLiteral("'%1' is too large (16.000001 MB, more than 16 MB); it is not read").arg(overPath));
    EXPECT_TRUE(rowNamed(chooser, "grown")->toolTip(0).endsWith(QStringLiteral("is too large (more than 16 MB); it is not read")));

    // A click shows the editor's own refusal, naming the file once; nothing opens, the list is
    // not written.
    chooser.show();
    chooser.onTreeViewAction(over, 0);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text.count(overPath), 1) << prompt.asked[0].text.toStdString();
    EXPECT_TRUE(prompt.asked[0].text.contains(QStringLiteral("more than 16 MB"))) << prompt.asked[0].text.toStdString();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_NE(rowNamed(chooser, "over"), nullptr);
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/proj.json")).find("full"), std::string::npos);
    chooser.hide();
}

TEST(ProjectChooser, ClickOnAVanishedProjectDropsItsRow)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.write("Projects/a/a.mxproj", "{}");
    root.write("Projects/b/b.mxproj", "{}");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    PreChoiceController chooser(&editor);
    fs::remove(root.file("Projects/a/a.mxproj"));

    chooser.onTreeViewAction(rowNamed(chooser, "a"), 0);
    EXPECT_EQ(rowTexts(chooser), QStringList{"b|2D&3D"});
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, QStringLiteral("Project file is not exist!"));
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/proj.json")),
              "{\"Projects\":[{\"path\":\".\\\\Projects\\\\b\\\\b.mxproj\",\"type\":3}]}");
    EXPECT_FALSE(editor.isVisible());
}

TEST(ProjectChooser, DeletionRemovesOnlyTheProjectsOwnFolder)
{
    MX_NEED_DISPLAY();
    struct Case
    {
        const char* project;       // project file below the root
        const char* neighbour;     // another file that must survive, or nullptr
        const char* folderGone;    // folder that must be gone, or nullptr
        bool warned;               // the user is told that the folder was kept
    };
    const Case cases[] = {
        {"Projects/own/own.mxproj", nullptr, "Projects/own", false},
        // A folder named otherwise may hold other projects: only the project file goes.
        {"Projects/shared/x.mxproj", "Projects/shared/other.mxproj", nullptr, true},
        // Directly in Projects/: the folder is Projects itself.
        {"Projects/top.mxproj", "Projects/keep/keep.mxproj", nullptr, true},
        // Deeper than one level below Projects.
        {"Projects/deep/deep/deep.mxproj", "Projects/deep/note.txt", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        mxtest::TempRoot root;
        prepareAppRoot(root);
        root.write(c.project, "{}");
        root.write(std::string(fs::path(c.project).parent_path()) + "/res/tex.png", "x");
        if (c.neighbour)
            root.write(c.neighbour, "{}");
        FakePrompt prompt;
        prompt.answers = {0};  // "Yes" to the question that names the folder
        PromptGuard guard(&prompt);
        MxEditor editor;
        PreChoiceController chooser(&editor);
        const std::string stem = fs::path(c.project).stem().string();
        QTreeWidgetItem* row = rowNamed(chooser, QString::fromStdString(stem));
        ASSERT_NE(row, nullptr);
        chooser.form()->p_tree_recent->setCurrentItem(row);
        chooser.onDeleteProject();
        ASSERT_FALSE(prompt.asked.empty());
        // The question says what goes: the folder, or the file alone.
        const fs::path asked = c.folderGone ? fs::weakly_canonical(root.file(c.folderGone))
                                            : fs::weakly_canonical(root.file(c.project));
        EXPECT_TRUE(prompt.asked[0].text.contains(QString::fromStdString(asked.string())))
            << prompt.asked[0].text.toStdString();

        EXPECT_FALSE(fs::exists(root.file(c.project)));
        EXPECT_EQ(rowNamed(chooser, QString::fromStdString(stem)), nullptr);
        EXPECT_TRUE(fs::exists(root.file("Projects")));
        if (c.neighbour) {
            EXPECT_TRUE(fs::exists(root.file(c.neighbour)));
        }
        if (c.folderGone) {
            EXPECT_FALSE(fs::exists(root.file(c.folderGone)));
        }
        EXPECT_EQ(prompt.asked.size() > 1, c.warned);
        EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/proj.json")).find(stem + ".mxproj"),
                  std::string::npos);
    }
}

TEST(ProjectChooser, DeletionAsksAndSparesTheOpenProjectAndBackups)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.write("Projects/a/a.mxproj", "{\"projectname\":\"a\"}");
    root.write("Projects/a/a.mxproj.bak", "{\"projectname\":\"a\"}");
    root.write("Projects/b/b.mxproj", "{\"projectname\":\"b\"}");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    PreChoiceController chooser(&editor);
    // The backup is no row of its own.
    EXPECT_EQ(rowTexts(chooser), (QStringList{"a|2D&3D", "b|2D&3D"}));

    // "Cancel" keeps the project.
    prompt.answers = {1};
    chooser.form()->p_tree_recent->setCurrentItem(rowNamed(chooser, "b"));
    chooser.onDeleteProject();
    EXPECT_TRUE(fs::exists(root.file("Projects/b/b.mxproj")));
    EXPECT_NE(rowNamed(chooser, "b"), nullptr);

    // The project open in the main window is not deleted under it.
    ASSERT_TRUE(editor.openProject(root.file("Projects/a/a.mxproj")));
    prompt.asked.clear();
    prompt.answers = {0};
    chooser.form()->p_tree_recent->setCurrentItem(rowNamed(chooser, "a"));
    chooser.onDeleteProject();
    EXPECT_TRUE(fs::exists(root.file("Projects/a/a.mxproj")));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.contains(QStringLiteral("open")));
}

TEST(CreateProjectDialog, ProjectNamesThatCannotBeFolderNamesAreRefused)
{
    std::string cjk;  // 67 three-byte characters: 201 bytes
    for (int i = 0; i < 67; ++i)
        cjk += "\xe9\xa1\xb9";
    const struct
    {
        std::string name;
        bool ok;
    } rows[] = {
        {"", false}, {"a/b", false}, {"a\\b", false}, {"..", false}, {"a..b", false},
        {"x:y", false}, {"q?", false}, {"tab\there", false}, {" lead", false}, {"dot.", false}, {".hidden", false},
        {"my_project", true}, {"New Project 2", true}, {"\xe9\xa1\xb9\xe7\x9b\xae", true},
        // The project file, its backup and temporary copies and the bundles add to the name;
        // a file name holds 255 bytes.
        {std::string(200, 'a'), true}, {std::string(201, 'a'), false}, {std::string(300, 'n'), false},
        {cjk, false}, {cjk.substr(3), true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CreateProjectDialog::checkProjectName(QString::fromStdString(r.name)).isEmpty(), r.ok);
    }
}

TEST(CreateProjectDialog, FirstRunAndUnknownStoredTypesGetTheFirstEntryWithItsTemplate)
{
    MX_NEED_DISPLAY();
    // The configuration as shipped, then one whose stored type the list does not offer.
    for (const std::string& config :
         {mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/config/mxconfig.json"),
          std::string("{\"ProjectConfig\":{\"ProjectType\":1,\"BodyType\":1,\"BundleType\":-1,"
                      "\"TemplateName\":\"default\"}}")}) {
        SCOPED_TRACE(config);
        mxtest::TempRoot root;
        prepareAppRoot(root);
        root.write("data/config/mxconfig.json", config);
        root.copyShipped("data/tools/templates/default");
        FakePrompt prompt;
        PromptGuard guard(&prompt);
        MxEditor editor;
        auto holder = MainDataHolder::getInstance();
        CreateProjectDialog dialog(false);
        EXPECT_EQ(dialog.form()->p_combo_type->currentIndex(), 0);
        dialog.show();
        dialog.form()->p_lineEdit_name->setText(QStringLiteral("first"));
        dialog.form()->p_btn_ok->click();
        ASSERT_TRUE(dialog.isAccepted());
        EXPECT_EQ(holder->m_projectType, ProjectType_2D3D);
        EXPECT_EQ(holder->m_templatePath, holder->m_templatesPath + "/default");
        EXPECT_EQ(holder->chooseParamFile(), holder->m_templatesPath + "/default/3d_script.js");
    }
}

TEST(CreateProjectDialog, OkChecksTheNameAndCancelPutsTheSettingsBack)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.copyShipped("data/tools/templates/default");
    root.copyShipped("data/tools/templates/default", "data/tools/templates/b");
    root.copyShipped("data/tools/templates/default", "data/tools/templates/A");
    fs::create_directories(root.file("Projects/taken"));
    root.write("data/config/mxconfig.json",
               "{\"ProjectConfig\":{\"ProjectType\":3,\"BodyType\":1,\"BundleType\":-1,\"TemplateName\":\"A\"}}");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();

    {
        CreateProjectDialog dialog(true);
        Ui_CreateProjectUI* ui = dialog.form();
        QStringList types, temps;
        for (int i = 0; i < ui->p_combo_type->count(); ++i)
            types << ui->p_combo_type->itemText(i);
        for (int i = 0; i < ui->p_combo_temp->count(); ++i)
            temps << ui->p_combo_temp->itemText(i);
        EXPECT_EQ(types, (QStringList{"2D&3D", "Sarvik"}));  // no filter tool installed
        EXPECT_EQ(temps, (QStringList{"default", "A", "b"}));
        EXPECT_EQ(ui->p_combo_temp->currentText(), QStringLiteral("A"));

        dialog.show();
        for (const char* bad : {"", "../escape", "taken"}) {
            SCOPED_TRACE(bad);
            prompt.asked.clear();
            ui->p_lineEdit_name->setText(QString::fromUtf8(bad));
            ui->p_btn_ok->click();
            EXPECT_TRUE(dialog.isVisible());
            ASSERT_EQ(prompt.asked.size(), 1u);
            EXPECT_EQ(prompt.asked[0].title, QStringLiteral("Warning!"));
        }
        EXPECT_FALSE(fs::exists(root.file("escape")));
        ui->p_lineEdit_name->setText(QStringLiteral("fresh"));
        ui->p_btn_ok->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.isAccepted());
        EXPECT_EQ(dialog.projectName(), "fresh");
        EXPECT_EQ(holder->m_projectType, ProjectType_2D3D);
        EXPECT_EQ(holder->m_template, holder->m_templatesPath + "/A");
    }
    {
        // Escape counts as Cancel: the dialog is not accepted and every setting it changed is
        // put back (the open project keeps its type, body and template).
        holder->m_projectType = ProjectType_Avix;
        holder->m_bodyType = BodyType_FemaleArt;
        CreateProjectDialog dialog(false);
        dialog.form()->p_combo_temp->setCurrentIndex(2);
        EXPECT_EQ(holder->m_templateName, "b");
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.isAccepted());
        EXPECT_EQ(holder->m_projectType, ProjectType_Avix);
        EXPECT_EQ(holder->m_bodyType, BodyType_FemaleArt);
        EXPECT_EQ(holder->m_templateName, "A");
        EXPECT_TRUE(dialog.projectName().empty());
    }
    {
        // The last type chosen was Sarvik: the dialog shows it as chosen, with no template list.
        root.write("data/config/mxconfig.json",
                   "{\"ProjectConfig\":{\"ProjectType\":16,\"BodyType\":1,\"BundleType\":-1,\"TemplateName\":\"A\"}}");
        CreateProjectDialog dialog(false);
        Ui_CreateProjectUI* ui = dialog.form();
        EXPECT_EQ(ui->p_combo_type->currentText(), QStringLiteral("Sarvik"));
        EXPECT_FALSE(ui->p_combo_temp->isEnabled());
        ui->p_combo_type->setCurrentIndex(ui->p_combo_type->findText(QStringLiteral("2D&3D")));
        EXPECT_TRUE(ui->p_combo_temp->isEnabled());
        EXPECT_EQ(holder->m_projectType, ProjectType_2D3D);
    }
}

TEST(ProjectChooser, CreatingAProjectMakesItsFolderLayout)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.copyShipped("data/tools/templates/default");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    PreChoiceController chooser(&editor);
    chooser.show();

    // Answer the modal dialog from inside its event loop.
    QTimer::singleShot(100, [] {
        auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->form()->p_lineEdit_name->setText(QStringLiteral("made"));
        dialog->form()->p_btn_ok->click();
    });
    chooser.OnCreateProject();

    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(chooser.isVisible());
    for (const char* sub : {"release", "zip", "out", "fcopy", "build", "face", "res", "build/iOS",
                            "build/Android"})
        EXPECT_TRUE(fs::is_directory(root.file(std::string("Projects/made/") + sub))) << sub;
    EXPECT_TRUE(fs::exists(root.file("Projects/made/made.mxproj")));
    EXPECT_EQ(MainDataHolder::getInstance()->m_projectName, "made");
    editor.hide();

    // A cancelled dialog leaves the chooser as it was.
    PreChoiceController again(&editor);
    again.show();
    QTimer::singleShot(100, [] {
        if (auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget()))
            dialog->form()->p_btn_cancel->click();
    });
    again.OnCreateProject();
    EXPECT_TRUE(again.isVisible());
    EXPECT_FALSE(editor.isVisible());
}

TEST(ProjectChooser, CreatingOverAnExistingProjectKeepsItsFile)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    root.copyShipped("data/tools/templates/default");
    const std::string original = "{\"projecttype\":3,\"note\":\"mine\"}";
    root.write("Projects/taken/taken.mxproj", original);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    editor.createProject(ProjectType_2D3D, "taken");
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/taken/taken.mxproj")), original);
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_TRUE(prompt.asked.back().text.contains(QStringLiteral("could not be created")));
}
