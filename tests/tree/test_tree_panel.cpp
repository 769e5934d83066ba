// The tree controller's forwarding slots: preview toggles, capture size, face image choice.
#include <QAction>

#include "TreeFixture.h"
#include "views/CameraController.h"
#include "views/mxtavowidget.h"

using mxtest::TreeFixture;

TEST_F(TreeFixture, PreviewMenuSlotsReachThePreview)
{
    mxtavowidget* preview = ui.p_tavoView;
    ASSERT_NE(preview, nullptr);
    const bool landmarks = preview->m_showLandmarks;
    const bool inset = preview->m_showInset;
    tree->toggleLandmark();
    tree->togglePreview();
    EXPECT_NE(preview->m_showLandmarks, landmarks);
    EXPECT_NE(preview->m_showInset, inset);

    // The capture size comes from the text of the action that sent the signal.
    const struct
    {
        const char* text;
        int width;
        int height;
    } rows[] = {{"2X", 1280, 960}, {"8X", 5120, 3840}, {"3X", 5120, 3840}, {"1X", 640, 480}};
    for (const auto& row : rows) {
        QAction action(QString::fromLatin1(row.text));
        QObject::connect(&action, &QAction::triggered, tree.get(), &TreeViewController::changeResolution);
        action.trigger();
        EXPECT_EQ(preview->m_camera->m_width, row.width) << row.text;
        EXPECT_EQ(preview->m_camera->m_height, row.height) << row.text;
    }
    tree->changeResolution(); // no sender: nothing happens
}

TEST_F(TreeFixture, CancelledFaceChoiceChangesNothing)
{
    prompt.fileAnswer.clear();
    tree->setModified(false);
    tree->onARTextureChanged();
    EXPECT_FALSE(tree->isModified());
    tree->onItemUpdateAttr(); // nothing selected: a refresh of an empty panel
}
