/*
 * Holds approval requests in memory and answers three routes over them: the list of what waits for
 * the signed-in user, one request in full, and a decision on it. install builds a single State and
 * shares it with the handlers, so a decision shows in the next list or record. pendingFor decides
 * whose turn it is for the list, the record, the decision and the preparation routes alike. A
 * decision first looks for a kept reply, then finds the request, then checks the turn, and only
 * then lets decide change anything. The record handler starts from detail and adds the preparation
 * and the extensions to that copy.
 */
#include "approvals_routes.h"

#include "approval_receipts_routes.h"
#include "approval_replies.h"
#include "preparation_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>
#include <map>
#include <memory>
#include <vector>

namespace {

// One rung of a request's ladder. An empty status means undecided; detail then works out "current"
// or "pending" from the step's position, so neither word is stored here.
struct Step {
    // The number shown to the client, not the place in the ladder: a generated request can have a
    // single step at level 3.
    int64_t level = 1;
    // Compared as it stands with the "username" of the signed-in user.
    std::string approver; // user name
    std::string name;     // shown
    std::string status;   // once decided: "approved" or "rejected"
    std::string decidedAt;
};

// The record stays as seeded and the changing parts sit beside it. decide moves current, status
// and the step's own status together; code that changes one of them must change the others to
// match.
struct Request {
    Json record; // what never changes: type, id, number, title, amounts, fields, sections, lines
    std::vector<Step> ladder;
    // An index into the ladder counted from 0, so bonus 304 waits at index 1 for level 2. With -1
    // pendingFor is false for everyone and levelOf falls back to the last step.
    int current = 0; // the step deciding now; -1 once decided
    // Goes from "pending" through "pending_l" plus the next step's level, where there is one, to
    // "approved" or "rejected".
    std::string status = "pending";
    // Approving wants an "override_reason" (a claim over its limit) or a "paying_entity_id".
    bool overLimit = false;
    // Set this only on a request whose record has "entities", since decide looks the sent id up
    // there.
    bool wantsEntity = false;
};

struct State {
    // Both parts make the key, so requests of two types may share an id.
    std::map<std::pair<std::string, int64_t>, Request> requests;
    // The map sorts by type and id; this keeps the order in which requests were added, which the
    // list route follows.
    std::vector<std::pair<std::string, int64_t>> order; // as listed
    ApprovalReplies replies;
};

const Json kDemo = {{"name", "Demo User"}, {"avatar_url", nullptr}};
const Json kSam = {{"name", "Sam Rivera"}, {"avatar_url", nullptr}};

// Writes the same instant at another offset: 10:00 UTC with 7200 comes out as 12:00+02:00.
std::string isoAt(const QDateTime &moment, int offsetSeconds) {
    return moment.toOffsetFromUtc(offsetSeconds).toString(Qt::ISODate).toStdString();
}

// decide checks "paying_entity_id" against these ids, so 1 to 3 are accepted. The last entity has
// an empty code, a case the client has to show as well.
Json entities() {
    return Json::array({{{"id", 1}, {"name", "Orvel Sdn Bhd"}, {"code", "OSB"}},
                        {{"id", 2}, {"name", "Orvel Pte Ltd"}, {"code", "OPL"}},
                        {{"id", 3}, {"name", "Orvel Holdings"}, {"code", ""}}});
}

// A receipt at an address relative to the workspace; "is_image" as given (true, or 1).
Json receipt(const char *file, Json isImage) {
    Json made = {{"url", std::string(approval_receipts_routes::kPrefix) + file}, {"is_image", std::move(isImage)}};
    // One of them is named only by its original file name, as older claims are.
    made[std::string(file) == "hotel-folio.jpg" ? "original_name" : "name"] = file;
    return made;
}

// Any approver but "demo" is shown as Sam Rivera, so a step for someone else needs its own helper,
// as hr has.
Step step(int64_t level, const std::string &approver) {
    Step made;
    made.level = level;
    made.approver = approver;
    made.name = approver == "demo" ? "Demo User" : "Sam Rivera";
    return made;
}

// A level decided by HR, whom no seeded user stands for: it waits for nobody here.
Step hr(int64_t level) {
    Step made;
    made.level = level;
    made.approver = "hr";
    made.name = "HR Desk";
    return made;
}

// Add each type and id once: emplace keeps the first request under a key, while order would gain a
// second entry and list it twice.
void add(State &state, Request request) {
    // Taken before the request is moved into the map, as the record can't be relied on afterwards.
    const auto key = std::pair{request.record["type"].get<std::string>(), request.record["id"].get<int64_t>()};
    state.order.push_back(key);
    state.requests.emplace(key, std::move(request));
}

void seed(State &state, bool large) {
    // One moment for the whole seed, so the gaps between requests are exact. With now at 12:00
    // UTC, leave 12 reads 12:00+02:00 and claim 7 reads 11:20+01:00, though the claim was sent
    // twenty minutes later.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two submissions written at different offsets, as a local time across a change of the clocks
    // gives them: by their texts the later one would sort first.
    add(state, {.record = {{"type", "leave"}, {"id", 12}, {"number", "LV-0012"}, {"title", "Annual leave, 3 days"},
                           {"summary", "Monday to Wednesday, back on Thursday"}, {"requester", kSam},
                           {"submitted_at", isoAt(now.addSecs(-2 * 3600), 7200)},
                           {"description", "Family trip; handover notes are in the team folder."},
                           {"fields", Json::array({{{"label", "Leave type"}, {"value", "Annual leave"}},
                                                   {{"label", "Days"}, {"value", "3"}},
                                                   {{"label", "Balance after"}, {"value", "9 days"}}})}},
                .ladder = {step(1, "demo")}});
    // The "Limit" field is there to be shown; what makes decide ask for a reason is overLimit. The
    // two lines, 64.20 and 120.00, add up to the amount of 184.20, so change them together.
    add(state, {.record = {{"type", "expense_claim"}, {"id", 7}, {"number", "EC-0007"},
                           {"title", "Travel to the client workshop"}, {"summary", "RM 184.20 in receipts to review"},
                           {"amount", "184.20"}, {"currency", "MYR"}, {"requester", kSam},
                           {"submitted_at", isoAt(now.addSecs(-100 * 60), 3600)},
                           {"fields", Json::array({{{"label", "Limit"}, {"value", "RM 150.00"}}})},
                           {"lines", Json::array({{{"title", "Taxi"}, {"subtitle", "RM 64.20"}, {"meta", "Airport to office"},
                                                   {"amount", "RM 64.20"}, {"attachments", Json::array({receipt("taxi-receipt.png", true),
                                                                                          receipt("parking-scan.png", true)})}},
                                                  {{"title", "Hotel"}, {"subtitle", "One night"}, {"meta", ""},
                                                   {"amount", "RM 120.00"},
                                                   {"attachments", Json::array({receipt("hotel-invoice.pdf", false),
                                                                                receipt("hotel-folio.jpg", 1)})}}})}},
                .ladder = {step(1, "demo")},
                .overLimit = true});
    // decide goes by wantsEntity, not by the record's "needs_entity", so approving this bonus
    // without a listed entity is answered with "entity_required".
    add(state, {.record = {{"type", "bonus"}, {"id", 41}, {"number", "BN-0041"}, {"title", "Project delivery bonus"},
                           {"summary", "RM 2,500 for the onboarding release"}, {"amount", "2500"}, {"currency", "MYR"},
                           {"requester", kSam}, {"submitted_at", isoAt(now.addDays(-1), 28800)},
                           {"needs_entity", false}, {"entities", entities()}},
                .ladder = {step(1, "demo")},
                .wantsEntity = true});
    // Carries its facts as form sections with typed answers. The second section has an empty title
    // and an empty date, so the client meets both cases.
    add(state, {.record = {{"type", "increment"}, {"id", 18}, {"number", "INC-0018"}, {"title", "Salary review"},
                           {"summary", "RM 6,200 to RM 6,800"}, {"amount", "600"}, {"currency", "MYR"}, {"requester", kSam},
                           {"submitted_at", isoAt(now.addDays(-2), 0)},
                           {"form_sections",
                            Json::array({{{"title", "Proposal"}, {"description", "From the yearly review."},
                                          {"fields", Json::array({{{"label", "Current salary"}, {"answer", "6200"}, {"type", "currency_amount"}},
                                                                  {{"label", "Proposed salary"}, {"answer", "6800"}, {"type", "currency_amount"}},
                                                                  {{"label", "Reason"}, {"answer", "Took over the release train"}, {"type", "text"}}})}},
                                         {{"title", ""}, {"fields", Json::array({{{"label", "Effective"}, {"answer", ""}, {"type", "date"}}})}}})}},
                .ladder = {step(1, "demo")}});
    // The request with two seeded deciders: it appears in sam's list only after demo approves,
    // when current moves from 0 to 1.
    add(state, {.record = {{"type", "purchase_request"}, {"id", 33}, {"number", "PR-0033"}, {"title", "Two monitors"},
                           {"summary", "RM 1,780 for the design team"}, {"amount", "1780"}, {"currency", "MYR"},
                           {"requester", kSam}, {"submitted_at", isoAt(now.addDays(-3), 3600)},
                           {"lines", Json::array({{{"title", "27\" monitor"}, {"subtitle", "2 × RM 890"}, {"amount", "RM 1,780.00"},
                                                   {"attachments", Json::array()}}})}},
                .ladder = {step(1, "demo"), step(2, "sam")}});
    add(state, {.record = {{"type", "purchase_order"}, {"id", 21}, {"number", "PO-0021"}, {"title", "Two laptops"},
                           {"summary", "RM 9,400 to the usual supplier"}, {"amount", "9400"}, {"currency", "MYR"},
                           {"requester", kSam}, {"submitted_at", isoAt(now.addDays(-4), 3600)}},
                .ladder = {step(1, "demo")}});
    // Demo's own requests, decided by sam.
    add(state, {.record = {{"type", "leave"}, {"id", 301}, {"number", "LV-0301"}, {"title", "Annual leave, 3 days"},
                           {"summary", "Next week, Tuesday to Thursday"}, {"requester", kDemo},
                           {"submitted_at", isoAt(now.addSecs(-5 * 3600), 3600)}},
                .ladder = {step(1, "sam")}});
    add(state, {.record = {{"type", "expense_claim"}, {"id", 302}, {"number", "EC-0302"}, {"title", "Taxi to the client"},
                           {"summary", "RM 42.00"}, {"amount", "42"}, {"currency", "MYR"}, {"requester", kDemo},
                           {"submitted_at", isoAt(now.addDays(-1), 3600)}},
                .ladder = {step(1, "sam")}});
    // Once sam approves, current points at the HR step: the request leaves his list and stays at
    // "pending_l2".
    add(state, {.record = {{"type", "increment"}, {"id", 303}, {"number", "INC-0303"}, {"title", "Salary review"},
                           {"summary", "RM 7,400 to RM 7,900"}, {"amount", "500"}, {"currency", "MYR"}, {"requester", kDemo},
                           {"submitted_at", isoAt(now.addDays(-2), 3600)}},
                .ladder = {step(1, "sam"), hr(2)}});
    // Past sam already, waiting for HR.
    Step passed = step(1, "sam");
    // Sets by hand what decide would have left behind: the step approved and dated, current at 1
    // and the status "pending_l2". The decision, 20 hours ago, falls after the submission 36 hours
    // ago.
    passed.status = "approved";
    passed.decidedAt = isoAt(now.addSecs(-20 * 3600), 0);
    add(state, {.record = {{"type", "bonus"}, {"id", 304}, {"number", "BN-0304"}, {"title", "Release bonus"},
                           {"summary", "RM 1,400 for the onboarding release"}, {"amount", "1400"}, {"currency", "MYR"},
                           {"requester", kDemo}, {"submitted_at", isoAt(now.addSecs(-36 * 3600), 3600)},
                           {"needs_entity", false}, {"entities", entities()}},
                .ladder = {passed, hr(2)},
                .current = 1,
                .status = "pending_l2",
                .wantsEntity = true});
    if (!large) return;
    static const char *const types[] = {"leave", "expense_claim", "increment", "bonus", "purchase_request", "purchase_order"};
    // Type, amount, requester, offset and level each cycle with i. For i = 7 this gives expense
    // claim 100007, "Generated request 8", RM 17.00 from Sam, sent 679 seconds before now at
    // +01:00, with one step at level 2. overLimit and wantsEntity stay false, so even a generated
    // bonus can be approved without extra input.
    for (int i = 0; i < approvals_routes::kLargeCount; ++i) {
        const std::string type = types[i % 6];
        // Starts far above the ids written out by hand, which end at 304, so no generated key
        // meets one of them.
        const int64_t id = 100000 + i;
        add(state, {.record = {{"type", type}, {"id", id}, {"number", "BULK-" + std::to_string(id)},
                               {"title", "Generated request " + std::to_string(i + 1)},
                               {"summary", "RM " + std::to_string(10 + i % 990) + ".00"}, {"amount", std::to_string(10 + i % 990)},
                               {"currency", "MYR"}, {"requester", i % 2 ? kSam : Json({{"name", "Alex Tan"}})},
                               {"submitted_at", isoAt(now.addSecs(-int64_t(i) * 97), 3600 * (i % 3))}},
                    .ladder = {step(1 + i % 3, "demo")}});
    }
}

// Only the step at current counts, so a later approver has nothing to decide until the earlier
// ones are done. The range is tested before the ladder is indexed, which is what makes the -1 of a
// decided request harmless here.
bool pendingFor(const Request &request, const std::string &user) {
    return request.current >= 0 && request.current < int(request.ladder.size()) &&
           request.ladder[size_t(request.current)].approver == user;
}

// A decided request reports the level of its last step. The ladder must hold at least one step,
// since back() on an empty vector is undefined.
int64_t levelOf(const Request &request) {
    return request.current >= 0 ? request.ladder[size_t(request.current)].level : request.ladder.back().level;
}

// The short form for the inbox. Fields, lines and sections are left to detail, which keeps the
// list small even with the generated requests.
Json listed(const Request &request) {
    Json item;
    for (const char *key : {"type", "id", "number", "title", "summary", "requester", "submitted_at", "amount", "currency"}) {
        // A key the record lacks is left out rather than sent as null: leave 12 has no amount or
        // currency.
        if (request.record.contains(key)) item[key] = request.record[key];
    }
    item["level"] = levelOf(request);
    return item;
}

// Works on a copy, so what is added here or by the extensions later doesn't reach the stored
// record. The user affects "can_decide" alone; an empty name matches no seeded approver and gives
// false.
Json detail(const Request &request, const std::string &user) {
    Json item = request.record;
    item["status"] = request.status;
    item["level"] = levelOf(request);
    item["can_decide"] = pendingFor(request, user);
    Json ladder = Json::array();
    for (size_t i = 0; i < request.ladder.size(); ++i) {
        const Step &at = request.ladder[i];
        std::string status = at.status;
        // A stored decision wins over the position. Bonus 304 reads "approved", then "current".
        // After a rejection current is -1 and matches no index, so a step that was not reached
        // reads "pending".
        if (status.empty()) status = int(i) == request.current ? "current" : "pending";
        ladder.push_back({{"level", at.level}, {"name", at.name}, {"status", status}, {"decided_at", at.decidedAt}});
    }
    item["ladder"] = std::move(ladder);
    return item;
}

// Each status used with it, 422, 404 or 409, differs from 200, so ApprovalReplies::keep passes
// over the reply and the same key can be sent again.
FakeReply refusal(const char *code, const char *message, int status = 422) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// Text made of spaces comes back empty, so it doesn't count as a reason.
std::string trimmedText(const Json &body, const char *key) {
    return JsonValues(body).text(key).trimmed().toStdString();
}

// The decision itself, on a request the user may decide now.
FakeReply decide(Request &request, const Json &body) {
    // The refusals below all return before the step or the request is written, so a refused
    // decision leaves both as they were.
    const std::string action = JsonValues(body).text("action").toStdString();
    if (action != "approve" && action != "reject") return refusal("invalid_action", "Choose approve or reject.");
    // The caller must have checked pendingFor, which keeps the index in range. The reference is
    // taken before current moves, so the date at the end still lands on the step that was decided.
    Step &at = request.ladder[size_t(request.current)];
    if (action == "reject") {
        if (trimmedText(body, "notes").empty()) return refusal("notes_required", "Give a reason for the rejection.");
        // A rejection at any level ends the whole request; the steps after it are not asked.
        at.status = "rejected";
        request.status = "rejected";
        request.current = -1;
    } else {
        if (request.overLimit && trimmedText(body, "override_reason").empty())
            return refusal("override_required", "This claim is over its limit. Give a reason for approving it.");
        if (request.wantsEntity) {
            // The id has to be among the record's own entities: 4 is refused in the same way as an
            // id that was not sent.
            const int64_t entity = JsonValues(body).number("paying_entity_id");
            bool known = false;
            for (const Json &candidate : request.record["entities"]) known = known || candidate["id"] == entity;
            if (!known) return refusal("entity_required", "Choose the entity that pays this bonus.");
        }
        at.status = "approved";
        // With purchase request 33, demo's approval moves current from 0 to 1 and the status
        // becomes "pending_l2", named after the step's level and not its index. When sam approves,
        // no step is left, so the request ends as "approved" with current at -1.
        if (request.current + 1 < int(request.ladder.size())) {
            ++request.current;
            request.status = "pending_l" + std::to_string(request.ladder[size_t(request.current)].level);
        } else {
            request.status = "approved";
            request.current = -1;
        }
    }
    // Reached after an approval or a rejection, and not after a refusal.
    at.decidedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    return FakeReply::json({{"status", request.status}});
}

// The type and id of ".../approvals/<type>/<id>[/decide]", the type decoded.
std::optional<std::pair<std::string, int64_t>> requestOf(const QString &path) {
    // The leading slash makes the first part empty: "/api/v1/approvals/leave/12/decide" gives
    // seven parts with the type at 4 and the id at 5. Without "/decide" there are six, the fewest
    // accepted.
    const QStringList parts = path.split(QLatin1Char('/'));
    // "", "api", "v1", "approvals", type, id, ...
    if (parts.size() < 6) return std::nullopt;
    // An id that isn't an integer gives no key, which the handlers answer like an unknown request,
    // with 404.
    const auto id = api::tryParseInteger(parts[5].toStdString());
    if (!id) return std::nullopt;
    // Decoded after the split, so an encoded slash in the type can't shift the id to another part.
    return std::pair{QUrl::fromPercentEncoding(parts[4].toUtf8()).toStdString(), *id};
}

} // namespace

