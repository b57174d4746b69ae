#include "start_ahead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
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
    _fonts = std::thread([this, typeface] {
        FcInit();
        if (!typeface.isEmpty()) FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8 *>(typeface.constData()));
        // Then, once the toolkit has its platform, the font database is filled here (it is
        // thread-safe): the desktop's fonts listed, the typeface among them. Nothing when the
        // application object never comes (wait() says so).
        std::unique_lock lock(_toolkitMutex);
        _toolkitChanged.wait(lock, [this] { return _toolkit != Toolkit::waiting; });
        if (_toolkit != Toolkit::ready) return;
        lock.unlock();
        QFontDatabase::families();
    });
}

StartAhead::~StartAhead() { wait(); }

void StartAhead::toolkitReady() {
    {
        std::lock_guard lock(_toolkitMutex);
        if (_toolkit == Toolkit::waiting) _toolkit = Toolkit::ready;
    }
    _toolkitChanged.notify_all();
}

void StartAhead::wait() {
    {
        std::lock_guard lock(_toolkitMutex);
        if (_toolkit == Toolkit::waiting) _toolkit = Toolkit::gone;
    }
    _toolkitChanged.notify_all();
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
