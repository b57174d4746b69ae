#pragma once
// One document register inside the Finance pane, with a navigation stack of its own: a document's
// view or editor opened from the register stacks above it, and going back finds the register as it
// was (its rows, tab, search and page), reloaded. Opened on a record (a payment the payroll batch
// made), the view of that record is the first and only initial screen.

#include "core/finance_documents/finance_document.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class Navigator;
class Session;

class FinanceDocumentsPage : public QWidget {
    Q_OBJECT
public:
    // payroll: what "Payroll payments" runs in the payments register (none: no button).
    FinanceDocumentsPage(Session &session, FinanceDocument kind, std::optional<int64_t> recordId = std::nullopt,
                         std::function<void()> payroll = {}, QWidget *parent = nullptr);

    FinanceDocument kind() const { return _kind; }
    Navigator *navigator() const { return _navigator; }

private:
    FinanceDocument _kind;
    Navigator *_navigator;
};
