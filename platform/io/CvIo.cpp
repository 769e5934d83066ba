#include "platform/io/CvIo.h"
#include "platform/io/PlainPng.h"
#include "platform/os/Reason.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <csetjmp>

#include <opencv2/videoio.hpp>

#include <dlfcn.h>
#include <png.h>
#include <limits.h>
#include <unistd.h>

namespace mxcv {

namespace {

constexpr const char *kModule = "libmx_cvio.so";

/// The folder of the running program, with a trailing '/' (empty when unknown).
std::string programFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string p(buf, static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

const Table *load()
{
    // The runtime keeps our libraries in bins/ beside the program; programs of the build tree
    // (tests, benchmarks) sit in folders beside the runtime folder.
    const std::string here = programFolder();
    std::vector<std::string> candidates;
    if (!here.empty()) {
        candidates = {here + "bins/" + kModule, here + kModule};
        std::string up = here;
        for (int level = 0; level < 3; ++level) {
            up += "../";
            candidates.push_back(up + "runtime/bins/" + kModule);
        }
    }
    candidates.push_back(kModule);   // the program's own library path
    std::string errors;
    for (const std::string &c : candidates) {
        void *h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            if (const char *e = dlerror())
                errors += std::string("\n  ") + e;
            continue;
        }
        using Entry = const Table *(*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(h, "mx_cvio_table"));
        const Table *t = entry ? entry() : nullptr;
        if (t && t->version == kTableVersion)
            return t;
        errors += "\n  " + c + ": not a picture and video module of this version";
        dlclose(h);
    }
    std::fprintf(stderr, "Picture and video files cannot be read or written: %s could not be loaded:%s\n",
                 kModule, errors.c_str());
    return nullptr;
}

const Table *table()
{
    static std::once_flag once;
    static const Table *t = nullptr;
    std::call_once(once, [] { t = load(); });
    return t;
}

/// Reads PNG bytes the way OpenCV's own PNG reader does for IMREAD_UNCHANGED (same channel
/// order, channel count and depth, so the pixels are identical), without loading the module:
/// the pictures of a new window are PNG files. The plain ones are read by decodePlainPng, the rest
/// by libpng. False when libpng refuses the data.
bool decodePng(const unsigned char *data, std::size_t size, cv::Mat &out)
{
    if (decodePlainPng(data, size, out))
        return true;
    struct Source
    {
        const unsigned char *p;
        std::size_t left;
    } src{data, size};
    // Damage is handled by the caller (it asks OpenCV, which says why); warnings are not shown.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                             [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                             [](png_structp, png_const_charp) {});
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    cv::Mat image;   // declared before setjmp: its destructor must run after a longjmp too
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep to, png_size_t n) {
        auto *s = static_cast<Source *>(png_get_io_ptr(p));
        if (n > s->left)
            png_error(p, "cut off");
        std::memcpy(to, s->p, n);
        s->p += n;
        s->left -= n;
    });
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20 ||
        std::uint64_t(width) * height > (std::uint64_t(1) << 28))
        png_error(png, "size");
    int channels = 1;
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep trans = nullptr;
        int numTrans = 0;
        png_color_16p transValues = nullptr;
        png_get_tRNS(png, info, &trans, &numTrans, &transValues);
        channels = numTrans > 0 ? 4 : 3;
    } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        channels = 4;
    }
    const bool sixteen = bitDepth == 16;
    if (sixteen)
        png_set_swap(png);
    if (channels < 4)
        png_set_strip_alpha(png);
    else
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) && channels > 1)
        png_set_bgr(png);
    else if (channels > 1)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.create(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(sixteen ? CV_16U : CV_8U, channels));
    if (png_get_rowbytes(png, info) != image.cols * image.elemSize())
        png_error(png, "row size");
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.ptr(static_cast<int>(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out = image;
    return true;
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
    if (flags == -1 /* IMREAD_UNCHANGED */ && (kind == cv::_InputArray::MAT || kind == cv::_InputArray::STD_VECTOR)) {
        const cv::Mat bytes = buf.getMat();
        if (bytes.isContinuous() && bytes.depth() == CV_8U && bytes.channels() == 1 &&
            bytes.total() > sizeof kPngSignature &&
            std::memcmp(bytes.data, kPngSignature, sizeof kPngSignature) == 0) {
            // Refused as OpenCV refuses it, without first clearing a buffer of the length claimed.
            if (!pngChunksFitData(bytes.data, bytes.total()))
                return cv::Mat();
            cv::Mat decoded;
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
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<std::vector<TestCaptureDevice>> &testDevicesList()
{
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
    if (index >= 0 && index < static_cast<int>(devices->size()))
        path = (*devices)[static_cast<std::size_t>(index)].videoPath;
    return true;
}

} // namespace

void mxTestCaptureDevices(bool on, std::vector<TestCaptureDevice> devices)
{
    std::lock_guard<std::mutex> lock(testDevicesMutex());
    testDevicesList() = on ? std::make_unique<std::vector<TestCaptureDevice>>(std::move(devices)) : nullptr;
}

const std::vector<TestCaptureDevice> *testCaptureDevices()
{
    std::lock_guard<std::mutex> lock(testDevicesMutex());
    return testDevicesList().get();
}

VideoCapture::VideoCapture()
{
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
        m_frameTime = std::chrono::milliseconds(fps >= 1.0 && fps <= 1000.0 ? static_cast<int>(1000.0 / fps) : 40);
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
        m_nextFrame = std::chrono::steady_clock::now() + m_frameTime;
    }
    if (m_capture && table()->captureRead(m_capture, image))
        return true;
    if (m_looping && table()->captureSet(m_capture, cv::CAP_PROP_POS_FRAMES, 0)
        && table()->captureRead(m_capture, image))
        return true;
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
