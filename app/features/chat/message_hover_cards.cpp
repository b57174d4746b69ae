/*
 * Opens and closes the floating card with a message's reactions or its read status. A hover stores
 * a pending request and starts the open timer, whose timeout calls show(); clicks and detail
 * requests reach show() without the delay. Leaving the row's part or the card starts the close
 * timer, and entering the card stops it. At most one card is current: show() calls close() first,
 * then builds the content, places the card in the view's window and watches the application's
 * events until close() undoes it.
 */
#include "features/chat/message_hover_cards.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/clock.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/reaction_details.h"
#include "features/chat/read_receipts.h"
#include "ui/anchored_message_list.h"
#include "ui/app_navigation.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace message_hover_cards {

// Anchor and result are in the overlay's coordinates. The card goes below unless fewer than 300
// pixels remain there and there is more room above. For an anchor at (100, 500) sized 40 by 20 in
// an 800 by 700 window, below is 164 and above 484, so it goes up; content 200 high gives a card
// at (100, 294), 360 wide, ending 6 pixels above the anchor. Aligned right, the wanted left edge
// is -220, which is clamped to 12.
std::optional<QRect> place(const QRect &anchor, const QSize &overlay, int leastHeight, bool alignRight, int contentHeight) {
    const int W = overlay.width();
    const int H = overlay.height();
    const int anchorBottom = anchor.top() + anchor.height();
    const int width = std::min(W - 24, 360);
    // The 16 pixels are the 6 pixel gap to the anchor and 10 kept free at the window's edge.
    const int below = H - anchorBottom - 16;
    const int above = anchor.top() - 16;
    const bool up = below < 300 && above > below;
    const int limit = std::min(up ? above : below, 450);
    if (limit < leastHeight || width < 1) return std::nullopt;
    const int height = std::min(limit, std::max(contentHeight, 1));
    const int wanted = alignRight ? anchor.left() + anchor.width() - width : anchor.left();
    // In a window narrower than 384 the width is W - 24, so both bounds are 12 and the margins are
    // equal.
    const int left = std::clamp(wanted, 12, std::max(W - width - 12, 12));
    const int top = up ? anchor.top() - 6 - height : anchorBottom + 6;
    return QRect(left, top, width, height);
}

} // namespace message_hover_cards

HoverCardFrame::HoverCardFrame(QWidget *window) : QFrame(window) {
    setObjectName(QStringLiteral("reaction-hover"));
    setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
}

void HoverCardFrame::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    Q_EMIT entered();
}

void HoverCardFrame::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    Q_EMIT left();
}

void HoverCardFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    QPainterPath card;
    // The half pixel inset puts the one pixel outline on pixel centres, so it is drawn sharp and
    // not cut off at the edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, QColor::fromRgba(look.colors.surface));
    painter.setPen(QColor::fromRgba(look.colors.outlineVariant));
    painter.drawPath(card);
}

MessageHoverCards::MessageHoverCards(Session &session, ChatMessageDelegate *tile, QWidget *window, MessageById messageById,
                                     QObject *parent)
    : QObject(parent), _session(&session), _tile(tile), _window(window), _messageById(std::move(messageById)),
      _openTimer(session.clock().createTimer(this)), _closeTimer(session.clock().createTimer(this)),
      _details(new SharedReactionDetails(session, session.clock(), this)) {
    _openTimer->setSingleShot(true);
    _closeTimer->setSingleShot(true);
    connect(_openTimer, &ClockTimer::timeout, this, [this] {
        if (_pending) show(*_pending);
    });
    connect(_closeTimer, &ClockTimer::timeout, this, &MessageHoverCards::close);
    // Without a tile nothing reports hovers, but the inspect methods still open cards.
    if (!_tile) return;
    connect(_tile, &ChatMessageDelegate::reactionHovered, this, [this](qint64 id, const QString &emoji, const QRect &rect, QWidget *view) {
        hovered({Kind::reactions, id, emoji, rect, view});
    });
    connect(_tile, &ChatMessageDelegate::receiptHovered, this, [this](qint64 id, const QRect &rect, QWidget *view) {
        hovered({Kind::receipt, id, QString(), rect, view});
    });
    connect(_tile, &ChatMessageDelegate::hoverLeft, this, &MessageHoverCards::left);
    connect(_tile, &ChatMessageDelegate::reactionDetailsRequested, this, &MessageHoverCards::inspectReactions);
    connect(_tile, &ChatMessageDelegate::receiptClicked, this, [this](qint64 id, const QRect &rect, QWidget *view) {
        // A click toggles the popup.
        if (_card && _receiptContent) {
            close();
        } else {
            inspectReceipt(id, rect, view);
        }
    });
}

