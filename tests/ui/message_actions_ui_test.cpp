// The views around a message's actions as a user meets them: the desktop hover toolbar, the touch
// action sheet, who reacted (the panel and the shared load behind the pills), read receipts, the
// hover cards' placement and the forward dialog against the local test workspace.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/clock.h"
#include "core/chat/chat_tools.h"
#include "features/chat/desktop_message_hover.h"
#include "features/chat/chat_panel_lists.h"
#include "features/chat/forward_dialog.h"
#include "features/people/chat_panel.h"
#include "features/people/row_list.h"
#include "features/chat/message_hover_cards.h"
#include "features/chat/reaction_details.h"
#include "features/chat/read_receipts.h"
#include "features/chat/touch_action_sheet.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <map>

// Drives the toolbar, sheet, panels, cards and dialog as widgets, and checks their pure helpers
// (placement, quick reactions, time text) through data tables. Each test builds its own fixture,
// so nothing carries over from one to the next. Tests that need a server set their routes on a
// workspace first, then sign in and hand the session to the code under test. Short delays and
// cache ages move only when a test advances the fake clock, while wait and the QTRY macros let
// pending work finish. Json is declared a metatype here because the data tables store it in a
// QVariant.
Q_DECLARE_METATYPE(Json)

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Keeps the order of the buttons, so comparing the result checks their sequence as well as which
// ones are there.
QStringList tooltips(const DesktopMessageHover &hover) {
    QStringList out;
    for (IconButton *button : hover.buttons()) out << button->toolTip();
    return out;
}

// A themed desktop window for a toolbar.
struct HoverFixture {
    // The toolbar keeps a pointer to this clock. Declared before the window, it is destroyed after
    // the window and its child widgets.
    FakeClock clock;
    QWidget window;
    // Ids in the order the callback received them. An id is noted before the gate is awaited, so
    // an action still held counts as run.
    QStringList ran;
    // When set, each action stops here until the test completes it, which keeps the toolbar busy
    // for as long as the test needs.
    std::optional<async::Completer<>> gate;
    // When set, an action ends by throwing this text, after any gate has opened.
    std::optional<QString> failure;

    HoverFixture() {
        window.resize(800, 600);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.show();
    }

    // Adds the fake clock, and a plain text message with id 5 unless the test gave its own. The
    // result is a raw pointer that tests do not delete; the window is passed as its parent.
    DesktopMessageHover *make(DesktopMessageHover::Options options) {
        options.clock = &clock;
        if (options.message.empty()) options.message = Json{{"id", 5}, {"body", "Hello"}, {"type", "text"}};
        return new DesktopMessageHover(&window, std::move(options), [this](QString id) { return act(std::move(id)); });
    }

    // Stands for the action a toolbar button asks for: note the id, wait for the gate, then fail
    // if told to. The id is taken by value because the coroutine can still be suspended after the
    // caller's string is gone.
    QCoro::Task<> act(QString id) {
        ran << id;
        if (gate) co_await gate->future();
        if (failure) throw StateException(*failure);
    }
};

} // namespace

// Qt Test runs the private slots, and a slot named with _data only supplies rows for the slot of
// the same name. QFETCH finds a column by its name and type, so a change to a column has to be
// made in both.
class MessageActionsUiTest : public QObject {
    Q_OBJECT

private slots:
    // --- the desktop hover toolbar ---------------------------------------------------------------

    void toolbarOffersWhatTheUserMayDo_data() {
        QTest::addColumn<Json>("message");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<QStringList>("expected");
        const Json text{{"id", 5}, {"body", "Hello"}, {"type", "text"}};
        // With all three flags true every button appears. These are the nine buttons that the
        // placement test below counts with.
        QTest::newRow("own message") << text << true << true << true
                                     << QStringList{"React", "Reply in thread", "Quote", "Copy text", "Save", "Pin", "Edit",
                                                    "Delete", "More actions"};
        // Without the right to post, React, Reply in thread, Quote and Pin go. Copy and Save stay,
        // since they add nothing to the conversation.
        QTest::newRow("someone else's, cannot post") << text << false << false << true
                                                     << QStringList{"Copy text", "Save", "More actions"};
        // A body of two spaces counts as empty, so there is nothing to copy even though the field
        // is present.
        QTest::newRow("blank body: no copy") << Json{{"id", 5}, {"body", "  "}, {"type", "text"}} << false << false << true
                                             << QStringList{"Save", "More actions"};
        // topLevel false takes away Reply in thread and nothing else; Quote still works inside a
        // thread.
        QTest::newRow("thread pane keeps quote") << text << false << true << false
                                                 << QStringList{"React", "Quote", "Copy text", "Save", "Pin", "More actions"};
        // Saved and pinned change the wording of two buttons but not their places in the row.
        QTest::newRow("saved and pinned") << Json{{"id", 5}, {"body", "x"}, {"saved", true}, {"pinned", true}} << false
                                          << true << true
                                          << QStringList{"React", "Reply in thread", "Quote", "Copy text",
                                                         "Remove from saved", "Unpin", "More actions"};
    }
    void toolbarOffersWhatTheUserMayDo() {
        QFETCH(Json, message);
        QFETCH(bool, mine);
        QFETCH(bool, canPost);
        QFETCH(bool, topLevel);
        QFETCH(QStringList, expected);
        HoverFixture f;
        // Membership and the one extra action are the same for every row, so the differences
        // between rows come from the message and the three flags.
        auto *hover = f.make({.message = message, .mine = mine, .canPost = canPost, .member = true, .topLevel = topLevel,
                              .moreActions = {{QStringLiteral("forward"), QStringLiteral("Forward")}}});
        QCOMPARE(tooltips(*hover), expected);
        // The object name is built from the message's id, which is 5 in every row.
        QCOMPARE(hover->objectName(), QStringLiteral("message-toolbar-5"));
        // The button is still found by the id \"save\" when its tooltip reads \"Remove from
        // saved\"; ids do not follow the wording.
        if (message.value("saved", false)) QVERIFY(hover->button(QStringLiteral("save"))->isChecked());
    }

