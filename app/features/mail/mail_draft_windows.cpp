/*
 * Mirrors the controller's list of draft windows in widgets. Buttons, tabs and composer callbacks
 * do not change the layer directly: they call the controller, whose changed signal runs sync. That
 * drops the panels of closed windows, creates panels for new ones, rebuilds the tabs and ends in
 * place, which applies the geometry worked out by mail_windows::layout. A resize of the body needs
 * place alone. The panel, composer and tab maps share the window id as their key.
 */
#include "features/mail/mail_draft_windows.h"

#include "core/account/session.h"
#include "features/mail/mail_compose.h"
#include "features/mail/mail_look.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr QRgb kShownBorder = 0xFFD54C48;
constexpr QRgb kLightBorder = 0xFFE8EAED;
constexpr int kTabWidth = 228;

QColor borderColor(const QWidget *context) {
    const theme::Theme &look = theme::of(context);
    return look.isDark() ? look.outline() : QColor::fromRgba(kLightBorder);
}

// A docked panel: top corners rounded, a 1 px border, the content clipped to the shape.
class Panel : public QWidget {
public:
    explicit Panel(QWidget *parent) : QWidget(parent) {
        setAutoFillBackground(true);
        auto *column = new QVBoxLayout(this);
        // Leaves one pixel for the border at the left, top and right. The bottom has none, since
        // the panel stands on the body's edge and shape() pushes its lower line out of view.
        column->setContentsMargins(1, 1, 1, 0);
        column->setSpacing(0);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        // Painting a rounded background would not be enough, because the composer is a child and
        // draws over it; the mask cuts the child's corners as well. The shape depends on the size,
        // so it is set again on each resize.
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::Theme &look = theme::of(this);
        painter.fillPath(shape(), look.color(look.colors.surface));
        painter.setPen(QPen(borderColor(this), 1));
        painter.drawPath(shape());
    }

private:
    QPainterPath shape() const {
        // The half pixels centre the 1 px pen on whole pixels. The bottom moves outwards instead:
        // at height 300 the lower line is centred on 300.5, just outside the widget, so it is not
        // seen.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0.5);
        QPainterPath path;
        path.moveTo(box.bottomLeft());
        path.lineTo(box.left(), box.top() + 6);
        // The curve's control point is the square corner itself, which rounds off the last 6 px of
        // both edges.
        path.quadTo(box.topLeft(), QPointF(box.left() + 6, box.top()));
        path.lineTo(box.right() - 6, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + 6));
        path.lineTo(box.bottomRight());
        path.closeSubpath();
        return path;
    }
};

// One tab of the strip; a click restores its window.
class Tab : public QWidget {
public:
    Tab(const QString &title, bool shown, std::function<void()> restore, QWidget *parent)
        : QWidget(parent), _shown(shown), _restore(std::move(restore)) {
        setFixedSize(kTabWidth, 40);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title.isEmpty() ? QStringLiteral("New message") : title);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 4, 0);
        row->addWidget(new IconView(icons::kDraft, 16, std::nullopt, this));
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        // Ignored keeps a long title from asking for more width than the fixed tab has.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString text = mail_look::outsideText(title.isEmpty() ? QStringLiteral("New message") : title);
        // The label has no laid-out width yet, so the text is cut to a fixed 228 - 80 = 148 px;
        // the 80 leaves room for the icon, the button and the margins.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, kTabWidth - 80));
        row->addWidget(label, 1);
        _button = new IconButton(icons::kMaximize, QStringLiteral("Restore composer"), this);
        connect(_button, &QAbstractButton::clicked, this, [this] { _restore(); });
        row->addWidget(_button);
    }
    IconButton *button() const { return _button; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::Theme &look = theme::of(this);
        painter.setBrush(look.color(look.colors.surface));
        // A tab whose window is currently shown gets the accent border, the others the ordinary
        // one.
        painter.setPen(QPen(_shown ? QColor::fromRgba(kShownBorder) : borderColor(this), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _restore();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            _restore();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool _shown;
    std::function<void()> _restore;
    IconButton *_button;
};

} // namespace

MailDraftWindows::MailDraftWindows(Session &session, Json mailboxes, MailWindowsController &controller, QWidget *body,
                                   Closed onClose)
    : QWidget(body), _session(&session), _mailboxes(std::move(mailboxes)), _controller(&controller), _body(body),
      _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("mailDraftWindows"));
    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("mailDraftTabs"));
    auto *stripLayout = new QHBoxLayout(_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    _stripScroll = new QScrollArea(_strip);
    _stripScroll->setFrameShape(QFrame::NoFrame);
    _stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _stripScroll->setWidgetResizable(true);
    _stripScroll->viewport()->setAutoFillBackground(false);
    _tabs = new QWidget(_stripScroll);
    _tabs->setAutoFillBackground(false);
    _tabRow = new QHBoxLayout(_tabs);
    _tabRow->setContentsMargins(0, 0, 0, 0);
    _tabRow->setSpacing(6);
    _stripScroll->setWidget(_tabs);
    stripLayout->addWidget(_stripScroll);
    _strip->hide();
    connect(&controller, &Notifier::changed, this, &MailDraftWindows::sync);
    body->installEventFilter(this);
    // The controller may already hold windows, for which no changed signal will come.
    sync();
}

