/*
 * Runs the main window of one account: it decides which page or application is active and keeps
 * the navigator, the rail and the tab bar in step with that. The state is _page plus the optional
 * _activeApplication, which goes before it; methods that change either one end in rebuild(), which
 * passes the result on and emits stateChanged. The navigator finds pages by string key and needs a
 * builder for a key before that key becomes active. The coroutines for chats, meetings,
 * notifications and records hold guarded pointers and check after a wait whether the window is
 * still there and still shows what they were started for.
 */
#include "features/home/home_screen.h"

#include "core/account/account_registry.h"
#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/communications/communications.h"
#include "core/platform/desktop.h"
#include "core/workspace/app_hub.h"
#include "features/app_hub/workspace_app_hub.h"
#include "features/calls/meeting_room_page.h"
#include "features/home/communications_scope.h"
#include "features/home/home_rail.h"
#include "features/home/mobile_tab_bar.h"
#include "features/home/module_placeholder.h"
#include "features/home/module_registry.h"
#include "features/home/workspace_page.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/navigator.h"

#include <QApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The Messages page's key: the id of the application whose conversations it shows.
const QString kChat = QStringLiteral("chat");

class RailDivider : public QWidget {
public:
    explicit RailDivider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::of(this).outline());
    }
};

} // namespace

namespace home {

// Page keys and application ids share one set of names: the Messages page uses the id "chat", so
// comparisons with activeApp() and badge lookups by application id work for it too. A number that
// matches no case also counts as Messages.
QString pageKey(int page) {
    switch (page) {
    case WorkspacePage: return QStringLiteral("workspace");
    case MePage: return QStringLiteral("me");
    case ActivityPage: return QStringLiteral("activity");
    default: return kChat;
    }
}

QString pageLabel(int page) {
    switch (page) {
    case WorkspacePage: return QStringLiteral("Workspace");
    case MePage: return QStringLiteral("Me");
    case ActivityPage: return QStringLiteral("Activity");
    default: return QStringLiteral("Messages");
    }
}

int64_t activityBadge(int64_t riding, int64_t activityUnread) {
    return module_descriptor::activityBadge(riding, activityUnread);
}

void watchBadges(Session &session) {
    module_descriptor::watchBadges(session);
}

// Keeps the catalogue's order. updateRail() compares this list with the last one, so a changed
// order also remakes the entries.
QStringList railApplications(const Json &me) {
    QStringList ids;
    for (const WorkspaceApp &app : app_hub::catalogue()) {
        if (module_registry::isRailApp(app.id) && app.allowed(me)) ids << app.id;
    }
    return ids;
}

} // namespace home

// ---------------------------------------------------------------- start and disposal

