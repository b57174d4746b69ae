#pragma once
// The per-account stores, queues and feeds of the modules, and the one order in which a session
// sends, flushes, closes and purges them.
//
// Every module store that lives as long as a signed-in account (the chat outbox and drafts, the
// upload queues, the mail outbox, drafts and offline pages, the social drafts, the calendar
// reminders, the alert feeds, the activity inbox) has a fixed slot here. A module plugs its class
// in with a small adapter deriving from SessionComponent and a factory:
//
//     class UploadQueuePart final : public SessionComponent { ... UploadQueue queue; };
//     components.plug(SessionSlot::ChatUploads, [&session] { return std::make_unique<UploadQueuePart>(session); });
//     UploadQueue &Session::uploads() { return components().ensure<UploadQueuePart>(SessionSlot::ChatUploads)->queue; }
//
// The slot decides when each hook runs; the module never orders itself against the others. The
// orders, each a table below:
//  - send:  maintenance, reconnection, a return online or to the front: the chat outbox and the
//           mail outbox, started together (failures dropped);
//  - flush: before quitting or switching account: chat drafts, mail drafts, social drafts, the
//           upload queues' restore, then their save;
//  - close: first the components that are only disposed of (no waiting, before the account's
//           client closes), then, each awaited in turn, the queues and stores, then the last ones;
//  - purge: when the account is removed: the upload queues (made when needed) before the session
//           closes, then what only the stored data tells (the social drafts' staged files).

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <span>

class Store;

enum class SessionSlot : uint8_t {
    PersonCards,       // PersonCards
    ChatDisplay,       // ChatDisplayPreference
    CalendarReminders, // CalendarReminders
    Outbox,            // the chat Outbox
    MailOutbox,        // MailOutbox
    ChatUploads,       // UploadQueue
    LibraryUploads,    // LibraryUploads
    ChatDrafts,        // DraftStore
    MailDrafts,        // MailDraftStore
    OfflineMail,       // OfflineMailStore
    SocialDrafts,      // SocialDraftStore
    ApprovalFeed,      // ApprovalNotificationFeed (installed by the notification hub)
    MailFeed,          // MailNotificationFeed (installed by the notification hub)
    Activity,          // ActivityInbox
    Count
};

// What the session asks of a per-account store, queue or feed. Every hook has a do-nothing default:
// a component overrides the ones its slot uses.
class SessionComponent {
public:
    virtual ~SessionComponent() = default;

    // Sends what is queued (the outboxes).
    virtual QCoro::Task<> send();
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

namespace session_components {

enum class FlushStep : uint8_t { Restored, Flush };
struct FlushEntry {
    SessionSlot slot;
    FlushStep step;
};

// Session::sendQueued
inline constexpr std::array kSendOrder{SessionSlot::Outbox, SessionSlot::MailOutbox};

// Session::flushDrafts, each step after the previous one; the tracked local writes follow.
inline constexpr std::array kFlushOrder{
    FlushEntry{SessionSlot::ChatDrafts, FlushStep::Flush},
    FlushEntry{SessionSlot::MailDrafts, FlushStep::Flush},
    FlushEntry{SessionSlot::SocialDrafts, FlushStep::Flush},
    FlushEntry{SessionSlot::ChatUploads, FlushStep::Restored},
    FlushEntry{SessionSlot::LibraryUploads, FlushStep::Restored},
    FlushEntry{SessionSlot::ChatUploads, FlushStep::Flush},
    FlushEntry{SessionSlot::LibraryUploads, FlushStep::Flush},
};

// Session::close, at its start: disposed of, nothing awaited (after the session's own resources,
// before the tick, the realtime connection and the client stop).
inline constexpr std::array kDisposeOrder{SessionSlot::PersonCards, SessionSlot::ChatDisplay,
                                          SessionSlot::CalendarReminders};

// Session::close, after the client has closed and the outbox's deliveries are no longer heard:
// each closed and awaited in turn.
inline constexpr std::array kCloseOrder{
    SessionSlot::Outbox,     SessionSlot::ChatUploads,  SessionSlot::LibraryUploads,
    SessionSlot::ChatDrafts, SessionSlot::MailDrafts,   SessionSlot::OfflineMail,
    SessionSlot::SocialDrafts, SessionSlot::ApprovalFeed, SessionSlot::MailFeed,
};

// Session::close, after the above.
inline constexpr std::array kLateCloseOrder{SessionSlot::Activity};

// Account removal, before the session closes; these are made when needed.
inline constexpr std::array kPurgeBeforeClose{SessionSlot::ChatUploads, SessionSlot::LibraryUploads};

// Account removal, after the session has closed: the stored-data purges of these slots.
inline constexpr std::array kPurgeAfterClose{SessionSlot::SocialDrafts};

// Whose running work Session::hasActiveUploads reports.
inline constexpr std::array kUploadSlots{SessionSlot::ChatUploads, SessionSlot::LibraryUploads};

const char *name(SessionSlot slot);

} // namespace session_components

// The slots of one session: what is plugged into each, what has been made, and the orders above.
class SessionComponents {
public:
    using Factory = std::function<std::unique_ptr<SessionComponent>()>;
    // Purges what a removed account left in the store (and the files it names) without the component.
    using StoredPurge = std::function<QCoro::Task<>(Store &store, QString keyPrefix)>;

