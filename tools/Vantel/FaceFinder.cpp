#include "FaceMask.h"

#include <algorithm>
#include <fstream>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>

#include "platform/tavo/mxlandmarks.h"

namespace vantel {

struct FaceFinder::Impl
{
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;  // read on the first face found: most of the model file
    bool predictorLoaded = false;
};

bool FaceFinder::load(const std::string& modelPath, std::string& error)
{
    auto impl = std::make_shared<Impl>();
    try {
        std::ifstream in(modelPath, std::ios::binary);
        if (!in) {
            error = "cannot read face model " + modelPath;
            return false;
        }
        // The model starts with its version and its mean shape (in units of the face box).
        int version = 0;
        dlib::matrix<float, 0, 1> mean;
        dlib::deserialize(version, in);
        dlib::deserialize(mean, in);
        if (mean.size() != 2 * MX_LANDMARK_DETECTED) {
            error = "face model is not a 68-point model: " + modelPath;
            return false;
        }
        float detected[2 * MX_LANDMARK_DETECTED];
        for (long i = 0; i < mean.size(); ++i)
            detected[i] = mean(i);
        mxLandmarksFrom68(detected, m_mean.data());
    } catch (const std::exception& e) {
        error = "cannot read face model " + modelPath + ": " + e.what();
        return false;
    }
    m_impl = impl;
    m_modelPath = modelPath;
    return true;
}

bool FaceFinder::loadPredictor(std::string& error) const
{
    if (m_impl->predictorLoaded)
        return true;
    try {
        std::ifstream in(m_modelPath, std::ios::binary);
        dlib::deserialize(m_impl->predictor, in);
    } catch (const std::exception& e) {
        error = "cannot read face model " + m_modelPath + ": " + e.what();
        return false;
    }
    m_impl->predictorLoaded = true;
    return true;
}

FaceFinder::Result FaceFinder::find(const cv::Mat& bgr, FaceFound& face, std::string& error) const
{
    if (!m_impl || bgr.empty())
        return Result::NoFace;
    // The detector finds faces of about 80 pixels and more: small photos get a second look at
    // twice the size, large ones are searched at about 1600 pixels (a camera photo at full size
    // takes long and gains nothing). The landmarks are then placed on the photo at that scale.
    const int longest = std::max(bgr.cols, bgr.rows);
    const std::vector<double> scales = longest > 1600 ? std::vector<double>{1600.0 / longest}
                                                       : std::vector<double>{1.0, 2.0};
    for (double scale : scales) {
        cv::Mat img;
        if (scale == 1.0)
            img = bgr.isContinuous() ? bgr : bgr.clone();
        else
            cv::resize(bgr, img, cv::Size(), scale, scale, scale > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);
        dlib::cv_image<dlib::bgr_pixel> view(img);
        const std::vector<dlib::rectangle> boxes = m_impl->detector(view);
        if (boxes.empty())
            continue;
        const dlib::rectangle box = *std::max_element(boxes.begin(), boxes.end(),
            [](const dlib::rectangle& a, const dlib::rectangle& b) { return a.area() < b.area(); });
        if (!loadPredictor(error))
            return Result::ModelError;
        const dlib::full_object_detection shape = m_impl->predictor(view, box);
        if (shape.num_parts() != MX_LANDMARK_DETECTED) {
            error = "face model is not a 68-point model: " + m_modelPath;
            return Result::ModelError;
        }
        const float s = static_cast<float>(scale);
        float detected[2 * MX_LANDMARK_DETECTED];
        for (unsigned long i = 0; i < shape.num_parts(); ++i) {
            detected[2 * i] = static_cast<float>(shape.part(i).x()) / s;
            detected[2 * i + 1] = static_cast<float>(shape.part(i).y()) / s;
        }
        mxLandmarksFrom68(detected, face.points.data());
        face.box = cv::Rect2f(static_cast<float>(box.left()) / s, static_cast<float>(box.top()) / s,
                              static_cast<float>(box.width()) / s, static_cast<float>(box.height()) / s);
        return Result::Found;
    }
    return Result::NoFace;
}

} // namespace vantel
