// Hostile files a user can open through the core readers: each is refused (or read as far as it
// is sound) without exhausting the stack or memory, and the editor's state stays usable.
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/TemplateParam.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// JSON nested far deeper than any file of the editor: recursive parsers run out of stack here.
std::string deepJson(const std::string& open, const std::string& close, int levels)
{
    std::string s;
    s.reserve((open.size() + close.size()) * std::size_t(levels));
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

} // namespace

TEST(HostileJson, DeepNestingIsRefusedEverywhere)
{
    const std::string arrays = deepJson("[", "]", 300000);
    const std::string objects = "{\"ProjectConfig\":" + deepJson("{\"a\":", "}", 300000) + "}";
    for (const std::string* text : {&arrays, &objects}) {
        mxtest::TempRoot root;
        MainDataHolder holder;
        holder.m_dataPath = root.path() + "/data";
        root.write("data/config/mxconfig.json", *text);
        root.write("data/tools/actions_en.json", "{\"actions\":" + *text + "}");
        EXPECT_FALSE(holder.loadConfig());
        EXPECT_FALSE(holder.m_configLoaded);
        holder.m_language = 0;
        EXPECT_FALSE(holder.loadFaceActions());

        // A template annotation that does not parse gives the default record.
        const TemplateParam param("uniform", "u_deep", *text);
        EXPECT_EQ(param.m_paramType, "");
        EXPECT_TRUE(param.m_isStr);
    }
    // Nesting within the limit still reads.
    mxtest::TempRoot root;
    MainDataHolder holder;
    holder.m_dataPath = root.path() + "/data";
    root.write("data/config/mxconfig.json",
               "{\"x\":" + deepJson("[", "]", 200) + ",\"ProjectConfig\":{\"ProjectType\":3}}");
    EXPECT_TRUE(holder.loadConfig());
    EXPECT_EQ(holder.m_projectType, 3);
}

TEST(HostileOff, CountsTheFileCannotHoldAreRefusedOrBounded)
{
    const struct
    {
        const char* name;
        std::string text;
        int result;
        std::size_t faces;
    } cases[] = {
        // The header promises millions of faces; the bytes hold two.
        {"face count far beyond the file", "OFF\n3 40000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 2 1 0\n", 0, 0},
        {"face count the remaining bytes could hold, faces missing",
         "OFF\n3 20 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" + std::string(60, ' '), 0, 0},
        {"faces without corners are left out", "OFF\n3 3 0\n0 0 0\n1 0 0\n0 1 0\n0\n3 0 1 2\n0\n", 1, 1},
        {"vertex count beyond the file", "OFF\n99999999 0 0\n0 0 0\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjMesh mesh;
        EXPECT_EQ(mesh.loadOffFromMemory(c.text.data(), c.text.size(), "hostile.off"), c.result);
        EXPECT_EQ(mesh.m_faces.size(), c.faces);
        // What is reserved stays in proportion to the file, not to the header's claim.
        EXPECT_LE(mesh.m_faces.capacity(), c.text.size());
    }
}
