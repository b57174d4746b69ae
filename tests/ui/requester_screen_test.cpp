// The requests list as an employee meets it: which loaded requests each tab and search shows, the
// rows model under Qt's model checker through pages, reorders and duplicates, older pages by
// "before" and the reload that drops them once a request page closes, a profile change's row and
// its detail, an account without the area's gate, and a read the server refuses.

#include "core/base/api.h"
#include "core/requester/requester_draft.h"
#include "core/requester/requester_list.h"
#include "core/requester/requester_rows_model.h"
#include "features/requester/profile_request_detail.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_rows_view.h"
#include "features/requester/requester_form_screen.h"
#include "features/requester/requester_screen.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// Builds one list entry in the shape the server sends. The number comes from the id, so request(3,
// "approved") reads "RQ-3" and a list's order can be checked by number alone. Both dates are fixed
// and differ, and even a draft carries a "submitted_at".
Json request(int64_t id, const char *status, const char *title = "", const char *subject = "") {
    return {{"id", id}, {"number", "RQ-" + std::to_string(id)}, {"status", status}, {"title", title},
            {"subject_name", subject}, {"submitted_at", "2025-03-07"}, {"created_at", "2025-03-01"}};
}

// Takes the base model class so the same helper reads the source rows and the filtering proxy. The
// strings come back in the model's own order, so a comparison checks order as well as content.
QStringList numbers(const QAbstractItemModel &model) {
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) shown << model.index(row, 0).data(RequesterRowsModel::NumberRole).toString();
    return shown;
}

