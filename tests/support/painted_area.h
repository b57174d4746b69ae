#pragma once
// The paints a widget gets and the pixels they cover: a view that scrolls by moving its pixels
// paints only the strip that comes into view.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>

struct PaintedArea : QObject {
    explicit PaintedArea(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }
    int paints = 0;
    qint64 pixels = 0;
};
