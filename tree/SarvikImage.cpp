/*
 * Scales a picture to cover 380 x 670 pixels and cuts out that size, centred horizontally and
 * anchored at the top; roiGeometry works out the sizes, and writeRoi loads, resizes, crops and
 * writes, turning decode and OpenCV failures into an error message.
 */
#include "tree/SarvikImage.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include "platform/io/CvIo.h"
#include <opencv2/imgproc.hpp>

bool SarvikImage::roiGeometry(int cols, int rows, Roi& roi)
{
    if (cols <= 0 || rows <= 0)
        return false;
    // For a 760 x 670 picture: s = max(0.5, 1) = 1, scaled size 760 x 670, crop x = (760 - 380) /
    // 2 = 190.
    const double s = std::max(double(kWidth) / cols, double(kHeight) / rows);
    // Truncating cols * s can come out one pixel short of the crop; round and never go below it.
    roi.scaledWidth = std::max(kWidth, int(std::lround(cols * s)));
    roi.scaledHeight = std::max(kHeight, int(std::lround(rows * s)));
    roi.x = int((roi.scaledWidth - kWidth) * 0.5);
    roi.y = 0;
    roi.width = kWidth;
    roi.height = kHeight;
    return true;
}

bool SarvikImage::writeRoi(const std::string& src, const std::string& dst, std::string& error)
{
    cv::Mat image;
    try {
        image = mxcv::imread(src, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        // A decode exception is treated like an empty image and reported as a load failure.
        image.release();
    }
    Roi roi;
    if (image.empty() || !roiGeometry(image.cols, image.rows, roi)) {
        error = "Can not load image:" + src;
        return false;
    }
    try {
        cv::Mat scaled;
        cv::resize(image, scaled, cv::Size(roi.scaledWidth, roi.scaledHeight), 0, 0, cv::INTER_LINEAR);
        // The crop is a view into scaled, not a copy.
        const cv::Mat crop = scaled(cv::Rect(roi.x, roi.y, roi.width, roi.height));
        if (!mxcv::imwrite(dst, crop)) {
            error = "Can not write image:" + dst;
            return false;
        }
    } catch (const cv::Exception& e) {
        error = std::string("Can not write image:") + dst + " (" + e.what() + ")";
        return false;
    }
    return true;
}
