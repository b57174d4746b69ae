/*
 * Carries out what the user asks of a message, given an action id and the message's JSON. action()
 * sorts the ids: some go to _host, some write through the pane's mutate(), and save, pin, ack and
 * reactions go to optimistic(), which shows the expected result as an override until the request
 * ends. The selection and the cached translations are kept here, while errors, the timeline and
 * the write flag belong to the pane. The pane, the session and this object can disappear during a
 * wait, so coroutines hold QPointers and check them again afterwards.
 */
#include "core/chat/message_actions.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_paging.h"
#include "core/chat/drafts.h"
#include "core/chat/message_permissions.h"
#include "core/chat/message_translation.h"
#include "core/net/api_client.h"

#include <QSet>
#include <algorithm>
#include <functional>

namespace {

// The emoji follows the prefix within the action id, so a reaction needs no extra argument to
// action().
const QString kReactPrefix = QStringLiteral("react:");

// The message a write's reply carries, when it is the one written.
std::optional<Json> messageOfReply(const Json &reply, int64_t messageId) {
    const Json message = JsonValues(reply).obj("message");
    // A reply about another message, or without one, gives none, so the caller cannot patch the
    // wrong row with it.
    if (message.empty() || JsonValues(message).number("id") != messageId) return std::nullopt;
    return message;
}

// Works on a copy and empties the body along with setting the flag, so the removed text does not
// linger in the loaded pages.
Json deletedCopy(const Json &message) {
    Json copy = api::object(message);
    copy["deleted"] = true;
    copy["body"] = "";
    return copy;
}

// Waits for both reloads, started together.
QCoro::Task<> reloadBoth(QPointer<Resource> first, QPointer<Resource> second) {
    // QCoro tasks start when called, so both reloads are running before the first wait; awaiting
    // each call directly would run them in turn. A null or deleted resource is skipped.
    std::optional<QCoro::Task<>> a;
    std::optional<QCoro::Task<>> b;
    if (first) a.emplace(first->reload());
    if (second) b.emplace(second->reload());
    if (a) co_await std::move(*a);
    if (b) co_await std::move(*b);
}

} // namespace

namespace message_actions {

QString messagePath(int64_t messageId) { return chat_paths::message(messageId); }

QString pollPath(int64_t pollId, const QString &what) {
    return QStringLiteral("/api/v1/chat/polls/") + QString::number(pollId) + QLatin1Char('/') + what;
}

// Predicts what the message will look like once the server has accepted the action, leaving the
// original alone. Save and pin flip their flag, ack can only turn its flag on, and an id with no
// prediction gives none, which makes optimistic() stop before it sends anything.
std::optional<Json> optimisticCopy(const Json &message, const QString &actionId) {
    Json copy = api::object(message);
    const JsonValues values(message);
    if (actionId == QLatin1String("save")) {
        copy["saved"] = !values.flag("saved");
    } else if (actionId == QLatin1String("pin")) {
        copy["pinned"] = !values.flag("pinned");
    } else if (actionId == QLatin1String("ack")) {
        copy["acknowledged"] = true;
    } else if (actionId.startsWith(kReactPrefix)) {
        const std::string emoji = actionId.mid(kReactPrefix.size()).toStdString();
        Json reactions = Json::array();
        bool found = false;
        for (Json entry : api::rows(values.value("reactions"))) {
            const JsonValues reaction(entry);
            if (reaction.textUtf8("emoji") == emoji) {
                found = true;
                const bool mine = reaction.flag("mine");
                // The user's own reaction is taken back and another's is joined: a count of 3 with
                // mine set becomes 2 without it, and a count of 2 without it becomes 3 with it.
                entry["count"] = reaction.number("count") + (mine ? -1 : 1);
                entry["mine"] = !mine;
            }
            // An entry whose count fell to 0 is left out. It still counts as found, so the emoji
            // just withdrawn is not added again below.
            if (JsonValues(entry).number("count") >= 1) reactions.push_back(std::move(entry));
        }
        if (!found) reactions.push_back(Json{{"emoji", emoji}, {"count", 1}, {"mine", true}});
        copy["reactions"] = std::move(reactions);
    } else {
        return std::nullopt;
    }
    return copy;
}

// Gives the complete set of options to send after a tap, not just the tapped one. In a poll with
// several choices the tap toggles: with 1 and 2 voted, tapping 2 gives 1, and tapping 3 gives 1, 2
// and 3. Taking back the last vote gives an empty list.
QList<int64_t> voteChoice(const Json &poll, int64_t optionId) {
    QList<int64_t> chosen;
    for (const Json &option : api::rows(JsonValues(poll).value("options"))) {
        if (JsonValues(option).flag("voted")) chosen << JsonValues(option).number("id");
    }
    // With a single choice the tapped option replaces any earlier vote; tapping the voted option
    // sends it again.
    if (!JsonValues(poll).flag("multiple")) return {optionId};
    if (chosen.contains(optionId)) {
        chosen.removeAll(optionId);
    } else {
        chosen << optionId;
    }
    return chosen;
}

} // namespace message_actions

