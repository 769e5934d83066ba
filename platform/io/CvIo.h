#pragma once

// OpenCV's picture files and video capture, loaded on first use. The editor's first window needs
// neither, and the libraries behind them (image formats, FFmpeg, GStreamer, camera stacks) are
// more than half of all it would otherwise load at start-up. The calls below have OpenCV's
// signatures; the first one loads the module libmx_cvio.so from the runtime's bins/ folder. When
// the module cannot be loaded, each call fails the way OpenCV's do for an unreadable file (empty
// picture, false, closed capture) and one message says why.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace mxcv {

/// True when the module is (or can now be) loaded.
bool available();
/// Empty when the module is loaded; otherwise why pictures in the formats it reads and writes
/// (JPEG, BMP, PNG written) cannot be handled: the module's name and that it could not be loaded.
std::string unavailableReason();

cv::Mat imread(const std::string &filename, int flags = 1);
bool imwrite(const std::string &filename, cv::InputArray img, const std::vector<int> &params = {});
cv::Mat imdecode(cv::InputArray buf, int flags);
bool imencode(const std::string &ext, cv::InputArray img, std::vector<uchar> &buf,
              const std::vector<int> &params = {});

/// A video source (file or camera) with the members of cv::VideoCapture the editor uses.
class VideoCapture
{
public:
    VideoCapture();
    ~VideoCapture();
    VideoCapture(const VideoCapture &) = delete;
    VideoCapture &operator=(const VideoCapture &) = delete;

    bool open(const std::string &filename, int apiPreference);
    bool open(int index, int apiPreference);
    bool isOpened() const;
    bool read(cv::OutputArray image);
    double get(int propId) const;
    bool set(int propId, double value);
    void release();

private:
    void *m_capture = nullptr;
    /// A stand-in camera (see mxTestCaptureDevices): its file starts again at its end, and its
    /// frames come at the file's rate as a camera's do.
    bool m_looping = false;
    std::chrono::steady_clock::time_point m_nextFrame;
    std::chrono::milliseconds m_frameTime{40};
};

/// A stand-in for a capture device (see mxTestCaptureDevices): the name the camera list shows, and
/// the video file whose frames it delivers (none: the device cannot be opened).
struct TestCaptureDevice
{
    std::string name;
    std::string videoPath;
};

/// Test hook: while on, this machine's capture devices are `devices` in place of the system's.
/// The camera list names them in this order, device N at index N; opening camera N opens the
/// video file of devices[N] with its end looped back to its start, as a camera never ends; an
/// index past the list or a device without a file does not open. Off gives the system's devices
/// back. The shipped editor never switches it on.
void mxTestCaptureDevices(bool on, std::vector<TestCaptureDevice> devices = {});
/// The stand-in devices while the hook is on; null otherwise.
const std::vector<TestCaptureDevice> *testCaptureDevices();

/// The module's entry points, in the order the module fills them.
struct Table
{
    int version;
    cv::Mat (*imread)(const std::string &, int);
    bool (*imwrite)(const std::string &, cv::InputArray, const std::vector<int> &);
    cv::Mat (*imdecode)(cv::InputArray, int);
    bool (*imencode)(const std::string &, cv::InputArray, std::vector<uchar> &, const std::vector<int> &);
    void *(*captureNew)();
    void (*captureDelete)(void *);
    bool (*captureOpenFile)(void *, const std::string &, int);
    bool (*captureOpenIndex)(void *, int, int);
    bool (*captureIsOpened)(const void *);
    bool (*captureRead)(void *, cv::OutputArray);
    double (*captureGet)(const void *, int);
    bool (*captureSet)(void *, int, double);
    void (*captureRelease)(void *);
};

/// Layout number of Table; the loader refuses a module built with another.
constexpr int kTableVersion = 1;

} // namespace mxcv

/// The module's one exported symbol.
extern "C" const mxcv::Table *mx_cvio_table();
