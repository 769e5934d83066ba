// The live preview: set-up, items, parameters with "@refresh", input, frames, capture.
#include "views/mxtavowidget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QMouseEvent>
#include <QTimer>
#include <QResizeEvent>
#include <QWheelEvent>

#include <opencv2/imgcodecs.hpp>

#include "core/gui/StatusBarController.h"
#include "support/StoredZip.h"
#include "views/PreviewFixture.h"

namespace {

using mxtest::callsStartingWith;
using mxtest::recordedCalls;

TEST(PreviewGeometry, CropRectangles)
{
    // Each row gives a frame size, a crop ratio and the expected rectangle. When the ratio is
    // narrower than the frame, the full height is kept and the width centred, e.g. 640x480
    // portrait: (640 - 275) / 2 = 182.5, rounded down to 182. When it is wider, the full width is
    // kept and the height centred, e.g. (480 - 367) / 2 = 56.5 gives 56. A zero width gives an
    // empty rectangle.
    const struct { int w, h; double ratio; cv::Rect rect; } rows[] = {
        {640, 480, mxtavowidget::kPortraitCropRatio, {182, 0, 275, 480}},
        {640, 480, mxtavowidget::kLandscapeCropRatio, {0, 56, 640, 367}},
        {1280, 720, mxtavowidget::kPortraitCropRatio, {433, 0, 413, 720}},
        {1280, 720, mxtavowidget::kLandscapeCropRatio, {14, 0, 1252, 720}},
        {0, 480, mxtavowidget::kPortraitCropRatio, {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mxtavowidget::cropRect(row.w, row.h, row.ratio), row.rect) << row.w << "x" << row.h;
}

// pointerPosition maps a pixel in a 400 x 200 view to -1..1 on each axis with y pointing up. The
// centre (200, 100) gives (0, 0), the top-left corner (-1, 1), the bottom-right (1, -1), and (100,
// 150) gives (-0.5, -0.5).
TEST(PreviewGeometry, PointerPosition)
{
    const struct { int x, y; double px, py; } rows[] = {
        {200, 100, 0.0, 0.0}, {0, 0, -1.0, 1.0}, {400, 200, 1.0, -1.0}, {100, 150, -0.5, -0.5},
    };
    for (const auto& row : rows) {
        // Both outputs start at 9, a value no row expects, so a call that fails to write one is
        // caught.
        double px = 9, py = 9;
        mxtavowidget::pointerPosition(row.x, row.y, 400, 200, px, py);
        EXPECT_DOUBLE_EQ(px, row.px) << row.x << "," << row.y;
        EXPECT_DOUBLE_EQ(py, row.py) << row.x << "," << row.y;
    }
}

class Preview : public mxtest::PreviewTest
{
protected:
    /// Loads n bundles into the widget (which plays the video on the first) and returns them.
    std::vector<int> load(mxtavowidget& w, int n)
    {
        // Each bundle gets its own file name, b0.bundle, b1.bundle and so on. The handles come
        // back in load order, which the tests use as list positions.
        std::vector<int> handles;
        for (int i = 0; i < n; ++i)
            handles.push_back(w.loadBundle(bundle("b" + std::to_string(i) + ".bundle")));
        return handles;
    }
};

// With a 900 x 600 view, portrait gives the phone area the full height and x from -292/900 to
// 292/900. Landscape gives it the full width and a height of 439/600 either side, and the first
// texture coordinate's x becomes 1.
TEST_F(Preview, PhoneAreaFollowsTheViewAndOrientation)
{
    mxtavowidget w;
    w.m_viewWidth = 900;
    w.m_viewHeight = 600;
    w.setLandscape(false);
    EXPECT_FLOAT_EQ(w.m_backQuad[2].x, 292.0f / 900.0f);
    EXPECT_FLOAT_EQ(w.m_backQuad[2].y, 1.0f);
    EXPECT_FLOAT_EQ(w.m_backQuad[0].x, -292.0f / 900.0f);
    w.setLandscape(true);
    EXPECT_TRUE(w.isLandscape());
    EXPECT_FLOAT_EQ(w.m_backQuad[2].x, 1.0f);
    EXPECT_FLOAT_EQ(w.m_backQuad[2].y, 439.0f / 600.0f);
    EXPECT_FLOAT_EQ(w.m_backTexCoords[0].x, 1.0f);

    // A resize to a zero side changes nothing.
    const auto before = w.m_backQuad;
    // The event carries a width of 0, so the widget keeps its 900 x 600 view and the phone area it
    // computed.
    QResizeEvent zero(QSize(0, 600), QSize(900, 600));
    QApplication::sendEvent(&w, &zero);
    EXPECT_EQ(w.m_viewWidth, 900.0f);
    EXPECT_FLOAT_EQ(w.m_backQuad[2].y, before[2].y);

    // Before any size is known the orientation still switches without dividing by zero.
    mxtavowidget fresh;
    fresh.setLandscape(true);
    EXPECT_TRUE(fresh.isLandscape());
    EXPECT_EQ(fresh.m_backQuad[2].x, 0.0f);
}

// After the first successful load the widget is initialised, the layer is ready, the set-up state
// is 2 and the video plays. The item is in both the item list and the render list; the
// missing-core test below sees state 1 instead.
TEST_F(Preview, LoadingABundleSetsUpOnceAndAddsAnEntry)
{
    mxtavowidget w;
    prepare(w);
    const int h = w.loadBundle(bundle("glasses.bundle"));
    EXPECT_GT(h, 0);
    EXPECT_TRUE(w.m_initialised);
    EXPECT_TRUE(w.m_sdkReady);
    EXPECT_EQ(w.m_setupState, 2);
    EXPECT_TRUE(w.isPlaying());
    EXPECT_EQ(w.m_items, std::vector<int>{h});
    EXPECT_EQ(w.m_renderItems, std::vector<int>{h});
    EXPECT_EQ(callsStartingWith("mxSetup(").size(), 1u);
    // Each of the three model loads happens once, alongside the single set-up.
    for (const char* model : {"mxLoadExtendedARData(", "mxLoadAnimModel(", "mxLoadTongueModel("})
        EXPECT_EQ(callsStartingWith(model).size(), 1u) << model;

    // Failed loads return 0 and change nothing; the set-up is not repeated.
    EXPECT_EQ(w.loadBundle(bundle("broken.bundle", "not a bundle")), 0);
    // Both failures return 0: a bundle whose contents are not a bundle, and a path with no file.
    // Neither list grows, and the set-up call count stays at one.
    EXPECT_EQ(w.loadBundle(m_root.file("missing.bundle")), 0);
    EXPECT_EQ(w.m_items.size(), 1u);
    EXPECT_EQ(w.m_renderItems.size(), 1u);
    EXPECT_EQ(callsStartingWith("mxSetup(").size(), 1u);
}

// Checks that loadBundle keeps the GUI thread's events running while a worker reads the bundle.
// The timer below only fires if events are processed during the call.
TEST_F(Preview, ABundleIsReadBesideTheWindowWhichKeepsPaintingAndSaysWhatLoads)
{
    mxtavowidget w;
    prepare(w);
    const int first = w.loadBundle(bundle("first.bundle"));
    ASSERT_GT(first, 0);
    // The next bundle's reading is held on its worker until the preview has drawn frames and the
    // status bar has said what loads meanwhile (or, failing that, for 20 s).
    std::atomic<bool> held{false}, release{false};
    // The hook is static and runs on the reading worker. It waits in 5 ms steps, at most 4000 of
    // them (the 20 s limit), until the GUI side sets release.
    mxtavowidget::setLoadHook([&] {
        held = true;
        for (int i = 0; i < 4000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Frames drawn during the hold are counted from the frame id at this point.
    const std::uint64_t framesBefore = w.m_frameId;
    std::uint64_t framesWhileHeld = 0;
    bool told = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!held)
            return;
        // Once seen, the loading message counts as told even if the status bar later moves on to
        // another message.
        told = told || StatusBarController::instance()->message().contains("Loading bundle second.bundle");
        framesWhileHeld = w.m_frameId - framesBefore;
        // Release needs both the message and at least three frames drawn while the worker was
        // held.
        if (told && framesWhileHeld >= 3)
            release = true;
    });
    watch.start(10);
    const int second = w.loadBundle(bundle("second.bundle"));
    watch.stop();
    // The hook is cleared so other tests' loads are not held.
    mxtavowidget::setLoadHook(nullptr);
    EXPECT_TRUE(release) << "the window drew " << framesWhileHeld << " frames, told: " << told;
    EXPECT_GT(second, first);
    EXPECT_EQ(w.m_items, (std::vector<int>{first, second}));
    // Each of the two successful bundles went through package preparation once.
    EXPECT_EQ(callsStartingWith("mxPreparePackage(").size(), 2u);

    // A bundle over its budget is abandoned with the reason in the status bar.
    std::string nodes = "[";
    // Builds a JSON array of 20000 empty objects joined by commas, which the loader refuses for
    // its node count.
    for (int i = 0; i < 20000; ++i)
        nodes += i ? ",{}" : "{}";
    // The oversized description is packed in a stored zip. The load returns 0 and the two earlier
    // items stay.
    EXPECT_EQ(w.loadBundle(bundle("bomb.bundle", mxtest::storedZip({{"2d_desc.json", nodes + "]"}}))), 0);
    EXPECT_TRUE(StatusBarController::instance()->message().contains("nodes, more than a bundle may"))
        << StatusBarController::instance()->message().toStdString();
    EXPECT_EQ(w.m_items.size(), 2u);
}

TEST_F(Preview, ASourceWithoutFramesStaysClosedAndLoadsNothing)
{
    // A video that opens but holds no frame: every start grab comes back empty.
    const std::string empty = m_root.file("empty.avi");
    {
        // The writer opens the file and closes at the end of the block without writing a frame,
        // leaving a video with no frames.
        cv::VideoWriter writer(empty, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(160, 120));
        ASSERT_TRUE(writer.isOpened());
    }
    mxtavowidget w;
    prepare(w);
    w.m_camera->m_videoPath = empty;
    // play reports its failure on standard output; the flush makes sure the line is captured
    // before it is read.
    testing::internal::CaptureStdout();
    w.play();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mxtavowidget::play()::camera init failed\n"), std::string::npos);
    EXPECT_EQ(w.m_camera->state(), CaptureState_Closed);
    EXPECT_FALSE(w.m_camera->hasStarted());
    EXPECT_FALSE(w.m_initialised);
    EXPECT_FALSE(w.isPlaying());

    // Nothing reaches the face-tracking layer while there is no picture.
    EXPECT_EQ(w.loadBundle(bundle("glasses.bundle")), 0);
    // With no picture, loadBundle neither sets up the layer nor creates an item.
    EXPECT_TRUE(w.m_items.empty());
    EXPECT_TRUE(callsStartingWith("mxSetup(").empty());
    EXPECT_TRUE(callsStartingWith("mxCreateItemFromPackage(").empty());
}

TEST_F(Preview, MissingCoreBundleLeavesTheLayerNotReady)
{
    // Without the core bundle the set-up runs but stops short: the widget is initialised, the
    // layer is not ready, the set-up state is 1 and the animation model is never loaded.
    std::remove(m_root.file("data/tavo/tvcore.bundle").c_str());
    mxtavowidget w;
    prepare(w);
    w.play();
    EXPECT_TRUE(w.m_initialised);
    EXPECT_FALSE(w.m_sdkReady);
    EXPECT_EQ(w.m_setupState, 1);
    EXPECT_TRUE(callsStartingWith("mxLoadAnimModel(").empty());
}

TEST_F(Preview, WithoutASourceNothingLoads)
{
    mxtavowidget w;
    // With no source chosen, loadBundle returns 0 before any set-up and leaves a warning.
    w.m_camera->setSourceType(1);  // the file chooser answers "cancelled"
    EXPECT_EQ(w.loadBundle(bundle("a.bundle")), 0);
    EXPECT_FALSE(w.m_initialised);
    EXPECT_TRUE(w.m_items.empty());
    EXPECT_FALSE(m_warnings.empty());
}

// Each row runs one setter and lists the exact calls it must make, in order: the value, then
// "@refresh" 0 on the same handle. Position 0 is a; -1 means the current item, set to 1 here, so
// b; 2 is c. Numbers are printed with six decimals.
TEST_F(Preview, EverySetterIsFollowedByOneRefreshToTheSameHandle)
{
    mxtavowidget w;
    prepare(w);
    const std::vector<int> h = load(w, 3);
    w.setCurIdx(1);
    const std::string a = std::to_string(h[0]), b = std::to_string(h[1]), c = std::to_string(h[2]);
    // Names and values far beyond the old fixed buffers pass through whole.
    const std::string longName(300, 'n');
    const std::string longValue(700, 'v');
    const double pair[2] = {0.25, -1.5};
    // An empty expected list means the setter must make no layer call at all.
    struct Row { std::function<void()> call; std::vector<std::string> expected; };
    const std::vector<Row> rows = {
        {[&] { w.setParam_f("alpha", 0.5f, 0); },
         {"mxItemSetParamd(" + a + ",alpha,0.500000)", "mxItemSetParamd(" + a + ",@refresh,0.000000)"}},
        {[&] { w.setParam_f("alpha", 2.0f, -1); },
         {"mxItemSetParamd(" + b + ",alpha,2.000000)", "mxItemSetParamd(" + b + ",@refresh,0.000000)"}},
        {[&] { w.setParam_fv("pos", pair, 2, 2); },
         {"mxItemSetParamdv(" + c + ",pos,[0.250000,-1.500000])", "mxItemSetParamd(" + c + ",@refresh,0.000000)"}},
        {[&] { w.setParam_s(longName, longValue, 2); },
         {"mxItemSetParams(" + c + "," + longName + "," + longValue + ")",
          "mxItemSetParamd(" + c + ",@refresh,0.000000)"}},
        {[&] { w.setCurrentParam_f("beta", 1.0f); },
         {"mxItemSetParamd(" + b + ",beta,1.000000)", "mxItemSetParamd(" + b + ",@refresh,0.000000)"}},
        {[&] { w.setCurrentParam_s("tex", "x.png"); },
         {"mxItemSetParams(" + b + ",tex,x.png)", "mxItemSetParamd(" + b + ",@refresh,0.000000)"}},
        {[&] { w.refreshParams(0); }, {"mxItemSetParamd(" + a + ",@refresh,0.000000)"}},
        // Outside the list, and the controller setters without a bound controller: nothing.
        {[&] { w.setParam_f("alpha", 1.0f, 3); }, {}},
        {[&] { w.setParam_s("alpha", "x", -2); }, {}},
        {[&] { w.refreshParams(7); }, {}},
        {[&] { w.setControllerParam_f("alpha", 1.0f); }, {}},
        {[&] { w.setControllerParam_s("alpha", "x"); }, {}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Recording restarts before each row so recordedCalls holds only that row's calls.
        mxTestRecordCalls(1);
        rows[i].call();
        EXPECT_EQ(recordedCalls(), rows[i].expected) << "row " << i;
    }
    std::string stored(1024, '\0');
    // The 700-character value is read back whole. The call returns 701, one more than its length,
    // and the 1024-byte buffer has room for it.
    EXPECT_EQ(mxItemGetParams(h[2], longName.c_str(), &stored[0], 1024), 701);
    EXPECT_EQ(stored.c_str(), longValue);

    // The controller setters reach the bound controller's position.
    EXPECT_TRUE(w.bind(h[0], 0));
    // bind with 0 as the second handle records h[0] as the controller, so the controller setters
    // now target a.
    mxTestRecordCalls(1);
    w.setControllerParam_f("gamma", 3.0f);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"mxItemSetParamd(" + a + ",gamma,3.000000)",
                                                         "mxItemSetParamd(" + a + ",@refresh,0.000000)"}));

    // The orientation goes to every entry, a disabled one (0) included, without "@refresh".
    w.m_renderItems[1] = 0;
    // Render entry 1 is set to 0, so the expected calls show that the orientation is sent per
    // render-list entry, with 0 passed as is.
    mxTestRecordCalls(1);
    w.setLandscape(true);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"mxItemSetParamd(" + a + ",isLandscape,1.000000)",
                                                         "mxItemSetParamd(0,isLandscape,1.000000)",
                                                         "mxItemSetParamd(" + c + ",isLandscape,1.000000)"}));
}

