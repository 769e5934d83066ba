// The commands a designer uses every day, driven through the real main window as the user drives
// them: right clicks and menu entries on the views, toolbar and form buttons, files dropped on
// the window. What is checked is what the views and the preview then show.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <opencv2/videoio.hpp>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "platform/io/CvIo.h"
#include "platform/tavo/tavo.h"
#include "support/StoredZip.h"
#include "views/CameraController.h"
#include "views/SyncServerDialogController.h"
#include "views/TavoViewController.h"
#include "views/mxtavowidget.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// The colour of the test video (BGR 40, 80, 120).
const QColor kVideoColour(120, 80, 40);

/// Five 160 x 120 frames of one colour at 25 fps; empty when it cannot be written.
std::string writeVideo(const std::string& path, const QColor& colour = kVideoColour)
{
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(160, 120));
    if (!writer.isOpened())
        return std::string();
    for (int i = 0; i < 5; ++i)
        writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar(colour.blue(), colour.green(), colour.red())));
    return path;
}

std::string pngOf(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// A bundle as the 2D packer writes it with one full-screen frame of one colour: it covers the
/// whole preview with or without a face.
std::string fullScreenBundle(const QColor& colour)
{
    const std::string node =
        "[{\"name\":\"frame_fcp\",\"type\":\"billboard_ex2\",\"path\":\"\",\"fps\":25,\"frameCnt1Loop\":1,"
        "\"rotationType\":0,\"triggerstart\":\"alwaysrender\",\"startaction\":\"\",\"needkeepfaceaction\":0,"
        "\"triggerend\":\"default\",\"endaction\":\"\",\"looptype\":\"infinite\",\"loopcnt\":1,\"nodetype\":0,"
        "\"root\":-1,\"hightavo\":1,\"isactiveonce\":0,\"triggerNextNodes\":[],\"childNodes\":[],"
        "\"base_vertex\":-2,\"texture_frames\":[{\"v\":[-190,190,0,190,190,0,190,-190,0,-190,-190,0],"
        "\"vt\":[0,1,1,1,1,0,0,0],\"bigtexidx\":0}]}]";
    return mxtest::storedZip({{"2d_desc.json", node},
                              {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                              {"2d_bigtex_0.png", pngOf(colour)}});
}

/// Bytes the preview takes as a bundle that draws nothing (an empty zip archive).
const std::string kEmptyBundle("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

bool near(const QColor& a, const QColor& b, int tolerance = 20)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString statusText()
{
    return StatusBarController::instance()->message();
}

/// The window that takes the mouse at a widget's point, and the point in it.
QWindow* windowAt(QWidget* widget, QPoint& at)
{
    // A widget drawn by OpenGL has a window of its own; the others take it from the main window.
    QWindow* window = widget->windowHandle() ? widget->windowHandle() : widget->window()->windowHandle();
    at = window->mapFromGlobal(widget->mapToGlobal(at));
    return window;
}

/// Runs the menu entries of path (a submenu's title, then its entry) in the menus that pop up
/// once fire() has run; a missing entry closes the menu. Empty when every entry was clicked,
/// else what went wrong.
std::string clickMenuPath(const std::function<void()>& fire, const QStringList& path)
{
    std::string failure;
    int step = 0;
    int tries = 0;
    QTimer timer;
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries > 100) {
                failure = "no menu came up";
                timer.stop();
            }
            return;
        }
        if (step >= path.size() || (step > 0 && menu->activeAction() && menu->activeAction()->menu())) {
            // The submenu has not come up yet.
            if (++tries > 100) {
                failure = "the submenu did not come up";
                timer.stop();
                while (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
            }
            return;
        }
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().remove(QLatin1Char('&')) == path[step])
                entry = a;
        if (!entry) {
            QStringList seen;
            for (QAction* a : menu->actions())
                seen << a->text();
            failure = "no entry \"" + path[step].toStdString() + "\" among " + seen.join(", ").toStdString();
            timer.stop();
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            return;
        }
        ++step;
        tries = 0;
        if (entry->menu()) {
            // A submenu opens with the right arrow key on its entry; its entries come next.
            menu->setActiveAction(entry);
            QTest::keyClick(menu, Qt::Key_Right);
            return;
        }
        timer.stop();
        const QPoint centre = menu->actionGeometry(entry).center();
        QTest::mouseMove(menu, centre);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, centre);
    });
    timer.start();
    fire();
    for (int i = 0; i < 200 && timer.isActive(); ++i)
        QTest::qWait(20);
    timer.stop();
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    if (failure.empty() && step < path.size())
        failure = "the menu closed after " + std::to_string(step) + " entries";
    return failure;
}

