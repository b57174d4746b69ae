/*
 * Answers the HTTP routes for increment, bonus and manpower requests and for profile changes, out
 * of one in-memory Store that the installed handlers share. A typical handler splits the path,
 * checks the area, resolves the signed-in caller and their gate, and then reads the store or runs
 * a write. Writes go through a replay guard keyed by user and Idempotency-Key, and those on an
 * existing request check its state first, then the revision the client quotes, then the values.
 * Requests and replies are tied together by that revision: a successful write raises it, and the
 * reply carries the number the next write must quote. The store seeds itself on its first use, so
 * handlers reach it through ready() before touching its maps.
 */
#include "request_routes.h"

#include "request_records.h"

#include "core/base/api.h"
#include "form_parts.h"
#include "test_workspace.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <functional>
#include <memory>

using request_records::ProfileChange;
using request_records::Request;
using request_records::Store;

namespace {

// Any area other than the three request areas falls through to the profile-change gate. The
// profile handlers rely on this by passing "profile", which knownArea would refuse.
const char *gateOf(const std::string &area) {
    if (area == "increment") return "view-increment-requests-self";
    if (area == "bonus") return "view-bonus-requests-self";
    if (area == "manpower") return "view-manpower-requests-self";
    return "view-info-change-requests-self";
}

// Guards area text taken from a path, so that an unknown one gets a 404 before gateOf could map it
// to the profile gate.
bool knownArea(const std::string &area) { return area == "increment" || area == "bonus" || area == "manpower"; }

// UTC in ISO form to the second, such as "2024-05-01T08:30:00Z", so stored times sort correctly as
// plain text.
std::string now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

FakeReply refusal(int status, const char *code, const std::string &message) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// Field errors as the client reads them: {"errors": {key: [message]}}, the first message as the
// reply's own.
FakeReply invalid(const Json &errors) {
    // Each value in errors must be a non-empty array of strings, because front() is read as text
    // here. The general sentence is used when errors is empty.
    std::string first = "Check the highlighted fields.";
    if (!errors.empty()) first = errors.begin()->front().get<std::string>();
    return FakeReply::json({{"code", "validation_failed"}, {"message", first}, {"errors", errors}}, 422);
}

FakeReply notFound() { return refusal(404, "not_found", "This request was not found."); }

FakeReply staleReply() {
    return refusal(409, "stale_revision", "This request was changed elsewhere. Reload it to see the latest version.");
}

// The path's segments after "/api/v1/me/": "requests", area, id, ... or "info-changes", id, ...
QStringList segmentsOf(const FakeRequest &request) {
    // Splitting comes before decoding, so an encoded slash stays inside its segment.
    // "/api/v1/me/requests/bonus/2005" splits into "", "api", "v1", "me", "requests", "bonus",
    // "2005"; dropping the first four leaves "requests" at 0, the area at 1 and the id at 2.
    QStringList parts = request.path.split(QLatin1Char('/'));
    parts = parts.mid(4);
    for (QString &part : parts) part = QUrl::fromPercentEncoding(part.toUtf8());
    return parts;
}

// Text that is not an integer becomes 0. New ids count upwards from the store's nextId, which
// begins at 2000, so 0 is not handed out to a new record.
int64_t idOf(const QString &text) { return api::tryParseInteger(text.toStdString()).value_or(0); }

// Either refused is set and the other members hold their defaults, or refused is empty and they
// describe the user. Handlers must return refused before they use id, since an id of 0 belongs to
// nobody who signed in.
struct Caller {
    int64_t id = 0;
    std::string name;
    std::string username;
    std::optional<FakeReply> refused;
};

// The signed-in user when the gate of the area is theirs.
Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const std::string &area) {
    const Json user = workspace.userOf(request);
    // Sign-in is settled before the gate, so a request without a user gets the unauthenticated
    // reply and not a 403.
    if (user.is_null()) return {.refused = TestWorkspace::unauthenticated()};
    const Json &gates = JsonValues(user["me"]).value("gates");
    // The gate has to be listed by its exact name. A "gates" value that is not an array counts as
    // having none, which also keeps the search from running over another kind of value.
    if (!gates.is_array() || std::find(gates.begin(), gates.end(), Json(gateOf(area))) == gates.end())
        return {.refused = refusal(403, "forbidden", "This application is unavailable for this account.")};
    return {.id = JsonValues(user["me"]["user"]).number("id"), .name = JsonValues(user["me"]["user"]).textUtf8("name"),
            .username = JsonValues(user).textUtf8("username")};
}

// A write answered once per Idempotency-Key: a key that already succeeded gets its first reply
// again, and the write is not done again. A done write is cut off while the fault is armed.
FakeReply once(Store &store, TestWorkspace &workspace, const FakeRequest &request, int64_t userId,
               const std::function<FakeReply()> &write) {
    const QByteArray key = request.header("Idempotency-Key");
    // The user id keeps two users with the same key apart, and the newline keeps the two parts
    // apart: without it user 1 with key "2x" and user 12 with key "x" would both give "12x". The
    // path is not part of it, so a client needs a new key for each separate write.
    const QString stored = QString::number(userId) + QLatin1Char('\n') + QString::fromLatin1(key);
    if (!key.isEmpty()) {
        const auto earlier = store.replies.constFind(stored);
        // The replay comes before the write's own checks. A retried save still quoting the old
        // revision therefore gets its first success back and not a stale_revision refusal.
        if (earlier != store.replies.constEnd()) return *earlier;
    }
    FakeReply reply = write();
    const bool done = reply.status >= 200 && reply.status < 300;
    // Only 2xx replies are kept, so after a 409 or 422 the client can correct the request and send
    // it again under the same key.
    if (done && !key.isEmpty()) store.replies.insert(stored, reply);
    // The reply is stored before the connection is cut, so a retry with the key finds the finished
    // write. Testing done first means a refused write does not use up the armed fault.
    if (done && workspace.takeFault(QString::fromLatin1(request_routes::kDropReply))) return FakeReply::dropMidBody();
    return reply;
}

