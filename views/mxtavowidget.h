#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QGLWidget>

#include <opencv2/core.hpp>

#include "core/ImageBuffer.h"

class CameraController;

/// The live preview: takes the latest camera or video frame, crops it to the phone aspect of the
/// current orientation, has the face-tracking layer render the loaded items into it and draws the
/// result inside a phone-shaped area, optionally with the face landmarks and a raw-camera inset.
/// It owns the capture source, sets the face-tracking layer up on the first play and holds the
/// list of items loaded for preview (in bundle-list order). Everything runs on the GUI thread but
/// reading a bundle: a worker thread reads, inflates, decodes and checks it while the preview
/// goes on painting and the status bar says what loads; the item is then made on the GUI thread.
class mxtavowidget : public QGLWidget
{
    Q_OBJECT

public:
    /// A corner of a quad in normalised device coordinates, or a texture coordinate pair.
    struct Corner
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    /// Aspect ratios (height over width) of the frame crops and of the phone area.
    static constexpr double kPortraitCropRatio = 1.7401575;
    static constexpr double kLandscapeCropRatio = 0.57466066;
    static constexpr double kPortraitPhoneRatio = 2.0488372;
    static constexpr double kLandscapePhoneRatio = 0.48808172;

    explicit mxtavowidget(QWidget* parent = nullptr);
    /// Frees the textures (with the context current) and deletes the capture controller.
    ~mxtavowidget() override;

    /// Starts the capture; the first successful start also sets the face-tracking layer up.
    void play();
    /// Pauses the capture; the last picture stays on screen.
    void stop();
    /// True while the capture source is playing.
    bool isPlaying() const;
    /// One-time set-up: frame resources, textures, the core bundle and the models.
    void initTavo();
    /// Shows the first frame of a source that has started but is not playing yet (a video file
    /// just chosen): sets the preview up when needed and renders that one frame. False when the
    /// source has no frame.
    bool showFirstFrame();
    /// Renders the current frame again while the source is paused, so that the picture shows the
    /// items as they are after a load, a removal or a switch; nothing while playing (the next
    /// frame shows them) or before a source has started.
    void redrawPaused();
    /// Remakes the frame and crop images for the capture's current frame (after the source or the
    /// resolution changed). Nothing changes while there is no frame.
    void resetFrameResources();
    /// Sets the capture's requested frame size; remakes the frame images when a frame was taken.
    void changeResolution(int width, int height);
    /// Switches between portrait (false) and landscape (true): geometry, "isLandscape" to every
    /// item, a repaint.
    void setLandscape(bool landscape);
    bool isLandscape() const { return m_landscape; }
    /// Sets the item position the parameter setters address by default.
    void setCurIdx(int index);

    /// Creates an item from a bundle file and appends it; returns its handle, 0 on failure (the
    /// reason in the status bar). The bundle is read beside the window (see the class comment);
    /// the call returns once the item is made or the bundle refused.
    /// projectFile: path is a file of the open project (the preview's Sync), read through the
    /// project's door (mx::readProjectFile); otherwise a file the user chose.
    int loadBundle(const std::string& path, bool projectFile = false);
    /// Tests only: runs on the worker thread before each bundle is read (null: nothing).
    static void setLoadHook(std::function<void()> hook);
    /// Loads the project's bundle at path (as a file of the project) into the position the item
    /// old has when the load ends, destroying old; with old 0 or gone meanwhile the new item is
    /// appended. Items loaded meanwhile keep their places. Returns the handle, or 0.
    int replaceBundle(const std::string& path, int old);
    /// Removes and destroys the item at index; false when index is outside the list.
    bool removeItem(int index);
    bool moveItemUp(int index);
    bool moveItemDown(int index);
    /// Destroys every item (last first) and forgets the bound controller.
    void clearItems();

    /// Saves what the preview last showed (rendered, mirrored) as an image file, the format taken
    /// from the extension. False, with a status-bar message, when no frame was shown yet or the
    /// file cannot be written.
    bool captureFrame(const std::string& path);

