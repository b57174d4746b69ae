/*
 * Moves the single session saved under the older key into the account registry. The order protects
 * the login: the token is stored under the account's id and read back, the record is persisted,
 * and only then are the older session and token removed, so a failure before that leaves both in
 * place for another run.
 */
#include "core/account/older_account_import.h"

#include "core/account/account_registry.h"
#include "core/account/account_restore.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/store/storage.h"

#include <QPointer>
#include <optional>

namespace older_account_import {

QString invalidRecordMessage() { return QStringLiteral("Invalid saved account."); }

} // namespace older_account_import

QCoro::Task<> OlderAccountImport::run(AccountRegistry &registry) {
    // The registry may be destroyed while the coroutine is suspended, so this pointer is checked
    // after a co_await before the registry is touched again.
    QPointer<AccountRegistry> self(&registry);
    const QString olderKey = QLatin1String(older_account_import::kOlderSessionKey);
    const auto text = co_await registry._store->read(olderKey);
    if (!self) throw api::cancelledError();
    const auto decoded = text ? json::decode(text->toUtf8()) : std::nullopt;
    const Json older = decoded && decoded->is_object() ? *decoded : Json::object();
    const QString base = api::normalizeWorkspace(JsonValues(older).text("base"));
    const Json me = JsonValues(older).obj("me");
    const int64_t userId = account_registry::userIdOf(me);
    if (userId < 1) throw FormatException(older_account_import::invalidRecordMessage());
    const QString id = account_registry::accountId(base, userId);

    const auto saved = co_await registry._readSavedRegistry();
    if (!self) throw api::cancelledError();
    std::optional<Json> registryRecord;
    if (saved) {
        for (const auto &entry : saved->entries) {
            if (entry.id == id) registryRecord = entry.record;
        }
    }

    const std::optional<QString> account = id;
    const std::optional<QString> olderAccount;
    // A token already under the account's id wins over the older one, as after a run that stopped
    // halfway.
    std::optional<QString> token = co_await registry._credentials->read(account);
    if (!self) throw api::cancelledError();
    const bool fromOlderKey = !token;
    if (fromOlderKey) {
        token = co_await registry._credentials->read(olderAccount);
        if (!self) throw api::cancelledError();
    }
    if (!token) throw FormatException(account_restore::storageUnavailableMessage());
    if (fromOlderKey) {
        co_await registry._credentials->write(*token, account);
        if (!self) throw api::cancelledError();
    }
    // Proves that the credential store really kept the token before the older copy is cleared.
    const auto readBack = co_await registry._credentials->read(account);
    if (!self) throw api::cancelledError();
    if (readBack != token) throw FormatException(account_restore::storageUnavailableMessage());

    // An account already registered keeps its own record, and an active account already chosen
    // stays active.
    const std::optional<Json> record =
        registryRecord ? *registryRecord : Json{{"id", id.toStdString()}, {"base", base.toStdString()}, {"me", me}};
    const std::optional<QString> active = saved && !saved->active.isEmpty() ? saved->active : id;
    co_await registry._persist(active, record);
    if (!self) throw api::cancelledError();
    co_await registry._store->remove(olderKey);
    if (!self) throw api::cancelledError();
    co_await registry._credentials->clear(olderAccount);
}
