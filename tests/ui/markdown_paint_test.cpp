// Markdown laid out and painted without widgets (the chat's message rows): what is placed where,
// links and copy buttons found by position, selections read back as text, images left to the
// caller or shown as links, and hostile nesting kept on screen.

#include "test_registry.h"
#include "ui/markdown/markdown_paint.h"

#include <QPainter>
#include <QTest>

namespace {

// Returns a fresh copy on each call, so a test may change its own without affecting the others. No
// imageSize is set here; the image test adds one to its copy.
markdown::PaintOptions options() {
    markdown::PaintOptions out;
    out.body = theme::TextStyle{.size = 13, .height = 1.4};
    out.textColor = Qt::black;
    out.linkColor = Qt::blue;
    out.mutedColor = Qt::gray;
    out.outlineColor = Qt::lightGray;
    return out;
}

// Paints the text into an image, as a row would: no crash, something drawn.
bool paints(const markdown::PaintedMarkdown &laid, int width) {
    // The height is held between 1 and 3000: a QImage with no rows is null and cannot be painted
    // on, while the upper bound keeps the pixel scan below short for a very tall layout.
    QImage image(width, std::max(1, std::min(laid.height(), 3000)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. The fill must be the same opaque white that the
    // scan compares with, or an empty painting would count as drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    laid.paint(painter, QPointF(0, 0), QRectF(image.rect()));
    painter.end();
    // Stops at the first pixel that is not pure white, so a faint antialiased edge is enough. It
    // shows that something was drawn, not that it was drawn correctly.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
}

} // namespace

// Each slot builds a PaintedMarkdown directly from a parsed document, a width and options(), then
// queries it. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class MarkdownPaintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs everyBlockKind once per row, pairing the two by the _data suffix.
    void everyBlockKind_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("paragraph and line break") << "one\ntwo" << "one\ntwo";
        QTest::newRow("heading") << "# Title" << "Title";
        QTest::newRow("quote") << "> quoted" << "quoted";
        // Markers are pieces of text in their own right: each bullet or number reads back on a
        // line before its item, and the blank line between the two lists leaves no trace.
        QTest::newRow("lists") << "- a\n- b\n\n1. c" << "•\na\n•\nb\n1.\nc";
        QTest::newRow("task list") << "- [x] done" << "☑\ndone";
        QTest::newRow("table") << "| a | b |\n|---|--:|\n| 1 | 2 |" << "a\nb\n1\n2";
        // A rule has no text, so it adds not even an empty line between its neighbours.
        QTest::newRow("rule") << "a\n\n---\n\nb" << "a\nb";
        QTest::newRow("code") << "```js\nlet x = 1\n```" << "let x = 1";
        QTest::newRow("inline html is text") << "a <b>b</b>" << "a <b>b</b>";
    }
    void everyBlockKind() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        const markdown::Document document = markdown::parse(text);
        const markdown::PaintedMarkdown laid(document, 400, options());
        QVERIFY(laid.height() > 0);
        QVERIFY(laid.naturalWidth() > 0 && laid.naturalWidth() <= 400);
        QCOMPARE(laid.plainText(), plain);
        QVERIFY(paints(laid, 400));
    }

    void linksAndCopyButtons() {
        const markdown::Document document =
            markdown::parse(QStringLiteral("see [here](https://a.example/x) now\n\n```\nline 1\n```"));
        const markdown::PaintedMarkdown laid(document, 400, options());
        QCOMPARE(laid.linkTargets(), QStringList{QStringLiteral("https://a.example/x")});
        const QRectF link = laid.linkRect(QStringLiteral("https://a.example/x"));
        QVERIFY(link.isValid());
        QCOMPARE(laid.linkAt(link.center()), QStringLiteral("https://a.example/x"));
        // x = 1 on the link's own line falls in the leading "see", so the link covers only its own
        // words, not the whole line.
        QCOMPARE(laid.linkAt(QPointF(1, link.center().y())), QString());
        QCOMPARE(laid.copyButtons().size(), size_t(1));
        QCOMPARE(laid.copyButtons().front().code, QStringLiteral("line 1"));
        QVERIFY(laid.copyButtons().front().box.top() > link.bottom());
    }

    void longCodeIsCutAtItsBox() {
        QString code;
        // Every line, the last included, ends in a newline, which the comparison below has to drop
        // because the parsed code carries none.
        for (int i = 0; i < 2000; ++i) code += QStringLiteral("line %1\n").arg(i);
        const markdown::PaintedMarkdown laid(markdown::parse(QStringLiteral("```\n") + code + QStringLiteral("```")), 400,
                                             options());
        // 2000 lines would need far more than 400 pixels, so the box must limit its height, yet
        // the copy button still holds the whole code.
        QVERIFY(laid.height() < 400);
        QCOMPARE(laid.copyButtons().front().code, code.chopped(1));
    }

    void selection() {
        const markdown::PaintedMarkdown laid(markdown::parse(QStringLiteral("first paragraph\n\nsecond one")), 400,
                                             options());
        const auto from = laid.positionAt(QPointF(0, 2));
        // One pixel inside the right edge and two above the bottom, so the selection runs to the
        // end of the last paragraph.
        const auto to = laid.positionAt(QPointF(399, laid.height() - 2));
        QCOMPARE(laid.text({from, to}), QStringLiteral("first paragraph\nsecond one"));
        // Below the text: the end; above it: nothing before the first piece.
        QCOMPARE(laid.positionAt(QPointF(5, 10000)).piece, 1);
        // A default selection covers nothing and must read back as empty text, not as the whole
        // document.
        QCOMPARE(laid.text({}), QString());
    }

    void imagesGoToTheCaller() {
        const markdown::Document document = markdown::parse(QStringLiteral("![alt](/a.png) ![other](https://b.example/b.png)"));
        auto paintOptions = options();
        // A size reserves a box of that size for the caller to fill; nullopt turns the image into
        // a link. Here /a.png gets 100 by 40 and the https address gets none.
        paintOptions.imageSize = [](const markdown::Block &image, int) -> std::optional<QSize> {
            if (image.url.startsWith(u'/')) return QSize(100, 40);
            return std::nullopt;
        };
        const markdown::PaintedMarkdown laid(document, 400, paintOptions);
        QCOMPARE(laid.images().size(), size_t(1));
        QCOMPARE(laid.images().front().block->url, QStringLiteral("/a.png"));
        QCOMPARE(laid.images().front().box.size(), QSize(100, 40));
        // The other shows as a link to its address, with its description as the text.
        QCOMPARE(laid.linkTargets(), QStringList{QStringLiteral("https://b.example/b.png")});
        QVERIFY(laid.plainText().contains(QStringLiteral("other")));
    }

    void deepNestingStaysOnScreen() {
        QString text;
        // Gives one line of 300 nested quote markers before a single word.
        for (int i = 0; i < 300; ++i) text += QStringLiteral("> ");
        text += QStringLiteral("deep");
        const markdown::PaintedMarkdown laid(markdown::parse(text), 300, options());
        QCOMPARE(laid.plainText(), QStringLiteral("deep"));
        // Beyond the depth limit quotes indent no more: the text still has room.
        const auto at = laid.positionAt(QPointF(299, laid.height() - 1));
        // The point is the bottom right corner of a 300 pixel layout; a valid position there means
        // the text was still placed.
        QVERIFY(at.valid());
        QVERIFY(paints(laid, 300));
    }
};

ORVEL_TEST(MarkdownPaintTest)
#include "markdown_paint_test.moc"
