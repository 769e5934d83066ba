// A bundle's own scripts in the preview: they decide face actions, hide the item or set its
// parameters, and a script that never ends, eats memory or fails is stopped or reported while the
// item goes on drawing as if it had no script.
#include "TavoFixture.h"

#include "core/MainDataHolder.h"
#include "pack/PackContext.h"
#include "pack/PackSteps.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace tavotest;

namespace {

// Vertex 81 of the reference head is the tip of its nose; the sticker is drawn there.
constexpr int kNoseVertex = 81;

/// The 2d_script.js the packer writes for the given face-action list (the shipped English list
/// when empty), from the shipped template.
std::string packedScript(const std::string& actionsJson)
{
    auto holder = MainDataHolder::getInstance();
    if (actionsJson.empty()) {
        holder->m_dataPath = std::string(MX_RUNTIME_DIR) + "/data";
        holder->m_language = 0;
        EXPECT_TRUE(holder->loadFaceActions()) << holder->configError();
    } else {
        holder->m_faceActions.Parse(actionsJson.c_str());
    }
    mxtest::TempRoot project;
    std::filesystem::create_directories(project.file("out"));
    PackContext context;
    context.root = MX_RUNTIME_DIR;
    context.dataFolder = context.root + "/data";
    context.projectName = context.packName = "demo";
    context.projectFolder = project.path();
    context.outFolder = project.path() + "/out/";
    EXPECT_TRUE(mxpack::copy2dScripts(context, {}, false).ok);
    holder->m_faceActions.SetNull();
    return mxtest::TempRoot::read(project.file("out/2d_script.js"));
}

/// A magenta sticker at the nose that starts on a face action (none: always).
std::string sticker(const std::string& action = std::string())
{
    if (action.empty())
        return node2d("nose", kNoseVertex, square(8.f));
    std::string n = node2d("nose", kNoseVertex, square(8.f), "faceaction");
    n.replace(n.find("\"startaction\":\"\""), 16, "\"startaction\":\"" + action + "\"");
    return n;
}

/// A bundle of the nose sticker and a 2D script.
std::string scripted(const std::string& node, const std::string& script)
{
    return bundle2d({node}, solidPng(8, 8, 255, 0, 255), {{"2d_script.js", script}});
}

/// A 2D script of the template's form with the given bodies.
std::string nodesScript(const std::string& init, const std::string& render, const std::string& check = "return false;",
                        const std::string& top = std::string())
{
    return top + "\nvar nodes2d = {\n\tInit: function(params) {\n\t\t" + init + "\n\t},\n"
           "\tRender: function(params) {\n\t\t" + render + "\n\t},\n"
           "\tCheckAction: function(action, face) {\n\t\t" + check + "\n\t}\n};\n";
}

/// Magenta pixels of the item drawn on the frame, on the first frame with a face followed.
int magentaOn(const Rgba& frame, int item, double* cx = nullptr, double* cy = nullptr)
{
    return countPixels(renderTracked(frame, {item}), isMagenta, cx, cy);
}

using TavoScripts = MessiTest;

TEST_F(TavoScripts, PackedScriptDecidesTheFaceActionOfARealFace)
{
    // The face of messi5.jpg has its mouth closed: the shipped list's "MouthOpen" does not hold;
    // lists of our own say what holds instead.
    struct Row
    {
        const char* actions;  // face-action list (empty: the shipped English one)
        const char* action;   // the sticker's start action
        bool drawn;
    };
    const Row rows[] = {
        {"", "MouthOpen", false},
        {R"([{"name":"MouthOpen","condition":"face.mouthOpen >= 0"}])", "MouthOpen", true},
        {R"([{"name":"Calm","condition":"face.mouthOpen < 0.4 && face.id >= 0"}])", "Calm", true},
        {R"([{"name":"Calm","condition":"face.id < 0"}])", "Calm", false},
        {R"([{"name":"Calm","condition":"true"}])", "Other", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.actions) + " / " + row.action);
        mxTestReset();
        const std::string script = packedScript(row.actions);
        ASSERT_NE(script.find("nodes2d"), std::string::npos);
        const int item = create(scripted(sticker(row.action), script));
        ASSERT_GT(item, 0);
        std::vector<float> lm;
        const Rgba out = renderTracked(*s_messi, {item}, &lm);
        ASSERT_EQ(mxIsTracking(), 1);
        double cx = 0, cy = 0;
        const int n = countPixels(out, isMagenta, &cx, &cy);
        if (row.drawn) {
            EXPECT_GT(n, 4);
            EXPECT_LT(std::hypot(cx - lm[2 * MX_LM_NOSE_TIP], cy - lm[2 * MX_LM_NOSE_TIP + 1]), 12.0);
        } else {
            EXPECT_EQ(n, 0);
        }
    }
}

