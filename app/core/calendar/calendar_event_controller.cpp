/*
 * Passes the editor's requests on to a CalendarApi and returns its tasks unwrapped. Save, remove
 * and respond share the one BusinessWrite made in the constructor, so busy() and uncertain() speak
 * for that shared write, whichever of the three used it; the look-ups go around it.
 */
#include "core/calendar/calendar_event_controller.h"

#include "core/account/session.h"
#include "core/calendar/calendar_api.h"
#include "core/net/business_write.h"

#include <utility>

// The API keeps a reference to the session's client, so that client has to outlive the calls made
// here.
CalendarEventController::CalendarEventController(Session &session)
    : _api(std::make_unique<CalendarApi>(session.client()))
    , _write(std::make_unique<BusinessWrite>()) {
}

// Both unique_ptr members need their complete types here, which the header only declares.
CalendarEventController::~CalendarEventController() = default;

bool CalendarEventController::busy() const {
    return _write->busy();
}
bool CalendarEventController::uncertain() const {
    return _write->uncertain();
}

// Each call hands over the API's task: the API's coroutines copy what they take before the first
// suspension and touch neither the API nor the write after it.

QCoro::Task<Json> CalendarEventController::writableCalendars() {
    return _api->writableCalendars();
}

QCoro::Task<Json> CalendarEventController::detail(int64_t id) {
    return _api->detail(id);
}

QCoro::Task<Json> CalendarEventController::users(QString text) {
    return _api->users(std::move(text));
}

QCoro::Task<Json> CalendarEventController::rooms(QDateTime from, QDateTime to, std::optional<int64_t> capacity,
                                                 std::optional<int64_t> ignoreEventId) {
    return _api->rooms(std::move(from), std::move(to), capacity, ignoreEventId);
}

QCoro::Task<Json> CalendarEventController::save(Json body, std::optional<Json> event, QString scope) {
    return _api->save(*_write, std::move(body), std::move(event), std::move(scope));
}

QCoro::Task<Json> CalendarEventController::remove(Json event, QString scope, bool cancel) {
    return _api->remove(*_write, std::move(event), std::move(scope), cancel);
}

QCoro::Task<Json> CalendarEventController::respond(int64_t id, QString response) {
    return _api->respond(*_write, id, std::move(response));
}
