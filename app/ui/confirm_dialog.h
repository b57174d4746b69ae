#pragma once
// A yes-or-no question in a small dialog over the window: a title, a message, a "Cancel" and a
// filled confirm button. Closing the dialog any other way (Escape, the window's close) answers no.

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

class OrvelButton;
class QLabel;

class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString message;
        QString confirmLabel;
        QString cancelLabel = QStringLiteral("Cancel");
    };

    // The dialog of the context's window that is open now, or null (the last opened when several).
    static ConfirmDialog *openIn(const QWidget *context);

    QString title() const;
    QString message() const;
    OrvelButton *confirmButton() const { return _confirm; }
    OrvelButton *cancelButton() const { return _cancel; }

private:
    friend QCoro::Task<bool> confirmAction(QWidget *, ConfirmDialog::Options);
    ConfirmDialog(QWidget *window, const Options &options);

    QLabel *_title;
    QLabel *_message;
    OrvelButton *_confirm;
    OrvelButton *_cancel;
};

// Shows the question window-modal over the context's window and completes with true only when the
// confirm button was pressed. Without a context it answers no at once.
QCoro::Task<bool> confirmAction(QWidget *context, ConfirmDialog::Options options);
