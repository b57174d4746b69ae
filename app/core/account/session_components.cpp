/*
 * Keeps one entry per component kind, with its factory, its component once made and its purge of
 * stored data, and runs the lifecycle hooks over them. Kinds are plugged first; send(), ensure()
 * and purgeBeforeClose() make components on demand, while the other hooks reach those already
 * made. Each operation first collects shared pointers or functions and then runs them, so entries
 * may change while tasks wait. dispose() comes first at shutdown, then close() and closeLate(),
 * after which a newly made component is closed straight away.
 */
#include "core/account/session_components.h"

#include "core/base/async.h"

#include <exception>
#include <utility>

// The base hooks do nothing and finish at once, so a component overrides just those it needs.
QCoro::Task<> SessionComponent::send() { co_return; }
void SessionComponent::maintain() {}
QCoro::Task<> SessionComponent::restored() { co_return; }
QCoro::Task<> SessionComponent::flush() { co_return; }
void SessionComponent::dispose() {}
QCoro::Task<> SessionComponent::close() { co_return; }
QCoro::Task<> SessionComponent::purge() { co_return; }
bool SessionComponent::busy() const { return false; }

namespace {

using Part = std::shared_ptr<SessionComponent>;
using Hook = QCoro::Task<> (SessionComponent::*)();

// Runs the hook on each part in turn. Every part is reached whatever happened before it; the first
// failure is raised at the end when `raise` is set, else every failure is dropped.
QCoro::Task<> runInTurn(std::vector<std::pair<Part, Hook>> steps, bool raise) {
    std::exception_ptr first;
    for (auto &[part, hook] : steps) {
        try {
            // The step owns a share of the part, so a component replaced during the wait lives
            // until its hook ends.
            co_await ((*part).*hook)();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first && raise) std::rethrow_exception(first);
}

// Takes the part by value so that the coroutine keeps it alive until close() has finished, even
// when no entry refers to it.
QCoro::Task<> closeOwned(Part part) {
    part->dispose();
    co_await part->close();
}

// A component closed on its own: made after the session closed, or replaced in its place.
void closeAside(Part part) {
    async::spawn(closeOwned(std::move(part)));
}

// Awaits each running task in turn, dropping failures: sending is tried again at the next
// maintenance, reconnection or return to the front.
QCoro::Task<> awaitEach(std::vector<std::pair<Part, QCoro::Task<>>> running) {
    // The part is stored beside its task because the running send() still uses the component.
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

void addSteps(std::vector<std::pair<Part, Hook>> &steps, std::vector<Part> parts, Hook hook) {
    for (auto &part : parts) steps.emplace_back(std::move(part), hook);
}

} // namespace

SessionComponents::SessionComponents() = default;
SessionComponents::~SessionComponents() = default;

SessionComponents::Entry &SessionComponents::entry(const SessionComponentKind &kind) {
    for (auto &each : _entries) {
        // Kinds are matched by address, not by content, so each must be a single object that
        // outlives these entries.
        if (each.kind == &kind) return each;
    }
    // New kinds go to the end, and plugging a kind again keeps its place, so the order of first
    // use is the order in which hooks run within a phase.
    _entries.push_back(Entry{.kind = &kind});
    return _entries.back();
}

const SessionComponents::Entry *SessionComponents::existing(const SessionComponentKind &kind) const {
    for (const auto &each : _entries) {
        if (each.kind == &kind) return &each;
    }
    return nullptr;
}

std::vector<Part> SessionComponents::madeIn(ClosePhase phase) const {
    std::vector<Part> parts;
    for (const auto &each : _entries) {
        if (each.kind->close == phase && each.component) parts.push_back(each.component);
    }
    return parts;
}

void SessionComponents::plug(const SessionComponentKind &kind, Factory make, StoredPurge purgeStored) {
    auto &target = entry(kind);
    // A component that has already been made stays in place; the new factory matters only while
    // there is none.
    target.make = std::move(make);
    target.purgeStored = std::move(purgeStored);
}

bool SessionComponents::isPlugged(const SessionComponentKind &kind) const {
    const Entry *found = existing(kind);
    return found && static_cast<bool>(found->make);
}

SessionComponent *SessionComponents::ensure(const SessionComponentKind &kind) {
    const Entry *found = existing(kind);
    // Without a factory the answer is whatever install() has put there, or null.
    if (!found || !found->make) return found ? found->component.get() : nullptr;
    auto &target = entry(kind);
    // A factory that returned null is asked again on the next call.
    if (!target.component) {
        target.component = Part(target.make());
        // The caller still receives the component, but its closing has already been started.
        if (target.component && _closed) closeAside(target.component);
    }
    return target.component.get();
}

SessionComponent *SessionComponents::find(const SessionComponentKind &kind) const {
    const Entry *found = existing(kind);
    return found ? found->component.get() : nullptr;
}

SessionComponent &SessionComponents::install(const SessionComponentKind &kind,
                                             std::unique_ptr<SessionComponent> component) {
    auto &target = entry(kind);
    // The old component closes in the background while the new one takes its place. The new one
    // must not be null, as it is dereferenced below.
    if (target.component) closeAside(std::move(target.component));
    target.component = Part(std::move(component));
    if (_closed) closeAside(target.component);
    return *target.component;
}

QCoro::Task<> SessionComponents::send() {
    // Started together (one slow queue must not hold back the other), awaited in order.
    std::vector<const SessionComponentKind *> senders;
    // The kinds are listed first because ensure() runs factories, which could add entries during
    // the loop.
    for (const auto &each : _entries) {
        if (each.kind->sends) senders.push_back(each.kind);
    }
    std::vector<std::pair<Part, QCoro::Task<>>> running;
    for (const auto *kind : senders) {
        ensure(*kind);
        // existing() cannot return null here, since the kind was read from an entry and entries
        // are not removed.
        if (auto part = existing(*kind)->component) {
            auto task = part->send();
            running.emplace_back(std::move(part), std::move(task));
        }
    }
    return awaitEach(std::move(running));
}

void SessionComponents::maintain() {
    std::vector<Part> parts;
    for (const auto &each : _entries) {
        // Components not yet made are skipped rather than created.
        if (each.component) parts.push_back(each.component);
    }
    for (const auto &part : parts) part->maintain();
}

QCoro::Task<> SessionComponents::flush(FlushPhase through) {
    auto madeWith = [this](FlushPhase phase) {
        std::vector<Part> parts;
        for (const auto &each : _entries) {
            if (each.kind->flush == phase && each.component) parts.push_back(each.component);
        }
        return parts;
    };
    // The steps are fixed before the first one runs, so a component made during the flush is not
    // reached.
    std::vector<std::pair<Part, Hook>> steps;
    addSteps(steps, madeWith(FlushPhase::Typed), &SessionComponent::flush);
    if (through == FlushPhase::Queued) {
        const auto queues = madeWith(FlushPhase::Queued);
        // Every queue is restored before the first is flushed: with queues A and B the order is A
        // restored, B restored, A flushed, B flushed.
        addSteps(steps, queues, &SessionComponent::restored);
        addSteps(steps, queues, &SessionComponent::flush);
    }
    return runInTurn(std::move(steps), true);
}

void SessionComponents::dispose() {
    if (_disposed) return;
    _disposed = true;
    // Reaches the kinds of the Disposed phase alone; the remaining phases end through close() and
    // closeLate().
    for (const auto &part : madeIn(ClosePhase::Disposed)) part->dispose();
}

QCoro::Task<> SessionComponents::close() {
    _closed = true;
    std::vector<std::pair<Part, Hook>> steps;
    // The list fixes the order between phases. Failures are dropped so that one component cannot
    // keep the next from closing.
    for (const auto phase : {ClosePhase::Sending, ClosePhase::Uploading, ClosePhase::Stored, ClosePhase::Feeds}) {
        addSteps(steps, madeIn(phase), &SessionComponent::close);
    }
    return runInTurn(std::move(steps), false);
}

// Kept apart from close() so that the Last phase starts once the earlier phases have ended.
QCoro::Task<> SessionComponents::closeLate() {
    _closed = true;
    std::vector<std::pair<Part, Hook>> steps;
    addSteps(steps, madeIn(ClosePhase::Last), &SessionComponent::close);
    return runInTurn(std::move(steps), false);
}

QCoro::Task<> SessionComponents::purgeBeforeClose() {
    std::vector<const SessionComponentKind *> kinds;
    for (const auto &each : _entries) {
        if (each.kind->purgedBeforeClose) kinds.push_back(each.kind);
    }
    std::vector<std::pair<Part, Hook>> steps;
    for (const auto *kind : kinds) {
        // Makes the component even if it was not used in this session, so that its purge can run.
        // After close() it would be closing at the same time, hence the order.
        ensure(*kind);
        if (auto part = existing(*kind)->component) steps.emplace_back(std::move(part), &SessionComponent::purge);
    }
    return runInTurn(std::move(steps), true);
}

QCoro::Task<> SessionComponents::purgeAfterClose(Store &store, QString keyPrefix) {
    std::vector<StoredPurge> purges;
    for (const auto &each : _entries) {
        // Works from the plugged functions, so no component needs to exist.
        if (each.purgeStored) purges.push_back(each.purgeStored);
    }
    return purgeEach(std::move(purges), store, std::move(keyPrefix));
}

bool SessionComponents::busy() const {
    for (const auto &each : _entries) {
        if (each.component && each.component->busy()) return true;
    }
    return false;
}
