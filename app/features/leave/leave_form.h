#pragma once
// The form an employee files a leave request with: a leave type among those with a balance, the
// start and end dates with a half day at either end (the end one only while the dates differ once
// trimmed), and a reason. It is checked on the device (business::leaveValidation) and sent once
// through the account's held leave submission (LeaveSubmissions): while the outcome of a submission
// is unknown the form is locked on the body that was sent, "Retry submission" resends it under the
// same key, and a form opened meanwhile shows that same body locked. While it submits the form
// cannot be closed; after a success it closes with the created request.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class BusinessDate;
class LeaveSubmissions;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QCheckBox;
class QLabel;
class Session;

class LeaveForm : public QWidget {
    Q_OBJECT
public:
    // The balances as the leave record lists them ("type" with "id" and "name", "remaining").
    LeaveForm(Session &session, Json balances, QList<OrvelBreadcrumb> breadcrumbs = {}, QWidget *parent = nullptr);

    // Opens the form as the application's modal (640 × 600); the created request ("request" of the
    // reply, an empty map when it has none) once it was submitted, else none.
    static QCoro::Task<std::optional<Json>> open(QWidget *context, Session &session, Json balances,
                                                 QList<OrvelBreadcrumb> breadcrumbs);

    // Checks and sends the request (the held one while uncertain).
    QCoro::Task<> submit();

    std::optional<int64_t> leaveType() const { return _leaveType; }
    void setLeaveType(std::optional<int64_t> typeId);
    bool submitting() const { return _submitting; }
    // Submitting, or the last submission's outcome is unknown: no edits.
    bool locked() const;
    QString error() const { return _error; }

    OrvelSelect *typeSelect() const { return _type; }
    QLabel *balanceLine() const { return _balance; }
    BusinessDate *startDate() const { return _start; }
    BusinessDate *endDate() const { return _end; }
    QCheckBox *startHalfDay() const { return _startHalf; }
    QCheckBox *endHalfDay() const { return _endHalf; }
    OrvelInput *reason() const { return _reason; }
    OrvelButton *submitButton() const { return _submit; }
    Notice *notice() const { return _notice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Fills the fields from the held submission, when there is one.
    void showHeld();
    void redraw();
    void setSubmitting(bool submitting);
    QString typeName(std::optional<int64_t> typeId) const;

    QPointer<Session> _session;
    LeaveSubmissions *_submissions;
    Json _balances;
    std::optional<int64_t> _leaveType;
    bool _submitting = false;
    bool _focused = false;
    QString _error;

    Notice *_notice;
    OrvelSelect *_type;
    QLabel *_balance;
    BusinessDate *_start;
    BusinessDate *_end;
    QCheckBox *_startHalf;
    QCheckBox *_endHalf;
    OrvelInput *_reason;
    OrvelButton *_submit;
};
