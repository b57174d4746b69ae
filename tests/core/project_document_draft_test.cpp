// The project document draft against a fake workspace: what each save outcome does to the pending
// save, editing and the status; the re-read before every attempt (also of a held or restored save,
// which must never overwrite a copy someone else changed); the device record written before the
// PUT, the PUT sent even when the device refuses, and what a closing editor may rely on; a process
// killed between writes; restoring a device record; and a closed session.

#include "core/base/api.h"
#include "core/base/json.h"
#include "core/net/api_client.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/project_document_format.h"
#include "core/richtext/delta.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "json_compare.h"
#include "memory_store.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <deque>

using testing_support::wait;

Q_DECLARE_METATYPE(Json)

#ifndef Q_MOC_RUN
namespace {

const QString kPath = QStringLiteral("/api/v1/projects/3/documents/7");
const QString kKey = QStringLiteral("acct:1:project-document:3:7");
const QString kUnreachable = QStringLiteral("Unable to reach your workspace. Check your connection and try again.");

QString bodyHtml(const QString &text) { return QStringLiteral("<p>") + text + QStringLiteral("</p>"); }
std::string bodyDelta(const QString &text) {
    return delta::jsonText(project_document::projectDocumentFromHtml(bodyHtml(text)));
}

// The workspace's copy of document 7, answering reads and saves as the real one does: a save
// moves "updated_at", and a save repeated under its "Idempotency-Key" gets the first reply.
struct DocumentHost {
    // What the next PUT meets instead of a plain save.
    struct Step {
        bool apply = true;                // the save takes effect
        std::optional<FakeReply> reply{}; // answered instead of the save's own reply
        std::chrono::milliseconds delay{0}; // before the save's own reply
    };

    explicit DocumentHost(FakeWorkspaceServer &server) {
        server.route("GET", kPath, [this](const FakeRequest &) {
            if (!reads.empty()) {
                FakeReply reply = reads.front();
                reads.pop_front();
                return reply;
            }
            return FakeReply::json(reply());
        });
        server.route("PUT", kPath, [this](const FakeRequest &request) {
            const QByteArray key = request.header("Idempotency-Key");
            if (answered.contains(key)) return FakeReply::json(answered.value(key));
            Step step;
            if (!steps.empty()) {
                step = steps.front();
                steps.pop_front();
            }
            if (step.apply) {
                apply(request.json);
                Json saved = reply();
                saved["saved"] = true;
                answered.insert(key, saved);
                if (!step.reply) return FakeReply::json(saved).delayed(step.delay);
            }
            return *step.reply;
        });
    }

    QString version() const { return revision == 0 ? QString() : QStringLiteral("2026-12-01T10:00:%1Z").arg(revision, 2, 10, QLatin1Char('0')); }
    Json document() const {
        return {{"id", 7}, {"title", title.toStdString()}, {"content", content.toStdString()}, {"updated_at", version().toStdString()}};
    }
    Json reply() const { return {{"document", document()}, {"can_edit", canEdit}}; }
    void apply(const Json &body) {
        title = JsonValues(body).text("title");
        if (body.contains("content")) content = JsonValues(body).text("content");
        ++revision;
    }
    // Another editor saves the copy.
    void changeElsewhere() { apply({{"title", "Changed elsewhere"}, {"content", "<p>theirs</p>"}}); }

    QString title = QStringLiteral("Plan");
    QString content = bodyHtml(QStringLiteral("first"));
    int revision = 1;
    bool canEdit = true;
    std::deque<Step> steps;
    std::deque<FakeReply> reads;
    QHash<QByteArray, Json> answered;
};

struct Fixture {
    Fixture() : client(server.baseUrl(), QStringLiteral("tok")), host(server) {}

