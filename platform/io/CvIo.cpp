#include "platform/io/CvIo.h"
#include "platform/io/PlainPng.h"
#include "platform/os/Reason.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <opencv2/videoio.hpp>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace mxcv {

namespace {

// The same name is used for every dlopen path and in both failure messages.
constexpr const char *kModule = "libmx_cvio.so";

/// The folder of the running program, with a trailing '/' (empty when unknown).
std::string programFolder()
{
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the count n; a failed or
    // empty result gives an empty folder, and only the bare module name is tried.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string p(buf, static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    // For example, /opt/app/editor gives /opt/app/.
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

const Table *load()
{
    // The runtime keeps our libraries in bins/ beside the program; programs of the build tree
    // (tests, benchmarks) sit in folders beside the runtime folder.
    const std::string here = programFolder();
    // For a folder /a/b/ the order is /a/b/bins/, /a/b/, then runtime/bins/ one, two and three
    // levels up; the first module that loads and has the right version wins.
    std::vector<std::string> candidates;
    if (!here.empty()) {
        candidates = {here + "bins/" + kModule, here + kModule};
        std::string up = here;
        for (int level = 0; level < 3; ++level) {
            up += "../";
            candidates.push_back(up + "runtime/bins/" + kModule);
        }
    }
    // A name without a slash makes dlopen search the system's library path.
    candidates.push_back(kModule);   // the program's own library path
    std::string errors;
    for (const std::string &c : candidates) {
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than
        // at a later call.
        void *h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            if (const char *e = dlerror())
                errors += std::string("\n  ") + e;
            continue;
        }
        using Entry = const Table *(*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(h, "mx_cvio_table"));
        const Table *t = entry ? entry() : nullptr;
        // A module without mx_cvio_table, or with another Table layout, is closed and the next
        // candidate is tried; a module that is accepted stays open because the table lives in it.
        if (t && t->version == kTableVersion)
            return t;
        errors += "\n  " + c + ": not a picture and video module of this version";
        dlclose(h);
    }
    // Printed at most once, because load runs only once.
    std::fprintf(stderr, "Picture and video files cannot be read or written: %s could not be loaded:%s\n",
                 kModule, errors.c_str());
    return nullptr;
}

const Table *table()
{
    static std::once_flag once;
    static const Table *t = nullptr;
    // Callers that arrive during the first load wait for it; a null result is kept like any other.
    std::call_once(once, [] { t = load(); });
    return t;
}

} // namespace

bool available()
{
    return table() != nullptr;
}

std::string unavailableReason()
{
    if (available())
        return std::string();
    return mx::Reason(mx::reasons::ImageCodecsMissing).arg(kModule);
}

cv::Mat imread(const std::string &filename, int flags)
{
    const Table *t = table();
    // With no module, the result is an empty Mat, as OpenCV returns for an unreadable file.
    return t ? t->imread(filename, flags) : cv::Mat();
}

bool imwrite(const std::string &filename, cv::InputArray img, const std::vector<int> &params)
{
    const Table *t = table();
    return t && t->imwrite(filename, img, params);
}

cv::Mat imdecode(cv::InputArray buf, int flags)
{
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const int kind = buf.kind();
    // The local reader applies only to flags -1 given as a Mat or vector, holding continuous
    // single-channel 8-bit data longer than kPngSignature that starts with its eight bytes.
    if (flags == -1 /* IMREAD_UNCHANGED */ && (kind == cv::_InputArray::MAT || kind == cv::_InputArray::STD_VECTOR)) {
        const cv::Mat bytes = buf.getMat();
        if (bytes.isContinuous() && bytes.depth() == CV_8U && bytes.channels() == 1 &&
            bytes.total() > sizeof kPngSignature &&
            std::memcmp(bytes.data, kPngSignature, sizeof kPngSignature) == 0) {
            // Read with libpng, as OpenCV reads it, without loading the module: the pictures of a
            // new window are PNG files. A file with a chunk longer than the data is refused as
            // OpenCV refuses it, without first clearing a buffer of the length claimed.
            if (!pngChunksFitData(bytes.data, bytes.total()))
                return cv::Mat();
            cv::Mat decoded;
            // When decodePng refuses the picture, the bytes fall through to the module's own
            // decoder.
            if (decodePng(bytes.data, bytes.total(), decoded))
                return decoded;
        }
    }
    const Table *t = table();
    return t ? t->imdecode(buf, flags) : cv::Mat();
}

