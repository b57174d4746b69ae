#pragma once
// The password sign-in page with the QR sign-in panel beside it; with a cancel action it adds a
// further account over the main window.
//
// The screen holds no sign-in logic of its own: it hands what is typed to the account registry and
// shows the registry's progress and notice. In a window at least 700 px wide it also drives a QR
// sign-in code for the typed address, fetched 600 ms after the last keystroke.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class AccountRegistry;
class Clock;
class ClockTimer;
class DeferredRestoreNotice;
class DesktopLoginBackdrop;
class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QLabel;
class QScrollArea;
class QrSignInController;
class QrSignInPanel;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // The window width from which the QR panel shows beside the form.
    static constexpr int kWideWidth = 700;

    struct Options {
        // Given: add-account mode, with a "Cancel" action.
        std::function<void()> onCancel = {};
        // Drives the QR code's countdown and polling and the wait after typing; the system clock
        // when none.
        Clock *clock = nullptr;
    };

    explicit LoginScreen(AccountRegistry &auth, QWidget *parent = nullptr) : LoginScreen(auth, Options(), parent) {}
    LoginScreen(AccountRegistry &auth, Options options, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool addAccountMode() const { return static_cast<bool>(_options.onCancel); }
    // The layout in force: the form with the QR panel beside it.
    bool wide() const { return _wide; }

    // Password sign-in with what is typed; nothing while a sign-in runs. The outcome shows through
    // the registry: its notice after a failure, a new active account after a success. After a
    // failure the focus returns to the field the notice is about.
    void submit();

    OrvelInput *workspaceInput() const { return _workspace; }
    OrvelInput *usernameInput() const { return _username; }
    OrvelInput *passwordInput() const { return _password; }
    IconButton *showPasswordButton() const { return _showPassword; }
    OrvelButton *signInButton() const { return _signIn; }
    // The registry's one-line message.
    Notice *notice() const { return _notice; }
    DeferredRestoreNotice *deferredRestoreNotice() const { return _deferred; }
    // Add-account mode only.
    OrvelButton *cancelButton() const { return _cancel; }
    QLabel *titleLabel() const { return _title; }
    // Shown in the wide layout only.
    QrSignInPanel *qrPanel() const { return _panel; }
    // Created on first use.
    QrSignInController &qrController();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _workspaceChanged(const QString &address);
    void _startQr();
    QWidget *_passwordForm();

    // The layout test, when the screen is first shown and whenever the window's size changes.
    void chooseLayout();
    bool wideWindow() const;
    void applyLayout();
    void refresh();
    void restyle();
    void cancelQrTimer();
    void watchWindow();
    void sizePanelColumn();
    // Keys typed before any click land in a field: the first empty one takes the focus.
    void focusFirstEmptyField();
    OrvelInput *fieldOfFailure() const;
    void orderTabStops();

    AccountRegistry &_auth;
    Options _options;
    Clock &_clock;
    bool _wide = false;
    // Whether a show has chosen the layout (and started the sign-in code, when wide).
    bool _layoutShown = false;
    bool _showPasswordFlag = false;
    bool _shownOnce = false;
    // A password sign-in of this screen runs: its failure brings the focus back to the form.
    bool _submitted = false;
    ClockTimer *_qrTimer = nullptr;
    QrSignInController *_qr = nullptr;
    QPointer<QWidget> _watchedWindow;

    DesktopLoginBackdrop *_backdrop = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_scrollContent = nullptr;
    QWidget *_page = nullptr;
    QWidget *_header = nullptr;
    QWidget *_tile = nullptr;
    QLabel *_addressHelp = nullptr;
    QLabel *_title = nullptr;
    QWidget *_card = nullptr;
    QWidget *_divider = nullptr;
    QWidget *_panelColumn = nullptr;
    QrSignInPanel *_panel = nullptr;
    OrvelButton *_cancel = nullptr;
    DeferredRestoreNotice *_deferred = nullptr;
    Notice *_notice = nullptr;
    OrvelInput *_workspace = nullptr;
    OrvelInput *_username = nullptr;
    OrvelInput *_password = nullptr;
    IconButton *_showPassword = nullptr;
    OrvelButton *_signIn = nullptr;
};
