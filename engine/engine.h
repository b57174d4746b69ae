#pragma once

#include "engine_api.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace engine {

// Loads the application library from the folder "data" beside the executable and starts it on the
// given view. The library stays loaded for the life of the Engine.
class Engine {
public:
    explicit Engine(QWidget *view);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The library path the host uses: <dir of executable>/data/libapp.so.
    static QString defaultLibraryPath();

    // Loads the library and calls its entry point with the arguments; false with error() set when
    // the library or its entry point cannot be found, or the entry point refuses to start.
    bool run(const QString &libraryPath, const QStringList &arguments);
    QString error() const { return _error; }

private:
    QWidget *_view;
    OrvelEngine _handle{};
    std::unique_ptr<QLibrary> _library;
    QString _error;
};

} // namespace engine
