#pragma once
// The one write a draft has made and not yet seen confirmed, kept in the draft's device record
// before it is sent, so that it goes out again, unchanged and under the same "Idempotency-Key",
// until its outcome is known: after a lost reply, a crash or a restart the server recognises the
// repeat and a record is never created twice.
//
//     PendingAction action = PendingAction::make(path, body, QStringLiteral("save"), QStringLiteral("PUT"));
//     record["pending"] = action.toJson();         // on the device first
//     const Json reply = co_await action.send(session.client(), _write);
//
// The key is made once, by make(); every send of the action uses it. A stored action is read back
// leniently (fromJson) and checked against the paths its draft may write (acceptedBy) before it is
// sent again: storage that was changed or damaged must not make the client write elsewhere.

#include "core/base/json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;

// Where a draft's stored action may go: its collection path C itself, C + "/<digits>" (one
// record), C + "/<digits>/<action>" for one of the record actions, and, when fieldFiles is set,
// C + "/<digits>/fields/<key>/file", the key one percent-encoded path segment.
struct PendingActionPaths {
    QString collection;
    QStringList recordActions{};
    bool fieldFiles = false;
};

struct PendingAction {
    QString path;
    Json body = Json::object();
    QString method = QStringLiteral("POST");
    // The request id the action is sent under, every time.
    QString key;
    // What the draft was doing ("save", "submit", ...): it decides the draft's message.
    QString action;

    // An action with a fresh key.
    static PendingAction make(QString path, Json body, QString action, QString method = QStringLiteral("POST"));
    // A stored action read leniently: missing or wrong-typed members become empty (and fail the
    // check), a body that is not a map an empty map.
    static PendingAction fromJson(const Json &stored);
    // {"path", "body", "method", "key", "action"}.
    Json toJson() const;

    // Whether the action may be sent: a path the draft writes, the method POST, PUT or DELETE, and
    // a key.
    bool acceptedBy(const PendingActionPaths &paths) const;

    // Throws from the check to make a reply that does not confirm the write count as uncertain.
    using ReplyCheck = std::function<void(const Json &reply)>;
    // Sends the action through the held write under its own key (held there first, so that the
    // write neither makes a new one nor refuses it); a reply the check refuses fails the send and
    // leaves the write uncertain. The client and the write must live until the request has been
    // sent (the send returns); the check is kept by the running send.
    QCoro::Task<Json> send(ApiClient &client, BusinessWrite &write, ReplyCheck check = {}) const;
};

namespace pending_action {

// Whether the text is one percent-encoded path segment: unreserved characters and "%XX" escapes
// only, and not "." or ".." once decoded.
bool isPathSegment(const QString &segment);

} // namespace pending_action
