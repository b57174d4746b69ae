// Importing a calendar file as a user meets it, signed in as demo to the local test workspace (its
// preview reads the file with libical): a weekly series and an event already in the calendar,
// reviewed, selected and imported; the file's limits (1 MiB exactly, one byte more, not UTF-8) with
// the earlier file kept; the dates; a preview without a review token; an import whose outcome is
// unknown, locked until "Retry import" repeats it under the same key; a reply without "imported";
// and the review's date labels.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calendar/calendar_import_model.h"
#include "features/calendar/calendar_import_screen.h"
#include "import_routes.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using testing_support::wait;

// Drives the import screen inside a modal sheet over a fake server, checking both what the widgets
// show and which requests reached the server. Each test of the screen builds its own ImportPage,
// which signs in, opens the sheet and holds the task that finishes when the sheet closes. The file
// and date pickers are replaced by callbacks that read nextFile and nextDate, so a test sets those
// before it triggers a pick. A test that imports to the end awaits the closing task itself and
// must then clear it, or the page's destructor would await it again. The date label tests need no
// page and call the formatting functions directly.
Q_DECLARE_METATYPE(Json)

namespace {

const QString kImport = QStringLiteral("/api/v1/meetings/import");
const QString kPreview = QStringLiteral("/api/v1/meetings/import/preview");

// A weekly series of three Mondays from the first Monday after `from`, 10:00 in Berlin, and the
// event the seeded calendar already holds.
QByteArray calendarFile(QDate from) {
    // Starting a day after `from` means a `from` that is itself a Monday gives the next one:
    // Monday 4 May 2026 leads to 11 May. The first occurrence is thus 1 to 7 days ahead and the
    // third at most 21.
    QDate monday = from.addDays(1);
    while (monday.dayOfWeek() != 1) monday = monday.addDays(1);
    const QByteArray day = monday.toString(QStringLiteral("yyyyMMdd")).toUtf8();
    // Ten days on is a Thursday, between the second and third Mondays. The preview test still
    // expects this event in the last row, after the whole series, so the rows are not in date
    // order.
    const QByteArray later = monday.addDays(10).toString(QStringLiteral("yyyyMMdd")).toUtf8();
    // The title carries markup so that a test can see it come back as plain characters. The file
    // has no VTIMEZONE block, so Europe/Berlin has to be resolved by its name alone. The seeded
    // UID is what makes the second event count as already imported.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvel tests//EN\r\n"
           "BEGIN:VEVENT\r\nUID:weekly-sync@example.test\r\nSUMMARY:Weekly <b>sync</b>\r\n"
           "DTSTART;TZID=Europe/Berlin:" + day + "T100000\r\nDTEND;TZID=Europe/Berlin:" + day + "T103000\r\n"
           "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:" + QByteArray(import_routes::kSeededUid) + "\r\nSUMMARY:Roadmap draft\r\n"
           "DTSTART:" + later + "T090000Z\r\nDTEND:" + later + "T100000Z\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

// The callbacks given to the screen capture `this`, so a page must stay where it was built; the
// tests keep it as a local variable.
struct ImportPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    QTemporaryDir folder;
    // Path the replaced file picker answers with; empty stands for a cancelled dialog.
    QString nextFile;
    std::optional<QDate> nextDate;
    // Set by the build callback when the modal creates its content, and null until then. The
    // destructor looks at it only while `closing` is still set.
    CalendarImportScreen *screen = nullptr;
    // Finishes with the import's reply, or when the sheet is rejected. Moving the task out leaves
    // the optional engaged, so whoever awaits it must also call reset().
    std::optional<QCoro::Task<std::optional<Json>>> closing;
    std::unique_ptr<QAbstractItemModelTester> tester;

    ImportPage() {
        // A process-wide override, set before any widget exists so that the layout does not depend
        // on the machine running the test; the destructor removes it.
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(1300, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.show();
        CalendarImportScreen::Options options{
            .pickFile = [this](QWidget *) -> QCoro::Task<std::optional<QString>> {
                const QString chosen = nextFile;
                co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
            },
            .pickDate = [this](QWidget *, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
                // The dates passed in are ignored: nextDate comes back as it is, and an unset one
                // stands for a cancelled picker.
                const std::optional<QDate> chosen = nextDate;
                co_return chosen;
            }};
        Session *owner = session;
        const std::function<QWidget *()> build = [this, owner, options] {
            screen = new CalendarImportScreen(*owner, options);
            return screen;
        };
        closing.emplace(navigation::showOrvelModal<Json>(&window, build));
        // The null check comes first because the screen exists only once the build callback has
        // run. Waiting for loading to end lets tests read the calendars and the zone straight
        // away.
        QTRY_VERIFY(screen && !screen->loading());
        // Checks the model's signals and indexes during the whole test and reports an
        // inconsistency as a test failure.
        tester = std::make_unique<QAbstractItemModelTester>(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~ImportPage() {
        // The tester watches the screen's model, so it goes before the sheet that shows the screen
        // is closed.
        tester.reset();
        // A sheet still open is closed, so its caller finishes.
        if (closing) {
            if (ModalSheet *sheet = screen ? ModalSheet::of(screen) : nullptr) {
                sheet->setBusy(false);
                sheet->reject();
            }
            // Awaited before the members are destroyed, since the callbacks behind this task point
            // into this object.
            wait(std::move(*closing));
        }
        theme::setPlatformForTesting(std::nullopt);
    }
    QString write(const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        // The file is closed, and its bytes flushed, as the local QFile goes out of scope, so the
        // caller can open the returned path at once.
        return file.fileName();
    }
    void choose(const QString &path) {
        nextFile = path;
        screen->fileButton()->click();
        // Ends on either outcome: the bare file name is shown ("team.ics" for a path ending in it)
        // or an error is. An error already showing would end the wait at once.
        QTRY_VERIFY(screen->fileName() == QFileInfo(path).fileName() || !screen->error().isEmpty());
    }
    void previewed() {
        screen->previewButton()->click();
        // Tells only that the request has ended; whether it led to a review or an error is for the
        // test to check.
        QTRY_VERIFY(!screen->busy());
    }
    QList<FakeRequest> sent(const QString &path) const { return workspace.server.requests("POST", path); }
};

} // namespace

class CalendarImportScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The time zone's example is in smaller type than the form, and sizing it warns of nothing
    // (the theme's fonts are sized in pixels).
    void smallTextIsSmallerWithoutWarnings() {
        // A font sized in pixels reports a point size of -1, so a smaller size derived from that
        // would make Qt warn. This is set before the page is built because the labels get their
        // fonts then.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont::setPointSize")));
        ImportPage page;
        QLabel *example = nullptr;
        for (QLabel *label : page.screen->findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1String("For example:"))) example = label;
        }
        QVERIFY(example);
        // QFontInfo gives the size in pixels however the font was specified, so the two can be
        // compared.
        QVERIFY(QFontInfo(example->font()).pixelSize() < QFontInfo(page.screen->font()).pixelSize());
    }

