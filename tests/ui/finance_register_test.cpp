// The document registers as a finance user meets them, against a small fake workspace: the rows'
// texts (numbers or "Draft #", the counterparty or a transfer's route, the register's currency
// winning over a row's) under Qt's model checker, the tabs per kind with the server's counts, the
// search sent once after the pause, a failed page that keeps its number, the buttons each gate
// allows, the table or the cards by width, and a document opened above the register that reloads
// it when it closes.

#include "core/base/async.h"
#include "core/finance_documents/finance_document.h"
#include "features/finance_documents/finance_document_editor.h"
#include "features/finance_documents/finance_document_view.h"
#include "features/finance_documents/finance_documents_page.h"
#include "features/finance_documents/finance_register.h"
#include "features/finance_documents/finance_register_model.h"
#include "features/finance_documents/finance_register_view.h"
#include "features/finance_widgets/finance_widgets.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// Also the prefix of the single-document routes ("/8", "/41"). lists() compares whole paths, so
// those requests never count as loads of the register.
const QString kPayments = QStringLiteral("/api/v1/desktop/finance/documents/payments");
const QString kTransfers = QStringLiteral("/api/v1/desktop/finance/documents/transfers");

// The default grant for a window. gates() passes its own shorter lists instead, because there the
// outcome has to hang on one or two gates.
Json financeGates() {
    return Json::array({"create-payments", "update-payments", "create-receipts", "create-journal-entries",
                        "manage-journal-entries", "create-bank-transfers"});
}

// Each row leaves something different out: the second has no number, the third no date or
// currency. Order and ids matter to the tests: row 1 is id 8, the one opened from the keyboard,
// and id 9 comes last so that a second 9 can follow it.
Json paymentRows() {
    return Json::array({{{"id", 7}, {"number", "PV-0007"}, {"date", "2026-03-02"}, {"payee", "Acme Supplies"},
                         {"total", "1200.5"}, {"currency_code", "MYR"}},
                        {{"id", 8}, {"date", "2026-03-04"}, {"description", "Office rent"}, {"amount", "98765432109876.54"},
                         {"currency_code", "USD"}},
                        {{"id", 9}, {"number", "PV-0009"}, {"payer", "Walk-in"}, {"total", "5"}}});
}

// The fake server reads these fields anew at each request, so a test can change rows, counts,
// hasMore or failure between two loads and the next reply follows. Whatever the first load should
// see must be set before opened().
struct RegisterWindow : SignedInRequester {
    Json rows = paymentRows();
    Json counts = {{"posted", 12}};
    bool hasMore = true;
    QString totalCurrency;
    // While this holds a reply, every payments or transfers list request gets it instead of the
    // rows; reset() brings the normal answers back.
    std::optional<FakeReply> failure;
    // Null until opened() has found a register at the root of the page, so a test has to check
    // opened() before touching it.
    FinanceRegister *reg = nullptr;
    int payrollRuns = 0;

    explicit RegisterWindow(Json gates = financeGates(), int width = 1100) : SignedInRequester(std::move(gates), width) {
        // Captures this and not the values, which is what makes later changes to the fields reach
        // the replies. The window must therefore stay where it was built.
        const auto answer = [this](const FakeRequest &) {
            if (failure) return *failure;
            // The same rows go out under both "payments" and "transfers", so one answer serves
            // either kind of register.
            return FakeReply::json({{"payments", rows}, {"transfers", rows}, {"counts", counts}, {"has_more", hasMore},
                                    {"total_currency_code", totalCurrency.toStdString()}});
        };
        // Only these two lists are answered here. gates() also opens receipts and journals, which
        // works because opened() waits for the load to end and does not ask whether it succeeded.
        workspace.server.route("GET", kPayments, answer);
        workspace.server.route("GET", kTransfers, answer);
    }