MessageActions::MessageActions(ChatPaneController &pane, QObject *parent) : Notifier(parent), _pane(&pane) {
    // The selection bar follows the pane's write flag, whoever holds it.
    connect(&pane, &ChatPaneController::writingChanged, this, [this] { notifyChanged(); });
}

MessageActions::~MessageActions() {
    for (MessageTranslation *translation : std::as_const(_translations)) translation->dispose();
}

bool MessageActions::alive() const {
    // The order matters: the pointer is tested before the pane is asked anything. Callers use the
    // session directly after this check, so they must repeat it after a wait.
    return _pane && _pane->isOpen() && _pane->session();
}

void MessageActions::setError(const QString &text) {
    if (_pane) _pane->showError(text);
}

// --- dispatch ------------------------------------------------------------------------------------

QCoro::Task<> MessageActions::action(QString actionId, Json message) {
    // The message is taken by value, so it lives in the coroutine's frame across the waits below;
    // this object may not, hence the pointer to itself.
    QPointer self(this);
    const JsonValues values(message);
    const int64_t id = values.number("id");
    if (actionId == QLatin1String("select")) {
        if (id < 1) co_return;
        _selecting = true;
        // Selecting adds but does not toggle: asking again for a message already selected keeps it
        // selected. toggleSelected() is the one that removes.
        if (!_selected.contains(id)) _selected << id;
        notifyChanged();
        co_return;
    }
    if (actionId == QLatin1String("jump-quote")) {
        const int64_t quoted = JsonValues(values.obj("quoted")).number("id");
        if (quoted > 0 && _pane) co_await _pane->paging().jumpTo(quoted);
        co_return;
    }
    if (actionId == QLatin1String("react-picker")) {
        if (!_host) co_return;
        const std::optional<QString> emoji = co_await _host->pickEmoji();
        if (!self || !emoji || emoji->isEmpty()) co_return;
        // Comes back into this method as "react:" plus the emoji and ends in optimistic(), the
        // same path as a tap on an existing reaction.
        co_await action(kReactPrefix + *emoji, message);
        co_return;
    }
    if (actionId == QLatin1String("reactors")) {
        if (_host) co_await _host->showReactions(id);
        co_return;
    }
    if (actionId == QLatin1String("readers")) {
        if (_host) co_await _host->showReadStatus(id, JsonValues(values.obj("author")).number("id"));
        co_return;
    }
    if (actionId == QLatin1String("link-record")) {
        if (_host) co_await _host->linkRecord(id);
        co_return;
    }
    if (actionId == QLatin1String("forward")) {
        QList<int64_t> ids{id};
        if (_host) co_await _host->forward(std::move(ids));
        co_return;
    }
    if (actionId == QLatin1String("translate")) {
        co_await translate(message);
        co_return;
    }
    if (actionId == QLatin1String("close-poll")) {
        const int64_t poll = JsonValues(values.obj("poll")).number("id");
        if (poll > 0) co_await mutate(message_actions::pollPath(poll, QStringLiteral("close")));
        co_return;
    }
    if (actionId == QLatin1String("copy")) {
        if (_host) _host->copyText(values.text("body"));
        co_return;
    }
    if (actionId == QLatin1String("quote")) {
        if (_pane && _pane->draft()) _pane->draft()->setQuote(message);
        co_return;
    }
    if (actionId == QLatin1String("thread")) {
        if (_host && id > 0) _host->openThread(id);
        co_return;
    }
    if (actionId == QLatin1String("edit")) {
        // While the composer is busy the request is dropped, not queued.
        if (_host && !_host->composerBusy()) _host->edit(message);
        co_return;
    }
    if (actionId == QLatin1String("delete")) {
        if (!_host || id < 1) co_return;
        const bool confirmed = co_await _host->confirm(QStringLiteral("Delete message?"),
                                                       QStringLiteral("The message will be removed from this conversation."),
                                                       QStringLiteral("Delete"));
        if (!self || !confirmed) co_return;
        // The dialog may stay open for long, so the pane is checked again after it as well as this
        // object.
        if (!_pane) co_return;
        // Earlier pages keep the message marked deleted; the reload that follows has the last word
        // on the page it fetches.
        const QPointer<ChatPaneController> pane = _pane;
        std::function<void(const Json &)> written = [pane, message](const Json &) {
            if (pane) pane->patchMessage(deletedCopy(message));
        };
        co_await _pane->mutate(message_actions::messagePath(id), std::nullopt, QStringLiteral("DELETE"), std::move(written));
        co_return;
    }
    if (actionId == QLatin1String("save") || actionId == QLatin1String("pin") || actionId == QLatin1String("ack") ||
        actionId.startsWith(kReactPrefix)) {
        co_await optimistic(actionId, message);
        co_return;
    }
    // Any other id becomes the last part of the message's path, so a mistyped id reaches the
    // server as a request instead of being ignored here.
    if (id > 0) co_await mutate(message_actions::messagePath(id) + QLatin1Char('/') + actionId);
}

