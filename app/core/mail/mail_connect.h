#pragma once
// Attaching an outside mailbox (IMAP in, SMTP out) to the workspace account: the workspace lists
// the providers it knows, discovers server settings for an address, tests a connection and stores
// the connected mailbox; this side collects the settings and calls those endpoints. A provider the
// workspace marks as not connectable from here is set up in the workspace's web application.
//
//     MailConnect form(session);
//     co_await form.load();                            // the providers for an empty address
//     form.fields().address = "ann@example.com";
//     co_await form.load(true);                        // and the settings found for it
//     if (co_await form.submit(false)) close(true);    // connected
//
// The connection is stored under an Idempotency-Key kept while its outcome is unknown, so a retry
// after a time-out that did connect makes no second connection.

#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/net/business_write.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace mail_connect {

inline constexpr auto kDiscoverPath = "/api/v1/mail/discover";
inline constexpr auto kTestPath = "/api/v1/mail/test-connection";
inline constexpr auto kConnectPath = "/api/v1/mail/connect";
// Testing and connecting may take the workspace a while to reach the mail servers.
inline constexpr std::chrono::milliseconds kConnectTimeout{60000};

// "/api/v1/mail/providers?address=" and the trimmed address, encoded.
QString providersPath(const QString &address);

// The form's texts, as typed.
struct Fields {
    QString address;
    QString displayName;
    QString password;
    QString username;
    QString imapHost;
    QString imapPort = QStringLiteral("993");
    QString smtpHost;
    QString smtpPort = QStringLiteral("465");
};

// "Enter your email, password and valid incoming server settings."
QString invalidMessage();
// The text as a whole number from 1 to 65535, or none.
std::optional<int> port(const QString &text);
// The connection body, or none when the address has no "@", the password is empty, the incoming
// server is blank or the incoming port is not a port. The password goes as typed; the outgoing
// port is null when it is not a whole number; "provider_id" only for a provider above 0.
std::optional<Json> connectionBody(const Fields &fields, int64_t providerId);
// Copies "imap_host", "imap_port", "smtp_host" and "smtp_port" of the settings into the fields
// (empty for a missing value).
void apply(Fields &fields, const Json &settings);
// The workspace's own page for mailboxes this form cannot connect: its base address and
// "/mail/connect".
QUrl webSetupUrl(const QString &base);

} // namespace mail_connect

class MailConnect : public Notifier {
    Q_OBJECT
public:
    explicit MailConnect(Session &session, QObject *parent = nullptr);

    mail_connect::Fields &fields() { return _fields; }
    const Json &providers() const { return _providers; }
    int64_t provider() const { return _provider; }
    // The chosen provider's record; an empty map for custom settings.
    Json selected() const;
    // Custom settings, or a provider the workspace lets this form connect.
    bool canConnect() const;
    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    const QString &information() const { return _information; }
    QUrl webSetupUrl() const;

    // Loads the providers for the address (the choice goes back to custom settings) and, when
    // asked and an address is given, the settings the workspace finds for it.
    QCoro::Task<> load(bool discover = false);
    // Chooses a provider (0: custom); a named one fills in its settings.
    void choose(int64_t providerId);
    // Tests (true) or connects (false); true once connected.
    QCoro::Task<bool> submit(bool test);

private:
    QPointer<Session> _session;
    mail_connect::Fields _fields;
    Json _providers = Json::array();
    int64_t _provider = 0;
    bool _busy = false;
    QString _error;
    QString _information;
    BusinessWrite _connect;
};
