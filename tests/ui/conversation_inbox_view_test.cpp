/*
 * Qt Test cases for the conversation inbox widget, run against a fake workspace server. The first
 * table-driven slots check pure helpers (badge, menu entries, optimistic change, date text)
 * without any window. Later slots mostly build an InboxFixture, wait for the first reply and then
 * drive the real widget by mouse, keyboard or accessibility calls. The widget's hooks write into
 * an Asked record, so a test reads there what the inbox wanted from its surroundings, and reads
 * from the server's request log what went over HTTP. Routes that shape the first reply go to the
 * fixture's constructor, which installs them before signing in; routes set afterwards shape later
 * requests.
 */
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/chat/conversation_filter_model.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/chat/conversation_row_delegate.h"
#include "features/home/home_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/empty_state.h"
#include "ui/image_loader.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// What the inbox asked of the main window.
struct Asked {
    // Whole conversation documents, in the order they were opened, so tests can check both the
    // count and the last id.
    QList<Json> opened;
    QList<qint64> profiles;
    QStringList searches;
    int people = 0;
    int approvals = 0;
    // Counts calls rather than keeping a flag, so a test can prove that a later action did not
    // clear the selection again.
    int clearedSelection = 0;
    // What the confirm hook answers. An empty optional counts as a refusal, the same as false.
    std::optional<bool> confirmAnswer = true;
    // Titles only; the message and button text passed to the hook are not kept.
    QStringList confirmations;
};

// The demo user's inbox on the local test workspace, in a window of the desktop theme.
struct InboxFixture {
    // Declared before the sign-in and the window, so the server is destroyed after both of them.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    Asked asked;
    ConversationInboxView *view = nullptr;

    // The routes run before signing in, so the first inbox request already meets them. A test that
    // needs a failing or an empty inbox passes them here, not after construction.
    explicit InboxFixture(std::function<void(FakeWorkspaceServer &)> routes = {}) {
        if (routes) routes(workspace.server);
        session = &signedIn.signIn(workspace);
        window.resize(420, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The hooks keep a pointer to `asked`, so the view must not outlive that member.
        view = new ConversationInboxView(*session, hooks(), true, &window);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        // Focus and key tests need an active window: hasFocus() is false for a widget in an
        // inactive one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // Members die in reverse order, so `asked` would be gone before `window` deleted its children.
    // Deleting the view here ends it while the record behind its hooks still exists.
    ~InboxFixture() {
        delete view;
        view = nullptr;
    }

    // Designated initialisers must follow the declaration order of ConversationInboxHooks, so a
    // new hook has to be inserted at its matching place. Hooks set to {} stay empty.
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
                // The title is recorded before answering, so a refused question is counted too.
                // There is no co_await here, so the answer needs no turn of the event loop.
                a->confirmations << title;
                co_return a->confirmAnswer.value_or(false);
            },
        };
    }

    // Waits for the first reply of the inbox.
    void loaded(size_t rows) {
        // Both conditions are needed: data may already be present while a newer request is still
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(chat::inbox(*session).data() && !chat::inbox(*session).loading(), 10000);
        QTRY_COMPARE(view->rows().size(), rows);
    }

    // What a row shows, read from its roles.
    QModelIndex index(int64_t id) const { return view->indexOf(id); }
    // An id that is not listed gives an invalid index, and its data() is an empty QVariant. The
    // conversions in the tests then read 0, false or an empty string.
    QVariant shown(int64_t id, int role) const { return index(id).data(role); }
    // Three outcomes: no value means no badge, an empty string means a dot, and text is the count.
    // For example 0 unread with the mark set gives "", and 150 unread gives "99+".
    std::optional<QString> badge(int64_t id) const {
        return conversation_row::badge(shown(id, ConversationListModel::UnreadRole).toLongLong(),
                                       shown(id, ConversationListModel::MarkedUnreadRole).toBool());
    }
    // Searches the view's current documents, so during a row action it returns the optimistic
    // state. The result is a copy that a test can keep as the "before" value; an unknown id gives
    // a null Json.
    Json conversation(int64_t id) const {
        for (const Json &row : view->conversations()) {
            if (row["id"].get<int64_t>() == id) return row;
        }
        return Json();
    }
    // The row's rectangle in the list's viewport, and where its avatar is.
    QRect rowRect(int64_t id) const { return view->list()->visualRect(index(id)); }
    // The delegate works out the avatar's place from the row rectangle, so the point stays right
    // if the row's layout changes. It is in viewport coordinates.
    QPoint avatarOf(int64_t id) const { return view->list()->rowDelegate()->leadingRect(rowRect(id)).center(); }
    void click(int64_t id, QPoint at) { QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, at); }
    // Aims 20 px in from the right edge at mid-height, away from the avatar, because a click on an
    // avatar can open a profile instead.
    void clickRow(int64_t id) { click(id, QPoint(rowRect(id).right() - 20, rowRect(id).center().y())); }
    // The row as assistive technology finds it.
    QAccessibleInterface *accessibleRow(int64_t id) const {
        // Relies on the accessible list numbering its children like the model's rows. The id must
        // be listed, since an invalid index has row -1.
        return QAccessible::queryAccessibleInterface(view->list())->child(index(id).row());
    }

    // The ids after filtering, in display order, so one comparison checks both membership and
    // sorting.
    QList<qint64> shownIds() const {
        QList<qint64> ids;
        for (const Json &row : view->rows()) ids << row["id"].get<int64_t>();
        return ids;
    }

    // Counts POST requests only; the GETs that load the inbox do not disturb the numbers.
    int requests(const QString &path) const { return workspace.server.requests("POST", path).size(); }
};