/// A right click on the widget at its point, as the mouse gives it.
void rightClick(QWidget* widget, QPoint at)
{
    QWindow* window = windowAt(widget, at);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
}

/// The box around the pixels of the picture near colour; empty when none is.
QRect regionOf(const QImage& image, const QColor& colour)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), colour, 12)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

class Use : public Window
{
protected:
    mxtavowidget* preview() const { return m_ui->p_tavoView; }

    /// Lets the set-up timers run (they put back the stored language), then shows the window's
    /// words in English.
    void settleInEnglish()
    {
        settle();
        m_ui->actionEnglish->trigger();
    }
    TavoViewController& tavo() { return m_editor->treeController().tavoController(); }

    /// Chooses the test video with the capture-file command, as the user does.
    void chooseVideo()
    {
        if (m_video.empty())
            m_video = writeVideo(m_root.file("clip.avi"));
        ASSERT_FALSE(m_video.empty());
        m_prompt.files = {QString::fromStdString(m_video)};
        m_ui->actionCapturefile->trigger();
        ASSERT_TRUE(preview()->m_camera->hasStarted());
    }

    /// What the preview shows now.
    QImage shown()
    {
        preview()->updateGL();
        return preview()->grabFrameBuffer();
    }
    QColor shownMiddle()
    {
        const QImage image = shown();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    /// Clicks a toolbar or form button.
    static void click(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickAction(QAction* action)
    {
        click(m_ui->mainToolBar->widgetForAction(action));
    }

    std::string m_video;
};

// ---- avatar projects: Sync with and without the stock avatar bundles ---------------------------

TEST_F(Use, AvatarSyncDrawsTheDesignersBundleAndSaysWhatIsMissing)
{
    struct Row
    {
        const char* what;
        int body;
        std::vector<std::pair<const char*, std::string>> stock;  // files under the program folder
        std::vector<const char*> missing;  // named in the status bar
        bool controller;
    };
    const std::string broken = "PK\x03\x04 not a bundle";
    const std::vector<Row> rows = {
        {"no stock bundles", 1, {}, {"Ozel/controller.bundle"}, false},
        {"a broken controller", 2, {{"Ozel/controller.bundle", broken}}, {"Ozel/controller.bundle"}, false},
        {"the controller without its parts", 1, {{"Ozel/controller.bundle", kEmptyBundle}},
         {"Ozel/male_head_basic.bundle", "Ozel/male_body_basic.bundle"}, true},
        {"every stock bundle", 8,
         {{"Ozel/controller.bundle", kEmptyBundle},
          {"Ozel/female_head.bundle", kEmptyBundle},
          {"Ozel/female_body.bundle", kEmptyBundle},
          {"Ozel/female_animation.bundle", kEmptyBundle}},
         {},
         true},
    };
    const QColor magenta(255, 0, 255);
    m_editor->show();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(m_root.file("Ozel"));
        for (const auto& file : row.stock)
            m_root.write(file.first, file.second);
        const std::string name = "avatar" + std::to_string(n++);
        m_root.write("Projects/" + name + "/build/iOS/" + name + "_debug.bundle", fullScreenBundle(magenta));
        open(name, ",\"projecttype\":4,\"body\":" + std::to_string(row.body) + ",\"bundletype\":0");
        settleInEnglish();
        chooseVideo();
        ASSERT_TRUE(near(shownMiddle(), kVideoColour)) << "the video's first frame";

        click(m_ui->p_btn_rsync);
        // The designer's bundle is drawn where it is: over the whole picture.
        EXPECT_TRUE(near(shownMiddle(), magenta)) << shownMiddle().name().toStdString();
        const QString said = statusText();
        for (const char* part : row.missing) {
            EXPECT_TRUE(said.contains(QString::fromLatin1(part))) << said.toStdString();
        }
        if (row.missing.empty()) {
            EXPECT_FALSE(said.contains(QStringLiteral("Ozel/"))) << said.toStdString();
        }
        EXPECT_EQ(tavo().hasAvatarController(), row.controller);
        if (!row.controller) {
            EXPECT_EQ(preview()->m_boundController, -1) << "nothing is bound to a controller that failed";
            EXPECT_EQ(preview()->m_items.size(), 1u);
        }
        // A second sync (a repack) draws it again and says it again.
        click(m_ui->p_btn_rsync);
        EXPECT_TRUE(near(shownMiddle(), magenta));
        for (const char* part : row.missing) {
            EXPECT_TRUE(statusText().contains(QString::fromLatin1(part))) << statusText().toStdString();
        }
    }
}

// ---- files dropped on the window ---------------------------------------------------------------

TEST_F(Use, DroppedNamesAreAcceptedByTheirEnding)
{
    struct Row
    {
        QStringList names;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {{"glasses.bundle"}, true},
        {{"a b/hat.bundle"}, true},
        {{"xbundle"}, true},  // the last six letters decide
        {{"glasses.bundle", "photo.png"}, true},  // the first file decides
        {{"photo.png", "glasses.bundle"}, false},
        {{"glasses.BUNDLE"}, false},
        {{"glasses.bundle.txt"}, false},
        {{"glasses.bundl"}, false},
        {{"photo.png"}, false},
        {{}, false},
    };
    for (const Row& row : rows) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& name : row.names)
            urls << QUrl::fromLocalFile(QString::fromStdString(m_root.file(name.toStdString())));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        m_editor->dragEnterEvent(&enter);
        EXPECT_EQ(enter.isAccepted(), row.accepted) << row.names.join(", ").toStdString();
    }
}

