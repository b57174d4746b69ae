#pragma once
// Small dialogs over a window, as the theme draws them.
//  - OrvelDialog: the frame every small dialog shares. The window dims behind it; the dialog is a
//    surface-coloured rounded panel with a hairline outline and a soft shadow, in the theme's
//    colours and fonts whatever the window's own palette. A title, a content column and a row of
//    buttons at the end.
//  - ConfirmDialog and confirmAction: a yes-or-no question with "Cancel" and a filled confirm
//    button. "Cancel" has the focus, so Enter never confirms by accident; closing the dialog any
//    other way (Escape, the window's close) answers no.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class OrvelButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class OrvelDialog : public QDialog {
    Q_OBJECT
public:
    // A dialog of the context's window, themed as the context is.
    OrvelDialog(QWidget *context, const QString &title);
    ~OrvelDialog() override;

    QLabel *titleLabel() const { return _title; }
    // Where the dialog's own content goes, under the title.
    QVBoxLayout *content() const { return _content; }
    // The buttons, at the end of the last row.
    QHBoxLayout *buttons() const { return _buttons; }
    // The panel inside the shadow margin, in the dialog's coordinates.
    QRect panelRect() const;
    // The panel's width limits (360 to 480 unless set).
    void setPanelWidth(int minimum, int maximum);
    // Opens the dialog over its dimmed window, which takes no input meanwhile (the dim covers it);
    // a click on the dimmed window closes the dialog as Escape does. Dialogs that hold typed work
    // open modal instead, with open().
    void openClosedByClickOutside();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void dim(bool on);

    QPointer<QWidget> _window;
    QPointer<QObject> _layer; // the window's overlay layer while dimmed
    QLabel *_title;
    QVBoxLayout *_content;
    QHBoxLayout *_buttons;
    bool _dimmed = false;
};

namespace orvel_dialogs {

// Shows the dialog window-modal (it deletes itself once closed) and completes with its result code,
// or with Rejected when it goes with its window first.
QCoro::Task<int> exec(QDialog *dialog);

// A dialog of one picker, named `name`, with "Cancel" and "OK" (object names "cancel", "confirm").
OrvelDialog *pickerDialog(QWidget *context, const QString &title, const QString &name, QWidget *picker);

} // namespace orvel_dialogs

class ConfirmDialog : public OrvelDialog {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString message;
        QString confirmLabel;
        QString cancelLabel = QStringLiteral("Cancel");
        QString name = QStringLiteral("confirmDialog"); // the dialog's object name
    };

    // The dialog of the context's window that is open now, or null (the last opened when several).
    static ConfirmDialog *openIn(const QWidget *context);

    QString title() const;
    QString message() const;
    OrvelButton *confirmButton() const { return _confirm; }
    OrvelButton *cancelButton() const { return _cancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend QCoro::Task<bool> confirmAction(QWidget *, ConfirmDialog::Options);
    ConfirmDialog(QWidget *context, const Options &options);

    QLabel *_message;
    OrvelButton *_confirm;
    OrvelButton *_cancel;
};

// Shows the question window-modal over the context's window and completes with true only when the
// confirm button was pressed. Without a context it answers no at once.
QCoro::Task<bool> confirmAction(QWidget *context, ConfirmDialog::Options options);
