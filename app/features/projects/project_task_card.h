#pragma once
// A task card of the project board, painted without widgets so a column of hundreds of cards costs
// what the visible ones cost: the title (up to three lines), a row of badges (the priority unless
// "none", then the tags), and the due date (red when overdue) beside the first three assignees.
// The card has 12 px of padding and 8 px under it; its height follows the title's lines at the
// width it is given. A card being dragged is drawn faded in its place.

#include "core/base/json.h"

#include <QStyledItemDelegate>
#include <QColor>
#include <QRect>
#include <QHash>
#include <cstdint>
#include <optional>
#include <vector>

namespace project_task_card {

inline constexpr int kPadding = 12;
inline constexpr int kGapBelow = 8;
inline constexpr int kMaxTitleLines = 3;

// What a card shows beyond its title, due date and people. The project workspace's cards show the
// priority in its colour and the tags; an initiative's show the priority alone in the badge's own
// colour, and a "Move task" button beside the title.
struct Look {
    bool tags = true;
    bool priorityColors = true;
    bool moveButton = false;
};

// The badges a card shows, in order: the priority's label (none for "none", "—" when empty) with its
// colour, then each tag's name.
struct Badge {
    QString text;
    std::optional<QColor> color;
};
std::vector<Badge> badges(const Json &task, const Look &look = {});

// What assistive technology reads for a card.
QString accessibleText(const Json &task);

// The people a card shows as avatars: the first three of the task's "assignees".
inline constexpr int kMaxAvatars = 3;
Json shownAssignees(const Json &task);

inline constexpr int kMoveButton = 24;
// Where the "Move task" button of a card of that rectangle (without its gap) sits.
QRect moveButtonRect(const QRect &card);

} // namespace project_task_card

class ProjectTaskCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The task drawn faded (being dragged), or 0.
    void setDragged(int64_t taskId) { _dragged = taskId; }
    int64_t dragged() const { return _dragged; }
    // The width cards are laid out at (the column's less its margins).
    void setCardWidth(int width) { _cardWidth = width; }
    void setLook(project_task_card::Look look);
    const project_task_card::Look &look() const { return _look; }
    // How opaque the dragged card stays in its place.
    void setDraggedOpacity(qreal opacity) { _draggedOpacity = opacity; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Paints one card (without the gap under it) filling the rectangle.
    static void paintCard(QPainter &painter, const QRect &card, const Json &task, const QWidget *context, bool focused,
                          const project_task_card::Look &look = {});
    // The card's height (without the gap) at a width.
    static int cardHeight(const Json &task, int width, const QWidget *context, const project_task_card::Look &look = {});

private:
    int64_t _dragged = 0;
    int _cardWidth = 0;
    project_task_card::Look _look;
    qreal _draggedOpacity = 0.35;
    mutable int _measuredWidth = -1;
    mutable QHash<QString, int> _heights;
};
