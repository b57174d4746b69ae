/*
 * Brings the saved accounts back at start-up, or lets the user go on without them after a failure.
 * run() resets the restore state, lets the imports rewrite the registry, reads it, and activates
 * the accounts whose token can be read; what goes wrong on the way becomes one stage and one
 * notice at the end. skip() acts only on the failed state run() leaves, and stores a flag that
 * quiets the next start until a full restore removes it. Both run as queued registry changes.
 */
#include "core/account/account_restore.h"

#include "core/account/account_registry.h"
#include "core/account/older_account_import.h"
#include "core/account/upgrade.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The stage names the step a restore had reached when it failed and is shown through
// failureStage().
constexpr auto kStageData = "Saved account data";
constexpr auto kStageStorage = "Secure sign-in storage";
constexpr auto kStageImport = "Previous app import";

// The detail a restore failure adds to its stage: the platform's error number or the HTTP status.
QString failureDetail(const std::exception_ptr &failure) {
    // Rethrowing is how the type behind an exception_ptr is found. A platform error with details 5
    // adds " · 5", an HTTP status 503 adds " · HTTP 503", and other failures add nothing,
    // including a platform error whose details are not an integer.
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformException &platform) {
        if (platform.details().is_number_integer()) return QStringLiteral(" · ") + json::toQString(json::textForm(platform.details()));
    } catch (const ApiException &api) {
        return QStringLiteral(" · HTTP ") + QString::number(api.status());
    } catch (...) {
    }
    return {};
}

// The notice of a failed restore. The general one asks to unlock the device and check the
// connection; a desktop without a credential store needs a different fix, which its own line names.
QString failureNotice(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformException &platform) {
        if (platform.code() == QLatin1String(Credentials::kStoreMissingCode)) return platform.message();
    } catch (...) {
    }
    return account_restore::restoreFailedNotice();
}

} // namespace

namespace account_restore {

QString storageUnavailableMessage() { return QStringLiteral("Saved sign-in storage is unavailable."); }
QString restoreFailedNotice() {
    return QStringLiteral("Your saved accounts are still on this device. Unlock your device and check your connection, "
                          "then retry restoring them. You can also skip for now and sign in again.");
}
QString sessionExpiredNotice() {
    return QStringLiteral(
        "Your previous session has expired. Sign in to continue. Your previous app data has been kept.");
}

} // namespace account_restore