TEST_F(TavoScripts, PackedScriptOverridesTheBuiltInRuleOnAnOpenMouth)
{
    // The real face's points with the lower lip lowered by half the mouth's width: the built-in
    // rule sees an open mouth, the script has the last word.
    std::vector<float> open;
    renderTracked(*s_messi, {}, &open);
    ASSERT_FALSE(open.empty());
    const float width = std::hypot(open[2 * MX_LM_MOUTH_LEFT] - open[2 * MX_LM_MOUTH_RIGHT],
                                   open[2 * MX_LM_MOUTH_LEFT + 1] - open[2 * MX_LM_MOUTH_RIGHT + 1]);
    for (int i : {55, 56, 57, 58, 59, 65, 66, 67})
        open[2 * i + 1] += 0.5f * width;
    const std::pair<const char*, bool> rows[] = {{"", true}, {R"([{"name":"MouthOpen","condition":"false"}])", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        mxTestReset();
        const int item = create(scripted(sticker("MouthOpen"), packedScript(row.first)));
        ASSERT_GT(item, 0);
        ASSERT_EQ(mxTestSimulateFaces(1, nullptr, open.data()), 1);
        EXPECT_EQ(magentaOn(*s_messi, item) > 4, row.second);
    }
}

TEST_F(TavoScripts, RunawayScriptIsStoppedAndTheItemDrawsWithoutIt)
{
    const std::string loop = "for (;;) {}";
    const std::string hog = "var keep = []; for (;;) keep.push(new Uint8Array(1 << 23));";
    const std::string fill = "keep = []; try { for (;;) keep.push(new Uint8Array(1 << 23)); } catch (e) {}"
                             " try { for (;;) keep.push(new Uint8Array(256)); } catch (e) {}";
    struct Row
    {
        const char* where;
        std::string script;
        const char* reason;
        const char* orElse = nullptr;  // another reason that may stand for it
    };
    // Where loading has to touch most of the cap, the machine's speed decides which limit comes
    // first: a slow or loaded machine may use up the loading time before the heap is full.
    const char* const slowMachine = "ran longer than 400 ms while loading";
    const Row rows[] = {
        {"2d_script.js", nodesScript("return 1;", "return 1;", "return false;", loop), "ran longer than"},
        {"nodes2d.Init", nodesScript(loop, "return 1;"), "ran longer than"},
        {"nodes2d.Render", nodesScript("return 1;", loop), "ran longer than"},
        {"nodes2d.CheckAction", nodesScript("return 1;", "return 1;", loop), "ran longer than"},
        // Growing to the cap touches 32 MB, which can take longer than a frame on a slow
        // machine: a frame asks for more than the cap at once, loading grows to it.
        {"nodes2d.Render", nodesScript("return 1;", "var big = new Uint8Array(48 << 20); return 1;"), "memory"},
        {"nodes2d.Init", nodesScript(hog, "return 1;"), "memory", slowMachine},
        // A script that catches the stop and carries on is stopped all the same.
        {"nodes2d.Render", nodesScript("return 1;", "try { for (;;) {} } catch (e) {} return 0;"), "ran longer than"},
        // Code of the script's own that runs while its object or its error is read.
        {"nodes2d.Init", "Object.defineProperty(this, 'nodes2d', {get: function() { for (;;) {} }});", "ran longer than"},
        {"nodes2d.Render",
         nodesScript("return 1;", "var e = new Error('x'); e.toString = function() { for (;;) {} }; throw e;"),
         "ran longer than"},
        // A heap kept full: whatever needs memory next fails, and the script is stopped.
        {"", nodesScript(fill + "return 1;", "return 1;"), "memory", slowMachine},
    };
    // The face's points, found once, and the drawing set up: the rows time the script, not the
    // face detector.
    std::vector<float> face;
    renderTracked(*s_messi, {create(scripted(sticker(), ""))}, &face);
    ASSERT_FALSE(face.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where + std::string(" ") + row.reason);
        mxTestReset();
        ASSERT_EQ(mxTestSimulateFaces(1, nullptr, face.data()), 1);
        // The always-drawn sticker, and one waiting for an action the script is asked about.
        std::string waiting = sticker("Calm");
        waiting.replace(waiting.find("\"name\":\"nose\""), 13, "\"name\":\"brow\"");
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        const int item = create(bundle2d({sticker(), waiting}, solidPng(8, 8, 255, 0, 255),
                                         {{"2d_script.js", row.script}}));
        std::vector<int> drawn;
        for (int frame = 0; frame < 3 && item > 0; ++frame)
            drawn.push_back(magentaOn(*s_messi, item));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_GT(item, 0);
        // Stopped once, at the time limit (0.4 s for loading, 0.05 s a call; slack for a loaded
        // machine) or at the memory cap.
        const std::string stopped = "script stopped in " + std::string(row.where) + (*row.where ? ":" : "");
        EXPECT_NE(console.find(stopped), std::string::npos) << console;
        EXPECT_EQ(console.find(stopped), console.rfind(stopped)) << console;
        EXPECT_TRUE(console.find(row.reason) != std::string::npos ||
                    (row.orElse && console.find(row.orElse) != std::string::npos))
            << console;
        if (std::string(row.reason) != "memory") {
            EXPECT_LT(seconds, 3.0);
        }
        if (::testing::Test::HasFailure())
            std::printf("%s", console.c_str());
        // The sticker is drawn on every frame, the frame of the stop included.
        for (int n : drawn)
            EXPECT_GT(n, 4);
    }
}

