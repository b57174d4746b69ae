/*
 * Paints and lays out the dark rail: entries with a label and a badge, the mark, and the container
 * that holds them. An entry draws its own icon, label, tint and focus ring, while the badge and an
 * optional leading view are child widgets placed by hand, so sizeHint(), placeChildren() and
 * paintEvent() have to agree on the same measures. The container only supplies two layouts; its
 * owner inserts the entries, sets their selection and counts, and calls orderTabs() afterwards.
 */
#include "features/home/home_rail.h"

#include "ui/accessibility.h"
#include "ui/brand_icon.h"
#include "ui/buttons.h"
#include "ui/count_badge.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr qreal kIconSize = 19;
constexpr qreal kLabelSize = 9;
constexpr int kLabelGap = 4;

// Measuring and painting both take the font from here; with different fonts the label would not
// fit the height that sizeHint() reserves.
QFont labelFont() { return theme::font(theme::TextStyle{.size = kLabelSize, .weight = 500}, 1.0); }

int labelHeight() { return QFontMetrics(labelFont()).height(); }

} // namespace

// ---------------------------------------------------------------- entry

RailItem::RailItem(int page, char32_t icon, const QString &label, std::optional<QString> appId, QWidget *leading,
                   QWidget *parent)
    : QAbstractButton(parent), _page(page), _icon(icon), _label(label), _appId(std::move(appId)), _leading(leading) {
    setObjectName(QStringLiteral("rail-") + (_appId ? *_appId : label));
    accessibility::selectableButton(this);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // a click selects; only the keyboard shows the focus ring
    setFixedWidth(home_rail::kWidth);
    if (_leading) {
        _leading->setParent(this);
        // Clicks pass through the leading view to the entry below it, so the whole entry acts as
        // one button.
        _leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        // It stands in for the icon: the label names the entry.
        accessibility::hide(_leading);
    }
    _badge = new CountBadge(this);
    _badge->setObjectName(QStringLiteral("rail-badge-") + label);
    _tint = new QVariantAnimation(this);
    _tint->setDuration(200);
    _tint->setStartValue(0.0);
    // Both ends are 0, so a new entry has no tint until setSelected() gives the animation a
    // target.
    _tint->setEndValue(0.0);
    // The signal's value is dropped on purpose: paintEvent() reads the animation's current value
    // itself.
    connect(_tint, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    placeChildren();
}

void RailItem::setSelected(bool selected) {
    // The owner sets the selection again on each of its rebuilds; without this return the fade
    // would restart each time.
    if (selected == _selected) return;
    _selected = selected;
    accessibility::setSelected(this, selected);
    _tint->stop();
    // The fade starts from the tint now on screen: an entry deselected when it has reached 0.04
    // goes from 0.04 to 0 instead of jumping to 0.07 first.
    _tint->setStartValue(_tint->currentValue().isValid() ? _tint->currentValue() : QVariant(selected ? 0.0 : 0.07));
    _tint->setEndValue(selected ? 0.07 : 0.0);
    _tint->start();
    // The stripe and the text colour switch at once and do not wait for the first animation step.
    update();
}

void RailItem::setCount(int64_t count, const QString &spoken) {
    _badge->setCount(count);
    _badge->setAccessibleName(spoken.isEmpty() ? count_badge::text(count) : spoken);
    // The badge's size depends on its count, so it has to be placed again.
    placeChildren();
}

QSize RailItem::sizeHint() const {
    // Top margin, icon, gap, label and bottom margin: with a label 11 px high this is 10 + 19 + 4
    // + 11 + 10 = 54.
    return QSize(home_rail::kWidth, 10 + qRound(kIconSize) + kLabelGap + labelHeight() + 10);
}

void RailItem::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void RailItem::keyPressEvent(QKeyEvent *event) {
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void RailItem::placeChildren() {
    // (60 - 19) / 2 = 20.5 rounds to 21, so the rectangle covers x 21 to 39 and y 10 to 28, with
    // its centre at (30, 19).
    const QRect icon(qRound((home_rail::kWidth - kIconSize) / 2), 10, qRound(kIconSize), qRound(kIconSize));
    if (_leading) {
        const QSize size = _leading->sizeHint();
        // A leading view is centred on the icon and may be larger: at 28 px it starts at (16, 5)
        // and ends at y 33, just where the label begins.
        _leading->setGeometry(QRect(QPoint(icon.center().x() - size.width() / 2, icon.center().y() - size.height() / 2), size));
    }
    const QSize badge = _badge->sizeHint();
    // The badge is centred near the icon's top right corner, so a wider count grows to both sides.
    // At 16 by 14 px it lands at (33, 3).
    _badge->setGeometry(icon.right() - badge.width() / 2 + 2, icon.top() - badge.height() / 2, badge.width(), badge.height());
    // The badge overlaps the leading view, so it has to stay on top of it.
    _badge->raise();
}

void RailItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal tint = _tint->currentValue().isValid() ? _tint->currentValue().toReal() : (_selected ? 0.07 : 0.0);
    if (tint > 0) {
        QColor white(Qt::white);
        white.setAlphaF(tint);
        painter.fillRect(rect(), white);
    }
    if (_selected) painter.fillRect(QRect(0, 0, 3, height()), QColor::fromRgba(theme::kBrand));
    const QColor color = _selected ? QColor(Qt::white) : QColor::fromRgba(home_rail::kUnselected);
    const QRectF icon((home_rail::kWidth - kIconSize) / 2, 10, kIconSize, kIconSize);
    if (!_leading) icons::paint(painter, _icon, icon, color);
    painter.setFont(labelFont());
    painter.setPen(color);
    const QRectF label(2, icon.bottom() + kLabelGap, width() - 4, labelHeight());
    // A label wider than 56 px (60 less 2 on each side) is cut with an ellipsis; the tooltip and
    // the accessible name keep it whole.
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetrics(labelFont()).elidedText(_label, Qt::ElideRight, qRound(label.width())));
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        // The half-pixel insets put the 1 px pen on pixel centres, so the straight edges stay
        // sharp.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 2.5, -4.5, -2.5), 6, 6);
    }
}

