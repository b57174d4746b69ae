#pragma once
// The page "Accounts and workspaces": every signed-in account with what waits in it, switching by a
// tap, signing out one account, adding another, the deferred-restore line and the entry to what the
// previous desktop client left behind.

#include "core/account/account_registry.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class QVBoxLayout;

class AccountsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kSignOutMessage =
        "Saved data and drafts for this account will be removed from this device. Your other accounts will stay "
        "signed in.";

    // ancestors: the page bar's breadcrumbs. onSettings runs after the page has closed itself.
    AccountsScreen(AccountRegistry &auth, QList<OrvelBreadcrumb> ancestors = {}, std::function<void()> onSettings = {},
                   QWidget *parent = nullptr);

    // Asks, and only on yes signs the account out (its data leaves this device even when the
    // server's logout fails). A failure shows while the page is still shown.
    QCoro::Task<> remove(WorkspaceAccount account);

    // The account cards in registry order, keyed "account-" + id.
    QWidget *cardFor(const QString &accountId) const;
    QWidget *previousClientCard() const { return _previousClient; }

private:
    // Switches to the account and closes the page; a failure shows and the page stays.
    QCoro::Task<> switchTo(QString id);
    // Shows the previous client's card when the recovery record names the active account; a
    // read overtaken by a later one shows nothing.
    QCoro::Task<> readRecoveryRecord(uint64_t generation);
    void rebuild();
    void closeSelf();
    void openSettings();
    void addAccount();
    void openRecovery();

    QPointer<AccountRegistry> _auth;
    std::function<void()> _onSettings;
    QVBoxLayout *_list;
    Notice *_notice;
    QWidget *_deferredRestore = nullptr;
    QWidget *_previousClient = nullptr;
    QVBoxLayout *_cards;
    OrvelButton *_add;
    std::map<QString, QWidget *> _accountCards;
    uint64_t _recoveryReads = 0;
};
