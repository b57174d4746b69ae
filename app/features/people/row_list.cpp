/*
 * Paints rows from the roles of the model and turns clicks and keys into two signals, one for the
 * row and one for its end button. The button's place is computed in trailingRect() alone, which
 * painting, hit testing, the keys and the tool tip share, so the area that reacts is the area that
 * is drawn. A row is filled from both ends: the avatar takes room at the left, the end element at
 * the right, and the texts get what remains. With several columns the view works out a cell width
 * and hands it to the delegate, whose sizeHint() reports it back to the layout.
 */
#include "features/people/row_list.h"

#include "core/people/json_rows_model.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

namespace {

constexpr int kRowPadding = 10;
constexpr int kGap = 12;
// The height of the end button, and also its width when it shows a glyph instead of a word.
constexpr int kTrailingButton = 32;

QString rowTrailingText(const QModelIndex &index) { return index.data(JsonRowsModel::TrailingTextRole).toString(); }
char32_t rowTrailingGlyph(const QModelIndex &index) { return index.data(JsonRowsModel::TrailingGlyphRole).toUInt(); }
// Any value in the role means a check box, so false still gives one, drawn unchecked; only an
// invalid variant means none.
bool rowHasCheck(const QModelIndex &index) { return index.data(JsonRowsModel::CheckedRole).isValid(); }

// The text of up to `lines` lines in the width, the last cut with an ellipsis.
QStringList rowWrapped(const QString &text, const QFont &font, int width, int lines) {
    QStringList shown;
    if (text.isEmpty() || width <= 0) return shown;
    const QFontMetrics metrics(font);
    QString rest = text;
    // QTextLayout breaks a line at the Unicode line separator but not at a newline character. One
    // character replaces one, so the positions the layout reports fit this string.
    rest.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(rest, font);
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    layout.beginLayout();
    int start = 0;
    while (shown.size() < lines) {
        QTextLine line = layout.createLine();
        // No valid line is left once the text is used up, so a short text gives fewer entries than
        // allowed.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // The last permitted line is given all the remaining text, so that elidedText() has
        // something to cut. With two lines allowed and a text that would wrap into four, the
        // second entry is made of lines two to four, joined by spaces and cut at the width.
        if (shown.size() == lines - 1 && end < rest.size()) {
            shown << metrics.elidedText(rest.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                        Qt::ElideRight, width);
        } else {
            // The length of a line includes the space or separator it was broken at, which
            // trimmed() removes.
            shown << rest.mid(line.textStart(), line.textLength()).trimmed();
        }
        start = end;
    }
    layout.endLayout();
    (void)start;
    return shown;
}

} // namespace

RowDelegate::RowDelegate(int avatarSize, QObject *parent) : QStyledItemDelegate(parent), _avatarSize(avatarSize) {}

void RowDelegate::setRowMetrics(int avatarSize, int minHeight) {
    _avatarSize = avatarSize;
    _minHeight = minHeight;
}

// Centred vertically: in a row 56 high, an avatar of 36 starts 10 below the top.
QRect RowDelegate::avatarRect(const QRect &row) const {
    return QRect(row.left() + kRowPadding, row.top() + (row.height() - _avatarSize) / 2, _avatarSize, _avatarSize);
}

QRect RowDelegate::trailingRect(const QRect &row, const QModelIndex &index) const {
    // The empty rectangle stands for "no button": it contains no point, so hit tests fail without
    // a check of their own. A word or glyph in a row without this role is decoration and cannot be
    // clicked.
    if (!index.data(JsonRowsModel::TrailingButtonRole).toBool()) return {};
    const QString text = rowTrailingText(index);
    int width = kTrailingButton;
    // The text is centred in the button, so the 28 extra pixels give 14 on each side; a word 30
    // wide makes a button 58 wide.
    if (!text.isEmpty()) width = QFontMetrics(QFont()).horizontalAdvance(text) + 28;
    return QRect(row.right() - kRowPadding - width, row.top() + (row.height() - kTrailingButton) / 2, width,
                 kTrailingButton);
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QFontMetrics metrics(option.font);
    // An empty subtitle takes no line at all, while a line count of 0 beside a real subtitle is
    // read as one line.
    const int lines = index.data(JsonRowsModel::SubtitleRole).toString().isEmpty()
                          ? 0
                          : qMax(1, index.data(JsonRowsModel::SubtitleLinesRole).toInt());
    // Room is kept for all the subtitle lines allowed, even if the text turns out to need fewer.
    // With a font height of 16 and two subtitle lines this is 16 * 3 + 4 = 52; the padding makes
    // it 72, which is above the default least height of 56.
    const int textHeight = metrics.height() * (1 + lines) + 4;
    return QSize(_cellWidth > 0 ? _cellWidth : 200, qMax(_minHeight, qMax(textHeight, _avatarSize) + 2 * kRowPadding));
}

