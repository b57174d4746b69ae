/*
 * Builds a progress bar that its parent, when given, owns.
 */
#include "ui/busy_line.h"

#include <QProgressBar>

QProgressBar *busyLine(QWidget *parent, const QString &accessibleName) {
    auto *bar = new QProgressBar(parent);
    // Equal limits of zero make QProgressBar show busy.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    if (!accessibleName.isEmpty()) bar->setAccessibleName(accessibleName);
    return bar;
}
