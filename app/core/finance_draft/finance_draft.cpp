#include "core/finance_draft/finance_draft.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/device_drafts/coalesced_draft_write.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/finance_draft/finance_drafts.h"
#include "core/net/api_client.h"
#include "core/net/request_id.h"
#include "core/store/storage.h"

#include <exception>
#include <utility>

namespace {

QString draftText(const char *text) { return QString::fromUtf8(text); }

// A value that is a map, as a map; anything else as an empty one.
Json mapOf(const Json &value) { return value.is_object() ? value : Json::object(); }

bool asciiDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// Digits, optionally a point and more digits: "12", "0.50"; not "1.", ".5", "1,000" or "1e3".
bool plainDecimal(QStringView text) {
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0) return asciiDigits(text);
    return asciiDigits(text.left(point)) && asciiDigits(text.mid(point + 1));
}

// The checks of a stored record; each failure is a FormatException with the user's line.
void checkRecord(const Json &record) {
    if (!record.is_object()) throw FormatException(draftText(FinanceDraft::kUnreadable));
    for (const char *member : {"values", "result", "pending"}) {
        const auto found = record.find(member);
        if (found != record.end() && !found->is_object()) throw FormatException(draftText(FinanceDraft::kUnreadable));
    }
    const auto held = record.find("pending");
    if (held == record.end()) return;
    const JsonValues pending(*held);
    const Json &key = pending.value("key");
    const Json &path = pending.value("path");
    const Json &method = pending.value("method");
    const bool complete = key.is_string() && !key.get<std::string>().empty() && path.is_string() &&
                          method.is_string() && pending.value("body").is_object() &&
                          finance_draft::validAction(json::toQString(path.get<std::string>()),
                                                     json::toQString(method.get<std::string>()));
    if (!complete) throw FormatException(draftText(FinanceDraft::kIncomplete));
}

// The request of a pending write, then the check of its reply: a reply the check refuses fails
// the held write's request, so the write stays uncertain and keeps its key. Money in the reply
// keeps its digits.
QCoro::Task<Json> pendingRequest(ApiClient *client, QString path, RequestOptions options,
                                 FinanceDraft::Accept accept) {
    options.exactNumbers = true;
    Json reply = co_await client->request(std::move(path), std::move(options));
    if (!accept || !accept(reply)) {
        throw ApiException(200, QStringLiteral("invalid_response"), draftText(FinanceDraft::kNotConfirmedReply));
    }
    co_return reply;
}

// Sends the pending write through the held write under the write's own key (held first, so that the
// held write neither makes a new key nor refuses it).
QCoro::Task<Json> sendWrite(ApiClient &client, BusinessWrite &write, const Json &pending, FinanceDraft::Accept accept) {
    const JsonValues read(pending);
    const QString path = read.text("path");
    const QString method = read.text("method");
    const Json body = read.obj("body");
    const QString signature = json::toQString(json::dump(Json::array({method.toStdString(), path.toStdString(), body})));
    write.hold(signature, read.text("key"));
    BusinessWrite::Start start = [client = &client, path, method, body,
                                  accept = std::move(accept)](const QString &requestId) {
        RequestOptions options{.method = method, .body = body, .requestId = requestId};
        return pendingRequest(client, path, std::move(options), accept);
    };
    return write.send(signature, std::move(start));
}

} // namespace

// ---- Construction and state ----

std::shared_ptr<FinanceDraft> FinanceDraft::of(Session &session, const QString &id) {
    const QString name = finance_draft::recordName(id);
    return FinanceDrafts::of(session).draft(name, [&session, id] { return new FinanceDraft(session, id); });
}

FinanceDraft::FinanceDraft(Session &session, QString id, QObject *parent)
    : FinanceDraft(session, id, finance_draft::recordName(id), parent) {}

FinanceDraft::FinanceDraft(Session &session, QString id, QString name, QObject *parent)
    : Notifier(parent), _session(&session), _id(std::move(id)), _name(std::move(name)) {
    _lastWrite.complete();
}

FinanceDraft::~FinanceDraft() {
    // An edit's device write still waiting takes the form as it was left.
    _deviceWrite.ownerGone();
}

Session *FinanceDraft::session() const { return _session; }

QString FinanceDraft::key() const { return _session ? _session->keyPrefix() + _name : _name; }

bool FinanceDraft::closed() const { return _disposed || !_session || _session->isClosed(); }

void FinanceDraft::notify() {
    if (closed()) return;
    notifyChanged();
}

bool FinanceDraft::editable() const { return !closed() && !_loading && !_sending && !_pending && !_broken; }

void FinanceDraft::dispose() { _disposed = true; }

void FinanceDraft::setValues(Json values) { _values = mapOf(values); }

void FinanceDraft::setResult(Json result) { _result = mapOf(result); }

