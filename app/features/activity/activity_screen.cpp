/*
 * Builds the Activity page and the modal page that shows one update in full. The inbox holds the
 * items, counts and flags: its changed signal runs sync(), which copies them into the widgets and
 * ends in syncList() for the list, and changes in the shown rows run syncList() alone. User
 * actions go the other way, as coroutines spawned on the inbox, and the page follows those same
 * signals. open() marks an unread item read, then shows the modal or hands a parsed target to the
 * callback. The screen's coroutines test a QPointer to it before they touch its members after a
 * suspension.
 */
#include "features/activity/activity_screen.h"

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/activity/activity_filter_model.h"
#include "core/activity/activity_inbox.h"
#include "core/activity/activity_list_model.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/activity/activity_list_view.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/scope.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

const QString kAllTab = QStringLiteral("All activity");
const QString kUnreadTab = QStringLiteral("Unread");

// The alpha given here replaces whatever alpha the brand constant carries; the default makes the
// colour opaque.
QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(theme::kBrand);
    color.setAlphaF(alpha);
    return color;
}

using theme::styleLabel;

// Zero and negative counts both give the caught-up text; 3 gives "3 unread".
QString headerText(int64_t unread) {
    return unread < 1 ? QStringLiteral("You\u2019re all caught up") : QString::number(unread) + QStringLiteral(" unread");
}

} // namespace

namespace activity {

namespace {

// A 1 px rule in the theme's divider colour, read when painted.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        // The painter is a temporary, so it ends with this statement. The outline colour stands in
        // when the theme sets no valid divider colour.
        QPainter(this).fillRect(rect(), t.divider.color.isValid() ? t.divider.color : t.outline());
    }
};

// The page of the detail modal. It is built before it has a place in the window, so it styles its
// texts when it is polished (then the theme of the window that shows it is known) and again on
// every theme switch.
class DetailPage : public QWidget {
public:
    // The item is read only here: its texts go into the labels once, and later theme switches
    // restyle those labels without needing the item again. Fonts and colours are left to
    // restyle(), which first runs at polish.
    DetailPage(Session &session, const Json &item) {
        setObjectName(QStringLiteral("activityDetail"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Workspace update")));

        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false);
        auto *body = new QWidget(scroll);
        auto *content = new QVBoxLayout(body);
        content->setContentsMargins(24, 20, 24, 24);
        content->setSpacing(0);

        _title = new QLabel(itemTitle(item), body);
        _title->setObjectName(QStringLiteral("activityDetailTitle"));
        // Plain text keeps Qt from guessing the format, so a title containing tags shows them as
        // typed.
        _title->setTextFormat(Qt::PlainText);
        _title->setWordWrap(true);
        content->addWidget(_title);
        content->addSpacing(6);

        _date = new QLabel(activityDate(JsonValues(item).text("created_at")), body);
        _date->setObjectName(QStringLiteral("activityDetailDate"));
        _date->setTextFormat(Qt::PlainText);
        content->addWidget(_date);
        content->addSpacing(14);
        content->addWidget(new Divider(body));
        content->addSpacing(14);

        // Server text, escaped, so nothing in it is taken as markup or a link.
        const QString text = JsonValues(item).text("body");
        _body = new QLabel(body);
        _body->setObjectName(QStringLiteral("activityDetailBody"));
        _body->setTextFormat(Qt::RichText);
        // Rich text is used for the line height. Escaping must come before the newlines are
        // replaced, or the added breaks would be escaped too: "a<b", newline, "c" becomes
        // "a&lt;b<br>c".
        _body->setText(QStringLiteral("<div style=\"line-height:150%\">") +
                       text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</div>"));
        // Assistive technology gets the raw text, without the escapes and the markup added above.
        _body->setAccessibleDescription(text);
        _body->setWordWrap(true);
        _body->setOpenExternalLinks(false);
        _body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        content->addWidget(_body);

        const auto web = notification_target::activityWebUri(workspace_address::of(session), JsonValues(item).text("url"));
        // The button exists only when the item's url and the session's workspace address yield a
        // web address.
        if (web) {
            content->addSpacing(20);
            auto *open = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Open in Orvel web"), body);
            open->setObjectName(QStringLiteral("openInWeb"));
            open->setGlyph(icons::kOpenExternal, 18);
            // The address is copied into the lambda because the local optional is gone by the time
            // of a click.
            QObject::connect(open, &QAbstractButton::clicked, this, [this, address = *web] {
                if (!QDesktopServices::openUrl(address)) theme::showError(this, QStringLiteral("Orvel web could not be opened."));
            });
            content->addWidget(open, 0, Qt::AlignLeft);
        }
        // Takes up the spare height, so a short update stays at the top of the page.
        content->addStretch();
        scroll->setWidget(body);
        column->addWidget(scroll, 1);
    }

protected:
    bool event(QEvent *event) override {
        if (event->type() == QEvent::Polish) {
            // A dialog is a window of its own, which a palette does not reach: the scope says when
            // the theme changes.
            auto *scope = scope::provided<theme::ThemeScope>(this);
            // Polish can arrive more than once. Connecting only to a scope not yet followed keeps
            // one theme switch from running restyle() several times.
            if (scope && scope != _scope) {
                if (_scope) disconnect(_scope, nullptr, this, nullptr);
                _scope = scope;
                connect(scope, &theme::ThemeScope::changed, this, [this] { restyle(); });
            }
            // Runs even when the scope is unchanged or absent, since this is where the labels get
            // their first style.
            restyle();
        }
        return QWidget::event(event);
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::PaletteChange) restyle();
        QWidget::changeEvent(event);
    }

private:
    void restyle() {
        const auto &t = theme::of(this);
        styleLabel(_title, t.text.headlineSmall);
        styleLabel(_date, t.text.bodySmall.withColor(t.muted()));
        styleLabel(_body, t.text.bodyMedium);
    }

    QLabel *_title;
    QLabel *_date;
    QLabel *_body;
    // Clears itself when the scope is destroyed, so event() never disconnects from a dead object.
    QPointer<theme::ThemeScope> _scope;
};

} // namespace

