/*
 * Answers what the chat composer writes, from maps held in one ComposerRoutes object. Handlers
 * that create something settle the signed-in user, membership of the conversation and a reply kept
 * under the same request key before they validate and write. New messages go through newMessage,
 * which builds them here or, over a shared store, adds them there and keeps a copy in _messages;
 * stickers and polls then write their extra part to both. Polls, scheduled messages, typing counts
 * and kept replies stay in this object either way. The installed routes share ownership of it, so
 * its state lasts as long as they do.
 */
#include "composer_routes.h"

#include "chat_routes.h"
#include "message_routes.h"
#include "core/base/api.h"
#include "test_workspace.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <memory>

namespace {

// Validation refusals take the default 422; missing things pass 404, and editing someone else's
// message passes 403.
FakeReply composerRefusal(const char *code, const char *message, int status = 422) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// Also the answer when the conversation exists but the user is not in it, so the reply does not
// tell the two apart.
FakeReply unknownConversation() {
    return composerRefusal("not_found", "This conversation is no longer available.", 404);
}

// "/api/v1/chat/<kind>/<id>/<action>" (or ".../<id>" when the id ends the path) → the id, or 0.
int64_t pathNumber(const QString &path, int fromEnd) {
    // The leading slash yields an empty first part, and fromEnd counts from 1 at the last part.
    // "/api/v1/chat/conversations/103/messages" gives 7 parts, so fromEnd 2 reads index 5, "103".
    const QStringList parts = path.split(QLatin1Char('/'));
    // Keeps the index below from going negative on a short path.
    if (parts.size() < fromEnd) return 0;
    bool ok = false;
    const qint64 id = parts.at(parts.size() - fromEnd).toLongLong(&ok);
    // Text, or a number too large for 64 bits, becomes 0. Ids handed out here start at 9001, so 0
    // finds nothing in the maps they key.
    return ok ? id : 0;
}

// The nested keys must exist, so handlers turn away a null user before calling this.
int64_t userIdOf(const Json &user) { return user["me"]["user"]["id"].get<int64_t>(); }

// Goes by the seed and not by the inbox's kept lists, so changes made to those lists do not alter
// the answer. The cost is one pass over the user's seeded rows per call.
bool isMember(int64_t userId, int64_t conversationId) {
    for (const Json &conversation : chat_routes::seededConversations(userId)) {
        if (conversation.value("id", int64_t(0)) == conversationId) return true;
    }
    return false;
}

// The people of the seeded conversations, for the mentions of a message.
QString personName(int64_t id) {
    switch (id) {
    case 1: return QStringLiteral("Demo User");
    case 2: return QStringLiteral("Sam Rivera");
    case 3: return QStringLiteral("Alex Chen");
    case 4: return QStringLiteral("Lina Park");
    // An empty name marks the id as unknown, and mentionPeople drops it.
    default: return {};
    }
}

// Turns picked user ids into id and name pairs. Entries that are not integers and ids without a
// name are skipped without an error, and order and duplicates are kept: [2, "3", 99] gives one
// entry, for user 2. Anything but an array gives an empty list.
Json mentionPeople(const Json &picked) {
    Json people = Json::array();
    if (!picked.is_array()) return people;
    for (const Json &id : picked) {
        if (!id.is_number_integer()) continue;
        const QString name = personName(id.get<int64_t>());
        // The id goes out as text here, while author ids go out as numbers.
        if (!name.isEmpty()) people.push_back({{"id", std::to_string(id.get<int64_t>())}, {"name", name.toStdString()}});
    }
    return people;
}

// UTC with milliseconds, so the text ends in "Z" and times written here sort as text in time
// order.
QString nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Joins method, path and header value, so one key used on two endpoints makes two separate
// entries. The body is not part of it: the same key with another body still gets the first reply.
// Empty without the header, which switches the repeat check off for that request.
QString requestKey(const FakeRequest &request) {
    const QByteArray key = request.header("Idempotency-Key");
    if (key.isEmpty()) return {};
    return QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path + QLatin1Char(' ') +
           QString::fromLatin1(key);
}

} // namespace