Json FinanceDraft::snapshot() const {
    Json record = Json::object();
    record["values"] = _values;
    record["result"] = _result;
    if (_pending) record["pending"] = *_pending;
    return record;
}

// ---- Device copy ----

QCoro::Task<> FinanceDraft::tracked(QCoro::Task<> write) {
    QCoro::Task<> registered = _session->trackLocalWrite(std::move(write));
    async::Completer<> ended;
    _lastWrite = ended;
    // whenWritten() hears of the end, never of a failure: the write's caller hears of that.
    async::Completer<> outcome;
    async::completeWith(outcome, std::move(registered));
    async::spawn([](async::Completer<> outcome, async::Completer<> ended) -> QCoro::Task<> {
        try {
            co_await outcome.future();
        } catch (...) {
        }
        ended.complete();
    }(outcome, ended));
    return outcome.future();
}

QCoro::Task<> FinanceDraft::persist() {
    if (closed()) return async::done();
    // This write replaces an edit's write that has not started: it carries the same state or newer.
    _deviceWrite.superseded();
    // The record is taken now; the store runs the writes of the name in the order asked.
    return tracked(DeviceDraftStore::of(*_session).write(_name, snapshot()));
}

QCoro::Task<> FinanceDraft::whenWritten() const { return _lastWrite.future(); }

void FinanceDraft::persistSoon() {
    // A write waiting for its start takes this edit too.
    if (closed() || _deviceWrite.waiting()) return;
    async::spawn(persistTaken());
}

QCoro::Task<> FinanceDraft::persistTaken() {
    QPointer self(this);
    try {
        // Typing goes on for a moment: one write after a short quiet takes every keystroke of it, so
        // a large form is not copied and encoded at each key. Sign-out, quitting and a flush start
        // it at once.
        const DeviceDraftWrite options{.pause = kDevicePause};
        std::optional<QCoro::Task<>> write = _deviceWrite.ask(DeviceDraftStore::of(*_session), _name, options);
        if (write) co_await tracked(std::move(*write));
    } catch (...) {
        if (!self || closed()) co_return;
        _error = draftText(kDeviceWriteFailed) + api::errorText(std::current_exception());
        notify();
    }
}

// ---- Loading ----

QCoro::Task<> FinanceDraft::load(Json initial) {
    if (_loaded && !_broken) return async::done();
    QPointer self(this);
    return _load.run([self, initial = std::move(initial)]() -> QCoro::Task<> {
        return self ? self->loadOnce(initial) : async::done();
    });
}

