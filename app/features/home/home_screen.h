#pragma once
// The main window of the active signed-in account.

#include "ui/theme.h"

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class AuthController;
class DesktopHost;
class NotificationTarget;
class Session;

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Session *session = nullptr;
        AuthController *auth = nullptr;
        DesktopHost *host = nullptr;
        theme::ThemeMode themeMode = theme::ThemeMode::system;
        std::function<void(theme::ThemeMode)> changeTheme = {};
    };

    explicit HomeScreen(Options options, QWidget *parent = nullptr);

    // Opens the application and record a notification leads to.
    QCoro::Task<> openNotification(NotificationTarget target);

private:
    Options _options;
};
