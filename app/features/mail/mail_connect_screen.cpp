/*
 * Shows the mailbox connection form and keeps its widgets in step with a MailConnect object, which
 * holds the values and carries out the requests. Text moves in two directions: fieldsToForm copies
 * the inputs before a request or a provider choice, and formToFields writes back what the form
 * holds afterwards. showState, run on the form's changed signal, derives visibility, enabling and
 * notices from the form. load and submit are coroutines and check that the screen still exists
 * once their request returns. connectMailbox shows the screen in a modal and turns the value it
 * closes with into a bool.
 */
#include "features/mail/mail_connect_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/mail/mail_connect.h"
#include "features/mail/mail_look.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

OrvelInput *connectField(QWidget *parent, const QString &label, const char *name, bool required = false,
                         OrvelInput::Capitalization capitalization = OrvelInput::Capitalization::None, bool obscure = false,
                         QWidget *suffix = nullptr) {
    auto *input = new OrvelInput({.label = label, .required = required, .obscure = obscure, .capitalization = capitalization,
                                  .showCounter = false, .suffix = suffix},
                                 parent);
    // The object name lets a single input be found with findChild.
    input->setObjectName(QString::fromLatin1(name));
    return input;
}

} // namespace

MailConnectScreen::MailConnectScreen(Session &session, QWidget *parent)
    : QWidget(parent), _form(new MailConnect(session, this)), _open([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("mailConnect"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(navigation::orvelPageBar(this, QStringLiteral("Connect mailbox")));
    auto *scroll = _scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 16);
    // The handlers below capture this guarded pointer, which turns null when the screen is
    // destroyed, and test it before touching a member.
    QPointer self(this);

    // Your mailbox.
    auto *mailbox = new QWidget(body);
    auto *mailboxColumn = new QVBoxLayout(mailbox);
    mailboxColumn->setContentsMargins(0, 0, 0, 0);
    _address = connectField(mailbox, QStringLiteral("Email address"), "mailConnectAddress", true);
    _find = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Find server settings"), mailbox);
    _find->setObjectName(QStringLiteral("mailConnectFind"));
    connect(_find, &QAbstractButton::clicked, this, [self] {
        if (self) async::spawn(self->load(true));
    });
    _provider = new OrvelSelect({.onChanged =
                                     [self](const QVariant &value) {
                                         if (!self) return;
                                         // The typed text has to reach the form before the choice
                                         // is made. formToFields overwrites each input that
                                         // differs from the form, so an address typed but not yet
                                         // copied would be replaced by the form's older value.
                                         self->fieldsToForm();
                                         self->_form->choose(value.toLongLong());
                                         self->formToFields();
                                     },
                                 .label = QStringLiteral("Provider")},
                                mailbox);
    _provider->setObjectName(QStringLiteral("mailConnectProvider"));
    mailboxColumn->addWidget(_address);
    mailboxColumn->addWidget(_find, 0, Qt::AlignLeft);
    mailboxColumn->addWidget(_provider);
    column->addWidget(new ContentCard(mailbox, {.title = QStringLiteral("Your mailbox"), .icon = icons::kMail}, body));

    // Sign-in details.
    auto *signIn = new QWidget(body);
    auto *signInColumn = new QVBoxLayout(signIn);
    signInColumn->setContentsMargins(0, 0, 0, 0);
    // Created before the password input because connectField takes it as the suffix. Its icon,
    // tooltip and accessible name come from showState, which picks them by _hidePassword.
    _reveal = new QToolButton(signIn);
    _reveal->setObjectName(QStringLiteral("mailConnectReveal"));
    _reveal->setAutoRaise(true);
    connect(_reveal, &QToolButton::clicked, this, [self] {
        if (!self) return;
        self->_hidePassword = !self->_hidePassword;
        self->showState();
    });
    _password = connectField(signIn, QStringLiteral("Password or app password"), "mailConnectPassword", true,
                             OrvelInput::Capitalization::None, true, _reveal);
    _displayName = connectField(signIn, QStringLiteral("Display name"), "mailConnectDisplayName", false,
                                OrvelInput::Capitalization::Sentences);
    _username = connectField(signIn, QStringLiteral("Username (if different from email)"), "mailConnectUsername");
    signInColumn->addWidget(_password);
    signInColumn->addWidget(_displayName);
    signInColumn->addWidget(_username);
    _signIn = new ContentCard(signIn, {.title = QStringLiteral("Sign-in details"), .icon = icons::kLock}, body);
    column->addWidget(_signIn);

    // Server settings.
    auto *servers = new QWidget(body);
    auto *serversColumn = new QVBoxLayout(servers);
    serversColumn->setContentsMargins(0, 0, 0, 0);
    _advanced = new QToolButton(servers);
    _advanced->setObjectName(QStringLiteral("mailConnectAdvanced"));
    _advanced->setText(QStringLiteral("Advanced settings"));
    _advanced->setCheckable(true);
    _advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _advanced->setAutoRaise(true);
    _advancedBody = new QWidget(servers);
    auto *advancedColumn = new QVBoxLayout(_advancedBody);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    _imapHost = connectField(_advancedBody, QStringLiteral("Incoming server"), "mailConnectImapHost");
    _imapPort = connectField(_advancedBody, QStringLiteral("Incoming port"), "mailConnectImapPort");
    _smtpHost = connectField(_advancedBody, QStringLiteral("Outgoing server"), "mailConnectSmtpHost");
    _smtpPort = connectField(_advancedBody, QStringLiteral("Outgoing port"), "mailConnectSmtpPort");
    for (OrvelInput *input : {_imapHost, _imapPort, _smtpHost, _smtpPort}) advancedColumn->addWidget(input);
    // toggled is emitted for a click and for setChecked in showState alike, but only when the
    // checked state really changes.
    connect(_advanced, &QToolButton::toggled, this, [self](bool open) {
        if (!self) return;
        self->_advancedBody->setVisible(open);
        self->_advanced->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    serversColumn->addWidget(_advanced, 0, Qt::AlignLeft);
    serversColumn->addWidget(_advancedBody);
    _servers = new ContentCard(servers, {.title = QStringLiteral("Server settings"), .icon = icons::kSettings}, body);
    column->addWidget(_servers);

    // A provider set up in the web application.
    auto *web = new QWidget(body);
    auto *webColumn = new QVBoxLayout(web);
    webColumn->setContentsMargins(0, 0, 0, 0);
    auto *webText = new QLabel(QStringLiteral("Connect this provider in Orvel web, then refresh Mail here."), web);
    webText->setWordWrap(true);
    _openSetup = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Open mailbox setup"), web);
    _openSetup->setObjectName(QStringLiteral("mailConnectOpenSetup"));
    _openSetup->setGlyph(icons::kOpenExternal);
    connect(_openSetup, &QAbstractButton::clicked, this, [self] {
        // The opener is looked up at each click, so one set through setUrlOpener after
        // construction takes effect, and an empty one makes the click do nothing.
        if (self && self->_open) self->_open(self->_form->webSetupUrl());
    });
    webColumn->addWidget(webText);
    webColumn->addWidget(_openSetup, 0, Qt::AlignLeft);
    _web = new ContentCard(web, {.title = QStringLiteral("Continue with your provider"), .icon = icons::kOpenExternal}, body);
    column->addWidget(_web);

    _progress = busyLine(body);
    column->addWidget(_progress);
    _information = new Notice(QString(), {}, std::nullopt, body);
    _information->setObjectName(QStringLiteral("mailConnectInformation"));
    _error = new Notice(QString(), {}, std::nullopt, body);
    _error->setObjectName(QStringLiteral("mailConnectError"));
    column->addWidget(_information);
    column->addWidget(_error);
    column->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // The button row goes into the page layout, not into the scrolled body, so it stays in view
    // while the form scrolls.
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(24, 8, 24, 16);
    bar->addStretch(1);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("mailConnectCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, [self] {
        if (!self) return;
        // Popping without a value makes connectMailbox report false.
        if (Navigator *navigator = Navigator::of(self)) navigator->pop();
    });
    _test = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Test connection"), this);
    _test->setObjectName(QStringLiteral("mailConnectTest"));
    connect(_test, &QAbstractButton::clicked, this, [self] {
        if (self) async::spawn(self->submit(true));
    });
    _connect = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Connect"), this);
    _connect->setObjectName(QStringLiteral("mailConnectSubmit"));
    connect(_connect, &QAbstractButton::clicked, this, [self] {
        if (self) async::spawn(self->submit(false));
    });
    bar->addWidget(_cancel);
    bar->addWidget(_test);
    bar->addWidget(_connect);
    page->addLayout(bar);

    // Connected only now because showState uses nearly every widget created above. The first fill
    // and the first showState are called by hand, so the screen is complete before any change is
    // signalled. The initial load starts last, when its changes already have a slot to reach.
    connect(_form, &Notifier::changed, this, &MailConnectScreen::showState);
    formToFields();
    showState();
    _address->setFocus();
    async::spawn(load(false));
}

MailConnectScreen::~MailConnectScreen() = default;

void MailConnectScreen::fieldsToForm() {
    mail_connect::Fields &fields = _form->fields();
    // Texts are copied just as typed, the ports included; nothing is trimmed, parsed or checked at
    // this point.
    fields.address = _address->text();
    fields.password = _password->text();
    fields.displayName = _displayName->text();
    fields.username = _username->text();
    fields.imapHost = _imapHost->text();
    fields.imapPort = _imapPort->text();
    fields.smtpHost = _smtpHost->text();
    fields.smtpPort = _smtpPort->text();
}

void MailConnectScreen::formToFields() {
    const mail_connect::Fields &fields = _form->fields();
    const std::pair<OrvelInput *, QString> pairs[] = {{_address, fields.address},       {_password, fields.password},
                                                      {_displayName, fields.displayName}, {_username, fields.username},
                                                      {_imapHost, fields.imapHost},     {_imapPort, fields.imapPort},
                                                      {_smtpHost, fields.smtpHost},     {_smtpPort, fields.smtpPort}};
    for (const auto &[input, text] : pairs) {
        // An input that already matches is left untouched, so its cursor and selection are not
        // disturbed by a refresh.
        if (input->text() != text) input->setText(text);
    }
}

QCoro::Task<> MailConnectScreen::load(bool discover) {
    QPointer self(this);
    // The request works from the form's fields and not from the widgets, so the inputs are copied
    // over before it starts.
    fieldsToForm();
    co_await _form->load(discover);
    // The screen can be closed and destroyed during the wait; past this point members may be used
    // again.
    if (!self) co_return;
    formToFields();
    // Only a search the user asked for scrolls to its result. The load started by the constructor
    // passes false and leaves the scroll position alone.
    if (discover) revealResult();
}

// The call is queued with this screen as its context, so Qt drops it if the screen is destroyed
// before the event loop gets to it.
void MailConnectScreen::revealResult() {
    // After the notices' layout request has been handled, so their place is known.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The error is tried first and wins when both notices are showing. isVisibleTo asks
            // whether the notice is shown within this screen, whether or not the screen itself is
            // on display. If neither is, nothing scrolls.
            for (Notice *notice : {_error, _information}) {
                if (notice->isVisibleTo(this)) {
                    _scroll->ensureWidgetVisible(notice, 0, 16);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> MailConnectScreen::submit(bool test) {
    QPointer self(this);
    fieldsToForm();
    const bool connected = co_await _form->submit(test);
    if (!self) co_return;
    // A failed attempt or a test has a result to read under the fields, so it is scrolled into
    // view. Only a true result goes on to close the screen.
    if (!connected || test) revealResult();
    if (!connected) co_return;
    // The sheet refuses to close while it is busy, so the flag is lifted before the pop. The value
    // passed to pop is the one connectMailbox hands to its caller.
    if (auto *sheet = ModalSheet::of(this)) sheet->setBusy(false);
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(true);
}

// Rebuilds the display from the form's current state and _hidePassword, so it can be called
// repeatedly. Besides the changed signal, the reveal button calls it after flipping _hidePassword.
void MailConnectScreen::showState() {
    const bool busy = _form->busy();
    if (auto *sheet = ModalSheet::of(this)) sheet->setBusy(busy);
    // The value 0 stands for custom settings and comes ahead of the form's providers: ids 3 and 7
    // would give the values 0, 3 and 7. Ids are wrapped as qint64 both here and in setValue, so
    // the selected value has the same type as the item values.
    QList<SelectItem> items{{QVariant::fromValue(qint64(0)), QStringLiteral("Custom IMAP / SMTP")}};
    for (const Json &provider : _form->providers()) {
        const JsonValues values(provider);
        items.append({QVariant::fromValue(qint64(values.number("id"))), mail_look::outsideText(values.text("label"))});
    }
    // The items are replaced before the value is set, so that the chosen provider is already in
    // the list when it is selected.
    _provider->setItems(items);
    _provider->setValue(QVariant::fromValue(qint64(_form->provider())));
    // The settings start open for custom settings and closed for a named provider, again at every change.
    if (_form->provider() != _shownProvider) {
        // _shownProvider starts at -1, so a first pass with provider 0 counts as a change.
        // Remembering the provider keeps later refreshes, such as those around a request, from
        // undoing the user's own opening or closing of the section.
        _shownProvider = _form->provider();
        _advanced->setChecked(_shownProvider == 0);
        // Setting the button to the state it already has emits no toggled signal, so the body and
        // arrow are also set directly. Without this, a first pass with a named provider would
        // leave the body showing beside an unchecked button.
        _advancedBody->setVisible(_shownProvider == 0);
        _advanced->setArrowType(_shownProvider == 0 ? Qt::DownArrow : Qt::RightArrow);
    }
    const bool connectable = _form->canConnect();
    // Either the sign-in and server cards show with their two buttons, or the web card shows
    // alone; both sides follow the same flag.
    _signIn->setVisible(connectable);
    _servers->setVisible(connectable);
    _web->setVisible(!connectable);
    _test->setVisible(connectable);
    _connect->setVisible(connectable);
    for (QWidget *control : std::initializer_list<QWidget *>{_address, _find, _provider, _password, _displayName, _username,
                                                             _imapHost, _imapPort, _smtpHost, _smtpPort, _cancel, _test,
                                                             _connect, _reveal, _advanced}) {
        control->setEnabled(!busy);
    }
    // This button is not in the list above, so it stays usable while a request runs.
    _openSetup->setEnabled(true);
    // The line edit is looked up among the input's children; if none is found, only the button's
    // look changes.
    if (auto *edit = _password->findChild<QLineEdit *>()) edit->setEchoMode(_hidePassword ? QLineEdit::Password : QLineEdit::Normal);
    // The icon and tooltip describe what the next click does: the open eye and "Show password"
    // appear while the password is hidden.
    _reveal->setIcon(icons::icon(_hidePassword ? icons::kEye : icons::kEyeOff, 18, palette().color(QPalette::WindowText)));
    _reveal->setToolTip(_hidePassword ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    _reveal->setAccessibleName(_reveal->toolTip());
    _progress->setVisible(busy);
    _information->setMessage(_form->information());
    // An empty text hides its notice, and revealResult relies on that visibility to choose where
    // to scroll.
    _information->setVisible(!_form->information().isEmpty());
    _error->setMessage(_form->error());
    _error->setVisible(!_form->error().isEmpty());
}

namespace mail_connect_screen {

QCoro::Task<bool> connectMailbox(QWidget *context, Session &session) {
    // The builder holds the session through a guarded pointer. If the session is gone by the time
    // the builder runs, it returns an empty widget instead of a screen with a dangling reference.
    QPointer<Session> account(&session);
    const std::function<QWidget *()> builder = [account]() -> QWidget * {
        return account ? new MailConnectScreen(*account) : new QWidget();
    };
    navigation::ModalOptions options{.width = 560};
    const std::optional<bool> connected = co_await navigation::showOrvelModal<bool>(context, builder, options);
    // A modal that ends without a value counts as not connected.
    co_return connected.value_or(false);
}

} // namespace mail_connect_screen
