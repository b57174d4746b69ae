/*
 * Shows one agreement and takes the employee through signing it. The constructor builds the fixed
 * widgets; redraw then fills, shows and enables them from the state of EmployeeAgreement, and
 * rebuilds the notice and the heading when their content changes. The agreement's changed signal
 * drives redraw, as do edits of the name and the tick. Signing runs as a coroutine in a fixed
 * order: the question, the lock on leaving, the request, the unlock. The screen may be destroyed
 * during either wait, so it is checked for before it is touched again.
 */
#include "features/agreements/agreement_screen.h"

#include "core/account/session.h"
#include "core/agreements/employee_agreement.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/employee_date.h"
#include "features/agreements/agreement_body_view.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/plain_label.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kPageMaxWidth = 960;
constexpr int kBodyHeight = 480;

QLabel *styled(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style) {
    return plain_label::make(text, std::move(style), name);
}

QLabel *semibold(const QString &text, const QString &name) {
    return styled(text, name, [](const theme::Theme &t) {
        return t.text.bodyLarge.withWeight(600).withColor(t.color(t.colors.onSurface));
    });
}

QLabel *plain(const QString &text, const QString &name) {
    return styled(text, name, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
}

} // namespace

AgreementScreen::AgreementScreen(Session &session, int64_t agreementId, QWidget *parent)
    : QWidget(parent), _session(&session), _agreement(new EmployeeAgreement(session, agreementId, this)),
      _opener([](const QUrl &link) { return QDesktopServices::openUrl(link); }) {
    setObjectName(QStringLiteral("agreementScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _reload = new IconButton(icons::kRetry, QStringLiteral("Reload agreement"));
    _reload->setObjectName(QStringLiteral("reloadAgreement"));
    connect(_reload, &QAbstractButton::clicked, this, [this] { async::spawn(reload()); });
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Review agreement"), {.actions = {_reload}}));
    _progress = busyLine(this, QStringLiteral("Loading agreement"));
    outer->addWidget(_progress);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("agreementPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto *page = new QWidget;
    scroll->setWidget(page);
    auto *band = new QHBoxLayout(page);
    band->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget;
    // The band spans the whole viewport while the column stops at 960: a viewport 1200 wide leaves
    // 240 pixels empty.
    columnWidget->setMaximumWidth(kPageMaxWidth);
    band->addWidget(columnWidget);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_noticeSlot);
    _message = semibold(QString(), QStringLiteral("agreementMessage"));
    column->addWidget(_message);

    // Heading, document and both cards share one widget, so redraw can hide them together while
    // there is no record. Notice and message lie outside it and can show without one.
    _content = new QWidget;
    auto *content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    _headingSlot = new QVBoxLayout;
    _headingSlot->setContentsMargins(0, 0, 0, 0);
    content->addLayout(_headingSlot);
    _body = new AgreementBodyView(session);
    _body->setMinimumHeight(kBodyHeight);
    connect(_body, &AgreementBodyView::linkClicked, this, [this](const QUrl &link) { openUrl(link); });
    content->addWidget(employee_workflow::workflowCard(_body));

    // The signature card.
    auto *signing = new QWidget;
    auto *signLayout = new QVBoxLayout(signing);
    signLayout->setContentsMargins(0, 0, 0, 0);
    signLayout->setSpacing(12);
    signLayout->addWidget(semibold(QStringLiteral("Your signature"), QStringLiteral("signatureTitle")));
    signLayout->addWidget(plain(QStringLiteral("Read the complete agreement above before signing."), QStringLiteral("signatureHint")));
    _name = new OrvelInput({.label = QStringLiteral("Full name"),
                            .hint = QStringLiteral("Type your full name"),
                            .required = true,
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .maxLines = 1,
                            .maxLength = 255,
                            .onChanged = [this](const QString &) { redraw(); }});
    _name->setObjectName(QStringLiteral("fullName"));
    _name->lineEdit()->setAccessibleName(QStringLiteral("Full name"));
    signLayout->addWidget(_name);
    _accept = new QCheckBox(
        QStringLiteral("I have read and agree to this agreement, and confirm that my typed name is my signature."));
    _accept->setObjectName(QStringLiteral("acceptAgreement"));
    // The sign button depends on the tick as well as on the typed name, so a change of either
    // redraws the page.
    connect(_accept, &QCheckBox::toggled, this, [this] { redraw(); });
    signLayout->addWidget(_accept);
    _sign = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Sign agreement"));
    _sign->setObjectName(QStringLiteral("signAgreement"));
    _sign->setGlyph(icons::kEditForm);
    connect(_sign, &QAbstractButton::clicked, this, [this] { async::spawn(sign()); });
    signLayout->addWidget(_sign, 0, Qt::AlignRight);
    _signCard = employee_workflow::workflowCard(signing);
    content->addWidget(_signCard);

    // The signature recorded.
    auto *recorded = new QWidget;
    auto *recordLayout = new QVBoxLayout(recorded);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->setSpacing(6);
    recordLayout->addWidget(semibold(QStringLiteral("Signature recorded"), QStringLiteral("recordTitle")));
    _signedName = semibold(QString(), QStringLiteral("signedName"));
    recordLayout->addWidget(_signedName);
    _signedAt = plain(QString(), QStringLiteral("signedAt"));
    recordLayout->addWidget(_signedAt);
    _recordCard = employee_workflow::workflowCard(recorded);
    content->addWidget(_recordCard);
    column->addWidget(_content);
    column->addStretch(1);

    // Connected before the load starts, so that its first change already reaches redraw. The
    // direct call below puts the widgets into a consistent state before that.
    connect(_agreement, &EmployeeAgreement::changed, this, &AgreementScreen::redraw);
    redraw();
    async::spawn(_agreement->load());
}

// The agreement is a child of this widget and is deleted by the base destructor, after this body.
// dispose therefore runs while both objects still exist.
AgreementScreen::~AgreementScreen() { _agreement->dispose(); }

void AgreementScreen::redraw() {
    const bool loading = _agreement->loading();
    const bool signing = _agreement->signing();
    _reload->setEnabled(!loading && !signing);
    _progress->setVisible(loading || signing);

    const QString error = _agreement->error();
    // A retry would reload the record and clear the form, so none is offered while a signature is
    // being sent.
    const bool retry = !signing;
    // An unchanged notice is kept. If signing starts while an error shows, retry turns false, and
    // the notice is deleted here and built again below with an empty callback. If the error has
    // become empty, it is deleted and not replaced.
    if (_notice && (error != _noticeText || retry != _noticeRetry)) {
        delete _notice;
        _notice = nullptr;
    }
    if (!_notice && !error.isEmpty()) {
        std::function<void()> onRetry;
        if (retry) onRetry = [this] { async::spawn(reload()); };
        _notice = new Notice(error, std::move(onRetry));
        _notice->setObjectName(QStringLiteral("agreementNotice"));
        _noticeSlot->addWidget(_notice);
    }
    _noticeText = error;
    _noticeRetry = retry;
    _message->setText(_agreement->message());
    _message->setVisible(!_agreement->message().isEmpty());

    const Json &record = _agreement->agreement();
    // An empty record means nothing has been loaded to show; the fields below are read only past
    // this check.
    const bool shown = !record.empty();
    _content->setVisible(shown);
    if (shown) {
        const JsonValues values(record);
        const bool canSignRecord = values.flag("can_sign");
        QString title = values.text("title");
        if (title.isEmpty()) title = QStringLiteral("Agreement");
        const QString eyebrow = canSignRecord ? QStringLiteral("AWAITING YOUR SIGNATURE") : QStringLiteral("SIGNED AGREEMENT");
        const QString subtitle = QStringLiteral("Version ") + values.text("version") + QStringLiteral(" · Issued ") +
                                 employee::employeeDate(values.value("issued_at"));
        // The heading is rebuilt only when one of its three texts changes. The icon needs no part
        // in the key: it depends on canSignRecord, and so does the eyebrow.
        const QString key = eyebrow + u'\n' + title + u'\n' + subtitle;
        if (key != _headingKey) {
            delete _heading;
            _heading = employee_workflow::workflowHeading(eyebrow, title, subtitle,
                                                          canSignRecord ? icons::kEditForm : icons::kCheckCircle);
            _headingSlot->addWidget(_heading);
            _headingKey = key;
        }
        _body->showBody(values.text("body_html"));

        _signCard->setVisible(canSignRecord);
        _recordCard->setVisible(!canSignRecord);
        // The record's can_sign flag chooses which card is shown, while canSign() decides whether
        // its fields accept input. With the flag set and canSign() false, the signature card stays
        // visible but disabled.
        const bool canSign = _agreement->canSign();
        _name->setEnabled(canSign);
        _accept->setEnabled(canSign);
        _sign->setText(signing ? QStringLiteral("Signing…") : QStringLiteral("Sign agreement"));
        // Spaces around the name do not count: " A " trims to one character and keeps the button
        // disabled, while "Al" has two and enables it once the box is ticked.
        _sign->setEnabled(canSign && _accept->isChecked() && _name->text().trimmed().size() >= 2);
        _signedName->setText(values.text("signed_name"));
        _signedAt->setText(employee::employeeDate(values.value("signed_at")));
        // The employee came to sign: the name takes the focus once the document can be signed.
        if (canSign && !_focusedName && isVisible()) {
            // Set once per screen, so later redraws, such as the one after each edit of the name,
            // do not pull the focus back. While the screen is hidden the flag stays false and a
            // later redraw gets its turn.
            _focusedName = true;
            _name->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
    }
    Q_EMIT redrawn();
}

// A link that fails the check is dropped without a message; one that passes but cannot be opened
// is reported to the user. Both return false.
bool AgreementScreen::openUrl(const QUrl &link) {
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || (scheme != u"http" && scheme != u"https") || link.host().isEmpty()) return false;
    bool opened = false;
    try {
        // An empty opener counts as a failed launch and leads to the message below. A
        // std::exception from the opener shows its own message instead, so the user does not get
        // two.
        opened = _opener && _opener(link);
    } catch (const std::exception &error) {
        theme::showError(this, error);
        return false;
    }
    if (!opened) theme::showError(this, QStringLiteral("The link could not be opened."));
    return opened;
}

// The screen can sit in a modal sheet or on a navigator, and each is locked in its own way. A
// sheet has to be told both times, while the navigator needs a call only when the lock begins.
void AgreementScreen::setLeaving(bool allowed) {
    if (ModalSheet *sheet = ModalSheet::of(this)) {
        sheet->setBusy(!allowed);
    } else if (Navigator *navigator = Navigator::of(this); navigator && !allowed) {
        QPointer<AgreementScreen> self(this);
        // The guard asks for the signing state at the moment of leaving, so it lets the page go by
        // itself once signing ends and needs no removal. It also allows leaving when the screen no
        // longer exists.
        navigator->setPopGuard([self] { return !self || !self->_agreement->signing(); });
    }
}

QCoro::Task<> AgreementScreen::reload() {
    QPointer self(this);
    // Name and tick are cleared before the load, so that a consent given to the old text is not
    // carried over to the record about to be read.
    _accept->setChecked(false);
    _name->setText(QString());
    EmployeeAgreement *agreement = _agreement;
    co_await agreement->load();
    if (!self) co_return;
}

QCoro::Task<> AgreementScreen::sign() {
    QPointer self(this);
    // Taken before the question is asked, so the name that is signed is the one the question
    // showed. The question trims it; sign() receives it as typed.
    const QString typed = _name->text();
    const JsonValues values(_agreement->agreement());
    const QString question = QStringLiteral("Your name “") + typed.trimmed() +
                             QStringLiteral("” will be recorded as the signature for ") + values.text("title") +
                             QStringLiteral(" (version ") + values.text("version") + QStringLiteral(").");
    const bool confirmed = co_await employee_workflow::confirmEmployeeAction(
        this, QStringLiteral("Sign this agreement?"), question, QStringLiteral("Sign agreement"));
    // Nothing is locked yet at this point, so a refusal or a closed screen leaves nothing to undo.
    if (!confirmed || !self) co_return;
    const bool accepted = _accept->isChecked();
    setLeaving(false);
    co_await _agreement->sign(typed, accepted);
    // If the screen was destroyed during the request, there is no lock to release and no widget to
    // update.
    if (!self) co_return;
    setLeaving(true);
    // A stale record is signed only after a reload, with the declaration accepted again.
    if (_agreement->stale()) _accept->setChecked(false);
    // Clearing the tick redraws only when the box was ticked, so this call covers the other cases.
    redraw();
}
