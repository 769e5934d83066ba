/*
 * Tests StatusBarController: instance() creating its object on a worker thread and returning one
 * object, addProgress wrapping at 100, setProgress storing any value, message expiry and widget
 * updates. Tests that set a mx::ManualClock through setClock expire messages by advancing that
 * clock instead of waiting. The one test without a clock waits for the real single-shot timer. The
 * widget tests call init with a status bar, two labels and a progress bar, and check that widgets
 * destroyed before the controller are not touched.
 */
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/gui/StatusBarController.h"
#include "support/TempRoot.h"

namespace {

TEST(StatusBar, InstanceFirstAskedForOnAWorkerLivesInTheApplicationThread)
{
    // ctest runs every test in its own process, so the worker creates the instance here.
    std::shared_ptr<StatusBarController> fromWorker;
    // The worker is the first caller of instance(), so the object is built off the application
    // thread; the checks below expect it, and its clear timer, to belong to the application thread
    // anyway.
    std::thread worker([&fromWorker] { fromWorker = StatusBarController::instance(); });
    worker.join();
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(fromWorker->clearTimer().thread(), QCoreApplication::instance()->thread());
}

TEST(StatusBar, InstanceIsOneObject)
{
    const auto a = StatusBarController::instance();
    const auto b = StatusBarController::instance();
    ASSERT_TRUE(a);
    // Both calls return shared pointers to one object.
    EXPECT_EQ(a.get(), b.get());
}

TEST(StatusBar, AddProgressCapsAtHundredAndRestartsFromZero)
{
    // Each case gives the setProgress start value, the addProgress steps, the shownProgress value
    // expected after each step and the stored progress() after the last step.
    struct Case { int start; std::vector<int> steps; std::vector<int> shown; int storedAfter; };
    const std::vector<Case> cases = {
        {0, {30, 30, 30, 30}, {30, 60, 90, 100}, 0},
        {0, {100}, {100}, 0},
        {0, {250}, {100}, 0},
        {50, {50, 10}, {100, 10}, 10},  // the job after a finished one counts from 0
        {0, {40, -10}, {40, 30}, 30},
    };
    for (const Case& c : cases) {
        // A fresh controller per case rather than the singleton, so cases never share progress.
        StatusBarController sb;
        sb.setProgress(c.start);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            sb.addProgress(c.steps[i]);
            EXPECT_EQ(sb.shownProgress(), c.shown[i]) << "case starting " << c.start << " step " << i;
        }
        // Tracing {50, {50, 10}}: 50+50 reaches 100, which is shown while the stored value
        // restarts at 0; the next 10 then shows and stores 10. In {0, {40, -10}} a negative step
        // subtracts, giving 30.
        EXPECT_EQ(sb.progress(), c.storedAfter);
    }
}

TEST(StatusBar, SetProgressIsNotCapped)
{
    StatusBarController sb;
    // Unlike addProgress, 150 is stored and shown as it is.
    sb.setProgress(150);
    EXPECT_EQ(sb.progress(), 150);
    EXPECT_EQ(sb.shownProgress(), 150);
    sb.setProgress(0);
    EXPECT_EQ(sb.progress(), 0);
}

TEST(StatusBar, EverythingWorksBeforeInit)
{
    // Without init there are no widgets, yet the message and progress state still change.
    StatusBarController sb;
    sb.showMessage("ready", 50);
    EXPECT_EQ(sb.message(), QString("ready"));
    sb.addProgress(20);
    // Clears at once, although the 50 ms have not passed.
    sb.clearMsg();
    EXPECT_TRUE(sb.message().isEmpty());
    EXPECT_EQ(sb.progress(), 20);
}