// The end element is drawn before the texts because its width decides where they must stop. The
// painter is shared with the other rows, so save() and restore() bracket all changes to pen, brush
// and font.
void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &look = theme::of(option.widget);
    const auto &colors = look.colors;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool current = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    const bool highlighted = index.data(JsonRowsModel::HighlightedRole).toBool();
    if (highlighted || hovered || current) {
        QColor tint = QColor::fromRgba(colors.primary);
        // The tints do not add up, the strongest reason wins: a highlighted row that is also
        // current and under the mouse gets 0.12.
        tint.setAlphaF(highlighted ? 0.12 : current ? 0.09 : 0.05);
        painter->fillRect(row, tint);
    }
    // A thin line between rows.
    QColor line = QColor::fromRgba(colors.outlineVariant);
    painter->fillRect(QRect(row.left() + kRowPadding, row.bottom(), row.width() - 2 * kRowPadding, 1), line);

    int left = row.left() + kRowPadding;
    const QString avatarName = index.data(JsonRowsModel::AvatarNameRole).toString();
    // Without a name no room is kept for the avatar and the text starts at the padding. With an
    // avatar of 36 it starts 10 + 36 + 12 = 58 from the row's left edge.
    if (!avatarName.isEmpty()) {
        avatar::Look face;
        face.name = avatarName;
        face.group = index.data(JsonRowsModel::GroupRole).toBool();
        face.desktop = look.desktop;
        avatar::paint(*painter, avatarRect(row), face, look);
        left += _avatarSize + kGap;
    }

    int right = row.right() - kRowPadding;
    const bool enabled = index.data(JsonRowsModel::TrailingEnabledRole).toBool();
    const QColor muted = QColor::fromRgba(colors.onSurfaceVariant);
    const QColor text = QColor::fromRgba(colors.onSurface);
    const QString trailingText = rowTrailingText(index);
    const char32_t glyph = rowTrailingGlyph(index);
    const QRect button = trailingRect(row, index);
    // A row shows one end element at most, in this order: button, check box, plain word, plain
    // glyph. Each branch moves the right limit of the texts past what it drew.
    if (!button.isEmpty()) {
        QColor edge = QColor::fromRgba(colors.outline);
        if (!enabled) edge.setAlphaF(0.4);
        if (!trailingText.isEmpty()) {
            painter->setPen(QPen(edge, 1));
            painter->setBrush(Qt::NoBrush);
            // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing
            // does not smear it over two pixels.
            painter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            QColor label = QColor::fromRgba(colors.primary);
            if (!enabled) label = muted;
            painter->setPen(label);
            painter->drawText(button, Qt::AlignCenter, trailingText);
        } else if (glyph) {
            QColor color = muted;
            if (!enabled) color.setAlphaF(0.4);
            icons::paint(*painter, glyph, QRectF(button).adjusted(6, 6, -6, -6), color);
        }
        right = button.left() - kGap;
    } else if (rowHasCheck(index)) {
        const bool checked = index.data(JsonRowsModel::CheckedRole).toBool();
        const QRectF box(right - 18, row.top() + (row.height() - 18) / 2.0, 18, 18);
        painter->setPen(QPen(checked ? QColor::fromRgba(colors.primary) : muted, 1.5));
        painter->setBrush(checked ? QColor::fromRgba(colors.primary) : QColor(Qt::transparent));
        painter->drawRoundedRect(box, 3, 3);
        if (checked) icons::paint(*painter, icons::kCheckmark, box.adjusted(2, 2, -2, -2), QColor::fromRgba(colors.onPrimary));
        right = static_cast<int>(box.left()) - kGap;
    } else if (!trailingText.isEmpty()) {
        painter->setPen(muted);
        const int width = option.fontMetrics.horizontalAdvance(trailingText);
        painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                          trailingText);
        right -= width + kGap;
    } else if (glyph) {
        icons::paint(*painter, glyph, QRectF(right - 18, row.top() + (row.height() - 18) / 2.0, 18, 18), muted);
        right -= 18 + kGap;
    }

    // In a very narrow row the two ends can meet or cross; the width is then 0 and rowWrapped()
    // returns no lines.
    const int width = qMax(0, right - left);
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width);
    const QString subtitleText = index.data(JsonRowsModel::SubtitleRole).toString();
    // The same lower limit of one line as in sizeHint(), so no more lines are drawn than the
    // height was reckoned for.
    const QStringList subtitle =
        rowWrapped(subtitleText, option.font, width, qMax(1, index.data(JsonRowsModel::SubtitleLinesRole).toInt()));
    const int lineHeight = option.fontMetrics.height();
    // Uses the lines really produced, so a short subtitle stays centred in a row sized for more. A
    // title of 17 and one line of 16 in a row of 73 start at (73 - 33) / 2 = 20.
    const int total = titleMetrics.height() + lineHeight * static_cast<int>(subtitle.size());
    int y = row.top() + (row.height() - total) / 2;
    painter->setFont(titleFont);
    painter->setPen(text);
    painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += titleMetrics.height();
    painter->setFont(option.font);
    painter->setPen(muted);
    for (const QString &lineText : subtitle) {
        painter->drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, lineText);
        y += lineHeight;
    }
    painter->restore();
}

