#include "engine_window.h"

#include "plugin_registrant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QVBoxLayout>

namespace {

// Video (and the document editor's web view) draw through OpenGL inside this window. Qt gives a
// window an OpenGL surface only once it holds an OpenGL child; when the first one appears in a
// window made without, Qt destroys the native window and makes a new one (a visible flash, and a
// new window for the desktop). So the window is made with that surface from the start, by a module
// that marks it with a hidden OpenGL child. Platforms without OpenGL (the offscreen one of the
// tests) keep their plain surface. Only where OpenGL contexts are shared from the start (a GPU
// renders, runner/main.cpp): under software OpenGL the probe alone would map the OpenGL stack into
// every start, so there the window takes its surface with its first video. The module keeps Qt's
// OpenGL widget library out of the starts that never need it.
void createWithOpenGLSurface(QWidget *window, const EngineWindow::Project &project) {
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) return;
    const QString path = !project.openGLSurfaceModule.isEmpty()
                             ? project.openGLSurfaceModule
                             : QFileInfo(project.libraryPath).dir().filePath(QStringLiteral("liborvel_opengl_surface.so"));
    QLibrary module(path);
    using Create = void (*)(QWidget *);
    const auto create = reinterpret_cast<Create>(module.resolve("orvel_create_with_opengl_surface"));
    if (!create) {
        // Videos still draw; the window is remade for the first one.
        qWarning("The window has no OpenGL surface from the start: %s", qPrintable(module.errorString()));
        return;
    }
    create(window);
}

} // namespace

EngineWindow::EngineWindow(Project project, QWidget *parent) : QMainWindow(parent), _project(std::move(project)) {
    createWithOpenGLSurface(this, _project);
    connect(&_theme, &SystemTheme::changed, this, [this] { applyFrameTheme(this, _theme.prefersDark()); });
}

EngineWindow::~EngineWindow() { releaseEngine(); }

bool EngineWindow::openWindow(const QString &title, QPoint origin, QSize size) {
    releaseEngine();
    setWindowTitle(title);
    move(origin);
    resize(size);

    _view = new QWidget(this);
    _view->setObjectName(QStringLiteral("engineView"));
    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(_view);

    // The frame follows the desktop from the start; the window is still hidden.
    _theme.start();

    _engine = std::make_unique<engine::Engine>();
    RegisterAllPlugins(_engine->plugins().api());
    if (!_engine->run(_view, _project.libraryPath, _project.arguments, _project.beforeApplication)) {
        _error = _engine->error();
        releaseEngine();
        return false;
    }
    _engine->setNextFrameCallback([this] { showNormal(); });
    return true;
}

void EngineWindow::releaseEngine() {
    // The application's widgets go while the engine still answers their channels; then the
    // engine releases the channel handlers and the plug-ins.
    delete _view;
    _view = nullptr;
    _engine.reset();
}