bool imencode(const std::string &ext, cv::InputArray img, std::vector<uchar> &buf,
              const std::vector<int> &params)
{
    const Table *t = table();
    return t && t->imencode(ext, img, buf, params);
}

namespace {

std::mutex &testDevicesMutex()
{
    // Function statics are created on first use, so they exist before any caller needs them.
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<std::vector<TestCaptureDevice>> &testDevicesList()
{
    // Null means the hook is off; a non-null empty list means it is on with no devices, so every
    // index fails.
    static std::unique_ptr<std::vector<TestCaptureDevice>> devices;
    return devices;
}

/// True while stand-in devices are on; path is then camera index's file (empty: it fails).
bool testDevicesOn(int index, std::string &path)
{
    std::lock_guard<std::mutex> lock(testDevicesMutex());
    const auto &devices = testDevicesList();
    if (!devices)
        return false;
    path.clear();
    // An index outside the list leaves path empty, so the open fails instead of reaching the
    // system's cameras.
    if (index >= 0 && index < static_cast<int>(devices->size()))
        path = (*devices)[static_cast<std::size_t>(index)].videoPath;
    return true;
}

} // namespace

void mxTestCaptureDevices(bool on, std::vector<TestCaptureDevice> devices)
{
    std::lock_guard<std::mutex> lock(testDevicesMutex());
    // Switching on replaces any earlier list; switching off drops it.
    testDevicesList() = on ? std::make_unique<std::vector<TestCaptureDevice>>(std::move(devices)) : nullptr;
}

const std::vector<TestCaptureDevice> *testCaptureDevices()
{
    std::lock_guard<std::mutex> lock(testDevicesMutex());
    return testDevicesList().get();
}

VideoCapture::VideoCapture()
{
    // m_capture stays null without the module, and every member checks it before using the table.
    if (const Table *t = table())
        m_capture = t->captureNew();
}

VideoCapture::~VideoCapture()
{
    if (m_capture)
        table()->captureDelete(m_capture);
}

bool VideoCapture::open(const std::string &filename, int apiPreference)
{
    return m_capture && table()->captureOpenFile(m_capture, filename, apiPreference);
}

bool VideoCapture::open(int index, int apiPreference)
{
    m_looping = false;
    if (!m_capture)
        return false;
    std::string standIn;
    if (testDevicesOn(index, standIn)) {
        // The editor's own file readers: probing every backend would try camera libraries too.
        if (standIn.empty()
            || (!table()->captureOpenFile(m_capture, standIn, cv::CAP_FFMPEG)
                && !table()->captureOpenFile(m_capture, standIn, cv::CAP_OPENCV_MJPEG)))
            return false;
        m_looping = true;
        const double fps = table()->captureGet(m_capture, cv::CAP_PROP_FPS);
        // At 25 fps this gives 40 ms and at 30 fps 33 ms; a rate below 1 or above 1000, such as 0
        // from an unknown rate, gives 40 ms.
        m_frameTime = std::chrono::milliseconds(fps >= 1.0 && fps <= 1000.0 ? static_cast<int>(1000.0 / fps) : 40);
        // The first read is not delayed.
        m_nextFrame = std::chrono::steady_clock::now();
        return true;
    }
    return table()->captureOpenIndex(m_capture, index, apiPreference);
}

bool VideoCapture::isOpened() const
{
    return m_capture && table()->captureIsOpened(m_capture);
}

bool VideoCapture::read(cv::OutputArray image)
{
    if (m_looping) {
        std::this_thread::sleep_until(m_nextFrame);
        // The next frame is timed from when this one was taken, so a caller that falls behind gets
        // no burst of frames.
        m_nextFrame = std::chrono::steady_clock::now() + m_frameTime;
    }
    if (m_capture && table()->captureRead(m_capture, image))
        return true;
    if (m_looping && table()->captureSet(m_capture, cv::CAP_PROP_POS_FRAMES, 0)
        && table()->captureRead(m_capture, image))
        return true;
    // A failed read leaves the output empty.
    image.release();
    return false;
}

double VideoCapture::get(int propId) const
{
    return m_capture ? table()->captureGet(m_capture, propId) : 0.0;
}

bool VideoCapture::set(int propId, double value)
{
    return m_capture && table()->captureSet(m_capture, propId, value);
}

void VideoCapture::release()
{
    if (m_capture)
        table()->captureRelease(m_capture);
}

} // namespace mxcv
