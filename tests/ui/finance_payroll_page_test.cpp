// The payroll batch page as a finance user meets it, against a small fake workspace: the tabs
// keeping the selection and the filters, the employee cards under Qt's model checker, the search
// pause and the units searching at once, no bank and a loading rate, "Create and post" only with
// both permissions, the confirmation (its text, and a cancel sending nothing), a finished batch
// coming back after a restart, the bank details, the rows now paying more than is owed, a broken
// stored batch, and the summary beside the form on a wide page.

#include "core/device_drafts/device_draft_store.h"
#include "core/finance_draft/finance_draft.h"
#include "core/finance_payroll/payroll_batch.h"
#include "features/finance_payroll/finance_payroll_bank.h"
#include "features/finance_payroll/finance_payroll_employees.h"
#include "features/finance_payroll/finance_payroll_page.h"
#include "features/finance_widgets/finance_widgets.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

// Lets Json be a QtTest data column: bankDetails_data() adds one and bankDetails() fetches it. It
// has to stand outside any namespace and before that use.
Q_DECLARE_METATYPE(Json)

using requester_testing::SignedInRequester;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// A GET below this path reads the form's data, while a POST to the path itself sends a batch,
// which is how posts() finds the batches.
const QString kPayroll = QStringLiteral("/api/v1/desktop/finance/payroll");
const QString kEmployees = kPayroll + QStringLiteral("/employees");

// Builds one employee as the server lists them. The parameter code is the currency code; the
// record's own "code" is made from the id, as E7 for 7. Amounts are decimal strings, and bank is
// an empty object unless given.
Json employee(int id, const char *name, const char *code, int currencyId, const char *owed, Json bank = Json::object()) {
    return {{"id", id},           {"name", name},         {"code", "E" + std::to_string(id)},
            {"reporting_unit", "North"}, {"business_unit", ""}, {"currency_code", code},
            {"currency_id", currencyId}, {"owed_total", owed},  {"bank", std::move(bank)}};
}

// Rows 0, 1 and 2 are the ids 7, 8 and 9, each paid in another currency, so a test can choose
// whether pay and bank currency match. Aina alone has bank details.
Json staff() {
    return Json::array({employee(7, "Aina Rahman", "MYR", 1, "1200.00",
                                 {{"name", "Maybank"}, {"holder", "Aina Rahman"}, {"number", "5140 1234"}}),
                        employee(8, "Ben Ong", "USD", 2, "300.00"), employee(9, "Chen Li", "EUR", 3, "50.00")});
}

// The create gate is always there; the update gate can be left out to see the page without the
// right to post.
Json gatesFor(bool updatePayments) {
    Json gates = Json::array({"create-payments"});
    if (updatePayments) gates.push_back("update-payments");
    return gates;
}

// A signed-in window with the fake payroll server behind it. Most routes read the members below
// when a request arrives, so a test sets them before opened_() to shape the first load, or later
// to shape the next reply. The lambdas hold this, so the object must not be moved.
struct PayrollWindow : SignedInRequester {
    Json references = {{"bank_accounts", Json::array({{{"id", 1}, {"name", "Maybank"}, {"currency_code", "MYR"},
                                                        {"currency_id", 1}, {"is_main", true}},
                                                       {{"id", 2}, {"name", "HSBC"}, {"currency_code", "USD"},
                                                        {"currency_id", 2}, {"is_main", false}}})},
                       {"reporting_units", Json::array({{{"id", 10}, {"label", "North"}}, {{"id", 11}, {"label", "South"}}})},
                       {"currency", {{"code", "MYR"}}},
                       {"can_post", true}};
    Json people = staff();
    // Kept apart from people so that the server can claim more matches than it lists; has_more is
    // true once this exceeds the number of people.
    int total = 3;
    // What each employee is owed now, by id, for the check before sending.
    QHash<int, QString> owedNow;
    // While unset, the rate route answers 4.5; a test sets it to hold the reply back.
    std::optional<FakeReply> rateReply;
    Json batchReply = {{"created", 1}, {"payment_ids", Json::array({501})}, {"posted", true}};
    FinancePayrollPage *page = nullptr;
    QList<int64_t> opened;

