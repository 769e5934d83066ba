// Live preview speed and landmark quality: our layer (mxRenderItemsEx: tracking and drawing a
// multi-frame sticker the packer's atlas pass packs) against the naive pipeline (dlib's HOG
// detector and 68-point shape predictor on the full frame, every frame), on the frames of a face
// video scaled to 640 x 480, then to 1280 x 720 (its shape kept, on black). Ours tracks up to four
// faces, as the editor's preview sets it. The tracker's detector works on a thread of its own
// and its findings come back frames later, so ours is fed in three ways: taking turns with the
// naive pipeline (which gives the detector more time than a camera does), back to back (a video
// played as fast as it decodes), and at a camera's 30 frames a second. Each prints the frames
// with a face against the naive pipeline's, the landmark distance to the naive points over the
// inter-ocular distance, the p90 frame time against the naive pipeline's alone (taking turns, it
// can share the machine with the detector's threads of a round that ends after our frame; alone,
// it runs a third of the frames before, between and after our passes, so that a load that comes
// and goes weighs on both alike), the sustained frame rate and the machine's load, and the
// processor time of all our threads per frame back to back; a summary sets them beside the
// goals. Frame times are given as median, mean and p90: a cheap median can hide slow frames.
// Passes with one face, of tracking alone and of a still face (jitter) are fed at 30 frames a
// second.
// Usage (a display is needed for the GL context): xvfb-run bench_tavo [video] [frames] [480,720]
#include "bench/BenchStats.h"
#include "core/ImageBuffer.h"
#include "pack/AtlasPacker.h"
#include "pack/PackContext.h"
#include "pack/PackSteps.h"
#include "platform/tavo/mxlandmarks.h"
#include "platform/tavo/tavo.h"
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
    float c[2][2] = {{0, 0}, {0, 0}};
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 2; ++k)
                c[e][k] += p[2 * (36 + 6 * e + i) + k] / 6.0f;
    return std::hypot(c[0][0] - c[1][0], c[0][1] - c[1][1]);
}

/// The landmark distance of our points to the naive face nearest them, over the naive face's
/// inter-ocular distance; negative when the naive pipeline found no face there.
double landmarkError(const std::vector<float>& lm, const std::vector<std::vector<float>>& faces)
{
    const std::vector<float>* best = nullptr;
    double bestD = 1e18;
    for (const auto& f : faces) {
        const double d = std::hypot(f[60] - lm[60], f[61] - lm[61]);  // nose tips
        if (d < bestD) {
            bestD = d;
            best = &f;
        }
    }
    if (!best || bestD > pupilDistance(*best))
        return -1.0;
    double sum = 0;
    for (int p = 0; p < 68; ++p)
        sum += std::hypot(lm[2 * p] - (*best)[2 * p], lm[2 * p + 1] - (*best)[2 * p + 1]);
    return sum / 68.0 / std::max(1.0, pupilDistance(*best));
}

