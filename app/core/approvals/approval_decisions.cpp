/*
 * Builds and sends the approve or reject decision of a request, and remembers the ones whose
 * outcome is unknown. canConfirm gates the button, decide sends decisionBody through the write of
 * the approval's key, and decisionFeedback words the reply. State pairs two records per key: the
 * write, which knows whether it is busy or uncertain, and the HeldDecision with what was sent.
 * decide, settle and dispose keep the pair in step, and held gives an answer only when both agree.
 */
#include "core/approvals/approval_decisions.h"

#include "core/account/session.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/net/business_write.h"

#include <QHash>

namespace approval_decisions {

namespace {

bool isExpense(const Json &record) { return JsonValues(record).text("type") == QLatin1String("expense_claim"); }

} // namespace

Json decisionBody(const Json &record, bool approve, const QString &note, std::optional<int64_t> entityId) {
    Json body = {{"action", approve ? "approve" : "reject"}};
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty()) {
        const char *key = approve && isExpense(record) ? "override_reason" : "notes";
        body[key] = trimmed.toStdString();
    }
    if (approve && entityId) body["paying_entity_id"] = *entityId;
    return body;
}

QString decisionFeedback(const Json &record, bool approve, const Json &reply) {
    const JsonValues values(record);
    QString label = values.text("number");
    if (label.isEmpty()) label = approval_records::approvalTypeName(values.text("type"));
    if (!approve) return label + QStringLiteral(" rejected. The decision has been recorded.");
    const QString status = JsonValues(reply).text("status");
    // Tested before the general "pending" prefix, which would match it too and report a next
    // approver.
    if (status == QLatin1String("pending_finalize")) return label + QStringLiteral(" approved. Awaiting HR finalization.");
    if (status.startsWith(QLatin1String("pending")) || status == QLatin1String("partially_approved") ||
        status == QLatin1String("submitted"))
        return label + QStringLiteral(" approved at this level. Sent to the next approver.");
    if (status == QLatin1String("approved") || status == QLatin1String("posted") || status == QLatin1String("completed"))
        return label + QStringLiteral(" approved. Approval is complete.");
    return label + QStringLiteral(": approval recorded.");
}

bool canConfirm(const ConfirmRules &rules) {
    if (rules.submitting || rules.sessionClosed || !rules.canDecide) return false;
    const QString note = rules.note.trimmed();
    // size() counts UTF-16 units, so a character outside the basic plane takes two of the 1000.
    if (note.size() > kMaxNote) return false;
    // A rejection needs a note in every case, an approval only with overrideRequired; blanks alone
    // do not count, as the note is trimmed above.
    if ((!rules.approve || rules.overrideRequired) && note.isEmpty()) return false;
    if (rules.approve && rules.needsEntity && !rules.entityId) return false;
    return true;
}

bool needsEntity(const Json &record, bool entityRequired) {
    return entityRequired || JsonValues(record).value("needs_entity") == Json(true);
}

} // namespace approval_decisions

struct ApprovalDecisions::State {
    // One write per approval key, held while its outcome is unknown.
    BusinessWrites writes;
    // What each uncertain write sent.
    QHash<QString, HeldDecision> held;
};

ApprovalDecisions::ApprovalDecisions() : _state(std::make_shared<State>()) {}

ApprovalDecisions::~ApprovalDecisions() = default;

ApprovalDecisions &ApprovalDecisions::of(Session &session) {
    SessionComponents &components = session.components();
    if (auto *decisions = components.find<ApprovalDecisions>(approval_decisions::kComponent)) return *decisions;
    return static_cast<ApprovalDecisions &>(
        components.install(approval_decisions::kComponent, std::make_unique<ApprovalDecisions>()));
}

std::optional<HeldDecision> ApprovalDecisions::held(const QString &approvalKey) const {
    if (!_state->writes.uncertain(approvalKey)) return std::nullopt;
    const auto found = _state->held.constFind(approvalKey);
    if (found == _state->held.constEnd()) return std::nullopt;
    return *found;
}

bool ApprovalDecisions::sending(const QString &approvalKey) const { return _state->writes.busy(approvalKey); }

bool ApprovalDecisions::settle(const QString &approvalKey, const Json &freshRecord) {
    if (_state->writes.busy(approvalKey)) return false;
    const auto found = _state->held.constFind(approvalKey);
    if (found == _state->held.constEnd()) return false;
    const JsonValues fresh(freshRecord);
    // Sent at level 1: a fresh record at level 2 settles it even if the user may decide there too,
    // while one still at level 1 and still decidable keeps it for a retry.
    const bool movedOn = !fresh.flag("can_decide") || fresh.number("level") != found->level;
    if (!movedOn) return false;
    _state->held.erase(found);
    _state->writes.forget(approvalKey);
    return true;
}

QCoro::Task<Json> ApprovalDecisions::decide(Session &session, Json record, bool approve, QString note,
                                            std::optional<int64_t> entityId) {
    // The coroutine works on its own reference to the state and not on this, which may be gone by
    // the time the server answers. Key and path are made before the try, so a failure there leaves
    // the held decisions untouched.
    const std::shared_ptr<State> state = _state;
    const JsonValues values(record);
    const QString key = approval_records::approvalKey(record);
    const QString path = approvals_api::decidePath(values.text("type"), values.number("id"));
    const HeldDecision sent{.approve = approve, .note = note, .entityId = entityId, .level = values.number("level")};
    BusinessWriteOptions options{.body = approval_decisions::decisionBody(record, approve, note, entityId)};
    try {
        Json reply = co_await state->writes.run(session.client(), key, path, std::move(options));
        if (!state->writes.holds(key)) state->held.remove(key);
        co_return reply;
    } catch (...) {
        // A send refused because another one of the request runs leaves everything to that one.
        if (!state->writes.busy(key)) {
            // A definite failure drops the entry, so the next decision starts afresh. An uncertain
            // one stores what was sent, but a retry that stays uncertain does not replace the
            // first entry, and its level remains the one settle compares with.
            if (!state->writes.uncertain(key)) {
                state->held.remove(key);
            } else if (!state->held.contains(key)) {
                state->held.insert(key, sent);
            }
        }
        throw;
    }
}

void ApprovalDecisions::dispose() {
    // Empties the shared State instead of replacing it, so sends still in flight see the cleared
    // one.
    _state->writes.clear();
    _state->held.clear();
}
