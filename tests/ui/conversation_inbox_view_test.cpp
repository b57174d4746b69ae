#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "features/home/chat_page.h"
#include "features/home/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// What the inbox asked of the main window.
struct Asked {
    QList<Json> opened;
    QList<qint64> profiles;
    QStringList searches;
    int people = 0;
    int approvals = 0;
    int clearedSelection = 0;
    std::optional<bool> confirmAnswer = true;
    QStringList confirmations;
};

// The demo user's inbox on the local test workspace, in a window of the desktop theme.
struct InboxFixture {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    Asked asked;
    ConversationInboxView *view = nullptr;

    explicit InboxFixture(std::function<void(FakeWorkspaceServer &)> routes = {}) {
        if (routes) routes(workspace.server);
        session = &signedIn.signIn(workspace);
        window.resize(420, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ConversationInboxView(*session, hooks(), true, &window);
        layout->addWidget(view);
        window.show();
    }
    ~InboxFixture() {
        delete view;
        view = nullptr;
    }

    ConversationInboxHooks hooks() {
        Asked *a = &asked;
        return {
            .openChat = [a](const Json &conversation, std::optional<int64_t>, std::optional<int64_t>) {
                a->opened << conversation;
            },
            .people = [a] { ++a->people; },
            .saved = {},
            .approvals = [a] { ++a->approvals; },
            .openProfile = [a](int64_t user) { a->profiles << user; },
            .presenceFor = {},
            .clearSelection = [a] { ++a->clearedSelection; },
            .searchChanged = [a](const QString &text) { a->searches << text; },
            .searchResults = {},
            .confirm = [a](QWidget *, QString title, QString, QString) -> QCoro::Task<bool> {
                a->confirmations << title;
                co_return a->confirmAnswer.value_or(false);
            },
        };
    }

    // Waits for the first reply of the inbox.
    void loaded(size_t rows) {
        QTRY_VERIFY_WITH_TIMEOUT(chat::inbox(*session).data() && !chat::inbox(*session).loading(), 10000);
        QTRY_COMPARE(view->rows().size(), rows);
    }

    QList<qint64> shownIds() const {
        QList<qint64> ids;
        for (const Json &row : view->rows()) ids << row["id"].get<int64_t>();
        return ids;
    }

    int requests(const QString &path) const { return workspace.server.requests("POST", path).size(); }
};

Json row(int64_t id, std::initializer_list<std::pair<const char *, Json>> values) {
    Json conversation = {{"id", id}, {"type", "direct"}, {"title", "Row " + std::to_string(id)}};
    for (const auto &[key, value] : values) conversation[key] = value;
    return conversation;
}

} // namespace

using conversation_inbox::Filter;
Q_DECLARE_METATYPE(Filter)
Q_DECLARE_METATYPE(Json)

class ConversationInboxViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void order_data() {
        QTest::addColumn<Json>("conversations");
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QList<qint64>>("expected");
        const Json mixed = Json::array({
            row(1, {{"last_message_at", "2025-03-01T10:00:00Z"}}),
            row(2, {{"last_message_at", "2025-03-04T10:00:00Z"}}),
            row(3, {{"favorite", true}, {"last_message_at", "2025-01-01T10:00:00Z"}}),
            row(4, {{"is_self_note", true}}),
            row(5, {}),
            row(6, {{"type", "channel"}, {"unread", 3}, {"last_message_at", "2025-03-02T10:00:00Z"}}),
            row(7, {{"marked_unread", true}, {"last_message_at", "yesterday"}}),
        });
        QTest::newRow("self note, favourite, newest first, no time last")
            << mixed << Filter::all << QList<qint64>{4, 3, 7, 2, 6, 1, 5};
        QTest::newRow("unread counts marked rows") << mixed << Filter::unread << QList<qint64>{7, 6};
        QTest::newRow("favourites") << mixed << Filter::favourites << QList<qint64>{3};
        QTest::newRow("groups") << mixed << Filter::groups << QList<qint64>{6};
        QTest::newRow("no group at all") << Json::array({row(1, {})}) << Filter::groups << QList<qint64>{};
        QTest::newRow("equal keys keep the server's order")
            << Json::array({row(9, {}), row(8, {}), row(10, {})}) << Filter::all << QList<qint64>{9, 8, 10};
        QTest::newRow("rows that are not maps read as empty rows")
            << Json::array({1, row(2, {{"last_message_at", "2025-03-04T10:00:00Z"}})}) << Filter::all
            << QList<qint64>{2};
    }
    void order() {
        QFETCH(Json, conversations);
        QFETCH(Filter, filter);
        QFETCH(QList<qint64>, expected);
        const Json document = {{"conversations", conversations}};
        const Json rows = conversation_inbox::visibleRows(conversation_inbox::conversationsOf(&document), filter);
        QList<qint64> ids;
        for (const Json &conversation : rows) {
            if (conversation.contains("id")) ids << conversation["id"].get<int64_t>();
        }
        QCOMPARE(ids, expected);
    }

    void rowMarks_data() {
        QTest::addColumn<Json>("conversation");
        QTest::addColumn<QString>("badge"); // "-" for no badge
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("plain") << row(1, {}) << QStringLiteral("-")
                               << QStringList{"Favourite", "Mute", "Mark unread", "Remove conversation"};
        QTest::newRow("marked unread shows a dot")
            << row(1, {{"marked_unread", true}}) << QString()
            << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        QTest::newRow("99 unread") << row(1, {{"unread", 99}}) << QStringLiteral("99")
                                   << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        QTest::newRow("150 unread") << row(1, {{"unread", 150}, {"marked_unread", true}}) << QStringLiteral("99+")
                                    << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        QTest::newRow("favourite muted group")
            << row(1, {{"type", "channel"}, {"favorite", true}, {"muted", true}}) << QStringLiteral("-")
            << QStringList{"Remove favourite", "Unmute", "Mark unread", "Leave group"};
    }
    void rowMarks() {
        QFETCH(Json, conversation);
        QFETCH(QString, badge);
        QFETCH(QStringList, menu);
        const auto shown = conversation_inbox::badgeOf(conversation);
        QCOMPARE(shown.value_or(QStringLiteral("-")), badge);
        QStringList labels;
        for (const auto &entry : conversation_inbox::menuEntries(conversation)) labels << entry.label;
        QCOMPARE(labels, menu);
    }

    void optimisticChange_data() {
        QTest::addColumn<Json>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Json>("after");
        QTest::newRow("favourite") << row(1, {{"favorite", false}}) << "favorite" << row(1, {{"favorite", true}});
        QTest::newRow("unfavourite") << row(1, {{"favorite", true}}) << "favorite" << row(1, {{"favorite", false}});
        QTest::newRow("mute") << row(1, {}) << "mute" << row(1, {{"muted", true}});
        QTest::newRow("mark unread keeps the count") << row(1, {{"unread", 0}}) << "unread"
                                                     << row(1, {{"unread", 0}, {"marked_unread", true}});
        QTest::newRow("mark read clears both") << row(1, {{"unread", 4}, {"marked_unread", true}}) << "read"
                                               << row(1, {{"unread", 0}, {"marked_unread", false}});
        QTest::newRow("leave changes nothing") << row(1, {{"unread", 4}}) << "leave" << row(1, {{"unread", 4}});
    }
    void optimisticChange() {
        QFETCH(Json, before);
        QFETCH(QString, action);
        QFETCH(Json, after);
        QVERIFY(json::same(conversation_inbox::optimistic(before, action), after));
    }

    void rowDate_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ISO with zone") << "2025-03-04T12:15:00Z" << "Mar 4";
        QTest::newRow("with milliseconds") << "2025-11-20T12:00:00.250Z" << "Nov 20";
        QTest::newRow("not a date") << "yesterday" << "";
        QTest::newRow("empty") << "" << "";
    }
    void rowDate() {
        QFETCH(QString, time);
        QFETCH(QString, shown);
        QCOMPARE(conversation_inbox::rowDate(time), shown);
    }

    void showsTheSeededInbox() {
        InboxFixture f;
        f.loaded(7);
        // Notes first, then the favourite, then the newest; the row without a time last.
        QCOMPARE(f.shownIds(), (QList<qint64>{101, 102, 103, 104, 105, 106, 107}));
        QCOMPARE(f.view->rowFor(102)->badge()->label(), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(f.view->rowFor(103)->badge()->label(), std::optional<QString>(QStringLiteral("5")));
        QVERIFY(f.view->rowFor(103)->mentioned());
        QVERIFY(!f.view->rowFor(102)->mentioned());
        QCOMPARE(f.view->rowFor(105)->badge()->label(), std::optional<QString>(QString())); // a dot
        QVERIFY(!f.view->rowFor(104)->badge()->badgeShown());
        QCOMPARE(f.view->rowFor(103)->date(), QStringLiteral("Mar 4"));
        QCOMPARE(f.view->rowFor(107)->date(), QString());
        QCOMPARE(f.view->rowFor(107)->preview(), QStringLiteral("Say hello to Lina"));
        QVERIFY(!f.view->errorNotice()->isVisible());
        testing_support::screenshot(&f.window, QStringLiteral("conversation-inbox"));
    }

    void filters_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("unread") << "Unread" << QList<qint64>{102, 103, 105, 106};
        QTest::newRow("favourites") << "Favourites" << QList<qint64>{102};
        QTest::newRow("groups") << "Groups" << QList<qint64>{103, 104, 106};
        QTest::newRow("all") << "All" << QList<qint64>{101, 102, 103, 104, 105, 106, 107};
    }
    void filters() {
        QFETCH(QString, label);
        QFETCH(QList<qint64>, expected);
        InboxFixture f;
        f.loaded(7);
        auto *tab = f.view->filterBar()->findChild<QAbstractButton *>(QStringLiteral("filter-") + label);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton);
        QCOMPARE(f.shownIds(), expected);
        QVERIFY(tab->isChecked());
        // Only the rows passing the filter are on screen, in that order.
        QList<qint64> onScreen;
        for (InboxRow *r : f.view->findChildren<InboxRow *>()) {
            if (r->isVisibleTo(f.view)) onScreen << r->conversation()["id"].get<int64_t>();
        }
        std::sort(onScreen.begin(), onScreen.end());
        QList<qint64> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(onScreen, sorted);
    }

    void emptyStateNamesTheFilter_data() {
        QTest::addColumn<Json>("conversations");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing at all") << Json::array() << "All" << "No conversations";
        QTest::newRow("no group") << Json::array({row(1, {{"unread", 1}})}) << "Groups" << "No matching conversations";
    }
    void emptyStateNamesTheFilter() {
        QFETCH(Json, conversations);
        QFETCH(QString, filter);
        QFETCH(QString, title);
        InboxFixture f([&](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"conversations", conversations}, {"unread_total", 1}}));
        });
        QTRY_VERIFY(chat::inbox(*f.session).data() && !chat::inbox(*f.session).loading());
        QTest::mouseClick(f.view->filterBar()->findChild<QAbstractButton *>(QStringLiteral("filter-") + filter),
                          Qt::LeftButton);
        QVERIFY(f.view->emptyState());
        QCOMPARE(f.view->emptyState()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), title);
    }

    void failedLoadShowsTheErrorWithRetry() {
        InboxFixture f([](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"code", "server_error"}, {"message", "The inbox is resting."}}, 503));
        });
        QTRY_COMPARE(f.view->errorNotice()->message(), QStringLiteral("The inbox is resting."));
        QVERIFY(f.view->errorNotice()->isVisible());
        f.workspace.server.route("GET", "/api/v1/chat/conversations",
                                 FakeReply::json({{"conversations", Json::array({row(1, {})})}}));
        QTest::mouseClick(f.view->errorNotice()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(f.view->rows().size(), size_t(1));
        QTRY_VERIFY(!f.view->errorNotice()->isVisible());
    }

    void searchReplacesTheListWhileTheQueryIsNotEmpty() {
        InboxFixture f;
        f.loaded(7);
        QLineEdit *field = f.view->searchField()->lineEdit();
        auto *clear = f.view->searchField()->findChild<QAbstractButton *>(QStringLiteral("clearSearch"));
        field->setFocus();

        // Spaces only: the clear button shows, the inbox stays.
        QTest::keyClicks(field, QStringLiteral("  "));
        QVERIFY(clear->isVisible());
        QVERIFY(!f.view->searching());
        QVERIFY(f.view->shortcutRow()->isVisible());
        QVERIFY(f.view->filterBar()->isVisible());

        QTest::keyClicks(field, QStringLiteral("prod"));
        QVERIFY(f.view->searching());
        QCOMPARE(f.view->query(), QStringLiteral("prod"));
        QCOMPARE(f.asked.searches.constLast(), QStringLiteral("  prod"));
        QVERIFY(f.view->searchResultsPane()->isVisible());
        QVERIFY(!f.view->shortcutRow()->isVisible());
        QVERIFY(!f.view->filterBar()->isVisible());
        testing_support::screenshot(&f.window, QStringLiteral("conversation-inbox-searching"));

        // Escape with a query empties it and is consumed.
        bool escapeArrived = false;
        struct Spy : QObject {
            bool *arrived;
            explicit Spy(bool *a) : arrived(a) {}
            bool eventFilter(QObject *, QEvent *event) override {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                    *arrived = true;
                return false;
            }
        } spy(&escapeArrived);
        f.window.installEventFilter(&spy);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QCOMPARE(f.asked.searches.constLast(), QString());
        QVERIFY(!f.view->searching());
        QVERIFY(f.view->shortcutRow()->isVisible());
        QVERIFY(!escapeArrived);
        // With nothing to clear, Escape passes on.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(escapeArrived);

        QTest::keyClicks(field, QStringLiteral("x"));
        QVERIFY(f.view->searching());
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(!f.view->searching());
        QVERIFY(!clear->isVisible());
    }

    void openingRowsAndAvatars() {
        InboxFixture f;
        f.loaded(7);
        // A row opens its conversation.
        InboxRow *group = f.view->rowFor(103);
        QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(group->width() - 20, group->height() / 2));
        QCOMPARE(f.asked.opened.size(), 1);
        QCOMPARE(f.asked.opened.constLast()["id"].get<int64_t>(), int64_t(103));
        // A group's avatar opens the conversation too; a direct peer's avatar opens the profile.
        QTest::mouseClick(group, Qt::LeftButton, {}, group->badge()->geometry().center());
        QCOMPARE(f.asked.opened.size(), 2);
        InboxRow *direct = f.view->rowFor(102);
        QTest::mouseClick(direct, Qt::LeftButton, {}, direct->badge()->geometry().center());
        QCOMPARE(f.asked.profiles, (QList<qint64>{2}));
        QCOMPARE(f.asked.opened.size(), 2);
        // The note to self has no peer.
        InboxRow *note = f.view->rowFor(101);
        QTest::mouseClick(note, Qt::LeftButton, {}, note->badge()->geometry().center());
        QCOMPARE(f.asked.opened.size(), 3);

        f.view->setSelectedId(103);
        QVERIFY(f.view->rowFor(103)->selected());
        QVERIFY(!f.view->rowFor(102)->selected());
    }

    void rowActionShowsAtOnceThenKeepsTheServersAnswer() {
        InboxFixture f;
        f.loaded(7);
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/mute",
                                 FakeReply::json({{"conversation", Json::object()}}).delayed(150ms));
        auto running = f.view->rowAction(f.view->rowFor(103)->conversation(), QStringLiteral("mute"));
        // Shown before the server answers.
        QVERIFY(f.view->rowFor(103)->conversation()["muted"].get<bool>());
        QVERIFY(f.view->running().contains(103));
        wait(running);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/103/mute")), 1);
        QVERIFY(f.workspace.server.requests("POST", "/api/v1/chat/conversations/103/mute").constFirst().body.isEmpty());
        QVERIFY(!f.view->running().contains(103));
        QVERIFY(f.view->rowFor(103)->conversation()["muted"].get<bool>());
    }

    void refusedRowActionRollsBack_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        const QString network = api::errorText(api::networkError());
        QTest::newRow("mark unread, connection lost") << "unread" << FakeReply::drop() << network;
        QTest::newRow("mute refused")
            << "mute" << FakeReply::json({{"code", "forbidden"}, {"message", "Muting is turned off here."}}, 403)
            << "Muting is turned off here.";
        QTest::newRow("favourite, server error")
            << "favorite" << FakeReply::json({{"message", "Something broke."}}, 500) << "Something broke.";
        QTest::newRow("mark read, connection lost") << "read" << FakeReply::drop() << network;
    }
    void refusedRowActionRollsBack() {
        QFETCH(QString, action);
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        InboxFixture f;
        f.loaded(7);
        // 102: two unread, a favourite, not muted.
        const Json before = f.view->rowFor(102)->conversation();
        f.workspace.server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/") + action, reply.delayed(100ms));
        auto running = f.view->rowAction(before, action);
        QVERIFY(!json::same(f.view->rowFor(102)->conversation(), before));
        wait(running);
        QVERIFY(json::same(f.view->rowFor(102)->conversation(), before));
        QCOMPARE(f.view->rowFor(102)->badge()->label(), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(OverlayLayer::of(f.view)->snackBarText(), message);
        QVERIFY(f.view->running().isEmpty());
    }

    void aSecondActionOnTheSameRowIsDropped() {
        InboxFixture f;
        f.loaded(7);
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/mute",
                                 FakeReply::json({{"conversation", Json::object()}}).delayed(200ms));
        const Json conversation = f.view->rowFor(104)->conversation();
        auto first = f.view->rowAction(conversation, QStringLiteral("mute"));
        auto second = f.view->rowAction(conversation, QStringLiteral("mute"));
        // Another conversation is not held up.
        auto other = f.view->rowAction(f.view->rowFor(106)->conversation(), QStringLiteral("mute"));
        wait(second);
        wait(first);
        wait(other);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/mute")), 1);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/106/mute")), 1);
    }

    void leaveAsksFirstAndClearsTheSelection() {
        InboxFixture f;
        f.loaded(7);
        f.view->setSelectedId(104);
        f.asked.confirmAnswer = false;
        wait(f.view->rowAction(f.view->rowFor(104)->conversation(), QStringLiteral("leave")));
        QCOMPARE(f.asked.confirmations, QStringList{QStringLiteral("Leave group")});
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/leave")), 0);

        f.asked.confirmAnswer = true;
        wait(f.view->rowAction(f.view->rowFor(104)->conversation(), QStringLiteral("leave")));
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/leave")), 1);
        QTRY_COMPARE(f.view->rows().size(), size_t(6));
        QVERIFY(!f.view->rowFor(104));
        QCOMPARE(f.asked.clearedSelection, 1);
        QVERIFY(!f.view->selectedId().has_value());

        // A direct conversation is "removed", and leaving it keeps another selection.
        f.view->setSelectedId(103);
        wait(f.view->rowAction(f.view->rowFor(105)->conversation(), QStringLiteral("leave")));
        QCOMPARE(f.asked.confirmations.constLast(), QStringLiteral("Remove conversation"));
        QCOMPARE(f.asked.clearedSelection, 1);
        QCOMPARE(f.view->selectedId(), std::optional<int64_t>(103));
    }

    void rowMenuRunsTheChosenAction() {
        InboxFixture f;
        f.loaded(7);
        InboxRow *target = f.view->rowFor(106);
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(30, 20), target->mapToGlobal(QPoint(30, 20)));
        QApplication::sendEvent(target, &context);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = f.view->findChild<QMenu *>(QStringLiteral("inboxRowMenu"))) && menu->isVisible());
        QStringList labels;
        for (QAction *action : menu->actions()) labels << action->text();
        QCOMPARE(labels, (QStringList{"Favourite", "Mute", "Mark read", "Leave group"}));
        testing_support::screenshot(menu, QStringLiteral("conversation-inbox-row-menu"));
        QAction *read = menu->actions().at(2);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(read).center());
        QTRY_COMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/106/read")), 1);
        QTRY_VERIFY(!f.view->rowFor(106)->badge()->badgeShown());
    }

    void approvalsShortcutCountsPendingApprovals() {
        InboxFixture f([](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/approvals", FakeReply::json({{"items", Json::array({1, 2, 3})}}));
        });
        f.loaded(7);
        auto *badge = f.view->shortcutRow()->findChild<CornerBadge *>(QStringLiteral("shortcut-badge-Approvals"));
        QVERIFY(badge);
        QTRY_COMPARE(badge->label(), std::optional<QString>(QStringLiteral("3")));
        QVERIFY(!f.view->shortcutRow()->findChild<CornerBadge *>(QStringLiteral("shortcut-badge-Saved"))->badgeShown());
        QTest::mouseClick(badge->parentWidget(), Qt::LeftButton);
        QCOMPARE(f.asked.approvals, 1);
    }

    void inTheMainWindowLeavingTheOpenConversationShowsTheWelcomePane() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        signedIn.signIn(workspace);
        QWidget window;
        window.resize(1280, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        QPointer<Navigator> root = new Navigator(home, &window);
        layout->addWidget(root);
        window.show();

        ConversationInboxView *view = nullptr;
        QTRY_VERIFY((view = home->findChild<ConversationInboxView *>()) && view->rowFor(104));
        auto *chat = home->findChild<ChatPage *>();
        QVERIFY(qobject_cast<InboxWelcomePane *>(chat->shownPane()));
        testing_support::screenshot(&window, QStringLiteral("main-window-inbox"));

        InboxRow *row = view->rowFor(104);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
        QCOMPARE(home->selectedConversation()["id"].get<int64_t>(), int64_t(104));
        QVERIFY(view->rowFor(104)->selected());
        QVERIFY(!qobject_cast<InboxWelcomePane *>(chat->shownPane()));

        auto leaving = view->rowAction(view->rowFor(104)->conversation(), QStringLiteral("leave"));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(view)));
        QCOMPARE(dialog->title(), QStringLiteral("Leave group"));
        QCOMPARE(dialog->message(), QStringLiteral("You will leave this group and it will disappear from your inbox."));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        wait(leaving);
        QVERIFY(!home->selectedConversation().is_object());
        QVERIFY(qobject_cast<InboxWelcomePane *>(chat->shownPane()));
        QTRY_VERIFY(!view->rowFor(104));
        delete root;
    }

    void welcomePaneStartsAConversation() {
        InboxFixture f;
        int people = 0;
        InboxWelcomePane pane(*f.session, [&] { ++people; });
        theme::ThemeScope::install(&pane, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        pane.resize(700, 500);
        pane.show();
        QCOMPARE(pane.findChild<QLabel *>(QStringLiteral("welcomeBrand"))->text(), QStringLiteral("Orvel Test Workspace"));
        QTest::mouseClick(pane.findChild<QAbstractButton *>(QStringLiteral("welcomeNewConversation")), Qt::LeftButton);
        QCOMPARE(people, 1);
        testing_support::screenshot(&pane, QStringLiteral("conversation-welcome-pane"));
    }
};

ORVEL_TEST(ConversationInboxViewTest)
#include "conversation_inbox_view_test.moc"
