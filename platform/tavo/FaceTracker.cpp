#include "platform/tavo/FaceTracker.h"

#include "platform/tavo/mxlandmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <system_error>
#include <utility>
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <cstdlib>

namespace tavo {

namespace {

const char* kDefaultModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
constexpr int kRedetectEvery = 15;     // frames between detections while faces are tracked (rounds inside the frame)
constexpr std::chrono::milliseconds kRedetectGap{500};  // time between them on the detection thread
constexpr int kSearchEvery = 3;        // frames between detections while no face is tracked (rounds inside the frame; on the detection thread, as often as they end)
constexpr int kMissesToDrop = 2;       // checks in a row that miss a face before it goes
constexpr int kCheckEvery = 4;         // frames between checks that a tracked face is still there
constexpr double kRefitMove = 0.08;    // mean point move (of the eye distance) that fits twice
constexpr int kFrameCheckEvery = 1;    // frames between looks at the detector's boxes around the large faces tracked
constexpr double kFastMove = 0.025;    // mean point move (of the eye distance) that asks for one sooner
constexpr double kSmallRefit = 0.8;    // overlap with the detector's box below which a small face is fitted there
constexpr int kFastCheckGap = 3;       // frames at least between two such detections
constexpr double kFrameRefit = 1.0;    // overlap with the whole frame's detection below which a face is fitted there
constexpr int kFrameCheckSide = 90;    // faces at least this large (pixels) are checked on the whole frame
constexpr double kCropAdjust = -0.3;   // of the detector's threshold, around a face (it is known to be there)
constexpr std::chrono::milliseconds kRoundWait{20};  // while no face is followed, a frame waits this long at most for a search
constexpr std::chrono::milliseconds kFindWait{120};  // ... and this long in the first moments after one went or the tracker started
constexpr std::chrono::milliseconds kFindFor{1000};  // those moments
constexpr int kKeptPictures = 32;      // frames' pictures kept at most while a detector round is under way

/// Milliseconds each round on the detection thread is held back before it starts (a test hook
/// that plays a slow machine).
std::atomic<int> g_roundDelay{0};


/// Radius factor of the reference head's nose in the direction (nx, ny, nz).
double headBump(double nx, double ny, double nz)
{
    const double nose = nz > 0 ? 0.18 * std::exp(-(std::pow(nx / 0.18, 2) + std::pow((ny + 0.05) / 0.25, 2))) : 0.0;
    return nose - 0.08 * std::max(0.0, -nz);
}

/// A grey picture held elsewhere, seen through dlib's generic image interface.
struct GreyView
{
    const unsigned char* data;
    long width, height;
};

} // namespace
} // namespace tavo

namespace dlib {
template <>
struct image_traits<tavo::GreyView>
{
    typedef unsigned char pixel_type;
};
} // namespace dlib

namespace tavo {
namespace {
long num_rows(const GreyView& g) { return g.height; }
long num_columns(const GreyView& g) { return g.width; }
const void* image_data(const GreyView& g) { return g.data; }
long width_step(const GreyView& g) { return g.width; }

constexpr std::size_t kSplits = 15;  // trees of depth 4
} // namespace

struct ShapeModel::Data
{
    struct Split
    {
        std::uint16_t a, b;
        float thresh;
    };
    struct Cascade
    {
        int trees = 0;
        std::vector<Split> splits;  // kSplits per tree
        std::vector<float> leaves;  // (kSplits + 1) leaves of 136 numbers per tree, one block
    };
    dlib::matrix<float, 0, 1> initial;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    std::vector<Cascade> cascades;
};

ShapeModel::ShapeModel() = default;
ShapeModel::~ShapeModel() = default;

bool ShapeModel::load(const std::string& path, std::string* error)
{
    m_data.reset();
    auto d = std::make_unique<Data>();
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot be opened");
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1)
            throw std::runtime_error("not a shape model");
        std::vector<std::vector<dlib::impl::regression_tree>> forests;
        dlib::deserialize(d->initial, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(d->anchors, in);
        dlib::deserialize(d->deltas, in);
        if (d->initial.size() != 2 * kParts || forests.empty() || forests.size() != d->anchors.size()
            || forests.size() != d->deltas.size())
            throw std::runtime_error("not a 68-point shape model");
        for (std::size_t c = 0; c < forests.size(); ++c) {
            if (d->anchors[c].size() != d->deltas[c].size())
                throw std::runtime_error("damaged shape model");
            for (unsigned long a : d->anchors[c])
                if (a >= static_cast<unsigned long>(kParts))
                    throw std::runtime_error("damaged shape model");
            Data::Cascade out;
            out.trees = static_cast<int>(forests[c].size());
            for (const dlib::impl::regression_tree& t : forests[c]) {
                if (t.splits.size() != kSplits || t.leaf_values.size() != kSplits + 1)
                    throw std::runtime_error("trees of another depth");
                for (const dlib::impl::split_feature& f : t.splits) {
                    if (f.idx1 >= d->deltas[c].size() || f.idx2 >= d->deltas[c].size() || d->deltas[c].size() > 65535)
                        throw std::runtime_error("damaged shape model");
                    out.splits.push_back({static_cast<std::uint16_t>(f.idx1), static_cast<std::uint16_t>(f.idx2), f.thresh});
                }
                for (const auto& leaf : t.leaf_values) {
                    if (leaf.size() != 2 * kParts)
                        throw std::runtime_error("damaged shape model");
                    out.leaves.insert(out.leaves.end(), leaf.begin(), leaf.end());
                }
            }
            d->cascades.push_back(std::move(out));
        }
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    m_data = std::move(d);
    return true;
}

void ShapeModel::fit(const unsigned char* grey, int width, int height, long left, long top, long right,
                     long bottom, float* out) const
{
    if (!m_data || !grey || width <= 0 || height <= 0)
        return;
    const Data& d = *m_data;
    const GreyView img{grey, width, height};
    const dlib::rectangle box(left, top, right, bottom);
    dlib::matrix<float, 0, 1> shape = d.initial;
    std::vector<float> pixels;
    std::vector<int> leaves;
    constexpr std::size_t n = 2 * kParts;
    constexpr std::size_t treeSize = (kSplits + 1) * n;
    for (std::size_t c = 0; c < d.cascades.size(); ++c) {
        dlib::impl::extract_feature_pixel_values(img, box, shape, d.initial, d.anchors[c], d.deltas[c], pixels);
        const Data::Cascade& cas = d.cascades[c];
        // The trees only read the pixels, so every leaf is known before any is added; the
        // later leaves are then fetched from memory while the earlier ones are summed.
        leaves.resize(static_cast<std::size_t>(cas.trees));
        const Data::Split* split = cas.splits.data();
        for (int t = 0; t < cas.trees; ++t, split += kSplits) {
            std::size_t i = 0;
            while (i < kSplits)
                i = pixels[split[i].a] - pixels[split[i].b] > split[i].thresh ? 2 * i + 1 : 2 * i + 2;
            leaves[static_cast<std::size_t>(t)] = static_cast<int>(i - kSplits);
        }
        float* cur = &shape(0);
        const float* block = cas.leaves.data();
        for (int t = 0; t < cas.trees; ++t, block += treeSize) {
            if (t + 4 < cas.trees) {
                const char* ahead = reinterpret_cast<const char*>(block + 4 * treeSize + static_cast<std::size_t>(leaves[static_cast<std::size_t>(t) + 4]) * n);
                for (std::size_t b = 0; b < n * sizeof(float); b += 64)
                    __builtin_prefetch(ahead + b);
            }
            const float* leaf = block + static_cast<std::size_t>(leaves[static_cast<std::size_t>(t)]) * n;
            for (std::size_t k = 0; k < n; ++k)
                cur[k] += leaf[k];
        }
    }
    const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
    for (int i = 0; i < kParts; ++i) {
        const dlib::vector<double, 2> p = toImage(dlib::impl::location(shape, static_cast<unsigned long>(i)));
        out[2 * i] = static_cast<float>(p.x());
        out[2 * i + 1] = static_cast<float>(p.y());
    }
}

const std::array<std::array<float, 3>, 68>& headModelPoints()
{
    static const std::array<std::array<float, 3>, 68> points = [] {
        // Frontal (x, y) of each point on the reference head (radii 75, 100, 85), then the depth
        // of the head's surface there. Eyes, nose tip and mouth sit where the head's face texture
        // (data/ref/default_ar.png, projected from the front) draws them: eye centres at
        // (+-21, 16), the nose tip at (0, -5), the mouth centre at (0, -40), 32 units wide.
        float xy[68][2];
        for (int i = 0; i <= 16; ++i) {
            const double a = M_PI * i / 16.0, c = std::cos(a);
            xy[i][0] = static_cast<float>(-48.0 * (c < 0 ? -1.0 : 1.0) * std::pow(std::fabs(c), 0.7));
            xy[i][1] = static_cast<float>(14.0 - 89.0 * std::sin(a));
        }
        for (int k = 0; k < 5; ++k) {
            const float y = static_cast<float>(28.0 + 5.0 * std::sin(M_PI * (k + 0.5) / 5.0));
            xy[17 + k][0] = -36.f + 7.f * k;
            xy[17 + k][1] = y;
            xy[26 - k][0] = 36.f - 7.f * k;
            xy[26 - k][1] = y;
        }
        const float rest[][2] = {
            {0, 13},    {0, 7},     {0, 1},     {0, -5},                                  // 27-30
            {-10, -12}, {-5, -13},  {0, -14},   {5, -13},   {10, -12},                    // 31-35
            {-30, 16},  {-24, 19},  {-18, 19},  {-12, 16},  {-18, 13},  {-24, 13},        // 36-41
            {12, 16},   {18, 19},   {24, 19},   {30, 16},   {24, 13},   {18, 13},         // 42-47
            {-16, -40}, {-10, -36}, {-4, -34},  {0, -35},   {4, -34},   {10, -36},        // 48-53
            {16, -40},  {10, -44},  {4, -46},   {0, -46},   {-4, -46},  {-10, -44},       // 54-59
            {-13, -40}, {-5, -38.5f}, {0, -38.5f}, {5, -38.5f}, {13, -40}, {5, -41.5f},   // 60-65
            {0, -41.5f}, {-5, -41.5f}};                                                   // 66-67
        for (int i = 27; i < 68; ++i) {
            xy[i][0] = rest[i - 27][0];
            xy[i][1] = rest[i - 27][1];
        }
        std::array<std::array<float, 3>, 68> out{};
        for (int i = 0; i < 68; ++i) {
            const double nx = xy[i][0] / 75.0, ny = xy[i][1] / 100.0;
            const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
            const double k = 1.0 + headBump(nx, ny, nz);
            out[i] = {xy[i][0], xy[i][1], static_cast<float>(85.0 * nz * k)};
        }
        return out;
    }();
    return points;
}

Camera cameraFor(int width, int height, float focalScale)
{
    Camera c;
    c.f = std::max(width, height) * static_cast<double>(focalScale > 0 ? focalScale : 1.0f);
    c.cx = width * 0.5;
    c.cy = height * 0.5;
    return c;
}

Pose solvePose(const float* lm, const Camera& cam, const Pose* guess)
{
    // Points that move little with the expression: brows, nose, eye corners, jaw sides.
    static const int use[] = {0, 2, 4, 12, 14, 16, 17, 21, 22, 26, 27, 28, 29, 30, 31, 33, 35,
                              36, 39, 42, 45, 48, 54, 8};
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    const auto& model = headModelPoints();
    for (int i : use) {
        obj.emplace_back(model[i][0], model[i][1], model[i][2]);
        img.emplace_back(lm[2 * i], lm[2 * i + 1]);
    }
    const cv::Matx33d K(cam.f, 0, cam.cx, 0, cam.f, cam.cy, 0, 0, 1);
    cv::Mat rvec, tvec;
    bool useGuess = false;
    if (guess && guess->valid) {
        cv::Matx33d R(guess->R);
        cv::Rodrigues(R, rvec);
        tvec = (cv::Mat_<double>(3, 1) << guess->t[0], guess->t[1], guess->t[2]);
        useGuess = true;
    } else {
        // Start facing the camera: the head's y axis points down the image, z away from it.
        const cv::Matx33d R(1, 0, 0, 0, -1, 0, 0, 0, -1);
        cv::Rodrigues(R, rvec);
        const double eyes = std::hypot(lm[2 * 45] - lm[2 * 36], lm[2 * 45 + 1] - lm[2 * 36 + 1]);
        const double z = eyes > 1 ? cam.f * 60.0 / eyes : 1000.0;
        tvec = (cv::Mat_<double>(3, 1) << (lm[60] - cam.cx) * z / cam.f, (lm[61] - cam.cy) * z / cam.f, z);
        useGuess = true;
    }
    Pose p;
    try {
        if (!cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, useGuess, cv::SOLVEPNP_ITERATIVE))
            return p;
    } catch (const cv::Exception&) {
        return p;
    }
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    for (int i = 0; i < 9; ++i)
        p.R[i] = R.val[i];
    for (int i = 0; i < 3; ++i)
        p.t[i] = tvec.at<double>(i);
    p.valid = p.t[2] > 0 && std::isfinite(p.t[2]);
    return p;
}