    std::unique_ptr<ProjectDocumentDraft> make() {
        // A new store is a new process on the device: it has device drafts of its own.
        if (devices.empty() || deviceStore != store) {
            devices.push_back(std::make_unique<DeviceDraftStore>(store, QStringLiteral("acct:1:"), clock));
            deviceStore = store;
        }
        return std::make_unique<ProjectDocumentDraft>(
            client, 3, 7, [this] { return closed; }, *devices.back(),
            [this](QCoro::Task<> write) -> QCoro::Task<> {
                ++tracked;
                return std::move(write);
            },
            nullptr, clock);
    }
    // A draft opened on the workspace copy, with the device record when there is one.
    std::unique_ptr<ProjectDocumentDraft> open() {
        auto draft = make();
        const std::optional<Json> record = wait(draft->recovery());
        const Json reply = host.reply();
        draft->initialize(reply["document"], host.canEdit,
                          delta::jsonText(project_document::projectDocumentFromHtml(host.content)), record);
        return draft;
    }
    static void edit(ProjectDocumentDraft &draft, const QString &title, const QString &body) {
        draft.update(title, bodyDelta(body), bodyHtml(body).toStdString());
    }
    QList<FakeRequest> puts() const { return server.requests("PUT", kPath); }
    int gets() const { return server.requests("GET", kPath).size(); }
    QStringList putKeys() const {
        QStringList keys;
        for (const FakeRequest &request : puts()) keys << QString::fromLatin1(request.header("Idempotency-Key"));
        return keys;
    }
    // The device record as stored.
    Json record() const {
        const std::optional<QString> text = store->value(kKey);
        return text ? json::decode(text->toUtf8()).value_or(Json()) : Json();
    }

    FakeWorkspaceServer server;
    ApiClient client;
    DocumentHost host;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    FakeClock clock;
    bool closed = false;
    int tracked = 0;
    // The device drafts of each process the test starts, the last one current.
    std::shared_ptr<MemoryStore> deviceStore;
    std::vector<std::unique_ptr<DeviceDraftStore>> devices;
};

const QString kSaving = QString::fromUtf8(ProjectDocumentDraft::kStatusSaving);
const QString kConflict = QString::fromUtf8(ProjectDocumentDraft::kStatusConflict);
const QString kKept = QString::fromUtf8(ProjectDocumentDraft::kStatusKeptOnDevice);
const QString kDeviceGone = QString::fromUtf8(ProjectDocumentDraft::kStatusDeviceUnavailable);
const QString kUnsaved = QString::fromUtf8(ProjectDocumentDraft::kStatusUnsaved);
const QString kSaved = QString::fromUtf8(ProjectDocumentDraft::kStatusSaved);
const QString kNotConfirmed = QString::fromUtf8(ProjectDocumentDraft::kNotConfirmed);
const QString kChanged = QString::fromUtf8(ProjectDocumentDraft::kChanged);
const QString kDeviceFailed = QString::fromUtf8(ProjectDocumentDraft::kDeviceFailed);

FakeReply refusal(int status, const char *message) {
    return FakeReply::json({{"code", "refused"}, {"message", message}}, status);
}

} // namespace
#endif

class ProjectDocumentDraftTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { drainEvents(); }

    // Each outcome of the PUT: whether it confirms, what happens to the pending save and to
    // editing, what the user reads, and what the next save sends.
    void saveOutcomes_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("applied");  // the workspace took the save (whatever it answered)
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pendingKept");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("next"); // the next save: "same key", "new key" or "nothing"

        const Json saved = {{"document", {{"id", 7}, {"updated_at", "2026-12-01T10:00:02Z"}}}, {"saved", true}};
        Json savedFalse = saved;
        savedFalse["saved"] = false;
        Json savedMissing = saved;
        savedMissing.erase("saved");
        Json savedOne = saved;
        savedOne["saved"] = 1;
        Json noId = saved;
        noId["document"].erase("id");

        QTest::newRow("confirmed") << FakeReply::json(saved) << true << "" << kSaved << false << true << "nothing";
        QTest::newRow("saved false") << FakeReply::json(savedFalse) << false << kNotConfirmed << kKept << true << true << "same key";
        QTest::newRow("saved missing") << FakeReply::json(savedMissing) << false << kNotConfirmed << kKept << true << true << "same key";
        QTest::newRow("saved as a number") << FakeReply::json(savedOne) << false << kNotConfirmed << kKept << true << true << "same key";
        QTest::newRow("no document id") << FakeReply::json(noId) << false << kNotConfirmed << kKept << true << true << "same key";
        QTest::newRow("401") << refusal(401, "Sign in again.") << false << "Sign in again." << kKept << false << false << "nothing";
        QTest::newRow("403") << refusal(403, "Not yours.") << false << "Not yours." << kKept << false << false << "nothing";
        QTest::newRow("404") << refusal(404, "Gone.") << false << "Gone." << kKept << false << false << "nothing";
        QTest::newRow("409") << refusal(409, "Busy.") << false << "Busy." << kKept << false << true << "new key";
        QTest::newRow("422") << refusal(422, "Too long.") << false << "Too long." << kKept << false << true << "new key";
        QTest::newRow("408") << refusal(408, "Slow.") << false << "Slow." << kKept << true << true << "same key";
        QTest::newRow("500") << refusal(500, "Broken.") << false << "Broken." << kKept << true << true << "same key";
        QTest::newRow("503 applied") << refusal(503, "Busy.") << true << "Busy." << kKept << true << true << "confirmed";
        QTest::newRow("reply cut off, not applied") << FakeReply::dropMidBody() << false << kUnreachable << kKept << true << true << "same key";
        QTest::newRow("reply cut off after the save") << FakeReply::dropMidBody() << true << kUnreachable << kKept << true << true << "confirmed";
        QTest::newRow("not JSON") << FakeReply::text("<html>proxy</html>") << false
                                  << "The workspace returned an unexpected response." << kKept << true << true << "same key";
    }
    void saveOutcomes() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, applied);
        QFETCH(QString, error);
        QFETCH(QString, status);
        QFETCH(bool, pendingKept);
        QFETCH(bool, canEdit);
        QFETCH(QString, next);

        Fixture fixture;
        fixture.host.steps.push_back({.apply = applied, .reply = error.isEmpty() ? std::nullopt : std::optional(reply)});
        auto draft = fixture.open();
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("second"));
        wait(draft->save());

        QCOMPARE(fixture.puts().size(), 1);
        QCOMPARE(draft->error(), error);
        QCOMPARE(draft->status(), status);
        QCOMPARE(draft->hasPendingSave(), pendingKept);
        QCOMPARE(draft->canEdit(), canEdit);
        QCOMPARE(draft->saving(), false);
        QCOMPARE(draft->dirty(), !error.isEmpty());
        // The device record holds the pending save exactly while it is kept, so a restart resends it.
        wait(draft->writesSettled());
        QCOMPARE(fixture.record()["pending"].is_object(), pendingKept);
        QCOMPARE(fixture.record()["dirty"].get<bool>(), !error.isEmpty());
        // A failure stops the autosave until the next edit.
        fixture.clock.advance(std::chrono::seconds(5));
        drainEvents();
        QCOMPARE(fixture.puts().size(), 1);

        // The user edits on and retries.
        Fixture::edit(*draft, QStringLiteral("Plan v3"), QStringLiteral("third"));
        wait(draft->save());
        const QStringList keys = fixture.putKeys();
        const QList<FakeRequest> puts = fixture.puts();
        if (next == QLatin1String("nothing")) {
            QCOMPARE(keys.size(), error.isEmpty() ? 2 : 1); // confirmed: the new edit is a new save
            if (!error.isEmpty()) QCOMPARE(draft->editable(), false);
        } else if (next == QLatin1String("same key")) {
            // The held save goes out unchanged, the later edit waits for the save after it.
            QCOMPARE(keys.size(), 2);
            QCOMPARE(keys[1], keys[0]);
            QCOMPARE_JSON(puts[1].json, puts[0].json);
            QCOMPARE(draft->error(), QString());
            QCOMPARE(draft->status(), kUnsaved);
            QCOMPARE(draft->savedTitle(), QStringLiteral("Plan v2"));
        } else if (next == QLatin1String("new key")) {
            QCOMPARE(keys.size(), 2);
            QVERIFY(keys[1] != keys[0]);
            QCOMPARE(JsonValues(puts[1].json).text("title"), QStringLiteral("Plan v3"));
            QCOMPARE(draft->status(), kSaved);
        } else { // the first attempt landed: the re-read shows it and nothing is sent again
            QCOMPARE(keys.size(), 1);
            QCOMPARE(draft->savedTitle(), QStringLiteral("Plan v2"));
            QCOMPARE(draft->version(), fixture.host.version());
            QCOMPARE(draft->status(), kUnsaved);
        }
    }

    // The read before a new save: refusals and changes found there send nothing.
    void rereadBeforeANewSave_data() {
        QTest::addColumn<QString>("change"); // what the workspace copy did meanwhile
        QTest::addColumn<int>("puts");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("canEdit");

        QTest::newRow("unchanged") << "none" << 1 << "" << false << true;
        QTest::newRow("saved by someone else") << "changed" << 0 << kChanged << true << true;
        QTest::newRow("edit right withdrawn") << "read-only" << 0 << QString::fromUtf8(ProjectDocumentDraft::kNoPermission)
                                              << false << false;
        QTest::newRow("copy without version") << "no version" << 1 << "" << false << true;
        QTest::newRow("read fails") << "read fails" << 0 << "Broken." << false << true;
        QTest::newRow("no connection") << "unreachable" << 0 << kUnreachable << false << true;
    }
    void rereadBeforeANewSave() {
        QFETCH(QString, change);
        QFETCH(int, puts);
        QFETCH(QString, error);
        QFETCH(bool, conflict);
        QFETCH(bool, canEdit);

        Fixture fixture;
        auto draft = fixture.open();
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("first"));
        if (change == QLatin1String("changed")) fixture.host.changeElsewhere();
        if (change == QLatin1String("read-only")) fixture.host.canEdit = false;
        if (change == QLatin1String("no version")) fixture.host.revision = 0;
        if (change == QLatin1String("read fails")) fixture.host.reads.push_back(refusal(500, "Broken."));
        if (change == QLatin1String("unreachable")) fixture.host.reads.push_back(FakeReply::dropMidBody());
        wait(draft->save());

        QCOMPARE(fixture.gets(), 1);
        QCOMPARE(fixture.puts().size(), puts);
        QCOMPARE(draft->error(), error);
        QCOMPARE(draft->conflict(), conflict);
        QCOMPARE(draft->canEdit(), canEdit);
        QCOMPARE(draft->hasPendingSave(), false);
        if (conflict) {
            QCOMPARE(draft->status(), kConflict);
            // A conflict is not saved over, neither by the button nor by the timer.
            wait(draft->save());
            fixture.clock.advance(std::chrono::seconds(2));
            drainEvents();
            QCOMPARE(fixture.gets(), 1);
        }
    }

    // The body sends the HTML only when the body changed; the title goes trimmed.
    void bodyCarriesContentOnlyWhenItChanged_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Json>("sent");

        QTest::newRow("title alone") << "  Plan v2 " << "first" << Json{{"title", "Plan v2"}};
        QTest::newRow("body alone") << "Plan" << "second" << Json{{"title", "Plan"}, {"content", "<p>second</p>"}};
        QTest::newRow("both") << "Renamed" << "second" << Json{{"title", "Renamed"}, {"content", "<p>second</p>"}};
    }
    void bodyCarriesContentOnlyWhenItChanged() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(Json, sent);

        Fixture fixture;
        auto draft = fixture.open();
        QCOMPARE(draft->dirty(), false);
        Fixture::edit(*draft, title, body);
        wait(draft->save());
        QCOMPARE(fixture.puts().size(), 1);
        QCOMPARE_JSON(fixture.puts()[0].json, sent);
        QCOMPARE(draft->status(), kSaved);
        // The title is kept as typed and compared as typed.
        QCOMPARE(draft->savedTitle(), title);
        QCOMPARE(draft->dirty(), false);
    }

    // A blank title refuses a new save before anything is sent; a held save still goes out.
    void blankTitle() {
        Fixture fixture;
        auto draft = fixture.open();
        Fixture::edit(*draft, QStringLiteral("   "), QStringLiteral("first"));
        wait(draft->save());
        QCOMPARE(fixture.server.requests().size(), 0);
        QCOMPARE(draft->error(), QString::fromUtf8(ProjectDocumentDraft::kBlankTitle));

        fixture.host.steps.push_back({.apply = false, .reply = FakeReply::dropMidBody()});
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("first"));
        wait(draft->save());
        QVERIFY(draft->hasPendingSave());
        Fixture::edit(*draft, QStringLiteral(" "), QStringLiteral("first"));
        wait(draft->save());
        QCOMPARE(fixture.puts().size(), 2);
        QCOMPARE(JsonValues(fixture.puts()[1].json).text("title"), QStringLiteral("Plan v2"));
        QCOMPARE(draft->hasPendingSave(), false);
    }

    // The workspace is written 800 ms after the last edit; an edit made while a save runs is not
    // part of it and is saved 800 ms after it, under a new request id.
    void autosave() {
        Fixture fixture;
        fixture.host.steps.push_back({.apply = true, .reply = std::nullopt, .delay = std::chrono::milliseconds(200)});
        auto draft = fixture.open();
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("first"));
        fixture.clock.advance(std::chrono::milliseconds(500));
        Fixture::edit(*draft, QStringLiteral("Plan v3"), QStringLiteral("first"));
        fixture.clock.advance(std::chrono::milliseconds(799));
        drainEvents();
        QCOMPARE(fixture.gets(), 0);
        fixture.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(fixture.puts().size(), 1); // prepared and sent; its reply is still to come
        QVERIFY(draft->saving());
        Fixture::edit(*draft, QStringLiteral("Plan v4"), QStringLiteral("first"));
        QTRY_VERIFY(!draft->saving());
        QCOMPARE(fixture.puts().size(), 1);
        QCOMPARE(JsonValues(fixture.puts()[0].json).text("title"), QStringLiteral("Plan v3"));
        QCOMPARE(draft->status(), kUnsaved);
        fixture.clock.advance(std::chrono::milliseconds(800));
        QTRY_COMPARE(fixture.puts().size(), 2);
        QTRY_COMPARE(draft->status(), kSaved);
        QCOMPARE(JsonValues(fixture.puts()[1].json).text("title"), QStringLiteral("Plan v4"));
        QVERIFY(fixture.putKeys()[0] != fixture.putKeys()[1]);
        // A second call while a save runs shares it.
        Fixture::edit(*draft, QStringLiteral("Plan v5"), QStringLiteral("first"));
        QCoro::Task<> first = draft->save();
        QCoro::Task<> second = draft->save();
        wait(std::move(first));
        wait(std::move(second));
        QCOMPARE(fixture.puts().size(), 3);
    }

    // A held save (also one restored after a restart) is checked against the workspace copy before
    // it is sent again: sent when the copy is still its base, confirmed when the copy already holds
    // it, and never sent over a copy someone else changed. Keeping the device edits then replaces it.
    void heldSaveIsCheckedFirst_data() {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("puts");      // after the retry
        QTest::addColumn<bool>("conflict");

        for (const bool restart : {false, true}) {
            const char *prefix = restart ? "restored: " : "held: ";
            QTest::addRow("%scopy unchanged", prefix) << restart << "nothing" << 2 << false;
            QTest::addRow("%sfirst attempt landed", prefix) << restart << "landed" << 1 << false;
            QTest::addRow("%sothers saved since", prefix) << restart << "others" << 1 << true;
            QTest::addRow("%sour save landed, then others saved", prefix) << restart << "landed, others" << 1 << true;
        }
    }
    void heldSaveIsCheckedFirst() {
        QFETCH(bool, restart);
        QFETCH(QString, meanwhile);
        QFETCH(int, puts);
        QFETCH(bool, conflict);

        Fixture fixture;
        auto draft = fixture.open();
        const bool landed = meanwhile.startsWith(QLatin1String("landed"));
        fixture.host.steps.push_back({.apply = landed, .reply = FakeReply::dropMidBody()});
        Fixture::edit(*draft, QStringLiteral("Mine"), QStringLiteral("my body"));
        wait(draft->save());
        QVERIFY(draft->hasPendingSave());
        if (meanwhile.endsWith(QLatin1String("others"))) fixture.host.changeElsewhere();
        if (restart) {
            wait(draft->writesSettled());
            draft.reset();
            draft = fixture.open();
            QVERIFY(draft->restored());
            QVERIFY(draft->hasPendingSave());
            QCOMPARE(draft->conflict(), false);
            QCOMPARE(draft->title(), QStringLiteral("Mine"));
        }
        Fixture::edit(*draft, QStringLiteral("Mine, later"), QStringLiteral("my body"));
        wait(draft->save());

        QCOMPARE(fixture.puts().size(), puts);
        QCOMPARE(draft->conflict(), conflict);
        if (!conflict) {
            QCOMPARE(fixture.host.title, QStringLiteral("Mine"));
            QCOMPARE(fixture.host.content, QStringLiteral("<p>my body</p>"));
            QCOMPARE(draft->hasPendingSave(), false);
            QCOMPARE(draft->version(), fixture.host.version());
            QCOMPARE(draft->status(), kUnsaved); // the later edit is the next save
            return;
        }
        // Nothing was overwritten; the held save stays until the user decides.
        QCOMPARE(fixture.host.title, QStringLiteral("Changed elsewhere"));
        QCOMPARE(draft->status(), kConflict);
        QCOMPARE(draft->error(), kChanged);
        QVERIFY(draft->hasPendingSave());
        const QString heldKey = fixture.putKeys().constFirst();

        // "Keep my edits": the device edits replace the workspace copy, under a new request id.
        draft->keepLocal(fixture.host.reply());
        QCOMPARE(draft->conflict(), false);
        QCOMPARE(draft->hasPendingSave(), false);
        wait(draft->save());
        QCOMPARE(fixture.puts().size(), 2);
        QVERIFY(fixture.putKeys().constLast() != heldKey);
        QCOMPARE(fixture.host.title, QStringLiteral("Mine, later"));
        QCOMPARE(fixture.host.content, QStringLiteral("<p>my body</p>"));
        QCOMPARE(draft->status(), kSaved);
    }

    // The device write before the PUT may fail: the PUT still goes out and the failure is shown.
    // The editor may close once the edits are confirmed or on the device, and only then.
    void deviceFailureStillSends_data() {
        QTest::addColumn<bool>("deviceFails");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("atRisk");

        const FakeReply saved = FakeReply::json({{"document", {{"id", 7}, {"updated_at", "x"}}}, {"saved", true}});
        const FakeReply unconfirmed = FakeReply::json({{"document", {{"id", 7}}}, {"saved", false}});
        QTest::newRow("device ok, saved") << false << saved << kSaved << false;
        QTest::newRow("device ok, no reply") << false << FakeReply::dropMidBody() << kKept << false;
        QTest::newRow("device ok, not confirmed") << false << unconfirmed << kKept << false;
        QTest::newRow("device fails, saved") << true << saved << kDeviceGone << false;
        QTest::newRow("device fails, no reply") << true << FakeReply::dropMidBody() << kDeviceGone << true;
        QTest::newRow("device fails, not confirmed") << true << unconfirmed << kDeviceGone << true;
    }
    void deviceFailureStillSends() {
        QFETCH(bool, deviceFails);
        QFETCH(FakeReply, reply);
        QFETCH(QString, status);
        QFETCH(bool, atRisk);

        Fixture fixture;
        fixture.host.steps.push_back({.apply = false, .reply = reply});
        auto draft = fixture.open();
        if (deviceFails) fixture.store->failWrites = QStringLiteral("Unable to save data on this device.");
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("second"));
        wait(draft->writesSettled());
        QCOMPARE(draft->editsAtRisk(), deviceFails);
        QCOMPARE(draft->status(), deviceFails ? kDeviceGone : kUnsaved);

        wait(draft->save());
        wait(draft->writesSettled());
        QCOMPARE(fixture.puts().size(), 1);
        QCOMPARE(draft->status(), status);
        QCOMPARE(draft->deviceStorageAvailable(), !deviceFails);
        if (deviceFails) QCOMPARE(draft->error(), kDeviceFailed);
        QCOMPARE(draft->editsAtRisk(), atRisk);
        QVERIFY(fixture.tracked > 0);

        // The device recovers: the next write clears its failure.
        fixture.store->failWrites.reset();
        Fixture::edit(*draft, QStringLiteral("Plan v3"), QStringLiteral("second"));
        wait(draft->writesSettled());
        QCOMPARE(draft->deviceStorageAvailable(), true);
        QCOMPARE(draft->editsAtRisk(), false);
        QCOMPARE(draft->error(), QString());
    }

    // The process dies between writes: the draft is dropped while its device writes or its PUT are
    // still under way, and a new draft is made from what the store holds.
    void killedBetweenWrites_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("title");   // restored after the restart
        QTest::addColumn<bool>("pending");    // restored with a held save
        QTest::addColumn<int>("puts");        // after the restarted draft saved

        QTest::newRow("edits written, none sent") << "edits" << "third" << false << 1;
        QTest::newRow("edit writes still queued") << "queued" << "first" << false << 1;
        QTest::newRow("PUT sent, not applied") << "put lost" << "third" << true << 2;
        QTest::newRow("PUT applied, reply lost") << "put landed" << "third" << true << 1;
    }
    void killedBetweenWrites() {
        QFETCH(QString, when);
        QFETCH(QString, title);
        QFETCH(bool, pending);
        QFETCH(int, puts);

        Fixture fixture;
        auto draft = fixture.open();
        Fixture::edit(*draft, QStringLiteral("first"), QStringLiteral("b1"));
        wait(draft->writesSettled());
        if (when == QLatin1String("queued")) fixture.store->holdWrites = true;
        Fixture::edit(*draft, QStringLiteral("second"), QStringLiteral("b2"));
        Fixture::edit(*draft, QStringLiteral("third"), QStringLiteral("b3"));
        if (when.startsWith(QLatin1String("put"))) {
            fixture.host.steps.push_back({.apply = when == QLatin1String("put landed"), .reply = FakeReply::hold()});
            QCoro::Task<> save = draft->save();
            QTRY_COMPARE(fixture.puts().size(), 1);
            draft.reset(); // killed while the PUT waits for its reply (the connection is let go at the end)
        } else {
            if (when == QLatin1String("edits")) wait(draft->writesSettled());
            draft.reset(); // killed, in "queued" with its device writes waiting behind a held one
        }
        drainEvents();
        // What the device holds is what a new process finds; writes still held never land there.
        const std::optional<QString> stored = fixture.store->value(kKey);
        const std::shared_ptr<MemoryStore> before = fixture.store;
        fixture.store = std::make_shared<MemoryStore>();
        if (stored) fixture.store->values[kKey] = *stored;

        draft = fixture.open();
        QVERIFY(draft->restored());
        QCOMPARE(draft->title(), title);
        QCOMPARE(draft->hasPendingSave(), pending);
        QCOMPARE(draft->conflict(), false);
        QCOMPARE(draft->dirty(), true);
        wait(draft->save());
        QCOMPARE(fixture.puts().size(), puts);
        QCOMPARE(fixture.host.title, title);
        if (pending) {
            QCOMPARE(fixture.putKeys().constFirst(), fixture.putKeys().constLast());
        }
        QCOMPARE(draft->status(), kSaved);
        QCOMPARE(draft->restored(), false);

        // The dead process's held writes and connection are let go, to end cleanly.
        fixture.server.dropConnections();
        drainEvents();
        before->holdWrites = false;
        before->release();
        drainEvents();
    }

    // Device writes land in the order of the edits, each registered with the session; the edits
    // made while one is written are written once, the latest of them.
    void writesLandInOrder() {
        Fixture fixture;
        auto draft = fixture.open();
        fixture.store->holdWrites = true;
        for (int i = 1; i <= 5; ++i) Fixture::edit(*draft, QStringLiteral("t%1").arg(i), QStringLiteral("b%1").arg(i));
        QCOMPARE(fixture.tracked, 5);
        QCOMPARE(draft->editsAtRisk(), true);
        fixture.store->holdWrites = false;
        fixture.store->release();
        wait(draft->writesSettled());
        QCOMPARE(JsonValues(fixture.record()).text("title"), QStringLiteral("t5"));
        QCOMPARE(fixture.store->writes(), 2);
        QCOMPARE(draft->editsAtRisk(), false);

        wait(draft->discard());
        QVERIFY(!fixture.store->value(kKey));
        QVERIFY(!wait(draft->recovery()));
    }

    // What a device record restores at opening.
    void restoringARecord_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("version");

        const std::string workspace = "2026-12-01T10:00:01Z";
        const Json base = {{"title", "Device title"}, {"delta", bodyDelta(QStringLiteral("device"))},
                           {"content", "<p>device</p>"}, {"saved_title", "Plan"},
                           {"saved_delta", bodyDelta(QStringLiteral("first"))}, {"version", workspace},
                           {"pending", nullptr}, {"dirty", true}};
        const auto with = [&base](const char *key, Json value) {
            Json record = base;
            record[key] = std::move(value);
            return record;
        };
        const Json pending = {{"key", "k-1"}, {"title", "Device title"}, {"delta", ""}, {"body", {{"title", "Device title"}}}};
        Json held = with("pending", pending);
        held["version"] = "2026-11-30T09:00:00Z";

        QTest::newRow("dirty, same version") << base << true << false << "Device title" << QString::fromStdString(workspace);
        QTest::newRow("dirty, older version") << with("version", "2026-11-30T09:00:00Z") << true << true << "Device title"
                                              << QString::fromStdString(workspace);
        QTest::newRow("dirty, no version") << with("version", "") << true << false << "Device title"
                                           << QString::fromStdString(workspace);
        QTest::newRow("held save, older version") << held << true << false << "Device title" << "2026-11-30T09:00:00Z";
        QTest::newRow("clean, nothing held") << with("dirty", false) << false << false << "Plan" << QString::fromStdString(workspace);
        QTest::newRow("clean, empty pending") << [&] {
            Json record = with("dirty", false);
            record["pending"] = Json::object();
            return record;
        }() << false << false << "Plan" << QString::fromStdString(workspace);
        QTest::newRow("keys missing") << Json{{"dirty", true}} << true << false << "" << QString::fromStdString(workspace);
    }
    void restoringARecord() {
        QFETCH(Json, record);
        QFETCH(bool, restored);
        QFETCH(bool, conflict);
        QFETCH(QString, title);
        QFETCH(QString, version);

        Fixture fixture;
        fixture.store->values[kKey] = QString::fromStdString(json::dump(record));
        auto draft = fixture.open();
        QCOMPARE(draft->restored(), restored);
        QCOMPARE(draft->conflict(), conflict);
        QCOMPARE(draft->title(), title);
        QCOMPARE(draft->version(), version);
        QCOMPARE(draft->ready(), true);
        QCOMPARE(draft->status(), conflict ? kConflict : (draft->dirty() ? kUnsaved : kSaved));
        // Opening schedules nothing.
        fixture.clock.advance(std::chrono::seconds(2));
        drainEvents();
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    void unreadableRecordIsNone() {
        Fixture fixture;
        fixture.store->values[kKey] = QStringLiteral("{not json");
        auto draft = fixture.make();
        QVERIFY(!wait(draft->recovery()));
        fixture.store->values[kKey] = QStringLiteral("[1,2]");
        QVERIFY(!wait(draft->recovery()));
    }

    // Once the session closes (or the draft is disposed of) nothing is written, sent or notified,
    // also when it closes while a save runs.
    void closedDraftDoesNothing() {
        Fixture fixture;
        auto draft = fixture.open();
        QSignalSpy changed(draft.get(), &Notifier::changed);
        Fixture::edit(*draft, QStringLiteral("Plan v2"), QStringLiteral("first"));
        wait(draft->writesSettled());
        const int writes = fixture.store->writes();
        QCOMPARE(changed.count(), 1);

        fixture.host.reads.push_back(FakeReply::json(fixture.host.reply()).delayed(std::chrono::milliseconds(100)));
        QCoro::Task<> save = draft->save();
        fixture.closed = true;
        wait(std::move(save));
        QCOMPARE(fixture.puts().size(), 0);
        QCOMPARE(draft->saving(), false);
        Fixture::edit(*draft, QStringLiteral("Plan v3"), QStringLiteral("first"));
        wait(draft->save());
        draft->keepLocal(fixture.host.reply());
        drainEvents();
        QCOMPARE(fixture.store->writes(), writes);
        QCOMPARE(fixture.server.requests().size(), 1);
        QCOMPARE(changed.count(), 2); // "saving" only

        fixture.closed = false;
        draft->dispose();
        Fixture::edit(*draft, QStringLiteral("Plan v4"), QStringLiteral("first"));
        wait(draft->save());
        QCOMPARE(fixture.store->writes(), writes);
        QCOMPARE(changed.count(), 2);
    }
};

ORVEL_TEST(ProjectDocumentDraftTest)
#include "project_document_draft_test.moc"
