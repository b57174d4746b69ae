#pragma once
// "Choose an employee": the page a request form opens to name a person (the subject of a salary
// increment, a bonus recipient, the employee a manpower request replaces). It searches the area's
// options endpoint at every change of the text, without a debounce; only the newest search may
// change the page, and nothing changes once the page has closed. Tapping a row closes the page with
// that row, whole ("id", "name", "email", and for bonuses "currency").

#include "core/base/json.h"
#include "core/requester/requester_area.h"
#include "ui/remote_picker.h"

#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class Session;

namespace request_person_picker {
inline constexpr auto kTitle = "Choose an employee";
inline constexpr auto kHint = "Search by name or email";
inline constexpr auto kEmptyTitle = "No eligible employees found";
inline constexpr auto kEmptyMessage = "Try another search or check the request requirements.";
} // namespace request_person_picker

class RequestPersonPicker : public RemotePicker {
    Q_OBJECT
public:
    RequestPersonPicker(Session &session, RequesterArea area, QWidget *parent = nullptr);
};

namespace requester {

// Opens the picker as a request page (520 × 620) and completes with the tapped row, or none when it
// closed otherwise.
QCoro::Task<std::optional<Json>> choosePerson(QWidget *context, Session &session, RequesterArea area);

} // namespace requester
