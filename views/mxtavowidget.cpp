/*
 * Drives a camera preview in a legacy-GL Qt widget. Each frame from the CameraController is
 * converted to RGBA, cropped to the phone shape, and handed to the mxtavo layer, which tracks
 * faces and renders the loaded items; the result is then mirrored, uploaded as a texture and drawn
 * over an optional phone background picture. Bundles are read and prepared on a worker thread
 * while the GUI loop keeps painting. The resulting handles live in m_items and m_renderItems, two
 * vectors that every add, remove, move and replace keeps index-aligned. Parameter setters address
 * an item by position, with -1 meaning the current one. paintGL pulls a frame on each repaint and
 * nextFrame calls update, so an open, playing camera keeps the widget repainting.
 */
#include "views/mxtavowidget.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QPointer>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <opencv2/imgcodecs.hpp>
#include "platform/io/CvIo.h"
#include <opencv2/imgproc.hpp>

#include "core/SafeWrite.h"
#include "core/ProjectReads.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/gui/ReasonText.h"
#include "core/gui/StatusBarController.h"
#include "views/TavoLibrary.h"
#include "views/CameraController.h"
#include "core/Log.h"

#ifndef GL_BGRA
// Fallback for GL headers that lack it; paintGL uses it as the upload format for four-channel
// backgrounds.
#define GL_BGRA 0x80E1
#endif
#ifndef GL_BGR
#define GL_BGR 0x80E0
#endif

namespace {

/// Faces tracked per frame.
constexpr int kMaxFaces = 4;
/// Landmark points drawn when landmarks are shown.
constexpr int kLandmarkPoints = MX_LANDMARK_FLOATS / 2;
/// Phone-area proportions of the video inside the background picture.
constexpr float kVideoA = 0.76390463f;
// These scale the background quad's half-extents into the video quad. In portrait, B and C set the
// left and right edges and A the vertical extent. In landscape, A is horizontal and B and C set
// the top and bottom edges.
constexpr float kVideoB = 0.88372093f;
constexpr float kVideoC = 0.88837206f;
/// Drag distance in pixels that makes one unit of rotation, and of translation.
constexpr double kRotationPixels = 27000.0;
// Example: a 270-pixel drag to the right gives rot_delta 270 / 27000 = 0.01. Translation uses only
// the vertical drag, with its sign flipped.
constexpr double kTranslatePixels = 60000.0;
// Each wheel event sets scale_delta to plus or minus this amount, however large the wheel step
// was.
constexpr float kScaleStep = 0.017f;
// Milliseconds that status-bar messages from this file stay shown.
constexpr int kMessageMs = 3000;

// Needs a current GL context. Leaves the new texture bound and writes its name into the caller's
// field, so later checks against 0 see that it exists.
void makeTexture(unsigned int& texture)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Zero means no texture, so a field never made or already freed is skipped; resetting it to 0
// makes a second call do nothing.
void freeTexture(unsigned int& texture)
{
    if (texture == 0)
        return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
}

/// Converts a captured frame of any common layout into RGBA.
bool toRgba(const cv::Mat& frame, cv::Mat& rgba)
{
    // Only 8-bit frames with 1, 3 or 4 channels are converted. Anything else returns false with
    // rgba untouched, and nextFrame then skips the frame.
    if (frame.depth() != CV_8U)
        return false;
    switch (frame.channels()) {
    case 1: cv::cvtColor(frame, rgba, cv::COLOR_GRAY2RGBA); return true;
    case 3: cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA); return true;
    case 4: cv::cvtColor(frame, rgba, cv::COLOR_BGRA2RGBA); return true;
    default: return false;
    }
}

// Shows the text for kMessageMs and also writes it to the trace log.
void statusMessage(const std::string& text)
{
    StatusBarController::instance()->showMessage(text, kMessageMs);
    mxTrace("%s\n", text.c_str());
}

/// Shows what the layer has to tell (a refused bundle, a stopped item, a frame it could not draw)
/// in the status bar; the layer has already printed it on the console.
std::function<void()>& loadHook()
{
    // A single function-local static shared by every widget. prepareBeside copies it before
    // starting its worker, so setting a new hook does not affect a load already running.
    static std::function<void()> hook;
    return hook;
}

/// The oldest message of the layer, taken whole (the names in it may be of any length and hold
/// any byte); false when none waits.
bool takeLayerMessage(std::string& text)
{
    // The first call, with no buffer, asks how big the oldest message is. The buffer is made at
    // least 1024 bytes, and a result of 0 or less means no message waits.
    const int needed = mxtavo::mxTakeMessage(nullptr, 0);
    text.assign(static_cast<std::size_t>(std::max(needed, 1024)), '\0');
    const int written = mxtavo::mxTakeMessage(&text[0], static_cast<int>(text.size()));
    if (written <= 0)
        return false;
    // The written count includes a terminating byte, so a return of 13 leaves a 12-character text.
    text.resize(static_cast<std::size_t>(written - 1));
    return true;
}

