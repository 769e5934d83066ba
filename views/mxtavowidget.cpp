#include "views/mxtavowidget.h"

mxtavowidget::mxtavowidget(QWidget* parent)
    : QGLWidget(parent)
{
}

mxtavowidget::~mxtavowidget() = default;

void mxtavowidget::initializeGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void mxtavowidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
}

void mxtavowidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
