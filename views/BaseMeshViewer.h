#pragma once

#include "core/gui/GLCamera.h"
#include "core/GLNode.h"
#include "core/MathTypes.h"
#include "views/PickElement.h"
#include "views/SceneNodeMap.h"
#include "views/TranslateDrag.h"

#include <QGLWidget>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWindow>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class ObjMesh;
class QGLFramebufferObject;
class SceneDraw;

/// Up vector of every edit-view camera: (0, 1, 0).
extern Vec3f g_upVector;

/// One of the three OpenGL edit views (front, left, free) of the scene shared by all views.
///
/// The scene exists once, in static members: the root node, the attached top-level nodes with
/// their meshes, and the selection. Each view has its own GL context, sharing its objects with
/// the other views' (a mesh's buffers are uploaded once for all views; textures are still made
/// once per view, addressed by m_viewIndex), its own camera and its own view node
/// holding the framing offset and the pan. The mouse reads a pick image in which each mesh and
/// gizmo handle has a flat identifier colour to select meshes and to drag the translate gizmo;
/// it is rendered only when a pick is asked for and the scene or the camera changed since the
/// last one. The view repaints when what it shows changed: its timer (the upper rate) compares
/// a digest of the scene and the camera with the one of the last frame. The scene is drawn into a
/// framebuffer of its own, on a software renderer a part at a time so that the window takes input
/// in between, and shown with the gizmo and the grid over it once it is whole. User actions are
/// reported through four signals without arguments; receivers read the static scene directly.
class BaseMeshViewer : public QGLWidget
{
    Q_OBJECT

public:
    explicit BaseMeshViewer(QWidget *parent = nullptr);
    /// Releases the pick framebuffer with this view's context current.
    ~BaseMeshViewer() override;

    // --- shared scene (GUI thread only) ------------------------------------------------------

    /// Root of the shared scene; one child per attached mesh.
    static GLNode m_share_nodes;
    /// Each top-level child of the root and the mesh it holds.
    static SceneNodeMap m_share_nodes_set;
    /// The selected nodes and their meshes.
    static SceneNodeMap m_selectedSet;
    /// The root's children must be re-sorted by depth at the next repaint.
    static bool m_sortPending;

    /// Adds a node for mesh under the root, named after the mesh, and links mesh and node.
    static void attachMesh(ObjMesh *mesh);
    /// Adds a node for child under the node of the first attached entry holding parent; nothing
    /// when parent is not attached.
    static void attachMeshToParent(ObjMesh *parent, ObjMesh *child);
    /// Removes the node holding mesh (top-level, or the first child of a top-level node holding
    /// it). Removed nodes leave the selection and their meshes lose their node link. True when a
    /// node was removed.
    static bool detachMesh(ObjMesh *mesh);
    /// Removes every node; the selection is emptied and every mesh loses its node link.
    static void detachAll();
    /// Selects the nodes holding mesh (after clearing the selection when clearFirst). No signal.
    static void selectMesh(ObjMesh *mesh, bool clearFirst);
    /// Unmarks and forgets every selected node. No signal.
    static void clearSelection();
    /// Asks for a depth re-sort of the root's children at the next repaint.
    static void setSortPending();
    /// Re-sorts the root's children by translation z when pending and no view is dragging.
    static void sortShareNodes();
    /// Tells every view that the shared scene changed in a way the digest may not see (an edit
    /// in place of a large mesh, a texture reloaded under its name): each repaints at its next
    /// tick.
    static void sceneChanged();

    // --- per view -----------------------------------------------------------------------------

    /// Loads the cached textures into this view's context and stores their ids in the materials'
    /// slot m_viewIndex.
    void updateAllMat();
    /// Deletes the given textures of this view's context (with it made current); nothing when the
    /// view has no context.
    void deleteTextures(const std::vector<unsigned int> &ids);
    /// Frames all attached meshes: the scene centre goes to the origin, the eye to a distance
    /// derived from the scene's depth.
    void fitSceneInView();
    /// Frames the box lo..hi (scene coordinates) as fitSceneInView frames the whole scene.
    void fitBoxInView(const Vec3f &lo, const Vec3f &hi);
    /// Frames the box lo..hi (world coordinates) whole from the direction the view looks from
    /// now: the eye stands back by the box's largest side times the view's distance factor.
    void frameWholeBox(const Vec3f &lo, const Vec3f &hi);
    /// Grows lo..hi by the box of mesh in scene coordinates (through its node); false for a
    /// mesh without vertices.
    static bool worldBox(const ObjMesh &mesh, Vec3f &lo, Vec3f &hi);
    /// Places the eye at the target plus direction times the view distance.
    void setViewDirection(const Vec3f &direction);
    /// Switches between object mode and edit mode.
    void toggleEditMode();