QCoro::Task<> MessageActions::optimistic(QString actionId, Json message) {
    const int64_t id = JsonValues(message).number("id");
    // An override on the message means an action on it is still under way; a second tap is
    // dropped, since its prediction would start from a message that is about to change.
    if (!alive() || id < 1 || _pane->hasOverride(id)) co_return;
    const std::optional<Json> copy = message_actions::optimisticCopy(message, actionId);
    if (!copy) co_return;
    // From the request on, only these pointers and local values are used and no member of this
    // object, so the action finishes properly even when this object is deleted meanwhile.
    const QPointer<ChatPaneController> pane = _pane;
    const QPointer<Session> session = pane->session();
    pane->setOverride(id, *copy);
    pane->showError(QString());

    const bool reaction = actionId.startsWith(kReactPrefix);
    // Reactions share one path and carry the emoji in the body; for the other actions the id
    // itself is the last part of the path.
    const QString path = message_actions::messagePath(id) + QLatin1Char('/') + (reaction ? QStringLiteral("reactions") : actionId);
    RequestOptions options{.method = QStringLiteral("POST")};
    if (reaction) options.body = Json{{"emoji", actionId.mid(kReactPrefix.size()).toStdString()}};
    std::optional<Json> confirmed;
    try {
        const Json reply = co_await session->client().request(path, std::move(options));
        // Only a reply that carries the message says what it is now; without one, the reloaded
        // copy stands.
        confirmed = messageOfReply(reply, id);
        if (pane) co_await reloadBoth(pane->paging().messages(), nullptr);
        if (session) session->refresh();
    } catch (...) {
        if (pane) pane->showError(api::errorText(std::current_exception()));
    }
    if (!pane) co_return;
    // The confirmed message goes in before the override is lifted, so the row does not fall back
    // to its old state in between. After a failed request there is no confirmed message, and
    // lifting the override brings the loaded copy back.
    if (confirmed) pane->patchMessage(*confirmed);
    pane->clearOverride(id);
}

