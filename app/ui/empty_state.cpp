/*
 * Builds a scrollable, centred card with a picture, a title, a message and an optional action
 * widget. The constructor creates the widget tree once and settles whether the search or the
 * record picture is used. Whatever depends on the theme or the window height is set in restyle(),
 * which runs at the end of construction, on each show and on a palette change. The picture and the
 * card read the theme's colours while painting, so a repaint is enough to recolour them.
 */
#include "ui/empty_state.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// The picture above the text, with the badge of the record kind when not a search. The artwork
// comes from the application's assets; without them a drawn picture of the same meaning stands in.
class Illustration : public QWidget {
public:
    Illustration(bool search, char32_t icon, QWidget *parent) : QWidget(parent), _search(search), _icon(icon) {
        const QString path = search ? QStringLiteral(":/assets/empty-search.svg") : QStringLiteral(":/assets/empty-records.svg");
        if (QFile::exists(path)) _svg = new QSvgRenderer(path, this);
        setAccessibleName(QString());
    }
    // The width follows the height: 136 gives 177, 78 gives 101. The explicit update() matters
    // when the size is unchanged, since setFixedSize then causes no repaint and a new theme's
    // colours would not show.
    void setHeight(int height) { setFixedSize(qRound(height * 1.3), height); update(); }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal h = height();
        const QRectF art((width() - h) / 2, 0, h, h);
        if (_svg && _svg->isValid()) {
            // Fits the picture inside the widget without distortion and centres it: artwork of 200
            // by 100 in 177 by 136 becomes 177 by 88.5, starting 23.75 down.
            QSizeF size = _svg->defaultSize();
            size.scale(rect().size(), Qt::KeepAspectRatio);
            _svg->render(&painter, QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()));
        } else {
            drawStandIn(painter, art, t);
        }
        if (_search) return;
        // The badge: the icon on a surface circle, 14 px in from the right, 6 px up from the bottom.
        const qreal badge = 18 + 14;
        // At 177 by 136 the circle starts at 131, 98 and is 32 across. The inset of 7 on each side
        // below leaves 18 for the icon.
        const QRectF circle(width() - 14 - badge, height() - 6 - badge, badge, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.color(t.colors.surface));
        painter.drawEllipse(circle);
        icons::paint(painter, _icon, circle.adjusted(7, 7, -7, -7), t.color(t.colors.primary));
    }

private:
    void drawStandIn(QPainter &painter, const QRectF &art, const theme::Theme &t) {
        const QColor back = t.color(t.colors.surfaceContainerHigh);
        const QColor line = t.outline();
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawEllipse(art.adjusted(art.width() * 0.05, art.height() * 0.05, -art.width() * 0.05, -art.height() * 0.05));
        // Everything below is measured in tenths of the square's side, so the drawing keeps its
        // proportions in both sizes; the line alone has a floor of 1 px.
        const qreal u = art.width() / 10;
        painter.setBrush(t.color(t.colors.surface));
        painter.setPen(QPen(line, qMax(1.0, u / 5)));
        if (_search) {
            // On the diagonal the lens's rim lies about 0.96 u from the centre (2.2 u times 0.707,
            // less 0.6 u), so the handle, starting at 1.0 u, just meets it.
            painter.drawEllipse(QPointF(art.center().x() - u * 0.6, art.center().y() - u * 0.6), u * 2.2, u * 2.2);
            painter.setPen(QPen(t.muted(), u * 0.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(art.center().x() + u * 1.0, art.center().y() + u * 1.0),
                             QPointF(art.center().x() + u * 2.6, art.center().y() + u * 2.6));
        } else {
            // Each sheet covers part of the one before, leaving a strip 1.2 u high of it in view.
            // The last ends at 8.3 u across and 8.0 u down, still inside the square.
            for (int i = 0; i < 3; ++i) {
                const QRectF sheet(art.left() + u * 2.5 + i * u * 0.4, art.top() + u * 2.2 + i * u * 1.2, u * 5, u * 3.4);
                painter.drawRoundedRect(sheet, u * 0.4, u * 0.4);
            }
        }
    }

    bool _search;
    char32_t _icon;
    QSvgRenderer *_svg = nullptr;
};

// The rounded surface card behind the picture and the text.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.color(t.colors.surface));
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

} // namespace

