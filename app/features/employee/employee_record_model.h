#pragma once
// The rows of the records screen's one list: each section's heading, then its cards (payslips as
// entries that open the payslip), its benefits (a table on the desktop layout, cards on a narrow
// one) or its empty state. Rows are keyed by section and record, so a new document or a search
// keystroke becomes inserts, removes and changes of single rows, and a card that stays keeps its
// place and whether it is expanded.
//
//     EmployeeRecordModel rows(EmployeeArea::Warnings);
//     rows.assign(employee_records::content(area, controller.data(), search), search, true);

#include "core/base/keyed_list_model.h"
#include "core/employee/employee_area.h"
#include "core/employee/employee_records.h"

#include <QSet>
#include <QString>
#include <vector>

class EmployeeRecordModel : public KeyedListModel {
    Q_OBJECT
public:
    enum class Kind { Heading, Card, Payslip, BenefitHeader, Benefit, BenefitCard, Empty };

    enum Role {
        KindRole = Qt::UserRole + 1, // int: Kind
        KeyRole,                     // QString
        IdRole,                      // qint64: the card's record id (0 for other rows)
        TitleRole,                   // heading, card title, payslip number, benefit name, empty title; also Qt::DisplayRole
        SubtitleRole,                // card subtitle, payslip period, benefit value, empty message
        DetailRole,                  // payslip net pay, benefit description
        ExpandedRole,                // bool: a card shows its fields
        SearchEmptyRole,             // bool: an empty state in the search's form
        LastRole,                    // bool: the last benefit row of its table
    };
    // Qt::AccessibleTextRole: the row's texts in one line, with "expanded"/"collapsed" for cards.

    explicit EmployeeRecordModel(EmployeeArea area, QObject *parent = nullptr);
    ~EmployeeRecordModel() override;

    EmployeeArea area() const { return _area; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows become these sections. A section without items shows its empty state only when
    // `showEmpty` (not while the records load or a failure is shown); benefits become table rows
    // (with a header row) when `table`, cards otherwise.
    void assign(const QList<employee_records::Section> &sections, const QString &search, bool showEmpty, bool table);

    Kind kind(int row) const { return _rows[size_t(row)].kind; }
    // The card of a Card or Payslip row.
    const employee_records::Card &card(int row) const { return _rows[size_t(row)].card; }
    // The empty state's texts of an Empty row.
    const employee_records::EmptyText &empty(int row) const { return _rows[size_t(row)].empty; }
    // Counts every change of a row's card, so a shown copy of it knows when to rebuild.
    int revision(int row) const { return _rows[size_t(row)].revision; }
    // Whether the row needs a real widget: an expanded card or an empty state.
    bool holdsWidget(int row) const;

    bool expanded(int row) const;
    void setExpanded(int row, bool expanded);
    // The row of a key, or -1.
    int rowOf(const QString &key) const;

Q_SIGNALS:
    // After assign() and setExpanded() have made all their changes: the moment to look at which
    // rows hold widgets, once rather than per changed row.
    void settled();

private:
    struct Row {
        QString key;
        Kind kind = Kind::Card;
        QString title, subtitle, detail;
        employee_records::Card card;
        employee_records::EmptyText empty;
        bool last = false;
        int revision = 0;
    };
    static bool sameShown(const Row &a, const Row &b);

    EmployeeArea _area;
    std::vector<Row> _rows;
    QSet<QString> _expanded;
};
