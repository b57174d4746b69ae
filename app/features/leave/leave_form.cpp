/*
 * Carries a leave request from its fields to the server's reply. Part of the state is the form's
 * own (the chosen type, the error, whether it is sending) and part belongs to the session's
 * LeaveSubmissions, which holds a body whose outcome is unknown. redraw derives the widgets' state
 * from both, so code that changes either must end with a redraw. submit takes the held body or
 * builds one from the fields, sends it, and then either closes the modal with the created request
 * or shows the error.
 */
#include "features/leave/leave_form.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/business.h"
#include "core/employee/leave_submissions.h"
#include "features/business_widgets/business_widgets.h"
#include "ui/buttons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kFormMaxWidth = 800;

// A field's caption above its control.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    theme::styleLabel(label, [](const theme::Theme &t) { return t.text.labelLarge.withColor(t.color(t.colors.onSurface)); });
    return label;
}

// A date field with its half-day box under it, as one grid cell.
QWidget *dateCell(BusinessDate *date, QCheckBox *halfDay) {
    // The date and the box come in without a parent; adding them to this layout makes the cell
    // their owner.
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(date);
    column->addWidget(halfDay);
    return cell;
}

// The id sits one level down, in the balance's "type" object.
int64_t typeIdOf(const Json &balance) { return JsonValues(JsonValues(balance).obj("type")).number("id"); }

} // namespace

LeaveForm::LeaveForm(Session &session, Json balances, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _submissions(&LeaveSubmissions::of(session)),
      _balances(api::rows(balances)) {
    setObjectName(QStringLiteral("leaveForm"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Request leave"), {.ancestors = std::move(breadcrumbs)}));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *page = new QWidget;
    auto *band = new QHBoxLayout(page);
    band->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(page);
    body->setMaximumWidth(kFormMaxWidth);
    band->addWidget(body, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(20, 16, 20, 20);
    list->setSpacing(0);

    _notice = new Notice(QString(), {}, std::nullopt, body);
    _notice->setObjectName(QStringLiteral("leaveFormNotice"));
    list->addWidget(_notice);

    auto *details = new QWidget;
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(caption(QStringLiteral("Leave type"), details));
    column->addSpacing(8);
    QList<SelectItem> items;
    for (const Json &balance : _balances) {
        const Json typeRecord = JsonValues(balance).obj("type");
        const JsonValues type(typeRecord);
        // The id travels as a qint64, the same type showHeld sets and onChanged reads back.
        items.append({.value = QVariant::fromValue(qint64(type.number("id"))), .text = type.text("name")});
    }
    const QPointer<LeaveForm> self(this);
    _type = new OrvelSelect({.items = std::move(items),
                             .onChanged = [self](const QVariant &value) {
                                 // An invalid value means that no type is chosen. The guarded
                                 // pointer makes a change reported after the form is gone do
                                 // nothing.
                                 if (self) self->setLeaveType(value.isValid() ? std::optional<int64_t>(value.toLongLong())
                                                                              : std::nullopt);
                             },
                             .label = QStringLiteral("Leave type"),
                             .hint = QStringLiteral("Search options")},
                            details);
    _type->setObjectName(QStringLiteral("leaveType"));
    column->addWidget(_type);
    _balance = new QLabel(details);
    _balance->setObjectName(QStringLiteral("leaveBalance"));
    _balance->setTextFormat(Qt::PlainText);
    _balance->setWordWrap(true);
    theme::styleLabel(_balance, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.primary)); });
    _balance->setContentsMargins(0, 8, 0, 0);
    _balance->hide();
    column->addWidget(_balance);
    column->addSpacing(16);

    // Both dates get the same day in the form the request uses, so a new form starts as a one-day
    // request.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    _start = new BusinessDate(QStringLiteral("Start date"), today);
    _start->setObjectName(QStringLiteral("leaveStart"));
    _startHalf = new QCheckBox(QStringLiteral("Half day on start date"));
    _startHalf->setObjectName(QStringLiteral("leaveStartHalfDay"));
    _end = new BusinessDate(QStringLiteral("End date"), today);
    _end->setObjectName(QStringLiteral("leaveEnd"));
    _endHalf = new QCheckBox(QStringLiteral("Half day on end date"));
    _endHalf->setObjectName(QStringLiteral("leaveEndHalfDay"));
    // redraw reads both dates to decide whether the end half-day box is offered. The other fields
    // need no such connection, as nothing drawn depends on what they hold.
    connect(_start, &BusinessDate::changed, this, &LeaveForm::redraw);
    connect(_end, &BusinessDate::changed, this, &LeaveForm::redraw);
    column->addWidget(new BusinessFields({dateCell(_start, _startHalf), dateCell(_end, _endHalf)}));
    column->addSpacing(16);

    _reason = new OrvelInput({.label = QStringLiteral("Reason"),
                              .capitalization = OrvelInput::Capitalization::Sentences,
                              .maxLines = 3,
                              .maxLength = 1000},
                             details);
    _reason->setObjectName(QStringLiteral("leaveReason"));
    column->addWidget(_reason);
    column->addSpacing(12);
    auto *checked = new QLabel(QStringLiteral("Working days, holidays and available balance are checked when you submit."),
                               details);
    checked->setTextFormat(Qt::PlainText);
    checked->setWordWrap(true);
    theme::styleLabel(checked, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.muted()); });
    column->addWidget(checked);

    auto *section = new BusinessSection(QStringLiteral("Leave details"), details);
    list->addSpacing(8);
    list->addWidget(section);
    list->addSpacing(16);

    _submit = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Submit request"), body);
    _submit->setObjectName(QStringLiteral("submitLeave"));
    // submit returns a task, which the click hands to async::spawn to run. A second click while it
    // is sending returns at the first check in submit.
    connect(_submit, &QAbstractButton::clicked, this, [this] { async::spawn(submit()); });
    list->addWidget(_submit, 0, Qt::AlignRight);
    list->addStretch(1);
    scroll->setWidget(page);

    // This comes after the page is in the scroll area, since Qt links the tab order only between
    // widgets of one window.
    setTabOrder(_type, _start);
    // A submission settled elsewhere (a reload showing the request) unlocks the form.
    connect(_submissions, &LeaveSubmissions::changed, this, [this] {
        // While this form is sending, submit itself sets the error and redraws when the outcome is
        // in.
        if (_submitting) return;
        // Only the message about the unknown outcome is withdrawn here. A validation or server
        // error has another cause and stays until the next attempt.
        if (!_submissions->uncertain() && _error == QLatin1String(leave_submissions::kNotReceived)) _error.clear();
        redraw();
    });
    // The held body must be in the fields before the redraw, which reads the type, the dates and
    // the error that showHeld sets.
    showHeld();
    redraw();
}

