/*
 * Lets a signed-in user approve or decline a sign-in on another device after scanning its QR code.
 * The constructor builds the widgets for all states once; refresh() then shows, hides and fills
 * them from the QrApproval model. A code from scan() or from the constructor's argument goes to
 * the model, as do the clicks on Approve and Decline, and the model's changed signal leads back to
 * refresh(). The functions at the end open the scanner and this screen, as a modal sheet in the
 * desktop layout and otherwise as a page on the root navigator.
 */
#include "features/approvals/qr_approval_screen.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/approvals/qr_approval.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/json.h"
#include "features/approvals/device_illustration.h"
#include "ui/avatar.h"
#include "ui/barcode_scanner.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Limits the content column and also sets the width of the desktop sheet.
constexpr int kContentWidth = 560;
const QColor kAccent = QColor::fromRgba(0xFFD54C48);

// Plain text format keeps names and device details from being read as markup. A size of 0 with
// normal weight leaves the font untouched, so the label goes on inheriting its parent's.
QLabel *qrLabel(const QString &text, QWidget *parent, qreal pointSize = 0, int weight = QFont::Normal,
                  bool centred = false) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (pointSize > 0 || weight != QFont::Normal) {
        QFont font = label->font();
        if (pointSize > 0) font.setPointSizeF(pointSize);
        font.setWeight(static_cast<QFont::Weight>(weight));
        label->setFont(font);
    }
    if (centred) label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The colour is looked up inside the callback, so each run of it takes the muted colour of the
// theme then in force.
void mute(QLabel *label) {
    theme::follow(label, [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme::of(label).muted());
        label->setPalette(palette);
    });
}

// Returns the box and hands its layout back through column, to which the caller adds the rows. The
// style rule selects by object name so that the fill and border do not spread to the widgets
// inside.
QWidget *card(QWidget *parent, QVBoxLayout *&column, bool tinted = false) {
    auto *box = new QWidget(parent);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setObjectName(tinted ? QStringLiteral("qrTintedCard") : QStringLiteral("qrCard"));
    theme::follow(box, [box, tinted] {
        const theme::Theme &look = theme::of(box);
        const QColor fill = tinted ? look.color(look.colors.surfaceContainerLow) : look.color(look.colors.surface);
        box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                               .arg(box->objectName(), fill.name(QColor::HexArgb), look.outline().name(QColor::HexArgb)));
    });
    column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    return box;
}

// The host of the workspace address, or the whole address when it has none.
QString workspaceHost(const QString &address) {
    const QUrl url(address);
    // A bare host name without a scheme parses as a path and has no host, so it comes back
    // unchanged.
    return url.isValid() && !url.host().isEmpty() ? url.host() : address;
}

// Completes with the page's result, or with nothing when there is no root navigator; in that case
// the builder is not called, so no page is left without an owner. The builder is taken by value
// because the coroutine can outlive the caller's temporary, and context is not used again after
// the first suspension.
QCoro::Task<std::optional<QString>> showQrPage(QWidget *context, std::function<QWidget *()> builder) {
    if (theme::desktopLayout(context)) {
        auto sheet = navigation::showOrvelModal<QString>(context, builder, {.width = kContentWidth, .height = 740});
        co_return co_await std::move(sheet);
    }
    Navigator *root = Navigator::rootOf(context);
    if (!root) co_return std::nullopt;
    co_return co_await root->push<QString>(builder());
}

} // namespace

