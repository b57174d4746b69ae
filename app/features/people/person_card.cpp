/*
 * Shows a floating card about a person while the pointer rests on an avatar, either a single
 * widget or one painted in a list row. The anchor or the list helper reports hovering to a
 * controller, whose timers delay opening and closing. On opening, the controller draws the cached
 * record if there is one, loads a new one, and has the card rebuilt and placed again when it
 * arrives. A generation number ties each request to the opening it was made for, so late answers
 * are dropped, and a busy flag holds the card open while a conversation is being opened.
 */
#include "features/people/person_card.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_presence.h"
#include "core/people/people_api.h"
#include "core/people/person_cards.h"
#include "features/people/people_widgets.h"
#include "features/people/person_profile.h"
#include "features/people/row_list.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace person_card {

// Finds the largest rectangle the card may take beside the anchor, in the overlay's coordinates;
// placeCard() then shrinks it to the content. Nothing is returned when the anchor lies above or
// below the overlay, when no width is left, or when the better side offers under 48 px.
std::optional<Placement> place(QSize overlay, QRect anchor) {
    const int width = std::min(overlay.width() - 16, kMaxWidth);
    const int anchorTop = anchor.top();
    // Added up by hand because QRect::bottom() is one less than top plus height.
    const int anchorBottom = anchor.top() + anchor.height();
    // The 14 px are the 6 px gap to the anchor and 8 px kept free at the window's edge.
    const int below = overlay.height() - anchorBottom - 14;
    const int above = anchorTop - 14;
    // Below is preferred unless it is both short and the smaller side. With an overlay 800 high
    // and an anchor at 600 that is 40 high, 146 px remain below and 586 above, so the card goes
    // above and its lower edge lies at 594.
    const bool goAbove = below < 300 && above > below;
    const int maxHeight = std::min(goAbove ? above : below, kMaxHeight);
    if (maxHeight < 48 || anchorBottom < 0 || anchorTop > overlay.height() || width <= 0) return std::nullopt;
    // Lines the card up with the anchor but keeps 8 px free on both sides: a card 320 wide in an
    // overlay of 1000 starts at 672 at the latest.
    const int left = std::clamp(anchor.left(), 8, std::max(8, overlay.width() - width - 8));
    const int top = goAbove ? anchorTop - 6 - maxHeight : anchorBottom + 6;
    return Placement{QRect(left, top, width, maxHeight), goAbove};
}

namespace {

QString joinedParts(const Json &card, const char *first, const char *second) {
    const JsonValues values(card);
    QStringList parts;
    for (const char *key : {first, second}) {
        const QString part = values.text(key);
        // Empty parts are left out, so a card with only one of the two values shows no stray
        // separator.
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace

QString roleLine(const Json &card) { return joinedParts(card, "position", "rank"); }
QString unitLine(const Json &card) { return joinedParts(card, "reporting_unit", "business_unit"); }

} // namespace person_card

// ---------------------------------------------------------------- the card

PersonHoverCard::PersonHoverCard(int64_t userId, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("person-hover-card-%1").arg(userId));
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Person card"));
    auto *outer = new QVBoxLayout(this);
    // Leaves one pixel on each side for the outline drawn in paintEvent(); contentHeight() counts
    // the same two pixels.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // Keeps the scroll area out of the Tab order, where render() links the anchor straight to the
    // buttons.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _body = new QWidget(_scroll);
    _column = new QVBoxLayout(_body);
    _column->setSpacing(6);
    _scroll->setWidget(_body);
    outer->addWidget(_scroll, 1);
    // The error line and the actions stay under the scrolling details, so "Message" and "View
    // profile" are in sight however long the details are.
    _footer = new QWidget(this);
    // With a fixed height policy here and the stretch on the scroll area, a card that is too tall
    // shortens the details and not the actions.
    _footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _actions = new QVBoxLayout(_footer);
    _actions->setContentsMargins(16, 12, 16, 16);
    _actions->setSpacing(12);
    outer->addWidget(_footer);
    // The filter turns later layout changes in either part into contentChanged(), which makes the
    // controller measure and place the card again.
    _body->installEventFilter(this);
    _footer->installEventFilter(this);
    clearBody();
}

namespace {

// Removes a layout's items and deletes the widgets they held, nested layouts included.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once because deleteLater() leaves the widget alive until the event loop
            // runs. The deletion has to wait: a click on "Try again" leads back here through
            // show() and render() while that button is still emitting its signal.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // A nested layout is its own layout item, so the delete below frees it once it has
            // been emptied.
            clearLayout(inner);
        }
        delete item;
    }
}

