#pragma once

// Face tracking on RGBA frames: dlib's HOG detector finds the boxes of the faces followed on
// each frame itself, scanning only around them; searches for new faces run on a thread of their
// own, and a frame waits for one (a little, longer right after a start or a lost face) only while
// no face is followed, so that faces are found however fast frames come (MX_TRACK_SYNC=1 runs
// the searches inside the frame instead, to compare the two when looking into the tracker); the
// 68-point shape predictor on every frame from each followed face's box, stable identifiers,
// temporal smoothing, the 75-point layout of mxlandmarks.h, head pose (solvePnP against the
// reference head) and face-action measures.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

/// Rigid head pose: camera = R * head + t, head units of the reference head, OpenCV camera axes
/// (x right, y down, z forward). R is row-major.
struct Pose
{
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 500};
    bool valid = false;
};

/// What the face shows, 0..1 unless stated (the names of the face-action conditions).
struct Expression
{
    float mouthOpen = 0.f;
    float eyeBlink = 0.f;
    float browRaise = 0.f;
    float mouthPucker = 0.f;
    float pitchSpeed = 0.f;  // radians per second
    float yawSpeed = 0.f;
};

struct TrackedFace
{
    int id = 0;
    std::array<float, 150> landmarks{};  // 75 points, input pixels
    Pose pose;
    Expression expression;
    int age = 0;  // frames since the face appeared
};

/// Camera intrinsics used for the pose: focal length and principal point in pixels.
struct Camera
{
    double f = 500.0;
    double cx = 0.0;
    double cy = 0.0;
};

Camera cameraFor(int width, int height, float focalScale);

/// The reference head's 3D position of each of the 68 detected points (head units, y up,
/// z towards the viewer, the face's right side at negative x).
const std::array<std::array<float, 3>, 68>& headModelPoints();

/// The 68-point shape model (dlib's regression-tree cascade, read from its model file) laid out
/// for speed. A fit walks 15 cascades of 500 trees and adds one leaf of 136 numbers per tree, so
/// its cost is the memory it reads: dlib keeps every leaf in a heap block of its own and every
/// split with two 64-bit indices. Here the splits take 8 bytes, a tree's leaves sit side by side,
/// and the leaves of a cascade are fetched ahead while the earlier ones are summed. The sums are
/// dlib's own, in its order; only the points come back unrounded.
class ShapeModel
{
public:
    static constexpr int kParts = 68;
    ShapeModel();
    ~ShapeModel();
    /// False (with the reason in error) when the file is not a 68-point model of depth-4 trees.
    bool load(const std::string& path, std::string* error = nullptr);
    bool loaded() const { return m_data != nullptr; }
    /// Fits the points in the box (inclusive pixel bounds) of a grey picture of width x height,
    /// rows packed; out receives 136 floats, (x, y) pixel positions. Needs loaded().
    void fit(const unsigned char* grey, int width, int height, long left, long top, long right, long bottom,
             float* out) const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

/// The boxes dlib's frontal face detector finds on a whole grey picture, for faces at least
/// minSide pixels large. The detector looks at ever smaller copies of the picture (each 5/6 of
/// the one before) and finds a face on the copy where it is about as large as its 80-pixel
/// window, so the first copies, which cost the most, find only smaller faces: those are made
/// but not looked at, up to a copy or two before the one the smallest wanted face is found on.
/// The copies looked at are scanned one by one, in four parts of about equal cost; with `beside`
/// three of them (fewer on a machine with fewer cores) are scanned on threads of the finder's own
/// meanwhile. Each window's box is mapped onto the picture as the detector maps it, and the
/// boxes of all parts are thinned out together, as the detector does on the whole picture, so
/// they are the whole picture's boxes. One caller at a time.
class LargeFaceFinder
{
public:
    struct Box
    {
        long left = 0, top = 0, right = 0, bottom = 0;  // inclusive pixel bounds
    };
    explicit LargeFaceFinder(bool beside);
    ~LargeFaceFinder();
    LargeFaceFinder(const LargeFaceFinder&) = delete;
    LargeFaceFinder& operator=(const LargeFaceFinder&) = delete;
    /// The boxes on a grey picture of width x height, rows packed. whole (when given) tells
    /// whether every copy was looked at: then faces of any size were looked for. With near,
    /// each copy is scanned only around those boxes (of the picture), and only the pixels of the
    /// copies read there (and those the next copies are made from) are made, the very pixels of
    /// the whole copies: the boxes found that overlap them are the ones the whole picture gives,
    /// at a fraction of its cost. The copies are scanned on the finder's threads as they are
    /// made, the last one on the caller's. adjust moves the detector's threshold, as the
    /// detector's own call does (below 0: weaker windows count too).
    std::vector<Box> find(const unsigned char* grey, int width, int height, long minSide, bool* whole = nullptr,
                          const std::vector<Box>* near = nullptr, double adjust = 0);
    /// While flag is set, a find under way skips the copies it has not looked at yet (its boxes
    /// are then of no use): for a caller that has given up on it.
    void stopWhen(const std::atomic<bool>* flag);
    /// Wakes the finder's threads for a find about to come (a caller that knows one comes
    /// soon): they are awake when it hands them its copies.
    void prime();

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

class FaceTracker
{
public:
    FaceTracker();
    ~FaceTracker();

    /// False when the shape model cannot be loaded (then no face is ever reported).
    bool ready();
    /// Tracks faces in an RGBA frame (first row on top) and updates faces().
    void process(const unsigned char* rgba, int width, int height, int maxFaces, float focalScale);
    const std::vector<TrackedFace>& faces() const { return m_faces; }
    void reset();
    /// Number of full detections whose findings have come back so far (for the benchmark and
    /// tests).
    int detections() const;
    /// Holds every round on the detection thread back by the given milliseconds before it
    /// starts, for all trackers (a test hook that plays a slow or busy machine; 0 ends it).
    static void delayRounds(int milliseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<TrackedFace> m_faces;
};

/// Fits the pose of the reference head to 68 or 75 landmark points with solvePnP.
Pose solvePose(const float* landmarks, const Camera& cam, const Pose* guess);

/// Measures the face-action values of one frame's landmarks (speeds from the previous pose).
Expression measureExpression(const float* landmarks, const Pose& pose, const Pose* previous,
                             double dtSeconds);

} // namespace tavo
