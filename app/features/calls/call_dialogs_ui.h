#pragma once
// The themed dialogs of calls and meetings: the one-entry chooser (devices, audio output, screens)
// and the diagnostics text with "Copy" and "Close". install() hands them to the controllers and
// makes the local stand-in room serve while no media engine is installed.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace call_ui {

// Once, at start-up.
void install();

QCoro::Task<std::optional<int>> chooseEntry(QWidget *context, QString title, QStringList entries);
QCoro::Task<> showText(QWidget *context, QString title, QString text);

} // namespace call_ui
