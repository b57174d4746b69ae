/*
 * Shows and hides the floating action toolbar of one message, lays out its buttons and runs the
 * actions they name. The constructor turns the message's permissions into buttons and menus, a set
 * that stays fixed afterwards. Pointer, focus and menu events set flags that updateVisibility()
 * folds into one shown state, _counted; setCounted() applies it through relayout(), which takes
 * its geometry from place(). Clicks and menu choices end in run(), which holds _busy while the
 * callback is awaited. Until setMessageRect() has supplied a rectangle, nothing is drawn.
 */
#include "features/chat/desktop_message_hover.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/chat/message_permissions.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr char32_t kHoverReactGlyph = 0xF17E;
constexpr char32_t kHoverPinGlyph = 0xF1D6;
// The padding surrounds the button grid and the gap separates wrapped rows. place() sizes the card
// with them and relayout() positions the buttons with them, so both must use the same values.
constexpr int kHoverPadding = 5;
constexpr int kHoverRowGap = 2;

} // namespace

namespace desktop_message_hover {

// The list is built on the first call and kept, so the reference stays valid. The constructor
// appends each emoji to "react:", so the first entry reaches run() as "react:👍"; changing an emoji
// here changes the action id the callback receives.
const QList<QuickReaction> &quickReactions() {
    static const QList<QuickReaction> list{
        {QStringLiteral("👍"), QStringLiteral("Like")},      {QStringLiteral("\u2764\uFE0F"), QStringLiteral("Love")},
        {QStringLiteral("😂"), QStringLiteral("Laugh")},     {QStringLiteral("🎉"), QStringLiteral("Celebrate")},
        {QStringLiteral("👀"), QStringLiteral("Eyes")},      {QStringLiteral("🙏"), QStringLiteral("Thanks")},
    };
    return list;
}

std::optional<Placement> place(const QRect &message, const QRect &area, int buttons, bool compact, bool mine) {
    // Edges as exclusive bottoms and rights in this arithmetic.
    const int areaTop = area.top();
    const int areaBottom = area.top() + area.height();
    const int areaLeft = area.left();
    const int areaRight = area.left() + area.width();
    const int top = message.top();
    const int bottom = message.top() + message.height();
    // A message that merely touches an edge of the area counts as out of view; a partly visible
    // one still gets a toolbar.
    if (bottom <= areaTop || top >= areaBottom) return std::nullopt;
    // Nine buttons ask for 9 * 26 + 2 * 5 = 244 pixels. In an area 200 wide, not compact, the
    // limit is 184, which fits (184 - 10) / 26 = 6 per row, so they take 2 rows and the card is 2
    // * 26 + 2 + 10 = 64 high.
    const int natural = buttons * kButton + 2 * kHoverPadding;
    const int limit = compact ? std::min(area.width() - 16, message.width()) : area.width() - 16;
    // The lower bound of 36 leaves room for one button however narrow the message or the area is;
    // perRow is then 1 and the buttons stack.
    const int width = std::max(kButton + 2 * kHoverPadding, std::min(natural, limit));
    const int perRow = std::max(1, (width - 2 * kHoverPadding) / kButton);
    const int rows = std::max(1, (buttons + perRow - 1) / perRow);
    const int height = rows * kButton + (rows - 1) * kHoverRowGap + 2 * kHoverPadding;
    int left = (compact || mine) ? message.left() + message.width() - width : message.left();
    // std::clamp requires an upper bound no smaller than the lower one. When the area is too
    // narrow for the card, the std::max keeps that true and pins the card to the left margin.
    left = std::clamp(left, areaLeft + 8, std::max(areaRight - width - 8, areaLeft + 8));
    // Just inside the message's own top edge: the row above ends with its reactions, which a
    // toolbar reaching above the message would cover.
    int y = top + 4;
    // For a tall message scrolled partly off the top, the area decides: with the message at -300
    // and the area from 0 to 600, y moves from -296 to 8 and the toolbar stays in view.
    y = std::clamp(y, areaTop + 8, std::max(areaBottom - height - 8, areaTop + 8));
    return Placement{QRect(left, y, width, height), rows};
}

} // namespace desktop_message_hover

