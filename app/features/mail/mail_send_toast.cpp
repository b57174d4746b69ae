/*
 * Shows a small card for each outbox entry being sent and keeps the cards stacked in the bottom
 * right corner of the mail page. The column creates a card, lists it, places itself and then
 * starts the card's tracker. From then on the tracker's change signal redraws the card, and a
 * dismissal from the tracker or the close button travels through the card's callback back to the
 * column, which drops the card. The column floats over the page instead of sitting in its layout,
 * so it recomputes its own geometry whenever the page is resized or laid out again.
 */
#include "features/mail/mail_send_toast.h"

#include "core/account/session.h"
#include "core/mail/mail_send_tracker.h"
#include "features/mail/mail_look.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Phase = MailSendTracker::Phase;

// The tracker is created here as a child of the card but not started; the column does that once
// the card is in place. Both callbacks may be empty, and are tested before each call.
MailSendToast::MailSendToast(Session &session, int64_t outboxId, std::function<void()> onDismiss,
                             std::function<void()> onOutbox, QWidget *parent)
    : QFrame(parent), _tracker(new MailSendTracker(session, outboxId, this)), _onDismiss(std::move(onDismiss)),
      _onOutbox(std::move(onOutbox)) {
    setObjectName(QStringLiteral("mail-send-toast-") + QString::number(outboxId));
    setMaximumWidth(kMaxWidth);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);
    // The card is opaque: with only a border in its style sheet, the style sheet leaves the
    // background unpainted and the content under the toast shows through it.
    theme::follow(this, [this] {
        const theme::Theme &look = theme::of(this);
        setStyleSheet(QStringLiteral("MailSendToast { background-color: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(look.color(look.colors.surface).name(QColor::HexArgb), mail_look::border(this).name(QColor::HexArgb)));
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(8);
    _ring = new ProgressRing(18, 2, this);
    _icon = new QLabel(this);
    _icon->setFixedSize(20, 20);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("mailSendToastLabel"));
    // Plain text, so that markup characters in an error message are shown as they are and not
    // rendered.
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setMaximumWidth(200);
    _outbox = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Outbox"), this);
    _outbox->setObjectName(QStringLiteral("mailSendToastOutbox"));
    mail_look::styleTextButton(_outbox);
    _dismiss = new IconButton(icons::kClose, QStringLiteral("Dismiss"), this);
    _dismiss->setObjectName(QStringLiteral("mailSendToastDismiss"));
    row->addWidget(_ring);
    row->addWidget(_icon);
    row->addWidget(_label, 1);
    row->addWidget(_outbox);
    row->addWidget(_dismiss);
    QPointer self(this);
    // Opening the outbox may navigate away and destroy this card while the handler still runs.
    // Both callbacks are therefore copied to locals first, and the card is checked again before
    // the dismissal.
    connect(_outbox, &QAbstractButton::clicked, this, [self] {
        if (!self) return;
        const auto outbox = self->_onOutbox;
        const auto dismiss = self->_onDismiss;
        if (outbox) outbox();
        if (self && dismiss) dismiss();
    });
    connect(_dismiss, &QAbstractButton::clicked, this, [self] {
        if (self && self->_onDismiss) self->_onDismiss();
    });
    connect(_tracker, &Notifier::changed, this, &MailSendToast::showState);
    connect(_tracker, &MailSendTracker::dismissRequested, this, [self] {
        if (self && self->_onDismiss) self->_onDismiss();
    });
    // Draws the starting phase at once, as the change signal only reports later ones.
    showState();
}

// Redraws the whole card from the tracker's current phase and label. Nothing is carried over from
// the previous phase, so it can run any number of times and after any change.
void MailSendToast::showState() {
    const theme::Theme &theme = theme::of(this);
    const Phase phase = _tracker->phase();
    _ring->setVisible(phase == Phase::Sending);
    _icon->setVisible(phase != Phase::Sending);
    // The muted clock is the default for every phase but Sent and Failed. During Sending it is set
    // too, but stays hidden behind the ring.
    QColor color = theme.muted();
    char32_t glyph = icons::kSchedule;
    if (phase == Phase::Sent) {
        glyph = icons::kCheckCircle;
        color = QColor::fromRgba(theme::kBrand);
    } else if (phase == Phase::Failed) {
        glyph = icons::kErrorCircle;
        color = theme.color(theme.colors.error);
    }
    _icon->setPixmap(icons::icon(glyph, 20, color).pixmap(20, 20));
    // Two lines at most; a longer error is cut with an ellipsis.
    const QString text = mail_look::outsideText(_tracker->label());
    // Measured with the label's own font at 200 px, the label's maximum width. The height of 10000
    // only leaves room for the wrapped text to be measured in full. With a line spacing of 17 the
    // limit is 34, so a text wrapped to three lines, about 51 high, is shortened.
    const QFontMetrics metrics(_label->font());
    QString shown = text;
    if (metrics.boundingRect(QRect(0, 0, 200, 10000), Qt::TextWordWrap, text).height() > metrics.lineSpacing() * 2) {
        // The text is elided as if it were one line of two label widths, less the width of two
        // ellipses. That slack makes up for the space lost where a word wraps at the end of the
        // first line: with ellipses 24 px wide in total, 376 px of text are kept.
        const QString firstTwo = metrics.elidedText(text, Qt::ElideRight, 200 * 2 - metrics.horizontalAdvance(QStringLiteral("……")));
        shown = firstTwo;
    }
    _label->setText(shown);
    // The full text is offered as a tooltip only when it was cut; the empty string clears a
    // tooltip left from an earlier, longer label.
    _label->setToolTip(text != shown ? text : QString());
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, phase == Phase::Failed ? theme.color(theme.colors.error) : theme.color(theme.colors.onSurface));
    _label->setPalette(palette);
    // Screen readers get the tracker's whole label, not the shortened text.
    _label->setAccessibleName(_tracker->label());
    _outbox->setVisible(phase == Phase::Failed || phase == Phase::Slow);
    adjustSize();
    if (parentWidget()) parentWidget()->adjustSize();
}

// Column ------------------------------------------------------------------------------------------

MailSendToasts::MailSendToasts(Session &session, QWidget *page, std::function<void()> showOutbox)
    : QWidget(page), _session(&session), _showOutbox(std::move(showOutbox)) {
    setObjectName(QStringLiteral("mailSendToasts"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    // The filter is how the column learns of the page's resizes; eventFilter() answers them with
    // place().
    page->installEventFilter(this);
    // An empty column stays hidden: add() shows it, and remove() hides it again with the last
    // card.
    hide();
}

// Does nothing once the session is gone, which the weak pointer tells. The callbacks hold the
// column weakly as well, so a card's late call after the column's end has no effect.
void MailSendToasts::add(int64_t outboxId) {
    if (!_session) return;
    QPointer self(this);
    auto *toast = new MailSendToast(
        *_session, outboxId,
        [self, outboxId] {
            if (self) self->remove(outboxId);
        },
        [self] {
            if (self && self->_showOutbox) self->_showOutbox();
        },
        this);
    _toasts.append({outboxId, toast});
    _column->addWidget(toast, 0, Qt::AlignRight);
    show();
    place();
    // Started last, when the card is already listed: a dismissal that came before that would not
    // find its entry in remove().
    toast->tracker().start();
}

// Takes out the first card with this id. For an unknown id the list stays as it is, and only
// visibility and position are worked out again.
void MailSendToasts::remove(int64_t outboxId) {
    for (qsizetype i = 0; i < _toasts.size(); ++i) {
        if (_toasts[i].first != outboxId) continue;
        MailSendToast *toast = _toasts[i].second;
        // Unlisted first, so that ids() and toast() no longer answer with a card about to be
        // deleted.
        _toasts.removeAt(i);
        // Hidden at once, so the layout stops giving it room. The deletion itself must wait for
        // the event loop, because this often runs inside a signal of the card's own button or
        // tracker.
        toast->hide();
        // Its timers stop with it; a check still waiting finds it gone.
        toast->deleteLater();
        break;
    }
    setVisible(!_toasts.isEmpty());
    place();
}

QList<int64_t> MailSendToasts::ids() const {
    QList<int64_t> list;
    for (const auto &entry : _toasts) list << entry.first;
    return list;
}

// Answers null when no card follows that entry. The pointer stays owned by the column and must not
// be kept past the card's removal.
MailSendToast *MailSendToasts::toast(int64_t outboxId) const {
    for (const auto &entry : _toasts) {
        if (entry.first == outboxId) return entry.second;
    }
    return nullptr;
}

// Only watches: the event is passed on to the base class, so the page still handles it as usual.
bool MailSendToasts::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
    return QWidget::eventFilter(watched, event);
}

// Pins the column 16 px from the page's right and bottom edges. On a page of 1000 x 700, a column
// of 340 x 60 lands at x = 1000 - 340 - 16 = 644 and y = 700 - 60 - 16 = 624.
void MailSendToasts::place() {
    QWidget *page = parentWidget();
    if (!page) return;
    adjustSize();
    // Never larger than the page, even with many cards.
    const QSize size = sizeHint().boundedTo(page->size());
    setGeometry(page->width() - size.width() - 16, page->height() - size.height() - 16, size.width(), size.height());
    // Stacking under a widget only works between siblings, so the layer must share this parent.
    // Without such a layer, or after it was destroyed, the column goes to the front.
    if (_below && _below->parentWidget() == page) {
        stackUnder(_below);
    } else {
        raise();
    }
}

// Placing at once applies the new stacking order without waiting for the next resize.
void MailSendToasts::keepBelow(QWidget *layer) {
    _below = layer;
    place();
}