// The item is taken by value and moved into the builder, so the page does not depend on the
// caller's copy or on the inbox keeping its row.
QCoro::Task<> showActivityDetail(QWidget *context, Session &session, Json item) {
    QPointer<Session> owner(&session);
    auto showing = navigation::showOrvelModalAny(
        context, [owner, item = std::move(item)]() -> QWidget * {
            // The session may end before the modal asks for its page. The builder has to return a
            // widget, so it gives a blank one instead of following a dead reference.
            if (!owner) return new QWidget;
            return new DetailPage(*owner, item);
        },
        {.width = 620, .height = 440});
    co_await std::move(showing);
}

} // namespace activity

// --- the screen ----------------------------------------------------------------------------------

ActivityScreen::ActivityScreen(Session &session, OpenTarget onOpen, std::function<void()> onSettings, QWidget *parent)
    : QWidget(parent)
    , _session(&session)
    , _inbox(&ActivityInbox::of(session))
    , _onOpen(std::move(onOpen))
    , _onSettings(std::move(onSettings)) {
    setObjectName(QStringLiteral("activityScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *settings = new IconButton(icons::kSettings, QStringLiteral("Notification settings"));
    settings->setObjectName(QStringLiteral("notificationSettings"));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (_onSettings) _onSettings();
    });
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh activity"));
    _refresh->setObjectName(QStringLiteral("refreshActivity"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->reload());
    });
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Activity"), {.actions = {settings, _refresh}}));

    auto *page = new QWidget(this);
    auto *content = new QVBoxLayout(page);
    content->setContentsMargins(24, 16, 24, 0);
    content->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _count = new QLabel(page);
    _count->setObjectName(QStringLiteral("activityCount"));
    _count->setTextFormat(Qt::PlainText);
    texts->addWidget(_count);
    _subtitle = new QLabel(QStringLiteral("Updates from your workspace"), page);
    _subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(_subtitle);
    header->addLayout(texts, 1);
    _markAll = new IconButton(icons::kCheckAll, QStringLiteral("Mark all activity read"), page);
    _markAll->setObjectName(QStringLiteral("markAllRead"));
    connect(_markAll, &QAbstractButton::clicked, this, [this] { async::spawn(markRead()); });
    header->addWidget(_markAll, 0, Qt::AlignVCenter);
    content->addLayout(header);
    content->addSpacing(12);

    _tabs = new QTabBar(page);
    _tabs->setObjectName(QStringLiteral("activityTabs"));
    _tabs->addTab(kAllTab);
    _tabs->addTab(kUnreadTab);
    _tabs->setDrawBase(false);
    // Read once, while the page is built: the tabs keep this arrangement for the life of the
    // screen. On desktop they take their natural width at the left and may scroll; otherwise they
    // stretch across the page.
    const bool desktop = theme::desktopLayout(this);
    _tabs->setExpanding(!desktop);
    _tabs->setUsesScrollButtons(desktop);
    // A click reloads even on the selected tab; the keyboard changes the tab without a click.
    connect(_tabs, &QTabBar::tabBarClicked, this, &ActivityScreen::tabChosen);
    // Handles only changes the inbox does not know of yet. When sync() or the constructor moves
    // the tab to match the inbox, both sides of the test agree and no reload starts.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (_inbox && (index == 1) != _inbox->onlyUnread()) tabChosen(index);
    });
    content->addWidget(_tabs, 0, desktop ? Qt::AlignLeft : Qt::Alignment());

    _progress = new QProgressBar(page);
    _progress->setObjectName(QStringLiteral("activityProgress"));
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    content->addWidget(_progress);
    content->addSpacing(8);

    _notice = new Notice(QString(), [this] {
        if (_inbox) async::spawn(_inbox->reload());
    }, QMargins(0, 0, 0, 8), page);
    content->addWidget(_notice);

    _staleButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Activity has changed \u00B7 Refresh"), page);
    _staleButton->setObjectName(QStringLiteral("activityChanged"));
    _staleButton->setGlyph(icons::kRetry, 18);
    connect(_staleButton, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->reload());
    });
    content->addWidget(_staleButton, 0, Qt::AlignLeft);

    _body = new QStackedWidget(page);
    // The list takes the page's height whatever its rows, so new rows, a theme or a width never
    // wait for the page's layout to resize it: it lays its cards out when it paints and scrolls
    // when they do not fit. "Load more activity" stays below it.
    auto *listPage = new QWidget(_body);
    auto *list = new QVBoxLayout(listPage);
    list->setContentsMargins(0, 4, 0, 16);
    list->setSpacing(0);
    _shown = new ActivityFilterModel(this);
    _shown->setSourceModel(_inbox->model());
    _list = new ActivityListView(listPage);
    _list->setModel(_shown);
    connect(_list, &ActivityListView::openRequested, this, [this](const QModelIndex &index) {
        // The row counts within the filtered list, so itemAt() maps it back to the inbox's model.
        // The item is copied before the coroutine starts, and later row changes cannot swap it for
        // another.
        async::spawn(open(itemAt(index.row())));
    });
    connect(_list, &ActivityListView::markReadRequested, this, [this](const QModelIndex &index) {
        // Passes the item's id, not its row, because rows can move or vanish while the marking
        // runs.
        async::spawn(markRead(index.data(ActivityListModel::IdRole).toLongLong()));
    });
    list->addWidget(_list, 1);
    _loadMore = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Load more activity"), listPage);
    _loadMore->setObjectName(QStringLiteral("loadMoreActivity"));
    _loadMore->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(_loadMore, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->more());
    });
    list->addWidget(_loadMore, 0, Qt::AlignHCenter);
    // Has to be the first page added: syncList() returns to the list by index 0.
    _body->addWidget(listPage);
    // Rows come and go without the inbox's notice too (a marking hides a row from "Unread").
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(_shown, signal, this, &ActivityScreen::syncList);
    }
    connect(_shown, &QAbstractItemModel::modelReset, this, &ActivityScreen::syncList);
    _emptyPage = new QWidget(_body);
    auto *emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    _body->addWidget(_emptyPage);
    content->addWidget(_body, 1);
    column->addWidget(page, 1);

    // The hub asks whether the list is on screen before it raises a toast for new activity.
    _inbox->setVisibility(this, [this] { return isVisible() && app_navigation::appPageVisible(this); });
    // Connected before the first sync(), so no change of the inbox falls between the two.
    connect(_inbox, &ActivityInbox::changed, this, &ActivityScreen::sync);
    // The inbox remembers the chosen tab across visits. The currentChanged handler finds the new
    // index equal to the inbox's state, so restoring it does not reload.
    _tabs->setCurrentIndex(_inbox->onlyUnread() ? 1 : 0);
    restyle();
    sync();
    async::spawn(loadAfterFirstFrame());
}