TEST_F(TavoScripts, ScriptErrorsAreNamedWithTheirLineAndTheBundleStillLoads)
{
    struct Row
    {
        std::string script;
        const char* expected;  // where and line as the console names them
        const char* error;
    };
    const Row rows[] = {
        {"var a = 1;\nvar b = 2;\nvar c = (;\n", "2d_script.js line 3", "SyntaxError"},
        {"var a = 1;\nundefinedFunction();\n", "2d_script.js line 2", "ReferenceError"},
        {"var nodes2d = {\n\tRender: function(params) {\n\t\tvar x;\n\t\treturn x.y;\n\t}\n};\n",
         "nodes2d.Render (2d_script.js line 4)", "TypeError"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        mxTestReset();
        testing::internal::CaptureStdout();
        const int item = create(scripted(sticker(), row.script));
        std::vector<int> drawn;
        for (int frame = 0; frame < 3 && item > 0; ++frame)
            drawn.push_back(magentaOn(*s_messi, item));
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_GT(item, 0);
        const size_t at = console.find(row.expected);
        EXPECT_NE(at, std::string::npos) << console;
        EXPECT_EQ(at, console.rfind(row.expected)) << "reported once, not every frame\n" << console;
        EXPECT_NE(console.find(row.error), std::string::npos) << console;
        for (int n : drawn)
            EXPECT_GT(n, 4);
    }
}

TEST_F(TavoScripts, WhatTheScriptSaysChangesTheDrawing)
{
    double x0 = 0, y0 = 0;
    const int plain = create(bundle2d({sticker()}, solidPng(8, 8, 255, 0, 255)));
    ASSERT_GT(magentaOn(*s_messi, plain, &x0, &y0), 4);
    mxDestroyItem(plain);

    enum Expect { Hidden, MovedUp, AsPlain };
    struct Row
    {
        const char* what;
        std::string script;
        Expect expect;
    };
    const Row rows[] = {
        {"Render moves it up the head", nodesScript("return 1;", "mxItemSetParamdv(params.item, 'position', [0, 60, 0]); return 1;"),
         MovedUp},
        {"Init hides it", nodesScript("mxItemSetParamd(0, 'visible', 0); return 1;", "return 1;"), Hidden},
        {"Init says no", nodesScript("return 0;", "return 1;"), Hidden},
        {"Render says no", nodesScript("return 1;", "return false;"), Hidden},
        {"another item is out of reach", nodesScript("return mxItemSetParamd(params.item + 1, 'visible', 0) === 0 ? 1 : 0;", "return 1;"),
         AsPlain},
        {"the sandbox holds no engine object",
         nodesScript("return 1;", "return typeof Duktape === 'undefined' && typeof require === 'undefined' ? 1 : 0;"), AsPlain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int item = create(scripted(sticker(), row.script));
        ASSERT_GT(item, 0);
        double x = 0, y = 0;
        const int n = magentaOn(*s_messi, item, &x, &y);
        if (row.expect == Hidden) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_GT(n, 4);
            EXPECT_NEAR(x, x0, 6.0);
            if (row.expect == MovedUp)
                EXPECT_LT(y, y0 - 5.0);
            else
                EXPECT_NEAR(y, y0, 2.0);
        }
        mxDestroyItem(item);
    }
}

TEST_F(TavoScripts, ParametersReachTheShippedTemplateScripts)
{
    auto shipped = [](const std::string& path) {
        return mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/tools/" + path);
    };
    const std::string body = shipped("avix_template/female/body/body_script.js");
    const std::string effect = shipped("3d_template/3d_script.js");
    ASSERT_FALSE(body.empty());
    ASSERT_FALSE(effect.empty());
    const float centre[3] = {0, 0, 0};
    const int item = create(cubeBundle(cubeMesh(30.f, centre), {{"body_script.js", body}, {"3d_script.js", effect}}));
    ASSERT_GT(item, 0);

    // The body component draws while "body_visible" is unset or positive.
    double cx = 0, cy = 0;
    EXPECT_GT(changed(*s_messi, renderTracked(*s_messi, {item}), cx, cy), 100);
    ASSERT_EQ(mxItemSetParamd(item, "body_visible", 0.0), 1);
    EXPECT_EQ(changed(*s_messi, render(*s_messi, {item}), cx, cy), 0);
    ASSERT_EQ(mxItemSetParamd(item, "body_visible", 1.0), 1);
    EXPECT_GT(changed(*s_messi, render(*s_messi, {item}), cx, cy), 100);

    // Parameters the item does not hold come from the script: the template's declared defaults.
    EXPECT_DOUBLE_EQ(mxItemGetParamd(item, "roughness"), 0.5);
    char text[64] = {};
    ASSERT_GT(mxItemGetParams(item, "blend_mode", text, sizeof text), 0);
    EXPECT_STREQ(text, "normal");
    // A value set from outside is the one read back.
    ASSERT_EQ(mxItemSetParams(item, "blend_mode", "add"), 1);
    ASSERT_GT(mxItemGetParams(item, "blend_mode", text, sizeof text), 0);
    EXPECT_STREQ(text, "add");
    EXPECT_DOUBLE_EQ(mxItemGetParamd(item, "unknown_name"), 0.0);
}

} // namespace