DesktopMessageHover::DesktopMessageHover(QWidget *window, Options options, OnAction onAction)
    : QWidget(window), _options(std::move(options)), _onAction(std::move(onAction)) {
    Clock &clock = _options.clock ? *_options.clock : Clock::system();
    _hideTimer = clock.createTimer(this);
    _hideTimer->setSingleShot(true);
    _copiedTimer = clock.createTimer(this);
    _copiedTimer->setSingleShot(true);
    connect(_hideTimer, &ClockTimer::timeout, this, [this] { setCounted(false); });
    connect(_copiedTimer, &ClockTimer::timeout, this, [this] {
        _copied = false;
        restyleButtons();
    });
    setObjectName(QStringLiteral("message-toolbar-") + QString::number(messageId()));
    setAccessibleName(QStringLiteral("Message actions"));
    setAttribute(Qt::WA_Hover);
    // Without an explicit hide Qt would show this child together with its window; relayout() shows
    // it once there is a placement.
    hide();

    const Json &message = _options.message;
    const MessagePermissions allowed(message, _options.mine, _options.canManage, _options.member, _options.canPost,
                                     _options.topLevel);
    const JsonValues values(message);
    if (allowed.react()) {
        IconButton *react = addButton(QStringLiteral("react-menu"), kHoverReactGlyph, QStringLiteral("React"));
        _reactMenu = new QMenu(this);
        _reactMenu->setObjectName(QStringLiteral("reactMenu"));
        _reactMenu->addAction(QStringLiteral("All emoji…"))->setData(QStringLiteral("react-picker"));
        for (const auto &quick : desktop_message_hover::quickReactions()) {
            // The action's data, not its text, is what the triggered handler below passes to
            // run(), so the label can change freely but the data is part of the contract with the
            // callback.
            _reactMenu->addAction(quick.emoji + QStringLiteral("  ") + quick.word)->setData(QStringLiteral("react:") + quick.emoji);
        }
        connect(react, &QAbstractButton::clicked, this, [this, react] { openMenu(_reactMenu, react); });
    }
    if (allowed.reply()) addButton(QStringLiteral("thread"), icons::kChat, QStringLiteral("Reply in thread"));
    if (allowed.quote()) addButton(QStringLiteral("quote"), icons::kTextQuote, QStringLiteral("Quote"));
    if (allowed.copy()) addButton(QStringLiteral("copy"), icons::kCopy, QStringLiteral("Copy text"));
    if (allowed.active()) {
        addButton(QStringLiteral("save"), icons::kBookmark,
                  values.flag("saved") ? QStringLiteral("Remove from saved") : QStringLiteral("Save"));
    }
    // Pin goes by the same permission as Quote, while Save above needs just an active message.
    if (allowed.quote()) {
        addButton(QStringLiteral("pin"), kHoverPinGlyph, values.flag("pinned") ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    }
    if (allowed.edit()) addButton(QStringLiteral("edit"), icons::kEditForm, QStringLiteral("Edit"));
    if (allowed.remove()) addButton(QStringLiteral("delete"), icons::kDelete, QStringLiteral("Delete"));
    if (!_options.moreActions.isEmpty()) {
        IconButton *more = addButton(QStringLiteral("more-menu"), icons::kMore, QStringLiteral("More actions"));
        _moreMenu = new QMenu(this);
        _moreMenu->setObjectName(QStringLiteral("moreMenu"));
        for (const auto &item : _options.moreActions) _moreMenu->addAction(item.label)->setData(item.id);
        connect(more, &QAbstractButton::clicked, this, [this, more] { openMenu(_moreMenu, more); });
    }
    // Either menu may be missing, depending on permissions and moreActions. Closing a menu clears
    // _menuOpen and re-evaluates the flags, so the toolbar starts its hide delay if neither
    // pointer nor focus is on it.
    for (QMenu *menu : {_reactMenu, _moreMenu}) {
        if (!menu) continue;
        connect(menu, &QMenu::aboutToHide, this, [this] {
            _menuOpen = false;
            updateVisibility();
        });
        connect(menu, &QMenu::triggered, this, [this](QAction *action) { async::spawn(run(action->data().toString())); });
    }
    restyleButtons();
}

// Both timeout handlers touch members, so neither timer may fire once destruction has begun.
DesktopMessageHover::~DesktopMessageHover() {
    _hideTimer->stop();
    _copiedTimer->stop();
}

int64_t DesktopMessageHover::messageId() const {
    return JsonValues(_options.message).number("id");
}

// Appends to _buttons and _ids together; the two lists share indexes, which button() and
// restyleButtons() rely on. An id ending in "-menu" gets no connection to run() here, because the
// constructor connects that button to openMenu() instead.
IconButton *DesktopMessageHover::addButton(const QString &actionId, char32_t glyph, const QString &tooltip) {
    auto *button = new IconButton(glyph, tooltip, this);
    button->setObjectName(actionId);
    button->setIconSize(15);
    button->setFixedSize(desktop_message_hover::kButton, desktop_message_hover::kButton);
    // Tab focus alone means a mouse click leaves the focus where it was. A clicked button that
    // took it would set _focused and hold the toolbar open after the pointer had left.
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
    if (!actionId.endsWith(QLatin1String("-menu"))) {
        connect(button, &QAbstractButton::clicked, this, [this, actionId] { async::spawn(run(actionId)); });
    }
    _buttons << button;
    _ids << actionId;
    return button;
}

// Returns null for an action the user may not perform, since no button was made for it.
IconButton *DesktopMessageHover::button(const QString &actionId) const {
    const auto at = _ids.indexOf(actionId);
    return at < 0 ? nullptr : _buttons.at(at);
}

void DesktopMessageHover::restyleButtons() {
    const QColor primary = QColor::fromRgba(theme::of(this).colors.primary);
    const JsonValues values(_options.message);
    for (int i = 0; i < _buttons.size(); ++i) {
        IconButton *button = _buttons.at(i);
        const QString &id = _ids.at(i);
        button->setEnabled(!_busy);
        if (id == QLatin1String("copy")) {
            // Failure outranks success, so a copy that fails within the 1.5 s of an earlier
            // "Copied" still shows as failed.
            const QString tip = _copyFailed ? QStringLiteral("Could not copy")
                                : _copied   ? QStringLiteral("Copied")
                                            : QStringLiteral("Copy text");
            button->setGlyph(_copyFailed ? icons::kErrorCircle : _copied ? icons::kCheckmark : icons::kCopy);
            button->setToolTip(tip);
            button->setAccessibleName(tip);
        }
        const bool selected = (id == QLatin1String("save") && values.flag("saved")) ||
                              (id == QLatin1String("pin") && values.flag("pinned"));
        // setChecked() has no effect on a button that is not checkable, hence this order. Clicking
        // a checkable button also toggles it; the calls from run() put the mark back to what the
        // message's flags say.
        button->setCheckable(selected);
        button->setChecked(selected);
        button->setColor(selected ? std::optional<QColor>(primary) : std::nullopt);
    }
    if (_reactMenu) _reactMenu->setEnabled(!_busy);
    if (_moreMenu) _moreMenu->setEnabled(!_busy);
}

void DesktopMessageHover::openMenu(QMenu *menu, IconButton *under) {
    if (_busy || !menu) return;
    // Set before the popup appears, as the pointer moving onto the menu leaves the toolbar and
    // would otherwise start the hide delay. popup() returns at once; aboutToHide clears the flag.
    _menuOpen = true;
    updateVisibility();
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

// --- visibility ----------------------------------------------------------------------------------

void DesktopMessageHover::setMessageHovered(bool hovered) {
    _messageHovered = hovered;
    // Any report of hovering lifts an earlier Escape, even if the previous report was also true.
    // setFocused() differs: there just the change from unfocused to focused lifts it.
    if (hovered) _dismissed = false;
    updateVisibility();
}

void DesktopMessageHover::setFocused(bool focused) {
    if (focused && !_focused) _dismissed = false;
    _focused = focused;
    updateVisibility();
}

// Returns false while a menu is open or nothing is shown, so the key is left to others. _dismissed
// is needed because the hover or focus flag may still be set and would bring the toolbar straight
// back.
bool DesktopMessageHover::escape() {
    if (_menuOpen || !_counted) return false;
    _hideTimer->stop();
    _dismissed = true;
    setCounted(false);
    return true;
}

// Unlike escape(), this also clears the hover and focus flags, so stale ones cannot keep the
// toolbar up later. _menuOpen is left to the menu's own aboutToHide.
void DesktopMessageHover::dismiss() {
    _hideTimer->stop();
    _messageHovered = false;
    _toolbarHovered = false;
    _focused = false;
    _dismissed = true;
    setCounted(false);
}

void DesktopMessageHover::updateVisibility() {
    // Stopping first is what cancels a pending hide: the pointer leaves the message at 0 ms,
    // enters the toolbar at 60 ms, and the timer due at 140 ms never fires.
    _hideTimer->stop();
    if (_dismissed || !(_messageHovered || _toolbarHovered || _focused || _menuOpen)) {
        if (_counted) _hideTimer->start(std::chrono::milliseconds(desktop_message_hover::kHideMs));
        return;
    }
    setCounted(true);
}

void DesktopMessageHover::setCounted(bool counted) {
    // The early return makes countedChanged fire once per real change, after relayout() has
    // already applied it.
    if (_counted == counted) return;
    _counted = counted;
    relayout();
    Q_EMIT countedChanged(counted);
}

void DesktopMessageHover::setMessageRect(const QRect &rect, const QRect &area) {
    _messageRect = rect;
    _area = area;
    relayout();
}

void DesktopMessageHover::relayout() {
    QWidget *overlay = parentWidget();
    const QRect area = _area.isEmpty() && overlay ? overlay->rect() : _area;
    const auto placement = overlay && _counted ? desktop_message_hover::place(_messageRect, area,
                                                                              static_cast<int>(_buttons.size()),
                                                                              _options.compact, _options.mine)
                                               : std::nullopt;
    if (!placement) {
        // Hidden, or counted as shown while the message is out of view: nothing is drawn.
        if (isVisible()) hide();
        return;
    }
    setGeometry(placement->rect);
    // Must match the perRow of place(), which chose this width. With 9 buttons in a width of 184,
    // perRow is 6, so index 7 lands in row 1, column 1, at x = 5 + 26 = 31 and y = 5 + 28 = 33.
    const int perRow = std::max(1, (placement->rect.width() - 2 * kHoverPadding) / desktop_message_hover::kButton);
    for (int i = 0; i < _buttons.size(); ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        _buttons.at(i)->move(kHoverPadding + column * desktop_message_hover::kButton,
                             kHoverPadding + row * (desktop_message_hover::kButton + kHoverRowGap));
    }
    if (!isVisible()) show();
    raise();
}

void DesktopMessageHover::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    _toolbarHovered = true;
    _dismissed = false;
    updateVisibility();
}

void DesktopMessageHover::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    _toolbarHovered = false;
    updateVisibility();
}

