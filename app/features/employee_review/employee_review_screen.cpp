/*
 * Draws one appraisal's self-review from an EmployeeReview model and passes the user's edits back
 * to it. Each change of the model runs reviewChanged(), which sets the controls, rebuilds the form
 * if the records are other than those it was built from, and then refreshes the form and the
 * recovery card. Edits travel through the form's hooks. Submitting and restoring a draft are
 * coroutines that ask for confirmation first, and a guard on the navigator keeps the page open
 * while a save is running.
 */
#include "features/employee_review/employee_review_screen.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/employee_review/employee_review.h"
#include "features/employee_review/review_form.h"
#include "features/employee_review/review_recovery_card.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kBodyWidth = 1000;

OrvelButton *actionButton(const QString &label, const QString &name, OrvelButton::Kind kind) {
    auto *button = new OrvelButton(kind, label);
    button->setObjectName(name);
    button->setAccessibleName(label);
    return button;
}

} // namespace

EmployeeReviewScreen::EmployeeReviewScreen(Session &session, int64_t appraisalId, QWidget *parent)
    : QWidget(parent), _review(new EmployeeReview(session, appraisalId, this)) {
    setObjectName(QStringLiteral("employeeReviewScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _reload = new IconButton(icons::kRetry, QStringLiteral("Reload review"));
    _reload->setObjectName(QStringLiteral("reloadReview"));
    connect(_reload, &QAbstractButton::clicked, this, [this] { async::spawn(_review->load()); });
    _bar = navigation::orvelPageBar(this, QStringLiteral("Self-review"), {.actions = {_reload}});
    outer->addWidget(_bar);
    _progress = busyLine(this, QStringLiteral("Working on this review"));
    outer->addWidget(_progress);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reviewBody"));
    scroll->setAccessibleName(QStringLiteral("Self-review"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centred = new QHBoxLayout(page);
    centred->setContentsMargins(24, 16, 24, 24);
    auto *content = new QWidget;
    content->setMaximumWidth(kBodyWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Retry loads the review again, but not during a save; reviewChanged() also hides the button
    // for that time.
    _notice = new Notice(QString(), [this] {
        if (!_review->saving()) async::spawn(_review->load());
    });
    _notice->setObjectName(QStringLiteral("reviewNotice"));
    column->addWidget(_notice);
    _message = new QLabel;
    _message->setObjectName(QStringLiteral("reviewMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    theme::styleLabel(_message, [](const theme::Theme &t) {
        return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)).withWeight(600);
    });
    column->addWidget(_message);
    // The holder keeps the form's place between the message and the actions, so a rebuilt form
    // lands in the same spot.
    auto *formHolder = new QWidget;
    _formSlot = new QVBoxLayout(formHolder);
    _formSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(formHolder);

    auto *actions = new QWidget;
    auto *actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(12);
    _actionText = new QLabel;
    _actionText->setObjectName(QStringLiteral("reviewActionText"));
    _actionText->setTextFormat(Qt::PlainText);
    _actionText->setWordWrap(true);
    theme::styleLabel(_actionText, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    actionColumn->addWidget(_actionText);
    _save = actionButton(QStringLiteral("Save draft"), QStringLiteral("saveReviewDraft"), OrvelButton::Kind::Outlined);
    // The flag tells the two kinds of save apart: false here keeps a draft, true in submit() hands
    // the review in.
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(_review->save(false)); });
    _submit = actionButton(QStringLiteral("Submit review"), QStringLiteral("submitReview"), OrvelButton::Kind::Filled);
    connect(_submit, &QAbstractButton::clicked, this, [this] { async::spawn(submit()); });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(_save);
    buttons->addWidget(_submit);
    actionColumn->addLayout(buttons);
    _actionCard = employee_workflow::workflowCard(actions);
    _actionCard->setObjectName(QStringLiteral("reviewActions"));
    column->addWidget(_actionCard);
    column->addStretch(1);

    // The content takes the width up to its maximum and the two stretches share what is left,
    // which centres it. On a page 1400 px wide the margins leave 1352, so the content gets 1000
    // and each side 176.
    centred->addStretch(0);
    centred->addWidget(content, 1);
    centred->addStretch(0);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    connect(_review, &EmployeeReview::changed, this, &EmployeeReviewScreen::reviewChanged);
    // Puts the widgets into the model's starting state before the load begins; what the load
    // brings then arrives through the changed signal. Both calls need the widgets made above.
    reviewChanged();
    async::spawn(_review->load());
}

EmployeeReviewScreen::~EmployeeReviewScreen() { _review->dispose(); }

ReviewForm *EmployeeReviewScreen::form() const { return _form; }
ReviewRecoveryCard *EmployeeReviewScreen::recoveryCard() const { return _recovery; }

// ---------------------------------------------------------------- drawing

void EmployeeReviewScreen::reviewChanged() {
    const bool loading = _review->loading();
    const bool saving = _review->saving();
    const bool editable = _review->editable();
    const Json &record = _review->review();
    _progress->setVisible(loading || saving);
    _reload->setEnabled(!loading && !saving);
    _notice->setMessage(_review->error());
    _notice->setVisible(!_review->error().isEmpty());
    if (_notice->retryButton()) _notice->retryButton()->setVisible(!saving);
    _message->setText(_review->message());
    _message->setVisible(!_review->message().isEmpty());

    // The order matters: the form is rebuilt first, then filled, and the recovery card comes last
    // because it sits in a slot of the form. While records() keeps its value the form is updated
    // in place, so the input being typed in is not deleted under the user.
    if (_formRecords != _review->records()) rebuildForm();
    if (_form) _form->update(_review->answers(), _review->goals(), editable);
    redrawRecovery();

    // The card follows the record's own "can_edit", while the buttons in it follow editable(). The
    // card can therefore stay in view with its buttons disabled.
    const bool open = !record.empty() && JsonValues(record).flag("can_edit");
    _actionCard->setVisible(open);
    _actionText->setText(_review->dirty()
                             ? QStringLiteral("You have unsaved changes. A recovery draft is kept on this device.")
                             : QStringLiteral("Save a draft to continue later, or submit when you’re ready."));
    _save->setEnabled(editable);
    _submit->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Submit review"));
    // The accessible name was fixed when the button was made, so it has to be set again to follow
    // the changed text.
    _submit->setAccessibleName(_submit->text());
    _submit->setEnabled(editable);

    // The sheet's own close is refused while a save is on its way.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(saving);
    // The timer lets control return to the event loop first, so that a form built just now can be
    // shown before it takes the focus. Several timers may be queued; the first that succeeds
    // clears _focusPending and the others do nothing.
    if (_focusPending && _form && !loading) QTimer::singleShot(0, this, &EmployeeReviewScreen::focusFirstInput);
}

void EmployeeReviewScreen::rebuildForm() {
    // Noted before the test for an empty record, so that an empty one also counts as handled and
    // is not rebuilt on each further change.
    _formRecords = _review->records();
    delete _form;
    delete _recovery;
    const Json &record = _review->review();
    if (record.empty()) return;
    // The hooks hold the model weakly: an edit reported after the model has gone is dropped.
    QPointer<EmployeeReview> review = _review;
    ReviewForm::Hooks hooks{
        .answer = [review](const QString &key, Json value) {
            if (review) review->updateAnswer(key, std::move(value));
        },
        .goal = [review](int64_t goalId, const QString &key, Json value) {
            if (review) review->updateGoal(goalId, key, std::move(value));
        }};
    // The form is built from the record; the current answers and goals reach it through the
    // update() that follows in reviewChanged().
    _form = new ReviewForm(record, std::move(hooks));
    _formSlot->addWidget(_form);
}

// The card exists while the model offers a recovery draft and there is a form to hold it, and is
// deleted as soon as either is missing.
void EmployeeReviewScreen::redrawRecovery() {
    const std::optional<Json> &recovery = _review->recovery();
    if (!recovery || !_form) {
        delete _recovery;
        return;
    }
    // An existing card is kept, and later changes of the model reach it just as its editable
    // state.
    if (!_recovery) {
        _recovery = new ReviewRecoveryCard(*recovery, _review->review());
        connect(_recovery, &ReviewRecoveryCard::useRequested, this, [this] { async::spawn(useSavedDraft()); });
        _form->recoverySlot()->addWidget(_recovery);
    }
    _recovery->setEditable(_review->editable());
}

// ---------------------------------------------------------------- focus and closing

void EmployeeReviewScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Done on showing because the constructor runs before the page has been put into a navigator.
    guardClosing();
    // A form that was built while the page was hidden could not take the focus, so showing the
    // page tries again.
    if (_focusPending && _form) QTimer::singleShot(0, this, &EmployeeReviewScreen::focusFirstInput);
}

void EmployeeReviewScreen::focusFirstInput() {
    // Checked again here because the timer runs later, when the form may have been deleted or the
    // page hidden. If the first input is missing or disabled, _focusPending stays set and a later
    // change or showing tries once more. After a success the flag is cleared, so a reload does not
    // pull the focus away from the user.
    if (!_focusPending || !_form || !isVisible()) return;
    QWidget *target = _form->firstInput();
    if (!target || !target->isEnabled()) return;
    _focusPending = false;
    target->setFocus(Qt::OtherFocusReason);
}

void EmployeeReviewScreen::guardClosing() {
    if (_guarded) return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) return;
    // Set once a navigator has been found, so a page shown without one looks again the next time,
    // and the guard is installed a single time.
    _guarded = true;
    QPointer self(this);
    // True lets the pop go ahead. The navigator may call the guard after the page has gone, hence
    // the weak pointer; a page that is gone or covered by another does not hold anything back.
    navigator->setPopGuard([self] {
        if (!self) return true;
        Navigator *own = Navigator::of(self);
        if (own && own->top() != own->pageOf(self)) return true; // a page above this one is popped
        return !self->_review->saving();
    });
}

