/*
 * Sends an account's leave requests and cancellations and remembers those whose outcome is
 * unknown. submit() and cancel() hand the sending to _submission and _cancellations and announce
 * its start and end through changed(). settleFrom() takes each loaded leave record, notes its
 * request ids and clears the held writes that the record shows to be over. Telling a new request
 * from an old one rests on those ids, so a record needs to have been loaded before the first
 * submission.
 */
#include "core/employee/leave_submissions.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

#include <memory>
#include <stdexcept>

namespace {

class LeaveSubmissionsPart final : public SessionComponent {
public:
    explicit LeaveSubmissionsPart(Session &session) : submissions(session) {}
    LeaveSubmissions submissions;
};

// The key a cancellation is held under, so writes for different requests do not affect each other.
QString keyOf(int64_t requestId) { return QString::number(requestId); }

} // namespace

namespace leave_submissions {

QString cancelPath(int64_t requestId) {
    return QLatin1String(kLeavePath) + QLatin1Char('/') + QString::number(requestId) + QStringLiteral("/cancel");
}

bool endHalfDayOffered(const QString &startDate, const QString &endDate) {
    return startDate.trimmed() != endDate.trimmed();
}

Json requestBody(const Fields &fields) {
    Json body = Json::object();
    body["leave_type_id"] = fields.leaveTypeId ? Json(*fields.leaveTypeId) : Json();
    // Trimmed before it is stored, because shows() trims only the record's side and compares it
    // with this text as it stands.
    body["start_date"] = fields.startDate.trimmed().toStdString();
    body["end_date"] = fields.endDate.trimmed().toStdString();
    body["start_half_day"] = fields.startHalfDay;
    // A tick left from when the dates differed is not sent: with both dates "2025-03-10" and
    // endHalfDay true, the body says false.
    body["end_half_day"] = fields.endHalfDay && endHalfDayOffered(fields.startDate, fields.endDate);
    body["reason"] = fields.reason.trimmed().toStdString();
    return body;
}

SessionPlug store() {
    return {kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<LeaveSubmissionsPart>(session);
            }};
}

} // namespace leave_submissions

LeaveSubmissions &LeaveSubmissions::of(Session &session) {
    auto *part = session.components().ensure<LeaveSubmissionsPart>(leave_submissions::kComponent);
    // The function returns a reference and so cannot report a missing part; it throws instead.
    if (!part) throw std::logic_error("the leave submissions slot holds a stand-in");
    return part->submissions;
}

LeaveSubmissions::LeaveSubmissions(Session &session, QObject *parent) : QObject(parent), _session(&session) {}

// _session is a QPointer, which turns null when the session is destroyed, so a destroyed session
// counts as closed too.
bool LeaveSubmissions::closed() const { return !_session || _session->isClosed(); }

void LeaveSubmissions::notify() {
    if (!closed()) Q_EMIT changed();
}

bool LeaveSubmissions::submitting() const { return _submission.busy(); }

std::optional<Json> LeaveSubmissions::heldBody() const {
    if (!_held) return std::nullopt;
    return _held->body;
}

QString LeaveSubmissions::heldTypeName() const { return _held ? _held->typeName : QString(); }

QCoro::Task<Json> LeaveSubmissions::submit(Json body, QString typeName) {
    if (closed()) throw StateException(QStringLiteral("This session has ended."));
    // While the last submission's outcome is unknown only that submission may go out, under its key.
    if (_held) {
        body = _held->body;
        typeName = _held->typeName;
    } else if (!_submission.busy()) {
        // Taken at the first send and left alone on a retry. A record loaded during the sending
        // may already list the request in _seen; copying that set again would make shows() take
        // the submission for an old request.
        _before = _seen;
    }
    QPointer self(this);
    // Copied and not moved, since the failure path below needs the body again for _held.
    BusinessWriteOptions options{.body = body};
    // Started before notify(), so that listeners who ask submitting() find the write already
    // handed over.
    auto sending = _submission.run(_session->client(), QLatin1String(leave_submissions::kLeavePath), std::move(options));
    notify();
    Json reply;
    try {
        reply = co_await std::move(sending);
    } catch (...) {
        // The object may be gone after the wait, hence the check of self. If a submission is still
        // busy, this failure leaves _held alone, as the running one will decide it.
        if (self && !self->_submission.busy()) {
            // Kept with the account while it may have landed; refused, it is over.
            if (self->_submission.uncertain()) self->_held = Held{body, typeName};
            else self->_held.reset();
            self->notify();
        }
        throw;
    }
    if (self) {
        self->_held.reset();
        self->notify();
    }
    co_return reply;
}

bool LeaveSubmissions::cancelling(int64_t requestId) const { return _cancellations.busy(keyOf(requestId)); }

bool LeaveSubmissions::cancelUncertain(int64_t requestId) const {
    return _cancellations.uncertain(keyOf(requestId));
}

// Needs no held body: the path follows from the id, and _cancellations keeps the uncertain state
// under that id's key. Both outcomes therefore only notify, and a failure is passed on to the
// caller.
QCoro::Task<Json> LeaveSubmissions::cancel(int64_t requestId) {
    if (closed()) throw StateException(QStringLiteral("This session has ended."));
    QPointer self(this);
    BusinessWriteOptions options;
    auto sending =
        _cancellations.run(_session->client(), keyOf(requestId), leave_submissions::cancelPath(requestId), std::move(options));
    notify();
    Json reply;
    try {
        reply = co_await std::move(sending);
    } catch (...) {
        if (self) self->notify();
        throw;
    }
    if (self) self->notify();
    co_return reply;
}

// Call only while _held is set, since it is read without a check. A request matches when its id is
// not in _before and its type, dates, half days and reason equal those submitted.
bool LeaveSubmissions::shows(const Json &request) const {
    const JsonValues fields(request);
    const JsonValues held(_held->body);
    if (_before.contains(fields.number("id"))) return false;
    // Compared by name because the held body has only the type's id; without a known name this
    // test is skipped.
    if (!_held->typeName.isEmpty() && fields.text("type_name") != _held->typeName) return false;
    return fields.text("start_date").trimmed() == held.text("start_date") &&
           fields.text("end_date").trimmed() == held.text("end_date") &&
           fields.flag("start_half_day") == held.flag("start_half_day") &&
           fields.flag("end_half_day") == held.flag("end_half_day") &&
           fields.text("reason").trimmed() == held.text("reason");
}

void LeaveSubmissions::settleFrom(const Json &record) {
    if (closed()) return;
    const Json requests = JsonValues(record).list("requests");
    QSet<int64_t> ids;
    ids.reserve(qsizetype(requests.size()));
    bool settled = false;
    // While a send is running its own reply decides the outcome, so the record must not settle it.
    const bool settling = _held && !_submission.busy();
    for (const Json &request : requests) {
        const JsonValues fields(request);
        const int64_t id = fields.number("id");
        ids.insert(id);
        // The reload shows the submission: it landed, and a retry would only repeat it.
        if (settling && !settled && shows(request)) settled = true;
        const QString key = keyOf(id);
        // A request that no longer offers cancelling leaves nothing to retry. A cancellation still
        // being sent is left to finish.
        if (_cancellations.uncertain(key) && !_cancellations.busy(key) && !fields.flag("can_cancel")) {
            _cancellations.forget(key);
        }
    }
    // Replaced only after the loop and even when nothing settles, so the next new submission is
    // measured against this record.
    _seen = std::move(ids);
    if (!settled) return;
    // Both go together: the write forgets its uncertain try and the body is released, so the next
    // submit() sends its own body and takes a new _before.
    _submission.forget();
    _held.reset();
    notify();
}
