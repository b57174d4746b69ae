#pragma once
// The records behind the staff-record routes (employee_routes.h): each user's documents of the
// seven areas, the open shifts everyone with the shifts gate shares, and the payslips with their
// PDFs. Seeded at the first use; dates are set around the day of seeding, so upcoming shifts stay
// upcoming.

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace staff_records {

// demo's payslips are 1 to kPayslips, one a month up to last month; payslip 1 has no deductions,
// kSymbolOnly gives its currency as the symbol alone and kNoPdf's PDF answers 503. With `large`
// demo has kLargeCount more (daily slips, older than the monthly ones) from kLargeFirst on.
inline constexpr int64_t kPayslips = 24;
inline constexpr int64_t kSymbolOnly = 6;
inline constexpr int64_t kNoPdf = 3;
inline constexpr int64_t kLargeFirst = 100001;
inline constexpr int kLargeCount = 10000;

// Where the records' documents (certificates, signed contracts) are served without a token, as a
// browser opens them: this followed by the document's name.
inline constexpr auto kDocuments = "/documents/employee/";

struct Store {
    // The workspace's base address, which the documents' links start with.
    QString base;
    bool large = false;
    bool seeded = false;
    // Each user's documents by area id, without the payslips and the open shifts. A user the seed
    // gives nothing has empty lists.
    std::map<int64_t, Json> documents;
    // The open shifts, newest first; a claimed shift leaves it for its claimer's "assigned".
    Json openShifts = Json::array();
    // The shifts taken from the open ones, by id, and who took them.
    std::map<int64_t, int64_t> claimed;
    // The documents a browser may open, by name.
    std::map<QString, QByteArray> files;

    // Seeds on the first call.
    Store &ready();
    // The user's document of an area ("warnings", "shifts", …): the area's lists, empty ones for a
    // user without records there.
    Json document(int64_t userId, const std::string &area) const;
    // The user's list of an area that takes actions ("warnings", "appraisals", "assigned") to change
    // in place; empty and not kept for an unknown user.
    Json &list(int64_t userId, const std::string &key);
};

// The payslip of that id owned by the user, as its own path answers it (without the "payslip"
// wrapper); none when the user has no such payslip. The payslips area lists their rows, newest
// first.
std::optional<Json> payslip(const Store &store, int64_t userId, int64_t id);

// A small valid one-page PDF with the lines as text (ASCII; any other character shows as "?"), the
// first line as its heading.
QByteArray pdf(const QStringList &lines);

} // namespace staff_records
