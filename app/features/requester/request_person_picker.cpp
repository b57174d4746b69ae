/*
 * Ties the general remote picker to the people search of one area and lets a caller await the
 * pick. Typed text goes to the function made by peopleSearch, and its answer returns to the picker
 * as a list under a key. choosePerson opens the picker through showRequestPage and carries the
 * tapped row out in a slot shared with the picker's signal.
 */
#include "features/requester/request_person_picker.h"

#include "core/account/session.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/requester/request_people.h"
#include "features/requester/request_page.h"
#include "ui/icons.h"

#include <memory>

namespace {

remote_picker::Search peopleSearch(Session &session, RequesterArea area) {
    // The search function may outlive the session, so it holds a guarded pointer, which turns null
    // when the session is destroyed, and tests it at every search.
    QPointer<Session> owner(&session);
    return [owner, area](QString text) -> QCoro::Task<Json> {
        // A closed account answers nothing: the page then keeps what it shows.
        if (!owner || owner->isClosed()) throw api::cancelledError();
        Json people = co_await requester::searchPeople(*owner, area, std::move(text));
        // The key must equal the listKey given to the picker below, since that is where it is told
        // to find the rows.
        co_return Json{{"people", std::move(people)}};
    };
}

} // namespace

RequestPersonPicker::RequestPersonPicker(Session &session, RequesterArea area, QWidget *parent)
    : RemotePicker({.title = QString::fromLatin1(request_person_picker::kTitle),
                    .listKey = QStringLiteral("people"),
                    .hint = QString::fromLatin1(request_person_picker::kHint),
                    .emptyTitle = QString::fromLatin1(request_person_picker::kEmptyTitle),
                    .emptyMessage = QString::fromLatin1(request_person_picker::kEmptyMessage),
                    .debounce = std::nullopt,
                    .rowIcon = icons::kPerson},
                   peopleSearch(session, area), Clock::system(), parent) {}

namespace requester {

QCoro::Task<std::optional<Json>> choosePerson(QWidget *context, Session &session, RequesterArea area) {
    // Shared because the builder, the signal handler and this coroutine all hold it. It stays
    // empty unless a row is chosen, which is how closing the page otherwise yields none.
    auto chosen = std::make_shared<std::optional<Json>>();
    // The page is built at once, while the session is known to be there.
    const std::function<QWidget *()> builder = [&session, area, chosen]() -> QWidget * {
        auto *picker = new RequestPersonPicker(session, area);
        // The picker is also the context object, so the connection ends with it.
        QObject::connect(picker, &RemotePicker::chosen, picker, [chosen](const Json &row) { *chosen = row; });
        return picker;
    };
    co_await showRequestPage(context, builder, {.width = 520, .height = 620});
    co_return *chosen;
}

} // namespace requester
