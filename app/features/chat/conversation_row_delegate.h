#pragma once
// Paints one conversation of the inbox from the roles of a ConversationListModel: the avatar (or
// the self note's tile) with its unread badge, the title and the day of the last message, then
// "@ " for mentions, the preview, a star for favourites and a bell-off mark for muted ones. The
// selected conversation is tinted in the accent colour, the hovered row shaded and the current
// row outlined while the list has the focus.

#include <QColor>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <optional>

namespace conversation_row {

// The accent of selection, unread and mention marks, the same in both brightnesses.
inline constexpr QRgb kAccent = 0xFFD54C48;

// The row's badge: the capped unread count, an empty text (a dot) for a conversation marked
// unread without unread messages, or none.
std::optional<QString> badge(int64_t unread, bool markedUnread);

} // namespace conversation_row

class ConversationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Options {
        bool wide = true; // the desktop form
        // The presence text of the row's direct peer, for the avatar's dot.
        std::function<std::optional<QString>(const QModelIndex &index)> presence = {};
        // How far the row shows the selection tint, 0 to 1.
        std::function<qreal(const QModelIndex &index)> tint = {};
    };

    explicit ConversationRowDelegate(Options options, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The room a row's leading element (avatar or tile with its badge) takes in a row's rectangle:
    // a press there on a direct conversation opens the peer's profile.
    QRect leadingRect(const QRect &row) const;
    // The unread badge's rectangle in a row's rectangle, when the row shows one.
    std::optional<QRect> badgeRect(const QRect &row, const QModelIndex &index, const QWidget *context) const;

private:
    // The row's own box: the item's rectangle less the gaps between rows.
    QRect box(const QRect &item) const;
    QSize leadingSize() const;

    Options _options;
};
