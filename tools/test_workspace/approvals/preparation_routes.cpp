/*
 * Keeps the form answers, supplier quotes and uploaded documents of the one request named by kType
 * and kId, and serves the routes that change them. The writes all pass through once, which checks
 * the user, looks for a kept reply, asks whether the request still awaits this user, and only then
 * runs the change and keeps its reply. Downloads skip those steps and ask just for a signed-in
 * user. install returns a function that builds the current record from the same shared State, so a
 * saved answer shows the next time the request is read.
 */
#include "preparation_routes.h"

#include "approval_replies.h"

#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "test_workspace.h"

#include <QString>
#include <QUrl>
#include <map>
#include <memory>
#include <optional>

namespace {

// An uploaded file held in memory, under the name the client sent with it.
struct Document {
    std::string name;
    QByteArray bytes;
};

// fields is the form's definition and stays as seeded; values holds the answers by field key. For
// a file field the value is just a mark, true or null, and the bytes are in documents.
struct State {
    Json fields = Json::array();
    Json values = Json::object();
    Json quotes = Json::array();
    // 0 means no quote is chosen; the seeded ids start at 501.
    int64_t selectedQuote = 0;
    std::map<std::string, Document> documents; // by field key
    // Separate from the replies kept for decisions, so a key used for one of those doesn't match
    // here.
    ApprovalReplies replies;
};

// Both the routes and the links inside the record are built from this, so they change together.
const std::string kPath = std::string("/api/v1/approvals/") + preparation_routes::kType + "/" +
                          std::to_string(preparation_routes::kId);

Json option(const char *value, const char *label) { return {{"value", value}, {"label", label}}; }

// A rule with a single condition. The value keeps its JSON type: text for a category, a number for
// a cost, true for a checkbox. The rule is sent along with its field; saveAnswers stores answers
// without testing it.
Json when(const char *key, const char *op, Json value) {
    return {{"conditions", Json::array({{{"field_key", key}, {"operator", op}, {"value", std::move(value)}}})}};
}

void seed(State &state) {
    // With the seeded category "hardware" the condition of the warranty document holds and that of
    // the licence count doesn't; changing the category swaps them. The courier account shows the
    // other form of rule, where any one of two conditions is enough.
    state.fields = Json::array({
        {{"key", "category"}, {"type", "select"}, {"label", "Category"}, {"editable", true}, {"required", true},
         {"options", Json::array({option("hardware", "Hardware"), option("software", "Software"), option("services", "Services")})}},
        {{"key", "licence_count"}, {"type", "number"}, {"label", "Licences"}, {"editable", true},
         {"description", "Seats to buy"}, {"conditional_logic", when("category", "equals", "software")}},
        {{"key", "warranty_document"}, {"type", "file"}, {"label", "Warranty document"}, {"editable", true}, {"visible", true},
         {"conditional_logic", when("category", "equals", "hardware")}},
        {{"key", "budget_code"}, {"type", "text"}, {"label", "Budget code"}, {"editable", true}, {"required", true}},
        {{"key", "estimated_cost"}, {"type", "currency_amount"}, {"label", "Estimated cost (MYR)"}, {"editable", true}},
        {{"key", "cfo_note"}, {"type", "textarea"}, {"label", "Note for the CFO"}, {"editable", true},
         {"description", "Needed above MYR 5,000."}, {"conditional_logic", when("estimated_cost", "greater_than", 5000)}},
        {{"key", "urgent"}, {"type", "checkbox"}, {"label", "Urgent"}, {"editable", true}},
        {{"key", "urgency_reason"}, {"type", "textarea"}, {"label", "Why is it urgent?"}, {"editable", true},
         {"conditional_logic", when("urgent", "equals", true)}},
        {{"key", "delivery_method"}, {"type", "radio"}, {"label", "Delivery"}, {"editable", true},
         {"options", Json::array({option("pickup", "Pick up"), option("courier", "Courier")})}},
        {{"key", "courier_account"}, {"type", "text"}, {"label", "Courier account"}, {"editable", true},
         {"conditional_logic", {{"match", "any"},
                                {"conditions", Json::array({{{"field_key", "delivery_method"}, {"operator", "equals"}, {"value", "courier"}},
                                                            {{"field_key", "urgent"}, {"operator", "equals"}, {"value", true}}})}}}},
        {{"key", "needed_by"}, {"type", "date"}, {"label", "Needed by"}, {"editable", true}},
        {{"key", "teams"}, {"type", "multi_select"}, {"label", "Teams using it"}, {"editable", true},
         {"options", Json::array({option("design", "Design"), option("sales", "Sales"), option("support", "Support")})}},
        {{"key", "requester_note"}, {"type", "text"}, {"label", "Requester's note"}, {"editable", false}},
    });
    // The budget code starts empty, which saveAnswers refuses, so a first save has to supply it. A
    // field with no entry here has not been answered.
    state.values = {{"category", "hardware"}, {"budget_code", ""}, {"teams", Json::array({"design"})},
                    {"requester_note", "Both for the new hires"}};
    // The quotes differ in which optional keys they carry, and the amounts come with decimals
    // ("1780.00") and without ("1820"), so the client meets both.
    state.quotes = Json::array({
        {{"id", 501}, {"supplier_name", "Delta Displays"}, {"amount", "1780.00"}, {"currency", "MYR"}, {"preferred", true},
         {"lead_time_days", 5}, {"payment_terms", "30 days"}, {"notes", "Includes delivery"},
         {"document_url", kPath + "/quotes/501/document"}, {"document_name", "delta-quote.pdf"}},
        {{"id", 502}, {"supplier_name", "Monitor Mart"}, {"amount", "1695.50"}, {"currency", "MYR"}, {"lead_time_days", 12},
         {"payment_terms", "On delivery"}},
        {{"id", 503}, {"supplier_name", "Pixel Supply"}, {"amount", "1820"}, {"currency", "MYR"}, {"lead_time_days", 3},
         {"notes", "Express stock"}},
    });
}

// Each field is copied in the loop, so "file" is added to the reply and not to the stored
// definition. canEdit sets the flags for the fields and for the quotes together.
Json record(const State &state, bool canEdit) {
    Json fields = Json::array();
    for (Json field : state.fields) {
        const std::string key = field["key"].get<std::string>();
        const auto found = state.documents.find(key);
        // A field without a document gets an empty object, so "file" is present on every field,
        // whatever its type.
        field["file"] = found == state.documents.end()
                            ? Json::object()
                            : Json{{"name", found->second.name},
                                   {"url", kPath + "/fields/" + key + "/file"},
                                   {"size", found->second.bytes.size()}};
        fields.push_back(std::move(field));
    }
    return {{"fields", std::move(fields)},
            {"values", state.values},
            {"can_edit_fields", canEdit},
            {"quotes", state.quotes},
            {"can_select_quote", canEdit},
            {"quote_required", false},
            {"selected_quote_id", state.selectedQuote}};
}

// "fields" is sent even when empty. Its keys name the answer at fault, as in
// "answers.budget_code". The status comes last, so a 404 or 409 has to pass the empty object
// first.
FakeReply refusal(const char *code, const char *message, Json fields = Json::object(), int status = 422) {
    return FakeReply::json({{"code", code}, {"message", message}, {"fields", std::move(fields)}}, status);
}

// The parts of a multipart body by their names: (file name, bytes).
std::map<std::string, std::pair<std::string, QByteArray>> parts(const QByteArray &body) {
    std::map<std::string, std::pair<std::string, QByteArray>> found;
    // The boundary is read from the body's own first line, leading dashes included, and not from a
    // header. A body with no line break, or one that starts with it, gives no parts.
    const qsizetype firstBreak = body.indexOf("\r\n");
    if (firstBreak <= 0) return found;
    const QByteArray boundary = body.left(firstBreak);
    qsizetype at = firstBreak + 2;
    while (true) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        if (headEnd < 0) break;
        const QByteArray head = body.mid(at, headEnd - at);
        // The line break before a boundary belongs to the boundary, so it is left out of the
        // bytes. For an empty file the match is right at headEnd + 4 and the length comes to 0. A
        // part with no boundary after it is dropped.
        const qsizetype next = body.indexOf("\r\n" + boundary, headEnd + 4);
        if (next < 0) break;
        const auto quoted = [&head](const QByteArray &name) {
            const qsizetype start = head.indexOf(name + "=\"");
            if (start < 0) return std::string();
            const qsizetype from = start + name.size() + 2;
            return head.mid(from, head.indexOf('"', from) - from).toStdString();
        };
        // The space in " name" keeps it from matching the end of "filename". If two parts share a
        // name, the later one replaces the earlier.
        found[quoted(" name")] = {quoted("filename"), body.mid(headEnd + 4, next - headEnd - 4)};
        // Skips the line break, the boundary and two more characters. Between parts those two are
        // the next line break; at the end they are the closing dashes, after which no blank line
        // follows and the loop stops.
        at = next + 2 + boundary.size() + 2;
    }
    return found;
}