TEST_F(Preview, EmptyListIgnoresCurrentControllerBindAndUnbind)
{
    // A widget with no items and no preparation: every call below must make no layer call and
    // leave the controller at -1.
    mxtavowidget w;
    w.setCurrentParam_f("a", 1.0f);
    w.setControllerParam_s("a", "b");
    EXPECT_FALSE(w.bind(3, 4));
    EXPECT_FALSE(w.unbind(3, 4));
    EXPECT_EQ(w.m_boundController, -1);
    EXPECT_TRUE(recordedCalls().empty());
}

TEST_F(Preview, MouseAndWheelBecomeParameters)
{
    mxtavowidget w;
    // The view is 400 x 200, so pointer positions map as in PointerPosition above.
    prepare(w, 400, 200);
    const std::vector<int> h = load(w, 2);
    w.setCurIdx(1);
    const std::string cur = std::to_string(h[1]);
    const std::string ctl = std::to_string(h[0]);
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent event(type, pos, button, buttons, mods);
        QApplication::sendEvent(&w, &event);
    };
    auto wheel = [&](int delta, int horizontal = 0) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(horizontal, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &event);
    };

    mxTestRecordCalls(1);
    // A press at the view's centre sends mouse_down at (0, 0).
    send(QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
    // The drag to x = 470, past the right edge, gives rot_pos x = (470 - 200) / 200 = 1.35 and y
    // 0. The same move gives rotation deltas of 0.01 across and 0 down.
    send(QEvent::MouseMove, {470, 100}, Qt::NoButton, Qt::LeftButton);
    // The release at the top-left corner sends mouse_up at (-1, 1).
    send(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
    // Each notch of 120 becomes a scale_delta of 0.017, with the wheel's sign.
    wheel(120);
    wheel(-120);
    wheel(0, 120);   // a sideways scroll grows as the wheel away from the user does
    wheel(10, -120); // the larger axis decides
    const std::string refresh = "mxItemSetParamd(" + cur + ",@refresh,0.000000)";
    // Every parameter goes to the current item and is followed by its own refresh.
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{
        "mxItemSetParamdv(" + cur + ",mouse_down,[0.000000,0.000000])", refresh,
        "mxItemSetParamd(" + cur + ",rot_delta,0.010000)", refresh,
        "mxItemSetParamd(" + cur + ",rot_delta_y,0.000000)", refresh,
        "mxItemSetParamdv(" + cur + ",rot_pos,[1.350000,0.000000])", refresh,
        "mxItemSetParamdv(" + cur + ",mouse_up,[-1.000000,1.000000])", refresh,
        "mxItemSetParamd(" + cur + ",scale_delta,0.017000)", refresh,
        "mxItemSetParamd(" + cur + ",scale_delta,-0.017000)", refresh,
        "mxItemSetParamd(" + cur + ",scale_delta,0.017000)", refresh,
        "mxItemSetParamd(" + cur + ",scale_delta,-0.017000)", refresh}));

    // Modifiers, the right button or a move without a press send nothing.
    mxTestRecordCalls(1);
    // A move with no button pressed is ignored. The shifted press and drag, the release with
    // Control and the whole right-button drag must also send nothing.
    send(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonRelease, {300, 100}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    send(QEvent::MouseButtonPress, {200, 100}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {300, 100}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(recordedCalls().empty());

    // In an avatar project drags and the wheel move the bound controller; rot_pos stays current.
    m_holder->m_projectType = ProjectType_Avix;
    // Binding h[0] as controller in an avatar project makes drags and the wheel act on it.
    ASSERT_TRUE(w.bind(h[0], 0));
    mxTestRecordCalls(1);
    send(QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
    // Recording restarts after the press, so only the move and the wheel are compared.
    mxTestRecordCalls(1);
    // A straight downward drag of 60 pixels: no rotation across, 0.002222 down on the controller,
    // and rot_pos on the current item at (0, -60 / 100) = (0, -0.6).
    send(QEvent::MouseMove, {200, 160}, Qt::NoButton, Qt::LeftButton);
    wheel(120);
    const std::string ctlRefresh = "mxItemSetParamd(" + ctl + ",@refresh,0.000000)";
    // In this mode the controller also receives translate_delta -0.001. The wheel's scale_delta
    // goes to the controller rather than the current item, each call followed by the controller's
    // refresh.
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{
        "mxItemSetParamd(" + ctl + ",rot_delta,0.000000)", ctlRefresh,
        "mxItemSetParamd(" + ctl + ",rot_delta_y,0.002222)", ctlRefresh,
        "mxItemSetParamdv(" + cur + ",rot_pos,[0.000000,-0.600000])", refresh,
        "mxItemSetParamd(" + ctl + ",translate_delta,-0.001000)", ctlRefresh,
        "mxItemSetParamd(" + ctl + ",scale_delta,0.017000)", ctlRefresh}));
    // The holder is shared with other tests, so its project type is set back to 2D.
    m_holder->m_projectType = ProjectType_2D;
}

