#pragma once
// The guard around a drop of files on a composer: folders are refused, platform access to sandboxed
// items is opened for the time of the caller's action and always released afterwards, in reverse
// order. Failures carry the sentence the composer shows.
//
//     co_await attachment_drop::withDroppedFiles(attachment_drop::droppedItems(event->mimeData()),
//                                                [this](QList<DroppedItem> items) { return stage(items); });

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QMimeData;

namespace attachment_drop {

struct DroppedItem {
    QString path;
    QString name;
    bool folder = false;
    // The platform's access bookmark of a sandboxed file; empty where there is no sandbox.
    QString accessToken;
};

// Starts and stops access to a sandboxed item; a refused start gives false. Without one (desktop
// platforms without a sandbox), items carry no token and nothing is started.
struct Access {
    std::function<QCoro::Task<bool>(DroppedItem)> start;
    std::function<QCoro::Task<>(DroppedItem)> stop;
};

using Action = std::function<QCoro::Task<>(QList<DroppedItem>)>;

// "Drop individual files, or zip the folder first."
QString folderMessage();
// "Access to <name> was not granted. Try the attachment picker."
QString accessMessage(const QString &name);

// The local files of dropped data, in drop order.
QList<DroppedItem> droppedItems(const QMimeData *data);

QCoro::Task<> withDroppedFiles(QList<DroppedItem> items, Action action, Access access = {});

} // namespace attachment_drop
