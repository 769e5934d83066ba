// The project's copies seen from the window: a pack (which saves first) refreshes a copy whose
// original changed and says so, and a planted link in the project's output folder is replaced
// by the bundle instead of carrying the write to the file it names.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QTreeWidget>

#include "WindowFixture.h"
#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/gui/StatusBarController.h"
#include "tree/TreeRules.h"

namespace fs = std::filesystem;
using apptest::Window;

namespace {

std::string writePng(const std::string& path, int seed)
{
    fs::create_directories(fs::path(path).parent_path());
    ImageBuffer image;
    std::vector<unsigned char> px(8 * 8 * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(seed * 41 + i * 7);
    image.create(8, 8, 4, px.data());
    EXPECT_TRUE(image.imwrite(path)) << path;
    return path;
}

} // namespace

TEST_F(Window, PackingRefreshesCopiesOfChangedOriginalsAndNeverWritesThroughLinks)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "linked");
    settle();
    TreeViewController& tree = m_editor->treeController();
    QTreeWidget* view = m_ui->p_tree_scene;
    view->clearSelection();
    view->topLevelItem(TreeGroup_2D)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    const std::string frame = writePng(m_root.file("art/glow_00000.png"), 1);
    writePng(m_root.file("art/glow_00001.png"), 2);
    view->clearSelection();
    row->setSelected(true);
    tree.applyTextureFile(frame, QString());

    // Someone planted the bundle's place as a link to a file of the user's.
    const std::string precious = m_root.write("home/notes.txt", "my notes");
    const std::string bundle = m_root.file("Projects/linked/build/iOS/linked_debug.bundle");
    fs::create_directories(fs::path(bundle).parent_path());
    fs::create_symlink(precious, bundle);

    m_editor->onPackBundle(0);
    EXPECT_EQ(mxtest::TempRoot::read(precious), "my notes");
    EXPECT_FALSE(fs::is_symlink(bundle));
    EXPECT_TRUE(fs::is_regular_file(bundle));
    const std::string copy = m_root.file("Projects/linked/res/glow_00001.png");
    EXPECT_EQ(mxtest::TempRoot::read(copy), mxtest::TempRoot::read(m_root.file("art/glow_00001.png")));
    EXPECT_FALSE(StatusBarController::instance()->message().contains(QStringLiteral("refreshed")));

    // The original of one frame changes: the next pack takes the new picture and says so.
    writePng(m_root.file("art/glow_00001.png"), 3);
    m_editor->onPackBundle(0);
    EXPECT_EQ(mxtest::TempRoot::read(copy), mxtest::TempRoot::read(m_root.file("art/glow_00001.png")));
    const QString message = StatusBarController::instance()->message();
    EXPECT_TRUE(message.contains(QStringLiteral("res/glow_00000.png"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(bundle))) << message.toStdString();
}

namespace {

/// Every file below folder with its bytes and write time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> filesBelow(const std::string& folder)
{
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().string()] = {mxtest::TempRoot::read(entry.path().string()), entry.last_write_time()};
    }
    return files;
}

} // namespace

TEST_F(Window, AProjectOpenedFromElsewherePacksIntoItsOwnFolder)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    m_editor->show();
    // A project "twin" in Projects, packed once; the user keeps a copy of it somewhere else and
    // gives that copy a picture of its own.
    m_editor->createProject(ProjectType_2D3D, "twin");
    settle();
    TreeViewController& tree = m_editor->treeController();
    QTreeWidget* view = m_ui->p_tree_scene;
    view->clearSelection();
    view->topLevelItem(TreeGroup_2D)->setSelected(true);
    QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
    ASSERT_NE(row, nullptr);
    view->clearSelection();
    row->setSelected(true);
    tree.applyTextureFile(writePng(m_root.file("art/star_00000.png"), 1), QString());
    m_editor->onPackBundle(0);
    const std::string inside = m_root.file("Projects/twin");
    ASSERT_TRUE(fs::is_regular_file(inside + "/build/iOS/twin_debug.bundle"));
    const std::string elsewhere = m_root.file("elsewhere/twin");
    fs::create_directories(fs::path(elsewhere).parent_path());
    fs::copy(inside, elsewhere, fs::copy_options::recursive);
    for (const char* output : {"/build/iOS/twin_debug.bundle", "/zip/twin.zip"})
        fs::remove(elsewhere + output);
    const auto before = filesBelow(m_root.file("Projects"));

    ASSERT_TRUE(m_editor->openProject(elsewhere + "/twin.mxproj"));
    settle();
    m_editor->onPackBundle(0);

    // The copy's outputs are in its own folder; the project of that name in Projects is untouched.
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/build/iOS/twin_debug.bundle"));
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/zip/twin.zip"));
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/out/2d_desc.json"));
    const auto after = filesBelow(m_root.file("Projects"));
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [path, file] : before) {
        const auto it = after.find(path);
        ASSERT_NE(it, after.end()) << path << " is gone";
        EXPECT_TRUE(it->second == file) << path << " was written by the pack of the project opened elsewhere";
    }
    const QString message = StatusBarController::instance()->message();
    EXPECT_TRUE(message.contains(QString::fromStdString(elsewhere))) << message.toStdString();
}
