/*
 * Checks the body of a multipart form upload: its exact bytes, its boundary, and how a count of
 * sent body bytes becomes a count of sent file bytes. Progress tests build a small body, find the
 * files in it by their content and ask for the count at offsets around them.
 */
#include "core/net/multipart_body.h"
#include "test_registry.h"

#include <QRegularExpression>
#include <QTest>

class MultipartBodyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileBytesCountOnlyTheFiles_data() {
        // Body: field part, then file "a" (4 bytes) at offset firstStart, then file "b" (6 bytes).
        QTest::addColumn<int>("shift"); // body bytes sent, relative to the anchor below
        QTest::addColumn<int>("anchor"); // 0: start of body, 1: start of a, 2: start of b, 3: end of body
        QTest::addColumn<qint64>("expected");
        QTest::newRow("nothing sent") << 0 << 0 << qint64(0);
        QTest::newRow("headers only") << -1 << 1 << qint64(0);
        QTest::newRow("start of first file") << 0 << 1 << qint64(0);
        QTest::newRow("inside first file") << 3 << 1 << qint64(3);
        // Six bytes from the start of a cover its four bytes and the CR LF behind them. The line
        // end is not file content, so the count stays at 4.
        QTest::newRow("first file and its line end") << 6 << 1 << qint64(4);
        QTest::newRow("second part's headers") << -1 << 2 << qint64(4);
        // All 4 bytes of a plus 5 of b give 9; the headers between them add nothing.
        QTest::newRow("inside second file") << 5 << 2 << qint64(9);
        QTest::newRow("whole body") << 0 << 3 << qint64(10);
        QTest::newRow("beyond the body") << 100 << 3 << qint64(10);
    }
    void fileBytesCountOnlyTheFiles() {
        QFETCH(int, shift);
        QFETCH(int, anchor);
        QFETCH(qint64, expected);
        const MultipartBody body("f", {{"a", "AAAA"}, {"b", "BBBBBB"}}, {{"note", "x"}}, "B");
        QCOMPARE(body.fileTotal(), qint64(10));
        // The anchors are searched for, not written as numbers, so a change to the headers does
        // not break the rows. This needs file contents that appear nowhere else in the body.
        const qint64 anchors[] = {0, body.bytes().indexOf("AAAA"), body.bytes().indexOf("BBBBBB"), body.bytes().size()};
        QCOMPARE(body.fileBytesSent(anchors[anchor] + shift), expected);
    }

    void exactBytes() {
        const MultipartBody body("files", {{"a\"b", "12"}}, {{"k", "v"}}, "B");
        QCOMPARE(body.contentType(), QByteArray("multipart/form-data; boundary=B"));
        // Fields come before files, and the quote in the file name is written as %22 so that it
        // cannot end the quoted value early.
        QCOMPARE(body.bytes(), QByteArray("--B\r\n"
                                          "content-disposition: form-data; name=\"k\"\r\n\r\n"
                                          "v\r\n"
                                          "--B\r\n"
                                          "content-type: application/octet-stream\r\n"
                                          "content-disposition: form-data; name=\"files\"; filename=\"a%22b\"\r\n\r\n"
                                          "12\r\n"
                                          "--B--\r\n"));
    }

    void randomBoundaries() {
        // The 15 characters of the prefix and 51 random ones make 66, within the 70 that multipart
        // allows for a boundary.
        const QRegularExpression form(QStringLiteral("^orvel-boundary-[A-Za-z0-9+_.-]{51}$"));
        const QByteArray first = MultipartBody::randomBoundary();
        QVERIFY(form.match(QString::fromLatin1(first)).hasMatch());
        QVERIFY(first != MultipartBody::randomBoundary());
    }
};

ORVEL_TEST(MultipartBodyTest)
#include "multipart_body_test.moc"
