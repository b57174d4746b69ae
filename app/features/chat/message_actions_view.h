#pragma once
// Puts message actions on a chat pane: the pane's dispatcher (MessageActions) with the dialogs,
// the clipboard and the composer it needs from the view, the desktop hover toolbar over the row
// under the pointer or the keyboard's current row, and the tile's action, vote, translation and
// reaction signals routed to them. A failing action shows as a snack bar.
//
//     MessageActionsView::attach(*pane);   // what every chat pane does for itself

#include "core/base/json.h"
#include "core/chat/message_actions.h"

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AnchoredMessageList;
class ChatPane;
class DesktopMessageHover;
class QWheelEvent;
class MessageHoverCards;
class ChatMessageDelegate;
class Session;

class IconButton;
class OrvelButton;
class QLabel;

// The bar under the pane's header while messages are being selected: "<n> selected", "Forward",
// "Delete selected" and "Cancel selection".
class MessageSelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit MessageSelectionBar(MessageActions &actions, QWidget *parent = nullptr);
    void refresh();

    QLabel *count() const { return _count; }
    OrvelButton *forwardButton() const { return _forward; }
    IconButton *deleteButton() const { return _delete; }
    IconButton *cancelButton() const { return _cancel; }

private:
    QPointer<MessageActions> _actions;
    QLabel *_count;
    OrvelButton *_forward;
    IconButton *_delete;
    IconButton *_cancel;
};

// What the pane's own parts do for the actions; each has a plain default.
struct MessageActionHooks {
    std::function<bool()> composerBusy{};
    std::function<void(const Json &)> edit{};
    std::function<void(int64_t messageId)> openThread{};
    std::function<QCoro::Task<>(int64_t messageId)> linkRecord{};
};

class MessageActionsView : public QObject, public MessageActionHost {
    Q_OBJECT
public:
    using Hooks = MessageActionHooks;

    // Belongs to the pane.
    MessageActionsView(ChatPane &pane, Session &session, ChatMessageDelegate *tile, Hooks hooks = {});
    // The actions of a pane with its own parts as the hooks: its composer, its thread drawer and
    // the record links; the pane's action handler and selection bar go through them.
    static MessageActionsView *attach(ChatPane &pane);
    ~MessageActionsView() override;

    MessageActions *actions() const { return _actions; }
    // The toolbar shown now (or fading), or null.
    DesktopMessageHover *hover() const;
    MessageHoverCards *cards() const { return _cards; }
    MessageSelectionBar *selectionBar() const { return _bar; }
    // Runs an action on the message with the id, as the row's controls and menus do.
    QCoro::Task<> run(QString actionId, int64_t messageId);

    // MessageActionHost.
    QCoro::Task<std::optional<QString>> pickEmoji() override;
    QCoro::Task<> showReactions(int64_t messageId) override;
    QCoro::Task<> showReadStatus(int64_t messageId, int64_t senderId) override;
    QCoro::Task<> linkRecord(int64_t messageId) override;
    QCoro::Task<bool> forward(QList<int64_t> messageIds) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;
    void copyText(const QString &text) override;
    void openThread(int64_t messageId) override;
    bool composerBusy() const override;
    void edit(const Json &message) override;

Q_SIGNALS:
    // The message's thread is to open (beside the timeline on the desktop layout).
    void threadRequested(qint64 messageId);
    // The selection bar appeared (selection mode began) or went (null).
    void selectionBarChanged(QWidget *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachList();
    void selectionChanged();
    Json messageById(int64_t messageId) const;
    void hoverRow(const QModelIndex &index, bool pointer);
    // Every toolbar of this pane goes at once, the one shown and those still fading; one whose
    // action still runs is hidden now and deleted with the view.
    void dropHover();
    // A wheel turned over a toolbar scrolls the list under it.
    void forwardWheel(QWheelEvent *wheel);
    void placeHover();
    // The list moved: under a still pointer the toolbar follows the row now under it.
    void listScrolled();
    bool offersToolbar(const Json &message) const;

    QPointer<ChatPane> _pane;
    Session &_session;
    QPointer<ChatMessageDelegate> _tile;
    Hooks _hooks;
    MessageActions *_actions;
    MessageHoverCards *_cards = nullptr;
    QPointer<MessageSelectionBar> _bar;
    QPointer<AnchoredMessageList> _list;
    QPointer<DesktopMessageHover> _hover;
    // Earlier toolbars still fading out (or running their action): children of the window, not of
    // the pane, so they are tracked to go with the pane's own.
    QList<QPointer<DesktopMessageHover>> _fading;
    // The window the toolbars float over, watched for its deactivation.
    QPointer<QWidget> _window;
    QPersistentModelIndex _hoverIndex;
    // Where the pointer rests on the list's viewport, while it is there.
    std::optional<QPoint> _pointer;
};
