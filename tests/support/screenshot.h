#pragma once
// Saves a picture of a widget as the user would see it, when ORVEL_SCREENSHOT_DIR is set; screen
// tests call it for every screen they check so the look can be reviewed side by side.

#include <QString>

class QWidget;

namespace testing_support {

// Saves `widget` as ORVEL_SCREENSHOT_DIR/<name>.png; does nothing when the variable is unset.
// Returns the file written, or an empty text.
QString screenshot(QWidget *widget, const QString &name);

// The same for a window with the dialogs open over it (each a window of its own), drawn where
// they stand, as the user sees them together.
QString screenshotWithDialogs(QWidget *window, const QString &name);

} // namespace testing_support
