// Sending as the mail page follows it, signed in as demo to the local test workspace on fake time:
// the schedule dialog's days across clock changes, send toasts from "Queued" to "Sent", "Could not
// send" with "Outbox" and "Scheduled", the composer's other results, the outbox reader with its
// preview (and a preview that fails until "Retry"), its actions with their confirmations, the row
// menu disabled while a change runs, a confirmed change sent after the one running, and a queued
// device draft moved back to Drafts; where an opened entry shows: beside or instead of the list on
// the desktop, on a page of its own over the list on a phone.

#include "core/account/session.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_records.h"
#include "core/mail/mail_send_tracker.h"
#include "core/net/api_client.h"
#include "features/mail/mail_outbox_page.h"
#include "features/mail/mail_outbox_reader.h"
#include "features/mail/mail_schedule.h"
#include "features/mail/mail_screen.h"
#include "features/mail/mail_send_toast.h"
#include "mail_page.h"
#include "outbox_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

// Drives a real mail screen against a fake workspace server and checks both what is shown and
// which requests arrived. Page adds helpers for sending, finding rows and answering confirmations
// to the shared fixture; HostedPage builds the screen as the root of a Navigator on a forced
// platform. An outbox test typically opens the view, opens a listed record, presses a button,
// answers the dialog, then reads labels and recorded requests. Much of this completes through the
// event loop, hence the QTRY macros and wait() before state is read. Delayed replies keep a change
// running while a test looks at it. The declaration below lets theme::Platform serve as a test
// data column.
Q_DECLARE_METATYPE(theme::Platform)

using testing_support::wait;
using namespace std::chrono_literals;

namespace {

// Shared by the tests that show mail on the page itself; HostedPage builds on it, so a helper here
// must also hold for a screen inside a navigator, or say otherwise.
struct Page : testing_support::MailPageFixture {
    using MailPageFixture::MailPageFixture;

    // Sends through the workspace as a composer does; the outbox id it answers.
    int64_t send(const char *subject, Json extra = Json::object()) {
        Json body{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", subject}, {"body", "Hi"}};
        // Keys in extra replace the defaults or join them: {{"send_at", ...}} adds a fifth field
        // to the four above, while a "subject" there would win over the argument.
        for (const auto &item : extra.items()) body[item.key()] = item.value();
        RequestOptions options{.method = QStringLiteral("POST"), .body = body};
        const Json reply = wait(session->client().request(QStringLiteral("/api/v1/mail/send"), std::move(options)));
        // The reply must carry an "outbox" object; a missing id inside it gives 0.
        return reply["outbox"].value("id", int64_t(0));
    }
    // Null once the toast has closed, which is how the tests see that it went away.
    MailSendToast *toast(int64_t id) const { return screen->sendToasts()->toast(id); }
    // Moves the fake clock by one tracker interval, so that the next check falls due. Callers
    // first wait until the check in flight has ended.
    void tick() {
        signedIn.clock.advance(MailSendTracker::kInterval);
    }
    // The model keys server entries as "outbox:" plus the id, so 8002 is looked up as
    // "outbox:8002"; device drafts have "local:" keys and need the model's own rowOf. An entry
    // that is not listed gives -1.
    int rowOf(int64_t outboxId) const { return screen->model().rowOf(QStringLiteral("outbox:") + QString::number(outboxId)); }
    // Waits for the reader on the mail page, so it suits layouts that show the entry there; on a
    // phone use HostedPage::openRow. A failed QVERIFY leaves just this helper, not the test that
    // called it.
    void openEntry(int64_t outboxId) {
        const int row = rowOf(outboxId);
        QVERIFY(row >= 0);
        screen->openOutbox(screen->model().record(row));
        QTRY_VERIFY(screen->outboxReader() && screen->outboxReader()->isVisible());
    }
    QStringList labelsNamed(const QString &name) const {
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>(name)) {
            // isVisibleTo asks whether the label would show if the window did, so a label under a
            // hidden parent is left out. An empty list therefore means that nothing of that name
            // is on show, not that no such label exists.
            if (label->isVisibleTo(&window)) texts << label->text();
        }
        return texts;
    }
    OrvelButton *action(const QString &text) const { return action(screen->outboxReader(), text); }
    // Static and given its reader, so that it also serves the reader on a phone's own page. The
    // text must match exactly; null means the reader is missing or does not offer the action, and
    // tests use that to check which actions an entry allows.
    static OrvelButton *action(const OutboxReader *reader, const QString &text) {
        if (!reader) return nullptr;
        for (OrvelButton *button : reader->actionButtons()) {
            if (button->text() == text) return button;
        }
        return nullptr;
    }
    bool highlighted(int64_t outboxId) const {
        // For an entry no longer listed the row is -1 and the index invalid, which reads as not
        // highlighted. A false result alone does not prove that the row is there.
        return screen->model().index(rowOf(outboxId)).data(MailListModel::ActiveRole).toBool();
    }
    // Answers the page's confirmation.
    void answer(bool yes) {
        ConfirmDialog *dialog = nullptr;
        // The macro evaluates its expression again on each try, so the assignment sits inside it
        // and ends up holding the dialog once it opens. The extra parentheses mark the assignment
        // as intended.
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        (yes ? dialog->confirmButton() : dialog->cancelButton())->click();
        // Waiting for the dialog to go keeps a second answer() in the same test from finding the
        // old one.
        QTRY_VERIFY(!ConfirmDialog::openIn(screen));
    }
};

// The page as the application hosts it, the root of its navigator, on the platform given.
struct HostedPage : Page {
    Navigator *navigator = nullptr;

