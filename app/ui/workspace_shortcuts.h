#pragma once
// Alt and a digit switch to the n-th signed-in account, anywhere in the window.

#include <QString>
#include <QWidget>
#include <optional>

class AuthController;

namespace workspace_shortcuts {

// "Alt+1" ... "Alt+9" for the first nine positions on a desktop platform; none otherwise.
std::optional<QString> workspaceShortcutLabel(int index);

} // namespace workspace_shortcuts

class WorkspaceShortcuts : public QWidget {
    Q_OBJECT
public:
    // Takes the child it wraps.
    WorkspaceShortcuts(AuthController &auth, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }

private:
    AuthController &_auth;
    QWidget *_child;
};
