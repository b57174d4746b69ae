// What the records screen shows of an area's document: the search texts of every area, the
// benefits filter, the fields of the cards with their dates and amounts, the signing, self-review
// and action flags, the empty states, and documents of the wrong shape.

#include "core/base/json.h"
#include "core/employee/employee_records.h"
#include "test_registry.h"

#include <QLocale>
#include <QStringList>
#include <QTest>

using employee_records::Action;
using employee_records::Benefit;
using employee_records::Card;
using employee_records::content;
using employee_records::EmptyText;
using employee_records::emptyText;
using employee_records::Field;
using employee_records::LegalSigning;
using employee_records::searchHint;
using employee_records::Section;
using employee_records::SelfReview;

namespace {

// The result of decoding is dereferenced without a check, so the text must be valid JSON. A bare
// "null" or a quoted text qualifies too, which the rows with wrong shapes make use of.
Json parsed(const QString &text) { return *json::decode(text.toUtf8()); }

// "Section: title, title | Section: …", a section's cards or benefits by their titles or names.
QString outline(const QList<Section> &sections) {
    QStringList parts;
    for (const Section &section : sections) {
        QStringList names;
        for (const Card &card : section.cards) names << card.title;
        for (const Benefit &benefit : section.benefits) names << benefit.name;
        // A section without cards or benefits still adds its title, a colon and a blank. That is
        // why expected texts end in "Pay history: " or have two blanks before a "|": the section
        // is there, but empty.
        parts << section.title + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

// "Label: value; …" of the card's fields.
QString fieldsOf(const Card &card) {
    QStringList parts;
    // A field with an empty value would show here as "Label: ", so the expected texts tell a field
    // that was left out from one that is there without a value.
    for (const Field &field : card.fields) parts << field.label + QStringLiteral(": ") + field.value;
    return parts.join(QStringLiteral("; "));
}

// The only card of the area's document holding the one item under the key.
Card onlyCard(EmployeeArea area, const char *key, const QString &item) {
    // The item is wrapped in a one-element list under the key, the shape in which an area's
    // document carries its records. The key picks the section where an area has several, such as
    // "assigned" or "open" for shifts.
    const Json document = {{key, Json::array({parsed(item)})}};
    // The search is blank, so no card is filtered away. Sections without cards are passed over: an
    // item under "records" is found although the training and session sections come before it.
    for (const Section &section : content(area, document, {}))
        if (!section.cards.isEmpty()) return section.cards.first();
    // Without a card in any section a default-built Card comes back, and the caller's comparisons
    // run against that.
    return {};
}

// The periods follow each other without sharing a day, so one ISO date such as 2025-03-31 picks
// out a single payslip.
const char *kPayslips = R"({"payslips": [
    {"id": 1, "number": "PS-2025-03", "period_start": "2025-03-01", "period_end": "2025-03-31"},
    {"id": 2, "number": "PS-2025-04", "period_start": "2025-04-01", "period_end": "2025-04-30"}]})";
// Both statuses contain "acknowledge"; "pending_ack" with its underscore occurs in the first one
// alone.
const char *kWarnings = R"({"warnings": [
    {"id": 1, "number": "W-7", "subject": "Late arrival", "status": "pending_acknowledgement"},
    {"id": 2, "number": "W-8", "subject": "Safety gear", "status": "acknowledged"}]})";
// The three names start with "F", so the one letter finds an item in every section, while "fire"
// finds just the course. The codes are there to show that a search passes over them.
const char *kLearning = R"({
    "requirements": [{"id": 1, "course": {"name": "Fire safety", "code": "FS-1"}, "state": "due_soon"}],
    "sessions": [{"id": 2, "title": "Forklift basics", "enrollment": "waiting_list"}],
    "records": [{"id": 3, "title": "First aid", "status": "passed", "code": "FA-9"}]})";