    HostedPage(int width, theme::Platform platform) : Page(width, std::nullopt, false) {
        // Set before the screen and navigator are built, so that whatever they ask about the
        // platform while being constructed already gets the forced answer.
        theme::setPlatformForTesting(platform);
        screen = new MailScreen(*session);
        // Checks the list model's signals and indexes throughout the test and reports a broken
        // model contract as a test failure.
        tester = std::make_unique<QAbstractItemModelTester>(&screen->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        navigator = new Navigator(screen, &window);
        window.layout()->addWidget(navigator);
        window.show();
        settle();
    }
    // The override belongs to no object, so it would carry over into later tests if it were not
    // lifted here.
    ~HostedPage() { theme::setPlatformForTesting(std::nullopt); }
    // A copy's destructor would lift the platform override while the original page still relies on
    // it.
    HostedPage(const HostedPage &) = delete;
    HostedPage &operator=(const HostedPage &) = delete;

    // Looks just at the top of the navigator: null when the mail screen itself is on top, as it is
    // after Back.
    MailOutboxPage *outboxPage() const { return qobject_cast<MailOutboxPage *>(navigator->top()); }
    // Unlike openEntry, does not wait for a reader on the mail page: on a phone the entry goes to
    // a page of its own and the mail screen holds none.
    void openRow(int64_t outboxId) {
        const int row = rowOf(outboxId);
        QVERIFY(row >= 0);
        screen->openOutbox(screen->model().record(row));
    }
};

QStringList shownSubjects(const QWidget *within) {
    QStringList texts;
    for (QLabel *label : within->findChildren<QLabel *>(QStringLiteral("mailOutboxSubject"))) {
        // isVisible is stricter than the isVisibleTo used in labelsNamed: every parent up to the
        // window must be shown. Searching within one widget tells the phone page's subject from
        // one on the mail screen.
        if (label->isVisible()) texts << label->text();
    }
    return texts;
}

QWidget *openDialog(const QString &name) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A closed dialog can linger among the top-level widgets until it is deleted, so the name
        // alone is not enough.
        if (widget->objectName() == name && widget->isVisible()) return widget;
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Tests that need a screen build their own page, so entries they change or remove do not
// affect one another.
class MailSendOutboxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In Berlin: the 25-hour and the 23-hour day. "Tomorrow" is the next date, whatever the hours.
    void tomorrowIsTheNextDate_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("tomorrow");
        // Adding 24 hours would fail here: the day has 25, so 00:30 plus 24 hours is 23:30 on the
        // same 27 October.
        QTest::newRow("just after midnight on the long day")
            << QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::LocalTime) << QDate(2024, 10, 28);
        // The opposite trap: 31 March has 23 hours, so 23:30 on the 30th plus 24 hours is 00:30 on
        // 1 April and skips the date wanted.
        QTest::newRow("late on the day before the short day")
            << QDateTime(QDate(2024, 3, 30), QTime(23, 30), Qt::LocalTime) << QDate(2024, 3, 31);
        QTest::newRow("an ordinary evening") << QDateTime(QDate(2024, 6, 1), QTime(22, 0), Qt::LocalTime) << QDate(2024, 6, 2);
    }
    void tomorrowIsTheNextDate() {
        QFETCH(QDateTime, now);
        QFETCH(QDate, tomorrow);
        const QDateTime morning = mail_schedule::tomorrowMorning(now);
        QCOMPARE(morning.date(), tomorrow);
        QCOMPARE(morning.time(), QTime(9, 0));
    }

    void typedTimes_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("valid");
        // Spaces around both fields are accepted. The rows are judged against noon on 30 March
        // 2024, the fixed "now" in typedTimes.
        QTest::newRow("later today") << " 2024-03-30 " << " 18:00 " << true;
        // Clocks go from 02:00 straight to 03:00 that night, so 02:30 does not exist and must be
        // refused rather than shifted; 03:00 is the first valid time after the gap.
        QTest::newRow("skipped by the clock change") << "2024-03-31" << "02:30" << false;
        QTest::newRow("just after the change") << "2024-03-31" << "03:00" << true;
        QTest::newRow("one minute ago") << "2024-03-30" << "11:59" << false;
        // The time must lie strictly after now: 12:00 itself is refused just as 11:59 is.
        QTest::newRow("now") << "2024-03-30" << "12:00" << false;
        QTest::newRow("no such day") << "2024-02-30" << "09:00" << false;
        QTest::newRow("no such hour") << "2024-04-01" << "24:00" << false;
        QTest::newRow("12-hour") << "2024-04-01" << "9:00 AM" << false;
        QTest::newRow("other date order") << "01/04/2024" << "09:00" << false;
    }
    void typedTimes() {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(bool, valid);
        const QDateTime now(QDate(2024, 3, 30), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(mail_schedule::typed(date, time, now).has_value(), valid);
    }

    void toastFollowsASentMessage() {
        Page page;
        const int64_t id = page.send("Hello");
        // "sent:" plus the outbox id is the result a composer closes with after sending; the
        // screen takes the id from it to start a toast.
        wait(page.screen->sendResult(QStringLiteral("sent:%1").arg(id)));
        MailSendToast *toast = page.toast(id);
        QVERIFY(toast);
        QTRY_COMPARE(toast->label()->text(), QStringLiteral("sending"));
        for (int check = 1; check <= outbox_routes::kChecksInOutbox; ++check) {
            // Advancing the clock while a check is still out could make one check stand for two
            // ticks, and the loop would end before the entry has left the outbox.
            QTRY_VERIFY(!toast->tracker().checking());
            page.tick();
        }
        QTRY_COMPARE(toast->label()->text(), QStringLiteral("Sent"));
        QVERIFY(!toast->outboxButton()->isVisible());
        // The toast closes by the fake clock too, so nothing here waits for real seconds.
        page.signedIn.clock.advance(MailSendTracker::kCloseAfter);
        QTRY_VERIFY(!page.toast(id));
        QVERIFY(page.screen->sendToasts()->ids().isEmpty());
    }

    void failedAndScheduledToasts() {
        Page page;
        const int64_t failed = page.send("Report [fail]");
        // The date lies after the workspace's present, so this entry stays scheduled while the
        // other one fails. Both toasts stand side by side, in the order in which their results
        // came.
        const int64_t later = page.send("Later", {{"send_at", "2031-05-05T08:00:00.000Z"}});
        wait(page.screen->sendResult(QStringLiteral("sent:%1").arg(failed)));
        wait(page.screen->sendResult(QStringLiteral("sent:%1").arg(later)));
        QCOMPARE(page.screen->sendToasts()->ids(), (QList<int64_t>{failed, later}));
        QTRY_COMPARE(page.toast(later)->label()->text(), QStringLiteral("Scheduled"));
        QTRY_COMPARE(page.toast(failed)->label()->text(), QStringLiteral("The recipient's server refused the message."));
        QVERIFY(page.toast(failed)->outboxButton()->isVisible());
        // One click does two things: it switches the mail page to the outbox and closes the toast
        // it came from.
        page.toast(failed)->outboxButton()->click();
        QTRY_COMPARE(page.mail().view(), QStringLiteral("outbox"));
        QTRY_VERIFY(!page.toast(failed));
    }

    void otherComposerResults() {
        Page page;
        wait(page.screen->sendResult(QStringLiteral("outbox")));
        QCOMPARE(page.mail().view(), QStringLiteral("outbox"));
        page.settle();
        // A closed composer, or a result that names no entry: the mail is refreshed, no toast.
        for (const std::optional<QString> &result : {std::optional<QString>(), std::optional<QString>(QStringLiteral("sent:x"))}) {
            // Cleared on each pass, so that the count of one below belongs to this result alone
            // and also shows that the refresh is not doubled.
            page.workspace.server.clearRequests();
            wait(page.screen->sendResult(result));
            QCOMPARE(page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/rail")).size(), 1);
        }
        QVERIFY(page.screen->sendToasts()->ids().isEmpty());
        QCOMPARE(page.mail().view(), QStringLiteral("outbox"));
    }

    void readerOfAScheduledEntry() {
        Page page;
        page.go(QStringLiteral("outbox"));
        page.openEntry(8002);
        QTRY_COMPARE(page.labelsNamed(QStringLiteral("mailOutboxSubject")), QStringList{"Monday reminder"});
        QVERIFY(page.labelsNamed(QStringLiteral("mailOutboxStatus")).value(0).startsWith(QStringLiteral("scheduled · ")));
        QCOMPARE(page.labelsNamed(QStringLiteral("mailOutboxAddresses")),
                 (QStringList{"TO: team@example.org", "CC: Team lead <lead@example.org>"}));
        QVERIFY(page.labelsNamed(QStringLiteral("mailOutboxAttachment")).isEmpty());
        // The body keeps its lines.
        QCOMPARE(page.labelsNamed(QStringLiteral("mailOutboxBody")),
                 QStringList{QStringLiteral("Hello,\n\nMonday reminder — as discussed.\n\nDemo")});
        // The list marks the open entry's row as active while the reader shows it.
        QVERIFY(page.screen->model().index(page.rowOf(8002)).data(MailListModel::ActiveRole).toBool());
        QVERIFY(page.action(QStringLiteral("Send now")) && page.action(QStringLiteral("Reschedule")));
        QVERIFY(!page.action(QStringLiteral("Clear")));

        // Reschedule: the time chosen goes in UTC, and the reader stays open.
        page.action(QStringLiteral("Reschedule"))->click();
        QWidget *schedule = nullptr;
        // The schedule dialog is a top-level widget of its own, so it is looked for across the
        // application, not within the page as the confirmation is.
        QTRY_VERIFY((schedule = openDialog(QStringLiteral("mailScheduleDialog"))));
        // The morning button picks the time and sends the change in one step; no confirmation
        // follows, unlike for "Cancel send".
        schedule->findChild<OrvelButton *>(QStringLiteral("mailScheduleMorning"))->click();
        QTRY_COMPARE(page.workspace.server.requests("PATCH", QStringLiteral("/api/v1/mail/outbox/8002")).size(), 1);
        // Worked out again from the session's clock. That clock is fake and has not been moved, so
        // this matches the time the dialog chose.
        const QDateTime morning = mail_schedule::tomorrowMorning(page.session->clock().now());
        QCOMPARE(page.workspace.server.requests("PATCH", QStringLiteral("/api/v1/mail/outbox/8002"))[0].json.value("send_at", std::string()),
                 mail::utcText(morning).toStdString());
        page.settle();
        QVERIFY(page.screen->outboxEntry());

        // Declined: nothing sent, still open.
        page.workspace.server.clearRequests();
        // Asked twice on the same reader: the refusal must leave the button usable, and the
        // request goes out just after the second answer.
        page.action(QStringLiteral("Cancel send"))->click();
        page.answer(false);
        QVERIFY(page.workspace.server.requests("DELETE", QStringLiteral("/api/v1/mail/outbox/8002")).isEmpty());
        QVERIFY(page.screen->outboxEntry());
        page.action(QStringLiteral("Cancel send"))->click();
        page.answer(true);
        QTRY_COMPARE(page.workspace.server.requests("DELETE", QStringLiteral("/api/v1/mail/outbox/8002")).size(), 1);
        // The entry closes after the request was recorded; the list is settled before its row is
        // checked, as the row goes with the refresh.
        QTRY_VERIFY(!page.screen->outboxEntry());
        page.settle();
        QCOMPARE(page.rowOf(8002), -1);
    }

    void readerOfAFailedEntry() {
        Page page;
        page.go(QStringLiteral("outbox"));
        page.openEntry(8001);
        QTRY_COMPARE(page.labelsNamed(QStringLiteral("mailOutboxLastError")),
                     QStringList{"The recipient's server refused the message."});
        QCOMPARE(page.labelsNamed(QStringLiteral("mailOutboxAttachment")), QStringList{"contract-signed.pdf"});
        QVERIFY(!page.action(QStringLiteral("Send now")));
        // "Clear" removes a failed entry with a POST to its discard path, whereas "Cancel send" on
        // a scheduled one sends a DELETE to the entry itself.
        page.action(QStringLiteral("Clear"))->click();
        page.answer(true);
        QTRY_VERIFY(!page.screen->outboxEntry());
        QCOMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/mail/outbox/8001/discard")).size(), 1);
    }

    void previewFailsUntilRetry() {
        Page page;
        page.go(QStringLiteral("outbox"));
        page.openEntry(outbox_routes::kFlakyPreviewId);
        // The same notice is read before and after the retry: a preview that arrives hides it but
        // leaves the object in place.
        Notice *failure = page.find<Notice>(QStringLiteral("mailOutboxPreviewError"));
        QTRY_VERIFY(failure->isVisible());
        QCOMPARE(failure->message(), QStringLiteral("The preview could not be prepared."));
        // The reader's subject appears with the preview, so none is shown while the preview has
        // failed.
        QVERIFY(page.labelsNamed(QStringLiteral("mailOutboxSubject")).isEmpty());
        QVERIFY(failure->retryButton());
        failure->retryButton()->click();
        QTRY_COMPARE(page.labelsNamed(QStringLiteral("mailOutboxSubject")), QStringList{"Quarterly figures"});
        QVERIFY(!failure->isVisible());
    }

    // A confirmed menu action while another change runs would be skipped without a word: the
    // menu's entries are disabled meanwhile.
    void rowMenuWaitsForTheRunningChange() {
        Page page;
        page.go(QStringLiteral("outbox"));
        const Json entry = page.screen->model().record(page.rowOf(8002));
        page.workspace.server.route("PATCH", QStringLiteral("/api/v1/mail/outbox/8003"), FakeReply::json(Json::object()).delayed(400ms));
        // The change starts as soon as mutate is called, before anything waits for it: busy() is
        // already true on the next line. The delayed reply keeps it so while the menu is filled.
        auto running = page.mail().mutate(QStringLiteral("outbox/8003"), {.method = QStringLiteral("PATCH"), .body = Json{{"send_at", nullptr}}});
        QVERIFY(page.mail().busy());
        QMenu busyMenu;
        mail_outbox_actions::fillMenu(busyMenu, page.screen, *page.session, page.mail(), entry, {});
        QCOMPARE(busyMenu.actions().size(), 3);
        for (QAction *action : busyMenu.actions()) QVERIFY(!action->isEnabled());
        wait(std::move(running));
        // Filled anew after the change has ended, for the same entry, so the running change is the
        // one difference between the two menus.
        QMenu idleMenu;
        mail_outbox_actions::fillMenu(idleMenu, page.screen, *page.session, page.mail(), entry, {});
        QStringList texts;
        for (QAction *action : idleMenu.actions()) {
            QVERIFY(action->isEnabled());
            texts << action->text();
        }
        QCOMPARE(texts, (QStringList{"Reschedule", "Send now", "Cancel send"}));
        QMenu none;
        // An entry that can be neither cancelled nor discarded gets an empty menu. The flags come
        // once as false and once as 0, and both must read as no.
        mail_outbox_actions::fillMenu(none, page.screen, *page.session, page.mail(),
                                      Json{{"id", 1}, {"can_cancel", false}, {"can_discard", 0}}, {});
        QVERIFY(none.isEmpty());
    }

    // A change confirmed while another started meanwhile goes out once that one ends, from the
    // reader's buttons and from the row menu alike; it was skipped without a word.
    void confirmedChangeWaitsItsTurn_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("reader's Clear") << false;
        QTest::newRow("row menu's Clear failed entry") << true;
    }
    void confirmedChangeWaitsItsTurn() {
        QFETCH(bool, fromMenu);
        Page page;
        page.go(QStringLiteral("outbox"));
        const QString discard = QStringLiteral("/api/v1/mail/outbox/8001/discard");
        QMenu menu;
        if (fromMenu) {
            QPointer<MailScreen> screen = page.screen;
            // The last argument asks for the confirmation. The test above could leave it empty
            // because it triggers none of the actions.
            mail_outbox_actions::fillMenu(menu, page.screen, *page.session, page.mail(),
                                          page.screen->model().record(page.rowOf(8001)),
                                          [screen](QString title, QString message) { return screen->confirm(title, message); });
            QCOMPARE(menu.actions().constLast()->text(), QStringLiteral("Clear failed entry"));
            menu.actions().constLast()->trigger();
        } else {
            page.openEntry(8001);
            QTRY_VERIFY(page.action(QStringLiteral("Clear")));
            page.action(QStringLiteral("Clear"))->click();
        }
        QTRY_VERIFY(ConfirmDialog::openIn(page.screen));
        // Started once the dialog is open, since a change already running would have disabled the
        // menu entry and no dialog would have come. The delay has to outlast answer(), which waits
        // for the dialog to close, or busy() would be false below.
        page.workspace.server.route("PATCH", QStringLiteral("/api/v1/mail/outbox/8003"),
                                    FakeReply::json(Json::object()).delayed(1500ms));
        auto running = page.mail().mutate(QStringLiteral("outbox/8003"), {.method = QStringLiteral("PATCH"), .body = Json{{"send_at", nullptr}}});
        page.answer(true);
        QVERIFY(page.mail().busy());
        QVERIFY(page.workspace.server.requests("POST", discard).isEmpty());
        QVERIFY(wait(std::move(running)));
        // Exactly one request: the confirmed change is neither lost nor sent twice once the first
        // one has ended.
        QTRY_COMPARE(page.workspace.server.requests("POST", discard).size(), 1);
        // From the menu no reader was ever opened, so there is no entry to close in that case.
        if (!fromMenu) QTRY_VERIFY(!page.screen->outboxEntry());
    }

    // On the desktop the entry stays on the mail page, whatever the width of a phone's window
    // that passes for one: beside the list from 1000 px, in place of it below; another view hides
    // it without forgetting it.
    void desktopShowsTheEntryOnThePage_data() {
        QTest::addColumn<theme::Platform>("platform");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("besideList");
        QTest::newRow("desktop, two panes") << theme::Platform::Linux << 1300 << true;
        QTest::newRow("desktop below 1000 px, one column") << theme::Platform::Linux << 900 << false;
        // Width decides here, not the platform alone: at 1300 px an Android window gets the two
        // panes of a desktop.
        QTest::newRow("phone in a wide window, two panes") << theme::Platform::Android << 1300 << true;
    }
    void desktopShowsTheEntryOnThePage() {
        QFETCH(theme::Platform, platform);
        QFETCH(int, width);
        QFETCH(bool, besideList);
        HostedPage page(width, platform);
        page.go(QStringLiteral("outbox"));
        page.openEntry(8002);
        // A depth of 1 and no outbox route show that no page was pushed over the mail screen.
        QCOMPARE(page.navigator->depth(), 1);
        QVERIFY(!page.screen->outboxRoute());
        QVERIFY(page.highlighted(8002));
        QVERIFY(!page.highlighted(8001));
        QCOMPARE(page.screen->listShown(), besideList);
        QTRY_COMPARE(shownSubjects(page.screen), QStringList{"Monday reminder"});

        page.go(QStringLiteral("role:inbox"));
        // The entry is still held while its reader is hidden, which is why going back to the
        // outbox shows it without opening the row again.
        QVERIFY(page.screen->outboxEntry());
        QVERIFY(!page.screen->outboxReader()->isVisible());
        QVERIFY(page.screen->listShown());
        page.go(QStringLiteral("outbox"));
        QTRY_VERIFY(page.screen->outboxReader()->isVisible());
        QCOMPARE(page.screen->listShown(), besideList);
        QVERIFY(page.highlighted(8002));

        page.screen->outboxReader()->findChild<IconButton *>(QStringLiteral("mailOutboxClose"))->click();
        QVERIFY(!page.screen->outboxEntry());
        QVERIFY(!page.highlighted(8002));
        QVERIFY(page.screen->listShown());
        // Closing forgets the entry and frees the row at once, but the reader goes later through
        // the event loop, hence the wait here and plain checks above.
        QTRY_VERIFY(!page.screen->outboxReader());
    }

    // The reader keeps the map of the row that opened it through refreshes; opening the row again
    // shows the entry as listed now, without fetching its preview again.
    void openingAgainShowsTheEntryAsListedNow() {
        Page page;
        page.go(QStringLiteral("outbox"));
        page.openEntry(8002);
        QTRY_COMPARE(page.labelsNamed(QStringLiteral("mailOutboxSubject")), QStringList{"Monday reminder"});
        const QStringList scheduled = page.labelsNamed(QStringLiteral("mailOutboxStatus"));
        // Sent through the controller rather than the reader's button, so the reader stays open
        // while the list beneath it changes. A null send_at turns the scheduled entry into one
        // that is sending.
        QVERIFY(wait(page.mail().mutate(QStringLiteral("outbox/8002"),
                                        {.method = QStringLiteral("PATCH"), .body = Json{{"send_at", nullptr}}})));
        page.settle();
        // The list has been refreshed by now, yet the reader still shows the earlier status and
        // its "Send now".
        QCOMPARE(page.labelsNamed(QStringLiteral("mailOutboxStatus")), scheduled);
        QVERIFY(page.action(QStringLiteral("Send now")));

        page.openEntry(8002);
        QTRY_COMPARE(page.labelsNamed(QStringLiteral("mailOutboxStatus")), QStringList{"sending"});
        QVERIFY(!page.action(QStringLiteral("Send now")));
        QCOMPARE(page.labelsNamed(QStringLiteral("mailOutboxSubject")), QStringList{"Monday reminder"});
        // Counts both openings together: the second one took its status from the row and kept the
        // preview already loaded.
        QCOMPARE(page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/outbox/8002/preview")).size(), 1);
    }

    // On a phone the entry opens on a page of its own over the list, one at a time.
    void phoneOpensTheEntryOnItsOwnPage() {
        HostedPage page(420, theme::Platform::Android);
        page.go(QStringLiteral("outbox"));
        page.openRow(8002);
        // A QPointer, because Back deletes the page while the test still holds it.
        QPointer<MailOutboxPage> outbox = page.outboxPage();
        QVERIFY(outbox);
        QCOMPARE(page.navigator->depth(), 2);
        QCOMPARE(outbox->objectName(), QStringLiteral("/mail/outbox"));
        // The screen keeps the phone's page as its route and the desktop's entry apart: here the
        // first is set and the second stays empty.
        QCOMPARE(page.screen->outboxRoute(), outbox.data());
        QVERIFY(!page.screen->outboxEntry());
        QTRY_VERIFY(outbox->isVisible() && !page.screen->isVisible());
        auto *bar = outbox->findChild<PageBar *>();
        QVERIFY(bar);
        QCOMPARE(qobject_cast<QLabel *>(bar->title())->text(), QStringLiteral("Outbox"));
        QCOMPARE(bar->leadingControl(), outbox->backButton());
        QVERIFY(outbox->backButton()->isVisible());
        QCOMPARE(outbox->backButton()->accessibleName(), QStringLiteral("Back to Outbox"));
        QCOMPARE(outbox->reader()->entryId(), 8002);
        QTRY_COMPARE(shownSubjects(outbox), QStringList{"Monday reminder"});
        QVERIFY(!outbox->progress()->isVisible());

        // Another entry meanwhile stacks no second page and leaves this one as it is.
        page.openRow(8001);
        QCOMPARE(page.navigator->depth(), 2);
        QCOMPARE(page.outboxPage(), outbox.data());
        QCOMPARE(outbox->reader()->entryId(), 8002);

        // Back closes the page and forgets it; an entry opened at once gets a page of its own.
        outbox->backButton()->click();
        QCOMPARE(page.navigator->depth(), 1);
        // Opened without letting the event loop run after Back, so the old page may not be deleted
        // yet. The screen must already have let go of it, or this entry would be ignored like the
        // one above.
        page.openRow(8001);
        QCOMPARE(page.navigator->depth(), 2);
        QVERIFY(page.outboxPage() && page.outboxPage() != outbox.data());
        QCOMPARE(page.outboxPage()->reader()->entryId(), 8001);
        QCOMPARE(page.screen->outboxRoute(), page.outboxPage());
        page.outboxPage()->backButton()->click();
        QTRY_VERIFY(!page.screen->outboxRoute());
        QTRY_VERIFY(page.screen->listShown() && page.screen->isVisible());
    }

    // The page follows the controller: its progress line while a change runs, and an action that
    // ends the entry closes the page once its request is done.
    void phonePageFollowsTheController() {
        HostedPage page(420, theme::Platform::Android);
        page.go(QStringLiteral("outbox"));
        page.openRow(8002);
        QPointer<MailOutboxPage> outbox = page.outboxPage();
        QVERIFY(outbox);
        QTRY_VERIFY(Page::action(outbox->reader(), QStringLiteral("Send now")));
        const QString path = QStringLiteral("/api/v1/mail/outbox/8002");
        // The delay leaves time to see the progress line and the disabled button before the reply
        // ends the entry.
        page.workspace.server.route("PATCH", path, FakeReply::json(Json::object()).delayed(400ms));
        Page::action(outbox->reader(), QStringLiteral("Send now"))->click();
        page.answer(true);
        QTRY_VERIFY(page.mail().busy());
        QVERIFY(outbox->progress()->isVisible());
        QVERIFY(!Page::action(outbox->reader(), QStringLiteral("Send now"))->isEnabled());
        // The page goes when the reply has come, not at the click: the checks above still found it
        // open.
        QTRY_COMPARE(page.navigator->depth(), 1);
        QTRY_VERIFY(!page.screen->outboxRoute());
        QCOMPARE(page.workspace.server.requests("PATCH", path).size(), 1);
        QTRY_VERIFY(!outbox);
    }

    void queuedDraftMovesBackToDrafts() {
        Page page;
        MailDraftStore &drafts = MailDraftStore::of(*page.session);
        // A draft with a queue_state is listed in the outbox, under "local:" and its local id,
        // though the server has no entry for it.
        wait(drafts.save(QStringLiteral("q1"), Json{{"local_id", "q1"}, {"mailbox_id", 1}, {"subject", "Offline note"},
                                                    {"to", "bo@example.org"}, {"queue_state", "blocked"},
                                                    {"queue_error", "The scheduled time passed while offline."},
                                                    {"updated_at", "2024-01-01T00:00:00Z"}}));
        page.go(QStringLiteral("outbox"));
        QTRY_VERIFY(page.screen->model().rowOf(QStringLiteral("local:q1")) >= 0);
        const Json record = page.screen->model().record(page.screen->model().rowOf(QStringLiteral("local:q1")));
        wait(page.screen->moveToDrafts(record));
        QCOMPARE(page.mail().view(), QStringLiteral("drafts"));
        const Json stored = wait(drafts.list());
        // Still one draft, now without its queue_state: it was changed in place, not copied, and
        // so no longer counts as queued.
        QCOMPARE(stored.size(), size_t(1));
        QVERIFY(!stored[0].contains("queue_state"));
    }
};

// Registers the class with the test runner. The moc include that follows is needed because a
// Q_OBJECT class is defined in this source file rather than in a header.
ORVEL_TEST(MailSendOutboxTest)
#include "mail_send_outbox_test.moc"
