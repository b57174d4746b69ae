/*
 * Turns flat payload maps into destinations, web addresses and deduplication keys.
 * NotificationTarget::parse collects candidates from activityDestination, requesterDestination and
 * approvalRoute, settles which one wins, and only then fills the target's fields. data() and key()
 * read just those fields, so what parse leaves empty decides the type that is written and the
 * shape of the key. The alert key functions parse the payload first, then single out one alert by
 * its number, another identifying field or its text. What stays between calls is constant: name
 * lists and compiled patterns, built on first use.
 */
#include "core/account/notification_target.h"

#include "core/base/api.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>
#include <array>

namespace {

// The applications an "activity" payload may name.
const QStringList &activityApps() {
    static const QStringList apps{
        QStringLiteral("increments"), QStringLiteral("bonuses"),     QStringLiteral("manpower"),
        QStringLiteral("info-changes"), QStringLiteral("attendance"), QStringLiteral("agreements"),
        QStringLiteral("activity"),   QStringLiteral("mail"),        QStringLiteral("moments"),
        QStringLiteral("discussions"), QStringLiteral("projects"),   QStringLiteral("project-task"),
        QStringLiteral("payslips"),   QStringLiteral("benefits"),    QStringLiteral("warnings"),
        QStringLiteral("learning"),   QStringLiteral("shifts"),      QStringLiteral("contracts"),
        QStringLiteral("appraisals"), QStringLiteral("calendar"),
    };
    return apps;
}

// The employee request areas, which lead to the requester's own record rather than to an approval.
const QStringList &requesterApps() {
    static const QStringList apps{QStringLiteral("increments"), QStringLiteral("bonuses"),
                                  QStringLiteral("manpower"), QStringLiteral("info-changes")};
    return apps;
}

// The types an "approval" payload may name; parse treats any other as the plain inbox. Types found
// by approvalRoute are not checked against this list, yet data() writes them out as
// "approval_type" and the next parse does check them. A type added to the segments table there
// must therefore be added here too, or it is lost on the way back.
const QStringList &approvalTypes() {
    static const QStringList types{QStringLiteral("leave"),          QStringLiteral("expense_claim"),
                                   QStringLiteral("increment"),      QStringLiteral("bonus"),
                                   QStringLiteral("purchase_request"), QStringLiteral("purchase_order")};
    return types;
}

// A payload number counts only from 1 up.
std::optional<int64_t> given(const JsonValues &values, std::string_view key) {
    const int64_t value = values.number(key);
    if (value < 1) return std::nullopt;
    return value;
}

// The whole text has to be a slug: "general-2" passes, while "a/b" and an empty text give none.
std::optional<QString> boardOf(const JsonValues &values) {
    static const QRegularExpression slug(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]+")));
    const QString board = values.text("board");
    if (!slug.match(board).hasMatch()) return std::nullopt;
    return board;
}

// The path of a link as the workspace's web site wrote it (percent-encoding kept); empty when the
// text does not parse as a link.
QString linkPath(const QUrl &url) { return url.isValid() ? url.path(QUrl::FullyEncoded) : QString(); }

// Reads a captured number. An optional group that took no part in a match arrives here as empty
// text and gives none, as does "0".
std::optional<int64_t> digits(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    const int64_t value = api::parseInteger(text.toStdString());
    if (value < 1) return std::nullopt;
    return value;
}

// The application an "erp_notification" link leads to; every link leads somewhere.
notification_target::ActivityDestination linkDestination(const QString &link) {
    using notification_target::ActivityDestination;
    const QUrl url(link, QUrl::TolerantMode);
    const QString path = linkPath(url);

    // The closing (?:/|\z) makes the name a whole path segment, so "/me/bonus-requests-old" does
    // not match. "/me/bonus-requests/7/history" gives 7, but with "/me/bonus-requests/7x" the
    // optional number is given up and the link leads to the area without a record.
    static const QRegularExpression requests(QStringLiteral(
        "^/me/(increment-requests|bonus-requests|manpower-requests|info-changes)(?:/([0-9]+))?(?:/|\\z)"));
    if (const auto match = requests.match(path); match.hasMatch()) {
        static const QHash<QString, QString> apps{{QStringLiteral("increment-requests"), QStringLiteral("increments")},
                                                  {QStringLiteral("bonus-requests"), QStringLiteral("bonuses")},
                                                  {QStringLiteral("manpower-requests"), QStringLiteral("manpower")},
                                                  {QStringLiteral("info-changes"), QStringLiteral("info-changes")}};
        return {apps.value(match.captured(1)), std::nullopt, digits(match.captured(2))};
    }

    static const QRegularExpression project(QStringLiteral("^/projects/([0-9]+)(?:/|\\z)"));
    if (const auto match = project.match(path); match.hasMatch()) {
        // A task in the query is more specific than the project in the path: "/projects/5?task=42"
        // leads to project-task 42, while a missing, empty or zero task falls back to project 5.
        const QString task = QUrlQuery(url).queryItemValue(QStringLiteral("task"), QUrl::FullyDecoded);
        if (const auto taskId = digits(task)) return {QStringLiteral("project-task"), std::nullopt, taskId};
        return {QStringLiteral("projects"), std::nullopt, digits(match.captured(1))};
    }

    static const QRegularExpression payslips(QStringLiteral("^/(?:payroll|me)/payslips(?:/|\\z)"));
    if (payslips.match(path).hasMatch()) return {QStringLiteral("payslips"), std::nullopt, std::nullopt};

    // Must run before the ownRecords loop, which also accepts these two names but drops the
    // number. "/me/agreements/9" keeps record 9 here; plain "/me/agreements" falls through to the
    // loop.
    static const QRegularExpression documents(QStringLiteral("^/me/(agreements|appraisals)/([0-9]+)(?:/|\\z)"));
    if (const auto match = documents.match(path); match.hasMatch()) {
        return {match.captured(1), std::nullopt, digits(match.captured(2))};
    }

    static const std::array<QString, 8> ownRecords{
        QStringLiteral("attendance"), QStringLiteral("agreements"), QStringLiteral("benefits"),
        QStringLiteral("warnings"),   QStringLiteral("learning"),   QStringLiteral("shifts"),
        QStringLiteral("contracts"),  QStringLiteral("appraisals")};
    for (const QString &name : ownRecords) {
        // The name goes into the pattern unescaped, so entries of ownRecords must not contain
        // characters special to regular expressions.
        const QRegularExpression pattern(QStringLiteral("^/me/") + name + QStringLiteral("(?:/|\\z)"));
        if (pattern.match(path).hasMatch()) return {name, std::nullopt, std::nullopt};
    }

    static const QRegularExpression event(QStringLiteral("^/calendar/events/([0-9]+)(?:/|\\z)"));
    if (const auto match = event.match(path); match.hasMatch()) {
        return {QStringLiteral("calendar"), std::nullopt, digits(match.captured(1))};
    }

    // Also reached by links that do not parse, since their path is empty and none of the patterns
    // accepts it.
    return {QStringLiteral("activity"), std::nullopt, std::nullopt};
}

QString joined(const QStringList &parts) { return parts.join(QLatin1Char(':')); }

// Writes an absent number as 0. Ids taken from payloads and links start at 1, so the two cannot be
// confused in a key.
QString numberText(const std::optional<int64_t> &value) { return QString::number(value.value_or(0)); }

} // namespace