TEST_F(Preview, ItemListOperationsKeepBothListsInStep)
{
    mxtavowidget w;
    prepare(w);
    std::vector<int> h = load(w, 3);
    w.m_renderItems[2] = 0;  // disabled entries travel with their item

    // Each move or removal here returns false and leaves the list unchanged. The first item cannot
    // move up, the last cannot move down, and 3 and -1 lie outside the three items.
    EXPECT_FALSE(w.moveItemUp(0));
    EXPECT_FALSE(w.moveItemUp(3));
    EXPECT_FALSE(w.moveItemDown(2));
    EXPECT_FALSE(w.moveItemDown(-1));
    EXPECT_FALSE(w.removeItem(3));
    EXPECT_FALSE(w.removeItem(-1));
    EXPECT_EQ(w.m_items, h);

    // Moving position 2 up swaps positions 1 and 2 in both lists, so the 0 entry moves with h[2].
    EXPECT_TRUE(w.moveItemUp(2));
    EXPECT_EQ(w.m_items, (std::vector<int>{h[0], h[2], h[1]}));
    EXPECT_EQ(w.m_renderItems, (std::vector<int>{h[0], 0, h[1]}));
    // Moving position 0 down swaps it with position 1, bringing the 0 entry to the front.
    EXPECT_TRUE(w.moveItemDown(0));
    EXPECT_EQ(w.m_items, (std::vector<int>{h[2], h[0], h[1]}));
    EXPECT_EQ(w.m_renderItems, (std::vector<int>{0, h[0], h[1]}));

    // Replacing the item at position 1 destroys it; the new one takes its place.
    mxTestRecordCalls(1);
    // h[0] now sits at position 1, so r takes position 1 in both lists and h[0] is the only item
    // destroyed.
    const int r = w.replaceBundle(bundle("r.bundle"), h[0]);
    EXPECT_EQ(w.m_items, (std::vector<int>{h[2], r, h[1]}));
    EXPECT_EQ(w.m_renderItems, (std::vector<int>{0, r, h[1]}));
    EXPECT_EQ(callsStartingWith("mxDestroyItem("), std::vector<std::string>{"mxDestroyItem(" + std::to_string(h[0]) + ")"});

    // No old item, one already gone and a handle never given append.
    for (const int old : {0, h[0], 987654}) {
        mxTestRecordCalls(1);
        const size_t before = w.m_items.size();
        // Each of these appends the new item to both lists and destroys nothing.
        const int n = w.replaceBundle(bundle("n.bundle"), old);
        EXPECT_EQ(w.m_items.size(), before + 1) << old;
        EXPECT_EQ(w.m_items.back(), n) << old;
        EXPECT_EQ(w.m_renderItems.back(), n) << old;
        EXPECT_TRUE(callsStartingWith("mxDestroyItem(").empty()) << old;
    }
    EXPECT_EQ(w.replaceBundle(bundle("bad.bundle", "junk"), 0), 0);
    // Three appends on top of three items make six; the failed replace added nothing.
    EXPECT_EQ(w.m_items.size(), 6u);

    // Removing position 0 drops h[2], so r comes first in both lists.
    EXPECT_TRUE(w.removeItem(0));
    EXPECT_EQ(w.m_items.front(), r);
    EXPECT_EQ(w.m_renderItems.front(), r);

    mxTestRecordCalls(1);
    ASSERT_TRUE(w.bind(r, 0));
    // Clearing makes five destroy calls for the five remaining items, with r's last, and resets
    // the bound controller to -1.
    w.clearItems();
    EXPECT_TRUE(w.m_items.empty());
    EXPECT_TRUE(w.m_renderItems.empty());
    EXPECT_EQ(w.m_boundController, -1);
    EXPECT_EQ(callsStartingWith("mxDestroyItem(").size(), 5u);
    EXPECT_EQ(callsStartingWith("mxDestroyItem(").back(), "mxDestroyItem(" + std::to_string(r) + ")");
}

