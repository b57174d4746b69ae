/*
 * Measures and paints the rows of the employee records list, choosing the layout from the kind the
 * model gives for each index. Empty rows and expanded cards are meant to hold a real widget:
 * sizeHint() then asks that widget for its height and paint() leaves the row alone. For the other
 * rows, sizeHint() and the paint methods repeat the same arithmetic over shared constants, cached
 * fonts and wrapped(), so a layout change must be made on both sides or text gets cut off.
 * Measuring takes its width from the viewport, painting from the row's rectangle.
 */
#include "features/employee/employee_record_delegate.h"

#include "features/employee/employee_record_card.h"
#include "features/employee/employee_record_model.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Kind = EmployeeRecordModel::Kind;

// Taken from EmployeeRecordCard so that a card keeps its frame and padding when it switches
// between painted and widget form.
constexpr qreal kMarginX = EmployeeRecordCard::kMarginX;
constexpr qreal kMarginY = EmployeeRecordCard::kMarginY;
constexpr qreal kPadding = EmployeeRecordCard::kPadding;
constexpr qreal kLineGap = 4;
constexpr qreal kHeadingTop = 16;
constexpr qreal kHeadingBottom = 6;
constexpr qreal kChevron = 20;
constexpr qreal kPayslipIcon = 24;
constexpr qreal kCellPadding = 10;
constexpr qreal kBenefitGap = 12; // between narrow benefit cards
constexpr auto kBlank = "—";

Kind kindOf(const QModelIndex &index) { return Kind(index.data(EmployeeRecordModel::KindRole).toInt()); }

// Tells which rows should have an index widget, not whether one is already set; callers check
// indexWidget() as well.
bool holdsWidget(const QModelIndex &index) {
    const Kind kind = kindOf(index);
    return kind == Kind::Empty || (kind == Kind::Card && index.data(EmployeeRecordModel::ExpandedRole).toBool());
}

// Used for table cells only. The narrow benefit card leaves out an empty description instead of
// showing a dash.
QString cell(const QString &text) { return text.isEmpty() ? QString::fromUtf8(kBlank) : text; }

// The three columns of the benefits table in the ratio 2 : 3 : 4.
std::array<QRectF, 3> columns(const QRectF &inner) {
    // 2 + 3 + 4 makes 9 units. An inner width of 900 gives columns of 200, 300 and 400, starting
    // at 0, 200 and 500 from the left.
    const qreal unit = inner.width() / 9;
    return {QRectF(inner.left(), inner.top(), 2 * unit, inner.height()),
            QRectF(inner.left() + 2 * unit, inner.top(), 3 * unit, inner.height()),
            QRectF(inner.left() + 5 * unit, inner.top(), 4 * unit, inner.height())};
}

} // namespace

EmployeeRecordDelegate::EmployeeRecordDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), _view(view) {}

// Returns the cached fonts and metrics, rebuilding them when the text scale or the dark setting
// has changed. The titleMetrics test covers the first call, when nothing is filled yet. A font
// that came to depend on anything else would need that added to the test, or stale metrics would
// be used.
const EmployeeRecordDelegate::Fonts &EmployeeRecordDelegate::fonts() const {
    const theme::Theme &t = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    if (_fonts.scale == scale && _fonts.dark == t.isDark() && _fonts.titleMetrics) return _fonts;
    _fonts.scale = scale;
    _fonts.dark = t.isDark();
    _fonts.heading = theme::font(t.text.titleMedium.withWeight(600), scale);
    _fonts.title = theme::font(t.text.titleSmall.withWeight(600), scale);
    _fonts.subtitle = theme::font(t.text.bodySmall, scale);
    _fonts.strong = theme::font(t.text.bodyMedium.withWeight(600), scale);
    _fonts.body = theme::font(t.text.bodyMedium, scale);
    _fonts.value = theme::font(t.text.bodyMedium.withSize(18).withWeight(600), scale);
    // Metrics belong to the font they were made from, so each is replaced together with its font.
    _fonts.headingMetrics.emplace(_fonts.heading);
    _fonts.titleMetrics.emplace(_fonts.title);
    _fonts.subtitleMetrics.emplace(_fonts.subtitle);
    _fonts.strongMetrics.emplace(_fonts.strong);
    _fonts.bodyMetrics.emplace(_fonts.body);
    _fonts.valueMetrics.emplace(_fonts.value);
    return _fonts;
}

