#pragma once
// Who has read a message. A member has seen a message when the member's read mark ("last_read_reply_id"
// in a thread, else "last_read_message_id") is at least the message's id; the sender is never
// listed nor counted. ReadStatusContent lists the members in "Seen" and "Not yet"; the full read
// status (the message's "Read status" action) loads them from the server and keeps them live while
// shown; the receipt line's popup shows the members the pane already holds, with no request.
//
//     co_await read_receipts::showReadStatus(this, session, conversationId, messageId, std::nullopt, authorId);

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class JsonRowsModel;
class QLabel;
class QPushButton;
class Resource;
class RowListView;
class Session;

namespace read_receipts {

// "user_id", or "id" when "user_id" is below 1.
int64_t readerId(const Json &member);

struct Split {
    Json seen = Json::array();
    Json notYet = Json::array();
    int counted() const { return static_cast<int>(seen.size() + notYet.size()); }
};
// The members other than the sender, in the given order, by the seen rule.
Split split(const Json &members, int64_t messageId, int64_t senderId, bool thread);

// Opens the full read status in a dialog (380 wide) and completes when it closes. Without a
// sender, the current user is left out.
QCoro::Task<> showReadStatus(QWidget *context, Session &session, int64_t conversationId, int64_t messageId,
                             std::optional<int64_t> threadParentId, std::optional<int64_t> senderId = std::nullopt);

} // namespace read_receipts

// The list of one message's readers: a header ("Read status", the count line, a close button) and
// the "Seen · n" and "Not yet · n" sections, or "Read receipts will appear here.". Each member's row
// shows their avatar; with a session, resting on the avatar shows the person card and a click or
// Enter opens the profile.
class ReadStatusContent : public QWidget {
    Q_OBJECT
public:
    ReadStatusContent(int64_t messageId, int64_t senderId, bool thread, std::function<void()> onClose,
                      QWidget *parent = nullptr, Session *session = nullptr);
    void setMembers(const Json &members);

    QString countLine() const;
    // The shown lines: headings and names, a seen member's name followed by " ✓".
    QStringList rows() const;
    QString emptyText() const;
    IconButton *closeButton() const { return _close; }
    RowListView *list() const { return _list; }
    JsonRowsModel *members() const { return _rows; }

private:
    const int64_t _messageId;
    const int64_t _senderId;
    const bool _thread;
    std::function<void()> _onClose;
    IconButton *_close;
    QLabel *_count;
    QLabel *_empty;
    JsonRowsModel *_rows;
    RowListView *_list;
};

// The full read status: its own live document, a spinner until the first reply, "Read status is
// unavailable" with "Try again" and "Close" after a failure.
class ReadStatusPanel : public QWidget {
    Q_OBJECT
public:
    ReadStatusPanel(Session &session, int64_t conversationId, int64_t messageId, int64_t senderId,
                    std::optional<int64_t> threadParentId, std::function<void()> onClose, QWidget *parent = nullptr);
    ~ReadStatusPanel() override;

    Resource *resource() const { return _resource; }
    ReadStatusContent *content() const { return _content; }
    QLabel *failure() const { return _failure; }
    QPushButton *retryButton() const { return _retry; }

private:
    void refresh();

    const bool _thread;
    Resource *_resource;
    ReadStatusContent *_content;
    QWidget *_spinner;
    QLabel *_failure;
    QPushButton *_retry;
    QPushButton *_closeButton;
};