// The card is a child of the window, not of this object, so it has to be closed here, along with
// the application's event filter.
MessageHoverCards::~MessageHoverCards() {
    close();
}

QStringList MessageHoverCards::reactors(qint64 messageId, const QString &emoji) const {
    return _details->reactors(messageId, emoji);
}

void MessageHoverCards::setList(AnchoredMessageList *list) {
    if (_list) disconnect(_list, nullptr, this, nullptr);
    _list = list;
    if (_list) connect(_list, &AnchoredMessageList::scrolled, this, &MessageHoverCards::close);
}

// With no card open, further reports while the open timer runs change nothing, so small moves
// don't postpone the opening. With a card open, each report replaces the request and restarts the
// delay.
void MessageHoverCards::hovered(Pending pending) {
    if (!pending.view || !theme::desktopLayout(pending.view)) return;
    _closeTimer->stop();
    if (_card || _openTimer->isActive()) {
        // Resting on another part while a card is open: it follows once the pointer rests there.
        if (_card) {
            _pending = std::move(pending);
            _openTimer->start(std::chrono::milliseconds(message_hover_cards::kOpenMs));
        }
        return;
    }
    _pending = std::move(pending);
    _openTimer->start(std::chrono::milliseconds(message_hover_cards::kOpenMs));
}

// Also called when the pointer leaves the card. The close delay gives it time to cross from the
// row to the card, whose entered signal stops the timer.
void MessageHoverCards::left() {
    _openTimer->stop();
    _pending.reset();
    _closeTimer->start(std::chrono::milliseconds(message_hover_cards::kCloseMs));
}

void MessageHoverCards::inspectReactions(qint64 messageId, const QString &emoji, const QRect &rect, QWidget *view) {
    show({Kind::reactions, messageId, emoji, rect, view});
}

void MessageHoverCards::inspectReceipt(qint64 messageId, const QRect &rect, QWidget *view) {
    show({Kind::receipt, messageId, QString(), rect, view});
}

