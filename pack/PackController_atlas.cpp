#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/ImageBuffer.h"
#include "core/WebpParts.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/ProcessRunner.h"
#include "tools/etcpack/HandOffPng.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"
#include "pack/PackMemory.h"
#include "import/Tasks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// One texture of at most 2048 x 2048 pixels takes the ETC tool seconds, in slow mode a few
/// minutes; a tool still running after this is hung.
constexpr int kEtcToolTimeoutMs = 300000;

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

/// The console lines of composing atlas index.
void printCompositionTrace(const AtlasPass &pass, int index)
{
    mxTrace("packing big tex index:%d\n", index);
    for (const TexRect &r : pass.rects) {
        if (r.atlasIndex == index && (!r.image || (r.image->channels == 4 && r.image->isValid())))
            mxTrace("pack %s\n", r.path.c_str());
    }
}

std::string atlasBaseName(AtlasKind kind, int index)
{
    return (kind == AtlasKind::Flat2d ? "2d_bigtex_" : "3d_bigtex_") + intToString(index);
}

/// A texture written by packTexture: the file name the descriptors name (empty when nothing
/// could be written) and the problems to report.
struct PackedTexture
{
    std::string name;
    QStringList problems;
};

/// Writes a packed texture into folder: WebP, or in ETC mode a PNG that tool (empty: none)
/// converts to KTX. Touches nothing shared, so that several textures can be written at once; the
/// caller reports the problems.
PackedTexture packTexture(const PackContext &context, const std::string &tool, const ImageBuffer &image,
                          const std::string &folder, const std::string &baseName, bool multipleOf4Rule)
{
    PackedTexture packed;
    const bool etc = context.textureFormat == 1;
    std::string ext = etc ? ".png" : ".webp";
    bool convert = etc;
    if (multipleOf4Rule && etc && (image.getWidth() % 4 != 0 || image.getHeight() % 4 != 0)) {
        ext = ".webp";
        convert = false;
    }

    const std::string path = joinPath(folder, baseName + ext);
    // A PNG for etcpack is removed once converted: it is written with the fastest compression.
    if (!(convert ? etcpack::writeHandOffPng(image, path) : image.imwrite(path))) {
        mxTrace("save texture failed: %s\n", path.c_str());
        packed.problems << PackController::tr("Texture %1 could not be written.").arg(mx::verbatim(path));
        return packed;
    }
    packed.name = baseName + ext;
    if (!convert)
        return packed;

    // ETC: etcpack turns the PNG into <folder>/<base>.ktx. Only a KTX the tool wrote in this
    // run counts; otherwise the PNG stays and is what the descriptors name.
    if (tool.empty()) {
        mxTrace("etcpack not found, keeping %s\n", path.c_str());
        return packed;
    }
    const std::string pngFolder = path.substr(0, path.rfind('/'));
    const std::string ktx = joinPath(folder, baseName + ".ktx");
    std::error_code ec;
    mx::removeFileSafely(ktx);

    std::vector<std::string> args = {path, pngFolder, "-ktx"};
    if (isPowerOfTwo(image.getWidth()) && isPowerOfTwo(image.getHeight())) {
        mxTrace("gen mipmap.");
        args.push_back("-mipmaps");
    }
    if (image.channels == 4) {
        args.push_back("-f");
        args.push_back("RGBA");
    }
    if (context.etcHighQuality == 1) {
        args.push_back("-s");
        args.push_back("slow");
    }
    const std::string binsDir = joinPath(context.root, "bins");
    const mxos::ProcessResult result =
        mxos::ProcessRunner::run(tool, args, binsDir, kEtcToolTimeoutMs);
    if (result.exitCode != 0 || !fs::is_regular_file(ktx, ec)) {
        mxTrace("etcpack failed (exit %d), keeping %s\n", result.exitCode, path.c_str());
        if (result.exitCode == mxos::ProcessRunner::TimedOut)
            packed.problems << PackController::tr("The ETC tool did not finish %1 within %2 seconds and was stopped; the "
                                                  "PNG is packed instead.")
                                   .arg(mx::verbatim(path))
                                   .arg(kEtcToolTimeoutMs / 1000);
        else
            packed.problems << PackController::tr("The ETC tool could not convert %1; the PNG is packed instead.")
                                   .arg(mx::verbatim(path));
        return packed;
    }
    mx::removeFileSafely(path);
    packed.name = baseName + ".ktx";
    return packed;
}