// Children added to a shown widget appear only at the next turn of the event loop, and until then
// its layout counts them as absent; shown now, they count when the card measures its content.
void revealChildren(QWidget *parent) {
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only children that were never shown or hidden by a call qualify. The empty error line
        // and the old widgets awaiting deletion were hidden explicitly and stay that way.
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    }
}

int layoutHeight(QLayout *layout, int width) {
    // Wrapping labels and chips grow taller as the width shrinks, so a plain size hint would be
    // wrong for such layouts. Both forms include the layout's margins.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

} // namespace

// Every rebuild of the card starts here. It restores the full margins and hides the footer, which
// showRecord() changes again only when there is a record to show.
void PersonHoverCard::clearBody() {
    clearLayout(_column);
    clearLayout(_actions);
    _column->setContentsMargins(16, 16, 16, 16);
    _footer->hide();
    // The old widgets are about to be deleted, so the pointers are cleared with them; setBusy(),
    // setError() and the controller's render() take null to mean that the present state has no
    // such control.
    _progress = nullptr;
    _name = nullptr;
    _error = nullptr;
    _message = nullptr;
    _profile = nullptr;
    _retry = nullptr;
}

// Must end each rebuild. The new children are revealed and the layouts' cached sizes dropped, so
// that the contentHeight() call that follows measures the new content and not the old.
void PersonHoverCard::finishBody() {
    revealChildren(_body);
    revealChildren(_footer);
    _column->invalidate();
    _actions->invalidate();
}

int PersonHoverCard::contentHeight(int width) const {
    // The layouts lie inside the 1 px border, so a card 302 wide is measured at 300 and the two
    // pixels are added back to the height.
    const int inner = width - 2;
    int height = 2 + layoutHeight(_column, inner);
    // Asks isHidden() and not isVisible(), because the controller measures the card before it is
    // first shown, when no child counts as visible yet.
    if (!_footer->isHidden()) height += layoutHeight(_actions, inner);
    return height;
}

bool PersonHoverCard::eventFilter(QObject *watched, QEvent *event) {
    // Only announces the change; the event still goes on to its widget, whose layout needs it.
    if ((watched == _body || watched == _footer) && event->type() == QEvent::LayoutRequest) Q_EMIT contentChanged();
    return QWidget::eventFilter(watched, event);
}

void PersonHoverCard::showLoading() {
    clearBody();
    _progress = people_widgets::thinProgress(_body);
    _column->addWidget(_progress);
    finishBody();
}

