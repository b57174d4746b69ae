#pragma once
// The small dialogs the call and meeting controllers open over the call's own view: a chooser of
// one entry (devices, audio output, the stand-in's screens) and the diagnostics text. The screens
// install the themed dialogs at start-up; tests install scripted ones. Without an installed one a
// chooser answers none and the text is not shown.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace call_dialogs {

// (context, title, entries) → the index chosen, or none when dismissed.
using Choose = std::function<QCoro::Task<std::optional<int>>(QWidget *context, QString title, QStringList entries)>;
// (context, title, text): selectable text with "Copy" and "Close"; completes when closed.
using ShowText = std::function<QCoro::Task<>(QWidget *context, QString title, QString text)>;

void install(Choose choose, ShowText showText);

QCoro::Task<std::optional<int>> choose(QWidget *context, QString title, QStringList entries);
QCoro::Task<> showText(QWidget *context, QString title, QString text);

} // namespace call_dialogs