ActivityScreen::~ActivityScreen() {
    // The visibility callback captures this screen, and the inbox can outlive it. Replacing it
    // with an empty one keeps the inbox from calling into a destroyed widget.
    if (_inbox) _inbox->setVisibility(this, {});
}

QCoro::Task<> ActivityScreen::loadAfterFirstFrame() {
    // The screen may be destroyed before the next turn. The test below therefore looks at self
    // first, as the other two conditions read members.
    QPointer self(this);
    co_await async::nextTurn();
    // Coming back to the page shows what the inbox kept; only a list never loaded is fetched.
    if (!self || !_inbox || _inbox->listLoaded()) co_return;
    co_await _inbox->reload();
}

void ActivityScreen::tabChosen(int index) {
    // QTabBar reports -1 for a click that hits no tab.
    if (!_inbox || index < 0) return;
    // Index 1 is "Unread", the second tab added, and asks for unread items only; index 0 asks for
    // all.
    async::spawn(_inbox->reload(index == 1));
}

// Takes a row of the filtered list. If the filter hides the model's row 0, shown row 0 is the
// model's row 1. Without an inbox the result is an empty object.
Json ActivityScreen::itemAt(int row) const {
    const QModelIndex source = _shown->mapToSource(_shown->index(row, 0));
    return _inbox ? _inbox->model()->item(source.row()) : Json::object();
}

