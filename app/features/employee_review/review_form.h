#pragma once
// The self-review form of one review record: the heading, "Last submitted", a place for the
// recovery card, the section cards with their questions and "Your goals" with a card per goal.
// Built once per record; update() shows the model's answers and goal updates, shows or hides each
// question by the visibility rule (and a section when none of its questions shows) and enables the
// controls, touching only what changed, so a keystroke costs little even on a long form.

#include "core/base/json.h"
#include "features/employee_review/review_goal_card.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class ReviewQuestion;

class ReviewForm : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString &fieldKey, Json value)> answer;
        ReviewGoalCard::Update goal;
    };

    ReviewForm(const Json &record, Hooks hooks, QWidget *parent = nullptr);

    // Where the page puts the recovery card, between the heading and the sections.
    QVBoxLayout *recoverySlot() const { return _recoverySlot; }
    void update(const Json &answers, const Json &goals, bool editable);

    const QList<ReviewQuestion *> &questions() const { return _questions; }
    ReviewQuestion *question(const QString &key) const;
    // The section cards in order (the extra section last), shown or not.
    const QList<QWidget *> &sections() const { return _sectionCards; }
    const QList<ReviewGoalCard *> &goals() const { return _goals; }
    // The first shown question's control, or null.
    QWidget *firstInput() const;

private:
    QVBoxLayout *_recoverySlot;
    QList<ReviewQuestion *> _questions;
    // Per question, the index of its section card.
    QList<int> _sectionOf;
    QList<QWidget *> _sectionCards;
    QList<ReviewGoalCard *> _goals;
    std::optional<bool> _editable;
};
