#pragma once
// The records screen's one list view over EmployeeRecordModel: rows painted by
// EmployeeRecordDelegate, pixel scrolling, no selection. A click, Enter or Space on a collapsed card
// expands it and on a payslip opens it; an expanded card and a section's empty state are real
// widgets (EmployeeRecordCard, EmptyState) that exist only while their row is there, so ten
// thousand rows cost no widget each. The view reports what the user chose; the screen acts on it.

#include "core/employee/employee_area.h"

#include <QHash>
#include <QListView>
#include <QPointer>

class EmployeeRecordModel;
class EmployeeRecordCard;

class EmployeeRecordsView : public QListView {
    Q_OBJECT
public:
    explicit EmployeeRecordsView(EmployeeRecordModel *model, QWidget *parent = nullptr);

    EmployeeRecordModel *records() const { return _model; }
    // The expanded card of a row, or null.
    EmployeeRecordCard *cardAt(int row) const;
    // Every expanded card's action button is disabled while an action runs.
    void setBusy(bool busy);
    // Expands or collapses a card row, or opens a payslip row, as a click does.
    void activate(const QModelIndex &index);

Q_SIGNALS:
    void payslipChosen(qint64 payslipId);
    void actionChosen(qint64 recordId);
    void linkChosen(const QString &address);
    void agreementChosen(qint64 agreementId);
    void selfReviewChosen(qint64 appraisalId);
    // "Clear search" of an empty state.
    void clearSearchChosen();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void doItemsLayout() override;

private:
    // Gives every row that needs one its widget and takes it from those that do not any more.
    void syncWidgets();
    QWidget *makeWidget(int row);

    EmployeeRecordModel *_model;
    // The rows' widgets by row key, with the card revision they show.
    struct Held {
        QPointer<QWidget> widget;
        int revision = 0;
    };
    QHash<QString, Held> _widgets;
    bool _busy = false;
};
