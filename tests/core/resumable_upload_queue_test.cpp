// The resumable upload queue as both of its uses configure it (chat attachments and the file
// library), each case run for each use against the fake workspace server: a pause that stops after
// the chunk in flight, stored values that cannot be read, a stored queue the device could not read,
// and a process killed in the middle of an upload.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/drafts.h"
#include "core/files/library_uploads.h"
#include "core/files/resumable_upload_queue.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "files_routes.h"
#include "memory_store.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "upload_routes.h"
#include "wait.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using testing_support::wait;

namespace {

enum class Use { Chat, Library };

// Where the killed child finds its use, store, home and server.
constexpr auto kCrashUse = "ORVEL_RESUMABLE_CRASH_USE";
constexpr auto kCrashStore = "ORVEL_RESUMABLE_CRASH_STORE";
constexpr auto kCrashHome = "ORVEL_RESUMABLE_CRASH_HOME";
constexpr auto kCrashServer = "ORVEL_RESUMABLE_CRASH_SERVER";

void addUses() {
    QTest::addColumn<int>("use");
    QTest::newRow("chat") << int(Use::Chat);
    QTest::newRow("library") << int(Use::Library);
}

// What differs between the two uses, as the cases below see it.
struct UseTraits {
    int64_t chunkBytes;
    QString statusPath;
    QString chunkPath;
    QString key;
    // One stored entry of the use that reads back.
    Json goodEntry;
};

UseTraits traitsOf(Use use) {
    if (use == Use::Chat) {
        return {UploadJob::kChunkBytes, QLatin1String(UploadQueue::kStatusPath), QLatin1String(UploadQueue::kChunkPath),
                QLatin1String(UploadQueue::kKey),
                Json::parse(R"({"id":"0123456789abcdef0123456789abcdef","name":"a","path":"/x","size":5,)"
                            R"("conversation":3,"parent":null,"voice":false,"duration":null,"attachment":null})")};
    }
    return {LibraryUpload::kChunkBytes, QLatin1String(LibraryUploads::kStatusPath),
            QLatin1String(LibraryUploads::kChunkPath), QLatin1String(LibraryUploads::kKey),
            Json::parse(R"({"id":"0123456789abcdef0123456789abcdef","path":"/x","name":"a","size":5,)"
                        R"("folder_id":null,"destination":"My files","document":null,"finalizing":false})")};
}

// Bytes that differ from chunk to chunk, so a part sent twice or out of place shows.
QByteArray patterned(int64_t size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 1000003) & 0xff);
    return bytes;
}

NamedFile memoryFile(int64_t size, const QString &name = QStringLiteral("notes.bin")) {
    return NamedFile::fromData(patterned(size), name);
}

QList<int64_t> chunkIndexes(const FakeWorkspaceServer &server, const QString &chunkPath) {
    QList<int64_t> indexes;
    for (const auto &request : server.requests("POST", chunkPath)) {
        indexes << request.queryItem(QStringLiteral("index")).toLongLong();
    }
    return indexes;
}

const FileLibrary::Who kAda = [](const FakeRequest &) {
    return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
};

void plug(Use use) {
    if (use != Use::Library) return;
    static const bool plugged = (session::plugByDefault(LibraryUploads::store()), true);
    (void)plugged;
}

// The workspace side of a use: its upload routes, and what they received.
struct UseServer {
    explicit UseServer(Use use) : use(use) {
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        library.addPerson({7, QStringLiteral("Ada"), QStringLiteral("ada@example.test")});
        folder = library.addFolder(QStringLiteral("Reports"), std::nullopt, 7);
        install();
    }
    void install() {
        if (use == Use::Chat) chat.install(server);
        else library.install(server, kAda);
    }
    // The store of chunks the routes keep.
    ChatUploadStore &parts() { return use == Use::Chat ? chat : library.parts; }
    int finishes(const QString &uploadId) const {
        return use == Use::Chat ? chat.finishes(uploadId) : library.finishedUploads;
    }