// Gives false without sending anything when the pane is closed or has no session; otherwise the
// result is the pane's own.
QCoro::Task<bool> MessageActions::mutate(QString path, std::optional<Json> body, QString method) {
    if (!alive()) co_return false;
    // A write on one message that answers with it: every loaded copy takes the answer.
    const QPointer<ChatPaneController> pane = _pane;
    // Captures the pane and not this object, since the reply may arrive after this object is gone.
    std::function<void(const Json &)> written = [pane](const Json &reply) {
        const Json answered = JsonValues(reply).obj("message");
        if (pane && JsonValues(answered).number("id") > 0) pane->patchMessage(answered);
    };
    const bool done = co_await _pane->mutate(std::move(path), std::move(body), std::move(method), std::move(written));
    co_return done;
}

QCoro::Task<> MessageActions::vote(Json message, int64_t optionId) {
    if (deleting()) co_return;
    const Json poll = JsonValues(message).obj("poll");
    const int64_t pollId = JsonValues(poll).number("id");
    if (pollId < 1) co_return;
    Json ids = Json::array();
    // The request replaces the user's whole vote, so the options already chosen are sent along
    // with the tapped one.
    for (const int64_t id : message_actions::voteChoice(poll, optionId)) ids.push_back(id);
    Json body{{"option_ids", std::move(ids)}};
    co_await mutate(message_actions::pollPath(pollId, QStringLiteral("vote")), std::move(body));
}

// --- deletion and selection ----------------------------------------------------------------------

bool MessageActions::deletable(const Json &message) const {
    // Needed before the session is used below. Without an open pane nothing counts as deletable.
    if (!alive()) return false;
    Session *session = _pane->session();
    const Json conversation = _pane->conversation();
    const JsonValues values(conversation);
    const bool member = !values.text("my_role").isEmpty() || values.flag("can_post");
    const bool mine = JsonValues(JsonValues(message).obj("author")).number("id") == session->userId();
    const MessagePermissions permissions(message, mine, session->can(QStringLiteral("manage-chat")), member, true,
                                         !_pane->isThread());
    return permissions.remove();
}

void MessageActions::toggleSelected(int64_t messageId) {
    if (messageId < 1) return;
    if (_selected.contains(messageId)) {
        // Removing the last id leaves the selection mode on; only cancelling, or a completed
        // forward or delete, ends it.
        _selected.removeAll(messageId);
    } else {
        _selected << messageId;
    }
    notifyChanged();
}

void MessageActions::cancelSelection() {
    // deleteSelected() takes ids out of the selection one by one, so the selection may not be
    // emptied under it.
    if (deleting()) return;
    _selected.clear();
    _selecting = false;
    notifyChanged();
}

Json MessageActions::selectedMessages() {
    Json out = Json::array();
    if (!_pane) return out;
    // The set makes each lookup cheap on a long timeline. The result follows the timeline's order,
    // not the order of selection, and ids whose message is not loaded are left out.
    const QSet<int64_t> wanted(_selected.begin(), _selected.end());
    for (const Json &message : *_pane->timeline().all()) {
        if (wanted.contains(JsonValues(message).number("id"))) out.push_back(message);
    }
    return out;
}

bool MessageActions::canDeleteSelected() {
    if (deleting() || _selected.isEmpty()) return false;
    const Json messages = selectedMessages();
    return std::all_of(messages.begin(), messages.end(), [this](const Json &message) { return deletable(message); });
}

