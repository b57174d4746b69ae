/*
 * Keeps mail drafts in the device draft store under prefixed names, and hides a draft once it has
 * been marked as sent, even while its stored copy still exists. Listing, saving, removing and
 * closing first or finally retry the deletion of such copies, so a failed deletion is picked up by
 * later calls. All of this works on one shared state, which the coroutines hold by shared pointer
 * and so may outlive the store object. Closing is one-way: later saves and removals finish at once
 * without doing anything.
 */
#include "core/mail/mail_draft_store.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <vector>

struct MailDraftStore::State {
    // Not owned: the device store must outlive every holder of this state, including a removal
    // still running in the background.
    DeviceDraftStore *drafts = nullptr;
    bool closed = false;
    // Names of drafts sent but not yet removed from the device.
    QSet<QString> sent;

    static QString name(const QString &localId) { return QLatin1String(mail_drafts::kKeyPart) + localId; }
    // Removes every sent draft again; one that fails stays hidden for the next try.
    static QCoro::Task<> retrySentRemovals(std::shared_ptr<State> state);
};

QCoro::Task<> MailDraftStore::State::retrySentRemovals(std::shared_ptr<State> state) {
    // Iterates over a copy, because the set shrinks in the loop and may gain names while a removal
    // is awaited.
    const QSet<QString> sent = state->sent;
    for (const QString &name : sent) {
        try {
            co_await state->drafts->remove(name);
            state->sent.remove(name);
        } catch (...) {
            // Hidden still; the next write tries again.
        }
    }
}

namespace {

using DraftStatePtr = std::shared_ptr<MailDraftStore::State>;

QCoro::Task<Json> listNow(DraftStatePtr state) {
    if (!state->sent.isEmpty()) co_await MailDraftStore::State::retrySentRemovals(state);
    const auto records = co_await state->drafts->list(QLatin1String(mail_drafts::kKeyPart));
    const qsizetype part = QLatin1String(mail_drafts::kKeyPart).size();
    std::vector<Json> drafts;
    for (const auto &[name, record] : records) {
        // Still in the set means its removal failed or it was marked during the wait for the
        // records, so the stored copy must not show up.
        if (state->sent.contains(name)) continue;
        Json draft = record.value;
        draft["local_id"] = json::fromQString(name.mid(part));
        drafts.push_back(std::move(draft));
    }
    // Newest first, comparing the timestamps as text: "2024-05-02" comes before "2024-05-01".
    // Drafts with equal stamps keep the order the store gave them.
    std::stable_sort(drafts.begin(), drafts.end(), [](const Json &a, const Json &b) {
        return JsonValues(a).textUtf8("updated_at") > JsonValues(b).textUtf8("updated_at");
    });
    Json result = Json::array();
    for (Json &draft : drafts) result.push_back(std::move(draft));
    co_return result;
}

QCoro::Task<> closeNow(DraftStatePtr state) {
    co_await state->drafts->flush();
    if (!state->sent.isEmpty()) co_await MailDraftStore::State::retrySentRemovals(state);
}

// Every write retries the removals of sent drafts first (they run ahead of it, in the same chain).
void retryBefore(const DraftStatePtr &state) {
    if (!state->sent.isEmpty()) async::spawn(MailDraftStore::State::retrySentRemovals(state));
}

} // namespace

MailDraftStore::MailDraftStore(DeviceDraftStore &drafts) : _state(std::make_shared<State>()) {
    _state->drafts = &drafts;
}

MailDraftStore::~MailDraftStore() = default;

MailDraftStore &MailDraftStore::of(Session &session) {
    auto *drafts = session.components().ensure<MailDraftStore>(mail_drafts::kComponent);
    if (!drafts) throw std::logic_error("the mail drafts slot holds a stand-in");
    return *drafts;
}

QString MailDraftStore::key(const QString &localId) const { return _state->drafts->key(State::name(localId)); }

QCoro::Task<Json> MailDraftStore::list() { return listNow(_state); }

QCoro::Task<> MailDraftStore::save(QString localId, Json draft) {
    if (_state->closed) return async::done();
    // The draft is moved into the closure, so it is turned into text only when the encoder is
    // called, and later edits by the caller cannot reach it.
    Encoder encode = [draft = std::move(draft)] { return json::toQString(json::dump(draft)); };
    return saveEncoded(std::move(localId), std::move(encode));
}

QCoro::Task<> MailDraftStore::saveEncoded(QString localId, Encoder encode) {
    // An empty encoder would queue a removal in the draft's place.
    if (!encode) throw std::invalid_argument("a draft write needs an encoder");
    if (_state->closed) return async::done();
    const QString name = State::name(localId);
    // A draft already sent is never written back.
    if (_state->sent.contains(name)) return async::done();
    retryBefore(_state);
    return _state->drafts->writeEncoded(name, std::move(encode));
}

QCoro::Task<> MailDraftStore::remove(QString localId) {
    if (_state->closed) return async::done();
    retryBefore(_state);
    return _state->drafts->remove(State::name(localId));
}

// Only marks the name, without touching the device; the next list, accepted write or close
// attempts the deletion.
void MailDraftStore::forgetSent(const QString &localId) { _state->sent.insert(State::name(localId)); }

QCoro::Task<> MailDraftStore::flush() { return _state->drafts->flush(); }

QCoro::Task<> MailDraftStore::close() {
    // Set before the flush begins, so no save or removal can slip in while it is awaited.
    _state->closed = true;
    return closeNow(_state);
}

bool MailDraftStore::isClosed() const { return _state->closed; }
