/*
 * Runs the people dialogs against a fake workspace: a profile that can be walked up the reporting
 * line, a person picker and a presence editor, with a last test for the rows model on its own. A
 * dialog test opens the dialog, waits until it has loaded, acts on it and then checks what it
 * shows, returns or sent to the server. Where a dialog is opened through a function, the result of
 * that call is waited for after the dialog has been closed, because the callback passed in refers
 * to the test's locals.
 */
#include "core/base/query.h"
#include "core/people/json_rows_model.h"
#include "core/people/people_api.h"
#include "features/people/person_picker.h"
#include "features/people/person_profile.h"
#include "features/people/presence_editor.h"
#include "features/people/row_list.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>

using people_testing::Desk;
using people_testing::openDialog;
using namespace std::chrono_literals;

class PersonDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The profile walks up the reporting line and back; "Try again" never adds to the history.
    void profileWalksTheReportingLine() {
        Desk desk;
        auto showing = chat_people::showPerson(&desk.window, *desk.session, 3);
        PersonProfileDialog *profile = nullptr;
        QTRY_VERIFY((profile = openDialog<PersonProfileDialog>()));
        QCOMPARE(profile->objectName(), QStringLiteral("person-profile-panel"));
        QTRY_VERIFY(profile->loaded());
        QCOMPARE(profile->titleText()->text(), QStringLiteral("Alex Chen"));
        QVERIFY(profile->backButton()->isHidden());
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("person-profile"));
        auto *manager = profile->findChild<OrvelButton *>(QStringLiteral("profileManager"));
        QVERIFY(manager);
        QCOMPARE(manager->text(), QStringLiteral("Sam Rivera"));
        manager->click();
        QTRY_COMPARE(profile->titleText()->text(), QStringLiteral("Sam Rivera"));
        QTRY_VERIFY(profile->findChild<OrvelButton *>(QStringLiteral("profileManager")));
        profile->findChild<OrvelButton *>(QStringLiteral("profileManager"))->click();
        QTRY_COMPARE(profile->titleText()->text(), QStringLiteral("\u00c9lodie Durand"));
        // Holds the people left behind, oldest first, without the one on show: 3, then 2 while
        // Élodie is displayed. Back takes the last entry, so the walk returns through 2 to 3 and
        // leaves the list empty.
        QCOMPARE(profile->history(), (QList<int64_t>{3, 2}));
        profile->backButton()->click();
        QTRY_COMPARE(profile->titleText()->text(), QStringLiteral("Sam Rivera"));
        profile->backButton()->click();
        QTRY_COMPARE(profile->titleText()->text(), QStringLiteral("Alex Chen"));
        QVERIFY(profile->history().isEmpty());
        QVERIFY(profile->backButton()->isHidden());
        // Passing false loads a person without recording a step, so the history remains empty and
        // there is nothing to go back to.
        profile->load(3, false);
        QVERIFY(profile->history().isEmpty());
        profile->closeButton()->click();
        testing_support::wait(showing);
    }

    // "Message" closes the profile first, then hands the conversation on; the own profile has none.
    void profileMessageAndSelf() {
        Desk desk;
        QList<Json> chats;
        QPointer<PersonProfileDialog> seen;
        auto showing = chat_people::showPerson(&desk.window, *desk.session, 4, [&](const Json &conversation) {
            // A failed QVERIFY leaves the lambda only, before the conversation is added, so the
            // size check after the wait fails too.
            QVERIFY(!seen || !seen->isVisible());
            chats << conversation;
        });
        QTRY_VERIFY((seen = openDialog<PersonProfileDialog>()));
        QTRY_VERIFY(seen->loaded());
        QVERIFY(seen->messageButton()->isVisibleTo(seen));
        seen->messageButton()->click();
        testing_support::wait(showing);
        QCOMPARE(chats.size(), 1);
        QCOMPARE(JsonValues(chats.first()).number("id"), 107);

        auto own = chat_people::showPerson(&desk.window, *desk.session, 1);
        PersonProfileDialog *self = nullptr;
        QTRY_VERIFY((self = openDialog<PersonProfileDialog>()));
        QTRY_VERIFY(self->loaded());
        QVERIFY(!self->messageButton()->isVisibleTo(self));
        self->reject();
        testing_support::wait(own);
        // Nothing for an id below 1.
        testing_support::wait(chat_people::showPerson(&desk.window, *desk.session, 0));
    }

    // The picker searches at once with an empty query, then once 250 ms after the last keystroke,
    // form-encoded; a conversation's picker reads "users" of its candidates.
    void pickerSearches() {
        // The text is trimmed and then encoded: & becomes %26, + becomes %2B, # becomes %23 and
        // the inner space becomes +. Left as it is, a typed plus would be read back as a space.
        QCOMPARE(people_api::pickerPath(std::nullopt, QStringLiteral("  a&b+c #d ")),
                 QStringLiteral("/api/v1/chat/people?q=a%26b%2Bc+%23d"));
        QCOMPARE(people_api::pickerPath(103, QString()), QStringLiteral("/api/v1/chat/conversations/103/member-candidates?q="));
        Desk desk;
        auto choosing = chat_people::choosePerson(&desk.window, *desk.session, 103);
        PersonPickerDialog *picker = nullptr;
        QTRY_VERIFY((picker = openDialog<PersonPickerDialog>()));
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(picker->results()->rowCount(), 2); // Élodie and Marco are not in the product team
        const int before = desk.requests("GET", QStringLiteral("/api/v1/chat/conversations/103/member-candidates"));
        QTest::keyClicks(picker->input()->lineEdit(), QStringLiteral("mar"));
        // The manual clock has not moved between the three keystrokes, so one advance by the full
        // debounce time ends a single wait and sends a single request.
        desk.signedIn.clock.advance(std::chrono::milliseconds(PersonPickerDialog::kDebounceMs));
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(desk.requests("GET", QStringLiteral("/api/v1/chat/conversations/103/member-candidates")), before + 1);
        QCOMPARE(picker->results()->rowCount(), 1);
        const QModelIndex row = picker->list()->model()->index(0, 0);
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->visualRect(row).center());
        const std::optional<Json> chosen = testing_support::wait(choosing);
        QVERIFY(chosen);
        QCOMPARE(JsonValues(*chosen).text("name"), QStringLiteral("Marco Silva"));
    }

    // The presence editor loads the current presence; a save without a new clear-after choice keeps
    // the status's expiry instead of wiping it; 24 hours sends now plus a day in UTC.
    void presenceKeepsTheExpiry() {
        Desk desk;
        const QString expiry = QStringLiteral("2030-01-02T03:04:05.000Z");
        {
            // Stored through the client first, so the editor has an expiry to load; this is the
            // first of the three PUT requests counted at the end.
            const Json seed{{"choice", "away"}, {"status_text", "Lunch"}, {"status_emoji", "🍜"}, {"status_expires_at", expiry.toStdString()}};
            RequestOptions options{.method = QStringLiteral("PUT"), .body = seed};
            testing_support::wait(desk.session->client().request(QStringLiteral("/api/v1/chat/presence"), std::move(options)));
        }
        const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        // The editor takes the current time from this function, which fixes the 24-hour result
        // further down.
        auto *dialog = new PresenceEditorDialog(&desk.window, *desk.session, [now] { return now; });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // Before the current presence has arrived, a save could send values that were not read
        // yet, so the button is disabled.
        QVERIFY(!dialog->saveButton()->isEnabled());
        QTRY_VERIFY(!dialog->loading());
        QCOMPARE(dialog->choice(), QStringLiteral("away"));
        QCOMPARE(dialog->statusField()->text(), QStringLiteral("Lunch"));
        QCOMPARE(dialog->clearAfter(), presence_status::kKeep);
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("presence-editor"));
        dialog->setChoice(QStringLiteral("busy"));
        // Blanks alone count as no text and are sent as an empty string; the expiry still goes out
        // unchanged along with it.
        dialog->statusField()->setText(QStringLiteral("   "));
        // The dialog deletes itself on close, so the plain pointer may dangle afterwards; the
        // QPointer turns null and can still be tested.
        QPointer<PresenceEditorDialog> open(dialog);
        dialog->saveButton()->click();
        QTRY_VERIFY(!open || !open->isVisible());
        Json sent = desk.sent("PUT", QStringLiteral("/api/v1/chat/presence")).last().json;
        QCOMPARE(people_testing::dumped(sent["choice"]), people_testing::dumped(Json("busy")));
        QCOMPARE(people_testing::dumped(sent["status_text"]), people_testing::dumped(Json("")));
        QCOMPARE(people_testing::dumped(sent["status_expires_at"]), people_testing::dumped(Json(expiry.toStdString())));

        auto *again = new PresenceEditorDialog(&desk.window, *desk.session, [now] { return now; });
        again->setAttribute(Qt::WA_DeleteOnClose);
        again->show();
        QTRY_VERIFY(!again->loading());
        // Noon on 1 January 2026 UTC plus 24 hours gives 2026-01-02T12:00:00.000Z, which replaces
        // the 2030 expiry carried over so far.
        again->setClearAfter(24);
        again->saveButton()->click();
        QTRY_COMPARE(desk.requests("PUT", QStringLiteral("/api/v1/chat/presence")), 3);
        sent = desk.sent("PUT", QStringLiteral("/api/v1/chat/presence")).last().json;
        QCOMPARE(people_testing::dumped(sent["status_expires_at"]), people_testing::dumped(Json("2026-01-02T12:00:00.000Z")));
    }

    // A failed save keeps the dialog open with the server's message and the values entered.
    void presenceSaveFailure() {
        Desk desk;
        desk.workspace.server.route("PUT", "/api/v1/chat/presence", FakeReply::json({{"message", "Presence is read-only."}}, 422));
        auto *dialog = new PresenceEditorDialog(&desk.window, *desk.session);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QTRY_VERIFY(!dialog->loading());
        dialog->statusField()->setText(QStringLiteral("Writing"));
        dialog->saveButton()->click();
        QTRY_COMPARE(dialog->notice()->message(), QStringLiteral("Presence is read-only."));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->loading());
        QCOMPARE(dialog->statusField()->text(), QStringLiteral("Writing"));
        // reject() ends in QDialog::done(), which deletes a dialog with WA_DeleteOnClose, so the
        // pointer must not be used after this.
        dialog->reject();
    }

    // The rows model merges new lists without resets and keeps its contract.
    void rowsModelMerges() {
        JsonRowsModel model([](const Json &record) { return JsonRowsModel::Look{.title = JsonValues(record).text("name")}; });
        // Attached before the first rows arrive, so it follows the signals of both merges and
        // fails the test if the model breaks the item model rules.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(Json::parse(R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c"}])"));
        // Rows are matched by id: the new list puts 3 first, renames 1, drops 2 and adds 4. Of the
        // two rows with id 4 the first wins, which leaves c, A and d.
        model.setRows(Json::parse(R"([{"id":3,"name":"c"},{"id":1,"name":"A"},{"id":4,"name":"d"},{"id":4,"name":"dup"}])"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("c"));
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("A"));
        QCOMPARE(model.index(2).data().toString(), QStringLiteral("d"));
        QCOMPARE(resets.count(), 0);
    }
};

ORVEL_TEST(PersonDialogsTest)
#include "person_dialogs_test.moc"