TEST_F(Preview, BindingRendersTheControllerAloneUntilItsItemIsRemoved)
{
    mxtavowidget w;
    prepare(w);
    const std::vector<int> h = load(w, 3);

    mxTestRecordCalls(1);
    // bind with 0 as the second handle only records the controller. With a real second handle it
    // binds the pair in the layer; unbind undoes that pair while the controller stays recorded.
    EXPECT_TRUE(w.bind(h[0], 0));  // item 0: the controller is recorded, the layer not called
    EXPECT_EQ(w.m_boundController, h[0]);
    EXPECT_TRUE(recordedCalls().empty());
    EXPECT_TRUE(w.bind(h[0], h[1]));
    EXPECT_EQ(mxTestIsBound(h[0], h[1]), 1);
    EXPECT_TRUE(w.unbind(h[0], h[1]));
    EXPECT_EQ(mxTestIsBound(h[0], h[1]), 0);
    EXPECT_EQ(w.m_boundController, h[0]);

    // Runs one frame and returns the text after the last comma of the single render call, e.g.
    // "1)", which the tests read as the number of items rendered. Any other number of render calls
    // gives "no render".
    auto renderCount = [&] {
        mxTestRecordCalls(1);
        w.nextFrame();
        const std::vector<std::string> calls = callsStartingWith("mxRenderItemsEx(");
        if (calls.size() != 1u)
            return std::string("no render");
        return calls[0].substr(calls[0].rfind(',') + 1);
    };
    // With a controller bound, only that one item is rendered, though three are loaded.
    EXPECT_EQ(renderCount(), "1)");

    // The controller's item goes: every item renders again, a disabled one as 0.
    ASSERT_TRUE(w.removeItem(0));
    EXPECT_EQ(w.m_boundController, -1);
    w.m_renderItems[0] = 0;
    // Two items remain, and the count of 2 includes the zeroed entry.
    EXPECT_EQ(renderCount(), "2)");
}