    void toolbarPlacement_data() {
        QTest::addColumn<QRect>("message");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("rows");
        const QRect window(0, 0, 800, 600);
        // Nine buttons: 244 wide. The toolbar never reaches above the message's top edge, where
        // the row above shows its reactions.
        QTest::newRow("inside its top edge, left-aligned") << QRect(100, 200, 400, 60) << window << false << false
                                                           << QRect(100, 204, 244, 36) << 1;
        // The message ends at x = 100 + 400 = 500, so a toolbar 244 wide starts at 500 - 244 =
        // 256.
        QTest::newRow("own: right-aligned") << QRect(100, 200, 400, 60) << window << false << true
                                            << QRect(256, 204, 244, 36) << 1;
        // Still 4 below the message's top, 40 + 4 = 44: being near the window's edge does not move
        // it.
        QTest::newRow("near the top") << QRect(100, 40, 400, 60) << window << false << false
                                      << QRect(100, 44, 244, 36) << 1;
        // Only 120 wide, so nine buttons take three rows. The first row is 36 high and each
        // further one adds 28: 36 + 2 * 28 = 92. The toolbar may then reach below the message,
        // here to 296 against 260.
        QTest::newRow("narrow compact: wraps at the message's width")
            << QRect(20, 200, 120, 60) << window << true << false << QRect(20, 204, 120, 92) << 3;
        // The message's own top would give -50 + 4 = -46, so the toolbar is held 8 inside the
        // area's top edge.
        QTest::newRow("partly scrolled out: clamped") << QRect(100, -50, 400, 60) << window << false << false
                                                      << QRect(100, 8, 244, 36) << 1;
        // The list under a header and above a composer: the toolbar stays over the list.
        const QRect list(0, 100, 800, 400);
        // 80 + 4 = 84 lies under the header; the limit is the list's top plus 8, so 108.
        QTest::newRow("under the header") << QRect(100, 80, 400, 60) << list << false << false
                                          << QRect(100, 108, 244, 36) << 1;
        // 480 + 4 = 484 would run past the list, which ends at 500. The lowest allowed top is 500
        // - 8 - 36 = 456.
        QTest::newRow("above the composer") << QRect(100, 480, 400, 60) << list << false << true
                                            << QRect(256, 456, 244, 36) << 1;
    }
    void toolbarPlacement() {
        QFETCH(QRect, message);
        QFETCH(QRect, area);
        QFETCH(bool, compact);
        QFETCH(bool, mine);
        QFETCH(QRect, expected);
        QFETCH(int, rows);
        const auto placed = desktop_message_hover::place(message, area, 9, compact, mine);
        // Checked before the result is read: place returns an empty optional when nothing should
        // be drawn, and QVERIFY leaves the test on failure.
        QVERIFY(placed);
        QCOMPARE(placed->rect, expected);
        QCOMPARE(placed->rows, rows);
        // Out of the area: none drawn.
        QVERIFY(!desktop_message_hover::place(QRect(100, area.top() - 80, 400, 60), area, 9, compact, mine));
        // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row
        // outside it: a message that only touches the area's edge gets no toolbar.
        QVERIFY(!desktop_message_hover::place(QRect(100, area.bottom() + 1, 400, 60), area, 9, compact, mine));
        QVERIFY(!desktop_message_hover::place(QRect(), area, 9, compact, mine));
    }