// ---------------------------------------------------------------- actions

QCoro::Task<> EmployeeReviewScreen::submit() {
    // Tested before asking, so no dialog appears for a review that cannot be edited.
    if (!_review->editable()) co_return;
    QPointer self(this);
    const bool yes = co_await employee_workflow::confirmEmployeeAction(
        this, QStringLiteral("Submit your self-review?"),
        QStringLiteral("Your answers and goal updates will be submitted to this appraisal. You can continue editing "
                       "while the review window remains open."),
        QStringLiteral("Submit review"));
    // The page may have been closed or hidden while the dialog was open. self is tested first,
    // because isVisible() needs a live page.
    if (!self || !yes || !self->isVisible()) co_return;
    co_await _review->save(true);
}

QCoro::Task<> EmployeeReviewScreen::useSavedDraft() {
    // Needs a draft to restore as well as an editable review; the card's button may be pressed
    // after either has changed.
    if (!_review->editable() || !_review->recovery()) co_return;
    QPointer self(this);
    const bool yes = co_await employee_workflow::confirmEmployeeAction(
        this, QStringLiteral("Use this device’s draft?"),
        QStringLiteral("Saved answers for fields still in this form will replace the current answers on screen. "
                       "Review them before saving to Orvel."),
        QStringLiteral("Use saved draft"));
    if (!self || !yes || !self->isVisible()) co_return;
    // No save follows here: the dialog's text leaves it to the user to look the answers over
    // first.
    _review->restoreRecovery();
}
