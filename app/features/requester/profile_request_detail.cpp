/*
 * Shows one profile change request as a page, with a section for each changed item and, if the
 * record allows it, a button to withdraw. The sections are built once from the record; afterwards
 * only the error notice and the button change. A click starts a coroutine that confirms, marks the
 * page busy and awaits the withdrawal, then either pops the page or keeps the error text. The
 * outcome reaches the widgets through _busy and _error, which redraw reads.
 */
#include "features/requester/profile_request_detail.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/employee_date.h"
#include "core/requester/profile_withdrawal.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_section.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kDash = QStringLiteral("—");

// Plain text keeps markup in a record's values from being interpreted. Selectable labels let the
// user copy a value by mouse or keyboard.
QLabel *plainLabel(const QString &text, const QString &name, bool selectable = false) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    theme::styleLabel(label, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
    return label;
}

} // namespace

// Members are initialised in declaration order, so _record has to be declared before _withdrawal,
// which is built from it.
ProfileRequestDetail::ProfileRequestDetail(Session &session, Json request, QWidget *parent)
    : QWidget(parent), _session(&session), _record(api::object(request)),
      _withdrawal(new ProfileWithdrawal(session, _record, this)) {
    setObjectName(QStringLiteral("profileRequestDetail"));
    const JsonValues record(_record);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(navigation::orvelPageBar(this, record.text("number")));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    column->addWidget(new RequestSection(
        QStringLiteral("Profile changes"), icons::kPerson,
        {plainLabel(QStringLiteral("Submitted ") + employee::employeeDate(record.value("submitted_at")), QStringLiteral("submitted"))},
        record.text("status")));
    // An empty layout holds the place between the summary and the items, so a notice added later
    // appears there.
    _errorSlot = new QVBoxLayout;
    _errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_errorSlot);

    for (const Json &item : record.list("items")) {
        const JsonValues field(item);
        QList<QWidget *> children;
        children.append(new OrvelDescriptions(
            {{QStringLiteral("Current"), plainLabel(field.text("current", kDash), QStringLiteral("current"), true)},
             {QStringLiteral("Requested"), plainLabel(field.text("proposed", kDash), QStringLiteral("requested"), true)}}));
        const QString reason = field.text("rejection_reason");
        if (!reason.isEmpty()) children.append(new RequestNotice(reason, true));
        column->addWidget(new RequestSection(field.text("field"), icons::kEditForm, children, field.text("status")));
    }

    // Without the flag no button is made, which is why redraw tests _withdraw before using it.
    if (record.flag("can_withdraw")) {
        _withdraw = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Withdraw request"));
        _withdraw->setObjectName(QStringLiteral("withdraw"));
        connect(_withdraw, &QAbstractButton::clicked, this, [this] { async::spawn(withdraw()); });
        column->addWidget(_withdraw, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

ProfileRequestDetail::~ProfileRequestDetail() = default;

void ProfileRequestDetail::redraw() {
    // The notice is replaced only when its text differs, so the same error twice keeps the same
    // widget. An empty _error removes it and adds none.
    if (_errorNotice && _errorNotice->text() != _error) {
        delete _errorNotice;
        _errorNotice = nullptr;
    }
    if (!_errorNotice && !_error.isEmpty()) {
        _errorNotice = new RequestNotice(_error, true);
        _errorSlot->addWidget(_errorNotice);
    }
    if (_withdraw) {
        _withdraw->setText(_withdrawal->uncertain() ? QStringLiteral("Retry withdrawal") : QStringLiteral("Withdraw request"));
        _withdraw->setEnabled(!_busy);
    }
    Q_EMIT changed();
}

void ProfileRequestDetail::setBusy(bool busy) {
    _busy = busy;
    if (ModalSheet *sheet = ModalSheet::of(this)) {
        sheet->setBusy(busy);
    } else if (Navigator *navigator = Navigator::of(this)) {
        // The guard may be asked after the page is gone, so it holds a QPointer and then allows
        // the pop. It reads _busy when asked, not when set.
        QPointer<ProfileRequestDetail> self(this);
        navigator->setPopGuard([self] { return !self || !self->_busy; });
    }
    redraw();
}

QCoro::Task<> ProfileRequestDetail::withdraw() {
    if (_busy) co_return;
    QPointer self(this);
    // A retry after an unknown outcome asks nothing: the user already chose to withdraw.
    if (!_withdrawal->uncertain()) {
        ConfirmDialog::Options question{
            .title = QStringLiteral("Withdraw profile changes?"),
            .message = QStringLiteral("HR will no longer review this request. You can create a new request whenever you are ready."),
            .confirmLabel = QStringLiteral("Withdraw"),
            .cancelLabel = QStringLiteral("Keep request")};
        const bool confirmed = co_await confirmAction(this, std::move(question));
        // The page may have closed, or another withdrawal may have started, while the dialog was
        // open. The pointer is tested before _busy is read through it.
        if (!confirmed || !self || self->_busy) co_return;
    }
    // _error is left alone here, so an earlier failure stays visible during the retry.
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await _withdrawal->withdraw();
    } catch (...) {
        // Keeping the exception lets one check of self below cover success and failure alike.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        _error.clear();
        // Busy must be cleared before the pop, because the guard installed by setBusy answers no
        // while it is set.
        setBusy(false);
        if (Navigator *navigator = Navigator::of(this)) navigator->pop();
        co_return;
    }
    // Stored before setBusy, whose redraw puts the text on the page.
    _error = api::errorText(failure);
    setBusy(false);
}
