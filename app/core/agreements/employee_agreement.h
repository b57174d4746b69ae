#pragma once
// One agreement the workspace issued to the employee for signature: its complete document, read
// from the server, and the employee's signature on it (a typed full name and an explicit
// acceptance).
//
// Signing is guarded twice. The document is read again just before signing, and the signature is
// sent only for the very revision the employee read; a newer revision is shown instead and signing
// waits for a reload. Once the signature has been sent, any outcome short of a confirmed record
// (no reply, a server error, an unreadable reply, a reply without "signed_at", even a refusal)
// marks the record stale: signing stays refused until a reload shows what the server recorded.
// Each attempt goes out under a fresh request id, never a resend under the old one.
//
//     auto *agreement = new EmployeeAgreement(session, 4, page);
//     connect(agreement, &EmployeeAgreement::changed, page, &Page::redraw);
//     async::spawn(agreement->load());
//     ... async::spawn(agreement->sign(name, accepted));   // when canSign()

#include "core/base/async.h"
#include "core/base/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <qcoro/qcorotask.h>

class Session;

namespace agreements {

inline constexpr auto kAgreementsPath = "/api/v1/me/agreements";
inline constexpr auto kNotLoaded = "The complete agreement could not be loaded.";
inline constexpr auto kEnterName = "Enter your full name and confirm that you agree before signing.";
inline constexpr auto kDocumentChanged = "The document changed. Reload and review this version before signing.";
inline constexpr auto kAlreadySigned = "This agreement has already been signed.";
inline constexpr auto kSigned = "Agreement signed. Your signed record is available below.";
inline constexpr auto kNotConfirmed = "The signing result could not be confirmed.";
inline constexpr auto kSignUncertain =
    "The signing result could not be confirmed. Reload to check the recorded signature before trying again.";

// The typed name a signature accepts: 2 to 255 characters once surrounding white space is removed.
bool validTypedName(const QString &typedName);
// Whether the server refused the read itself (401, 403, 404): what was shown goes.
bool refusesReading(const std::exception_ptr &failure);

} // namespace agreements

class EmployeeAgreement : public QObject {
    Q_OBJECT
public:
    EmployeeAgreement(Session &session, int64_t agreementId, QObject *parent = nullptr);
    ~EmployeeAgreement() override;

    int64_t agreementId() const { return _agreementId; }
    // "/api/v1/me/agreements/" followed by the id.
    QString path() const;

    // The record shown; empty at first, while a load runs and after a refused read.
    const Json &agreement() const { return _agreement; }
    const QString &error() const { return _error; }
    // The last outcome of signing; loads leave it as it is.
    const QString &message() const { return _message; }
    bool loading() const { return _loading; }
    bool signing() const { return _signing; }
    // The record shown must be reloaded before signing is possible again.
    bool stale() const { return _stale; }
    bool disposed() const { return _disposed; }
    // A loaded, current, unsigned record, nothing running, no stale mark, the session open.
    bool canSign() const;

    // The reply's "agreement" map when its "id" is this agreement's, its "revision" non-empty text
    // and its "body_html" text; otherwise FormatException kNotLoaded.
    Json parse(const Json &reply) const;

    // Reads the agreement. Refused (does nothing) once disposed, with the session closed or while
    // signing. Never fails: a failure becomes error().
    QCoro::Task<> load();
    // Records the signature (see the top of this file). Does nothing unless canSign(). Never fails.
    QCoro::Task<> sign(QString typedName, bool accepted);

    // No result is applied and nothing is notified afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool open() const;
    void notify();

    QPointer<Session> _session;
    const int64_t _agreementId;
    Json _agreement = Json::object();
    QString _error;
    QString _message;
    bool _loading = false;
    bool _signing = false;
    bool _stale = false;
    bool _disposed = false;
    async::Generation _generation;
};
