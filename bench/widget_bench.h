#pragma once
// What the benchmarks of shown widgets share: counting a widget's paints, and running the event
// loop until a paint or a settled layout, so a measurement ends when the user would see the result.
// Such a benchmark includes this header and gets a main with a QApplication (offscreen by default).

#include "ui/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace widget_bench {

// Counts the paints a widget receives, and the pixels they cover: a view that scrolls by moving
// its pixels paints only the strip that comes into view.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        ++paints;
        for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) pixels += qint64(rect.width()) * rect.height();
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

// Presses and releases the key on the widget as a keyboard does, with the text it types.
inline void keyClick(QWidget *widget, Qt::Key key, const QString &text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Each iteration types the character into the line and then, in the next, erases it (so its text stays
// near its size), timing each keystroke until the line has repainted and what it posted has run.
// Gives the counters "first_ms", "worst_ms" and "mean_ms".
inline void typeInTurn(benchmark::State &state, QLineEdit *line, const PaintCounter &painted, QChar character) {
    line->setFocus();
    line->end(false);
    double first = 0;
    double worst = 0;
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int before = painted.paints;
        if (count % 2 == 0) keyClick(line, Qt::Key(character.toUpper().unicode()), QString(character));
        else keyClick(line, Qt::Key_Backspace);
        untilPainted(painted, before);
        settle();
        const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(milliseconds / 1000);
        if (count == 0) first = milliseconds;
        worst = std::max(worst, milliseconds);
        total += milliseconds;
        ++count;
    }
    state.counters["first_ms"] = first;
    state.counters["worst_ms"] = worst;
    state.counters["mean_ms"] = count ? total / count : 0;
}

// Each iteration scrolls the view down by a page (back to the top at the end) and times it until the
// view has painted what came into sight.
template <typename View>
void scrollPageFrames(benchmark::State &state, View *view, const PaintCounter &painted) {
    QScrollBar *bar = view->verticalScrollBar();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// The window a list benchmark shows its widgets in: the client's light desktop theme at a size that
// suits the screen measured (`Opaque` paints the theme's background, as the client's pages do), its
// widgets stacked edge to edge.
template <int Width, int Height, bool Opaque = true>
struct ThemedWindow {
    QWidget window;
    ThemedWindow() {
        window.resize(Width, Height);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.setAutoFillBackground(Opaque);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void hold(QWidget *widget) { window.layout()->addWidget(widget); }
};

// The same two measurements of a module's own list: `make(window)` builds the view over its rows
// in the window (held there) and gives it.
//
// First show: the window and the list are made, shown and painted once.
template <typename Window, typename Make>
void listFirstShow(benchmark::State &state, Make make, int rows) {
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        QAbstractItemView *view = make(window);
        PaintCounter painted(view->viewport());
        window.window.show();
        untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = rows;
}

// Scrolling: the shown list is scrolled a page per frame.
template <typename Window, typename Make>
void listScroll(benchmark::State &state, Make make, int rows) {
    Window window;
    QAbstractItemView *view = make(window);
    PaintCounter painted(view->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    scrollPageFrames(state, view, painted);
    state.counters["rows"] = rows;
}

// The baseline every list benchmark runs beside its own list: a bare QListView over the same texts,
// in the benchmark's window (a type with a `window` widget and `hold(widget)`).
//
// First show: the window, model and view are made, shown and painted once.
template <typename Window>
void bareListFirstShow(benchmark::State &state, const QStringList &rows) {
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *model = new QStringListModel(rows, &window.window);
        auto *view = new QListView;
        view->setModel(model);
        window.hold(view);
        PaintCounter painted(view->viewport());
        window.window.show();
        untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(rows.size());
}

// Scrolling: the shown bare list (rows of one height, scrolled by pixels) is scrolled a page per frame.
template <typename Window>
void bareListScroll(benchmark::State &state, const QStringList &rows) {
    Window window;
    auto *model = new QStringListModel(rows, &window.window);
    auto *view = new QListView;
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    window.hold(view);
    PaintCounter painted(view->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    scrollPageFrames(state, view, painted);
    state.counters["rows"] = double(rows.size());
}

// New rows: the shown view's model is given the same texts again (a reset), until painted and settled.
template <typename Window>
void bareListNewRows(benchmark::State &state, const QStringList &rows) {
    Window window;
    auto *model = new QStringListModel(rows, &window.window);
    auto *view = new QListView;
    view->setModel(model);
    window.hold(view);
    PaintCounter painted(view->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        model->setStringList(rows);
        untilPainted(painted, before);
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(rows.size());
}

} // namespace widget_bench