// Built anew on each call. The url of an entry leads back to stickerImage, which reads the id from
// the file name, so "/api/v1/chat/stickers/3.png" draws sticker 3.
Json ComposerRoutes::stickers() {
    const auto sticker = [](int64_t id, const char *name, const char *category) {
        return Json{{"id", id},
                    {"name", name},
                    {"category", category},
                    {"url", "/api/v1/chat/stickers/" + std::to_string(id) + ".png"}};
    };
    return Json::array({sticker(1, "Thumbs up", "Reactions"), sticker(2, "Party", "Reactions"),
                        sticker(3, "Coffee", "Office"), sticker(4, "Deadline", "Office"),
                        sticker(5, "Rocket", "Launch"), sticker(6, "Wave", "")});
}

void ComposerRoutes::install(FakeWorkspaceServer &server, std::shared_ptr<ComposerRoutes> routes) {
    // Each closure copies the shared pointer, which keeps the object alive after the caller lets
    // go of it. Const handlers have a different member pointer type and so need the second binder.
    const auto bind = [routes](FakeReply (ComposerRoutes::*handler)(const FakeRequest &)) {
        return [routes, handler](const FakeRequest &request) { return ((*routes).*handler)(request); };
    };
    const auto bindConst = [routes](FakeReply (ComposerRoutes::*handler)(const FakeRequest &) const) {
        return [routes, handler](const FakeRequest &request) { return ((*routes).*handler)(request); };
    };
    // Over a shared store the message routes answer these three. As later routes win, installing
    // them here would take posts and typing notices away from that store's routes.
    if (!routes->_shared) {
        server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/messages"), bind(&ComposerRoutes::postMessage));
        server.route("POST", QStringLiteral("/api/v1/chat/messages/*/replies"), bind(&ComposerRoutes::postReply));
        server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/typing"), bind(&ComposerRoutes::typing));
    }
    server.route("PATCH", QStringLiteral("/api/v1/chat/messages/*"), bind(&ComposerRoutes::editMessage));
    server.route("GET", QStringLiteral("/api/v1/chat/stickers"), bindConst(&ComposerRoutes::stickerCatalogue));
    server.route("GET", QStringLiteral("/api/v1/chat/stickers/*"), bindConst(&ComposerRoutes::stickerImage));
    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/stickers"), bind(&ComposerRoutes::postSticker));
    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/polls"), bind(&ComposerRoutes::createPoll));
    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/scheduled"), bind(&ComposerRoutes::schedule));
    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/scheduled"),
                 bindConst(&ComposerRoutes::scheduledList));
    server.route("POST", QStringLiteral("/api/v1/chat/transcribe"), bind(&ComposerRoutes::transcribe));
    server.route("DELETE", QStringLiteral("/api/v1/chat/scheduled/*"), bind(&ComposerRoutes::cancelScheduled));
}

// The pointer leads into the map, so callers copy the reply at once, before anything can replace
// the entry. The user id is part of the lookup, so two users may send the same key without seeing
// each other's replies.
const FakeReply *ComposerRoutes::repeated(const FakeRequest &request, int64_t userId) const {
    const QString key = requestKey(request);
    if (key.isEmpty()) return nullptr;
    const auto found = _idempotent.find({userId, key});
    return found == _idempotent.end() ? nullptr : &found->second;
}

// Handlers call this with their 201 replies and not with refusals, so a refused request can be
// corrected and sent again under the same key.
FakeReply ComposerRoutes::remember(const FakeRequest &request, int64_t userId, FakeReply reply) {
    const QString key = requestKey(request);
    if (!key.isEmpty()) _idempotent[{userId, key}] = reply;
    return reply;
}

// Null also when there is no store, so callers can test the result alone and need not ask which
// mode they are in.
Json *ComposerRoutes::sharedMessage(int64_t messageId) const {
    if (!_shared) return nullptr;
    // The store lends read-only views of the messages it owns; an edit changes one in place.
    return const_cast<Json *>(_shared->find(messageId));
}