TEST_F(Use, EveryFileOfADropThatCannotBeLoadedIsNamedWithWhy)
{
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "drops");
    settleInEnglish();
    const std::string good = m_root.write("good.bundle", fullScreenBundle(QColor(0, 255, 0)));
    const std::string broken = m_root.write("broken.bundle", "PK\x03\x04 cut short");
    const std::string missing = m_root.file("missing.bundle");
    const std::string second = m_root.write("second.bundle", kEmptyBundle);
    auto drop = [&](const std::vector<std::string>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        mime.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        m_prompt.asked.clear();
        m_editor->dropEvent(&event);
    };

    // Without a camera or a video nothing can be loaded, and the user reads why (after the
    // camera's own warning).
    drop({good});
    ASSERT_FALSE(m_prompt.asked.empty());
    EXPECT_TRUE(m_prompt.asked.back().text.contains(QStringLiteral("good.bundle: no camera or video")))
        << m_prompt.asked.back().text.toStdString();

    chooseVideo();
    click(m_ui->p_btn_play);
    // Failures before, between and after loads: each is named, the loads go on.
    drop({missing, good, broken, second});
    ASSERT_EQ(m_prompt.asked.size(), 1u) << "one box for the whole drop";
    const QString box = m_prompt.asked[0].text;
    EXPECT_TRUE(box.contains(QStringLiteral("missing.bundle: the file does not exist"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("broken.bundle: the preview cannot read it"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("good.bundle")));
    EXPECT_FALSE(box.contains(QStringLiteral("second.bundle")));
    // The status bar keeps the refusals, not the last file's "bundle loaded".
    EXPECT_TRUE(statusText().contains(QStringLiteral("missing.bundle"))) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(QStringLiteral("broken.bundle"))) << statusText().toStdString();
    // The two good bundles are listed and drawn.
    QTreeWidgetItem* top = m_ui->p_tree_bundle->topLevelItem(0);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_TRUE(top->child(0)->text(0).endsWith(QStringLiteral("] good_debug.bundle")));
    EXPECT_TRUE(top->child(1)->text(0).endsWith(QStringLiteral("] second_debug.bundle")));
    EXPECT_TRUE(near(shownMiddle(), QColor(0, 255, 0)));

    // A drop whose files all load says nothing in a box.
    drop({second});
    EXPECT_TRUE(m_prompt.asked.empty());
    EXPECT_EQ(top->childCount(), 3);
}