// The page of the ids (newest first) after `before` that pass `mine`, and the next cursor.
template <typename Id, typename Mine>
std::pair<std::vector<Id>, int64_t> pageOf(const std::vector<Id> &ids, const QString &before, Mine mine) {
    auto from = ids.begin();
    if (!before.isEmpty()) {
        const int64_t after = idOf(before);
        // The cursor is looked up among all the ids, before the filter is applied. A cursor that
        // is unknown or not a number ends in an empty page with no further cursor, not in the
        // first page again.
        from = std::find(ids.begin(), ids.end(), after);
        if (from == ids.end()) return {{}, 0};
        ++from;
    }
    std::vector<Id> page;
    int64_t next = 0;
    for (auto at = from; at != ids.end(); ++at) {
        if (!mine(*at)) continue;
        // The cursor is set only once a further matching id turns up behind a full page, and it
        // names the last id shown. With a page size of 2 and ids 9, 8, 7, 6 all matching, the
        // first page is 9, 8 with next 8; asking for before=8 gives 7, 6 with next 0, since
        // nothing follows.
        if (int(page.size()) == request_routes::kPageSize) {
            next = page.back();
            break;
        }
        page.push_back(*at);
    }
    return {std::move(page), next};
}

// A linked request takes its status from the approvals record, so its own "draft" no longer says
// whether it may be changed.
bool editable(const Request &request) { return request.status == "draft" && !request.linked; }
// Cancelling stays possible through the first approval level. From pending_l2 onwards, or once
// linked, it is refused.
bool cancellable(const Request &request) {
    return !request.linked && (request.status == "draft" || request.status == "submitted" || request.status == "pending_l1");
}

Json rowOf(const Store &store, const Request &request) {
    // Status and ladder come from shown(), which may differ from the request's own fields when it
    // is linked. The can_edit flag below still works from the request itself, where linked alone
    // makes it false.
    const request_records::Shown now = request_records::shown(store, request);
    return {{"id", request.id},
            {"number", request.number},
            {"status", now.status},
            {"title", request.title},
            {"subject_name", request.subject},
            {"submitted_at", request.submittedAt.empty() ? Json(nullptr) : Json(request.submittedAt)},
            {"created_at", request.createdAt},
            {"total", request.total},
            {"can_edit", editable(request)},
            {"ladder", now.ladder}};
}

// Combines the form's field definitions with this request's uploads and its present state. The
// definitions depend on request.data, so the fields follow the form or type that was chosen.
Json fieldsWithFiles(const Request &request) {
    Json fields = request_records::customFields(request.area, request.data);
    for (Json &field : fields) {
        if (field["type"] != "file") continue;
        const std::string key = field["key"].get<std::string>();
        // The contains test is needed because reading a missing key from a const Json object is
        // not allowed. A field without an upload gets an empty object, so "file" is present on
        // every file field.
        field["file"] = request.files.contains(key) ? request.files[key] : Json::object();
        field["editable"] = editable(request);
    }
    // While the request is a draft, the fields other than files keep the "editable" value of their
    // definition. Afterwards all are locked, whatever the definition says.
    if (!editable(request)) {
        for (Json &field : fields) field["editable"] = false;
    }
    return fields;
}

// The request as its owner reads it; with the owner's user name, an increment discussed in
// Approvals carries that discussion ("comments", "can_comment").
Json itemOf(const Store &store, const Request &request, const std::string &username = {}) {
    Json item = rowOf(store, request);
    // The username is empty in replies to writes, so those leave the discussion out. The
    // discussion hook may also be unset and has to be tested before it is called.
    if (!username.empty() && request.area == "increment" && store.workspace && store.workspace->approvalRecords().discussion) {
        // The hook fills in the object it is given. It works on a small separate one, and just the
        // two named keys are copied back, so anything else it writes cannot overwrite the item's
        // own values.
        Json discussed = {{"type", request.area}, {"id", request.id}};
        store.workspace->approvalRecords().discussion(discussed, username);
        for (const char *key : {"comments", "can_comment"}) {
            if (discussed.contains(key)) item[key] = discussed[key];
        }
    }
    // Sent as text, which is also how revisionRefused compares it when the client sends it back.
    item["revision"] = std::to_string(request.revision);
    item["data"] = request.data;
    item["preparation"] = {{"values", request.answers}, {"fields", fieldsWithFiles(request)}};
    item["can_submit"] = editable(request);
    item["can_cancel"] = cancellable(request);
    item["rejection_reason"] = request.rejectionReason.empty() ? Json(nullptr) : Json(request.rejectionReason);
    if (request.area == "increment") {
        // The salary figures and the date are custom answers, so they are read from answers and
        // not from data.
        item["current"] = JsonValues(request.answers).textUtf8("current_salary");
        item["proposed"] = JsonValues(request.answers).textUtf8("proposed_salary");
        item["effective_date"] = JsonValues(request.answers).textUtf8("effective_date");
    } else if (request.area == "bonus") {
        const size_t count = JsonValues(request.data).list("items").size();
        // Gives "0 recipients", "1 recipient", "2 recipients".
        item["recipients"] = std::to_string(count) + (count == 1 ? " recipient" : " recipients");
    }
    return item;
}

