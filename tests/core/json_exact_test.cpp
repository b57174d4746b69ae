// The decoder of replies that carry money: real numbers arrive as the text of their digits, so no
// amount passes through a double (which reads 98765432109876.54 as ...876.55 and writes 0.000063
// back as 6.3e-05), while everything else decodes as json::decode does.

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/json_exact.h"
#include "core/base/json_limits.h"
#include "test_registry.h"

#include <QTest>
#include <string>

// A real number decodes to a string holding its source characters, while a whole number that fits
// 64 bits stays a number. Code that reads a decoded reply must therefore expect a string wherever
// the server wrote a fraction or an exponent.
class JsonExactTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void realNumbersKeepTheirDigits_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("kept");
        // Near 9.9e13 neighbouring doubles lie 1/64 apart, so .54 could only be stored as .546875.
        QTest::newRow("beyond a double's digits") << QByteArray("98765432109876.54") << "98765432109876.54";
        QTest::newRow("tiny rate") << QByteArray("0.000063") << "0.000063";
        QTest::newRow("trailing zeros") << QByteArray("10.50") << "10.50";
        QTest::newRow("negative") << QByteArray("-0.10") << "-0.10";
        QTest::newRow("exponent as written") << QByteArray("1.5e3") << "1.5e3";
        // No fraction here, but the value fits neither a signed nor an unsigned 64-bit integer, so
        // it too must come back as text.
        QTest::newRow("whole beyond 64 bits") << QByteArray("123456789012345678901234567890")
                                              << "123456789012345678901234567890";
    }

    void realNumbersKeepTheirDigits() {
        QFETCH(QByteArray, number);
        QFETCH(QString, kept);
        // The digits are spliced in without quotes, so the decoder meets a number token and not a
        // ready-made string.
        const auto decoded = json::decodeExact(QByteArray(R"({"owed_total":)") + number + "}");
        QVERIFY(decoded);
        const Json &value = (*decoded)["owed_total"];
        QVERIFY(value.is_string());
        QCOMPARE(json::toQString(value.get<std::string>()), kept);
        QCOMPARE(JsonValues(*decoded).text("owed_total"), kept);
    }

    void theRestDecodesAsUsual() {
        const QByteArray text = R"({"id":42,"count":-3,"ok":true,"none":null,"name":"caf\u00e9","lines":[{"rate":0.5}]})";
        const auto exact = json::decodeExact(text);
        const auto usual = json::decode(text);
        QVERIFY(exact && usual);
        QVERIFY((*exact)["id"].is_number_integer());
        QCOMPARE((*exact)["id"].get<int>(), 42);
        QCOMPARE((*exact)["count"].get<int>(), -3);
        QVERIFY((*exact)["name"] == (*usual)["name"]);
        QVERIFY((*exact)["ok"] == (*usual)["ok"]);
        QVERIFY((*exact)["none"].is_null());
        // The conversion must also reach reals nested in lists and objects, not just top-level
        // fields.
        QCOMPARE((*exact)["lines"][0]["rate"].get<std::string>(), std::string("0.5"));
        // Same keys in the same order.
        QCOMPARE(exact->size(), usual->size());
    }

    void badInputAsDecode() {
        // JSON requires a digit after the decimal point, so this is a broken number as well as an
        // unclosed object.
        QVERIFY(!json::decodeExact(QByteArray("{\"amount\": 1.")));
        QVERIFY(!json::decodeExact(QByteArray("")));
        // Invalid UTF-8 is repaired, not refused.
        const auto repaired = json::decodeExact(QByteArray("{\"memo\":\"a\xff\",\"amount\":1.25}"));
        QVERIFY(repaired);
        QCOMPARE((*repaired)["amount"].get<std::string>(), std::string("1.25"));
        const QByteArray deep = QByteArray(json::kMaxDepth + 1, '[') + QByteArray(json::kMaxDepth + 1, ']');
        // Too much nesting throws, unlike the malformed texts above, which give an empty result.
        QVERIFY_THROWS_EXCEPTION(FormatException, json::decodeExact(deep));
    }
};

ORVEL_TEST(JsonExactTest)
#include "json_exact_test.moc"
