/*
 * Carries one mail draft from editing to delivery, saving it on the device along the way. Edits
 * merge into the JSON draft and are written through persist(), which encodes large values once and
 * shares their text between writes. Sending checks the connection, uploads attachments still held
 * as local bytes, saves the draft marked as uncertain and only then posts it; an unreachable
 * workspace queues it instead. The sending flag keeps sends, server saves and edits from
 * overlapping, and after each wait the methods check that the object still exists before touching
 * it.
 */
#include "core/mail/mail_composition.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"
#include "core/net/request_id.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

namespace mail_composition {

QString waitingStatus() { return QStringLiteral("Waiting for connection"); }
QString unconfirmedMessage() {
    return QStringLiteral("Delivery could not be confirmed. Check Outbox and Sent before sending this draft again.");
}
QString noRecipientMessage() { return QStringLiteral("Enter at least one recipient."); }
QString pastTimeMessage() { return QStringLiteral("Choose a future send time."); }
QString cannotSendMessage() { return QStringLiteral("This mailbox no longer permits sending."); }
QString notClearedMessage() { return QStringLiteral("Mail was queued. The local draft could not be cleared."); }

namespace {

// Recipients as the send and draft bodies carry them: one text. A draft continued from the server
// may still hold address values (maps with "email" and "name"), which must not reach the body as
// their JSON text.
Json addressText(const Json &value) {
    // Lists and maps of addresses become one line of text here; other values are turned into text
    // as they are.
    if (value.is_array() || value.is_object()) return json::fromQString(mail::mailAddresses(value));
    return json::textForm(value);
}

} // namespace

Json payload(const Json &draft) {
    const JsonValues values(draft);
    Json attachments = Json::array();
    for (const Json &item : api::rows(values.value("attachments"))) attachments.push_back(item);
    return Json{{"mailbox_id", values.number("mailbox_id")},
                {"to", addressText(values.value("to"))},
                {"cc", addressText(values.value("cc"))},
                {"bcc", addressText(values.value("bcc"))},
                {"subject", values.textUtf8("subject")},
                {"body", values.textUtf8("body")},
                {"body_html", values.textUtf8("body_html")},
                {"in_reply_to_message_id", values.value("in_reply_to_message_id")},
                {"attachments", std::move(attachments)}};
}

Json sendBody(const Json &draft, std::optional<QDateTime> at) {
    Json body = payload(draft);
    // The body carries "send_at" in either case, null meaning no scheduled time, while "draft_id"
    // is added only for a draft that has a server id.
    body["send_at"] = at ? Json(json::fromQString(mail::utcText(*at))) : Json(nullptr);
    const int64_t draftId = JsonValues(draft).number("id");
    if (draftId > 0) body["draft_id"] = draftId;
    return body;
}

Json serverDraftBody(const Json &draft) {
    Json body = payload(draft);
    const JsonValues values(draft);
    // A draft without a mode is saved as "new". The id is left out until the server has given one,
    // so a first save does not name an existing draft.
    body["mode"] = json::fromQString(values.text("mode").isEmpty() ? QStringLiteral("new") : values.text("mode"));
    if (values.number("id") > 0) body["id"] = values.number("id");
    return body;
}

} // namespace mail_composition

namespace {

QString newLocalId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A client error that says the server read the request and refused it (408 is a time-out).
bool isRefusal(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &failure) {
        // A 422 is a refusal. A 408, a 500 or an error that is not an ApiException leaves open
        // whether the server acted, so it gives false.
        return failure.status() >= 400 && failure.status() <= 499 && failure.status() != 408;
    } catch (...) {
        return false;
    }
}

// The rail lists the mailbox, and it may send.
bool canSend(const Json &rail, int64_t mailboxId) {
    for (const Json &mailbox : JsonValues(rail).list("mailboxes")) {
        const JsonValues values(mailbox);
        // The first entry with the id decides; a mailbox missing from the rail cannot send.
        if (values.number("id") == mailboxId) return values.flag("can_send");
    }
    return false;
}

} // namespace

MailComposition::MailComposition(Session &session, Json draft, QObject *parent)
    : Notifier(parent), _session(&session), _draft(api::object(draft)) {
    // The device key is the draft's own "local_id" if it has one. Otherwise server draft 42
    // becomes "server-42", so opening it again finds the same device entry, and a draft without a
    // server id gets a random key.
    const JsonValues values(_draft);
    const QString given = values.text("local_id");
    if (!given.isEmpty()) {
        _localId = given;
    } else if (values.number("id") < 1) {
        _localId = newLocalId();
    } else {
        _localId = QStringLiteral("server-") + QString::number(values.number("id"));
    }
}

