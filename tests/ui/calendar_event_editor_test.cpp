// The event editor as a user meets it from the calendar page, signed in as demo to the local test
// workspace (in Berlin's zone): a new event from the "Create" menu, a month cell and a dragged
// span; a meeting with a searched attendee and a checked room; an added attendee removed from its
// chip (its mark, Delete, "Remove attendee"); edits of the weekly series and of
// one occurrence; a save whose reply was lost ("Retry save" under the same Idempotency-Key, one
// event in the workspace); closing while that save is unconfirmed; a start in the hour the clocks
// skip; and bad input that stops the save with one line and keeps the form.

#include "calendar_event_fixture.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_records.h"
#include "event_write_routes.h"
#include "features/calendar/calendar_attendee_chip_delegate.h"
#include "features/calendar/calendar_month_view.h"
#include "features/calendar/calendar_time_grid.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>

using calendar_testing::CalendarPage;
using calendar_testing::clearAndType;
using calendar_testing::type;
using testing_support::wait;

namespace {

// A value that is not a string gives a null QString instead of a thrown type error, so a wrong
// type in a request body shows up as a failed comparison with the expected text.
QString text(const Json &value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

// Keys come back in the order the body holds them, and the tests compare the whole list. A key
// that is added, dropped or moved in a request therefore fails the test, which is how they prove
// that untouched fields are not sent.
QStringList keysOf(const Json &body) {
    QStringList keys;
    for (const auto &[key, value] : body.items()) keys.append(QString::fromStdString(key));
    return keys;
}

// The listed occurrence of the weekly series a week from tomorrow (a plain week, whatever the
// clocks do around it).
Json seriesOccurrence(CalendarScreen &screen) {
    // Goes through the listed entries in their order and returns the first match, so the result
    // depends on what the current view has loaded. A null Json means that nothing matched.
    for (const CalendarEntry &entry : screen.viewState().events.entries()) {
        // Only the start of the title is compared, so the lookup still works after a test renames
        // the series to "Berlin team sync (new room)". The start is tested before its date is
        // read, since an entry may have none.
        if (entry.title.startsWith(QLatin1String("Berlin team sync")) && entry.start && entry.start->date() >= QDate::currentDate()) {
            return entry.event;
        }
    }
    return Json();
}

} // namespace

// Each test, and each data row, builds its own CalendarPage with its own workspace, so events
// saved by one are not seen by the next. The tests share a pattern: open the editor, fill it in
// through its widgets, click save, wait until the page shows no editor, then read the request the
// workspace received. After that wait the editor pointer is not used again, because the editor
// goes away when it closes.
class CalendarEventEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The reminder column holds what the request must carry: a null Json for no reminder and 0 for
    // one at start time. The two must stay apart, as 0 is a real reminder.
    void createsFromEveryStart_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Json>("reminder");
        QTest::newRow("the Create menu: nine on the focused day") << "menu" << "New event" << 9 << 60 << Json();
        QTest::newRow("a new reminder: at start time") << "reminder" << "New reminder" << 9 << 60 << Json(0);
        QTest::newRow("a month cell: nine on that day") << "cell" << "New event" << 9 << 60 << Json();
        QTest::newRow("a dragged span: exactly the span") << "span" << "New event" << 14 << 90 << Json();
    }
    // Opens the editor in the row's way, checks the values it starts with, then saves with only a
    // title typed. The request therefore shows the defaults as they are sent.
    void createsFromEveryStart() {
        QFETCH(QString, from);
        QFETCH(QString, heading);
        QFETCH(int, startHour);
        QFETCH(int, minutes);
        QFETCH(Json, reminder);
        CalendarPage page;
        const QDate day = QDate::currentDate().addDays(1);
        if (from == QLatin1String("menu")) {
            // The menu entries take their day from the page's focused date, so it is set, and its
            // load finished, before the entry is triggered. The cell and span rows need neither,
            // as their signals carry the day.
            page.screen->setFocusDate(day);
            page.settle();
            page.create(QStringLiteral("New event"));
        } else if (from == QLatin1String("reminder")) {
            page.screen->setFocusDate(day);
            page.settle();
            page.create(QStringLiteral("New reminder"));
        } else if (from == QLatin1String("cell")) {
            Q_EMIT page.screen->monthView()->createOn(day);
        } else {
            // The grid's signal is emitted directly, so this row covers what the page does with a
            // span and not the mouse drag itself. 14:00 to 15:30 matches the row's start hour of
            // 14 and its 90 minutes.
            Q_EMIT page.screen->timeGrid()->createSpan(QDateTime(day, QTime(14, 0)), QDateTime(day, QTime(15, 30)));
        }
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->titleText(), heading);
        // The title field has the keyboard.
        QTRY_VERIFY(editor->titleInput()->field()->hasFocus());
        QCOMPARE(editor->form().start, QDateTime(day, QTime(startHour, 0)));
        // secsTo counts seconds: 60 minutes must give 3600, and the span's 90 must give 5400.
        QCOMPARE(editor->form().start.secsTo(editor->form().end), minutes * 60);
        QCOMPARE(editor->reminderChoice()->selectedLabel(),
                 reminder.is_null() ? QStringLiteral("No reminder") : QStringLiteral("At start time"));
        // The first writable calendar is chosen.
        QCOMPARE(editor->calendarChoice()->selectedLabel(), QStringLiteral("Personal"));
        type(editor->titleInput(), QStringLiteral("Quarterly planning"));
        editor->saveButton()->click();
        // The save runs through the event loop, so the test has to wait here. Looking for a
        // visible editor again, instead of asking the old pointer, is what makes the check valid
        // once the editor is gone.
        QTRY_VERIFY(!page.editor());
        const auto posts = page.requests("POST", QStringLiteral("/api/v1/meetings"));
        QCOMPARE(posts.size(), 1);
        const Json body = posts.first().json;
        QCOMPARE(text(body["title"]), QStringLiteral("Quarterly planning"));
        // The form holds local time and the request carries UTC. In Berlin nine in the morning is
        // sent as 08:00 in winter and 07:00 in summer, so the expected text is computed from the
        // day and not written out.
        QCOMPARE(text(body["starts_at"]), calendar_api::utcText(QDateTime(day, QTime(startHour, 0))));
        QCOMPARE_JSON(body["reminder_minutes"], reminder);
        QCOMPARE_JSON(body["invitee_ids"], Json::array());
        QVERIFY(!posts.first().header("Idempotency-Key").isEmpty());
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Event created."));
        page.settle();
        QTRY_COMPARE(page.listedTitled(QStringLiteral("Quarterly planning")), 1);
    }

    // Follows one meeting through search, room check and a change to all day, then saves once. The
    // room is checked while the event still has its morning hour, because the expected counts
    // belong to that time, and the switch to all day comes after.
    void schedulesAMeetingWithPeopleAndARoom() {
        CalendarPage page;
        const QDate day = QDate::currentDate().addDays(1);
        page.screen->setFocusDate(day);
        page.settle();
        page.create(QStringLiteral("Schedule meeting"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->titleText(), QStringLiteral("Schedule meeting"));
        QVERIFY(editor->meetingBox()->isChecked());
        type(editor->titleInput(), QStringLiteral("Hiring sync"));

        // One character asks nothing; the search waits for a pause of 250 ms in typing.
        QSignalSpy searched(editor, &CalendarEventEditor::searched);
        type(editor->attendeeInput(), QStringLiteral("s"));
        // The clock is moved by hand, so no real time passes. 300 ms is longer than the pause,
        // which shows that it is the length of the text that holds the search back here and not
        // the timer.
        page.signedIn.clock.advance(std::chrono::milliseconds(300));
        QCOMPARE(editor->searchRequests(), 0);
        type(editor->attendeeInput(), QStringLiteral("a"));
        page.signedIn.clock.advance(std::chrono::milliseconds(200));
        QCOMPARE(editor->searchRequests(), 0);
        type(editor->attendeeInput(), QStringLiteral("m"));
        // The letters add up in the field: "s", "sa", "sam". The 200 ms after "a" were too short,
        // and 250 ms counted from the "m" make a full pause, so one request goes out and it asks
        // for the whole "sam".
        page.signedIn.clock.advance(std::chrono::milliseconds(250));
        QTRY_COMPARE(searched.count(), 1);
        QCOMPARE(editor->searchRequests(), 1);
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/meetings/users")).last().queryItem(QStringLiteral("q")),
                 QStringLiteral("sam"));
        {
            // Only while the editor lives: it goes with its list when it closes.
            QAbstractItemModelTester tester(editor->searchResults()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            // Read without a further wait, so the editor has to fill the list before it emits
            // searched.
            QCOMPARE(editor->searchResults()->count(), 1);
            QCOMPARE(editor->searchResults()->item(0)->text(), QStringLiteral("Sam Rivera"));
            editor->pickResult(0);
        }
        QCOMPARE(editor->attendeeInput()->text(), QString());
        QCOMPARE(editor->attendeeChips()->count(), 1);
        QCOMPARE(editor->attendeeChips()->item(0)->text(), QStringLiteral("Sam Rivera"));

        // Nine in the morning: Summit is busy then and is only counted; the boardroom needs approval.
        editor->roomCheckButton()->click();
        QTRY_VERIFY(!editor->roomMessage().isEmpty());
        // The three available rooms are the three offered below after "No room". The busy one
        // appears in the count and not in the choice.
        QCOMPARE(editor->roomMessage(), QStringLiteral("3 available \u00b7 1 busy"));
        const auto rooms = page.requests("GET", QStringLiteral("/api/v1/meetings/rooms/availability"));
        // One person has been picked, and the query asks for a capacity of 1. The event is not
        // saved yet, so there is no event id to leave out of the check.
        QCOMPARE(rooms.last().queryItem(QStringLiteral("capacity")), QStringLiteral("1"));
        QVERIFY(!rooms.last().query.contains(QLatin1String("ignore_event_id")));
        QCOMPARE(calendar_testing::offered(editor->roomChoice()),
                 (QStringList{"No room", "Atlas", "Harbour boardroom \u00b7 approval required", "Focus booth"}));
        // The label must match in full, including the approval note, because choose compares whole
        // texts and returns false otherwise.
        QVERIFY(calendar_testing::choose(editor->roomChoice(), QStringLiteral("Harbour boardroom \u00b7 approval required")));
        QCOMPARE(editor->form().meetingRoomId, std::optional<int64_t>(2));
        // A new time drops the room message and any check still running.
        editor->allDayBox()->click();
        QVERIFY(editor->roomMessage().isEmpty());
        QCOMPARE(editor->form().start, day.startOfDay());
        // The end of an all-day event is exclusive: one day runs from its midnight to the next.
        // Taking startOfDay of the following date instead of adding 24 hours keeps this right on
        // days of 23 or 25 hours.
        QCOMPARE(editor->form().end, day.addDays(1).startOfDay());
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        const Json body = page.requests("POST", QStringLiteral("/api/v1/meetings")).last().json;
        QCOMPARE_JSON(body["is_meeting"], Json(true));
        QCOMPARE_JSON(body["entry_mode"], Json("waiting_room"));
        // This 2 is Sam's user id and the 2 below is the boardroom's id, two unrelated numbers.
        // The room id also shows that the switch to all day dropped the message but kept the
        // chosen room.
        QCOMPARE_JSON(body["invitee_ids"], Json::array({2}));
        QCOMPARE_JSON(body["meeting_room_id"], Json(2));
        QCOMPARE_JSON(body["all_day"], Json(true));
        // The server's note follows "Saved. ".
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Saved. Harbour boardroom needs approval; the booking is pending."));
    }

    // An attendee added in this editor is removed from their chip, by its mark or by picking the
    // chip and pressing Delete or "Remove attendee"; the meeting then invites nobody.
    void removesAnAddedAttendeeFromTheChip_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("the chip's mark") << QStringLiteral("mark");
        QTest::newRow("Delete on the picked chip") << QStringLiteral("Delete");
        QTest::newRow("Remove attendee") << QStringLiteral("Remove attendee");
    }
    // Adds Sam, removes the chip in the row's way and saves. The chip list, the form and the
    // request are each checked, since a chip could vanish from view while its person stayed in the
    // form.
    void removesAnAddedAttendeeFromTheChip() {
        QFETCH(QString, way);
        CalendarPage page;
        page.screen->setFocusDate(QDate::currentDate().addDays(1));
        page.settle();
        page.create(QStringLiteral("Schedule meeting"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        type(editor->titleInput(), QStringLiteral("Hiring sync"));
        QSignalSpy searched(editor, &CalendarEventEditor::searched);
        type(editor->attendeeInput(), QStringLiteral("sam"));
        page.signedIn.clock.advance(std::chrono::milliseconds(250));
        QTRY_COMPARE(searched.count(), 1);
        QCOMPARE(editor->searchResults()->count(), 1);
        editor->pickResult(0);
        QListWidget *chips = editor->attendeeChips();
        QCOMPARE(chips->count(), 1);
        const QModelIndex chip = chips->model()->index(0, 0);
        // The rectangle is empty until the list has laid out its items. The clicks below are
        // computed from it, so without this wait they could miss the chip.
        QTRY_VERIFY(!chips->visualRect(chip).isEmpty());
        const QRect placed = chips->visualRect(chip);
        const QRect mark = CalendarAttendeeChipDelegate::removeRect(placed);
        QVERIFY(CalendarAttendeeChipDelegate::showsRemove(chip, chips));
        QVERIFY(placed.contains(mark));
        if (way == QLatin1String("mark")) {
            // Mouse events go to the viewport, not to the list itself, and visualRect is in the
            // viewport's coordinates, so the point needs no conversion.
            QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, mark.center());
        } else {
            // A click on the name picks the chip and removes nothing.
            QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, QPoint(placed.left() + 12, placed.center().y()));
            QCOMPARE(chips->count(), 1);
            QCOMPARE(chips->currentRow(), 0);
            if (way == QLatin1String("Delete")) {
                QTest::keyClick(chips, Qt::Key_Delete);
            } else {
                auto *remove = editor->findChild<QAbstractButton *>(QStringLiteral("removeAttendee"));
                QVERIFY(remove->isEnabled());
                remove->click();
            }
        }
        QCOMPARE(chips->count(), 0);
        QVERIFY(editor->form().attendees.empty());
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/api/v1/meetings")).last().json["invitee_ids"], Json::array());
    }

    // Saves the same series three times: with Repeat untouched, with Repeat chosen again, and for
    // one occurrence only. The order matters, as the last step expects the title given in the
    // first. Each round waits for the page to reload, so that the next lookup reads the saved
    // state.
    void editsTheSeriesAndOneOccurrence() {
        CalendarPage page;
        page.screen->setView(CalendarView::Agenda);
        page.settle();
        const Json occurrence = seriesOccurrence(*page.screen);
        QVERIFY(!occurrence.is_null());

        // The whole series, Repeat untouched: no recurrence or reminder keys; the host stays and is
        // never an invitee.
        async::spawn(page.screen->edit({.event = occurrence, .scope = QStringLiteral("series")}));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->titleText(), QStringLiteral("Edit event"));
        QCOMPARE(editor->titleInput()->text(), QStringLiteral("Berlin team sync"));
        QCOMPARE(editor->form().attendees.size(), size_t(2));
        // Row 1 is the host and row 0 the person already invited. The form shows both, yet the
        // saved body lists only user 2, so the number of chips and of invitees differ by one.
        QVERIFY(!editor->form().removable(1));
        editor->attendeeChips()->setCurrentRow(0);
        QTest::keyClick(editor->attendeeChips(), Qt::Key_Delete);
        QCOMPARE(editor->attendeeChips()->count(), 2);
        // An attendee already invited has no remove mark: a click where it would be keeps them.
        const QModelIndex invited = editor->attendeeChips()->model()->index(0, 0);
        QTRY_VERIFY(!editor->attendeeChips()->visualRect(invited).isEmpty());
        QVERIFY(!CalendarAttendeeChipDelegate::showsRemove(invited, editor->attendeeChips()));
        QTest::mouseClick(editor->attendeeChips()->viewport(), Qt::LeftButton, {},
                          CalendarAttendeeChipDelegate::removeRect(editor->attendeeChips()->visualRect(invited)).center());
        QCOMPARE(editor->attendeeChips()->count(), 2);
        QVERIFY(!editor->repeatUntilInput()->isVisible());
        clearAndType(editor->titleInput(), QStringLiteral("Berlin team sync (new room)"));
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        // Every scope is written to the same path, the series' event 200. What tells an edit of
        // one occurrence from one of the series is the scope key, with occurrence_start beside it.
        Json body = page.requests("PUT", QStringLiteral("/api/v1/meetings/200")).last().json;
        QCOMPARE(keysOf(body), (QStringList{"title", "description", "location_text", "starts_at", "ends_at", "all_day", "calendar_id",
                                            "is_meeting", "entry_mode", "invitee_ids", "meeting_room_id", "scope"}));
        QCOMPARE_JSON(body["invitee_ids"], Json::array({2}));
        QCOMPARE_JSON(body["scope"], Json("series"));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Event updated."));
        page.settle();

        // Choosing Repeat again (the same kind) sends the recurrence as the form holds it.
        async::spawn(page.screen->edit({.event = seriesOccurrence(*page.screen), .scope = QStringLiteral("series")}));
        editor = page.openedEditor();
        QVERIFY(editor);
        // Picking the kind that is already set still counts as touching Repeat. That is what
        // brings the end field into view and the recurrence keys into the body.
        QVERIFY(calendar_testing::choose(editor->repeatChoice(), QStringLiteral("Weekly")));
        QVERIFY(editor->repeatUntilInput()->isVisible());
        QVERIFY(editor->dayChip(QDate::currentDate().addDays(1).dayOfWeek())->isChecked());
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        body = page.requests("PUT", QStringLiteral("/api/v1/meetings/200")).last().json;
        QCOMPARE_JSON(body["recurrence_kind"], Json("weekly"));
        // Qt numbers weekdays from 1 for Monday to 7 for Sunday, and the body uses the same
        // numbers. If tomorrow is a Wednesday, the list is [3].
        QCOMPARE_JSON(body["recurrence_days"], Json::array({QDate::currentDate().addDays(1).dayOfWeek()}));
        QVERIFY(body.contains("recurrence_until"));
        page.settle();

        // One occurrence: no calendar, meeting, repeat, reminder or attendee controls; the times,
        // texts and room with the scope keys; the others keep the series' title.
        const Json one = seriesOccurrence(*page.screen);
        async::spawn(page.screen->edit({.event = one, .scope = QStringLiteral("occurrence")}));
        editor = page.openedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->titleText(), QStringLiteral("Edit this occurrence"));
        QVERIFY(!editor->calendarChoice()->isVisible());
        QVERIFY(!editor->meetingBox()->isVisible());
        QVERIFY(!editor->attendeeInput()->isVisible());
        QVERIFY(!editor->reminderChoice()->isVisible());
        clearAndType(editor->titleInput(), QStringLiteral("Sync with the auditors"));
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        body = page.requests("PUT", QStringLiteral("/api/v1/meetings/200")).last().json;
        QCOMPARE(keysOf(body), (QStringList{"title", "description", "location_text", "starts_at", "ends_at", "all_day",
                                            "meeting_room_id", "scope", "occurrence_start"}));
        QCOMPARE_JSON(body["occurrence_start"], one["occurrence_start"]);
        page.settle();
        QTRY_COMPARE(page.listedTitled(QStringLiteral("Sync with the auditors")), 1);
        // More than one entry must keep the series' title, which shows that the edit split off a
        // single occurrence and did not rename the rest.
        QVERIFY(page.listedTitled(QStringLiteral("Berlin team sync (new room)")) > 1);
    }

    // Drops the reply to the first save, then retries from the locked form. Both requests must
    // have the same key and the same body, and the workspace must end up with one event and not
    // two.
    void lostReplyRetriesTheSameSave() {
        CalendarPage page;
        page.create(QStringLiteral("New event"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        type(editor->titleInput(), QStringLiteral("Budget review"));
        // The workspace does the next write and the client never hears of it.
        page.workspace.routes.armFault(QString::fromUtf8(event_write_routes::kDropReply));
        editor->saveButton()->click();
        QTRY_VERIFY(editor->uncertain());
        // Uncertain alone is not enough: the retry click below needs the first attempt to have
        // ended.
        QTRY_VERIFY(!editor->saving());
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Retry save"));
        QVERIFY(editor->error().endsWith(QLatin1String(" Retry without changing the form to confirm the same save.")));
        // The form is locked: nothing can change the body that is retried.
        QVERIFY(!editor->titleInput()->isEnabled());
        QVERIFY(!editor->startButton()->isEnabled());
        QVERIFY(editor->isVisible());
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        const auto posts = page.requests("POST", QStringLiteral("/api/v1/meetings"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[1].header("Idempotency-Key"), posts[0].header("Idempotency-Key"));
        QCOMPARE(posts[1].body, posts[0].body);
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Event created."));
        page.settle();
        QCOMPARE(page.listedTitled(QStringLiteral("Budget review")), 1);
    }

    // Tries both ways out of an unconfirmed save, Escape and the "Close" button. Either one must
    // ask first, and only confirming may close the editor.
    void closingAnUnconfirmedSaveWarns() {
        CalendarPage page;
        page.create(QStringLiteral("New event"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        type(editor->titleInput(), QStringLiteral("Offsite dinner"));
        page.workspace.routes.armFault(QString::fromUtf8(event_write_routes::kDropReply));
        editor->saveButton()->click();
        QTRY_VERIFY(editor->uncertain() && !editor->saving());
        // Escape asks first instead of trapping the user; keeping on editing keeps the editor.
        QTest::keyClick(ModalSheet::of(editor), Qt::Key_Escape);
        page.answer(QStringLiteral("closeUncertainDialog"), QStringLiteral("cancel"));
        // The first question has to be gone before the second is looked for. Both have the same
        // object name, so the search below could otherwise find the old one.
        QTRY_VERIFY(!page.dialog(QStringLiteral("closeUncertainDialog")));
        QVERIFY(page.editor());
        // "Close" (in place of Cancel) asks again; confirming closes without a result.
        QCOMPARE(editor->cancelButton()->text(), QStringLiteral("Close"));
        QVERIFY(editor->cancelButton()->isEnabled());
        editor->cancelButton()->click();
        // QTRY_VERIFY leaves its function with a plain return when it fails, which does not
        // compile in a lambda that returns a pointer. The inner void lambda takes that return, the
        // outer one then hands back null, and the check that follows stops the test.
        auto *question = [&]() -> ConfirmDialog * {
            ConfirmDialog *shown = nullptr;
            [&] { QTRY_VERIFY((shown = page.dialog<ConfirmDialog>(QStringLiteral("closeUncertainDialog"))) != nullptr); }();
            return shown;
        }();
        QVERIFY(question);
        QVERIFY(question->message().contains(QLatin1String("may have reached the workspace")));
        question->confirmButton()->click();
        QTRY_VERIFY(!page.editor());
        QVERIFY(page.snackBar().isEmpty());
        // The save did happen; the page learns of it at its next load.
        wait(page.screen->load());
        QCOMPARE(page.listedTitled(QStringLiteral("Offsite dinner")), 1);
    }

    // On 30 March 2025 Berlin's clocks go from 02:00 to 03:00. Read with the winter offset of one
    // hour, 02:30 is 01:30 UTC, which the summer clock shows as 03:30. The end, one hour later, is
    // 02:30 UTC or 04:30 local time.
    void aStartInTheSkippedHourMovesPastIt() {
        CalendarPage page;
        page.screen->setFocusDate(QDate(2025, 3, 29));
        page.settle();
        page.create(QStringLiteral("New event"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        editor->startButton()->click();
        QCalendarWidget *date = nullptr;
        // The calendar is looked up only while its dialog is visible, so a hidden leftover is not
        // taken for the open one. Confirming the date leads on to the time dialog, which is found
        // in the same way.
        QTRY_VERIFY((date = page.dialog<QDialog>(QStringLiteral("eventDateDialog")) ? page.window.findChild<QCalendarWidget *>(QStringLiteral("eventDate")) : nullptr) != nullptr);
        QCOMPARE(date->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(date->maximumDate(), QDate(2100, 1, 1));
        date->setSelectedDate(QDate(2025, 3, 30));
        page.answer(QStringLiteral("eventDateDialog"), QStringLiteral("confirm"));
        QTimeEdit *time = nullptr;
        QTRY_VERIFY((time = page.dialog<QDialog>(QStringLiteral("eventTimeDialog")) ? page.window.findChild<QTimeEdit *>(QStringLiteral("eventTime")) : nullptr) != nullptr);
        time->setTime(QTime(2, 30));
        page.answer(QStringLiteral("eventTimeDialog"), QStringLiteral("confirm"));
        // 02:30 does not exist that night: 03:30 summer time, and the form says so.
        QTRY_VERIFY(!editor->timeNote().isEmpty());
        // Compared in UTC, because the local reading alone would not show which offset was used.
        QCOMPARE(editor->form().start.toUTC(), QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC));
        QVERIFY(editor->timeNote().contains(QLatin1String("moved to 03:30")));
        QVERIFY(editor->startButton()->text().endsWith(QLatin1String("30 Mar 2025, 03:30")));
        QVERIFY(editor->findChild<QLabel *>(QStringLiteral("timeNote"))->isVisible());
        // The end kept the hour's length after the moved start.
        QCOMPARE(editor->form().end.toUTC(), QDateTime(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC));
        type(editor->titleInput(), QStringLiteral("Early start"));
        editor->saveButton()->click();
        QTRY_VERIFY(!page.editor());
        const Json body = page.requests("POST", QStringLiteral("/api/v1/meetings")).last().json;
        QCOMPARE_JSON(body["starts_at"], Json("2025-03-30T01:30:00.000Z"));
    }

    // An empty "until" leaves Repeat alone. The last two rows share one message for different
    // reasons: February has no 30th, while 2001-01-01 is a real date that lies before the event's
    // start. Both have a good title, so the message cannot come from the title check.
    void badInputKeepsTheForm_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("endBeforeStart");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("line");
        QTest::newRow("no title") << "  " << false << "" << "Enter an event title.";
        QTest::newRow("end before start") << "Review" << true << "" << "End must be after start.";
        QTest::newRow("repeat until the 30th of February")
            << "Review" << false << "2026-02-30" << "Recurrence end must be a valid date on or after the event start.";
        QTest::newRow("repeat until before the start")
            << "Review" << false << "2001-01-01" << "Recurrence end must be a valid date on or after the event start.";
    }
    // Fills the form with one mistake and tries to save. The location is typed only to have
    // something that would be lost if the form were reset.
    void badInputKeepsTheForm() {
        QFETCH(QString, title);
        QFETCH(bool, endBeforeStart);
        QFETCH(QString, until);
        QFETCH(QString, line);
        CalendarPage page;
        page.create(QStringLiteral("New event"));
        CalendarEventEditor *editor = page.openedEditor();
        QVERIFY(editor);
        type(editor->titleInput(), title);
        type(editor->locationInput(), QStringLiteral("Room 4"));
        if (!until.isEmpty()) {
            QVERIFY(calendar_testing::choose(editor->repeatChoice(), QStringLiteral("Daily")));
            type(editor->repeatUntilInput(), until);
        }
        if (endBeforeStart) {
            editor->endButton()->click();
            // The end is picked in two steps, date and then time. The date is confirmed unchanged,
            // so only the hour moves: 08:00 falls before a start at nine on the same day.
            page.answer(QStringLiteral("eventDateDialog"), QStringLiteral("confirm"));
            QTimeEdit *time = nullptr;
            QTRY_VERIFY((time = page.window.findChild<QTimeEdit *>(QStringLiteral("eventTime"))) != nullptr);
            time->setTime(QTime(8, 0));
            page.answer(QStringLiteral("eventTimeDialog"), QStringLiteral("confirm"));
            QTRY_VERIFY(editor->form().end < editor->form().start);
        }
        // Counts requests of every kind before the click. The same number afterwards proves that
        // the bad input was stopped in the editor and that nothing reached the workspace.
        const int sent = int(page.workspace.server.requests().size());
        editor->saveButton()->click();
        // Read right after the click without waiting, so the input must be checked before the save
        // does anything asynchronous.
        QCOMPARE(editor->error(), line);
        QVERIFY(editor->findChild<QLabel *>(QStringLiteral("editorError"))->isVisible());
        QVERIFY(page.editor());
        QCOMPARE(editor->locationInput()->text(), QStringLiteral("Room 4"));
        // The title must be exactly as typed. In the first row that is two spaces, so a blank
        // title is refused without being trimmed in the field.
        QCOMPARE(editor->titleInput()->text(), title);
        QVERIFY(editor->titleInput()->isEnabled());
        QCOMPARE(int(page.workspace.server.requests().size()), sent);
        // "Cancel" closes with nothing.
        editor->cancelButton()->click();
        QTRY_VERIFY(!page.editor());
        QVERIFY(page.snackBar().isEmpty());
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
ORVEL_TEST(CalendarEventEditorTest)
#include "calendar_event_editor_test.moc"
