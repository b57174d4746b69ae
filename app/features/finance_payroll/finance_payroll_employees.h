#pragma once
// The employee cards of the payroll batch page: one keyed model for both tabs (the current page's
// employees on Browse, the stored employee copies of the selected rows on Selected), painted by a
// delegate, and one real card only for the current row, with its checkbox, its bank-details button
// and, when the employee is selected, the three amount fields. Every other selected card paints its
// amounts, so a thousand selected employees cost no widget each. Up and Down move between cards,
// Space selects, Tab (or Enter) goes into the current card's controls.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QListView>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class FinanceFields;
class FinanceText;
class IconButton;
class PayrollBatch;
class QCheckBox;
class QLabel;

namespace finance_payroll {

// What a card shows of the batch beside the employee.
struct CardContext {
    bool editable = false;
    bool bankChosen = false;
    QString bankCode;
    // Whether the employee is paid in the bank's currency (PayrollBatch::sameCurrency).
    std::function<bool(const Json &employee)> sameCurrency = {};
    // Whether the bank debit is entered apart: a bank is chosen and pays in another currency.
    bool ownBankDebit(const Json &employee) const;
};

// "Pay in " and the employee's currency code.
QString payInLabel(const Json &employee);
// "Actual bank debit", with " · " and the bank's code when there is one.
QString bankDebitLabel(const QString &bankCode);
// The line under the fields when the bank debit is entered apart; empty otherwise.
QString otherCurrencyLine(const Json &employee, const CardContext &context);

} // namespace finance_payroll

class PayrollEmployeeModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // the employee id as text
        NameRole,
        SubtitleRole,    // code, reporting unit and business unit, joined by " · "
        OutstandingRole, // "Outstanding  " and the formatted owed total
        SelectedRole,
        LocalAmountRole, // of the selected row
        BankAmountRole,  // the row's bank amount, or its local amount when paid in the bank's currency
        NoteRole,
        PayInRole,       // "Pay in " and the currency code
        BankDebitLabelRole,
        OtherCurrencyRole, // the line under the fields, or empty
    };

    using KeyedListModel::KeyedListModel;

    // Brings the cards to these employees; `rows` is the batch's "rows" map (id -> row). True when
    // a kept card may have changed its height (selected or not, the line under its fields).
    bool assign(const std::vector<const Json *> &employees, const Json &rows, const finance_payroll::CardContext &context);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Json &employee(int row) const { return _rows[size_t(row)].employee; }
    bool selected(int row) const { return _rows[size_t(row)].selected; }
    // The selected row's values ("local_amount", "bank_amount", "note"), or null.
    const Json &rowValues(int row) const { return _rows[size_t(row)].row; }
    int rowOf(const QString &key) const;
    const finance_payroll::CardContext &context() const { return _context; }

private:
    struct Row {
        QString key;
        Json employee;
        bool selected = false;
        Json row; // the selected row's values, or null
    };
    std::vector<Row> _rows;
    finance_payroll::CardContext _context;
};

class PayrollEmployeeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 86;
    static constexpr int kFieldRowHeight = 66;
    static constexpr int kHintHeight = 24;
    static constexpr int kPadding = 12;
    static constexpr int kInset = 4;
    static constexpr qreal kFieldColumn = 220;

    explicit PayrollEmployeeDelegate(QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of a selected card's field grid at the view's width.
    int fieldsHeight() const;
    static QRect checkRect(const QRect &cell);
    static QRect bankRect(const QRect &cell);

private:
    QListView *_view;
};

// The real card over the current row: what the user tabs through.
class PayrollEmployeeCard : public QWidget {
    Q_OBJECT
public:
    PayrollEmployeeCard(PayrollBatch *batch, const Json &employee, bool selected, QString bankCode,
                        QWidget *parent = nullptr);
    // Follows the batch without disturbing the user's typing.
    void refresh(const Json &row, const finance_payroll::CardContext &context);
    bool selected() const { return _selected; }
    const QString &bankCode() const { return _bankCode; }
    QCheckBox *checkBox() const { return _check; }
    IconButton *bankButton() const { return _bank; }
    FinanceText *localField() const { return _local; }
    FinanceText *bankField() const { return _bankAmount; }
    FinanceText *noteField() const { return _note; }
    QLabel *hintLabel() const { return _hint; }

Q_SIGNALS:
    void bankDetailsChosen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<PayrollBatch> _batch;
    Json _employee;
    QString _id;
    QString _bankCode;
    bool _selected;
    QCheckBox *_check;
    IconButton *_bank;
    FinanceFields *_fields = nullptr;
    FinanceText *_local = nullptr;
    FinanceText *_bankAmount = nullptr;
    FinanceText *_note = nullptr;
    QLabel *_hint = nullptr;
};

class PayrollEmployeeList : public QListView {
    Q_OBJECT
public:
    PayrollEmployeeList(PayrollBatch *batch, QWidget *parent = nullptr);

    PayrollEmployeeModel *cards() const { return _model; }
    // Brings the cards to the employees and the real card to the current row.
    void assign(const std::vector<const Json *> &employees, const Json &rows, const finance_payroll::CardContext &context);
    // The same over a list of employee records.
    void assign(const Json &employees, const Json &rows, const finance_payroll::CardContext &context);
    // The real card of the current row, or null.
    PayrollEmployeeCard *currentCard() const { return _card; }
    // Makes the row current (and gives it its real card).
    void setCurrentRow(int row);

Q_SIGNALS:
    void bankDetailsChosen(const Json &employee);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncCard();
    void togglePick(int row);

    QPointer<PayrollBatch> _batch;
    PayrollEmployeeModel *_model;
    PayrollEmployeeDelegate *_delegate;
    QPointer<PayrollEmployeeCard> _card;
    QString _cardKey;
};