MailDraftWindows::~MailDraftWindows() {
    // The body is held by a QPointer and may be gone by now.
    if (_body) _body->removeEventFilter(this);
}

// Takes effect for composers made later: sync copies the list into the options of a new window and
// leaves existing composers as they are.
void MailDraftWindows::setMailboxes(Json mailboxes) { _mailboxes = std::move(mailboxes); }

MailCompose *MailDraftWindows::composer(const QString &id) const { return _composers.value(id); }
QWidget *MailDraftWindows::panel(const QString &id) const { return _panels.value(id); }
QWidget *MailDraftWindows::tab(const QString &id) const { return _tabWidgets.value(id); }

bool MailDraftWindows::eventFilter(QObject *watched, QEvent *event) {
    // The layer covers the body without being in a layout, so it has to follow the body's size
    // itself. The event is only watched here and still goes on to the body.
    if (watched == _body && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

// Goes straight to the controller without asking the composer, whose panel then disappears in
// sync. An id with no open window is ignored.
void MailDraftWindows::discard(const QString &id) {
    if (!_controller || !_controller->window(id)) return;
    _controller->close(id);
}

void MailDraftWindows::sync() {
    // Both are QPointers, so a change arriving after the controller or the session is gone does
    // nothing.
    if (!_controller || !_session) return;
    // Composers of windows that closed go with their panel; new windows get theirs.
    QStringList live;
    for (const MailDraftWindow &window : _controller->windows()) live << window.id;
    // keys() returns a copy, which is why entries can be taken out of _panels inside the loop.
    for (const QString &id : _panels.keys()) {
        if (live.contains(id)) continue;
        // Later: the window may close from inside its own composer's callback.
        QWidget *panel = _panels.take(id);
        panel->hide();
        panel->deleteLater();
        _composers.remove(id);
    }
    QPointer<MailDraftWindows> self(this);
    for (const MailDraftWindow &window : _controller->windows()) {
        // A window that already has a panel keeps its composer, and with it the text being
        // written. The options below are therefore read once, when the window first appears.
        if (_panels.contains(window.id)) continue;
        const QString id = window.id;
        QPointer<MailWindowsController> controller = _controller;
        // The callbacks capture a copied id and QPointers, not the window reference or this. They
        // are kept by the composer beyond this loop, when the list may have changed and the layer
        // or the controller may no longer exist.
        MailCompose::Options options{
            .mailboxes = _mailboxes,
            .initial = window.initial,
            .mode = window.mode,
            .parentId = window.parentId,
            .mailboxId = window.mailboxId,
            .onClose =
                [self, controller, id](std::optional<QString> result) {
                    // Closing comes first and may lead to the layer's end, so self is tested only
                    // afterwards, just before the owner is told the result.
                    if (controller) controller->close(id);
                    if (self && self->_onClose) self->_onClose(result);
                },
            .onMinimize = [controller, id] { if (controller) controller->minimize(id); },
            .onExpand = [controller, id] { if (controller) controller->expand(id); },
            .onTitle = [controller, id](const QString &text) { if (controller) controller->title(id, text); },
            .onServerDraft = [controller, id](int64_t draftId) { if (controller) controller->serverDraft(id, draftId); },
            .active = false,
            .localId = id};
        auto *panel = new Panel(this);
        panel->setObjectName(QStringLiteral("mail-window-") + id);
        auto *composer = new MailCompose(*_session, std::move(options), panel);
        panel->layout()->addWidget(composer);
        // Starts hidden and inactive; the call to place at the end of sync decides whether it is
        // shown and then activates its composer.
        panel->hide();
        _panels.insert(id, panel);
        _composers.insert(id, composer);
    }
    // Keep the panels stacked in list order.
    for (const MailDraftWindow &window : _controller->windows()) _panels.value(window.id)->raise();
    rebuildTabs();
    place();
}

void MailDraftWindows::rebuildTabs() {
    while (QLayoutItem *item = _tabRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _tabWidgets.clear();
    // The stretch goes in before the tabs and pushes them to the right end when they do not fill
    // the strip.
    _tabRow->addStretch(1);
    if (!_controller) return;
    // Worked out afresh rather than read from _layout, because sync calls this before place has
    // stored the new layout.
    const mail_windows::Layout layout =
        mail_windows::layout(_controller->windows(), _controller->activeId(), _body ? QSizeF(_body->size()) : QSizeF());
    QPointer<MailWindowsController> controller = _controller;
    for (const MailDraftWindow &window : _controller->windows()) {
        const QString id = window.id;
        auto *tab = new Tab(window.title, layout.shown.contains(id), [controller, id] { if (controller) controller->restore(id); }, _tabs);
        tab->setObjectName(QStringLiteral("mailDraftTab"));
        _tabRow->addWidget(tab);
        _tabWidgets.insert(id, tab);
    }
}

void MailDraftWindows::place() {
    if (!_controller || !_body) return;
    // The layer is a child of the body, so the body's rect is already in the right coordinates.
    setGeometry(_body->rect());
    const QSizeF size(_body->size());
    const mail_windows::Layout layout = mail_windows::layout(_controller->windows(), _controller->activeId(), size);
    // Compared before _layout is overwritten. A resize can crowd a window out or let it back in
    // without any signal from the controller, and the tabs' borders must follow.
    const bool tabsChanged = layout.shown != _layout.shown;
    _layout = layout;
    QRegion hit;
    for (const MailDraftWindow &window : _controller->windows()) {
        QWidget *panel = _panels.value(window.id);
        MailCompose *composer = _composers.value(window.id);
        if (!panel) continue;
        const bool shown = layout.panels.contains(window.id);
        if (shown) {
            // Rounds outwards, so a box with fractional edges is still covered in full.
            const QRect box = layout.panels.value(window.id).toAlignedRect();
            panel->setGeometry(box);
            hit += box;
        } else if (panel->hasFocus() || panel->isAncestorOf(QApplication::focusWidget())) {
            // Has to come before the panel is hidden: Qt passes the focus of a hidden widget to
            // the next one in the tab order, and typing could then land in another field.
            _body->setFocus();
        }
        panel->setVisible(shown);
        if (composer) composer->setActive(shown);
    }
    _strip->setVisible(layout.strip);
    if (layout.strip) {
        // In a body of 1000 by 700 the strip is at x 12, y 660, 976 wide and 40 high. A body
        // narrower than 24 px gives width 0 instead of a negative one.
        const QRect stripBox(12, int(size.height()) - 40, std::max(0, int(size.width()) - 24), 40);
        _strip->setGeometry(stripBox);
        hit += stripBox;
        if (tabsChanged) rebuildTabs();
        // Scrolls to the right end, where the last windows of the list have their tabs.
        _stripScroll->horizontalScrollBar()->setValue(_stripScroll->horizontalScrollBar()->maximum());
    }
    setVisible(!_controller->windows().empty());
    // Qt takes an empty region as no mask at all, which would let the layer catch the pointer over
    // the whole body. One pixel in the corner stands in when nothing is shown.
    setMask(hit.isEmpty() ? QRegion(0, 0, 1, 1) : hit);
    raise();
}
