#pragma once
// The per-account stores, queues and feeds of the modules, and the one order in which a session
// sends, flushes, closes and purges them.
//
// Every module store that lives as long as a signed-in account (the chat outbox and drafts, the
// upload queues, the alert feeds, the activity inbox, ...) is a component of the session, keyed by
// a kind its module declares once. The kind says which phase of each order the component runs in;
// the module never orders itself against the others. A module plugs its class in with a small
// adapter deriving from SessionComponent and a factory:
//
//     inline constexpr SessionComponentKind kComponent{.name = "chat uploads", .flush = FlushPhase::Queued,
//                                                     .close = ClosePhase::Uploading, .purgedBeforeClose = true};
//     class UploadQueuePart final : public SessionComponent { ... UploadQueue queue; };
//     session::plugByDefault({upload_queue::kComponent, [](Session &s) { return std::make_unique<UploadQueuePart>(s); }});
//     UploadQueue &UploadQueue::of(Session &session) { return session.components().ensure<UploadQueuePart>(kComponent)->queue; }
//
// The orders, by phase; within a phase, components run in the order their kinds were plugged
// (the modules' own order at start-up, then a session's own plugs, then installed components):
//  - send:  maintenance, reconnection, a return online or to the front: every kind that sends
//           (the outboxes), made when needed and started together (failures dropped);
//  - flush: before quitting or switching account: what the user typed (drafts), then the queues'
//           restore, then their save;
//  - close: first the components that are only disposed of (no waiting, before the account's
//           client closes), then, each awaited in turn, the senders, the upload queues, the stores,
//           the feeds, and the last ones;
//  - purge: when the account is removed: the kinds purged before close (made when needed), then
//           what only the stored data tells (a kind's stored purge).

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <deque>
#include <vector>

class Session;
class Store;

// When a kind's components are flushed, each phase after the previous one.
enum class FlushPhase : uint8_t {
    None,
    Typed,  // what the user typed (drafts): flushed first, also when switching account
    Queued, // work queues: every one's restored(), then every one's flush()
};

// When a kind's components are closed. Disposed ones are only disposed of, at the start of
// closing; the others are closed and awaited in turn, phase by phase.
enum class ClosePhase : uint8_t {
    None,      // neither disposed of nor closed (it stops by itself once the session is closed)
    Disposed,  // disposed of at once, nothing awaited
    Sending,   // outboxes: nothing more goes out
    Uploading, // upload queues, before the drafts their jobs join
    Stored,    // drafts and device stores
    Feeds,     // alert feeds
    Last,      // after all the others (what the feeds fill)
};

// A kind of per-account component, declared once by its module; its address is its key.
struct SessionComponentKind {
    const char *name;
    // Made when the session sends its queues (at its start and afterwards) and sent then.
    bool sends = false;
    FlushPhase flush = FlushPhase::None;
    ClosePhase close = ClosePhase::Stored;
    // On account removal, made when needed and purged before the session closes.
    bool purgedBeforeClose = false;
};

// What the session asks of a per-account store, queue or feed. Every hook has a do-nothing default:
// a component overrides the ones its kind uses.
class SessionComponent {
public:
    virtual ~SessionComponent() = default;

    // Sends what is queued (the outboxes).
    virtual QCoro::Task<> send();
    // At the session's start and at every maintenance step, after the refresh and before sending.
    virtual void maintain();
    // Completes when the component's saved state has been read back (the upload queues).
    virtual QCoro::Task<> restored();
    // Completes when nothing of the component is left unsaved on the device.
    virtual QCoro::Task<> flush();
    // Stops timers and listeners at once, at the very start of closing.
    virtual void dispose();
    // Stops for good and completes when the component's own writes (or a poll in flight) are done.
    virtual QCoro::Task<> close();
    // The account is being removed: drops queued work and the files it kept.
    virtual QCoro::Task<> purge();
    // Whether work of the component runs now (an upload job).
    virtual bool busy() const;
};

// The components of one session: what is plugged for each kind, what has been made, and the
// orders above.
class SessionComponents {
public:
    using Factory = std::function<std::unique_ptr<SessionComponent>()>;
    // Purges what a removed account left in the store (and the files it names) without the component.
    using StoredPurge = std::function<QCoro::Task<>(Store &store, QString keyPrefix)>;

    SessionComponents();
    ~SessionComponents();
    SessionComponents(const SessionComponents &) = delete;
    SessionComponents &operator=(const SessionComponents &) = delete;

    // Says how the kind's component is made on first use and, optionally, how a removed account's
    // stored data of that kind is purged. A later plug replaces an earlier one (tests plug doubles)
    // and keeps its place in the orders.
    void plug(const SessionComponentKind &kind, Factory make, StoredPurge purgeStored = {});
    bool isPlugged(const SessionComponentKind &kind) const;

    // The kind's component, made with its factory on first use; null when nothing is plugged.
    // After close() a component made now is closed at once, so nothing outlives the session open.
    SessionComponent *ensure(const SessionComponentKind &kind);
    template <typename T> T *ensure(const SessionComponentKind &kind) { return dynamic_cast<T *>(ensure(kind)); }
    // The component when it has been made, without making it.
    SessionComponent *find(const SessionComponentKind &kind) const;
    template <typename T> T *find(const SessionComponentKind &kind) const { return dynamic_cast<T *>(find(kind)); }
    // Puts a component made elsewhere in its place (the hub's feeds); an earlier one is closed and dropped.
    SessionComponent &install(const SessionComponentKind &kind, std::unique_ptr<SessionComponent> component);

    // The orders. None of them makes a component, except send and purgeBeforeClose.
    // Makes every sending kind's component and starts each sending; completes when all have
    // finished. Failures are dropped.
    QCoro::Task<> send();
    // Every made component's maintain().
    void maintain();
    // The flush phases up to `through`, in order; every step runs, even after a failed one; fails
    // with the first failure afterwards.
    QCoro::Task<> flush(FlushPhase through = FlushPhase::Queued);
    void dispose();
    // Each in turn, phase by phase up to the last; a failed close does not stop the next.
    QCoro::Task<> close();
    QCoro::Task<> closeLate();
    // Makes the kinds' components when needed and purges them in order; fails with the first failure.
    QCoro::Task<> purgeBeforeClose();
    // The stored-data purges, in order; fails with the first failure after running them all.
    QCoro::Task<> purgeAfterClose(Store &store, QString keyPrefix);
    // Whether a component that exists is busy.
    bool busy() const;

    bool isClosed() const { return _closed; }

private:
    struct Entry {
        const SessionComponentKind *kind = nullptr;
        Factory make;
        StoredPurge purgeStored;
        // Shared with the hooks running on it, so a component lives until its last hook returns.
        std::shared_ptr<SessionComponent> component;
    };
    Entry &entry(const SessionComponentKind &kind);
    const Entry *existing(const SessionComponentKind &kind) const;
    std::vector<std::shared_ptr<SessionComponent>> madeIn(ClosePhase phase) const;

    // In the order the kinds were first plugged or installed; a deque, so that a factory that
    // plugs or installs another kind leaves the entry being made where it is.
    std::deque<Entry> _entries;
    bool _disposed = false;
    bool _closed = false;
};

// A kind's factory given to a session at construction, applied before anything is made. Modules
// plug their per-account stores by default (the stores of their descriptors, module_descriptor.h);
// tests plug doubles over them through SessionOptions.
struct SessionPlug {
    std::reference_wrapper<const SessionComponentKind> kind;
    std::function<std::unique_ptr<SessionComponent>(Session &)> make;
    SessionComponents::StoredPurge purgeStored{};
};
