#include "core/base/engine_library.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QtGlobal>
#include <dlfcn.h>

namespace engine_library {

QString folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&folder), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

bool load(const QString &file, const char *entry, const QString &what) {
    static QHash<QString, bool> tried;
    if (const auto known = tried.constFind(file); known != tried.constEnd()) return *known;
    bool loaded = false;
    // Never unloaded: the widgets and players it makes live on after this call.
    auto *library = new QLibrary(QDir(folder()).filePath(file));
    library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!library->load()) {
        qWarning("Orvel: %s is not available: %s", qPrintable(what), qPrintable(library->errorString()));
    } else if (const auto install = reinterpret_cast<void (*)()>(library->resolve(entry)); !install) {
        qWarning("Orvel: %s is not available: %s has no entry %s", qPrintable(what), qPrintable(file), entry);
    } else {
        install();
        loaded = true;
    }
    if (!loaded) delete library;
    tried.insert(file, loaded);
    return loaded;
}

} // namespace engine_library
