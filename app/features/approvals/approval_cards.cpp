/*
 * Draws approval requests as cards and turns taps and keys on them into the caller's actions. Rows
 * go from setInputs into a model, through a type-filtering proxy, to a list whose delegate both
 * paints a card and tells which part of it a point hits, so drawing and hit testing share one
 * geometry. Event filters on the list and its viewport find the row, map it back to the model and
 * call an action if the current inputs allow it. Each change of inputs or filter ends in settle,
 * which brings the header, the type choices and the empty state into line.
 */
#include "features/approvals/approval_cards.h"

#include "core/approvals/approval_queue_model.h"
#include "core/approvals/approval_records.h"
#include "core/base/api.h"
#include "core/business_common/money.h"
#include "features/approvals/pull_to_reload.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// QRgb puts alpha first, so 0xFF is opaque. The icon, the level and the Approve button share this
// red; paint lowers its alpha for disabled buttons.
constexpr QRgb kCardRed = 0xFFD54C48;
// The gap is part of the cell, below its card: a cell is 188 + 8 = 196 pixels high, and card
// rectangles must leave out the last 8.
constexpr int kHeight = 188;
constexpr int kGap = 8;

QString cardSummary(const Json &item) { return money::formatLegacyMoneyText(JsonValues(item).text("summary")); }

} // namespace

// Measured back from the card's lower right corner; the + 1 is there because QRect's right() and
// bottom() are the last pixels inside. A 400 by 196 cell at the origin has a card ending at (387,
// 187), so the button starts at (272, 138) and ends at (371, 173), 16 and 14 pixels short of the
// card's edges.
QRect ApprovalCardDelegate::approveRect(const QRect &cell) const {
    const QRect card = cell.adjusted(12, 0, -12, -kGap);
    return QRect(card.right() - 16 - 100 + 1, card.bottom() - 14 - 36 + 1, 100, 36);
}

// Follows approveRect, 8 pixels to its left: with Approve at x 272, Reject covers 164 to 263.
QRect ApprovalCardDelegate::rejectRect(const QRect &cell) const {
    const QRect approve = approveRect(cell);
    return approve.translated(-approve.width() - 8, 0);
}

// Whatever is not a button counts as the card, including the space between the buttons and the gap
// below the card.
ApprovalCardDelegate::Part ApprovalCardDelegate::partAt(const QRect &cell, const QPoint &position) const {
    if (approveRect(cell).contains(position)) return Part::Approve;
    if (rejectRect(cell).contains(position)) return Part::Reject;
    return Part::Card;
}

QSize ApprovalCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width(), kHeight + kGap);
}

void ApprovalCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &theme = theme::of(option.widget);
    const QRect card = option.rect.adjusted(12, 0, -12, -kGap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(theme.outline());
    painter->setBrush(theme.color(theme.colors.surface));
    // The half-pixel inset centres the one-pixel outline on whole pixels, so antialiasing does not
    // smear it over two. The focus ring goes one pixel further in, inside the outline.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(theme.color(theme.colors.primary));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
    const QRect inner = card.adjusted(16, 14, -16, -14);
    icons::paint(*painter, char32_t(index.data(ApprovalQueueModel::IconRole).toUInt()), QRectF(inner.left(), inner.top(), 20, 20),
                 QColor::fromRgba(kCardRed));
    // Draws one elided line inside the card's padding. It leaves its font and pen set on the
    // painter, so code after it must set its own.
    const auto line = [&](int top, int height, const QString &text, qreal size, int weight, const QColor &color, int left = 0) {
        painter->setFont(theme::font(theme.text.bodyMedium.withSize(size).withWeight(weight)));
        painter->setPen(color);
        const QRect box(inner.left() + left, top, inner.width() - left, height);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, box.width()));
    };
    const QColor text = theme.color(theme.colors.onSurface);
    const qint64 level = index.data(ApprovalQueueModel::LevelRole).toLongLong();
    // The reference in semibold, then the type name in small text; the level keeps its room.
    const QString number = index.data(ApprovalQueueModel::NumberRole).toString();
    // Levels below 1 are not drawn and leave their 64 pixels to the number and type name.
    const int levelRoom = level >= 1 ? 64 : 0;
    painter->setFont(theme::font(theme.text.bodyMedium.withSize(13).withWeight(600)));
    // The number takes at most half of the free width, so a long one cannot push out the type
    // name. In a 400 pixel cell the inner width is 344, and with a level the limit is (344 - 28 -
    // 64) / 2 = 126.
    const int numberWidth = std::min(QFontMetrics(painter->font()).horizontalAdvance(number), (inner.width() - 28 - levelRoom) / 2);
    painter->setPen(text);
    painter->drawText(QRect(inner.left() + 28, inner.top(), numberWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(number, Qt::ElideRight, numberWidth));
    painter->setFont(theme::font(theme.text.bodyMedium.withSize(12)));
    // A very narrow card would make this width negative; it stops at zero.
    const QRect typeBox(inner.left() + 28 + numberWidth + 8, inner.top(), std::max(0, inner.width() - 28 - numberWidth - 8 - levelRoom), 20);
    painter->setPen(text);
    painter->drawText(typeBox, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(index.data(ApprovalQueueModel::TypeNameRole).toString(),
                                                               Qt::ElideRight, typeBox.width()));
    if (level >= 1) {
        painter->setPen(QColor::fromRgba(kCardRed));
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), 20), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("Level %1").arg(level));
    }
    line(inner.top() + 26, 22, index.data(ApprovalQueueModel::TitleRole).toString(), 14, 400, text);
    line(inner.top() + 50, 20, index.data(ApprovalQueueModel::SummaryRole).toString(), 13, 400, text);
    // This role is answered by CardModel below, not by the base model; both places must use the
    // same number.
    line(inner.top() + 72, 18, index.data(Qt::UserRole + 100).toString(), 12, 400, theme.muted());
    const QRect reject = rejectRect(option.rect);
    const QRect approve = approveRect(option.rect);
    QColor fill = QColor::fromRgba(kCardRed);
    // Only the look changes here. What stops a click on a disabled button is the check of
    // actionsEnabled in eventFilter.
    if (!_enabled) fill.setAlphaF(0.38);
    painter->setPen(theme.outline());
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(reject).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(approve), 6, 6);
    painter->setFont(theme::font(theme.text.bodyMedium.withSize(13).withWeight(600)));
    QColor rejectText = text;
    if (!_enabled) rejectText.setAlphaF(0.38);
    painter->setPen(rejectText);
    painter->drawText(reject, Qt::AlignCenter, QStringLiteral("Reject"));
    painter->setPen(Qt::white);
    painter->drawText(approve, Qt::AlignCenter, QStringLiteral("Approve"));
    painter->restore();
}

namespace {

// The cards' model: the queue's rows with the muted line of requester and date.
class CardModel : public ApprovalQueueModel {
public:
    using ApprovalQueueModel::ApprovalQueueModel;
    // Adds one role, the muted line, and passes every other role to the base class.
    QVariant data(const QModelIndex &index, int role) const override {
        if (role != Qt::UserRole + 100) return ApprovalQueueModel::data(index, role);
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        const JsonValues values(item(index.row()));
        QStringList parts{JsonValues(values.obj("requester")).text("name")};
        const QString submitted = values.text("submitted_at");
        if (!submitted.isEmpty()) parts << approval_records::approvalDate(submitted);
        // A missing requester name or an empty date drops out before the join, so no separator is
        // left dangling.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" · "));
    }
};

} // namespace

ApprovalCards::ApprovalCards(Actions actions, QWidget *parent) : QWidget(parent), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("approvalCards"));
    _model = new CardModel(this);
    _model->setSummaryText(cardSummary);
    _proxy = new ApprovalQueueProxy(this);
    _proxy->setSourceModel(_model);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(12, 0, 12, 0);
    _header = new QLabel(this);
    theme::styleLabel(_header, [](const theme::Theme &theme) { return theme.text.bodyMedium.withSize(13).withWeight(600); });
    _types = new OrvelSelect({.onChanged = [this](const QVariant &value) { setTypeFilter(value.toString()); }}, this);
    _types->setFixedWidth(190);
    head->addWidget(_header, 1);
    head->addWidget(_types);
    column->addLayout(head);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("approvalCardList"));
    _list->setAccessibleName(QStringLiteral("Pending requests"));
    // The view does not take ownership of its delegate; the parent given here deletes it with the
    // list.
    _delegate = new ApprovalCardDelegate(_list);
    _list->setItemDelegate(_delegate);
    _list->setModel(_proxy);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse events arrive at the viewport and key events at the list itself, so eventFilter has to
    // watch both.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
    // After the cards' own filters: a pull keeps its release from tapping the card it began on.
    _pull = new PullToReload(_list, [this] {
        if (_actions.reload) _actions.reload();
    });
    column->addWidget(_list, 1);
    // Until the first setInputs there are no rows and nothing is loading, so this shows the empty
    // state.
    settle();
}