HomeScreen::HomeScreen(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(_options.session) {
    setObjectName(QStringLiteral("homeScreen"));
    // The session is used without a check from here on, so the options must carry one.
    Session &session = *_session;
    _page = landingPage();

    connect(&session::conversationList(session), &Notifier::changed, this, &HomeScreen::inboxUpdated);
    startActivity();
    if (_options.host) {
        // The callback is stored in the host, outside this object, so it holds a guarded pointer
        // and does nothing once the window is gone.
        QPointer<HomeScreen> self(this);
        _options.host->onOpenConversation = [self](int64_t conversationId) {
            if (!self || !self->_session) return;
            const SharedJson &data = session::conversationList(*self->_session).data();
            // Until the conversation list has loaded the request is dropped, as it is for an id
            // that the list does not contain.
            if (!data) return;
            const Json conversations = JsonValues(*data).list("conversations");
            for (const Json &conversation : conversations) {
                if (JsonValues(conversation).number("id") == conversationId) {
                    self->openChat(conversation);
                    return;
                }
            }
        };
    }
    // The badge sources the rail reads.
    for (const ModuleBadge *badge : module_descriptor::badges()) {
        connect(&badge->source(session), &Notifier::changed, this, &HomeScreen::rebuild);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _row = row;
    // The body holds the navigator and, on a phone layout, the tab bar below it; applyLayout()
    // puts it into the row.
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    _navigator = new PersistentAppNavigator(
        {.back = Callback<>(this, &HomeScreen::backToApp),
         .canPopChanged =
             [this](const QString &key, bool canPop) {
                 // A key not seen before counts as false, and a report that changes nothing stops
                 // here. A real change needs a rebuild because updateTabBar() hides the bar while
                 // a page is pushed.
                 if (_canPop.value(key, false) == canPop) return;
                 _canPop[key] = canPop;
                 rebuild();
             },
         .openForwardedChat = Callback<const Json &>(this, &HomeScreen::openForwardedChat)},
        this);
    // The four page builders are registered before the first rebuild() activates a key.
    _navigator->setPageBuilder(home::pageKey(home::ChatPage), [this] { return makeModulePage(home::ChatPage); });
    _navigator->setPageBuilder(home::pageKey(home::WorkspacePage), [this] { return makeWorkspacePage(); });
    _navigator->setPageBuilder(home::pageKey(home::MePage), [this] { return makeMePage(); });
    _navigator->setPageBuilder(home::pageKey(home::ActivityPage), [this] { return makeActivityPage(); });
    _body->addWidget(_navigator, 1);
    // The order matters: applyLayout() reads _desktop to choose between rail and tab bar, and
    // rebuild() then fills whichever it made.
    _desktop = theme::desktopLayout(this);
    applyLayout();
    rebuild();
    // Attachments come last, so they receive a window whose navigator, layout and state are
    // complete.
    for (const auto &attach : module_registry::attachments()) attach(*this);
}

HomeScreen::~HomeScreen() {
    // Forgets the unread baseline and the open-conversation callback of this account.
    if (_options.host) _options.host->resetAccount();
}

// ---------------------------------------------------------------- state

Session &HomeScreen::session() const { return *_session; }

void HomeScreen::setPage(int page) {
    // Numbers outside the four pages move to the nearest one: 7 becomes 3 and -1 becomes 0.
    page = std::clamp(page, 0, 3);
    const bool toSide = page == home::MePage || page == home::ActivityPage;
    const bool fromSide = _page == home::MePage || _page == home::ActivityPage;
    // Remembers only the last page that is not Me or Activity. Going from Workspace to Me and then
    // to Activity keeps Workspace, so backToApp() returns there and does not bounce between the
    // two side pages.
    if (toSide && !fromSide) _previousPage = _page;
    _page = page;
    _activeApplication.reset();
    rebuild();
}

// An open application hides the page under it, but _page keeps its value and is the place to
// return to.
QString HomeScreen::activeApp() const { return _activeApplication ? *_activeApplication : home::pageKey(_page); }

// The account lands on Messages only if the catalogue has the chat application and the account may
// use it. The answer is worked out anew on each call, so it follows changed permissions.
int HomeScreen::landingPage() const {
    const auto chat = app_hub::find(kChat);
    return _session && chat && chat->allowed(_session->me()) ? home::ChatPage : home::WorkspacePage;
}

int64_t HomeScreen::chatUnread() const {
    if (!_session) return 0;
    const SharedJson &data = session::conversationList(*_session).data();
    return data ? JsonValues(*data).number("unread_total") : 0;
}

QHash<QString, int64_t> HomeScreen::badgeCounts() const {
    QHash<QString, int64_t> counts;
    if (!_session) return counts;
    for (const ModuleBadge *badge : module_descriptor::badges()) {
        // Badges without an application are left out here; they ride on the activity entry.
        // Several badges of one application add up, so 2 and 3 give 5.
        if (!badge->app.isEmpty()) counts[badge->app] += badge->count(*_session);
    }
    return counts;
}

int64_t HomeScreen::activityBadge() const {
    if (!_session) return 0;
    return home::activityBadge(module_descriptor::ridingCount(*_session), activityUnread());
}

void HomeScreen::inboxUpdated() {
    if (_session && _options.host) {
        const Resource &inbox = session::conversationList(*_session);
        // A stale list is not handed to the host, which would otherwise compare unread counts with
        // outdated data; the rail and tab bar are still refreshed. A list that is not stale but
        // has no data goes out as an empty array.
        if (!inbox.stale()) {
            const Json conversations = inbox.data() ? JsonValues(*inbox.data()).list("conversations") : Json::array();
            _options.host->updateUnread(conversations);
        }
    }
    rebuild();
}

// ---------------------------------------------------------------- build

QWidget *HomeScreen::makeModulePage(int page) {
    // A page for which no module supplies a builder still gets a widget, so the navigator has
    // something to show.
    if (const auto build = module_registry::page(page)) return build(*this);
    return new ModulePlaceholder(home::pageKey(page), {});
}

QWidget *HomeScreen::makeWorkspacePage() {
    auto *page = new WorkspacePage(*this);
    _workspacePage = page;
    return page;
}

// The single place where state reaches the view. It can run often, after a badge or inbox change
// as well as a page change, so the work below must stay cheap and repeatable.
void HomeScreen::rebuild() {
    // Signals connected in the constructor can arrive before the navigator exists; they have no
    // effect then, and the constructor rebuilds at its end.
    if (!_session || !_navigator) return;
    const QString active = activeApp();
    _navigator->setAtLanding(active == home::pageKey(landingPage()));
    _navigator->setActiveKey(active);
    // The cast gives null until the Workspace page has been built for the first time.
    if (auto *workspace = qobject_cast<WorkspacePage *>(_workspacePage.data())) workspace->refreshDate();
    updateRail();
    updateTabBar();
    // Emitted last, so listeners find the navigator, rail and tab bar already up to date.
    Q_EMIT stateChanged();
}

// Makes the rail or the tab bar when its layout is first needed and keeps it afterwards. The rail
// is shown or hidden here, the tab bar in updateTabBar(), so a rebuild() has to follow.
void HomeScreen::applyLayout() {
    if (_desktop && !_rail) {
        _rail = new AppRail(this);
        connect(_rail->mark(), &QAbstractButton::clicked, this, [this] { accounts(_rail->mark()); });
        // Activity and Messages take positions 0 and 1; updateRail() relies on this when it
        // inserts the applications from position 2.
        _rail->column()->insertWidget(0, railItem(home::ActivityPage, icons::kCheckCircle, home::pageLabel(home::ActivityPage)));
        _rail->column()->insertWidget(1, railItem(home::ChatPage, icons::kChat, home::pageLabel(home::ChatPage)));
        _rail->bottom()->addWidget(railItem(home::WorkspacePage, icons::kApps, home::pageLabel(home::WorkspacePage)));
        _rail->bottom()->addWidget(railItem(home::MePage, icons::kPerson, home::pageLabel(home::MePage)));
        const Json user = _session->user();
        auto *avatar = new OrvelAvatar(JsonValues(user).text("name"), JsonValues(user).text("avatar_url"), {.size = 28});
        avatar->setAccessibleName(QString());
        _rail->bottom()->addWidget(railItem(-1, icons::kPerson, QStringLiteral("Accounts"), QStringLiteral("accounts"), avatar,
                                            [this] { accounts(_railItems.value(QStringLiteral("accounts"))); }));
        _railDivider = new RailDivider(this);
        _row->insertWidget(0, _rail);
        _row->insertWidget(1, _railDivider);
        _row->addLayout(_body, 1);
    } else if (!_rail && !_row->count()) {
        _row->addLayout(_body, 1);
    }
    if (_rail) _rail->setVisible(_desktop);
    if (_railDivider) _railDivider->setVisible(_desktop);
    if (!_desktop && !_tabBar) {
        _tabBar = new MobileTabBar({.onSelect = [this](const QString &tab) { selectMobileTab(tab); }}, this);
        _body->addWidget(_tabBar);
    }
}

RailItem *HomeScreen::railItem(int page, char32_t icon, const QString &label, std::optional<QString> appId,
                               QWidget *leading, std::function<void()> onTap) {
    // Made without a parent: the layout that the caller puts it into gives it one.
    auto *item = new RailItem(page, icon, label, appId, leading);
    connect(item, &QAbstractButton::clicked, this, [this, page, onTap = std::move(onTap)] {
        // An entry with page -1 must bring its own action, because setPage(-1) would be clamped to
        // page 0.
        if (onTap) {
            onTap();
        } else {
            setPage(page);
        }
    });
    // The key is the application id if there is one, otherwise the page key. The Messages entry is
    // therefore stored under "chat", where updateRail() looks it up.
    const QString key = appId ? *appId : home::pageKey(page);
    item->setObjectName(QStringLiteral("rail-") + key);
    _railItems.insert(key, item);
    return item;
}

void HomeScreen::updateRail() {
    if (!_rail || !_desktop) return;
    const Json &me = _session->me();
    const QStringList apps = home::railApplications(me);
    // Entries are remade only when the list of allowed applications changes, so an ordinary
    // rebuild keeps their focus and running fades.
    if (apps != _railApps) {
        // Deleting a widget also takes it out of its layout, so the positions from 2 on are free
        // again for the new entries.
        for (const QString &id : _railApps) delete _railItems.take(id);
        int index = 2; // after Activity and Messages
        for (const QString &id : apps) {
            // The result is used without a check, since the id has just come from the same
            // catalogue.
            const auto app = app_hub::find(id);
            _rail->column()->insertWidget(index++, railItem(-1, app_hub::workspaceAppIcon(id), app->title, id, nullptr, [this, id] {
                if (const auto entry = app_hub::find(id)) openApplication(*entry);
            }));
        }
        _railApps = apps;
        _rail->orderTabs();
    }
    const QString active = activeApp();
    for (RailItem *item : std::as_const(_railItems)) {
        // Entries with an id compare it with the active key; page entries match only while no
        // application is open. With an application open over Messages, its own entry is lit and
        // Messages is not.
        item->setSelected(item->appId() ? *item->appId() == active : !_activeApplication && item->page() == _page);
    }
    // The badges that ride on the activity entry name what they count; the others count on their
    // applications' entries.
    QStringList riding;
    for (const ModuleBadge *badge : module_descriptor::badges()) {
        const int64_t count = badge->count(*_session);
        if (!badge->app.isEmpty()) {
            // An application without a rail entry has no item here, and its count is skipped.
            if (RailItem *item = _railItems.value(badge->app)) item->setCount(count);
        } else if (count > 0) {
            riding << QString::number(count) + QLatin1Char(' ') + badge->noun + QLatin1Char('s');
        }
    }
    // applyLayout() makes these two entries together with the rail, so the lookups are not
    // checked.
    _railItems.value(home::pageKey(home::ActivityPage))->setCount(activityBadge(), riding.join(QStringLiteral(", ")));
    _railItems.value(kChat)->setCount(chatUnread());
}

void HomeScreen::updateTabBar() {
    if (!_tabBar) return;
    const QString active = activeApp();
    // The tab bar hides whenever a page is pushed above an application's root.
    _tabBar->setVisible(!_desktop && mobile_tab_bar::tabs().contains(active) && !canPop(active));
    // The options are a new struct each time; an onSelect left out here would be empty and the
    // tabs would stop reacting.
    _tabBar->setOptions({.me = _session->me(),
                         .current = active,
                         .chatUnread = chatUnread(),
                         .badges = badgeCounts(),
                         .onSelect = [this](const QString &tab) { selectMobileTab(tab); }});
}

void HomeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!_navigator) return;
    const bool desktop = theme::desktopLayout(this);
    // Only crossing between the two layouts does any work. The navigator stays in place, so open
    // pages survive the switch.
    if (desktop == _desktop) return;
    _desktop = desktop;
    applyLayout();
    rebuild();
}

