#include "start_ahead.h"

#include <QDir>
#include <QFile>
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
    // Nothing is read when the folder is missing: the application then registers its bundled copy.
    const QByteArray typeface =
        libraryPath.isEmpty() ? QByteArray()
                              : QFile::encodeName(QFileInfo(libraryPath).absoluteDir().filePath(QStringLiteral(ORVEL_TYPEFACE_FOLDER)));
    _fonts = std::thread([typeface] {
        FcInit();
        if (!typeface.isEmpty()) FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8 *>(typeface.constData()));
    });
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
