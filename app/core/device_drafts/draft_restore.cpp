#include "core/device_drafts/draft_restore.h"

#include "core/base/async.h"

#include <QPointer>

DraftRestore::DraftRestore(DeviceDraftStore &drafts, QString name, int newest, QObject *parent) : QObject(parent) {
    async::spawn(_read(drafts, std::move(name), newest));
}

DraftRestore::~DraftRestore() {
    // Nobody waiting for the restore may hang on one that is gone.
    _done.complete();
}

QCoro::Task<> DraftRestore::whenRestored() const { return _done.future(); }

QCoro::Task<> DraftRestore::_read(DeviceDraftStore &drafts, QString name, int newest) {
    QPointer self(this);
    // Asked now, while the store is surely there; heard on a later turn, so that the restore never
    // ends inside its constructor, before its owner could connect to it.
    QCoro::Task<DeviceDraftRecord> reading = drafts.read(std::move(name), newest);
    DeviceDraftRecord record;
    bool failed = false;
    try {
        co_await async::nextTurn();
        record = co_await std::move(reading);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    _record = std::move(record);
    _failed = failed;
    _restored = true;
    _done.complete();
    Q_EMIT restored();
}
