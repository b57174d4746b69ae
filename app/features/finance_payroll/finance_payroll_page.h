#pragma once
// The payroll payment batch inside the Finance pane: payment details, the employee browser with
// its Browse and Selected tabs and each selected employee's amounts, the bank charge, the batch
// summary, and once the batch is created its payments, which open in the pane. Every rule and
// server call is the batch's (PayrollBatch); the page adds the layout, the search pause, the tabs,
// the expense-account picker and the confirmation before posting.

#include <QWidget>
#include <cstdint>
#include <functional>

class Session;

class FinancePayrollPage : public QWidget {
    Q_OBJECT
public:
    using OpenPayment = std::function<void(int64_t paymentId)>;

    FinancePayrollPage(Session &session, OpenPayment openPayment, QWidget *parent = nullptr);
    ~FinancePayrollPage() override;

private:
    class State;
    State *_state;
};
