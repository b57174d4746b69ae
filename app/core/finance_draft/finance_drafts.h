#pragma once
// The account's live finance drafts: one per device record, shared by every view, so that two
// views of one form never write over each other's device copy or send its pending write twice.
// Held weakly (the views own them); the session's flush and close wait for their device writes.

#include "core/account/session_components.h"
#include "core/finance_draft/finance_draft.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class Session;

class FinanceDrafts : public SessionComponent {
public:
    using Make = std::function<FinanceDraft *()>;

    explicit FinanceDrafts(Session &session);

    // The account's (plugged by the finance draft's store(), or on first use).
    static FinanceDrafts &of(Session &session);

    // The live draft named so, or the one `make` makes (without a parent: the pointer owns it).
    std::shared_ptr<FinanceDraft> draft(const QString &name, const Make &make);
    template <typename T> std::shared_ptr<T> draftOf(const QString &name, const std::function<T *()> &make) {
        return std::dynamic_pointer_cast<T>(draft(name, [&make]() -> FinanceDraft * { return make(); }));
    }
    // How many are live.
    int live() const;

    QCoro::Task<> flush() override;
    QCoro::Task<> close() override;

private:
    QPointer<Session> _session;
    std::vector<std::pair<QString, std::weak_ptr<FinanceDraft>>> _drafts;
};

namespace finance_draft {

// Flushed with what the user typed; closed with the stores, before the device drafts they write to.
inline constexpr SessionComponentKind kComponent{.name = "finance drafts", .flush = FlushPhase::Typed,
                                                 .close = ClosePhase::Stored};

// The plug of the account's finance drafts, which every module that edits them lists in its
// descriptor's stores.
SessionPlug store();

} // namespace finance_draft
