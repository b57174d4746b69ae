/*
 * Builds the start-up screen from a backdrop, a mark, two lines of text and a sliding progress
 * bar. The constructor creates the children once, and relayout() then sizes them from the widget's
 * current height, both at construction and on every resize. The backdrop stays outside the column
 * layout and is stretched by hand over the whole widget. startupApp() wraps the splash in a themed
 * window.
 */
#include "ui/startup_splash.h"

#include "ui/image_loader.h"
#include "ui/login_backdrop.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The product mark: the asset when present, else a drawn ring with the initial.
class Mark : public QWidget {
public:
    // The image is fetched once here; a null one makes paintEvent() draw the ring instead.
    explicit Mark(QWidget *parent) : QWidget(parent), _image(image_loader::bundledImage(OrvelStartupSplash::kMark)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!_image.isNull()) {
            // Fits the whole image and centres it: a 200 by 100 image in a 112 px square becomes
            // 112 by 56, starting 28 px down.
            const QSizeF size = QSizeF(_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
            painter.drawImage(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()), _image);
            return;
        }
        // The pen straddles the ring, so the outer diameter is 1.14 times this side, about 0.71 of
        // the widget, which leaves room for the dot at the upper right.
        const qreal side = qMin(width(), height()) * 0.62;
        const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
        painter.setPen(QPen(Qt::white, side * 0.14));
        painter.drawEllipse(ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(ring.right() - side * 0.05, ring.top() + side * 0.1), side * 0.12, side * 0.12);
    }

private:
    QImage _image;
};

// An indeterminate bar: white at 0.9 sliding on a track of white at 0.18.
class Progress : public QWidget {
public:
    explicit Progress(QWidget *parent) : QWidget(parent) {
        setFixedSize(64, 3);
        setAccessibleName(QStringLiteral("Opening Orvel"));
        auto *timer = new QTimer(this);
        timer->setInterval(16);
        connect(timer, &QTimer::timeout, this, [this] {
            // 90 steps of 16 ms make one pass last about 1.4 seconds.
            _phase = (_phase + 1) % 90;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, qRound(0.18 * 255)));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        const qreal bar = width() * 0.4;
        // The bar starts just outside the left edge and leaves at the right, so the wrap to phase
        // 0 is hardly visible. At a width of 64 the bar is 25.6 wide: x is -25.6 at phase 0, 19.2
        // (centred) at 45 and about 63 at 89.
        const qreal x = -bar + (width() + bar) * (_phase / 90.0);
        painter.setClipRect(rect());
        painter.setBrush(QColor(255, 255, 255, qRound(0.9 * 255)));
        painter.drawRoundedRect(QRectF(x, 0, bar, height()), 3, 3);
    }

private:
    int _phase = 0;
};

QLabel *whiteText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Changes only the text colour of the label's own palette; alpha runs from 0 to 1.
void setInk(QLabel *label, qreal alpha) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(alpha * 255)));
    label->setPalette(palette);
}

} // namespace

OrvelStartupSplash::OrvelStartupSplash(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startupSplash"));
    _backdrop = new DesktopLoginBackdrop(this);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    // This stretch and the equal one after the tagline centre the mark and texts in the space
    // above the progress bar.
    column->addStretch(1);
    _mark = new Mark(this);
    _mark->setAccessibleName(QStringLiteral("Orvel"));
    column->addWidget(_mark, 0, Qt::AlignHCenter);
    _word = whiteText(QStringLiteral("Orvel"), this);
    _word->setAccessibleName(QStringLiteral("Orvel"));
    setInk(_word, 1.0);
    column->addWidget(_word);
    _line = whiteText(QStringLiteral("Your work, together."), this);
    _line->setObjectName(QStringLiteral("tagline"));
    setInk(_line, 0.8);
    column->addWidget(_line);
    column->addStretch(1);
    _progress = new Progress(this);
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    // Must come last: relayout() uses the child pointers and the column layout set above.
    relayout();
}

void OrvelStartupSplash::resizeEvent(QResizeEvent *event) {
    relayout();
    QWidget::resizeEvent(event);
}

void OrvelStartupSplash::relayout() {
    const bool small = compact();
    _backdrop->setGeometry(rect());
    // Turned only when the widget is taller than wide; a square one is not.
    _backdrop->setQuarterTurn(height() > width());
    // The backdrop is a sibling of the mark and texts, so it has to stay at the bottom of the
    // stack or it would cover them.
    _backdrop->lower();
    const int markSide = small ? 112 : 184;
    _mark->setFixedSize(markSide, markSide);
    theme::TextStyle word;
    word.size = small ? 34 : 46;
    word.weight = 600;
    word.letterSpacing = -1.5;
    word.height = 1.05;
    _word->setFont(theme::font(word));
    theme::TextStyle line;
    line.size = small ? 13 : 15;
    line.letterSpacing = 0.3;
    _line->setFont(theme::font(line));
    _line->setContentsMargins(24, 14, 24, 0);
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->setContentsMargins(24, 0, 24, small ? 20 : 40);
    _progress->setContentsMargins(0, 24, 0, 0);
}

namespace startup_splash {

// The window has no parent and is not shown here; both its lifetime and showing it are left to the
// caller.
QWidget *startupApp(bool dark) {
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Orvel"));
    theme::ThemeScope::install(window, theme::orvelTheme(dark ? theme::Brightness::Dark : theme::Brightness::Light));
    auto *layout = new QVBoxLayout(window);
    // Without margins the splash, and so its backdrop, reaches the window's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OrvelStartupSplash(window));
    return window;
}

} // namespace startup_splash
