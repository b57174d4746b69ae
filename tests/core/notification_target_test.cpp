/*
 * Runs JSON notification payloads, account records and web links through NotificationTarget and
 * the notification_target functions, and compares the results with literal text. A payload goes
 * from text to Json to an optional target, which the helpers flatten into a string, so a table row
 * can state an accepted and a rejected outcome in the same column. parseAndKey and dataRoundTrip
 * share one table: the first checks the key a payload yields, the second that data() can rebuild
 * an equal target. The later tables call the link, alert key and destination functions directly,
 * without a target in between. No state passes from one test to another.
 */
#include "core/account/notification_target.h"
#include "test_registry.h"

#include <QTest>

namespace {

// The decoded result is dereferenced unchecked, so text must be valid JSON; a malformed literal in
// a row is a mistake in the table, not a rejected payload.
Json parse(const QString &text) { return *json::decode(text.toUtf8()); }

// Turns a rejected payload into "none", which lets rows expecting a rejection sit in the same
// table as rows expecting a key.
QString keyOf(const QString &payload) {
    const auto target = NotificationTarget::parse(parse(payload));
    return target ? target->key() : QStringLiteral("none");
}

// Writes the destination as one line, so a failed comparison shows the whole of it. An absent
// optional prints as "-", which keeps it apart from a 0 or an empty string; the key cannot do
// that, since it writes a missing record as 0.
QString destinationOf(const std::optional<NotificationTarget> &target) {
    if (!target) return QStringLiteral("none");
    return QStringLiteral("app=%1 record=%2 board=%3 approval=%4 type=%5 id=%6 conversation=%7")
        .arg(target->app().value_or(QStringLiteral("-")))
        .arg(target->recordId() ? QString::number(*target->recordId()) : QStringLiteral("-"))
        .arg(target->board().value_or(QStringLiteral("-")))
        .arg(target->approval())
        .arg(target->approvalType().value_or(QStringLiteral("-")))
        .arg(target->id() ? QString::number(*target->id()) : QStringLiteral("-"))
        .arg(target->conversationId());
}

} // namespace

