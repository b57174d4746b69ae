/*
 * Answers the payroll routes from a seeded list of employees held in memory: reading who is owed
 * pay, and paying many of them in one request. The route lambdas share that list, so a batch
 * changes what later employee queries return. A batch first passes its checks, is then grouped
 * into one payment per pay currency for the documents' store, and last lowers what the employees
 * are owed. Amounts are held as whole cents and become text or JSON numbers when sent.
 */
#include "finance_payroll_routes.h"

#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "finance_documents_routes.h"
#include "test_workspace.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace finance_payroll_routes {

namespace {

using finance_documents_routes::Caller;
using finance_documents_routes::callerOf;

// A batch changes owed and prepaid; the other fields stay as seeded.
struct Employee {
    int64_t id = 0;
    std::string name;
    std::string code;
    // From 1 to 4: the position in kUnits plus one.
    int64_t unit = 0;
    // Ten times the unit plus 1 to 3, so the last digit picks the name in kBusiness: 32 is the
    // second business of unit 3.
    int64_t business = 0;
    // Points to a literal, so a comparison needs a std::string on one side; == between two plain
    // pointers would compare addresses.
    const char *currency = "MYR";
    int64_t currencyId = 1;
    int64_t owed = 0; // cents
    // Cents paid above what was owed, summed over batches.
    int64_t prepaid = 0;
    bool bank = true;
};

// The map holds positions in the vector, which is filled by seed and neither grows nor is
// reordered afterwards. Adding or removing employees later would break those positions and the
// pointers a running batch holds.
struct Payroll {
    std::vector<Employee> employees;
    std::map<int64_t, size_t> byId;
    finance_documents_routes::Replies replies;
    std::shared_ptr<finance_documents_routes::Store> documents;
};

const char *const kFirst[] = {"Aisha", "Ben",   "Chen",  "Dina", "Elias", "Farah", "Goh",   "Hana",  "Imran", "Jia",
                              "Kumar", "Lina",  "Mei",   "Nora", "Omar",  "Priya", "Qi",    "Ravi",  "Siti",  "Tomas"};
const char *const kLast[] = {"Abdullah", "Brandt", "Chong",  "Das",    "Evans", "Fischer", "Gupta", "Hassan",
                             "Ismail",   "Jensen", "Koh",    "Lim",    "Muller", "Nair",   "Ong",   "Petrov",
                             "Rahman",   "Schmidt", "Tan",   "Wong"};
const char *const kUnits[] = {"Kuala Lumpur", "Penang", "Singapore", "Berlin"};
const char *const kBusiness[] = {"Sales", "Operations", "Support"};

// Expects a value that is not negative. The zero keeps two decimals: 150005 becomes "1500.05",
// which would otherwise read "1500.5".
std::string centsText(int64_t value) {
    const int64_t rest = value % 100;
    return std::to_string(value / 100) + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// Gives ids and amounts one text form, so that an id sent as a number or as text compares equal.
// Null becomes the empty string.
std::string textOf(const Json &value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json::textForm(value);
}

// Reads an amount sent as a JSON number or as text. Text takes up to two decimals and no sign, and
// a lone decimal is padded on the right: "12.5" captures "12" and "5", which becomes "50", giving
// 1250. Numbers keep their sign, so the rows' amounts are compared with zero by the caller. Null
// and other text give no value.
std::optional<int64_t> cents(const Json &value) {
    if (value.is_number_integer()) return value.get<int64_t>() * 100;
    if (value.is_number_float()) return std::llround(value.get<double>() * 100);
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,13})(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(textOf(value)));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong() * 100 + match.captured(2).leftJustified(2, QLatin1Char('0')).toLongLong();
}

// Judges the digits as text, without rounding: one digit from 1 to 9 anywhere is enough, so
// "0.000063" passes while "0.00", "-1" and an exponent form do not.
bool positiveRate(const std::string &text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)?$"));
    return pattern.match(QString::fromStdString(text)).hasMatch() &&
           std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Derives every value from the index, so each start of the server yields the same employees.
