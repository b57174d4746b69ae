#pragma once
// The line offered after the user skipped a failed restore: the saved accounts are still on the
// device, and one button tries restoring them again. Shows nothing otherwise.

#include <QWidget>

class AccountRegistry;
class OrvelButton;
class QLabel;

class DeferredRestoreNotice : public QWidget {
    Q_OBJECT
public:
    explicit DeferredRestoreNotice(AccountRegistry &auth, QWidget *parent = nullptr);

    OrvelButton *restoreButton() const { return _restore; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    AccountRegistry &_auth;
    QLabel *_text = nullptr;
    OrvelButton *_restore = nullptr;
};