// The open timer passes *_pending itself, so neither this method nor close() may reset _pending
// while the reference is in use.
void MessageHoverCards::show(const Pending &pending) {
    _openTimer->stop();
    _closeTimer->stop();
    if (!_session || _session->isClosed() || !pending.view || !app_navigation::appPageVisible(pending.view)) return;
    // This has to come before the new card is stored, because close() clears the card and content
    // pointers.
    close();
    // The window the row is shown in now (the pane may have moved since).
    _window = pending.view->window();
    _view = pending.view;
    const Json message = _messageById ? _messageById(pending.messageId) : Json::object();
    _card = new HoverCardFrame(_window);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(12, 10, 12, 10);
    QPointer self(this);
    const auto onClose = [self] {
        if (self) self->close();
    };
    int least = 140;
    bool alignRight = false;
    if (pending.kind == Kind::reactions) {
        _card->setObjectName(QStringLiteral("reaction-hover"));
        // The reactions as JSON text serve as the revision, so a changed set of reactions gives a
        // different one.
        const QString revision = QString::fromStdString(json::dump(JsonValues(message).value("reactions")));
        _reactionPanel = new ReactionPanel(_details->loader(pending.messageId, revision), pending.emoji, revision, onClose,
                                           _card, _session.data());
        column->addWidget(_reactionPanel);
    } else {
        _card->setObjectName(QStringLiteral("receipt-hover"));
        least = 100;
        alignRight = true;
        const ChatMessageDelegate::Context context = _tile ? _tile->context() : ChatMessageDelegate::Context{};
        _receiptContent = new ReadStatusContent(pending.messageId, _session->userId(), !context.topLevel, onClose, _card,
                                                _session.data());
        _receiptContent->setMembers(context.receiptMembers);
        column->addWidget(_receiptContent);
    }
    connect(_card, &HoverCardFrame::entered, this, [this] { _closeTimer->stop(); });
    connect(_card, &HoverCardFrame::left, this, &MessageHoverCards::left);
    // The tile gives the rectangle in the view's coordinates, while the card is laid out in the
    // window's.
    const QRect anchor(pending.view->mapTo(_window, pending.rect.topLeft()), pending.rect.size());
    // At least 160 pixels are asked for, whatever the size hint; with a limit of 120, a receipt
    // card is 120 high, while a reactions card, which needs 140, isn't shown.
    const auto placed = message_hover_cards::place(anchor, _window->size(), least, alignRight,
                                                   std::max(_card->sizeHint().height(), 160));
    if (!placed) {
        // Too little room: it counts as open but nothing is drawn.
        _card->hide();
    } else {
        _card->setGeometry(*placed);
        _card->show();
        _card->raise();
    }
    if (!_filtering) {
        // Escape, presses outside and hidden ancestors concern other widgets than the card, so the
        // filter sits on the application while a card is open.
        qApp->installEventFilter(this);
        _filtering = true;
    }
    // The card goes with its page: another pane or page shown in its place, the window minimised.
    delete _pageWatch.data();
    _pageWatch = new VisibilityWatch(pending.view);
    connect(_pageWatch, &VisibilityWatch::visibilityChanged, this, [this](bool visible) {
        if (!visible) close();
    });
}

// Can be called with nothing open. The pointers are cleared at once, so a null _card means closed
// even before the widget is deleted.
void MessageHoverCards::close() {
    _openTimer->stop();
    _closeTimer->stop();
    if (_filtering) {
        qApp->removeEventFilter(this);
        _filtering = false;
    }
    // The watch's own signal can be what called close(), so it is deleted later, not inside its
    // emission.
    if (_pageWatch) _pageWatch->deleteLater();
    _pageWatch = nullptr;
    if (_card) {
        _card->hide();
        // The content's close callback runs from within the card, which must outlive that call;
        // hiding it first makes it vanish at once.
        _card->deleteLater();
    }
    _card = nullptr;
    _reactionPanel = nullptr;
    _receiptContent = nullptr;
}

bool MessageHoverCards::eventFilter(QObject *watched, QEvent *event) {
    if (!_card) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        // Escape is used up here, so it closes the card without also acting on the focused widget.
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && watched == _window && _window->isMinimized()) {
        close();
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Hide && _view) {
        // The row's view, or a widget around it, was hidden: its pane gave way to another.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == _view || widget->isAncestorOf(_view))) {
            close();
            return QObject::eventFilter(watched, event);
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The press may be on any widget, so it is compared with the card in global coordinates.
        const QPoint global = mouse->globalPosition().toPoint();
        const bool inside = _card->isVisible() && _card->rect().contains(_card->mapFromGlobal(global));
        // A press on the line or pill itself is theirs (a click toggles the receipt popup).
        const bool onList = _list && widget && (widget == _list->viewport());
        // A hidden card that found no room never counts as inside, so a press off the list ends it
        // too. The press itself still goes on to its widget.
        if (!inside && !onList) close();
    }
    return QObject::eventFilter(watched, event);
}
