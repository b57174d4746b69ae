/*
 * Shows the conversation list with its header, search field, shortcuts, filter tabs and row menu,
 * in a wide desktop layout or a narrow phone one. Conversations come from the ConversationInbox
 * model, pass through the filter model and are drawn by the row delegate in ConversationListView,
 * which turns mouse, keyboard and accessibility input into signals. ConversationInboxView answers
 * those signals through optional hooks from its owner, or by running a row action on the inbox.
 * Change notices from the data sources lead to refresh(), which reads the shown state afresh. The
 * welcome pane at the end stands on its own.
 */
#include "features/chat/conversation_inbox_view.h"

#include "core/account/module_descriptor.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_presence.h"
#include "core/chat/chat_search.h"
#include "core/chat/conversation_filter_model.h"
#include "core/workspace/app_hub.h"
#include "features/chat/chat_search_results.h"
#include "features/chat/conversation_row_delegate.h"
#include "features/home/home_screen.h"
#include "features/people/groups.h"
#include "ui/accessibility.h"
#include "ui/accessible_list_row.h"
#include "ui/avatar.h"
#include "ui/brand_icon.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>

namespace {

using conversation_inbox::Filter;
using Model = ConversationListModel;

// Row pictures are decoded at twice the largest avatar, for sharp edges on high-density screens.
constexpr int kPictureSide = 96;

// The given alpha replaces the one kAccent carries, so the default is fully opaque.
QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(conversation_row::kAccent);
    color.setAlphaF(alpha);
    return color;
}

// A pill button of the phone's social shortcuts.
class PillButton : public OrvelButton {
public:
    PillButton(char32_t icon, const QString &label, QWidget *parent) : OrvelButton(Kind::Outlined, label, parent) {
        setGlyph(icon, 16);
    }
};

// The phone header's account button: the user's avatar.
class AvatarButton : public QAbstractButton {
public:
    AvatarButton(const Json &user, QWidget *parent) : QAbstractButton(parent) {
        setToolTip(QStringLiteral("Switch workspace"));
        setAccessibleName(toolTip());
        setCursor(Qt::PointingHandCursor);
        const JsonValues values(user);
        auto *avatar = new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 30}, this);
        // The avatar lies over the button, so it lets the mouse through and leaves hover and
        // clicks to the button itself.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->addWidget(avatar);
    }

protected:
    // QAbstractButton leaves painting to its subclasses; here the child avatar is the whole
    // picture, so there is nothing to draw.
    void paintEvent(QPaintEvent *) override {}
};

// Has the signature of the confirm hook, so rowAction() can call either one the same way. It is
// not a coroutine itself but hands on the task of the chat's own confirmation.
QCoro::Task<bool> askToLeave(QWidget *context, QString title, QString message, QString confirmLabel) {
    return chat_groups::confirmChatAction(context, std::move(title), std::move(message), std::move(confirmLabel));
}

// ---- Accessibility of the list: one item per row, named by the row's accessible text role, whose
// press action opens the conversation.

class InboxRowAccessible : public AccessibleListRow<ConversationListView> {
public:
    using AccessibleListRow::AccessibleListRow;

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) return _index.data(Qt::AccessibleTextRole).toString();
        if (kind == QAccessible::Description) {
            // The presence dot, in words: "Online", "Away", or whatever the workspace says.
            QString description = _index.data(Qt::AccessibleDescriptionRole).toString();
            const QString presence = _view->presenceOf ? chat_presence::presenceLabel(_view->presenceOf(_index)) : QString();
            // The comma goes in only between two non-empty parts: "Muted" with "Online" gives
            // "Muted, Online", while an empty description gives just "Online".
            if (!presence.isEmpty()) description += (description.isEmpty() ? QString() : QStringLiteral(", ")) + presence;
            return description;
        }
        return {};
    }
    QAccessible::State state() const override {
        QAccessible::State state = rowState();
        if (state.invalid) return state;
        state.selectable = true;
        // The list runs with Qt's selection switched off, so "selected" is taken from isOpenRow:
        // the conversation open beside the list, not the row the keyboard is on.
        state.selected = _view->isOpenRow && _view->isOpenRow(_index);
        return state;
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction(), setFocusAction()}; }
    // Actions go through the list's own entry points and end in the same signals as a click or a
    // key. The row may have gone since the item was handed out, so validity is tested before the
    // index is used.
    void doAction(const QString &name) override {
        if (!isValid()) return;
        if (name == pressAction()) {
            _view->activateRow(_index);
        } else if (name == showMenuAction()) {
            // No pointer is involved, so the menu opens at the centre of the row, as it does for
            // the keyboard's menu key.
            _view->requestMenu(_index, _view->viewport()->mapToGlobal(_view->visualRect(_index).center()));
        } else if (name == setFocusAction()) {
            _view->setFocus(Qt::OtherFocusReason);
            // Focus alone stays with the list as a whole; making the row current is what lets
            // Enter, Space and the arrow keys start from it.
            _view->setCurrentIndex(_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

};

} // namespace

// ---- The inbox's buttons ----

void InboxKeyButton::keyPressEvent(QKeyEvent *event) {
    // Whatever clickOnEnter does not take goes on to QAbstractButton, which handles Space itself.
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

InboxFilterTab::InboxFilterTab(const QString &label, QWidget *parent) : InboxKeyButton(parent) {
    setText(label);
    setCheckable(true);
    // The tabs do not exclude one another through Qt. A click toggles the tab, then setFilter()
    // calls refresh(), which sets the checked state of the whole row from the filter model, the
    // one place that knows the selection.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label);
}

// The weight follows the parameter and not isChecked(), because sizeHint() asks for the selected
// weight whatever the tab's state is.
QFont InboxFilterTab::labelFont(bool selected) const {
    const auto &t = theme::of(this);
    return theme::font(t.text.labelLarge.withSize(13).withWeight(selected ? 600 : 400), theme::textScale(this));
}

QSize InboxFilterTab::sizeHint() const {
    // Measured at the selected weight, so that a label has its room whether selected or not and
    // the bar does not shift when the selection moves.
    const QFontMetrics metrics(labelFont(true));
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 12};
}

void InboxFilterTab::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const auto &t = theme::of(this);
    QFont font = labelFont(isChecked());
    font.setUnderline(isChecked());
    painter.setFont(font);
    painter.setPen(isChecked() ? accent() : t.muted());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(t.color(t.colors.primary), 1, Qt::DotLine));
        // A one pixel outline drawn on the full rectangle would put its right and bottom edges
        // just outside the widget, hence the rectangle one pixel smaller.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