    explicit PayrollWindow(bool updatePayments = true, int width = 1280) : SignedInRequester(gatesFor(updatePayments), width) {
        workspace.server.route("GET", kPayroll + QStringLiteral("/references"), [this](const FakeRequest &) {
            return FakeReply::json(references);
        });
        // Serves two kinds of request. With "ids" it gives the named employees with what they are
        // owed now; without, it gives all of people whatever the search or unit says. The fake
        // does not filter, so a search is checked by its query and not by the rows that come back.
        workspace.server.route("GET", kEmployees, [this](const FakeRequest &request) {
            if (!request.queryItem(QStringLiteral("ids")).isEmpty()) {
                Json listed = Json::array();
                for (const QString &id : request.queryItem(QStringLiteral("ids")).split(QLatin1Char(','))) {
                    // The person is copied, so an amount from owedNow changes this reply alone.
                    // With owedNow[7] at "200.00" a search still lists Aina with 1200.00, and the
                    // check by id gives 200.00.
                    for (Json person : people) {
                        if (QString::number(person["id"].get<int>()) != id) continue;
                        if (owedNow.contains(person["id"].get<int>()))
                            person["owed_total"] = owedNow[person["id"].get<int>()].toStdString();
                        listed.push_back(person);
                    }
                }
                return FakeReply::json({{"employees", listed}, {"total", listed.size()}, {"has_more", false}});
            }
            return FakeReply::json({{"employees", people}, {"total", total}, {"has_more", total > int(people.size())}});
        });
        workspace.server.route("GET", kPayroll + QStringLiteral("/business-units"), FakeReply::json({{"options", Json::array({{{"id", 20}, {"label", "Sales"}}})}}));
        workspace.server.route("GET", QStringLiteral("/api/v1/payments/rate"), [this](const FakeRequest &) {
            return rateReply ? *rateReply : FakeReply::json({{"rate", "4.5"}});
        });
        workspace.server.route("POST", kPayroll, [this](const FakeRequest &) { return FakeReply::json(batchReply); });
    }

    // The routes read this fixture's members: the session goes before they do.
    ~PayrollWindow() {
        delete root;
        // The base part of the fixture is destroyed after this body and must not find a pointer to
        // the deleted window.
        root = nullptr;
        signedIn.shutDown();
    }

    // Builds the page and waits until the batch is ready and its first search is over, so the
    // cards are there for the test. The underscore keeps it apart from opened, the list that
    // collects the payment ids handed to the page's opener.
    bool opened_() {
        page = show(new FinancePayrollPage(*session, [this](int64_t id) { opened.append(id); }));
        return waitUntil([this] { return page->batch()->ready() && !page->batch()->searching(); }, "the payroll form");
    }
    PayrollBatch *batch() const { return page->batch(); }
    template <typename W = QWidget> W *named(const char *name) const { return page->findChild<W *>(QString::fromLatin1(name)); }
    OrvelButton *button(const char *name) const { return named<OrvelButton>(name); }
    // Asks whether the widget would show if the page did, so a hidden parent between the two
    // counts as hidden. A widget that does not exist gives false as well.
    bool shown(const char *name) const {
        QWidget *widget = named(name);
        return widget && widget->isVisibleTo(page);
    }
    // Requests with "ids" are checks of what is owed and not searches, so they are left out of the
    // count.
    QList<FakeRequest> searches() const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests("GET", kEmployees))
            if (request.queryItem(QStringLiteral("ids")).isEmpty()) found.append(request);
        return found;
    }
    // The path has to match as a whole, so these are the batches sent, drafts and posted ones
    // alike.
    QList<FakeRequest> posts() const { return workspace.server.requests("POST", kPayroll); }

    // Chooses an option of a select by its label, as typing and Enter do.
    static void choose(FinanceSelect *select, const QString &label) {
        // Ctrl+A comes first so that the typed label replaces what the field already shows; Down
        // then moves to the match and Return takes it.
        QWidget *field = select->select()->input()->field();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, label);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Selects the employee on the card list of the tab shown.
    void pick(int row) {
        // A card's widgets are reached through the current row, so the row is set first and its
        // card awaited. The click toggles the box, so picking the same row twice would take the
        // employee out again.
        PayrollEmployeeList *list = page->employeeList();
        list->setCurrentRow(row);
        QTRY_VERIFY(list->currentCard());
        list->currentCard()->checkBox()->click();
    }
    // Choosing a bank also starts the rate request, so this waits for both. A test that holds the
    // rate back must use choose() instead, as the wait would not end well.
    bool chooseBank(const QString &label) {
        choose(named<FinanceSelect>("bank_account_id"), label);
        return waitUntil([this] { return !batch()->rateLoading() && !batch()->bank().empty(); }, "the bank and its rate");
    }
    // Moves the fixture's clock instead of sleeping, then runs the events this made due, so the
    // search pause can be tested to the millisecond.
    void advance(int ms) {
        signedIn.clock.advance(std::chrono::milliseconds(ms));
        QCoreApplication::processEvents();
    }
};

