/*
 * Drives the Activity page with real clicks and keys in a themed window, against a local test
 * workspace whose HTTP answers a test can replace. Most tests build a Page, route replies with
 * serve() or route(), call loaded(), act, and then poll with QTRY macros until the reply has
 * passed through the inbox to the list. What the page sends out is recorded: routing targets and
 * settings presses in Page, web links in UrlCatcher, and HTTP requests by the workspace server.
 * The inbox belongs to the session, not to the screen, so its contents outlast a deleted screen.
 * Replies for the first load must be routed before the page is shown.
 */
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/activity/activity_list_model.h"
#include "core/base/api.h"
#include "features/activity/activity_list_view.h"
#include "features/activity/activity_screen.h"
#include "features/home/home_screen.h"
#include "features/home/me_page.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabBar>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <algorithm>

using namespace std::chrono_literals;
using testing_support::wait;

// Lets Json travel through QVariant, which addColumn<Json> and QFETCH(Json, ...) need for the
// data-driven tests below.
Q_DECLARE_METATYPE(Json)

namespace {

constexpr auto kList = "/api/v1/notifications";
constexpr auto kCount = "/api/v1/notifications/unread-count";

// The routing's answer when nothing is to be held back: a task that finishes without suspending,
// so opening a row ends without further waiting.
QCoro::Task<> done() { co_return; }

// Receives the addresses the screen asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Collects across clicks; init() empties it, so a test can expect exactly one address.
    QList<QUrl> opened;
public Q_SLOTS:
    // Found by its name, given as the string "open" in initTestCase(). It must stay a slot with
    // this name and a QUrl argument, or links would no longer be recorded here.
    void open(const QUrl &url) { opened << url; }
};

// The Activity page of the demo user on a local test workspace, in a themed window. Routes set
// here win over the workspace's seeded ones.
struct Page {
    // Declaration order matters from here to the window. Signing in needs the workspace, and since
    // members are destroyed in reverse, the window goes before the session and the server it talks
    // to.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = &signedIn.signIn(workspace);
    QWidget window;
    theme::ThemeScope *themeScope = nullptr;
    // Null until show(). The window is its parent, but ~Page deletes it too, so a test that
    // deletes the screen itself must set this back to null.
    ActivityScreen *screen = nullptr;
    QList<Json> opened;        // the targets handed to the main window's routing
    // Left empty, the routing finishes at once. Once a test emplaces it, the routing returns its
    // future and the screen stays in its opening state until complete() is called.
    std::optional<async::Completer<>> holdOpen; // makes the routing wait
    int settingsPressed = 0;

    // Sets up the themed window without a screen, so a test can still change routes or the text
    // scale before anything loads.
    explicit Page(bool dark = false) {
        window.resize(1000, 780);
        themeScope = theme::ThemeScope::install(&window, themeOf(dark));
        window.setAutoFillBackground(true);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~Page() {
        // Releases an opening that still waits on the future before its screen is deleted. A test
        // may have completed it already, so this can be the second complete() on the same object.
        if (holdOpen) holdOpen->complete();
        // Deleted here rather than with the window, because the screen's callbacks capture this
        // Page and write to members that are destroyed before the window is. A null pointer is
        // fine for delete.
        delete screen;
    }
    // Static, so tests can hand the same theme to a live scope or compare colours with it, without
    // needing a second page.
    static theme::Theme themeOf(bool dark) {
        return theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark : theme::Brightness::Light));
    }

    // Builds a new screen on each call and doesn't remove an earlier one; delete that first, as
    // showsTheSeededActivity() does. On return the first load has not been requested yet.
    ActivityScreen &show() {
        screen = new ActivityScreen(
            *session,
            [this](NotificationTarget target) -> QCoro::Task<> {
                // Recorded before the wait, so a test can see which target was handed over while
                // the routing is still held.
                opened << target.data();
                return holdOpen ? holdOpen->future() : done();
            },
            [this] { ++settingsPressed; }, &window);
        window.layout()->addWidget(screen);
        window.show();
        return *screen;
    }
    // Shows the page and waits for its first load.
    ActivityScreen &loaded() {
        show();
        // QTRY_VERIFY contains a plain return on failure, which doesn't compile in a function
        // returning a reference, hence the void lambda. A timeout leaves just the lambda: the test
        // is marked failed, but loaded() still returns the screen.
        [&] { QTRY_VERIFY(inbox().listLoaded() && !inbox().loading()); }();
        return *screen;
    }

    ActivityInbox &inbox() { return ActivityInbox::of(*session); }
    // Tests call this again for the same path to change the next answer, for example a 503
    // followed by a success.
    void route(const QByteArray &method, const QString &path, FakeReply reply) {
        workspace.server.route(method, path, std::move(reply));
    }
    // The first page as the server will answer it; the count is that of its unread items.
    void serve(std::initializer_list<Json> notifications) { serve(Json::array(), notifications); }
    // Takes a ready array of any length, despite the parameter's name. Braces around items, as in
    // serve({item(1)}), pick the initializer_list overload above instead.
    void serve(const Json &empty) { serve(empty, {}); }
    // Keeps the count consistent with the items: item(1), item(2) and item(3, true) are answered
    // with an unread count of 2. A test that needs the two to disagree has to use route().
    void serve(Json list, std::initializer_list<Json> more) {
        for (const Json &item : more) list.push_back(item);
        int64_t unread = 0;
        // Uses the application's own isRead(), so a "read" of 1 counts as read here just as it
        // does on the page.
        for (const Json &item : list) unread += activity::isRead(item) ? 0 : 1;
        route("GET", QLatin1String(kList), FakeReply::json({{"notifications", list}, {"unread", unread}}));
    }
    // Counts from the start of the workspace, so the expected numbers are running totals: the
    // first load is included in each later figure for the list.
    int requests(const QByteArray &method, const QString &path) const {
        return int(workspace.server.requests(method, path).size());
    }

    // Gives null when no widget of that type and name exists. Most callers below dereference the
    // result, so they need show() to have run.
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
    QString header() const { return find<QLabel>(QStringLiteral("activityCount"))->text(); }
    QTabBar *tabs() const { return find<QTabBar>(QStringLiteral("activityTabs")); }
    // isVisibleTo(screen) asks whether the line would show if the screen did, so the answer
    // doesn't depend on whether the window is really on display.
    bool progressShown() const { return find<QProgressBar>(QStringLiteral("activityProgress"))->isVisibleTo(screen); }
    // Null stands for both "not created" and "hidden", so a test can check the result as a plain
    // condition.
    EmptyState *emptyState() const {
        auto *empty = find<EmptyState>(QStringLiteral("activityEmpty"));
        return empty && empty->isVisibleTo(screen) ? empty : nullptr;
    }
    // The list as shown, and what a user reaches of one row.
    ActivityListView *list() const { return screen->list(); }
    int rows() const { return list()->model()->rowCount(); }
    QModelIndex row(int index) const { return list()->model()->index(index, 0); }
    bool unread(int index) const { return row(index).data(ActivityListModel::UnreadRole).toBool(); }
    // Scrolls the row into view first, because the rectangles are used as viewport positions for
    // the clicks below. Calling this can therefore move the list.
    ActivityDelegate::RowLayout layout(int index) const {
        list()->scrollTo(row(index));
        return list()->rowLayout(row(index));
    }
    // Aims at the title, since the card also holds the "Mark read" button, which does something
    // else.
    void clickRow(int index) const {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, layout(index).title.center());
    }
    // The button's rectangle is empty on a read row, and a click at its centre would then land
    // elsewhere. QVERIFY returns from this helper alone; the calling test runs on, although it is
    // already marked failed.
    void clickMarkRead(int index) const {
        const QRect button = layout(index).markRead;
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button.center());
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    // Also works on the tab that is selected already, which counts as a request to reload.
    void clickTab(int index) const {
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(index).center());
    }
};