QCoro::Task<> FinanceDraft::loadOnce(Json initial) {
    if (closed()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const QString name = _name;
    std::exception_ptr failure;
    Json record = Json::object();
    QString savedText;
    try {
        const DeviceDraftRecord found = co_await DeviceDraftStore::of(*session).read(name);
        if (found.state == DeviceDraftRecord::State::Unreadable) {
            // Read as it lies, for the user to copy; the draft store has just finished its writes.
            if (session) {
                const std::optional<QString> raw = co_await session->store().read(session->keyPrefix() + name);
                savedText = raw.value_or(QString());
            }
            throw FormatException(draftText(kUnreadable));
        }
        if (found.readable()) record = found.value;
        try {
            checkRecord(record);
        } catch (...) {
            savedText = json::toQString(json::dump(record));
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _initial = mapOf(initial);
    if (closed()) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    if (failure) {
        _broken = true;
        _savedText = savedText;
        _error = draftText(kRestoreFailed) + api::errorText(failure);
        _loading = false;
        notify();
        std::rethrow_exception(failure);
    }
    _broken = false;
    _savedText.clear();
    _message.clear();
    _error.clear();
    _pending.reset();
    _values = _initial;
    const JsonValues stored(record);
    const Json storedValues = stored.obj("values");
    for (auto it = storedValues.begin(); it != storedValues.end(); ++it) _values[it.key()] = it.value();
    _result = stored.obj("result");
    const Json held = stored.obj("pending");
    if (!held.empty()) {
        _pending = held;
        _message = draftText(kNeedsConfirmation);
    } else if (!record.empty() && _result.empty()) {
        _message = draftText(kRestored);
    }
    _loaded = true;
    _loading = false;
    notify();
}

QCoro::Task<> FinanceDraft::discardSaved() {
    if (closed() || !_broken) co_return;
    QPointer self(this);
    try {
        co_await tracked(DeviceDraftStore::of(*_session).remove(_name));
    } catch (...) {
        if (self && !closed()) {
            _error = draftText(kDiscardFailed) + api::errorText(std::current_exception());
            notify();
        }
        throw;
    }
    if (!self || closed()) co_return;
    _broken = false;
    _savedText.clear();
    _error.clear();
    _message.clear();
    _pending.reset();
    _values = _initial;
    _result = Json::object();
    _fieldErrors = Json::object();
    _loaded = true;
    notify();
}

// ---- Editing ----

void FinanceDraft::update(const Edit &edit) {
    if (!editable()) return;
    edit(_values);
    if (!_values.is_object()) _values = Json::object();
    _fieldErrors = Json::object();
    _message.clear();
    _error.clear();
    _result = Json::object();
    notify();
    persistSoon();
}

QCoro::Task<> FinanceDraft::reset(Json values) {
    if (!editable()) co_return;
    QPointer self(this);
    _values = mapOf(values);
    _fieldErrors = Json::object();
    _result = Json::object();
    _error.clear();
    _message.clear();
    co_await persist();
    if (self) notify();
}

// ---- Writes ----

QCoro::Task<std::optional<Json>> FinanceDraft::submit(Accept accept, Json body, QString path, FinanceSubmit options) {
    if (!editable()) co_return std::nullopt;
    if (!finance_draft::validAction(path, options.method)) throw FormatException(draftText(kInvalidAction));
    Json pending = Json::object();
    pending["path"] = path.toStdString();
    pending["method"] = options.method.toStdString();
    pending["body"] = mapOf(body);
    pending["key"] = net::newRequestId().toStdString();
    _pending = std::move(pending);
    co_return co_await retry(std::move(accept));
}

QCoro::Task<std::optional<Json>> FinanceDraft::retry(Accept accept) {
    if (closed() || _sending || !_pending) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    return sendPending(std::move(accept));
}

QCoro::Task<std::optional<Json>> FinanceDraft::sendPending(Accept accept) {
    QPointer self(this);
    // A shared draft stays live while its write runs, so a view opened meanwhile finds it sending.
    const std::shared_ptr<FinanceDraft> keep = weak_from_this().lock();
    _sending = true;
    _refusedStatus = 0;
    _message.clear();
    _error.clear();
    _fieldErrors = Json::object();
    notify();
    bool sent = false;
    std::exception_ptr failure;
    std::optional<Json> sending;
    try {
        co_await persist();
        if (!self) co_return std::nullopt;
        if (!closed()) {
            sending = *_pending;
            sent = true;
            // Checked inside the held write: a reply that does not confirm the write leaves it uncertain.
            const Json reply = co_await sendWrite(_session->client(), _write, *sending, std::move(accept));
            if (!self) co_return std::nullopt;
            if (!closed()) {
                _result = mapOf(reply);
                _pending.reset();
                try {
                    co_await persist();
                } catch (...) {
                    if (self) _pending = sending;
                    throw;
                }
                if (!self) co_return std::nullopt;
                _sending = false;
                notify();
                co_return reply;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    if (failure && !closed()) {
        _error = api::errorText(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &refused) {
            _fieldErrors = mapOf(refused.fields());
        } catch (...) {
        }
        if (sent && !business::isUncertainBusinessWrite(failure)) {
            try {
                std::rethrow_exception(failure);
            } catch (const ApiException &refused) {
                _refusedStatus = refused.status();
            } catch (...) {
            }
            _pending.reset();
            try {
                co_await persist();
            } catch (...) {
                if (self) _error += draftText(kUpdatedNotSaved);
            }
            if (!self) co_return std::nullopt;
        }
        if (_pending) _message = draftText(sent ? kUnconfirmed : kNotSent);
    }
    _sending = false;
    notify();
    co_return std::nullopt;
}

// ---- Exact decimals ----

namespace finance_draft {

QString recordName(const QString &id) { return QStringLiteral("finance.draft.") + id; }

bool validAction(const QString &path, const QString &method) {
    // A dot written as "%2e" is decoded by servers and proxies alike, so "%2e%2e" climbs as ".." does.
    return path.startsWith(QLatin1String("/api/v1/")) && !path.contains(QLatin1String("..")) &&
           !path.contains(QLatin1String("%2e"), Qt::CaseInsensitive) &&
           (method == QLatin1String("POST") || method == QLatin1String("PUT"));
}

QString financeSum(const QStringList &amounts) {
    decimal_text::Decimal total;
    total.whole = QStringLiteral("0");
    for (const QString &amount : amounts) {
        const QStringView text = QStringView(amount).trimmed();
        const QStringView magnitude = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
        if (!plainDecimal(magnitude)) continue;
        // The form is checked above; parse only reads it.
        if (const auto value = decimal_text::parse(text)) total = decimal_text::add(total, *value);
    }
    return total.text();
}

bool financePositive(const QString &amount) {
    if (!plainDecimal(amount)) return false;
    for (const QChar c : amount) {
        if (c != QLatin1Char('0') && c != QLatin1Char('.')) return true;
    }
    return false;
}

} // namespace finance_draft
