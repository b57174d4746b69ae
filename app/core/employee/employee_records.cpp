#include "core/employee/employee_records.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/business_common/money.h"
#include "core/employee/payslips.h"

#include <QHash>

#include <initializer_list>

namespace employee_records {

namespace {

const QString kJoin = QStringLiteral(" · ");

QString text(const Json &item, std::string_view key) { return JsonValues(item).text(key); }

// A status or a kind as the server spells it ("pending_review"), shown with blanks.
QString spaced(const Json &item, std::string_view key) { return text(item, key).replace(u'_', u' '); }

// The items of a list in the document, read in place: a document of thousands of records is
// filtered on every keystroke, so nothing is copied that the search does not keep.
const Json &emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

const Json &listAt(const Json &record, std::string_view key) {
    static const Json empty = Json::array();
    const Json &value = JsonValues(record).value(key);
    return value.is_array() ? value : empty;
}

// An element of a list as a map; anything else reads as an empty map.
const Json &asObject(const Json &value) { return value.is_object() ? value : emptyObject(); }

const Json &objectAt(const Json &record, std::string_view key) { return asObject(JsonValues(record).value(key)); }

// The cards of one content() call: the same dates recur across thousands of records (a month's
// payslips share their period), so each date text is shown through the one date display once.
class Reader {
public:
    QString date(const Json &item, std::string_view key) {
        const Json &value = JsonValues(item).value(key);
        const QString text = json::toQString(json::textForm(value));
        const auto known = _dates.constFind(text);
        if (known != _dates.constEnd()) return *known;
        const QString shown = employee::employeeDate(value);
        _dates.insert(text, shown);
        return shown;
    }

private:
    QHash<QString, QString> _dates;
};

QString yesNo(bool flag) { return flag ? QStringLiteral("Yes") : QStringLiteral("No"); }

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
    bool first = true;
    for (const QString &part : parts) {
        if (!first) out += u' ';
        out += part;
        first = false;
    }
    return out;
}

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
        if (title == QLatin1String(texts.title)) {
            out.emptyTitle = QString::fromUtf8(texts.emptyTitle);
            out.emptyMessage = QString::fromUtf8(texts.emptyMessage);
            return out;
        }
    }
    out.emptyTitle = QStringLiteral("Nothing here yet");
    out.emptyMessage = QStringLiteral("Records for ") + title + QStringLiteral(" will appear here when available.");
    return out;
}

Card baseCard(const Json &item) {
    Card card;
    card.id = JsonValues(item).number("id");
    return card;
}

// Each builder reads one item of its list: its search text, and its card only when it matches.
using SearchText = QString (*)(const Json &item);
using BuildCard = Card (*)(Reader &reader, const Json &item);

Section listSection(Reader &reader, const char *title, const Json &document, const char *key,
                    const QString &search, SearchText searchTextOf, BuildCard cardOf) {
    Section out = section(QString::fromUtf8(title));
    for (const Json &element : listAt(document, key)) {
        const Json &item = asObject(element);
        if (matches(searchTextOf(item), search)) out.cards.append(cardOf(reader, item));
    }
    return out;
}

QString payslipSearch(const Json &item) {
    return searchText({text(item, "number"), text(item, "period_start"), text(item, "period_end")});
}

Card payslipCard(Reader &reader, const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "number");
    card.period = reader.date(item, "period_start") + QStringLiteral(" – ") + reader.date(item, "period_end");
    card.netPay = money::formatMoney(JsonValues(item).value("net_pay"), employee::payslipCurrency(item));
    return card;
}

QString warningSearch(const Json &item) {
    return searchText({text(item, "number"), text(item, "subject"), text(item, "status")});
}

Card warningCard(Reader &reader, const Json &item) {
    const JsonValues values(item);
    Card card = baseCard(item);
    card.title = text(item, "subject");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Type", text(item, "type"));
    addField(card, "Category", text(item, "category"));
    addField(card, "Incident", reader.date(item, "incident_date"));
    addField(card, "Issued", reader.date(item, "issued_date"));
    addField(card, "Valid until", reader.date(item, "valid_until"));
    // Unlike the other dates, an acknowledgement not made yet is left out rather than shown as "—".
    if (!text(item, "acknowledged_at").isEmpty()) addField(card, "Acknowledged", reader.date(item, "acknowledged_at"));
    addBlock(card, "Description", text(item, "description"));
    addBlock(card, "Corrective actions", text(item, "corrective_actions"));
    addBlock(card, "Consequences", text(item, "consequences"));
    const bool canAcknowledge = values.flag("can_acknowledge");
    if (canAcknowledge) card.action = Action::Acknowledge;
    if (values.flag("requires_legal_signature") && !canAcknowledge) {
        const int64_t agreement = values.number("agreement_id");
        if (agreement >= 1) {
            card.legalSigning = LegalSigning::ReviewAgreement;
            card.agreementId = agreement;
        } else {
            card.legalSigning = LegalSigning::OnWeb;
        }
    }
    return card;
}

QString requirementSearch(const Json &item) { return text(objectAt(item, "course"), "name"); }

Card requirementCard(Reader &reader, const Json &item) {
    const Json &course = objectAt(item, "course");
    Card card = baseCard(item);
    card.title = text(course, "name");
    card.subtitle = spaced(item, "state");
    addField(card, "Course code", text(course, "code"));
    addField(card, "Due", reader.date(item, "due_date"));
    addField(card, "Last completed", reader.date(item, "last_completed_at"));
    addField(card, "Certification", yesNo(JsonValues(course).flag("certification")));
    return card;
}

QString titleSearch(const Json &item) { return text(item, "title"); }

