// The mail page as a user meets it, signed in as demo to the local test workspace: the panes at
// 999, 1000 and 1300 px, moving 450 newsletters in slices (and a failed second slice), the
// notification page that opens its message after the first refresh, the folder rail's remembered
// visibility, the debounced search and the drafts filter, discarding drafts whose server copy is
// gone, the offline banner, and rows whose texts cannot reach into the date column.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_view.h"
#include "features/mail/mail_folder_rail.h"
#include "features/mail/mail_list_view.h"
#include "features/mail/mail_screen.h"
#include "features/mail/mail_thread_strip.h"
#include "mail_page.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using testing_support::wait;
using namespace std::chrono_literals;

namespace {

// Drives the mail page through its widgets, its controller and its accessibility interface, and
// compares the outcome with the requests a local server recorded. Each test makes its own
// MailPage, acts on it, lets the page settle and then reads the models, labels and request log.
// Routes set on the server replace single answers with errors, delays or dropped connections, and
// a clock moved by hand replaces waiting for the search delay. Stored state, such as a device
// draft or the rail's visibility, has to be written before open(), so those tests create the page
// unopened.
const QString kMove = QStringLiteral("/api/v1/mail/messages/move");
const QString kNewsletters = QStringLiteral("/api/v1/mail/folders/19/messages");

// The inherited constructors take the window width, then the message id of a notification page,
// then false to leave the screen uncreated until open(). The helpers find widgets by object name
// in the whole window.
struct MailPage : testing_support::MailPageFixture {
    using MailPageFixture::MailPageFixture;
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    int rowOfId(int64_t id) const {
        return screen->model().rowOf(QStringLiteral("m:") + QString::number(id));
    }
    // The shown button of that name: a pane can hold a hidden one too (the reader keeps its
    // loading page's close button behind the message).
    QAbstractButton *shown(const QString &name) const {
        const auto buttons = window.findChildren<QAbstractButton *>(name);
        for (QAbstractButton *button : buttons) {
            if (button->isVisible() && button->isEnabled()) return button;
        }
        return nullptr;
    }
    // Searches again at each poll, so a button that is created, shown or enabled later is still
    // found. The name is printed when it never comes.
    void click(const QString &name) const {
        QTRY_VERIFY2(shown(name), qPrintable(name));
        shown(name)->click();
    }
};

// Dialogs are top-level widgets, so they are not searched for under the page. A hidden one counts
// as closed, which lets callers poll for both opening and closing.
QDialog *openDialog(const QString &name) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->objectName() == name && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Gives the number of ids in each recorded move, in the order they arrived. Requests that were
// answered with an error are counted too.
QList<int> slicesSent(const FakeWorkspaceServer &server) {
    QList<int> sizes;
    for (const FakeRequest &request : server.requests("POST", kMove)) sizes << int(JsonValues(request.json).list("ids").size());
    return sizes;
}

} // namespace