// ---- context menus of the views ----------------------------------------------------------------

TEST_F(Use, ContextMenuEntriesChangeWhatThePreviewShows)
{
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "menus");
    settleInEnglish();
    chooseVideo();
    const QPoint middle = preview()->rect().center();

    // Portrait and Landscape on the preview: the video area is taller than wide, then wider.
    const QRect portrait = regionOf(shown(), kVideoColour);
    ASSERT_FALSE(portrait.isEmpty());
    EXPECT_GT(portrait.height(), portrait.width());
    EXPECT_EQ(clickMenuPath([&] { rightClick(preview(), middle); }, {"Landscape"}), "");
    EXPECT_TRUE(preview()->isLandscape());
    const QRect landscape = regionOf(shown(), kVideoColour);
    EXPECT_GT(landscape.width(), landscape.height());
    // The paused picture is the landscape crop of the 640 x 480 frame: 640 wide, 640 x 0.57466066 high.
    const std::string shot = m_root.file("Projects/menus/res/landscape.png");
    ASSERT_TRUE(preview()->captureFrame(shot));
    EXPECT_EQ(QImage(QString::fromStdString(shot)).size(), QSize(640, int(640 * 0.57466066)));
    EXPECT_EQ(clickMenuPath([&] { rightClick(preview(), middle); }, {"Portrait"}), "");
    EXPECT_FALSE(preview()->isLandscape());
    const QRect again = regionOf(shown(), kVideoColour);
    EXPECT_NEAR(again.width(), portrait.width(), 2);
    EXPECT_NEAR(again.height(), portrait.height(), 2);

    // Toggle Preview puts a small raw camera picture into the top right corner.
    const std::string green = m_root.write("green.bundle", fullScreenBundle(QColor(0, 255, 0)));
    ASSERT_NE(tavo().onLoadBundle(green, 0), 0);
    auto corner = [&] {
        const QImage image = shown();
        const QRect video = regionOf(image, QColor(0, 255, 0));
        return image.pixelColor(video.right() - 2, video.top() + 2);
    };
    EXPECT_TRUE(near(corner(), QColor(0, 255, 0)));
    const QImage withoutInset = shown();
    EXPECT_EQ(clickMenuPath([&] { rightClick(preview(), middle); }, {"Toggle Preview"}), "");
    EXPECT_TRUE(preview()->m_showInset);
    const QImage withInset = shown();
    const QPoint insetAt(int(withInset.width() * 0.9), int(withInset.height() * 0.1));
    EXPECT_NE(withInset.pixelColor(insetAt), withoutInset.pixelColor(insetAt));
    EXPECT_TRUE(near(withInset.pixelColor(insetAt), kVideoColour)) << withInset.pixelColor(insetAt).name().toStdString();
    EXPECT_EQ(clickMenuPath([&] { rightClick(m_ui->p_frontView, m_ui->p_frontView->rect().center()); },
                            {"Toggle Preview"}),
              "");
    EXPECT_FALSE(preview()->m_showInset);
    EXPECT_EQ(shown().pixelColor(insetAt), withoutInset.pixelColor(insetAt));

    // Toggle Landmark: the flag the frame step draws the landmarks by.
    EXPECT_EQ(clickMenuPath([&] { rightClick(m_ui->p_leftView, m_ui->p_leftView->rect().center()); },
                            {"Toggle Landmark"}),
              "");
    EXPECT_TRUE(preview()->m_showLandmarks);
    EXPECT_EQ(clickMenuPath([&] { rightClick(preview(), middle); }, {"Toggle Landmark"}), "");
    EXPECT_FALSE(preview()->m_showLandmarks);

    // Resolution: the capture size, and so the picture the preview crops and draws into.
    struct Res
    {
        const char* text;
        int width, height;
    };
    for (const Res& r : {Res{"2X", 1280, 960}, Res{"4X", 2560, 1920}, Res{"1X", 640, 480}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(clickMenuPath([&] { rightClick(m_ui->p_freeView, m_ui->p_freeView->rect().center()); },
                                {"Resolution", r.text}),
                  "");
        EXPECT_EQ(preview()->m_camera->m_width, r.width);
        EXPECT_EQ(preview()->m_camera->m_height, r.height);
        preview()->showFirstFrame();
        // The portrait crop of a w x h frame is h high and h / 1.7401575 wide.
        EXPECT_EQ(preview()->currentCrop().rows, r.height);
        EXPECT_EQ(preview()->currentCrop().cols, int(r.height / 1.7401575));
    }
}