void seed(Payroll &payroll, int count) {
    for (int i = 0; i < count; ++i) {
        Employee employee;
        employee.id = kFirstEmployee + i;
        // The surname moves on by one after each round of 20 first names, so index 0 and index 20
        // share a first name but not a surname. Full names repeat after 400 employees; the id and
        // code tell them apart.
        employee.name = std::string(kFirst[i % 20]) + " " + kLast[(i / 20 + i) % 20];
        employee.code = QStringLiteral("E%1").arg(i + 1, 4, 10, QLatin1Char('0')).toStdString();
        employee.unit = 1 + i % 4;
        // Dividing by 4 first makes the business change once per round of units. Index 5 gets unit
        // 2 and business 20 + 1 + 1 = 22.
        employee.business = employee.unit * 10 + 1 + (i / 4) % 3;
        const int band = i % 20;
        // Of every 20 employees 12 are paid in MYR, 5 in USD and 3 in EUR. The next line must
        // split the bands the same way, as the code and the id describe one currency.
        employee.currency = band < 12 ? "MYR" : band < 17 ? "USD" : "EUR";
        employee.currencyId = band < 12 ? 1 : band < 17 ? 2 : 3;
        // Spreads the amounts from 1500.00 to 7999.99, so nobody starts with nothing owed: index 1
        // is owed 157717 cents.
        employee.owed = 150000 + (static_cast<int64_t>(i) * 7717) % 650000;
        employee.bank = employee.id != kWithoutBank;
        // The size before the push is the position the employee is about to take, so this must
        // come first.
        payroll.byId.emplace(employee.id, payroll.employees.size());
        payroll.employees.push_back(std::move(employee));
    }
}

Json employeeJson(const Employee &employee) {
    Json record = {{"id", employee.id},
                   {"name", employee.name},
                   {"code", employee.code},
                   {"reporting_unit", kUnits[employee.unit - 1]},
                   {"business_unit", kBusiness[employee.business % 10 - 1]},
                   {"currency_code", employee.currency},
                   {"currency_id", employee.currencyId}};
    // Both shapes a server sends money in.
    if (employee.owed == 0) record["owed_total"] = 0;
    else if (employee.id % 2) record["owed_total"] = static_cast<double>(employee.owed) / 100;
    else record["owed_total"] = centsText(employee.owed);
    // The bank details follow the pay currency and the unit; an employee without a bank still
    // carries the key, as null.
    if (employee.bank) {
        record["bank"] = {{"name", employee.currency == std::string("MYR") ? "City Bank Malaysia" : "Global Bank"},
                          {"holder", employee.name},
                          {"number", "1200-" + std::to_string(8000000 + employee.id)},
                          {"currency_code", employee.currency},
                          {"swift", employee.currency == std::string("MYR") ? "CITYMYKL" : "GLOBDEFF"},
                          {"branch", kUnits[employee.unit - 1]},
                          {"address", std::string("1 Main Street, ") + kUnits[employee.unit - 1]}};
    } else {
        record["bank"] = nullptr;
    }
    return record;
}

// Builds the 422 reply. The errors must hold at least one key with at least one message, since the
// first one also serves as the general message.
FakeReply invalid(const Json &errors) {
    const std::string first = errors.begin()->front().get<std::string>();
    return FakeReply::json({{"code", "validation_failed"}, {"message", first}, {"errors", errors}}, 422);
}

