#include "core/account/session_components.h"

#include "core/base/async.h"

#include <exception>
#include <utility>

QCoro::Task<> SessionComponent::send() { co_return; }
QCoro::Task<> SessionComponent::restored() { co_return; }
QCoro::Task<> SessionComponent::flush() { co_return; }
void SessionComponent::dispose() {}
QCoro::Task<> SessionComponent::close() { co_return; }
QCoro::Task<> SessionComponent::purge() { co_return; }
bool SessionComponent::busy() const { return false; }

namespace session_components {

const char *name(SessionSlot slot) {
    switch (slot) {
    case SessionSlot::PersonCards: return "person cards";
    case SessionSlot::ChatDisplay: return "chat display";
    case SessionSlot::CalendarReminders: return "calendar reminders";
    case SessionSlot::Outbox: return "chat outbox";
    case SessionSlot::MailOutbox: return "mail outbox";
    case SessionSlot::ChatUploads: return "chat uploads";
    case SessionSlot::LibraryUploads: return "library uploads";
    case SessionSlot::ChatDrafts: return "chat drafts";
    case SessionSlot::MailDrafts: return "mail drafts";
    case SessionSlot::OfflineMail: return "offline mail";
    case SessionSlot::SocialDrafts: return "social drafts";
    case SessionSlot::ApprovalFeed: return "approval feed";
    case SessionSlot::MailFeed: return "mail feed";
    case SessionSlot::Activity: return "activity";
    case SessionSlot::Count: break;
    }
    return "?";
}

} // namespace session_components

namespace {

using Part = std::shared_ptr<SessionComponent>;
using Hook = QCoro::Task<> (SessionComponent::*)();

// Runs the hook on each part in turn. Every part is reached whatever happened before it; the first
// failure is raised at the end when `raise` is set, else every failure is dropped.
QCoro::Task<> runInTurn(std::vector<std::pair<Part, Hook>> steps, bool raise) {
    std::exception_ptr first;
    for (auto &[part, hook] : steps) {
        try {
            co_await ((*part).*hook)();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first && raise) std::rethrow_exception(first);
}

QCoro::Task<> closeOwned(Part part) {
    part->dispose();
    co_await part->close();
}

// A component closed on its own: made after the session closed, or replaced in its slot.
void closeAside(Part part) {
    async::spawn(closeOwned(std::move(part)));
}

// Awaits each running task in turn, dropping failures: sending is tried again at the next
// maintenance, reconnection or return to the front.
QCoro::Task<> awaitEach(std::vector<std::pair<Part, QCoro::Task<>>> running) {
    for (auto &[part, task] : running) {
        try {
            co_await std::move(task);
        } catch (...) {
        }
    }
}

// Runs every purge in turn; the first failure is raised once all have run.
QCoro::Task<> purgeEach(std::vector<SessionComponents::StoredPurge> purges, Store &store, QString keyPrefix) {
    std::exception_ptr first;
    for (const auto &purge : purges) {
        try {
            co_await purge(store, keyPrefix);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace

SessionComponents::SessionComponents() = default;
SessionComponents::~SessionComponents() = default;

void SessionComponents::plug(SessionSlot slot, Factory make, StoredPurge purgeStored) {
    auto &target = entry(slot);
    target.make = std::move(make);
    target.purgeStored = std::move(purgeStored);
}

bool SessionComponents::isPlugged(SessionSlot slot) const {
    return static_cast<bool>(entry(slot).make);
}

SessionComponent *SessionComponents::ensure(SessionSlot slot) {
    auto &target = entry(slot);
    if (!target.component && target.make) {
        target.component = Part(target.make());
        if (target.component && _closed) closeAside(target.component);
    }
    return target.component.get();
}

SessionComponent *SessionComponents::find(SessionSlot slot) const {
    return entry(slot).component.get();
}

SessionComponent &SessionComponents::install(SessionSlot slot, std::unique_ptr<SessionComponent> component) {
    auto &target = entry(slot);
    if (target.component) closeAside(std::move(target.component));
    target.component = Part(std::move(component));
    if (_closed) closeAside(target.component);
    return *target.component;
}

QCoro::Task<> SessionComponents::send() {
    // Started together (one slow queue must not hold back the other), awaited in order.
    std::vector<std::pair<Part, QCoro::Task<>>> running;
    for (const auto slot : session_components::kSendOrder) {
        if (auto part = entry(slot).component) {
            auto task = part->send();
            running.emplace_back(std::move(part), std::move(task));
        }
    }
    return awaitEach(std::move(running));
}

QCoro::Task<> SessionComponents::flush() {
    std::vector<std::pair<Part, Hook>> steps;
    for (const auto &[slot, step] : session_components::kFlushOrder) {
        auto part = entry(slot).component;
        if (!part) continue;
        steps.emplace_back(std::move(part), step == session_components::FlushStep::Restored ? &SessionComponent::restored
                                                                                      : &SessionComponent::flush);
    }
    return runInTurn(std::move(steps), true);
}

void SessionComponents::dispose() {
    if (_disposed) return;
    _disposed = true;
    for (const auto slot : session_components::kDisposeOrder) {
        if (auto part = entry(slot).component) part->dispose();
    }
}

QCoro::Task<> SessionComponents::close() {
    _closed = true;
    std::vector<std::pair<Part, Hook>> steps;
    for (const auto slot : session_components::kCloseOrder) {
        if (auto part = entry(slot).component) steps.emplace_back(std::move(part), &SessionComponent::close);
    }
    return runInTurn(std::move(steps), false);
}

QCoro::Task<> SessionComponents::closeLate() {
    _closed = true;
    std::vector<std::pair<Part, Hook>> steps;
    for (const auto slot : session_components::kLateCloseOrder) {
        if (auto part = entry(slot).component) steps.emplace_back(std::move(part), &SessionComponent::close);
    }
    return runInTurn(std::move(steps), false);
}

QCoro::Task<> SessionComponents::purgeBeforeClose() {
    std::vector<std::pair<Part, Hook>> steps;
    for (const auto slot : session_components::kPurgeBeforeClose) {
        ensure(slot);
        if (auto part = entry(slot).component) steps.emplace_back(std::move(part), &SessionComponent::purge);
    }
    return runInTurn(std::move(steps), true);
}

QCoro::Task<> SessionComponents::purgeAfterClose(Store &store, QString keyPrefix) {
    std::vector<StoredPurge> purges;
    for (const auto slot : session_components::kPurgeAfterClose) {
        if (entry(slot).purgeStored) purges.push_back(entry(slot).purgeStored);
    }
    return purgeEach(std::move(purges), store, std::move(keyPrefix));
}

bool SessionComponents::busy(std::span<const SessionSlot> which) const {
    for (const auto slot : which) {
        if (const auto *part = find(slot); part && part->busy()) return true;
    }
    return false;
}
