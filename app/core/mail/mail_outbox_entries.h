#pragma once
// The entries of the server outbox as the outbox view acts on them: what an entry will send (its
// preview), and the requests of its actions, which go through MailController::mutate.
//
//     const Json preview = co_await mail_outbox_entries::preview(session, 8001);
//     auto [path, change] = mail_outbox_entries::request(Action::SendNow, 8002);
//     co_await mail.mutate(path, change);

#include "core/base/json.h"
#include "core/mail/mail_controller.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace mail_outbox_entries {

enum class Action { SendNow, Reschedule, Cancel, Clear };

// The "outbox" map of the preview reply; an empty map when the reply has none.
QCoro::Task<Json> preview(Session &session, int64_t entryId);

struct Request {
    QString path; // relative to the mail API, for MailController::mutate
    MailMutation mutation;
};
// Send now: PATCH {"send_at": null}; Reschedule: PATCH {"send_at": the time in UTC}; Cancel send:
// DELETE; Clear: POST ".../discard" {}.
Request request(Action action, int64_t entryId, std::optional<QDateTime> at = std::nullopt);

// The actions an entry offers: "Send now", "Reschedule", "Cancel send" while it can be cancelled,
// "Clear" while it can be discarded; the reader lists them in that order, the row menu with
// "Reschedule" first.
QList<Action> readerActions(const Json &entry);
QList<Action> menuActions(const Json &entry);
// "Send now", "Reschedule", "Cancel send", "Clear" ("Clear failed entry" in the menu).
QString label(Action action, bool menu = false);
// The confirmation's title and message; none for Reschedule.
std::optional<std::pair<QString, QString>> confirmation(Action action);

} // namespace mail_outbox_entries
