#pragma once
// Alt and a digit switch to the n-th signed-in account, anywhere in the window: a key handler
// around the whole application that sees every key the focused control leaves alone.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class QKeyEvent;

namespace workspace_shortcuts {

// "Alt+1" ... "Alt+9" for the first nine positions on a desktop platform; none otherwise.
std::optional<QString> workspaceShortcutLabel(int index);

// The digit 1 to 9 whose key of the main keyboard row was pressed, whatever the keyboard layout
// makes of it with Alt held; none for any other key, keypad digits included.
std::optional<int> mainRowDigit(const QKeyEvent &event);

} // namespace workspace_shortcuts

class WorkspaceShortcuts : public QWidget {
    Q_OBJECT
public:
    // Takes the child it wraps.
    WorkspaceShortcuts(AccountRegistry &auth, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }

    // Runs AccountRegistry::switchAccount; a failure shows in this window while it is shown.
    QCoro::Task<> switchAccount(QString id);

protected:
    // Keys reach the handler before the focused control: a text field would otherwise take Alt
    // and a digit as the digit, while no control of the application means anything by it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handles an account shortcut (switching on a fresh key-down); false when the key is not one.
    bool handle(QKeyEvent *event);
    // Whether a key sent to the receiver is one for this handler: sent here, inside, or to the window.
    bool covers(const QObject *receiver) const;

    QPointer<AccountRegistry> _auth;
    QWidget *_child;
};
