/*
 * Drives a chat pane in a shown window against a fake server and checks what the user would
 * notice: rows, scroll positions, focus, painted pixels, accessible names, and the requests that
 * reach the server. A pane test builds its own PaneView, fills the store, replaces the routes that
 * need special answers, and only then opens the pane, because opening starts the loads. Arriving
 * messages go into the store first and are then announced by a realtime push. Loads and scrolls
 * finish in the event loop, so the tests poll with the QTRY macros before they compare. The typing
 * label, header menu and subtitle tests do without a pane and feed JSON straight to the code under
 * test.
 */
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/composer_controller.h"
#include "core/chat/message_model.h"
#include "core/files/upload_queue.h"
#include "core/chat_pane_fixture.h"
#include "fake_realtime_server.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/message_quote.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/plain_message_rows.h"
#include "features/chat/thread_drawer.h"
#include "screenshot.h"
#include "invalid_index_warnings.h"
#include "painted_area.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/chat_typing.h"
#include "ui/confirm_dialog.h"
#include "ui/context_message_list.h"
#include "ui/icons.h"
#include "ui/mention_field.h"
#include "ui/notice.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

// QTest keeps the data columns in QVariants, so Json must be a known metatype before
// `addColumn<Json>` and `QFETCH(Json, …)` compile. The macro has to stand at global scope, outside
// the anonymous namespace below.
Q_DECLARE_METATYPE(Json)

using namespace std::chrono_literals;
using chat_pane_testing::kConversation;
using chat_pane_testing::kMe;
using testing_support::wait;

namespace {

// A pane over a conversation of the fake workspace, with realtime, in a shown window.
struct PaneView : chat_pane_testing::ConversationFixture {
    FakeRealtimeServer realtime;
    // Members are destroyed in reverse order, so the window goes first and takes the pane, its
    // child, with it while the realtime server and the fixture's session still exist. Moving the
    // window above them, or into a longer-lived place, would leave a pane that outlives its
    // session.
    QWidget window;
    // Null until `open()` has run, and owned by the window, so nothing here deletes it.
    ChatPane *pane = nullptr;

    // Private realtime channels need a signed subscription: the client posts its socket id and
    // channel name, and the fake realtime server works out the answer it will itself accept later.
    // `value(…, "")` turns a missing field into an empty string instead of an exception. The route
    // has to exist before `open()`, which waits for the realtime connection.
    PaneView() {
        fixture.server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [this](const FakeRequest &request) {
            return FakeReply::json(realtime.authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                      QString::fromStdString(request.json.value("channel_name", ""))));
        });
        // A fixed light theme on the window, set before any pane exists in it, keeps colour checks
        // and screenshots independent of the desktop's own settings.
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    }

    // The order matters. The profile must carry the realtime settings before the session opens
    // with it, and the connection must be healthy before the pane is used, or a later push from
    // `arrive()` could go out with nobody listening. Seed the store and replace routes before
    // calling this. The returned reference lives as long as the PaneView.
    ChatPane &open(ChatPane::Options options = {}, QSize size = {420, 600}) {
        readToTheNewest();
        Json me = session_testing::defaultMe();
        me["settings"] = {{"realtime", realtime.settings()}};
        Session &session = fixture.open(me);
        testing_support::waitUntil([&] { return session.realtimeHealthy(); }, "the realtime connection",
                                   std::chrono::seconds(5));
        // Filled in only when the caller gave no conversation, so a test can pass just `{.message
        // = 100}` and still land in the conversation the store was seeded for.
        if (options.conversation.empty()) options.conversation = {{"id", kConversation}, {"title", "Team"}};
        pane = new ChatPane(session, std::move(options), &window);
        window.resize(size);
        pane->setGeometry(QRect(QPoint(), size));
        window.show();
        // An answer with no messages also ends this wait, since it asks for data and not for rows.
        // Having data does not mean the list has laid it out, hence the `settle()` that follows
        // before anyone measures a row.
        testing_support::waitUntil([this] { return pane->controller()->paging().messages()->data() != nullptr; },
                                   "the pane's messages", std::chrono::seconds(5));
        settle();
        return *pane;
    }
    // Goes through the pane, so it may be called only after `open()`.
    MessageModel &model() const { return *pane->controller()->model(); }
    // The top edge of a row in the viewport's coordinates, after forcing the pending layout so
    // that the number is current. A row without a rectangle gives INT_MIN; callers check for it
    // first, because two such results would compare equal and a "did not move" check would pass
    // without a row.
    int topOf(const QString &key) const {
        pane->list()->layoutNow();
        const QRect rect = pane->list()->rowRect(model().index(model().rowOfKey(key)));
        return rect.isEmpty() ? INT_MIN : rect.top();
    }
    // Positive values scroll up, towards older messages. The event carries both a pixel delta and
    // an angle delta four times as large, so 240 px comes with 960, or eight notches of a usual
    // wheel at 120 each. Sending is synchronous but the scroll may run on, so callers wait until
    // `scrolling()` is false.
    void wheel(int pixels) const {
        const QPointF at(100, 100);
        QWheelEvent event(at, pane->list()->viewport()->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 4),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->list()->viewport(), &event);
    }
    // All the messages are stored before one single push announces them. The push names only the
    // conversation and carries no message, so the pane has to fetch the new rows itself. The texts
    // start again at "New 0" with each call, which is why tests find rows by key and not by text.
    void arrive(int count, int64_t author) {
        for (int i = 0; i < count; ++i) store->add(kConversation, author, QStringLiteral("New %1").arg(i));
        realtime.push(QStringLiteral("private-chat.user.7"), QStringLiteral("message.sent"),
                      {{"conversation_id", kConversation}});
    }
};

} // namespace

// Each private slot is a test of its own; a slot ending in `_data` fills the table for the slot of
// the same name, which then runs once per row. There is no shared setup and there are no fields,
// so a test can rely on nothing an earlier one left behind.
class ChatPaneViewTest : public QObject {
    Q_OBJECT

private slots:
    void opensAtTheNewestMessage() {
        PaneView v;
        // The messages get the ids 1 to 500. With the first row expected to be message 451, a page
        // holds 50: 500 - 50 + 1 = 451.
        v.store->addMany(kConversation, 500, 2);
        auto &pane = v.open();
        auto *list = qobject_cast<StableMessageList *>(pane.list());
        QVERIFY(list);
        QCOMPARE(list->objectName(), QStringLiteral("latest-messages"));
        QCOMPARE(v.model().rowCount(), message_routes::kPageSize);
        const QRect newest = list->rowRect(v.model().index(v.model().rowCount() - 1));
        // `QRect::bottom()` is the last pixel inside the rectangle, so one is added to get the
        // edge. The newest row therefore ends 10 px above the viewport's lower border.
        QCOMPARE(newest.bottom() + 1, list->viewport()->height() - 10);
        QVERIFY(list->hasFocus());
        QVERIFY(!pane.backToLatest()->isVisible());
        QVERIFY(pane.earlierButton());
        QCOMPARE(pane.earlierButton()->text(), QStringLiteral("Load earlier messages"));
        QCOMPARE(v.model().index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Sam Rivera: Message 451"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-latest"));

