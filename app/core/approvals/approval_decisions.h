#pragma once
// Deciding an approval request: the body of a decision, the confirmation a confirmed decision
// shows, the rule that enables the decide dialog's confirm button, and the decisions of an account
// whose outcome is not known yet.
//
// A decision goes out through a BusinessWrite whose request id is kept while its outcome is
// uncertain. That write is held here, per approval key, for as long as the account is signed in,
// not by the dialog that sent it: closing the dialog and deciding again sends the very same
// request under the very same id, so a slow first attempt and its retry count once (and an
// approver who also holds the next level does not approve twice). A fresh read of the request
// that shows it moved on (no longer the user's to decide, or at another level) settles the held
// attempt.
//
//     ApprovalDecisions &decisions = ApprovalDecisions::of(session);
//     if (auto held = decisions.held(key)) { ... show held->note and held->approve, locked ... }
//     Json reply = co_await decisions.decide(session, record, approve, note, entityId);

#include "core/account/session_components.h"
#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace approval_decisions {

inline constexpr int kMaxNote = 1000;
inline constexpr auto kUncertainText =
    "The server response was not received. Retry to confirm this same action, or check your request history before "
    "starting another.";

// The decision's JSON body: "action"; the trimmed note as "override_reason" when approving an
// expense claim, else as "notes" (none when empty); "paying_entity_id" only with an approval.
Json decisionBody(const Json &record, bool approve, const QString &note, std::optional<int64_t> entityId);

// The one-line confirmation of a recorded decision, from the record's "number" (or its type's
// name), the action and the reply's "status".
QString decisionFeedback(const Json &record, bool approve, const Json &reply);

// What the confirm button of the decide dialog depends on.
struct ConfirmRules {
    bool approve = true;
    bool submitting = false;
    bool sessionClosed = false;
    bool canDecide = false;
    QString note = {};
    bool overrideRequired = false;
    bool needsEntity = false;
    std::optional<int64_t> entityId = std::nullopt;
};
bool canConfirm(const ConfirmRules &rules);

// The record asks for a paying entity ("needs_entity"), or the server asked for one.
bool needsEntity(const Json &record, bool entityRequired);

} // namespace approval_decisions

// A decision whose outcome is not known: what was sent, so that a retry sends it again unchanged.
struct HeldDecision {
    bool approve = true;
    QString note = {};
    std::optional<int64_t> entityId = std::nullopt;
    // The level the request stood at when it was sent.
    int64_t level = 0;
};

class ApprovalDecisions final : public SessionComponent {
public:
    ApprovalDecisions();
    ~ApprovalDecisions() override;

    // The account's decisions, made on first use.
    static ApprovalDecisions &of(Session &session);

    // The decision of that request whose outcome is uncertain, or none.
    std::optional<HeldDecision> held(const QString &approvalKey) const;
    // Whether a decision of that request is being sent now.
    bool sending(const QString &approvalKey) const;
    // Forgets the held decision when the freshly read record shows the request moved on: not the
    // user's to decide any more, or at another level than when it was sent. True when it did.
    bool settle(const QString &approvalKey, const Json &freshRecord);

    // Sends the decision of the record (as freshly read) under the request's write: the held
    // request id while its outcome is uncertain, else a new one. A success forgets the write; a
    // failure that may have taken effect holds it with what was sent. Fails as BusinessWrite::run.
    QCoro::Task<Json> decide(Session &session, Json record, bool approve, QString note,
                             std::optional<int64_t> entityId);

    void dispose() override;

private:
    struct State;
    // Shared with the sends in flight, which may end after the session dropped this component.
    std::shared_ptr<State> _state;
};

namespace approval_decisions {
inline constexpr SessionComponentKind kComponent{.name = "approval decisions", .close = ClosePhase::Disposed};
} // namespace approval_decisions