// ---- the phone frame of the edit views ---------------------------------------------------------

TEST_F(Use, ThePhoneFrameTurnsWithTheOrientationChosenInAnEditView)
{
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "phone");
    settleInEnglish();
    GLNode* node = m_holder->m_ref_phone.getNode();
    ASSERT_NE(node, nullptr) << "the phone frame is a node of the edit views";
    struct Row
    {
        const char* entry;
        QWidget* view;
        float angle;
        Vec3f translation;
        int orientation;
    };
    const std::vector<Row> rows = {
        {"Landscape", m_ui->p_frontView, 1.5707964f, Vec3f(-7, -1, 515), 1},
        {"Portrait", m_ui->p_leftView, 0.0f, Vec3f(0, 7, 515), 0},
        {"Landscape", m_ui->p_freeView, 1.5707964f, Vec3f(-7, -1, 515), 1},
        {"Portrait", m_ui->p_frontView, 0.0f, Vec3f(0, 7, 515), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + " from " + row.view->objectName().toStdString());
        EXPECT_EQ(clickMenuPath([&] { rightClick(row.view, row.view->rect().center()); }, {row.entry}), "");
        const Vec3f t = node->getTranslation();
        EXPECT_FLOAT_EQ(t.x, row.translation.x);
        EXPECT_FLOAT_EQ(t.y, row.translation.y);
        EXPECT_FLOAT_EQ(t.z, row.translation.z);
        const Vec3f s = node->getScale();
        EXPECT_FLOAT_EQ(s.x, 900.0f);
        EXPECT_FLOAT_EQ(s.y, 1100.0f);
        EXPECT_FLOAT_EQ(s.z, 1.0f);
        // A turn about z by the angle: x goes to (cos, sin).
        const Mat3f r = node->getRotation();
        EXPECT_NEAR(r(0, 0), std::cos(row.angle), 1e-5);
        EXPECT_NEAR(r(1, 0), std::sin(row.angle), 1e-5);
        EXPECT_NEAR(r(2, 2), 1.0, 1e-5);
        EXPECT_EQ(m_holder->m_orientation, row.orientation);
        EXPECT_FALSE(preview()->isLandscape()) << "the edit views' entries leave the preview as it is";
    }
}

// ---- the "+" and "-" buttons of the views ------------------------------------------------------

