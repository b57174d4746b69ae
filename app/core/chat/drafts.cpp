/*
 * Keeps composer drafts in memory and mirrors them to the device. A ChatDraft begins a restore
 * when it is made; an accepted edit goes through _change(), which raises the revision, makes a new
 * reference and, once the restore is over, calls _save(). Edits made during the restore are marked
 * in _touchedFields, so _adopt() takes only the other stored fields. A write's outcome comes back
 * through _saved() to the status and to flush(). DraftStore hands out one ChatDraft per name and
 * flushes them in close() before disposing of them.
 */
#include "core/chat/drafts.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/request_id.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace chat_drafts {

QString restoreFailedMessage() { return QStringLiteral("This draft could not be restored from this device."); }

QString saveFailedMessage() {
    return QStringLiteral("Draft is kept in this session, but could not be saved on this device.");
}

} // namespace chat_drafts

namespace {

QString newRef() { return net::newRequestId(); }

// Awaits the write and tells its outcome to `report`; a failure is passed on after.
QCoro::Task<> reportingTo(QCoro::Task<> write, std::function<void(std::exception_ptr)> report) {
    // The failure is held so that report() hears of success and failure alike, before the awaiting
    // side goes on. flush() relies on that order: when its wait ends, _saveError already holds
    // this write's outcome.
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    report(failure);
    if (failure) std::rethrow_exception(failure);
}

} // namespace

// Members are set up in the order the class declares them, so _name must stay declared before
// _key, which is computed from it.
ChatDraft::ChatDraft(DeviceDraftStore &drafts, QString name, QObject *parent)
    : Notifier(parent), _drafts(&drafts), _name(std::move(name)), _key(drafts.key(_name)), _ref(newRef()) {
    async::spawn(_restore());
}

ChatDraft::~ChatDraft() {
    // Nobody waiting for the restore may hang on a draft that is gone.
    _restored.complete();
}

QCoro::Task<> ChatDraft::restored() const { return _restored.future(); }

void ChatDraft::setText(const QString &text) {
    if (_disposed || text == _text) return;
    _text = text;
    _change(TextField);
}

void ChatDraft::setUrgent(bool urgent) {
    if (_disposed) return;
    _urgent = urgent;
    _change(UrgentField);
}

void ChatDraft::setBroadcast(bool broadcast) {
    if (_disposed) return;
    _broadcast = broadcast;
    _change(BroadcastField);
}

void ChatDraft::setQuote(std::optional<Json> message) {
    if (_disposed) return;
    _quote = std::move(message);
    _change(QuoteField);
}

void ChatDraft::setAttachments(Json attachments) {
    if (_disposed) return;
    // Anything but an array becomes an empty list, because removeSent() loops over the value and
    // isBlank() asks whether it is empty.
    _attachments = attachments.is_array() ? std::move(attachments) : Json::array();
    _change(AttachmentsField);
}

void ChatDraft::setPicked(std::set<int64_t> userIds) {
    if (_disposed) return;
    _picked = std::move(userIds);
    _change(PickedField);
}

void ChatDraft::clearIfUnchanged(int revision) {
    if (_disposed || revision != _revision) return;
    _text.clear();
    _urgent = false;
    _broadcast = false;
    _quote.reset();
    _attachments = Json::array();
    _picked.clear();
    // All fields count as touched, so a restore still running cannot bring the cleared content
    // back.
    _change(AllFields);
}

namespace {

// What the text holds beyond the sent text: the one stretch between their common start and their
// common end. Typing after, before or inside the sent text leaves exactly the typed characters.
QString typedSince(const QString &sent, const QString &now) {
    if (now == sent) return {};
    // With "hello" sent and "hello you" now, head ends at 5 and tail at 0, which leaves " you".
    qsizetype head = 0;
    const qsizetype shorter = std::min(sent.size(), now.size());
    while (head < shorter && sent.at(head) == now.at(head)) ++head;
    // The tail may not count characters the head already took: from "aa" to "aaa" head is 2, tail
    // stays 0 and one "a" is left.
    qsizetype tail = 0;
    while (tail < shorter - head && sent.at(sent.size() - 1 - tail) == now.at(now.size() - 1 - tail)) ++tail;
    // Never cut a surrogate pair in two.
    if (head > 0 && head < now.size() && now.at(head).isLowSurrogate()) --head;
    const qsizetype end = now.size() - tail;
    // A low surrogate at the end has its first half inside the kept stretch, so the tail gives up
    // one unit to keep the pair together.
    if (end > head && end < now.size() && now.at(end).isLowSurrogate()) tail = now.size() - end - 1;
    return now.mid(head, now.size() - tail - head);
}

} // namespace

