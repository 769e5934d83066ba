// Projects made in the main window over the shipped runtime data come back exactly as saved: a
// table of project types, templates, Avix bodies and categories; refused and broken project files
// leave the open project alone; closing waits for running animation exports.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <QTreeWidget>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/MxEditor.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "tree/ProjectFile.h"
#include "tree/TreeViewController.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// A working folder holding a copy of the shipped runtime data (the tests write project files,
/// template caches and logs beside it, never into the build's runtime folder), with one more
/// template, "faceA", whose slider defaults differ from "default".
void prepareRuntimeRootWithFaceA(mxtest::TempRoot& root)
{
    prepareRuntimeRoot(root);
    const std::string templates = root.file("data/tools/templates/");
    fs::copy(templates + "default", templates + "faceA", fs::copy_options::recursive);
    std::string script = mxtest::TempRoot::read(templates + "faceA/3d_script.js");
    const std::string from = "\"default_value\":0.5}";
    script.replace(script.find(from), from.size(), "\"default_value\":0.25}");
    root.write("data/tools/templates/faceA/3d_script.js", script);
}

std::string projectFile(const mxtest::TempRoot& root, const std::string& name)
{
    return root.file("Projects/" + name + "/" + name + ".mxproj");
}

struct Case
{
    const char* label;
    int type;
    int body;
    int bundle;
    const char* templ;
};

/// Fills a project with one item of every kind its type allows, each with settings that differ
/// from the defaults, trigger links across kinds and a 2D group.
void fill(MxEditor& editor, const Case& c, const std::string& runtime)
{
    TreeViewController& tc = editor.treeController();
    if (c.type == ProjectType_2D3D) {
        QTreeWidgetItem* s1 = apptest::addRow(editor, TreeGroup_2D, "sticker");
        QTreeWidgetItem* s2 = apptest::addRow(editor, TreeGroup_2D, "grouped");
        ASSERT_TRUE(s1 && s2);
        tc.applyTextureFile(runtime + "/data/ref/default_00000.png", QString());
        auto* a = static_cast<Item_2d*>(tc.itemOf(s1));
        a->setX(12.5f);
        a->setFPS(24.0f);
        a->setFlipVertical(true);
        a->setLoopType(LoopType_loopcnt);
        a->setLoopCnt(3);
        a->setStartAction("mouth_open");
        editor.form()->p_tree_scene->clearSelection();
        s2->setSelected(true);
        tc.onTreeViewInsertGroupItem();
        QTreeWidgetItem* ar = apptest::addRow(editor, TreeGroup_AR, "mask");
        ASSERT_NE(ar, nullptr);
        static_cast<Item_ar*>(tc.itemOf(ar))->setAdvBlend(true);
        QTreeWidgetItem* m = apptest::addRow(editor, TreeGroup_3D, "model");
        ASSERT_NE(m, nullptr);
        static_cast<Item_3d*>(tc.itemOf(m))->setPosition(1.0f, 2.0f, 3.0f);
        QTreeWidgetItem* an = apptest::addRow(editor, TreeGroup_Anim, "dance");
        ASSERT_NE(an, nullptr);
        tc.itemOf(an)->setTriggerStart(TriggerType_faceaction);
        tc.itemOf(an)->m_triggerNextNodes = {"sticker"};
        a->m_triggerNextNodes = {"grouped", "mask", "dance"};
    } else if (c.type == ProjectType_Avix) {
        QTreeWidgetItem* m = apptest::addRow(editor, TreeGroup_3D, "part");
        ASSERT_NE(m, nullptr);
        static_cast<Item_3d*>(tc.itemOf(m))->setScale(0.75f, 0.75f, 0.75f);
        QTreeWidgetItem* an = apptest::addRow(editor, TreeGroup_Anim, "wave");
        ASSERT_NE(an, nullptr);
        static_cast<Item_anim*>(tc.itemOf(an))->setPhysical(true);
        tc.itemOf(an)->m_triggerNextNodes = {"part"};
    }
    // Global parameters of the template get values of their own.
    if (QTreeWidgetItem* g = tc.findItemByName("Global Params")) {
        auto* it = static_cast<Item_3d*>(tc.itemOf(g));
        for (TemplateParam& p : it->m_params) {
            if (!p.m_isStr && !p.m_isColor)
                p.m_value = 0.125f;
            if (p.m_isColor)
                p.m_colorG = 0.5f;
        }
    }
}

} // namespace

