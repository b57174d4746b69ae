/*
 * Builds the two parts of a request form's page, the scrolling body and the action bar below it.
 * The bar's placing is done by a private layout whose arrange method both measures and places, so
 * the height it asks for and the rows it draws follow from the same steps. The status label and
 * the buttons are children of the bar, while the layout owns just the items that wrap them. A
 * change of the status text has to invalidate that layout, since it can change the height.
 */
#include "features/requester/requester_form_layout.h"

#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kGap = 8;
constexpr int kLineGap = 8;

// Places the status label and the buttons of the action bar by the width it is given.
class ActionsLayout : public QLayout {
public:
    // The status label is the first item, yet it is told from the buttons by its widget and not by
    // its index.
    ActionsLayout(QWidget *parent, QLabel *status) : QLayout(parent), _status(status) {
        addChildWidget(status);
        _items.append(new QWidgetItem(status));
    }
    // takeAt gives null once the list is empty, which ends the loop. Deleting an item leaves its
    // widget alone, as that belongs to the bar.
    ~ActionsLayout() override {
        while (QLayoutItem *item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    // value() gives null for an index out of range, which is how Qt's own walks over a layout find
    // the end.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override {
        return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run at the asked width. The rectangle's height of 0 does no harm because arrange reads
    // just the left, top, right and width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // The width of all shown buttons side by side, without the status text, which takes what is
    // left over. Buttons of 100 and 90 give 198, and margins of 24 on each side make it 246.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (QLayoutItem *item : buttons()) {
            width += (width > 0 ? kGap : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        return QSize(width, height).grownBy(contentsMargins());
    }
    // The widest single button is enough, since the buttons can wrap to one on a line.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem *item : buttons()) size = size.expandedTo(item->minimumSize());
        return size.grownBy(contentsMargins());
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    bool oneRow() const { return _oneRow; }

private:
    // An item is empty when its widget was explicitly hidden, so hidden buttons drop out of both
    // measuring and placing, along with their gaps.
    QList<QLayoutItem *> buttons() const {
        QList<QLayoutItem *> shown;
        for (QLayoutItem *item : _items) {
            if (item->widget() != _status && !item->isEmpty()) shown.append(item);
        }
        return shown;
    }
    bool statusShown() const { return !_status->isHidden() && !_status->text().isEmpty(); }

    // The height the bar needs at the rectangle's width; places the items when apply is set.
    int arrange(const QRect &rect, bool apply) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        const QList<QLayoutItem *> shown = buttons();
        const QMargins margins = contentsMargins();
        const int vertical = margins.top() + margins.bottom();
        // The decision is made on the width the bar gets, margins included.
        const bool wide = rect.width() >= requester::kActionsOneRow;
        // Measuring may try widths the bar never gets, so the flag is stored just when the items
        // are really placed.
        if (apply) _oneRow = wide;
        if (wide) {
            int buttonsWidth = 0;
            int height = 0;
            for (QLayoutItem *item : shown) {
                buttonsWidth += (buttonsWidth > 0 ? kGap : 0) + item->sizeHint().width();
                height = std::max(height, item->sizeHint().height());
            }
            // The status text gets what the buttons leave, less a double gap before the first one.
            // At a bar width of 500 the inner width is 452; buttons of 100 and 90 take 198, so the
            // text gets 452 - 198 - 16 = 238. Its height is then asked for that width, as the text
            // wraps.
            const int statusWidth = std::max(0, area.width() - buttonsWidth - (shown.isEmpty() ? 0 : 2 * kGap));
            const int statusHeight = statusShown() ? _status->heightForWidth(statusWidth) : 0;
            height = std::max(height, statusHeight);
            if (apply) {
                _status->setGeometry(QRect(area.left(), area.top() + (height - statusHeight) / 2, statusWidth, statusHeight));
                // QRect::right() is the last pixel inside, hence the + 1. Placing runs from the
                // last button back, so the row ends flush at the right edge while the buttons keep
                // their order.
                int right = area.right() + 1;
                for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
                    const QSize hint = (*it)->sizeHint();
                    right -= hint.width();
                    (*it)->setGeometry(QRect(right, area.top() + (height - hint.height()) / 2, hint.width(), hint.height()));
                    right -= kGap;
                }
            }
            return height + vertical;
        }
        int y = area.top();
        if (statusShown()) {
            const int statusHeight = _status->heightForWidth(area.width());
            if (apply) _status->setGeometry(QRect(area.left(), y, area.width(), statusHeight));
            y += statusHeight + (shown.isEmpty() ? 0 : kLineGap);
        } else if (apply) {
            // An empty label is laid out at no height, so that it does not keep an earlier place
            // over the buttons.
            _status->setGeometry(QRect(area.left(), y, area.width(), 0));
        }
        // Lines filled from the first button on; each line keeps to the right.
        QList<QList<QLayoutItem *>> lines(1);
        int x = 0;
        for (QLayoutItem *item : shown) {
            // A button wider than the bar is narrowed to the inner width and has a line to itself.
            // With an inner width of 352, buttons of 150, 120 and 100 break after the second: 150
            // + 8 + 120 = 278 fits, 278 + 8 + 100 = 386 does not.
            const int width = std::min(item->sizeHint().width(), area.width());
            if (x > 0 && x + kGap + width > area.width()) {
                lines.append(QList<QLayoutItem *>());
                x = 0;
            }
            x += (x > 0 ? kGap : 0) + width;
            lines.last().append(item);
        }
        for (const QList<QLayoutItem *> &line : lines) {
            if (line.isEmpty()) continue;
            int height = 0;
            int width = 0;
            for (QLayoutItem *item : line) {
                height = std::max(height, item->sizeHint().height());
                width += (width > 0 ? kGap : 0) + std::min(item->sizeHint().width(), area.width());
            }
            // The same narrowed widths are summed here as in the filling above, so a line starts
            // at the right edge less its full width, gaps included.
            int left = area.right() + 1 - width;
            for (QLayoutItem *item : line) {
                const QSize hint = item->sizeHint();
                const int itemWidth = std::min(hint.width(), area.width());
                if (apply) item->setGeometry(QRect(left, y + (height - hint.height()) / 2, itemWidth, hint.height()));
                left += itemWidth + kGap;
            }
            y += height + kLineGap;
        }
        // Each line added a gap after itself, and the last one is taken back. The first line is
        // empty just when no button is shown, and then there is no gap to take. Two lines of 32
        // give 32 + 8 + 32 = 72 before the margins.
        if (!lines.first().isEmpty()) y -= kLineGap;
        return std::max(0, y - area.top()) + vertical;
    }

