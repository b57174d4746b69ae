/*
 * Checks how JSON text is decoded, turned into plain text, written back and compared. Decoding has
 * three outcomes that callers must tell apart: a value, an empty result for text that is not JSON,
 * and a FormatException for nesting past json::kMaxDepth. Invalid UTF-8 belongs to none of the
 * failures, because it is repaired and the document still decodes. Slots with a _data partner run
 * once for each row that partner adds, and the cases share no state.
 */
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/json_limits.h"
#include "test_registry.h"

#include <QTest>

class JsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textForm_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << "12" << "12";
        QTest::newRow("negative whole") << "-7" << "-7";
        QTest::newRow("real two keeps its fraction") << "2.0" << "2.0";
        // The exponent alone makes the number real, so 2e3 is written as 2000.0 although its value
        // is whole.
        QTest::newRow("exponent is real") << "2e3" << "2000.0";
        QTest::newRow("shortest round trip") << "0.1" << "0.1";
        // A string gives its content without quotes or escapes, whereas a list further down gives
        // JSON.
        QTest::newRow("text is itself") << "\"a b\"" << "a b";
        QTest::newRow("true") << "true" << "true";
        QTest::newRow("false") << "false" << "false";
        // Only a real can carry this sign; read as a whole number it would become plain 0.
        QTest::newRow("negative zero") << "-0.0" << "-0.0";
        QTest::newRow("large real") << "1e20" << "1e+20";
        QTest::newRow("tiny real") << "1.5e-9" << "1.5e-09";
        // This is -2^63, the lowest signed 64-bit value; the next row is 2^64-1, which only an
        // unsigned integer can hold.
        QTest::newRow("whole limits") << "-9223372036854775808" << "-9223372036854775808";
        QTest::newRow("unsigned limit") << "18446744073709551615" << "18446744073709551615";
        QTest::newRow("a list is its JSON") << "[1, 2.5]" << "[1,2.5]";
        QTest::newRow("null is empty") << "null" << "";
    }
    void textForm() {
        QFETCH(QString, source);
        QFETCH(QString, text);
        const auto value = json::decode(source.toUtf8());
        QVERIFY(value);
        QCOMPARE(json::toQString(json::textForm(*value)), text);
    }

    void realAndWholeStayApartThroughARoundTrip() {
        const auto value = json::decode(QByteArray(R"({"a":2.0,"b":2})"));
        QVERIFY(value);
        // The kinds are checked before the dump because 2.0 and 2 are numerically equal, and only
        // the stored kind decides whether ".0" is written.
        QVERIFY((*value)["a"].is_number_float());
        QVERIFY((*value)["b"].is_number_integer());
        QCOMPARE(json::dump(*value), std::string(R"({"a":2.0,"b":2})"));
    }

    void dumpKeepsKeyOrder() {
        // The keys are added in reverse alphabetical order, so an object type that sorts its keys
        // would write "a" first and fail.
        Json value = Json::object();
        value["z"] = 1;
        value["a"] = 2;
        QCOMPARE(json::dump(value), std::string(R"({"z":1,"a":2})"));
    }

    void invalidUtf8IsRepairedNotThrown() {
        // The literal is split before "c" because c is a hex digit and would otherwise be read as
        // part of the \xfe escape.
        const QByteArray body("{\"name\":\"ab\xff\xfe" "c\",\"ok\":true}");
        const auto value = json::decode(body);
        QVERIFY(value);
        // Each bad byte gets its own U+FFFD, so two bad bytes give two marks and not one for the
        // pair.
        QCOMPARE(JsonValues(*value).text("name"), QString::fromUtf8("ab\xEF\xBF\xBD\xEF\xBF\xBD" "c"));
        QVERIFY(JsonValues(*value).flag("ok"));
    }

    // The validator skips ASCII a word at a time, so bad bytes are placed on both sides of the
    // eight-byte steps and at the very end.
    void repairUtf8_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("repaired");
        const QByteArray fffd("\xEF\xBF\xBD");
        const QByteArray ascii15("abcdefghijklmno");
        // Characters of one, two, three, four and one bytes make 11 bytes, so the valid text also
        // crosses an eight-byte step.
        const QByteArray valid("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
        QTest::newRow("ASCII only") << ascii15 << ascii15;
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("valid two, three and four bytes") << valid << valid;
        QTest::newRow("bad byte inside the first word") << QByteArray("abc\xFF" "defghij") << "abc" + fffd + "defghij";
        // Eight ASCII bytes fill one step exactly, which puts the bad byte at index 8, both first
        // in the next step and last in the text.
        QTest::newRow("bad byte after a whole word") << ascii15.left(8) + "\xFF" << ascii15.left(8) + fffd;
        QTest::newRow("bad byte after two words") << ascii15 + "p\x80q" << ascii15 + "p" + fffd + "q";
        // C0 AF would decode to "/" (2F) if the two-byte form were accepted for a value that fits
        // in one byte.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << fffd + fffd;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << fffd + fffd + fffd;
        // These bytes would encode U+D800, a surrogate, which UTF-8 does not allow although the
        // bit pattern looks regular.
        QTest::newRow("surrogate half") << QByteArray("\xED\xA0\x80") << fffd + fffd + fffd;
        // F4 90 80 80 works out to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << fffd + fffd + fffd + fffd;
        // E4 announces three bytes but only two are left. Each of them is replaced separately, and
        // the validator must not read past the end to find the third.
        QTest::newRow("sequence cut at the end") << ascii15 + "\xE4\xB8" << ascii15 + fffd + fffd;
        // C3 expects a continuation byte; the "a" after it is not one and must survive, so only
        // the lead byte is replaced.
        QTest::newRow("lead byte before ASCII") << QByteArray("\xC3" "abcdefghij") << fffd + "abcdefghij";
        QTest::newRow("valid after invalid") << QByteArray("\xFF\xC3\xA9") << fffd + "\xC3\xA9";
    }
    void repairUtf8() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, repaired);
        const std::string_view view(text.constData(), size_t(text.size()));
        // One column serves both functions: a text is valid exactly when repairing it changes
        // nothing.
        QCOMPARE(json::validUtf8(view), text == repaired);
        const std::string out = json::repairUtf8(view);
        QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), repaired);
    }

    void notJsonGivesNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>502</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"a\":");
    }
    void notJsonGivesNothing() {
        QFETCH(QByteArray, body);
        QVERIFY(!json::decode(body));
    }

    // Each row nests `depth` levels: the opening text repeated, a core, then the closing text.
    void nestingDepth_data() {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("core");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("decodes");
        const int limit = json::kMaxDepth;
        QTest::newRow("lists at the limit") << QByteArray("[") << QByteArray("1") << QByteArray("]") << limit << true;
        QTest::newRow("lists one past") << QByteArray("[") << QByteArray("1") << QByteArray("]") << limit + 1 << false;
        // The core {} is a level of its own, so limit - 1 wrappers reach the limit. The list rows
        // use the core 1, which adds no level.
        QTest::newRow("objects at the limit") << QByteArray(R"({"a":)") << QByteArray("{}") << QByteArray("}")
                                              << limit - 1 << true;
        QTest::newRow("objects one past") << QByteArray(R"({"a":)") << QByteArray("{}") << QByteArray("}") << limit
                                          << false;
        // Each repeat opens two levels, so with a limit of 256 the 128 repeats give 256 levels and
        // the core [] makes 257.
        QTest::newRow("mixed one past") << QByteArray(R"([{"k":)") << QByteArray("[]") << QByteArray("}]")
                                        << limit / 2 << false;
        QTest::newRow("far past, as a hostile reply") << QByteArray("[") << QByteArray() << QByteArray("]") << 200000
                                                      << false;
        // The closing brackets are missing, yet the depth error is expected: the limit is passed
        // long before the end of the text shows it to be incomplete.
        QTest::newRow("far past and never closed") << QByteArray("[") << QByteArray() << QByteArray() << 200000
                                                   << false;
        QTest::newRow("far past with invalid UTF-8") << QByteArray("[\"\xff\",") << QByteArray("0")
                                                     << QByteArray("]") << 200000 << false;
    }
    void nestingDepth() {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, core);
        QFETCH(QByteArray, close);
        QFETCH(int, depth);
        QFETCH(bool, decodes);
        const QByteArray text = open.repeated(depth) + core + close.repeated(depth);
        if (!decodes) {
            // The exception is caught by hand because its message is checked too, not just its
            // type.
            try {
                json::decode(text);
                QFAIL("a document nested too deeply decoded");
            } catch (const FormatException &error) {
                QCOMPARE(error.message(), QStringLiteral("The data is nested more than 256 levels deep."));
            }
            return;
        }
        const auto value = json::decode(text);
        QVERIFY(value);
        // What the limit protects: copying, comparing and writing the value recurse per level.
        const Json copy = *value;
        QVERIFY(json::same(copy, *value));
        // The bytes can match only because the rows are written compactly, without spaces, as the
        // dump is.
        QCOMPARE(json::dumpBytes(copy), text);
    }

    // Brackets inside texts are characters, not nesting; an invalid document stays "not JSON" even
    // when it is deep, as long as it fails before the limit.
    void depthCountsOnlyStructure() {
        const QByteArray brackets = QByteArray("[").repeated(json::kMaxDepth * 4);
        const auto text = json::decode("{\"t\":\"" + brackets + "\"}");
        QVERIFY(text);
        QCOMPARE(JsonValues(*text).text("t"), QString::fromLatin1(brackets));
        // Exactly kMaxDepth lists are open when the x is met, so the syntax error comes first and
        // the result is empty rather than an exception.
        QVERIFY(!json::decode(QByteArray("[").repeated(json::kMaxDepth) + "x"));
    }

    void sameIgnoresKeyOrderButNotListOrder() {
        // The other three vary this document: b reorders the keys at both levels, c also swaps the
        // list items, and d drops the key whose value is null.
        const auto a = *json::decode(QByteArray(R"({"a":1,"b":{"x":[1,2],"y":null}})"));
        const auto b = *json::decode(QByteArray(R"({"b":{"y":null,"x":[1,2]},"a":1})"));
        const auto c = *json::decode(QByteArray(R"({"b":{"y":null,"x":[2,1]},"a":1})"));
        const auto d = *json::decode(QByteArray(R"({"a":1,"b":{"x":[1,2]}})"));
        QVERIFY(json::same(a, b));
        QVERIFY(!json::same(a, c));
        // A key holding null differs from a missing key.
        QVERIFY(!json::same(a, d));
        QVERIFY(!(a == b)); // the plain operator keeps order; same() is the one to use
    }
};

ORVEL_TEST(JsonTest)
#include "json_test.moc"