TEST(ProjectRoundTrip, EveryTypeComesBackAsSavedAndSavesTheSameBytes)
{
    MX_NEED_DISPLAY();
    std::vector<Case> cases = {
        {"2D&3D default", ProjectType_2D3D, BodyType_Male, BundleType_none, "default"},
        {"2D&3D faceA", ProjectType_2D3D, BodyType_Male, BundleType_none, "faceA"},
        {"Sarvik", ProjectType_Sarvik, BodyType_Male, BundleType_none, "default"},
    };
    // Every Avix category, the bodies taking turns so that each body is met more than once.
    const int bodies[] = {BodyType_Male, BodyType_Female, BodyType_MaleArt, BodyType_FemaleArt};
    for (int bundle = BundleType_hair; bundle <= BundleType_camera; ++bundle)
        cases.push_back({"Avix", ProjectType_Avix, bodies[bundle % 4], bundle, "default"});

    mxtest::TempRoot root;
    prepareRuntimeRootWithFaceA(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n++);
        SCOPED_TRACE(std::string(c.label) + " body " + std::to_string(c.body) + " category " +
                     std::to_string(c.bundle));
        holder->m_projectType = c.type;
        holder->m_bodyType = c.body;
        holder->m_bundleType = c.bundle;
        holder->m_templateName = c.templ;
        holder->m_templatePath = holder->m_templatesPath + "/" + c.templ;
        holder->m_template = holder->m_templatePath;
        editor.createProject(uint(c.type), name);
        ASSERT_TRUE(fs::exists(projectFile(root, name)));
        fill(editor, c, root.path());
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(editor.treeController().saveProject());
        EXPECT_FALSE(editor.treeController().isModified());
        const std::string first = mxtest::TempRoot::read(projectFile(root, name));

        // Another project in between, so that nothing of the first stays in memory.
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_none;
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_template = holder->m_templatePath;
        editor.createProject(uint(ProjectType_2D3D), name + "_other");

        prompt.asked.clear();
        ASSERT_TRUE(editor.openProject(projectFile(root, name)));
        EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front().text.toStdString();
        EXPECT_FALSE(editor.treeController().isModified());
        ASSERT_TRUE(editor.treeController().saveProject());
        const std::string second = mxtest::TempRoot::read(projectFile(root, name));
        EXPECT_EQ(second, first);

        mxproj::Project record;
        std::string reason;
        ASSERT_TRUE(mxproj::parse(first, record, &reason)) << reason;
        EXPECT_EQ(record.projecttype, c.type == ProjectType_Avix || c.type == ProjectType_Sarvik ? c.type : ProjectType_2D3D);
        EXPECT_EQ(fs::path(toSlashPath(record.templ)).filename().string(), c.templ);
        EXPECT_EQ(holder->m_templateName, c.templ);
        if (c.type == ProjectType_Avix) {
            EXPECT_EQ(record.bundletype, c.bundle);
            EXPECT_EQ(record.body, c.body);
            EXPECT_EQ(holder->m_bundleType, c.bundle);
        } else if (c.type == ProjectType_2D3D) {
            ASSERT_EQ(record.list2d.size(), 3u);
            EXPECT_EQ(record.list2d[0].next, (std::vector<std::string>{"grouped", "mask", "dance"}));
            EXPECT_EQ(record.list2d[1].childcnt, 1);
            // The sticker is the project's own copy now.
            EXPECT_EQ(record.list2d[0].texpath.find(".\\Projects\\" + name + "\\res\\"), 0u)
                << record.list2d[0].texpath;
            // The template's own slider default reached the new 3D item.
            const float roughness = std::string(c.templ) == "faceA" ? 0.25f : 0.5f;
            ASSERT_EQ(record.list3d.size(), 2u);
            for (const mxproj::Param& p : record.list3d[1].params) {
                if (p.name == "roughness") {
                    EXPECT_FLOAT_EQ(p.value, roughness);
                }
            }
        }
    }
}

