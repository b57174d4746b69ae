#pragma once
// The employee forms' file transfers: an expense claim line's receipt. Kept with the modules not
// built yet until the expenses module takes it.

#include "core/base/json.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;

namespace business {

inline constexpr auto kExpenseClaimsPath = "/api/v1/me/expense-claims/";

// Posts the receipt of one line of an expense claim as the one file part "receipt".
QCoro::Task<Json> expenseReceipt(ApiClient &client, int64_t claimId, int64_t lineId, QString fileName,
                                 QByteArray bytes, ProgressCallback onProgress = {});

} // namespace business