namespace notification_target {

// Matches only the path, so host, query and fragment have no say. The first entry of the segments
// table that matches decides the type.
std::optional<ApprovalRoute> approvalRoute(const QString &link) {
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);

    // Anchored to the whole path: "/approvals" and "/approvals/" are the inbox, but
    // "/approvals/expense-claims/31" goes on to the table below.
    static const QRegularExpression inbox(QRegularExpression::anchoredPattern(QStringLiteral("/approvals/?")));
    if (inbox.match(path).hasMatch()) return ApprovalRoute{};

    struct Segment {
        const char *segment;
        const char *type;
    };
    static const std::array<Segment, 6> segments{{
        {"expense-claims", "expense_claim"},
        {"increment-requests", "increment"},
        {"bonus-requests", "bonus"},
        {"purchase-requests", "purchase_request"},
        {"purchase-orders", "purchase_order"},
        {"hr/leave", "leave"},
    }};
    // Made once: every notification of a page is asked, and compiling a pattern costs far more
    // than matching it.
    static const std::array<QRegularExpression, segments.size()> patterns = [] {
        std::array<QRegularExpression, segments.size()> made;
        for (size_t i = 0; i < segments.size(); ++i) {
            // The segment may stand at any depth and "requests/" may precede the number:
            // "/approvals/expense-claims/requests/31" gives expense_claim 31. This also accepts an
            // employee's own link such as "/me/increment-requests/4", which is why parse looks for
            // a requester before asking for a route.
            made[i] = QRegularExpression(QStringLiteral("(?:^|/)") + QLatin1String(segments[i].segment) +
                                         QStringLiteral("(?:/(?:requests/)?([0-9]+))?(?:/|\\z)"));
        }
        return made;
    }();
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto match = patterns[i].match(path);
        if (!match.hasMatch()) continue;
        return ApprovalRoute{digits(match.captured(1)), QLatin1String(segments[i].type)};
    }
    return std::nullopt;
}

