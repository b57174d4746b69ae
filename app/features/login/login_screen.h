#pragma once
// The password sign-in page with the QR sign-in panel beside it; with a cancel action it adds a
// further account over the main window.

#include <QWidget>
#include <functional>

class AuthController;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Given: add-account mode, with a "Cancel" action.
        std::function<void()> onCancel = {};
    };

    explicit LoginScreen(AuthController &auth, QWidget *parent = nullptr) : LoginScreen(auth, Options(), parent) {}
    LoginScreen(AuthController &auth, Options options, QWidget *parent = nullptr);

private:
    AuthController &_auth;
    Options _options;
};
