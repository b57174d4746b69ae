#pragma once
// Approving another device's sign-in: that device shows a QR code naming a pending sign-in; this
// account reads the code, fetches the sign-in's details, and approves or declines it while the code
// is still valid.
//
// One check or decision at a time (busy). Every scan and the disposal start a new generation, so a
// late reply of an older check is dropped. The countdown runs on the clock's elapsed time from the
// check's reply, so a change of the wall clock neither ends a code early nor keeps it open.
//
// A decision counts as sent once its request goes out: any failure after that (a time-out, a
// refusal, a reply without "ok") may have been applied, so the model says to check the other device
// and does not offer the decision again.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ClockTimer;
class Session;

namespace qr_approval {

inline constexpr auto kCodePrefix = "ORVEL-LOGIN:";
// The longest life a pending sign-in may claim, in seconds.
inline constexpr int kLongestLifeSeconds = 600;

// The token a sign-in code names, when the trimmed text is "ORVEL-LOGIN:" and 32 to 256 characters
// of A-Z, a-z, 0-9, "_" and "-"; otherwise none.
std::optional<QString> orvelLoginToken(const QString &text);
// The reply's "expires_in" (a number or its text) as whole seconds, rounded down; 0 when it is not
// a finite number.
int64_t qrExpirySeconds(const Json &reply);
// The path of a pending sign-in, and of a decision on it ("approve" or "reject").
QString checkPath(const QString &token);
QString decisionPath(const QString &token, bool approve);

} // namespace qr_approval

class QrApproval : public Notifier {
    Q_OBJECT
public:
    static constexpr auto kNotACode = "This is not a Orvel sign-in code.";
    static constexpr auto kApproved = "Sign-in approved";
    static constexpr auto kDeclined = "Sign-in declined";
    static constexpr auto kCheckOtherDevice = "Check the other device";

    explicit QrApproval(Session &session, QObject *parent = nullptr);
    ~QrApproval() override;

    // The workspace's record of the sign-in the code names; empty before a check succeeded.
    const Json &pendingSignIn() const { return _pending; }
    const QString &error() const { return _error; }
    // kApproved, kDeclined or kCheckOtherDevice once decided; empty before.
    const QString &result() const { return _result; }
    const QString &token() const { return _token; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }

    // Whole seconds until the code expires, 0..600; 0 without a code.
    int remaining() const;
    bool canDecide() const;
    // A sign-in is loaded and not decided yet.
    bool reviewing() const { return !_pending.empty() && _result.isEmpty(); }
    bool finished() const { return !_result.isEmpty(); }

    // Checks a code and fetches the sign-in it names (nothing while busy or once disposed).
    QCoro::Task<> scan(QString code);
    QCoro::Task<> decide(bool approve);
    // Final: the countdown stops, late replies are dropped, nothing notifies any more.
    void dispose();

private:
    void tick();
    void stopCountdown();
    void notify();
    bool sessionOpen() const;

    QPointer<Session> _session;
    Json _pending = Json::object();
    QString _error;
    QString _result;
    QString _token;
    bool _busy = false;
    bool _disposed = false;
    async::Generation _generation;
    // On the clock's elapsed time.
    std::optional<qint64> _expiresAtMs;
    ClockTimer *_countdown = nullptr;
};
