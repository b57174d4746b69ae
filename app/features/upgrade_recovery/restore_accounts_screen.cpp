/*
 * Builds a scrollable page with one centred card that shows the registry's notice and failure
 * stage above a retry and a skip button. The registry holds all the state: its change signal runs
 * refresh, which copies the texts and enables or disables the buttons, and the buttons only start
 * registry tasks. Layout is handled apart from that, with an event filter on the button row
 * choosing between one line and two whenever the row is resized.
 */
#include "features/upgrade_recovery/restore_accounts_screen.h"

#include "core/account/account_registry.h"
#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 440;
constexpr int kButtonGap = 12;

// Plain text keeps markup characters in a registry message visible as typed instead of being
// rendered.
QLabel *textLine(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

RestoreAccountsScreen::RestoreAccountsScreen(AccountRegistry &auth, QWidget *parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("restoreAccountsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QGridLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    // The empty rows above and below share the spare height, which centres the card vertically.
    centre->setRowStretch(0, 1);
    centre->setRowStretch(2, 1);
    // The card takes the width up to its limit; the sides share the rest, centring it.
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(1, 1000);
    centre->setColumnStretch(2, 1);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new IconView(icons::kLock, 32, QColor::fromRgba(theme::kBrand), content), 0, Qt::AlignLeft);
    column->addSpacing(14);
    _title = textLine(QStringLiteral("restoreTitle"), content);
    _title->setText(QStringLiteral("Restore your accounts"));
    _title->setAccessibleDescription(QStringLiteral("header"));
    column->addWidget(_title);
    column->addSpacing(10);
    _notice = textLine(QStringLiteral("restoreNotice"), content);
    column->addWidget(_notice);
    column->addSpacing(8);
    _stage = textLine(QStringLiteral("restoreStage"), content);
    column->addWidget(_stage);
    column->addSpacing(16);

    _buttons = new QWidget(content);
    auto *grid = new QGridLayout(_buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kButtonGap);
    grid->setVerticalSpacing(8);
    _retry = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Retry restore"), _buttons);
    _retry->setObjectName(QStringLiteral("retryRestore"));
    _retry->setGlyph(icons::kRetry);
    // The click handler tests restoring itself, so a second restore is not started even if the
    // button has not been disabled yet.
    connect(_retry, &QAbstractButton::clicked, this, [this] {
        // A retried restore records its own failure; it never fails here.
        if (!_auth.restoring()) async::spawn(_auth.restore(true));
    });
    _skip = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Skip for now"), _buttons);
    _skip->setObjectName(QStringLiteral("skipRestore"));
    connect(_skip, &QAbstractButton::clicked, this, &RestoreAccountsScreen::skip);
    column->addWidget(_buttons);
    // The row's real width is known only after layout, so the placement is decided again on each
    // resize.
    _buttons->installEventFilter(this);

    _card = new ContentCard(content, {.padding = QMargins(24, 24, 24, 24), .margin = QMargins()});
    _card->setMaximumWidth(kCardWidth);
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_card, 1, 1);
    scroll->setWidget(page);
    // Needed a second time because QScrollArea::setWidget turns the fill on, which would cover the
    // background painted by this screen.
    page->setAutoFillBackground(false);

    connect(&_auth, &Notifier::changed, this, &RestoreAccountsScreen::refresh);
    restyle();
    refresh();
    placeButtons();
}

// Empty texts hide their labels, so they leave no blank line. Both buttons are disabled during a
// restore, which keeps a skip from being started in the middle of one.
void RestoreAccountsScreen::refresh() {
    _notice->setText(_auth.notice());
    _notice->setVisible(!_auth.notice().isEmpty());
    _stage->setText(_auth.failureStage());
    _stage->setVisible(!_auth.failureStage().isEmpty());
    _retry->setEnabled(!_auth.restoring());
    _skip->setEnabled(!_auth.restoring());
}

void RestoreAccountsScreen::skip() {
    QPointer<RestoreAccountsScreen> self(this);
    // The task may outlast this screen, so an error is shown only while the screen still exists.
    async::spawn(_auth.skipRestore(), [self](const std::exception_ptr &error) {
        if (self) theme::showError(self, error);
    });
}

void RestoreAccountsScreen::placeButtons() {
    auto *grid = static_cast<QGridLayout *>(_buttons->layout());
    const int needed = _retry->sizeHint().width() + kButtonGap + _skip->sizeHint().width();
    // Without a width yet, the card's limit less its 24-pixel padding on both sides is assumed:
    // 440 - 48 = 392. Buttons 150 and 100 wide would need 150 + 12 + 100 = 262 and so fit beside
    // each other.
    const int available = _buttons->width() > 0 ? _buttons->width() : kCardWidth - 48;
    const bool beside = needed <= available;
    // The indexOf test matters on the first call: the flag starts false, so a stacked result would
    // look unchanged and the buttons would never enter the grid.
    if (beside == _buttonsBeside && grid->indexOf(_retry) >= 0) return;
    _buttonsBeside = beside;
    grid->removeWidget(_retry);
    grid->removeWidget(_skip);
    grid->addWidget(_retry, 0, 0, Qt::AlignLeft);
    if (beside) {
        grid->addWidget(_skip, 0, 1, Qt::AlignLeft);
        // The spare width goes to the second column, which keeps Skip right next to Retry. The
        // stacked branch must reset this stretch, because the grid remembers it.
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(0, 0);
    } else {
        grid->addWidget(_skip, 1, 0, Qt::AlignLeft);
        grid->setColumnStretch(1, 0);
        grid->setColumnStretch(0, 1);
    }
}

void RestoreAccountsScreen::restyle() {
    const auto &t = theme::of(this);
    theme::styleLabel(_title, t.text.titleLarge.withWeight(600).withColor(t.color(t.colors.onSurface)));
    theme::styleLabel(_notice, t.text.bodyMedium.withColor(t.color(t.colors.onSurface)));
    theme::styleLabel(_stage, t.text.bodySmall.withColor(t.muted()));
}

void RestoreAccountsScreen::changeEvent(QEvent *event) {
    // Label colours are fixed when styled, so a palette change has to apply them anew.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void RestoreAccountsScreen::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), theme::of(this).pageBackground);
}

bool RestoreAccountsScreen::eventFilter(QObject *watched, QEvent *event) {
    // Only observes the resize; the event still goes on to the row.
    if (watched == _buttons && event->type() == QEvent::Resize) placeButtons();
    return QWidget::eventFilter(watched, event);
}