InboxShortcutTile::InboxShortcutTile(char32_t icon, QColor phoneColor, const QString &label, bool wide, QWidget *parent)
    : InboxKeyButton(parent), _wide(wide) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // The label's length has no say in the width: with equal stretch in the row the tiles come out
    // equally wide, and a label that does not fit is shrunk or elided when painted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // On the desktop the icon starts without a colour of its own, and restyle() at the end of the
    // constructor gives it the muted one. On the phone phoneColor stays for good.
    _icon = new IconView(icon, kIconSize, wide ? std::nullopt : std::optional(phoneColor), this);
    _badge = new CornerBadge(_icon, this);
    _badge->setObjectName(QStringLiteral("shortcut-badge-") + label);
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ten pixels more than the badge needs. resizeEvent() shares them out: a badge 26 high makes
    // the tile 36, its top lands at (36 - 26) / 2 - 2 = 3, and 7 pixels remain below it.
    setFixedHeight(_badge->sizeHint().height() + 10);
    restyle();
}

// The choice depends on the room left at this moment, so the font can change when the tile is
// resized or a count appears. The desktop goes from 12 to 11, the phone from 12.5 to 11.5. The
// smaller size is used even when it does not fit either; shownLabel() then elides the text.
QFont InboxShortcutTile::labelFont() const {
    // The label's size, one pixel smaller when that lets the whole label show.
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const qreal size = _wide ? 12 : 12.5;
    const QFont regular = theme::font(t.text.labelLarge.withSize(size), scale);
    if (QFontMetrics(regular).horizontalAdvance(text()) <= labelRoom().width()) return regular;
    return theme::font(t.text.labelLarge.withSize(size - 1), scale);
}

QRect InboxShortcutTile::labelRoom() const {
    // The count hangs over the icon's top right corner: only a shown count keeps the label off it.
    int left = kPadding + kIconSize + kGap;
    // The count's geometry is relative to _badge, so the badge's own left edge is added. With
    // _badge at 8 and the count ending at 24 inside it, the label starts at 8 + 24 + 3 = 35 or
    // further right.
    if (_badge->badgeShown()) left = qMax(left, _badge->geometry().left() + _badge->badge()->geometry().right() + 3);
    // In a tile narrower than its icon and padding the room is zero wide, never negative.
    return QRect(left, 0, qMax(0, width() - left - kEndPadding), height());
}

QString InboxShortcutTile::shownLabel() const {
    return QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, labelRoom().width());
}

void InboxShortcutTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = theme::of(this);
    QColor fill = t.isDark() ? QColor(255, 255, 255, 12) : QColor(0, 0, 0, 8);
    // Hover and press double the faint fill: alpha 12 becomes 24 on a dark theme, 8 becomes 16 on
    // a light one.
    if (underMouse() || isDown()) fill.setAlpha(fill.alpha() * 2);
    painter.setPen(hasFocus() ? QPen(t.color(t.colors.primary), 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    // The half pixel inset puts the one pixel focus outline on pixel centres, so that it stays
    // sharp under antialiasing and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setFont(labelFont());
    painter.setPen(t.color(t.colors.onSurface));
    painter.drawText(labelRoom(), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}

void InboxShortcutTile::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const QSize size = _badge->sizeHint();
    // The badge is in no layout and is placed by hand here. labelRoom() reads this geometry, so
    // the two must agree on kPadding as the left edge.
    _badge->setGeometry(QRect(QPoint(kPadding, (height() - size.height()) / 2 - 2), size));
}

void InboxShortcutTile::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QAbstractButton::changeEvent(event);
}

void InboxShortcutTile::restyle() {
    // On the desktop the icons take the muted text colour rather than the tile's own.
    if (_wide) _icon->setColor(theme::of(this).muted());
    // Needed in both layouts, as paintEvent() takes its fill and text colours from the theme each
    // time.
    update();
}

// ---- ConversationListView ----

