/*
 * Holds one agreement record that load fills and sign replaces. The two never overlap: load
 * refuses to start while signing, and canSign is false while a load runs. Both pass replies
 * through parse before storing them, and both check after each wait that the object still exists
 * and is open. _stale links them: sign sets it when the record shown can no longer be relied on,
 * and only a successful load clears it.
 */
#include "core/agreements/employee_agreement.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

#include <exception>

namespace agreements {

// Rethrows to learn the type, so the pointer must not be null. Anything other than an
// ApiException, such as a malformed reply, is no refusal.
bool refusesReading(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() == 401 || error.status() == 403 || error.status() == 404;
    } catch (...) {
        return false;
    }
}

bool validTypedName(const QString &typedName) {
    // Counts UTF-16 units after trimming: " A " has length 1 and is refused.
    const qsizetype length = typedName.trimmed().size();
    return length >= 2 && length <= 255;
}

} // namespace agreements

EmployeeAgreement::EmployeeAgreement(Session &session, int64_t agreementId, QObject *parent)
    : QObject(parent), _session(&session), _agreementId(agreementId) {}

EmployeeAgreement::~EmployeeAgreement() = default;

QString EmployeeAgreement::path() const {
    return QLatin1String(agreements::kAgreementsPath) + QLatin1Char('/') + QString::number(_agreementId);
}

bool EmployeeAgreement::open() const { return !_disposed && _session && !_session->isClosed(); }

bool EmployeeAgreement::canSign() const {
    return open() && !_loading && !_signing && !_stale && JsonValues(_agreement).flag("can_sign");
}

void EmployeeAgreement::notify() {
    if (open()) Q_EMIT changed();
}

// Invalidating the generation as well makes a load still waiting return without touching the
// state.
void EmployeeAgreement::dispose() {
    _disposed = true;
    _generation.invalidate();
}

Json EmployeeAgreement::parse(const Json &reply) const {
    const Json record = JsonValues(reply).obj("agreement");
    const Json &revision = JsonValues(record).value("revision");
    const Json &body = JsonValues(record).value("body_html");
    // The id compares by value, whether the server wrote it as a number or as text.
    const Json &id = JsonValues(record).value("id");
    const bool sameId = !id.is_null() && api::tryParseInteger(json::textForm(id)) == _agreementId;
    // The order matters: get_ref throws the JSON library's own type error on a non-string, so
    // is_string has to come first.
    if (!sameId || !revision.is_string() || revision.get_ref<const std::string &>().empty() || !body.is_string())
        throw FormatException(QString::fromLatin1(agreements::kNotLoaded));
    return record;
}

QCoro::Task<> EmployeeAgreement::load() {
    if (!open() || _signing) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    // A second load may start while the first waits. The newer number makes the first one's reply
    // and error be ignored.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    _agreement = Json::object();
    notify();
    const auto current = [&] { return self && self->open() && self->_generation.isCurrent(generation); };
    try {
        auto reading = session->client().request(path());
        const Json reply = co_await std::move(reading);
        if (current()) {
            _agreement = parse(reply);
            // Reached only when parse accepted the reply, so a failed reload keeps signing
            // refused.
            _stale = false;
        }
    } catch (...) {
        if (current()) _error = api::errorText(std::current_exception());
    }
    // An overtaken load leaves _loading alone, since the flag now belongs to the newer one.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    notify();
}

QCoro::Task<> EmployeeAgreement::sign(QString typedName, bool accepted) {
    if (!canSign()) co_return;
    const QString name = typedName.trimmed();
    if (!accepted || !agreements::validTypedName(name)) {
        _error = QString::fromLatin1(agreements::kEnterName);
        notify();
        co_return;
    }
    QPointer self(this);
    QPointer<Session> session = _session;
    _signing = true;
    _error.clear();
    _message.clear();
    notify();
    // Copied before the wait, because _agreement is replaced by the fresh record before the two
    // revisions are compared.
    const QString revision = JsonValues(_agreement).text("revision");
    const QString signPath = path() + QStringLiteral("/sign");
    // Tells a failure of the second read, after which signing may simply be tried again, from one
    // after the write began.
    bool sent = false;
    std::exception_ptr failure;
    try {
        auto rereading = session->client().request(path());
        const Json fresh = co_await std::move(rereading);
        if (!self || !open()) {
            if (self) _signing = false;
            co_return;
        }
        const Json record = parse(fresh);
        _agreement = record;
        if (JsonValues(record).text("revision") != revision) {
            // The newer text is already in _agreement and gets shown, but the mark keeps canSign
            // false until load runs.
            _stale = true;
            throw FormatException(QString::fromLatin1(agreements::kDocumentChanged));
        }
        if (!JsonValues(record).flag("can_sign")) {
            _message = QString::fromLatin1(agreements::kAlreadySigned);
        } else {
            // From here on the signature counts as sent. A write of its own: every attempt goes out
            // under a fresh request id, and an attempt in doubt is never resent (the record goes
            // stale instead).
            sent = true;
            BusinessWrite write;
            BusinessWriteOptions options{
                .body = Json{{"typed_name", name.toStdString()}, {"accepted", true}, {"revision", revision.toStdString()}}};
            const Json reply = co_await write.run(session->client(), signPath, std::move(options));
            if (!self || !open()) {
                if (self) _signing = false;
                co_return;
            }
            const Json signedRecord = parse(reply);
            // Stored before the signed_at check, so the server's latest record is shown even when
            // the signature is not confirmed.
            _agreement = signedRecord;
            if (JsonValues(signedRecord).text("signed_at").isEmpty())
                throw ApiException(200, QStringLiteral("invalid_response"), QString::fromLatin1(agreements::kNotConfirmed));
            _message = QString::fromLatin1(agreements::kSigned);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && open()) {
        // A 403 to the write marks the record stale and, through refusesReading, empties it too. A
        // network error in the second read leaves both the mark and the record as they were.
        _stale = _stale || sent;
        _error = sent && business::isUncertainBusinessWrite(failure) ? QString::fromLatin1(agreements::kSignUncertain)
                                                                     : api::errorText(failure);
        if (agreements::refusesReading(failure)) _agreement = Json::object();
    }
    _signing = false;
    notify();
}
