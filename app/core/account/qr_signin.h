#pragma once
// Sign-in without a password: the workspace hands out a one-time code, the sign-in screen shows it
// as a QR code, and this controller polls the workspace until a phone already signed in to it
// approves or rejects the code. An approval carries a device token, which goes to the account
// registry's token sign-in.
//
// One flow at a time, for one workspace address. Every reset and dispose starts a new generation:
// a reply of an older one is dropped, and a device token that arrives for it is given back to the
// server at once, so no approved token is ever left behind unused.

#include "core/account/account_sign_in.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/notifier.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

enum class QrSignInPhase {
    Idle,      // nothing requested
    Loading,   // the code is being requested
    Pending,   // a valid code is shown and polled
    Rejected,  // the phone declined
    Expired,   // the code ran out, or the workspace no longer knows it
    Error,     // the flow failed; error() says why
    Finishing, // approved; the token is being used to sign in
    Complete,  // the account is signed in
};

class QrSignInController : public Notifier {
    Q_OBJECT
public:
    static constexpr auto kPayloadPrefix = "ORVEL-LOGIN:";

    explicit QrSignInController(TokenSignIn &accounts, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~QrSignInController() override;

    QrSignInPhase phase() const { return _phase; }
    // What the QR code encodes; empty unless a code is pending.
    const QString &payload() const { return _payload; }
    // The one-line error or status text.
    const QString &error() const { return _error; }
    // The normalised address of the current code.
    const QString &workspace() const { return _workspace; }
    // A claim request is running.
    bool polling() const { return _polling; }

    // Requests a new code (nothing while a sign-in runs, or while loading or finishing).
    QCoro::Task<> start(QString address);
    // The 1 s step while a code is pending: the countdown, expiry, and a claim when one is due.
    void tick();
    // One claim request.
    QCoro::Task<> poll();
    // Whole seconds until the code expires, 0..600.
    int remaining() const;
    // Back to idle; the workspace stays.
    void reset();
    // Final: no more notifications; replies still on the way are dropped.
    void dispose();

private:
    void _end(QrSignInPhase phase);
    void _notify();
    void stopTimer();
    bool isCurrent(uint64_t generation) const { return !_disposed && _generation.isCurrent(generation); }
    // Gives a device token back to the server; its failure is ignored.
    static QCoro::Task<> _revoke(ClientFactory factory, QString workspace, QString token);

    TokenSignIn &_accounts;
    Clock &_clock;
    QrSignInPhase _phase = QrSignInPhase::Idle;
    QString _workspace;
    QString _payload;
    QString _error;
    QString _token;
    std::optional<qint64> _expiresAtMs;
    std::optional<qint64> _nextPollAtMs;
    ClockTimer *_timer = nullptr;
    async::Generation _generation;
    bool _disposed = false;
    bool _polling = false;
};
