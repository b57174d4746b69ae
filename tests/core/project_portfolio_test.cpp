// The portfolio's core: each report's reply read into its table (headers, cells, the project a
// row opens, the summary line), with the fallbacks for missing and malformed cells; the report
// model keeping its rows across reloads of the same columns and resetting for other columns; the
// date range check; and the queries the portfolio sends.

#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/projects/initiative_records.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/project_portfolio_report.h"
#include "core/projects/project_records_model.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

namespace {

// Checks the portfolio from reply to screen data. Replies written as JSON text go through
// projectReport into a ProjectReport, which is compared as plain lists or handed to a
// ProjectReportModel whose signals are counted. The initiative texts and their list model are
// checked the same way from JSON records. The query test instead runs a PortfolioApi against a
// local fake server and compares the requests that arrive. Helpers turn reports into lists that Qt
// Test can store and compare, and build tables by hand where no reply is needed.
Json portfolioJson(const char *text) { return *json::decode(std::string_view(text)); }

using Ids = QList<qint64>; // 0 for a row that opens nothing

// Replaces a missing id by 0 so that a whole table's ids fit into one comparable list; a real id
// of 0 would look the same, so the test data avoids it.
Ids idsOf(const ProjectReport &report) {
    Ids ids;
    for (const std::optional<int64_t> &id : report.projectIds) ids << (id ? qint64(*id) : 0);
    return ids;
}

// Copies the rows into a QList, the type of the "rows" data column, since QTEST compares values of
// the same type.
QList<QStringList> rowsOf(const ProjectReport &report) { return QList<QStringList>(report.rows.begin(), report.rows.end()); }

// Builds a report without going through a reply. Ids follow the position, 1 for the first row, so
// a row that keeps its place in two tables keeps its id and differs just in its cells.
ProjectReport tableOf(QStringList headers, std::vector<QStringList> rows, QString summary = {}) {
    ProjectReport report{.headers = std::move(headers), .rows = std::move(rows), .summary = std::move(summary)};
    // Sized from report.rows, because the rows parameter has been moved from by now. There must be
    // one id per row.
    report.projectIds.assign(report.rows.size(), std::nullopt);
    for (size_t i = 0; i < report.projectIds.size(); ++i) report.projectIds[i] = int64_t(i + 1);
    return report;
}

} // namespace