TEST(StatusBar, LaterMessageRestartsTheFullInterval)
{
    mx::ManualClock clock;
    StatusBarController sb;
    // From here on, expiry follows this clock's time.
    sb.setClock(&clock);
    sb.showMessage("first", 1000);
    clock.advanceMs(500);
    sb.showMessage("second \xE4\xB8\xAD", 1000);  // UTF-8 text
    EXPECT_TRUE(sb.clearTimer().isSingleShot());
    // The second message restarts the timer with its own 1000 ms.
    EXPECT_EQ(sb.clearTimer().interval(), 1000);
    // 700 ms after the second message the first one's deadline has passed by 200 ms.
    clock.advanceMs(700);
    EXPECT_EQ(sb.message(), QString::fromUtf8("second \xE4\xB8\xAD"));
    clock.advanceMs(299);
    EXPECT_EQ(sb.message(), QString::fromUtf8("second \xE4\xB8\xAD"));
    clock.advanceMs(1);  // exactly the second message's own 1000 ms
    EXPECT_TRUE(sb.message().isEmpty());

    // Each message keeps its own duration, shorter or longer than the one before.
    sb.showMessage("long", 5000);
    clock.advanceMs(100);
    // The shorter message after a longer one clears at its own 3000 ms, 3100 ms after "long",
    // before that one's 5000 ms.
    sb.showMessage("short", 3000);
    clock.advanceMs(2999);
    EXPECT_EQ(sb.message(), QString("short"));
    clock.advanceMs(1);
    EXPECT_TRUE(sb.message().isEmpty());
    EXPECT_FALSE(sb.clearTimer().isActive());  // the clock, not the timer, decides

    // An outcome to keep (no duration) stays until the next message, which times out as usual.
    sb.showMessage("kept", 0);
    // One hour of clock time.
    clock.advanceMs(3600 * 1000);
    EXPECT_EQ(sb.message(), QString("kept"));
    sb.showMessage("next", 1000);
    clock.advanceMs(1000);
    EXPECT_TRUE(sb.message().isEmpty());
}

TEST(StatusBar, TheClearTimerIsSingleShotWithTheMessagesInterval)
{
    StatusBarController sb;
    // No clock is set, so the real timer clears the message; the spy counts its timeout emissions.
    QSignalSpy fired(&sb.clearTimer(), &QTimer::timeout);
    sb.showMessage("first", 20);
    EXPECT_TRUE(sb.clearTimer().isActive());
    EXPECT_TRUE(sb.clearTimer().isSingleShot());
    EXPECT_EQ(sb.clearTimer().interval(), 20);
    // Runs an event loop for up to 5000 ms until the 20 ms timeout fires.
    EXPECT_TRUE(fired.wait(5000));
    EXPECT_TRUE(sb.message().isEmpty());
    EXPECT_FALSE(sb.clearTimer().isActive());  // fired once, not started again
    EXPECT_EQ(fired.count(), 1);
}

TEST(StatusBar, DrivesTheWidgets)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs a display for widgets";
    QStatusBar bar;
    // Parented to the bar, so they are destroyed with it.
    auto* label = new QLabel(&bar);
    auto* second = new QLabel(&bar);
    auto* progress = new QProgressBar(&bar);
    mx::ManualClock clock;
    StatusBarController sb;
    sb.init(&bar, label, second, progress);
    sb.setClock(&clock);

    sb.showMessage("packing", 100);
    EXPECT_EQ(label->text(), QString("packing"));
    clock.advanceMs(100);
    EXPECT_TRUE(label->text().isEmpty());

    sb.addProgress(60);
    EXPECT_EQ(progress->value(), 60);
    sb.addProgress(60);
    // 60 + 60 shows 100, and the stored value restarts at 0.
    EXPECT_EQ(progress->value(), 100);  // the bar stays full
    EXPECT_EQ(sb.progress(), 0);
    sb.setProgress(0);
    EXPECT_EQ(progress->value(), 0);
}

TEST(StatusBar, WidgetsDestroyedFirstAreNotTouched)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs a display for widgets";
    mx::ManualClock clock;
    StatusBarController sb;
    sb.setClock(&clock);
    {
        // The bar and its children are destroyed when this scope ends, while sb still holds the
        // pointers it got from init.
        QStatusBar bar;
        sb.init(&bar, new QLabel(&bar), new QLabel(&bar), new QProgressBar(&bar));
        sb.showMessage("bye", 20);
    }
    sb.addProgress(10);
    clock.advanceMs(20);  // the message is cleared after the label is gone
    EXPECT_TRUE(sb.message().isEmpty());
}

} // namespace

