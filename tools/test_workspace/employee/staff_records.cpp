/*
 * Makes the staff records of the test workspace and hands them out as JSON lists. The first
 * ready() seeds the store: one document of lists for demo, the open shifts that all users share,
 * and the PDFs that the records link to. document() then picks the lists of one area out of that.
 * Payslips work differently: their figures are computed from the id, both for the rows in the list
 * and for a single payslip, so no full payslip is stored. pdf() writes a one-page file by hand,
 * without a PDF library.
 */
#include "staff_records.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <array>
#include <utility>

namespace staff_records {

namespace {

// The one user with seeded documents and payslips; others get just the shared open shifts.
constexpr int64_t kDemo = 1;

// The seeding day, from which every seeded date counts.
QDate today() { return QDate::currentDate(); }

std::string date(const QDate &day) { return day.toString(Qt::ISODate).toStdString(); }
// A time on a day, in UTC as the server sends it.
std::string at(const QDate &day, int hour, int minute = 0) {
    // The hour must be 0 to 23, since QTime takes no other. Hour 2 and minute 15 give a text
    // ending in "T02:15:00Z".
    return QDateTime(day, QTime(hour, minute), QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

// Cents as the server writes amounts: "7600.00".
std::string amount(int64_t cents) {
    // The sign is set apart before the split, because the remainder of a negative number is
    // negative and the whole part can lose its sign. With it, -50 cents come out as "-0.50" and
    // -350 as "-3.50".
    const char *sign = cents < 0 ? "-" : "";
    cents = cents < 0 ? -cents : cents;
    // The cents are padded to two digits, so 760005 gives "7600.05" and not "7600.5".
    return QStringLiteral("%1%2.%3").arg(QLatin1String(sign)).arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')).toStdString();
}

// One payslip's figures, made from its id.
struct Slip {
    int64_t id = 0;
    std::string number;
    // Start and end both belong to the period.
    QDate start;
    QDate end;
    QDate paid;
    // Leaves "currency_code" out of the payslip, so that it carries nothing but the symbol "RM".
    bool symbolOnly = false;
    // A day slip of the long list: a day rate, the provident fund and nothing else.
    bool daily = false;
};

// Monthly payslip `id` covers the month `kPayslips - id + 1` months before the seeding month.
std::optional<Slip> slipOf(const Store &store, int64_t userId, int64_t id) {
    if (userId != kDemo) return std::nullopt;
    const QDate thisMonth(today().year(), today().month(), 1);
    if (id >= 1 && id <= kPayslips) {
        // The highest monthly id is last month and id 1 lies kPayslips months back, so a higher id
        // is a later month.
        const QDate start = thisMonth.addMonths(int(id - kPayslips - 1));
        // The first of the next month less one day is the month's last day, whatever its length.
        // Adding 24 days to the first makes the 25th the pay date.
        return Slip{.id = id,
                    .number = "PS-" + start.toString(QStringLiteral("yyyy-MM")).toStdString(),
                    .start = start,
                    .end = start.addMonths(1).addDays(-1),
                    .paid = start.addDays(24),
                    .symbolOnly = id == kSymbolOnly};
    }
    // The long list's ids exist for a large store alone; without it they are as unknown as any
    // other.
    if (store.large && id >= kLargeFirst && id < kLargeFirst + kLargeCount) {
        const int64_t n = id - kLargeFirst;
        // The oldest monthly slip begins kPayslips months back. Day slip 0 falls on the day before
        // that, and each further id is one day earlier, so the two kinds never share a day and
        // rising ids run back in time.
        const QDate day = thisMonth.addMonths(-int(kPayslips)).addDays(-1 - n);
        // The count in the number starts at 1: the first day slip is "PS-D-00001". Start, end and
        // pay date are the same day.
        return Slip{.id = id,
                    .number = QStringLiteral("PS-D-%1").arg(n + 1, 5, 10, QLatin1Char('0')).toStdString(),
                    .start = day,
                    .end = day,
                    .paid = day,
                    .daily = true};
    }
    // Zero, negative and unlisted ids end here, which payslip() passes on to its caller.
    return std::nullopt;
}

// The amount is positive for a deduction too; detailOf() does the subtracting.
struct Line {
    const char *descriptor;
    int64_t cents;
};

// Sets `total` to zero before adding, so the caller's old value does not matter; an empty list
// gives an empty array and 0. The sum is taken in whole cents, so it equals the amounts shown to
// the last cent.
Json lines(const std::vector<Line> &items, int64_t &total) {
    Json list = Json::array();
    total = 0;
    for (const Line &item : items) {
        list.push_back({{"descriptor", item.descriptor}, {"amount", amount(item.cents)}});
        total += item.cents;
    }
    return list;
}

// A later month without overtime, basic 760000: gross is 790000 with the transport allowance.
// Deductions are 83600 + 2475 + 990 + 45600 = 132665, so net pay is 657335, written "6573.35". A
// day slip is simpler: 35000 - 3850 gives "311.50".
Json detailOf(const Slip &slip) {
    std::vector<Line> earnings, deductions, contributions;
    if (slip.daily) {
        earnings = {{"Day rate", 35000}};
        deductions = {{"EPF (employee)", 3850}};
        contributions = {{"EPF (employer)", 4200}};
    } else {
        // A pay rise halfway through the slips: the older half has 7000.00, the newer 7600.00.
        const int64_t basic = slip.id <= kPayslips / 2 ? 700000 : 760000;
        earnings.push_back({"Basic salary", basic});
        // Every third slip has overtime, so the number of earnings lines varies from month to
        // month.
        if (slip.id % 3 == 0) earnings.push_back({"Overtime", 42000});
        earnings.push_back({"Transport allowance", 30000});
        // The first month's pay was a trial period's, paid without deductions.
        if (slip.id != 1) {
            deductions = {{"EPF (employee)", basic * 11 / 100},
                          {"SOCSO (employee)", 2475},
                          {"EIS (employee)", 990},
                          {"Income tax (PCB)", basic * 6 / 100}};
        }
        // The employer's share, paid on top: it has its own total and does not enter net pay. The
        // percentages multiply before they divide, since 12 / 100 alone would be 0 in whole
        // numbers.
        contributions = {{"EPF (employer)", basic * 12 / 100}, {"SOCSO (employer)", 8665}, {"EIS (employer)", 990}};
    }
    // lines() fills these three while the payslip object below is being built. Slip 1 has no
    // deductions, so its list is empty, its total "0.00" and its net pay equals its gross.
    int64_t gross = 0, deducted = 0, contributed = 0;
    Json payslip = {{"id", slip.id},
                    {"number", slip.number},
                    {"paying_entity_name", "Harbour Trading Sdn Bhd"},
                    {"period_start", date(slip.start)},
                    {"period_end", date(slip.end)},
                    {"pay_date", date(slip.paid)},
                    {"currency_symbol", "RM"},
                    {"earnings", lines(earnings, gross)},
                    {"deductions", lines(deductions, deducted)},
                    {"contributions", lines(contributions, contributed)}};
    if (!slip.symbolOnly) payslip["currency_code"] = "MYR";
    // Has to follow the statement above, as the sums are not known until its three lists have been
    // made.
    payslip["totals"] = {{"net_pay", amount(gross - deducted)},
                         {"gross", amount(gross)},
                         {"deductions", amount(deducted)},
                         {"contributions", amount(contributed)}};
    return payslip;
}

// Takes its values from the finished payslip instead of computing them again, so the listed net
// pay comes from the same sum as the detail's.
Json rowOf(const Json &payslip) {
    Json row = {{"id", payslip["id"]},
                {"number", payslip["number"]},
                {"period_start", payslip["period_start"]},
                {"period_end", payslip["period_end"]},
                {"pay_date", payslip["pay_date"]},
                {"net_pay", payslip["totals"]["net_pay"]},
                {"currency_symbol", payslip["currency_symbol"]}};
    // A const Json must not be asked for a key it lacks, hence the check. The row then leaves the
    // code out just as the payslip does.
    if (payslip.contains("currency_code")) row["currency_code"] = payslip["currency_code"];
    return row;
}

// The lists of each area's document, by area id.
const std::map<std::string, std::vector<const char *>> &areaLists() {
    // Maps an area to the keys that document() copies. They must match the keys that seed() and
    // seedLearning() write: a key that differs gives an empty list, not an error. Benefits are
    // kept under "categories".
    static const std::map<std::string, std::vector<const char *>> lists = {
        {"payslips", {"payslips"}},
        {"benefits", {"categories"}},
        {"warnings", {"warnings"}},
        {"learning", {"requirements", "sessions", "records"}},
        {"shifts", {"assigned", "open", "past"}},
        {"contracts", {"contracts"}},
        {"appraisals", {"appraisals"}},
    };
    return lists;
}

// The descriptions come in three forms on purpose of the data: text, an empty string and null, so
// a reader of this list has to handle each.
Json benefits() {
    return Json::array(
        {{{"name", "Health and insurance"},
          {"items",
           {{{"name", "Medical cover"},
             {"value", "RM 150,000 a year"},
             {"description", "Outpatient and hospital care for you, your spouse and your children."}},
            {{"name", "Dental and optical"}, {"value", "RM 1,200 a year"}, {"description", "Claimed with receipts."}},
            {{"name", "Group term life"}, {"value", "36 months of basic salary"}, {"description", ""}}}}},
         {{"name", "Time off"},
          {"items",
           {{{"name", "Annual leave"}, {"value", "18 days"}, {"description", "Rises to 21 days after five years of service."}},
            {{"name", "Study leave"}, {"value", "5 days"}, {"description", nullptr}},
            {{"name", "Volunteering day"}, {"value", "1 day"}, {"description", "For a registered charity of your choice."}}}}}});
}

// One warning for each way of dealing with it: 14 is acknowledged directly, 15 needs a signature
// and names agreement 4, and 9 is already done and alone carries "acknowledged_at". Status and
// flags are written out, not derived, so they have to be changed together. The end dates count
// from the issue date: 12 + 353 is 365 days for 14, and 5 + 725 is 730 for 15.
Json warnings(const QDate &day) {
    return Json::array({
        {{"id", 14},
         {"number", "WR-2026-014"},
         {"subject", "Late arrival on three consecutive days"},
         {"status", "pending_acknowledgement"},
         {"type", "Written warning"},
         {"category", "Attendance"},
         {"incident_date", date(day.addDays(-20))},
         {"issued_date", date(day.addDays(-12))},
         {"valid_until", date(day.addDays(353))},
         {"description", "You arrived more than 30 minutes after the start of your shift on three consecutive days."},
         {"corrective_actions", "Arrive on time, and tell your manager before the shift starts when you cannot."},
         {"consequences", "A further late arrival within the validity period may lead to a final warning."},
         {"can_acknowledge", true},
         {"requires_legal_signature", false},
         {"agreement_id", 0}},
        {{"id", 15},
         {"number", "WR-2026-015"},
         {"subject", "Customer data shared outside the approved channel"},
         {"status", "pending_signature"},
         {"type", "Final warning"},
         {"category", "Information security"},
         {"incident_date", date(day.addDays(-9))},
         {"issued_date", date(day.addDays(-5))},
         {"valid_until", date(day.addDays(725))},
         {"description", "A customer list was sent to a personal mail address."},
         {"corrective_actions", "Complete the information security course again and use only the approved file shares."},
         {"consequences", "A further breach may lead to dismissal."},
         {"can_acknowledge", false},
         {"requires_legal_signature", true},
         {"agreement_id", 4}},
        {{"id", 9},
         {"number", "WR-2025-009"},
         {"subject", "Missed safety briefing"},
         {"status", "acknowledged"},
         {"type", "Verbal warning"},
         {"category", "Health and safety"},
         {"incident_date", date(day.addDays(-220))},
         {"issued_date", date(day.addDays(-214))},
         {"valid_until", date(day.addDays(-30))},
         {"acknowledged_at", at(day.addDays(-210), 2, 15)},
         {"description", "The quarterly fire safety briefing was missed without notice."},
         {"corrective_actions", ""},
         {"consequences", nullptr},
         {"can_acknowledge", false},
         {"requires_legal_signature", false},
         {"agreement_id", 0}},
    });
}

// Adds three lists to the document it is given. `base` goes in front of the certificate's path, so
// it has to be set before seeding.
void seedLearning(Json &document, const QDate &day, const QString &base) {
    // The state is fixed text that has to fit its offset: due in 10 days is "due_soon", 3 days ago
    // is "overdue". For 41 and 43 the last completion and the due date lie 365 days apart (355 +
    // 10 and 65 + 300), and records 61 and 62 below repeat those same dates, so a change here
    // belongs there too.
    document["requirements"] = Json::array(
        {{{"id", 41},
          {"course", {{"name", "Information security basics"}, {"code", "SEC-101"}, {"certification", true}}},
          {"state", "due_soon"},
          {"due_date", date(day.addDays(10))},
          {"last_completed_at", at(day.addDays(-355), 3)}},
         {{"id", 42},
          {"course", {{"name", "Fire safety"}, {"code", "HSE-204"}, {"certification", false}}},
          {"state", "overdue"},
          {"due_date", date(day.addDays(-3))},
          {"last_completed_at", nullptr}},
         {{"id", 43},
          {"course", {{"name", "Anti-bribery and corruption"}, {"code", "CMP-110"}, {"certification", true}}},
          {"state", "completed"},
          {"due_date", date(day.addDays(300))},
          {"last_completed_at", at(day.addDays(-65), 6, 40)}}});
    // One session of each kind: enrolled in person, and waitlisted online.
    document["sessions"] = Json::array({{{"id", 51},
                                         {"title", "Information security basics, live class"},
                                         {"starts_at", at(day.addDays(4), 1, 30)},
                                         {"ends_at", at(day.addDays(4), 4, 30)},
                                         {"location", "Training room 2, level 5"},
                                         {"mode", "in_person"},
                                         {"enrollment", "enrolled"}},
                                        {{"id", 52},
                                         {"title", "Leading difficult conversations"},
                                         {"starts_at", at(day.addDays(15), 6)},
                                         {"ends_at", at(day.addDays(15), 8)},
                                         {"location", "Online"},
                                         {"mode", "online"},
                                         {"enrollment", "waitlisted"}}});
    // A certificate on the workspace, a record without one, and one whose link a browser must not
    // be handed (not http or https).
    document["records"] =
        Json::array({{{"id", 61},
                      {"title", "Anti-bribery and corruption"},
                      {"status", "completed"},
                      {"completed_at", at(day.addDays(-65), 6, 40)},
                      {"expires_at", date(day.addDays(300))},
                      {"score", "92"},
                      {"code", "CMP-110"},
                      {"certificate_url", (base + QLatin1String(kDocuments) + QStringLiteral("certificate-61.pdf")).toStdString()}},
                     {{"id", 62},
                      {"title", "Information security basics"},
                      {"status", "completed"},
                      {"completed_at", at(day.addDays(-355), 3)},
                      {"expires_at", date(day.addDays(10))},
                      {"score", "88"},
                      {"code", "SEC-101"},
                      {"certificate_url", ""}},
                     {{"id", 63},
                      {"title", "First aid at work"},
                      {"status", "expired"},
                      {"completed_at", at(day.addDays(-800), 5)},
                      {"expires_at", date(day.addDays(-70))},
                      {"score", nullptr},
                      {"code", "HSE-120"},
                      {"certificate_url", "ftp://certificates.example.test/first-aid.pdf"}}});
}

// A shift lasts eight hours and must end on its own UTC day: a start after hour 15 would hand at()
// an hour of 24 or more. The hours are UTC, which is eight behind Malaysia, so the morning shift's
// 0 is 08:00 there and the night shift's 14 is 22:00.
Json shift(int64_t id, const char *type, const char *unit, const QDate &day, int startHour, const char *status) {
    return {{"id", id},
            {"type", {{"name", type}}},
            {"business_unit", unit},
            {"starts_at", at(day, startHour)},
            {"ends_at", at(day, startHour + 8)},
            {"status", status}};
}

Json contracts(const QDate &day, const QString &base) {
    // The name given here must also be a key of store.files, which seed() fills.
    const auto link = [&base](const char *name) { return (base + QLatin1String(kDocuments) + QLatin1String(name)).toStdString(); };
    // The three differ in shape as well as in status. 81 gives its value as an amount with a
    // currency code, 82 as ready text and 79 not at all; 79 also has no "amendments" and writes
    // "auto_renew" as the number 0. 81 has a null expiry and 82 an empty document link. The
    // 91200.00 is twelve times the newer basic salary of 7600.00.
    return Json::array({{{"id", 81},
                         {"title", "Employment contract"},
                         {"number", "CT-2023-081"},
                         {"status", "active"},
                         {"type", "Permanent"},
                         {"effective_date", "2023-02-01"},
                         {"expires_at", nullptr},
                         {"expiry_status", "no_expiry"},
                         {"paying_entity", "Harbour Trading Sdn Bhd"},
                         {"value_amount", "91200.00"},
                         {"currency_code", "MYR"},
                         {"amendments", "2"},
                         {"auto_renew", false},
                         {"document_url", link("contract-81.pdf")}},
                        {{"id", 82},
                         {"title", "Project allowance agreement"},
                         {"number", "CT-2026-082"},
                         {"status", "active"},
                         {"type", "Fixed term"},
                         {"effective_date", date(day.addDays(-100))},
                         {"expires_at", date(day.addDays(20))},
                         {"expiry_status", "expiring_soon"},
                         {"paying_entity", "Harbour Trading Sdn Bhd"},
                         {"value", "RM 1,500 a month"},
                         {"amendments", "0"},
                         {"auto_renew", true},
                         {"document_url", ""}},
                        {{"id", 79},
                         {"title", "Probation contract"},
                         {"number", "CT-2022-079"},
                         {"status", "expired"},
                         {"type", "Probation"},
                         {"effective_date", "2022-08-01"},
                         {"expires_at", "2023-01-31"},
                         {"expiry_status", "expired"},
                         {"paying_entity", "Harbour Trading Sdn Bhd"},
                         {"auto_renew", 0},
                         {"document_url", link("contract-79.pdf")}}});
}

// The two self-review flags decide what the self-review routes answer. 7 has both set and gets a
// form that can be edited, 73 is available but closed and gets one already submitted, and 72 and
// 70 are not available and get a 404. In 7 the final rating is null, in 72 the key is absent.
Json appraisals() {
    return Json::array({{{"id", 7},
                         {"cycle", "Year-end review 2026"},
                         {"number", "AP-2026-007"},
                         {"status", "self_review"},
                         {"template", "Annual performance review"},
                         {"final_rating", nullptr},
                         {"final_band", nullptr},
                         {"acknowledged", false},
                         {"can_acknowledge", false},
                         {"self_review_available", true},
                         {"self_review_open", true}},
                        {{"id", 73},
                         {"cycle", "Mid-year review 2026"},
                         {"number", "AP-2026-073"},
                         {"status", "pending_acknowledgement"},
                         {"template", "Annual performance review"},
                         {"final_rating", "4.1"},
                         {"final_band", "Exceeds expectations"},
                         {"acknowledged", false},
                         {"can_acknowledge", true},
                         {"self_review_available", true},
                         {"self_review_open", false}},
                        {{"id", 72},
                         {"cycle", nullptr},
                         {"number", "AP-2026-072"},
                         {"status", "in_progress"},
                         {"template", "Probation review"},
                         {"acknowledged", false},
                         {"can_acknowledge", false},
                         {"self_review_available", false},
                         {"self_review_open", true}},
                        {{"id", 70},
                         {"cycle", "Year-end review 2025"},
                         {"number", "AP-2025-070"},
                         {"status", "completed"},
                         {"template", "Annual performance review"},
                         {"final_rating", "3.8"},
                         {"final_band", "Meets expectations"},
                         {"acknowledged", true},
                         {"can_acknowledge", false},
                         {"self_review_available", false},
                         {"self_review_open", false}}});
}

// Reads `large` and `base` from the store, so both must be set before the first ready().
void seed(Store &store) {
    const QDate day = today();
    Json demo = Json::object();
    Json slips = Json::array();
    // Counts down, because the highest id is the latest month. slipOf() has a slip for each id in
    // this range, so its result is used without a check.
    for (int64_t id = kPayslips; id >= 1; --id) slips.push_back(rowOf(detailOf(*slipOf(store, kDemo, id))));
    if (store.large) {
        // Counts up, because these ids run back in time from the oldest month; appended here, they
        // keep the whole list newest first.
        for (int64_t id = kLargeFirst; id < kLargeFirst + kLargeCount; ++id) slips.push_back(rowOf(detailOf(*slipOf(store, kDemo, id))));
    }
    demo["payslips"] = std::move(slips);
    demo["categories"] = benefits();
    demo["warnings"] = warnings(day);
    seedLearning(demo, day, store.base);
    demo["assigned"] = Json::array({shift(301, "Morning shift", "Kuala Lumpur office", day.addDays(1), 0, "scheduled"),
                                    shift(302, "Afternoon shift", "Kuala Lumpur office", day.addDays(3), 6, "scheduled")});
    demo["past"] = Json::array({shift(291, "Morning shift", "Kuala Lumpur office", day.addDays(-2), 0, "completed"),
                                shift(290, "Night shift", "Penang warehouse", day.addDays(-6), 14, "completed"),
                                shift(289, "Morning shift", "Kuala Lumpur office", day.addDays(-9), 0, "no_show")});
    demo["contracts"] = contracts(day, store.base);
    demo["appraisals"] = appraisals();
    // Done last, since the finished document is moved into the store and replaces whatever demo
    // had.
    store.documents[kDemo] = std::move(demo);

    // Open to everyone with the shifts gate; the last is listed but no longer takes claims.
    Json open = Json::array({shift(311, "Weekend stock count", "Penang warehouse", day.addDays(2), 1, "open"),
                             shift(312, "Evening cover", "Kuala Lumpur office", day.addDays(5), 10, "open"),
                             shift(313, "Holiday front desk", "Kuala Lumpur office", day.addDays(7), 0, "closed")});
    // Derived from the status, so the two cannot disagree: true for 311 and 312, false for 313.
    for (Json &each : open) each["is_open"] = each["status"] == "open";
    // Kept outside the users' documents, so there is a single list and a change to it shows for
    // everyone.
    store.openShifts = std::move(open);

    // The keys of the three files are the names at the end of the links in the records above; a
    // renamed file needs its link renamed too.
    store.files[QStringLiteral("certificate-61.pdf")] =
        pdf({QStringLiteral("Certificate of completion"), QStringLiteral("Demo User"), QStringLiteral("Anti-bribery and corruption (CMP-110)"),
             QStringLiteral("Score 92")});
    store.files[QStringLiteral("contract-81.pdf")] =
        pdf({QStringLiteral("Employment contract CT-2023-081"), QStringLiteral("Harbour Trading Sdn Bhd and Demo User"),
             QStringLiteral("Signed by both parties.")});
    store.files[QStringLiteral("contract-79.pdf")] =
        pdf({QStringLiteral("Probation contract CT-2022-079"), QStringLiteral("Harbour Trading Sdn Bhd and Demo User"),
             QStringLiteral("Signed by both parties.")});
}

// Text for a PDF string: ASCII only, with its delimiters escaped.
QByteArray pdfText(const QString &line) {
    QByteArray text;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        // A parenthesis or backslash has a meaning inside a PDF string, so "(CMP-110)" is written
        // "\(CMP-110\)".
        if (u == u'(' || u == u')' || u == u'\\') text += '\\';
        // Whatever lies outside printable ASCII becomes "?", one for each UTF-16 unit, so a
        // character made of two units gives two.
        text += (u >= 0x20 && u < 0x7f) ? char(u) : '?';
    }
    return text;
}

} // namespace

// Seeds at the first call and just returns the store after that, so records changed by requests
// are not reset. The flag is set before seeding, so a call from within could not start it a second
// time.
Store &Store::ready() {
    if (!seeded) {
        seeded = true;
        seed(*this);
    }
    return *this;
}

// Being const, it cannot seed: without an earlier ready() the lists come out empty. An unknown
// area gives an empty object, while a known one has each of its keys, with an empty array where
// the user holds nothing. For user 2, "shifts" gives empty "assigned" and "past" next to the
// shared "open".
Json Store::document(int64_t userId, const std::string &area) const {
    const auto lists = areaLists().find(area);
    Json document = Json::object();
    if (lists == areaLists().end()) return document;
    const auto held = documents.find(userId);
    for (const char *key : lists->second) {
        // The key is a char pointer, so it is wrapped in a string_view to compare the text and not
        // the address.
        if (std::string_view(key) == "open") document[key] = openShifts;
        else if (held != documents.end() && held->second.contains(key)) document[key] = held->second[key];
        else document[key] = Json::array();
    }
    return document;
}

// For writing: it creates the user's document and the list when they are missing, so it always has
// an array to return for a new key. The shared open shifts are not reached this way, as document()
// takes "open" from openShifts.
Json &Store::list(int64_t userId, const std::string &key) {
    Json &document = documents[userId];
    if (!document.contains(key)) document[key] = Json::array();
    return document[key];
}

// Needs no seeding, because the figures follow from the id, the date and `large`. Another user's
// id gives nothing, just like an unknown one.
std::optional<Json> payslip(const Store &store, int64_t userId, int64_t id) {
    const std::optional<Slip> slip = slipOf(store, userId, id);
    if (!slip) return std::nullopt;
    return detailOf(*slip);
}

// Writes the page's text first, as its length goes into object 5, then the objects, the table of
// their byte offsets and the trailer. There is one page and no wrapping: line index 1 stands at
// height 750 and each next one 18 lower, so index 42 is the last on the page, at 12. An empty list
// gives a blank page.
QByteArray pdf(const QStringList &lines) {
    QByteArray content = "BT\n/F1 18 Tf\n56 780 Td\n";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each move counts from the line before, not from the page's corner. The first line is a
        // heading in size 18; the second switches to 11 once, and that size stays for the rest.
        if (i == 1) content += "/F1 11 Tf\n0 -30 Td\n";
        else if (i > 1) content += "0 -18 Td\n";
        content += '(' + pdfText(lines[i]) + ") Tj\n";
    }
    content += "ET\n";
    // An object's number is its place in this array plus one, and the references such as "5 0 R"
    // rely on it, so reordering the entries breaks them. The length is counted in bytes and
    // includes the line break that ends the content.
    const std::array<QByteArray, 5> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    // The header's second line marks the file as binary, as readers expect.
    QByteArray file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // The table has one entry more than there are objects, since entry 0 is the fixed head of the
    // free list: five objects give "0 6".
    QByteArray table = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, so it points at its first byte. The
        // header is 15 bytes long, which makes the first entry "0000000015 00000 n ". Each entry
        // must be exactly 20 bytes, so the padding and the space before the line break have to
        // stay.
        table += QByteArray::number(file.size()).rightJustified(10, '0') + " 00000 n \n";
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Taken before the table is appended, because "startxref" must give the position of the word
    // "xref" itself.
    const qsizetype tableAt = file.size();
    file += table;
    file += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(tableAt) + "\n%%EOF\n";
    return file;
}

} // namespace staff_records
