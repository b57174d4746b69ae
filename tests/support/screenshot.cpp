/*
 * Both functions grab widgets into a pixmap and save it as a PNG, returning an empty text when
 * there is no folder, no widget or the save fails.
 */
#include "screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace testing_support {

QString screenshot(QWidget *widget, const QString &name) {
    const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget) return {};
    QDir().mkpath(folder);
    // Handles queued events first, so that pending layout changes show in the picture.
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

QString screenshotWithDialogs(QWidget *window, const QString &name) {
    const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window) return {};
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    for (QWidget *other : QApplication::topLevelWidgets()) {
        // Keeps visible windows whose parent sits directly in this window; a dialog opened from
        // another dialog is left out.
        if (other == window || !other->isVisible() || !other->parentWidget() || other->parentWidget()->window() != window) continue;
        // The difference of screen positions is the place in the picture: a window at (100, 50)
        // and a dialog at (300, 200) give (200, 150).
        painter.drawPixmap(other->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), other->grab());
    }
    painter.end();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return picture.save(path) ? path : QString();
}

} // namespace testing_support
