#pragma once
// The main window's Me page: the signed-in user with the way to the workspace switcher, the device
// settings (appearance, message layout, notifications), the connection test with the application's
// version, the workspace address and watermark state, the accounts screen, and sign-out.
//
// The notification switches show only when the application's notification hub is provided above
// the page (NotificationSettings); everything else reads the account's Session and what the main
// window hands over.

#include "ui/hover_card.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class DesktopUpdates;
class NotificationSettings;
class OrvelButton;
class QComboBox;
class QLabel;
class QVBoxLayout;
class Session;
class SettingsRow;
class OrvelSwitch;

namespace me_page {

// The version line's text from the package version "1.20.22+47": "1.20.22 (47)"; a version
// without a build number stands alone; empty when there is none.
QString versionText(const QString &packageVersion);
// The application's own version text.
QString applicationVersion();

// The sign-out question for a number of unsent chat messages.
QString signOutText(int queued);

} // namespace me_page

class MePage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Session *session = nullptr;
        AccountRegistry *auth = nullptr;
        // The desktop host's update state; none leaves out the update row.
        DesktopUpdates *updates = nullptr;
        theme::ThemeMode themeMode = theme::ThemeMode::system;
        // Changes the whole application's appearance (and stores the choice).
        std::function<void(theme::ThemeMode)> onThemeMode = {};
        // The main window's workspace switcher, opened at the given control.
        std::function<void(QWidget *context)> accounts = {};
        // The main window's accounts screen.
        std::function<void()> manageAccounts = {};
        // "My profile and business card", "Availability and status" and "Scan QR code"; an entry
        // without its callback is left out.
        std::function<void()> profile = {};
        std::function<void()> presence = {};
        std::function<void()> scanCode = {};
    };

    explicit MePage(Options options, QWidget *parent = nullptr);
    ~MePage() override;

    // The main window's theme mode changed.
    void setThemeMode(theme::ThemeMode mode);
    theme::ThemeMode themeMode() const { return _options.themeMode; }

    // Asks, then signs the page's account out. Failures are shown in the window.
    QCoro::Task<> signOut();
    // Times a request to the workspace and shows the "About Orvel" dialog.
    QCoro::Task<> connectionInfo();

    bool signingOut() const { return _signingOut; }
    NotificationSettings *notificationHub() const;

protected:
    bool event(QEvent *event) override;

private:
    // Awaits a change of a setting, shows its failure, then what the setting holds.
    QCoro::Task<> settingCall(QCoro::Task<> call);
    void findHub();
    void syncHub();
    void syncChatDisplay();
    void syncSignOut();
    void restyle();

    Options _options;
    QPointer<Session> _session;
    QPointer<NotificationSettings> _hub;
    QMetaObject::Connection _hubConnection;
    bool _signingOut = false;

    QLabel *_title;
    QLabel *_name;
    QLabel *_email;
    QLabel *_brand;
    QComboBox *_theme;
    SettingsRow *_layoutRow = nullptr;
    QComboBox *_layout = nullptr;
    SettingsRow *_notificationsRow;
    SettingsRow *_soundRow;
    SettingsRow *_previewRow;
    SettingsRow *_statusRow;
    OrvelSwitch *_notifications;
    OrvelSwitch *_sound;
    OrvelSwitch *_preview;
    OrvelButton *_signOut;
};

// A two-state switch; its accessible name is the setting it turns on.
class OrvelSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrvelSwitch(const QString &name, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// One entry of a settings card: a title, an optional subtitle and a trailing control; an entry
// that leads somewhere is a button.
class SettingsRow : public HoverCard {
    Q_OBJECT
public:
    SettingsRow(const QString &title, QWidget *trailing, bool tappable, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    QString title() const;
    QString subtitle() const;
    QWidget *trailing() const { return _trailing; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *_title;
    QLabel *_subtitle;
    QWidget *_trailing;
};