// Qt Test runs the private slots by name: X_data fills the table, then X runs once for each row,
// so a renamed slot must take its partner along. The .moc include at the end of the file is needed
// because a Q_OBJECT class is defined in a source file here, and it has to follow the class
// definition.
class NotificationTargetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every kind of payload, with the key it deduplicates under; "none" when there is no target.
    void parseAndKey_data() {
        // Columns are declared before the first row, and their names and types must agree with the
        // QFETCH lines of both tests that use this table. The char literals streamed into rows are
        // stored as QString.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("key");
        const QString account = QStringLiteral(R"("workspace_id":"w1","to_user_id":7)");
        // Joins the account fields to the rest of an object: with(R"("type":"mail")") gives
        // {"workspace_id":"w1","to_user_id":7,"type":"mail"}. The rest therefore carries no braces
        // and no leading comma.
        const auto with = [&](const char *rest) { return QStringLiteral("{%1,%2}").arg(account, QLatin1String(rest)); };

        // A target needs a workspace and a non-zero user. The first two rows carry a conversation
        // and the third an approval type, so the account is the sole reason for refusal; the
        // fourth has a full account but neither a known type nor a conversation.
        QTest::newRow("no workspace") << R"({"to_user_id":7,"conversation_id":5})" << "none";
        QTest::newRow("user 0") << R"({"workspace_id":"w1","to_user_id":0,"conversation_id":5})" << "none";
        QTest::newRow("user missing") << R"({"workspace_id":"w1","type":"approval"})" << "none";
        QTest::newRow("leads nowhere") << with(R"("type":"other")") << "none";
        // A chat key reads workspace:user:conversation:message:parent:call, with 0 for a missing
        // number. The message id given as the text "9" counts as the number 9.
        QTest::newRow("chat message")
            << with(R"("conversation_id":5,"message_id":"9","parent_message_id":3,"call_id":0)") << "w1:7:5:9:3:0";
        QTest::newRow("call") << with(R"("conversation_id":5,"call_id":11)") << "w1:7:5:0:0:11";
        // Ids are accepted as number or text in both directions: workspace 12 becomes "12", while
        // user "7" and conversation "5" are read as numbers.
        QTest::newRow("numbers as text") << R"({"workspace_id":12,"to_user_id":"7","conversation_id":"5"})"
                                         << "12:7:5:0:0:0";
        // The occurrence start is part of the key, so two occurrences of one repeating event do
        // not deduplicate into each other.
        QTest::newRow("reminder") << with(R"("type":"calendar.reminder","event_id":4,"occurrence_start":"2026-01-02")")
                                  << "w1:7:calendar:4:2026-01-02";
        // Event 0 counts as no event. The payload then falls through to its conversation and gets
        // a plain chat key.
        QTest::newRow("reminder without event is chat")
            << with(R"("type":"calendar.reminder","event_id":0,"conversation_id":5)") << "w1:7:5:0:0:0";
        // An application type outranks a conversation id in the same payload. Activity keys read
        // activity:app:record:board; message_id serves as the record here, and the empty board
        // leaves the trailing colon.
        QTest::newRow("mail drops conversation") << with(R"("type":"mail","message_id":3,"conversation_id":5)")
                                                 << "w1:7:activity:mail:3:";
        // The id is kept only together with a recognised approval type. With none, here and in the
        // next row, the target is the inbox and the key holds 0 although the payload says 9.
        QTest::newRow("approval without type is inbox") << with(R"("type":"approval","id":9)")
                                                        << "w1:7:approval:inbox:0";
        QTest::newRow("approval unknown type is inbox")
            << with(R"("type":"approval","approval_type":"holiday","id":9)") << "w1:7:approval:inbox:0";
        QTest::newRow("approval leave") << with(R"("type":"approval","approval_type":"leave","id":9)")
                                        << "w1:7:approval:leave:9";
        // An app name that is not known becomes the general "activity", but its record number
        // stays.
        QTest::newRow("activity outside the apps") << with(R"("type":"activity","app":"games","record_id":2)")
                                                   << "w1:7:activity:activity:2:";
        // A board that fails its pattern is dropped alone; the app and record 2 survive, so the
        // notification still opens the post.
        QTest::newRow("activity board with space dropped")
            << with(R"("type":"activity","app":"discussions","board":"a b","record_id":2)")
            << "w1:7:activity:discussions:2:";
        QTest::newRow("discussion board") << with(R"("type":"discussion_reply","board":"general-1","post_id":8)")
                                          << "w1:7:activity:discussions:8:general-1";
        QTest::newRow("moment") << with(R"("type":"moment_comment","moment_id":4)") << "w1:7:activity:moments:4:";
        // For this type the link chooses the destination. The record is the 12 at the end of the
        // path, while the payload's own id, 30, names the notification and stays out of the key.
        QTest::newRow("erp leave request")
            << with(R"("type":"erp_notification","id":30,"url":"https:\/\/w.example/hr/leave/requests/12")")
            << "w1:7:approval:leave:12";
        QTest::newRow("erp approvals inbox") << with(R"("type":"erp_notification","url":"/approvals/")")
                                             << "w1:7:approval:inbox:0";
        QTest::newRow("erp expense claim") << with(R"("type":"erp_notification","url":"/me/expense-claims/5")")
                                           << "w1:7:approval:expense_claim:5";
        // The "/me/" prefix matters for bonuses: this link is the requester's own record, whereas
        // "/bonus-requests/..." is an approval route. Expense claims differ, as the row above is
        // an approval despite the prefix.
        QTest::newRow("erp bonus request is the requester's")
            << with(R"("type":"erp_notification","url":"/me/bonus-requests/5")") << "w1:7:activity:bonuses:5:";
        QTest::newRow("erp info changes without record")
            << with(R"("type":"erp_notification","url":"/me/info-changes")") << "w1:7:activity:info-changes:0:";
        // An explicit requester app is looked at before the link, which alone would have led to
        // the approvals inbox.
        QTest::newRow("erp requester app wins")
            << with(R"("type":"erp_notification","requester_app":"manpower","record_id":3,"url":"/approvals")")
            << "w1:7:activity:manpower:3:";
        // A task in the query is more specific than the project in the path, so the key names task
        // 17 and project 4 is left out.
        QTest::newRow("erp project task") << with(R"("type":"erp_notification","url":"/projects/4?task=17")")
                                          << "w1:7:activity:project-task:17:";
        QTest::newRow("erp project") << with(R"("type":"erp_notification","url":"/projects/4")")
                                     << "w1:7:activity:projects:4:";
        // Task 0 counts as no task, and the project from the path is used instead.
        QTest::newRow("erp project task 0") << with(R"("type":"erp_notification","url":"/projects/4?task=0")")
                                            << "w1:7:activity:projects:4:";
        // The host plays no part in choosing a destination; the path decides. Payslips have no
        // record, hence the 0.
        QTest::newRow("erp other host payslips")
            << with(R"("type":"erp_notification","url":"https:\/\/evil.example/me/payslips")")
            << "w1:7:activity:payslips:0:";
        QTest::newRow("erp appraisal") << with(R"("type":"erp_notification","url":"/me/appraisals/6")")
                                       << "w1:7:activity:appraisals:6:";
        // What follows "/me/shifts/" is accepted but not read as a record.
        QTest::newRow("erp shifts") << with(R"("type":"erp_notification","url":"/me/shifts/today")")
                                    << "w1:7:activity:shifts:0:";
        QTest::newRow("erp calendar event") << with(R"("type":"erp_notification","url":"/calendar/events/21")")
                                            << "w1:7:activity:calendar:21:";
        // An unrecognised link still yields a target, the general activity with record 0, and so
        // does a missing link in the next row. This type is thus not dropped for want of a
        // destination.
        QTest::newRow("erp anything else") << with(R"("type":"erp_notification","url":"/elsewhere")")
                                           << "w1:7:activity:activity:0:";
        QTest::newRow("erp without link") << with(R"("type":"erp_notification")") << "w1:7:activity:activity:0:";
    }
    void parseAndKey() {
        QFETCH(QString, payload);
        QFETCH(QString, key);
        QCOMPARE(keyOf(payload), key);
    }

    // The payload a toast carries parses back to the same kind, account and destination.
    void dataRoundTrip_data() { parseAndKey_data(); }
    // Comparing keys alone would miss a lost field, since a chat key has no place for an app and
    // an activity key none for a conversation. The destination and both account fields are
    // therefore compared as well.
    void dataRoundTrip() {
        QFETCH(QString, payload);
        const auto target = NotificationTarget::parse(parse(payload));
        // The rows that expect "none" have nothing to carry over and pass here; parseAndKey is the
        // test that checks their rejection.
        if (!target) return;
        const Json data = target->data();
        const auto again = NotificationTarget::parse(data);
        // Must precede the comparisons, which dereference the second target. On failure it ends
        // the test and prints the JSON that could not be parsed back.
        QVERIFY2(again.has_value(), json::dump(data).c_str());
        QCOMPARE(again->key(), target->key());
        QCOMPARE(destinationOf(again), destinationOf(target));
        QCOMPARE(again->workspaceId(), target->workspaceId());
        QCOMPARE(again->toUserId(), target->toUserId());
    }

    void fieldsOfTargets() {
        // With both ids present, "id" wins over "notification_id" for this type: 44, not 5.
        const auto erp = NotificationTarget::parse(
            parse(R"({"workspace_id":"w","to_user_id":1,"type":"erp_notification","id":44,"notification_id":5,"url":"/x"})"));
        QVERIFY(erp);
        QCOMPARE(erp->notificationId(), std::optional<int64_t>(44));
        QCOMPARE(erp->url(), std::optional<QString>(QStringLiteral("/x")));

        const auto activity =
            NotificationTarget::parse(parse(R"({"workspace_id":"w","to_user_id":1,"type":"activity","notification_id":5})"));
        QCOMPARE(activity->notificationId(), std::optional<int64_t>(5));
        QCOMPARE(activity->url(), std::optional<QString>(QString())); // kept, empty
        // Mail does not keep a link even when the payload has one, in contrast to the activity
        // above, which has an empty link when the payload has none.
        const auto mail = NotificationTarget::parse(parse(R"({"workspace_id":"w","to_user_id":1,"type":"mail","url":"/m"})"));
        QVERIFY(!mail->url());

        const auto chat = NotificationTarget::parse(
            parse(R"({"workspace_id":"w","to_user_id":3,"conversation_id":2,"call_id":8,"event_id":4})"));
        // The call key is workspace:user:call. The conversation is left out, so w:3:8 identifies
        // the call for this account by itself.
        QCOMPARE(chat->callKey(), QStringLiteral("w:3:8"));
        QVERIFY(!chat->eventId()); // only reminders keep an event
        // The comparison is exact: data() must leave out the event that was not kept and must not
        // add the absent message and parent ids as zeros.
        const Json data = chat->data();
        QVERIFY(data == parse(R"({"workspace_id":"w","to_user_id":3,"conversation_id":2,"call_id":8})"));
    }

    void accountOfTarget_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("expected");
        // The target under test is workspace w1, user 7. The next two records each differ from it
        // in one of these, which shows that both have to match.
        const char *mine = R"({"id":"a","base":"https:\/\/a","me":{"workspace_id":"w1","user":{"id":7}}})";
        const char *otherUser = R"({"id":"b","base":"https:\/\/a","me":{"workspace_id":"w1","user":{"id":8}}})";
        const char *otherWorkspace = R"({"id":"c","base":"https:\/\/c","me":{"workspace_id":"w2","user":{"id":7}}})";
        // Matches as well, although its user id is text. Together with the first record it makes
        // the match ambiguous, and then no account is returned rather than the first one found.
        const char *sameAgain = R"({"id":"d","base":"https:\/\/d","me":{"workspace_id":"w1","user":{"id":"7"}}})";
        QTest::newRow("one match") << QStringLiteral("[%1,%2,%3]").arg(otherUser, mine, otherWorkspace) << "a";
        QTest::newRow("none") << QStringLiteral("[%1,%2]").arg(otherUser, otherWorkspace) << "";
        QTest::newRow("two match") << QStringLiteral("[%1,%2]").arg(mine, sameAgain) << "";
        QTest::newRow("not a list") << QString::fromLatin1(mine) << "";
    }
    void accountOfTarget() {
        QFETCH(QString, records);
        QFETCH(QString, expected);
        const auto target = NotificationTarget::parse(parse(R"({"workspace_id":"w1","to_user_id":7,"conversation_id":1})"));
        const auto record = target->account(parse(records));
        QCOMPARE(record ? json::toQString(json::textForm((*record)["id"])) : QString(), expected);
    }

    // Each pattern checks the whole value: a line feed, CR LF or space after a value that passes is
    // not taken for the value's end. (A link is read as a URL first, which encodes what follows.)
    void patternsCheckTheWholeValue_data() {
        QTest::addColumn<QString>("payload"); // JSON, %1 where the tail goes
        QTest::addColumn<QString>("tail");    // JSON-escaped
        QTest::addColumn<QString>("whole");   // the destination without a tail
        QTest::addColumn<QString>("tailed");  // with one
        // One payload with a %1 placeholder and its two expected results, each written as "app
        // board record" with "-" for an absent part.
        struct Case {
            const char *name, *payload, *whole, *tailed;
        };
        // A tail has one of three effects. A bad board is dropped while the record stays;
        // "/me/bonus-requests/5" and "/me/appraisals/6" keep the app but lose the record; the
        // other links stop matching and become the general activity.
        const Case cases[] = {
            {"discussion board", R"({"type":"discussion_reply","board":"general%1","post_id":8})", "discussions general 8",
             "discussions - 8"},
            {"activity board", R"({"type":"activity","app":"discussions","board":"general%1","record_id":2})",
             "discussions general 2", "discussions - 2"},
            {"request link", R"({"type":"erp_notification","url":"/me/bonus-requests/5%1"})", "bonuses - 5",
             "bonuses - -"},
            {"project link", R"({"type":"erp_notification","url":"/projects/4%1"})", "projects - 4", "activity - -"},
            {"payslips link", R"({"type":"erp_notification","url":"/me/payslips%1"})", "payslips - -", "activity - -"},
            {"document link", R"({"type":"erp_notification","url":"/me/appraisals/6%1"})", "appraisals - 6",
             "appraisals - -"},
            {"own records link", R"({"type":"erp_notification","url":"/me/shifts%1"})", "shifts - -", "activity - -"},
            {"calendar link", R"({"type":"erp_notification","url":"/calendar/events/21%1"})", "calendar - 21",
             "activity - -"},
        };
        // The first two are JSON escapes, a backslash and a letter, because a raw line feed is not
        // allowed inside a JSON string. Decoding the payload turns them into the real characters.
        const std::pair<const char *, const char *> tails[] = {{"line feed", "\\n"}, {"CR LF", "\\r\\n"}, {"space", " "}};
        for (const Case &row : cases) {
            for (const auto &[tail, escaped] : tails) {
                // addRow formats the row name, so a failure tells both the case and the tail, such
                // as "project link, CR LF". The eight cases and three tails make 24 rows.
                QTest::addRow("%s, %s", row.name, tail)
                    << QString::fromLatin1(row.payload) << QString::fromLatin1(escaped) << row.whole << row.tailed;
            }
        }
    }
    void patternsCheckTheWholeValue() {
        QFETCH(QString, payload);
        QFETCH(QString, tail);
        QFETCH(QString, whole);
        QFETCH(QString, tailed);
        // These payloads have no workspace or user, because activityDestination looks at the
        // destination alone; NotificationTarget::parse would refuse them.
        const auto destination = [](const QString &payload) {
            const auto found = notification_target::activityDestination(parse(payload));
            if (!found) return QStringLiteral("none");
            return QStringLiteral("%1 %2 %3")
                .arg(found->app, found->board.value_or(QStringLiteral("-")),
                     found->recordId ? QString::number(*found->recordId) : QStringLiteral("-"));
        };
        // The same payload first runs with the placeholder removed. That proves the value passes
        // by itself, so the tail must be what changes the second result.
        QCOMPARE(destination(QString(payload).arg(QString())), whole);
        QCOMPARE(destination(QString(payload).arg(tail)), tailed);
    }

    void approvalRoutes_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // Links are trimmed before matching, so the surrounding spaces and line ends in the next
        // rows do no harm here.
        QTest::newRow("inbox") << "https://w/approvals" << "inbox";
        QTest::newRow("inbox slash, trimmed") << "  /approvals/ " << "inbox";
        QTest::newRow("inbox and CR LF, trimmed") << "/approvals\r\n" << "inbox";
        QTest::newRow("leave and a line feed, trimmed") << "/hr/leave/requests/12\n" << "leave 12";
        QTest::newRow("leave with id") << "/hr/leave/requests/12" << "leave 12";
        // The id may be followed by further path segments: "/me/expense-claims/5/edit" still gives
        // 5.
        QTest::newRow("claims with id") << "/me/expense-claims/5/edit" << "expense_claim 5";
        QTest::newRow("purchase orders list") << "/purchase-orders" << "purchase_order -";
        // Id 0 is treated as absent, but the type is kept, so the route leads to bonuses without a
        // particular record.
        QTest::newRow("id 0 dropped") << "/bonus-requests/0" << "bonus -";
        // A route name has to fill its path segment from the start; "my-expense-claims" merely
        // contains one.
        QTest::newRow("part of a word") << "/my-expense-claims/5" << "none";
        QTest::newRow("nothing") << "/dashboard" << "none";
    }
    void approvalRoutes() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        const auto route = notification_target::approvalRoute(link);
        // A route has three outcomes: none at all, a route without a type, which is the inbox, and
        // a type with or without an id. The type is tested before it is dereferenced.
        QString text = QStringLiteral("none");
        if (route && !route->type) text = QStringLiteral("inbox");
        if (route && route->type) {
            text = *route->type + QLatin1Char(' ') + (route->id ? QString::number(*route->id) : QStringLiteral("-"));
        }
        QCOMPARE(text, expected);
    }

    // A destination needs both a requester app and a record. The record may be text, so "4" gives
    // 4; a missing record or an app outside the accepted ones, such as "leave", gives nothing.
    void requesterDestination() {
        const auto bonus = notification_target::requesterDestination(parse(R"({"app":"bonuses","record_id":"4"})"));
        QVERIFY(bonus);
        QCOMPARE(bonus->app, QStringLiteral("bonuses"));
        QCOMPARE(bonus->recordId, int64_t(4));
        // "requester_app", when present, is the one read.
        QVERIFY(!notification_target::requesterDestination(parse(R"({"requester_app":"","app":"bonuses","record_id":4})")));
        QVERIFY(!notification_target::requesterDestination(parse(R"({"app":"bonuses"})")));
        QVERIFY(!notification_target::requesterDestination(parse(R"({"app":"leave","record_id":4})")));
    }

    // The result never leaves the workspace's host.
    void webUri_data() {
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << "https://w.example" << "/me/payslips" << "https://w.example/me/payslips";
        // The link's path replaces that of the workspace address and is not appended to it:
        // "/base" disappears. The link's query and fragment also take over, and its outer spaces
        // are trimmed.
        QTest::newRow("query and fragment") << "https://w.example/base?x=1#top" << " /a/b?c=2#d "
                                            << "https://w.example/a/b?c=2#d";
        QTest::newRow("keeps own query without one in the link") << "https://w.example/?x=1" << "/a"
                                                                 << "https://w.example/a?x=1";
        // Scheme, host and port come from the workspace address, so port 8443 stays and the link's
        // port 1 is discarded together with its host.
        QTest::newRow("other host ignored") << "https://w.example:8443" << "https://evil.example:1/x"
                                            << "https://w.example:8443/x";
        QTest::newRow("scheme-relative") << "https://w.example" << "//other.host/x" << "https://w.example/x";
        QTest::newRow("mailto") << "https://w.example" << "mailto:a@b.c" << "none";
        // This link has a path that begins with a slash, so the path alone would pass; it is
        // refused for its scheme.
        QTest::newRow("javascript") << "https://w.example" << "javascript:/alert(1)" << "none";
        QTest::newRow("relative path") << "https://w.example" << "me/payslips" << "none";
        // User information in the link causes a refusal even though the host is the workspace's
        // own.
        QTest::newRow("user information") << "https://w.example" << "https://u:p@w.example/x" << "none";
        QTest::newRow("empty link") << "https://w.example" << "" << "none";
        QTest::newRow("web not http") << "ftp://w.example" << "/x" << "none";
    }
    void webUri() {
        QFETCH(QString, web);
        QFETCH(QString, link);
        QFETCH(QString, expected);
        const auto uri = notification_target::activityWebUri(web, link);
        // The fully encoded form is compared, so the expected column must hold the address as it
        // would be sent.
        QCOMPARE(uri ? uri->toString(QUrl::FullyEncoded) : QStringLiteral("none"), expected);
    }

    void alertKeys_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("activityKey");
        QTest::addColumn<QString>("approvalKey");
        // The two functions differ here. The activity key needs just the account and the
        // notification id, while the approval key puts the target's own key, approval:leave:3,
        // before the same id.
        QTest::newRow("erp approval with id")
            << R"({"workspace_id":"w","to_user_id":1,"type":"erp_notification","id":50,"url":"/hr/leave/3"})"
            << "w:1:erp:50" << "w:1:approval:leave:3:erp:50";
        // Without a notification id, alert_id identifies the alert and takes precedence over the
        // sending time. Both functions return the same key for a payload of type approval.
        QTest::newRow("approval by alert id")
            << R"({"workspace_id":"w","to_user_id":1,"type":"approval","approval_type":"bonus","id":2,"alert_id":"x9","sent_at":"t"})"
            << "w:1:approval:bonus:2:alert_id:x9" << "w:1:approval:bonus:2:alert_id:x9";
        // With no id of either kind, the content identifies the alert. Its four parts, "created",
        // empty, "Leave", empty, are joined by NUL characters, so absent parts keep their place
        // and text containing a colon cannot shift the boundaries.
        QTest::newRow("approval by content")
            << R"({"workspace_id":"w","to_user_id":1,"type":"approval","event":"created","title":"Leave"})"
            << QStringLiteral("w:1:approval:inbox:0:content:created") + QChar(0) + QChar(0) + QStringLiteral("Leave") +
                   QChar(0)
            << QStringLiteral("w:1:approval:inbox:0:content:created") + QChar(0) + QChar(0) + QStringLiteral("Leave") +
                   QChar(0);
        // The payload does make a valid inbox target, but nothing in it tells one alert from
        // another, so there is no alert key.
        QTest::newRow("approval with nothing") << R"({"workspace_id":"w","to_user_id":1,"type":"approval"})"
                                               << "none" << "none";
        // An application alert adds its time, title and body to the target key. The three colons
        // after 4 enclose the empty board and one more empty part.
        QTest::newRow("application")
            << R"({"workspace_id":"w","to_user_id":1,"type":"mail","message_id":4,"sent_at":"s","title":"T","body":"B"})"
            << "w:1:activity:mail:4:::s:T:B" << "none";
        // A notification id replaces that long form and gives the same shape of key as the first
        // row, w:1:erp:6.
        QTest::newRow("application with notification id")
            << R"({"workspace_id":"w","to_user_id":1,"type":"mail","notification_id":6})" << "w:1:erp:6" << "none";
        QTest::newRow("chat is no alert") << R"({"workspace_id":"w","to_user_id":1,"conversation_id":3})" << "none"
                                          << "none";
    }
    void alertKeys() {
        QFETCH(QString, payload);
        QFETCH(QString, activityKey);
        QFETCH(QString, approvalKey);
        // Both functions read the same decoded payload, so each row also fixes which of them
        // answers for that kind of alert.
        const Json value = parse(payload);
        QCOMPARE(notification_target::activityAlertEventKey(value).value_or(QStringLiteral("none")), activityKey);
        QCOMPARE(notification_target::approvalAlertEventKey(value).value_or(QStringLiteral("none")), approvalKey);
    }
};

ORVEL_TEST(NotificationTargetTest)
#include "notification_target_test.moc"
