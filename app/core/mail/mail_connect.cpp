/*
 * Builds the requests that find, test and connect an outside mailbox, and holds the form they are
 * made from. The free functions check and convert text without keeping state; the MailConnect
 * object keeps the fields, the provider list, the choice and the outcome. load and submit share
 * one busy flag, so a call made while either is waiting returns at once. After a wait they check
 * that the form still exists before they touch its members.
 */
#include "core/mail/mail_connect.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"

namespace mail_connect {

QString providersPath(const QString &address) {
    return mail::path(QStringLiteral("providers?address=")) + query::component(address.trimmed());
}

QString invalidMessage() { return QStringLiteral("Enter your email, password and valid incoming server settings."); }

// The number and the digit check must both hold: "70000" passes as digits but fails the range, and
// a blank text fails because the check starts out false for it.
std::optional<int> port(const QString &text) {
    const std::optional<int64_t> number = api::tryParseInteger(text.toStdString());
    // Only decimal digits: "0x3e1" or "+993" are not what a user means by a port.
    bool digits = !text.trimmed().isEmpty();
    // isDigit also accepts digits of other scripts, so the bound on the code point keeps just the
    // ASCII ones.
    for (const QChar c : text.trimmed()) digits = digits && c.isDigit() && c.unicode() < 128;
    if (!number || !digits || *number < 1 || *number > 65535) return std::nullopt;
    return int(*number);
}

std::optional<Json> connectionBody(const Fields &fields, int64_t providerId) {
    const std::optional<int> imapPort = port(fields.imapPort);
    if (!fields.address.trimmed().contains(QLatin1Char('@')) || fields.password.isEmpty() ||
        fields.imapHost.trimmed().isEmpty() || !imapPort) {
        return std::nullopt;
    }
    const std::optional<int64_t> smtpPort = api::tryParseInteger(fields.smtpPort.toStdString());
    Json body{{"address", fields.address.trimmed().toStdString()},
              {"display_name", fields.displayName.trimmed().toStdString()},
              {"username", fields.username.trimmed().toStdString()},
              {"imap_host", fields.imapHost.trimmed().toStdString()},
              {"smtp_host", fields.smtpHost.trimmed().toStdString()},
              {"password", fields.password.toStdString()},
              {"imap_port", *imapPort},
              {"smtp_port", smtpPort ? Json(*smtpPort) : Json(nullptr)}};
    if (providerId > 0) body["provider_id"] = providerId;
    return body;
}

// Whatever was typed in these four fields is replaced, while the address, names and password stay
// as they are.
void apply(Fields &fields, const Json &settings) {
    const JsonValues values(settings);
    fields.imapHost = values.text("imap_host");
    fields.imapPort = values.text("imap_port");
    fields.smtpHost = values.text("smtp_host");
    fields.smtpPort = values.text("smtp_port");
}

// Trailing slashes are cut first, so a base that ends in "/" does not lead to a doubled slash in
// the address.
QUrl webSetupUrl(const QString &base) {
    QString address = base;
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return QUrl(address + QStringLiteral("/mail/connect"));
}

} // namespace mail_connect

MailConnect::MailConnect(Session &session, QObject *parent) : Notifier(parent), _session(&session) {}

// The choice is kept as an id and looked up in the loaded list, so an id the list does not hold
// gives the same empty object as custom settings.
Json MailConnect::selected() const {
    for (const Json &provider : _providers) {
        if (JsonValues(provider).number("id") == _provider) return provider;
    }
    return Json::object();
}

bool MailConnect::canConnect() const { return _provider == 0 || JsonValues(selected()).flag("can_connect_here"); }

QUrl MailConnect::webSetupUrl() const {
    return _session ? mail_connect::webSetupUrl(_session->client().base()) : QUrl();
}

QCoro::Task<> MailConnect::load(bool discover) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (_busy || !session) co_return;
    _busy = true;
    _error.clear();
    _information.clear();
    notifyChanged();
    // Read once before the first wait, so both requests ask about the same address even if the
    // user goes on typing.
    const QString address = _fields.address.trimmed();
    try {
        const Json reply = co_await session->client().request(mail_connect::providersPath(address));
        if (!self) co_return;
        _providers = JsonValues(reply).list("providers");
        // The new list may not hold the earlier choice, so it is dropped together with the old
        // list.
        _provider = 0;
        if (discover && !address.isEmpty()) {
            RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"address", address.toStdString()}}};
            const Json found = co_await session->client().request(QLatin1String(mail_connect::kDiscoverPath), std::move(options));
            if (!self) co_return;
            if (JsonValues(found).flag("found")) {
                mail_connect::apply(_fields, found);
                _information = QStringLiteral("Server settings found. Review them before connecting.");
            } else {
                _information = QStringLiteral("Enter your mail server settings below.");
            }
        }
    } catch (...) {
        if (!self) co_return;
        // A failed discovery ends here too; the new provider list is already in place by then and
        // stays.
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    notifyChanged();
}

void MailConnect::choose(int64_t providerId) {
    _provider = providerId;
    // Going back to custom settings leaves the fields filled, so a provider's settings can serve
    // as a starting point.
    if (providerId > 0) mail_connect::apply(_fields, selected());
    notifyChanged();
}

QCoro::Task<bool> MailConnect::submit(bool test) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (_busy || !session) co_return false;
    _error.clear();
    _information.clear();
    // Checked before the busy flag is set, so an incomplete form gets its message without a
    // request.
    const std::optional<Json> body = mail_connect::connectionBody(_fields, _provider);
    if (!body) {
        _error = mail_connect::invalidMessage();
        notifyChanged();
        co_return false;
    }
    _busy = true;
    notifyChanged();
    bool connected = false;
    try {
        if (test) {
            RequestOptions options{.method = QStringLiteral("POST"), .body = *body, .timeout = mail_connect::kConnectTimeout};
            const Json reply = co_await session->client().request(QLatin1String(mail_connect::kTestPath), std::move(options));
            if (!self) co_return false;
            const JsonValues values(reply);
            // A test reports through the information text and still returns false, so a caller
            // that closes the form on true keeps it open.
            _information = values.text("detail");
            if (values.flag("already_connected")) _information += QStringLiteral("\nThis mailbox is already connected.");
        } else {
            BusinessWriteOptions options{.body = *body, .timeout = mail_connect::kConnectTimeout};
            co_await _connect.run(session->client(), QLatin1String(mail_connect::kConnectPath), std::move(options));
            // The write has succeeded by now, so the answer is true even though the form is gone.
            if (!self) co_return true;
            connected = true;
        }
    } catch (...) {
        if (!self) co_return false;
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    notifyChanged();
    co_return connected;
}
