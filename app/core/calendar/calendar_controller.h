#pragma once
// What the calendar page loads and writes, without its widgets: the events of a date window with
// the user's calendars, the detail of the event being opened, and the page's writes (an instant
// meeting, a calendar's visibility, an event moved by dragging).
//
// Loads and opens carry generations: a reply for a load or an open that a later one superseded,
// or that dropReplies() made stale, comes back as none and changes nothing. Each write action
// holds one BusinessWrite per key for the controller's life ("meet-now", "visibility:<id>"), so a
// write whose outcome is unknown is retried under its request id; every move is a request of its
// own.
//
//     CalendarController calendar(session);
//     const std::optional<CalendarLoad> loaded = co_await calendar.load(from, to);
//     if (!loaded) co_return;                     // superseded: a later load shows its own
//     co_await calendar.setVisibility(calendarId, true);
//
// Replies that end after the controller is gone are dropped the same way; writes still end for
// their callers.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BusinessWrite;
class CalendarApi;
class Session;

// The two replies of one load of the page.
struct CalendarLoad {
    // "events", "hidden_calendar_ids"
    Json list;
    // "calendars", "can_create", "colors"
    Json calendars;
};

class CalendarController : public QObject {
    Q_OBJECT
public:
    explicit CalendarController(Session &session, QObject *parent = nullptr);
    ~CalendarController() override;

    // The events from `from` to `to` and the calendars, both asked at once. Fails with the first
    // failure of the current load; none when it was superseded.
    QCoro::Task<std::optional<CalendarLoad>> load(QDateTime from, QDateTime to);

    // Starts an open of an event; every open before it becomes stale.
    uint64_t beginOpen() { return _opens.next(); }
    bool isCurrentOpen(uint64_t open) const { return _opens.isCurrent(open); }
    // The detail of a listed event for that open: the event's detail with the listed occurrence's
    // times laid over it. Fails when the current open fails; none when the open is stale.
    QCoro::Task<std::optional<Json>> openDetail(uint64_t open, Json event);

    // Makes every load and open still running stale.
    void dropReplies();

    // One event as the server stores it, and the events of a range, outside any generation.
    QCoro::Task<Json> detail(int64_t id);
    QCoro::Task<Json> list(QDateTime from, QDateTime to);

    // Whether an instant meeting is being created.
    bool meetNowBusy() const;
    // Creates an "Instant meeting": the whole reply ("event", "join").
    QCoro::Task<Json> meetNow();
    // Shows or hides one calendar on the page.
    QCoro::Task<Json> setVisibility(int64_t calendarId, bool hidden);
    // Saves the event at its new times, for the occurrence of a recurring event and for the whole
    // of any other.
    QCoro::Task<Json> move(Json event, QDateTime start, QDateTime end);

    // The held write of an action key, when one was made (tests read its state).
    const BusinessWrite *heldWrite(const QString &key) const;
    static QString meetNowKey();
    static QString visibilityKey(int64_t calendarId);

private:
    std::shared_ptr<BusinessWrite> write(const QString &key);

    std::unique_ptr<CalendarApi> _api;
    async::Generation _loads;
    async::Generation _opens;
    QHash<QString, std::shared_ptr<BusinessWrite>> _writes;
};
