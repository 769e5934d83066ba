// The edit view on a real GL context (Xvfb): pick image, click selection, gizmo drag, draw flags,
// detaching under a selection, and a screenshot of the visible frame.
#include "SceneFixture.h"

#include "core/GLNode.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "support/TempRoot.h"
#include "views/BaseMeshViewer.h"
#include "views/TranslateGizmo.h"

#include <functional>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

/// A view whose buffer swap the screenshot test can turn off, so the frame stays readable.
class TestViewer : public BaseMeshViewer
{
public:
    using BaseMeshViewer::BaseMeshViewer;
    using BaseMeshViewer::setAutoBufferSwap;
};

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &event);
}

void click(QWidget *w, const QPoint &pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
}

/// Lets the event loop run until done() or a second passed; done()'s last answer.
template <class Fn>
bool waitFor(Fn done)
{
    for (int i = 0; i < 50 && !done(); ++i)
        QTest::qWait(20);
    return done();
}

/// Counts what makes the system or Qt ask a widget for a frame: exposures of its window, its
/// geometry, and changes of its activation or focus (a widget repaints when it gains or loses
/// focus).
class OutsideRepaints : public QObject
{
public:
    explicit OutsideRepaints(QWidget *w)
    {
        w->installEventFilter(this);
        if (QWindow *window = w->windowHandle())
            window->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Move:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};

class EditView : public mxtest::SharedSceneTest
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "no X display for GL";
        SharedSceneTest::SetUp();
        // Two quads side by side; b lies one unit nearer the front camera, which gives the scene
        // its depth for framing.
        a = quad("quadA", -3, -1, -1, 1, 0);
        b = quad("quadB", 1, -1, 3, 1, 1);
        BaseMeshViewer::attachMesh(a);
        BaseMeshViewer::attachMesh(b);
    }

    void TearDown() override
    {
        view.reset();
        SharedSceneTest::TearDown();
    }

    /// A front view as the main window sets it up, shown and painted once.
    void makeFrontView(const Vec3f &direction = Vec3f(0, 0, 13), int gizmoAxes = 0x0B)
    {
        view = std::make_unique<TestViewer>();
        view->m_viewKind = 1000;
        view->m_viewIndex = 0;
        view->m_drawFlags = 0x66;
        view->m_gizmoAxes = gizmoAxes;
        view->m_rotateEnabled = false;
        view->m_panEnabled = false;
        view->resize(kWidth, kHeight);
        view->fitSceneInView();
        view->setViewDirection(direction);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->updateGL();
    }

    /// Widget position (top-left origin) of a point in scene coordinates.
    QPoint widgetPos(const Vec3f &scenePoint) const
    {
        const Vec3f world = view->m_viewNode.getMatrix().transformPoint(scenePoint);
        const Vec3f q = view->m_camera.getScreenCoords(world);
        return QPoint(static_cast<int>(q.x), kHeight - 1 - static_cast<int>(q.y));
    }

    /// First pixel of the pick image holding id, scanning rows from the top; (-1, -1) if none.
    QPoint findId(int id) const
    {
        const QImage &img = view->pickImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (view->pickIdAt(QPoint(x, y)) == id)
                    return QPoint(x, y);
        return QPoint(-1, -1);
    }

    ObjMesh *a = nullptr;
    ObjMesh *b = nullptr;
    std::unique_ptr<TestViewer> view;
};

TEST_F(EditView, PickImageHoldsTheMeshIdentifiers)
{
    makeFrontView();
    ASSERT_FALSE(view->pickImage().isNull());
    EXPECT_EQ(view->pickImage().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(view->pickIdAt(widgetPos(Vec3f(-2, 0, 0))), 10000000);
    EXPECT_EQ(view->pickIdAt(widgetPos(Vec3f(2, 0, 1))), 10000001);
    EXPECT_EQ(view->pickIdAt(QPoint(kWidth / 2, 5)), 0);
    EXPECT_EQ(view->pickIdAt(QPoint(kWidth / 2, kHeight / 2)), 0); // the gap between the quads
    // No selection: no gizmo handle anywhere.
    EXPECT_EQ(findId(1), QPoint(-1, -1));
}

TEST_F(EditView, ClicksSelectAndClear)
{
    makeFrontView();
    QSignalSpy spy(view.get(), &BaseMeshViewer::notifySelection);

    click(view.get(), widgetPos(Vec3f(2, 0, 1)));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(BaseMeshViewer::m_selectedSet.size(), 1u);
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.begin()->first, b->getNode());
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.begin()->second, b);
    EXPECT_TRUE(b->isSelected());

    // Background: cleared with a signal.
    click(view.get(), QPoint(kWidth / 2, 5));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
    EXPECT_FALSE(b->isSelected());

    // Control grows the selection; the first mesh of the walk counts as no mesh and clears it.
    click(view.get(), widgetPos(Vec3f(2, 0, 1)), Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.size(), 1u);
    click(view.get(), widgetPos(Vec3f(-2, 0, 0)));
    EXPECT_EQ(spy.count(), 4);
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());

    // A Control click on the background clears without a signal.
    BaseMeshViewer::selectMesh(b, true);
    click(view.get(), QPoint(kWidth / 2, 5), Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
}

