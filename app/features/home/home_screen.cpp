#include "features/home/home_screen.h"

#include "core/account/auth.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/mail/mail_summary.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"
#include "core/workspace/app_hub.h"
#include "features/app_hub/workspace_app_hub.h"
#include "features/home/chat_page.h"
#include "features/home/home_rail.h"
#include "features/home/mobile_tab_bar.h"
#include "features/home/module_screens.h"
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

const QString kChat = QStringLiteral("chat");
const QString kMail = QStringLiteral("mail");
const QString kCalendar = QStringLiteral("calendar");
const QString kProjects = QStringLiteral("projects");
const QString kApprovals = QStringLiteral("approvals");

class RailDivider : public QWidget {
public:
    explicit RailDivider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::of(this).outline());
    }
};

// The calendar's join callback; a plain function so that no closure has to outlive the call.
QCoro::Task<> joinThrough(QPointer<HomeScreen> home, Json event, std::optional<Json> join) {
    if (!home) co_return;
    auto joining = home->joinMeeting(std::move(event), std::move(join));
    co_await std::move(joining);
}

std::optional<int64_t> positive(int64_t value) {
    if (value >= 1) return value;
    return std::nullopt;
}

} // namespace

namespace home {

QString pageKey(int page) {
    switch (page) {
    case WorkspacePage: return QStringLiteral("workspace");
    case MePage: return QStringLiteral("me");
    case ActivityPage: return QStringLiteral("activity");
    default: return QStringLiteral("chat");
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

int64_t activityBadge(int64_t pendingApprovals, int64_t activityUnread) {
    return pendingApprovals >= 1 ? pendingApprovals : activityUnread;
}

void watchBadges(Session &session) {
    if (session.isClosed()) return;
    const auto watch = [](Resource &resource) {
        if (!resource.data() && !resource.busy()) async::spawn(resource.reload());
    };
    if (session.hasModule(QStringLiteral("mail"))) watch(mail::summary(session));
    if (session.hasModule(QStringLiteral("approvals"))) watch(approvals::pending(session));
}

QStringList railApplications(const Json &me) {
    static const QStringList railIds{QStringLiteral("mail"),    QStringLiteral("calendar"),    QStringLiteral("projects"),
                                     QStringLiteral("files"),   QStringLiteral("moments"),     QStringLiteral("discussions"),
                                     QStringLiteral("finance"), QStringLiteral("sales"),       QStringLiteral("procurement")};
    QStringList ids;
    for (const WorkspaceApp &app : app_hub::catalogue()) {
        if (railIds.contains(app.id) && app.allowed(me)) ids << app.id;
    }
    return ids;
}

} // namespace home

// ---------------------------------------------------------------- start and disposal

HomeScreen::HomeScreen(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(_options.session) {
    setObjectName(QStringLiteral("homeScreen"));
    Session &session = *_session;
    _page = landingPage();

    connect(&chat::inbox(session), &Notifier::changed, this, &HomeScreen::inboxUpdated);
    startActivity();
    session.setMailView(this, [this] { return activeApp() == kMail; });
    if (_options.host) {
        QPointer<HomeScreen> self(this);
        _options.host->onOpenConversation = [self](int64_t conversationId) {
            if (!self || !self->_session) return;
            const SharedJson &data = chat::inbox(*self->_session).data();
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
    connect(&approvals::pending(session), &Notifier::changed, this, &HomeScreen::rebuild);
    connect(&mail::summary(session), &Notifier::changed, this, &HomeScreen::rebuild);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _row = row;
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    _navigator = new PersistentAppNavigator(
        {.back = Callback<>(this, &HomeScreen::backToApp),
         .canPopChanged =
             [this](const QString &key, bool canPop) {
                 if (_canPop.value(key, false) == canPop) return;
                 _canPop[key] = canPop;
                 rebuild();
             },
         .openForwardedChat = Callback<const Json &>(this, &HomeScreen::openForwardedChat)},
        this);
    _navigator->setPageBuilder(home::pageKey(home::ChatPage), [this] { return makeChatPage(); });
    _navigator->setPageBuilder(home::pageKey(home::WorkspacePage), [this] { return makeWorkspacePage(); });
    _navigator->setPageBuilder(home::pageKey(home::MePage), [this] { return makeMePage(); });
    _navigator->setPageBuilder(home::pageKey(home::ActivityPage), [this] { return makeActivityPage(); });
    _body->addWidget(_navigator, 1);
    _desktop = theme::desktopLayout(this);
    applyLayout();
    rebuild();
}

HomeScreen::~HomeScreen() {
    if (_session) _session->setMailView(this, {});
    // Forgets the unread baseline and the open-conversation callback of this account.
    if (_options.host) _options.host->resetAccount();
}

// ---------------------------------------------------------------- state

Session &HomeScreen::session() const { return *_session; }

void HomeScreen::setPage(int page) {
    page = std::clamp(page, 0, 3);
    const bool toSide = page == home::MePage || page == home::ActivityPage;
    const bool fromSide = _page == home::MePage || _page == home::ActivityPage;
    if (toSide && !fromSide) _previousPage = _page;
    _page = page;
    _activeApplication.reset();
    rebuild();
}

QString HomeScreen::activeApp() const { return _activeApplication ? *_activeApplication : home::pageKey(_page); }

int HomeScreen::landingPage() const {
    const auto chat = app_hub::find(kChat);
    return _session && chat && chat->allowed(_session->me()) ? home::ChatPage : home::WorkspacePage;
}

int64_t HomeScreen::chatUnread() const {
    if (!_session) return 0;
    const SharedJson &data = chat::inbox(*_session).data();
    return data ? JsonValues(*data).number("unread_total") : 0;
}

int64_t HomeScreen::activityBadge() const {
    if (!_session) return 0;
    return home::activityBadge(approvals::pendingCount(*_session), activityUnread());
}

void HomeScreen::inboxUpdated() {
    if (_session && _options.host) {
        const Resource &inbox = chat::inbox(*_session);
        if (!inbox.stale()) {
            const Json conversations = inbox.data() ? JsonValues(*inbox.data()).list("conversations") : Json::array();
            _options.host->updateUnread(conversations);
        }
    }
    rebuild();
}

// ---------------------------------------------------------------- build

QWidget *HomeScreen::makeChatPage() { return new ChatPage(*this); }

QWidget *HomeScreen::makeWorkspacePage() {
    auto *page = new WorkspacePage(*this);
    _workspacePage = page;
    return page;
}

void HomeScreen::rebuild() {
    if (!_session || !_navigator) return;
    const QString active = activeApp();
    _navigator->setAtLanding(active == home::pageKey(landingPage()));
    _navigator->setActiveKey(active);
    if (auto *workspace = qobject_cast<WorkspacePage *>(_workspacePage.data())) workspace->refreshDate();
    updateRail();
    updateTabBar();
    Q_EMIT stateChanged();
}

void HomeScreen::applyLayout() {
    if (_desktop && !_rail) {
        _rail = new AppRail(this);
        connect(_rail->mark(), &QAbstractButton::clicked, this, [this] { accounts(_rail->mark()); });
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
    auto *item = new RailItem(page, icon, label, appId, leading);
    connect(item, &QAbstractButton::clicked, this, [this, page, onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        } else {
            setPage(page);
        }
    });
    const QString key = appId ? *appId : home::pageKey(page);
    item->setObjectName(QStringLiteral("rail-") + key);
    _railItems.insert(key, item);
    return item;
}

void HomeScreen::updateRail() {
    if (!_rail || !_desktop) return;
    const Json &me = _session->me();
    const QStringList apps = home::railApplications(me);
    if (apps != _railApps) {
        for (const QString &id : _railApps) delete _railItems.take(id);
        int index = 2; // after Activity and Messages
        for (const QString &id : apps) {
            const auto app = app_hub::find(id);
            _rail->column()->insertWidget(index++, railItem(-1, app_hub::workspaceAppIcon(id), app->title, id, nullptr, [this, id] {
                if (const auto entry = app_hub::find(id)) openApplication(*entry);
            }));
        }
        _railApps = apps;
    }
    const QString active = activeApp();
    for (RailItem *item : std::as_const(_railItems)) {
        item->setSelected(item->appId() ? *item->appId() == active : !_activeApplication && item->page() == _page);
    }
    const int pending = approvals::pendingCount(*_session);
    _railItems.value(home::pageKey(home::ActivityPage))
        ->setCount(activityBadge(), pending > 0 ? QString::number(pending) + QStringLiteral(" pending approvals") : QString());
    _railItems.value(kChat)->setCount(chatUnread());
    if (RailItem *mail = _railItems.value(kMail)) mail->setCount(mail::focusedUnread(*_session));
}

void HomeScreen::updateTabBar() {
    if (!_tabBar) return;
    static const QStringList withTabs{QStringLiteral("chat"), QStringLiteral("mail"), QStringLiteral("calendar"),
                                      QStringLiteral("files"), QStringLiteral("workspace")};
    const QString active = activeApp();
    // The tab bar hides whenever a page is pushed above an application's root.
    _tabBar->setVisible(!_desktop && withTabs.contains(active) && !canPop(active));
    _tabBar->setOptions({.me = _session->me(),
                         .current = active,
                         .chatUnread = chatUnread(),
                         .mailUnread = mail::focusedUnread(*_session),
                         .onSelect = [this](const QString &tab) { selectMobileTab(tab); }});
}

void HomeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!_navigator) return;
    const bool desktop = theme::desktopLayout(this);
    if (desktop == _desktop) return;
    _desktop = desktop;
    applyLayout();
    rebuild();
}

// ---------------------------------------------------------------- opening applications

void HomeScreen::showApplication(const QString &key, PageBuilder builder) {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    if (!_opened.contains(key)) {
        _opened.insert(key, builder);
        _openedOrder << key;
        _navigator->setPageBuilder(key, std::move(builder));
    }
    _activeApplication = key;
    rebuild();
}

void HomeScreen::openApplication(const WorkspaceApp &app) {
    Session &session = *_session;
    const QString &id = app.id;
    const auto homeCrumbs = [this] { return QList<OrvelBreadcrumb>{homeBreadcrumb()}; };
    QPointer<Session> owner(&session);
    if (module_screens::requesterApps().contains(id)) {
        showApplication(id, [owner, id, crumbs = homeCrumbs()] { return module_screens::requester(*owner, id, crumbs); });
    } else if (module_screens::employeeAreas().contains(id)) {
        showApplication(id, [owner, id, crumbs = homeCrumbs()] { return module_screens::employee(*owner, id, crumbs); });
    } else if (id == QLatin1String("sales") || id == QLatin1String("procurement")) {
        if (!theme::desktopLayout(this) || !app.allowed(session.me())) return;
        showApplication(id, [owner, id] { return module_screens::businessModule(*owner, id); });
    } else if (id == QLatin1String("finance")) {
        if (!theme::desktopLayout(this) || !app.allowed(session.me())) return;
        showApplication(id, [owner] { return module_screens::finance(*owner); });
    } else if (id == QLatin1String("attendance")) {
        showApplication(id, [owner, crumbs = homeCrumbs()] { return module_screens::attendance(*owner, crumbs); });
    } else if (id == QLatin1String("agreements")) {
        showApplication(id, [owner, crumbs = homeCrumbs()] { return module_screens::agreements(*owner, crumbs); });
    } else if (id == kChat) {
        setPage(home::ChatPage);
    } else if (id == kMail) {
        mail();
    } else if (id == kProjects) {
        projects();
    } else if (id == kCalendar) {
        async::spawn(calendar());
    } else if (id == QLatin1String("moments")) {
        moments();
    } else if (id == QLatin1String("discussions")) {
        discussions();
    } else if (id == QLatin1String("files")) {
        files();
    } else if (id == kApprovals) {
        async::spawn(approvals());
    } else if (id == QLatin1String("expenses")) {
        business(true);
    } else if (id == QLatin1String("leave")) {
        business(false);
    } else if (id == QLatin1String("contacts")) {
        async::spawn(people());
    } else if (id == QLatin1String("saved")) {
        async::spawn(saved());
    } else if (id == QLatin1String("profile")) {
        async::spawn(navigation::showOrvelModalAny(this, [owner] { return module_screens::profile(*owner); }));
    } else if (id == QLatin1String("qr")) {
        async::spawn(navigation::showOrvelModalAny(this, [owner] { return module_screens::qrApproval(*owner); },
                                                   {.width = 560, .height = 740}));
    }
}

void HomeScreen::mail() {
    QPointer<Session> owner = _session;
    showApplication(kMail, [owner] { return module_screens::mail(*owner, {}, std::nullopt); });
}

void HomeScreen::projects() {
    QPointer<Session> owner = _session;
    showApplication(kProjects, [owner] { return module_screens::projects(*owner, {}); });
}

void HomeScreen::moments() {
    QPointer<Session> owner = _session;
    showApplication(QStringLiteral("moments"), [owner] { return module_screens::moments(*owner, {}); });
}

void HomeScreen::discussions() {
    QPointer<Session> owner = _session;
    showApplication(QStringLiteral("discussions"), [owner] { return module_screens::discussions(*owner, {}); });
}

void HomeScreen::files() {
    QPointer<Session> owner = _session;
    showApplication(QStringLiteral("files"), [owner] { return module_screens::files(*owner, {}); });
}

void HomeScreen::business(bool expenses) {
    QPointer<Session> owner = _session;
    const QList<OrvelBreadcrumb> crumbs{homeBreadcrumb()};
    if (expenses) {
        showApplication(QStringLiteral("expenses"), [owner, crumbs] { return module_screens::expenses(*owner, crumbs); });
    } else {
        showApplication(QStringLiteral("leave"), [owner, crumbs] { return module_screens::leave(*owner, crumbs); });
    }
}

QCoro::Task<> HomeScreen::calendar(std::optional<int64_t> eventId, std::optional<QString> occurrenceStart) {
    QPointer<HomeScreen> self(this);
    QPointer<Session> owner = _session;
    if (!owner->can(QStringLiteral("view-calendar"))) {
        theme::showError(this, QString::fromUtf8(home::kCalendarUnavailableMessage));
        co_return;
    }
    const module_screens::JoinMeeting join = [self](Json event, std::optional<Json> joinMap) {
        return joinThrough(self, std::move(event), std::move(joinMap));
    };
    showApplication(kCalendar, [owner, join] { return module_screens::calendar(*owner, true, {}, std::nullopt, std::nullopt, join); });
    if (!eventId) co_return;
    co_await async::nextTurn();
    if (!self || self->activeApp() != kCalendar) co_return;
    async::spawn(self->pushWithin([owner, join, eventId, occurrenceStart] {
        return module_screens::calendar(*owner, false, {}, eventId, occurrenceStart, join);
    }));
}

QCoro::Task<> HomeScreen::approvals(std::optional<QString> initialType, std::optional<int64_t> initialId) {
    QPointer<HomeScreen> self(this);
    QPointer<Session> owner = _session;
    const QList<OrvelBreadcrumb> crumbs{homeBreadcrumb()};
    showApplication(kApprovals, [owner, crumbs] { return module_screens::approvals(*owner, crumbs, std::nullopt, std::nullopt); });
    if (!initialType && !initialId) co_return;
    co_await async::nextTurn();
    if (!self || self->activeApp() != kApprovals) co_return;
    async::spawn(self->pushWithin([owner, crumbs, initialType, initialId] {
        return module_screens::approvals(*owner, crumbs, initialType, initialId);
    }));
}

QCoro::Task<> HomeScreen::people() {
    QPointer<HomeScreen> self(this);
    QPointer<Session> owner = _session;
    std::any result;
    if (theme::desktopLayout(this)) {
        auto sheet = navigation::showOrvelModalAny(this, [owner] { return module_screens::people(*owner, {}); },
                                                   {.width = 920, .height = 660});
        result = co_await std::move(sheet);
    } else {
        const QList<OrvelBreadcrumb> crumbs{homeBreadcrumb()};
        auto pushed = pushWithin([owner, crumbs] { return module_screens::people(*owner, crumbs); });
        result = co_await std::move(pushed);
    }
    const Json *conversation = std::any_cast<Json>(&result);
    if (!self || !owner || !conversation || !conversation->is_object()) co_return;
    async::spawn(chat::inbox(*owner).reload());
    self->openChat(*conversation);
}

QCoro::Task<> HomeScreen::saved() {
    QPointer<HomeScreen> self(this);
    QPointer<Session> owner = _session;
    const QList<OrvelBreadcrumb> crumbs{homeBreadcrumb()};
    auto pushed = pushWithin([owner, crumbs] { return module_screens::saved(*owner, crumbs); });
    const std::any result = co_await std::move(pushed);
    const Json *message = std::any_cast<Json>(&result);
    if (!self || !owner || !message || !message->is_object()) co_return;
    const JsonValues values(*message);
    const int64_t conversationId = values.number("conversation_id");
    Json conversation = Json{{"id", conversationId}, {"title", values.textUtf8("conversation_title")}};
    if (const SharedJson &inbox = chat::inbox(*owner).data()) {
        for (const Json &row : JsonValues(*inbox).list("conversations")) {
            if (JsonValues(row).number("id") == conversationId) {
                conversation = row;
                break;
            }
        }
    }
    self->openChat(conversation, values.number("id"), positive(values.number("parent_message_id")));
}

QCoro::Task<std::any> HomeScreen::pushWithin(PageBuilder builder) {
    Navigator *navigator = _navigator->current();
    if (!navigator) co_return std::any();
    auto pushed = navigator->pushPage(builder());
    co_return co_await std::move(pushed);
}

void HomeScreen::openChat(const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId) {
    if (theme::desktopLayout(this)) {
        const bool chatShown = !_activeApplication && _page == home::ChatPage;
        const bool same = _selectedConversation.is_object() &&
                          JsonValues(_selectedConversation).number("id") == JsonValues(conversation).number("id");
        if (chatShown && same && !message && !parentId) return;
        _selectedConversation = api::object(conversation);
        _messageToOpen = message;
        _threadToOpen = parentId;
        ++_openCounter;
        setPage(home::ChatPage);
        return;
    }
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    setPage(home::ChatPage);
    async::spawn([](QPointer<HomeScreen> self, Json conversation, std::optional<int64_t> message,
                    std::optional<int64_t> parentId) -> QCoro::Task<> {
        co_await async::nextTurn();
        if (!self || self->activeApp() != kChat) co_return;
        QPointer<Session> owner = self->_session;
        auto pushed = self->pushWithin(
            [owner, conversation, message, parentId] { return module_screens::chatScreen(*owner, conversation, parentId, message); });
        co_await std::move(pushed);
        co_await async::nextTurn();
        if (!self) co_return;
        if (QWidget *focused = QApplication::focusWidget(); focused && self->isAncestorOf(focused)) focused->clearFocus();
    }(this, conversation, message, parentId));
}

void HomeScreen::openForwardedChat(const Json &conversation) {
    if (Navigator *chat = _navigator->navigatorOf(kChat)) chat->popUntil(chat->root());
    openChat(conversation);
}

QCoro::Task<> HomeScreen::joinMeeting(Json, std::optional<Json>) {
    // Meetings are reserved through the application's communications hub, which this build does
    // not have yet: the user hears that call services are not ready, and nothing is reserved.
    theme::showError(this, QString::fromUtf8(home::kCallsStartingMessage));
    co_return;
}

// ---------------------------------------------------------------- breadcrumbs and back

OrvelBreadcrumb HomeScreen::homeBreadcrumb() {
    const int page = _page;
    QPointer<HomeScreen> self(this);
    return {home::pageLabel(page), [self, page] {
                if (!self) return;
                self->setPage(page);
                if (Navigator *navigator = self->_navigator->navigatorOf(home::pageKey(page))) {
                    navigator->popUntil(navigator->root());
                }
            }};
}

OrvelBreadcrumb HomeScreen::projectsBreadcrumb() {
    QPointer<HomeScreen> self(this);
    return {QStringLiteral("Projects"), [self] {
                if (!self) return;
                self->_activeApplication = kProjects;
                self->rebuild();
                // The projects screen switches to its "Projects" section once the projects
                // module provides one; its navigator returns to the root page now.
                if (Navigator *navigator = self->_navigator->navigatorOf(kProjects)) navigator->popUntil(navigator->root());
            }};
}

void HomeScreen::backToApp() {
    if (_navigator->maybePop()) return;
    if (_activeApplication) {
        setPage(_page);
    } else if (_page == home::MePage || _page == home::ActivityPage) {
        setPage(_previousPage);
    } else {
        setPage(landingPage());
    }
}

void HomeScreen::selectMobileTab(const QString &tab) {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    if (tab == kChat) {
        setPage(home::ChatPage);
    } else if (tab == QLatin1String("workspace")) {
        setPage(home::WorkspacePage);
    } else if (const auto app = app_hub::find(tab)) {
        openApplication(*app);
    }
}

// ---------------------------------------------------------------- accounts

void HomeScreen::accounts(QWidget *context) { showWorkspaceSwitcher(context ? context : this); }

QCoro::Task<> HomeScreen::manageAccounts() {
    QPointer<HomeScreen> self(this);
    QPointer<Navigator> outer = Navigator::of(this);
    if (!outer) co_return;
    QPointer<QWidget> holder = outer->pageOf(this);
    const OrvelBreadcrumb homeCrumb = homeBreadcrumb();
    // The crumb leaves the accounts screen as well as going to its page: the screen lies over the
    // whole main window, so the page alone would stay hidden under it.
    const OrvelBreadcrumb crumb{homeCrumb.label, [outer, holder, go = homeCrumb.onPressed] {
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
    const int number = ++_notificationSequence;
    // Only the latest call may act after a wait, and only while its window and session live.
    const auto current = [self, session, number] {
        return self && session && !session->isClosed() && self->_notificationSequence == number;
    };
    if (!session) co_return;

    const Json me = session->me();
    const JsonValues values(me);
    const Json user = values.value("user");
    if (target.workspaceId() != values.text("workspace_id") || target.toUserId() != JsonValues(user).number("id")) {
        theme::showError(this, QString::fromUtf8(home::kOtherAccountMessage));
        co_return;
    }

    try {
        if (const auto notificationId = target.notificationId(); notificationId && !notificationReadLocally(*notificationId)) {
            auto marking = markNotificationRead(*notificationId);
            co_await std::move(marking);
            if (!current()) co_return;
        }

        if (target.approval()) {
            auto opening = self->approvals(target.approvalType(), target.id());
            co_await std::move(opening);
            co_return;
        }

        if (target.eventId() || target.app() == kCalendar) {
            auto opening = self->calendar(target.eventId() ? target.eventId() : target.recordId(), target.occurrenceStart());
            co_await std::move(opening);
            co_return;
        }

        if (!target.app()) {
            if (target.conversationId() < 1) co_return;
            const QString path = QStringLiteral("/api/v1/chat/conversations/") + QString::number(target.conversationId());
            auto reading = session->client().request(path);
            const Json reply = co_await std::move(reading);
            if (!current()) co_return;
            self->openChat(JsonValues(reply).obj("conversation"), target.messageId(), target.parentMessageId());
            co_return;
        }

        if (*target.app() == QLatin1String("activity")) {
            self->setPage(home::ActivityPage);
            if (!target.notificationId()) co_return;
            const QString path = QStringLiteral("/api/v1/notifications/") + QString::number(*target.notificationId());
            auto reading = session->client().request(path);
            const Json reply = co_await std::move(reading);
            if (!current()) co_return;
            const Json notification = JsonValues(reply).obj("notification");
            if (notification.empty()) co_return;
            auto detail = self->showActivityDetail(notification);
            co_await std::move(detail);
            co_return;
        }

        auto opening = openRecord(target, current);
        co_await std::move(opening);
    } catch (...) {
        if (current()) theme::showError(self, std::current_exception());
    }
}

QCoro::Task<> HomeScreen::openRecord(NotificationTarget target, std::function<bool()> current) {
    QPointer<HomeScreen> self(this);
    QPointer<Session> session = _session;
    const QString app = *target.app();
    const QString appId = app == QLatin1String("project-task") ? kProjects : app;
    const auto entry = app_hub::find(appId);
    if (!entry || !entry->allowed(session->me())) throw FormatException(QString::fromUtf8(home::kAppUnavailableMessage));
    openApplication(*entry);
    co_await async::nextTurn();
    if (!current() || self->activeApp() != appId) co_return;
    if (!target.recordId()) co_return;
    const int64_t recordId = *target.recordId();
    QPointer<Session> owner = session;

    HomeScreen::PageBuilder page;
    if (app == QLatin1String("info-changes")) {
        auto reading = session->client().request(QStringLiteral("/api/v1/me/info-changes"));
        const Json reply = co_await std::move(reading);
        if (!current()) co_return;
        std::optional<Json> request;
        for (const Json &row : JsonValues(reply).list("requests")) {
            if (JsonValues(row).number("id") == recordId) {
                request = row;
                break;
            }
        }
        if (!request) throw FormatException(QString::fromUtf8(home::kRequestGoneMessage));
        page = [owner, request = *request] { return module_screens::profileRequestDetail(*owner, request); };
    } else if (module_screens::requesterApps().contains(app)) {
        page = [owner, app, recordId] { return module_screens::requesterForm(*owner, app, recordId); };
    } else if (app == QLatin1String("agreements")) {
        page = [owner, recordId] { return module_screens::agreement(*owner, recordId); };
    } else if (app == QLatin1String("appraisals")) {
        page = [owner, recordId] { return module_screens::employeeReview(*owner, recordId); };
    } else if (app == QLatin1String("project-task")) {
        page = [owner, recordId] { return module_screens::projectTask(*owner, recordId); };
    } else if (app == kProjects) {
        const QList<OrvelBreadcrumb> crumbs{self->projectsBreadcrumb()};
        page = [owner, recordId, crumbs] { return module_screens::projectWorkspace(*owner, recordId, crumbs); };
    } else if (app == kMail) {
        page = [owner, recordId] { return module_screens::mail(*owner, {}, recordId); };
    } else if (app == QLatin1String("moments")) {
        page = [owner, recordId] { return module_screens::momentDetail(*owner, recordId); };
    } else if (app == QLatin1String("discussions") && target.board()) {
        page = [owner, board = *target.board(), recordId] { return module_screens::discussionPost(*owner, board, recordId); };
    }
    if (page) async::spawn(self->pushWithin(std::move(page)));
}
