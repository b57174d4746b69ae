/*
 * Serves finance documents from memory: journals, payments, receipts and bank transfers share one
 * set of handlers, told apart by a Kind. install() seeds a Store and registers the routes, each of
 * which checks the caller first. Writes run inside once(), pass through validate() and, for
 * booking, unbalanced() and post(); the changed document goes back as recordOf() builds it.
 * Labels, totals and open amounts are not stored but worked out from the raw form values at each
 * read. The handlers share the Store, which install() also returns so that payroll payments can be
 * added to it.
 */
#include "finance_documents_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>

namespace finance_documents_routes {

namespace {

// The values index kKinds and the arrays in Store, and install() and seed() walk them as 0 to 3,
// so a new kind needs a row or slot in each at the same position.
enum Kind { Journals, Payments, Receipts, Transfers };

// Holds what differs between the kinds in names alone, so that handlers can look it up instead of
// branching.
struct KindInfo {
    const char *segment;
    // Used twice: in gate names such as create-journal-entries, and as the path under which the
    // lookups hang.
    const char *resource;
    // The register's rows are sent under this key, a single document under recordKey.
    const char *listKey;
    const char *recordKey;
    // The form's name for the document date; validate() insists on a valid date under it.
    const char *dateKey;
    const char *prefix;
};

// Rows must stay in the order of Kind, since kKinds[kind] is a plain index.
constexpr std::array<KindInfo, 4> kKinds{{
    {"journals", "journal-entries", "entries", "entry", "date", "JV-"},
    {"payments", "payments", "payments", "payment", "payment_date", "PV-"},
    {"receipts", "receipts", "receipts", "receipt", "receipt_date", "OR-"},
    {"transfers", "bank-transfers", "transfers", "transfer", "transfer_date", "BT-"},
}};

std::string createGate(Kind kind) { return std::string("create-") + kKinds[kind].resource; }
// Guards saving, confirming and voiding. Journals break the naming pattern; a transfer gives
// update-bank-transfers.
std::string editGate(Kind kind) {
    return kind == Journals ? "manage-journal-entries" : std::string("update-") + kKinds[kind].resource;
}
// Booking a journal needs the gate for creating one, the other kinds the gate for editing. So a
// new payment sent with post_now takes both create-payments and update-payments, while a new
// journal takes create-journal-entries alone.
std::string postGate(Kind kind) { return kind == Journals ? createGate(kind) : editGate(kind); }

// The header keys each kind's form sends.
const std::vector<std::string> &headerKeys(Kind kind) {
    static const std::array<std::vector<std::string>, 4> keys{{
        {"date", "description", "reference", "paying_entity_id", "currency_id", "exchange_rate"},
        {"payment_type", "payment_date", "bank_account_id", "exchange_rate", "reference", "description", "payee_name",
         "remarks", "supplier_id", "bank_amount", "bank_charge", "bank_charge_account_id"},
        {"receipt_type", "receipt_date", "bank_account_id", "exchange_rate", "reference", "description", "payer_name",
         "remarks", "client_id", "bank_amount"},
        {"from_bank_account_id", "to_bank_account_id", "amount", "to_amount", "fx_bearer", "transfer_date",
         "receive_date", "remarks"},
    }};
    return keys[kind];
}

// One stored document of any kind. Its values live in edit under the form's own names; the other
// fields are what the server itself keeps track of.
struct Doc {
    // Unique within its kind only, so payment 1 and journal 1 can both exist.
    int64_t id = 0;
    // One of draft, posted, in_transit (transfers) or void. Posted and in_transit both count as
    // booked.
    std::string status = "draft";
    // Goes up by one with each save or action. A write must name the current value, which stops
    // one editor from overwriting another's change.
    int64_t revision = 1;
    // Empty until post() gives one out, and kept from then on, also when the document is voided.
    std::string number;
    // For documents sent by a client this holds no display labels: sentValues() strips them on the
    // way in and editOf() adds them on the way out.
    Json edit = Json::object();
    std::string postedBy;
    // Set for the payments the payroll batch made: their lines as shown, and no form to edit.
    bool payroll = false;
    Json shownLines = Json::array();
};

// ---- Reference data -------------------------------------------------------------------------

struct Bank {
    int64_t id;
    const char *name;
    const char *currency;
    // The ids match currencyCode(): 1 is MYR, 2 USD, 3 EUR. A transfer needs a to_amount only when
    // its two accounts differ here.
    int64_t currencyId;
};
constexpr Bank kBanks[] = {{1, "Operating account", "MYR", 1},
                           {2, "Payroll account", "MYR", 1},
                           {3, "USD account", "USD", 2},
                           {4, "EUR account", "EUR", 3}};

// Points into kBanks, so two lookups of one id give the same address and validate() can compare
// accounts by pointer. An id outside the table gives null.
const Bank *bankOf(const Json &id) {
    const auto number = api::tryParseInteger(json::textForm(id));
    for (const Bank &bank : kBanks) {
        if (number && bank.id == *number) return &bank;
    }
    return nullptr;
}

// Null for an unknown id, 0 included; callers pass 0 for a missing or unreadable id.
const char *currencyCode(int64_t id) { return id == 1 ? "MYR" : id == 2 ? "USD" : id == 3 ? "EUR" : nullptr; }

const char *const kUnitNames[] = {"Kuala Lumpur", "Penang", "Singapore", "Berlin"};
const char *const kBusinessNames[] = {"Sales", "Operations", "Support"};
const char *const kSegmentNames[] = {"Retail", "Wholesale"};

// Reporting units 1-4; business unit 10 * unit + 1..3; segment 10 * business unit + 1..2.
std::string unitLabel(int64_t id) { return id >= 1 && id <= 4 ? kUnitNames[id - 1] : std::string(); }
// Splits the id: 23 is unit 2, place 3, so Penang · Support. The place must be 1 to 3; 20 and 24
// give an empty text, which callers take as no such unit.
std::string businessLabel(int64_t id) {
    const int64_t unit = id / 10, k = id % 10;
    if (unitLabel(unit).empty() || k < 1 || k > 3) return {};
    return unitLabel(unit) + " · " + kBusinessNames[k - 1];
}
// One level deeper in the same scheme: 232 is place 2 under business unit 23, so Wholesale. The
// parent has to exist too, so 241 is empty because 24 is.
std::string segmentLabel(int64_t id) {
    const int64_t business = id / 10, k = id % 10;
    if (businessLabel(business).empty() || k < 1 || k > 2) return {};
    return kSegmentNames[k - 1];
}

struct Account {
    int64_t id;
    const char *code;
    const char *name;
    // validate() takes only an expense account for a bank charge, and accounts() filters by this.
    const char *type;
};
constexpr Account kAccounts[] = {
    {1, "1001", "Cash at bank", "asset"},          {2, "1100", "Trade receivables", "asset"},
    {3, "1200", "Prepayments", "asset"},           {4, "2000", "Trade payables", "liability"},
    {5, "2100", "Accrued expenses", "liability"},  {6, "2200", "Salaries payable", "liability"},
    {7, "3000", "Share capital", "equity"},        {8, "4000", "Sales", "income"},
    {9, "4100", "Service income", "income"},       {10, "5000", "Cost of sales", "expense"},
    {11, "6000", "Salaries", "expense"},           {12, "6100", "Rent", "expense"},
    {13, "6200", "Utilities", "expense"},          {14, "6300", "Bank charges", "expense"},
    {15, "6400", "Travel", "expense"},             {16, "6500", "Office supplies", "expense"},
    {17, "6600", "Professional fees", "expense"},  {18, "7000", "Exchange differences", "expense"},
};

const Account *accountOf(const Json &id) {
    const auto number = api::tryParseInteger(json::textForm(id));
    for (const Account &account : kAccounts) {
        if (number && account.id == *number) return &account;
    }
    return nullptr;
}
std::string accountLabel(const Account &account) { return std::string(account.code) + " · " + account.name; }

const char *const kSupplierNames[] = {"Apex Office Supply",  "Blue River Logistics", "Cedar Print Works",
                                      "Delta Cleaning",      "Eastgate Telecom",     "Fernhill Catering",
                                      "Granite IT Services", "Harbour Rentals",      "Ironbark Security",
                                      "Juniper Travel",      "Kestrel Couriers",     "Lumen Utilities"};
const char *const kClientNames[] = {"Mango Retail",        "Northstar Hotels", "Orchid Clinics",    "Pinewood Schools",
                                    "Quayside Marine",     "Redwood Foods",    "Silverline Motors", "Tidewater Resorts",
                                    "Upland Agriculture",  "Vista Property",   "Willow Pharmacy",   "Yarrow Media"};
// Length of both name tables and upper bound of the party ids; partyName() reads the tables at id
// - 1.
constexpr int kParties = 12;

// Parties 1-12; each pays or is paid in MYR, every third in USD, every fourth of the rest in EUR.
const char *partyCurrency(int64_t id) { return id % 3 == 0 ? "USD" : id % 4 == 0 ? "EUR" : "MYR"; }
// Payments name suppliers, other kinds clients. Outside 1 to 12 the result is empty, which
// validate() reads as no party selected.
std::string partyName(Kind kind, int64_t id) {
    if (id < 1 || id > kParties) return {};
    return kind == Payments ? kSupplierNames[id - 1] : kClientNames[id - 1];
}

// A party's open documents: 10 * party + 1..3 are bills or invoices, 10 * party + 4 a debit memo.
struct Settled {
    int64_t id;
    // Bills and memos are sent under different line keys, and this says which key the id came
    // from. The id's last digit has to agree, which settledExists() checks.
    bool memo;
};
// Party 3's first bill is PI-31 and its memo SDM-34; for receipts they are INV-31 and CDM-34.
std::string settledNumber(Kind kind, Settled document) {
    const std::string number = std::to_string(document.id);
    if (document.memo) return (kind == Payments ? "SDM-" : "CDM-") + number;
    return (kind == Payments ? "PI-" : "INV-") + number;
}
// In cents, from the id alone. Document 21 comes to 100000 + 2 * 3750 + 1 * 25000 = 132500, or
// 1325.00; a memo is 120.00 whatever its party.
int64_t settledTotal(Settled document) {
    if (document.memo) return 12000;
    return 100000 + (document.id / 10) * 3750 + (document.id % 10) * 25000;
}
// Has to be asked first, as settledTotal() gives a sum for any id. 34 exists only as a memo, 31
// only as a bill or invoice, and 131 not at all since party 13 is out of range.
bool settledExists(Settled document) {
    const int64_t party = document.id / 10, k = document.id % 10;
    return party >= 1 && party <= kParties && (document.memo ? k == 4 : k >= 1 && k <= 3);
}
// The line field that carries the settled id. outstanding(), settledOf() and seed() go through
// this function, so readers and seeds agree on the name.
const char *settleKey(Kind kind, bool memo) {
    if (kind == Payments) return memo ? "supplier_memo_id" : "purchase_invoice_id";
    return memo ? "sales_memo_id" : "client_invoice_id";
}

// ---- Decimals --------------------------------------------------------------------------------

std::string textOf(const Json &value) {
    // Null reads as an empty text, so a missing field and a blank one are treated alike.
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json::textForm(value);
}

// Digits with an optional fraction: 0.5 passes, while .5, 5., -1 and 1e3 do not.
bool decimalText(const std::string &text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)?$"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}
// Looks for a nonzero digit instead of converting, so 0.000063 counts as positive however small it
// is, and 0.00 does not.
bool positiveText(const std::string &text) {
    return decimalText(text) && std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// An amount in cents: text with at most two decimals, or a JSON number; none otherwise.
std::optional<int64_t> cents(const Json &value) {
    // A whole JSON number is a whole amount, not cents: 12 becomes 1200.
    if (value.is_number_integer()) return value.get<int64_t>() * 100;
    // Rounded because a double seldom holds hundredths exactly: 4.35 * 100 falls just short of
    // 435, and a plain cast would lose a cent.
    if (value.is_number_float()) return std::llround(value.get<double>() * 100);
    // At most 13 digits before the point keep the sum below within 64 bits. A third decimal, a
    // sign or an empty text does not match, and the caller gets no amount rather than a rounded
    // one.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,13})(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(textOf(value)));
    if (!match.hasMatch()) return std::nullopt;
    // Pads on the right, since 12.5 means 50 cents and not 5: 12 * 100 + 50 = 1250. Without a
    // fraction the text becomes 00.
    const QString fraction = match.captured(2).leftJustified(2, QLatin1Char('0'));
    return match.captured(1).toLongLong() * 100 + fraction.toLongLong();
}
// Turns 1250 into 12.50. The sign is taken off first so that -5 gives -0.05; the division alone
// would lose it, as -5 / 100 is 0.
std::string centsText(int64_t value) {
    const std::string sign = value < 0 ? "-" : "";
    value = std::llabs(value);
    const int64_t rest = value % 100;
    return sign + std::to_string(value / 100) + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// The pattern fixes the width and the parse checks the calendar, so 2024-02-30 fails. post()
// compares such dates as text, which is correct only with that fixed width.
bool validDate(const std::string &text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString date = QString::fromStdString(text);
    return pattern.match(date).hasMatch() && QDate::fromString(date, Qt::ISODate).isValid();
}

// Takes an id sent as a number or as text, and gives none for null or for text that is no integer.
std::optional<int64_t> idOf(const Json &value) {
    if (value.is_null()) return std::nullopt;
    return api::tryParseInteger(textOf(value));
}

// Goes through QString so that letters outside ASCII are lowered too.
std::string lower(std::string text) { return QString::fromStdString(text).toLower().toStdString(); }

// ---- The store -------------------------------------------------------------------------------

} // namespace

// State of all four kinds. install() makes one and the route handlers share it.
struct Store {
    // Keyed by id, so walking a map backwards gives the newest first, and the address of a Doc
    // stays put while others are added.
    std::array<std::map<int64_t, Doc>, 4> docs;
    std::array<int64_t, 4> nextId{1, 1, 1, 1};
    // Last booking number of each kind. It is apart from nextId because a draft takes an id but no
    // number.
    std::array<int, 4> sequence{0, 0, 0, 0};
    // Successful replies by user and idempotency key, one map for all kinds; once() fills it.
    Replies replies;
    bool large = false;
};

namespace {

// The pointer lets save() and act() change the stored document in place; null means no such id.
Doc *docOf(Store &store, Kind kind, int64_t id) {
    const auto found = store.docs[kind].find(id);
    return found == store.docs[kind].end() ? nullptr : &found->second;
}

// What is still owed on a bill, invoice or memo after every booked settlement but that of the
// skipped document.
int64_t outstanding(const Store &store, Kind kind, Settled document, int64_t skip) {
    // Starts from the full sum and takes off what is settled. As nothing is stored, voiding a
    // document gives its amount back with no further step.
    int64_t left = settledTotal(document);
    const char *key = settleKey(kind, document.memo);
    for (const auto &[id, doc] : store.docs[kind]) {
        // A draft has settled nothing yet and a void document no longer does. The skipped id is
        // the document being edited: if it already pays 500.00 of 1325.00, it may be raised to the
        // full 1325.00.
        if (id == skip || (doc.status != "posted" && doc.status != "in_transit")) continue;
        for (const Json &line : doc.edit.value("lines", Json::array())) {
            // A line without this key gives no id, which equals no document; an amount that cannot
            // be read counts as 0.
            if (idOf(line.value(key, Json())) == document.id) left -= cents(line.value("amount", Json())).value_or(0);
        }
    }
    return left;
}

// Tells whether lines are booked to accounts or settle documents. Journals answer true, which
// makes validate() ask each of their lines for an account.
bool oneTime(Kind kind, const Json &edit) {
    if (kind == Payments) return textOf(edit.value("payment_type", Json())) == "one_time";
    if (kind == Receipts) return textOf(edit.value("receipt_type", Json())) == "one_time";
    return true;
}

// A missing id reads as 0, which has no label, and parts without one are left out so that no
// separator is left hanging. Unit 1, business unit 12 and segment 121 give Kuala Lumpur · Kuala
// Lumpur · Operations · Retail.
std::string dims(const Json &line) {
    QStringList parts;
    for (const std::string &label : {unitLabel(idOf(line.value("reporting_unit_id", Json())).value_or(0)),
                                     businessLabel(idOf(line.value("business_unit_id", Json())).value_or(0)),
                                     segmentLabel(idOf(line.value("segment_id", Json())).value_or(0))}) {
        if (!label.empty()) parts << QString::fromStdString(label);
    }
    return parts.join(QStringLiteral(" · ")).toStdString();
}

// The line the settled document names, if any.
std::optional<Settled> settledOf(Kind kind, const Json &line) {
    if (kind != Payments && kind != Receipts) return std::nullopt;
    // The bill or invoice key is tried first, so it wins on a line that carries both.
    for (const bool memo : {false, true}) {
        if (const auto id = idOf(line.value(settleKey(kind, memo), Json()))) return Settled{*id, memo};
    }
    return std::nullopt;
}

// The edit map as the form reads it: the values with their display labels.
Json editOf(Kind kind, const Doc &doc) {
    // Works on a copy so that the labels do not enter the stored values.
    Json edit = doc.edit;
    // Without a list of lines, as in a seeded transfer, there is nothing to label.
    if (!edit.contains("lines") || !edit["lines"].is_array()) return edit;
    for (Json &line : edit["lines"]) {
        if (const Account *account = accountOf(line.value("account_id", Json()))) line["account_label"] = accountLabel(*account);
        if (const auto id = idOf(line.value("reporting_unit_id", Json()))) line["reporting_unit_label"] = unitLabel(*id);
        if (const auto id = idOf(line.value("business_unit_id", Json()))) line["business_unit_label"] = businessLabel(*id);
        if (const auto id = idOf(line.value("segment_id", Json()))) line["segment_label"] = segmentLabel(*id);
        if (const auto settled = settledOf(kind, line)) {
            line["target_label"] = settledNumber(kind, *settled);
            // The party is the id without its last digit, and the line is in that party's
            // currency: 31 belongs to party 3, so USD.
            line["currency_code"] = partyCurrency(settled->id / 10);
        }
    }
    return edit;
}

// A blank value leaves the key as it was: absent or, for a payroll payment's currency, still the
// bank's.
void copyText(Json &record, const Json &edit, const char *from, const char *to) {
    const std::string text = textOf(edit.value(from, Json()));
    if (!text.empty()) record[to] = text;
}

// The record as the register (summary) or the view and editor (full) read it.
Json recordOf(const Store &store, Kind kind, const Doc &doc, bool full) {
    // A transfer in transit counts as booked, so it can be voided as well as confirmed.
    const bool booked = doc.status == "posted" || doc.status == "in_transit";
    // The can_ flags depend on the document alone, not on the caller's gates; the write routes
    // check those.
    Json record = {{"id", doc.id},
                   {"status", doc.status},
                   {"revision", doc.revision},
                   {"can_edit", doc.status != "void" && !doc.payroll},
                   {"can_post", doc.status == "draft"},
                   {"can_confirm", kind == Transfers && doc.status == "in_transit"},
                   {"can_void", booked}};
    if (!doc.number.empty()) record["number"] = doc.number;
    const Json &edit = doc.edit;
    const Json lines = edit.value("lines", Json::array());
    Json shown = Json::array();
    if (kind == Journals) {
        copyText(record, edit, "date", "date");
        const char *code = currencyCode(idOf(edit.value("currency_id", Json())).value_or(0));
        record["currency_code"] = code ? code : "";
        // The total is the debit side only. In a balanced journal it equals the credit side; an
        // unbalanced draft shows what has been debited so far.
        int64_t debit = 0;
        for (const Json &line : lines) {
            debit += cents(line.value("debit", Json())).value_or(0);
            const Account *account = accountOf(line.value("account_id", Json()));
            shown.push_back({{"account", account ? accountLabel(*account) : ""},
                             {"memo", textOf(line.value("memo", Json()))},
                             {"dims", dims(line)},
                             {"debit", textOf(line.value("debit", Json()))},
                             {"credit", textOf(line.value("credit", Json()))}});
        }
        record["total"] = centsText(debit);
    } else if (kind == Transfers) {
        copyText(record, edit, "transfer_date", "transfer_date");
        copyText(record, edit, "receive_date", "receive_date");
        const Bank *from = bankOf(edit.value("from_bank_account_id", Json()));
        const Bank *to = bankOf(edit.value("to_bank_account_id", Json()));
        if (from) record["from"] = from->name;
        if (to) record["to"] = to->name;
        record["amount"] = textOf(edit.value("amount", Json()));
        record["currency_code"] = from ? from->currency : "";
        // A second amount is shown only across currencies. Operating account to USD account gets
        // one; Operating to Payroll does not, both being MYR, even if the form sent one.
        if (from && to && from->currencyId != to->currencyId && !textOf(edit.value("to_amount", Json())).empty()) {
            record["to_amount"] = textOf(edit.value("to_amount", Json()));
            record["to_currency_code"] = to->currency;
        }
    } else {
        copyText(record, edit, kKinds[kind].dateKey, "date");
        const Bank *bank = bankOf(edit.value("bank_account_id", Json()));
        if (bank) record["bank_account"] = bank->name;
        record["currency_code"] = bank ? bank->currency : "";
        const char *partyKey = kind == Payments ? "supplier_id" : "client_id";
        const std::string party = partyName(kind, idOf(edit.value(partyKey, Json())).value_or(0));
        const char *who = kind == Payments ? "payee" : "payer";
        // A one-time or payroll payment shows the typed name. Otherwise the name comes from the
        // party table, and the key is left out when the party is unknown.
        if (oneTime(kind, edit) || doc.payroll) copyText(record, edit, kind == Payments ? "payee_name" : "payer_name", who);
        else if (!party.empty()) record[who] = party;
        if (!party.empty()) record[kind == Payments ? "supplier" : "client"] = party;
        int64_t total = 0;
        for (const Json &line : lines) {
            total += cents(line.value("amount", Json())).value_or(0);
            Json row = {{"description", textOf(line.value("description", Json()))},
                        {"dims", dims(line)},
                        {"amount", textOf(line.value("amount", Json()))},
                        {"currency_code", bank ? bank->currency : ""}};
            // A line that settles a document names it and takes the party's currency; one booked
            // to an account stays in the bank's.
            if (const auto settled = settledOf(kind, line)) {
                row["target"] = settledNumber(kind, *settled);
                row["currency_code"] = partyCurrency(settled->id / 10);
            } else if (const Account *account = accountOf(line.value("account_id", Json()))) {
                row["account"] = accountLabel(*account);
            }
            shown.push_back(std::move(row));
        }
        record["total"] = centsText(total);
        // A charge of 0.00 is left out, as is one that cannot be read.
        if (kind == Payments && cents(edit.value("bank_charge", Json())).value_or(0) > 0)
            record["bank_charge"] = textOf(edit.value("bank_charge", Json()));
        if (const Account *account = accountOf(edit.value("bank_charge_account_id", Json())))
            record["bank_charge_account"] = accountLabel(*account);
    }
    copyText(record, edit, "reference", "reference");
    copyText(record, edit, "description", "description");
    copyText(record, edit, "remarks", "remarks");
    if (kind != Transfers) copyText(record, edit, "exchange_rate", "exchange_rate");
    if (!doc.postedBy.empty()) record["posted_by"] = doc.postedBy;
    // A payroll payment is in its employees' pay currency, whatever the bank's.
    if (doc.payroll) copyText(record, edit, "pay_currency_code", "currency_code");
    // The register leaves these out; it builds a record for each document it searches.
    if (full) {
        record["lines"] = doc.payroll ? doc.shownLines : shown;
        record["edit"] = editOf(kind, doc);
    }
    (void)store;
    return record;
}

// Expects q in lower case already, as registerPage() passes it. It looks in the built record, so
// bank and party names are found although the document stores just their ids.
bool matches(const Json &record, const std::string &q) {
    if (q.empty()) return true;
    for (const char *key : {"number", "reference", "description", "payee", "payer", "from", "to", "remarks"}) {
        if (lower(textOf(record.value(key, Json()))).find(q) != std::string::npos) return true;
    }
    return false;
}

// ---- Replies -----------------------------------------------------------------------------------

FakeReply refusal(int status, const char *code, const std::string &message) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// Field errors as the client reads them, the first message as the reply's own.
FakeReply invalid(const Json &errors) {
    // Each value in errors must be a non-empty list of texts, as fault() makes them, because
    // front() is read without a check.
    const std::string first = errors.empty() ? "Check the highlighted fields." : errors.begin()->front().get<std::string>();
    return FakeReply::json({{"code", "validation_failed"}, {"message", first}, {"errors", errors}}, 422);
}

FakeReply notFound() { return refusal(404, "not_found", "This document was not found."); }

FakeReply changed() {
    return refusal(409, "document_changed", "This document was changed by someone else. Reload it to see the latest version.");
}

// The reply body with one value written as the literal number text (a rate a double would print
// as 6.3e-05).
FakeReply withLiteral(Json body, const std::string &key, const std::string &digits) {
    // Marks where the number goes while the body is dumped. The marker and its quotes are then
    // swapped for the digits, turning "rate":"@@literal@@" into "rate":0.000063. Only the first
    // match is replaced, so the marker must not occur elsewhere in the body.
    const std::string marker = "@@literal@@";
    body[key] = marker;
    std::string text = json::dump(body);
    const std::string quoted = "\"" + marker + "\"";
    text.replace(text.find(quoted), quoted.size(), digits);
    return FakeReply::text(QByteArray::fromStdString(text), 200, "application/json");
}

// ---- Validation ------------------------------------------------------------------------------

void fault(Json &errors, const std::string &key, const std::string &message) {
    // The first message for a key stays; later ones for the same key are dropped.
    if (!errors.contains(key)) errors[key] = Json::array({message});
}

// Gathers field errors under keys such as lines.0.amount; an empty object means valid. Nothing is
// changed here, so callers run it before they touch the store. self is the id whose own
// settlements are not counted: 0 for a new document, which matches none since ids start at 1.
Json validate(const Store &store, Kind kind, const Json &edit, int64_t self) {
    Json errors = Json::object();
    const auto text = [&](const char *key) { return textOf(edit.value(key, Json())); };
    if (!validDate(text(kKinds[kind].dateKey))) fault(errors, kKinds[kind].dateKey, "Enter a valid document date.");
    if (kind == Transfers) {
        const Bank *from = bankOf(edit.value("from_bank_account_id", Json()));
        const Bank *to = bankOf(edit.value("to_bank_account_id", Json()));
        // Blames the first account that is missing: with no sender the error goes to the sender,
        // otherwise to the receiver.
        if (!from || !to) fault(errors, from ? "to_bank_account_id" : "from_bank_account_id", "Select the sending and receiving bank accounts.");
        else if (from == to) fault(errors, "to_bank_account_id", "Choose different source and destination accounts.");
        // Two tests, because each lets something through: positiveText() takes 1.234, which
        // cents() refuses, and cents() takes 0.00, which positiveText() refuses.
        if (!positiveText(text("amount")) || !cents(edit.value("amount", Json())))
            fault(errors, "amount", "Enter a positive transfer amount.");
        if (from && to && from->currencyId != to->currencyId && (!positiveText(text("to_amount")) || !cents(edit.value("to_amount", Json()))))
            fault(errors, "to_amount", "Enter the amount received in the destination currency.");
        // Optional, but if given it decides in post() whether the transfer starts in transit.
        if (!text("receive_date").empty() && !validDate(text("receive_date"))) fault(errors, "receive_date", "Enter a valid receive date.");
        const std::string bearer = text("fx_bearer");
        if (!bearer.empty() && bearer != "receiver" && bearer != "sender") fault(errors, "fx_bearer", "Choose who bears the exchange difference.");
        // The checks below are for rates, parties and lines, which a transfer does not use.
        return errors;
    }
    // Checked as digits, so a rate may have more than the two decimals that cents() allows, as
    // 4.7125 has.
    if (!positiveText(text("exchange_rate"))) fault(errors, "exchange_rate", "Enter a positive exchange rate.");
    const Bank *bank = kind == Journals ? nullptr : bankOf(edit.value("bank_account_id", Json()));
    if (kind == Journals && !currencyCode(idOf(edit.value("currency_id", Json())).value_or(0)))
        fault(errors, "currency_id", "Select a currency.");
    if (kind != Journals) {
        if (!bank) fault(errors, "bank_account_id", "Select a bank account.");
        const char *typeKey = kind == Payments ? "payment_type" : "receipt_type";
        const std::string type = text(typeKey);
        if (type != "one_time" && type != (kind == Payments ? "bill" : "invoice")) fault(errors, typeKey, "Choose the document type.");
        const char *partyKey = kind == Payments ? "supplier_id" : "client_id";
        if (!oneTime(kind, edit) && partyName(kind, idOf(edit.value(partyKey, Json())).value_or(0)).empty())
            fault(errors, partyKey, kind == Payments ? "Select a supplier." : "Select a customer.");
        if (!text("bank_amount").empty() && !cents(edit.value("bank_amount", Json())))
            fault(errors, "bank_amount", "Enter the actual bank amount as a number.");
    }
    if (kind == Payments) {
        const std::string charge = text("bank_charge");
        if (!charge.empty() && !cents(edit.value("bank_charge", Json()))) fault(errors, "bank_charge", "Enter a non-negative bank charge.");
        const Account *account = accountOf(edit.value("bank_charge_account_id", Json()));
        // Only a charge above zero needs an account, and it must be an expense: 14, Bank charges,
        // passes and 1, Cash at bank, does not.
        if (cents(edit.value("bank_charge", Json())).value_or(0) > 0 && (!account || std::string(account->type) != "expense"))
            fault(errors, "bank_charge_account_id", "Choose an expense account for the bank charge.");
    }
    const Json lines = edit.value("lines", Json::array());
    // A journal needs two lines, as one line is either a debit or a credit and the sides have to
    // meet. The loop below relies on an array, so a failure ends the checks here.
    if (!lines.is_array() || lines.size() < (kind == Journals ? 2u : 1u)) {
        fault(errors, "lines", "Add the document lines.");
        return errors;
    }
    const std::string partyKey = kind == Payments ? "supplier_id" : "client_id";
    const int64_t party = idOf(edit.value(partyKey, Json())).value_or(0);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json &line = lines[i];
        const std::string n = std::to_string(i + 1);
        const std::string at = "lines." + std::to_string(i) + ".";
        if (!line.is_object()) {
            fault(errors, at + "account_id", "Line " + n + " is not a line.");
            continue;
        }
        if (oneTime(kind, edit) && !accountOf(line.value("account_id", Json())))
            fault(errors, at + "account_id", "Select an account for line " + n + ".");
        if (kind == Journals) {
            // A side left out counts as 0, but one that is sent and cannot be read is an error.
            // The two comparisons must differ: 50.00 with 0.00 passes, both zero or both filled
            // fails.
            const auto debit = cents(line.value("debit", Json("0"))), credit = cents(line.value("credit", Json("0")));
            if (!debit || !credit || (*debit > 0) == (*credit > 0))
                fault(errors, at + "debit", "Line " + n + " needs either a debit or a credit.");
        } else {
            const auto amount = cents(line.value("amount", Json()));
            if (!amount || *amount <= 0) fault(errors, at + "amount", "Enter a positive amount for line " + n + ".");
            if (!oneTime(kind, edit)) {
                const auto settled = settledOf(kind, line);
                // The document has to exist and belong to the chosen party, so 31 is refused for
                // party 2. Only then is the amount held against what is left of it.
                if (!settled || !settledExists(*settled) || settled->id / 10 != party) {
                    fault(errors, at + "document", "Choose the document line " + n + " settles.");
                } else if (amount && *amount > outstanding(store, kind, *settled, self)) {
                    fault(errors, at + "amount", "Line " + n + " pays more than is outstanding on " + settledNumber(kind, *settled) + ".");
                }
            }
        }
        const int64_t unit = idOf(line.value("reporting_unit_id", Json())).value_or(0);
        const int64_t business = idOf(line.value("business_unit_id", Json())).value_or(0);
        const int64_t segment = idOf(line.value("segment_id", Json())).value_or(0);
        // Each level must exist and sit under the one above, checked by dropping the last digit:
        // 121 needs 12, which needs 1. A missing level reads as 0, so a segment without its
        // business unit fails, while a unit alone passes.
        if ((unit && unitLabel(unit).empty()) || (business && (businessLabel(business).empty() || business / 10 != unit)) ||
            (segment && (segmentLabel(segment).empty() || segment / 10 != business)))
            fault(errors, at + "reporting_unit_id", "The units of line " + n + " do not belong together.");
    }
    return errors;
}

// Kept out of validate() so that a journal can be saved as a draft while its sides still differ.
// Booking one, or saving one already booked, asks for this too. The sums are in cents, so the
// comparison is exact.
std::optional<FakeReply> unbalanced(Kind kind, const Json &edit) {
    if (kind != Journals) return std::nullopt;
    int64_t debit = 0, credit = 0;
    for (const Json &line : edit.value("lines", Json::array())) {
        debit += cents(line.value("debit", Json())).value_or(0);
        credit += cents(line.value("credit", Json())).value_or(0);
    }
    if (debit == credit) return std::nullopt;
    return invalid({{"lines", {"Debits and credits must balance before posting."}}});
}

// Books the document under its next number.
void post(Store &store, Kind kind, Doc &doc, const std::string &poster) {
    // A number is given once and kept. The counter goes up first, so the first payment is
    // PV-00001; past 99999 the number gets wider.
    if (doc.number.empty()) {
        const int next = ++store.sequence[kind];
        doc.number = kKinds[kind].prefix + QStringLiteral("%1").arg(next, 5, 10, QLatin1Char('0')).toStdString();
    }
    const std::string sent = textOf(doc.edit.value("transfer_date", Json()));
    const std::string received = textOf(doc.edit.value("receive_date", Json()));
    // Comparing text works for dates in the form validate() demands. A receive date after the
    // sending one leaves the transfer in transit until the confirm action; the same day, an
    // earlier one or none books it at once.
    doc.status = kind == Transfers && !received.empty() && received > sent ? "in_transit" : "posted";
    doc.postedBy = poster;
}

// The values a write sends, without what is never stored: labels, "revision" and "post_now".
Json sentValues(const Json &body) {
    // Nulls at this level are kept, because save() reads them as an order to clear the field.
    // Within a line they are dropped: a sent list replaces the old one as a whole, so there is
    // nothing to clear.
    Json values = Json::object();
    for (const auto &[key, value] : body.items()) {
        if (key == "revision" || key == "post_now" || key.ends_with("_label")) continue;
        values[key] = value;
    }
    if (values.contains("lines") && values["lines"].is_array()) {
        for (Json &line : values["lines"]) {
            // Left as it is, so that validate() can name the bad line.
            if (!line.is_object()) continue;
            Json kept = Json::object();
            for (const auto &[key, value] : line.items()) {
                if (!key.ends_with("_label") && !value.is_null()) kept[key] = value;
            }
            // Replaced after the loop and not within it, as line.items() refers to the object
            // being walked.
            line = std::move(kept);
        }
    }
    return values;
}

std::string nameOf(const Json &me) { return JsonValues(me["user"]).textUtf8("name"); }

// Refuses before it takes an id or a number, so a refused create leaves the store as it was.
FakeReply create(Store &store, Kind kind, const Json &me, const Json &body) {
    if (!body.is_object()) return invalid({{"body", {"Send the document as a JSON object."}}});
    const bool postNow = JsonValues(body).flag("post_now");
    // The route has asked for the create gate already; booking at once may need another.
    if (postNow && !holds(me, postGate(kind))) return refusal(403, "forbidden", "You do not have permission to post this document.");
    Doc doc;
    // Held in a variable because items() refers into it, so it must last as long as the loop.
    const Json sent = sentValues(body);
    for (const auto &[key, value] : sent.items()) {
        if (!value.is_null()) doc.edit[key] = value;
    }
    const Json errors = validate(store, kind, doc.edit, 0);
    if (!errors.empty()) return invalid(errors);
    if (postNow) {
        if (auto refused = unbalanced(kind, doc.edit)) return *refused;
    }
    doc.id = store.nextId[kind]++;
    if (postNow) post(store, kind, doc, nameOf(me));
    // doc is moved away here, so the reply is built from the stored document.
    const Doc &stored = store.docs[kind].emplace(doc.id, std::move(doc)).first->second;
    return FakeReply::json({{kKinds[kind].recordKey, recordOf(store, kind, stored, true)}}, 201);
}

// Compared as text, so the form may send the revision back as a string. contains() comes first
// because a const object must not be read at a missing key.
bool sameRevision(const Doc &doc, const Json &body) {
    return body.is_object() && body.contains("revision") && textOf(body["revision"]) == std::to_string(doc.revision);
}

// Merges the sent values into a copy, checks the whole result and only then puts it in place, so a
// refused save changes nothing. Keys that are not sent keep their stored values; lines, when sent,
// replace the old list.
FakeReply save(Store &store, Kind kind, const Json &me, int64_t id, const Json &body) {
    Doc *doc = docOf(store, kind, id);
    if (!doc) return notFound();
    if (!body.is_object() || !body.contains("revision")) return invalid({{"revision", {"Send the revision you edited."}}});
    const bool postNow = JsonValues(body).flag("post_now");
    if (postNow && !holds(me, postGate(kind))) return refusal(403, "forbidden", "You do not have permission to post this document.");
    // Comes before the status check, so someone with an old copy learns that the document changed
    // rather than that it can no longer be edited.
    if (!sameRevision(*doc, body)) return changed();
    if (doc->status == "void" || doc->payroll) return refusal(422, "not_editable", "This document can no longer be edited.");
    Json edit = doc->edit;
    const Json sent = sentValues(body);
    for (const auto &[key, value] : sent.items()) {
        if (value.is_null()) edit.erase(key);
        else edit[key] = value;
    }
    const Json errors = validate(store, kind, edit, id);
    if (!errors.empty()) return invalid(errors);
    // A booked journal has to stay balanced through later edits too; a draft may be saved uneven.
    if (postNow || doc->status != "draft") {
        if (auto refused = unbalanced(kind, edit)) return *refused;
    }
    doc->edit = std::move(edit);
    ++doc->revision;
    // Booking happens once: post_now on a document that is already booked is a plain save that
    // keeps its number, status and poster.
    if (postNow && doc->status == "draft") post(store, kind, *doc, nameOf(me));
    return FakeReply::json({{kKinds[kind].recordKey, recordOf(store, kind, *doc, true)}});
}

// install() registers post, confirm and void, so the last branch stands for void. Like save(),
// each of them wants the current revision and raises it.
FakeReply act(Store &store, Kind kind, const Json &me, int64_t id, const std::string &action, const Json &body) {
    Doc *doc = docOf(store, kind, id);
    if (!doc) return notFound();
    const std::string gate = action == "post" ? postGate(kind) : editGate(kind);
    if (!holds(me, gate)) return refusal(403, "forbidden", "You do not have permission for this action.");
    if (!sameRevision(*doc, body)) return changed();
    if (action == "post") {
        if (doc->status != "draft") return refusal(422, "not_a_draft", "Only a draft can be posted.");
        // Checked again although it passed when saved: another document may have settled the same
        // bill since.
        const Json errors = validate(store, kind, doc->edit, id);
        if (!errors.empty()) return invalid(errors);
        if (auto refused = unbalanced(kind, doc->edit)) return *refused;
        post(store, kind, *doc, nameOf(me));
    } else if (action == "confirm") {
        if (kind != Transfers || doc->status != "in_transit")
            return refusal(422, "not_in_transit", "Only a transfer in transit can be confirmed.");
        doc->status = "posted";
    } else {
        if (doc->status != "posted" && doc->status != "in_transit")
            return refusal(422, "not_booked", "Only a posted document can be voided.");
        // Nothing else has to be undone: outstanding() passes over void documents, so what this
        // one settled is owed again.
        doc->status = "void";
    }
    ++doc->revision;
    return FakeReply::json({{kKinds[kind].recordKey, recordOf(store, kind, *doc, true)}});
}

// Builds each record, drops those the search misses, counts the rest by status and sends one page
// of the chosen tab. The counts thus follow the search but not the tab.
FakeReply registerPage(const Store &store, Kind kind, const FakeRequest &request) {
    QString tab = request.queryItem(QStringLiteral("tab"));
    if (tab.isEmpty()) tab = QStringLiteral("posted");
    QStringList tabs{QStringLiteral("posted"), QStringLiteral("draft"), QStringLiteral("void"), QStringLiteral("all")};
    if (kind == Transfers) tabs.insert(1, QStringLiteral("in_transit"));
    if (!tabs.contains(tab)) return invalid({{"tab", {"Choose one of the register's tabs."}}});
    const QString pageText = request.queryItem(QStringLiteral("page"));
    const auto page = pageText.isEmpty() ? std::optional<int64_t>(1) : api::tryParseInteger(pageText.toStdString());
    if (!page || *page < 1) return invalid({{"page", {"The page must be a whole number from 1."}}});
    const std::string q = lower(request.queryItem(QStringLiteral("q")).trimmed().toStdString());
    const int size = store.large ? kLargePageSize : kPageSize;
    Json counts = Json::object();
    // Tabs start at 0, so one with no documents still has a count in the reply.
    for (const QString &name : tabs) counts[name.toStdString()] = 0;
    Json rows = Json::array();
    int64_t inTab = 0;
    // Rows of the tab to pass over: if the size were 50, page 3 would start at 100 and end before
    // 150.
    const int64_t first = (*page - 1) * size;
    for (auto at = store.docs[kind].rbegin(); at != store.docs[kind].rend(); ++at) {
        const Doc &doc = at->second;
        Json record = recordOf(store, kind, doc, false);
        if (!matches(record, q)) continue;
        counts[doc.status] = counts.value(doc.status, 0) + 1;
        counts["all"] = counts["all"].get<int64_t>() + 1;
        if (tab != QLatin1String("all") && doc.status != tab.toStdString()) continue;
        if (inTab >= first && inTab < first + size) rows.push_back(std::move(record));
        // Goes on past the page's end, because has_more compares the tab's full count with it.
        ++inTab;
    }
    return FakeReply::json({{kKinds[kind].listKey, std::move(rows)},
                            {"counts", std::move(counts)},
                            {"has_more", inTab > first + size},
                            {"total_currency_code", ""},
                            {"page", *page}});
}

Json references() {
    Json banks = bankAccounts();
    return {{"main_currency_id", 1},
            {"default_paying_entity_id", 1},
            {"currencies", Json::array({{{"id", 1}, {"code", "MYR"}}, {{"id", 2}, {"code", "USD"}}, {{"id", 3}, {"code", "EUR"}}})},
            {"paying_entities", Json::array({{{"id", 1}, {"name", "Harbour Trading Sdn Bhd"}},
                                             {{"id", 2}, {"name", "Harbour Services Pte Ltd"}}})},
            {"bank_accounts", banks},
            {"banks", banks},
            {"reporting_units", reportingUnits()}};
}

// ---- Lookups ---------------------------------------------------------------------------------

FakeReply lookup(const Store &store, Kind kind, const QString &source, const FakeRequest &request) {
    const QString q = request.queryItem(QStringLiteral("q")).trimmed();
    const auto hit = [&q](const std::string &text) { return q.isEmpty() || QString::fromStdString(text).contains(q, Qt::CaseInsensitive); };
    if (source == QLatin1String("rate")) {
        const QString date = request.queryItem(QStringLiteral("date"));
        const QString bankId = request.queryItem(QStringLiteral("bank_account_id"));
        const char *code = nullptr;
        // A bank, if named, decides the currency. If it is unknown the reply is an error, and
        // currency_id is not tried.
        if (!bankId.isEmpty()) {
            if (const Bank *bank = bankOf(Json(bankId.toStdString()))) code = bank->currency;
        } else {
            code = currencyCode(api::tryParseInteger(request.queryItem(QStringLiteral("currency_id")).toStdString()).value_or(0));
        }
        if (!code) return invalid({{"currency_id", {"Choose a bank or currency."}}});
        return rateReply(code, date);
    }
    if (source == QLatin1String("accounts"))
        return FakeReply::json({{"accounts", accounts(q, request.queryItem(QStringLiteral("type")))}});
    if (source == QLatin1String("suppliers") || source == QLatin1String("clients")) {
        // Taken from the requested source and not from the route's kind, so suppliers can be
        // looked up under receipts or journals too.
        const Kind parties = source == QLatin1String("suppliers") ? Payments : Receipts;
        Json list = Json::array();
        for (int64_t id = 1; id <= kParties; ++id) {
            const std::string name = partyName(parties, id);
            const std::string code = (parties == Payments ? "S" : "C") + QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')).toStdString();
            if (hit(name) || hit(code))
                list.push_back({{"id", id}, {"code", code}, {"name", name}, {"currency_code", partyCurrency(id)}});
        }
        return FakeReply::json({{source.toStdString(), std::move(list)}});
    }
    if (source == QLatin1String("business-units")) return businessUnits(request.queryItem(QStringLiteral("reporting_unit_id")));
    if (source == QLatin1String("segments")) {
        const auto business = api::tryParseInteger(request.queryItem(QStringLiteral("business_unit_id")).toStdString());
        if (!business) return invalid({{"business_unit_id", {"Choose a business unit."}}});
        Json options = Json::array();
        // A number that names no business unit gives an empty list; only a value that is no number
        // is an error.
        if (!businessLabel(*business).empty()) {
            for (int64_t k = 1; k <= 2; ++k) options.push_back({{"id", *business * 10 + k}, {"label", segmentLabel(*business * 10 + k)}});
        }
        return FakeReply::json({{"options", std::move(options)}});
    }
    // Open documents are offered where they can be settled: bills to payments, invoices to
    // receipts. Another pairing runs on to the 404.
    if ((source == QLatin1String("bills") && kind == Payments) || (source == QLatin1String("invoices") && kind == Receipts)) {
        const char *partyKey = kind == Payments ? "supplier_id" : "client_id";
        const auto party = api::tryParseInteger(request.queryItem(QString::fromLatin1(partyKey)).toStdString());
        if (!party) return invalid({{partyKey, {kind == Payments ? "Choose a supplier." : "Choose a customer."}}});
        const QString selfText = request.queryItem(kind == Payments ? QStringLiteral("payment") : QStringLiteral("receipt"));
        // The document being edited. Its own settlement is not deducted, so a bill it pays in full
        // stays on offer. 0, for none given, matches no id.
        const int64_t self = api::tryParseInteger(selfText.toStdString()).value_or(0);
        Json list = Json::array();
        // 1 to 3 are bills or invoices and 4 is the memo, as in settledExists(). For a party out
        // of range the loop does not run and the list is empty.
        for (int64_t k = 1; k <= 4 && *party >= 1 && *party <= kParties; ++k) {
            const Settled document{*party * 10 + k, k == 4};
            const int64_t left = outstanding(store, kind, document, self);
            if (left <= 0 || !hit(settledNumber(kind, document))) continue;
            Json item = {{"id", document.id},
                         {"number", settledNumber(kind, document)},
                         {"kind", document.memo ? "memo" : (kind == Payments ? "bill" : "invoice")},
                         {"date", QDate::currentDate().addDays(-10 * k).toString(Qt::ISODate).toStdString()},
                         {"currency_code", partyCurrency(*party)}};
            // Bills as a JSON number, memos as text: both as servers send them.
            if (document.memo) item["outstanding"] = centsText(left);
            else item["outstanding"] = static_cast<double>(left) / 100;
            list.push_back(std::move(item));
        }
        return FakeReply::json({{source.toStdString(), std::move(list)}});
    }
    return refusal(404, "not_found", "There is no such lookup.");
}

// ---- Seeds -----------------------------------------------------------------------------------

std::string daysAgo(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate).toStdString(); }

// Amounts are in cents. A unit also brings the first business unit and segment below it: 2 gives
// 21 and 211, which validate() accepts as belonging together. 0 leaves all three out.
Json journalLine(int64_t account, int64_t debit, int64_t credit, const std::string &memo, int64_t unit = 0) {
    Json line = {{"account_id", account}, {"debit", centsText(debit)}, {"credit", centsText(credit)}, {"memo", memo}};
    if (unit) {
        line["reporting_unit_id"] = unit;
        line["business_unit_id"] = unit * 10 + 1;
        line["segment_id"] = (unit * 10 + 1) * 10 + 1;
    }
    return line;
}

// A cycle of six rows: three booked, two drafts and one void. For transfers the third is in
// transit, so rows 2, 8 and 14 are.
const char *statusOf(Kind kind, int i) {
    switch (i % 6) {
    case 0:
    case 1: return "posted";
    case 2: return kind == Transfers ? "in_transit" : "posted";
    case 3:
    case 4: return "draft";
    default: return "void";
    }
}

// Expects a new store, as ids and numbers run on from its counters. Values depend on the row
// alone, except the dates, which count back from today. Documents go in without validate(), so a
// change here has to keep its rules by itself.
void seed(Store &store, bool large) {
    // One rate for each bank account, in the order of kBanks.
    const char *rates[] = {"1", "1", "4.7125", "5.0310"};
    for (int k = 0; k < 4; ++k) {
        const Kind kind = static_cast<Kind>(k);
        for (int i = 0; i < kSeeded; ++i) {
            Doc doc;
            doc.id = store.nextId[kind]++;
            // In cents, from 150.00 to just under 4950.00: row 1 gives 15000 + 7919 = 22919, or
            // 229.19.
            const int64_t amount = 15000 + (i * 7919) % 480000;
            const int64_t unit = 1 + i % 4;
            if (kind == Journals) {
                // One row in five is in a foreign currency, by turns: row 4 gives 1 + 1 + 0 = 2,
                // USD, and row 9 gives 1 + 1 + 1 = 3, EUR.
                const int64_t currency = 1 + (i % 5 == 4 ? 1 + i % 2 : 0);
                doc.edit = {{"date", daysAgo(2 * i + 1)},
                            {"description", "Accrual " + std::to_string(i + 1)},
                            {"reference", "ACR-" + std::to_string(1000 + i)},
                            {"paying_entity_id", 1 + i % 2},
                            {"currency_id", currency},
                            {"exchange_rate", currency == 1 ? "1" : currency == 2 ? "4.7125" : "5.0310"},
                            {"lines", Json::array({journalLine(12 + i % 6, amount, 0, "Monthly charge", unit),
                                                   journalLine(5, 0, amount, "Accrued")})}};
                // A value this client does not edit, which an edit must send back unchanged.
                if (i % 10 == 3) doc.edit["approval_note"] = "Checked against the lease schedule";
            } else if (kind == Transfers) {
                // The receiver is one or two accounts further round the four, so it differs from
                // the sender: row 1 goes from 2 to 4, row 3 from 4 to 2.
                const int64_t from = 1 + i % 4, to = 1 + (i + 1 + i % 2) % 4;
                const std::string sent = daysAgo(2 * i + 1);
                doc.edit = {{"from_bank_account_id", from},
                            {"to_bank_account_id", to == from ? 1 + to % 4 : to},
                            {"amount", centsText(amount)},
                            {"fx_bearer", i % 2 ? "sender" : "receiver"},
                            {"transfer_date", sent},
                            {"receive_date", std::string(statusOf(kind, i)) == "in_transit" ? daysAgo(2 * i - 2) : sent},
                            {"remarks", i % 3 ? "" : "Month-end funding"}};
                // Follows validate(), which wants a second amount across currencies. It is nine
                // tenths of the first: 229.19 gives 206.27.
                if (bankOf(doc.edit["from_bank_account_id"])->currencyId != bankOf(doc.edit["to_bank_account_id"])->currencyId)
                    doc.edit["to_amount"] = centsText(amount * 9 / 10);
            } else {
                const bool payments = kind == Payments;
                const int64_t bank = 1 + i % 4;
                // Odd rows settle a document, even rows are one-time. Row 1 is for party 2 and
                // pays 101.00 on document 21.
                const bool settles = i % 2 == 1;
                const int64_t party = 1 + i % kParties;
                doc.edit = {{payments ? "payment_type" : "receipt_type", settles ? (payments ? "bill" : "invoice") : "one_time"},
                            {kKinds[kind].dateKey, daysAgo(2 * i + 1)},
                            {"bank_account_id", bank},
                            {"exchange_rate", rates[bank - 1]},
                            {"reference", (payments ? "CHQ-" : "RCPT-") + std::to_string(5000 + i)},
                            {"description", payments ? "Supplier settlement" : "Customer collection"},
                            {"remarks", ""}};
                if (settles) {
                    doc.edit[payments ? "supplier_id" : "client_id"] = party;
                    doc.edit["lines"] = Json::array({{{settleKey(kind, false), party * 10 + 1},
                                                      {"amount", centsText(10000 + i * 100)},
                                                      {"description", ""}}});
                } else {
                    doc.edit[payments ? "payee_name" : "payer_name"] = payments ? kSupplierNames[i % kParties] : kClientNames[i % kParties];
                    // 12 to 17 are expense accounts, 8 and 9 income accounts.
                    doc.edit["lines"] = Json::array({{{"account_id", payments ? 12 + i % 6 : 8 + i % 2},
                                                      {"amount", centsText(amount)},
                                                      {"description", payments ? "Office costs" : "Services rendered"},
                                                      {"reporting_unit_id", unit}}});
                }
                if (payments && i % 5 == 0) {
                    doc.edit["bank_charge"] = "2.50";
                    doc.edit["bank_charge_account_id"] = 14;
                }
            }
            const std::string status = statusOf(kind, i);
            if (status != "draft") {
                // Called for the number and the poster. The status it sets is then replaced, as a
                // void row also has to have been booked first.
                post(store, kind, doc, i % 2 ? "Sam Rivera" : "Demo User");
                doc.status = status;
                // The revision a document would have after the same steps through the routes:
                // created at 1, booked at 2, voided at 3.
                doc.revision = status == "void" ? 3 : 2;
            }
            store.docs[kind].emplace(doc.id, std::move(doc));
        }
    }
    if (!large) return;
    // Fifty payments share a day, starting 200 days back, so row 120 is dated 202 days ago.
    for (int i = 0; i < kLargeRows; ++i) {
        Doc doc;
        doc.id = store.nextId[Payments]++;
        doc.edit = {{"payment_type", "one_time"},
                    {"payment_date", daysAgo(200 + i / 50)},
                    {"bank_account_id", 1},
                    {"exchange_rate", "1"},
                    {"payee_name", std::string(kSupplierNames[i % kParties]) + " " + std::to_string(i + 1)},
                    {"remarks", ""},
                    {"lines", Json::array({{{"account_id", 12 + i % 6}, {"amount", centsText(1000 + (i * 37) % 900000)}}})}};
        post(store, Payments, doc, "Demo User");
        store.docs[Payments].emplace(doc.id, std::move(doc));
    }
    Doc big;
    big.id = kLargeJournal;
    Json lines = Json::array();
    for (int i = 0; i < kLargeLines; ++i) {
        const int64_t value = 100 + (i / 2 * 131) % 100000;
        lines.push_back(journalLine(10 + i % 9, i % 2 ? 0 : value, i % 2 ? value : 0, "Allocation " + std::to_string(i / 2 + 1),
                                    i % 3 ? 0 : 1 + i % 4));
    }
    big.edit = {{"date", daysAgo(1)},
                {"description", "Year-end cost allocation"},
                {"reference", "ALLOC-5000"},
                {"paying_entity_id", 1},
                {"currency_id", 1},
                {"exchange_rate", "1"},
                {"lines", std::move(lines)}};
    // Stored without post(), so it is a draft with no number.
    store.docs[Journals].emplace(big.id, std::move(big));
    // The id above was set by hand, so the counter is moved past it. Otherwise a later journal
    // could reach the same id, and emplace() would not store it.
    store.nextId[Journals] = kLargeJournal + 1;
}

// The leading slash makes section 0 empty, so in /api/v1/desktop/finance/documents/journals/5/post
// section 7 is the 5. Handlers answer a part that is no integer with 404.
std::optional<int64_t> idInPath(const FakeRequest &request, int section) {
    return api::tryParseInteger(request.path.section(QLatin1Char('/'), section, section).toStdString());
}

} // namespace

// ---- Shared with the payroll routes ----------------------------------------------------------------

bool holds(const Json &me, const std::string &gate) {
    const Json &gates = JsonValues(me).value("gates");
    // Without a gates list no gate is held, unlike the modules list in callerOf(), whose absence
    // refuses nothing.
    return gates.is_array() && std::find(gates.begin(), gates.end(), Json(gate)) != gates.end();
}

// Gives the caller's record or the reply that refuses them; a handler must return refused, if set,
// before it uses me. A missing user is found first, then a missing module, then a missing gate. A
// null gate asks for the module only.
Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const char *gate) {
    const Json user = workspace.userOf(request);
    if (user.is_null()) return {.me = Json(), .refused = TestWorkspace::unauthenticated()};
    const Json &me = user["me"];
    const Json &modules = JsonValues(me).value("modules");
    if (modules.is_array() && std::find(modules.begin(), modules.end(), Json("desktop.finance")) == modules.end())
        return {.me = me, .refused = refusal(403, "forbidden", "This application is unavailable for this account.")};
    if (gate && !holds(me, gate))
        return {.me = me, .refused = refusal(403, "forbidden", "You do not have permission for this action.")};
    return {.me = me, .refused = std::nullopt};
}