FakeReply itemReply(const Store &store, const Request &request, const std::string &username = {}) {
    return FakeReply::json({{"item", itemOf(store, request, username)}});
}

// Trimming makes a value of spaces alone count as empty in the checks that use this.
std::string text(const Json &values, const char *key) { return JsonValues(values).text(key).trimmed().toStdString(); }

bool known(const Json &list, int64_t id) {
    return std::any_of(list.begin(), list.end(), [id](const Json &entry) { return JsonValues(entry).number("id") == id; });
}

// What a save needs of the area's own values.
Json saveErrors(const std::string &area, const Json &values) {
    Json errors = Json::object();
    const JsonValues read(values);
    if (area == "increment") {
        if (read.number("user_id") <= 0) errors["user_id"] = {"Choose an employee."};
        // The forms are those offered for the chosen employee, so changing the employee can make a
        // form id that was accepted before invalid.
        if (!known(request_records::incrementForms(read.number("user_id")), read.number("increment_form_id")))
            errors["increment_form_id"] = {"Choose a request form."};
    } else if (area == "bonus") {
        if (!known(request_records::bonusTypes(), read.number("bonus_request_type_id")))
            errors["bonus_request_type_id"] = {"Choose a bonus type."};
    } else {
        if (!known(request_records::manpowerTypes(), read.number("manpower_request_type_id")))
            errors["manpower_request_type_id"] = {"Choose a request type."};
        if (text(values, "title").empty()) errors["title"] = {"Give the position a title."};
        const auto headcount = api::tryParseInteger(text(values, "headcount"));
        // Text that is not a whole number fails along with the range: "1" and "999" pass, while
        // "0", "1000" and "two" are refused.
        if (!headcount || *headcount < 1 || *headcount > 999) errors["headcount"] = {"Give a headcount from 1 to 999."};
        const std::string kind = text(values, "request_kind");
        if (kind != "new_position" && kind != "replacement") errors["request_kind"] = {"Choose the request kind."};
        if (kind == "replacement" && read.number("replacement_for_user_id") <= 0)
            errors["replacement_for_user_id"] = {"Choose the employee being replaced."};
    }
    return errors;
}

// What a submission needs beyond a save: the required custom answers, and a bonus's recipients.
Json submitErrors(const Request &request) {
    // The save checks run again on the stored data, because a submission is judged on what the
    // request holds and not on what its body carries.
    Json errors = saveErrors(request.area, request.data);
    for (const Json &field : request_records::customFields(request.area, request.data)) {
        // File fields are passed over because an upload is recorded in request.files; looking in
        // answers would report the file as missing even after it was sent.
        if (!JsonValues(field).flag("required") || field["type"] == "file") continue;
        const std::string key = field["key"].get<std::string>();
        const Json answer = request.answers.contains(key) ? request.answers[key] : Json(nullptr);
        // Missing, null and blank text count as unanswered. A number 0 or a false is an answer.
        if (answer.is_null() || (answer.is_string() && QString::fromStdString(answer.get<std::string>()).trimmed().isEmpty()))
            errors[key] = {JsonValues(field).textUtf8("label") + " is required."};
    }
    if (request.area == "bonus" && JsonValues(request.data).list("items").empty())
        errors["items"] = {"Add at least one recipient."};
    return errors;
}

// Takes a save body into the request: the values at the top level, "answers" by key.
void take(Request &request, const Json &body) {
    Json values = body.is_object() ? body : Json::object();
    // The answers are copied out before the key is erased. They and the revision are removed so
    // that data holds just the area's own values.
    const Json answers = JsonValues(values).obj("answers");
    values.erase("answers");
    values.erase("revision");
    // Data is replaced as a whole, so a value the body leaves out is gone after the save. The
    // answers below are merged instead: {a: 1, b: 2} with {b: 3} sent becomes {a: 1, b: 3}.
    request.data = values;
    for (const auto &[key, answer] : answers.items()) request.answers[key] = answer;
    const JsonValues read(request.data);
    if (request.area == "increment") {
        const std::string name = request_records::personName(read.number("user_id")).toStdString();
        // The name is looked up from the id and written over any subject_name in the body, so the
        // stored name agrees with user_id.
        request.data["subject_name"] = name;
        request.subject = name;
        for (const Json &form : request_records::incrementForms(read.number("user_id"))) {
            if (JsonValues(form).number("id") == read.number("increment_form_id")) {
                request.data["form_name"] = form["name"];
                request.title = form["name"].get<std::string>();
            }
        }
        // Read after the merge above, so a save that does not mention the salary keeps the total
        // from the earlier answer. The amount is not grouped: "5200" gives "RM 5200", and an empty
        // answer gives an empty total.
        const std::string proposed = JsonValues(request.answers).textUtf8("proposed_salary");
        request.total = proposed.empty() ? std::string() : "RM " + proposed;
    } else if (request.area == "bonus") {
        for (const Json &type : request_records::bonusTypes()) {
            if (JsonValues(type).number("id") == read.number("bonus_request_type_id")) request.title = type["name"].get<std::string>();
        }
        QStringList names;
        Json items = Json::array();
        // Each recipient is copied because formatted_amount is added to it; the changed copies are
        // collected and put back in the same order.
        for (Json recipient : read.list("items")) {
            names.append(JsonValues(recipient).text("name"));
            // A key can be added only to an object, so an entry of another kind is kept as it
            // came.
            if (recipient.is_object())
                recipient["formatted_amount"] = request_records::formattedAmount(JsonValues(recipient).textUtf8("currency"),
                                                                                 JsonValues(recipient).textUtf8("amount"));
            items.push_back(std::move(recipient));
        }
        // A body without "items" stays without it, instead of gaining an empty list.
        if (request.data.contains("items")) request.data["items"] = std::move(items);
        request.subject = names.join(QStringLiteral(", ")).toStdString();
        // The total is worked out after the items are back in data, because bonusTotal reads them
        // from there.
        request.total = request_records::bonusTotal(request.data);
    } else {
        // A manpower request takes only its title from the values; its subject and total are left
        // as they were.
        request.title = text(request.data, "title");
    }
}

