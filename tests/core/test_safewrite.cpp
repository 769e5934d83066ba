// Replacing files safely: a reader sees the old or the new file, never a part, and a failed
// write or copy leaves the destination as it was.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/Helpers.h"
#include "core/SafeWrite.h"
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
