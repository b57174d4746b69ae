#pragma once
// One agreement, read and signed: a page bar "Review agreement" with reload, the error notice, the
// outcome of signing, then, once the record is loaded, the heading, the document in a card and
// either the signature card ("Full name", the declaration, "Sign agreement") or the signature
// recorded. Signing is confirmed first; while it runs the page cannot be left. Links of the
// document open in the browser only when they are http(s) addresses with a host.

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class AgreementBodyView;
class EmployeeAgreement;
class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

class AgreementScreen : public QWidget {
    Q_OBJECT
public:
    AgreementScreen(Session &session, int64_t agreementId, QWidget *parent = nullptr);
    ~AgreementScreen() override;

    EmployeeAgreement *agreement() const { return _agreement; }
    AgreementBodyView *body() const { return _body; }
    IconButton *reloadButton() const { return _reload; }
    Notice *notice() const { return _notice; }
    QLabel *messageLabel() const { return _message; }
    OrvelInput *nameField() const { return _name; }
    QCheckBox *acceptBox() const { return _accept; }
    OrvelButton *signButton() const { return _sign; }
    // The card of a recorded signature (shown when the record cannot be signed).
    QWidget *signatureRecord() const { return _recordCard; }

    // Opens a link of the document in the external browser: only http(s) with a host; false when
    // not opened. The launcher is the platform's unless replaced (tests).
    bool openUrl(const QUrl &link);
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { _opener = std::move(opener); }

    // Clears the name and the tick, then reads the agreement again.
    QCoro::Task<> reload();
    // Confirms and signs.
    QCoro::Task<> sign();

Q_SIGNALS:
    // The page was redrawn from the model.
    void redrawn();

private:
    void redraw();
    void setLeaving(bool allowed);

    QPointer<Session> _session;
    EmployeeAgreement *_agreement;
    std::function<bool(const QUrl &)> _opener;
    IconButton *_reload = nullptr;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    Notice *_notice = nullptr;
    QString _noticeText;
    bool _noticeRetry = false;
    QLabel *_message = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_headingSlot = nullptr;
    QWidget *_heading = nullptr;
    QString _headingKey;
    AgreementBodyView *_body = nullptr;
    QWidget *_signCard = nullptr;
    OrvelInput *_name = nullptr;
    QCheckBox *_accept = nullptr;
    OrvelButton *_sign = nullptr;
    QWidget *_recordCard = nullptr;
    QLabel *_signedName = nullptr;
    QLabel *_signedAt = nullptr;
    bool _focusedName = false;
};
