/*
 * Gathers what waits in each signed-in account and shows the account menu over the window.
 * showWorkspaceSwitcher builds a SwitcherLayer over the root navigator (or the window), puts a
 * WorkspaceSwitcherMenu in it and suspends on the menu's result. Rows, action buttons, Escape and
 * a press on the layer end in choose(), which completes that result once and removes the layer
 * with the menu. The coroutine then gives the focus back and acts on the value. While the menu is
 * open, each change of the registry rebuilds the rows, so row widgets are short-lived and are
 * found again by object name.
 */
#include "features/accounts/workspace_switcher.h"

#include "core/account/account_registry.h"
#include "core/account/module_descriptor.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "features/accounts/workspace_shortcuts.h"
#include "features/login/login_screen.h"
#include "ui/accessibility.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/corner_badge.h"
#include "ui/hover_card.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <any>

namespace accounts {

namespace {

// Takes the noun in the singular and adds an "s" unless the count is 1: 1 gives "1 unread
// message", 3 gives "3 unread messages". A noun with an irregular plural would come out wrong, so
// badge nouns have to suit this.
QString counted(int64_t count, const QString &noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

// Sums the badges whose descriptor names no app. These are shown as part of the activity page's
// number, while badges with an app count on their own.
int64_t ridingCount(const Attention &attention) {
    int64_t riding = 0;
    for (const auto &each : attention.badges) {
        if (each.badge->app.isEmpty()) riding += each.count;
    }
    return riding;
}

} // namespace

int64_t Attention::activityBadge() const {
    return module_descriptor::activityBadge(ridingCount(*this), notifications);
}

// Riding badges enter the sum only through activityBadge(), so the loop skips them; adding them
// here too would count them twice. With 3 unread, 1 riding, 5 notifications and 2 in an app badge,
// the activity part is 1 and the total is 6.
int64_t Attention::total() const {
    int64_t sum = unread + activityBadge();
    for (const auto &each : badges) {
        if (!each.badge->app.isEmpty()) sum += each.count;
    }
    return sum;
}

// An account without a session still reports its unread messages, but has no notifications and an
// empty badge list. The list keeps pointers to the descriptors, not copies, so these must outlive
// the result.
Attention attentionOf(const WorkspaceAccount &account) {
    Attention attention;
    attention.unread = account.unread();
    if (!account.session) return attention;
    attention.notifications = ActivityInbox::of(*account.session).unread();
    for (const ModuleBadge *badge : module_descriptor::badges()) {
        attention.badges.append({badge, badge->count(*account.session)});
    }
    return attention;
}

// Has to follow the same selection as total(): notifications appear only when the riding count is
// 0. A change to one without the other makes the badge's number disagree with its description.
QString attentionSummary(const Attention &attention) {
    QStringList parts;
    if (attention.unread > 0) parts << counted(attention.unread, QStringLiteral("unread message"));
    // What rides on the activity page first, the notifications only while none of it is pending.
    for (const auto &each : attention.badges) {
        if (each.badge->app.isEmpty() && each.count > 0) parts << counted(each.count, each.badge->noun);
    }
    if (ridingCount(attention) == 0 && attention.notifications > 0) {
        parts << counted(attention.notifications, QStringLiteral("new notification"));
    }
    for (const auto &each : attention.badges) {
        if (!each.badge->app.isEmpty() && each.count > 0) parts << counted(each.count, each.badge->noun);
    }
    return parts.join(QStringLiteral(" · "));
}

QString attentionSummary(const WorkspaceAccount &account) { return attentionSummary(attentionOf(account)); }

QString brandOf(const WorkspaceAccount &account) {
    return account.session ? account.session->brand() : QString::fromLatin1(session::kDefaultBrand);
}

} // namespace accounts

namespace {

// A row's rounded box: its tint (none when transparent) and, while it has the focus, a ring in the
// primary colour.
void paintRowBox(QPainter &painter, const theme::Theme &t, const QRectF &box, const QColor &tint, bool focused) {
    if (tint.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 10, 10);
    }
    if (focused) {
        // The ring is 1.5 wide and drawn centred on its path, so the path moves in by half of
        // that, 0.75, to keep the whole stroke inside the box.
        QColor ring = t.color(t.colors.primary);
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
}

// One line of text cut with an ellipsis when it does not fit.
class ElidedText : public QWidget {
public:
    ElidedText(const QString &text, QFont font, QColor color, QWidget *parent)
        : QWidget(parent), _text(text), _font(std::move(font)), _color(std::move(color)) {
        setAccessibleName(text);
        // The Ignored policy lets the layout make the text narrower than its full length;
        // paintEvent then cuts it to the width it got. With an ordinary policy a long name would
        // push the shortcut, badge and mark out of the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measures the member, because the parameter `font` has already been moved from.
        setFixedHeight(QFontMetrics(_font).height());
    }
    const QString &text() const { return _text; }
    QSize sizeHint() const override { return {QFontMetrics(_font).horizontalAdvance(_text), QFontMetrics(_font).height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(_font);
        painter.setPen(_color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QString _text;
    QFont _font;
    QColor _color;
};

// The host part of the workspace's address, or an empty string without a session, in which case
// the row keeps an empty third line and its height.
QString hostOf(const WorkspaceAccount &account) {
    if (!account.session) return {};
    return QUrl(workspace_address::of(*account.session)).host();
}

// One line of small muted type (the shortcut label).
class SmallText : public QLabel {
public:
    SmallText(const QString &text, const QFont &font, const QColor &color, QWidget *parent) : QLabel(text, parent) {
        // Keeps QLabel from detecting markup in the text and rendering it as rich text.
        setTextFormat(Qt::PlainText);
        // Inside a row (a button) a label would take the button's text role, whatever its palette.
        setForegroundRole(QPalette::WindowText);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        setPalette(palette);
    }
};

// A control of the menu: Return and Enter click it, Down and Up move to the next and the previous
// control of the menu (QAbstractButton would take Up for the next one, and the rows' scroll area
// would scroll instead).
class MenuButton : public HoverCard {
public:
    using HoverCard::HoverCard;

protected:
    // QWidget hands the focus request up through its parents, so it reaches
    // WorkspaceSwitcherMenu::focusNextPrevChild, which picks the neighbour and wraps at the ends.
    // The arrows are consumed here and never reach the base class.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        HoverCard::keyPressEvent(event);
    }
};

// One account of the switcher: avatar, brand, identity and host, shortcut, attention badge, mark.
class SwitcherItem : public MenuButton {
public:
    // Builds the row once from the account's present state. Nothing in it listens for changes:
    // rebuild() replaces the whole row instead. `index` is the position in the account list and
    // only selects the shortcut label.
    SwitcherItem(const WorkspaceAccount &account, int index, bool active, QWidget *parent) : MenuButton(parent) {
        // rebuild() and initialFocus() look rows up by this name, so the prefix must stay the same
        // in all three places and the id must be unique among the accounts.
        setObjectName(QStringLiteral("switch-workspace-") + account.id);
        setFixedHeight(48);
        // The active account is announced as the selected one.
        accessibility::selectableButton(this);
        accessibility::setSelected(this, active);
        _active = active;
        const auto &t = theme::of(parent);
        const qreal scale = theme::textScale(parent);
        const QFont small = theme::font(t.text.bodySmall.withSize(11.5), scale);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 16, 4);
        row->setSpacing(10);
        // An account without a session reads its name and picture from an empty object, so the
        // avatar is built the same way in both cases.
        const Json userRecord = account.session ? JsonValues(account.session->me()).obj("user") : Json::object();
        const JsonValues user(userRecord);
        auto *avatar = new OrvelAvatar(user.text("name"), user.text("avatar_url"), {.size = 36}, this);
        // Presses over the avatar go to the row beneath it. It is also hidden from assistive
        // technology, since the row's own name already says whose account this is.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::hide(avatar);
        row->addWidget(avatar);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QString brand = accounts::brandOf(account);
        texts->addWidget(new ElidedText(brand, theme::font(t.text.bodyMedium.withSize(13).withWeight(600), scale),
                                        t.color(t.colors.onSurface), this));
        texts->addWidget(new ElidedText(account.identityLabel(), small, t.muted(), this));
        texts->addWidget(new ElidedText(hostOf(account), small, t.muted(), this));
        // The stretch gives the texts all the width the other parts leave, which moves the
        // shortcut, badge and mark to the right edge.
        row->addLayout(texts, 1);

        if (const auto shortcut = workspace_shortcuts::workspaceShortcutLabel(index)) {
            auto *label = new SmallText(*shortcut, small, t.muted(), this);
            label->setObjectName(QStringLiteral("shortcutLabel"));
            row->addWidget(label);
        }
        // Read once, so that the number on the badge, its description and the row's spoken name
        // all come from the same counts.
        const accounts::Attention attention = accounts::attentionOf(account);
        if (attention.total() > 0) {
            auto *badge = new CornerBadge(nullptr, this);
            badge->setObjectName(QStringLiteral("attentionBadge"));
            badge->setCount(attention.total());
            badge->setDescription(accounts::attentionSummary(attention));
            row->addWidget(badge);
        }
        if (active) {
            auto *mark = new IconView(icons::kCheckmark, 18, t.color(t.colors.primary), this);
            mark->setObjectName(QStringLiteral("activeMark"));
            row->addWidget(mark);
        }
        // The account and what waits in it, in one name; the selected state says which is active.
        QStringList spoken{brand, account.identityLabel()};
        if (attention.total() > 0) spoken << accounts::attentionSummary(attention);
        setAccessibleName(spoken.join(QStringLiteral(", ")));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        const QRectF box = QRectF(rect()).adjusted(8, 1, -8, -1);
        QColor tint = t.color(t.colors.primary);
        // The active tint comes first, so hovering the active row does not change it. The other
        // rows get a fainter neutral tint under the pointer and none otherwise.
        if (_active) {
            tint.setAlphaF(0.07);
        } else if (highlighted()) {
            tint = t.color(t.colors.onSurface);
            tint.setAlphaF(0.05);
        } else {
            tint = Qt::transparent;
        }
        paintRowBox(painter, t, box, tint, hasFocus());
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::EnabledChange) {
            for (QWidget *child : findChildren<QWidget *>()) child->setEnabled(isEnabled());
        }
        MenuButton::changeEvent(event);
    }

private:
    bool _active = false;
};

// One of the three action buttons: an icon above a small centred label.
class SwitcherAction : public MenuButton {
public:
    SwitcherAction(char32_t glyph, const QString &label, QWidget *parent) : MenuButton(parent), _glyph(glyph) {
        setText(label);
        setAccessibleName(label);
        setMinimumHeight(56);
    }
    QSize sizeHint() const override { return {90, 58}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor tint = Qt::transparent;
        if (highlighted()) {
            tint = t.color(t.colors.onSurface);
            tint.setAlphaF(0.05);
        }
        paintRowBox(painter, t, box, tint, hasFocus());
        QColor disabled = t.color(t.colors.onSurface);
        disabled.setAlphaF(0.38);
        const QColor iconColor = isEnabled() ? t.color(t.colors.onSurface) : disabled;
        // The icon is centred in a 20 px square 8 px from the top: at the hinted width of 90 it
        // starts at x = 35 and ends at y = 28. The label begins at y = 30 and may wrap within the
        // remaining height, 26 px at the hinted 58.
        icons::paint(painter, _glyph, QRectF((width() - 20) / 2.0, 8, 20, 20), iconColor);
        painter.setFont(theme::font(t.text.labelSmall.withSize(11), theme::textScale(this)));
        painter.setPen(isEnabled() ? t.muted() : disabled);
        painter.drawText(QRect(2, 30, width() - 4, height() - 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    char32_t _glyph;
};

// The thin line between the accounts and the actions, in the theme's divider colour.
class SwitcherDivider : public QWidget {
public:
    explicit SwitcherDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(QRect(16, height() / 2, width() - 32, 1), theme::of(this).divider.color);
    }
};

// Covers the overlay while the menu is open: a click on it dismisses the menu, it draws the menu's
// shadow, and it follows the overlay's size. Deleting it deletes the menu.
class SwitcherLayer : public QWidget {
public:
    // The layer is a child of the overlay, so the plain `_overlay` pointer does not outlive its
    // target. The filter is how the layer learns of the overlay's resizes, as a child is not
    // resized with its parent by itself.
    explicit SwitcherLayer(QWidget *overlay) : QWidget(overlay), _overlay(overlay) {
        setObjectName(QStringLiteral("workspaceSwitcherLayer"));
        setGeometry(overlay->rect());
        overlay->installEventFilter(this);
    }
    // Called once the menu exists, since the menu needs the layer as its parent first. The
    // opener's rectangle is kept so that a later resize can place the menu again from the same
    // spot.
    void setMenu(WorkspaceSwitcherMenu *menu, const QRect &opener) {
        _menu = menu;
        _opener = opener;
        _menu->place(_opener);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == _overlay && event->type() == QEvent::Resize) {
            setGeometry(_overlay->rect());
            if (_menu) _menu->place(_opener);
        }
        // The event is only observed: the base returns false, so the overlay still handles its own
        // resize.
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Accepting the press stops it here, so the page under the layer does not also react to
        // the click that dismisses the menu.
        event->accept();
        if (_menu) _menu->choose(std::nullopt);
    }
    void paintEvent(QPaintEvent *) override {
        if (!_menu) return;
        // Elevation 8: a soft shadow, darker near the edge and a little below the menu.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF box = QRectF(_menu->geometry());
        constexpr int kSpread = 10;
        // Ten rounded boxes are painted from the outside in, each moved 3 px down. Alpha grows
        // from 0.0066 at i = 10 (2 of 255) to 0.066 at i = 1 (17 of 255), and since the smaller
        // boxes lie on the larger ones the shades add up towards the menu.
        for (int i = kSpread; i >= 1; --i) {
            const qreal alpha = 0.022 * (kSpread - i + 1) / kSpread * 3;
            painter.setBrush(QColor(0, 0, 0, qRound(255 * alpha)));
            painter.drawRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), 16 + i, 16 + i);
        }
    }

private:
    QWidget *_overlay;
    QPointer<WorkspaceSwitcherMenu> _menu;
    QRect _opener;
};

// Closes the add-account page it belongs to.
void closePage(QWidget *page) {
    if (!page) return;
    // Pops only while the page is on top; otherwise the pop would take away whichever page lies
    // above it.
    if (Navigator *navigator = Navigator::of(page); navigator && navigator->top() == page) navigator->pop();
}

// Where the focus goes back to once the menu has closed.
void giveFocusBack(const QPointer<QWidget> &previous, const QPointer<QWidget> &opener) {
    // The earlier focus is tried before the opener. Either may have been deleted, hidden or
    // disabled while the menu was open; if neither can take the focus it is left as it is.
    for (QWidget *widget : {previous.data(), opener.data()}) {
        if (widget && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
}

constexpr int kMaxWidth = 360;
// Kept free between the menu and the window's edges when it has to be moved in.
constexpr int kEdge = 8;

} // namespace

WorkspaceSwitcherMenu::WorkspaceSwitcherMenu(AccountRegistry &auth, QWidget *layer) : QFrame(layer), _auth(&auth) {
    setObjectName(QStringLiteral("workspaceSwitcher"));
    setAccessibleName(QStringLiteral("Workspaces"));
    // paintEvent draws the rounded surface itself. An automatic fill would paint the square
    // corners over the shadow.
    setAutoFillBackground(false);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 8, 0, 8);
    _column->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Workspaces"), this);
    title->setObjectName(QStringLiteral("workspace-switcher-title"));
    title->setFixedHeight(36);
    title->setContentsMargins(16, 0, 16, 0);
    title->setAccessibleDescription(QStringLiteral("header"));
    const auto &t = theme::of(layer);
    title->setFont(theme::font(t.text.titleSmall.withWeight(600), theme::textScale(layer)));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, t.color(t.colors.onSurface));
    title->setPalette(titlePalette);
    _column->addWidget(title);

