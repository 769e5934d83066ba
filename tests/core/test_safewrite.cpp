// Replacing files safely: a reader sees the old or the new file, never a part, and a failed
// write or copy leaves the destination as it was.
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/MainDataHolder.h"

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;
using mxtest::TempRoot;

TEST(SafeWrite, ReplacesWholeFilesAndKeepsTheBackupAskedFor)
{
    TempRoot root;
    const std::string file = root.write("p/p.mxproj", "old");
    std::string error;
    ASSERT_TRUE(mx::writeFileSafely(file, "new", true, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "new");
    EXPECT_EQ(TempRoot::read(file + ".bak"), "old");
    ASSERT_TRUE(mx::writeFileSafely(file, "", false, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "");
    EXPECT_EQ(TempRoot::read(file + ".bak"), "old");
    // No temporary file stays behind.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root.file("p"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    // A link keeps being a link; the file it names gets the bytes.
    fs::create_symlink(file, root.file("link"));
    ASSERT_TRUE(mx::writeFileSafely(root.file("link"), "via link", false, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(root.file("link")));
    EXPECT_EQ(TempRoot::read(file), "via link");
}

TEST(SafeWrite, FailuresLeaveTheDestinationAsItWas)
{
    TempRoot root;
    const std::string keep = root.write("keep.txt", "precious");
    fs::create_directories(root.file("folder/inner"));
    std::string error;
    struct Case { const char* name; std::string src; std::string dst; };
    const Case copies[] = {
        {"folder onto a file", root.file("folder"), keep},
        {"missing source", root.file("missing.txt"), keep},
        {"file onto a folder", keep, root.file("folder")},
        {"into a missing folder", keep, root.file("nowhere/x.txt")},
    };
    for (const Case& c : copies) {
        error.clear();
        EXPECT_FALSE(mx::copyFileSafely(c.src, c.dst, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(vrk::cp(c.src, c.dst)) << c.name;
        EXPECT_EQ(TempRoot::read(keep), "precious") << c.name;
        EXPECT_TRUE(fs::is_directory(root.file("folder/inner"))) << c.name;
    }
    EXPECT_FALSE(mx::writeFileSafely(root.file("folder"), "x", false, &error));
    EXPECT_TRUE(fs::is_directory(root.file("folder/inner")));
    EXPECT_FALSE(fs::exists(root.file("nowhere")));

    const std::string src = root.write("src.bin", std::string("a\0b", 3));
    ASSERT_TRUE(vrk::cp(src, keep));
    EXPECT_EQ(TempRoot::read(keep), std::string("a\0b", 3));
}

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(SafeWrite, TheReplacedFileKeepsItsPermissionsAndHardLinksAreNotWrittenThrough)
{
    mxtest::HolderReset reset;
    TempRoot root;
    std::string error;
    for (const mode_t mode : {mode_t(0700), mode_t(0600), mode_t(0755), mode_t(0640)}) {
        const std::string file = root.write("keep.sh", "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(mx::writeFileSafely(file, "new", true, &error)) << error;
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
        EXPECT_EQ(TempRoot::read(file), "new");
        const std::string src = root.write("src.bin", "copied");
        ASSERT_TRUE(mx::copyFileSafely(src, file, &error)) << error;
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    // A second name of the destination keeps the old bytes: the write never goes in place.
    const std::string file = root.write("p/out.bundle", "old");
    const std::string other = root.file("elsewhere.bundle");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    ASSERT_TRUE(mx::writeFileSafely(file, "new", false, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "new");
    EXPECT_EQ(TempRoot::read(other), "old");
}

TEST(SafeWrite, LinksInsideTheProjectAreReplacedAndNeverWrittenThrough)
{
    mxtest::HolderReset reset;
    TempRoot root;
    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.path();
    holder->m_projectsPath = root.file("Projects");
    holder->m_projectPath = root.file("Projects/p");
    const std::string outside = root.write("home/precious.txt", "precious");
    fs::create_directories(root.file("home/dir"));
    fs::create_directories(root.file("Projects/p/build/iOS"));
    fs::create_directories(root.file("Projects/p/res"));
    const std::string src = root.write("src.bin", "bundle bytes");
    std::string error;

    // A planted link to a file outside: the link is replaced, the outside file keeps its bytes.
    struct Case { const char* name; std::string link; bool backup; };
    const Case links[] = {
        {"bundle in build", root.file("Projects/p/build/iOS/p_debug.bundle"), false},
        {"project file with backup", root.file("Projects/p/p.mxproj"), true},
        {"another project", root.file("Projects/q.mxproj"), false},
    };
    for (const Case& c : links) {
        fs::create_symlink(outside, c.link);
        ASSERT_TRUE(mx::copyFileSafely(src, c.link, &error)) << c.name << ": " << error;
        EXPECT_FALSE(fs::is_symlink(c.link)) << c.name;
        EXPECT_EQ(TempRoot::read(c.link), "bundle bytes") << c.name;
        EXPECT_EQ(TempRoot::read(outside), "precious") << c.name;
        ASSERT_TRUE(mx::writeFileSafely(c.link, "second", c.backup, &error)) << c.name << ": " << error;
        EXPECT_EQ(TempRoot::read(outside), "precious") << c.name;
    }
    // The backup's own place may hold a planted link too.
    const std::string proj = root.file("Projects/p/p.mxproj");
    fs::remove(proj + ".bak");
    fs::create_symlink(outside, proj + ".bak");
    ASSERT_TRUE(mx::writeFileSafely(proj, "third", true, &error)) << error;
    EXPECT_EQ(TempRoot::read(proj + ".bak"), "second");
    EXPECT_FALSE(fs::is_symlink(proj + ".bak"));
    EXPECT_EQ(TempRoot::read(outside), "precious");

    // A planted link to a folder outside: nothing is written there, the write is refused.
    fs::create_directory_symlink(root.file("home/dir"), root.file("Projects/p/build/Android"));
    error.clear();
    EXPECT_FALSE(mx::copyFileSafely(src, root.file("Projects/p/build/Android/p.bundle"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(root.file("home/dir/p.bundle")));

    // Outside the projects a link keeps being followed (a configuration kept elsewhere).
    const std::string config = root.write("home/config.json", "{}");
    fs::create_symlink(config, root.file("config.json"));
    ASSERT_TRUE(mx::writeFileSafely(root.file("config.json"), "{\"a\":1}", false, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(root.file("config.json")));
    EXPECT_EQ(TempRoot::read(config), "{\"a\":1}");
}
