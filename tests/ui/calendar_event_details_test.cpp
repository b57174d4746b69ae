// An event's details as a user meets them on the calendar page, signed in to the local test
// workspace: sam answers demo's invitation (Yes, Maybe, No; an answer whose reply was lost is
// confirmed by sending it again), demo cancels and deletes with the scope asked and confirmed,
// edits from the details in the side panel and in the narrow window's modal, sees no changes
// offered where the calendar is read-only, reads every text plain, shows attendees' pictures, and
// manages a meeting's external guests (invite, copy the join link, revoke).

#include "calendar_event_fixture.h"
#include "core/base/api.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_records.h"
#include "event_write_routes.h"
#include "features/calendar/calendar_guests.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/image_loader.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>

using calendar_testing::CalendarPage;
using calendar_testing::type;
using testing_support::wait;

namespace {

// The refusal expected both when answering an invitation and when revoking a guest. The
// comparisons are exact, so a change of wording in the application has to be made here too.
constexpr auto kGuardRefusal = "Retry the previous action before changing this request. Its result has not been confirmed.";

// The first listed event with this title (starting today or later for the series), or null.
Json listed(CalendarScreen &screen, const QString &title) {
    // Searches the entries the screen has loaded for its current view, so a test that needs other
    // days changes the view and settles first.
    for (const CalendarEntry &entry : screen.viewState().events.entries()) {
        if (entry.title != title) continue;
        // Skips occurrences of a series that have no start or began before today. An event that
        // does not repeat is taken whatever its date.
        if (JsonValues(entry.event).flag("is_recurring") && (!entry.start || entry.start->date() < QDate::currentDate())) continue;
        return entry.event;
    }
    // A null value, which callers can test with is_null() before using the event.
    return Json();
}

// Opens the event as a click on its chip does and waits for its details.
CalendarEventDetails *openDetails(CalendarPage &page, const Json &event) {
    // Starts the opening without waiting for it; the details appear on a later turn of the event
    // loop.
    async::spawn(page.screen->open(event));
    CalendarEventDetails *shown = nullptr;
    // The QTRY macros expand to a bare return on failure, so this one sits in a void lambda. After
    // a timeout the function returns null, which callers check with QVERIFY.
    [&] { QTRY_VERIFY_WITH_TIMEOUT((shown = page.details()) != nullptr, 5000); }();
    return shown;
}

// The names come in the order of the dialog's children, so comparing the list checks which buttons
// are offered and their order.
QStringList buttonsOf(QDialog *dialog) {
    QStringList names;
    for (OrvelButton *button : dialog->findChildren<OrvelButton *>()) names.append(button->objectName());
    return names;
}

} // namespace

class CalendarEventDetailsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void samAnswersAnInvitation() {
        CalendarPage page(QStringLiteral("sam"));
        CalendarEventDetails *details = openDetails(page, listed(*page.screen, QStringLiteral("Design review")));
        QVERIFY(details);
        // Invited, not yet answered: the three chips, none chosen.
        QVERIFY(details->answerChip(QStringLiteral("Yes")) && details->answerChip(QStringLiteral("Maybe")) &&
                details->answerChip(QStringLiteral("No")));
        QVERIFY(!details->answerChip(QStringLiteral("Maybe"))->isChecked());
        QVERIFY(!details->savedLabel()->isVisible());
        details->answerChip(QStringLiteral("Maybe"))->click();
        // The click sends the answer asynchronously, and the saved label appearing is the sign
        // that it went through. Only then are the chips and the request read.
        QTRY_VERIFY(details->savedLabel()->isVisible());
        QVERIFY(details->answerChip(QStringLiteral("Maybe"))->isChecked());
        QVERIFY(!details->answerChip(QStringLiteral("Yes"))->isChecked());
        const auto answers = page.requests("POST", QStringLiteral("/api/v1/meetings/101/respond"));
        QCOMPARE(answers.size(), 1);
        // The chip's word is not what is sent: "Maybe" goes out as "tentative", and "No" is later
        // read back as "declined".
        QCOMPARE_JSON(answers.first().json, (Json{{"response", "tentative"}}));

