// One installed prompt answers the modal questions of every layer, each shown with the title,
// text and buttons the window shows.
#include <filesystem>

#include "TreeFixture.h"
#include "core/ImageBuffer.h"
#include "pack/PackController.h"
#include "views/CameraController.h"

using mxtest::FakePrompt;
using mxtest::TreeFixture;
namespace fs = std::filesystem;

TEST_F(TreeFixture, OnePromptAnswersTreePackAndPreview)
{
    ASSERT_TRUE(tree->createProject("asks"));
    QTreeWidgetItem* row = add(TreeGroup_2D, "sticker");
    fs::create_directories(root.file("art"));
    ImageBuffer image;
    image.create(8, 8, 3);
    const std::string badName = root.file("art/star.png");
    ASSERT_TRUE(image.imwrite(badName));
    prompt.asked.clear();

    // The project tree: a frame file without its number.
    select(row);
    tree->applyTextureFile(badName, QString());
    // The packer: a warning without a handler of its own.
    PackController::setWarningHandler(nullptr);
    PackController::showWarning(QStringLiteral("Warning"), QStringLiteral("The bundle could not be written."));
    // The preview: a video file that does not open.
    CameraController camera;
    camera.setSourceType(1);
    camera.m_videoPath = root.file("art/none.mp4");
    camera.play();

    struct Expected
    {
        const char* title;
        const char* text;
        const char* button;
    };
    const Expected expected[] = {
        {"Warning!",
         "Naming Conventions Invalid: a frame picture's name ends in an underscore and five digits before the "
         "extension, as in name_00000.png.",
         "Ok"},
        {"Warning", "The bundle could not be written.", "Ok"},
        {"Error!", "Can not open video file.", "Ok"},
    };
    ASSERT_EQ(prompt.asked.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FakePrompt::Asked& a = prompt.asked[i];
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(a.icon, QMessageBox::Warning);
        EXPECT_EQ(a.title, expected[i].title);
        EXPECT_EQ(a.text, expected[i].text);
        EXPECT_EQ(a.buttons, QStringList{expected[i].button});
        EXPECT_EQ(a.escapeIndex, 0) << "Escape closes a warning with its one button";
    }
}
