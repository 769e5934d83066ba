// Template parameter records and the annotation scan of template files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/TemplateParam.h"
#include "support/TempRoot.h"

namespace {

// Expected members of a TemplateParam built from json; type stays empty wherever the JSON is
// rejected.
struct ParamCase
{
    const char *what;
    std::string json;
    std::string type;
    float min, max, value;
    std::string strValue;
    bool isStr, isTex, isColor;
    float r, g, b;
};

TEST(TemplateParam, RecordsFromAnnotationJson)
{
    // When parsing fails, type stays empty, isStr is true and every number is 0. A colour with a
    // text default_value counts as text, not as a colour, and its default_r is ignored. A
    // texture's isTex follows the "isTex" member, 1 or 0.
    const std::vector<ParamCase> cases = {
        {"slider", R"({"type":"slider","min":0,"max":1,"default_value":0.5})", "slider", 0, 1, 0.5f, "",
         false, false, false, 0, 0, 0},
        {"slider without default", R"({"type":"slider","min":-2,"max":3})", "slider", -2, 3, 0, "", false,
         false, false, 0, 0, 0},
        {"colour from components, b missing", R"({"type":"color","default_r":1,"default_g":0.5})", "color",
         0, 0, 0, "", false, false, true, 1, 0.5f, 0},
        {"colour with a text default", R"({"type":"color","default_value":"#ff0000","default_r":1})",
         "color", 0, 0, 0, "#ff0000", true, false, false, 0, 0, 0},
        {"texture", R"({"type":"texture","default_value":"a b.png","isTex":1})", "texture", 0, 0, 0,
         "a b.png", true, true, false, 0, 0, 0},
        {"isTex 0", R"({"type":"texture","default_value":"x.png","isTex":0})", "texture", 0, 0, 0, "x.png",
         true, false, false, 0, 0, 0},
        {"other type with text", R"( {"type":"edit","default_value":"hello"} )", "edit", 0, 0, 0, "hello",
         true, false, false, 0, 0, 0},
        // A closing comment marker after the object: no valid JSON, defaults kept.
        {"trailing characters", R"({"type":"slider","default_value":0.5} */)", "", 0, 0, 0, "", true,
         false, false, 0, 0, 0},
        {"malformed", R"({"type":"slider",)", "", 0, 0, 0, "", true, false, false, 0, 0, 0},
        {"empty", "", "", 0, 0, 0, "", true, false, false, 0, 0, 0},
        {"array, not an object", R"([1,2,3])", "", 0, 0, 0, "", true, false, false, 0, 0, 0},
        {"number, not an object", "5", "", 0, 0, 0, "", true, false, false, 0, 0, 0},
        // Wrongly typed members count as absent.
        {"slider default as text", R"({"type":"slider","default_value":"0.5","min":"0"})", "slider", 0, 0,
         0, "", false, false, false, 0, 0, 0},
        {"type not a string", R"({"type":7,"default_value":"v"})", "", 0, 0, 0, "v", true, false, false, 0,
         0, 0},
        {"text default as number", R"({"type":"edit","default_value":3})", "edit", 0, 0, 0, "", true, false,
         false, 0, 0, 0},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(c.what);
        const TemplateParam p("m", "name_1", c.json);
        // The constructor's three arguments are kept as given, even when the JSON is rejected.
        EXPECT_EQ(p.m_kind, "m");
        EXPECT_EQ(p.m_paramName, "name_1");
        EXPECT_EQ(p.m_jsonText, c.json);
        EXPECT_EQ(p.m_paramType, c.type);
        EXPECT_FLOAT_EQ(p.m_min, c.min);
        EXPECT_FLOAT_EQ(p.m_max, c.max);
        EXPECT_FLOAT_EQ(p.m_value, c.value);
        EXPECT_EQ(p.m_strValue, c.strValue);
        EXPECT_EQ(p.m_isStr, c.isStr);
        EXPECT_EQ(p.m_isTex, c.isTex);
        EXPECT_EQ(p.m_isColor, c.isColor);
        EXPECT_FLOAT_EQ(p.m_colorR, c.r);
        EXPECT_FLOAT_EQ(p.m_colorG, c.g);
        EXPECT_FLOAT_EQ(p.m_colorB, c.b);
        // The same in every case, 0 and 1000000, whatever min and max the JSON holds.
        EXPECT_FLOAT_EQ(p.m_sliderMin, 0.0f);
        EXPECT_FLOAT_EQ(p.m_sliderMax, 1000000.0f);
        // The constructor never resolves textures; parseTemplate does.
        EXPECT_TRUE(p.m_texPath.empty());
    }
}

struct ScanCase
{
    const char *what;
    std::string text;
    std::vector<std::vector<std::string>> expected;  // kind, name, text
};

TEST(TemplateAnnotations, ScanFindsExactlyTheAnnotations)
{
    // Traced rules: '@', a lowercase g or m, then "param", then at least one blank or tab; the
    // name runs over letters, digits and '_'. The text is the rest of the line up to CR or LF,
    // with blanks after the name skipped but trailing blanks kept. No blank is needed between name
    // and text ("ab-c" gives "ab" and "-c {}"). A missing newline at the end gives empty text.
    const std::vector<ScanCase> cases = {
        {"global and model", "// @gparam a {\"x\":1}\n// @mparam b_2 {}\n",
         {{"g", "a", "{\"x\":1}"}, {"m", "b_2", "{}"}}},
        {"blanks and tabs around the name", "@mparam \t  name\t  {\"k\":1}  \n",
         {{"m", "name", "{\"k\":1}  "}}},
        {"CRLF ends the rest before the CR", "@gparam a {}\r\n@mparam b {}\r\n",
         {{"g", "a", "{}"}, {"m", "b", "{}"}}},
        {"a letter after param is no annotation", "@gparamx a {}\n@gparam\ta {}", {{"g", "a", "{}"}}},
        {"only g or m", "@xparam a {}\n@Gparam a {}\n", {}},
        {"a name is required", "@gparam  {}\n", {}},
        {"name stops at a non-name character", "@gparam ab-c {}", {{"g", "ab", "-c {}"}}},
        {"second @ starts a match", "@@mparam n 1", {{"m", "n", "1"}}},
        {"annotation at the very end", "@gparam z", {{"g", "z", ""}}},
        {"one annotation per line", "@gparam a {} @mparam b {}\n", {{"g", "a", "{} @mparam b {}"}}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Results come in order of appearance, as the first case's g-then-m order shows.
        const auto found = findTemplateAnnotations(c.text);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.expected[i][0]);
            EXPECT_EQ(found[i].name, c.expected[i][1]);
            EXPECT_EQ(found[i].text, c.expected[i][2]);
        }
    }
}

