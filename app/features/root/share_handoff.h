#pragma once
// The root view's hand-off of shares: files or text handed to the application from outside go to
// the conversation the user picks in the share dialog (features/people/share_intake.h), which then
// opens in the main window.

#include "core/base/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class OrvelApp;

// The root view's share handler: asks for a destination and opens it. Shares that arrive while no
// account is signed in wait for one. Drops of files onto the window become shares.
class ShareHandoff : public QObject {
    Q_OBJECT
public:
    // Installs the handler on the root view (its hub's share callback, the window's drops) and
    // queues the files the program was started with.
    static ShareHandoff *install(OrvelApp *app, AccountRegistry &auth);

    // The hub's share callback: false when nothing can take it now (no account, no main window).
    QCoro::Task<bool> handle(Json payload);
    // Takes the share now when an account is signed in, else keeps it until one is.
    void queue(Json payload);
    int waiting() const { return static_cast<int>(_waiting.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ShareHandoff(OrvelApp *app, AccountRegistry &auth);
    void takeWaiting();
    QCoro::Task<> run(Json payload);

    QPointer<OrvelApp> _app;
    // The window whose drops become shares; compared only, never used (it may be half destroyed).
    const QObject *_dropTarget;
    QPointer<AccountRegistry> _auth;
    QList<Json> _waiting;
    bool _running = false;
};
