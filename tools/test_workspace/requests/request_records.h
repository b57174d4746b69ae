#pragma once
// The records behind the request routes (request_routes.h): the requests of the three request
// areas, the profile changes and each user's profile, the replies kept per Idempotency-Key, and
// the lists the forms choose from. Seeded at the first use.

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TestWorkspace;

namespace request_records {

// One request of the increment, bonus or manpower area.
struct Request {
    int64_t id = 0;
    int64_t owner = 1; // the user who filed it
    std::string area;  // "increment", "bonus" or "manpower"
    std::string number;
    std::string status = "draft";
    std::string title;
    std::string subject; // whom the request is about
    std::string total;
    std::string createdAt;
    std::string submittedAt; // empty until submitted
    std::string rejectionReason;
    int64_t revision = 1;
    Json data = Json::object();    // the area's own values
    Json answers = Json::object(); // the custom fields' answers by key
    Json files = Json::object();   // file field key -> {"name", "url"}
    Json ladder = Json::array();   // {"level", "name", "status", "decided_at"}
    // Decided in Approvals: the status and ladder shown are the approvals record's.
    bool linked = false;
};

// One profile change.
struct ProfileChange {
    int64_t id = 0;
    int64_t owner = 1;
    std::string number;
    std::string status = "pending";
    std::string submittedAt;
    Json items = Json::array(); // {"key", "field", "status", "current", "proposed", "rejection_reason"}
};

struct UploadedFile {
    QString name;
    QByteArray bytes;
    QString link; // where anyone holding it reads the bytes (a browser carries no token)
};

struct Store {
    TestWorkspace *workspace = nullptr;
    bool large = false;
    bool seeded = false;
    std::map<int64_t, Request> requests;
    // Each area's request ids, newest first.
    std::map<std::string, std::vector<int64_t>> newestFirst;
    std::vector<ProfileChange> changes; // newest first
    // Each user's profile values by field key, and the revision the profile is at.
    std::map<int64_t, Json> profiles;
    int64_t profileRevision = 4;
    int64_t nextId = 2000;
    // Uploaded files by request id and field key.
    std::map<std::pair<int64_t, std::string>, UploadedFile> uploads;
    // The first successful reply of each user's Idempotency-Key.
    QHash<QString, FakeReply> replies;

    // Keeps a file field's upload in place of the one before, under a new unguessable link: the
    // field's "file" map ({"name", "url"}).
    Json keepUpload(int64_t id, const std::string &key, const QString &name, const QByteArray &bytes);
    // The upload behind a link, or null.
    const UploadedFile *uploadAt(const QString &link) const;

    // Seeds on the first call.
    Store &ready();
    Request *find(int64_t id, const std::string &area, int64_t owner);
    ProfileChange *findChange(int64_t id, int64_t owner);
    int64_t add(Request request, bool newest = true);
};

// The request's status and ladder as shown: an approvals record's when the request is linked to one.
struct Shown {
    std::string status;
    Json ladder;
};
Shown shown(const Store &store, const Request &request);

// The people the forms choose from, each with the currency they are paid in: demo's colleagues
// (paid in MYR, SGD, JPY and KWD, one with none configured), and with `large` 10,000 more, whose
// ids start after kLargePeopleFrom.
inline constexpr int64_t kLargePeopleFrom = 10000;
// The links of uploaded files: this followed by a token.
inline constexpr auto kFileLinks = "/api/v1/requests/files/";
const Json &people(bool large = false);
// The people whose name or email holds the text, ignoring case; everyone for an empty text.
Json peopleMatching(const QString &text, bool large);
Json incrementForms(int64_t userId);
Json bonusTypes();
Json manpowerTypes();
QString personName(int64_t userId);
// The custom fields of a request form: by increment form, by bonus type, or manpower's.
Json customFields(const std::string &area, const Json &values);
// An amount as typed, grouped by thousands after the currency ("RM 1,200.30", "JPY 150,000"); a text
// that is not a plain decimal is shown as typed.
std::string formattedAmount(const std::string &currency, const std::string &amount);
// A bonus's total as its row shows it: each recipient's amount, in the order of the recipients.
std::string bonusTotal(const Json &data);
// The profile fields of a user with their current values.
Json profileFields(const Store &store, int64_t userId);

inline constexpr const char *kStatuses[] = {"draft",     "pending_l1", "pending_l2", "pending_finalize",
                                            "submitted", "approved",   "rejected",   "cancelled",
                                            "withdrawn", "completed",  "reviewed"};

} // namespace request_records