Card sessionCard(Reader &reader, const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({reader.date(item, "starts_at"), spaced(item, "enrollment")});
    addField(card, "Starts", reader.date(item, "starts_at"));
    addField(card, "Ends", reader.date(item, "ends_at"));
    addField(card, "Location", text(item, "location"));
    addField(card, "Mode", spaced(item, "mode"));
    return card;
}

Card completionCard(Reader &reader, const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({spaced(item, "status"), reader.date(item, "completed_at")});
    addField(card, "Completed", reader.date(item, "completed_at"));
    addField(card, "Expires", reader.date(item, "expires_at"));
    addField(card, "Score", text(item, "score"));
    addField(card, "Course code", text(item, "code"));
    addLink(card, "Open certificate", text(item, "certificate_url"));
    return card;
}

QString shiftSearch(const Json &item) {
    return searchText({text(objectAt(item, "type"), "name"), text(item, "business_unit")});
}

Card shiftCard(Reader &reader, const Json &item) {
    Card card = baseCard(item);
    card.title = text(objectAt(item, "type"), "name");
    card.subtitle = joined({reader.date(item, "starts_at"), spaced(item, "status")});
    addField(card, "Starts", reader.date(item, "starts_at"));
    addField(card, "Ends", reader.date(item, "ends_at"));
    addField(card, "Business unit", text(item, "business_unit"));
    return card;
}

// Only an open shift that is still open can be claimed; an assigned or past one never.
Card openShiftCard(Reader &reader, const Json &item) {
    Card card = shiftCard(reader, item);
    if (JsonValues(item).flag("is_open")) card.action = Action::Claim;
    return card;
}

QString contractSearch(const Json &item) { return searchText({text(item, "title"), text(item, "number")}); }

QString contractValue(const Json &item) {
    const JsonValues values(item);
    if (!values.value("value_amount").is_null())
        return money::formatMoney(values.value("value_amount"), values.text("currency_code"));
    return values.text("value");
}

Card contractCard(Reader &reader, const Json &item) {
    Card card = baseCard(item);
    card.title = text(item, "title");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Type", text(item, "type"));
    addField(card, "Effective", reader.date(item, "effective_date"));
    addField(card, "Expires", reader.date(item, "expires_at"));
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

Card appraisalCard(Reader &, const Json &item) {
    const JsonValues values(item);
    Card card = baseCard(item);
    card.title = text(item, "cycle");
    if (card.title.isEmpty()) card.title = text(item, "number");
    card.subtitle = joined({text(item, "number"), spaced(item, "status")});
    addField(card, "Template", text(item, "template"));
    addField(card, "Final rating", text(item, "final_rating"));
    addField(card, "Rating band", text(item, "final_band"));
    addField(card, "Acknowledged", yesNo(values.flag("acknowledged")));
    const bool open = values.flag("self_review_open");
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
    for (const Json &element : listAt(document, "categories")) {
        const Json &category = asObject(element);
        const QString name = text(category, "name");
        Section kept = section(name);
        for (const Json &itemElement : listAt(category, "items")) {
            const Json &item = asObject(itemElement);
            Benefit benefit{text(item, "name"), text(item, "value"), text(item, "description")};
            if (matches(searchText({name, benefit.name, benefit.value, benefit.description}), search))
                kept.benefits.append(std::move(benefit));
        }
        if (!kept.benefits.isEmpty()) out.append(std::move(kept));
    }
    if (out.isEmpty()) out.append(section(QStringLiteral("Your benefits")));
    return out;
}

} // namespace

bool matches(const QString &text, const QString &search) {
    const QString needle = search.trimmed();
    if (needle.isEmpty()) return true;
    return text.toLower().contains(needle.toLower());
}

QList<Section> content(EmployeeArea area, const Json &document, const QString &search) {
    Reader reader;
    switch (area) {
    case EmployeeArea::Payslips:
        return {listSection(reader, "Pay history", document, "payslips", search, payslipSearch, payslipCard)};
    case EmployeeArea::Benefits:
        return benefitSections(document, search);
    case EmployeeArea::Warnings:
        return {listSection(reader, "Your warnings", document, "warnings", search, warningSearch, warningCard)};
    case EmployeeArea::Learning:
        return {listSection(reader, "Required training", document, "requirements", search, requirementSearch, requirementCard),
                listSection(reader, "Upcoming sessions", document, "sessions", search, titleSearch, sessionCard),
                listSection(reader, "Completion history", document, "records", search, titleSearch, completionCard)};
    case EmployeeArea::Shifts:
        return {listSection(reader, "Upcoming shifts", document, "assigned", search, shiftSearch, shiftCard),
                listSection(reader, "Open shifts", document, "open", search, shiftSearch, openShiftCard),
                listSection(reader, "Recent shifts", document, "past", search, shiftSearch, shiftCard)};
    case EmployeeArea::Contracts:
        return {listSection(reader, "Your contracts", document, "contracts", search, contractSearch, contractCard)};
    case EmployeeArea::Appraisals:
        break;
    }
    return {listSection(reader, "Your appraisals", document, "appraisals", search, appraisalSearch, appraisalCard)};
}

QString searchHint(EmployeeArea area) { return QStringLiteral("Search ") + employee::title(area).toLower(); }

EmptyText emptyText(const Section &section, EmployeeArea area, const QString &search) {
    if (!search.trimmed().isEmpty())
        return {.title = QStringLiteral("No matching ") + employee::title(area).toLower(),
                .message = QStringLiteral("Try another search or clear it to see all records."),
                .search = true};
    return {.title = section.emptyTitle, .message = section.emptyMessage};
}

} // namespace employee_records
