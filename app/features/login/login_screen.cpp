#include "features/login/login_screen.h"

#include "core/account/account_registry.h"
#include "core/account/qr_signin.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "features/login/deferred_restore_notice.h"
#include "features/qr_signin_panel/qr_signin_panel.h"
#include "ui/accessibility.h"
#include "ui/brand_icon.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/login_backdrop.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr QRgb kHeaderColor = 0xFFC15B47;
constexpr int kWideMaxWidth = 820;
constexpr int kNarrowMaxWidth = 520;
// The panel column is wider when the page has room for it.
constexpr int kRoomyWidth = 800;
// How far the header band reaches behind the card.
constexpr int kCardOverlap = 32;
constexpr auto kQrStartDelay = 600ms;
// The hint of the address field: a host name in the form a workspace address takes.
constexpr auto kAddressExample = "yourteam.orvel.example";

using theme::styleLabel;

// Whether the typed address names a whole workspace, so that a sign-in code is worth asking for once
// the typing pauses: a valid workspace address whose host, as typed, is "localhost", an IPv6
// address, a full IPv4 address or a dotted name ending in a label of two letters or more, with a
// port when a colon follows it. "https://acme", "http://127.0.0" or "http://127.0.0.1:" are still
// being typed (and a URL would read "https://10" as 0.0.0.10): asking for a code at each pause only
// leaves codes behind.
bool completeAddress(const QString &address) {
    try {
        api::normalizeWorkspace(address);
    } catch (...) {
        return false;
    }
    QString authority = address.trimmed().toLower();
    if (const qsizetype scheme = authority.indexOf(QLatin1String("://")); scheme >= 0) authority.remove(0, scheme + 3);
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    if (const qsizetype end = authority.indexOf(authorityEnd); end >= 0) authority.truncate(end);
    if (authority.startsWith(QLatin1Char('['))) return true;
    static const QRegularExpression hostAndPort(QStringLiteral("^([^:]+)(:[0-9]+)?$"));
    const QRegularExpressionMatch parts = hostAndPort.match(authority);
    if (!parts.hasMatch()) return false;
    const QString host = parts.captured(1);
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    static const QRegularExpression name(QStringLiteral("^([a-z0-9-]+\\.)+[a-z][a-z0-9-]+$"));
    return host == QLatin1String("localhost") || ipv4.match(host).hasMatch() || name.match(host).hasMatch();
}

// The application icon on its white rounded tile.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget *parent) : QWidget(parent), _image(brand_icon::image()) {
        setFixedSize(80, 80);
        setObjectName(QStringLiteral("appIcon"));
        // The title under it names the application.
        accessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 22, 22);
        if (!_image.isNull()) painter.drawImage(QRectF(12, 12, 56, 56), _image);
    }

private:
    QImage _image;
};

// The header and the card under it. In the narrow layout it paints the header's band, which
// reaches behind the card's upper edge so the card sits on it.
class HeaderAndCard : public QWidget {
public:
    HeaderAndCard(QWidget *parent) : QWidget(parent) {}
    void setHeader(QWidget *header) { _header = header; }
    void setBand(bool band) {
        _band = band;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!_band || !_header) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal bottom = _header->geometry().bottom() + 1 + kCardOverlap;
        const qreal radius = 28;
        QPainterPath band;
        band.moveTo(0, 0);
        band.lineTo(width(), 0);
        band.lineTo(width(), bottom - radius);
        band.quadTo(width(), bottom, width() - radius, bottom);
        band.lineTo(radius, bottom);
        band.quadTo(0, bottom, 0, bottom - radius);
        band.closeSubpath();
        painter.fillPath(band, QColor::fromRgba(kHeaderColor));
    }

private:
    QWidget *_header = nullptr;
    bool _band = false;
};

// The thin line between the form and the QR panel, in a 48 px wide gap.
class VerticalDivider : public QWidget {
public:
    explicit VerticalDivider(QWidget *parent) : QWidget(parent) { setFixedWidth(48); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(QRect(width() / 2, 0, 1, height()), theme::of(this).divider.color);
    }
};

} // namespace

