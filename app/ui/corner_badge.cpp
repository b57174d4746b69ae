/*
 * Draws a pill or dot over the top right corner of a child widget, or alone. The free functions
 * hold the measuring and painting, so Pill and code without widgets get the same look. setLabel
 * hands the text to Pill, which hides itself without one, then refreshes the accessible name and
 * calls place; place also runs on each resize.
 */
#include "ui/corner_badge.h"

#include "ui/theme.h"

#include <QPainter>
#include <QResizeEvent>

namespace corner_badge {

namespace {
constexpr int kHeight = 16;
constexpr int kDot = 8;

QFont textFont(const theme::Theme &theme) { return theme::font(theme.text.labelSmall.withSize(10).withWeight(600)); }
} // namespace

QSize pillSize(const QString &label, const theme::Theme &theme) {
    if (label.isEmpty()) return {kDot, kDot};
    const int width = QFontMetrics(textFont(theme)).horizontalAdvance(label) + 10;
    // Never narrower than it is high, so a short label gives a circle.
    return {qMax(kHeight, width), kHeight};
}

QRect pillRect(const QSize &badge, const QSize &pill) {
    // A 48 x 45 badge leaves its child 40 x 40. A 16 px pill would end at 40 + 8 + 2 = 50 and is
    // held to 48, so it starts at 32; the 8 px dot ends at 46 and starts at 38. A pill wider than
    // the badge starts at 0.
    const QSize room = badge - QSize(kOverhangX, kOverhangY);
    // The badge's centre sits near the child's top right corner.
    const int right = qMin(badge.width(), room.width() + pill.width() / 2 + 2);
    return QRect(QPoint(qMax(0, right - pill.width()), 0), pill);
}

void paintPill(QPainter &painter, const QRect &rect, const QString &label, const theme::Theme &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::kBrand));
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (!label.isEmpty()) {
        painter.setPen(Qt::white);
        painter.setFont(textFont(theme));
        painter.drawText(rect, Qt::AlignCenter, label);
    }
    painter.restore();
}

} // namespace corner_badge

using corner_badge::kOverhangX;
using corner_badge::kOverhangY;

class CornerBadge::Pill : public QWidget {
public:
    explicit Pill(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents, false); }

    void setText(std::optional<QString> text) {
        _text = std::move(text);
        setVisible(_text.has_value());
        resize(sizeHint());
        update();
    }

    QSize sizeHint() const override { return corner_badge::pillSize(_text.value_or(QString()), theme::of(this)); }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!_text) return;
        QPainter painter(this);
        corner_badge::paintPill(painter, rect(), *_text, theme::of(this));
    }

private:
    std::optional<QString> _text;
};

CornerBadge::CornerBadge(QWidget *child, QWidget *parent) : QWidget(parent), _child(child), _pill(new Pill(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_child) _child->setParent(this);
    pill()->setText(std::nullopt);
    _pill->raise();
}

void CornerBadge::setLabel(std::optional<QString> label) {
    _label = std::move(label);
    pill()->setText(_label);
    // The spoken name falls back to the label, so it has to be set again when the label changes.
    setDescription(_description);
    place();
    updateGeometry();
}

CornerBadge::Pill *CornerBadge::pill() const { return static_cast<Pill *>(_pill); }

void CornerBadge::setDescription(const QString &description) {
    _description = description;
    const QString spoken = !_description.isEmpty() ? _description : _label.value_or(QString());
    _pill->setToolTip(_description);
    _pill->setAccessibleName(spoken);
}

QSize CornerBadge::sizeHint() const {
    if (!_child) return _pill->sizeHint();
    return _child->sizeHint() + QSize(kOverhangX, kOverhangY);
}

void CornerBadge::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void CornerBadge::place() {
    const QSize pill = _pill->sizeHint();
    if (!_child) {
        // Alone, the pill sits at the left edge and is centred in the height.
        _pill->setGeometry(QRect(QPoint(0, (height() - pill.height()) / 2), pill));
        return;
    }
    const QSize room = size() - QSize(kOverhangX, kOverhangY);
    // The child is pushed down by the vertical overhang and narrowed by the horizontal one, which
    // leaves a strip at the top and right for the pill.
    _child->setGeometry(QRect(QPoint(0, kOverhangY), room));
    _pill->setGeometry(corner_badge::pillRect(size(), pill));
    _pill->raise();
}
