/*
 * Turns a downward mouse drag on a scroll area's viewport into a reload request, by filtering the
 * events of the area and its viewport. A press records where it began and whether the list was at
 * its top, moves turn it into a pull and stretch the indicator, and the release decides whether to
 * call the reload function. The indicator holds no state and reads the progress from the filter
 * when it paints.
 */
#include "features/approvals/pull_to_reload.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr char32_t kReloadGlyph = 0xF1BC;

// The band over the list's top while it is pulled: the reload glyph, turning with the pull and
// drawn in the accent colour once a release would reload.
class PullIndicator : public QWidget {
public:
    PullIndicator(const PullToReload *pull, QWidget *parent) : QWidget(parent), _pull(pull) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::Theme &theme = theme::of(this);
        const qreal progress = _pull->progress();
        const QColor color = progress >= 1.0 ? theme.color(theme.colors.primary) : theme.muted();
        // The glyph hangs 14 pixels above the band's lower edge, so it slides into view as the
        // band grows: in a band 20 high its centre is at 6 and its top is still cut off.
        const QPointF centre(width() / 2.0, height() - 14.0);
        painter.translate(centre);
        painter.rotate(progress * 270.0);
        icons::paint(painter, kReloadGlyph, QRectF(-10, -10, 20, 20), color);
    }

private:
    const PullToReload *_pull;
};

} // namespace

PullToReload::PullToReload(QAbstractScrollArea *area, std::function<void()> reload)
    : QObject(area), _area(area), _viewport(area->viewport()), _reload(std::move(reload)) {
    _indicator = new PullIndicator(this, area);
    // Mouse events of a scroll area arrive at its viewport and key presses at the area itself,
    // hence the filter on both.
    _viewport->installEventFilter(this);
    area->installEventFilter(this);
}

// Half the threshold, 36 pixels, gives 0.5; a longer drag than 72 stays at 1.
qreal PullToReload::progress() const { return std::clamp(qreal(_distance) / kThreshold, 0.0, 1.0); }

void PullToReload::setEnabled(bool enabled) {
    _enabled = enabled;
    // Once disabled, the filter ignores the release, so a pull under way has to be ended here or
    // its band would stay on screen.
    if (!enabled) end();
}

void PullToReload::end() {
    _pressed = false;
    _pulling = false;
    _distance = 0;
    if (_indicator) _indicator->hide();
}

bool PullToReload::eventFilter(QObject *watched, QEvent *event) {
    if (!_enabled) return false;
    if (watched == _area && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Refresh)) {
            if (_reload) _reload();
            return true;
        }
        return false;
    }
    if (!_viewport || watched != _viewport) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QScrollBar *bar = _area->verticalScrollBar();
        _pressed = true;
        _atTop = bar->value() <= bar->minimum();
        _pulling = false;
        _start = mouse->position().toPoint();
        _distance = 0;
        return false;
    }
    case QEvent::MouseMove: {
        if (!_pressed || !_atTop) return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint moved = mouse->position().toPoint() - _start;
        // Each move is measured from the press until a pull starts: 5 across and 9 down starts
        // one, 10 across and 9 down does not, though a later move of the same drag still can.
        if (!_pulling) {
            // Sideways or upward first: an ordinary drag, not a pull.
            if (moved.y() <= kSlop || std::abs(moved.x()) > moved.y()) return false;
            _pulling = true;
        }
        // Dragging back above the start gives 0 but leaves the pull active, so its release is
        // still swallowed and reloads nothing.
        _distance = std::max(0, moved.y());
        if (_indicator) {
            const QRect view = _viewport->geometry();
            _indicator->setGeometry(view.left(), view.top(), view.width(), std::min(_distance, kThreshold));
            _indicator->show();
            _indicator->raise();
            _indicator->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!_pressed) return false;
        // Both values are read before end() clears them, and end() comes before the reload so that
        // the callback finds no pull under way.
        const bool pulled = _pulling;
        const bool far = _distance >= kThreshold;
        end();
        if (!pulled) return false;
        if (far && _reload) _reload();
        return true;
    }
    // A viewport hidden in mid-drag may not receive the release, so the pull is dropped here.
    case QEvent::Hide:
        end();
        return false;
    default: return false;
    }
}
