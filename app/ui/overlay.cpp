/*
 * Keeps one layer object per window and, through it, the widgets that float above the window's
 * pages. These widgets are children of the window, held in QPointers that turn null if the window
 * deletes them first. The show methods prepare a widget and then leave its position to place(),
 * which also runs when the window is resized or asks for a new layout. The barrier is shown and
 * hidden by a depth count, and a press on it comes out as the layer's barrierPressed signal.
 */
#include "ui/overlay.h"

#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/scope.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

// The floating snack bar: inverse surface, radius of the theme, one line of text (wrapping).
class SnackBar : public QWidget {
public:
    explicit SnackBar(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("snackBar"));
        setAttribute(Qt::WA_StyledBackground, false);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        _label = new QLabel(this);
        _label->setWordWrap(true);
        // Plain text, so that markup characters in a message are shown as they are.
        _label->setTextFormat(Qt::PlainText);
        layout->addWidget(_label, 1);
        _close = new IconButton(icons::kClose, QStringLiteral("Close"), this);
        _close->setObjectName(QStringLiteral("snackBarClose"));
        _close->hide();
        layout->addWidget(_close, 0, Qt::AlignVCenter);
        setAccessibleName(QStringLiteral("Notification"));
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 60));
        setGraphicsEffect(shadow);
    }
    QLabel *label() const { return _label; }
    IconButton *closeButton() const { return _close; }

    // Takes colours and font from the theme as it is now. The bar's owner calls it once after
    // creation, and changeEvent() calls it again on a palette change.
    void restyle() {
        const auto &t = theme::of(this);
        QPalette palette = _label->palette();
        palette.setColor(QPalette::WindowText, t.color(t.colors.onInverseSurface));
        _label->setPalette(palette);
        _close->setColor(t.color(t.colors.onInverseSurface));
        _label->setFont(theme::font(t.text.bodyMedium.withSize(14), theme::textScale(this)));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.color(t.colors.inverseSurface));
        painter.drawRoundedRect(QRectF(rect()), t.snackBar.radius, t.snackBar.radius);
    }
    void changeEvent(QEvent *event) override {
        // restyle() sets the label's palette and not the bar's own, so it does not lead back here.
        if (event->type() == QEvent::PaletteChange) restyle();
        QWidget::changeEvent(event);
    }

private:
    QLabel *_label;
    IconButton *_close;
};

// Dims the window under a modal sheet and swallows the pointer; a press is told to the layer, for
// what a tap outside closes.
class Barrier : public QWidget {
public:
    Barrier(QWidget *parent, OverlayLayer *layer) : QWidget(parent), _layer(layer) {
        setObjectName(QStringLiteral("modalBarrier"));
        // The fill is translucent, so Qt must not paint a background of its own beneath it.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138)); // black at 54 %
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Accepting the press keeps it from travelling on to the parent window.
        event->accept();
        if (_layer) Q_EMIT _layer->barrierPressed();
    }

private:
    // The layer and the barrier are both children of the window, so the layer can be gone while
    // the barrier still exists.
    QPointer<OverlayLayer> _layer;
};

} // namespace

OverlayLayer::OverlayLayer(QWidget *window) : QObject(window), _window(window) { window->installEventFilter(this); }

// The layer is remembered in a property of the top-level window, so each widget inside that window
// gets the same one.
OverlayLayer *OverlayLayer::of(const QWidget *context) {
    if (!context) return nullptr;
    QWidget *window = context->window();
    // The cast is unchecked: nothing but an OverlayLayer may be stored under this property name.
    if (auto *found = window->property("orvel.overlay").value<QObject *>()) return static_cast<OverlayLayer *>(found);
    auto *layer = new OverlayLayer(window);
    window->setProperty("orvel.overlay", QVariant::fromValue<QObject *>(layer));
    return layer;
}

void OverlayLayer::showSnackBar(const QString &text) { showSnackBar(text, SnackBarOptions{}); }

