#pragma once
// Follows one entry of the server outbox after a send, for the page's send toast: it checks the
// outbox at once and then every 2 s until the entry has left it (sent), turns out to be scheduled,
// fails, or is still there at the 60th check (slow). A sent entry asks to be dismissed 3 s later.
//
//     auto *tracker = new MailSendTracker(session, outboxId, toast);
//     connect(tracker, &Notifier::changed, toast, &MailSendToast::showState);
//     connect(tracker, &MailSendTracker::dismissRequested, toast, ...);
//     tracker->start();
//
// One check at a time: a tick that comes while a check still waits for its reply (up to the
// client's 30 s time-out) starts nothing, so a slow workspace is never sent a pile of checks, and
// once the tracker has settled no reply may relabel it. A reply without an "outbox" list is a
// failed check, never "Sent". Time comes from the session's clock.

#include "core/base/notifier.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ClockTimer;
class Session;

class MailSendTracker : public Notifier {
    Q_OBJECT
public:
    enum class Phase { Sending, Sent, Failed, Slow };

    static constexpr int kMaxChecks = 60;
    static constexpr std::chrono::milliseconds kInterval{2000};
    static constexpr std::chrono::milliseconds kCloseAfter{3000};

    MailSendTracker(Session &session, int64_t outboxId, QObject *parent = nullptr);
    ~MailSendTracker() override;

    // Runs the first check and starts the ticks; once only.
    void start();

    int64_t outboxId() const { return _outboxId; }
    Phase phase() const { return _phase; }
    // "Queued" at first, then the entry's status or "Sending", then the final text.
    const QString &label() const { return _label; }
    // Checks started so far.
    int checks() const { return _checks; }
    bool checking() const { return _checking; }

Q_SIGNALS:
    // A sent entry's toast has been shown long enough.
    void dismissRequested();

private:
    void tick();
    QCoro::Task<> check();
    void settle(Phase phase, QString label);
    void show(QString label);

    QPointer<Session> _session;
    int64_t _outboxId;
    ClockTimer *_poll;
    ClockTimer *_closer;
    Phase _phase = Phase::Sending;
    QString _label = QStringLiteral("Queued");
    int _checks = 0;
    bool _checking = false;
    bool _started = false;
};
