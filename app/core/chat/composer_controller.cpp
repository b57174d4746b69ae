/*
 * Carries out the composer's work against the draft, the outbox and the chat API. Sending, saving
 * an edit, scheduling and posting a sticker share one shape: check the guards, clear the notice,
 * set busy, await, then put a failure into the notice. The controller or the draft may be
 * destroyed during an await, so the tasks hold guarded pointers and test them before touching
 * either again. Messages go through the outbox, while schedules and stickers post directly and
 * share one UncertainWrites, so turning from one to the other gives up the earlier request id.
 */
#include "core/chat/composer_controller.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/composer_editing.h"
#include "core/base/errors.h"
#include "core/base/text_rules.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/net/api_client.h"

#include <set>
#include <utility>

namespace composer {

QString tooLongMessage() { return QStringLiteral("Messages can contain up to 10,000 characters."); }

Json presentPicked(const QString &text, const std::set<int64_t> &picked, const Json &people) {
    // The set yields the ids in ascending order and without repeats.
    const QList<int64_t> ids(picked.begin(), picked.end());
    Json present = Json::array();
    for (const int64_t id : composer_editing::presentMentions(text, ids, people)) present.push_back(id);
    return present;
}

Json queuedMessage(const ChatDraft &draft, int64_t conversationId, std::optional<int64_t> parentId,
                   std::optional<int64_t> quotedId, const Json &members, const QDateTime &now) {
    Json entry = Json::object();
    entry["ref"] = json::fromQString(draft.ref());
    entry["conversation_id"] = conversationId;
    if (parentId && *parentId >= 1) entry["parent_id"] = *parentId;
    entry["body"] = json::fromQString(draft.text().trimmed());
    entry["created_at"] = json::fromQString(now.toUTC().toString(Qt::ISODateWithMs));
    entry["urgent"] = draft.urgent();
    entry["broadcast"] = draft.broadcast();
    entry["picked"] = presentPicked(draft.text(), draft.picked(), members);
    std::optional<int64_t> quoted;
    if (draft.quote()) {
        // The draft's own quote wins over the id the pane passed. A draft quote 42 with pane id 7
        // writes 42; a draft quote whose id is 0 falls back to 7; with neither, "quoted_id" is
        // left out.
        const int64_t id = JsonValues(*draft.quote()).number("id");
        if (id >= 1) quoted = id;
    }
    if (!quoted) quoted = quotedId;
    if (quoted) entry["quoted_id"] = *quoted;
    entry["attachments"] = draft.attachments();
    return entry;
}

} // namespace composer

// A parent id below 1 is stored as none, so the draft lookup and the later outbox calls see the
// plain conversation and not a thread 0.
ComposerController::ComposerController(Session &session, int64_t conversationId, std::optional<int64_t> parentId,
                                       QObject *parent)
    : Notifier(parent), _session(&session), _conversationId(conversationId),
      _parentId(parentId && *parentId >= 1 ? parentId : std::nullopt) {
    _draft = DraftStore::of(session).forChat(conversationId, _parentId);
    // The draft's status line shows in the notice; its content reaches the widget through the draft.
    if (_draft) connect(_draft, &Notifier::changed, this, [this] { notifyChanged(); });
}

ComposerController::~ComposerController() = default;

void ComposerController::setCanPost(bool canPost) {
    if (_canPost == canPost) return;
    _canPost = canPost;
    notifyChanged();
}

void ComposerController::setBusy(bool busy) { _setBusy(busy); }

void ComposerController::_setBusy(bool busy, bool sending) {
    _busy = busy;
    // Sending can be true only together with busy, so a caller that ends busy ends both.
    _sending = busy && sending;
    if (!busy) _transcription.reset();
    // Notifies even when the flags did not change: the tasks assign _notice directly just before
    // calling here and count on this one notification to show it.
    notifyChanged();
}

void ComposerController::setNotice(const QString &notice) {
    if (_notice == notice) return;
    _notice = notice;
    notifyChanged();
}

QString ComposerController::shownNotice(bool editing) const {
    // In edit mode the notice is returned even when empty, so the status of the draft does not
    // appear beside a message being edited.
    if (!_notice.isEmpty() || editing || !_draft) return _notice;
    return _draft->status();
}

