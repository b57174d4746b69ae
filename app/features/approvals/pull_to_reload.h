#pragma once
// Pull-to-reload for a scrolling list: a press while the list is at its top, dragged down past the
// threshold and let go, asks for a reload. A list that is shorter than its view can always be
// pulled. Taps and ordinary scrolls pass through untouched; a drag that became a pull keeps its
// release for itself, so it does not also tap the row it started on. F5 on the list asks for the
// same reload from the keyboard.
//
// Installed on the area last, so that it sees the viewport's events before the list's own filters.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;

class PullToReload : public QObject {
    Q_OBJECT
public:
    PullToReload(QAbstractScrollArea *area, std::function<void()> reload);

    // How far the press must be dragged down before a release reloads.
    static constexpr int kThreshold = 72;
    // Movement under this is still a tap.
    static constexpr int kSlop = 8;

    // Off: events pass through and no pull starts (a layout that has no pull).
    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    // A pull is under way (the press moved down past the slop at the top of the list).
    bool pulling() const { return _pulling; }
    // How far the current pull has gone, 0 to 1.
    qreal progress() const;
    // The band over the list's top that shows the pull.
    QWidget *indicator() const { return _indicator; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end();

    // The area is only compared with until the viewport reports an event: while the area is taken
    // down, its last events arrive after its scroll-area part is gone.
    QAbstractScrollArea *_area;
    QPointer<QWidget> _viewport;
    std::function<void()> _reload;
    QPointer<QWidget> _indicator;
    bool _enabled = true;
    bool _pressed = false;
    bool _atTop = false;
    bool _pulling = false;
    QPoint _start;
    int _distance = 0;
};