// ---------------------------------------------------------------- opening applications

void HomeScreen::showApplication(const QString &key, PageBuilder builder) {
    // Takes the keyboard focus away from the page that is about to be covered, but leaves it alone
    // when it lies outside this window's widgets.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // The builder counts only the first time a key is opened; later calls switch to the existing
    // application and ignore the builder they pass. The map takes its copy before the move into
    // the navigator empties the parameter.
    if (!_opened.contains(key)) {
        _opened.insert(key, builder);
        _openedOrder << key;
        _navigator->setPageBuilder(key, std::move(builder));
    }
    _activeApplication = key;
    rebuild();
}

void HomeScreen::openApplication(const WorkspaceApp &app) {
    // An application that no module provides is ignored without a message.
    const auto module = module_registry::forApp(app.id);
    if (!module) return;
    // The desktop-only applications are also the only ones checked against the account here: every
    // other caller offers only what the account may use, and notification routing checks itself.
    if (app.desktopOnly && (!theme::desktopLayout(this) || !app.allowed(_session->me()))) return;
    // A module's own opener goes before its root page and takes over completely, so
    // _activeApplication changes only if the opener sees to it.
    if (const auto opener = module->openers.constFind(app.id); opener != module->openers.cend()) {
        (*opener)(*this, app);
        return;
    }
    if (!module->root) return;
    QPointer<Session> owner = _session;
    // The breadcrumbs are worked out now and stored in the builder, so the home crumb names the
    // page that was active when the application was first opened.
    showApplication(app.id, [owner, id = app.id, crumbs = rootBreadcrumbs(app.id), root = module->root] {
        return root(*owner, id, crumbs);
    });
}