MailComposition::~MailComposition() = default;

bool MailComposition::open() const { return _session && !_session->isClosed(); }

Json MailComposition::payload() const { return mail_composition::payload(_draft); }

bool MailComposition::uncertain() const { return JsonValues(_draft).flag("send_uncertain"); }

void MailComposition::changed() {
    // Listeners hear nothing once the composition is disposed or the account is closed, even if a
    // coroutine is still finishing.
    if (_disposed || !open()) return;
    notifyChanged();
}

// A large part of the draft that seldom changes, kept as it was at its last change and encoded
// once, by the first write that needs its text, on that write's worker thread. Nothing changes it
// but that one encoding, which the once flag guards.
struct MailComposition::SharedPart {
    explicit SharedPart(Json value) : _value(std::move(value)) {}

    const std::string &text() {
        // Several queued writes may ask for the text at once; one encodes it while the others
        // wait. If the encoding throws, the flag stays unset and the next caller tries again.
        std::call_once(_once, [this] {
            _text = json::dump(_value);
            _value = Json(); // the text is all the writes need from now on
        });
        return _text;
    }

private:
    Json _value;
    std::once_flag _once;
    std::string _text;
};

namespace {

// The keys whose values may be large (the attachments, the quote, the body in its three forms):
// shared with the writes while unchanged instead of copied for each.
bool sharedKey(const std::string &key) {
    // Code that changes one of these values in the draft must also drop its entry from _shared, or
    // later writes keep storing the old text.
    static const std::set<std::string, std::less<>> keys{"attachments", "quote_html",   "quote_text",        "body",
                                                         "body_html",   "editor_delta", "quote_editor_delta"};
    return keys.count(key) > 0;
}

using SharedParts = std::vector<std::pair<std::string, std::shared_ptr<MailComposition::SharedPart>>>;

// The stored text of a draft: its other keys, then the shared ones. Each shared part's text goes
// through one UTF-8 conversion into the result, not through a joined copy first.
QString storedText(const Json &rest, const SharedParts &parts) {
    std::string head = json::dump(rest);
    if (parts.empty()) return json::toQString(head);
    // With {"id":7} and a shared "body" the result grows as {"id":7 then ,"body": then the body's
    // text, and the brace is put back last.
    head.pop_back(); // the closing brace
    std::vector<std::string> keys;
    // The size is counted in UTF-8 bytes, plus one for the brace. That is enough room, since text
    // needs no more UTF-16 units than UTF-8 bytes: "é" takes two bytes and one unit.
    qsizetype size = qsizetype(head.size()) + 1;
    for (const auto &[key, part] : parts) {
        // The comma is left out only for the first key after an empty object, when head is just
        // the opening brace.
        keys.push_back((head.size() > 1 || !keys.empty() ? "," : "") + json::dump(Json(key)) + ":");
        size += qsizetype(keys.back().size() + part->text().size());
    }
    QString text(size, Qt::Uninitialized);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QChar *end = decoder.appendToBuffer(text.data(), head);
    for (size_t index = 0; index < parts.size(); ++index) {
        end = decoder.appendToBuffer(end, keys[index]);
        end = decoder.appendToBuffer(end, parts[index].second->text());
    }
    *end++ = QLatin1Char('}');
    // Non-ASCII text fills less than the reserved size, so the unused, uninitialized tail is cut
    // off.
    text.truncate(end - text.constData());
    return text;
}

} // namespace

std::function<QString()> MailComposition::stored() {
    // Copied now: the draft changes on while the write waits for its turn. The large parts are
    // copied once per change of them and shared by every write until the next.
    SharedParts parts;
    Json rest = Json::object();
    for (const auto &item : _draft.items()) {
        if (!sharedKey(item.key())) {
            rest[item.key()] = item.value();
            continue;
        }
        // An entry still in the map was made from the present value, because a change erases it;
        // only a missing one costs a copy.
        std::shared_ptr<SharedPart> &part = _shared[item.key()];
        if (!part) part = std::make_shared<SharedPart>(item.value());
        parts.emplace_back(item.key(), part);
    }
    // Set on each write, so the stored draft carries the key it is saved under even after
    // replaceDraft() took "local_id" out.
    rest["local_id"] = json::fromQString(_localId);
    rest["updated_at"] = json::fromQString(_session->clock().now().toLocalTime().toString(Qt::ISODateWithMs));
    return [rest = std::move(rest), parts = std::move(parts)] { return storedText(rest, parts); };
}

