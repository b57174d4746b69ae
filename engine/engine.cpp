/*
 * Joins the messenger and the plug-in registry to Qt's event loop and starts the application
 * library on a widget. Messages and the first-frame notice are queued to one private QObject, so
 * they run in posting order and vanish with it. Once shut down, the engine cannot be run again.
 */
#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

namespace engine {

// The tasks need the loop object and the registry needs the messenger's C interface, so the order
// in which the class declares these members matters.
Engine::Engine()
    : _loop(std::make_unique<QObject>()),
      _messenger([loop = _loop.get()](Messenger::Task task) {
          QMetaObject::invokeMethod(loop, std::move(task), Qt::QueuedConnection);
      }),
      _plugins(_messenger.api()) {}

Engine::~Engine() { shutdown(); }

QString Engine::defaultLibraryPath() { return libraryPathBeside(QCoreApplication::applicationDirPath()); }

QString Engine::libraryPathBeside(const QString &executableFolder) {
    return QDir(executableFolder).filePath(QStringLiteral("data/libapp.so"));
}

bool Engine::run(QWidget *view, const QString &libraryPath, const std::vector<std::string> &arguments,
                 const std::function<void()> &beforeEntry) {
    if (!_messenger.isOpen()) {
        _error = QStringLiteral("The engine has shut down.");
        return false;
    }
    _library = std::make_unique<QLibrary>(libraryPath);
    const bool loaded = _library->load();
    if (beforeEntry) beforeEntry();
    if (!loaded) {
        _error = _library->errorString();
        return false;
    }
    auto entry = reinterpret_cast<OrvelAppEntry>(_library->resolve(ORVEL_APP_ENTRY_NAME));
    if (!entry) {
        _error = QStringLiteral("The application library has no entry point.");
        return false;
    }
    std::vector<const char *> argv;
    // The extra slot holds the closing null, which the count leaves out: two arguments give a
    // count of 2 and three pointers.
    argv.reserve(arguments.size() + 1);
    for (const auto &argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    _view = view;
    _handle = {ORVEL_ENGINE_ABI, view, _messenger.api()};
    const int code = entry(&_handle, static_cast<int>(arguments.size()), argv.data());
    if (code != 0) {
        _error = QStringLiteral("The application library refused to start (%1).").arg(code);
        return false;
    }
    return true;
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    QMetaObject::invokeMethod(
        _loop.get(),
        [this, callback = std::move(callback)] {
            // Checked when the task runs: a widget destroyed meanwhile reads as null, and the
            // callback still runs without the layout step.
            if (_view) {
                _view->ensurePolished();
                if (auto *layout = _view->layout()) layout->activate();
            }
            if (callback) callback();
        },
        Qt::QueuedConnection);
}

void Engine::shutdown() {
    // Handlers may hold plain pointers to plug-ins, so they go before the objects they point to.
    _messenger.shutdown();
    _plugins.shutdown();
}

} // namespace engine
