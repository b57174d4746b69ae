/*
 * Exercises creating, editing, browsing and leaving groups through the real dialogs against a fake
 * workspace server. A test typically builds a Desk, starts a dialog as a coroutine, polls until
 * its widget appears, acts on it as a user would, and then awaits the coroutine for the result.
 * Checks are made on both sides: what the widgets show, and which requests the server received
 * with what body. A dialog's task has to be awaited after the dialog closes, because its result
 * arrives there. The member menu is the exception, tested as a plain function without a desk.
 */
#include "core/chat/chat_groups.h"
#include "core/people/json_rows_model.h"
#include "features/chat/chat_pane.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/people/groups.h"
#include "features/people/people_screen.h"
#include "features/people/person_picker.h"
#include "features/people/row_list.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/upload_progress.h"

#include <QLineEdit>
#include <QTemporaryDir>

using people_testing::Desk;
using people_testing::openDialog;

namespace {

// The people screen in a modal over the desk, as the main window opens it.
struct Directory {
    // Held by reference, so the Desk must be declared before the Directory and outlive it.
    Desk &desk;
    // Completes when the modal closes, carrying what the screen closed with. While it is not
    // ready, the screen is still open.
    QCoro::Task<std::any> closed;
    // Null until find() has met a visible people screen.
    PeopleScreen *screen = nullptr;

    // The modal opens during construction, but its screen may appear and load later, so tests poll
    // find() before they touch it.
    explicit Directory(Desk &on)
        : desk(on), closed(navigation::showOrvelModalAny(&on.window, [&on] { return new PeopleScreen(*on.session); },
                                                        {.width = 920, .height = 660})) {}
    // Made for polling: looks through all top-level windows, as the modal need not sit inside the
    // desk's own. It remembers the screen as soon as it is visible but answers true only once
    // loading is over, when the rows can be relied on.
    bool find() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *found = top->findChild<PeopleScreen *>(); found && found->isVisible()) screen = found;
        }
        return screen && !screen->loading();
    }
    // Clicks the first row with this title, through the list's viewport as a mouse would, so
    // selection runs its normal path. The row must be in view for the click to land.
    void choose(const QString &name) {
        JsonRowsModel *people = screen->people();
        for (int row = 0; row < people->rowCount(); ++row) {
            if (people->lookAt(row).title != name) continue;
            QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->list()->visualRect(people->index(row)).center());
            return;
        }
        // QFAIL marks the test as failed and returns from this helper only; the calling test goes
        // on to its next line.
        QFAIL(qPrintable(QStringLiteral("nobody named ") + name));
    }
};

// Asks the server anew on each call, so it serves both to feed a dialog and to check what the
// server holds after a change.
Json groupOf(Desk &desk, int64_t id) {
    const Json reply = testing_support::wait(desk.session->client().request(chat_groups::conversationPath(id)));
    return JsonValues(reply).obj("conversation");
}

} // namespace

