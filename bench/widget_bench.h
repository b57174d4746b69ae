#pragma once
// What the benchmarks of shown widgets share: counting a widget's paints, and running the event
// loop until a paint or a settled layout, so a measurement ends when the user would see the result.
// Such a benchmark includes this header and gets a main with a QApplication (offscreen by default).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

namespace widget_bench {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Runs the event loop until the widget has been painted once more (or ten seconds passed).
inline void untilPainted(const PaintCounter &counter, int before) {
    QElapsedTimer guard;
    guard.start();
    while (counter.paints == before && guard.elapsed() < 10'000) QCoreApplication::processEvents();
}

// Runs what is posted now (delayed layouts, repaints) and what that posts in turn.
inline void settle() {
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

} // namespace widget_bench
