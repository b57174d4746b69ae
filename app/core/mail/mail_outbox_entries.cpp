/*
 * Describes what can be done with a server outbox entry: which actions it offers, their texts, and
 * the request that carries each one out. A view takes the actions from readerActions() or
 * menuActions(), asks what confirmation() returns, and passes the result of request() to the mail
 * controller. Only preview() contacts the server itself.
 */
#include "core/mail/mail_outbox_entries.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"

namespace mail_outbox_entries {

// The session is taken by reference, so it must be alive when the request starts.
QCoro::Task<Json> preview(Session &session, int64_t entryId) {
    const Json reply = co_await session.client().request(mail::outboxPreviewPath(entryId));
    co_return JsonValues(reply).obj("outbox");
}

// Builds the request without sending it. Only Reschedule reads the time.
Request request(Action action, int64_t entryId, std::optional<QDateTime> at) {
    switch (action) {
    case Action::SendNow:
        // The explicit null clears the schedule; the key has to be in the body.
        return {mail::outboxChangePath(entryId), {.method = QStringLiteral("PATCH"), .body = Json{{"send_at", nullptr}}}};
    case Action::Reschedule:
        // The time goes out in UTC: 10:00 at two hours ahead of UTC is sent as 08:00.
        return {mail::outboxChangePath(entryId),
                {.method = QStringLiteral("PATCH"), .body = Json{{"send_at", at ? mail::utcText(*at).toStdString() : std::string()}}}};
    case Action::Cancel:
        return {mail::outboxChangePath(entryId), {.method = QStringLiteral("DELETE")}};
    case Action::Clear:
        return {mail::outboxDiscardPath(entryId), {.method = QStringLiteral("POST"), .body = Json::object()}};
    }
    return {};
}

// The two flags are independent: an entry with both offers four actions, one with neither an empty
// list.
QList<Action> readerActions(const Json &entry) {
    const JsonValues values(entry);
    QList<Action> actions;
    if (values.flag("can_cancel")) actions << Action::SendNow << Action::Reschedule << Action::Cancel;
    if (values.flag("can_discard")) actions << Action::Clear;
    return actions;
}

// Reads the same flags as readerActions(), so a new action has to be added to both.
QList<Action> menuActions(const Json &entry) {
    const JsonValues values(entry);
    QList<Action> actions;
    if (values.flag("can_cancel")) actions << Action::Reschedule << Action::SendNow << Action::Cancel;
    if (values.flag("can_discard")) actions << Action::Clear;
    return actions;
}

// The menu flag changes only the text of Clear.
QString label(Action action, bool menu) {
    switch (action) {
    case Action::SendNow:
        return QStringLiteral("Send now");
    case Action::Reschedule:
        return QStringLiteral("Reschedule");
    case Action::Cancel:
        return QStringLiteral("Cancel send");
    case Action::Clear:
        return menu ? QStringLiteral("Clear failed entry") : QStringLiteral("Clear");
    }
    return {};
}

// No value means there is nothing to ask before the action.
std::optional<std::pair<QString, QString>> confirmation(Action action) {
    switch (action) {
    case Action::SendNow:
        return std::pair{QStringLiteral("Send this email now?"), QStringLiteral("The scheduled email will be released for sending now.")};
    case Action::Cancel:
        return std::pair{QStringLiteral("Cancel scheduled email?"), QStringLiteral("This stops the email if it has not started sending.")};
    case Action::Clear:
        return std::pair{QStringLiteral("Clear failed email?"), QStringLiteral("Remove this failed entry from Outbox.")};
    case Action::Reschedule:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace mail_outbox_entries