/// The memory the threads composing and encoding atlases take, in all (always at least one
/// atlas). Each thread keeps what its largest atlas took for the next one (an encoder reuses the
/// pages of the one before instead of faulting new ones in), so a thread counts with that until
/// the pass ends. An atlas's share, as a multiple of its pixel bytes, as the threads keep them
/// (measured on 2048 x 2048 sticker atlases): a WebP colour thread the encoder's planes, filled a
/// band at a time, and the colour coding (x1.3); a WebP alpha lane the lossless coder's picture,
/// chains and copies (x4.2); ETC the atlas and the hand-off PNG while it is written (the tool's
/// memory is its own process's). The kept boxes of the atlases not yet started count against the
/// same budget (about 80 MB for a thousand 256 x 256 sticker frames at first, less as their
/// atlases are composed): fewer atlases run at once while many boxes are kept.
constexpr std::size_t kAtlasWorkBytes = std::size_t(256) << 20;
constexpr double kEtcWorkPerPixelByte = 2.5;
constexpr double kWebpColourWorkPerPixelByte = 1.3;
constexpr double kWebpAlphaWorkPerPixelByte = 4.2;

/// Lets go of the kept boxes of atlas index once it is composed (a frame is in one atlas only).
void releaseBoxes(AtlasPass &pass, int index)
{
    // The boxes held by their rectangles alone go, their pages together.
    std::vector<const KeptPixels *> boxes;
    for (const TexRect &r : pass.rects) {
        if (r.atlasIndex == index && r.kept && r.kept.use_count() == 1)
            boxes.push_back(r.kept.get());
    }
    KeptPixels::releaseTogether(boxes);
    for (TexRect &r : pass.rects) {
        if (r.atlasIndex == index)
            r.kept.reset();
    }
}

/// Composes atlas index of the pass, then lets go of the kept boxes in it (the composition reads
/// the file of a frame that holds none).
ImageBuffer composeAndRelease(AtlasPass &pass, int index)
{
    const auto &size = pass.sizes[static_cast<size_t>(index)];
    ImageBuffer atlas = atlas::composeAtlas(pass.rects, index, size.first, size.second);
    releaseBoxes(pass, index);
    return atlas;
}

/// The RGBA bytes of the pass's largest atlas (at least 1).
std::size_t largestAtlasBytes(const AtlasPass &pass)
{
    std::size_t largest = 1;
    for (const auto &size : pass.sizes)
        largest = std::max(largest, std::size_t(std::max(0, size.first)) * std::size_t(std::max(0, size.second)) * 4);
    return largest;
}

/// The pixels the pass's rectangles hold (whole images or kept boxes).
std::size_t heldPixelBytes(const AtlasPass &pass)
{
    std::size_t bytes = 0;
    for (const TexRect &r : pass.rects)
        bytes += r.heldPixelBytes();
    return bytes;
}

