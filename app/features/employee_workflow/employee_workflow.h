#pragma once
// The frame and the confirmation of the employee self-service pages, so that every decisive step
// is asked the same way and every workflow page opens with the same heading.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace employee_workflow {

// Asks a yes-or-no question over the context's window ("Cancel" and the confirm label); true only
// when the confirm button was pressed (Escape or closing the dialog is no). The control holding the
// keyboard focus loses it first, so no field goes on editing behind the dialog.
QCoro::Task<bool> confirmEmployeeAction(QWidget *context, QString title, QString message, QString confirmLabel);

// A panel tinted with the accent colour: the icon and the eyebrow in the accent colour, then the
// title in large text and the subtitle (labels "workflowEyebrow", "workflowTitle", "workflowSubtitle").
QWidget *workflowHeading(const QString &eyebrow, const QString &title, const QString &subtitle, char32_t icon,
                         QWidget *parent = nullptr);

// A card around the child (which it takes).
QWidget *workflowCard(QWidget *child, QWidget *parent = nullptr);

} // namespace employee_workflow