// Runs write() unless this user has already had a success under the same key, in which case the
// stored reply is sent again. A request without the header runs it each time.
FakeReply once(Replies &replies, TestWorkspace &workspace, const FakeRequest &request, int64_t userId,
               const std::function<FakeReply()> &write) {
    const QByteArray key = request.header("Idempotency-Key");
    if (!key.isEmpty()) {
        const auto earlier = replies.find({userId, key});
        if (earlier != replies.end()) return earlier->second;
    }
    FakeReply reply = write();
    const bool done = reply.status >= 200 && reply.status < 300;
    // Refusals are not stored, so after a 422 the corrected form can be sent under the same key.
    if (done && !key.isEmpty()) replies.emplace(std::pair{userId, key}, reply);
    // Has to follow the line above: the write is done and its reply on record, so a client that
    // lost the reply can repeat the key and gets the answer rather than a second document.
    if (done && workspace.takeFault(QString::fromLatin1(kDropReply))) return FakeReply::dropMidBody();
    return reply;
}

// is_main follows the currency, so both MYR accounts carry it.
Json bankAccounts() {
    Json banks = Json::array();
    for (const Bank &bank : kBanks) {
        banks.push_back({{"id", bank.id},
                         {"name", bank.name},
                         {"currency_code", bank.currency},
                         {"currency_id", bank.currencyId},
                         {"is_main", bank.currencyId == 1}});
    }
    return banks;
}

