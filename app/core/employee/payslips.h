#pragma once
// One payslip: its path, its PDF and the currency its amounts are shown in.

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace employee {

inline constexpr auto kPayslipsPath = "/api/v1/me/payslips/";
// The toast of a workspace that answers the PDF with 503.
inline constexpr auto kPdfUnavailable = "PDF export is not available on this workspace.";

// "/api/v1/me/payslips/<id>"; its reply holds the payslip under "payslip".
QString payslipPath(int64_t payslipId);
// "payslip-<id>.pdf"
QString payslipFileName(int64_t payslipId);
// The payslip's "currency_code", or its "currency_symbol" when it has no code.
QString payslipCurrency(const Json &payslip);

// The payslip's PDF, fetched with the token: "/api/v1/me/payslips/<id>/pdf". ApiException with the
// reply's status when it is not 200.
QCoro::Task<QByteArray> payslipPdf(ApiClient &client, int64_t payslipId);
// The same through the account's session, for screens.
QCoro::Task<QByteArray> payslipPdf(Session &session, int64_t payslipId);

} // namespace employee
