/*
 * Runs one account's batch of payments to employees: it searches for people with pay owed, keeps
 * the chosen rows and the header in the draft's values, and sends them as one body. Edits go
 * through update(), and "rows" is keyed by employee id text; totals, checks and the body are
 * worked out from those values at each call. initialize() has to fetch the references first,
 * because the bank and its currency are looked up there. A batch may be deleted during a wait, so
 * its coroutines test a QPointer before touching a field, and late search and rate replies are
 * dropped by a generation number. save() validates, reads the owed pay again, validates once more
 * and then submits.
 */
#include "core/finance_payroll/payroll_batch.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/business_common/business.h"
#include "core/finance_draft/finance_drafts.h"
#include "core/net/api_client.h"
#include "core/social_drafts/social_drafts.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

QString said(const char *text) {
    return QString::fromUtf8(text);
}

// The text form a reader takes of a value: exact digits for money decoded exactly.
QString textOf(const Json &value) {
    return json::toQString(json::textForm(value));
}

// The result is a reference: when the record is a temporary, as in member(bank(), "currency_id"),
// it must be read or copied within the same expression.
const Json &member(const Json &record, const char *key) {
    return JsonValues(record).value(key);
}

QString withQuery(const QString &path, const query::Pairs &pairs) {
    return pairs.empty() ? path : path + QLatin1Char('?') + query::form(pairs);
}

// Every reply of the batch may carry money ("owed_total", "rate"): its numbers keep their digits.
QCoro::Task<Json> getExact(Session &session, QString path) {
    RequestOptions options;
    options.exactNumbers = true;
    return session.client().request(std::move(path), std::move(options));
}

QString employeesPath() {
    return QLatin1String(PayrollBatch::kPath) + QStringLiteral("/employees");
}

// The filters of a search or a select-all after its first pairs.
void addFilters(query::Pairs &pairs, const QString &reportingUnit, const QString &businessUnit) {
    // An empty id means no filter, so its pair is left out instead of being sent with an empty
    // value.
    if (!reportingUnit.isEmpty()) pairs.emplace_back(QStringLiteral("reporting_unit_id"), reportingUnit);
    if (!businessUnit.isEmpty()) pairs.emplace_back(QStringLiteral("business_unit_id"), businessUnit);
}

// Static, so that rowsOf() can hand out a reference that outlives the call.
const Json &emptyMap() {
    static const Json empty = Json::object();
    return empty;
}

// The stored "rows" map, or an empty one.
const Json &rowsOf(const Json &values) {
    // A missing or malformed map reads as no rows, which lets the loops over it go without a check
    // of their own.
    const Json &rows = member(values, "rows");
    return rows.is_object() ? rows : emptyMap();
}

// A new row for a picked employee: its own copy of the record, the owed pay as the payment.
Json rowOf(const Json &employee) {
    Json row = Json::object();
    row["employee"] = social_drafts::copy(employee);
    row["local_amount"] = json::textForm(member(employee, "owed_total"));
    // Starts empty: when the employee's currency is not the bank's, validate() asks for the actual
    // debit, which cannot be derived from the owed pay.
    row["bank_amount"] = "";
    row["note"] = "";
    return row;
}

// Whether an employee is paid in the bank's currency (a bank without a currency pays nobody so).
bool paidInBankCurrency(int64_t bankCurrency, const Json &employee) {
    // Without the first test, a missing bank currency read as 0 could match an employee whose
    // currency also reads as 0.
    return bankCurrency > 0 && api::numberOf(member(employee, "currency_id")) == bankCurrency;
}

bool nonNegativeDecimal(const QString &text) {
    // Digits are required on both sides of the point: "12" and "0.50" match, while "", ".5", "1."
    // and "-1" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return pattern.match(text).hasMatch();
}

// Whether the amount is above what is owed; an amount that is not a decimal is validation's matter.
bool above(const QString &amount, const QString &owed) {
    const auto paid = decimal_text::parse(amount);
    const auto due = decimal_text::parse(owed);
    // Paying exactly what is owed is not above it: 100 against 100 gives false, 101 against 100
    // gives true.
    return paid && due && decimal_text::compare(*paid, *due) > 0;
}

} // namespace

// ---- Construction ----