// Makes and keeps a message in either mode and returns a copy. A caller that adds fields
// afterwards, such as a parent, sticker or poll, must write the message back to _messages, and to
// the store's message if there is one.
Json ComposerRoutes::newMessage(const Json &user, int64_t conversationId, const Json &body, const QString &type) {
    const JsonValues values(body);
    if (_shared) {
        const Json added = _shared->add(conversationId, userIdOf(user), values.text("body"));
        Json *stored = sharedMessage(added.value("id", int64_t(0)));
        // Without a stored message to change, the added one is returned as it is: no type is set,
        // no copy kept and nothing announced.
        if (!stored) return added;
        (*stored)["type"] = type.toStdString();
        // Copied after the type is set, so the copy carries it, and before the announcement. The
        // id is the store's, not one from _nextId.
        _messages[added.value("id", int64_t(0))] = *stored;
        _shared->announce(added.value("id", int64_t(0)));
        return *stored;
    }
    // schedule draws from the same counter, so without a store a message and a scheduled message
    // do not share an id. Ids only grow, which makes map order the order of creation.
    const int64_t id = _nextId++;
    // Fields that do not apply are null rather than absent. client_ref is kept if it is text, and
    // quoted_id if it is at least 1, so a quoted_id of 0 becomes null. The parent stays null until
    // postReply fills it in.
    Json message{
        {"id", id},
        {"conversation_id", conversationId},
        {"parent_message_id", nullptr},
        {"type", type.toStdString()},
        {"body", values.textUtf8("body")},
        {"client_ref", values.value("client_ref").is_string() ? values.value("client_ref") : Json(nullptr)},
        {"author", {{"id", userIdOf(user)}, {"name", user["me"]["user"]["name"]}}},
        {"created_at", nowText().toStdString()},
        {"edited_at", nullptr},
        {"mention_people", mentionPeople(values.value("picked"))},
        {"attachments", values.list("attachments")},
        {"is_urgent", values.flag("urgent")},
        {"broadcast", values.flag("broadcast")},
        {"quoted_id", values.number("quoted_id") >= 1 ? Json(values.number("quoted_id")) : Json(nullptr)},
    };
    _messages[id] = message;
    return message;
}

FakeReply ComposerRoutes::postMessage(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    // Checked before validation and before any write, so a retry gets the first reply even if its
    // body would now be refused.
    if (const FakeReply *again = repeated(request, userIdOf(user))) return *again;
    const JsonValues body(request.json);
    // A message already taken under its client reference is answered again, not posted twice.
    const QString ref = body.text("client_ref");
    // An empty reference matches nothing, and the author must match too, so two users may use the
    // same reference. Unlike a reply kept under a key, this one shows the message as it stands
    // now, edits included, and its status is 200 because nothing was created.
    for (const auto &[id, message] : _messages) {
        if (!ref.isEmpty() && JsonValues(message).text("client_ref") == ref && message["author"]["id"] == userIdOf(user)) {
            return FakeReply::json({{"message", message}}, 200);
        }
    }
    // Text of blanks alone counts as empty, but an attachment is enough without text. Trimming is
    // for this test; the body is stored as sent.
    if (body.text("body").trimmed().isEmpty() && body.list("attachments").empty()) {
        return composerRefusal("validation_failed", "Write a message or attach a file.");
    }
    return remember(request, userIdOf(user),
                    FakeReply::json({{"message", newMessage(user, conversationId, request.json, QStringLiteral("text"))}},
                                    201));
}

