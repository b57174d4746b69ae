/*
 * Serves the demo user's mail rules from memory. A single Rules object, shared by the handlers,
 * keeps an ordered JSON list for each mailbox. The wrapper in install settles the sign-in and the
 * user before a handler runs. Listing, creating and reordering take the mailbox id from the path,
 * while changing, deleting and toggling take a rule id and search the mailboxes for it. Creating
 * and changing both validate the whole body before they store anything.
 */
#include "rules_routes.h"

#include "core/base/api.h"
#include "mail_state.h"
#include "test_workspace.h"

#include <QStringList>
#include <map>

namespace rules_routes {

// The braces decide the JSON shape: a pair that starts with a string becomes an object member,
// while {"all", "any"}, made of plain strings, becomes an array.
Json vocabulary() {
    return {{"match_types", {"all", "any"}},
            {"fields", {"from", "to", "subject", "body"}},
            {"operators", {"contains", "does_not_contain", "equals", "starts_with"}},
            {"actions", {"move_to_folder", "mark_read", "star", "delete"}}};
}

namespace {

// Held by shared_ptr in the route closures, so it lives as long as they do, and changes are gone
// after a restart.
struct Rules {
    std::shared_ptr<mail_routes::State> mail;
    // mailbox id → its rules in order
    std::map<int64_t, Json> byMailbox;
    // Replies to successful creations by Idempotency-Key. The key alone is looked up, without the
    // mailbox.
    std::map<QByteArray, FakeReply> created;
    // Incremented before use, so the first created rule gets 601, clear of the seeded 501 to 503.
    int64_t nextId = 600;
};

// The leading slash makes part 0 empty: "/api/v1/mail/mailboxes/1/rules" has "1" at index 5, and
// "/api/v1/mail/rules/501" has "501" there too. An index past the end reads as an empty string.
int64_t segment(const FakeRequest &request, int index) {
    return api::parseInteger(request.path.split(QLatin1Char('/')).value(index).toStdString());
}

// Flags appear as true, 0 and 1 and a count as "3", so whatever reads these rules has to accept
// mixed spellings.
Json seeded() {
    return Json::array(
        {Json{{"id", 501}, {"name", "Receipts to Projects"}, {"is_active", true}, {"applied_count", 12}, {"match_type", "any"},
              {"stop_processing", false},
              {"conditions", Json::array({Json{{"field", "subject"}, {"operator", "contains"}, {"value", "receipt"}},
                                          Json{{"field", "from"}, {"operator", "contains"}, {"value", "billing@"}}})},
              {"actions", Json::array({Json{{"type", "move_to_folder"}, {"value", "17"}}})}},
         Json{{"id", 502}, {"name", "Star the team lead"}, {"is_active", 0}, {"applied_count", "3"}, {"match_type", "all"},
              {"stop_processing", 0},
              {"conditions", Json::array({Json{{"field", "from"}, {"operator", "equals"}, {"value", "lead@example.org"}}})},
              {"actions", Json::array({Json{{"type", "star"}, {"value", ""}}})}},
         Json{{"id", 503}, {"name", "Newsletters read"}, {"is_active", 1}, {"applied_count", 0}, {"match_type", "all"},
              {"stop_processing", true},
              {"conditions", Json::array({Json{{"field", "from"}, {"operator", "starts_with"}, {"value", "news@"}}})},
              {"actions", Json::array({Json{{"type", "mark_read"}, {"value", ""}}})}}});
}

// Returns a pointer into the stored list, so writing through it changes the rule itself. It is
// valid only until that list is changed or replaced. The mailbox is written only when the rule is
// found.
Json *findRule(Rules &rules, int64_t id, int64_t *mailbox = nullptr) {
    for (auto &[box, list] : rules.byMailbox) {
        for (Json &rule : list) {
            if (rule["id"] == id) {
                if (mailbox) *mailbox = box;
                return &rule;
            }
        }
    }
    return nullptr;
}

FakeReply ruleMissing() { return FakeReply::json({{"code", "not_found"}, {"message", "This rule no longer exists."}}, 404); }

// The fields of a rule body, checked as the workspace checks them.
std::optional<FakeReply> ruleInvalid(const Json &body) {
    const JsonValues values(body);
    // Trimming refuses a name made of spaces as well; this refusal also names the field, so a form
    // can mark it.
    if (values.text("name").trimmed().isEmpty()) {
        return FakeReply::json({{"code", "invalid"}, {"message", "Enter a rule name."}, {"fields", {{"name", {"Required"}}}}}, 422);
    }
    if (values.list("conditions").empty() || values.list("actions").empty()) {
        return FakeReply::json({{"code", "invalid"}, {"message", "A rule needs a condition and an action."}}, 422);
    }
    // No value means the body is accepted; otherwise the caller returns the contained reply as it
    // is.
    return std::nullopt;
}

// Copies only these six keys, so an id or applied_count in the body cannot replace the stored one.
// A key left out keeps its stored value.
void write(Json &rule, const Json &body) {
    for (const char *key : {"name", "match_type", "is_active", "stop_processing", "conditions", "actions"}) {
        if (body.contains(key)) rule[key] = body[key];
    }
}

} // namespace

// The handlers keep a plain pointer to the workspace, which must therefore outlive the routes.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail) {
    auto rules = std::make_shared<Rules>(Rules{.mail = mail});
    rules->byMailbox[1] = seeded();
    const TestWorkspace *owner = &workspace;
    const auto route = [&server, owner, rules](const QByteArray &method, const QString &pattern,
                                               std::function<FakeReply(Rules &, const FakeRequest &)> handler) {
        server.route(method, pattern, [owner, rules, handler](const FakeRequest &request) {
            const Json user = owner->userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            // The lists are not kept per user, so only demo is answered from them.
            if (JsonValues(user).text("username") != QLatin1String("demo")) return FakeReply::pass();
            return handler(*rules, request);
        });
    };
    route("GET", QStringLiteral("/api/v1/mail/mailboxes/*/rules"), [](Rules &r, const FakeRequest &request) {
        // Indexing adds a null entry for a mailbox not seen before, hence the is_array check: its
        // rules read as an empty list, not as a 404.
        const Json &list = r.byMailbox[segment(request, 5)];
        return FakeReply::json({{"rules", list.is_array() ? list : Json::array()}, {"vocabulary", vocabulary()}});
    });
    route("POST", QStringLiteral("/api/v1/mail/mailboxes/*/rules"), [](Rules &r, const FakeRequest &request) {
        // Looked up before validation: a repeated key gets the first reply even if the body
        // differs now, and no second rule is added.
        const QByteArray key = request.header("Idempotency-Key");
        if (!key.isEmpty()) {
            if (const auto found = r.created.find(key); found != r.created.end()) return found->second;
        }
        if (auto refused = ruleInvalid(request.json)) return *refused;
        Json rule{{"id", ++r.nextId}, {"applied_count", 0}};
        write(rule, request.json);
        Json &list = r.byMailbox[segment(request, 5)];
        if (!list.is_array()) list = Json::array();
        list.push_back(rule);
        FakeReply reply = FakeReply::json({{"rule", rule}}, 201);
        // Only a success gets here, so a refused request can be corrected and sent again with the
        // same key.
        if (!key.isEmpty()) r.created.emplace(key, reply);
        return reply;
    });
    route("POST", QStringLiteral("/api/v1/mail/mailboxes/*/rules/reorder"), [](Rules &r, const FakeRequest &request) {
        Json &list = r.byMailbox[segment(request, 5)];
        if (!list.is_array()) list = Json::array();
        const Json ids = JsonValues(request.json).value("ids");
        if (!ids.is_array() || ids.size() != list.size()) {
            return FakeReply::json({{"code", "invalid"}, {"message", "Send every rule of the mailbox once."}}, 422);
        }
        // Built apart from the stored list, which stays untouched if the request is refused. An
        // unknown id adds nothing: with rules 501, 502 and 503, the ids 503, 501, 999 give two
        // entries, and the size check answers 422.
        Json ordered = Json::array();
        for (const Json &id : ids) {
            for (const Json &rule : list) {
                if (rule["id"] == api::numberOf(id)) ordered.push_back(rule);
            }
        }
        if (ordered.size() != list.size()) return FakeReply::json({{"code", "invalid"}, {"message", "Unknown rule."}}, 422);
        list = std::move(ordered);
        return FakeReply::json({{"rules", list}});
    });
    route("PATCH", QStringLiteral("/api/v1/mail/rules/*"), [](Rules &r, const FakeRequest &request) {
        Json *rule = findRule(r, segment(request, 5));
        if (!rule) return ruleMissing();
        // The body is checked as for a new rule, so a change must carry name, conditions and
        // actions even if only a flag differs.
        if (auto refused = ruleInvalid(request.json)) return *refused;
        write(*rule, request.json);
        return FakeReply::json({{"rule", *rule}});
    });
    route("DELETE", QStringLiteral("/api/v1/mail/rules/*"), [](Rules &r, const FakeRequest &request) {
        int64_t mailbox = 0;
        const int64_t id = segment(request, 5);
        if (!findRule(r, id, &mailbox)) return ruleMissing();
        Json kept = Json::array();
        // findRule has set the mailbox by now. The rules are moved out of the old list, which is
        // replaced right after the loop.
        for (Json &rule : r.byMailbox[mailbox]) {
            if (rule["id"] != id) kept.push_back(std::move(rule));
        }
        r.byMailbox[mailbox] = std::move(kept);
        return FakeReply::json({{"deleted", true}});
    });
    route("POST", QStringLiteral("/api/v1/mail/rules/*/toggle"), [](Rules &r, const FakeRequest &request) {
        // The stored flag may be a number or a bool; flagOf reads either, and the negation stores
        // a bool, so rule 502 goes from 0 to true.
        Json *rule = findRule(r, segment(request, 5));
        if (!rule) return ruleMissing();
        (*rule)["is_active"] = !api::flagOf((*rule)["is_active"]);
        return FakeReply::json({{"rule", *rule}});
    });
}

} // namespace rules_routes
