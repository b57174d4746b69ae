/*
 * Checks the core API helpers: typed reads from decoded JSON, time parsing, workspace and
 * attachment addresses, merging of message lists and the text shown for errors. Most slots come in
 * pairs, where Qt Test runs the `_data` slot first and then calls the slot of the same name once
 * for each row, which fetches its columns by name and compares one result. Rejection sits in the
 * same tables as success, with an empty expected column standing for no value or a thrown error.
 * The slots share no state, so one can be run alone or moved freely.
 */
#include "core/base/api.h"
#include "test_registry.h"

#include <QTest>
#include <stdexcept>

namespace {

// Dereferences the decoded result without testing it, so the text passed in must be well-formed
// JSON; wrong shapes such as `[1]` are fine, broken syntax is not.
Json parse(const char *text) { return *json::decode(QByteArray(text)); }

} // namespace

class ApiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fallback "fb" stands in for null, for a missing key and for a record that is not a map.
    // Numbers and booleans are present values, so they are turned into text instead.
    void text_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty text stays empty") << R"({"k":""})" << "";
        QTest::newRow("null takes fallback") << R"({"k":null})" << "fb";
        QTest::newRow("missing takes fallback") << R"({})" << "fb";
        QTest::newRow("whole number") << R"({"k":12})" << "12";
        QTest::newRow("boolean") << R"({"k":true})" << "true";
        // A real keeps its decimal part in the text, so 2.0 gives "2.0" while the whole number 12
        // gives "12".
        QTest::newRow("real") << R"({"k":2.0})" << "2.0";
        QTest::newRow("not a map") << R"([1])" << "fb";
    }
    void text() {
        QFETCH(QString, record);
        QFETCH(QString, expected);
        const Json value = parse(record.toUtf8().constData());
        QCOMPARE(JsonValues(value).text("k", QStringLiteral("fb")), expected);
    }

    // Whatever cannot be read as a whole 64-bit number ends as 0, so a caller cannot tell a real 0
    // from a missing or malformed value. Text is accepted with spaces around it, a sign or a 0x
    // prefix: 0x1F is 16 + 15 = 31.
    void number_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole") << R"({"k":42})" << qint64(42);
        QTest::newRow("text") << R"({"k":"42"})" << qint64(42);
        QTest::newRow("text with spaces") << R"({"k":" 42 "})" << qint64(42);
        QTest::newRow("negative text") << R"({"k":"-7"})" << qint64(-7);
        QTest::newRow("plus sign") << R"({"k":"+5"})" << qint64(5);
        QTest::newRow("hexadecimal") << R"({"k":"0x1F"})" << qint64(31);
        // A JSON real is refused even when its value is whole. flag() differs here, as it takes
        // 1.0 for true.
        QTest::newRow("real two") << R"({"k":2.0})" << qint64(0);
        QTest::newRow("real text") << R"({"k":"1.5"})" << qint64(0);
        QTest::newRow("letters") << R"({"k":"abc"})" << qint64(0);
        QTest::newRow("boolean") << R"({"k":true})" << qint64(0);
        QTest::newRow("missing") << R"({})" << qint64(0);
        QTest::newRow("empty text") << R"({"k":""})" << qint64(0);
        // This is one more than the largest signed 64-bit value, and the result is 0, neither
        // wrapped to a negative number nor cut to the maximum.
        QTest::newRow("beyond 64 bits") << R"({"k":"9223372036854775808"})" << qint64(0);
        QTest::newRow("largest 64-bit") << R"({"k":9223372036854775807})" << qint64(9223372036854775807LL);
        // The expected value comes from numeric_limits because a minus sign in C++ is applied
        // after the literal, and 9223372036854775808 alone does not fit a signed 64-bit type.
        QTest::newRow("smallest 64-bit text") << R"({"k":"-9223372036854775808"})"
                                              << qint64(std::numeric_limits<qint64>::min());
    }
    void number() {
        QFETCH(QString, record);
        QFETCH(qint64, expected);
        const Json value = parse(record.toUtf8().constData());
        // The cast gives both sides of the comparison the same type, whichever integer type
        // number() returns.
        QCOMPARE(qint64(JsonValues(value).number("k")), expected);
    }

    void flag_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << R"({"k":true})" << true;
        QTest::newRow("one") << R"({"k":1})" << true;
        QTest::newRow("one point zero") << R"({"k":1.0})" << true;
        // Text does not count as a flag, although number() reads digits out of text. Among
        // numbers, 1 and 1.0 are true and 2 is false.
        QTest::newRow("text true") << R"({"k":"true"})" << false;
        QTest::newRow("text one") << R"({"k":"1"})" << false;
        QTest::newRow("two") << R"({"k":2})" << false;
        QTest::newRow("null") << R"({"k":null})" << false;
    }
    void flag() {
        QFETCH(QString, record);
        QFETCH(bool, expected);
        const Json value = parse(record.toUtf8().constData());
        QCOMPARE(JsonValues(value).flag("k"), expected);
    }

    void isoTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedUtc"); // empty: does not parse
        QTest::newRow("milliseconds, Z") << "2025-03-07T09:15:00.123Z" << "2025-03-07T09:15:00.123Z";
        QTest::newRow("seconds, Z") << "2025-03-07T09:15:00Z" << "2025-03-07T09:15:00.000Z";
        // An offset is converted, not dropped: 10:15 at +01:00 is 09:15 in UTC.
        QTest::newRow("offset") << "2025-03-07T10:15:00+01:00" << "2025-03-07T09:15:00.000Z";
        QTest::newRow("white space around") << "  2025-03-07T09:15:00Z\n" << "2025-03-07T09:15:00.000Z";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not a time") << "yesterday" << "";
        QTest::newRow("month 13") << "2025-13-07T09:15:00Z" << "";
    }
    void isoTime() {
        QFETCH(QString, text);
        QFETCH(QString, expectedUtc);
        const auto time = api::isoTime(text);
        QCOMPARE(time.has_value(), !expectedUtc.isEmpty());
        // The format writes three digits of milliseconds, which is why the rows given in whole
        // seconds expect ".000".
        if (time) QCOMPARE(time->toUTC().toString(Qt::ISODateWithMs), expectedUtc);
    }

    // Entries that are not maps become empty maps instead of being skipped, so the index of a row
    // still matches its place in the reply: 5 and null stay at 1 and 2. A key holding a map rather
    // than a list reads as an empty list.
    void listKeepsLengthWithEmptyMaps() {
        const Json value = parse(R"({"k":[{"a":1},5,null],"m":{"a":1}})");
        const Json rows = JsonValues(value).list("k");
        QCOMPARE(rows.size(), size_t(3));
        QVERIFY(rows[0] == parse(R"({"a":1})"));
        QVERIFY(rows[1] == Json::object());
        QVERIFY(rows[2] == Json::object());
        QVERIFY(JsonValues(value).list("m") == Json::array());
    }

    // Writing b = 2 into the returned object leaves the reply at 1, so callers may edit what obj()
    // gives them. A list passed to api::object gives an empty map.
    void objectIsACopy() {
        const Json reply = parse(R"({"a":{"b":1}})");
        Json copy = JsonValues(reply).obj("a");
        copy["b"] = 2;
        QCOMPARE(reply["a"]["b"].get<int>(), 1);
        QVERIFY(api::object(parse("[1]")) == Json::object());
    }

    // A row fills either the expected address or the message, and normalizeWorkspace() relies on
    // that to decide which outcome it checks.
    void normalizeWorkspace_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // empty: rejected with the message below
        QTest::addColumn<QString>("message");
        const QString generic =
            QStringLiteral("Enter a workspace address without credentials, query parameters or fragments.");
        const QString https = QStringLiteral("Use HTTPS for your workspace address.");
        QTest::newRow("bare host with slash") << " acme.example/ " << "https://acme.example" << "";
        // Scheme and host are lowered, port 443 goes because it is the HTTPS default, and the
        // slashes at the end go. The path keeps its capitals, since paths can be case-sensitive.
        QTest::newRow("capitals, default port, path, slashes")
            << "HTTPS://ACME.Example:443/Team//" << "https://acme.example/Team" << "";
        QTest::newRow("http localhost keeps port") << "http://localhost:8080" << "http://localhost:8080" << "";
        QTest::newRow("http loopback v4") << "http://127.0.0.1:9000/" << "http://127.0.0.1:9000" << "";
        QTest::newRow("http loopback v6") << "http://[::1]:9000" << "http://[::1]:9000" << "";
        QTest::newRow("non-default port kept") << "https://acme.example:8443" << "https://acme.example:8443" << "";
        // Plain HTTP passes in the localhost and loopback rows above; another host gets the HTTPS
        // message, not the general one.
        QTest::newRow("http other host") << "http://acme.example" << "" << https;
        QTest::newRow("credentials") << "https://user:pw@acme.example" << "" << generic;
        QTest::newRow("query") << "https://acme.example/?a=1" << "" << generic;
        // A question mark with nothing after it still counts as a query, and a lone # counts as a
        // fragment in the same way.
        QTest::newRow("empty query") << "https://acme.example/?" << "" << generic;
        QTest::newRow("fragment") << "https://acme.example/#top" << "" << generic;
        QTest::newRow("empty fragment") << "https://acme.example#" << "" << generic;
        QTest::newRow("ftp") << "ftp://acme.example" << "" << generic;
        QTest::newRow("empty") << "" << "" << generic;
    }
    void normalizeWorkspace() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        try {
            const QString result = api::normalizeWorkspace(typed);
            // Reaching this line means the address was accepted, so a row that expects a rejection
            // fails here and prints what came back.
            QVERIFY2(message.isEmpty(), qPrintable(QStringLiteral("accepted as ") + result));
            QCOMPARE(result, expected);
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void attachmentUri_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected"); // empty: none
        // The link is resolved against the base as a browser would do it: a leading slash replaces
        // the path /team/, while a plain name is added below it.
        QTest::newRow("absolute path replaces base path")
            << "/files/a.png" << "https://acme.example/team/" << "https://acme.example/files/a.png";
        QTest::newRow("relative merges") << "a.png" << "https://acme.example/team/" << "https://acme.example/team/a.png";
        QTest::newRow("other host kept") << "https://cdn.example/x" << "https://acme.example" << "https://cdn.example/x";
        QTest::newRow("mail link") << "mailto:a@b.example" << "https://acme.example" << "";
        QTest::newRow("user info") << "https://u:p@cdn.example/x" << "https://acme.example" << "";
        QTest::newRow("blank") << "   " << "https://acme.example" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "https://acme.example" << "";
        QTest::newRow("unparsable base") << "/a" << "" << "";
    }
    void attachmentUri() {
        QFETCH(QString, link);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const auto uri = api::attachmentUri(link, base);
        // No result is turned into an empty string, so one comparison covers both outcomes.
        QCOMPARE(uri ? uri->toString() : QString(), expected);
    }

    // A link with an unclosed bracket in its host throws, unlike the mail, javascript and user
    // info links above, which give no value. Callers have to handle both.
    void attachmentUriRejectsNonAddress() {
        QVERIFY_THROWS_EXCEPTION(FormatException, api::attachmentUri(QStringLiteral("http://[bad"),
                                                                     QStringLiteral("https://acme.example")));
    }

    // The number 3 and the text "3" are the same id, so four entries merge into three. They come
    // back ordered by id as 1, 2, 3, though they arrived as 3, 1, 2, 3, and the body from the
    // second list replaces the older one.
    void mergeMessagesKeysByIdLaterWins() {
        const Json first = parse(R"([{"id":3,"body":"old"},{"id":1}])");
        const Json second = parse(R"([{"id":2},{"id":"3","body":"edited"}])");
        const Json merged = api::mergeMessages(first, second);
        QCOMPARE(merged.size(), size_t(3));
        QCOMPARE(qint64(JsonValues(merged[0]).number("id")), qint64(1));
        QCOMPARE(qint64(JsonValues(merged[1]).number("id")), qint64(2));
        QCOMPARE(JsonValues(merged[2]).text("body"), QStringLiteral("edited"));
    }

    // The status 422 and the code "validation" stay out of what() and out of the text shown to the
    // user.
    void errorTextIsTheMessageAlone() {
        const ApiException error(422, QStringLiteral("validation"), QStringLiteral("Name is taken."));
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Name is taken."));
        QCOMPARE(api::errorText(error), QStringLiteral("Name is taken."));
        // errorText also takes an exception pointer, for errors whose type is unknown where they
        // are caught. A standard exception gives its own what(), and a thrown value with no text,
        // such as the integer 42, gives the general request failure message.
        QCOMPARE(api::errorText(std::make_exception_ptr(FormatException(QStringLiteral("Bad date.")))),
                 QStringLiteral("Bad date."));
        QCOMPARE(api::errorText(std::make_exception_ptr(std::invalid_argument("bad"))), QStringLiteral("bad"));
        QCOMPARE(api::errorText(std::make_exception_ptr(42)), api::requestFailedMessage());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc source has to be
// included after it; without that include the meta-object code would be missing at link time.
ORVEL_TEST(ApiTest)
#include "api_test.moc"
