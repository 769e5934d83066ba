#pragma once

#include <QGLWidget>

/// MINIMAL STAND-IN for the edit view (front, left and free views of the shared scene).
/// It only provides the class, its constructor and its four signals so that the main window's
/// form can be built; it clears its area and draws nothing else. The full view replaces
/// this file.
class BaseMeshViewer : public QGLWidget
{
    Q_OBJECT

public:
    explicit BaseMeshViewer(QWidget* parent = nullptr);
    ~BaseMeshViewer() override;

signals:
    /// Emitted when the selection of the shared scene changed by picking in this view.
    void notifySelection();
    /// Emitted when a drag changed the position or scale of the selection.
    void notifyPosScale();
    /// Emitted when a drag of the selection starts.
    void notifyMoving();
    /// Emitted when a drag of the selection ends.
    void notifyReady();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
};