void ChatDraft::removeSent(const Json &sent) {
    if (_disposed || !sent.is_object()) return;
    const JsonValues was(sent);
    _text = typedSince(was.text("text"), _text);
    // A flag that was off in the sent copy keeps its present value, which may have been turned on
    // since.
    if (was.flag("urgent")) _urgent = false;
    if (was.flag("broadcast")) _broadcast = false;
    const Json sentQuote = was.obj("quote");
    if (_quote && !sentQuote.empty() && *_quote == sentQuote) _quote.reset();
    const Json sentAttachments = was.list("attachments");
    Json kept = Json::array();
    for (const Json &attachment : _attachments) {
        // Attachments are matched by their whole content, so a record that differs in any field
        // from the sent one is kept.
        if (std::find(sentAttachments.begin(), sentAttachments.end(), attachment) == sentAttachments.end()) {
            kept.push_back(attachment);
        }
    }
    _attachments = std::move(kept);
    const Json &sentPicked = was.value("picked");
    if (sentPicked.is_array()) {
        for (const Json &id : sentPicked) {
            if (id.is_number_integer()) _picked.erase(id.get<int64_t>());
        }
    }
    // What remains is new content and gets its own reference; when nothing remains, the save
    // removes the stored record.
    _change(AllFields);
}

Json ChatDraft::snapshot() const {
    Json picked = Json::array();
    for (const int64_t id : _picked) picked.push_back(id);
    return Json{
        {"text", json::fromQString(_text)},
        {"urgent", _urgent},
        {"broadcast", _broadcast},
        {"quote", _quote ? *_quote : Json(nullptr)},
        {"attachments", _attachments},
        {"picked", std::move(picked)},
        {"ref", json::fromQString(_ref)},
    };
}

bool ChatDraft::isBlank() const {
    // Picked ids do not count: a draft with people picked and nothing else is removed from the
    // device, while the ids stay in memory.
    return _text.isEmpty() && !_quote && _attachments.empty() && !_urgent && !_broadcast;
}

void ChatDraft::dispose() { _disposed = true; }

void ChatDraft::_change(unsigned fields) {
    if (_disposed) return;
    ++_revision;
    _ref = newRef();
    _touchedFields |= fields;
    // While restoring, changes stay in memory; the restore saves the merged draft once.
    if (_ready) _save();
    notifyChanged();
}

void ChatDraft::_save() {
    // The content is taken now: later changes ask writes of their own, and the store writes the
    // newest of those not yet started. The write runs even when the draft is gone by its turn; the
    // draft hears of its outcome while it is there.
    QCoro::Task<> write = isBlank() ? _drafts->remove(_name) : _drafts->write(_name, snapshot());
    async::Completer<> saved;
    // Set before the write is handed on, so a flush() called from now on waits for this write and
    // not for the one before it.
    _lastSave = saved;
    // The outcome reaches flush() through _saveError; the status tells the user.
    async::completeWith(saved, reportingTo(std::move(write), [self = QPointer<ChatDraft>(this)](std::exception_ptr failure) {
                            if (self) self->_saved(failure);
                        }));
}

void ChatDraft::_saved(std::exception_ptr failure) {
    // Recorded even on a disposed draft, because a flush() still waiting reads it; only the notice
    // and the notification are skipped.
    _saveError = failure;
    if (_disposed) return;
    if (failure) {
        _status = chat_drafts::saveFailedMessage();
    } else if (!_status.isEmpty()) {
        // A successful write also wipes the notice left by a failed restore.
        _status.clear();
    } else {
        return;
    }
    notifyChanged();
}

QCoro::Task<> ChatDraft::_restore() {
    QPointer<ChatDraft> self(this);
    DeviceDraftRecord stored;
    bool readable = true;
    try {
        stored = co_await _drafts->read(_name);
    } catch (...) {
        readable = false;
    }
    if (!self) co_return;
    if (!_disposed) {
        try {
            if (!readable || stored.state == DeviceDraftRecord::State::Unreadable) {
                throw FormatException(chat_drafts::restoreFailedMessage());
            }
            if (stored.readable()) _adopt(stored.value);
        } catch (...) {
            // What was taken before the failure stays; the draft remains usable.
            _status = chat_drafts::restoreFailedMessage();
        }
    }
    // Reached after a failure or a dispose() too, so waiters are released. It is set before they
    // resume, so that an edit one of them makes is written.
    _ready = true;
    _restored.complete();
    if (_disposed) co_return;
    if (_touchedFields != 0) _save();
    notifyChanged();
}