// The floor of 200 keeps the columns usable in a very narrow viewport. At 200, the benefits table
// has 200 - 32 - 20 = 148 inside, so its first column is about 32.9 wide and 22.9 after padding,
// still above the minimum in wrapped().
int EmployeeRecordDelegate::rowWidth() const { return std::max(_view->viewport()->width(), 200); }

// Height of the text when wrapped to the width. Empty text still counts as one line, and the huge
// rectangle height leaves room for any number of lines. The floor of 20 keeps the wrapping width
// positive.
qreal EmployeeRecordDelegate::wrapped(const QFontMetricsF &metrics, const QString &text, qreal width) {
    if (text.isEmpty()) return metrics.height();
    return metrics.boundingRect(QRectF(0, 0, std::max<qreal>(width, 20), 1e6), Qt::TextWordWrap, text).height();
}

QSize EmployeeRecordDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    const int width = rowWidth();
    // Until the view has a widget for such a row, the switch below supplies the height: 120 for
    // Empty, and the collapsed height for an expanded card.
    if (holdsWidget(index)) {
        if (QWidget *widget = _view->indexWidget(index)) {
            const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
            // A row is at least 1 high, even if its widget reports zero.
            return {width, std::max(height, 1)};
        }
    }
    const Fonts &f = fonts();
    qreal height = 0;
    switch (kindOf(index)) {
    case Kind::Heading:
        height = kHeadingTop + f.headingMetrics->height() + kHeadingBottom;
        break;
    case Kind::Card:
        // Margins and padding come to 2 * 5 + 2 * 14 = 38. A title 17 high gives a row of 55, and
        // a subtitle 14 high adds 4 + 14, making 73.
        height = 2 * kMarginY + 2 * kPadding + f.titleMetrics->height();
        if (!index.data(EmployeeRecordModel::SubtitleRole).toString().isEmpty())
            height += kLineGap + f.subtitleMetrics->height();
        break;
    case Kind::Payslip:
        // A payslip reserves all three lines even when its subtitle is empty, and paintCard()
        // steps over the blank line to match.
        height = 2 * kMarginY + 2 * kPadding + f.titleMetrics->height() + kLineGap + f.subtitleMetrics->height() + kLineGap +
                 f.strongMetrics->height();
        break;
    case Kind::BenefitHeader:
        height = 2 * kCellPadding + f.strongMetrics->height();
        break;
    case Kind::Benefit: {
        // Repeats the geometry of paintTableRow(). A row 800 wide has 800 - 32 - 20 = 748 inside,
        // so the columns are about 166, 249 and 332 wide, and the text wraps at 10 less in each.
        // The tallest of the three cells sets the row's height.
        const auto cells = columns(QRectF(0, 0, width - 2 * kMarginX - 2 * kCellPadding, 0));
        const qreal pad = kCellPadding;
        height = std::max({wrapped(*f.strongMetrics, cell(index.data(EmployeeRecordModel::TitleRole).toString()),
                                   cells[0].width() - pad),
                           wrapped(*f.strongMetrics, cell(index.data(EmployeeRecordModel::SubtitleRole).toString()),
                                   cells[1].width() - pad),
                           wrapped(*f.bodyMetrics, cell(index.data(EmployeeRecordModel::DetailRole).toString()),
                                   cells[2].width() - pad)}) +
                 2 * kCellPadding;
        break;
    }
    case Kind::BenefitCard: {
        const qreal inner = width - 2 * kMarginX - 2 * kPadding;
        // The gap is counted once because it lies only above the card, as paintBenefitCard() draws
        // it.
        height = kBenefitGap + 2 * kPadding + wrapped(*f.strongMetrics, index.data(EmployeeRecordModel::TitleRole).toString(), inner) +
                 kLineGap + wrapped(*f.valueMetrics, index.data(EmployeeRecordModel::SubtitleRole).toString(), inner);
        const QString description = index.data(EmployeeRecordModel::DetailRole).toString();
        if (!description.isEmpty()) height += kLineGap + wrapped(*f.bodyMetrics, description, inner);
        break;
    }
    case Kind::Empty:
        height = 120;
        break;
    }
    // Rounded up, since cutting off the fraction could make the row slightly too short for its
    // text.
    return {width, int(std::ceil(height))};
}

