#pragma once
// The host program's one top-level window. Opening it starts the engine, registers the plug-ins,
// starts the application library in the window's view and shows the window once the engine's
// first frame is ready, never empty. Closing it ends the program; destroying it lets the
// application's view go first and then shuts the engine and its plug-ins down.

#include "engine.h"
#include "system_theme_linux.h"

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the engine starts: the application library and the arguments handed to it. Where
    // OpenGL contexts are shared, the window is made with an OpenGL surface by a module loaded for
    // it (empty: "liborvel_opengl_surface.so" beside the application library). `beforeApplication`,
    // when set, runs once the application library has been loaded and before its entry point.
    struct Project {
        QString libraryPath;
        std::vector<std::string> arguments;
        QString openGLSurfaceModule = {};
        std::function<void()> beforeApplication = {};
    };

    explicit EngineWindow(Project project, QWidget *parent = nullptr);
    ~EngineWindow() override;

    // Origin and size in logical pixels. False, with error() set and the window hidden, when the
    // engine or the application cannot start.
    bool openWindow(const QString &title, QPoint origin, QSize size);
    QString error() const { return _error; }

    engine::Engine *engine() const { return _engine.get(); }
    QWidget *view() const { return _view; }

private:
    void releaseEngine();

    Project _project;
    QWidget *_view = nullptr;
    std::unique_ptr<engine::Engine> _engine;
    SystemTheme _theme;
    QString _error;
};