QCoro::Task<std::optional<Json>> LeaveForm::open(QWidget *context, Session &session, Json balances,
                                                 QList<OrvelBreadcrumb> breadcrumbs) {
    const QPointer<Session> owner(&session);
    // The balances and breadcrumbs are moved into the builder, so it does not depend on the
    // caller's values. The builder is a local of this coroutine and lives until the modal has
    // given its result.
    const std::function<QWidget *()> builder = [owner, balances = std::move(balances),
                                                breadcrumbs = std::move(breadcrumbs)]() -> QWidget * {
        // The builder has to return a widget, so a session that is already gone gives an empty
        // one.
        if (!owner) return new QWidget;
        return new LeaveForm(*owner, balances, breadcrumbs);
    };
    navigation::ModalOptions size{.width = 640, .height = 600};
    co_return co_await navigation::showOrvelModal<Json>(context, builder, size);
}

void LeaveForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Focus is placed on the first show only; a form hidden and shown again does not pull it away
    // from where the user left it.
    if (_focused) return;
    _focused = true;
    // The type is chosen first; a locked form has nothing to type in, so its button takes the focus.
    if (locked()) _submit->setFocus(Qt::OtherFocusReason);
    else if (QWidget *field = _type->input()->field()) field->setFocus(Qt::OtherFocusReason);
}

// Restores the body that was sent, so the user sees what a retry will send. Without a held body
// the fields keep their starting values.
void LeaveForm::showHeld() {
    const std::optional<Json> held = _submissions->heldBody();
    if (!held) return;
    const JsonValues body(*held);
    // The member is set directly because setLeaveType ignores changes while the form is locked.
    _leaveType = body.value("leave_type_id").is_null() ? std::nullopt : std::optional<int64_t>(body.number("leave_type_id"));
    if (_leaveType) _type->setValue(QVariant::fromValue(qint64(*_leaveType)));
    _start->setText(body.text("start_date"));
    _end->setText(body.text("end_date"));
    _startHalf->setChecked(body.flag("start_half_day"));
    _endHalf->setChecked(body.flag("end_half_day"));
    _reason->setText(body.text("reason"));
    _error = QString::fromUtf8(leave_submissions::kNotReceived);
}

bool LeaveForm::locked() const { return _submitting || _submissions->uncertain(); }

void LeaveForm::setLeaveType(std::optional<int64_t> typeId) {
    // A change arriving while a body is being sent or held is ignored, since the type shown must
    // stay the one in that body.
    if (locked()) return;
    _leaveType = typeId;
    redraw();
}

