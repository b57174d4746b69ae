#include "core/device_drafts/coalesced_draft_write.h"

#include <utility>

CoalescedDraftWrite::CoalescedDraftWrite(Snapshot snapshot) : _state(std::make_shared<State>()) {
    _state->snapshot = std::move(snapshot);
}

CoalescedDraftWrite::~CoalescedDraftWrite() {
    // Without ownerGone() a waiting write finds nothing to take and writes nothing.
    _state->snapshot = nullptr;
}

bool CoalescedDraftWrite::waiting() const { return _state->waiting; }

std::optional<QCoro::Task<>> CoalescedDraftWrite::ask(DeviceDraftStore &store, const QString &name,
                                                      DeviceDraftWrite options) {
    if (_state->waiting) return std::nullopt;
    _state->waiting = true;
    // Runs on this thread when the write starts; the text is made apart, from the copy returned.
    DeviceDraftStore::Take take = [state = _state]() -> DeviceDraftStore::Encoder {
        std::optional<Json> record;
        state->waiting = false;
        if (state->snapshot) {
            record = state->snapshot();
        } else {
            record = std::move(state->left);
            state->left.reset();
        }
        if (!record) return nullptr;
        return [record = std::move(*record)] { return json::toQString(json::dump(record)); };
    };
    return store.writeTaken(name, std::move(take), options);
}

void CoalescedDraftWrite::superseded() { _state->waiting = false; }

void CoalescedDraftWrite::ownerGone() {
    if (_state->waiting && _state->snapshot) _state->left = _state->snapshot();
    _state->snapshot = nullptr;
}
