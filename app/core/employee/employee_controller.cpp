#include "core/employee/employee_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <optional>

namespace {

// The status of a server's answer, or none for any other failure.
std::optional<int> statusOf(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status();
    } catch (...) {
        return std::nullopt;
    }
}

// A read the server refused: the records go, since the account may no longer see them.
bool refusedRead(const std::exception_ptr &failure) {
    const std::optional<int> status = statusOf(failure);
    return status == 401 || status == 403 || status == 404;
}

// A write the server refused for sure: its own line says why, and nothing was written.
bool refusedWrite(const std::exception_ptr &failure) {
    const std::optional<int> status = statusOf(failure);
    return status && *status >= 400 && *status <= 499;
}

bool isFormatError(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FormatException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The list of the fresh document that offers the action, and the flag that says it still does.
const char *actionListKey(EmployeeArea area) {
    switch (area) {
    case EmployeeArea::Shifts:
        return "open";
    case EmployeeArea::Warnings:
        return "warnings";
    default:
        return "appraisals";
    }
}

const char *actionFlag(EmployeeArea area) { return area == EmployeeArea::Shifts ? "is_open" : "can_acknowledge"; }

bool stillOffered(EmployeeArea area, const Json &document, int64_t recordId) {
    const Json items = JsonValues(document).list(actionListKey(area));
    for (const Json &item : items) {
        const JsonValues values(item);
        if (values.number("id") == recordId) return values.flag(actionFlag(area));
    }
    return false;
}

} // namespace

EmployeeController::EmployeeController(Session &session, EmployeeArea area, QObject *parent)
    : QObject(parent), _session(&session), _area(area) {}

EmployeeController::~EmployeeController() = default;

bool EmployeeController::live() const { return !_disposed && _session && !_session->isClosed(); }

void EmployeeController::notify() {
    if (live()) Q_EMIT changed();
}

void EmployeeController::checkAccess() const {
    if (!_session || _session->isClosed() || !_session->can(employee::permission(_area)))
        throw FormatException(QString::fromLatin1(employee::kUnavailable));
}

void EmployeeController::dispose() {
    _disposed = true;
    _generation.invalidate();
}

QCoro::Task<> EmployeeController::reload() {
    if (!live() || _busy) co_return;
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    notify();
    const auto current = [&] { return self && self->_generation.isCurrent(generation); };
    QPointer<Session> session = _session;
    std::exception_ptr failure;
    try {
        checkAccess();
        // Started before the wait: an awaited call never takes its options' default (see async.h).
        auto reading = session->client().request(employee::path(_area));
        const Json reply = co_await std::move(reading);
        if (current() && live()) _data = api::object(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) co_return;
    if (failure) {
        _error = api::errorText(failure);
        if (isFormatError(failure) || refusedRead(failure)) _data = Json::object();
    }
    _loading = false;
    notify();
}

QCoro::Task<> EmployeeController::act(int64_t recordId, QString notes) {
    // Each refusal is said, never swallowed: a caller that heard nothing would take the record as
    // acknowledged or claimed.
    if (_busy) throw FormatException(QString::fromLatin1(employee::kInProgress));
    if (!live()) throw FormatException(QString::fromLatin1(employee::kUnavailable));
    checkAccess();
    if (!employee::acceptsActions(_area)) throw FormatException(QString::fromLatin1(employee::kReadOnly));

    QPointer self(this);
    QPointer<Session> session = _session;
    const EmployeeArea area = _area;
    _busy = true;
    _loading = false;
    _error.clear();
    _generation.next(); // a load still running is stale from here on
    notify();

    enum class Step { Read, Write, Reread } step = Step::Read;
    std::exception_ptr failure;
    try {
        auto reading = session->client().request(employee::path(area));
        const Json fresh = co_await std::move(reading);
        // Closed or signed out while reading: the action did not happen, and the caller hears so.
        if (!self || !live()) throw FormatException(QString::fromLatin1(employee::kUnavailable));
        _data = api::object(fresh);
        if (!stillOffered(area, _data, recordId))
            throw FormatException(QString::fromLatin1(employee::kNoLongerAvailable));

        step = Step::Write;
        const QString verb = area == EmployeeArea::Shifts ? QStringLiteral("claim") : QStringLiteral("acknowledge");
        const QString target = employee::path(area) + u'/' + QString::number(recordId) + u'/' + verb;
        Json body = Json::object();
        if (area == EmployeeArea::Warnings) body["notes"] = notes.trimmed().toStdString();
        // A plain request: the action was checked on the fresh copy, and a write in doubt empties the
        // records until the user reloads, so no idempotency key is kept for a retry.
        RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
        co_await session->client().request(target, std::move(options));
        if (!self) co_return;

        if (live()) {
            step = Step::Reread;
            auto rereading = session->client().request(employee::path(area));
            const Json after = co_await std::move(rereading);
            if (!self) co_return;
            if (live()) _data = api::object(after);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        _busy = false;
        notify();
        co_return;
    }
    // Gone, disposed or signed out meanwhile: nothing is shown any more, so nothing is recorded.
    if (!self) std::rethrow_exception(failure);
    if (!live()) {
        _busy = false;
        std::rethrow_exception(failure);
    }
    const QString text = api::errorText(failure);
    switch (step) {
    case Step::Read:
        if (refusedRead(failure)) _data = Json::object();
        _error = text;
        break;
    case Step::Write:
        _data = Json::object();
        _error = refusedWrite(failure) ? text : QString::fromUtf8(employee::kUnconfirmed) + text;
        break;
    case Step::Reread:
        _data = Json::object();
        _error = QString::fromUtf8(employee::kSavedRefresh) + text;
        break;
    }
    _busy = false;
    notify();
    throw FormatException(_error);
}