std::optional<RequesterDestination> requesterDestination(const Json &payload) {
    const JsonValues values(payload);
    // A "requester_app" that is present and not null is final: if it names no request area the
    // result is none, even when "app" would have named one.
    const QString app = values.value("requester_app").is_null() ? values.text("app") : values.text("requester_app");
    const auto recordId = given(values, "record_id");
    if (!requesterApps().contains(app) || !recordId) return std::nullopt;
    return RequesterDestination{app, *recordId};
}

std::optional<ActivityDestination> activityDestination(const Json &payload) {
    const JsonValues values(payload);
    const QString type = values.text("type");
    if (type == QLatin1String("activity")) {
        const QString app = values.text("app");
        // An unknown application is not an error; it becomes the general "activity" entry and
        // keeps its board and record.
        return ActivityDestination{activityApps().contains(app) ? app : QStringLiteral("activity"), boardOf(values),
                                   given(values, "record_id")};
    }
    if (type == QLatin1String("mail")) {
        return ActivityDestination{QStringLiteral("mail"), std::nullopt, given(values, "message_id")};
    }
    if (type == QLatin1String("moment") || type == QLatin1String("moment_comment")) {
        return ActivityDestination{QStringLiteral("moments"), std::nullopt, given(values, "moment_id")};
    }
    if (type == QLatin1String("discussion_post") || type == QLatin1String("discussion_reply")) {
        return ActivityDestination{QStringLiteral("discussions"), boardOf(values), given(values, "post_id")};
    }
    if (type == QLatin1String("erp_notification")) {
        // Explicit payload keys come before the link, which is read only when they do not name
        // both a request area and a record.
        if (const auto requester = requesterDestination(payload)) {
            return ActivityDestination{requester->app, std::nullopt, requester->recordId};
        }
        return linkDestination(values.text("url"));
    }
    // Other types, among them "approval" and "calendar.reminder", have no application destination;
    // parse handles them itself.
    return std::nullopt;
}