        // A lost reply: another answer is refused until the same one is confirmed.
        page.workspace.routes.armFault(QString::fromUtf8(event_write_routes::kDropReply));
        details->answerChip(QStringLiteral("No"))->click();
        // Both conditions are needed: the request must have ended, and it must have ended with an
        // error.
        QTRY_VERIFY(!details->busy() && !details->error().isEmpty());
        QVERIFY(details->errorLabel()->isVisible());
        details->answerChip(QStringLiteral("Yes"))->click();
        QTRY_COMPARE(details->error(), QString::fromUtf8(kGuardRefusal));
        details->answerChip(QStringLiteral("No"))->click();
        QTRY_COMPARE(details->answer(), QStringLiteral("declined"));
        QVERIFY(details->error().isEmpty());
        const auto later = page.requests("POST", QStringLiteral("/api/v1/meetings/101/respond"));
        // Three requests for four clicks: Maybe, the No whose reply was lost, and the No sent
        // again. The refused Yes never reached the server.
        QCOMPARE(later.size(), 3);
        // The repeat carries the key of the lost attempt, which lets the server recognise it as
        // the same action rather than a second one.
        QCOMPARE(later[2].header("Idempotency-Key"), later[1].header("Idempotency-Key"));
        // The organiser reads sam's answer.
        const Json detail = wait(CalendarApi(page.session->client()).detail(101));
        QCOMPARE_JSON(detail["participants"][1]["response"], Json("declined"));
    }

    void noQuestionWithoutAnInvitation() {
        CalendarPage page;
        CalendarEventDetails *details = openDetails(page, listed(*page.screen, QStringLiteral("Roadmap draft")));
        QVERIFY(details);
        // Without an invitation the chips and the saved label do not exist at all, while an
        // unanswered invitation has the label, hidden.
        QVERIFY(!details->answerChip(QStringLiteral("Yes")));
        QVERIFY(!details->savedLabel());
        QVERIFY(details->editButton() && details->cancelButton() && details->deleteButton());
        // A meeting in a calendar demo may only read: joinable, but no changes offered.
        details = openDetails(page, listed(*page.screen, QStringLiteral("All hands")));
        // openDetails() returns as soon as any details are shown, which may be those of the event
        // opened before. Waiting for the id and then fetching the pointer again makes sure the
        // checks read the new event.
        QTRY_VERIFY(page.details() && page.details()->event()["id"] == 110);
        details = page.details();
        QVERIFY(!details->canEdit());
        QVERIFY(!details->editButton() && !details->deleteButton() && !details->guestsButton());
        // Joining stays available without edit rights; the page counts the joins it is asked for.
        details->joinButton()->click();
        QTRY_COMPARE(page.joins, 1);
    }

    void readsEveryTextPlain() {
        CalendarPage page;
        // The agenda starting two days back has to be loaded before the lookups below, since
        // listed() finds only loaded entries.
        page.screen->setView(CalendarView::Agenda);
        page.screen->setFocusDate(QDate::currentDate().addDays(-2));
        page.settle();
        CalendarEventDetails *details = openDetails(page, listed(*page.screen, QStringLiteral("<b>Bold</b> & <i>rich</i> <img src=x> title")));
        QVERIFY(details);
        auto *title = details->findChild<QLabel *>(QStringLiteral("eventTitle"));
        QCOMPARE(title->text(), QStringLiteral("<b>Bold</b> & <i>rich</i> <img src=x> title"));
        // Covers each label in the details, not just the title, because any text from an event
        // could hold tags. Empty labels are skipped as they have nothing to render.
        for (QLabel *label : details->findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // An event without an end: the start and the dash alone.
        details = openDetails(page, listed(*page.screen, QStringLiteral("Quick sync")));
        // Waits for the new event, as the previous details may still be the ones shown.
        QTRY_VERIFY(page.details() && page.details()->event()["id"] == 105);
        // The expected text ends with the dash and a space, so nothing is put where the end time
        // would be.
        QVERIFY(page.details()->timeText().endsWith(QStringLiteral("15:00 \u2013 ")));
        // Answers written with underscores read as words.
        details = openDetails(page, listed(*page.screen, QStringLiteral("Design review")));
        QTRY_VERIFY(page.details() && page.details()->event()["id"] == 101);
        {
            // The tester checks the list's model and reports a broken rule as a test failure. The
            // block ends its life before the details can be replaced.
            QAbstractItemModelTester tester(page.details()->attendeeList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QCOMPARE(page.details()->attendeeList()->count(), 2);
            // The name and the response are two lines of one item; the stored "needs_action" loses
            // its underscore.
            QCOMPARE(page.details()->attendeeList()->item(1)->text(), QStringLiteral("Sam Rivera\nneeds action"));
        }
    }

    // Each attendee's picture ("avatar_url") takes the place of their initials once it loaded; a
    // picture that fails to load, or none, leaves the initials.
    void attendeesShowTheirPictures() {
        struct Pictures : ImageLoader {
            QStringList asked;
            QCoro::Task<QImage> load(QString address, int) override {
                // Records the request before anything can fail, so the failing picture is counted
                // as asked for too.
                asked << address;
                // Finishing on a later turn makes the picture arrive after the details are built,
                // as a real download would.
                co_await async::nextTurn();
                if (!address.endsWith(QLatin1String("sam.png"))) throw std::runtime_error("not found");
                QImage picture(32, 32, QImage::Format_ARGB32);
                picture.fill(Qt::darkCyan);
                co_return picture;
            }
        } pictures;
        image_loader::setDefaultLoader(&pictures);
        // The default loader is global and points at a local object. Locals are destroyed in
        // reverse order, so the details and the page go first, then this guard clears the pointer,
        // and the loader itself goes last.
        const auto reset = qScopeGuard([] { image_loader::setDefaultLoader(nullptr); });
        CalendarPage page;
        Json event = listed(*page.screen, QStringLiteral("Design review"));
        QVERIFY(!event.is_null());
        // Changes this copy of the event and nothing on the server. The three rows are no picture,
        // one that loads and one that fails.
        event["participants"] = Json::array({{{"name", "Demo User"}, {"avatar_url", nullptr}, {"response", "accepted"}},
                                             {{"name", "Sam Rivera"}, {"avatar_url", "/p/sam.png"}, {"response", "accepted"}},
                                             {{"name", "Lina Park"}, {"avatar_url", "/p/gone.png"}, {"response", "declined"}}});
        // Built directly from the changed event rather than opened through the screen, so the
        // participants above are the ones shown.
        CalendarEventDetails details(*page.session, event, Json::array(), {});
        QListWidget *list = details.attendeeList();
        // Samples the middle of the row's icon. Taking half of the image's real size keeps the
        // point central on a high-density screen too.
        const auto centre = [list](int row) {
            const QImage icon = list->item(row)->icon().pixmap(26, 26).toImage();
            return icon.pixelColor(icon.width() / 2, icon.height() / 2);
        };
        QTRY_COMPARE(centre(1), QColor(Qt::darkCyan));
        // The null address asks for nothing, and the other two are asked for once, in row order.
        QCOMPARE(pictures.asked, (QStringList{"/p/sam.png", "/p/gone.png"}));
        QVERIFY(centre(0) != QColor(Qt::darkCyan));
        QVERIFY(centre(2) != QColor(Qt::darkCyan));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Sam Rivera\naccepted"));
    }

    // Deleting is a DELETE on the meeting, cancelling a POST to its cancel path. The message names
    // the event, then the scope, and for a cancellation also what happens to attendees and room.
    void removesWithTheScopeAsked_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("scope");  // the scope question's answer, "" when none is asked
        QTest::addColumn<QString>("confirm"); // "confirm" or "cancel" (Keep event)
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gone");
        QTest::newRow("delete one occurrence of the series")
            << "Berlin team sync" << false << "occurrence" << "confirm" << "Berlin team sync\nOnly this occurrence"
            << QByteArray("DELETE") << "/api/v1/meetings/200" << true;
        QTest::newRow("cancel the whole series")
            << "Berlin team sync" << true << "series" << "confirm"
            << "Berlin team sync\nEntire series\nAttendees will be notified and the room released." << QByteArray("POST")
            << "/api/v1/meetings/200/cancel" << true;
        QTest::newRow("delete an event that does not repeat: no scope question")
            << "Coffee with Sam" << false << "" << "confirm" << "Coffee with Sam\nThis event" << QByteArray("DELETE")
            << "/api/v1/meetings/103" << true;
        // Method and path are empty because declining the confirmation must send nothing.
        QTest::newRow("keep the event") << "Coffee with Sam" << true << "" << "cancel"
                                        << "Coffee with Sam\nThis event\nAttendees will be notified and the room released."
                                        << QByteArray() << "" << false;
    }
    void removesWithTheScopeAsked() {
        QFETCH(QString, title);
        QFETCH(bool, cancel);
        QFETCH(QString, scope);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, gone);
        CalendarPage page;
        page.screen->setView(CalendarView::Agenda);
        page.settle();
        const Json event = listed(*page.screen, title);
        QVERIFY(!event.is_null());
        CalendarEventDetails *details = openDetails(page, event);
        QVERIFY(details);
        // Counted after the details are open and before the click, so requests from loading the
        // page do not blur the check that keeping the event sends none.
        const int before = int(page.workspace.server.requests().size());
        (cancel ? details->cancelButton() : details->deleteButton())->click();
        // An empty scope means the event does not repeat, so the confirmation has to come without
        // this question first.
        if (!scope.isEmpty()) {
            QDialog *question = nullptr;
            // The assignment inside the condition leaves the dialog found by the last try in the
            // pointer.
            QTRY_VERIFY((question = page.dialog(QStringLiteral("scopeDialog"))) != nullptr);
            QCOMPARE(question->findChild<QLabel *>()->text(),
                     (cancel ? QStringLiteral("Cancel") : QStringLiteral("Delete")) + QStringLiteral(" recurring event"));
            QCOMPARE(buttonsOf(question), (QStringList{"cancel", "occurrence", "series"}));
            page.answer(QStringLiteral("scopeDialog"), scope);
        }
        ConfirmDialog *sure = nullptr;
        QTRY_VERIFY((sure = page.dialog<ConfirmDialog>(QStringLiteral("removeEventDialog"))) != nullptr);
        QCOMPARE(sure->title(), cancel ? QStringLiteral("Cancel event?") : QStringLiteral("Delete event?"));
        QCOMPARE(sure->message(), message);
        QCOMPARE(sure->cancelButton()->text(), QStringLiteral("Keep event"));
        // The button that keeps the event has the same words in both cases, while the confirming
        // one names the action.
        QCOMPARE(sure->confirmButton()->text(), cancel ? QStringLiteral("Cancel event") : QStringLiteral("Delete"));
        (confirm == QLatin1String("confirm") ? sure->confirmButton() : sure->cancelButton())->click();
        if (!gone) {
            QTRY_VERIFY(!page.dialog<ConfirmDialog>(QStringLiteral("removeEventDialog")));
            // Not one request was made between the click and the refusal, and the details stay
            // open.
            QCOMPARE(int(page.workspace.server.requests().size()), before);
            QVERIFY(page.details());
            return;
        }
        // Removed: the panel closes and the page loads again.
        QTRY_VERIFY(!page.screen->selected());
        // The reload has to finish before the entries are searched at the end, or the old list
        // would be read.
        page.settle();
        const auto sent = page.requests(method, path);
        QCOMPARE(sent.size(), 1);
        if (method == "DELETE") {
            QCOMPARE_JSON(sent.first().json, Json::object());
            // The scope travels in the query. An event that does not repeat sends "series",
            // although no question was asked.
            QCOMPARE(sent.first().queryItem(QStringLiteral("scope")), scope.isEmpty() ? QStringLiteral("series") : scope);
            if (scope == QLatin1String("occurrence")) {
                const QString start = JsonValues(event).text("occurrence_start");
                // An occurrence also needs its start, which tells it from the others of the
                // series. The expected value comes from the same query builder, with section()
                // keeping the part after the question mark.
                QCOMPARE(sent.first().query, CalendarApi::query(QString(), {{"scope", "occurrence"}, {"occurrence_start", start}})
                                                 .section(QLatin1Char('?'), 1));
                // Colons in the start time have to be escaped, so a time such as 09:00 is sent as
                // 09%3A00.
                QVERIFY(sent.first().query.contains(QLatin1String("%3A")));
            }
        } else {
            // Cancelling sends its scope in the JSON body instead of the query.
            QCOMPARE_JSON(sent.first().json, (Json{{"scope", "series"}}));
        }
        bool still = false;
        for (const CalendarEntry &entry : page.screen->viewState().events.entries()) {
            // Compared by key and not by title, since other occurrences with the same title may
            // stay listed after one is deleted.
            still = still || calendar::eventKey(entry.event) == calendar::eventKey(event);
        }
        QVERIFY(!still);
    }

    void scopeWithoutAnOccurrenceStart() {
        CalendarPage page;
        Json series = wait(CalendarApi(page.session->client()).detail(200));
        // Without a start there is no way to say which occurrence is meant, so the question must
        // offer the whole series alone.
        series.erase("occurrence_start");
        CalendarEventDetails *details = openDetails(page, series);
        QVERIFY(details);
        const int before = int(page.workspace.server.requests().size());
        details->deleteButton()->click();
        QDialog *question = nullptr;
        QTRY_VERIFY((question = page.dialog(QStringLiteral("scopeDialog"))) != nullptr);
        QCOMPARE(buttonsOf(question), (QStringList{"cancel", "series"}));
        page.answer(QStringLiteral("scopeDialog"), QStringLiteral("cancel"));
        QTRY_VERIFY(!page.dialog(QStringLiteral("scopeDialog")));
        // Cancelling the scope question ends the removal: no confirmation follows and no request
        // is sent.
        QVERIFY(!page.dialog<ConfirmDialog>(QStringLiteral("removeEventDialog")));
        QCOMPARE(int(page.workspace.server.requests().size()), before);
    }

    // The two widths lie on either side of 1180, from which the details take the side panel
    // instead of a modal.
    void editsFromThePanelAndTheModal_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("side panel, 1300 wide") << 1300;
        QTest::newRow("modal, 1100 wide") << 1100;
    }
    void editsFromThePanelAndTheModal() {
        QFETCH(int, width);
        CalendarPage page(QStringLiteral("demo"), width);
        page.screen->setView(CalendarView::Agenda);
        page.settle();
        CalendarEventDetails *details = openDetails(page, listed(*page.screen, QStringLiteral("Berlin team sync")));
        QVERIFY(details);
        QCOMPARE(page.screen->panelShown(), width >= 1180);
        // The opposite of the check above, so the details are in exactly one of the two places at
        // either width.
        QCOMPARE(navigation::insideModal(details), width < 1180);
        details->editButton()->click();
        // For a series the scope is asked before the editor opens, and the answer decides the
        // editor's title.
        page.answer(QStringLiteral("scopeDialog"), QStringLiteral("occurrence"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->titleText(), QStringLiteral("Edit this occurrence"));
        // The details' modal closed before the editor opened.
        QTRY_VERIFY(!page.details() || width >= 1180);
        // Leaves the editor without saving, so the event is not changed.
        editor->cancelButton()->click();
        QTRY_VERIFY(!page.editor());
    }

    void managesExternalGuests() {
        CalendarPage page;
        CalendarEventDetails *details = openDetails(page, listed(*page.screen, QStringLiteral("Design review")));
        QVERIFY(details);
        QVERIFY(details->guestsButton());
        details->guestsButton()->click();
        CalendarGuests *guests = nullptr;
        // The guests' view may exist before it is shown, so both are awaited.
        QTRY_VERIFY((guests = page.window.findChild<CalendarGuests *>()) != nullptr && guests->isVisible());
        // Focus moves to the name field on its own after opening. Typing waits for it, so that a
        // late focus change cannot interfere.
        QTRY_VERIFY(guests->nameInput()->field()->hasFocus());
        // Held by pointer so that it can be destroyed before the modal, and with it the watched
        // model, goes away.
        auto tester = std::make_unique<QAbstractItemModelTester>(guests->guestList()->model(),
                                                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString path = QStringLiteral("/api/v1/meetings/101/guests");
        QTRY_COMPARE(page.requests("GET", path).size(), 1);

        // A name of blanks sends nothing and says nothing.
        type(guests->nameInput(), QStringLiteral("   "));
        guests->inviteButton()->click();
        QCOMPARE(page.requests("POST", path).size(), 0);
        QVERIFY(guests->error().isEmpty());

        // Surrounding blanks are removed from the name, and an email of blanks is sent as null
        // rather than as an empty string.
        calendar_testing::clearAndType(guests->nameInput(), QStringLiteral("  Ana Ruiz "));
        type(guests->emailInput(), QStringLiteral("   "));
        guests->inviteButton()->click();
        QTRY_COMPARE(guests->guestList()->count(), 1);
        QCOMPARE_JSON(page.requests("POST", path).last().json, (Json{{"name", "Ana Ruiz"}, {"email", nullptr}}));
        // Both inputs are emptied after a confirmed invitation, ready for the next guest.
        QCOMPARE(guests->nameInput()->text(), QString());
        QCOMPARE(guests->emailInput()->text(), QString());
        auto *link = guests->guestList()->findChild<QLabel *>(QStringLiteral("joinLink"));
        QVERIFY(link);
        const QString url = JsonValues(guests->guests()[0]).text("join_url");
        // The join link points at the workspace the page is signed in to.
        QVERIFY(url.startsWith(page.workspace.base()));
        QCOMPARE(link->text(), url);
        // The address is shown as plain text that can be selected and does not open by itself; the
        // copy button puts the same text on the clipboard.
        QCOMPARE(link->textFormat(), Qt::PlainText);
        QVERIFY(!link->openExternalLinks());
        QVERIFY(link->textInteractionFlags() & Qt::TextSelectableByMouse);
        guests->guestList()->findChild<QAbstractButton *>(QStringLiteral("copyLink"))->click();
        QCOMPARE(QApplication::clipboard()->text(), url);

        // A lost reply: revoking is refused until the same invitation is confirmed.
        page.workspace.routes.armFault(QString::fromUtf8(event_write_routes::kDropReply));
        type(guests->nameInput(), QStringLiteral("Bo Lind"));
        type(guests->emailInput(), QStringLiteral("bo@example.org"));
        guests->inviteButton()->click();
        QTRY_VERIFY(!guests->busy() && !guests->error().isEmpty());
        // After the lost reply the inputs keep their text, so the same invitation can be sent
        // again, and the list does not yet show a guest who is not confirmed.
        QCOMPARE(guests->nameInput()->text(), QStringLiteral("Bo Lind"));
        QCOMPARE(guests->guestList()->count(), 1);
        // The list still holds one guest, Ana Ruiz, so this is her button. The refusal leaves her
        // in place, as the count of 2 below shows.
        guests->guestList()->findChild<QAbstractButton *>(QStringLiteral("revokeGuest"))->click();
        QTRY_COMPARE(guests->error(), QString::fromUtf8(kGuardRefusal));
        guests->inviteButton()->click();
        QTRY_COMPARE(guests->guestList()->count(), 2);
        const auto invites = page.requests("POST", path);
        // Ana Ruiz, Bo Lind with the lost reply, and Bo Lind again. The name of blanks added none.
        QCOMPARE(invites.size(), 3);
        // The same key on both attempts marks them as one invitation, and the list ends with two
        // guests, not three.
        QCOMPARE(invites[2].header("Idempotency-Key"), invites[1].header("Idempotency-Key"));

        // Revoking: DELETE with {} as a JSON body, no question asked.
        const auto buttons = guests->guestList()->findChildren<QAbstractButton *>(QStringLiteral("revokeGuest"));
        QCOMPARE(buttons.size(), 2);
        // Goes through the widget of row 0 to be sure of pressing the first guest's button, now
        // that there are two.
        guests->guestList()->itemWidget(guests->guestList()->item(0))->findChild<QAbstractButton *>(QStringLiteral("revokeGuest"))->click();
        QTRY_COMPARE(guests->guestList()->count(), 1);
        // Exactly one request for guest 1: the revocation refused earlier was not sent.
        const auto revoked = page.requests("DELETE", path + QStringLiteral("/1"));
        QCOMPARE(revoked.size(), 1);
        // The raw bytes are compared, since an empty body and an empty object are different things
        // on the wire.
        QCOMPARE(revoked.first().body, QByteArray("{}"));
        QVERIFY(revoked.first().header("Content-Type").startsWith("application/json"));
        QCOMPARE(JsonValues(guests->guests()[0]).text("name"), QStringLiteral("Bo Lind"));
        // Escape closes the guests' modal (and its list goes with it).
        tester.reset();
        // The key goes to the sheet that holds the guests' view, as that is what closes.
        QTest::keyClick(ModalSheet::of(guests), Qt::Key_Escape);
        QTRY_VERIFY(!page.window.findChild<CalendarGuests *>());
    }
};

ORVEL_TEST(CalendarEventDetailsTest)
#include "calendar_event_details_test.moc"