TEST_F(Use, PlusShowsOneViewAndMinusBringsTheOthersBack)
{
    m_editor->show();
    struct Row
    {
        int type;
        const char* button;
        QWidget* kept;
    };
    const std::vector<Row> rows = {
        {ProjectType_2D3D, "p_btn_front_maximize", m_ui->p_frontView},
        {ProjectType_2D3D, "p_btn_tavo_maximize", m_ui->p_tavoView},
        {ProjectType_2D3D, "p_btn_left_maximize", m_ui->p_leftView},
        {ProjectType_Sarvik, "p_btn_free_maximize", m_ui->p_freeView},
        {ProjectType_Sarvik, "p_btn_tavo_maximize", m_ui->p_tavoView},
    };
    const std::vector<QWidget*> views = {m_ui->p_freeView, m_ui->p_frontView, m_ui->p_leftView, m_ui->p_tavoView};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        m_editor->createProject(row.type, "plus" + std::to_string(n++));
        settleInEnglish();
        std::vector<QWidget*> before;
        for (QWidget* v : views)
            if (v->isVisible())
                before.push_back(v);
        auto* button = m_editor->findChild<QPushButton*>(QString::fromLatin1(row.button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        click(button);
        EXPECT_EQ(button->text(), QStringLiteral("-"));
        for (QWidget* v : views) {
            EXPECT_EQ(v->isVisible(), v == row.kept) << v->objectName().toStdString();
        }
        click(button);
        EXPECT_EQ(button->text(), QStringLiteral("+"));
        std::vector<QWidget*> after;
        for (QWidget* v : views)
            if (v->isVisible())
                after.push_back(v);
        EXPECT_EQ(after, before) << "the views the project type shows come back";
        if (row.type == ProjectType_Sarvik) {
            EXPECT_FALSE(m_ui->p_frontView->isVisible());
            EXPECT_FALSE(m_ui->p_leftView->isVisible());
        }
    }
}

// ---- screenshot, script console --------------------------------------------------

TEST_F(Use, TheScreenshotHoldsWhatThePreviewShowsAndItsFailureIsSaid)
{
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "shots");
    settleInEnglish();
    const std::string res = m_root.file("Projects/shots/res");
    auto shots = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(res, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("screen_", 0) == 0)
                out.push_back(it->path().string());
        return out;
    };
    chooseVideo();
    click(m_ui->p_btn_play);
    shown();
    clickAction(m_ui->actionScreenshot);
    const std::vector<std::string> files = shots();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = fs::path(files[0]).filename().string();
    EXPECT_EQ(file.size(), std::string("screen_.png").size() + 10) << file;  // seconds since 1970
    const QImage image(QString::fromStdString(files[0]));
    ASSERT_FALSE(image.isNull());
    // The portrait crop of the 640 x 480 capture, in the video's colour.
    EXPECT_EQ(image.size(), QSize(int(480 / 1.7401575), 480));
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), kVideoColour));

    // Without res/ nothing is written and the status bar says so.
    fs::remove_all(res);
    clickAction(m_ui->actionScreenshot);
    EXPECT_FALSE(fs::exists(res));
    EXPECT_TRUE(statusText().contains(QStringLiteral("can not save capture"))) << statusText().toStdString();
}

TEST_F(Use, TheScriptConsoleOpensOnceThePreviewRuns)
{
    m_editor->show();
    m_editor->createProject(ProjectType_2D3D, "script");
    settleInEnglish();
    auto console = [&]() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("ScriptDebugDialog"))
                return w;
        return nullptr;
    };
    ASSERT_NE(console(), nullptr);
    m_ui->actionScript->trigger();
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_EQ(m_prompt.asked[0].text, QStringLiteral("Please turn on camera and load bundle before testing your javascript."));
    EXPECT_FALSE(console()->isVisible());

    chooseVideo();
    click(m_ui->p_btn_play);
    m_ui->actionScript->trigger();
    EXPECT_EQ(m_prompt.asked.size(), 1u) << "no second warning";
    EXPECT_TRUE(console()->isVisible());
    EXPECT_FALSE(console()->isModal());
    console()->hide();
}

// ---- the camera menu: capture devices chosen by name -------------------------------------------

/// The window over stand-in capture devices, there before the window lists them at start-up:
/// each is a name backed by a video of one colour, or by nothing (it cannot be opened). Two
/// devices share a name.
class Cameras : public Use
{
protected:
    void SetUp() override
    {
        const std::string blue = writeVideo(m_root.file("blue.avi"), kBlue);
        const std::string red = writeVideo(m_root.file("red.avi"), kRed);
        const std::string green = writeVideo(m_root.file("green.avi"), kGreen);
        ASSERT_FALSE(blue.empty() || red.empty() || green.empty());
        mxcv::mxTestCaptureDevices(true, {{"Studio Cam", blue}, {"USB Camera 2", red}, {"Broken Cam", ""},
                                          {"Studio Cam", green}});
        Use::SetUp();
    }
    void TearDown() override
    {
        Use::TearDown();
        mxcv::mxTestCaptureDevices(false);
    }

