#pragma once
// Forwarding chat messages to other conversations: the dialog in which the user ticks destinations
// from the conversation inbox, and the call that opens it and then opens the first destination.
// One request goes per message and destination; the pairs already forwarded stay done while the
// dialog is open, so "Forward" after a failure sends only the rest, and from then on the choice of
// destinations is locked.
//
//     QList<int64_t> messageIds{812, 813};
//     if (co_await chat_tools::forwardMessages(this, session, std::move(messageIds))) leaveSelection();

#include "core/base/json.h"
#include "core/chat/chat_tools.h"
#include "ui/confirm_dialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QLabel;
class QListView;
class QProgressBar;
class QStandardItemModel;
class Resource;
class Session;

class ForwardDialog : public OrvelDialog {
    Q_OBJECT
public:
    ForwardDialog(QWidget *context, Session &session, QList<int64_t> messageIds);
    ~ForwardDialog() override;

    // The conversation that opens afterwards, once the dialog closed after forwarding.
    const std::optional<Json> &destination() const { return _destination; }

    // Ticks or unticks a listed conversation (the list's check boxes do the same).
    void setTicked(int64_t conversationId, bool ticked);
    const QList<int64_t> &selected() const { return _selected; }
    QCoro::Task<> send();
    bool busy() const { return _busy; }

    QLabel *subtitle() const { return _subtitle; }
    OrvelInput *search() const { return _search; }
    Notice *notice() const { return _notice; }
    QListView *list() const { return _list; }
    EmptyState *empty() const { return _empty; }
    OrvelButton *forwardButton() const { return _forward; }
    OrvelButton *cancelButton() const { return _cancel; }
    Resource *inbox() const { return _inbox; }

public Q_SLOTS:
    void reject() override;

private:
    void refresh();
    void rebuildRows();

    QPointer<Session> _session;
    const QList<int64_t> _messageIds;
    Resource *_inbox;
    QList<int64_t> _selected;
    chat_tools::ForwardPairs _pairs;
    QString _error;
    bool _busy = false;
    std::optional<Json> _destination;
    bool _rebuilding = false;

    QLabel *_subtitle;
    IconButton *_close;
    OrvelInput *_search;
    Notice *_notice;
    QProgressBar *_progress;
    QListView *_list;
    QStandardItemModel *_rows;
    EmptyState *_empty = nullptr;
    EmptyState *_noMatch = nullptr;
    OrvelButton *_cancel;
    OrvelButton *_forward;
};

namespace chat_tools {

// Opens the dialog for the messages; when it forwarded, opens the first chosen destination (in the
// main window when the caller is inside the application's navigator, else on a pushed chat page)
// and completes with true; false when the dialog was closed without forwarding.
QCoro::Task<bool> forwardMessages(QWidget *context, Session &session, QList<int64_t> messageIds);

} // namespace chat_tools
