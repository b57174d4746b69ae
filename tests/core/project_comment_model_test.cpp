// The discussion's rows: a tree of any depth read in order with each comment's depth, whatever
// keys are missing or malformed, and a new reply applied as changes of single rows (a reaction
// changes one row, a new reply is one insert, a deleted comment takes its replies), all under the
// model tester.

#include "core/projects/project_comment_model.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Replies are taken by value and moved in, so nested calls build a tree from the inside out; left
// out, they are an empty list and not a missing key.
Json comment(int64_t id, const char *body, Json replies = Json::array()) {
    return {{"id", id}, {"author", {{"id", 1}, {"name", "Demo User"}}}, {"created_at", "2026-03-07T09:15:42Z"}, {"body", body},
            {"replies", std::move(replies)}};
}

// "depth:body" per row.
QStringList rows(const ProjectCommentModel &model) {
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // data() without a role reads the display role, which holds the comment's body. A reply
        // "b" to a top comment reads "1:b".
        shown << QString::number(index.data(ProjectCommentModel::DepthRole).toInt()) + QLatin1Char(':') + index.data().toString();
    }
    return shown;
}

} // namespace

// The first three tests check what setConversation makes of one conversation; the last calls it
// repeatedly on the same model and checks which signals the differences cause.
class ProjectCommentModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Conversations are given as JSON text so that shapes the comment() helper cannot build, such
    // as missing keys or wrong types, can be written directly.
    void treeShowsWhatItHas_data() {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QStringList>("expected");

        // Parents come before their replies and a whole branch ends before the next sibling
        // starts, so "d" follows "c" and returns to depth 0.
        QTest::newRow("three levels and a sibling")
            << R"([{"id":1,"body":"a","replies":[{"id":2,"body":"b","replies":[{"id":3,"body":"c"}]}]},{"id":4,"body":"d"}])"
            << QStringList{"0:a", "1:b", "2:c", "0:d"};
        // A map without keys still takes a row with an empty body, and its replies are still
        // walked: two top entries and one reply make three rows.
        QTest::newRow("no keys at all") << R"([{}, {"replies": [{}]}])" << QStringList{"0:", "0:", "1:"};
        // Neither a string nor a single map counts as replies, so the comment with id 3 gets no
        // row.
        QTest::newRow("replies not a list") << R"([{"id":1,"body":"a","replies":"x"},{"id":2,"body":"b","replies":{"id":3}}])"
                                            << QStringList{"0:a", "0:b"};
        // Entries of the wrong type keep their place as empty rows, also inside replies, where the
        // 7 becomes "1:".
        QTest::newRow("entries that are not maps") << R"([1, "x", null, {"id":5,"body":"e","replies":[7]}])"
                                                   << QStringList{"0:", "0:", "0:", "0:e", "1:"};
        QTest::newRow("conversation not a list") << R"({"id":1})" << QStringList{};
        // Rows are not merged by id; both comments stay visible in their order.
        QTest::newRow("a repeated id is shown twice") << R"([{"id":1,"body":"a"},{"id":1,"body":"a again"}])"
                                                      << QStringList{"0:a", "0:a again"};
        QTest::newRow("id as text and body as number") << R"([{"id":"8","body":12}])" << QStringList{"0:12"};
    }
    void treeShowsWhatItHas() {
        QFETCH(QString, conversation);
        QFETCH(QStringList, expected);
        ProjectCommentModel model;
        // Attached before the conversation is set, so the tester sees the model fill up and
        // reports a broken signal or index as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The result is dereferenced unchecked, so each row's text must be valid JSON even when
        // its shape is wrong.
        model.setConversation(*json::decode(conversation.toUtf8()));
        QCOMPARE(rows(model), expected);
        // Even rows whose body is empty, such as "0:", must offer a screen reader some text.
        for (int row = 0; row < model.rowCount(); ++row) QVERIFY(!model.index(row).data(Qt::AccessibleTextRole).toString().isEmpty());
    }

    void anyDepthIsWalkedWithoutRecursion() {
        // Deep enough that a recursive walk would have to be careful; built from the inside out.
        constexpr int kDepth = 5000;
        // Starts with the innermost comment and wraps it in ids 4999 down to 1, so id 1 ends up
        // outermost. Moving the tree at each level avoids copying the ever larger subtree 5000
        // times.
        Json tree = comment(kDepth, "leaf");
        for (int level = kDepth - 1; level >= 1; --level) {
            Json parent = comment(level, "x");
            parent["replies"].push_back(std::move(tree));
            tree = std::move(parent);
        }
        Json conversation = Json::array();
        conversation.push_back(std::move(tree));
        ProjectCommentModel model;
        model.setConversation(conversation);
        // One row per level: row 0 has depth 0, so the last row, 4999, has depth 4999 and shows
        // the leaf.
        QCOMPARE(model.rowCount(), kDepth);
        QCOMPARE(model.depth(kDepth - 1), kDepth - 1);
        QCOMPARE(model.index(kDepth - 1).data().toString(), QStringLiteral("leaf"));
    }

    void readsEveryShownValue() {
        ProjectCommentModel model;
        Json full = comment(9, "**hi**");
        full["quoted"] = {{"author_name", "Ada Park"}, {"excerpt", "earlier"}};
        // A number where a flag is expected: 1 has to read as edited.
        full["edited"] = 1;
        // The second file has no url and must still be listed by its name.
        full["files"] = Json::array({{{"name", "a.txt"}, {"url", "/f/1"}}, {{"name", "b.png"}}});
        // A count that is not a number has to read as 0, giving "🎉 0" instead of dropping the
        // reaction.
        full["reactions"] = Json::array({{{"emoji", "👍"}, {"count", 2}}, {{"emoji", "🎉"}, {"count", "x"}}});
        full["can_edit"] = true;
        Json bare = comment(10, "plain");
        bare["quoted"] = Json::object();
        bare["created_at"] = "2026-03";
        model.setConversation(Json::array({full, bare}));
        const QModelIndex first = model.index(0);
        // The time is the text up to the minutes with the "T" replaced by a space:
        // "2026-03-07T09:15:42Z" becomes "2026-03-07 09:15", with no shift to a local time zone.
        QCOMPARE(first.data(ProjectCommentModel::TimeRole).toString(), QStringLiteral("2026-03-07 09:15"));
        QCOMPARE(first.data(ProjectCommentModel::HasQuoteRole).toBool(), true);
        QCOMPARE(first.data(ProjectCommentModel::QuoteAuthorRole).toString(), QStringLiteral("Ada Park"));
        QCOMPARE(first.data(ProjectCommentModel::EditedRole).toBool(), true);
        QCOMPARE(first.data(ProjectCommentModel::FileNamesRole).toStringList(), (QStringList{"a.txt", "b.png"}));
        QCOMPARE(first.data(ProjectCommentModel::ReactionsRole).toStringList(), (QStringList{"👍 2", "🎉 0"}));
        QCOMPARE(first.data(ProjectCommentModel::CanEditRole).toBool(), true);
        // can_delete is not in the data, and a missing permission must read as not granted.
        QCOMPARE(first.data(ProjectCommentModel::CanDeleteRole).toBool(), false);
        const QModelIndex second = model.index(1);
        // A short time shows whole; an empty quote map is no quote.
        QCOMPARE(second.data(ProjectCommentModel::TimeRole).toString(), QStringLiteral("2026-03"));
        QCOMPARE(second.data(ProjectCommentModel::HasQuoteRole).toBool(), false);
    }

    void aNewReplyChangesSingleRows() {
        ProjectCommentModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Json before = Json::array({comment(1, "a", Json::array({comment(2, "b", Json::array({comment(3, "c")}))})), comment(4, "d")});
        model.setConversation(before);
        // The spies are created after the first conversation is in, so its signals are not
        // counted. They are never cleared, which makes each count below a total over all changes
        // so far.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // A reaction on "b": that row changes, nothing else.
        Json reacted = before;
        // The path leads to "b": the first reply of the first top comment, shown in row 1 after
        // "a".
        reacted[0]["replies"][0]["reactions"] = Json::array({{{"emoji", "👍"}, {"count", 1}}});
        model.setConversation(reacted);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.size() + removed.size(), 0);

        // A reply to "d" is one insert below it.
        Json replied = reacted;
        // "d" sits in row 3 as the last comment, so its first reply appears as row 4 and no
        // existing row moves.
        replied[1]["replies"] = Json::array({comment(5, "e")});
        model.setConversation(replied);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(rows(model), (QStringList{"0:a", "1:b", "2:c", "0:d", "1:e"}));

        // Deleting "b" takes "c" with it in one remove.
        Json deleted = replied;
        // "b" and "c" occupy rows 1 and 2, an unbroken range that one removal can cover. "d" moves
        // up from row 3 to 1 and "e" from 4 to 2.
        deleted[0]["replies"] = Json::array();
        model.setConversation(deleted);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rows(model), (QStringList{"0:a", "0:d", "1:e"}));
        // Covers all three updates: a model that simply reset itself would show the right rows but
        // would lose a view's selection and scroll position.
        QCOMPARE(reset.size(), 0);
        // The lookup by id must follow the removal: the reply with id 5 was in row 4 before it.
        QCOMPARE(model.rowOf(5), 2);
    }
};

ORVEL_TEST(ProjectCommentModelTest)
#include "project_comment_model_test.moc"
