/*
 * Draws the register's rows as a table or as cards and reports which row the user opens. columns
 * splits a width into four cells, and both the delegate and the header use it, which lines the
 * titles up with the values. The layout flag lives in the delegate; the view passes it on through
 * setWide and then measures again, as the two layouts differ in height. Clicks and the opening
 * keys both end in the opened signal, so its receiver need not know which was used. The texts come
 * ready from the model, and painting only fits them into their cells.
 */
#include "features/finance_documents/finance_register_view.h"

#include "features/finance_documents/finance_register_model.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace {

constexpr qreal kRegisterPadX = 16;
constexpr qreal kRegisterGap = 24;
constexpr qreal kRegisterDocumentWidth = 170;
constexpr qreal kRegisterDateWidth = 110;
constexpr qreal kRegisterCounterpartyMax = 350;
constexpr qreal kRegisterAmountMin = 140;
constexpr int kRegisterRowHeight = 44;
constexpr int kRegisterCardHeight = 72;

} // namespace

namespace finance_register {

std::array<QRectF, 4> columns(qreal width) {
    // At width 1000, inner is 968, the document takes 170 and the date 110, and 616 remain after
    // three gaps of 24. The counterparty could have 476 but stops at 350, which leaves 266 for the
    // amount. The cells start at 16, 210, 344 and 718, and the last ends at 984. The max calls
    // keep very small widths from giving negative cells.
    const qreal inner = std::max<qreal>(0, width - 2 * kRegisterPadX);
    const qreal document = std::min(kRegisterDocumentWidth, inner * 0.25);
    const qreal date = std::min(kRegisterDateWidth, inner * 0.18);
    const qreal rest = std::max<qreal>(0, inner - document - date - 3 * kRegisterGap);
    // The amount gets its minimum before the counterparty gets anything: at width 500 about 195
    // remain, split into 55 and 140. Below 140 the counterparty shrinks to 0 and the amount takes
    // what is left.
    const qreal counterparty = std::clamp(rest - kRegisterAmountMin, qreal(0), kRegisterCounterpartyMax);
    const qreal amount = std::max<qreal>(0, rest - counterparty);
    qreal x = kRegisterPadX;
    std::array<QRectF, 4> cells;
    // The cells carry only a left edge and a width; their height is 0 until the caller places
    // them.
    cells[0] = QRectF(x, 0, document, 0);
    x += document + kRegisterGap;
    cells[1] = QRectF(x, 0, date, 0);
    x += date + kRegisterGap;
    cells[2] = QRectF(x, 0, counterparty, 0);
    x += counterparty + kRegisterGap;
    cells[3] = QRectF(x, 0, amount, 0);
    return cells;
}

} // namespace finance_register

FinanceRegisterDelegate::FinanceRegisterDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize FinanceRegisterDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    // The height depends on the layout alone and not on the index. The view's uniform item sizes
    // need this, since one measured row stands for all.
    return {std::max(1, option.rect.width()), _wide ? kRegisterRowHeight : kRegisterCardHeight};
}

void FinanceRegisterDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    const theme::Theme &t = theme::of(option.widget);
    const QRectF row = option.rect;
    // The view uses the same painter for other rows, so the pen and font set here must be undone
    // by the restore at the end; a return in between would skip it.
    painter->save();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool current = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    if (hovered || current) {
        QColor fill = t.color(t.colors.primary);
        // A row that is both current and hovered gets the stronger tint.
        fill.setAlphaF(current ? 0.10 : 0.05);
        painter->fillRect(row, fill);
    }
    const QColor text = t.color(t.colors.onSurface);
    const QColor muted = t.muted();
    QFont strong = option.font;
    strong.setWeight(QFont::DemiBold);
    // Measured once a row: most cells fit and are drawn as they are.
    const QFontMetricsF plainMetrics(option.font);
    const QFontMetricsF strongMetrics(strong);
    const auto draw = [&](const QRectF &cell, const QString &value, const QColor &color, Qt::Alignment align,
                          const QFont &font) {
        if (value.isEmpty()) return;
        // Compares addresses, not font values: the caller must pass strong itself, because a copy
        // of it would be measured with the plain metrics.
        const QFontMetricsF &metrics = &font == &strong ? strongMetrics : plainMetrics;
        painter->setFont(font);
        painter->setPen(color);
        // Eliding runs only for text wider than its cell; other text is drawn unchanged.
        const bool fits = metrics.horizontalAdvance(value) <= cell.width();
        painter->drawText(cell, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                          fits ? value : metrics.elidedText(value, Qt::ElideRight, cell.width()));
    };
    if (_wide) {
        const auto cells = finance_register::columns(row.width());
        // columns counts from 0, so each cell is moved to the row's left edge and given the row's
        // top and height.
        const auto place = [&row](const QRectF &cell) {
            return QRectF(row.left() + cell.left(), row.top(), cell.width(), row.height());
        };
        draw(place(cells[0]), index.data(FinanceRegisterModel::DocumentRole).toString(), text, Qt::AlignLeft, strong);
        draw(place(cells[1]), index.data(FinanceRegisterModel::DateRole).toString(), muted, Qt::AlignLeft, option.font);
        draw(place(cells[2]), index.data(FinanceRegisterModel::CounterpartyRole).toString(), text, Qt::AlignLeft,
             option.font);
        draw(place(cells[3]), index.data(FinanceRegisterModel::AmountRole).toString(), text, Qt::AlignRight,
             option.font);
        painter->setPen(t.outline());
        painter->drawLine(QPointF(row.left() + kRegisterPadX, row.bottom()), QPointF(row.right() - kRegisterPadX, row.bottom()));
    } else {
        // A card of 72 loses 10 above and below, which leaves two lines of 26: the title over the
        // date.
        const QRectF inner = row.adjusted(kRegisterPadX, 10, -kRegisterPadX, -10);
        const QString amount = index.data(FinanceRegisterModel::AmountRole).toString();
        // The amount takes its own width but at most half, so a long one cannot push out the
        // title. On a card 400 wide, inner is 368: an amount of 90 leaves 266 for the title after
        // the gap of 12, while one of 250 is cut to 184 and leaves 172.
        const qreal amountWidth = std::min(plainMetrics.horizontalAdvance(amount), inner.width() / 2);
        const QRectF left(inner.left(), inner.top(), inner.width() - amountWidth - 12, inner.height() / 2);
        draw(left, index.data(FinanceRegisterModel::CardTitleRole).toString(), text, Qt::AlignLeft, strong);
        draw(left.translated(0, inner.height() / 2), index.data(FinanceRegisterModel::DateRole).toString(), muted,
             Qt::AlignLeft, option.font);
        // This cell spans both lines, so the amount sits in the vertical middle of the card.
        draw(QRectF(inner.right() - amountWidth, inner.top(), amountWidth, inner.height()), amount, text,
             Qt::AlignRight, option.font);
        painter->setPen(t.outline());
        painter->drawLine(QPointF(row.left() + kRegisterPadX, row.bottom()), QPointF(row.right() - kRegisterPadX, row.bottom()));
    }
    painter->restore();
}

FinanceRegisterView::FinanceRegisterView(QWidget *parent)
    : QListView(parent), _delegate(new FinanceRegisterDelegate(this)) {
    setObjectName(QStringLiteral("financeRegisterRows"));
    setAccessibleName(QStringLiteral("Documents"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(_delegate);
    // Lets the view measure one row instead of all of them, which matters for long pages.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid()) Q_EMIT opened(index);
    });
}

bool FinanceRegisterView::wide() const { return _delegate->wide(); }

void FinanceRegisterView::setWide(bool wide) {
    if (wide == _delegate->wide()) return;
    // The flag has to change before the new layout, because the layout asks sizeHint, which reads
    // it.
    _delegate->setWide(wide);
    // Every row changes height: the view measures again.
    doItemsLayout();
    viewport()->update();
}

void FinanceRegisterView::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // The return keeps QListView from handling an opening key as well. Without a current row these
    // keys go to the base class, as do the arrow keys that move through the list.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        Q_EMIT opened(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

FinanceRegisterHeader::FinanceRegisterHeader(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("financeRegisterHeader"));
    const std::array<QString, 4> titles{QStringLiteral("Document"), QStringLiteral("Date"),
                                        QStringLiteral("Description / counterparty"), QStringLiteral("Amount")};
    for (size_t i = 0; i < titles.size(); ++i) {
        auto *label = new QLabel(titles[i], this);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        // The amount title is set right, as the delegate draws the amounts.
        if (i == 3) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _labels[i] = label;
    }
    setFixedHeight(32);
}

void FinanceRegisterHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages the labels, so they get their places here on each change of width. toRect
    // rounds the fractional cells to whole pixels.
    const auto cells = finance_register::columns(width());
    for (size_t i = 0; i < _labels.size(); ++i) {
        _labels[i]->setGeometry(QRectF(cells[i].left(), 0, cells[i].width(), height()).toRect());
    }
}
