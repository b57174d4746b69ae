/*
 * Shows one request, collects a note and sometimes a paying entity, and sends the approval or
 * rejection through the session's ApprovalDecisions. The constructor first adopts a decision still
 * held for the same request, then builds the widgets; refresh() afterwards derives what is
 * enabled, and how the buttons read, from _submitting, uncertain() and the flags that refusals
 * set. submit() ends by accepting the dialog or by putting the failure in the notice.
 * approval_dialogs::decide() wraps all this as one awaitable answer.
 */
#include "features/approvals/decision_dialog.h"

#include "core/account/session.h"
#include "core/approvals/approval_decisions.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/business_common/money.h"
#include "ui/buttons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr auto kNoEntities =
    "No eligible paying entities are available. Ask a workspace administrator to configure an active entity.";

bool isExpense(const Json &record) { return JsonValues(record).text("type") == QLatin1String("expense_claim"); }

QLabel *textLabel(const QString &text, QWidget *parent, int weight = 400) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Names and titles come from the record, so they are shown as plain text and markup in them is
    // not interpreted.
    label->setTextFormat(Qt::PlainText);
    theme::styleLabel(label, [weight](const theme::Theme &theme) { return theme.text.bodyMedium.withWeight(weight); });
    return label;
}

// Empties a layout at once, not through deleteLater(), so old rows are gone before new ones are
// added. It deletes the widgets placed directly in the layout, which is how both callers fill
// theirs.
void clear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) delete widget;
        delete item;
    }
}

} // namespace

DecisionDialog::DecisionDialog(QWidget *context, Session &session, Json record, bool approve)
    : OrvelDialog(context, QString()), _session(&session), _item(std::move(record)), _approve(approve) {
    setObjectName(QStringLiteral("decisionDialog"));
    setPanelWidth(440, 440);
    _key = approval_records::approvalKey(_item);
    QString heldNote;
    // This has to come before any widget is built, because the title, intro and note labels depend
    // on _approve. Opening "approve" on a request whose rejection is still held gives a rejection
    // dialog with the held note. A held entity also sets _entityRequired, so that its choice is
    // shown again.
    if (const std::optional<HeldDecision> held = ApprovalDecisions::of(session).held(_key)) {
        _approve = held->approve;
        _entity = held->entityId;
        heldNote = held->note;
        _entityRequired = held->entityId.has_value();
    }
    titleLabel()->setText(_approve ? QStringLiteral("Approve request") : QStringLiteral("Reject request"));
    _intro = textLabel(_approve ? QStringLiteral("Review the details before confirming. Your decision is recorded.")
                                : QStringLiteral("Enter the reason for rejecting this request."),
                       this);
    content()->addWidget(_intro);
    _facts = new QVBoxLayout;
    _facts->setSpacing(4);
    content()->addLayout(_facts);
    _notice = new Notice(QString(), {}, QMargins(), this);
    content()->addWidget(_notice);
    _entities = new QWidget(this);
    _entityColumn = new QVBoxLayout(_entities);
    _entityColumn->setContentsMargins(0, 0, 0, 0);
    content()->addWidget(_entities);
    const bool expense = isExpense(_item);
    _note = new OrvelInput({.label = !_approve ? QStringLiteral("Rejection reason")
                                     : expense ? QStringLiteral("Override reason")
                                               : QStringLiteral("Decision note (optional)"),
                            .hint = !_approve ? QStringLiteral("Explain your decision")
                                    : expense ? QStringLiteral("Why is this over-limit claim approved?")
                                              : QStringLiteral("Add context for your approval"),
                            .required = !_approve,
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .showLabel = true,
                            .showCounter = true,
                            .maxLines = 4,
                            .maxLength = approval_decisions::kMaxNote},
                           this);
    _note->setObjectName(QStringLiteral("decisionNote"));
    _note->setText(heldNote);
    content()->addWidget(_note);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _confirm = new OrvelButton(OrvelButton::Kind::Filled, QString(), this);
    _confirm->setObjectName(QStringLiteral("confirm"));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_confirm);
    // Connected once the buttons exist: the note reports its first text while it is built.
    connect(_note, &OrvelInput::textChanged, this, [this] { refresh(); });
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QAbstractButton::clicked, this, [this] { async::spawn(submit()); });
    rebuildFacts();
    // The chips must exist before refresh(), which sets their checked and enabled state.
    rebuildEntities();
    if (uncertain()) _notice->setMessage(QString::fromUtf8(approval_decisions::kUncertainText));
    refresh();
    _note->field()->setFocus();
}

