/*
 * Runs the calendar page's requests on one CalendarApi and decides whether a reply still counts.
 * Loads and opens take numbers from separate generations, so a new load does not make an open
 * stale; once the replies are in, the code checks that the controller still exists and then that
 * the number is current. Writes ask for a BusinessWrite by key, created on first use, except a
 * move, which makes its own. The plain detail and list calls pass the API's task on without a
 * check.
 */
#include "core/calendar/calendar_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/json.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_records.h"
#include "core/net/business_write.h"

#include <QPointer>
#include <exception>
#include <utility>

CalendarController::CalendarController(Session &session, QObject *parent)
    : QObject(parent)
    , _api(std::make_unique<CalendarApi>(session.client())) {
}

// Defined here, where CalendarApi is a complete type, as the unique_ptr needs for deleting it.
CalendarController::~CalendarController() = default;

QCoro::Task<std::optional<CalendarLoad>> CalendarController::load(QDateTime from, QDateTime to) {
    QPointer self(this);
    const uint64_t generation = _loads.next();
    // Both are asked before either is awaited.
    auto listing = _api->list(from, to);
    auto calendars = _api->calendars();
    std::exception_ptr failure;
    CalendarLoad loaded;
    // Each reply has its own try, so both tasks are awaited to their end even when the first
    // fails. The listing's failure wins over the calendars', whichever came earlier.
    try {
        loaded.list = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        loaded.calendars = co_await std::move(calendars);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Staleness is decided before the failure is rethrown, so an old load that failed stays
    // silent. self is tested first because _loads is gone with the controller.
    if (!self || !_loads.isCurrent(generation)) co_return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    co_return loaded;
}

QCoro::Task<std::optional<Json>> CalendarController::openDetail(uint64_t open, Json event) {
    QPointer self(this);
    Json detail;
    try {
        detail = co_await _api->detail(JsonValues(event).number("id"));
    } catch (...) {
        if (self && _opens.isCurrent(open)) throw;
        co_return std::nullopt;
    }
    if (!self || !_opens.isCurrent(open)) co_return std::nullopt;
    co_return calendar::occurrenceDetail(event, detail);
}

void CalendarController::dropReplies() {
    _loads.invalidate();
    _opens.invalidate();
}

QCoro::Task<Json> CalendarController::detail(int64_t id) {
    return _api->detail(id);
}

QCoro::Task<Json> CalendarController::list(QDateTime from, QDateTime to) {
    return _api->list(std::move(from), std::move(to));
}

QString CalendarController::meetNowKey() {
    return QStringLiteral("meet-now");
}

QString CalendarController::visibilityKey(int64_t calendarId) {
    return QStringLiteral("visibility:") + QString::number(calendarId);
}

std::shared_ptr<BusinessWrite> CalendarController::write(const QString &key) {
    // operator[] adds an empty entry for a new key, filled on the next line; heldWrite() looks up
    // with constFind so that asking adds none.
    auto &held = _writes[key];
    if (!held) held = std::make_shared<BusinessWrite>();
    return held;
}

const BusinessWrite *CalendarController::heldWrite(const QString &key) const {
    const auto found = _writes.constFind(key);
    return found == _writes.constEnd() ? nullptr : found->get();
}

bool CalendarController::meetNowBusy() const {
    const BusinessWrite *held = heldWrite(meetNowKey());
    return held && held->busy();
}

// The writes hold their BusinessWrite in the coroutine, so a write outlives a controller that goes
// while it runs, and touch nothing of the controller after it was sent.

QCoro::Task<Json> CalendarController::meetNow() {
    const std::shared_ptr<BusinessWrite> guard = write(meetNowKey());
    co_return co_await _api->meetNow(*guard);
}

QCoro::Task<Json> CalendarController::setVisibility(int64_t calendarId, bool hidden) {
    const std::shared_ptr<BusinessWrite> guard = write(visibilityKey(calendarId));
    co_return co_await _api->setVisibility(*guard, calendarId, hidden);
}

QCoro::Task<Json> CalendarController::move(Json event, QDateTime start, QDateTime end) {
    // Chosen here because the event is moved from further down.
    const QString scope =
        JsonValues(event).flag("is_recurring") ? QStringLiteral("occurrence") : QStringLiteral("series");
    Json body = Json::object();
    body["starts_at"] = calendar_api::utcText(start).toStdString();
    body["ends_at"] = calendar_api::utcText(end).toStdString();
    // Every move is a request of its own, with its own request id.
    const auto guard = std::make_shared<BusinessWrite>();
    // A filled optional is what makes save() send a PUT to this event instead of creating one.
    std::optional<Json> moved = std::move(event);
    co_return co_await _api->save(*guard, std::move(body), std::move(moved), scope);
}