void HomeScreen::openApplication(const QString &appId) {
    if (const auto app = app_hub::find(appId)) openApplication(*app);
}

QList<OrvelBreadcrumb> HomeScreen::rootBreadcrumbs(const QString &appId) {
    // Applications on the rail get no crumb back to a page.
    if (module_registry::isRailApp(appId)) return {};
    return {homeBreadcrumb()};
}

// Finishes only when the pushed page delivers its result, so a caller that must not wait that long
// has to spawn it. Without a current navigator the builder is not run and the result is an empty
// value.
QCoro::Task<std::any> HomeScreen::pushWithin(PageBuilder builder) {
    Navigator *navigator = _navigator->current();
    if (!navigator) co_return std::any();
    auto pushed = navigator->pushPage(builder());
    co_return co_await std::move(pushed);
}

void HomeScreen::openChat(const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId) {
    // On a desktop layout the conversation is a selection that the Messages page shows; on a phone
    // it is a page pushed over the list.
    if (theme::desktopLayout(this)) {
        const bool chatShown = !_activeApplication && _page == home::ChatPage;
        const bool same = _selectedConversation.is_object() &&
                          JsonValues(_selectedConversation).number("id") == JsonValues(conversation).number("id");
        // Opening the conversation already on screen does nothing, unless a message or a thread is
        // asked for.
        if (chatShown && same && !message && !parentId) return;
        _selectedConversation = api::object(conversation);
        _messageToOpen = message;
        _threadToOpen = parentId;
        // Goes up with each opening that gets this far, even for the same conversation, so a
        // repeated request can be told from the one before.
        ++_openCounter;
        setPage(home::ChatPage);
        return;
    }
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    setPage(home::ChatPage);
    async::spawn(pushChat(conversation, message, parentId));
}

