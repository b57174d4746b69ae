#pragma once
// The projects an account starred and opened last, kept on the device under the account's key
// "project-preferences" as {"starred": [...], "recents": [...]} (recents most recent first, at
// most 20).
//
// The record is read once; each change waits for that read, applies itself in memory, notifies,
// and saves the whole record as it stood at that change. Saves run one after another (a failed one
// does not stop the next) and are registered with the session, so signing out and quitting wait
// for them. A failed save is kept as error() until the next change.
//
// A record that could not be read (the store failed) is never overwritten by lists built from
// nothing: the next change reads it again first, and while it stays unreadable changes live in
// memory only and report the failure. A record that reads but does not decode starts empty.

#include "core/base/async.h"
#include "core/base/notifier.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Store;
class Session;

class ProjectPreferences : public Notifier {
    Q_OBJECT
public:
    static constexpr int kMaxRecents = 20;
    static constexpr auto kKey = "project-preferences";

    using IsClosed = std::function<bool()>;
    using TrackWrite = std::function<QCoro::Task<>(QCoro::Task<>)>;

    ProjectPreferences(std::shared_ptr<Store> store, QString key, IsClosed isClosed, TrackWrite trackWrite,
                       QObject *parent = nullptr);
    // Over the session's store and key prefix; its saves are tracked by the session.
    static ProjectPreferences *of(Session &session, QObject *parent);

    const QList<int64_t> &starred() const { return _starred; }
    const QList<int64_t> &recents() const { return _recents; }
    bool isStarred(int64_t id) const { return _starred.contains(id); }
    // The failure of the last save (or of reading the record again before it), or null.
    std::exception_ptr error() const { return _error; }

    // Reads the device record once; every later call waits for the same read.
    QCoro::Task<> load();
    // Puts the project first in recents.
    QCoro::Task<> opened(int64_t projectId);
    // Stars the project, or unstars it when starred.
    QCoro::Task<> toggle(int64_t projectId);
    // Later changes are ignored.
    void dispose();

private:
    enum class Change { Opened, Toggled };
    QCoro::Task<> change(Change kind, int64_t projectId);
    // Reads and decodes the record into the lists; false when the store failed to read it.
    QCoro::Task<bool> readRecord();
    bool ended() const;

    std::shared_ptr<Store> _store;
    QString _key;
    IsClosed _isClosed;
    TrackWrite _trackWrite;
    QList<int64_t> _starred;
    QList<int64_t> _recents;
    bool _disposed = false;
    // The last read failed in the store: the record on the device is unknown.
    bool _unread = false;
    std::exception_ptr _error;
    std::optional<async::Completer<>> _load;
    async::WriteChain _writes;
};