namespace {

/// Waits, awake, until ready() or for about `limit` at most; whether ready() came. The first
/// moments spin on the processor; then the thread yields to others between looks, so that on a
/// busy machine the thread waited for keeps its processor.
template <typename Ready>
bool awaitAwake(std::chrono::microseconds limit, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned int n = 0;; ++n) {
        if (ready())
            return true;
        if (n < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        if ((n & 15) == 0 && std::chrono::steady_clock::now() >= until)
            return ready();
        std::this_thread::yield();
    }
}

/// One task at a time on a thread of its own, while the caller does other work. Between the
/// tasks of one frame the thread stays awake a moment, and a frame can wake it ahead of its
/// first task (prime): waking a sleeping thread costs more than the short tasks it is given.
class Lane
{
public:
    Lane() = default;
    ~Lane()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop.store(true, std::memory_order_release);
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    /// Wakes the thread for a task about to come; it then waits for it awake a little while.
    void prime()
    {
        if (!running())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_task)
                return;
            m_primed = true;
        }
        m_wake.notify_all();
    }

    /// Starts task; false (and the caller runs it itself) when no thread can be had.
    bool start(std::function<void()> task)
    {
        if (!running())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_task = std::move(task);
            m_error = nullptr;
            m_finished.store(false, std::memory_order_relaxed);
            m_posted.store(true, std::memory_order_release);
        }
        m_wake.notify_all();
        return true;
    }

    /// Waits for the task started last; its exception, if it threw, is thrown here. A task the
    /// thread has not begun yet (on a busy machine it may wait long for a processor) is run
    /// here instead.
    void finish()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_task) {
            std::function<void()> task = std::move(m_task);
            m_task = nullptr;
            m_posted.store(false, std::memory_order_relaxed);
            m_finished.store(true, std::memory_order_release);
            lock.unlock();
            task();
            return;
        }
        lock.unlock();
        awaitAwake(kAwake, [this] { return m_finished.load(std::memory_order_acquire); });
        lock.lock();
        m_wake.wait(lock, [this] { return m_finished.load(std::memory_order_relaxed); });
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    /// How long a thread stays awake for what comes next: a frame's tasks come within it.
    static constexpr std::chrono::microseconds kAwake{300};

    bool running()
    {
        if (m_thread.joinable())
            return true;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void stayAwake()
    {
        awaitAwake(kAwake, [this] {
            return m_posted.load(std::memory_order_acquire) || m_stop.load(std::memory_order_acquire);
        });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop.load(std::memory_order_relaxed) || m_task || m_primed; });
            if (m_stop.load(std::memory_order_relaxed))
                return;
            if (!m_task) {
                m_primed = false;
                lock.unlock();
                stayAwake();
                lock.lock();
                continue;
            }
            std::function<void()> task = std::move(m_task);
            m_task = nullptr;
            m_posted.store(false, std::memory_order_relaxed);
            lock.unlock();
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_finished.store(true, std::memory_order_release);
            m_wake.notify_all();
            lock.unlock();
            stayAwake();
            lock.lock();
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    std::exception_ptr m_error;
    bool m_primed = false;
    // Written under the mutex, also read without it while a thread waits awake.
    std::atomic<bool> m_posted{false};    // a task waits
    std::atomic<bool> m_finished{true};   // the task started last has ended
    std::atomic<bool> m_stop{false};
};

using Scanner = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;

/// The windows of the detector on one copy of a picture, `level` steps below it, that score
/// over a detector's threshold (moved by adjust, as the detector's own call moves it), with their
/// boxes on the picture: a window's place on the copy mapped up as the detector maps it when it
/// scans the whole picture. With inside, only the windows inside it are wanted: the detector's
/// filters then run only over the features those windows read (a window's score is the same
/// sums of the same features), not over the whole copy.
template <typename Image>
void scanWhole(Scanner& scanner, const dlib::frontal_face_detector& detector, const Image& copy, unsigned int level,
               const dlib::point& offset, std::vector<dlib::rect_detection>& out, double adjust,
               const dlib::rectangle* inside = nullptr)
{
    const dlib::pyramid_down<6> pyramid;
    if (!inside) {
        scanner.set_max_pyramid_levels(1);
        scanner.load(copy);
        std::vector<std::pair<double, dlib::rectangle>> found;
        for (unsigned long i = 0; i < detector.num_detectors(); ++i) {
            const auto& w = detector.get_processed_w(i);
            const double thresh = w.w(static_cast<long>(scanner.get_num_dimensions())) + adjust;
            scanner.detect(w.get_detect_argument(), found, thresh);
            for (const auto& f : found) {
                dlib::rect_detection det;
                det.detection_confidence = f.first - thresh;
                det.weight_index = i;
                det.rect = pyramid.rect_up(dlib::translate_rect(f.second, offset), level);
                out.push_back(det);
            }
        }
        return;
    }
    // The features of the copy, padded as the scanner pads them, and the window's size in
    // features, as the scanner works them out.
    const auto& fe = scanner.get_feature_extractor();
    const int cell = static_cast<int>(scanner.get_cell_size());
    const dlib::rectangle frame = dlib::grow_rect(
        fe.image_to_feats(dlib::centered_rect(dlib::point(0, 0), scanner.get_detection_window_width(), scanner.get_detection_window_height()), cell, 1, 1),
        static_cast<long>(scanner.get_padding()));
    const int fw = static_cast<int>(frame.width()), fh = static_cast<int>(frame.height());
    const unsigned long boxWidth = frame.width() - 2 * scanner.get_padding(), boxHeight = frame.height() - 2 * scanner.get_padding();
    dlib::array<dlib::array2d<float>> hog;
    fe(copy, hog, cell, fh, fw);
    if (hog.size() == 0 || hog[0].size() == 0)
        return;
    const long rows = hog[0].nr(), cols = hog[0].nc();
    auto box = [&](long r, long c) {
        return fe.feats_to_image(dlib::centered_rect(dlib::point(c, r), boxWidth, boxHeight), cell, fh, fw);
    };
    // The window centres whose windows lie inside (the mapping grows with the centre), and the
    // features their filters read (a filter is centred on its window's centre), one to spare.
    long c0 = 0, c1 = cols - 1, r0 = 0, r1 = rows - 1;
    while (c0 < cols && box(0, c0).left() < inside->left())
        ++c0;
    while (c1 >= 0 && box(0, c1).right() > inside->right())
        --c1;
    while (r0 < rows && box(r0, 0).top() < inside->top())
        ++r0;
    while (r1 >= 0 && box(r1, 0).bottom() > inside->bottom())
        --r1;
    if (c0 > c1 || r0 > r1)
        return;
    const dlib::rectangle keep = dlib::rectangle(c0 - fw / 2 - 1, r0 - fh / 2 - 1, c1 + fw / 2 + 1, r1 + fh / 2 + 1).intersect(dlib::rectangle(0, 0, cols - 1, rows - 1));
    dlib::array<dlib::array2d<float>> kept;
    kept.set_max_size(hog.size());
    kept.set_size(hog.size());
    for (std::size_t p = 0; p < hog.size(); ++p) {
        kept[p].set_size(keep.height(), keep.width());
        for (long r = 0; r < static_cast<long>(keep.height()); ++r)
            std::memcpy(&kept[p][r][0], &hog[p][keep.top() + r][keep.left()], keep.width() * sizeof(float));
    }
    dlib::array2d<float> saliency;
    std::vector<std::pair<double, dlib::rectangle>> found;
    for (unsigned long i = 0; i < detector.num_detectors(); ++i) {
        const auto& w = detector.get_processed_w(i);
        const double thresh = w.w(static_cast<long>(scanner.get_num_dimensions())) + adjust;
        const dlib::rectangle valid = dlib::impl::apply_filters_to_fhog(w.get_detect_argument(), kept, saliency);
        // The scanner's order: by score, the strongest first.
        found.clear();
        for (long r = std::max(valid.top(), r0 - keep.top()); r <= std::min(valid.bottom(), r1 - keep.top()); ++r)
            for (long c = std::max(valid.left(), c0 - keep.left()); c <= std::min(valid.right(), c1 - keep.left()); ++c)
                if (saliency[r][c] >= thresh)
                    found.emplace_back(saliency[r][c], box(r + keep.top(), c + keep.left()));
        std::sort(found.rbegin(), found.rend(), dlib::impl::compare_pair_rect);
        for (const auto& f : found) {
            if (!inside->contains(f.second))
                continue;
            dlib::rect_detection det;
            det.detection_confidence = f.first - thresh;
            det.weight_index = i;
            det.rect = pyramid.rect_up(dlib::translate_rect(f.second, offset), level);
            out.push_back(det);
        }
    }
}

/// Windows much larger or smaller than a box overlap it too little to be its box: copies where
/// the box is below half the window or above twice it (by this factor) are not looked at.
constexpr double kNearSizes = 0.7;

