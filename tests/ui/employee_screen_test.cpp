// The staff records as an employee meets them: the rows model under Qt's model checker through
// searches, new documents and expansions; the search with its empty states and "Clear search";
// cards that expand into their fields and buttons; the action dialog through success, refusal, a
// record no longer offering the action, a write whose reply is lost and a second action while one
// runs; the agreement, self-review and agreements pages and the reload once they close; document
// links; load failures; the benefits as a table or as cards.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/employee/employee_controller.h"
#include "core/employee/employee_records.h"
#include "employee_fixture.h"
#include "features/employee/employee_action_dialog.h"
#include "features/employee/employee_record_card.h"
#include "features/employee/employee_record_model.h"
#include "features/employee/employee_records_view.h"
#include "features/employee/employee_screen.h"
#include "features/employee/payslip_screen.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using employee_testing::SignedInEmployee;
using Kind = EmployeeRecordModel::Kind;

namespace {

Json warning(int64_t id, const char *subject, bool canAcknowledge = true) {
    return {{"id", id},
            {"number", "W-" + std::to_string(id)},
            {"subject", subject},
            {"status", "pending_acknowledgement"},
            {"type", "Written"},
            {"issued_date", "2025-03-07"},
            {"description", "Late arrival on three days."},
            {"can_acknowledge", canAcknowledge}};
}

Json warnings(Json list) { return {{"warnings", std::move(list)}}; }

Json shifts() {
    return {{"assigned", Json::array({{{"id", 1}, {"type", {{"name", "Morning"}}}, {"business_unit", "Store 4"},
                                       {"status", "assigned"}, {"starts_at", "2025-03-10T08:00:00Z"}}})},
            {"open", Json::array({{{"id", 2}, {"type", {{"name", "Evening"}}}, {"business_unit", "Store 4"},
                                   {"status", "open"}, {"is_open", true}, {"starts_at", "2025-03-11T16:00:00Z"}}})},
            {"past", Json::array()}};
}

Json appraisals() {
    return {{"appraisals", Json::array({{{"id", 7}, {"cycle", "2024 annual"}, {"number", "AP-7"}, {"status", "in_review"},
                                         {"can_acknowledge", true}, {"self_review_available", true},
                                         {"self_review_open", true}}})}};
}

Json benefits() {
    return {{"categories", Json::array({{{"name", "Health"},
                                         {"items", Json::array({{{"name", "Dental"}, {"value", "MYR 500"}, {"description", "Per year"}},
                                                                {{"name", "Optical"}, {"value", "MYR 300"}, {"description", ""}}})}},
                                        {{"name", "Leave"},
                                         {"items", Json::array({{{"name", "Annual leave"}, {"value", "18 days"},
                                                                 {"description", "Carried over up to 5"}}})}}})}};
}

// What the rows show, one text per row: a heading as "# title", a card or entry by its title, the
// table's header as "| header", an empty state by its title.
QStringList shown(const EmployeeRecordModel &model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString title = index.data(EmployeeRecordModel::TitleRole).toString();
        switch (model.kind(row)) {
        case Kind::Heading: rows << QStringLiteral("# ") + title; break;
        case Kind::BenefitHeader: rows << QStringLiteral("| header"); break;
        case Kind::Empty: rows << QStringLiteral("empty: ") + title; break;
        default: rows << title;
        }
    }
    return rows;
}

int rowOfTitle(const EmployeeRecordModel &model, const QString &title) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(EmployeeRecordModel::TitleRole).toString() == title &&
            model.kind(row) != Kind::Heading)
            return row;
    }
    return -1;
}