// The model and the delegate are updated before settle, because settle counts the proxy's rows and
// repaints the buttons in their new state.
void ApprovalCards::setInputs(Inputs inputs) {
    _inputs = std::move(inputs);
    _model->assign(_inputs.items);
    _delegate->setActionsEnabled(_inputs.actionsEnabled);
    settle();
}

void ApprovalCards::setTypeFilter(const QString &type) {
    _proxy->setTypeFilter(type);
    settle();
}

void ApprovalCards::settle() {
    const Json items = api::rows(_inputs.items);
    // Counts all the requests, not just those that pass the type filter.
    _header->setText(QStringLiteral("%1 awaiting your decision").arg(items.size()));
    QList<SelectItem> options{{QString(), QStringLiteral("All request types")}};
    QStringList seen;
    // Offers each type once, in the order of first appearance: requests of types A, B, A give "All
    // request types", A, B.
    for (const Json &item : items) {
        const QString type = JsonValues(item).text("type");
        if (seen.contains(type)) continue;
        seen << type;
        options.append({type, approval_records::approvalTypeName(type)});
    }
    const QString filter = _proxy->typeFilter();
    // When the last request of the chosen type is gone, its choice stays in the list, so the
    // select can still show which filter is active.
    if (!filter.isEmpty() && !seen.contains(filter)) options.append({filter, approval_records::approvalTypeName(filter)});
    _types->setItems(options);
    _types->setValue(filter);

    // While loading, an empty list stays visible, so the empty state does not claim that nothing
    // is waiting. Rows also stay visible when there is an error.
    const bool show = _proxy->rowCount() > 0 || _inputs.loading;
    _list->setVisible(show);
    if (show) {
        if (_empty) _empty->hide();
    } else {
        // An error outranks the filter, since a failed load says nothing about which requests
        // exist.
        const QString title = !_inputs.error.isEmpty() ? QStringLiteral("Unable to load approvals")
                              : !filter.isEmpty()      ? QStringLiteral("No requests of this type")
                                                       : QStringLiteral("All decisions up to date");
        const QString message = !_inputs.error.isEmpty() ? QStringLiteral("Retry to check the latest requests.")
                                                         : QStringLiteral("Requests awaiting your approval will appear here.");
        // The widget is rebuilt only when its wording changes; otherwise the old one is shown
        // again. Deleting it also takes it out of the layout.
        if (!_empty || _emptyKey != title + message) {
            delete _empty;
            _empty = new EmptyState(title, message, approval_records::kDefaultIcon, false, nullptr, this);
            // The cast holds because the constructor installs a QVBoxLayout; another kind of
            // layout there would break it.
            static_cast<QVBoxLayout *>(layout())->addWidget(_empty, 1);
            _emptyKey = title + message;
        }
        _empty->show();
    }
    _list->viewport()->update();
}

bool ApprovalCards::eventFilter(QObject *watched, QEvent *event) {
    // Taps and keys both go through here, so they obey the same conditions. A disabled button does
    // nothing; it does not fall back to opening the card.
    const auto act = [this](const QModelIndex &index, ApprovalCardDelegate::Part part) {
        // With a filter set, the list's row numbers differ from the model's: the first visible
        // card may be the model's fourth row.
        const int row = _proxy->mapToSource(index).row();
        if (row < 0) return;
        const Json &item = _model->item(row);
        if (part == ApprovalCardDelegate::Part::Card) {
            if (_inputs.opening && _actions.open) _actions.open(item);
        } else if (_inputs.actionsEnabled && _actions.quick) {
            _actions.quick(item, part == ApprovalCardDelegate::Part::Approve);
        }
    };
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = _list->indexAt(mouse->position().toPoint());
        // visualRect and the mouse position are both in viewport coordinates, as is the rectangle
        // given to paint, so the hit areas match the drawn buttons.
        if (index.isValid()) act(index, _delegate->partAt(_list->visualRect(index), mouse->position().toPoint()));
        // Every release ends here, even one beside the cards, so the view does not handle it as a
        // click of its own.
        return true;
    }
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex index = _list->currentIndex();
        if (index.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            act(index, ApprovalCardDelegate::Part::Card);
            return true;
        }
        // Alt must be the only modifier: Alt+A approves and Alt+R rejects the current card, while
        // Alt+Shift+A goes on to the list.
        if (index.isValid() && (key->key() == Qt::Key_A || key->key() == Qt::Key_R) && key->modifiers() == Qt::AltModifier) {
            act(index, key->key() == Qt::Key_A ? ApprovalCardDelegate::Part::Approve : ApprovalCardDelegate::Part::Reject);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
