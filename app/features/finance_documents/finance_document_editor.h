#pragma once
// The form in which a journal entry, payment, receipt or inter-bank transfer is created, edited or
// revised. It is the screen of a FinanceDocumentDraft: every change goes into the draft, which
// keeps it on the device at once, so leaving, quitting or losing the connection loses nothing and
// there is no prompt on leaving. A journal's lines are shown lazily, so a 5,000-line entry opens
// and takes a keystroke without rebuilding every line.

#include "core/finance_documents/finance_document.h"

#include <QWidget>
#include <cstdint>
#include <optional>

class Session;

class FinanceDocumentEditor : public QWidget {
    Q_OBJECT
public:
    // recordId: none for a new document.
    FinanceDocumentEditor(Session &session, FinanceDocument kind, std::optional<int64_t> recordId = std::nullopt,
                          QWidget *parent = nullptr);
    ~FinanceDocumentEditor() override;

    FinanceDocument kind() const;
    std::optional<int64_t> recordId() const;

private:
    class State;
    State *_state;
};