QCoro::Task<> AccountRestore::run(AccountRegistry &registry, bool retry) {
    // The registry reference may be used after an await only once this pointer has shown that the
    // registry still exists.
    QPointer<AccountRegistry> self(&registry);
    registry._restoring = true;
    registry._restoreFailed = false;
    registry._restoreDeferred = false;
    registry._failureStage.clear();
    registry._notice.clear();
    registry._registryRead = false;
    registry._notify();

    QString stage = QLatin1String(kStageData);
    std::exception_ptr failure;
    try {
        // The stored flag counts only at start-up. A retry leaves it unread, so a failure the user
        // has just asked to retry is shown again.
        if (!retry) {
            const QString key = QLatin1String(account_restore::kRestoreDeferredKey);
            const auto deferred = co_await registry._store->read(key);
            if (!self) co_return;
            registry._restoreDeferred = deferred == QStringLiteral("true");
        }

        const QString olderKey = QLatin1String(older_account_import::kOlderSessionKey);
        const auto older = co_await registry._store->read(olderKey);
        if (!self) co_return;
        if (older) {
            co_await OlderAccountImport::run(registry);
            if (!self) co_return;
        }

        // The import may rewrite the registry.
        registry._registryRead = false;
        std::exception_ptr importFailure;
        if (registry._importer) {
            try {
                co_await registry._importer();
            } catch (...) {
                // A failed import does not keep the saved accounts from coming back; it is
                // rethrown once they are active.
                importFailure = std::current_exception();
            }
            if (!self) co_return;
        }

        // An unreadable registry throws here, while the stage still names the saved account data.
        const auto saved = co_await registry._readSavedRegistry();
        if (!self) co_return;
        if (saved) {
            stage = QLatin1String(kStageStorage);
            struct Mark {
                QString base;
                QString token;
                Json me;
            };
            std::vector<std::pair<QString, Mark>> marks;
            std::exception_ptr tokenFailure;
            for (const auto &entry : saved->entries) {
                // A retry keeps the accounts that are already signed in and reads only the missing
                // ones.
                if (registry.indexOf(entry.id)) continue;
                // Until _activate takes the record over, it stays in _saved, so an account whose
                // token cannot be read remains in later registry writes.
                registry._saved->put(entry.id, entry.record);
                try {
                    const std::optional<QString> account = entry.id;
                    const auto token = co_await registry._credentials->read(account);
                    if (!self) co_return;
                    if (token && !token->isEmpty()) {
                        // A record listed twice is activated once, with the later values, in the first place.
                        const auto same = std::find_if(marks.begin(), marks.end(),
                                                       [&entry](const auto &mark) { return mark.first == entry.id; });
                        Mark mark{entry.base, *token, entry.me};
                        if (same != marks.end()) {
                            same->second = std::move(mark);
                        } else {
                            marks.emplace_back(entry.id, std::move(mark));
                        }
                    } else {
                        // A missing or empty token is no exception, so it is only flagged here and
                        // turned into a failure after the loop. The other accounts are still
                        // tried.
                        registry._restoreFailed = true;
                    }
                } catch (...) {
                    if (!self) co_return;
                    registry._restoreFailed = true;
                    if (!tokenFailure) tokenFailure = std::current_exception();
                }
            }
            // Nothing is awaited from here until the active account is chosen, so no other
            // coroutine runs in between.
            for (const auto &[id, mark] : marks) registry._activate(id, mark.base, mark.token, mark.me);
            if (!saved->active.isEmpty() && registry.indexOf(saved->active)) {
                registry.setActive(saved->active);
            } else {
                // If the saved active account is B and its token could not be read, while A and C
                // came back, A becomes active.
                registry.setActive(registry._accounts.empty() ? std::nullopt : std::optional(registry._accounts.front().id));
            }
            // Thrown only after activation, so the accounts that did come back are in place while
            // the failure is reported.
            if (registry._restoreFailed) {
                if (tokenFailure) std::rethrow_exception(tokenFailure);
                throw FormatException(account_restore::storageUnavailableMessage());
            }
        }
        registry.setActive(registry._activeId);
        if (importFailure) {
            stage = QLatin1String(kStageImport);
            std::rethrow_exception(importFailure);
        }

        const QString deferredKey = QLatin1String(account_restore::kRestoreDeferredKey);
        // A complete restore ends an earlier skip, so a failure at the next start is shown again.
        co_await registry._store->remove(deferredKey);
        if (!self) co_return;
        registry._restoreDeferred = false;
        if (!registry._activeId && JsonValues(registry._otherKeys).flag(upgrade::kLegacySessionExpired)) {
            registry._notice = account_restore::sessionExpiredNotice();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        registry._restoreFailed = true;
        registry._failureStage = stage + failureDetail(failure);
        // After a skip the failure is still recorded, but without a notice, since the user has
        // already chosen to go on.
        registry._notice = registry._restoreDeferred ? QString() : failureNotice(failure);
    }
    // Must be cleared before _startRefresh, because refreshProfiles returns at once while it is
    // set.
    registry._restoring = false;
    registry._notify();
    // A failed restore that was not skipped starts no refresh; skip() starts it later.
    if (!registry._restoreFailed || registry._restoreDeferred) registry._startRefresh();
}

QCoro::Task<> AccountRestore::skip(AccountRegistry &registry) {
    QPointer<AccountRegistry> self(&registry);
    // Does nothing unless a finished restore has failed, so a second tap or a late call after a
    // successful retry changes nothing.
    if (registry._restoring || registry._busy || !registry._restoreFailed) co_return;

    // A registry that cannot be read would fail every later sign-in when it is written: keep its
    // text under a key of its own and start afresh, so nothing is lost and signing in works.
    const QString key = QLatin1String(account_registry::kRegistryKey);
    const auto text = co_await registry._store->read(key);
    if (!self) co_return;
    bool unreadable = false;
    if (text) {
        registry._registryRead = false;
        try {
            co_await registry._readSavedRegistry();
        } catch (const FormatException &) {
            // Only a malformed registry is set aside. A storage error is passed to the caller, and
            // the stored text stays where it is.
            unreadable = true;
        }
        if (!self) co_return;
    }
    if (unreadable) {
        // The time in milliseconds in the key keeps registries set aside at different moments
        // apart.
        const QString backupKey = QLatin1String(account_restore::kUnreadableRegistryKey) + QString::number(registry._clock->nowMs());
        // The copy is written before the original is removed, so a failed write loses nothing.
        co_await registry._store->write(backupKey, *text);
        if (!self) co_return;
        co_await registry._store->remove(key);
        if (!self) co_return;
        registry._saved->clear();
        registry._otherKeys = Json::object();
        // Memory now matches an absent registry, and the next _persist can write without reading
        // first.
        registry._registryRead = true;
    }

    const QString deferredKey = QLatin1String(account_restore::kRestoreDeferredKey);
    const QString yes = QStringLiteral("true");
    // Stored before the flag in memory changes: if the write fails, the restore still counts as
    // failed and sign-in stays closed.
    co_await registry._store->write(deferredKey, yes);
    if (!self) co_return;
    registry._restoreDeferred = true;
    registry._notice.clear();
    registry._notify();
    registry._startRefresh();
}