std::shared_ptr<PayrollBatch> PayrollBatch::of(Session &session) {
    // The lambda holds the session by reference; draft() either calls it before returning or not
    // at all, so it does not outlive this call. While a view still holds the batch, the next view
    // gets that same one.
    const std::function<PayrollBatch *()> make = [&session] { return new PayrollBatch(session); };
    return FinanceDrafts::of(session).draftOf<PayrollBatch>(finance_draft::recordName(said(kDraftId)), make);
}

Json PayrollBatch::defaults() {
    // The date is the device's local day, read at each call, so a batch renewed on a later day
    // starts with that day. Amounts are text, like the ones typed later.
    return Json{{"payment_date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                {"exchange_rate", "1"},
                {"allocation_strategy", "fifo"},
                {"bank_charge", "0"},
                {"rows", Json::object()}};
}

PayrollBatch::PayrollBatch(Session &session, QObject *parent)
    : FinanceDraft(session, said(kDraftId), parent) {
}

// ---- Derived values ----

Json PayrollBatch::bank() const {
    const Json &chosen = member(values(), "bank_account_id");
    if (chosen.is_null()) return Json::object();
    // Both ids are compared in text form, so a stored "7" finds an account whose id is the number
    // 7.
    const QString id = textOf(chosen);
    for (const Json &account : JsonValues(_references).list("bank_accounts")) {
        if (account.is_object() && textOf(member(account, "id")) == id) return account;
    }
    // No choice, references not loaded yet and an account no longer listed all end in an empty
    // object, which validate() and refreshRate() test with empty().
    return Json::object();
}

QString PayrollBatch::bankCode() const {
    return JsonValues(bank()).text("currency_code");
}

bool PayrollBatch::sameCurrency(const Json &employee) const {
    return paidInBankCurrency(api::numberOf(member(bank(), "currency_id")), employee);
}

Json PayrollBatch::selected() const {
    return rowsOf(values());
}

Json PayrollBatch::currencyTotals() const {
    // QHash keeps no order, so the codes are remembered as they first appear. Rows of 10 EUR, 5
    // USD and 2.50 EUR collect 10 and 2.50 under EUR and 5 under USD, and the totals are added
    // with EUR first.
    QStringList codes;
    QHash<QString, QStringList> amounts;
    for (const auto &[id, row] : rowsOf(values()).items()) {
        const QString code = JsonValues(member(row, "employee")).text("currency_code");
        if (!amounts.contains(code)) codes << code;
        amounts[code] << JsonValues(row).text("local_amount");
    }
    Json totals = Json::object();
    for (const QString &code : codes)
        totals[code.toStdString()] = finance_draft::financeSum(amounts.value(code)).toStdString();
    return totals;
}

QString PayrollBatch::bankTotal() const {
    // Adds up what leaves the bank, in its own currency. With a EUR bank, a row of 100 EUR, a row
    // of 300 USD with a typed debit of 280 and a charge of 5, the sum is 100 + 280 + 5 = 385; the
    // 300 is not counted.
    const int64_t bankCurrency = api::numberOf(member(bank(), "currency_id"));
    QStringList debits;
    for (const auto &[id, row] : rowsOf(values()).items()) {
        const JsonValues read(row);
        debits << (paidInBankCurrency(bankCurrency, member(row, "employee")) ? read.text("local_amount")
                                                                             : read.text("bank_amount"));
    }
    debits << JsonValues(values()).text("bank_charge");
    return finance_draft::financeSum(debits);
}

bool PayrollBatch::canPost() const {
    const Session *account = session();
    // Posting needs both the server's word in the references and the account's own permission;
    // without references or without a session the answer is no.
    return JsonValues(_references).flag("can_post") && account && account->can(QStringLiteral("update-payments"));
}

bool PayrollBatch::editable() const {
    const Session *account = session();
    // A batch that has a result is finished and takes no more edits; _renewing lifts that one
    // condition while newBatch() starts its reset. The other conditions still hold during that
    // time.
    return FinanceDraft::editable() && !_selectingAll && _ready && (_renewing || result().empty()) && account &&
           account->can(QStringLiteral("create-payments"));
}

// ---- Loading and searching ----

QCoro::Task<> PayrollBatch::initialize() {
    if (closed()) co_return;
    // The last view may let go during a wait. The pointer turns null then, and it has to be tested
    // before any member is read, closed() included.
    QPointer self(this);
    Json initial = defaults();
    try {
        co_await load(std::move(initial));
    } catch (...) {
        // The load's own line, without the prefix the base puts before it.
        if (!self || closed()) co_return;
        setError(api::errorText(std::current_exception()));
        notify();
        co_return;
    }
    if (!self || closed()) co_return;
    const QString referencesPath = QLatin1String(kPath) + QStringLiteral("/references");
    try {
        Json reply = co_await getExact(*session(), referencesPath);
        if (!self) co_return;
        _references = api::object(reply);
    } catch (...) {
        if (!self || closed()) co_return;
        setError(api::errorText(std::current_exception()));
        notify();
        co_return;
    }
    if (closed()) co_return;
    // Editing opens here, after the references have arrived, since choosing a bank needs its
    // currency. A failed load or fetch has returned above, so the batch stays closed to edits.
    _ready = true;
    notify();
    co_await search(1);
    if (!self || closed()) co_return;
    // A restored selection may pay employees who were paid elsewhere since: check before anything is sent.
    if (rowsOf(values()).empty() || !result().empty() || pending()) co_return;
    try {
        co_await recheckOwed();
    } catch (...) {
        if (!self || closed()) co_return;
        setError(api::errorText(std::current_exception()));
        notify();
    }
}

QCoro::Task<> PayrollBatch::search(int nextPage) {
    if (closed()) co_return;
    // Marks this search as the newest. If search 4 starts while 3 still waits, the reply to 3
    // finds 4 in the field and leaves without touching the list or _searching, which now belong to
    // search 4.
    const int generation = ++_searchGeneration;
    _searching = true;
    _searchError.clear();
    notify();
    query::Pairs pairs{{QStringLiteral("page"), QString::number(nextPage)}, {QStringLiteral("q"), _searchText}};
    addFilters(pairs, _reportingUnitId, _businessUnitId);
    const QString path = withQuery(employeesPath(), pairs);
    QPointer self(this);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await getExact(*session(), path);
    } catch (...) {
        // Kept for later instead of handled here, so that one check below drops a stale failure
        // just as it drops a stale reply.
        failure = std::current_exception();
    }
    if (!self || closed() || generation != _searchGeneration) co_return;
    if (failure) {
        _searchError = api::errorText(failure);
        _employees = Json::array();
    } else {
        const JsonValues read(reply);
        _employees = api::rows(read.value("employees"));
        _total = static_cast<int>(read.number("total"));
        // The page moves with the reply, not with the request: if fetching page 3 fails, the
        // number stays what it was.
        _page = nextPage;
        _hasMore = read.flag("has_more");
    }
    _searching = false;
    notify();
}