    Use use;
    FakeWorkspaceServer server;
    ChatUploadStore chat;
    FileLibrary library;
    int64_t folder = 0;
};

// Adds files to a queue of either use: a chat's conversation 4, the library's folder.
QCoro::Task<> addTo(ResumableUploadQueue &queue, QList<NamedFile> files, int64_t folder) {
    if (auto *chat = qobject_cast<UploadQueue *>(&queue)) return chat->add(std::move(files), 4);
    auto *library = qobject_cast<LibraryUploads *>(&queue);
    if (!library) throw std::logic_error("a queue of no known use");
    return library->add(std::move(files), folder, QStringLiteral("Reports"));
}

// Whether a job reached its end: the library keeps it with its document, the chat hands its
// attachment to the draft and drops it.
bool landed(const ResumableUploadQueue &queue, const ResumableUploadQueue::Queued &job) {
    if (!job->finished()) return false;
    return qobject_cast<const LibraryUploads *>(&queue) || !queue.queued().contains(job);
}

// A store whose reads can be made to fail.
class FlakyStore final : public Store {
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

// A signed-in account (user 7) with the real queue of one use (the outboxes are doubles).
struct QueueFixture : UseServer {
    FakeClock clock;
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
    std::shared_ptr<QStringList> hooks = std::make_shared<QStringList>();
    std::unique_ptr<Session> session;
    UseTraits traits;

    explicit QueueFixture(Use use) : UseServer(use), traits(traitsOf(use)) {
        plug(use);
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
        session = std::make_unique<Session>(std::move(client), session_testing::defaultMe(), store,
                                            SessionOptions{.clock = &clock, .plugs = std::move(plugs)});
    }
    ~QueueFixture() {
        if (session && !session->isClosed()) wait(session->close());
        // Requests held open end now.
        server.dropConnections();
    }

    // The account's own queue.
    ResumableUploadQueue &queue() {
        if (use == Use::Chat) return UploadQueue::of(*session);
        return LibraryUploads::of(*session);
    }
    // A queue of its own on the session, restoring from the store as it is now; the chat's hands
    // its attachments to nobody.
    std::unique_ptr<ResumableUploadQueue> another() {
        if (use == Use::Library) return std::make_unique<LibraryUploads>(*session);
        return std::make_unique<UploadQueue>(*session, [](Session &, int64_t, std::optional<int64_t>, Json) {
            return async::done();
        });
    }
    QCoro::Task<> add(ResumableUploadQueue &to, QList<NamedFile> files) { return addTo(to, std::move(files), folder); }
    QString key() const { return session->keyPrefix() + traits.key; }
    Json stored() const {
        const auto text = store->inner.value(key());
        return text ? json::decode(json::fromQString(*text)).value_or(Json("unreadable")) : Json();
    }
};

} // namespace

class ResumableUploadQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pausingStopsAfterTheCurrentChunk_data() { addUses(); }
    // Paused while the chunk of index 1 is on its way: that chunk completes, then the job stops;
    // resuming asks the workspace again and sends only the rest.
    void pausingStopsAfterTheCurrentChunk() {
        QFETCH(int, use);
        QueueFixture f{Use(use)};
        const int64_t chunk = f.traits.chunkBytes;
        const int64_t size = 3 * chunk + 1;
        ResumableUploadQueue &queue = f.queue();
        ResumableUploadQueue::Queued job;
        connect(&f.server, &FakeWorkspaceServer::requestReceived, &f.server, [&] {
            const FakeRequest last = f.server.requests().last();
            if (job || last.path != f.traits.chunkPath || last.queryItem(QStringLiteral("index")) != u"1") return;
            job = queue.queued().first();
            async::spawn(queue.pause(job)); // paused at once, saved later
        });
        wait(f.add(queue, {memoryFile(size)}));
        QTRY_VERIFY_WITH_TIMEOUT(job && !job->running, 20000); // two chunks sent first: slow when the machine is busy
        QCOMPARE(chunkIndexes(f.server, f.traits.chunkPath), (QList<int64_t>{0, 1}));
        QCOMPARE(job->phase, UploadPhase::paused);
        QVERIFY(job->error.isEmpty());
        QCOMPARE(job->uploaded, 2 * chunk);

        wait(queue.resume(job));
        QTRY_VERIFY(landed(queue, job));
        QCOMPARE(chunkIndexes(f.server, f.traits.chunkPath), (QList<int64_t>{0, 1, 2, 3}));
        QCOMPARE(f.server.requests("GET", f.traits.statusPath).size(), 2);
        QCOMPARE(f.finishes(job->id), 1);
        if (Use(use) == Use::Chat) QCOMPARE(f.chat.bytes(job->id), patterned(size));
    }

    // What cannot be read is never written over: a bad entry costs only itself and is written back
    // as it was; a value that is no list at all is set aside before the first save.
    void unreadableStoredJobsAreKept_data() {
        QTest::addColumn<int>("use");
        QTest::addColumn<QString>("stored"); // %1: an entry of the use that reads back
        QTest::addColumn<int>("restored");
        QTest::addColumn<bool>("setAside");
        for (const Use use : {Use::Chat, Use::Library}) {
            const QString good = QString::fromStdString(traitsOf(use).goodEntry.dump());
            const char *name = use == Use::Chat ? "chat" : "library";
            const auto row = [&](const char *what, const QString &stored, int restored, bool setAside) {
                QTest::addRow("%s: %s", name, what) << int(use) << stored.arg(good) << restored << setAside;
            };
            if (use == Use::Chat) {
                row("a parent that is text", QStringLiteral(R"([%1,{"id":"fedcba9876543210fedcba9876543210","parent":"4"}])"), 1, false);
                row("a duration that is a real number",
                    QStringLiteral(R"([{"id":"fedcba9876543210fedcba9876543210","duration":1.5},%1])"), 1, false);
            } else {
                row("a folder id that is text",
                    QStringLiteral(R"([%1,{"id":"fedcba9876543210fedcba9876543210","folder_id":"4"}])"), 1, false);
            }
            row("an id that is not an upload id", QStringLiteral(R"([%1,{"id":"../../etc/passwd"}])"), 1, false);
            row("an entry that is not a map", QStringLiteral(R"([7,%1])"), 1, false);
            row("not JSON", QStringLiteral("[{\"id\":"), 0, true);
            row("not a list", QStringLiteral(R"({"id":"x"})"), 0, true);
        }
    }
    void unreadableStoredJobsAreKept() {
        QFETCH(int, use);
        QFETCH(QString, stored);
        QFETCH(int, restored);
        QFETCH(bool, setAside);
        QueueFixture f{Use(use)};
        f.store->inner.values[f.key()] = stored;
        f.server.route("GET", f.traits.statusPath, FakeReply::hold());
        const auto queue = f.another();
        wait(queue->restored());
        QCOMPARE(queue->queued().size(), restored);
        QCOMPARE(queue->error(), QStringLiteral("Pending uploads could not be restored."));

        wait(f.add(*queue, {memoryFile(10)}));
        const Json saved = f.stored();
        QCOMPARE(saved.size(), size_t(restored + 1 + (setAside ? 0 : 1)));
        if (setAside) {
            QStringList aside;
            for (const auto &[name, value] : f.store->inner.values) {
                if (name.startsWith(f.key() + QStringLiteral("-unreadable:"))) aside << value;
            }
            QCOMPARE(aside, QStringList{stored});
        } else {
            // The bad entry is written back exactly as it was read.
            const Json original = *json::decode(json::fromQString(stored));
            const Json &bad = json::same(original[0], f.traits.goodEntry) ? original[1] : original[0];
            bool kept = false;
            for (const Json &entry : saved) kept = kept || json::same(entry, bad);
            QVERIFY(kept);
        }
        wait(queue->close());
    }

    void aFailedReadIsTriedAgainByTheNextAdd_data() { addUses(); }
    // A stored list the device could not read is never written over, and the next add reads it
    // again: while that fails the new jobs still run and the user hears of it once; once it works,
    // the stored jobs come back before the new ones and everything is saved.
    void aFailedReadIsTriedAgainByTheNextAdd() {
        QFETCH(int, use);
        QueueFixture f{Use(use)};
        // Runs start and wait: what is queued stays queued.
        f.server.route("GET", f.traits.statusPath, FakeReply::hold());
        Json earlier = f.traits.goodEntry;
        earlier["name"] = "earlier.txt";
        const QString stored = json::toQString(json::dump(Json::array({earlier})));
        f.store->inner.values[f.key()] = stored;
        f.store->failReads = true;
        const auto queue = f.another();
        QSignalSpy notices(queue.get(), &ResumableUploadQueue::notice);
        wait(queue->restored());
        QVERIFY(queue->queued().isEmpty());
        QCOMPARE(queue->error(), QStringLiteral("Pending uploads could not be restored."));

        wait(f.add(*queue, {memoryFile(10, QStringLiteral("one.txt"))}));
        wait(f.add(*queue, {memoryFile(10, QStringLiteral("two.txt"))}));
        QCOMPARE(queue->queued().size(), 2);
        QTRY_VERIFY(queue->queued()[0]->running && queue->queued()[1]->running);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("Pending uploads could not be restored."));
        QCOMPARE(*f.store->inner.value(f.key()), stored);

        f.store->failReads = false;
        wait(f.add(*queue, {memoryFile(10, QStringLiteral("three.txt"))}));
        QStringList names;
        for (const auto &job : queue->queued()) names << job->name;
        QCOMPARE(names, (QStringList{"earlier.txt", "one.txt", "two.txt", "three.txt"}));
        QVERIFY(queue->error().isEmpty());
        wait(queue->close());
        names.clear();
        for (const Json &entry : f.stored()) names << JsonValues(entry).text("name");
        QCOMPARE(names, (QStringList{"earlier.txt", "one.txt", "two.txt", "three.txt"}));
        QCOMPARE(notices.size(), 1);
    }

    void killedMidUploadResumesFromTheServer_data() { addUses(); }
    // SIGKILL in the middle of the second chunk: the next start brings the job back paused, and
    // resuming sends the rest once and finishes once, to where it was meant to go; once more, and
    // nothing is left to do.
    void killedMidUploadResumesFromTheServer() {
        QFETCH(int, use);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(QStringLiteral("preferences.sqlite3"));
        UseServer workspace{Use(use)};
        const UseTraits traits = traitsOf(Use(use));
        const int64_t size = 2 * traits.chunkBytes + 5;
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), FakeReply::json(session_testing::defaultMe()));
        // The second chunk is held until the child is killed.
        workspace.server.route("POST", traits.chunkPath, [&workspace](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("index")) == u"1") return FakeReply::hold();
            return workspace.parts().chunk(request);
        });

        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCrashUse), QString::number(use));
        environment.insert(QString::fromLatin1(kCrashStore), storePath);
        environment.insert(QString::fromLatin1(kCrashHome), dir.path());
        environment.insert(QString::fromLatin1(kCrashServer),
                           workspace.server.baseUrl() + QStringLiteral("#") + QString::number(workspace.folder));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("resumable_upload_queue_test"), QStringLiteral("crashChild")});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(chunkIndexes(workspace.server, traits.chunkPath), (QList<int64_t>{0, 1}), 60'000);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        workspace.server.dropConnections();
        workspace.install();

        // The same device starts again: the child's home holds the copy.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir.path().toUtf8());
        const auto restoreHome = qScopeGuard([home] { qputenv("HOME", home); });
        plug(Use(use));
        auto store = wait(PreferencesStore::open(storePath));
        const auto open = [&](FakeClock &clock) {
            auto client = std::make_unique<ApiClient>(workspace.server.baseUrl(), QStringLiteral("device-token"),
                                                      ApiClientOptions{.clock = &clock});
            return std::make_unique<Session>(std::move(client), session_testing::defaultMe(), store,
                                             SessionOptions{.clock = &clock});
        };
        const auto queueOf = [&](Session &session) -> ResumableUploadQueue & {
            if (Use(use) == Use::Chat) return UploadQueue::of(session);
            return LibraryUploads::of(session);
        };
        FakeClock clock;
        {
            const auto session = open(clock);
            ResumableUploadQueue &queue = queueOf(*session);
            wait(queue.restored());
            QCOMPARE(queue.queued().size(), 1);
            const auto job = queue.queued().first();
            QCOMPARE(job->phase, UploadPhase::paused);
            QVERIFY(!job->source);
            wait(queue.resume(job));
            QTRY_VERIFY_WITH_TIMEOUT(landed(queue, job), 30'000);
            QCOMPARE(chunkIndexes(workspace.server, traits.chunkPath), (QList<int64_t>{0, 1, 1, 2}));
            QCOMPARE(workspace.finishes(job->id), 1);
            if (Use(use) == Use::Chat) {
                QCOMPARE(workspace.chat.bytes(job->id), patterned(size));
                ChatDraft *draft = DraftStore::of(*session).forChat(4);
                wait(draft->restored());
                QCOMPARE(draft->attachments().size(), 1u);
            } else {
                const auto upload = std::static_pointer_cast<LibraryUpload>(job);
                QCOMPARE(upload->destination, QStringLiteral("Reports"));
                const auto *made = workspace.library.document(JsonValues(*upload->document).number("id"));
                QCOMPARE(made->parent, std::optional<int64_t>(workspace.folder));
                QCOMPARE(made->size, size);
            }
            wait(session->close());
            QVERIFY(!QFile::exists(job->path));
        }
        // And once more: nothing runs again.
        const auto again = open(clock);
        ResumableUploadQueue &queue = queueOf(*again);
        wait(queue.restored());
        for (const auto &job : queue.queued()) {
            wait(queue.resume(job));
            QVERIFY(!job->running);
        }
        QCOMPARE(chunkIndexes(workspace.server, traits.chunkPath).size(), 4);
        if (Use(use) == Use::Chat) {
            QVERIFY(queue.queued().isEmpty());
            ChatDraft *draft = DraftStore::of(*again).forChat(4);
            wait(draft->restored());
            QCOMPARE(draft->attachments().size(), 1u);
        }
        wait(again->close());
    }

    // Runs only as the child process of killedMidUploadResumesFromTheServer.
    void crashChild() {
        const QString storePath = qEnvironmentVariable(kCrashStore);
        if (storePath.isEmpty()) QSKIP("the child process of killedMidUploadResumesFromTheServer");
        qputenv("HOME", qgetenv(kCrashHome));
        const Use use = Use(qEnvironmentVariableIntValue(kCrashUse));
        const QStringList server = qEnvironmentVariable(kCrashServer).split(QLatin1Char('#'));
        plug(use);
        auto store = wait(PreferencesStore::open(storePath));
        FakeClock clock;
        auto client =
            std::make_unique<ApiClient>(server[0], QStringLiteral("device-token"), ApiClientOptions{.clock = &clock});
        Session session(std::move(client), session_testing::defaultMe(), store, SessionOptions{.clock = &clock});
        ResumableUploadQueue &queue =
            use == Use::Chat ? static_cast<ResumableUploadQueue &>(UploadQueue::of(session)) : LibraryUploads::of(session);
        wait(addTo(queue, {memoryFile(2 * traitsOf(use).chunkBytes + 5)}, server[1].toLongLong()));
        QTest::qWait(60'000); // a child process: uploads until the parent kills it
        QFAIL("the upload ended although the server held a chunk");
    }
};

ORVEL_TEST(ResumableUploadQueueTest)

#include "resumable_upload_queue_test.moc"
