#pragma once
// One message being composed: the device draft it is kept as, saved after every change, and the
// ways it leaves the device: sent through the workspace under its "send_key" as Idempotency-Key,
// queued in the device outbox when the workspace cannot be reached, or saved as a server draft
// (and copied to the provider's Drafts folder). The composer owns one per open composer; the mail
// outbox makes a short-lived one for each queued draft it sends.
//
//     MailComposition composition(session, draft);
//     co_await composition.update(changes);     // on the device when this completes
//     std::optional<Json> sent = co_await composition.send(std::nullopt);
//     // the server's outbox row (an "id"), {"local_id", "status": "Waiting for connection"}, or
//     // none with the reason in error()
//
// A draft moves between editing, waiting (queued), blocked (the user must act) and uncertain (a
// send went out and its outcome is unknown; nothing sends it again until allowRetry). A refused
// send drops its key, so the corrected draft is a new request; an unknown outcome keeps it.

#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/net/business_write.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class Session;

struct MailSendOptions {
    // The caller has just read the rail (the outbox): no connection check.
    bool checkedConnection = false;
};

class MailComposition : public Notifier {
    Q_OBJECT
public:
    MailComposition(Session &session, Json draft, QObject *parent = nullptr);
    ~MailComposition() override;

    const QString &localId() const { return _localId; }
    const Json &draft() const { return _draft; }
    const QString &error() const { return _error; }
    const QString &status() const { return _status; }
    bool sending() const { return _sending; }
    bool submitted() const { return _submitted; }
    bool disposed() const { return _disposed; }

    // The first nine fields of the send body, "mailbox_id" to "attachments".
    Json payload() const;
    // A send went out and its outcome is not known.
    bool uncertain() const;

    // Merges the keys into the draft and saves it on the device; tells a failed save in error().
    QCoro::Task<> update(Json changes);
    // Writes the draft on the device (nothing once submitted or the session closed); fails when
    // the write fails.
    QCoro::Task<> persist();
    // Uploads every attachment added offline, saving the draft after each.
    QCoro::Task<> uploadPending();
    // Sends or queues the message; see the top of this file for the result.
    QCoro::Task<std::optional<Json>> send(std::optional<QDateTime> at, MailSendOptions options = {});
    // Saves the draft on the server ("Draft saved").
    QCoro::Task<> saveServer();
    // Saves it on the server, then copies it to the provider's Drafts folder.
    QCoro::Task<> publish();
    // Forgets an uncertain or blocked send (and its key) after the user confirms another send.
    QCoro::Task<> allowRetry();
    // No notification, save or send afterwards.
    void dispose();

    // Notifies unless disposed or the session is closed.
    void changed();
    // A failure of the composer's own (a refused file, a drop of a folder) shown as the draft's
    // error; an empty text clears it. Notifies.
    void setError(QString error);
    // The composer's loaded draft takes the place of the one it was made with (the local id stays);
    // nothing is written.
    void replaceDraft(Json draft);

    // One large part of the draft as the device writes share it (mail_composition.cpp).
    struct SharedPart;

private:
    bool open() const;
    // Makes the draft's stored text later, off this thread: the draft as it is now, with
    // "local_id" and "updated_at", its attachments shared and encoded once per change of them.
    std::function<QString()> stored();
    QCoro::Task<std::optional<Json>> queueOffline(std::optional<QDateTime> at);
    QCoro::Task<> saveServerNow();

    QPointer<Session> _session;
    QString _localId;
    Json _draft;
    QString _error;
    QString _status;
    bool _sending = false;
    bool _submitted = false;
    bool _disposed = false;
    // The draft's large parts (the attachments, up to 10 MB of Base64; the quote and the body) as
    // the writes share them while they are unchanged, by key; a key's part is made again by the
    // next write after a change of it.
    std::map<std::string, std::shared_ptr<SharedPart>> _shared;
    // Server draft saves and publishes that may be retried keep their request id while uncertain.
    BusinessWrite _serverSave;
    BusinessWrite _publish;
};

namespace mail_composition {

QString waitingStatus();        // "Waiting for connection"
QString unconfirmedMessage();   // "Delivery could not be confirmed. Check Outbox and Sent before ..."
QString noRecipientMessage();   // "Enter at least one recipient."
QString pastTimeMessage();      // "Choose a future send time."
QString cannotSendMessage();    // "This mailbox no longer permits sending."
QString notClearedMessage();    // "Mail was queued. The local draft could not be cleared."

// The first nine fields of the send body, from the draft.
Json payload(const Json &draft);
// The send body: the payload, "send_at" (UTC text or null) and "draft_id" when above 0.
Json sendBody(const Json &draft, std::optional<QDateTime> at);
// The server draft body: the payload, "mode", and "id" when above 0.
Json serverDraftBody(const Json &draft);

} // namespace mail_composition
