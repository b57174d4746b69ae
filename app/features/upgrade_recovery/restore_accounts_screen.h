#pragma once
// Shown instead of the sign-in screen when the start-up restore of the saved accounts failed.

#include <QWidget>

class AuthController;

class RestoreAccountsScreen : public QWidget {
    Q_OBJECT
public:
    explicit RestoreAccountsScreen(AuthController &auth, QWidget *parent = nullptr);

private:
    AuthController &_auth;
};