RowListView::RowListView(int avatarSize, QWidget *parent) : QListView(parent), _delegate(new RowDelegate(avatarSize, this)) {
    setItemDelegate(_delegate);
    setMouseTracking(true);
    // Subtitle line counts differ from row to row. With uniform sizes the view would use one row's
    // height for all.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hover events on the viewport tell the view which row is under the mouse, and from that the
    // delegate gets the State_MouseOver it tints by.
    viewport()->setAttribute(Qt::WA_Hover);
}

void RowListView::setColumns(int columns) {
    // Zero or a negative number means one column, which also keeps the division in fitCells()
    // valid.
    columns = qMax(1, columns);
    if (columns == _columns) return;
    _columns = columns;
    // Side by side the rows flow left to right and wrap; each asks for its column's width.
    setFlow(columns > 1 ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(columns > 1);
    setResizeMode(columns > 1 ? QListView::Adjust : QListView::Fixed);
    // The cells are cut to fit the viewport, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(columns > 1 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    fitCells();
}

void RowListView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    fitCells();
}

void RowListView::fitCells() {
    // Rows flowing left to right are laid out in the viewport less the room of a vertical scroll
    // bar that may come, and wrap a row that reaches its end (as the view does): the cells share
    // that width less a pixel.
    int room = maximumViewportSize().width();
    // Scroll bars that float over the content report an overlap and take no room, so only the
    // other kind is subtracted.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, verticalScrollBar())) {
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    }
    // For 800 pixels, a scroll bar of 16 and three columns: (784 - 1) / 3 = 261, and three cells
    // take 783, just short of the 784 at which the row would wrap. One column gives 0, which
    // leaves the width to the view.
    const int width = _columns > 1 ? qMax(0, room - 1) / _columns : 0;
    // Laying out can show or hide the scroll bar, which resizes the viewport and leads back here.
    // The width is taken from the size without scroll bars, so it comes out the same and the
    // repetition ends.
    if (width == _delegate->cellWidth()) return;
    _delegate->setCellWidth(width);
    doItemsLayout();
}

QPoint RowListView::trailingCenter(const QModelIndex &index) const {
    return _delegate->trailingRect(visualRect(index), index).center();
}

void RowListView::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return;
    const QRect trailing = _delegate->trailingRect(visualRect(index), index);
    if (trailing.contains(at)) {
        // A click on a disabled button is swallowed and not passed on as a click on the row, so a
        // greyed-out button never opens the record.
        if (index.data(JsonRowsModel::TrailingEnabledRole).toBool()) Q_EMIT trailingActivated(index);
        return;
    }
    Q_EMIT rowActivated(index);
}

void RowListView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT rowActivated(index);
        return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    // A row without an end button leaves the menu key to the base class; a disabled button uses
    // the key up without a signal.
    if (index.isValid() && menuKey && !_delegate->trailingRect(visualRect(index), index).isEmpty()) {
        if (index.data(JsonRowsModel::TrailingEnabledRole).toBool()) Q_EMIT trailingActivated(index);
        return;
    }
    QListView::keyPressEvent(event);
}

bool RowListView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip && !_trailingTip.isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QRect trailing = index.isValid() ? _delegate->trailingRect(visualRect(index), index) : QRect();
        if (trailing.contains(help->pos())) {
            // Given the button's rectangle, Qt hides the tip as soon as the pointer leaves the
            // button.
            QToolTip::showText(help->globalPos(), _trailingTip, viewport(), trailing);
            return true;
        }
    }
    return QListView::viewportEvent(event);
}
