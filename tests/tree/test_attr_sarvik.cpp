// The region of interest cut from a Sarvik image.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/TempRoot.h"
#include "tree/SarvikImage.h"

namespace {

TEST(SarvikRoi, GeometryStaysInsideTheScaledPicture)
{
    // Each case scales the picture to a height of 670 and centres a 380-wide crop: 2000x500 scales
    // by 1.34 to 2680x670, so x = (2680 - 380) / 2 = 1150.
    struct Case { int cols; int rows; int scaledW; int scaledH; int x; };
    const Case cases[] = {
        {1000, 1000, 670, 670, 145},
        {2000, 500, 2680, 670, 1150},
        {380, 670, 380, 670, 0},
    };
    for (const Case& c : cases) {
        SarvikImage::Roi roi;
        ASSERT_TRUE(SarvikImage::roiGeometry(c.cols, c.rows, roi));
        EXPECT_EQ(roi.scaledWidth, c.scaledW) << c.cols << "x" << c.rows;
        EXPECT_EQ(roi.scaledHeight, c.scaledH) << c.cols << "x" << c.rows;
        EXPECT_EQ(roi.x, c.x) << c.cols << "x" << c.rows;
    }
    // Sizes where truncation would leave the picture one pixel short of the crop.
    for (int rows : {81, 1131, 1306}) {
        for (int cols : {169, 1131, 100, 3000}) {
            SarvikImage::Roi roi;
            ASSERT_TRUE(SarvikImage::roiGeometry(cols, rows, roi));
            EXPECT_GE(roi.scaledHeight, roi.y + roi.height) << cols << "x" << rows;
            EXPECT_GE(roi.scaledWidth, roi.x + roi.width) << cols << "x" << rows;
            EXPECT_GE(roi.x, 0);
        }
    }
    SarvikImage::Roi roi;
    // A picture with zero columns has no geometry, so roiGeometry reports failure rather than
    // filling roi.
    EXPECT_FALSE(SarvikImage::roiGeometry(0, 10, roi));
}

TEST(SarvikRoi, WritesTheCropAndRefusesBrokenImages)
{
    mxtest::TempRoot root;
    const std::string src = root.file("wide.png");
    // A 169x81 four-channel picture is scaled up, so the written crop still comes out 380 wide and
    // 670 high.
    ASSERT_TRUE(cv::imwrite(src, cv::Mat(81, 169, CV_8UC4, cv::Scalar(10, 20, 30, 255))));
    std::string error;
    ASSERT_TRUE(SarvikImage::writeRoi(src, root.file("wide_roi.png"), error)) << error;
    const cv::Mat out = cv::imread(root.file("wide_roi.png"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(out.cols, 380);
    EXPECT_EQ(out.rows, 670);

    // Bytes that are not a JPEG fail to decode, and the error gives the path after a fixed prefix.
    const std::string broken = root.write("broken.jpg", "not a jpeg");
    EXPECT_FALSE(SarvikImage::writeRoi(broken, root.file("x_roi.jpg"), error));
    EXPECT_EQ(error, "Can not load image:" + broken);
    // A path that was never written fails too; only the result is checked, not the error text.
    EXPECT_FALSE(SarvikImage::writeRoi(root.file("missing.jpg"), root.file("y_roi.jpg"), error));
}

} // namespace