FakeReply ComposerRoutes::postReply(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    // The path names the parent message, as in "/api/v1/chat/messages/9001/replies", and the
    // conversation is taken from that message. The parent must therefore be found before
    // membership can be checked.
    const auto parent = _messages.find(pathNumber(request.path, 2));
    if (parent == _messages.end()) return composerRefusal("not_found", "This message is no longer available.", 404);
    const int64_t conversationId = parent->second["conversation_id"].get<int64_t>();
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    if (const FakeReply *again = repeated(request, userIdOf(user))) return *again;
    // Inserting into a std::map leaves its iterators valid, so parent can still be read after
    // newMessage adds an entry.
    Json message = newMessage(user, conversationId, request.json, QStringLiteral("text"));
    message["parent_message_id"] = parent->first;
    // message is a copy, so without this the kept one would have no parent.
    _messages[message["id"].get<int64_t>()] = message;
    return remember(request, userIdOf(user), FakeReply::json({{"message", message}}, 201));
}

// Takes no request key: sending the same edit again creates nothing and just renews the edit time.
FakeReply ComposerRoutes::editMessage(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t messageId = pathNumber(request.path, 1);
    // The store's message wins over the copy kept here, which lets users edit messages that were
    // posted through the message routes.
    Json *sharedOne = sharedMessage(messageId);
    const auto found = _messages.find(messageId);
    if (!sharedOne && found == _messages.end()) {
        return composerRefusal("not_found", "This message is no longer available.", 404);
    }
    Json &message = sharedOne ? *sharedOne : found->second;
    // Comes before the text is checked, so another user's message gives 403 whatever the body
    // holds.
    if (message["author"]["id"] != userIdOf(user)) {
        return composerRefusal("forbidden", "You can only edit your own messages.", 403);
    }
    const JsonValues body(request.json);
    // Stricter than posting: an edit needs text even if the message has attachments.
    if (body.text("body").trimmed().isEmpty()) return composerRefusal("validation_failed", "Write a message.");
    message["body"] = body.textUtf8("body");
    message["edited_at"] = nowText().toStdString();
    // The list is replaced, not merged, so an edit sent without "picked" clears the mentions.
    message["mention_people"] = mentionPeople(body.value("picked"));
    return FakeReply::json({{"message", message}});
}

FakeReply ComposerRoutes::typing(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    // A conversation's first notice starts from 0. The count covers all its members together and
    // is read through typingNotices.
    ++_typing[conversationId];
    return FakeReply::empty(204);
}

FakeReply ComposerRoutes::stickerCatalogue(const FakeRequest &request) const {
    if (_workspace->userOf(request).is_null()) return TestWorkspace::unauthenticated();
    return FakeReply::json({{"stickers", stickers()}});
}

FakeReply ComposerRoutes::stickerImage(const FakeRequest &request) const {
    const QString name = request.path.section(QLatin1Char('/'), -1);
    bool ok = false;
    const int id = name.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    // Both tests are needed: "x.png" fails as a number and "3.gif" by its ending. The number is
    // not looked up in the catalogue.
    if (!ok || !name.endsWith(QLatin1String(".png"))) return composerRefusal("not_found", "No such sticker.", 404);
    // A coloured disc with the sticker's number: enough to tell them apart by eye.
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be filled before drawing; transparent
    // leaves the corners around the disc clear.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Steps of 57 degrees keep neighbours apart: ids 1 to 6 get hues 57, 114, 171, 228, 285 and
    // 342. The remainder wraps later ones, so 7 gives 399 and then 39.
    painter.setBrush(QColor::fromHsv((id * 57) % 360, 160, 230));
    painter.setPen(Qt::NoPen);
    // A margin of 4 on both sides of the 88 pixel disc makes up the 96 of the image.
    painter.drawEllipse(QRectF(4, 4, 88, 88));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 96, 96), Qt::AlignCenter, QString::number(id));
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "PNG");
    return FakeReply::text(bytes, 200, "image/png");
}