// Loops until the layer has nothing left, so no message stays queued for the next frame. Each one
// goes through mx::reasonArg into the translated Preview text.
void showLayerMessages()
{
    std::string text;
    while (takeLayerMessage(text))
        StatusBarController::instance()->showMessage(
            QCoreApplication::translate("mxtavowidget", "Preview: %1").arg(mx::reasonArg(text)).toStdString(),
            kMessageMs);
}

} // namespace

mxtavowidget::mxtavowidget(QWidget* parent)
    : QGLWidget(parent)
{
    // The controller is a widget that is never shown: no parent, or it would be shown with us.
    m_camera = new CameraController(nullptr);
    // Dialogs the controller opens are parented to this widget, even though the controller itself
    // has no parent.
    m_camera->setDialogParent(this);
    // Move events arrive even with no button held; mouseMoveEvent drops them unless the press was
    // with the left button alone.
    setMouseTracking(true);
}

mxtavowidget::~mxtavowidget()
{
    // GL names belong to this widget's context, so they are freed only with it current, and only
    // if something was ever made.
    if (m_initialised || m_renderedTex || m_rawTex || m_backTex) {
        makeCurrent();
        freeTexture(m_renderedTex);
        freeTexture(m_rawTex);
        freeTexture(m_backTex);
        // What the preview's layer keeps for this context, and its texture thread, go with the
        // context: never after the display connection it belongs to.
        if (m_initialised)
            mxtavo::mxReleaseContext();
        doneCurrent();
    }
    // The controller has no Qt parent, so nothing else deletes it.
    delete m_camera;
    m_camera = nullptr;
    m_items.clear();
    m_renderItems.clear();
}

// ---- capture and set-up ----

void mxtavowidget::play()
{
    // The first play opens the camera and sets up the layer. If the camera never delivered a
    // frame, initTavo is skipped and m_initialised stays false, so the next play tries again.
    if (!m_initialised) {
        m_camera->initCamera();
        // Opened is not enough: the source must also have delivered a frame.
        if (!m_camera->hasStarted()) {
            mxTrace("mxtavowidget::play()::camera init failed\n");
            return;
        }
        initTavo();
    }
    // The camera is resumed even on the first call. update schedules a paint, and from then on
    // paintGL pulls the frames.
    m_camera->play();
    update();
}

bool mxtavowidget::showFirstFrame()
{
    if (!m_camera->hasStarted())
        return false;
    // An already set-up widget only remakes its images for the current source size.
    if (m_initialised)
        resetFrameResources();
    else
        initTavo();
    // m_stepPaused lets nextFrame run once while the camera is not playing. It is cleared at once,
    // so paints of a paused preview do not keep taking frames.
    m_stepPaused = true;
    nextFrame();
    m_stepPaused = false;
    update();
    // A failed step does not clear m_frame, so a frame taken earlier also makes this true.
    return !m_frame.empty();
}

void mxtavowidget::redrawPaused()
{
    // Acts only on a set-up, started, paused camera; while playing, the next paint already uses
    // the new crop.
    if (!m_initialised || !m_camera->hasStarted() || m_camera->isPlaying())
        return;
    m_stepPaused = true;
    nextFrame();
    m_stepPaused = false;
    update();
}

void mxtavowidget::stop()
{
    m_camera->stop();
}

bool mxtavowidget::isPlaying() const
{
    return m_camera->isPlaying();
}

void mxtavowidget::initTavo()
{
    try {
        mxTrace("mxtavowidget::initTavo\n");
        // The images are remade from the current frame before m_initialised is set. An empty frame
        // leaves them as they were.
        resetFrameResources();
        m_initialised = true;

        mxTrace("glGenTextures tex\n");
        // Textures need this widget's context current. Existing names are kept, so a repeated call
        // makes no new ones.
        makeCurrent();
        if (m_renderedTex == 0)
            makeTexture(m_renderedTex);
        if (m_rawTex == 0)
            makeTexture(m_rawTex);

        mxTrace("setup tavo\n");
        // The layer is set up once per widget: with the bundle bytes, or with null and size 0 when
        // the file could not be read.
        if (!m_sdkReady) {
            const std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
            const std::string path = joinPath(holder->m_rootPath, g_tavoBundlePath);
            mxTrace(fileExists(path) ? "tvcoredata exist, path %s\n" : "tvcoredata not exist path %s\n",
                        path.c_str());
            std::vector<char> bytes;
            if (readFileBytes(path, bytes)) {
                mxTrace("load tvcore.bin success\n");
                mxTrace("tvcore.bin size:%d byte\n", static_cast<int>(bytes.size()));
            } else {
                mxTrace("load tvcore.bin failed\n");
                bytes.clear();
            }
            const int ok = mxtavo::mxSetup(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()),
                                   nullptr);
            // m_setupState records 1 for a failed setup and 2 for a success. After a failure
            // m_sdkReady stays false, so the next initTavo call tries the setup again.
            if (ok == 0) {
                mxTrace("mxSetup faild\n");
                m_setupState = 1;
            } else {
                mxTrace("mxSetup success\n");
                mxTrace("Tavu Version:%s\n", mxtavo::mxGetVersion());
                m_sdkReady = true;
                m_setupState = 2;
                // The extra models are read from m_dataPath, not m_rootPath. A file that cannot be
                // read is skipped and the remaining ones still load.
                struct Model { const char* suffix; int (*load)(const void*, int); };
                const Model models[] = {
                    {"/ref/facegeo.bundle", mxtavo::mxLoadExtendedARData},
                    {"/ref/motionnet.bundle", mxtavo::mxLoadAnimModel},
                    {"/tavo/mouthnet", mxtavo::mxLoadTongueModel},
                };
                for (const Model& model : models) {
                    const std::string modelPath = holder->m_dataPath + model.suffix;
                    if (model.load == mxtavo::mxLoadTongueModel)
                        mxTrace("load tongue model!!!\n");
                    std::vector<char> modelBytes;
                    if (!readFileBytes(modelPath, modelBytes)) {
                        mxTrace("load bundle failed:%s\n", modelPath.c_str());
                        continue;
                    }
                    model.load(modelBytes.data(), static_cast<int>(modelBytes.size()));
                }
            }
        }
        mxTrace("tavo setup end\n");
    } catch (const std::exception&) {
        // The exception is logged and not rethrown. By then m_initialised may already be true,
        // before the textures or the layer were set up.
        mxTrace("camera init error\n");
    }
}

