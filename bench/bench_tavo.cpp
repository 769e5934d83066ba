// Live preview speed and landmark quality: our layer (mxRenderItemsEx: tracking and drawing a
// multi-frame sticker the packer's atlas pass packs) against the naive pipeline (dlib's HOG
// detector and 68-point shape predictor on the full frame, every frame), on the frames of a face
// video scaled to 640 x 480, then to 1280 x 720 (its shape kept, on black). Ours tracks up to four
// faces, as the editor's preview sets it. The tracker's detector works on a thread of its own
// and its findings come back frames later, so ours is fed in three ways: taking turns with the
// naive pipeline (which gives the detector more time than a camera does), back to back (a video
// played as fast as it decodes), and at a camera's 30 frames a second. Every face ours shows on
// a frame is matched to the naive pipeline's face on that frame (nearest nose tips first, one to
// one, within the naive face's inter-ocular distance), and faces are counted as the naive
// pipeline counts them: each way prints our matched faces against the naive pipeline's faces,
// the landmark distance of every matched face to its naive points over the inter-ocular
// distance (mean and p90 over all faces), the faces ours shows that the naive pipeline does not
// see, the p90 frame time against the naive pipeline's alone (taking turns, it can share the
// machine with the detector's threads of a round that ends after our frame; alone, it runs a
// third of the frames before, between and after our passes, so that a load that comes and goes
// weighs on both alike), the sustained frame rate and the machine's load, and the processor
// time of all our threads per frame back to back; a summary sets each figure beside its goal
// with "meets" or "MISSES". Each size runs quiet, then with 8 busy processes beside it, which
// the benchmark starts and ends itself (each ends by itself after ten minutes, or with the
// benchmark). Frame times are given as median, mean and p90: a cheap median can hide slow
// frames. Passes with one face, of tracking alone and of a still face (jitter) are fed at 30
// frames a second.
// Usage (a display is needed for the GL context):
//   xvfb-run bench_tavo [video] [frames] [480,720] [quiet,busy]
// MX_BENCH_VERBOSE=1 also prints every matched face whose landmarks lie further than 0.06 from
// the naive points, with its frame and both pipelines' face counts there.
#include "bench/BenchStats.h"
#include "core/ImageBuffer.h"
#include "pack/AtlasPacker.h"
#include "pack/PackContext.h"
#include "pack/PackSteps.h"
#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/tavo.h"
#include "tests/support/Landmarks.h"
#include "tests/support/StoredZip.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The preview's limit on tracked faces (views/mxtavowidget.cpp).
constexpr int kPreviewMaxFaces = 4;
// The busy processes of the loaded runs, each on a core of its own.
constexpr int kBusyProcesses = 8;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// "median 1.00 ms, mean 1.20 ms, p90 2.00 ms"
std::string frameTimes(const std::vector<double>& v)
{
    char text[128];
    std::snprintf(text, sizeof text, "median %.2f ms, mean %.2f ms, p90 %.2f ms", median(v), benchstats::mean(v),
                  benchstats::percentile(v, 0.9));
    return text;
}