void PersonHoverCard::showRecord(const std::optional<Json> &record, bool canMessage) {
    clearBody();
    // No record means the load gave nothing. The footer stays hidden, so "Try again" is the only
    // action.
    if (!record) {
        _column->addWidget(people_widgets::label(QStringLiteral("Profile unavailable"), 13, 400, false, _body));
        _retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Try again"), _body);
        _retry->setObjectName(QStringLiteral("personCardRetry"));
        connect(_retry, &QAbstractButton::clicked, this, &PersonHoverCard::retryRequested);
        _column->addWidget(_retry, 0, Qt::AlignLeft);
        finishBody();
        return;
    }
    const Json &card = *record;
    const JsonValues values(card);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const QString presence = values.text("presence");
    auto *face = new OrvelAvatar(values.text("name"), JsonValues(values.obj("avatar")).text("avatar_url"),
                                 {.size = 44, .presence = presence.isEmpty() ? std::nullopt : std::optional(presence)},
                                 _body);
    row->addWidget(face, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    _name = people_widgets::label(values.text("name"), 15, 600, false, _body);
    _name->setObjectName(QStringLiteral("personCardName"));
    lines->addWidget(_name);
    const QString headline = values.text("headline");
    const QString role = person_card::roleLine(card);
    // A headline takes the second line and pushes the role below the avatar row. Without one the
    // role stands here, and the later test on the headline keeps it from appearing twice.
    const QString second = headline.isEmpty() ? role : headline;
    if (!second.isEmpty()) lines->addWidget(people_widgets::label(second, 12, 400, true, _body));
    const QString units = person_card::unitLine(card);
    if (!units.isEmpty()) lines->addWidget(people_widgets::label(units, 12, 400, true, _body));
    if (!presence.isEmpty()) {
        auto *status = people_widgets::label(chat_presence::presenceLabel(presence), 11, 400, false, _body);
        status->setObjectName(QStringLiteral("personCardPresence"));
        lines->addWidget(status);
    }
    row->addLayout(lines, 1);
    _column->addLayout(row);
    if (!headline.isEmpty() && !role.isEmpty()) _column->addWidget(people_widgets::label(role, 12, 400, false, _body));
    const Json manager = values.obj("manager");
    if (!manager.empty()) {
        _column->addWidget(
            people_widgets::label(QStringLiteral("Reports to ") + JsonValues(manager).text("name"), 12, 400, false, _body));
    }
    // Keeps the first six skills at most; mid() copes with shorter lists, and a value that is not
    // a list gives no chips.
    const QStringList skills = people_widgets::listTexts(values.value("skills")).mid(0, 6);
    if (!skills.isEmpty()) _column->addWidget(people_widgets::chips(skills, 11, _body));
    // The footer brings its own 12 px top margin, so the details drop their lower one.
    _column->setContentsMargins(16, 16, 16, 0);
    _footer->show();
    _error = people_widgets::label(QString(), 12, 400, false, _footer);
    _error->setObjectName(QStringLiteral("personCardError"));
    QPalette palette = _error->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(this).colors.error));
    _error->setPalette(palette);
    // An explicit hide, which revealChildren() respects; the line takes up no room until
    // setError() is given a text.
    _error->hide();
    _actions->addWidget(_error);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (canMessage) {
        _message = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Message"), _footer);
        _message->setObjectName(QStringLiteral("personCardMessage"));
        _message->setGlyph(icons::kChat);
        connect(_message, &QAbstractButton::clicked, this, &PersonHoverCard::messageRequested);
        actions->addWidget(_message);
    }
    _profile = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("View profile"), _footer);
    _profile->setObjectName(QStringLiteral("personCardProfile"));
    connect(_profile, &QAbstractButton::clicked, this, &PersonHoverCard::profileRequested);
    actions->addWidget(_profile);
    actions->addStretch(1);
    _actions->addLayout(actions);
    finishBody();
}

// Either button may be missing, as in the loading state, on a card without a record, or when the
// person cannot be messaged. A rebuild creates new buttons, so the controller calls this again
// after each one.
void PersonHoverCard::setBusy(bool busy) {
    if (_message) {
        _message->setText(busy ? QStringLiteral("Opening…") : QStringLiteral("Message"));
        _message->setEnabled(!busy);
    }
    if (_profile) _profile->setEnabled(!busy);
}

void PersonHoverCard::setError(const QString &error) {
    // Only a card with a record has an error line, so in the other states the text is dropped
    // here; the controller keeps its own copy and passes it again on each render.
    if (!_error) return;
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

void PersonHoverCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    // The half-pixel inset centres the 1 px pen on whole pixels, which keeps the straight edges
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(look.colors.outlineVariant), 1));
    painter.setBrush(QColor::fromRgba(look.colors.surface));
    painter.drawRoundedRect(box, 12, 12);
}

void PersonHoverCard::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    Q_EMIT entered();
}

void PersonHoverCard::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    Q_EMIT left();
}

// ---------------------------------------------------------------- the controller