    QLabel *_status;
    QList<QLayoutItem *> _items;
    mutable bool _oneRow = true;
};

} // namespace

namespace requester {

// The scroll area comes back without a parent, so the caller must place it; the children become
// part of it.
QScrollArea *requesterBody(const QList<QWidget *> &children, QMargins insets) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("requestBody"));
    scroll->setAccessibleName(QStringLiteral("Request form"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centred = new QHBoxLayout(page);
    centred->setContentsMargins(insets);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("requestContent"));
    // The content takes the whole width up to this limit, and beyond it the two side stretches
    // share the rest. A page with 1352 px inside its insets leaves 312, so 156 on each side.
    content->setMaximumWidth(kBodyWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (QWidget *child : children) column->addWidget(child);
    // Takes up spare height below the children, which would otherwise be spread over them on a
    // short form.
    column->addStretch(1);
    centred->addStretch(0);
    centred->addWidget(content, 1);
    centred->addStretch(0);
    scroll->setWidget(page);
    return scroll;
}

RequesterActions *requesterActions(const QList<QWidget *> &buttons, const QString &status) {
    return new RequesterActions(buttons, status);
}

RequesterActions::RequesterActions(const QList<QWidget *> &buttons, const QString &status, QWidget *parent)
    : QWidget(parent), _status(new QLabel(status, this)) {
    setObjectName(QStringLiteral("requestActions"));
    _status->setObjectName(QStringLiteral("actionStatus"));
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    theme::styleLabel(_status, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
    auto *layout = new ActionsLayout(this, _status);
    layout->setContentsMargins(24, 10, 24, 12);
    for (QWidget *button : buttons) layout->addWidget(button);
    // Keeps the bar at the height its layout asks for, leaving other height to its neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RequesterActions::setStatus(const QString &status) {
    // The owner may set the status on every redraw; the same text costs no new layout.
    if (_status->text() == status) return;
    _status->setText(status);
    _status->setAccessibleName(status);
    // The text decides how many lines the label takes, so both this layout's cached sizes and the
    // parent's idea of the bar's height must be renewed.
    layout()->invalidate();
    updateGeometry();
}

QString RequesterActions::status() const { return _status->text(); }

// The cast holds as long as the layout set in the constructor stays in place. Before the first
// placing the answer is true.
bool RequesterActions::oneRow() const { return static_cast<const ActionsLayout *>(layout())->oneRow(); }

} // namespace requester