/// A sticker of `frames` frames (each 96 x 96, a picture of its own) as the editor packs it: the
/// packer's atlas pass places and composes the frames into its atlases, and one node draws them
/// in turn on the nose at 25 frames a second. Empty when the pass fails.
std::string stickerBundle(int frames)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("bench_tavo_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "out");
    AtlasPass pass;
    constexpr int kSide = 96;
    for (int f = 0; f < frames; ++f) {
        auto image = std::make_shared<ImageBuffer>();
        image->create(kSide, kSide, 4, nullptr);
        for (std::size_t p = 0; p < image->data.size(); p += 4) {
            const int x = static_cast<int>(p / 4 % kSide), y = static_cast<int>(p / 4 / kSide);
            const bool ring = std::abs(std::hypot(x - kSide / 2.0, y - kSide / 2.0) - (8 + f % 36)) < 3;
            image->data[p] = static_cast<unsigned char>(ring ? 255 : (x * 5 + f * 3) & 255);
            image->data[p + 1] = static_cast<unsigned char>(ring ? 0 : (y * 5) & 255);
            image->data[p + 2] = static_cast<unsigned char>(ring ? 255 : f & 255);
            image->data[p + 3] = static_cast<unsigned char>(x < 4 || y < 4 ? 0 : 255);
        }
        TexRect r;
        char name[32];
        std::snprintf(name, sizeof name, "sticker/frame_%04d.png", f);
        r.path = name;
        r.image = image;
        r.trimToOpaque(false);
        pass.rects.push_back(r);
    }
    PackContext context;
    context.root = root.string();
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    std::vector<std::pair<std::string, std::string>> files;
    // The packer's console trace (a line or two a frame) is left out of the figures.
    std::fflush(stdout);
    const int console = ::dup(STDOUT_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0)
        ::dup2(quiet, STDOUT_FILENO);
    const bool packed = mxpack::runAtlasPass(context, pass, AtlasKind::Flat2d, (root / "out").string()).ok;
    std::fflush(stdout);
    if (console >= 0) {
        ::dup2(console, STDOUT_FILENO);
        ::close(console);
    }
    if (quiet >= 0)
        ::close(quiet);
    if (packed && !pass.names.empty()) {
        std::vector<const TexRect*> order;
        for (const TexRect& r : pass.rects)
            order.push_back(&r);
        std::sort(order.begin(), order.end(), [](const TexRect* a, const TexRect* b) { return a->path < b->path; });
        std::string textureFrames;
        for (const TexRect* r : order) {
            const double w = pass.sizes[static_cast<std::size_t>(r->atlasIndex)].first;
            const double h = pass.sizes[static_cast<std::size_t>(r->atlasIndex)].second;
            const double u0 = r->left / w, u1 = (r->right + 1) / w;
            const double v0 = std::min(r->top, r->bottom) / h, v1 = (std::max(r->top, r->bottom) + 1) / h;
            char frame[400];
            std::snprintf(frame, sizeof frame,
                          "%s{\"v\":[-12,12,0,12,12,0,12,-12,0,-12,-12,0],\"vt\":[%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f],"
                          "\"bigtexidx\":%d}",
                          textureFrames.empty() ? "" : ",", u0, v1, u1, v1, u1, v0, u0, v0, r->atlasIndex);
            textureFrames += frame;
        }
        const std::string node =
            "[{\"name\":\"nose\",\"type\":\"billboard_ex2\",\"path\":\"sticker\",\"fps\":25,\"frameCnt1Loop\":"
            + std::to_string(frames)
            + ",\"rotationType\":0,\"triggerstart\":\"alwaysrender\",\"startaction\":\"\",\"needkeepfaceaction\":0,"
              "\"triggerend\":\"default\",\"endaction\":\"\",\"looptype\":\"infinite\",\"loopcnt\":1,\"nodetype\":0,"
              "\"root\":-1,\"hightavo\":1,\"isactiveonce\":0,\"triggerNextNodes\":[],\"childNodes\":[],"
              "\"base_vertex\":81,\"texture_frames\":["
            + textureFrames + "]}]";
        files.push_back({"2d_desc.json", node});
        files.push_back({"2d_bigtex_desc.json", read(root / "out" / "2d_bigtex_desc.json")});
        for (const std::string& name : pass.names)
            files.push_back({name, read(root / "out" / name)});
        std::printf("sticker: %d frames of %d x %d packed into %zu atlases\n", frames, kSide, kSide, pass.names.size());
    }
    std::filesystem::remove_all(root);
    return files.empty() ? std::string() : mxtest::zipArchive(files, true);
}

struct Naive
{
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    /// The 68 points of every face found.
    std::vector<std::vector<float>> run(const cv::Mat& rgba)
    {
        cv::Mat grey;
        cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
        dlib::cv_image<unsigned char> img(grey);
        std::vector<std::vector<float>> out;
        for (const dlib::rectangle& r : detector(img)) {
            const dlib::full_object_detection s = predictor(img, r);
            out.emplace_back();
            for (unsigned i = 0; i < 68; ++i) {
                out.back().push_back(static_cast<float>(s.part(i).x()));
                out.back().push_back(static_cast<float>(s.part(i).y()));
            }
        }
        return out;
    }
};

double pupilDistance(const std::vector<float>& p)
{
    return mxtest::interOcularDistance(p.data());
}

