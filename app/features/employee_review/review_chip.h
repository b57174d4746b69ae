#pragma once
// A selectable chip of the self-review: an option of a multiple choice or a value of a rating
// scale. Checkable; the owner decides what a click selects (the model's answer comes back through
// setChecked), so a click only reports.

#include <QAbstractButton>

class ReviewChip : public QAbstractButton {
    Q_OBJECT
public:
    // The text is the chip's label and its accessible name's start; the accessible name adds the
    // caption of the question it belongs to.
    ReviewChip(const QString &text, const QString &caption, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