    // Shows the page for a kind and waits out its first load. If the root is some other widget the
    // cast gives null, and the && returns false before settled() could dereference it.
    bool opened(FinanceDocument kind = FinanceDocument::Payments) {
        auto *page = show(new FinanceDocumentsPage(*session, kind, std::nullopt, [this] { ++payrollRuns; }));
        reg = qobject_cast<FinanceRegister *>(page->navigator()->root());
        return reg && settled();
    }
    // Waits for loading() to be false, which is already so when no load is running. After a click
    // the load must have begun by the time the click returns; where a timer starts it, wait for
    // the request to arrive first, as the search test does.
    bool settled() {
        return waitUntil([this] { return !reg->loading(); }, "the register's load");
    }
    // The list requests for one path in the order the server holds them, so last() is read as the
    // newest. The result is a copy: call it again after each step, and call last() only once a
    // load has been made.
    QList<FakeRequest> lists(const QString &path = kPayments) const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests())
            if (request.method == "GET" && request.path == path) found << request;
        return found;
    }
    QLineEdit *searchEdit() const { return reg->searchField()->input()->input()->lineEdit(); }
};

} // namespace

// The class has no fields and each slot builds its own window or model, so nothing carries over
// from one test to the next.
class FinanceRegisterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case is one row as JSON text, then the register's currency (empty for none), then the
    // expected texts. The values after newRow must come in the order of the addColumn calls.
    void rowTexts_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("totalCurrency");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("counterparty");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("card");
        QTest::newRow("numbered payment") << R"({"id":7,"number":"PV-7","date":"2026-03-02","payee":"Acme","total":"1200.5","currency_code":"MYR"})"
                                          << "" << "PV-7" << "2026-03-02" << "Acme" << "MYR 1,200.50" << "PV-7 · Acme";
        // Without a number the document column falls back to the id, "Draft #41", while the card
        // title says just "Draft".
        QTest::newRow("draft without number") << R"({"id":41,"payer":"Walk-in","amount":"5","currency_code":"USD"})"
                                              << "" << "Draft #41" << "" << "Walk-in" << "USD 5.00" << "Draft · Walk-in";
        // An id that is text reads as 0 instead of failing, and a row with neither total nor
        // amount shows a dash, not a zero.
        QTest::newRow("id that is no number") << R"({"id":"x","description":"Rent"})" << "" << "Draft #0" << ""
                                              << "Rent" << "—" << "Draft · Rent";
        // With from and to in place of a payee the counterparty becomes the route, and the date
        // comes from transfer_date. The amount is a JSON number without a currency, so 10 shows as
        // "10.00" with no code before it. The card names only the from side.
        QTest::newRow("transfer route") << R"({"id":3,"number":"TR-3","transfer_date":"2026-01-09","from":"Maybank","to":"HSBC USD","amount":10})"
                                        << "" << "TR-3" << "2026-01-09" << "Maybank → HSBC USD" << "10.00"
                                        << "TR-3 · Maybank";
        // The arrow stays when the far end is missing, with its trailing space, so the expected
        // text must keep that space too.
        QTest::newRow("transfer missing its end") << R"({"id":4,"from":"Maybank"})" << "" << "Draft #4" << ""
                                                  << "Maybank → " << "—" << "Draft · Maybank";
        // The register's EUR replaces the row's USD and also decides the number format: 7.5
        // becomes "7,50" with a decimal comma. The amount itself is not converted.
        QTest::newRow("total currency wins") << R"({"id":5,"number":"R-5","payee":"A","total":"7.5","currency_code":"USD"})"
                                             << "EUR" << "R-5" << "" << "A" << "EUR 7,50" << "R-5 · A";
        // Both fields are present and total is used: 1, not 2. With no payee, payer or
        // description, and no route either, the counterparty is a bare arrow between two empty
        // names.
        QTest::newRow("total before amount") << R"({"id":6,"number":"R-6","total":"1","amount":"2","currency_code":"MYR"})"
                                             << "" << "R-6" << "" << " → " << "MYR 1.00" << "R-6 · ";
        // A total that is present but null counts as missing, so amount is used and 2 shows.
        QTest::newRow("null total falls back") << R"({"id":6,"number":"R-6","total":null,"amount":"2","currency_code":"MYR"})"
                                               << "" << "R-6" << "" << " → " << "MYR 2.00" << "R-6 · ";
        // The amount must never pass through a double. At this size doubles lie 1/64 apart, so .54
        // would be stored as .546875 and show as .55.
        QTest::newRow("exact digits") << R"({"id":8,"number":"P-8","payee":"B","total":"98765432109876.54","currency_code":"MYR"})"
                                      << "" << "P-8" << "" << "B" << "MYR 98,765,432,109,876.54" << "P-8 · B";
    }
    // What each column and each card shows of a row.
    void rowTexts() {
        QFETCH(QString, row);
        QFETCH(QString, totalCurrency);
        QFETCH(QString, document);
        QFETCH(QString, date);
        QFETCH(QString, counterparty);
        QFETCH(QString, amount);
        QFETCH(QString, card);
        FinanceRegisterModel model;
        // Checks the model's signals and indexes on each change and reports a breach as a failure
        // of the running test. Declared after the model, so it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(Json::array({Json::parse(row.toStdString())}), totalCurrency);
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(FinanceRegisterModel::DocumentRole).toString(), document);
        QCOMPARE(index.data(FinanceRegisterModel::DateRole).toString(), date);
        QCOMPARE(index.data(FinanceRegisterModel::CounterpartyRole).toString(), counterparty);
        QCOMPARE(index.data(FinanceRegisterModel::AmountRole).toString(), amount);
        QCOMPARE(index.data(FinanceRegisterModel::CardTitleRole).toString(), card);
        // Pins only the start of the spoken text, so the rest may change without breaking this
        // test.
        QVERIFY(index.data(Qt::AccessibleTextRole).toString().startsWith(document + QStringLiteral(", ")));
    }

    // A new page changes single rows (no reset); an id listed twice still gets a row each.
    void modelFollowsPages() {
        FinanceRegisterModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Watching starts before the first setRows(), so even filling the empty model must not
        // reset it.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(paymentRows(), {});
        QCOMPARE(model.rowCount(), 3);
        // Turns ids 7, 8, 9 into 8, 9, 9: one row removed, one changed and one added. The edit
        // comes before the erase, while id 8 is still at index 1; afterwards it is row 0.
        Json next = paymentRows();
        next[1]["description"] = "Office rent, March";
        next.erase(next.begin());
        next.push_back({{"id", 9}, {"number", "PV-0009-B"}});
        model.setRows(next, QStringLiteral("MYR"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0).data(FinanceRegisterModel::CounterpartyRole).toString(), QStringLiteral("Office rent, March"));
        // The second row with id 9 shows its own number, so rows sharing an id are not merged and
        // do not show each other's data.
        QCOMPARE(model.index(2).data(FinanceRegisterModel::DocumentRole).toString(), QStringLiteral("PV-0009-B"));
        QCOMPARE(model.idAt(2), 9);
        // Checked before clear(), so clear() itself remains free to reset the model.
        QCOMPARE(resets.count(), 0);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void tabs_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("tabs");
        const QStringList four{"posted", "draft", "void", "all"};
        QTest::newRow("journals") << int(FinanceDocument::Journals) << four;
        QTest::newRow("payments") << int(FinanceDocument::Payments) << four;
        QTest::newRow("receipts") << int(FinanceDocument::Receipts) << four;
        QTest::newRow("transfers") << int(FinanceDocument::Transfers)
                                   << QStringList{"posted", "in_transit", "draft", "void", "all"};
    }
    void tabs() {
        QFETCH(int, kind);
        QFETCH(QStringList, tabs);
        // Compares whole lists, so the order of the tabs is pinned as well as their names. Only
        // transfers have in_transit, right after posted.
        QCOMPARE(FinanceRegister::tabs(FinanceDocument(kind)), tabs);
    }

    // The chips read the server's counts where it sent them; choosing one asks for its page 1.
    void tabChips() {
        RegisterWindow w;
        // Draft, void and all are left out on purpose: a tab without a count shows its bare name,
        // not "draft · 0". The underscore of in_transit shows as a space on the chip but stays in
        // the request.
        w.counts = {{"posted", 12}, {"in_transit", 3}};
        QVERIFY(w.opened(FinanceDocument::Transfers));
        QCOMPARE(w.reg->tabButton(QStringLiteral("posted"))->text(), QStringLiteral("posted · 12"));
        QCOMPARE(w.reg->tabButton(QStringLiteral("in_transit"))->text(), QStringLiteral("in transit · 3"));
        QCOMPARE(w.reg->tabButton(QStringLiteral("draft"))->text(), QStringLiteral("draft"));
        QVERIFY(w.reg->tabButton(QStringLiteral("posted"))->isChecked());
        QCOMPARE(w.lists(kTransfers).last().queryItem(QStringLiteral("tab")), QStringLiteral("posted"));

        QTest::mouseClick(w.reg->tabButton(QStringLiteral("in_transit")), Qt::LeftButton);
        QVERIFY(w.settled());
        const FakeRequest last = w.lists(kTransfers).last();
        QCOMPARE(last.queryItem(QStringLiteral("tab")), QStringLiteral("in_transit"));
        QCOMPARE(last.queryItem(QStringLiteral("page")), QStringLiteral("1"));
        // The search parameter is sent even though nothing was typed.
        QVERIFY(last.query.contains(QStringLiteral("q=")));
        QVERIFY(w.reg->tabButton(QStringLiteral("in_transit"))->isChecked());
        QVERIFY(!w.reg->tabButton(QStringLiteral("posted"))->isChecked());
    }

    // Four quick letters send one request, 300 ms after the last, for page 1.
    void searchWaitsForThePause() {
        RegisterWindow w;
        QVERIFY(w.opened());
        // The search field should take the focus by itself when the register opens. Focus can
        // arrive through the event loop, so this retries instead of checking once.
        QTRY_COMPARE(w.window.focusWidget(), static_cast<QWidget *>(w.searchEdit()));
        // Moves to page 2 first; from page 1 the search's return to page 1 could not be seen.
        QTest::mouseClick(w.reg->nextButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QCOMPARE(w.reg->page(), 2);
        const int before = int(w.lists().size());
        QTest::keyClicks(w.searchEdit(), QStringLiteral("acme"));
        // The pause runs on the fake clock, which stands still while the four letters are typed.
        // At 299 ms nothing may have been sent, and the one millisecond below completes the 300.
        // drainEvents() gives a request sent too early the chance to show up in the count.
        w.signedIn.clock.advance(std::chrono::milliseconds(299));
        drainEvents();
        QCOMPARE(int(w.lists().size()), before);
        w.signedIn.clock.advance(std::chrono::milliseconds(1));
        // The request has to be seen before settled() is asked, since until the search starts
        // there is no load to wait for.
        QVERIFY(waitUntil([&] { return int(w.lists().size()) == before + 1; }, "the search"));
        QVERIFY(w.settled());
        // Another full second on the clock shows that the earlier letters left no timers behind
        // that would send the search again.
        w.signedIn.clock.advance(std::chrono::milliseconds(1000));
        drainEvents();
        QCOMPARE(int(w.lists().size()), before + 1);
        QCOMPARE(w.lists().last().queryItem(QStringLiteral("q")), QStringLiteral("acme"));
        QCOMPARE(w.lists().last().queryItem(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(w.reg->page(), 1);
    }

    // A failed load keeps the page it was on and its footer, and empties the list.
    void failedPageKeepsItsNumber() {
        RegisterWindow w;
        QVERIFY(w.opened());
        QTest::mouseClick(w.reg->nextButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        // Set before the click so that the reply for page 3 carries it: the last page turns Next
        // off and leaves Previous on.
        w.hasMore = false;
        QTest::mouseClick(w.reg->nextButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QCOMPARE(w.reg->pageLabel()->text(), QStringLiteral("Page 3"));
        QVERIFY(!w.reg->nextButton()->isEnabled());
        QVERIFY(w.reg->previousButton()->isEnabled());

        // From here the loads fail. Refresh must ask for page 3 again, not page 1, and the notice
        // shows the server's own message.
        w.failure = FakeReply::json({{"code", "x"}, {"message", "The register is resting."}}, 503);
        QTest::mouseClick(w.reg->refreshButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QCOMPARE(w.lists().last().queryItem(QStringLiteral("page")), QStringLiteral("3"));
        QCOMPARE(w.reg->pageLabel()->text(), QStringLiteral("Page 3"));
        QCOMPARE(w.reg->model()->rowCount(), 0);
        QVERIFY(w.reg->errorNotice());
        QCOMPARE(w.reg->errorNotice()->message(), QStringLiteral("The register is resting."));
        // The list is empty because the load failed, which must not read as a register without
        // documents.
        QVERIFY(!w.reg->emptyState());
        // Footer and tab counts still come from the last load that succeeded, so Next stays off
        // and "posted · 12" remains.
        QVERIFY(!w.reg->nextButton()->isEnabled());
        QCOMPARE(w.reg->tabButton(QStringLiteral("posted"))->text(), QStringLiteral("posted · 12"));

        w.failure.reset();
        // A load that succeeds with no rows is the opposite case: the notice goes and the empty
        // state takes its place.
        w.rows = Json::array();
        QTest::mouseClick(w.reg->refreshButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QVERIFY(!w.reg->errorNotice());
        QVERIFY(w.reg->emptyState());
        QVERIFY(w.reg->emptyState()->searchLike());
    }

    // Only the newest load applies: an earlier slow page arriving late changes nothing.
    void newestLoadWins() {
        RegisterWindow w;
        QVERIFY(w.opened());
        // Page 2 answers 300 ms late with a single "OLD" row, other pages at once with the three
        // usual rows, so the final row count tells whose reply was applied.
        w.workspace.server.route("GET", kPayments, [&w](const FakeRequest &request) {
            const bool slow = request.queryItem(QStringLiteral("page")) == QLatin1String("2");
            Json rows = slow ? Json::array({{{"id", 99}, {"number", "OLD"}}}) : paymentRows();
            const FakeReply reply = FakeReply::json({{"payments", rows}, {"counts", w.counts}, {"has_more", true}});
            return slow ? reply.delayed(std::chrono::milliseconds(300)) : reply;
        });
        // A QCoro task runs as soon as it is called, up to its first suspension, so page 2 is
        // asked for before page 1. The task is kept so that its end can be awaited below.
        QCoro::Task<> older = w.reg->load(2);
        testing_support::wait(w.reg->load(1));
        // Page 2 is still on its way here, yet loading() is false: it follows the newest load and
        // not every open request.
        QVERIFY(!w.reg->loading());
        // Waits until the late reply has really been handled; without this the checks below would
        // pass before it could do any harm. Had it been applied, the page would be 2 with one row.
        testing_support::wait(std::move(older));
        QVERIFY(!w.reg->loading());
        QCOMPARE(w.reg->page(), 1);
        QCOMPARE(w.reg->model()->rowCount(), 3);
    }

    // An empty newText means that there must be no "New" button at all.
    void gates_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("gates");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("payroll");
        QTest::newRow("payments, all gates") << int(FinanceDocument::Payments) << QStringList{"create-payments"}
                                             << "New payment" << true;
        // The right to update payments brings neither button.
        QTest::newRow("payments, no create gate") << int(FinanceDocument::Payments) << QStringList{"update-payments"}
                                                  << "" << false;
        // "create-payments" is granted here too, so it is the kind of register that keeps the
        // payroll button away.
        QTest::newRow("receipts never offer payroll") << int(FinanceDocument::Receipts)
                                                      << QStringList{"create-payments", "create-receipts"}
                                                      << "New receipt" << false;
        QTest::newRow("journals") << int(FinanceDocument::Journals) << QStringList{"create-journal-entries"}
                                  << "New journal entry" << false;
        QTest::newRow("journals without their gate") << int(FinanceDocument::Journals)
                                                     << QStringList{"manage-journal-entries"} << "" << false;
        QTest::newRow("transfers") << int(FinanceDocument::Transfers) << QStringList{"create-bank-transfers"}
                                   << "New transfer" << false;
    }
    // "New …" follows the kind's create gate; "Payroll payments" only the payments register with
    // "create-payments", and it runs the page's payroll callback.
    void gates() {
        QFETCH(int, kind);
        QFETCH(QStringList, gates);
        QFETCH(QString, newText);
        QFETCH(bool, payroll);
        Json granted = Json::array();
        for (const QString &gate : gates) granted.push_back(gate.toStdString());
        RegisterWindow w(granted);
        QVERIFY(w.opened(FinanceDocument(kind)));
        // The accessor gives null when the button does not exist. That case is turned into an
        // empty string, which equals the empty newText of the cases above.
        QCOMPARE(w.reg->newButton() ? w.reg->newButton()->text() : QString(), newText);
        QCOMPARE(w.reg->payrollButton() != nullptr, payroll);
        if (payroll) {
            QTest::mouseClick(w.reg->payrollButton(), Qt::LeftButton);
            QCOMPARE(w.payrollRuns, 1);
        }
    }

    // A table with its column titles from 750 wide, cards below.
    void tableOrCards() {
        RegisterWindow w(financeGates(), 1100);
        QVERIFY(w.opened());
        QVERIFY(w.reg->view()->wide());
        QVERIFY(w.reg->header()->isVisible());
        QCOMPARE(w.reg->header()->labels()[2]->text(), QStringLiteral("Description / counterparty"));
        // Measured while the table is showing, to be compared with the height of the same row as a
        // card.
        const int tableRow = w.reg->view()->visualRect(w.reg->model()->index(0)).height();
        // The new width may reach the view only through the event loop, hence the retry on the
        // next line. The checks after it rely on the switch having happened.
        w.window.resize(600, 820);
        QTRY_VERIFY(!w.reg->view()->wide());
        QVERIFY(!w.reg->header()->isVisible());
        QVERIFY(w.reg->view()->visualRect(w.reg->model()->index(0)).height() > tableRow);
        // Asks the column function directly, so a width of 2000 can be checked without a window
        // that wide.
        const auto cells = finance_register::columns(2000);
        QCOMPARE(cells[2].width(), 350.0);
        QCOMPARE(cells[1].left() - cells[0].right(), 24.0);
    }

    // A document opened from the register stacks above it; closing it reloads the same page. A new
    // document reloads page 1.
    void documentsStackAboveTheRegister() {
        RegisterWindow w;
        QVERIFY(w.opened());
        // Page 2 makes the two reloads tell apart: closing an existing document asks for 2 again,
        // closing a new one asks for 1.
        QTest::mouseClick(w.reg->nextButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        w.workspace.server.route("GET", kPayments + QStringLiteral("/8"),
                                 FakeReply::json({{"payment", {{"id", 8}, {"status", "draft"}}}}));
        Navigator *navigator = Navigator::of(w.reg);
        w.reg->view()->setFocus();
        // Row 1 is id 8, whose route was added above. Return then opens the current row, so the
        // keyboard path is what gets tested here.
        w.reg->view()->setCurrentIndex(w.reg->model()->index(1));
        QTest::keyClick(w.reg->view(), Qt::Key_Return);
        QTRY_COMPARE(navigator->depth(), 2);
        auto *view = qobject_cast<FinanceDocumentView *>(navigator->top());
        QVERIFY(view);
        QCOMPARE(view->recordId(), 8);
        // Counted once the document is open. Each close must add exactly one list request, so the
        // same number serves both: before + 1 here and before + 2 after the editor.
        const int before = int(w.lists().size());
        navigator->pop();
        QVERIFY(waitUntil([&] { return int(w.lists().size()) == before + 1; }, "the reload"));
        QVERIFY(w.settled());
        QCOMPARE(w.lists().last().queryItem(QStringLiteral("page")), QStringLiteral("2"));

        QTest::mouseClick(w.reg->newButton(), Qt::LeftButton);
        QTRY_COMPARE(navigator->depth(), 2);
        QVERIFY(qobject_cast<FinanceDocumentEditor *>(navigator->top()));
        // An editor without a record id is one for a new document.
        QVERIFY(!qobject_cast<FinanceDocumentEditor *>(navigator->top())->recordId());
        // Nothing was saved in the editor; closing it is enough to reload the register from page
        // 1.
        navigator->pop();
        QVERIFY(waitUntil([&] { return int(w.lists().size()) == before + 2; }, "the reload"));
        QCOMPARE(w.lists().last().queryItem(QStringLiteral("page")), QStringLiteral("1"));
    }

    // Opened on a record, the page's first screen is that record's view.
    void pageOpensOnARecord() {
        RegisterWindow w;
        w.workspace.server.route("GET", kPayments + QStringLiteral("/41"),
                                 FakeReply::json({{"payment", {{"id", 41}, {"number", "PV-41"}, {"status", "posted"}}}}));
        // Does not go through opened(): the root is a document view here, so reg stays null and
        // settled() must not be called.
        auto *page = w.show(new FinanceDocumentsPage(*w.session, FinanceDocument::Payments, 41));
        auto *view = qobject_cast<FinanceDocumentView *>(page->navigator()->root());
        QVERIFY(view);
        QTRY_COMPARE(view->titleLabel()->text(), QStringLiteral("Payment PV-41"));
        // Opening straight on a record must not load the register behind it. Only the request for
        // "/41" goes out, and lists() does not count that.
        QVERIFY(w.lists().isEmpty());
    }
};

ORVEL_TEST(FinanceRegisterTest)
#include "finance_register_test.moc"
