#pragma once

// Shared helpers of the preview and bundle-list tests: a runtime folder with the core bundle and
// the models, a test video made with OpenCV, a preview playing it, and the face-tracking layer's
// call record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/MainDataHolder.h"
#include "platform/tavo/tavo.h"
#include "support/FakePrompt.h"
#include "support/TempRoot.h"
#include "views/CameraController.h"
#include "views/mxtavowidget.h"

namespace mxtest {

/// Bytes the face-tracking layer accepts as a bundle (an empty zip archive).
inline const std::string& bundleBytes()
{
    static const std::string bytes("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    return bytes;
}

/// The recorded calls of the face-tracking layer, oldest first.
inline std::vector<std::string> recordedCalls()
{
    std::vector<std::string> out;
    for (int i = 0; i < mxTestCallCount(); ++i) {
        std::string text(4096, '\0');
        const int n = mxTestGetCall(i, &text[0], static_cast<int>(text.size()));
        text.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
        out.push_back(text);
    }
    return out;
}

/// The recorded calls whose text starts with prefix.
inline std::vector<std::string> callsStartingWith(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& call : recordedCalls()) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    }
    return out;
}

/// A 160 x 120 MJPG video whose left half is blue and right half red (BGR), 10 frames at 25 fps.
inline std::string writeSplitVideo(const TempRoot& root, const std::string& name = "clip.avi")
{
    const std::string path = root.file(name);
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(160, 120));
    EXPECT_TRUE(writer.isOpened());
    cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(255, 0, 0));
    frame(cv::Rect(80, 0, 80, 120)).setTo(cv::Scalar(0, 0, 255));
    for (int i = 0; i < 10; ++i)
        writer.write(frame);
    return path;
}

/// A runtime folder (data/tavo/tvcore.bundle, the three models) that the data holder points at,
/// the call record switched on, and a preview widget that plays a test video.
class PreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "the preview needs a GL context (no display)";
        mxTestReset();
        m_root.write("data/tavo/tvcore.bundle", bundleBytes());
        m_root.write("data/ref/facegeo.bundle", "model-bytes");
        m_root.write("data/ref/motionnet.bundle", "model-bytes");
        m_root.write("data/tavo/mouthnet", "model-bytes");
        m_holder = MainDataHolder::getInstance();
        m_holder->m_rootPath = m_root.path();
        m_holder->m_dataPath = m_root.path() + "/data";
        m_holder->m_projectType = ProjectType_2D;
        m_holder->m_projectName = "demo";
        m_video = writeSplitVideo(m_root);
        mxTestRecordCalls(1);
    }
    void TearDown() override
    {
        mxTestReset();
    }

    /// Points the widget's capture at the test video, shows it and waits until it is on screen.
    void prepare(mxtavowidget& widget, int w = 300, int h = 600)
    {
        widget.m_camera->setSourceType(1);
        widget.m_camera->m_videoPath = m_video;
        widget.m_camera->m_width = 160;
        widget.m_camera->m_height = 120;
        widget.resize(w, h);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    /// Writes a bundle file under the root and returns its path.
    std::string bundle(const std::string& relative, const std::string& bytes = bundleBytes())
    {
        return m_root.write(relative, bytes);
    }

    TempRoot m_root;
    std::shared_ptr<MainDataHolder> m_holder;
    std::string m_video;
    FakePrompt m_prompt;
    PromptGuard m_guard{&m_prompt};
    const std::vector<QString>& m_warnings = m_prompt.texts;
};

} // namespace mxtest