// Tells a missing revision (422) from an outdated one (409). With the request at revision 3, a
// body quoting "2" is stale. The comparison is between texts, so "03" does not match 3 either.
std::optional<FakeReply> revisionRefused(const Json &body, int64_t revision) {
    const JsonValues read(body);
    if (read.value("revision").is_null()) return invalid({{"revision", {"Reload this request and try again."}}});
    if (read.text("revision") != QString::number(revision)) return staleReply();
    return std::nullopt;
}

// The parts of a multipart/form-data body by name (a name sent twice: its last part).
std::map<QString, form_parts::FormPart> partsOf(const FakeRequest &request) {
    std::map<QString, form_parts::FormPart> parts;
    for (form_parts::FormPart &part : form_parts::of(request)) parts[part.name] = std::move(part);
    return parts;
}

// ---- The three request areas ----

FakeReply list(Store &store, const TestWorkspace &workspace, const FakeRequest &request, const std::string &area) {
    const Caller caller = callerOf(workspace, request, area);
    if (caller.refused) return *caller.refused;
    // Ids of all owners share the area's list, and the filter picks the caller's. Every listed id
    // must have its entry in requests, because at() throws for a missing one.
    const auto [ids, next] = pageOf<int64_t>(store.newestFirst[area], request.queryItem(QStringLiteral("before")),
                                                             [&](int64_t id) { return store.requests.at(id).owner == caller.id; });
    Json items = Json::array();
    for (const int64_t id : ids) items.push_back(rowOf(store, store.requests.at(id)));
    return FakeReply::json({{"items", std::move(items)}, {"next", next}, {"can_create", true}});
}

FakeReply options(const Store &store, const TestWorkspace &workspace, const FakeRequest &request, const std::string &area) {
    const Caller caller = callerOf(workspace, request, area);
    if (caller.refused) return *caller.refused;
    // The presence of the parameter decides, not its value: an empty search still gets the short
    // people-only reply.
    if (QUrlQuery(request.query).hasQueryItem(QStringLiteral("search")))
        return FakeReply::json({{"people", request_records::peopleMatching(request.queryItem(QStringLiteral("search")), store.large)}});
    // Gives no value when the parameter is absent or not an integer, and the code below then falls
    // back to its own default.
    const auto given = [&request](const char *key) {
        return api::tryParseInteger(request.queryItem(QString::fromLatin1(key)).toStdString());
    };
    Json reply = {{"can_create", true}, {"revision", "1"}};
    Json defaults = Json::object();
    if (area == "increment") {
        const int64_t userId = given("user_id").value_or(caller.id);
        const Json forms = request_records::incrementForms(userId);
        // Without a form in the query the employee's first form is preselected, or 0 when there
        // are none. The check two lines down drops an id that is not among this employee's forms,
        // so no default form is sent for it.
        const int64_t form = given("increment_form_id").value_or(forms.empty() ? 0 : JsonValues(forms[0]).number("id"));
        defaults = {{"user_id", userId}, {"subject_name", request_records::personName(userId).toStdString()}};
        if (known(forms, form)) defaults["increment_form_id"] = form;
        reply["forms"] = forms;
    } else if (area == "bonus") {
        const std::optional<int64_t> type = given("bonus_request_type_id");
        defaults = {{"bonus_request_type_id", type ? Json(*type) : Json(nullptr)}, {"notes", nullptr}, {"items", Json::array()}};
        reply["types"] = request_records::bonusTypes();
        reply["accounts"] = Json::array({{{"id", 1}, {"name", "Staff bonuses"}}, {{"id", 2}, {"name", "Project costs"}}});
    } else {
        defaults = {{"request_kind", "new_position"}, {"headcount", "1"}, {"salary_currency_id", 1}};
        reply["types"] = request_records::manpowerTypes();
        reply["employment_types"] = Json::array({"full_time", "part_time", "contract", "intern"});
        reply["reporting_units"] = Json::array({{{"id", 1}, {"name", "Engineering"}}, {{"id", 2}, {"name", "Operations"}}});
        // The reporting_unit_id of the business units and ranks refers to the ids in
        // reporting_units above, so the lists have to be changed together.
        reply["business_units"] = Json::array({{{"id", 1}, {"name", "Platform"}, {"reporting_unit_id", 1}},
                                                {{"id", 2}, {"name", "Mobile"}, {"reporting_unit_id", 1}},
                                                {{"id", 3}, {"name", "Logistics"}, {"reporting_unit_id", 2}}});
        reply["ranks"] = Json::array({{{"id", 1}, {"name", "Associate"}, {"reporting_unit_id", 1}},
                                      {{"id", 2}, {"name", "Senior"}, {"reporting_unit_id", 1}},
                                      {{"id", 3}, {"name", "Lead"}, {"reporting_unit_id", 2}}});
        reply["currencies"] = Json::array({{{"id", 1}, {"code", "MYR"}}, {{"id", 2}, {"code", "SGD"}}});
    }
    // This list stays the short one even when the store is large; the additional people are
    // reached through the search above.
    reply["people"] = request_records::people();
    // The fields are chosen by the defaults, so they match the preselected form or type. This has
    // to happen before defaults is moved into the reply on the next line.
    reply["preparation"] = {{"values", Json::object()}, {"fields", request_records::customFields(area, defaults)}};
    reply["defaults"] = std::move(defaults);
    return FakeReply::json(reply);
}