// ---------------------------------------------------------------- mark

RailMark::RailMark(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("railMark"));
    setToolTip(QStringLiteral("Switch account"));
    setAccessibleName(QStringLiteral("Switch account"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    const QImage icon = brand_icon::image();
    // Without an image the pixmap stays null, and paintEvent() draws a letter on the brand colour
    // instead.
    if (!icon.isNull()) _image = QPixmap::fromImage(icon);
}

void RailMark::keyPressEvent(QKeyEvent *event) {
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void RailMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mark fills the button: the keyboard focus shows as a ring around it, on the rail.
    const QRectF mark = QRectF(rect()).adjusted(kFocusGap, kFocusGap, -kFocusGap, -kFocusGap);
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // An inset of 0.75 is half the 1.5 px pen, which keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    QPainterPath clip;
    clip.addRoundedRect(mark, 6, 6);
    // The clip comes after the ring, since the ring lies outside the mark and would be cut away.
    painter.setClipPath(clip);
    if (!_image.isNull()) {
        painter.drawPixmap(mark.toRect(), _image);
        return;
    }
    painter.fillRect(mark, QColor::fromRgba(theme::kBrand));
    painter.setPen(Qt::white);
    painter.setFont(theme::font(theme::TextStyle{.size = 15, .weight = 700}, 1.0));
    painter.drawText(mark, Qt::AlignCenter, QStringLiteral("O"));
}

// ---------------------------------------------------------------- rail

AppRail::AppRail(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appRail"));
    setFixedWidth(home_rail::kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The mark stands 16 px below the top and 24 px above the column; its focus ring takes part of that.
    outer->addSpacing(16 - RailMark::kFocusGap);
    _mark = new RailMark(this);
    outer->addWidget(_mark, 0, Qt::AlignHCenter);
    outer->addSpacing(24 - RailMark::kFocusGap);

    auto *scroll = new QScrollArea(this);
    _columnArea = scroll;
    // The entries take the focus; the area around them only scrolls.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The stretch stays last and holds the entries at the top. Insert entries by index before it;
    // an appended one would land at the bottom.
    _column->addStretch(1);
    scroll->setWidget(content);
    // The rail's own colour shows through: setWidget turns the background filling on.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(home_rail::kDivider));
    divider->setPalette(palette);
    outer->addSpacing(8);
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(14, 0, 14, 0);
    inset->addWidget(divider);
    outer->addLayout(inset);
    outer->addSpacing(8);

    _bottom = new QVBoxLayout;
    _bottom->setContentsMargins(0, 0, 0, 0);
    _bottom->setSpacing(0);
    outer->addLayout(_bottom);
    outer->addSpacing(20);
}

void AppRail::orderTabs() {
    QList<QWidget *> stops{_mark};
    for (QVBoxLayout *part : {_column, _bottom}) {
        for (int i = 0; i < part->count(); ++i) {
            // The stretch is a layout item without a widget and is skipped.
            if (QWidget *entry = part->itemAt(i)->widget()) stops << entry;
        }
    }
    // Each call places the second widget right after the first, so the pairs must be linked from
    // top to bottom.
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

void AppRail::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(home_rail::kBackground));
}