PersonCardController::PersonCardController(QWidget *anchor, Session &session, int64_t userId, Callbacks callbacks)
    : QObject(anchor), _anchor(anchor), _session(&session), _userId(userId), _callbacks(std::move(callbacks)),
      _showTimer(session.clock().createTimer(this)), _closeTimer(session.clock().createTimer(this)) {
    // By default the whole anchor widget is the target. A list replaces this function with one
    // that gives the avatar under the pointer.
    _anchorRect = [this] { return _anchor ? _anchor->rect() : QRect(); };
    _showTimer->setSingleShot(true);
    _closeTimer->setSingleShot(true);
    connect(_showTimer, &ClockTimer::timeout, this, &PersonCardController::show);
    connect(_closeTimer, &ClockTimer::timeout, this, [this] { close(); });
    auto *watch = new VisibilityWatch(anchor);
    connect(watch, &VisibilityWatch::visibilityChanged, this, [this](bool visible) {
        // Forced, because a card must not float on over an anchor that has gone from view, even
        // while a conversation is being opened.
        if (!visible) close(true);
    });
}

PersonCardController::~PersonCardController() {
    // Requests still under way may resume later; they check their QPointer to the controller
    // before this generation, so neither touches a destroyed object.
    _generation.invalidate();
    _showTimer->stop();
    _closeTimer->stop();
    for (const auto &connection : _scrolling) disconnect(connection);
    if (_filteredWindow || _open) qApp->removeEventFilter(this);
    // The card is a child of the anchor's window and not of the controller, so it would stay in
    // that window if it were not removed here.
    if (_card) _card->deleteLater();
}

// Points the controller at another person. For the same person and session only the callbacks
// change and an open card stays open. Otherwise the card is closed by force, which also makes
// pending answers stale, and is thrown away, since its object name carries the old id.
void PersonCardController::setTarget(Session &session, int64_t userId, Callbacks callbacks) {
    const bool other = userId != _userId || &session != _session.data();
    _callbacks = std::move(callbacks);
    if (!other) return;
    close(true);
    _record.reset();
    _session = &session;
    _userId = userId;
    if (_card) {
        _card->deleteLater();
        _card = nullptr;
    }
}

// Called when the pointer comes over the anchor, on the desktop layout only. Stopping the close
// timer keeps an open card when the pointer returns in time, and a show timer already running is
// not restarted, so repeated calls do not put off the opening.
void PersonCardController::peek() {
    if (!_anchor || !theme::desktopLayout(_anchor)) return;
    _closeTimer->stop();
    if (!_open && !_showTimer->isActive()) _showTimer->start(std::chrono::milliseconds(person_card::kShowDelayMs));
}

// Serves both the anchor and the card. The delay gives the pointer time to cross the gap between
// them, and entering the card stops the timer again.
void PersonCardController::leave() {
    _showTimer->stop();
    _closeTimer->stop();
    _closeTimer->start(std::chrono::milliseconds(person_card::kCloseDelayMs));
}

void PersonCardController::show() {
    _showTimer->stop();
    // A "Message" under way keeps the card as it is: showing it anew would orphan that request.
    if (_busy) return;
    // Checked now and not in peek(), since the page or the session may have changed during the
    // delay. The id test matters for lists, whose controller starts with id 0 until an avatar is
    // hovered.
    if (!_anchor || !_anchor->isVisible() || !app_navigation::appPageVisible(_anchor) || _userId < 1 || !_session ||
        _session->isClosed()) {
        return;
    }
    // A new generation for each opening, "Try again" included, makes the answer to an earlier load
    // stale.
    const uint64_t generation = _generation.next();
    // A cached record is drawn at once and the loading state is skipped; load() still runs below
    // and replaces it.
    _record = PersonCards::of(*_session).peek(_userId);
    _loading = !_record;
    _error.clear();
    _open = true;
    if (!_card) {
        // A child of the window rather than of the anchor, so the anchor's bounds do not clip it
        // and placeCard() can work in window coordinates.
        _card = new PersonHoverCard(_userId, _anchor->window());
        connect(_card, &PersonHoverCard::entered, this, [this] { _closeTimer->stop(); });
        connect(_card, &PersonHoverCard::left, this, &PersonCardController::leave);
        connect(_card, &PersonHoverCard::messageRequested, this, [this] { async::spawn(message()); });
        connect(_card, &PersonHoverCard::profileRequested, this, [this] {
            close();
            if (_callbacks.onProfile) _callbacks.onProfile();
        });
        connect(_card, &PersonHoverCard::retryRequested, this, &PersonCardController::show);
        connect(_card, &PersonHoverCard::contentChanged, this, &PersonCardController::placeCard);
    }
    render();
    _card->show();
    _card->raise();
    qApp->removeEventFilter(this);
    // Installed on the whole application because Escape and clicks outside the card can arrive at
    // any widget. close() takes it off again.
    qApp->installEventFilter(this);
    _filteredWindow = _anchor->window();
    watchScrolling();
    async::spawn(load(generation));
}

