#include "views/CameraController.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QApplication>
#include <QTimer>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/io/CvIo.h"
#include "core/gui/Prompt.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/ReasonText.h"
#include "platform/os/HostInfo.h"
#include "core/Log.h"

std::mutex& imgMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

/// OpenCV's index base of the first DirectShow device, kept as the "first camera" value.
constexpr int kFirstDeviceCode = 700;
/// Grabs tried before a source is given up.
constexpr int kStartGrabs = 11;
/// How long the status bar names a device that could not be opened.
constexpr int kFailureMessageMs = 10000;

/// Files are read by FFmpeg, or by OpenCV's own MJPEG reader when FFmpeg is missing. Probing
/// every backend would also try camera libraries on a file name.
bool openFile(mxcv::VideoCapture& capture, const std::string& path)
{
    return capture.open(path, cv::CAP_FFMPEG) || capture.open(path, cv::CAP_OPENCV_MJPEG);
}

bool haveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

CameraController::CameraController(QWidget* parent)
    : QWidget(parent)
{
    init();
}

CameraController::~CameraController()
{
    release();
}

void CameraController::init()
{
    // The main window calls init() to refresh its camera menu: an open source is released first,
    // so no capture thread is left looping over a forgotten capture.
    if (m_thread.joinable() || isOpened() || m_timer)
        release();
    m_capture.reset();
    {
        std::lock_guard<std::mutex> lock(imgMutex());
        m_frame.release();
    }
    m_resized.release();
    m_opened = false;
    m_videoPath.clear();
    m_width = 640;
    m_height = 480;
    m_state = CaptureState_Reset;
    m_cameraId = kFirstDeviceCode;
    m_frameCounter = 0;
    m_frameCount = 0;
    enumerateDevices();
}

int CameraController::enumerateDevices()
{
    mxTrace("Enumeraring videoinput devices ...\n");
    m_deviceNames.clear();
    m_deviceIndexes.clear();
    if (const std::vector<mxcv::TestCaptureDevice>* standIns = mxcv::testCaptureDevices()) {
        for (const mxcv::TestCaptureDevice& device : *standIns) {
            m_deviceIndexes.push_back(static_cast<int>(m_deviceNames.size()));
            m_deviceNames.push_back(device.name);
        }
        return 0;
    }
    for (const mxos::VideoDevice& device : mxos::videoDevices()) {
        m_deviceNames.push_back(device.name);
        m_deviceIndexes.push_back(device.index);
    }
    return 0;
}

bool CameraController::isOpened() const
{
    return m_capture && m_capture->isOpened();
}

int CameraController::timerInterval() const
{
    return m_timer ? m_timer->interval() : -1;
}

int CameraController::frameIntervalMs(double fps)
{
    if (!std::isfinite(fps) || fps <= 0.0)
        fps = 25.0;
    return std::max(1, static_cast<int>(1000.0 / fps));
}

QWidget* CameraController::dialogParent()
{
    if (m_dialogParent)
        return m_dialogParent->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return this;
}

void CameraController::warn(const QString& text)
{
    if (m_quiet)
        return;
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    Prompt::instance().warn(dialogParent(), tr("Error!"), text);
}

bool CameraController::selectVideoFile()
{
    const QString caption = tr("Select Video");
    // Qt on Linux separates patterns by spaces.
    const QString filter = QStringLiteral("allfiles (*.mp4 *.avi)");
    QString path;
    if (haveWidgets())
        path = Prompt::instance().openFileName(dialogParent(), caption, QString(), filter);
    if (path.isEmpty())
        return false;
    m_videoPath = path.toLocal8Bit().toStdString();
    m_sourceType = 1;
    return true;
}

void CameraController::initCamera()
{
    mxTrace("CameraController::initCamera\n");
    // A source opened before (play() after a failed start) is closed before another opens.
    stopThread();
    delete m_timer;
    m_timer = nullptr;
    m_state = CaptureState_Closed;
    try {
        m_capture = std::make_unique<mxcv::VideoCapture>();
        if (m_sourceType == 1) {
            if (m_videoPath.empty())
                selectVideoFile();
            if (m_videoPath.empty() || !openFile(*m_capture, m_videoPath)) {
                warn(tr("Can not open video file."));
                return;
            }
        } else {
            int position = m_cameraId >= kFirstDeviceCode ? m_cameraId - kFirstDeviceCode : m_cameraId;
            // The menu position maps to the device node's number (/dev/videoN).
            const int index = position >= 0 && position < static_cast<int>(m_deviceIndexes.size())
                ? m_deviceIndexes[static_cast<size_t>(position)]
                : position;
            if (index < 0 || !m_capture->open(index, cv::CAP_V4L2)) {
                // The device is named: the list may hold several alike.
                QString text = tr("Can not open Camera, Please Check is Camera exist?");
                if (position >= 0 && position < static_cast<int>(m_deviceNames.size())) {
                    const QString name = mx::verbatim(m_deviceNames[static_cast<size_t>(position)]);
                    if (!m_quiet)
                        StatusBarController::instance()->showMessage(
                            (name + QStringLiteral(": ") + text).toUtf8().toStdString(), kFailureMessageMs);
                    text += QLatin1Char('\n') + name;
                }
                warn(text);
                return;
            }
        }
        start();
    } catch (const std::exception&) {
        mxTrace("camera init error\n");
    }
}