/// Runs job(i) for every atlas of the pass, in atlas order, on up to maxAtOnce threads (the
/// caller's among them; no more than the largest atlases fit in kAtlasWorkBytes side by side),
/// while the memory the threads keep (each the work of the largest atlas it has run or is running:
/// workPerPixelByte times its pixel bytes) and the kept boxes of the atlases not yet started stay
/// within kAtlasWorkBytes (one job runs whatever they come to). An exception a job threw (out of
/// memory) is rethrown here once every thread has stopped; the atlases not yet started are then
/// left out. Each job touches only its own atlas's rectangles.
void forEachAtlas(AtlasPass &pass, int maxAtOnce, double workPerPixelByte, std::size_t budget,
                  const std::function<void(int)> &job)
{
    const int count = static_cast<int>(pass.sizes.size());
    // What a thread frees stays with it for its next atlas; all of it goes back when the pass ends.
    const mxpack::ReusedThreadMemory reused;
    auto workOf = [&pass, workPerPixelByte](int i) {
        const auto &size = pass.sizes[static_cast<size_t>(i)];
        const double bytes = double(std::max(0, size.first)) * double(std::max(0, size.second)) * 4.0;
        return static_cast<std::size_t>(bytes * workPerPixelByte);
    };
    // The pixels each atlas's frames keep until it is composed; a job's own are part of its work.
    std::vector<std::size_t> keptOf(static_cast<size_t>(count), 0);
    std::size_t kept = 0;
    for (const TexRect &r : pass.rects) {
        if (r.atlasIndex < 0 || r.atlasIndex >= count)
            continue;
        const std::size_t bytes = r.heldPixelBytes();
        keptOf[static_cast<size_t>(r.atlasIndex)] += bytes;
        kept += bytes;
    }
    // No more threads than the largest atlases fit in the budget side by side: a thread beyond
    // them would only ever run a small atlas beside large ones, faulting in a heap of its own that
    // it then keeps until the pass ends, while a thread that has run a large one is soon free.
    const std::size_t largest =
        std::max<std::size_t>(1, static_cast<std::size_t>(double(largestAtlasBytes(pass)) * workPerPixelByte));
    const int fit = static_cast<int>(std::min<std::size_t>(budget / largest, static_cast<std::size_t>(count)));
    const int threads = std::max(1, std::min(maxAtOnce, fit));
    std::mutex mutex;
    std::condition_variable freed;
    int next = 0;
    int running = 0;
    // What each thread keeps, and their sum.
    std::vector<std::size_t> keeps(static_cast<size_t>(threads), 0);
    std::size_t keptByThreads = 0;
    std::exception_ptr failure;
    auto work = [&](int self) {
        std::size_t &mine = keeps[static_cast<size_t>(self)];
        for (;;) {
            int i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The next atlas goes to the first thread that can run it now: a thread whose kept
                // memory covers it takes it at no cost rather than one that would fault in more
                // (which then keeps that, too, until the pass ends).
                freed.wait(lock, [&] {
                    if (next >= count || failure || running == 0)
                        return true;
                    const std::size_t bytes = workOf(next);
                    return kept - keptOf[static_cast<size_t>(next)] + keptByThreads - mine + std::max(mine, bytes) <=
                           budget;
                });
                if (next >= count || failure)
                    return;
                i = next++;
                const std::size_t bytes = workOf(i);
                kept -= keptOf[static_cast<size_t>(i)];
                if (bytes > mine) {
                    keptByThreads += bytes - mine;
                    mine = bytes;
                }
                ++running;
            }
            // The atlas after it may fit beside it on another thread.
            freed.notify_all();
            std::exception_ptr thrown;
            try {
                // The job's blocks (the atlas, the encoder's planes and tables) come from the
                // threads' heaps in small pages: huge pages there cost more system time than they
                // saved in faults, and kept heaps resident past their tops.
                job(i);
            } catch (...) {
                thrown = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                if (thrown && !failure)
                    failure = thrown;
            }
            freed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work, t);
    work(0);
    for (std::thread &t : helpers)
        t.join();
    pass.heldBytes = heldPixelBytes(pass);
    if (failure)
        std::rethrow_exception(failure);
}

