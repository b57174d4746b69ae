/*
 * Compares local_time::of() and offsetAt() with QDateTime's own conversion around moments when a
 * zone changes its offset, and checks date_skeleton::format() while the locale alternates. The
 * zone comes from the process-wide TZ variable, which useZone() switches, so initTestCase() saves
 * it first and cleanupTestCase() puts it back after the last test.
 */
#include "core/base/date_skeleton.h"
#include "core/base/local_time.h"
#include "test_registry.h"

#include <QTest>
#include <ctime>

// Local times of list rows: kept offsets must give what a full conversion gives, on both sides of
// every change of offset (whole and half hours), and follow the zone when it changes.
class LocalTimeTest : public QObject {
    Q_OBJECT
    QByteArray _zone;
    // Tells an unset TZ from an empty one, since _zone is empty in both cases.
    bool _hadZone = false;

    static void useZone(const QByteArray &zone) {
        qputenv("TZ", zone);
        // The C library reads TZ again here; changing the variable alone may leave the former zone
        // in use.
        tzset();
    }

private Q_SLOTS:
    void initTestCase() {
        _hadZone = qEnvironmentVariableIsSet("TZ");
        _zone = qgetenv("TZ");
    }
    void cleanupTestCase() {
        if (_hadZone) {
            useZone(_zone);
        } else {
            qunsetenv("TZ");
            tzset();
        }
    }

    void sameAsAFullConversion_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("change"); // a moment at which the zone's offset changes (or any)
        const auto utc = [](const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate); };
        QTest::newRow("Berlin, summer time starts") << QByteArray("Europe/Berlin") << utc("2026-03-29T01:00:00Z");
        QTest::newRow("Berlin, summer time ends") << QByteArray("Europe/Berlin") << utc("2026-10-25T01:00:00Z");
        QTest::newRow("New York, summer time starts") << QByteArray("America/New_York") << utc("2026-03-08T07:00:00Z");
        QTest::newRow("Lord Howe, half an hour back") << QByteArray("Australia/Lord_Howe") << utc("2026-04-04T15:00:00Z");
        QTest::newRow("Lord Howe, half an hour on") << QByteArray("Australia/Lord_Howe") << utc("2026-10-03T15:30:00Z");
        // 18:20 UTC is 00:05 of the next day at +5:45, so the earliest step, just over an hour
        // before, falls on another local date.
        QTest::newRow("Kathmandu, quarter hour offset") << QByteArray("Asia/Kathmandu") << utc("2026-06-01T18:20:00Z");
        QTest::newRow("before 1970") << QByteArray("Europe/London") << utc("1969-07-20T20:17:00Z");
    }
    void sameAsAFullConversion() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, change);
        QVERIFY(change.isValid());
        // Going to UTC and back makes an offset kept from the previous zone give a wrong time.
        for (const QByteArray &current : {zone, QByteArray("UTC"), zone}) {
            useZone(current);
            // Milliseconds around the change: -1 and 0 are the last moment of the old offset and
            // the first of the new one.
            for (const qint64 step : {-3'600'001LL, -1LL, 0LL, 1LL, 29 * 60'000LL, 59 * 60'000LL, 3'600'000LL}) {
                const QDateTime moment = change.addMSecs(step);
                const QDateTime expected = moment.toLocalTime();
                const QDateTime local = local_time::of(moment);
                QCOMPARE(local.date(), expected.date());
                QCOMPARE(local.time(), expected.time());
                // The moment goes in as milliseconds, while the offset is in seconds: 3600 for one
                // hour.
                QCOMPARE(local_time::offsetAt(moment.toMSecsSinceEpoch()), expected.offsetFromUtc());
            }
        }
        // A moment already in local time, and no moment, stay as they are.
        const QDateTime local(QDate(2026, 3, 29), QTime(2, 30));
        QCOMPARE(local_time::of(local), local);
        QVERIFY(!local_time::of(QDateTime()).isValid());
    }

    // Days are formatted in the locale asked for, also right after another locale's.
    void daysInTheirLocale() {
        const QDate day(2026, 12, 16);
        const QString english = date_skeleton::format(day, QStringLiteral("yMMMd"), QLocale(QLocale::English, QLocale::UnitedStates));
        const QString german = date_skeleton::format(day, QStringLiteral("yMMMd"), QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(english, QStringLiteral("Dec 16, 2026"));
        QVERIFY(german.startsWith(QStringLiteral("16. Dez")));
        // The English call is repeated after the German one, then with another day and another
        // skeleton, so a result or formatter kept from an earlier call would show.
        QCOMPARE(date_skeleton::format(day, QStringLiteral("yMMMd"), QLocale(QLocale::English, QLocale::UnitedStates)), english);
        QCOMPARE(date_skeleton::format(day.addDays(1), QStringLiteral("yMMMd"), QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Dec 17, 2026"));
        QCOMPARE(date_skeleton::format(day, QStringLiteral("MMMd"), QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Dec 16"));
    }
};

ORVEL_TEST(LocalTimeTest)
#include "local_time_test.moc"
