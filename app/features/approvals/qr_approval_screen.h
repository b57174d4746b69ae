#pragma once
// "Sign in another device": the approving side of a QR sign-in. Opened from the launcher (the
// code typed or pasted on the page's scanner) and from the profile menu (the scanner first). The
// page shows the pending sign-in's device, workspace and address with a countdown, and approves or
// declines it; it cannot be closed while a check or a decision runs. Leaving it disposes of the
// model, so its countdown stops and late replies are dropped.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class DeviceIllustration;
class Notice;
class OrvelButton;
class QLabel;
class QrApproval;
class Session;

class QrApprovalScreen : public QWidget {
    Q_OBJECT
public:
    // The scanner's page as it is opened; tests give one that answers at once.
    using Scanner = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;

    QrApprovalScreen(Session &session, std::optional<QString> initialCode = std::nullopt, QWidget *parent = nullptr);
    ~QrApprovalScreen() override;

    QrApproval &model() const { return *_model; }
    void setScanner(Scanner scanner) { _scanner = std::move(scanner); }

    // Opens the scanner and scans what it returns while the page is still shown.
    QCoro::Task<> scan();

    QLabel *headline() const { return _headline; }
    QLabel *message() const { return _message; }
    QLabel *countdown() const { return _countdown; }
    QWidget *details() const { return _details; }
    QWidget *steps() const { return _steps; }
    Notice *notice() const { return _notice; }
    OrvelButton *approveButton() const { return _approve; }
    OrvelButton *declineButton() const { return _decline; }
    // The scan button shown now (the text one while reviewing, the filled one otherwise).
    OrvelButton *scanButton() const;
    DeviceIllustration *illustration() const { return _illustration; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QWidget *buildDetails();
    QWidget *buildSteps();
    QWidget *buildAccountCard(Session &session);

    QrApproval *_model;
    std::optional<QString> _initialCode;
    Scanner _scanner;
    bool _guarded = false;
    DeviceIllustration *_illustration = nullptr;
    QLabel *_headline = nullptr;
    QLabel *_message = nullptr;
    QLabel *_signingAs = nullptr;
    QWidget *_busy = nullptr;
    QWidget *_details = nullptr;
    QLabel *_device = nullptr;
    QLabel *_workspace = nullptr;
    QLabel *_address = nullptr;
    QLabel *_countdown = nullptr;
    OrvelButton *_approve = nullptr;
    OrvelButton *_decline = nullptr;
    QWidget *_steps = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_scanFilled = nullptr;
    OrvelButton *_scanText = nullptr;
};

namespace qr_approval {

// With scanFirst the scanner opens first, and nothing more happens when it returns nothing or the
// context has gone; then the approval page opens (with the scanned code). Completes when the page
// closes. The launcher opens it without scanFirst, the profile menu with it.
QCoro::Task<> showQrApproval(QWidget *context, Session &session, bool scanFirst = false);

// The sign-in scanner's page ("Scan QR code", typed entry allowed), as the approval shows it.
QCoro::Task<std::optional<QString>> scanSignInCode(QWidget *context);

} // namespace qr_approval