// Qt's stock delegate fits an editor into the item's content area. The widget gets the whole row
// here, because EmployeeRecordCard adds its outer margins itself.
void EmployeeRecordDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const {
    editor->setGeometry(option.rect);
}

void EmployeeRecordDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // An expanded card without its widget is not skipped; it is painted below in its collapsed
    // form.
    if (holdsWidget(index) && _view->indexWidget(index)) return;
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    switch (kindOf(index)) {
    case Kind::Heading: {
        // The view uses one painter for many rows, so each paint path puts back the font, pen and
        // hints it changes.
        painter->save();
        painter->setFont(f.heading);
        painter->setPen(t.color(t.colors.onSurface));
        const QRectF line(option.rect.left() + kMarginX, option.rect.top() + kHeadingTop,
                          option.rect.width() - 2 * kMarginX, f.headingMetrics->height());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          f.headingMetrics->elidedText(index.data(EmployeeRecordModel::TitleRole).toString(), Qt::ElideRight,
                                                       line.width()));
        painter->restore();
        return;
    }
    case Kind::Card:
    case Kind::Payslip:
        paintCard(painter, option, index, kindOf(index) == Kind::Payslip);
        return;
    case Kind::BenefitHeader:
    case Kind::Benefit:
        paintTableRow(painter, option, index, kindOf(index) == Kind::BenefitHeader);
        return;
    case Kind::BenefitCard:
        paintBenefitCard(painter, option, index);
        return;
    case Kind::Empty:
        return;
    }
}

