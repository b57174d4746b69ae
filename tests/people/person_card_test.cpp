/*
 * Checks the card that opens over a person's name or avatar: where it is placed, when it opens and
 * closes, what it shows and where its buttons lead. The earlier tests work on the placement
 * function or on one anchor and its controller, while the last two find an avatar inside the inbox
 * and a chat pane and send it mouse moves. Delays run on a clock that the tests advance by hand,
 * whereas answers from the fake server arrive through the event loop and are awaited with QTRY
 * checks. A hover test therefore advances the clock first and then waits for the content.
 */
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/people/person_cards.h"
#include "features/chat/chat_pane.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/chat/conversation_row_delegate.h"
#include "features/home/home_screen.h"
#include "features/people/person_card.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "wait.h"
#include "ui/buttons.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

using people_testing::Desk;

// addColumn and QFETCH carry values in a QVariant, so both types need a metatype declaration,
// placed outside a namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(Json)

namespace {

// A name to hover, in the desk's window, for a person of the workspace.
struct AnchorOnDesk {
    Desk desk;
    QLabel *name = new QLabel(QStringLiteral("A person"));
    PersonCardAnchor *anchor = nullptr;
    QList<Json> chats;
    int profiles = 0;

    explicit AnchorOnDesk(int64_t userId) {
        // Both callbacks capture this, so the object has to stay where it was built; the tests
        // keep it as a local and do not copy it.
        anchor = new PersonCardAnchor(*desk.session, userId, name,
                                      {.onProfile = [this] { ++profiles; }, .onChat = [this](const Json &c) { chats << c; }});
        desk.window.layout()->addWidget(anchor);
        static_cast<QVBoxLayout *>(desk.window.layout())->addStretch(1);
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
    }
    PersonCardController *card() const { return anchor->controller(); }
    // peek() is called directly as well, so the show delay starts even if the simulated move
    // brings no enter event.
    void hover() { QTest::mouseMove(anchor, anchor->rect().center()); card()->peek(); }
};

} // namespace

class PersonCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where the card goes: below unless the room below is short and above is larger; its height
    // at most 420; kept 8 px inside the window; nothing when there is no room.
    void placement_data() {
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<std::optional<QRect>>("card");
        QTest::addColumn<bool>("above");
        // 200 below (1000 - 786 - 14), 500 above (514 - 14): above, 420 high, bottom 6 over the anchor.
        QTest::newRow("short below, more above") << QSize(1000, 1000) << QRect(100, 514, 80, 272)
                                                << std::optional(QRect(100, 514 - 6 - 420, 320, 420)) << true;
        // 350 below, 600 above: below, 350 high.
        QTest::newRow("enough below") << QSize(1000, 1000) << QRect(100, 614, 80, 22)
                                      << std::optional(QRect(100, 642, 320, 350)) << false;
        // Aligned with the anchor, the card would run from 900 to 1220, so it shifts left to x =
        // 672. Its top is the anchor's bottom plus 6: 122 + 6 = 128.
        QTest::newRow("near the right edge") << QSize(1000, 1000) << QRect(900, 100, 80, 22)
                                             << std::optional(QRect(1000 - 320 - 8, 128, 320, 420)) << false;
        // The usual 320 px do not fit into 300, so the width shrinks to 300 - 8 - 8 = 284 and x
        // moves from 0 to 8. Below there are 800 - 120 - 14 = 666 px, which the height limit cuts
        // to 420.
        QTest::newRow("narrow window") << QSize(300, 800) << QRect(0, 100, 40, 20)
                                       << std::optional(QRect(8, 126, 284, 420)) << false;
        // Both sides offer the same 26 px: 100 - 60 - 14 below and 40 - 14 above. That is too
        // little for a card, so the result is empty.
        QTest::newRow("no room") << QSize(400, 100) << QRect(10, 40, 40, 20) << std::optional<QRect>() << false;
        // By the arithmetic alone there would be 820 - 14 = 806 px above, so this row pins a
        // separate rule: an anchor that lies outside the window gets no card.
        QTest::newRow("anchor below the window") << QSize(400, 800) << QRect(10, 820, 40, 20) << std::optional<QRect>() << false;
    }
    void placement() {
        QFETCH(QSize, overlay);
        QFETCH(QRect, anchor);
        QFETCH(std::optional<QRect>, card);
        QFETCH(bool, above);
        const auto placed = person_card::place(overlay, anchor);
        QCOMPARE(placed.has_value(), card.has_value());
        if (!card) return;
        QCOMPARE(placed->card, *card);
        QCOMPARE(placed->above, above);
    }

    // Resting on a name opens the card after 350 ms with the person's details; "Message" opens the
    // direct conversation (one POST) and hands it on; the card closes.
    void hoverShowsTheCardAndMessageOpensTheChat() {
        AnchorOnDesk on(2);
        on.hover();
        QVERIFY(on.card()->showPending());
        // Stops one millisecond short of the delay and then adds the last one, so a delay shorter
        // or longer than kShowDelayMs fails one of the two checks.
        on.desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kShowDelayMs - 1));
        QVERIFY(!on.card()->isOpen());
        on.desk.signedIn.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(on.card()->isOpen());
        PersonHoverCard *card = on.card()->card();
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("person-hover-card-2"));
        // The card may open before the person's details have arrived, and nameLabel() is null
        // until then, hence the wait.
        QTRY_VERIFY(card->nameLabel());
        QCOMPARE(card->nameLabel()->text(), QStringLiteral("Sam Rivera"));
        QVERIFY(card->messageButton());
        testing_support::screenshot(&on.desk.window, QStringLiteral("person-hover-card"));
        card->messageButton()->click();
        QTRY_COMPARE(on.chats.size(), 1);
        QCOMPARE(JsonValues(on.chats.first()).number("peer_id"), 2);
        QCOMPARE(JsonValues(on.chats.first()).number("id"), 102);
        QCOMPARE(people_testing::dumped(on.desk.sent("POST", QStringLiteral("/api/v1/chat/conversations/direct")).first().json), people_testing::dumped(Json({{"user_id", 2}})));
        QVERIFY(!on.card()->isOpen());
    }

    // The card is as tall as what it holds, at most 420 px, with "Message" and "View profile" in
    // sight without scrolling (long details scroll above them), and Tab goes from the name to them.
    void cardSizesToItsContent_data() {
        QTest::addColumn<Json>("person");
        QTest::addColumn<bool>("capped");
        // A null person means that no route is replaced, so the card shows the workspace's own
        // record for person 2.
        QTest::newRow("seeded person") << Json() << false;
        QTest::newRow("name only") << Json{{"id", 2}, {"name", "Sam Rivera"}} << false;
        const std::string lorem = "Leads the platform group and keeps the release train on time, with a long list of duties "
                                  "that goes on across several lines of the card. ";
        QTest::newRow("long details") << Json{{"id", 2},
                                              {"name", "Sam Rivera"},
                                              {"headline", lorem + lorem + lorem + lorem},
                                              {"position", "Engineering manager"},
                                              {"rank", "Senior"},
                                              {"reporting_unit", "Platform"},
                                              {"business_unit", "Orvel Labs"},
                                              {"presence", "online"},
                                              {"manager", {{"name", "Ana López"}}},
                                              {"skills", Json::array({"C++", "Qt", "SQLite", "Networking", "Release", "Hiring"})}}
                                       << true;
    }
    void cardSizesToItsContent() {
        QFETCH(Json, person);
        QFETCH(bool, capped);
        AnchorOnDesk on(2);
        if (!person.is_null()) on.desk.workspace.server.route("GET", "/api/v1/people/2/card", FakeReply::json({{"person", person}}));
        on.desk.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&on.desk.window));
        on.card()->show();
        QTRY_VERIFY(on.card()->card() && on.card()->card()->messageButton());
        PersonHoverCard *card = on.card()->card();
        auto *details = card->findChild<QScrollArea *>();
        QVERIFY(details);
        // isVisible() stays true for a button that is clipped or lies beyond the card's edge, so
        // its rectangle is also mapped into the card's coordinates and has to lie inside them.
        const auto inSight = [card](QWidget *button) {
            return button->isVisible() && card->rect().contains(QRect(button->mapTo(card, QPoint(0, 0)), button->size()));
        };
        if (capped) {
            // The height settles only after the details have been laid out, hence the retry. A
            // scroll bar maximum above 0 proves that the details are taller than their area and
            // can be reached by scrolling.
            QTRY_COMPARE(card->height(), person_card::kMaxHeight);
            QVERIFY(details->verticalScrollBar()->maximum() > 0);
        } else {
            QTRY_VERIFY2(card->height() >= 120 && card->height() < person_card::kMaxHeight, qPrintable(QString::number(card->height())));
            QCOMPARE(details->verticalScrollBar()->maximum(), 0);
            // No room left over under the buttons beyond the card's padding.
            int bottom = 0;
            for (const QWidget *button : {card->messageButton(), card->profileButton()}) {
                bottom = std::max(bottom, button->mapTo(card, QPoint(0, button->height())).y());
            }
            // With the lowest button edge at 184, a card 201 px high leaves 17 and passes, while
            // 202 leaves 18 and fails.
            QVERIFY2(card->height() - bottom <= 16 + 1, qPrintable(QStringLiteral("%1 %2").arg(card->height()).arg(bottom)));
        }
        QTRY_VERIFY(inSight(card->messageButton()));
        QVERIFY(inSight(card->profileButton()));
        testing_support::screenshot(&on.desk.window, QStringLiteral("person-card-height"));

        // Focus starts on the anchor, so the first Tab has to lead from the name into the card,
        // past the scrolling details.
        on.anchor->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(on.anchor, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), card->messageButton());
        QTest::keyClick(card->messageButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), card->profileButton());
        QTest::keyClick(card->profileButton(), Qt::Key_Space);
        QCOMPARE(on.profiles, 1);
        QVERIFY(!on.card()->isOpen());
    }

    // Leaving within 350 ms shows nothing; a card seen in the last minute shows at once without a
    // request; the user's own card offers no "Message".
    void leavingEarlyAndTheCache() {
        AnchorOnDesk on(1);
        on.hover();
        QVERIFY(on.card()->showPending());
        on.card()->leave();
        // Goes 100 ms past the delay, so a timer that leave() had not stopped would have fired by
        // now.
        on.desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kShowDelayMs + 100));
        QVERIFY(!on.card()->isOpen());
        QCOMPARE(on.desk.requests("GET", QStringLiteral("/api/v1/people/1/card")), 0);

        on.card()->show();
        QTRY_VERIFY(on.card()->record());
        QVERIFY(!on.card()->card()->messageButton()); // the signed-in user's own card
        on.card()->close(true);
        on.card()->show();
        // These checks do not retry, because a cached card must be complete as soon as show()
        // returns.
        QVERIFY(!on.card()->loading());
        QVERIFY(!on.card()->card()->progress());
        // Lets requests under way finish before the count is read, so a needless second one would
        // show up as 2.
        QVERIFY(testing_support::waitUntilAnswered(on.desk.session->client().httpClient()));
        QCOMPARE(on.desk.requests("GET", QStringLiteral("/api/v1/people/1/card")), 1);
    }

    // Escape closes a shown card and is consumed; moving onto the card keeps it open.
    void escapeAndMovingOntoTheCard() {
        AnchorOnDesk on(3);
        on.card()->show();
        QTRY_VERIFY(on.card()->record());
        // leave() starts the close delay. The entered() signal, emitted by hand in place of a
        // pointer reaching the card, must cancel it before the clock moves on.
        on.card()->leave();
        emit on.card()->card()->entered();
        on.desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kCloseDelayMs + 100));
        QVERIFY(on.card()->isOpen());
        QTest::keyClick(on.anchor, Qt::Key_Escape);
        QVERIFY(!on.card()->isOpen());
    }

    // A person the workspace does not know: "Profile unavailable" with "Try again".
    void unknownPersonIsUnavailable() {
        AnchorOnDesk on(77);
        on.card()->show();
        QTRY_VERIFY(!on.card()->loading());
        QVERIFY(on.card()->card()->retryButton());
        QVERIFY(!on.card()->card()->messageButton());
        on.card()->card()->retryButton()->click();
        // One request comes from show() and one from the retry, so a failure is not kept the way a
        // loaded record is.
        QTRY_COMPARE(on.desk.requests("GET", QStringLiteral("/api/v1/people/77/card")), 2);
    }

    // While "Opening…" runs, leaving does not close the card; a failure shows in it.
    void messageFailureStaysOnTheCard() {
        AnchorOnDesk on(4);
        on.desk.workspace.server.route("POST", "/api/v1/chat/conversations/direct",
                                       FakeReply::json({{"message", "Direct messages are switched off."}}, 403).delayed(std::chrono::milliseconds(300)));
        on.card()->show();
        QTRY_VERIFY(on.card()->card() && on.card()->card()->messageButton());
        on.card()->card()->messageButton()->click();
        QTRY_VERIFY(on.card()->busy());
        QCOMPARE(on.card()->card()->messageButton()->text(), QStringLiteral("Opening…"));
        // While the request runs, close() without an argument has no effect, so the card is still
        // there to show the outcome.
        on.card()->close();
        QVERIFY(on.card()->isOpen());
        QTRY_VERIFY2(!on.card()->busy(), qPrintable(on.card()->error() + QStringLiteral(" open: ") + QString::number(on.card()->isOpen())));
        QCOMPARE(on.card()->error(), QStringLiteral("Direct messages are switched off."));
        QVERIFY(on.chats.isEmpty());
    }

    // In the main window: resting on a direct conversation's avatar opens the peer's card, and its
    // "Message" opens that conversation on the chat page.
    void inboxAvatarOpensTheCardAndTheChat() {
        Desk desk;
        auto *home = new HomeScreen({.session = desk.session, .auth = desk.signedIn.auth.get()});
        desk.window.layout()->addWidget(new Navigator(home, &desk.window));
        QTRY_VERIFY(home->findChild<ChatPage *>());
        auto *view = qobject_cast<ConversationInboxView *>(home->findChild<ChatPage *>()->inboxView());
        // Conversation 105 is the direct one with person 3, whose id returns in the card's object
        // name below.
        QTRY_VERIFY(view->indexOf(105).isValid());
        ConversationListView *list = view->list();
        const QModelIndex row = view->indexOf(105);
        // The avatar is part of a list row and not a widget to aim at, so its place is computed
        // from the row's rectangle.
        const QRect avatar = list->rowDelegate()->leadingRect(list->visualRect(row));
        QTest::mouseMove(list->viewport(), avatar.center());
        // Sent straight to the viewport as well, so the hover does not depend on the platform
        // delivering the simulated move.
        QMouseEvent move(QEvent::MouseMove, avatar.center(), list->viewport()->mapToGlobal(avatar.center()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kShowDelayMs));
        PersonHoverCard *card = nullptr;
        // The card is created on demand, so the lookup is repeated inside the retry and stores the
        // pointer once it succeeds.
        QTRY_VERIFY((card = home->window()->findChild<PersonHoverCard *>(QStringLiteral("person-hover-card-3"))) && card->isVisible());
        QTRY_VERIFY(card->messageButton());
        testing_support::screenshot(&desk.window, QStringLiteral("inbox-person-card"));
        card->messageButton()->click();
        QTRY_COMPARE(JsonValues(home->selectedConversation()).number("id"), 105);
    }

    // In a chat pane's message rows: resting on an author's avatar opens that person's card, moving
    // off the rows closes it, and its "Message" opens the direct conversation in the main window.
    void messageAvatarOpensTheCardAndTheChat() {
        Desk desk;
        auto *home = new HomeScreen({.session = desk.session, .auth = desk.signedIn.auth.get()});
        desk.window.layout()->addWidget(new Navigator(home, &desk.window));
        // The pane shows channel 106, so ending on 102 proves that the direct conversation was
        // opened and not the one the avatar was found in.
        auto *pane = new ChatPane(*desk.session, {.conversation = {{"id", 106}, {"title", "Release train"}, {"type", "channel"}}},
                                  &desk.window);
        desk.window.layout()->addWidget(pane);
        // Room for the timeline under the header and above the composer.
        desk.window.resize(desk.window.width(), 1400);
        // The pane's own rows: message tiles.
        MessageTileBinding *binding = pane->tileBinding();
        QVERIFY(binding);
        MessageModel &model = *pane->controller()->model();
        QTRY_VERIFY(model.rowCount() > 0);
        AnchoredMessageList *list = pane->list();
        QTRY_VERIFY(!list->laidOutRows().isEmpty());
        list->layoutNow();

        // The avatar of the newest fully shown message by Sam Rivera (user 2).
        QRect avatar;
        for (int row = model.rowCount() - 1; row >= 0 && avatar.isNull(); --row) {
            const QModelIndex index = model.index(row);
            const QRect rect = list->rowRect(index);
            if (rect.isEmpty()) continue;
            const auto layout = binding->tile()->layout(index, rect.width(), list->viewport());
            for (const ChatMessageDelegate::Target &target : ChatMessageDelegate::targets(*layout)) {
                // Targets are relative to their row: one at (12, 8) in a row that starts at (0,
                // 300) lies at (12, 308) in the viewport.
                const QRect at = target.rect.translated(rect.topLeft());
                // Kind and value alone do not say that a target is an avatar, so the square shape
                // picks it out. The viewport test drops an avatar that is partly scrolled out of
                // sight.
                if (target.kind == ChatMessageDelegate::Target::Kind::person && target.value == QStringLiteral("2") &&
                    at.width() == at.height() && list->viewport()->rect().contains(at))
                    avatar = at;
            }
        }
        QVERIFY(!avatar.isNull());
        const auto move = [list](QPoint at) {
            QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
        };
        const auto card = [home] { return home->window()->findChild<PersonHoverCard *>(QStringLiteral("person-hover-card-2")); };

        // Leaving the list before the card shows: nothing opens.
        move(avatar.center());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list->viewport(), &leave);
        desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kShowDelayMs + 150));
        QVERIFY(!card() || !card()->isVisible());

        // This is the same point as before: after a leave, a repeated position must still start a
        // full new delay.
        move(avatar.center());
        desk.signedIn.clock.advance(std::chrono::milliseconds(person_card::kShowDelayMs));
        QTRY_VERIFY(card() && card()->isVisible());
        QTRY_VERIFY(card()->messageButton());
        testing_support::screenshot(&desk.window, QStringLiteral("message-row-person-card"));
        card()->messageButton()->click();
        QTRY_COMPARE(JsonValues(home->selectedConversation()).number("id"), 102);
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in a .cpp file, not
// in a header.
ORVEL_TEST(PersonCardTest)
#include "person_card_test.moc"
