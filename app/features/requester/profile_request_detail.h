#pragma once
// One profile-change request as the list gave it: per changed field the value on record and the
// value asked for, the field's review status and HR's reason when turned down; "Withdraw request"
// while the request allows it. The withdrawal is asked first, then the list is read afresh and the
// withdrawal sent as a held write (core/requester/profile_withdrawal.h); when its outcome is unknown
// the button reads "Retry withdrawal", which resends it at once under the same request id. The page
// refuses to close while the withdrawal runs and closes itself once it succeeded; it never reloads
// the request it shows.

#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class OrvelButton;
class ProfileWithdrawal;
class QVBoxLayout;
class RequestNotice;
class Session;

class ProfileRequestDetail : public QWidget {
    Q_OBJECT
public:
    ProfileRequestDetail(Session &session, Json request, QWidget *parent = nullptr);
    ~ProfileRequestDetail() override;

    const Json &request() const { return _record; }
    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    // "Withdraw request" / "Retry withdrawal"; null when the request cannot be withdrawn.
    OrvelButton *withdrawButton() const { return _withdraw; }

    // Asks (unless retrying an uncertain withdrawal), re-checks and withdraws; closes the page on
    // success. Does nothing while busy.
    QCoro::Task<> withdraw();

Q_SIGNALS:
    // Busy or the error changed.
    void changed();

private:
    void setBusy(bool busy);
    void redraw();

    QPointer<Session> _session;
    Json _record;
    ProfileWithdrawal *_withdrawal;
    bool _busy = false;
    QString _error;
    QVBoxLayout *_errorSlot;
    RequestNotice *_errorNotice = nullptr;
    OrvelButton *_withdraw = nullptr;
};