    /// The pick pass: every mesh and gizmo handle in its identifier colour into m_pickFbo, read
    /// back into m_pickImage. Needs this view's context current.
    void renderPickImage();
    /// The pick image of the current scene and camera, rendered first when either changed since
    /// the last pick pass (makes the view's context current).
    const QImage &pickImage();
    /// Digest of what a frame of this view is drawn from (the meshes as drawn with their
    /// pictures, camera, flags, size: the scene digest; with the selection's gizmo and the grid:
    /// the frame digest); the pick digest of what the pick image is drawn from (the pickable
    /// geometry, the gizmo's handles, camera, size).
    quint64 sceneDigest() const;
    quint64 frameDigest() const;
    quint64 pickDigest() const;
    /// Asks for a repaint when the frame digest differs from the last painted frame's, when
    /// the view's window was shown, resized or exposed since its last frame, or while a scene is
    /// drawn in parts; true then. The clock shared by the views calls it (every 20 ms at most).
    bool repaintIfChanged();
    /// Frames painted since construction (a scene drawn in parts paints a frame per part).
    int paintCount() const { return m_paintCount; }
    /// A scene is being drawn in parts; the view shows the last whole scene meanwhile.
    bool drawingScene() const { return m_sceneDraw != nullptr; }
    /// The next frame draws the scene (or a part of it), not only what lies over it.
    bool sceneToDraw() const;
    /// The scene being drawn waits for a large mesh's buffers, made beside the window.
    bool sceneWaiting() const;
    /// The parts of it drawn so far (0 when none is being drawn).
    int scenePartsDrawn() const;
    /// Draws the translate gizmo of the selection with the camera transform current.
    void drawGizmo(bool forPicking, float pointSize, float lineWidth);
    /// Screen images of the axes at the selection centre (all zero without a selection).
    std::array<Vec3f, 4> computeDragAxes() const;
    /// Fills m_pickElements.
    void initPickElements();
    /// Looks an identifier up by its class (see lookupPickElement).
    const PickElement *findPickElement(unsigned int id) const;
    /// The identifier at pos in the pick image of the current scene (0 outside it).
    int pickIdAt(const QPoint &pos);
    /// Vertex of the edit mesh under pos, -1 when none (or no edit mesh).
    int pickVertex(const QPoint &pos);

    // --- settings written by the main window ----------------------------------------------------

    /// 1000 front, 1001 left, 1002 free; not read by the view.
    int m_viewKind = 0;
    /// 0 front, 1 left, 2 free: the GL texture slot of this view's context.
    int m_viewIndex = 0;

