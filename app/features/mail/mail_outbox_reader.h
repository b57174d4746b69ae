#pragma once
// The outbox view's reader: an entry of the server outbox with what it will send (its preview,
// fetched once per opening), its status line from the listed entry, and its actions; and the
// actions themselves, shared with the row menu of the outbox list.
//
//     auto *reader = new OutboxReader({.session = s, .mail = mail, .onClose = close, .confirm = ask}, entry);
//
// "Send now", "Cancel send" and "Clear" ask first and, once confirmed, send through the mail
// controller and close the reader whatever the outcome; "Reschedule" asks for a time and leaves
// the reader open. Every button is disabled while the controller runs a change.

#include "core/base/json.h"
#include "core/mail/mail_outbox_entries.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class MailController;
class Notice;
class OrvelButton;
class ProgressRing;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class Session;

namespace mail_outbox_actions {

using Action = mail_outbox_entries::Action;
using Confirm = std::function<QCoro::Task<bool>(QString title, QString message)>;

// Asks the action's confirmation (for Reschedule: a time), then sends it through the controller.
// True when it was sent, whatever the server answered; false when declined or no time chosen.
QCoro::Task<bool> run(QWidget *context, Session &session, MailController &mail, Json entry, Action action, Confirm confirm);

// The row menu "Outbox actions" of an entry, its entries disabled while the controller runs a
// change (a confirmed action would otherwise be skipped without a word). Empty for an entry that
// offers none.
void fillMenu(QMenu &menu, QWidget *context, Session &session, MailController &mail, const Json &entry, Confirm confirm);

} // namespace mail_outbox_actions

class OutboxReader : public QWidget {
    Q_OBJECT
public:
    struct Host {
        Session &session;
        MailController &mail;
        std::function<void()> onClose;
        mail_outbox_actions::Confirm confirm;
    };

    OutboxReader(Host host, Json entry, QWidget *parent = nullptr);
    ~OutboxReader() override;

    const Json &entry() const { return _entry; }
    int64_t entryId() const;
    // The same entry as listed now (opened again): its status line and actions follow it, the
    // preview already fetched stays.
    void setEntry(Json entry);
    // Fetches the preview again (the failure notice's "Retry").
    void reload();
    QList<OrvelButton *> actionButtons() const { return _actions; }

private:
    QCoro::Task<> load();
    QCoro::Task<> act(mail_outbox_actions::Action action);
    void showPreview(const Json &preview);
    void showFailure(const QString &message);
    void showBusy();

    QPointer<Session> _session;
    QPointer<MailController> _mail;
    std::function<void()> _onClose;
    mail_outbox_actions::Confirm _confirm;
    Json _entry;
    std::optional<Json> _preview;
    uint64_t _generation = 0;
    ProgressRing *_progress;
    Notice *_failure;
    QScrollArea *_scroll;
    QWidget *_content = nullptr;
    QList<OrvelButton *> _actions;
};