bool DesktopMessageHover::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        bool inside = false;
        // Looks at the whole set of buttons rather than the one watched, so tabbing from one to
        // the next keeps the focus inside.
        for (IconButton *button : std::as_const(_buttons)) inside = inside || button->hasFocus();
        if (inside != _focused) setFocused(inside);
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (escape()) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopMessageHover::keyPressEvent(QKeyEvent *event) {
    // When escape() declines, the base class leaves the key unhandled and it travels on to the
    // parent widget.
    if (event->key() == Qt::Key_Escape && escape()) return;
    QWidget::keyPressEvent(event);
}

void DesktopMessageHover::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp and is
    // not cut at the widget's edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(card, QColor::fromRgba(look.colors.surface));
    painter.setPen(QColor::fromRgba(look.colors.outlineVariant));
    painter.drawPath(card);
}

// --- running an action ---------------------------------------------------------------------------

QCoro::Task<> DesktopMessageHover::run(QString actionId) {
    // One action runs at a time; a second request is dropped, not queued. The id is taken by value
    // because the coroutine still reads it after suspending.
    if (_busy || actionId.isEmpty()) co_return;
    QPointer self(this);
    _busy = true;
    restyleButtons();
    std::exception_ptr failure;
    try {
        if (_onAction) co_await _onAction(actionId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The callback may have led to this toolbar's destruction, so no member is touched before this
    // check. The exception is kept in a local until then, and is dropped if the toolbar is gone.
    if (!self) co_return;
    if (!failure && actionId == QLatin1String("copy")) {
        // Restarting gives a second copy its full 1500 ms.
        _copiedTimer->stop();
        _copied = true;
        _copyFailed = false;
        _copiedTimer->start(std::chrono::milliseconds(desktop_message_hover::kCopiedMs));
    }
    if (failure) {
        if (actionId == QLatin1String("copy")) _copyFailed = true;
        if (OverlayLayer *layer = OverlayLayer::of(this)) layer->showSnackBar(api::errorText(failure));
    }
    // Cleared before restyling, because restyleButtons() enables the buttons from _busy.
    _busy = false;
    restyleButtons();
}
