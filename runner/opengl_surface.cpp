// A module of its own, loaded only where OpenGL contexts are shared from the start (a GPU renders):
// Qt's OpenGL widget library stays out of every other start.

#include <QOpenGLContext>
#include <QOpenGLWidget>

// Qt gives a window an OpenGL surface only once it holds an OpenGL child; a child that is never
// shown marks it while its native window is created. Nothing is marked when no OpenGL context can
// be made: the window keeps its plain surface.
extern "C" __attribute__((visibility("default"))) void orvel_create_with_opengl_surface(QWidget *window) {
    QOpenGLContext probe;
    if (!probe.create()) return;
    auto *marker = new QOpenGLWidget(window);
    marker->hide();
    window->winId();
    delete marker;
}