ConversationListView::ConversationListView(ConversationRowDelegate *delegate, QWidget *parent)
    : QListView(parent), _delegate(delegate), _longPress(new QTimer(this)) {
    AccessibleList<ConversationListView, InboxRowAccessible>::install();
    // setItemDelegate() does not take ownership, so the list adopts the delegate here and deletes
    // it with itself.
    _delegate->setParent(this);
    setItemDelegate(_delegate);
    // The view measures one row and uses that height for the rest, so the delegate must give all
    // rows the same height.
    setUniformItemSizes(true);
    // Nothing gets selected, but the current index still moves with clicks and arrow keys, and
    // keyPressEvent() relies on it. The open conversation is marked by the delegate's tint
    // instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Conversations"));
    _longPress->setSingleShot(true);
    _longPress->setInterval(500);
    // Half a second on a row asks for its menu. The flag tells the release that follows not to
    // open the row as well. The missing position makes rowMenu() choose one itself, and a row that
    // vanished while held asks for nothing.
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (!_pressed.isValid()) return;
        _longPressed = true;
        Q_EMIT menuRequested(_pressed, std::nullopt);
    });
}

ConversationListView::~ConversationListView() = default;

void ConversationListView::setModel(QAbstractItemModel *model) {
    QListView::setModel(model);
    // Row items are numbered by row: any change of the rows makes them anew.
    _rowAccessibles.follow(model, this);
}

QAccessibleInterface *ConversationListView::rowAccessible(int row) const {
    return _rowAccessibles.at<InboxRowAccessible>(this, row);
}

// The entry point for accessibility; an invalid index is dropped, so receivers of rowActivated can
// count on a real row. requestMenu() keeps the same rule for the menu.
void ConversationListView::activateRow(const QModelIndex &index) {
    if (index.isValid()) Q_EMIT rowActivated(index);
}

void ConversationListView::requestMenu(const QModelIndex &index, std::optional<QPoint> globalPosition) {
    if (index.isValid()) Q_EMIT menuRequested(index, globalPosition);
}

void ConversationListView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = indexAt(event->position().toPoint());
        _pressAt = event->position().toPoint();
        // Each left press starts afresh; a flag left over from an earlier long press would
        // otherwise swallow this click.
        _longPressed = false;
        if (_pressed.isValid()) _longPress->start();
    }
    QListView::mousePressEvent(event);
}

void ConversationListView::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go within the half second turns the press into an ordinary click, so the timer must
    // not fire afterwards.
    _longPress->stop();
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || _longPressed) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Pressing on one row and releasing on another, or on empty space, counts as no click.
    if (!index.isValid() || index != _pressed) return;
    // One press opens at most one thing: a further release without a new press on a row no longer
    // matches.
    _pressed = QPersistentModelIndex();
    const QRect leading = _delegate->leadingRect(visualRect(index));
    // Both ends of the click must lie in the avatar's area. A press on the avatar released over
    // the row's text opens the conversation, not the profile.
    if (leading.contains(_pressAt) && leading.contains(at)) Q_EMIT avatarActivated(index);
    else Q_EMIT rowActivated(index);
}

void ConversationListView::contextMenuEvent(QContextMenuEvent *event) {
    // Accepted before any row is looked up, so a right click on empty space does not travel on to
    // a parent's menu either.
    event->accept();
    // From the keyboard the menu is the current row's, shown at the row.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) Q_EMIT menuRequested(current, viewport()->mapToGlobal(visualRect(current).center()));
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) Q_EMIT menuRequested(index, event->globalPos());
}