DecisionDialog::~DecisionDialog() = default;

bool DecisionDialog::uncertain() const {
    // Asks ApprovalDecisions each time instead of keeping a flag, so a decision held by an earlier
    // dialog counts as well. A session that is gone counts as not uncertain.
    return _session && ApprovalDecisions::of(*_session).held(_key).has_value();
}

bool DecisionDialog::needsEntity() const { return approval_decisions::needsEntity(_item, _entityRequired); }

void DecisionDialog::rebuildFacts() {
    clear(_facts);
    const JsonValues values(_item);
    _facts->addWidget(textLabel(values.text("number") + QStringLiteral(" · ") + values.text("title"), this, 600));
    const QString requester = JsonValues(values.obj("requester")).text("name");
    if (!requester.isEmpty()) _facts->addWidget(textLabel(requester, this));
    const int64_t level = values.number("level");
    if (level >= 1) _facts->addWidget(textLabel(QStringLiteral("Approval level %1").arg(level), this));
    if (!values.text("amount").isEmpty())
        _facts->addWidget(textLabel(money::formatMoney(values.value("amount"), values.text("currency")), this));
}

void DecisionDialog::rebuildEntities() {
    clear(_entityColumn);
    _chips.clear();
    // A rejection has no paying entity, so the block stays hidden and _chips stays empty; submit()
    // likewise sends no entity with a rejection.
    const bool shown = _approve && needsEntity();
    _entities->setVisible(shown);
    if (!shown) return;
    _entityColumn->addWidget(textLabel(QStringLiteral("Paying entity"), _entities, 600));
    const Json entities = JsonValues(_item).list("entities");
    // With nothing to choose from, the text explains why; _entity keeps whatever value it had.
    if (entities.empty()) {
        _entityColumn->addWidget(textLabel(QString::fromUtf8(kNoEntities), _entities));
        return;
    }
    for (const Json &entity : entities) {
        const JsonValues values(entity);
        const QString code = values.text("code");
        const QString label = code.isEmpty() ? values.text("name") : values.text("name") + QStringLiteral(" · ") + code;
        auto *chip = new QRadioButton(label, _entities);
        chip->setAccessibleName(label);
        const int64_t id = values.number("id");
        // An empty _entity equals no id, so without a held or earlier choice no chip starts out
        // checked.
        chip->setChecked(_entity == id);
        connect(chip, &QAbstractButton::clicked, this, [this, id] { chooseEntity(id); });
        _entityColumn->addWidget(chip);
        _chips.append(chip);
    }
}

void DecisionDialog::chooseEntity(int64_t id) {
    // While a decision is in flight or uncertain, the entity has to stay the one that was sent,
    // because a retry resends the same request.
    if (_submitting || uncertain()) return;
    _entity = id;
    refresh();
}