// Returns the first visible sheet anywhere under the window, or null when there is none, which
// lets a wait poll it until a page opens. Hidden sheets are passed over, so one that was closed
// but still exists is not mistaken for an open page.
ModalSheet *openSheet(QWidget &window) {
    for (ModalSheet *sheet : window.findChildren<ModalSheet *>()) {
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in "_data" feeds the slot of the
// same name. The screen tests each build their own SignedInRequester, so no server route or
// recorded request carries over from one to the next.
class RequesterScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case is a request, the tab's label, the search text and whether the request should be
    // shown. An empty search leaves the decision to the tab alone.
    void visibleRows_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");
        // The base request for most cases. Its "total" is there so that a search for 5000 can
        // prove that this field stays out of the searched text.
        const Json bonus{{"number", "BR-0042"}, {"title", "Annual bonus"}, {"subject_name", "Maya Lind"}, {"total", "5000"},
                         {"status", "pending_l2"}};
        // Takes the request by value, so changing the status leaves the shared one at "pending_l2"
        // for the cases after it.
        const auto with = [](Json row, const char *status) {
            row["status"] = status;
            return row;
        };
        QTest::newRow("pending_l2 is in progress") << bonus << "In progress" << "" << true;
        QTest::newRow("submitted is in progress") << with(bonus, "submitted") << "In progress" << "" << true;
        QTest::newRow("approved is not in progress") << with(bonus, "approved") << "In progress" << "" << false;
        QTest::newRow("withdrawn is completed") << with(bonus, "withdrawn") << "Completed" << "" << true;
        QTest::newRow("rejected is completed") << with(bonus, "rejected") << "Completed" << "" << true;
        // "Completed" takes whatever is neither a draft nor in progress, so a status the client
        // does not know still has a tab besides "All".
        QTest::newRow("an unknown status is completed") << with(bonus, "on_hold") << "Completed" << "" << true;
        QTest::newRow("a draft is only a draft") << with(bonus, "draft") << "Completed" << "" << false;
        QTest::newRow("drafts") << with(bonus, "draft") << "Drafts" << "" << true;
        QTest::newRow("a missing status is completed") << Json{{"number", "X"}} << "Completed" << "" << true;
        QTest::newRow("all shows every status") << with(bonus, "cancelled") << "All" << "" << true;
        QTest::newRow("subject in capitals") << bonus << "All" << "MAYA" << true;
        QTest::newRow("number, any case") << bonus << "All" << "br-0042" << true;
        QTest::newRow("search trimmed") << bonus << "All" << "  lind  " << true;
        // The match runs from the end of "BR-0042" into the start of "Annual bonus". It holds only
        // if number and title are joined in that order with a single space and compared without
        // regard to case.
        QTest::newRow("across the joined fields") << bonus << "All" << "0042 annual" << true;
        QTest::newRow("the total is not searched") << bonus << "All" << "5000" << false;
        QTest::newRow("no match") << bonus << "All" << "travel" << false;
        // "maya" matches the subject, but the status is "pending_l2", so the tab alone hides the
        // request.
        QTest::newRow("search and tab both hold") << bonus << "Drafts" << "maya" << false;
        // A bare string has no fields to read. It must still pass through the rule without
        // failing, and "All" with no search shows it.
        QTest::newRow("not a map") << Json("text") << "All" << "" << true;
    }
    void visibleRows() {
        QFETCH(Json, row);
        QFETCH(QString, filter);
        QFETCH(QString, search);
        QFETCH(bool, shown);
        QCOMPARE(requester::rowVisible(row, filter, search), shown);
        // The proxy the screen shows agrees with the rule.
        RequesterRowsModel rows(RequesterArea::Bonuses);
        RequesterRowsFilter visible;
        visible.setSourceModel(&rows);
        // The row goes in before the tab and the search are set, so the proxy has to filter again
        // a row it already holds rather than only judge new ones.
        rows.assign(Json::array({row}));
        visible.setFilter(filter);
        visible.setSearch(search);
        QCOMPARE(visible.rowCount(), shown ? 1 : 0);
    }

    // New pages, reorders, removals, duplicates and requests without an id keep the model sound
    // and the rows in server order.
    void rowsModelFollowsEachList() {
        RequesterRowsModel rows(RequesterArea::Profile);
        // The tester listens to the model's signals and checks its consistency on every change,
        // failing the test on a breach. It is attached before the first assign so that it sees
        // each change from the empty model onward.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RequesterRowsFilter visible;
        visible.setSourceModel(&rows);
        // The proxy keeps its own mapping from the source's signals, so a wrong insert, move or
        // remove in the source can show up here even where the source's final rows look right.
        QAbstractItemModelTester proxyTester(&visible, QAbstractItemModelTester::FailureReportingMode::QtTest);
        visible.setFilter(QStringLiteral("In progress"));

        rows.assign(Json::array({request(1, "draft"), request(2, "pending_l1"), request(3, "approved")}));
        QCOMPARE(numbers(rows), (QStringList{"RQ-1", "RQ-2", "RQ-3"}));
        QCOMPARE(numbers(visible), QStringList{"RQ-2"});
        // One assign mixes several changes: 3 moves to the front, 1 goes from draft to submitted
        // and so enters the proxy, 4 is new and 2 moves to the end. The proxy keeps the server's
        // order without the approved 3, giving 1, 4, 2.
        rows.assign(Json::array({request(3, "approved"), request(1, "submitted"), request(4, "pending_l2"), request(2, "pending_l1")}));
        QCOMPARE(numbers(rows), (QStringList{"RQ-3", "RQ-1", "RQ-4", "RQ-2"}));
        QCOMPARE(numbers(visible), (QStringList{"RQ-1", "RQ-4", "RQ-2"}));
        // Two entries share id 5, one map has no id and one entry is a plain string. All four must
        // stay as separate rows: none is merged with its duplicate or dropped for lacking an id.
        Json twice = Json::array({request(5, "draft"), request(5, "draft"), Json{{"number", "no id"}}, "not a map"});
        rows.assign(twice);
        QCOMPARE(rows.rowCount(), 4);
        QCOMPARE(rows.index(2).data(RequesterRowsModel::NumberRole).toString(), QStringLiteral("no id"));
        // The string entry has no title to read, yet a row in the profile area still gets this
        // one.
        QCOMPARE(rows.index(3).data(RequesterRowsModel::TitleRole).toString(), QStringLiteral("Profile changes"));
        // Going from four rows to none checks the removal of duplicates and entries without an id
        // under both testers.
        rows.assign(Json::array());
        QCOMPARE(rows.rowCount(), 0);
    }

    // "next" 57 asks for the page before 57 and appends it; once a request page closes, the first
    // page is read again and the older rows go.
    void olderPagesAppendUntilARequestPageCloses() {
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        // The handler answers by query: "before=57" gets the older page with request 3 and "next"
        // 0, and anything else gets the first page with "next" 57. A reload without "before"
        // therefore starts over from requests 1 and 2.
        server.route("GET", QStringLiteral("/api/v1/me/requests/bonus"), [](const FakeRequest &sent) {
            if (sent.queryItem(QStringLiteral("before")) == QLatin1String("57"))
                return FakeReply::json({{"items", Json::array({request(3, "approved")})}, {"next", 0}, {"can_create", true}});
            return FakeReply::json(
                {{"items", Json::array({request(1, "draft"), request(2, "pending_l1")})}, {"next", 57}, {"can_create", true}});
        });
        auto *screen = signedIn.show(new RequesterScreen(*signedIn.session, RequesterArea::Bonuses));
        RequesterList *list = screen->list();
        // Waits for the row count as well as the end of loading, so the checks below run only once
        // this page's rows are in the model.
        QVERIFY(waitUntil([&] { return !list->loading() && list->rows()->rowCount() == 2; }, "the first page"));
        QVERIFY(screen->loadMoreButton()->isVisible());
        QVERIFY(screen->newRequestButton());
        QCOMPARE(signedIn.window.focusWidget(), screen->search()->lineEdit()); // the search takes the focus

        QTest::mouseClick(screen->loadMoreButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !list->loading() && list->rows()->rowCount() == 3; }, "the older page"));
        QCOMPARE(numbers(*list->rows()), (QStringList{"RQ-1", "RQ-2", "RQ-3"}));
        // The last recorded request is the one the click sent. Its query must carry the "next"
        // value of the first reply unchanged.
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/requests/bonus")).last().query, QStringLiteral("before=57"));
        QVERIFY(!screen->loadMoreButton()->isVisible()); // "next" 0

        // A bonus opens the request form's page, at the form's size; closing it reloads.
        const QModelIndex first = screen->view()->model()->index(0, 0);
        // An item view takes mouse events on its viewport, and visualRect() gives viewport
        // coordinates, so the click goes there and not to the view itself.
        QTest::mouseClick(screen->view()->viewport(), Qt::LeftButton, {}, screen->view()->visualRect(first).center());
        ModalSheet *sheet = nullptr;
        // The predicate assigns as it tests, so once the wait succeeds the pointer already holds
        // the open sheet.
        QVERIFY(waitUntil([&] { return (sheet = openSheet(signedIn.window)); }, "the request page"));
        auto *form = sheet->findChild<RequesterFormScreen *>();
        QVERIFY(form);
        QCOMPARE(form->area(), RequesterArea::Bonuses);
        // The first row is request 1. A draft without an id would read as 0 and fail the
        // comparison instead of being dereferenced empty.
        QCOMPARE(form->draft()->id().value_or(0), int64_t(1));
        QVERIFY(!sheet->findChild<ProfileRequestDetail *>());
        // Forgets the requests made so far, so the count of 1 below covers only what closing the
        // sheet sends.
        server.clearRequests();
        sheet->reject();
        // The count falls from 3 to 2 because the reload replaces the list and request 3, which
        // came with the older page, is gone.
        QVERIFY(waitUntil([&] { return !list->loading() && list->rows()->rowCount() == 2; }, "the first page again"));
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/requests/bonus")).size(), 1);
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/requests/bonus")).first().query, QString());
        QVERIFY(screen->loadMoreButton()->isVisible());
    }

    // A profile change with three changed fields reads "Submitted" with its date and "3 profile
    // changes", and Enter on it opens its detail, not the form.
    void aProfileChangeRowOpensItsDetail() {
        SignedInRequester signedIn;
        Json change = request(7, "pending_l1");
        // Three entries here are what the row later counts as "3 profile changes".
        change["items"] = Json::array({{{"field", "Phone"}}, {{"field", "Address"}}, {{"field", "Email"}}});
        change["ladder"] = Json::array({{{"level", 1}, {"name", "HR"}, {"status", "current"}}});
        // This area reads another path, and its reply holds the entries under "requests" instead
        // of "items" and has no "can_create".
        signedIn.workspace.server.route("GET", QStringLiteral("/api/v1/me/info-changes"),
                                        FakeReply::json({{"requests", Json::array({change})}, {"next", 0}}));
        auto *screen = signedIn.show(new RequesterScreen(*signedIn.session, RequesterArea::Profile));
        RequesterList *list = screen->list();
        QVERIFY(waitUntil([&] { return !list->loading() && list->rows()->rowCount() == 1; }, "the first page"));
        const QModelIndex row = screen->view()->model()->index(0, 0);
        // The date comes from "submitted_at", 2025-03-07, and not from "created_at", which is
        // 2025-03-01.
        QCOMPARE(row.data(RequesterRowsModel::FactsRole).toString(), QStringLiteral("Submitted 7 Mar 2025"));
        QCOMPARE(row.data(RequesterRowsModel::ChangesRole).toString(), QStringLiteral("3 profile changes"));
        QCOMPARE(row.data(RequesterRowsModel::TitleRole).toString(), QStringLiteral("Profile changes"));
        QVERIFY(row.data(Qt::AccessibleTextRole).toString().contains(QLatin1String("3 profile changes")));
        QVERIFY(screen->newRequestButton()); // the profile area can always start one once loaded

        // The key press acts on the current row of the view, so focus and current index are set
        // first.
        screen->view()->setFocus();
        screen->view()->setCurrentIndex(row);
        QTest::keyClick(screen->view(), Qt::Key_Return);
        ModalSheet *sheet = nullptr;
        QVERIFY(waitUntil([&] { return (sheet = openSheet(signedIn.window)); }, "the detail"));
        auto *detail = sheet->findChild<ProfileRequestDetail *>();
        QVERIFY(detail);
        QCOMPARE(JsonValues(detail->request()).number("id"), 7);
        QVERIFY(!sheet->findChild<RequesterFormScreen *>());
        sheet->reject();
    }

    // Without the area's gate the screen shows the notice alone and never asks the server.
    void anAccountWithoutTheGateSeesOnlyTheNotice() {
        // The account holds a single permission, for viewing its own info changes, which does not
        // open the manpower area used below.
        SignedInRequester signedIn(Json::array({"view-info-change-requests-self"}));
        auto *screen = signedIn.show(new RequesterScreen(*signedIn.session, RequesterArea::Manpower));
        // The list must leave its loading state even though no request goes out, or the screen
        // would wait forever.
        QVERIFY(waitUntil([&] { return !screen->list()->loading(); }, "the refused load"));
        QVERIFY(screen->notice());
        QCOMPARE(screen->notice()->text(), QStringLiteral("This application is unavailable for this account."));
        QVERIFY(!screen->emptyState());
        QVERIFY(!screen->view()->isVisible());
        QVERIFY(!screen->newRequestButton());
        QVERIFY(!screen->loadMoreButton()->isVisible());
        // The fixture sets no route for this path, so the check rests on the recorded requests:
        // none may have been sent.
        QVERIFY(signedIn.received("GET", QStringLiteral("/me/requests/manpower")).isEmpty());
    }

    // 401, 403 and 404 empty the list and the reply ("New request" goes); another failure keeps the
    // rows shown. Either way the server's message shows.
    void aRefusedReadEmptiesTheList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("404") << 404 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("422") << 422 << false;
    }
    void aRefusedReadEmptiesTheList() {
        QFETCH(int, status);
        QFETCH(bool, emptied);
        SignedInRequester signedIn;
        // The handler and the test share this flag, so the test can turn the same route from
        // success to refusal after the first page has loaded.
        auto refuse = std::make_shared<bool>(false);
        signedIn.workspace.server.route("GET", QStringLiteral("/api/v1/me/requests/increment"), [refuse, status](const FakeRequest &) {
            if (*refuse) return FakeReply::json({{"code", "nope"}, {"message", "Not for you."}}, status);
            return FakeReply::json({{"items", Json::array({request(1, "draft")})}, {"can_create", true}});
        });
        auto *screen = signedIn.show(new RequesterScreen(*signedIn.session, RequesterArea::Increments));
        RequesterList *list = screen->list();
        QVERIFY(waitUntil([&] { return !list->loading() && list->rows()->rowCount() == 1; }, "the first page"));
        *refuse = true;
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        // Only the end of loading can be awaited, because the row count stays at 1 for 500 and
        // 422. This relies on the click having already marked the list as loading.
        QVERIFY(waitUntil([&] { return !list->loading(); }, "the refused read"));
        QCOMPARE(list->error(), QStringLiteral("Not for you."));
        QVERIFY(screen->notice());
        QCOMPARE(list->rows()->rowCount(), emptied ? 0 : 1);
        // The first reply allowed creating. That permission goes when the reply is emptied and
        // survives a 500 or 422 along with the row.
        QCOMPARE(bool(screen->newRequestButton()), !emptied);
        QVERIFY(!screen->emptyState()); // the error says why the list is empty
    }

    // The empty state's title: nothing loaded, or nothing matching the tab or the search.
    void emptyStatesSayWhy() {
        SignedInRequester signedIn;
        // The handler reads this shared array on each request, so replacing its contents changes
        // what the next refresh returns.
        auto rows = std::make_shared<Json>(Json::array());
        signedIn.workspace.server.route("GET", QStringLiteral("/api/v1/me/requests/bonus"),
                                        [rows](const FakeRequest &) { return FakeReply::json({{"items", *rows}}); });
        auto *screen = signedIn.show(new RequesterScreen(*signedIn.session, RequesterArea::Bonuses));
        QVERIFY(waitUntil([&] { return !screen->list()->loading(); }, "the first page"));
        QVERIFY(screen->emptyState());
        QCOMPARE(screen->emptyState()->property("title").toString(), QStringLiteral("No requests yet"));
        QVERIFY(!screen->newRequestButton()); // no "can_create"

        *rows = Json::array({request(1, "approved", "Travel", "Maya Lind"), request(2, "pending_l1", "Hardware")});
        // The new rows reach the screen only through another read, which the refresh button
        // starts.
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !screen->list()->loading() && screen->list()->rows()->rowCount() == 2; }, "the rows"));
        QVERIFY(!screen->emptyState());
        QTest::keyClicks(screen->search()->lineEdit(), QStringLiteral("LIND"));
        // Typed in capitals, the search matches the subject "Maya Lind" of request 1. Request 2
        // has no subject and drops out. There is no wait, so the filter must apply as the text
        // changes.
        QCOMPARE(numbers(*screen->view()->model()), QStringList{"RQ-1"});
        // The tab is found by its place, second from the end, and the next line confirms its label
        // so that a reordering of the tabs fails clearly.
        screen->tabs()->setCurrentIndex(screen->tabs()->count() - 2); // "In progress"
        QCOMPARE(screen->tabs()->tabText(screen->tabs()->currentIndex()), QStringLiteral("In progress"));
        // The tab would keep only request 2 and the search only request 1, so together they leave
        // nothing although two rows are loaded. That is why the title differs from the one for an
        // empty list.
        QVERIFY(screen->emptyState());
        QCOMPARE(screen->emptyState()->property("title").toString(), QStringLiteral("No matching requests"));
        // Clearing the search leaves the tab in force, so only the pending request 2 comes back
        // and not the approved 1.
        screen->search()->lineEdit()->clear();
        QCOMPARE(numbers(*screen->view()->model()), QStringList{"RQ-2"});
        QVERIFY(!screen->emptyState());
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a Q_OBJECT
// class is defined in this .cpp, and its generated meta-object code has to be compiled here.
ORVEL_TEST(RequesterScreenTest)
#include "requester_screen_test.moc"
