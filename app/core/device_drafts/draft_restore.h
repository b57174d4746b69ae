#pragma once
// The restore of one device draft, read once before the first keystroke counts: a form keeps its
// inputs read-only until isRestored(), then fills them from record() and lets the user type. An
// edit made before the restore would be overwritten by it, or would overwrite a draft the user has
// not seen yet.
//
//     auto *restore = new DraftRestore(DeviceDraftStore::of(session), QStringLiteral("request:12"), 1, this);
//     _subject->setReadOnly(true);
//     connect(restore, &DraftRestore::restored, this, [this, restore] {
//         if (restore->record().readable()) fill(restore->record().value);
//         _subject->setReadOnly(false);
//     });
//
// A restore that cannot read the store, or finds the record unreadable, is restored all the same
// (the form starts empty, and failed() tells why); it never stays read-only for good.

#include "core/base/async.h"
#include "core/device_drafts/device_draft_store.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class DraftRestore : public QObject {
    Q_OBJECT
public:
    // Starts reading at once. The store must outlive the read (the session's store does).
    DraftRestore(DeviceDraftStore &drafts, QString name, int newest = 1, QObject *parent = nullptr);
    ~DraftRestore() override;

    bool isRestored() const { return _restored; }
    // What was read: absent, readable or unreadable; absent until restored and when the read failed.
    const DeviceDraftRecord &record() const { return _record; }
    // Whether the read itself failed (the store could not be read).
    bool failed() const { return _failed; }

    // Completes once restored (at once when it is); never fails.
    QCoro::Task<> whenRestored() const;

Q_SIGNALS:
    // Once, when the read has ended (never before the constructor has returned).
    void restored();

private:
    QCoro::Task<> _read(DeviceDraftStore &drafts, QString name, int newest);

    DeviceDraftRecord _record;
    bool _restored = false;
    bool _failed = false;
    async::Completer<> _done;
};
