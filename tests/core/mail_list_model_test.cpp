// The mail list model over a mail controller against the fake workspace: the rows of each view
// (day labels, folded conversations, "Load more", drafts and outbox rows), fine-grained changes on
// refresh, expanding conversations, rows from malformed records, and the texts rows show.

#include "core/mail/mail_controller.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_module.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace session_testing;
using testing_support::wait;
using testing_support::waitUntil;

// QTest keeps the cells of a data table as metatype values, so the Json columns added with
// addColumn and read with QFETCH depend on this declaration.
Q_DECLARE_METATYPE(Json)

namespace {

const QString kRail = QStringLiteral("/api/v1/mail/rail");
const QString kInbox = QStringLiteral("/api/v1/mail/unified/inbox/messages");
const QString kThread = QStringLiteral("/api/v1/mail/mailboxes/3/thread");
// "Today" for every row label: noon, local time.
const QDateTime kNow(QDate(2024, 6, 10), QTime(12, 0));

Json railReply() {
    return {{"mailboxes", Json::array({Json{{"id", 3},
                                            {"address", "me@x.io"},
                                            {"can_send", true},
                                            {"folders", Json::array({Json{{"id", 31}, {"display_name", "Inbox"}, {"role", "inbox"},
                                                                          {"is_subscribed", true}}})}}})},
            {"unified", {{"roles", Json::array({"inbox"})}, {"unread", Json::object()}}}};
}

// Takes a local time but writes it in UTC, with a trailing Z and no milliseconds. The code under
// test therefore has to convert back to local time before it can tell which day a message belongs
// to.
QString localIso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODate); }

