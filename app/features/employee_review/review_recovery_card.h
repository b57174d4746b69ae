#pragma once
// The card of a device copy that was not applied ("A saved draft needs review"): the saved answers
// and goal updates under "View saved answers", each titled by the current form's question or goal,
// and "Use saved draft" while the review can be changed. Made anew for every recovery.

#include "core/base/json.h"

#include <QWidget>

class OrvelButton;

class ReviewRecoveryCard : public QWidget {
    Q_OBJECT
public:
    ReviewRecoveryCard(const Json &recovery, const Json &review, QWidget *parent = nullptr);

    void setEditable(bool editable);
    OrvelButton *useButton() const { return _use; }
    OrvelButton *toggleButton() const { return _toggle; }
    QWidget *savedAnswers() const { return _saved; }

Q_SIGNALS:
    // "Use saved draft" was pressed (the page asks before applying).
    void useRequested();

private:
    OrvelButton *_toggle;
    QWidget *_saved;
    OrvelButton *_use;
};