bool CameraController::grabFrame()
{
    if (!isOpened())
        return false;
    cv::Mat frame;
    if (!m_capture->read(frame) || frame.empty())
        return false;
    std::lock_guard<std::mutex> lock(imgMutex());
    m_frame = frame;
    return true;
}

void CameraController::start()
{
    if (!isOpened()) {
        mxTrace("can not open camera!!!\n");
        m_state = CaptureState_Closed;
        return;
    }
    bool grabbed = false;
    for (int i = 0; i < kStartGrabs && !grabbed; ++i) {
        mxTrace("cvQueryFrame frame\n");
        grabbed = grabFrame();
        if (!grabbed)
            mxTrace("No captured frame\n");
    }
    if (!grabbed) {
        mxTrace("No captured frmae,init fail\n");
        // A source without frames is no source: close it so nothing reads from it.
        m_capture->release();
        m_state = CaptureState_Closed;
        return;
    }
    mxTrace("start timer\n");
    m_timer = new QTimer(this);
    m_frameCounter = 0;
    if (m_sourceType == 1) {
        const double fps = m_capture->get(cv::CAP_PROP_FPS);
        const double count = m_capture->get(cv::CAP_PROP_FRAME_COUNT);
        m_frameCount = std::isfinite(count) && count > 0.0 && count < std::numeric_limits<int>::max()
            ? static_cast<int>(count)
            : 0;
        m_timer->setInterval(frameIntervalMs(fps));
        connect(m_timer, &QTimer::timeout, this, &CameraController::QueryFrame);
    } else {
        m_state = CaptureState_Started;  // the thread loops until Closed
        m_thread = std::thread(&CameraController::captureLoop, this);
    }
    m_state = CaptureState_Started;
    m_opened = true;
    m_openSource = Source{m_sourceType, m_cameraId, m_videoPath};
}

void CameraController::captureLoop()
{
    {
        std::lock_guard<std::mutex> lock(imgMutex());
        if (m_frame.empty())
            return;
    }
    while (m_state != CaptureState_Closed) {
        // The camera's read paces the loop; a device that stopped delivering would spin.
        if (!grabFrame())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CameraController::stopThread()
{
    if (!m_thread.joinable())
        return;
    m_state = CaptureState_Closed;
    m_thread.join();
}

void CameraController::play()
{
    if (!m_opened)
        initCamera();
    if (m_state == CaptureState_Started || m_state == CaptureState_Paused) {
        if (m_timer)
            m_timer->start();
        m_state = CaptureState_Playing;
    }
}

void CameraController::stop()
{
    if (m_state != CaptureState_Playing)
        return;
    m_state = CaptureState_Paused;
    if (m_timer)
        m_timer->stop();
}

void CameraController::release()
{
    delete m_timer;
    m_timer = nullptr;
    m_state = CaptureState_Closed;
    // Joining replaces a fixed wait: the thread has left its grab when join returns.
    stopThread();
    if (isOpened()) {
        m_capture->set(cv::CAP_PROP_POS_FRAMES, 0);
        m_capture->release();
    }
}

bool CameraController::reopen()
{
    const bool hadSource = isOpened();
    const bool wasPlaying = isPlaying();
    const Source former = m_openSource;
    release();
    initCamera();
    if (isOpened())
        return true;
    // A choice that cannot be opened does not cost the user the source that worked.
    if (hadSource) {
        m_sourceType = former.type;
        m_cameraId = former.cameraId;
        m_videoPath = former.videoPath;
        m_quiet = true;
        initCamera();
        m_quiet = false;
        if (wasPlaying)
            play();
    }
    return false;
}

void CameraController::QueryFrame()
{
    if (m_state != CaptureState_Playing || m_sourceType != 1 || !isOpened())
        return;
    try {
        if (!grabFrame() && !grabFrame()) {
            // The frame count of some files is off by a few: an empty read also means the end.
            m_capture->set(cv::CAP_PROP_POS_FRAMES, 0);
            m_frameCounter = 0;
            grabFrame();
            return;
        }
        ++m_frameCounter;
        if (m_frameCounter == m_frameCount - 1) {
            m_capture->set(cv::CAP_PROP_POS_FRAMES, 0);
            m_frameCounter = 0;
        }
    } catch (const std::exception&) {
        mxTrace(" CameraController::QueryFrame error\nd");
    }
}

cv::Mat CameraController::getFrame()
{
    if (m_frame.empty())
        return cv::Mat();
    if (m_frame.cols == m_width)
        return m_frame;
    if (m_resized.empty() || m_resized.cols != m_width || m_resized.type() != m_frame.type())
        m_resized.create(m_height, m_width, m_frame.type());
    cv::resize(m_frame, m_resized, m_resized.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return m_resized;
}