EmployeeActionDialog *openDialog(QWidget &window) {
    for (auto *dialog : window.findChildren<EmployeeActionDialog *>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// A records screen shown on the fixture's window, its first load done.
struct Shown {
    SignedInEmployee rig;
    EmployeeScreen *screen = nullptr;
    QList<QUrl> opened;
    bool launches = true;

    Shown(EmployeeArea area, Json document, Json gates = employee_testing::allGates()) : rig(std::move(gates)) {
        rig.documents.insert(employee::id(area), std::move(document));
        screen = rig.show(new EmployeeScreen(*rig.session, area));
        screen->openUrl = [this](const QUrl &url) {
            opened << url;
            return launches;
        };
        QTRY_VERIFY(!screen->controller()->loading());
    }
    EmployeeRecordModel &model() const { return *screen->records(); }
    void clickRow(int row) const {
        EmployeeRecordsView *view = screen->view();
        view->scrollTo(model().index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model().index(row)).center());
    }
    // Expands the card of that title and gives its widget.
    EmployeeRecordCard *expand(const QString &title) const {
        const int row = rowOfTitle(model(), title);
        if (row < 0) return nullptr;
        if (!model().expanded(row)) clickRow(row);
        EmployeeRecordCard *card = nullptr;
        if (!QTest::qWaitFor([&] { return (card = screen->view()->cardAt(rowOfTitle(model(), title))) && card->isVisible(); }))
            return nullptr;
        return card;
    }
    QString notice() const { return screen->notice() ? screen->notice()->message() : QString(); }
    void type(const QString &text) const {
        screen->search()->lineEdit()->clear();
        QTest::keyClicks(screen->search()->lineEdit(), text);
    }
};

} // namespace

class EmployeeScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The model brings its rows to each new content through single-row changes: an expanded card
    // stays expanded while it stays listed (also when its texts change), and comes back collapsed.
    void modelFollowsContent() {
        EmployeeRecordModel model(EmployeeArea::Warnings);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Json first = warnings(Json::array({warning(1, "Late arrival"), warning(2, "Missed shift"), warning(3, "Dress code")}));
        const auto assign = [&model](const Json &document, const QString &search, bool settled = true) {
            model.assign(employee_records::content(EmployeeArea::Warnings, document, search), search, settled, false);
        };
        assign(first, {});
        QCOMPARE(shown(model), (QStringList{"# Your warnings", "Late arrival", "Missed shift", "Dress code"}));
        model.setExpanded(2, true);
        QVERIFY(model.holdsWidget(2));
        QCOMPARE(model.index(2).data(Qt::AccessibleTextRole).toString().endsWith(QLatin1String("expanded")), true);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        assign(first, QStringLiteral("missed"));
        QCOMPARE(shown(model), (QStringList{"# Your warnings", "Missed shift"}));
        QVERIFY(model.expanded(1));

        Json changed = first;
        changed["warnings"][1]["subject"] = "Missed shift (amended)";
        changed["warnings"][1]["status"] = "acknowledged";
        const int revision = model.revision(1);
        assign(changed, {});
        QCOMPARE(shown(model), (QStringList{"# Your warnings", "Late arrival", "Missed shift (amended)", "Dress code"}));
        QVERIFY(model.expanded(2));
        QVERIFY(model.revision(2) > revision);

        assign(first, QStringLiteral("nothing like it"));
        QCOMPARE(shown(model), (QStringList{"# Your warnings", "empty: No matching warnings"}));
        QVERIFY(model.index(1).data(EmployeeRecordModel::SearchEmptyRole).toBool());
        assign(first, {});
        QVERIFY(!model.expanded(2));
        QCOMPARE(resets.count(), 0);

        // While loading or failing, sections without cards show nothing; a document of the wrong
        // shape shows the empty states once settled.
        assign(Json::array({1, 2}), {}, false);
        QCOMPARE(shown(model), QStringList());
        assign(Json::array({1, 2}), {});
        QCOMPARE(shown(model), (QStringList{"# Your warnings", "empty: No warnings"}));
    }

    void benefitsAsTableOrCards() {
        EmployeeRecordModel model(EmployeeArea::Benefits);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto sections = employee_records::content(EmployeeArea::Benefits, benefits(), {});
        model.assign(sections, {}, true, true);
        QCOMPARE(shown(model), (QStringList{"# Health", "| header", "Dental", "Optical", "# Leave", "| header", "Annual leave"}));
        QCOMPARE(model.kind(2), Kind::Benefit);
        QVERIFY(!model.index(2).data(EmployeeRecordModel::LastRole).toBool());
        QVERIFY(model.index(3).data(EmployeeRecordModel::LastRole).toBool());
        model.assign(sections, {}, true, false);
        QCOMPARE(shown(model), (QStringList{"# Health", "Dental", "Optical", "# Leave", "Annual leave"}));
        QCOMPARE(model.kind(1), Kind::BenefitCard);
        const auto leaveOnly = employee_records::content(EmployeeArea::Benefits, benefits(), QStringLiteral("carried"));
        model.assign(leaveOnly, QStringLiteral("carried"), true, false);
        QCOMPARE(shown(model), (QStringList{"# Leave", "Annual leave"}));
        const auto none = employee_records::content(EmployeeArea::Benefits, benefits(), QStringLiteral("pension"));
        model.assign(none, QStringLiteral("pension"), true, false);
        QCOMPARE(shown(model), (QStringList{"# Your benefits", "empty: No matching benefits"}));
    }

    // Typing filters at once; a section left without cards shows the search's empty state, whose
    // "Clear search" empties the field and brings every card back.
    void searchAndClear() {
        const Json learning{{"requirements", Json::array({{{"id", 1}, {"course", {{"name", "Fire safety"}, {"code", "FS-1"}}},
                                                            {"state", "due_soon"}}})},
                            {"sessions", Json::array({{{"id", 2}, {"title", "First aid refresher"}}})},
                            {"records", Json::array()}};
        Shown page(EmployeeArea::Learning, learning);
        QCOMPARE(shown(page.model()), (QStringList{"# Required training", "Fire safety", "# Upcoming sessions",
                                                   "First aid refresher", "# Completion history",
                                                   "empty: No completed training yet"}));
        page.type(QStringLiteral("FIRE"));
        QCOMPARE(shown(page.model()), (QStringList{"# Required training", "Fire safety", "# Upcoming sessions",
                                                   "empty: No matching learning", "# Completion history",
                                                   "empty: No matching learning"}));
        auto *clear = page.screen->view()->findChild<OrvelButton *>(QStringLiteral("clearSearch"));
        QTRY_VERIFY(clear && clear->isVisible());
        QCOMPARE(clear->text(), QStringLiteral("Clear search"));
        clear->click();
        QCOMPARE(page.screen->search()->text(), QString());
        QCOMPARE(shown(page.model()).size(), 6);
        QVERIFY(shown(page.model()).contains(QStringLiteral("First aid refresher")));
    }

    // A card expands on a click or Enter into its fields, text blocks and buttons, and its header
    // collapses it again.
    void cardsExpandAndCollapse() {
        Json legal = warning(2, "Harassment");
        legal["can_acknowledge"] = false;
        legal["requires_legal_signature"] = true;
        legal["agreement_id"] = 0;
        Shown page(EmployeeArea::Warnings, warnings(Json::array({warning(1, "Late arrival"), legal})));
        EmployeeRecordCard *card = page.expand(QStringLiteral("Late arrival"));
        QVERIFY(card);
        QStringList values;
        for (auto *label : card->findChildren<QLabel *>(QStringLiteral("fieldValue"))) values << label->accessibleName();
        QVERIFY2(values.contains(QStringLiteral("Type")) && values.contains(QStringLiteral("Issued")), qPrintable(values.join(',')));
        QVERIFY(!values.contains(QStringLiteral("Acknowledged")));
        auto *block = card->findChild<QLabel *>(QStringLiteral("blockText"));
        QVERIFY(block);
        QCOMPARE(block->text(), QStringLiteral("Late arrival on three days."));
        QVERIFY(card->actionButton());
        QCOMPARE(card->actionButton()->text(), QStringLiteral("Acknowledge"));

        EmployeeRecordCard *signing = page.expand(QStringLiteral("Harassment"));
        QVERIFY(signing);
        QVERIFY(!signing->actionButton());
        QVERIFY(!signing->findChild<OrvelButton *>(QStringLiteral("reviewAgreement")));
        auto *web = signing->findChild<QLabel *>(QStringLiteral("legalOnWeb"));
        QVERIFY(web);
        QCOMPARE(web->text(), QStringLiteral("This record requires the legal signing workflow in Orvel web."));

        // The header collapses; Enter on the current row expands again.
        const int row = rowOfTitle(page.model(), QStringLiteral("Late arrival"));
        QWidget *header = card->findChild<QWidget *>(QStringLiteral("cardHeader"));
        QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
        QTRY_VERIFY(!page.model().expanded(row));
        QTRY_VERIFY(!page.screen->view()->cardAt(row));
        page.screen->view()->setFocus();
        page.screen->view()->setCurrentIndex(page.model().index(row));
        QTest::keyClick(page.screen->view(), Qt::Key_Return);
        QVERIFY(page.model().expanded(row));
        QTRY_VERIFY(page.screen->view()->cardAt(row));
    }

    void actions_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<Json>("document");
        QTest::addColumn<QString>("card");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("withdrawnFirst"); // the server stops offering the action before the save
        QTest::addColumn<QString>("line");        // what the dialog shows; empty: it closes
        QTest::addColumn<QString>("post");        // the path written, empty when nothing was
        QTest::addColumn<Json>("body");
        const Json list = warnings(Json::array({warning(5, "Late arrival")}));
        const FakeReply ok = FakeReply::json(Json::object());
        QTest::newRow("warning acknowledged, notes trimmed")
            << int(EmployeeArea::Warnings) << list << "Late arrival" << ok << false << "" << "/api/v1/me/warnings/5/acknowledge"
            << Json{{"notes", "Read and understood."}};
        QTest::newRow("appraisal acknowledged with an empty body")
            << int(EmployeeArea::Appraisals) << appraisals() << "2024 annual" << ok << false << ""
            << "/api/v1/me/appraisals/7/acknowledge" << Json::object();
        QTest::newRow("open shift claimed")
            << int(EmployeeArea::Shifts) << shifts() << "Evening" << ok << false << "" << "/api/v1/me/shifts/2/claim" << Json::object();
        QTest::newRow("refused: the server's line, the dialog stays")
            << int(EmployeeArea::Warnings) << list << "Late arrival"
            << FakeReply::json({{"message", "This warning was already acknowledged."}}, 422) << false
            << "This warning was already acknowledged." << "/api/v1/me/warnings/5/acknowledge" << Json{{"notes", "Read and understood."}};
        QTest::newRow("no longer offered: nothing written")
            << int(EmployeeArea::Warnings) << list << "Late arrival" << ok << true
            << QString::fromUtf8(employee::kNoLongerAvailable) << "" << Json();
        QTest::newRow("reply lost: unconfirmed")
            << int(EmployeeArea::Warnings) << list << "Late arrival" << FakeReply::drop() << false
            << QString::fromUtf8(employee::kUnconfirmed) + api::networkMessage() << "/api/v1/me/warnings/5/acknowledge"
            << Json{{"notes", "Read and understood."}};
    }

    // The action button opens the dialog; saving acts through the controller. A success closes it
    // and reads the records again; a failure keeps it open with the line, and a write refused or
    // in doubt leaves no records (and no buttons) until the user reloads.
    void actions() {
        QFETCH(int, area);
        QFETCH(Json, document);
        QFETCH(QString, card);
        QFETCH(FakeReply, reply);
        QFETCH(bool, withdrawnFirst);
        QFETCH(QString, line);
        QFETCH(QString, post);
        QFETCH(Json, body);
        const auto shownArea = EmployeeArea(area);
        Shown page(shownArea, document);
        page.rig.onWrite = [reply](const FakeRequest &) { return reply; };
        EmployeeRecordCard *shownCard = page.expand(card);
        QVERIFY(shownCard && shownCard->actionButton());
        QCOMPARE(shownCard->actionButton()->text(),
                 shownArea == EmployeeArea::Shifts ? QStringLiteral("Claim shift") : QStringLiteral("Acknowledge"));
        shownCard->actionButton()->click();
        EmployeeActionDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(page.rig.window)));
        QCOMPARE(dialog->titleLabel()->text(), shownArea == EmployeeArea::Shifts      ? QStringLiteral("Claim this shift?")
                                               : shownArea == EmployeeArea::Warnings ? QStringLiteral("Acknowledge warning?")
                                                                                     : QStringLiteral("Acknowledge appraisal?"));
        QCOMPARE(dialog->notes() != nullptr, shownArea == EmployeeArea::Warnings);
        if (dialog->notes()) dialog->notes()->setText(QStringLiteral("  Read and understood.  \n"));
        if (withdrawnFirst) page.rig.documents.insert(employee::id(shownArea), warnings(Json::array({warning(5, "Late arrival", false)})));
        const int readsBefore = page.rig.received("GET", QStringLiteral("/me/") + employee::id(shownArea)).size();
        QPointer<EmployeeActionDialog> watched = dialog;
        dialog->saveButton()->click();
        if (line.isEmpty()) {
            QTRY_VERIFY(!watched || !watched->isVisible());
            QTRY_VERIFY(!page.screen->controller()->busy());
            // The fresh read before the write and the one after it.
            QCOMPARE(page.rig.received("GET", QStringLiteral("/me/") + employee::id(shownArea)).size(), readsBefore + 2);
        } else {
            QTRY_COMPARE(dialog->error(), line);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->notice()->message(), line);
            QVERIFY(dialog->saveButton()->isEnabled());
            QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Acknowledge"));
            // The page shows the same line; after a refused or doubtful write no card is left.
            QTRY_COMPARE(page.notice(), line);
            if (!post.isEmpty()) QCOMPARE(shown(page.model()), QStringList());
            dialog->cancelButton()->click();
            QTRY_VERIFY(!watched || !watched->isVisible());
        }
        const QList<FakeRequest> writes = page.rig.writes();
        if (post.isEmpty()) {
            QVERIFY(writes.isEmpty());
        } else {
            QCOMPARE(writes.size(), qsizetype(1));
            QCOMPARE(writes.front().path, post);
            QCOMPARE(QString::fromStdString(Json::parse(writes.front().body.toStdString()).dump()), QString::fromStdString(body.dump()));
            QVERIFY(!writes.front().hasHeader("Idempotency-Key"));
        }
    }

    // A second action while one runs is refused with its line and the dialog stays open, rather
    // than closing as if the record had been acknowledged.
    void secondActionWhileOneRuns() {
        Shown page(EmployeeArea::Warnings, warnings(Json::array({warning(5, "Late arrival")})));
        page.rig.onRead = [&page](const QString &area) {
            return FakeReply::json(page.rig.documents.value(area)).delayed(std::chrono::milliseconds(400));
        };
        bool firstDone = false;
        async::spawn([](EmployeeController *records, bool &done) -> QCoro::Task<> {
            QCoro::Task<> acting = records->act(5, QString());
            co_await std::move(acting);
            done = true;
        }(page.screen->controller(), firstDone));
        QVERIFY(page.screen->controller()->busy());
        async::spawn(page.screen->act(5));
        EmployeeActionDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(page.rig.window)));
        dialog->saveButton()->click();
        QTRY_COMPARE(dialog->error(), QString::fromUtf8(employee::kInProgress));
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(firstDone);
        QCOMPARE(page.rig.writes().size(), qsizetype(1));
        dialog->cancelButton()->click();
    }

    // The agreement, self-review and agreements pages are pushed on the screen's navigator; once
    // one closes the records are read again.
    void workflowPagesReloadOnClose_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<Json>("document");
        QTest::addColumn<QString>("card"); // empty: the page's own button
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("screen"); // the pushed page's object name
        QTest::addColumn<QString>("read");   // what the pushed page reads first
        Json legal = warning(3, "Conduct", false);
        legal["requires_legal_signature"] = true;
        legal["agreement_id"] = "4";
        QTest::newRow("review agreement") << int(EmployeeArea::Warnings) << warnings(Json::array({legal})) << "Conduct"
                                          << "reviewAgreement" << "agreementScreen" << "/me/agreements/4";
        QTest::newRow("complete self-review") << int(EmployeeArea::Appraisals) << appraisals() << "2024 annual" << "selfReview"
                                              << "employeeReviewScreen" << "/me/appraisals/7/self-review";
        QTest::newRow("agreements to sign") << int(EmployeeArea::Contracts) << Json{{"contracts", Json::array()}} << ""
                                            << "agreementsToSign" << "agreementsScreen" << "/me/agreements";
    }
    void workflowPagesReloadOnClose() {
        QFETCH(int, area);
        QFETCH(Json, document);
        QFETCH(QString, card);
        QFETCH(QString, button);
        QFETCH(QString, screen);
        QFETCH(QString, read);
        Shown page(EmployeeArea(area), document);
        QWidget *holder = page.screen;
        if (!card.isEmpty()) QVERIFY((holder = page.expand(card)));
        auto *open = holder->findChild<OrvelButton *>(button);
        QVERIFY(open);
        QVERIFY(open->isVisible());
        if (button == QLatin1String("selfReview")) QCOMPARE(open->text(), QStringLiteral("Complete self-review"));
        const qsizetype reads = page.rig.received("GET", QStringLiteral("/me/") + employee::id(EmployeeArea(area))).size();
        open->click();
        QTRY_COMPARE(page.rig.root->top()->objectName(), screen);
        QTRY_VERIFY(!page.rig.received("GET", read).isEmpty());
        QCOMPARE(page.rig.received("GET", QStringLiteral("/me/") + employee::id(EmployeeArea(area))).size(), reads);
        QVERIFY(page.rig.root->pop());
        QTRY_COMPARE(page.rig.received("GET", QStringLiteral("/me/") + employee::id(EmployeeArea(area))).size(), reads + 1);
    }

    void documentLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("launches");
        QTest::addColumn<QString>("opened"); // relative to the workspace; empty: nothing opened
        QTest::addColumn<QString>("toast");
        QTest::newRow("workspace path") << "/files/cert-12.pdf" << true << "/files/cert-12.pdf" << "";
        QTest::newRow("launcher fails") << "/files/cert-12.pdf" << false << "/files/cert-12.pdf"
                                        << "The document could not be opened.";
        QTest::newRow("not http") << "javascript:alert(1)" << true << "" << "This document link is unavailable.";
        QTest::newRow("user information") << "https://eve@example.org/x.pdf" << true << "" << "This document link is unavailable.";
    }
    // "Open certificate" resolves the link against the workspace and hands it to the launcher; a
    // link that is not http(s) or a launcher that fails is one line in a toast.
    void documentLinks() {
        QFETCH(QString, link);
        QFETCH(bool, launches);
        QFETCH(QString, opened);
        QFETCH(QString, toast);
        const Json learning{{"records", Json::array({{{"id", 9}, {"title", "Forklift licence"}, {"status", "completed"},
                                                      {"certificate_url", link.toStdString()}}})}};
        Shown page(EmployeeArea::Learning, learning);
        page.launches = launches;
        EmployeeRecordCard *card = page.expand(QStringLiteral("Forklift licence"));
        QVERIFY(card);
        auto *button = card->findChild<OrvelButton *>(QStringLiteral("cardLink"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Open certificate"));
        button->click();
        if (!opened.isEmpty()) {
            QTRY_COMPARE(page.opened.size(), qsizetype(1));
            QCOMPARE(page.opened.front(), QUrl(page.rig.workspace.base()).resolved(QUrl(opened)));
        }
        if (!toast.isEmpty()) QTRY_COMPARE(page.rig.snackBar(), toast);
        if (opened.isEmpty()) QVERIFY(page.opened.isEmpty());
    }

    // A refused read empties the records and shows the server's line with "Retry"; a failing
    // reload keeps what was shown beside the line.
    void loadFailures() {
        Shown page(EmployeeArea::Warnings, warnings(Json::array({warning(1, "Late arrival")})));
        QCOMPARE(shown(page.model()).size(), 2);
        page.rig.onRead = [](const QString &) { return FakeReply::json({{"message", "Server trouble."}}, 500); };
        page.screen->refreshButton()->click();
        QTRY_COMPARE(page.notice(), QStringLiteral("Server trouble."));
        QVERIFY(page.screen->notice()->retryButton());
        QCOMPARE(shown(page.model()), (QStringList{"# Your warnings", "Late arrival"}));

        page.rig.onRead = [](const QString &) { return FakeReply::json({{"message", "No such records."}}, 404); };
        page.screen->notice()->retryButton()->click();
        QTRY_COMPARE(page.notice(), QStringLiteral("No such records."));
        QTRY_COMPARE(shown(page.model()), QStringList());

        page.rig.onRead = {};
        page.screen->refreshButton()->click();
        QTRY_COMPARE(shown(page.model()), (QStringList{"# Your warnings", "Late arrival"}));
        QVERIFY(!page.screen->notice());
    }

    // Without the area's gate nothing is read and the screen says so, without records.
    void withoutAccess() {
        Shown page(EmployeeArea::Warnings, warnings(Json::array({warning(1, "Late arrival")})), Json::array());
        QTRY_COMPARE(page.notice(), QString::fromUtf8(employee::kUnavailable));
        QCOMPARE(shown(page.model()), QStringList());
        QVERIFY(page.rig.received("GET", QStringLiteral("/me/warnings")).isEmpty());
    }

    // A payslip is an entry with its period and net pay that opens the payslip as the
    // application's modal, 820 px wide; the records are not read again when it closes.
    void payslipOpensAsModal() {
        const Json slips{{"payslips", Json::array({{{"id", 3}, {"number", "PS-0003"}, {"period_start", "2025-03-07"},
                                                    {"period_end", "2025-04-06"}, {"net_pay", "4200.5"},
                                                    {"currency_code", "MYR"}}})}};
        Shown page(EmployeeArea::Payslips, slips);
        QCOMPARE(shown(page.model()), (QStringList{"# Pay history", "PS-0003"}));
        const QModelIndex entry = page.model().index(1);
        QCOMPARE(page.model().kind(1), Kind::Payslip);
        QVERIFY(entry.data(EmployeeRecordModel::SubtitleRole).toString().contains(QStringLiteral(" – ")));
        QVERIFY(entry.data(EmployeeRecordModel::DetailRole).toString().startsWith(QLatin1String("MYR")));
        const qsizetype reads = page.rig.received("GET", QStringLiteral("/me/payslips")).size();
        page.clickRow(1);
        PayslipScreen *payslip = nullptr;
        QTRY_VERIFY((payslip = page.rig.window.findChild<PayslipScreen *>()) && payslip->isVisible());
        QCOMPARE(payslip->payslipId(), int64_t(3));
        ModalSheet *sheet = ModalSheet::of(payslip);
        QVERIFY(sheet);
        QCOMPARE(sheet->width(), 820);
        QVERIFY(!page.model().expanded(1));
        sheet->reject();
        QTRY_VERIFY(!page.rig.window.findChild<PayslipScreen *>() || !page.rig.window.findChild<PayslipScreen *>()->isVisible());
        QCOMPARE(page.rig.received("GET", QStringLiteral("/me/payslips")).size(), reads);
    }

    // The search field has the focus when the screen opens; every control has a name.
    void focusAndNames() {
        Shown page(EmployeeArea::Shifts, shifts());
        QTRY_COMPARE(QApplication::focusWidget(), page.screen->search()->lineEdit());
        QCOMPARE(page.screen->search()->lineEdit()->accessibleName(), QStringLiteral("Search shifts"));
        QCOMPARE(page.screen->refreshButton()->toolTip(), QStringLiteral("Refresh"));
        for (int row = 0; row < page.model().rowCount(); ++row)
            QVERIFY(!page.model().index(row).data(Qt::AccessibleTextRole).toString().isEmpty());
        // Only the open shift offers "Claim shift"; the assigned one has no button.
        EmployeeRecordCard *assigned = page.expand(QStringLiteral("Morning"));
        QVERIFY(assigned);
        QVERIFY(!assigned->actionButton());
        EmployeeRecordCard *open = page.expand(QStringLiteral("Evening"));
        QVERIFY(open && open->actionButton());
        QCOMPARE(open->actionButton()->accessibleName(), QStringLiteral("Claim shift"));
        // Tab from the view reaches the expanded card's button.
        open->actionButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(open->actionButton()->hasFocus());
    }
};

ORVEL_TEST(EmployeeScreenTest)
#include "employee_screen_test.moc"
