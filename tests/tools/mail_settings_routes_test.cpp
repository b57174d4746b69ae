// The local test workspace's server outbox, mail rules and mailbox connection, as the client meets
// them: a sent message leaves the outbox after a few checks (or fails), outbox actions change and
// remove entries, rules are listed with their vocabulary, toggled, reordered and created once per
// key, and a connected mailbox joins the rail.

#include "local_workspace.h"
#include "json_compare.h"
#include "outbox_routes.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>

using testing_support::fetch;
using testing_support::wait;

namespace {

// Drives the outbox, rule and mailbox connection routes as the seeded user demo, each test on a
// server of its own. Changes go through call(), which exposes the status, and are then confirmed
// by reading the list again through json(). Reading the outbox is not neutral: a message being
// sent leaves it after a set number of reads, so the number and order of entry() calls matter.
// Later steps in a test often rely on the state left by earlier ones, such as a released entry or
// a rule already created.
struct Local : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");

    testing_support::Fetched call(const char *method, const QString &path, const Json &body = nullptr, FakeHeaders extra = {}) {
        return LocalWorkspace::call(demo, method, path, body, extra);
    }
    Json json(const char *method, const QString &path, const Json &body = nullptr, FakeHeaders extra = {}) {
        return reply(demo, method, path, body, extra);
    }
    // Every call makes a new request, and so counts as one check for a message that is being sent.
    Json outbox() { return json("GET", QStringLiteral("/api/v1/mail/outbox"))["outbox"]; }
    // Reads the outbox afresh each time and returns a copy of the row, or null once the id is
    // gone. Calling it twice can therefore give different answers.
    Json entry(int64_t id) {
        for (const Json &row : outbox()) {
            if (row["id"] == id) return row;
        }
        return nullptr;
    }
    // Gives the id of the new outbox entry, or 0 when the reply has none. Apart from the subject,
    // every message sent this way is the same.
    int64_t send(const char *subject) {
        const Json reply = json("POST", QStringLiteral("/api/v1/mail/send"),
                                {{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", subject}, {"body", "Hi"}});
        return reply["outbox"].value("id", int64_t(0));
    }
};

// Keeps the order of the reply, so comparing the result checks the rules' order as well as their
// names.
QStringList ruleNames(const Json &reply) {
    QStringList names;
    for (const Json &rule : reply["rules"]) names << json::toQString(rule["name"].get<std::string>());
    return names;
}

} // namespace

class MailSettingsRoutesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentMessageLeavesTheOutbox() {
        Local local;
        const int64_t id = local.send("Hello");
        QVERIFY(id > 0);
        // One read fewer than the limit, leaving the last one for the check after the loop. If the
        // constant were 3, two reads would find "sending", the third would still find the entry
        // and the fourth would not. An extra entry() call anywhere here would shift that.
        for (int check = 0; check < outbox_routes::kChecksInOutbox - 1; ++check) {
            QCOMPARE(local.entry(id).value("status", std::string()), std::string("sending"));
        }
        QVERIFY(!local.entry(id).is_null());
        QVERIFY(local.entry(id).is_null());
    }

    void failingMessageStays() {
        Local local;
        // The "[fail]" in the subject is what makes this message fail; the one sent as "Hello"
        // goes through.
        const int64_t id = local.send("Report [fail]");
        // Repeated reads show that a failed entry, unlike one being sent, isn't removed by being
        // checked. It goes only with the discard below.
        for (int check = 0; check < 5; ++check) QCOMPARE(local.entry(id).value("status", std::string()), std::string("failed"));
        QCOMPARE(local.entry(id).value("last_error", std::string()), std::string("The recipient's server refused the message."));
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/outbox/%1/discard").arg(id), Json::object()).status, 200);
        QVERIFY(local.entry(id).is_null());
    }

    void outboxActions() {
        Local local;
        // Entries 8001 to 8003 are seeded, so nothing has to be sent first.
        const Json preview = local.json("GET", QStringLiteral("/api/v1/mail/outbox/8001/preview"))["outbox"];
        QCOMPARE(preview.value("subject", std::string()), std::string("Signed contract"));
        QCOMPARE(preview["attachments"].size(), size_t(1));
        // The flaky preview fails, then answers.
        QCOMPARE(local.call("GET", QStringLiteral("/api/v1/mail/outbox/8003/preview")).status, 503);
        QCOMPARE(local.call("GET", QStringLiteral("/api/v1/mail/outbox/8003/preview")).status, 200);

        // Entry 8002 is first moved to a set time, then released by a null send_at. The two
        // refusals further down depend on that release.
        QCOMPARE(local.call("PATCH", QStringLiteral("/api/v1/mail/outbox/8002"), {{"send_at", "2031-01-01T08:00:00.000Z"}}).status, 200);
        QCOMPARE(local.entry(8002).value("send_at", std::string()), std::string("2031-01-01T08:00:00.000Z"));
        QCOMPARE(local.call("PATCH", QStringLiteral("/api/v1/mail/outbox/8002"), {{"send_at", nullptr}}).status, 200);
        // The fallback is true, so a reply without the field fails instead of looking released.
        QCOMPARE(local.entry(8002).value("is_scheduled", true), false);
        // Released, it can no longer be cancelled.
        QCOMPARE(local.call("DELETE", QStringLiteral("/api/v1/mail/outbox/8002")).status, 409);
        // Unlike the released 8002, this entry can still be cancelled, and it then disappears from
        // the list.
        QCOMPARE(local.call("DELETE", QStringLiteral("/api/v1/mail/outbox/8003")).status, 200);
        QVERIFY(local.entry(8003).is_null());
        // Only failed entries are cleared.
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/outbox/8002/discard"), Json::object()).status, 409);
    }

    void rules() {
        Local local;
        const QString path = QStringLiteral("/api/v1/mail/mailboxes/1/rules");
        Json reply = local.json("GET", path);
        // These three are rules 501, 502 and 503 in that order, which the toggle and reorder steps
        // rely on.
        QCOMPARE(ruleNames(reply), (QStringList{"Receipts to Projects", "Star the team lead", "Newsletters read"}));
        QVERIFY(reply["vocabulary"]["actions"].size() > 1);
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/rules/502/toggle"), Json::object()).status, 200);
        // Index 1 is rule 502, as the order hasn't changed yet. It must now be active, so it was
        // off before the toggle.
        QCOMPARE(local.json("GET", path)["rules"][1].value("is_active", false), true);
        // The ids are given in the wanted order: 503 first puts "Newsletters read" ahead of the
        // other two.
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/mailboxes/1/rules/reorder"), {{"ids", {503, 501, 502}}}).status, 200);
        QCOMPARE(ruleNames(local.json("GET", path)), (QStringList{"Newsletters read", "Receipts to Projects", "Star the team lead"}));

        const Json rule{{"name", "Invoices"}, {"match_type", "all"}, {"is_active", true}, {"stop_processing", true},
                        {"conditions", Json::array({Json{{"field", "subject"}, {"operator", "contains"}, {"value", "invoice"}}})},
                        {"actions", Json::array({Json{{"type", "mark_read"}, {"value", ""}}})}};
        const FakeHeaders key{{"Idempotency-Key", "5d9f8f0c-1d4e-4c1f-9a3e-0c1b2f3a4d5e"}};
        QCOMPARE(local.call("POST", path, rule, key).status, 201);
        // The repeat with the same key also answers 201 but must not add a second rule: the list
        // grows from 3 to 4, not to 5.
        QCOMPARE(local.call("POST", path, rule, key).status, 201);
        QCOMPARE(local.json("GET", path)["rules"].size(), size_t(4));
        Json nameless = rule;
        // A name of only a space counts as missing. It is sent without the key, so the earlier
        // reply can't be returned for it.
        nameless["name"] = " ";
        QCOMPARE(local.call("POST", path, nameless).status, 422);
        QCOMPARE(local.call("DELETE", QStringLiteral("/api/v1/mail/rules/501")).status, 200);
        // 4 less the deleted one. This also shows that the refused nameless rule was not stored.
        QCOMPARE(local.json("GET", path)["rules"].size(), size_t(3));
    }

    void connection() {
        Local local;
        const Json providers = local.json("GET", QStringLiteral("/api/v1/mail/providers?address="))["providers"];
        bool webOnly = false;
        // True once one provider says outright that it can't be connected here; a missing field
        // counts as connectable.
        for (const Json &provider : providers) webOnly = webOnly || provider.value("can_connect_here", true) == false;
        QVERIFY(webOnly);
        // In both discover checks the fallback is the opposite of the expected value, so a reply
        // without "found" fails.
        QCOMPARE(local.json("POST", QStringLiteral("/api/v1/mail/discover"), {{"address", "ann@example.com"}}).value("found", false), true);
        QCOMPARE(local.json("POST", QStringLiteral("/api/v1/mail/discover"), {{"address", "ann@nowhere.test"}}).value("found", true), false);

        const Json body{{"address", "ann@example.com"}, {"password", "secret"}, {"imap_host", "mail.example.com"}, {"imap_port", 993},
                        {"smtp_host", "mail.example.com"}, {"smtp_port", 465}, {"display_name", "Ann"}, {"username", ""}};
        // Has to come before the connect calls below, which make this address a connected one.
        QCOMPARE(local.json("POST", QStringLiteral("/api/v1/mail/test-connection"), body).value("already_connected", true), false);
        Json existing = body;
        // Only the address differs from the body above, so it alone decides that the mailbox is
        // already connected.
        existing["address"] = "demo@orvel.test";
        QCOMPARE(local.json("POST", QStringLiteral("/api/v1/mail/test-connection"), existing).value("already_connected", false), true);

        const FakeHeaders key{{"Idempotency-Key", "0a1b2c3d-1d4e-4c1f-9a3e-0c1b2f3a4d5e"}};
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/connect"), body, key).status, 201);
        // With the same key the repeat is answered like the first call. Without a key, the next
        // request is taken as a new one and meets the mailbox that now exists, hence 409.
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/connect"), body, key).status, 201);
        QCOMPARE(local.call("POST", QStringLiteral("/api/v1/mail/connect"), body).status, 409);
        int found = 0;
        const Json rail = local.json("GET", QStringLiteral("/api/v1/mail/rail"));
        for (const Json &mailbox : rail["mailboxes"]) {
            // Adds 1 for each match, so a total of 1 shows both that the mailbox joined the rail
            // and that the repeated requests didn't add it again.
            found += mailbox.value("address", std::string()) == "ann@example.com";
        }
        QCOMPARE(found, 1);
    }
};

ORVEL_TEST(MailSettingsRoutesTest)
#include "mail_settings_routes_test.moc"
