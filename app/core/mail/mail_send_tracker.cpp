#include "core/mail/mail_send_tracker.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"

MailSendTracker::MailSendTracker(Session &session, int64_t outboxId, QObject *parent)
    : Notifier(parent), _session(&session), _outboxId(outboxId), _poll(session.clock().createTimer(this)),
      _closer(session.clock().createTimer(this)) {
    _closer->setSingleShot(true);
    connect(_poll, &ClockTimer::timeout, this, &MailSendTracker::tick);
    connect(_closer, &ClockTimer::timeout, this, &MailSendTracker::dismissRequested);
}

MailSendTracker::~MailSendTracker() = default;

void MailSendTracker::start() {
    if (_started) return;
    _started = true;
    _poll->start(kInterval);
    tick();
}

void MailSendTracker::tick() {
    // The earlier check still waits for its reply: it is still the one in flight.
    if (_phase != Phase::Sending || _checking) return;
    async::spawn(check());
}

QCoro::Task<> MailSendTracker::check() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session || session->isClosed()) co_return;
    ++_checks;
    _checking = true;
    std::optional<Json> entry;
    bool answered = false;
    try {
        const Json reply = co_await session->client().request(QLatin1String(mail::kOutboxPath));
        if (!self) co_return;
        const Json &list = JsonValues(reply).value("outbox");
        // An empty or error-shaped reply does not say that the entry has left the outbox.
        if (list.is_array()) {
            answered = true;
            for (const Json &row : list) {
                if (row.is_object() && JsonValues(row).number("id") == _outboxId) {
                    entry = row;
                    break;
                }
            }
        }
    } catch (...) {
        if (!self) co_return;
    }
    _checking = false;
    if (_phase != Phase::Sending) co_return;
    if (answered && !entry) {
        settle(Phase::Sent, QStringLiteral("Sent"));
        co_return;
    }
    if (entry) {
        const JsonValues values(*entry);
        if (values.text("status") == QLatin1String("failed")) {
            const QString error = values.text("last_error");
            settle(Phase::Failed, error.isEmpty() ? QStringLiteral("Could not send") : error);
            co_return;
        }
        if (values.flag("is_scheduled")) {
            settle(Phase::Sent, QStringLiteral("Scheduled"));
            co_return;
        }
        const QString status = values.text("status");
        show(status.isEmpty() ? QStringLiteral("Sending") : status);
    } else {
        show(QStringLiteral("Sending"));
    }
    if (_checks >= kMaxChecks) settle(Phase::Slow, QStringLiteral("Still sending"));
}

void MailSendTracker::show(QString label) {
    _label = std::move(label);
    notifyChanged();
}

void MailSendTracker::settle(Phase phase, QString label) {
    _poll->stop();
    _phase = phase;
    _label = std::move(label);
    if (phase == Phase::Sent) _closer->start(kCloseAfter);
    notifyChanged();
}