FakeReply create(Store &store, const FakeRequest &request, const Caller &caller, const std::string &area) {
    // A body that is missing or not an object is treated as an empty form and goes through the
    // field checks.
    const Json body = request.json.is_object() ? request.json : Json::object();
    if (const Json errors = saveErrors(area, body); !errors.empty()) return invalid(errors);
    // The id is taken after the checks, so a refused creation uses up no number. The status and
    // revision keep their defaults, "draft" and 1.
    Request made{.id = store.nextId++, .owner = caller.id, .area = area, .createdAt = now()};
    // The number is the area's prefix and the id: a bonus with id 2005 becomes "BN-2005".
    made.number = std::string(area == "increment" ? "INC-" : area == "bonus" ? "BN-" : "MP-") + std::to_string(made.id);
    take(made, body);
    const int64_t id = store.add(std::move(made));
    // The reply is built from the stored request, since made was moved into the store and must not
    // be read again.
    return itemReply(store, store.requests.at(id));
}

FakeReply save(Store &store, Request &held, const FakeRequest &request) {
    // The state is checked before the revision, so a request that was submitted meanwhile answers
    // not_editable and not stale_revision.
    if (!editable(held)) return refusal(422, "not_editable", "This request can no longer be changed.");
    if (auto refused = revisionRefused(request.json, held.revision)) return *refused;
    if (const Json errors = saveErrors(held.area, request.json); !errors.empty()) return invalid(errors);
    // Nothing is changed until the checks above have passed, so a refused save leaves the request
    // and its revision as they were.
    take(held, request.json);
    ++held.revision;
    return itemReply(store, held);
}

// The route lets through just "submit" and "cancel", so whatever is not a submission is handled as
// a cancellation here.
FakeReply transition(Store &store, Request &held, const FakeRequest &request, const QString &action) {
    if (action == QLatin1String("submit")) {
        if (!editable(held)) return refusal(422, "not_submittable", "This request can no longer be submitted.");
        if (auto refused = revisionRefused(request.json, held.revision)) return *refused;
        // Only the stored request is checked and submitted. Values sent along in the body are
        // ignored, so edits have to be saved first.
        if (const Json errors = submitErrors(held); !errors.empty()) return invalid(errors);
        held.status = "pending_l1";
        held.submittedAt = now();
        // Status and ladder must agree: pending_l1 goes with level 1 being "current" while level 2
        // waits. Cancelling later looks for that "current" step.
        held.ladder = {{{"level", 1}, {"name", "Sam Rivera"}, {"status", "current"}, {"decided_at", nullptr}},
                       {{"level", 2}, {"name", "HR Desk"}, {"status", "waiting"}, {"decided_at", nullptr}}};
    } else {
        if (!cancellable(held)) return refusal(422, "not_cancellable", "This request can no longer be cancelled.");
        if (auto refused = revisionRefused(request.json, held.revision)) return *refused;
        held.status = "cancelled";
        for (Json &step : held.ladder) {
            // Only the step in progress is marked; waiting steps keep their status. A draft with
            // an empty ladder passes through the loop unchanged.
            if (step["status"] == "current") step["status"] = "cancelled";
        }
    }
    ++held.revision;
    return itemReply(store, held);
}

// That is 20,971,520 bytes. The check refuses only what is larger, so a file of exactly this size
// is accepted.
constexpr qsizetype kLargestFile = 20 * 1024 * 1024;
constexpr qsizetype kLargestPhoto = 5 * 1024 * 1024;

// The answer follows the request's current data: choosing another form or bonus type can change
// which keys take a file.
bool fileField(const Request &held, const std::string &key) {
    for (const Json &field : request_records::customFields(held.area, held.data)) {
        if (field["key"] == key && field["type"] == "file") return true;
    }
    return false;
}

FakeReply removeFile(Store &store, Request &held, const FakeRequest &request, const std::string &key) {
    if (!editable(held)) return refusal(422, "not_editable", "This request can no longer be changed.");
    if (auto refused = revisionRefused(request.json, held.revision)) return *refused;
    if (!fileField(held, key) || !held.files.contains(key)) return invalid({{key, {"There is no file to remove."}}});
    // The entry shown in the item and the stored bytes go together. Leaving the upload would keep
    // its link working after the field shows no file.
    held.files.erase(key);
    store.uploads.erase({held.id, key});
    ++held.revision;
    return itemReply(store, held);
}