    // The pointer and the keys are sent as events and the 140 ms on the fake clock, so that this
    // runs the same on any platform plugin.
    void toolbarHidesLateAndOnEscape() {
        HoverFixture f;
        // The keyboard is elsewhere (in the pane: the list), not on the toolbar's first button.
        auto *elsewhere = new QLineEdit(&f.window);
        elsewhere->show();
        elsewhere->setFocus();
        auto *hover = f.make({.canPost = true, .member = true});
        // Giving the toolbar its position does not show it; only hovering or focus does.
        hover->setMessageRect(QRect(100, 200, 400, 60));
        QVERIFY(!hover->isVisible());
        hover->setMessageHovered(true);
        QVERIFY(hover->counted() && hover->isVisible());

        // Leaving the message: shown for 140 ms more, then gone.
        hover->setMessageHovered(false);
        // One millisecond short of the limit and then exactly on it, so a delay that is off by one
        // in either direction fails.
        f.clock.advance(139ms);
        QVERIFY(hover->isVisible());
        f.clock.advance(1ms);
        QVERIFY(!hover->counted());
        QVERIFY(!hover->isVisible());

        // From the message onto the toolbar within 140 ms keeps it; leaving both hides it.
        hover->setMessageHovered(true);
        hover->setMessageHovered(false);
        // 40 ms are left when the pointer enters the toolbar. Entering has to cancel them, or the
        // next 500 ms would hide it.
        f.clock.advance(100ms);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), hover->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(hover, &enter);
        f.clock.advance(500ms);
        QVERIFY(hover->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(hover, &leave);
        // Leaving the toolbar starts a full 140 ms again; the 100 ms used up earlier do not count.
        f.clock.advance(140ms);
        QVERIFY(!hover->isVisible());

        // Escape hides it at once while the pointer stays, and counts as handled; the pointer
        // coming back shows it again.
        hover->setMessageHovered(true);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A new event starts out accepted. It is ignored first so that acceptance can only come
        // from a handler that took the key.
        escape.ignore();
        // Sent to a button, where the key arrives when that button has the focus, so the toolbar
        // has to catch Escape on behalf of its children.
        QVERIFY(QApplication::sendEvent(hover->button(QStringLiteral("copy")), &escape));
        QVERIFY(!hover->counted() && !hover->isVisible());
        QVERIFY(!hover->escape()); // nothing left to hide: the key passes on
        // Escape hid the toolbar while the message still counted as hovered, so the pointer has to
        // leave before its return is a change that shows the toolbar again.
        hover->setMessageHovered(false);
        hover->setMessageHovered(true);
        QVERIFY(hover->isVisible());

        // Focus on a button keeps it after the pointer left; losing the focus starts the 140 ms.
        hover->button(QStringLiteral("copy"))->setFocus();
        // Passed in directly because a real focus event needs an active window, which not every
        // platform plugin grants.
        hover->setFocused(true);
        hover->setMessageHovered(false);
        f.clock.advance(1000ms);
        QVERIFY(hover->isVisible());
        hover->setFocused(false);
        f.clock.advance(140ms);
        QVERIFY(!hover->isVisible());

        // While a menu is open the toolbar stays and Escape is the menu's.
        hover->setMessageHovered(true);
        hover->button(QStringLiteral("react-menu"))->click();
        QTRY_VERIFY(hover->reactMenu()->isVisible());
        hover->setMessageHovered(false);
        f.clock.advance(1000ms);
        QVERIFY(hover->isVisible());
        QVERIFY(!hover->escape());
        // The pointer left 1000 ms ago, yet the countdown starts only when the menu closes; the
        // full 140 ms are still needed.
        hover->reactMenu()->hide();
        f.clock.advance(140ms);
        QVERIFY(!hover->isVisible());
    }

    void toolbarRunsOneActionAtATimeAndReportsFailures() {
        HoverFixture f;
        f.gate.emplace();
        auto *hover = f.make({.canPost = true, .member = true});
        auto running = hover->run(QStringLiteral("react-picker"));
        // Busy is already set before the task is awaited, so a second click cannot slip in
        // between.
        QVERIFY(hover->busy());
        QVERIFY(!hover->button(QStringLiteral("copy"))->isEnabled());
        // This wait also proves that the call is dropped: the gate opens only on the next line, so
        // a queued action would never finish here.
        wait(hover->run(QStringLiteral("delete"))); // dropped, not queued
        f.gate->complete();
        wait(std::move(running));
        QCOMPARE(f.ran, QStringList{QStringLiteral("react-picker")});
        QVERIFY(!hover->busy());

        // Copy: "Copied" for 1.5 s, restarted by a second copy.
        f.gate.reset();
        // With the gate gone the action completes without being held, and the copy feedback
        // starts.
        wait(hover->run(QStringLiteral("copy")));
        QCOMPARE(hover->button(QStringLiteral("copy"))->toolTip(), QStringLiteral("Copied"));
        f.clock.advance(1000ms);
        wait(hover->run(QStringLiteral("copy")));
        f.clock.advance(1000ms);
        // 2000 ms after the first copy but only 1000 ms after the second. Without the restart the
        // label would have gone back at 1500 ms.
        QVERIFY(hover->copied());
        // Brings the second copy to exactly 1500 ms, when the usual label returns.
        f.clock.advance(500ms);
        QCOMPARE(hover->button(QStringLiteral("copy"))->toolTip(), QStringLiteral("Copy text"));

        // A failure: one line in a snack bar; a failed copy says so until a copy succeeds.
        f.failure = QStringLiteral("Only admins can pin here.");
        // The failure does not come out of run: the toolbar catches it and shows its text, so this
        // wait does not throw.
        wait(hover->run(QStringLiteral("pin")));
        QCOMPARE(OverlayLayer::of(&f.window)->snackBarText(), QStringLiteral("Only admins can pin here."));
        wait(hover->run(QStringLiteral("copy")));
        QCOMPARE(hover->button(QStringLiteral("copy"))->toolTip(), QStringLiteral("Could not copy"));
        // Twice as long as \"Copied\" stays, to show that the failure mark has no timer of its
        // own.
        f.clock.advance(3000ms);
        QVERIFY(hover->copyFailed());
        f.failure.reset();
        wait(hover->run(QStringLiteral("copy")));
        QVERIFY(!hover->copyFailed() && hover->copied());
    }