QCoro::Task<bool> ComposerController::send(Json members) {
    QPointer self(this);
    QPointer<ChatDraft> draft = _draft;
    if (!_canPost || _busy || !draft) co_return false;
    if (draft->text().trimmed().isEmpty() && draft->attachments().empty()) co_return false;
    _notice.clear();
    // Set before the first await, so a second send started while this one waits returns at the
    // guard above.
    _setBusy(true, true);
    bool wasQueued = false;
    try {
        co_await draft->restored();
        if (!self || !draft) co_return false;
        // What is sent is taken now; whatever changes from here on is the next message.
        const Json taken = draft->snapshot();
        // There is no await between the snapshot and this entry, so both describe the same
        // content, and removeSent() below gets exactly what was queued.
        const Json entry = composer::queuedMessage(*draft, _conversationId, _parentId, _quotedId, members,
                                                   _session->clock().now());
        Outbox &outbox = Outbox::of(*_session);
        co_await outbox.enqueue(entry);
        // The outbox has the message now, so the draft gives it up even if the controller has
        // gone; hence the check of draft alone, ahead of the one of self.
        if (draft) draft->removeSent(taken);
        wasQueued = true;
        if (!self) co_return true;
        Q_EMIT queued();
        // A slot connected to queued() may destroy the controller, so it is tested again after the
        // signal.
        if (!self) co_return true;
        // The flush is not awaited: busy ends once the message is queued, not once it is
        // delivered. A failure of the flush shows up later as a notice, and the result of send()
        // stays true.
        async::spawn(outbox.flush(), [self](std::exception_ptr failure) {
            if (self) self->setNotice(api::errorText(failure));
        });
    } catch (...) {
        if (self) _notice = api::errorText(std::current_exception());
    }
    if (self) _setBusy(false);
    co_return wasQueued;
}

QCoro::Task<std::optional<Json>> ComposerController::saveEdit(Json message, QString text, QList<int64_t> picked,
                                                                Json people) {
    QPointer self(this);
    const QString trimmed = text.trimmed();
    if (!_canPost || _busy || trimmed.isEmpty()) co_return std::nullopt;
    // Counts what a reader sees as one character, so an emoji joined from several code points
    // counts once. Exactly 10,000 passes and 10,001 is refused, before busy is set, so nothing has
    // to be undone.
    if (text_rules::graphemes(trimmed) > kMaxEditLength) {
        setNotice(composer::tooLongMessage());
        co_return std::nullopt;
    }
    _notice.clear();
    _setBusy(true);
    std::optional<Json> edited;
    try {
        Json present = Json::array();
        for (const int64_t id : composer_editing::presentMentions(trimmed, picked, people)) present.push_back(id);
        const Json body{{"body", json::fromQString(trimmed)}, {"picked", std::move(present)}};
        const QString path = chat_paths::message(JsonValues(message).number("id"));
        RequestOptions options{.method = QStringLiteral("PATCH"), .body = body};
        // Read before the request, so the local "edited_at" is the time of saving and not that of
        // the reply.
        const QDateTime now = _session->clock().now();
        const Json reply = co_await _session->client().request(path, std::move(options));
        if (!self) co_return std::nullopt;
        Json copy = api::object(message);
        copy["body"] = json::fromQString(trimmed);
        copy["edited_at"] = json::fromQString(now.toString(Qt::ISODateWithMs));
        const Json saved = JsonValues(reply).obj("message");
        // Laid on last, so the server's fields win over the local edit. A reply that brings only
        // "edited_at" replaces that one field, and the trimmed body and everything else of the
        // given message stay.
        for (const auto &[key, value] : saved.items()) copy[key] = value;
        edited = std::move(copy);
    } catch (...) {
        if (!self) co_return std::nullopt;
        _notice = api::errorText(std::current_exception());
    }
    _setBusy(false);
    co_return edited;
}

void ComposerController::typed() {
    const qint64 now = _session->clock().nowMs();
    // The division drops the fraction: 3,999 ms after the last notice counts as 3 seconds and is
    // skipped, 4,000 ms counts as 4 and is sent.
    if (_lastTypingMs && (now - *_lastTypingMs) / 1000 < kTypingIntervalSeconds) return;
    // Recorded before the request goes out, so a notice that fails uses up its interval too and is
    // not repeated with the next key.
    _lastTypingMs = now;
    RequestOptions options{.method = QStringLiteral("POST")};
    async::spawn(_session->client().request(chat_tools::conversationPath(_conversationId, QStringLiteral("typing")),
                                             std::move(options)));
}