FakeReply upload(Store &store, Request &held, const FakeRequest &request, const std::string &key) {
    if (!editable(held)) return refusal(422, "not_editable", "This request can no longer be changed.");
    std::map<QString, form_parts::FormPart> parts = partsOf(request);
    // In a multipart body the revision is a part of its own, so it is wrapped as JSON to pass
    // through the same check as the other writes. A missing part becomes null and gets the
    // "reload" refusal.
    const Json revision = parts.count(QStringLiteral("revision")) ? Json(parts[QStringLiteral("revision")].data.toStdString()) : Json(nullptr);
    if (auto refused = revisionRefused({{"revision", revision}}, held.revision)) return *refused;
    if (!fileField(held, key)) return invalid({{key, {"This field takes no file."}}});
    const auto file = parts.find(QStringLiteral("file"));
    // The part must carry a file name as well as content, so a plain text part called "file" is
    // refused.
    if (file == parts.end() || file->second.fileName.isEmpty() || file->second.data.isEmpty() ||
        file->second.data.size() > kLargestFile)
        return invalid({{key, {"Choose a non-empty file up to 20 MB."}}});
    // The store keeps the bytes and returns the name and link, which replace the field's earlier
    // entry in the item.
    held.files[key] = store.keepUpload(held.id, key, file->second.fileName, file->second.data);
    ++held.revision;
    return itemReply(store, held);
}

// ---- Profile changes ----

Json changeRow(const ProfileChange &change) {
    // One item that has already been decided is enough to block withdrawal, even while the change
    // as a whole is still pending.
    const bool withdrawable =
        change.status == "pending" &&
        std::all_of(change.items.begin(), change.items.end(), [](const Json &item) { return item["status"] == "pending"; });
    // The single step is derived from the change's status: "pending" shows as "current",
    // "reviewed" and "completed" as "approved", and others such as "withdrawn" are shown
    // unchanged.
    std::string ladderStatus = change.status == "pending" ? "current" : change.status;
    if (ladderStatus == "reviewed" || ladderStatus == "completed") ladderStatus = "approved";
    return {{"id", change.id},
            {"number", change.number},
            {"status", change.status},
            {"title", "Profile changes"},
            {"subject_name", "Demo User"},
            {"submitted_at", change.submittedAt},
            {"created_at", change.submittedAt},
            {"total", ""},
            {"can_edit", false},
            {"can_withdraw", withdrawable},
            {"items", change.items},
            {"ladder", Json::array({{{"level", 1}, {"name", "HR Desk"}, {"status", ladderStatus}, {"decided_at", nullptr}}})}};
}

FakeReply changeList(Store &store, const TestWorkspace &workspace, const FakeRequest &request) {
    const Caller caller = callerOf(workspace, request, "profile");
    if (caller.refused) return *caller.refused;
    std::vector<int64_t> ids;
    for (const ProfileChange &change : store.changes) ids.push_back(change.id);
    // The ids are gathered for all owners in the store's newest-first order, and findChange then
    // limits the page to the caller's own.
    const auto [page, next] = pageOf<int64_t>(ids, request.queryItem(QStringLiteral("before")), [&](int64_t id) {
        return store.findChange(id, caller.id) != nullptr;
    });
    Json rows = Json::array();
    for (const int64_t id : page) rows.push_back(changeRow(*store.findChange(id, caller.id)));
    return FakeReply::json({{"requests", std::move(rows)}, {"next", next}});
}