cv::Rect mxtavowidget::cropRect(int w, int h, double ratio)
{
    // Returns the largest centred rectangle whose height-to-width ratio is ratio; a non-positive
    // size gives an empty rect. Example: 1280×720 with ratio 1.778 has 0.5625 ≤ ratio, so width =
    // 720 / 1.778 = 405 and x = (1280 − 405) / 2 = 437, giving 405×720 at (437, 0).
    if (w <= 0 || h <= 0)
        return cv::Rect();
    if (static_cast<double>(h) / static_cast<double>(w) > ratio) {
        const int height = static_cast<int>(w * ratio);
        return cv::Rect(0, (h - height) / 2, w, height);
    }
    const int width = static_cast<int>(h / ratio);
    return cv::Rect((w - width) / 2, 0, width, h);
}

void mxtavowidget::makeFrameResources(const cv::Mat& frame)
{
    // Both callers hold imgMutex. The shown flags are cleared because the new crops hold no
    // rendered frame yet, so captureFrame refuses until the next frame has been processed.
    m_frame = frame;
    mxTrace("check frame res\n");
    m_rgbaFrame.release();
    m_landscapeCrop.release();
    m_portraitCrop.release();
    m_portraitShown = false;
    m_landscapeShown = false;
    mxTrace("crate frame res\n");
    // All three images take the frame's depth with four channels. The old ones were released
    // first, so create always allocates for the new size.
    m_rgbaFrame.create(frame.rows, frame.cols, CV_MAKETYPE(frame.depth(), 4));
    m_portraitRect = cropRect(frame.cols, frame.rows, kPortraitCropRatio);
    m_landscapeRect = cropRect(frame.cols, frame.rows, kLandscapeCropRatio);
    m_portraitCrop.create(m_portraitRect.height, m_portraitRect.width, CV_MAKETYPE(frame.depth(), 4));
    m_landscapeCrop.create(m_landscapeRect.height, m_landscapeRect.width, CV_MAKETYPE(frame.depth(), 4));
}

void mxtavowidget::resetFrameResources()
{
    // Holds imgMutex while reading the frame and remaking the images, so nextFrame cannot convert
    // into them halfway through.
    std::lock_guard<std::mutex> lock(imgMutex());
    const cv::Mat frame = m_camera->getFrame();
    if (frame.empty())
        return;
    makeFrameResources(frame);
}

void mxtavowidget::changeResolution(int width, int height)
{
    // Only the requested size is stored here. If the camera keeps delivering the old size,
    // nextFrame remakes the images anyway once the size actually changes.
    m_camera->m_width = width;
    m_camera->m_height = height;
    if (!m_frame.empty())
        resetFrameResources();
}

// ---- geometry ----

void mxtavowidget::setLandscape(bool landscape)
{
    const bool turned = m_landscape != landscape;
    m_landscape = landscape;
    // Before the first resize there is no size to lay out (and nothing to divide by).
    if (static_cast<int>(m_viewWidth) > 0 && static_cast<int>(m_viewHeight) > 0) {
        const double ratio = landscape ? kLandscapePhoneRatio : kPortraitPhoneRatio;
        int h = static_cast<int>(m_viewHeight);
        int w = static_cast<int>(m_viewWidth);
        if (static_cast<double>(h) / static_cast<double>(w) > ratio)
            h = static_cast<int>(w * ratio);
        else
            w = static_cast<int>(h / ratio);
        const float x = static_cast<float>(w) / m_viewWidth;
        const float y = static_cast<float>(h) / m_viewHeight;
        m_backQuad = {{{-x, -y}, {-x, y}, {x, y}, {x, -y}}};
        if (landscape) {
            // The portrait coordinates put the picture's first row at the top. The landscape ones
            // show it turned a quarter turn clockwise.
            m_backTexCoords = {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
            m_videoQuad = {{{-kVideoA * x, -kVideoC * y}, {-kVideoA * x, kVideoB * y},
                            {kVideoA * x, kVideoB * y}, {kVideoA * x, -kVideoC * y}}};
        } else {
            m_backTexCoords = {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}};
            m_videoQuad = {{{-kVideoB * x, -kVideoA * y}, {-kVideoB * x, kVideoA * y},
                            {kVideoC * x, kVideoA * y}, {kVideoC * x, -kVideoA * y}}};
        }
    }
    // Every rendered item is told the orientation, even before the first resize has laid anything
    // out.
    for (const int entry : m_renderItems)
        mxtavo::mxItemSetParamd(entry, "isLandscape", landscape ? 1.0 : 0.0);
    // A paused picture is cropped anew for the other orientation (not stretched).
    if (turned)
        redrawPaused();
    update();
}