std::optional<QUrl> activityWebUri(const QString &webAddress, const QString &link) {
    // Supplies the scheme, host and port of the result. Its own path is replaced, not extended, by
    // that of the link.
    QUrl web(webAddress, QUrl::StrictMode);
    const QUrl target(link.trimmed(), QUrl::StrictMode);
    if (!web.isValid() || !target.isValid()) return std::nullopt;
    const QString webScheme = web.scheme().toLower();
    if (webScheme != QLatin1String("http") && webScheme != QLatin1String("https")) return std::nullopt;
    const QString linkScheme = target.scheme().toLower();
    // A link without a scheme is accepted, because only its path, query and fragment are taken
    // over.
    if (!linkScheme.isEmpty() && linkScheme != QLatin1String("http") && linkScheme != QLatin1String("https")) {
        return std::nullopt;
    }
    const QString path = target.path(QUrl::FullyEncoded);
    // A relative path such as "projects/5" is refused, since there is no base to resolve it
    // against.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !target.userInfo().isEmpty()) return std::nullopt;

    // The encoded path is set in TolerantMode so that existing escapes survive: "%2F" stays "%2F"
    // and is not encoded a second time.
    web.setPath(path, QUrl::TolerantMode);
    if (target.hasQuery()) web.setQuery(target.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (target.hasFragment()) web.setFragment(target.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return web;
}

std::optional<QString> approvalAlertEventKey(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    if (!target || !target->approval()) return std::nullopt;
    const JsonValues values(payload);
    if (values.text("type") == QLatin1String("erp_notification")) {
        // In an "erp_notification" payload "id" numbers the notification itself, so it identifies
        // the alert without the fields below.
        if (const auto id = given(values, "id")) return target->key() + QStringLiteral(":erp:") + QString::number(*id);
    }
    // The first field with a value wins, so the order is part of the key. The field's name goes in
    // as well, which keeps notification_id 5 apart from alert_id 5.
    for (const char *name : {"notification_id", "alert_id", "message_id", "sent_at"}) {
        const QString value = values.text(name);
        if (!value.isEmpty()) return joined({target->key(), QLatin1String(name), value});
    }
    // Last resort: the text itself identifies the alert. The null character between the parts
    // keeps, for instance, an empty status with a title distinct from the same words as a status
    // with no title.
    const QString content = QStringList{values.text("event"), values.text("status"), values.text("title"),
                                        values.text("body")}
                                .join(QChar(0));
    // Four empty parts leave just the three separators, so count and size are both 3 and there is
    // nothing to tell alerts apart by. A title of "A" makes the size 4 and passes.
    if (content.count(QChar(0)) == content.size()) return std::nullopt;
    return target->key() + QStringLiteral(":content:") + content;
}

std::optional<QString> activityAlertEventKey(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    if (!target || (!target->approval() && !target->app())) return std::nullopt;
    // A numbered notification is keyed by account and number alone, not by destination. An
    // "erp_notification" with id 9 and the payload data() makes of it, which carries
    // notification_id 9, therefore get the same key.
    if (target->notificationId()) {
        return joined({target->workspaceId(), QString::number(target->toUserId()), QStringLiteral("erp"),
                       QString::number(*target->notificationId())});
    }
    if (target->approval()) return approvalAlertEventKey(payload);
    const JsonValues values(payload);
    // Empty fields keep their place between the colons, so a value cannot slip into its
    // neighbour's position.
    return joined({target->key(), values.text("notification_id"), values.text("sent_at"), values.text("title"),
                   values.text("body")});
}

} // namespace notification_target

// Works out all candidates first, rejects payloads without an account or a destination, then fills
// the target. A requester beats an approval route, and a route beats the destination's
// application.
std::optional<NotificationTarget> NotificationTarget::parse(const Json &payload) {
    using namespace notification_target;
    const JsonValues values(payload);
    const QString workspaceId = values.text("workspace_id");
    const QString type = values.text("type");
    const int64_t toUserId = values.number("to_user_id");
    const int64_t conversationId = values.number("conversation_id");
    const auto destination = activityDestination(payload);

    // A request area reached through an application link still leads to the requester's record.
    struct Requester {
        QString app;
        std::optional<int64_t> recordId;
    };
    std::optional<Requester> requester;
    if (const auto own = requesterDestination(payload)) {
        requester = Requester{own->app, own->recordId};
    } else if (destination && requesterApps().contains(destination->app)) {
        // Unlike the branch above, this one may lack a record: the link "/me/bonus-requests" gives
        // the bonuses area with no record id.
        requester = Requester{destination->app, destination->recordId};
    }

    std::optional<ApprovalRoute> route;
    // Without this check an employee's link to their own increment request would open as an
    // approval, because approvalRoute accepts the same path segment.
    if (!requester) {
        if (type == QLatin1String("approval")) {
            const QString approvalType = values.text("approval_type");
            route = ApprovalRoute{given(values, "id"),
                                  approvalTypes().contains(approvalType) ? std::optional(approvalType) : std::nullopt};
        } else if (type == QLatin1String("erp_notification")) {
            route = approvalRoute(values.text("url"));
        }
    }

    // A reminder without a usable event id does not count as one and needs another destination to
    // survive the check below.
    const bool reminder = type == QLatin1String("calendar.reminder") && given(values, "event_id").has_value();
    if (workspaceId.isEmpty() || toUserId < 1) return std::nullopt;
    if (!reminder && !route && !requester && !destination && conversationId < 1) return std::nullopt;

    NotificationTarget target;
    target._workspaceId = workspaceId;
    target._toUserId = toUserId;
    // Chat is the fallback, so a conversation id sent along with a reminder, route or destination
    // is dropped. Negative ids become 0, the value for none.
    target._conversationId = (reminder || route || destination) ? 0 : std::max<int64_t>(conversationId, 0);
    if (requester) {
        // With a route, the application stays unset. A link to "/approvals" also yields the
        // destination "activity", and setting it here would make the target both an approval and
        // an application.
        target._app = requester->app;
    } else if (destination && !route) {
        target._app = destination->app;
    }
    target._recordId = requester ? requester->recordId : std::nullopt;
    if (!target._recordId && destination) target._recordId = destination->recordId;
    if (destination) target._board = destination->board;
    if (route) {
        target._approval = true;
        target._approvalType = route->type;
        // A number means nothing without its type: an "approval" payload with id 12 and an unknown
        // type leads to the inbox, and its key ends in "approval:inbox:0".
        if (route->type) target._id = route->id;
    }
    // "id" has two meanings: the notification's number in an "erp_notification" payload, the
    // request's number in an "approval" one.
    target._notificationId =
        type == QLatin1String("erp_notification") ? given(values, "id") : given(values, "notification_id");
    if (type == QLatin1String("erp_notification") || type == QLatin1String("activity")) target._url = values.text("url");
    if (reminder) {
        target._eventId = given(values, "event_id");
        const QString occurrence = values.text("occurrence_start");
        if (!occurrence.isEmpty()) target._occurrenceStart = occurrence;
    }
    // These keys belong to chat only here; a "mail" payload's "message_id", for example, has
    // already been taken as the record id.
    if (!reminder && !route && !destination) {
        target._messageId = given(values, "message_id");
        target._parentMessageId = given(values, "parent_message_id");
        target._callId = given(values, "call_id");
    }
    return target;
}

Json NotificationTarget::data() const {
    Json payload = Json::object();
    // Absent values leave their key out altogether instead of writing null.
    const auto put = [&payload](const char *key, const auto &value) {
        if (value) payload[key] = *value;
    };
    const auto putText = [&payload](const char *key, const std::optional<QString> &value) {
        if (value) payload[key] = value->toStdString();
    };
    payload["workspace_id"] = _workspaceId.toStdString();
    payload["to_user_id"] = _toUserId;
    if (_conversationId > 0) payload["conversation_id"] = _conversationId;
    put("notification_id", _notificationId);
    // "erp_notification" is not written back. One with id 9 and the link "/projects/5" becomes
    // type "activity", app "projects", record_id 5 and notification_id 9, so its link need not be
    // interpreted again. A plain chat target gets no type.
    if (_eventId) {
        payload["type"] = "calendar.reminder";
    } else if (_approval) {
        payload["type"] = "approval";
    } else if (_app) {
        payload["type"] = "activity";
    }
    putText("app", _app);
    put("record_id", _recordId);
    putText("board", _board);
    putText("url", _url);
    putText("approval_type", _approvalType);
    put("id", _id);
    put("event_id", _eventId);
    putText("occurrence_start", _occurrenceStart);
    put("message_id", _messageId);
    put("parent_message_id", _parentMessageId);
    put("call_id", _callId);
    return payload;
}

// The account comes first, so equal destinations of two accounts never share a key. Project 5 of
// user 7 in workspace "w1" gives "w1:7:activity:projects:5:", ending in an empty board;
// conversation 40 gives "w1:7:40:0:0:0".
QString NotificationTarget::key() const {
    const QString user = QString::number(_toUserId);
    if (_approval) {
        return joined({_workspaceId, user, QStringLiteral("approval"), _approvalType.value_or(QStringLiteral("inbox")),
                       numberText(_id)});
    }
    if (_app) {
        return joined({_workspaceId, user, QStringLiteral("activity"), *_app, numberText(_recordId),
                       _board.value_or(QString())});
    }
    if (_eventId) {
        return joined({_workspaceId, user, QStringLiteral("calendar"), numberText(_eventId),
                       _occurrenceStart.value_or(QString())});
    }
    return joined({_workspaceId, user, QString::number(_conversationId), numberText(_messageId),
                   numberText(_parentMessageId), numberText(_callId)});
}

QString NotificationTarget::callKey() const {
    return joined({_workspaceId, QString::number(_toUserId), numberText(_callId)});
}

std::optional<Json> NotificationTarget::account(const Json &records) const {
    if (!records.is_array()) return std::nullopt;
    std::optional<Json> found;
    for (const Json &record : records) {
        const Json me = JsonValues(record).obj("me");
        const JsonValues meValues(me);
        if (meValues.value("workspace_id").is_null() || meValues.text("workspace_id") != _workspaceId) continue;
        const Json user = meValues.obj("user");
        if (JsonValues(user).number("id") != _toUserId) continue;
        // A second match makes the owner ambiguous, so the loop has to go on after the first one
        // instead of returning it.
        if (found) return std::nullopt;
        found = record;
    }
    return found;
}