// Paints a collapsed card or a payslip, which share title, subtitle and chevron; a payslip adds
// the receipt icon and a third line. Each text is a single line cut with an ellipsis, so the
// height from sizeHint() holds whatever the text's length.
void EmployeeRecordDelegate::paintCard(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                       bool payslip) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = row_card::paint(painter, option, _view, kMarginX, kMarginY);

    QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRectF chevron(inner.right() - kChevron, inner.center().y() - kChevron / 2, kChevron, kChevron);
    icons::paint(*painter, payslip ? icons::kChevronRight : icons::kChevronDown, chevron, t.muted());
    // Text stops 8 short of the chevron. From an inner width of 340, a card keeps 340 - 20 - 8 =
    // 312, and a payslip loses another 24 + 12 to its icon, leaving 276.
    inner.setRight(chevron.left() - 8);
    if (payslip) {
        const QRectF icon(inner.left(), inner.top(), kPayslipIcon, kPayslipIcon);
        icons::paint(*painter, icons::kReceipt, icon, t.color(t.colors.primary));
        inner.setLeft(icon.right() + 12);
    }
    qreal y = inner.top();
    painter->setFont(f.title);
    painter->setPen(t.color(t.colors.onSurface));
    painter->drawText(QRectF(inner.left(), y, inner.width(), f.titleMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                      f.titleMetrics->elidedText(index.data(EmployeeRecordModel::TitleRole).toString(), Qt::ElideRight,
                                                 inner.width()));
    y += f.titleMetrics->height() + kLineGap;
    const QString subtitle = index.data(EmployeeRecordModel::SubtitleRole).toString();
    // For a payslip this runs even with an empty subtitle, so that y moves on and the detail line
    // lands in the place reserved for it.
    if (!subtitle.isEmpty() || payslip) {
        painter->setFont(f.subtitle);
        painter->setPen(t.muted());
        painter->drawText(QRectF(inner.left(), y, inner.width(), f.subtitleMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                          f.subtitleMetrics->elidedText(subtitle, Qt::ElideRight, inner.width()));
        y += f.subtitleMetrics->height() + kLineGap;
    }
    if (payslip) {
        painter->setFont(f.strong);
        painter->setPen(t.color(t.colors.onSurface));
        painter->drawText(QRectF(inner.left(), y, inner.width(), f.strongMetrics->height()), Qt::AlignLeft | Qt::AlignVCenter,
                          f.strongMetrics->elidedText(index.data(EmployeeRecordModel::DetailRole).toString(), Qt::ElideRight,
                                                      inner.width()));
    }
    painter->restore();
}

void EmployeeRecordDelegate::paintTableRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                           bool header) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    painter->save();
    // No vertical margin is taken off, so neighbouring rows touch and their side lines join into
    // one frame.
    const QRectF row = QRectF(option.rect).adjusted(kMarginX, 0, -kMarginX, 0);
    painter->fillRect(row, header ? t.pageBackground : t.color(t.colors.surface));
    painter->setPen(QPen(t.outline(), 1));
    // The card's sides on every row, its top over the header, its bottom under the last row and a
    // line between rows.
    painter->drawLine(row.topLeft(), row.bottomLeft());
    painter->drawLine(row.topRight(), row.bottomRight());
    painter->drawLine(row.topLeft(), row.topRight());
    if (!header && index.data(EmployeeRecordModel::LastRole).toBool()) painter->drawLine(row.bottomLeft(), row.bottomRight());

    const QRectF inner = row.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
    const auto cells = columns(inner);
    const QStringList texts = header ? QStringList{QStringLiteral("Benefit"), QStringLiteral("Entitlement"),
                                                   QStringLiteral("Description")}
                                     : QStringList{cell(index.data(EmployeeRecordModel::TitleRole).toString()),
                                                   cell(index.data(EmployeeRecordModel::SubtitleRole).toString()),
                                                   cell(index.data(EmployeeRecordModel::DetailRole).toString())};
    for (int i = 0; i < 3; ++i) {
        // The fonts must match those measured in sizeHint(): strong for the first two columns and
        // body for the description. A wider font here could wrap to more lines than the row has
        // room for.
        const bool semibold = header || i < 2;
        painter->setFont(semibold ? f.strong : f.body);
        painter->setPen(!header && i == 1 ? t.color(t.colors.primary) : t.color(t.colors.onSurface));
        // The padding taken off the right is the same as pad in sizeHint(), which keeps the line
        // breaks equal and leaves a space between columns.
        painter->drawText(cells[size_t(i)].adjusted(0, 0, -kCellPadding, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          texts[i]);
    }
    painter->restore();
}

void EmployeeRecordDelegate::paintBenefitCard(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The gap comes off the top only, so stacked cards stand 12 apart and the last one has no gap
    // beneath it.
    const QRectF card = QRectF(option.rect).adjusted(kMarginX, kBenefitGap, -kMarginX, 0);
    QPainterPath path;
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(path, t.color(t.colors.surface));
    painter->setPen(QPen(t.outline(), 1));
    painter->drawPath(path);
    const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    qreal y = inner.top();
    // Draws one wrapped text at y and moves y below it. With a title 20 high and a value 24 high,
    // the value starts at 20 + 4 = 24 and the description at 24 + 24 + 4 = 52 below the inner top.
    // The gap added after the last text is not part of sizeHint(), but nothing is drawn there.
    const auto draw = [&](const QString &text, const QFont &font, const QFontMetricsF &metrics, const QColor &color) {
        const qreal height = wrapped(metrics, text, inner.width());
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRectF(inner.left(), y, inner.width(), height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        y += height + kLineGap;
    };
    draw(index.data(EmployeeRecordModel::TitleRole).toString(), f.strong, *f.strongMetrics, t.color(t.colors.onSurface));
    draw(index.data(EmployeeRecordModel::SubtitleRole).toString(), f.value, *f.valueMetrics, t.color(t.colors.primary));
    const QString description = index.data(EmployeeRecordModel::DetailRole).toString();
    // The test mirrors the one in sizeHint(), which reserves neither a line nor a gap for an empty
    // description.
    if (!description.isEmpty()) draw(description, f.body, *f.bodyMetrics, t.color(t.colors.onSurface));
    painter->restore();
}
