/*
 * Turns an area's record document into the sections, cards and texts of the records screen.
 * content() chooses the lists of the area; listSection() walks one list, makes a search text for
 * each item, and builds a card only for an item that matches() accepts. Benefits take their own
 * path, because their sections come from the document's categories instead of fixed titles.
 * Nothing is kept between calls, so the whole result is rebuilt from the document each time.
 */
#include "core/employee/employee_records.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/business_common/money.h"
#include "core/employee/payslips.h"

#include <initializer_list>

namespace employee_records {

namespace {

const QString kJoin = QStringLiteral(" · ");

QString text(const Json &item, std::string_view key) { return JsonValues(item).text(key); }

// A status or a kind as the server spells it ("pending_review"), shown with blanks.
QString spaced(const Json &item, std::string_view key) { return text(item, key).replace(u'_', u' '); }

// Hands employeeDate() the raw value, so the look of a missing date is decided there and not by an
// empty text here.
QString date(const Json &item, std::string_view key) { return employee::employeeDate(JsonValues(item).value(key)); }

QString yesNo(bool flag) { return flag ? QStringLiteral("Yes") : QStringLiteral("No"); }

// Empty parts are skipped before the separator is added, so no stray dot is left at either end:
// {"W-12", "", "open"} gives "W-12 · open", and parts that are all empty give an empty text.
QString joined(std::initializer_list<QString> parts) {
    QString out;
    for (const QString &part : parts) {
        if (part.isEmpty()) continue;
        if (!out.isEmpty()) out += kJoin;
        out += part;
    }
    return out;
}

// The texts the search looks in, joined by single blanks (a missing one adds an empty text).
QString searchText(std::initializer_list<QString> parts) {
    QString out;
    // A flag decides on the blank, not out.isEmpty(), because an empty first part still counts as
    // a part: {"", "a"} gives " a".
    bool first = true;
    for (const QString &part : parts) {
        if (!first) out += u' ';
        out += part;
        first = false;
    }
    return out;
}

// An empty value adds nothing, which lets the card builders name their fields without testing each
// one. A date shown as "—" is not empty, so its row stays.
void addField(Card &card, const char *label, QString value) {
    if (value.isEmpty()) return;
    card.fields.append({QString::fromUtf8(label), std::move(value)});
}

void addBlock(Card &card, const char *label, QString value) {
    if (value.isEmpty()) return;
    card.blocks.append({QString::fromUtf8(label), std::move(value)});
}

void addLink(Card &card, const char *label, QString address) {
    if (address.isEmpty()) return;
    card.links.append({QString::fromUtf8(label), std::move(address)});
}

struct SectionTexts {
    const char *title;
    const char *emptyTitle;
    const char *emptyMessage;
};

// Looked up by title. A title that content() passes to listSection() must be spelled exactly as it
// is here, or section() falls back to its general texts.
constexpr SectionTexts kSectionTexts[] = {
    {"Pay history", "No payslips yet", "Your published payslips will appear here."},
    {"Your benefits", "No benefits yet", "Benefits available to you will appear here."},
    {"Your warnings", "No warnings", "Any warnings issued to you will appear here."},
    {"Required training", "No training assigned", "Your required courses will appear here when assigned."},
    {"Upcoming sessions", "No upcoming sessions", "Your scheduled training sessions will appear here."},
    {"Completion history", "No completed training yet", "Completed courses and certificates will appear here."},
    {"Upcoming shifts", "No upcoming shifts", "Your assigned shifts will appear here when published."},
    {"Open shifts", "No open shifts", "Shifts available to claim will appear here."},
    {"Recent shifts", "No recent shifts", "Your shift history will appear here."},
    {"Your contracts", "No contracts yet", "Contracts shared with you will appear here."},
    {"Your appraisals", "No appraisals yet", "Your performance reviews will appear here when available."},
};

Section section(const QString &title) {
    Section out;
    out.title = title;
    for (const SectionTexts &texts : kSectionTexts) {
        // The table's title is read as Latin-1 while the other two texts are read as UTF-8. The
        // present titles are plain ASCII, where both readings agree; a title with characters
        // beyond Latin-1 would not match.
        if (title == QLatin1String(texts.title)) {
            out.emptyTitle = QString::fromUtf8(texts.emptyTitle);
            out.emptyMessage = QString::fromUtf8(texts.emptyMessage);
            return out;
        }
    }
    // Reached by titles outside the table, such as the name of a benefit category: "Health" gives
    // "Records for Health will appear here when available."
    out.emptyTitle = QStringLiteral("Nothing here yet");
    out.emptyMessage = QStringLiteral("Records for ") + title + QStringLiteral(" will appear here when available.");
    return out;
}

// The card builders start here, openShiftCard() through shiftCard(), so each card carries the id
// of its own item.
Card baseCard(const Json &item) {
    Card card;
    card.id = JsonValues(item).number("id");
    return card;
}

// Each builder reads one item of its list: its search text, and its card only when it matches.
using SearchText = QString (*)(const Json &item);
using BuildCard = Card (*)(const Json &item);

// The section is returned even when no item passes the search. It then holds its title and empty
// texts but no cards, so an area keeps the same sections in the same places while the user types.
Section listSection(const char *title, const Json &document, const char *key, const QString &search,
                    SearchText searchTextOf, BuildCard cardOf) {
    Section out = section(QString::fromUtf8(title));
    const Json items = JsonValues(document).list(key);
    for (const Json &item : items) {
        if (matches(searchTextOf(item), search)) out.cards.append(cardOf(item));
    }
    return out;
}

// Like the other search functions, this reads the values as the server sent them, before any
// formatting. If period_start is sent as "2025-03-07", the search "2025-03" finds the payslip,
// whatever form the card gives the date.
QString payslipSearch(const Json &item) {
    return searchText({text(item, "number"), text(item, "period_start"), text(item, "period_end")});
}

Card payslipCard(const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "number");
    // Both ends are written in every case, so a missing date stands beside the dash in the form
    // employeeDate() gives it.
    card.period = date(item, "period_start") + QStringLiteral(" – ") + date(item, "period_end");
    card.netPay = money::formatMoney(JsonValues(item).value("net_pay"), employee::payslipCurrency(item));
    return card;
}

QString warningSearch(const Json &item) {
    return searchText({text(item, "number"), text(item, "subject"), text(item, "status")});
}

Card warningCard(const Json &item) {
    const JsonValues values(item);
    Card card = baseCard(item);
    card.title = text(item, "subject");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Type", text(item, "type"));
    addField(card, "Category", text(item, "category"));
    addField(card, "Incident", date(item, "incident_date"));
    addField(card, "Issued", date(item, "issued_date"));
    addField(card, "Valid until", date(item, "valid_until"));
    // Unlike the other dates, an acknowledgement not made yet is left out rather than shown as "—".
    if (!text(item, "acknowledged_at").isEmpty()) addField(card, "Acknowledged", date(item, "acknowledged_at"));
    addBlock(card, "Description", text(item, "description"));
    addBlock(card, "Corrective actions", text(item, "corrective_actions"));
    addBlock(card, "Consequences", text(item, "consequences"));
    // This flag decides the button and the legal path together. While it is set the card offers
    // Acknowledge and legalSigning stays None, so one warning does not show both ways of
    // confirming it.
    const bool canAcknowledge = values.flag("can_acknowledge");
    if (canAcknowledge) card.action = Action::Acknowledge;
    if (values.flag("requires_legal_signature") && !canAcknowledge) {
        const int64_t agreement = values.number("agreement_id");
        // Only an id of 1 or more names an agreement that can be opened. An agreement_id of 42
        // gives ReviewAgreement with agreementId 42; an id of 0 gives OnWeb and leaves agreementId
        // at 0.
        if (agreement >= 1) {
            card.legalSigning = LegalSigning::ReviewAgreement;
            card.agreementId = agreement;
        } else {
            card.legalSigning = LegalSigning::OnWeb;
        }
    }
    return card;
}

QString requirementSearch(const Json &item) { return text(JsonValues(item).obj("course"), "name"); }

// The name, code and certification flag come from the nested "course" object, while the state, the
// dates and the card's id belong to the requirement itself. Reading a key from the wrong one of
// the two would lose the text.
Card requirementCard(const Json &item) {
    const Json course = JsonValues(item).obj("course");
    Card card = baseCard(item);
    card.title = text(course, "name");
    card.subtitle = spaced(item, "state");
    addField(card, "Course code", text(course, "code"));
    addField(card, "Due", date(item, "due_date"));
    addField(card, "Last completed", date(item, "last_completed_at"));
    // yesNo() has no empty result, so addField() keeps this row on every requirement card, "No"
    // included.
    addField(card, "Certification", yesNo(JsonValues(course).flag("certification")));
    return card;
}

// Shared by the upcoming sessions and the completion history, so a change here alters the search
// in both lists.
QString titleSearch(const Json &item) { return text(item, "title"); }

Card sessionCard(const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({date(item, "starts_at"), spaced(item, "enrollment")});
    addField(card, "Starts", date(item, "starts_at"));
    addField(card, "Ends", date(item, "ends_at"));
    addField(card, "Location", text(item, "location"));
    addField(card, "Mode", spaced(item, "mode"));
    return card;
}

Card completionCard(const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({spaced(item, "status"), date(item, "completed_at")});
    addField(card, "Completed", date(item, "completed_at"));
    addField(card, "Expires", date(item, "expires_at"));
    addField(card, "Score", text(item, "score"));
    addField(card, "Course code", text(item, "code"));
    // Without a certificate address addLink() adds nothing, and the card has no link.
    addLink(card, "Open certificate", text(item, "certificate_url"));
    return card;
}

QString shiftSearch(const Json &item) {
    return searchText({text(JsonValues(item).obj("type"), "name"), text(item, "business_unit")});
}

// Serves all three shift lists: as it stands for assigned and past shifts, and as the base of
// openShiftCard() for open ones. A field added here appears in each of them.
Card shiftCard(const Json &item) {
    Card card = baseCard(item);
    card.title = text(JsonValues(item).obj("type"), "name");
    card.subtitle = joined({date(item, "starts_at"), spaced(item, "status")});
    addField(card, "Starts", date(item, "starts_at"));
    addField(card, "Ends", date(item, "ends_at"));
    addField(card, "Business unit", text(item, "business_unit"));
    return card;
}

// Only an open shift that is still open can be claimed; an assigned or past one never.
Card openShiftCard(const Json &item) {
    Card card = shiftCard(item);
    if (JsonValues(item).flag("is_open")) card.action = Action::Claim;
    return card;
}

QString contractSearch(const Json &item) { return searchText({text(item, "title"), text(item, "number")}); }

// An amount that is not null is formatted with its currency; only a null one falls back to the
// ready text in "value". An amount of 0 is not null, so it is formatted and not replaced.
QString contractValue(const Json &item) {
    const JsonValues values(item);
    if (!values.value("value_amount").is_null())
        return money::formatMoney(values.value("value_amount"), values.text("currency_code"));
    return values.text("value");
}

Card contractCard(const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Type", text(item, "type"));
    addField(card, "Effective", date(item, "effective_date"));
    addField(card, "Expires", date(item, "expires_at"));
    addField(card, "Expiry status", spaced(item, "expiry_status"));
    addField(card, "Paying entity", text(item, "paying_entity"));
    addField(card, "Value", contractValue(item));
    addField(card, "Amendments", text(item, "amendments"));
    addField(card, "Auto renew", yesNo(JsonValues(item).flag("auto_renew")));
    addLink(card, "Open signed document", text(item, "document_url"));
    return card;
}

QString appraisalSearch(const Json &item) {
    return searchText({text(item, "cycle"), text(item, "number"), text(item, "status")});
}

Card appraisalCard(const Json &item) {
    const JsonValues values(item);
    Card card = baseCard(item);
    card.title = text(item, "cycle");
    // Without a cycle name the number becomes the title. It also stays in the subtitle, so it then
    // appears twice.
    if (card.title.isEmpty()) card.title = text(item, "number");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Template", text(item, "template"));
    addField(card, "Final rating", text(item, "final_rating"));
    addField(card, "Rating band", text(item, "final_band"));
    addField(card, "Acknowledged", yesNo(values.flag("acknowledged")));
    const bool open = values.flag("self_review_open");
    // The two flags give four results: available and open is Complete, available but closed is
    // View, open but not available is OnWeb, and neither leaves None. Availability is tested first
    // because it decides whether the review can be shown at all.
    if (values.flag("self_review_available"))
        card.selfReview = open ? SelfReview::Complete : SelfReview::View;
    else if (open)
        card.selfReview = SelfReview::OnWeb;
    if (values.flag("can_acknowledge")) card.action = Action::Acknowledge;
    return card;
}

// One section per category that keeps an item after the search, or "Your benefits" alone.
QList<Section> benefitSections(const Json &document, const QString &search) {
    QList<Section> out;
    const Json categories = JsonValues(document).list("categories");
    for (const Json &category : categories) {
        const QString name = text(category, "name");
        Section kept = section(name);
        const Json items = JsonValues(category).list("items");
        for (const Json &item : items) {
            Benefit benefit{text(item, "name"), text(item, "value"), text(item, "description")};
            // The category's name is part of each item's search text, so searching for "health"
            // keeps every item of a "Health" category, whatever the items themselves are called.
            if (matches(searchText({name, benefit.name, benefit.value, benefit.description}), search))
                kept.benefits.append(std::move(benefit));
        }
        if (!kept.benefits.isEmpty()) out.append(std::move(kept));
    }
    // Also reached when the search has hidden every item. The list is therefore not empty, and
    // emptyText() has a section to speak for in both cases.
    if (out.isEmpty()) out.append(section(QStringLiteral("Your benefits")));
    return out;
}

} // namespace

