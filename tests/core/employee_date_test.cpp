/*
 * Checks the text an employee date gets from its JSON value in a given time zone: a day, a day
 * with a clock time, a dash for nothing, or the value itself when it is no date. Each row of zone,
 * JSON text and expected text runs once, with the default locale pinned around it.
 */
#include "core/base/employee_date.h"

#include "support/test_registry.h"
#include "support/time_zone.h"

#include <QLocale>
#include <QTest>

class EmployeeDateTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void shows_data();
    void shows();
};

void EmployeeDateTest::shows_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("missing") << QByteArray("UTC") << QByteArray("null") << QStringLiteral("—");
    QTest::newRow("empty text") << QByteArray("UTC") << QByteArray("\"\"") << QStringLiteral("—");
    QTest::newRow("a number stays") << QByteArray("UTC") << QByteArray("5") << QStringLiteral("5");
    QTest::newRow("a word stays") << QByteArray("UTC") << QByteArray("\"soon\"") << QStringLiteral("soon");
    QTest::newRow("no such day stays") << QByteArray("UTC") << QByteArray("\"2024-02-30\"") << QStringLiteral("2024-02-30");
    // Kiritimati is 14 hours ahead of UTC, so its midnight of 7 March is still 6 March in UTC; a
    // plain day must not go through that conversion.
    QTest::newRow("a day is never shifted") << QByteArray("Pacific/Kiritimati") << QByteArray("\"2025-03-07\"")
                                          << QStringLiteral("7 Mar 2025");
    // Tokyo is nine hours ahead: 23:30 plus 9:00 is 08:30 on the 8th.
    QTest::newRow("a UTC moment east of UTC moves to the next day")
        << QByteArray("Asia/Tokyo") << QByteArray("\"2025-03-07T23:30:00Z\"") << QStringLiteral("8 Mar 2025 · 08:30");
    QTest::newRow("an offset and a fraction") << QByteArray("UTC") << QByteArray("\"2025-03-07T14:05:09.123+02:00\"")
                                              << QStringLiteral("7 Mar 2025 · 12:05");
    QTest::newRow("a moment without a zone is local as written")
        << QByteArray("America/New_York") << QByteArray("\"2025-03-07T14:05:00\"") << QStringLiteral("7 Mar 2025 · 14:05");
    // Santiago's clocks jumped from 00:00 to 01:00 that night, so 00:30 did not exist there.
    QTest::newRow("a local time the clocks skip still shows")
        << QByteArray("America/Santiago") << QByteArray("\"2024-09-08T00:30:00\"") << QStringLiteral("8 Sep 2024 · 00:30");
}

void EmployeeDateTest::shows() {
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    const testing_support::ScopedTimeZone inZone(zone);
    // The decoded result is dereferenced unchecked, so a row's value must be valid JSON; texts
    // carry their own quotes.
    QCOMPARE(employee::employeeDate(*json::decode(value)), shown);
}

ORVEL_TEST(EmployeeDateTest)
#include "employee_date_test.moc"
