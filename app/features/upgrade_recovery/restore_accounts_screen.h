#pragma once
// Shown instead of the sign-in screen when the start-up restore of the saved accounts failed: why,
// at which stage, and the choice to retry or to go on without them for now.

#include <QWidget>

class AccountRegistry;
class OrvelButton;
class QLabel;

class RestoreAccountsScreen : public QWidget {
    Q_OBJECT
public:
    explicit RestoreAccountsScreen(AccountRegistry &auth, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    // The registry's notice.
    QLabel *noticeLabel() const { return _notice; }
    // The failure stage in small type; hidden when none is recorded.
    QLabel *stageLabel() const { return _stage; }
    OrvelButton *retryButton() const { return _retry; }
    OrvelButton *skipButton() const { return _skip; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void restyle();
    void skip();
    // Side by side when they fit in the card, else one under the other.
    void placeButtons();

    AccountRegistry &_auth;
    QWidget *_card = nullptr;
    QWidget *_buttons = nullptr;
    bool _buttonsBeside = false;
    QLabel *_title = nullptr;
    QLabel *_notice = nullptr;
    QLabel *_stage = nullptr;
    OrvelButton *_retry = nullptr;
    OrvelButton *_skip = nullptr;
};
