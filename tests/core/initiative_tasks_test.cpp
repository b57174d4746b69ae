// The rules behind an initiative's task boards: the query both of its requests carry, the task
// copies a board hands to its cards, and when a board read afresh for the repeat of a move whose
// reply was lost still forms the held request (and when it has settled it instead).

#include "core/base/json.h"
#include "core/projects/initiative_tasks.h"
#include "core/projects/project_board.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QTest>

namespace {

// The text must be valid JSON, since the decoded value is taken without a check.
Json parsedInitiative(const char *text) { return *json::decode(std::string_view(text)); }

} // namespace

class InitiativeTasksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A filter that is not set leaves out its parameter, and with none set there is no "?" either,
    // so the query can be appended to a path as it is. An id of 0 in a row is turned into an
    // absent filter by query().
    void query_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<qint64>("project"); // 0: none
        QTest::addColumn<qint64>("assignee");
        QTest::addColumn<QString>("query");
        QTest::newRow("no filter, no query") << "" << "" << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("blanks only are no search") << "   " << "" << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("the search trimmed, inner space kept") << "  new page " << "" << "" << qint64(0) << qint64(0) << "?q=new+page";
        // The order of the parameters is fixed, as the whole text is compared: q, status,
        // priority, project_id, assignee_id.
        QTest::newRow("every filter, in order") << "seo" << "In review" << "high" << qint64(3) << qint64(2)
                                                << "?q=seo&status=In+review&priority=high&project_id=3&assignee_id=2";
        // Unencoded, the "&" would end the search after "a" and begin a parameter of its own.
        QTest::newRow("characters of the query encoded") << "a&b=c" << "" << "" << qint64(0) << qint64(0) << "?q=a%26b%3Dc";
    }
    void query() {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QString, priority);
        QFETCH(qint64, project);
        QFETCH(qint64, assignee);
        QFETCH(QString, query);
        const initiative_tasks::Filters filters{.search = search,
                                                .status = status,
                                                .priority = priority,
                                                .projectId = project ? std::optional<int64_t>(project) : std::nullopt,
                                                .assigneeId = assignee ? std::optional<int64_t>(assignee) : std::nullopt};
        QCOMPARE(initiative_tasks::query(filters), query);
    }

    // Each card carries its board's project and its column as whole numbers, whatever the reply
    // wrote; nothing else of the task changes.
    void boardTasksCarryTheirProjectAndColumn_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QByteArray>("tasks");
        QTest::newRow("numbers") << QByteArray(R"({"project":{"id":3},"columns":[{"id":7,"tasks":[{"id":1,"title":"a"}]},{"id":8,"tasks":[{"id":2}]}]})")
                                 << QByteArray(R"([{"id":1,"title":"a","project_id":3,"column_id":7},{"id":2,"project_id":3,"column_id":8}])");
        // The project id "3" is read as 3, while 1.5 is not a whole number and becomes 0. The
        // task's own project_id of 99 gives way to that of the board.
        QTest::newRow("ids as text are read, others are 0")
            << QByteArray(R"({"project":{"id":"3"},"columns":[{"id":1.5,"tasks":[{"id":1,"project_id":99}]}]})")
            << QByteArray(R"([{"id":1,"project_id":3,"column_id":0}])");
        // A column whose tasks are no list and an entry that is no column are passed over without
        // an error. The task 7 is no map but still yields an entry, with just the two ids; the
        // missing project counts as 0.
        QTest::newRow("no project, odd entries") << QByteArray(R"({"columns":[{"id":4,"tasks":"none"},"x",{"id":5,"tasks":[7]}]})")
                                                 << QByteArray(R"([{"project_id":0,"column_id":5}])");
    }
    void boardTasksCarryTheirProjectAndColumn() {
        QFETCH(QByteArray, board);
        QFETCH(QByteArray, tasks);
        // The result is one flat list, column after column, with the tasks of each in their board
        // order.
        QCOMPARE_JSON(initiative_tasks::boardTasks(parsedInitiative(board.constData())), parsedInitiative(tasks.constData()));
    }

    // The move of task 5 to column 2 was held after sending [8, 9, 5].
    void aFreshBoardSettlesAHeldMove_data() {
        // The request can be repeated when column 2 still holds [8, 9], so that adding task 5
        // gives [8, 9, 5] once more, and task 5 is still on the board outside that column.
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<bool>("repeatable");
        QTest::newRow("nothing changed: the same request again")
            << QByteArray(R"({"columns":[{"id":1,"tasks":[{"id":5}]},{"id":2,"tasks":[{"id":8},{"id":9}]}]})") << true;
        // Task 5 is already in column 2, so the lost reply was a success and nothing is left to
        // send.
        QTest::newRow("it landed") << QByteArray(R"({"columns":[{"id":1,"tasks":[]},{"id":2,"tasks":[{"id":8},{"id":9},{"id":5}]}]})") << false;
        QTest::newRow("a task joined the column: not landed, cannot be formed again")
            << QByteArray(R"({"columns":[{"id":1,"tasks":[{"id":5}]},{"id":2,"tasks":[{"id":8},{"id":9},{"id":4}]}]})") << false;
        // With [9, 8] in the column, adding task 5 gives [9, 8, 5], which is not the order that
        // was sent.
        QTest::newRow("the column was reordered")
            << QByteArray(R"({"columns":[{"id":1,"tasks":[{"id":5}]},{"id":2,"tasks":[{"id":9},{"id":8}]}]})") << false;
        // The held move names the task, the target column and the order but no source column, so
        // it does not matter where task 5 comes from.
        QTest::newRow("the task is in a third column now")
            << QByteArray(R"({"columns":[{"id":1,"tasks":[]},{"id":2,"tasks":[{"id":8},{"id":9}]},{"id":3,"tasks":[{"id":5}]}]})") << true;
        QTest::newRow("the task has gone") << QByteArray(R"({"columns":[{"id":1,"tasks":[]},{"id":2,"tasks":[{"id":8},{"id":9}]}]})") << false;
        QTest::newRow("the column has gone") << QByteArray(R"({"columns":[{"id":1,"tasks":[{"id":5}]}]})") << false;
    }
    void aFreshBoardSettlesAHeldMove() {
        QFETCH(QByteArray, board);
        QFETCH(bool, repeatable);
        // orderedIds is the whole target column as it should be after the move, with the moved
        // task among its ids.
        const project_board::HeldMove held{.taskId = 5, .columnId = 2, .orderedIds = Json::array({8, 9, 5})};
        QCOMPARE(held.repeatableOn(parsedInitiative(board.constData())), repeatable);
    }
};

ORVEL_TEST(InitiativeTasksTest)
#include "initiative_tasks_test.moc"