    SessionComponents();
    ~SessionComponents();
    SessionComponents(const SessionComponents &) = delete;
    SessionComponents &operator=(const SessionComponents &) = delete;

    // Says how the slot's component is made on first use and, optionally, how a removed account's
    // stored data of that slot is purged. A later plug replaces an earlier one (tests plug doubles).
    void plug(SessionSlot slot, Factory make, StoredPurge purgeStored = {});
    bool isPlugged(SessionSlot slot) const;

    // The slot's component, made with its factory on first use; null when nothing is plugged there.
    // After close() a component made now is closed at once, so nothing outlives the session open.
    SessionComponent *ensure(SessionSlot slot);
    template <typename T> T *ensure(SessionSlot slot) { return dynamic_cast<T *>(ensure(slot)); }
    // The component when it has been made, without making it.
    SessionComponent *find(SessionSlot slot) const;
    template <typename T> T *find(SessionSlot slot) const { return dynamic_cast<T *>(find(slot)); }
    // Puts a component made elsewhere in its slot (the hub's feeds); an earlier one is closed and dropped.
    SessionComponent &install(SessionSlot slot, std::unique_ptr<SessionComponent> component);

    // The orders. None of them makes a component, except purgeBeforeClose.
    // Every existing outbox starts sending; completes when all have finished. Failures are dropped.
    QCoro::Task<> send();
    // Every step runs, in order, even after a failed one; fails with the first failure afterwards.
    QCoro::Task<> flush();
    void dispose();
    // Each in turn; a failed close does not stop the next.
    QCoro::Task<> close();
    QCoro::Task<> closeLate();
    // Makes the slots' components when needed and purges them in order; fails with the first failure.
    QCoro::Task<> purgeBeforeClose();
    // The stored-data purges, in order; fails with the first failure after running them all.
    QCoro::Task<> purgeAfterClose(Store &store, QString keyPrefix);
    // Whether a component of one of the slots that exists is busy.
    bool busy(std::span<const SessionSlot> which) const;

    bool isClosed() const { return _closed; }

private:
    struct Entry {
        Factory make;
        StoredPurge purgeStored;
        // Shared with the hooks running on it, so a component lives until its last hook returns.
        std::shared_ptr<SessionComponent> component;
    };
    Entry &entry(SessionSlot slot) { return _entries[static_cast<size_t>(slot)]; }
    const Entry &entry(SessionSlot slot) const { return _entries[static_cast<size_t>(slot)]; }

    std::array<Entry, static_cast<size_t>(SessionSlot::Count)> _entries;
    bool _disposed = false;
    bool _closed = false;
};