/// The parts of a copy (all: its size) scanned around the given boxes of the picture, `level`
/// steps below it. Around a box, a part of the copy is scanned that starts on the detector's cell
/// grid: the features of its cells are then those of the whole copy, but for the cells at its
/// edges (edge pixels). Gives in later whether a box is large enough on this copy to be found on
/// the next, smaller one.
std::vector<dlib::rectangle> nearAreas(const dlib::rectangle& all, unsigned int level, const std::vector<dlib::rectangle>& near,
                                       long cell, long window, long edge, bool* later = nullptr)
{
    const dlib::pyramid_down<6> pyramid;
    const long reach = window * 35 / 100;  // how far past a box a window that is a match for it reaches
    std::vector<dlib::rectangle> out;
    bool smaller = false;
    for (const dlib::rectangle& box : near) {
        const dlib::drectangle down = pyramid.rect_down(dlib::drectangle(box), level);
        const double side = std::max(down.width(), down.height());
        smaller = smaller || side * 5 / 6 * kNearSizes >= 0.5 * window;
        if (side * kNearSizes < 0.5 * window || side > 2.0 * window * kNearSizes)
            continue;
        dlib::rectangle area = dlib::grow_rect(dlib::rectangle(static_cast<long>(std::floor(down.left())), static_cast<long>(std::floor(down.top())),
                                                               static_cast<long>(std::ceil(down.right())), static_cast<long>(std::ceil(down.bottom()))),
                                               reach + edge)
                                   .intersect(all);
        if (area.is_empty())
            continue;
        area.left() -= area.left() % cell;
        area.top() -= area.top() % cell;
        if (area.width() < static_cast<unsigned long>(window) || area.height() < static_cast<unsigned long>(window))
            continue;
        out.push_back(area);
    }
    if (later)
        *later = smaller;
    return out;
}

/// The same windows, on the whole copy or (near not empty) only those around the given boxes of
/// the picture (nearAreas): only windows clear of the parts' edges are kept, so the windows
/// found are the whole copy's. Gives whether a box is large enough on this copy to be found on
/// the next, smaller one.
template <typename Image>
bool scanCopy(Scanner& scanner, const dlib::frontal_face_detector& detector, const Image& copy, unsigned int level,
              std::vector<dlib::rect_detection>& out, const std::vector<dlib::rectangle>& near, double adjust)
{
    if (near.empty()) {
        scanWhole(scanner, detector, copy, level, dlib::point(0, 0), out, adjust);
        return true;
    }
    const long cell = static_cast<long>(scanner.get_cell_size());
    const long window = static_cast<long>(std::max(scanner.get_detection_window_width(), scanner.get_detection_window_height()));
    const long edge = 3 * cell;  // cells whose features differ from the whole copy's
    const dlib::rectangle all = dlib::get_rect(copy);
    bool later = false;
    for (const dlib::rectangle& area : nearAreas(all, level, near, cell, window, edge, &later)) {
        // Windows may reach the copy's own edges, not the part's inner ones.
        const dlib::rectangle inside(area.left() == 0 ? -window : edge, area.top() == 0 ? -window : edge,
                                     area.right() == all.right() ? area.width() + window : static_cast<long>(area.width()) - 1 - edge,
                                     area.bottom() == all.bottom() ? area.height() + window : static_cast<long>(area.height()) - 1 - edge);
        scanWhole(scanner, detector, dlib::sub_image(copy, area), level, area.tl_corner(), out, adjust, &inside);
    }
    return later;
}

/// The size of the copy the pyramid makes of a picture of rows x columns.
dlib::rectangle copySize(const dlib::rectangle& picture)
{
    return dlib::rectangle(0, 0, static_cast<long>(5 * picture.width() / 6) - 1, static_cast<long>(5 * picture.height() / 6) - 1);
}

/// The pixels in need (on the copy) of the copy the pyramid makes of a grey picture, 5/6 its
/// size: the very pixels it makes there, by dlib's own sums (its bilinear resize of grey
/// pictures, four columns at a time and the last ones one by one), so the copy's features there
/// are the whole copy's. The copy has its whole size; its other pixels are left as they were
/// and are not to be read.
// Adapted from dlib's resize_image (dlib/image_transforms/interpolation.h, Copyright (C) 2012
// Davis E. King, Boost Software License 1.0: see LICENSE.dlib.txt beside this file).
template <typename Image>
void copyDownPart(const Image& picture, dlib::array2d<unsigned char>& copy, const dlib::rectangle& need)
{
    using dlib::simd4f;
    using dlib::simd4i;
    typedef unsigned char T;
    const dlib::const_image_view<Image> in_img(picture);
    const dlib::rectangle size = copySize(dlib::get_rect(picture));
    copy.set_size(size.height(), size.width());
    const dlib::rectangle want = need.intersect(size);
    if (want.is_empty() || in_img.size() == 0 || copy.size() == 0)
        return;
    dlib::image_view<dlib::array2d<unsigned char>> out_img(copy);
    const double x_scale = (in_img.nc() - 1) / (double)std::max<long>((out_img.nc() - 1), 1);
    const double y_scale = (in_img.nr() - 1) / (double)std::max<long>((out_img.nr() - 1), 1);
    double y = -y_scale;
    for (long r = 0; r <= want.bottom(); ++r) {
        y += y_scale;
        if (r < want.top())
            continue;
        const long top = static_cast<long>(std::floor(y));
        const long bottom = std::min(top + 1, in_img.nr() - 1);
        const double tb_frac = y - top;
        double x = -4 * x_scale;

        const simd4f _tb_frac = tb_frac;
        const simd4f _inv_tb_frac = 1 - tb_frac;
        const simd4f _x_scale = 4 * x_scale;
        simd4f _x(x, x + x_scale, x + 2 * x_scale, x + 3 * x_scale);
        long c = 0;
        for (;; c += 4) {
            _x += _x_scale;
            simd4i left = simd4i(_x);

            simd4f _lr_frac = _x - left;
            simd4f _inv_lr_frac = 1 - _lr_frac;
            simd4i right = left + 1;

            simd4f tlf = _inv_tb_frac * _inv_lr_frac;
            simd4f trf = _inv_tb_frac * _lr_frac;
            simd4f blf = _tb_frac * _inv_lr_frac;
            simd4f brf = _tb_frac * _lr_frac;

            dlib::int32 fleft[4];
            dlib::int32 fright[4];
            left.store(fleft);
            right.store(fright);

            if (fright[3] >= in_img.nc() || c > want.right())
                break;
            if (c + 3 < want.left())
                continue;
            simd4f tl(in_img[top][fleft[0]], in_img[top][fleft[1]], in_img[top][fleft[2]], in_img[top][fleft[3]]);
            simd4f tr(in_img[top][fright[0]], in_img[top][fright[1]], in_img[top][fright[2]], in_img[top][fright[3]]);
            simd4f bl(in_img[bottom][fleft[0]], in_img[bottom][fleft[1]], in_img[bottom][fleft[2]], in_img[bottom][fleft[3]]);
            simd4f br(in_img[bottom][fright[0]], in_img[bottom][fright[1]], in_img[bottom][fright[2]], in_img[bottom][fright[3]]);

            simd4f out = simd4f(tlf * tl + trf * tr + blf * bl + brf * br);
            float fout[4];
            out.store(fout);

            const auto convert_to_output_type = [](float value) { return static_cast<T>(value + 0.5); };

            out_img[r][c] = convert_to_output_type(fout[0]);
            out_img[r][c + 1] = convert_to_output_type(fout[1]);
            out_img[r][c + 2] = convert_to_output_type(fout[2]);
            out_img[r][c + 3] = convert_to_output_type(fout[3]);
        }
        x = -x_scale + c * x_scale;
        for (; c < out_img.nc() && c <= want.right(); ++c) {
            x += x_scale;
            if (c < want.left())
                continue;
            const long left = static_cast<long>(std::floor(x));
            const long right = std::min(left + 1, in_img.nc() - 1);
            const float lr_frac = x - left;

            float tl = 0, tr = 0, bl = 0, br = 0;

            dlib::assign_pixel(tl, in_img[top][left]);
            dlib::assign_pixel(tr, in_img[top][right]);
            dlib::assign_pixel(bl, in_img[bottom][left]);
            dlib::assign_pixel(br, in_img[bottom][right]);

            float temp = (1 - tb_frac) * ((1 - lr_frac) * tl + lr_frac * tr) + tb_frac * ((1 - lr_frac) * bl + lr_frac * br);

            dlib::assign_pixel(out_img[r][c], temp);
        }
    }
}

/// The pixels of a picture (of size from) a copy's pixels in need are made from, when the copy
/// is made by copyDownPart (a pixel more on each side).
dlib::rectangle needAbove(const dlib::rectangle& need, const dlib::rectangle& from)
{
    if (need.is_empty())
        return need;
    const dlib::rectangle to = copySize(from);
    const double xs = (from.width() - 1) / static_cast<double>(std::max<long>(static_cast<long>(to.width()) - 1, 1));
    const double ys = (from.height() - 1) / static_cast<double>(std::max<long>(static_cast<long>(to.height()) - 1, 1));
    return dlib::rectangle(static_cast<long>(std::floor(need.left() * xs)) - 1, static_cast<long>(std::floor(need.top() * ys)) - 1,
                           static_cast<long>(std::floor(need.right() * xs)) + 2, static_cast<long>(std::floor(need.bottom() * ys)) + 2)
        .intersect(from);
}

} // namespace