// The field key of ".../fields/<key>/file", decoded.
std::string fieldOf(const QString &path) {
    // The key is at index 7: the empty part before the first slash, "api", "v1", "approvals",
    // type, id, "fields", key. A shorter path gives an empty key, which matches no field or
    // document.
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 8 ? QUrl::fromPercentEncoding(segments[7].toUtf8()).toStdString() : std::string();
}

// An unknown key counts as no file field, so uploading to it is answered with 404.
bool isFileField(const State &state, const std::string &key) {
    for (const Json &field : state.fields) {
        if (field["key"] == key) return field["type"] == "file";
    }
    return false;
}

// Everything is checked before anything is stored, so a refused save changes no answer. An
// accepted one is merged: fields that were not sent keep their earlier values.
FakeReply saveAnswers(State &state, const Json &body) {
    const Json answers = JsonValues(body).obj("answers");
    Json errors = Json::object();
    // Looks at the answers sent, not the stored ones, so each save has to include the budget code
    // again.
    if (JsonValues(answers).text("budget_code").trimmed().isEmpty())
        errors["answers.budget_code"] = Json::array({"Enter the budget code."});
    // A cost that is left out or null passes. The JSON number 1780 is refused, while "1780" as
    // text goes on to the parser.
    if (const auto cost = answers.find("estimated_cost"); cost != answers.end() && !cost->is_null()) {
        if (!cost->is_string() || !decimal_text::parse(QString::fromStdString(cost->get<std::string>())))
            errors["answers.estimated_cost"] = Json::array({"Send the amount as decimal text."});
    }
    if (!errors.empty()) return refusal("validation_failed", "Some answers need attention.", std::move(errors));
    for (const auto &[key, value] : answers.items()) {
        // The values of file fields are set by upload and removal alone; taking one from here
        // could claim a document that isn't held.
        if (!isFileField(state, key)) state.values[key] = value;
    }
    return FakeReply::json({{"ok", true}});
}

} // namespace