LoginScreen::LoginScreen(AccountRegistry &auth, Options options, QWidget *parent)
    : QWidget(parent), _auth(auth), _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    setObjectName(QStringLiteral("loginScreen"));

    _backdrop = new DesktopLoginBackdrop(this);
    _backdrop->hide();
    accessibility::hide(_backdrop);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (addAccountMode()) {
        _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"));
        _cancel->setObjectName(QStringLiteral("cancelAddAccount"));
        connect(_cancel, &QAbstractButton::clicked, this, [this] {
            if (_options.onCancel && !_auth.busy()) _options.onCancel();
        });
        outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Add account"), {.actions = {_cancel}, .tabRoot = true}));
    }

    _scroll = new QScrollArea(this);
    // Only the form's controls are Tab stops; the wheel still scrolls.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);

    _scrollContent = new QWidget;
    _scrollContent->setAutoFillBackground(false);
    auto *centre = new QGridLayout(_scrollContent);
    centre->setContentsMargins(16, 0, 16, 0);
    centre->setSpacing(0);

    auto *page = new HeaderAndCard(_scrollContent);
    _page = page;
    _page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *pageColumn = new QVBoxLayout(_page);
    pageColumn->setSpacing(0);

    _header = new QWidget(_page);
    _header->setObjectName(QStringLiteral("loginHeader"));
    page->setHeader(_header);
    auto *headerColumn = new QVBoxLayout(_header);
    headerColumn->setSpacing(14);
    _tile = new IconTile(_header);
    headerColumn->addWidget(_tile, 0, Qt::AlignHCenter);
    _title = new QLabel(_header);
    _title->setObjectName(QStringLiteral("loginTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    _title->setAccessibleDescription(QStringLiteral("header"));
    headerColumn->addWidget(_title);
    pageColumn->addWidget(_header);

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(_passwordForm(), 1);
    _divider = new VerticalDivider(row);
    rowLayout->addWidget(_divider);
    _panelColumn = new QWidget(row);
    _panelColumn->setObjectName(QStringLiteral("qrColumn"));
    auto *panelBox = new QVBoxLayout(_panelColumn);
    panelBox->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(_panelColumn);
    _card = new ContentCard(row, {.padding = QMargins(28, 28, 28, 28), .margin = QMargins()}, _page);
    _card->setObjectName(QStringLiteral("loginCard"));
    pageColumn->addWidget(_card);

    // The page takes the width up to its limit; what is left is shared by the sides, centring it.
    centre->addWidget(_page, 1, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(1, 1000);
    centre->setColumnStretch(2, 1);
    _scroll->setWidget(_scrollContent);
    _scrollContent->setAutoFillBackground(false); // setWidget turns it on: the backdrop shows through

    _qrTimer = _clock.createTimer(this);
    _qrTimer->setSingleShot(true);
    connect(_qrTimer, &ClockTimer::timeout, this, &LoginScreen::_startQr);

    connect(&_auth, &Notifier::changed, this, &LoginScreen::refresh);
    // Made inside a window that already has its size, the screen takes the layout it will show
    // (its first show then only starts the sign-in code): laid out narrow first, it would be laid
    // out and measured a second time as it appears.
    _wide = wideWindow();
    applyLayout();
    restyle();
    refresh();
    orderTabStops();
}

LoginScreen::~LoginScreen() {
    cancelQrTimer();
    if (_qr) _qr->dispose();
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
}

QWidget *LoginScreen::_passwordForm() {
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("passwordForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _deferred = new DeferredRestoreNotice(_auth, form);
    column->addWidget(_deferred);
    _notice = new Notice(QString(), {}, QMargins(0, 0, 0, 12), form);
    column->addWidget(_notice);

    _workspace = new OrvelInput({.label = QStringLiteral("Workspace address"),
                                 .hint = QLatin1String(kAddressExample),
                                 .onChanged = [this](const QString &text) { _workspaceChanged(text); },
                                 .onSubmitted = [this](const QString &) { _username->field()->setFocus(); }},
                                form);
    _workspace->setObjectName(QStringLiteral("workspaceAddress"));
    _workspace->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(_workspace);
    column->addSpacing(4);
    _addressHelp = new QLabel(QStringLiteral("The web address of your workspace."), form);
    column->addWidget(_addressHelp);
    column->addSpacing(14);

    _username = new OrvelInput({.label = QStringLiteral("Username"),
                                .hint = QStringLiteral("Your username"),
                                .onSubmitted = [this](const QString &) { _password->field()->setFocus(); }},
                               form);
    _username->setObjectName(QStringLiteral("username"));
    _username->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(_username);
    column->addSpacing(14);

    _showPassword = new IconButton(icons::kEye, QStringLiteral("Show password"));
    _showPassword->setObjectName(QStringLiteral("showPassword"));
    connect(_showPassword, &QAbstractButton::clicked, this, [this] {
        _showPasswordFlag = !_showPasswordFlag;
        refresh();
    });
    _password = new OrvelInput({.label = QStringLiteral("Password"),
                                .hint = QStringLiteral("Your password"),
                                .obscure = true,
                                .suffix = _showPassword,
                                .onSubmitted = [this](const QString &) { submit(); }},
                               form);
    _password->setObjectName(QStringLiteral("password"));
    column->addWidget(_password);
    column->addSpacing(22);

    _signIn = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Sign in"), form);
    _signIn->setObjectName(QStringLiteral("signIn"));
    _signIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _signIn->setBackground(QColor::fromRgba(kHeaderColor));
    _signIn->setForeground(QColor(Qt::white));
    _signIn->setRadius(12);
    _signIn->setMinimumButtonSize(QSizeF(0, 44));
    connect(_signIn, &QAbstractButton::clicked, this, &LoginScreen::submit);
    column->addWidget(_signIn);
    column->addStretch(1);
    return form;
}

QrSignInController &LoginScreen::qrController() {
    if (!_qr) _qr = new QrSignInController(_auth, _clock, this);
    return *_qr;
}

void LoginScreen::submit() {
    if (_auth.busy()) return;
    _submitted = true;
    cancelQrTimer();
    if (_qr) _qr->reset();
    QPointer<LoginScreen> self(this);
    // The outcome arrives through the registry (busy, notice, the active account); only a failure of
    // the registry's own clean-up reaches here.
    async::spawn(_auth.signIn(_workspace->text(), _username->text(), _password->text()),
                 [self](const std::exception_ptr &error) {
                     if (self) theme::showError(self, error);
                 });
}

void LoginScreen::_workspaceChanged(const QString &address) {
    cancelQrTimer();
    if (_qr) _qr->reset();
    if (_panel) _panel->setAddressFilled(!address.trimmed().isEmpty());
    if (_wide && completeAddress(address)) _qrTimer->start(kQrStartDelay);
}

void LoginScreen::_startQr() {
    cancelQrTimer();
    const QString address = _workspace->text();
    if (!isVisible() || !_wide || address.trimmed().isEmpty() || _auth.busy()) return;
    async::spawn(qrController().start(address));
}

void LoginScreen::cancelQrTimer() {
    if (_qrTimer) _qrTimer->stop();
}

bool LoginScreen::wideWindow() const {
    const QWidget *host = window();
    return host && host->width() >= kWideWidth;
}

void LoginScreen::chooseLayout() {
    const bool wide = wideWindow();
    if (wide == _wide && _layoutShown) return;
    _layoutShown = true;
    if (wide != _wide) {
        _wide = wide;
        cancelQrTimer();
        applyLayout();
        refresh();
    }
    // After the frame: a live code only while the panel is on show.
    QTimer::singleShot(0, this, [this, wide] {
        if (!isVisible() || _wide != wide) return;
        if (wide && completeAddress(_workspace->text())) _startQr();
        else if (_qr) _qr->reset();
    });
}

void LoginScreen::applyLayout() {
    if (_wide && !_panel) {
        _panel = new QrSignInPanel(qrController(), _auth, [this] { _startQr(); }, _panelColumn);
        _panelColumn->layout()->addWidget(_panel);
        static_cast<QVBoxLayout *>(_panelColumn->layout())->setAlignment(_panel, Qt::AlignCenter);
    }
    if (_panel) _panel->setAddressFilled(!_workspace->text().trimmed().isEmpty());
    orderTabStops();
    _divider->setVisible(_wide);
    _panelColumn->setVisible(_wide);
    _backdrop->setVisible(_wide);
    _backdrop->lower();
    static_cast<HeaderAndCard *>(_page)->setBand(!_wide);
    _title->setText(_wide ? QStringLiteral("Orvel") : QStringLiteral("Orvel Mobile"));
    _page->setMaximumWidth(_wide ? kWideMaxWidth : kNarrowMaxWidth);
    _page->layout()->setContentsMargins(_wide ? QMargins(0, 0, 0, 0) : QMargins(16, 0, 16, 0));
    _header->layout()->setContentsMargins(_wide ? QMargins(0, 32, 0, 28) : QMargins(0, 36, 0, 28));
    auto *centre = static_cast<QGridLayout *>(_scrollContent->layout());
    centre->setRowStretch(0, _wide ? 1 : 0);
    centre->setRowStretch(2, 1);
    centre->setRowMinimumHeight(2, _wide ? 24 : 40);
    sizePanelColumn();
}

void LoginScreen::sizePanelColumn() { _panelColumn->setFixedWidth(width() >= kRoomyWidth ? 280 : 232); }

void LoginScreen::refresh() {
    const bool busy = _auth.busy();
    _notice->setMessage(_auth.notice());
    for (OrvelInput *input : {_workspace, _username, _password}) input->setEnabled(!busy);
    _password->lineEdit()->setEchoMode(_showPasswordFlag ? QLineEdit::Normal : QLineEdit::Password);
    _showPassword->setGlyph(_showPasswordFlag ? icons::kEyeOff : icons::kEye);
    const QString tip = _showPasswordFlag ? QStringLiteral("Hide password") : QStringLiteral("Show password");
    _showPassword->setToolTip(tip);
    _showPassword->setAccessibleName(tip);
    _showPassword->setEnabled(!busy);
    const QString label = busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in");
    _signIn->setText(label);
    _signIn->setAccessibleName(label);
    _signIn->setEnabled(!busy);
    if (_cancel) _cancel->setEnabled(!busy);
    if (_panel) _panel->refresh();
    // The fields were disabled while the sign-in ran, which took the focus away from them.
    if (!busy && _submitted) {
        _submitted = false;
        QWidget *focused = QApplication::focusWidget();
        if (!_auth.notice().isEmpty() && (!focused || focused == this || isAncestorOf(focused))) {
            OrvelInput *field = fieldOfFailure();
            field->lineEdit()->setFocus(Qt::OtherFocusReason);
            if (field == _password) _password->lineEdit()->selectAll();
        }
    }
}

OrvelInput *LoginScreen::fieldOfFailure() const {
    try {
        api::normalizeWorkspace(_workspace->text());
    } catch (...) {
        return _workspace;
    }
    if (_username->text().trimmed().isEmpty()) return _username;
    if (_password->text().isEmpty()) return _password;
    // Nothing answered at that address; any other refusal came from the workspace, about the
    // user name and password.
    if (_auth.notice() == api::networkMessage()) return _workspace;
    return _password;
}

void LoginScreen::focusFirstEmptyField() {
    if (_auth.busy()) return;
    for (OrvelInput *input : {_workspace, _username}) {
        if (input->text().trimmed().isEmpty()) {
            input->lineEdit()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    _password->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// The form from top to bottom, then the QR panel. The show-password button sits inside the
// password field and the panel is made later than the form, so creation order alone would not
// give this.
void LoginScreen::orderTabStops() {
    QList<QWidget *> order;
    if (_cancel) order << _cancel;
    order << _deferred->restoreButton();
    if (_notice->retryButton()) order << _notice->retryButton();
    order << _workspace->lineEdit() << _username->lineEdit() << _password->lineEdit() << _showPassword << _signIn;
    if (_panel) {
        // The panel's controls in their own order (the chain is a ring through the whole window).
        for (QWidget *next = _panel->nextInFocusChain(); next != _panel; next = next->nextInFocusChain()) {
            if (_panel->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus)) order << next;
        }
    }
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void LoginScreen::restyle() {
    const auto &t = theme::of(this);
    styleLabel(_title, t.text.titleLarge.withSize(23).withWeight(600).withColor(Qt::white));
    styleLabel(_addressHelp, t.text.bodySmall.withColor(t.muted()));
}

void LoginScreen::watchWindow() {
    QWidget *host = window();
    if (host == _watchedWindow) return;
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
    _watchedWindow = host;
    if (host && host != this) host->installEventFilter(this);
}

bool LoginScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize) chooseLayout();
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    watchWindow();
    chooseLayout();
    // Shown again (the window back from the tray, a page above it closed): the focus the user left
    // stays where it was.
    QWidget *focused = window()->focusWidget();
    if (!_shownOnce || !focused || !isAncestorOf(focused)) focusFirstEmptyField();
    _shownOnce = true;
}

void LoginScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _backdrop->setGeometry(rect());
    sizePanelColumn();
    // A screen that is its own window sees its size change here.
    if (window() == this) chooseLayout();
}

void LoginScreen::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    else if (event->type() == QEvent::ParentChange) watchWindow();
    QWidget::changeEvent(event);
}

void LoginScreen::paintEvent(QPaintEvent *) {
    if (_wide) return; // the backdrop shows
    QPainter(this).fillRect(rect(), theme::of(this).pageBackground);
}
