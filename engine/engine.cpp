#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <vector>

namespace engine {

Engine::Engine(QWidget *view) : _view(view) {}

Engine::~Engine() = default;

QString Engine::defaultLibraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
}

bool Engine::run(const QString &libraryPath, const QStringList &arguments) {
    _library = std::make_unique<QLibrary>(libraryPath);
    if (!_library->load()) {
        _error = _library->errorString();
        return false;
    }
    auto entry = reinterpret_cast<OrvelAppEntry>(_library->resolve(ORVEL_APP_ENTRY_NAME));
    if (!entry) {
        _error = QStringLiteral("The application library has no entry point.");
        return false;
    }
    // The byte arrays must outlive the call; the library copies what it keeps.
    std::vector<QByteArray> utf8;
    utf8.reserve(arguments.size());
    for (const auto &argument : arguments) utf8.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const auto &argument : utf8) argv.push_back(argument.constData());
    argv.push_back(nullptr);

    _handle = {ORVEL_ENGINE_ABI, _view};
    const int code = entry(&_handle, static_cast<int>(utf8.size()), argv.data());
    if (code != 0) {
        _error = QStringLiteral("The application library refused to start (%1).").arg(code);
        return false;
    }
    return true;
}

} // namespace engine
