/*
 * Takes a scanned sign-in code through check, countdown and decision. scan() extracts the token,
 * fetches the sign-in it names and starts a one-second timer, whose tick() notices the expiry.
 * decide() checks the code again and then posts the approval or rejection. canDecide() is worked
 * out from _pending, _expiresAtMs, _result and _busy, and _busy also keeps the two operations from
 * overlapping. Both are coroutines, so after a wait they reach the object through a QPointer.
 */
#include "core/approvals/qr_approval.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <QRegularExpression>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString kCheckPrefix = QStringLiteral("/api/v1/auth/qr/");
constexpr auto kCheckTimeout = 10s;

QString expiredOrInvalid() { return QStringLiteral("This sign-in code has expired or is invalid."); }

} // namespace

namespace qr_approval {

std::optional<QString> orvelLoginToken(const QString &text) {
    // Anchored at both ends, so text around the code makes it fail. The allowed characters include
    // no "/", "." or "%", which is what lets checkPath() append the token as it is.
    static const QRegularExpression pattern(QStringLiteral("^ORVEL-LOGIN:([A-Za-z0-9_-]{32,256})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

int64_t qrExpirySeconds(const Json &reply) {
    if (!reply.is_object()) return 0;
    const auto found = reply.find("expires_in");
    if (found == reply.end()) return 0;
    // A value that is neither number nor string, such as null or a list, leaves this NAN and ends
    // as 0 at the finite check.
    double seconds = NAN;
    if (found->is_number()) {
        seconds = found->get<double>();
    } else if (found->is_string()) {
        bool ok = false;
        seconds = QString::fromStdString(found->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return 0;
    }
    if (!std::isfinite(seconds)) return 0;
    // Far outside any valid life either way; clamped so the conversion is defined.
    constexpr double kBound = 1e12;
    // floor() rounds towards the lower number where a plain cast would cut towards zero: 59.9
    // gives 59, and -0.5 gives -1 rather than 0.
    return static_cast<int64_t>(std::floor(std::clamp(seconds, -kBound, kBound)));
}

QString checkPath(const QString &token) {
    // The token is checked against its alphabet before it gets here: it needs no encoding.
    return kCheckPrefix + token;
}

QString decisionPath(const QString &token, bool approve) {
    return checkPath(token) + (approve ? QStringLiteral("/approve") : QStringLiteral("/reject"));
}

} // namespace qr_approval

QrApproval::QrApproval(Session &session, QObject *parent) : Notifier(parent), _session(&session) {}

QrApproval::~QrApproval() = default;

int QrApproval::remaining() const {
    if (!_expiresAtMs || !_session) return 0;
    // Whole-number division drops the started second: 1999 ms left gives 1, 999 ms gives 0. A code
    // therefore stops being decidable during its last second.
    const qint64 left = (*_expiresAtMs - _session->clock().elapsedMs()) / 1000;
    return static_cast<int>(std::clamp<qint64>(left, 0, qr_approval::kLongestLifeSeconds));
}

bool QrApproval::canDecide() const { return !_busy && !_pending.empty() && remaining() >= 1 && _result.isEmpty(); }

bool QrApproval::sessionOpen() const { return _session && !_session->isClosed(); }

void QrApproval::notify() {
    if (!_disposed) notifyChanged();
}

void QrApproval::stopCountdown() {
    if (_countdown) _countdown->stop();
}

QCoro::Task<> QrApproval::scan(QString code) {
    if (_busy || _disposed || !sessionOpen()) co_return;
    const std::optional<QString> token = qr_approval::orvelLoginToken(code);
    const uint64_t generation = _generation.next();
    stopCountdown();
    // The previous sign-in is cleared before the new code is judged, so an unreadable code leaves
    // nothing behind that could still be decided.
    _pending = Json::object();
    _token.clear();
    _expiresAtMs.reset();
    _error.clear();
    _result.clear();
    if (!token) {
        _error = QLatin1String(kNotACode);
        notify();
        co_return;
    }
    // A QCoro task runs at once up to its first wait, so this is set before a second call can get
    // in.
    _busy = true;
    notify();

    QPointer<QrApproval> self(this);
    QPointer<Session> session = _session;
    try {
        RequestOptions options{.timeout = kCheckTimeout};
        const Json reply = co_await session->client().request(qr_approval::checkPath(*token), std::move(options));
        if (self && !self->_disposed && self->_generation.isCurrent(generation) && self->sessionOpen()) {
            const int64_t seconds = qr_approval::qrExpirySeconds(reply);
            const JsonValues values(reply);
            // Checked before any field is filled: a refused reply leaves _pending empty and only
            // sets the error. A missing "expires_in" reads as 0 and is refused here too.
            if (seconds < 1 || seconds > qr_approval::kLongestLifeSeconds || values.text("workspace").isEmpty())
                throw FormatException(expiredOrInvalid());
            self->_token = *token;
            self->_pending = reply;
            // Counted from the reply, on time that a change of the wall clock does not move.
            self->_expiresAtMs = session->clock().elapsedMs() + seconds * 1000;
            // Created and connected once, then restarted by later scans; connecting again would
            // run tick() several times a second.
            if (!self->_countdown) {
                self->_countdown = session->clock().createTimer(self);
                connect(self->_countdown, &ClockTimer::timeout, self.data(), &QrApproval::tick);
            }
            self->_countdown->start(1s);
        }
    } catch (...) {
        if (self && !self->_disposed && self->_generation.isCurrent(generation))
            self->_error = api::errorText(std::current_exception());
    }
    // After dispose() the generation is no longer current, so _busy stays set; by then scan() and
    // decide() refuse because of _disposed.
    if (self && self->_generation.isCurrent(generation)) {
        self->_busy = false;
        self->notify();
    }
}

void QrApproval::tick() {
    if (_disposed) return;
    // _pending is kept, so the details stay readable while canDecide() is already false.
    if (remaining() == 0) {
        stopCountdown();
        _error = QStringLiteral("This code expired. Generate a new code on the other device.");
    }
    notify();
}

QCoro::Task<> QrApproval::decide(bool approve) {
    if (!canDecide() || _disposed || !sessionOpen()) co_return;
    _busy = true;
    _error.clear();
    notify();

    QPointer<QrApproval> self(this);
    QPointer<Session> session = _session;
    // Copied because dispose() clears _token, possibly during the wait for the check.
    const QString token = _token;
    bool sent = false;
    try {
        const Json check = co_await session->client().request(qr_approval::checkPath(token));
        if (self && !self->_disposed && self->sessionOpen()) {
            if (qr_approval::qrExpirySeconds(check) < 1) throw FormatException(QStringLiteral("This code has expired."));
            sent = true;
            RequestOptions options{.method = QStringLiteral("POST"), .body = Json::object()};
            const Json reply =
                co_await session->client().request(qr_approval::decisionPath(token, approve), std::move(options));
            const auto ok = reply.find("ok");
            // Only the boolean true confirms. The number 1 or the text "true" throws, and as sent
            // is already set, it ends as kCheckOtherDevice.
            if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>())
                throw FormatException(QStringLiteral("The sign-in decision could not be confirmed."));
            if (self) self->_result = QLatin1String(approve ? kApproved : kDeclined);
        }
    } catch (...) {
        if (self) {
            self->_error = api::errorText(std::current_exception());
            // Either branch closes the decision: a result makes canDecide() false, and without
            // _expiresAtMs remaining() is 0.
            if (sent) {
                self->_result = QLatin1String(kCheckOtherDevice);
                self->_error =
                    QStringLiteral("The result could not be confirmed. Check the other device or generate a new code.");
            } else {
                // The code shows as expired, and no decision can be tried with it again.
                self->_expiresAtMs.reset();
            }
        }
    }
    if (!self) co_return;
    // Stopped after a success as well, otherwise a later tick() would put the expiry error beside
    // the result.
    self->stopCountdown();
    self->_busy = false;
    self->notify();
}

void QrApproval::dispose() {
    _disposed = true;
    _generation.invalidate();
    stopCountdown();
    _token.clear();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
