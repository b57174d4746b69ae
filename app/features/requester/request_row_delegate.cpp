/*
 * Measures and paints the rows of a requests list without making a widget for each. sizeHint adds
 * up the heights of the same blocks that paint draws from top to bottom, so a change to one needs
 * the same change in the other, or rows are cut off or left with gaps. Both take their fonts from
 * one cache, and both use ladder(), which only measures when it has no painter. Theme, text scale
 * and, for a scroll area, the row width come from the view.
 */
#include "features/requester/request_row_delegate.h"

#include "core/requester/requester_area.h"
#include "core/requester/requester_rows_model.h"
#include "features/requester/request_ladder.h"
#include "features/requester/request_status.h"
#include "ui/icons.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kMarginX = 16;  // the card inside the row
constexpr qreal kMarginY = 5;
constexpr qreal kPadding = 14;  // the text inside the card
constexpr qreal kLineGap = 4;
constexpr qreal kLadderGap = 10; // above the ladder
// The mark size and the two entry gaps repeat the 16, 16 and 12 of RequestLadder, so that the
// painted ladder looks like the widget; change them together.
constexpr qreal kMark = 16;
constexpr qreal kEntryGap = 16;  // between ladder entries of a line
constexpr qreal kEntryLineGap = 12;
constexpr qreal kFactGap = 12;

// The 6 is the space between mark and text. Texts 80 and 110 wide give 16 + 6 + 110 = 132.
qreal entryWidth(const request_ladder::Entry &entry, const QFontMetricsF &metrics) {
    return kMark + 6 + std::max(metrics.horizontalAdvance(entry.first), metrics.horizontalAdvance(entry.second));
}

// The role holds each level as a variant map, so this goes through the text overload. A map
// without "decided_at" gives an invalid variant and so no date; the entry is compact, which leaves
// the date out in either case.
request_ladder::Entry entryOf(const QVariant &level) {
    const QVariantMap values = level.toMap();
    const QVariant decided = values.value(QStringLiteral("decided_at"));
    return request_ladder::entry(values.value(QStringLiteral("level")).toString(), values.value(QStringLiteral("name")).toString(),
                                 values.value(QStringLiteral("status")).toString(),
                                 decided.isValid() ? std::optional<QString>(decided.toString()) : std::nullopt, true);
}

} // namespace

int RequestRowDelegate::rowWidth(const QStyleOptionViewItem &option) const {
    // The rows take the viewport's width; the option's rectangle is not always set when measuring.
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(_view)) return area->viewport()->width();
    // Used when the view is not a scroll area.
    return option.rect.width();
}

// The view is also the QObject parent and deletes the delegate with it, so the stored pointer does
// not go stale first.
RequestRowDelegate::RequestRowDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

const RequestRowDelegate::Fonts &RequestRowDelegate::fonts() const {
    const theme::Theme &t = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    // The cache is keyed by text scale and dark mode alone. Empty metrics mark a cache never
    // filled, which matters because the starting values of the key could match a real theme. The
    // returned reference is to the member itself, so a later rebuild changes it in place.
    if (_fonts.scale == scale && _fonts.dark == t.isDark() && _fonts.numberMetrics) return _fonts;
    _fonts.scale = scale;
    _fonts.dark = t.isDark();
    _fonts.number = theme::font(t.text.labelMedium, scale);
    _fonts.title = theme::font(t.text.titleSmall.withWeight(600), scale);
    _fonts.subject = theme::font(t.text.bodyMedium, scale);
    _fonts.facts = theme::font(t.text.bodySmall, scale);
    _fonts.strong = theme::font(t.text.bodySmall.withWeight(600), scale);
    _fonts.ladder = theme::font(t.text.bodySmall.withSize(12), scale);
    // Each metrics object is built from its font, so the fonts above must be set first. They are
    // optional because QFontMetricsF has no default constructor.
    _fonts.numberMetrics.emplace(_fonts.number);
    _fonts.titleMetrics.emplace(_fonts.title);
    _fonts.subjectMetrics.emplace(_fonts.subject);
    _fonts.factsMetrics.emplace(_fonts.facts);
    _fonts.strongMetrics.emplace(_fonts.strong);
    _fonts.ladderMetrics.emplace(_fonts.ladder);
    return _fonts;
}