void mxtavowidget::setCurIdx(int index)
{
    m_curIdx = index;
    mxTrace("setCurIdx(%d)\n", index);
}

// ---- items ----

int mxtavowidget::loadBundle(const std::string& path, bool projectFile)
{
    // Loading starts the camera if needed. Without a working camera, nothing is loaded and 0 is
    // returned.
    if (!m_initialised)
        play();
    if (!m_initialised) {
        mxTrace("camera init failed\n");
        return 0;
    }
    // prepareBeside runs the event loop, so the widget can be deleted during it; the QPointer
    // detects that.
    QPointer<mxtavowidget> self(this);
    const int ticket = prepareBeside(path, projectFile);
    if (!self)
        return 0;  // the preview went away while the bundle was read
    // Items are made on the GUI thread, with the context current, from the ticket the worker
    // prepared. A ticket of 0 makes no item.
    makeCurrent();
    const int handle = ticket ? mxtavo::mxCreateItemFromPrepared(ticket) : 0;
    showLayerMessages();
    mxTrace("addBundle nid:%d\n", handle);
    // Handle 0 means failure. A new item goes to the end of both vectors.
    if (handle != 0) {
        m_items.push_back(handle);
        m_renderItems.push_back(handle);
    }
    return handle;
}

int mxtavowidget::replaceBundle(const std::string& path, int old)
{
    const int handle = loadBundle(path, true);
    if (handle == 0)
        return 0;
    // The slot is taken when the load ends: where the old item is now. Bundles loaded meanwhile
    // (a drop, Add Bundle) keep theirs; an old item that is gone leaves the new one appended.
    const auto at = std::find(m_items.begin(), m_items.end(), old);
    const auto now = std::find(m_items.begin(), m_items.end(), handle);
    if (old == 0 || old == handle || at == m_items.end() || now == m_items.end())
        return handle;
    // Example: items [5, 7, 9] replacing 7, with the new 12 appended as [5, 7, 9, 12], gives i = 1
    // and n = 3. Slot 1 becomes 12 and index 3 is erased, leaving [5, 12, 9], and then item 7 is
    // destroyed.
    const std::size_t i = static_cast<std::size_t>(at - m_items.begin());
    const std::size_t n = static_cast<std::size_t>(now - m_items.begin());
    m_items[i] = handle;
    m_renderItems[i] = handle;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(n));
    m_renderItems.erase(m_renderItems.begin() + static_cast<std::ptrdiff_t>(n));
    makeCurrent();
    mxtavo::mxDestroyItem(old);
    // Forgetting the binding stops nextFrame from rendering a destroyed handle on its own.
    if (old == m_boundController)
        m_boundController = -1;
    return handle;
}

void mxtavowidget::setLoadHook(std::function<void()> hook)
{
    // One hook serves every widget. It runs on each load's worker thread before the file is read,
    // so it must be callable from that thread.
    loadHook() = std::move(hook);
}

