#pragma once
// One accounting document as the server returns it: status, header fields, amounts and lines, with
// the actions the record and the account allow (edit or revise, post, confirm receipt, void). Each
// action goes through a FinanceDraft of its own ("<segment>-<id>-action"), so it is kept on the
// device before it is sent, reuses its request id while its outcome is uncertain, and can be
// retried after a restart. An unreadable stored action still shows the record, with the actions
// disabled and the offer to discard what was stored.

#include "core/base/json.h"
#include "core/finance_documents/finance_document.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>

class FinanceDraft;
class IconButton;
class QAbstractButton;
class QLabel;
class QListView;
class Session;

class FinanceDocumentView : public QWidget {
    Q_OBJECT
public:
    FinanceDocumentView(Session &session, FinanceDocument kind, int64_t recordId, QWidget *parent = nullptr);
    ~FinanceDocumentView() override;

    FinanceDocument kind() const;
    int64_t recordId() const;

    // Restores the action draft (a broken one does not stop the record from loading) and reads the
    // record again.
    QCoro::Task<> load();
    // Asks, then sends one action ("post", "confirm" or "void") through the action draft.
    QCoro::Task<> mutate(QString action);
    // Whether an action's reply confirms it: its record names this id and has a status.
    static bool accepts(FinanceDocument kind, int64_t recordId, const Json &reply);

    const Json &record() const;
    bool loading() const;
    const QString &loadError() const;
    const std::shared_ptr<FinanceDraft> &actionDraft() const;

    QLabel *titleLabel() const;
    IconButton *reloadButton() const;
    // The lines of the record, one row each.
    QListView *linesView() const;
    // A shown button by its text, or null.
    QAbstractButton *button(const QString &text) const;

Q_SIGNALS:
    void redrawn();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> retry();
    QCoro::Task<> edit();
    QCoro::Task<> discard();
    void redraw();

    class State;
    State *_state;
};
