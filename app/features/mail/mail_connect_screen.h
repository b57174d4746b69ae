#pragma once
// "Connect mailbox": the form that attaches an outside mailbox over MailConnect. The address and
// "Find server settings", the provider select ("Custom IMAP / SMTP" first), then for a provider
// connectable here the sign-in details and the server settings with "Test connection" and
// "Connect"; for one that is not, "Open mailbox setup" in the browser. While a request runs every
// field and button is disabled and the sheet refuses to close.
//
//     const bool connected = co_await mail_connect_screen::connectMailbox(page, session);

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class MailConnect;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QProgressBar;
class QScrollArea;
class QToolButton;
class Session;

class MailConnectScreen : public QWidget {
    Q_OBJECT
public:
    explicit MailConnectScreen(Session &session, QWidget *parent = nullptr);
    ~MailConnectScreen() override;

    MailConnect &form() const { return *_form; }
    // Where the browser is sent; QDesktopServices unless a test sets its own.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { _open = std::move(opener); }

private:
    void showState();
    void fieldsToForm();
    void formToFields();
    QCoro::Task<> submit(bool test);
    QCoro::Task<> load(bool discover);
    // Scrolls the form to the result of "Find server settings" or "Test connection", which stands
    // under every field and would otherwise be out of sight in a short window.
    void revealResult();

    MailConnect *_form;
    QScrollArea *_scroll;
    std::function<bool(const QUrl &)> _open;
    int64_t _shownProvider = -1;
    OrvelInput *_address;
    OrvelButton *_find;
    OrvelSelect *_provider;
    QWidget *_signIn;
    OrvelInput *_password;
    QToolButton *_reveal = nullptr;
    OrvelInput *_displayName;
    OrvelInput *_username;
    QWidget *_servers;
    QToolButton *_advanced;
    QWidget *_advancedBody;
    OrvelInput *_imapHost;
    OrvelInput *_imapPort;
    OrvelInput *_smtpHost;
    OrvelInput *_smtpPort;
    QWidget *_web;
    OrvelButton *_openSetup;
    QProgressBar *_progress;
    Notice *_information;
    Notice *_error;
    OrvelButton *_cancel;
    OrvelButton *_test;
    OrvelButton *_connect;
    bool _hidePassword = true;
};

namespace mail_connect_screen {

// Shows the form as the application's modal (560 wide); true when a mailbox was connected.
QCoro::Task<bool> connectMailbox(QWidget *context, Session &session);

} // namespace mail_connect_screen
