#include "core/mail/mail_draft_store.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/worker_task.h"
#include "core/store/storage.h"

#include <QSet>
#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// One queued write of a draft key that has not started: a later write of the key takes its place.
struct PendingWrite {
    MailDraftStore::Encoder encode; // none: a removal
    bool started = false;
    // Every caller whose value this write carries hears its outcome.
    async::Completer<> done;
};

// The encoder's text, made by a worker thread: a draft with its attachments is megabytes of JSON,
// which the user-interface thread would otherwise convert on every write.
QCoro::Task<QString> encodedApart(MailDraftStore::Encoder encode) {
    return worker::run([encode = std::move(encode)] { return encode(); });
}

} // namespace

struct MailDraftStore::State {
    std::shared_ptr<Store> store;
    QString prefix;
    async::WriteChain chain;
    bool closed = false;
    std::map<QString, std::shared_ptr<PendingWrite>> pending;
    // Drafts sent but not yet removed from the device.
    QSet<QString> sent;

    static QCoro::Task<> write(std::shared_ptr<State> state, QString key, std::shared_ptr<PendingWrite> write);
    static QCoro::Task<> retrySentRemovals(std::shared_ptr<State> state);
};

QCoro::Task<> MailDraftStore::State::retrySentRemovals(std::shared_ptr<State> state) {
    const QSet<QString> sent = state->sent;
    for (const QString &key : sent) {
        try {
            co_await state->store->remove(key);
            state->sent.remove(key);
        } catch (...) {
            // Hidden still; the next write tries again.
        }
    }
}

QCoro::Task<> MailDraftStore::State::write(std::shared_ptr<State> state, QString key,
                                           std::shared_ptr<PendingWrite> write) {
    write->started = true;
    if (const auto found = state->pending.find(key); found != state->pending.end() && found->second == write) {
        state->pending.erase(found);
    }
    if (!state->sent.isEmpty()) co_await retrySentRemovals(state);
    try {
        if (write->encode) {
            // Taken out of the write: what it holds (megabytes) goes once the text is made.
            MailDraftStore::Encoder encode = std::move(write->encode);
            write->encode = nullptr;
            const QString text = co_await encodedApart(std::move(encode));
            co_await state->store->write(key, text);
        } else {
            co_await state->store->remove(key);
        }
    } catch (...) {
        write->done.fail(std::current_exception());
        co_return;
    }
    write->done.complete();
}

namespace {

using DraftStatePtr = std::shared_ptr<MailDraftStore::State>;

// A write that has not started yet is still replaceable: its encoder never runs.
QCoro::Task<> enqueue(DraftStatePtr state, QString key, MailDraftStore::Encoder encode) {
    if (const auto found = state->pending.find(key); found != state->pending.end() && !found->second->started) {
        found->second->encode = std::move(encode);
        // The waiting write now carries this value; its outcome is this caller's too.
        return found->second->done.future();
    }
    auto write = std::make_shared<PendingWrite>();
    write->encode = std::move(encode);
    state->pending[key] = write;
    async::spawn(state->chain.enqueue([state, key, write] { return MailDraftStore::State::write(state, key, write); }));
    return write->done.future();
}

QCoro::Task<Json> listNow(DraftStatePtr state) {
    co_await state->chain.idle();
    if (!state->sent.isEmpty()) co_await MailDraftStore::State::retrySentRemovals(state);
    const QStringList keys = co_await state->store->keys(state->prefix);
    std::vector<Json> drafts;
    for (const QString &key : keys) {
        if (state->sent.contains(key)) continue;
        const std::optional<QString> text = co_await state->store->read(key);
        if (!text) continue;
        const auto decoded = json::decode(text->toUtf8());
        if (!decoded) continue; // damaged: the others still show
        Json draft = api::object(*decoded);
        draft["local_id"] = json::fromQString(key.mid(state->prefix.size()));
        drafts.push_back(std::move(draft));
    }
    std::stable_sort(drafts.begin(), drafts.end(), [](const Json &a, const Json &b) {
        return JsonValues(a).textUtf8("updated_at") > JsonValues(b).textUtf8("updated_at");
    });
    Json result = Json::array();
    for (Json &draft : drafts) result.push_back(std::move(draft));
    co_return result;
}

QCoro::Task<> idleNow(DraftStatePtr state) {
    co_await state->chain.idle();
    if (!state->sent.isEmpty()) co_await MailDraftStore::State::retrySentRemovals(state);
}

} // namespace

MailDraftStore::MailDraftStore(std::shared_ptr<Store> store, QString keyPrefix) : _state(std::make_shared<State>()) {
    _state->store = std::move(store);
    _state->prefix = keyPrefix + QLatin1String(mail_drafts::kKeyPart);
}

MailDraftStore::~MailDraftStore() = default;

MailDraftStore &MailDraftStore::of(Session &session) {
    auto *drafts = session.components().ensure<MailDraftStore>(mail_drafts::kComponent);
    if (!drafts) throw std::logic_error("the mail drafts slot holds a stand-in");
    return *drafts;
}

QString MailDraftStore::key(const QString &localId) const { return _state->prefix + localId; }

QCoro::Task<Json> MailDraftStore::list() { return listNow(_state); }

QCoro::Task<> MailDraftStore::save(QString localId, Json draft) {
    if (_state->closed) return async::done();
    Encoder encode = [draft = std::move(draft)] { return json::toQString(json::dump(draft)); };
    return saveEncoded(std::move(localId), std::move(encode));
}

QCoro::Task<> MailDraftStore::saveEncoded(QString localId, Encoder encode) {
    // An empty encoder would queue a removal in the draft's place.
    if (!encode) throw std::invalid_argument("a draft write needs an encoder");
    if (_state->closed) return async::done();
    const QString draftKey = key(localId);
    // A draft already sent is never written back.
    if (_state->sent.contains(draftKey)) return async::done();
    return enqueue(_state, draftKey, std::move(encode));
}

QCoro::Task<> MailDraftStore::remove(QString localId) {
    if (_state->closed) return async::done();
    return enqueue(_state, key(localId), nullptr);
}

void MailDraftStore::forgetSent(const QString &localId) { _state->sent.insert(key(localId)); }

QCoro::Task<> MailDraftStore::flush() { return _state->chain.idle(); }

QCoro::Task<> MailDraftStore::close() {
    _state->closed = true;
    return idleNow(_state);
}

bool MailDraftStore::isClosed() const { return _state->closed; }
