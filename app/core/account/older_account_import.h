#pragma once
// The older single-account version of this client kept its one account under "orvel.session" and
// its device token under the credential store's bare key. At restore, that account moves into the
// account registry and its token under the account's own key; the older record goes only once both
// are written and the token reads back.

#include <QString>
#include <qcoro/qcorotask.h>

class AccountRegistry;

namespace older_account_import {

// The record of the older single-account version.
inline constexpr auto kOlderSessionKey = "orvel.session";

QString invalidRecordMessage(); // "Invalid saved account."

} // namespace older_account_import

class OlderAccountImport {
public:
    // Fails when the record or its token cannot be used; the older record then stays.
    static QCoro::Task<> run(AccountRegistry &registry);
};
