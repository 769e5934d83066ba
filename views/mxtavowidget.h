#pragma once

#include <QGLWidget>

/// MINIMAL STAND-IN for the live preview widget. It only provides the class and its constructor
/// so that the main window's form can be built; it clears its area to black. The full preview
/// replaces this file.
class mxtavowidget : public QGLWidget
{
    Q_OBJECT

public:
    explicit mxtavowidget(QWidget* parent = nullptr);
    ~mxtavowidget() override;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
};