TEST_F(Preview, FrameStepRendersInPlaceMirrorsAndPaints)
{
    mxtavowidget w;
    prepare(w);
    const int h = w.loadBundle(bundle("a.bundle"));
    ASSERT_GT(h, 0);

    mxTestRecordCalls(1);
    // This is the first frame after the load: the crop is rendered by the layer and mirrored, the
    // frame id becomes 1, and the face limit is set once.
    w.nextFrame();
    cv::Mat expected;
    {
        std::lock_guard<std::mutex> lock(imgMutex());
        const cv::Mat frame = w.m_camera->getFrame();
        ASSERT_EQ(frame.cols, 160);
        // The frame is converted to RGBA under imgMutex to match the crop's 4-channel layout.
        cv::cvtColor(frame, expected, cv::COLOR_BGR2RGBA);
    }
    const cv::Rect rect = w.currentRect();
    // A 160 x 120 frame with the portrait ratio gives a 68 x 120 crop, centred at x = (160 - 68) /
    // 2 = 46.
    EXPECT_EQ(rect, cv::Rect(46, 0, 68, 120));
    expected = expected(rect).clone();
    cv::flip(expected, expected, 1);
    const cv::Mat& crop = w.currentCrop();
    ASSERT_EQ(crop.size(), expected.size());
    EXPECT_EQ(cv::norm(crop, expected, cv::NORM_INF), 0.0);  // the layer left the pixels as they were
    // Mirrored: the red right half of the frame is now on the left.
    EXPECT_GT(crop.at<cv::Vec4b>(60, 5)[0], 200);
    // In RGBA order channel 0 is red and channel 2 blue; column 62, near the right edge of the
    // 68-wide crop, must be blue.
    EXPECT_LT(crop.at<cv::Vec4b>(60, 5)[2], 60);
    EXPECT_GT(crop.at<cv::Vec4b>(60, 62)[2], 200);
    const std::vector<std::string> renders = callsStartingWith("mxRenderItemsEx(");
    ASSERT_EQ(renders.size(), 1u);
    // The render call gets the crop's 68 x 120 size and, last, the one loaded item.
    EXPECT_EQ(renders[0], "mxRenderItemsEx(68,120,0,1)");
    EXPECT_EQ(w.m_frameId, 1u);
    EXPECT_EQ(callsStartingWith("mxSetMaxFaces(4)").size(), 1u);

    // The paint shows the rendered crop inside the phone area: red on the left, blue on the right.
    w.updateGL();
    const QImage shot = w.grabFrameBuffer();
    // Maps normalised GL coordinates to grabbed pixels: x goes from -1..1 to 0..width, and y is
    // flipped since image rows grow downward, so (0, 0) is the centre.
    auto pixelAt = [&](float nx, float ny) {
        const int x = static_cast<int>((nx + 1.0f) / 2.0f * shot.width());
        const int y = static_cast<int>((1.0f - ny) / 2.0f * shot.height());
        return QColor(shot.pixel(x, y));
    };
    // The samples sit 10% and 90% across the video quad at mid height, well inside each half.
    const float left = w.m_videoQuad[0].x, right = w.m_videoQuad[2].x;
    const QColor l = pixelAt(left + (right - left) * 0.1f, 0.0f);
    const QColor r = pixelAt(left + (right - left) * 0.9f, 0.0f);
    EXPECT_GT(l.red(), 200);
    EXPECT_LT(l.blue(), 60);
    EXPECT_GT(r.blue(), 200);
    EXPECT_LT(r.red(), 60);
    EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(Qt::black));  // outside the phone area

    // Paused: no further frame is taken.
    w.stop();
    mxTestRecordCalls(1);
    w.nextFrame();
    EXPECT_TRUE(callsStartingWith("mxRenderItemsEx(").empty());
}