    /// The entries of the Camera menu's camera list, as the user sees them.
    QStringList cameraEntries() const
    {
        QStringList out;
        if (QMenu* menu = m_ui->actionCameraList->menu())
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    out << a->text();
        return out;
    }
    /// Opens the Camera menu of the menu bar with the mouse and clicks the entry path below it
    /// (of entries with the same text, the last one).
    std::string fromCameraMenu(const QStringList& path)
    {
        std::string failure;
        // A click on the menu bar just after a menu closed may find the bar still in its menu
        // state and close instead of open: nothing was chosen then, so the user clicks again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            failure = clickMenuPath(
                [&] {
                    QTest::qWait(100);
                    const QPoint at = m_ui->menuBar->actionGeometry(m_ui->menuCamera->menuAction()).center();
                    QTest::mouseClick(m_ui->menuBar, Qt::LeftButton, Qt::NoModifier, at);
                },
                path);
            if (failure != "no menu came up")
                break;
        }
        return failure;
    }

    /// Chooses the device by the name of its entry in the Camera menu.
    void choose(const char* name) { EXPECT_EQ(fromCameraMenu({"CameraList", name}), ""); }
    void play() { click(m_ui->p_btn_play); }

    /// One thing the user does with the capture source, and what follows.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        QColor shows;       ///< the preview's middle afterwards; invalid: no picture, the background
        const char* box;    ///< how the one warning box starts; null: no box
        const char* named;  ///< the device the box and the status bar name; null: none
    };
    static constexpr const char* kCameraFails = "Can not open Camera, Please Check is Camera exist?";
    static constexpr const char* kFileFails = "Can not open video file.";

    template <std::size_t N>
    void run(const Step (&steps)[N])
    {
        const QColor background = shownMiddle();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            m_prompt.asked.clear();
            StatusBarController::instance()->showMessage("", 0);
            step.act();
            const QColor middle = shownMiddle();
            if (step.shows.isValid())
                EXPECT_TRUE(near(middle, step.shows)) << middle.name().toStdString();
            else
                EXPECT_EQ(middle, background) << middle.name().toStdString();
            if (!step.box) {
                EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.asked.front().text.toStdString();
                continue;
            }
            ASSERT_EQ(m_prompt.asked.size(), 1u);
            const QString text = m_prompt.asked[0].text;
            EXPECT_EQ(m_prompt.asked[0].title, QStringLiteral("Error!"));
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(step.box))) << text.toStdString();
            if (step.named) {
                EXPECT_TRUE(text.contains(QString::fromUtf8(step.named))) << text.toStdString();
                EXPECT_TRUE(statusText().contains(QString::fromUtf8(step.named))) << statusText().toStdString();
            }
        }
    }

    static constexpr QRgb kBlueRgb = 0x0000ff, kRedRgb = 0xff0000, kGreenRgb = 0x00ff00;
    const QColor kBlue{kBlueRgb}, kRed{kRedRgb}, kGreen{kGreenRgb};
};

TEST_F(Cameras, TheCameraMenuOpensTheDeviceChosenByName)
{
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "cams");
    settleInEnglish();
    // Every device by its name, in the order the system lists them.
    const QStringList devices{"Studio Cam", "USB Camera 2", "Broken Cam", "Studio Cam"};
    ASSERT_GE(cameraEntries().size(), devices.size());
    EXPECT_EQ(cameraEntries().mid(0, devices.size()), devices);

    const std::string junk = m_root.write("junk.avi", "this is not a video");
    const Step steps[] = {
        {"a device chosen before the preview runs: its first frame, then its frames",
         [&] { choose("USB Camera 2"); }, kRed, nullptr, nullptr},
        {"...playing", [&] { play(); }, kRed, nullptr, nullptr},
        {"another device while the preview runs: its frames, not the last one of the former",
         [&] { choose("Studio Cam"); }, kBlue, nullptr, nullptr},
        {"...playing again", [&] { play(); }, kBlue, nullptr, nullptr},
        {"the second of two devices with one name opens the first", [&] { choose("Studio Cam"); play(); }, kBlue,
         nullptr, nullptr},
        {"a device that cannot be opened is named; the preview keeps the device it had",
         [&] { choose("Broken Cam"); }, kBlue, kCameraFails, "Broken Cam"},
        {"...and plays on with it", [&] { play(); }, kBlue, nullptr, nullptr},
        {"back to a device that works", [&] { choose("USB Camera 2"); play(); }, kRed, nullptr, nullptr},
        {"a video file that cannot be opened keeps the device as well",
         [&] { m_prompt.files = {QString::fromStdString(junk)}; m_ui->actionCapturefile->trigger(); }, kRed,
         kFileFails, nullptr},
        // The controller keeps the chosen device for the next open: a cancelled video choice opens
        // the previous source again.
        {"released, nothing is drawn", [&] { m_ui->actionReleaseCapture->trigger(); }, QColor(), nullptr, nullptr},
        {"a cancelled video choice reopens the chosen device",
         [&] { m_prompt.files.clear(); m_ui->actionCapturefile->trigger(); play(); }, kRed, nullptr, nullptr},
    };
    run(steps);
}