// "read" is a Json value so that a test can pass true, false or the number 1. Keys in extra are
// added or replace the defaults: {{"created_at", "yesterday"}} swaps the date, {{"url", nullptr}}
// adds an explicit null.
Json item(int64_t id, Json read = false, Json extra = Json::object()) {
    Json made = {{"id", id}, {"title", "Update " + std::to_string(id)}, {"body", "Body"}, {"read", read},
                 {"created_at", "2026-03-02T09:15:00"}};
    for (auto &[key, value] : extra.items()) made[key] = value;
    return made;
}

// Collects labels at any depth, hidden ones included, so callers first make sure that the widget
// itself is shown.
QStringList textsOf(const QWidget *widget) {
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>()) texts << label->text();
    return texts;
}

// The part of the window the list covers, as painted there. The event loop handles the pending
// layout requests (a hidden progress line, say) before it paints, whose requests are posted at a
// lower priority; the list itself must be right by then without another turn.
QImage listImage(Page &page) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Grabs from the window and not from the list, so the background behind and between the cards
    // is part of the comparison.
    const QRect area(page.list()->mapTo(&page.window, QPoint(0, 0)), page.list()->size());
    // One fixed pixel format for every image, so that == compares colours and not storage formats.
    return page.window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Skips sheets that exist but aren't visible. Null means none is open yet, which lets callers poll