QCoro::Task<> PersonCardController::load(uint64_t generation) {
    QPointer self(this);
    const QPointer<Session> session = _session;
    if (!session) co_return;
    std::optional<Json> card = co_await PersonCards::of(*session).load(_userId);
    // After the wait the controller may be gone, the card closed, or the target changed;
    // setTarget() and close() both end the generation, so another person's record cannot land in
    // this card.
    if (!self || !_generation.isCurrent(generation) || !_open || !_anchor) co_return;
    // An empty answer also replaces a cached record, and the card then offers "Try again".
    _record = std::move(card);
    _loading = false;
    render();
}

// Without force this does nothing while a conversation is being opened, so timers, scrolling and
// outside clicks cannot take the card away from that request. With force the request's result is
// dropped through the generation.
void PersonCardController::close(bool force) {
    if (_busy && !force) return;
    _busy = false;
    _open = false;
    _generation.invalidate();
    _showTimer->stop();
    _closeTimer->stop();
    qApp->removeEventFilter(this);
    _filteredWindow = nullptr;
    for (const auto &connection : _scrolling) disconnect(connection);
    _scrolling.clear();
    if (!_card) return;
    // Focus in the card goes back to where the card came from rather than on to the window's next control.
    const bool focusInCard = _card->isAncestorOf(QApplication::focusWidget());
    // Hiding moves the focus elsewhere, which is why focusInCard was worked out beforehand.
    _card->hide();
    if (focusInCard) {
        if (QWidget *anchor = focusAnchor()) anchor->setFocus(Qt::OtherFocusReason);
    }
}

void PersonCardController::tapped() { close(); }

bool PersonCardController::canMessage() const {
    // Needs a record, so the button is absent while loading. The person must not be the user,
    // judged both by the record's own flag and by comparing ids.
    return _record && !JsonValues(*_record).flag("is_self") && _session && _userId != _session->userId();
}

void PersonCardController::render() {
    if (!_card) return;
    if (_loading && !_record) _card->showLoading();
    else _card->showRecord(_record, canMessage());
    // showRecord() has just built new controls, so the busy state and the error must be applied to
    // them again.
    _card->setBusy(_busy);
    _card->setError(_error);
    // Tab goes from the anchor into the card's actions, wherever the card sits among the window's
    // children.
    QWidget *previous = focusAnchor();
    // Links the actions that exist into one chain after the anchor: normally message then profile,
    // or only retry when there is no record. Tab order belongs to the widgets, so it is set anew
    // after every rebuild.
    for (QWidget *action : {static_cast<QWidget *>(_card->messageButton()), static_cast<QWidget *>(_card->profileButton()),
                            static_cast<QWidget *>(_card->retryButton())}) {
        if (!action) continue;
        if (previous) QWidget::setTabOrder(previous, action);
        previous = action;
    }
    placeCard();
}

QWidget *PersonCardController::focusAnchor() const {
    // A list's viewport takes no focus; its view does.
    for (QWidget *at = _anchor; at; at = at->parentWidget()) {
        // Tests the Tab bit, so a widget that takes focus only by click is passed over. The climb
        // ends at the window, and null means there is nothing to link or to return focus to.
        if (at->focusPolicy() & Qt::TabFocus) return at;
        if (at->isWindow()) break;
    }
    return nullptr;
}