int mxtavowidget::prepareBeside(const std::string& path, bool projectFile)
{
    struct Job
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool read = false;
        int ticket = 0;
    };
    // The worker and the waiting loop both hold the job, so it outlives whichever of them finishes
    // first.
    auto job = std::make_shared<Job>();
    const std::function<void()> hook = loadHook();
    std::thread worker([job, path, hook, projectFile] {
        if (hook)
            hook();
        // A file of the project goes through the project's door: no link out of its folder is
        // followed and its size is capped.
        std::string bytes;
        std::string why;
        bool read = false;
        // Project files go through mx::readProjectFile, which can report a reason. Other paths are
        // read whole and give none.
        if (projectFile) {
            read = mx::readProjectFile(path, &bytes, &why);
        } else {
            std::vector<char> chosen;
            read = readFileBytes(path, chosen);
            bytes.assign(chosen.begin(), chosen.end());
        }
        if (!read && !why.empty())
            mxTrace("bundle not read: %s\n", why.c_str());
        // An empty file counts as unread and gets ticket 0 without calling the layer.
        read = read && !bytes.empty();
        const int ticket = read ? mxtavo::mxPreparePackage(bytes.data(), static_cast<int>(bytes.size())) : 0;
        // Results are published under the mutex before the notify. The wait checks done, so a
        // notify sent before the wait began is not lost.
        std::lock_guard<std::mutex> lock(job->mutex);
        job->read = read;
        job->ticket = ticket;
        job->done = true;
        job->ended.notify_all();
    });
    // The preview keeps painting (and the other timers run); input waits until the bundle is in.
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    const std::string loading =
        tr("Loading bundle %1...").arg(mx::verbatim(name + ext)).toStdString();
    QPointer<mxtavowidget> self(this);
    // Waits at most 15 ms at a time. Between waits it renews the loading message for 500 ms and
    // runs up to 30 ms of events other than user input.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(job->mutex);
            if (job->ended.wait_for(lock, std::chrono::milliseconds(15), [&] { return job->done; }))
                break;
        }
        StatusBarController::instance()->showMessage(loading, 500);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 30);
    }
    // done is already set, so the join only waits for the thread to return.
    worker.join();
    if (!job->read)
        mxTrace("load bundle failed:%s\n", path.c_str());
    // No item will ever be made from this ticket, so the prepared package is handed back to the
    // layer here.
    if (!self) {
        // The preview went away meanwhile: nothing is made of the bundle.
        mxtavo::mxDiscardPrepared(job->ticket);
        return 0;
    }
    return job->ticket;
}

bool mxtavowidget::removeItem(int index)
{
    // An out-of-range index returns false and changes nothing.
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return false;
    const int handle = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    m_renderItems.erase(m_renderItems.begin() + index);
    // The item is destroyed with the context current, after it has left both vectors.
    makeCurrent();
    mxtavo::mxDestroyItem(handle);
    // A controller that no longer exists must not stay the only rendered handle.
    if (handle == m_boundController)
        m_boundController = -1;
    return true;
}

bool mxtavowidget::moveItemDown(int index)
{
    // The last item, or any item in an empty list, cannot move down. Swapping both vectors keeps
    // them aligned; m_curIdx is not adjusted.
    if (index < 0 || index >= static_cast<int>(m_items.size()) - 1)
        return false;
    std::swap(m_items[static_cast<size_t>(index)], m_items[static_cast<size_t>(index) + 1]);
    std::swap(m_renderItems[static_cast<size_t>(index)], m_renderItems[static_cast<size_t>(index) + 1]);
    return true;
}

bool mxtavowidget::moveItemUp(int index)
{
    // The first item cannot move up. m_curIdx is left as it is.
    if (index <= 0 || index >= static_cast<int>(m_items.size()))
        return false;
    std::swap(m_items[static_cast<size_t>(index)], m_items[static_cast<size_t>(index) - 1]);
    std::swap(m_renderItems[static_cast<size_t>(index)], m_renderItems[static_cast<size_t>(index) - 1]);
    return true;
}

void mxtavowidget::clearItems()
{
    makeCurrent();
    // Items are destroyed newest first, then the binding is dropped.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        mxtavo::mxDestroyItem(*it);
    m_items.clear();
    m_renderItems.clear();
    m_boundController = -1;
}

// ---- frames ----

