#pragma once

#include <string>

/// The region of interest of a Sarvik image: the picture scaled to cover 380 x 670 pixels and
/// cut to that size around its horizontal centre (the part the phone shows).
class SarvikImage
{
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 670;

    /// Scaled size and crop rectangle for a picture of cols x rows pixels.
    struct Roi
    {
        int scaledWidth = 0;
        int scaledHeight = 0;
        int x = 0;
        int y = 0;
        int width = kWidth;
        int height = kHeight;
    };

    /// Scale s = max(380 / cols, 670 / rows); the scaled sides are rounded to the nearest pixel
    /// and never fall below 380 x 670, so the crop at x = (scaled width - 380) / 2, y = 0 always
    /// lies inside. False for an empty picture.
    static bool roiGeometry(int cols, int rows, Roi& roi);

    /// Reads src with all its channels, scales it (linear) and writes the 380 x 670 crop to dst.
    /// False with a message in error when src does not decode or dst cannot be written.
    static bool writeRoi(const std::string& src, const std::string& dst, std::string& error);
};