void PayrollBatch::filterUnit(const QString &reportingUnitId) {
    if (closed()) return;
    _reportingUnitId = reportingUnitId;
    // The business units were listed for the earlier reporting unit. They are cleared before the
    // search starts, because search() reads the filters when it builds its query.
    _businessUnitId.clear();
    _businessUnits = Json::array();
    async::spawn(search(1));
    if (!reportingUnitId.isEmpty()) async::spawn(loadBusinessUnits(reportingUnitId));
}

// Takes the id by value because it is compared after the wait, when the caller's string may be
// gone.
QCoro::Task<> PayrollBatch::loadBusinessUnits(QString reportingUnitId) {
    // The id comes from server data: it is one query value, whatever it holds.
    const QString path =
        QLatin1String(kPath) + QStringLiteral("/business-units?reporting_unit_id=") + query::component(reportingUnitId);
    QPointer self(this);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await getExact(*session(), path);
    } catch (...) {
        failure = std::current_exception();
    }
    // The id itself tells whether the reply is stale: if unit A is chosen and then B, the options
    // for A arrive when the field holds B and are dropped.
    if (!self || closed() || reportingUnitId != _reportingUnitId) co_return;
    if (failure) {
        _searchError = api::errorText(failure);
    } else {
        _businessUnits = api::rows(JsonValues(reply).value("options"));
    }
    notify();
}

// ---- Selection ----