void PersonCardController::placeCard() {
    if (!_card || !_anchor) return;
    QWidget *window = _anchor->window();
    const QRect local = _anchorRect();
    const QRect anchor(_anchor->mapTo(window, local.topLeft()), local.size());
    const auto placement = person_card::place(window->size(), anchor);
    // A layout change can call this after the card has closed, so the open flag is tested along
    // with the room available.
    if (!placement || !_open) {
        _card->hide();
        return;
    }
    const int height = std::min(_card->contentHeight(placement->card.width()), placement->card.height());
    // Above the anchor the card is aligned to the lower edge of its space. With a space starting
    // at 100 and 400 high, content of 150 starts at 350, so the card still ends at 500, next to
    // the anchor.
    const int top = placement->above ? placement->card.top() + placement->card.height() - height : placement->card.top();
    _card->setGeometry(placement->card.left(), top, placement->card.width(), height);
}

// Scrolling moves the anchor away from under the card, so it closes the card. Only the nearest
// scroll area is watched, and the old connections are cut first because show() can run again on an
// open card.
void PersonCardController::watchScrolling() {
    for (const auto &connection : _scrolling) disconnect(connection);
    _scrolling.clear();
    for (QWidget *at = _anchor ? _anchor->parentWidget() : nullptr; at; at = at->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(at);
        if (!area) {
            // The anchor may be a list's viewport: its own area scrolls it.
            continue;
        }
        for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            _scrolling << connect(bar, &QScrollBar::valueChanged, this, [this] { close(); });
        }
        break;
    }
}

bool PersonCardController::eventFilter(QObject *watched, QEvent *event) {
    if (!_open) return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            // Consumes the key so that a dialog or page behind the card does not react to the same
            // Escape. It is consumed even when a running request keeps the card open.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The application filter also sees the press as it arrives at the native window object,
        // which is no widget. Without this test that would count as a click outside and close the
        // card even when the press is on it.
        if (!widget) return false;
        const bool onCard = _card && (widget == _card || _card->isAncestorOf(widget));
        const bool onAnchor = _anchor && (widget == _anchor || _anchor->isAncestorOf(widget));
        // Clicks on the card or the anchor are left to their own handlers. Elsewhere the card
        // closes and the press still reaches its target, since false is returned.
        if (!onCard && !onAnchor) close();
    }
    return false;
}

QCoro::Task<> PersonCardController::message() {
    if (_busy || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    // Takes the current generation and does not start a new one, so a load still running for this
    // card stays valid. Closing by force ends both.
    const uint64_t generation = _generation.current();
    _busy = true;
    _error.clear();
    if (_card) {
        _card->setBusy(true);
        _card->setError(QString());
    }
    try {
        const Json conversation = co_await people_api::openDirect(*session, _userId);
        if (!self || !_generation.isCurrent(generation)) co_return;
        // Cleared before close(), which would otherwise refuse to close a busy card.
        _busy = false;
        // Copied out first, because the callback may lead to the controller's destruction while it
        // is still running.
        const auto onChat = _callbacks.onChat;
        close();
        if (onChat) onChat(conversation);
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        // An error for a card closed or retargeted in the meantime is dropped, so it cannot appear
        // on another person's card.
        if (self && _generation.isCurrent(generation)) {
            _error = text;
            if (_card) _card->setError(text);
        }
    }
    // After a success close() has already ended the generation, so only a failure on the same card
    // gets past this line and makes the buttons usable again.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _busy = false;
    if (_card) _card->setBusy(false);
    placeCard();
}

// ---------------------------------------------------------------- the anchor

PersonCardAnchor::PersonCardAnchor(Session &session, int64_t userId, QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), _child(child), _options(std::move(options)), _session(&session), _userId(userId) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Without a valid id the anchor stays a plain wrapper: no hand cursor, no focus and no
    // controller, which is why the event handlers below test for one.
    if (userId < 1) return;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(child->accessibleName());
    _controller = new PersonCardController(this, session, userId, {.onProfile = _options.onProfile, .onChat = _options.onChat});
}

void PersonCardAnchor::setOptions(Options options) {
    _options = std::move(options);
    // The person is the same, so setTarget() only swaps the callbacks and does not close an open
    // card.
    if (_controller && _session) _controller->setTarget(*_session, _userId, {.onProfile = _options.onProfile, .onChat = _options.onChat});
}

void PersonCardAnchor::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (_controller) _controller->peek();
}

void PersonCardAnchor::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (_controller) _controller->leave();
}

