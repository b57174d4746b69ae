/*
 * Checks three pieces of chat logic that work on plain Json messages. A table covers which actions
 * a message offers for a given user, and step-by-step tests cover which messages count as unread
 * and where the first unread one lies. The last test merges queued messages into the loaded list.
 * The attention object keeps state between calls, so the order of the observe and open calls
 * matters in those tests.
 */
#include "core/chat/chat_attention.h"
#include "core/chat/message_permissions.h"
#include "test_registry.h"

#include <QTest>

Q_DECLARE_METATYPE(Json)

namespace {
// Makes the smallest message the attention tests need; the author's id is compared with the user's
// own id, 7 in these tests.
Json message(int64_t id, int64_t author) { return {{"id", id}, {"author", {{"id", author}}}, {"type", "text"}, {"body", "x"}}; }
} // namespace

class MessagePermissionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What each kind of message and user is offered: edit, delete, copy, reply, quote, react.
    void permissions_data() {
        // The columns follow the argument order of the MessagePermissions constructor. Five of
        // them are neighbouring bools, so a swapped pair would still compile.
        QTest::addColumn<Json>("message");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<QString>("offered");
        const Json text = {{"type", "text"}, {"body", "Hello"}};
        QTest::newRow("own text message") << text << true << false << true << true << true
                                          << QStringLiteral("edit delete copy reply quote react");
        QTest::newRow("someone else's, no rights") << text << false << false << true << true << true
                                                   << QStringLiteral("copy reply quote react");
        // Managing rights open edit and delete on another person's message.
        QTest::newRow("manager on someone else's") << text << false << true << true << true << true
                                                   << QStringLiteral("edit delete copy reply quote react");
        // The same right is worth nothing without membership: edit and delete disappear, while the
        // other four actions stay.
        QTest::newRow("manager who is no member") << text << false << true << false << true << true
                                                  << QStringLiteral("copy reply quote react");
        // The body is not blank and all rights are given, so the empty result comes from the
        // deleted flag alone. The next row expects the number 1 to count as deleted too.
        QTest::newRow("deleted (true)") << Json{{"deleted", true}, {"body", "x"}} << true << true << true << true << true
                                        << QString();
        QTest::newRow("deleted (1)") << Json{{"deleted", 1}, {"body", ""}} << true << true << true << true << true
                                     << QString();
        // Authorship and managing rights together still do not allow editing or deleting a poll;
        // only text messages get those two.
        QTest::newRow("poll by its author") << Json{{"type", "poll"}, {"body", "Lunch?"}} << true << true << true << true
                                            << true << QStringLiteral("copy reply quote react");
        QTest::newRow("call without a body") << Json{{"type", "call"}} << true << true << true << true << true
                                             << QStringLiteral("reply quote react");
        QTest::newRow("missing type is text") << Json{{"body", "  hi "}} << true << false << true << true << true
                                              << QStringLiteral("edit delete copy reply quote react");
        // Whitespace alone leaves nothing to copy, but the message can still be edited, deleted
        // and answered.
        QTest::newRow("blank body") << Json{{"body", " \n "}} << true << false << true << true << true
                                    << QStringLiteral("edit delete reply quote react");
        // Inside a thread topLevel is false and only reply goes; quote remains.
        QTest::newRow("thread pane") << text << true << false << true << true << false
                                     << QStringLiteral("edit delete copy quote react");
        // Without the right to post, reply, quote and react go together, while a member keeps
        // control over an own message.
        QTest::newRow("read-only member") << text << true << false << true << false << true
                                          << QStringLiteral("edit delete copy");
    }
    void permissions() {
        QFETCH(Json, message);
        QFETCH(bool, mine);
        QFETCH(bool, canManage);
        QFETCH(bool, member);
        QFETCH(bool, canPost);
        QFETCH(bool, topLevel);
        QFETCH(QString, offered);
        const MessagePermissions allowed(message, mine, canManage, member, canPost, topLevel);
        QStringList actions;
        // The words are added in a fixed order, which the expected strings must follow.
        if (allowed.edit()) actions << QStringLiteral("edit");
        if (allowed.remove()) actions << QStringLiteral("delete");
        if (allowed.copy()) actions << QStringLiteral("copy");
        if (allowed.reply()) actions << QStringLiteral("reply");
        if (allowed.quote()) actions << QStringLiteral("quote");
        if (allowed.react()) actions << QStringLiteral("react");
        QCOMPARE(actions.join(QLatin1Char(' ')), offered);
    }

    void attentionCountsOnlyNewMessagesByOthers() {
        ChatAttention attention;
        const Json first = Json::array({message(5, 2), message(6, 2)});
        // Without a baseline, opening a chat would report its whole loaded history as new.
        attention.observe(first, false, 7); // the baseline
        QVERIFY(attention.unread().isEmpty());
        // Messages 7 and 8 are both newer than 6, but 8 was written by user 7 itself. It is not
        // unread, yet it still moves newest up to 8.
        attention.observe(Json::array({message(5, 2), message(6, 2), message(7, 3), message(8, 7)}), false, 7);
        QCOMPARE(attention.unread(), (QSet<int64_t>{7}));
        QCOMPARE(attention.newest(), std::optional<int64_t>(8));
        // Older history paged in above never counts.
        attention.observe(Json::array({message(2, 3), message(8, 7)}), false, 7);
        QCOMPARE(attention.unread(), (QSet<int64_t>{7}));
        // Passing true clears the unread set, even though the list holds nothing new.
        attention.observe(Json::array({message(8, 7)}), true, 7);
        QVERIFY(attention.unread().isEmpty());
        // An empty list must not reset newest. If it did, the next observe would start again from
        // a fresh baseline or count old messages as new.
        attention.observe(Json::array(), false, 7);
        QCOMPARE(attention.newest(), std::optional<int64_t>(8));
        // A message of one's own still being sent ends the list without an id: the others' new
        // messages before it count all the same.
        Json sending = message(0, 7);
        sending["id"] = -1;
        attention.observe(Json::array({message(8, 7), message(9, 3), message(10, 2), sending}), false, 7);
        // Ids 9 and 10 lie above the remembered 8. Message 7 does not return, because the set was
        // cleared before.
        QCOMPARE(attention.unread(), (QSet<int64_t>{9, 10}));
    }

    void attentionAnchor_data() {
        QTest::addColumn<bool>("hadUnread");
        QTest::addColumn<std::optional<int64_t>>("firstUnread");
        QTest::newRow("had unread messages") << true << std::optional<int64_t>(6);
        QTest::newRow("nothing unread: no anchor") << false << std::optional<int64_t>();
    }
    void attentionAnchor() {
        QFETCH(bool, hadUnread);
        QFETCH(std::optional<int64_t>, firstUnread);
        ChatAttention attention;
        attention.open(5, hadUnread);
        // If this call took effect, message 4 would become the first unread one in both rows, as
        // it lies above 1.
        attention.open(1, true); // only the first call counts
        QVERIFY(attention.opened());
        // The first unread message is the first with an id above 5. Message 4 and the string "5"
        // do not pass, "junk" is no number and must be skipped, so 6 is found and 9 comes too
        // late.
        const Json messages = Json::array({message(4, 2), {{"id", "5"}}, {{"id", "junk"}}, message(6, 2), message(9, 2)});
        QCOMPARE(attention.firstUnread(messages), firstUnread);
    }

    // Queued messages show as pending until the server's copy with their reference arrives.
    void optimisticMessages() {
        const Json user = {{"id", 7}, {"name", "Ada"}};
        // Reference "a" is already loaded and also queued, so its queued copy has to vanish or the
        // message would show twice.
        const Json loaded = Json::array({{{"id", 1}, {"client_ref", "a"}}, {{"id", 2}}});
        const Json queued = Json::array({{{"ref", "a"}, {"body", "sent"}},
                                         {{"ref", "b"}, {"body", "one"}, {"urgent", true}, {"created_at", "t"}, {"failed", "No"}},
                                         {{"ref", "c"}, {"body", "two"}, {"urgent", 1}}});
        const Json shown = chat_attention::optimisticMessages(loaded, queued, user);
        // Two loaded messages plus "b" and "c" make four. The loaded ones come first, so the
        // pending ones sit at index 2 and 3.
        QCOMPARE(shown.size(), size_t(4));
        // Comparing dumped text also checks the Json type: true and 1 give different text.
        QCOMPARE(json::dump(shown[0]), json::dump(loaded[0]));
        QCOMPARE(json::dump(shown[2]["client_ref"]), json::dump(Json("b")));
        QCOMPARE(json::dump(shown[2]["id"]), json::dump(Json(-1)));
        QCOMPARE(json::dump(shown[2]["author"]), json::dump(user));
        QCOMPARE(json::dump(shown[2]["_pending"]), json::dump(Json(true)));
        QCOMPARE(json::dump(shown[2]["is_urgent"]), json::dump(Json(true)));
        QCOMPARE(json::dump(shown[2]["failed"]), json::dump(Json("No")));
        QCOMPARE(json::dump(shown[2]["created_at"]), json::dump(Json("t")));
        QCOMPARE(json::dump(shown[3]["is_urgent"]), json::dump(Json(false))); // only JSON true is urgent
        // A queue that is not a list leaves the loaded messages unchanged.
        QCOMPARE(json::dump(chat_attention::optimisticMessages(loaded, Json("junk"), user)), json::dump(loaded));
    }
};

ORVEL_TEST(MessagePermissionsTest)
#include "message_permissions_test.moc"
