/*
 * Works out how wide the reply column is for a given pane width, and implements the widget that
 * holds one content widget there, one pixel in from its left edge so that the painted rule stays
 * uncovered.
 */
#include "features/chat/thread_drawer.h"

#include "ui/theme.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <algorithm>

namespace thread_drawer {

// A pane of 300 gives a drawer of 284, and one of 760 gives 400 and wide. At 16 or less the width
// is 0, never negative.
Geometry geometry(int width) {
    return {.drawerWidth = std::clamp(width - kMargin, 0, kMaxWidth), .wide = width >= kWideFrom};
}

} // namespace thread_drawer

ThreadDrawer::ThreadDrawer(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("threadDrawer"));
    setAccessibleName(QStringLiteral("Reply thread"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void ThreadDrawer::setContent(QWidget *content) {
    if (_content == content) return;
    // The old content dies here at once, so pointers to it kept elsewhere dangle. Passing null
    // just empties the drawer.
    delete _content;
    _content = content;
    if (_content) {
        _content->setParent(this);
        _content->setGeometry(1, 0, std::max(0, width() - 1), height());
        _content->show();
    }
}

void ThreadDrawer::setRaised(bool raised) {
    if (_raised == raised) return;
    _raised = raised;
    if (raised) {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16); // about the spread of an elevation of 8
        shadow->setOffset(-2, 0);
        shadow->setColor(QColor(0, 0, 0, theme::of(this).isDark() ? 140 : 60));
        setGraphicsEffect(shadow);
    } else {
        // The widget owns its effect, so setting null also deletes the shadow.
        setGraphicsEffect(nullptr);
    }
}

void ThreadDrawer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, 1, height()), theme::of(this).outline());
}

void ThreadDrawer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_content) _content->setGeometry(1, 0, std::max(0, width() - 1), height());
}
