#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/session_fixture.h"
#include "fake_realtime_server.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/plain_message_rows.h"
#include "features/chat/thread_drawer.h"
#include "message_routes.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/chat_typing.h"
#include "ui/context_message_list.h"
#include "ui/notice.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

Q_DECLARE_METATYPE(Json)

using namespace std::chrono_literals;
using session_testing::Fixture;
using testing_support::wait;

namespace {

constexpr int64_t kMe = 7;
constexpr int64_t kConversation = 12;

// A pane over a conversation of the fake workspace, with realtime, in a shown window.
struct PaneView {
    Fixture fixture;
    FakeRealtimeServer realtime;
    std::shared_ptr<message_routes::MessageStore> store = std::make_shared<message_routes::MessageStore>();
    QWidget window;
    ChatPane *pane = nullptr;

    PaneView() {
        store->people.emplace(kMe, QStringLiteral("Ada Lovelace"));
        fixture.realOutbox = true;
        fixture.server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [this](const FakeRequest &request) {
            return FakeReply::json(realtime.authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                      QString::fromStdString(request.json.value("channel_name", ""))));
        });
        message_routes::install(fixture.server, store, [](const FakeRequest &) { return kMe; });
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    }

    ChatPane &open(ChatPane::Options options = {}, QSize size = {420, 600}) {
        store->lastRead.try_emplace({kConversation, kMe}, store->lastId(kConversation));
        Json me = session_testing::defaultMe();
        me["settings"] = {{"realtime", realtime.settings()}};
        Session &session = fixture.open(me);
        (void)QTest::qWaitFor([&] { return session.realtimeHealthy(); }, 5000);
        if (options.conversation.empty()) options.conversation = {{"id", kConversation}, {"title", "Team"}};
        pane = new ChatPane(session, std::move(options), &window);
        window.resize(size);
        pane->setGeometry(QRect(QPoint(), size));
        window.show();
        (void)QTest::qWaitFor([this] { return pane->controller()->messages()->data() != nullptr; }, 5000);
        settle();
        return *pane;
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    MessageModel &model() const { return *pane->controller()->model(); }
    int topOf(const QString &key) const {
        pane->list()->layoutNow();
        const QRect rect = pane->list()->rowRect(model().index(model().rowOfKey(key)));
        return rect.isEmpty() ? INT_MIN : rect.top();
    }
    void wheel(int pixels) const {
        const QPointF at(100, 100);
        QWheelEvent event(at, pane->list()->viewport()->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 4),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->list()->viewport(), &event);
    }
    void arrive(int count, int64_t author) {
        for (int i = 0; i < count; ++i) store->add(kConversation, author, QStringLiteral("New %1").arg(i));
        realtime.push(QStringLiteral("private-chat.user.7"), QStringLiteral("message.sent"),
                      {{"conversation_id", kConversation}});
    }
};

} // namespace

class ChatPaneViewTest : public QObject {
    Q_OBJECT

private slots:
    void opensAtTheNewestMessage() {
        PaneView v;
        v.store->addMany(kConversation, 500, 2);
        auto &pane = v.open();
        auto *list = qobject_cast<StableMessageList *>(pane.list());
        QVERIFY(list);
        QCOMPARE(list->objectName(), QStringLiteral("latest-messages"));
        QCOMPARE(v.model().rowCount(), message_routes::kPageSize);
        const QRect newest = list->rowRect(v.model().index(v.model().rowCount() - 1));
        QCOMPARE(newest.bottom() + 1, list->viewport()->height() - 10);
        QVERIFY(list->hasFocus());
        QVERIFY(!pane.backToLatest()->isVisible());
        QVERIFY(pane.earlierButton());
        QCOMPARE(pane.earlierButton()->text(), QStringLiteral("Load earlier messages"));
        QCOMPARE(v.model().index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Sam Rivera: Message 451"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-latest"));

