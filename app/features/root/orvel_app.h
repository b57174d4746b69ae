#pragma once
// The root view. It shows the page the account registry's state calls for (the start-up splash, the
// restore screen, the sign-in screen or the main window of the active account), wraps every page in
// the same frame (account shortcuts, the notification hub's scope and its activity listener, theme,
// update banner, and while an account is shown its workspace watermark), keeps and saves the
// appearance, answers the update service's prepare-restart question and routes opened
// notifications to their account.

#include "core/base/clock.h"
#include "core/communications/communications.h"
#include "ui/theme.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class CallOverlay;
class CallScope;
class DesktopHost;
class HomeScreen;
class Navigator;
class NotificationTarget;
class QGridLayout;
class QStackedLayout;
class QVBoxLayout;
class Session;
class WorkspaceWatermark;

namespace orvel_app {

inline constexpr auto kThemeKey = "orvel.theme";

QString stillRestoringMessage(); // "Orvel is still restoring your accounts. Please try again."
QString callInProgressMessage(); // "Finish your call before restarting to update."
QString uploadsRunningMessage(); // "Wait for your uploads to finish before restarting to update."
QString themeNotSavedMessage();  // "Appearance preference could not be saved: "

// The mode's brightness; the system mode follows the desktop's palette.
theme::Brightness brightnessOf(theme::ThemeMode mode);

// With this environment variable set, the program prints "first sign-in paint <ms since the epoch>"
// once the sign-in screen has first been painted, and ends once its standard input ends (the
// start-up benchmark's probe).
inline constexpr auto kFirstPaintProbe = "ORVEL_EXIT_AFTER_FIRST_SIGN_IN_PAINT";
// With this one, it prints "first inbox paint <ms since the epoch>" once the conversation list of
// the signed-in account's first page has first been painted with its rows, and ends as above.
inline constexpr auto kFirstInboxPaintProbe = "ORVEL_EXIT_AFTER_FIRST_INBOX_PAINT";
// With this one, it prints that line too, then opens the first conversation from the keyboard, prints
// "first pane paint <ms since the epoch>" once its messages have first been painted, and runs on.
inline constexpr auto kFirstPanePaintProbe = "ORVEL_OPEN_FIRST_CONVERSATION";

} // namespace orvel_app

class OrvelApp : public QWidget {
    Q_OBJECT
public:
    enum class Page { none, splash, restore, login, home };

    struct Options {
        // Drives the watermark's time; the system clock when none.
        Clock *clock = nullptr;
        // The notification hub's services (toasts, calls, the application state); its clock is
        // the one above when it names none.
        CommunicationsOptions communications{};
    };

    OrvelApp(AccountRegistry &auth, DesktopHost &host, theme::ThemeMode themeMode, QWidget *parent = nullptr);
    OrvelApp(AccountRegistry &auth, DesktopHost &host, theme::ThemeMode themeMode, Options options,
             QWidget *parent = nullptr);
    // Closes the hub, removes the prepare-restart hook and disposes of the update state.
    ~OrvelApp() override;

    // The application's notification and call hub, made with the view and closed with it.
    Communications *communications() const { return _communications; }

    Page page() const { return _pageKind; }
    QWidget *pageWidget() const { return _page; }
    // The main window, while one is shown.
    HomeScreen *home() const;
    // The root navigator: made afresh whenever the shown account changes.
    Navigator *navigator() const;
    Session *shownSession() const { return _shownSession; }
    WorkspaceWatermark *watermark() const;
    // The call layer: the scope every page finds the active account's call controller in, and the
    // overlay of the hub's overlay controller.
    CallScope *callScope() const;
    CallOverlay *callOverlay() const;
    theme::ThemeMode themeMode() const { return _theme; }

    // The appearance setting: applied at once, then saved under "orvel.theme".
    void changeTheme(theme::ThemeMode mode);
    // Switches to the account, lets the main window be rebuilt for it, and opens the target there.
    QCoro::Task<> openNotification(QString accountId, NotificationTarget target);
    // What the update service asks before it installs and restarts: refuses while accounts are
    // restoring, a call runs or an upload runs; otherwise saves pending work and the window bounds.
    QCoro::Task<> prepareRestart();


Q_SIGNALS:
    // The page or the shown account changed.
    void pageChanged();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void authChanged();
    void renewNavigator();
    void rebuild();
    void placeNavigator();
    void updateWatermark();
    void updateCallLayer();
    void applyTheme();
    QWidget *makePage(Page kind);
    Page pageFor() const;
    QCoro::Task<> restoreTheme();
    static QCoro::Task<> prepareRestartFor(AccountRegistry &auth, DesktopHost &host, QPointer<Communications> hub);

    AccountRegistry &_auth;
    DesktopHost &_host;
    Clock *_clock;
    theme::ThemeMode _theme;
    // The shown account's session; the raw pointer tells a new session from the old one even
    // after the old one is gone.
    Session *_shownSession = nullptr;
    QPointer<Session> _shownGuard;
    QPointer<Communications> _communications;
    bool _themeRestored = false;

    theme::ThemeScope *_themeScope = nullptr;
    QWidget *_themed = nullptr;
    QGridLayout *_themedLayout = nullptr;
    QWidget *_frame = nullptr;
    QVBoxLayout *_frameLayout = nullptr;
    QPointer<QWidget> _placed;
    QPointer<Navigator> _navigator;
    QPointer<QWidget> _pageHost;
    QStackedLayout *_pageLayout = nullptr;
    QPointer<QWidget> _page;
    Page _pageKind = Page::none;
    QPointer<WorkspaceWatermark> _watermark;
    QPointer<CallScope> _callScope;
    QPointer<CallOverlay> _callOverlay;
    Session *_watermarkSession = nullptr;
};