void mxtavowidget::nextFrame()
{
    try {
        // Runs only while playing, or for the single step that showFirstFrame and redrawPaused
        // request.
        if (!m_camera->isPlaying() && !m_stepPaused)
            return;
        {
            // The lock covers only reading and converting the frame. Cropping and the layer calls
            // run after it is released.
            std::lock_guard<std::mutex> lock(imgMutex());
            const cv::Mat frame = m_camera->getFrame();
            if (frame.empty())
                return;
            // A source or size change the caller did not announce: remake the images rather than
            // reading past them.
            if (frame.cols != m_rgbaFrame.cols || frame.rows != m_rgbaFrame.rows
                || frame.depth() != m_rgbaFrame.depth())
                makeFrameResources(frame);
            m_frame = frame;
            // cv::Mat rows are always stored top first, so no bottom-left origin needs flipping.
            if (!toRgba(frame, m_rgbaFrame)) {
                mxTrace("mxtavowidget::nextFrame unsupported frame format\n");
                return;
            }
        }
        mxtavo::mxSetMaxFaces(kMaxFaces);

        // Takes the crop and rect for the current orientation. The crop is empty until a frame has
        // sized the images.
        cv::Mat& crop = m_landscape ? m_landscapeCrop : m_portraitCrop;
        const cv::Rect& rect = m_landscape ? m_landscapeRect : m_portraitRect;
        if (crop.empty())
            return;
        // The rect was computed from this frame's size, so it lies inside m_rgbaFrame.
        m_rgbaFrame(rect).copyTo(crop);

        makeCurrent();
        uploadCrop(m_rawTex, crop);

        if (!m_renderItems.empty()) {
            const int* handles = m_renderItems.data();
            int count = static_cast<int>(m_renderItems.size());
            // While a controller is bound, only its handle is rendered, not the whole list.
            if (m_boundController != -1) {
                handles = &m_boundController;
                count = 1;
            }
            // Only the low 32 bits of m_frameId are passed, so the id cycles through 32-bit
            // values.
            const int frameId = static_cast<int>(static_cast<std::uint32_t>(m_frameId & 0xffffffffu));
            ++m_frameId;
            // The same crop buffer is passed as input and output, so the landmarks and the flip
            // below act on what the layer produced.
            mxtavo::mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, crop.data, MX_FORMAT_RGBA_BUFFER, crop.data, crop.cols,
                            crop.rows, frameId, handles, count);
            std::vector<float> landmarks(MX_LANDMARK_FLOATS, 0.0f);
            // Face 0's landmarks are drawn as circles of radius 2 with value (0, 0, 255, 0), which
            // in this RGBA crop is blue. This happens only when items exist.
            if (m_showLandmarks
                && mxtavo::mxGetFaceInfo(0, "landmarks", landmarks.data(), MX_LANDMARK_FLOATS) != 0) {
                for (int i = 0; i < kLandmarkPoints; ++i) {
                    const cv::Point centre(static_cast<int>(landmarks[static_cast<size_t>(2 * i)]),
                                           static_cast<int>(landmarks[static_cast<size_t>(2 * i + 1)]));
                    cv::circle(crop, centre, 2, cv::Scalar(0, 0, 255, 0), 1, cv::LINE_8);
                }
            }
        } else {
            // No item to draw: the faces are still followed, so ids and landmarks stay current.
            mxtavo::mxTrackFaces(MX_FORMAT_RGBA_BUFFER, crop.data, crop.cols, crop.rows);
        }
        showLayerMessages();

        // The rendered crop is mirrored horizontally before upload. m_rawTex got the unmirrored
        // crop earlier.
        cv::flip(crop, crop, 1);
        uploadCrop(m_renderedTex, crop);
        (m_landscape ? m_landscapeShown : m_portraitShown) = true;
        update();

        // The face-id set is rebuilt only when the face count changes, so one face replacing
        // another at the same count is not logged.
        const int faces = mxtavo::mxIsTracking();
        if (faces != static_cast<int>(m_faceIds.size())) {
            m_faceIds.clear();
            mxTrace("Face Set:[");
            for (int i = 0; i < faces; ++i) {
                const int id = mxtavo::mxGetFaceIdentifier(i);
                m_faceIds.insert(id);
                mxTrace("%d,", id);
            }
            mxTrace("]\n");
        }
    } catch (const std::exception&) {
        mxTrace(" mxtavowidget::nextFrame error\nd");
    }
}

void mxtavowidget::uploadCrop(unsigned int texture, const cv::Mat& crop)
{
    if (texture == 0 || crop.empty())
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    // RGBA rows are four bytes per pixel, so every width meets an alignment of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The whole texture is specified again on each upload, so a new crop size needs no extra step.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, crop.cols, crop.rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, crop.data);
}

bool mxtavowidget::captureFrame(const std::string& path)
{
    // The shown flag is set only after nextFrame has uploaded a rendered crop for this
    // orientation, and it is cleared whenever the images are remade.
    const bool shown = m_landscape ? m_landscapeShown : m_portraitShown;
    const cv::Mat& crop = currentCrop();
    if (!shown || crop.empty()) {
        statusMessage(tr("no preview frame to capture yet").toStdString());
        return false;
    }
    try {
        cv::Mat image(crop.rows, crop.cols, CV_MAKETYPE(crop.depth(), 4));
        // The image encoder expects blue-first channel order, so the RGBA crop is swapped to BGRA.
        cv::cvtColor(crop, image, cv::COLOR_RGBA2BGRA);
        // Encoded in memory and written through an exclusive temporary file: a link at path
        // (a project may come from someone else) is replaced, never written through.
        std::vector<uchar> bytes;
        const std::string ext = std::filesystem::path(path).extension().string();
        // A path with no extension is encoded as PNG.
        const bool written = mxcv::imencode(ext.empty() ? std::string(".png") : ext, image, bytes) &&
                             mx::writeFileQuickly(path, std::string(bytes.begin(), bytes.end()));
        image.release();
        if (!written) {
            statusMessage(tr("can not save capture %1").arg(mx::verbatim(path)).toStdString());
            return false;
        }
        return true;
    } catch (const std::exception&) {
        // The writer throws for an extension it does not know.
        statusMessage(tr("can not save capture %1").arg(mx::verbatim(path)).toStdString());
        return false;
    }
}

// ---- parameters ----

int mxtavowidget::resolveIndex(int index) const
{
    // -1 stands for the current item. Any other out-of-range value, including a stale m_curIdx,
    // gives -1, which every setter treats as nothing to do.
    if (index == -1)
        index = m_curIdx;
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return -1;
    return index;
}

int mxtavowidget::controllerPosition() const
{
    // Returns m_items.size() when no item holds the bound handle, including when nothing is bound
    // (-1). resolveIndex then rejects that position, so the controller setters do nothing.
    const auto it = std::find(m_items.begin(), m_items.end(), m_boundController);
    return static_cast<int>(it - m_items.begin());
}

