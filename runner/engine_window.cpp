#include "engine_window.h"

#include "plugin_registrant.h"

#include <QVBoxLayout>

EngineWindow::EngineWindow(Project project, QWidget *parent) : QMainWindow(parent), _project(std::move(project)) {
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
    if (!_engine->run(_view, _project.libraryPath, _project.arguments)) {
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
