/*
 * Measures, places and paints a grid of labelled values whose column count follows the width.
 * layoutFor does the geometry for both uses: size queries call it to learn the height, while
 * resizing and showing call it with apply set so that it also moves the widgets. It leaves the
 * column count, entry rectangles and divider positions in mutable members, and paintEvent draws
 * the cells from the rectangles and dividers.
 */
#include "ui/descriptions.h"

#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr int kPadH = 12;
constexpr int kPadV = 10;
constexpr int kMinEntryHeight = 40;
} // namespace

namespace descriptions {

int columns(qreal width, qreal textScale) {
    const int count = static_cast<int>(std::floor(width / (300.0 * textScale)));
    return qBound(1, count, 3);
}

// Fills a row until it holds as many entries as there are columns. A full-width entry first closes
// the row being filled, even a short one, so the order is kept: with 2 columns and the second of
// four entries full width, the rows are {0}, {1}, {2, 3}.
QList<QList<int>> rows(const QList<OrvelDescription> &items, int columns) {
    QList<QList<int>> result;
    QList<int> filling;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].fullWidth) {
            if (!filling.isEmpty()) result << filling;
            filling.clear();
            result << QList<int>{i};
            continue;
        }
        filling << i;
        if (filling.size() == columns) {
            result << filling;
            filling.clear();
        }
    }
    if (!filling.isEmpty()) result << filling;
    return result;
}

} // namespace descriptions

OrvelDescriptions::OrvelDescriptions(QList<OrvelDescription> items, QWidget *parent)
    : QWidget(parent), _items(std::move(items)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    for (auto &item : _items) {
        auto *label = new QLabel(item.label, this);
        label->setObjectName(QStringLiteral("descriptionLabel"));
        // Labels often come from the server (a form field's name, a payslip line): text, never markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        _labels << label;
        if (item.value) item.value->setParent(this);
    }
    if (_items.isEmpty()) setFixedSize(0, 0);
}

qreal OrvelDescriptions::labelWidth() const { return theme::textScale(this) > 1.3 ? 140 : 112; }

int OrvelDescriptions::layoutFor(int width, bool apply) const {
    if (_items.isEmpty()) return 0;
    const qreal scale = theme::textScale(this);
    _columns = descriptions::columns(width, scale);
    const auto grouped = descriptions::rows(_items, _columns);
    const int labelW = qRound(labelWidth());
    _entries = QList<QRect>(_items.size());
    _rowBottoms.clear();
    int y = 1;
    for (const auto &row : grouped) {
        // Every entry takes one column's share; the last takes the remaining columns.
        const qreal share = (width - 2) / static_cast<qreal>(_columns);
        int rowHeight = kMinEntryHeight;
        QList<QRect> spans;
        for (int position = 0; position < row.size(); ++position) {
            // With 3 columns and two entries in the row, the second spans 3 - 1 = 2 columns.
            const int span = position == row.size() - 1 ? _columns - position : 1;
            // Both edges are rounded from the running position rather than from a width, so one
            // entry ends exactly where the next begins and no gap builds up.
            const int left = 1 + qRound(position * share);
            const int right = 1 + qRound((position + span) * share);
            spans << QRect(left, y, right - left, 0);
            const OrvelDescription &item = _items[row[position]];
            const int valueWidth = qMax(10, right - left - labelW - 2 * kPadH);
            const int valueHeight = item.value ? (item.value->hasHeightForWidth() ? item.value->heightForWidth(valueWidth)
                                                                                   : item.value->sizeHint().height())
                                               : 0;
            const int labelHeight = _labels[row[position]]->heightForWidth(labelW - 2 * kPadH);
            rowHeight = qMax(rowHeight, qMax(valueHeight, labelHeight) + 2 * kPadV);
        }
        // Placed in a second pass, because the row's height is known only after its tallest entry
        // has been measured.
        for (int position = 0; position < row.size(); ++position) {
            QRect entry = spans[position];
            entry.setHeight(rowHeight);
            _entries[row[position]] = entry;
            if (apply) {
                _labels[row[position]]->setGeometry(entry.left() + kPadH, entry.top() + kPadV, labelW - 2 * kPadH, rowHeight - 2 * kPadV);
                if (QWidget *value = _items[row[position]].value) {
                    const int valueLeft = entry.left() + labelW + kPadH;
                    const int valueWidth = qMax(0, entry.right() - valueLeft - kPadH);
                    const int height = value->hasHeightForWidth() ? value->heightForWidth(valueWidth) : value->sizeHint().height();
                    value->setGeometry(valueLeft, entry.top() + (rowHeight - height) / 2, valueWidth, height);
                }
            }
        }
        y += rowHeight + 1; // the divider between rows
        // The divider takes the pixel line under the row: a first row of 40 px starts at 1, its
        // divider lies at 41 and the next row starts at 42.
        _rowBottoms << y - 1;
    }
    return y;
}

QRect OrvelDescriptions::entryGeometry(int index) const { return _entries.value(index); }

int OrvelDescriptions::heightForWidth(int width) const { return layoutFor(width, false); }

QSize OrvelDescriptions::sizeHint() const {
    if (_items.isEmpty()) return {0, 0};
    const int width = qMax(this->width(), 600);
    return {width, layoutFor(width, false)};
}

QSize OrvelDescriptions::minimumSizeHint() const {
    if (_items.isEmpty()) return {0, 0};
    return {qRound(labelWidth()) + 60, kMinEntryHeight};
}

void OrvelDescriptions::resizeEvent(QResizeEvent *event) {
    layoutFor(width(), true);
    QWidget::resizeEvent(event);
}

void OrvelDescriptions::showEvent(QShowEvent *event) {
    const auto &t = theme::of(this);
    for (QWidget *label : _labels) {
        label->setFont(theme::font(t.text.bodySmall.withSize(12).withColor(t.muted()), theme::textScale(this)));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, t.muted());
        label->setPalette(palette);
    }
    // The fonts just set can change the label heights, so the rows are measured again.
    layoutFor(width(), true);
    QWidget::showEvent(event);
}

void OrvelDescriptions::paintEvent(QPaintEvent *) {
    if (_items.isEmpty()) return;
    const auto &t = theme::of(this);
    const QColor border = t.outline();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(clip, t.color(t.colors.surface));
    painter.save();
    // Clips the cell fills to the rounded corners; the outline is drawn after restore() so that it
    // is not cut.
    painter.setClipPath(clip);
    QColor labelFill = t.color(t.colors.onSurface);
    labelFill.setAlphaF(0.035);
    const int labelW = qRound(labelWidth());
    for (int i = 0; i < _entries.size(); ++i) {
        const QRect entry = _entries[i];
        painter.fillRect(QRect(entry.left(), entry.top(), labelW, entry.height()), labelFill);
        painter.fillRect(QRect(entry.left() + labelW, entry.top(), 1, entry.height()), border);
        // The first column starts at 1, next to the outer border, and needs no divider on its
        // left.
        if (entry.left() > 1) painter.fillRect(QRect(entry.left() - 1, entry.top(), 1, entry.height()), border);
    }
    // The last row's bottom line belongs to the outer border, so it is left out.
    for (int r = 0; r + 1 < _rowBottoms.size(); ++r) painter.fillRect(QRect(0, _rowBottoms[r], width(), 1), border);
    painter.restore();
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}
