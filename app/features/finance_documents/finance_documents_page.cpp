/*
 * Fills the pane with one navigator and picks its first screen: the view of the given record, or
 * else the register, which alone receives the payroll action.
 */
#include "features/finance_documents/finance_documents_page.h"

#include "features/finance_documents/finance_document_view.h"
#include "features/finance_documents/finance_register.h"
#include "ui/navigator.h"

#include <QVBoxLayout>

FinanceDocumentsPage::FinanceDocumentsPage(Session &session, FinanceDocument kind, std::optional<int64_t> recordId,
                                           std::function<void()> payroll, QWidget *parent)
    : QWidget(parent), _kind(kind) {
    setObjectName(QStringLiteral("financeDocumentsPage"));
    // The cast gives both branches the type QWidget *, since the conditional finds no common type
    // between two sibling pointers.
    QWidget *first = recordId ? static_cast<QWidget *>(new FinanceDocumentView(session, kind, *recordId))
                              : new FinanceRegister(session, kind, std::move(payroll));
    _navigator = new Navigator(first, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
}
