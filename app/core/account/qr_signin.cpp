/*
 * Runs one QR sign-in flow from the code request to a signed-in account. start() requests and
 * checks a code, then starts a one-second timer; tick() ends an expired code or, when a claim is
 * due, spawns poll(), which hands an approved token to the token sign-in. A reset, dispose or
 * destruction can happen while a request is suspended, so both coroutines return to the controller
 * through a QPointer and change the flow only while their generation is current. _end() leaves the
 * pending state by dropping the code and stopping the timer, but leaves notifying to its callers.
 */
#include "core/account/qr_signin.h"

#include "core/account/account_api.h"
#include "core/account/account_sign_in.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

#include <QPointer>
#include <QRegularExpression>
#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 8s;
constexpr qint64 kPollIntervalMs = 2000;
constexpr qint64 kRetryIntervalMs = 5000;
// Upper bound both for the lifetime accepted from the server and for the countdown that
// remaining() reports.
constexpr int64_t kLongestLifeSeconds = 600;

QString invalidCodeMessage() { return QStringLiteral("The workspace returned an invalid sign-in code."); }

bool validCodeToken(const QString &token) {
    // Anchored so that the whole token must match; unanchored, a 300-character token would pass
    // because it contains a valid run of 256.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{32,256}")));
    return pattern.match(token).hasMatch();
}

} // namespace

QrSignInController::QrSignInController(TokenSignIn &accounts, Clock &clock, QObject *parent)
    : Notifier(parent), _accounts(accounts), _clock(clock) {}

QrSignInController::~QrSignInController() { _generation.invalidate(); }

QCoro::Task<> QrSignInController::start(QString address) {
    // A pending code does not block a new start: reset() drops it and its generation. Loading and
    // Finishing do block, so two code requests or a sign-in and a new code never overlap in one
    // controller.
    if (_accounts.busy() || _phase == QrSignInPhase::Loading || _phase == QrSignInPhase::Finishing) co_return;
    reset();
    // Taken after reset(), which advances the generation; taken before, this flow would count as
    // outdated from its first reply on.
    const uint64_t generation = _generation.current();
    _phase = QrSignInPhase::Loading;
    _notify();

    QPointer<QrSignInController> self(this);
    const ClientFactory factory = _accounts.clientFactory();
    std::unique_ptr<ApiClient> client;
    try {
        _workspace = api::normalizeWorkspace(address);
        client = factory(_workspace, std::nullopt, {});
        RequestOptions options{.method = QStringLiteral("POST"), .timeout = kRequestTimeout};
        const QString path = QStringLiteral("/api/v1/auth/qr/start");
        const Json reply = co_await client->request(path, std::move(options));
        // A reply for an older generation is dropped here without an error, since a newer flow may
        // already own the phase and the error text.
        if (self && self->isCurrent(generation)) {
            const JsonValues values(reply);
            const QString token = values.text("token");
            const int64_t expiresIn = values.number("expires_in");
            // The payload must be exactly the prefix plus the token, so the code the phone scans
            // is the same one that poll() claims. The lifetime is checked before it is multiplied
            // into milliseconds below.
            if (!validCodeToken(token) || values.text("payload") != QLatin1String(kPayloadPrefix) + token ||
                expiresIn < 1 || expiresIn > kLongestLifeSeconds) {
                throw FormatException(invalidCodeMessage());
            }
            const qint64 now = self->_clock.nowMs();
            self->_token = token;
            self->_payload = values.text("payload");
            self->_expiresAtMs = now + expiresIn * 1000;
            // The first claim waits a full interval: a code received at 10,000 ms is first claimed
            // on a tick at or after 12,000 ms.
            self->_nextPollAtMs = now + kPollIntervalMs;
            self->_phase = QrSignInPhase::Pending;
            self->stopTimer();
            self->_timer = self->_clock.createTimer(self);
            connect(self->_timer, &ClockTimer::timeout, self.data(), &QrSignInController::tick);
            self->_timer->start(1s);
        }
    } catch (...) {
        if (self && self->isCurrent(generation)) {
            const std::exception_ptr failure = std::current_exception();
            // The general error text is set first and replaced only for the two statuses below, so
            // any other failure keeps its own text.
            self->_phase = QrSignInPhase::Error;
            self->_error = api::errorText(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const ApiException &api) {
                if (api.status() == 404 || api.status() == 405) {
                    self->_error =
                        QStringLiteral("QR sign-in is not available on this workspace. Use your password to sign in.");
                }
            } catch (...) {
            }
        }
    }
    // The client is still null when normalizing the address or creating the client threw.
    if (client) client->close();
    if (self) self->_notify();
}