QCoro::Task<bool> ComposerController::schedule(QDateTime at, Json members) {
    QPointer self(this);
    QPointer<ChatDraft> draft = _draft;
    if (!_canPost || _busy || !draft) co_return false;
    if (draft->text().trimmed().isEmpty() && draft->attachments().empty()) co_return false;
    if (draft->urgent() || draft->quote()) {
        setNotice(chat_tools::scheduleRefusedMessage());
        co_return false;
    }
    // A time equal to now is refused as well. Like the refusal above, this returns before busy is
    // set.
    if (at <= _session->clock().now()) {
        setNotice(chat_tools::pastTimeMessage());
        co_return false;
    }
    _notice.clear();
    _setBusy(true);
    bool scheduled = false;
    // Declared outside the try so that the handler can tell whether a request id was asked for;
    // while it is empty there is no attempt to settle.
    QString action;
    try {
        co_await draft->restored();
        if (!self || !draft) co_return false;
        const Json taken = draft->snapshot();
        // One scheduling of this exact content: a retry after a lost reply is the same request.
        action = QStringLiteral("schedule:") + draft->ref();
        const QString requestId = _writes.requestIdFor(action);
        Json body = chat_tools::scheduleBody(draft->text(), draft->attachments(), at,
                                             composer::presentPicked(draft->text(), draft->picked(), members));
        co_await chat_tools::schedule(_session->client(), _conversationId, std::move(body), requestId);
        if (!self) co_return true;
        _writes.settle(action, nullptr);
        if (draft) draft->removeSent(taken);
        scheduled = true;
        Q_EMIT sent();
        if (!self) co_return true;
    } catch (...) {
        // Both _writes and _notice belong to the controller, so it has to be tested before the
        // failure is recorded.
        if (!self) co_return false;
        if (!action.isEmpty()) _writes.settle(action, std::current_exception());
        _notice = api::errorText(std::current_exception());
    }
    _setBusy(false);
    co_return scheduled;
}

QCoro::Task<bool> ComposerController::sendSticker(Json sticker) {
    QPointer self(this);
    if (!_canPost || _busy) co_return false;
    const int64_t stickerId = JsonValues(sticker).number("id");
    _notice.clear();
    _setBusy(true);
    bool posted = false;
    // The conversation is not part of the action because this _writes serves a single controller,
    // whose conversation never changes.
    const QString action = QStringLiteral("sticker:%1").arg(stickerId);
    try {
        const QString requestId = _writes.requestIdFor(action);
        co_await chat_tools::sendSticker(_session->client(), _conversationId, stickerId, requestId);
        if (!self) co_return true;
        // Forgets the id after a success, so choosing the same sticker again posts a second
        // message instead of repeating the first request.
        _writes.settle(action, nullptr);
        posted = true;
        Q_EMIT sent();
        if (!self) co_return true;
    } catch (...) {
        if (!self) co_return false;
        _writes.settle(action, std::current_exception());
        _notice = api::errorText(std::current_exception());
    }
    _setBusy(false);
    co_return posted;
}

QCoro::Task<QString> ComposerController::transcribe(QByteArray clip) {
    QPointer self(this);
    // Busy is not tested, and it stays set when this task ends, whether it succeeds or fails. The
    // caller ends it with setBusy(false), after asking about a retry if it wants one.
    _busy = true;
    _transcription = FileUploadProgress(QLatin1String(chat_tools::kVoiceNoteName), clip.size(),
                                        QStringLiteral("Transcribing recording…"));
    notifyChanged();
    ProgressCallback progress = [self](qint64 sent, qint64) {
        // Progress that arrives after the controller has gone, or after the upload display was
        // reset, is dropped. The total is ignored because the clip's size was given at the start.
        if (!self || !self->_transcription) return;
        self->_transcription->update(sent);
        self->notifyChanged();
    };
    try {
        QString text = co_await chat_tools::transcribe(_session->client(), std::move(clip), std::move(progress));
        if (self) {
            _transcription.reset();
            notifyChanged();
        }
        // Outside the check, so the caller gets the transcript even when the controller went
        // during the upload.
        co_return text;
    } catch (...) {
        if (self) {
            _transcription.reset();
            notifyChanged();
        }
        // Unlike the other tasks this one passes the failure on and leaves the notice alone.
        throw;
    }
}

std::optional<Json> ComposerController::lastOwnMessage() const {
    // An installed finder has the last word: when it finds nothing, the outbox is not searched.
    if (_lastOwnMessage) return _lastOwnMessage();
    const Json delivered = Outbox::of(*_session).deliveredFor(_conversationId, _parentId);
    // Walks from the back of the delivered list, so the later entries are tried first.
    for (auto it = delivered.rbegin(); it != delivered.rend(); ++it) {
        const JsonValues message(*it);
        // A thread reply also shown in the conversation is edited from its thread.
        if (!_parentId && message.number("parent_message_id") >= 1) continue;
        // An entry without an id of at least 1 is passed over, since saveEdit() builds its path
        // from that id.
        if (message.number("id") >= 1) return *it;
    }
    return std::nullopt;
}
