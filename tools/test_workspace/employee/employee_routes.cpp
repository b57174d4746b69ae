/*
 * Serves the staff records of each area, the writes on them and their PDFs, all from one shared
 * Store. A request normally passes callerOf(), which checks the sign-in and the area's gate, and
 * only then reaches the records through store->ready(). The writes go through one wrapper that
 * runs the action first and may then cut off its reply. The document route skips the caller check,
 * and the self-review routes are given the same Store.
 */
#include "employee_routes.h"

#include "agreement_routes.h"
#include "self_review_routes.h"
#include "staff_records.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using staff_records::Store;

namespace {

// The seven areas and the gate each needs.
constexpr std::pair<const char *, const char *> kAreas[] = {
    {"payslips", "view-my-payslips"},     {"benefits", "view-benefits-self"},   {"warnings", "view-warnings-self"},
    {"learning", "view-learning-self"},   {"shifts", "view-shifts-self"},       {"contracts", "view-contracts-self"},
    {"appraisals", "view-appraisals-self"},
};

// Compares the text of the ids, so an area handed to callerOf() has to be spelled as in kAreas to
// find its gate.
const char *gateOf(const std::string &area) {
    for (const auto &[id, gate] : kAreas) {
        if (area == id) return gate;
    }
    return "";
}

FakeReply refusal(int status, const char *code, const char *message) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

FakeReply notFound() { return refusal(404, "not_found", "This record was not found."); }

// The id is meaningful only while refused is empty, so handlers test refused first.
struct Caller {
    int64_t id = 0;
    std::optional<FakeReply> refused;
};

// The signed-in user when the area's gate is theirs.
Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const std::string &area) {
    const Json user = workspace.userOf(request);
    if (user.is_null()) return {.refused = TestWorkspace::unauthenticated()};
    // A user whose gates are missing or not a list is refused like one who lacks the gate.
    const Json &gates = JsonValues(user["me"]).value("gates");
    if (!gates.is_array() || std::find(gates.begin(), gates.end(), Json(gateOf(area))) == gates.end())
        return {.refused = refusal(403, "forbidden", "This application is unavailable for this account.")};
    return {.id = JsonValues(user["me"]["user"]).number("id"), .refused = std::nullopt};
}

// The record id in "/api/v1/me/<area>/<id>/…", or 0 when that segment is no number.
int64_t idOf(const FakeRequest &request) {
    // The leading slash makes segment 0 empty, so in "/api/v1/me/payslips/3/pdf" the area is
    // segment 4 and the id, 3, is segment 5.
    return api::tryParseInteger(request.path.section(QLatin1Char('/'), 5, 5).toStdString()).value_or(0);
}

std::string now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// The pointer leads into the list itself, so writing through it changes the stored record; it must
// not be kept across an insert or erase on that list.
Json *findIn(Json &list, int64_t id) {
    for (Json &item : list) {
        if (JsonValues(item).number("id") == id) return &item;
    }
    return nullptr;
}

// A warning or an appraisal acknowledged, with the notes trimmed.
FakeReply acknowledge(Store &store, int64_t userId, const std::string &area, int64_t id, const FakeRequest &request) {
    Json *record = findIn(store.list(userId, area), id);
    if (!record) return notFound();
    // The flag is cleared below, so acknowledging a second time ends here with 422 and the first
    // time and notes stay.
    if (!JsonValues(*record).flag("can_acknowledge"))
        return refusal(422, "not_acknowledgeable", "This record cannot be acknowledged.");
    (*record)["can_acknowledge"] = false;
    (*record)["status"] = "acknowledged";
    (*record)["acknowledged_at"] = now();
    (*record)["acknowledgement_notes"] = JsonValues(request.json).text("notes").trimmed().toStdString();
    // Appraisals carry this extra flag beside the status; warnings do not get it.
    if (area == "appraisals") (*record)["acknowledged"] = true;
    return FakeReply::json({{"ok", true}});
}

// Moves a shift from the open list that all users share to the front of the claimer's "assigned"
// list.
FakeReply claim(Store &store, int64_t userId, int64_t id) {
    // Has to come before the search: a claimed shift is gone from openShifts and would otherwise
    // answer 404 instead of 409. The claimer asking again gets 409 too.
    if (store.claimed.contains(id)) return refusal(409, "already_taken", "This shift has already been taken.");
    const auto open = std::find_if(store.openShifts.begin(), store.openShifts.end(),
                                   [id](const Json &shift) { return JsonValues(shift).number("id") == id; });
    if (open == store.openShifts.end()) return notFound();
    if (!JsonValues(*open).flag("is_open")) return refusal(422, "not_open", "This shift is no longer open for claims.");
    // Copied before the erase, which invalidates the iterator.
    Json taken = *open;
    store.openShifts.erase(open);
    store.claimed[id] = userId;
    // An assigned shift has a status in place of the open flag, so the record is reshaped before
    // it is moved.
    taken.erase("is_open");
    taken["status"] = "scheduled";
    Json &assigned = store.list(userId, "assigned");
    assigned.insert(assigned.begin(), std::move(taken));
    return FakeReply::json({{"ok", true}});
}

} // namespace

