#pragma once
// The cards that rest over a message's reaction pills and its receipt line on the desktop: who
// reacted with an emoji (loaded once per message and shared by its pills for 30 s), and who has
// read the message (from the members the pane already holds, no request). A card opens after the
// pointer rests 250 ms, stays while the pointer moves into it within 220 ms, and closes on leaving,
// on Escape anywhere in the window, when the list scrolls, on a press outside it, and when its page
// is no longer on screen (another pane shown in its place, the window minimised).
//
//     auto *cards = new MessageHoverCards(session, tile, list, window);

#include "core/base/json.h"

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class AnchoredMessageList;
class ClockTimer;
class ChatMessageDelegate;
class ReactionPanel;
class ReadStatusContent;
class Session;
class SharedReactionDetails;
class VisibilityWatch;

namespace message_hover_cards {

inline constexpr int kOpenMs = 250;
inline constexpr int kCloseMs = 220;

// Where a card goes for an anchor in an overlay of the size: 360 wide at most, below the anchor
// unless there is less than 300 below and more above; none when the chosen side has less than the
// least height. alignRight: the card's right edge follows the anchor's (the receipt line).
std::optional<QRect> place(const QRect &anchor, const QSize &overlay, int leastHeight, bool alignRight, int contentHeight);

} // namespace message_hover_cards

// A raised card in the window's overlay, which reports the pointer entering and leaving it.
class HoverCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit HoverCardFrame(QWidget *window);

Q_SIGNALS:
    void entered();
    void left();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

class MessageHoverCards : public QObject {
    Q_OBJECT
public:
    using MessageById = std::function<Json(qint64 messageId)>;
    MessageHoverCards(Session &session, ChatMessageDelegate *tile, QWidget *window, MessageById messageById,
                      QObject *parent = nullptr);
    ~MessageHoverCards() override;

    // The list whose scrolling closes the card.
    void setList(AnchoredMessageList *list);
    // Opens at once (a right click, the keyboard), or closes.
    void inspectReactions(qint64 messageId, const QString &emoji, const QRect &rect, QWidget *view);
    void inspectReceipt(qint64 messageId, const QRect &rect, QWidget *view);
    void close();

    HoverCardFrame *card() const { return _card; }
    ReactionPanel *reactionPanel() const { return _reactionPanel; }
    ReadStatusContent *receiptContent() const { return _receiptContent; }
    bool open() const { return _card != nullptr; }
    // Who reacted to the message with the emoji, once a card of it has loaded them.
    QStringList reactors(qint64 messageId, const QString &emoji) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { reactions, receipt };
    struct Pending {
        Kind kind;
        qint64 messageId;
        QString emoji;
        QRect rect;
        QPointer<QWidget> view;
    };
    void hovered(Pending pending);
    void left();
    void show(const Pending &pending);
    MessageById _messageById;

    QPointer<Session> _session;
    QPointer<ChatMessageDelegate> _tile;
    QPointer<QWidget> _window;
    QPointer<AnchoredMessageList> _list;
    ClockTimer *_openTimer;
    ClockTimer *_closeTimer;
    std::optional<Pending> _pending;
    QPointer<HoverCardFrame> _card;
    QPointer<ReactionPanel> _reactionPanel;
    QPointer<ReadStatusContent> _receiptContent;
    SharedReactionDetails *_details;
    QPointer<VisibilityWatch> _pageWatch;
    QPointer<QWidget> _view; // the rows' view the open card stands over
    bool _filtering = false;
};
