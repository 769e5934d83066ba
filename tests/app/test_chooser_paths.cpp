// The project chooser's paths that end outside the chooser, with the shipped runtime folder:
// repacking every avatar project, and filter projects handed to their tool.
#include <cstdio>
#include <filesystem>

#include <QTest>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "core/MainDataHolder.h"
#include "ui_PreChoice.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// A copy of the shipped runtime data in a fresh working folder.
class ChooserPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        prepareRuntimeRoot(m_root);
    }

    /// Puts an executable at the filter tool's place (a program that accepts any arguments).
    void installFilterTool()
    {
        const std::string tool = m_root.file("bins/Dorrik.exe");
        fs::create_directories(fs::path(tool).parent_path());
        fs::copy_file("/bin/true", tool);
        fs::permissions(tool, fs::perms::owner_all, fs::perm_options::add);
    }

    mxtest::TempRoot m_root;
    FakePrompt m_prompt;
    PromptGuard m_guard{&m_prompt};
};

} // namespace

TEST_F(ChooserPaths, RepackingAvixPacksEveryAvatarProject)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    // Face-beauty components pack their template's files even without items (an avatar project
    // with nothing to pack is refused with a message instead of an empty bundle).
    for (const char* name : {"hat1", "glass1"})
        m_root.write(std::string("Projects/") + name + "/" + name + ".mxproj",
                     std::string("{\"projectname\":\"") + name +
                         "\",\"projecttype\":4,\"bundletype\":7,\"body\":2}");
    m_root.write("Projects/plain/plain.mxproj", "{\"projectname\":\"plain\",\"projecttype\":3}");
    MxEditor editor;
    PreChoiceController chooser(&editor);
    chooser.show();
    chooser.OnRepackAvix();
    for (const char* name : {"hat1", "glass1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(m_root.file(std::string("Projects/") + name + "/build/iOS/" + name + "_debug.bundle")));
    }
    EXPECT_FALSE(fs::exists(m_root.file("Projects/plain/build/iOS/plain_debug.bundle")));
    EXPECT_EQ(MainDataHolder::getInstance()->m_projectType, ProjectType_Avix);
    EXPECT_TRUE(chooser.isVisible()) << "the chooser stays for the next step";
    editor.hide();
}

TEST_F(ChooserPaths, FilterProjectsGoToTheirToolOrWarnWithoutIt)
{
    const std::string project = m_root.write("Projects/f/f.mxproj", "{\"projecttype\":8}");
    MxEditor editor;
    {
        // No tool: a warning, and the chooser stays.
        PreChoiceController chooser(&editor);
        chooser.show();
        m_prompt.files = {QString::fromStdString(project)};
        chooser.OnOpenProject();
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_EQ(m_prompt.asked[0].text, QStringLiteral("Dorrik.exe not found, please update your MxEditor."));
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_FALSE(editor.isVisible());
    }
    installFilterTool();
    for (const bool fromList : {false, true}) {
        SCOPED_TRACE(fromList ? "row of the list" : "open dialog");
        PreChoiceController chooser(&editor);
        chooser.show();
        m_prompt.asked.clear();
        testing::internal::CaptureStdout();
        if (fromList) {
            QTreeWidgetItem* top = chooser.form()->p_tree_recent->topLevelItem(0);
            ASSERT_NE(top, nullptr);
            ASSERT_GT(top->childCount(), 0);
            emit chooser.form()->p_tree_recent->itemClicked(top->child(0), 0);
        } else {
            m_prompt.files = {QString::fromStdString(project)};
            chooser.OnOpenProject();
        }
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Dorrik.exe -o f.mxproj"), std::string::npos) << out;
        if (!fromList) {
            EXPECT_NE(out.find("here in !!!!!!!!!!"), std::string::npos);
        }
        EXPECT_TRUE(m_prompt.asked.empty());
        EXPECT_FALSE(chooser.isVisible()) << "the chooser hands over to the tool";
        EXPECT_FALSE(editor.isVisible()) << "a filter project never opens in the editor";
    }
}