// "Warehouse" stands in the assigned and the past list but not in the open one, so a single search
// must keep the outer two sections' shifts and empty the middle section.
const char *kShifts = R"({
    "assigned": [{"id": 1, "type": {"name": "Morning"}, "business_unit": "Warehouse"}],
    "open": [{"id": 2, "type": {"name": "Night"}, "business_unit": "Store 4", "is_open": true}],
    "past": [{"id": 3, "type": {"name": "Evening"}, "business_unit": "Warehouse"}]})";
const char *kContracts = R"({"contracts": [
    {"id": 1, "title": "Employment", "number": "C-100"}, {"id": 2, "title": "Non-disclosure", "number": "C-200"}]})";
// The second appraisal has an empty cycle, which makes its number "A-2" serve as the title.
const char *kAppraisals = R"({"appraisals": [
    {"id": 1, "cycle": "2024 annual", "number": "A-1", "status": "in_review"},
    {"id": 2, "cycle": "", "number": "A-2", "status": "closed"}]})";

} // namespace

// Qt Test runs a slot once for each row that its "_data" partner adds, and once in all where there
// is no partner. Areas and other enum values travel through the rows as int and are cast on the
// way in or out, so a column's declared type and the streamed type must agree.
class EmployeeRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every row, not once for the class. The expected texts hold English month names
    // and amounts grouped like 120,000.00, so the default locale is fixed instead of taken from
    // the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs after every row, a failed one too, so the pinned locale does not stay behind for tests
    // that run later in the same process.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    // Each area searches its own texts, as the server spells them, without regard to case.
    void searchTexts_data() {
        QTest::addColumn<int>("area");
        // Qt Test stores a streamed char pointer as a QString, so the constants and literals below
        // fit these columns without a conversion.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("shown");
        const auto payslips = int(EmployeeArea::Payslips);
        // Two blanks count as no search, so both payslips stay.
        QTest::newRow("payslips, blank search") << payslips << kPayslips << "  "
                                                << "Pay history: PS-2025-03, PS-2025-04";
        QTest::newRow("payslips, number") << payslips << kPayslips << "ps-2025-04" << "Pay history: PS-2025-04";
        // The blanks around the date are dropped before matching, and what is left equals the
        // period_end of the first payslip in its ISO form.
        QTest::newRow("payslips, period as sent") << payslips << kPayslips << " 2025-03-31 "
                                                  << "Pay history: PS-2025-03";
        // The text searched holds "2025-03-31", not the "31 Mar 2025" of the screen, so nothing
        // matches. The section itself stays, with no cards.
        QTest::newRow("payslips, shown date not searched") << payslips << kPayslips << "Mar 2025" << "Pay history: ";
        const auto warnings = int(EmployeeArea::Warnings);
        QTest::newRow("warnings, subject") << warnings << kWarnings << "SAFETY" << "Your warnings: Safety gear";
        // The card shows this status as "pending acknowledgement" with a blank, but the search
        // sees the raw value with its underscore.
        QTest::newRow("warnings, status with its underscore") << warnings << kWarnings << "pending_ack"
                                                             << "Your warnings: Late arrival";
        QTest::newRow("warnings, number") << warnings << kWarnings << "w-7" << "Your warnings: Late arrival";
        const auto learning = int(EmployeeArea::Learning);
        // The search empties sections but does not remove them: all three titles come back in
        // their fixed order, two of them with nothing after the colon.
        QTest::newRow("learning, course name") << learning << kLearning << "fire"
                                               << "Required training: Fire safety | Upcoming sessions:  | "
                                                  "Completion history: ";
        // The code is shown on the card as "Course code", yet it is no part of the text that is
        // searched.
        QTest::newRow("learning, course code not searched") << learning << kLearning << "FS-1"
                                                            << "Required training:  | Upcoming sessions:  | "
                                                               "Completion history: ";
        QTest::newRow("learning, titles") << learning << kLearning << "f"
                                          << "Required training: Fire safety | Upcoming sessions: Forklift basics | "
                                             "Completion history: First aid";
        const auto shifts = int(EmployeeArea::Shifts);
        QTest::newRow("shifts, business unit") << shifts << kShifts << "warehouse"
                                               << "Upcoming shifts: Morning | Open shifts:  | Recent shifts: Evening";
        // Type and business unit are matched as one text joined by a blank: "Night" and "Store 4"
        // give "night store 4", which contains "night store". Matching each text by itself would
        // find nothing.
        QTest::newRow("shifts, type across the blank") << shifts << kShifts << "night store"
                                                       << "Upcoming shifts:  | Open shifts: Night | Recent shifts: ";
        const auto contracts = int(EmployeeArea::Contracts);
        // "c-2" is found in "C-200" but not in "C-100", so a part of the number is enough.
        QTest::newRow("contracts, number") << contracts << kContracts << "c-2" << "Your contracts: Non-disclosure";
        QTest::newRow("contracts, title") << contracts << kContracts << "employ" << "Your contracts: Employment";
        const auto appraisals = int(EmployeeArea::Appraisals);
        QTest::newRow("appraisals, cycle") << appraisals << kAppraisals << "annual" << "Your appraisals: 2024 annual";
        // The match comes from the status, while the outline prints the title, here the number
        // that stands in for the empty cycle.
        QTest::newRow("appraisals, status; number as the title") << appraisals << kAppraisals << "closed"
                                                                 << "Your appraisals: A-2";
    }
    void searchTexts() {
        QFETCH(int, area);
        QFETCH(QString, document);
        QFETCH(QString, search);
        QFETCH(QString, shown);
        // The whole outline is compared, so the order of the sections and of the cards within them
        // is checked along with the matches.
        QCOMPARE(outline(content(EmployeeArea(area), parsed(document), search)), shown);
    }

    // A category keeps the items whose texts (its own name included) match; one left without any
    // goes; with none left, "Your benefits" stands alone.
    void benefitsFilter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("shown");
        // The document's "Empty" category is missing even without a search: a category with no
        // items is dropped whatever the search is.
        QTest::newRow("blank") << "" << "Health: Dental, Vision | Leave: Annual leave";
        // Neither Dental nor Vision has "health" in its name, value or description; they stay
        // because the category's name counts among the texts of each item.
        QTest::newRow("category name keeps its items") << "health" << "Health: Dental, Vision";
        QTest::newRow("value") << "21 days" << "Leave: Annual leave";
        // Matching goes item by item: Vision has "Glasses" as its description, while Dental in the
        // same category does not match and goes.
        QTest::newRow("description") << "glasses" << "Health: Vision";
        // All categories are gone here, and one empty section titled "Your benefits" takes their
        // place, so the list of sections is not empty.
        QTest::newRow("nothing") << "pension" << "Your benefits: ";
    }
    void benefitsFilter() {
        QFETCH(QString, search);
        QFETCH(QString, shown);
        // "Annual leave" has no description at all, so an item with a missing text must still be
        // searchable by its others.
        const Json document = parsed(QStringLiteral(R"({"categories": [
            {"name": "Health", "items": [{"name": "Dental", "value": "MYR 800", "description": "Yearly cover"},
                                         {"name": "Vision", "value": "MYR 300", "description": "Glasses"}]},
            {"name": "Empty", "items": []},
            {"name": "Leave", "items": [{"name": "Annual leave", "value": "21 days"}]}]})"));
        const QList<Section> sections = content(EmployeeArea::Benefits, document, search);
        QCOMPARE(outline(sections), shown);
        if (sections.first().benefits.isEmpty()) {
            const EmptyText empty = emptyText(sections.first(), EmployeeArea::Benefits, search);
            QCOMPARE(empty.title, QStringLiteral("No matching benefits"));
            QVERIFY(empty.search);
        }
    }

    // The cards' subtitles and fields: dates through the one date display, statuses with blanks,
    // empty texts left out, money in the record's currency.
    void cardFields_data() {
        QTest::addColumn<int>("area");
        // The name of the list in the area's document that holds the item; onlyCard builds the
        // document from it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("fields");
        // Empty texts and empty dates differ: the category "" leaves no field, whereas the missing
        // valid_until shows as a dash. The subtitle joins number and status with a middle dot, the
        // status with its underscore turned into a blank.
        QTest::newRow("warning") << int(EmployeeArea::Warnings) << "warnings"
                                 << R"({"number": "W-7", "status": "pending_acknowledgement", "type": "Written",
                                        "category": "", "incident_date": "2025-03-07", "issued_date": "2025-03-10",
                                        "acknowledged_at": "2025-03-12"})"
                                 << "W-7 · pending acknowledgement"
                                 << "Type: Written; Incident: 7 Mar 2025; Issued: 10 Mar 2025; Valid until: —; "
                                    "Acknowledged: 12 Mar 2025";
        // Without a number the subtitle is the status alone, with no dot before it. The
        // acknowledgement date is the exception among the dates: when missing, its field is left
        // out instead of showing a dash.
        QTest::newRow("warning not acknowledged yet") << int(EmployeeArea::Warnings) << "warnings"
                                                      << R"({"status": "open", "valid_until": "2025-12-31"})"
                                                      << "open"
                                                      << "Incident: —; Issued: —; Valid until: 31 Dec 2025";
        // The certification comes as the number 1 and reads as "Yes"; flags are accepted as
        // numbers as well as true and false.
        QTest::newRow("requirement") << int(EmployeeArea::Learning) << "requirements"
                                     << R"({"course": {"name": "Fire", "code": "FS-1", "certification": 1},
                                            "state": "due_soon", "due_date": "2025-06-30"})"
                                     << "due soon"
                                     << "Course code: FS-1; Due: 30 Jun 2025; Last completed: —; Certification: Yes";
        // The start date appears twice, in the subtitle and as the first field; the missing end
        // shows as a dash.
        QTest::newRow("session") << int(EmployeeArea::Learning) << "sessions"
                                 << R"({"title": "Forklift", "starts_at": "2025-05-02", "enrollment": "waiting_list",
                                        "location": "Hall B", "mode": "in_person"})"
                                 << "2 May 2025 · waiting list"
                                 << "Starts: 2 May 2025; Ends: —; Location: Hall B; Mode: in person";
        // Here the status comes before the date in the subtitle, the reverse of a session. The
        // score is a JSON number and is written as plain "92".
        QTest::newRow("completion") << int(EmployeeArea::Learning) << "records"
                                    << R"({"title": "First aid", "status": "passed", "completed_at": "2024-11-05",
                                           "score": 92, "code": "FA-9"})"
                                    << "passed · 5 Nov 2024"
                                    << "Completed: 5 Nov 2024; Expires: —; Score: 92; Course code: FA-9";
        QTest::newRow("shift") << int(EmployeeArea::Shifts) << "assigned"
                               << R"({"type": {"name": "Night"}, "starts_at": "2025-05-02", "status": "no_show",
                                      "business_unit": "Store 4"})"
                               << "2 May 2025 · no show" << "Starts: 2 May 2025; Ends: —; Business unit: Store 4";
        // The amount wins over the "value" text, which must not appear. It arrives as the text
        // "120000" and gets the currency code, thousands separators and two decimals.
        QTest::newRow("contract with an amount") << int(EmployeeArea::Contracts) << "contracts"
                                                 << R"({"number": "C-1", "status": "active", "type": "Permanent",
                                                        "expiry_status": "expiring_soon", "value_amount": "120000",
                                                        "currency_code": "MYR", "value": "ignored", "auto_renew": true})"
                                                 << "C-1 · active"
                                                 << "Type: Permanent; Effective: —; Expires: —; Expiry status: expiring "
                                                    "soon; Value: MYR 120,000.00; Auto renew: Yes";
        // With no amount the "value" text is shown as it was written. The empty subtitle follows
        // from the missing number and status, and a missing auto_renew reads as "No".
        QTest::newRow("contract with a plain value") << int(EmployeeArea::Contracts) << "contracts"
                                                     << R"({"value": "As agreed", "amendments": 2})" << ""
                                                     << "Effective: —; Expires: —; Value: As agreed; Amendments: 2; "
                                                        "Auto renew: No";
        // With neither an amount nor a value the field is left out, unlike the two dates, which
        // keep their place with a dash. An empty item still makes a card.
        QTest::newRow("contract without a value") << int(EmployeeArea::Contracts) << "contracts" << R"({})" << ""
                                                  << "Effective: —; Expires: —; Auto renew: No";
        QTest::newRow("appraisal") << int(EmployeeArea::Appraisals) << "appraisals"
                                   << R"({"number": "A-1", "status": "in_review", "template": "Annual",
                                          "final_rating": 4, "final_band": "Strong", "acknowledged": 1})"
                                   << "A-1 · in review"
                                   << "Template: Annual; Final rating: 4; Rating band: Strong; Acknowledged: Yes";
        // Template, rating and band go when they are missing; the acknowledgement stays and reads
        // "No", so this card has at least one field.
        QTest::newRow("appraisal not acknowledged") << int(EmployeeArea::Appraisals) << "appraisals" << R"({})" << ""
                                                    << "Acknowledged: No";
    }
    void cardFields() {
        QFETCH(int, area);
        QFETCH(QString, key);
        QFETCH(QString, item);
        QFETCH(QString, subtitle);
        QFETCH(QString, fields);
        // The pointer belongs to a temporary byte array, which lives until the end of this full
        // statement and so outlasts the call. Keeping the pointer in a variable of its own would
        // leave it dangling.
        const Card card = onlyCard(EmployeeArea(area), key.toUtf8().constData(), item);
        QCOMPARE(card.subtitle, subtitle);
        QCOMPARE(fieldsOf(card), fields);
    }

    void payslipEntries_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("netPay");
        // The code is preferred to the symbol: MYR is shown although "$" was sent too. The text
        // "4321.5" is filled up to two decimals and grouped, giving 4,321.50.
        QTest::newRow("currency code") << R"({"id": 4, "number": "PS-4", "period_start": "2025-03-07",
                                             "period_end": "2025-04-06", "net_pay": "4321.5", "currency_code": "MYR",
                                             "currency_symbol": "$"})"
                                       << "7 Mar 2025 – 6 Apr 2025" << "MYR 4,321.50";
        // With no code the symbol decides, and "RM" is turned into the code MYR. Both missing
        // dates show as dashes around the shorter dash of the range.
        QTest::newRow("symbol only") << R"({"id": 4, "net_pay": 1200, "currency_symbol": "RM"})" << "— – —"
                                     << "MYR 1,200.00";
        // A missing amount is a single dash, with no currency in front and no 0.00 that could pass
        // for a real pay.
        QTest::newRow("no currency, no amount") << R"({"id": 4})" << "— – —" << "—";
    }
    void payslipEntries() {
        QFETCH(QString, item);
        QFETCH(QString, period);
        QFETCH(QString, netPay);
        const Card card = onlyCard(EmployeeArea::Payslips, "payslips", item);
        // QCOMPARE wants both sides of the same type, hence the cast. Each row's item has the id
        // 4.
        QCOMPARE(card.id, qint64(4));
        QCOMPARE(card.period, period);
        QCOMPARE(card.netPay, netPay);
        // A payslip's texts go into the card's own period and netPay members, so its list of
        // fields stays empty.
        QVERIFY(card.fields.isEmpty());
    }

    void warningBlocksAndLinks() {
        const Card warning = onlyCard(EmployeeArea::Warnings, "warnings",
                                      R"({"description": "Arrived late.", "corrective_actions": "",
                                          "consequences": "A second warning."})");
        // The empty corrective_actions makes no block, so the consequences move up to index 1,
        // right after the description.
        QCOMPARE(warning.blocks.size(), 2);
        QCOMPARE(warning.blocks.at(0).label, QStringLiteral("Description"));
        QCOMPARE(warning.blocks.at(1).label, QStringLiteral("Consequences"));
        QCOMPARE(warning.blocks.at(1).text, QStringLiteral("A second warning."));
        const Card certificate =
            onlyCard(EmployeeArea::Learning, "records", R"({"title": "A", "certificate_url": "/files/c/1"})");
        QCOMPARE(certificate.links.size(), 1);
        QCOMPARE(certificate.links.first().label, QStringLiteral("Open certificate"));
        // The address is kept as sent, a path without a host; the card does not complete it.
        QCOMPARE(certificate.links.first().address, QStringLiteral("/files/c/1"));
        // An empty address counts as none, so no link is made.
        QVERIFY(onlyCard(EmployeeArea::Learning, "records", R"({"certificate_url": ""})").links.isEmpty());
        const Card contract = onlyCard(EmployeeArea::Contracts, "contracts", "{\"document_url\": \"https://x.test/d\"}");
        QCOMPARE(contract.links.first().label, QStringLiteral("Open signed document"));
    }

    // Which cards carry an action button, a legal signing step or a self-review.
    void cardFlags_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("signing");
        // Qt Test checks the type of each streamed value against its column, which is why the rows
        // write qint64(0) where a plain 0 would be an int.
        QTest::addColumn<qint64>("agreement");
        QTest::addColumn<int>("selfReview");
        const int warnings = int(EmployeeArea::Warnings);
        const int none = int(Action::None), acknowledge = int(Action::Acknowledge), claim = int(Action::Claim);
        const int noSigning = int(LegalSigning::None), review = int(LegalSigning::ReviewAgreement),
                  onWeb = int(LegalSigning::OnWeb);
        const int noReview = int(SelfReview::None);
        QTest::newRow("warning to acknowledge") << warnings << "warnings" << R"({"can_acknowledge": true})"
                                                << acknowledge << noSigning << qint64(0) << noReview;
        QTest::newRow("warning acknowledged") << warnings << "warnings" << R"({"can_acknowledge": false})" << none
                                              << noSigning << qint64(0) << noReview;
        // The agreement's id may come as a text: "4" is read as the number 4. With an id there is
        // an agreement to review, and the card keeps the id for it.
        QTest::newRow("legal signature with its agreement")
            << warnings << "warnings" << R"({"requires_legal_signature": true, "agreement_id": "4"})" << none << review
            << qint64(4) << noReview;
        // The id 0 means that there is no agreement, so the signing is left to the web. The flag
        // is given as 1, which counts as set.
        QTest::newRow("legal signature without an agreement")
            << warnings << "warnings" << R"({"requires_legal_signature": 1, "agreement_id": 0})" << none << onWeb
            << qint64(0) << noReview;
        // Being acknowledgeable takes precedence over the legal signature: the signing step is
        // None, and the card's agreement id stays 0 although the item names agreement 4.
        QTest::newRow("legal signature, acknowledgeable: only the button")
            << warnings << "warnings" << R"({"requires_legal_signature": true, "can_acknowledge": 1, "agreement_id": 4})"
            << acknowledge << noSigning << qint64(0) << noReview;
        // The text "true" does not count as set, though true and 1 do. An id is read more loosely,
        // since a text is accepted there.
        QTest::newRow("flag as text is not set") << warnings << "warnings" << R"({"can_acknowledge": "true"})" << none
                                                 << noSigning << qint64(0) << noReview;
        const int shifts = int(EmployeeArea::Shifts);
        QTest::newRow("open shift") << shifts << "open" << R"({"is_open": true})" << claim << noSigning << qint64(0)
                                    << noReview;
        QTest::newRow("open shift taken") << shifts << "open" << R"({"is_open": false})" << none << noSigning
                                          << qint64(0) << noReview;
        // The same flag that makes a shift claimable in the "open" list does nothing in the
        // "assigned" list: the list and the flag must both say so.
        QTest::newRow("assigned shift never") << shifts << "assigned" << R"({"is_open": true})" << none << noSigning
                                              << qint64(0) << noReview;
        const int appraisals = int(EmployeeArea::Appraisals);
        // Available and open together give Complete. The self-review is decided apart from the
        // action, so one card can carry both.
        QTest::newRow("self-review to complete, and acknowledge")
            << appraisals << "appraisals"
            << R"({"self_review_available": true, "self_review_open": true, "can_acknowledge": true})" << acknowledge
            << noSigning << qint64(0) << int(SelfReview::Complete);
        // Available but not open leaves just viewing.
        QTest::newRow("self-review to view") << appraisals << "appraisals" << R"({"self_review_available": 1})" << none
                                             << noSigning << qint64(0) << int(SelfReview::View);
        // Open but not available sends the employee to the web, so the two flags are not
        // interchangeable: each alone has its own result.
        QTest::newRow("self-review on the web") << appraisals << "appraisals" << R"({"self_review_open": true})" << none
                                                << noSigning << qint64(0) << int(SelfReview::OnWeb);
        QTest::newRow("no self-review") << appraisals << "appraisals" << R"({})" << none << noSigning << qint64(0)
                                        << noReview;
    }
    void cardFlags() {
        QFETCH(int, area);
        QFETCH(QString, key);
        QFETCH(QString, item);
        QFETCH(int, action);
        QFETCH(int, signing);
        QFETCH(qint64, agreement);
        QFETCH(int, selfReview);
        const Card card = onlyCard(EmployeeArea(area), key.toUtf8().constData(), item);
        // The enum values are compared as the int values that the columns hold.
        QCOMPARE(int(card.action), action);
        QCOMPARE(int(card.legalSigning), signing);
        QCOMPARE(card.agreementId, agreement);
        QCOMPARE(int(card.selfReview), selfReview);
    }

    // Every section's own empty state, and the search's form while the search is not blank.
    void emptyTexts_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles"); // "section → empty title"
        QTest::addColumn<QString>("firstMessage");
        QTest::newRow("payslips") << int(EmployeeArea::Payslips) << ""
                                  << QStringList{"Pay history → No payslips yet"}
                                  << "Your published payslips will appear here.";
        QTest::newRow("benefits") << int(EmployeeArea::Benefits) << "" << QStringList{"Your benefits → No benefits yet"}
                                  << "Benefits available to you will appear here.";
        QTest::newRow("warnings") << int(EmployeeArea::Warnings) << "" << QStringList{"Your warnings → No warnings"}
                                  << "Any warnings issued to you will appear here.";
        // The list has one entry for each section, in the order in which the sections are shown;
        // its length is checked too, so a section added or removed fails the row.
        QTest::newRow("learning") << int(EmployeeArea::Learning) << ""
                                  << QStringList{"Required training → No training assigned",
                                                 "Upcoming sessions → No upcoming sessions",
                                                 "Completion history → No completed training yet"}
                                  << "Your required courses will appear here when assigned.";
        QTest::newRow("shifts") << int(EmployeeArea::Shifts) << ""
                                << QStringList{"Upcoming shifts → No upcoming shifts", "Open shifts → No open shifts",
                                               "Recent shifts → No recent shifts"}
                                << "Your assigned shifts will appear here when published.";
        QTest::newRow("contracts") << int(EmployeeArea::Contracts) << ""
                                   << QStringList{"Your contracts → No contracts yet"}
                                   << "Contracts shared with you will appear here.";
        QTest::newRow("appraisals") << int(EmployeeArea::Appraisals) << ""
                                    << QStringList{"Your appraisals → No appraisals yet"}
                                    << "Your performance reviews will appear here when available.";
        // While searching, the title is worded for the area and not for the section, so all three
        // sections share "No matching shifts", and the message suggests clearing the search.
        QTest::newRow("searching shifts") << int(EmployeeArea::Shifts) << "x"
                                          << QStringList{"Upcoming shifts → No matching shifts",
                                                         "Open shifts → No matching shifts",
                                                         "Recent shifts → No matching shifts"}
                                          << "Try another search or clear it to see all records.";
    }
    void emptyTexts() {
        QFETCH(int, area);
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        QFETCH(QString, firstMessage);
        // An empty object has none of the area's lists, yet the sections must still come back,
        // since the empty texts are asked for section by section.
        const QList<Section> sections = content(EmployeeArea(area), Json::object(), search);
        QStringList shown;
        for (const Section &section : sections) {
            // A failed QVERIFY leaves the function at once, so the texts are compared just when
            // every section is empty.
            QVERIFY(section.empty());
            shown << section.title + QStringLiteral(" → ") + emptyText(section, EmployeeArea(area), search).title;
        }
        QCOMPARE(shown, titles);
        // The message is checked for the first section; the titles above cover the others.
        const EmptyText first = emptyText(sections.first(), EmployeeArea(area), search);
        QCOMPARE(first.message, firstMessage);
        // The rows search for either "" or "x", so not empty and not blank mean the same here.
        QCOMPARE(first.search, !search.isEmpty());
        // The hint is derived from the area's title in lower case, so the two must stay in step
        // when a title changes.
        QCOMPARE(searchHint(EmployeeArea(area)), QStringLiteral("Search ") + employee::title(EmployeeArea(area)).toLower());
    }

    // Documents and lists of the wrong shape show the sections with nothing in them, never a crash.
    void wrongShapes_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("shown");
        // A list has no keys to look up, so the document counts as one without payslips.
        QTest::newRow("a list for a document") << int(EmployeeArea::Payslips) << "[1, 2]" << "Pay history: ";
        QTest::newRow("a text for a document") << int(EmployeeArea::Warnings) << R"("warnings")" << "Your warnings: ";
        // "null" decodes to a JSON value of its own, so the dereference in parsed holds and the
        // null reaches content as a document.
        QTest::newRow("null") << int(EmployeeArea::Contracts) << "null" << "Your contracts: ";
        // Three cases at once: "open" is a map, "past" is a text and "assigned" is missing. The
        // map must not be taken for a list whose one entry is the shift's id.
        QTest::newRow("a map for a list") << int(EmployeeArea::Shifts) << R"({"open": {"id": 1}, "past": "x"})"
                                          << "Upcoming shifts:  | Open shifts:  | Recent shifts: ";
        QTest::newRow("categories not a list") << int(EmployeeArea::Benefits) << R"({"categories": {"name": "x"}})"
                                               << "Your benefits: ";
        QTest::newRow("items not a list") << int(EmployeeArea::Benefits)
                                          << R"({"categories": [{"name": "Health", "items": "Dental"}]})"
                                          << "Your benefits: ";
        QTest::newRow("lists of other kinds") << int(EmployeeArea::Learning)
                                              << R"({"requirements": "x", "sessions": 3, "records": {"title": "A"}})"
                                          << "Required training:  | Upcoming sessions:  | Completion history: ";
    }
    void wrongShapes() {
        QFETCH(int, area);
        QFETCH(QString, document);
        QFETCH(QString, shown);
        // The search is blank, so the sections are empty because of the document's shape and not
        // because of a filter.
        QCOMPARE(outline(content(EmployeeArea(area), parsed(document), {})), shown);
    }

    // Benefit sections are named after the document's categories, so a title can be one that has
    // no wording of its own. The general text must then work for it.
    void otherSectionTitles() {
        const Json document = parsed(QStringLiteral(R"({"categories": [{"name": "Travel", "items": [{"name": "Car"}]}]})"));
        // The section is copied out, because the list that content returns is a temporary and is
        // gone after this statement.
        Section travel = content(EmployeeArea::Benefits, document, {}).first();
        // A category without items is not returned by content, so an empty section titled "Travel"
        // has to be made by hand.
        travel.benefits.clear();
        const EmptyText empty = emptyText(travel, EmployeeArea::Benefits, {});
        QCOMPARE(empty.title, QStringLiteral("Nothing here yet"));
        // The general message carries the section's title, unlike the fixed wordings of the known
        // sections.
        QCOMPARE(empty.message, QStringLiteral("Records for Travel will appear here when available."));
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so moc's output is included at the end,
// where the full class definition is already known.
ORVEL_TEST(EmployeeRecordsTest)
#include "employee_records_test.moc"
