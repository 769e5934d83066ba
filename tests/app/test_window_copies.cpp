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
#include "support/SeededPicture.h"
#include "core/gui/StatusBarController.h"
#include "tree/TreeRules.h"

namespace fs = std::filesystem;
using apptest::Window;

namespace {

class WindowCopies : public Window
{
protected:
    /// A new 2D&3D project in the shown window with one sticker showing picture.
    bool newProjectWithSticker(const std::string& name, const std::string& picture)
    {
        m_editor->show();
        if (!m_editor->createProject(ProjectType_2D3D, name))
            return false;
        settle();
        if (!apptest::addRow(*m_editor, TreeGroup_2D))
            return false;
        m_editor->treeController().applyTextureFile(picture, QString());
        return true;
    }
};

} // namespace

TEST_F(WindowCopies, PackingRefreshesCopiesOfChangedOriginalsAndNeverWritesThroughLinks)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    mxtest::writeSeededPng(m_root.file("art/glow_00001.png"), 2);
    ASSERT_TRUE(newProjectWithSticker("linked", mxtest::writeSeededPng(m_root.file("art/glow_00000.png"), 1)));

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
    mxtest::writeSeededPng(m_root.file("art/glow_00001.png"), 3);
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

TEST_F(WindowCopies, AProjectOpenedFromElsewherePacksIntoItsOwnFolder)
{
    if (MxEditor::sevenZipProgram().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    // A project "twin" in Projects, packed once; the user keeps a copy of it somewhere else.
    ASSERT_TRUE(newProjectWithSticker("twin", mxtest::writeSeededPng(m_root.file("art/star_00000.png"), 1)));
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
