/*
 * Drives the form of one accounting document, new or existing, from loading to saving. initialize
 * loads what the device kept, fetches the references and lets prepare build the starting values
 * and lay the kept ones over them; only then can editable be true. set and line change the values,
 * and set looks up the exchange rate again when a field it depends on changes. save validates the
 * values, builds the body with payload and submits it. A stale draft refuses to save until
 * startFresh has taken up the server's record again.
 */
#include "core/finance_documents/finance_document_draft.h"

#include "core/finance_documents/finance_document_requests.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/business_common/business.h"
#include "core/finance_draft/finance_drafts.h"
#include "core/net/api_client.h"
#include "core/social_drafts/social_drafts.h"

#include <QDate>
#include <QPointer>
#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

QString draftText(const char *text) { return QString::fromUtf8(text); }

// The header keys of each kind, in the order the body carries them.
const std::vector<std::string> &headerKeys(FinanceDocument kind) {
    // Indexed by the enum's number, so the four lists must stay in the order of its values. A key
    // missing here is not sent for a new document, even if the form holds it.
    static const std::array<std::vector<std::string>, 4> kKeys{{
        {"date", "description", "reference", "paying_entity_id", "currency_id", "exchange_rate"},
        {"payment_type", "payment_date", "bank_account_id", "exchange_rate", "reference", "description", "payee_name",
         "remarks", "supplier_id", "bank_amount", "bank_charge", "bank_charge_account_id"},
        {"receipt_type", "receipt_date", "bank_account_id", "exchange_rate", "reference", "description", "payer_name",
         "remarks", "client_id", "bank_amount"},
        {"from_bank_account_id", "to_bank_account_id", "amount", "to_amount", "fx_bearer", "transfer_date",
         "receive_date", "remarks"},
    }};
    return kKeys[static_cast<size_t>(kind)];
}

// The keys of a line the server takes; labels stay on the device.
constexpr std::array kLineKeys{"account_id",         "debit",           "credit",           "memo",
                               "amount",             "description",     "reporting_unit_id", "business_unit_id",
                               "segment_id",         "purchase_invoice_id", "supplier_memo_id", "client_invoice_id",
                               "sales_memo_id"};

// Keys of the values that are never sent as they are: the lines and the revision have their own
// rules, and labels are only for display.
bool ownKey(const std::string &key) {
    if (key == "lines" || key == "revision" || key == "post_now") return true;
    constexpr std::string_view label = "_label";
    // The length is checked first because the subtraction is unsigned and would wrap for a key
    // shorter than the suffix. "party_label" matches, "label" does not.
    return key.size() >= label.size() && key.compare(key.size() - label.size(), label.size(), label) == 0;
}

bool isHeaderKey(FinanceDocument kind, const std::string &key) {
    for (const std::string &header : headerKeys(kind)) {
        if (header == key) return true;
    }
    return false;
}

// The text form of a value, as the readers give it (an integer id as its digits).
QString textOf(const Json &value) {
    // The value is wrapped in a one-field object because the readers take a key, so ids and
    // amounts get the same text form here as elsewhere in the form.
    const Json holder = {{"v", value}};
    return JsonValues(holder).text("v");
}

// A key whose text form is empty counts as absent, just like a missing one; payload relies on this
// to tell a filled field from a cleared one.
bool present(const Json &values, const std::string &key) {
    const auto found = values.find(key);
    return found != values.end() && !textOf(*found).isEmpty();
}

RequestOptions exact() {
    RequestOptions options;
    options.exactNumbers = true;
    return options;
}

} // namespace

// ---- Construction ----

std::shared_ptr<FinanceDocumentDraft> FinanceDocumentDraft::of(Session &session, FinanceDocument kind,
                                                               std::optional<int64_t> recordId) {
    // The name comes from the kind and record id alone, so two screens that open the same document
    // ask for the same draft.
    const QString name = finance_draft::recordName(draftId(kind, recordId));
    const std::function<FinanceDocumentDraft *()> make = [&session, kind, recordId] {
        return new FinanceDocumentDraft(session, kind, recordId);
    };
    return FinanceDrafts::of(session).draftOf<FinanceDocumentDraft>(name, make);
}