void ConversationListView::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        event->accept();
        // A held key is swallowed while it repeats, so the conversation opens once. Without a
        // current row the key falls through to QListView.
        if (!event->isAutoRepeat()) Q_EMIT rowActivated(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- ConversationInboxView ----

ConversationInboxView::ConversationInboxView(Session &session, ConversationInboxHooks hooks, bool wide, QWidget *parent)
    : QWidget(parent), _session(&session), _hooks(std::move(hooks)), _wide(wide) {
    setObjectName(QStringLiteral("conversationInbox"));
    _pictures = new ImageCache(kPictureSide, nullptr, this);
    _inbox = new ConversationInbox(session, this);
    // The model asks for a picture by address. An empty variant means there is none yet; when the
    // cache reports it loaded, pictureArrived tells the model. The cache and the inbox are
    // separate children of this view, so the callback holds the cache weakly for the time when it
    // has gone first.
    _inbox->model().setPictureSource([pictures = QPointer(_pictures)](const QString &address) -> QVariant {
        if (!pictures) return {};
        const QImage picture = pictures->image(address);
        return picture.isNull() ? QVariant() : QVariant(picture);
    });
    connect(_pictures, &ImageCache::loaded, &_inbox->model(), &ConversationListModel::pictureArrived);
    _shown = new ConversationFilterModel(_inbox->model(), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The three parts stack from top to bottom. buildBody() needs _shown from above, and refresh()
    // touches widgets from all three, so it runs only at the end of the constructor.
    buildHeader(column);
    buildSearchBlock(column);
    buildBody(column);

    _tintAnimation = new QVariantAnimation(this);
    _tintAnimation->setDuration(200);
    _tintAnimation->setStartValue(0.0);
    _tintAnimation->setEndValue(1.0);
    // Only the newly selected and the previously selected row change colour, so each step of the
    // fade repaints just these two.
    connect(_tintAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _tint = value.toReal();
        updateRow(_selectedId);
        updateRow(_previousId);
    });

    connect(_inbox, &Notifier::changed, this, &ConversationInboxView::refresh);
    connect(_inbox, &ConversationInbox::left, this, &ConversationInboxView::conversationLeft);
    connect(&approvals::pending(session), &Notifier::changed, this, &ConversationInboxView::refresh);
    // Only the phone's header has the activity bell, so the desktop need not follow the activity
    // inbox.
    if (!_wide) connect(&ActivityInbox::of(session), &Notifier::changed, this, &ConversationInboxView::refresh);
    refresh();
}

ConversationInboxView::~ConversationInboxView() {
    // The list goes before the models it shows.
    delete _body;
    // These pointed into the body just deleted. updateRow() and setPresenceSource() test _list,
    // and eventFilter() tests _chatSearchResults, so they must read null while the rest is taken
    // down.
    _body = nullptr;
    _list = nullptr;
    _chatSearchResults = nullptr;
    if (_chatSearch) _chatSearch->dispose();
}

void ConversationInboxView::buildHeader(QVBoxLayout *column) {
    const auto &t = theme::of(this);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("inboxHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(_wide ? 16 : 12, _wide ? 14 : 8, _wide ? 8 : 4, 6);
    row->setSpacing(8);
    if (!_wide) {
        auto *account = new AvatarButton(_session->user(), header);
        account->setObjectName(QStringLiteral("mobileAccountButton"));
        // Hooks are optional and tested at the click, so without one the button does nothing. The
        // button goes along with the call.
        connect(account, &QAbstractButton::clicked, this, [this, account] {
            if (_hooks.accounts) _hooks.accounts(account);
        });
        row->addWidget(account);
    }
    auto *title = new QLabel(_wide ? QStringLiteral("Messages") : QStringLiteral("Chat"), header);
    title->setObjectName(QStringLiteral("inboxTitle"));
    title->setFont(theme::font(t.text.titleLarge.withSize(_wide ? 18 : 20).withWeight(700), theme::textScale(this)));
    // The stretch gives the title all spare width and pushes the buttons to the right edge.
    row->addWidget(title, 1);
    if (!_wide) {
        auto *bell = new IconButton(icons::kBell, QStringLiteral("Activity"), header);
        connect(bell, &QAbstractButton::clicked, this, [this] {
            if (_hooks.activity) _hooks.activity();
        });
        // The badge wraps the bell, so the badge and not the bell goes into the row. It is made
        // only on the phone, which is why refresh() tests it before use.
        _activityBadge = new CornerBadge(bell, header);
        _activityBadge->setObjectName(QStringLiteral("mobileActivityButton"));
        row->addWidget(_activityBadge);
    }
    auto *add = new IconButton(icons::kAdd, QStringLiteral("New conversation"), header);
    add->setObjectName(QStringLiteral("newConversation"));
    if (!_wide) add->setColor(accent());
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (_hooks.people) _hooks.people();
    });
    row->addWidget(add);
    column->addWidget(header);
}

void ConversationInboxView::buildSearchBlock(QVBoxLayout *column) {
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("chat-collapsing-header"));
    auto *inner = new QVBoxLayout(block);
    inner->setContentsMargins(_wide ? 12 : 12, 4, _wide ? 12 : 12, 6);
    inner->setSpacing(8);

    _clear = new IconButton(icons::kClose, QStringLiteral("Clear search"));
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setIconSize(16);
    _clear->setVisible(false);
    connect(_clear, &QAbstractButton::clicked, this, &ConversationInboxView::clearSearch);
    _search = new OrvelInput({.label = QStringLiteral("Search Orvel"),
                              .hint = QStringLiteral("Search Orvel"),
                              .showLabel = false,
                              .showCounter = false,
                              .prefixIcon = icons::kSearch,
                              .suffix = _clear},
                             block);
    _search->setObjectName(QStringLiteral("global-chat-search"));
    // Escape and Arrow Down are caught in the line edit itself, before it handles them; see
    // eventFilter().
    _search->lineEdit()->installEventFilter(this);
    connect(_search, &OrvelInput::textChanged, this, &ConversationInboxView::searchEdited);
    inner->addWidget(_search);

    // Everything that makes way for a search sits under this one widget, so showSearchState()
    // hides it in a single step.
    _shortcuts = new QWidget(block);
    _shortcuts->setObjectName(QStringLiteral("inboxShortcuts"));
    auto *shortcutColumn = new QVBoxLayout(_shortcuts);
    shortcutColumn->setContentsMargins(0, 0, 0, 0);
    shortcutColumn->setSpacing(8);
    if (!_wide) {
        // The phone's social shortcuts: the moments and discussions apps this account may use.
        auto *social = new QWidget(_shortcuts);
        auto *socialRow = new QHBoxLayout(social);
        socialRow->setContentsMargins(0, 0, 0, 0);
        socialRow->setSpacing(8);
        int shown = 0;
        for (const WorkspaceApp &app : app_hub::catalogue()) {
            if (app.id != QLatin1String("moments") && app.id != QLatin1String("discussions")) continue;
            if (!app.allowed(_session->me())) continue;
            auto *pill = new PillButton(app.id == QLatin1String("moments") ? icons::kMoments : icons::kChat, app.title,
                                        social);
            pill->setObjectName(QStringLiteral("chat-shortcut-") + app.id);
            // The id is copied into the handler, because app is a loop reference that does not
            // last until the click.
            connect(pill, &QAbstractButton::clicked, this, [this, id = app.id] {
                if (_hooks.openApp) _hooks.openApp(id);
            });
            socialRow->addWidget(pill);
            ++shown;
        }
        socialRow->addStretch();
        // An empty row would still cost the column its 8 pixels of spacing, so it is dropped when
        // the account may use neither app.
        if (shown > 0) shortcutColumn->addWidget(social);
        else delete social;
    }
    auto *tiles = new QWidget(_shortcuts);
    auto *tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(4);
    // The hook is passed as a pointer to a member of the hooks, so one handler serves all tiles
    // and looks in _hooks at the time of the click. A hook that is not set is skipped.
    const auto addTile = [&](char32_t icon, QRgb color, const QString &label, std::function<void()> ConversationInboxHooks::*hook) {
        auto *tile = new InboxShortcutTile(icon, QColor::fromRgba(color), label, _wide, tiles);
        connect(tile, &QAbstractButton::clicked, this, [this, hook] {
            if (_hooks.*hook) (_hooks.*hook)();
        });
        tileRow->addWidget(tile, 1);
        return tile;
    };
    addTile(icons::kContacts, 0xFF3268C6, QStringLiteral("Contacts"), &ConversationInboxHooks::people);
    addTile(icons::kBookmark, 0xFFB58028, QStringLiteral("Saved"), &ConversationInboxHooks::saved);
    // Only this tile's badge is kept, because refresh() sets a count on no other tile.
    _approvalsBadge = addTile(icons::kApproval, 0xFF28867B, QStringLiteral("Approvals"), &ConversationInboxHooks::approvals)
                          ->badge();
    shortcutColumn->addWidget(tiles);
    inner->addWidget(_shortcuts);
    column->addWidget(block);
}