    // Parameters of the items; index -1 stands for m_curIdx. Every change is followed by
    // "@refresh" to the same handle.
    void setParam_f(const std::string& name, float value, int index = -1);
    void setParam_fv(const std::string& name, const double* values, int count, int index = -1);
    void setParam_s(const std::string& name, const std::string& value, int index = -1);
    void setCurrentParam_f(const std::string& name, float value);
    void setCurrentParam_s(const std::string& name, const std::string& value);
    /// Sends to the bound controller's position; nothing when the controller is not in the list.
    void setControllerParam_f(const std::string& name, float value);
    void setControllerParam_s(const std::string& name, const std::string& value);
    /// Sends "@refresh" alone.
    void refreshParams(int index = -1);
    /// Binds item to controller and makes controller the only rendered handle. False when no item
    /// is loaded.
    bool bind(int controller, int item);
    /// Unbinds item from controller; the rendered handle stays. False when no item is loaded.
    bool unbind(int controller, int item);

    /// The capture rectangle of a frame of w x h pixels for a crop ratio (height over width).
    static cv::Rect cropRect(int w, int h, double ratio);
    /// Pointer position in [-1, 1] (y up) for a widget pixel.
    static void pointerPosition(int x, int y, int w, int h, double& px, double& py);

    /// The crop of the current orientation (RGBA, first row on top).
    const cv::Mat& currentCrop() const { return m_landscape ? m_landscapeCrop : m_portraitCrop; }
    const cv::Rect& currentRect() const { return m_landscape ? m_landscapeRect : m_portraitRect; }

    ImageBuffer m_background;
    CameraController* m_camera = nullptr;
    float m_viewWidth = 0.0f;
    float m_viewHeight = 0.0f;
    std::array<Corner, 4> m_videoQuad{};
    std::array<Corner, 4> m_backQuad{};
    std::array<Corner, 4> m_backTexCoords{};
    bool m_showLandmarks = false;
    bool m_showInset = false;
    /// 0 not set up, 1 set-up failed, 2 ready.
    int m_setupState = 0;
    bool m_sdkReady = false;
    bool m_initialised = false;
    /// Set while showFirstFrame steps a source that is not playing.
    bool m_stepPaused = false;
    std::uint64_t m_frameId = 0;
    std::vector<int> m_items;
    /// Same length and order as m_items; 0 in place of a disabled item.
    std::vector<int> m_renderItems;
    /// When not -1, only this handle is rendered (its bound items with it).
    int m_boundController = -1;
    int m_curIdx = 0;
    std::set<int> m_faceIds;

public slots:
    /// One frame step: convert, crop, render, mirror, upload, request the next paint.
    virtual void nextFrame();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    /// Reads and checks the bundle file on a worker thread, painting meanwhile; the layer's
    /// ticket for the prepared bundle, or 0.
    int prepareBeside(const std::string& path, bool projectFile);
    /// Makes the frame images for frame; the caller holds the frame mutex.
    void makeFrameResources(const cv::Mat& frame);
    /// The resolved item position (-1 -> m_curIdx), or -1 when it is outside m_items.
    int resolveIndex(int index) const;
    /// Position of m_boundController in m_items; m_items.size() when absent.
    int controllerPosition() const;
    /// Target of drag and wheel parameters: the controller in avatar projects, else -1.
    int dragTarget() const;
    void uploadCrop(unsigned int texture, const cv::Mat& crop);
    void drawQuad(const std::array<Corner, 4>& quad, const std::array<Corner, 4>& texCoords);

    cv::Mat m_frame;
    cv::Mat m_rgbaFrame;
    cv::Mat m_portraitCrop;
    cv::Mat m_landscapeCrop;
    cv::Rect m_portraitRect;
    cv::Rect m_landscapeRect;
    /// Whether the crop of each orientation holds a rendered frame (what captureFrame saves).
    bool m_portraitShown = false;
    bool m_landscapeShown = false;
    bool m_landscape = false;
    unsigned int m_renderedTex = 0;
    unsigned int m_rawTex = 0;
    unsigned int m_backTex = 0;

    int m_pressX = 0;
    int m_pressY = 0;
    int m_pressButtons = 0;
    float m_lastScaleStep = 1.0f;
};
