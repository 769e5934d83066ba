#pragma once

// The PNG the packer hands to etcpack. The tool decodes it at once and the packer removes it
// afterwards (it stays only when the conversion fails), so it is written for speed: given no
// level, the image codec takes the Sub filter on every row and zlib's fastest level; zlib's
// default matching is asked for in place of the codec's run-length default. Next to level 1
// with a filter chosen per row, a 2048 x 2048 sprite atlas writes in about half the time and
// decodes in about two thirds of the instructions (undoing the Paeth rows that choice favours
// costs the most), for a file about 5% larger. Header-only: the packer links no part of the
// tool.

#include "platform/io/CvIo.h"
#include "core/ImageBuffer.h"
#include "tools/ExclusiveFile.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace etcpack {

/// Writes image (1, 3 or 4 bytes per pixel, as ImageBuffer holds them) to path as a PNG,
/// through a new file of an unused name renamed over the target. False when nothing usable was written.
inline bool writeHandOffPng(const ImageBuffer& image, const std::string& path)
{
    if (!image.isValid() || (image.channels != 1 && image.channels != 3 && image.channels != 4))
        return false;
    // The buffer's rows run bottom-first, a PNG's top-first.
    const cv::Mat bottomUp(image.height, image.width, CV_8UC(image.channels),
                           const_cast<unsigned char*>(image.data.data()));
    cv::Mat topDown;
    std::vector<unsigned char> bytes;
    try {
        cv::flip(bottomUp, topDown, 0);
        const std::vector<int> params{cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_DEFAULT};
        if (!mxcv::imencode(".png", topDown, bytes, params) || bytes.empty())
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // Never through a fixed name: a received project may hold a link at "<path>.part".
    return mxtool::writeFileExclusively(path, bytes.data(), bytes.size());
}

} // namespace etcpack