// The parameters are taken by value because the coroutine waits before it uses them; a reference
// could outlive the caller's object.
QCoro::Task<> HomeScreen::pushChat(Json conversation, std::optional<int64_t> message, std::optional<int64_t> parentId) {
    QPointer self(this);
    co_await async::nextTurn();
    // pushWithin() pushes on whichever navigator is current, so after the wait the chat must still
    // be active or the conversation would land in another application.
    if (!self || activeApp() != kChat) co_return;
    const auto screen = module_registry::conversation();
    if (!screen) co_return;
    const QPointer<Session> owner = _session;
    // The builder takes the thread's parent before the message, the reverse of openChat(). Both
    // have the same type, so a swap would compile unnoticed.
    auto build = [screen, owner, conversation, message, parentId] { return screen(*owner, conversation, parentId, message); };
    co_await pushWithin(std::move(build));
    co_await async::nextTurn();
    if (!self) co_return;
    // The wait above ends after the conversation page has finished; focus that has gone back into
    // this window by then is dropped.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

void HomeScreen::clearSelectedConversation() {
    _selectedConversation = Json();
    // The active page stays the same, so listeners are told without a full rebuild.
    Q_EMIT stateChanged();
}

void HomeScreen::runAction(const QString &name) {
    if (const auto action = module_registry::action(name)) action(*this);
}

void HomeScreen::openForwardedChat(const Json &conversation) {
    // Returns the chat to its root first, so the forwarded conversation does not pile up on pages
    // left open there.
    if (Navigator *chat = _navigator->navigatorOf(kChat)) chat->popUntil(chat->root());
    openChat(conversation);
}

QCoro::Task<> HomeScreen::joinMeeting(Json event, std::optional<Json> join) {
    QPointer self(this);
    QPointer<Communications> hub = CommunicationsScope::maybeOf(this);
    if (!hub) {
        theme::showError(this, QString::fromUtf8(home::kCallsStartingMessage));
        co_return;
    }
    // The hub reserves the meeting (or refuses: a call runs, another meeting is reserved).
    QPointer<MeetingRoomController> meeting;
    // If the reservation fails nothing is held yet, so returning from the handler skips the
    // release at the end.
    try {
        meeting = hub->reserveMeeting(session(), event);
    } catch (...) {
        theme::showError(this, std::current_exception());
        co_return;
    }
    // The failure is kept instead of ending the method, because the reservation must still be
    // released. The release could not go into the handler: C++ does not allow co_await there.
    std::exception_ptr failure;
    try {
        const QPointer<Session> owner = _session;
        const QPointer<MeetingRoomController> reserved = meeting;
        const std::function<QWidget *()> build = [owner, event, join, reserved]() -> QWidget * {
            return owner ? call_scope::meetingRoom(*owner, event, join, reserved.data()) : nullptr;
        };
        navigation::ModalOptions options{.width = 1180, .height = 820};
        co_await navigation::showOrvelModalAny(this, build, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // The window may have gone while the room was open; then there is nowhere to show the error,
    // but the release below still runs.
    if (self && failure) theme::showError(this, failure);
    // Leaves the room and disposes of its controller, whatever happened to the screen.
    if (hub && meeting) {
        try {
            // An error while releasing is dropped, since the room's screen is already closed by
            // now.
            co_await hub->releaseMeeting(meeting);
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------- breadcrumbs and back

OrvelBreadcrumb HomeScreen::homeBreadcrumb() {
    // The page is fixed when the crumb is made, so its label and its target agree even if the
    // active page changes later.
    const int page = _page;
    QPointer<HomeScreen> self(this);
    return {home::pageLabel(page), [self, page] {
                if (!self) return;
                self->setPage(page);
                // The page's navigator may not exist; if it does, it goes back to its root so that
                // no pushed page covers the target.
                if (Navigator *navigator = self->_navigator->navigatorOf(home::pageKey(page))) {
                    navigator->popUntil(navigator->root());
                }
            }};
}

OrvelBreadcrumb HomeScreen::applicationBreadcrumb(const QString &label, const QString &appId) {
    QPointer<HomeScreen> self(this);
    return {label, [self, appId] {
                if (!self) return;
                // Sets the key without registering a builder, so the application must have been
                // opened through showApplication() before.
                self->_activeApplication = appId;
                self->rebuild();
                if (Navigator *navigator = self->_navigator->navigatorOf(appId)) navigator->popUntil(navigator->root());
            }};
}

// Goes back one level at a time: a pushed page, then the open application, then the side page,
// then the landing page. With an application opened over Activity, which was reached from
// Workspace, the first step shows Activity and the second Workspace.
void HomeScreen::backToApp() {
    if (_navigator->maybePop()) return;
    if (_activeApplication) {
        // Setting the same page again clears the application and leaves _previousPage alone.
        setPage(_page);
    } else if (_page == home::MePage || _page == home::ActivityPage) {
        setPage(_previousPage);
    } else {
        setPage(landingPage());
    }
}

void HomeScreen::selectMobileTab(const QString &tab) {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // Tested before the catalogue lookup, because "chat" is an application id as well and would
    // otherwise be opened as an application.
    if (tab == kChat) {
        setPage(home::ChatPage);
    } else if (tab == home::pageKey(home::WorkspacePage)) {
        setPage(home::WorkspacePage);
    } else if (const auto app = app_hub::find(tab)) {
        openApplication(*app);
    }
}

// ---------------------------------------------------------------- accounts

void HomeScreen::accounts(QWidget *context) { showWorkspaceSwitcher(context ? context : this); }

QCoro::Task<> HomeScreen::manageAccounts() {
    QPointer<HomeScreen> self(this);
    // This is the navigator that contains the whole main window, not the one inside it, so the
    // accounts screen covers the rail and tab bar too.
    QPointer<Navigator> outer = Navigator::of(this);
    if (!outer) co_return;
    QPointer<QWidget> holder = outer->pageOf(this);
    const OrvelBreadcrumb homeCrumb = homeBreadcrumb();
    // The crumb leaves the accounts screen as well as going to its page: the screen lies over the
    // whole main window, so the page alone would stay hidden under it.
    const OrvelBreadcrumb crumb{homeCrumb.label, [outer, holder, go = homeCrumb.onPressed] {
                                    // The window's page must still be on the stack, since it is
                                    // the page where popUntil() stops.
                                    if (outer && holder && outer->contains(holder)) outer->popUntil(holder);
                                    go();
                                }};
    const auto accountSettings = [self] {
        if (self) self->setPage(home::MePage);
    };
    auto pushed = outer->pushPage(makeAccountsScreen({crumb}, accountSettings));
    co_await std::move(pushed);
}

// ---------------------------------------------------------------- notifications

QCoro::Task<> HomeScreen::openNotification(NotificationTarget target) {
    QPointer<HomeScreen> self(this);
    QPointer<Session> session = _session;
    // Each call takes a new number. If call 1 is waiting when call 2 starts, the counter is 2,
    // current() turns false for call 1, and it opens nothing more.
    const int number = ++_notificationSequence;
    // Only the latest call may act after a wait, and only while its window and session live.
    const auto current = [self, session, number] {
        return self && session && !session->isClosed() && self->_notificationSequence == number;
    };
    if (!session) co_return;

    const Json me = session->me();
    const JsonValues values(me);
    const Json user = values.value("user");
    // Both the workspace and the user must match. The check comes before the marking, so another
    // account's notification is never marked read from here.
    if (target.workspaceId() != values.text("workspace_id") || target.toUserId() != JsonValues(user).number("id")) {
        theme::showError(this, QString::fromUtf8(home::kOtherAccountMessage));
        co_return;
    }

    try {
        // A notification known to be read costs no request. If the marking fails, the exception
        // goes to the handler below and nothing is opened.
        if (const auto notificationId = target.notificationId(); notificationId && !notificationReadLocally(*notificationId)) {
            auto marking = markNotificationRead(*notificationId);
            co_await std::move(marking);
            if (!current()) co_return;
        }

        // The modules' own routes first (approvals, calendar events, conversations, activity), in
        // the order the modules were added; then a record of an application.
        for (const ShellModule::NotificationRoute &route : module_registry::notificationRoutes()) {
            // The first route that takes the target ends the search. It receives current so that
            // it can make the same check after its own waits.
            if (!route.takes(target)) continue;
            auto opening = route.open(self, target, current);
            co_await std::move(opening);
            co_return;
        }
        if (!target.app()) co_return;
        auto opening = openRecord(target, current);
        co_await std::move(opening);
    } catch (...) {
        // An overtaken call drops its error. current() also proves that the window still exists,
        // so using self is valid here.
        if (current()) theme::showError(self, std::current_exception());
    }
}

QCoro::Task<> HomeScreen::openRecord(NotificationTarget target, std::function<bool()> current) {
    QPointer<HomeScreen> self(this);
    QPointer<Session> session = _session;
    // The caller has checked that the target names an application; without one this access would
    // be undefined.
    const QString kind = *target.app();
    const std::optional<ShellModule::RecordOpener> opener = module_registry::recordOpener(kind);
    // The kind serves as the application id unless its record opener names another application.
    const QString appId = opener && !opener->app.isEmpty() ? opener->app : kind;
    const auto entry = app_hub::find(appId);
    // Thrown rather than shown, so openNotification() reports it and can still drop it if a newer
    // call has started.
    if (!entry || !entry->allowed(session->me())) throw FormatException(QString::fromUtf8(home::kAppUnavailableMessage));
    openApplication(*entry);
    co_await async::nextTurn();
    // openApplication() may have declined, for example a desktop-only application on a phone
    // layout. The active key then differs, and no record is pushed onto the wrong application.
    if (!current() || self->activeApp() != appId) co_return;
    // Without a record, or without a page builder for its kind, the opened application is the
    // result.
    if (!target.recordId() || !opener || !opener->page) co_return;
    auto making = opener->page(self, target);
    const PageBuilder page = co_await std::move(making);
    // The page may have waited for the record: push it only where the call still leads.
    if (!page || !current() || self->activeApp() != appId) co_return;
    // Spawned and not awaited, since pushWithin() lasts until the record's page finishes and would
    // keep this call open for as long.
    async::spawn(self->pushWithin(page));
}
