// The finance catalog against the fake workspace: which page addresses are safe inside the
// workspace (hostile paths included), the pages and areas a load keeps, the pins and recent pages
// read once from the device (duplicates, numbers, overlong and unreadable records) and written
// after each change, the load failures by status, and stale or disposed loads changing nothing.

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/finance/finance_address.h"
#include "core/finance/finance_catalog.h"
#include "core/finance/finance_icon.h"
#include "core/finance/finance_module.h"
#include "core/finance/finance_page_filter.h"
#include "core/finance/finance_pages_model.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

namespace {

// Used both as the route on the fake server and as the path the catalog asks for, so the two
// follow the same constant.
const QString kCatalog = QString::fromLatin1(finance::kCatalogPath);

// Builds a full record with all five keys. A test that needs a missing value passes an empty
// string, so the key is still present in the reply.
Json page(const char *id, const char *title, const char *group, const char *path, const char *keywords = "") {
    return {{"id", id}, {"title", title}, {"group", group}, {"path", path}, {"keywords", keywords}};
}

// The title of "reports" is deliberately the number 5, so that a load also has to turn a title
// that is no string into text.
Json catalog(Json items) {
    return {{"items", std::move(items)},
            {"groups", {{"accounting", "Accounting"}, {"payables", "Payables"}, {"reports", 5}}}};
}

// The order matters: the model test addresses rows by position, with payments at 1, payroll at 2
// and memos at 3. The payroll path lies below the payments path, so a rule that looks only at the
// start of a path would treat both alike.
Json everyday() {
    return catalog(Json::array({page("journals", "Journal entries", "accounting", "/accounting/journal-entries"),
                                page("payments", "Payments", "payables", "/accounting/payments", "vendor pay"),
                                page("payroll", "Payroll payments", "payables", "/accounting/payments/payroll-batch"),
                                page("memos", "Credit memos", "accounting", "/sales/memos?direction=credit")}));
}

// Keeps order and duplicates, so a comparison against it checks the sequence as well as the set.
QStringList ids(const QList<FinancePage> &pages) {
    QStringList out;
    for (const FinancePage &page : pages) out << page.id;
    return out;
}

// A page that is in no served catalog. Pinning and remembering take the page itself, so the tests
// can use ids such as "9" without serving them.
FinancePage named(const QString &id) { return {.id = id, .title = id, .group = {}, .path = "/x/" + id, .keywords = {}}; }

// The session is open and the everyday catalog is routed before a test body runs; a test that
// wants another reply routes the same path again. Declare the fixture before the catalog, since
// locals are destroyed in reverse order and the catalog is built on the fixture's session.
struct CatalogFixture : session_testing::Fixture {
    CatalogFixture() {
        open();
        server.route("GET", kCatalog, FakeReply::json(everyday()));
    }
    // The key starts with the session's prefix, so it can be built only while the fixture has its
    // session.
    QString navigationKey() const { return session->keyPrefix() + QLatin1String(finance::kNavigationKey); }
    // A record that is absent or can't be decoded comes back as a null value, so a comparison
    // fails with a readable difference instead of throwing.
    Json stored() const { return json::decode(store->value(navigationKey()).value_or(QString()).toUtf8()).value_or(Json()); }
};

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Tests that need a session build their own fixture, so no pins, routes or log
// entries pass from one to the next.
class FinanceCatalogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void financeUri_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: none
        const QString base = QStringLiteral("https://acme.example");
        QTest::newRow("plain path") << base << "/accounting/payments" << "https://acme.example/accounting/payments";
        QTest::newRow("query kept") << base << "/sales/memos?direction=credit"
                                    << "https://acme.example/sales/memos?direction=credit";
        // The escape has to survive as written. Decoding it to a slash would turn one path segment
        // into two and address another page.
        QTest::newRow("escape with two hex digits") << base << "/reports/a%2Fb" << "https://acme.example/reports/a%2Fb";
        QTest::newRow("base with a port") << "http://127.0.0.1:8080" << "/x" << "http://127.0.0.1:8080/x";
        QTest::newRow("no leading slash") << base << "accounting/payments" << "";
        // A path that starts with two slashes is a network reference: resolved against the base it
        // would replace the host, though it passes a plain check for a leading slash.
        QTest::newRow("another host") << base << "//evil.example/payments" << "";
        QTest::newRow("blank") << base << "/accounting/ payments" << "";
        QTest::newRow("empty") << base << "" << "";
        // The C++ escape yields one slash and one backslash. Browsers read a backslash in such an
        // address as a slash, which would make this the two-slash case above.
        QTest::newRow("backslash") << base << "/\\evil.example" << "";
        QTest::newRow("tab") << base << "/accounting/\tpayments" << "";
        // The NUL is appended as a QChar because a plain C string would end there and the row
        // would test "/a" instead.
        QTest::newRow("NUL") << base << QStringLiteral("/a") + QChar(0) << "";
        // A percent sign must be followed by two hex digits. This row and the two after it give
        // none, one, and two characters that aren't hex.
        QTest::newRow("stray percent") << base << "/reports/100%" << "";
        QTest::newRow("percent one digit") << base << "/reports/%2" << "";
        QTest::newRow("percent not hex") << base << "/reports/%zz" << "";
        // Accepted, because the leading slash makes the whole text a path on the base host; the
        // colon then starts no scheme.
        QTest::newRow("scheme in path") << base << "/javascript:alert(1)" << "https://acme.example/javascript:alert(1)";
        QTest::newRow("base not an address") << "not an address" << "/x" << "";
        // Without a scheme the text parses as a relative path, so there is no host to join the
        // page to.
        QTest::newRow("base without scheme") << "acme.example" << "/x" << "";
    }
    void financeUri() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const std::optional<QUrl> uri = finance::financeUri(base, path);
        // No address and an empty text compare equal here, which is how the rows spell a refusal.
        // The fully encoded form keeps escapes visible, so the row with the escaped slash can tell
        // whether it was decoded.
        QCOMPARE(uri ? uri->toString(QUrl::FullyEncoded) : QString(), expected);
    }

    void financeSameOrigin_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("same");
        QTest::newRow("same origin") << "https://acme.example/a" << true;
        // 443 is the default port of https, so writing it out names the same origin as leaving it
        // off.
        QTest::newRow("default port written") << "https://acme.example:443/a" << true;
        QTest::newRow("host in capitals") << "https://ACME.example/a" << true;
        QTest::newRow("other port") << "https://acme.example:8443/a" << false;
        QTest::newRow("http against https") << "http://acme.example/a" << false;
        QTest::newRow("other host") << "https://evil.example/a" << false;
        // Scheme, host and port all match the base; the user part before the host is alone enough
        // to refuse it.
        QTest::newRow("user information") << "https://eve@acme.example/a" << false;
        QTest::newRow("other scheme") << "ftp://acme.example/a" << false;
    }
    void financeSameOrigin() {
        QFETCH(QString, address);
        QFETCH(bool, same);
        QCOMPARE(finance::financeSameOrigin(QStringLiteral("https://acme.example"), QUrl(address)), same);
    }

    void pageReadingAndSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blank") << "   " << true;
        QTest::newRow("title, any case, trimmed") << "  PAYMENTS " << true;
        QTest::newRow("keyword") << "vendor" << true;
        // Neither field holds both words: "Payments" is the title and "vendor" the keyword. The
        // search therefore has to look at the two together.
        QTest::newRow("across title and keywords") << "payments vendor" << true;
        // The word occurs in the page's path but not in its title or keywords.
        QTest::newRow("path is not searched") << "accounting" << false;
    }
    void pageReadingAndSearch() {
        QFETCH(QString, query);
        QFETCH(bool, matches);
        // The record has a number as its id and null as its group. Reading gives the text "12" and
        // an empty group rather than rejecting the record.
        const FinancePage read = FinancePage::fromJson(
            {{"id", 12}, {"title", "Payments"}, {"path", "/accounting/payments"}, {"keywords", "vendor"}, {"group", nullptr}});
        QCOMPARE(read.id, QStringLiteral("12"));
        QCOMPARE(read.group, QString());
        QCOMPARE(read.matches(query), matches);
    }

    void areaIcons() {
        QCOMPARE(finance::financeIcon(QStringLiteral("banking")), finance::kBankingGlyph);
        QCOMPARE(finance::financeIcon(QStringLiteral("settings")), finance::kSettingsGlyph);
        // The accounting area and an unknown one share the general glyph, so an area the server
        // adds later still gets an icon.
        QCOMPARE(finance::financeIcon(QStringLiteral("accounting")), finance::kFinanceGlyph);
        QCOMPARE(finance::financeIcon(QStringLiteral("unknown")), finance::kFinanceGlyph);
    }

    // Only pages with an id, a title and a safe address are kept, in server order; area titles
    // keep their order and take their text form.
    void loadKeepsValidPages() {
        CatalogFixture f;
        // Ten entries go in and two come out. Each rejected one has a single defect, so a failure
        // points at one rule; the last entry is a bare string, which must be skipped without
        // failing the load.
        f.server.route("GET", kCatalog,
                       FakeReply::json(catalog(Json::array({
                           page("ok", "Payments", "payables", "/accounting/payments"),
                           page("", "No id", "payables", "/a"),
                           page("untitled", "", "payables", "/a"),
                           page("relative", "Relative", "payables", "accounting/x"),
                           page("host", "Host", "payables", "//evil.example/x"),
                           page("blank", "Blank", "payables", "/a b"),
                           page("backslash", "Backslash", "payables", "/a\\b"),
                           page("percent", "Percent", "payables", "/a%"),
                           page("escaped", "Escaped", "reports", "/a%20b"),
                           "not a record",
                       }))));
        // From here on the local variable hides the helper function of the same name, which is why
        // the reply is built above it.
        FinanceCatalog catalog(*f.session);
        // The spy is attached before the load starts, otherwise the first of the two notifications
        // would be missed.
        QSignalSpy changes(&catalog, &Notifier::changed);
        wait(catalog.load());
        QCOMPARE(ids(catalog.pages()), (QStringList{"ok", "escaped"}));
        QCOMPARE(catalog.groups().size(), 3);
        QCOMPARE(catalog.groups().at(2), std::make_pair(QStringLiteral("reports"), QStringLiteral("5")));
        QCOMPARE(catalog.groupTitle(QStringLiteral("payables")).value_or(QString()), QStringLiteral("Payables"));
        // An area the server didn't list has no title at all, which callers can tell apart from an
        // empty one.
        QVERIFY(!catalog.groupTitle(QStringLiteral("banking")));
        QVERIFY(!catalog.loading());
        QVERIFY(catalog.error().isEmpty());
        // True although nothing was stored: it says that the read has taken place, not that a
        // record was found.
        QVERIFY(catalog.navigationRead());
        QCOMPARE(changes.size(), 2); // loading, loaded
    }

    void storedNavigation_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("pins");
        QTest::addColumn<QStringList>("recent");
        // The second "b" is dropped and the first keeps its place. The numbers 7 and 3 are dropped
        // too, not turned into text as a page's numeric id is.
        QTest::newRow("duplicates and numbers")
            << R"({"pins":["b","a","b",7],"recent":["a",3,"c"]})" << QStringList{"b", "a"} << QStringList{"a", "c"};
        // The list runs from newest to oldest, so cutting it to eight keeps the front and loses
        // "9" to "12".
        QTest::newRow("twelve recent keep eight")
            << R"({"pins":[],"recent":["1","2","3","4","5","6","7","8","9","10","11","12"]})" << QStringList{}
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"};
        QTest::newRow("lists of the wrong type") << R"({"pins":"a","recent":{"x":1}})" << QStringList{} << QStringList{};
        QTest::newRow("not JSON") << "{pins: [" << QStringList{} << QStringList{};
        QTest::newRow("not a map") << R"(["a"])" << QStringList{} << QStringList{};
    }
    void storedNavigation() {
        QFETCH(QString, record);
        QFETCH(QStringList, pins);
        QFETCH(QStringList, recent);
        CatalogFixture f;
        // Put straight into the store's values and before the first load, because that load is the
        // one that reads the record.
        f.store->values[f.navigationKey()] = record;
        FinanceCatalog catalog(*f.session);
        QCOMPARE(catalog.key(), f.navigationKey());
        wait(catalog.load());
        // A record that can't be used counts as empty lists and isn't reported as a load error.
        QVERIFY(catalog.error().isEmpty());
        QCOMPARE(catalog.pins(), pins);
        QCOMPARE(catalog.recent(), recent);
    }

    // The device record is read once: a refresh keeps the pins in memory even when the record on
    // the device says otherwise.
    void refreshKeepsPinsInMemory() {
        CatalogFixture f;
        f.store->values[f.navigationKey()] = R"({"pins":["payments"],"recent":[]})";
        FinanceCatalog catalog(*f.session);
        wait(catalog.load());
        wait(catalog.pin(named(QStringLiteral("journals"))));
        // Changes the record behind the catalog's back. If the next load read it again, the pins
        // would become "other" and the pin just made would be lost.
        f.store->values[f.navigationKey()] = R"({"pins":["other"],"recent":["other"]})";
        const QString read = QStringLiteral("read ") + f.navigationKey();
        QCOMPARE(f.store->log.count(read), 1);
        wait(catalog.load());
        QCOMPARE(catalog.pins(), (QStringList{"payments", "journals"}));
        QCOMPARE(catalog.recent(), QStringList{});
        QCOMPARE(f.store->log.count(read), 1);
    }

    void rememberAndPin() {
        CatalogFixture f;
        FinanceCatalog catalog(*f.session);
        wait(catalog.load());
        // Each call is awaited before the next, so the order of the recent pages is the order of
        // the calls.
        for (const char *id : {"1", "2", "3", "4", "5", "6", "7", "8"}) wait(catalog.remember(named(id)));
        QCOMPARE(catalog.recent(), (QStringList{"8", "7", "6", "5", "4", "3", "2", "1"}));
        // The third moves to the front, once.
        wait(catalog.remember(named(QStringLiteral("6"))));
        QCOMPARE(catalog.recent(), (QStringList{"6", "8", "7", "5", "4", "3", "2", "1"}));
        // A ninth distinct page drops the oldest.
        wait(catalog.remember(named(QStringLiteral("9"))));
        QCOMPARE(catalog.recent(), (QStringList{"9", "6", "8", "7", "5", "4", "3", "2"}));

        // Attached after the calls to remember, so it counts the three pin calls alone, one
        // notification each.
        QSignalSpy changes(&catalog, &Notifier::changed);
        wait(catalog.pin(named(QStringLiteral("a"))));
        wait(catalog.pin(named(QStringLiteral("b"))));
        QCOMPARE(catalog.pins(), (QStringList{"a", "b"}));
        // Pinning a page that is already pinned removes it; the same call serves both directions.
        wait(catalog.pin(named(QStringLiteral("a"))));
        QCOMPARE(catalog.pins(), QStringList{"b"});
        QCOMPARE(changes.size(), 3);
        QCOMPARE_JSON(f.stored(), (Json{{"pins", {"b"}}, {"recent", {"9", "6", "8", "7", "5", "4", "3", "2"}}}));
        // Encoding the decoded record again must give the stored text exactly, so the catalog
        // writes the same form that the shared encoder produces.
        QCOMPARE(QString::fromUtf8(json::dumpBytes(f.stored())), *f.store->value(f.navigationKey()));
        // Awaiting the calls also waited for their writes: nothing is left queued in the session.
        QCOMPARE(f.session->pendingWriteCount(), 0);
    }

    // A failed write fails its caller; the change stays in memory, and the next write still runs.
    void failedWriteKeepsTheChange() {
        CatalogFixture f;
        FinanceCatalog catalog(*f.session);
        wait(catalog.load());
        f.store->failWrites = QStringLiteral("Unable to save data on this device.");
        // Waiting on the task rethrows what the write threw, so the caller of pin learns of the
        // failure.
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(catalog.pin(named(QStringLiteral("a")))));
        QCOMPARE(catalog.pins(), QStringList{"a"});
        f.store->failWrites.reset();
        wait(catalog.remember(named(QStringLiteral("b"))));
        // Each write carries both lists in full. The pin whose own write failed therefore reaches
        // the device with this later one.
        QCOMPARE_JSON(f.stored(), (Json{{"pins", {"a"}}, {"recent", {"b"}}}));
    }

    void loadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("pagesKept");
        // The one status that shows the catalog's own text; the other rows show the message from
        // the server's reply.
        QTest::newRow("404: no finance catalog") << 404 << QString::fromLatin1(FinanceCatalog::kNeedsUpdate) << true;
        // 401 and 403 deny access, so pages loaded earlier must not stay on view. Other failures
        // say nothing about access and leave the last good list standing.
        QTest::newRow("401 empties") << 401 << "Not for you." << false;
        QTest::newRow("403 empties") << 403 << "Not for you." << false;
        QTest::newRow("500 keeps") << 500 << "Not for you." << true;
        QTest::newRow("422 keeps") << 422 << "Not for you." << true;
    }
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, pagesKept);
        CatalogFixture f;
        FinanceCatalog catalog(*f.session);
        // A good load comes first, so there are four pages that the failure can keep or clear.
        wait(catalog.load());
        wait(catalog.pin(named(QStringLiteral("payments"))));
        QCOMPARE(catalog.pages().size(), 4);
        f.server.route("GET", kCatalog, FakeReply::json({{"code", "x"}, {"message", "Not for you."}}, status));
        wait(catalog.load());
        QCOMPARE(catalog.error(), error);
        QCOMPARE(catalog.pages().size(), pagesKept ? 4 : 0);
        // Areas and pins survive every status in the table, even the two that clear the pages.
        QCOMPARE(catalog.groups().size(), 3);
        QCOMPARE(catalog.pins(), QStringList{"payments"});
        QVERIFY(!catalog.loading());
    }

    // Without network the error is the transport's one line and the pages stay.
    void unreachableKeepsPages() {
        CatalogFixture f;
        FinanceCatalog catalog(*f.session);
        wait(catalog.load());
        f.server.route("GET", kCatalog, FakeReply::drop());
        wait(catalog.load());
        QVERIFY(!catalog.error().isEmpty());
        QCOMPARE(catalog.pages().size(), 4);
        // The next good load clears the error.
        f.server.route("GET", kCatalog, FakeReply::json(everyday()));
        wait(catalog.load());
        QVERIFY(catalog.error().isEmpty());
    }

    // Only the newest load applies; a load that ends after dispose or a closed session changes
    // nothing and tells nobody.
    void staleLoadsChangeNothing() {
        CatalogFixture f;
        FinanceCatalog catalog(*f.session);
        f.server.route("GET", kCatalog, FakeReply::json(catalog_of("slow")).delayed(std::chrono::milliseconds(150)));
        // A QCoro task starts running at the call, so this load is already under way when the
        // second begins. The task is kept and awaited only after the newer load has finished.
        QCoro::Task<> first = catalog.load();
        f.server.route("GET", kCatalog, FakeReply::json(catalog_of("fast")));
        wait(catalog.load());
        QCOMPARE(ids(catalog.pages()), QStringList{"fast"});
        wait(std::move(first));
        // The older load has now ended as well. Had it applied its result, "slow" would stand
        // here.
        QCOMPARE(ids(catalog.pages()), QStringList{"fast"});
        QVERIFY(!catalog.loading());

        f.server.route("GET", kCatalog, FakeReply::json(catalog_of("late")).delayed(std::chrono::milliseconds(50)));
        QSignalSpy changes(&catalog, &Notifier::changed);
        QCoro::Task<> late = catalog.load();
        // Disposed while the request is still open: the load has to notice this when the reply
        // arrives, not only when it starts.
        catalog.dispose();
        wait(std::move(late));
        QCOMPARE(ids(catalog.pages()), QStringList{"fast"});
        QCOMPARE(changes.size(), 1); // the start only
        // After dispose a save completes without an error but writes nothing to the device.
        wait(catalog.save());
        QCOMPARE(f.store->writes(), 0);

        FinanceCatalog other(*f.session);
        QCoro::Task<> closing = other.load();
        // Closing comes last because the fixture's session is shared: no load on it could be
        // tested afterwards. The load in flight must end without an exception and leave the new
        // catalog empty.
        wait(f.session->close());
        wait(std::move(closing));
        QVERIFY(other.pages().isEmpty());
    }

    // The directory's model follows a new catalog by rows, keeps a repeated id as two rows, and
    // its filters choose the area's matches, the pinned pages or the everyday pages.
    void pagesModelAndFilters() {
        FinancePagesModel model;
        // Checks the model's signals and indexes during every change below and reports a breach as
        // a test failure. The pinned filter gets its own tester, since it must pass on row changes
        // correctly too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FinancePageFilter matching(&model);
        FinancePageFilter pinned(&model);
        pinned.setShows(FinancePageFilter::Shows::Pinned);
        FinancePageFilter daily(&model);
        daily.setShows(FinancePageFilter::Shows::Everyday);
        QAbstractItemModelTester pinnedTester(&pinned, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QList<FinancePage> pages;
        // Held in a variable because the loop runs over a part of it; a temporary would be
        // destroyed before the first pass.
        const Json listed = everyday();
        for (const Json &record : listed.at("items")) pages << FinancePage::fromJson(record);
        model.setPages(pages);
        QCOMPARE(model.rowCount(), 4);
        // The row's key is built from the path, not the id.
        QCOMPARE(model.index(1).data(FinancePagesModel::KeyRole).toString(), QStringLiteral("finance-page-/accounting/payments"));
        // Payroll and payments are in the same area, yet payroll has its own glyph, so the icon
        // isn't chosen by area alone.
        QCOMPARE(char32_t(model.index(2).data(FinancePagesModel::GlyphRole).toUInt()), finance::kPayrollGlyph);
        QCOMPARE(char32_t(model.index(1).data(FinancePagesModel::GlyphRole).toUInt()), finance::kPayablesGlyph);
        QCOMPARE(daily.rowCount(), 3);
        QCOMPARE(pinned.rowCount(), 0);

        // The query is trimmed and compared without case: "pay" is in both titles of the payables
        // area. With "vendor" next, only payments is left, through its keywords.
        matching.setMatching(QStringLiteral("payables"), QStringLiteral(" PAY "));
        QCOMPARE(matching.rowCount(), 2);
        matching.setMatching(QStringLiteral("payables"), QStringLiteral("vendor"));
        QCOMPARE(matching.rowCount(), 1);
        matching.setMatching({}, QStringLiteral("nothing like it"));
        QCOMPARE(matching.rowCount(), 0);
        // An empty area stands for all areas and an empty query for all pages, so the filter shows
        // the whole model again.
        matching.setMatching({}, {});
        QCOMPARE(matching.rowCount(), 4);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // One of the two ids is in no row. It's ignored, and the single notification is for the
        // memos row, which also makes the pinned filter admit it.
        model.setPins({QStringLiteral("memos"), QStringLiteral("gone")});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(pinned.rowCount(), 1);
        QCOMPARE(model.index(3).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Credit memos, pinned"));
        QCOMPARE(model.index(3).data(Qt::ToolTipRole).toString(), QStringLiteral("Unpin Credit memos"));

        // Reordered, one gone, one new, an id listed twice: rows move, never a reset.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setPages({pages[3], pages[0], named(QStringLiteral("new")), named(QStringLiteral("new"))});
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(0).data(FinancePagesModel::IdRole).toString(), QStringLiteral("memos"));
        QCOMPARE(model.index(3).data(FinancePagesModel::IdRole).toString(), QStringLiteral("new"));
        QCOMPARE(resets.size(), 0);
        // The pin on memos outlives the new page list without a second call to setPins, though its
        // row moved from 3 to 0.
        QCOMPARE(pinned.rowCount(), 1);
        // The two new rows are identical, so they would count together; a single match must be
        // memos or journals.
        QCOMPARE(daily.rowCount(), 1);
    }

private:
    // A catalog with one page whose id tells which reply was applied. It also reaches the free
    // function that a test's local variable named catalog would hide.
    static Json catalog_of(const char *id) { return catalog(Json::array({page(id, id, "accounting", "/a")})); }
};

// The moc include below is needed because a class with Q_OBJECT is declared in a source file;
// without it the class's meta-object code wouldn't be linked.
ORVEL_TEST(FinanceCatalogTest)
#include "finance_catalog_test.moc"