TEST_F(TavoScripts, ThreeDimensionalScriptLightsTheMeshAndChoosesTheFaces)
{
    // The cube's material is magenta; lit, its faces show red and blue and no green.
    auto litPixels = [&](const Rgba& out) {
        int n = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const unsigned char *p = out.at(x, y), *q = s_messi->at(x, y);
                n += p[0] > 80 && p[2] > 80 && p[1] < 60 && std::abs(p[0] - q[0]) + std::abs(p[2] - q[2]) > 40;
            }
        return n;
    };
    struct Row
    {
        const char* what;
        const char* script;  // 3d_script.js (none: no script)
        int litPixels;       // more than 100 (1), none (0)
        bool drawn;
    };
    const Row rows[] = {
        {"no script", nullptr, 1, true},
        {"the shipped defaults", "", 1, true},
        {"no light", "function uniformsFor(mesh) { return {ambient_color: [0, 0, 0], light_intensity: 0}; }", 0, true},
        {"a parameter of the item wins", "function uniformsFor(mesh) { return {ambient_color: [0, 0, 0], light_intensity: 0}; }",
         1, true},
        {"not on this face", "function onFrame(face) { return face.id < 0; }", 0, false},
    };
    const std::string shipped =
        mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/tools/3d_template/3d_script.js");
    ASSERT_FALSE(shipped.empty());
    const float centre[3] = {0, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::pair<std::string, std::string>> extra;
        if (row.script)
            extra.push_back({"3d_script.js", *row.script ? shipped + "\n" + row.script : shipped});
        const int item = create(cubeBundle(cubeMesh(30.f, centre), extra));
        ASSERT_GT(item, 0);
        if (std::string(row.what) == "a parameter of the item wins") {
            ASSERT_EQ(mxItemSetParamd(item, "light_intensity", 1.0), 1);
        }
        const Rgba out = renderTracked(*s_messi, {item});
        double cx = 0, cy = 0;
        EXPECT_EQ(changed(*s_messi, out, cx, cy) > 100, row.drawn);
        EXPECT_EQ(litPixels(out) > 100, row.litPixels == 1);
        mxDestroyItem(item);
    }
}