struct LargeFaceFinder::Data
{
    /// A run of copies scanned together: `count` copies from the copy `first` steps below the
    /// first one looked at.
    struct Part
    {
        unsigned int first = 0;
        unsigned long count = 0;
        Scanner scanner;
        dlib::array2d<unsigned char> picture, other;
        std::vector<dlib::rect_detection> found;
        std::unique_ptr<Lane> lane;  // the thread it is scanned on, if not the caller's
    };
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::array2d<unsigned char> smaller, other;
    std::array<Part, 4> parts;
    std::array<std::size_t, 4> order{{0, 1, 2, 3}};  // the parts of the copies scanned, largest copy first
    std::size_t scanned = 0;                          // ... and how many there are
    double adjust = 0;  // of the detector's threshold, in the find under way
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

LargeFaceFinder::LargeFaceFinder(bool beside) : m_data(std::make_unique<Data>())
{
    // Each copy is 25/36 of the one before: the first, the second, the next two and all the
    // rest cost about as much as each other.
    static constexpr std::pair<unsigned int, unsigned long> kParts[] = {{0, 1}, {1, 1}, {2, 2}, {4, 1000}};
    const unsigned int cores = std::thread::hardware_concurrency();
    const std::size_t lanes = beside ? std::min<std::size_t>(m_data->parts.size() - 1, cores > 1 ? cores - 1 : 0) : 0;
    for (std::size_t i = 0; i < m_data->parts.size(); ++i) {
        Data::Part& part = m_data->parts[i];
        part.first = kParts[i].first;
        part.count = kParts[i].second;
        part.scanner.copy_configuration(m_data->detector.get_scanner());
        if (i > 0 && i <= lanes)
            part.lane = std::make_unique<Lane>();
    }
}

LargeFaceFinder::~LargeFaceFinder() = default;

void LargeFaceFinder::stopWhen(const std::atomic<bool>* flag)
{
    m_data->stop = flag;
}

void LargeFaceFinder::prime()
{
    for (Data::Part& part : m_data->parts)
        if (part.lane)
            part.lane->prime();
}

std::vector<LargeFaceFinder::Box> LargeFaceFinder::find(const unsigned char* grey, int width, int height,
                                                        long minSide, bool* whole, const std::vector<Box>* near, double adjust)
{
    Data& d = *m_data;
    d.adjust = adjust;
    std::vector<dlib::rectangle> around;
    if (near)
        for (const Box& b : *near)
            around.emplace_back(b.left, b.top, b.right, b.bottom);
    const GreyView view{grey, width, height};
    // The copy the smallest face is found on; large faces keep one copy below it, faces near
    // the window's size two (a smaller box inside such a face, found there, can win over it).
    const int found = static_cast<int>(std::floor(std::log(std::max(1.0, minSide / 80.0)) / std::log(1.2)));
    const unsigned int skipped = static_cast<unsigned int>(std::max(0, found - (found >= 5 ? 1 : 2)));
    if (whole)
        *whole = skipped == 0 && !near;
    const dlib::pyramid_down<6> pyramid;
    // The copies the detector looks at on the whole picture: while they are at least its
    // smallest size.
    unsigned long levels = 0;
    {
        const Scanner& config = d.detector.get_scanner();
        dlib::rectangle rect = dlib::get_rect(view);
        do {
            rect = pyramid.rect_down(rect);
            ++levels;
        } while (rect.width() >= config.get_min_pyramid_layer_width()
                 && rect.height() >= config.get_min_pyramid_layer_height() && levels < config.get_max_pyramid_levels());
    }
    if (near) {
        // Around given boxes each copy costs little: only the parts of the copies around them
        // are made, one copy after the other, and those a box may be found on are scanned on
        // the finder's threads as they come (the last one here), down to the smallest copy a
        // box is still found on.
        for (Data::Part& part : d.parts)
            part.found.clear();
        const Scanner& config = d.detector.get_scanner();
        const long cell = static_cast<long>(config.get_cell_size());
        const long window = static_cast<long>(std::max(config.get_detection_window_width(), config.get_detection_window_height()));
        const long edge = 3 * cell;
        // The copies scanned, and the pixels of each copy that are read: those of its parts
        // scanned and those the next copies are made from.
        std::vector<unsigned int> scanned;
        {
            bool more = true;
            for (unsigned int level = skipped; more && level < levels && scanned.size() < d.parts.size(); ++level) {
                bool scan = false;
                more = false;
                for (const dlib::rectangle& box : around) {
                    const dlib::drectangle down = pyramid.rect_down(dlib::drectangle(box), level);
                    const double side = std::max(down.width(), down.height());
                    more = more || side * 5 / 6 * kNearSizes >= 0.5 * window;
                    scan = scan || !(side * kNearSizes < 0.5 * window || side > 2.0 * window * kNearSizes);
                }
                if (scan)
                    scanned.push_back(level);
            }
        }
        const unsigned int deepest = scanned.empty() ? 0 : scanned.back();
        std::vector<dlib::rectangle> sizes(deepest + 1), needs(deepest + 1);
        sizes[0] = dlib::get_rect(view);
        for (unsigned int level = 1; level <= deepest; ++level)
            sizes[level] = copySize(sizes[level - 1]);
        for (unsigned int level = deepest + 1; level-- > 0;) {
            if (level < deepest)
                needs[level] = needAbove(needs[level + 1], sizes[level]);
            if (std::find(scanned.begin(), scanned.end(), level) != scanned.end())
                for (const dlib::rectangle& area : nearAreas(sizes[level], level, around, cell, window, edge))
                    needs[level] += area;
        }
        std::size_t next = 0;
        std::array<bool, std::tuple_size<decltype(d.parts)>::value> started{}, taken{};
        dlib::array2d<unsigned char>& chain = d.smaller;
        dlib::array2d<unsigned char>& other = d.other;
        const dlib::array2d<unsigned char>* current = nullptr;  // the last copy made
        std::exception_ptr error;
        for (unsigned int level = 0; !scanned.empty() && level <= deepest && !d.stopped(); ++level) {
            dlib::array2d<unsigned char>* made = nullptr;
            if (level > 0) {
                made = current == &chain ? &other : &chain;
                if (level == 1)
                    copyDownPart(view, *made, needs[level]);
                else
                    copyDownPart(*current, *made, needs[level]);
                current = made;
            }
            if (level != scanned[next])
                continue;
            // A copy goes to a part with a thread of its own while one is free, so that this
            // thread goes on making the next copies; the last copy is scanned here meanwhile.
            const bool last = next + 1 == scanned.size();
            std::size_t pick = d.parts.size();
            for (int pass = 0; pass < 2 && pick == d.parts.size(); ++pass)
                for (std::size_t i = 0; i < d.parts.size() && pick == d.parts.size(); ++i)
                    if (!taken[i] && (pass == 0) == (!last && d.parts[i].lane != nullptr))
                        pick = i;
            taken[pick] = true;
            d.order[next++] = pick;
            Data::Part& part = d.parts[pick];
            if (made) {
                // The part's thread reads the copy while the next one is made from it here.
                dlib::swap(part.picture, *made);
                current = &part.picture;
            } else {
                part.picture.set_size(view.height, view.width);
                const dlib::rectangle& need = needs[0];
                for (long y = need.top(); y <= need.bottom(); ++y)
                    std::memcpy(&part.picture[y][need.left()], view.data + y * view.width + need.left(), need.width());
            }
            auto task = [&d, &part, level, &around] { scanCopy(part.scanner, d.detector, part.picture, level, part.found, around, d.adjust); };
            started[pick] = !last && part.lane && part.lane->start(task);
            if (!started[pick]) {
                try {
                    task();
                } catch (...) {
                    error = error ? error : std::current_exception();
                }
            }
            if (next == scanned.size())
                break;
        }
        d.scanned = next;
        for (std::size_t i = 0; i < d.parts.size(); ++i) {
            try {
                if (started[i])
                    d.parts[i].lane->finish();
            } catch (...) {
                error = error ? error : std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
    } else {
    if (skipped > 0) {
        pyramid(view, d.smaller);
        for (unsigned int level = 1; level < skipped; ++level) {
            pyramid(d.smaller, d.other);
            dlib::swap(d.smaller, d.other);
        }
    }
    // Each part makes its own first copy from the first one looked at, and goes down from there.
    auto scan = [&d, &view, skipped, levels, &pyramid, &around](Data::Part& part) {
        part.found.clear();
        unsigned int level = skipped + part.first;
        const unsigned long end = std::min<unsigned long>(levels, level + part.count);
        if (level >= end)
            return;
        const dlib::array2d<unsigned char>* copy = &d.smaller;
        if (part.first > 0) {
            if (skipped > 0)
                pyramid(d.smaller, part.picture);
            else
                pyramid(view, part.picture);
            for (unsigned int down = 1; down < part.first; ++down) {
                pyramid(part.picture, part.other);
                dlib::swap(part.picture, part.other);
            }
            copy = &part.picture;
        } else if (skipped == 0) {
            scanCopy(part.scanner, d.detector, view, level++, part.found, around, d.adjust);
            if (level < end)
                pyramid(view, part.picture);
            copy = &part.picture;
        }
        for (; level < end && !d.stopped(); ++level) {
            scanCopy(part.scanner, d.detector, *copy, level, part.found, around, d.adjust);
            if (level + 1 < end) {
                pyramid(*copy, part.other);
                dlib::swap(part.picture, part.other);
                copy = &part.picture;
            }
        }
    };
    for (std::size_t i = 0; i < d.parts.size(); ++i)
        d.order[i] = i;
    d.scanned = d.parts.size();
    std::array<bool, std::tuple_size<decltype(d.parts)>::value> beside{};
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        Data::Part& part = d.parts[i];
        beside[i] = part.lane && part.lane->start([&scan, &part] { scan(part); });
    }
    // The parts on other threads use this call's pictures: they have ended before anything
    // thrown here leaves it.
    std::exception_ptr error;
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        try {
            if (beside[i])
                continue;
            scan(d.parts[i]);
        } catch (...) {
            error = error ? error : std::current_exception();
        }
    }
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        try {
            if (beside[i])
                d.parts[i].lane->finish();
        } catch (...) {
            error = error ? error : std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    }

    // The strongest windows first; a window that overlaps one kept is dropped. The windows are
    // gathered copy by copy, the largest first, as the detector gathers them.
    std::vector<dlib::rect_detection> all;
    for (std::size_t i = 0; i < d.scanned; ++i) {
        const Data::Part& part = d.parts[d.order[i]];
        all.insert(all.end(), part.found.begin(), part.found.end());
    }
    std::sort(all.rbegin(), all.rend());
    const dlib::test_box_overlap overlaps = d.detector.get_overlap_tester();
    std::vector<dlib::rectangle> kept;
    for (const dlib::rect_detection& r : all)
        if (std::none_of(kept.begin(), kept.end(), [&](const dlib::rectangle& k) { return overlaps(k, r.rect); }))
            kept.push_back(r.rect);
    std::vector<Box> out;
    out.reserve(kept.size());
    for (const dlib::rectangle& r : kept)
        out.push_back({r.left(), r.top(), r.right(), r.bottom()});
    return out;
}

namespace {

double dist(const float* lm, int a, int b)
{
    return std::hypot(lm[2 * a] - lm[2 * b], lm[2 * a + 1] - lm[2 * b + 1]);
}

/// Yaw (about the head's vertical axis) and pitch of a pose, radians.
void yawPitch(const Pose& p, double& yaw, double& pitch)
{
    // The head's forward axis (0, 0, 1) in camera space is the third column of R.
    const double fx = p.R[2], fy = p.R[5], fz = p.R[8];
    yaw = std::atan2(fx, -fz);
    pitch = std::atan2(fy, std::hypot(fx, fz));
}

} // namespace

Expression measureExpression(const float* lm, const Pose& pose, const Pose* previous, double dt)
{
    Expression e;
    const double eyes = std::max(1.0, dist(lm, 36, 45));
    const double mouthWidth = std::max(1.0, dist(lm, 48, 54));
    e.mouthOpen = static_cast<float>(std::clamp(dist(lm, 62, 66) / mouthWidth / 0.5, 0.0, 1.0));
    const double earR = (dist(lm, 37, 41) + dist(lm, 38, 40)) / (2.0 * std::max(1.0, dist(lm, 36, 39)));
    const double earL = (dist(lm, 43, 47) + dist(lm, 44, 46)) / (2.0 * std::max(1.0, dist(lm, 42, 45)));
    e.eyeBlink = static_cast<float>(std::clamp((0.27 - 0.5 * (earR + earL)) / 0.12, 0.0, 1.0));
    // Brow height over the eyes against the distance between the eyes: about 0.3 at rest.
    const double brow = (dist(lm, 19, 37) + dist(lm, 24, 44)) / (2.0 * eyes);
    e.browRaise = static_cast<float>(std::clamp((brow - 0.33) / 0.12, 0.0, 1.0));
    // A pout narrows the mouth: about 0.55 of the eye distance at rest.
    e.mouthPucker = static_cast<float>(std::clamp((0.5 - mouthWidth / eyes) / 0.12, 0.0, 1.0));
    if (previous && previous->valid && pose.valid && dt > 0) {
        double y0, p0, y1, p1;
        yawPitch(*previous, y0, p0);
        yawPitch(pose, y1, p1);
        e.yawSpeed = static_cast<float>(std::remainder(y1 - y0, 2 * M_PI) / dt);
        e.pitchSpeed = static_cast<float>(std::remainder(p1 - p0, 2 * M_PI) / dt);
    }
    return e;
}

struct FaceTracker::Impl
{
    using Grey = dlib::array2d<unsigned char>;

    struct Track
    {
        TrackedFace face;
        std::array<float, 136> raw{};
        std::array<float, 136> smooth{};
        double box[5] = {0, 0, 0, 0, 0};  // detector box: centre offset, size per spread, spread
        int misses = 0;
        int lastCheck = 0;   // frame of the last look that the face is still there
        double moved = 0;    // mean point move on the last frame, of the eye distance
        bool fresh = false;  // found on this frame
    };

    /// One round of detector work: what a frame asks for, on that frame's grey picture. The
    /// detector is slow next to a fit (on a 1280 x 720 frame, tens of fits), so a round runs on
    /// the detection thread while later frames are followed, and its findings are taken over on
    /// the frame that picks them up.
    struct Job
    {
        struct Check
        {
            int id;
            dlib::rectangle box;  // where the face's points put it on the round's frame
            bool onFrame;         // large: the boxes of the whole frame's detection are used first
        };
        int generation = 0;
        int frame = 0;
        std::shared_ptr<const Grey> grey;  // the frame's picture (rounds on the detection thread)
        std::vector<Check> checks;   // faces to look for again
        std::vector<dlib::rectangle> tracked;  // every followed face, for a search
        bool frameCheck = false;  // the detector looks at the whole frame for the large faces
        bool search = false;      // looks for faces not followed yet
        int room = 0;             // faces a search may add
    };
    struct Found
    {
        int id;
        bool there;
        bool refit;  // the face had slipped: fitted again on the round's frame
        Track fitted;  // the points and box of that fit
    };
    struct Result
    {
        int generation = 0, frame = 0, detections = 0;
        bool wholeFrame = false;  // the detector looked at the whole frame
        std::chrono::steady_clock::duration took{};  // on the detection thread
        std::vector<Found> checks;
        std::vector<Track> added;  // new faces, fitted on the round's frame (no identifier yet)
        // The round's findings are of its own frame: fits made there are followed onto the
        // current frame through the pictures of the frames between, as if found in time.
    };

    /// The detection thread: one round at a time, with a detector of its own (dlib's detector
    /// keeps scratch pictures and is not shared between threads; the shape model only reads).
    /// The frame thread hands a round over and picks the result up when it has ended: a check
    /// of the faces it follows is waited for a little (kRoundWait), anything slower is taken
    /// over on a later frame. Joined when the tracker goes.
    class Worker
    {
    public:
        explicit Worker(const ShapeModel& model) : m_model(model) {}
        ~Worker()
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_cancel.store(true);
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
        }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        /// A round is handed over and its result not yet taken.
        bool busy() const { return m_busy; }
        /// The picture of that round (not to be written until its result is taken).
        const Grey* picture() const { return m_busy ? m_picture : nullptr; }
        /// The frame of that round.
        int frame() const { return m_frame; }

        void post(Job job)
        {
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_picture = job.grey.get();
            m_frame = job.frame;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_job = std::move(job);
                m_hasJob = true;
            }
            m_busy = true;
            m_wake.notify_all();
        }

        bool take(Result& out)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_hasResult)
                return false;
            out = std::move(m_result);
            m_hasResult = false;
            m_busy = false;
            return true;
        }

        /// Cuts the round under way short: its findings are of no use any more (the tracker
        /// started over). The next round is not held up by it.
        void cancel() { m_cancel.store(true); }

        /// Waits for the round under way to end, until the given time at most; whether it has.
        bool waitUntil(std::chrono::steady_clock::time_point until)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            return m_ended.wait_until(lock, until, [this] { return m_hasResult; });
        }

    private:
        void run()
        {
            dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
            LargeFaceFinder finder(true);
            finder.stopWhen(&m_cancel);
            for (;;) {
                Job job;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_stop || m_hasJob; });
                    if (m_stop)
                        return;
                    job = std::move(m_job);
                    m_hasJob = false;
                    m_cancel.store(false);
                }
                const auto start = std::chrono::steady_clock::now();
                if (const int delay = g_roundDelay.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                Result r = runRound(job, *job.grey, detector, finder, m_model);
                r.took = std::chrono::steady_clock::now() - start;
                job.grey.reset();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_result = std::move(r);
                    m_hasResult = true;
                }
                m_ended.notify_all();
            }
        }

        const ShapeModel& m_model;
        std::thread m_thread;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::condition_variable m_ended;
        Job m_job;
        Result m_result;
        bool m_hasJob = false;
        bool m_hasResult = false;
        std::atomic<bool> m_cancel{false};
        bool m_stop = false;
        bool m_busy = false;  // the frame thread's own view
        const Grey* m_picture = nullptr;
        int m_frame = 0;
    };

    bool loaded = false;
    bool failed = false;
    dlib::frontal_face_detector detector;  // the frame thread's (rounds run in the frame)
    std::unique_ptr<LargeFaceFinder> finder;  // the same, made when first needed
    std::unique_ptr<LargeFaceFinder> smallFinder;  // for the small faces' neighbourhoods, beside the other
    ShapeModel predictor;
    std::shared_ptr<Grey> grey;  // this frame's picture
    // The pictures of the last frames (oldest first), for the fits of a round that comes back
    // late to be followed onto the current frame. Handed to a round, a picture is shared with
    // it and never written again.
    std::deque<std::pair<int, std::shared_ptr<Grey>>> history;
    int frame = 0;
    int lastDetection = -1000;
    std::chrono::steady_clock::time_point lastSearch{};  // when a search was last handed over (detection thread)
    std::chrono::steady_clock::time_point followedAt{};  // when a face was last followed, or the tracker started (0: not yet)
    int lastFrameCheck = -1000;
    int detections = 0;
    int nextId = 0;
    int width = 0, height = 0;
    int generation = 0;  // rounds handed over before a reset or a size change are not taken over
    bool inFrame = false;
    std::vector<Track> tracks;
    std::unique_ptr<Lane> lane;      // a second thread for the frame's own work: the fits of half the faces, the small faces' checks
    std::unique_ptr<Worker> worker;  // after the model it reads: goes (and is joined) first

    Impl() { inFrame = roundsInFrame(); }

    /// Rounds run inside the frame that asks for them when MX_TRACK_SYNC=1: a face in view is
    /// then found on the first frame and every check lands on the frame it is asked on, the same
    /// on any machine, as tests need. Read when the tracker starts over.
    static bool roundsInFrame()
    {
        const char* env = std::getenv("MX_TRACK_SYNC");
        return env && std::strcmp(env, "1") == 0;
    }

    bool load()
    {
        if (loaded || failed)
            return loaded;
        const char* env = std::getenv("MX_FACE_MODEL");
        const std::string path = env && *env ? env : kDefaultModel;
        try {
            detector = dlib::get_frontal_face_detector();
            std::string why;
            loaded = predictor.load(path, &why);
            if (!loaded)
                std::printf("face model not loaded (%s): %s\n", path.c_str(), why.c_str());
        } catch (const std::exception& e) {
            std::printf("face model not loaded (%s): %s\n", path.c_str(), e.what());
        }
        failed = !loaded;
        return loaded;
    }

    static dlib::rectangle bounds(const float* pts)
    {
        float x0 = pts[0], x1 = pts[0], y0 = pts[1], y1 = pts[1];
        for (int i = 1; i < 68; ++i) {
            x0 = std::min(x0, pts[2 * i]);
            x1 = std::max(x1, pts[2 * i]);
            y0 = std::min(y0, pts[2 * i + 1]);
            y1 = std::max(y1, pts[2 * i + 1]);
        }
        return dlib::rectangle(static_cast<long>(x0), static_cast<long>(y0), static_cast<long>(x1), static_cast<long>(y1));
    }

    static void fitOn(const ShapeModel& model, const Grey& picture, Track& t, const dlib::rectangle& box)
    {
        model.fit(&picture[0][0], static_cast<int>(picture.nc()), static_cast<int>(picture.nr()), box.left(), box.top(),
                  box.right(), box.bottom(), t.raw.data());
    }

    /// Fits the face on picture from its last points; after a fast move a second fit from the
    /// first fit's box catches up with the face. Slower moves keep the first fit: the next
    /// frame's fit starts from it, so the face is caught up with one frame later at no cost.
    /// Gives the mean point move over the eye distance.
    double follow(Track& t, const Grey& picture) const
    {
        const std::array<float, 136> before = t.raw;
        fitOn(predictor, picture, t, followBox(t));
        const double moved = meanMove(before, t);
        if (moved > kRefitMove)
            fitOn(predictor, picture, t, followBox(t));
        return moved;
    }

    /// The mean move of the face's points from before, over its eye distance.
    static double meanMove(const std::array<float, 136>& before, const Track& t)
    {
        double moved = 0;
        for (int i = 0; i < 68; ++i)
            moved += std::hypot(t.raw[2 * i] - before[2 * i], t.raw[2 * i + 1] - before[2 * i + 1]);
        return moved / 68.0 / std::max(8.0, static_cast<double>(dist(t.raw.data(), 36, 45)));
    }

    /// Fits the face on the detector's box of it, which has been looked at on this frame: its
    /// points there are those a fresh detection gives. Gives the mean point move over the eye
    /// distance.
    double settleOn(Track& t, const Grey& picture, const dlib::rectangle& det) const
    {
        const std::array<float, 136> before = t.raw;
        fitOn(predictor, picture, t, det);
        learnBox(t, det);
        t.misses = 0;
        t.lastCheck = frame;
        return meanMove(before, t);
    }

    /// The detector's boxes of the large faces followed (big), looked for around where the faces
    /// were on the last frame (their boxes there are the whole frame's): found[i] is set for each
    /// face found, which has then been looked at on this frame. Reads those faces only.
    void lookAtLarge(const Grey& grey, const std::vector<char>& big, std::vector<dlib::rectangle>& boxes, std::vector<char>& found)
    {
        std::vector<dlib::rectangle> was;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (big[i])
                was.push_back(followBox(tracks[i]));
        if (was.empty())
            return;
        if (!finder)
            finder = std::make_unique<LargeFaceFinder>(true);
        ++detections;
        const std::vector<dlib::rectangle> frameFaces = findNear(*finder, grey, was);
        for (std::size_t i = 0, k = 0; i < tracks.size(); ++i)
            if (big[i])
                found[i] = bestOverlap(frameFaces, was[k++], boxes[i]);
    }

    /// A small face is looked for around where it was on the last frame as the whole frame's
    /// detection looks for it (only a face near the detector's window is found there): found,
    /// it is fitted once, on that box, as a fresh detection fits it (a face followed from its
    /// points, or fitted on a box of its enlarged neighbourhood, sits a little off those
    /// points). Gives whether it was found. Touches this face only.
    bool lookAtSmall(Track& t, const Grey& grey, LargeFaceFinder& looker) const
    {
        const dlib::rectangle was = followBox(t);
        dlib::rectangle det;
        if (!bestOverlap(findNear(looker, grey, {was}), was, det))
            return false;
        t.moved = settleOn(t, grey, det);
        return true;
    }

    /// A small face just followed is looked for in its neighbourhood, enlarged, every few frames
    /// and on every frame it moved fast (the points alone slip off a small face on a quick turn
    /// of the camera): where the detector sees it elsewhere than its points do, it is fitted
    /// there; the detector's own small wobble is left alone, or a still face would twitch. A
    /// face missed on kMissesToDrop looks in a row is to go. Touches this face only.
    void checkSmall(Track& t, const Grey& grey, LargeFaceFinder& looker)
    {
        if (large(t) || !(t.moved > kFastMove || frame % kCheckEvery == 0 || frame - t.lastCheck > kCheckEvery))
            return;
        const dlib::rectangle box = followBox(t);
        dlib::rectangle det;
        const bool there = stillThere(grey, detector, box, det, &looker);
        if (there && overlap(det, box) < kSmallRefit) {
            fitOn(predictor, grey, t, det);
            learnBox(t, det);
        }
        t.lastCheck = frame;
        t.misses = there ? 0 : t.misses + 1;
    }

    /// Follows a face fitted on frame from onto the current frame, through the pictures of the
    /// frames between (those kept: after a very long round, the oldest are gone and the face
    /// is followed from where it was onto the oldest one kept).
    void catchUp(Track& t, int from) const
    {
        for (const auto& h : history)
            if (h.first > from)
                follow(t, *h.second);
    }

    /// The picture of the next frame: a kept one (or the last, when none are kept) that no
    /// round holds any more, or a new one. Pictures are kept (keep) while rounds run on the
    /// detection thread.
    std::shared_ptr<Grey> nextPicture(bool keep, std::shared_ptr<Grey> last)
    {
        auto free = [this](const std::shared_ptr<Grey>& g) {
            return g && g.use_count() == 1 && g.get() != (worker ? worker->picture() : nullptr);
        };
        if (!keep) {
            history.clear();
            return free(last) ? last : std::make_shared<Grey>();
        }
        last.reset();  // kept
        // The pictures after the frame of the round under way are kept; the others are free.
        const int keepFrom = worker && worker->busy() ? worker->frame() + 1 : frame;
        std::shared_ptr<Grey> out;
        while (!history.empty() && (history.front().first < keepFrom || static_cast<int>(history.size()) >= kKeptPictures)) {
            if (!out && free(history.front().second))
                out = std::move(history.front().second);
            history.pop_front();
        }
        if (!out)
            out = std::make_shared<Grey>();
        history.emplace_back(frame, out);
        return out;
    }

    /// The centre of the brows, eyes and nose, and the spread of all points (root mean square
    /// distance from their own centre). The jaw and the mouth move with the expression and are
    /// where a fit slips first (the jaw line onto the neck): left out of the centre, such a slip
    /// does not drag the box, and with it the next fit, down after it.
    static void centre(const float* pts, double& cx, double& cy, double& spread)
    {
        constexpr int first = 17, last = 47;  // brows, nose, eyes
        auto mean = [pts](int a, int b, double& mx, double& my) {
            mx = my = 0;
            for (int i = a; i <= b; ++i) {
                mx += pts[2 * i] / (b - a + 1);
                my += pts[2 * i + 1] / (b - a + 1);
            }
        };
        mean(first, last, cx, cy);
        double ax, ay;
        mean(0, 67, ax, ay);
        double s = 0;
        for (int i = 0; i < 68; ++i)
            s += (pts[2 * i] - ax) * (pts[2 * i] - ax) + (pts[2 * i + 1] - ay) * (pts[2 * i + 1] - ay);
        spread = std::sqrt(s / 68.0);
    }

    /// Remembers the detector's box with the points fitted in it. The box then moves and scales
    /// with the points, so a still face keeps the very box it was fitted in and its points stay
    /// where they are.
    static void learnBox(Track& t, const dlib::rectangle& det)
    {
        double cx, cy, spread;
        centre(t.raw.data(), cx, cy, spread);
        t.box[0] = (det.left() + det.right()) * 0.5 - cx;
        t.box[1] = (det.top() + det.bottom()) * 0.5 - cy;
        t.box[2] = det.width() / std::max(1.0, spread);
        t.box[3] = det.height() / std::max(1.0, spread);
        t.box[4] = spread;
    }

    static dlib::rectangle followBox(const Track& t)
    {
        double cx, cy, spread;
        centre(t.raw.data(), cx, cy, spread);
        const double k = t.box[4] > 0 ? spread / t.box[4] : 1.0;
        const double mx = cx + t.box[0] * k, my = cy + t.box[1] * k;
        const double w = t.box[2] * spread, h = t.box[3] * spread;
        return dlib::rectangle(std::lround(mx - 0.5 * (w - 1)), std::lround(my - 0.5 * (h - 1)),
                               std::lround(mx + 0.5 * (w - 1)), std::lround(my + 0.5 * (h - 1)));
    }

    /// A face large enough to be checked among the whole frame's boxes.
    static bool large(const dlib::rectangle& box)
    {
        return std::max(box.width(), box.height()) >= static_cast<unsigned long>(kFrameCheckSide);
    }
    static bool large(const Track& t) { return large(followBox(t)); }

    /// Faces on the whole picture: the large-face finder's look at every copy, which scans them
    /// beside each other and gives the detector's own boxes (whole is then set), and when it
    /// finds none while none is tracked, for small pictures, on the doubled picture. (A reduced copy would be quicker to
    /// look at, but it sees large faces only: a smaller face beside them would be found a round
    /// later, and in other boxes than the whole frame's.)
    static std::vector<dlib::rectangle> detect(const Grey& grey, LargeFaceFinder& finder, bool wide, bool& whole)
    {
        const long width = grey.nc(), height = grey.nr();
        std::vector<dlib::rectangle> found = findOnFrame(finder, grey, 0, whole);
        if (found.empty() && wide && width * height <= 800 * 600) {
            // Small faces: look once more on the doubled image.
            whole = false;
            Grey up;
            dlib::pyramid_down<2> pyr;
            dlib::pyramid_up(grey, up, pyr);
            bool doubled = false;
            for (const dlib::rectangle& r : findOnFrame(finder, up, 0, doubled))
                found.emplace_back(r.left() / 2, r.top() / 2, r.right() / 2, r.bottom() / 2);
        }
        return found;
    }

    /// Whether the detector still finds a face around a face's box: it looks only at the
    /// face's neighbourhood. With a finder, that looks (on its threads) and gives the
    /// detector's boxes.
    static bool stillThere(const Grey& grey, dlib::frontal_face_detector& detector, const dlib::rectangle& box,
                           dlib::rectangle& found, LargeFaceFinder* finder = nullptr)
    {
        const long width = grey.nc(), height = grey.nr();
        const long side = std::max(box.width(), box.height());
        if (side < 8)
            return false;
        const dlib::rectangle area = dlib::grow_rect(box, side / 2).intersect(dlib::rectangle(0, 0, width - 1, height - 1));
        if (area.is_empty())
            return false;
        // Faces too small for the detector's window are enlarged; others are looked at as
        // they are, which gives the boxes a detection on the whole frame gives.
        const double scale = side < 90 ? 110.0 / static_cast<double>(side) : 1.0;
        Grey crop(std::max(1L, std::lround(area.height() * scale)), std::max(1L, std::lround(area.width() * scale)));
        for (long y = 0; y < crop.nr(); ++y)
            for (long x = 0; x < crop.nc(); ++x)
                crop[y][x] = grey[std::min(area.bottom(), area.top() + static_cast<long>(y / scale))]
                                 [std::min(area.right(), area.left() + static_cast<long>(x / scale))];
        double best = 0.25;
        std::vector<dlib::rectangle> boxes;
        if (finder) {
            for (const LargeFaceFinder::Box& b : finder->find(&crop[0][0], static_cast<int>(crop.nc()), static_cast<int>(crop.nr()), 0,
                                                              nullptr, nullptr, kCropAdjust))
                boxes.emplace_back(b.left, b.top, b.right, b.bottom);
        } else {
            boxes = detector(crop, kCropAdjust);
        }
        for (const dlib::rectangle& r : boxes) {
            const dlib::rectangle back(area.left() + std::lround(r.left() / scale), area.top() + std::lround(r.top() / scale),
                                       area.left() + std::lround(r.right() / scale), area.top() + std::lround(r.bottom() / scale));
            if (overlap(back, box) > best) {
                best = overlap(back, box);
                found = back;
            }
        }
        return best > 0.25;
    }

    /// The box of found that overlaps box most (by more than a quarter), if any.
    static bool bestOverlap(const std::vector<dlib::rectangle>& found, const dlib::rectangle& box, dlib::rectangle& best)
    {
        double most = 0.25;
        for (const dlib::rectangle& r : found)
            if (overlap(r, box) > most) {
                most = overlap(r, box);
                best = r;
            }
        return most > 0.25;
    }

    /// Two boxes of one face: they overlap by more than a quarter, or the smaller lies mostly
    /// inside the larger.
    static bool sameFace(const dlib::rectangle& a, const dlib::rectangle& b)
    {
        const dlib::rectangle i = a.intersect(b);
        if (i.is_empty())
            return false;
        return overlap(a, b) > 0.25 || static_cast<double>(i.area()) > 0.5 * static_cast<double>(std::min(a.area(), b.area()));
    }

    /// Two followed faces that have come onto one face (a fit slipped onto its neighbour): the
    /// later found goes.
    void dropDoubles()
    {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const dlib::rectangle a = followBox(tracks[i]);
            for (std::size_t j = i + 1; j < tracks.size();) {
                if (sameFace(a, followBox(tracks[j])))
                    tracks.erase(tracks.begin() + static_cast<long>(j));
                else
                    ++j;
            }
        }
    }

    static double overlap(const dlib::rectangle& a, const dlib::rectangle& b)
    {
        const dlib::rectangle i = a.intersect(b);
        if (i.is_empty())
            return 0.0;
        return static_cast<double>(i.area()) / static_cast<double>((a + b).area());
    }

    /// The whole frame's detector boxes around the given boxes of faces. Each face is looked
    /// for on its own: the copies a face may be found on span a factor of two in size, and a
    /// find looks at a few copies at most, so faces of different sizes looked for together
    /// would leave the copies of the largest unscanned.
    static std::vector<dlib::rectangle> findNear(LargeFaceFinder& finder, const Grey& grey, const std::vector<dlib::rectangle>& faces)
    {
        std::vector<dlib::rectangle> out;
        for (const dlib::rectangle& f : faces) {
            const std::vector<LargeFaceFinder::Box> near{{f.left(), f.top(), f.right(), f.bottom()}};
            bool whole = false;
            for (const dlib::rectangle& r : findOnFrame(finder, grey, static_cast<long>(std::max(f.width(), f.height())), whole, &near))
                out.push_back(r);
        }
        return out;
    }

    /// The whole frame's detector boxes of the faces at least minSide pixels large (all faces'
    /// when minSide is 0, and then whole is set).
    static std::vector<dlib::rectangle> findOnFrame(LargeFaceFinder& finder, const Grey& grey, long minSide, bool& whole,
                                                    const std::vector<LargeFaceFinder::Box>* near = nullptr)
    {
        std::vector<dlib::rectangle> out;
        for (const LargeFaceFinder::Box& b : finder.find(&grey[0][0], static_cast<int>(grey.nc()), static_cast<int>(grey.nr()), minSide, &whole, near))
            out.emplace_back(b.left, b.top, b.right, b.bottom);
        return out;
    }

    /// The detector's work of a round, on the round's picture: each face to check is looked for
    /// again (large faces among the boxes of the whole frame first, then in their neighbourhood),
    /// and a search fits the faces it finds that are not followed yet. With beside, the
    /// neighbourhoods of the faces too small for the whole frame's boxes are looked at on that
    /// thread while the large faces' boxes are looked for here.
    static Result runRound(const Job& job, const Grey& grey, dlib::frontal_face_detector& detector, LargeFaceFinder& finder,
                           const ShapeModel& model, Lane* beside = nullptr, LargeFaceFinder* smallFinder = nullptr)
    {
        Result r;
        r.generation = job.generation;
        r.frame = job.frame;
        std::vector<dlib::rectangle> frameFaces;
        bool wholeFrame = false;
        // Where the detector sees each small face around its box (looked at before the checks).
        std::vector<char> smallThere(job.checks.size(), 0);
        std::vector<dlib::rectangle> smallFound(job.checks.size());
        auto lookAtSmall = [&job, &grey, &detector, &smallThere, &smallFound, smallFinder] {
            for (std::size_t i = 0; i < job.checks.size(); ++i)
                if (!job.checks[i].onFrame)
                    smallThere[i] = stillThere(grey, detector, job.checks[i].box, smallFound[i], smallFinder);
        };
        const bool anySmall = std::any_of(job.checks.begin(), job.checks.end(), [](const Job::Check& c) { return !c.onFrame; });
        const bool aside = anySmall && job.frameCheck && beside && beside->start(lookAtSmall);
        // The other thread reads this round's picture: it ends before the round does, also when
        // the round ends with an exception (its own is then dropped).
        bool asideRunning = aside;
        auto finishAside = [&asideRunning, beside] {
            asideRunning = false;
            beside->finish();
        };
        struct AsideGuard
        {
            bool& running;
            Lane* lane;
            ~AsideGuard()
            {
                if (!running)
                    return;
                try {
                    lane->finish();
                } catch (...) {
                }
            }
        } asideGuard{asideRunning, beside};
        if (job.frameCheck) {
            ++r.detections;
            // Only the large faces' boxes are wanted here (a search looks on its own).
            // They are looked for around where they are: the boxes there are the whole frame's.
            std::vector<dlib::rectangle> near;
            for (const Job::Check& c : job.checks)
                if (c.onFrame)
                    near.push_back(c.box);
            frameFaces = findNear(finder, grey, near);
        }
        // A face that has slipped from where the detector sees it is fitted again there; the
        // detector's own small wobble is left alone, or a still face would twitch. The large
        // faces found among the frame's boxes are fitted while the small ones are looked at.
        std::vector<Found> checked;
        std::vector<char> done(job.checks.size(), 0);
        for (const Job::Check& c : job.checks)
            checked.push_back({c.id, false, false, Track()});
        auto settle = [&](std::size_t i, const dlib::rectangle& det, double refitBelow) {
            Found& f = checked[i];
            if (f.there && overlap(det, job.checks[i].box) < refitBelow) {
                f.refit = true;
                fitOn(model, grey, f.fitted, det);
                learnBox(f.fitted, det);
            }
            done[i] = 1;
        };
        for (std::size_t i = 0; i < job.checks.size(); ++i) {
            dlib::rectangle det;
            if (job.checks[i].onFrame && (checked[i].there = bestOverlap(frameFaces, job.checks[i].box, det)))
                settle(i, det, kFrameRefit);
        }
        if (aside)
            finishAside();
        else if (anySmall)
            lookAtSmall();
        for (std::size_t i = 0; i < job.checks.size(); ++i) {
            if (done[i])
                continue;
            const Job::Check& c = job.checks[i];
            dlib::rectangle det;
            if (c.onFrame) {
                checked[i].there = stillThere(grey, detector, c.box, det, &finder);
            } else {
                checked[i].there = smallThere[i] != 0;
                det = smallFound[i];
            }
            settle(i, det, kSmallRefit);
        }
        r.checks = std::move(checked);
        if (!job.search)
            return r;
        // The whole frame's boxes, when the round has them, serve the search as well.
        std::vector<dlib::rectangle> found = frameFaces;
        if (!wholeFrame) {
            ++r.detections;
            found = detect(grey, finder, job.tracked.empty(), wholeFrame);
            if (wholeFrame)
                frameFaces = found;
        }
        // When there is room for fewer faces than found, the nearest (largest) ones win.
        std::stable_sort(found.begin(), found.end(),
                         [](const dlib::rectangle& a, const dlib::rectangle& b) { return a.area() > b.area(); });
        std::vector<bool> used(found.size(), false);
        for (const dlib::rectangle& tb : job.tracked) {
            int best = -1;
            double bestO = 0.25;
            for (std::size_t i = 0; i < found.size(); ++i)
                if (!used[i] && overlap(tb, found[i]) > bestO) {
                    bestO = overlap(tb, found[i]);
                    best = static_cast<int>(i);
                }
            if (best >= 0)
                used[static_cast<std::size_t>(best)] = true;
        }
        for (std::size_t i = 0; i < found.size() && static_cast<int>(r.added.size()) < job.room; ++i) {
            if (used[i])
                continue;
            Track t;
            fitOn(model, grey, t, found[i]);
            learnBox(t, found[i]);
            // Settle the face where the later checks will see it, so that the first check does
            // not move a still face: a large face on the whole frame's boxes.
            const dlib::rectangle box = followBox(t);
            dlib::rectangle det;
            bool settled = false;
            if (large(box)) {
                if (!wholeFrame) {
                    ++r.detections;
                    frameFaces = findOnFrame(finder, grey, 0, wholeFrame);
                }
                settled = bestOverlap(frameFaces, box, det);
            }
            if (settled || stillThere(grey, detector, box, det, &finder)) {
                fitOn(model, grey, t, det);
                learnBox(t, det);
            }
            r.added.push_back(t);
        }
        r.wholeFrame = wholeFrame;
        return r;
    }

    /// Sets out the round this frame asks for; false when it asks for none. Every few frames,
    /// each followed face is looked for again and fitted afresh where the detector sees it, so
    /// that the points never drift away from the face. Now and then, and sooner while a face
    /// moves fast, the detector looks at the whole frame: its boxes are where a fit from a fresh
    /// detection starts, which a box that follows the points drifts from (on the neighbourhood
    /// alone the detector's boxes differ a little). Faces smaller than the detector's window are
    /// looked for in their neighbourhood only, enlarged. A search looks for faces not followed
    /// yet: often while there is none, now and then while there is room for more.
    bool plan(Job& job, bool fast, int wanted, bool canSearch)
    {
        job.generation = generation;
        job.frame = frame;
        // On the detection thread, a search while faces are followed is a round of its own,
        // now and then by the clock (not by frames, which come as fast as they come): it costs
        // a whole frame's detection, which no frame waits for, while the checks of the faces
        // followed are quick and waited for.
        const auto now = std::chrono::steady_clock::now();
        const int since = frame - lastDetection;
        const bool room = static_cast<int>(tracks.size()) < wanted;
        const bool searchByClock = !inFrame && canSearch && room && !tracks.empty() && now - lastSearch >= kRedetectGap;
        job.frameCheck = std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return large(t); })
                         && (frame - lastFrameCheck >= kFrameCheckEvery || (fast && frame - lastFrameCheck >= kFastCheckGap));
        if (job.frameCheck)
            lastFrameCheck = frame;
        for (Track& t : tracks) {
            // Every few frames (later when a round was under way then), unless the whole frame
            // was looked at lately; a face too small for the whole frame's look on every frame
            // it moved fast (a quick turn of the camera: the points alone slip off it).
            const bool onFrame = job.frameCheck && large(t);
            if (!large(t) && t.lastCheck == frame)
                continue;
            const bool due = (t.moved > kFastMove && !large(t))
                             || ((frame % kCheckEvery == 0 || frame - t.lastCheck > kCheckEvery)
                                 && !(large(t) && frame - lastFrameCheck < kCheckEvery));
            if (!onFrame && !due)
                continue;
            t.lastCheck = frame;
            job.checks.push_back({t.face.id, followBox(t), onFrame});
        }
        job.search = searchByClock
                     || (canSearch && room && (tracks.empty() ? since >= (inFrame ? kSearchEvery : 1) : inFrame && since >= kRedetectEvery));
        if (job.search) {
            lastDetection = frame;
            lastSearch = now;
            job.room = wanted - static_cast<int>(tracks.size());
            for (const Track& t : tracks)
                job.tracked.push_back(followBox(t));
        }
        return job.frameCheck || job.search || !job.checks.empty();
    }

    /// Takes a round's findings over on the current frame. The fits of a round of an earlier
    /// frame are followed onto this one. Rounds from before the tracker started over are dropped.
    void merge(Result& r, int wanted)
    {
        detections += r.detections;
        if (r.generation != generation)
            return;
        // New faces were settled on the whole frame's boxes: that frame's check is done.
        if (r.wholeFrame && !r.added.empty())
            lastFrameCheck = std::max(lastFrameCheck, r.frame);
        for (Found& f : r.checks) {
            auto it = std::find_if(tracks.begin(), tracks.end(), [&f](const Track& t) { return t.face.id == f.id; });
            if (it == tracks.end())
                continue;
            if (f.there) {
                it->misses = 0;
                if (f.refit) {
                    catchUp(f.fitted, r.frame);
                    it->raw = f.fitted.raw;
                    std::copy(std::begin(f.fitted.box), std::end(f.fitted.box), std::begin(it->box));
                }
            } else if (++it->misses >= kMissesToDrop) {
                tracks.erase(it);
            }
        }
        for (Track& t : r.added) {
            catchUp(t, r.frame);
            // Followed meanwhile (a round of an earlier frame), or a box on a followed face.
            const dlib::rectangle box = followBox(t);
            if (static_cast<int>(tracks.size()) >= wanted
                || std::any_of(tracks.begin(), tracks.end(), [&box](const Track& o) { return sameFace(followBox(o), box); }))
                continue;
            t.face.id = nextId++;
            t.lastCheck = frame;
            t.fresh = true;
            tracks.push_back(t);
            // A face that came into view (a cut, a face turned to the camera) often comes with
            // others, which the detector may have missed on that frame: the next search comes as
            // soon as this one has been taken over, not after the usual gap.
            lastSearch = {};
        }
    }

    void smooth(Track& t, bool fresh)
    {
        if (fresh) {
            t.smooth = t.raw;
            return;
        }
        // Small moves are mostly noise and are damped; large ones are followed at once. The
        // scale is the face size, so the feel is the same near and far from the camera.
        const double eyes = std::max(8.0, static_cast<double>(dist(t.raw.data(), 36, 45)));
        double mean = 0;
        for (int i = 0; i < 68; ++i)
            mean += std::hypot(t.raw[2 * i] - t.smooth[2 * i], t.raw[2 * i + 1] - t.smooth[2 * i + 1]);
        mean /= 68.0;
        const double global = std::clamp(mean / (0.04 * eyes), 0.0, 1.0);
        for (int i = 0; i < 68; ++i) {
            const double d = std::hypot(t.raw[2 * i] - t.smooth[2 * i], t.raw[2 * i + 1] - t.smooth[2 * i + 1]);
            const double local = std::clamp(d / (0.08 * eyes), 0.0, 1.0);
            const double a = std::clamp(0.12 + 0.88 * std::max(global, local * local), 0.12, 1.0);
            for (int c = 0; c < 2; ++c)
                t.smooth[2 * i + c] = static_cast<float>(t.smooth[2 * i + c] + a * (t.raw[2 * i + c] - t.smooth[2 * i + c]));
        }
    }
};

