// The mail look and dates, and the rules the reader's body follows: which addresses may be loaded,
// where the page may go, what it may fetch and which links open outside. Dates are read in
// Europe/Berlin, whose clocks went forward on 30 March 2025.
#include "features/mail/mail_body.h"
#include "features/media_viewer/mail_body_engine.h"
#include "features/mail/mail_date.h"
#include "features/mail/mail_file_chip.h"
#include "features/mail/mail_look.h"
#include "features/mail/mail_reader.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"

#include <QTest>
#include <ctime>
#include <optional>

namespace {

// Local (Berlin) wall-clock time.
QDateTime berlin(int year, int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

QString iso(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate); }

} // namespace

class MailLookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QCOMPARE(berlin(2025, 3, 31, 12).offsetFromUtc(), 7200);
    }

    void groupLabels_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("label");
        const QDateTime afterChange = berlin(2025, 3, 31, 0, 30);
        QTest::newRow("earlier today") << afterChange << iso(berlin(2025, 3, 31, 0, 5)) << "Today";
        QTest::newRow("later than today") << afterChange << iso(berlin(2025, 4, 2, 9)) << "Today";
        // 23 hours lie between the two midnights: still one day.
        QTest::newRow("yesterday across the spring change") << afterChange << iso(berlin(2025, 3, 30, 9)) << "Yesterday";
        QTest::newRow("late yesterday") << afterChange << iso(berlin(2025, 3, 30, 23, 50)) << "Yesterday";
        QTest::newRow("two days back: the weekday") << afterChange << iso(berlin(2025, 3, 29, 12)) << "Saturday";
        QTest::newRow("a week back across the change") << berlin(2025, 4, 1, 10) << iso(berlin(2025, 3, 25, 10)) << "Mar 25";
        QTest::newRow("six days back") << berlin(2025, 4, 1, 10) << iso(berlin(2025, 3, 26, 10)) << "Wednesday";
        QTest::newRow("329 days") << berlin(2025, 6, 15, 12) << iso(berlin(2024, 7, 21, 12)) << "Jul 21";
        QTest::newRow("330 days") << berlin(2025, 6, 15, 12) << iso(berlin(2024, 7, 20, 12)) << "Jul 20, 2024";
        QTest::newRow("an offset in the text") << afterChange << "2025-03-30T23:30:00-01:00" << "Today";
        QTest::newRow("not a date") << afterChange << "yesterday-ish" << "Earlier";
        QTest::newRow("empty") << afterChange << "" << "Earlier";
    }
    void groupLabels() {
        QFETCH(QDateTime, now);
        QFETCH(QString, date);
        QFETCH(QString, label);
        QCOMPARE(mail_date::mailGroupLabel(date, now), label);
    }

    void rowDatesAndMessageDates_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("full");
        QTest::newRow("today") << iso(berlin(2025, 3, 31, 15, 7)) << "3:07 PM" << "31 Mar 2025, 3:07 PM";
        QTest::newRow("yesterday") << iso(berlin(2025, 3, 30, 15, 7)) << "Mar 30" << "30 Mar 2025, 3:07 PM";
        QTest::newRow("another year keeps month and day") << iso(berlin(2023, 1, 5, 9)) << "Jan 5" << "5 Jan 2023, 9:00 AM";
        QTest::newRow("offset, read in local time") << "2025-03-05T14:07:00+01:00" << "Mar 5" << "5 Mar 2025, 2:07 PM";
        QTest::newRow("UTC in summer") << "2025-07-01T00:05:00Z" << "Jul 1" << "1 Jul 2025, 2:05 AM";
        QTest::newRow("unparsable") << "31/03/2025" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void rowDatesAndMessageDates() {
        QFETCH(QString, date);
        QFETCH(QString, row);
        QFETCH(QString, full);
        QCOMPARE(mail_date::mailRowDate(date, berlin(2025, 3, 31, 18)), row);
        QCOMPARE(mail_reader::mailDate(date), full);
    }

    void outsideTextIsCleaned_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("right-to-left override") << QStringLiteral("invoice\u202Egpj.exe") << "invoicegpj.exe";
        QTest::newRow("embedding and isolates") << QStringLiteral("\u202Ax\u202C\u2067y\u2069") << "xy";
        QTest::newRow("control characters") << QStringLiteral("a\u0007b\nc\td\u0085") << "abcd";
        QTest::newRow("markup stays text") << "<b>Sale</b>" << "<b>Sale</b>";
        QTest::newRow("letters and emoji stay") << QStringLiteral("Zoë 😀 שלום") << QStringLiteral("Zoë 😀 שלום");
    }
    void outsideTextIsCleaned() {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(mail_look::outsideText(text), clean);
        QCOMPARE(mail_look::isolated(text), clean.isEmpty() ? QString() : QChar(0x2068) + clean + QChar(0x2069));
    }

    // A body keeps its lines and tabs, whatever ends its lines; other controls still go.
    void outsideLinesKeepLineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("line feeds") << "Hi Ann,\n\nSee you." << "Hi Ann,\n\nSee you.";
        QTest::newRow("carriage returns") << "a\r\nb\rc" << "a\nb\nc";
        QTest::newRow("tabs stay, bell and override go") << QStringLiteral("a\tb\u0007\u202Ec") << "a\tbc";
    }
    void outsideLinesKeepLineBreaks() {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(mail_look::outsideLines(text), clean);
    }

    // A name that reverses its extension shows the real one, with the real one's icon.
    void fileChips() {
        int taps = 0;
        int removes = 0;
        MailFileChip preview(QStringLiteral("invoice\u202Egpj.exe"), 2048, [&] { ++taps; });
        QCOMPARE(preview.shownName(), QStringLiteral("invoicegpj.exe"));
        QCOMPARE(preview.endButton()->toolTip(), QStringLiteral("Preview invoicegpj.exe"));
        QVERIFY(!preview.sizeText().isEmpty());
        auto *icon = preview.findChild<OrvelFileIcon *>();
        QVERIFY(icon);
        QCOMPARE(icon->kind(), file_icon::FileKind::file);
        QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(40, 10));
        QTest::keyClick(&preview, Qt::Key_Return);
        preview.endButton()->click();
        QCOMPARE(taps, 3);

        MailFileChip removable(QStringLiteral("photo.png"), 0, [&] { ++taps; }, [&] { ++removes; });
        QCOMPARE(removable.endButton()->toolTip(), QStringLiteral("Remove attachment"));
        QVERIFY(removable.sizeText().isEmpty());
        QCOMPARE(removable.findChild<OrvelFileIcon *>()->kind(), file_icon::FileKind::image);
        removable.endButton()->click();
        QCOMPARE(removes, 1);
        QCOMPARE(taps, 3);
    }

    void bodyAddresses_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("loaded");
        const QString base = QStringLiteral("https://work.example.com");
        QTest::newRow("relative, signed") << "/mail-body/7?signature=abc" << base + "/mail-body/7?signature=abc";
        QTest::newRow("absolute, signed") << base + "/b/7?x=1&signature=" << base + "/b/7?x=1&signature=";
        QTest::newRow("default port written out") << "https://work.example.com:443/b?signature=s"
                                                  << "https://work.example.com:443/b?signature=s";
        QTest::newRow("another host") << "https://cdn.example.com/b?signature=s" << "";
        QTest::newRow("another port") << "https://work.example.com:8443/b?signature=s" << "";
        QTest::newRow("plain http") << "http://work.example.com/b?signature=s" << "";
        QTest::newRow("no signature") << "/mail-body/7?images=1" << "";
        QTest::newRow("signature only in the fragment") << "/mail-body/7#signature=s" << "";
        QTest::newRow("user information") << "https://me@work.example.com/b?signature=s" << "";
        QTest::newRow("script") << "javascript:alert(1)//?signature=s" << "";
        QTest::newRow("blank") << "  " << "";
    }
    void bodyAddresses() {
        QFETCH(QString, link);
        QFETCH(QString, loaded);
        const std::optional<QUrl> address = mail_reader::mailBodyUri(link, QStringLiteral("https://work.example.com"));
        QCOMPARE(address ? address->toString() : QString(), loaded);
    }

    void navigationPolicy_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("clicked");
        QTest::addColumn<int>("decision");
        const auto allow = static_cast<int>(mail_body_engine::Navigation::Allow);
        const auto outside = static_cast<int>(mail_body_engine::Navigation::OpenOutside);
        const auto cancel = static_cast<int>(mail_body_engine::Navigation::Cancel);
        const QString body = QStringLiteral("https://w.example/mail-body/1?signature=s");
        QTest::newRow("the body itself") << body << true << false << allow;
        QTest::newRow("an anchor in the body") << body + "#end" << true << true << allow;
        QTest::newRow("a clicked link") << "https://example.org/a" << true << true << outside;
        QTest::newRow("a clicked mail link") << "mailto:a@example.org" << true << true << outside;
        QTest::newRow("meta refresh or redirect") << "https://example.org/a" << true << false << cancel;
        QTest::newRow("same page, other query") << "https://w.example/mail-body/1?signature=t" << true << false << cancel;
        QTest::newRow("a link clicked in a frame") << "https://example.org/a" << false << true << cancel;
        QTest::newRow("a frame loading") << "https://example.org/frame" << false << false << cancel;
        QTest::newRow("no address") << "" << true << true << cancel;
    }
    void navigationPolicy() {
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(bool, clicked);
        QFETCH(int, decision);
        const QUrl body(QStringLiteral("https://w.example/mail-body/1?signature=s"));
        QCOMPARE(static_cast<int>(mail_body_engine::navigation(QUrl(target), body, mainFrame, clicked)), decision);
    }

    void newWindows() {
        QVERIFY(mail_body_engine::openNewWindow(QUrl(QStringLiteral("https://example.org/x")), true));
        QVERIFY(!mail_body_engine::openNewWindow(QUrl(QStringLiteral("https://example.org/x")), false));
        QVERIFY(!mail_body_engine::openNewWindow(QUrl(), true));
    }

    void pageRequests_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the body") << "https://w.example/mail-body/1?signature=s" << true << true;
        QTest::newRow("a picture of the workspace") << "https://w.example/inline/2.png" << true << true;
        QTest::newRow("another origin") << "https://tracker.example/pixel.png" << false << true;
        QTest::newRow("the workspace host on another port") << "https://w.example:8443/style.css" << false << true;
        QTest::newRow("the workspace over http") << "http://w.example/style.css" << false << true;
        QTest::newRow("a file") << "file:///etc/passwd" << false << false;
        QTest::newRow("ftp") << "ftp://w.example/x" << false << false;
        QTest::newRow("a web socket") << "wss://w.example/socket" << false << false;
    }
    void pageRequests() {
        QFETCH(QString, request);
        QFETCH(bool, hidden);
        QFETCH(bool, shown);
        const QUrl body(QStringLiteral("https://w.example/mail-body/1?signature=s"));
        QCOMPARE(mail_body_engine::requestAllowed(QUrl(request), body, false), hidden);
        QCOMPARE(mail_body_engine::requestAllowed(QUrl(request), body, true), shown);
    }

    void linksOpenedOutside_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/a?b=c" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        QTest::newRow("mail") << "mailto:ann@example.org" << true;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("user information") << "https://user:secret@example.org/" << false;
        QTest::newRow("relative") << "//example.org/a" << false;
        QTest::newRow("not an address") << "https://exa mple.org/%%" << false;
        QTest::newRow("empty") << "" << false;
    }
    void linksOpenedOutside() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QCOMPARE(mail_body::linkTarget(link).has_value(), opened);
    }
};

ORVEL_TEST(MailLookTest)
#include "mail_look_test.moc"
