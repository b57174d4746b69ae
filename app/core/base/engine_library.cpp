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
    const QString path = QDir(folder()).filePath(file);
    // Never unloaded: the widgets and players it makes live on after this call. A loaded library
    // stays when its QLibrary goes; only unload() would release it.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!QFileInfo::exists(path)) {
        // QLibrary's own message would name the last of the variants it tried instead.
        qWarning("Orvel: %s is not available: %s is missing", qPrintable(what), qPrintable(path));
    } else if (!library.load()) {
        qWarning("Orvel: %s is not available: %s", qPrintable(what), qPrintable(library.errorString()));
    } else if (const auto install = reinterpret_cast<void (*)()>(library.resolve(entry)); !install) {
        qWarning("Orvel: %s is not available: %s has no entry %s", qPrintable(what), qPrintable(file), entry);
    } else {
        install();
        loaded = true;
    }
    tried.insert(file, loaded);
    return loaded;
}

} // namespace engine_library