Json reportingUnits() {
    Json units = Json::array();
    for (int64_t id = 1; id <= 4; ++id) units.push_back({{"id", id}, {"label", unitLabel(id)}});
    return units;
}

FakeReply businessUnits(const QString &reportingUnitId) {
    const auto unit = api::tryParseInteger(reportingUnitId.toStdString());
    if (!unit) return invalid({{"reporting_unit_id", {"Choose a reporting unit."}}});
    Json options = Json::array();
    // A number that names no unit gives an empty list, not an error.
    if (!unitLabel(*unit).empty()) {
        for (int64_t k = 1; k <= 3; ++k) options.push_back({{"id", *unit * 10 + k}, {"label", businessLabel(*unit * 10 + k)}});
    }
    return FakeReply::json({{"options", std::move(options)}});
}

// The type must match exactly, while the search may hit code or name anywhere: 61 finds 6100,
// Rent. A blank filter is not applied.
Json accounts(const QString &q, const QString &type) {
    Json list = Json::array();
    for (const Account &account : kAccounts) {
        if (!type.isEmpty() && type != QLatin1String(account.type)) continue;
        if (!q.isEmpty() && !QString::fromLatin1(account.code).contains(q, Qt::CaseInsensitive) &&
            !QString::fromLatin1(account.name).contains(q, Qt::CaseInsensitive))
            continue;
        list.push_back({{"id", account.id}, {"code", account.code}, {"name", account.name}, {"type", account.type}});
    }
    return list;
}

