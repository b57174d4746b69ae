/*
 * Builds a payslip's request path and file name from its id and fetches its PDF as bytes; both
 * fetches end in the client overload, so the "/pdf" path is put together in one place.
 */
#include "core/employee/payslips.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

namespace employee {

QString payslipPath(int64_t payslipId) { return QLatin1String(kPayslipsPath) + QString::number(payslipId); }

QString payslipFileName(int64_t payslipId) {
    return QStringLiteral("payslip-") + QString::number(payslipId) + QStringLiteral(".pdf");
}

QString payslipCurrency(const Json &payslip) {
    const JsonValues values(payslip);
    const QString code = values.text("currency_code");
    return code.isEmpty() ? values.text("currency_symbol") : code;
}

QCoro::Task<QByteArray> payslipPdf(ApiClient &client, int64_t payslipId) {
    return client.bytes(payslipPath(payslipId) + QStringLiteral("/pdf"));
}

// Not a coroutine itself: it hands back the other overload's task.
QCoro::Task<QByteArray> payslipPdf(Session &session, int64_t payslipId) { return payslipPdf(session.client(), payslipId); }

} // namespace employee