void ConversationInboxView::buildBody(QVBoxLayout *column) {
    // Two stacks are nested: this one switches between the inbox page and the search results, and
    // _listOrEmpty inside the inbox page between the rows and the two empty states.
    _body = new QStackedWidget(this);
    _inboxPage = new QWidget(_body);
    auto *page = new QVBoxLayout(_inboxPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    _filterBar = new QWidget(_inboxPage);
    _filterBar->setObjectName(QStringLiteral("inboxFilters"));
    auto *filters = new QHBoxLayout(_filterBar);
    filters->setContentsMargins(_wide ? 14 : 14, 0, 14, 4);
    filters->setSpacing(14);
    // The tabs are stored in the order of kFilters, while refresh() finds the selected one by the
    // filter's numeric value. That order therefore has to match the enum's.
    for (const Filter filter : conversation_inbox::kFilters) {
        const QString label = conversation_inbox::filterLabel(filter);
        auto *tab = new InboxFilterTab(label, _filterBar);
        tab->setObjectName(QStringLiteral("filter-") + label);
        connect(tab, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        filters->addWidget(tab);
        _filterTabs.push_back(tab);
    }
    filters->addStretch();
    page->addWidget(_filterBar);

    QPointer<ConversationInbox> inbox(_inbox);
    // The notice's action starts a new reload. It holds the inbox weakly, since the notice and the
    // inbox are destroyed separately.
    _error = new Notice(QString(), [inbox] {
        if (inbox) inbox->startReload();
    }, QMargins(10, 4, 10, 4), _inboxPage);
    _error->setObjectName(QStringLiteral("inboxError"));
    page->addWidget(_error);
    _offline = new Notice(QString(), {}, QMargins(10, 4, 10, 4), _inboxPage);
    _offline->setObjectName(QStringLiteral("inboxOffline"));
    page->addWidget(_offline);
    _progress = busyLine(_inboxPage);
    _progress->setObjectName(QStringLiteral("inboxProgress"));
    page->addWidget(_progress);

    _listOrEmpty = new QStackedWidget(_inboxPage);
    QPointer<ConversationInboxView> self(this);
    // The delegate is made without a parent and adopted by the list. Its callbacks run during
    // painting and read the view's state at that moment, so a new selection or presence source
    // needs only a repaint. Once the view is gone they answer with no presence and no tint.
    auto *delegate = new ConversationRowDelegate(
        {.wide = _wide,
         .presence = [self](const QModelIndex &index) -> std::optional<QString> {
             if (!self || !self->_hooks.presenceFor) return std::nullopt;
             return self->_hooks.presenceFor(self->conversationAt(index));
         },
         .tint = [self](const QModelIndex &index) { return self ? self->tintOf(index) : 0.0; }});
    _list = new ConversationListView(delegate, _listOrEmpty);
    _list->setObjectName(QStringLiteral("inboxList"));
    _list->setModel(_shown);
    // The same answer the delegate gets for painting, here for the row's spoken description; keep
    // the two in step.
    _list->presenceOf = [self](const QModelIndex &index) -> std::optional<QString> {
        if (!self || !self->_hooks.presenceFor) return std::nullopt;
        return self->_hooks.presenceFor(self->conversationAt(index));
    };
    // Only the wide layout has a conversation open beside the list, so on the phone no row counts
    // as open.
    _list->isOpenRow = [self](const QModelIndex &index) {
        return self && self->_wide && self->_selectedId && index.data(Model::IdRole).toLongLong() == *self->_selectedId;
    };
    connect(_list, &ConversationListView::rowActivated, this, &ConversationInboxView::rowTapped);
    connect(_list, &ConversationListView::avatarActivated, this, &ConversationInboxView::avatarTapped);
    // The conversation is copied out of the model before the menu opens. The menu waits for the
    // user, and the index could be stale by the time a choice is made.
    connect(_list, &ConversationListView::menuRequested, this,
            [this](const QModelIndex &index, std::optional<QPoint> at) { async::spawn(rowMenu(conversationAt(index), at)); });
    _listOrEmpty->addWidget(_list);
    _noConversations = new EmptyState(QStringLiteral("No conversations"), QStringLiteral("Start a conversation with a teammate."),
                                      icons::kChat, false, nullptr, _listOrEmpty);
    _noMatches = new EmptyState(QStringLiteral("No matching conversations"), QStringLiteral("Try a different search or filter."),
                                icons::kChat, false, nullptr, _listOrEmpty);
    _listOrEmpty->addWidget(_noConversations);
    _listOrEmpty->addWidget(_noMatches);
    page->addWidget(_listOrEmpty, 1);
    _body->addWidget(_inboxPage);
    // Rows come and go with the data and the filter; the empty state follows them.
    const auto follow = [this] { showListOrEmpty(); };
    connect(_shown, &QAbstractItemModel::rowsInserted, this, follow);
    connect(_shown, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(_shown, &QAbstractItemModel::modelReset, this, follow);
    connect(_shown, &QAbstractItemModel::layoutChanged, this, follow);

    // The results pane: the owner's, else the account's chat search (hits open here).
    if (_hooks.searchResults) {
        // With the owner's pane _chatSearch stays null, and what is typed leaves only through the
        // searchChanged hook.
        _results = _hooks.searchResults(_body);
    } else {
        _chatSearch = new ChatSearchController(*_session, std::nullopt, this);
        QPointer<ConversationInboxView> view(this);
        _results = _chatSearchResults = new ChatSearchResults(*_chatSearch, [view](const ChatSearchDestination &hit) {
            if (view) view->openSearchHit(hit.conversation, hit.messageId, hit.parentMessageId);
        }, _body);
    }
    // A pane that brings its own object name keeps it.
    _results->setObjectName(_results->objectName().isEmpty() ? QStringLiteral("searchResults") : _results->objectName());
    _body->addWidget(_results);
    column->addWidget(_body, 1);
}

// Null while the search results or the rows are showing.
EmptyState *ConversationInboxView::emptyState() const {
    if (_body->currentWidget() != _inboxPage || _listOrEmpty->currentWidget() == _list) return nullptr;
    return qobject_cast<EmptyState *>(_listOrEmpty->currentWidget());
}

ConversationInboxView::Filter ConversationInboxView::filter() const { return _shown->filter(); }

void ConversationInboxView::setFilter(Filter filter) {
    _shown->setFilter(filter);
    refresh(); // also keeps the tab checked after a click on the selected one
}

QString ConversationInboxView::searchText() const { return _search->text(); }

void ConversationInboxView::setSearchText(const QString &text) { _search->setText(text); }

void ConversationInboxView::searchEdited(const QString &text) {
    if (_hooks.searchChanged) _hooks.searchChanged(text);
    if (_chatSearch) _chatSearch->setQuery(text);
    // The hook and the search get the text as typed, but the page follows the trimmed text. Typing
    // two spaces shows the clear button, since the field is not empty, yet leaves the inbox and
    // its shortcuts in place.
    _query = text.trimmed();
    showSearchState();
}

void ConversationInboxView::clearSearch() {
    // When this changes the text, searchEdited() runs through textChanged and empties _query, so
    // the function ends at the next test.
    _search->setText(QString());
    if (_query.isEmpty()) return;
    // The field was already empty in text but the query not (cannot happen through typing).
    _query.clear();
    if (_hooks.searchChanged) _hooks.searchChanged(QString());
    if (_chatSearch) _chatSearch->setQuery(QString());
    showSearchState();
}

void ConversationInboxView::showSearchState() {
    _clear->setVisible(!_search->text().isEmpty());
    _shortcuts->setVisible(_query.isEmpty());
    _body->setCurrentWidget(_query.isEmpty() ? _inboxPage : _results);
}

bool ConversationInboxView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _search->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // With an empty or blank query Escape is not taken, so it keeps its usual meaning in the
        // window around the inbox.
        if (key->key() == Qt::Key_Escape && !_query.isEmpty()) {
            clearSearch();
            key->accept();
            return true;
        }
        // Arrow Down goes from the field into the hits.
        if (key->key() == Qt::Key_Down && !_query.isEmpty() && _chatSearchResults && _chatSearchResults->focusResults()) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationInboxView::setPresenceSource(std::function<std::optional<QString>(const Json &conversation)> presenceFor) {
    // The delegate and the list look the hook up through the view on each call, so replacing it
    // here reaches both, and a repaint shows the result.
    _hooks.presenceFor = std::move(presenceFor);
    if (_list) _list->viewport()->update();
}

void ConversationInboxView::setSelectedId(std::optional<int64_t> id) {
    if (_selectedId == id) return;
    // The old selection is remembered so that its row can fade out while the new one fades in.
    // With no new id, only the fade out is seen.
    _previousId = _selectedId;
    _selectedId = id;
    // The phone keeps the id but tints no rows, so there is nothing to animate.
    if (!_wide) return;
    _tintAnimation->stop();
    _tint = 0;
    _tintAnimation->start();
}

// The two rows cross over: with _tint at 0.25 the selected row is drawn at 0.25 and the previous
// one at 0.75. When the animation ends they stand at 1 and 0, and any other row is at 0
// throughout.
qreal ConversationInboxView::tintOf(const QModelIndex &index) const {
    if (!_wide) return 0;
    const int64_t id = index.data(Model::IdRole).toLongLong();
    if (_selectedId && id == *_selectedId) return _tint;
    if (_previousId && id == *_previousId && _tintAnimation->state() == QAbstractAnimation::Running) return 1 - _tint;
    return 0;
}

void ConversationInboxView::updateRow(std::optional<int64_t> id) {
    if (!id || !_list) return;
    // A conversation that is not loaded, or that the filter hides, has no index and needs no
    // repaint.
    if (const QModelIndex index = indexOf(*id); index.isValid()) _list->update(index);
}

QModelIndex ConversationInboxView::indexOf(int64_t id) const {
    const std::optional<int> row = _inbox->model().rowOf(id);
    if (!row) return {};
    // The model's row becomes an index of the filter model, the one the list shows. It is invalid
    // when the current filter leaves the conversation out.
    return _shown->mapFromSource(_inbox->model().index(*row));
}

Json ConversationInboxView::conversationAt(const QModelIndex &index) const {
    // Takes indexes of the filter model and of the inbox model alike. Only the former may be
    // passed to mapToSource(), so the index's own model decides. An invalid index yields an empty
    // object rather than null, which callers can read fields from.
    const QModelIndex source = index.model() == _shown ? _shown->mapToSource(index) : index;
    if (!source.isValid()) return Json::object();
    return _inbox->model().conversation(source.row());
}

// The whole loaded inbox, whatever the filter; rows() gives only what passes it, in the order
// shown.
Json ConversationInboxView::conversations() const {
    Json all = Json::array();
    const ConversationListModel &model = _inbox->model();
    for (int row = 0; row < model.rowCount(); ++row) all.push_back(model.conversation(row));
    return all;
}

Json ConversationInboxView::rows() const {
    Json shown = Json::array();
    for (int row = 0; row < _shown->rowCount(); ++row) shown.push_back(conversationAt(_shown->index(row, 0)));
    return shown;
}

const QSet<int64_t> &ConversationInboxView::running() const { return _inbox->running(); }

void ConversationInboxView::refresh() {
    // A change notice can still arrive once the session is closed, when its counts are no longer
    // to be asked for.
    if (!_session || _session->isClosed()) return;
    const Filter current = _shown->filter();
    for (size_t i = 0; i < _filterTabs.size(); ++i) {
        // The filter's numeric value is the tab's position: value 2 checks the third tab and
        // unchecks the others.
        static_cast<QAbstractButton *>(_filterTabs[i])->setChecked(static_cast<size_t>(current) == i);
        _filterTabs[i]->update();
    }
    _approvalsBadge->setCount(approvals::pendingCount(*_session));
    _approvalsBadge->parentWidget()->update(); // a count takes room from the tile's label
    if (_activityBadge) {
        _activityBadge->setCount(
            home::activityBadge(module_descriptor::ridingCount(*_session), ActivityInbox::of(*_session).unread()));
    }
    _error->setMessage(_inbox->error());
    _offline->setMessage(_inbox->offline() ? QStringLiteral("Offline · Showing saved conversations") : QString());
    _progress->setVisible(_inbox->loading());
    showListOrEmpty();
    // What the rows show from outside the model (presence) may have changed.
    _list->viewport()->update();
    showSearchState();
}

void ConversationInboxView::showListOrEmpty() {
    // While a load is running an empty list stays an empty list, so "No conversations" does not
    // flash up before the first rows arrive. Once loading ends, an empty result under any filter
    // but "all" is reported as a matter of matching.
    if (_shown->rowCount() == 0 && !_inbox->loading()) {
        _listOrEmpty->setCurrentWidget(_shown->filter() == Filter::all ? _noConversations : _noMatches);
    } else {
        _listOrEmpty->setCurrentWidget(_list);
    }
}

void ConversationInboxView::rowTapped(const QModelIndex &index) {
    // Neither a message nor a thread is named, unlike for a search hit: the conversation is opened
    // as a whole.
    if (_hooks.openChat) _hooks.openChat(conversationAt(index), std::nullopt, std::nullopt);
}

void ConversationInboxView::avatarTapped(const QModelIndex &index) {
    // Only a conversation with a peer can lead to a profile. Without one, or without the
    // openProfile hook, the avatar acts like the rest of the row.
    const auto peer = conversation_inbox::peerOf(conversationAt(index));
    if (peer && _hooks.openProfile) {
        _hooks.openProfile(*peer);
        return;
    }
    rowTapped(index);
}

void ConversationInboxView::conversationLeft(int64_t id) {
    // With nothing selected this differs too, so the owner is told only when the open conversation
    // is the one that was left.
    if (_selectedId != id) return;
    // Reset directly and not through setSelectedId(), so no fade is started for a conversation
    // that has been left.
    _selectedId.reset();
    if (_hooks.clearSelection) _hooks.clearSelection();
}

void ConversationInboxView::openSearchHit(const Json &conversation, std::optional<int64_t> message,
                                          std::optional<int64_t> parentId) {
    if (_hooks.openChat) _hooks.openChat(conversation, message, parentId);
    _inbox->startReload();
}

QCoro::Task<> ConversationInboxView::rowMenu(Json conversation, std::optional<QPoint> globalPosition) {
    // The view can be destroyed while the menu waits for its answer; this pointer tells
    // afterwards. The conversation is a parameter by value for the same reason, as it then lives
    // in the coroutine.
    QPointer self(this);
    // Without a point the menu opens near the top left corner of the window.
    const QPoint at = globalPosition.value_or(window()->mapToGlobal(QPoint(80, 140)));
    // Three events can complete this: a choice, the menu hiding, and the menu being destroyed. The
    // handlers hold copies, so the answer does not depend on the menu still existing.
    async::Completer<std::optional<QString>> chosen;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("inboxRowMenu"));
    for (const auto &entry : conversation_inbox::menuEntries(conversation)) {
        QAction *action = menu->addAction(entry.label);
        action->setData(entry.action);
    }
    QObject::connect(menu, &QMenu::triggered, menu,
                     [chosen](QAction *action) mutable { chosen.complete(action->data().toString()); });
    // A choice is reported after the menu hides; dismissal waits a turn to let it come first.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, chosen]() mutable {
        QTimer::singleShot(0, menu, [menu, chosen]() mutable {
            chosen.complete(std::nullopt);
            menu->deleteLater();
        });
    });
    // If the menu goes with its window, its delayed dismissal above goes with it. Without this
    // answer the coroutine would wait forever. The timer has no context object, since the menu is
    // already on its way out.
    QObject::connect(menu, &QObject::destroyed, [chosen]() mutable {
        QTimer::singleShot(0, [chosen]() mutable { chosen.complete(std::nullopt); });
    });
    menu->popup(at);
    const std::optional<QString> action = co_await chosen.future();
    // The order matters: isVisible() is a call on this view and may be made only after self has
    // shown that it still exists.
    if (!action || !self || !isVisible()) co_return;
    co_await rowAction(std::move(conversation), *action);
}