QCoro::Task<> MailComposition::persist() {
    // After a send or an offline queueing nothing more is written, so a late save cannot bring
    // back a draft that was already removed.
    if (_submitted || !open()) co_return;
    MailDraftStore &drafts = MailDraftStore::of(*_session);
    co_await drafts.saveEncoded(_localId, stored());
}

QCoro::Task<> MailComposition::update(Json changes) {
    // Edits are dropped while a send or server save runs, so the draft stays the one that request
    // is working on.
    if (_disposed || _sending || _submitted) co_return;
    QPointer self(this);
    if (changes.is_object()) {
        for (auto &item : changes.items()) {
            // The new value needs a new shared part. Keys not named in the changes keep their
            // values, and a null is stored as null rather than removing the key.
            _shared.erase(item.key());
            _draft[item.key()] = std::move(item.value());
        }
    }
    bool saved = true;
    try {
        co_await persist();
    } catch (...) {
        // A failed write is reported but not thrown: the edit stays in memory and goes out with
        // the next save.
        saved = false;
    }
    if (!self) co_return;
    if (saved) {
        _status = QStringLiteral("Saved on this device");
    } else {
        _error = QStringLiteral("Your draft is open, but could not be saved on this device.");
    }
    changed();
}

QCoro::Task<> MailComposition::uploadPending() {
    QPointer self(this);
    const Json attachments = api::rows(JsonValues(_draft).value("attachments"));
    for (size_t index = 0; index < attachments.size(); ++index) {
        if (!self) co_return;
        // The list is read again in each round because the draft may have been replaced during an
        // upload; the first copy only sets how many positions to visit.
        const Json current = api::rows(JsonValues(_draft).value("attachments"));
        // Entries without "local_bytes" are skipped, so a retry uploads only what is left.
        if (index >= current.size() || !current[index].contains("local_bytes")) continue;
        if (!open()) throw FormatException(QStringLiteral("Account closed."));
        const JsonValues local(current[index]);
        const QByteArray bytes = QByteArray::fromBase64(local.text("local_bytes").toLatin1());
        UploadFileOptions options{.fields = {{QStringLiteral("mailbox_id"),
                                              QString::number(JsonValues(_draft).number("mailbox_id"))}}};
        ApiClient &client = _session->client();
        ProgressCallback noProgress;
        const Json reply = co_await client.uploadFile(QLatin1String(mail::kAttachmentsPath), QStringLiteral("file"),
                                                      local.text("filename"), bytes, std::move(noProgress),
                                                      std::move(options));
        if (!self) co_return;
        const Json uploaded = JsonValues(reply).obj("attachment");
        if (JsonValues(uploaded).text("path").isEmpty()) {
            throw FormatException(QStringLiteral("The attachment upload could not be confirmed."));
        }
        Json updated = api::rows(JsonValues(_draft).value("attachments"));
        // The server's entry takes the place of the local bytes, which the send and draft bodies
        // must not carry.
        if (index < updated.size()) updated[index] = uploaded;
        _draft["attachments"] = std::move(updated);
        _shared.erase("attachments");
        // Saved after each file: if the third upload fails, the first two stay uploaded in the
        // stored draft.
        co_await persist();
    }
}

QCoro::Task<std::optional<Json>> MailComposition::queueOffline(std::optional<QDateTime> at) {
    QPointer self(this);
    _draft["queue_state"] = "waiting";
    _draft.erase("queue_error");
    _draft["scheduled_at"] = at ? Json(json::fromQString(mail::utcText(*at))) : Json(nullptr);
    // The key is stored with the draft, and send() keeps a key it finds, so later attempts at this
    // message go out under the same one.
    _draft["send_key"] = json::fromQString(net::newRequestId());
    co_await persist();
    if (!self) co_return std::nullopt;
    // Set only after the write, because persist() does nothing once it is true.
    _submitted = true;
    _sending = false;
    changed();
    Json queued{{"local_id", json::fromQString(_localId)}, {"status", json::fromQString(mail_composition::waitingStatus())}};
    co_return queued;
}

