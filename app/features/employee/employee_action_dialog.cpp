/*
 * Builds a confirmation dialog whose wording and optional notes field depend on the employee area,
 * and runs a caller-supplied coroutine when the filled button is clicked. State lives in _saving
 * and _error: save() changes them and refresh() copies them into the widgets. While _saving is
 * set, reject() and closeEvent() refuse to end the dialog. ask() creates the dialog, waits for it
 * to close and turns its result code into a bool.
 */
#include "features/employee/employee_action_dialog.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "ui/buttons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Passed to the notes field as its maxLength; save() does not check the length again.
constexpr int kMaxNotes = 1000;

// An area that is neither Shifts nor Warnings gets the appraisal wording, "Acknowledge
// appraisal?".
QString titleOf(EmployeeArea area) {
    if (area == EmployeeArea::Shifts) return QStringLiteral("Claim this shift?");
    return QStringLiteral("Acknowledge %1?")
        .arg(area == EmployeeArea::Warnings ? QStringLiteral("warning") : QStringLiteral("appraisal"));
}

QString confirmLabel(EmployeeArea area) {
    return area == EmployeeArea::Shifts ? QStringLiteral("Claim shift") : QStringLiteral("Acknowledge");
}

} // namespace

EmployeeActionDialog::EmployeeActionDialog(QWidget *context, EmployeeArea area, Save action)
    : OrvelDialog(context, titleOf(area)), _area(area), _saveAction(std::move(action)) {
    setObjectName(QStringLiteral("employeeActionDialog"));
    auto *message = new QLabel(area == EmployeeArea::Shifts
                                   ? QStringLiteral("This assigns the shift to you, subject to current availability and eligibility.")
                                   : QStringLiteral("Confirm that you have read this record."),
                               this);
    message->setObjectName(QStringLiteral("actionMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    theme::styleLabel(message, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
    content()->addWidget(message);
    // For other areas _notes stays null, so each later use tests it first.
    if (area == EmployeeArea::Warnings) {
        _notes = new OrvelInput({.label = QStringLiteral("Notes (optional)"),
                                 .capitalization = OrvelInput::Capitalization::Sentences,
                                 .minLines = 3,
                                 .maxLines = 3,
                                 .maxLength = kMaxNotes},
                                this);
        _notes->setObjectName(QStringLiteral("actionNotes"));
        content()->addWidget(_notes);
    }
    _notice = new Notice(QString(), {}, QMargins(), this);
    _notice->setObjectName(QStringLiteral("actionNotice"));
    content()->addWidget(_notice);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _save = new OrvelButton(OrvelButton::Kind::Filled, confirmLabel(area), this);
    _save->setObjectName(QStringLiteral("confirm"));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_save);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    // refresh() uses _notice, _cancel and _save without null tests, so it can run only once all
    // three exist.
    refresh();
    if (_notes) {
        _notes->field()->setFocus();
    } else {
        // Without notes the focus starts on Cancel, so a Space pressed straight away does not
        // confirm.
        _cancel->setFocus();
    }
}

EmployeeActionDialog::~EmployeeActionDialog() = default;

void EmployeeActionDialog::refresh() {
    if (_notes) _notes->setEnabled(!_saving);
    _cancel->setEnabled(!_saving);
    _save->setEnabled(!_saving);
    _save->setText(_saving ? QStringLiteral("Saving…") : confirmLabel(_area));
    _save->setAccessibleName(_save->text());
    _notice->setMessage(_error);
}

QCoro::Task<> EmployeeActionDialog::save() {
    // The dialog can be destroyed while the action runs. After the co_await, self is tested before
    // any member is touched.
    QPointer self(this);
    if (_saving) co_return;
    _saving = true;
    _error.clear();
    refresh();
    QString failure;
    // Calling _saveAction inside the try also catches what it throws before its first suspension.
    try {
        // Made before the co_await: a temporary inside a co_await expression is destroyed twice
        // by this compiler.
        QCoro::Task<> running = _saveAction(_notes ? _notes->text() : QString());
        co_await std::move(running);
        if (!self) co_return;
        _saving = false;
        accept();
        co_return;
    } catch (...) {
        if (!self) co_return;
        // Read inside the handler, because std::current_exception() is empty once the handler
        // ends.
        failure = api::errorText(std::current_exception());
    }
    // Both fields change before refresh(), so one pass shows the failure and enables the buttons
    // again for another try.
    _error = failure;
    _saving = false;
    refresh();
}

// Cancel and QDialog's own Escape handling both arrive here.
void EmployeeActionDialog::reject() {
    if (_saving) return;
    OrvelDialog::reject();
}

void EmployeeActionDialog::closeEvent(QCloseEvent *event) {
    if (_saving) {
        event->ignore();
        return;
    }
    OrvelDialog::closeEvent(event);
}

namespace employee_action_dialog {

QCoro::Task<bool> ask(QWidget *context, EmployeeArea area, EmployeeActionDialog::Save save) {
    // Without a context no dialog is made and the action never runs.
    if (!context) co_return false;
    auto *dialog = new EmployeeActionDialog(context, area, std::move(save));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose hands the dialog's deletion to Qt, so only the result is used after this
    // wait, not the pointer.
    const int result = co_await orvel_dialogs::exec(dialog);
    co_return result == QDialog::Accepted;
}

} // namespace employee_action_dialog
