/*
 * Builds a rounded surface with an optional header row and one content widget under it. The
 * constructor lays the card out once; after that placeAction moves the action between the right of
 * the title and the line below as the card's width changes, and restyle refreshes the title's font
 * and colour from the theme. Both run again when the card is shown, and both do nothing on a card
 * without a title, since only a title creates the header.
 */
#include "ui/content_card.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The header icon: 19 px in the primary colour on a tile of the primary colour at 7 %.
class IconTile : public QWidget {
public:
    IconTile(char32_t icon, QWidget *parent) : QWidget(parent), _icon(icon) { setFixedSize(35, 35); }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tile = t.color(t.colors.primary);
        tile.setAlphaF(0.07);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        icons::paint(painter, _icon, QRectF(8, 8, 19, 19), t.color(t.colors.primary));
    }

private:
    char32_t _icon;
};

} // namespace

ContentCard::ContentCard(QWidget *child, Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("contentCard"));
    auto *column = new QVBoxLayout(this);
    // The layout is inset by both, while paintEvent takes off only the margin, so the padding lies
    // inside the painted card and the margin outside it. The defaults leave 18 px on three sides
    // and 18 + 16 = 34 px below.
    column->setContentsMargins(_options.margin + _options.padding);
    column->setSpacing(0);
    if (!_options.title.isEmpty()) {
        _header = new QWidget(this);
        auto *grid = new QGridLayout(_header);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(8);
        _titleRow = new QWidget(_header);
        auto *row = new QHBoxLayout(_titleRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (_options.icon) {
            row->addWidget(new IconTile(*_options.icon, _titleRow));
            row->addSpacing(10);
        }
        _title = new QLabel(_options.title, _titleRow);
        _title->setObjectName(QStringLiteral("cardTitle"));
        _title->setWordWrap(true);
        row->addWidget(_title, 1);
        grid->addWidget(_titleRow, 0, 0);
        if (_options.action) _options.action->setParent(_header);
        column->addWidget(_header);
        column->addSpacing(16);
        placeAction();
    }
    child->setParent(this);
    column->addWidget(child);
}

void ContentCard::placeAction() {
    if (!_header || !_options.action) return;
    auto *grid = static_cast<QGridLayout *>(_header->layout());
    // The width left for the header, worked out from the card's own width. With the default
    // paddings of 18 px a card of 416 px gives 380 and keeps the action beside the title; at 415
    // px it goes below.
    const int width = this->width() - _options.margin.left() - _options.margin.right() - _options.padding.left() -
                      _options.padding.right();
    const bool beside = width >= 380;
    // _beside starts true, so it alone cannot tell that a wide card's action was never placed;
    // indexOf gives -1 until the first addWidget and lets that call through.
    if (beside == _beside && grid->indexOf(_options.action) >= 0) return;
    _beside = beside;
    grid->removeWidget(_options.action);
    if (beside) grid->addWidget(_options.action, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    else grid->addWidget(_options.action, 1, 0, Qt::AlignLeft);
    // The title column takes the spare width, so an action beside it keeps its own.
    grid->setColumnStretch(0, 1);
}

void ContentCard::resizeEvent(QResizeEvent *event) {
    placeAction();
    QWidget::resizeEvent(event);
}

void ContentCard::restyle() {
    if (!_title) return;
    const auto &t = theme::of(this);
    _title->setFont(theme::font(t.text.titleSmall.withWeight(600), theme::textScale(this)));
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, t.text.titleSmall.color);
    _title->setPalette(palette);
}

void ContentCard::changeEvent(QEvent *event) {
    // A theme change at run time reaches here as a new palette.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void ContentCard::showEvent(QShowEvent *event) {
    restyle();
    placeAction();
    QWidget::showEvent(event);
}

void ContentCard::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect().marginsRemoved(_options.margin)), 18, 18);
    painter.fillPath(card, t.color(t.colors.surface));
}
