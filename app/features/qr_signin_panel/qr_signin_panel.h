#pragma once
// The right-hand column of the wide sign-in screen: the state of its QR sign-in controller. A code
// to scan with the mobile client, the seconds until it expires, the outcome once the phone answers,
// and the action that asks for a new code. It only displays; the generate action is the screen's.

#include <QWidget>
#include <functional>

class Notice;
class OrvelButton;
class QLabel;
class QrCodeView;
class QrSignInController;
class IconView;
class TokenSignIn;

class QrSignInPanel : public QWidget {
    Q_OBJECT
public:
    // `accounts` is the registry the controller signs in with (its busy flag disables the action).
    QrSignInPanel(QrSignInController &controller, const TokenSignIn &accounts, std::function<void()> onGenerate,
                  QWidget *parent = nullptr);

    // Whether the sign-in screen's workspace address, trimmed, is not empty.
    void setAddressFilled(bool filled);
    bool addressFilled() const { return _addressFilled; }
    // Redraws from the controller and the registry; the panel follows the controller by itself, the
    // screen calls this when the registry changes.
    void refresh();

    QSize sizeHint() const override;

    QLabel *titleLabel() const { return _title; }
    // Shown while a code is pending.
    QrCodeView *code() const { return _code; }
    // The line under the title while idle or pending.
    QLabel *hintLine() const { return _hint; }
    // "Code expires in …s", while pending.
    QLabel *countdown() const { return _countdown; }
    Notice *notice() const { return _notice; }
    // "Generate a new code" or "Refresh code"; hidden while loading, finishing and complete.
    OrvelButton *generateButton() const { return _generate; }
    // The progress ring is shown (loading, finishing).
    bool showsProgress() const;
    // The glyph shown in place of a code, or 0 when a code or the progress shows.
    char32_t glyph() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QrSignInController &_controller;
    const TokenSignIn &_accounts;
    bool _addressFilled = false;
    QLabel *_title = nullptr;
    QrCodeView *_code = nullptr;
    QWidget *_progress = nullptr; // the ring in its 180 px space
    IconView *_icon = nullptr;
    QLabel *_hint = nullptr;
    QLabel *_countdown = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_generate = nullptr;
};