// Only the ends of the search are trimmed; blanks inside it must match. As searchText() puts one
// blank between its parts, a search can run across two neighbours: "P-7 2025" is found in the
// number "P-7" followed by a period starting with "2025-03-07".
bool matches(const QString &text, const QString &search) {
    const QString needle = search.trimmed();
    if (needle.isEmpty()) return true;
    return text.toLower().contains(needle.toLower());
}

QList<Section> content(EmployeeArea area, const Json &document, const QString &search) {
    // There is no default case, so a compiler that checks enum switches can point out an area
    // added later. Until it gets a case, such an area would fall through to the appraisals list
    // below the switch.
    switch (area) {
    case EmployeeArea::Payslips:
        return {listSection("Pay history", document, "payslips", search, payslipSearch, payslipCard)};
    case EmployeeArea::Benefits:
        return benefitSections(document, search);
    case EmployeeArea::Warnings:
        return {listSection("Your warnings", document, "warnings", search, warningSearch, warningCard)};
    case EmployeeArea::Learning:
        // Three lists of one document, each filtered by the same search. Their order in the braces
        // is the order of the returned sections.
        return {listSection("Required training", document, "requirements", search, requirementSearch, requirementCard),
                listSection("Upcoming sessions", document, "sessions", search, titleSearch, sessionCard),
                listSection("Completion history", document, "records", search, titleSearch, completionCard)};
    case EmployeeArea::Shifts:
        return {listSection("Upcoming shifts", document, "assigned", search, shiftSearch, shiftCard),
                listSection("Open shifts", document, "open", search, shiftSearch, openShiftCard),
                listSection("Recent shifts", document, "past", search, shiftSearch, shiftCard)};
    case EmployeeArea::Contracts:
        return {listSection("Your contracts", document, "contracts", search, contractSearch, contractCard)};
    case EmployeeArea::Appraisals:
        break;
    }
    return {listSection("Your appraisals", document, "appraisals", search, appraisalSearch, appraisalCard)};
}

QString searchHint(EmployeeArea area) { return QStringLiteral("Search ") + employee::title(area).toLower(); }

// An active search wins over the section's own texts. A search of blanks alone counts as none, the
// same rule as in matches(), so both agree on whether the list is being filtered.
EmptyText emptyText(const Section &section, EmployeeArea area, const QString &search) {
    if (!search.trimmed().isEmpty())
        return {.title = QStringLiteral("No matching ") + employee::title(area).toLower(),
                .message = QStringLiteral("Try another search or clear it to see all records."),
                .search = true};
    return {.title = section.emptyTitle, .message = section.emptyMessage};
}

} // namespace employee_records