// Places entries left to right and wraps like text. With width 300, line height 15 and entries
// 132, 120 and 110 wide, the first two start at x 0 and 148; the third would start at 284 and end
// at 394, so it moves to x 0, y 30 + 12 = 42, and the result is 72. Measuring and drawing share
// this loop, so they wrap alike for equal widths.
qreal RequestRowDelegate::ladder(const QVariantList &levels, qreal width, QPainter *painter, QPointF origin) const {
    if (levels.isEmpty()) return 0;
    const Fonts &f = fonts();
    const QFontMetricsF &metrics = *f.ladderMetrics;
    const qreal lineHeight = metrics.height();
    const qreal entryHeight = std::max(kMark, 2 * lineHeight);
    const theme::Theme *t = painter ? &theme::of(_view) : nullptr;
    qreal x = 0;
    qreal y = 0;
    for (const QVariant &level : levels) {
        const request_ladder::Entry entry = entryOf(level);
        // An entry wider than the whole line is held to the line's width and its texts are elided,
        // so it always fits once it starts a line.
        const qreal w = std::min(entryWidth(entry, metrics), width);
        if (x > 0 && x + w > width) {
            x = 0;
            y += entryHeight + kEntryLineGap;
        }
        if (painter) {
            const QPointF at = origin + QPointF(x, y);
            icons::paint(*painter, entry.mark, QRectF(at, QSizeF(kMark, kMark)), request_ladder::markColor(entry, *t));
            painter->setFont(f.ladder);
            painter->setPen(t->color(t->colors.onSurface));
            const qreal textX = at.x() + kMark + 6;
            // Takes mark and space off again. Both callers pass a width of at least 120, which
            // keeps this from going below zero.
            const qreal textWidth = w - kMark - 6;
            painter->drawText(QRectF(textX, at.y(), textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(entry.first, Qt::ElideRight, textWidth));
            painter->setPen(t->muted());
            painter->drawText(QRectF(textX, at.y() + lineHeight, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(entry.second, Qt::ElideRight, textWidth));
        }
        x += w + kEntryGap;
    }
    // y is the top of the last line, so no gap is counted after it.
    return y + entryHeight;
}

// Example with a number line of 16, a title of 20, facts of 16, no subject and no ladder: 10 + 28
// for margins and padding, then 16 + 4 + 20 + 4 + 16, makes 98.
QSize RequestRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Fonts &f = fonts();
    qreal height = 2 * kMarginY + 2 * kPadding;
    height += f.numberMetrics->height() + kLineGap + f.titleMetrics->height() + kLineGap;
    // An empty subject takes no height, not even its gap, just as paint skips it.
    if (!index.data(RequesterRowsModel::SubjectRole).toString().isEmpty()) height += f.subjectMetrics->height() + kLineGap;
    height += f.strongMetrics->height();
    const QVariantList levels = index.data(RequesterRowsModel::LadderRole).toList();
    if (!levels.isEmpty()) {
        // A row 400 wide leaves 400 - 32 - 28 = 340 for the ladder. This has to agree with the
        // inner width in paint, including the minimum of 120, or the ladder could wrap onto a line
        // that was not measured.
        const qreal inner = std::max<qreal>(rowWidth(option) - 2 * kMarginX - 2 * kPadding, 120);
        height += kLadderGap + ladder(levels, inner, nullptr, {});
    }
    // Rounded up, since cutting a fraction off would clip the last line.
    return {std::max(rowWidth(option), 200), int(std::ceil(height))};
}

void RequestRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    // The view uses one painter for many rows, so the pen, font and render hint set here are
    // undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The returned rectangle is the base for everything below; content is placed from it and not
    // from the option's rectangle.
    const QRectF card = row_card::paint(painter, option, _view, kMarginX, kMarginY);

    const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    qreal y = inner.top();

    // The number, and the status chip at the right.
    const QString status = index.data(RequesterRowsModel::StatusRole).toString();
    const QString label = requester::requesterStatus(status);
    const QFontMetricsF &chipMetrics = *f.numberMetrics;
    const qreal chipHeight = chipMetrics.height();
    // The 16 leaves 8 on each side of the centred label. Half the height as corner radius makes
    // the ends fully round.
    const qreal chipWidth = chipMetrics.horizontalAdvance(label) + 16;
    const QRectF chip(inner.right() - chipWidth, y, chipWidth, chipHeight);
    const QColor chipColor = request_status::color(status, t);
    QColor chipFill = chipColor;
    chipFill.setAlphaF(0.08);
    QPainterPath chipPath;
    chipPath.addRoundedRect(chip, chipHeight / 2, chipHeight / 2);
    painter->fillPath(chipPath, chipFill);
    painter->setFont(f.number);
    painter->setPen(chipColor);
    painter->drawText(chip, Qt::AlignCenter, label);
    painter->setPen(t.muted());
    // The number gives way to the chip: with 300 inside and a chip of 66 it gets 300 - 66 - 8 =
    // 226. The floor of 0 covers a chip that fills the line.
    const qreal numberWidth = std::max<qreal>(0, chip.left() - inner.left() - 8);
    painter->drawText(QRectF(inner.left(), y, numberWidth, chipHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      chipMetrics.elidedText(index.data(RequesterRowsModel::NumberRole).toString(), Qt::ElideRight, numberWidth));
    y += chipHeight + kLineGap;

    // The title, then the subject.
    painter->setFont(f.title);
    painter->setPen(t.color(t.colors.onSurface));
    painter->drawText(QRectF(inner.left(), y, inner.width(), f.titleMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                      f.titleMetrics->elidedText(index.data(RequesterRowsModel::TitleRole).toString(), Qt::ElideRight, inner.width()));
    y += f.titleMetrics->height() + kLineGap;
    const QString subject = index.data(RequesterRowsModel::SubjectRole).toString();
    if (!subject.isEmpty()) {
        painter->setFont(f.subject);
        painter->setPen(t.muted());
        painter->drawText(QRectF(inner.left(), y, inner.width(), f.subjectMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                          f.subjectMetrics->elidedText(subject, Qt::ElideRight, inner.width()));
        y += f.subjectMetrics->height() + kLineGap;
    }

    // The facts, one after another; what does not fit is cut with an ellipsis.
    struct Fact {
        QString text;
        // Points into the font cache, a member that outlives this list.
        const QFont *font;
        const QFontMetricsF *metrics;
        QColor color;
    };
    // The order is also the priority: facts are placed from the left, so in a narrow row the last
    // ones are cut or dropped first.
    QList<Fact> facts{{index.data(RequesterRowsModel::FactsRole).toString(), &f.facts, &*f.factsMetrics, t.muted()}};
    const QString total = index.data(RequesterRowsModel::TotalRole).toString();
    if (!total.isEmpty()) facts.append({total, &f.strong, &*f.strongMetrics, t.color(t.colors.onSurface)});
    if (index.data(RequesterRowsModel::ContinueRole).toBool())
        facts.append({QStringLiteral("Continue draft"), &f.strong, &*f.strongMetrics, t.color(t.colors.primary)});
    const QString changes = index.data(RequesterRowsModel::ChangesRole).toString();
    if (!changes.isEmpty()) facts.append({changes, &f.facts, &*f.factsMetrics, t.muted()});
    // One height for the whole line, whichever font a fact uses, and the one sizeHint counts.
    const qreal factsHeight = f.strongMetrics->height();
    qreal x = inner.left();
    for (const Fact &fact : facts) {
        // With 300 inside and a first fact 120 wide, the second starts at 132 and has 168 left.
        // Once nothing is left, the remaining facts are not drawn.
        const qreal room = inner.right() - x;
        if (room <= 0) break;
        painter->setFont(*fact.font);
        painter->setPen(fact.color);
        const QString shown = fact.metrics->elidedText(fact.text, Qt::ElideRight, room);
        painter->drawText(QRectF(x, y, room, factsHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Advances by the text as shown, after eliding, not by its full length.
        x += fact.metrics->horizontalAdvance(shown) + kFactGap;
    }
    y += factsHeight;

    const QVariantList levels = index.data(RequesterRowsModel::LadderRole).toList();
    // The gap above the ladder is added to the origin here because sizeHint counts it outside
    // ladder(). The returned height is not needed, as nothing is drawn below.
    if (!levels.isEmpty()) ladder(levels, std::max<qreal>(inner.width(), 120), painter, QPointF(inner.left(), y + kLadderGap));
    painter->restore();
}
