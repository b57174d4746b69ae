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
class PayrollBatch;
class PayrollEmployeeList;

class FinancePayrollPage : public QWidget {
    Q_OBJECT
public:
    using OpenPayment = std::function<void(int64_t paymentId)>;

    // The pause after the last keystroke in the employee search before it runs.
    static constexpr int kSearchPauseMs = 300;
    // From this available width the batch summary stands beside the form sections.
    static constexpr int kSideBySideWidth = 1150;

    FinancePayrollPage(Session &session, OpenPayment openPayment, QWidget *parent = nullptr);
    ~FinancePayrollPage() override;

    PayrollBatch *batch() const;
    // The employee cards of the tab shown.
    PayrollEmployeeList *employeeList() const;
    // Shows the Selected tab (true) or the Browse tab (false), as its chip does.
    void showSelectedTab(bool selected);
    bool selectedTab() const;
    // Whether the batch summary stands beside the form sections.
    bool summaryBeside() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class State;
    State *_state;
};
