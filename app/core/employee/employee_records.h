#pragma once
// What the records screen shows of an area's record document: its sections, each holding the cards
// (or, for benefits, the categories' items) that match the local search, with the texts of every
// card worked out here so that the screen only lays them out. Nothing here does I/O or touches a
// widget; the screen calls content() again on every search keystroke and every new document.

#include "core/base/json.h"
#include "core/employee/employee_area.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace employee_records {

// One label and its text (dates through employee::employeeDate, statuses with "_" as blanks).
struct Field {
    QString label;
    QString value;
};

// A warning's "Description", "Corrective actions" or "Consequences".
struct TextBlock {
    QString label;
    QString text;
};

// "Open certificate" or "Open signed document", with the link as the server sent it: the screen
// resolves it against the workspace (api::attachmentUri) when it is chosen.
struct Link {
    QString label;
    QString address;
};

enum class Action { None, Acknowledge, Claim };
// A warning that needs the legal signing workflow: its agreement ("Review agreement") or, without
// one, the line saying it is done on the web.
enum class LegalSigning { None, ReviewAgreement, OnWeb };
// An appraisal's self-review: "Complete self-review", "View self-review", or the line saying it is
// completed on the web.
enum class SelfReview { None, Complete, View, OnWeb };

struct Card {
    // The item's "id", read as a number.
    int64_t id = 0;
    QString title;
    // Its parts joined by " · "; empty when none.
    QString subtitle;
    // Only the fields whose text is not empty, in the area's order.
    QList<Field> fields;
    QList<TextBlock> blocks;
    QList<Link> links;
    Action action = Action::None;
    LegalSigning legalSigning = LegalSigning::None;
    // The agreement to review when legalSigning is ReviewAgreement.
    int64_t agreementId = 0;
    SelfReview selfReview = SelfReview::None;
    // Payslips, which open the payslip rather than expand: the period ("7 Mar 2025 – 6 Apr 2025")
    // and the net pay in the payslip's currency.
    QString period;
    QString netPay;
};

struct Benefit {
    QString name;
    QString value;
    QString description;
};

struct Section {
    QString title;
    // The section's own empty state.
    QString emptyTitle;
    QString emptyMessage;
    QList<Card> cards;
    // Benefits: the items of the category the section shows.
    QList<Benefit> benefits;

    bool empty() const { return cards.isEmpty() && benefits.isEmpty(); }
};

// The area's sections in order, each list filtered by the search. Benefits give one section per
// category that keeps an item, or the one section "Your benefits" with none. A document of the wrong
// shape gives the sections with no cards.
QList<Section> content(EmployeeArea area, const Json &document, const QString &search);

// Whether the text, in lower case, holds the trimmed search in lower case; a blank search matches all.
bool matches(const QString &text, const QString &search);

// "Search payslips", …
QString searchHint(EmployeeArea area);

struct EmptyText {
    QString title;
    QString message;
    // The search's form: "No matching <area>", with "Clear search".
    bool search = false;
};

// The empty state of a section without cards: its own texts, or the search's form while the search
// is not blank.
EmptyText emptyText(const Section &section, EmployeeArea area, const QString &search);

} // namespace employee_records