FaceTracker::FaceTracker() : m_impl(std::make_unique<Impl>()) {}
FaceTracker::~FaceTracker() = default;

bool FaceTracker::ready()
{
    return m_impl->load();
}

int FaceTracker::detections() const
{
    return m_impl->detections;
}

void FaceTracker::delayRounds(int milliseconds)
{
    g_roundDelay.store(std::max(0, milliseconds));
}

void FaceTracker::reset()
{
    m_impl->tracks.clear();
    m_impl->frame = 0;
    m_impl->lastDetection = -1000;
    m_impl->lastFrameCheck = -1000;
    ++m_impl->generation;
    m_impl->followedAt = {};
    if (m_impl->worker)
        m_impl->worker->cancel();
    m_impl->history.clear();  // pictures of frames numbered before
    m_impl->inFrame = Impl::roundsInFrame();
    m_faces.clear();
}

void FaceTracker::process(const unsigned char* rgba, int width, int height, int maxFaces, float focalScale)
{
    Impl& d = *m_impl;
    if (!d.load() || !rgba || width <= 0 || height <= 0)
        return;
    if (width != d.width || height != d.height) {
        d.tracks.clear();
        d.width = width;
        d.height = height;
        d.lastDetection = -1000;
        d.lastFrameCheck = -1000;
        ++d.generation;
        d.followedAt = {};
        if (d.worker)
            d.worker->cancel();
        d.history.clear();
    }
    ++d.frame;
    // The threads this frame hands work to are woken now, while the picture is made: the
    // second one when faces are fitted on it, the finders' when a large face is looked for
    // around where it is (on every frame), or a small one in its neighbourhood.
    if (d.tracks.size() > 1) {
        if (!d.lane)
            d.lane = std::make_unique<Lane>();
        d.lane->prime();
    }
    bool anyLarge = false, anySmall = false;
    for (const Impl::Track& t : d.tracks)
        (Impl::large(t) ? anyLarge : anySmall) = true;
    if (anyLarge && d.finder)
        d.finder->prime();
    if (anySmall && d.smallFinder)
        d.smallFinder->prime();
    if (anySmall && !anyLarge && d.tracks.size() > 1 && d.finder)
        d.finder->prime();
    d.grey = d.nextPicture(!d.inFrame, std::move(d.grey));
    Impl::Grey& grey = *d.grey;
    grey.set_size(height, width);
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = rgba + static_cast<std::size_t>(y) * width * 4;
        unsigned char* g = &grey[y][0];
        for (int x = 0; x < width; ++x, p += 4)
            g[x] = static_cast<unsigned char>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }

    // On a frame where the large faces are looked at, each is looked for first around where it
    // was: found there, it is fitted on the detector's box alone (the fit a look makes replaces
    // the follow's). A small face is looked for so on every frame (it is found there once it
    // is as large as the detector's window). The others are followed from their last points,
    // and the small ones are looked for in their neighbourhood when that is due. With more than one face, part of them
    // go to the second thread: the small faces while the large ones are looked for here, or else
    // the first half, each thread with a finder of its own. A large face not found is looked for
    // again where it is followed to, in the frame's round.
    const dlib::rectangle frameRect(0, 0, width - 1, height - 1);
    bool fast = false;
    {
        const std::size_t count = d.tracks.size();
        std::vector<dlib::rectangle> boxes(count);
        std::vector<char> big(count, 0), found(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            big[i] = Impl::large(d.tracks[i]);
        const bool lookNow = anyLarge && d.frame - d.lastFrameCheck >= kFrameCheckEvery;
        std::vector<std::size_t> aside, here;
        const bool split = lookNow && anySmall;
        for (std::size_t i = 0; i < count; ++i)
            ((split ? !big[i] : i < count / 2) ? aside : here).push_back(i);
        if (anySmall && !d.finder)
            d.finder = std::make_unique<LargeFaceFinder>(true);
        if (anySmall && !d.smallFinder)
            d.smallFinder = std::make_unique<LargeFaceFinder>(true);
        auto step = [&d, &grey, &boxes, &found, &big](const std::vector<std::size_t>& which, LargeFaceFinder* looker) {
            for (std::size_t i : which) {
                Impl::Track& t = d.tracks[i];
                if (found[i]) {
                    t.moved = d.settleOn(t, grey, boxes[i]);
                    continue;
                }
                if (looker && !big[i] && d.lookAtSmall(t, grey, *looker))
                    continue;
                t.moved = d.follow(t, grey);
                if (looker)
                    d.checkSmall(t, grey, *looker);
            }
        };
        auto look = [&] {
            d.lookAtLarge(grey, big, boxes, found);
            bool all = true;
            for (std::size_t i = 0; i < count; ++i)
                all = all && (found[i] || !big[i]);
            if (all)
                d.lastFrameCheck = d.frame;
        };
        // The large faces are looked for before any face is followed on the second thread,
        // unless that one follows the small faces only.
        if (lookNow && !split)
            look();
        // With more than one face, the lane was made when the frame began (and woken).
        const bool beside = !aside.empty() && d.lane->start([&step, &aside, &d] { step(aside, d.smallFinder.get()); });
        try {
            if (lookNow && split)
                look();
            step(here, d.finder.get());
            if (!beside)
                step(aside, d.smallFinder.get());
        } catch (...) {
            if (beside) {
                try {
                    d.lane->finish();
                } catch (...) {
                }
            }
            throw;
        }
        if (beside)
            d.lane->finish();
        for (const Impl::Track& t : d.tracks)
            fast = t.moved > kFastMove || fast;
    }
    for (auto it = d.tracks.begin(); it != d.tracks.end();) {
        it->fresh = false;
        const dlib::rectangle b = Impl::bounds(it->raw.data());
        const double inside = b.is_empty() ? 0.0 : static_cast<double>(b.intersect(frameRect).area()) / b.area();
        if (b.width() < 12 || b.height() < 12 || inside < 0.6 || it->misses >= kMissesToDrop)
            it = d.tracks.erase(it);
        else
            ++it;
    }

    d.dropDoubles();

    // The detector's rounds: the findings of one handed over earlier are taken over first; a
    // new round starts when none is under way. The findings of every round land, however fast
    // frames come: while no face is followed, or when no round landed on the frame before, the
    // frame waits a little for the round under way (its fits are followed onto this frame), so
    // that frames that come faster than rounds end do not leave the faces unchecked, or unfound.
    // While no face is followed, a frame waits for the search under way: long enough for a search
    // to end in the first moments after the tracker started or a face went (a face in view is
    // then found, or found again after a cut, on a bounded number of frames however fast they
    // come), a little later on (a view without a face keeps its frame rate).
    const auto now = std::chrono::steady_clock::now();
    if (!d.tracks.empty() || d.followedAt == std::chrono::steady_clock::time_point{})
        d.followedAt = now;
    const auto searchWait = now - d.followedAt < kFindFor ? kFindWait : kRoundWait;
    const int wanted = std::max(1, maxFaces);
    Impl::Result result;
    bool taken = d.worker && d.worker->take(result);
    if (!taken && d.worker && d.worker->busy() && d.tracks.empty())
        taken = d.worker->waitUntil(std::chrono::steady_clock::now() + searchWait) && d.worker->take(result);
    if (taken)
        d.merge(result, wanted);

    // The checks of the faces followed look at the detector's boxes around them on this very
    // frame, which is quick: they run here, so the points are fitted where the detector sees the
    // face now however fast frames come. Searches look at the whole frame and run on the
    // detection thread; while no face is followed, a search is waited for a little.
    Impl::Job job;
    if (d.plan(job, fast, wanted, d.inFrame || !d.worker || !d.worker->busy())) {
        if (!d.inFrame && job.search) {
            // The search goes to the detection thread; the checks of this frame stay here, so a
            // frame that hands a search over still sees its faces where the detector does.
            Impl::Job search;
            search.generation = job.generation;
            search.frame = job.frame;
            search.grey = d.grey;
            search.tracked = std::move(job.tracked);
            search.search = true;
            search.room = job.room;
            job.search = false;
            job.tracked.clear();
            const bool wait = d.tracks.empty();
            const auto posted = std::chrono::steady_clock::now();
            if (!d.worker)
                d.worker = std::make_unique<Impl::Worker>(d.predictor);
            d.worker->post(std::move(search));
            if (wait && d.worker->waitUntil(posted + searchWait) && d.worker->take(result))
                d.merge(result, wanted);
        }
        if (job.search || job.frameCheck || !job.checks.empty()) {
            if (!d.finder)
                d.finder = std::make_unique<LargeFaceFinder>(true);
            if (!d.lane)
                d.lane = std::make_unique<Lane>();
            if (!d.smallFinder)
                d.smallFinder = std::make_unique<LargeFaceFinder>(true);
            Impl::Result now = Impl::runRound(job, grey, d.detector, *d.finder, d.predictor, d.lane.get(), d.smallFinder.get());
            d.merge(now, wanted);
        }
    }

    const Camera cam = cameraFor(width, height, focalScale);
    const double dt = 1.0 / 30.0;
    m_faces.clear();
    for (Impl::Track& t : d.tracks) {
        d.smooth(t, t.fresh);
        const Pose previous = t.face.pose;
        mxLandmarksFrom68(t.smooth.data(), t.face.landmarks.data());
        t.face.pose = solvePose(t.smooth.data(), cam, previous.valid ? &previous : nullptr);
        t.face.expression = measureExpression(t.smooth.data(), t.face.pose, previous.valid ? &previous : nullptr, dt);
        t.face.age = t.fresh ? 0 : t.face.age + 1;
        m_faces.push_back(t.face);
    }
}

} // namespace tavo