TEST_F(Cameras, TheCameraListFollowsTheDevicesPluggedIn)
{
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "plugged");
    settleInEnglish();
    const std::string green = m_root.file("green.avi");
    const Step steps[] = {
        {"a camera plugged in is listed after the update and opens by its name",
         [&] {
             mxcv::mxTestCaptureDevices(true, {{"Desk Cam", green}});
             EXPECT_EQ(fromCameraMenu({"CameraList", "UpdateCameraList"}), "");
             EXPECT_EQ(cameraEntries().mid(0, 1), QStringList{"Desk Cam"});
             EXPECT_FALSE(cameraEntries().contains("Studio Cam"));
             choose("Desk Cam");
             play();
         },
         kGreen, nullptr, nullptr},
        {"unplugged, the update finds none: the list keeps its entries, the capture is released",
         [&] {
             mxcv::mxTestCaptureDevices(true, {});
             EXPECT_EQ(fromCameraMenu({"CameraList", "UpdateCameraList"}), "");
             EXPECT_EQ(cameraEntries().mid(0, 1), QStringList{"Desk Cam"});
         },
         QColor(), nullptr, nullptr},
        {"a listed name no device has any more does not open", [&] { choose("Desk Cam"); }, QColor(), kCameraFails,
         nullptr},
    };
    run(steps);
}

// ---- QR popup of the phone-view action ---------------------------------------------------------

TEST_F(Use, TheQrPopupShowsOnceTheSyncServerRuns)
{
    if (std::system("node --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs node";
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->createProject(ProjectType_2D3D, "qr");
    settleInEnglish();
    QAction* phone = m_ui->mainToolBar->actions().isEmpty() ? nullptr : m_ui->mainToolBar->actions().last();
    ASSERT_NE(phone, nullptr);
    QWidget* button = m_ui->mainToolBar->widgetForAction(phone);
    ASSERT_NE(button, nullptr);
    auto popup = [&]() -> QWidget* {
        for (QWidget* w : m_ui->widget->findChildren<QWidget*>())
            if ((w->windowFlags() & Qt::Popup) == Qt::Popup && w->isVisible())
                return w;
        return nullptr;
    };
    auto hover = [&] {
        // The mouse comes from elsewhere and rests on the button.
        QPoint away(5, 5);
        QTest::mouseMove(windowAt(m_ui->p_tree_scene, away), away);
        QPoint at = button->rect().center();
        QTest::mouseMove(windowAt(button, at), at);
        QTest::qWait(50);
    };
    hover();
    EXPECT_EQ(popup(), nullptr) << "no server, no code";

    m_ui->actionSyncServer->trigger();
    SyncServerDialogController* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SyncServerDialogController*>(w))
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    dialog->m_ip = "127.0.0.1";
    dialog->m_port = "0";
    for (int port = 31000; port < 31100; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port))) {
            dialog->m_port = std::to_string(port);
            break;
        }
    }
    click(button);
    EXPECT_FALSE(dialog->isVisible()) << "the server runs without the dialog";
    for (int i = 0; i < 100 && !dialog->m_serverRunning; ++i)
        QTest::qWait(50);
    ASSERT_TRUE(dialog->m_serverRunning);
    hover();
    QWidget* shownPopup = popup();
    ASSERT_NE(shownPopup, nullptr);
    bool hasCode = false;
    for (QLabel* label : shownPopup->findChildren<QLabel*>())
        hasCode = hasCode || (label->pixmap(Qt::ReturnByValue).size() == dialog->m_qrPixmap.size() &&
                              !dialog->m_qrPixmap.isNull());
    EXPECT_TRUE(hasCode);
    EXPECT_EQ(shownPopup->size(), dialog->m_qrPixmap.size() + QSize(12, 3));
    shownPopup->close();
    dialog->close();
}

} // namespace
