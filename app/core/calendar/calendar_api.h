#pragma once
// The client of the workspace's meetings API: events and their occurrences in a time range, the
// user's calendars, one event's detail, the writes (save, remove, answer, join, an instant
// meeting, a calendar's visibility) and the people and room look-ups of the editor. It keeps no
// state but the account's client, so any screen makes one when it needs it.
//
// Reads go straight through the client. Writes run through a BusinessWrite the caller owns: its
// request id travels as "Idempotency-Key" and is kept while the same request's outcome is unknown.
//
//     CalendarApi api(session.client());
//     const Json reply = co_await api.list(first.startOfDay(), end.startOfDay());
//     BusinessWrite move;                                  // a fresh one for every move
//     co_await api.save(move, body, event, QStringLiteral("occurrence"));

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class ApiClient;
class BusinessWrite;

namespace calendar_api {

inline constexpr auto kMeetingsPath = "/api/v1/meetings";

// One parameter of a query, in the order given.
using Parameters = std::vector<std::pair<QString, QString>>;

// A moment as the API takes it: UTC with milliseconds and a trailing Z.
QString utcText(const QDateTime &moment);

} // namespace calendar_api

class CalendarApi {
public:
    explicit CalendarApi(ApiClient &client) : _client(client) {}

    // "/api/v1/meetings" + subPath + "?" + the form-encoded parameters in their order: letters,
    // digits and - . _ ~ stay, a space becomes "+", every other UTF-8 byte %XX; an empty value is
    // written as its key alone. The "?" is always there.
    static QString query(const QString &subPath, const calendar_api::Parameters &parameters);

    // The events and occurrences from `from` to `to` (local moments, sent in UTC): the whole reply
    // ("events", "hidden_calendar_ids").
    QCoro::Task<Json> list(QDateTime from, QDateTime to);
    // The calendars the user can manage: the whole reply ("calendars", "can_create", "colors").
    QCoro::Task<Json> calendars();
    // The calendars the user may write to (the reply's "calendars").
    QCoro::Task<Json> writableCalendars();
    // One event as the server stores it (the reply's "event"; an empty map without one).
    QCoro::Task<Json> detail(int64_t id);
    // A new event (POST) without `event`; else a PUT of that event with the scope keys
    // (calendar::eventScope) laid over a copy of the body. Fails before sending when the
    // occurrence cannot be identified.
    QCoro::Task<Json> save(BusinessWrite &write, Json body, std::optional<Json> event, QString scope);
    // Cancels (POST …/cancel with the scope keys as body) or deletes (DELETE with the scope keys
    // as query and the body {}).
    QCoro::Task<Json> remove(BusinessWrite &write, Json event, QString scope, bool cancel);
    // Answers an invitation: "accepted", "tentative" or "declined"; anything else fails first.
    QCoro::Task<Json> respond(BusinessWrite &write, int64_t id, QString response);
    // POST "/api/v1/meetings/<id>/join" with {}; the reply's "join" map ("url", "token"), an
    // empty map when it has none.
    QCoro::Task<Json> join(BusinessWrite &write, int64_t eventId);
    // Creates an "Instant meeting": the whole reply ("event", "join").
    QCoro::Task<Json> meetNow(BusinessWrite &write);
    // Shows or hides one calendar on the user's calendar page.
    QCoro::Task<Json> setVisibility(BusinessWrite &write, int64_t calendarId, bool hidden);
    // People whose name matches the (trimmed by the caller) text: the reply's "users".
    QCoro::Task<Json> users(QString text);
    // Rooms free and busy from `from` to `to`: the whole reply ("available", "busy").
    QCoro::Task<Json> rooms(QDateTime from, QDateTime to, std::optional<int64_t> capacity = std::nullopt,
                            std::optional<int64_t> ignoreEventId = std::nullopt);

private:
    ApiClient &_client;
};
