#pragma once
// What a chat pane does with the action a user picks on a message (the hover toolbar, the context
// menu, a row's own controls): server writes, the pane's one-at-a-time write, optimistic saves,
// pins, acknowledgements and reactions, poll votes, translations, and the selection of several
// messages with their forwarding and deletion. Dialogs, the clipboard and the composer belong to
// the pane's view, which this reaches through MessageActionHost.
//
//     MessageActions actions(pane);               // pane: the ChatPaneController
//     actions.setHost(&view);
//     co_await actions.action(QStringLiteral("pin"), message);
//
// Optimistic writes show a changed copy of the message at once (the pane's override) and drop it
// when the reply has been handled; after a success a reply that carries the message replaces every
// loaded copy of it, so a message in an earlier page or outside the reloaded page keeps what the
// server confirmed; a reply without it leaves the reloaded copy as it is. A failure sets the pane's
// one error line and shows the earlier state again. Every other write takes the pane's one write
// flag, so it never overlaps a write of the header menu and always shows the progress line.

#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/chat/chat_pane_controller.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class MessageTranslation;

// What the dispatcher asks of the pane's view. Failures of these reach the caller of action().
class MessageActionHost {
public:
    virtual ~MessageActionHost() = default;
    // The emoji picker; none when dismissed.
    virtual QCoro::Task<std::optional<QString>> pickEmoji() = 0;
    // "Who reacted" for the message.
    virtual QCoro::Task<> showReactions(int64_t messageId) = 0;
    // The full read status of the message, leaving out its sender.
    virtual QCoro::Task<> showReadStatus(int64_t messageId, int64_t senderId) = 0;
    virtual QCoro::Task<> linkRecord(int64_t messageId) = 0;
    // The forward dialog; true when messages were forwarded.
    virtual QCoro::Task<bool> forward(QList<int64_t> messageIds) = 0;
    // A yes-or-no question; true only for the confirming button.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) = 0;
    virtual void copyText(const QString &text) = 0;
    // Opens the message's thread (beside the timeline on the desktop layout).
    virtual void openThread(int64_t messageId) = 0;
    // Whether the composer is busy sending (no edit starts then).
    virtual bool composerBusy() const = 0;
    // Loads the message into the composer for editing.
    virtual void edit(const Json &message) = 0;
};

namespace message_actions {

inline constexpr int kMaxTranslations = 64;
inline constexpr auto kSomeNotDeleted = "Some messages could not be deleted. ";

// "/api/v1/chat/messages/<id>"
QString messagePath(int64_t messageId);
// "/api/v1/chat/polls/<id>/<what>"
QString pollPath(int64_t pollId, const QString &what);
// The optimistic copy of the message for "save", "pin", "ack" or "react:<emoji>"; none for any
// other id.
std::optional<Json> optimisticCopy(const Json &message, const QString &actionId);
// The option ids to send for a vote on the option: toggled in a multiple-choice poll, the one
// option otherwise.
QList<int64_t> voteChoice(const Json &poll, int64_t optionId);

} // namespace message_actions

class MessageActions : public Notifier {
    Q_OBJECT
public:
    explicit MessageActions(ChatPaneController &pane, QObject *parent = nullptr);
    ~MessageActions() override;

    void setHost(MessageActionHost *host) { _host = host; }
    ChatPaneController *pane() const { return _pane; }

    // Carries out the action on the message. Server failures become the pane's error line; failures
    // of the view's dialogs reach the caller.
    QCoro::Task<> action(QString actionId, Json message);
    // The pane's one write at a time: dropped while another runs; reloads the messages and the
    // detail and refreshes the account on success; a failure becomes the error line. True on success.
    QCoro::Task<bool> mutate(QString path, std::optional<Json> body = std::nullopt,
                             QString method = QStringLiteral("POST"));
    // A vote for the option of the message's poll.
    QCoro::Task<> vote(Json message, int64_t optionId);

    // Whether the message may be deleted in this pane.
    bool deletable(const Json &message) const;
    // The pane's write flag (ChatPaneController::deleting): set while any write of the pane runs,
    // this dispatcher's, the header menu's or the deletion of selected messages.
    bool deleting() const { return _pane && _pane->deleting(); }

    // Selection of several messages.
    bool selecting() const { return _selecting; }
    // In the order they were selected.
    const QList<int64_t> &selected() const { return _selected; }
    // Adds the id, or removes it when selected; pending messages (id below 1) are not selectable.
    void toggleSelected(int64_t messageId);
    void cancelSelection();
    bool canForwardSelected() const { return !deleting() && !_selected.isEmpty(); }
    bool canDeleteSelected();
    // Forwards the selected messages in selection order; leaves selection mode when they went.
    QCoro::Task<> forwardSelected();
    // Deletes the selected messages after a confirmation, in ascending id order.
    QCoro::Task<> deleteSelected();

    // The translation shown under a message, or null.
    MessageTranslation *translation(int64_t messageId) const { return _translations.value(messageId); }
    // Disposes of the message's translation (its body changed or it went).
    void dropTranslation(int64_t messageId);
    int translationCount() const { return static_cast<int>(_translationOrder.size()); }

Q_SIGNALS:
    // A translation was made, shown, hidden, loaded or dropped: the row redraws.
    void translationChanged(qint64 messageId);

private:
    QCoro::Task<> optimistic(QString actionId, Json message);
    QCoro::Task<> translate(Json message);
    // The selected messages of the merged list, ascending by id.
    Json selectedMessages();
    bool alive() const;
    void setError(const QString &text);

    QPointer<ChatPaneController> _pane;
    MessageActionHost *_host = nullptr;
    bool _selecting = false;
    QList<int64_t> _selected;
    QHash<int64_t, MessageTranslation *> _translations;
    QList<int64_t> _translationOrder;
};