void mxtavowidget::setParam_f(const std::string& name, float value, int index)
{
    const int i = resolveIndex(index);
    if (i < 0)
        return;
    const int handle = m_items[static_cast<size_t>(i)];
    // Every setter follows its change by setting "@refresh" to 0 on the same handle.
    mxtavo::mxItemSetParamd(handle, name.c_str(), static_cast<double>(value));
    mxtavo::mxItemSetParamd(handle, "@refresh", 0.0);
}

void mxtavowidget::setParam_fv(const std::string& name, const double* values, int count, int index)
{
    const int i = resolveIndex(index);
    if (i < 0)
        return;
    const int handle = m_items[static_cast<size_t>(i)];
    mxtavo::mxItemSetParamdv(handle, name.c_str(), values, count);
    mxtavo::mxItemSetParamd(handle, "@refresh", 0.0);
}

void mxtavowidget::setParam_s(const std::string& name, const std::string& value, int index)
{
    const int i = resolveIndex(index);
    // The handle is looked up before the check, so the trace shows 0 for an index that does not
    // resolve.
    const int handle = i < 0 ? 0 : m_items[static_cast<size_t>(i)];
    mxTrace("mxtavowidget::setParam_s %s %s index:%d handle:%d\n", name.c_str(), value.c_str(),
                index, handle);
    if (i < 0)
        return;
    mxtavo::mxItemSetParams(handle, name.c_str(), value.c_str());
    mxtavo::mxItemSetParamd(handle, "@refresh", 0.0);
}

void mxtavowidget::setCurrentParam_f(const std::string& name, float value)
{
    if (!m_items.empty())
        setParam_f(name, value, m_curIdx);
}

void mxtavowidget::setCurrentParam_s(const std::string& name, const std::string& value)
{
    if (!m_items.empty())
        setParam_s(name, value, m_curIdx);
}

void mxtavowidget::setControllerParam_f(const std::string& name, float value)
{
    // With no bound controller among the items, nothing is set.
    if (!m_items.empty())
        setParam_f(name, value, controllerPosition());
}

void mxtavowidget::setControllerParam_s(const std::string& name, const std::string& value)
{
    if (!m_items.empty())
        setParam_s(name, value, controllerPosition());
}

void mxtavowidget::refreshParams(int index)
{
    mxTrace("refreshParams\n");
    const int i = resolveIndex(index);
    if (i >= 0)
        mxtavo::mxItemSetParamd(m_items[static_cast<size_t>(i)], "@refresh", 0.0);
}

bool mxtavowidget::bind(int controller, int item)
{
    if (m_items.empty())
        return false;
    // The controller is recorded even when item is 0, and from then on nextFrame renders only that
    // handle. The result is false only for an empty list.
    m_boundController = controller;
    if (item != 0)
        mxtavo::mxBindItems(controller, &item, 1);
    return true;
}

bool mxtavowidget::unbind(int controller, int item)
{
    if (m_items.empty())
        return false;
    // Unbinding leaves m_boundController as it is, so the controller stays the only rendered
    // handle.
    if (item != 0)
        mxtavo::mxUnbindItems(controller, &item, 1);
    return true;
}

// ---- input ----

void mxtavowidget::pointerPosition(int x, int y, int w, int h, double& px, double& py)
{
    // Maps widget pixels to −1..1 with y pointing up; a zero size counts as 1. Example: (150, 25)
    // in a 200×100 widget gives px = (0.75 − 0.5) × 2 = 0.5 and py = (1 − 0.25 − 0.5) × 2 = 0.5.
    const double fw = w > 0 ? w : 1;
    const double fh = h > 0 ? h : 1;
    px = (x / fw - 0.5) * 2.0;
    py = (1.0 - y / fh - 0.5) * 2.0;
}

int mxtavowidget::dragTarget() const
{
    // Only in the Avix project type do drags and the wheel go to the bound controller. Otherwise,
    // or when no item holds it, -1 sends them to the current item.
    if (MainDataHolder::getInstance()->m_projectType != ProjectType_Avix)
        return -1;
    const int position = controllerPosition();
    return position < static_cast<int>(m_items.size()) ? position : -1;
}

void mxtavowidget::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    m_pressX = event->x();
    m_pressY = event->y();
    // Stores the buttons held after the press; mouseMoveEvent acts only when this is the left
    // button alone.
    m_pressButtons = static_cast<int>(event->buttons());
    if (event->modifiers() == Qt::NoModifier && event->button() == Qt::LeftButton) {
        double pos[2];
        pointerPosition(event->x(), event->y(), width(), height(), pos[0], pos[1]);
        setParam_fv("mouse_down", pos, 2, -1);
    }
}

