#pragma once
// One expanded record card of the records list, as real widgets: the header (title, subtitle and
// the chevron, which collapses the card), the fields as a label and value grid with selectable
// values, a warning's text blocks, the document links, the legal-signing and self-review controls,
// and the right-aligned action button. The list paints collapsed cards itself and makes this widget
// only for the cards that are expanded, so long lists stay cheap.

#include "core/employee/employee_area.h"
#include "core/employee/employee_records.h"

#include <QWidget>
#include <cstdint>

class OrvelButton;

class EmployeeRecordCard : public QWidget {
    Q_OBJECT
public:
    EmployeeRecordCard(EmployeeArea area, const employee_records::Card &card, QWidget *parent = nullptr);

    const employee_records::Card &card() const { return _card; }
    // The action button, or null when the card offers no action.
    OrvelButton *actionButton() const { return _action; }
    // While an action runs the action button is disabled.
    void setBusy(bool busy);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The card's frame inside the row, as the collapsed card is painted.
    static constexpr int kMarginX = 16;
    static constexpr int kMarginY = 5;
    static constexpr int kPadding = 14;

Q_SIGNALS:
    // The header was clicked or activated: the card collapses.
    void toggled();
    void actionChosen(qint64 recordId);
    void linkChosen(const QString &address);
    void agreementChosen(qint64 agreementId);
    void selfReviewChosen(qint64 appraisalId);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    employee_records::Card _card;
    QWidget *_header = nullptr;
    OrvelButton *_action = nullptr;
};