// Builds a seen, downloaded message. An empty thread id means no conversation, so two such
// messages do not fold together. The fields of extra go in last and replace a default of the same
// name.
Json message(int64_t id, const QDateTime &when, const char *thread = "", Json extra = Json::object()) {
    Json value{{"id", id},          {"mailbox_id", 3},  {"folder_id", 31},   {"subject", "Subject " + std::to_string(id)},
               {"from_name", "Ann"}, {"thread_id", thread}, {"snippet", "Hi"}, {"date", localIso(when).toStdString()},
               {"is_seen", true},   {"body_downloaded", true}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

// The more flag is what asks for the "Load more" row. The total stays 40 however many messages are
// given, so no expected row count may be derived from it.
Json page(Json messages, bool more = false) {
    return {{"messages", std::move(messages)}, {"page", 1}, {"has_more", more}, {"total", 40}};
}

// Members are declared in the order they depend on each other: the model refers to the controller
// and the threads, and these refer to the session of the base class. Destruction runs the other
// way, so each one goes before what it uses.
struct ListFixture : Fixture {
    std::unique_ptr<MailController> controller;
    std::unique_ptr<MailThreads> threads;
    std::unique_ptr<MailListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The first page is routed before the session opens, and a test may route the same path again
    // later to change the next reply. The fixed clock keeps the day labels independent of the day
    // the tests run. The tester watches the model from here on and reports a broken model rule,
    // such as a wrong insert or remove, as a failure of the running test.
    explicit ListFixture(Json first) {
        server.route("GET", kRail, FakeReply::json(railReply()));
        server.route("GET", kInbox, FakeReply::json(first));
        open(defaultMe(), mail::stores());
        controller = std::make_unique<MailController>(*session, [] { return true; });
        threads = std::make_unique<MailThreads>(*session);
        model = std::make_unique<MailListModel>(*controller, *threads);
        model->setClock([] { return kNow; });
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The tester listens to the model's signals, so it goes first. The controller and the threads
    // are still alive while the model is destroyed.
    ~ListFixture() {
        tester.reset();
        model.reset();
    }
    // Waits for the refresh itself and then for the controller to stop loading, so that the rows
    // can be read afterwards. A QVERIFY that fails in a helper leaves only the helper: the test is
    // marked as failed but its next lines still run.
    void refreshed() {
        wait(controller->refresh());
        QVERIFY(waitUntil([this] { return !controller->loading(); }, "the load"));
    }
    // Writes the visible rows as short texts, so one comparison checks their kind, order and
    // nesting. A label gives "[Today]", a conversation of five headed by message 1 gives "1×5",
    // its child 11 gives "  11" with two leading spaces, and a conversation still being fetched
    // gives "  …".
    QStringList keys() const {
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto kind = model->kind(row);
            const QModelIndex index = model->index(row);
            switch (kind) {
            case MailListModel::Kind::DayLabel:
                list << QStringLiteral("[") + index.data().toString() + QStringLiteral("]");
                break;
            case MailListModel::Kind::ThreadChild:
                list << QStringLiteral("  ") + QString::number(index.data(MailListModel::IdRole).toLongLong());
                break;
            case MailListModel::Kind::ThreadLoading:
                list << QStringLiteral("  …");
                break;
            case MailListModel::Kind::LoadMore:
                list << QStringLiteral("more");
                break;
            // The remaining kinds are drawn by their id. The count is added only above 1, so a
            // message on its own stays a bare "2".
            default: {
                QString key = QString::number(index.data(MailListModel::IdRole).toLongLong());
                const int count = index.data(MailListModel::ThreadCountRole).toInt();
                if (count > 1) key += QStringLiteral("×") + QString::number(count);
                list << key;
            }
            }
        }
        return list;
    }
};

} // namespace

// QTest runs each private slot as a test, once per row of the slot with the same name and "_data"
// if there is one. Each test that needs a model builds its own ListFixture, so no rows, routes or
// selection carry over from one to the next.
class MailListModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsOfAMessageView_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QStringList>("rows");
        // The fixed now is Monday 10 June, so a message six days old falls on 4 June and is
        // labelled with its weekday, Tuesday.
        const QStringList flat{"[Today]", "1", "2", "[Yesterday]", "3", "4", "[Tuesday]", "5"};
        QTest::newRow("narrow: every message, grouped by day") << false << "" << false << flat;
        QTest::newRow("a further page ends with Load more") << false << "" << true << (flat + QStringList{"more"});
        // 1 and 3 share a conversation of 5 on the server; the first in page order stands for it.
        QTest::newRow("desktop: conversations fold under their first message")
            << true << "" << false << QStringList{"[Today]", "1×5", "2", "[Yesterday]", "4", "[Tuesday]", "5"};
        // Messages 1 and 3 are the two loaded members of the conversation, which gives ×2 here,
        // although both records still carry a thread_count of 5.
        QTest::newRow("search results count the matches on the loaded pages")
            << true << "digest" << false << QStringList{"[Today]", "1×2", "2", "[Yesterday]", "4", "[Tuesday]", "5"};
    }
    void rowsOfAMessageView() {
        QFETCH(bool, threaded);
        QFETCH(QString, query);
        QFETCH(bool, more);
        QFETCH(QStringList, rows);
        // The times are 11:59 and 10:00 today, noon yesterday twice, and noon six days ago.
        // Message 3 is the one that disappears from Yesterday when conversations fold, while
        // message 4 keeps that label in place.
        const Json messages = Json::array({message(1, kNow.addSecs(-60), "t", {{"thread_count", 5}}), message(2, kNow.addSecs(-7200)),
                                           message(3, kNow.addDays(-1), "t", {{"thread_count", 5}}), message(4, kNow.addDays(-1)),
                                           message(5, kNow.addDays(-6))});
        ListFixture f(page(messages, more));
        // The reply is fixed and takes no account of a query, so a search gets the same five
        // messages. The different count in the search row therefore comes from the model and not
        // from the data.
        f.server.route("GET", QStringLiteral("/api/v1/mail/unified/inbox/messages"), FakeReply::json(page(messages, more)));
        f.model->setThreaded(threaded);
        f.refreshed();
        if (!query.isEmpty()) {
            f.controller->search(query);
            QVERIFY(waitUntil([&f] { return !f.controller->loading(); }, "the search"));
        }
        QCOMPARE(f.keys(), rows);
    }

    void anUnchangedRefreshChangesNothingAndAChangeOneRole() {
        Json messages = Json::array();
        // Each message is a minute older than the one before, from 11:59 back to 11:30, so all
        // stay under Today. None has a thread, so nothing folds: one label, 30 messages and "Load
        // more" make 32 rows.
        for (int id = 1; id <= 30; ++id) messages.push_back(message(id, kNow.addSecs(-60 * id)));
        ListFixture f(page(messages, true));
        f.model->setThreaded(true);
        f.refreshed();
        const int rows = f.model->rowCount();
        // The spies are attached after the first load, so the rows inserted by that load are not
        // counted.
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(f.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(f.model.get(), &QAbstractItemModel::modelReset);
        f.refreshed();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        QCOMPARE(f.model->rowCount(), rows);

        // The index counts from 0, so this flags the message with id 7. The field was absent
        // before, which the model must treat as not flagged for this to be a change.
        messages[6]["is_flagged"] = true;
        f.server.route("GET", kInbox, FakeReply::json(page(messages, true)));
        f.refreshed();
        QCOMPARE(changed.size(), 1);
        const QModelIndex index = changed.first().at(0).toModelIndex();
        QCOMPARE(index.data(MailListModel::IdRole).toLongLong(), 7);
        // In Qt an empty role list means that all roles may have changed. Looking for FlaggedRole
        // thus also proves that the model named its roles, and the missing SubjectRole proves that
        // it named only what changed.
        const auto roles = changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(MailListModel::FlaggedRole));
        QVERIFY(!roles.contains(MailListModel::SubjectRole));
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);

        // Selecting one message changes that row's check mark only.
        changed.clear();
        // The signal is expected before toggleSelection returns, as nothing waits for it here.
        f.controller->toggleSelection(3);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().data(MailListModel::IdRole).toLongLong(), 3);
        QVERIFY(changed.first().at(0).toModelIndex().data(MailListModel::CheckedRole).toBool());
    }

    void conversationsExpandFetchAgainAfterARefreshAndCollapseOnFailure() {
        const Json messages = Json::array({message(1, kNow.addSecs(-60), "t", {{"thread_count", 3}}), message(2, kNow.addSecs(-120))});
        ListFixture f(page(messages));
        // The server returns the whole conversation, including message 1, which already heads it
        // in the list. Only 11 and 12 may appear as children, and they get no day labels of their
        // own although they are days older.
        const Json conversation{{"messages", Json::array({message(1, kNow.addSecs(-60), "t"), message(11, kNow.addDays(-2), "t"),
                                                          message(12, kNow.addDays(-3), "t")})}};
        f.server.route("GET", kThread, FakeReply::json(conversation));
        f.model->setThreaded(true);
        f.refreshed();
        QCOMPARE(f.keys(), (QStringList{"[Today]", "1×3", "2"}));

        // Row 0 is the day label, so the conversation is row 1. The loading row must be there as
        // soon as the call returns; the children come later, which is why they are polled for
        // below.
        f.model->toggleThread(f.model->record(1));
        QCOMPARE(f.keys(), (QStringList{"[Today]", "1×3", "  …", "2"}));
        QVERIFY(f.model->index(1).data(MailListModel::ExpandedRole).toBool());
        QTRY_COMPARE(f.keys(), (QStringList{"[Today]", "1×3", "  11", "  12", "2"}));
        QCOMPARE(f.server.requests("GET", kThread).size(), 1);

        // A refresh drops the cached conversation: the loading row shows until it is fetched again.
        f.clock.advance(std::chrono::seconds(1));
        // The delay of 200 ms keeps the loading row on screen long enough for the polling to see
        // it.
        f.server.route("GET", kThread, FakeReply::json(conversation).delayed(std::chrono::milliseconds(200)));
        // Started without waiting for its end, so that the state in between can be observed.
        async::spawn(f.controller->refresh());
        QTRY_COMPARE(f.keys(), (QStringList{"[Today]", "1×3", "  …", "2"}));
        QTRY_COMPARE(f.keys(), (QStringList{"[Today]", "1×3", "  11", "  12", "2"}));
        QCOMPARE(f.server.requests("GET", kThread).size(), 2);

        // Collapsing removes the children; a failed fetch collapses again and says why.
        f.model->toggleThread(f.model->record(1));
        QCOMPARE(f.keys(), (QStringList{"[Today]", "1×3", "2"}));
        f.server.route("GET", kThread, FakeReply::json({{"message", "Conversation unavailable."}}, 500));
        // Without this the conversation fetched earlier would still be cached, and expanding would
        // have no need to ask the server for the failing reply.
        f.threads->clear();
        QSignalSpy failed(f.model.get(), &MailListModel::threadFailed);
        f.model->toggleThread(f.model->record(1));
        // wait() returns true only for a signal emitted after it starts, so the failure has to
        // arrive through the event loop and not from within toggleThread.
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Conversation unavailable."));
        QCOMPARE(f.keys(), (QStringList{"[Today]", "1×3", "2"}));
        QVERIFY(!f.model->index(1).data(MailListModel::ExpandedRole).toBool());
    }

    void draftsAndOutboxRows() {
        ListFixture f(page(Json::array()));
        // Draft 70 is the one that also has a device copy below. Draft 71 tests the missing
        // subject and the author's name, and draft 72 has no recipient.
        f.server.route("GET", QStringLiteral("/api/v1/mail/drafts"),
                       FakeReply::json({{"drafts", Json::array({Json{{"id", 70}, {"mailbox_id", 3}, {"subject", "Copied"}},
                                                                Json{{"id", 71}, {"mailbox_id", 3}, {"subject", ""}, {"to", "bo@x.io"},
                                                                     {"author_name", "Bo"}},
                                                                Json{{"id", 72}, {"mailbox_id", 3}, {"subject", "Plain"}}})}}));
        f.server.route("GET", QStringLiteral("/api/v1/mail/outbox"),
                       FakeReply::json({{"outbox", Json::array({Json{{"id", 80}, {"status", "failed"}, {"subject", "Contract"},
                                                                     {"to", "cy@x.io"}, {"last_error", "Refused."}}})}}));
        f.refreshed();
        // Saved after the refresh, whose outbox flush would try to send a waiting entry.
        MailDraftStore &drafts = MailDraftStore::of(*f.session);
        wait(drafts.save(QStringLiteral("a"), {{"local_id", "a"}, {"id", 70}, {"mailbox_id", 3}, {"subject", "Copied"},
                                               {"to", "ann@x.io"}, {"queue_state", ""}}));
        // The blocked queue state moves this draft and the next from the drafts view to the
        // outbox. They differ only in send_uncertain, which selects the warning about an unknown
        // result instead of "Needs attention".
        wait(drafts.save(QStringLiteral("b"), {{"local_id", "b"}, {"id", 0}, {"mailbox_id", 3}, {"subject", "Queued"},
                                               {"to", "di@x.io"}, {"queue_state", "blocked"}, {"send_uncertain", true}}));
        wait(drafts.save(QStringLiteral("c"), {{"local_id", "c"}, {"id", 0}, {"mailbox_id", 3}, {"subject", "Refused"},
                                               {"to", "eve@x.io"}, {"queue_state", "blocked"}}));
        f.controller->navigate(QStringLiteral("drafts"));
        QVERIFY(waitUntil([&f] { return !f.controller->loading() && f.model->rowCount() == 3; }, "the drafts"));
        const auto texts = [&f](int role) {
            QStringList list;
            for (int row = 0; row < f.model->rowCount(); ++row) list << f.model->index(row).data(role).toString();
            return list;
        };
        // The server draft with a device copy shows once, as the device copy.
        QCOMPARE(texts(MailListModel::SubjectRole), (QStringList{"Copied", "(No subject)", "Plain"}));
        // The first line holds the recipients and stays, empty, when there are none, so the third
        // subtitle starts with a line break.
        QCOMPARE(texts(MailListModel::SubtitleRole),
                 (QStringList{"ann@x.io\nOn this device · me@x.io", "bo@x.io\nDraft by Bo · me@x.io", "\nSaved draft · me@x.io"}));
        // The filter ignores surrounding spaces and letter case, and it looks beyond the subject:
        // "bo@x" occurs only in the recipient of draft 71.
        f.model->setFilterText(QStringLiteral("  BO@x "));
        QCOMPARE(texts(MailListModel::SubjectRole), QStringList{"(No subject)"});
        // Cleared before the next view, whose rows would otherwise be filtered too.
        f.model->setFilterText(QString());

        f.controller->navigate(QStringLiteral("outbox"));
        QVERIFY(waitUntil([&f] { return !f.controller->loading() && f.model->rowCount() == 3; }, "the outbox"));
        // The entries waiting on the device come before those of the server.
        QCOMPARE(texts(MailListModel::SubjectRole), (QStringList{"Queued", "Refused", "Contract"}));
        QCOMPARE(texts(MailListModel::SubtitleRole),
                 (QStringList{"di@x.io\nSend result unknown. Check server Outbox and Sent before retrying.",
                              "eve@x.io\nNeeds attention", "cy@x.io\nfailed\nRefused."}));
        QVERIFY(f.model->index(2).data(MailListModel::FailedRole).toBool());
    }

    void malformedRecordsDrawTheirDefaults_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("label");
        // A value of the wrong type is converted where it can be: the text "9" becomes id 9, the
        // array is shown as its JSON "[1]" and the number 5 as "5". A number is no date, so the
        // row date is empty and the message goes under "Earlier".
        QTest::newRow("fields of the wrong type")
            << Json{{"id", "9"}, {"subject", Json::array({1})}, {"from_name", 5}, {"date", 20240610}, {"is_seen", "no"}}
            << "[1]" << "5" << "Message not downloaded yet" << "" << "Earlier";
        QTest::newRow("missing fields") << Json{{"id", 9}} << "(No subject)" << "" << "Message not downloaded yet" << "" << "Earlier";
        // Spaces alone count as no subject, and the address stands in for the missing name. The
        // number 1 counts as downloaded, so the absent snippet stays empty instead of claiming
        // that the body is missing.
        QTest::newRow("blank subject, address only, downloaded body")
            << Json{{"id", 9}, {"subject", "  "}, {"from_email", "a@x.io"}, {"body_downloaded", 1}, {"date", "not a date"}}
            << "(No subject)" << "a@x.io" << "" << "" << "Earlier";
    }
    void malformedRecordsDrawTheirDefaults() {
        QFETCH(Json, record);
        QFETCH(QString, subject);
        QFETCH(QString, sender);
        QFETCH(QString, snippet);
        QFETCH(QString, date);
        QFETCH(QString, label);
        ListFixture f(page(Json::array({record})));
        f.refreshed();
        // A damaged record is still listed: one label and one message.
        QCOMPARE(f.model->rowCount(), 2);
        QCOMPARE(f.model->index(0).data().toString(), label);
        const QModelIndex row = f.model->index(1);
        QCOMPARE(row.data(MailListModel::SubjectRole).toString(), subject);
        QCOMPARE(row.data(MailListModel::SenderRole).toString(), sender);
        QCOMPARE(row.data(MailListModel::SnippetRole).toString(), snippet);
        QCOMPARE(row.data(MailListModel::DateRole).toString(), date);
        QCOMPARE(row.data(MailListModel::IdRole).toLongLong(), 9);
    }

    // The cases sit on both sides of each limit. Labels use a weekday up to six days back, then
    // month and day up to 329 days, and add the year from 330 days on. Row dates show a time for
    // today and month and day otherwise, without a year.
    void dayLabelsAndRowDates_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("date");
        QTest::newRow("later today") << kNow.addSecs(3600) << "Today" << "1:00 PM";
        // A future day has no label of its own, so it joins Today, while the row date still gives
        // the real day.
        QTest::newRow("tomorrow is today") << kNow.addDays(1) << "Today" << "Jun 11";
        QTest::newRow("yesterday") << kNow.addDays(-1) << "Yesterday" << "Jun 9";
        QTest::newRow("six days") << kNow.addDays(-6) << "Tuesday" << "Jun 4";
        // A weekday would be ambiguous here, as seven days back is again a Monday.
        QTest::newRow("seven days") << kNow.addDays(-7) << "Jun 3" << "Jun 3";
        QTest::newRow("329 days") << kNow.addDays(-329) << "Jul 17" << "Jul 17";
        QTest::newRow("330 days") << kNow.addDays(-330) << "Jul 16, 2023" << "Jul 16";
        // This is 366 days back, because February 2024 had 29 days. By the same count 329 days
        // back is 37 days after 10 June 2023, which is 17 July.
        QTest::newRow("same day a year earlier") << kNow.addYears(-1) << "Jun 10, 2023" << "Jun 10";
    }
    void dayLabelsAndRowDates() {
        QFETCH(QDateTime, time);
        QFETCH(QString, label);
        QFETCH(QString, date);
        // The text given is in UTC. In a zone 13 hours ahead, noon on 10 June is written as 23:00
        // on 9 June, so comparing the written date would give "Yesterday".
        QCOMPARE(mail_list::dayLabel(localIso(time), kNow), label);
        QCOMPARE(mail_list::rowDate(localIso(time), kNow), date);
    }

    void textsAreIsolatedOnOneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // U+2068 opens an isolate whose direction follows its first strong character, and U+2069
        // closes it. Text between them cannot reorder what is drawn around it.
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        QTest::newRow("plain") << "Hello" << fsi + "Hello" + pdi;
        // The override character is kept, since its effect ends at the closing isolate mark.
        QTest::newRow("a right-to-left override stays inside")
            << QString(QChar(0x202E)) + "gnp.exe" << fsi + QChar(0x202E) + "gnp.exe" + pdi;
        // Both strays are dropped. The closing mark would end the isolate after "a", and the
        // opening U+2066 would take the final mark as its own and leave the outer isolate open.
        QTest::newRow("a stray isolate cannot close ours early") << "a" + pdi + "b" + QChar(0x2066) << fsi + "ab" + pdi;
        QTest::newRow("line breaks and tabs become spaces, controls go")
            << QString("a\nb\tc") + QChar(0x07) << fsi + "a b c" + pdi;
    }
    void textsAreIsolatedOnOneLine() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(mail_list::isolated(text), shown);
    }

    void bucketTabsAndSearchNotice_data() {
        QTest::addColumn<Json>("page");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no buckets, no search") << Json{{"messages", Json::array()}} << QStringList{} << "";
        // An unread count is read from text as well as from a number, and a count of 0 leaves the
        // bare name "Other".
        QTest::newRow("counts as text and as numbers")
            << Json{{"buckets", {{"applies", true}, {"counts", {{"focused", {{"unread", "3"}}}, {"other", {{"unread", 0}}}}}}}}
            << QStringList{"Focused · 3", "Other"} << "";
        QTest::newRow("incomplete server search")
            << Json{{"search", {{"complete", false}, {"scope", "server"}}}} << QStringList{}
            << "The server search is incomplete. Some folders could not be searched.";
        // The number 0 counts as not complete, and the scope selects which of the two notices is
        // shown.
        QTest::newRow("incomplete local search")
            << Json{{"search", {{"complete", 0}, {"scope", "local"}}}} << QStringList{}
            << "Search covers synced mail. Some messages may not be included.";
        QTest::newRow("complete search") << Json{{"search", {{"complete", true}}}} << QStringList{} << "";
    }
    void bucketTabsAndSearchNotice() {
        QFETCH(Json, page);
        QFETCH(QStringList, tabs);
        QFETCH(QString, notice);
        QStringList shown;
        for (const auto &tab : mail_list::bucketTabs(page)) shown << tab.text;
        QCOMPARE(shown, tabs);
        QCOMPARE(mail_list::searchNotice(page), notice);
    }
};

// The class is defined in a source file, so the moc output for its Q_OBJECT has to be included
// below, after the definition.
ORVEL_TEST(MailListModelTest)
#include "mail_list_model_test.moc"
