/*
 * Turns one review record into a column of section cards, questions and goal cards, then keeps
 * those widgets in step with the answers. The constructor creates the widgets and leaves questions
 * and section cards hidden, so update() has to run before any of them shows. Changes leave through
 * the two hooks, tagged with a field key or a goal id; new values come back in through update().
 * Questions and their section indexes sit in parallel lists, which both update() and firstInput()
 * walk by position.
 */
#include "features/employee_review/review_form.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/employee_review/review_field_visibility.h"
#include "features/employee_review/review_question.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/icons.h"
#include "features/employee_review/review_text.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Returns a reference, so the fallback is a static null that outlives the call. A found answer
// refers into the answers passed in and is valid only as long as they are unchanged.
const Json &answerOf(const Json &answers, const QString &key) {
    static const Json none;
    if (!answers.is_object()) return none;
    const auto found = answers.find(key.toStdString());
    return found == answers.end() ? none : *found;
}

} // namespace

ReviewForm::ReviewForm(const Json &record, Hooks hooks, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reviewForm"));
    const JsonValues read(record);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const bool open = read.flag("can_edit");
    const QString subtitle = read.text("template") + QStringLiteral(" · ") + read.text("number") + QLatin1Char('\n') +
                             (open ? QStringLiteral("Reflect on your work, share progress and plan what comes next.")
                                   : QStringLiteral("The review window is closed. Your answers are available below."));
    column->addWidget(employee_workflow::workflowHeading(QStringLiteral("YOUR GROWTH"),
                                                         read.text("cycle", QStringLiteral("Self-review")), subtitle,
                                                         icons::kTrendUp));
    if (!read.text("submitted_at").isEmpty()) {
        column->addWidget(review_text::label(QStringLiteral("Last submitted ") + employee::employeeDate(read.value("submitted_at")),
                                QStringLiteral("reviewSubmitted"),
                                [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
    }
    // An empty holder that keeps the place in the column, so a card can be added or removed later
    // without counting the column's items.
    auto *recovery = new QWidget;
    _recoverySlot = new QVBoxLayout(recovery);
    _recoverySlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(recovery);

    // The record's sections, then the one that takes every question no listed section holds.
    Json sections = read.list("sections");
    // Read before the extra section is appended, because afterwards the list is never empty. With
    // no listed section the extra one is the whole form and gets the name "Your review".
    const bool listed = !sections.empty();
    sections.push_back({{"id", 0}, {"name", listed ? "Other questions" : "Your review"}});
    QList<QVBoxLayout *> sectionColumns;
    for (const Json &section : sections) {
        const JsonValues entry(section);
        auto *body = new QWidget;
        auto *questions = new QVBoxLayout(body);
        questions->setContentsMargins(0, 0, 0, 0);
        questions->setSpacing(14);
        questions->addWidget(review_text::label(entry.text("name"), QStringLiteral("reviewSectionName"), [](const theme::Theme &t) {
            return t.text.titleMedium.withColor(t.color(t.colors.onSurface));
        }));
        if (!entry.text("description").isEmpty()) {
            questions->addWidget(review_text::label(entry.text("description"), QStringLiteral("reviewSectionDescription"),
                                       [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
        }
        QWidget *card = employee_workflow::workflowCard(body);
        card->setObjectName(QStringLiteral("reviewSection"));
        card->setAccessibleName(entry.text("name"));
        // Hidden until update() finds a visible question in it; a section that no question falls
        // into therefore never shows, and neither does an unused extra section.
        card->hide();
        column->addWidget(card);
        _sectionCards.append(card);
        sectionColumns.append(questions);
    }
    const Json scale = read.obj("scale");
    // Copied out so that each question's callback holds its own copy; hooks is a parameter and
    // ends with the constructor.
    const auto answer = hooks.answer;
    for (const Json &field : read.list("fields")) {
        const QString sectionId = json::toQString(json::textForm(JsonValues(field).value("section_id")));
        // Starts at the extra section, the last one, and the loop stops short of it. With two
        // listed sections the list has three entries: place starts at 2 and only 0 and 1 are
        // compared. A question with an empty or unknown section id keeps 2, and if two sections
        // share an id the first one wins.
        int place = int(sections.size()) - 1;
        for (int index = 0; index + 1 < int(sections.size()); ++index) {
            if (!sectionId.isEmpty() && json::toQString(json::textForm(JsonValues(sections[size_t(index)]).value("id"))) == sectionId) {
                place = index;
                break;
            }
        }
        const QString key = JsonValues(field).text("key");
        auto *question = new ReviewQuestion(field, scale, [answer, key](Json value) { answer(key, std::move(value)); });
        question->hide();
        sectionColumns[place]->addWidget(question);
        _questions.append(question);
        // Appended together with _questions, so that the same index in both lists means the same
        // question.
        _sectionOf.append(place);
    }

    const Json goals = read.list("goals");
    if (!goals.empty()) {
        column->addWidget(review_text::label(QStringLiteral("Your goals"), QStringLiteral("reviewGoalsTitle"), [](const theme::Theme &t) {
            return t.text.titleMedium.withColor(t.color(t.colors.onSurface));
        }));
        for (const Json &goal : goals) {
            auto *card = new ReviewGoalCard(goal, read.value("goal_statuses"), hooks.goal);
            column->addWidget(card);
            _goals.append(card);
        }
    }
}

// Sets visibility and answers first, then the enabled state. A hidden question gets its answer
// too, so it is already right when another answer makes it appear.
void ReviewForm::update(const Json &answers, const Json &goals, bool editable) {
    QList<bool> shown(_sectionCards.size(), false);
    for (int index = 0; index < _questions.size(); ++index) {
        ReviewQuestion *question = _questions[index];
        const bool visible = employee_review::reviewFieldVisible(question->question(), answers);
        // isHidden() tells whether the widget itself was hidden, even while the page is not on
        // screen, where isVisible() would be false for every question. Equal values here mean that
        // the widget is in the wrong state and has to change.
        if (question->isHidden() == visible) question->setVisible(visible);
        question->setAnswer(answerOf(answers, question->key()));
        if (visible) shown[_sectionOf[index]] = true;
    }
    for (int index = 0; index < _sectionCards.size(); ++index) {
        if (_sectionCards[index]->isHidden() == shown[index]) _sectionCards[index]->setVisible(shown[index]);
    }
    // The goal updates are an object keyed by the goal id written as text: goal 12 is looked up
    // under "12".
    for (ReviewGoalCard *goal : _goals) goal->setEntry(JsonValues(goals).obj(std::to_string(goal->goalId())));
    // _editable is empty before the first call, so that call gets past this line whichever value
    // it brings. Later calls stop here unless the value changes.
    if (_editable == editable) return;
    _editable = editable;
    for (ReviewQuestion *question : _questions) question->setEditable(editable);
    for (ReviewGoalCard *goal : _goals) goal->setEditable(editable);
}

ReviewQuestion *ReviewForm::question(const QString &key) const {
    for (ReviewQuestion *question : _questions) {
        if (question->key() == key) return question;
    }
    return nullptr;
}

// Gives null until update() has shown a question. A shown question without a control to focus,
// such as a multiple choice with no options, is passed over for the next one.
QWidget *ReviewForm::firstInput() const {
    // In the order the page shows them: section by section.
    for (int section = 0; section < _sectionCards.size(); ++section) {
        // The questions are stored in field order, which can differ from section order. If the
        // first field belongs to section 1 and the second to section 0, the second is tried first.
        for (int index = 0; index < _questions.size(); ++index) {
            if (_sectionOf[index] != section || _questions[index]->isHidden()) continue;
            if (QWidget *target = _questions[index]->focusTarget()) return target;
        }
    }
    return nullptr;
}