// Brings values to a comparable text. Null and "" come out equal, and a number 12 equals the text
// "12", which matters because multipart parts deliver every value as text.
std::string shownValue(const Json &value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// A profile change of the given fields (key -> new value) and photo file name, after checking them.
FakeReply fileChange(Store &store, const Caller &caller, const Json &fields, const QString &photo, const Json &revision) {
    // Unlike a request's revision, this one may be left out, and then no check is made. The number
    // compared with is one counter for the whole store, not one per user.
    if (!revision.is_null() && JsonValues(Json{{"revision", revision}}).text("revision") != QString::number(store.profileRevision))
        return refusal(409, "stale_revision", "Your profile changed since you opened this form. Reload it and try again.");
    const Json known = request_records::profileFields(store, caller.id);
    Json errors = Json::object();
    Json items = Json::array();
    for (const auto &[key, value] : fields.items()) {
        const auto field = std::find_if(known.begin(), known.end(), [&key](const Json &each) { return each["key"] == key; });
        // Image fields are refused here because a photo arrives as its own part. The loop must go
        // on to the next key at this point, since the checks below read the field that was found.
        if (field == known.end() || !JsonValues(*field).flag("editable") || (*field)["kind"] == "image") {
            errors[key] = {"This field cannot be changed here."};
            continue;
        }
        // Empty text skips the format checks, so a field can be proposed as cleared.
        const QString given = QString::fromStdString(shownValue(value)).trimmed();
        if (key == "personal_email" && !given.isEmpty() && !given.contains(QLatin1Char('@')))
            errors[key] = {"Give a valid email address."};
        if ((*field)["kind"] == "date" && !given.isEmpty() && !QDate::fromString(given, Qt::ISODate).isValid())
            errors[key] = {"Give the date as YYYY-MM-DD."};
        // Compared without trimming, and it replaces a format message already set for the same
        // key.
        if (shownValue(value) == shownValue((*field)["current"])) errors[key] = {"This is already the value on record."};
        items.push_back({{"key", key}, {"field", (*field)["label"]}, {"status", "pending"}, {"current", (*field)["current"]},
                         {"proposed", value}, {"rejection_reason", nullptr}});
    }
    if (!photo.isEmpty()) {
        // Judged by the end of the file name in any letter case: "me.JPG" passes and "me.gif" does
        // not.
        if (!photo.contains(QRegularExpression(QStringLiteral("\\.(jpe?g|png|webp)$"), QRegularExpression::CaseInsensitiveOption)))
            errors["profile_picture"] = {"Choose a JPEG, PNG or WebP image."};
        items.push_back({{"key", "profile_picture"}, {"field", "Profile photo"}, {"status", "pending"}, {"current", nullptr},
                         {"proposed", photo.toStdString()}, {"rejection_reason", nullptr}});
    }
    // Items may also have been collected for keys with errors. Returning here keeps them from
    // being stored, so a change is filed whole or not at all.
    if (!errors.empty()) return invalid(errors);
    if (items.empty()) return invalid({{"fields", {"Change at least one profile field."}}});
    const int64_t id = store.nextId++;
    // Put at the front because the list is kept newest first, the order paging depends on. This
    // files a proposal: the profile's values and its revision stay as they are.
    store.changes.insert(store.changes.begin(), ProfileChange{.id = id, .owner = caller.id, .number = "PC-" + std::to_string(id),
                                                              .submittedAt = now(), .items = std::move(items)});
    return FakeReply::json({{"ok", true}, {"id", id}});
}

FakeReply withdraw(Store &store, const Caller &caller, int64_t id) {
    ProfileChange *change = store.findChange(id, caller.id);
    if (!change) return notFound();
    // Uses the flag the row shows to the client, so the offer to withdraw and the rule enforced
    // here cannot drift apart.
    if (!JsonValues(changeRow(*change)).flag("can_withdraw"))
        return refusal(422, "not_withdrawable", "This request can no longer be withdrawn.");
    change->status = "withdrawn";
    // The items follow the change's status, so that no item still reads as pending after the
    // withdrawal.
    for (Json &item : change->items) item["status"] = "withdrawn";
    return FakeReply::json({{"ok", true}});
}

} // namespace

namespace request_routes {

// The handlers own the store jointly through the shared pointer, so it lives as long as they do.
// The workspace is held by plain pointer and must outlive the server's use of these routes.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto store = std::make_shared<Store>();
    store->workspace = &workspace;
    store->large = large;
    TestWorkspace *routes = &workspace;

    // Reads: a list, the options, one request, an uploaded file.
    server.route("GET", "/api/v1/me/requests/*", [store, routes](const FakeRequest &request) {
        const std::string area = segmentsOf(request).value(1).toStdString();
        if (!knownArea(area)) return notFound();
        return list(store->ready(), *routes, request, area);
    });
    server.route("GET", "/api/v1/me/requests/*/*", [store, routes](const FakeRequest &request) {
        const QStringList parts = segmentsOf(request);
        const std::string area = parts.value(1).toStdString();
        if (!knownArea(area)) return notFound();
        // "options" sits where an id would be, so it is tested before the segment is read as a
        // number.
        if (parts.value(2) == QLatin1String("options")) return options(store->ready(), *routes, request, area);
        const Caller caller = callerOf(*routes, request, area);
        if (caller.refused) return *caller.refused;
        const Request *held = store->ready().find(idOf(parts.value(2)), area, caller.id);
        // Passing the username is what adds the Approvals discussion to an increment; the replies
        // to writes do without it.
        return held ? itemReply(*store, *held, caller.username) : notFound();
    });
    server.route("GET", "/api/v1/me/requests/*/*/fields/*/file", [store, routes](const FakeRequest &request) {
        const QStringList parts = segmentsOf(request);
        const std::string area = parts.value(1).toStdString();
        const Caller caller = callerOf(*routes, request, area);
        if (caller.refused) return *caller.refused;
        const Request *held = store->ready().find(idOf(parts.value(2)), area, caller.id);
        // The field key is segment 4: "requests", area, id, "fields", key, "file". A request that
        // was not found and a field without an upload end in the same 404.
        const auto file = held ? store->uploads.find({held->id, parts.value(4).toStdString()}) : store->uploads.end();
        if (file == store->uploads.end()) return notFound();
        return FakeReply::text(file->second.bytes, 200, "application/octet-stream")
            .withHeader("Content-Disposition", "attachment; filename=\"" + file->second.name.toUtf8() + "\"");
    });

    // An uploaded file's link, opened in the user's browser, which carries no token: served to
    // anyone holding the link, until the file is replaced or removed.
    server.route("GET", QLatin1String(request_records::kFileLinks) + QLatin1Char('*'), [store](const FakeRequest &request) {
        // The whole path is handed over, since a stored link includes the kFileLinks prefix and
        // not the token alone.
        const request_records::UploadedFile *file = store->ready().uploadAt(request.path);
        if (!file) return notFound();
        return FakeReply::text(file->bytes, 200, "application/octet-stream")
            .withHeader("Content-Disposition", "attachment; filename=\"" + file->name.toUtf8() + "\"");
    });