    void previewSelectAndImport() {
        ImportPage page;
        CalendarImportScreen &screen = *page.screen;
        QVERIFY(screen.fileButton()->hasFocus() || screen.fileButton()->isEnabled());
        QCOMPARE(screen.fileButton()->text(), QStringLiteral("Choose .ics file"));
        QVERIFY(!screen.previewButton()->isEnabled());
        // The workspace's writable calendars, the first chosen, and its zone.
        QCOMPARE(screen.calendarId(), std::optional<int64_t>(1));
        QCOMPARE(screen.timezoneInput()->text(), QStringLiteral("Europe/Berlin"));
        QCOMPARE(screen.from(), QDate::currentDate());
        // A year ahead covers the whole test file, whose last event is at most 21 days away.
        QCOMPARE(screen.through(), QDate::currentDate().addDays(365));

        page.choose(page.write(QStringLiteral("team.ics"), calendarFile(screen.from())));
        QCOMPARE(screen.fileButton()->text(), QStringLiteral("team.ics"));
        QVERIFY(screen.previewButton()->isEnabled());
        page.previewed();
        QVERIFY(screen.error().isEmpty());
        QVERIFY(screen.reviewing());
        CalendarImportModel &model = *screen.model();
        // Three occurrences of the series plus the seeded event make four rows; the seeded one
        // starts unticked, which leaves three selected.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(screen.summaryLabel()->text(), QStringLiteral("4 events in this range · 3 selected"));
        QCOMPARE(screen.importButton()->text(), QStringLiteral("Import 3 events"));
        // The series' occurrences, then the event already there, which cannot be ticked.
        QCOMPARE(model.index(0).data(CalendarImportModel::TitleRole).toString(), QStringLiteral("Weekly <b>sync</b>"));
        QVERIFY(model.index(0).data(CalendarImportModel::DetailRole).toString().endsWith(QStringLiteral(" · recurring occurrence")));
        QCOMPARE(model.index(3).data(CalendarImportModel::DetailRole).toString(), QStringLiteral("Already imported · skipped"));
        QVERIFY(!(model.flags(model.index(3)) & Qt::ItemIsEnabled));
        // The model itself must refuse the tick, not just show the row as disabled.
        QVERIFY(!model.setData(model.index(3), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(screen.selectedFileLabel()->text().startsWith(QStringLiteral("team.ics\nPersonal · ")));

        // Select / clear all, then one ticked by hand: "Import 1 event".
        screen.selectAllButton()->click();
        QCOMPARE(model.selectedCount(), 0);
        QVERIFY(!screen.importButton()->isEnabled());
        screen.selectAllButton()->click();
        // The same button clears and selects: 3, then 0, then 3 again. It never reaches 4, because
        // the event already imported is left out.
        QCOMPARE(model.selectedCount(), 3);
        QVERIFY(model.setData(model.index(1), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(screen.importButton()->text(), QStringLiteral("Import 1 event"));
        // Ticked again in the reverse of row order, while the request's keys must come out sorted
        // however the selection was made.
        QVERIFY(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));

        screen.importButton()->click();
        const std::optional<Json> result = wait(std::move(*page.closing));
        page.closing.reset();
        QVERIFY(result);
        QCOMPARE(JsonValues(*result).number("imported"), 3);
        // The seeded event is counted as skipped although only three keys are sent.
        QCOMPARE(JsonValues(*result).number("skipped"), 1);
        const FakeRequest request = page.sent(kImport).constLast();
        QVERIFY(request.hasHeader("Idempotency-Key"));
        const JsonValues body(request.json);
        QStringList keys;
        for (const Json &key : body.value("selected")) keys << json::toQString(key.get<std::string>());
        QStringList sorted = keys;
        sorted.sort();
        QCOMPARE(keys, sorted);
        QCOMPARE(keys.size(), 3);
        QCOMPARE(body.text("from"), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(!body.text("review_token").isEmpty());
        QVERIFY(!body.text("expires").isEmpty());
        QCOMPARE(body.number("calendar_id"), 1);
    }

    void fileLimits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray head = "BEGIN:VCALENDAR\r\n";
        // The 17 bytes of the head count towards the limit, so the filler is 1048576 - 17 =
        // 1048559 bytes. The result is no complete calendar, yet no error is expected: picking a
        // file checks its size and encoding, not its content.
        QTest::newRow("exactly 1 MiB") << head + QByteArray(calendar_import::kMaxFileBytes - head.size(), 'x') << QString();
        QTest::newRow("one byte more") << head + QByteArray(calendar_import::kMaxFileBytes + 1 - head.size(), 'x')
                                       << QString::fromUtf8(calendar_import::kTooLargeMessage);
        // 0xE9 is "é" in Latin-1; in UTF-8 it opens a three-byte character, and the carriage
        // return after it cannot continue one.
        QTest::newRow("not UTF-8") << head + QByteArray("SUMMARY:caf\xe9\r\n") << QString::fromUtf8(calendar_import::kNotUtf8Message);
        // 0xC3 opens a two-byte character and the file ends there, so the check must also notice
        // an incomplete character at the very end.
        QTest::newRow("cut inside a character") << head + QByteArray("SUMMARY:\xc3") << QString::fromUtf8(calendar_import::kNotUtf8Message);
    }
    void fileLimits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        ImportPage page;
        CalendarImportScreen &screen = *page.screen;
        page.choose(page.write(QStringLiteral("first.ics"), calendarFile(screen.from())));
        page.nextFile = page.write(QStringLiteral("second.ics"), bytes);
        // Awaits the pick itself, so the checks below run after the file was read, whether it was
        // accepted or refused.
        wait(screen.pick());
        QCOMPARE(screen.error(), error);
        // A refused file leaves the earlier one in place, and nothing was sent.
        QCOMPARE(screen.fileName(), error.isEmpty() ? QStringLiteral("second.ics") : QStringLiteral("first.ics"));
        QVERIFY(page.sent(kPreview).isEmpty());
    }

    // From after through moves through along; a through before from is kept and sent as it is.
    void dates() {
        ImportPage page;
        CalendarImportScreen &screen = *page.screen;
        const QDate today = QDate::currentDate();
        // 400 days lies past the default end of 365, so the end has to move to 400 as well.
        page.nextDate = today.addDays(400);
        wait(screen.date(true));
        QCOMPARE(screen.from(), today.addDays(400));
        QCOMPARE(screen.through(), today.addDays(400));
        page.nextDate = today.addDays(10);
        wait(screen.date(false));
        QCOMPARE(screen.through(), today.addDays(10));
        QCOMPARE(screen.fromButton()->text(), QStringLiteral("From ") + calendar_import::dayLabel(today.addDays(400)));
        // A cancelled picker must change nothing: the start stays at 400 days and the end at 10.
        page.nextDate.reset();
        wait(screen.date(true));
        QCOMPARE(screen.from(), today.addDays(400));
        QCOMPARE(JsonValues(screen.input()).text("through"), today.addDays(10).toString(Qt::ISODate));
    }

    // A preview without a token, and an import reply without "imported": the sentences, with the
    // file and choices kept.
    void unconfirmedReplies() {
        ImportPage page;
        CalendarImportScreen &screen = *page.screen;
        page.choose(page.write(QStringLiteral("team.ics"), calendarFile(screen.from())));
        // The route's handler shares this flag, so clearing it later lets requests through to the
        // workspace's own preview without replacing the route.
        auto tokenless = std::make_shared<bool>(true);
        page.workspace.server.route("POST", kPreview, [tokenless](const FakeRequest &) {
            return *tokenless ? FakeReply::json({{"events", Json::array()}, {"review_token", ""}}) : FakeReply::pass();
        });
        page.previewed();
        QCOMPARE(screen.error(), QStringLiteral("The import preview could not be confirmed."));
        QVERIFY(!screen.reviewing());
        QCOMPARE(screen.fileName(), QStringLiteral("team.ics"));

        *tokenless = false;
        page.workspace.server.route("POST", kImport, FakeReply::json({{"done", true}}));
        // No file is chosen again here: this preview works only because the refused one kept it.
        page.previewed();
        QVERIFY(screen.reviewing());
        screen.importButton()->click();
        QTRY_VERIFY(!screen.busy());
        QCOMPARE(screen.error(), QStringLiteral("Import result could not be confirmed. Refresh and preview the file again "
                                                "to check existing events."));
        QVERIFY(screen.reviewing());
        QCOMPARE(screen.model()->selectedCount(), 3);
    }

    // No answer to the import: the screen locks, offers "Retry import", and the retry is the same
    // request under the same key; once it succeeds the screen closes with the reply.
    void uncertainImportRetries() {
        ImportPage page;
        CalendarImportScreen &screen = *page.screen;
        page.choose(page.write(QStringLiteral("team.ics"), calendarFile(screen.from())));
        page.previewed();
        auto failing = std::make_shared<bool>(true);
        page.workspace.server.route("POST", kImport, [failing](const FakeRequest &) {
            // A 503 does not tell whether the import was carried out, which is why the screen must
            // treat the outcome as unknown.
            return *failing ? FakeReply::json({{"message", "Try later."}}, 503) : FakeReply::pass();
        });
        screen.importButton()->click();
        QTRY_VERIFY(!screen.busy());
        QVERIFY(screen.locked());
        QCOMPARE(screen.importButton()->text(), QStringLiteral("Retry import"));
        QVERIFY(screen.importButton()->isEnabled());
        // Whatever could alter the request is closed off from here on, because the retry has to
        // send the same body under the same key.
        QVERIFY(!screen.previewButton()->isVisible());
        QVERIFY(!screen.changeButton()->isEnabled());
        QVERIFY(!screen.selectAllButton()->isEnabled());
        QVERIFY(!(screen.model()->flags(screen.model()->index(0)) & Qt::ItemIsEnabled));

        *failing = false;
        screen.importButton()->click();
        const std::optional<Json> result = wait(std::move(*page.closing));
        page.closing.reset();
        QVERIFY(result);
        QCOMPARE(JsonValues(*result).number("imported"), 3);
        const auto imports = page.sent(kImport);
        QCOMPARE(imports.size(), 2);
        // The shared key lets a server recognise the second request as a repeat of the first, so
        // the events are not added twice.
        QCOMPARE(imports[0].header("Idempotency-Key"), imports[1].header("Idempotency-Key"));
        QCOMPARE_JSON(imports[0].json, imports[1].json);
    }

    void dateLabels_data() {
        // Json can be a test column because it is declared as a metatype at the top of the file.
        QTest::addColumn<Json>("event");
        QTest::addColumn<QString>("label");
        // An all-day event's end is the day after its last one, so 1 May to 2 May is a single day.
        QTest::newRow("one day") << Json{{"starts_at", "2026-05-01"}, {"ends_at", "2026-05-02"}, {"all_day", true}}
                                 << QStringLiteral("May 1, 2026");
        // Where clocks go forward on 29 March 2026, as in Berlin, these three days last 71 hours,
        // and counting in blocks of 24 would lose one. `all_day` is the number 1 here, which must
        // count as true.
        QTest::newRow("three days across a change of clocks")
            << Json{{"starts_at", "2026-03-28"}, {"ends_at", "2026-03-31"}, {"all_day", 1}}
            << QStringLiteral("Mar 28, 2026 – Mar 30, 2026");
        QTest::newRow("unreadable start") << Json{{"starts_at", "soon"}, {"ends_at", "2026-05-02"}, {"all_day", true}}
                                          << QStringLiteral("Date unavailable");
        // A readable start is not enough: without an end there is no label.
        QTest::newRow("no end") << Json{{"starts_at", "2026-05-01T09:00:00Z"}} << QStringLiteral("Date unavailable");
    }
    void dateLabels() {
        QFETCH(Json, event);
        QFETCH(QString, label);
        QCOMPARE(calendar_import::importDateLabel(event), label);
    }

    void timedDateLabel() {
        const QDateTime start(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
        const Json event{{"starts_at", "2026-05-01T09:00:00Z"}, {"ends_at", "2026-05-01T10:30:00Z"}, {"timezone", "UTC"}};
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // The label is in the machine's own zone, so the expected text is built through local time
        // and the test passes in any zone.
        const QDateTime local = start.toLocalTime();
        // The 5400 seconds are the 90 minutes from 9:00 to 10:30. On a machine set to UTC this
        // reads "1 May 2026, 9:00 AM – 1 May, 10:30 AM (UTC)"; the end leaves out the year.
        QCOMPARE(calendar_import::importDateLabel(event),
                 english.toString(local, QStringLiteral("d MMM yyyy, h:mm AP")) + QStringLiteral(" – ") +
                     english.toString(start.addSecs(5400).toLocalTime(), QStringLiteral("d MMM, h:mm AP")) + QStringLiteral(" (") +
                     QTimeZone::systemTimeZone().abbreviation(local) + QLatin1Char(')'));
        QCOMPARE(calendar_import::importDetail(event), QStringLiteral("UTC"));
    }
};

// The .moc include has to follow the class, because its Q_OBJECT is declared in a .cpp file and
// not in a header.
ORVEL_TEST(CalendarImportScreenTest)
#include "calendar_import_screen_test.moc"