QrApprovalScreen::QrApprovalScreen(Session &session, std::optional<QString> initialCode, QWidget *parent)
    : QWidget(parent), _model(new QrApproval(session, this)), _initialCode(std::move(initialCode)),
      _scanner(&qr_approval::scanSignInCode) {
    setObjectName(QStringLiteral("qrApprovalScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Sign in another device"), {.tabRoot = false}));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(QStringLiteral("Sign in another device"));
    outer->addWidget(scroll, 1);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *content = new QWidget(page);
    content->setMaximumWidth(kContentWidth);
    // Centred by equal stretches, not by an alignment: an aligned item gets its size hint, too
    // narrow for the wrapped texts, whose taller lines then squeeze the last rows (the buttons).
    // The column's closing stretch keeps the content at the top.
    centre->addStretch(1);
    // The large stretch gives the content nearly the whole width up to its maximum, and the side
    // stretches share the rest: a page 800 wide has 768 inside its margins, so the content gets
    // 560 and each side about 104.
    centre->addWidget(content, 1000);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QVBoxLayout *hero = nullptr;
    column->addWidget(card(content, hero, true));
    _illustration = new DeviceIllustration(content);
    hero->addWidget(_illustration);
    _headline = qrLabel(QString(), content, 28, QFont::Bold, true);
    _headline->setObjectName(QStringLiteral("qrHeadline"));
    hero->addWidget(_headline);
    _message = qrLabel(QString(), content, 13, QFont::Normal, true);
    _message->setObjectName(QStringLiteral("qrMessage"));
    mute(_message);
    hero->addWidget(_message);

    column->addWidget(buildAccountCard(session));

    _busy = new QWidget(content);
    auto *busyColumn = new QVBoxLayout(_busy);
    busyColumn->setContentsMargins(0, 0, 0, 0);
    busyColumn->addWidget(busyLine(_busy, QStringLiteral("Checking sign-in")));
    busyColumn->addWidget(qrLabel(QStringLiteral("Checking sign-in…"), _busy, 0, QFont::Normal, true));
    column->addWidget(_busy);

    // The build functions create their widgets under the screen, because content is local to this
    // constructor; adding them to the column moves them under content.
    column->addWidget(buildDetails());
    column->addWidget(buildSteps());

    _notice = new Notice(QString(), {}, QMargins(), content);
    _notice->setObjectName(QStringLiteral("qrNotice"));
    column->addWidget(_notice);

    // Both buttons start the same scan and refresh() shows one at a time: the text button during a
    // review, where Approve is the filled one, and this one in the other states.
    _scanFilled = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Scan QR code"), content);
    _scanFilled->setObjectName(QStringLiteral("qrScan"));
    _scanFilled->setMinimumButtonSize(QSizeF(0, 48));
    column->addWidget(_scanFilled);
    _scanText = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Scan another code"), content);
    _scanText->setObjectName(QStringLiteral("qrScanAnother"));
    column->addWidget(_scanText, 0, Qt::AlignHCenter);
    for (OrvelButton *button : {_scanFilled, _scanText}) {
        connect(button, &QAbstractButton::clicked, this, [this] { async::spawn(scan()); });
    }
    column->addStretch(1);

    // The labels were created empty, so one refresh is needed even if the model has not changed
    // yet.
    connect(_model, &Notifier::changed, this, &QrApprovalScreen::refresh);
    refresh();
    // Started last, because a change of the model during the check runs refresh(), which touches
    // widgets from every part built above.
    if (_initialCode) async::spawn(_model->scan(*_initialCode));
}

// The model is created with this screen as its parent and so still exists here; it is disposed
// before the screen's own parts are torn down.
QrApprovalScreen::~QrApprovalScreen() { _model->dispose(); }

