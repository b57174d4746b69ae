// The read-only view of a loaded request: its summary, ladder and notices, and for a bonus each
// recipient's payment schedule.

#include "features/requester/request_form_fields.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/business_common/money.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_labels.h"
#include "features/requester/request_ladder.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_section.h"
#include "ui/descriptions.h"
#include "ui/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using request_form_labels::line;
using request_form_labels::Style;

// Builds the children in reading order: the description pairs always, then the rejection reason,
// the ladder and the job opening note, each only when the item carries it. The list then goes to
// one section, headed by the request's title and status.
QWidget *RequestFormFields::summarySection() {
    const Json &item = _draft.item();
    const JsonValues read(item);
    QList<OrvelDescription> pairs;
    // The label serves twice, as the caption of the pair and as the end of the value's object
    // name, so rewording a label also renames the widget: "Reason" gives "summary-Reason".
    for (const auto &[label, value] : request_form::summaryPairs(_draft.area(), item)) {
        QLabel *text = line(value, Style::Body, true);
        text->setObjectName(QStringLiteral("summary-") + label);
        pairs.append({label, text});
    }
    QList<QWidget *> children{new OrvelDescriptions(pairs)};
    const QString rejection = read.text("rejection_reason");
    if (!rejection.isEmpty()) children << new RequestNotice(rejection, true);
    // Null, another type or an empty array adds neither ladder nor divider, so no line is left
    // with nothing beneath it.
    const Json ladder = read.value("ladder");
    if (ladder.is_array() && !ladder.empty()) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        // Not compact, so the levels here carry their decision dates, which the rows of the
        // requests list leave out.
        children << divider << new RequestLadder(ladder, false);
    }
    if (read.number("job_opening_id") > 0) {
        children << line(QStringLiteral("A job opening has been created from this request."), Style::Body);
    }
    return new RequestSection(read.text("title"), icons::kDocument, children, read.text("status"));
}

// Gives one section per recipient, in the order of "items" under the item's "data"; without
// recipients the result is an empty list. A recipient without disbursements still gets a section,
// with the amount alone.
QList<QWidget *> RequestFormFields::bonusSchedules() {
    QList<QWidget *> sections;
    for (const Json &recipient : JsonValues(JsonValues(_draft.item()).obj("data")).list("items")) {
        const JsonValues read(recipient);
        // The currency is read once from the recipient and applied to each of its payments. The
        // recipient's own amount arrives already formatted, while the payments are formatted
        // below.
        const QString currency = read.text("currency");
        QList<QWidget *> children{line(read.text("formatted_amount"), Style::Large, true)};
        for (const Json &payment : read.list("disbursements")) {
            const JsonValues paid(payment);
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 4, 0, 4);
            auto *left = new QVBoxLayout;
            left->addWidget(line(employee::employeeDate(paid.value("scheduled_date")), Style::Body, true));
            left->addWidget(line(paid.text("descriptor"), Style::Small, true));
            // The stretch of 1 gives the spare width to the date column, which pushes the amounts
            // to the right edge.
            layout->addLayout(left, 1);
            auto *right = new QVBoxLayout;
            QLabel *amount = line(money::formatMoney(paid.value("amount"), currency), Style::Bold, true);
            amount->setAlignment(Qt::AlignRight);
            right->addWidget(amount);
            // Only the flag decides the word. The date is not compared with today, so a payment
            // whose date has passed still reads "Scheduled" until "applied" is set.
            QLabel *state = line(paid.flag("applied") ? QStringLiteral("Paid") : QStringLiteral("Scheduled"), Style::Small);
            state->setAlignment(Qt::AlignRight);
            right->addWidget(state);
            layout->addLayout(right);
            children << row;
        }
        sections << new RequestSection(read.text("name"), icons::kWallet, children);
    }
    return sections;
}
