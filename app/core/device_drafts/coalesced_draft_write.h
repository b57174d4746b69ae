#pragma once
// The device write of a form that changes on every keystroke. An edit asks for a write; while that
// write waits for its start (the store's queue of the record, a pause), later edits ask nothing, and
// the write takes the form as it is when it starts: a burst of keystrokes over a large form is
// copied and written once per write that runs, not once per key. When the form goes away before
// its write starts, the write takes the form as it was left.
//
//     CoalescedDraftWrite _deviceWrite{[this] { return snapshot(); }};
//     ~Form() { _deviceWrite.ownerGone(); }
//     if (std::optional<QCoro::Task<>> write = _deviceWrite.ask(DeviceDraftStore::of(session), name))
//         co_await std::move(*write);

#include "core/base/json.h"
#include "core/device_drafts/device_draft_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CoalescedDraftWrite {
public:
    // The record as it is now; called on this thread when a write starts.
    using Snapshot = std::function<Json()>;

    explicit CoalescedDraftWrite(Snapshot snapshot);
    ~CoalescedDraftWrite();
    CoalescedDraftWrite(const CoalescedDraftWrite &) = delete;
    CoalescedDraftWrite &operator=(const CoalescedDraftWrite &) = delete;

    // A write asked is waiting for its start and will take the next edits too.
    bool waiting() const;
    // Asks for the write of the record under the name, unless a waiting write will take this edit
    // (none then). The task completes when the write (or the one that replaced it) has ended.
    std::optional<QCoro::Task<>> ask(DeviceDraftStore &store, const QString &name, DeviceDraftWrite options = {});
    // The owner queued a write of its whole record itself: a waiting write takes nothing newer, and
    // the next edit asks again.
    void superseded();
    // Called first in the owner's destructor: a write still waiting takes the record as it is now.
    void ownerGone();

private:
    struct State {
        Snapshot snapshot;
        bool waiting = false;
        std::optional<Json> left;
    };
    std::shared_ptr<State> _state;
};