TEST(ProjectRoundTrip, RefusedAndBrokenFilesLeaveTheOpenProjectAlone)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRuntimeRootWithFaceA(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    holder->m_projectType = ProjectType_2D3D;
    holder->m_bundleType = BundleType_none;
    holder->m_templatePath = holder->m_templatesPath + "/default";
    holder->m_template = holder->m_templatePath;
    editor.createProject(uint(ProjectType_2D3D), "kept");
    apptest::addRow(editor, TreeGroup_2D, "keepme");
    ASSERT_TRUE(editor.treeController().saveProject());
    const std::string saved = mxtest::TempRoot::read(projectFile(root, "kept"));

    struct Bad
    {
        const char* name;
        std::string text;
        const char* reason;  // part of the message
    };
    const Bad bads[] = {
        {"wrongname", "{\"projectname\":\"other\",\"2D\":[]}", "\"other\""},
        {"noname", "{\"projecttype\":3}", "projectname"},
        {"truncated", saved.substr(0, saved.size() / 2), "JSON"},
        {"deep", std::string(1000000, '[') + std::string(1000000, ']'), "nesting"},
        {"wrongtype", "{\"projectname\":\"wrongtype\",\"projecttype\":\"3\"}", "projecttype"},
        {"wronglist", "{\"projectname\":\"wronglist\",\"2D\":{}}", "\"2D\" is not a list"},
        {"empty", "", "empty"},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        const std::string path = root.write(std::string("Projects/") + b.name + "/" + b.name + ".mxproj", b.text);
        prompt.asked.clear();
        EXPECT_FALSE(editor.openProject(path));
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_NE(prompt.asked[0].text.indexOf(QString::fromLatin1(b.reason)), -1)
            << prompt.asked[0].text.toStdString();
        // The open project is untouched: its item, its name, its file.
        EXPECT_NE(editor.treeController().findItemByName("keepme"), nullptr);
        EXPECT_EQ(holder->m_projectName, "kept");
        EXPECT_FALSE(editor.treeController().isModified());
        EXPECT_EQ(mxtest::TempRoot::read(projectFile(root, "kept")), saved);
    }
    // A later save still writes the open project.
    ASSERT_TRUE(editor.treeController().saveProject());
    EXPECT_EQ(mxtest::TempRoot::read(projectFile(root, "kept")), saved);
}

TEST(ProjectRoundTrip, SavingClearsTheExitQuestion)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRuntimeRootWithFaceA(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    auto holder = MainDataHolder::getInstance();
    holder->m_projectType = ProjectType_2D3D;
    holder->m_templatePath = holder->m_templatesPath + "/default";
    editor.createProject(uint(ProjectType_2D3D), "quiet");
    apptest::addRow(editor, TreeGroup_2D, "one");
    EXPECT_TRUE(editor.treeController().isModified());
    editor.treeController().onSaveProject();
    prompt.asked.clear();
    EXPECT_TRUE(editor.close());
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(ProjectRoundTrip, ClosingWaitsForRunningExports)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareRuntimeRootWithFaceA(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    auto editor = std::make_unique<MxEditor>();
    auto holder = MainDataHolder::getInstance();
    holder->m_projectType = ProjectType_2D3D;
    holder->m_templatePath = holder->m_templatesPath + "/default";
    editor->createProject(uint(ProjectType_2D3D), "exporting");
    QTreeWidgetItem* row = apptest::addRow(*editor, TreeGroup_Anim, "anim");
    ASSERT_NE(row, nullptr);
    Item* item = editor->treeController().itemOf(row);
    ASSERT_TRUE(editor->treeController().saveProject());

    // An export thread that keeps filling the animation item for a while, as the real export
    // does; closing and destroying the window must not free the item under it.
    std::atomic<bool> started{false};
    std::thread exporter([item, &started] {
        ExportRunningGuard running;
        started = true;
        for (int i = 0; i < 40; ++i) {
            item->setFPS(static_cast<float>(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    while (!started)
        std::this_thread::yield();
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(readExportRunningCount(), 0u);
    // What the end of the program does with the items once the window has closed.
    editor.reset();
    while (!holder->m_lst_items.empty())
        holder->deleteItem(holder->m_lst_items.back());
    exporter.join();
}
