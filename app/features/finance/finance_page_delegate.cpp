/*
 * Paints one page card from the model's glyph, pinned and title roles, and tells the list how
 * large a cell is. The pin's place is computed by one static function, which the grid also uses to
 * test clicks, so the drawn pin and its click area cannot drift apart. Title font and metrics are
 * cached between paints.
 */
#include "features/finance/finance_page_delegate.h"

#include "core/finance/finance_icon.h"
#include "core/finance/finance_pages_model.h"
#include "ui/icons.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCardPadding = 14;
constexpr qreal kGlyphTile = 36;
constexpr qreal kTileGlyph = 20;
constexpr qreal kPinSize = 28;
constexpr qreal kTitleGap = 12;
constexpr int kTitleLines = 3;

} // namespace

FinancePageDelegate::FinancePageDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

const FinancePageDelegate::Fonts &FinancePageDelegate::fonts() const {
    const qreal scale = theme::textScale(_view);
    // The cache holds until the text scale changes. The empty metrics force the first call to fill
    // it, and the metrics are optional because QFontMetricsF has no default constructor.
    if (_fonts.scale == scale && _fonts.titleMetrics) return _fonts;
    const theme::Theme &t = theme::of(_view);
    _fonts.scale = scale;
    _fonts.title = theme::font(t.text.titleSmall.withWeight(600), scale);
    _fonts.titleMetrics.emplace(_fonts.title);
    return _fonts;
}

QRectF FinancePageDelegate::pinRect(const QRect &cell) {
    // For a cell of 240 × 110 at the origin the card runs from 7,7 to 233,103, and the pin is the
    // 28 square at x = 233 − 7 − 28 = 198, y = 7 + 7 = 14.
    const QRectF card = QRectF(cell).adjusted(kInset, kInset, -kInset, -kInset);
    return {card.right() - kCardPadding / 2 - kPinSize, card.top() + kCardPadding / 2, kPinSize, kPinSize};
}

QSize FinancePageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // A card fills its grid cell: a wider hint would lay each card over the next one and the last
    // past the row's end.
    const auto *list = qobject_cast<const QListView *>(_view);
    // The 240 serves a view that is no list or has no grid size yet.
    const int width = list && list->gridSize().isValid() ? list->gridSize().width() : 240;
    return {width, kCardHeight + 2 * kInset};
}

void FinancePageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    // Clip, font and pen are changed below; without the matching restore they would carry over to
    // the next card painted.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = row_card::paint(painter, option, _view, kInset, kInset);
    const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);

    // The glyph in its tinted square.
    const QRectF tile(inner.left(), inner.top(), kGlyphTile, kGlyphTile);
    QColor tint = t.color(t.colors.primary);
    tint.setAlphaF(0.12);
    QPainterPath square;
    square.addRoundedRect(tile, 8, 8);
    painter->fillPath(square, tint);
    const auto glyph = char32_t(index.data(FinancePagesModel::GlyphRole).toUInt());
    icons::paint(*painter, glyph, QRectF(tile.center().x() - kTileGlyph / 2, tile.center().y() - kTileGlyph / 2, kTileGlyph, kTileGlyph),
                 t.color(t.colors.primary));

    const bool pinned = index.data(FinancePagesModel::PinnedRole).toBool();
    // The pin glyph is 20 wide inside its 28 square, so the clickable area reaches 4 beyond it on
    // each side.
    icons::paint(*painter, pinned ? finance::kPinnedGlyph : finance::kUnpinnedGlyph, pinRect(option.rect).adjusted(4, 4, -4, -4),
                 pinned ? t.color(t.colors.primary) : t.muted());

    const qreal left = tile.right() + kTitleGap;
    // The title takes what the tile and the pin leave. In a 240 cell it starts at 7 + 14 + 36 + 12
    // = 69 and ends 6 before the pin, so it is 198 − 6 − 69 = 123 wide. The lower bound keeps a
    // very narrow card from giving a negative width.
    const qreal width = std::max<qreal>(0, card.right() - kCardPadding / 2 - kPinSize - kTitleGap / 2 - left);
    // The smaller of three lines and the card's inner height, 96 − 28 = 68. Longer titles are cut
    // off by the clip, without an ellipsis.
    const qreal height = std::min(inner.height(), f.titleMetrics->lineSpacing() * kTitleLines);
    painter->setFont(f.title);
    painter->setPen(t.color(t.colors.onSurface));
    painter->setClipRect(QRectF(left, inner.top(), width, height));
    painter->drawText(QRectF(left, inner.top(), width, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(FinancePagesModel::TitleRole).toString());
    painter->restore();
}