    // The account rows scroll only when the window is too low for all of them.
    _rowsArea = new QScrollArea(this);
    _rowsArea->setFocusPolicy(Qt::NoFocus);
    _rowsArea->setFrameShape(QFrame::NoFrame);
    _rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsArea->setWidgetResizable(true);
    _rows = new QWidget;
    _items = new QVBoxLayout(_rows);
    _items->setContentsMargins(0, 0, 0, 0);
    _items->setSpacing(0);
    // The scroll area takes ownership of the rows' container here and also turns on its background
    // fill. The two calls below therefore have to come after this one, so that the menu's own
    // surface shows through.
    _rowsArea->setWidget(_rows);
    _rows->setAutoFillBackground(false);
    _rowsArea->viewport()->setAutoFillBackground(false);
    _column->addWidget(_rowsArea);

    _column->addWidget(new SwitcherDivider(this));
    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("workspace-switcher-actions"));
    auto *row = new QHBoxLayout(_footer);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    // The lambda may capture by reference because it runs only inside this constructor. The click
    // handler outlives it and so keeps its own copy of `value`, one of the strings that
    // showWorkspaceSwitcher compares against.
    const auto addAction = [&](char32_t glyph, const QString &label, const QString &value) {
        auto *button = new SwitcherAction(glyph, label, _footer);
        button->setObjectName(QStringLiteral("workspace-action-") + value);
        connect(button, &QAbstractButton::clicked, this, [this, value] { choose(value); });
        row->addWidget(button, 1);
    };
    addAction(icons::kAdd, QStringLiteral("Add account"), QStringLiteral("add"));
    addAction(icons::kGroup, QStringLiteral("Manage accounts"), QStringLiteral("manage"));
    addAction(icons::kSettings, QStringLiteral("Account and settings"), QStringLiteral("settings"));
    _column->addWidget(_footer);

    // A row that takes the focus is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && _rows->isAncestorOf(now)) _rowsArea->ensureWidgetVisible(now, 0, 0);
    });
    // The first fill follows right after connecting. No opener is known at that point, so the
    // reposition() at the end of rebuild() returns early until place() is called.
    connect(&auth, &Notifier::changed, this, &WorkspaceSwitcherMenu::rebuild);
    rebuild();
}

