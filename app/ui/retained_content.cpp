/*
 * Holds a widget made by a builder function, drops it once it has been hidden for the delay, and
 * builds a new one at the next show. Hiding starts a single-shot timer and showing stops it; the
 * timeout and the pressure signal both call release(), which does nothing while the page is
 * visible. State held only in the widget is lost with it, so the builder must be able to restore
 * what matters.
 */
#include "ui/retained_content.h"

#include "ui/app_navigation.h"

#include <QStackedLayout>

MemoryPressure &MemoryPressure::instance() {
    static MemoryPressure notice;
    return notice;
}

RetainedContent::RetainedContent(std::function<QWidget *()> builder, std::chrono::milliseconds releaseDelay,
                                 Clock &clock, QWidget *parent)
    : QWidget(parent), _builder(std::move(builder)), _delay(releaseDelay), _timer(clock.createTimer(this)),
      _layout(new QStackedLayout(this)), _watch(new VisibilityWatch(this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
    _timer->setSingleShot(true);
    connect(_timer, &ClockTimer::timeout, this, &RetainedContent::release);
    connect(_watch, &VisibilityWatch::visibilityChanged, this, &RetainedContent::visibilityChanged);
    connect(&MemoryPressure::instance(), &MemoryPressure::pressure, this, &RetainedContent::release);
    _content = _builder();
    _layout->addWidget(_content);
    _visible = _watch->visible();
    // Called by hand with the starting state, so content built while hidden gets its timer without
    // waiting for a change.
    visibilityChanged(_visible);
}

void RetainedContent::visibilityChanged(bool visible) {
    _visible = visible;
    if (visible) {
        _timer->stop();
        if (!_retained) {
            _retained = true;
            _content = _builder();
            _layout->addWidget(_content);
            _layout->setCurrentWidget(_content);
        }
        return;
    }
    // A second report of being hidden doesn't restart a running timer, so the delay counts from
    // the first.
    if (_retained && !_timer->isActive()) _timer->start(_delay);
}

void RetainedContent::release() {
    if (_visible || !_retained) return;
    _retained = false;
    if (_content) {
        _layout->removeWidget(_content);
        _content->deleteLater();
        _content = nullptr;
    }
}
