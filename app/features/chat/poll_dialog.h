#pragma once
// The "Create poll" dialog of the composer's poll tool: a question, one option per line and
// whether several answers are allowed. It posts the poll itself and closes only once the poll
// exists; a failure stays in the dialog, and "Create poll" again repeats the same request under the
// same request id while its outcome is uncertain, so a retry after a lost reply creates one poll.
//
//     if (co_await chat_tools::createPoll(this, session, conversationId)) Q_EMIT sent();

#include "core/net/business_write.h"
#include "ui/confirm_dialog.h"

#include <cstdint>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class OrvelInput;
class QCheckBox;
class Session;

class PollDialog : public OrvelDialog {
    Q_OBJECT
public:
    PollDialog(QWidget *context, Session &session, int64_t conversationId);

    OrvelInput *question() const { return _question; }
    OrvelInput *options() const { return _options; }
    QCheckBox *multiple() const { return _multiple; }
    Notice *notice() const { return _notice; }
    OrvelButton *createButton() const { return _create; }
    OrvelButton *cancelButton() const { return _cancel; }
    bool busy() const { return _busy; }

    // Validates and posts; closes with Accepted once the poll was created.
    QCoro::Task<> submit();

private:
    void setBusy(bool busy);

    Session *_session;
    int64_t _conversationId;
    BusinessWrite _write;
    OrvelInput *_question;
    OrvelInput *_options;
    QCheckBox *_multiple;
    Notice *_notice;
    OrvelButton *_cancel;
    OrvelButton *_create;
    bool _busy = false;
};

namespace chat_tools {

// Shows the dialog; true once a poll was created, false when it was closed otherwise.
QCoro::Task<bool> createPoll(QWidget *context, Session &session, int64_t conversationId);

} // namespace chat_tools
