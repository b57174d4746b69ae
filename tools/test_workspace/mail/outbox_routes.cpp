/*
 * Answers the outbox requests of the demo user by reading and changing the outbox array in the
 * shared mail state. No timer moves an entry along: listing the outbox is itself the step that
 * advances, fails or drops what is being sent, so the number of list requests decides the outcome.
 * The can_cancel and can_discard flags on an entry decide which changes are accepted, and the
 * handlers that alter its status set them too. Whatever fills the same array elsewhere has to
 * supply these fields.
 */
#include "outbox_routes.h"

#include "core/base/api.h"
#include "mail_state.h"
#include "test_workspace.h"

#include <QStringList>
#include <map>

namespace outbox_routes {

namespace {

// What the handlers share beyond the mail itself. The number of checks made per entry id and the
// count of flaky previews sit outside the mail's State, so they start from zero with each install.
struct Outbox {
    std::shared_ptr<mail_routes::State> mail;
    std::map<int64_t, int> checks;
    int flakyPreviews = 0;
};

// The leading slash makes the first piece empty, so in "/api/v1/mail/outbox/8003/preview" piece 5
// is "8003". The same index serves the paths with and without a last word.
int64_t entryId(const FakeRequest &request) {
    return api::parseInteger(request.path.split(QLatin1Char('/')).value(5).toStdString());
}

// The pointer leads into the outbox array and holds only until that array is changed or replaced;
// null means no entry has the id.
Json *findEntry(mail_routes::State &state, int64_t id) {
    for (Json &entry : state.outbox) {
        if (entry["id"] == id) return &entry;
    }
    return nullptr;
}

// Builds a new array and swaps it in, which ends every pointer from findEntry. Callers therefore
// check the entry's flags first and do not touch it afterwards. An unknown id leaves the list as
// it was.
void removeEntry(mail_routes::State &state, int64_t id) {
    Json kept = Json::array();
    for (Json &entry : state.outbox) {
        if (entry["id"] != id) kept.push_back(std::move(entry));
    }
    state.outbox = std::move(kept);
}

FakeReply entryMissing() { return FakeReply::json({{"code", "not_found"}, {"message", "This outbox entry no longer exists."}}, 404); }

// For an entry that exists but whose state forbids the change, as opposed to the 404 of
// entryMissing.
FakeReply entryRefused(const char *message) { return FakeReply::json({{"code", "conflict"}, {"message", message}}, 409); }

// Entries on their way leave after a few checks; "[fail]" ones fail at their first.
FakeReply list(Outbox &outbox) {
    mail_routes::State &state = *outbox.mail;
    Json kept = Json::array();
    for (Json &entry : state.outbox) {
        const JsonValues values(entry);
        const QString status = values.text("status");
        const bool moving = status == QLatin1String("sent") || status == QLatin1String("queued") || status == QLatin1String("sending");
        // Scheduled and failed entries are kept without being counted. The send time is not
        // compared with the clock, so a scheduled entry stays until it is changed or cancelled.
        if (!moving || values.flag("is_scheduled")) {
            kept.push_back(std::move(entry));
            continue;
        }
        const int64_t id = values.number("id");
        // A new id starts at zero, so the first check gives 1. With kChecksInOutbox at 3, checks 1
        // to 3 show the entry as sending and the fourth drops it.
        const int seen = ++outbox.checks[id];
        // Tested before the count, so such an entry fails at once instead of leaving. Its flags
        // then refuse PATCH and DELETE and open the discard route.
        if (values.text("subject").contains(QLatin1String("[fail]"))) {
            entry["status"] = "failed";
            entry["last_error"] = "The recipient's server refused the message.";
            entry["can_cancel"] = false;
            entry["can_discard"] = true;
        } else if (seen > kChecksInOutbox) {
            // Skipping the push below is what takes the entry out of the outbox.
            continue;
        } else {
            entry["status"] = "sending";
            entry["can_cancel"] = false;
        }
        kept.push_back(std::move(entry));
    }
    // The loop has moved the kept entries out of the old array, so it must be replaced before
    // anything reads the outbox again.
    state.outbox = std::move(kept);
    return FakeReply::json({{"outbox", state.outbox}});
}

FakeReply preview(Outbox &outbox, const FakeRequest &request) {
    const int64_t id = entryId(request);
    const Json *entry = findEntry(*outbox.mail, id);
    if (!entry) return entryMissing();
    // The count rises only for this entry, because the id is tested first: requests 1 and 3 get a
    // 503, requests 2 and 4 the preview.
    if (id == kFlakyPreviewId && ++outbox.flakyPreviews % 2 == 1) {
        return FakeReply::json({{"code", "preview_failed"}, {"message", "The preview could not be prepared."}}, 503);
    }
    const JsonValues values(*entry);
    Json attachments = Json::array();
    if (id == 8001) attachments.push_back({{"filename", "contract-signed.pdf"}});
    return FakeReply::json(
        {{"outbox",
          {{"subject", values.value("subject")},
           {"to", values.value("to")},
           {"cc", id == 8002 ? Json::array({Json{{"email", "lead@example.org"}, {"name", "Team lead"}}}) : Json::array()},
           {"bcc", Json::array()},
           {"body", "Hello,\n\n" + values.textUtf8("subject") + " — as discussed.\n\nDemo"},
           {"attachments", std::move(attachments)}}}});
}

// A null send_at means send now; a time reschedules. Sending now also clears is_scheduled, without
// which list() would keep the entry forever, and can_cancel, so that a second change gets a 409.
FakeReply change(Outbox &outbox, const FakeRequest &request) {
    Json *entry = findEntry(*outbox.mail, entryId(request));
    if (!entry) return entryMissing();
    if (!JsonValues(*entry).flag("can_cancel")) return entryRefused("This email can no longer be changed.");
    const Json &sendAt = JsonValues(request.json).value("send_at");
    if (sendAt.is_null()) {
        (*entry)["status"] = "sending";
        (*entry)["is_scheduled"] = false;
        (*entry)["send_at"] = nullptr;
        (*entry)["can_cancel"] = false;
    } else if (!api::isoTime(json::toQString(json::textForm(sendAt)))) {
        // Answered before any field is written, so a bad time leaves the entry's old schedule in
        // place.
        return FakeReply::json({{"code", "invalid"}, {"message", "Choose a valid time."}}, 422);
    } else {
        (*entry)["status"] = "scheduled";
        (*entry)["is_scheduled"] = true;
        (*entry)["send_at"] = sendAt;
    }
    return FakeReply::json({{"outbox", *entry}});
}

} // namespace

// Adds its own scheduled entry to the mail, then registers the handlers. The workspace is held by
// plain pointer and must outlive the server's routes, while the mail and the counters are shared
// with them.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail) {
    mail->outbox.push_back({{"id", kFlakyPreviewId}, {"status", "scheduled"}, {"subject", "Quarterly figures"},
                            {"to", Json::array({Json{{"email", "bo@example.org"}, {"name", "Bo Chen"}}})}, {"is_scheduled", true},
                            {"send_at", "2031-03-03T09:00:00Z"}, {"last_error", nullptr}, {"can_cancel", true}, {"can_discard", false}});
    auto outbox = std::make_shared<Outbox>(Outbox{.mail = mail});
    const TestWorkspace *owner = &workspace;
    // Wraps each handler in the same checks: 401 without a user, passed on for anyone but the demo
    // user. Every reply of a handler, refusals included, goes through changed() before it is
    // returned.
    const auto route = [&server, owner, outbox](const QByteArray &method, const QString &pattern,
                                                std::function<FakeReply(Outbox &, const FakeRequest &)> handler) {
        server.route(method, pattern, [owner, outbox, handler](const FakeRequest &request) {
            const Json user = owner->userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            if (JsonValues(user).text("username") != QLatin1String("demo")) return FakeReply::pass();
            FakeReply reply = handler(*outbox, request);
            owner->changed(request, reply);
            return reply;
        });
    };
    route("GET", QStringLiteral("/api/v1/mail/outbox"), [](Outbox &o, const FakeRequest &) { return list(o); });
    route("GET", QStringLiteral("/api/v1/mail/outbox/*/preview"), [](Outbox &o, const FakeRequest &r) { return preview(o, r); });
    route("PATCH", QStringLiteral("/api/v1/mail/outbox/*"), [](Outbox &o, const FakeRequest &r) { return change(o, r); });
    route("DELETE", QStringLiteral("/api/v1/mail/outbox/*"), [](Outbox &o, const FakeRequest &r) {
        const Json *entry = findEntry(*o.mail, entryId(r));
        if (!entry) return entryMissing();
        // list() clears can_cancel at an entry's first check on its way, so cancelling works only
        // before that.
        if (!JsonValues(*entry).flag("can_cancel")) return entryRefused("This email has started sending.");
        removeEntry(*o.mail, entryId(r));
        return FakeReply::json({{"cancelled", true}});
    });
    route("POST", QStringLiteral("/api/v1/mail/outbox/*/discard"), [](Outbox &o, const FakeRequest &r) {
        const Json *entry = findEntry(*o.mail, entryId(r));
        if (!entry) return entryMissing();
        // Set by list() when a send fails; the scheduled entry added above has it false and gets
        // the 409.
        if (!JsonValues(*entry).flag("can_discard")) return entryRefused("Only a failed email can be cleared.");
        removeEntry(*o.mail, entryId(r));
        return FakeReply::json({{"discarded", true}});
    });
}

} // namespace outbox_routes
