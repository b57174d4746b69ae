#pragma once
// The confirmation of a record's action: acknowledging a warning (with optional notes) or an
// appraisal, or claiming an open shift. Saving runs the given callback; a failure keeps the dialog
// open with the failure's line, and while saving neither button, Escape nor closing the window
// ends it. A click outside does not close it.
//
//     const bool done = co_await employee_action_dialog::ask(this, area, [records, id](QString notes) {
//         return records->act(id, std::move(notes));
//     });

#include "core/employee/employee_area.h"
#include "ui/confirm_dialog.h"

#include <functional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class OrvelInput;

class EmployeeActionDialog : public OrvelDialog {
    Q_OBJECT
public:
    // Runs the action with the notes as typed; throws with the line to show.
    using Save = std::function<QCoro::Task<>(QString notes)>;

    EmployeeActionDialog(QWidget *context, EmployeeArea area, Save action);
    ~EmployeeActionDialog() override;

    EmployeeArea area() const { return _area; }
    // "Notes (optional)": warnings only, else null.
    OrvelInput *notes() const { return _notes; }
    Notice *notice() const { return _notice; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *cancelButton() const { return _cancel; }
    bool saving() const { return _saving; }
    const QString &error() const { return _error; }

    // Does nothing while saving; otherwise runs the action, closes with Accepted when it succeeds
    // and shows its failure otherwise.
    QCoro::Task<> save();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();

    EmployeeArea _area;
    Save _saveAction;
    bool _saving = false;
    QString _error;
    OrvelInput *_notes = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_cancel = nullptr;
    OrvelButton *_save = nullptr;
};

namespace employee_action_dialog {

// Shows the dialog window-modal over the context's window; true once the action succeeded, false
// when the dialog was cancelled (or went with its window).
QCoro::Task<bool> ask(QWidget *context, EmployeeArea area, EmployeeActionDialog::Save save);

} // namespace employee_action_dialog
