#pragma once
// Chat composer drafts of one signed-in account: one per conversation and thread, written to the
// device on every change so they survive a switch of conversation, a restart and a crash.
//
// A draft carries the client reference its message will be sent under. Every change of content
// gives it a new reference, so one reference always names one exact content; a draft restored
// without edits keeps its stored reference, and the outbox ignores an entry it already holds.
//
//     ChatDraft *draft = DraftStore::of(session).forChat(conversationId, parentId);
//     co_await draft->restored();
//     const int revision = draft->revision();
//     const Json sent = draft->snapshot();
//     Json entry{{"ref", json::fromQString(draft->ref())}, ...};
//     co_await outbox.enqueue(std::move(entry));
//     draft->removeSent(sent);   // what was typed during the send stays, what was sent goes
//
// The records live in the account's device drafts (core/device_drafts/device_draft_store.h), under
// the same keys and in the same form as ever. The session flushes the store before quitting and
// before another account becomes active, and closes it with the session; both wait for every
// pending write.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/device_drafts/device_draft_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>

class Session;

class ChatDraft : public Notifier {
    Q_OBJECT
public:
    // Starts restoring the draft stored under the name (the key after the account's prefix) at once.
    ChatDraft(DeviceDraftStore &drafts, QString name, QObject *parent = nullptr);
    ~ChatDraft() override;

    const QString &key() const { return _key; }
    const QString &text() const { return _text; }
    bool urgent() const { return _urgent; }
    bool broadcast() const { return _broadcast; }
    // The quoted message, or none.
    const std::optional<Json> &quote() const { return _quote; }
    // The records of finished uploads, a list of maps.
    const Json &attachments() const { return _attachments; }
    // User ids chosen from the mention list.
    const std::set<int64_t> &picked() const { return _picked; }
    // The client reference of the current content (a UUID version 4 text).
    const QString &ref() const { return _ref; }
    // A one-line notice for the composer; empty when all is well.
    const QString &status() const { return _status; }
    // Counts the changes made in memory; not stored.
    int revision() const { return _revision; }
    // Whether the restore from the device has finished, whatever its outcome.
    bool isReady() const { return _ready; }
    bool isDisposed() const { return _disposed; }

    // Completes when the restore has finished (it never fails).
    QCoro::Task<> restored() const;

    // Each records a change (new revision, new reference, saved, notified). Text only when it
    // differs; every other field also when the value is the same.
    void setText(const QString &text);
    void setUrgent(bool urgent);
    void setBroadcast(bool broadcast);
    void setQuote(std::optional<Json> message);
    void setAttachments(Json attachments);
    void setPicked(std::set<int64_t> userIds);

    // Empties the draft when its revision is still the one read before a send; otherwise (or once
    // disposed) leaves it as it is.
    void clearIfUnchanged(int revision);

    // Takes out of the draft what a send took from it (a snapshot() made when the send began),
    // keeping only what changed since: the text typed meanwhile (the one stretch of the text that
    // differs from what was sent), attachments, people and a quote added meanwhile, and a flag
    // turned on meanwhile. Nothing that was sent stays behind to be sent twice.
    void removeSent(const Json &sent);

    // The stored form: "text", "urgent", "broadcast", "quote" (map or null), "attachments",
    // "picked", "ref".
    Json snapshot() const;
    // Nothing worth keeping: no text (spaces count as text), quote or attachments and both flags
    // off. Such a draft is removed from the device rather than stored.
    bool isBlank() const;

    // Waits for the restore and for every write queued so far. Fails when the latest write
    // failed, so the device does not hold what the draft holds.
    QCoro::Task<> flush();

    // No change, save or notification after this; a late restore is dropped.
    void dispose();

private:
    enum Field : unsigned {
        TextField = 1u << 0,
        UrgentField = 1u << 1,
        BroadcastField = 1u << 2,
        QuoteField = 1u << 3,
        AttachmentsField = 1u << 4,
        PickedField = 1u << 5,
        AllFields = (1u << 6) - 1,
    };

    void _change(unsigned fields);
    void _save();
    void _saved(std::exception_ptr failure);
    QCoro::Task<> _restore();
    // Takes the stored fields not changed in memory; throws when the value cannot be read.
    void _adopt(const Json &stored);
    bool _touched(Field field) const { return (_touchedFields & field) != 0; }

    DeviceDraftStore *_drafts;
    QString _name;
    QString _key;
    QString _text;
    bool _urgent = false;
    bool _broadcast = false;
    std::optional<Json> _quote;
    Json _attachments = Json::array();
    std::set<int64_t> _picked;
    QString _ref;
    QString _status;
    int _revision = 0;
    bool _ready = false;
    bool _disposed = false;
    unsigned _touchedFields = 0;
    async::Completer<> _restored;
    // Completes when the latest write asked has ended (the store runs a draft's writes in order).
    std::optional<async::Completer<>> _lastSave;
    // The outcome of the latest finished write.
    std::exception_ptr _saveError;
};

class DraftStore : public QObject {
    Q_OBJECT
public:
    // Drafts live in the account's device drafts, under "draft:".
    explicit DraftStore(DeviceDraftStore &drafts, QObject *parent = nullptr);
    ~DraftStore() override;
    // The account's drafts, made on first use (chat_module.h plugs them into every session).
    static DraftStore &of(Session &session);

    // The prefix, "draft:", the conversation id, ":" and the thread's parent id or 0.
    static QString draftKey(const QString &keyPrefix, int64_t conversationId,
                            std::optional<int64_t> parentId = std::nullopt);
    // The same without the prefix: the draft's name in the device drafts.
    static QString draftName(int64_t conversationId, std::optional<int64_t> parentId = std::nullopt);

    // The draft of the conversation, or of its thread when parentId is 1 or more. The first call
    // for a key makes the draft (which starts restoring); later calls give the same object, owned
    // by the store: hold it in a QPointer, it is deleted after close. Once the store is closing,
    // the draft given is disposed and never written.
    ChatDraft *forChat(int64_t conversationId, std::optional<int64_t> parentId = std::nullopt);

    // Waits, for every open draft in parallel, for ChatDraft::flush; fails with the first failure
    // after all have finished.
    QCoro::Task<> flush();

    // Flushes, then disposes of every draft and forgets them, also when the flush failed (that
    // failure is passed on afterwards).
    QCoro::Task<> close();
    bool isClosed() const { return _closed; }

private:
    DeviceDraftStore *_drafts;
    // The open drafts by name.
    std::map<QString, QPointer<ChatDraft>> _open;
    bool _closed = false;
};

namespace chat_drafts {

inline constexpr auto kKeyPart = "draft:";

// "This draft could not be restored from this device."
QString restoreFailedMessage();
// "Draft is kept in this session, but could not be saved on this device."
QString saveFailedMessage();

} // namespace chat_drafts