void DecisionDialog::refresh() {
    const bool locked = _submitting || uncertain();
    const QString note = _note->text();
    _note->setEnabled(!locked);
    const Json entities = JsonValues(_item).list("entities");
    for (int i = 0; i < _chips.size(); ++i) {
        _chips[i]->setEnabled(!locked);
        // Chips and entities are paired by position: chip 2 stands for entities[2]. Whoever
        // replaces _item must therefore call rebuildEntities() before the next refresh().
        _chips[i]->setChecked(_entity && JsonValues(entities[size_t(i)]).number("id") == *_entity);
    }
    // "Close" rather than "Cancel" once the outcome is uncertain: leaving the dialog does not take
    // back a decision that was already sent.
    _cancel->setText(uncertain() ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    _cancel->setEnabled(!_submitting);
    _confirm->setText(_submitting ? QStringLiteral("Submitting…")
                      : uncertain() ? QStringLiteral("Retry decision")
                      : _approve    ? QStringLiteral("Confirm approval")
                                    : QStringLiteral("Confirm rejection"));
    // All the conditions for sending meet here, and submit() relies on the resulting enabled
    // state, so a new condition belongs in this call.
    _confirm->setEnabled(approval_decisions::canConfirm({.approve = _approve,
                                                         .submitting = _submitting,
                                                         .sessionClosed = !_session || _session->isClosed(),
                                                         .canDecide = JsonValues(_item).flag("can_decide"),
                                                         .note = note,
                                                         .overrideRequired = _overrideRequired,
                                                         .needsEntity = needsEntity(),
                                                         .entityId = _entity}));
    // Built from the option's label and not from the current text, so repeated refreshes do not
    // pile up asterisks.
    if (_overrideRequired && _approve) _note->labelRow()->setText(QStringLiteral("* ") + _note->options().label);
}

QCoro::Task<> DecisionDialog::submit() {
    // The dialog can be destroyed while a request is awaited. Every resumption checks self before
    // it touches a member.
    QPointer self(this);
    // The button's state is the guard against sending twice: the refresh() below runs with
    // _submitting set, so a second call made before the reply stops here.
    if (!_confirm->isEnabled() || !_session) co_return;
    _submitting = true;
    _notice->setMessage(QString());
    refresh();
    const QPointer<Session> session = _session;
    ApprovalDecisions &decisions = ApprovalDecisions::of(*session);
    QString failure;
    bool rereadEntities = false;
    try {
        Json reply = co_await decisions.decide(*session, _item, _approve, _note->text(), _approve ? _entity : std::nullopt);
        if (!self) co_return;
        _reply = std::move(reply);
        // Cleared before accept(), so that the dialog no longer counts as busy when it closes.
        _submitting = false;
        accept();
        co_return;
    } catch (const ApiException &error) {
        if (!self) co_return;
        if (error.code() == QLatin1String("override_required")) _overrideRequired = true;
        // The request turned out to need an entity that the record did not ask for. The flag makes
        // needsEntity() ask for one, and the reread below supplies the current list, so the user
        // can choose and confirm again in the same dialog.
        if (error.code() == QLatin1String("entity_required")) {
            _entityRequired = true;
            rereadEntities = true;
        }
        // Evaluated after the attempt: if ApprovalDecisions still holds the decision, the outcome
        // is unknown and the fixed text replaces the error's own message.
        failure = uncertain() ? QString::fromUtf8(approval_decisions::kUncertainText) : error.message();
    } catch (...) {
        if (!self) co_return;
        failure = api::errorText(std::current_exception());
    }
    if (rereadEntities && session) {
        // The entities and whether the request is still the user's, as they are now.
        const JsonValues values(_item);
        try {
            Json fresh = co_await approvals_api::readRequest(*session, values.text("type"), values.number("id"));
            if (!self) co_return;
            // An empty or non-object reply leaves the old record in place, so the facts and the
            // entity list still have something to show.
            if (fresh.is_object() && !fresh.empty()) _item = std::move(fresh);
        } catch (...) {
            // A failed reread is not reported by itself; the notice shows the decision's failure,
            // and the chips are built from the record at hand.
            if (!self) co_return;
        }
        rebuildEntities();
    }
    _notice->setMessage(failure);
    // Cleared before refresh(), which would otherwise leave the note and the buttons locked.
    _submitting = false;
    refresh();
}

void DecisionDialog::reject() {
    // Cancel and the Escape key arrive here, and closing the window arrives in closeEvent(). Both
    // are refused during a submission, so the reply finds the dialog still open.
    if (_submitting) return;
    OrvelDialog::reject();
}

void DecisionDialog::closeEvent(QCloseEvent *event) {
    if (_submitting) {
        event->ignore();
        return;
    }
    OrvelDialog::closeEvent(event);
}

namespace approval_dialogs {

QCoro::Task<std::optional<Decided>> decide(QWidget *context, Session &session, Json record, bool approve) {
    if (!context) co_return std::nullopt;
    auto *dialog = new DecisionDialog(context, session, std::move(record), approve);
    async::Completer<std::optional<Decided>> answer;
    // The reply is read while the dialog still exists; WA_DeleteOnClose removes it only after it
    // has finished. approving() is used instead of the approve argument because a held decision
    // may have reversed it.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, dialog](int result) mutable {
        if (result != QDialog::Accepted) return answer.complete(std::optional<Decided>());
        answer.complete(std::optional<Decided>(Decided{.reply = dialog->reply(), .approve = dialog->approving()}));
    });
    // Covers a dialog destroyed without finishing: the caller then gets "nothing recorded" instead
    // of waiting forever.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    std::optional<Decided> decided = co_await answer.future();
    co_return decided;
}

} // namespace approval_dialogs