void PersonCardAnchor::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    // A press dragged off the anchor before release does not count as a tap.
    if (!_controller || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    _controller->tapped();
    // onTap takes the place of opening the profile, which is only the fallback. The card is closed
    // beforehand so that it does not cover what opens.
    if (_options.onTap) _options.onTap();
    else if (_options.onProfile) _options.onProfile();
}

void PersonCardAnchor::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Gives the keyboard the same result as a click. Handled keys are not passed on; the rest go
    // to the base class.
    if (_controller && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        _controller->tapped();
        if (_options.onTap) _options.onTap();
        else if (_options.onProfile) _options.onProfile();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- avatars of a list

namespace {

// Brings the hover card to avatars that a view paints and that are no widgets. One controller
// serves the whole view and is pointed at whichever person is under the pointer.
class ListAvatarHover : public QObject {
public:
    ListAvatarHover(QAbstractItemView *view, Session &session, person_card::ListHooks hooks)
        : QObject(view), _view(view), _session(&session), _hooks(std::move(hooks)) {
        _controller = new PersonCardController(view->viewport(), session, 0, {});
        // Read each time the card is placed, so it gives the avatar hovered last, in viewport
        // coordinates that match the controller's anchor.
        _controller->setAnchorRect([this] { return _rect; });
        // Without tracking, moves arrive only while a mouse button is held down.
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
    }

    PersonCardController *controller() const { return _controller; }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            hover(at);
        } else if (event->type() == QEvent::Leave) {
            if (_over) _controller->leave();
            _over = false;
        }
        return false;
    }

private:
    void hover(const QPoint &at) {
        const QModelIndex index = _view->indexAt(at);
        const int64_t userId = index.isValid() && _hooks.userAt ? _hooks.userAt(index) : 0;
        // The avatar's place is asked for only when the row has a person. The row's remaining area
        // counts as outside, so moving from the avatar to the name starts the closing delay.
        const QRect avatar = userId >= 1 ? _hooks.avatarAt(_view->visualRect(index), index) : QRect();
        if (userId < 1 || !avatar.contains(at) || !_session) {
            if (_over) _controller->leave();
            _over = false;
            return;
        }
        if (userId != _controller->userId()) {
            const auto onProfile = _hooks.onProfile;
            _controller->setTarget(*_session, userId,
                                   {.onProfile = [onProfile, userId] { if (onProfile) onProfile(userId); },
                                    .onChat = _hooks.onChat});
        }
        _rect = avatar;
        if (!_over) _controller->peek();
        _over = true;
    }

    QAbstractItemView *_view;
    QPointer<Session> _session;
    person_card::ListHooks _hooks;
    PersonCardController *_controller;
    QRect _rect;
    bool _over = false;
};

} // namespace

namespace person_card {

// Makes a row's activation and the card's "View profile" open the same profile view. The session
// and the list are held through QPointer because the callbacks can run after either has gone, and
// ids below 1 open nothing.
void linkPeopleRows(RowListView *list, Session &session, std::function<int64_t(const QModelIndex &)> userAt) {
    QPointer<Session> account(&session);
    QPointer<RowListView> view(list);
    const auto showProfile = [view, account](int64_t userId) {
        if (view && account && userId >= 1) async::spawn(chat_people::showPerson(view, *account, userId));
    };
    QObject::connect(list, &RowListView::rowActivated, list,
                     [userAt, showProfile](const QModelIndex &index) { showProfile(userAt(index)); });
    attachToList(list, session,
                 {.userAt = userAt,
                  .avatarAt = [view](const QRect &row, const QModelIndex &) {
                      return view ? view->rowDelegate()->avatarRect(row) : QRect();
                  },
                  .onProfile = showProfile,
                  .onChat = [view](const Json &conversation) {
                      if (view) people_widgets::openConversation(view, conversation);
                  }});
}

PersonCardController *attachToList(QAbstractItemView *view, Session &session, ListHooks hooks) {
    // The helper is a child of the view and the controller a child of its viewport, so the caller
    // must not delete the returned pointer or keep it longer than the view.
    return (new ListAvatarHover(view, session, std::move(hooks)))->controller();
}

} // namespace person_card