TEST(TemplateAnnotations, VeryLongLineIsScanned)
{
    // A regular expression with a recursive matcher overflows the stack on such lines.
    const std::string value(50000, 'x');
    // A single line holding a 50000-character default value.
    const std::string text = "// @mparam long {\"type\":\"edit\",\"default_value\":\"" + value + "\"}\n";
    const auto found = findTemplateAnnotations(text);
    ASSERT_EQ(found.size(), 1u);
    const TemplateParam p(found[0].kind, found[0].name, found[0].text);
    // The whole value survives the scan and the JSON parse.
    EXPECT_EQ(p.m_strValue, value);
}

/// A holder whose paths point into a temporary root (no reference meshes needed).
struct TemplateFixture : ::testing::Test
{
    mxtest::TempRoot root;
    MainDataHolder holder;

    // Every path lies under the temporary root; m_3dScriptPath sits outside the templates folder,
    // as the fallback file.
    void SetUp() override
    {
        holder.m_dataPath = root.path() + "/data";
        holder.m_templatesPath = holder.m_dataPath + "/tools/templates";
        holder.m_templatePath = holder.m_templatesPath + "/default";
        holder.m_3dScriptPath = holder.m_dataPath + "/tools/3d_template/3d_script.js";
    }
};

TEST_F(TemplateFixture, ParseSplitsGlobalAndModelAndResolvesTextures)
{
    // CRLF line ends, a tab before a name, and a trailing blank after the malformed JSON. The
    // broken annotation still yields a record, with an empty type.
    root.write("data/tools/templates/default/3d_script.js",
               "/*\r\n"
               " * @gparam\ttex_albedo \t{\"type\":\"texture\",\"default_value\":\"albedo.png\"}\r\n"
               " * @mparam rough {\"type\":\"slider\",\"min\":0,\"max\":1,\"default_value\":0.5}\r\n"
               " * @mparam tint {\"type\":\"color\",\"default_r\":1,\"default_g\":0.5}\r\n"
               " * @gparam broken {\"type\":\"slider\",} \r\n"
               " */\r\n"
               "var s = \"dummy\";\r\n");
    holder.m_projectType = ProjectType_3D;
    ASSERT_TRUE(holder.parseTemplate());
    // For ProjectType_3D the file is 3d_script.js in m_templatePath.
    EXPECT_EQ(holder.m_paramFile, holder.m_templatePath + "/3d_script.js");

    ASSERT_EQ(holder.m_globalParams.size(), 2u);
    ASSERT_EQ(holder.m_modelParams.size(), 2u);
    EXPECT_EQ(holder.m_globalParams[0].m_paramName, "tex_albedo");
    // A texture default is resolved against m_templatePath: "albedo.png" becomes m_templatePath +
    // "/albedo.png".
    EXPECT_EQ(holder.m_globalParams[0].m_texPath, holder.m_templatePath + "/albedo.png");
    // Each list keeps file order, and g and m annotations go to separate lists.
    EXPECT_EQ(holder.m_globalParams[1].m_paramName, "broken");
    EXPECT_EQ(holder.m_globalParams[1].m_paramType, "");
    EXPECT_FLOAT_EQ(holder.m_modelParams[0].m_value, 0.5f);
    EXPECT_FALSE(holder.m_modelParams[0].m_isStr);
    EXPECT_TRUE(holder.m_modelParams[1].m_isColor);
    EXPECT_FLOAT_EQ(holder.m_modelParams[1].m_colorG, 0.5f);

    // A second parse replaces the lists.
    root.write("data/tools/templates/default/3d_script.js", "@mparam only {}\n");
    holder.parseTemplate();
    // The earlier global entries are gone, not merged.
    EXPECT_TRUE(holder.m_globalParams.empty());
    ASSERT_EQ(holder.m_modelParams.size(), 1u);
}