FakeReply employees(const Payroll &payroll, const FakeRequest &request) {
    const bool all = request.queryItem(QStringLiteral("all")) == QLatin1String("1");
    const QString idsText = request.queryItem(QStringLiteral("ids"));
    Json list = Json::array();
    // Named employees come back in the order asked, paid up or not, and the search and unit
    // filters are not applied. Ids without an employee are skipped, and an id given twice is
    // listed twice.
    if (all && !idsText.isEmpty()) {
        for (const QString &part : idsText.split(QLatin1Char(','))) {
            const auto id = api::tryParseInteger(part.trimmed().toStdString());
            if (!id) return invalid({{"ids", {"Send employee ids as whole numbers joined by commas."}}});
            const auto found = payroll.byId.find(*id);
            if (found != payroll.byId.end()) list.push_back(employeeJson(payroll.employees[found->second]));
        }
        // Counted before the list is moved into the reply.
        const auto total = static_cast<int64_t>(list.size());
        return FakeReply::json({{"employees", std::move(list)}, {"total", total}, {"has_more", false}});
    }
    const QString pageText = request.queryItem(QStringLiteral("page"));
    const auto page = pageText.isEmpty() ? std::optional<int64_t>(1) : api::tryParseInteger(pageText.toStdString());
    if (!page || *page < 1) return invalid({{"page", {"The page must be a whole number from 1."}}});
    const QString q = request.queryItem(QStringLiteral("q")).trimmed();
    std::optional<int64_t> unit, business;
    for (const auto &[key, target] : {std::pair{"reporting_unit_id", &unit}, std::pair{"business_unit_id", &business}}) {
        const QString text = request.queryItem(QString::fromLatin1(key));
        if (text.isEmpty()) continue;
        *target = api::tryParseInteger(text.toStdString());
        if (!*target) return invalid({{key, {"Choose a unit from the list."}}});
    }
    int64_t total = 0;
    // The position of the page's first match: page 2 starts at 20 and ends at 39.
    const int64_t first = (*page - 1) * kPageSize;
    for (const Employee &employee : payroll.employees) {
        // Somebody paid in full drops out of this list, but can still be fetched by id above.
        if (employee.owed <= 0 || (unit && employee.unit != *unit) || (business && employee.business != *business)) continue;
        if (!q.isEmpty() && !QString::fromStdString(employee.name).contains(q, Qt::CaseInsensitive) &&
            !QString::fromStdString(employee.code).contains(q, Qt::CaseInsensitive))
            continue;
        if (all || (total >= first && total < first + kPageSize)) list.push_back(employeeJson(employee));
        // Counts matches beyond the page too, as the total and the test for a further page need
        // them. With 45 matches page 2 has more (45 > 40) and page 3 does not (45 > 60).
        ++total;
    }
    return FakeReply::json({{"employees", std::move(list)}, {"total", total}, {"has_more", !all && total > first + kPageSize}});
}

