// The library upload queue on a signed-in session against the test workspace's file library:
// preflight, 4 MiB chunks and the finish that makes a document; the size limit; the finish's
// uncertain outcomes; a restart; and the one sweep of retained copies that the chat and library
// queues share. What both uses of the queue share is tested once for both in
// resumable_upload_queue_test.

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

NamedFile libraryFile(int64_t size, const QString &name = QStringLiteral("plan.pdf")) {
    return NamedFile::fromData(QByteArray(size, 'p'), name);
}

// A signed-in account (user 7) with the real library upload queue over a file library of its own.
struct LibraryFixture {
    FakeWorkspaceServer server;
    FileLibrary library;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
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
        if (session) testing_support::waitUntilAnswered(session->client().httpClient());
    }

    void open() {
        static const bool plugged = (session::plugByDefault(LibraryUploads::store()), true);
        (void)plugged;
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
        const auto text = store->value(key());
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
        // Three 4 MiB parts through the loopback server: slow under the sanitizer on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(upload->document.has_value(), 30'000);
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
            const QString path = folder + QLatin1Char('/') + resumable_upload_queue::newUploadId();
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
