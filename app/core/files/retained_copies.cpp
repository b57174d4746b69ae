#include "core/files/retained_copies.h"

#include "core/files/file_sources_io.h"
#include "core/files/resumable_upload_queue.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <functional>
#include <set>

namespace {

std::set<const RetainedCopyHolder *> &copyHolders() {
    static std::set<const RetainedCopyHolder *> holders;
    return holders;
}

} // namespace

RetainedCopyHolder::RetainedCopyHolder() {
    copyHolders().insert(this);
}

RetainedCopyHolder::~RetainedCopyHolder() {
    copyHolders().erase(this);
}

namespace retained_copies {

QSet<QString> heldIds() {
    QSet<QString> ids;
    for (const RetainedCopyHolder *holder : copyHolders())
        ids.unite(holder->heldCopyIds());
    return ids;
}

int holderCount() {
    return static_cast<int>(copyHolders().size());
}

QCoro::Task<int> sweep(std::shared_ptr<Store> store) {
    // Copies made from now on belong to work that has only just begun.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    std::function<bool(const QString &)> isCopyName = resumable_upload_queue::isUploadId;
    QStringList candidates = co_await file_sources_io::copyNames(started, isCopyName);
    const QSet<QString> held = heldIds();
    candidates.removeIf([&held](const QString &name) { return held.contains(name); });
    if (candidates.isEmpty()) co_return 0;

    // Any stored value that names a copy keeps it: the queues of other accounts, entries that could
    // not be read, work of other stores that stage files here. The cached server documents never do.
    const QStringList keys = co_await store->keys(QString());
    for (const QString &key : keys) {
        if (candidates.isEmpty()) break;
        if (key.contains(QLatin1String(":cache:"))) continue;
        const std::optional<QString> value = co_await store->read(key);
        if (!value) continue;
        candidates.removeIf([&value](const QString &name) { return value->contains(name); });
    }
    // Whatever a queue took up meanwhile stays as well.
    const QSet<QString> stillHeld = heldIds();
    const QString folder = co_await file_sources_io::uploadDirectory();
    int deleted = 0;
    for (const QString &name : candidates) {
        if (stillHeld.contains(name)) continue;
        co_await file_sources_io::releaseFile(folder + QLatin1Char('/') + name);
        ++deleted;
    }
    co_return deleted;
}

} // namespace retained_copies