        // Scrolling up to the oldest rows pages back without moving what is shown.
        list->jumpTo(list->maxExtent());
        QTRY_COMPARE(v.model().rowCount(), 2 * message_routes::kPageSize);
        QVERIFY(v.topOf(QStringLiteral("451")) >= 0);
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
        const QString key = QStringLiteral("190");
        const int top = v.topOf(key);
        const QString readPath = chat_pane::conversationPath(kConversation) + QStringLiteral("/read");
        const auto reads = v.fixture.server.requests("POST", readPath).size();
        QVERIFY(top != INT_MIN);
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
        QTRY_COMPARE(pane.list()->position() - pane.list()->minExtent(), 0.0);
        QTRY_VERIFY(!pane.backToLatest()->isVisible());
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
        QTRY_COMPARE(v.topOf(QStringLiteral("100")), qRound(list->viewport()->height() * 0.35));
        QTRY_VERIFY(pane.backToLatest()->isVisible());
        QCOMPARE(pane.backToLatest()->text(), QStringLiteral("Back to latest"));
        QCOMPARE(pane.backToLatest()->objectName(), QStringLiteral("back-to-latest-main"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-window"));

        QTest::mouseClick(pane.backToLatest(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<StableMessageList *>(pane.list()));
        QTRY_COMPARE(v.model().index(v.model().rowCount() - 1).data(MessageModel::IdRole).toLongLong(), 400);
    }

    void aMissingTargetSaysSo() {
        PaneView v;
        v.store->addMany(kConversation, 30, 2);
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
        wait(outbox.enqueue({{"ref", "r-bad"}, {"conversation_id", kConversation}, {"body", " "}, {"created_at", "x"}}));
        wait(outbox.flush());
        QTRY_COMPARE(v.model().rowCount(), 4);
        QTRY_VERIFY(!v.model().index(3).data(MessageModel::FailedRole).toString().isEmpty());
        PaneView::settle();
        auto *list = pane.list();
        list->layoutNow();
        const QRect row = list->rowRect(v.model().index(3));
        QVERIFY(!row.isEmpty());
        std::shared_ptr<const MessageRowLayout> layout = pane.plainRows()->layout(v.model().index(3), row.width(), list->viewport());
        const QRect remove = PlainMessageRows::removeButtonRect(*layout).translated(row.topLeft());
        QVERIFY(!PlainMessageRows::retryButtonRect(*layout).isEmpty());
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-pending"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, remove.center());
        QTRY_COMPARE(v.model().rowCount(), 3);
    }

    void typingLabels_data() {
        QTest::addColumn<Json>("live");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("avatars");
        const auto user = [](const char *first, const char *name) {
            Json person = {{"name", name}};
            if (first) person["first"] = first;
            return person;
        };
        QTest::newRow("one") << Json{{"typing_users", {user("Ana", "Ana Diaz")}}} << "Ana is typing…" << 1;
        QTest::newRow("three") << Json{{"typing_users", {user("Ana", "A"), user("Ben", "B"), user("Cy", "C")}}}
                               << "Ana, Ben, Cy are typing…" << 3;
        QTest::newRow("four") << Json{{"typing_users", {user("Ana", "A"), user("Ben", "B"), user("Cy", "C"), user("Di", "D")}}}
                              << "Several people are typing…" << 3;
        QTest::newRow("users win over names")
            << Json{{"typing_users", {user("Ana", "A")}}, {"typing_names", {"Zed"}}} << "Ana is typing…" << 1;
        QTest::newRow("no first name") << Json{{"typing_users", {user(nullptr, "Ben Ode")}}} << "Ben Ode is typing…" << 1;
        QTest::newRow("an empty first name") << Json{{"typing_users", {user("", "Ben Ode")}}} << " is typing…" << 1;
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
        v.store->add(kConversation, 3, QStringLiteral("@Ada Lovelace have a look"), 0, {kMe}); // 101
        v.store->addMany(kConversation, 100, 2);
        // Without the conversation's details the pane marks nothing read by itself.
        v.fixture.server.route("GET", chat_pane::conversationPath(kConversation), FakeReply::json({{"message", "Busy"}}, 503));
        auto &pane = v.open();
        QTRY_VERIFY(pane.mentionBadge()->isVisible());
        QCOMPARE(pane.mentionBadge()->text(), QStringLiteral("@ 1"));
        QCOMPARE(pane.mentionBadge()->accessibleName(), QStringLiteral("1 unread mention"));
        QTest::mouseClick(pane.mentionBadge(), Qt::LeftButton);
        QTRY_COMPARE(pane.controller()->windowAnchor(), std::optional<int64_t>(101));
        QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane.list()));
        QTRY_VERIFY(!pane.mentionBadge()->isVisible());
    }

    void rowsAreListItemsForAssistiveTechnology() {
        PaneView v;
        v.store->addMany(kConversation, 5, 2);
        auto &pane = v.open();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(pane.list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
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
        v.store->typing[kConversation][3] = QDateTime::currentMSecsSinceEpoch() + 60'000;
        auto &pane = v.open();
        QTRY_COMPARE(pane.typing()->label(), QStringLiteral("Alex is typing…"));
        testing_support::screenshot(&v.window, QStringLiteral("chat-pane-typing"));
    }
};

ORVEL_TEST(ChatPaneViewTest)
#include "chat_pane_view_test.moc"