/// Composes the atlases of a pass and writes them as ETC textures, several at a time: each
/// atlas's composition, hand-off PNG and tool run are its own (the tool spreads one texture
/// over the cores, but its PNG decoding, mipmaps and file writing run on one). The files are
/// those of one by one; the problems are reported in atlas order by the caller.
std::vector<PackedTexture> encodeEtcAtlases(const PackContext &context, AtlasPass &pass, AtlasKind kind,
                                            const std::string &outFolder)
{
    const std::string tool = PackController::findEtcTool();
    std::vector<PackedTexture> written(pass.sizes.size());
    // A few at once: each tool run holds an atlas and its mipmaps and uses every core.
    const int atOnce = std::max(1, std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
    forEachAtlas(pass, atOnce, kEtcWorkPerPixelByte, kAtlasWorkBytes, [&](int i) {
        const ImageBuffer atlas = composeAndRelease(pass, i);
        written[static_cast<size_t>(i)] = packTexture(context, tool, atlas, outFolder, atlasBaseName(kind, i), false);
    });
    return written;
}

/// Threads that encode the alpha parts of WebP atlases in the order they are handed in, beside
/// the threads encoding the colour parts. Each keeps its heap for the next one (the lossless
/// coder's chains and copies are the same size for atlases of one size). Every part handed in is
/// encoded before the threads end.
class AlphaLanes
{
public:
    explicit AlphaLanes(int lanes)
    {
        for (int t = 0; t < lanes; ++t) {
            try {
                m_threads.emplace_back([this] { run(); });
            } catch (const std::system_error &) {
                break;  // no more threads: those started, or the caller's own, encode the parts
            }
        }
    }
    ~AlphaLanes()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    AlphaLanes(const AlphaLanes &) = delete;
    AlphaLanes &operator=(const AlphaLanes &) = delete;

    /// Queues parts' alpha part; the future says whether it was encoded (or holds what it threw).
    std::future<bool> hand(mx::WebpParts &parts)
    {
        std::packaged_task<bool()> task([&parts] { return parts.encodeAlpha(); });
        std::future<bool> done = task.get_future();
        if (m_threads.empty()) {
            task();
            return done;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_ready.notify_one();
        return done;
    }

private:
    void run()
    {
        for (;;) {
            std::packaged_task<bool()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::packaged_task<bool()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

/// Composes and encodes the WebP atlases of a pass, several at a time. Each atlas's file is made
/// in two parts (mx::WebpParts): the colour, on the threads that compose the atlases, and the
/// alpha plane, on a lane or two of its own. The alpha part takes most of the memory for the
/// shortest time, so more colour parts run at once than whole files would in the same memory.
/// The files are those of one by one; nothing is printed or reported here. Returns whether each
/// atlas was written.
std::vector<bool> encodeWebpAtlases(AtlasPass &pass, AtlasKind kind, const std::string &outFolder)
{
    const int count = static_cast<int>(pass.sizes.size());
    if (count == 0)
        return {};
    std::vector<char> written(pass.sizes.size(), 0);
    // What a thread frees stays with it for its next atlas, the alpha lanes' threads among them.
    const mxpack::ReusedThreadMemory reused;
    const std::size_t largest = largestAtlasBytes(pass);
    // Two alpha lanes keep up with four colour threads and more (an alpha part takes about a third
    // of a colour part's time); one lane where two would leave no room for four colour threads
    // beside the frames' kept boxes.
    const std::size_t alphaWork = static_cast<std::size_t>(double(largest) * kWebpAlphaWorkPerPixelByte);
    const std::size_t colourWork = static_cast<std::size_t>(double(largest) * kWebpColourWorkPerPixelByte);
    const int alphaLanes = std::min(count, heldPixelBytes(pass) + 2 * alphaWork + 4 * colourWork <= kAtlasWorkBytes ? 2 : 1);
    const std::size_t colourBudget = kAtlasWorkBytes - std::min(kAtlasWorkBytes, alphaWork * std::size_t(alphaLanes));
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int atOnce = std::max(1, cores - alphaLanes);
    const std::unique_ptr<mx::WebpParts[]> parts(new mx::WebpParts[static_cast<std::size_t>(count)]);
    AlphaLanes lanes(alphaLanes);
    forEachAtlas(pass, atOnce, kWebpColourWorkPerPixelByte, colourBudget, [&](int i) {
        mx::WebpParts &part = parts[static_cast<std::size_t>(i)];
        // The encoder's planes are filled a band of the atlas at a time: the atlas is never held
        // whole.
        const auto &size = pass.sizes[static_cast<size_t>(i)];
        atlas::AtlasRows rows(pass.rects, i, size.first, size.second);
        const bool taken = part.takeRows(size.first, size.second, [&rows](int first, int count, unsigned char *out) {
            rows.compose(first, count, out);
        });
        releaseBoxes(pass, i);
        if (!taken)
            return;
        std::future<bool> alpha = lanes.hand(part);
        const bool colour = part.encodeColour();
        // The colour's planes wait here for the alpha part: no more atlases are held than threads
        // compose them.
        std::vector<unsigned char> bytes;
        if (alpha.get() && colour && part.finish(bytes)) {
            const std::string path = joinPath(outFolder, atlasBaseName(kind, i) + ".webp");
            std::string error;
            written[static_cast<size_t>(i)] = mx::writeFileQuickly(path, std::string(bytes.begin(), bytes.end()), &error);
            if (!written[static_cast<size_t>(i)])
                mxTrace("atlas %s: %s\n", path.c_str(), error.c_str());
        }
    });
    return std::vector<bool>(written.begin(), written.end());
}

/// Writes the atlases of a pass into outFolder and names them in pass.names. The console lines
/// and problems come in atlas order, as one by one; the first failure is the result.
PackResult writeAtlases(const PackContext &context, AtlasPass &pass, AtlasKind kind, const std::string &outFolder)
{
    // Atlases are composed and encoded several at a time, WebP or ETC.
    const bool etc = context.textureFormat == 1;
    const std::vector<bool> encoded = etc ? std::vector<bool>() : encodeWebpAtlases(pass, kind, outFolder);
    const std::vector<PackedTexture> converted =
        etc ? encodeEtcAtlases(context, pass, kind, outFolder) : std::vector<PackedTexture>();
    PackResult result;
    for (int i = 0; i < static_cast<int>(pass.sizes.size()); ++i) {
        const std::string base = atlasBaseName(kind, i);
        std::string name;
        if (etc) {
            printCompositionTrace(pass, i);
            const PackedTexture &packed = converted[static_cast<size_t>(i)];
            for (const QString &problem : packed.problems)
                PackController::addProblem(problem);
            name = packed.name;
        } else {
            printCompositionTrace(pass, i);
            name = base + ".webp";
            if (!encoded[static_cast<size_t>(i)]) {
                const std::string path = joinPath(outFolder, name);
                mxTrace("save texture failed: %s\n", path.c_str());
                PackController::addProblem(PackController::tr("Texture %1 could not be written.").arg(mx::verbatim(path)));
                name.clear();
            }
        }
        if (name.empty()) {
            mxTrace("save big tex failed: %s\n", joinPath(outFolder, base).c_str());
            if (result.ok)
                result = PackResult::failure(PackController::tr("Texture atlas %1 could not be written.")
                                                 .arg(mx::verbatim(joinPath(outFolder, base))));
            continue;
        }
        mxTrace("save big tex to: %s\n", joinPath(outFolder, name).c_str());
        pass.names.push_back(name);
    }
    return result;
}

} // namespace

std::string PackController::frameSeriesPath(const std::string &path)
{
    const atlas::FrameSeries series = atlas::FrameSeries::fromPath(path);
    return joinPath(series.folder, series.prefix);
}

std::string PackController::frameFileName(const std::string &prefix, int index)
{
    return stringFormat("%s_%05d", prefix.c_str(), index);
}

namespace {

/// What reading one frame file gave, before the frame joins a pass.
struct ReadFrame
{
    bool sized = false;  ///< the header was read
    std::string why;     ///< why it could not be
    int width = 0, height = 0;
    bool decoded = false;
    TexRect rect;  ///< pixels and kept box, once decoded
};

bool tooLargeForAtlas(const ReadFrame &frame)
{
    return frame.width >= atlas::kAtlasLimit || frame.height >= atlas::kAtlasLimit;
}

void readHeader(const std::string &path, ReadFrame &frame)
{
    frame.sized = ImageBuffer::readSize(path, frame.width, frame.height, &frame.why);
}

void decodeFrame(const std::string &path, bool keepFull, ReadFrame &frame)
{
    auto image = std::make_shared<ImageBuffer>();
    if (!image->imread(path))
        return;
    frame.rect.image = image;
    frame.rect.trimToOpaque(keepFull);
    // Only the box goes into the atlas: the rest of the picture is let go at once.
    frame.rect.keepBoxOnly();
    frame.decoded = true;
}

/// Puts a read frame into the pass. The header comes first: a frame too large for an atlas
/// fails the pass without a pixel decoded, and once one is met the rest are not decoded either;
/// the caller decodes a frame only when neither holds.
bool commitFrame(AtlasPass &pass, const std::string &path, ReadFrame &frame)
{
    if (!frame.sized) {
        mxTrace("load image failed, path %s (%s)\n", path.c_str(), frame.why.c_str());
        PackController::addProblem(PackController::tr("Image %1 could not be loaded.").arg(mx::verbatim(path)));
        return false;
    }
    TexRect r;
    if (pass.oversized || tooLargeForAtlas(frame)) {
        pass.oversized = true;
        r.imageWidth = frame.width;
        r.imageHeight = frame.height;
        r.maxX = frame.width - 1;
        r.maxY = frame.height - 1;
        r.width = frame.width;
        r.height = frame.height;
    } else {
        if (!frame.decoded) {
            mxTrace("load image failed, path %s\n", path.c_str());
            PackController::addProblem(PackController::tr("Image %1 could not be loaded.").arg(mx::verbatim(path)));
            return false;
        }
        r = std::move(frame.rect);
        // Past the pass's limit of held pixels, the frame is read again when its atlas is composed.
        const std::size_t bytes = r.heldPixelBytes();
        if (pass.heldBytes + bytes <= pass.holdLimit) {
            pass.heldBytes += bytes;
        } else {
            r.image.reset();
            r.kept.reset();
        }
    }
    r.path = path;
    pass.rects.push_back(r);
    pass.frameMap[path] = r;
    return true;
}

/// Runs job(i) for every i below count on the process's task threads, up to one per core (the
/// caller's among them).
void forEachAtOnce(std::size_t count, const std::function<void(std::size_t)> &job)
{
    parallelRanges(static_cast<int>(count), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 1,
                   [&](int first, int last) {
                       for (int i = first; i < last; ++i)
                           job(static_cast<std::size_t>(i));
                   });
}

} // namespace

bool mxpack::addFrame(AtlasPass &pass, const std::string &framePath, bool keepFull)
{
    if (pass.frameMap.count(framePath))
        return false;
    ReadFrame frame;
    readHeader(framePath, frame);
    if (frame.sized && !pass.oversized && !tooLargeForAtlas(frame))
        decodeFrame(framePath, keepFull, frame);
    return commitFrame(pass, framePath, frame);
}

int mxpack::addFrames(AtlasPass &pass, const std::vector<std::string> &framePaths, bool keepFull)
{
    // Headers are read a window at a time; of those, the frames to decode are decoded together
    // while their whole pictures come to at most one atlas page (always at least one frame).
    constexpr std::size_t kHeaderWindow = 64;
    constexpr std::size_t kDecodeWindowBytes = std::size_t(atlas::kAtlasLimit) * atlas::kAtlasLimit * 4;
    int added = 0;
    std::size_t first = 0;
    while (first < framePaths.size()) {
        // A window ends before a path it holds already: that frame's fate depends on the first.
        std::size_t end = first;
        std::set<std::string> inWindow;
        while (end < framePaths.size() && end - first < kHeaderWindow && inWindow.insert(framePaths[end]).second)
            ++end;
        std::vector<ReadFrame> frames(end - first);
        std::vector<bool> known(end - first);
        for (std::size_t i = first; i < end; ++i)
            known[i - first] = pass.frameMap.count(framePaths[i]) != 0;
        forEachAtOnce(end - first, [&](std::size_t k) {
            if (!known[k])
                readHeader(framePaths[first + k], frames[k]);
        });

        // Which frames one by one would decode, as long as their pixels fit the window.
        std::vector<std::size_t> toDecode;
        bool oversized = pass.oversized;
        std::size_t windowBytes = 0;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const ReadFrame &frame = frames[k];
            if (known[k] || !frame.sized)
                continue;
            if (oversized || tooLargeForAtlas(frame)) {
                oversized = true;
                continue;
            }
            const std::size_t bytes = std::size_t(frame.width) * std::size_t(frame.height) * 4;
            if (!toDecode.empty() && windowBytes + bytes > kDecodeWindowBytes) {
                frames.resize(k);
                end = first + k;
                break;
            }
            windowBytes += bytes;
            toDecode.push_back(k);
        }
        forEachAtOnce(toDecode.size(), [&](std::size_t j) {
            const std::size_t k = toDecode[j];
            decodeFrame(framePaths[first + k], keepFull, frames[k]);
        });

        for (std::size_t k = 0; k < frames.size(); ++k) {
            if (!known[k] && commitFrame(pass, framePaths[first + k], frames[k]))
                ++added;
        }
        first = end;
    }
    return added;
}

PackResult mxpack::placeFrames(AtlasPass &pass, AtlasKind kind)
{
    std::vector<TexRect> &rects = pass.rects;
    mxTrace(kind == AtlasKind::Flat2d ? "\n\nbeging packing bigtex\n"
                                          : "\n\nbeging packing 3d bigtex\n");
    atlas::sortForPlacement(rects);

    if (const TexRect *r = atlas::findOversized(rects)) {
        mxTrace("image:%s\n width %d height %d\n", r->path.c_str(), r->imageWidth,
                    r->imageHeight);
        mxTrace("!!!ERROR: texture image width or height >= 2048, recommend size is "
                    "smaller than 1000*1000\n");
        return PackResult::failure(
            PackController::tr("Image %1 is %2 x %3 pixels; images must be smaller than 2048 x 2048.")
                .arg(mx::verbatim(r->path))
                .arg(r->imageWidth)
                .arg(r->imageHeight));
    }

    const bool placed = atlas::placeRects(rects, kind == AtlasKind::Albedo3d, pass.sizes);
    for (const auto &size : pass.sizes)
        mxTrace("current bigtex result w:h %d:%d\n", size.first, size.second);
    if (!placed) {
        mxTrace("!!!ERROR: a frame does not fit an empty atlas\n");
        return PackResult::failure(PackController::tr("The frames could not be placed in a texture atlas."));
    }

    for (const TexRect &r : rects) {
        if (kind == AtlasKind::Flat2d)
            mxTrace("%s\n lbrtwh:[%d,%d,%d,%d,%d,%d]\n", r.path.c_str(), r.left, r.bottom,
                        r.right, r.top, r.width, r.height);
        // The map names places only: its rectangles hold no pixels, so that a composed atlas's
        // kept boxes can be let go.
        TexRect &placed = pass.frameMap[r.path];
        placed = r;
        placed.image.reset();
        placed.kept.reset();
    }
    return PackResult::success();
}

bool PackController::placeFrames(AtlasPass &pass, AtlasKind kind)
{
    return mxpack::succeeded(mxpack::placeFrames(pass, kind));
}

ImageBuffer PackController::composeAtlas(const AtlasPass &pass, int index)
{
    if (index < 0 || index >= static_cast<int>(pass.sizes.size()))
        return ImageBuffer();
    printCompositionTrace(pass, index);
    const auto &size = pass.sizes[static_cast<size_t>(index)];
    return atlas::composeAtlas(pass.rects, index, size.first, size.second);
}

PackResult mxpack::runAtlasPass(const PackContext &context, AtlasPass &pass, AtlasKind kind,
                                const std::string &outFolder)
{
    const bool flat = kind == AtlasKind::Flat2d;
    const PackResult placed = placeFrames(pass, kind);
    if (!placed.ok)
        return placed;
    StatusBarController::instance()->addProgress(5);

    mxTrace("bigtex vector length %d\n", static_cast<int>(pass.sizes.size()));
    mxTrace("create final bigtex begin\n");
    pass.names.clear();
    const PackResult result = writeAtlases(context, pass, kind, outFolder);
    mxTrace("create final bigtex end\n");
    if (!result.ok)
        return result;

    std::string list = "{\"bigtexs\":[";
    for (std::size_t i = 0; i < pass.names.size(); ++i) {
        if (i)
            list += ",";
        list += "\"" + jsonEscape(pass.names[i]) + "\"";
    }
    list += "]}";
    const std::string listPath =
        joinPath(outFolder, flat ? "2d_bigtex_desc.json" : "3d_bigtex_desc.json");
    const PackResult listed = writeOutputFile(listPath, list);
    if (!listed.ok) {
        mxTrace("can not open file:%s\n", listPath.c_str());
        return listed;
    }
    if (flat)
        StatusBarController::instance()->addProgress(10);
    return PackResult::success();
}

bool PackController::runAtlasPass(AtlasPass &pass, AtlasKind kind, const std::string &outFolder)
{
    return mxpack::succeeded(
        mxpack::runAtlasPass(PackContext::fromHolder(g_packProjectName), pass, kind, outFolder));
}

std::string PackController::writePackedTexture(const ImageBuffer &image, const std::string &folder,
                                               const std::string &baseName, bool multipleOf4Rule)
{
    return writePackedTexture(PackContext::fromHolder(g_packProjectName), image, folder, baseName,
                              multipleOf4Rule);
}

std::string PackController::writePackedTexture(const PackContext &context,
                                               const ImageBuffer &image,
                                               const std::string &folder,
                                               const std::string &baseName,
                                               bool multipleOf4Rule)
{
    const PackedTexture packed = packTexture(context, findEtcTool(), image, folder, baseName, multipleOf4Rule);
    for (const QString &problem : packed.problems)
        addProblem(problem);
    return packed.name;
}