void QrSignInController::tick() {
    if (_disposed || _phase != QrSignInPhase::Pending) return;
    // Expiry waits for a running claim, because its reply may still bring an approval; the next
    // tick after the claim ends the code.
    if (remaining() == 0 && !_polling) {
        _end(QrSignInPhase::Expired);
    } else if (!_polling && _nextPollAtMs && _clock.nowMs() >= *_nextPollAtMs) {
        async::spawn(poll());
    }
    _notify();
}

QCoro::Task<> QrSignInController::poll() {
    // When another sign-in is busy, the poll time stays as it was, so the next tick tries again a
    // second later.
    if (_disposed || _polling || _phase != QrSignInPhase::Pending || _accounts.busy()) co_return;
    // Set before the first suspension, so that no later tick can start a second claim for the same
    // code.
    _polling = true;
    const uint64_t generation = _generation.current();
    // Copies, because a reset during the request clears _token and a new start can change
    // _workspace.
    const QString workspace = _workspace;
    const QString code = _token;
    QPointer<QrSignInController> self(this);
    const ClientFactory factory = _accounts.clientFactory();
    std::unique_ptr<ApiClient> client = factory(workspace, std::nullopt, {});

    try {
        RequestOptions options{.method = QStringLiteral("POST"),
                               .body = Json{{"device_name", account_sign_in::deviceName().toStdString()}},
                               .timeout = kRequestTimeout};
        const QString path = QStringLiteral("/api/v1/auth/qr/") + query::component(code) + QStringLiteral("/claim");
        const Json reply = co_await client->request(path, std::move(options));
        const JsonValues values(reply);
        const QString token = values.text("token");
        if (!self || !self->isCurrent(generation)) {
            // The flow moved on while the phone approved: nobody will use this token.
            if (!token.isEmpty()) co_await _revoke(factory, workspace, token);
        } else {
            const QString status = values.text("status");
            if (status == QLatin1String("approved")) {
                // Leaving Pending before the token is used clears the code and stops the timer, so
                // it is not claimed again while the sign-in runs.
                self->_end(QrSignInPhase::Finishing);
                self->_notify();
                if (token.isEmpty()) throw FormatException(QStringLiteral("The workspace did not return a device token."));
                if (self->_accounts.busy()) {
                    // The controller may be gone after this wait. The exception below is still
                    // thrown, and the handler ignores it unless the flow is current.
                    co_await _revoke(factory, workspace, token);
                    throw StateException(
                        QStringLiteral("Another sign-in is in progress. Generate a new code to try again."));
                }
                // Lets the sign-in ask, while it is running, whether this flow still wants the
                // account; it turns false after a reset, a dispose or destruction.
                const std::function<bool()> stillCurrent = [self, generation] {
                    return self && self->isCurrent(generation);
                };
                const bool signedIn = co_await self->_accounts.signInWithToken(workspace, token, stillCurrent);
                if (self && self->isCurrent(generation)) {
                    if (signedIn) {
                        self->_phase = QrSignInPhase::Complete;
                    } else {
                        self->_phase = QrSignInPhase::Error;
                        self->_error = QStringLiteral("Approved on your phone, but sign-in could not finish. ") +
                                       self->_accounts.notice() + QStringLiteral(" Generate a new code to try again.");
                    }
                }
            } else if (status == QLatin1String("pending")) {
                // Removes the interruption text left by an earlier failed claim.
                self->_error.clear();
            } else if (status == QLatin1String("expired")) {
                self->_end(QrSignInPhase::Expired);
            } else if (status == QLatin1String("rejected")) {
                self->_end(QrSignInPhase::Rejected);
            } else {
                throw FormatException(QStringLiteral("The workspace returned an unknown sign-in status."));
            }
        }
    } catch (...) {
        if (self && self->isCurrent(generation)) {
            const std::exception_ptr failure = std::current_exception();
            // Stays -1 for failures that are not an ApiException, which then end the flow with an
            // error.
            int status = -1;
            try {
                std::rethrow_exception(failure);
            } catch (const ApiException &api) {
                status = api.status();
            } catch (...) {
            }
            if (status == 404 || status == 410) {
                // Only a pending code is retried. Once approved, the code has been cleared, so the
                // same failure during sign-in ends in Error.
                self->_end(QrSignInPhase::Expired);
            } else if ((status == 0 || status == 429 || status >= 500) && self->_phase == QrSignInPhase::Pending) {
                self->_error = QStringLiteral("Connection interrupted. Retrying while this code is valid…");
                self->_nextPollAtMs = self->_clock.nowMs() + kRetryIntervalMs;
            } else {
                self->_end(QrSignInPhase::Error);
                self->_error = api::errorText(failure);
            }
        }
    }

    client->close();
    if (!self) co_return;
    // Cleared whatever the generation, because reset() leaves the flag alone and a newer flow
    // cannot claim until the older request has returned.
    self->_polling = false;
    if (self->isCurrent(generation)) {
        const qint64 now = self->_clock.nowMs();
        // A retry time set by the handler lies ahead and is kept. For a reply at 10,300 ms the
        // next claim is due at 12,300 ms, after an interruption at 15,300 ms.
        if (!self->_nextPollAtMs || *self->_nextPollAtMs <= now) self->_nextPollAtMs = now + kPollIntervalMs;
        self->_notify();
    }
}