// The account is read once, while the card is built. Later only the "Signing in as" line changes,
// which is why that label alone is kept in a member.
QWidget *QrApprovalScreen::buildAccountCard(Session &session) {
    QVBoxLayout *column = nullptr;
    QWidget *box = card(this, column);
    box->setObjectName(QStringLiteral("qrAccountCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    column->addLayout(row);
    const Json record = session.user();
    const JsonValues user(record);
    row->addWidget(new OrvelAvatar(user.text("name"), user.text("avatar_url"), {.size = 40}, box), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);
    _signingAs = qrLabel(QStringLiteral("Signing in as"), box, 11);
    mute(_signingAs);
    lines->addWidget(_signingAs);
    lines->addWidget(qrLabel(user.text("name"), box, 0, QFont::DemiBold));
    // An account without an email gets no line at all, rather than an empty one that would leave a
    // gap.
    if (const QString email = user.text("email"); !email.isEmpty()) lines->addWidget(qrLabel(email, box, 11));
    QLabel *host = qrLabel(workspaceHost(workspace_address::of(session)), box, 11);
    mute(host);
    lines->addWidget(host);
    return box;
}

// Builds the review card without any values. refresh() fills in the device, the workspace, the
// address and the countdown, and shows the card only while a sign-in is under review.
QWidget *QrApprovalScreen::buildDetails() {
    QVBoxLayout *column = nullptr;
    _details = card(this, column);
    _details->setObjectName(QStringLiteral("qrDetails"));
    // Adds one row of icon, caption and value and returns the value label, so that refresh() can
    // set its text. _details and column must be set before the first call, since the row is built
    // into them.
    const auto detailRow = [this, column](char32_t glyph, const QString &label) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new IconView(glyph, 20, std::nullopt, _details), 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        QLabel *small = qrLabel(label, _details, 10);
        mute(small);
        lines->addWidget(small);
        QLabel *value = qrLabel(QString(), _details);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(value);
        row->addLayout(lines, 1);
        column->addLayout(row);
        return value;
    };
    _device = detailRow(icons::kPhone, QStringLiteral("Device"));
    _workspace = detailRow(icons::kApps, QStringLiteral("Workspace"));
    _address = detailRow(icons::kLock, QStringLiteral("IP address"));
    _countdown = qrLabel(QString(), _details, 0, QFont::DemiBold);
    _countdown->setObjectName(QStringLiteral("qrCountdown"));
    column->addWidget(_countdown);
    auto *warning = new QHBoxLayout;
    warning->setSpacing(8);
    warning->addWidget(new IconView(icons::kWarning, 20, kAccent, _details), 0, Qt::AlignTop);
    warning->addWidget(qrLabel(QStringLiteral("Approve only a sign-in you started. This gives the device access to "
                                                "your account."),
                                 _details),
                       1);
    column->addLayout(warning);
    _approve = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Approve sign-in"), _details);
    _approve->setObjectName(QStringLiteral("qrApprove"));
    _approve->setMinimumButtonSize(QSizeF(0, 48));
    column->addWidget(_approve);
    _decline = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Decline"), _details);
    _decline->setObjectName(QStringLiteral("qrDecline"));
    column->addWidget(_decline);
    // The clicks only pass the choice to the model; the outcome reaches the screen through the
    // changed signal, and refresh() disables both buttons whenever the model allows no decision.
    connect(_approve, &QAbstractButton::clicked, this, [this] { async::spawn(_model->decide(true)); });
    connect(_decline, &QAbstractButton::clicked, this, [this] { async::spawn(_model->decide(false)); });
    return _details;
}

// The texts are fixed, so refresh() changes only the visibility: the steps show in the starting
// state and disappear during a check, a review or a result.
QWidget *QrApprovalScreen::buildSteps() {
    _steps = new QWidget(this);
    _steps->setObjectName(QStringLiteral("qrSteps"));
    auto *column = new QVBoxLayout(_steps);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto step = [this, column](const QString &number, const QString &title, const QString &line) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel *badge = qrLabel(number, _steps, 0, QFont::Bold, true);
        badge->setFixedSize(28, 28);
        // Replaces the label's horizontal centring with centring in both directions; the radius of
        // 14 is half of the fixed 28, which makes the badge a circle.
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 14px;").arg(kAccent.name()));
        row->addWidget(badge, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(qrLabel(title, _steps, 0, QFont::Bold));
        QLabel *explanation = qrLabel(line, _steps);
        mute(explanation);
        lines->addWidget(explanation);
        row->addLayout(lines, 1);
        column->addLayout(row);
    };
    step(QStringLiteral("1"), QStringLiteral("Open Orvel on your other device"),
         QStringLiteral("Choose the QR sign-in option on its sign-in screen."));
    step(QStringLiteral("2"), QStringLiteral("Scan, then confirm"),
         QStringLiteral("Review the device details here to finish signing in."));
    return _steps;
}

// Uses the same condition as the visibility at the end of refresh(), so that the focus goes to the
// scan button that is on show.
OrvelButton *QrApprovalScreen::scanButton() const { return _model->reviewing() ? _scanText : _scanFilled; }

// Derives the whole display from the model and keeps nothing from the previous call, so repeated
// calls give the same screen. Where finished and reviewing are both tested for a text, finished
// comes first.
void QrApprovalScreen::refresh() {
    const QrApproval &model = *_model;
    const bool reviewing = model.reviewing();
    const bool finished = model.finished();
    const QString &result = model.result();

    _illustration->setCompact(reviewing || finished);
    // A finished result other than approved or declined counts as unconfirmed and gets the warning
    // mark. Before a result the mark stays empty and the illustration uses its defaults.
    std::optional<char32_t> mark;
    if (result == QLatin1String(QrApproval::kApproved)) mark = icons::kCheckmark;
    else if (result == QLatin1String(QrApproval::kDeclined)) mark = icons::kClose;
    else if (finished) mark = icons::kWarning;
    _illustration->setStatusMark(mark);

    QFont font = _headline->font();
    font.setPointSizeF(reviewing || finished ? 24 : 28);
    _headline->setFont(font);
    // The result string is both the key compared above and the headline shown, so rewording the
    // model's constants also changes what the user reads.
    if (finished) _headline->setText(result);
    else if (reviewing) _headline->setText(QStringLiteral("Is this your device?"));
    else _headline->setText(QStringLiteral("Your workspace.\nAnother screen."));

    if (result == QLatin1String(QrApproval::kApproved))
        _message->setText(QStringLiteral("You’re ready to go. Continue in Orvel on your other device."));
    else if (result == QLatin1String(QrApproval::kDeclined))
        _message->setText(QStringLiteral("This sign-in was declined. You can scan a new code whenever you’re ready."));
    else if (finished)
        _message->setText(
            QStringLiteral("We couldn’t confirm the result. Check Orvel on your other device before trying again."));
    else if (reviewing) _message->setText(QStringLiteral("Review the details before signing in with your account."));
    else _message->setText(QStringLiteral("Use your phone to sign in to Orvel on a computer or another device."));

    _signingAs->setText(result == QLatin1String(QrApproval::kApproved) ? QStringLiteral("Signed in as")
                                                                       : QStringLiteral("Signing in as"));
    _busy->setVisible(model.busy());

    _details->setVisible(reviewing);
    // The pending sign-in is read only during a review. Afterwards the labels keep their old
    // texts, which stay out of sight because the card is hidden.
    if (reviewing) {
        const JsonValues pending(model.pendingSignIn());
        _device->setText(pending.text("browser", QStringLiteral("Unknown browser")));
        _workspace->setText(pending.text("workspace"));
        _address->setText(pending.text("ip", QStringLiteral("Unavailable")));
        // With 12 left the label reads "Code expires in 12s"; 0 or less reads "Code expired". The
        // buttons follow canDecide() and not this number.
        const int remaining = model.remaining();
        _countdown->setText(remaining >= 1 ? QStringLiteral("Code expires in %1s").arg(remaining)
                                           : QStringLiteral("Code expired"));
        const bool canDecide = model.canDecide();
        _approve->setEnabled(canDecide);
        _decline->setEnabled(canDecide);
    }
    _steps->setVisible(!reviewing && !finished && !model.busy());
    _notice->setVisible(!model.error().isEmpty());
    _notice->setMessage(model.error());

    _scanText->setVisible(reviewing);
    _scanFilled->setVisible(!reviewing);
    _scanFilled->setText(finished ? QStringLiteral("Scan another code") : QStringLiteral("Scan QR code"));
    // Keeps a second scan from starting during a check or decision; scan() tests the same
    // condition itself.
    _scanFilled->setEnabled(!model.busy());
    _scanText->setEnabled(!model.busy());

    // Tells an enclosing sheet about the busy state. A full page has no sheet and relies on the
    // pop guard set in showEvent().
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(model.busy());
}

// The guard is set here and not in the constructor, because the sheet or navigator around the
// screen can be found only once the screen has been placed in it. _guarded is set only when a
// navigator was found, so a later show tries again and a repeated show does not install a second
// guard.
void QrApprovalScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_guarded && !ModalSheet::of(this)) {
        // A full page: its navigator's back does nothing while a check or decision runs.
        if (Navigator *navigator = Navigator::of(this)) {
            _guarded = true;
            const QPointer<QrApprovalScreen> self(this);
            const QPointer<Navigator> owner(navigator);
            navigator->setPopGuard([self, owner] {
                // True lets the page be popped. It is refused only while this screen is the
                // current page and its model is busy; with the scanner page on top, back works as
                // usual. The guard may outlive the screen or the navigator, so it holds both
                // through QPointer and allows the pop once either is gone.
                return !self || !owner || !owner->isCurrent(self) || !self->_model->busy();
            });
        }
    }
    // A sheet could not be found while the screen was being constructed, so this call passes it
    // the current busy state.
    refresh();
    // During a review that can be decided the focus goes to Approve, otherwise to the visible scan
    // button, and this happens again at each show.
    if (_approve->isVisible() && _approve->isEnabled()) _approve->setFocus(Qt::OtherFocusReason);
    else if (OrvelButton *button = scanButton()) button->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> QrApprovalScreen::scan() {
    if (_model->busy()) co_return;
    QPointer<QrApprovalScreen> self(this);
    // A local copy keeps the callable alive while the scan is awaited, even if the screen and its
    // member are destroyed meanwhile.
    const Scanner scanner = _scanner;
    const std::optional<QString> code = co_await scanner(this);
    // The screen may have been closed during the scan, and a scan left without a code changes
    // nothing.
    if (!self || !code) co_return;
    co_await self->_model->scan(*code);
}