void ActivityScreen::paintEvent(QPaintEvent *) {
    // The page's own background, from the theme in force now; it shows between the cards.
    QPainter(this).fillRect(rect(), theme::of(this).pageBackground);
}

void ActivityScreen::restyle() {
    const auto &t = theme::of(this);
    styleLabel(_count, t.text.headlineSmall.withWeight(700));
    styleLabel(_subtitle, t.text.bodyMedium.withColor(t.muted()));
    // Starts from the bar's current palette so that only the highlight colour changes.
    QPalette palette = _progress->palette();
    palette.setColor(QPalette::Highlight, accent());
    _progress->setPalette(palette);
    // Tabs underlined in the accent colour when selected.
    const QFont tabFont = theme::font(t.text.labelLarge.withSize(13).withWeight(600), theme::textScale(this));
    _tabs->setFont(tabFont);
    // Unselected tabs carry a transparent border of the same 2 px, so selecting one does not shift
    // its text. The selected rule comes after the hover rule, so a selected tab keeps the accent
    // colour under the pointer.
    _tabs->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; border-bottom: 2px solid "
                                        "transparent; padding: 7px 14px; margin-right: 4px; color: %1; }"
                                        "QTabBar::tab:hover { color: %2; }"
                                        "QTabBar::tab:selected { color: %3; border-bottom-color: %3; }")
                             .arg(t.muted().name(), t.color(t.colors.onSurface).name(), accent().name()));
}

bool ActivityScreen::event(QEvent *event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) {
        // The header's fonts carry the text scale, which no palette change announces: the scope
        // says when the theme or the scale changes.
        auto *scope = scope::provided<theme::ThemeScope>(this);
        // A move to another parent can bring another scope, or none. The old one is dropped first,
        // so a theme this page has left no longer restyles it.
        if (scope != _themeScope) {
            if (_themeScope) disconnect(_themeScope, nullptr, this, nullptr);
            _themeScope = scope;
            if (scope) connect(scope, &theme::ThemeScope::changed, this, &ActivityScreen::restyle);
        }
    }
    return QWidget::event(event);
}

void ActivityScreen::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

// Safe to repeat at any time: it derives each widget's state afresh from the inbox and _opening,
// so callers change the state first and then call it.
void ActivityScreen::sync() {
    if (!_inbox) return;
    const ActivityInbox &inbox = *_inbox;
    _refresh->setEnabled(!inbox.loading());
    _count->setText(headerText(inbox.unread()));
    // Any count other than 0 enables the button, unless a marking is already running.
    _markAll->setEnabled(inbox.unread() != 0 && !inbox.marking());
    const int tab = inbox.onlyUnread() ? 1 : 0;
    if (_tabs->currentIndex() != tab) _tabs->setCurrentIndex(tab);
    // open() also shows the bar, from the marking until the target it opened has finished.
    _progress->setVisible(inbox.loading() || _opening);
    _notice->setMessage(inbox.error());
    _staleButton->setVisible(inbox.listStale());
    syncList();
}

