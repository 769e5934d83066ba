// AR face change through the mask tool, and the preview options' tables.
#include <filesystem>

#include <QLineEdit>
#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "support/FakePrompt.h"
#include "support/TempRoot.h"
#include "tree/ArFaceTool.h"

namespace fs = std::filesystem;

namespace {

class Face : public ::testing::Test
{
protected:
    // SetUp points the singleton at a temp root with project "demo". It installs a fake prompt
    // that answers 0 when its queued answers run out, and drops the tool's settle delay to 0.
    // TearDown restores root, project and prompt, and sets the delay to 1000.
    void SetUp() override
    {
        auto holder = MainDataHolder::getInstance();
        m_savedRoot = holder->m_rootPath;
        m_savedProject = holder->m_projectName;
        holder->m_rootPath = m_root.path();
        holder->m_projectName = "demo";
        m_prompt.answerWhenExhausted = 0;
        m_previous = Prompt::setInstance(&m_prompt);
        ArFaceTool::setSettleDelayMs(0);
    }
    void TearDown() override
    {
        auto holder = MainDataHolder::getInstance();
        holder->m_rootPath = m_savedRoot;
        holder->m_projectName = m_savedProject;
        Prompt::setInstance(m_previous);
        ArFaceTool::setSettleDelayMs(1000);
    }

    /// A stand-in mask tool: writes the two face textures under -save_dir and a working folder
    /// beside the image, and records its arguments.
    void installTool()
    {
        // The script writes its arguments to args.txt beside itself. It reads $2 as the image and
        // $6 as the save directory, matching the order the tool is called with.
        m_root.write("bins/Vantel",
                     "#!/bin/sh\n"
                     "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                     "img=\"$2\"; save=\"$6\"; base=$(basename \"${img%.*}\"); dir=$(dirname \"$img\")\n"
                     "mkdir -p \"$save/res_tex\" \"$dir/face_infos\" \"$dir/res_tex\"\n"
                     "echo png > \"$save/res_tex/$base.png\"; echo ext > \"$save/res_tex/${base}_ext.png\"\n");
        // owner_all gives the owner execute permission, so the script can be run.
        fs::permissions(m_root.file("bins/Vantel"), fs::perms::owner_all);
    }

    mxtest::TempRoot m_root;
    mxtest::FakePrompt m_prompt;
    Prompt* m_previous = nullptr;
    std::string m_savedRoot, m_savedProject;
};

TEST_F(Face, ToolRunCopiesTexturesAndRemovesOnlyWhatItMade)
{
    installTool();
    const std::string image = m_root.write("photos/me.jpg", "jpeg");
    m_root.write("photos/zip/keep.txt", "mine");  // the user's own folder of a tool folder's name
    // The run must copy both textures into the project's face folder. It must remove tmpFace and
    // the folders named like the tool's beside the photo, keep the user's folder and ask nothing.
    const ArFaceTool::FaceResult r = ArFaceTool::changeFace(image, nullptr, nullptr);
    EXPECT_TRUE(r.toolFound);
    EXPECT_TRUE(r.faceMade);
    const std::string project = m_root.file("Projects/demo/");
    EXPECT_EQ(mxtest::TempRoot::read(project + "face/me.png"), "png\n");
    EXPECT_EQ(mxtest::TempRoot::read(project + "face/me_ext.png"), "ext\n");
    EXPECT_FALSE(fs::exists(project + "tmpFace"));
    EXPECT_FALSE(fs::exists(m_root.file("photos/face_infos")));
    EXPECT_FALSE(fs::exists(m_root.file("photos/res_tex")));
    EXPECT_TRUE(fs::exists(m_root.file("photos/zip/keep.txt")));
    EXPECT_TRUE(m_prompt.asked.empty());
    const std::string args = mxtest::TempRoot::read(m_root.file("bins/args.txt"));
    // The tool gets the image as copied under tmpFace/photo, the root's data folder, tmpFace as
    // the save directory, and flags 3 and 0, one argument per line.
    EXPECT_EQ(args, "-img_path\n" + project + "tmpFace/photo/me.jpg\n-res_dir\n" + m_root.path() + "/data/\n-save_dir\n" + project +
                        "tmpFace/\n-gen_flag\n3\n-pack_debug\n0\n");
}

TEST_F(Face, MissingToolOnlyWarns)
{
    const std::string image = m_root.write("photos/me.jpg", "jpeg");
    const ArFaceTool::FaceResult r = ArFaceTool::changeFace(image, nullptr, nullptr);
    EXPECT_FALSE(r.toolFound);
    EXPECT_FALSE(r.faceMade);
    // The warning is checked only with a display. It must be a single message with only an Ok
    // button.
    if (mxtest::haveDisplay()) {
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_EQ(m_prompt.asked.back().text, "Failed to change face!");
        EXPECT_EQ(m_prompt.asked.back().buttons, QStringList{"Ok"}) << "it only tells";
    }
    EXPECT_TRUE(fs::exists(image));
    // An empty path does nothing at all.
    EXPECT_FALSE(ArFaceTool::changeFace("", nullptr, nullptr).toolFound);
}

TEST(PreviewOptions, ResolutionTable)
{
    struct Case { const char* text; bool ok; int w; int h; };
    // Only 1X, 2X, 4X and 8X map, scaling 640 × 480. Any other text returns false and leaves w and
    // h at their starting 1.
    const Case cases[] = {{"1X", true, 640, 480}, {"2X", true, 1280, 960}, {"4X", true, 2560, 1920},
                          {"8X", true, 5120, 3840}, {"3X", false, 1, 1}, {"", false, 1, 1}};
    for (const Case& c : cases) {
        int w = 1, h = 1;
        EXPECT_EQ(ArFaceTool::resolutionForText(QString::fromLatin1(c.text), w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(PreviewOptions, HeadNodeName)
{
    Item_anim anim;
    anim.setType(ItemType_anim);
    // The first call stores the head name and returns true. Repeating the same name returns false,
    // as does any item that is not an anim.
    EXPECT_TRUE(ArFaceTool::applyHeadName(&anim, "Head", nullptr));
    EXPECT_EQ(anim.m_headNode, "Head");
    EXPECT_FALSE(ArFaceTool::applyHeadName(&anim, "Head", nullptr));
    Item_2d other;
    other.setType(ItemType_2d);
    EXPECT_FALSE(ArFaceTool::applyHeadName(&other, "Head", nullptr));
}

} // namespace