TEST_F(TemplateFixture, CacheVariantIsReadOnlyWhenAskedAndPresent)
{
    root.write("data/tools/templates/default/3d_script.js", "@mparam plain {}\n");
    // ProjectType_2D3D reads the same 3d_script.js from the template path.
    holder.m_projectType = ProjectType_2D3D;

    holder.m_useCache = true;
    // With m_useCache set, the ".cache" file is used only if it exists.
    holder.parseTemplate();  // no cache file yet: the plain file
    EXPECT_EQ(holder.m_paramFile, holder.m_templatePath + "/3d_script.js");
    ASSERT_EQ(holder.m_modelParams.size(), 1u);
    EXPECT_EQ(holder.m_modelParams[0].m_paramName, "plain");

    root.write("data/tools/templates/default/3d_script.js.cache", "@mparam cached {}\n");
    holder.parseTemplate();
    EXPECT_EQ(holder.m_paramFile, holder.m_templatePath + "/3d_script.js.cache");
    ASSERT_EQ(holder.m_modelParams.size(), 1u);
    EXPECT_EQ(holder.m_modelParams[0].m_paramName, "cached");

    holder.m_useCache = false;
    holder.parseTemplate();
    // With m_useCache cleared, the plain file is read again, though the cache file remains.
    EXPECT_EQ(holder.m_modelParams.at(0).m_paramName, "plain");
}

