// Face tracking on real pictures: landmarks that follow the face, stay still on a still face,
// keep their identifier, and go when the face goes; face actions read from the landmarks.
#include "TavoFixture.h"

#include "platform/tavo/FaceTracker.h"
#include "support/Landmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

using namespace tavotest;

namespace {

/// The picture moved right by dx and down by dy (the uncovered border is grey).
Rgba shifted(const Rgba& in, int dx, int dy)
{
    Rgba out = in;
    std::fill(out.px.begin(), out.px.end(), 128);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            if (x + dx >= 0 && x + dx < in.width && y + dy >= 0 && y + dy < in.height)
                std::copy_n(in.at(x, y), 4, out.at(x + dx, y + dy));
    return out;
}

std::vector<float> track(const Rgba& frame)
{
    std::vector<float> lm;
    render(frame, {}, 0, &lm);
    return lm;
}

/// The landmarks of face 0 once the picture, fed as a camera held on it would, shows a followed
/// face (empty when none was found in time).
std::vector<float> trackFound(const Rgba& picture)
{
    if (!feedUntilTracked(picture))
        return {};
    return track(picture);
}

/// The naive pipeline: the detector on the whole frame and the 68-point model in each of its
/// boxes, every frame. It is made of the detector finder and the shape model, each checked
/// against dlib's own elsewhere. The faces of a frame, 68 points each.
class Naive
{
public:
    Naive()
    {
        const char* path = std::getenv("MX_FACE_MODEL");
        m_loaded = m_model.load(path && *path ? path : "/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
    }
    bool loaded() const { return m_loaded; }
    std::vector<std::vector<float>> faces(const Rgba& f)
    {
        std::vector<unsigned char> grey(static_cast<size_t>(f.width) * f.height);
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = static_cast<unsigned char>((77 * f.px[4 * i] + 150 * f.px[4 * i + 1] + 29 * f.px[4 * i + 2]) >> 8);
        std::vector<std::vector<float>> out;
        for (const tavo::LargeFaceFinder::Box& b : m_finder.find(grey.data(), f.width, f.height, 0)) {
            out.emplace_back(136);
            m_model.fit(grey.data(), f.width, f.height, b.left, b.top, b.right, b.bottom, out.back().data());
        }
        return out;
    }

private:
    tavo::ShapeModel m_model;
    tavo::LargeFaceFinder m_finder{false};
    bool m_loaded = false;
};

/// Point errors against the naive pipeline (each face's mean distance over its eye distance)
/// within 0.04 on average and 0.06 on nine faces in ten.
void expectNearTheNaivePoints(std::vector<double> errors)
{
    ASSERT_FALSE(errors.empty());
    double mean = 0;
    for (double e : errors)
        mean += e / static_cast<double>(errors.size());
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(mean, 0.04);
    EXPECT_LE(errors[errors.size() * 9 / 10], 0.06);
}

/// The tracker's detector on its own thread, as in the preview, whatever the environment asks
/// for, while in scope; the tracker starts over on entry and exit.
class DetectionThread
{
public:
    DetectionThread()
    {
        const char* value = std::getenv("MX_TRACK_SYNC");
        m_had = value != nullptr;
        m_saved = value ? value : "";
        setenv("MX_TRACK_SYNC", "0", 1);
        mxTestReset();
    }
    ~DetectionThread()
    {
        if (m_had)
            setenv("MX_TRACK_SYNC", m_saved.c_str(), 1);
        else
            unsetenv("MX_TRACK_SYNC");
        mxTestReset();
    }
    DetectionThread(const DetectionThread&) = delete;
    DetectionThread& operator=(const DetectionThread&) = delete;

private:
    bool m_had = false;
    std::string m_saved;
};

using TavoTracking = MessiTest;

TEST_F(TavoTracking, StillFaceKeepsStillPointsAndItsIdentifier)
{
    std::vector<float> first = trackFound(*s_messi);
    ASSERT_EQ(mxIsTracking(), 1);
    ASSERT_EQ(first.size(), static_cast<size_t>(MX_LANDMARK_FLOATS));
    const int id = mxGetFaceIdentifier(0);
    // The layout: eyes above the nose tip, the nose tip above the mouth, the mouth above the chin,
    // the face's right eye on the image's left.
    auto y = [&](int i) { return first[2 * i + 1]; };
    EXPECT_LT(y(MX_LM_PUPIL_RIGHT), y(MX_LM_NOSE_TIP));
    EXPECT_LT(y(MX_LM_NOSE_TIP), y(MX_LM_MOUTH_CENTRE));
    EXPECT_LT(y(MX_LM_MOUTH_CENTRE), y(MX_LM_CHIN));
    EXPECT_LT(y(MX_LM_FOREHEAD), y(MX_LM_PUPIL_LEFT));
    EXPECT_LT(first[2 * MX_LM_EYE_RIGHT_OUTER], first[2 * MX_LM_EYE_LEFT_OUTER]);

    std::vector<float> prev = first;
    for (int frame = 1; frame < 8; ++frame) {
        const std::vector<float> now = track(*s_messi);
        ASSERT_EQ(mxIsTracking(), 1);
        EXPECT_EQ(mxGetFaceIdentifier(0), id);
        float moved = 0;
        for (int i = 0; i < MX_LANDMARK_COUNT; ++i)
            moved = std::max(moved, std::hypot(now[2 * i] - prev[2 * i], now[2 * i + 1] - prev[2 * i + 1]));
        if (frame >= 2) {
            EXPECT_LT(moved, 1.0f) << "frame " << frame;
        }
        prev = now;
    }
}

TEST_F(TavoTracking, PointsFollowAMovingFace)
{
    const std::vector<float> before = trackFound(*s_messi);
    ASSERT_FALSE(before.empty());
    const int id = mxGetFaceIdentifier(0);
    // A head moving at a brisk pace: 4 pixels right and 2 down a frame (a fifth of the eye
    // distance of this small face every frame), then still.
    std::vector<float> after;
    for (int i = 1; i <= 6; ++i)
        after = track(shifted(*s_messi, 4 * i, 2 * i));
    for (int i = 0; i < 3; ++i)
        after = track(shifted(*s_messi, 24, 12));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(mxGetFaceIdentifier(0), id);
    for (int p : {MX_LM_NOSE_TIP, MX_LM_PUPIL_LEFT, MX_LM_PUPIL_RIGHT, MX_LM_MOUTH_CENTRE}) {
        EXPECT_NEAR(after[2 * p] - before[2 * p], 24.0, 2.0) << p;
        EXPECT_NEAR(after[2 * p + 1] - before[2 * p + 1], 12.0, 2.0) << p;
    }
}

TEST_F(TavoTracking, ALargeAndASmallFaceEachFollowedAsItMoves)
{
    // The preview's tracker as shipped (its detector on a thread of its own): a face near the
    // camera and a small one farther off side by side, one moving at a brisk pace while the other
    // stays still, or both. Every point lands where its own face went, and each face keeps its
    // identifier.
    const std::vector<Rgba> video = loadFrames("Megamind.avi", 100, 1);
    ASSERT_EQ(video.size(), 1u) << "opencv-doc's Megamind.avi is needed";
    const Rgba& large = video.front();  // a face of some 140 pixels
    // The photo enlarged until its face is about as large as the detector's window: found on the
    // whole frame, it is still small.
    Rgba small;
    {
        cv::Mat in(s_messi->height, s_messi->width, CV_8UC4, s_messi->px.data()), out;
        cv::resize(in, out, cv::Size(), 1.7, 1.7, cv::INTER_LINEAR);
        small.width = out.cols;
        small.height = out.rows;
        small.px.assign(out.data, out.data + out.total() * 4);
    }
    constexpr int kMargin = 40;
    auto scene = [&](int largeX, int largeY, int smallX, int smallY) {
        Rgba out;
        out.width = large.width + small.width + 3 * kMargin;
        out.height = std::max(large.height, small.height) + 2 * kMargin;
        out.px.assign(static_cast<size_t>(out.width) * out.height * 4, 128);
        auto place = [&out](const Rgba& in, int left, int top) {
            for (int y = 0; y < in.height; ++y)
                std::copy_n(in.at(0, y), 4 * in.width, out.at(left, top + y));
        };
        place(large, kMargin + largeX, kMargin + largeY);
        place(small, 2 * kMargin + large.width + smallX, kMargin + smallY);
        return out;
    };
    // The points of both faces, the large one (on the left) first, and their identifiers.
    struct Seen
    {
        std::vector<float> points[2];
        int ids[2] = {-1, -1};
    };
    auto look = [&](const Rgba& frame) {
        render(frame, {});
        Seen seen;
        if (mxIsTracking() != 2)
            return seen;
        for (int k = 0; k < 2; ++k) {
            std::vector<float> lm(MX_LANDMARK_FLOATS);
            mxGetFaceInfo(k, "landmarks", lm.data(), MX_LANDMARK_FLOATS);
            const int which = lm[2 * MX_LM_NOSE_TIP] < kMargin + large.width ? 0 : 1;
            seen.points[which] = lm;
            seen.ids[which] = mxGetFaceIdentifier(k);
        }
        return seen;
    };
    struct Row
    {
        const char* what;
        bool largeMoves, smallMoves;
    };
    for (const Row& row : {Row{"the small face moves", false, true}, Row{"the large face moves", true, false}, Row{"both move", true, true}}) {
        SCOPED_TRACE(row.what);
        DetectionThread thread;
        mxSetMaxFaces(4);
        ASSERT_TRUE(feedUntilTracked(scene(0, 0, 0, 0), 2)) << "the two faces were not found";
        Seen before;
        for (int i = 0; i < 3; ++i)
            before = look(scene(0, 0, 0, 0));
        ASSERT_FALSE(before.points[0].empty() || before.points[1].empty());
        // The jaw from ear to ear: the detector's box of the one is well over 90 pixels, of the
        // other well under.
        auto span = [](const std::vector<float>& p) { return std::hypot(p[32] - p[0], p[33] - p[1]); };
        ASSERT_GT(span(before.points[0]), 100.0);
        ASSERT_LT(span(before.points[1]), 60.0);
        Seen after;
        for (int i = 1; i <= 9; ++i) {
            const int dx = 4 * std::min(i, 6), dy = 2 * std::min(i, 6);
            after = look(scene(row.largeMoves ? dx : 0, row.largeMoves ? dy : 0, row.smallMoves ? dx : 0, row.smallMoves ? dy : 0));
            ASSERT_FALSE(after.points[0].empty() || after.points[1].empty()) << "a face lost on frame " << i;
        }
        for (int face = 0; face < 2; ++face) {
            const bool moved = face == 0 ? row.largeMoves : row.smallMoves;
            EXPECT_EQ(after.ids[face], before.ids[face]) << "face " << face;
            // Within two pixels, or a twentieth of the eye distance when that is more.
            const std::vector<float>& b = before.points[face];
            const double eyes = std::hypot(b[2 * MX_LM_PUPIL_LEFT] - b[2 * MX_LM_PUPIL_RIGHT], b[2 * MX_LM_PUPIL_LEFT + 1] - b[2 * MX_LM_PUPIL_RIGHT + 1]);
            const double within = std::max(2.0, eyes / 20.0);
            for (int p : {MX_LM_NOSE_TIP, MX_LM_PUPIL_LEFT, MX_LM_PUPIL_RIGHT, MX_LM_MOUTH_CENTRE}) {
                EXPECT_NEAR(after.points[face][2 * p] - b[2 * p], moved ? 24.0 : 0.0, within) << "face " << face << " point " << p;
                EXPECT_NEAR(after.points[face][2 * p + 1] - b[2 * p + 1], moved ? 12.0 : 0.0, within) << "face " << face << " point " << p;
            }
        }
    }
}

TEST_F(TavoTracking, ASmallFaceBesideALargeOneIsShownWhereTheNaivePipelineFitsIt)
{
    // A scene of the video with a face near the camera and one farther off, about as large as
    // the detector's window at 640 x 480, fed as the preview feeds it: scaled to 640 x 480, and
    // that letterboxed into 1280 x 720. The tracker as shipped, at 30 frames a second. The naive
    // pipeline is the yardstick: ours shows the small face on nearly every frame the naive
    // pipeline finds it, and the points of every face ours shows lie within 0.04 of the eye
    // distance of the naive ones on average and 0.06 on nine faces in ten.
    std::vector<Rgba> video = loadFrames("Megamind.avi", 62, 20);
    ASSERT_EQ(video.size(), 20u) << "opencv-doc's Megamind.avi is needed";
    Naive naive;
    ASSERT_TRUE(naive.loaded());
    struct Row
    {
        const char* what;
        bool letterboxed;
    };
    for (const Row& row : {Row{"640 x 480", false}, Row{"1280 x 720, letterboxed", true}}) {
        SCOPED_TRACE(row.what);
        std::vector<Rgba> frames;
        std::vector<std::vector<std::vector<float>>> naiveFaces;  // each frame's
        for (const Rgba& f : video) {
            cv::Mat in(f.height, f.width, CV_8UC4, const_cast<unsigned char*>(f.px.data())), sized;
            cv::resize(in, sized, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
            cv::Mat framed = sized;
            if (row.letterboxed) {
                cv::Mat up;
                cv::resize(sized, up, cv::Size(960, 720), 0, 0, cv::INTER_LINEAR);
                framed = cv::Mat(720, 1280, CV_8UC4, cv::Scalar(0, 0, 0, 255));
                up.copyTo(framed(cv::Rect(160, 0, 960, 720)));
            }
            Rgba frame;
            frame.width = framed.cols;
            frame.height = framed.rows;
            frame.px.assign(framed.data, framed.data + framed.total() * 4);
            naiveFaces.push_back(naive.faces(frame));
            frames.push_back(std::move(frame));
        }
        DetectionThread thread;
        mxSetMaxFaces(4);
        ASSERT_TRUE(feedUntilTracked(frames.front(), 2)) << "the small face was not found";
        std::vector<double> errors;
        int smallNaive = 0, smallOurs = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
            render(frames[i], {});
            std::this_thread::sleep_until(next);
            // The smaller of two naive faces.
            const std::vector<float>* small = nullptr;
            if (naiveFaces[i].size() == 2)
                small = &naiveFaces[i][mxtest::interOcularDistance(naiveFaces[i][0].data()) < mxtest::interOcularDistance(naiveFaces[i][1].data()) ? 0 : 1];
            smallNaive += small != nullptr;
            for (int k = 0; k < mxIsTracking(); ++k) {
                std::vector<float> lm(MX_LANDMARK_FLOATS);
                ASSERT_TRUE(mxGetFaceInfo(k, "landmarks", lm.data(), MX_LANDMARK_FLOATS));
                // The naive face whose nose tip is nearest ours, within its eye distance.
                const std::vector<float>* near = nullptr;
                for (const std::vector<float>& n : naiveFaces[i])
                    if (!near || std::hypot(n[60] - lm[60], n[61] - lm[61]) < std::hypot((*near)[60] - lm[60], (*near)[61] - lm[61]))
                        near = &n;
                if (!near || std::hypot((*near)[60] - lm[60], (*near)[61] - lm[61]) > mxtest::interOcularDistance(near->data()))
                    continue;
                smallOurs += near == small;
                double sum = 0;
                for (int p = 0; p < 68; ++p)
                    sum += std::hypot(lm[2 * p] - (*near)[2 * p], lm[2 * p + 1] - (*near)[2 * p + 1]);
                errors.push_back(sum / 68.0 / mxtest::interOcularDistance(near->data()));
            }
        }
        ASSERT_GE(smallNaive, 15) << "the naive pipeline finds the small face on too few frames";
        EXPECT_GE(smallOurs, smallNaive * 9 / 10) << "of " << smallNaive;
        expectNearTheNaivePoints(errors);
    }
}

TEST_F(TavoTracking, FaceThatJumpsBetweenTwoFramesIsCaughtOnTheFrameItLands)
{
    // A quick turn of the camera: the whole picture jumps by up to the eye distance of this face
    // from one frame to the next. The inner face (eyes, nose, mouth) is where it landed on that
    // very frame, not a frame or two later.
    const int jumps[][2] = {{10, 0}, {0, -10}, {-14, 8}, {18, 6}};
    for (const auto& j : jumps) {
        mxTestReset();
        std::vector<float> before = trackFound(*s_messi);
        for (int i = 0; i < 3; ++i)
            before = track(*s_messi);
        ASSERT_FALSE(before.empty());
        const std::vector<float> after = track(shifted(*s_messi, j[0], j[1]));
        ASSERT_FALSE(after.empty()) << j[0] << ", " << j[1];
        for (int p : {MX_LM_NOSE_TIP, MX_LM_PUPIL_LEFT, MX_LM_PUPIL_RIGHT, MX_LM_MOUTH_CENTRE}) {
            EXPECT_NEAR(after[2 * p] - before[2 * p], j[0], 2.0) << "jump " << j[0] << ", " << j[1] << " point " << p;
            EXPECT_NEAR(after[2 * p + 1] - before[2 * p + 1], j[1], 2.0) << "jump " << j[0] << ", " << j[1] << " point " << p;
        }
    }
}

TEST_F(TavoTracking, FaceThatLeavesIsDroppedAndComesBackWithANewIdentifier)
{
    ASSERT_FALSE(trackFound(*s_messi).empty());
    const int id = mxGetFaceIdentifier(0);
    Rgba blank = *s_messi;
    std::fill(blank.px.begin(), blank.px.end(), 128);
    int frames = 0;
    while (mxIsTracking() > 0 && frames < 30) {
        track(blank);
        ++frames;
    }
    EXPECT_EQ(mxIsTracking(), 0);
    EXPECT_LE(frames, 10);  // a third of a second at camera rate
    float buf[MX_LANDMARK_FLOATS];
    EXPECT_EQ(mxGetFaceInfo(0, "landmarks", buf, MX_LANDMARK_FLOATS), 0);
    // Found again as the camera stays on it.
    ASSERT_FALSE(trackFound(*s_messi).empty());
    ASSERT_EQ(mxIsTracking(), 1);
    EXPECT_NE(mxGetFaceIdentifier(0), id);
}

TEST_F(TavoTracking, VideoFaceIsFollowedOnEveryFrame)
{
    const std::vector<Rgba> frames = loadFrames("Megamind.avi", 0, 40);
    ASSERT_EQ(frames.size(), 40u) << "opencv-doc's Megamind.avi is needed";
    // The video fades in: held on its fifth frame until the face is found (how soon the threaded
    // detector finds a face is the back-to-back test's), then followed on every frame.
    ASSERT_TRUE(feedUntilTracked(frames[5]));
    int first = -1, gaps = 0;
    std::set<int> ids;
    for (size_t i = 5; i < frames.size(); ++i) {
        const std::vector<float> lm = track(frames[i]);
        if (lm.empty()) {
            gaps += first >= 0;
            continue;
        }
        if (first < 0)
            first = static_cast<int>(i);
        ids.insert(mxGetFaceIdentifier(0));
        EXPECT_GT(lm[2 * MX_LM_NOSE_TIP], 0.f);
        EXPECT_LT(lm[2 * MX_LM_NOSE_TIP], static_cast<float>(frames[i].width));
    }
    EXPECT_EQ(first, 5);
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(TavoTracking, FaceFoundOnTheDetectionThreadComesBackWhereTheFaceIsNow)
{
    // Where the face is on the picture as it is.
    const std::vector<float> base = trackFound(*s_messi);
    ASSERT_FALSE(base.empty());
    DetectionThread thread;
    // Frames without a face first, then the tracker starts over: the pictures of those frames
    // are not the ones the face is followed through.
    Rgba blank = *s_messi;
    std::fill(blank.px.begin(), blank.px.end(), 128);
    for (int i = 0; i < 20; ++i) {
        track(blank);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mxTestReset();
    // A search that takes longer than a frame waits for it (on a quiet machine one on this
    // picture would end within the first frame's wait).
    mxTestDelayDetection(200);
    // Frames at a camera's pace. The head moves 2 pixels right a frame for eight frames (most of
    // an eye distance of this face in all), then stays. The detector works on the first frame
    // while later ones come: the face it found is where it is on the frame it comes back on,
    // not where it was.
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    std::vector<float> lm;
    int frame = 0, dx = 0;
    for (; lm.empty() && Clock::now() < giveUp; ++frame) {
        const auto next = Clock::now() + std::chrono::milliseconds(33);
        dx = 2 * std::min(frame, 8);
        lm = track(shifted(*s_messi, dx, 0));
        std::this_thread::sleep_until(next);
    }
    ASSERT_FALSE(lm.empty()) << "no face after " << frame << " frames";
    EXPECT_GT(frame, 1) << "the face came back on the frame it was looked for on";
    for (int p : {MX_LM_NOSE_TIP, MX_LM_PUPIL_LEFT, MX_LM_PUPIL_RIGHT, MX_LM_MOUTH_CENTRE}) {
        EXPECT_NEAR(lm[2 * p] - base[2 * p], dx, 2.0) << "point " << p << " on frame " << frame;
        EXPECT_NEAR(lm[2 * p + 1] - base[2 * p + 1], 0.0, 2.0) << "point " << p << " on frame " << frame;
    }
}

TEST_F(TavoTracking, FramesFedBackToBackFindTheFaceAndKeepItHoweverSlowTheDetector)
{
    // The tracker as the preview runs it, fed as fast as frames can come: a still photo and the
    // video, with the detector as it is and held back on every round (a slow or busy machine).
    // A face is found within a bounded number of frames and is then followed on every later
    // frame under its identifier. Frames that come faster than the detector's rounds end would
    // otherwise outrun every round: the video is over before a face lands.
    const std::vector<Rgba> video = loadFrames("Megamind.avi", 20, 60);  // up to a cut
    ASSERT_EQ(video.size(), 60u) << "opencv-doc's Megamind.avi is needed";
    const std::vector<Rgba> photo(1, *s_messi);
    struct Row
    {
        const char* what;
        const std::vector<Rgba>* frames;  // fed in turn, the last one again until the end
        int delayMs;
        int count;  // frames fed
    };
    const Row rows[] = {{"photo", &photo, 0, 0}, {"photo, slow detector", &photo, 300, 0},
                        {"video", &video, 0, 60}, {"video, slow detector", &video, 300, 60}};
    using Clock = std::chrono::steady_clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // What finding the face costs on this machine now: the time the tracker takes to find it
        // on the first picture fed as a camera held on it would (with the frames and the
        // finder's threads beside it on a busy machine, a round can take a few times as long).
        ASSERT_TRUE(feedUntilTracked(row.frames->front()));  // the shape model is read first of all
        mxTestReset();
        const auto start = Clock::now();
        ASSERT_TRUE(feedUntilTracked(row.frames->front()));
        const double roundMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        mxTestReset();
        // While no face is followed, a frame waits 20 ms at most for the round under way: a
        // round costs a bounded number of frames however fast they come. Without the wait, the
        // frames of the photo (a few milliseconds each) outrun the rounds many times over.
        const int bound = 5 + static_cast<int>((4 * roundMs + row.delayMs) / 20);
        const int count = row.count ? row.count : bound + 30;
        DetectionThread thread;
        mxTestDelayDetection(row.delayMs);
        int first = -1, firstId = -1;
        for (int i = 0; i < count && (first < 0 || i < first + 30); ++i) {
            track((*row.frames)[std::min<size_t>(static_cast<size_t>(i), row.frames->size() - 1)]);
            std::set<int> now;
            for (int f = 0; f < mxIsTracking(); ++f)
                now.insert(mxGetFaceIdentifier(f));
            if (first < 0 && !now.empty()) {
                first = i;
                firstId = mxGetFaceIdentifier(0);
            }
            if (first >= 0) {
                EXPECT_TRUE(now.count(firstId)) << "face " << firstId << " found on frame " << first << " lost on frame " << i;
            }
        }
        EXPECT_GE(first, 0) << "no face on " << count << " frames fed back to back (a round takes " << roundMs << " ms)";
        EXPECT_LE(first, std::min(bound, count - 10)) << "a round takes " << roundMs << " ms";
    }
}

TEST_F(TavoTracking, LandmarksAreTheDetectorsFitOnTheFrameHoweverFastFramesCome)
{
    // The points drawn on are those the naive pipeline gives (the detector on the whole frame,
    // the 68-point model in its box) on the frame shown, however fast frames come and however
    // slow the detector's searches are: within 0.04 of the eye distance on average and 0.06 on
    // nine frames in ten. The naive pipeline here is made of the detector finder and the shape
    // model, each checked against dlib's own elsewhere.
    const std::vector<Rgba> video = loadFrames("Megamind.avi", 20, 60);  // up to a cut
    ASSERT_EQ(video.size(), 60u) << "opencv-doc's Megamind.avi is needed";
    Naive pipeline;
    ASSERT_TRUE(pipeline.loaded());
    std::vector<std::vector<std::vector<float>>> naive;
    for (const Rgba& f : video)
        naive.push_back(pipeline.faces(f));
    struct Row
    {
        const char* what;
        int pauseMs;  // between frames
        int delayMs;  // each detector round held back
    };
    const Row rows[] = {{"back to back", 0, 0}, {"at 30 frames a second", 33, 0}, {"back to back, slow detector", 0, 300}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DetectionThread thread;
        mxTestDelayDetection(row.delayMs);
        // The face is found first (how soon is the concern of the test above; on a loaded
        // machine a search takes a while), then the frames come.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (track(video.front()).empty() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(row.pauseMs));
        std::vector<double> errors;
        int elsewhere = 0, noFace = 0, noNaive = 0;
        std::string missing;
        for (size_t i = 0; i < video.size(); ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(row.pauseMs);
            const std::vector<float> lm = track(video[i]);
            std::this_thread::sleep_until(next);
            noFace += lm.empty();
            if (lm.empty())
                missing += " " + std::to_string(i);
            noNaive += naive[i].empty();
            if (lm.empty() || naive[i].empty())
                continue;
            // The naive face whose nose tip is nearest ours.
            const std::vector<float>* near = nullptr;
            for (const std::vector<float>& n : naive[i])
                if (!near || std::hypot(n[60] - lm[60], n[61] - lm[61]) < std::hypot((*near)[60] - lm[60], (*near)[61] - lm[61]))
                    near = &n;
            // Ours follows a face the naive pipeline does not find on this frame (it misses
            // some frames of a face in view).
            if (std::hypot((*near)[60] - lm[60], (*near)[61] - lm[61]) > mxtest::interOcularDistance(near->data())) {
                ++elsewhere;
                continue;
            }
            double sum = 0;
            for (int p = 0; p < 68; ++p)
                sum += std::hypot(lm[2 * p] - (*near)[2 * p], lm[2 * p + 1] - (*near)[2 * p + 1]);
            errors.push_back(sum / 68.0 / std::max(1.0f, mxtest::interOcularDistance(near->data())));
        }
        EXPECT_LE(elsewhere, static_cast<int>(video.size()) / 10);
        ASSERT_GE(errors.size(), 40u) << "a face on too few frames: ours on " << video.size() - noFace << ", the naive pipeline on "
                                      << video.size() - noNaive << ", ours elsewhere on " << elsewhere << "; no face on" << missing;
        expectNearTheNaivePoints(errors);
    }
    mxTestDelayDetection(0);
}

TEST_F(TavoTracking, DetectionUnderWayWhenTheTrackerStartsOverIsDropped)
{
    DetectionThread thread;
    track(*s_messi);  // hands a search for faces to the detection thread
    mxTestReset();    // while it runs
    Rgba blank = *s_messi;
    std::fill(blank.px.begin(), blank.px.end(), 128);
    // Blank frames for as long as the search takes, and some: the face it finds on the earlier
    // picture is never reported.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int frames = 0;
    while (std::chrono::steady_clock::now() < until) {
        track(blank);
        ++frames;
        EXPECT_EQ(mxIsTracking(), 0) << "frame " << frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(TavoTracking, FaceActionStartsANodeWhileTheMouthIsOpen)
{
    // Points of the real face with the lower lip lowered by half the mouth's width.
    std::vector<float> closed = trackFound(*s_messi);
    ASSERT_FALSE(closed.empty());
    mxTestReset();
    std::vector<float> open = closed;
    const float width = std::hypot(closed[2 * MX_LM_MOUTH_LEFT] - closed[2 * MX_LM_MOUTH_RIGHT],
                                   closed[2 * MX_LM_MOUTH_LEFT + 1] - closed[2 * MX_LM_MOUTH_RIGHT + 1]);
    for (int i : {55, 56, 57, 58, 59, 65, 66, 67})
        open[2 * i + 1] += 0.5f * width;

    const std::string node = node2d("tongue", 81, square(8.f), "faceaction");
    std::string withAction = node;
    withAction.replace(withAction.find("\"startaction\":\"\""), 16, "\"startaction\":\"MouthOpen\"");
    std::string keep = withAction;
    keep.replace(keep.find("\"needkeepfaceaction\":0"), 22, "\"needkeepfaceaction\":1");
    const int item = create(bundle2d({keep}, solidPng(8, 8, 255, 0, 255)));
    ASSERT_GT(item, 0);
    const std::vector<int> items = {item};
    ASSERT_EQ(mxTestSimulateFaces(1, nullptr, closed.data()), 1);
    EXPECT_EQ(countPixels(render(*s_messi, items), isMagenta), 0);
    ASSERT_EQ(mxTestSimulateFaces(1, nullptr, open.data()), 1);
    EXPECT_GT(countPixels(render(*s_messi, items), isMagenta), 4);
    ASSERT_EQ(mxTestSimulateFaces(1, nullptr, closed.data()), 1);
    EXPECT_EQ(countPixels(render(*s_messi, items), isMagenta), 0);
}

} // namespace
