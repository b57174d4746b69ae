/*
 * Takes one decision on a request from a fresh read to the confirmation text. The widget or the
 * session can go during either wait, so both are held by QPointer and checked again after it.
 */
#include "features/approvals/approval_flow.h"

#include "core/account/session.h"
#include "core/approvals/approval_decisions.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "features/approvals/decision_dialog.h"

#include <QPointer>
#include <QWidget>

namespace approval_flow {

QCoro::Task<std::optional<QString>> decide(QWidget *context, Session &session, QString type, int64_t id, bool approve) {
    const QPointer<QWidget> shown(context);
    const QPointer<Session> owner(&session);
    Json record = co_await approvals_api::readRequest(session, type, id);
    if (!shown || !owner || owner->isClosed()) co_return std::nullopt;
    ApprovalDecisions::of(*owner).settle(approval_records::approvalKey(type, id), record);
    // settle has run by now, so a held decision is dealt with even when this check refuses a new
    // one.
    if (!JsonValues(record).flag("can_decide")) throw FormatException(QString::fromUtf8(approvals_api::kNoLongerAwaiting));
    // A copy, because record is moved into the dialog and the feedback still needs it.
    const Json fresh = record;
    std::optional<approval_dialogs::Decided> decided =
        co_await approval_dialogs::decide(shown, *owner, std::move(record), approve);
    if (!decided || !shown || !owner) co_return std::nullopt;
    owner->refresh();
    co_return approval_decisions::decisionFeedback(fresh, decided->approve, decided->reply);
}

} // namespace approval_flow
