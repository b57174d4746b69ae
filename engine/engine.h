#pragma once
// The host's engine: the messenger and the plug-in registry, the application library loaded from
// the folder "data" beside the executable and started on the window's view, and the first-frame
// notice the window waits for before it shows itself.

#include "engine_api.h"
#include "messenger.h"
#include "plugin_registry.h"

#include <QLibrary>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace engine {

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The library path the host uses: <dir of executable>/data/libapp.so.
    static QString defaultLibraryPath();
    // The same for an executable in `executableFolder`, for a host that needs it before the
    // application object exists.
    static QString libraryPathBeside(const QString &executableFolder);

    OrvelMessenger *messenger() { return _messenger.api(); }
    PluginRegistry &plugins() { return _plugins; }

    // Loads the library and calls its entry point with the view and the arguments, each handed
    // over byte for byte. `beforeEntry`, when set, runs once the load has ended, whether or not it
    // succeeded, and before the entry point: what the host started beside the load ends there.
    // False with error() set when the library or its entry point cannot be found, or the entry
    // point refuses to start.
    bool run(QWidget *view, const QString &libraryPath, const std::vector<std::string> &arguments,
             const std::function<void()> &beforeEntry = {});
    QString error() const { return _error; }

    // Calls `callback` once, on a later turn of the event loop, when the application has built
    // its root view and the view has been laid out: the first frame is ready to be drawn.
    void setNextFrameCallback(std::function<void()> callback);

    // Releases every channel handler and then every plug-in, and ends messages awaiting replies.
    // The application library stays loaded: its code may still run while its widgets go.
    void shutdown();

private:
    // Receives the engine's posted work; dropping it drops work not yet run.
    std::unique_ptr<QObject> _loop;
    Messenger _messenger;
    PluginRegistry _plugins;
    std::unique_ptr<QLibrary> _library;
    QPointer<QWidget> _view;
    OrvelEngine _handle{};
    QString _error;
};

} // namespace engine