FakeReply ComposerRoutes::postSticker(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    if (const FakeReply *again = repeated(request, userIdOf(user))) return *again;
    const int64_t stickerId = JsonValues(request.json).number("sticker_id");
    // The whole catalogue entry goes into the message, so a reader can show the sticker without
    // fetching the catalogue. An unknown id falls out of the loop to the refusal, and no message
    // is made.
    for (const Json &sticker : stickers()) {
        if (sticker["id"] != stickerId) continue;
        Json message = newMessage(user, conversationId, Json::object(), QStringLiteral("sticker"));
        message["sticker"] = sticker;
        _messages[message["id"].get<int64_t>()] = message;
        // Over a shared store the message lives in two places and both need the sticker. Without
        // one the pointer is null and the line above is enough.
        if (Json *stored = sharedMessage(message["id"].get<int64_t>())) (*stored)["sticker"] = sticker;
        return remember(request, userIdOf(user), FakeReply::json({{"message", message}}, 201));
    }
    return composerRefusal("validation_failed", "This sticker is no longer available.");
}

FakeReply ComposerRoutes::createPoll(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    if (const FakeReply *again = repeated(request, userIdOf(user))) return *again;
    const JsonValues body(request.json);
    // Anything but an array counts as no options, which the size test below refuses.
    const Json options = body.value("options").is_array() ? body.value("options") : Json::array();
    bool allText = true;
    // The type is tested before the text is read, since get would throw on a number or null. One
    // failure keeps allText false for the rest.
    for (const Json &option : options) allText = allText && option.is_string() && !option.get<std::string>().empty();
    // Both bounds are allowed, so 2 and 10 options pass while 1 and 11 are refused. This runs
    // before newMessage, so a refused poll leaves no message behind.
    if (body.text("question").trimmed().isEmpty() || options.size() < 2 || options.size() > 10 || !allText) {
        return composerRefusal("validation_failed", "Enter a question and between 2 and 10 options.");
    }
    Json message = newMessage(user, conversationId, Json::object(), QStringLiteral("poll"));
    Json choices = Json::array();
    int64_t optionId = 1;
    // Option ids start at 1 in every poll and follow the order sent: "Tea", "Coffee" become 1 and
    // 2, with 0 votes each.
    for (const Json &option : options) choices.push_back({{"id", optionId++}, {"text", option}, {"votes", 0}});
    // The poll takes the id of its message. polls relies on this to find the conversation, which
    // the poll itself does not record.
    const Json poll{{"id", message["id"]},
                    {"question", body.textUtf8("question")},
                    {"options", std::move(choices)},
                    {"multiple", body.flag("multiple")},
                    {"closed", false}};
    message["poll"] = poll;
    _messages[message["id"].get<int64_t>()] = message;
    if (Json *stored = sharedMessage(message["id"].get<int64_t>())) (*stored)["poll"] = poll;
    _polls[message["id"].get<int64_t>()] = poll;
    return remember(request, userIdOf(user), FakeReply::json({{"message", message}, {"poll", poll}}, 201));
}

