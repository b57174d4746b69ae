// The project module's pure rules: labels, query texts, the task and project checks, a board's
// tasks flattened and filtered, and descriptions from HTML, each as a table of cases.

#include "core/base/json.h"
#include "core/projects/projects.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QTest>

namespace {

// Dereferences the decoder's result without testing it, so the text passed in has to be valid
// JSON.
Json parsed(const char *text) { return *json::decode(std::string_view(text)); }

} // namespace

// Qt Test pairs a slot with its "_data" twin by name: the twin fills a table, then the slot runs
// once for each row and QFETCH reads the columns by name. A column's name and type must therefore
// match in both places. projectTasks and descriptionDeepNesting have no twin and run once.
class ProjectRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule behind the rows: split at underscores, raise the first letter of a piece, leave its
    // other letters alone, join with spaces. "a__b_" splits into "a", "", "b" and "", so the joins
    // give "A", two spaces, "B" and a trailing space.
    void label_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty is a dash") << "" << QString::fromUtf8("—");
        QTest::newRow("one word") << "low" << "Low";
        QTest::newRow("two words") << "on_hold" << "On Hold";
        QTest::newRow("rest of a word unchanged") << "IN_REVIEW" << "IN REVIEW";
        QTest::newRow("empty pieces stay empty") << "a__b_" << "A  B ";
        QTest::newRow("no underscore, mixed case") << "inProgress" << "InProgress";
    }
    void label() {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(projects::projectLabel(code), label);
    }

    // Empty text and null drop out, while 0 and false are values and stay. With no pair left there
    // is no "?" either.
    void query_data() {
        QTest::addColumn<QByteArray>("values"); // a JSON list of [key, value] pairs, in order
        QTest::addColumn<QString>("query");
        QTest::newRow("nothing") << QByteArray("[]") << "";
        // The dropped pair comes first here, so the "?" has to go before the first value kept, not
        // before the first pair of the list.
        QTest::newRow("empty text left out, zero kept") << QByteArray(R"([["q",""],["except",0]])") << "?except=0";
        QTest::newRow("space is plus") << QByteArray(R"([["q","a b"]])") << "?q=a+b";
        QTest::newRow("null left out") << QByteArray(R"([["q",null],["tab","open"]])") << "?tab=open";
        QTest::newRow("order kept") << QByteArray(R"([["q","x"],["priority","high"],["assignee_id",7]])")
                                    << "?q=x&priority=high&assignee_id=7";
        // The plus in the value has to become %2B, since a bare plus already stands for a space
        // and the two would read back alike.
        QTest::newRow("reserved characters encoded") << QByteArray("[[\"q\",\"a&b=c?#/+\"]]") << "?q=a%26b%3Dc%3F%23%2F%2B";
        QTest::newRow("keys encoded too") << QByteArray(R"([["a b","1"]])") << "?a+b=1";
        // "é" is two bytes in UTF-8, C3 and A9, and each is escaped on its own.
        QTest::newRow("UTF-8 percent-encoded") << QByteArray(R"([["q","é"]])") << "?q=%C3%A9";
        QTest::newRow("comma list") << QByteArray(R"([["ids","3,1,2"]])") << "?ids=3%2C1%2C2";
        QTest::newRow("booleans as words") << QByteArray(R"([["open",false]])") << "?open=false";
    }
    void query() {
        QFETCH(QByteArray, values);
        QFETCH(QString, query);
        projects::QueryValues pairs;
        // Copied into a local first, so the loop walks a value that outlives it.
        const Json list = *json::decode(values);
        // The value is passed on as Json, not as text, because the query rules must tell null, 0
        // and false from empty text.
        for (const Json &pair : list) pairs.emplace_back(QString::fromStdString(pair[0].get<std::string>()), pair[1]);
        QCOMPARE(projects::projectQuery(pairs), query);
    }

    // A missing or null priority means none, but an empty one is refused. The due date differs:
    // there, empty text counts as no date.
    void validateTask_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: valid
        QTest::newRow("valid, no priority key") << QByteArray(R"({"title":"Plan"})") << "";
        QTest::newRow("valid with all") << QByteArray(R"({"title":"Plan","priority":"urgent","due_date":"2024-02-29"})") << "";
        QTest::newRow("null priority is none") << QByteArray(R"({"title":"Plan","priority":null})") << "";
        QTest::newRow("blank title") << QByteArray(R"({"title":"  "})") << "Enter a task title.";
        QTest::newRow("missing title") << QByteArray(R"({})") << "Enter a task title.";
        // This row and the next sit on either side of the limit: 255 passes, 256 is refused.
        // QByteArray copies the text before the temporary string ends with the statement.
        QTest::newRow("255 characters pass") << QByteArray(("{\"title\":\"" + std::string(255, 'x') + "\"}").c_str()) << "";
        QTest::newRow("256 characters") << QByteArray(("{\"title\":\"" + std::string(256, 'x') + "\"}").c_str())
                                        << "Keep the title within 255 characters.";
        // Both fields are wrong and the single message is the title's, so the title has to be
        // checked first.
        QTest::newRow("title fault before priority") << QByteArray(R"({"title":"","priority":"bogus"})") << "Enter a task title.";
        QTest::newRow("empty priority") << QByteArray(R"({"title":"Plan","priority":""})") << "Select a task priority.";
        QTest::newRow("priority case matters") << QByteArray(R"({"title":"Plan","priority":"High"})") << "Select a task priority.";
        // 2025 is no leap year, so 29 February fails here while 2024-02-29 passes above: the date
        // is held against the calendar, not just its shape.
        QTest::newRow("no such day") << QByteArray(R"({"title":"Plan","due_date":"2025-02-29"})")
                                     << "Enter a valid due date in YYYY-MM-DD format.";
        QTest::newRow("time on the date") << QByteArray(R"({"title":"Plan","due_date":"2025-03-01T00:00"})")
                                          << "Enter a valid due date in YYYY-MM-DD format.";
        QTest::newRow("empty date is none") << QByteArray(R"({"title":"Plan","due_date":""})") << "";
    }
    void validateTask() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // No value from the check means valid; value_or turns that into a null QString, which
        // compares equal to the table's empty text.
        QCOMPARE(projects::validateProjectTask(parsed(body.constData())).value_or(QString()), message);
    }

    // A missing or null budget passes, but an empty one is refused, so leaving the key out and
    // sending it as "" are different inputs.
    void validateProject_data() {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("message");
        const QString dates = QStringLiteral("Enter valid dates in YYYY-MM-DD format.");
        const QString budget = QStringLiteral("Enter a budget of zero or greater.");
        QTest::newRow("minimal, budget defaults to 0") << QByteArray(R"({"code":"A","name":"B"})") << "";
        QTest::newRow("blank code") << QByteArray(R"({"code":" ","name":"B"})") << "Enter a project code and name.";
        QTest::newRow("missing name") << QByteArray(R"({"code":"A"})") << "Enter a project code and name.";
        QTest::newRow("short month") << QByteArray(R"({"code":"A","name":"B","start_date":"2025-1-05"})") << dates;
        QTest::newRow("no such day") << QByteArray(R"({"code":"A","name":"B","start_date":"2025-02-30"})") << dates;
        QTest::newRow("bad end date") << QByteArray(R"({"code":"A","name":"B","end_date":"05/03/2025"})") << dates;
        // The order of the dates matters only when both are given: the rows below let equal dates
        // and a lone end date pass.
        QTest::newRow("end before start") << QByteArray(R"({"code":"A","name":"B","start_date":"2025-03-01","end_date":"2025-02-28"})")
                                          << "End date must be on or after the start date.";
        QTest::newRow("equal dates") << QByteArray(R"({"code":"A","name":"B","start_date":"2025-03-01","end_date":"2025-03-01"})") << "";
        QTest::newRow("only an end date") << QByteArray(R"({"code":"A","name":"B","end_date":"2025-03-01"})") << "";
        QTest::newRow("empty budget") << QByteArray(R"({"code":"A","name":"B","budget_amount":""})") << budget;
        QTest::newRow("negative budget") << QByteArray(R"({"code":"A","name":"B","budget_amount":"-1"})") << budget;
        QTest::newRow("letters") << QByteArray(R"({"code":"A","name":"B","budget_amount":"abc"})") << budget;
        QTest::newRow("blanks around pass") << QByteArray(R"({"code":"A","name":"B","budget_amount":" 12.5 "})") << "";
        // Number readers such as strtod accept "inf", "NaN" and exponents, and 1e309 lies above
        // the largest double (about 1.8e308), so it would overflow to infinity. This row and the
        // next two keep such texts out of the budget.
        QTest::newRow("infinity refused") << QByteArray(R"({"code":"A","name":"B","budget_amount":"inf"})") << budget;
        QTest::newRow("not a number refused") << QByteArray(R"({"code":"A","name":"B","budget_amount":"NaN"})") << budget;
        QTest::newRow("exponent refused") << QByteArray(R"({"code":"A","name":"B","budget_amount":"1e309"})") << budget;
        QTest::newRow("null budget is 0") << QByteArray(R"({"code":"A","name":"B","budget_amount":null})") << "";
    }
    void validateProject() {
        QFETCH(QByteArray, values);
        QFETCH(QString, message);
        QCOMPARE(projects::validateProject(parsed(values.constData())).value_or(QString()), message);
    }

    // Flattening gives one list in board order, with the column's id, name, color and is_done
    // written onto its tasks.
    void projectTasks() {
        // The board mixes usual and odd input: a task that is plain text, a column with no tasks,
        // and one whose "tasks" is not a list.
        const Json board = parsed(R"({"columns":[
            {"id":1,"name":"To do","color":"teal","is_done":false,"tasks":[{"id":10,"title":"A","is_done":true},"x"]},
            {"id":2,"name":"Empty","tasks":[]},
            {"id":3,"name":"Done","color":"green","is_done":true,"tasks":[{"id":11,"title":"B"}]},
            {"id":4,"name":"No list","tasks":"nope"}]})");
        // A full copy, kept to show at the end that flattening left the board itself alone.
        const Json before = board;
        const Json tasks = projects::projectTasks(board);
        // Two come from the first column, none from the second, one from the third and none from
        // the fourth.
        QCOMPARE(tasks.size(), size_t(3));
        QCOMPARE_JSON(tasks[0]["column_id"], Json(1));
        QCOMPARE_JSON(tasks[0]["column_name"], Json("To do"));
        QCOMPARE_JSON(tasks[0]["column_color"], Json("teal"));
        QCOMPARE_JSON(tasks[0]["is_done"], Json(false)); // the column's, over the task's own
        // "x" is no object and has no fields to carry over, yet it is not dropped: it becomes an
        // object holding just the column's four fields.
        QCOMPARE_JSON(tasks[1], parsed(R"({"column_id":1,"column_name":"To do","column_color":"teal","is_done":false})"));
        QCOMPARE_JSON(tasks[2]["id"], Json(11));
        QCOMPARE_JSON(tasks[2]["is_done"], Json(true));
        QCOMPARE_JSON(board, before);
        // Without "columns" the result is an empty list, not null.
        QCOMPARE_JSON(projects::projectTasks(parsed("{}")), Json::array());
    }

    // The filters narrow together, and the tasks kept stay in their given order, so the expected
    // ids are listed in that order too.
    void filterTasks_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<qint64>("assignee"); // 0: any
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("everything") << "" << qint64(0) << "" << QList<int>{42, 7, 8, 9};
        // Task 42 matches by its id, 7 by the title "Item 42" and 8 by the project "Route 42"; 9
        // has 42 in none of them.
        QTest::newRow("id, title and project name") << "42" << qint64(0) << "" << QList<int>{42, 7, 8};
        QTest::newRow("trimmed, any case") << "  BUDGET " << qint64(0) << "" << QList<int>{9};
        // The number is looked up among the assignees, so the task whose own id is 7 is not kept.
        // Task 9 has text where the list should be and drops out without an error.
        QTest::newRow("assignee drops tasks without any") << "" << qint64(7) << "" << QList<int>{42};
        // Task 9 has "High" and stays out: unlike the search text, the priority is compared with
        // its case.
        QTest::newRow("priority exact") << "" << qint64(0) << "high" << QList<int>{7};
        QTest::newRow("all three") << "42" << qint64(3) << "low" << QList<int>{8};
        QTest::newRow("nothing matches") << "zebra" << qint64(0) << "" << QList<int>{};
    }
    void filterTasks() {
        QFETCH(QString, search);
        QFETCH(qint64, assignee);
        QFETCH(QString, priority);
        QFETCH(QList<int>, ids);
        const Json tasks = parsed(R"([
            {"id":42,"title":"Draft","project_name":"Site","priority":"urgent","assignees":[{"id":7}]},
            {"id":7,"title":"Item 42","project_name":"Site","priority":"high"},
            {"id":8,"title":"Call","project_name":"Route 42","priority":"low","assignees":[{"id":3},{"id":4}]},
            {"id":9,"title":"Budget review","priority":"High","assignees":"nobody"}])");
        // The table's 0 becomes nullopt here, so the filter is told that no assignee was chosen
        // and does not look for one numbered 0.
        const Json kept = projects::filterProjectTasks(tasks, search, assignee ? std::optional<int64_t>(assignee) : std::nullopt, priority);
        QList<int> keptIds;
        for (const Json &task : kept) keptIds << task["id"].get<int>();
        QCOMPARE(keptIds, ids);
    }

    void description_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        // Text without a tag comes back untouched, outer blanks included. A "<" followed by a
        // space does not count as the start of a tag.
        QTest::newRow("no tag: unchanged, blanks kept") << "  a < b and c>d  " << "  a < b and c>d  ";
        QTest::newRow("paragraph, bold, list") << "<p>Hi <b>there</b></p><ul><li>one</li></ul>" << "Hi **there**\n\n\n- one";
        // The content goes along with the element; removing just the tags would leave "alert(1)"
        // in the text.
        QTest::newRow("script dropped") << "<script>alert(1)</script>plain" << "plain";
        QTest::newRow("style, iframe, object dropped") << "<style>p{}</style><iframe>x</iframe><object>y</object>z" << "z";
        // Nothing takes the comment's place, so "a" and "b" join up, while a br becomes one line
        // break.
        QTest::newRow("comment dropped") << "a<!-- hidden -->b<br>c" << "ab\nc";
        QTest::newRow("headings alike") << "<h1>A</h1><h3>B</h3>" << "### A\n\n### B";
        QTest::newRow("quote and emphasis") << "<blockquote><em>x</em> <i>y</i></blockquote>" << "> *x* *y*";
        // The link keeps its text and loses its address. The second image has no alt text and adds
        // nothing, not even a space at the end.
        QTest::newRow("link text only, image alt") << "<a href=\"https://x.test\">site</a> <img src=\"p.png\" alt=\"logo\"><img src=\"q.png\">"
                                                   << "site logo";
        // "&lt;3" must still be text after decoding: were entities decoded before the tags are
        // read, its "<" would reach the tag reader.
        QTest::newRow("entities decoded") << "<p>Fish &amp; chips &lt;3</p>" << "Fish & chips <3";
        QTest::newRow("unknown element keeps content") << "<span>in <u>line</u></span>" << "in line";
        QTest::newRow("div and strong") << "<div><strong>Due</strong>: Friday</div>" << "**Due**: Friday";
    }
    void description() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(projects::projectDescription(text), plain);
    }

    // Nesting that would exhaust the stack of a recursive walk.
    void descriptionDeepNesting() {
        QString html;
        // The 20,000 elements are never closed, so they nest inside one another to that depth.
        for (int i = 0; i < 20000; ++i) html += QStringLiteral("<b>");
        html += QStringLiteral("deep");
        const QString plain = projects::projectDescription(html);
        // Just the text is checked, which leaves open what happens to the markers of so many
        // nested bold elements.
        QVERIFY(plain.contains(QStringLiteral("deep")));
    }
};

// The .moc include below has to stay: a Q_OBJECT class defined in a .cpp file gets its meta-object
// code that way, and without it the slots cannot be found or linked.
ORVEL_TEST(ProjectRulesTest)
#include "project_rules_test.moc"