// Gives the name that goes along with a new submission; it is empty when no type is chosen or the
// balances do not list it.
QString LeaveForm::typeName(std::optional<int64_t> typeId) const {
    if (!typeId) return {};
    for (const Json &balance : _balances) {
        if (typeIdOf(balance) == *typeId) return JsonValues(JsonValues(balance).obj("type")).text("name");
    }
    return {};
}

// Brings every state-dependent widget in line with the current state. It changes none of the
// form's own state, so it can run as often as needed.
void LeaveForm::redraw() {
    const bool lockedNow = locked();
    _notice->setMessage(_error);

    // The balance of the chosen type: the first whose id is the chosen one.
    std::optional<Json> chosen;
    if (_leaveType) {
        for (const Json &balance : _balances) {
            if (typeIdOf(balance) == *_leaveType) {
                chosen = balance;
                break;
            }
        }
    }
    if (chosen) {
        const Json &remaining = JsonValues(*chosen).value("remaining");
        // A tracked balance of 0 still shows its days; only a null gives the sentence about no
        // tracking.
        _balance->setText(remaining.is_null() ? QStringLiteral("This leave type has no tracked balance.")
                                              : JsonValues(*chosen).text("remaining") + QStringLiteral(" days available"));
    }
    // The line stays hidden when no type is chosen and also when the chosen one is not among the
    // balances, as a held request's type may be.
    _balance->setVisible(chosen.has_value());

    _type->setEnabled(!lockedNow);
    _start->setEnabled(!lockedNow);
    _end->setEnabled(!lockedNow);
    _startHalf->setEnabled(!lockedNow);
    _endHalf->setEnabled(!lockedNow);
    // Hiding the box leaves its tick as it was, so the choice is still there when the dates differ
    // again.
    _endHalf->setVisible(leave_submissions::endHalfDayOffered(_start->text(), _end->text()));
    _reason->setEnabled(!lockedNow);

    // Sending is tested first, because during a retry the earlier outcome may still be uncertain
    // and the button should then show progress.
    _submit->setText(_submitting                  ? QStringLiteral("Submitting…")
                     : _submissions->uncertain() ? QStringLiteral("Retry submission")
                                                  : QStringLiteral("Submit request"));
    // The button stays enabled while the fields are locked by an unknown outcome, as the retry is
    // started from it.
    _submit->setEnabled(!_submitting);
    // The form may also stand outside a modal sheet, and then there is nothing to mark busy.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(_submitting);
}

void LeaveForm::setSubmitting(bool submitting) {
    _submitting = submitting;
    redraw();
}

QCoro::Task<> LeaveForm::submit() {
    if (_submitting || !_session || _session->isClosed()) co_return;
    // The form can be destroyed while the request is under way; this pointer is tested after the
    // wait, before any member is touched.
    QPointer self(this);
    // The answer is kept because sending can change it, and the body, the validation and the type
    // name must all follow the same choice.
    const bool retry = _submissions->uncertain();
    // A retry takes the held body as it is and does not rebuild it from the fields, so the same
    // request is sent again.
    Json body = retry ? *_submissions->heldBody()
                      : leave_submissions::requestBody({.leaveTypeId = _leaveType,
                                                        .startDate = _start->text(),
                                                        .endDate = _end->text(),
                                                        .startHalfDay = _startHalf->isChecked(),
                                                        .endHalfDay = _endHalf->isChecked(),
                                                        .reason = _reason->text()});
    // Only a new body is validated. A problem ends the attempt before anything is sent, and the
    // form stays open for edits.
    if (!retry) {
        if (const std::optional<QString> problem = business::leaveValidation(body)) {
            _error = *problem;
            redraw();
            co_return;
        }
    }
    // The old error is cleared first, because setSubmitting redraws and would otherwise show it
    // again during the new attempt.
    _error.clear();
    setSubmitting(true);
    try {
        auto sending = _submissions->submit(std::move(body), retry ? _submissions->heldTypeName() : typeName(_leaveType));
        const Json reply = co_await std::move(sending);
        if (!self) co_return;
        // The busy mark is lifted before the pop, since a sheet still marked busy is not meant to
        // close. Popping hands the created request to whoever awaits open.
        setSubmitting(false);
        if (Navigator *navigator = Navigator::of(this)) navigator->pop(JsonValues(reply).obj("request"));
        co_return;
    } catch (...) {
        if (!self) co_return;
        // If the outcome is unknown, the form stays locked and offers the retry. Any other failure
        // shows its own text and leaves the fields editable. The exception has to be read here,
        // while it is still being handled.
        _error = _submissions->uncertain() ? QString::fromUtf8(leave_submissions::kNotReceived)
                                           : api::errorText(std::current_exception());
    }
    // Failures end here, after _error is set, so that the one redraw shows the message and updates
    // the controls together.
    setSubmitting(false);
}
