// External tools are found by one rule: the shipped places of the program folder first (only
// executable files count), then the search path; nothing is run and no shell is asked.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/ToolFinder.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;

namespace {

/// Replaces PATH for one test and puts it back afterwards.
class PathGuard
{
public:
    explicit PathGuard(const std::string& value)
    {
        if (const char* old = std::getenv("PATH")) {
            m_had = true;
            m_old = old;
        }
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathGuard()
    {
        if (m_had)
            ::setenv("PATH", m_old.c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    bool m_had = false;
    std::string m_old;
};

std::string program(const mxtest::TempRoot& root, const std::string& relative, bool executable)
{
    const std::string path = root.write(relative, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

TEST(ToolFinder, SevenZipFollowsOneOrder)
{
    struct Row
    {
        const char* label;
        std::vector<std::pair<std::string, bool>> files;  ///< relative path, executable
        std::string expected;                             ///< relative path; empty: none
    };
    const std::vector<Row> rows = {
        {"nothing anywhere", {}, ""},
        {"shipped beside the data", {{"app/data/tools/7z", true}, {"app/bins/7zz", true}, {"path/7zz", true}},
         "app/data/tools/7z"},
        {"bins before the search path", {{"app/bins/7zz", true}, {"app/bins/7z", true}, {"path/7zz", true}},
         "app/bins/7zz"},
        {"bins 7z", {{"app/bins/7z", true}, {"path/7zz", true}}, "app/bins/7z"},
        {"a shipped file that cannot run is passed over", {{"app/data/tools/7z", false}, {"path/7z", true}},
         "path/7z"},
        {"7zz before 7z on the search path", {{"path/7z", true}, {"path/7zz", true}}, "path/7zz"},
        {"nothing that can run", {{"app/data/tools/7z", false}, {"path/7zz", false}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        mxtest::TempRoot root;
        fs::create_directories(root.file("app"));
        fs::create_directories(root.file("path"));
        for (const auto& f : row.files)
            program(root, f.first, f.second);
        PathGuard path(root.file("path"));
        const std::string found = mxos::findSevenZip(root.file("app"));
        EXPECT_EQ(found, row.expected.empty() ? std::string() : root.file(row.expected));
        // A trailing slash on the program folder changes nothing.
        EXPECT_EQ(mxos::findSevenZip(root.file("app") + "/"), found);
    }
}

TEST(ToolFinder, NamesWithAFolderAreNotLookedUpInTheWorkingFolder)
{
    mxtest::TempRoot root;
    program(root, "sub/tool", true);
    root.cd();
    PathGuard path(root.file("nothing-here"));
    EXPECT_EQ(mxos::findTool({}, {"sub/tool", "../sub/tool", ""}), "");
    EXPECT_EQ(mxos::findTool({root.file("sub/tool")}, {}), root.file("sub/tool"));
    // A folder is no program even when it can be entered.
    EXPECT_EQ(mxos::findTool({root.file("sub")}, {}), "");
}

} // namespace
