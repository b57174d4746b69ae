// The library upload queue on a signed-in session against the test workspace's file library:
// preflight, 4 MiB chunks and the finish that makes a document; the size limit; pause; the finish's
// uncertain outcomes; a restart; stored values that cannot be read; and the one sweep of retained
// copies that the chat and library queues share.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/file_sources_io.h"
#include "core/files/library_uploads.h"
#include "core/files/retained_copies.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "files_routes.h"
#include "memory_store.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;

namespace {

constexpr int64_t kLibraryChunk = LibraryUpload::kChunkBytes;
const QString kPreflight = QLatin1String(LibraryUploads::kPreflightPath);
const QString kChunk = QLatin1String(LibraryUploads::kChunkPath);
const QString kStatus = QLatin1String(LibraryUploads::kStatusPath);
const QString kFinish = QLatin1String(LibraryUploads::kFinishPath);

// Where the killed child finds its store, its home and its server.
constexpr auto kLibraryCrashStore = "ORVEL_LIBRARY_CRASH_STORE";
constexpr auto kLibraryCrashHome = "ORVEL_LIBRARY_CRASH_HOME";
constexpr auto kLibraryCrashServer = "ORVEL_LIBRARY_CRASH_SERVER";

QList<QString> libraryChunkIndexes(const FakeWorkspaceServer &server) {
    QList<QString> indexes;
    for (const auto &request : server.requests("POST", kChunk))
        indexes << request.queryItem(QStringLiteral("index"));
    return indexes;
}

NamedFile libraryFile(int64_t size, const QString &name = QStringLiteral("plan.pdf")) {
    return NamedFile::fromData(QByteArray(size, 'p'), name);
}

// A store whose reads can be made to fail.
class LibraryTestStore final : public Store {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads) throw StateException(QStringLiteral("Unable to read data on this device."));
        co_return co_await inner.read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override { return inner.write(std::move(key), std::move(value)); }
    QCoro::Task<> remove(QString key) override { return inner.remove(std::move(key)); }
    QCoro::Task<QStringList> keys(QString prefix) override { return inner.keys(std::move(prefix)); }
    QCoro::Task<> clearScope(QString prefix) override { return inner.clearScope(std::move(prefix)); }

    MemoryStore inner;
    bool failReads = false;
};

// A signed-in account (user 7) with the real library upload queue over a file library of its own.
struct LibraryFixture {
    FakeWorkspaceServer server;
    FileLibrary library;
    FakeClock clock;
    std::shared_ptr<LibraryTestStore> store = std::make_shared<LibraryTestStore>();
    std::shared_ptr<QStringList> hooks = std::make_shared<QStringList>();
    std::unique_ptr<Session> session;
    int64_t folder = 0;

    LibraryFixture() {
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        library.addPerson({7, QStringLiteral("Ada"), QStringLiteral("ada@example.test")});
        folder = library.addFolder(QStringLiteral("Reports"), std::nullopt, 7);
        library.install(server, [](const FakeRequest &) {
            return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
        });
        open();
    }
    ~LibraryFixture() {
        if (session && !session->isClosed()) wait(session->close());
        // Requests held open end now, so no run is left waiting when the test ends.
        server.dropConnections();
        QTest::qWait(100);
    }

    void open() {
        static const bool plugged = (LibraryUploads::plugSessionStores(), true);
        (void)plugged;
        std::vector<SessionPlug> plugs{
            {SessionSlot::Outbox,
             [this](Session &) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::OutboxDouble>(hooks);
             }},
            {SessionSlot::MailOutbox,
             [this](Session &) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::RecordingComponent>(QStringLiteral("mail outbox"), hooks);
             }},
        };
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("device-token"),
                                                  ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), session_testing::defaultMe(), store,
                                            SessionOptions{.clock = &clock, .plugs = std::move(plugs)});
    }
    // The account signs in again on the same device.
    void restart() {
        wait(session->close());
        session.reset();
        open();
        wait(queue().restored());
    }

    LibraryUploads &queue() { return LibraryUploads::of(*session); }
    LibraryUploads::Upload only() {
        if (queue().uploads().size() != 1) throw std::logic_error("expected exactly one upload");
        return queue().uploads().first();
    }
    QString key() const { return session->keyPrefix() + QStringLiteral("library-uploads"); }
    Json stored() const {
        const auto text = store->inner.value(key());
        return text ? json::decode(json::fromQString(*text)).value_or(Json("unreadable")) : Json();
    }
};

} // namespace

class LibraryUploadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A file of three chunks: announced, sent as 4 MiB parts, finished into a document that stays
    // in the queue; the copy goes and the session refreshes its data.
    void uploadsInChunksAndKeepsTheDocument() {
        LibraryFixture f;
        QSignalSpy refreshes(f.session.get(), &Session::refreshes);
        wait(f.queue().add({libraryFile(10000000)}, f.folder, QStringLiteral("Reports")));
        const auto upload = f.only();
        QTRY_VERIFY(upload->document.has_value());
        QCOMPARE(upload->total(), 3);

        const auto preflights = f.server.requests("POST", kPreflight);
        QCOMPARE(preflights.size(), 2); // once when added, once when the run starts
        QVERIFY(json::same(preflights.first().json,
                           Json{{"filename", "plan.pdf"}, {"size", 10000000}, {"folder_id", f.folder}}));
        QList<qint64> lengths;
        for (const auto &request : f.server.requests("POST", kChunk)) {
            QCOMPARE(request.queryItem(QStringLiteral("partBytes")), QStringLiteral("4194304"));
            QCOMPARE(request.queryItem(QStringLiteral("total")), QStringLiteral("3"));
            lengths << request.body.size();
        }
        QCOMPARE(lengths, (QList<qint64>{4194304, 4194304, 1611392}));
        const Json finish = f.server.requests("POST", kFinish).first().json;
        QCOMPARE(QString::fromStdString(finish.dump()),
                 QStringLiteral(R"({"uploadId":"%1","total":3,"filename":"plan.pdf","folder_id":%2})")
                     .arg(upload->id)
                     .arg(f.folder));

        QCOMPARE(JsonValues(*upload->document).text("name"), QStringLiteral("plan.pdf"));
        QCOMPARE(f.library.document(JsonValues(*upload->document).number("id"))->parent,
                 std::optional<int64_t>(f.folder));
        QVERIFY(!upload->finalizing);
        QCOMPARE(upload->sent, upload->size);
        QVERIFY(refreshes.count() >= 1);
        QTRY_VERIFY(!QFile::exists(upload->path));
        QCOMPARE(f.stored().size(), size_t(1));
        QVERIFY(json::same(f.stored()[0]["document"], *upload->document));
    }

    void refusesSizesOutsideTheLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("preflightSent");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte over 200,000 chunks") << qint64(LibraryUpload::kMaxBytes + 1) << false;
        QTest::newRow("exactly 200,000 chunks") << qint64(LibraryUpload::kMaxBytes) << true;
    }
    // Sparse files stand in for the large ones; the workspace refuses the largest itself.
    void refusesSizesOutsideTheLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, preflightSent);
        LibraryFixture f;
        f.library.uploadLimit = 1024;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (!file.resize(size)) QSKIP("this file system makes no sparse files");
        file.close();
        const QString failure = failureOf(f.queue().add({NamedFile(file.fileName(), QStringLiteral("big.bin"))},
                                                        std::nullopt, QStringLiteral("My files")));
        QCOMPARE(f.server.requests("POST", kPreflight).size(), preflightSent ? 1 : 0);
        QCOMPARE(failure, preflightSent ? QStringLiteral("big.bin is larger than this workspace accepts.")
                                        : QStringLiteral("Choose a non-empty file within the upload limit."));
        QVERIFY(f.queue().uploads().isEmpty());
    }

    void finishOutcomes_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("finalizing");
        const QString uncertain = library_uploads::mayHaveCompletedMessage();
        QTest::newRow("an id of 0") << FakeReply::json({{"id", 0}, {"name", "plan.pdf"}}) << uncertain << true;
        QTest::newRow("no id") << FakeReply::json({{"name", "plan.pdf"}}) << uncertain << true;
        QTest::newRow("a server error") << FakeReply::json({{"message", "Down"}}, 503) << uncertain << true;
        QTest::newRow("refused with 422")
            << FakeReply::json({{"code", "quota"}, {"message", "The library is full."}}, 422)
            << QStringLiteral("The library is full.") << false;
    }
    // A finish whose outcome is unknown can only be removed; a refusal can be resumed.
    void finishOutcomes() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        QFETCH(bool, finalizing);
        LibraryFixture f;
        f.server.route("POST", kFinish, reply);
        wait(f.queue().add({libraryFile(100)}, std::nullopt, QStringLiteral("My files")));
        const auto upload = f.only();
        QTRY_COMPARE(upload->phase, UploadPhase::failed);
        QTRY_VERIFY(!upload->running);
        QCOMPARE(upload->error, error);
        QCOMPARE(upload->finalizing, finalizing);
        QVERIFY(!upload->document);
        // A restart brings back what was stored: a refused finish is no longer one that may have
        // completed.
        const LibraryUpload restarted = LibraryUpload::restore(f.stored()[0]);
        QCOMPARE(restarted.finalizing, finalizing);
        QCOMPARE(restarted.phase, finalizing ? UploadPhase::failed : UploadPhase::paused);

        const int chunks = f.server.requests("POST", kChunk).size();
        f.library.install(f.server, [](const FakeRequest &) {
            return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
        });
        wait(f.queue().pause(upload));
        wait(f.queue().resume(upload));
        if (finalizing) {
            QCOMPARE(upload->phase, UploadPhase::failed);
            QCOMPARE(upload->error, error);
            QCOMPARE(f.server.requests("POST", kFinish).size(), 1);
            // Saved as finalizing: a restart brings it back failed with the same text.
            QVERIFY(f.stored()[0]["finalizing"].get<bool>());
        } else {
            QTRY_VERIFY(upload->document.has_value());
            // The workspace held every part already: nothing is sent twice.
            QCOMPARE(f.server.requests("POST", kChunk).size(), chunks);
        }
        wait(f.queue().remove(upload));
        QVERIFY(f.queue().uploads().isEmpty());
        QTRY_VERIFY(!QFile::exists(upload->path));
    }

    // A pause stops after the chunk in flight; resuming asks what the workspace holds and sends
    // only the rest.
    void pausingStopsAfterTheCurrentChunk() {
        LibraryFixture f;
        bool paused = false;
        LibraryUploads *queue = &f.queue();
        QObject::connect(&f.server, &FakeWorkspaceServer::requestReceived, &f.server, [&] {
            if (paused || f.server.requests("POST", kChunk).isEmpty()) return;
            paused = true;
            async::spawn(queue->pause(queue->uploads().first()));
        });
        wait(f.queue().add({libraryFile(3 * kLibraryChunk)}, std::nullopt, QStringLiteral("My files")));
        const auto upload = f.only();
        QTRY_VERIFY(paused);
        QTRY_COMPARE(upload->phase, UploadPhase::paused);
        QCOMPARE(f.server.requests("POST", kChunk).size(), 1);
        QCOMPARE(upload->uploaded, kLibraryChunk);

        wait(f.queue().resume(upload));
        QTRY_VERIFY(upload->document.has_value());
        QList<QString> indexes;
        for (const auto &request : f.server.requests("POST", kChunk))
            indexes << request.queryItem(QStringLiteral("index"));
        QCOMPARE(indexes, (QList<QString>{"0", "1", "2"}));
    }

    // After a restart: the finished upload keeps its document and never runs again, the one whose
    // finish was not confirmed is failed, the others are paused and continue from the workspace.
    void aRestartBringsUploadsBack() {
        LibraryFixture f;
        wait(f.queue().add({libraryFile(50, QStringLiteral("done.txt"))}, std::nullopt, QStringLiteral("My files")));
        QTRY_VERIFY(f.only()->document.has_value());
        f.server.route("POST", kChunk, FakeReply::hold());
        wait(f.queue().add({libraryFile(2 * kLibraryChunk, QStringLiteral("half.bin"))}, f.folder,
                           QStringLiteral("Reports")));
        QTRY_VERIFY(f.queue().uploads().last()->running);
        f.restart();

        QCOMPARE(f.queue().uploads().size(), 2);
        const auto done = f.queue().uploads()[0];
        const auto half = f.queue().uploads()[1];
        QVERIFY(done->document.has_value());
        QCOMPARE(done->phase, UploadPhase::paused);
        QCOMPARE(half->phase, UploadPhase::paused);
        QCOMPARE(half->destination, QStringLiteral("Reports"));
        QCOMPARE(half->folderId, std::optional<int64_t>(f.folder));
        QVERIFY(!half->source);
        wait(f.queue().resume(done));
        QVERIFY(!done->running);

        f.library.install(f.server, [](const FakeRequest &) {
            return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
        });
        wait(f.queue().resume(half));
        QTRY_VERIFY(half->document.has_value());
        QCOMPARE(f.library.document(JsonValues(*half->document).number("id"))->size, 2 * kLibraryChunk);

        // A finish sent but never answered.
        f.server.route("POST", kFinish, FakeReply::hold());
        wait(f.queue().add({libraryFile(10, QStringLiteral("maybe.txt"))}, std::nullopt, QStringLiteral("My files")));
        QTRY_VERIFY(f.queue().uploads().last()->finalizing);
        QTRY_VERIFY(f.stored().size() == 3 && f.stored()[2]["finalizing"].get<bool>());
        f.restart();
        const auto maybe = f.queue().uploads().last();
        QCOMPARE(maybe->phase, UploadPhase::failed);
        QCOMPARE(maybe->error, library_uploads::mayHaveCompletedMessage());
        QVERIFY(maybe->finalizing);
    }

    // What cannot be read is never written over: a bad entry costs only itself and is written back
    // as it was; a value that is no list at all is set aside before the first save.
    void unreadableStoredUploadsAreKept_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("restored");
        QTest::addColumn<bool>("setAside");
        const QString good = QStringLiteral(
            R"({"id":"0123456789abcdef0123456789abcdef","path":"/x","name":"a","size":5,"folder_id":null,"destination":"My files","document":null,"finalizing":false})");
        QTest::newRow("a folder id that is text")
            << QStringLiteral(R"([%1,{"id":"fedcba9876543210fedcba9876543210","folder_id":"4"}])").arg(good) << 1
            << false;
        QTest::newRow("an id that is not an upload id")
            << QStringLiteral(R"([%1,{"id":"../../etc/passwd"}])").arg(good) << 1 << false;
        QTest::newRow("an entry that is not a map") << QStringLiteral(R"([7,%1])").arg(good) << 1 << false;
        QTest::newRow("not JSON") << QStringLiteral("[{\"id\":") << 0 << true;
        QTest::newRow("not a list") << QStringLiteral(R"({"id":"x"})") << 0 << true;
    }
    void unreadableStoredUploadsAreKept() {
        QFETCH(QString, stored);
        QFETCH(int, restored);
        QFETCH(bool, setAside);
        LibraryFixture f;
        f.store->inner.values[f.key()] = stored;
        f.server.route("GET", kStatus, FakeReply::hold());
        LibraryUploads queue(*f.session);
        wait(queue.restored());
        QCOMPARE(queue.uploads().size(), restored);

        wait(queue.add({libraryFile(10)}, std::nullopt, QStringLiteral("My files")));
        const Json saved = json::decode(json::fromQString(*f.store->inner.value(f.key()))).value_or(Json());
        QCOMPARE(saved.size(), size_t(restored + 1 + (setAside ? 0 : 1)));
        if (setAside) {
            QStringList aside;
            for (const auto &[name, value] : f.store->inner.values) {
                if (name.startsWith(f.session->keyPrefix() + QStringLiteral("library-uploads-unreadable:")))
                    aside << value;
            }
            QCOMPARE(aside, QStringList{stored});
        } else {
            const Json original = *json::decode(json::fromQString(stored));
            const Json &bad = original[0].is_object() && JsonValues(original[0]).text("path") == QLatin1String("/x")
                                  ? original[1]
                                  : original[0];
            bool kept = false;
            for (const Json &entry : saved)
                kept = kept || json::same(entry, bad);
            QVERIFY(kept);
        }
        wait(queue.close());
    }

    // A stored list the device could not read is never written over, and the next add reads it
    // again: while that fails the new uploads still run and the user hears of it once; once it
    // works, the stored uploads come back before the new ones and everything is saved.
    void aFailedReadIsTriedAgainByTheNextAdd() {
        LibraryFixture f;
        LibraryUpload earlier;
        earlier.id = upload_queue::newUploadId();
        earlier.name = QStringLiteral("earlier.txt");
        earlier.size = 10;
        earlier.path = QStringLiteral("/nowhere/") + earlier.id;
        const QString stored = json::toQString(json::dump(Json::array({earlier.data()})));
        f.store->inner.values[f.key()] = stored;
        f.store->failReads = true;
        LibraryUploads queue(*f.session);
        QSignalSpy notices(&queue, &LibraryUploads::notice);
        wait(queue.restored());
        QVERIFY(queue.uploads().isEmpty());

        wait(queue.add({libraryFile(10, QStringLiteral("one.txt"))}, std::nullopt, QStringLiteral("My files")));
        wait(queue.add({libraryFile(10, QStringLiteral("two.txt"))}, std::nullopt, QStringLiteral("My files")));
        QCOMPARE(queue.uploads().size(), 2);
        QTRY_VERIFY(queue.uploads()[0]->document && queue.uploads()[1]->document);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("Pending uploads could not be restored."));
        QCOMPARE(*f.store->inner.value(f.key()), stored);

        f.store->failReads = false;
        wait(queue.add({libraryFile(10, QStringLiteral("three.txt"))}, std::nullopt, QStringLiteral("My files")));
        QStringList names;
        for (const auto &upload : queue.uploads())
            names << upload->name;
        QCOMPARE(names, (QStringList{"earlier.txt", "one.txt", "two.txt", "three.txt"}));
        QTRY_VERIFY(queue.uploads().last()->document);
        wait(queue.close());
        names.clear();
        for (const Json &entry : f.stored())
            names << JsonValues(entry).text("name");
        QCOMPARE(names, (QStringList{"earlier.txt", "one.txt", "two.txt", "three.txt"}));
        QCOMPARE(notices.size(), 1);
    }

    // SIGKILL in the middle of the second chunk: the next start brings the upload back paused, and
    // resuming sends the rest once and finishes once, into the folder it was meant for.
    void killedMidUploadResumesFromTheServer() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(QStringLiteral("preferences.sqlite3"));
        FakeWorkspaceServer server;
        FileLibrary library;
        library.addPerson({7, QStringLiteral("Ada"), {}});
        const int64_t folder = library.addFolder(QStringLiteral("Reports"), std::nullopt, 7);
        const auto ada = [](const FakeRequest &) {
            return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
        };
        library.install(server, ada);
        // The second chunk is held until the child is killed.
        server.route("POST", kChunk, [&library](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("index")) == u"1") return FakeReply::hold();
            return library.parts.chunk(request);
        });

        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLibraryCrashStore), storePath);
        environment.insert(QString::fromLatin1(kLibraryCrashHome), dir.path());
        environment.insert(QString::fromLatin1(kLibraryCrashServer),
                           server.baseUrl() + QStringLiteral("#") + QString::number(folder));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("library_uploads_test"), QStringLiteral("crashChild")});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(libraryChunkIndexes(server), (QList<QString>{"0", "1"}), 60'000);
        child.kill();
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        server.dropConnections();
        library.install(server, ada);

        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir.path().toUtf8());
        const auto restoreHome = qScopeGuard([home] { qputenv("HOME", home); });
        static const bool plugged = (LibraryUploads::plugSessionStores(), true);
        (void)plugged;
        auto store = wait(PreferencesStore::open(storePath));
        FakeClock clock;
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("device-token"),
                                                  ApiClientOptions{.clock = &clock});
        Session session(std::move(client), session_testing::defaultMe(), store, SessionOptions{.clock = &clock});
        LibraryUploads &queue = LibraryUploads::of(session);
        wait(queue.restored());
        QCOMPARE(queue.uploads().size(), 1);
        const auto upload = queue.uploads().first();
        QCOMPARE(upload->phase, UploadPhase::paused);
        QCOMPARE(upload->destination, QStringLiteral("Reports"));
        wait(queue.resume(upload));
        QTRY_VERIFY_WITH_TIMEOUT(upload->document.has_value(), 30'000);
        QCOMPARE(libraryChunkIndexes(server), (QList<QString>{"0", "1", "1", "2"}));
        QCOMPARE(library.finishedUploads, 1);
        const auto *made = library.document(JsonValues(*upload->document).number("id"));
        QCOMPARE(made->parent, std::optional<int64_t>(folder));
        QCOMPARE(made->size, 2 * kLibraryChunk + 5);
        wait(session.close());
        QVERIFY(!QFile::exists(upload->path));
    }

    // Runs only as the child process of killedMidUploadResumesFromTheServer.
    void crashChild() {
        const QString storePath = qEnvironmentVariable(kLibraryCrashStore);
        if (storePath.isEmpty()) QSKIP("the child process of killedMidUploadResumesFromTheServer");
        qputenv("HOME", qgetenv(kLibraryCrashHome));
        const QStringList server = qEnvironmentVariable(kLibraryCrashServer).split(QLatin1Char('#'));
        LibraryUploads::plugSessionStores();
        auto store = wait(PreferencesStore::open(storePath));
        FakeClock clock;
        auto client =
            std::make_unique<ApiClient>(server[0], QStringLiteral("device-token"), ApiClientOptions{.clock = &clock});
        Session session(std::move(client), session_testing::defaultMe(), store, SessionOptions{.clock = &clock});
        wait(LibraryUploads::of(session).add({libraryFile(2 * kLibraryChunk + 5)}, server[1].toLongLong(),
                                             QStringLiteral("Reports")));
        QTest::qWait(60'000);
        QFAIL("the upload ended although the server held a chunk");
    }

    // Both queues keep their copies through one sweep: a copy either of them holds (or a stored
    // entry names) stays, whichever queue's restore or purge sweeps; an orphan goes.
    void bothQueuesShareOneSweep() {
        LibraryFixture f;
        f.server.route("GET", kStatus, FakeReply::hold());
        f.server.route("GET", QStringLiteral("/api/v1/chat/upload/status"), FakeReply::hold());
        UploadQueue chat(*f.session, {});
        wait(chat.restored());
        wait(f.queue().restored());
        wait(chat.add({libraryFile(10, QStringLiteral("chat.txt"))}, 3));
        wait(f.queue().add({libraryFile(10, QStringLiteral("library.txt"))}, std::nullopt, QStringLiteral("My files")));
        const QString chatCopy = chat.jobs().first()->path;
        const QString libraryCopy = f.only()->path;
        QVERIFY(retained_copies::heldIds().contains(chat.jobs().first()->id));
        QVERIFY(retained_copies::heldIds().contains(f.only()->id));

        const QString folder = wait(file_sources_io::uploadDirectory());
        const auto orphan = [&folder] {
            const QString path = folder + QLatin1Char('/') + upload_queue::newUploadId();
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime);
            return path;
        };
        for (int round = 0; round < 2; ++round) {
            const QString lost = orphan();
            // The chat queue's sweep, then a library queue's restore (which sweeps too).
            if (round == 0) {
                QCOMPARE(wait(UploadQueue::sweepCopies(f.store)), 1);
            } else {
                LibraryUploads another(*f.session);
                wait(another.restored());
                QTRY_VERIFY(!QFile::exists(lost));
                wait(another.close());
            }
            QVERIFY(!QFile::exists(lost));
            QVERIFY(QFile::exists(chatCopy));
            QVERIFY(QFile::exists(libraryCopy));
        }
        wait(chat.close());
    }
};

ORVEL_TEST(LibraryUploadsTest)

#include "library_uploads_test.moc"