// The part of sync() that depends on the rows, kept apart so that the model's row signals can run
// it without touching the header.
void ActivityScreen::syncList() {
    if (!_inbox) return;
    const ActivityInbox &inbox = *_inbox;
    // Set before the rows are counted below, so the empty test sees the rows of the chosen tab.
    _shown->setOnlyUnread(inbox.onlyUnread());
    // Opening needs both flags clear. Marking stays possible while an item is open, as long as no
    // other marking runs.
    _list->setOpenEnabled(!_opening && !inbox.marking());
    _list->setMarkReadEnabled(!inbox.marking());

    _loadMore->setVisible(inbox.hasMore());
    _loadMore->setText(inbox.loadingMore() ? QStringLiteral("Loading\u2026") : QStringLiteral("Load more activity"));
    _loadMore->setEnabled(!inbox.loadingMore() && !inbox.loading());

    // No rows during a load or after an error does not count as empty: the list page stays, with
    // the progress bar or the notice above it.
    const bool empty = _shown->rowCount() == 0 && !inbox.loading() && inbox.error().isEmpty();
    if (empty) {
        const QString title =
            inbox.onlyUnread() ? QStringLiteral("No unread activity") : QStringLiteral("Your updates will appear here");
        // The title is given only at construction, so a new empty state is made when the tab
        // changes the wording, and otherwise the present one is reused.
        if (!_empty || _emptyTitle != title) {
            if (_empty) _empty->deleteLater();
            _empty = new EmptyState(title, QStringLiteral("Approval requests, mentions and other workspace updates."),
                                    icons::kBell, false, nullptr, _emptyPage);
            _empty->setObjectName(QStringLiteral("activityEmpty"));
            _emptyPage->layout()->addWidget(_empty);
            _emptyTitle = title;
        }
        _body->setCurrentWidget(_emptyPage);
    } else {
        _body->setCurrentIndex(0);
    }
}

// With an id, marks that one item; the "mark all" button passes none.
QCoro::Task<> ActivityScreen::markRead(std::optional<int64_t> id) {
    if (!_inbox) co_return;
    QPointer self(this);
    try {
        co_await _inbox->markRead(id);
    } catch (...) {
        // An error is shown only if the page is still there; otherwise it is dropped.
        if (self) theme::showError(this, std::current_exception());
    }
}

QCoro::Task<> ActivityScreen::open(Json item) {
    // The list is switched off in these states too, but this test also stops a call that was
    // already on its way.
    if (_opening || !_inbox || _inbox->marking()) co_return;
    QPointer self(this);
    // Set before the first suspension, so a second call returns at the test above.
    _opening = true;
    sync();
    try {
        // A failed marking throws past everything below: the error is shown and nothing opens. An
        // item already read skips the request.
        if (!activity::isRead(item)) co_await _inbox->markRead(api::numberOf(JsonValues(item).value("id")));
        // Nothing opens for a page that has gone meanwhile.
        if (self && _session) {
            Session &session = *_session;
            // The item is dressed as a notification payload so that NotificationTarget::parse()
            // can choose where it leads. The workspace and user come from the current session and
            // replace any such fields in the item.
            Json payload = api::object(item);
            payload["type"] = "erp_notification";
            payload["workspace_id"] = JsonValues(session.me()).value("workspace_id");
            payload["to_user_id"] = session.userId();
            const auto target = NotificationTarget::parse(payload);
            // A target within Activity has no page of its own and shows the modal; others go to
            // the callback. An item without a target opens nothing.
            if (target && target->app() == QStringLiteral("activity")) {
                co_await activity::showActivityDetail(this, session, item);
            } else if (target && _onOpen) {
                co_await _onOpen(*target);
            }
        }
    } catch (...) {
        if (self) theme::showError(this, std::current_exception());
    }
    // Reached after success and failure alike, since the handler swallows the exception; otherwise
    // the rows would stay switched off. The page may have been closed during the waits, and then
    // there is no flag left to reset.
    if (!self) co_return;
    _opening = false;
    sync();
}
