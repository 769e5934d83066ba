// The tracker's shape model against dlib's own predictor reading the same model file: the same
// points on real faces from the detector's box and from boxes a tracker gives (moved, scaled,
// partly outside the picture), and a clear refusal of files that are not such a model. The
// tracker's detector of large faces against dlib's detector on the whole picture.
#include "platform/tavo/FaceTracker.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 68-point landmark model file that dlib's predictor and tavo::ShapeModel both read in the
// fixture. The last test also cuts and alters its first 4096 bytes to make files that must be
// refused.
const std::string kModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
// The folder of OpenCV's sample pictures and video. Every test asserts that what it reads here is
// not empty, so a missing package fails with a message instead of comparing empty pictures.
const std::string kData = "/usr/share/doc/opencv-doc/examples/data/";

// Turns the three-channel BGR that cv::imread and VideoCapture give into one 8-bit channel. That
// is the form that dlib::cv_image<unsigned char>, ShapeModel::fit and LargeFaceFinder::find read.
cv::Mat grey(const cv::Mat& bgr)
{
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

// Gives frame `index`, counted from 0, by reading every frame up to it in turn and keeping the
// last one read. For example, index 100 reads 101 frames. If the video ends sooner or cannot be
// opened, the loop stops at the first failed read and the caller sees an empty Mat.
cv::Mat videoFrame(const std::string& name, int index)
{
    cv::VideoCapture cap(kData + name);
    cv::Mat m;
    // `i <= index` is tested first, so no frame is read past the wanted one.
    for (int i = 0; i <= index && cap.read(m); ++i) {
    }
    return m;
}

// Loads the model once for the whole suite into both predictors. Every test of the fixture then
// compares the two on the same parsed file.
class TavoTrackModel : public ::testing::Test
{
protected:
    // dlib::deserialize throws on a bad file. ShapeModel::load instead returns false and writes
    // its reason into `why`, which the assertion prints.
    static void SetUpTestSuite()
    {
        s_reference = new dlib::shape_predictor;
        dlib::deserialize(kModel) >> *s_reference;
        s_model = new tavo::ShapeModel;
        std::string why;
        ASSERT_TRUE(s_model->load(kModel, &why)) << why;
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_model;
    }
    // Null until SetUpTestSuite runs. Each is owned by the suite and deleted in TearDownTestSuite.
    inline static dlib::shape_predictor* s_reference = nullptr;
    inline static tavo::ShapeModel* s_model = nullptr;
};

TEST_F(TavoTrackModel, FitsTheSamePointsAsDlibsPredictor)
{
    struct Picture
    {
        const char* what;
        cv::Mat grey;
    };
    const std::vector<Picture> pictures = {{"messi5.jpg", grey(cv::imread(kData + "messi5.jpg"))},
                                           {"Megamind.avi frame 100", grey(videoFrame("Megamind.avi", 100))}};
    // Boxes relative to the detector's: offset of the centre and scale, in box sizes.
    struct Box
    {
        // dx and dy move the box's centre by fractions of the detected box's width and height.
        // Scale multiplies both sides.
        double dx, dy, scale;
    };
    // Worked example: with a 100-pixel box centred at (200, 150), {-0.2, 0.2, 1.25} gives a
    // 125-pixel box centred at (180, 170). Its edges 117.5, 107.5, 242.5 and 232.5 are rounded by
    // std::lround to (118, 108, 243, 233). {-3.0, 0, 1} puts the box three widths to the left, and
    // {0, 0, 4} makes it four times the size.
    const Box boxes[] = {{0, 0, 1}, {0.15, -0.1, 1}, {-0.2, 0.2, 1.25}, {0.05, 0.05, 0.8}, {-3.0, 0, 1}, {0, 0, 4}};
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    for (const Picture& p : pictures) {
        ASSERT_FALSE(p.grey.empty()) << p.what << ": opencv-doc is needed";
        // The rows must be contiguous: cv_image wraps the Mat, and fit and find get only g.data
        // with g.cols as the row length. The clone makes a contiguous copy when the Mat is a view.
        const cv::Mat g = p.grey.isContinuous() ? p.grey : p.grey.clone();
        const dlib::cv_image<unsigned char> img(g);
        std::vector<dlib::rectangle> faces = detector(img);
        if (faces.empty()) {
            // Small faces are found on the doubled picture.
            dlib::array2d<unsigned char> up;
            // pyramid_up doubles the picture, so the detector sees small faces at twice their
            // size. Integer division halves the boxes back into the original picture's
            // coordinates.
            dlib::pyramid_up(img, up, dlib::pyramid_down<2>());
            for (const dlib::rectangle& r : detector(up))
                faces.emplace_back(r.left() / 2, r.top() / 2, r.right() / 2, r.bottom() / 2);
        }
        ASSERT_FALSE(faces.empty()) << p.what;
        for (const Box& b : boxes) {
            // Only the first face found is used, for every box.
            const dlib::rectangle& f = faces.front();
            const double w = f.width() * b.scale, h = f.height() * b.scale;
            const double cx = dlib::center(f).x() + b.dx * f.width(), cy = dlib::center(f).y() + b.dy * f.height();
            const dlib::rectangle box(std::lround(cx - w / 2), std::lround(cy - h / 2), std::lround(cx + w / 2),
                                      std::lround(cy + h / 2));
            const dlib::full_object_detection want = (*s_reference)(img, box);
            // kParts points stored as x, y pairs, so point i is at [2 * i] and [2 * i + 1].
            std::vector<float> got(2 * tavo::ShapeModel::kParts);
            s_model->fit(g.data, g.cols, g.rows, box.left(), box.top(), box.right(), box.bottom(), got.data());
            // dlib rounds its points to whole pixels; ours are the same sums unrounded.
            double worst = 0;
            for (int i = 0; i < tavo::ShapeModel::kParts; ++i)
                worst = std::max<double>(worst, std::hypot(got[2 * i] - want.part(i).x(), got[2 * i + 1] - want.part(i).y()));
            // 0.7072 is just above sqrt(0.5) ≈ 0.7071. That is how far an unrounded point can lie
            // from its nearest whole pixel, half a pixel on each axis, so only rounding may
            // separate the two fits.
            EXPECT_LE(worst, 0.7072) << p.what << ", box offset (" << b.dx << ", " << b.dy << ") scale " << b.scale;
        }
    }
}

TEST(TavoLargeFaceFinder, GivesTheWholePicturesBoxesOfTheLargeFaces)
{
    // Video frames at the preview's 1280 x 720 and 640 x 480 and at their own size, and a
    // picture with one face large and one small (the small one's box must not be needed for the
    // large one's).
    std::vector<std::pair<std::string, cv::Mat>> pictures;
    // Three frames, each enlarged to 1280 x 720 and shrunk with INTER_AREA to 640 x 480. Frame 100
    // is also kept at its own size.
    for (int index : {40, 100, 180}) {
        const cv::Mat frame = videoFrame("Megamind.avi", index);
        ASSERT_FALSE(frame.empty()) << "opencv-doc's Megamind.avi is needed";
        cv::Mat large, small;
        cv::resize(frame, large, cv::Size(1280, 720));
        pictures.emplace_back("Megamind.avi frame " + std::to_string(index) + " at 1280 x 720", grey(large));
        cv::resize(frame, small, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        pictures.emplace_back("Megamind.avi frame " + std::to_string(index) + " at 640 x 480", grey(small));
        if (index == 100)
            pictures.emplace_back("Megamind.avi frame 100", grey(frame));
    }
    {
        const cv::Mat frame = grey(videoFrame("Megamind.avi", 100));
        // A flat grey canvas (level 90). The big copy spans x 20..899 and the small one starts at
        // x 910, so the two faces never overlap and both fit inside 1280 x 720.
        cv::Mat two(720, 1280, CV_8UC1, cv::Scalar(90)), big, small;
        cv::resize(frame, big, cv::Size(880, 660));
        cv::resize(frame, small, cv::Size(360, 264));
        big.copyTo(two(cv::Rect(20, 30, big.cols, big.rows)));
        small.copyTo(two(cv::Rect(910, 400, small.cols, small.rows)));
        pictures.emplace_back("one face large, one small", two);
    }

    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    // The longer side of a box, compared with the minSide that find is given.
    auto side = [](const dlib::rectangle& r) { return static_cast<long>(std::max(r.width(), r.height())); };
    for (bool beside : {false, true}) {
        tavo::LargeFaceFinder finder(beside);
        for (const auto& [what, picture] : pictures) {
            ASSERT_FALSE(picture.empty()) << what << ": opencv-doc is needed";
            const cv::Mat g = picture.isContinuous() ? picture : picture.clone();
            const std::vector<dlib::rectangle> all = detector(dlib::cv_image<unsigned char>(g));
            ASSERT_FALSE(all.empty()) << what;
            // 0 asks for faces of every size. Each other entry is exactly one detected face's
            // side, so that face sits right at the threshold.
            std::vector<long> sizes{0};
            for (const dlib::rectangle& r : all)
                sizes.push_back(side(r));
            for (long minSide : sizes) {
                bool whole = false;
                std::vector<dlib::rectangle> got;
                for (const tavo::LargeFaceFinder::Box& b : finder.find(g.data, g.cols, g.rows, minSide, &whole))
                    got.emplace_back(b.left, b.top, b.right, b.bottom);
                const std::string where = what + ", faces from " + std::to_string(minSide) + " pixels"
                                          + (beside ? ", on threads" : "");
                // With no size limit, find must report that it searched the whole picture. It must
                // also give the detector's boxes in the same order, since vector equality checks
                // order.
                if (minSide == 0) {
                    EXPECT_TRUE(whole) << where;
                    EXPECT_EQ(got, all) << where;
                    continue;
                }
                // Looked for only around where a followed face's points put it (the box moved
                // and grown a little, as from a frame before): the box there is the whole
                // picture's.
                for (const dlib::rectangle& r : all) {
                    if (side(r) != minSide)
                        continue;
                    // Worked example: for a 160-pixel face, d = 10. The box's left edge moves 10
                    // right and its right edge 20, while its top and bottom each move 10 outward.
                    const long d = side(r) / 16;
                    const std::vector<tavo::LargeFaceFinder::Box> near{{r.left() + d, r.top() - d, r.right() + 2 * d, r.bottom() + d}};
                    // Starts true so that only find itself can clear it.
                    bool nearWhole = true;
                    const dlib::rectangle want(r.left() + d, r.top() - d, r.right() + 2 * d, r.bottom() + d);
                    double best = 0;
                    dlib::rectangle found;
                    for (const tavo::LargeFaceFinder::Box& b : finder.find(g.data, g.cols, g.rows, minSide, &nearWhole, &near)) {
                        const dlib::rectangle box(b.left, b.top, b.right, b.bottom);
                        // Intersection area over the area of the smallest rectangle holding both,
                        // which is what dlib's rectangle + rectangle gives. If no box overlaps,
                        // `found` stays the default empty rectangle and the check below fails.
                        const double o = static_cast<double>(box.intersect(want).area()) / static_cast<double>((box + want).area());
                        if (o > best) {
                            best = o;
                            found = box;
                        }
                    }
                    // A search limited to the given boxes must not report the whole picture as
                    // searched.
                    EXPECT_FALSE(nearWhole) << where;
                    EXPECT_EQ(found, r) << where << ": around " << want;
                }
                // Exact equality of all four edges, so a box off by one pixel counts as missing.
                auto has = [](const std::vector<dlib::rectangle>& in, const dlib::rectangle& r) {
                    return std::find(in.begin(), in.end(), r) != in.end();
                };
                // Every whole-picture box of at least minSide must be returned, and every returned
                // box of at least minSide must be a whole-picture box. Returned boxes smaller than
                // minSide are left unchecked.
                for (const dlib::rectangle& r : all)
                    EXPECT_TRUE(side(r) < minSide || has(got, r)) << where << ": the whole picture's box " << r << " is missing";
                for (const dlib::rectangle& r : got)
                    EXPECT_TRUE(side(r) < minSide || has(all, r)) << where << ": " << r << " is no box of the whole picture";
            }
        }
    }
}

TEST(TavoLargeFaceFinder, WithTheThresholdMovedGivesTheDetectorsOwnBoxes)
{
    // A small face's neighbourhood as the tracker looks at it (twice the face's size, enlarged
    // until the face is about 110 pixels), a crop of odd size, and a whole frame; the threshold
    // moved down as for a face known to be there, and up.
    std::vector<std::pair<std::string, cv::Mat>> pictures;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    for (int index : {20, 60, 100}) {
        const cv::Mat frame = grey(videoFrame("Megamind.avi", index));
        ASSERT_FALSE(frame.empty()) << "opencv-doc's Megamind.avi is needed";
        const std::vector<dlib::rectangle> faces = detector(dlib::cv_image<unsigned char>(frame));
        ASSERT_FALSE(faces.empty()) << "frame " << index;
        const dlib::rectangle& face = faces.front();
        const long side = static_cast<long>(std::max(face.width(), face.height()));
        // A square twice the face's longer side, starting half a side above and to the left of the
        // face, intersected with the frame so a face near an edge still gives a valid crop.
        const cv::Rect around = cv::Rect(face.left() - side / 2, face.top() - side / 2, 2 * side, 2 * side) & cv::Rect(0, 0, frame.cols, frame.rows);
        cv::Mat crop;
        // Scaling by 110 / side brings the face to about 110 pixels. For example, a 55-pixel face
        // is doubled, so its 110-pixel square grows to 220 x 220.
        cv::resize(frame(around), crop, cv::Size(), 110.0 / side, 110.0 / side, cv::INTER_NEAREST);
        pictures.emplace_back("the neighbourhood of the face on frame " + std::to_string(index), crop);
        // An odd-sized crop starting 20 pixels left of and 10 above the face, clipped to the
        // frame. The clone gives it rows of its own.
        pictures.emplace_back("frame " + std::to_string(index) + ", 131 x 97 around the face",
                              frame(cv::Rect(face.left() - 20, face.top() - 10, 131, 97) & cv::Rect(0, 0, frame.cols, frame.rows)).clone());
        if (index == 100)
            pictures.emplace_back("frame 100", frame);
    }
    for (bool beside : {false, true}) {
        tavo::LargeFaceFinder finder(beside);
        for (const auto& [what, picture] : pictures)
            for (double adjust : {-0.3, -0.6, 0.2}) {
                const cv::Mat g = picture.isContinuous() ? picture : picture.clone();
                const std::vector<dlib::rectangle> want = detector(dlib::cv_image<unsigned char>(g), adjust);
                bool whole = false;
                std::vector<dlib::rectangle> got;
                // minSide 0 and no boxes to search near, so the whole picture is searched.
                for (const tavo::LargeFaceFinder::Box& b : finder.find(g.data, g.cols, g.rows, 0, &whole, nullptr, adjust))
                    got.emplace_back(b.left, b.top, b.right, b.bottom);
                const std::string where = what + ", threshold moved by " + std::to_string(adjust) + (beside ? ", on threads" : "");
                EXPECT_TRUE(whole) << where;
                EXPECT_EQ(got, want) << where;
                // rfind with position 0 tests for a prefix. A face is demanded only on the
                // enlarged neighbourhoods, and only with the threshold lowered.
                if (adjust < 0 && what.rfind("the neighbourhood", 0) == 0)
                    EXPECT_FALSE(want.empty()) << where << ": the face is to be found there";
            }
    }
}

TEST(TavoTrackModelFile, FilesThatAreNoShapeModelAreRefusedWithAReason)
{
    mxtest::TempRoot root;
    std::ifstream in(kModel, std::ios::binary);
    std::string head(4096, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    // Checks that the model can be read and is at least 4096 bytes long, since every bad file
    // below is built from these bytes.
    ASSERT_EQ(in.gcount(), 4096) << "libdlib-data's shape model is needed";
    // The model's own bytes under another format version.
    std::ostringstream other;
    // Writes the integer 2 in dlib's serialized form. Its bytes replace the same number of leading
    // bytes of the model's head, and the rest stays as it was, so the file is still 4096 bytes.
    dlib::serialize(2, other);
    const std::string otherVersion = other.str() + head.substr(other.str().size());
    // A path that is only named, never written, then the model cut at 4096 bytes, a line of text,
    // an empty file and the head with altered leading bytes.
    for (const std::string& path : {root.file("missing.dat"), root.write("truncated.dat", head),
                                    root.write("text.dat", "not a model at all\n"), root.write("empty.dat", ""),
                                    root.write("version.dat", otherVersion)}) {
        tavo::ShapeModel model;
        std::string why;
        EXPECT_FALSE(model.load(path, &why)) << path;
        // Each failed load must leave the model unloaded and give a non-empty reason.
        EXPECT_FALSE(model.loaded()) << path;
        EXPECT_FALSE(why.empty()) << path;
    }
}

} // namespace