    void reactMenuOffersAllEmojiThenSixReactions() {
        HoverFixture f;
        auto *hover = f.make({.canPost = true, .member = true});
        QStringList labels;
        for (QAction *action : hover->reactMenu()->actions()) labels << action->text();
        // The heart is written as escapes because it is two code points, U+2764 and the variation
        // selector U+FE0F. The selector is invisible in source, and without it the strings would
        // not be equal.
        QCOMPARE(labels, (QStringList{"All emoji…", "👍  Like", "\u2764\uFE0F  Love", "😂  Laugh", "🎉  Celebrate",
                                      "👀  Eyes", "🙏  Thanks"}));
        // Entry 0 is \"All emoji…\", so entry 3 is Laugh. The id sent is \"react:\" followed by
        // the emoji itself, not its name.
        hover->reactMenu()->actions().at(3)->trigger();
        QTRY_COMPARE(f.ran, QStringList{QStringLiteral("react:😂")});
    }

    // --- the touch action sheet ------------------------------------------------------------------

    void sheetQuickReactions_data() {
        QTest::addColumn<QString>("defaultReaction");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("thumbs up") << "👍" << QStringList{"👍", "\u2764\uFE0F", "😂", "🎉", "👀", "🙏"};
        QTest::newRow("empty") << "" << QStringList{"👍", "\u2764\uFE0F", "😂", "🎉", "👀", "🙏"};
        // The row always holds six without repeats: a default that is already among them moves to
        // the front and the others keep their order.
        QTest::newRow("one of the six moves first") << "🎉" << QStringList{"🎉", "👍", "\u2764\uFE0F", "😂", "👀", "🙏"};
        // A default from outside the six also goes first, and the last one drops out to keep the
        // count at six.
        QTest::newRow("another pushes thanks out") << "🔥" << QStringList{"🔥", "👍", "\u2764\uFE0F", "😂", "🎉", "👀"};
    }
    void sheetQuickReactions() {
        QFETCH(QString, defaultReaction);
        QFETCH(QStringList, expected);
        QCOMPARE(message_action_sheet::quickReactions(defaultReaction), expected);
    }

    void sheetLaysOutTilesRowsAndDeleteLast() {
        QWidget window;
        const auto item = [](const char *id, const char *label) {
            return MessageActionItem{QString::fromLatin1(id), QString::fromUtf8(label)};
        };
        // Given in a different order from the one expected, so the sheet must arrange the items
        // itself. \"readers\" is among them but gets no control.
        const QList<MessageActionItem> all{item("select", "Select messages"), item("copy", "Copy"),
                                           item("thread", "Reply in thread"), item("quote", "Quote reply"),
                                           item("save", "Save message"), item("forward", "Forward"),
                                           item("readers", "Read status"), item("react-picker", "More emoji…"),
                                           item("react:👍", "👍  Like"), item("pin", "Pin message"), item("delete", "Delete")};
        const Json reactions = Json::array({{{"emoji", "🎉"}, {"count", 2}, {"mine", true}}});
        MessageActionSheet sheet(&window, all, QStringLiteral("🎉"), reactions);
        // Quick reactions come first, led by the default, then the picker, then the actions, with
        // Delete last wherever it stood in the input. Quote comes late here because Reply in
        // thread is offered; the second sheet shows it leading when that is absent.
        QCOMPARE(sheet.keys(),
                 (QStringList{"message-sheet-react:🎉", "message-sheet-react:👍", "message-sheet-react:\u2764\uFE0F",
                              "message-sheet-react:😂", "message-sheet-react:👀", "message-sheet-react:🙏",
                              "message-sheet-react-picker", "message-sheet-thread", "message-sheet-forward",
                              "message-sheet-save", "message-sheet-select", "message-sheet-copy", "message-sheet-quote",
                              "message-sheet-pin", "message-sheet-delete"}));
        // The user's own reaction, marked \"mine\", is offered for removal; the others are offered
        // for adding.
        QCOMPARE(sheet.control(QStringLiteral("message-sheet-react:🎉"))->toolTip(), QStringLiteral("Remove 🎉 reaction"));
        QCOMPARE(sheet.control(QStringLiteral("message-sheet-react:👍"))->toolTip(), QStringLiteral("React with 👍"));
        QVERIFY(sheet.findChild<QFrame *>(QStringLiteral("message-sheet-divider")));
        sheet.control(QStringLiteral("message-sheet-react:🎉"))->click();
        // Removing gives the same kind of id as adding, \"react:\" and the emoji, so the sheet's
        // result alone does not say which was meant.
        QCOMPARE(sheet.chosen(), std::optional<QString>(QStringLiteral("react:🎉")));

        // In a thread pane, without posting or deleting: quote is the first tile, no reactions, no divider.
        MessageActionSheet thread(&window, {item("copy", "Copy"), item("quote", "Quote reply"), item("forward", "Forward")},
                                  QStringLiteral("👍"), Json::array());
        QCOMPARE(thread.keys(), (QStringList{"message-sheet-quote", "message-sheet-forward", "message-sheet-copy"}));
        QVERIFY(!thread.findChild<QFrame *>(QStringLiteral("message-sheet-divider")));
    }