// Payment 42 gives "payments-42" and a payment not yet saved gives "payments-new", so there is one
// name for new documents of each kind.
QString FinanceDocumentDraft::draftId(FinanceDocument kind, std::optional<int64_t> recordId) {
    return finance_document::segment(kind) + QLatin1Char('-') +
           (recordId ? QString::number(*recordId) : QStringLiteral("new"));
}

// The suffix keeps an action on a record apart from the edit of the same record:
// "payments-42-action" beside "payments-42".
QString FinanceDocumentDraft::actionDraftId(FinanceDocument kind, int64_t recordId) {
    return finance_document::segment(kind) + QLatin1Char('-') + QString::number(recordId) + QStringLiteral("-action");
}

Json FinanceDocumentDraft::blankLine() {
    return {{"account_id", nullptr}, {"debit", "0"}, {"credit", "0"},
            {"amount", ""},          {"memo", ""},   {"description", ""}};
}

FinanceDocumentDraft::FinanceDocumentDraft(Session &session, FinanceDocument kind, std::optional<int64_t> recordId,
                                           QObject *parent)
    : FinanceDraft(session, draftId(kind, recordId), parent), _kind(kind), _recordId(recordId) {}

// ---- Reading the form ----

Json FinanceDocumentDraft::lines() const { return api::rows(JsonValues(values()).value("lines")); }

// Finds the chosen account in the references by the text form of its id. The result is an empty
// object when nothing is chosen or the id is not in the list, and validate treats both as no
// selection.
Json FinanceDocumentDraft::bank(const QString &key) const {
    const QString id = JsonValues(values()).text(key.toStdString());
    if (id.isEmpty()) return Json::object();
    const Json banks = JsonValues(_references).list(_kind == FinanceDocument::Transfers ? "banks" : "bank_accounts");
    for (const Json &bank : banks) {
        if (bank.is_object() && JsonValues(bank).text("id") == id) return bank;
    }
    return Json::object();
}

// A journal names its currency itself, a transfer takes that of the sending account, and payments
// and receipts take that of their bank account. The result is empty while the choice cannot be
// found in the references.
QString FinanceDocumentDraft::currency() const {
    switch (_kind) {
    case FinanceDocument::Journals: {
        const QString id = JsonValues(values()).text("currency_id");
        if (id.isEmpty()) return {};
        for (const Json &item : JsonValues(_references).list("currencies")) {
            if (item.is_object() && JsonValues(item).text("id") == id) return JsonValues(item).text("code");
        }
        return {};
    }
    case FinanceDocument::Transfers:
        return JsonValues(bank(QStringLiteral("from_bank_account_id"))).text("currency_code");
    case FinanceDocument::Payments:
    case FinanceDocument::Receipts:
        break;
    }
    return JsonValues(bank(QStringLiteral("bank_account_id"))).text("currency_code");
}

// Journals and transfers have no such type and count as one-time. For payments and receipts the
// answer decides whether validate demands an account on every line.
bool FinanceDocumentDraft::oneTime() const {
    if (_kind == FinanceDocument::Payments) return JsonValues(values()).text("payment_type") == u"one_time";
    if (_kind == FinanceDocument::Receipts) return JsonValues(values()).text("receipt_type") == u"one_time";
    return true;
}

bool FinanceDocumentDraft::revising() const {
    const QString status = JsonValues(_record).text("status");
    return status == u"posted" || status == u"in_transit";
}

bool FinanceDocumentDraft::canPost() const {
    const Session *account = session();
    return account && account->can(finance_document::postGate(_kind));
}

// Four conditions come before the permission: the base draft allows edits, prepare has finished,
// the draft is not stale, and no finished save is still held as the result. save and refreshRate
// both ask here first, so a change to this rule changes them too.
bool FinanceDocumentDraft::editable() const {
    if (!FinanceDraft::editable() || !_ready || _stale || !result().empty()) return false;
    const Session *account = session();
    return account && account->can(editing() ? finance_document::editGate(_kind) : finance_document::createGate(_kind));
}

// ---- Loading ----

QString FinanceDocumentDraft::today() const {
    // The local calendar day by the session's clock, which can differ from the UTC day around
    // midnight.
    return session()->clock().now().toLocalTime().date().toString(Qt::ISODate);
}

