/*
 * Paints a task as a board card and works out the height such a card needs. Painting and measuring
 * take the title lines, fonts and row constants from the same helpers, because the painter fills
 * the height that was measured earlier. For the view, paint and sizeHint read the record behind a
 * model index and pass it to the static paintCard and cardHeight, which also work without a
 * delegate object. Laid-out titles are kept in one cache for the whole process; heights are kept
 * per delegate and dropped when the look or the width changes.
 */
#include "features/projects/project_task_card.h"

#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "features/projects/project_list_view.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_views.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QCache>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

namespace project_task_card {

std::vector<Badge> badges(const Json &task, const Look &look) {
    const JsonValues values(task);
    std::vector<Badge> shown;
    const QString priority = values.text("priority");
    // The two looks differ in more than colour. With priority colours on, an empty priority still
    // gives a badge and just "none" is left out; with them off, an empty priority gives no badge
    // either.
    if (look.priorityColors) {
        if (priority != QLatin1String("none")) shown.push_back({projects::projectLabel(priority), project_widgets::projectPriorityColor(priority)});
    } else if (!priority.isEmpty() && priority != QLatin1String("none")) {
        shown.push_back({projects::projectLabel(priority), std::nullopt});
    }
    if (look.tags) {
        for (const Json &tag : api::rows(values.value("tags"))) shown.push_back({JsonValues(tag).text("name"), std::nullopt});
    }
    return shown;
}

Json shownAssignees(const Json &task) {
    // The list is a copy, so cutting it leaves the task's own people alone. Five assignees become
    // three; the size check keeps the erase from starting past the end of a shorter list.
    Json people = api::rows(JsonValues(task).value("assignees"));
    if (people.size() > size_t(kMaxAvatars)) people.erase(people.begin() + kMaxAvatars, people.end());
    return people;
}

QRect moveButtonRect(const QRect &card) {
    // QRect::right() is the last pixel inside, hence the + 1. For a card at x 0 and 200 wide this
    // gives 199 + 1 - 6 - 24 = 170, so the button ends 6 px before the card's edge.
    return {card.right() + 1 - kPadding / 2 - kMoveButton, card.top() + kPadding / 2, kMoveButton, kMoveButton};
}

QString accessibleText(const Json &task) {
    const JsonValues values(task);
    QStringList parts{values.text("title")};
    // The badges are taken with the default look, so the tags are spoken even for cards that are
    // drawn without them.
    for (const Badge &badge : badges(task)) parts << badge.text;
    parts << (values.value("due_date").is_null() ? QStringLiteral("No due date") : QStringLiteral("Due ") + values.text("due_date"));
    if (project_task_list::overdue(task)) parts << QStringLiteral("Overdue");
    const QString names = project_task_list::assigneeNames(task);
    if (!names.isEmpty()) parts << names;
    return parts.join(QStringLiteral(", "));
}

} // namespace project_task_card

