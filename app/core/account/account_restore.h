#pragma once
// The start-up restore of the saved accounts: the older single-account record first, then the
// previous client's import, then every account of the registry whose device token the credential
// store still holds, each with a session again, and the active one as it was. A restore that fails
// names the stage that failed and keeps the saved accounts on the device; the user retries it or
// skips it and signs in anew.

#include <QString>
#include <qcoro/qcorotask.h>

class AccountRegistry;

namespace account_restore {

// "true" while the user goes on without the saved accounts after a failed restore.
inline constexpr auto kRestoreDeferredKey = "orvel.restore-deferred";
// Where an unreadable registry is kept when the user skips restoring it, followed by the time.
inline constexpr auto kUnreadableRegistryKey = "orvel.accounts.v1.unreadable:";

QString storageUnavailableMessage(); // "Saved sign-in storage is unavailable."
QString restoreFailedNotice();
QString sessionExpiredNotice();

} // namespace account_restore

// The restore and its skip, run by the registry as account changes.
class AccountRestore {
public:
    // Never fails: a failure shows in the registry's restoreFailed(), failureStage() and notice().
    static QCoro::Task<> run(AccountRegistry &registry, bool retry);
    // After a failed restore: goes on without the saved accounts, an unreadable registry kept aside.
    static QCoro::Task<> skip(AccountRegistry &registry);
};