    // --- who reacted -----------------------------------------------------------------------------

    void whoReactedTabsAndPeople() {
        // Mixes the forms a count can take: a number, a number as text and a fraction. The two
        // guests under the last emoji have no usable id, one with 0 and one with none.
        const Json reply{{"reactions", Json::array({{{"emoji", "👍"}, {"count", 2},
                                                     {"users", Json::array({{{"id", 1}, {"name", "A"}}, {{"id", 2}, {"name", "B"}}})}},
                                                    {{"emoji", "🎉"}, {"count", "1"},
                                                     {"users", Json::array({{{"id", 1}, {"name", "A"}}})}},
                                                    {{"emoji", "👀"}, {"count", 2.5},
                                                     {"users", Json::array({{{"id", 0}, {"name", "Guest"}},
                                                                            {{"name", "Guest"}}})}}})}};
        QStringList labels;
        for (const auto &tab : message_reactions::tabs(reply)) labels << tab.label;
        // The text \"1\" is read as 1, while 2.5 is not a whole count and becomes 0. All adds the
        // counts, 2 + 1 + 0 = 3, so A is counted once for each emoji.
        QCOMPARE(labels, (QStringList{"All 3", "👍 2", "🎉 1", "👀 0"}));
        const auto everyone = message_reactions::people(reply, std::nullopt);
        QCOMPARE(everyone.size(), size_t(3)); // A, B, and one "Guest": told apart by name without an id
        // A reacted twice but is listed once, with the emoji gathered in the order of the reply.
        QCOMPARE(everyone[0].emoji, (QStringList{"👍", "🎉"}));
        // Both guest entries fold into one person, and the emoji is kept once per entry, not
        // reduced to one.
        QCOMPARE(everyone[2].emoji, (QStringList{"👀", "👀"}));
        const auto party = message_reactions::people(reply, QStringLiteral("🎉"));
        QCOMPARE(party.size(), size_t(1));
        QCOMPARE(JsonValues(party[0].user).text("name"), QStringLiteral("A"));
        // An emoji nobody used gives an empty list, not an error.
        QVERIFY(message_reactions::people(reply, QStringLiteral("🔥")).empty());
    }

    void whoReactedPanelFailsThenTriesAgain() {
        int calls = 0;
        bool fail = true;
        auto loader = [&]() -> QCoro::Task<Json> {
            ++calls;
            // This lambda has no co_return or co_await, so it is an ordinary function and throws
            // while the loader is being called, before any task exists. The panel has to handle
            // that as a failed load too.
            if (fail) return [](int) -> QCoro::Task<Json> { throw StateException(QStringLiteral("offline")); }(0);
            // The inner lambda captures nothing because it is a temporary: its coroutine can
            // outlive it, and captured variables would then dangle.
            return [](int) -> QCoro::Task<Json> {
                co_return Json{{"reactions", Json::array({{{"emoji", "👍"}, {"count", 1},
                                                           {"users", Json::array({{{"id", 3}, {"name", "Alex"}}})}}})}};
            }(0);
        };
        bool closed = false;
        ReactionPanel panel(loader, QStringLiteral("🔥"), QString(), [&] { closed = true; });
        QTRY_COMPARE(panel.message(), QString::fromUtf8(message_reactions::kLoadFailed));
        // The panel itself is never shown, so isVisible would be false in any case; isVisibleTo
        // asks whether the button would appear along with the panel.
        QVERIFY(panel.retryButton()->isVisibleTo(&panel));
        fail = false;
        panel.retryButton()->click();
        QTRY_COMPARE(panel.tabLabels(), (QStringList{"All 1", "👍 1"}));
        // The preselected emoji is gone: nothing selected, nobody listed; All lists everyone.
        QCOMPARE(panel.message(), QStringLiteral("No reactions yet."));
        // No emoji means the All tab, the same convention as in message_reactions::people.
        panel.selectTab(std::nullopt);
        QCOMPARE(panel.rows(), QStringList{QStringLiteral("Alex    👍")});
        // A new revision loads again.
        panel.setRevision(QStringLiteral("[1]"));
        // The failed load, the retry and the new revision make three calls; changing tabs made
        // none.
        QTRY_COMPARE(calls, 3);
        panel.closeButton()->click();
        QVERIFY(closed);
    }