// Holds no fields: each test makes its own model or server, so signal counts and recorded requests
// start from zero.
class ProjectPortfolioTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reports_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<Ids>("projects");
        QTest::addColumn<QString>("summary");

        const QStringList status{"Project", "Client", "Manager", "Status", "Budget", "Revenue", "Hours", "End date"};
        // Amounts sent as text or number get the currency code, thousands separators and two
        // decimals, and the status key becomes words: "48000" reads "USD 48,000.00" and "on_hold"
        // reads "On Hold".
        QTest::newRow("status, full row")
            << "status"
            << QByteArray(R"({"main_code":"USD","rows":[{"project_id":3,"name":"Web","client_name":"Acme","manager_name":"Ada",
                "status":"on_hold","budget":"48000","revenue":"1234.5","hours":12.5,"end_date":"2026-03-01"}]})")
            << status << QList<QStringList>{{"Web", "Acme", "Ada", "On Hold", "USD 48,000.00", "USD 1,234.50", "12.5", "2026-03-01"}}
            << Ids{3} << "Amounts in USD";
        // Missing cells differ by column: the name and the hours stay empty, the others show a
        // dash. Without a currency code the summary still ends in its space.
        QTest::newRow("status, every cell missing")
            << "status" << QByteArray(R"({"rows":[{}]})") << status
            << QList<QStringList>{{"", "—", "—", "—", "—", "—", "", "—"}} << Ids{0} << "Amounts in ";
        // An amount that is not a number is shown as it came, behind the currency code, rather
        // than dropped. The id "x" gives a row that opens nothing, and the stray 7 reads like an
        // empty row, so the row count still matches the reply.
        QTest::newRow("status, malformed values and a row that is not a map")
            << "status"
            << QByteArray(R"({"main_code":"EUR","rows":[{"project_id":"x","name":null,"client_name":"","status":"","budget":null,
                "revenue":"abc","hours":null},7]})")
            << status
            << QList<QStringList>{{"", "—", "—", "—", "—", "EUR abc", "", "—"}, {"", "—", "—", "—", "—", "—", "", "—"}}
            << Ids{0, 0} << "Amounts in EUR";

        const QStringList client{"Project", "Client", "Budget", "Revenue", "Used", "Hours"};
        // An id sent as text still opens its project. In the second row the missing group stays
        // empty here, while the missing percentage becomes a dash with its sign.
        QTest::newRow("client summary")
            << "client-summary"
            << QByteArray(R"({"main_code":"USD","rows":[{"project_id":"7","name":"App","group":"Contoso","budget":"1000",
                "revenue":"250","used":25,"hours":"3.5"},{"project_id":8,"name":"Ops"}],
                "total":{"budget":"1000","revenue":"250","hours":3.5}})")
            << client
            << QList<QStringList>{{"App", "Contoso", "USD 1,000.00", "USD 250.00", "25%", "3.5"}, {"Ops", "", "—", "—", "—%", ""}}
            << Ids{7, 8} << "Budget USD 1,000.00 · Revenue USD 250.00 · 3.5 hours";
        // The summary comes from the reply's "total" and is not added up from the rows, so without
        // it the amounts are dashes and the hours 0.
        QTest::newRow("client summary without total")
            << "client-summary" << QByteArray(R"({"main_code":"USD","rows":[]})") << client << QList<QStringList>{} << Ids{}
            << "Budget — · Revenue — · 0 hours";

        // Cells are looked up by the month's key, and the month list sets the columns and their
        // order. The second person has neither a name nor usable cells, and still gets one cell
        // per column.
        QTest::newRow("time by employee: a missing month shows 0")
            << "time-by-employee"
            << QByteArray(R"({"months":[{"key":"2026-01","label":"Jan 2026"},{"key":"2026-02","label":"Feb 2026"}],
                "pivot":[{"user":{"name":"Ada"},"cells":{"2026-02":4.5},"total":4.5},{"cells":"none"}],"grand_total":4.5})")
            << QStringList{"Person", "Jan 2026", "Feb 2026", "Total"}
            << QList<QStringList>{{"Ada", "0", "4.5", "4.5 h"}, {"", "0", "0", "0 h"}} << Ids{0, 0} << "Total 4.5 hours";
        // The first and last columns do not depend on the reply, so even an empty one gives a
        // table with headers.
        QTest::newRow("time by employee: nothing at all")
            << "time-by-employee" << QByteArray("{}") << QStringList{"Person", "Total"} << QList<QStringList>{} << Ids{}
            << "Total 0 hours";
    }
    // QTEST compares with the data column of the given name, so those four expectations need no
    // QFETCH.
    void reports() {
        QFETCH(QString, report);
        QFETCH(QByteArray, reply);
        const ProjectReport table = project_portfolio::projectReport(report, portfolioJson(reply.constData()));
        QTEST(table.headers, "headers");
        QTEST(rowsOf(table), "rows");
        QTEST(idsOf(table), "projects");
        QTEST(table.summary, "summary");
    }

    // The time report writes its hour cells itself; each must read exactly as the generic reader
    // gives the same value ("0" for what it gives as empty).
    void hourCellsReadAsTheReaderDoes_data() {
        QTest::addColumn<QByteArray>("hours");
        // Each entry is raw JSON, quotes included. The list covers the number forms where two
        // writers could easily differ: a whole number with a decimal part, negative zero,
        // exponents, and the largest unsigned and smallest signed 64-bit integers. Texts, flags,
        // null and containers follow.
        for (const char *hours : {"4.5", "20.0", "0.1", "-3", "7", "0", "-0.0", "1e20", "123456789012.25", "1.5e-7", "18446744073709551615",
                                  "-9223372036854775808", "\"8 h\"", "\"\"", "true", "null", "[1]", "{\"a\":1}"}) {
            QTest::newRow(hours) << QByteArray(hours);
        }
    }
    void hourCellsReadAsTheReaderDoes() {
        QFETCH(QByteArray, hours);
        // The same value is used as a month cell and as the row total, so both places that write
        // hours are checked at once.
        const Json reply = portfolioJson(("{\"months\":[{\"key\":\"m\"}],\"pivot\":[{\"cells\":{\"m\":" + hours + "},\"total\":" + hours + "}]}")
                                             .constData());
        const QString read = JsonValues(reply["pivot"][0]["cells"]).text("m");
        // Takes the expectation from the reader itself, so the test holds the two in agreement
        // without fixing any particular number format.
        const QString expected = read.isEmpty() ? QStringLiteral("0") : read;
        const ProjectReport table = project_portfolio::projectReport(QStringLiteral("time-by-employee"), reply);
        QCOMPARE(table.rows.at(0).value(1), expected);
        QCOMPARE(table.rows.at(0).value(2), expected + QStringLiteral(" h"));
    }

    void numericColumnsAlignRight() {
        ProjectReportModel model;
        model.setReport(project_portfolio::projectReport(QStringLiteral("status"), portfolioJson(R"({"rows":[{"project_id":1,"name":"A"}]})")));
        const auto alignment = [&model](int column) { return model.index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>(); };
        // The budget cell holds just a dash in this reply and is still right-aligned: the column
        // decides, not the value.
        QVERIFY(alignment(4) & Qt::AlignRight); // Budget
        QVERIFY(alignment(6) & Qt::AlignRight); // Hours
        QVERIFY(alignment(0) & Qt::AlignLeft);
        QVERIFY(alignment(7) & Qt::AlignLeft); // End date
        QVERIFY(project_portfolio::numericColumn(QStringLiteral("Projects")));
        // The first cell is read without its header and the others as header and value. An empty
        // value leaves the header and its space, as with Hours.
        QCOMPARE(model.index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("A, Client —, Manager —, Status —, Budget —, Revenue —, Hours , End date —"));
    }

    // Reloads of the same columns change rows in place; other columns reset the table. Rows that
    // open nothing are not selectable.
    void modelFollowsReplies() {
        ProjectReportModel model;
        // Watches the model for the rest of the test and fails it when the model's signals and
        // contents contradict each other, for example when rows change without the matching insert
        // or remove.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const QStringList headers{"Project", "Hours"};
        // The first report brings new columns to an empty model, so it counts as a reset. The
        // spies are not cleared between steps, so the later counts are running totals.
        model.setReport(tableOf(headers, {{"A", "1"}, {"B", "2"}}));
        QCOMPARE(resets.size(), 1);
        // Row A is the same, B differs and C is new, so one change and one insert are expected; a
        // change signal for A would fail the count.
        model.setReport(tableOf(headers, {{"A", "1"}, {"B", "3"}, {"C", "4"}}));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 1);
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("3"));
        // Two rows go at once and are announced by a single signal.
        model.setReport(tableOf(headers, {{"A", "1"}}));
        QCOMPARE(removes.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        model.setReport(tableOf({"Person", "Jan 2026", "Total"}, {{"Ada", "0", "1 h"}}));
        QCOMPARE(resets.size(), 2);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Jan 2026"));

        model.setReport(project_portfolio::projectReport(QStringLiteral("time-by-employee"),
                                                         portfolioJson(R"({"pivot":[{"user":{"name":"Ada"}}]})")));
        // Rows of the time report carry no project, so such a row cannot be selected and projectAt
        // has nothing to give.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable));
        QVERIFY(!model.projectAt(0));
        // Both kinds of row in one table: selectability is decided row by row, not for the report
        // as a whole.
        model.setReport(project_portfolio::projectReport(QStringLiteral("status"), portfolioJson(R"({"rows":[{"project_id":9},{}]})")));
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
        QCOMPARE(model.index(0, 0).data(ProjectReportModel::ProjectIdRole).toLongLong(), 9);
        QVERIFY(!(model.flags(model.index(1, 0)) & Qt::ItemIsSelectable));
    }

    // Both ends must be real dates written exactly as yyyy-MM-dd, and the start may not be after
    // the end.
    void dateRanges_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ordered") << "2024-01-01" << "2024-05-01" << true;
        QTest::newRow("the same day") << "2024-05-01" << "2024-05-01" << true;
        QTest::newRow("reversed") << "2024-05-01" << "2024-04-30" << false;
        // 2023 is not a leap year. The text has the right form and order, so just a real calendar
        // check rejects it.
        QTest::newRow("no such day") << "2023-02-29" << "2023-03-01" << false;
        QTest::newRow("not padded") << "2024-1-05" << "2024-02-01" << false;
        QTest::newRow("empty end") << "2024-01-01" << "" << false;
        QTest::newRow("blanks around") << " 2024-01-01" << "2024-02-01" << false;
    }
    void dateRanges() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, valid);
        const std::optional<QString> fault = project_portfolio::dateRangeFault(from, to);
        // No value means the range is valid; every rejected range gives the same message,
        // whichever end is at fault.
        QCOMPARE(!fault, valid);
        if (fault) QCOMPARE(*fault, QStringLiteral("Enter a valid date range."));
    }

    void queries() {
        FakeWorkspaceServer server;
        // Answers every GET under the API path with an empty object, since the requests matter
        // here and not the replies.
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        const PortfolioApi api(client);
        // Each call is waited for before the next starts, which fixes the order of the recorded
        // requests. Empty filters are left out of the query, while the page is sent even when it
        // is 1.
        wait(api.initiatives(QString(), QString(), 1));
        // The search text is sent untrimmed and encoded: spaces become "+", and "&" becomes "%26"
        // so that it cannot start a new parameter.
        wait(api.initiatives(QStringLiteral(" web & co "), QStringLiteral("on_hold"), 3));
        wait(api.initiative(12));
        // The status report does not send the dates it is given, and an empty status is sent as
        // "all".
        wait(api.report(QStringLiteral("status"), QString(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-01")));
        wait(api.report(QStringLiteral("status"), QStringLiteral("active"), {}, {}));
        // The client summary does the opposite of the status report: it sends the dates and leaves
        // out the status.
        wait(api.report(QStringLiteral("client-summary"), QStringLiteral("active"), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-01")));
        QStringList asked;
        for (const FakeRequest &request : server.requests()) asked << request.path + (request.query.isEmpty() ? QString() : QLatin1Char('?') + request.query);
        QCOMPARE(asked, (QStringList{"/api/v1/initiatives?page=1", "/api/v1/initiatives?q=+web+%26+co+&status=on_hold&page=3",
                                     "/api/v1/initiatives/12", "/api/v1/projects/reports/status?status=all",
                                     "/api/v1/projects/reports/status?status=active",
                                     "/api/v1/projects/reports/client-summary?from=2026-01-01&to=2026-02-01"}));
    }

    // Missing parts leave their separators in place, so the line has the same three sections for
    // every record.
    void initiativeTexts_data() {
        QTest::addColumn<QByteArray>("initiative");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("target");
        QTest::newRow("full") << QByteArray(R"({"code":"INI-1","projects_count":3,"lead":{"name":"Ada"},"target_date":"2026-09-01"})")
                              << "INI-1 · 3 projects · Ada" << "2026-09-01";
        QTest::newRow("missing") << QByteArray("{}") << " · 0 projects · " << "No target date";
        // "2.5" is not a whole count and reads as 0, a lead that is plain text has no name to
        // show, and a null date counts as missing.
        QTest::newRow("count not whole, lead not a map") << QByteArray(R"({"projects_count":"2.5","lead":"Ada","target_date":null})")
                                                         << " · 0 projects · " << "No target date";
    }
    void initiativeTexts() {
        QFETCH(QByteArray, initiative);
        const Json record = portfolioJson(initiative.constData());
        QTEST(initiative_records::details(record), "details");
        QTEST(initiative_records::target(record), "target");
    }

    void initiativeModel() {
        // Made with no parent, so the unique_ptr is the sole owner. The tester below is declared
        // later and is therefore destroyed first, while the model still exists.
        std::unique_ptr<ProjectRecordsModel> model(initiative_records::makeModel(nullptr));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setRecords(portfolioJson(R"([{"id":1,"name":"Cloud move","status":"on_hold","code":"INI-001"},{"id":2,"name":"Brand"}])"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Cloud move, On Hold, INI-001 · 0 projects · , No target date"));
        // The next page appended: the rows shown stay, the new ones follow.
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        // Takes the whole list, not just the new page. Row 1 has also lost its status and code
        // here, and even that must not cause a reset, which would cost a view its selection.
        model->setRecords(portfolioJson(R"([{"id":1,"name":"Cloud move"},{"id":2,"name":"Brand"},{"id":3,"name":"Data"}])"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model->rowCount(), 3);
    }
};

ORVEL_TEST(ProjectPortfolioTest)
#include "project_portfolio_test.moc"