void mxtavowidget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->modifiers() != Qt::NoModifier || m_pressButtons != static_cast<int>(Qt::LeftButton))
        return;
    // Deltas are measured from the press point, so each move sends the total drag so far: 540
    // pixels to the right gives rot_delta 0.02. rot_pos always goes to the current item.
    const int dx = event->x() - m_pressX;
    const int dy = event->y() - m_pressY;
    const int target = dragTarget();
    setParam_f("rot_delta", static_cast<float>(dx / kRotationPixels), target);
    setParam_f("rot_delta_y", static_cast<float>(dy / kRotationPixels), target);
    double pos[2];
    pointerPosition(event->x(), event->y(), width(), height(), pos[0], pos[1]);
    setParam_fv("rot_pos", pos, 2, -1);
    if (MainDataHolder::getInstance()->m_projectType == ProjectType_Avix)
        setParam_f("translate_delta", static_cast<float>(-(dy / kTranslatePixels)), target);
}

void mxtavowidget::mouseReleaseEvent(QMouseEvent* event)
{
    setFocus();
    if (event->modifiers() == Qt::NoModifier && event->button() == Qt::LeftButton) {
        double pos[2];
        pointerPosition(event->x(), event->y(), width(), height(), pos[0], pos[1]);
        setParam_fv("mouse_up", pos, 2, -1);
    }
    // Reset so that moves after the release are ignored.
    m_pressButtons = 0;
}

void mxtavowidget::wheelEvent(QWheelEvent* event)
{
    // Horizontal scrolling (a tilted wheel, a touchpad) counts as well: the larger axis decides.
    const QPoint delta = event->angleDelta();
    // Example: an angle delta of (−120, 30) picks x, so scale_delta is −0.017. A zero delta also
    // counts as a negative step.
    const int step = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
    m_lastScaleStep = step > 0 ? kScaleStep : -kScaleStep;
    setParam_f("scale_delta", m_lastScaleStep, dragTarget());
}

void mxtavowidget::keyPressEvent(QKeyEvent*) {}

void mxtavowidget::keyReleaseEvent(QKeyEvent*) {}

// ---- GL ----

void mxtavowidget::resizeEvent(QResizeEvent* event)
{
    QGLWidget::resizeEvent(event);
    const int w = event->size().width();
    const int h = event->size().height();
    mxTrace("mxtavowidget::resizeEvent :%d %d\n", w, h);
    // Zero sizes are ignored, so setLandscape never divides by zero. Calling it with the unchanged
    // orientation only lays out the quads again.
    if (w != 0 && h != 0) {
        m_viewWidth = static_cast<float>(w);
        m_viewHeight = static_cast<float>(h);
        setLandscape(m_landscape);
    }
}

void mxtavowidget::initializeGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
}

void mxtavowidget::resizeGL(int, int) {}

void mxtavowidget::drawQuad(const std::array<Corner, 4>& quad, const std::array<Corner, 4>& texCoords)
{
    // Immediate-mode quad: corner i is paired with texture coordinate i.
    glBegin(GL_QUADS);
    for (size_t i = 0; i < 4; ++i) {
        glTexCoord2f(texCoords[i].x, texCoords[i].y);
        glVertex2f(quad[i].x, quad[i].y);
    }
    glEnd();
}

void mxtavowidget::paintGL()
{
    makeCurrent();
    // The viewport comes from the size stored by resizeEvent. With identity matrices, the quads
    // are in device coordinates.
    glViewport(0, 0, static_cast<GLsizei>(m_viewWidth), static_cast<GLsizei>(m_viewHeight));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    // The background texture is made lazily on the first paint, when the context is surely
    // current.
    if (m_backTex == 0)
        makeTexture(m_backTex);
    // Until the phone picture is handed over the background area stays black.
    if (m_background.isValid() && (m_background.channels == 3 || m_background.channels == 4)) {
        // The picture is uploaded again on every paint.
        glBindTexture(GL_TEXTURE_2D, m_backTex);
        // Images read from files hold their bytes in blue, green, red (alpha) order.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Three-channel rows need not be a multiple of 4 bytes, so the alignment is 1 for this
        // upload and then set back to 4.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_background.width, m_background.height, 0,
                     m_background.channels == 4 ? GL_BGRA : GL_BGR, GL_UNSIGNED_BYTE,
                     m_background.data.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        drawQuad(m_backQuad, m_backTexCoords);
    }
    // Blending is turned off so the video quad covers whatever lies under it.
    glDisable(GL_BLEND);

    const std::array<Corner, 4> videoTex = {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}};
    if (m_camera->isOpened()) {
        // Frames are processed from paint. nextFrame's own update schedules the next paint, which
        // keeps playback going.
        nextFrame();
        if (m_renderedTex) {
            glBindTexture(GL_TEXTURE_2D, m_renderedTex);
            drawQuad(m_videoQuad, videoTex);
        }
    }
    // The raw crop is drawn as an inset at 0.2 scale, centred at (0.8, 0.8). Its s coordinates run
    // opposite to videoTex, so the unmirrored raw crop appears mirrored like the main view.
    if (m_showInset && m_rawTex) {
        const std::array<Corner, 4> insetTex = {{{1, 1}, {1, 0}, {0, 0}, {0, 1}}};
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(0.8f, 0.8f, 0.0f);
        glScalef(0.2f, 0.2f, 1.0f);
        glBindTexture(GL_TEXTURE_2D, m_rawTex);
        drawQuad(m_videoQuad, insetTex);
        glPopMatrix();
    }
}