    // Writes: create, save, submit or cancel, upload and remove a file.
    server.route("POST", "/api/v1/me/requests/*", [store, routes](const FakeRequest &request) {
        const std::string area = segmentsOf(request).value(1).toStdString();
        if (!knownArea(area)) return notFound();
        const Caller caller = callerOf(*routes, request, area);
        if (caller.refused) return *caller.refused;
        // The write may capture by reference because once() runs it before returning and keeps
        // only its reply.
        return once(store->ready(), *routes, request, caller.id, [&] { return create(*store, request, caller, area); });
    });
    // The rest of the writes act on one request of the caller's.
    using Write = std::function<FakeReply(Request &, const FakeRequest &, const QStringList &)>;
    // Wraps a write with the steps the remaining request routes share: area check, caller, replay
    // guard and lookup. The write itself receives a request that exists.
    const auto onRequest = [store, routes](Write write) {
        return [store, routes, write = std::move(write)](const FakeRequest &request) {
            const QStringList parts = segmentsOf(request);
            const std::string area = parts.value(1).toStdString();
            if (!knownArea(area)) return notFound();
            const Caller caller = callerOf(*routes, request, area);
            if (caller.refused) return *caller.refused;
            return once(store->ready(), *routes, request, caller.id, [&] {
                // The lookup is inside the guarded write, so a replayed key is answered without
                // it. The store was already seeded by ready() in the call to once().
                Request *held = store->find(idOf(parts.value(2)), area, caller.id);
                return held ? write(*held, request, parts) : notFound();
            });
        };
    };
    server.route("PUT", "/api/v1/me/requests/*/*", onRequest([store](Request &held, const FakeRequest &request, const QStringList &) {
        return save(*store, held, request);
    }));
    server.route("POST", "/api/v1/me/requests/*/*/*",
                 onRequest([store](Request &held, const FakeRequest &request, const QStringList &parts) {
                     const QString action = parts.value(3);
                     // Another action gets a 404, which the replay guard does not keep because it
                     // is not a success.
                     if (action != QLatin1String("submit") && action != QLatin1String("cancel")) return notFound();
                     return transition(*store, held, request, action);
                 }));
    server.route("POST", "/api/v1/me/requests/*/*/fields/*/file",
                 onRequest([store](Request &held, const FakeRequest &request, const QStringList &parts) {
                     return upload(*store, held, request, parts.value(4).toStdString());
                 }));
    server.route("DELETE", "/api/v1/me/requests/*/*/fields/*/file",
                 onRequest([store](Request &held, const FakeRequest &request, const QStringList &parts) {
                     return removeFile(*store, held, request, parts.value(4).toStdString());
                 }));

    // Profile changes: the list, the fields, a change (JSON, or multipart with a photo), withdrawal.
    server.route("GET", "/api/v1/me/info-changes", [store, routes](const FakeRequest &request) {
        return changeList(store->ready(), *routes, request);
    });
    server.route("GET", "/api/v1/me/info-changes/fields", [store, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, "profile");
        if (caller.refused) return *caller.refused;
        return FakeReply::json({{"fields", request_records::profileFields(store->ready(), caller.id)},
                                {"revision", std::to_string(store->profileRevision)}});
    });
    server.route("POST", "/api/v1/me/info-changes", [store, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, "profile");
        if (caller.refused) return *caller.refused;
        return once(store->ready(), *routes, request, caller.id, [&] {
            // The header decides how the body is read. Both forms end in fileChange, but JSON
            // keeps the values' types and carries no photo.
            if (!request.header("Content-Type").startsWith("multipart/form-data")) {
                const JsonValues body(request.json);
                return fileChange(*store, caller, body.obj("fields"), {}, body.value("revision"));
            }
            // "fields[<key>]" text parts, an optional "revision" and the photo as "profile_picture".
            Json fields = Json::object();
            Json revision = nullptr;
            QString photo;
            for (const auto &[name, part] : partsOf(request)) {
                // The key is what remains without the 7 leading characters and the closing
                // bracket: "fields[phone]" has 13 characters, so 5 are taken from position 7,
                // giving "phone".
                if (name.startsWith(QLatin1String("fields[")) && name.endsWith(QLatin1Char(']')))
                    fields[name.mid(7, name.size() - 8).toStdString()] = part.data.toStdString();
                else if (name == QLatin1String("revision")) revision = part.data.toStdString();
                else if (name == QLatin1String("profile_picture")) {
                    // The size has to be checked here, because only the photo's name is passed on
                    // to fileChange.
                    if (part.data.size() > kLargestPhoto) return invalid({{"profile_picture", {"Choose an image up to 5 MB."}}});
                    // An empty name would mean that no photo was sent, so an unnamed part is
                    // called "photo". That name has no image ending, so fileChange answers with
                    // the message about the file type.
                    photo = part.fileName.isEmpty() ? QStringLiteral("photo") : part.fileName;
                }
            }
            return fileChange(*store, caller, fields, photo, revision);
        });
    });
    server.route("POST", "/api/v1/me/info-changes/*/withdraw", [store, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, "profile");
        if (caller.refused) return *caller.refused;
        // Here the id is segment 1, because these paths have no area between "info-changes" and
        // the id.
        return once(store->ready(), *routes, request, caller.id,
                    [&] { return withdraw(*store, caller, idOf(segmentsOf(request).value(1))); });
    });
}

} // namespace request_routes
