#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QPointer>
#include <QWidget>

#include <opencv2/core.hpp>

class QTimer;
namespace mxcv { class VideoCapture; }

/// The process-wide frame mutex: the capture thread holds it while it stores a grabbed frame,
/// and readers of CameraController::getFrame() hold it while they read or convert the frame.
std::mutex& imgMutex();

/// Capture states; there is no 1.
enum CaptureState : int
{
    CaptureState_Reset = 0,
    CaptureState_Started = 2,
    CaptureState_Playing = 3,
    CaptureState_Paused = 4,
    CaptureState_Closed = 5,
};

/// Feeds the live preview with frames: from a camera, grabbed on a background thread, or from a
/// video file, read on a timer at the file's frame rate and looped. A widget that is never shown.
class CameraController : public QWidget
{
    Q_OBJECT

public:
    explicit CameraController(QWidget* parent = nullptr);
    /// Stops the capture thread and releases an open capture.
    ~CameraController() override;

    /// Resets the capture state (releasing an open source first) and lists the video devices.
    void init();
    /// Fills m_deviceNames again with the video-input devices in enumeration order; returns 0.
    int enumerateDevices();
    /// Opens the chosen camera or video file and starts it; warns when it cannot be opened.
    void initCamera();
    /// Opens the source when none was opened yet, then plays from Started or Paused.
    void play();
    /// Playing -> Paused (timer stopped); nothing in other states.
    void stop();
    bool isPlaying() const { return m_state == CaptureState_Playing; }
    /// Stops the frame timer and the capture thread, enters Closed, rewinds and closes the capture.
    void release();
    /// release(), then initCamera(): the main window's choice of another camera or file. True when
    /// the chosen source opened. When it cannot be opened, the source that was open before is
    /// opened again (playing when it played) and stays the one chosen.
    bool reopen();
    void setCameraId(int id) { m_cameraId = id; }
    void setSourceType(int type) { m_sourceType = type; }
    /// Asks for a video file; a choice becomes m_videoPath and the source type 1. False when
    /// cancelled.
    bool selectVideoFile();
    /// The widget whose window the file dialog and the warnings open over (the controller itself
    /// is never shown: boxes over it would open at the screen's corner).
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }
    /// The latest frame scaled to m_width (see the .cpp); empty before the first grab. The returned
    /// header shares the controller's pixels: hold imgMutex() while reading them.
    cv::Mat getFrame();
    /// True when a capture is open.
    bool isOpened() const;
    /// True once a source was opened and delivered its first frame (Started and later).
    bool hasStarted() const { return m_opened; }
    CaptureState state() const { return static_cast<CaptureState>(m_state.load()); }
    /// The file timer's interval in milliseconds; -1 without a timer.
    int timerInterval() const;

    /// The timer interval for a frame rate: 1000 / fps truncated; 25 fps when the rate is not a
    /// positive finite number (some containers report 0 or NaN).
    static int frameIntervalMs(double fps);

    std::vector<std::string> m_deviceNames;
    QPointer<QWidget> m_dialogParent;
    /// /dev/videoN numbers of m_deviceNames, same order.
    std::vector<int> m_deviceIndexes;
    QTimer* m_timer = nullptr;
    std::string m_videoPath;
    std::atomic<int> m_state{CaptureState_Reset};
    bool m_opened = false;
    /// 0 camera, 1 video file.
    int m_sourceType = 0;
    /// Position of the camera in m_deviceNames; 700 + position is accepted as well (700 alone:
    /// the first device).
    int m_cameraId = 700;
    int m_frameCounter = 0;
    int m_frameCount = 0;
    int m_width = 640;
    int m_height = 480;

public slots:
    /// File timer: reads the next frame while Playing; loops at the end of the file.
    virtual void QueryFrame();

private:
    /// The window of the dialog parent, else the active window, else the controller.
    QWidget* dialogParent();
    void start();
    void captureLoop();
    void stopThread();
    /// Reads one frame; stores it under the frame mutex when it is not empty.
    bool grabFrame();
    void warn(const QString& text);

    /// The settings of the source that start() last opened.
    struct Source
    {
        int type = 0;
        int cameraId = 700;
        std::string videoPath;
    };
    Source m_openSource;
    /// Set while reopen() brings the former source back: its failure was said already.
    bool m_quiet = false;

    std::unique_ptr<mxcv::VideoCapture> m_capture;
    cv::Mat m_frame;
    cv::Mat m_resized;
    std::thread m_thread;
};
