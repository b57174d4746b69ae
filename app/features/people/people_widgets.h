#pragma once
// Small pieces the people screens share: the thin busy bar, themed labels, dividers, skill chips in a
// wrapping row, the opening of a conversation in the main window, and an awaited dialog.

#include "core/base/json.h"

#include <QLayout>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace people_widgets {

// A 2 px indeterminate progress bar, hidden until shown.
QProgressBar *thinProgress(QWidget *parent = nullptr);
// A word-wrapping label at the size (0: the theme's body size) and weight, muted when asked.
QLabel *label(const QString &text, qreal size = 0, int weight = 400, bool muted = false, QWidget *parent = nullptr);
// A thin horizontal line in the theme's outline colour.
QWidget *divider(QWidget *parent = nullptr);
// Small rounded chips, one per text, in rows that wrap.
QWidget *chips(const QStringList &texts, qreal textSize = 11, QWidget *parent = nullptr);
// The texts of a list value (each element's text form); empty for anything but a non-empty list.
QStringList listTexts(const Json &value);

// Opens the conversation in the main window the context belongs to (the window of a dialog's
// owner counts); false when there is none.
bool openConversation(const QWidget *context, const Json &conversation);

// Shows the dialog (it deletes itself when closed) and completes with its result code once it
// has closed; QDialog::Rejected when it goes away first.
QCoro::Task<int> exec(QDialog *dialog);

} // namespace people_widgets

