#pragma once
// The area of the Finance screen in which opened finance pages run. A page's path chooses its
// view (financeRoute); every view opened stays alive under its key, with whatever state it was
// left in, for as long as the pane lives, and one of them is in front. A view's key is the page's
// path, or "payment-" and the id for a payment opened from the payroll batch.
//
// The four document registers open as document pages (FinanceDocumentsPage), each with its own
// navigation stack, and a payment from the payroll batch as the page of that one record. The
// payroll batch path shows the payroll batch page (FinancePayrollPage). Any path
// outside the table shows the not-available notice (FinanceUnavailable). The business registers'
// web paths open the page a module offers for that path (module_registry::pathPage), the notice
// while no module does.

#include "core/finance/finance_page.h"

#include <QHash>
#include <functional>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <cstdint>

class Session;

// What serves a page path, by the first rule that applies (paths compared whole, query included).
enum class FinanceRoute {
    PayrollBatch,  // "/accounting/payments/payroll-batch"
    ModulePage,    // a path a module offers (module_registry::pathPage)
    Journals,      // "/accounting/journal-entries"
    Payments,      // "/accounting/payments"
    Receipts,      // "/accounting/receipts"
    Transfers,     // "/accounting/inter-bank-transfers"
    Unavailable,   // any other path
};

class FinanceNativePane : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr auto kPayrollPath = "/accounting/payments/payroll-batch";

    static FinanceRoute financeRoute(const QString &path);

    // Opens the first page at once.
    FinanceNativePane(Session &session, const FinancePage &first, QWidget *parent = nullptr);

    // Brings the page's view to the front, made from the route table the first time its path opens.
    void open(const FinancePage &page);
    // Brings the payroll batch to the front under its path, made if needed.
    void openPayroll();
    // Brings the payment's view to the front under "payment-" and its id, made if needed.
    void openPayment(int64_t paymentId);

    // The key of the view in front.
    const QString &selected() const { return _selected; }
    // The keys of the kept views in the order they were first opened.
    const QStringList &keys() const { return _keys; }
    QWidget *view(const QString &key) const { return _views.value(key); }

private:
    void show(const QString &key, const std::function<QWidget *()> &make);
    QWidget *build(const FinancePage &page);
    QWidget *payrollPage();

    QPointer<Session> _session;
    QHash<QString, QWidget *> _views;
    QStringList _keys;
    QString _selected;
};