QCoro::Task<std::optional<Json>> MailComposition::send(std::optional<QDateTime> at, MailSendOptions options) {
    // An uncertain draft stays blocked until allowRetry() clears the mark; sending it again before
    // that could deliver the message twice.
    if (_disposed || !open() || _sending || uncertain() || _submitted) co_return std::nullopt;
    QPointer self(this);
    // Only "to" counts: a draft with just cc or bcc addresses, or with blanks in "to", is refused.
    if (json::toQString(json::textForm(payload()["to"])).trimmed().isEmpty()) {
        _error = mail_composition::noRecipientMessage();
        changed();
        co_return std::nullopt;
    }
    // A time equal to the present moment is refused as well.
    if (at && *at <= _session->clock().now()) {
        _error = mail_composition::pastTimeMessage();
        changed();
        co_return std::nullopt;
    }
    // Raised before the first wait, so a second call made meanwhile returns at the guard above.
    _sending = true;
    _error.clear();
    changed();

    // Tells the failure handling below whether the POST may have left: before that, nothing can
    // have been delivered.
    bool requested = false;
    std::exception_ptr failure;
    try {
        if (!options.checkedConnection) {
            std::exception_ptr checkFailure;
            Json rail;
            try {
                RequestOptions check{.timeout = std::chrono::seconds(10)};
                rail = co_await _session->client().request(QLatin1String(mail::kRailPath), std::move(check));
            } catch (...) {
                checkFailure = std::current_exception();
            }
            if (!self) co_return std::nullopt;
            // An unreachable workspace queues the message here, before any upload is tried; other
            // check errors take the ordinary failure path.
            if (checkFailure && mail::isUnreachable(checkFailure)) co_return co_await queueOffline(at);
            if (checkFailure) std::rethrow_exception(checkFailure);
            if (!canSend(rail, JsonValues(_draft).number("mailbox_id"))) {
                throw FormatException(mail_composition::cannotSendMessage());
            }
        }
        // Uploads come before the uncertain mark, so a failure among them still counts as nothing
        // sent.
        co_await uploadPending();
        if (!self) co_return std::nullopt;
        if (JsonValues(_draft).text("send_key").isEmpty()) _draft["send_key"] = json::fromQString(net::newRequestId());
        // Written to the device before the POST. If the app stops during the request, the restored
        // draft is still marked uncertain and is not simply sent again.
        _draft["send_uncertain"] = true;
        co_await persist();
        if (!self) co_return std::nullopt;
        if (!open()) throw api::cancelledError();
        requested = true;
        RequestOptions request{.method = QStringLiteral("POST"),
                               .body = mail_composition::sendBody(_draft, at),
                               .requestId = JsonValues(_draft).text("send_key")};
        const Json reply = co_await _session->client().request(QLatin1String(mail::kSendPath), std::move(request));
        if (!self) co_return std::nullopt;
        const Json outbox = JsonValues(reply).obj("outbox");
        // Without an outbox id the outcome is unknown. This error is not an ApiException, so it
        // does not count as a refusal and the uncertain mark stays.
        if (JsonValues(outbox).number("id") == 0) throw FormatException(mail_composition::unconfirmedMessage());
        // Accepted: the outcome is known. Kept in memory only: the device draft goes now.
        _draft["send_uncertain"] = false;
        _submitted = true;
        if (open()) {
            MailDraftStore &drafts = MailDraftStore::of(*_session);
            try {
                co_await drafts.remove(_localId);
            } catch (...) {
                // Sent all the same: the draft is hidden and removed again with the next write,
                // so it can neither show as a draft nor be sent a second time.
                drafts.forgetSent(_localId);
                // The outbox entry is still returned, so a caller can get a successful result
                // together with an error text.
                if (self) _error = mail_composition::notClearedMessage();
            }
        }
        if (!self) co_return std::nullopt;
        _sending = false;
        changed();
        co_return outbox;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;

    if (!requested && mail::isUnreachable(failure)) {
        // Nothing went out (an upload could not reach the workspace): the message waits for the
        // connection instead of being refused for good.
        if (_draft.contains("queue_state")) {
            _draft["queue_state"] = "waiting";
            _draft.erase("queue_error");
            _sending = false;
            _error = api::errorText(failure);
            changed();
            co_return std::nullopt;
        }
        try {
            co_return co_await queueOffline(at);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return std::nullopt;
        // Queueing failed, so the state it set is taken back; otherwise the branch below would
        // mark a draft that is not queued as blocked.
        _draft.erase("queue_state");
    }
    // A 422 after the POST ends here and the draft can be sent again. After a 500 or a lost
    // connection the key and the uncertain mark stay.
    if (!requested || isRefusal(failure)) {
        // Refused: nothing was accepted under this key, so the corrected draft is a new request.
        _draft["send_uncertain"] = false;
        _draft.erase("send_key");
        _error = api::errorText(failure);
        if (_draft.contains("queue_state")) {
            _draft["queue_state"] = "blocked";
            _draft["queue_error"] = json::fromQString(_error);
        }
        // A failure to save is ignored here so that the reason for the refused send remains the
        // error shown.
        try {
            co_await persist();
        } catch (...) {
        }
        if (!self) co_return std::nullopt;
    } else {
        _error = mail_composition::unconfirmedMessage();
    }
    _sending = false;
    changed();
    co_return std::nullopt;
}

QCoro::Task<> MailComposition::saveServer() {
    if (_disposed || !open() || _sending || uncertain() || _submitted) co_return;
    // The flag is shared with send(), so a server save and a send exclude each other.
    _sending = true;
    _error.clear();
    changed();
    QPointer self(this);
    try {
        co_await saveServerNow();
    } catch (...) {
        if (self) _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _sending = false;
    changed();
}

QCoro::Task<> MailComposition::saveServerNow() {
    QPointer self(this);
    co_await persist();
    if (!self) co_return;
    // Runs before the body is built, so that the body lists the server's attachment entries.
    co_await uploadPending();
    if (!self) co_return;
    if (!open()) throw api::cancelledError();
    BusinessWriteOptions options{.body = mail_composition::serverDraftBody(_draft)};
    const Json reply = co_await _serverSave.run(_session->client(), QLatin1String(mail::kDraftsPath), std::move(options));
    if (!self) co_return;
    const int64_t id = JsonValues(JsonValues(reply).obj("draft")).number("id");
    // Kept in the draft because serverDraftBody() sends it from then on, making the next save an
    // update of the same draft.
    _draft["id"] = id;
    if (id == 0) throw FormatException(QStringLiteral("The draft could not be confirmed."));
    // Saved a second time so the server id is still known after a restart.
    co_await persist();
    if (!self) co_return;
    _status = QStringLiteral("Draft saved");
}

QCoro::Task<> MailComposition::publish() {
    QPointer self(this);
    co_await saveServer();
    if (!self) co_return;
    const int64_t id = JsonValues(_draft).number("id");
    // saveServer() does not throw: a failed save shows up in _error, and one skipped at its guard
    // is caught by the same conditions repeated here.
    if (_disposed || !open() || _sending || uncertain() || !_error.isEmpty() || id == 0) co_return;
    _sending = true;
    changed();
    try {
        BusinessWriteOptions options{.body = Json::object()};
        const QString publishPath = mail::path(QStringLiteral("drafts/")) + QString::number(id) + QStringLiteral("/publish");
        const Json reply = co_await _publish.run(_session->client(), publishPath, std::move(options));
        if (!self) co_return;
        // A reply that is not published is no error: the draft is saved on the server and only the
        // provider's copy is lacking.
        _status = JsonValues(reply).flag("published")
                      ? QStringLiteral("Saved to provider Drafts")
                      : QStringLiteral("Draft saved in Orvel. The provider could not accept a copy.");
    } catch (...) {
        if (self) _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _sending = false;
    changed();
}

QCoro::Task<> MailComposition::allowRetry() {
    QPointer self(this);
    _draft["send_uncertain"] = false;
    _draft.erase("queue_state");
    _draft.erase("queue_error");
    // Dropping the key makes the next send a new request, so this belongs after the user has
    // checked that the message did not go out. A failed save is thrown to the caller, unlike in
    // update().
    _draft.erase("send_key");
    _error.clear();
    co_await persist();
    if (self) changed();
}

void MailComposition::setError(QString error) {
    _error = std::move(error);
    changed();
}

void MailComposition::replaceDraft(Json draft) {
    _draft = api::object(draft);
    // The device key in _localId stays, so the new content overwrites the same stored draft at the
    // next save. Nothing is saved or announced here.
    _draft.erase("local_id");
    _shared.clear();
}

void MailComposition::dispose() {
    // Stops new edits, sends and server saves, but a coroutine already running goes on and may
    // still write the draft.
    _disposed = true;
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
