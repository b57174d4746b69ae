/*
 * Turns a saved draft and the current form into a comparison to read, all within the constructor.
 * Saved answers and goals become rows of title and value; titles are looked up in the form by key
 * or id, with a fallback when the form no longer has the entry. The rows start hidden behind a
 * checkable toggle. Pressing the use button just emits useRequested(), so applying the draft is
 * left to the receiver.
 */
#include "features/employee_review/review_recovery_card.h"

#include "core/base/api.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "features/employee_review/review_text.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

theme::TextStyle bodyText(const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); }

// Returns a row without a parent; the layout it is added to takes it. The value is selectable, so
// a saved answer can be copied into the current form by hand.
QWidget *savedRow(const QString &title, const QString &value) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("reviewSavedRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(review_text::label(title, QStringLiteral("reviewSavedTitle"),
                            [](const theme::Theme &t) { return bodyText(t).withWeight(600); }));
    column->addWidget(review_text::label(value, QStringLiteral("reviewSavedValue"), bodyText, true));
    return row;
}

} // namespace

ReviewRecoveryCard::ReviewRecoveryCard(const Json &recovery, const Json &review, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reviewRecovery"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(review_text::label(QStringLiteral("A saved draft needs review"), QStringLiteral("reviewRecoveryTitle"),
                            [](const theme::Theme &t) { return t.text.titleSmall.withColor(t.color(t.colors.onSurface)); }));
    column->addWidget(review_text::label(QStringLiteral("The appraisal changed after this device saved your draft. Compare it with "
                                           "the current form before using these answers."),
                            QStringLiteral("reviewRecoveryText"), bodyText));

    _toggle = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("View saved answers"));
    _toggle->setObjectName(QStringLiteral("reviewRecoveryToggle"));
    _toggle->setAccessibleName(_toggle->text());
    _toggle->setGlyph(icons::kChevronDown);
    _toggle->setCheckable(true);
    _saved = new QWidget;
    _saved->setObjectName(QStringLiteral("reviewSavedAnswers"));
    auto *rows = new QVBoxLayout(_saved);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    const JsonValues form(review);
    const JsonValues saved(recovery);
    // Kept in a local because begin() and end() must come from the same object.
    const Json answers = saved.obj("answers");
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        // The key itself is the title until a form field with the same key supplies its label, so
        // an answer to a question since removed still shows.
        QString title = json::toQString(it.key());
        for (const Json &field : form.list("fields")) {
            if (JsonValues(field).textUtf8("key") == it.key()) title = JsonValues(field).text("label");
        }
        // A null answer shows as a dash, which keeps its row from looking blank.
        const QString value = it.value().is_null() ? QStringLiteral("—") : json::toQString(json::textForm(it.value()));
        rows->addWidget(savedRow(title, value));
    }
    const Json goals = saved.obj("goals");
    for (auto it = goals.begin(); it != goals.end(); ++it) {
        QString title = QStringLiteral("Saved goal");
        for (const Json &goal : form.list("goals")) {
            // Saved goals are keyed by the id written as text: a form goal with id 12 matches the
            // key "12". Without a match the row stays "Saved goal".
            if (std::to_string(JsonValues(goal).number("id")) == it.key()) title = JsonValues(goal).text("title");
        }
        const JsonValues entry(it.value());
        rows->addWidget(savedRow(title, entry.text("self_status") + QLatin1Char('\n') + entry.text("self_comment")));
    }
    // Hidden to agree with the unchecked toggle and its downward chevron; from here on the toggled
    // handler changes both together.
    _saved->hide();
    connect(_toggle, &QAbstractButton::toggled, this, [this](bool open) {
        _saved->setVisible(open);
        _toggle->setGlyph(open ? icons::kChevronUp : icons::kChevronDown);
    });
    column->addWidget(_toggle, 0, Qt::AlignLeft);
    column->addWidget(_saved);

    _use = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Use saved draft"));
    _use->setObjectName(QStringLiteral("reviewUseSaved"));
    _use->setAccessibleName(_use->text());
    connect(_use, &QAbstractButton::clicked, this, &ReviewRecoveryCard::useRequested);
    column->addWidget(_use, 0, Qt::AlignLeft);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(employee_workflow::workflowCard(body));
}

// Affects just the use button, which is shown until this is called with false; the saved answers
// stay readable either way.
void ReviewRecoveryCard::setEditable(bool editable) { _use->setVisible(editable); }
