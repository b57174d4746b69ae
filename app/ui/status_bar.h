#pragma once
// The coloured status-bar strip of the phone platforms. On the desktop platforms this build runs
// on it is exactly its child; on Android and iOS the child gets a strip as high as the top system
// padding (brand red on Android, the surface colour on iOS).

#include <QWidget>

namespace status_bar {
// Returns the widget to place for the child: the child itself on desktop platforms.
QWidget *orvelStatusBar(QWidget *child);
// The strip colour on a phone platform, or an invalid colour where there is no strip.
QColor stripColor(const QWidget *context);
} // namespace status_bar