// Runs inside once, which keeps the reply of a write that succeeded. The early returns below come
// before any change, so a refused batch leaves both the employees and the register as they were.
FakeReply batch(Payroll &payroll, const Json &me, const Json &body) {
    if (!body.is_object()) return invalid({{"body", {"Send the batch as a JSON object."}}});
    const JsonValues values(body);
    const bool post = values.flag("post");
    // The route has checked the gate for creating payments; posting needs this second one, while a
    // draft does not.
    if (post && !finance_documents_routes::holds(me, "update-payments"))
        return FakeReply::json({{"code", "forbidden"}, {"message", "You do not have permission to post payments."}}, 403);
    const Json banks = finance_documents_routes::bankAccounts();
    Json bank;
    for (const Json &item : banks) {
        if (textOf(item["id"]) == textOf(values.value("bank_account_id"))) bank = item;
    }
    if (bank.is_null()) return invalid({{"bank_account_id", {"Select the bank to pay from."}}});
    // The client sends back the currency it worked with, so a rate and debits entered for another
    // currency are refused.
    if (textOf(values.value("bank_currency_id")) != textOf(bank["currency_id"]))
        return invalid({{"bank_currency_id", {"The bank currency changed. Select the bank again before paying."}}});
    const QString date = values.text("payment_date");
    // The pattern settles the shape, and QDate then refuses days that do not exist, such as
    // 2026-02-30.
    if (!QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(date).hasMatch() ||
        !QDate::fromString(date, Qt::ISODate).isValid())
        return invalid({{"payment_date", {"Enter a valid payment date."}}});
    if (!positiveRate(textOf(values.value("exchange_rate")))) return invalid({{"exchange_rate", {"Enter a positive exchange rate."}}});
    const Json &rows = values.value("rows");
    if (!rows.is_array() || rows.empty()) return invalid({{"rows", {"Select the employees to pay."}}});
    if (rows.size() > static_cast<size_t>(kMaxRows)) return invalid({{"rows", {"A batch can contain up to 1,000 employees."}}});
    const Json &chargeValue = values.value("bank_charge");
    const auto charge = chargeValue.is_null() ? std::optional<int64_t>(0) : cents(chargeValue);
    if (!charge) return invalid({{"bank_charge", {"Enter a non-negative bank charge."}}});
    if (*charge > 0) {
        // The account is looked at when there is a charge to book; with a charge of zero any value
        // sent for it is ignored.
        const Json expense = finance_documents_routes::accounts(QString(), QStringLiteral("expense"));
        const std::string chosen = textOf(values.value("bank_charge_account_id"));
        if (std::none_of(expense.begin(), expense.end(), [&](const Json &account) { return textOf(account["id"]) == chosen; }))
            return invalid({{"bank_charge_account_id", {"Choose an expense account for the bank charge."}}});
    }
    const std::string strategy = values.textUtf8("allocation_strategy", "fifo");
    if (strategy != "fifo" && strategy != "payslips_first")
        return invalid({{"allocation_strategy", {"Choose how the payments are allocated."}}});

    // Checked in full before anything changes.
    struct Pay {
        // Points into the payroll's own list, so lowering what is owed through it changes the
        // stored employee.
        Employee *employee;
        int64_t local;
        // The debit as sent, in cents; it is not recomputed from the local amount and the rate.
        int64_t bankAmount;
        std::string note;
    };
    std::vector<Pay> pays;
    std::map<int64_t, bool> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json &row = rows[i];
        const std::string at = "rows." + std::to_string(i) + ".";
        // A row that is not an object gets no id and is refused below like an unknown employee.
        const auto id = row.is_object() ? api::tryParseInteger(textOf(row.value("user_id", Json()))) : std::nullopt;
        const auto found = id ? payroll.byId.find(*id) : payroll.byId.end();
        // The lookup in seen runs after the employee was found, so the id is known to hold a value
        // there. A second row for the same employee is refused too, as each row is checked against
        // the same balance. The key counts from 0 and the message from 1: "rows.2.user_id" goes
        // with "Row 3".
        if (found == payroll.byId.end() || seen[*id]) return invalid({{at + "user_id", {"Row " + std::to_string(i + 1) + " names no employee of this batch."}}});
        seen[*id] = true;
        Employee &employee = payroll.employees[found->second];
        // The amount is in the employee's pay currency, which also decides the payment the row
        // joins.
        if (textOf(row.value("currency_id", Json())) != std::to_string(employee.currencyId))
            return invalid({{at + "currency_id", {"The pay currency of " + employee.name + " changed. Select the employee again."}}});
        const auto local = cents(row.value("local_amount", Json()));
        if (!local || *local <= 0) return invalid({{at + "local_amount", {"Enter a positive payment for " + employee.name + "."}}});
        const auto bankAmount = cents(row.value("bank_amount", Json()));
        if (!bankAmount || *bankAmount <= 0)
            return invalid({{at + "bank_amount", {"Enter the actual bank debit for " + employee.name + "."}}});
        pays.push_back({&employee, *local, *bankAmount, textOf(row.value("note", Json()))});
    }

    // The map sorts its currencies by text, so their first appearance is kept separately: rows in
    // USD, EUR, USD make the USD payment first, then the EUR one.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Pay *>> byCurrency;
    for (const Pay &pay : pays) {
        if (!byCurrency.count(pay.employee->currency)) order.push_back(pay.employee->currency);
        // These pointers hold because pays is complete and no longer grows.
        byCurrency[pay.employee->currency].push_back(&pay);
    }
    const std::string poster = JsonValues(me["user"]).textUtf8("name");
    Json ids = Json::array();
    for (const std::string &currency : order) {
        const auto &group = byCurrency[currency];
        // Two forms of the same rows: lines are the values the form edits, shown is what the
        // record displays, with the employee's name and unit.
        Json lines = Json::array(), shown = Json::array();
        int64_t bankTotal = 0;
        for (const Pay *pay : group) {
            lines.push_back({{"amount", centsText(pay->local)}, {"description", pay->note}});
            shown.push_back({{"target", pay->employee->name},
                             {"description", pay->note},
                             {"dims", std::string(kUnits[pay->employee->unit - 1])},
                             {"amount", centsText(pay->local)},
                             {"currency_code", currency}});
            bankTotal += pay->bankAmount;
        }
        Json edit = {{"payment_type", "payroll"},
                     {"payment_date", date.toStdString()},
                     {"bank_account_id", bank["id"]},
                     {"exchange_rate", textOf(values.value("exchange_rate"))},
                     {"reference", textOf(values.value("reference"))},
                     {"description", values.textUtf8("description", "Payroll payment")},
                     {"payee_name", "Payroll · " + std::to_string(group.size()) + (group.size() == 1 ? " employee" : " employees")},
                     {"pay_currency_code", currency},
                     {"bank_amount", centsText(bankTotal)},
                     {"allocation_strategy", strategy},
                     {"remarks", ""},
                     {"lines", std::move(lines)}};
        // No id yet means this is the first payment. Booking the charge there alone keeps a batch
        // in several currencies from charging it more than once.
        if (ids.empty() && *charge > 0) {
            edit["bank_charge"] = centsText(*charge);
            edit["bank_charge_account_id"] = values.value("bank_charge_account_id");
        }
        ids.push_back(finance_documents_routes::addPayrollPayment(*payroll.documents, edit, shown, post, poster));
    }
    // Runs for drafts as well as posted payments. The excess is taken before owed is overwritten:
    // paying 200000 cents against 150000 adds 50000 to prepaid and leaves owed at 0.
    for (const Pay &pay : pays) {
        Employee &employee = *pay.employee;
        if (pay.local > employee.owed) employee.prepaid += pay.local - employee.owed;
        employee.owed = std::max<int64_t>(0, employee.owed - pay.local);
    }
    // Read before the ids are moved into the reply.
    const auto created = static_cast<int64_t>(ids.size());
    return FakeReply::json({{"created", created}, {"payment_ids", std::move(ids)}, {"posted", post}}, 201);
}

} // namespace

