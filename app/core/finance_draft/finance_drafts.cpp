#include "core/finance_draft/finance_drafts.h"

#include "core/account/session.h"

#include <algorithm>
#include <stdexcept>

FinanceDrafts::FinanceDrafts(Session &session) : _session(&session) {}

FinanceDrafts &FinanceDrafts::of(Session &session) {
    // A session made without the finance module's stores (a tool, a test) gets them all the same.
    if (!session.components().isPlugged(finance_draft::kComponent)) {
        SessionPlug made = finance_draft::store();
        session.components().plug(finance_draft::kComponent, [&session, make = std::move(made.make)] {
            return make(session);
        });
    }
    auto *drafts = session.components().ensure<FinanceDrafts>(finance_draft::kComponent);
    if (!drafts) throw std::logic_error("the finance drafts slot holds a stand-in");
    return *drafts;
}

std::shared_ptr<FinanceDraft> FinanceDrafts::draft(const QString &name, const Make &make) {
    // Forget the drafts no view holds any more.
    _drafts.erase(std::remove_if(_drafts.begin(), _drafts.end(), [](const auto &entry) { return entry.second.expired(); }),
                  _drafts.end());
    for (const auto &[liveName, live] : _drafts) {
        if (liveName == name) return live.lock();
    }
    // Disposed when the last view lets go; deleted on the next turn, so a view may let go from
    // inside the draft's own signal.
    std::shared_ptr<FinanceDraft> made(make(), [](FinanceDraft *draft) {
        draft->dispose();
        draft->deleteLater();
    });
    _drafts.emplace_back(name, made);
    return made;
}

int FinanceDrafts::live() const {
    return static_cast<int>(std::count_if(_drafts.begin(), _drafts.end(),
                                          [](const auto &entry) { return !entry.second.expired(); }));
}

QCoro::Task<> FinanceDrafts::flush() {
    std::vector<std::weak_ptr<FinanceDraft>> drafts;
    for (const auto &entry : _drafts) drafts.push_back(entry.second);
    for (const auto &weak : drafts) {
        const std::shared_ptr<FinanceDraft> draft = weak.lock();
        if (!draft) continue;
        QCoro::Task<> written = draft->whenWritten();
        co_await std::move(written);
    }
}

QCoro::Task<> FinanceDrafts::close() { return flush(); }

namespace finance_draft {

SessionPlug store() {
    return {kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<FinanceDrafts>(session);
            }};
}

} // namespace finance_draft
