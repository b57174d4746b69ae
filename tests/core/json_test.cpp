#include "core/api.h"
#include "core/json.h"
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
        QTest::newRow("exponent is real") << "2e3" << "2000.0";
        QTest::newRow("shortest round trip") << "0.1" << "0.1";
        QTest::newRow("text is itself") << "\"a b\"" << "a b";
        QTest::newRow("true") << "true" << "true";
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
        QVERIFY((*value)["a"].is_number_float());
        QVERIFY((*value)["b"].is_number_integer());
        QCOMPARE(json::dump(*value), std::string(R"({"a":2.0,"b":2})"));
    }

    void dumpKeepsKeyOrder() {
        Json value = Json::object();
        value["z"] = 1;
        value["a"] = 2;
        QCOMPARE(json::dump(value), std::string(R"({"z":1,"a":2})"));
    }

    void invalidUtf8IsRepairedNotThrown() {
        const QByteArray body("{\"name\":\"ab\xff\xfe" "c\",\"ok\":true}");
        const auto value = json::decode(body);
        QVERIFY(value);
        QCOMPARE(JsonValues(*value).text("name"), QString::fromUtf8("ab\xEF\xBF\xBD\xEF\xBF\xBD" "c"));
        QVERIFY(JsonValues(*value).flag("ok"));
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

    void sameIgnoresKeyOrderButNotListOrder() {
        const auto a = *json::decode(QByteArray(R"({"a":1,"b":{"x":[1,2],"y":null}})"));
        const auto b = *json::decode(QByteArray(R"({"b":{"y":null,"x":[1,2]},"a":1})"));
        const auto c = *json::decode(QByteArray(R"({"b":{"y":null,"x":[2,1]},"a":1})"));
        const auto d = *json::decode(QByteArray(R"({"a":1,"b":{"x":[1,2]}})"));
        QVERIFY(json::same(a, b));
        QVERIFY(!json::same(a, c));
        QVERIFY(!json::same(a, d));
        QVERIFY(!(a == b)); // the plain operator keeps order; same() is the one to use
    }
};

ORVEL_TEST(JsonTest)
#include "json_test.moc"