namespace employee_routes {

// The base URL and the size are put in the Store before any handler can call ready(). The handlers
// keep the Store alive but hold the workspace by plain pointer, so the workspace must outlive
// them.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto store = std::make_shared<Store>();
    store->base = server.baseUrl();
    store->large = large;
    TestWorkspace *routes = &workspace;

    for (const auto &[id, gate] : kAreas) {
        // Each handler captures its own copy of the area, which also picks the gate that
        // callerOf() checks.
        const std::string area = id;
        server.route("GET", QStringLiteral("/api/v1/me/") + QLatin1String(id), [store, routes, area](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request, area);
            if (caller.refused) return *caller.refused;
            return FakeReply::json(store->ready().document(caller.id, area));
        });
    }

    // The writes, each done before the fault may cut its reply off.
    using Write = std::function<FakeReply(Store &, int64_t userId, int64_t id, const FakeRequest &)>;
    // Wraps an action as a handler: check the caller, read the id from the path, act, then decide
    // whether the reply gets through. An id that is no number reaches the action as 0.
    const auto write = [store, routes](std::string area, Write act) {
        return [store, routes, area = std::move(area), act = std::move(act)](const FakeRequest &request) {
            const Caller caller = callerOf(*routes, request, area);
            if (caller.refused) return *caller.refused;
            const FakeReply reply = act(store->ready(), caller.id, idOf(request), request);
            const bool done = reply.status >= 200 && reply.status < 300;
            // The fault is asked for only after a success, so a 404 or 422 does not use it up. The
            // record is already changed when the reply is cut off, and these writes have no key: a
            // repeated acknowledgement gets 422 and a repeated claim 409.
            if (done && routes->takeFault(QString::fromLatin1(kDropReply))) return FakeReply::dropMidBody();
            return reply;
        };
    };
    for (const char *area : {"warnings", "appraisals"}) {
        server.route("POST", QStringLiteral("/api/v1/me/%1/*/acknowledge").arg(QLatin1String(area)),
                     write(area, [area = std::string(area)](Store &held, int64_t userId, int64_t id, const FakeRequest &request) {
                         return acknowledge(held, userId, area, id, request);
                     }));
    }
    // Uses the gate of the shifts area, the same one that reading the shifts needs.
    server.route("POST", "/api/v1/me/shifts/*/claim", write("shifts", [](Store &held, int64_t userId, int64_t id, const FakeRequest &) {
                     return claim(held, userId, id);
                 }));

    // One payslip, and its PDF.
    server.route("GET", "/api/v1/me/payslips/*", [store, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, "payslips");
        if (caller.refused) return *caller.refused;
        // The lookup takes the caller's id as well, and an empty result becomes a 404.
        const std::optional<Json> payslip = staff_records::payslip(store->ready(), caller.id, idOf(request));
        return payslip ? FakeReply::json({{"payslip", *payslip}}) : notFound();
    });
    server.route("GET", "/api/v1/me/payslips/*/pdf", [store, routes](const FakeRequest &request) {
        const Caller caller = callerOf(*routes, request, "payslips");
        if (caller.refused) return *caller.refused;
        const int64_t id = idOf(request);
        const std::optional<Json> payslip = staff_records::payslip(store->ready(), caller.id, id);
        if (!payslip) return notFound();
        // Comes after the lookup, so a user without this payslip gets 404 and only its holder sees
        // the 503.
        if (id == staff_records::kNoPdf) return refusal(503, "pdf_unavailable", "PDF export is not available.");
        const JsonValues read(*payslip);
        // The PDF is built on each request from the same payslip the JSON route returns, so the
        // two agree. The currency symbol is passed as the fallback for a payslip without a
        // currency code.
        const QByteArray bytes = staff_records::pdf(
            {QStringLiteral("Payslip ") + read.text("number"), read.text("paying_entity_name"),
             QStringLiteral("Period %1 to %2").arg(read.text("period_start"), read.text("period_end")),
             QStringLiteral("Net pay %1 %2")
                 .arg(read.text("currency_code", read.text("currency_symbol")), JsonValues(read.obj("totals")).text("net_pay"))});
        return FakeReply::text(bytes, 200, "application/pdf")
            .withHeader("Content-Disposition", "attachment; filename=\"payslip-" + QByteArray::number(id) + ".pdf\"");
    });

    // A certificate or a signed contract, opened in the user's browser, which carries no token.
    server.route("GET", QLatin1String(staff_records::kDocuments) + QLatin1Char('*'), [store](const FakeRequest &request) {
        // What follows the prefix is looked up whole as a key of the Store's files, so no path on
        // disk is read.
        const QString name = request.path.mid(qsizetype(std::char_traits<char>::length(staff_records::kDocuments)));
        const auto file = store->ready().files.find(name);
        if (file == store->files.end()) return notFound();
        return FakeReply::text(file->second, 200, "application/pdf")
            .withHeader("Content-Disposition", "inline; filename=\"" + name.toUtf8() + "\"");
    });

    // Sharing the Store lets the self-review routes work on the same records that the areas above
    // serve.
    self_review_routes::install(server, workspace, store);
    agreement_routes::install(server, workspace, large);
}

} // namespace employee_routes
