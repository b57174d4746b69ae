/*
 * Builds a card for one goal with a status select and a comment input, and carries their values
 * both ways. User changes go out through the update callback with the goal's id and the name of
 * the changed value; setEntry() brings stored values in. While it does so, a flag keeps the select
 * from reporting the value as a new pick.
 */
#include "features/employee_review/review_goal_card.h"

#include "core/base/api.h"
#include "features/employee_workflow/employee_workflow.h"
#include "features/employee_review/review_text.h"
#include "ui/label_style.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kCommentLimit = 10000;

} // namespace

// The id read here goes out with each update and is also what the form uses to find this goal's
// entry. Both input callbacks keep their own copy of update.
ReviewGoalCard::ReviewGoalCard(const Json &goal, const Json &statuses, Update update, QWidget *parent)
    : QWidget(parent), _goalId(JsonValues(goal).number("id")) {
    setObjectName(QStringLiteral("reviewGoal"));
    const JsonValues read(goal);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(review_text::label(read.text("title"), QStringLiteral("reviewGoalTitle"), [](const theme::Theme &t) {
        return t.text.titleSmall.withColor(t.color(t.colors.onSurface)).withWeight(600);
    }));
    if (!read.text("description").isEmpty()) {
        column->addWidget(review_text::label(read.text("description"), QStringLiteral("reviewGoalDescription"),
                                [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
    }
    QList<SelectItem> items{{QString(), QStringLiteral("No selection")}};
    if (statuses.is_array()) {
        for (const Json &status : statuses) {
            const QString text = json::toQString(json::textForm(status));
            // The raw text is kept for the check in setEntry(). The label is made from a copy, so
            // a status "in_progress" reads "in progress" but is still stored and sent with its
            // underscore.
            _statuses.append(text);
            items.append({text, QString(text).replace(QLatin1Char('_'), QLatin1Char(' '))});
        }
    }
    // Uses _status, which is assigned just below, so it must not run before the select exists. The
    // pick is written to the select before the flag is tested; only the report to the owner is
    // held back.
    auto changed = [this, update](const QVariant &value) {
        _status->setValue(value);
        if (_setting) return;
        const QString text = value.toString();
        // "No selection" has an empty value and is sent as null, not as an empty string.
        update(_goalId, QStringLiteral("self_status"), text.isEmpty() ? Json() : Json(text.toStdString()));
    };
    _status = new OrvelSelect({.items = std::move(items), .onChanged = std::move(changed),
                               .label = QStringLiteral("Your progress"), .hint = QStringLiteral("Choose a status")});
    _status->setObjectName(QStringLiteral("reviewGoalStatus"));
    column->addWidget(_status);
    _comment = new RequestInput({.label = QStringLiteral("Your comments"),
                                 .lines = 3,
                                 .maxLength = kCommentLimit,
                                 .onChanged = [this, update](const QString &text) {
                                     update(_goalId, QStringLiteral("self_comment"), text.toStdString());
                                 }});
    _comment->setObjectName(QStringLiteral("reviewGoalComment"));
    column->addWidget(_comment);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(employee_workflow::workflowCard(body));
}

void ReviewGoalCard::setEntry(const Json &entry) {
    _setting = true;
    const JsonValues read(entry);
    const QString status = read.text("self_status");
    // A status that is null or not among the record's statuses shows as no pick. The stored value
    // is left alone, since nothing is reported from here.
    const QVariant shown = _statuses.contains(status) && !read.value("self_status").is_null() ? QVariant(status) : QVariant();
    if (_status->value() != shown) _status->setValue(shown);
    _comment->setValue(read.value("self_comment"));
    _setting = false;
}

void ReviewGoalCard::setEditable(bool editable) {
    _status->setEnabled(editable);
    _comment->setEnabled(editable);
}
