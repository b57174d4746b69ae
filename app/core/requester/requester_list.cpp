/*
 * Fetches pages of requests from the server and hands the accumulated rows to a list model. Each
 * load takes a new generation, announces itself through changed(), waits for the reply, and
 * touches the object again only if that generation is still the current one. The last reply is
 * kept because it supplies the cursor for the following page.
 */
#include "core/requester/requester_list.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/api_client.h"
#include "core/requester/requester_rows_model.h"

namespace {

// The profile area lists under "requests", the others under "items".
const char *rowsKey(RequesterArea area) { return area == RequesterArea::Profile ? "requests" : "items"; }

// Rethrowing is the way to get at the type inside an exception_ptr. A 403 gives true, while a 500
// or a failure that is not an ApiException gives false, so the rows stay.
bool refusesReading(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() == 401 || error.status() == 403 || error.status() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

RequesterList::RequesterList(Session &session, RequesterArea area, QObject *parent)
    : QObject(parent), _session(&session), _area(area), _rows(new RequesterRowsModel(area, this)) {}

RequesterList::~RequesterList() = default;

int64_t RequesterList::next() const { return JsonValues(_reply).number("next"); }

bool RequesterList::canCreate() const {
    if (_area == RequesterArea::Profile) return !_loading && _error.isEmpty();
    return JsonValues(_reply).flag("can_create");
}

// A load dropped this way returns without resetting _loading or emitting changed().
void RequesterList::dispose() { _generation.invalidate(); }

QCoro::Task<> RequesterList::load(bool more) {
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    Q_EMIT changed();
    QPointer<Session> session = _session;
    // The object may be destroyed during the wait, so self is tested before any member is read.
    const auto current = [&] { return self && session && !session->isClosed() && self->_generation.isCurrent(generation); };
    std::exception_ptr failure;
    try {
        if (!session || session->isClosed() || !session->can(requester::permission(_area)))
            throw FormatException(QString::fromLatin1(requester::kUnavailable));
        QString path = requester::path(_area);
        // The "next" goes back as the server gave it (a number, normally), as one query value.
        if (more) path += QStringLiteral("?before=") + query::formComponent(json::toQString(json::textForm(JsonValues(_reply).value("next"))));
        // Started before the wait: an awaited call never takes its options' default (see async.h).
        auto reading = session->client().request(std::move(path));
        const Json reply = co_await std::move(reading);
        if (!current()) co_return;
        Json page = api::rows(JsonValues(reply).value(rowsKey(_area)));
        if (more) {
            for (Json &row : page) _loaded.push_back(std::move(row));
        } else {
            _loaded = std::move(page);
        }
        // Replaced for older pages too: after "?before=40" answers with a "next" of 20, the
        // following load asks for "?before=20".
        _reply = api::object(reply);
        // The model is given the whole accumulated list, not just the new page.
        _rows->assign(_loaded);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self || !_generation.isCurrent(generation)) co_return;
        _error = api::errorText(failure);
        if (refusesReading(failure)) {
            // The reply goes together with the rows, so no cursor from the refused list remains.
            _loaded = Json::array();
            _reply = Json::object();
            _rows->assign(_loaded);
        }
    }
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    Q_EMIT changed();
}