namespace {

using project_task_card::kPadding;

constexpr int kRowGap = 10;
// Also the least height of the bottom row, so a card without people is as tall as one with them.
constexpr int kAvatar = 22;
constexpr int kBadgeHeight = 20;

// Measuring and painting both take the title font from here. A different size or weight in one of
// them would wrap the title at other words and the rows below would no longer fit.
QFont cardTitleFont(const QWidget *context) {
    const auto &t = theme::of(context);
    return theme::font(t.text.bodyMedium.withWeight(500), theme::textScale(context));
}

QFont cardDueFont(const QWidget *context) {
    const auto &t = theme::of(context);
    return theme::font(t.text.bodySmall.withSize(11), theme::textScale(context));
}

QFont cardBadgeFont(const QWidget *context) {
    const auto &t = theme::of(context);
    return theme::font(t.text.bodySmall.withSize(12), theme::textScale(context));
}

// The title's lines at the width, the last cut with an ellipsis when there are more. Laying a
// title out is most of a card's paint, and a scrolled column paints the same cards again, so the
// lines are kept per title, width and font.
QStringList layOutTitleLines(const QString &title, const QFont &font, int width);

QStringList titleLines(const QString &title, const QFont &font, int width) {
    // A column narrower than the padding leaves no room; the title then has no lines at all.
    if (width <= 0) return {};
    static QCache<QString, QStringList> kept(4096);
    // The title goes last because it may hold line breaks itself; put first, it could run into the
    // other parts of the key.
    const QString key = QString::number(width) + QLatin1Char('\n') + font.key() + QLatin1Char('\n') + title;
    if (const QStringList *found = kept.object(key)) return *found;
    QStringList lines = layOutTitleLines(title, font, width);
    // The cache owns the list it is given and deletes it on eviction, which is why a hit is
    // returned as a copy. There is no lock, so calls belong on the GUI thread.
    kept.insert(key, new QStringList(lines));
    return lines;
}

QStringList layOutTitleLines(const QString &title, const QFont &font, int width) {
    QStringList lines;
    QTextLayout layout(title, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Setting the width is what breaks the line; the length read further down means nothing
        // before it.
        line.setLineWidth(width);
        if (lines.size() == project_task_card::kMaxTitleLines - 1) {
            // The last allowed line takes the whole rest of the title, not just its own words, so
            // that the ellipsis appears when more text follows.
            const QString rest = title.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << title.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one line comes back, so a card with an empty title keeps the height of one line.
    if (lines.isEmpty()) lines << QString();
    return lines;
}

// The room the title has in a card of that inner width.
int cardTitleRoom(int innerWidth, const project_task_card::Look &look) {
    return look.moveButton ? innerWidth - project_task_card::kMoveButton : innerWidth;
}

} // namespace

void ProjectTaskCardDelegate::setLook(project_task_card::Look look) {
    // The same look again keeps the heights already measured. They are stored by title alone, so a
    // real change, such as a button that narrows the title, has to drop them.
    if (look.tags == _look.tags && look.priorityColors == _look.priorityColors && look.moveButton == _look.moveButton) return;
    _look = look;
    _measuredWidth = -1; // the heights were measured for the other look
}

int ProjectTaskCardDelegate::cardHeight(const Json &task, int width, const QWidget *context, const project_task_card::Look &look) {
    const QFont font = cardTitleFont(context);
    const int lines = int(titleLines(JsonValues(task).text("title"), font, cardTitleRoom(width - 2 * kPadding, look)).size());
    const int title = lines * QFontMetrics(font).height();
    const int due = std::max(QFontMetrics(cardDueFont(context)).height(), kAvatar);
    // This sum must match the steps of y in paintCard. Two title lines of 17 px and a 22 px bottom
    // row give 12 + 34 + 10 + 20 + 10 + 22 + 12 = 120. The badge row counts even when there are no
    // badges.
    return kPadding + title + kRowGap + kBadgeHeight + kRowGap + due + kPadding;
}

void ProjectTaskCardDelegate::paintCard(QPainter &painter, const QRect &card, const Json &task, const QWidget *context, bool focused,
                                        const project_task_card::Look &look) {
    const auto &t = theme::of(context);
    const JsonValues values(task);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focused ? t.color(t.colors.primary) : t.outline(), focused ? 2 : 1));
    painter.setBrush(t.color(t.colors.surface));
    // The half pixel inset puts the middle of a 1 px border on pixel centres, so it is drawn sharp
    // and stays inside the card.
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    const QRect inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFont title = cardTitleFont(context);
    painter.setFont(title);
    painter.setPen(t.color(t.colors.onSurface));
    const int lineHeight = QFontMetrics(title).height();
    int y = inner.top();
    const int titleRoom = cardTitleRoom(inner.width(), look);
    for (const QString &line : titleLines(values.text("title"), title, titleRoom)) {
        painter.drawText(QRect(inner.left(), y, titleRoom, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    if (look.moveButton) {
        const QRect button = project_task_card::moveButtonRect(card);
        painter.drawPixmap(button.adjusted(3, 3, -3, -3), icons::pixmap(icons::kMore, 18, t.muted(), painter.device()->devicePixelRatioF()));
    }

    y += kRowGap;
    const QFont badge = cardBadgeFont(context);
    int x = inner.left();
    painter.save();
    // Badges do not wrap. One that reaches past the card's inner edge is cut here, and the loop
    // stops at the first that would start beyond it.
    painter.setClipRect(QRect(inner.left(), y, inner.width(), kBadgeHeight));
    for (const project_task_card::Badge &shown : project_task_card::badges(task, look)) {
        if (x >= inner.right()) break;
        const QColor color = shown.color.value_or(t.muted());
        x += ProjectBadge::paint(painter, QPoint(x, y), kBadgeHeight, shown.text, color, badge) + 5;
    }
    painter.restore();

    y += kBadgeHeight + kRowGap;
    const Json assignees = project_task_card::shownAssignees(task);
    const int shownPeople = int(assignees.size());
    // Three people take 3 * 22 + 2 * 3 = 72 px. The date gets what is left of the row less a 6 px
    // gap, and the avatars end flush with the right edge.
    const int peopleWidth = shownPeople * kAvatar + std::max(0, shownPeople - 1) * 3;
    const QFont due = cardDueFont(context);
    const int rowHeight = std::max(QFontMetrics(due).height(), kAvatar);
    painter.setFont(due);
    painter.setPen(project_task_list::overdue(task) ? QColor::fromRgba(project_widgets::kAccent) : t.muted());
    const QRect dueBox(inner.left(), y, inner.width() - peopleWidth - 6, rowHeight);
    const QString dueText = values.value("due_date").is_null() ? QStringLiteral("No due date") : values.text("due_date");
    painter.drawText(dueBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(due).elidedText(dueText, Qt::ElideRight, dueBox.width()));
    int px = inner.right() + 1 - peopleWidth;
    for (int i = 0; i < shownPeople; ++i) {
        const JsonValues person(assignees[size_t(i)]);
        avatar::Look look{.name = person.text("name", QStringLiteral("?"))};
        avatar::paint(painter, QRectF(px, y + (rowHeight - kAvatar) / 2.0, kAvatar, kAvatar), look, t);
        px += kAvatar + 3;
    }
    painter.restore();
}

void ProjectTaskCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Json &task = ProjectListView::recordAt(index);
    const auto *context = option.widget;
    const QRect card = option.rect.adjusted(0, 0, 0, -project_task_card::kGapBelow);
    painter->save();
    // 0 stands for no drag, so it is ruled out before the ids are compared.
    if (_dragged != 0 && JsonValues(task).number("id") == _dragged) painter->setOpacity(_draggedOpacity);
    paintCard(*painter, card, task, context, option.state.testFlag(QStyle::State_HasFocus), _look);
    painter->restore();
}

QSize ProjectTaskCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // Until a card width has been set, the width the view offers is used.
    const int width = _cardWidth > 0 ? _cardWidth : option.rect.width();
    // A card's height follows its title's lines alone: laid out once per title and width, since the
    // view asks for every card's size whenever it lays the column out.
    const Json &task = ProjectListView::recordAt(index);
    const QString title = JsonValues(task).text("title");
    if (width != _measuredWidth) {
        _heights.clear();
        _measuredWidth = width;
    }
    auto found = _heights.constFind(title);
    if (found == _heights.constEnd()) found = _heights.insert(title, cardHeight(task, width, option.widget, _look));
    // The gap is added outside the stored height; paint takes it off the rectangle again before
    // drawing.
    return {width, *found + project_task_card::kGapBelow};
}
