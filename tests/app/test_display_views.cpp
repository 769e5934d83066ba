// What the display shows of the edit views when the user goes from one project type to another.
// The test reads the display itself, so it runs alone: another test's window on the shared
// display would show through.
#include <cstdlib>
#include <string>
#include <vector>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/MainDataHolder.h"
#include "views/BaseMeshViewer.h"

using namespace apptest;

// Opening a 2D&3D project after a Sarvik one, as the user does with Open Project: what the
// display shows of the three edit views soon after the open (well before any later repaint)
// is the 2D&3D project's picture (the reference head on its background), with nothing left of
// the Sarvik project and nothing undrawn.
TEST_F(Window, AfterASarvikProjectTheViewsShowTheNextProjectRightAway)
{
    m_editor->resize(1400, 900);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    const std::vector<BaseMeshViewer*> views = {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView};
    auto openThroughMenu = [&](const std::string& name, const std::string& members) {
        const std::string path = m_root.write("Projects/" + name + "/" + name + ".mxproj",
                                              "{\"projectname\":\"" + name + "\"" + members + "}");
        m_prompt.files = {QString::fromStdString(path)};
        m_ui->actionOpen_Project->trigger();
        m_prompt.files.clear();
    };
    // What the display holds for a view (not what its GL buffers could be made to hold).
    auto onScreen = [](BaseMeshViewer* view) {
        return QGuiApplication::primaryScreen()->grabWindow(view->winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    auto share = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size() || a.isNull())
            return 1.0;
        long n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24;
            }
        return double(n) / (double(a.width()) * a.height());
    };

    // The picture of a 2D&3D project, drawn at leisure.
    openThroughMenu("first", ",\"projecttype\":3");
    settle(500);
    std::vector<QImage> expected;
    for (BaseMeshViewer* view : views) {
        view->updateGL();
        view->updateGL();
        settle(50);
        expected.push_back(onScreen(view));
        ASSERT_FALSE(expected.back().isNull());
    }

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        openThroughMenu("sarvik" + std::to_string(round), ",\"projecttype\":16");
        settle(500);
        EXPECT_FALSE(m_ui->p_frontView->isVisible());
        const std::vector<QImage> sarvik = {QImage(), QImage(), onScreen(m_ui->p_freeView)};

        openThroughMenu("next" + std::to_string(round), ",\"projecttype\":3");
        ASSERT_EQ(m_holder->m_projectType, ProjectType_2D3D);
        // The layout of the 2D&3D project is in place (a loaded machine may take a while), and
        // the window's set-up timers (100 ms) run; nothing later.
        auto laidOut = [&]() {
            for (std::size_t i = 0; i < views.size(); ++i)
                if (views[i]->size() * views[i]->devicePixelRatio() != expected[i].size())
                    return false;
            return true;
        };
        for (int waited = 0; waited < 10000 && !laidOut(); waited += 20)
            QTest::qWait(20);
        ASSERT_TRUE(laidOut()) << "the views never took the 2D&3D project's sizes";
        settle(300);
        for (std::size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(views[i]->objectName().toStdString());
            ASSERT_TRUE(views[i]->isVisible());
            const QImage shown = onScreen(views[i]);
            EXPECT_LT(share(shown, expected[i]), 0.01) << "the view does not show the 2D&3D project";
            if (!sarvik[i].isNull() && share(sarvik[i], expected[i]) > 0.05) {
                EXPECT_GT(share(shown, sarvik[i]), 0.05) << "the view still shows the Sarvik project";
            }
        }
    }
}
