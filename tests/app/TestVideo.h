#pragma once

// A short video file for the preview's capture: five plain frames, written with OpenCV.

#include <string>

#include <opencv2/videoio.hpp>

/// Writes the video at path; the path, or "" when no writer could be opened.
inline std::string writeVideo(const std::string& path)
{
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(160, 120));
    if (!writer.isOpened())
        return std::string();
    for (int i = 0; i < 5; ++i)
        writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 80, 120)));
    return path;
}
