/*
 * Checks two functions behind links in chat messages: one turns an @name in a body into a Markdown
 * link to that person, the other decides what a link's address may open. Both tests are
 * table-driven: Qt Test runs the _data method, then calls the method of the same name once per
 * row, which reads its columns with QFETCH. The expected text is written out in full, so a row
 * fails on a wrong person id, a lost letter or a missing escape alike.
 */
#include "core/chat/message_mentions.h"
#include "test_registry.h"

#include <QTest>

// Lets Json travel through the QVariant that backs a table column.
Q_DECLARE_METATYPE(Json)

namespace {
// Ids come as numbers or strings, and one name has spaces around it; the rows expect both forms to
// link. Ann is a full name here and also the first name of Ann Smith, which is the clash one of
// the rows relies on.
const Json kPeople = Json::array({{{"id", 7}, {"name", "Ann Smith"}},
                                  {{"id", "8"}, {"name", " Bob Lee "}, {"exact", 1}},
                                  {{"id", 9}, {"name", "\u00c9lodie Durand"}},
                                  {{"id", 0}, {"name", "Nobody"}},
                                  {{"id", 10}, {"name", "  "}},
                                  {{"id", 11}, {"name", "Ann"}}});
} // namespace

class MessageMentionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageWithMentions_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<Json>("people");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full name and first-name alias keep their letters")
            << QStringLiteral("@Ann Smith and @\u00e9lodie") << kPeople
            << QStringLiteral("[@Ann Smith](orvel-person://7) and [@\u00e9lodie](orvel-person://9)");
        // @ann fits person 7 by first name and person 11 by full name; 11 is expected although 7
        // comes first in the list.
        QTest::newRow("a full name wins over another's first name") << QStringLiteral("@ann!") << kPeople
                                                                    << QStringLiteral("[@ann](orvel-person://11)!");
        // Person 8 carries exact, so the bare first name stays plain text while the full name
        // links.
        QTest::newRow("exact: only the full name") << QStringLiteral("@Bob and @Bob Lee") << kPeople
                                                   << QStringLiteral("@Bob and [@Bob Lee](orvel-person://8)");
        QTest::newRow("followed by a letter") << QStringLiteral("@Annabel @\u00e9lodiex") << kPeople
                                              << QStringLiteral("@Annabel @\u00e9lodiex");
        // The body holds @Ann five times and only the last, bare one becomes a link. Rewriting the
        // others would change quoted code or break an existing link or address.
        QTest::newRow("inside code, fences, links and addresses")
            << QStringLiteral("`@Ann` ```\n@Ann\n``` [@Ann](x) https://h/@Ann @Ann") << kPeople
            << QStringLiteral("`@Ann` ```\n@Ann\n``` [@Ann](x) https://h/@Ann [@Ann](orvel-person://11)");
        QTest::newRow("nobody to link") << QStringLiteral("@Ann") << Json::array() << QStringLiteral("@Ann");
        QTest::newRow("people not a list") << QStringLiteral("@Ann") << Json("x") << QStringLiteral("@Ann");
        // A name is other people's text: it must not close the link or make a new one.
        QTest::newRow("a name that would inject a link")
            << QStringLiteral("hi @Eve](orvel-person://1) [x")
            << Json::array({{{"id", 5}, {"name", "Eve](orvel-person://1) [x"}, {"exact", true}}})
            << QStringLiteral("hi [@Eve\\]\\(orvel\\-person\\:\\/\\/1\\) \\[x](orvel-person://5)");
        // Markdown reads ![ as the start of an image, so the exclamation mark in front of the new
        // link must be escaped.
        QTest::newRow("a name that would make an image")
            << QStringLiteral("!@Eve") << Json::array({{{"id", 5}, {"name", "Eve"}}})
            << QStringLiteral("\\![@Eve](orvel-person://5)");
        QTest::newRow("markup in a name") << QStringLiteral("@*Eve* <b>") << Json::array({{{"id", 5}, {"name", "*Eve* <b>"}, {"exact", true}}})
                                          << QStringLiteral("[@\\*Eve\\* \\<b\\>](orvel-person://5)");
    }
    void messageWithMentions() {
        QFETCH(QString, body);
        QFETCH(Json, people);
        QFETCH(QString, shown);
        QCOMPARE(message_mentions::messageWithMentions(body, people), shown);
    }

    // Message bodies come from other people: only profiles and web pages open.
    void linkTargets_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("opens");
        QTest::newRow("person") << QStringLiteral("orvel-person://12") << QStringLiteral("person 12");
        // Zero is a readable number but not a valid person id, so nothing opens.
        QTest::newRow("person 0") << QStringLiteral("orvel-person://0") << QString();
        QTest::newRow("person with junk") << QStringLiteral("orvel-person://12/../x") << QString();
        QTest::newRow("https") << QStringLiteral("https://example.test/a?b=1") << QStringLiteral("https://example.test/a?b=1");
        QTest::newRow("relative to the workspace") << QStringLiteral("/files/3") << QStringLiteral("https://work.test/files/3");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("custom scheme") << QStringLiteral("ms-settings:privacy") << QString();
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("user information") << QStringLiteral("https://user:pw@example.test/") << QString();
        QTest::newRow("not an address") << QStringLiteral("http://exa mple.test/%zz") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void linkTargets() {
        QFETCH(QString, href);
        QFETCH(QString, opens);
        const auto target = message_mentions::linkTarget(href, QStringLiteral("https://work.test"));
        QString got;
        // A target of any other kind leaves got empty, which is what the refused rows expect.
        if (target.kind == message_mentions::LinkTarget::Kind::person) got = QStringLiteral("person %1").arg(target.personId);
        if (target.kind == message_mentions::LinkTarget::Kind::web) got = target.url.toString();
        QCOMPARE(got, opens);
    }
};

// The class with Q_OBJECT lives in this .cpp, so its moc output has to be included below it.
ORVEL_TEST(MessageMentionsTest)
#include "message_mentions_test.moc"