void ChatDraft::_adopt(const Json &stored) {
    const JsonValues values(stored);
    if (!_touched(TextField)) _text = values.text("text");
    if (!_touched(UrgentField)) _urgent = values.flag("urgent");
    if (!_touched(BroadcastField)) _broadcast = values.flag("broadcast");
    if (!_touched(QuoteField)) {
        Json quote = values.obj("quote");
        _quote = quote.empty() ? std::nullopt : std::optional<Json>(std::move(quote));
    }
    if (!_touched(AttachmentsField)) _attachments = values.list("attachments");
    if (!_touched(PickedField)) {
        const Json &picked = values.value("picked");
        // By now the other fields are taken, so a malformed list costs only the picks and the
        // stored reference; the one made in the constructor stays.
        if (!picked.is_null() && !picked.is_array()) throw FormatException(chat_drafts::restoreFailedMessage());
        std::set<int64_t> ids;
        if (picked.is_array()) {
            for (const auto &id : picked) {
                if (id.is_number_integer()) ids.insert(id.get<int64_t>());
            }
        }
        _picked = std::move(ids);
    }
    const Json &ref = values.value("ref");
    // The stored reference names exactly the stored content, so a single edit during the restore
    // rules it out.
    if (_touchedFields == 0 && ref.is_string() && !ref.get_ref<const std::string &>().empty()) {
        _ref = json::toQString(ref.get_ref<const std::string &>());
    }
}

QCoro::Task<> ChatDraft::flush() {
    QPointer<ChatDraft> self(this);
    co_await _restored.future();
    if (!self) co_return;
    if (_lastSave) {
        // A copy, because an edit during the wait replaces _lastSave.
        const async::Completer<> last = *_lastSave;
        try {
            co_await last.future();
        } catch (...) {
            // Told by _saveError, which the latest finished write set.
        }
        if (!self) co_return;
    }
    if (_saveError) std::rethrow_exception(_saveError);
}

DraftStore::DraftStore(DeviceDraftStore &drafts, QObject *parent) : QObject(parent), _drafts(&drafts) {}

DraftStore::~DraftStore() = default;

QString DraftStore::draftKey(const QString &keyPrefix, int64_t conversationId, std::optional<int64_t> parentId) {
    return keyPrefix + draftName(conversationId, parentId);
}

QString DraftStore::draftName(int64_t conversationId, std::optional<int64_t> parentId) {
    // A missing, zero or negative parent means the conversation itself: 12 without a parent gives
    // "draft:12:0", with parent 7 "draft:12:7".
    const int64_t parent = parentId && *parentId >= 1 ? *parentId : 0;
    return QLatin1String(chat_drafts::kKeyPart) + QString::number(conversationId) + QLatin1Char(':') +
           QString::number(parent);
}

ChatDraft *DraftStore::forChat(int64_t conversationId, std::optional<int64_t> parentId) {
    const QString name = draftName(conversationId, parentId);
    // A new name gets an empty slot, and the slot of a deleted draft reads as null too; both lead
    // to a new draft below.
    auto &slot = _open[name];
    if (slot) return slot;
    auto *draft = new ChatDraft(*_drafts, name, this);
    // After close nothing may reach the device again: account removal clears the account's keys
    // right after, and a late write would bring a draft back.
    if (_closed) draft->dispose();
    slot = draft;
    return draft;
}

QCoro::Task<> DraftStore::flush() {
    // QCoro tasks start when called, so the flushes all run before the first wait. Collecting them
    // also keeps the loop over _open free of suspensions, during which forChat() could add an
    // entry.
    std::vector<QCoro::Task<>> running;
    for (const auto &[name, draft] : _open) {
        if (draft) running.push_back(draft->flush());
    }
    std::exception_ptr first;
    for (auto &task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

QCoro::Task<> DraftStore::close() {
    QPointer<DraftStore> self(this);
    // Set before the first wait, so a draft asked for during the flush is disposed as soon as it
    // is made.
    _closed = true;
    std::exception_ptr failure;
    try {
        co_await flush();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        auto drafts = std::move(_open);
        _open.clear();
        for (auto &[name, draft] : drafts) {
            if (!draft) continue;
            draft->dispose();
            draft->deleteLater();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