// Starting values of a new document; they need _references to be set already, because a journal
// takes its currency and paying entity from there. Some keys are set for every kind, such as
// fx_bearer, yet payload sends only those listed for the kind.
Json FinanceDocumentDraft::defaults() const {
    Json start = Json::object();
    start[finance_document::dateKey(_kind).toStdString()] = today().toStdString();
    start["exchange_rate"] = "1";
    start["bank_charge"] = "0";
    if (_kind == FinanceDocument::Payments) start["payment_type"] = "one_time";
    if (_kind == FinanceDocument::Receipts) start["receipt_type"] = "one_time";
    if (_kind == FinanceDocument::Journals) {
        const JsonValues references(_references);
        start["currency_id"] = references.value("main_currency_id");
        start["paying_entity_id"] = references.value("default_paying_entity_id");
    }
    start["fx_bearer"] = "receiver";
    Json lines = Json::array({blankLine()});
    // A journal starts with two lines, the fewest validate accepts for it.
    if (_kind == FinanceDocument::Journals) lines.push_back(blankLine());
    start["lines"] = std::move(lines);
    return start;
}

Json FinanceDocumentDraft::editStart(const Json &record) const {
    const JsonValues read(record);
    // Every key the server sends is kept, also those this form does not show: they go back as they came.
    Json start = read.obj("edit");
    // The revision stands beside the editable values in the record and is copied in among them.
    // prepare compares it with the server's later on, and payload sends it back.
    start["revision"] = read.value("revision");
    // Labels are only shown; ownKey keeps them out of the extra keys payload returns to the
    // server.
    start["party_label"] = read.text(_kind == FinanceDocument::Payments ? "supplier" : "client").toStdString();
    start["bank_charge_account_label"] = read.text("bank_charge_account").toStdString();
    return start;
}

QString FinanceDocumentDraft::recordPath() const { return finance_document::recordPath(_kind, *_recordId); }

QCoro::Task<Json> FinanceDocumentDraft::fetchRecord() {
    const Json reply = co_await session()->client().request(recordPath(), exact());
    co_return JsonValues(reply).obj(finance_document::recordKey(_kind).toStdString());
}