        // Scrolling up to the oldest rows pages back without moving what the user reads: the
        // oldest row loses its day divider once the day's earlier messages are above it, and
        // gives up that height above itself, not under it.
        list->jumpTo(list->maxExtent());
        // In this list positions grow towards older messages, so its maximum extent is the oldest
        // end. Both tops are read right after the jump, before the event loop can deliver the next
        // page, and serve as the "before" picture: 452 must stay exactly where it is, while 451
        // may only move down by the divider it loses.
        const int oldest = v.topOf(QStringLiteral("451"));
        const int under = v.topOf(QStringLiteral("452"));
        QVERIFY(oldest != INT_MIN && under != INT_MIN);
        QTRY_COMPARE(v.model().rowCount(), 2 * message_routes::kPageSize);
        PaneView::settle();
        QCOMPARE(v.topOf(QStringLiteral("452")), under);
        QVERIFY(v.topOf(QStringLiteral("451")) > oldest);
    }

    // Paging back through a long conversation, wheel step by wheel step, asks the model nothing
    // about rows that are not there.
    void pagingBackAsksNoInvalidRow() {
        PaneView v;
        // Six hundred messages make twelve pages of 50. The test stops after four, so it never
        // runs into the beginning of the conversation, where no further page would come.
        v.store->addMany(kConversation, 600, 2);
        auto &pane = v.open();
        // Created after the pane has opened, so that only the warnings caused by paging back are
        // counted.
        const testing_support::InvalidIndexWarnings warnings;
        for (int pages = 2; pages <= 4; ++pages) {
            while (v.model().rowCount() < pages * message_routes::kPageSize) {
                // Each step waits for the scroll to end and for the pane to settle, so a page that
                // arrives is laid out between two steps. The loop goes on until the row count
                // shows the next page, however many steps that takes at the given row heights.
                v.wheel(240);
                QTRY_VERIFY(!pane.list()->scrolling());
                PaneView::settle();
            }
        }
        QCOMPARE(v.model().rowCount(), 4 * message_routes::kPageSize);
        QCOMPARE(warnings.count(), 0);
    }

    // Opened around a message, the list does not page back on its own: "Load earlier messages"
    // heads it, clear of the first row and its day divider, and loads the page before, reading
    // "Loading…" meanwhile.
    void aWindowPagesBackFromItsEarlierButton() {
        PaneView v;
        v.store->addMany(kConversation, 400, 2);
        // Counting starts before the pane opens here, so building the window around message 300 is
        // covered as well as the paging.
        const testing_support::InvalidIndexWarnings warnings;
        auto &pane = v.open({.message = 300});
        QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane.list()));
        auto *list = pane.list();
        QTRY_VERIFY(v.model().rowCount() > 0);
        const int rows = v.model().rowCount();
        // In a list opened around a message the oldest end is the minimum extent, the reverse of
        // the list that opens at the newest message. The limit of 40 steps of 480 px, 19,200 px in
        // all, ends the loop if the top is never reached, and the comparison after it then reports
        // the failure.
        for (int i = 0; i < 40 && list->position() > list->minExtent(); ++i) {
            v.wheel(480);
            QTRY_VERIFY(!list->scrolling());
            PaneView::settle();
        }
        QCOMPARE(list->position(), list->minExtent());
        // Reaching the top must not have loaded anything: only the button may do that in this kind
        // of list.
        QCOMPARE(v.model().rowCount(), rows);
        // A QPointer, because the pane could delete the button while the page loads. The pointer
        // would then turn null, and the waiting condition further down can ask about it without
        // touching a dead widget.
        QPointer<QPushButton> earlier = pane.earlierButton();
        QVERIFY(earlier && earlier->isVisible());
        QCOMPARE(earlier->text(), QStringLiteral("Load earlier messages"));
        list->layoutNow();
        const QRect first = list->rowRect(v.model().index(0));
        QVERIFY(!first.isEmpty());
        // `bottom()` is the button's last pixel row, so a strict "less than" the first row's top
        // means that they share none. The message prints the numbers, since a bare failure would
        // not tell how far they overlap.
        QVERIFY2(earlier->geometry().bottom() < first.top(),
                 qPrintable(QStringLiteral("button %1..%2, first row from %3")
                                .arg(earlier->geometry().top()).arg(earlier->geometry().bottom()).arg(first.top())));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-window-earlier"));
        QTest::mouseClick(earlier, Qt::LeftButton);
        // The click is delivered before `mouseClick` returns, and this comparison does not poll.
        // The button must therefore change its text and disable itself within the click, before
        // the server's answer; being disabled also keeps a second click from asking for the same
        // page.
        QCOMPARE(earlier->text(), QStringLiteral("Loading…"));
        QVERIFY(!earlier->isEnabled());
        QTRY_VERIFY(v.model().rowCount() > rows);
        QCOMPARE(warnings.count(), 0);
        // The page came without the pane looking at everything again: the button follows it.
        QTRY_VERIFY(!earlier || earlier->isEnabled());
        QCOMPARE(pane.earlierButton(), earlier.data());
        QCOMPARE(earlier->text(), QStringLiteral("Load earlier messages"));
    }

    // Messages that arrive by realtime while the user reads above the newest end do not move
    // the rows on screen by a single pixel, and are counted on the back-to-latest button.
    void arrivalsWhileScrolledUpKeepTheRowsInPlace() {
        PaneView v;
        v.store->addMany(kConversation, 200, 2);
        auto &pane = v.open();
        v.wheel(300); // 300 px up: the user reads older messages
        QTRY_VERIFY(!pane.list()->scrolling());
        PaneView::settle();
        // With 200 messages and a page of 50 the loaded rows are 151 to 200. Message 190 is still
        // on screen after scrolling 300 px up, so it can serve as the mark that must not move.
        const QString key = QStringLiteral("190");
        const int top = v.topOf(key);
        const QString readPath = chat_pane::conversationPath(kConversation) + QStringLiteral("/read");
        // Opening the pane at the newest end may already have sent a read mark. The later check
        // compares with this number instead of zero: it is about marks added while the user is
        // scrolled up.
        const auto reads = v.fixture.server.requests("POST", readPath).size();
        QVERIFY(top != INT_MIN);
        // Waiting for each batch keeps the pushes from merging into one update: the row count must
        // be 60 after the first, 70 after the second and 1050 after the last. The position is
        // compared every time, so a drift that a later batch happens to undo is still caught. The
        // longer timeout leaves room for a list that keeps growing.
        for (int batch = 1; batch <= 100; ++batch) {
            v.arrive(10, 3);
            QTRY_COMPARE_WITH_TIMEOUT(v.model().rowCount(), message_routes::kPageSize + batch * 10, 10000);
            QCOMPARE(v.topOf(key), top);
        }
        PaneView::settle();
        QCOMPARE(v.topOf(key), top);
        QTRY_VERIFY(pane.backToLatest()->isVisible());
        QCOMPARE(pane.backToLatest()->text(), QStringLiteral("1000 new messages"));
        QCOMPARE(v.fixture.server.requests("POST", readPath).size(), reads);

        // The button goes back to the newest end; once there the conversation is marked read.
        QTest::mouseClick(pane.backToLatest(), Qt::LeftButton);
        // The newest end is this list's minimum extent, so a difference of zero means the scroll
        // has fully arrived there. The button must hide only as a result of that.
        QTRY_COMPARE(pane.list()->position() - pane.list()->minExtent(), 0.0);
        QTRY_VERIFY(!pane.backToLatest()->isVisible());
        // A lambda, so that each try of the wait below looks into the store again. The store keeps
        // the last read id per conversation and user, and the expected 1200 is the newest message:
        // 200 seeded and 100 batches of 10.
        const auto readUpTo = [&] { return v.store->lastRead[std::pair<int64_t, int64_t>(kConversation, kMe)]; };
        QTRY_COMPARE(readUpTo(), int64_t(1200));
    }

    void aWindowOpensAroundItsTargetAndReturnsToTheLatest() {
        PaneView v;
        v.store->addMany(kConversation, 400, 2);
        auto &pane = v.open({.message = 100});
        QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane.list()));
        auto *list = pane.list();
        QCOMPARE(list->objectName(), QStringLiteral("message-context-100-0"));
        // The target row sits 35 percent down the viewport, leaving some older messages visible
        // above it: in a viewport 500 px high its top would be at 175. The wait is needed because
        // the position holds only once the rows are laid out.
        QTRY_COMPARE(v.topOf(QStringLiteral("100")), qRound(list->viewport()->height() * 0.35));
        QTRY_VERIFY(pane.backToLatest()->isVisible());
        QCOMPARE(pane.backToLatest()->text(), QStringLiteral("Back to latest"));
        QCOMPARE(pane.backToLatest()->objectName(), QStringLiteral("back-to-latest-main"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-window"));

        QTest::mouseClick(pane.backToLatest(), Qt::LeftButton);
        // Going back to the latest replaces the list by one of another class, so the `list` taken
        // above must not be used from here on; ask the pane again.
        QTRY_VERIFY(qobject_cast<StableMessageList *>(pane.list()));
        QTRY_COMPARE(v.model().index(v.model().rowCount() - 1).data(MessageModel::IdRole).toLongLong(), 400);
    }

    // The floating buttons live in the list's viewport: a scroll step under a shown one moves the
    // list's pixels and paints the strip that came into view and the button's places, not the whole
    // list; the button keeps its place, its Tab stop before the rows and its accessible name.
    void aScrollUnderTheFloatingButtonPaintsLittle() {
        PaneView v;
        v.store->addMany(kConversation, 400, 2);
        auto &pane = v.open({.message = 100});
        QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane.list()));
        QTRY_VERIFY(pane.backToLatest()->isVisible());
        AnchoredMessageList *list = pane.list();
        // Being a child of the viewport is what makes the rest of this test hard: scrolling a
        // widget's pixels moves its children's pixels too, so the button's places have to be
        // repaired while the button itself stays put.
        QCOMPARE(pane.backToLatest()->parentWidget(), list->viewport());
        const QRect button = pane.backToLatest()->geometry();
        QCOMPARE(pane.backToLatest()->mapTo(pane.listArea(), QPoint()).y(), 8);

        // A full repaint is asked for and awaited first, so that no leftover painting from opening
        // the window lands in the measurement. The second counter starts from zero after it.
        PaintedArea shown(list->viewport());
        list->viewport()->update();
        QTRY_VERIFY(shown.paints > 0);
        PaintedArea painted(list->viewport());
        list->jumpTo(list->position() + 40);
        QTRY_VERIFY(painted.paints > 0);
        // The allowance is the strip that a 40 px scroll uncovers plus the button's area twice,
        // for where its pixels were moved to and where it belongs. With a viewport 420 px wide and
        // a button of 120 by 32 that is 16,800 + 7,680 = 24,480 px, far less than repainting a
        // list several hundred pixels high.
        const qint64 strip = qint64(list->viewport()->width()) * 40;
        const qint64 allowed = strip + 2 * qint64(button.width()) * button.height();
        QVERIFY2(painted.pixels <= allowed, qPrintable(QStringLiteral("%1 px painted, %2 allowed").arg(painted.pixels).arg(allowed)));
        QCOMPARE(pane.backToLatest()->geometry(), button);

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface *found = nullptr;
        // The list's accessible children are its rows first, then the floating buttons, so the
        // search starts at the row count.
        for (int i = v.model().rowCount(); i < accessible->childCount() && !found; ++i) {
            if (accessible->child(i)->object() == pane.backToLatest()) found = accessible->child(i);
        }
        QVERIFY(found);
        QCOMPARE(found->text(QAccessible::Name), QStringLiteral("Back to latest"));
        list->setFocus();
        // Shift+Tab from the list has to land on the button, which shows that it comes before the
        // list in the focus order and can be reached without a mouse.
        QTest::keyClick(list, Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), pane.backToLatest());
    }

    void aMissingTargetSaysSo() {
        PaneView v;
        v.store->addMany(kConversation, 30, 2);
        // This replaces the answer for every load of the conversation's messages, so the request
        // around message 999 finds nothing. The route must be set before `open()`; the empty page
        // still counts as data, so `open()` does not wait in vain.
        v.fixture.server.route("GET", chat_pane::conversationPath(kConversation) + QStringLiteral("/messages"),
                               FakeReply::json({{"messages", Json::array()}, {"has_more", false}}));
        auto &pane = v.open({.message = 999});
        QTRY_COMPARE(pane.missingNotice()->message(), QString::fromLatin1(chat_pane::kMessagesUnavailable));
    }

    void pendingRowsOfferRetryAndRemove() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        auto &pane = v.open();
        auto &outbox = Outbox::of(*v.fixture.session);
        // The body is a single blank, which the server does not take, so flushing leaves a failed
        // entry in the outbox instead of a sent message. It appears as a fourth row, index 3,
        // after the three stored ones.
        wait(outbox.enqueue({{"ref", "r-bad"}, {"conversation_id", kConversation}, {"body", " "}, {"created_at", "x"}}));
        wait(outbox.flush());
        QTRY_COMPARE(v.model().rowCount(), 4);
        QTRY_VERIFY(!v.model().index(3).data(MessageModel::FailedRole).toString().isEmpty());
        PaneView::settle();
        auto *list = pane.list();
        list->layoutNow();
        const QRect row = list->rowRect(v.model().index(3));
        QVERIFY(!row.isEmpty());
        // The row and its buttons are painted, not widgets, so there is nothing to look up by
        // name. Their places come from the same layout object the painter uses. These rectangles
        // are relative to the row and have to be moved by the row's top left before they can be
        // hovered or clicked in the viewport.
        std::shared_ptr<const MessageRowLayout> layout = pane.plainRows()->layout(v.model().index(3), row.width(), list->viewport());
        const QRect remove = PlainMessageRows::removeButtonRect(*layout).translated(row.topLeft());
        const QRect retry = PlainMessageRows::retryButtonRect(*layout).translated(row.topLeft());
        QVERIFY(!retry.isEmpty());
        // The user's 26 px avatar at the trailing edge, and the buttons say what they do.
        const QRect avatar = PlainMessageRows::avatarRect(*layout);
        QCOMPARE(avatar.size(), QSize(26, 26));
        // `right()` is the last column inside the rectangle, so touching the trailing edge means
        // width - 1 and not width.
        QCOMPARE(avatar.right(), row.width() - 1);
        for (const auto &[button, tip] : {std::pair{retry, "Retry message"}, std::pair{remove, "Remove pending message"}}) {
            const QPoint at = button.center();
            // A move without any button pressed, sent straight to the viewport, stands for
            // hovering. `QToolTip::text()` is one value for the whole application, so the wait
            // also gives the first button's tip time to give way to the second's.
            QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
            QTRY_COMPARE(QToolTip::text(), QString::fromLatin1(tip));
        }
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-pending"));
        // Removing takes away the pending row alone: the count falls from four back to the three
        // messages the store holds.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, remove.center());
        QTRY_COMPARE(v.model().rowCount(), 3);
    }

    void typingLabels_data() {
        QTest::addColumn<Json>("live");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("avatars");
        // A null first name leaves the key out altogether, while "" puts it in with an empty
        // value. These are separate cases below, with different labels.
        const auto user = [](const char *first, const char *name) {
            Json person = {{"name", name}};
            if (first) person["first"] = first;
            return person;
        };
        QTest::newRow("one") << Json{{"typing_users", {user("Ana", "Ana Diaz")}}} << "Ana is typing…" << 1;
        QTest::newRow("three") << Json{{"typing_users", {user("Ana", "A"), user("Ben", "B"), user("Cy", "C")}}}
                               << "Ana, Ben, Cy are typing…" << 3;
        // From the fourth person on the label stops naming people, and the avatars stay at three.
        QTest::newRow("four") << Json{{"typing_users", {user("Ana", "A"), user("Ben", "B"), user("Cy", "C"), user("Di", "D")}}}
                              << "Several people are typing…" << 3;
        QTest::newRow("users win over names")
            << Json{{"typing_users", {user("Ana", "A")}}, {"typing_names", {"Zed"}}} << "Ana is typing…" << 1;
        QTest::newRow("no first name") << Json{{"typing_users", {user(nullptr, "Ben Ode")}}} << "Ben Ode is typing…" << 1;
        QTest::newRow("an empty first name") << Json{{"typing_users", {user("", "Ben Ode")}}} << " is typing…" << 1;
        // The names-only form skips empty entries and turns a number into text: of three entries
        // two are left, hence the plural and two avatars.
        QTest::newRow("names only") << Json{{"typing_names", {"Zed", "", 42}}} << "Zed, 42 are typing…" << 2;
        QTest::newRow("nobody") << Json{{"presence", Json::object()}} << "" << 0;
    }
    void typingLabels() {
        QFETCH(Json, live);
        QFETCH(QString, label);
        QFETCH(int, avatars);
        QWidget window;
        auto *typing = new ChatTypingIndicator(&window);
        window.resize(400, 80);
        // `isVisible()` is false for any child of a hidden window, so without this the visibility
        // check below would say nothing about the indicator itself.
        window.show();
        typing->setLive(live);
        QCOMPARE(typing->label(), label);
        QCOMPARE(typing->avatarCount(), avatars);
        QCOMPARE(typing->isVisible(), avatars > 0);
        QCOMPARE(typing->bubble()->accessibleName(), label);
    }

    void theMentionBadgeJumpsToTheMention() {
        PaneView v;
        v.store->addMany(kConversation, 100, 2);
        // The mention becomes message 101 of 201. The pane opens with the newest 50, that is 152
        // to 201, so the mention is not loaded and the badge has to open a window around it, not
        // merely scroll. The 0 says that the message belongs to no thread.
        v.store->add(kConversation, 3, QStringLiteral("@Ada Lovelace have a look"), 0, {kMe}); // 101
        v.store->addMany(kConversation, 100, 2);
        // Without the conversation's details the pane marks nothing read by itself.
        v.fixture.server.route("GET", chat_pane::conversationPath(kConversation), FakeReply::json({{"message", "Busy"}}, 503));
        auto &pane = v.open();
        QTRY_VERIFY(pane.mentionBadge()->isVisible());
        QCOMPARE(pane.mentionBadge()->text(), QStringLiteral("1"));
        QCOMPARE(pane.mentionBadge()->accessibleName(), QStringLiteral("1 unread mention"));
        // A tonal pill: the mention icon before the count, both in the colour that goes on the
        // secondary container colour.
        const theme::Theme &look = theme::of(&pane);
        auto *icon = pane.mentionBadge()->findChild<OrvelMentionIcon *>();
        QVERIFY(icon && icon->isVisible());
        QCOMPARE(icon->iconSize(), 16.0);
        QCOMPARE(icon->color(), look.color(look.colors.onSecondaryContainer));
        const QImage pill = pane.mentionBadge()->grab().toImage();
        // The count ends 14 px before the right edge, so a point 8 px from that edge lies in the
        // padding and shows the pill's own colour, not a glyph's.
        QCOMPARE(pill.pixelColor(pill.width() - 8, 4), look.color(look.colors.secondaryContainer));
        // The count's left edge is worked out from the right: the width less 14 px of padding less
        // the width of "1" in the badge's font. The icon must end before it.
        QVERIFY(icon->geometry().right() < pane.mentionBadge()->width() - 14 - pane.mentionBadge()->fontMetrics().horizontalAdvance(QStringLiteral("1")));
        // Over the list's area (it lives in the list's viewport).
        const QRect badge(pane.mentionBadge()->mapTo(pane.listArea(), QPoint()), pane.mentionBadge()->size());
        // `right()` and `bottom()` name the last pixel inside, hence the extra 1: in an area 420
        // px wide a badge whose last column is 405 leaves 420 - 405 - 1 = 14 px.
        QCOMPARE(pane.listArea()->width() - badge.right() - 1, 14);
        QCOMPARE(pane.listArea()->height() - badge.bottom() - 1, 12);
        QTest::mouseClick(pane.mentionBadge(), Qt::LeftButton);
        QTRY_COMPARE(pane.controller()->paging().windowAnchor(), std::optional<int64_t>(101));
        QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane.list()));
        QTRY_VERIFY(!pane.mentionBadge()->isVisible());
    }

    // The call buttons follow the account's calls as its profile changes, while the pane stays.
    void theCallButtonsFollowTheAccountsCalls() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        auto &pane = v.open();
        Session &session = pane.session();
        // Asks the header each time instead of keeping the two pointers, so the checks hold for
        // the buttons the header has at that moment.
        const auto buttons = [&] { return QList<IconButton *>{pane.header()->voiceButton(), pane.header()->videoButton()}; };
        for (IconButton *button : buttons()) QVERIFY(!button->isEnabled());
        // First on, then off, in the same pane: the second round shows that the buttons also
        // follow the account back, and not only when calls become available.
        for (const bool available : {true, false}) {
            Json me = session.me();
            me["settings"]["calls"]["available"] = available;
            session.setMe(me);
            session.refresh();
            for (IconButton *button : buttons()) {
                QTRY_COMPARE(button->isEnabled(), available);
                // An enabled button's tip is just its name; a disabled one has to say why it
                // cannot be used.
                QCOMPARE(button->toolTip(), available ? button->accessibleName()
                                                      : QStringLiteral("Calls are not available in this workspace."));
            }
        }
    }

    void rowsAreListItemsForAssistiveTechnology() {
        PaneView v;
        v.store->addMany(kConversation, 5, 2);
        auto &pane = v.open();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(pane.list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        // With nothing but rows in the list the children are exactly the five messages. A shown
        // floating button would be counted after them, which the test of painting under a button
        // relies on.
        QCOMPARE(list->childCount(), 5);
        QAccessibleInterface *row = list->child(4);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Sam Rivera: Message 5"));
        QCOMPARE(list->indexOfChild(row), 4);
        QVERIFY(!row->state().offscreen);
    }

    void thePaneShowsWhoTypes() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        // The entry belongs to user 3 and carries a time one minute ahead, so it does not lapse
        // while the pane opens. It is set beforehand so that the pane's first live data already
        // contains it.
        v.store->typing[kConversation][3] = QDateTime::currentMSecsSinceEpoch() + 60'000;
        auto &pane = v.open();
        QTRY_COMPARE(pane.typing()->label(), QStringLiteral("Alex is typing…"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-typing"));
    }

    // ---- the header

    void headerMenu_data() {
        QTest::addColumn<Json>("conversation");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<int>("mentions");
        QTest::addColumn<QStringList>("unavailable");
        QTest::addColumn<QStringList>("entries"); // values; "!" marks a disabled one, "—" a divider
        QTest::addColumn<QStringList>("toggles"); // the labels of "favorite" and "mute"
        // The stretch of the menu that only the desktop form has; the narrow row below leaves it
        // out. Brackets mark a caption and "*" the checked choice, following the way
        // `headerMenu()` writes the entries down.
        const QStringList layout{"[Message layout]", "display:expanded*", "display:compact", "—"};
        const QStringList common{"link-record", "pins", "scheduled", "default-reaction", "unread"};
        QTest::newRow("a managed group of which the user is a member")
            << Json{{"type", "channel"}, {"my_role", "owner"}, {"can_manage", true}, {"favorite", true}, {"muted", true}}
            << false << 0 << QStringList{}
            << QStringList{"group-settings"} + common + layout + QStringList{"favorite", "mute", "members", "—", "leave"}
            << QStringList{"Remove favourite", "Unmute notifications"};
        // An empty role means the user is not a member. The visibility then decides: "open" puts
        // "join" at the top, while in the next row "private" offers neither joining nor leaving.
        QTest::newRow("an open group the user may join")
            << Json{{"type", "channel"}, {"my_role", ""}, {"visibility", "open"}} << false << 0 << QStringList{}
            << QStringList{"join"} + common + layout + QStringList{"favorite", "mute", "members"}
            << QStringList{"Add to favourites", "Mute notifications"};
        QTest::newRow("a private group the user is not in: neither join nor leave")
            << Json{{"type", "channel"}, {"my_role", ""}, {"visibility", "private"}} << false << 0 << QStringList{}
            << common + layout + QStringList{"favorite", "mute", "members"}
            << QStringList{"Add to favourites", "Mute notifications"};
        QTest::newRow("unseen mentions can be marked read")
            << Json{{"type", "direct"}, {"peer_id", 3}} << false << 2 << QStringList{}
            << common + QStringList{"mentions-read"} + layout + QStringList{"favorite", "mute", "members"}
            << QStringList{"Add to favourites", "Mute notifications"};
        // The "!" is there because the test states that calls are not available: the entries are
        // shown but disabled, not dropped.
        QTest::newRow("a narrow header carries search and calls, disabled without calls")
            << Json{{"type", "direct"}, {"peer_id", 3}} << true << 0 << QStringList{}
            << QStringList{"search", "voice-call!", "video-call!", "—"} + common + QStringList{"favorite", "mute", "members"}
            << QStringList{"Add to favourites", "Mute notifications"};
        // Leaving entries out wins over the rights of the user: "group-settings" is missing
        // although `can_manage` is true, and the remaining entries keep their order.
        QTest::newRow("views this build lacks are not offered")
            << Json{{"type", "channel"}, {"my_role", "member"}, {"can_manage", true}} << false << 0
            << QStringList{"group-settings", "pins", "members", "link-record"}
            << QStringList{"scheduled", "default-reaction", "unread"} + layout + QStringList{"favorite", "mute", "—", "leave"}
            << QStringList{"Add to favourites", "Mute notifications"};
    }
    void headerMenu() {
        QFETCH(Json, conversation);
        QFETCH(bool, narrow);
        QFETCH(int, mentions);
        QFETCH(QStringList, unavailable);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, toggles);
        // `desktop` is always the opposite of `narrow`, and calls are unavailable in all the rows,
        // so the table needs no columns for them.
        const chat_header::MenuState state{.narrow = narrow,
                                           .desktop = !narrow,
                                           .callsAvailable = false,
                                           .unseenMentions = mentions,
                                           .unavailable = QSet<QString>(unavailable.begin(), unavailable.end())};
        QStringList shown;
        QStringList labels;
        // Writes the menu down as a flat list of strings, so one comparison covers the entries,
        // their order and their disabled and checked marks. When both marks apply, "!" comes
        // before "*"; a new table row has to keep to that. The labels are collected apart, because
        // only these two entries change their wording with the conversation.
        for (const chat_header::MenuEntry &entry : chat_header::menuEntries(conversation, state)) {
            using Kind = chat_header::MenuEntry::Kind;
            if (entry.kind == Kind::divider) {
                shown << QStringLiteral("—");
            } else if (entry.kind == Kind::caption) {
                shown << QLatin1Char('[') + entry.label + QLatin1Char(']');
            } else {
                shown << entry.value + (entry.enabled ? QString() : QStringLiteral("!")) + (entry.checked ? QStringLiteral("*") : QString());
            }
            if (entry.value == QLatin1String("favorite") || entry.value == QLatin1String("mute")) labels << entry.label;
        }
        QCOMPARE(shown, entries);
        QCOMPARE(labels, toggles);
    }

    void headerSubtitle_data() {
        QTest::addColumn<Json>("conversation");
        QTest::addColumn<Json>("live");
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QString>("subtitle");
        const Json direct{{"type", "direct"}, {"peer_id", 3}, {"title", "Alex"}};
        QTest::newRow("direct before the live data loaded") << direct << Json::object() << false << "";
        // Live data that has not loaded and live data without the peer are different things: the
        // first says nothing about the peer, so the subtitle stays empty, and the second means
        // offline.
        QTest::newRow("direct, the peer without a presence entry") << direct << Json{{"presence", Json::object()}} << false << "Offline";
        // Presence is keyed by the user id written as text, so `peer_id` 3 is looked up as "3".
        QTest::newRow("direct, the peer's status")
            << direct << Json{{"presence", {{"3", {{"status", "away"}}}}}} << false << "Away";
        QTest::newRow("a self note has no peer")
            << Json{{"type", "direct"}, {"peer_id", 3}, {"is_self_note", true}} << Json{{"presence", Json::object()}} << false << "";
        QTest::newRow("a group whose members are not known yet") << Json{{"type", "channel"}} << Json::object() << false << "0 members";
        QTest::newRow("a group") << Json{{"type", "channel"}, {"members", {Json::object(), Json::object()}}} << Json::object()
                                 << false << "2 members";
        QTest::newRow("a thread names its conversation") << direct << Json::object() << true << "Alex";
    }
    void headerSubtitle() {
        QFETCH(Json, conversation);
        QFETCH(Json, live);
        QFETCH(bool, thread);
        QFETCH(QString, subtitle);
        // Two steps, as the arguments show: `currentPresence()` picks the peer's entry out of the
        // live data, and `subtitle()` words it, or the member count, or for a thread the
        // conversation's title.
        QCOMPARE(chat_header::subtitle(conversation, thread, chat_header::currentPresence(conversation, live)), subtitle);
    }

    // ---- the thread drawer

    void theThreadDrawerStandsBesideOrOver_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("drawer");
        // The pair 759 and 760 pins the exact width from which the drawer stands beside the
        // timeline. The drawer takes 400 px unless fewer than 16 px of the timeline would be left:
        // at 300 px it gets 300 - 16 = 284.
        QTest::newRow("759 px: over the timeline") << 759 << false << 400;
        QTest::newRow("760 px: beside it") << 760 << true << 400;
        QTest::newRow("1000 px") << 1000 << true << 400;
        QTest::newRow("300 px: 16 px of the timeline stay") << 300 << false << 284;
    }
    void theThreadDrawerStandsBesideOrOver() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, drawer);
        // The bare calculation is checked before any pane exists, so a wrong width is told apart
        // from a wrong placement of the drawer.
        QCOMPARE(thread_drawer::geometry(width).drawerWidth, drawer);
        PaneView v;
        v.store->addMany(kConversation, 5, 2);
        const Json root = v.store->add(kConversation, 3, QStringLiteral("Shall we ship on Friday?"));
        const int64_t rootId = root["id"].get<int64_t>();
        v.store->add(kConversation, 2, QStringLiteral("Friday works"), rootId);
        auto &pane = v.open({}, QSize(width, 600));
        // The main editor gets the focus first, and the test waits until it really has it;
        // otherwise there would be nothing for Escape to give back at the end.
        QWidget *mainEditor = pane.composer()->editor();
        mainEditor->setFocus();
        QTRY_VERIFY(mainEditor->hasFocus());
        QVERIFY(pane.acceptsDrops());

        // Opening the thread is asynchronous. `wait()` runs until the action is done, so the
        // drawer can be checked right after it without polling.
        wait(pane.action(QStringLiteral("thread"), root));
        QVERIFY(pane.drawer());
        QCOMPARE(pane.drawer()->accessibleName(), QStringLiteral("Reply thread"));
        // The drawer sticks to the right edge over the full height of 600: in a pane 1000 px wide
        // it starts at x = 600, in one of 300 px at x = 16.
        QCOMPARE(pane.drawer()->geometry(), QRect(width - drawer, 0, drawer, 600));
        QCOMPARE(pane.drawer()->raised(), !wide);
        // Only a drawer beside the timeline takes width from it: the header shrinks to 600 px in a
        // pane of 1000, but keeps its 759 px when the drawer lies over it.
        QCOMPARE(pane.header()->width(), wide ? width - drawer : width);
        // The drawer holds a second ChatPane with its own controller, model and composer, which is
        // why the checks below ask `thread` and not `pane`. The pointer is of no use once the
        // drawer has closed.
        ChatPane *thread = pane.threadPane();
        QVERIFY(thread);
        QCOMPARE(thread->header()->title()->text(), QStringLiteral("Thread"));
        QVERIFY(thread->header()->closeThreadButton());
        QTRY_COMPARE(thread->controller()->model()->rowCount(), 2); // the root and its reply
        // A raised drawer covers the timeline: the drops go to the thread.
        QCOMPARE(pane.acceptsDrops(), wide);
        QVERIFY(thread->acceptsDrops());
        QTRY_VERIFY(thread->composer()->editor()->hasFocus());
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-thread-") + QString::number(width));

        // Escape closes the drawer and gives the focus back to where it was.
        QTest::keyClick(thread->composer()->editor(), Qt::Key_Escape);
        QVERIFY(!pane.drawer());
        QVERIFY(!pane.controller()->openThread());
        QTRY_VERIFY(mainEditor->hasFocus());
        // Without a thread Escape is left to whoever else wants it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Qt creates key events as accepted and hands an ignored one on to the parent widgets. If
        // the flag is false at the end, neither the pane nor the window above it took the key.
        QApplication::sendEvent(&pane, &escape);
        QVERIFY(!escape.isAccepted());
    }

    // A reply typed in the drawer goes to the thread; the thread's "Close thread" closes it.
    void aReplyInTheDrawerGoesToTheThread() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        const Json root = v.store->add(kConversation, 3, QStringLiteral("Who reviews the release notes?"));
        const int64_t rootId = root["id"].get<int64_t>();
        auto &pane = v.open({}, QSize(900, 600));
        wait(pane.action(QStringLiteral("thread"), root));
        ChatPane *thread = pane.threadPane();
        QVERIFY(thread);
        QTRY_VERIFY(thread->composer()->editor()->hasFocus());
        // Real key events into the drawer's editor, with Return to send, so the composer's own key
        // handling is part of the test. Typing starts only after the editor has the focus.
        QTest::keyClicks(thread->composer()->editor(), QStringLiteral("I will"));
        QTest::keyClick(thread->composer()->editor(), Qt::Key_Return);
        // The store shows that the server received the reply under the right root; the model's
        // count below, the root and one reply, shows that the drawer displays it too.
        QTRY_COMPARE(v.store->replies(rootId).size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(v.store->replies(rootId).front()["body"].get<std::string>()), QStringLiteral("I will"));
        QTRY_COMPARE(thread->controller()->model()->rowCount(), 2);
        QTest::mouseClick(thread->header()->closeThreadButton(), Qt::LeftButton);
        QTRY_VERIFY(!pane.drawer());
    }

    // ---- the header's writes

    void headerWritesReloadTheConversation_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("favourite") << "favorite" << 200 << "";
        QTest::newRow("mute") << "mute" << 200 << "";
        QTest::newRow("join") << "join" << 200 << "";
        QTest::newRow("a refusal shows the server's sentence") << "mute" << 403 << "You cannot change this group.";
    }
    void headerWritesReloadTheConversation() {
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, error);
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        const QString detail = chat_pane::conversationPath(kConversation);
        const QString path = detail + QLatin1Char('/') + value;
        // The successful answer is held back for 200 ms, so the first write is certainly still
        // running when the second call comes. The refusal needs no delay and carries the sentence
        // that the pane has to show.
        v.fixture.server.route("POST", path,
                               status == 200 ? FakeReply::json({{"conversation", Json::object()}}).delayed(200ms)
                                             : FakeReply::json({{"message", error.toStdString()}}, status));
        auto &pane = v.open();
        QTRY_VERIFY(!pane.writeProgress()->isVisible());
        // Opening has already loaded the details, so the reload after the write can only be seen
        // as an increase over this number. It is taken after any write progress has gone and
        // before the first action.
        const auto details = v.fixture.server.requests("GET", detail).size();
        pane.menuAction(value);
        // One write at a time: a second one while the first runs sends nothing.
        pane.menuAction(value);
        QTRY_COMPARE(v.fixture.server.requests("POST", path).size(), 1);
        // `deleting()` is the controller's sign that a write is running, whatever the kind. The
        // number of posts is compared once more after it ends, because a second write that had
        // merely been queued would go out just then.
        QTRY_VERIFY(!pane.controller()->deleting());
        QCOMPARE(v.fixture.server.requests("POST", path).size(), 1);
        QCOMPARE(pane.errorNotice()->message(), error);
        QVERIFY(!pane.writeProgress()->isVisible());
        // Both sides are truth values: a write that went through must have loaded the details
        // again, and a refused one must not have. A row with an empty error text is a successful
        // one.
        QCOMPARE(v.fixture.server.requests("GET", detail).size() > details, error.isEmpty());
    }

    // Only the menu's own entries act: a value none of them names writes nothing under the
    // conversation's path.
    void menuValuesNoEntryNamesWriteNothing() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        const QString detail = chat_pane::conversationPath(kConversation);
        v.fixture.server.route("POST", detail + QStringLiteral("/mute"), FakeReply::json({{"conversation", Json::object()}}));
        auto &pane = v.open();
        QTRY_VERIFY(!pane.writeProgress()->isVisible());
        // Nothing visible happens for an unknown value, so there is nothing to wait for here. The
        // "mute" after it marks the moment: when that has reached the server and finished, a
        // request sent for "archive" would have been recorded as well. If "archive" had started a
        // write, "mute" could also have been turned away as the second of two.
        pane.menuAction(QStringLiteral("archive"));
        // A known entry after them, to wait for.
        pane.menuAction(QStringLiteral("mute"));
        QTRY_COMPARE(v.fixture.server.requests("POST", detail + QStringLiteral("/mute")).size(), 1);
        QTRY_VERIFY(!pane.controller()->deleting());
        QCOMPARE(v.fixture.server.requests("POST", detail + QStringLiteral("/archive")).size(), 0);
    }

    // "Leave group" asks through the chat actions' confirmation and leaves only when the user agrees.
    void leavingAGroupAsksFirst_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agreed") << true;
        QTest::newRow("declined") << false;
    }
    void leavingAGroupAsksFirst() {
        QFETCH(bool, agree);
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        const QString leave = chat_pane::conversationPath(kConversation) + QStringLiteral("/leave");
        v.fixture.server.route("POST", leave, FakeReply::json({{"conversation", Json::object()}}));
        auto &pane = v.open();
        pane.menuAction(QStringLiteral("leave"));
        ConfirmDialog *question = nullptr;
        // The question opens later, from the event loop, so each try looks for it again and keeps
        // what it found. The extra parentheses show that the assignment inside the condition is
        // meant.
        QTRY_VERIFY((question = ConfirmDialog::openIn(&pane)));
        QCOMPARE(question->objectName(), QStringLiteral("confirmChatAction"));
        // The parentheses around both lists are needed: the preprocessor would otherwise split
        // them at their commas and pass too many arguments to the macro.
        QCOMPARE((QStringList{question->title(), question->message(), question->confirmButton()->text()}),
                 (QStringList{"Leave this group?", "You will stop receiving messages from this group.", "Leave"}));
        QTest::mouseClick(agree ? question->confirmButton() : question->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!ConfirmDialog::openIn(&pane));
        QTRY_VERIFY(!pane.controller()->deleting());
        // In the declined case there is no event to wait for, so the pane gets time to settle; a
        // request sent by mistake would show in the count below.
        PaneView::settle();
        QCOMPARE(v.fixture.server.requests("POST", leave).size(), agree ? 1 : 0);
    }

    // "Mark unread" keeps the conversation unread while the user goes on reading in the same pane.
    void markUnreadSendsNoFurtherReadMarks() {
        PaneView v;
        v.store->addMany(kConversation, 20, 2);
        const QString unread = chat_pane::conversationPath(kConversation) + QStringLiteral("/unread");
        const QString read = chat_pane::conversationPath(kConversation) + QStringLiteral("/read");
        v.fixture.server.route("POST", unread, FakeReply::json({{"conversation", Json::object()}}));
        auto &pane = v.open();
        pane.menuAction(QStringLiteral("unread"));
        QTRY_COMPARE(v.fixture.server.requests("POST", unread).size(), 1);
        QTRY_VERIFY(!pane.controller()->deleting());
        // Taken after the "unread" write has finished, since opening the pane may have sent read
        // marks of its own. From here on the number must not grow.
        const auto reads = v.fixture.server.requests("POST", read).size();
        // New messages while the pane stands at the newest end are just what would otherwise lead
        // to a read mark. The waits below make sure that they arrived, 20 + 3 = 23 rows, and that
        // the pane is still at that end; without both, an unchanged count would prove nothing.
        v.arrive(3, 2);
        QTRY_COMPARE(v.model().rowCount(), 23);
        QTRY_VERIFY(pane.controller()->paging().atLatest());
        PaneView::settle();
        QCOMPARE(v.fixture.server.requests("POST", read).size(), reads);
    }

    // ---- editing, quoting and drops

    void arrowUpEditsTheLastOwnMessageInPlace() {
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        const Json mine = v.store->add(kConversation, kMe, QStringLiteral("Frist draft"));
        const int64_t mineId = mine["id"].get<int64_t>();
        // The newest message is somebody else's: the ids are 1 to 3, then 4 for the user's own and
        // 5 for this one. Arrow up therefore has to skip 5 and pick 4.
        v.store->add(kConversation, 2, QStringLiteral("Someone else's"));
        // Plays the server's part of an edit: the last section of the path is the message id, the
        // store takes the new text, and the answer is the message as now stored. The lambda holds
        // `v` by reference, which works because the server belongs to `v`.
        v.fixture.server.route("PATCH", QStringLiteral("/api/v1/chat/messages/*"), [&v](const FakeRequest &request) {
            const int64_t id = request.path.section(QLatin1Char('/'), -1).toLongLong();
            v.store->update(id, {{"body", request.json["body"]}, {"edited_at", "2026-01-01T00:00:00Z"}});
            return FakeReply::json({{"message", *v.store->find(id)}});
        });
        auto &pane = v.open();
        // A quote waits in the draft; editing hides it, and the pane refuses drops meanwhile.
        pane.controller()->draft()->setQuote(*v.store->find(mineId - 1));
        QTRY_VERIFY(pane.quotePreview() && pane.quotePreview()->isVisible());
        // The spy must listen before the edit is saved, and the number of loads is noted at the
        // same point, so that both later checks speak of the edit alone.
        QSignalSpy conversationList(v.fixture.session.get(), &Session::updates);
        const auto loads = v.fixture.server.requests("GET", chat_pane::conversationPath(kConversation) + QStringLiteral("/messages")).size();

        QWidget *editor = pane.composer()->editor();
        editor->setFocus();
        // The composer is empty apart from the quote, so arrow up has no text to move through and
        // means "edit my last message".
        QTest::keyClick(editor, Qt::Key_Up);
        QTRY_VERIFY(pane.controller()->editing());
        QCOMPARE(JsonValues(*pane.controller()->editing()).number("id"), mineId);
        QVERIFY(pane.composer()->isEditing());
        QVERIFY(!pane.quotePreview());
        QVERIFY(!pane.acceptsDrops());

        pane.composer()->field()->setText(QStringLiteral("First draft"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!pane.controller()->editing());
        const int row = v.model().rowOfId(mineId);
        QCOMPARE(JsonValues(v.model().message(row)).text("body"), QStringLiteral("First draft"));
        // Patched in place: no reload of the messages, and the conversation list hears of it.
        QCOMPARE(v.fixture.server.requests("GET", chat_pane::conversationPath(kConversation) + QStringLiteral("/messages")).size(), loads);
        // The save may cause several updates; one that concerns the list of conversations is
        // enough. `paths()` is asked first because an update need not name any.
        const bool listTold = std::any_of(conversationList.begin(), conversationList.end(), [](const QList<QVariant> &args) {
            const auto update = args.at(0).value<ResourceUpdate>();
            return update.paths() && update.paths()->contains(QStringLiteral("/api/v1/chat/conversations"));
        });
        QVERIFY(listTold);
        // Ending the edit brings back the waiting quote and the drops: the edit covered the draft
        // and did not replace it.
        QTRY_VERIFY(pane.quotePreview() && pane.quotePreview()->isVisible());
        QVERIFY(pane.acceptsDrops());
    }

    // The composer takes the height of its text: one line when empty, a line more per line typed
    // (wrapped lines count), at most five lines, then the text scrolls; the list keeps the rest.
    void theComposerFitsItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("three lines") << QStringLiteral("one\ntwo\nthree") << 3;
        // The text is only a marker: how many words fill a line is known only once the editor is
        // on screen, so the test replaces anything that starts with "<".
        QTest::newRow("one long line wraps to three") << QStringLiteral("<two and a half widths>") << 3;
        QTest::newRow("twelve lines scroll") << QStringLiteral("line\n").repeated(11) + QStringLiteral("line") << 5;
    }
    void theComposerFitsItsText() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        PaneView v;
        v.store->addMany(kConversation, 30, 2);
        auto &pane = v.open({}, QSize(1200, 700));
        auto *editor = qobject_cast<QPlainTextEdit *>(pane.composer()->editor());
        QVERIFY(editor);
        const double line = QFontMetricsF(editor->font()).height();
        // The height of the empty editor, measured and not assumed, is the base for the other
        // expectations. The check below allows one line of text, the document's margin above and
        // below, and 4 px.
        const int oneLine = editor->height();
        QVERIFY2(oneLine <= line + 2 * editor->document()->documentMargin() + 4, qPrintable(QString::number(oneLine)));
        QVERIFY(editor->verticalScrollBar()->maximum() == 0);
        // Empty, the composer is its tool rows and one line, not the editor's default height.
        QVERIFY2(pane.composer()->height() <= oneLine + 140, qPrintable(QString::number(pane.composer()->height())));
        const int listHeight = pane.listArea()->height();

        if (text.startsWith(QLatin1Char('<'))) {
            const QString word = QStringLiteral("word ");
            // `fit` is how many words go on one line, and two and a half times that many wrap onto
            // a third. If the viewport is 1000 px wide and a word 40 px, 25 fit, and 25 * 5 / 2 =
            // 62 words fill two lines and most of a third.
            const int fit = editor->viewport()->width() / QFontMetrics(editor->font()).horizontalAdvance(word);
            text = word.repeated(fit * 5 / 2).trimmed();
        }
        pane.composer()->field()->setText(text);
        // Font heights are fractions while widgets have whole pixels, so the tolerance is one
        // pixel per line: with lines of 17.4 px, three lines should add 34.8 px to the empty
        // height, give or take 3.
        const auto near = [&](int height) { return std::abs(height - (oneLine + (lines - 1) * line)) <= lines; };
        QTRY_VERIFY2(near(editor->height()), qPrintable(QString::number(editor->height())));
        // What the editor gains, the list must lose to the pixel, so the pane's other parts keep
        // their heights.
        QTRY_COMPARE(pane.listArea()->height(), listHeight - (editor->height() - oneLine));
        // The scroll range may open only at the limit. Comparing with five works because the
        // twelve-line row is the only one in the table that reaches it; a text of exactly five
        // lines would need a column of its own.
        QCOMPARE(editor->verticalScrollBar()->maximum() > 0, lines == 5);

        // Cleared (as after sending), it is one line again.
        pane.composer()->field()->setText(QString());
        QTRY_COMPARE(editor->height(), oneLine);
    }

    void dropsTakeFilesWhereTheUserMayPost_data() {
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        QTest::newRow("a file") << true << false << true << "";
        // A folder is accepted while it is dragged and turned down only on dropping, with a
        // sentence that tells the user what to do instead.
        QTest::newRow("a folder") << true << true << true << "Drop individual files, or zip the folder first.";
        QTest::newRow("a conversation the user may not post in") << false << false << false << "";
    }
    void dropsTakeFilesWhereTheUserMayPost() {
        QFETCH(bool, canPost);
        QFETCH(bool, folder);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        PaneView v;
        v.store->addMany(kConversation, 3, 2);
        // The conversation's details decide whether drops are taken, so `can_post` comes from this
        // answer, and the test waits for it after opening before it sends any drag.
        v.fixture.server.route("GET", chat_pane::conversationPath(kConversation),
                               FakeReply::json({{"conversation", {{"id", kConversation}, {"title", "Team"}, {"type", "channel"},
                                                                  {"my_role", "member"}, {"can_post", canPost}}}}));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("notes");
        // Closing writes the buffered text to disk, so the upload finds a file with contents and
        // not an empty one.
        out.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        auto &pane = v.open();
        QTRY_VERIFY(pane.controller()->detail()->data());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder ? dir.filePath(QStringLiteral("folder")) : file)});
        // The drag is built by hand and sent to the pane directly. The event only points to
        // `data`, which therefore has to live on for the drop as well.
        QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (!accepted) return;
        // The overlay comes and goes within the events themselves: it is up as soon as the enter
        // event returns and gone when the drop returns, so neither check polls.
        QVERIFY(pane.dropOverlay()->isVisible());
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-dropping"));
        QDropEvent drop(QPointF(100, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane, &drop);
        QVERIFY(!pane.dropOverlay()->isVisible());
        if (!error.isEmpty()) {
            QTRY_COMPARE(pane.errorNotice()->message(), error);
        } else {
            // A queued job is enough here; whether the upload finishes is not this test's concern.
            // The error notice must stay empty.
            QTRY_VERIFY(!UploadQueue::of(*v.fixture.session).jobs().isEmpty());
            QCOMPARE(pane.errorNotice()->message(), QString());
        }
    }
};

// Puts the class on the test runner's list. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header; without it the generated code
// for the slots would not be built.
ORVEL_TEST(ChatPaneViewTest)
#include "chat_pane_view_test.moc"