    GLCamera m_camera;
    /// Framing offset and pan, applied before the shared scene.
    GLNode m_viewNode;
    /// Mesh of the vertex edit mode; nothing sets it yet.
    ObjMesh *m_editMesh = nullptr;
    QPoint m_lastPos;
    QPoint m_pressPos;
    /// The translate-handle drag of this view.
    TranslateDrag m_drag;
    /// Draw flags handed to the scene: 0x01 points, 0x02 edges, 0x04 faces, 0x08 (toggled by N),
    /// 0x20 smooth normals, 0x40 textures, 0x80 lighting. 0 becomes 0xE6 at GL initialisation.
    int m_drawFlags = 0;
    /// 1 object mode, 0 edit mode.
    int m_objectMode = 1;
    /// Mouse buttons held at the last press, 0 after the release.
    int m_pressButtons = 0;
    /// Vertices picked in edit mode, in pick order.
    std::vector<int> m_pickedVertices;
    Vec3f m_eye{0.0f, 0.0f, 2.0f};
    Vec3f m_target{0.0f, 0.0f, 0.0f};
    /// Moves the framed scene centre to the origin.
    Mat4f m_sceneOffset;
    /// Scale of eye placement, pan and drag: the size of the framed box.
    float m_viewDistance = 1.0f;
    /// Width over height of the view, from the last resize.
    float m_aspect = 1.0f;
    /// Sets the perspective projection with clip planes from the eye's distance and the framed
    /// box's size.
    void applyProjection();
    /// A visible mesh of the shared scene as a frame draws it: its matrix below the view node and
    /// the box it takes there.
    struct SceneMesh
    {
        ObjMesh *mesh;
        Mat4f matrix;
        Vec3f lo, hi;
    };
    /// The visible meshes of the shared scene, in drawing order.
    static std::vector<SceneMesh> sceneMeshes();
    /// Target of the pick pass; owned, made in initializeGL and at every resize.
    QGLFramebufferObject *m_pickFbo = nullptr;
    /// The last pick pass, top-left origin (see pickImage).
    QImage m_pickImage;
    PickElementTable m_pickElements;
    /// Identifier last read under the cursor.
    int m_pickId = 0;
    /// Element under the cursor while nothing is pressed.
    const PickElement *m_hoverElement = nullptr;
    /// Element under the cursor at the press.
    const PickElement *m_pressedElement = nullptr;
    bool m_zoomEnabled = true;
    bool m_panEnabled = true;
    bool m_rotateEnabled = true;
    /// Gizmo parts shown: 1 x, 2 y, 4 z, 8 centre point.
    int m_gizmoAxes = 0;
    /// Translate handles under the cursor, bit (identifier - 1).
    int m_hoverAxes = 0;

signals:
    /// Emitted once per selected node on every move of a translate drag, after its translation
    /// changed.
    void notifyPosScale();
    /// Emitted after a click changed or cleared the selection.
    void notifySelection();
    /// Emitted at the first move of a translate drag.
    void notifyMoving();
    /// Emitted at the release that ends a translate drag.
    void notifyReady();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    /// Input to a view sets the shared repaint clock back to its upper rate.
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    /// The vertex edit keys on the edit mesh (edit mode only); true when the key was used.
    bool editMeshKey(QKeyEvent *event);
    /// Right-button pick in edit mode: select one vertex, or toggle it with Shift.
    void pickEditVertex(const QPoint &pos, Qt::KeyboardModifiers modifiers);
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    /// Sets the clock shared by the views back to its upper rate.
    static void wakeViews();
    /// Replaces m_pickFbo with one of the widget's size; needs the context current.
    void recreatePickFbo();
    /// Draws the grid in the plane z = 0 with the camera transform current.
    void drawGrid();
    /// Sets the material context index of the top two levels of the scene to m_viewIndex.
    void setMaterialContext();
    /// Applies a click's identifier to the selection (press handling).
    void pickSelect(int id, bool grow);
    /// Escape during a drag: the selection goes back to where it was at the press.
    bool cancelDrag();
    /// Draws the next part of the scene named by digest into m_sceneFbo (the whole of it, but on
    /// a software renderer); true once the scene is whole, in m_shownFbo.
    bool drawScene(quint64 digest);
    /// The steps that draw the scene: every mesh in depth, then the see-through shells.
    std::unique_ptr<SceneDraw> planScene(quint64 digest);
    /// Adds the steps that draw the items' surfaces inside a shell (the reference head, the AR
    /// faces) see-through over it; none when no item's box meets a shell's.
    void addInsideShellSteps(SceneDraw &draw, const std::vector<SceneMesh> &scene);
    /// Shows the last whole scene (or nothing yet) with the gizmo and the grid over it.
    void present();
    /// Draws s with the flags, under the camera and the view node.
    void drawSceneMesh(const SceneMesh &s, int flags) const;
    /// The GL state every scene step starts from (and every part leaves).
    static void resetStepState();

    int m_paintCount = 0;
    /// Digest of the last painted frame and of the scene of the last pick pass.
    quint64 m_paintedDigest = 0;
    /// The window was shown, resized or exposed after the last frame: the display may hold
    /// other pixels where the view is.
    bool m_windowChanged = true;
    QPointer<QWindow> m_watchedWindow;
    quint64 m_pickedDigest = 0;
    bool m_pickValid = false;
    /// The scene being drawn (owned; its steps in m_sceneDraw) and the last whole one, with the
    /// scene digest it shows.
    QGLFramebufferObject *m_sceneFbo = nullptr;
    QGLFramebufferObject *m_shownFbo = nullptr;
    quint64 m_shownScene = 0;
    std::unique_ptr<SceneDraw> m_sceneDraw;
    /// Primitives a part draws on a software renderer: what takes about kPartMs there.
    std::size_t m_partPrimitives = 0;
};
