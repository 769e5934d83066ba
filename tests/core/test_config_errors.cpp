// The settings files tell why they could not be read or written: the file and the cause, one
// line a person can act on, kept by the holder until the next load.
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/MainDataHolder.h"
#include "platform/os/Reason.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;

namespace {

struct Row
{
    const char* label;
    const char* text;     ///< file content; nullptr: no file
    const char* cause;    ///< a part of the reason that names the fault
    bool saveRefused = true;  ///< saving needs only the file to read as an object
};

/// The holder's reason (its English line) names the file once and the cause.
void expectNamesFileAndCause(const MainDataHolder& holder, const std::string& path, const std::string& cause)
{
    const std::string said = mx::plainText(holder.configError());
    const std::size_t at = said.find(path);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(path, at + 1), std::string::npos) << "the file is named once: " << said;
    EXPECT_NE(said.find(cause), std::string::npos) << said;
}

TEST(ConfigErrors, EveryRefusedConfigurationNamesFileAndCause)
{
    const std::vector<Row> rows = {
        {"missing", nullptr, "No such file or directory"},
        {"broken", R"({"ProjectConfig":{)", "offset"},
        {"not an object", "[1,2]", "no JSON object"},
        {"url not a string", R"({"g_avixCreatorUrl":5})", "the member 'g_avixCreatorUrl' is not a string", false},
        {"ProjectConfig not an object", R"({"ProjectConfig":3})", "the member 'ProjectConfig' is not an object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        mxtest::TempRoot root;
        MainDataHolder holder;
        holder.m_dataPath = root.path() + "/data";
        const std::string path = root.file("data/config/mxconfig.json");
        if (row.text)
            root.write("data/config/mxconfig.json", row.text);
        EXPECT_FALSE(holder.loadConfig());
        expectNamesFileAndCause(holder, path, row.cause);
        // Saving refuses a file it cannot read for the same reason and leaves it as it was.
        EXPECT_EQ(holder.saveConfig(), !row.saveRefused);
        if (row.saveRefused) {
            expectNamesFileAndCause(holder, path, row.cause);
        }
        EXPECT_EQ(mxtest::TempRoot::read(path), row.text ? row.text : "");
    }
}

TEST(ConfigErrors, ASuccessClearsTheReason)
{
    mxtest::TempRoot root;
    MainDataHolder holder;
    holder.m_dataPath = root.path() + "/data";
    root.write("data/config/mxconfig.json", "[]");
    EXPECT_FALSE(holder.loadConfig());
    EXPECT_FALSE(holder.configError().empty());
    root.write("data/config/mxconfig.json", R"({"ProjectConfig":{"ProjectType":3}})");
    EXPECT_TRUE(holder.loadConfig());
    EXPECT_EQ(holder.configError(), "");
    EXPECT_TRUE(holder.saveConfig());
    EXPECT_EQ(holder.configError(), "");
}

TEST(ConfigErrors, AnUnwritableConfigurationNamesFileAndCause)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    mxtest::TempRoot root;
    MainDataHolder holder;
    holder.m_dataPath = root.path() + "/data";
    const std::string text = R"({"ProjectConfig":{"ProjectType":3}})";
    const std::string path = root.write("data/config/mxconfig.json", text);
    ASSERT_TRUE(holder.loadConfig());
    fs::permissions(root.file("data/config"), fs::perms::owner_read | fs::perms::owner_exec);
    holder.m_projectType = 4;
    EXPECT_FALSE(holder.saveConfig());
    fs::permissions(root.file("data/config"), fs::perms::owner_all);
    expectNamesFileAndCause(holder, path, "Permission denied");
    EXPECT_EQ(mxtest::TempRoot::read(path), text);
}

TEST(ConfigErrors, FaceActionListsNameFileAndCause)
{
    const std::vector<Row> rows = {
        {"missing", nullptr, "No such file or directory"},
        {"broken", "{\"actions\":[", "offset"},
        {"no list", R"({"other":1})", "no 'actions' list"},
        {"nothing usable", R"({"actions":[1,2]})", "no face action could be read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        mxtest::TempRoot root;
        MainDataHolder holder;
        holder.m_dataPath = root.path() + "/data";
        holder.m_language = 2;
        const std::string path = root.file("data/tools/actions_en.json");
        if (row.text)
            root.write("data/tools/actions_en.json", row.text);
        EXPECT_FALSE(holder.loadFaceActions());
        expectNamesFileAndCause(holder, path, row.cause);
    }
}

} // namespace