TEST_F(Preview, LandmarksAndFaceIdsFromTheTracker)
{
    mxtavowidget w;
    prepare(w);
    ASSERT_GT(w.loadBundle(bundle("a.bundle")), 0);
    // Every landmark of one face is placed at (20, 30).
    std::vector<float> points(MX_LANDMARK_FLOATS, 0.0f);
    for (int i = 0; i < MX_LANDMARK_FLOATS / 2; ++i) {
        points[static_cast<size_t>(2 * i)] = 20.0f;
        points[static_cast<size_t>(2 * i + 1)] = 30.0f;
    }
    const int ids[2] = {7, 9};
    std::vector<float> both(points);
    both.insert(both.end(), points.begin(), points.end());
    // Two faces with ids 7 and 9 share the same landmarks; the simulator returns 1 when it takes
    // them.
    ASSERT_EQ(mxTestSimulateFaces(2, ids, both.data()), 1);

    w.m_showLandmarks = true;
    w.nextFrame();
    EXPECT_EQ(w.m_faceIds, (std::set<int>{7, 9}));
    const cv::Mat& crop = w.currentCrop();
    // A circle of radius 2 around (20, 30), drawn before the mirror: its right edge (22, 30) lands
    // on column width - 1 - 22.
    const cv::Vec4b edge = crop.at<cv::Vec4b>(30, crop.cols - 1 - 22);
    // The crop is 4-channel, and the circle's edge pixel must hold exactly this value.
    EXPECT_EQ(edge, cv::Vec4b(0, 0, 255, 0));

    w.m_showLandmarks = false;
    // With the simulated faces cleared and landmarks hidden, the next frame empties the ids and
    // the edge pixel no longer holds the circle's value.
    mxTestSimulateFaces(0, nullptr, nullptr);
    w.nextFrame();
    EXPECT_TRUE(w.m_faceIds.empty());
    EXPECT_NE(w.currentCrop().at<cv::Vec4b>(30, w.currentCrop().cols - 1 - 22), cv::Vec4b(0, 0, 255, 0));
}

