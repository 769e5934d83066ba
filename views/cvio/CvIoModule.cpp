// The picture and video module (libmx_cvio.so): OpenCV's image codecs and video capture behind the
// table platform/io/CvIo.h loads on first use.
#include "platform/io/CvIo.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace {

// Casts the opaque handle that the table entries receive back to the capture object made by the
// factory entry. The const overload serves the read-only entries.
cv::VideoCapture *cap(void *p) { return static_cast<cv::VideoCapture *>(p); }
const cv::VideoCapture *cap(const void *p) { return static_cast<const cv::VideoCapture *>(p); }

// Entries follow the order the Table struct declares, starting with the version value. Each lambda
// forwards its arguments unchanged to the matching OpenCV call and returns that call's result.
const mxcv::Table kTable = {
    mxcv::kTableVersion,
    [](const std::string &f, int flags) { return cv::imread(f, flags); },
    [](const std::string &f, cv::InputArray img, const std::vector<int> &params) {
        return cv::imwrite(f, img, params);
    },
    [](cv::InputArray buf, int flags) { return cv::imdecode(buf, flags); },
    [](const std::string &ext, cv::InputArray img, std::vector<uchar> &buf, const std::vector<int> &params) {
        return cv::imencode(ext, img, buf, params);
    },
    []() -> void * { return new cv::VideoCapture(); },
    [](void *p) { delete cap(p); },
    [](void *p, const std::string &f, int api) { return cap(p)->open(f, api); },
    [](void *p, int index, int api) { return cap(p)->open(index, api); },
    [](const void *p) { return cap(p)->isOpened(); },
    [](void *p, cv::OutputArray image) { return cap(p)->read(image); },
    [](const void *p, int prop) { return cap(p)->get(prop); },
    [](void *p, int prop, double value) { return cap(p)->set(prop, value); },
    [](void *p) { cap(p)->release(); },
};

} // namespace

// Exported with C linkage and default visibility so it can be found by name. The returned address
// points at a static table that lives while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const mxcv::Table *mx_cvio_table()
{
    return &kTable;
}
