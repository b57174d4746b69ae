#pragma once
// Content that is expensive to keep (a rendered mail body) is dropped after it has been hidden for
// a while, or at once on memory pressure, and built again when its page is shown again.

#include "core/base/clock.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

class ClockTimer;
class QStackedLayout;
class VisibilityWatch;

// The application's memory-pressure notice: whoever learns that memory runs short calls notify().
class MemoryPressure : public QObject {
    Q_OBJECT
public:
    static MemoryPressure &instance();
    void notify() { Q_EMIT pressure(); }

Q_SIGNALS:
    void pressure();
};

class RetainedContent : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReleaseDelay{30'000};

    explicit RetainedContent(std::function<QWidget *()> builder, std::chrono::milliseconds releaseDelay = kReleaseDelay,
                             Clock &clock = Clock::system(), QWidget *parent = nullptr);

    // Whether the content is built (it is from the start).
    bool retained() const { return _retained; }
    QWidget *content() const { return _content; }

    // Drops the content when still hidden and retained (the timer's action, and memory pressure).
    void release();

private:
    void visibilityChanged(bool visible);

    std::function<QWidget *()> _builder;
    std::chrono::milliseconds _delay;
    ClockTimer *_timer;
    QStackedLayout *_layout;
    VisibilityWatch *_watch;
    QPointer<QWidget> _content;
    bool _retained = true;
    bool _visible = true;
};