QCoro::Task<> ConversationInboxView::rowAction(Json conversation, QString action) {
    QPointer self(this);
    const int64_t id = JsonValues(conversation).number("id");
    // Leaving is the one action that asks first; the others run at once. A conversation of type
    // "channel" is spoken of as a group, anything else as a conversation to remove.
    if (action == QLatin1String("leave")) {
        const bool group = JsonValues(conversation).text("type") == QLatin1String("channel");
        const QString title = group ? QStringLiteral("Leave group") : QStringLiteral("Remove conversation");
        const QString message = group ? QStringLiteral("You will leave this group and it will disappear from your inbox.")
                                      : QStringLiteral("Remove this conversation from your inbox?");
        // A copy kept in the coroutine: if the view and its hooks go while the question is open,
        // the function being awaited still exists.
        std::function<QCoro::Task<bool>(QWidget *, QString, QString, QString)> ask = _hooks.confirm;
        if (!ask) ask = askToLeave;
        const bool yes = co_await ask(this, title, message, QStringLiteral("Confirm"));
        if (!yes || !self || !isVisible()) co_return;
    }
    try {
        // The rows are not touched here; they follow the signals of the inbox, and leaving the
        // open conversation comes back through conversationLeft().
        co_await _inbox->run(id, action);
    } catch (...) {
        // The view may have gone or been hidden during the call. There is then nowhere to show the
        // error, and it is dropped.
        if (self && isVisible()) theme::showError(this, std::current_exception());
    }
}

