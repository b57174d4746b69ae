/*
 * Plays the part of the workspace when a user connects a mailbox: it suggests providers, guesses
 * server settings, tests a connection and makes it. The route helper in install admits only the
 * demo user and reports each handled reply to the workspace. Testing and connecting share the same
 * refusal checks, and a successful connection is appended to the mail state that the other mail
 * routes read. Replies are also remembered by idempotency key, so a repeated request does not
 * connect twice.
 */
#include "connect_routes.h"

#include "core/base/api.h"
#include "mail_state.h"
#include "test_workspace.h"

#include <map>

namespace connect_routes {

namespace {

// One instance is shared by the handlers of all the routes here. The mail state is held by shared
// pointer, so it lives as long as the handlers do, and replies maps an Idempotency-Key to the
// first reply given for it.
struct Connections {
    std::shared_ptr<mail_routes::State> mail;
    std::map<QByteArray, FakeReply> replies;
};

// The providers route swaps the first two entries by position, so their order matters. The last
// entry has no smtp_port and gives can_connect_here as 1 instead of true, which a client has to
// cope with.
Json providers() {
    return Json::array({Json{{"id", 1}, {"label", "Example Mail"}, {"imap_host", "imap.example.com"}, {"imap_port", 993},
                             {"smtp_host", "smtp.example.com"}, {"smtp_port", 465}, {"can_connect_here", true}},
                        Json{{"id", 2}, {"label", "Cloudmail"}, {"imap_host", "imap.cloudmail.test"}, {"imap_port", 993},
                             {"smtp_host", "smtp.cloudmail.test"}, {"smtp_port", 587}, {"can_connect_here", false}},
                        Json{{"id", 3}, {"label", "Orvel Hosted"}, {"imap_host", "mail.orvel.test"}, {"imap_port", 993},
                             {"smtp_host", "mail.orvel.test"}, {"can_connect_here", 1}}});
}

QString domainOf(const QString &address) { return address.section(QLatin1Char('@'), 1).trimmed().toLower(); }

// Spaces around the asked address and differences of case do not make it a new mailbox.
bool connected(const mail_routes::State &state, const QString &address) {
    for (const Json &mailbox : state.mailboxes) {
        if (JsonValues(mailbox).text("address").compare(address.trimmed(), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// A connection body as the workspace checks it before reaching the mail servers.
std::optional<FakeReply> connectionRefused(const Json &body) {
    // An empty result means the connection may go on. The form of the request is checked before
    // the password, so a missing host together with the password "wrong" answers "invalid", not
    // "auth_failed".
    const JsonValues values(body);
    if (!values.text("address").contains(QLatin1Char('@')) || values.text("imap_host").isEmpty() ||
        values.number("imap_port") < 1) {
        return FakeReply::json({{"code", "invalid"}, {"message", "Check the address and the incoming server."}}, 422);
    }
    if (values.text("password") == QLatin1String("wrong")) {
        return FakeReply::json({{"code", "auth_failed"}, {"message", "The mail server refused the password."}}, 422);
    }
    return std::nullopt;
}

// The list routes read role and is_subscribed from every folder, so a new folder must carry both.
Json connectedFolder(int64_t id, const char *name, const char *role) {
    return {{"id", id}, {"display_name", name}, {"role", role}, {"unseen_count", 0}, {"is_subscribed", true}};
}

// Nothing is stored until both checks have passed: a bad request is refused with 422 and an
// address already in the rail with 409.
FakeReply connect(Connections &c, const FakeRequest &request) {
    if (auto refusal = connectionRefused(request.json)) return *refusal;
    const JsonValues values(request.json);
    const QString address = values.text("address");
    if (connected(*c.mail, address)) {
        return FakeReply::json({{"code", "already_connected"}, {"message", "This mailbox is already connected."}}, 409);
    }
    // Ids follow from the number of mailboxes: with two present the new one is 102 and its folders
    // are 1021 to 1024. They stay distinct as long as mailboxes are only added.
    const int64_t id = 100 + int64_t(c.mail->mailboxes.size());
    const int64_t base = id * 10;
    Json mailbox{{"id", id},
                 {"address", address.toStdString()},
                 {"display_name", values.textUtf8("display_name")},
                 {"sync_state", "syncing"},
                 {"needs_attention", false},
                 {"can_send", true},
                 {"can_publish_drafts", true},
                 {"is_primary", false},
                 {"signature", ""},
                 {"folders", Json::array({connectedFolder(base + 1, "Inbox", "inbox"), connectedFolder(base + 2, "Sent", "sent"),
                                          connectedFolder(base + 3, "Drafts", "drafts"), connectedFolder(base + 4, "Trash", "trash")})}};
    c.mail->mailboxes.push_back(mailbox);
    return FakeReply::json({{"mailbox", mailbox}}, 201);
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail) {
    auto connections = std::make_shared<Connections>(Connections{.mail = mail});
    // The handlers keep a plain pointer to the workspace, so it must outlive the server's use of
    // these routes.
    const TestWorkspace *owner = &workspace;
    const auto route = [&server, owner, connections](const QByteArray &method, const QString &pattern,
                                                     std::function<FakeReply(Connections &, const FakeRequest &)> handler) {
        server.route(method, pattern, [owner, connections, handler](const FakeRequest &request) {
            const Json user = owner->userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            // Other users are passed on before any handler runs, so they neither see nor change
            // the demo user's mailboxes.
            if (JsonValues(user).text("username") != QLatin1String("demo")) return FakeReply::pass();
            FakeReply reply = handler(*connections, request);
            // Called after the handler, for reads and refusals as well as for changes.
            owner->changed(request, reply);
            return reply;
        });
    };
    route("GET", QStringLiteral("/api/v1/mail/providers"), [](Connections &, const FakeRequest &request) {
        // The provider of the address's domain first, as the workspace suggests it.
        const QString domain = domainOf(request.queryItem(QStringLiteral("address")));
        Json list = providers();
        // An address at cloudmail.test gets Cloudmail first and Example Mail second.
        if (domain == QLatin1String("cloudmail.test")) std::swap(list[0], list[1]);
        return FakeReply::json({{"providers", list}});
    });
    route("POST", QStringLiteral("/api/v1/mail/discover"), [](Connections &, const FakeRequest &request) {
        const QString domain = domainOf(JsonValues(request.json).text("address"));
        if (domain == QLatin1String("example.com") || domain == QLatin1String("orvel.test")) {
            const std::string host = "mail." + domain.toStdString();
            return FakeReply::json({{"found", true}, {"imap_host", host}, {"imap_port", 993}, {"smtp_host", host}, {"smtp_port", 465}});
        }
        return FakeReply::json({{"found", false}});
    });
    route("POST", QStringLiteral("/api/v1/mail/test-connection"), [](Connections &c, const FakeRequest &request) {
        // An address already connected is no refusal here; the reply only says so, while
        // connecting it would give 409.
        if (auto refusal = connectionRefused(request.json)) return *refusal;
        const JsonValues values(request.json);
        return FakeReply::json({{"detail", "Signed in to " + values.textUtf8("imap_host") + " as " + values.textUtf8("address") + "."},
                                {"already_connected", connected(*c.mail, values.text("address"))}});
    });
    route("POST", QStringLiteral("/api/v1/mail/connect"), [](Connections &c, const FakeRequest &request) {
        const QByteArray key = request.header("Idempotency-Key");
        if (!key.isEmpty()) {
            // The key is looked up before connecting, as a repeat would otherwise find its own
            // mailbox and get 409.
            if (const auto found = c.replies.find(key); found != c.replies.end()) return found->second;
        }
        FakeReply reply = connect(c, request);
        // Refusals are kept too, so a corrected request needs a new key. Requests without a key
        // are handled afresh each time.
        if (!key.isEmpty()) c.replies.emplace(key, reply);
        return reply;
    });
}

} // namespace connect_routes