QCoro::Task<> FinanceDocumentDraft::initialize() {
    // A second call during a running load does nothing; once the load has ended, even in failure,
    // the flag is cleared and another call can try again.
    if (_initializing || closed()) co_return;
    // The draft can be destroyed while a request is awaited, so self is checked before any member
    // is touched again.
    QPointer self(this);
    _initializing = true;
    std::exception_ptr failure;
    try {
        // The device's copy is loaded first, because prepare reads it through values() when it
        // lays the kept values over the starting ones.
        co_await load(Json::object());
        if (!self) co_return;
        if (!closed()) {
            setLoading(true);
            notify();
            const Json references =
                co_await session()->client().request(finance_document::path(_kind) + QStringLiteral("/references"),
                                                     exact());
            if (!self) co_return;
            if (!closed()) co_await prepare(api::object(references));
        }
    } catch (...) {
        // The failure is kept and shown below, so that success and failure share the same clearing
        // of the loading state.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A broken device copy already says so, with the offer to discard it.
    if (failure && !closed() && !broken()) setError(api::errorText(failure));
    setLoading(false);
    _initializing = false;
    notify();
}

// Builds the starting values and merges the device's copy into them. It throws when the server no
// longer lets the record be edited, which leaves _ready as it was; initialize turns the exception
// into the error text.
QCoro::Task<> FinanceDocumentDraft::prepare(Json references) {
    QPointer self(this);
    _references = std::move(references);
    Json start;
    if (editing()) {
        Json record = co_await fetchRecord();
        if (!self || closed()) co_return;
        if (!JsonValues(record).flag("can_edit")) throw FormatException(draftText(kCannotEdit));
        _record = std::move(record);
        start = editStart(_record);
    } else {
        start = defaults();
    }
    // Copied before the kept values go in, so the baseline holds the plain starting state. payload
    // compares against it to find cleared fields, and startFresh returns to it.
    _baseline = social_drafts::copy(start);
    // What the device kept wins over the starting values.
    const Json &restored = values();
    // The merge works on top-level keys: a kept reference "B" replaces a starting "A", a key the
    // device lacks keeps its starting value, and kept lines replace the whole list instead of
    // being joined line by line.
    for (auto it = restored.begin(); it != restored.end(); ++it) start[it.key()] = it.value();
    setValues(std::move(start));
    _ready = true;
    // New documents have no revision to compare, and a submission still pending keeps its values
    // and result untouched.
    if (!editing() || pending()) co_return;
    if (!result().empty()) {
        // The earlier save finished: the next edit starts from the server's record.
        setResult(Json::object());
        setValues(social_drafts::copy(_baseline));
        co_await persist();
        co_return;
    }
    // The kept values carry the revision the edit began on. If that is 3 and the server's record
    // is now at 4, the draft turns stale, which makes editable false and stops save until
    // startFresh.
    if (JsonValues(values()).text("revision") != JsonValues(_record).text("revision")) {
        _stale = true;
        setError(draftText(kChanged));
    }
}

// ---- Editing ----

void FinanceDocumentDraft::set(const QString &key, const Json &value) {
    const std::string name = key.toStdString();
    update([&name, &value](Json &values) { values[name] = value; });
    // The rate depends on the date and on the currency or bank account. The value is stored first,
    // because refreshRate reads the form and not the argument.
    if (key == finance_document::dateKey(_kind) || key == u"bank_account_id" || key == u"currency_id") {
        async::spawn(refreshRate());
    }
}

void FinanceDocumentDraft::line(int row, const QString &key, const Json &value) {
    const auto found = values().find("lines");
    // A row outside the list, or a missing list, is ignored before update is called, so a late
    // edit of a removed line changes nothing.
    if (row < 0 || found == values().end() || !found->is_array() || row >= static_cast<int>(found->size())) return;
    const std::string name = key.toStdString();
    // In place: a keystroke in one line of a long journal touches that line alone.
    update([row, &name, &value](Json &values) {
        Json &lines = values["lines"];
        if (!lines.is_array() || row >= static_cast<int>(lines.size())) return;
        Json &line = lines[static_cast<size_t>(row)];
        if (!line.is_object()) line = Json::object();
        line[name] = value;
        // The choices form a chain of reporting unit, business unit and segment. A new reporting
        // unit clears the two below it with their labels, and a new business unit clears only the
        // segment, so a line never keeps a choice made under another parent.
        if (name == "reporting_unit_id") {
            line.erase("business_unit_id");
            line.erase("business_unit_label");
        }
        if (name == "reporting_unit_id" || name == "business_unit_id") {
            line.erase("segment_id");
            line.erase("segment_label");
        }
    });
}

QCoro::Task<> FinanceDocumentDraft::refreshRate() {
    if (_kind == FinanceDocument::Transfers || !editable()) co_return;
    QPointer self(this);
    // Raised before the early exits below, so that each later change overtakes a lookup still
    // running, even when it needs no request itself. If lookup 1 answers after lookup 2 began, its
    // number no longer matches and the reply is dropped.
    const int generation = ++_rateGeneration;
    const JsonValues read(values());
    const QString date = read.text(finance_document::dateKey(_kind).toStdString());
    const bool byCurrency = _kind == FinanceDocument::Journals;
    const char *selectorKey = byCurrency ? "currency_id" : "bank_account_id";
    const QString selector = read.text(selectorKey);
    if (selector.isEmpty() || !business::validBusinessDate(date)) {
        // Nothing to look up: an older lookup still running must not keep the save waiting.
        if (_rateLoading) {
            _rateLoading = false;
            notify();
        }
        co_return;
    }
    // The main currency has the rate 1 by definition, so no request is made. A journal compares
    // its currency with the main one; payments and receipts read the flag of their bank account.
    const bool main = byCurrency
                          ? read.number("currency_id") == JsonValues(_references).number("main_currency_id")
                          : JsonValues(bank(QStringLiteral("bank_account_id"))).flag("is_main");
    if (main) {
        _rateLoading = false;
        update([](Json &values) { values["exchange_rate"] = "1"; });
        co_return;
    }
    // While this is set save refuses to start, and the rate is emptied so that the old currency's
    // or date's rate cannot be taken for the new one.
    _rateLoading = true;
    update([](Json &values) { values["exchange_rate"] = ""; });
    const QString path = finance_document::lookups(_kind) + QStringLiteral("/rate?") +
                         query::form({{QStringLiteral("date"), date}, {QString::fromLatin1(selectorKey), selector}});
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await session()->client().request(path, exact());
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken lookup leaves _rateLoading alone, because the newer call has already set or
    // cleared it.
    if (!self || closed() || generation != _rateGeneration) co_return;
    if (failure) {
        setError(api::errorText(failure));
    } else if (const Json &rate = JsonValues(reply).value("rate"); rate.is_null()) {
        // The rate stays empty after a failure or a missing rate, so validate asks for one until
        // it is filled in.
        setError(draftText(kNoRate));
    } else {
        // Exact decoding keeps the digits the server wrote: 0.000063, never 6.3e-05.
        const std::string text = JsonValues(reply).text("rate").toStdString();
        update([&text](Json &values) { values["exchange_rate"] = text; });
    }
    _rateLoading = false;
    notify();
}

// ---- Validation and the body ----

std::optional<QString> FinanceDocumentDraft::validate() const {
    const JsonValues read(values());
    if (!business::validBusinessDate(read.text(finance_document::dateKey(_kind).toStdString()))) {
        return QStringLiteral("Enter a valid document date.");
    }
    if (_kind == FinanceDocument::Transfers) {
        const Json from = bank(QStringLiteral("from_bank_account_id"));
        const Json to = bank(QStringLiteral("to_bank_account_id"));
        if (from.empty() || to.empty()) return QStringLiteral("Select the sending and receiving bank accounts.");
        if (read.text("from_bank_account_id") == read.text("to_bank_account_id")) {
            return QStringLiteral("Choose different source and destination accounts.");
        }
        if (!finance_draft::financePositive(read.text("amount"))) return QStringLiteral("Enter a positive transfer amount.");
        // The received amount is demanded only between accounts of different currencies; within
        // one currency to_amount may stay empty.
        if (JsonValues(from).text("currency_id") != JsonValues(to).text("currency_id") &&
            !finance_draft::financePositive(read.text("to_amount"))) {
            return QStringLiteral("Enter the amount received in the destination currency.");
        }
        return std::nullopt;
    }
    if (!finance_draft::financePositive(read.text("exchange_rate"))) return QStringLiteral("Enter a positive exchange rate.");
    const bool journal = _kind == FinanceDocument::Journals;
    if (!journal && bank(QStringLiteral("bank_account_id")).empty()) return QStringLiteral("Select a bank account.");
    const Json rows = lines();
    if (rows.size() < (journal ? 2U : 1U)) return QStringLiteral("Add the document lines.");
    // Lines of payments and receipts that are not one-time may go without an account, but still
    // need a positive amount.
    const bool accounts = journal || oneTime();
    int number = 0;
    for (const Json &line : rows) {
        const QString n = QString::number(++number);
        const JsonValues item(line);
        if (accounts && item.number("account_id") < 1) return QStringLiteral("Select an account for line ") + n + u'.';
        if (journal) {
            // Equal answers mean both sides are positive or neither is. Debit 100 with credit 0
            // passes, while 100 with 50 and 0 with 0 are both refused.
            if (finance_draft::financePositive(item.text("debit")) == finance_draft::financePositive(item.text("credit"))) {
                return QStringLiteral("Line ") + n + QStringLiteral(" needs either a debit or a credit.");
            }
        } else if (!finance_draft::financePositive(item.text("amount"))) {
            return QStringLiteral("Enter a positive amount for line ") + n + u'.';
        }
    }
    return std::nullopt;
}

// Builds the request body from the current values. Empty header fields are left out of a new
// document; on an edit, one that was filled in the baseline and is now empty goes out as null.
Json FinanceDocumentDraft::payload(bool postNow) const {
    const Json &current = values();
    Json body = Json::object();
    for (const std::string &key : headerKeys(_kind)) {
        if (key == "remarks") {
            // Remarks skip the test for emptiness, so emptied remarks reach the server as they
            // are.
            body[key] = JsonValues(current).value(key);
        } else if (present(current, key)) {
            body[key] = current.at(key);
        } else if (editing() && present(_baseline, key)) {
            // Cleared by the user: an absent key would leave the server's value as it was.
            body[key] = nullptr;
        }
    }
    if (editing()) {
        // What the record's editable values hold beyond this form's keys goes back as it came.
        const Json edit = JsonValues(_record).obj("edit");
        for (auto it = edit.begin(); it != edit.end(); ++it) {
            // Header keys are skipped because the loop above has settled them; copying them here
            // would put an emptied value back over the null that clears it.
            if (ownKey(it.key()) || isHeaderKey(_kind, it.key()) || !current.contains(it.key())) continue;
            body[it.key()] = current.at(it.key());
        }
        body["revision"] = JsonValues(current).value("revision");
    }
    // Transfers carry their amounts in the header and have no lines in the body.
    if (_kind != FinanceDocument::Transfers) {
        Json sent = Json::array();
        for (const Json &line : lines()) {
            Json item = Json::object();
            for (const char *key : kLineKeys) {
                // Fields with an empty text are dropped, but a "0" is text and is sent, so an
                // untouched debit or credit goes out as zero.
                if (present(line, key)) item[key] = line.at(key);
            }
            sent.push_back(std::move(item));
        }
        body["lines"] = std::move(sent);
    }
    body["post_now"] = postNow;
    return body;
}

// Tells a real save reply from something else: the record must have a positive integer id and a
// status. An id of 17 passes, while the text "17", a 0 or a reply without the record is refused.
bool FinanceDocumentDraft::accepts(FinanceDocument kind, const Json &reply) {
    const Json record = JsonValues(reply).obj(finance_document::recordKey(kind).toStdString());
    const Json &id = JsonValues(record).value("id");
    const bool numeric = id.is_number_integer() || id.is_number_unsigned();
    return numeric && JsonValues(record).number("id") > 0 && !JsonValues(record).text("status").isEmpty();
}

// ---- Saving ----

QCoro::Task<std::optional<Json>> FinanceDocumentDraft::save(bool postNow) {
    // Waits for nothing: during a rate lookup the save is simply not started, since the emptied
    // rate would fail validation anyway.
    if (!editable() || _rateLoading) co_return std::nullopt;
    if (postNow && !canPost()) co_return std::nullopt;
    if (const std::optional<QString> fault = validate()) {
        setError(*fault);
        notify();
        co_return std::nullopt;
    }
    QPointer self(this);
    const FinanceDocument kind = _kind;
    // An edit replaces the existing record at its own path with PUT; a new document is posted to
    // the path of its kind.
    FinanceSubmit how{.method = editing() ? QStringLiteral("PUT") : QStringLiteral("POST")};
    const QString path = editing() ? recordPath() : finance_document::path(_kind);
    // The check captures the kind by value and not the draft, so it does not depend on the draft
    // still existing when a reply comes in.
    std::optional<Json> reply = co_await submit([kind](const Json &sent) { return accepts(kind, sent); },
                                                payload(postNow), path, std::move(how));
    if (!self) co_return std::nullopt;
    // The server refuses a save over a revision that moved on with 409, whatever its wording.
    if (refusedStatus() == 409 && !closed()) {
        // This makes editable false, so another save cannot go out with the outdated revision;
        // startFresh clears it.
        _stale = true;
        notify();
    }
    co_return reply;
}

// Drops the current edits and begins again from the server's record or, for a new document, from
// the starting values. It does nothing while a submission is being sent or is pending, because its
// outcome still belongs to the present values.
QCoro::Task<> FinanceDocumentDraft::startFresh() {
    if (closed() || sending() || pending() || !_ready) co_return;
    QPointer self(this);
    if (editing()) {
        setLoading(true);
        notify();
        Json record;
        std::exception_ptr failure;
        // If the fetch fails, or the record may no longer be edited, the function returns before
        // _record, _baseline and _stale change, so the user's values stay and the step can be
        // repeated.
        try {
            record = co_await fetchRecord();
            if (self && !closed() && !JsonValues(record).flag("can_edit")) {
                throw FormatException(draftText(kNoLongerEditable));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        setLoading(false);
        if (closed()) co_return;
        if (failure) {
            setError(api::errorText(failure));
            notify();
            co_return;
        }
        _record = std::move(record);
        // The baseline moves together with the record; otherwise the next body would be compared
        // with fields of an older revision.
        _baseline = social_drafts::copy(editStart(_record));
        notify();
    }
    _stale = false;
    setResult(Json::object());
    // reset gets a copy, so later edits leave the baseline as it is.
    Json fresh = social_drafts::copy(_baseline);
    // The baseline of a new document may have been made on an earlier day, so its date is set to
    // the present one.
    if (!editing()) fresh[finance_document::dateKey(_kind).toStdString()] = today().toStdString();
    co_await reset(std::move(fresh));
}