/// Our followed faces on one frame set against the naive pipeline's faces on the same frame.
/// Each of our faces is matched to the naive face whose nose tip is nearest, nearest pairs
/// first, one to one, when the tips lie within the naive face's inter-ocular distance.
struct FrameMatch
{
    /// The landmark distance of each matched face over the naive face's inter-ocular distance.
    std::vector<double> errors;
    /// Our faces that no naive face matches (a face the naive pipeline does not see there).
    int unmatched = 0;
};

FrameMatch matchFaces(const std::vector<std::vector<float>>& ours, const std::vector<std::vector<float>>& naive)
{
    struct Pair
    {
        double distance;
        std::size_t our, their;
    };
    std::vector<Pair> pairs;
    for (std::size_t o = 0; o < ours.size(); ++o)
        for (std::size_t t = 0; t < naive.size(); ++t) {
            const double d = std::hypot(naive[t][60] - ours[o][60], naive[t][61] - ours[o][61]);  // nose tips
            if (d <= pupilDistance(naive[t]))
                pairs.push_back({d, o, t});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> ourUsed(ours.size()), theirUsed(naive.size());
    FrameMatch match;
    for (const Pair& p : pairs) {
        if (ourUsed[p.our] || theirUsed[p.their])
            continue;
        ourUsed[p.our] = theirUsed[p.their] = true;
        const std::vector<float>& lm = ours[p.our];
        const std::vector<float>& f = naive[p.their];
        double sum = 0;
        for (int k = 0; k < 68; ++k)
            sum += std::hypot(lm[2 * k] - f[2 * k], lm[2 * k + 1] - f[2 * k + 1]);
        match.errors.push_back(sum / 68.0 / std::max(1.0, pupilDistance(f)));
    }
    match.unmatched = static_cast<int>(ours.size() - match.errors.size());
    return match;
}

/// The faces of one way of feeding the frames, counted as the naive pipeline counts them: a face
/// is one of ours matched to a naive face on the frame it was shown on.
struct Tally
{
    std::vector<double> times;  ///< our frame times (ms)
    std::vector<double> errors;  ///< landmarks of every matched face
    double total = 0;  ///< sum of times
    int faces = 0;  ///< our faces matched to naive ones
    int unmatched = 0;  ///< our faces without a naive one
    int severalFrames = 0;  ///< frames where we show two faces or more
    std::vector<int> short_;  ///< per frame, naive faces minus our matched ones

    void add(double time, const std::vector<std::vector<float>>& ours, const std::vector<std::vector<float>>& naive)
    {
        times.push_back(time);
        total += time;
        const FrameMatch m = matchFaces(ours, naive);
        errors.insert(errors.end(), m.errors.begin(), m.errors.end());
        faces += static_cast<int>(m.errors.size());
        unmatched += m.unmatched;
        severalFrames += ours.size() >= 2;
        short_.push_back(static_cast<int>(naive.size() - m.errors.size()));
    }
};

const char* verdict(bool ok)
{
    return ok ? "meets" : "MISSES";
}

/// "mean 0.0300 (goal <= 0.04: meets), p90 0.0500 (goal <= 0.06: meets), worst face 0.0800 over 200 faces"
std::string accuracy(const std::vector<double>& errors)
{
    char text[240];
    const double mean = benchstats::mean(errors), p90 = benchstats::percentile(errors, 0.9);
    std::snprintf(text, sizeof text, "mean %.4f (goal <= 0.04: %s), p90 %.4f (goal <= 0.06: %s), worst face %.4f over %zu faces",
                  mean, verdict(mean <= 0.04), p90, verdict(p90 <= 0.06),
                  errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()), errors.size());
    return text;
}