TEST_F(TemplateFixture, AvixComponentsChooseTheirParameterFile)
{
    // Bundle types 5 and 8, and any type outside 0..8, fall back to m_3dScriptPath, which SetUp
    // places at m_dataPath + "/tools/3d_template/3d_script.js".
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "/tools/avix_template/hair_param.txt"},
        {1, "/tools/avix_template/glasses_param.txt"},
        {2, "/tools/avix_template/clothes_param.txt"},
        {3, "/tools/avix_template/body_param.txt"},
        {4, "/tools/avix_template/hat_param.txt"},
        {5, "/tools/3d_template/3d_script.js"},
        {6, "/tools/avix_template/decoration_param.txt"},
        {7, "/tools/avix_template/facebeauty_param.txt"},
        {8, "/tools/3d_template/3d_script.js"},
        {-1, "/tools/3d_template/3d_script.js"},
        {999, "/tools/3d_template/3d_script.js"},
    };
    holder.m_projectType = ProjectType_Avix;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        holder.m_bundleType = c.first;
        EXPECT_EQ(holder.chooseParamFile(), holder.m_dataPath + c.second);
    }
}

TEST_F(TemplateFixture, MissingFileGivesEmptyLists)
{
    // A stale entry shows that a missing file clears the lists, while parseTemplate still returns
    // true.
    holder.m_globalParams.emplace_back("g", "stale", "{}");
    holder.m_projectType = ProjectType_3D;
    EXPECT_TRUE(holder.parseTemplate());
    EXPECT_TRUE(holder.m_globalParams.empty());
    EXPECT_TRUE(holder.m_modelParams.empty());
}

TEST(ShippedTemplates, EveryParameterFileHasWellFormedAnnotations)
{
    MainDataHolder holder;
    // Reads the files under the source tree's data folder. m_templatesPath is left unset here.
    holder.m_dataPath = std::string(MX_SOURCE_DIR) + "/data";
    holder.m_templatePath = holder.m_dataPath + "/tools/templates/default";
    holder.m_3dScriptPath = holder.m_dataPath + "/tools/3d_template/3d_script.js";
    const std::vector<std::pair<int, int>> settings = {{ProjectType_3D, -1}, {ProjectType_Avix, 0},
                                                       {ProjectType_Avix, 1}, {ProjectType_Avix, 2},
                                                       {ProjectType_Avix, 3}, {ProjectType_Avix, 4},
                                                       {ProjectType_Avix, 5}, {ProjectType_Avix, 6},
                                                       {ProjectType_Avix, 7}};
    for (const auto &s : settings) {
        holder.m_projectType = s.first;
        holder.m_bundleType = s.second;
        holder.parseTemplate();
        SCOPED_TRACE(holder.m_paramFile);
        EXPECT_FALSE(holder.m_globalParams.empty());
        ASSERT_FALSE(holder.m_modelParams.empty());
        bool albedo = false;
        for (const auto *list : {&holder.m_globalParams, &holder.m_modelParams}) {
            for (const TemplateParam &p : *list) {
                // An empty type means the annotation's JSON was rejected.
                EXPECT_FALSE(p.m_paramType.empty()) << p.m_paramName << " does not parse";
                if (p.m_paramType == "texture") {
                    // Texture paths resolved by parseTemplate must name existing files.
                    EXPECT_TRUE(fileExists(p.m_texPath)) << p.m_texPath;
                }
                albedo = albedo || p.m_paramName == "tex_albedo";
            }
        }
        // Every checked parameter file declares tex_albedo, in either list.
        EXPECT_TRUE(albedo);
    }
}

} // namespace