// Row 0 of the inbox is a day label, so the tests use row 1 as the first message.
class MailScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheRailAndInboxAndFocusInTheSearch() {
        MailPage page;
        QCOMPARE(page.mail().view(), QStringLiteral("role:inbox"));
        QCOMPARE(page.find<QLabel>(QStringLiteral("mailListTitle"))->text(), QStringLiteral("Inbox"));
        QVERIFY(page.find<MailFolderRail>(QStringLiteral("mailFolderRail"))->isVisible());
        QVERIFY(page.find<QWidget>(QStringLiteral("mailRail:folder:19")));
        QVERIFY(page.screen->model().recordCount() > 0);
        // The read-only mailbox needs attention: its state shows, with spaces for underscores.
        QCOMPARE(page.find<QLabel>(QStringLiteral("mailSyncState:2"))->text(), QStringLiteral("read only"));
        // A widget has keyboard focus only in the active window, so the window is activated before
        // the focus is checked.
        page.window.activateWindow();
        QTRY_VERIFY(page.find<OrvelInput>(QStringLiteral("mailSearch"))->lineEdit()->hasFocus());
    }

    // The rows stand on both sides of the two limits: from 1000 pixels the list and the reader
    // share the page, and from 1300 the list widens from 328 to 356. A list width of 0 marks a row
    // where one pane shows and no width is compared.
    void panesFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("reader");
        QTest::addColumn<int>("listWidth");
        QTest::newRow("999, nothing open: the list alone") << 999 << false << true << false << 0;
        QTest::newRow("999, a message open: the reader alone") << 999 << true << false << true << 0;
        QTest::newRow("1000: list beside the reader") << 1000 << false << true << true << 328;
        QTest::newRow("1299: still the narrow list") << 1299 << true << true << true << 328;
        QTest::newRow("1300: the wide list") << 1300 << true << true << true << 356;
    }
    void panesFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, open);
        QFETCH(bool, list);
        QFETCH(bool, reader);
        QFETCH(int, listWidth);
        MailPage page(width);
        // The panes depend on the width the screen really got, so the test waits for the layout
        // before opening or checking anything.
        QTRY_COMPARE(page.screen->width(), width);
        if (open) {
            wait(page.screen->openMessage(page.screen->model().record(1)));
            QVERIFY(page.mail().messageId().has_value());
        }
        QTRY_COMPARE(page.screen->listShown(), list);
        QCOMPARE(page.screen->readerShown(), reader);
        // The fixed width applies only beside the reader; alone, the list has the page to itself.
        if (list && reader) QTRY_COMPARE(page.find<QWidget>(QStringLiteral("mailListColumn"))->width(), listWidth);
        // Closing needs an open message in a visible reader, so the row at 1000 pixels, where
        // nothing is open, skips this part.
        if (reader && open) {
            // Closing the message gives the list back where one pane shows.
            page.click(QStringLiteral("mailReaderClose"));
            QTRY_VERIFY(!page.mail().messageId());
            QVERIFY(page.screen->listShown());
        }
    }

    // Beside the list, the reader pane is never blank: with no message open (none yet, or the open
    // one closed, archived or trashed) it shows the reader's empty view.
    void theReaderPaneShowsTheEmptyViewWithoutAMessage_data() {
        // An empty text means that no message is opened at all. "archive" and "trash" are handed
        // on as the role to move to, while "close" goes through the reader's button.
        QTest::addColumn<QString>("end");
        QTest::newRow("none opened yet") << "";
        QTest::newRow("closed") << "close";
        QTest::newRow("archived") << "archive";
        QTest::newRow("trashed") << "trash";
    }
    void theReaderPaneShowsTheEmptyViewWithoutAMessage() {
        QFETCH(QString, end);
        MailPage page(1300);
        // Only visible labels are collected, because the empty view's labels may exist while a
        // message covers them. Both sentences must be found.
        const auto showsEmptyView = [&page] {
            QStringList texts;
            for (const QLabel *label : page.screen->readerPane()->findChildren<QLabel *>()) {
                if (label->isVisible()) texts << label->text();
            }
            return texts.contains(QStringLiteral("Select a message")) && texts.contains(QStringLiteral("Your email will appear here."));
        };
        if (!end.isEmpty()) {
            // A copy, since the row may leave the model when its message is archived or trashed.
            const Json row = page.screen->model().record(1);
            wait(page.screen->openMessage(row));
            QTRY_VERIFY(page.mail().message().has_value());
            // Proves that the empty view was away while a message was open, so finding it later
            // means that it came back.
            QVERIFY(!showsEmptyView());
            if (end == QLatin1String("close")) {
                page.click(QStringLiteral("mailReaderClose"));
            } else {
                wait(page.mail().moveRole({JsonValues(row).number("id")}, end));
            }
            // The open message is given up after the move or the click, so this is polled before
            // the pane is examined.
            QTRY_VERIFY(!page.mail().messageId());
        }
        QVERIFY(page.screen->readerShown());
        QTRY_VERIFY(showsEmptyView());
    }

    // The conversation strip stands above the reader only for a conversation of two or more
    // messages; a message alone in its conversation gets no (empty) box.
    void theConversationStripOnlyForConversations() {
        MailPage page(1300);
        bool single = false;
        bool several = false;
        // Walks the list until it has met both a message alone and a conversation, or reaches the
        // end.
        for (int row = 0; row < page.screen->model().rowCount() && !(single && several); ++row) {
            // Day labels and the "Load more" row have no message to open.
            if (page.screen->model().kind(row) != MailListModel::Kind::Message) continue;
            const Json record = page.screen->model().record(row);
            const JsonValues values(record);
            wait(page.screen->openMessage(record));
            QTRY_VERIFY(page.mail().message().has_value());
            // Loads the conversation itself, which gives the test the real number of messages to
            // compare with.
            const Json conversation = wait(page.screen->threads().load(values.number("mailbox_id"), values.text("thread_id")));
            // Makes the page look at the loaded conversation right away, so the strip can be
            // checked without polling.
            Q_EMIT page.mail().changed();
            bool shown = false;
            for (const MailThreadStrip *strip : page.screen->readerPane()->findChildren<MailThreadStrip *>()) {
                // Measured against the screen, so a strip inside a hidden parent counts as hidden.
                if (strip->isVisibleTo(page.screen)) shown = true;
            }
            // A conversation with 1 message expects no strip, one with 2 expects it.
            const bool many = api::rows(conversation).size() >= 2;
            QCOMPARE(shown, many);
            (many ? several : single) = true;
        }
        // A message alone in its conversation must have been among the rows, or the case without a
        // strip would have gone unchecked.
        QVERIFY(single);
    }

    // Pairs the text on each button with the mode that the compose request must carry.
    void readerRepliesThroughThePagesComposer_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("mode");
        QTest::newRow("Reply") << QStringLiteral("Reply") << QStringLiteral("reply");
        QTest::newRow("Reply all") << QStringLiteral("Reply all") << QStringLiteral("reply_all");
        QTest::newRow("Forward") << QStringLiteral("Forward") << QStringLiteral("forward");
    }
    void readerRepliesThroughThePagesComposer() {
        QFETCH(QString, button);
        QFETCH(QString, mode);
        MailPage page;
        QList<MailScreen::ComposeRequest> asked;
        // The hook stands in for the composer: the request is kept in the list and no composer
        // window opens.
        page.screen->setHooks({.compose = [&asked](MailScreen &, const MailScreen::ComposeRequest &request) {
            asked << request;
        }});
        const Json row = page.screen->model().record(1);
        const int64_t id = JsonValues(row).number("id");
        wait(page.screen->openMessage(row));
        // Searched by text instead of object name, and a hidden button with the same text is
        // passed over.
        const auto replyButton = [&]() -> QAbstractButton * {
            const auto buttons = page.window.findChildren<QAbstractButton *>();
            for (QAbstractButton *candidate : buttons) {
                if (candidate->text() == button && candidate->isVisible()) return candidate;
            }
            return nullptr;
        };
        QTRY_VERIFY(replyButton());
        replyButton()->click();
        // The hook runs within the click, so the request is already there without polling.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].mode, mode);
        // Compared as an optional, so a request without a parent message fails instead of being
        // read as 0.
        QCOMPARE(asked[0].parentId, std::optional<int64_t>(id));
        QCOMPARE(asked[0].mailboxId, std::optional<int64_t>(JsonValues(row).number("mailbox_id")));
    }

    // A move sends at most 200 ids in one request, so 450 ids need three: 200, 200 and 50. The
    // folder starts with 10000 messages, so 9550 are left after the full move and 9800 when only
    // the first slice went through.
    void movesInSlicesPerSourceFolder_data() {
        QTest::addColumn<int>("failing");  // the move request that fails, 0 for none
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<int>("left");     // newsletters left afterwards
        QTest::newRow("450 ids: 200, 200 and 50") << 0 << QList<int>{200, 200, 50} << 10000 - 450;
        QTest::newRow("the second slice fails: the first stays moved, no third") << 2 << QList<int>{200, 200} << 10000 - 200;
    }
    void movesInSlicesPerSourceFolder() {
        QFETCH(int, failing);
        QFETCH(QList<int>, sent);
        QFETCH(int, left);
        MailPage page;
        auto &server = page.workspace.server;
        int calls = 0;
        // Counts the move requests, the first being 1, so a failing value of 0 never matches. With
        // 2, the first request passes on to the workspace, the second gets a 502, and a third
        // would show up in the sizes compared below.
        server.route("POST", kMove, [&calls, failing](const FakeRequest &) {
            return ++calls == failing ? FakeReply::json({{"message", "The mail server did not answer."}}, 502) : FakeReply::pass();
        });
        page.click(QStringLiteral("mailRail:folder:19"));
        page.settle();
        QCOMPARE(page.mail().view(), QStringLiteral("folder:19"));
        // The first page holds 500 of the folder's messages. The "Load more" row after them is
        // counted by rowCount() but not by recordCount().
        QCOMPARE(page.screen->model().recordCount(), 500);
        QVERIFY(page.screen->model().index(page.screen->model().rowCount() - 1).data(Qt::DisplayRole) == QStringLiteral("Load more"));
        // Selects all 500 loaded messages; toggling entries 450 to 499 then takes 50 out again and
        // leaves 450.
        page.mail().selectLoaded(true);
        const Json rows = page.mail().entries();
        for (size_t i = 450; i < rows.size(); ++i) page.mail().toggleSelection(rows[i]["id"].get<int64_t>());
        QCOMPARE(page.mail().selected().size(), 450);
        QCOMPARE(page.find<QLabel>(QStringLiteral("mailSelectedCount"))->text(), QStringLiteral("450 selected"));

        // Emptied here so that a later request for the folder's messages can only be the reload
        // after the move.
        server.clearRequests();
        page.click(QStringLiteral("mailMoveToFolder"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("mailMoveDialog"))));
        auto *folders = dialog->findChild<QListWidget *>(QStringLiteral("mailMoveFolders"));
        QStringList names;
        for (int row = 0; row < folders->count(); ++row) names << folders->item(row)->text();
        // Every folder of the mailbox, subscribed or not, the messages' own included.
        QCOMPARE(names, (QStringList{"Inbox", "Sent", "Drafts", "Trash", "Junk", "Archive", "Projects", "Old newsletters",
                                     "Newsletters"}));
        // Chosen with the keyboard: the folder list has the focus.
        folders->setCurrentRow(6);
        // Row 6, counted from 0, is "Projects", the folder whose id 17 must appear as the
        // destination below.
        QTest::keyClick(folders, Qt::Key_Return);
        QTRY_VERIFY(!openDialog(QStringLiteral("mailMoveDialog")));
        // The order of the waits matters: moving() is also false before the move begins, so a
        // first request has to be seen before false can mean finished.
        QTRY_VERIFY(!server.requests("POST", kMove).isEmpty());
        QTRY_VERIFY(!page.screen->moving());
        page.settle();

        QCOMPARE(slicesSent(server), sent);
        // The move names its source folder along with the target, and each slice has to repeat
        // both.
        for (const FakeRequest &request : server.requests("POST", kMove)) {
            QCOMPARE(JsonValues(request.json).number("folder_id"), 19);
            QCOMPARE(JsonValues(request.json).number("destination_id"), 17);
        }
        // Read from the reloaded page, so this is the server's count and not one worked out on the
        // device.
        QCOMPARE(JsonValues(page.mail().page()).number("total"), left);
        QVERIFY(!server.requests("GET", kNewsletters).isEmpty()); // the list was loaded again
        // With a failure, 250 of the 450 stay selected: the 200 of the refused slice and the 50
        // that were never sent. After a full move nothing stays selected and the page leaves
        // selection mode.
        if (failing) {
            QCOMPARE(page.snackBar(), QStringLiteral("The mail server did not answer."));
            // The selected ids still listed stay selected.
            QCOMPARE(page.mail().selected().size(), 250);
        } else {
            QVERIFY(page.mail().selected().isEmpty());
            QVERIFY(!page.mail().selecting());
            // The unread count of Projects follows the moved newsletters (one in ten is unread).
            const Json folder = [&page] {
                for (const Json &folder : page.mail().folders()) {
                    if (JsonValues(folder).number("id") == 17) return folder;
                }
                return Json();
            }();
            // One in ten of 450 gives 45. It is a lower limit because Projects may hold unread
            // messages of its own.
            QVERIFY(JsonValues(folder).number("unseen_count") >= 45);
        }
    }

    void messagesOfTwoMailboxesCannotMove() {
        MailPage page;
        page.go(QStringLiteral("role:inbox"));
        int64_t first = 0;
        int64_t other = 0;
        // Takes the first message of each mailbox from the combined inbox; an id of 0 means that
        // none was found.
        for (const Json &row : page.mail().entries()) {
            const int64_t mailbox = JsonValues(row).number("mailbox_id");
            if (mailbox == 1 && !first) first = JsonValues(row).number("id");
            if (mailbox == 2 && !other) other = JsonValues(row).number("id");
        }
        QVERIFY(first && other);
        page.mail().toggleSelection(first);
        // With one message selected the button must show, so its absence after the second
        // selection comes from the mix of mailboxes.
        QVERIFY(page.find<QWidget>(QStringLiteral("mailMoveToFolder"))->isVisible());
        page.mail().toggleSelection(other);
        QVERIFY(!page.find<QWidget>(QStringLiteral("mailMoveToFolder"))->isVisible());
        page.workspace.server.clearRequests();
        // Calls the move directly, since the button is hidden. The screen must turn it down by
        // itself, before a dialog opens or a request goes out.
        wait(page.screen->move());
        QVERIFY(!openDialog(QStringLiteral("mailMoveDialog")));
        QVERIFY(page.workspace.server.requests("POST", kMove).isEmpty());
    }

    void aNotificationPageOpensItsMessageAfterTheFirstRefresh() {
        MailPage page(1300, 1005);
        QTRY_VERIFY(page.mail().message().has_value());
        QCOMPARE(*page.mail().messageId(), 1005);
        // The log keeps the order of arrival, so the positions of two requests tell which came
        // first.
        const QList<FakeRequest> requests = page.workspace.server.requests();
        // Each index keeps the first match, and -1 stands for a request that was never made.
        qsizetype rail = -1;
        qsizetype message = -1;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (requests[i].path == QLatin1String("/api/v1/mail/rail") && rail < 0) rail = i;
            if (requests[i].path == QLatin1String("/api/v1/mail/messages/1005") && message < 0) message = i;
        }
        // The rail is checked for being found as well, because any message index would be greater
        // than -1.
        QVERIFY(rail >= 0 && message > rail);
        QVERIFY(page.screen->readerShown());
    }

    void aNotificationPageClosedBeforeItsRefreshOpensNothing() {
        // The page is left unopened so that the test can create and delete a screen of its own.
        MailPage page(1300, std::nullopt, false);
        const Json rail{{"mailboxes", Json::array()}, {"unified", {{"roles", Json::array({"inbox"})}}}};
        // The delay keeps the rail request unanswered long enough for the screen to be deleted in
        // between.
        page.workspace.server.route("GET", QStringLiteral("/api/v1/mail/rail"), FakeReply::json(rail).delayed(150ms));
        auto *screen = new MailScreen(*page.session, 1005, &page.window);
        QTRY_VERIFY(!page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/rail")).isEmpty());
        // Deleted after the request has reached the server and before its answer, so the rest of
        // the refresh has no screen to return to.
        delete screen;
        // Lets the delayed answer arrive first. Checking right after the deletion would prove
        // nothing about what the answer sets off.
        QVERIFY(testing_support::waitUntilAnswered(page.session->client().httpClient()));
        QVERIFY(page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/messages/1005")).isEmpty());
    }

    // Only the stored text "false" hides the rail; a missing value or any other text shows it. The
    // empty optional stands for no entry, which differs from an entry with unexpected text.
    void theFolderRailKeepsItsVisibility_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing stored") << std::optional<QString>() << true;
        QTest::newRow("stored false") << std::optional<QString>(QStringLiteral("false")) << false;
        QTest::newRow("stored true") << std::optional<QString>(QStringLiteral("true")) << true;
        QTest::newRow("anything else") << std::optional<QString>(QStringLiteral("no")) << true;
    }
    void theFolderRailKeepsItsVisibility() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, shown);
        MailPage page(1300, std::nullopt, false);
        // The key carries the session's prefix, so the test must build it the same way to reach
        // the entry that the page reads.
        const QString key = page.session->keyPrefix() + QStringLiteral("mail-folders-visible");
        if (stored) wait(page.session->store().write(key, *stored));
        page.open();
        // The stored value is read after the page opens, so the rail's state is polled.
        QTRY_COMPARE(page.screen->foldersVisible(), shown);
        QCOMPARE(page.find<QWidget>(QStringLiteral("mailFolderRail"))->isVisible(), shown);
        QCOMPARE(mail::foldersVisible(*page.session), std::optional<bool>(shown));

        page.click(QStringLiteral("mailToggleFolders"));
        // The click must write the opposite choice to the store, so a start with the rail shown
        // ends with "false".
        QTRY_COMPARE(wait(page.session->store().read(key)), std::optional<QString>(shown ? "false" : "true"));
        QCOMPARE(page.screen->foldersVisible(), !shown);
        // A second page of the session (a notification's) takes the session's choice, not the store's.
        wait(page.session->store().write(key, shown ? QStringLiteral("true") : QStringLiteral("false")));
        // The store now says the opposite of the session. With the rail shown at first, the click
        // made the session's choice hidden and the store was set back to "true", yet this screen
        // must start with it hidden.
        MailScreen second(*page.session);
        QCOMPARE(second.foldersVisible(), !shown);
        QTRY_VERIFY(!second.mail().loading());
        // Checked again after loading, because a late read of the store could have replaced the
        // session's choice.
        QCOMPARE(second.foldersVisible(), !shown);
    }

    void searchWaitsForTypingToStopAndDraftsFilterAtOnce() {
        MailPage page;
        auto &server = page.workspace.server;
        auto *search = page.find<OrvelInput>(QStringLiteral("mailSearch"));
        // Counts only requests with a non-empty q, so ordinary loads of the list do not disturb
        // the number.
        const auto searches = [&server] {
            int count = 0;
            for (const FakeRequest &request : server.requests()) count += !request.queryItem(QStringLiteral("q")).isEmpty();
            return count;
        };
        page.click(QStringLiteral("mailRail:folder:11"));
        page.settle();
        server.clearRequests();
        QTest::keyClicks(search->lineEdit(), QStringLiteral("Design"));
        // The clock belongs to the test, so no real time passes. At 299 ms nothing may be sent;
        // one more millisecond completes the delay of 300 and sends a single search for all six
        // letters.
        page.signedIn.clock.advance(299ms);
        QCOMPARE(searches(), 0);
        page.signedIn.clock.advance(1ms);
        QTRY_COMPARE(searches(), 1);
        page.settle();
        QCOMPARE(page.mail().query(), QStringLiteral("Design"));
        // In a folder the search range shows; the server search of this mailbox is incomplete.
        auto *range = page.find<QWidget>(QStringLiteral("mailSearchRange"));
        QVERIFY(range->isVisible());
        // Asks for the server range directly through the controller, with the text that is already
        // in the field.
        page.mail().search(search->text(), QStringLiteral("server"));
        page.settle();
        QCOMPARE(page.find<QLabel>(QStringLiteral("mailSearchNotice"))->text(),
                 QStringLiteral("The server search is incomplete. Some folders could not be searched."));
        page.mail().search(search->text(), QStringLiteral("mailbox"));
        page.settle();
        // The notice belongs to the server range, so it must go when the search returns to the
        // mailbox.
        QVERIFY(!page.find<QLabel>(QStringLiteral("mailSearchNotice"))->isVisible());

        // Drafts: the rows are filtered at once and nothing is asked of the server.
        page.click(QStringLiteral("mailRail:drafts"));
        page.settle();
        // Changing to the drafts empties the field, so the letters typed below are the whole
        // filter.
        QVERIFY(search->text().isEmpty());
        QCOMPARE(page.screen->model().recordCount(), 2);
        server.clearRequests();
        QTest::keyClicks(search->lineEdit(), QStringLiteral("budget"));
        // Compared straight after typing, with no clock step or polling, because the filter works
        // on rows already loaded.
        QCOMPARE(page.screen->model().recordCount(), 1);
        QCOMPARE(page.screen->model().index(0).data(MailListModel::SubjectRole).toString(), QStringLiteral("Budget notes for Ann"));
        // One second is well past the 300 ms delay, so a search left waiting would be sent now.
        page.signedIn.clock.advance(1s);
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(!range->isVisible());
    }

    void discardingDrafts_data() {
        QTest::addColumn<int64_t>("serverId");   // the device copy's server draft, 0 for none
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("deletes");        // DELETE requests sent
        QTest::addColumn<bool>("kept");          // the device copy is still there
        QTest::addColumn<QString>("error");
        // The id decides the server's part: 0 sends no DELETE, 7001 is a draft the server has, and
        // 9999 is one it no longer has. In the last case the request is still sent once, and the
        // missing draft counts as deleted without an error.
        QTest::newRow("a device-only draft: no request") << int64_t(0) << true << 0 << false << "";
        QTest::newRow("its server draft is deleted with it") << int64_t(7001) << true << 1 << false << "";
        QTest::newRow("its server draft is gone already: deleted") << int64_t(9999) << true << 1 << false << "";
        QTest::newRow("cancelled: nothing happens") << int64_t(7001) << false << 0 << true << "";
    }
    void discardingDrafts() {
        QFETCH(int64_t, serverId);
        QFETCH(bool, confirmed);
        QFETCH(int, deletes);
        QFETCH(bool, kept);
        QFETCH(QString, error);
        MailPage page(1300, std::nullopt, false);
        MailDraftStore &drafts = MailDraftStore::of(*page.session);
        // Saved before the page opens, so that the draft is among the rows when the drafts are
        // first shown.
        wait(drafts.save(QStringLiteral("d1"), {{"local_id", "d1"}, {"id", serverId}, {"mailbox_id", 1},
                                                {"subject", "On the device"}, {"to", "ann@example.org"}, {"queue_state", ""}}));
        page.open();
        page.go(QStringLiteral("drafts"));
        const int row = page.screen->model().rowOf(QStringLiteral("local:d1"));
        QVERIFY(row >= 0);
        auto &server = page.workspace.server;
        server.clearRequests();
        MailListView *list = page.screen->list();
        // Activates the discard control of the row without a pointer. The question that follows
        // belongs to the page and is found through it.
        list->activate(page.screen->model().index(row), MailMessageTile::Part::Discard);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Discard draft?"));
        QCOMPARE(dialog->message(), QStringLiteral("This removes this saved draft."));
        (confirmed ? dialog->confirmButton() : dialog->cancelButton())->click();
        QTRY_VERIFY(!ConfirmDialog::openIn(page.screen));
        // Reads the store afresh at each call, so it tells whether the copy itself is gone and not
        // merely its row.
        const auto present = [&drafts] {
            for (const Json &draft : wait(drafts.list())) {
                if (JsonValues(draft).text("local_id") == QLatin1String("d1")) return true;
            }
            return false;
        };
        QTRY_COMPARE(present(), kept);
        // The row must agree with the store: it disappears with the copy and stays when the
        // question is cancelled.
        QTRY_COMPARE(page.screen->model().rowOf(QStringLiteral("local:d1")) >= 0, kept);
        page.settle();
        QCOMPARE(server.requests("DELETE", QStringLiteral("/api/v1/mail/drafts/") + QString::number(serverId)).size(), deletes);
        // Cancelling sends nothing at all. A confirmed discard does cause requests, even for a
        // device-only draft that needs no DELETE.
        QCOMPARE(server.requests().isEmpty(), !confirmed);
        QCOMPARE(page.mail().error(), error);
        QCOMPARE(page.snackBar(), error);
    }

    void aFailedServerDeletionKeepsTheDeviceCopy() {
        MailPage page(1300, std::nullopt, false);
        MailDraftStore &drafts = MailDraftStore::of(*page.session);
        wait(drafts.save(QStringLiteral("d1"), {{"local_id", "d1"}, {"id", 7001}, {"mailbox_id", 1}, {"subject", "Kept"},
                                                {"queue_state", ""}}));
        // The pattern covers any draft id, and the 503 is a real failure, unlike the draft that is
        // already gone in the test above.
        page.workspace.server.route("DELETE", QStringLiteral("/api/v1/mail/drafts/*"),
                                    FakeReply::json({{"message", "Drafts are read-only right now."}}, 503));
        page.open();
        page.go(QStringLiteral("drafts"));
        // The task waits for the answer to the question, so it is kept until the button has been
        // clicked.
        auto task = page.screen->discardDraft(page.screen->model().record(page.screen->model().rowOf(QStringLiteral("local:d1"))));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        dialog->confirmButton()->click();
        wait(std::move(task));
        page.settle();
        // The reload after it does not hide why the draft is still there.
        QCOMPARE(page.snackBar(), QStringLiteral("Drafts are read-only right now."));
        // The device copy may go only after the server has agreed, so the refused deletion leaves
        // both it and its row.
        QCOMPARE(wait(drafts.list()).size(), size_t(1));
        QVERIFY(page.screen->model().rowOf(QStringLiteral("local:d1")) >= 0);
    }

    void offlineShowsSavedMailUntilItIsRemoved() {
        MailPage page;
        const int shown = page.screen->model().recordCount();
        QVERIFY(shown > 0);
        // The routes share this flag, so clearing it lets requests through again without setting
        // new routes.
        auto down = std::make_shared<bool>(true);
        // Every GET and POST below the API path loses its connection, which is how the page sees
        // being offline; an error status would still be an answer.
        for (const QByteArray method : {"GET", "POST"}) {
            page.workspace.server.route(method, QStringLiteral("/api/v1/**"),
                                        [down](const FakeRequest &) { return *down ? FakeReply::drop() : FakeReply::pass(); });
        }
        wait(page.mail().refresh());
        page.settle();
        QVERIFY(page.mail().offline());
        QVERIFY(page.find<QWidget>(QStringLiteral("mailOfflineBanner"))->isVisible());
        QCOMPARE(page.find<QLabel>(QStringLiteral("mailOfflineText"))->text(),
                 QStringLiteral("Offline · saved mail only. Drafts stay on this device."));
        // The same number of rows as before the failed refresh: they come from saved mail and are
        // not cleared.
        QCOMPARE(page.screen->model().recordCount(), shown);
        // The server is still unreachable here, so nothing can fill the list again after the saved
        // mail is removed.
        wait(page.screen->removeSavedMail());
        QCOMPARE(page.screen->model().recordCount(), 0);
        *down = false;
    }

    // The painted row controls have names: the tooltip where the pointer rests on one, and an
    // action of the row for assistive technology.
    void rowControlsAreNamed_data() {
        // An empty view stays in the inbox and an empty key takes row 1. The part travels through
        // the table as a number and is turned back into the enum in the test.
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("name");
        using Part = MailMessageTile::Part;
        QTest::newRow("star") << "" << "" << int(Part::Star) << "Star message";
        QTest::newRow("archive") << "" << "" << int(Part::Archive) << "Archive message";
        QTest::newRow("trash") << "" << "" << int(Part::Trash) << "Trash message";
        QTest::newRow("select box") << "" << "" << int(Part::Select) << "Select %1";
        QTest::newRow("a draft's discard") << "drafts" << "draft:7001" << int(Part::Discard) << "Discard draft";
        QTest::newRow("an outbox entry's menu") << "outbox" << "outbox:8001" << int(Part::Menu) << "Outbox actions";
    }
    void rowControlsAreNamed() {
        QFETCH(QString, view);
        QFETCH(QString, key);
        QFETCH(int, part);
        QFETCH(QString, name);
        MailPage page;
        if (!view.isEmpty()) page.go(view);
        MailListView *list = page.screen->list();
        const int row = key.isEmpty() ? 1 : page.screen->model().rowOf(key);
        QVERIFY(row >= 0);
        const QModelIndex index = page.screen->model().index(row);
        // The select box names its message, so %1 is replaced by the subject of the row under
        // test.
        if (name.contains(QLatin1String("%1"))) name = name.arg(index.data(MailListModel::SubjectRole).toString());
        // No pointer moves in the test, so the row is marked as hovered by hand before its
        // controls are located.
        list->tile()->setHovered(index);
        // The controls are painted, so the tile has to say where each one lies; an empty rectangle
        // means that the part is not offered on this row.
        const QRect box = list->partRect(index, MailMessageTile::Part(part));
        QVERIFY(!box.isEmpty());
        QHelpEvent help(QEvent::ToolTip, box.center(), list->viewport()->mapToGlobal(box.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), name);
        // The tooltip text is global, so it is put away before another case compares it.
        QToolTip::hideText();

        // Children follow the model's rows, day labels included, so the model's row number can be
        // used as it is.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list)->child(row);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), index.data(Qt::AccessibleTextRole).toString());
        QVERIFY2(accessible->actionInterface()->actionNames().contains(name),
                 qPrintable(accessible->actionInterface()->actionNames().join(QLatin1Char('|'))));
    }

    // The row's star action for assistive technology stars the message as a click would.
    void theStarActionStars() {
        MailPage page;
        MailListView *list = page.screen->list();
        page.workspace.server.clearRequests();
        // Asks for the row again on every use, so the names read after the reload belong to its
        // new state.
        const auto row = [list] { return QAccessible::queryAccessibleInterface(list)->child(1); };
        row()->actionInterface()->doAction(QStringLiteral("Star message"));
        QTRY_COMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/mail/messages/batch/flags")).size(), 1);
        page.settle();
        // The action is named after what it would do next, so "Unstar message" shows that the star
        // has been set.
        QTRY_VERIFY(row()->actionInterface()->actionNames().contains(QStringLiteral("Unstar message")));
    }

    // Day labels sit between rows: arrow keys pass over them and they are no stop of their own.
    void theKeyboardPassesOverDayLabels() {
        MailPage page;
        MailListView *list = page.screen->list();
        const MailListModel &model = page.screen->model();
        QCOMPARE(model.kind(0), MailListModel::Kind::DayLabel);
        int label = -1;
        // Looks for the second day label, since the one at row 0 has no message above it. The
        // result stays -1 when all loaded messages share one day.
        for (int row = 2; row < model.rowCount() && label < 0; ++row) {
            if (model.kind(row) == MailListModel::Kind::DayLabel) label = row;
        }
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // With a label at row 5, the cursor starts at 6, Up takes it to 4 and Down back to 6.
        // Without a second label there is nothing to cross and this part is left out.
        if (label > 1) {
            list->setCurrentIndex(model.index(label + 1));
            QTest::keyClick(list, Qt::Key_Up);
            QCOMPARE(list->currentIndex().row(), label - 1);
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(list->currentIndex().row(), label + 1);
        }
        // Home goes to the first message at row 1, not to the label above it.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex().row(), 1);
        // Above the first message there is only its day's label: the cursor stays.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), 1);
        // The label remains readable as a child of the list, but it takes no focus and offers no
        // action.
        QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(list)->child(0);
        QVERIFY(!heading->state().focusable);
        QVERIFY(heading->actionInterface()->actionNames().isEmpty());
    }

    // The rail reads the Drafts and Outbox counts as what they are, not as unread messages.
    void railCountsAreReadAsWhatTheyCount() {
        MailPage page;
        const QString drafts = page.find<QWidget>(QStringLiteral("mailRail:drafts"))->accessibleName();
        const QString outbox = page.find<QWidget>(QStringLiteral("mailRail:outbox"))->accessibleName();
        QCOMPARE(drafts, QStringLiteral("Drafts, 2 drafts"));
        QCOMPARE(outbox, QStringLiteral("Outbox, 3 messages")); // the seeded entries and one the workspace adds
        // Called directly for numbers the seeded mailboxes do not give, such as the singular form
        // for one draft.
        QCOMPARE(MailFolderRail::spokenCount(QStringLiteral("drafts"), 1), QStringLiteral("1 draft"));
        QCOMPARE(MailFolderRail::spokenCount(QStringLiteral("role:inbox"), 4), QStringLiteral("4 unread"));
    }

    // The page's title follows the theme: in the dark theme it is drawn in the dark theme's
    // on-surface colour, not in the light one's it was made with.
    void theTitleFollowsTheTheme() {
        MailPage page;
        auto *title = page.find<QLabel>(QStringLiteral("mailTitle"));
        QVERIFY(title);
        const theme::Theme light = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light));
        const theme::Theme dark = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Dark));
        // Confirms the light colour first, so the dark one found later is the result of the change
        // of theme.
        QCOMPARE(title->palette().color(QPalette::WindowText), light.color(light.colors.onSurface));
        // The scope installed on the window is its direct child; the search stops there so that a
        // scope deeper in the page is not taken instead.
        auto *scope = page.window.findChild<theme::ThemeScope *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(scope);
        scope->setTheme(dark);
        // Polled, because the label may take up its new palette only after the theme change has
        // been processed.
        QTRY_COMPARE(title->palette().color(QPalette::WindowText), dark.color(dark.colors.onSurface));
    }

    // At every page width the rows fit the list beside its vertical scroll bar: no horizontal bar,
    // and each row, date included, ends inside the viewport.
    void rowsFitBesideTheScrollBar_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1000") << 1000;
        QTest::newRow("1300") << 1300;
        QTest::newRow("1920") << 1920;
    }
    void rowsFitBesideTheScrollBar() {
        QFETCH(int, width);
        MailPage page(width);
        MailListView *list = page.screen->list();
        // The vertical bar has to be there before anything is measured, since it takes its width
        // from the viewport.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QTRY_VERIFY(!list->horizontalScrollBar()->isVisible());
        const QModelIndex first = page.screen->model().index(1);
        // The viewport excludes the scroll bar, so a row of equal width ends just beside it.
        QCOMPARE(list->visualRect(first).width(), list->viewport()->width());
        // QRect::right() is the last pixel inside the rectangle, so it must be smaller than the
        // viewport's width.
        const QRect star = list->partRect(first, MailMessageTile::Part::Star);
        QVERIFY(!star.isEmpty() && star.right() < list->viewport()->width());
    }

    void rowTextsStayInTheirColumns() {
        // The same row twice, the second with a sender that overrides the direction of what
        // follows it and runs far past the column: the date column is painted alike.
        MailPage page;
        const QModelIndex first = page.screen->model().index(1);
        QVERIFY(!first.data(MailListModel::DateRole).toString().isEmpty());
        MailListView *list = page.screen->list();
        // Draws one row into an image of its own, always at the origin and 328 pixels wide, so two
        // rows can be compared pixel by pixel wherever they stand in the list.
        const auto paint = [list](const QModelIndex &index) {
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.widget = list;
            option.rect = QRect(0, 0, 328, list->tile()->sizeHint(option, index).height());
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            list->tile()->paint(&painter, option, index);
            return image;
        };
        const QImage plain = paint(first);
        // Replaces the sender alone and passes each other role through, so a difference between
        // the two images can come only from the sender.
        struct Override : QIdentityProxyModel {
            QVariant data(const QModelIndex &index, int role) const override {
                if (role == MailListModel::SenderRole) {
                    // U+202E makes the text after it run from right to left. The 200 Hebrew
                    // letters that follow are far too wide for the column, so both the order and
                    // the length press towards the date.
                    return QString(QChar(0x202E)) + QStringLiteral("9 PM 12:00 ") + QString(200, QChar(0x05D0));
                }
                return QIdentityProxyModel::data(index, role);
            }
        } proxy;
        proxy.setSourceModel(&page.screen->model());
        const QImage hostile = paint(proxy.index(1, 0));
        // The date column is 72 pixels wide and ends 8 before the right edge: 328 - 8 - 72 puts
        // its left side at 248.
        const QRect date(328 - 8 - 72, 6, 72, 20);
        QCOMPARE(hostile.copy(date), plain.copy(date));
        // The sender's area must differ, or equal date columns could simply mean that the replaced
        // sender was never painted.
        QVERIFY(hostile.copy(QRect(80, 6, 100, 20)) != plain.copy(QRect(80, 6, 100, 20)));
    }
};

ORVEL_TEST(MailScreenTest)
#include "mail_screen_test.moc"