// Bar and timer are made on the first call and then reused. A second message within the four
// seconds replaces the text and starts the time anew.
void OverlayLayer::showSnackBar(const QString &text, SnackBarOptions options) {
    if (!_snackBar) {
        auto *bar = new SnackBar(_window);
        _snackBar = bar;
        _snackText = bar->label();
        _snackClose = bar->closeButton();
        connect(bar->closeButton(), &QAbstractButton::clicked, this, [this] {
            if (_snackTimer) _snackTimer->stop();
            if (_snackBar) _snackBar->hide();
        });
        bar->restyle();
    }
    _snackOptions = options;
    _snackClose->setVisible(options.closeButton);
    _snackText->setText(text);
    _snackBar->show();
    _snackBar->raise();
    // Comes after setText() and show(): the height depends on the text, and place() skips a hidden
    // bar.
    place();
    if (!_snackTimer) {
        // The timer comes from the clock set at this moment, so setClock() has to be called before
        // the first snack bar to have an effect on it.
        _snackTimer = _clock->createTimer(this);
        _snackTimer->setSingleShot(true);
        connect(_snackTimer, &ClockTimer::timeout, this, [this] {
            if (_snackBar) _snackBar->hide();
        });
    }
    _snackTimer->start(std::chrono::milliseconds(kSnackBarMs));
}

QString OverlayLayer::snackBarText() const {
    // isHidden() asks about the bar alone, so a bar shown in a window that is not on screen itself
    // still reports its text.
    if (!_snackBar || _snackBar->isHidden() || !_snackText) return {};
    return _snackText->text();
}

QWidget *OverlayLayer::snackBar() const { return _snackBar; }

void OverlayLayer::showHoverCard(QWidget *card, const QRect &anchor) {
    // Passing the current card again just moves it to the new anchor. A replaced card is deleted
    // from the event loop, as it may still be handling an event.
    if (_hoverCard && _hoverCard != card) _hoverCard->deleteLater();
    _hoverCard = card;
    _hoverAnchor = anchor;
    card->setParent(_window);
    card->adjustSize();
    // setParent() hides a widget, so the card has to be shown again; adjustSize() comes first
    // because place() works with the card's size.
    card->show();
    card->raise();
    place();
}

void OverlayLayer::hideHoverCard() {
    if (_hoverCard) _hoverCard->deleteLater();
    _hoverCard = nullptr;
}

void OverlayLayer::pushBarrier() {
    // With two nested sheets the depth goes 0, 1, 2 and the barrier is shown at the first step
    // only; popping goes 2, 1, 0 and hides it at the last.
    if (_barrierDepth++ == 0) {
        if (!_barrier) _barrier = new Barrier(_window, this);
        _barrier->setGeometry(_window->rect());
        _barrier->show();
        _barrier->raise();
    }
}

void OverlayLayer::popBarrier() {
    // A pop without a push is ignored; a depth of -1 would keep the next push from showing the
    // barrier.
    if (_barrierDepth == 0) return;
    if (--_barrierDepth == 0 && _barrier) _barrier->hide();
}

bool OverlayLayer::barrierShown() const { return _barrier && !_barrier->isHidden(); }

bool OverlayLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
    return QObject::eventFilter(watched, event);
}

// The snack bar is raised before the hover card, so the card lies on top where the two overlap.
void OverlayLayer::place() {
    const QRect area = _window->rect();
    if (_barrier) _barrier->setGeometry(area);
    if (_snackBar && !_snackBar->isHidden()) {
        // Floating: 15 px from the sides, 10 px above the bottom; or in the bottom right corner.
        int left = 15;
        int right = 15;
        int bottom = 10;
        if (_snackOptions.bottomRight) {
            // In a window 1000 px wide the bar starts at 620 and is 1000 - 620 - 16 = 364 px wide;
            // at 600 px it starts at 16 and is 568 px wide.
            left = area.width() > 600 ? area.width() - 380 : 16;
            right = 16;
            bottom = 16;
        }
        const int width = qMax(0, area.width() - left - right);
        // The text wraps, so the height follows from the width. heightForWidth() gives -1 when the
        // layout has no such dependency, and then the size hint decides.
        const int height = _snackBar->heightForWidth(width) > 0 ? _snackBar->heightForWidth(width)
                                                                 : _snackBar->sizeHint().height();
        _snackBar->setGeometry(left, area.height() - bottom - height, width, height);
        _snackBar->raise();
    }
    if (_hoverCard) {
        const QSize size = _hoverCard->size();
        // A card 300 px wide with its anchor at 700 in an 800 px window moves left to 500. The
        // inner qMax keeps the upper bound from going negative for a card wider than the window,
        // which then starts at 0.
        int x = qBound(0, _hoverAnchor.left(), qMax(0, area.width() - size.width()));
        int y = _hoverAnchor.bottom() + 4;
        // In a window 600 px high, a 200 px card under an anchor from 500 to 519 would end at 723,
        // so it goes above, to 500 - 4 - 200 = 296.
        if (y + size.height() > area.height()) y = qMax(0, _hoverAnchor.top() - 4 - size.height());
        _hoverCard->move(x, y);
        _hoverCard->raise();
    }
}