EmptyState::EmptyState(const QString &title, const QString &message, char32_t icon, bool search, QWidget *action,
                       QWidget *parent)
    : QScrollArea(parent), _icon(icon), _action(action) {
    // A container: its action takes the focus, the scroll area itself is no Tab stop.
    setFocusPolicy(Qt::NoFocus);
    const QString lower = title.toLower();
    // A plain substring test on the lower-cased title, so "No matches" counts even with the flag
    // off. It has to be settled before the Illustration is made, which chooses its picture once.
    _search = search || lower.contains(QLatin1String("match")) || lower.contains(QLatin1String("found"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *viewport = new QWidget;
    viewport->setAutoFillBackground(false);
    _outer = new QVBoxLayout(viewport);
    _outer->setAlignment(Qt::AlignCenter);

    _card = new Card(viewport);
    _card->setObjectName(QStringLiteral("emptyCard"));
    _card->setMaximumWidth(520);
    _column = new QVBoxLayout(_card);
    _column->setSpacing(0);
    auto *illustration = new Illustration(_search, icon, _card);
    // Kept as a plain QWidget because Illustration is local to this file; restyle() casts it back,
    // which holds as long as nothing else is assigned here.
    _illustration = illustration;
    _column->addWidget(illustration, 0, Qt::AlignHCenter);
    _column->addSpacing(18);
    _title = new QLabel(title, _card);
    _title->setObjectName(QStringLiteral("emptyTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    _column->addWidget(_title);
    _column->addSpacing(8);
    _message = new QLabel(message, _card);
    _message->setObjectName(QStringLiteral("emptyMessage"));
    _message->setAlignment(Qt::AlignHCenter);
    _message->setWordWrap(true);
    _column->addWidget(_message);
    if (action) {
        _column->addSpacing(18);
        // The card becomes the action's parent and deletes it with itself. Without an action the
        // gap above it is left out too.
        action->setParent(_card);
        _column->addWidget(action, 0, Qt::AlignHCenter);
    }
    _outer->addWidget(_card, 0, Qt::AlignCenter);
    // Comes after the layout is filled, since a scroll area needs its widget's layout in place by
    // then; it also takes ownership of the widget.
    setWidget(viewport);
    // The page shows through around the card (setWidget turns the background filling on).
    viewport->setAutoFillBackground(false);
    // The local variable hides the scroll area's own viewport(), hence "this->": these are two
    // widgets and both must stay unfilled.
    this->viewport()->setAutoFillBackground(false);
    restyle();
}

QSize EmptyState::sizeHint() const {
    // Measured afresh each time: the card changes size with the theme and the window, and the
    // scroll area would keep the first measure.
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
}

bool EmptyState::compact() const {
    const QWidget *window = this->window();
    // 479 is compact, 480 is not. A window without a height yet counts as roomy.
    return window && window->height() > 0 && window->height() < 480;
}

// Sets absolute values each time, so it can run again at will. It needs the labels, the card and
// both layouts to exist, which is why the constructor calls it last.
void EmptyState::restyle() {
    const auto &t = theme::of(this);
    const bool small = compact();
    static_cast<Illustration *>(_illustration)->setHeight(small ? 78 : 136);
    const int vertical = small ? 18 : 30;
    _column->setContentsMargins(24, vertical, 24, vertical);
    const int outer = small ? 12 : 20;
    _outer->setContentsMargins(outer, outer, outer, outer);
    _title->setFont(theme::font(t.text.titleMedium.withWeight(600), theme::textScale(this)));
    QPalette titlePalette = _title->palette();
    titlePalette.setColor(QPalette::WindowText, t.text.titleMedium.color);
    // The palette is set on the labels, not on this widget, so the change event goes to them and
    // does not lead back into restyle() through changeEvent.
    _title->setPalette(titlePalette);
    _message->setFont(theme::font(t.text.bodyMedium, theme::textScale(this)));
    QPalette messagePalette = _message->palette();
    messagePalette.setColor(QPalette::WindowText, t.muted());
    _message->setPalette(messagePalette);
    _card->update();
    // Tells the surrounding layout to ask for sizeHint() again, as the margins, fonts and picture
    // may have changed size.
    updateGeometry();
}

void EmptyState::changeEvent(QEvent *event) {
    // A theme change at run time reaches here as a new palette.
    if (event->type() == QEvent::PaletteChange) restyle();
    QScrollArea::changeEvent(event);
}

void EmptyState::showEvent(QShowEvent *event) {
    // During construction the widget may not yet sit in its final window, so compact() is asked
    // again here.
    restyle();
    QScrollArea::showEvent(event);
}

void EmptyState::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
}