TEST_F(Preview, FaceIdsAreStillUpdatedWithAnEmptyList)
{
    mxtavowidget w;
    prepare(w);
    const int h = w.loadBundle(bundle("a.bundle"));
    ASSERT_GT(h, 0);
    ASSERT_TRUE(w.removeItem(0));  // the camera plays on with no item
    const int ids[2] = {3, 8};
    // Only ids are simulated; nullptr stands for the landmark points, and landmarks are switched
    // on below, yet the crop must still match.
    ASSERT_EQ(mxTestSimulateFaces(2, ids, nullptr), 1);
    w.m_showLandmarks = true;
    mxTestRecordCalls(1);
    w.nextFrame();
    EXPECT_EQ(w.m_faceIds, (std::set<int>{3, 8}));
    EXPECT_TRUE(callsStartingWith("mxRenderItemsEx(").empty()) << "nothing to render";
    // The frame still goes to the layer's tracker, so what it answers belongs to this frame.
    EXPECT_EQ(callsStartingWith("mxTrackFaces(68,120)").size(), 1u);
    // The crop is shown mirrored and unrendered, without landmarks.
    cv::Mat expected;
    {
        // The expected picture is built as the widget's is: RGBA, cut to the current rectangle,
        // then mirrored.
        std::lock_guard<std::mutex> lock(imgMutex());
        cv::cvtColor(w.m_camera->getFrame(), expected, cv::COLOR_BGR2RGBA);
    }
    expected = expected(w.currentRect()).clone();
    cv::flip(expected, expected, 1);
    EXPECT_EQ(cv::norm(w.currentCrop(), expected, cv::NORM_INF), 0.0);

    // With the simulated faces gone, the next frame clears the ids even with no item.
    mxTestSimulateFaces(0, nullptr, nullptr);
    w.nextFrame();
    EXPECT_TRUE(w.m_faceIds.empty());
}

TEST_F(Preview, ARefusedBundleSaysWhyInTheStatusBar)
{
    mxtavowidget w;
    prepare(w);
    // The contents are 128 zero bytes followed by a four-letter tag. The load returns 0, and the
    // status bar gives the reason and the image formats it accepts.
    EXPECT_EQ(w.loadBundle(bundle("broken.bundle", std::string(128, '\0') + "DICM")), 0);
    const QString shown = StatusBarController::instance()->message();
    EXPECT_TRUE(shown.contains("refused")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("not a PNG, WebP, JPEG or KTX")) << shown.toStdString();
}

