// The employee's staff records in the local test workspace, as a client meets them: each area's
// document behind its gate, acknowledgements that trim their notes and are done once, open shifts
// shared by demo and sam and taken once, payslips whose totals add up and whose PDF is a readable
// file (503 for payslip 3), documents a browser opens without a token, the fault that does a write
// but drops its reply, and the long payslip list of --large; and the records controller and the
// payslip PDF of the client working against them, as the records screens do by hand.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/employee/employee_controller.h"
#include "core/employee/payslips.h"
#include "employee_routes.h"
#include "json_compare.h"
#include "local_workspace.h"
#include "signed_in.h"
#include "staff_records.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using testing_support::fetch;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    std::pair<int, Json> send(const FakeHeaders &user, const QByteArray &method, const QString &path, const Json &body = nullptr) {
        const auto reply = call(user, method, path, body);
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
    Json get(const QString &path, const FakeHeaders *as = nullptr) { return send(as ? *as : demo, "GET", path).second; }
};

const QString kMe = QStringLiteral("/api/v1/me/");

// The item of that id in a list, or null.
Json itemOf(const Json &list, int64_t id) {
    for (const Json &item : list) {
        if (JsonValues(item).number("id") == id) return item;
    }
    return nullptr;
}

QList<int64_t> idsOf(const Json &list) {
    QList<int64_t> ids;
    for (const Json &item : list) ids.append(JsonValues(item).number("id"));
    return ids;
}

// An amount as the routes write it ("7600.00") in cents; -1 when it has another form.
int64_t cents(const Json &amount) {
    static const QRegularExpression plain(QStringLiteral("^(\\d+)\\.(\\d\\d)$"));
    const QRegularExpressionMatch match = plain.match(amount.is_string() ? QString::fromStdString(amount.get<std::string>()) : QString());
    return match.hasMatch() ? match.captured(1).toLongLong() * 100 + match.captured(2).toLongLong() : -1;
}

// What keeps a reader from opening the file as a PDF: the header, the cross-reference table at
// "startxref" with each entry at its object, the stream's stated length; empty when none.
QString pdfProblem(const QByteArray &file) {
    if (!file.startsWith("%PDF-1.")) return QStringLiteral("no PDF header");
    if (!file.endsWith("%%EOF\n")) return QStringLiteral("no end marker");
    const qsizetype start = file.lastIndexOf("startxref\n");
    if (start < 0) return QStringLiteral("no startxref");
    const qsizetype table = file.mid(start + 10).split('\n').value(0).toLongLong();
    if (file.mid(table, 5) != "xref\n") return QStringLiteral("startxref points at no table");
    const QList<QByteArray> rows = file.mid(table).split('\n');
    const int count = rows.value(1).split(' ').value(1).toInt();
    if (count < 2) return QStringLiteral("an empty table");
    for (int object = 1; object < count; ++object) {
        const QByteArray row = rows.value(1 + 1 + object);
        if (row.size() != 19 || !row.endsWith(" 00000 n ")) return QStringLiteral("entry %1 malformed: %2").arg(object).arg(QString::fromLatin1(row));
        if (!file.mid(row.left(10).toLongLong()).startsWith(QByteArray::number(object) + " 0 obj"))
            return QStringLiteral("entry %1 points elsewhere").arg(object);
    }
    const QRegularExpressionMatch stream =
        QRegularExpression(QStringLiteral("/Length (\\d+) >>\nstream\n")).match(QString::fromLatin1(file));
    if (!stream.hasMatch()) return QStringLiteral("no content stream");
    const qsizetype body = stream.capturedEnd();
    if (file.mid(body + stream.captured(1).toLongLong(), 9) != "endstream") return QStringLiteral("the stream's length is wrong");
    if (!file.contains("/Root 1 0 R")) return QStringLiteral("no root");
    return {};
}

} // namespace

class EmployeeRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each area answers its lists to a holder of its gate; sam has the payslips and shifts gates
    // but no records of his own, and only the open shifts are shared.
    void everyAreaAnswersBehindItsGate_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<int>("samStatus");
        QTest::addColumn<QStringList>("samFilled"); // sam's lists with items
        QTest::newRow("payslips") << "payslips" << QStringList{"payslips"} << 200 << QStringList{};
        QTest::newRow("benefits") << "benefits" << QStringList{"categories"} << 403 << QStringList{};
        QTest::newRow("warnings") << "warnings" << QStringList{"warnings"} << 403 << QStringList{};
        QTest::newRow("learning") << "learning" << QStringList{"requirements", "sessions", "records"} << 403 << QStringList{};
        QTest::newRow("shifts") << "shifts" << QStringList{"assigned", "open", "past"} << 200 << QStringList{"open"};
        QTest::newRow("contracts") << "contracts" << QStringList{"contracts"} << 403 << QStringList{};
        QTest::newRow("appraisals") << "appraisals" << QStringList{"appraisals"} << 403 << QStringList{};
    }
    void everyAreaAnswersBehindItsGate() {
        QFETCH(QString, area);
        QFETCH(QStringList, lists);
        QFETCH(int, samStatus);
        QFETCH(QStringList, samFilled);
        Desk desk;
        const auto [status, document] = desk.send(desk.demo, "GET", kMe + area);
        QCOMPARE(status, 200);
        QCOMPARE(document.size(), size_t(lists.size()));
        for (const QString &list : lists) {
            const Json &items = JsonValues(document).value(list.toStdString());
            QVERIFY2(items.is_array() && !items.empty(), qPrintable(list));
            // Records are told apart by their ids; a benefit category has none.
            if (list == QLatin1String("categories")) continue;
            const QList<int64_t> ids = idsOf(items);
            QVERIFY(!ids.contains(0));
            QCOMPARE(QSet<int64_t>(ids.begin(), ids.end()).size(), ids.size());
        }

        const auto [samAnswer, samDocument] = desk.send(desk.sam, "GET", kMe + area);
        QCOMPARE(samAnswer, samStatus);
        if (samStatus == 200) {
            for (const QString &list : lists) {
                const Json items = JsonValues(samDocument).list(list.toStdString());
                QCOMPARE(!items.empty(), samFilled.contains(list));
                if (!items.empty()) QCOMPARE_JSON(items, document[list.toStdString()]);
            }
        } else {
            QCOMPARE_JSON(samDocument["message"], Json("This application is unavailable for this account."));
        }
        QCOMPARE(desk.send({}, "GET", kMe + area).first, 401);
    }

    // The cases the records screen must show are all seeded for demo.
    void demoHasEveryCaseTheScreenShows() {
        Desk desk;
        const Json payslips = desk.get(kMe + QStringLiteral("payslips"))["payslips"];
        QCOMPARE(payslips.size(), size_t(staff_records::kPayslips));
        QCOMPARE(idsOf(payslips).first(), staff_records::kPayslips);
        QVERIFY(payslips.front()["period_start"] > payslips.back()["period_start"]);
        const Json symbolOnly = itemOf(payslips, staff_records::kSymbolOnly);
        QVERIFY(!symbolOnly.contains("currency_code"));
        QCOMPARE_JSON(symbolOnly["currency_symbol"], Json("RM"));
        QCOMPARE_JSON(itemOf(payslips, 5)["currency_code"], Json("MYR"));

        QCOMPARE(desk.get(kMe + QStringLiteral("benefits"))["categories"].size(), size_t(2));

        const Json warnings = desk.get(kMe + QStringLiteral("warnings"))["warnings"];
        QVERIFY(std::any_of(warnings.begin(), warnings.end(), [](const Json &w) { return JsonValues(w).flag("can_acknowledge"); }));
        QVERIFY(std::any_of(warnings.begin(), warnings.end(), [](const Json &w) {
            return JsonValues(w).flag("requires_legal_signature") && !JsonValues(w).flag("can_acknowledge") &&
                   JsonValues(w).number("agreement_id") == 4;
        }));

        // A certificate on the workspace, which the client resolves to an address it may open, and
        // one it must refuse.
        const Json records = desk.get(kMe + QStringLiteral("learning"))["records"];
        QStringList opened, refused;
        for (const Json &record : records) {
            const QString link = JsonValues(record).text("certificate_url");
            if (link.isEmpty()) continue;
            const std::optional<QUrl> address = api::attachmentUri(link, desk.server.baseUrl());
            (address && address->toString().startsWith(desk.server.baseUrl()) ? opened : refused).append(link);
        }
        QCOMPARE(opened.size(), 1);
        QCOMPARE(refused.size(), 1);

        const Json contracts = desk.get(kMe + QStringLiteral("contracts"))["contracts"];
        QVERIFY(std::any_of(contracts.begin(), contracts.end(),
                            [](const Json &c) { return c.contains("value_amount") && c.contains("currency_code"); }));
        QVERIFY(std::any_of(contracts.begin(), contracts.end(), [](const Json &c) { return !c.contains("value_amount") && c.contains("value"); }));

        // Each combination of the self-review flags.
        QSet<std::pair<bool, bool>> reviews;
        const Json appraisals = desk.get(kMe + QStringLiteral("appraisals"))["appraisals"];
        for (const Json &appraisal : appraisals)
            reviews.insert({JsonValues(appraisal).flag("self_review_available"), JsonValues(appraisal).flag("self_review_open")});
        QCOMPARE(reviews, (QSet<std::pair<bool, bool>>{{true, true}, {true, false}, {false, true}, {false, false}}));

        // Open shifts that take a claim and one that does not.
        const Json open = desk.get(kMe + QStringLiteral("shifts"))["open"];
        QVERIFY(std::any_of(open.begin(), open.end(), [](const Json &s) { return JsonValues(s).flag("is_open"); }));
        QVERIFY(std::any_of(open.begin(), open.end(), [](const Json &s) { return !JsonValues(s).flag("is_open"); }));
    }

    void acknowledgement_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("asSam");
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("notes"); // kept on the record after a 200
        QTest::newRow("warning, notes trimmed") << "warnings" << "14" << false << Json{{"notes", "  I will be on time.\n "}} << 200
                                                << Json("I will be on time.");
        QTest::newRow("warning, blank notes") << "warnings" << "14" << false << Json{{"notes", "   "}} << 200 << Json("");
        QTest::newRow("appraisal, empty body") << "appraisals" << "73" << false << Json::object() << 200 << Json("");
        QTest::newRow("warning waiting for its signing") << "warnings" << "15" << false << Json{{"notes", "x"}} << 422 << Json();
        QTest::newRow("warning acknowledged before") << "warnings" << "9" << false << Json::object() << 422 << Json();
        QTest::newRow("appraisal in self-review") << "appraisals" << "7" << false << Json::object() << 422 << Json();
        QTest::newRow("unknown warning") << "warnings" << "999" << false << Json::object() << 404 << Json();
        QTest::newRow("id not a number") << "warnings" << "x14" << false << Json::object() << 404 << Json();
        QTest::newRow("another's warning, without the gate") << "warnings" << "14" << true << Json::object() << 403 << Json();
    }
    void acknowledgement() {
        QFETCH(QString, area);
        QFETCH(QString, id);
        QFETCH(bool, asSam);
        QFETCH(Json, body);
        QFETCH(int, status);
        QFETCH(Json, notes);
        Desk desk;
        const QString list = kMe + area;
        const std::string key = area.toStdString();
        const Json before = desk.get(list);
        const QString path = list + QLatin1Char('/') + id + QStringLiteral("/acknowledge");
        const auto [answered, reply] = desk.send(asSam ? desk.sam : desk.demo, "POST", path, body);
        QCOMPARE(answered, status);
        if (status != 200) {
            QVERIFY(!JsonValues(reply).text("message").isEmpty());
            QCOMPARE_JSON(desk.get(list), before);
            return;
        }
        QCOMPARE_JSON(reply, Json({{"ok", true}}));
        const Json record = itemOf(desk.get(list)[key], id.toLongLong());
        QCOMPARE_JSON(record["can_acknowledge"], Json(false));
        QCOMPARE_JSON(record["status"], Json("acknowledged"));
        QCOMPARE_JSON(record["acknowledgement_notes"], notes);
        QVERIFY(api::isoTime(JsonValues(record).text("acknowledged_at")).has_value());
        if (area == QLatin1String("appraisals")) QCOMPARE_JSON(record["acknowledged"], Json(true));
        // Only the one record changed, and it takes no second acknowledgement.
        QCOMPARE(desk.get(list)[key].size(), before[key].size());
        QCOMPARE(desk.send(desk.demo, "POST", path, body).first, 422);
    }

    // demo and sam see the same open shifts: the first claim takes the shift off both lists into
    // the claimer's own, and every later claim of it, by either, is refused with a line to show.
    void anOpenShiftIsTakenOnceByAnyone() {
        Desk desk;
        const QString shifts = kMe + QStringLiteral("shifts");
        const QString claim = shifts + QStringLiteral("/311/claim");
        QVERIFY(JsonValues(itemOf(desk.get(shifts)["open"], 311)).flag("is_open"));

        QCOMPARE(desk.send(desk.sam, "POST", claim).first, 200);
        const Json forSam = desk.get(shifts, &desk.sam);
        QCOMPARE(idsOf(forSam["assigned"]), QList<int64_t>{311});
        QVERIFY(itemOf(forSam["open"], 311).is_null());
        const Json forDemo = desk.get(shifts);
        QVERIFY(itemOf(forDemo["open"], 311).is_null());
        QVERIFY(itemOf(forDemo["assigned"], 311).is_null());

        for (const FakeHeaders *user : {&desk.demo, &desk.sam}) {
            const auto [status, reply] = desk.send(*user, "POST", claim);
            QCOMPARE(status, 409);
            QCOMPARE_JSON(reply["message"], Json("This shift has already been taken."));
        }
        QCOMPARE_JSON(desk.get(shifts), forDemo);

        // demo's own claim heads demo's upcoming shifts.
        QCOMPARE(desk.send(desk.demo, "POST", shifts + QStringLiteral("/312/claim")).first, 200);
        const Json after = desk.get(shifts);
        QCOMPARE(idsOf(after["assigned"]).first(), 312);
        QVERIFY(!after["assigned"][0].contains("is_open"));
        QCOMPARE(idsOf(after["open"]), QList<int64_t>{313});
    }

    void aClaimIsRefused_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::newRow("listed but taking no claims") << "313" << 422;
        QTest::newRow("an assigned shift") << "301" << 404;
        QTest::newRow("no such shift") << "999" << 404;
    }
    void aClaimIsRefused() {
        QFETCH(QString, id);
        QFETCH(int, status);
        Desk desk;
        const QString shifts = kMe + QStringLiteral("shifts");
        const Json before = desk.get(shifts);
        const auto [answered, reply] = desk.send(desk.demo, "POST", shifts + QLatin1Char('/') + id + QStringLiteral("/claim"));
        QCOMPARE(answered, status);
        QVERIFY(!JsonValues(reply).text("message").isEmpty());
        QCOMPARE_JSON(desk.get(shifts), before);
    }

    // Every payslip adds up: its totals are the sums of its lines, the net pay is gross less
    // deductions, and its row in the list agrees with it.
    void payslipsAddUp() {
        Desk desk;
        const Json rows = desk.get(kMe + QStringLiteral("payslips"))["payslips"];
        for (const Json &row : rows) {
            const int64_t id = JsonValues(row).number("id");
            const auto [status, reply] = desk.send(desk.demo, "GET", kMe + QStringLiteral("payslips/%1").arg(id));
            QCOMPARE(status, 200);
            const Json payslip = reply["payslip"];
            const Json totals = payslip["totals"];
            const std::initializer_list<std::pair<const char *, const char *>> sums = {
                {"earnings", "gross"}, {"deductions", "deductions"}, {"contributions", "contributions"}};
            for (const auto &[list, total] : sums) {
                int64_t sum = 0;
                for (const Json &line : payslip[list]) {
                    QVERIFY(!JsonValues(line).text("descriptor").isEmpty());
                    QVERIFY(cents(line["amount"]) > 0);
                    sum += cents(line["amount"]);
                }
                QCOMPARE(cents(totals[total]), sum);
            }
            QCOMPARE(cents(totals["net_pay"]), cents(totals["gross"]) - cents(totals["deductions"]));
            for (const char *key : {"number", "period_start", "period_end", "currency_symbol"}) QCOMPARE_JSON(row[key], payslip[key]);
            QCOMPARE_JSON(row["net_pay"], totals["net_pay"]);
            QCOMPARE(payslip.contains("currency_code"), id != staff_records::kSymbolOnly);
            QCOMPARE(payslip["deductions"].empty(), id == 1);
            QVERIFY(!JsonValues(payslip).text("paying_entity_name").isEmpty());
            QVERIFY(payslip["period_start"] <= payslip["period_end"]);
        }
    }

    void payslipPdf_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asSam");
        QTest::addColumn<int>("status");
        QTest::newRow("payslip") << "payslips/24/pdf" << false << 200;
        QTest::newRow("symbol only") << "payslips/6/pdf" << false << 200;
        QTest::newRow("workspace without PDF export") << "payslips/3/pdf" << false << 503;
        QTest::newRow("no such payslip") << "payslips/25/pdf" << false << 404;
        QTest::newRow("demo's payslip asked by sam") << "payslips/24/pdf" << true << 404;
        QTest::newRow("its record asked by sam") << "payslips/24" << true << 404;
    }
    void payslipPdf() {
        QFETCH(QString, path);
        QFETCH(bool, asSam);
        QFETCH(int, status);
        Desk desk;
        const auto reply = desk.call(asSam ? desk.sam : desk.demo, "GET", kMe + path);
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QVERIFY(!JsonValues(json::decode(reply.body).value_or(Json())).text("message").isEmpty());
            return;
        }
        QCOMPARE(pdfProblem(reply.body), QString());
        const QString number = JsonValues(desk.get(kMe + path.chopped(4))["payslip"]).text("number");
        QVERIFY(reply.body.contains("(Payslip " + number.toLatin1() + ")"));
        // The PDF needs the token.
        QCOMPARE(desk.call({}, "GET", kMe + path).status, 401);
    }

    // The certificate and the signed contracts are served to a browser, which has no token.
    void documentLinksOpenWithoutAToken() {
        Desk desk;
        QStringList links;
        const Json records = desk.get(kMe + QStringLiteral("learning"))["records"];
        for (const Json &record : records) links.append(JsonValues(record).text("certificate_url"));
        const Json contracts = desk.get(kMe + QStringLiteral("contracts"))["contracts"];
        for (const Json &contract : contracts) links.append(JsonValues(contract).text("document_url"));
        int served = 0;
        for (const QString &link : links) {
            if (!link.startsWith(desk.server.baseUrl())) continue;
            const auto reply = wait(fetch(desk.manager, "GET", link));
            QCOMPARE(reply.status, 200);
            QCOMPARE(pdfProblem(reply.body), QString());
            ++served;
        }
        QCOMPARE(served, 3);
        QCOMPARE(desk.call({}, "GET", QLatin1String(staff_records::kDocuments) + QStringLiteral("contract-1.pdf")).status, 404);
    }

    // The fault does the next write, cuts its reply off and is spent.
    void droppedReplyWriteIsDone() {
        Desk desk;
        desk.workspace.armFault(QString::fromLatin1(employee_routes::kDropReply));
        const QString warnings = kMe + QStringLiteral("warnings");
        // A refused write does not spend it.
        QCOMPARE(desk.send(desk.demo, "POST", warnings + QStringLiteral("/15/acknowledge")).first, 422);
        const auto dropped = desk.call(desk.demo, "POST", warnings + QStringLiteral("/14/acknowledge"), Json{{"notes", "Seen"}});
        QVERIFY(dropped.error != QNetworkReply::NoError);
        const Json warning = itemOf(desk.get(warnings)["warnings"], 14);
        QCOMPARE_JSON(warning["status"], Json("acknowledged"));
        QCOMPARE_JSON(warning["acknowledgement_notes"], Json("Seen"));
        QCOMPARE(desk.send(desk.demo, "POST", kMe + QStringLiteral("shifts/312/claim")).first, 200);
    }

    // The workspace's --large gives demo 10,000 more payslips, older than the monthly ones.
    void largeWorkspaceHasTenThousandMorePayslips() {
        qputenv("ORVEL_TEST_WORKSPACE_LARGE", "1");
        Desk desk;
        qunsetenv("ORVEL_TEST_WORKSPACE_LARGE");
        const Json payslips = desk.get(kMe + QStringLiteral("payslips"))["payslips"];
        QCOMPARE(payslips.size(), size_t(staff_records::kPayslips + staff_records::kLargeCount));
        const QList<int64_t> ids = idsOf(payslips);
        QCOMPARE(QSet<int64_t>(ids.begin(), ids.end()).size(), ids.size());
        for (size_t i = 1; i < payslips.size(); ++i) QVERIFY(payslips[i - 1]["period_start"] > payslips[i]["period_start"]);
        const QString last = kMe + QStringLiteral("payslips/%1").arg(ids.last());
        QCOMPARE_JSON(desk.get(last)["payslip"]["totals"]["net_pay"], payslips.back()["net_pay"]);
        QCOMPARE(pdfProblem(desk.call(desk.demo, "GET", last + QStringLiteral("/pdf")).body), QString());
    }

    // What is tried by hand with the client: a warning acknowledged with a note, a shift sam took
    // first refused to demo with the refreshed list, an acknowledgement whose reply is lost shown as
    // unconfirmed with no records until a reload shows it done, and the payslip PDFs.
    void theClientWorksAgainstTheseRoutes() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &demo = signedIn.signIn(workspace);
        Session &sam = signedIn.signIn(workspace, QStringLiteral("sam"));
        const auto thrown = [](QCoro::Task<> &&task) {
            try {
                wait(std::move(task));
            } catch (const FormatException &error) {
                return error.message();
            }
            return QStringLiteral("(done)");
        };

        EmployeeController warnings(demo, EmployeeArea::Warnings);
        wait(warnings.reload());
        QCOMPARE(warnings.error(), QString());
        wait(warnings.act(14, QStringLiteral("  Seen, thank you.\n")));
        const Json warning = itemOf(warnings.data()["warnings"], 14);
        QCOMPARE_JSON(warning["can_acknowledge"], Json(false));
        QCOMPARE_JSON(warning["acknowledgement_notes"], Json("Seen, thank you."));

        EmployeeController demoShifts(demo, EmployeeArea::Shifts);
        EmployeeController samShifts(sam, EmployeeArea::Shifts);
        wait(demoShifts.reload());
        wait(samShifts.reload());
        QVERIFY(!itemOf(demoShifts.data()["open"], 311).is_null());
        wait(samShifts.act(311, {}));
        QCOMPARE(idsOf(samShifts.data()["assigned"]), QList<int64_t>{311});
        QCOMPARE(thrown(demoShifts.act(311, {})), QString::fromLatin1(employee::kNoLongerAvailable));
        QVERIFY(itemOf(demoShifts.data()["open"], 311).is_null());
        QVERIFY(!demoShifts.data()["open"].empty());

        workspace.routes.armFault(QString::fromLatin1(employee_routes::kDropReply));
        EmployeeController appraisals(demo, EmployeeArea::Appraisals);
        wait(appraisals.reload());
        QVERIFY(thrown(appraisals.act(73, {})).startsWith(QLatin1String(employee::kUnconfirmed)));
        QVERIFY(appraisals.data().empty());
        wait(appraisals.reload());
        QCOMPARE(appraisals.error(), QString());
        QCOMPARE_JSON(itemOf(appraisals.data()["appraisals"], 73)["acknowledged"], Json(true));

        QVERIFY(wait(employee::payslipPdf(demo, 24)).startsWith("%PDF-"));
        try {
            wait(employee::payslipPdf(demo, staff_records::kNoPdf));
            QFAIL("payslip 3 gave a PDF");
        } catch (const ApiException &error) {
            QCOMPARE(error.status(), 503);
        }
    }
};

ORVEL_TEST(EmployeeRoutesTest)
#include "employee_routes_test.moc"
