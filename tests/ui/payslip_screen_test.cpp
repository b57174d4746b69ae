// One payslip as the employee meets it in the application's modal: the page bar's title and "Save
// PDF" action, the amounts in the payslip's currency (its code, else its symbol), the sections'
// totals and empty lists, the reads that happen only while the page is on screen, and saving the PDF
// where the user chooses (cancelled quietly, a 503 said in the workspace's terms).

#include "core/account/refresh.h"
#include "core/employee/payslips.h"
#include "features/employee/payslip_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

const QString kPayslipPath = QStringLiteral("/api/v1/me/payslips/42");
const QString kPdfPath = QStringLiteral("/api/v1/me/payslips/42/pdf");
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4\n% a payslip\n%%EOF\n");

Json payslip() {
    return {{"id", 42},
            {"number", "PS-2025-03"},
            {"paying_entity_name", "Harbour Trading Sdn Bhd"},
            {"period_start", "2025-03-01"},
            {"period_end", "2025-03-31"},
            {"pay_date", "2025-04-02"},
            {"currency_code", "MYR"},
            {"currency_symbol", "RM"},
            {"earnings", Json::array({{{"descriptor", "Basic salary"}, {"amount", "5200"}},
                                      {{"descriptor", "Overtime"}, {"amount", 312.5}}})},
            {"deductions", Json::array({{{"descriptor", "Income tax"}, {"amount", "410.25"}}})},
            {"contributions", Json::array({{{"descriptor", "Pension fund"}, {"amount", "676"}}})},
            {"totals", {{"net_pay", "5102.25"}, {"gross", "5512.50"}, {"deductions", "410.25"}, {"contributions", "676"}}}};
}

// A signed-in "demo" with a window whose root navigator holds an empty page, over which the payslip
// opens as the application's modal, as the records screen opens it.
struct PayslipPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    Navigator *root = nullptr;
    QPointer<PayslipScreen> screen;
    QTemporaryDir folder;

    explicit PayslipPage(FakeReply reply = FakeReply::json({{"payslip", payslip()}})) {
        workspace.server.route("GET", kPayslipPath, std::move(reply));
        session = &signedIn.signIn(workspace);
        window.resize(1280, 860);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new Navigator(new QWidget, &window);
        layout->addWidget(root);
        window.show();
        async::spawn(payslip_screen::open(root->top(), *session, 42));
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *sheet = qobject_cast<ModalSheet *>(top)) screen = sheet->findChild<PayslipScreen *>();
        }
    }
    ~PayslipPage() {
        if (ModalSheet *sheet = screen ? ModalSheet::of(screen) : nullptr) sheet->reject();
        drainEvents();
        delete root;
    }

    bool loaded() { return waitUntil([this] { return screen->saveButton()->isVisible(); }, "the payslip"); }
    QStringList texts(const QString &name) const {
        QStringList found;
        for (const QLabel *label : screen->findChildren<QLabel *>(name)) found << label->text();
        return found;
    }
    // The label and amount of each row of a section, then its total.
    QStringList section(const QString &name) const {
        QStringList shown;
        const auto *card = screen->findChild<ContentCard *>(name);
        if (!card) return {QStringLiteral("no section ") + name};
        if (const auto *grid = card->findChild<OrvelDescriptions *>()) {
            for (const QLabel *label : grid->findChildren<QLabel *>()) {
                if (label->objectName() != QLatin1String("amount")) shown << label->text();
            }
            for (const QLabel *amount : grid->findChildren<QLabel *>(QStringLiteral("amount"))) shown << amount->text();
        }
        for (const QLabel *label : card->findChildren<QLabel *>(QStringLiteral("noItems"))) shown << label->text();
        for (const QLabel *label : card->findChildren<QLabel *>(QStringLiteral("total"))) shown << label->text();
        return shown;
    }
    QString toast() const { return OverlayLayer::of(screen)->snackBarText(); }
    int reads() const { return workspace.server.requests("GET", kPayslipPath).size(); }
};

} // namespace

class PayslipScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    // Before the first reply: the title "Payslip", the progress line and no "Save PDF"; then the
    // payslip's number, the action and no progress.
    void theTitleAndActionFollowTheLoad() {
        PayslipPage page(FakeReply::json({{"payslip", payslip()}}).delayed(300ms));
        QVERIFY(page.screen);
        QCOMPARE(page.screen->title(), QStringLiteral("Payslip"));
        QVERIFY(page.screen->progress()->isVisible());
        QVERIFY(!page.screen->saveButton()->isVisible());
        QVERIFY(page.loaded());
        QCOMPARE(page.screen->title(), QStringLiteral("PS-2025-03"));
        QVERIFY(!page.screen->progress()->isVisible());
        QVERIFY(page.screen->saveButton()->isEnabled());
        QCOMPARE(page.screen->width(), 820);
        testing_support::screenshot(ModalSheet::of(page.screen), QStringLiteral("payslip"));
    }

    // Every amount in the payslip's currency: its code, else its symbol's currency; missing keys
    // show their defaults, an empty list "No items." above its total.
    void amountsAndSections_data() {
        QTest::addColumn<Json>("shown");
        QTest::addColumn<QStringList>("heading"); // entity, period, pay date, net pay
        QTest::addColumn<QStringList>("earnings");
        QTest::addColumn<QStringList>("deductions");
        QTest::addColumn<QStringList>("contributions");
        QTest::newRow("currency code")
            << payslip()
            << QStringList{"Harbour Trading Sdn Bhd", "1 Mar 2025 – 31 Mar 2025", "Pay date: 2 Apr 2025", "MYR 5,102.25"}
            << QStringList{"Basic salary", "Overtime", "MYR 5,200.00", "MYR 312.50", "Total: MYR 5,512.50"}
            << QStringList{"Income tax", "MYR 410.25", "Total: MYR 410.25"}
            << QStringList{"Pension fund", "MYR 676.00", "Total: MYR 676.00"};
        Json symbolOnly = payslip();
        symbolOnly.erase("currency_code");
        symbolOnly["deductions"] = Json::array();
        symbolOnly["totals"]["deductions"] = "0";
        QTest::newRow("symbol only, no deductions")
            << symbolOnly
            << QStringList{"Harbour Trading Sdn Bhd", "1 Mar 2025 – 31 Mar 2025", "Pay date: 2 Apr 2025", "MYR 5,102.25"}
            << QStringList{"Basic salary", "Overtime", "MYR 5,200.00", "MYR 312.50", "Total: MYR 5,512.50"}
            << QStringList{"No items.", "Total: MYR 0.00"} << QStringList{"Pension fund", "MYR 676.00", "Total: MYR 676.00"};
        Json otherCode = payslip();
        otherCode["currency_code"] = "JPY";
        QTest::newRow("the code wins over the symbol")
            << otherCode
            << QStringList{"Harbour Trading Sdn Bhd", "1 Mar 2025 – 31 Mar 2025", "Pay date: 2 Apr 2025", "JPY 5,102"}
            << QStringList{"Basic salary", "Overtime", "JPY 5,200", "JPY 313", "Total: JPY 5,513"}
            << QStringList{"Income tax", "JPY 410", "Total: JPY 410"}
            << QStringList{"Pension fund", "JPY 676", "Total: JPY 676"};
        QTest::newRow("nothing but a number")
            << Json{{"number", "PS-1"}, {"earnings", "not a list"}} << QStringList{"", "— – —", "Pay date: —", "—"}
            << QStringList{"No items.", "Total: —"} << QStringList{"No items.", "Total: —"}
            << QStringList{"No items.", "Total: —"};
    }
    void amountsAndSections() {
        QFETCH(Json, shown);
        QFETCH(QStringList, heading);
        QFETCH(QStringList, earnings);
        QFETCH(QStringList, deductions);
        QFETCH(QStringList, contributions);
        PayslipPage page(FakeReply::json({{"payslip", shown}}));
        QVERIFY(page.loaded());
        const QStringList net = page.texts(QStringLiteral("workflowTitle"));
        QCOMPARE(page.texts(QStringLiteral("payingEntity")) + page.texts(QStringLiteral("period")) +
                     page.texts(QStringLiteral("payDate")) + net,
                 heading);
        QCOMPARE(page.texts(QStringLiteral("workflowEyebrow")), QStringList{"Net pay"});
        QCOMPARE(page.section(QStringLiteral("earnings")), earnings);
        QCOMPARE(page.section(QStringLiteral("deductions")), deductions);
        QCOMPARE(page.section(QStringLiteral("contributions")), contributions);
        QStringList titles;
        for (const ContentCard *card : page.screen->findChildren<ContentCard *>()) {
            for (const QLabel *label : card->header() ? card->header()->findChildren<QLabel *>() : QList<QLabel *>())
                titles << label->text();
        }
        QCOMPARE(titles, (QStringList{"Earnings", "Deductions", "Employer contributions"}));
        // Server texts stay text.
        for (const QLabel *label : page.screen->findChildren<QLabel *>(QStringLiteral("payingEntity")))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A reply without a payslip, or a failed read, shows no payslip and no "Save PDF"; the failure
    // stands in the notice, whose "Retry" reads again.
    void aMissingPayslipShowsNothing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong shape") << FakeReply::json({{"payslip", Json::array()}}) << QString();
        QTest::newRow("not found") << FakeReply::json({{"code", "not_found"}, {"message", "Payslip not found."}}, 404)
                                   << QStringLiteral("Payslip not found.");
    }
    void aMissingPayslipShowsNothing() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        PayslipPage page(reply);
        QVERIFY(waitUntil([&] { return page.reads() == 1 && !page.screen->progress()->isVisible(); }, "the read"));
        QCOMPARE(page.screen->errorNotice()->message(), error);
        QVERIFY(!page.screen->saveButton()->isVisible());
        QCOMPARE(page.screen->title(), QStringLiteral("Payslip"));
        QVERIFY(page.screen->findChildren<ContentCard *>().isEmpty());
        if (error.isEmpty()) return;
        page.workspace.server.route("GET", kPayslipPath, FakeReply::json({{"payslip", payslip()}}));
        QVERIFY(page.screen->errorNotice()->retryButton()->isVisible());
        page.screen->errorNotice()->retryButton()->click();
        QVERIFY(waitUntil([&] { return page.reads() == 2; }, "the second read"));
        QVERIFY(page.loaded());
        QCOMPARE(page.screen->errorNotice()->message(), QString());
    }

    // The payslip is read again on the poll only while its page is the one shown: a page pushed
    // over it stops the reads until it is popped.
    void readsAgainOnlyWhileShown() {
        PayslipPage page;
        QVERIFY(page.loaded());
        QCOMPARE(page.reads(), 1);
        page.signedIn.clock.advance(31s);
        QVERIFY(waitUntil([&] { return page.reads() == 2; }, "the poll"));
        Navigator *inside = Navigator::of(page.screen);
        async::spawn(inside->pushPage(new QLabel(QStringLiteral("over the payslip"))));
        QTRY_VERIFY(!app_navigation::appPageVisible(page.screen));
        page.signedIn.clock.advance(31s);
        page.signedIn.clock.advance(31s);
        drainEvents();
        QCOMPARE(page.reads(), 2);
        inside->pop();
        QTRY_VERIFY(app_navigation::appPageVisible(page.screen));
        page.signedIn.clock.advance(31s);
        QVERIFY(waitUntil([&] { return page.reads() == 3; }, "the poll after the page came back"));
    }

    // "Save PDF": the PDF written where the user chose, offered as payslip-42.pdf; cancelling
    // writes nothing and says nothing; a 503 says the workspace has no PDF export, any other
    // failure its own line; the screen stays usable after each.
    void savingThePdf_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("toast");
        QTest::newRow("saved") << FakeReply::text(kPdf, 200, "application/pdf") << true << true << QString();
        QTest::newRow("cancelled") << FakeReply::text(kPdf, 200, "application/pdf") << false << false << QString();
        QTest::newRow("no PDF export") << FakeReply::json({{"message", "Service unavailable"}}, 503) << true << false
                                       << QStringLiteral("PDF export is not available on this workspace.");
        QTest::newRow("refused") << FakeReply::json({{"message", "Forbidden"}}, 403) << true << false
                                 << QStringLiteral("The attachment could not be opened.");
    }
    void savingThePdf() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, chosen);
        QFETCH(bool, written);
        QFETCH(QString, toast);
        PayslipPage page;
        page.workspace.server.route("GET", kPdfPath, reply.delayed(200ms));
        QVERIFY(page.loaded());
        QStringList suggested;
        const QString target = page.folder.filePath(QStringLiteral("saved.pdf"));
        page.screen->chooseSavePath = [&](const QString &name) {
            suggested << name;
            return chosen ? target : QString();
        };
        QTest::mouseClick(page.screen->saveButton(), Qt::LeftButton);
        QVERIFY(page.screen->busy());
        QVERIFY(!page.screen->saveButton()->isEnabled());
        QVERIFY(page.screen->progress()->isVisible());
        // A second press while the first runs asks for nothing more.
        async::spawn(page.screen->savePdf());
        QVERIFY(waitUntil([&] { return !page.screen->busy(); }, "the save"));
        QCOMPARE(page.workspace.server.requests("GET", kPdfPath).size(), 1);
        QCOMPARE(suggested, toast.isEmpty() ? QStringList{"payslip-42.pdf"} : QStringList());
        QCOMPARE(QFile::exists(target), written);
        if (written) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kPdf);
        }
        QCOMPARE(page.toast(), toast);
        QVERIFY(page.screen->saveButton()->isEnabled());
        QVERIFY(!page.screen->progress()->isVisible());
    }

    // A place that cannot be written says so, and leaves no half-written file behind.
    void aPlaceThatCannotBeWrittenSaysSo() {
        PayslipPage page;
        page.workspace.server.route("GET", kPdfPath, FakeReply::text(kPdf, 200, "application/pdf"));
        QVERIFY(page.loaded());
        const QString target = page.folder.filePath(QStringLiteral("missing/folder/payslip-42.pdf"));
        page.screen->chooseSavePath = [&](const QString &) { return target; };
        QTest::mouseClick(page.screen->saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !page.screen->busy(); }, "the save"));
        QVERIFY(page.toast().startsWith(QStringLiteral("The PDF could not be saved")));
        QVERIFY(!QFile::exists(target));
    }

    // The page closed while the PDF was on its way: nothing is asked and nothing is shown.
    void closingWhileFetchingAsksNothing() {
        PayslipPage page;
        page.workspace.server.route("GET", kPdfPath, FakeReply::text(kPdf, 200, "application/pdf").delayed(200ms));
        QVERIFY(page.loaded());
        bool asked = false;
        page.screen->chooseSavePath = [&](const QString &) {
            asked = true;
            return QString();
        };
        auto saving = page.screen->savePdf();
        ModalSheet::of(page.screen)->reject();
        QVERIFY(waitUntil([&] { return !page.screen; }, "the page to close"));
        testing_support::wait(std::move(saving));
        QCOMPARE(page.workspace.server.requests("GET", kPdfPath).size(), 1);
        QVERIFY(!asked);
    }
};

ORVEL_TEST(PayslipScreenTest)
#include "payslip_screen_test.moc"
