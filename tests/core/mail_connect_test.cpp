// Connecting a mailbox: which entries the form refuses before sending anything, the connection
// body, providers and discovery, a test's answer, and a connection retried after a lost reply
// under the same key (so the workspace never stores it twice), with its 60 s time-out.

#include "core/mail/mail_connect.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace session_testing;
using namespace std::chrono_literals;
using testing_support::wait;

// Registers Json as a meta type so that a data row can carry one and QFETCH can read it back.
Q_DECLARE_METATYPE(Json)

namespace {

const QString kProviders = QStringLiteral("/api/v1/mail/providers");

// Blanks surround the address, the password and the incoming server: body() expects them gone from
// the address and the server but kept in the password. The ports are not set here, yet body()
// expects 993 for incoming mail, so a change of that default breaks it.
mail_connect::Fields valid() {
    mail_connect::Fields fields;
    fields.address = QStringLiteral(" ann@example.com ");
    fields.password = QStringLiteral(" secret ");
    fields.imapHost = QStringLiteral(" imap.example.com ");
    fields.smtpHost = QStringLiteral("smtp.example.com");
    return fields;
}

// Opens a session with two providers, loads them into the form and empties the request log, so
// that a test sees just the requests it causes. Provider 1 has no smtp_port and provider 2 cannot
// be connected here; providersAndDiscovery() relies on both.
struct ConnectFixture : Fixture {
    std::unique_ptr<MailConnect> form;
    ConnectFixture() {
        server.route("GET", kProviders,
                     FakeReply::json({{"providers", Json::array({Json{{"id", 1}, {"label", "Example Mail"}, {"imap_host", "imap.ex.io"},
                                                                       {"imap_port", 993}, {"smtp_host", "smtp.ex.io"},
                                                                       {"can_connect_here", true}},
                                                                  Json{{"id", 2}, {"label", "Big Cloud"}, {"can_connect_here", false}}})}}));
        open();
        form = std::make_unique<MailConnect>(*session);
        // Awaited before the log is emptied, or the provider request could still land in it.
        wait(form->load());
        server.clearRequests();
    }
};

} // namespace

class MailConnectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void port_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // 0: refused
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("65536") << "65536" << 0;
        QTest::newRow("negative") << "-1" << 0;
        QTest::newRow("text") << "imap" << 0;
        QTest::newRow("empty") << "" << 0;
        // 0x3e1 is 993, and so are the Arabic-Indic digits below: a number in range is still
        // refused when not written in plain decimal digits.
        QTest::newRow("hexadecimal") << "0x3e1" << 0;
        QTest::newRow("fraction") << "993.5" << 0;
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٩٩٣") << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("65535") << "65535" << 65535;
        QTest::newRow("blanks around") << " 993 " << 993;
    }
    void port() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(mail_connect::port(text).value_or(0), port);
        mail_connect::Fields fields = valid();
        fields.imapPort = text;
        // A refused incoming port leaves no body at all, not a body without a port.
        QCOMPARE(mail_connect::connectionBody(fields, 0).has_value(), port != 0);
    }

    void refusedBeforeSending_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("address without @") << "address" << "ann.example.com";
        QTest::newRow("empty password") << "password" << "";
        QTest::newRow("blank incoming server") << "imap_host" << "   ";
        QTest::newRow("incoming port 0") << "imap_port" << "0";
        QTest::newRow("incoming port text") << "imap_port" << "imap";
    }
    void refusedBeforeSending() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        ConnectFixture f;
        f.form->fields() = valid();
        if (field == QLatin1String("address")) f.form->fields().address = value;
        if (field == QLatin1String("password")) f.form->fields().password = value;
        if (field == QLatin1String("imap_host")) f.form->fields().imapHost = value;
        if (field == QLatin1String("imap_port")) f.form->fields().imapPort = value;
        // Testing and connecting must refuse alike, and leave the form idle for the next try.
        for (const bool test : {true, false}) {
            QVERIFY(!wait(f.form->submit(test)));
            QCOMPARE(f.form->error(), mail_connect::invalidMessage());
            QVERIFY(!f.form->busy());
        }
        QVERIFY(f.server.requests().isEmpty());
    }

    void body_data() {
        QTest::addColumn<QString>("smtpPort");
        QTest::addColumn<int64_t>("provider");
        QTest::addColumn<Json>("expected");
        const Json base{{"address", "ann@example.com"}, {"display_name", ""}, {"username", ""},
                        {"imap_host", "imap.example.com"}, {"smtp_host", "smtp.example.com"}, {"password", " secret "},
                        {"imap_port", 993}};
        // Provider 0 means custom settings, so the body has no provider_id.
        Json custom = base;
        custom["smtp_port"] = 465;
        QTest::newRow("custom settings") << "465" << int64_t(0) << custom;
        Json noSmtp = base;
        // An empty outgoing port becomes null, while an empty incoming port refuses the whole
        // body, as port() shows.
        noSmtp["smtp_port"] = nullptr;
        noSmtp["provider_id"] = 1;
        QTest::newRow("provider, outgoing port empty") << "" << int64_t(1) << noSmtp;
    }
    void body() {
        QFETCH(QString, smtpPort);
        QFETCH(int64_t, provider);
        QFETCH(Json, expected);
        mail_connect::Fields fields = valid();
        fields.smtpPort = smtpPort;
        // A refusal turns into a null Json here, which matches neither expected body.
        QCOMPARE_JSON(mail_connect::connectionBody(fields, provider).value_or(Json()), expected);
    }

    void providersAndDiscovery() {
        ConnectFixture f;
        QCOMPARE(f.form->providers().size(), size_t(2));
        f.form->choose(2);
        QVERIFY(!f.form->canConnect());
        f.form->choose(1);
        QVERIFY(f.form->canConnect());
        QCOMPARE(f.form->fields().imapHost, QStringLiteral("imap.ex.io"));
        QCOMPARE(f.form->fields().smtpPort, QString()); // the provider has none
        // Going back to custom settings keeps the servers that provider 1 filled in.
        f.form->choose(0);
        QCOMPARE(f.form->fields().imapHost, QStringLiteral("imap.ex.io"));

        f.server.route("POST", QStringLiteral("/api/v1/mail/discover"),
                       FakeReply::json({{"found", true}, {"imap_host", "mail.ann.io"}, {"imap_port", 143}, {"smtp_host", "mail.ann.io"},
                                        {"smtp_port", 587}}));
        f.form->fields().address = QStringLiteral(" ann@ann.io ");
        wait(f.form->load(true));
        // The first request since the fixture emptied the log, so choose() sent none. The address
        // goes out trimmed, with @ escaped in the query and plain in the JSON.
        QCOMPARE(f.server.requests().value(0).query, QStringLiteral("address=ann%40ann.io"));
        QCOMPARE_JSON(f.server.requests("POST", "/api/v1/mail/discover").value(0).json, (Json{{"address", "ann@ann.io"}}));
        // The reply's number 143 becomes text, as the form's ports are text that port() reads.
        QCOMPARE(f.form->fields().imapPort, QStringLiteral("143"));
        QCOMPARE(f.form->information(), QStringLiteral("Server settings found. Review them before connecting."));
        QCOMPARE(f.form->provider(), int64_t(0));
    }

    void testAnswer() {
        ConnectFixture f;
        f.server.route("POST", QStringLiteral("/api/v1/mail/test-connection"),
                       FakeReply::json({{"detail", "Signed in to imap.example.com."}, {"already_connected", true}}));
        f.form->fields() = valid();
        // submit() yields true for a stored connection, so a successful test still gives false and
        // reports through information(), where already_connected adds a second line.
        QVERIFY(!wait(f.form->submit(true)));
        QCOMPARE(f.form->information(), QStringLiteral("Signed in to imap.example.com.\nThis mailbox is already connected."));
        QVERIFY(f.form->error().isEmpty());
    }

    // The connection waits 60 s, not the usual 30; a retry after it timed out repeats the key.
    void connectRetriedUnderTheSameKey() {
        ConnectFixture f;
        int connects = 0;
        // The first request never gets a reply and the second gets a 201, so the two attempts
        // differ in nothing but the answer.
        f.server.route("POST", QStringLiteral("/api/v1/mail/connect"), [&connects](const FakeRequest &) {
            return ++connects == 1 ? FakeReply::hold() : FakeReply::json({{"mailbox", {{"id", 5}}}}, 201);
        });
        f.form->fields() = valid();
        auto first = f.form->submit(false);
        // The request must have reached the server before the fake clock moves, or the 60 s could
        // be counted from a later start.
        QTRY_COMPARE(connects, 1);
        f.clock.advance(59s);
        QVERIFY(f.form->busy());
        // 59 s plus 1 s reaches the limit exactly: still busy before it, failed at it.
        f.clock.advance(1s);
        QVERIFY(!wait(std::move(first)));
        QCOMPARE(f.form->error(), QStringLiteral("Unable to reach your workspace. Check your connection and try again."));
        // The fields are unchanged between the two calls, so this is the same connection tried
        // again.
        QVERIFY(wait(f.form->submit(false)));
        const auto sent = f.server.requests("POST", "/api/v1/mail/connect");
        QCOMPARE(sent.size(), 2);
        // Checked first because two missing headers would compare equal below.
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
    }
};

ORVEL_TEST(MailConnectTest)
#include "mail_connect_test.moc"