int QrSignInController::remaining() const {
    if (!_expiresAtMs) return 0;
    const qint64 left = *_expiresAtMs - _clock.nowMs();
    if (left <= 0) return 0;
    // Rounds up, so 1 ms left still counts as 1 second and 1,500 ms as 2; zero therefore means
    // truly expired, which tick() relies on. The cap holds even if the clock is set back.
    return int(std::min<qint64>((left + 999) / 1000, kLongestLifeSeconds));
}

void QrSignInController::reset() {
    // Advancing the generation first makes replies still on the way outdated before the fields
    // they would fill are cleared.
    _generation.next();
    stopTimer();
    _error.clear();
    _token.clear();
    _payload.clear();
    _nextPollAtMs.reset();
    _expiresAtMs.reset();
    _phase = QrSignInPhase::Idle;
    _notify();
}

void QrSignInController::dispose() {
    _disposed = true;
    _generation.next();
    stopTimer();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

void QrSignInController::_end(QrSignInPhase phase) {
    _phase = phase;
    _token.clear();
    _payload.clear();
    stopTimer();
}

void QrSignInController::_notify() {
    if (!_disposed) notifyChanged();
}

void QrSignInController::stopTimer() {
    if (!_timer) return;
    _timer->stop();
    // Deleted later rather than at once, because tick() can reach this through _end() while the
    // timer is still emitting its timeout signal.
    _timer->deleteLater();
    _timer = nullptr;
}

QCoro::Task<> QrSignInController::_revoke(ClientFactory factory, QString workspace, QString token) {
    // This client carries the token being given back, so the logout request applies to that token.
    std::unique_ptr<ApiClient> client = factory(workspace, token, {});
    try {
        RequestOptions options{.method = QStringLiteral("POST"), .timeout = kRequestTimeout};
        const QString path = QLatin1String(account_api::kLogoutPath);
        co_await client->request(path, std::move(options));
    } catch (...) {
        // The token was never used; a server that did not hear us lets it lapse.
    }
    client->close();
}