namespace qr_approval {

// Completes with the code the scanner page returns, or with nothing if it closes without one.
QCoro::Task<std::optional<QString>> scanSignInCode(QWidget *context) {
    return showQrPage(context, [] { return new BarcodeScannerScreen(BarcodeScannerScreen::qrSignIn()); });
}

// With scanFirst the scanner comes before the approval screen, and a scan without a code opens
// nothing further. Otherwise the screen opens in its starting state and the user scans from there.
QCoro::Task<> showQrApproval(QWidget *context, Session &session, bool scanFirst) {
    QPointer<QWidget> owner(context);
    QPointer<Session> account(&session);
    std::optional<QString> code;
    if (scanFirst) {
        code = co_await scanSignInCode(context);
        // The context widget or the session may have gone while the scanner was open, so both are
        // tested before they are used again.
        if (!owner || !account || !code) co_return;
    }
    // Captures the code by value and passes it as the initial code, so the new screen starts the
    // check by itself; without a code it waits for a scan.
    const std::function<QWidget *()> builder = [account, code]() -> QWidget * {
        return new QrApprovalScreen(*account, code);
    };
    // The result is dropped: the outcome was already shown on the screen, and the caller learns
    // only that it has closed.
    co_await showQrPage(owner, builder);
}

} // namespace qr_approval
