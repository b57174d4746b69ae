/*
 * Draws and measures the agreement rows. sizeHint and paint build on the same margins and the same
 * cached fonts and metrics, so the height reserved for a row matches what is drawn in it; a change
 * to the one needs the same change in the other. The model index supplies the texts and the state,
 * while the view supplies theme, text scale and width.
 */
#include "features/agreements/agreement_row_delegate.h"

#include "core/agreements/agreements_model.h"
#include "ui/icons.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <cmath>

namespace {

constexpr qreal kMarginX = 16; // the card inside the row
constexpr qreal kMarginY = 5;
constexpr qreal kPadding = 14; // the content inside the card
constexpr qreal kIcon = 24;
constexpr qreal kArrow = 16;
constexpr qreal kGap = 12;
constexpr qreal kLineGap = 4;

} // namespace

AgreementRowDelegate::AgreementRowDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

const AgreementRowDelegate::Fonts &AgreementRowDelegate::fonts() const {
    const theme::Theme &t = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    // The metrics are empty until the first call, which forces the first build. Later calls reuse
    // the result until the scale or the dark flag differs; a rebuild then overwrites the object
    // that earlier returned references point to.
    if (_fonts.scale == scale && _fonts.dark == t.isDark() && _fonts.titleMetrics) return _fonts;
    _fonts.scale = scale;
    _fonts.dark = t.isDark();
    _fonts.title = theme::font(t.text.titleSmall.withWeight(600), scale);
    _fonts.detail = theme::font(t.text.bodySmall, scale);
    _fonts.titleMetrics.emplace(_fonts.title);
    _fonts.detailMetrics.emplace(_fonts.detail);
    return _fonts;
}

QSize AgreementRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const Fonts &f = fonts();
    const qreal height = 2 * kMarginY + 2 * kPadding + f.titleMetrics->height() + kLineGap + f.detailMetrics->height();
    int width = option.rect.width();
    // The viewport leaves out the scroll bars, so its width is what a row can really fill.
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(_view)) width = area->viewport()->width();
    // The icon sets the floor: 10 + 28 + 24 = 62. With text heights of 20 and 16 the text wins, at
    // 10 + 28 + 20 + 4 + 16 = 78.
    return {std::max(width, 200), int(std::ceil(std::max(height, 2 * kMarginY + 2 * kPadding + kIcon)))};
}

void AgreementRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = row_card::paint(painter, option, _view, kMarginX, kMarginY);

    const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const bool awaiting = index.data(AgreementsModel::AwaitingRole).toBool();
    icons::paint(*painter, awaiting ? icons::kEditForm : icons::kCheckCircle,
                 QRectF(inner.left(), inner.center().y() - kIcon / 2, kIcon, kIcon), t.color(t.colors.primary));
    icons::paint(*painter, icons::kChevronRight, QRectF(inner.right() - kArrow, inner.center().y() - kArrow / 2, kArrow, kArrow),
                 t.muted());
    const qreal left = inner.left() + kIcon + kGap;
    // With inner running from 30 to 370, left is 66 and the text gets 370 - 16 - 12 - 66 = 276. A
    // very narrow card gives 0, not a negative width.
    const qreal width = std::max<qreal>(0, inner.right() - kArrow - kGap - left);
    painter->setFont(f.title);
    painter->setPen(t.color(t.colors.onSurface));
    painter->drawText(QRectF(left, inner.top(), width, f.titleMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                      f.titleMetrics->elidedText(index.data(AgreementsModel::TitleRole).toString(), Qt::ElideRight, width));
    painter->setFont(f.detail);
    painter->setPen(t.muted());
    painter->drawText(QRectF(left, inner.top() + f.titleMetrics->height() + kLineGap, width, f.detailMetrics->height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      f.detailMetrics->elidedText(index.data(AgreementsModel::DetailRole).toString(), Qt::ElideRight, width));
    painter->restore();
}
