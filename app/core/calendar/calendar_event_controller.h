#pragma once
// What the event editor and an event's details load and write: the writable calendars, the
// event's detail, the people and room look-ups, and the event's one write at a time (a save, a
// removal, an answer) through one BusinessWrite, so a write whose outcome is unknown is retried
// under the same request id and a different one waits until it is settled.
//
//     CalendarEventController event(session);
//     const Json reply = co_await event.save(body, std::nullopt, QStringLiteral("series"));
//     ... on failure: event.uncertain() tells whether it may have taken effect.
//
// The writes end for their callers even when the controller goes while they run.

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BusinessWrite;
class CalendarApi;
class Session;

class CalendarEventController {
public:
    explicit CalendarEventController(Session &session);
    ~CalendarEventController();
    CalendarEventController(const CalendarEventController &) = delete;
    CalendarEventController &operator=(const CalendarEventController &) = delete;

    // A write is being sent and its reply awaited.
    bool busy() const;
    // The last write failed in a way that may have taken effect on the server.
    bool uncertain() const;

    // The calendars the user may write to.
    QCoro::Task<Json> writableCalendars();
    // One event as the server stores it (an empty map without one).
    QCoro::Task<Json> detail(int64_t id);
    // People whose name matches the (trimmed) text.
    QCoro::Task<Json> users(QString text);
    // Rooms free and busy from `from` to `to`: "available", "busy".
    QCoro::Task<Json> rooms(QDateTime from, QDateTime to, std::optional<int64_t> capacity,
                            std::optional<int64_t> ignoreEventId);

    // A new event without `event`; else the event (or its occurrence, by the scope) changed.
    QCoro::Task<Json> save(Json body, std::optional<Json> event, QString scope);
    // Cancels or deletes the event in the scope.
    QCoro::Task<Json> remove(Json event, QString scope, bool cancel);
    // Answers an invitation: "accepted", "tentative" or "declined".
    QCoro::Task<Json> respond(int64_t id, QString response);

private:
    std::unique_ptr<CalendarApi> _api;
    std::unique_ptr<BusinessWrite> _write;
};
