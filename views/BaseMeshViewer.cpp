#include "views/BaseMeshViewer.h"

BaseMeshViewer::BaseMeshViewer(QWidget* parent)
    : QGLWidget(parent)
{
}

BaseMeshViewer::~BaseMeshViewer() = default;

void BaseMeshViewer::initializeGL()
{
    glClearColor(0.32f, 0.34f, 0.38f, 1.0f);
}

void BaseMeshViewer::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
}

void BaseMeshViewer::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
