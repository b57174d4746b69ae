/*
 * Answers two read-only mail routes for the composer: the prefilled draft of a reply or forward,
 * and contact suggestions. The prefill handler checks the mode, gathers the addresses of the
 * user's mailboxes, finds the message by its id and hands it to prefill, which builds the
 * recipients, the subject and both bodies. Suggestions come from the seeded users first and then
 * from the senders of stored messages. Both handlers read the shared mail state and leave it
 * unchanged.
 */
#include "compose_routes.h"

#include "core/base/api.h"
#include "mail_routes.h"
#include "mail_state.h"
#include "seed.h"
#include "test_workspace.h"

#include <QStringList>
#include <set>

namespace compose_routes {

namespace {

// Names, dates and body lines pass through here before they enter the quote's HTML; without it a
// sender named "A <b>" would change the markup.
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// A recipient may be stored as an object with an email or as a bare address, so both forms end up
// as plain text.
QString addressOf(const Json &value) {
    if (value.is_object()) return JsonValues(value).text("email");
    return json::toQString(json::textForm(value));
}

// Each body line becomes its own paragraph, and a blank one gets a <br> so that it keeps its
// height: "Hi", a blank line and "Bye" give three paragraphs.
QString quotedHtml(const Json &message) {
    const JsonValues values(message);
    QString quote;
    for (const QString &line : values.text("body_text").split(QLatin1Char('\n'))) {
        quote += QStringLiteral("<p>") + (line.isEmpty() ? QStringLiteral("<br>") : escaped(line)) + QStringLiteral("</p>");
    }
    return QStringLiteral("<p><br></p><hr><p>On ") + escaped(values.text("date")) + QStringLiteral(", ") +
           escaped(values.text("from_name")) + QStringLiteral(" &lt;") + escaped(values.text("from_email")) +
           QStringLiteral("&gt; wrote:</p><blockquote style=\"margin:0 0 0 8px;border-left:2px solid #ccc;padding-left:8px\">") +
           quote + QStringLiteral("<p><img src=\"cid:logo-") + QString::number(values.number("id")) +
           QStringLiteral("@orvel.test\" data-orvel-quote-cid=\"2\" alt=\"logo\"></p></blockquote>");
}

} // namespace

// A forward starts with no recipients, carries the attachments over and answers no message. Any
// other mode is built as a reply, so the route checks the mode before calling.
Json prefill(const Json &message, const QString &mode, int64_t mailboxId, const QStringList &own) {
    const JsonValues values(message);
    const QString subject = values.text("subject");
    const bool forward = mode == QLatin1String("forward");
    const QString prefix = forward ? QStringLiteral("Fwd: ") : QStringLiteral("Re: ");
    Json to = Json::array();
    Json cc = Json::array();
    if (!forward) {
        to.push_back(json::fromQString(values.text("from_email")));
        if (mode == QLatin1String("reply_all")) {
            for (const char *key : {"to_addresses", "cc_addresses"}) {
                // A list that is missing or not an array counts as no recipients.
                const Json items = values.value(key).is_array() ? values.value(key) : Json::array();
                for (const Json &item : items) {
                    const QString address = addressOf(item);
                    if (!address.isEmpty() && !own.contains(address, Qt::CaseInsensitive)) cc.push_back(json::fromQString(address));
                }
            }
        }
    }
    const QString body = QStringLiteral("\n\nOn ") + values.text("date") + QStringLiteral(", ") + values.text("from_name") +
                         QStringLiteral(" wrote:\n") + values.text("body_text");
    // A positive mailbox id from the request wins over the message's own. The subject gets its
    // prefix once: "Budget" becomes "Re: Budget", "Re:Budget" stays, and forwarding "Re: Budget"
    // gives "Fwd: Re: Budget".
    return Json{{"mailbox_id", mailboxId > 0 ? mailboxId : values.number("mailbox_id")},
                {"mode", json::fromQString(mode)},
                {"to", to},
                {"cc", cc},
                {"bcc", Json::array()},
                {"subject", json::fromQString(subject.startsWith(prefix.trimmed()) ? subject : prefix + subject)},
                {"body", json::fromQString(body)},
                {"body_html", json::fromQString(quotedHtml(message))},
                {"in_reply_to_message_id", forward ? Json(nullptr) : Json(values.number("id"))},
                {"attachments", forward ? values.list("attachments") : Json::array()}};
}

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail) {
    mail_routes::route(server, workspace, mail, "GET", QStringLiteral("/api/v1/mail/messages/*/prefill"),
                       [](mail_routes::State &own, const FakeRequest &request) {
        // The path starts with a slash, so part 0 is empty and part 5 is the message id.
        const int64_t id = api::parseInteger(request.path.split(QLatin1Char('/')).value(5).toStdString());
        const QString mode = request.queryItem(QStringLiteral("mode"));
        if (mode != QLatin1String("reply") && mode != QLatin1String("reply_all") && mode != QLatin1String("forward")) {
            return FakeReply::json({{"code", "invalid"}, {"message", "Choose reply, reply all or forward."}}, 422);
        }
        QStringList addresses;
        for (const Json &mailbox : own.mailboxes) addresses << JsonValues(mailbox).text("address");
        for (const Json &message : own.messages) {
            if (message["id"] == id) {
                // A missing or unreadable mailbox_id gives 0, which prefill takes as the message's
                // own mailbox.
                const int64_t mailboxId = request.queryItem(QStringLiteral("mailbox_id")).toLongLong();
                return FakeReply::json({{"draft", prefill(message, mode, mailboxId, addresses)}});
            }
        }
        return FakeReply::json({{"code", "not_found"}, {"message", "This message no longer exists."}}, 404);
    });
    mail_routes::route(server, workspace, mail, "GET", QStringLiteral("/api/v1/mail/contacts"),
                       [](mail_routes::State &own, const FakeRequest &request) {
        const QString query = request.queryItem(QStringLiteral("q")).trimmed();
        Json contacts = Json::array();
        std::set<std::string> seen;
        // An address is marked as seen only once it is accepted, so one whose first name misses
        // the query can still match under a later name. An empty query matches every address.
        const auto add = [&](const QString &email, const QString &name, const char *source) {
            if (email.isEmpty() || seen.count(email.toStdString())) return;
            if (!email.contains(query, Qt::CaseInsensitive) && !name.contains(query, Qt::CaseInsensitive)) return;
            seen.insert(email.toStdString());
            contacts.push_back({{"email", json::fromQString(email)}, {"name", json::fromQString(name)}, {"source", source}});
        };
        // The directory goes first because the first entry for an address wins: a colleague who
        // also wrote mail is listed as "directory".
        for (const Json &user : seed::users()) {
            const Json me = JsonValues(user).obj("me");
            const Json record = JsonValues(me).obj("user");
            const JsonValues values(record);
            add(values.text("email"), values.text("name"), "directory");
        }
        for (const Json &message : own.messages) {
            const JsonValues values(message);
            add(values.text("from_email"), values.text("from_name"), "history");
        }
        return FakeReply::json({{"contacts", contacts}});
    });
}

} // namespace compose_routes