QCoro::Task<> MessageActions::forwardSelected() {
    if (!_host || !canForwardSelected()) co_return;
    QPointer self(this);
    // The ids are passed in the order they were selected. When the host reports that nothing was
    // forwarded, the selection stays for another try.
    const bool forwarded = co_await _host->forward(_selected);
    if (!self || !forwarded) co_return;
    _selected.clear();
    _selecting = false;
    notifyChanged();
}

QCoro::Task<> MessageActions::deleteSelected() {
    if (deleting() || !_host || !alive()) co_return;
    // Copied before the question is asked, so the number shown and the messages deleted agree even
    // if the timeline or the selection changes while the dialog is open.
    const Json messages = selectedMessages();
    if (messages.empty()) co_return;
    for (const Json &message : messages) {
        // One message that may not be deleted stops the whole request before the user is asked.
        if (!deletable(message)) co_return;
    }
    QPointer self(this);
    const QString count = QString::number(messages.size());
    const bool confirmed = co_await _host->confirm(QStringLiteral("Delete ") + count + QStringLiteral(" messages?"),
                                                   QStringLiteral("These messages will be removed from the conversation."),
                                                   QStringLiteral("Delete"));
    if (!self || !confirmed || !alive()) co_return;
    const QPointer<ChatPaneController> pane = _pane;
    const QPointer<Session> session = pane->session();
    // Takes the pane's write flag, and gives up when it cannot be had. The flag is held through
    // the deletes and the reload, until finishWrite() at the end.
    if (!pane->startWrite()) co_return;

    // One after another; a pane closed meanwhile does not stop the rest.
    std::optional<QString> failure;
    for (const Json &message : messages) {
        const int64_t id = JsonValues(message).number("id");
        if (!session) break;
        try {
            RequestOptions options{.method = QStringLiteral("DELETE")};
            co_await session->client().request(message_actions::messagePath(id), std::move(options));
        } catch (...) {
            failure = api::errorText(std::current_exception());
            // The first failure ends the run. If the third of five fails, two are marked deleted
            // and unselected, while three stay selected with the selection mode still on, ready
            // for another try.
            break;
        }
        if (pane) pane->patchMessage(deletedCopy(message));
        if (self) {
            _selected.removeAll(id);
            notifyChanged();
        }
    }
    if (self && !failure) _selecting = false;
    if (pane && failure) pane->showError(QString::fromLatin1(message_actions::kSomeNotDeleted) + *failure);
    if (pane) co_await reloadBoth(pane->paging().messages(), nullptr);
    if (session) session->refresh();
    if (pane) pane->finishWrite();
}

// --- translations --------------------------------------------------------------------------------

QCoro::Task<> MessageActions::translate(Json message) {
    if (!alive()) co_return;
    const int64_t id = JsonValues(message).number("id");
    const QString body = JsonValues(message).text("body");
    MessageTranslation *translation = _translations.value(id);
    // A translation is reused only for the very text it was made from; after an edit of the
    // message the old one is dropped and a new one made.
    if (!translation || translation->sourceText() != body) {
        dropTranslation(id);
        translation = new MessageTranslation(*_pane->session(), id, body, this);
        connect(translation, &Notifier::changed, this, [this, id] { Q_EMIT translationChanged(id); });
        _translations.insert(id, translation);
        _translationOrder << id;
        // The newest id was just added at the end, so the first is the one made longest ago.
        // Showing a cached translation again does not move it back in this order.
        if (_translationOrder.size() > message_actions::kMaxTranslations) dropTranslation(_translationOrder.first());
        Q_EMIT translationChanged(id);
    }
    co_await translation->show();
}

void MessageActions::dropTranslation(int64_t messageId) {
    // Taken out of the map before the signal below, so a listener that looks the message up finds
    // no translation.
    MessageTranslation *translation = _translations.take(messageId);
    if (!translation) return;
    _translationOrder.removeAll(messageId);
    translation->dispose();
    // Deletion waits for the event loop, because the translation may still be in use by a caller
    // further up the stack.
    translation->deleteLater();
    Q_EMIT translationChanged(messageId);
}
