/*
 * Gathers a question, one option per line and a multiple-answers flag, and posts them as a poll.
 * submit() first checks the draft locally, then locks the controls and sends it through the
 * dialog's own write object. Success closes the dialog, while a problem or a failure is shown in
 * the notice and leaves it open. The free createPoll() at the end turns all this into one
 * awaitable yes or no for the caller.
 */
#include "features/chat/poll_dialog.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_tools.h"
#include "ui/confirm_dialog.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>

PollDialog::PollDialog(QWidget *context, Session &session, int64_t conversationId)
    : OrvelDialog(context, QStringLiteral("Create poll")), _session(&session), _conversationId(conversationId) {
    setObjectName(QStringLiteral("pollDialog"));
    setPanelWidth(460, 460);
    _question = new OrvelInput({.label = QStringLiteral("Question"),
                                .capitalization = OrvelInput::Capitalization::Sentences,
                                .showLabel = true,
                                .showCounter = true,
                                .maxLength = chat_tools::kMaxPollQuestion},
                               this);
    _question->setObjectName(QStringLiteral("pollQuestion"));
    _options = new OrvelInput({.label = QStringLiteral("Options"),
                               .hint = QStringLiteral("One option per line"),
                               .capitalization = OrvelInput::Capitalization::Sentences,
                               .showLabel = true,
                               .showCounter = false,
                               .minLines = 3,
                               .maxLines = 10},
                              this);
    _options->setObjectName(QStringLiteral("pollOptions"));
    _multiple = new QCheckBox(QStringLiteral("Allow multiple answers"), this);
    _notice = new Notice(QString(), {}, QMargins(), this);
    content()->addWidget(_question);
    content()->addWidget(_options);
    content()->addWidget(_multiple);
    content()->addWidget(_notice);

    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _create = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Create poll"), this);
    _create->setObjectName(QStringLiteral("confirm"));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_create);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_create, &QAbstractButton::clicked, this, [this] { async::spawn(submit()); });
    _question->field()->setFocus();
}

// The inputs are locked together with the buttons, so the fields keep matching the draft that was
// sent until its outcome is known.
void PollDialog::setBusy(bool busy) {
    _busy = busy;
    for (QWidget *control : QList<QWidget *>{_question, _options, _multiple, _cancel, _create}) control->setEnabled(!busy);
}

QCoro::Task<> PollDialog::submit() {
    QPointer self(this);
    // submit() is public, so the disabled button alone would not keep a second call from posting
    // while the first one waits.
    if (_busy) co_return;
    const chat_tools::PollDraft poll = chat_tools::pollDraft(_question->text(), _options->text(), _multiple->isChecked());
    // A draft that fails the check sends nothing and never turns busy, so the user can correct it
    // at once.
    if (const auto problem = chat_tools::pollProblem(poll)) {
        _notice->setMessage(*problem);
        co_return;
    }
    setBusy(true);
    _notice->setMessage(QString());
    // The session outlives its screens; the write belongs to the dialog and is kept by it.
    Session *session = _session;
    try {
        co_await chat_tools::createPoll(_write, *session, _conversationId, poll);
        // The dialog may have been destroyed during the wait; from then on no member may be
        // touched, on success or on failure.
        if (!self) co_return;
        session->refresh();
        accept();
        // Leaving here skips the unlock below, so the accepted dialog stays busy and takes no
        // second submit.
        co_return;
    } catch (...) {
        if (!self) co_return;
        _notice->setMessage(api::errorText(std::current_exception()));
    }
    // Reached only after a failed post: the typed text is still in the fields and can be sent
    // again.
    setBusy(false);
}

namespace chat_tools {

QCoro::Task<bool> createPoll(QWidget *context, Session &session, int64_t conversationId) {
    // Without a context no dialog is built, and the answer is the same false as for a cancelled
    // one.
    if (!context) co_return false;
    auto *dialog = new PollDialog(context, session, conversationId);
    const int result = co_await orvel_dialogs::exec(dialog);
    co_return result == QDialog::Accepted;
}

} // namespace chat_tools
