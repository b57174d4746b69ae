#pragma once
// The device copy of one account's mail: the rail, list and search pages, full messages, server
// drafts and outbox pages, and downloaded attachments and raw messages, kept so that saved mail
// shows at once and works without a connection. Attachment viewers of other modules read and fill
// it through attachment() and saveAttachment(), as OfflineAttachments (core/account).
//
//     OfflineMailStore *offline = OfflineMailStore::of(session);
//     co_await offline->save(path, reply);             // after every successful GET
//     std::optional<Json> copy = co_await offline->read(path); // marked "_offline", "_saved_at"
//
// Bounded to 500 entries and 8 MiB of entry text; the oldest change goes first, never the rail.
// Every write (save, remove, clear, retainMailboxes) runs on one chain, one after another; a failed
// one fails only its caller. Reads wait for the writes queued before them. Each path's entry is a
// key of its own under "<prefix>offline-mail:v2:entry:", listed with its size in the index key
// "<prefix>offline-mail:v2:index" (oldest change first); an entry the index does not list (one
// written just before a crash) is removed when the store starts. The former single key
// "<prefix>offline-mail:v1" is moved over once.

#include "core/account/offline_attachments.h"
#include "core/account/session_components.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;
class Store;

class OfflineMailStore : public OfflineAttachments {
public:
    static constexpr int64_t kByteBudget = 8388608;
    static constexpr int kEntryLimit = 500;

    OfflineMailStore(std::shared_ptr<Store> store, QString keyPrefix, Clock &clock = Clock::system());
    ~OfflineMailStore() override;

    // The account's store, made on first use; null while no mail module plugged one.
    static OfflineMailStore *of(Session &session);

    // The saved map of the path with "_offline": true and "_saved_at"; none when not saved, not
    // readable, or after close.
    QCoro::Task<std::optional<Json>> read(QString path);
    // Keeps the map (without the markers and the expiring body addresses of its message) as the
    // path's newest entry; fails with "This item is too large to keep offline." when it cannot
    // fit. Does nothing after close.
    QCoro::Task<> save(QString path, Json map);
    QCoro::Task<> remove(QString path);
    // Everything, the rail included.
    QCoro::Task<> clear();
    // Drops what belongs to other mailboxes: their messages and attachments, their rows of the
    // saved pages. Does nothing again for the same set until a clear.
    QCoro::Task<> retainMailboxes(QSet<int64_t> mailboxIds);
    // Every saved message (list rows merged with full messages of the same id), newest date
    // first; empty after close. Unreadable entries are left out.
    QCoro::Task<Json> messages();

    // The saved bytes of the part (the raw message when partId is empty), or none when nothing is
    // saved or the entry cannot be decoded.
    QCoro::Task<std::optional<QByteArray>> attachment(int64_t messageId, QString partId) override;
    // Keeps the bytes for reading without a connection. May fail.
    QCoro::Task<> saveAttachment(int64_t messageId, int64_t mailboxId, QString partId, QByteArray bytes) override;

    // Waits for the start-up and every queued write; afterwards reads give none and saves do nothing.
    QCoro::Task<> close() override;

    // "attachment:" + message id + ":" + the part id, or "original" for the whole message.
    static QString attachmentKey(int64_t messageId, const QString &partId);
    // The store key of a path's entry.
    QString entryKey(const QString &path) const;
    // The key of the index.
    QString indexKey() const;

    struct State;

protected:
    // A stand-in for tests of other modules: no store behind it; overrides the attachment calls.
    OfflineMailStore();

private:
    std::shared_ptr<State> _state;
};

namespace offline_mail_store {

// The kind viewers of other modules find the store by (core/account/offline_attachments.h).
inline constexpr const SessionComponentKind &kComponent = offline_attachments::kComponent;

inline constexpr auto kVersionKey = "offline-mail:v2";
inline constexpr auto kFormerKey = "offline-mail:v1";

QString tooLargeMessage();       // "This item is too large to keep offline."
QString migrationFailedMessage(); // "Unable to verify downloaded mail migration."
QString indexFailedMessage();     // "Unable to verify downloaded mail index."

} // namespace offline_mail_store

namespace mail_offline {

// The starting draft of a reply ("reply", "reply_all") or forward ("forward") of a saved full
// message, for when the server's prefill cannot be reached; ownAddress is the sending mailbox's.
Json offlineMailReply(const Json &message, const QString &mode, const QString &ownAddress);

} // namespace mail_offline
