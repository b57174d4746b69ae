/*
 * Turns each calendar request into a path, a query or JSON body, and one call on the account's
 * client. Reads await the client directly; writes pack a BusinessWriteOptions and await run() on
 * the caller's BusinessWrite, which has to stay alive for the call. Saves and removals of an
 * existing event first ask calendar::eventScope for the scope keys. Some calls hand back the whole
 * reply, others only the one member their caller needs. Apart from the write, the coroutines take
 * their arguments by value, so these survive a suspension.
 */
#include "core/calendar/calendar_api.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_records.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {

constexpr auto kRespondRefusal = "Choose Yes, Maybe or No.";

// Only for paths without parameters: query() puts kMeetingsPath in front itself, so an event path
// given to it would carry the prefix twice.
QString eventPath(int64_t id) {
    return QLatin1String(calendar_api::kMeetingsPath) + QLatin1Char('/') + QString::number(id);
}

QString formEncoded(const QString &text) {
    // Only the unreserved characters stay; a space is "+" in a form.
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // Replacing after the encoding cannot touch the text's own characters: a typed + is already
    // %2B and a typed % is %25, so "a b+c" goes from a%20b%2Bc to a+b%2Bc.
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

QString textOf(const Json &value) { return json::toQString(json::textForm(value)); }

} // namespace

namespace calendar_api {

// The conversion has to come before the formatting: it shifts the clock to UTC and is what makes
// the text end in Z. 14:30 in a zone two hours ahead becomes 12:30:00.000Z.
QString utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODateWithMs); }

} // namespace calendar_api

QString CalendarApi::query(const QString &subPath, const calendar_api::Parameters &parameters) {
    QStringList parts;
    for (const auto &[key, value] : parameters) {
        parts.append(value.isEmpty() ? formEncoded(key) : formEncoded(key) + QLatin1Char('=') + formEncoded(value));
    }
    return QLatin1String(calendar_api::kMeetingsPath) + subPath + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

QCoro::Task<Json> CalendarApi::list(QDateTime from, QDateTime to) {
    const calendar_api::Parameters parameters{{QStringLiteral("from"), calendar_api::utcText(from)},
                                              {QStringLiteral("to"), calendar_api::utcText(to)}};
    co_return co_await _client.request(query(QString(), parameters));
}

QCoro::Task<Json> CalendarApi::calendars() {
    co_return co_await _client.request(QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/calendars/manage"));
}

QCoro::Task<Json> CalendarApi::writableCalendars() {
    const Json reply = co_await _client.request(QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/calendars"));
    co_return JsonValues(reply).list("calendars");
}

QCoro::Task<Json> CalendarApi::detail(int64_t id) {
    const Json reply = co_await _client.request(eventPath(id));
    co_return JsonValues(reply).obj("event");
}

QCoro::Task<Json> CalendarApi::save(BusinessWrite &write, Json body, std::optional<Json> event, QString scope) {
    Json payload = api::object(body);
    QString path = QLatin1String(calendar_api::kMeetingsPath);
    QString method = QStringLiteral("POST");
    if (event) {
        // Made before anything is sent: an unidentified occurrence never reaches the server.
        const Json scopeKeys = calendar::eventScope(*event, scope);
        for (const auto &[key, value] : scopeKeys.items()) payload[key] = value;
        path = eventPath(JsonValues(*event).number("id"));
        method = QStringLiteral("PUT");
    }
    BusinessWriteOptions options{.method = method, .body = std::move(payload)};
    co_return co_await write.run(_client, path, std::move(options));
}

QCoro::Task<Json> CalendarApi::remove(BusinessWrite &write, Json event, QString scope, bool cancel) {
    // Taken before either branch, so an occurrence that cannot be identified is neither cancelled
    // nor deleted.
    const Json scopeKeys = calendar::eventScope(event, scope);
    const int64_t id = JsonValues(event).number("id");
    if (cancel) {
        BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = scopeKeys};
        co_return co_await write.run(_client, eventPath(id) + QStringLiteral("/cancel"), std::move(options));
    }
    calendar_api::Parameters parameters;
    // Query parameters are text, so each key's JSON value is turned into its text form; query()
    // then writes an empty one as its key alone.
    for (const auto &[key, value] : scopeKeys.items()) parameters.emplace_back(json::toQString(key), textOf(value));
    BusinessWriteOptions options{.method = QStringLiteral("DELETE"), .body = Json::object()};
    co_return co_await write.run(_client, query(QLatin1Char('/') + QString::number(id), parameters), std::move(options));
}

// The answer is matched exactly, so "Accepted" is refused. The refusal is thrown inside the
// coroutine, so the caller meets it when awaiting the task rather than at the call, and nothing
// was sent by then.
QCoro::Task<Json> CalendarApi::respond(BusinessWrite &write, int64_t id, QString response) {
    static const QSet<QString> answers{QStringLiteral("accepted"), QStringLiteral("tentative"), QStringLiteral("declined")};
    if (!answers.contains(response)) throw FormatException(QString::fromUtf8(kRespondRefusal));
    Json body = Json::object();
    body["response"] = response.toStdString();
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    co_return co_await write.run(_client, eventPath(id) + QStringLiteral("/respond"), std::move(options));
}

QCoro::Task<Json> CalendarApi::join(BusinessWrite &write, int64_t eventId) {
    BusinessWriteOptions options;
    const Json reply = co_await write.run(_client, eventPath(eventId) + QStringLiteral("/join"), std::move(options));
    co_return JsonValues(reply).obj("join");
}

QCoro::Task<Json> CalendarApi::meetNow(BusinessWrite &write) {
    Json body = Json::object();
    body["title"] = "Instant meeting";
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    co_return co_await write.run(_client, QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/meet-now"),
                                 std::move(options));
}

QCoro::Task<Json> CalendarApi::setVisibility(BusinessWrite &write, int64_t calendarId, bool hidden) {
    Json body = Json::object();
    // The wanted state is sent, not a flip, so repeating the request asks for the same thing.
    body["hidden"] = hidden;
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    const QString path = QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/calendars/") +
                         QString::number(calendarId) + QStringLiteral("/visibility");
    co_return co_await write.run(_client, path, std::move(options));
}

// With an empty text the path ends in /users?q, since query() drops the = of an empty value.
QCoro::Task<Json> CalendarApi::users(QString text) {
    const calendar_api::Parameters parameters{{QStringLiteral("q"), text}};
    const Json reply = co_await _client.request(query(QStringLiteral("/users"), parameters));
    co_return JsonValues(reply).list("users");
}

QCoro::Task<Json> CalendarApi::rooms(QDateTime from, QDateTime to, std::optional<int64_t> capacity,
                                     std::optional<int64_t> ignoreEventId) {
    calendar_api::Parameters parameters{{QStringLiteral("from"), calendar_api::utcText(from)},
                                        {QStringLiteral("to"), calendar_api::utcText(to)}};
    // Presence is tested, not the value: a capacity of 0 is sent as capacity=0, while an absent
    // one leaves the key out of the query.
    if (ignoreEventId) parameters.emplace_back(QStringLiteral("ignore_event_id"), QString::number(*ignoreEventId));
    if (capacity) parameters.emplace_back(QStringLiteral("capacity"), QString::number(*capacity));
    co_return co_await _client.request(query(QStringLiteral("/rooms/availability"), parameters));
}
