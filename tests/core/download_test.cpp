/*
 * Drives the download loop over real Qt networking against a fake server, then the on-disk target
 * that stages and saves the result. In the network tests a Fixture answers request number n with
 * script entry n and falls back to a correct ranged file, so a test scripts only the replies that
 * go wrong. Received bytes land in a memory target, while progress reports and the server's
 * request log show how the loop got there. The disk tests skip the network and replace the
 * process-wide save chooser, which they must unset again because it can refer to a test's locals.
 */
#include "core/base/async.h"
#include "core/files/download.h"
#include "core/files/download_target_io.h"
#include "fake_workspace_server.h"
#include "media_routes.h"
#include "test_registry.h"
#include "wait.h"
#include "memory_download_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Since 13 * i mod 26 is 0 for even i and 13 for odd i, the bytes alternate between 'a' and 'n'.
// The same size gives the same body, so two calls can be compared byte for byte.
QByteArray fileBody(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char('a' + (i * 13) % 26);
    return bytes;
}

// A stall the tests wait out quickly.
const download::Limits kQuickStall{.head = std::chrono::seconds(5), .idle = std::chrono::milliseconds(300)};

// The same call as in dropped below. cutWith tells the two apart by function address, so they must
// stay two separate functions.
FakeReply held(QByteArray body) { return FakeReply::holdMidBody(std::move(body)); }
// Held as well; the fixture closes the connection shortly after (see cutWith).
FakeReply dropped(QByteArray body) { return FakeReply::holdMidBody(std::move(body)); }

// One file on a fake server whose answers a test scripts request by request; requests beyond the
// script get the ranged file.
struct Fixture {
    using Step = std::function<FakeReply(const FakeRequest &)>;

    // The route captures this, and so do the steps made by cutWith, so a Fixture must stay where
    // it was built: don't copy or move it once a request can arrive.
    Fixture() {
        server.route("GET", "/files/report.bin", [this](const FakeRequest &request) {
            // Counted before the script is consulted, so requests past its end count as well and a
            // script entry is used once at most.
            const int index = served++;
            if (index < script.size()) return script[index](request);
            return media_routes::rangedFile(request, body, options);
        });
    }

    QUrl address() const { return QUrl(server.url(QStringLiteral("/files/report.bin"))); }

    // The task reports into this fixture, so the fixture must outlive it. A second run continues
    // with the same target, script position and report list.
    QCoro::Task<> run(download::Headers headers = {}, download::Limits limits = {}) {
        return download::downloadTo(&http, address(), target, cancellation, std::move(headers),
                                    [this](const DownloadProgress &progress) { reports.append(progress); }, nullptr,
                                    limits);
    }
    // The message of the DownloadFailure the run ends with, with its status (-1 when none).
    std::pair<QString, int> failure(download::Headers headers = {}, download::Limits limits = {}) {
        // Only a DownloadFailure becomes a result. Another exception type leaves through the test,
        // so a cancellation is not mistaken for a failed transfer.
        try {
            wait(run(std::move(headers), limits));
        } catch (const DownloadFailure &error) {
            return {error.message(), error.status().value_or(-1)};
        }
        // A run that succeeds gives a pair no test expects, so the comparison fails with readable
        // text instead of passing by accident.
        return {QStringLiteral("<no failure>"), 0};
    }
    // The half of the body that a cut reply sends, as a ranged file would send it whole. A cut
    // connection closes in order once the half has gone out, so that exactly that half arrives.
    Step cutWith(FakeReply (*cut)(QByteArray)) {
        return [this, cut](const FakeRequest &request) {
            // The close comes 150 ms after the request, well inside the 300 ms idle limit of
            // kQuickStall. The client therefore sees a closed connection and not a stall. The
            // server is the timer's context object, so the call is dropped if the server is
            // destroyed first.
            if (cut == &dropped) {
                QTimer::singleShot(std::chrono::milliseconds(150), &server, &FakeWorkspaceServer::dropConnections);
            }
            // The status and headers of the full answer are put on the cut one, so the client is
            // promised more than it gets. A first request is promised 200,000 bytes and receives
            // 100,000; a resume from 100,000 is promised the other 100,000 and receives 50,000,
            // stopping at 150,000.
            FakeReply whole = media_routes::rangedFile(request, body, options);
            FakeReply reply = cut(whole.body);
            reply.status = whole.status;
            reply.headers = whole.headers;
            return reply;
        };
    }

