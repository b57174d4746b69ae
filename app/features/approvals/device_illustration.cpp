/*
 * Paints a laptop and a phone in a fixed coordinate box and fits that box to the widget on each
 * paint. The setters store the mark and the height mode and schedule a repaint, and both return
 * early when nothing changes. Nothing is cached, so a new mark or size shows at the next paint.
 */
#include "features/approvals/device_illustration.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCompactHeight = 104;
constexpr qreal kFullHeight = 140;
// The drawing's own box; it is scaled to the widget's height (and width when narrower).
constexpr qreal kBoxWidth = 220;
constexpr qreal kBoxHeight = 140;

} // namespace

DeviceIllustration::DeviceIllustration(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceIllustration"));
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(kFullHeight));
}

void DeviceIllustration::setStatusMark(std::optional<char32_t> mark) {
    if (_mark == mark) return;
    _mark = mark;
    update();
}

void DeviceIllustration::setCompact(bool compact) {
    if (_compact == compact) return;
    _compact = compact;
    setFixedHeight(static_cast<int>(compact ? kCompactHeight : kFullHeight));
    updateGeometry();
    update();
}

// The width follows the height in the box's proportions: 220 at full height, and 220 * 104 / 140,
// cut to 163, when compact.
QSize DeviceIllustration::sizeHint() const {
    const qreal height = _compact ? kCompactHeight : kFullHeight;
    return {static_cast<int>(kBoxWidth * height / kBoxHeight), static_cast<int>(height)};
}

void DeviceIllustration::paintEvent(QPaintEvent *) {
    const theme::Theme &look = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller factor keeps the whole box visible. A widget 110 wide and 140 high gets min(1,
    // 0.5) = 0.5, so the drawing is 110 by 70 and the translation leaves 35 pixels above and below
    // it.
    const qreal scale = std::min(height() / kBoxHeight, width() / kBoxWidth);
    painter.translate((width() - kBoxWidth * scale) / 2, (height() - kBoxHeight * scale) / 2);
    painter.scale(scale, scale);

    const QColor outline = look.muted();
    const QColor accent = QColor::fromRgba(0xFFD54C48);
    // The laptop: a screen and its base.
    painter.setPen(QPen(outline, 3));
    painter.setBrush(look.color(look.colors.surface));
    painter.drawRoundedRect(QRectF(30, 18, 140, 88), 8, 8);
    painter.drawRoundedRect(QRectF(14, 108, 172, 10), 4, 4);
    // The phone in front, turned a little.
    painter.save();
    // With the origin at the phone's centre the rotation turns it in place and the badge shares
    // the tilt; the restore returns to box coordinates for the corner mark.
    painter.translate(168, 84);
    painter.rotate(8);
    painter.setBrush(look.color(look.colors.surface));
    painter.drawRoundedRect(QRectF(-24, -44, 48, 88), 9, 9);
    // Its badge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QPointF(0, 0), 15, 15);
    icons::paint(painter, _mark.value_or(icons::kCheckmark), QRectF(-10, -10, 20, 20), Qt::white);
    painter.restore();
    // The corner mark.
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent.lighter(170));
    painter.drawEllipse(QPointF(42, 30), 13, 13);
    icons::paint(painter, _mark.value_or(icons::kLinkTo), QRectF(33, 21, 18, 18), accent);
}
