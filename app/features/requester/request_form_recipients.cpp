// The bonus recipients of the request form: one card per recipient with its award, account, notes,
// payment schedule and totals line, and the buttons that add and remove recipients and payments.

#include "features/requester/request_form_fields.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_labels.h"
#include "features/requester/request_section.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using request_form_labels::line;
using request_form_labels::optionList;
using request_form_labels::Style;

namespace {

constexpr auto kRecipientsNote = "Amounts use each employee\u2019s payment currency. Schedule the full award before submitting.";

// The place of a recipient counts from zero, so the third card works under "values/items/2". The
// places of its inputs and payments are built by appending to this.
QString recipientPlace(int index) { return QStringLiteral("values/items/%1").arg(index); }

// Gives a reference into the values being edited, so a change made through it needs no writing
// back. The index must be that of an existing recipient.
Json &recipientIn(Json &values, int index) { return values["items"][size_t(index)]; }

} // namespace

// Builds the cards from the draft as it stands now. Cards and their buttons are tied to list
// positions, not to employees, so adding or removing a recipient has to lead to a new build before
// the positions are right again.
QWidget *RequestFormFields::recipientsSection() {
    QList<QWidget *> children{line(QString::fromLatin1(kRecipientsNote), Style::Small)};
    const Json &values = _draft.values();
    // The values are const here, so a missing key cannot be created by reading it; the type and
    // the key are checked first. A draft without a proper list gives an empty section with only
    // the note and the add button.
    const Json items = values.is_object() && values.contains("items") && values["items"].is_array() ? values["items"]
                                                                                                   : Json::array();
    for (int i = 0; i < int(items.size()); ++i) children << recipientCard(i);
    auto *add = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Add recipient"));
    add->setGlyph(icons::kAdd);
    connect(add, &QAbstractButton::clicked, this, [this] { async::spawn(addRecipient()); });
    remember(QStringLiteral("addRecipient"), add);
    // The callback keeps the bare button pointer, so it must not run once the button has been
    // deleted. The same holds for the other buttons registered this way.
    onRefresh([this, add] { add->setEnabled(enabled()); });
    auto *addRow = new QWidget;
    auto *row = new QHBoxLayout(addRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(add);
    row->addStretch(1);
    children << addRow;
    return new RequestSection(QStringLiteral("Recipients & payment schedule"), icons::kGroup, children);
}

// Lays out one recipient from a copy of its values, while the inputs and the select are bound by
// place and so read and write the draft itself. Texts set directly, such as the name and the
// currency, stay as they were at the build.
QWidget *RequestFormFields::recipientCard(int index) {
    const QString place = recipientPlace(index);
    const Json recipient = read(place);
    const JsonValues values(recipient);
    const QString currency = values.text("currency");
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("recipient-") + values.text("user_id"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->addWidget(line(values.text("name"), Style::Bold), 1);
    auto *remove = new IconButton(icons::kDelete, QStringLiteral("Remove recipient"));
    connect(remove, &QAbstractButton::clicked, this, [this, index] {
        // The button's look is only as recent as the last refresh, so the click checks again
        // whether the form may be edited.
        if (!enabled()) return;
        change([index](Json &values, Json &) {
            Json &items = values["items"];
            // The index dates from the build of the card, and a new build waits for the event
            // loop, so the list may be shorter by now. An index past the end removes nothing.
            if (items.is_array() && index < int(items.size())) items.erase(items.begin() + index);
        });
    });
    remember(QStringLiteral("removeRecipient/%1").arg(index), remove);
    onRefresh([this, remove] { remove->setEnabled(enabled()); });
    header->addWidget(remove);
    column->addLayout(header);
    column->addWidget(line(currency.isEmpty() ? QStringLiteral("Payment currency not configured")
                                              : QStringLiteral("Payment currency · ") + currency,
                           Style::Small));
    column->addWidget(input(place + QStringLiteral("/amount"), {.label = QStringLiteral("Bonus amount (") + currency + QLatin1Char(')'),
                                                                .hint = QStringLiteral("For example, 1200.00"),
                                                                .required = true}));
    // No handler is given, so the select stores the chosen account's id at its place by itself.
    column->addWidget(select(place + QStringLiteral("/expense_account_id"), QStringLiteral("Expense account (optional override)"),
                             optionList(request_form::selectOptions(JsonValues(_draft.options()).value("accounts")))));
    column->addWidget(input(place + QStringLiteral("/notes"), {.label = QStringLiteral("Recipient notes"), .multiline = true}));
    column->addWidget(line(QStringLiteral("Payment schedule"), Style::Bold));
    const int payments = int(api::rows(values.value("disbursements")).size());
    for (int j = 0; j < payments; ++j) column->addWidget(paymentRow(index, j));

    QLabel *totals = line(QString(), Style::Body);
    remember(QStringLiteral("totals/%1").arg(index), totals);
    // Kept apart from the general refreshes and keyed by recipient, so that typing in one card can
    // recompute that card's totals alone. The function reads the recipient anew at each run,
    // because the copy taken at the build would be out of date.
    _totals.insert(index, [this, totals, place] {
        const request_form::BonusTotals now = request_form::bonusTotals(read(place));
        if (totals->text() != now.text) totals->setText(now.text);
        // An unset property reads as false, so "over" alone would look unchanged on the first run
        // of a schedule within its award and the label would stay unstyled. With "styled" still
        // false the first run goes on; later runs restyle only when "over" flips.
        if (totals->property("over").toBool() == now.over && totals->property("styled").toBool()) return;
        totals->setProperty("over", now.over);
        totals->setProperty("styled", true);
        const bool over = now.over;
        theme::styleLabel(totals, [over](const theme::Theme &t) {
            return t.text.bodyMedium.withColor(over ? t.color(t.colors.error) : t.color(t.colors.onSurface));
        });
    });
    column->addWidget(totals);

    auto *addPayment = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add payment"));
    addPayment->setGlyph(icons::kAdd);
    connect(addPayment, &QAbstractButton::clicked, this, [this, index] {
        if (!enabled()) return;
        change([index](Json &values, Json &) {
            Json &recipient = recipientIn(values, index);
            // Worked out before the new payment is appended, so the suggestion rests on the
            // payments already scheduled.
            const QString amount = request_form::nextPaymentAmount(recipient);
            // A recipient without a schedule, or with null in its place, gets an empty list first,
            // since the new payment is appended to an array.
            if (!recipient["disbursements"].is_array()) recipient["disbursements"] = Json::array();
            recipient["disbursements"].push_back(
                {{"scheduled_date", ""}, {"amount", amount.toStdString()}, {"descriptor", ""}});
        });
    });
    remember(QStringLiteral("addPayment/%1").arg(index), addPayment);
    onRefresh([this, addPayment] { addPayment->setEnabled(enabled()); });
    column->addWidget(addPayment, 0, Qt::AlignLeft);
    return card;
}

// Payments are addressed by two positions: the second payment of the first recipient has the place
// "values/items/0/disbursements/1" and the remove button "removePayment/0/1", while its heading
// counts from one and says "Payment 2".
QWidget *RequestFormFields::paymentRow(int recipient, int index) {
    const QString place = recipientPlace(recipient) + QStringLiteral("/disbursements/%1").arg(index);
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->addWidget(line(QStringLiteral("Payment %1").arg(index + 1), Style::Body), 1);
    auto *remove = new IconButton(icons::kDelete, QStringLiteral("Remove payment"));
    connect(remove, &QAbstractButton::clicked, this, [this, recipient, index] {
        if (!enabled()) return;
        change([recipient, index](Json &values, Json &) {
            Json &payments = recipientIn(values, recipient)["disbursements"];
            // As with recipients, the position may be out of date by the time of the click, so it
            // is checked against the current list.
            if (payments.is_array() && index < int(payments.size())) payments.erase(payments.begin() + index);
        });
    });
    remember(QStringLiteral("removePayment/%1/%2").arg(recipient).arg(index), remove);
    onRefresh([this, remove] { remove->setEnabled(enabled()); });
    header->addWidget(remove);
    column->addLayout(header);
    auto *fields = new QHBoxLayout;
    fields->addWidget(input(place + QStringLiteral("/scheduled_date"),
                            {.label = QStringLiteral("Payment date"), .hint = QStringLiteral("YYYY-MM-DD"), .required = true}));
    fields->addWidget(input(place + QStringLiteral("/amount"), {.label = QStringLiteral("Payment amount"), .required = true}));
    fields->addWidget(input(place + QStringLiteral("/descriptor"), {.label = QStringLiteral("Payment description")}), 2);
    column->addLayout(fields);
    return row;
}

// Waits for a person to be chosen, tries the addition on a copy and only then edits the draft.
// Choosing nobody leaves the draft as it was.
QCoro::Task<> RequestFormFields::addRecipient() {
    QPointer self(this);
    if (!enabled()) co_return;
    const std::optional<Json> row = co_await person();
    // The widget may have been destroyed, or the form may have stopped being editable, while the
    // person was being chosen. The pointer is tested first because enabled() needs a living
    // object.
    if (!self || !row || !enabled()) co_return;
    // The rules may refuse the person, and a refusal must not leave a half-made edit in the draft.
    // The copy takes the trial run, and its fault text is shown to the user.
    Json trial = _draft.values();
    if (const std::optional<QString> fault = request_form::addRecipient(trial, *row)) {
        theme::showError(this, *fault);
        co_return;
    }
    // The same rule that has just passed on the copy now runs on the real values, inside change()
    // so that the edit is handled like any other.
    change([&](Json &values, Json &) { request_form::addRecipient(values, *row); });
}