namespace approvals_routes {

// The handlers keep a pointer to the workspace, so it has to outlive them. The state and the
// extensions are held by shared pointers and live as long as a handler uses them.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large, std::vector<RecordExtension> extensions) {
    auto state = std::make_shared<State>();
    auto extend = std::make_shared<const std::vector<RecordExtension>>(std::move(extensions));
    seed(*state, large);
    const TestWorkspace *routes = &workspace;
    // The preparation routes get a question to ask instead of the state. It is answered from the
    // live request at each call, so their writes stop being accepted as soon as the user's step is
    // decided.
    const preparation_routes::Preparation preparation = preparation_routes::install(
        server, workspace, [state](const std::string &type, int64_t id, const std::string &user) {
            const auto found = state->requests.find({type, id});
            return found != state->requests.end() && pendingFor(found->second, user);
        });

    // Gives other route files the record as it stands at the time of the call, or null when there
    // is none. No user is named, so "can_decide" is false, and neither preparation nor extensions
    // are added.
    workspace.approvalRecords().record = [state](const std::string &type, int64_t id) -> Json {
        const auto found = state->requests.find({type, id});
        if (found == state->requests.end()) return nullptr;
        return detail(found->second, std::string());
    };

    server.route("GET", "/api/v1/approvals", [state, routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const std::string name = user["username"].get<std::string>();
        Json items = Json::array();
        // Goes through all requests on each call, so a decision moves a request out of one inbox
        // and into the next without any list to update.
        for (const auto &key : state->order) {
            const Request &held = state->requests.at(key);
            if (pendingFor(held, name)) items.push_back(listed(held));
        }
        return FakeReply::json({{"items", std::move(items)}});
    });