TEST_F(EditView, HandleDragMovesTheSelectionAndReportsInOrder)
{
    makeFrontView();
    BaseMeshViewer::selectMesh(b, true);
    view->updateGL(); // the gizmo of the selection enters the pick image
    const QPoint handle = findId(1);
    ASSERT_NE(handle, QPoint(-1, -1)) << "x handle not in the pick image";
    EXPECT_NE(findId(2), QPoint(-1, -1));
    EXPECT_EQ(findId(3), QPoint(-1, -1)); // the front view shows no z handle

    std::vector<std::string> order;
    QObject::connect(view.get(), &BaseMeshViewer::notifyMoving, [&] { order.push_back("moving"); });
    QObject::connect(view.get(), &BaseMeshViewer::notifyPosScale, [&] { order.push_back("posScale"); });
    QObject::connect(view.get(), &BaseMeshViewer::notifyReady, [&] { order.push_back("ready"); });
    QObject::connect(view.get(), &BaseMeshViewer::notifySelection, [&] { order.push_back("selection"); });

    // Hovering the handle highlights the x axis.
    sendMouse(view.get(), QEvent::MouseMove, handle, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->m_hoverAxes, 1);

    const Vec3f start = b->getNode()->getTranslation();
    sendMouse(view.get(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    ASSERT_NE(view->m_pressedElement, nullptr);
    EXPECT_EQ(view->m_pressedElement->name, "translate-x");
    EXPECT_EQ(BaseMeshViewer::m_selectedSet.size(), 1u); // a handle press keeps the selection
    // The x axis points right on screen in the front view.
    EXPECT_GT(view->m_drag.axes()[1].x, 0.0f);
    EXPECT_NEAR(view->m_drag.axes()[1].y, 0.0f, 1.0f);

    const QPoint to = handle + QPoint(40, 7);
    sendMouse(view.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->m_drag.isMoving());
    EXPECT_EQ(view->m_hoverAxes, 1); // frozen while pressed
    sendMouse(view.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->m_drag.isMoving());

    EXPECT_EQ(order, (std::vector<std::string>{"moving", "posScale", "ready"}));

    const Vec3f axis = view->m_drag.axes()[1];
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    const float d = axis.x / len * 40.0f + axis.y / len * -7.0f;
    const float expected = d / view->m_camera.getScale().x * view->m_viewDistance * 0.01f;
    const Vec3f moved = b->getNode()->getTranslation();
    EXPECT_NEAR(moved.x - start.x, expected, 1e-5f);
    EXPECT_NEAR(moved.x - start.x, 0.4f, 0.02f);
    EXPECT_FLOAT_EQ(moved.y, start.y);
    EXPECT_FLOAT_EQ(moved.z, start.z);
    EXPECT_FALSE(BaseMeshViewer::m_sortPending); // only a z drag asks for a depth sort
}

TEST_F(EditView, DepthHandleDragSortsAfterTheRelease)
{
    // Set up as the left view: looking along +x, the z axis points right on screen.
    makeFrontView(Vec3f(-13, 0, 0), 0x0E);
    BaseMeshViewer::selectMesh(a, true);
    view->updateGL();
    const QPoint handle = findId(3);
    ASSERT_NE(handle, QPoint(-1, -1)) << "z handle not in the pick image";
    EXPECT_EQ(findId(1), QPoint(-1, -1)); // no x handle in the left view

    sendMouse(view.get(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, handle + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(a->getNode()->getTranslation().z, 0.2f); // now in front of b's node
    EXPECT_TRUE(BaseMeshViewer::m_sortPending);
    view->updateGL(); // no re-sort during the drag
    EXPECT_TRUE(BaseMeshViewer::m_sortPending);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChild(0), a->getNode());

    sendMouse(view.get(), QEvent::MouseButtonRelease, handle + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
    view->updateGL();
    EXPECT_FALSE(BaseMeshViewer::m_sortPending);
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChild(0), b->getNode());
    EXPECT_EQ(BaseMeshViewer::m_share_nodes.getChild(1), a->getNode());
}

TEST_F(EditView, EscapeCancelsADragAndPutsTheSelectionBack)
{
    makeFrontView();
    BaseMeshViewer::selectMesh(b, true);
    const QPoint handle = findId(1);
    ASSERT_NE(handle, QPoint(-1, -1)) << "x handle not in the pick image";
    std::vector<std::string> order;
    QObject::connect(view.get(), &BaseMeshViewer::notifyPosScale, [&] { order.push_back("posScale"); });
    QObject::connect(view.get(), &BaseMeshViewer::notifyReady, [&] { order.push_back("ready"); });

    const Vec3f start = b->getNode()->getTranslation();
    sendMouse(view.get(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, handle + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_GT(b->getNode()->getTranslation().x - start.x, 0.3f);
    order.clear();

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(b->getNode()->getTranslation(), start);
    EXPECT_FALSE(view->m_drag.isPressed());
    // The panel is told of the restored place, and that the drag is over.
    EXPECT_EQ(order, (std::vector<std::string>{"posScale", "ready"}));

    // The button is still down: further moves and the release change nothing.
    sendMouse(view.get(), QEvent::MouseMove, handle + QPoint(90, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, handle + QPoint(90, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(b->getNode()->getTranslation(), start);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_FALSE(BaseMeshViewer::m_selectedSet.empty()); // the selection stays

    // Escape without a drag is nobody's business here.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(EditView, TwoViewsDoNotShareADrag)
{
    makeFrontView();
    TestViewer other;
    other.m_viewIndex = 1;
    other.m_drawFlags = 0x66;
    other.resize(kWidth, kHeight);
    other.fitSceneInView();
    other.setViewDirection(Vec3f(-13, 0, 0));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    BaseMeshViewer::selectMesh(b, true);
    const QPoint handle = findId(1);
    ASSERT_NE(handle, QPoint(-1, -1));
    QSignalSpy otherReady(&other, &BaseMeshViewer::notifyReady);
    QSignalSpy ready(view.get(), &BaseMeshViewer::notifyReady);

    const Vec3f start = b->getNode()->getTranslation();
    sendMouse(view.get(), QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, handle + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->m_drag.isMoving());
    EXPECT_FALSE(other.m_drag.isPressed());

    // A release (or Escape) in the other view neither ends nor undoes this view's drag.
    sendMouse(&other, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(otherReady.count(), 0);
    EXPECT_TRUE(view->m_drag.isMoving());
    sendMouse(view.get(), QEvent::MouseMove, handle + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    const float twice = b->getNode()->getTranslation().x - start.x;
    EXPECT_GT(twice, 0.3f);

    sendMouse(view.get(), QEvent::MouseButtonRelease, handle + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(otherReady.count(), 0);
    EXPECT_FALSE(view->m_drag.isMoving());
}

TEST_F(EditView, AnIdleViewNeitherRepaintsNorPicksAgain)
{
    makeFrontView();
    // Every test program shares one virtual display: another program's window opening or closing
    // over this one exposes it or takes its focus, and a frame comes that the view did not ask
    // for. Those are counted, and an idle spell they fall into is tried again.
    OutsideRepaints outside(view.get());
    bool quietSpell = false;
    for (int attempt = 0; attempt < 10 && !quietSpell; ++attempt) {
        // The first frames after showing: wait until the view has drawn nothing for a while (a
        // view that never stops drawing fails below).
        int painted = view->paintCount();
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(150);
            if (view->paintCount() == painted)
                break;
            painted = view->paintCount();
        }
        const int asked = outside.count;
        const qint64 pick = view->pickImage().cacheKey();
        QTest::qWait(200); // about ten ticks of the timer
        if (outside.count != asked)
            continue;
        quietSpell = true;
        EXPECT_EQ(view->paintCount(), painted);
        EXPECT_EQ(view->pickImage().cacheKey(), pick);
    }
    ASSERT_TRUE(quietSpell) << "the display kept asking for frames";
    const int painted = view->paintCount();
    const qint64 pick = view->pickImage().cacheKey();

    // A change anywhere in the shared scene: a new frame at the next tick, and a new pick image.
    b->getNode()->setTranslation(Vec3f(0.5f, 0, 1));
    EXPECT_TRUE(waitFor([&] { return view->paintCount() > painted; }));
    EXPECT_NE(view->pickImage().cacheKey(), pick);
    // Edits in place of the arrays a frame draws (same arrays, new values) are changes too.
    a->m_normals.assign(a->m_vertices.size(), Vec3f(0, 0, 1));
    a->m_colors.assign(a->m_vertices.size(), Vec3f(1, 1, 1));
    if (a->m_texcoords.size() < a->m_vertices.size())
        a->m_texcoords.resize(a->m_vertices.size());
    if (a->m_materials.empty())
        a->m_materials.emplace_back();
    const struct
    {
        const char* edit;
        std::function<void()> apply;
    } edits[] = {
        {"vertex moved", [&] { a->m_vertices[2] = Vec3f(-0.5f, 1.5f, 0); }},
        {"texture coordinates flipped", [&] { a->m_texcoords[0].u = 1.0f - a->m_texcoords[0].u; }},
        {"normal turned", [&] { a->m_normals[1] = Vec3f(0, 0, -1); }},
        {"vertex colour", [&] { a->m_colors[3] = Vec3f(1, 0, 0); }},
        {"material colour", [&] { a->m_materials[0].Kd = Vec3f(0.1f, 0.2f, 0.3f); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        ASSERT_TRUE(waitFor([&] { return !view->repaintIfChanged(); })) << "the view did not settle";
        const int before = view->paintCount();
        e.apply();
        EXPECT_TRUE(waitFor([&] { return view->paintCount() > before; }));
    }
}

TEST_F(EditView, EditModePicksVerticesOfTheEditMesh)
{
    makeFrontView();
    view->m_editMesh = a;
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(view->m_objectMode, 0);
    view->updateGL();
    // Just outside the quad's upper-right corner (vertex 2) only its vertex point is drawn.
    const QPoint corner = widgetPos(a->m_vertices[2]) + QPoint(3, -3);
    EXPECT_EQ(view->pickVertex(corner), 2);
    EXPECT_EQ(view->pickVertex(QPoint(kWidth / 2, 5)), -1);
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(view->m_objectMode, 1);
    view->updateGL();
    EXPECT_EQ(view->pickVertex(corner), -1);
    view->m_editMesh = nullptr;
}

TEST_F(EditView, EditModeSelectsAndEditsTheEditMesh)
{
    makeFrontView();
    view->m_editMesh = a;
    QTest::keyClick(view.get(), Qt::Key_Space);
    view->updateGL();
    const QPoint v2 = widgetPos(a->m_vertices[2]) + QPoint(3, -3);
    const QPoint v0 = widgetPos(a->m_vertices[0]) + QPoint(-3, 3);

    ASSERT_EQ(view->pickVertex(v0), 0);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, v2);
    EXPECT_TRUE(a->isVertexSelected(2));
    EXPECT_EQ(view->m_pickedVertices, std::vector<int>{2});
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::ShiftModifier, v0);
    EXPECT_TRUE(a->isVertexSelected(0) && a->isVertexSelected(2));
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::ShiftModifier, v2);
    EXPECT_FALSE(a->isVertexSelected(2));
    EXPECT_EQ(view->m_pickedVertices, std::vector<int>{0});

    // Alt+I inverts (0 off, the rest on); Shift picks 0 back: it is in the picked list, so the
    // pick deselects it, and a second one selects it again.
    QTest::keyClick(view.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_FALSE(a->isVertexSelected(0));
    EXPECT_TRUE(a->isVertexSelected(2));
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::ShiftModifier, v0);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::ShiftModifier, v0);
    // With every corner selected, Control+H hides the quad and Control+Shift+H shows it.
    for (int i = 0; i < a->vertexCount(); ++i)
        EXPECT_TRUE(a->isVertexSelected(i)) << i;
    QTest::keyClick(view.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(a->m_faces[0].hidden);
    QTest::keyClick(view.get(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(a->m_faces[0].hidden);
    QTest::keyClick(view.get(), Qt::Key_X);
    EXPECT_EQ(a->faceCount(), 0);
    view->m_editMesh = nullptr;
}

TEST_F(EditView, DrawFlagsSetBeforeTheFirstPaintStay)
{
    makeFrontView();
    EXPECT_EQ(view->m_drawFlags, 0x66);
    TestViewer plain;
    plain.resize(64, 64);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    plain.updateGL();
    EXPECT_EQ(plain.m_drawFlags, 0xE6);

    // Keyboard toggles: plain E clears the edge bit, N toggles 0x08 whatever the modifiers.
    QTest::keyClick(view.get(), Qt::Key_E);
    EXPECT_EQ(view->m_drawFlags, 0x64);
    QTest::keyClick(view.get(), Qt::Key_E, Qt::ShiftModifier);
    EXPECT_EQ(view->m_drawFlags, 0x64);
    QTest::keyClick(view.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(view->m_drawFlags, 0x6C);
}

TEST_F(EditView, DetachingASelectedParentUnderPaintLeavesNoDanglingPointer)
{
    ObjMesh *child = quad("child", -3, -1, -1, 1, 0.5f);
    BaseMeshViewer::attachMeshToParent(a, child);
    makeFrontView();
    BaseMeshViewer::selectMesh(child, true);
    view->updateGL();
    ASSERT_NE(findId(1), QPoint(-1, -1)); // the child's gizmo is drawn

    EXPECT_TRUE(BaseMeshViewer::detachMesh(a));
    EXPECT_TRUE(BaseMeshViewer::m_selectedSet.empty());
    EXPECT_EQ(child->getNode(), nullptr);
    // Repaints and picks walk only live nodes (ASan reports any freed one).
    view->updateGL();
    EXPECT_EQ(findId(1), QPoint(-1, -1));
    click(view.get(), widgetPos(Vec3f(2, 0, 1)));
    ASSERT_EQ(BaseMeshViewer::m_selectedSet.size(), 0u); // b is now the first mesh of the walk
    view->updateGL();
}

TEST_F(EditView, MiddleButtonRestoresTheFraming)
{
    makeFrontView();
    const Mat4f framed = view->m_camera.getModelViewMatrix();
    view->m_panEnabled = true;
    QWheelEvent wheel(QPointF(10, 10), QPointF(view->mapToGlobal(QPoint(10, 10))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &wheel);
    EXPECT_NEAR(view->m_camera.getScale().x, 1.2f, 1e-5f);
    const Mat4f unpanned = view->m_viewNode.getMatrix();
    const Mat4f modelView = view->m_camera.getModelViewMatrix();
    sendMouse(view.get(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(view.get(), QEvent::MouseMove, QPoint(130, 90), Qt::NoButton, Qt::RightButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, QPoint(130, 90), Qt::RightButton, Qt::NoButton);
    // Where the pan puts the scene: with the drag d = (30, -10) pixels over a view of W x H and R
    // the upper-left 3 x 3 of the camera's model-view matrix (column-major), the view node's
    // translation goes down by w = R^-1 (-d.x / W, d.y / H, 0) times the view distance; nothing
    // else of its matrix changes. R^-1 is worked out here by cofactors.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = modelView[j * 4 + i];
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    ASSERT_GT(std::fabs(det), 1e-9);
    auto inverse = [&](int i, int j) {
        // (R^-1)[i][j] = cofactor of R[j][i] / det
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        return (r[r0][c0] * r[r1][c1] - r[r0][c1] * r[r1][c0]) / det;
    };
    const double drag[3] = {-30.0 / view->width(), -10.0 / view->height(), 0.0};
    const Mat4f panned = view->m_viewNode.getMatrix();
    for (int i = 0; i < 3; ++i) {
        double w = 0;
        for (int j = 0; j < 3; ++j)
            w += inverse(i, j) * drag[j];
        w *= view->m_viewDistance;
        EXPECT_NEAR(panned[12 + i], unpanned[12 + i] - w, 1e-5) << "translation " << i;
    }
    EXPECT_GT(std::fabs(panned[12] - unpanned[12]), 1e-4) << "the drag moved the view";
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(panned[k], unpanned[k]) << k;

    sendMouse(view.get(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(view->m_viewNode.getMatrix(), view->m_sceneOffset);
    const Mat4f restored = view->m_camera.getModelViewMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(restored[i], framed[i], 1e-4f) << i;
}

// A frame is drawn again when what it shows changed, and only then: the materials refreshed (their
// textures keep their pictures), a copy of the picture shown in its place, a depth sort that keeps
// the order and what only the pick image is drawn from draw nothing new; a picture read again from
// its changed file does.
TEST_F(EditView, OnlyAChangeOfWhatTheViewShowsDrawsAFrame)
{
    mxtest::TempRoot root;
    const std::string texPath = root.file("quad_00000.png"), copyPath = root.file("copy/quad_00000.png");
    auto writePicture = [](const std::string &path, const QColor &colour) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(colour);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return picture.save(QString::fromStdString(path));
    };
    ASSERT_TRUE(writePicture(texPath, QColor(230, 120, 20)));
    ASSERT_TRUE(writePicture(copyPath, QColor(230, 120, 20)));
    a->loadTexture(texPath.c_str());
    makeFrontView();
    view->updateAllMat();
    ASSERT_TRUE(waitFor([&] { return !view->repaintIfChanged(); })) << "the view did not settle";
    const qint64 pick = view->pickImage().cacheKey();

    struct
    {
        const char *what;
        std::function<void()> apply;
    } const unseen[] = {
        {"materials refreshed", [&] { view->updateAllMat(); }},
        {"a copy of the picture shown", [&] {
             a->loadTexture(copyPath.c_str());
             view->updateAllMat();
         }},
        {"a depth sort that keeps the order", [] { BaseMeshViewer::setSortPending(); }},
        {"a mesh no longer pickable", [&] { b->m_pickable = 0; }},
    };
    for (const auto &u : unseen) {
        SCOPED_TRACE(u.what);
        u.apply();
        EXPECT_FALSE(view->repaintIfChanged());
    }
    EXPECT_NE(view->pickImage().cacheKey(), pick) << "the pick image is drawn again";

    ASSERT_TRUE(writePicture(copyPath, QColor(20, 120, 230)));
    ResourceManager::getInstance()->reloadTex(copyPath);
    view->updateAllMat();
    EXPECT_TRUE(view->repaintIfChanged());
    view->setAutoBufferSwap(false);
    view->updateGL();
    const QRgb shown = view->grabFrameBuffer().pixel(widgetPos(Vec3f(-2, 0.6f, 0)));
    EXPECT_TRUE(std::abs(qRed(shown) - 20) <= 3 && std::abs(qGreen(shown) - 120) <= 3 && std::abs(qBlue(shown) - 230) <= 3)
        << std::hex << shown;
}

/// A closed box lo..hi whose every side is n x n quads.
std::unique_ptr<ObjMesh> boxOfQuads(const std::string &name, const Vec3f &lo, const Vec3f &hi, int n)
{
    auto mesh = std::make_unique<ObjMesh>();
    mesh->setName(name);
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 2; ++side) {
            const int u = (k + 1) % 3, v = (k + 2) % 3;
            const int first = static_cast<int>(mesh->m_vertices.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    Vec3f p;
                    p[k] = side ? hi[k] : lo[k];
                    p[u] = lo[u] + (hi[u] - lo[u]) * float(i) / float(n);
                    p[v] = lo[v] + (hi[v] - lo[v]) * float(j) / float(n);
                    mesh->m_vertices.push_back(p);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int c[4] = {first + j * (n + 1) + i, first + j * (n + 1) + i + 1,
                                      first + (j + 1) * (n + 1) + i + 1, first + (j + 1) * (n + 1) + i};
                    ObjFace face;
                    face.count = 4;
                    for (int q = 0; q < 4; ++q)
                        face.vertex[q] = face.normal[q] = side ? c[q] : c[3 - q];
                    mesh->m_faces.push_back(face);
                }
        }
    mesh->computeNormals();
    mesh->updateBoundingBox();
    return mesh;
}

// A scene too large for one frame on the software renderer is drawn a part per frame; once whole,
// it shows what the same scene of few faces shows: the quad inside a shell seen through it, the
// other quad outside as it is.
TEST_F(EditView, ASceneDrawnInPartsShowsWhatItShowsDrawnAtOnce)
{
    const Vec3f lo(-4, -2, -1), hi(0, 2, 1);
    m_meshes.push_back(boxOfQuads("fine", lo, hi, 150)); // 810,000 triangles drawn in all
    ObjMesh *fine = m_meshes.back().get();
    m_meshes.push_back(boxOfQuads("coarse", lo, hi, 1));
    ObjMesh *coarse = m_meshes.back().get();
    for (ObjMesh *shell : {fine, coarse}) {
        shell->m_shell = true;
        shell->m_colors.assign(shell->m_vertices.size(), Vec3f(0, 0, 1));
        BaseMeshViewer::attachMesh(shell);
    }
    a->m_colors.assign(a->m_vertices.size(), Vec3f(1, 0, 0));
    coarse->setVisible(false);
    makeFrontView();
    view->setAutoBufferSwap(false);
    EXPECT_TRUE(view->drawingScene()) << "the large scene is drawn in parts";
    // Faces in their vertices' colours (the wire would show the faces' count).
    view->m_drawFlags = ObjMesh::kDrawFaces | ObjMesh::kDrawColours;
    auto whole = [&] {
        view->updateGL();
        for (int i = 0; i < 100000 && view->drawingScene(); ++i) {
            if (view->sceneWaiting())
                QThread::yieldCurrentThread();
            view->updateGL();
        }
        EXPECT_FALSE(view->drawingScene());
        view->updateGL();
        return view->grabFrameBuffer();
    };
    const QImage inParts = whole();
    fine->setVisible(false);
    coarse->setVisible(true);
    const QImage atOnce = whole();
    a->setVisible(false);
    const QImage withoutA = whole();

    ASSERT_EQ(inParts.size(), atOnce.size());
    int differing = 0, showing = 0;
    for (int y = 0; y < atOnce.height(); ++y)
        for (int x = 0; x < atOnce.width(); ++x) {
            const QRgb p = inParts.pixel(x, y), q = atOnce.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 6;
            showing += q != withoutA.pixel(x, y);
        }
    // (Edges between the many faces may round a pixel the other way.)
    EXPECT_LT(differing, atOnce.width() * atOnce.height() / 200);
    EXPECT_GT(showing, 1000) << "the quad inside the shell shows through it";
}

TEST_F(EditView, ScreenshotShowsGridAndTexturedQuad)
{
    mxtest::TempRoot root;
    QImage texture(16, 16, QImage::Format_RGB32);
    texture.fill(QColor(230, 120, 20));
    const std::string texPath = root.file("orange.png");
    ASSERT_TRUE(texture.save(QString::fromStdString(texPath)));
    a->loadTexture(texPath.c_str());

    std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    holder->m_showCoord = true;
    // Far enough back that the grid lines at +-10 are in the picture.
    makeFrontView(Vec3f(0, 0, 40));
    view->updateAllMat();
    view->setAutoBufferSwap(false);
    view->updateGL();
    const QImage shot = view->grabFrameBuffer();
    holder->m_showCoord = false;
    ASSERT_EQ(shot.size(), QSize(kWidth, kHeight));
    shot.save("views_editview_screenshot.png");

    auto near = [](QRgb c, int r, int g, int b, int tol) {
        return std::abs(qRed(c) - r) <= tol && std::abs(qGreen(c) - g) <= tol && std::abs(qBlue(c) - b) <= tol;
    };
    // Scans a few pixels around p for a colour (lines are thin and rasterised to either side).
    auto findAround = [&](const QPoint &p, int r, int g, int b, int tol) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (shot.valid(p + QPoint(dx, dy)) && near(shot.pixel(p + QPoint(dx, dy)), r, g, b, tol))
                    return true;
        return false;
    };

    // The textured quad shows its texture (lighting off in the front view), away from the
    // axis line y = 0 that crosses it.
    const QPoint quadCentre = widgetPos(Vec3f(-2, 0.6f, 0));
    EXPECT_TRUE(near(shot.pixel(quadCentre), 230, 120, 20, 3))
        << std::hex << shot.pixel(quadCentre);
    // Grid lines lie in the world plane z = 0 under the camera alone (the scene centre is the
    // origin): a cyan line at x = 10, the reddish axis line at x = 0, black between them.
    auto worldPos = [&](const Vec3f &p) {
        const Vec3f q = view->m_camera.getScreenCoords(p);
        return QPoint(static_cast<int>(q.x), kHeight - 1 - static_cast<int>(q.y));
    };
    EXPECT_TRUE(findAround(worldPos(Vec3f(10, 5, 0)), 0, 204, 204, 6));
    EXPECT_TRUE(findAround(worldPos(Vec3f(0, 5, 0)), 115, 46, 46, 6));
    EXPECT_TRUE(near(shot.pixel(worldPos(Vec3f(5, 5, 0))), 0, 0, 0, 0));
}

} // namespace