FakeReply ComposerRoutes::schedule(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    if (const FakeReply *again = repeated(request, userIdOf(user))) return *again;
    const JsonValues body(request.json);
    const QDateTime at = QDateTime::fromString(body.text("scheduled_at"), Qt::ISODateWithMs);
    // Unreadable text gives an invalid time and is refused along with the past and the present
    // instant. The comparison is between instants, so an offset in the text is taken into account.
    if (!at.isValid() || at <= QDateTime::currentDateTimeUtc()) {
        return composerRefusal("validation_failed", "Choose a time in the future.");
    }
    if (body.text("body").trimmed().isEmpty() && body.list("attachments").empty()) {
        return composerRefusal("validation_failed", "Write a message or attach a file.");
    }
    const int64_t id = _nextId++;
    // The time is stored in UTC whatever offset was sent: 10:00 at +02:00 is kept as 08:00 with
    // "Z". The entry stays in _scheduled until cancelScheduled removes it.
    const Json scheduled{{"id", id},
                         {"conversation_id", conversationId},
                         {"body", body.textUtf8("body")},
                         {"attachments", body.list("attachments")},
                         {"mention_people", mentionPeople(body.value("picked"))},
                         {"scheduled_at", at.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                         {"author", {{"id", userIdOf(user)}, {"name", user["me"]["user"]["name"]}}}};
    _scheduled[id] = scheduled;
    return remember(request, userIdOf(user), FakeReply::json({{"scheduled_message", scheduled}}, 201));
}

FakeReply ComposerRoutes::scheduledList(const FakeRequest &request) const {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const int64_t conversationId = pathNumber(request.path, 2);
    if (!isMember(userIdOf(user), conversationId)) return unknownConversation();
    Json list = Json::array();
    Json previews = Json::array();
    // Members see their own scheduled messages and not those of others. The order is that of
    // creation, by id, not of the scheduled times.
    for (const auto &[id, scheduled] : _scheduled) {
        if (scheduled["conversation_id"] == conversationId && scheduled["author"]["id"] == userIdOf(user)) {
            list.push_back(scheduled);
            previews.push_back({{"id", id}, {"preview", scheduled["body"]}, {"scheduled_at", scheduled["scheduled_at"]}});
        }
    }
    // "scheduled" is what the scheduled messages panel lists.
    return FakeReply::json({{"scheduled_messages", std::move(list)}, {"scheduled", std::move(previews)}});
}

FakeReply ComposerRoutes::cancelScheduled(const FakeRequest &request) {
    const Json user = _workspace->userOf(request);
    if (user.is_null()) return TestWorkspace::unauthenticated();
    const auto found = _scheduled.find(pathNumber(request.path, 1));
    // Another user's entry gets the same 404 as a missing one, where editMessage would say 403.
    // The end test must come first, because the second half reads through the iterator.
    if (found == _scheduled.end() || found->second["author"]["id"] != userIdOf(user)) {
        return composerRefusal("not_found", "This scheduled message is no longer available.", 404);
    }
    _scheduled.erase(found);
    return FakeReply::empty(204);
}

FakeReply ComposerRoutes::transcribe(const FakeRequest &request) {
    if (_workspace->userOf(request).is_null()) return TestWorkspace::unauthenticated();
    // Looks for the multipart field name in the raw body without parsing the parts. The recording
    // is not read, and the text returned is fixed.
    if (!request.body.contains("name=\"audio\"")) {
        return composerRefusal("validation_failed", "Attach the recording as \"audio\".");
    }
    return FakeReply::json({{"text", "This is a transcribed voice note."}});
}

// Over a shared store the installed routes put just stickers and polls in _messages, so plain
// messages are to be looked up in the store instead.
Json ComposerRoutes::messages(int64_t conversationId) const {
    Json list = Json::array();
    for (const auto &[id, message] : _messages) {
        if (message["conversation_id"] == conversationId) list.push_back(message);
    }
    return list;
}

Json ComposerRoutes::polls(int64_t conversationId) const {
    Json list = Json::array();
    for (const auto &[id, poll] : _polls) {
        // Joins on the shared id to learn the conversation; a poll without a kept message is left
        // out.
        const auto message = _messages.find(id);
        if (message != _messages.end() && message->second["conversation_id"] == conversationId) list.push_back(poll);
    }
    return list;
}

// Covers all authors, unlike scheduledList, which answers for the signed-in user.
Json ComposerRoutes::scheduled(int64_t conversationId) const {
    Json list = Json::array();
    for (const auto &[id, scheduled] : _scheduled) {
        if (scheduled["conversation_id"] == conversationId) list.push_back(scheduled);
    }
    return list;
}

int ComposerRoutes::typingNotices(int64_t conversationId) const {
    // find adds no entry for a conversation that was merely asked about, and works on a const map
    // where operator[] would not compile.
    const auto found = _typing.find(conversationId);
    return found == _typing.end() ? 0 : found->second;
}

namespace composer_routes {

// The routes are the sole owners of the object made here. With a null store it would run on its
// own messages and install the posting and typing routes as well.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace,
             std::shared_ptr<message_routes::MessageStore> messages) {
    ComposerRoutes::install(server, std::make_shared<ComposerRoutes>(workspace, std::move(messages)));
}

} // namespace composer_routes
