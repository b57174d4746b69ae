// The chat attachment upload queue on a signed-in session against the fake workspace server and
// the test workspace's in-memory upload store: chunking and resuming from the server's status,
// the limit of two running jobs, remove, refusals, the server's faults, restarts, the attachment
// joining the draft only once that draft is stored, and retained copies that nothing refers to.
// What both uses of the queue share is tested once for both in resumable_upload_queue_test.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/drafts.h"
#include "core/files/file_sources_io.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "upload_routes.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;

namespace {

constexpr int64_t kChunk = UploadJob::kChunkBytes;
// Every wait here stands for megabytes going through the upload path and the fake server in the
// sanitizer build: on a machine running many tests at once that takes several seconds more than
// Qt's default of five.
constexpr int kUploadWaitMs = 30'000;
const QString kChunkPath = QLatin1String(ChatUploadStore::kChunkPath);
const QString kStatusPath = QLatin1String(ChatUploadStore::kStatusPath);
const QString kFinishPath = QLatin1String(ChatUploadStore::kFinishPath);

// Bytes that differ from chunk to chunk, so a part sent twice or out of place shows.
QByteArray patterned(int64_t size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / kChunk) & 0xff);
    return bytes;
}

NamedFile memoryFile(int64_t size, const QString &name = QStringLiteral("notes.bin")) {
    return NamedFile::fromData(patterned(size), name);
}

// A store whose writes of some keys fail, so a draft's save can fail while the queue's succeeds.
class SelectiveStore final : public Store {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override {
        if (!failKeysWith.isEmpty() && key.contains(failKeysWith)) {
            throw StateException(QStringLiteral("Unable to save data on this device."));
        }
        co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return inner.remove(std::move(key)); }
    QCoro::Task<QStringList> keys(QString prefix) override { return inner.keys(std::move(prefix)); }
    QCoro::Task<> clearScope(QString prefix) override { return inner.clearScope(std::move(prefix)); }

    MemoryStore inner;
    QString failKeysWith;
};

QList<int64_t> chunkIndexes(const FakeWorkspaceServer &server) {
    QList<int64_t> indexes;
    for (const auto &request : server.requests("POST", kChunkPath)) {
        indexes << request.queryItem(QStringLiteral("index")).toLongLong();
    }
    return indexes;
}

QStringList attachmentPaths(const ChatDraft *draft) {
    QStringList paths;
    for (const Json &attachment : draft->attachments()) paths << JsonValues(attachment).text("path");
    return paths;
}

// The files in the upload folder. Earlier cases leave copies behind, and the sweep a fixture's queue
// starts after its restore may delete them at any moment: a case can tell only what was added.
QSet<QString> copyNames() {
    const QStringList names = QDir(wait(file_sources_io::uploadDirectory())).entryList(QDir::Files);
    return QSet<QString>(names.cbegin(), names.cend());
}

QString copyPath(const QString &name) {
    return wait(file_sources_io::uploadDirectory()) + QLatin1Char('/') + name;
}

// A signed-in account with the real chat drafts and upload queue (the outboxes are doubles).
struct UploadFixture {
    FakeWorkspaceServer server;
    ChatUploadStore uploads;
    FakeClock clock;
    std::shared_ptr<SelectiveStore> store = std::make_shared<SelectiveStore>();
    std::shared_ptr<QStringList> hooks = std::make_shared<QStringList>();
    std::unique_ptr<Session> session;
    Json me = session_testing::defaultMe();

    explicit UploadFixture(Json settings = nullptr) {
        if (!settings.is_null()) me["settings"] = std::move(settings);
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        uploads.install(server);
        open();
    }
    ~UploadFixture() {
        if (session && !session->isClosed()) wait(session->close());
    }