QCoro::Task<> PayrollBatch::selectAllMatching() {
    if (!editable() || _searching) co_return;
    // Makes editable() false until the reply, so picks, clearing and header changes are refused
    // meanwhile, and a second select-all returns at the first test.
    _selectingAll = true;
    _searchError.clear();
    notify();
    query::Pairs pairs{{QStringLiteral("all"), QStringLiteral("1")}, {QStringLiteral("q"), _searchText}};
    addFilters(pairs, _reportingUnitId, _businessUnitId);
    const QString path = withQuery(employeesPath(), pairs);
    QPointer self(this);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await getExact(*session(), path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Cleared on success and on failure alike, before the test for closing; left set, it would
    // keep the batch closed to edits.
    _selectingAll = false;
    if (closed()) co_return;
    if (!failure) {
        try {
            const JsonValues read(reply);
            const Json employees = api::rows(read.value("employees"));
            // All or nothing: a reply with 1000 rows and a total of 1200 is refused and no row is
            // added, so a partial list cannot pass for everyone who matches.
            if (read.flag("has_more") || read.number("total") != static_cast<int64_t>(employees.size())) {
                throw FormatException(said(kIncompleteSelection));
            }
            // The limit applies to the old and new ids together, each counted once. With 990 rows
            // chosen and 20 matches, 5 of them already chosen, the set holds 1005 ids, over the
            // 1,000 that validate() names, and nothing is added.
            std::unordered_set<std::string> ids;
            for (const auto &[id, row] : rowsOf(values()).items())
                ids.insert(id);
            for (const Json &employee : employees) {
                const std::string id = json::textForm(member(employee, "id"));
                if (!id.empty()) ids.insert(id);
            }
            if (ids.size() > static_cast<size_t>(kMaxEmployees)) throw FormatException(said(kTooManySelected));
            addRows(employees);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Errors thrown while checking the reply arrive here by the same path as a failed request.
    if (failure) _searchError = api::errorText(failure);
    notify();
}

void PayrollBatch::addRows(const Json &employees) {
    // Rows already chosen are left as they are, so picking the same people again keeps the amounts
    // and notes typed for them.
    update([&employees](Json &values) {
        Json &rows = values["rows"];
        if (!rows.is_object()) rows = Json::object();
        std::unordered_set<std::string> have;
        for (const auto &[id, row] : rows.items())
            have.insert(id);
        // Appended in place: a keyed insert would search the ordered map once per employee.
        auto &ordered = rows.get_ref<Json::object_t &>();
        for (const Json &employee : employees) {
            const std::string id = json::textForm(member(employee, "id"));
            // The insert is also the duplicate test, for rows already present and for an id
            // repeated within the list. emplace_back does not look for an equal key, so this line
            // is what keeps the keys unique.
            if (id.empty() || !have.insert(id).second) continue;
            ordered.emplace_back(id, rowOf(employee));
        }
    });
}

void PayrollBatch::pick(const Json &employee, bool selected) {
    const std::string id = json::textForm(member(employee, "id"));
    if (id.empty() || !editable()) return;
    if (selected) {
        if (rowsOf(values()).contains(id)) return;
        const Json one = Json::array({employee});
        addRows(one);
        return;
    }
    if (!rowsOf(values()).contains(id)) return;
    update([&id](Json &values) { values["rows"].erase(id); });
    // With the row gone, this drops its entry from the excess list, which would otherwise still
    // hold up save().
    reviewOverOwed(json::toQString(id));
}

void PayrollBatch::pickAll(const Json &employees) {
    if (!employees.is_array() || !editable()) return;
    // The size limit is not applied here; validate() checks it before anything is sent.
    addRows(employees);
}

void PayrollBatch::clearSelection() {
    if (!editable()) return;
    update([](Json &values) { values["rows"] = Json::object(); });
    // The excess list describes chosen rows, so it is emptied along with them.
    if (_overOwed.empty()) return;
    _overOwed = Json::array();
    notify();
}

void PayrollBatch::editRow(const QString &employeeId, const QString &field, const QString &text) {
    // Just these three fields can be typed. The row's copy of the employee, with the owed pay that
    // amounts are measured against, cannot be changed this way.
    if (field != QLatin1String("local_amount") && field != QLatin1String("bank_amount") &&
        field != QLatin1String("note")) {
        return;
    }
    const std::string id = employeeId.toStdString();
    // An absent id has to stop here: the indexing in the update below would create a row without
    // an employee.
    if (!rowsOf(values()).contains(id)) return;
    const std::string key = field.toStdString();
    const std::string typed = text.toStdString();
    update([&](Json &values) { values["rows"][id][key] = typed; });
    // A new payment may no longer exceed the owed pay, or may exceed it by another amount, so a
    // listed excess is looked at again.
    if (field == QLatin1String("local_amount")) reviewOverOwed(employeeId);
}

// ---- Header and rate ----

void PayrollBatch::setHeader(const QString &key, const Json &value) {
    if (!editable()) return;
    const std::string name = key.toStdString();
    update([&](Json &values) { values[name] = value; });
    const bool bankChosen = key == QLatin1String("bank_account_id");
    if (bankChosen) {
        // Must follow the update above, because bank() finds the account through the
        // bank_account_id just stored.
        const Json currency = member(bank(), "currency_id");
        update([&currency](Json &values) {
            // Remembers the currency the bank had when it was chosen; validate() compares it with
            // the references to notice a later change.
            values["bank_currency_id"] = currency;
            Json &rows = values["rows"];
            if (!rows.is_object()) return;
            for (auto &row : rows) {
                // These debits were typed for the bank chosen before, perhaps in another currency.
                // The local amounts do not depend on the bank and stay.
                if (row.is_object()) row["bank_amount"] = "";
            }
        });
    }
    if (bankChosen || key == QLatin1String("payment_date")) async::spawn(refreshRate());
}

QCoro::Task<> PayrollBatch::refreshRate() {
    if (closed()) co_return;
    // Raised before the early returns as well, so that an older fetch cannot overwrite the rate of
    // 1 set for a main account or fill in a rate after the bank was cleared.
    const int generation = ++_rateGeneration;
    _rateError.clear();
    const Json chosen = bank();
    const QString date = JsonValues(values()).text("payment_date");
    if (chosen.empty() || !business::validBusinessDate(date)) {
        // An older fetch still running is no longer the newest: it would never end the loading.
        _rateLoading = false;
        notify();
        co_return;
    }
    if (JsonValues(chosen).flag("is_main")) {
        _rateLoading = false;
        update([](Json &values) { values["exchange_rate"] = "1"; });
        notify();
        co_return;
    }
    _rateLoading = true;
    // The old rate belongs to another bank or date. While this fetch runs save() refuses to start,
    // and if it fails the empty rate is left for validate() to reject.
    update([](Json &values) { values["exchange_rate"] = ""; });
    notify();
    query::Pairs pairs{{QStringLiteral("bank_account_id"), textOf(member(values(), "bank_account_id"))},
                       {QStringLiteral("date"), date}};
    const QString path = withQuery(QStringLiteral("/api/v1/payments/rate"), pairs);
    QPointer self(this);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await getExact(*session(), path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || closed() || generation != _rateGeneration) co_return;
    if (failure) {
        _rateError = api::errorText(failure);
    } else {
        const Json &rate = JsonValues(reply).value("rate");
        // A null rate is a proper reply saying there is none for that day; the field stays empty
        // and the user is told.
        if (rate.is_null()) {
            _rateError = said(kNoRate);
        } else {
            // Taken as text, so the digits that were decoded exactly do not pass through a
            // floating-point number.
            const std::string digits = json::textForm(rate);
            update([&digits](Json &values) { values["exchange_rate"] = digits; });
        }
    }
    _rateLoading = false;
    notify();
}

// ---- Checks and the body ----

std::optional<QString> PayrollBatch::validate() const {
    const Json &form = values();
    const JsonValues read(form);
    const Json chosen = bank();
    // Returns the first problem found. The bank comes first because the currency checks and the
    // messages further down are built from it.
    if (chosen.empty()) return QStringLiteral("Select a bank account.");
    const int64_t bankCurrency = api::numberOf(member(chosen, "currency_id"));
    // A draft may be restored after the account's currency changed. If it was chosen with currency
    // 3 and the references now say 4, the typed debits are in the wrong currency; selecting the
    // bank again clears them.
    if (api::numberOf(read.value("bank_currency_id")) != bankCurrency) {
        return QStringLiteral("The bank currency changed. Select the bank again before paying.");
    }
    if (!business::validBusinessDate(read.text("payment_date"))) return QStringLiteral("Enter a valid payment date.");
    if (!finance_draft::financePositive(read.text("exchange_rate")))
        return QStringLiteral("Enter a positive exchange rate.");
    const Json &rows = rowsOf(form);
    if (rows.empty()) return QStringLiteral("Select at least one employee.");
    if (rows.size() > static_cast<size_t>(kMaxEmployees))
        return QStringLiteral("A batch can contain up to 1,000 employees.");
    const QString code = JsonValues(chosen).text("currency_code");
    for (const auto &[id, row] : rows.items()) {
        const JsonValues line(row);
        const Json &employee = member(row, "employee");
        const QString name = JsonValues(employee).text("name");
        if (!finance_draft::financePositive(line.text("local_amount"))) {
            return QStringLiteral("Enter a positive payment for ") + name + QLatin1Char('.');
        }
        // A row in the bank's currency needs no separate debit, since payload() sends its local
        // amount for both.
        if (!paidInBankCurrency(bankCurrency, employee) && !finance_draft::financePositive(line.text("bank_amount"))) {
            return QStringLiteral("Enter the actual ") + code + QStringLiteral(" bank debit for ") + name +
                   QLatin1Char('.');
        }
    }
    const Json &chargeValue = read.value("bank_charge");
    // A missing charge counts as zero, not as an error.
    const QString charge = chargeValue.is_null() ? QStringLiteral("0") : textOf(chargeValue);
    if (!nonNegativeDecimal(charge)) return QStringLiteral("Enter a non-negative bank charge.");
    // A charge of 0 needs no expense account; a charge of 5 does, and an account id below 1 counts
    // as none.
    if (finance_draft::financePositive(charge) && api::numberOf(read.value("bank_charge_account_id")) < 1) {
        return QStringLiteral("Choose an expense account for the bank charge.");
    }
    return std::nullopt;
}

// Builds the body from the values as they stand and checks nothing itself, so validate() has to
// have passed on the same values.
Json PayrollBatch::payload(bool post) const {
    const Json &form = values();
    Json body = Json::object();
    for (const char *key : {"payment_date", "bank_account_id", "bank_currency_id", "exchange_rate", "reference",
                            "description", "bank_charge", "bank_charge_account_id", "allocation_strategy"}) {
        const Json &value = member(form, key);
        // A null field is left out of the body instead of being sent as null.
        if (!value.is_null()) body[key] = value;
    }
    body["post"] = post;
    const int64_t bankCurrency = api::numberOf(member(bank(), "currency_id"));
    Json rows = Json::array();
    for (const auto &[id, row] : rowsOf(form).items()) {
        const JsonValues line(row);
        const Json &employee = member(row, "employee");
        const std::string local = line.textUtf8("local_amount");
        Json sent = Json::object();
        sent["user_id"] = api::parseInteger(id);
        sent["currency_id"] = member(employee, "currency_id");
        sent["local_amount"] = local;
        // In the bank's currency the debit is the payment itself: a local amount of 100 goes out
        // as a bank amount of 100 too, whatever the row holds in that field.
        sent["bank_amount"] = paidInBankCurrency(bankCurrency, employee) ? local : line.textUtf8("bank_amount");
        sent["note"] = line.textUtf8("note");
        rows.push_back(std::move(sent));
    }
    body["rows"] = std::move(rows);
    return body;
}

bool PayrollBatch::accepts(const Json &reply) {
    const JsonValues read(reply);
    const int64_t created = read.number("created");
    const Json &ids = read.value("payment_ids");
    // The count and the list must agree: 3 created with two ids is not accepted, nor is a reply
    // that created nothing.
    if (created <= 0 || !ids.is_array() || static_cast<int64_t>(ids.size()) != created) return false;
    for (const Json &id : ids) {
        const std::optional<int64_t> parsed = api::tryParseInteger(json::textForm(id));
        if (!parsed || *parsed < 1) return false;
    }
    // Either answer will do, posted or not, but it has to be a real boolean and not missing.
    return read.value("posted").is_boolean();
}

// ---- Outstanding pay ----

QCoro::Task<> PayrollBatch::recheckOwed() {
    // Reads again what the chosen employees are owed, refreshes their rows and rebuilds the list
    // of payments above it. A failed request is thrown on, and initialize() and save() turn it
    // into the error shown.
    if (closed()) co_return;
    QStringList ids;
    for (const auto &[id, row] : rowsOf(values()).items())
        ids << json::toQString(id);
    if (ids.isEmpty()) {
        // With no rows there is nothing to ask the server, but entries left from an earlier check
        // still have to go.
        if (!_overOwed.empty()) {
            _overOwed = Json::array();
            notify();
        }
        co_return;
    }
    query::Pairs pairs{{QStringLiteral("all"), QStringLiteral("1")},
                       {QStringLiteral("ids"), ids.join(QLatin1Char(','))}};
    const QString path = withQuery(employeesPath(), pairs);
    QPointer self(this);
    _checkingOwed = true;
    Json reply;
    try {
        reply = co_await getExact(*session(), path);
    } catch (...) {
        // Reset here as well as after a reply, because save() does not start while it is set.
        if (self) _checkingOwed = false;
        throw;
    }
    if (!self) co_return;
    _checkingOwed = false;
    if (closed()) co_return;
    // What each employee is owed now; one the server no longer lists is owed nothing.
    QHash<std::string, Json> owedNow;
    for (const Json &employee : JsonValues(reply).list("employees")) {
        if (!employee.is_object()) continue;
        const Json &owed = member(employee, "owed_total");
        owedNow.insert(json::textForm(member(employee, "id")), owed.is_null() ? Json("0") : owed);
    }
    const Json nothing("0");
    bool changed = false;
    Json listed = Json::array();
    for (const auto &[id, row] : rowsOf(values()).items()) {
        const Json &employee = member(row, "employee");
        const Json &owed = owedNow.contains(id) ? owedNow[id] : nothing;
        const QString owedText = textOf(owed);
        // Compared as text, so 100 and 100.00 count as a change. That merely rewrites the row's
        // owed pay; whether a payment is too high is decided by value in above().
        if (textOf(member(employee, "owed_total")) != owedText) changed = true;
        const QString amount = JsonValues(row).text("local_amount");
        if (!above(amount, owedText)) continue;
        const JsonValues person(employee);
        Json entry = Json::object();
        entry["id"] = id;
        entry["name"] = person.textUtf8("name");
        entry["currency_code"] = person.textUtf8("currency_code");
        entry["local_amount"] = amount.toStdString();
        entry["owed_total"] = owedText.toStdString();
        bool accepted = false;
        // An acceptance covers one exact case. If paying 120 against 100 owed was accepted, a
        // payment of 130, or an owed pay that falls to 90, no longer matches and is listed again.
        for (const Json &confirmed : _acceptedExcess) {
            accepted = accepted || (confirmed.value("id", std::string()) == id &&
                                    confirmed.value("local_amount", std::string()) == entry["local_amount"] &&
                                    confirmed.value("owed_total", std::string()) == entry["owed_total"]);
        }
        if (!accepted) listed.push_back(std::move(entry));
    }
    if (changed) {
        // Refreshes the owed pay and leaves the payment alone: a row filled with 100 for someone
        // now owed 60 keeps its 100 and appears among the excess, for the user to lower or accept.
        update([&owedNow, &nothing](Json &values) {
            Json &rows = values["rows"];
            if (!rows.is_object()) return;
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                if (!it->is_object()) continue;
                Json &employee = (*it)["employee"];
                if (!employee.is_object()) continue;
                employee["owed_total"] = owedNow.contains(it.key()) ? owedNow[it.key()] : nothing;
            }
        });
    }
    _overOwed = std::move(listed);
    notify();
}

void PayrollBatch::reviewOverOwed(const QString &employeeId) {
    // Works from the owed pay in the entry, without asking the server. With 100 owed and 120
    // listed, typing 110 keeps the entry at 110, while typing 100 or removing the row drops it. An
    // employee not yet listed is not added here; recheckOwed() does that.
    const std::string id = employeeId.toStdString();
    for (auto it = _overOwed.begin(); it != _overOwed.end(); ++it) {
        if (it->value("id", std::string()) != id) continue;
        const Json &rows = rowsOf(values());
        const auto row = rows.find(id);
        const QString amount = row == rows.end() ? QString() : JsonValues(*row).text("local_amount");
        if (row != rows.end() && above(amount, json::toQString(it->value("owed_total", std::string())))) {
            (*it)["local_amount"] = amount.toStdString();
        } else {
            // Erasing invalidates the iterator, so the loop must end right after. One pass is
            // enough, as the list is built with one entry per row.
            _overOwed.erase(it);
        }
        notify();
        return;
    }
}

void PayrollBatch::acceptExcess() {
    if (closed() || _overOwed.empty()) return;
    for (const Json &entry : _overOwed) {
        const std::string id = entry.value("id", std::string());
        // Copies the acceptances of other employees and then adds the new one, so a later
        // acceptance replaces an earlier one for the same person.
        Json kept = Json::array();
        for (const Json &confirmed : _acceptedExcess) {
            if (confirmed.value("id", std::string()) != id) kept.push_back(confirmed);
        }
        Json confirmed = Json::object();
        confirmed["id"] = id;
        confirmed["local_amount"] = entry["local_amount"];
        confirmed["owed_total"] = entry["owed_total"];
        kept.push_back(std::move(confirmed));
        _acceptedExcess = std::move(kept);
    }
    _overOwed = Json::array();
    // Clears the message about excess and no other, since a different error is not settled by
    // this.
    if (error() == said(kOverOwed)) setError(QString());
    notify();
}

// ---- Sending ----

QCoro::Task<std::optional<Json>> PayrollBatch::save(bool post) {
    // Returns without a message while a rate or the owed pay is still being read, because the
    // values may be about to change.
    if (!editable() || _rateLoading || _checkingOwed) co_return std::nullopt;
    if (post && !canPost()) {
        setError(said(kNoPostPermission));
        notify();
        co_return std::nullopt;
    }
    // Checked before the request too, so a form with an obvious problem costs no round trip.
    if (const std::optional<QString> problem = validate()) {
        setError(*problem);
        notify();
        co_return std::nullopt;
    }
    QPointer self(this);
    try {
        co_await recheckOwed();
    } catch (...) {
        if (!self || closed()) co_return std::nullopt;
        setError(api::errorText(std::current_exception()));
        notify();
        co_return std::nullopt;
    }
    // Asked again because the batch may have been closed or another save may have finished it
    // during the wait.
    if (!self || !editable()) co_return std::nullopt;
    // Stops the save until each listed payment is lowered, removed or accepted. The next save
    // reads the owed pay again, so an acceptance counts if the figures are still the same.
    if (!_overOwed.empty()) {
        setError(said(kOverOwed));
        notify();
        co_return std::nullopt;
    }
    // The form may have changed while the pay was read again.
    if (const std::optional<QString> problem = validate()) {
        setError(*problem);
        notify();
        co_return std::nullopt;
    }
    Accept accept = &PayrollBatch::accepts;
    // Built after the last check with no wait in between, so the values sent are the ones that
    // were validated.
    Json body = payload(post);
    QString path = QLatin1String(kPath);
    FinanceSubmit how;
    co_return co_await submit(std::move(accept), std::move(body), std::move(path), std::move(how));
}

QCoro::Task<> PayrollBatch::newBatch() {
    if (closed() || sending() || pending() || !_ready) co_return;
    QPointer self(this);
    _overOwed = Json::array();
    // Acceptances belong to the old batch; kept, they could let the same excess through in the new
    // one without asking.
    _acceptedExcess = Json::array();
    // The reset checks editable() before its first wait, which a finished batch is not.
    _renewing = true;
    // A QCoro task runs as soon as it is called, up to its first wait, so the flag is needed just
    // around this call. It is lowered before co_await, so that it is not left set while the reset
    // waits.
    QCoro::Task<> resetting = reset(defaults());
    _renewing = false;
    co_await std::move(resetting);
    if (!self || closed()) co_return;
    // The finished batch may have changed what people are owed, so the list is fetched again from
    // the first page.
    co_await search(1);
}