WorkspaceSwitcherMenu::~WorkspaceSwitcherMenu() {
    // The rows go before this object: no focus change may reach them half destroyed.
    disconnect(qApp, nullptr, this, nullptr);
    // Whoever awaits result() must be resumed even if the layer is destroyed without a choice;
    // this completes it as dismissed. After choose() it is already complete and stays unchanged.
    if (!_result.isCompleted()) _result.complete(std::nullopt);
}

// Replaces all the rows with new ones. The focus is remembered by object name and parked on the
// menu first, then the rows are deleted, rebuilt, enabled, put in Tab order and laid out, and only
// then is the focus restored.
void WorkspaceSwitcherMenu::rebuild() {
    if (!_auth) return;
    QWidget *focused = QApplication::focusWidget();
    const bool focusInside = focused && (focused == this || isAncestorOf(focused));
    const QString focusedName = focusInside ? focused->objectName() : QString();
    // Leaving the focus on a row about to be deleted would hand it to the window behind the menu.
    if (focusInside) setFocus(Qt::OtherFocusReason);
    // takeAt gives up the layout item but not the widget it holds, so both are deleted. They go at
    // once rather than later: the new rows reuse the same object names, and findChild below could
    // otherwise return an old one.
    while (QLayoutItem *item = _items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // While the registry is busy every row and action is disabled, so no second choice can be made
    // from the menu. The rows are new and the footer's buttons are kept, hence two places that set
    // it.
    const bool busy = _auth->busy();
    const QList<WorkspaceAccount> accounts = _auth->accounts();
    for (int i = 0; i < accounts.size(); ++i) {
        const WorkspaceAccount &account = accounts.at(i);
        auto *item = new SwitcherItem(account, i, _auth->activeId() == account.id, _rows);
        item->setEnabled(!busy);
        connect(item, &QAbstractButton::clicked, this,
                [this, id = account.id] { choose(QString::fromLatin1(accounts::kAccountValuePrefix) + id); });
        _items->addWidget(item);
        item->show(); // now, not on the next turn: it may take the focus below
    }
    for (auto *action : _footer->findChildren<QAbstractButton *>()) action->setEnabled(!busy);
    // The rows follow the title in the Tab order, the actions follow the rows.
    QWidget *previous = nullptr;
    for (QWidget *stop : tabStops()) {
        if (previous) QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    reposition();

    if (focusInside) {
        // The same account's new row gets the focus back; if it is gone or disabled,
        // initialFocus() decides, and with everything disabled the menu keeps it. When the
        // registry is no longer busy, the remembered name is the menu's own, which no child has,
        // so the focus moves on to the active row.
        QWidget *again = focusedName.isEmpty() ? nullptr : findChild<QWidget *>(focusedName);
        if (!again || !again->isEnabled()) again = initialFocus();
        (again ? again : this)->setFocus(Qt::OtherFocusReason);
    }
}

// Rows in list order, then the actions. Disabled controls are included, so callers that move the
// focus have to filter them out.
QList<QWidget *> WorkspaceSwitcherMenu::tabStops() const {
    QList<QWidget *> stops;
    for (int i = 0; i < _items->count(); ++i) {
        if (QWidget *widget = _items->itemAt(i)->widget()) stops << widget;
    }
    for (int i = 0; i < _footer->layout()->count(); ++i) {
        if (QWidget *widget = _footer->layout()->itemAt(i)->widget()) stops << widget;
    }
    return stops;
}

// Returns null when every control is disabled, as during a busy registry; the callers then focus
// the menu itself, so that Escape still reaches it.
QWidget *WorkspaceSwitcherMenu::initialFocus() const {
    const QList<QWidget *> stops = tabStops();
    if (_auth && _auth->activeId()) {
        if (auto *active = findChild<QWidget *>(QStringLiteral("switch-workspace-") + *_auth->activeId());
            active && active->isEnabled()) {
            return active;
        }
    }
    for (QWidget *stop : stops) {
        if (stop->isEnabled()) return stop;
    }
    return nullptr;
}

void WorkspaceSwitcherMenu::place(const QRect &opener) {
    _opener = opener;
    reposition();
}

// Works out width, height and position in that order, since each depends on the one before. It
// does nothing until place() has given an opener.
void WorkspaceSwitcherMenu::reposition() {
    QWidget *layer = parentWidget();
    if (!_opener || !layer) return;
    const QSize bounds = layer->size();
    setFixedWidth(qMax(0, qMin(kMaxWidth, bounds.width() - 24)));

    // The rows take what the window leaves them.
    int rowsHeight = 0;
    for (int i = 0; i < _items->count(); ++i) {
        if (QWidget *widget = _items->itemAt(i)->widget()) {
            // Follows what the layout will do: a row has a fixed height of 48, whatever its size
            // hint says, so ten rows need 480.
            rowsHeight += qBound(widget->minimumHeight(), widget->sizeHint().height(), widget->maximumHeight());
        }
    }
    // Collapsing the rows makes the column's hint the height of everything else: title, divider,
    // actions and margins. What the layer has left after that and both edges is the room for the
    // rows.
    _rowsArea->setFixedHeight(0);
    const int chrome = _column->sizeHint().height();
    const int room = bounds.height() - 2 * kEdge - chrome;
    // The rows get their full height if it fits, else the room, but not less than one row. With
    // 480 needed, a room of 500 gives 480, 300 gives 300 with scrolling, and 20 gives 48. Without
    // any rows it is 0.
    _rowsArea->setFixedHeight(qMax(qMin(rowsHeight, room), qMin(rowsHeight, 48)));
    _rowsArea->setVerticalScrollBarPolicy(rowsHeight > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int height = _column->sizeHint().height();
    setFixedHeight(height);

    const QRect &opener = *_opener;
    // Moves the menu left when it would pass the right edge: in a layer 400 wide, a menu 360 wide
    // with its opener at 100 goes to 400 - 8 - 360 = 32. The left edge never goes below 0.
    int x = qMax(0, qMin(opener.left(), bounds.width() - kEdge - width()));
    // QRect::bottom() is the last row of pixels inside the rectangle, so the 1 steps past it and
    // the 6 is the gap. An opener at 10 with height 40 gives 49 + 7 = 56.
    int y = opener.bottom() + 1 + 6;
    if (y + height > bounds.height() - kEdge) {
        const int above = opener.top() - 6 - height;
        // In a layer 600 high with a menu of 300, an opener at 400 leaves room above, at 94. With
        // an opener at 290 that would be -16, so the menu goes to 292 instead and covers part of
        // the opener.
        y = above >= kEdge ? above : qMax(kEdge, bounds.height() - kEdge - height);
    }
    move(x, y);
    raise();
    // The layer paints the shadow around the menu's geometry, so it must be repainted after each
    // move or resize.
    layer->update();
}

void WorkspaceSwitcherMenu::choose(std::optional<QString> value) {
    // The first choice wins. Completing before hide() matters too: the Hide event comes back here
    // through event(), and would otherwise report a dismissal in place of the chosen value.
    if (_result.isCompleted()) return;
    _result.complete(std::move(value));
    // The opener's side gives the focus back; hiding a focused row would pass it on by itself.
    if (QWidget *focused = QApplication::focusWidget(); focused && (focused == this || isAncestorOf(focused))) {
        focused->clearFocus();
    }
    hide();
    if (QWidget *layer = parentWidget()) {
        layer->hide();
        // Deleted later, because this call usually comes from a click or key handler of the layer
        // or one of its descendants, which is still running.
        layer->deleteLater();
    }
}

bool WorkspaceSwitcherMenu::event(QEvent *event) {
    // Escape belongs to the menu while it is open, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    // Covers a menu hidden by something other than choose(), such as a parent being hidden: it
    // closes without a value, so the awaiting coroutine does not hang.
    if (event->type() == QEvent::Hide && !_result.isCompleted()) {
        const bool handled = QFrame::event(event);
        choose(std::nullopt);
        return handled;
    }
    return QFrame::event(event);
}

// Moves among the enabled, visible stops and wraps around. With five stops, going back from 0
// gives (0 + 4) % 5 = 4, and on from 4 gives 0. If the focus is on none of them, it enters at the
// first or the last. It returns true even without stops, which keeps Tab from leaving the menu.
bool WorkspaceSwitcherMenu::focusNextPrevChild(bool next) {
    QList<QWidget *> stops;
    for (QWidget *stop : tabStops()) {
        if (stop->isEnabled() && stop->isVisible()) stops << stop;
    }
    if (stops.isEmpty()) return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Gets the keys that a focused control did not use, Escape above all, and the arrows while the
// menu itself has the focus.
void WorkspaceSwitcherMenu::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        choose(std::nullopt);
        return;
    case Qt::Key_Down:
        focusNextPrevChild(true);
        return;
    case Qt::Key_Up:
        focusNextPrevChild(false);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void WorkspaceSwitcherMenu::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = theme::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.color(t.colors.surface));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

namespace accounts {

QCoro::Task<> showWorkspaceSwitcher(QWidget *opener, AccountRegistry &auth, std::function<void()> manage,
                                    std::function<void()> settings) {
    if (!opener) co_return;
    // The opener and the registry may both be destroyed while the coroutine is suspended, so after
    // the first co_await only these guarded pointers may be used, not the parameters.
    QPointer<QWidget> openerRef(opener);
    QPointer<AccountRegistry> authRef(&auth);
    Navigator *root = Navigator::rootOf(opener);
    QWidget *overlay = root ? static_cast<QWidget *>(root) : opener->window();
    // Noted before anything moves, in the overlay's coordinates.
    const QRect openerRect(overlay->mapFromGlobal(opener->mapToGlobal(QPoint(0, 0))), opener->size());
    // The focus goes back where it was when the menu closes; while it is open the menu has it.
    const QPointer<QWidget> previousFocus = QApplication::focusWidget();
    if (previousFocus) previousFocus->clearFocus();

    auto *layer = new SwitcherLayer(overlay);
    auto *menu = new WorkspaceSwitcherMenu(auth, layer);
    layer->setMenu(menu, openerRect);
    layer->show();
    layer->raise();
    if (QWidget *first = menu->initialFocus()) {
        first->setFocus(Qt::PopupFocusReason);
    } else {
        menu->setFocus(Qt::PopupFocusReason);
    }
    const std::optional<QString> value = co_await menu->result();
    // Runs for a dismissal as well as a choice, and before the choice is carried out, so that a
    // page or callback opened below can take the focus afterwards.
    giveFocusBack(previousFocus, openerRef);
    if (!value || !openerRef || !openerRef->isVisible() || !authRef) co_return;

    if (*value == QLatin1String("add")) {
        QPointer<Navigator> navigator = Navigator::rootOf(openerRef);
        if (!navigator) co_return;
        // The cancel callback needs the page, but is handed over before the page exists. Both
        // share this holder, which is filled right after construction and turns null if the page
        // is deleted.
        auto page = std::make_shared<QPointer<QWidget>>();
        auto *login = new LoginScreen(*authRef, LoginScreen::Options{.onCancel = [page] { closePage(*page); }});
        *page = login;
        QCoro::Task<std::any> shown = navigator->pushPage(login);
        co_await std::move(shown);
    } else if (*value == QLatin1String("manage")) {
        if (manage) manage();
    } else if (*value == QLatin1String("settings")) {
        if (settings) settings();
    } else if (value->startsWith(QLatin1String(kAccountValuePrefix))) {
        // Cuts off the prefix that rebuild() put in front, so "account:42" gives "42".
        const QString id = value->mid(static_cast<int>(qstrlen(kAccountValuePrefix)));
        try {
            QCoro::Task<> switching = authRef->switchAccount(id);
            co_await std::move(switching);
        } catch (...) {
            // A failed switch is shown to the user instead of leaving the coroutine, provided the
            // opener is still there to show it on.
            if (openerRef && openerRef->isVisible()) theme::showError(openerRef, std::current_exception());
        }
    }
}

} // namespace accounts
