// Camera and video capture: frame timing, looping, scaling, failures, re-initialisation.
#include "views/CameraController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QTimer>

#include <opencv2/videoio.hpp>

#include "support/FakePrompt.h"
#include "support/TempRoot.h"

namespace {

/// Writes frames of w x h in MJPG/AVI; frame i is filled with grey level 20 * i.
std::string writeVideo(const mxtest::TempRoot& root, const std::string& name, int frames,
                       double fps, int w = 64, int h = 48)
{
    const std::string path = root.file(name);
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(w, h));
    EXPECT_TRUE(writer.isOpened());
    for (int i = 0; i < frames; ++i)
        writer.write(cv::Mat(h, w, CV_8UC3, cv::Scalar::all(20 * i)));
    return path;
}

/// The grey level of the current frame's centre.
int centreLevel(CameraController& c)
{
    std::lock_guard<std::mutex> lock(imgMutex());
    const cv::Mat f = c.getFrame();
    if (f.empty())
        return -1;
    return f.at<cv::Vec3b>(f.rows / 2, f.cols / 2)[0];
}

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "needs a QApplication (no display)";
    }

    mxtest::TempRoot m_root;
    mxtest::FakePrompt m_prompt;
    mxtest::PromptGuard m_guard{&m_prompt};
    const std::vector<QString>& m_warnings = m_prompt.texts;
};

TEST(CaptureTiming, FrameIntervalFallsBackTo25Fps)
{
    const struct { double fps; int ms; } rows[] = {
        {25.0, 40}, {30.0, 33}, {60.0, 16}, {0.0, 40}, {-5.0, 40},
        {std::numeric_limits<double>::quiet_NaN(), 40}, {std::numeric_limits<double>::infinity(), 40},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CameraController::frameIntervalMs(row.fps), row.ms) << row.fps;
}

TEST_F(CaptureTest, FilePlaysAtItsRateAndLoops)
{
    CameraController c;
    c.setSourceType(1);
    c.m_videoPath = writeVideo(m_root, "clip.avi", 10, 25.0);
    c.m_width = 64;
    c.play();
    ASSERT_EQ(c.state(), CaptureState_Playing);
    EXPECT_TRUE(c.m_opened);
    EXPECT_EQ(c.timerInterval(), 40);
    EXPECT_EQ(c.m_frameCount, 10);
    EXPECT_NEAR(centreLevel(c), 0, 6);

    // Frames 1..9, then the counter reaches count - 1 and the file is rewound.
    for (int i = 1; i <= 9; ++i) {
        c.QueryFrame();
        EXPECT_NEAR(centreLevel(c), 20 * i, 6) << i;
    }
    EXPECT_EQ(c.m_frameCounter, 0);
    c.QueryFrame();
    EXPECT_NEAR(centreLevel(c), 0, 6);

    // stop() pauses; the timer no longer reads.
    c.stop();
    EXPECT_EQ(c.state(), CaptureState_Paused);
    const int before = c.m_frameCounter;
    c.QueryFrame();
    EXPECT_EQ(c.m_frameCounter, before);
    c.stop();
    EXPECT_EQ(c.state(), CaptureState_Paused);
    c.play();
    EXPECT_EQ(c.state(), CaptureState_Playing);
}

TEST_F(CaptureTest, EmptyReadAtTheEndRewindsTheFile)
{
    CameraController c;
    c.setSourceType(1);
    c.m_videoPath = writeVideo(m_root, "short.avi", 4, 30.0);
    c.play();
    ASSERT_EQ(c.state(), CaptureState_Playing);
    EXPECT_EQ(c.timerInterval(), 33);
    c.m_frameCount = 1000;  // a container that misreports its length
    for (int i = 0; i < 3; ++i)
        c.QueryFrame();
    EXPECT_NEAR(centreLevel(c), 60, 6);
    c.QueryFrame();  // past the end: rewound, the first frame again, never an empty frame
    EXPECT_NEAR(centreLevel(c), 0, 6);
    EXPECT_EQ(c.m_frameCounter, 0);
}