    server.route("GET", "/api/v1/approvals/*/*", [state, routes, preparation, extend](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const auto key = requestOf(request.path);
        // A path that can't be read and an id that isn't held both end up as end(), so one check
        // answers both, and key may be dereferenced after it.
        const auto found = key ? state->requests.find(*key) : state->requests.end();
        if (found == state->requests.end()) return refusal("not_found", "This request was not found.", 404);
        const std::string name = user["username"].get<std::string>();
        Json item = detail(found->second, name);
        // An empty object means the request has no preparation, and the key is then left out. The
        // last argument tells the preparation whether this user may edit it now.
        if (Json prepared = preparation(key->first, key->second, pendingFor(found->second, name)); !prepared.empty())
            item["preparation"] = std::move(prepared);
        // Run last and in the order given, so an extension sees the finished item, preparation
        // included.
        for (const RecordExtension &extension : *extend) extension(item, name);
        return FakeReply::json({{"item", std::move(item)}});
    });

    server.route("POST", "/api/v1/approvals/*/*/decide", [state, routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const std::string name = user["username"].get<std::string>();
        // Must come before the turn is checked: after a first success the step is decided, and a
        // retry would get 409 instead of its reply. The path isn't part of the stored key, so each
        // new decision needs an Idempotency-Key of its own.
        if (std::optional<FakeReply> again = state->replies.repeated(name, request)) return *again;
        const auto key = requestOf(request.path);
        const auto found = key ? state->requests.find(*key) : state->requests.end();
        if (found == state->requests.end()) return refusal("not_found", "This request was not found.", 404);
        // Also the answer when the user's turn hasn't come yet, as when sam tries purchase request
        // 33 before demo has approved it.
        if (!pendingFor(found->second, name))
            return refusal("not_pending", "This request is no longer awaiting your decision.", 409);
        const FakeReply reply = decide(found->second, request.json);
        state->replies.keep(name, request, reply);
        return reply;
    });
}

} // namespace approvals_routes
