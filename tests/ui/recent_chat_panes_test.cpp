/*
 * Checks how one host keeps several conversation panes alive: which panes survive, in what state
 * they come back and what hidden ones may do. Each test builds a window with a host over a fake
 * server and a message store, and shows conversations by id. Showing moves a pane to the recent
 * end of the host's list, the least recent pane is dropped beyond three, and memory pressure drops
 * the hidden ones. Tests hold a QPointer where a pane may be deleted under them.
 */
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/session_fixture.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/recent_chat_panes.h"
#include "message_routes.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/mention_field.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using session_testing::Fixture;

namespace {

// The routes treat each request as coming from this user, and the read marks in the store are kept
// under the same id.
constexpr int64_t kMe = 7;

// Conversations 1 to 5 of the fake workspace, each with a few messages, shown through one host.
struct Panes {
    Fixture fixture;
    std::shared_ptr<message_routes::MessageStore> store = std::make_shared<message_routes::MessageStore>();
    MemoryPressure pressure;
    QWidget window;
    RecentChatPanes *host = nullptr;
    // Raised by each show(), so no two requests carry the same serial, even for the same
    // conversation.
    int serial = 0;

    Panes() {
        store->people.emplace(kMe, QStringLiteral("Ada Lovelace"));
        for (int64_t id = 1; id <= 5; ++id) {
            // Five messages each, which is why a list holds 6 after one more has been added.
            // Marking the last one read leaves nothing unread at the start.
            store->addMany(id, 5, 2);
            store->lastRead[{id, kMe}] = store->lastId(id);
        }
        fixture.realOutbox = true;
        message_routes::install(fixture.server, store, [](const FakeRequest &) { return kMe; });
        Session &session = fixture.open();
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new RecentChatPanes(session, &pressure, &window);
        layout->addWidget(host);
        window.resize(800, 600);
        window.show();
    }

    // Waits up to five seconds for the message data, so callers can use the list at once. The host
    // may delete the returned pane on a later show() or under memory pressure.
    ChatPane *show(int64_t id, std::optional<int64_t> message = std::nullopt) {
        host->show({.conversation = {{"id", id}, {"title", "Conversation " + std::to_string(id)}},
                    .message = message,
                    .openSerial = ++serial});
        ChatPane *pane = host->current();
        testing_support::waitUntil([pane] { return pane->controller()->paging().messages()->data() != nullptr; },
                                   "the pane's messages", std::chrono::seconds(5));
        return pane;
    }
    // Ids in the host's order, from the least recently shown to the current pane.
    QList<int64_t> kept() const {
        QList<int64_t> ids;
        for (ChatPane *pane : host->panes()) ids << pane->controller()->id();
        return ids;
    }
};

} // namespace

class RecentChatPanesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheThreeMostRecentPanes() {
        Panes p;
        QPointer<ChatPane> first = p.show(1);
        p.show(2);
        p.show(3);
        p.show(4);
        QCOMPARE(p.kept(), (QList<int64_t>{2, 3, 4}));
        QVERIFY(!first); // the least recent of four closed with its resources
        // Conversation 1 was dropped, so this builds a new pane, and 2, now the oldest, makes room
        // for it.
        QPointer<ChatPane> again = p.show(1);
        QCOMPARE(p.kept(), (QList<int64_t>{3, 4, 1}));
        QVERIFY(again);
    }

    // Coming back finds a pane as it was; a request with a target re-opens it around the target.
    void showingAgainFindsThePaneAsItWas() {
        Panes p;
        QPointer<ChatPane> second = p.show(2);
        second->composer()->field()->setText(QStringLiteral("half a sentence"));
        AnchoredMessageList *list = second->list();
        p.show(3);
        QVERIFY(!second->isVisible());
        QCOMPARE(p.show(2), second.data());
        QCOMPARE(second->composer()->field()->text(), QStringLiteral("half a sentence"));
        // The same list object, so the pane was kept and not rebuilt with its text restored.
        QCOMPARE(second->list(), list);
        QVERIFY(second->isVisible());

        // The first message of the timeline serves as target: the pane must stay the same object
        // while its message window moves.
        const int64_t target = p.store->timeline(2).front()["id"].get<int64_t>();
        QCOMPARE(p.show(2, target), second.data());
        QCOMPARE(second->controller()->paging().windowAnchor(), std::optional<int64_t>(target));
        QCOMPARE(p.kept(), (QList<int64_t>{3, 2}));
    }

    void memoryPressureKeepsOnlyTheCurrentPane() {
        Panes p;
        p.show(1);
        QPointer<ChatPane> second = p.show(2);
        p.show(3);
        p.show(2);
        // Showing 2 again moved it behind 3, so the order is by last use and not by creation.
        QCOMPARE(p.kept(), (QList<int64_t>{1, 3, 2}));
        p.pressure.notify();
        QCOMPARE(p.kept(), (QList<int64_t>{2}));
        QCOMPARE(p.host->current(), second.data());
        QVERIFY(second->isVisible());
    }

    // A hidden pane is not on screen for anyone: it marks nothing read and leaves its toasts alone.
    void hiddenPanesAreOffScreen() {
        Panes p;
        ChatPane *first = p.show(1);
        Session &session = *p.fixture.session;
        // Awaited, because the window first has to get on screen; later switches between panes are
        // compared at once.
        QTRY_VERIFY(chat::shown(session, 1, std::nullopt));
        ChatPane *second = p.show(2);
        QVERIFY(!app_navigation::appPageVisible(first));
        QVERIFY(app_navigation::appPageVisible(second));
        QVERIFY(!chat::shown(session, 1, std::nullopt));
        QVERIFY(chat::shown(session, 2, std::nullopt));

        const QString read = chat_pane::conversationPath(1) + QStringLiteral("/read");
        // Counted before the new message arrives, so that an additional read request can be told
        // from earlier ones.
        const auto reads = p.fixture.server.requests("POST", read).size();
        p.store->add(1, 2, QStringLiteral("While you were away"));
        async::spawn(first->controller()->paging().messages()->reload());
        QTRY_COMPARE(first->controller()->model()->rowCount(), 6);
        // Gives a read request that was merely queued the chance to go out; without these rounds
        // the comparison could pass too early.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QCOMPARE(p.fixture.server.requests("POST", read).size(), reads);

        // Shown again, it reloads and marks what it shows read.
        p.show(1);
        QTRY_VERIFY(p.fixture.server.requests("POST", read).size() > reads);
    }
};

ORVEL_TEST(RecentChatPanesTest)
#include "recent_chat_panes_test.moc"