TEST_F(CaptureTest, FramesAreScaledToTheRequestedWidth)
{
    CameraController c;
    c.setSourceType(1);
    c.m_videoPath = writeVideo(m_root, "scale.avi", 2, 25.0, 64, 48);
    c.play();
    ASSERT_TRUE(c.m_opened);
    std::lock_guard<std::mutex> lock(imgMutex());
    c.m_width = 32;
    c.m_height = 20;
    cv::Mat f = c.getFrame();
    EXPECT_EQ(f.cols, 32);
    EXPECT_EQ(f.rows, 20);
    // Same width, other height: the frame itself.
    c.m_width = 64;
    c.m_height = 10;
    f = c.getFrame();
    EXPECT_EQ(f.cols, 64);
    EXPECT_EQ(f.rows, 48);
}

TEST_F(CaptureTest, OpenFailuresWarnAndRetry)
{
    CameraController c;
    EXPECT_TRUE(c.getFrame().empty());
    c.setSourceType(1);
    c.m_videoPath = m_root.file("missing.avi");
    c.play();
    EXPECT_EQ(c.state(), CaptureState_Closed);
    EXPECT_FALSE(c.m_opened);
    ASSERT_EQ(m_warnings.size(), 1u);
    EXPECT_EQ(m_warnings[0], QStringLiteral("Can not open video file."));
    // The window's warning box: its title and single "Ok" button (it only tells).
    EXPECT_EQ(m_prompt.asked[0].title, QStringLiteral("Error!"));
    EXPECT_EQ(m_prompt.asked[0].buttons, QStringList{QStringLiteral("Ok")});
    c.play();  // a failed open is tried again
    EXPECT_EQ(m_warnings.size(), 2u);

    // A cancelled file dialog leaves no path: the same warning, no crash.
    c.m_videoPath.clear();
    c.initCamera();
    EXPECT_EQ(m_warnings.size(), 3u);

    // A camera that does not exist.
    c.setSourceType(0);
    c.setCameraId(700 + 63);
    c.initCamera();
    ASSERT_EQ(m_warnings.size(), 4u);
    EXPECT_EQ(m_warnings[3], QStringLiteral("Can not open Camera, Please Check is Camera exist?"));
    for (const auto& box : m_prompt.asked)
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("Ok")}) << box.text.toStdString();
    EXPECT_EQ(c.state(), CaptureState_Closed);

    // A file that is not a video.
    c.setSourceType(1);
    c.m_videoPath = m_root.write("junk.avi", "this is not a video");
    c.initCamera();
    EXPECT_EQ(c.state(), CaptureState_Closed);
    EXPECT_FALSE(c.m_opened);
}

TEST_F(CaptureTest, ReleaseAndInitTwice)
{
    CameraController c;
    c.setSourceType(1);
    c.m_videoPath = writeVideo(m_root, "clip.avi", 5, 25.0);
    c.play();
    ASSERT_TRUE(c.isOpened());

    c.release();
    EXPECT_EQ(c.state(), CaptureState_Closed);
    EXPECT_FALSE(c.isOpened());
    EXPECT_EQ(c.timerInterval(), -1);
    c.play();  // m_opened survives release: nothing happens until reopen
    EXPECT_EQ(c.state(), CaptureState_Closed);
    c.reopen();
    c.play();
    EXPECT_EQ(c.state(), CaptureState_Playing);

    // init() on an open source releases it first; twice in a row is harmless.
    c.init();
    EXPECT_FALSE(c.isOpened());
    EXPECT_EQ(c.state(), CaptureState_Reset);
    EXPECT_FALSE(c.m_opened);
    EXPECT_EQ(c.m_cameraId, 700);
    EXPECT_TRUE(c.m_videoPath.empty());
    const auto names = c.m_deviceNames;
    c.init();
    EXPECT_EQ(c.m_deviceNames, names);  // each device listed once
    EXPECT_EQ(c.m_deviceNames.size(), c.m_deviceIndexes.size());
    EXPECT_TRUE(c.getFrame().empty());
}

} // namespace