/// The frames scaled to width x height; with keepAspect, scaled to fit inside and centred on
/// black, so that faces keep their shape (a stretched face is one the detector misses).
std::vector<cv::Mat> scaled(const std::vector<cv::Mat>& video, int width, int height, bool keepAspect)
{
    std::vector<cv::Mat> out;
    for (const cv::Mat& m : video) {
        cv::Size size(width, height);
        if (keepAspect) {
            const double k = std::min(static_cast<double>(width) / m.cols, static_cast<double>(height) / m.rows);
            size = cv::Size(std::min(width, static_cast<int>(std::lround(m.cols * k))),
                            std::min(height, static_cast<int>(std::lround(m.rows * k))));
        }
        cv::Mat sized, rgba;
        cv::resize(m, sized, size, 0, 0, m.cols > size.width ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::Mat framed(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
        sized.copyTo(framed(cv::Rect((width - size.width) / 2, (height - size.height) / 2, size.width, size.height)));
        cv::cvtColor(framed, rgba, cv::COLOR_BGR2RGBA);
        out.push_back(rgba);
    }
    return out;
}

/// Hands frames over at a camera's rate: a frame every 1/30 s, or at once when the last one ran
/// late. The tracker's detector works beside the frames and its findings come back some frames
/// later, as live; frames fed back to back would outrun it.
struct CameraClock
{
    Clock::time_point next = Clock::now();
    void wait()
    {
        std::this_thread::sleep_until(next);
        next = std::max(next + std::chrono::microseconds(33333), Clock::now());
    }
};

/// Processor time of the whole process so far, in milliseconds (all its threads).
double processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

/// Our layer on one frame (a copy: it draws into it) with the given items; the milliseconds it
/// took. With faces, the landmarks of every face followed on the frame go there.
double renderFrame(const cv::Mat& frame, size_t index, const int* items, int count,
                   std::vector<std::vector<float>>* faces = nullptr)
{
    cv::Mat copy = frame.clone();
    const auto t0 = Clock::now();
    mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, copy.data, MX_FORMAT_RGBA_BUFFER, copy.data, copy.cols, copy.rows,
                    static_cast<int>(index), items, count);
    const double took = ms(t0, Clock::now());
    if (faces) {
        faces->clear();
        const int n = mxIsTracking();
        for (int k = 0; k < n; ++k) {
            std::vector<float> lm(MX_LANDMARK_FLOATS, 0.0f);
            if (mxGetFaceInfo(k, "landmarks", lm.data(), MX_LANDMARK_FLOATS))
                faces->push_back(std::move(lm));
        }
    }
    return took;
}

/// Busy processes beside the benchmark, each spinning on a core of its own until the object
/// goes; each ends by itself after boundSeconds, or when the benchmark dies.
class BusyProcesses
{
public:
    BusyProcesses(int count, unsigned boundSeconds)
    {
        std::fflush(stdout);
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(boundSeconds);
                volatile unsigned x = 1;
                for (;;)
                    x = x * 1664525u + 1013904223u;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;
    std::size_t count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

using FacePoints = std::vector<std::vector<float>>;

/// Our layer fresh (the preview's face limit) on every frame, fed back to back or at 30 frames
/// a second; the faces it shows on each frame go to shown.
std::vector<double> oursAlone(const std::vector<cv::Mat>& frames, const std::string& bundle, int maxFaces, bool camera,
                              std::vector<FacePoints>* shown)
{
    mxTestReset();
    const int live = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
    mxSetMaxFaces(maxFaces);
    CameraClock clock;
    std::vector<double> times;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (camera)
            clock.wait();
        FacePoints faces;
        times.push_back(renderFrame(frames[i], i, &live, 1, shown ? &faces : nullptr));
        if (shown)
            shown->push_back(std::move(faces));
    }
    return times;
}

/// The largest move of any point of the first face between frames on the same frame again and
/// again at 30 frames a second (its first frames left out while the tracker settles).
double jitterOn(const cv::Mat& frame)
{
    mxTestReset();
    double jitter = 0;
    std::vector<float> prev;
    CameraClock stillClock;
    int seen = 0;
    for (int k = 0; k < 30; ++k) {
        stillClock.wait();
        cv::Mat copy = frame.clone();
        mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, copy.data, MX_FORMAT_RGBA_BUFFER, copy.data, copy.cols, copy.rows, k, nullptr, 0);
        std::vector<float> lm(MX_LANDMARK_FLOATS);
        if (!mxGetFaceInfo(0, "landmarks", lm.data(), MX_LANDMARK_FLOATS))
            continue;
        double move = 0;
        if (!prev.empty())
            for (int p = 0; p < MX_LANDMARK_COUNT; ++p)
                move = std::max(move, static_cast<double>(std::hypot(lm[2 * p] - prev[2 * p], lm[2 * p + 1] - prev[2 * p + 1])));
        if (++seen > 3)
            jitter = std::max(jitter, move);
        prev = lm;
    }
    return jitter;
}

/// Tallies our faces of every frame against the naive pipeline's.
Tally tallied(const std::vector<double>& times, const std::vector<FacePoints>& ours, const std::vector<FacePoints>& naive)
{
    Tally t;
    const bool verbose = std::getenv("MX_BENCH_VERBOSE") != nullptr;
    for (size_t i = 0; i < times.size(); ++i) {
        const std::size_t before = t.errors.size();
        t.add(times[i], ours[i], naive[i]);
        for (std::size_t k = before; verbose && k < t.errors.size(); ++k)
            if (t.errors[k] > 0.06)
                std::printf("frame %zu: a face at %.3f (ours %zu faces, naive %zu)\n", i, t.errors[k], ours[i].size(),
                            naive[i].size());
    }
    return t;
}

/// All figures of one frame size; under names the load beside it.
void runSize(const std::vector<cv::Mat>& frames, const std::string& bundle, Naive& naive, const char* under)
{
    const int width = frames.front().cols, height = frames.front().rows;
    std::printf("\n== %d x %d, %zu frames, %s (%s) ==\n", width, height, frames.size(), under, benchstats::loadLine().c_str());
    mxTestReset();
    int item = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
    mxSetMaxFaces(kPreviewMaxFaces);
    // Warm up: the model loads and the GL context is made on the first call.
    {
        cv::Mat copy = frames.front().clone();
        mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, copy.data, MX_FORMAT_RGBA_BUFFER, copy.data, copy.cols, copy.rows, 0, &item, 1);
        mxTestReset();
        item = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
        mxSetMaxFaces(kPreviewMaxFaces);
    }

    // The naive pipeline alone (taking turns with ours, it can share the machine with the
    // detector's threads of a round that ends after its frame, which slows it). A third of the
    // frames at a time, before, between and after our passes: on a machine whose load comes
    // and goes (a build beside), its frame times are then taken under the load ours saw.
    std::vector<double> naiveAlone;
    auto naiveAloneOn = [&frames, &naive, &naiveAlone](size_t third) {
        for (size_t i = third * frames.size() / 3; i < (third + 1) * frames.size() / 3; ++i) {
            const auto t1 = Clock::now();
            naive.run(frames[i]);
            naiveAlone.push_back(ms(t1, Clock::now()));
        }
    };
    naiveAloneOn(0);

    // Ours and the naive pipeline take turns on each frame, so that a busy machine slows both
    // alike.
    std::vector<double> oursTimes, theirs;
    std::vector<FacePoints> naivePoints, turnsShown;
    for (size_t i = 0; i < frames.size(); ++i) {
        turnsShown.emplace_back();
        oursTimes.push_back(renderFrame(frames[i], i, &item, 1, &turnsShown.back()));
        const auto t1 = Clock::now();
        naivePoints.push_back(naive.run(frames[i]));
        theirs.push_back(ms(t1, Clock::now()));
    }
    const Tally turns = tallied(oursTimes, turnsShown, naivePoints);
    const std::string turnsLoad = benchstats::loadLine();
    int naiveFaces = 0, naiveFrames = 0, naiveSeveral = 0;
    size_t faceFrame = 0;
    for (size_t i = 0; i < naivePoints.size(); ++i) {
        naiveFaces += static_cast<int>(naivePoints[i].size());
        naiveFrames += !naivePoints[i].empty();
        naiveSeveral += naivePoints[i].size() >= 2;
        if (!faceFrame && !naivePoints[i].empty())
            faceFrame = i;
    }

    // Ours alone, the frames fed back to back (a video played as fast as it decodes, a fast
    // camera or a machine that keeps up with nothing else): the detector's findings must land
    // however fast frames come.
    std::vector<FacePoints> backShown;
    const double cpu0 = processorMs();
    const std::vector<double> backTimes = oursAlone(frames, bundle, kPreviewMaxFaces, false, &backShown);
    const double backProcessor = (processorMs() - cpu0) / static_cast<double>(frames.size());
    const Tally back = tallied(backTimes, backShown, naivePoints);
    const std::string backLoad = benchstats::loadLine();
    naiveAloneOn(1);

    // Ours with one face at most, the same frames, fed at a camera's rate.
    const std::vector<double> oneFace = oursAlone(frames, bundle, 1, true, nullptr);

    // Ours alone, fed at a camera's rate (a frame every 1/30 s, or at once when late), with the
    // preview's four faces: the detector's findings come back as late as they would live.
    std::vector<FacePoints> cameraShown;
    const std::vector<double> cameraTimes = oursAlone(frames, bundle, kPreviewMaxFaces, true, &cameraShown);
    const Tally camera = tallied(cameraTimes, cameraShown, naivePoints);
    const std::string cameraLoad = benchstats::loadLine();

    // Tracking alone (no item to draw), for the split of our time.
    mxTestReset();
    mxSetMaxFaces(kPreviewMaxFaces);
    std::vector<double> trackingOnly;
    CameraClock trackingClock;
    for (size_t i = 0; i < frames.size(); ++i) {
        trackingClock.wait();
        trackingOnly.push_back(renderFrame(frames[i], i, nullptr, 0));
    }

    // The naive pipeline alone, its last third of the frames.
    mxTestReset();
    naiveAloneOn(2);
    const double jitter = jitterOn(frames[faceFrame]);

    const double minOurs = benchstats::minimum(oursTimes), minTheirs = benchstats::minimum(theirs);
    const double mo = median(oursTimes), mt = median(theirs);
    const double p90Theirs = benchstats::percentile(theirs, 0.9);
    const double p90Alone = benchstats::percentile(naiveAlone, 0.9);
    std::printf("%s at the end of %d x %d\n", benchstats::loadLine().c_str(), width, height);
    std::printf("per frame, ours (up to %d faces): %s\n", kPreviewMaxFaces, frameTimes(oursTimes).c_str());
    std::printf("per frame, naive dlib full frame: %s\n", frameTimes(theirs).c_str());
    std::printf("per frame, naive alone: %s\n", frameTimes(naiveAlone).c_str());
    std::printf("per frame, ours (one face): %s\n", frameTimes(oneFace).c_str());
    std::printf("ratio ours/naive taking turns: median %.3f (goal <= 0.25: %s), mean %.3f, p90 %.3f\n",
                mt > 0 ? mo / mt : 0.0, verdict(mt > 0 && mo / mt <= 0.25),
                benchstats::mean(oursTimes) / std::max(1e-9, benchstats::mean(theirs)),
                benchstats::percentile(oursTimes, 0.9) / std::max(1e-9, p90Theirs));
    std::printf("per-frame min: ours %.2f ms, naive %.2f ms, ratio %.3f\n", minOurs, minTheirs,
                minTheirs > 0 ? minOurs / minTheirs : 0.0);
    std::printf("one face at 30 frames/s: %.1f frames/s of frame time; naive %.1f frames/s\n",
                1000.0 / std::max(1e-9, benchstats::mean(oneFace)), 1000.0 / std::max(1e-9, benchstats::mean(theirs)));
    std::printf("of which tracking alone: %s\n", frameTimes(trackingOnly).c_str());
    std::printf("processor time per frame back to back, all our threads: %.2f ms\n", backProcessor);
    std::printf("naive faces: %d on %d of %zu frames, two or more on %d frames\n", naiveFaces, naiveFrames, frames.size(),
                naiveSeveral);
    std::printf("still face: largest point move between frames %.3f px (goal < 1: %s)\n", jitter, verdict(jitter < 1));

    // Every face ours shows, matched to the naive faces of the frame it was shown on.
    auto report = [&](const char* mode, const Tally& t) {
        std::string runs;
        for (size_t i = 0; i < t.short_.size(); ++i) {
            if (t.short_[i] <= 0)
                continue;
            size_t j = i;
            while (j + 1 < t.short_.size() && t.short_[j + 1] > 0)
                ++j;
            runs += " " + std::to_string(i) + (j > i ? "-" + std::to_string(j) : std::string());
            i = j;
        }
        std::printf("  %-13s frames where ours shows fewer of the naive faces:%s\n", mode, runs.empty() ? " none" : runs.c_str());
        std::printf("  %-13s ours shows two faces or more on %d frames (naive %d), %d faces the naive pipeline "
                    "does not see there; landmarks over every matched face: %s\n",
                    mode, t.severalFrames, naiveSeveral, t.unmatched, accuracy(t.errors).c_str());
    };
    report("back to back", back);
    report("30 frames/s", camera);
    report("taking turns", turns);

    std::printf("summary %d x %d, %s (goals: faces >= 0.97 x naive, landmarks over every face mean <= 0.04 and "
                "p90 <= 0.06, p90 frame <= 0.5 x naive alone p90 %.1f ms, >= 30 frames/s of frame time):\n",
                width, height, under, p90Alone);
    auto row = [&](const char* mode, const Tally& t, const std::string& load) {
        const double ratio = naiveFaces > 0 ? static_cast<double>(t.faces) / naiveFaces : 0.0;
        const double p90 = benchstats::percentile(t.times, 0.9);
        const double fps = 1000.0 * static_cast<double>(t.times.size()) / std::max(1e-9, t.total);
        const double mean = benchstats::mean(t.errors), p90e = benchstats::percentile(t.errors, 0.9);
        std::printf("  %-13s faces %3d / %3d = %.3f %s | landmarks mean %.4f %s, p90 %.4f %s | p90 frame %6.2f ms = "
                    "%.3f x %s | %6.1f frames/s %s | %s\n",
                    mode, t.faces, naiveFaces, ratio, verdict(ratio >= 0.97), mean, verdict(mean <= 0.04), p90e,
                    verdict(p90e <= 0.06), p90, p90 / std::max(1e-9, p90Alone), verdict(p90 <= 0.5 * p90Alone), fps,
                    verdict(fps >= 30), load.c_str());
    };
    row("back to back", back, backLoad);
    row("30 frames/s", camera, cameraLoad);
    row("taking turns", turns, turnsLoad);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string loadAtStart = benchstats::loadLine();
    std::printf("%s at the start\n", loadAtStart.c_str());
    const std::string video = argc > 1 && *argv[1] ? argv[1] : "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    const int limit = argc > 2 && *argv[2] ? std::atoi(argv[2]) : 100000;
    cv::VideoCapture cap(video);
    std::vector<cv::Mat> original;
    cv::Mat m;
    while (static_cast<int>(original.size()) < limit && cap.read(m))
        original.push_back(m.clone());
    if (original.empty()) {
        std::fprintf(stderr, "no frames in %s\n", video.c_str());
        return 1;
    }
    std::printf("video %s: %zu frames of %d x %d\n", video.c_str(), original.size(), original.front().cols,
                original.front().rows);

    Naive naive;
    dlib::deserialize("/usr/share/dlib/shape_predictor_68_face_landmarks.dat") >> naive.predictor;
    const std::string bundle = stickerBundle(300);
    if (bundle.empty()) {
        std::fprintf(stderr, "the packer's atlas pass made no sticker\n");
        return 1;
    }
    const std::string sizes = argc > 3 && *argv[3] ? argv[3] : "480,720";
    const std::string loads = argc > 4 ? argv[4] : "quiet,busy";
    std::vector<std::vector<cv::Mat>> sized;
    if (sizes.find("480") != std::string::npos)
        sized.push_back(scaled(original, 640, 480, false));
    if (sizes.find("720") != std::string::npos)
        sized.push_back(scaled(original, 1280, 720, true));
    for (const std::vector<cv::Mat>& frames : sized) {
        if (loads.find("quiet") != std::string::npos)
            runSize(frames, bundle, naive, "nothing of ours beside");
        if (loads.find("busy") != std::string::npos) {
            // Ended by the benchmark when the size is done; each ends by itself after ten
            // minutes at most.
            const BusyProcesses busy(kBusyProcesses, 600);
            char under[64];
            std::snprintf(under, sizeof under, "%zu busy processes beside", busy.count());
            runSize(frames, bundle, naive, under);
        }
    }
    std::printf("\n%s at the end (%s at the start)\n", benchstats::loadLine().c_str(), loadAtStart.c_str());
    return 0;
}
