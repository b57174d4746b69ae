#pragma once
// The decide dialog: the request's facts, the note (a reason when rejecting, the override reason
// of an over-limit claim), the paying entity when one is asked for, and the decision sent through
// the account's ApprovalDecisions. A refusal stays in the dialog with the note editable; an
// uncertain outcome locks the note and the choice and offers "Retry decision", which resends the
// same request under the same id, also from a dialog opened again on the same request later.
//
//     std::optional<approval_dialogs::Decided> done = co_await approval_dialogs::decide(this, session, record, true);

#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QList>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class OrvelInput;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class Session;

class DecisionDialog : public OrvelDialog {
    Q_OBJECT
public:
    // record: the request as freshly read. A decision of it still held as uncertain takes the
    // place of `approve` and fills the note.
    DecisionDialog(QWidget *context, Session &session, Json record, bool approve);
    ~DecisionDialog() override;

    bool approving() const { return _approve; }
    bool submitting() const { return _submitting; }
    // A decision of this request was sent and its outcome is not known.
    bool uncertain() const;
    bool overrideRequired() const { return _overrideRequired; }
    bool needsEntity() const;
    const Json &record() const { return _item; }
    // The server's reply to the recorded decision (empty until then).
    const Json &reply() const { return _reply; }

    OrvelInput *note() const { return _note; }
    Notice *notice() const { return _notice; }
    OrvelButton *confirmButton() const { return _confirm; }
    OrvelButton *cancelButton() const { return _cancel; }
    QList<QAbstractButton *> entityChips() const { return _chips; }
    void chooseEntity(int64_t id);

    // Sends the decision when the confirm button may be used; closes with Accepted once recorded.
    QCoro::Task<> submit();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void rebuildEntities();
    void rebuildFacts();

    QPointer<Session> _session;
    Json _item;
    QString _key;
    bool _approve;
    bool _submitting = false;
    bool _overrideRequired = false;
    bool _entityRequired = false;
    std::optional<int64_t> _entity;
    Json _reply = Json::object();

    QLabel *_intro = nullptr;
    QVBoxLayout *_facts = nullptr;
    Notice *_notice = nullptr;
    QWidget *_entities = nullptr;
    QVBoxLayout *_entityColumn = nullptr;
    QList<QAbstractButton *> _chips;
    OrvelInput *_note = nullptr;
    OrvelButton *_cancel = nullptr;
    OrvelButton *_confirm = nullptr;
};

namespace approval_dialogs {

struct Decided {
    Json reply;
    // The action recorded (a held decision's own, when one was retried).
    bool approve = true;
};

// Shows the dialog window-modal; what was recorded, or none when it was closed without a decision.
QCoro::Task<std::optional<Decided>> decide(QWidget *context, Session &session, Json record, bool approve);

} // namespace approval_dialogs