// Each test that needs a server builds its own Desk, so requests counted in one test are not mixed
// with those of another.
class GroupsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A group is created with its members in the order chosen; the signed-in user is not offered;
    // a blank name is refused without a request; the screen closes with the new conversation.
    void createGroupFromTheDirectory() {
        Desk desk;
        Directory directory(desk);
        QTRY_VERIFY(directory.find());
        PeopleScreen *screen = directory.screen;
        QCOMPARE(screen->people()->rowCount(), 6);
        // The signed-in user's own row comes first, and it is the one that group mode drops: six
        // rows become five.
        QCOMPARE(screen->people()->lookAt(0).subtitle, QStringLiteral("Notes to self"));
        screen->groupSegment()->click();
        QCOMPARE(screen->people()->rowCount(), 5);
        QCOMPARE(screen->selectionText(), QStringLiteral("0 people selected"));
        directory.choose(QStringLiteral("Lina Park"));
        QCOMPARE(screen->selectionText(), QStringLiteral("1 person selected"));
        directory.choose(QStringLiteral("Sam Rivera"));
        // Switching modes keeps the selection.
        screen->conversationSegment()->click();
        screen->groupSegment()->click();
        // The ids stand in the order of the clicks, Lina (4) before Sam (2), not sorted. The same
        // order is expected in the request further down.
        QCOMPARE(screen->selectedIds(), (QList<int64_t>{4, 2}));
        screen->nameField()->setText(QStringLiteral("   "));
        screen->createButton()->click();
        QCOMPARE(screen->error(), QStringLiteral("Enter a group name."));
        // Counted before the valid attempt, so a request sent for the blank name would show up
        // here.
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/channels")), 0);
        // Spaces around the name are to be trimmed, and a topic of spaces only is to be sent as an
        // empty string, as the body checked below shows.
        screen->nameField()->setText(QStringLiteral(" Launch crew "));
        screen->topicField()->setText(QStringLiteral("   "));
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("people-group-mode"));
        screen->createButton()->click();
        const std::any result = testing_support::wait(directory.closed);
        // The pointer form of any_cast gives null when the result holds another type or nothing,
        // so the test reports a failure instead of throwing.
        const Json *conversation = std::any_cast<Json>(&result);
        QVERIFY(conversation);
        QCOMPARE(JsonValues(*conversation).text("title"), QStringLiteral("Launch crew"));
        const Json body = desk.sent("POST", QStringLiteral("/api/v1/chat/channels")).first().json;
        // Both sides go through the same dump, so the comparison is of written JSON and a mismatch
        // prints readable text.
        QCOMPARE(people_testing::dumped(body), people_testing::dumped(Json::parse(R"({"name":"Launch crew","topic":"","visibility":"private","member_ids":[4,2]})")));
        // The new group is in the creator's inbox and in its members'.
        const Json inbox = testing_support::wait(desk.session->client().request(QStringLiteral("/api/v1/chat/conversations")));
        // The inbox is requested from the server again, and the new group is expected at its top.
        QCOMPARE(JsonValues(JsonValues(inbox).list("conversations").at(0)).text("title"), QStringLiteral("Launch crew"));
    }

    // When the server refuses the direct conversation or the new group, the screen stays open with
    // the server's line, no longer busy, its choices kept, ready to try again.
    void refusedConversationStaysOnTheScreen_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("path");
        QTest::newRow("direct") << false << QStringLiteral("/api/v1/chat/conversations/direct");
        QTest::newRow("group") << true << QStringLiteral("/api/v1/chat/channels");
    }
    void refusedConversationStaysOnTheScreen() {
        QFETCH(bool, group);
        QFETCH(QString, path);
        Desk desk;
        // Put over the desk's normal answer before the screen opens, so the first attempt already
        // meets the refusal.
        desk.workspace.server.route("POST", path, FakeReply::json({{"message", "Not now."}}, 422));
        Directory directory(desk);
        QTRY_VERIFY(directory.find());
        PeopleScreen *screen = directory.screen;
        if (group) {
            screen->groupSegment()->click();
            directory.choose(QStringLiteral("Lina Park"));
            screen->nameField()->setText(QStringLiteral("Launch crew"));
            screen->createButton()->click();
        } else {
            // Outside group mode, choosing a person is enough to ask for the direct conversation;
            // there is no name to enter and no button to press.
            directory.choose(QStringLiteral("Sam Rivera"));
        }
        // Waits for the request first, so that the error checked next is known to follow a real
        // answer from the server.
        QTRY_COMPARE(desk.requests("POST", path), 1);
        QTRY_COMPARE(screen->error(), QStringLiteral("Not now."));
        QVERIFY(!screen->busy());
        QVERIFY(screen->isVisible());
        // The modal's task is still pending, which proves the refusal did not close the screen
        // with some result.
        QVERIFY(!directory.closed.isReady());
        QVERIFY(screen->list()->isEnabled());
        QCOMPARE(screen->createButton()->isEnabled(), true);
        // Only group mode has a selection to keep; the direct choice was sent at once.
        if (group) QCOMPARE(screen->selectedIds(), QList<int64_t>{4});
    }

    // The group editor saves name, topic and visibility; refuses a blank name; a picture of exactly
    // 4 MiB is sent and one byte more is refused without a request; "Remove" takes it away again.
    void editGroupSettingsAndPicture() {
        Desk desk;
        // The task stays pending while the editor is open and yields the saved conversation,
        // awaited at the end of the test.
        auto editing = chat_groups::editGroup(&desk.window, *desk.session, groupOf(desk, 103));
        GroupEditorDialog *editor = nullptr;
        // The assignment inside the condition is meant: each poll looks for the dialog again and
        // stores it, and a null pointer counts as not there yet.
        QTRY_VERIFY((editor = openDialog<GroupEditorDialog>()));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Product team"));
        QCOMPARE(editor->visibility(), QStringLiteral("open"));
        // The group starts without a picture, so there is nothing to remove.
        QVERIFY(editor->removePictureButton()->isHidden());

        QTemporaryDir folder;
        // Writes a file of exactly the given size, filled with the letter x. It is no real
        // picture, so the name and the size are all these checks depend on. The file is closed
        // when the lambda returns, before anyone reads it.
        const auto image = [&folder](const QString &name, qint64 size) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(size, 'x'));
            return file.fileName();
        };
        // One byte over the limit: 4 MiB is 4,194,304 bytes, so this file has 4,194,305. The
        // refusal must come before any upload, hence the count of zero.
        testing_support::wait(editor->picture(false, image(QStringLiteral("big.png"), chat_groups::kMaxImageBytes + 1)));
        QCOMPARE(editor->notice()->message(), QStringLiteral("Choose an image smaller than 4 MB."));
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/conversations/103/image")), 0);
        // Exactly the limit is still allowed. The notice left by the refused file must be cleared
        // as well.
        testing_support::wait(editor->picture(false, image(QStringLiteral("fits.png"), chat_groups::kMaxImageBytes)));
        QCOMPARE(editor->notice()->message(), QString());
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/conversations/103/image")), 1);
        QVERIFY(!editor->avatar().isEmpty());
        QVERIFY(!editor->removePictureButton()->isHidden());
        QVERIFY(editor->uploadCard()->isHidden());
        // Nothing picked: nothing happens.
        editor->pickImage = [] { return QString(); };
        testing_support::wait(editor->picture());
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/conversations/103/image")), 1);
        editor->removePictureButton()->click();
        QTRY_VERIFY(editor->avatar().isEmpty());
        QVERIFY(editor->removePictureButton()->isHidden());

        editor->nameField()->setText(QStringLiteral(" "));
        editor->saveButton()->click();
        QCOMPARE(editor->notice()->message(), QStringLiteral("Enter a group name."));
        // The trailing space here and the spaces around the topic must be gone in the request
        // body.
        editor->nameField()->setText(QStringLiteral("Product guild "));
        editor->topicField()->setText(QStringLiteral(" Roadmaps "));
        editor->setVisibility(QStringLiteral("private"));
        editor->saveButton()->click();
        const std::optional<Json> saved = testing_support::wait(editing);
        QVERIFY(saved);
        QCOMPARE(JsonValues(*saved).text("title"), QStringLiteral("Product guild"));
        // Looks at the first PATCH the server got. Had the blank name been sent earlier, that
        // request would be the one found here and the comparison would fail.
        QCOMPARE(people_testing::dumped(desk.sent("PATCH", QStringLiteral("/api/v1/chat/conversations/103")).first().json), people_testing::dumped(Json::parse(R"({"name":"Product guild","topic":"Roadmaps","visibility":"private"})")));
    }

    // The chat pane's "Group settings" opens the group editor, and a save there reaches the
    // workspace.
    void chatHeaderOpensTheGroupEditor() {
        Desk desk;
        // The pane is a child of the desk's window, which deletes it, so the test does not.
        auto *pane = new ChatPane(*desk.session, {.conversation = groupOf(desk, 103)}, &desk.window);
        desk.window.layout()->addWidget(pane);
        pane->menuAction(QStringLiteral("group-settings"));
        GroupEditorDialog *editor = nullptr;
        QTRY_VERIFY((editor = openDialog<GroupEditorDialog>()));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Product team"));
        editor->topicField()->setText(QStringLiteral("Roadmaps"));
        editor->saveButton()->click();
        QTRY_COMPARE(desk.sent("PATCH", QStringLiteral("/api/v1/chat/conversations/103")).size(), 1);
        // The editor must close by itself after the save; no result is awaited here, as the pane
        // started the dialog.
        QTRY_VERIFY(!openDialog<GroupEditorDialog>());
    }

    // What a member's menu offers, by the permission flags and whose row it is.
    void memberMenu_data() {
        // Each row pairs a member with the two flags. Permission to manage offers the role the
        // member does not have, so an owner gets "member" and a member gets "owner". Permission to
        // manage members offers removal, except on one's own row.
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<bool>("canManageMembers");
        QTest::addColumn<QStringList>("values");
        const QString owner = QStringLiteral(R"({"user_id":2,"role":"owner"})");
        // This id is text while the other two are numbers, so the menu has to cope with both when
        // it compares a row with the signed-in user.
        const QString member = QStringLiteral(R"({"user_id":"3","role":"member"})");
        const QString self = QStringLiteral(R"({"user_id":1,"role":"owner"})");
        QTest::newRow("neither flag") << member << false << false << QStringList{};
        QTest::newRow("roles only, an owner") << owner << true << false << QStringList{QStringLiteral("member")};
        QTest::newRow("roles only, oneself") << self << true << false << QStringList{QStringLiteral("member")};
        QTest::newRow("members only") << member << false << true << QStringList{QStringLiteral("remove")};
        QTest::newRow("members only, oneself") << self << false << true << QStringList{};
        // The order counts, since whole lists are compared: the role change comes before the
        // removal.
        QTest::newRow("both") << member << true << true << QStringList{QStringLiteral("owner"), QStringLiteral("remove")};
    }
    void memberMenu() {
        QFETCH(QString, member);
        QFETCH(bool, canManage);
        QFETCH(bool, canManageMembers);
        QFETCH(QStringList, values);
        QStringList offered;
        // The last argument is the signed-in user's id. It equals the user_id of the "self" rows,
        // which is what makes them one's own.
        for (const auto &[label, value] : chat_groups::memberMenu(Json::parse(member.toStdString()), canManage, canManageMembers, 1)) offered << value;
        QCOMPARE(offered, values);
    }

    // The members panel: add a member with a history scope (the id sent as a number), make someone
    // an owner after confirming, remove after confirming; the list follows the server.
    void manageMembers() {
        Desk desk;
        auto managing = chat_groups::manageMembers(&desk.window, *desk.session, 103);
        ChatPanelDialog *panel = nullptr;
        QTRY_VERIFY((panel = openDialog<ChatPanelDialog>()));
        auto *members = qobject_cast<GroupMembersContent *>(panel->panelContent());
        QTRY_COMPARE(members->members()->rowCount(), 4);
        QVERIFY(!members->addButton()->isHidden());
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("group-members"));
        // Replaces the question about how much history the new member sees with a fixed answer, so
        // no second dialog has to be driven. The coroutine lambda captures nothing, so nothing it
        // uses can go away while it is suspended.
        members->chooseScope = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("last_7d"); };
        // Runs up to the person picker and waits there; it is awaited only after a person has been
        // clicked.
        auto adding = members->addMember();
        PersonPickerDialog *picker = nullptr;
        QTRY_VERIFY((picker = openDialog<PersonPickerDialog>()));
        // Six people in the directory less the four already in the group leave two to offer.
        QTRY_COMPARE(picker->results()->rowCount(), 2);
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->visualRect(picker->results()->index(0)).center());
        testing_support::wait(adding);
        QCOMPARE(people_testing::dumped(desk.sent("POST", QStringLiteral("/api/v1/chat/conversations/103/members")).first().json), people_testing::dumped(Json::parse(R"({"user_id":5,"history_scope":"last_7d"})")));
        QTRY_COMPARE(members->members()->rowCount(), 5);

        // Rows are found by id given as text, although the request sends the id as a number.
        const int sam = members->members()->rowOf(QStringLiteral("2"));
        // Stays suspended until the confirmation is answered, so the dialog must be clicked before
        // this task is awaited.
        auto promoting = members->memberAction(sam, QStringLiteral("owner"));
        ConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(panel)));
        QCOMPARE(confirm->title(), QStringLiteral("Change member role?"));
        QCOMPARE(confirm->message(), QStringLiteral("Set Sam Rivera as owner."));
        confirm->confirmButton()->click();
        testing_support::wait(promoting);
        // The row is looked up again by id, because the list follows the server after the change
        // and the earlier index may no longer fit.
        QTRY_COMPARE(members->members()->lookAt(members->members()->rowOf(QStringLiteral("2"))).subtitle, QStringLiteral("owner"));

        auto removing = members->memberAction(members->members()->rowOf(QStringLiteral("3")), QStringLiteral("remove"));
        // The title is part of the wait, so a confirmation left from the promotion cannot be taken
        // for this one.
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(panel)) && confirm->title() == QStringLiteral("Remove Alex Chen?"));
        confirm->cancelButton()->click();
        testing_support::wait(removing);
        // Cancelling ends the action without a request; the next attempt, confirmed, is the one
        // that removes.
        QCOMPARE(desk.requests("DELETE", QStringLiteral("/api/v1/chat/conversations/103/members/3")), 0);
        removing = members->memberAction(members->members()->rowOf(QStringLiteral("3")), QStringLiteral("remove"));
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(panel)));
        confirm->confirmButton()->click();
        testing_support::wait(removing);
        // Back to four: the added member made five, and Alex has left.
        QTRY_COMPARE(members->members()->rowCount(), 4);
        // Closing the panel lets its task finish. It is awaited while the desk it works on still
        // exists.
        panel->reject();
        testing_support::wait(managing);
    }

    // A failed write shows in the panel and leaves the list as it was.
    void memberWriteFailure() {
        Desk desk;
        // The stars match any conversation and member, so whichever removal is tried gets the
        // refusal.
        desk.workspace.server.route("DELETE", "/api/v1/chat/conversations/*/members/*",
                                    FakeReply::json({{"message", "Owners cannot be removed."}}, 422));
        auto managing = chat_groups::manageMembers(&desk.window, *desk.session, 103);
        ChatPanelDialog *panel = nullptr;
        QTRY_VERIFY((panel = openDialog<ChatPanelDialog>()));
        auto *members = qobject_cast<GroupMembersContent *>(panel->panelContent());
        QTRY_COMPARE(members->members()->rowCount(), 4);
        // Sends the write through the panel directly, without menu or confirmation, because only
        // the handling of a failed write is of interest here.
        testing_support::wait(panel->mutate(chat_groups::memberPath(103, 2), QStringLiteral("DELETE")));
        QCOMPARE(panel->notice()->message(), QStringLiteral("Owners cannot be removed."));
        QCOMPARE(members->members()->rowCount(), 4);
        // A panel left busy after the error would keep the user from trying again.
        QVERIFY(!panel->busy());
        panel->reject();
        testing_support::wait(managing);
    }

    // Browsing lists the open groups ("Joined" or "Open"); choosing one returns it as a channel
    // conversation named by its "name"; joining puts it into the inbox, leaving takes it out.
    void browseJoinAndLeave() {
        Desk desk;
        auto browsing = chat_groups::browseGroups(&desk.window, *desk.session);
        ChatPanelDialog *panel = nullptr;
        QTRY_VERIFY((panel = openDialog<ChatPanelDialog>()));
        auto *groups = qobject_cast<OpenGroupsContent *>(panel->panelContent());
        QTRY_COMPARE(groups->groups()->rowCount(), 3);
        const int product = groups->groups()->rowOf(QStringLiteral("103"));
        // Group 108 is one the user has not joined, which is why it shows "Open" and can serve for
        // the join below.
        const int train = groups->groups()->rowOf(QStringLiteral("108"));
        QCOMPARE(groups->groups()->lookAt(product).trailingText, QStringLiteral("Joined"));
        QCOMPARE(groups->groups()->lookAt(train).subtitle, QStringLiteral("3 members · Shipping dates"));
        QCOMPARE(groups->groups()->lookAt(train).trailingText, QStringLiteral("Open"));
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("open-groups"));
        QTest::mouseClick(groups->list()->viewport(), Qt::LeftButton, {}, groups->list()->visualRect(groups->groups()->index(train)).center());
        // Clicking a row closes the panel and gives the group back. It does not join it; that
        // takes the separate request below.
        const std::optional<Json> chosen = testing_support::wait(browsing);
        QVERIFY(chosen);
        QCOMPARE(JsonValues(*chosen).text("title"), QStringLiteral("Release train"));
        QCOMPARE(JsonValues(*chosen).text("type"), QStringLiteral("channel"));

        RequestOptions join{.method = QStringLiteral("POST")};
        testing_support::wait(desk.session->client().request(chat_groups::conversationPath(108) + QStringLiteral("/join"), std::move(join)));
        // Membership is read from the server, not from anything the client kept.
        QVERIFY(JsonValues(groupOf(desk, 108)).flag("is_member"));

        // The inbox's leave asks with the chat confirmation, then leaves.
        desk.session->refresh();
        // The join went straight to the server without the interface, so the session is refreshed
        // before the inbox is expected to list the group.
        auto *inbox = new ConversationInboxView(*desk.session, {}, true);
        desk.window.layout()->addWidget(inbox);
        QTRY_VERIFY(inbox->indexOf(108).isValid());
        // Pending until the confirmation is clicked, like the member actions above.
        auto leaving = inbox->rowAction(groupOf(desk, 108), QStringLiteral("leave"));
        ConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(inbox)));
        // The object name tells the chat's own confirmation from any other that might be open.
        QCOMPARE(confirm->objectName(), QStringLiteral("confirmChatAction"));
        QCOMPARE(confirm->title(), QStringLiteral("Leave group"));
        confirm->confirmButton()->click();
        testing_support::wait(leaving);
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/conversations/108/leave")), 1);
        // The group still exists and can be read after leaving; only the membership flag has
        // changed.
        QVERIFY(!JsonValues(groupOf(desk, 108)).flag("is_member"));
    }
};

ORVEL_TEST(GroupsTest)
#include "groups_test.moc"