// The rate comes in several forms a reader has to cope with: a whole number, null, a very small
// number, a decimal and text.
FakeReply rateReply(const std::string &currency, const QString &date) {
    if (!validDate(date.toStdString())) return invalid({{"date", {"Enter a valid date."}}});
    Json body = {{"date", date.toStdString()}, {"currency_code", currency}};
    // Comes first, so that MYR stays at 1 on the dates treated differently below.
    if (currency == "MYR") {
        body["rate"] = 1;
        return FakeReply::json(body);
    }
    if (date.endsWith(QLatin1String("-01-01"))) {
        body["rate"] = nullptr;
        return FakeReply::json(body);
    }
    if (date == QLatin1String(kTinyRateDate)) return withLiteral(std::move(body), "rate", "0.000063");
    // A JSON number for USD and text otherwise; the text keeps the last 0 of 5.0310.
    if (currency == "USD") body["rate"] = 4.7125;
    else body["rate"] = "5.0310";
    return FakeReply::json(body);
}

// Stores the payment as given, without validate(), and marks it as payroll, after which save()
// refuses it. When not posted it stays a draft with no number.
int64_t addPayrollPayment(Store &store, const Json &edit, const Json &lines, bool posted, const std::string &poster) {
    Doc doc;
    doc.id = store.nextId[Payments]++;
    doc.edit = edit;
    doc.payroll = true;
    doc.shownLines = lines;
    if (posted) post(store, Payments, doc, poster);
    const int64_t id = doc.id;
    store.docs[Payments].emplace(id, std::move(doc));
    return id;
}

