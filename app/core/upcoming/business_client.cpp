/*
 * Uploads the receipt file of one expense claim line through the API client and returns its reply.
 */
#include "core/upcoming/business_client.h"

#include "core/net/api_client.h"

namespace business {

QCoro::Task<Json> expenseReceipt(ApiClient &client, int64_t claimId, int64_t lineId, QString fileName,
                                 QByteArray bytes, ProgressCallback onProgress) {
    const QString path = QLatin1String(kExpenseClaimsPath) + QString::number(claimId) + QStringLiteral("/lines/") +
                         QString::number(lineId) + QStringLiteral("/receipt");
    return client.uploadFile(path, QStringLiteral("receipt"), std::move(fileName), std::move(bytes),
                             std::move(onProgress));
}

} // namespace business