    void pillsShareOneLoadForThirtySeconds() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        std::map<QString, int> requests;
        bool fail = false;
        workspace.server.route("GET", QStringLiteral("/api/v1/chat/messages/*/reactions"), [&](const FakeRequest &request) {
            // Split at the slashes, the path has an empty part 0 and the message id as part 5.
            // Counted before the reply is chosen, so failed requests are included.
            ++requests[request.path.section(QLatin1Char('/'), 5, 5)];
            return fail ? FakeReply::json({{"message", "Try later."}}, 503)
                        : FakeReply::json({{"reactions", Json::array()}}).delayed(20ms);
        });
        Session &session = signedIn.signIn(workspace);
        SharedReactionDetails details(session, signedIn.clock);
        // Both loads start before either is awaited, so the second finds one in progress and must
        // join it; no result is stored yet.
        auto first = details.load(5, QStringLiteral("a"));
        auto second = details.load(5, QStringLiteral("a"));
        wait(std::move(first));
        wait(std::move(second));
        QCOMPARE(requests["5"], 1);
        // Another message's pills in between keep the first message's details.
        wait(details.load(6, QStringLiteral("a")));
        // The loader form goes through the same store as load, so it adds no request.
        wait(details.loader(5, QStringLiteral("a"))());
        QCOMPARE(requests["5"], 1);
        QCOMPARE(requests["6"], 1);
        signedIn.clock.advance(29s);
        wait(details.load(5, QStringLiteral("a")));
        QCOMPARE(requests["5"], 1);
        // The age is now exactly 30 s and the entry no longer counts as fresh; at 29 s it still
        // did.
        signedIn.clock.advance(1s);
        wait(details.load(5, QStringLiteral("a")));
        QCOMPARE(requests["5"], 2);
        // New reactions: asked again at once.
        wait(details.load(5, QStringLiteral("b")));
        QCOMPARE(requests["5"], 3);
        // A failed load is not reused.
        fail = true;
        // This is the fourth request for message 5; its failure reaches the caller.
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(details.load(5, QStringLiteral("c"))));
        fail = false;
        // QTRY_VERIFY can evaluate its expression more than once, so the lambda turns an exception
        // into false. After a success, further calls are served from the stored details and do not
        // raise the count.
        QTRY_VERIFY(([&] {
            try {
                wait(details.load(5, QStringLiteral("c")));
                return true;
            } catch (...) {
                return false;
            }
        }()));
        // Three good loads, one failed and one repeated make five, so the failure was neither
        // reused nor retried behind the caller's back.
        QCOMPARE(requests["5"], 5);
        // The messages asked about longest ago make room for new ones.
        for (int64_t id = 100; id < 100 + SharedReactionDetails::kMessages; ++id) wait(details.load(id, QStringLiteral("a")));
        wait(details.load(5, QStringLiteral("c")));
        QCOMPARE(requests["5"], 6);
    }

    // --- read receipts and the cards over a row --------------------------------------------------

    void readReceiptsSplitBySeenRule_data() {
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("count");
        // For message 40, Bo has read up to 40 and has seen it, since the limit is inclusive. Cy
        // stopped at 39, and Di has no mark at all, which counts as not seen.
        QTest::newRow("main timeline") << false << QStringList{"Seen · 1", "Bo ✓", "Not yet · 2", "Cy", "Di"}
                                       << "1 of 3 have seen this message";
        // In a thread the reply mark decides: Cy's 41 is past 40, while Bo has no reply mark and
        // his 40 in the main timeline does not help.
        QTest::newRow("thread") << true << QStringList{"Seen · 1", "Cy ✓", "Not yet · 2", "Bo", "Di"}
                                << "1 of 3 have seen this message";
    }
    void readReceiptsSplitBySeenRule() {
        QFETCH(bool, thread);
        QFETCH(QStringList, rows);
        QFETCH(QString, count);
        // User 7 is the sender and is left out, hence \"of 3\" and not 4. Bo has a user_id of 0
        // beside an id of 8 and must still be listed as a person.
        const Json members = Json::array({
            {{"user_id", 7}, {"name", "Me"}, {"last_read_message_id", 50}},
            {{"user_id", 0}, {"id", 8}, {"name", "Bo"}, {"last_read_message_id", 40}},
            {{"user_id", 9}, {"name", "Cy"}, {"last_read_message_id", 39}, {"last_read_reply_id", 41}},
            {{"user_id", 10}, {"name", "Di"}},
        });
        ReadStatusContent content(40, 7, thread, {});
        content.setMembers(members);
        QCOMPARE(content.rows(), rows);
        QCOMPARE(content.countLine(), count);
        // Only the sender: nothing to count.
        content.setMembers(Json::array({members[0]}));
        QCOMPARE(content.countLine(), QStringLiteral("0 of 0 have seen this message"));
        QCOMPARE(content.emptyText(), QStringLiteral("Read receipts will appear here."));
    }

    void hoverCardPlacement_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<int>("least");
        QTest::addColumn<bool>("right");
        QTest::addColumn<std::optional<QRect>>("expected");
        const QSize overlay(800, 600);
        Q_UNUSED(overlay);
        // The card starts 6 below the anchor: 100 + 20 + 6 = 126.
        QTest::newRow("below") << QRect(100, 100, 40, 20) << 140 << false << std::optional<QRect>(QRect(100, 126, 360, 300));
        // Only 600 - 500 = 100 remain below, less than the 140 asked for, so the card goes above:
        // 480 - 6 - 300 = 174.
        QTest::newRow("above when more room there") << QRect(100, 480, 40, 20) << 140 << false
                                                    << std::optional<QRect>(QRect(100, 174, 360, 300));
        // The anchor ends at 600 + 80 = 680 and the card shares that edge: 680 - 360 = 320.
        QTest::newRow("receipt: right edge follows") << QRect(600, 100, 80, 20) << 100 << true
                                                     << std::optional<QRect>(QRect(320, 126, 360, 300));
        // 50 above and 100 below are both under 140, so there is no card at all rather than a
        // squeezed one.
        QTest::newRow("no room either side") << QRect(100, 50, 40, 450) << 140 << false << std::optional<QRect>();
    }
    void hoverCardPlacement() {
        QFETCH(QRect, anchor);
        QFETCH(int, least);
        QFETCH(bool, right);
        QFETCH(std::optional<QRect>, expected);
        QCOMPARE(message_hover_cards::place(anchor, QSize(800, 600), least, right, 300), expected);
    }

    // --- the chat panels -------------------------------------------------------------------------

    void scheduledTimes_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("expected");
        // Expected values go through the time zone of the machine running the test, so the rows
        // hold in any zone.
        const auto local = [](const char *utc) {
            return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        };
        // A time without a zone is taken as local already: the digits stay and only the
        // milliseconds are filled in.
        QTest::newRow("no zone: local") << Json("2025-03-04T09:30:00") << "2025-03-04 09:30:00.000";
        // All six digits are kept, although QDateTime itself goes no finer than milliseconds.
        QTest::newRow("microseconds") << Json("2025-03-04T09:30:00.123456") << "2025-03-04 09:30:00.123456";
        QTest::newRow("utc") << Json("2025-03-04T09:30:00Z") << local("2025-03-04T09:30:00Z");
        // 10:30:00.5 at +01:00 is 09:30:00.5 UTC. The replace gives the same text whether or not
        // parsing kept the fraction.
        QTest::newRow("offset, same instant") << Json("2025-03-04T10:30:00.5+01:00") << local("2025-03-04T09:30:00.500Z").replace(
                                                                                          QStringLiteral(".000"), QStringLiteral(".500"));
        // Text that is no date gives an empty string, not the raw text, and so does a missing
        // value.
        QTest::newRow("unreadable") << Json("next week") << "";
        QTest::newRow("missing") << Json() << "";
    }
    void scheduledTimes() {
        QFETCH(Json, value);
        QFETCH(QString, expected);
        QCOMPARE(chat_tools::scheduledTime(value), expected);
    }

    void pinnedPanelReturnsTheChosenMessage() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        workspace.server.route("GET", chat_tools::pinnedPath(103),
                               FakeReply::json({{"messages", Json::array({{{"id", 41}, {"body", nullptr}, {"author", {{"name", "Sam"}}}},
                                                                          {{"id", 42}, {"body", "Ship it"}, {"parent_message_id", 40},
                                                                           {"author", {{"name", "Lina"}}}}})}}));
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(900, 700);
        window.show();
        // The task stays open while the dialog is up and ends with the user's choice, so it is
        // awaited only after a row has been activated.
        auto chosen = chat_tools::messageCollection(&window, session, chat_tools::pinnedPath(103));
        ChatPanelDialog *panel = nullptr;
        // The assignment is meant: the search is repeated until the dialog exists, and the pointer
        // is kept for the checks below.
        QTRY_VERIFY((panel = window.findChild<ChatPanelDialog *>()));
        QCOMPARE(panel->titleLabel()->text(), QStringLiteral("Pinned messages"));
        RowListView *list = panel->findChild<RowListView *>();
        // The rows come from the server's reply, later than the dialog itself, so they are waited
        // for separately.
        QTRY_COMPARE(list->model()->rowCount(), 2);
        // A message with a null body still needs a line of text in the list.
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Attachment"));
        Q_EMIT list->rowActivated(list->model()->index(1, 0));
        const std::optional<Json> message = wait(std::move(chosen));
        QVERIFY(message);
        // The caller gets the message behind the row as Json, not the row's text or index.
        QCOMPARE(JsonValues(*message).number("id"), 42);
    }

    // --- forwarding ------------------------------------------------------------------------------

    void forwardSendsEachPairOnceAndRetriesOnlyTheRest() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        // The fourth pair (message 2 to conversation 102) times out at the gateway once.
        int lost = 1;
        QStringList keysOf2to102;
        const auto real = workspace.server.requests().size();
        Q_UNUSED(real);
        workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/2/forward"), [&](const FakeRequest &request) {
            const int64_t destination = request.json["conversation_ids"][0].get<int64_t>();
            if (destination == 102) {
                // Noted before the reply is chosen, so both the lost attempt and its repeat leave
                // their key.
                keysOf2to102 << QString::fromLatin1(request.header("Idempotency-Key"));
                // The old value is compared: 1 fails the first attempt, then 0 lets the second
                // through.
                if (lost-- > 0) return FakeReply::json({{"message", "The server took too long to answer."}}, 504);
            }
            return FakeReply::json({{"forwarded", 1}});
        });
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(900, 700);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.show();
        auto *dialog = new ForwardDialog(&window, session, {1, 2, 3});
        dialog->show();
        QTRY_VERIFY(dialog->list()->model()->rowCount() > 2);
        QCOMPARE(dialog->subtitle()->text(), QStringLiteral("Choose a conversation"));
        QVERIFY(!dialog->forwardButton()->isEnabled());
        // Ticked in this order: 104, then 102.
        dialog->setTicked(104, true);
        dialog->setTicked(102, true);
        QCOMPARE(dialog->subtitle()->text(), QStringLiteral("2 selected"));
        dialog->forwardButton()->click();
        // Ending with a notice means that sending stopped on the error; the dialog stays open with
        // what is left to send.
        QTRY_VERIFY(!dialog->busy() && !dialog->notice()->message().isEmpty());
        // Once part of it has been sent, the choice is locked: neither the search nor the rows can
        // be used, so the retry covers the same pairs.
        QVERIFY(!dialog->search()->lineEdit()->isEnabled());
        QVERIFY(!dialog->list()->model()->index(0, 0).flags().testFlag(Qt::ItemIsEnabled));
        // Reads the server's record as \"message:conversation\" in order of arrival, which shows
        // both the sequence and any repeats.
        const auto forwards = [&] {
            QStringList out;
            for (const FakeRequest &request : workspace.server.requests()) {
                if (!request.path.endsWith(QLatin1String("/forward"))) continue;
                out << request.path.section(QLatin1Char('/'), 5, 5) + QLatin1Char(':') +
                           QString::number(request.json["conversation_ids"][0].get<int64_t>());
            }
            return out;
        };
        // One message goes to every destination, in the order ticked, before the next message
        // starts. The error at 2:102 stops the run, so message 3 has not been sent.
        QCOMPARE(forwards(), (QStringList{"1:104", "1:102", "2:104", "2:102"}));
        // Set up before the click so that the finished signal cannot be missed.
        QSignalSpy finished(dialog, &QDialog::finished);
        dialog->forwardButton()->click();
        QTRY_COMPARE(finished.size(), 1);
        // The second run begins with the failed pair and goes on to message 3; the three pairs
        // that succeeded are not sent again.
        QCOMPARE(forwards(), (QStringList{"1:104", "1:102", "2:104", "2:102", "2:102", "3:104", "3:102"}));
        QCOMPARE(keysOf2to102.size(), 2);
        // After a timeout the server may already have forwarded the message. Repeating the same
        // key lets it recognise the request, where a fresh key could post it twice.
        QCOMPARE(keysOf2to102[0], keysOf2to102[1]);
        QVERIFY(!keysOf2to102[0].isEmpty());
        // The first ticked destination opens, as the inbox has it.
        QVERIFY(dialog->destination());
        QCOMPARE(JsonValues(*dialog->destination()).number("id"), 104);
        QVERIFY(!JsonValues(*dialog->destination()).text("title").isEmpty());
        delete dialog;
    }

    void forwardRefusalAndSearch() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        // The request succeeds as HTTP but reports that nothing was forwarded, which the dialog
        // has to treat as a refusal.
        workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/9/forward"), FakeReply::json({{"forwarded", 0}}));
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(900, 700);
        window.show();
        // On the stack and declared after the window, so it is destroyed first and the window
        // never tries to delete it as a child.
        ForwardDialog dialog(&window, session, {9});
        dialog.show();
        QTRY_VERIFY(dialog.list()->model()->rowCount() > 0);
        dialog.search()->setText(QStringLiteral("no such title anywhere"));
        // isHidden is true only when the list itself was hidden, whatever the state of its
        // parents.
        QTRY_VERIFY(dialog.list()->isHidden());
        QVERIFY(dialog.findChildren<QWidget *>().size() > 0);
        dialog.search()->setText(QString());
        dialog.setTicked(102, true);
        // Sending is awaited directly instead of by a click, so the notice is in place when the
        // next line runs.
        wait(dialog.send());
        QCOMPARE(dialog.notice()->message(), QString::fromLatin1(chat_tools::kForwardRefused));
        QVERIFY(dialog.isVisible());
        // With no destination set, the caller has no conversation to open after a refusal.
        QVERIFY(!dialog.destination());
    }
};

// Makes the class known to the test program. Its moc output is included below because a Q_OBJECT
// class defined in a .cpp file has no header through which to be compiled.
ORVEL_TEST(MessageActionsUiTest)
#include "message_actions_ui_test.moc"
