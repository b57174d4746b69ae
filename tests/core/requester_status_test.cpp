#include "core/requester/requester_area.h"

#include "support/test_registry.h"

#include <QTest>

class RequesterStatusTest : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void areasOfNotifications();
};

void RequesterStatusTest::labels_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("awaiting HR") << "pending_finalize" << "Awaiting HR";
    QTest::newRow("completed") << "completed" << "Completed";
    QTest::newRow("reviewed") << "reviewed" << "Reviewed";
    QTest::newRow("withdrawn") << "withdrawn" << "Withdrawn";
    QTest::newRow("shared pending level") << "pending_l2" << "Pending · Level 2";
    QTest::newRow("shared draft") << "draft" << "Draft";
    QTest::newRow("unknown words") << "on_hold" << "on hold";
    QTest::newRow("empty") << "" << "";
}

void RequesterStatusTest::labels() {
    QFETCH(QString, status);
    QFETCH(QString, label);
    QCOMPARE(requester::requesterStatus(status), label);
}

// Notifications name the plural application id; the server and the device keys use the singular
// segment. Mixing them up sends a notification to no area or a draft to another area's key.
void RequesterStatusTest::areasOfNotifications() {
    QCOMPARE(requester::areaOfApp(QStringLiteral("bonuses")), RequesterArea::Bonuses);
    QCOMPARE(requester::areaOfApp(QStringLiteral("info-changes")), RequesterArea::Profile);
    QCOMPARE(requester::areaOfApp(QStringLiteral("bonus")), std::nullopt);
    QCOMPARE(requester::path(RequesterArea::Increments), QStringLiteral("/api/v1/me/requests/increment"));
    QCOMPARE(requester::path(RequesterArea::Profile), QStringLiteral("/api/v1/me/info-changes"));
}

ORVEL_TEST(RequesterStatusTest)
#include "requester_status_test.moc"