// Answers the confirmation when it comes, giving its message.
QString answer(QWidget *context, bool yes) {
    // The message is taken before the click, because answering may destroy the dialog. An empty
    // string means that no dialog came.
    ConfirmDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(context)); }, "the confirmation")) return {};
    const QString message = dialog->message();
    QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
    return message;
}

} // namespace

// Each test builds its own PayrollWindow, changes the fixture's members where it needs another
// server, opens the page and then works through widgets found by object name. Where nothing may be
// sent, a test first lets the client's requests be answered and then counts, so a late request
// would still be noticed.
class FinancePayrollPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cards are one model for both tabs: the Selected tab shows the stored copies, and going
    // back to Browse finds the search, the unit and the selection as they were.
    void tabsKeepSelectionAndFilters() {
        PayrollWindow f;
        QVERIFY(f.opened_());
        // Stays alive through both tab changes, so the model's signals are checked while its rows
        // are exchanged as well.
        QAbstractItemModelTester tester(f.page->employeeList()->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(f.page->employeeList()->cards()->rowCount(), 3);
        QCOMPARE(f.button("payrollBrowseTab")->text(), QStringLiteral("Browse · 3"));
        // Row 1 is Ben Ong, whose data is copied into the batch at this moment.
        f.pick(1);
        QTRY_COMPARE(f.button("payrollSelectedTab")->text(), QStringLiteral("Selected · 1"));
        QVERIFY(f.shown("payrollClearSelection"));

        // The server's name changes after the pick. From here the stored copy and the next search
        // result differ, which lets the checks tell which of the two a tab shows.
        f.people[1]["name"] = "Ben Ong (renamed)";
        // Choosing a unit searches again, and that reply brings the new name into the Browse list.
        PayrollWindow::choose(f.named<FinanceSelect>("reporting_unit"), QStringLiteral("North"));
        QTRY_COMPARE(f.batch()->reportingUnitId(), QStringLiteral("10"));
        QTRY_VERIFY(!f.batch()->searching());
        QTRY_VERIFY(f.named<FinanceText>("search"));
        QTest::keyClicks(f.named<FinanceText>("search")->input()->input()->field(), QStringLiteral("be"));
        // The full search pause has to pass on the fixture's clock before the typed text is sent.
        f.advance(300);
        QTRY_VERIFY(!f.batch()->searching());

        QTest::mouseClick(f.button("payrollSelectedTab"), Qt::LeftButton);
        QVERIFY(f.page->selectedTab());
        QVERIFY(!f.shown("payrollSelectPage"));
        QVERIFY(!f.named("search")->isVisibleTo(f.page));
        PayrollEmployeeModel *cards = f.page->employeeList()->cards();
        QCOMPARE(cards->rowCount(), 1);
        // The old name shows that the tab uses the copy from the pick and not the latest search
        // result.
        QCOMPARE(cards->index(0).data(PayrollEmployeeModel::NameRole).toString(), QStringLiteral("Ben Ong"));
        QVERIFY(cards->index(0).data(PayrollEmployeeModel::SelectedRole).toBool());

        QTest::mouseClick(f.button("payrollBrowseTab"), Qt::LeftButton);
        QCOMPARE(f.named<FinanceText>("search")->text(), QStringLiteral("be"));
        QCOMPARE(f.batch()->reportingUnitId(), QStringLiteral("10"));
        QCOMPARE(f.batch()->selected().size(), size_t(1));
        // Three rows in spite of "be" in the search field, because the fake server returns
        // everyone.
        QCOMPARE(cards->rowCount(), 3);
        QCOMPARE(cards->index(1).data(PayrollEmployeeModel::NameRole).toString(), QStringLiteral("Ben Ong (renamed)"));
        // Ben is still marked although his name has changed, so the selection does not depend on
        // the name.
        QVERIFY(cards->index(1).data(PayrollEmployeeModel::SelectedRole).toBool());
        QVERIFY(!cards->index(0).data(PayrollEmployeeModel::SelectedRole).toBool());
    }

    // Without a bank the total bank debit reads "Choose a bank" and no bank debit can be typed; a
    // bank in another currency than the employee's opens it and says in which currency.
    void bankDebitNeedsABank() {
        PayrollWindow f;
        QVERIFY(f.opened_());
        QCOMPARE(f.named<QLabel>("payrollBankTotal")->text(), QStringLiteral("Choose a bank"));
        f.pick(1); // Ben, paid in USD
        PayrollEmployeeList *list = f.page->employeeList();
        QTRY_VERIFY(list->currentCard() && list->currentCard()->selected());
        // The payment in the employee's own currency can be typed without a bank; it is the bank
        // debit that has to wait for one.
        QVERIFY(list->currentCard()->localField()->input()->input()->field()->isEnabled());
        QVERIFY(!list->currentCard()->bankField()->input()->input()->field()->isEnabled());
        QVERIFY(list->currentCard()->hintLabel()->text().isEmpty());

        // Ben is paid in USD and this bank is in MYR, so the debit cannot be taken from the
        // payment and has to be typed.
        QVERIFY(f.chooseBank(QStringLiteral("Maybank · MYR")));
        // The card is asked for again after each change instead of being kept in a variable, since
        // the list may replace its widget.
        QTRY_VERIFY(list->currentCard() && list->currentCard()->bankField());
        QTRY_VERIFY(list->currentCard()->bankField()->input()->input()->field()->isEnabled());
        QCOMPARE(list->currentCard()->hintLabel()->text(),
                 QStringLiteral("Enter the amount debited from the bank in MYR. The payment above remains in USD."));
        // An empty debit counts as zero, yet the total already carries the bank's currency.
        QCOMPARE(f.named<QLabel>("payrollBankTotal")->text(), QStringLiteral("MYR 0.00"));
        // The typed 1410.5 reaches the total in the same form as other amounts, with separator and
        // two decimals.
        QTest::keyClicks(list->currentCard()->bankField()->input()->input()->field(), QStringLiteral("1410.5"));
        QTRY_COMPARE(f.named<QLabel>("payrollBankTotal")->text(), QStringLiteral("MYR 1,410.50"));
    }

    // "Create and post" needs the references' "can_post" and the "update-payments" gate; saving
    // a draft needs neither.
    void postNeedsBothPermissions_data() {
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("updatePayments");
        QTest::addColumn<bool>("shown");
        // Each of the other two rows takes away one of the two permissions, so neither can stand
        // in for the other.
        QTest::newRow("both") << true << true << true;
        QTest::newRow("references refuse") << false << true << false;
        QTest::newRow("no update gate") << true << false << false;
    }
    void postNeedsBothPermissions() {
        QFETCH(bool, canPost);
        QFETCH(bool, updatePayments);
        QFETCH(bool, shown);
        PayrollWindow f(updatePayments);
        // Changed before the page opens, because the references are read during that load. The
        // gate had to go into the constructor already.
        f.references["can_post"] = canPost;
        QVERIFY(f.opened_());
        QCOMPARE(f.shown("payrollPost"), shown);
        // Holds in every row, also where posting is hidden.
        QVERIFY(f.shown("payrollSaveDraft"));
    }

    // Typing searches once, 300 ms after the last key; a unit searches at once, and a business
    // unit only once a reporting unit is chosen.
    void searchPausesUnitsDoNot() {
        PayrollWindow f;
        QVERIFY(f.opened_());
        // Opening the page searches as well, so the test counts from here and not from zero.
        const int before = int(f.searches().size());
        QWidget *field = f.named<FinanceText>("search")->input()->input()->field();
        QTest::keyClicks(field, QStringLiteral("aina"));
        // The batch has the text at once; it is the request that waits for the pause.
        QCOMPARE(f.batch()->searchText(), QStringLiteral("aina"));
        // One millisecond short of the pause. Outstanding requests are then answered before the
        // count, so an early search would show up.
        f.advance(299);
        QVERIFY(testing_support::waitUntilAnswered(f.session->client().httpClient()));
        QCOMPARE(int(f.searches().size()), before);
        f.advance(1);
        QTRY_COMPARE(int(f.searches().size()), before + 1);
        QCOMPARE(f.searches().last().queryItem(QStringLiteral("q")), QStringLiteral("aina"));
        QTRY_VERIFY(!f.batch()->searching());

        // Without a reporting unit there is nothing to choose a business unit from, so its field
        // is disabled.
        QVERIFY(!f.named<FinanceSelect>("business_unit")->select()->input()->field()->isEnabled());
        PayrollWindow::choose(f.named<FinanceSelect>("reporting_unit"), QStringLiteral("South"));
        // The clock was not advanced after the choice, so this search cannot have waited for the
        // pause.
        QTRY_COMPARE(int(f.searches().size()), before + 2);
        QCOMPARE(f.searches().last().queryItem(QStringLiteral("reporting_unit_id")), QStringLiteral("11"));
        QTRY_VERIFY(f.named<FinanceSelect>("business_unit")->select()->input()->field()->isEnabled());
        QTRY_VERIFY(!f.batch()->searching());
        PayrollWindow::choose(f.named<FinanceSelect>("business_unit"), QStringLiteral("Sales"));
        QTRY_COMPARE(int(f.searches().size()), before + 3);
        QCOMPARE(f.searches().last().queryItem(QStringLiteral("business_unit_id")), QStringLiteral("20"));
    }

    // While the rate loads neither save button nor the rate field takes input.
    void loadingRateHoldsTheSave() {
        PayrollWindow f;
        // The rate request is held without an answer, which keeps the page in its loading state
        // for the rest of the test.
        f.rateReply = FakeReply::hold();
        QVERIFY(f.opened_());
        // Checked before the bank is chosen, so that the disabling below can be put down to the
        // rate.
        QVERIFY(f.button("payrollSaveDraft")->isEnabled());
        // Uses choose() because chooseBank() would wait for the rate that is being held.
        PayrollWindow::choose(f.named<FinanceSelect>("bank_account_id"), QStringLiteral("HSBC · USD"));
        QTRY_VERIFY(f.batch()->rateLoading());
        QTRY_VERIFY(!f.button("payrollSaveDraft")->isEnabled());
        QVERIFY(!f.button("payrollPost")->isEnabled());
        QVERIFY(!f.named<FinanceText>("exchange_rate")->input()->input()->field()->isEnabled());
        // The form stays in view while the rate loads; only its controls are held.
        QVERIFY(f.shown("payrollForm"));
    }

    // The question counts one payment per pay currency and the selected employees, with the bank
    // debit in the bank's currency; cancelling sends nothing and changes nothing.
    void confirmation_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("message");
        // Aina is paid 1200.00 MYR from an MYR bank, so the debit equals the payment without being
        // typed.
        QTest::newRow("one in the bank's currency")
            << QList<int>{0} << QStringLiteral("Maybank · MYR")
            << QStringLiteral("Create and post 1 payment(s) for 1 employees. The bank debit, including fees, is MYR 1,200.00. "
                              "Posting updates the ledger and settles the allocated payslips and claims.");
        // Ben's 300.00 USD comes from a USD bank unchanged, and Chen's EUR payment has a typed
        // debit of 60.00, which makes 360.00. Two pay currencies make two payments.
        QTest::newRow("USD and EUR from a USD bank")
            << QList<int>{1, 2} << QStringLiteral("HSBC · USD")
            << QStringLiteral("Create and post 2 payment(s) for 2 employees. The bank debit, including fees, is USD 360.00. "
                              "Posting updates the ledger and settles the allocated payslips and claims.");
    }
    void confirmation() {
        QFETCH(QList<int>, rows);
        QFETCH(QString, bank);
        QFETCH(QString, message);
        PayrollWindow f;
        QVERIFY(f.opened_());
        for (const int row : rows) f.pick(row);
        // The selection has to be complete before the bank is chosen and the rows are edited.
        QTRY_COMPARE(int(f.batch()->selected().size()), int(rows.size()));
        QVERIFY(f.chooseBank(bank));
        // The EUR employee's debit from the USD bank.
        f.batch()->editRow(QStringLiteral("9"), QStringLiteral("bank_amount"), QStringLiteral("60.00"));
        // Taken after the edit above, so the comparison at the end covers what the cancelled
        // question might change. In the first row employee 9 is not selected, and the 60.00 leaves
        // the debit at 1,200.00.
        const Json before = f.batch()->values();
        // The batch must have no complaint here, or the click would not lead to the question.
        QVERIFY(!f.batch()->validate());

        QTest::mouseClick(f.button("payrollPost"), Qt::LeftButton);
        QCOMPARE(answer(f.page, false), message);
        // Gives a request sent in spite of the cancel time to arrive before the posts are counted.
        QVERIFY(testing_support::waitUntilAnswered(f.session->client().httpClient()));
        QVERIFY(f.posts().isEmpty());
        QVERIFY(json::same(f.batch()->values(), before));
        QVERIFY(!f.batch()->pending());
    }

    // A posted batch shows its payments, which open through the pane's opener, and opens on them
    // again after a restart until "New payroll batch".
    void finishedBatchSurvivesARestart() {
        PayrollWindow f;
        QVERIFY(f.opened_());
        f.pick(0);
        QVERIFY(f.chooseBank(QStringLiteral("Maybank · MYR")));
        QTest::mouseClick(f.button("payrollPost"), Qt::LeftButton);
        // An empty message would mean that the question did not come, so this also proves that it
        // was asked.
        QVERIFY(!answer(f.page, true).isEmpty());
        QTRY_VERIFY(f.shown("payrollCompletedSection"));
        QCOMPARE(f.posts().size(), 1);
        QVERIFY(!f.posts().first().header("Idempotency-Key").isEmpty());
        QVERIFY(!f.shown("payrollForm"));
        auto *section = f.named<FinanceSection>("payrollCompletedSection");
        QCOMPARE(section->titleLabel()->text(), QStringLiteral("Payroll payments posted"));
        QCOMPARE(section->subtitleLabel()->text(), QStringLiteral("1 payment(s) created for this batch."));
        // The number is the id 501 from the fixture's batchReply, and the same id has to reach the
        // opener below.
        QCOMPARE(f.button("payrollPayment")->text(), QStringLiteral("Payment #501"));
        QTest::mouseClick(f.button("payrollPayment"), Qt::LeftButton);
        QCOMPARE(f.opened, (QList<int64_t>{501}));

        // Acts out a restart: the window goes, the sign-in is restored, and session is set to the
        // one now active. opened_() builds the page on that pointer, so it has to be replaced
        // first.
        delete f.root;
        f.root = nullptr;
        f.signedIn.restored();
        f.session = f.signedIn.auth->activeSession();
        QVERIFY(f.session);
        QVERIFY(f.opened_());
        // The server is not asked to create anything this time; the finished batch comes from what
        // was stored.
        QTRY_VERIFY(f.shown("payrollCompletedSection"));
        QCOMPARE(f.button("payrollPayment")->text(), QStringLiteral("Payment #501"));
        QTest::mouseClick(f.button("payrollNewBatch"), Qt::LeftButton);
        QTRY_VERIFY(f.shown("payrollForm"));
        // The new batch starts without the employee from the finished one.
        QVERIFY(f.batch()->selected().empty());
    }

    // The dialog lists what is on file, in its order; a record with nothing in it says so.
    void bankDetails_data() {
        QTest::addColumn<Json>("bank");
        QTest::addColumn<QStringList>("lines");
        // The address is given first and expected last, so the order comes from the code that
        // makes the lines and not from the record.
        QTest::newRow("every field") << Json({{"address", "1 Jalan"}, {"name", "Maybank"}, {"holder", "Aina"}, {"number", "5140"},
                                              {"currency_code", "MYR"}, {"swift", "MBBEMYKL"}, {"branch", "KL"}})
                                     << QStringList{"Bank: Maybank", "Account holder: Aina", "Account number: 5140", "Currency: MYR",
                                                    "SWIFT: MBBEMYKL", "Branch: KL", "Address: 1 Jalan"};
        // An empty string and a null are left out alike, label included.
        QTest::newRow("empty fields left out") << Json({{"name", "Maybank"}, {"holder", ""}, {"number", nullptr}})
                                               << QStringList{"Bank: Maybank"};
        QTest::newRow("all null") << Json({{"name", nullptr}, {"holder", ""}}) << QStringList{};
        // A null Json stands for a person without the "bank" key at all; the test erases the key
        // for this row.
        QTest::newRow("missing") << Json() << QStringList{};
    }
    void bankDetails() {
        QFETCH(Json, bank);
        QFETCH(QStringList, lines);
        Json person = employee(7, "Aina Rahman", "MYR", 1, "10.00");
        if (bank.is_null()) person.erase("bank");
        else person["bank"] = bank;
        QStringList got;
        // Label and value are joined here, so one comparison covers the order, the labels and what
        // is left out.
        for (const auto &[label, value] : finance_payroll::bankDetailLines(person)) got << label + QStringLiteral(": ") + value;
        QCOMPARE(got, lines);

        QWidget parent;
        QDialog *dialog = finance_payroll::bankDetailsDialog(person, &parent);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Aina Rahman · Bank details"));
        auto *none = dialog->findChild<QLabel *>(QStringLiteral("payrollNoBankDetails"));
        // The note and the lines exclude each other: it is there exactly when there is nothing to
        // list.
        QCOMPARE(none != nullptr, lines.isEmpty());
        if (none) QCOMPARE(none->text(), QStringLiteral("No bank details are on file."));
        // The values have to be selectable, so that an account number can be copied instead of
        // retyped.
        for (QLabel *value : dialog->findChildren<QLabel *>(QStringLiteral("payrollBankValue")))
            QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        delete dialog;
    }

    // The card's bank-details button, reached from the keyboard, opens the dialog, and "Close"
    // closes it.
    void bankDetailsFromTheCard() {
        PayrollWindow f;
        QVERIFY(f.opened_());
        PayrollEmployeeList *list = f.page->employeeList();
        list->setFocus();
        list->setCurrentRow(0);
        QTRY_VERIFY(list->currentCard());
        QCOMPARE(list->currentCard()->checkBox()->accessibleName(), QStringLiteral("Select Aina Rahman"));
        QCOMPARE(list->currentCard()->bankButton()->accessibleName(), QStringLiteral("Bank details for Aina Rahman"));
        // Tab moves from the list into the current card, whose first stop is the checkbox.
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), list->currentCard()->checkBox());
        QTest::keyClick(list->currentCard()->checkBox(), Qt::Key_Space);
        QTRY_COMPARE(int(f.batch()->selected().size()), 1);
        // The card is awaited again after the selection changed, as its widget may have been
        // replaced by then.
        QTRY_VERIFY(list->currentCard() && list->currentCard()->selected());
        list->currentCard()->bankButton()->click();
        QDialog *dialog = nullptr;
        // The dialog is assigned inside the condition and looked up on each try until it is
        // visible; the lines after it use the pointer found last.
        QTRY_VERIFY((dialog = f.page->findChild<QDialog *>(QStringLiteral("payrollBankDetailsDialog"))) && dialog->isVisible());
        QStringList values;
        for (QLabel *value : dialog->findChildren<QLabel *>(QStringLiteral("payrollBankValue"))) values << value->text();
        // These are Aina's three values from staff() in the dialog's order: name, holder, number.
        QCOMPARE(values, (QStringList{"Maybank", "Aina Rahman", "5140 1234"}));
        QTest::mouseClick(dialog->findChild<OrvelButton *>(QStringLiteral("payrollBankClose")), Qt::LeftButton);
        // A hidden dialog would still be found as a child, so this asks for it to be gone and not
        // just closed.
        QTRY_VERIFY(!f.page->findChild<QDialog *>(QStringLiteral("payrollBankDetailsDialog")));
    }

    // A stored batch whose employee was paid elsewhere since lists the row when it is restored and
    // sends nothing until the excess is confirmed; then the same save goes through.
    void overOwedRowsAskFirst() {
        PayrollWindow f;
        // Starts from the defaults so that the stored batch has every value a restore expects, and
        // then sets the bank and one row.
        Json values = PayrollBatch::defaults();
        values["bank_account_id"] = 1;
        values["bank_currency_id"] = 1;
        // Rows are keyed by the employee id as a string. The copy of Aina inside still says
        // 1200.00 is owed, so the row was in order when it was stored.
        values["rows"] = {{"7", {{"employee", staff()[0]}, {"local_amount", "1200.00"}, {"bank_amount", ""}, {"note", ""}}}};
        // Written and awaited before the page opens, because the batch is restored from the store
        // during that load.
        wait(DeviceDraftStore::of(*f.session).write(finance_draft::recordName(QString::fromLatin1(PayrollBatch::kDraftId)),
                                                    {{"values", values}, {"result", Json::object()}}));
        // The server now says 200.00, so the stored payment of 1200.00 is above what is owed.
        f.owedNow[7] = QStringLiteral("200.00");
        QVERIFY(f.opened_());
        QTRY_VERIFY(f.shown("payrollOverOwed"));
        QCOMPARE(f.named<FinanceNotice>("payrollOverOwed")->message(), QStringLiteral("Aina Rahman: pays MYR 1,200.00, owed MYR 200.00"));

        // The excess holds back a draft as well as a posting: this first save ends in an error on
        // the page, and no request goes out.
        QTest::mouseClick(f.button("payrollSaveDraft"), Qt::LeftButton);
        QTRY_VERIFY(f.shown("payrollError"));
        QCOMPARE(f.named<FinanceNotice>("payrollError")->message(), QString::fromUtf8(PayrollBatch::kOverOwed));
        QVERIFY(testing_support::waitUntilAnswered(f.session->client().httpClient()));
        QVERIFY(f.posts().isEmpty());

        // Accepting removes the notice but sends nothing by itself; the user has to save again.
        QTest::mouseClick(f.button("payrollAcceptExcess"), Qt::LeftButton);
        QTRY_VERIFY(!f.named("payrollOverOwed"));
        QTest::mouseClick(f.button("payrollSaveDraft"), Qt::LeftButton);
        // Exactly one post, so the refused first save was not queued and sent along later.
        QTRY_COMPARE(f.posts().size(), 1);
        QTRY_VERIFY(f.shown("payrollCompletedSection"));
    }

    // A stored batch that cannot be restored shows its text to copy and can be discarded, which
    // brings the form back.
    void brokenBatchIsDiscarded() {
        PayrollWindow f;
        // The values could be read, but the pending request names another path and method than a
        // batch is sent with, and the whole record is then refused.
        const Json stored = {{"values", {{"note", "half-typed"}}},
                             {"pending", {{"path", "/elsewhere"}, {"method", "DELETE"}, {"body", Json::object()}, {"key", "k"}}}};
        wait(DeviceDraftStore::of(*f.session).write(finance_draft::recordName(QString::fromLatin1(PayrollBatch::kDraftId)), stored));
        // Shown directly and not through opened_(), which waits for a ready batch; this one gets
        // ready only after the discard.
        f.page = f.show(new FinancePayrollPage(*f.session, {}));
        QTRY_VERIFY(f.batch()->broken());
        QTRY_VERIFY(f.shown("payrollBroken"));
        // The saved text still holds the note, so it can be copied before the draft is discarded.
        QVERIFY(f.named<QPlainTextEdit>("payrollSavedText")->toPlainText().contains(QLatin1String("half-typed")));
        QVERIFY(!f.shown("payrollForm"));
        QCOMPARE(f.button("payrollDiscard")->text(), QStringLiteral("Discard saved draft"));
        QTest::mouseClick(f.button("payrollDiscard"), Qt::LeftButton);
        // Discarding leads back to a ready batch, and the form follows in the same page without
        // reopening it.
        QTRY_VERIFY(f.batch()->ready());
        QTRY_VERIFY(f.shown("payrollForm"));
        QVERIFY(!f.shown("payrollBroken"));
    }

    // From 1150 px the summary stands beside the form sections; below, under them.
    void summaryBesideWhenWide_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        // The two widths lie on either side of the limit, so moving it by a single pixel fails one
        // of the rows.
        QTest::newRow("1149") << 1149 << false;
        QTest::newRow("1150") << 1150 << true;
    }
    void summaryBesideWhenWide() {
        QFETCH(int, width);
        QFETCH(bool, beside);
        // The width goes to the fixture's constructor, so the window has it before the page is
        // built.
        PayrollWindow f(true, width);
        QVERIFY(f.opened_());
        QTRY_COMPARE(f.page->summaryBeside(), beside);
        // The page opens with the focus in its first field.
        QTRY_VERIFY(f.named<FinanceDate>("payment_date")->isAncestorOf(QApplication::focusWidget()));
    }
};

// As the class is declared in this .cpp file, the moc output for its Q_OBJECT has to be included
// below, or the meta-object is missing at link time.
ORVEL_TEST(FinancePayrollPageTest)
#include "finance_payroll_page_test.moc"