// Seeds the store, then registers the routes of each kind. The handlers share ownership of the
// store, so it lives as long as they do; the workspace is held by plain pointer and must outlive
// them.
std::shared_ptr<Store> install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto store = std::make_shared<Store>();
    store->large = large;
    seed(*store, large);
    TestWorkspace *routes = &workspace;
    for (int k = 0; k < 4; ++k) {
        const Kind kind = static_cast<Kind>(k);
        const QString base = QStringLiteral("/api/v1/desktop/finance/documents/") + QLatin1String(kKinds[kind].segment);
        const char *recordKey = kKinds[kind].recordKey;
        server.route("GET", base, [store, routes, kind](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request);
            if (caller.refused) return *caller.refused;
            return registerPage(*store, kind, request);
        });
        server.route("GET", base + QStringLiteral("/*"), [store, routes, kind, recordKey](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request);
            if (caller.refused) return *caller.refused;
            const auto id = idInPath(request, 7);
            const Doc *doc = id ? docOf(*store, kind, *id) : nullptr;
            if (!doc) return notFound();
            return FakeReply::json({{recordKey, recordOf(*store, kind, *doc, true)}});
        });
        server.route("GET", base + QStringLiteral("/references"), [routes](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request);
            if (caller.refused) return *caller.refused;
            return FakeReply::json(references());
        });
        server.route("POST", base, [store, routes, kind](const FakeRequest &request) {
            // The temporary gate text lasts to the end of this statement, and callerOf() has
            // finished with it by then.
            const Caller caller = callerOf(*routes, request, createGate(kind).c_str());
            if (caller.refused) return *caller.refused;
            const int64_t userId = routes->userIdOf(request);
            // The caller is checked before once(), so a stored reply is not sent to someone who
            // has lost the create gate.
            return once(store->replies, *routes, request, userId, [&] { return create(*store, kind, caller.me, request.json); });
        });
        server.route("PUT", base + QStringLiteral("/*"), [store, routes, kind](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request, editGate(kind).c_str());
            if (caller.refused) return *caller.refused;
            const auto id = idInPath(request, 7);
            if (!id) return notFound();
            return once(store->replies, *routes, request, routes->userIdOf(request),
                        [&] { return save(*store, kind, caller.me, *id, request.json); });
        });
        // action, like source below, points at a string literal, which lasts for the whole run, so
        // the handlers may keep the bare pointer.
        for (const char *action : {"post", "confirm", "void"}) {
            server.route("POST", base + QStringLiteral("/*/") + QLatin1String(action),
                         [store, routes, kind, action](const FakeRequest &request) {
                             // Asks for no gate, because act() picks it by action and kind.
                             const Caller caller = callerOf(*routes, request);
                             if (caller.refused) return *caller.refused;
                             const auto id = idInPath(request, 7);
                             if (!id) return notFound();
                             return once(store->replies, *routes, request, routes->userIdOf(request),
                                         [&] { return act(*store, kind, caller.me, *id, action, request.json); });
                         });
        }
        // Transfers get no lookup routes. The other kinds have theirs under the resource name, as
        // in /api/v1/payments/bills.
        if (kind == Transfers) continue;
        const QString lookups = QStringLiteral("/api/v1/") + QLatin1String(kKinds[kind].resource);
        for (const char *source : {"rate", "accounts", "suppliers", "clients", "business-units", "segments", "bills", "invoices"}) {
            // Matches lookup(), which answers bills for payments alone and invoices for receipts
            // alone.
            if ((std::string(source) == "bills" && kind != Payments) || (std::string(source) == "invoices" && kind != Receipts))
                continue;
            server.route("GET", lookups + QLatin1Char('/') + QLatin1String(source),
                         [store, routes, kind, source](const FakeRequest &request) {
                             const Caller caller = callerOf(*routes, request);
                             if (caller.refused) return *caller.refused;
                             return lookup(*store, kind, QString::fromLatin1(source), request);
                         });
        }
    }
    return store;
}

} // namespace finance_documents_routes