// Builds a minimal direct conversation, then lays the given values over it. A value with an
// existing key replaces the default: row(1, {{"type", "channel"}}) is a group titled "Row 1".
Json row(int64_t id, std::initializer_list<std::pair<const char *, Json>> values) {
    Json conversation = {{"id", id}, {"type", "direct"}, {"title", "Row " + std::to_string(id)}};
    for (const auto &[key, value] : values) conversation[key] = value;
    return conversation;
}

} // namespace

using conversation_inbox::Filter;
// Test table columns are stored by meta type, so Json has to be declared as one before
// addColumn<Json>() and QFETCH can use it.
Q_DECLARE_METATYPE(Filter)
Q_DECLARE_METATYPE(Json)

class ConversationInboxViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fixes the locale for the whole class, so date texts such as "Mar 4" do not depend on the
    // machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void rowMarks_data() {
        QTest::addColumn<Json>("conversation");
        QTest::addColumn<QString>("badge"); // "-" for no badge
        QTest::addColumn<QStringList>("menu");
        // The row has neither "unread" nor "marked_unread", so this case also proves that missing
        // keys count as zero and false.
        QTest::newRow("plain") << row(1, {}) << QStringLiteral("-")
                               << QStringList{"Favourite", "Mute", "Mark unread", "Remove conversation"};
        // The expected badge is an empty string, which is a dot and differs from "-", no badge at
        // all.
        QTest::newRow("marked unread shows a dot")
            << row(1, {{"marked_unread", true}}) << QString()
            << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        QTest::newRow("99 unread") << row(1, {{"unread", 99}}) << QStringLiteral("99")
                                   << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        // A count beats the manual mark, so no dot appears, and anything above 99 is cut to "99+".
        QTest::newRow("150 unread") << row(1, {{"unread", 150}, {"marked_unread", true}}) << QStringLiteral("99+")
                                    << QStringList{"Favourite", "Mute", "Mark read", "Remove conversation"};
        // The type decides the last entry: a channel is left, while a direct conversation is
        // removed. The two toggles name what they would do next, not the present state.
        QTest::newRow("favourite muted group")
            << row(1, {{"type", "channel"}, {"favorite", true}, {"muted", true}}) << QStringLiteral("-")
            << QStringList{"Remove favourite", "Unmute", "Mark unread", "Leave group"};
    }
    void rowMarks() {
        QFETCH(Json, conversation);
        QFETCH(QString, badge);
        QFETCH(QStringList, menu);
        const auto shown = conversation_row::badge(JsonValues(conversation).number("unread"),
                                                   JsonValues(conversation).flag("marked_unread"));
        // "-" stands in for a missing badge because a QString column cannot tell "no badge" from
        // the empty text of a dot.
        QCOMPARE(shown.value_or(QStringLiteral("-")), badge);
        QStringList labels;
        for (const auto &entry : conversation_inbox::menuEntries(conversation)) labels << entry.label;
        // Compares the order as well as the words; rowMenuRunsTheChosenAction picks "Mark read" by
        // its position, index 2.
        QCOMPARE(labels, menu);
    }

    void optimisticChange_data() {
        QTest::addColumn<Json>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Json>("after");
        QTest::newRow("favourite") << row(1, {{"favorite", false}}) << "favorite" << row(1, {{"favorite", true}});
        QTest::newRow("unfavourite") << row(1, {{"favorite", true}}) << "favorite" << row(1, {{"favorite", false}});
        // The row has no "muted" key at all; a missing flag is taken as false, so the toggle
        // writes true.
        QTest::newRow("mute") << row(1, {}) << "mute" << row(1, {{"muted", true}});
        // Marking unread sets only the flag. The count stays 0, which is what makes the badge a
        // dot rather than a number.
        QTest::newRow("mark unread keeps the count") << row(1, {{"unread", 0}}) << "unread"
                                                     << row(1, {{"unread", 0}, {"marked_unread", true}});
        // Both fields have to be reset: with the count at 0 but the flag still set, the row would
        // keep a dot.
        QTest::newRow("mark read clears both") << row(1, {{"unread", 4}, {"marked_unread", true}}) << "read"
                                               << row(1, {{"unread", 0}, {"marked_unread", false}});
        // Leaving has no optimistic form, so the document comes back as it was and the row stays
        // in place while the user is being asked.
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
        // Both valid times lie close to midday UTC, so an offset of up to 11 hours either way
        // keeps the same day: 12:15 becomes 01:15 or 23:15.
        QTest::newRow("ISO with zone") << "2025-03-04T12:15:00Z" << "Mar 4";
        QTest::newRow("with milliseconds") << "2025-11-20T12:00:00.250Z" << "Nov 20";
        // Text that cannot be parsed gives an empty date, not the raw text and not an error.
        QTest::newRow("not a date") << "yesterday" << "";
        QTest::newRow("empty") << "" << "";
    }
    void rowDate() {
        QFETCH(QString, time);
        QFETCH(QString, shown);
        QCOMPARE(conversation_inbox::rowDate(time), shown);
    }

    // Checks the seeded data through the model roles first and then through the list itself, since
    // a correct model could still be drawn in another order or cut off.
    void showsTheSeededInbox() {
        InboxFixture f;
        f.loaded(7);
        // Notes first, then the favourite, then the newest; the row without a time last.
        QCOMPARE(f.shownIds(), (QList<qint64>{101, 102, 103, 104, 105, 106, 107}));
        QCOMPARE(f.badge(102), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(f.badge(103), std::optional<QString>(QStringLiteral("5")));
        // Mentions are counted apart from unread messages: 103 and 102 both have a count badge,
        // but only 103 has mentions.
        QVERIFY(f.shown(103, ConversationListModel::MentionsRole).toLongLong() > 0);
        QCOMPARE(f.shown(102, ConversationListModel::MentionsRole).toLongLong(), qint64(0));
        QCOMPARE(f.badge(105), std::optional<QString>(QString())); // a dot
        // Tests for no value at all; 105 just above has a value that is empty, its dot.
        QVERIFY(!f.badge(104));
        QCOMPARE(f.shown(103, ConversationListModel::DateRole).toString(), QStringLiteral("Mar 4"));
        QCOMPARE(f.shown(107, ConversationListModel::DateRole).toString(), QString());
        QCOMPARE(f.shown(107, ConversationListModel::PreviewRole).toString(), QStringLiteral("Say hello to Lina"));
        // Every row of the list is on screen in that order.
        for (int r = 0; r < 7; ++r) {
            const QModelIndex index = f.view->list()->model()->index(r, 0);
            QCOMPARE(index.data(ConversationListModel::IdRole).toLongLong(), f.shownIds()[r]);
            // Demands the full rectangle inside the viewport, so a last row that is partly cut off
            // fails. The 760 px high window has to hold all seven rows.
            QVERIFY(f.view->list()->viewport()->rect().contains(f.view->list()->visualRect(index)));
        }
        QVERIFY(!f.view->errorNotice()->isVisible());
        testing_support::screenshot(&f.window, QStringLiteral("conversation-inbox"));
    }

    void filters_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<qint64>>("expected");
        // 105 has no count but is marked unread, so the filter follows the badge and not the
        // number alone.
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
        // Tabs carry the object name "filter-" plus their label, so renaming a label also changes
        // what the tests look up.
        auto *tab = f.view->filterBar()->findChild<QAbstractButton *>(QStringLiteral("filter-") + label);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton);
        // Compared without waiting: choosing a filter acts on the loaded rows at once and needs no
        // reply from the server.
        QCOMPARE(f.shownIds(), expected);
        QVERIFY(tab->isChecked());
        // Only the rows passing the filter are on screen, in that order.
        QList<qint64> onScreen;
        QAbstractItemView *list = f.view->list();
        // Probes the middle of the viewport at each pixel height and notes an id when it differs
        // from the last one noted. A row of many pixels counts once, and empty space gives an
        // invalid index and is skipped. A row drawn again further down would be added a second
        // time and fail the comparison.
        for (int y = 0; y < list->viewport()->height(); ++y) {
            const QModelIndex at = list->indexAt(QPoint(list->viewport()->width() / 2, y));
            const qint64 id = at.data(ConversationListModel::IdRole).toLongLong();
            if (at.isValid() && (onScreen.isEmpty() || onScreen.constLast() != id)) onScreen << id;
        }
        QCOMPARE(onScreen, expected);
    }

    void emptyStateNamesTheFilter_data() {
        QTest::addColumn<Json>("conversations");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing at all") << Json::array() << "All" << "No conversations";
        // One direct conversation exists, yet none is a group. The title must then speak of no
        // match, since the inbox itself is not empty.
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
        // Waits for the reply alone, because the number of rows differs between the table's cases.
        QTRY_VERIFY(chat::inbox(*f.session).data() && !chat::inbox(*f.session).loading());
        QTest::mouseClick(f.view->filterBar()->findChild<QAbstractButton *>(QStringLiteral("filter-") + filter),
                          Qt::LeftButton);
        QVERIFY(f.view->emptyState());
        QCOMPARE(f.view->emptyState()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), title);
    }

    // The message in the server's error body is what the notice shows. Retry must then load the
    // rows and also take the notice away.
    void failedLoadShowsTheErrorWithRetry() {
        InboxFixture f([](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"code", "server_error"}, {"message", "The inbox is resting."}}, 503));
        });
        QTRY_COMPARE(f.view->errorNotice()->message(), QStringLiteral("The inbox is resting."));
        QVERIFY(f.view->errorNotice()->isVisible());
        // Replaces the failing route before Retry is clicked, so the same request now succeeds
        // with one row.
        f.workspace.server.route("GET", "/api/v1/chat/conversations",
                                 FakeReply::json({{"conversations", Json::array({row(1, {})})}}));
        QTest::mouseClick(f.view->errorNotice()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(f.view->rows().size(), size_t(1));
        QTRY_VERIFY(!f.view->errorNotice()->isVisible());
    }

    // The raw text and the query are two things: the clear button and the searchChanged hook
    // follow the raw text, while searching() and query() follow the text without its outer spaces.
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

        // The two spaces are still in the field, so it now holds "  prod": query() gives "prod",
        // and the hook receives the text as typed.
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
        // Sits on the window, above the field in the parent chain. A key event climbs to it only
        // if the field and the widgets between ignore it, so it tells whether Escape was consumed.
        // Returning false leaves the event's course unchanged.
        struct Spy : QObject {
            bool *arrived;
            explicit Spy(bool *a) : arrived(a) {}
            bool eventFilter(QObject *, QEvent *event) override {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                    *arrived = true;
                return false;
            }
        } spy(&escapeArrived);
        // The spy is declared after the fixture and so dies first; Qt drops a destroyed filter
        // object by itself.
        f.window.installEventFilter(&spy);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        // Clearing by Escape also reports the empty text through the hook, so whoever supplies the
        // results learns that the search has ended.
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
        f.clickRow(103);
        QCOMPARE(f.asked.opened.size(), 1);
        QCOMPARE(f.asked.opened.constLast()["id"].get<int64_t>(), int64_t(103));
        // A group's avatar opens the conversation too; a direct peer's avatar opens the profile.
        f.click(103, f.avatarOf(103));
        QCOMPARE(f.asked.opened.size(), 2);
        f.click(102, f.avatarOf(102));
        // The hook receives the id of the other person, 2, not the conversation's id, 102. The
        // opened count stays at 2, so one click never does both.
        QCOMPARE(f.asked.profiles, (QList<qint64>{2}));
        QCOMPARE(f.asked.opened.size(), 2);
        // The note to self has no peer.
        f.click(101, f.avatarOf(101));
        QCOMPARE(f.asked.opened.size(), 3);
        // A press that ends on another row opens nothing.
        QTest::mousePress(f.view->list()->viewport(), Qt::LeftButton, {}, f.rowRect(104).center());
        QTest::mouseRelease(f.view->list()->viewport(), Qt::LeftButton, {}, f.rowRect(105).center());
        QCOMPARE(f.asked.opened.size(), 3);

        f.view->setSelectedId(103);
        // Selection is read through accessibility, so the highlighted row and the state told to a
        // screen reader are checked together.
        QVERIFY(f.accessibleRow(103)->state().selected);
        QVERIFY(!f.accessibleRow(102)->state().selected);
    }

    void rowActionShowsAtOnceThenKeepsTheServersAnswer() {
        InboxFixture f;
        f.loaded(7);
        // The delay keeps the request open long enough to look at the row in between. The empty
        // conversation object in the reply carries no "muted" value, so the check after the wait
        // proves that the optimistic value stays when the answer does not contradict it.
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/mute",
                                 FakeReply::json({{"conversation", Json::object()}}).delayed(150ms));
        // The task runs up to its first suspension before rowAction returns, so the next checks
        // see the change without the event loop having run.
        auto running = f.view->rowAction(f.conversation(103), QStringLiteral("mute"));
        // Shown before the server answers.
        QVERIFY(f.conversation(103)["muted"].get<bool>());
        QVERIFY(f.shown(103, ConversationListModel::MutedRole).toBool());
        // The id stays in running() until the reply has been handled; this is what the widget has
        // to show that the row is busy.
        QVERIFY(f.view->running().contains(103));
        wait(running);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/103/mute")), 1);
        // The action is named by the path alone; nothing is sent in the body.
        QVERIFY(f.workspace.server.requests("POST", "/api/v1/chat/conversations/103/mute").constFirst().body.isEmpty());
        QVERIFY(!f.view->running().contains(103));
        QVERIFY(f.conversation(103)["muted"].get<bool>());
    }

    void refusedRowActionRollsBack_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        // With the connection lost there is no server text to show, so the expected message is the
        // application's own wording, taken from the same function and not copied here.
        const QString network = api::errorText(api::networkError());
        QTest::newRow("mark unread, connection lost") << "unread" << FakeReply::drop() << network;
        // When the server does answer with a message, that text is shown, whether the status is
        // 403 or 500.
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
        const Json before = f.conversation(102);
        f.workspace.server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/") + action, reply.delayed(100ms));
        auto running = f.view->rowAction(before, action);
        // The change must be visible first. Without this check the test would also pass if the
        // action did nothing at all.
        QVERIFY(!json::same(f.conversation(102), before));
        wait(running);
        // Compares the whole document, so a roll-back that restores the flag but leaves another
        // field altered is caught.
        QVERIFY(json::same(f.conversation(102), before));
        QCOMPARE(f.badge(102), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(OverlayLayer::of(f.view)->snackBarText(), message);
        // The id must be released after a failure too, or the row would refuse further actions.
        QVERIFY(f.view->running().isEmpty());
    }

    // While one action runs for a conversation, another on the same row is ignored, which keeps a
    // double click from toggling twice. The guard is per conversation: 106 goes through while 104
    // is busy.
    void aSecondActionOnTheSameRowIsDropped() {
        InboxFixture f;
        f.loaded(7);
        // The delay keeps the first request open while the second and third calls are made.
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/mute",
                                 FakeReply::json({{"conversation", Json::object()}}).delayed(200ms));
        const Json conversation = f.conversation(104);
        auto first = f.view->rowAction(conversation, QStringLiteral("mute"));
        // Ends without sending a request, so the log below shows one POST for 104 and not two.
        auto second = f.view->rowAction(conversation, QStringLiteral("mute"));
        // Another conversation is not held up.
        auto other = f.view->rowAction(f.conversation(106), QStringLiteral("mute"));
        wait(second);
        wait(first);
        wait(other);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/mute")), 1);
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/106/mute")), 1);
    }

    // Leaving goes through the confirm hook before anything is sent. A refusal sends no request;
    // after consent the row goes, and the selection is cleared only if it was the conversation
    // being left.
    void leaveAsksFirstAndClearsTheSelection() {
        InboxFixture f;
        f.loaded(7);
        f.view->setSelectedId(104);
        f.asked.confirmAnswer = false;
        wait(f.view->rowAction(f.conversation(104), QStringLiteral("leave")));
        QCOMPARE(f.asked.confirmations, QStringList{QStringLiteral("Leave group")});
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/leave")), 0);

        f.asked.confirmAnswer = true;
        wait(f.view->rowAction(f.conversation(104), QStringLiteral("leave")));
        QCOMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/104/leave")), 1);
        QTRY_COMPARE(f.view->rows().size(), size_t(6));
        QVERIFY(!f.index(104).isValid());
        // The hook tells the surrounding window, while selectedId() is the view's own state; both
        // have to be cleared.
        QCOMPARE(f.asked.clearedSelection, 1);
        QVERIFY(!f.view->selectedId().has_value());

        // A direct conversation is "removed", and leaving it keeps another selection.
        f.view->setSelectedId(103);
        // 105 is left while 103 is selected, so the count of clearings stays at 1.
        wait(f.view->rowAction(f.conversation(105), QStringLiteral("leave")));
        QCOMPARE(f.asked.confirmations.constLast(), QStringLiteral("Remove conversation"));
        QCOMPARE(f.asked.clearedSelection, 1);
        QCOMPARE(f.view->selectedId(), std::optional<int64_t>(103));
    }

    void rowMenuRunsTheChosenAction() {
        InboxFixture f;
        f.loaded(7);
        QWidget *viewport = f.view->list()->viewport();
        const QPoint at = f.rowRect(106).topLeft() + QPoint(30, 20);
        // The event is built by hand and carries the same spot twice: in viewport coordinates to
        // find the row, and in screen coordinates to place the menu.
        QContextMenuEvent context(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &context);
        QMenu *menu = nullptr;
        // The assignment sits inside the condition so that each retry looks the menu up again; it
        // may not exist yet on the first try.
        QTRY_VERIFY((menu = f.view->findChild<QMenu *>(QStringLiteral("inboxRowMenu"))) && menu->isVisible());
        QStringList labels;
        for (QAction *action : menu->actions()) labels << action->text();
        QCOMPARE(labels, (QStringList{"Favourite", "Mute", "Mark read", "Leave group"}));
        testing_support::screenshot(menu, QStringLiteral("conversation-inbox-row-menu"));
        QAction *read = menu->actions().at(2);
        // Clicks the entry's own rectangle inside the menu, so the path from the click to the
        // request is covered, not just the action's trigger.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(read).center());
        QTRY_COMPARE(f.requests(QStringLiteral("/api/v1/chat/conversations/106/read")), 1);
        // Expects no badge at all; a dot left over from the manual mark would fail here.
        QTRY_VERIFY(!f.badge(106));
    }

    void approvalsShortcutCountsPendingApprovals() {
        InboxFixture f([](FakeWorkspaceServer &server) {
            // Only the number of items matters to the badge, so plain numbers serve as items.
            server.route("GET", "/api/v1/approvals", FakeReply::json({{"items", Json::array({1, 2, 3})}}));
        });
        f.loaded(7);
        auto *badge = f.view->shortcutRow()->findChild<CornerBadge *>(QStringLiteral("shortcut-badge-Approvals"));
        QVERIFY(badge);
        // Retried because loaded() waits for the inbox only, and the approvals arrive by a request
        // of their own.
        QTRY_COMPARE(badge->label(), std::optional<QString>(QStringLiteral("3")));
        QVERIFY(!f.view->shortcutRow()->findChild<CornerBadge *>(QStringLiteral("shortcut-badge-Saved"))->badgeShown());
        // The badge sits inside its shortcut tile, so its parent is the control to click.
        QTest::mouseClick(badge->parentWidget(), Qt::LeftButton);
        QCOMPARE(f.asked.approvals, 1);
    }

    // Uses the real home screen in place of the fixture, so the hooks are those of the
    // application: the click, the selection, the dialog and the pane change are tested together.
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
        // Finds the view and waits for row 104 in one condition, as either may come later than
        // show().
        QTRY_VERIFY((view = home->findChild<ConversationInboxView *>()) && view->indexOf(104).isValid());
        auto *chat = home->findChild<ChatPage *>();
        QVERIFY(qobject_cast<InboxWelcomePane *>(chat->shownPane()));
        testing_support::screenshot(&window, QStringLiteral("main-window-inbox"));

        const QRect row = view->list()->visualRect(view->indexOf(104));
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 20, row.center().y()));
        QCOMPARE(home->selectedConversation()["id"].get<int64_t>(), int64_t(104));
        QVERIFY(QAccessible::queryAccessibleInterface(view->list())->child(view->indexOf(104).row())->state().selected);
        QVERIFY(!qobject_cast<InboxWelcomePane *>(chat->shownPane()));

        Json conversation;
        for (const Json &each : view->conversations()) {
            if (each["id"].get<int64_t>() == 104) conversation = each;
        }
        // The task is kept and not waited for yet: it is suspended on the dialog, and waiting
        // before the button is clicked would never end.
        auto leaving = view->rowAction(conversation, QStringLiteral("leave"));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(view)));
        QCOMPARE(dialog->title(), QStringLiteral("Leave group"));
        QCOMPARE(dialog->message(), QStringLiteral("You will leave this group and it will disappear from your inbox."));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        wait(leaving);
        // An absent selection is a Json that is not an object, so this is the check for "nothing
        // open".
        QVERIFY(!home->selectedConversation().is_object());
        QVERIFY(qobject_cast<InboxWelcomePane *>(chat->shownPane()));
        QTRY_VERIFY(!view->indexOf(104).isValid());
        // Takes the widgets down while the window, the sign-in and the server still exist. The
        // QPointer becomes null if the navigator was already deleted, and deleting null does
        // nothing.
        delete root;
    }

    // Both models are watched: the one holding all rows and the one showing the filtered rows. The
    // testers are attached before loaded(), so the first fill can be checked too, and a broken
    // model rule is reported as a test failure.
    void theListsModelsPassTheModelTester() {
        InboxFixture f;
        QAbstractItemModelTester rows(&f.view->inbox().model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester shown(&f.view->shownRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.loaded(7);
        // A new document, a filter, a row action and its roll-back, all under the testers.
        f.workspace.server.route("GET", "/api/v1/chat/conversations",
                                 FakeReply::json({{"conversations", Json::array({row(2, {{"unread", 1}}), row(1, {})})}}));
        wait(f.view->inbox().reload());
        QCOMPARE(f.shownIds(), (QList<qint64>{2, 1}));
        f.view->setFilter(Filter::unread);
        QCOMPARE(f.shownIds(), QList<qint64>{2});
        // The lost connection undoes "read", so conversation 2 must still pass the unread filter
        // at the end.
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/read", FakeReply::drop());
        wait(f.view->rowAction(f.conversation(2), QStringLiteral("read")));
        QCOMPARE(f.shownIds(), QList<qint64>{2});
    }

    void rowsOpenFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void rowsOpenFromTheKeyboard() {
        QFETCH(int, key);
        InboxFixture f;
        f.loaded(7);
        QAbstractItemView *list = f.view->list();
        list->setFocus();
        // Key presses act on the current row, so it is set here; focus alone would not say which
        // conversation to open.
        list->setCurrentIndex(f.index(103));
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(f.asked.opened.size(), 1);
        QCOMPARE(f.asked.opened.constLast()["id"].get<int64_t>(), int64_t(103));
        // Arrows move between rows.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key(key));
        // 104 follows 103 in the seeded order, so one step down must land on it.
        QCOMPARE(f.asked.opened.constLast()["id"].get<int64_t>(), int64_t(104));
    }

    // Walks the accessibility tree as a screen reader would: role and name of the list, then of
    // its rows, then the actions each row offers, and last the name after a change of data.
    void rowsAreFoundAndOpenedByAssistiveTechnology() {
        InboxFixture f;
        f.loaded(7);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(f.view->list());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Conversations"));
        QCOMPARE(list->childCount(), 7);
        // Each row is named by its title and its unread count, in the order shown.
        const QString product = f.shown(103, ConversationListModel::TitleRole).toString();
        QVERIFY(!product.isEmpty());
        QAccessibleInterface *unread = f.accessibleRow(103);
        QCOMPARE(unread->role(), QAccessible::ListItem);
        QCOMPARE(unread->text(QAccessible::Name), product + QStringLiteral(", 5 unread"));
        // With nothing unread the name is the bare title, without ", 0 unread"; the preview goes
        // into the description.
        QCOMPARE(f.accessibleRow(107)->text(QAccessible::Name), f.shown(107, ConversationListModel::TitleRole).toString());
        QCOMPARE(f.accessibleRow(107)->text(QAccessible::Description), QStringLiteral("Say hello to Lina"));
        QCOMPARE(list->indexOfChild(unread), f.index(103).row());
        // rect() and childAt() both work in screen coordinates, so no mapping is needed. Comparing
        // pointers also demands that the list hands out the same interface for the same row.
        QCOMPARE(list->childAt(unread->rect().center().x(), unread->rect().center().y()), unread);

        // The default action opens the conversation; the menu action shows the row menu.
        QAccessibleActionInterface *actions = unread->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames().constFirst(), QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.asked.opened.size(), 1);
        QCOMPARE(f.asked.opened.constLast()["id"].get<int64_t>(), int64_t(103));
        // Focus on a row means two things: the list widget has the keyboard focus, and the row is
        // its focused child.
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        QVERIFY(f.view->list()->hasFocus());
        QVERIFY(unread->state().focused);
        QCOMPARE(list->focusChild(), unread);
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = f.view->findChild<QMenu *>(QStringLiteral("inboxRowMenu"))) && menu->isVisible());
        QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Mark read"));
        menu->close();
        // Closing the menu must also destroy it; a menu kept alive would still be found under this
        // name.
        QTRY_VERIFY(!f.view->findChild<QMenu *>(QStringLiteral("inboxRowMenu")));

        // The name follows the data.
        f.workspace.server.route("POST", "/api/v1/chat/conversations/*/read",
                                 FakeReply::json({{"conversation", Json::object()}}).delayed(200ms));
        // The reply is delayed, so the name without ", 5 unread" is read while the request still
        // runs: it follows the optimistic change.
        auto reading = f.view->rowAction(f.conversation(103), QStringLiteral("read"));
        QCOMPARE(f.accessibleRow(103)->text(QAccessible::Name), product);
        wait(reading);
    }

    // Tab stops are controls with names; containers never take the focus.
    void containersTakeNoFocusAndEveryControlIsNamed_data() {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("failed");
        QTest::newRow("inbox") << false << false;
        QTest::newRow("inbox with an error") << false << true;
        QTest::newRow("searching") << true << false;
    }
    void containersTakeNoFocusAndEveryControlIsNamed() {
        QFETCH(bool, searching);
        QFETCH(bool, failed);
        InboxFixture f([&](FakeWorkspaceServer &server) {
            if (failed) server.route("GET", "/api/v1/chat/conversations", FakeReply::json({{"message", "Resting."}}, 503));
        });
        // Accepts data or an error, since in the failed case there is never any data and waiting
        // for it would time out.
        QTRY_VERIFY_WITH_TIMEOUT(chat::inbox(*f.session).data() || !chat::inbox(*f.session).error().isEmpty(), 10000);
        QTRY_VERIFY(!chat::inbox(*f.session).loading());
        if (searching) f.view->setSearchText(QStringLiteral("prod"));
        // Roles that only group or frame other elements. A tab stop with one of these would tell
        // the user nothing about what can be done there.
        const QList<QAccessible::Role> containers{QAccessible::Client,  QAccessible::Grouping, QAccessible::Pane,
                                                  QAccessible::Window,  QAccessible::Border,   QAccessible::Whitespace,
                                                  QAccessible::LayeredPane, QAccessible::NoRole};
        int stops = 0;
        QList<QWidget *> widgets = f.view->findChildren<QWidget *>();
        // findChildren() leaves out the widget it is called on, and the inbox itself must not be a
        // tab stop without a proper role either.
        widgets.prepend(f.view);
        for (QWidget *widget : widgets) {
            // Skips widgets hidden in the present state, such as the filter bar during a search,
            // and those that Tab does not reach.
            if (!widget->isVisibleTo(&f.window) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
            ++stops;
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
            // Class and object name go into the failure text, as otherwise the loop would not say
            // which widget failed.
            const QString what = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
            QVERIFY2(!containers.contains(node->role()), qPrintable(what + QStringLiteral(" is a container")));
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(what + QStringLiteral(" has no name")));
        }
        // Keeps the loop from passing merely because it skipped everything. The bound is lower
        // while searching, as the shortcuts and filters are hidden then.
        QVERIFY(stops >= (searching ? 2 : 9));
    }

    void filterLabelsAndShortcutTilesActivateWithEnterAndSpace_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        // Two controls times three keys give six cases. The first name is an object name and the
        // second a tile's text, which is why the test looks in two ways.
        for (const QString control : {QStringLiteral("filter-Unread"), QStringLiteral("Approvals")}) {
            for (const auto &[name, key] : {std::pair{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}}) {
                QTest::addRow("%s, %s", qPrintable(control), name) << control << int(key);
            }
        }
    }
    void filterLabelsAndShortcutTilesActivateWithEnterAndSpace() {
        QFETCH(QString, control);
        QFETCH(int, key);
        InboxFixture f;
        f.loaded(7);
        // Finds a filter tab by its object name; a tile is matched by its text in the loop below,
        // which then sets the pointer.
        QAbstractButton *button = f.view->findChild<QAbstractButton *>(control);
        for (InboxShortcutTile *tile : f.view->findChildren<InboxShortcutTile *>()) {
            if (tile->text() == control) button = tile;
        }
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key(key));
        // Each control has its own effect to look for: the tile calls the approvals hook, the tab
        // changes the view's filter.
        if (control == QLatin1String("Approvals")) QTRY_COMPARE(f.asked.approvals, 1);
        else QTRY_COMPARE(f.view->filter(), Filter::unread);
    }

    void theSelectedFilterLabelHasItsRoom() {
        InboxFixture f;
        f.loaded(7);
        for (InboxFilterTab *tab : f.view->findChildren<InboxFilterTab *>()) {
            // Each tab is selected before it is measured, since the selected label is the one
            // drawn in the heavier font.
            QTest::mouseClick(tab, Qt::LeftButton);
            QCoreApplication::processEvents();
            // Semibold is wider than regular: the label must fit at the weight it is drawn in.
            const int needed = QFontMetrics(tab->labelFont(true)).horizontalAdvance(tab->text());
            QVERIFY2(tab->width() >= needed, qPrintable(tab->text()));
        }
        testing_support::screenshot(f.view->filterBar(), QStringLiteral("conversation-inbox-filters"));
    }

    // The desktop column is 292 px wide at the default window width (1240 px).
    void shortcutLabelsAreWholeAtTheDefaultWidth() {
        InboxFixture f([](FakeWorkspaceServer &server) {
            // An empty list keeps the badge hidden at first, so the labels are measured without
            // it; the count comes later in the test.
            server.route("GET", "/api/v1/approvals", FakeReply::json({{"items", Json::array()}}));
        });
        f.view->setFixedWidth(292);
        f.loaded(7);
        const QList<InboxShortcutTile *> tiles = f.view->findChildren<InboxShortcutTile *>();
        QCOMPARE(tiles.size(), 3);
        // shownLabel() is what is really drawn, so a shortened label would differ from the full
        // text.
        for (InboxShortcutTile *tile : tiles) QCOMPARE(tile->shownLabel(), tile->text());
        testing_support::screenshot(f.view->shortcutRow(), QStringLiteral("conversation-inbox-shortcuts"));

        // A pending count hangs over the icon and never over the label.
        f.workspace.server.route("GET", "/api/v1/approvals", FakeReply::json({{"items", Json::array({1, 2, 3})}}));
        // Reloads the approvals directly, so the tiles already on screen have to pick up the new
        // count.
        wait(approvals::pending(*f.session).reload());
        InboxShortcutTile *approvals = tiles.constLast();
        QCOMPARE(approvals->text(), QStringLiteral("Approvals"));
        QTRY_VERIFY(approvals->badge()->badgeShown());
        // The count's geometry is relative to the badge widget, so the badge's position is added
        // to reach the tile's coordinates, those of labelRoom(). With the badge at x 10 and a
        // count spanning 20 to 33 inside it, the span becomes 30 to 43, and the label must start
        // at 44 or later.
        const QRect count = approvals->badge()->badge()->geometry().translated(approvals->badge()->pos());
        QVERIFY(count.right() < approvals->labelRoom().left());
        QVERIFY(!approvals->shownLabel().isEmpty());
        testing_support::screenshot(f.view->shortcutRow(), QStringLiteral("conversation-inbox-shortcuts-count"));
    }

    void avatarsComeFromTheImageCache() {
        struct Pictures : ImageLoader {
            QStringList asked;
            QCoro::Task<QImage> load(QString address, int) override {
                asked << address;
                // Gives the event loop a turn first, so the picture arrives after the request for
                // it has returned, as a real download would.
                co_await async::nextTurn();
                if (!address.endsWith(QLatin1String("kim.png"))) throw std::runtime_error("not found");
                QImage picture(32, 32, QImage::Format_ARGB32);
                picture.fill(Qt::darkCyan);
                co_return picture;
            }
        } pictures;
        image_loader::setDefaultLoader(&pictures);
        // Restores the default on each way out, including the early return of a failed check. It
        // is declared between the loader and the fixture, so the view dies first, then the loader
        // is unset, then it is destroyed.
        const auto reset = qScopeGuard([] { image_loader::setDefaultLoader(nullptr); });
        InboxFixture f([](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"conversations", Json::array({row(1, {{"avatar_url", "/p/kim.png"}}),
                                                                          row(2, {{"avatar_url", "/p/kim.png"}}),
                                                                          row(3, {{"avatar_url", "/p/gone.png"}})})}}));
        });
        // Connected before the rows are loaded, so no picture change can slip by uncounted.
        QSignalSpy changed(&f.view->inbox().model(), &QAbstractItemModel::dataChanged);
        f.loaded(3);
        // Painting the rows asks for each picture once; the loaded one comes back as a change of its role.
        QTRY_COMPARE(f.shown(1, ConversationListModel::PictureRole).value<QImage>().pixelColor(0, 0), QColor(Qt::darkCyan));
        QCOMPARE(f.shown(2, ConversationListModel::PictureRole).value<QImage>().pixelColor(0, 0), QColor(Qt::darkCyan));
        QVERIFY(!f.shown(3, ConversationListModel::PictureRole).isValid());
        int pictureChanges = 0;
        for (const QList<QVariant> &signal : changed) {
            // The third argument of dataChanged is the list of changed roles; other updates of the
            // rows are not counted.
            if (signal.at(2).value<QList<int>>().contains(ConversationListModel::PictureRole)) ++pictureChanges;
        }
        // One change each for rows 1 and 2, although they share a single load. The failed picture
        // of row 3 announces nothing.
        QCOMPARE(pictureChanges, 2);
        // A further paint must not ask again, neither for the loaded picture nor for the failed
        // one; each address appears once in the record.
        f.view->list()->viewport()->repaint();
        QCOMPARE(pictures.asked, (QStringList{"/p/kim.png", "/p/gone.png"}));
        testing_support::screenshot(&f.window, QStringLiteral("conversation-inbox-pictures"));
    }

    void welcomePaneStartsAConversation() {
        InboxFixture f;
        int people = 0;
        // The pane gets its own callback here, so `people` counts its button and not the inbox's
        // hook. It is declared after the fixture and is therefore destroyed before the session it
        // refers to.
        InboxWelcomePane pane(*f.session, [&] { ++people; });
        // The pane is a window of its own and not a child of the fixture's window, so it needs the
        // theme installed separately.
        theme::ThemeScope::install(&pane, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        pane.resize(700, 500);
        pane.show();
        QCOMPARE(pane.findChild<QLabel *>(QStringLiteral("welcomeBrand"))->text(), QStringLiteral("Orvel Test Workspace"));
        QTest::mouseClick(pane.findChild<QAbstractButton *>(QStringLiteral("welcomeNewConversation")), Qt::LeftButton);
        QCOMPARE(people, 1);
        testing_support::screenshot(&pane, QStringLiteral("conversation-welcome-pane"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc file has to be included here, after the
// class body.
ORVEL_TEST(ConversationInboxViewTest)
#include "conversation_inbox_view_test.moc"