/// "mean 0.0300 (goal <= 0.04), p90 0.0500 (goal <= 0.06), worst frame 0.0800 over 200 frames"
std::string accuracy(const std::vector<double>& errors)
{
    char text[200];
    std::snprintf(text, sizeof text, "mean %.4f (goal <= 0.04), p90 %.4f (goal <= 0.06), worst frame %.4f over %zu frames",
                  benchstats::mean(errors), benchstats::percentile(errors, 0.9),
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
/// took. With lm, the first face's points go there and whether there was one is returned in found.
double renderFrame(const cv::Mat& frame, size_t index, const int* items, int count,
                   std::vector<float>* lm = nullptr, bool* found = nullptr)
{
    cv::Mat copy = frame.clone();
    const auto t0 = Clock::now();
    mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, copy.data, MX_FORMAT_RGBA_BUFFER, copy.data, copy.cols, copy.rows,
                    static_cast<int>(index), items, count);
    if (lm) {
        lm->assign(MX_LANDMARK_FLOATS, 0.0f);
        *found = mxIsTracking() > 0 && mxGetFaceInfo(0, "landmarks", lm->data(), MX_LANDMARK_FLOATS);
    }
    return ms(t0, Clock::now());
}

/// All figures of one frame size.
void runSize(const std::vector<cv::Mat>& frames, const std::string& bundle, Naive& naive)
{
    const int width = frames.front().cols, height = frames.front().rows;
    std::printf("\n== %d x %d, %zu frames (%s) ==\n", width, height, frames.size(), benchstats::loadLine().c_str());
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
    std::vector<double> ours, theirs, errors;
    std::vector<std::vector<std::vector<float>>> naivePoints;
    int oursFaces = 0, naiveFaces = 0, otherFace = 0;
    std::vector<bool> turnsFound, backFound, cameraFound;
    double oursTotal = 0;
    size_t faceFrame = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<float> lm;
        bool found = false;
        ours.push_back(renderFrame(frames[i], i, &item, 1, &lm, &found));
        oursTotal += ours.back();
        oursFaces += found;
        turnsFound.push_back(found);
        if (found && !faceFrame)
            faceFrame = i;

        const auto t1 = Clock::now();
        naivePoints.push_back(naive.run(frames[i]));
        theirs.push_back(ms(t1, Clock::now()));
        const std::vector<std::vector<float>>& faces = naivePoints.back();
        if (faces.empty())
            continue;
        ++naiveFaces;
        if (!found)
            continue;
        const double e = landmarkError(lm, faces);
        if (e < 0) {
            ++otherFace;  // we follow a face the naive pipeline did not find on this frame
            continue;
        }
        errors.push_back(e);
        if (std::getenv("MX_BENCH_VERBOSE") && errors.back() > 0.05)
            std::printf("frame %zu: %.3f (naive faces %zu)\n", i, errors.back(), faces.size());
    }

    const std::string turnsLoad = benchstats::loadLine();

    // Ours alone, the frames fed back to back (a video played as fast as it decodes, a fast
    // camera or a machine that keeps up with nothing else): the detector's findings must land
    // however fast frames come.
    std::vector<double> backToBack, backErrors;
    int backFaces = 0;
    double backTotal = 0, backProcessor = 0;
    {
        mxTestReset();
        const int live = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
        mxSetMaxFaces(kPreviewMaxFaces);
        const double cpu0 = processorMs();
        for (size_t i = 0; i < frames.size(); ++i) {
            std::vector<float> lm;
            bool found = false;
            backToBack.push_back(renderFrame(frames[i], i, &live, 1, &lm, &found));
            backTotal += backToBack.back();
            backFaces += found;
            backFound.push_back(found);
            if (found && !naivePoints[i].empty()) {
                const double e = landmarkError(lm, naivePoints[i]);
                if (e >= 0)
                    backErrors.push_back(e);
            }
        }
        backProcessor = (processorMs() - cpu0) / static_cast<double>(frames.size());
    }
    const std::string backLoad = benchstats::loadLine();
    naiveAloneOn(1);

    // Ours with one face at most, the same frames, fed at a camera's rate.
    std::vector<double> oneFace;
    {
        mxTestReset();
        const int single = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
        mxSetMaxFaces(1);
        CameraClock clock;
        for (size_t i = 0; i < frames.size(); ++i) {
            clock.wait();
            oneFace.push_back(renderFrame(frames[i], i, &single, 1));
        }
    }

    // Ours alone, fed at a camera's rate (a frame every 1/30 s, or at once when late), with the
    // preview's four faces: the detector's findings come back as late as they would live.
    std::vector<double> camera, cameraErrors;
    double cameraTotal = 0;
    int cameraFaces = 0;
    {
        mxTestReset();
        const int live = mxCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
        mxSetMaxFaces(kPreviewMaxFaces);
        CameraClock clock;
        for (size_t i = 0; i < frames.size(); ++i) {
            clock.wait();
            std::vector<float> lm;
            bool found = false;
            camera.push_back(renderFrame(frames[i], i, &live, 1, &lm, &found));
            cameraTotal += camera.back();
            cameraFaces += found;
            cameraFound.push_back(found);
            if (found && !naivePoints[i].empty()) {
                const double e = landmarkError(lm, naivePoints[i]);
                if (e >= 0)
                    cameraErrors.push_back(e);
                if (std::getenv("MX_BENCH_VERBOSE"))
                    std::printf("fed frame %zu: %.3f faces %d\n", i, e, mxIsTracking());
            }
        }
    }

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

    // Jitter: the same frame again and again; the largest move of any point between frames.
    mxTestReset();
    const size_t still = faceFrame;
    double jitter = 0;
    std::vector<float> prev;
    CameraClock stillClock;
    int seen = 0;
    for (int k = 0; k < 30; ++k) {
        stillClock.wait();
        cv::Mat copy = frames[still].clone();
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
        if (std::getenv("MX_BENCH_VERBOSE"))
            std::printf("still frame %d: largest move %.3f px (faces %d, first %d)\n", k, move, mxIsTracking(), mxGetFaceIdentifier(0));
        prev = lm;
    }

    const double minOurs = benchstats::minimum(ours), minTheirs = benchstats::minimum(theirs);
    const double mo = median(ours), mt = median(theirs);
    const double p90Theirs = benchstats::percentile(theirs, 0.9);
    std::printf("%s at the end of %d x %d\n", benchstats::loadLine().c_str(), width, height);
    std::printf("per frame, ours (up to %d faces): %s\n", kPreviewMaxFaces, frameTimes(ours).c_str());
    std::printf("per frame, naive dlib full frame: %s\n", frameTimes(theirs).c_str());
    std::printf("per frame, ours (one face): %s\n", frameTimes(oneFace).c_str());
    std::printf("ratio ours/naive: median %.3f (goal <= 0.25), mean %.3f, p90 %.3f (goal <= 0.5)\n",
                mt > 0 ? mo / mt : 0.0, benchstats::mean(ours) / std::max(1e-9, benchstats::mean(theirs)),
                benchstats::percentile(ours, 0.9) / std::max(1e-9, p90Theirs));
    std::printf("sustained: ours %.1f frames/s over %zu frames (goal >= 30), one face %.1f frames/s, naive %.1f frames/s\n",
                1000.0 * static_cast<double>(frames.size()) / oursTotal, frames.size(),
                1000.0 / std::max(1e-9, benchstats::mean(oneFace)),
                1000.0 / std::max(1e-9, benchstats::mean(theirs)));
    std::printf("of which tracking alone: %s\n", frameTimes(trackingOnly).c_str());
    std::printf("processor time per frame back to back, all our threads: %.2f ms\n", backProcessor);
    std::printf("faces found: ours %d, naive %d of %zu frames; %d frames where only ours found the face we follow\n",
                oursFaces, naiveFaces, frames.size(), otherFace);
    std::printf("per-frame min: ours %.2f ms, naive %.2f ms, ratio %.3f\n", minOurs, minTheirs,
                minTheirs > 0 ? minOurs / minTheirs : 0.0);
    std::printf("landmark distance to the naive points / inter-ocular distance: %s\n", accuracy(errors).c_str());
    {
        std::printf("fed at 30 frames/s, ours (up to %d faces): %s; p90 over naive p90 %.3f (goal <= 0.5); "
                    "%.1f frames/s of frame time (goal >= 30)\n",
                    kPreviewMaxFaces, frameTimes(camera).c_str(), benchstats::percentile(camera, 0.9) / std::max(1e-9, p90Theirs),
                    1000.0 * static_cast<double>(camera.size()) / std::max(1e-9, cameraTotal));
        std::printf("fed at 30 frames/s, landmark distance: %s\n", accuracy(cameraErrors).c_str());
    }
    const double p90Alone = benchstats::percentile(naiveAlone, 0.9);
    std::printf("per frame, naive alone: %s; p90 over its p90: ours %.3f, fed at 30 frames/s %.3f (goal <= 0.5)\n",
                frameTimes(naiveAlone).c_str(), benchstats::percentile(ours, 0.9) / std::max(1e-9, p90Alone),
                benchstats::percentile(camera, 0.9) / std::max(1e-9, p90Alone));
    std::printf("still face: largest point move between frames %.3f px (goal < 1)\n", jitter);

    // The goals in each way of feeding the frames, side by side.
    std::printf("summary %d x %d (goals: faces >= 0.97 x naive, landmarks mean <= 0.04 and p90 <= 0.06, "
                "p90 frame <= 0.5 x naive alone p90 %.1f ms, >= 30 frames/s):\n",
                width, height, p90Alone);
    auto row = [&](const char* mode, int faces, const std::vector<double>& errs, const std::vector<double>& times,
                   double total, const std::string& load) {
        const double ratio = naiveFaces > 0 ? static_cast<double>(faces) / naiveFaces : 0.0;
        const double p90 = benchstats::percentile(times, 0.9);
        const double fps = 1000.0 * static_cast<double>(times.size()) / std::max(1e-9, total);
        const double mean = benchstats::mean(errs), p90e = benchstats::percentile(errs, 0.9);
        const bool ok = ratio >= 0.97 && mean <= 0.04 && p90e <= 0.06 && p90 <= 0.5 * p90Alone && fps >= 30;
        std::printf("  %-14s faces %3d / %3d = %.3f | landmarks mean %.4f p90 %.4f | p90 frame %6.2f ms = %.3f x | "
                    "%6.1f frames/s | %s | %s\n",
                    mode, faces, naiveFaces, ratio, mean, p90e, p90, p90 / std::max(1e-9, p90Alone), fps,
                    ok ? "meets" : "MISSES", load.c_str());
    };
    // The frames where the naive pipeline finds a face and ours shows none, as runs "first-last".
    auto missed = [&](const char* mode, const std::vector<bool>& found) {
        std::string runs;
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i] || naivePoints[i].empty())
                continue;
            size_t j = i;
            while (j + 1 < found.size() && !found[j + 1])
                ++j;
            runs += " " + std::to_string(i) + (j > i ? "-" + std::to_string(j) : std::string());
            i = j;
        }
        std::printf("  %-14s frames without a face where the naive pipeline has one:%s\n", mode, runs.empty() ? " none" : runs.c_str());
    };
    missed("back to back", backFound);
    missed("30 frames/s", cameraFound);
    missed("taking turns", turnsFound);
    row("back to back", backFaces, backErrors, backToBack, backTotal, backLoad);
    row("30 frames/s", cameraFaces, cameraErrors, camera, cameraTotal, cameraLoad);
    row("taking turns", oursFaces, errors, ours, oursTotal, turnsLoad);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string loadAtStart = benchstats::loadLine();
    std::printf("%s at the start\n", loadAtStart.c_str());
    const std::string video = argc > 1 && *argv[1] ? argv[1] : "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    const int limit = argc > 2 ? std::atoi(argv[2]) : 100000;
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
    const std::string sizes = argc > 3 ? argv[3] : "480,720";
    if (sizes.find("480") != std::string::npos)
        runSize(scaled(original, 640, 480, false), bundle, naive);
    if (sizes.find("720") != std::string::npos)
        runSize(scaled(original, 1280, 720, true), bundle, naive);
    std::printf("\n%s at the end (%s at the start)\n", benchstats::loadLine().c_str(), loadAtStart.c_str());
    return 0;
}
