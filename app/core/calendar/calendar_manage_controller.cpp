/*
 * Forwards a management screen's requests to API objects built on the session's client, and
 * supplies the one BusinessWrite that its writes share. Most calls return the API's task directly,
 * so they add no coroutine frame of their own. The guest calls are coroutines instead, because
 * their API object is bound to one event and has to last until the reply. Reads and the import
 * preview are not given the write.
 */
#include "core/calendar/calendar_manage_controller.h"

#include "core/account/session.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_guest_api.h"
#include "core/calendar/calendar_manage_api.h"
#include "core/net/business_write.h"

#include <utility>

CalendarManageController::CalendarManageController(Session &session)
    : _client(session.client())
    , _api(std::make_unique<CalendarManageApi>(session.client()))
    , _people(std::make_unique<CalendarApi>(session.client()))
    , _write(std::make_unique<BusinessWrite>()) {
}

// Defaulted here because the header only forward-declares the classes behind the unique_ptrs, and
// deleting them needs their full definitions.
CalendarManageController::~CalendarManageController() = default;

// Like uncertain(), this reads the shared write, so it speaks for any kind of write made through
// this controller, not for one calendar.
bool CalendarManageController::busy() const {
    return _write->busy();
}
bool CalendarManageController::uncertain() const {
    return _write->uncertain();
}

// Each call hands over the API's task: the API's coroutines copy what they take before the first
// suspension and touch neither the API nor the write after it.

QCoro::Task<Json> CalendarManageController::calendars() {
    return _api->calendars();
}

QCoro::Task<Json> CalendarManageController::create(Json body) {
    return _api->create(*_write, std::move(body));
}

QCoro::Task<Json> CalendarManageController::update(int64_t calendarId, Json body) {
    return _api->update(*_write, calendarId, std::move(body));
}

QCoro::Task<Json> CalendarManageController::setHidden(int64_t calendarId, bool hidden) {
    return _api->setHidden(*_write, calendarId, hidden);
}

QCoro::Task<Json> CalendarManageController::remove(int64_t calendarId) {
    return _api->remove(*_write, calendarId);
}

QCoro::Task<Json> CalendarManageController::feed() {
    return _api->feed();
}

QCoro::Task<Json> CalendarManageController::replaceFeed() {
    return _api->replaceFeed(*_write);
}

QCoro::Task<Json> CalendarManageController::revokeFeed() {
    return _api->revokeFeed(*_write);
}

QCoro::Task<Json> CalendarManageController::members(int64_t calendarId) {
    return _api->members(calendarId);
}

QCoro::Task<Json> CalendarManageController::share(int64_t calendarId, int64_t userId, QString role) {
    return _api->share(*_write, calendarId, userId, std::move(role));
}

QCoro::Task<Json> CalendarManageController::removeMember(int64_t calendarId, int64_t membershipId) {
    return _api->removeMember(*_write, calendarId, membershipId);
}

QCoro::Task<Json> CalendarManageController::users(QString text) {
    return _people->users(std::move(text));
}

QCoro::Task<Json> CalendarManageController::importTargets() {
    return _api->importTargets();
}

QCoro::Task<Json> CalendarManageController::preview(Json input) {
    // Goes without the write, unlike import() below, so a preview does not depend on an earlier
    // write being settled.
    return _api->preview(std::move(input));
}

QCoro::Task<Json> CalendarManageController::import(Json body) {
    return _api->import(*_write, std::move(body));
}

// The guests' API is made per call and lives in the call's frame.

QCoro::Task<Json> CalendarManageController::guests(int64_t eventId) {
    CalendarGuestApi api(_client, eventId);
    // Awaited rather than returned as a bare task: a plain return would destroy api while its
    // request may still be running.
    co_return co_await api.list();
}

QCoro::Task<Json> CalendarManageController::invite(int64_t eventId, QString name, std::optional<QString> email) {
    CalendarGuestApi api(_client, eventId);
    // Fetched from the member before the first suspension; after the await this body reads nothing
    // of the controller.
    BusinessWrite &write = *_write;
    co_return co_await api.invite(write, std::move(name), std::move(email));
}

QCoro::Task<Json> CalendarManageController::revoke(int64_t eventId, int64_t guestId) {
    CalendarGuestApi api(_client, eventId);
    BusinessWrite &write = *_write;
    co_return co_await api.revoke(write, guestId);
}