namespace preparation_routes {

Preparation install(FakeWorkspaceServer &server, const TestWorkspace &workspace, Awaiting awaiting) {
    auto state = std::make_shared<State>();
    seed(*state);
    const TestWorkspace *routes = &workspace;
    const QString base = QString::fromStdString(kPath);

    // A write by the user who decides the request now, once per Idempotency-Key.
    using Change = std::function<FakeReply(const FakeRequest &)>;
    // The kept reply is looked up before the turn, so a retry of a save that succeeded gets its
    // first reply even after the request has been decided. Both lookups need the user's name,
    // hence the sign-in check at the top.
    const auto once = [state, routes, awaiting](const FakeRequest &request, const Change &change) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const std::string name = user["username"].get<std::string>();
        if (std::optional<FakeReply> again = state->replies.repeated(name, request)) return *again;
        if (!awaiting(kType, kId, name))
            return refusal("not_pending", "This request is no longer awaiting your decision.", Json::object(), 409);
        const FakeReply reply = change(request);
        state->replies.keep(name, request, reply);
        return reply;
    };

    server.route("POST", base + QStringLiteral("/fields"), [state, once](const FakeRequest &request) {
        return once(request, [state](const FakeRequest &sent) { return saveAnswers(*state, sent.json); });
    });
    server.route("POST", base + QStringLiteral("/quote"), [state, once](const FakeRequest &request) {
        return once(request, [state](const FakeRequest &sent) {
            const int64_t id = JsonValues(sent.json).number("quote_id");
            // The choice changes only on a match: an id such as 504 is refused and the earlier
            // choice stands.
            for (const Json &quote : state->quotes) {
                if (quote["id"] == id) {
                    state->selectedQuote = id;
                    return FakeReply::json({{"ok", true}});
                }
            }
            return refusal("unknown_quote", "Choose one of the submitted quotes.");
        });
    });
    server.route("POST", base + QStringLiteral("/fields/*/file"), [state, once](const FakeRequest &request) {
        return once(request, [state](const FakeRequest &sent) {
            const std::string key = fieldOf(sent.path);
            if (!isFileField(*state, key)) return refusal("not_found", "This field takes no document.", Json::object(), 404);
            const auto received = parts(sent.body);
            const auto file = received.find("file");
            // A file of exactly kMaxDocumentBytes is accepted. A missing part, an empty file and
            // one over the limit share this refusal.
            if (file == received.end() || file->second.second.isEmpty() || file->second.second.size() > kMaxDocumentBytes)
                return refusal("invalid_file", "Choose a non-empty file up to 20 MB.");
            // A second upload to the same field replaces the first. The true below marks the field
            // as answered without putting the bytes among the values.
            state->documents[key] = {file->second.first, file->second.second};
            state->values[key] = true;
            // once has just confirmed that the user may decide, so the record is built as
            // editable.
            return FakeReply::json({{"preparation", record(*state, true)}});
        });
    });
    server.route("DELETE", base + QStringLiteral("/fields/*/file"), [state, once](const FakeRequest &request) {
        return once(request, [state](const FakeRequest &sent) {
            const std::string key = fieldOf(sent.path);
            if (!isFileField(*state, key)) return refusal("not_found", "This field takes no document.", Json::object(), 404);
            // Erasing a key that isn't there does nothing, so removing a document twice succeeds
            // both times.
            state->documents.erase(key);
            state->values[key] = nullptr;
            return FakeReply::json({{"preparation", record(*state, true)}});
        });
    });
    // A read, so it doesn't go through once and still works after the request has been decided.
    server.route("GET", base + QStringLiteral("/fields/*/file"), [state, routes](const FakeRequest &request) {
        if (routes->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        const auto found = state->documents.find(fieldOf(request.path));
        if (found == state->documents.end()) return refusal("not_found", "This document was not found.", Json::object(), 404);
        // Sent as plain bytes whatever the file's type; its name is given by the record, not by
        // this reply.
        return FakeReply::text(found->second.bytes, 200, "application/octet-stream");
    });

    // The empty object for any other type or id tells the caller to leave the preparation out.
    return [state](const std::string &type, int64_t id, bool canEdit) {
        if (type != kType || id != kId) return Json::object();
        return record(*state, canEdit);
    };
}

} // namespace preparation_routes