// The store must be the one the documents routes use, so that the batch's payments appear in their
// register. The lambdas keep the payroll alive through the shared pointer, but hold the workspace
// as a plain pointer, so it must outlive the server's routes.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace,
             std::shared_ptr<finance_documents_routes::Store> documents, bool large) {
    auto payroll = std::make_shared<Payroll>();
    payroll->documents = std::move(documents);
    seed(*payroll, large ? kLargeSeeded : kSeeded);
    TestWorkspace *routes = &workspace;
    const QString base = QStringLiteral("/api/v1/desktop/finance/payroll");
    server.route("GET", base + QStringLiteral("/references"), [routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, kPayrollGate);
        if (caller.refused) return *caller.refused;
        return FakeReply::json({{"bank_accounts", finance_documents_routes::bankAccounts()},
                                {"reporting_units", finance_documents_routes::reportingUnits()},
                                {"currency", {{"code", "MYR"}}},
                                {"can_post", finance_documents_routes::holds(caller.me, "update-payments")}});
    });
    server.route("GET", base + QStringLiteral("/employees"), [payroll, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, kPayrollGate);
        if (caller.refused) return *caller.refused;
        return employees(*payroll, request);
    });
    server.route("GET", base + QStringLiteral("/business-units"), [routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, kPayrollGate);
        if (caller.refused) return *caller.refused;
        return finance_documents_routes::businessUnits(request.queryItem(QStringLiteral("reporting_unit_id")));
    });
    server.route("POST", base, [payroll, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, kPayrollGate);
        if (caller.refused) return *caller.refused;
        // The caller is checked before the key is looked up, so a repeated request still needs the
        // gate. A repeat then gets the stored reply without lowering the balances a second time.
        return finance_documents_routes::once(payroll->replies, *routes, request, routes->userIdOf(request),
                                              [&] { return batch(*payroll, caller.me, request.json); });
    });
}

} // namespace finance_payroll_routes