    void open() {
        std::vector<SessionPlug> plugs{
            {chat::kOutboxComponent,
             [this](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::OutboxDouble>(session, hooks);
             }},
            {session_testing::kMailOutbox,
             [this](Session &) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::RecordingComponent>(QStringLiteral("mail outbox"), hooks);
             }},
        };
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("device-token"),
                                                  ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), me, store,
                                            SessionOptions{.clock = &clock, .plugs = std::move(plugs)});
    }
    // The account signs in again on the same device.
    void restart() {
        wait(session->close());
        session.reset();
        open();
        wait(queue().restored());
    }

    UploadQueue &queue() { return UploadQueue::of(*session); }
    ChatDraft *draft(int64_t conversationId, std::optional<int64_t> parentId = std::nullopt) {
        ChatDraft *found = DraftStore::of(*session).forChat(conversationId, parentId);
        wait(found->restored());
        return found;
    }
    Json stored() {
        const auto text = store->inner.value(queue().key());
        return text ? json::decode(json::fromQString(*text)).value_or(Json("unreadable")) : Json();
    }
    UploadQueue::Job only() {
        if (queue().jobs().size() != 1) throw std::logic_error("expected exactly one job");
        return queue().jobs().first();
    }
};

} // namespace

class UploadQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressFollowsTheBytesSent_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("percent");

        QTest::newRow("half way") << qint64(200) << qint64(100) << qint64(100) << int(UploadPhase::uploading) << 50;
        QTest::newRow("above the size") << qint64(200) << qint64(500) << qint64(200) << int(UploadPhase::processing)
                                        << 100;
        QTest::newRow("negative") << qint64(200) << qint64(-5) << qint64(0) << int(UploadPhase::uploading) << 0;
        QTest::newRow("never rounds up") << qint64(1000) << qint64(999) << qint64(999) << int(UploadPhase::uploading)
                                         << 99;
        QTest::newRow("empty file, everything sent")
            << qint64(0) << qint64(0) << qint64(0) << int(UploadPhase::processing) << 0;
        QTest::newRow("empty file, more claimed") << qint64(0) << qint64(9) << qint64(0) << int(UploadPhase::processing)
                                                  << 0;
    }
    void progressFollowsTheBytesSent() {
        QFETCH(qint64, size);
        QFETCH(qint64, sent);
        QFETCH(qint64, stored);
        QFETCH(int, phase);
        QFETCH(int, percent);
        FileUploadProgress progress(QStringLiteral("a.txt"), size);
        QCOMPARE(progress.phase, UploadPhase::preparing);
        QCOMPARE(progress.processingLabel, QStringLiteral("Processing file…"));
        progress.error = QStringLiteral("kept");
        progress.update(sent);
        QCOMPARE(progress.sent, stored);
        QCOMPARE(int(progress.phase), phase);
        QCOMPARE(progress.percent(), percent);
        QCOMPARE(progress.error, QStringLiteral("kept"));
        QVERIFY(progress.fraction() >= 0 && progress.fraction() <= 1);
    }

    void bytesReadAsShortText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("below a kilobyte") << qint64(999) << "999 B";
        QTest::newRow("one kilobyte") << qint64(1000) << "1 KB";
        QTest::newRow("one decimal") << qint64(1500) << "1.5 KB";
        QTest::newRow("rounded decimal") << qint64(12345) << "12.3 KB";
        QTest::newRow("no decimal from 100") << qint64(150000) << "150 KB";
        QTest::newRow("rounds to 1000 without moving up") << qint64(999999) << "1000 KB";
        QTest::newRow("megabytes") << qint64(2000000) << "2 MB";
        QTest::newRow("megabytes, rounded") << qint64(123456789) << "123 MB";
        QTest::newRow("terabytes stay the largest unit") << qint64(5'000'000'000'000'000) << "5000 TB";
    }
    void bytesReadAsShortText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(file_upload_progress::uploadBytes(bytes), text);
    }

    void storedJobsKeepTheirFields() {
        UploadJob job;
        job.id = resumable_upload_queue::newUploadId();
        QVERIFY(resumable_upload_queue::isUploadId(job.id));
        job.name = QStringLiteral("Voice note.m4a");
        job.path = QStringLiteral("/somewhere/") + job.id;
        job.size = 13'000'000;
        job.conversationId = 12;
        job.parentId = 40;
        job.voice = true;
        job.durationMs = 3100;
        job.attachment = Json{{"path", "chat/a"}};
        job.sent = 99;
        job.uploaded = 99;
        const Json data = job.data();
        QCOMPARE(QString::fromStdString(json::dump(data)),
                 QStringLiteral(R"({"id":"%1","name":"Voice note.m4a","path":"/somewhere/%1","size":13000000,)"
                                R"("conversation":12,"parent":40,"voice":true,"duration":3100,"attachment":{"path":"chat/a"}})")
                     .arg(job.id));
        QCOMPARE(job.total(), 3);
        QCOMPARE(job.chunkLength(2), 417'088);

        const UploadJob back = UploadJob::fromJson(data);
        QCOMPARE(back.id, job.id);
        QCOMPARE(back.parentId, std::optional<int64_t>(40));
        QCOMPARE(back.durationMs, std::optional<int64_t>(3100));
        QVERIFY(back.voice && back.paused && back.attachment);
        QCOMPARE(back.phase, UploadPhase::paused);
        QCOMPARE(back.sent, 0);
        QCOMPARE(back.uploaded, 0);
        QVERIFY(!back.source);
    }

    // The status lists the number 0, the text 2, the number 7 and something else: only chunk 1 is
    // sent. The server does not hold 0 and 2 after all, so the finish is refused and the job
    // fails; resuming asks again and sends just what is missing. The attachment joins the draft once.
    void resumesFromTheServersStatusAndJoinsTheDraft() {
        UploadFixture f;
        server_lies(f);
        const QByteArray data = patterned(13'000'000);
        wait(f.queue().add({NamedFile::fromData(data, QStringLiteral("report.pdf"))}, 12, 40));
        const auto job = f.only();
        QCOMPARE(job->total(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!job->running, kUploadWaitMs);
        QCOMPARE(chunkIndexes(f.server), (QList<int64_t>{1}));
        QCOMPARE(job->phase, UploadPhase::failed);
        QCOMPARE(job->error, QStringLiteral("Some parts of the upload are missing."));
        QCOMPARE(job->uploaded, 6'708'544 + 6'291'456);
        QCOMPARE(job->sent, job->uploaded);
        const Json finish = f.server.requests("POST", kFinishPath).first().json;
        QCOMPARE(QString::fromStdString(json::dump(finish)),
                 QStringLiteral(R"({"uploadId":"%1","total":3,"filename":"report.pdf","conversationId":12,"is_voice":false})")
                     .arg(job->id));

        f.server.clearRoutes();
        f.uploads.install(f.server);
        wait(f.queue().resume(job));
        QTRY_VERIFY_WITH_TIMEOUT(f.queue().jobs().isEmpty(), kUploadWaitMs);
        QCOMPARE(chunkIndexes(f.server), (QList<int64_t>{1, 0, 2}));
        QCOMPARE(f.uploads.bytes(job->id), data);
        QCOMPARE(f.uploads.finishes(job->id), 1);
        ChatDraft *draft = f.draft(12, 40);
        QCOMPARE(attachmentPaths(draft), QStringList{QStringLiteral("chat/uploads/%1/report.pdf").arg(job->id)});
        QVERIFY(json::same(f.stored(), Json::array()));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(job->path), kUploadWaitMs);
        // Nothing else of the thread or conversation changed.
        QCOMPARE(attachmentPaths(f.draft(12)), QStringList());
    }

    void refusesFilesTheWorkspaceWouldNotTake_data() {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // empty: queued

        const Json number{{"files", {{"max_upload_mb", 25}}}};
        const Json text{{"files", {{"max_upload_mb", "25"}}}};
        QTest::newRow("at the limit") << number << qint64(26'214'400) << "";
        QTest::newRow("one byte above") << number << qint64(26'214'401)
                                        << "big.bin exceeds the workspace limit of 25 MB.";
        QTest::newRow("limit as text") << text << qint64(26'214'401) << "big.bin exceeds the workspace limit of 25 MB.";
        QTest::newRow("a limit that is no whole number is none")
            << Json{{"files", {{"max_upload_mb", 25.5}}}} << qint64(26'214'401) << "";
        QTest::newRow("no setting") << Json(nullptr) << qint64(26'214'401) << "";
        QTest::newRow("empty") << Json(nullptr) << qint64(0) << "Empty files cannot be attached.";
        QTest::newRow("more than 200,000 chunks")
            << Json(nullptr) << qint64(kChunk * UploadJob::kMaxChunks + 1) << "This file is too large.";
        QTest::newRow("exactly 200,000 chunks") << Json(nullptr) << qint64(kChunk * UploadJob::kMaxChunks) << "";
    }
    void refusesFilesTheWorkspaceWouldNotTake() {
        QFETCH(Json, settings);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        if (!big.resize(size)) QSKIP("this file system cannot hold a sparse file of that size");
        big.close();
        UploadFixture f(settings);
        f.server.route("GET", kStatusPath, FakeReply::hold()); // nothing is sent
        // The copy is the file itself: sparse files stay sparse.
        UploadQueue queue(*f.session, {}, {.retain = [](NamedFile file, QString) -> QCoro::Task<NamedFile> { co_return file; },
                                           .release = [](QString) -> QCoro::Task<> { co_return; }});
        const NamedFile file(big.fileName(), QStringLiteral("big.bin"));
        QCOMPARE(failureOf(queue.add({file}, 3)), refusal);
        QCOMPARE(queue.jobs().size(), refusal.isEmpty() ? 1 : 0);
        wait(queue.close());
    }

    void aRefusalEndsTheCallTheFilesBeforeItStay() {
        UploadFixture f;
        f.server.route("GET", kStatusPath, FakeReply::hold());
        const QString refusal = failureOf(
            f.queue().add({memoryFile(1000, QStringLiteral("a")), memoryFile(0, QStringLiteral("b")),
                           memoryFile(1000, QStringLiteral("c"))},
                          3));
        QCOMPARE(refusal, QStringLiteral("Empty files cannot be attached."));
        QCOMPARE(f.queue().jobs().size(), 1);
        QCOMPARE(f.only()->name, QStringLiteral("a"));
        QTRY_VERIFY_WITH_TIMEOUT(f.only()->running, kUploadWaitMs);
        QCOMPARE(f.stored().size(), 1u);
    }

    // Two run at once; the others wait in queue order and start as runs end. Each run's status
    // request is held until its 30 s limit passes on the fixture's clock, so a run ends exactly when
    // the test says, however long adding the files takes on a loaded machine.
    void runsAtMostTwoJobs() {
        UploadFixture f;
        f.server.route("GET", kStatusPath, FakeReply::hold());
        int mostRunning = 0;
        QStringList started;
        QObject::connect(&f.queue(), &UploadQueue::changed, &f.queue(), [&] {
            int running = 0;
            for (const auto &job : f.queue().jobs()) {
                if (!job->running) continue;
                ++running;
                if (!started.contains(job->id)) started << job->id;
            }
            mostRunning = std::max(mostRunning, running);
        });
        wait(f.queue().add({memoryFile(10, QStringLiteral("first"))}, 3));
        wait(f.queue().add({memoryFile(10, QStringLiteral("a")), memoryFile(10, QStringLiteral("b")),
                            memoryFile(10, QStringLiteral("c"))},
                           3));
        const auto jobs = f.queue().jobs();
        QVERIFY(jobs[0]->running && jobs[1]->running);
        QCOMPARE(jobs[2]->phase, UploadPhase::waiting);
        QCOMPARE(jobs[3]->phase, UploadPhase::waiting);
        const auto asked = [&f] {
            QStringList ids;
            for (const auto &request : f.server.requests("GET", kStatusPath)) {
                ids << request.queryItem(QStringLiteral("uploadId"));
            }
            return ids;
        };
        // Two requests on two connections: they may reach the server in either order.
        QTRY_COMPARE_WITH_TIMEOUT(asked().size(), 2, kUploadWaitMs);
        const QStringList first = asked();
        QCOMPARE(QSet<QString>(first.cbegin(), first.cend()), (QSet<QString>{jobs[0]->id, jobs[1]->id}));

        // The running ones fail and stay paused; the waiting ones start in their order.
        f.clock.advance(30s);
        QTRY_VERIFY_WITH_TIMEOUT(jobs[2]->running && jobs[3]->running, kUploadWaitMs);
        for (int i : {0, 1}) {
            QCOMPARE(jobs[i]->phase, UploadPhase::failed);
            QVERIFY(jobs[i]->paused && !jobs[i]->running);
        }
        QTRY_COMPARE_WITH_TIMEOUT(asked().size(), 4, kUploadWaitMs);
        const QStringList then = asked().mid(2);
        QCOMPARE(QSet<QString>(then.cbegin(), then.cend()), (QSet<QString>{jobs[2]->id, jobs[3]->id}));

        f.clock.advance(30s);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[3]->phase, UploadPhase::failed, kUploadWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[2]->phase, UploadPhase::failed, kUploadWaitMs);
        QCOMPARE(asked().size(), 4);
        QCOMPARE(started, (QStringList{jobs[0]->id, jobs[1]->id, jobs[2]->id, jobs[3]->id}));
        QCOMPARE(mostRunning, 2);
    }

    void removingDeletesTheCopyWhenTheRunEnds() {
        UploadFixture f;
        f.server.route("GET", kStatusPath, FakeReply::hold());
        wait(f.queue().add({memoryFile(10, QStringLiteral("running")), memoryFile(10, QStringLiteral("other")),
                            memoryFile(10, QStringLiteral("waiting"))},
                           3));
        const auto running = f.queue().jobs().at(0);
        const auto waiting = f.queue().jobs().at(2);
        QVERIFY(running->running && !waiting->running);
        wait(f.queue().pause(waiting));
        QCOMPARE(waiting->phase, UploadPhase::paused);

        wait(f.queue().remove(waiting));
        QVERIFY(!QFile::exists(waiting->path));
        wait(f.queue().remove(running));
        QVERIFY(QFile::exists(running->path));
        QCOMPARE(f.queue().jobs().size(), 1);
        QCOMPARE(f.stored().size(), 1u);
        // The run ends when the session closes: only then does its copy go.
        wait(f.session->close());
        QTRY_VERIFY_WITH_TIMEOUT(!running->running, kUploadWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(running->path), kUploadWaitMs);
        QVERIFY(chunkIndexes(f.server).isEmpty());
    }

    // Every fault fails the job with the text the user sees; the job keeps its copy, and resuming it
    // sends only what the workspace lacks and finishes once.
    void faultsFailTheJobAndResumingRecovers_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeReply>("reply"); // the first answer of that route; ignored for a mid-chunk drop
        QTest::addColumn<bool>("dropMidChunk");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int64_t>>("chunks"); // every chunk request, in order

        const QString network = api::networkMessage();
        const FakeReply none;
        QTest::newRow("connection dropped in the middle of a chunk")
            << "POST" << kChunkPath << none << true << network << QList<int64_t>{0, 1};
        QTest::newRow("chunk answered 503")
            << "POST" << kChunkPath
            << FakeReply::json({{"code", "unavailable"}, {"message", "Try again later."}}, 503) << false
            << "Try again later." << QList<int64_t>{0, 0, 1};
        QTest::newRow("status answered 500")
            << "GET" << kStatusPath << FakeReply::text("<html>", 500) << false << api::invalidResponseMessage()
            << QList<int64_t>{0, 1};
        QTest::newRow("status parts not a list")
            << "GET" << kStatusPath << FakeReply::json({{"parts", "0,1"}}) << false << api::invalidResponseMessage()
            << QList<int64_t>{0, 1};
        QTest::newRow("finish answered 502")
            << "POST" << kFinishPath << FakeReply::json({{"message", "Bad gateway."}}, 502) << false << "Bad gateway."
            << QList<int64_t>{0, 1};
        QTest::newRow("finish without an attachment")
            << "POST" << kFinishPath << FakeReply::json({{"ok", true}}) << false
            << "The workspace did not return an attachment." << QList<int64_t>{0, 1};
        QTest::newRow("finish with an attachment without path")
            << "POST" << kFinishPath << FakeReply::json({{"attachment", {{"path", ""}}}}) << false
            << "The workspace did not return an attachment." << QList<int64_t>{0, 1};
        QTest::newRow("finish cut in the middle of its reply")
            << "POST" << kFinishPath << FakeReply::dropMidBody() << false << network << QList<int64_t>{0, 1};
    }
    void faultsFailTheJobAndResumingRecovers() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(FakeReply, reply);
        QFETCH(bool, dropMidChunk);
        QFETCH(QString, error);
        QFETCH(QList<int64_t>, chunks);
        UploadFixture f;
        auto faults = std::make_shared<int>(1);
        if (!dropMidChunk) {
            f.server.route(method.toUtf8(), path, [&f, faults, reply, method](const FakeRequest &request) {
                if (*faults > 0) {
                    --*faults;
                    return reply;
                }
                if (method == u"GET") return f.uploads.status(request);
                return request.path == kChunkPath ? f.uploads.chunk(request) : f.uploads.finish(request);
            });
        }
        // The second chunk is long enough to be cut while its body goes out.
        const int64_t size = kChunk + 400'000;
        wait(f.queue().add({memoryFile(size)}, 3));
        const auto job = f.only();
        if (dropMidChunk) {
            // The second chunk's connection goes while its body is still being written.
            QObject::connect(&f.queue(), &UploadQueue::changed, &f.server, [&f, job, faults] {
                if (*faults > 0 && job->uploaded == kChunk && job->sent > kChunk && job->sent < job->size) {
                    --*faults;
                    f.server.dropConnections();
                }
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(job->phase, UploadPhase::failed, kUploadWaitMs);
        QCOMPARE(job->error, error);
        QVERIFY(job->paused && !job->running);
        QCOMPARE(job->sent, job->uploaded);
        QVERIFY(QFile::exists(job->path));
        QVERIFY(!f.draft(3)->attachments().size());

        wait(f.queue().resume(job));
        QTRY_VERIFY_WITH_TIMEOUT(f.queue().jobs().isEmpty(), kUploadWaitMs);
        QCOMPARE(chunkIndexes(f.server), chunks);
        QCOMPARE(f.uploads.bytes(job->id), patterned(size));
        QCOMPARE(f.uploads.finishes(job->id), 1);
        QCOMPARE(f.draft(3)->attachments().size(), 1u);
    }

    // The draft's save fails: the job stays, with its attachment, on the device too; resuming joins
    // the draft without sending anything again. A second join finds the attachment and adds nothing.
    void theJobStaysUntilTheDraftIsStored() {
        UploadFixture f;
        f.store->failKeysWith = QStringLiteral("draft:");
        wait(f.queue().add({memoryFile(100, QStringLiteral("a.txt"))}, 5));
        const auto job = f.only();
        QTRY_COMPARE_WITH_TIMEOUT(job->phase, UploadPhase::failed, kUploadWaitMs);
        QCOMPARE(job->error, QStringLiteral("Unable to save data on this device."));
        QVERIFY(job->attachment);
        QVERIFY(json::same(f.stored().at(0)["attachment"]["path"], (*job->attachment)["path"]));
        QVERIFY(QFile::exists(job->path));

        // Quitting now keeps the job for the next start, where it goes straight to the draft.
        QCOMPARE(failureOf(f.session->flushDrafts()), QStringLiteral("Unable to save data on this device."));
        f.store->failKeysWith.clear();
        f.restart();
        const auto restored = f.only();
        QVERIFY(restored->attachment && restored->paused);
        f.server.clearRequests();
        wait(f.queue().resume(restored));
        QTRY_VERIFY_WITH_TIMEOUT(f.queue().jobs().isEmpty(), kUploadWaitMs);
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(attachmentPaths(f.draft(5)), QStringList{JsonValues(*job->attachment).text("path")});
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(job->path), kUploadWaitMs);
        const auto storedDraft = f.store->inner.value(DraftStore::draftKey(f.session->keyPrefix(), 5));
        QVERIFY(storedDraft && storedDraft->contains(JsonValues(*job->attachment).text("path")));
    }

    // A save that failed before, in this very run: the same attachment is in the draft in memory,
    // and the join stores it again instead of trusting the draft.
    void aRetryStoresADraftThatAlreadyHoldsTheAttachment() {
        UploadFixture f;
        f.store->failKeysWith = QStringLiteral("draft:");
        wait(f.queue().add({memoryFile(100, QStringLiteral("a.txt"))}, 5));
        const auto job = f.only();
        QTRY_COMPARE_WITH_TIMEOUT(job->phase, UploadPhase::failed, kUploadWaitMs);
        QCOMPARE(f.draft(5)->attachments().size(), 1u);
        f.store->failKeysWith.clear();
        wait(f.queue().resume(job));
        QTRY_VERIFY_WITH_TIMEOUT(f.queue().jobs().isEmpty(), kUploadWaitMs);
        QCOMPARE(f.draft(5)->attachments().size(), 1u);
        QVERIFY(f.store->inner.value(DraftStore::draftKey(f.session->keyPrefix(), 5)));
    }

    void aRestartBringsJobsBackPaused() {
        UploadFixture f;
        f.server.route("POST", kChunkPath, FakeReply::hold());
        wait(f.queue().add({memoryFile(kChunk + 10, QStringLiteral("held.bin")), memoryFile(10)}, 8, 2, true, 1500));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests("POST", kChunkPath).size(), 2, kUploadWaitMs);
        const QString path = f.queue().jobs().first()->path;

        // Closing during the runs: nobody hears of it, and the stored list still holds both jobs.
        QSignalSpy changes(&f.queue(), &UploadQueue::changed);
        wait(f.session->close());
        f.server.dropConnections();
        QVERIFY(testing_support::waitUntilAnswered(f.session->client().httpClient()));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(f.stored().size(), 2u);

        f.uploads.install(f.server);
        f.session.reset();
        f.open();
        wait(f.queue().restored());
        QCOMPARE(f.queue().jobs().size(), 2);
        const auto job = f.queue().jobs().first();
        QCOMPARE(job->name, QStringLiteral("held.bin"));
        QCOMPARE(job->size, kChunk + 10);
        QCOMPARE(job->sent, 0);
        QCOMPARE(job->phase, UploadPhase::paused);
        QVERIFY(job->paused && !job->source && job->voice);
        QCOMPARE(job->parentId, std::optional<int64_t>(2));
        QCOMPARE(job->durationMs, std::optional<int64_t>(1500));
        QCOMPARE(job->path, path);
        QVERIFY(f.queue().error().isEmpty());

        for (const auto &each : QList<UploadQueue::Job>(f.queue().jobs())) wait(f.queue().resume(each));
        QTRY_VERIFY_WITH_TIMEOUT(f.queue().jobs().isEmpty(), kUploadWaitMs);
        QCOMPARE(f.uploads.bytes(job->id), patterned(kChunk + 10));
        const Json finish = f.server.requests("POST", kFinishPath).first().json;
        QVERIFY(json::same(finish["duration_ms"], Json(1500)));
        QVERIFY(json::same(finish["is_voice"], Json(true)));
        QCOMPARE(f.draft(8, 2)->attachments().size(), 2u);
    }

    void aCopyThatChangedCannotBeResumed() {
        UploadFixture f;
        f.server.route("GET", kStatusPath, FakeReply::hold());
        wait(f.queue().add({memoryFile(100)}, 3));
        f.restart();
        const auto job = f.only();
        QFile copy(job->path);
        QVERIFY(copy.open(QIODevice::Append));
        copy.write("more");
        copy.close();
        wait(f.queue().resume(job));
        QCOMPARE(job->phase, UploadPhase::failed);
        QCOMPARE(job->error, upload_queue::sourceChangedMessage());
    }

    // Copies nothing refers to go at the next start: not those a stored value names (any account),
    // nor files that are no copies, nor copies made while the sweep runs.
    void copiesNothingRefersToAreSwept() {
        UploadFixture f;
        wait(f.queue().restored());
        const QString folder = wait(file_sources_io::uploadDirectory());
        // Copies left by earlier cases would be swept too (on a loaded machine they are old enough
        // by now) and spoil the count: the case starts from an empty folder.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString orphan = resumable_upload_queue::newUploadId();
        const QString otherAccount = resumable_upload_queue::newUploadId();
        const QString fresh = resumable_upload_queue::newUploadId();
        const auto make = [&](const QString &name, bool old) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.flush();
            if (old) file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime);
        };
        make(orphan, true);
        make(otherAccount, true);
        make(QStringLiteral("README"), true);
        make(fresh, false);
        f.store->inner.values[QStringLiteral("orvel:b3RoZXI:9:uploads")] =
            QStringLiteral(R"([{"id":"%1","path":"%2/%1"}])").arg(otherAccount, folder);

        // The queue's own sweep after its restore runs in the background and, on a slow machine, may
        // list the folder only now and take the orphan first: between the two, one deletion.
        const int swept = wait(UploadQueue::sweepCopies(f.store));
        QVERIFY2(swept <= 1, qPrintable(QString::number(swept)));
        QVERIFY(!QFile::exists(copyPath(orphan)));
        QVERIFY(QFile::exists(copyPath(otherAccount)));
        QVERIFY(QFile::exists(copyPath(QStringLiteral("README"))));
        QVERIFY(QFile::exists(copyPath(fresh)));
        QFile::remove(copyPath(QStringLiteral("README")));
        QFile::remove(copyPath(fresh));
        f.store->inner.values.erase(QStringLiteral("orvel:b3RoZXI:9:uploads"));
    }

    // Removing the account: every job's copy goes, running or not, and so do orphans.
    void purgeDropsEveryJobAndItsCopy() {
        UploadFixture f;
        f.server.route("GET", kStatusPath, FakeReply::hold());
        wait(f.queue().add({memoryFile(10), memoryFile(10), memoryFile(10)}, 3));
        const auto jobs = f.queue().jobs();
        QTRY_VERIFY_WITH_TIMEOUT(jobs[0]->running, kUploadWaitMs);
        QVERIFY(f.session->components().busy());
        wait(f.session->purgeQueues());
        QVERIFY(f.queue().jobs().isEmpty());
        QVERIFY(json::same(f.stored(), Json::array()));
        QVERIFY(!QFile::exists(jobs[2]->path));
        wait(f.session->close());
        f.server.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(jobs[0]->path), kUploadWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(jobs[1]->path), kUploadWaitMs);
    }

    // A copy that fails half-way is not left behind.
    void aFailedCopyLeavesNothing() {
        UploadFixture f;
        wait(f.queue().restored());
        // Opens fine and fails on the first read.
        const NamedFile unreadable(QStringLiteral("/proc/self/mem"), QStringLiteral("mem"));
        const QSet<QString> before = copyNames();
        QVERIFY(!failureOf(f.queue().add({unreadable}, 3)).isEmpty());
        QVERIFY(f.queue().jobs().isEmpty());
        const QSet<QString> added = copyNames() - before;
        QVERIFY2(added.isEmpty(), qPrintable(QStringList(added.cbegin(), added.cend()).join(u',')));
    }

    void aFailedSaveUndoesTheAdd() {
        UploadFixture f;
        wait(f.queue().restored());
        f.store->failKeysWith = QStringLiteral(":uploads");
        const QSet<QString> before = copyNames();
        QCOMPARE(failureOf(f.queue().add({memoryFile(10)}, 3)), QStringLiteral("Unable to save data on this device."));
        QVERIFY(f.queue().jobs().isEmpty());
        const QSet<QString> added = copyNames() - before;
        QVERIFY2(added.isEmpty(), qPrintable(QStringList(added.cbegin(), added.cend()).join(u',')));
    }

private:
    // The status claims chunks the workspace does not hold.
    static void server_lies(UploadFixture &f) {
        f.server.route("GET", kStatusPath, FakeReply::json({{"parts", Json::array({0, "2", 7, "x"})}}));
    }
};

ORVEL_TEST(UploadQueueTest)
#include "upload_queue_test.moc"