// ---- InboxWelcomePane ----

InboxWelcomePane::InboxWelcomePane(Session &session, std::function<void()> people, QWidget *parent)
    : QWidget(parent), _people(std::move(people)) {
    setObjectName(QStringLiteral("welcomePane"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(10);

    auto *icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    accessibility::hide(icon); // the brand under it names the workspace
    const QImage mark = brand_icon::image();
    QPixmap rounded(32, 32);
    rounded.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label; a pixmap should not
        // be copied while it is still being painted on.
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 32, 32), 8, 8);
        // Set before drawing, so the corners stay transparent for the mark and for the plain fill
        // alike.
        painter.setClipPath(clip);
        if (!mark.isNull()) painter.drawImage(QRect(0, 0, 32, 32), mark);
        else painter.fillRect(QRect(0, 0, 32, 32), accent()); // the asset is missing from this build
    }
    icon->setPixmap(rounded);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    _brand = new QLabel(session.brand(), this);
    _brand->setObjectName(QStringLiteral("welcomeBrand"));
    // Without this a label guesses the format, and a brand containing markup would be rendered
    // instead of shown as written.
    _brand->setTextFormat(Qt::PlainText);
    column->addWidget(_brand, 0, Qt::AlignHCenter);
    _hint = new QLabel(QStringLiteral("Select a conversation to view messages and start a call."), this);
    column->addWidget(_hint, 0, Qt::AlignHCenter);
    // Runs once both labels exist; from then on changeEvent() repeats it when the palette changes.
    restyle();
    column->addSpacing(6);
    auto *start = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("New conversation"), this);
    start->setObjectName(QStringLiteral("welcomeNewConversation"));
    start->setGlyph(icons::kAdd, 16);
    connect(start, &QAbstractButton::clicked, this, [this] {
        if (_people) _people();
    });
    column->addWidget(start, 0, Qt::AlignHCenter);
}

void InboxWelcomePane::restyle() {
    // _hint is made after _brand, so testing it alone covers both labels when a palette change
    // arrives during construction.
    if (!_hint) return; // still being made
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    _brand->setFont(theme::font(t.text.titleMedium.withWeight(600), scale));
    _hint->setFont(theme::font(t.text.bodyMedium, scale));
    QPalette palette = _hint->palette();
    palette.setColor(QPalette::WindowText, t.muted());
    // Only the text colour of the hint's palette is replaced. The resulting change event goes to
    // the label, not to this pane, so restyle() does not set itself off again.
    _hint->setPalette(palette);
}

void InboxWelcomePane::changeEvent(QEvent *event) {
    // A theme change at run time reaches here as a new palette.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}
