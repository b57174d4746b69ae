#pragma once
// The account's leave writes: the leave request a form submits, and the cancellation of a request.
// Each is a held write kept with the account rather than with the form or screen that started it:
// while a submission's outcome is unknown its body and request id stay here, so a form opened
// again shows that body locked and can only "Retry submission", which resends it under the same
// "Idempotency-Key". A success, a refusal, or a reload of the leave record that shows the request
// (one that was not there before the submission) settles it. Cancellations keep one write per
// request the same way.
//
//     LeaveSubmissions &leave = LeaveSubmissions::of(session);
//     Json reply = co_await leave.submit(leave_submissions::requestBody(fields), typeName);
//     leave.settleFrom(record);   // on every loaded leave record

#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace leave_submissions {

// The employee's leave record (balances and requests) and where requests are filed.
inline constexpr char kLeavePath[] = "/api/v1/me/leave";
// POST here cancels the request.
QString cancelPath(int64_t requestId);
// What the form and the screen say when a write's outcome is unknown.
inline constexpr char kNotReceived[] = "The server response was not received. Retry to confirm this same action, or "
                                       "check your request history before starting another.";

// What the leave form holds when it submits.
struct Fields {
    std::optional<int64_t> leaveTypeId;
    QString startDate;
    QString endDate;
    bool startHalfDay = false;
    bool endHalfDay = false;
    QString reason;
};

// Whether the end half day applies: the start and end dates differ once trimmed, since the trimmed
// texts are what is sent (" 2025-03-10" and "2025-03-10" are one day).
bool endHalfDayOffered(const QString &startDate, const QString &endDate);

// The request body, keys in order: "leave_type_id" (null when none), the trimmed dates, the half
// days ("end_half_day" false for a one-day request), the trimmed reason.
Json requestBody(const Fields &fields);

} // namespace leave_submissions

class LeaveSubmissions : public QObject {
    Q_OBJECT
public:
    // The account's (a session component plugged by the staff-records module).
    static LeaveSubmissions &of(Session &session);

    explicit LeaveSubmissions(Session &session, QObject *parent = nullptr);

    // A submission is being sent.
    bool submitting() const;
    // The last submission may have taken effect: only its retry may go out.
    bool uncertain() const { return _held.has_value(); }
    // The body held while uncertain, and the leave type's name it was filed under.
    std::optional<Json> heldBody() const;
    QString heldTypeName() const;

    // POSTs the body (the held body while uncertain) and gives the reply map; fails with the
    // write's failure (its refusals included).
    QCoro::Task<Json> submit(Json body, QString typeName = {});

    bool cancelling(int64_t requestId) const;
    bool cancelUncertain(int64_t requestId) const;
    // POSTs the request's cancellation, under the id of its last uncertain try when there is one.
    QCoro::Task<Json> cancel(int64_t requestId);

    // A loaded leave record: a held submission that shows as a request new since it was sent is
    // settled; a held cancellation of a request no longer offering one is dropped.
    void settleFrom(const Json &record);

Q_SIGNALS:
    void changed();

private:
    struct Held {
        Json body;
        QString typeName;
    };
    bool closed() const;
    void notify();
    bool shows(const Json &request) const;

    QPointer<Session> _session;
    BusinessWrite _submission;
    std::optional<Held> _held;
    // The request ids of the last record seen, and those seen when the held submission first went
    // out: only a request outside them can be the submission's.
    QSet<int64_t> _seen;
    QSet<int64_t> _before;
    BusinessWrites _cancellations;
};

namespace leave_submissions {

// Nothing to flush or wait for: a write in flight ends by itself, and nothing applies once the
// session is closed.
inline constexpr SessionComponentKind kComponent{.name = "leave submissions", .close = ClosePhase::None};

// The staff-records module's plug of the account's leave writes.
SessionPlug store();

} // namespace leave_submissions