    FakeWorkspaceServer server;
    QNetworkAccessManager http;
    // The offsets in the tests follow from this size: half of it is the 100,000 at which a first
    // cut reply stops. Change it and the Range values, Content-Range rows and progress checks must
    // change too.
    QByteArray body = fileBody(200'000);
    // A strong etag by default, which lets a cut transfer resume. Tests about weak or absent
    // validators replace the options before they run.
    media_routes::RangedFileOptions options{.etag = "\"v1\""};
    QList<Step> script;
    int served = 0;
    // Shared with the running download, which receives its own pointer; the test reads bytes and
    // resets from it afterwards.
    std::shared_ptr<MemoryDownloadTarget> target = std::make_shared<MemoryDownloadTarget>();
    DownloadCancellation cancellation;
    QList<DownloadProgress> reports;
};


} // namespace

// Qt Test runs the private slots one by one and calls a slot once for each row of the slot with
// the same name plus _data. State kept in a Fixture therefore does not carry over between rows,
// but the save chooser does.
class DownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progressFraction_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total"); // -1: none
        QTest::addColumn<double>("fraction"); // -1: none
        QTest::newRow("half") << qint64(50) << qint64(100) << 0.5;
        // More bytes than announced are capped at 1.0 and do not give 1.5.
        QTest::newRow("beyond the total") << qint64(150) << qint64(100) << 1.0;
        QTest::newRow("no total") << qint64(50) << qint64(-1) << -1.0;
        // A total of zero has no fraction, as 0 / 0 has no value; it is treated like an unknown
        // total.
        QTest::newRow("zero total") << qint64(0) << qint64(0) << -1.0;
    }
    void progressFraction() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        // Only a negative total turns into nullopt. Zero is passed on as a real total, so the zero
        // row tests fraction() and not this conversion.
        const DownloadProgress progress{received, total < 0 ? std::nullopt : std::optional<int64_t>(total)};
        QCOMPARE(progress.fraction().value_or(-1.0), fraction);
    }

    void wholeFileInOneAttempt() {
        Fixture fixture;
        wait(fixture.run());
        QCOMPARE(fixture.target->bytes, fixture.body);
        QCOMPARE(fixture.server.requests().size(), 1);
        const FakeRequest request = fixture.server.requests().constFirst();
        // With a compressed body the bytes counted on the wire would not be offsets in the file,
        // and both progress and a later Range request depend on file offsets.
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QVERIFY(!request.hasHeader("Range"));
        // At least three: the start with no known size, the size once the headers are in, and the
        // end. How many come in between depends on how the network splits the body, so only the
        // first two and the last are pinned.
        QVERIFY(fixture.reports.size() >= 3);
        QCOMPARE(fixture.reports[0], (DownloadProgress{0, std::nullopt}));
        QCOMPARE(fixture.reports[1], (DownloadProgress{0, 200'000}));
        QCOMPARE(fixture.reports.constLast(), (DownloadProgress{200'000, 200'000}));
    }

    // An interrupted transfer resumes from the last byte with the validator; what decides the
    // validator is the server's headers. The interruption is a body that stops (a stall), or a
    // connection closed in the middle of the body.
    void resumesAfterAnInterruption_data() {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("ifRange");
        QTest::addColumn<bool>("closed");
        const QByteArray modified("Tue, 15 Dec 2026 01:00:00 GMT");
        QTest::newRow("strong etag, stalled") << QByteArray("\"v1\"") << QByteArray() << QByteArray("\"v1\"") << false;
        // If-Range needs a strong validator, which a weak etag is not, so the Last-Modified value
        // is expected in its place.
        QTest::newRow("weak etag, last-modified, stalled") << QByteArray("W/\"v1\"") << modified << modified << false;
        QTest::newRow("strong etag, connection closed") << QByteArray("\"v1\"") << QByteArray() << QByteArray("\"v1\"") << true;
    }
    void resumesAfterAnInterruption() {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, ifRange);
        QFETCH(bool, closed);
        Fixture fixture;
        fixture.options = {.etag = etag, .lastModified = lastModified};
        // Only the first answer is cut. The second request finds the script used up and gets the
        // ranged file, which completes the body.
        fixture.script = {fixture.cutWith(closed ? dropped : held)};
        wait(fixture.run({}, kQuickStall));
        QCOMPARE(fixture.target->bytes, fixture.body);
        // No reset means the first 100,000 bytes were kept and the rest appended, not fetched
        // again.
        QCOMPARE(fixture.target->resets, 0);
        const FakeRequest last = fixture.server.requests().constLast();
        // Offsets count from zero, so after 100,000 bytes the next one wanted is number 100000;
        // the range is left open to run to the end.
        QCOMPARE(last.header("Range"), QByteArray("bytes=100000-"));
        QCOMPARE(last.header("If-Range"), ifRange);
        // The resumed attempt starts where the first one stopped, with the full size.
        QVERIFY(fixture.reports.contains(DownloadProgress{100'000, 200'000}));
        // Lets go of connections a held reply may have left open on the server.
        fixture.server.dropConnections();
    }

    void changedFileRestartsFromZeroOn200() {
        Fixture fixture;
        // The second step passes an empty request to rangedFile. The client's Range header is
        // thereby ignored and the answer is the whole file with status 200 under a new etag, as a
        // server answers when If-Range no longer matches.
        fixture.script = {fixture.cutWith(held), [&fixture](const FakeRequest &) {
                              return media_routes::rangedFile(FakeRequest{}, fixture.body, {.etag = "\"v2\""});
                          }};
        wait(fixture.run({}, kQuickStall));
        QCOMPARE(fixture.target->bytes, fixture.body);
        // The 100,000 bytes of the old version must go before the new body is written; without the
        // one reset the target would hold 300,000 bytes.
        QCOMPARE(fixture.target->resets, 1);
        QVERIFY(fixture.reports.contains(DownloadProgress{0, 200'000}));
        fixture.server.dropConnections();
    }

    void mismatchedRangeIsAChangedFile_data() {
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("etag");
        // The resume asks for byte 100000 onwards of 200,000, so the one fitting answer is bytes
        // 100000-199999/200000. Each row breaks a single part of that or of the etag. Here the
        // answer starts one byte early and would repeat a byte already written.
        QTest::newRow("another start") << QByteArray("bytes 99999-199999/200000") << QByteArray("\"v1\"");
        QTest::newRow("not to the end") << QByteArray("bytes 100000-150000/200000") << QByteArray("\"v1\"");
        // Consistent in itself, since it runs to the last byte of a 199,999 byte file, but that is
        // not the size the first answer gave.
        QTest::newRow("another size") << QByteArray("bytes 100000-199998/199999") << QByteArray("\"v1\"");
        QTest::newRow("another etag") << QByteArray("bytes 100000-199999/200000") << QByteArray("\"v2\"");
        // An empty value here means that the header is not sent at all.
        QTest::newRow("no content-range") << QByteArray() << QByteArray("\"v1\"");
    }
    void mismatchedRangeIsAChangedFile() {
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, etag);
        Fixture fixture;
        fixture.script = {fixture.cutWith(held), [&](const FakeRequest &) {
                              // The body is the correct second half in every row, so nothing but
                              // the headers can give the mismatch away.
                              FakeReply reply = FakeReply::text(fixture.body.mid(100'000), 206, "application/octet-stream");
                              reply.headers.emplaceBack("ETag", etag);
                              if (!contentRange.isEmpty()) reply.headers.emplaceBack("Content-Range", contentRange);
                              return reply;
                          }};
        // The reply had status 206, yet the failure carries none: the fault lies in what the range
        // describes and not in the status.
        QCOMPARE(fixture.failure({}, kQuickStall), std::make_pair(download::changedMessage(), -1));
        fixture.server.dropConnections();
    }

    // Partial data without a validator is neither resumed nor restarted; nothing received yet is
    // simply tried again.
    void partialDataNeedsAValidator() {
        Fixture fixture;
        // A weak etag and no Last-Modified leave nothing to send as If-Range.
        fixture.options = {.etag = "W/\"v1\""};
        fixture.script = {fixture.cutWith(held)};
        QCOMPARE(fixture.failure({}, kQuickStall), std::make_pair(download::stalledMessage(), -1));
        // One request shows that the run ended at the stall, with neither a resume nor a fresh
        // start.
        QCOMPARE(fixture.server.requests().size(), 1);
        fixture.server.dropConnections();

        Fixture early;
        early.options = {.etag = "W/\"v1\""};
        early.script = {[](const FakeRequest &) { return FakeReply::hold(); }};
        // The first reply never gets as far as its headers, so the short head limit ends it. No
        // byte has arrived, nothing can be mixed up, and the second attempt may run without a
        // validator.
        wait(early.run({}, {.head = std::chrono::milliseconds(300), .idle = std::chrono::seconds(5)}));
        QCOMPARE(early.target->bytes, early.body);
        early.server.dropConnections();
    }

    void connectionsThatKeepFailingAreAnInterruption() {
        Fixture refused;
        // Takes the place of the scripted route that the Fixture set up, so its script and counter
        // play no part here.
        refused.server.route("GET", "/files/report.bin", FakeReply::drop());
        QCOMPARE(refused.failure(), std::make_pair(download::interruptedMessage(), -1));

        // Every attempt closes in the middle of the body: resumed each time, then given up.
        Fixture cut;
        // Each cut delivers half of what is left, so the target would grow to 100,000, 150,000,
        // 175,000, 187,500, 193,750 and at most 196,875 bytes. The script must be at least as long
        // as the number of attempts, or the next request would get the full remainder and the
        // download would succeed.
        cut.script = {cut.cutWith(dropped), cut.cutWith(dropped), cut.cutWith(dropped), cut.cutWith(dropped),
                      cut.cutWith(dropped), cut.cutWith(dropped)};
        QCOMPARE(cut.failure(), std::make_pair(download::interruptedMessage(), -1));
        QVERIFY(cut.target->bytes.size() < cut.body.size());
    }

    void stalledBodyTimesOut() {
        Fixture fixture;
        fixture.script = {fixture.cutWith(held), fixture.cutWith(held), fixture.cutWith(held)};
        // The head limit is long, so only the 300 ms of silence in the body can end an attempt
        // this soon.
        download::Limits limits{.head = 5s, .idle = 300ms};
        QCOMPARE(fixture.failure({}, limits), std::make_pair(download::stalledMessage(), -1));
        // Each stalled attempt resumed where the previous one stopped.
        const auto requests = fixture.server.requests();
        // Three stalled attempts end the run even though each brought new bytes. A fourth request
        // would have found the script empty and completed the file.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].header("Range"), QByteArray("bytes=100000-"));
        QCOMPARE(requests[2].header("Range"), QByteArray("bytes=150000-"));
        fixture.server.dropConnections();
    }

    void stalledHeadThenRecovers() {
        Fixture fixture;
        fixture.script = {[](const FakeRequest &) { return FakeReply::hold(); }};
        // The limits the other way round: a reply that never starts is ended by the head limit,
        // while a slow body would have five seconds.
        download::Limits limits{.head = 300ms, .idle = 5s};
        wait(fixture.run({}, limits));
        QCOMPARE(fixture.target->bytes, fixture.body);
        fixture.server.dropConnections();
    }

    void statusFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString gone = QStringLiteral("This download is no longer available. Reopen the file and try again.");
        const QString server = QStringLiteral("The server could not download this file. Please retry.");
        QTest::newRow("401") << 401 << gone;
        QTest::newRow("403") << 403 << gone;
        QTest::newRow("404") << 404 << QStringLiteral("This file is no longer available.");
        QTest::newRow("500") << 500 << server;
        QTest::newRow("503") << 503 << server;
        // The first attempt sends no Range header, so a partial answer cannot be taken as the file
        // and is reported like a server error.
        QTest::newRow("206 to a first attempt") << 206 << server;
    }
    void statusFailures() {
        QFETCH(int, status);
        QFETCH(QString, message);
        Fixture fixture;
        fixture.script = {[status](const FakeRequest &) { return FakeReply::text("nope", status); }};
        // A status the server did answer with is kept in the failure, unlike the -1 of stalls and
        // broken connections, and it is final: the single request below rules out a retry, also
        // for 500 and 503.
        QCOMPARE(fixture.failure(), std::make_pair(message, status));
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    // A bearer token never follows a redirect, to another host or not; a plain address follows.
    void redirectsAndTheToken() {
        FakeWorkspaceServer elsewhere;
        const QByteArray body = fileBody(5000);
        elsewhere.route("GET", "/copy.bin", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"e\""});
        });
        Fixture fixture;
        const QString target = elsewhere.url(QStringLiteral("/copy.bin"));
        // One redirect for each of the two runs below. The run with the token must use up just the
        // first, so a retry there would shift the script.
        fixture.script = {[target](const FakeRequest &) { return FakeReply::redirect(target); },
                          [target](const FakeRequest &) { return FakeReply::redirect(target); }};
        // With the header present the redirect itself is the failure, reported with its own status
        // 302, and the other server is never contacted.
        QCOMPARE(fixture.failure({{"Authorization", "Bearer secret"}}),
                 std::make_pair(download::statusMessage(302), 302));
        QVERIFY(elsewhere.requests().isEmpty());

        // The same fixture again, now without headers. The refused run wrote nothing to the
        // target, so it holds exactly the 5,000 redirected bytes.
        wait(fixture.run());
        QCOMPARE(fixture.target->bytes, body);
        QCOMPARE(elsewhere.requests().size(), 1);
        QVERIFY(!elsewhere.requests().constFirst().hasHeader("Authorization"));
    }

    void cancellingWins() {
        Fixture fixture;
        fixture.script = {[](const FakeRequest &) { return FakeReply::hold(); }};
        auto running = fixture.run();
        // Cancels while the client still waits for the headers; the default limits are in force,
        // and the exception must be DownloadCancelled and not a stall.
        QTimer::singleShot(100ms, [&fixture] { fixture.cancellation.cancel(); });
        QVERIFY_THROWS_EXCEPTION(DownloadCancelled, wait(std::move(running)));

        Fixture midBody;
        midBody.script = {midBody.cutWith(held)};
        auto reading = midBody.run();
        // By 200 ms the first half has had time to arrive, so this cancels a read that waits for
        // more of the body.
        QTimer::singleShot(200ms, [&midBody] { midBody.cancellation.cancel(); });
        QVERIFY_THROWS_EXCEPTION(DownloadCancelled, wait(std::move(reading)));
        fixture.server.dropConnections();
        midBody.server.dropConnections();
    }

    void fileNamesStayInTheirFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("separators and wildcards") << QStringLiteral("a/b:c?.pdf") << QStringLiteral("a_b_c_.pdf");
        // Only the separators are replaced and the dots stay: without a slash the result is a
        // single odd name and no longer a path.
        QTest::newRow("climbing") << QStringLiteral("../../etc/passwd") << QStringLiteral(".._.._etc_passwd");
        // The colon and the backslash after it each become an underscore, hence the two in a row.
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\x.txt") << QStringLiteral("C__Users_x.txt");
        QTest::newRow("control and quote") << QStringLiteral("a\nb\"c|d<e>f*") << QStringLiteral("a_b_c_d_e_f_");
        QTest::newRow("empty") << QString() << QStringLiteral("Attachment");
        // A lone dot and two dots name directories, so they get the fallback name just as an empty
        // name does. Three dots are an ordinary file name.
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("Attachment");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("Attachment");
        QTest::newRow("three dots stay") << QStringLiteral("...") << QStringLiteral("...");
    }
    void fileNamesStayInTheirFolder() {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QCOMPARE(download_target_io::sanitizeFileName(name), saved);

        auto target = wait(download_target_io::createDownloadTarget());
        QVERIFY(QFileInfo(target->folder()).fileName().startsWith(QLatin1String("orvel-download-")));
        wait(target->write("hello"));
        QString offered;
        // The chooser is shared by all targets and this one writes to a local variable, so it has
        // to be unset before the test returns.
        download_target_io::setSaveChooser([&offered](QString suggested) -> QCoro::Task<std::optional<QString>> {
            offered = suggested;
            co_return std::nullopt;
        });
        // Declining the dialog makes save return false without an error, and the name offered is
        // already the sanitized one.
        QCOMPARE(wait(target->save(name, QStringLiteral("application/pdf"))), false);
        QCOMPARE(offered, saved);
        // Compares the parent folder, which would differ if the name had led the staged file out
        // of the target's own folder.
        QCOMPARE(QFileInfo(target->filePath()).absolutePath(), QFileInfo(target->folder()).absoluteFilePath());
        wait(target->dispose());
        QVERIFY(!QDir(target->folder()).exists());
        download_target_io::setSaveChooser({});
    }

    void diskTargetWritesResetsAndCopies() {
        QTemporaryDir chosen;
        auto target = wait(download_target_io::createDownloadTarget());
        wait(target->write("stale"));
        // Throws away what was written so far; the two writes that follow append to each other,
        // giving "fresh bytes" with nothing of "stale" left.
        wait(target->reset());
        wait(target->write("fresh "));
        wait(target->write("bytes"));
        const QString destination = chosen.filePath(QStringLiteral("kept.txt"));
        download_target_io::setSaveChooser([destination](QString) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> chosen = destination; // a copy: co_return moves from what it is given
            co_return chosen;
        });
        QVERIFY(wait(target->save(QStringLiteral("notes.txt"), QString())));
        QFile kept(destination);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("fresh bytes"));
        wait(target->dispose());
        // dispose removes the temporary folder, while the saved file lies outside it and must
        // remain.
        QVERIFY(!QDir(target->folder()).exists());
        QVERIFY(QFile::exists(destination));
        download_target_io::setSaveChooser({});
    }

    // Pointed into the download's own temporary folder, the save dialog's choice must outlive
    // dispose, which otherwise deletes that folder with everything in it.
    void aFileKeptInTheTemporaryFolderSurvives_data() {
        QTest::addColumn<QString>("choice"); // "staged", "beside" or "linked"
        QTest::newRow("the staged file itself") << QStringLiteral("staged");
        QTest::newRow("another name beside it") << QStringLiteral("beside");
        QTest::newRow("the staged file through a link") << QStringLiteral("linked");
    }
    void aFileKeptInTheTemporaryFolderSurvives() {
        QFETCH(QString, choice);
        QTemporaryDir links;
        auto target = wait(download_target_io::createDownloadTarget());
        const QString folder = target->folder();
        // A kept file makes dispose leave the folder behind, so the test removes it itself. The
        // guard also runs when a failed check returns early, and it holds the path by value
        // because it may run after other locals have changed.
        const auto cleanUp = qScopeGuard([folder] {
            QDir(folder).removeRecursively();
            download_target_io::setSaveChooser({});
        });
        const QString link = links.filePath(QStringLiteral("download"));
        // The link gives the same folder a second spelling. Comparing path texts would not show
        // that a choice made through it is the staged file.
        QVERIFY(QFile::link(folder, link));
        wait(target->write("every byte"));
        DiskDownloadTarget *disk = target.get();
        download_target_io::setSaveChooser([disk, choice, link](QString name) -> QCoro::Task<std::optional<QString>> {
            // Read when the dialog is asked and not earlier, because save gives the staged file
            // its final name first.
            std::optional<QString> chosen = choice == QLatin1String("staged")   ? disk->filePath()
                                            : choice == QLatin1String("beside") ? disk->folder() + QStringLiteral("/copy.txt")
                                                                                : link + QLatin1Char('/') + name;
            co_return chosen;
        });
        QVERIFY(wait(target->save(QStringLiteral("notes.txt"), QString())));
        // The staged and the linked choice end at the same real file, so both are looked for as
        // notes.txt in the folder itself.
        const QString kept = folder + (choice == QLatin1String("beside") ? QStringLiteral("/copy.txt") : QStringLiteral("/notes.txt"));
        wait(target->dispose());
        QFile file(kept);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(kept));
        QCOMPARE(file.readAll(), QByteArray("every byte"));
        // Only what the user kept stays behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(kept).fileName()});
    }

    // Two saves that finish together ask one after the other; declining the first does not block
    // the second.
    void savesAskOneAtATime() {
        QList<async::Completer<std::optional<QString>>> answers;
        QStringList asked;
        // Each question stays open until the test completes its entry in answers, which lets the
        // test look at the state while the first dialog is still up.
        download_target_io::setSaveChooser([&](QString suggested) -> QCoro::Task<std::optional<QString>> {
            asked.append(suggested);
            answers.append(async::Completer<std::optional<QString>>());
            // The future moves into the coroutine's own frame, so a later append to answers cannot
            // disturb it while it is awaited.
            auto answer = answers.constLast().future();
            co_return co_await std::move(answer);
        });
        auto first = wait(download_target_io::createDownloadTarget());
        auto second = wait(download_target_io::createDownloadTarget());
        struct Outcome {
            bool done = false;
            bool kept = false;
        };
        // Owned jointly with the spawned tasks, so a task that ends after a failed check has
        // returned from the test still writes to live memory.
        auto outcomes = std::make_shared<std::array<Outcome, 2>>();
        const auto observe = [](QCoro::Task<bool> task, std::shared_ptr<std::array<Outcome, 2>> outcomes,
                                int index) -> QCoro::Task<> {
            (*outcomes)[index].kept = co_await std::move(task);
            (*outcomes)[index].done = true;
        };
        async::spawn(observe(first->save(QStringLiteral("one.txt"), QString()), outcomes, 0));
        async::spawn(observe(second->save(QStringLiteral("two.txt"), QString()), outcomes, 1));
        QTRY_COMPARE(asked.size(), 1);
        // Gives the second save a chance to ask too early. Only after pending events have run does
        // a single entry show that it really waits.
        drainEvents();
        QCOMPARE(asked, QStringList{QStringLiteral("one.txt")});
        // Declining the first dialog must both end the first save with false and let the second
        // one ask.
        answers[0].complete(std::nullopt);
        QTRY_COMPARE(asked.size(), 2);
        QTRY_VERIFY((*outcomes)[0].done);
        QVERIFY(!(*outcomes)[0].kept);
        answers[1].complete(std::nullopt);
        QTRY_VERIFY((*outcomes)[1].done);
        wait(first->dispose());
        wait(second->dispose());
        download_target_io::setSaveChooser({});
    }
};

// Q_OBJECT in a source file needs the generated moc file included after the class, as done on the
// next line.
ORVEL_TEST(DownloadTest)
#include "download_test.moc"
