#pragma once
// One accounting document as the server returns it: status, header fields, amounts and lines, with
// the actions the record and the account allow (edit or revise, post, confirm receipt, void). Each
// action goes through a FinanceDraft of its own ("<segment>-<id>-action"), so it is kept on the
// device before it is sent, reuses its request id while its outcome is uncertain, and can be
// retried after a restart. An unreadable stored action still shows the record, with the actions
// disabled and the offer to discard what was stored.

#include "core/finance_documents/finance_document.h"

#include <QWidget>
#include <cstdint>

class Session;

class FinanceDocumentView : public QWidget {
    Q_OBJECT
public:
    FinanceDocumentView(Session &session, FinanceDocument kind, int64_t recordId, QWidget *parent = nullptr);
    ~FinanceDocumentView() override;

    FinanceDocument kind() const;
    int64_t recordId() const;

private:
    class State;
    State *_state;
};