TEST_F(Preview, CaptureSavesTheShownFrameAndRefusesBeforeAnyFrame)
{
    mxtavowidget w;
    const std::string png = m_root.file("screen.png");
    StatusBarController::instance()->clearMsg();
    // No camera frame exists yet, so capture fails with a status message and writes no file.
    EXPECT_FALSE(w.captureFrame(png));  // no frame at all: a message, no exception
    EXPECT_FALSE(StatusBarController::instance()->message().isEmpty());
    EXPECT_FALSE(std::ifstream(png).good());

    prepare(w);
    w.play();  // frame images exist, but nothing was shown yet
    StatusBarController::instance()->clearMsg();
    EXPECT_FALSE(w.captureFrame(png));
    EXPECT_FALSE(StatusBarController::instance()->message().isEmpty());

    // Once one frame is shown, capture succeeds and the saved PNG keeps four channels.
    w.nextFrame();
    ASSERT_TRUE(w.captureFrame(png));
    const cv::Mat saved = cv::imread(png, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC4);
    cv::Mat expected;
    // imread returns BGRA order, so the RGBA crop is converted before comparing; the saved picture
    // must equal the shown crop exactly.
    cv::cvtColor(w.currentCrop(), expected, cv::COLOR_RGBA2BGRA);
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0.0);

    // The other orientation has shown nothing yet; an unknown format is refused with a message.
    w.setLandscape(true);
    EXPECT_FALSE(w.captureFrame(m_root.file("landscape.png")));
    w.setLandscape(false);
    StatusBarController::instance()->clearMsg();
    EXPECT_FALSE(w.captureFrame(m_root.file("screen.unknownformat")));
    EXPECT_FALSE(StatusBarController::instance()->message().isEmpty());
}

TEST_F(Preview, ALargePictureGetsItsTextureBesideTheWindowAndShowsInItsColour)
{
    // A picture larger than a frame sends to the GL (2048 x 2048: 16 MB) has its texture made in
    // a GL context of the layer's own that shares the preview's; its rows follow over the
    // preview's frames, and the item shows in the picture's colour.
    mxtavowidget w;
    prepare(w);
    // The preview plays before the load, so frames keep coming while the texture is made.
    w.play();
    std::vector<unsigned char> png;
    // Encodes a solid green 2048 x 2048 four-channel picture as PNG in memory; (0, 255, 0, 255) is
    // green in OpenCV's BGRA order.
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(2048, 2048, CV_8UC4, cv::Scalar(0, 255, 0, 255)), png));
    // A Foreground node in the middle of the screen (380 x 672 units), 190 units a side: a square
    // of half the crop's width.
    const std::string node = "{\"name\":\"badge_fg\",\"type\":\"billboard_ex2\",\"fps\":25,\"looptype\":"
                             "\"infinite\",\"loopcnt\":1,\"triggerstart\":\"alwaysrender\",\"base_vertex\":-2,"
                             "\"texture_frames\":[{\"v\":[-95,95,190,95,95,190,95,-95,0.5,-95,-95,0.5],"
                             "\"vt\":[0,1,1,1,1,0,0,0],\"bigtexidx\":0}]}";
    // The stored zip holds three files: the node description, a list naming the one large texture,
    // and the PNG itself, which the node reaches through bigtexidx 0.
    const int h = w.loadBundle(bundle("large.bundle",
                                      mxtest::storedZip({{"2d_desc.json", "[" + node + "]"},
                                                         {"2d_bigtex_desc.json", "{\"bigtexs\":[\"2d_bigtex_0.png\"]}"},
                                                         {"2d_bigtex_0.png", std::string(png.begin(), png.end())}})));
    ASSERT_GT(h, 0);
    // Green must be high and both other colour channels low, so the order of blue and red does not
    // matter here.
    auto isGreen = [](const cv::Vec4b& p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; };
    int green = 0, frames = 0;
    const auto start = std::chrono::steady_clock::now();
    // Frames are drawn until any green appears or 20 s pass, since the texture's rows arrive over
    // several frames. Across, 68 x 95 / 380 = 17 pixels either side; down, 120 x 95 / 672 is about
    // 17.
    while (green == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        w.nextFrame();
        ++frames;
        const cv::Mat& crop = w.currentCrop();
        ASSERT_EQ(crop.type(), CV_8UC4);
        for (auto p = crop.begin<cv::Vec4b>(); p != crop.end<cv::Vec4b>(); ++p)
            green += isGreen(*p) ? 1 : 0;
        // Pending events are handled between frames, as this loop never otherwise returns to the
        // event loop.
        QApplication::processEvents();
    }
    // 95 of 380 units either side of the centre of a 68 x 120 crop: 34 x 34 pixels.
    EXPECT_NEAR(green, 34 * 34, 140) << "after " << frames << " frames";
}

TEST_F(Preview, ResolutionChangeRemakesTheFrameImages)
{
    mxtavowidget w;
    prepare(w);
    w.play();
    w.nextFrame();
    ASSERT_EQ(w.currentRect(), cv::Rect(46, 0, 68, 120));
    // The camera switches to 320 x 240, and the crop rectangle is recomputed at once for the new
    // size with the portrait ratio.
    w.changeResolution(320, 240);
    EXPECT_EQ(w.m_camera->m_width, 320);
    EXPECT_EQ(w.currentRect(), mxtavowidget::cropRect(320, 240, mxtavowidget::kPortraitCropRatio));
    w.nextFrame();
    // The next frame's crop spans all 240 rows, and capture works with the remade images.
    EXPECT_EQ(w.currentCrop().rows, 240);
    EXPECT_TRUE(w.captureFrame(m_root.file("big.png")));
}

} // namespace