// it with QTRY_VERIFY.
ModalSheet *openModal(QWidget *window) {
    for (auto *sheet : window->findChildren<ModalSheet *>()) {
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

} // namespace

class ActivityScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Diverts http links from the real browser to _browser for the whole run. Only this scheme is
    // covered; the links the tests click lie under the workspace's base address.
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("http"), &_browser, "open"); }
    // Qt keeps a bare pointer to the handler object, so it has to be unregistered before _browser
    // is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    // Runs before each data row as well as each test, so the rows of detailModal() don't add up.
    void init() { _browser.opened.clear(); }

    // The first visit loads the seeded list once; paging adds the rest.
    void showsTheSeededActivity_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void showsTheSeededActivity() {
        QFETCH(bool, dark);
        Page page(dark);
        page.show();
        // No request may go out from inside show(): the page appears first and loads afterwards.
        QCOMPARE(page.requests("GET", QLatin1String(kList)), 0); // after the first frame
        QTRY_VERIFY(page.inbox().listLoaded() && !page.inbox().loading());
        QCOMPARE(page.requests("GET", QLatin1String(kList)), 1);
        QCOMPARE(page.rows(), 25);
        QCOMPARE(page.header(), QStringLiteral("8 unread"));
        QVERIFY(!page.progressShown());
        QVERIFY(page.tabs()->currentIndex() == 0);
        auto *more = page.find<OrvelButton>(QStringLiteral("loadMoreActivity"));
        QVERIFY(more->isVisibleTo(page.screen));
        testing_support::screenshot(&page.window, dark ? QStringLiteral("activity-dark") : QStringLiteral("activity-light"));

        QTest::mouseClick(more, Qt::LeftButton);
        // Checked straight after the click with no wait between, so the button has to change
        // before the reply can arrive. Being disabled keeps a second click from asking for the
        // same page.
        QCOMPARE(more->text(), QStringLiteral("Loading\u2026"));
        QVERIFY(!more->isEnabled());
        // The first page holds 25 items and the second the other 7. With nothing left to fetch,
        // the button goes away.
        QTRY_COMPARE(page.rows(), 32);
        QVERIFY(!more->isVisibleTo(page.screen));

        // Back on the page later: what the inbox kept is shown, nothing is fetched again.
        delete page.screen;
        // ~Page deletes this pointer again, so it must not dangle.
        page.screen = nullptr;
        page.show();
        // No wait here: the rows have to come from the inbox as soon as the new screen is built.
        QCOMPARE(page.rows(), 32);
        drainEvents(); // past the first frame, where a first visit loads
        QVERIFY(!page.inbox().loading());
        // Two in total, one for each page of the list; returning to the screen added none.
        QCOMPARE(page.requests("GET", QLatin1String(kList)), 2);
    }

    void headerFollowsTheUnreadCount_data() {
        QTest::addColumn<Json>("notifications");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("markAllEnabled");
        // Two objects in braces form a JSON array. The second has "read" as the number 1, which
        // must count as read just like true.
        QTest::newRow("none unread") << Json{item(1, true), item(2, 1)} << QStringLiteral("You\u2019re all caught up")
                                     << false;
        // Items default to unread, so seven of them give "7 unread" and something for the "mark
        // all" button to do.
        Json seven = Json::array();
        for (int i = 1; i <= 7; ++i) seven.push_back(item(i));
        QTest::newRow("seven unread") << seven << QStringLiteral("7 unread") << true;
    }
    void headerFollowsTheUnreadCount() {
        QFETCH(Json, notifications);
        QFETCH(QString, header);
        QFETCH(bool, markAllEnabled);
        Page page;
        page.serve(notifications, {});
        page.loaded();
        QCOMPARE(page.header(), header);
        QCOMPARE(page.find<IconButton>(QStringLiteral("markAllRead"))->isEnabled(), markAllEnabled);
    }

    // What a card shows of its notification.
    void cards_data() {
        QTest::addColumn<Json>("notification");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("approval");

        // The path /hr/leave/requests/12 makes this an approval. The default date
        // 2026-03-02T09:15:00 has no zone and is shown with its own clock time.
        QTest::newRow("unread approval") << item(1, false, {{"url", "https://w.example/hr/leave/requests/12"}})
                                         << QStringLiteral("Update 1") << QStringLiteral("Body")
                                         << QStringLiteral("2 Mar 2026 \u00B7 9:15 AM") << true << true;
        // The number 1 is read as true, and a link to a project is not an approval.
        QTest::newRow("read as 1") << item(2, 1, {{"url", "/projects/3"}}) << QStringLiteral("Update 2")
                                   << QStringLiteral("Body") << QStringLiteral("2 Mar 2026 \u00B7 9:15 AM") << false
                                   << false;
        // Here each inner pair starts with a string, so the braces form an object, not an array.
        // Without "title" the card falls back to a fixed text; without "created_at" it shows no
        // time.
        QTest::newRow("no title") << Json{{"id", 3}, {"body", "Body"}, {"read", false}}
                                  << QStringLiteral("Workspace update") << QStringLiteral("Body") << QString() << true
                                  << false;
        // A null title is treated like an absent one, and an empty body stays empty instead of
        // getting a fallback.
        QTest::newRow("null title, empty body") << Json{{"id", 4}, {"title", nullptr}, {"body", ""}, {"read", true}}
                                                << QStringLiteral("Workspace update") << QString() << QString()
                                                << false << false;
        // A space instead of the T and a fraction of a second are both accepted; 21:05 becomes
        // 9:05 PM.
        QTest::newRow("evening, no url") << item(5, false, {{"created_at", "2026-12-24 21:05:09.123456"}, {"url", nullptr}})
                                         << QStringLiteral("Update 5") << QStringLiteral("Body")
                                         << QStringLiteral("24 Dec 2026 \u00B7 9:05 PM") << true << false;
        // A date that can't be read leaves the time blank, and the rest of the card is unaffected.
        QTest::newRow("bad date") << item(6, false, {{"created_at", "yesterday"}}) << QStringLiteral("Update 6")
                                  << QStringLiteral("Body") << QString() << true << false;
    }
    void cards() {
        QFETCH(Json, notification);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, time);
        QFETCH(bool, unread);
        QFETCH(bool, approval);
        Page page;
        page.serve({notification});
        page.loaded();
        QCOMPARE(page.rows(), 1);
        const QModelIndex row = page.row(0);
        // Each value is checked twice: in the model's role and in the layout the card is painted
        // from. An error in either one alone would otherwise go unnoticed.
        const auto layout = page.layout(0);
        QCOMPARE(row.data(ActivityListModel::TitleRole).toString(), title);
        // Wrapped lines lose the space they break at, so joining them with a space gives back the
        // full title.
        QCOMPARE(layout.titleLines.join(QLatin1Char(' ')), title);
        QCOMPARE(layout.titleFont.weight(), unread ? QFont::Bold : QFont::Medium);
        QCOMPARE(row.data(ActivityListModel::BodyRole).toString(), body);
        QCOMPARE(layout.bodyLines.join(QLatin1Char(' ')), body);
        QCOMPARE(row.data(ActivityListModel::TimeRole).toString(), time);
        // With no time text the layout reserves no room for it.
        QCOMPARE(layout.time.isEmpty(), time.isEmpty());
        QCOMPARE(page.unread(0), unread);
        QCOMPARE(!layout.markRead.isEmpty(), unread);
        QCOMPARE(row.data(ActivityListModel::ApprovalRole).toBool(), approval);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), unread ? title + QStringLiteral(", unread") : title);

        // The unread tab lists only what is unread.
        page.clickTab(1);
        QTRY_VERIFY(!page.inbox().loading());
        QCOMPARE(page.rows(), unread ? 1 : 0);
    }

    // Zones and fractions are read; the same instant gives the same text.
    void activityDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameAs");
        // 09:15 UTC and 10:15 at +01:00 are one instant. Comparing the two texts with each other,
        // and not with a literal, keeps the result independent of the machine's time zone.
        QTest::newRow("UTC with microseconds") << QStringLiteral("2026-03-02T09:15:00.123456Z")
                                               << QStringLiteral("2026-03-02T10:15:00+01:00");
        // 04:15 at five hours behind UTC is 09:15 UTC.
        QTest::newRow("offset") << QStringLiteral("2026-03-02T04:15:00-05:00") << QStringLiteral("2026-03-02T09:15:00Z");
    }
    void activityDate() {
        QFETCH(QString, text);
        QFETCH(QString, sameAs);
        // Guards the comparison below: two texts that both failed to parse would be empty and so
        // equal.
        QVERIFY(!activity::activityDate(text).isEmpty());
        QCOMPARE(activity::activityDate(text), activity::activityDate(sameAs));
        // Midnight hours read as 12, so 00:07 is 12:07 AM. The day has no leading zero, the
        // minutes do.
        QCOMPARE(activity::activityDate(QStringLiteral("2026-07-09T00:07:00")), QStringLiteral("9 Jul 2026 \u00B7 12:07 AM"));
        QCOMPARE(activity::activityDate(QString()), QString());
    }

    // Switching to "Unread" empties the list at once and shows progress, not the empty state;
    // clicking the selected tab loads it again.
    void unreadTab() {
        Page page;
        page.loaded();
        // Routed after the first load and delayed by 200 ms, so the state between the click and
        // the reply can be observed.
        page.route("GET", QLatin1String(kList),
                   FakeReply::json({{"notifications", {item(1)}}, {"unread", 1}}).delayed(200ms));
        page.clickTab(1);
        // These three checks run before the reply. An empty list that is still loading must not be
        // announced as having no activity.
        QCOMPARE(page.rows(), 0);
        QVERIFY(page.progressShown());
        QVERIFY(!page.emptyState());
        QTRY_COMPARE(page.rows(), 1);
        QVERIFY(!page.progressShown());
        // The filter is also sent to the server, as a query item on the latest list request.
        QCOMPARE(page.workspace.server.requests("GET", QLatin1String(kList)).last().queryItem(QStringLiteral("unread_only")),
                 QStringLiteral("1"));

        page.serve(Json::array());
        page.clickTab(1);
        QTRY_VERIFY(page.emptyState());
        // The first load, the switch to "Unread" and the second click on the same tab. A click
        // that did nothing would leave this at 2.
        QCOMPARE(page.requests("GET", QLatin1String(kList)), 3);
        QVERIFY(textsOf(page.emptyState()).contains(QStringLiteral("No unread activity")));
        testing_support::screenshot(&page.window, QStringLiteral("activity-no-unread"));

        page.clickTab(0);
        // Waits for the filter to be off as well as the load to end, so the text below belongs to
        // the "all" tab.
        QTRY_VERIFY(!page.inbox().onlyUnread() && !page.inbox().loading());
        QVERIFY(page.emptyState());
        QVERIFY(textsOf(page.emptyState()).contains(QStringLiteral("Your updates will appear here")));
    }

    // Opening an unread approval marks it read, then hands its target to the routing.
    void openingRoutesTheTarget() {
        Page page;
        page.serve({item(41, false, {{"url", "https://w.example/hr/leave/requests/12"}})});
        page.route("POST", QStringLiteral("/api/v1/notifications/41/read"), FakeReply::json({{"unread", 0}}));
        page.loaded();
        page.clickRow(0);
        QTRY_COMPARE(page.opened.size(), 1);
        // The target has already arrived and the POST is counted without waiting, so the marking
        // was sent before the routing was called.
        QCOMPARE(page.requests("POST", QStringLiteral("/api/v1/notifications/41/read")), 1);
        // Parses the recorded data back, so this also checks that a target survives being turned
        // into JSON and read again.
        const auto target = NotificationTarget::parse(page.opened.first());
        QVERIFY(target.has_value());
        // The type "leave" and the id 12 come from /hr/leave/requests/12, while 41 is the
        // notification's own id.
        QVERIFY(target->approval());
        QCOMPARE(target->approvalType(), std::optional<QString>(QStringLiteral("leave")));
        QCOMPARE(target->id(), std::optional<int64_t>(12));
        QCOMPARE(target->notificationId(), std::optional<int64_t>(41));
        // The item carries neither a user nor a workspace, so these two have to come from the
        // signed-in session.
        QCOMPARE(target->toUserId(), int64_t(1));
        QCOMPARE(target->workspaceId(), QStringLiteral("1"));
        QTRY_VERIFY(!page.screen->opening());
        QVERIFY(!page.unread(0));
    }

    // One item opens at a time; a read item is not marked again.
    void secondTapWhileOpeningDoesNothing() {
        Page page;
        page.serve({item(1, true, {{"url", "/projects/3"}}), item(2, true, {{"url", "/projects/4"}})});
        page.loaded();
        // Must come before the click: the routing callback looks at holdOpen at the moment it is
        // called.
        page.holdOpen.emplace();
        page.clickRow(0);
        QTRY_COMPARE(page.opened.size(), 1);
        QVERIFY(page.screen->opening());
        QVERIFY(page.progressShown());
        QVERIFY(!page.list()->openEnabled());
        // Three ways to open the other row while the first is held: a click, the Return key and a
        // direct call.
        page.clickRow(1);
        QTest::keyClick(page.list(), Qt::Key_Return);
        // The ignored open() has to finish by itself. If it queued behind the first one, this
        // would wait for a future that is completed only further down.
        wait(page.screen->open(page.screen->itemAt(1)));
        QCOMPARE(page.opened.size(), 1);
        page.holdOpen->complete();
        QTRY_VERIFY(!page.screen->opening());
        QVERIFY(page.list()->openEnabled());
        // The item was read from the start, so opening it must not post a marking.
        QCOMPARE(page.requests("POST", QStringLiteral("/api/v1/notifications/1/read")), 0);
    }

    // A link to no known application opens the detail; "Open in Orvel web" only for a link that
    // stays on the workspace.
    void detailModal_data() {
        QTest::addColumn<Json>("url");
        QTest::addColumn<QString>("web");
        // The query is part of the link and must survive into the browser address.
        QTest::newRow("announcement") << Json("/announcements/9?tab=all") << QStringLiteral("/announcements/9?tab=all");
        // The foreign host is dropped and the path is opened on the workspace instead: /news/2
        // under the workspace's own base address.
        QTest::newRow("other host keeps ours") << Json("https://elsewhere.example/news/2") << QStringLiteral("/news/2");
        QTest::newRow("no url") << Json(nullptr) << QString();
        QTest::newRow("not a web link") << Json("mailto:someone@example.test") << QString();
    }
    void detailModal() {
        QFETCH(Json, url);
        QFETCH(QString, web);
        Page page;
        // The title holds markup and the body a line break and an ampersand, so the checks below
        // show whether both come out as literal text.
        page.serve({item(7, true, {{"url", url}, {"title", "Office <b>closed</b>"}, {"body", "Line one\nLine & two"}})});
        page.loaded();
        page.clickRow(0);
        QTRY_VERIFY(openModal(&page.window));
        ModalSheet *sheet = openModal(&page.window);
        QCOMPARE(sheet->size(), QSize(620, 440));
        // A notification without a known application is handled by the screen itself and never
        // reaches the routing.
        QVERIFY(page.opened.isEmpty());
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("activityDetailTitle"))->text(), QStringLiteral("Office <b>closed</b>"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("activityDetailDate"))->text(),
                 QStringLiteral("2 Mar 2026 \u00B7 9:15 AM"));
        auto *body = sheet->findChild<QLabel *>(QStringLiteral("activityDetailBody"));
        // The body label holds rich text, so it is turned back to plain text before comparing. The
        // line break and the ampersand must both come through.
        QCOMPARE(QTextDocumentFragment::fromHtml(body->text()).toPlainText(), QStringLiteral("Line one\nLine & two"));
        auto *open = sheet->findChild<OrvelButton *>(QStringLiteral("openInWeb"));
        // When there is nothing to open, the button is absent altogether, not merely disabled.
        QCOMPARE(open != nullptr, !web.isEmpty());
        if (open) {
            testing_support::screenshot(sheet, QStringLiteral("activity-detail"));
            QTest::mouseClick(open, Qt::LeftButton);
            QCOMPARE(_browser.opened.size(), 1);
            QCOMPARE(_browser.opened.first().toString(), page.workspace.base() + web);
        }
        // Opening lasts as long as the sheet is up, so closing it is what lets opening() fall back
        // to false.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!page.screen->opening());
    }

    // The detail is a window of its own over the dimmed page, and as dark as the page in the dark
    // theme: its texts in the theme's colours, nothing in the toolkit's own grey.
    void detailModalInTheDarkTheme() {
        Page page(true);
        page.serve({item(7, true, {{"url", "/announcements/9"}, {"title", "Office closed"}, {"body", "Line one"}})});
        page.loaded();
        const auto &t = theme::of(page.screen);
        page.clickRow(0);
        QTRY_VERIFY(openModal(&page.window));
        ModalSheet *sheet = openModal(&page.window);
        QVERIFY(OverlayLayer::of(&page.window)->barrierShown());
        for (const char *name : {"activityDetailTitle", "activityDetailBody"}) {
            // Compared with the theme of the page underneath, since the sheet is a separate window
            // and could otherwise take the application's palette.
            QCOMPARE(sheet->findChild<QLabel *>(QString::fromLatin1(name))->palette().color(QPalette::WindowText),
                     t.color(t.colors.onSurface));
        }
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("activityDetailDate"))->palette().color(QPalette::WindowText), t.muted());
        const QImage image = sheet->grab().toImage();
        // The application's own window colour. One pixel of exactly this value would mean that
        // part of the sheet was painted without the theme.
        const QColor desktopGrey = QGuiApplication::palette().color(QPalette::Window);
        int grey = 0;
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                grey += pixel.rgb() == desktopGrey.rgb() ? 1 : 0;
                // Pixels that aren't fully opaque don't count as dark. Lightness runs from 0 to
                // 255, so below 60 is clearly dark.
                dark += pixel.alpha() == 255 && pixel.lightness() < 60 ? 1 : 0;
            }
        }
        QCOMPARE(grey, 0);
        // More than half must be dark: of 620 by 440, which is 272800 pixels, at least 136401 when
        // the device pixel ratio is 1.
        QVERIFY(dark > image.width() * image.height() / 2);
        testing_support::screenshot(sheet, QStringLiteral("activity-detail-dark"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!page.screen->opening());
    }

    // A failed read marking during opening opens nothing and says why.
    void failedMarkingOpensNothing() {
        Page page;
        page.serve({item(5, false, {{"url", "/projects/3"}})});
        page.loaded();
        // The item is unread, so opening it posts a marking first, and this 404 has to stop it
        // there.
        page.route("POST", QStringLiteral("/api/v1/notifications/5/read"),
                   FakeReply::json({{"message", "This notification no longer exists."}}, 404));
        page.clickRow(0);
        // Depends on the click setting opening() before it returns. Otherwise this would pass at
        // once and the checks below would run ahead of the reply.
        QTRY_VERIFY(!page.screen->opening());
        QVERIFY(page.opened.isEmpty());
        QCOMPARE(page.snackBar(), QStringLiteral("This notification no longer exists."));
        // The server's message appears twice: briefly in the snack bar and in the page's own
        // notice.
        QCOMPARE(page.find<Notice>(QStringLiteral("notice"))->message(), QStringLiteral("This notification no longer exists."));
    }

    // "Mark read" on a card and "Mark all activity read"; a refused marking is shown.
    void markingRead() {
        Page page;
        page.serve({item(1), item(2), item(3, true)});
        page.loaded();
        // Row 1 holds the item with id 2. Marking it leaves item 1 as the one unread, which the
        // reply reports and the header then shows.
        page.route("POST", QStringLiteral("/api/v1/notifications/2/read"), FakeReply::json({{"unread", 1}}));
        page.clickMarkRead(1);
        QTRY_VERIFY(!page.unread(1));
        // The click on the button must not also count as a click on the card.
        QVERIFY(page.opened.isEmpty());
        QTRY_COMPARE(page.header(), QStringLiteral("1 unread"));
        QVERIFY(page.layout(1).markRead.isEmpty());

        page.route("POST", QStringLiteral("/api/v1/notifications/read-all"),
                   FakeReply::json({{"message", "Try again later."}}, 503));
        QTest::mouseClick(page.find<IconButton>(QStringLiteral("markAllRead")), Qt::LeftButton);
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Try again later."));
        // A refused marking leaves the rows as they were, so none may be shown as read before the
        // server agrees.
        QVERIFY(page.unread(0));

        // The same click again, now accepted, which also shows that the failure left the button
        // usable.
        page.route("POST", QStringLiteral("/api/v1/notifications/read-all"), FakeReply::json({{"unread", 0}}));
        QTest::mouseClick(page.find<IconButton>(QStringLiteral("markAllRead")), Qt::LeftButton);
        QTRY_COMPARE(page.header(), QStringLiteral("You\u2019re all caught up"));
        QVERIFY(!page.unread(0));
        QVERIFY(!page.find<IconButton>(QStringLiteral("markAllRead"))->isEnabled());
    }

    // A failed load shows the notice with Retry; a changed count offers a refresh until reloaded.
    void noticeAndChangedActivity() {
        Page page;
        // Set before show(), so it is the very first load that fails.
        page.route("GET", QLatin1String(kList), FakeReply::json({{"message", "The workspace is busy."}}, 503));
        page.show();
        auto *notice = page.find<Notice>(QStringLiteral("notice"));
        QTRY_COMPARE(notice->message(), QStringLiteral("The workspace is busy."));
        QVERIFY(notice->isVisibleTo(page.screen));
        // A failed load says nothing about whether there is activity, so the empty state has to
        // stay hidden.
        QVERIFY(!page.emptyState());

        page.serve({item(1), item(2)});
        QTest::mouseClick(notice->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(page.rows(), 2);
        QVERIFY(!notice->isVisibleTo(page.screen));

        auto *changed = page.find<OrvelButton>(QStringLiteral("activityChanged"));
        QVERIFY(!changed->isVisibleTo(page.screen));
        // The list still holds two unread items while the count now says 5. That disagreement is
        // what brings up the refresh button.
        page.route("GET", QLatin1String(kCount), FakeReply::json({{"unread", 5}}));
        wait(page.inbox().refresh());
        QVERIFY(changed->isVisibleTo(page.screen));
        QCOMPARE(page.header(), QStringLiteral("5 unread"));
        testing_support::screenshot(&page.window, QStringLiteral("activity-changed"));
        // The click fetches the list, whose own unread count of 2 replaces the 5 taken from the
        // count address.
        QTest::mouseClick(changed, Qt::LeftButton);
        QTRY_VERIFY(!changed->isVisibleTo(page.screen));
        QCOMPARE(page.header(), QStringLiteral("2 unread"));
    }

    // The bar's buttons, and the visibility the hub asks for.
    void barAndVisibility() {
        Page page;
        page.loaded();
        QVERIFY(page.inbox().visible());
        QTest::mouseClick(page.find<IconButton>(QStringLiteral("notificationSettings")), Qt::LeftButton);
        QCOMPARE(page.settingsPressed, 1);

        // The delay keeps the load running long enough for the disabled refresh button to be seen.
        page.route("GET", QLatin1String(kList),
                   FakeReply::json({{"notifications", Json::array()}, {"unread", 0}}).delayed(150ms));
        auto *refresh = page.find<IconButton>(QStringLiteral("refreshActivity"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY(refresh->isEnabled());
        // The reload replaces the seeded rows instead of adding to them, so an empty reply leaves
        // none.
        QCOMPARE(page.rows(), 0);
        QVERIFY(page.emptyState());

        // The inbox learns from the screen whether its list is being looked at. Hiding, showing
        // and destroying the screen must each reach it, or it would go on counting the page as
        // seen.
        page.screen->hide();
        QVERIFY(!page.inbox().visible());
        page.screen->show();
        QVERIFY(page.inbox().visible());
        delete page.screen;
        page.screen = nullptr;
        QVERIFY(!page.inbox().visible());
    }

    // A row opens by click, by Enter, Return or Space on the current row, and by its accessible
    // default action; the routing gets that row's target.
    void activatingARowOpensIt_data() {
        QTest::addColumn<int>("key"); // 0: a click; -1: the accessible default action
        QTest::newRow("click") << 0;
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("accessible default action") << -1;
    }
    void activatingARowOpensIt() {
        QFETCH(int, key);
        Page page;
        // Two rows with different links; the second is the one activated, so opening the first by
        // mistake would be noticed below.
        page.serve({item(1, true, {{"url", "/projects/3"}}), item(2, true, {{"url", "/projects/4"}})});
        page.loaded();
        if (key == 0) {
            page.clickRow(1);
        } else if (key > 0) {
            // Key presses act on the current row, so focus and current index are set first,
            // without a click that would itself open the row.
            page.list()->setFocus();
            page.list()->setCurrentIndex(page.row(1));
            QTest::keyClick(page.list(), Qt::Key(key));
        } else {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page.list());
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::List);
            QCOMPARE(list->childCount(), 2);
            QAccessibleInterface *row = list->child(1);
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Update 2"));
            // child() and indexOfChild() must agree, because assistive tools walk the list in both
            // directions.
            QCOMPARE(list->indexOfChild(row), 1);
            // The row is read, so pressing is all it offers; unread rows also have "Mark read".
            QCOMPARE(row->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        QTRY_COMPARE(page.opened.size(), 1);
        QCOMPARE(JsonValues(page.opened.first()).text("url"), QStringLiteral("/projects/4"));
        QTRY_VERIFY(!page.screen->opening());
    }

    // "Mark read" without the pointer: the row's menu (menu key) and the accessible action; a read
    // row offers neither. Every row is named, with its unread state.
    void markingReadWithoutThePointer() {
        Page page;
        page.serve({item(1), item(2), item(3, true)});
        // The pattern stands for every path below it, so one route answers the markings of both
        // item 1 and item 2.
        page.route("POST", QStringLiteral("/api/v1/notifications/**"), FakeReply::json({{"unread", 1}}));
        page.loaded();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page.list());
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Update 1, unread"));
        QCOMPARE(list->child(2)->text(QAccessible::Name), QStringLiteral("Update 3"));
        QVERIFY(!list->child(2)->actionInterface()->actionNames().contains(QStringLiteral("Mark read")));

        page.list()->setFocus();
        page.list()->setCurrentIndex(page.row(0));
        // The test carries on after this key, so the menu has to open without blocking in a loop
        // of its own.
        QTest::keyClick(page.list(), Qt::Key_Menu);
        auto *menu = page.list()->findChild<QMenu *>(QStringLiteral("activityRowMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Mark read"));
        // Triggered directly, which doesn't close the menu as a click on it would, hence the
        // close() after it.
        menu->actions().first()->trigger();
        menu->close();
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/api/v1/notifications/1/read")), 1);
        // The request is counted when it reaches the server, before the reply is applied. The row
        // is checked once marking() has ended.
        QTRY_VERIFY(!page.inbox().marking());
        QVERIFY(!page.unread(0));
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Update 1"));

        // The same action by its accessible name. It must mark the row without opening it, which
        // the check on opened confirms.
        list->child(1)->actionInterface()->doAction(QStringLiteral("Mark read"));
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/api/v1/notifications/2/read")), 1);
        QTRY_VERIFY(!page.inbox().marking());
        QVERIFY(page.opened.isEmpty());

        page.list()->setCurrentIndex(page.row(2));
        QTest::keyClick(page.list(), Qt::Key_Menu);
        // Gives a menu opened by mistake the chance to appear before it is looked for.
        QApplication::processEvents();
        // A menu from the earlier key press may still exist as a child, so the check is on
        // visibility and not on existence.
        const auto menus = page.list()->findChildren<QMenu *>(QStringLiteral("activityRowMenu"));
        QVERIFY(std::none_of(menus.begin(), menus.end(), [](QMenu *shown) { return shown->isVisible(); }));
    }

    // Switching Dark -> Light while the page is shown paints the list exactly as a page that started
    // in light: no gap, text or card keeps a colour of the dark theme.
    void themeSwitchRepaintsTheList() {
        // An approval, a read card and a body long enough to be cut, so the comparison covers
        // different kinds of card. Both pages get the same data, which leaves the theme as the
        // sole difference.
        const auto serve = [](Page &page) {
            page.serve({item(1, false, {{"url", "https://w.example/hr/leave/requests/12"}}), item(2, true),
                        item(3, false, {{"body", "A longer body that wraps onto a second line of the card at this "
                                                 "width, and a third, and is cut after that with an ellipsis "
                                                 "because cards show at most three lines of it."}})});
        };
        Page switched(true);
        serve(switched);
        switched.loaded();
        // Taken before the switch; it serves both as proof that the themes differ and as the
        // reference for switching back.
        const QImage dark = listImage(switched);
        switched.themeScope->setTheme(Page::themeOf(false));
        QApplication::processEvents();

        Page born(false);
        serve(born);
        born.loaded();
        const QImage light = listImage(born);
        const QImage after = listImage(switched);
        testing_support::screenshot(&switched.window, QStringLiteral("activity-dark-to-light"));
        // Without this, a grab that ignored the theme would make the equality below pass for no
        // reason.
        QVERIFY(dark != light);
        QCOMPARE(after.size(), light.size());
        QVERIFY2(after == light, "the list painted after the switch differs from a list that started in light");

        // And back: the same holds the other way round.
        switched.themeScope->setTheme(Page::themeOf(true));
        QApplication::processEvents();
        QVERIFY(listImage(switched) == dark);
    }

    // Enlarged text measures every card again at once: the rows match a page that started with it.
    // A long list measures its first cards before it paints and the rest in batches after; laid out
    // again while scrolled down (a title that grows), it keeps the place the user scrolled to.
    void longListKeepsItsPlace() {
        Json list = Json::array();
        // Row r holds id 300 - r, and every id divisible by 3 is read, so both kinds of card are
        // spread over the list.
        for (int id = 300; id >= 1; --id) list.push_back(item(id, id % 3 == 0));
        Page page;
        page.serve(list);
        page.loaded();
        QCOMPARE(page.rows(), 300);
        ActivityListView *view = page.list();
        // The last row gets a valid rectangle once the batches have reached it. Until then the
        // scroll range below would not be final.
        QTRY_VERIFY(view->visualRect(page.row(299)).isValid());
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int value = bar->value();
        const QModelIndex top = view->indexAt(QPoint(20, 20));
        QVERIFY(top.row() > 100);
        // The card that grows lies 20 rows below the top one, so nothing above the viewport
        // changes height and the scroll value should stay exactly the same.
        const int changed = top.row() + 20;
        const int height = view->visualRect(page.row(changed)).height();
        list[size_t(changed)]["title"] = std::string(40, 'x') + " and a title long enough to need more than one line, " +
                                         "which wraps onto a second line and then onto a third one as well.";
        // Goes straight to the model, with no request, so the new layout is the one thing that can
        // move the view.
        page.inbox().model()->assign(list);
        // The card growing shows that the new measuring has got that far; only then does an
        // unchanged scroll value mean anything.
        QTRY_VERIFY(view->visualRect(page.row(changed)).height() > height);
        // The value alone isn't enough: rows above could have shifted under it, so the row at the
        // top is compared as well.
        QCOMPARE(bar->value(), value);
        QCOMPARE(view->indexAt(QPoint(20, 20)).row(), top.row());
    }

    // A title that fits the card's column stays on one line, as it is; a few words more break it
    // onto a second line, and nothing is lost.
    void titlesBreakOnlyWhenTooWide() {
        Page page;
        page.serve({item(1, true), item(2, true)});
        page.loaded();
        // Font and column width are read from a laid-out card, so the titles below fit whatever
        // font the machine uses.
        const auto first = page.layout(0);
        const QFontMetricsF metrics(first.titleFont);
        // Grows word by word while the next word would still end over 2 pixels short of the
        // column. One more word may or may not fit, so the wide title adds two. The leading space
        // is for trimmed() to remove in the comparisons.
        QString fits = QStringLiteral(" Update");
        while (metrics.horizontalAdvance(fits + QStringLiteral(" word")) < first.title.width() - 2) fits += QStringLiteral(" word");
        const QString tooWide = fits + QStringLiteral(" word word");
        Json list = Json::array({item(1, true, {{"title", fits.toStdString()}}), item(2, true, {{"title", tooWide.toStdString()}})});
        page.inbox().model()->assign(list);
        QTRY_COMPARE(page.layout(1).titleLines.size(), 2);
        QCOMPARE(page.layout(0).titleLines, QStringList{fits.trimmed()});
        // Both lines together give the whole title, so nothing was cut or replaced by an ellipsis.
        QCOMPARE(page.layout(1).titleLines.join(QLatin1Char(' ')), tooWide.trimmed());
        QVERIFY(page.list()->visualRect(page.row(1)).height() > page.list()->visualRect(page.row(0)).height());
    }

    void textScaleMeasuresTheCardsAgain() {
        const auto heights = [](Page &page) {
            QList<int> out;
            for (int row = 0; row < page.rows(); ++row) out << page.list()->visualRect(page.row(row)).height();
            return out;
        };
        const auto serve = [](Page &page) {
            // The first card has a short body. The second is meant to gain a line at the larger
            // size, so its height depends on wrapping anew and not just on taller lines.
            page.serve({item(1, false), item(2, true, {{"body", "A body long enough to wrap onto a second line once "
                                                                "the text is enlarged, but not before that."}})});
        };
        Page scaled;
        serve(scaled);
        scaled.loaded();
        const QList<int> before = heights(scaled);
        scaled.themeScope->setTextScale(1.6);

        Page born;
        // Set before the data is loaded, so this page measures its cards at 1.6 from the start and
        // can serve as the reference.
        born.themeScope->setTextScale(1.6);
        serve(born);
        born.loaded();
        const QList<int> after = heights(scaled);
        QCOMPARE(after, heights(born));
        // Checks that the scale had an effect at all; two pages that both ignored it would have
        // equal heights too.
        for (int row = 0; row < int(before.size()); ++row) QVERIFY(after[row] > before[row]);
        QVERIFY(listImage(scaled) == listImage(born));
    }

    // The detail modal takes the theme of the window it opens over, and follows a switch.
    void detailModalFollowsTheTheme() {
        Page page(true);
        page.serve({item(7, true, {{"url", "/announcements/9"}})});
        page.loaded();
        page.clickRow(0);
        QTRY_VERIFY(openModal(&page.window));
        ModalSheet *sheet = openModal(&page.window);
        // Looks the label up again on each call but keeps the same sheet, so the theme has to
        // reach the open window and not just a newly opened one.
        const auto colour = [sheet](const char *name) {
            return sheet->findChild<QLabel *>(QLatin1String(name))->palette().color(QPalette::WindowText);
        };
        // The order counts: the page starts dark, so the first round checks it as opened and the
        // second switches to light. The colours are read right after setTheme(), with no events
        // handled in between.
        for (const bool dark : {true, false}) {
            if (!dark) page.themeScope->setTheme(Page::themeOf(false));
            const theme::Theme t = Page::themeOf(dark);
            QCOMPARE(colour("activityDetailTitle"), t.text.headlineSmall.color);
            QCOMPARE(colour("activityDetailDate"), t.muted());
            QCOMPARE(colour("activityDetailBody"), t.text.bodyMedium.color);
            testing_support::screenshot(sheet, dark ? QStringLiteral("activity-detail-dark")
                                                    : QStringLiteral("activity-detail-switched-light"));
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!page.screen->opening());
    }

    // In the main window: the inbox starts with the window and feeds the rail's count; the
    // Activity page shows it, and its settings button leads to the Me page.
    void inTheMainWindow() {
        // Built by hand without Page, because here the main window creates its own Activity screen
        // and supplies the routing.
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1200, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *home = new HomeScreen({.session = &session, .auth = signedIn.auth.get()}, &window);
        layout->addWidget(home);
        window.show();
        // The demo user's six pending approvals ride on the badge ahead of the notifications.
        QTRY_COMPARE(home->activityBadge(), int64_t(6));

        home->setPage(home::ActivityPage);
        // The screen is looked up with a wait, so it doesn't have to exist at the moment the page
        // is switched.
        QTRY_VERIFY(window.findChild<ActivityScreen *>());
        auto *screen = window.findChild<ActivityScreen *>();
        QTRY_COMPARE(screen->list()->model()->rowCount(), 25);
        testing_support::screenshot(&window, QStringLiteral("main-window-activity"));

        QTest::mouseClick(screen->findChild<IconButton *>(QStringLiteral("notificationSettings")), Qt::LeftButton);
        // The button changes the page within the click itself; the Me page's widget may follow
        // later, so that one is waited for.
        QCOMPARE(home->page(), int(home::MePage));
        QTRY_VERIFY(window.findChild<MePage *>());
        testing_support::screenshot(&window, QStringLiteral("main-window-me"));
        // Removes the main window's contents while the session and the auth object it was given
        // are still alive.
        delete home;
    }

private:
    // A member of the test object, so it stays valid from the registration in initTestCase() to
    // the removal in cleanupTestCase().
    UrlCatcher _browser;
};

// The moc include that follows is needed because classes with Q_OBJECT are defined in this source
// file and not in a header.
ORVEL_TEST(ActivityScreenTest)
#include "activity_screen_test.moc"
