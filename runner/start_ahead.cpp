#include "start_ahead.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

StartAhead::StartAhead(const QString &libraryPath) {
    // The same flags as the engine's load (QLibrary's default), so that load is only a lookup.
    if (!libraryPath.isEmpty()) {
        _library = std::thread([this, path = QFileInfo(libraryPath).absoluteFilePath().toLocal8Bit()] {
            _handle = ::dlopen(path.constData(), RTLD_LAZY);
        });
    }
    _fonts = std::thread([] { FcInit(); });
}

StartAhead::~StartAhead() { wait(); }

void StartAhead::wait() {
    if (_library.joinable()) _library.join();
    if (_fonts.joinable()) _fonts.join();
    if (_handle) {
        ::dlclose(_handle);
        _handle = nullptr;
    }
}

QString StartAhead::executableFolder() {
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return executable.isEmpty() ? QString() : QFileInfo(executable).path();
}
