/*
 * Turns dropped URLs into items and runs an action on them between the start and stop of platform
 * access. All items are checked for folders before any access starts, and access that was started
 * is stopped again even when a later start or the action fails.
 */
#include "features/chat/attachment_drop.h"

#include "core/base/errors.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <exception>

namespace attachment_drop {

QString folderMessage() { return QStringLiteral("Drop individual files, or zip the folder first."); }

QString accessMessage(const QString &name) {
    return QStringLiteral("Access to ") + name + QStringLiteral(" was not granted. Try the attachment picker.");
}

QList<DroppedItem> droppedItems(const QMimeData *data) {
    QList<DroppedItem> items;
    if (!data || !data->hasUrls()) return items;
    for (const QUrl &url : data->urls()) {
        // URLs that are not local files are dropped silently, so the result can be shorter than
        // the drop, or empty.
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        items.push_back({info.filePath(), info.fileName(), info.isDir(), {}});
    }
    return items;
}

QCoro::Task<> withDroppedFiles(QList<DroppedItem> items, Action action, Access access) {
    for (const DroppedItem &item : items) {
        if (item.folder) throw StateException(folderMessage());
    }
    QList<DroppedItem> started;
    std::exception_ptr failure;
    try {
        for (const DroppedItem &item : items) {
            if (item.accessToken.isEmpty() || !access.start) continue;
            auto starting = access.start(item);
            const bool granted = co_await std::move(starting);
            if (!granted) throw StateException(accessMessage(item.name));
            // Only granted items are recorded, so if the third of three is refused, the second and
            // then the first are released.
            started.push_back(item);
        }
        if (action) {
            auto running = action(items);
            co_await std::move(running);
        }
    } catch (...) {
        // The exception is kept because co_await is not allowed inside a catch handler; it is
        // rethrown after the releases.
        failure = std::current_exception();
    }
    // Released whatever happened, the last opened first; a failed release changes nothing.
    for (auto it = started.crbegin(); it != started.crend(); ++it) {
        if (!access.stop) break;
        try {
            auto stopping = access.stop(*it);
            co_await std::move(stopping);
        } catch (...) {
        }
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace attachment_drop
