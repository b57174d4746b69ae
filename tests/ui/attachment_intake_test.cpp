/*
 * Tests how clipboard contents and dropped items become attachments, running each coroutine to
 * completion through wait. The clipboard cases either load the real application clipboard or pass
 * in a Source of two functions, one giving file paths and one giving image bytes. The drop cases
 * pass a Recorder as the access provider, so the order of starts and stops around the caller's
 * action can be compared as a list of strings. Errors are checked by the exact text the user would
 * read.
 */
#include "core/base/errors.h"
#include "features/chat/attachment_clipboard.h"
#include "features/chat/attachment_drop.h"
#include "test_registry.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using attachment_drop::DroppedItem;
using testing_support::wait;

namespace {

// Turns a thrown std::exception into its display text. A task that finishes normally gives an
// empty string, so comparing with an expected message also fails when nothing was thrown.
QString failureOf(QCoro::Task<> task) {
    try {
        wait(std::move(task));
    } catch (const std::exception &error) {
        return api::errorText(error);
    }
    return {};
}

// Builds a non-folder item with a token, the kind for which access is started and stopped. The
// path is only text; no such file is created.
DroppedItem sandboxed(const QString &name) { return {QStringLiteral("/drop/") + name, name, false, QStringLiteral("token-") + name}; }

// Records starts and stops; refuses the item named in refuse.
struct Recorder {
    QStringList log;
    QString refuse;
    // Both functions capture this, so the Recorder must outlive every task made from them.
    attachment_drop::Access access() {
        return {[this](DroppedItem item) -> QCoro::Task<bool> {
                    // Logged before the answer is given, so a refused item still leaves a start
                    // entry.
                    log << QStringLiteral("start ") + item.name;
                    co_return item.name != refuse;
                },
                [this](DroppedItem item) -> QCoro::Task<> {
                    log << QStringLiteral("stop ") + item.name;
                    co_return;
                }};
    }
};

} // namespace

// Qt Test runs each private slot as a test, apart from reserved names such as cleanup. Because
// Q_OBJECT is used in a .cpp file, the moc output has to be included at the end.
class AttachmentIntakeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test, so clipboard contents from one case can't leak into the next.
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    void copiedFilesComeFirst() {
        QTemporaryDir dir;
        // filePath only joins names and creates nothing, so the PDF type expected below can't come
        // from file contents.
        const QString a = dir.filePath(QStringLiteral("report one.pdf"));
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.png")))});
        // An image sits beside the URLs, yet only two attachments are expected: files win over the
        // image.
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        // The clipboard takes ownership of data, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        const QList<NamedFile> files = wait(attachment_clipboard::clipboardAttachments());
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].path(), a);
        QCOMPARE(files[0].name(), QStringLiteral("report one.pdf"));
        QCOMPARE(files[0].mimeType(), QStringLiteral("application/pdf"));
        QCOMPARE(files[1].name(), QStringLiteral("b.png"));
    }

    void aScreenshotIsOnePastedImage() {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        const QList<NamedFile> files = wait(attachment_clipboard::clipboardAttachments());
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].name(), QStringLiteral("Pasted image.png"));
        QCOMPARE(files[0].mimeType(), QStringLiteral("image/png"));
        const QImage read = QImage::fromData(wait(files[0].readAll()), "PNG");
        QCOMPARE(read.size(), QSize(8, 6));
    }

    void textGivesNothing() {
        // The text looks like a file URL but is set as plain text, so it must not be treated as a
        // copied file.
        QGuiApplication::clipboard()->setText(QStringLiteral("file:///etc/passwd"));
        QVERIFY(wait(attachment_clipboard::clipboardAttachments()).isEmpty());
    }

    // A failing file list still lets the image through; nothing usable gives an empty list.
    void failuresFallBack() {
        const attachment_clipboard::Source broken{
            []() -> QCoro::Task<QStringList> { throw std::runtime_error("no file list"); },
            []() -> QCoro::Task<QByteArray> { co_return QByteArrayLiteral("png-bytes"); }};
        const QList<NamedFile> files = wait(attachment_clipboard::clipboardAttachments(broken));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].name(), QStringLiteral("Pasted image.png"));
        const attachment_clipboard::Source nothing{
            []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("file:///tmp/x%20y.txt"), QStringLiteral("/tmp/z.txt")}; },
            []() -> QCoro::Task<QByteArray> { throw std::runtime_error("no image"); }};
        const QList<NamedFile> paths = wait(attachment_clipboard::clipboardAttachments(nothing));
        QCOMPARE(paths.size(), 2);
        QCOMPARE(paths[0].path(), QStringLiteral("/tmp/x y.txt"));
        QCOMPARE(paths[1].path(), QStringLiteral("/tmp/z.txt"));
    }

    void aFolderIsRefusedBeforeAnything() {
        Recorder recorder;
        bool ran = false;
        // The folder comes second on purpose: the empty log shows that a.txt was not started
        // before the folder was found.
        QList<DroppedItem> items{sandboxed(QStringLiteral("a.txt")), {QStringLiteral("/drop/dir"), QStringLiteral("dir"), true, {}}};
        QCOMPARE(failureOf(attachment_drop::withDroppedFiles(items, [&](QList<DroppedItem>) -> QCoro::Task<> {
                     ran = true;
                     co_return;
                 }, recorder.access())),
                 QStringLiteral("Drop individual files, or zip the folder first."));
        QVERIFY(!ran);
        QVERIFY(recorder.log.isEmpty());
    }

    void refusedAccessReleasesWhatWasOpened() {
        Recorder recorder;
        recorder.refuse = QStringLiteral("b.txt");
        bool ran = false;
        const QList<DroppedItem> items{sandboxed(QStringLiteral("a.txt")), sandboxed(QStringLiteral("b.txt")),
                                       sandboxed(QStringLiteral("c.txt"))};
        QCOMPARE(failureOf(attachment_drop::withDroppedFiles(items, [&](QList<DroppedItem>) -> QCoro::Task<> {
                     ran = true;
                     co_return;
                 }, recorder.access())),
                 QStringLiteral("Access to b.txt was not granted. Try the attachment picker."));
        QVERIFY(!ran);
        // a.txt was granted and is released; b.txt was asked for but refused, so it has no stop;
        // c.txt is never reached.
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("start a.txt"), QStringLiteral("start b.txt"), QStringLiteral("stop a.txt")}));
    }

    void aFailedActionStillReleasesInReverse() {
        Recorder recorder;
        QList<DroppedItem> seen;
        // The middle item has no token. It still reaches the action, which sees three items, but
        // it never appears in the log.
        const QList<DroppedItem> items{sandboxed(QStringLiteral("a.txt")), {QStringLiteral("/drop/plain"), QStringLiteral("plain"), false, {}},
                                       sandboxed(QStringLiteral("b.txt"))};
        QCOMPARE(failureOf(attachment_drop::withDroppedFiles(items, [&](QList<DroppedItem> given) -> QCoro::Task<> {
                     seen = given;
                     throw StateException(QStringLiteral("Upload refused."));
                     // Never reached, but its presence makes the lambda a coroutine, so the
                     // exception is stored in the task and surfaces when awaited.
                     co_return;
                 }, recorder.access())),
                 QStringLiteral("Upload refused."));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("start a.txt"), QStringLiteral("start b.txt"), QStringLiteral("stop b.txt"),
                                            QStringLiteral("stop a.txt")}));
    }
};

ORVEL_TEST(AttachmentIntakeTest)
#include "attachment_intake_test.moc"
