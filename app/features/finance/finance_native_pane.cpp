/*
 * Decides which view serves a finance page and keeps the opened views in one stack. The three ways
 * in, for a page, the payroll batch and a single payment, each hand a key and a builder to show,
 * which runs the builder only when it holds no view for that key. The builders check the guarded
 * session pointer first and fall back to the not-available notice when the session is gone.
 */
#include "features/finance/finance_native_pane.h"

#include "core/account/session.h"
#include "features/finance/finance_unavailable.h"
#include "features/finance_documents/finance_documents_page.h"
#include "features/finance_payroll/finance_payroll_page.h"
#include "features/home/module_registry.h"

FinanceRoute FinanceNativePane::financeRoute(const QString &path) {
    // The order matters: the payroll path wins even if a module offers it, while a module's offer
    // for "/accounting/payments" wins over the register below. Paths must match whole, so
    // "/accounting/payments?x=1" is not the payments register.
    if (path == QLatin1String(kPayrollPath)) return FinanceRoute::PayrollBatch;
    if (module_registry::pathPage(path)) return FinanceRoute::ModulePage;
    if (path == QLatin1String("/accounting/journal-entries")) return FinanceRoute::Journals;
    if (path == QLatin1String("/accounting/payments")) return FinanceRoute::Payments;
    if (path == QLatin1String("/accounting/receipts")) return FinanceRoute::Receipts;
    if (path == QLatin1String("/accounting/inter-bank-transfers")) return FinanceRoute::Transfers;
    return FinanceRoute::Unavailable;
}

FinanceNativePane::FinanceNativePane(Session &session, const FinancePage &first, QWidget *parent)
    : QStackedWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("financePane"));
    open(first);
}

void FinanceNativePane::show(const QString &key, const std::function<QWidget *()> &make) {
    _selected = key;
    QWidget *view = _views.value(key);
    if (!view) {
        // The builder must return a widget, since it is used at once without a null check.
        // addWidget then makes the stack its owner; the hash holds plain pointers that stay good
        // because no view is taken out.
        view = make();
        view->setProperty("financeViewKey", key);
        _views.insert(key, view);
        _keys.append(key);
        addWidget(view);
    }
    setCurrentWidget(view);
}

void FinanceNativePane::open(const FinancePage &page) {
    // Capturing the page by reference is sound because show runs the builder before it returns and
    // does not store it.
    show(page.path, [this, &page] { return build(page); });
}

void FinanceNativePane::openPayroll() {
    show(QString::fromLatin1(kPayrollPath), [this] { return payrollPage(); });
}

QWidget *FinanceNativePane::payrollPage() {
    if (!_session) return new FinanceUnavailable(QStringLiteral("Payroll payments"));
    // A created payment opens beside the batch, in this pane.
    QPointer<FinanceNativePane> pane(this);
    // The payroll page may call back at a later time, so the callback holds a guarded pointer and
    // does nothing once the pane is gone.
    return new FinancePayrollPage(*_session, [pane](int64_t paymentId) {
        if (pane) pane->openPayment(paymentId);
    });
}

void FinanceNativePane::openPayment(int64_t paymentId) {
    // Payment 42 gets the key "payment-42", so opening it twice brings back the same view.
    show(QStringLiteral("payment-") + QString::number(paymentId), [this, paymentId]() -> QWidget * {
        if (!_session) return new FinanceUnavailable(QStringLiteral("Payment ") + QString::number(paymentId));
        return new FinanceDocumentsPage(*_session, FinanceDocument::Payments, paymentId);
    });
}

QWidget *FinanceNativePane::build(const FinancePage &page) {
    const FinanceRoute route = financeRoute(page.path);
    if (route == FinanceRoute::PayrollBatch) return payrollPage();
    if (route == FinanceRoute::ModulePage && _session) {
        // The module's entry is a function that makes the page from the session. If it returns
        // null, the route matches no case of the switch below and the notice is shown.
        if (QWidget *offered = module_registry::pathPage(page.path)(*_session)) return offered;
    }
    // The four document registers, each with its own navigation stack; the payments register's
    // "Payroll payments" brings the payroll batch to the front.
    const auto documents = [&](FinanceDocument kind) -> QWidget * {
        // Stays empty for the other three registers.
        std::function<void()> payroll;
        if (kind == FinanceDocument::Payments) {
            payroll = [self = QPointer<FinanceNativePane>(this)] {
                if (self) self->openPayroll();
            };
        }
        return new FinanceDocumentsPage(*_session, kind, std::nullopt, std::move(payroll));
    };
    // The documents lambda dereferences the session, so it may be called only inside this check.
    if (_session) {
        switch (route) {
        case FinanceRoute::Journals: return documents(FinanceDocument::Journals);
        case FinanceRoute::Payments: return documents(FinanceDocument::Payments);
        case FinanceRoute::Receipts: return documents(FinanceDocument::Receipts);
        case FinanceRoute::Transfers: return documents(FinanceDocument::Transfers);
        default: break;
        }
    }
    return new FinanceUnavailable(page.title);
}
