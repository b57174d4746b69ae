#pragma once
// The device-local drafts of one account's mail: every message being written, kept under
// "<prefix>mail-draft:<local id>" in the preferences so nothing typed is lost to a closed window, a
// crash or a lost connection. The outbox's queued messages are drafts too ("queue_state").
//
//     MailDraftStore &drafts = MailDraftStore::of(session);
//     co_await drafts.save(localId, draft);   // on the device when this completes
//     Json all = co_await drafts.list();       // newest "updated_at" first
//
// The records live in the account's device drafts (core/device_drafts/device_draft_store.h): its
// writes run in call order, a failed write fails only its caller, a record's JSON text is made when
// its write starts, by a worker thread, so the user-interface thread never encodes the attachments,
// and a later write of the same draft replaces one that has not started yet (both callers complete
// with that one write), so a burst of keystrokes encodes and writes the latest text once.

#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/device_drafts/device_draft_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Session;

class MailDraftStore : public SessionComponent {
public:
    // Over the account's device drafts, which outlive it (they close after every other store).
    explicit MailDraftStore(DeviceDraftStore &drafts);
    ~MailDraftStore() override;

    // The account's drafts, made on first use; throws when the slot holds a stand-in.
    static MailDraftStore &of(Session &session);

    // Every readable device draft, newest "updated_at" first, each with "local_id" from its key.
    // A value that is not JSON is left out: one damaged draft does not hide the others.
    QCoro::Task<Json> list();
    // Makes a draft's stored text when its write starts, on a worker thread: it may read only what
    // it holds, copies or shared parts that nothing changes any more. It never runs for a write
    // replaced before it started; a failure fails the write.
    using Encoder = DeviceDraftStore::Encoder;

    // Queues the write; completes when written. Does nothing after close.
    QCoro::Task<> save(QString localId, Json draft);
    // The same with the text made by the encoder (the composer shares its attachments' text
    // between its writes).
    QCoro::Task<> saveEncoded(QString localId, Encoder encode);
    // Queues the removal; completes when removed. Does nothing after close.
    QCoro::Task<> remove(QString localId);
    // Hides a draft whose message the server accepted but whose removal failed, and removes it
    // again with the next write, list or close, until that succeeds.
    void forgetSent(const QString &localId);

    // Completes when every draft write queued so far has finished (whatever its outcome).
    QCoro::Task<> flush() override;
    QCoro::Task<> close() override;
    bool isClosed() const;

    QString key(const QString &localId) const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

namespace mail_drafts {

inline constexpr SessionComponentKind kComponent{.name = "mail drafts", .flush = FlushPhase::Typed,
                                                 .close = ClosePhase::Stored};
inline constexpr auto kKeyPart = "mail-draft:";

} // namespace mail_drafts
