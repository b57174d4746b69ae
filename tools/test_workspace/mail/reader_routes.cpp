/*
 * Serves message bodies as web pages at signed, expiring addresses, and answers for the hostile
 * test messages in place of the ordinary mail routes. A message reply carries addresses made by
 * bodyPath; the reader fetches one, and bodyReply computes the signature again from the address
 * before it shows a page. A second server stands for the outside world and records what reaches
 * it, so tests can tell whether a body loaded anything remote. Ids outside the hostile range are
 * passed on, so the ordinary mail routes must be installed as well.
 */
#include "reader_routes.h"

#include "core/base/api.h"
#include "hostile_mail.h"
#include "mail_routes.h"
#include "mail_state.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <cstdio>
#include <map>

namespace reader_routes {

// Owned by the body and pin routes of the main server, and by whoever keeps the pointer that
// install returns. The remote server lives inside it and ends with it.
struct State {
    std::shared_ptr<mail_routes::State> mail;
    FakeWorkspaceServer remote;
    Json pins = Json::array();
};

// The reference is good only while the state lives; pins below returns a copy instead.
FakeWorkspaceServer &remote(State &state) { return state.remote; }
Json pins(const State &state) { return state.pins; }

namespace {

// Finds the state by the address of its server. The weak pointers keep no state alive, so an entry
// left by a server that is gone yields null, and a new install at the same address replaces it.
std::map<const FakeWorkspaceServer *, std::weak_ptr<State>> &installations() {
    static std::map<const FakeWorkspaceServer *, std::weak_ptr<State>> all;
    return all;
}

// Known to nobody but this workspace's body route.
const QByteArray kSecret = QByteArrayLiteral("orvel-test-workspace-mail-bodies");

// Signs id, image choice and expiry together, in a text such as "1005:0:1717200000". Changing
// images=0 to images=1 or moving the expiry in an address therefore makes its signature wrong.
QByteArray signatureOf(int64_t id, bool images, qint64 expiresAt) {
    const QByteArray text = QByteArray::number(id) + ':' + (images ? '1' : '0') + ':' + QByteArray::number(expiresAt);
    return QMessageAuthenticationCode::hash(text, kSecret, QCryptographicHash::Sha256).toHex();
}

// Pieces count from the empty one before the leading slash: the id is piece 2 of "/mail-body/1005"
// and piece 5 of "/api/v1/mail/messages/1005".
int64_t idAt(const QString &path, int segment) {
    return api::parseInteger(path.split(QLatin1Char('/')).value(segment).toStdString());
}

// Works on a copy of the hostile message and adds its two body addresses, without and with images.
// The id must belong to a hostile message, since the lookup is dereferenced; the route checks the
// range first.
Json fullHostile(int64_t id) {
    Json message = *hostile_mail::message(id);
    // The expired case is signed correctly but for a minute ago, so it passes the signature check
    // and reaches the 410 of bodyReply. The others last ten minutes.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + (id == hostile_mail::kExpired ? -60 : 600);
    message["body_url"] = bodyPath(id, false, expiry);
    message["body_url_with_images"] = bodyPath(id, true, expiry);
    // Replaces the signed addresses made above with one on another origin, the same for both image
    // choices.
    if (id == hostile_mail::kOtherOrigin) {
        message["body_url"] = "http://localhost:9/mail-body/" + std::to_string(id) + "?signature=elsewhere";
        message["body_url_with_images"] = message["body_url"];
    }
    // With neither expiry nor signature, these addresses get the 403 of bodyReply.
    if (id == hostile_mail::kUnsigned) {
        message["body_url"] = "/mail-body/" + std::to_string(id) + "?images=0";
        message["body_url_with_images"] = "/mail-body/" + std::to_string(id) + "?images=1";
    }
    return message;
}

// The order matters: the signature is checked before the expiry, so a changed address gets 403
// even when its time has also passed, and no message is looked up until both checks are over.
FakeReply bodyReply(State &state, const FakeRequest &request) {
    const int64_t id = idAt(request.path, 2);
    const bool images = request.queryItem(QStringLiteral("images")) == QLatin1String("1");
    const qint64 expiresAt = request.queryItem(QStringLiteral("expires")).toLongLong();
    if (request.queryItem(QStringLiteral("signature")).toLatin1() != signatureOf(id, images, expiresAt)) {
        return FakeReply::text("<p>This address is not signed.</p>", 403);
    }
    // The second named in the address still counts: with an expiry of 1000, a request at 1000 is
    // served and one at 1001 gets the 410.
    if (expiresAt < QDateTime::currentSecsSinceEpoch()) {
        return FakeReply::text("<p>This address has expired. Open the message again.</p>", 410);
    }
    // Comes before the general hostile case, so this id answers with a redirect to the remote
    // server and not with a page.
    if (id == hostile_mail::kRedirect) return FakeReply::redirect(state.remote.url(QStringLiteral("/redirected")));
    if (hostile_mail::message(id)) return FakeReply::text(hostile_mail::bodyPage(id, images, state.remote.baseUrl()));
    // Signed addresses name no user: any seeded user's message is found.
    for (const auto &[user, mail] : state.mail->post->users) {
        // Ids are unique across users, so the first match is the only one.
        for (const Json &message : mail->messages) {
            if (message["id"] == id) {
                const JsonValues values(message);
                return FakeReply::text(hostile_mail::textPage(values.text("subject"), values.text("body_text")));
            }
        }
    }
    // Reached when the signature is right but no user holds the id, as bodyPath signs an id
    // without looking it up.
    return FakeReply::text("<p>No such message.</p>", 404);
}

} // namespace

// The same three values go into the query and into the signature, in the form bodyReply reads
// back; a change to one side must be made to the other.
std::string bodyPath(int64_t id, bool images, qint64 expiresAt) {
    return "/mail-body/" + std::to_string(id) + "?images=" + (images ? "1" : "0") + "&expires=" +
           std::to_string(expiresAt) + "&signature=" + signatureOf(id, images, expiresAt).toStdString();
}

// Null both for a server that never had these routes and for one whose state has ended. The
// returned pointer keeps the state alive while held.
std::shared_ptr<State> installed(const FakeWorkspaceServer &server) {
    const auto found = installations().find(&server);
    return found == installations().end() ? nullptr : found->second.lock();
}

std::string bodyPath(int64_t id, bool images) { return bodyPath(id, images, QDateTime::currentSecsSinceEpoch() + 600); }

// Registers the state, sets up the remote server and then adds the routes. The workspace is kept
// by plain pointer, so it must outlive the server's routes.
std::shared_ptr<State> install(FakeWorkspaceServer &server, const TestWorkspace &workspace,
                               std::shared_ptr<mail_routes::State> mail) {
    auto state = std::make_shared<State>();
    state->mail = std::move(mail);
    installations()[&server] = state;
    // The remote server's handlers use a plain pointer because that server is a member of the
    // state; a shared pointer there would make the state own itself and never be freed.
    State *own = state.get();
    for (const QByteArray method : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST")}) {
        own->remote.route(method, QStringLiteral("/**"), [own](const FakeRequest &request) {
            // What a developer watching the workspace sees when a body reaches outside.
            std::fprintf(stderr, "remote server: %s %s (%lld so far)\n", request.method.constData(),
                         qPrintable(request.path), static_cast<long long>(own->remote.requests().size()));
            // Style sheets get real CSS with its own type, while any other path gets a short plain
            // text.
            if (request.path.endsWith(QLatin1String(".css"))) return FakeReply::text("p { color: #123456; }", 200, "text/css");
            return FakeReply::text("remote", 200, "text/plain");
        });
    }
    // Signed addresses carry their own authority: no token.
    server.route("GET", QStringLiteral("/mail-body/*"), [state](const FakeRequest &request) { return bodyReply(*state, request); });
    const TestWorkspace *owner = &workspace;
    // Runs the answer only for the demo user, before returning, which is why the routes below can
    // let it capture the request by reference.
    const auto demoOnly = [owner](const FakeRequest &request, const std::function<FakeReply()> &answer) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        if (JsonValues(user).text("username") != QLatin1String("demo")) return FakeReply::pass();
        return answer();
    };
    server.route("GET", QStringLiteral("/api/v1/mail/messages/*"), [demoOnly](const FakeRequest &request) {
        return demoOnly(request, [&request] {
            const int64_t id = idAt(request.path, 5);
            if (id < hostile_mail::kFirst || id > hostile_mail::kLast) return FakeReply::pass();
            return FakeReply::json({{"message", fullHostile(id)}});
        });
    });
    server.route("GET", QStringLiteral("/api/v1/mail/messages/*/attachments/*"), [demoOnly](const FakeRequest &request) {
        return demoOnly(request, [&request] {
            const int64_t id = idAt(request.path, 5);
            if (id < hostile_mail::kFirst || id > hostile_mail::kLast) return FakeReply::pass();
            // Section 7 is what follows "attachments/", so a path ending in "/attachments/2" gives
            // "Part 2 of a hostile message."
            return FakeReply::text("Part " + request.path.section(QLatin1Char('/'), 7).toUtf8() + " of a hostile message.\n", 200,
                                   "text/plain");
        });
    });
    server.route("GET", QStringLiteral("/api/v1/mail/messages/*/raw"), [demoOnly](const FakeRequest &request) {
        return demoOnly(request, [&request] {
            const int64_t id = idAt(request.path, 5);
            // This range check also guards the dereference of the hostile message just below.
            if (id < hostile_mail::kFirst || id > hostile_mail::kLast) return FakeReply::pass();
            const JsonValues values(*hostile_mail::message(id));
            return FakeReply::text(("From: Mallory <mallory@example.net>\r\nSubject: " + values.text("subject") +
                                    "\r\n\r\n" + values.text("body_text") + "\r\n")
                                       .toUtf8(),
                                   200, "message/rfc822");
        });
    });
    server.route("POST", QStringLiteral("/api/v1/mail/messages/pin-sender"), [demoOnly, state](const FakeRequest &request) {
        return demoOnly(request, [&] {
            const Json body = api::object(request.json);
            // Pins are kept in order of arrival, repeats included, and a key absent from the
            // request is recorded as null.
            state->pins.push_back({{"message_id", body.value("message_id", Json())}, {"bucket", body.value("bucket", Json())}});
            return FakeReply::json(Json::object());
        });
    });
    return state;
}

} // namespace reader_routes
