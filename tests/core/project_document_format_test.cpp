// Project document bodies between the stored HTML and the editor: the divider (hr in HTML, the
// "orvel-divider" image in the editor), the elements each construct is written as, what hostile
// HTML keeps, that opening a stored document and saving it unchanged changes nothing, and how the
// editor shows each embed.

#include "core/projects/project_document_format.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/image_loader.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_editor.h"
#include "ui/rich_text_embed.h"
#include "wait.h"

#include <QFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QFontMetricsF>
#include <QTest>
#include <QTextDocument>
#include <qcoro/qcorotimer.h>

// Test columns hold their values as QVariant, so Json has to be a known meta type before
// addColumn<Json> and QFETCH can use it. The macro has to stand at global scope, outside the
// namespace below.
Q_DECLARE_METATYPE(Json)

#ifndef Q_MOC_RUN
namespace {

// The tests compare documents as text because QCOMPARE prints both sides of a QString mismatch.
QString jsonTextOf(const Json &delta) { return QString::fromStdString(delta::jsonText(delta)); }

// The delta the editor holds after loading the document: what the draft's baseline must equal.
QString throughEditor(const Json &delta) {
    // A bare QTextDocument without a widget is enough here: load fills it and toDelta reads it
    // back, so the result shows what that pair adds, drops or regroups.
    QTextDocument document;
    rich_text_document::load(document, delta);
    return jsonTextOf(rich_text_document::toDelta(document));
}

// Taken from the format code instead of being spelt out, so the expected rows follow its shape.
// The first row of embedKinds_data holds the literal source.
Json divider() { return project_document::dividerEmbed(); }

// textOp("\n", {{"header", 2}}) gives {"insert": "\n", "attributes": {"header": 2}}. Line formats
// such as header, list or code-block belong on the op of the line break that ends the line, not on
// its text.
Json textOp(const char *text, Json attributes = Json::object()) {
    Json op = {{"insert", text}};
    // Plain text gets no "attributes" key at all. An empty object there would be different JSON
    // text.
    if (!attributes.empty()) op["attributes"] = std::move(attributes);
    return op;
}

Json embedOp(Json embed) { return {{"insert", std::move(embed)}}; }

// An image loader that answers every address from a table (a missing one fails).
class TableImageLoader : public ImageLoader {
public:
    // The address is taken by value so that the coroutine keeps its own copy while it sleeps; a
    // reference could outlive the caller's string. The second argument plays no part in the
    // answer.
    QCoro::Task<QImage> load(QString address, int) override {
        // QCoro tasks start at once, so with a zero delay nothing suspends and the task is already
        // finished when load returns. That is how the tests get an answer in the middle of a
        // layout.
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        const auto it = images.find(address);
        // The exception is stored in the task and reaches whoever awaits it; it does not leave the
        // call to load itself.
        if (it == images.end()) throw std::runtime_error("no such picture");
        co_return it->second;
    }
    // Looked up by the exact address when the load runs, so a test has to fill the table before
    // anything asks for a picture.
    std::map<QString, QImage> images;
    std::chrono::milliseconds delay{0}; // the network's time; none answers from memory
};

} // namespace
#endif

// Qt Test calls a slot ending in _data first and then its partner once for each row. QFETCH finds
// a column by name and type, so both slots have to change together. The conversion tests go
// through projectDocumentFromHtml and projectDocumentHtml, the later ones through
// ProjectEmbedBuilder and RichTextEditor.
class ProjectDocumentFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every spelling of hr becomes a divider on a line of its own, and is written back as "<hr>".
    void hrBecomesDividerAndBack_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<Json>("delta");
        // Kept apart from the input because the spelling is not preserved: <HR>, <hr/> and an hr
        // with attributes all come back as <hr>.
        QTest::addColumn<QString>("written");

        // The line break that ends the divider's own line is joined to the text after it: "\n" and
        // "b\n" become the single op "\nb\n".
        const Json between = Json::array({textOp("a\n"), embedOp(divider()), textOp("\nb\n")});
        QTest::newRow("plain") << "<p>a</p><hr><p>b</p>" << between << "<p>a</p><hr><p>b</p>";
        QTest::newRow("upper case") << "<p>a</p><HR><p>b</p>" << between << "<p>a</p><hr><p>b</p>";
        QTest::newRow("self-closed") << "<p>a</p><hr/><p>b</p>" << between << "<p>a</p><hr><p>b</p>";
        // The divider embed has no place for a class or style, so both are gone after one round
        // trip.
        QTest::newRow("attributes") << "<p>a</p><Hr class=\"x\" style=\"width:50%\" /><p>b</p>" << between
                                    << "<p>a</p><hr><p>b</p>";
        // A leading divider gets no empty line before it, and a trailing one still needs its own
        // "\n", because the document has to end with a line break.
        QTest::newRow("first and last") << "<hr><p>b</p><hr>"
                                        << Json::array({embedOp(divider()), textOp("\nb\n"), embedOp(divider()), textOp("\n")})
                                        << "<hr><p>b</p><hr>";
        // The "\n" between the two ends the first divider's line. It is not an empty paragraph, so
        // nothing is written between the two <hr>.
        QTest::newRow("two in a row") << "<hr><hr>"
                                      << Json::array({embedOp(divider()), textOp("\n"), embedOp(divider()), textOp("\n")})
                                      << "<hr><hr>";
        // Inside a paragraph the parser closes the paragraph first, as a browser does.
        QTest::newRow("inside a paragraph") << "<p>a<hr>b</p>" << between << "<p>a</p><hr><p>b</p>";
    }
    void hrBecomesDividerAndBack() {
        QFETCH(QString, html);
        QFETCH(Json, delta);
        QFETCH(QString, written);

        const Json document = project_document::projectDocumentFromHtml(html);
        // Only the expected side is normalized. The rows may split their ops freely, but the
        // conversion itself has to return the normal form.
        QCOMPARE(jsonTextOf(document), jsonTextOf(delta::normalize(delta)));
        // Writes the document just read, not the row's delta, so this closes the round trip.
        QCOMPARE(project_document::projectDocumentHtml(document), written);
    }

    // A divider image spelt another way (the converter's "unsafe:" mark, another letter case) is
    // still written as hr; a divider typed into a line splits the line instead of leaving a stray
    // paragraph behind; a divider line never carries a list or heading.
    void dividerEmbedIsWrittenAsHr_data() {
        // These rows are checked in the writing direction only. Many of the deltas would not read
        // back as themselves: "unsafe:orvel-divider" is written as <hr>, which reads as the exact
        // source.
        QTest::addColumn<Json>("delta");
        QTest::addColumn<QString>("html");

        QTest::newRow("exact") << Json::array({embedOp(divider()), textOp("\n")}) << "<hr>";
        // Writing accepts more spellings than showing does: kindOf gives Retained for this source,
        // yet it is stored as <hr>.
        QTest::newRow("unsafe mark") << Json::array({embedOp({{"image", "unsafe:orvel-divider"}}), textOp("\n")}) << "<hr>";
        QTest::newRow("upper case") << Json::array({embedOp({{"image", "ORVEL-Divider"}}), textOp("\n")}) << "<hr>";
        QTest::newRow("unsafe upper case") << Json::array({embedOp({{"image", "UNSAFE:ORVEL-DIVIDER"}}), textOp("\n")})
                                           << "<hr>";
        QTest::newRow("in the middle of a line")
            << Json::array({textOp("ab"), embedOp(divider()), textOp("cd\n")}) << "<p>ab</p><hr><p>cd</p>";
        // The header sits on the "\n" after the divider. It has to be applied to "Title" in front
        // of the divider as well, and the empty rest of the line must not become a second, empty
        // h2.
        QTest::newRow("end of a heading") << Json::array({textOp("Title"), embedOp(divider()), textOp("\n", {{"header", 2}})})
                                          << "<h2>Title</h2><hr>";
        // The divider's line loses its bullet, so the one list is cut in two: a <ul> closes before
        // the <hr> and another opens after it.
        QTest::newRow("alone in a list item")
            << Json::array({textOp("one"), textOp("\n", {{"list", "bullet"}}), embedOp(divider()),
                            textOp("\n", {{"list", "bullet"}}), textOp("two"), textOp("\n", {{"list", "bullet"}})})
            << "<ul><li>one</li></ul><hr><ul><li>two</li></ul>";
        QTest::newRow("in a code line") << Json::array({textOp("x"), embedOp(divider()), textOp("\n", {{"code-block", true}})})
                                        << "<pre>x</pre><hr>";
        // The mark is closed and opened again around the split, so <hr> stands between two
        // paragraphs and not inside a <strong>.
        QTest::newRow("bold around it")
            << Json::array({textOp("a", {{"bold", true}}), embedOp(divider()), textOp("b", {{"bold", true}}), textOp("\n")})
            << "<p><strong>a</strong></p><hr><p><strong>b</strong></p>";
        // The whole source has to match. A longer name or a path in front of it leaves an ordinary
        // image, and both images stay in one paragraph.
        QTest::newRow("other sources stay images")
            << Json::array({embedOp({{"image", "orvel-divider-2"}}), embedOp({{"image", "x/orvel-divider"}}), textOp("\n")})
            << "<p><img src=\"orvel-divider-2\"><img src=\"x/orvel-divider\"></p>";
    }
    void dividerEmbedIsWrittenAsHr() {
        QFETCH(Json, delta);
        QFETCH(QString, html);
        QCOMPARE(project_document::projectDocumentHtml(delta), html);
    }

    // Each editor construct is written as the element the workspace stores, and read back as itself.
    void constructsAreWrittenAsTheirElements_data() {
        QTest::addColumn<Json>("delta");
        QTest::addColumn<QString>("html");

        QTest::newRow("paragraph") << Json::array({textOp("Hello\n")}) << "<p>Hello</p>";
        QTest::newRow("headings") << Json::array({textOp("A"), textOp("\n", {{"header", 1}}), textOp("B"),
                                                  textOp("\n", {{"header", 2}}), textOp("C"), textOp("\n", {{"header", 3}})})
                                  << "<h1>A</h1><h2>B</h2><h3>C</h3>";
        // A change of list kind from one line to the next ends the first list and starts another.
        QTest::newRow("lists") << Json::array({textOp("a"), textOp("\n", {{"list", "bullet"}}), textOp("b"),
                                               textOp("\n", {{"list", "ordered"}})})
                               << "<ul><li>a</li></ul><ol><li>b</li></ol>";
        // The quoted line gets a <p> of its own inside the blockquote.
        QTest::newRow("quote") << Json::array({textOp("q"), textOp("\n", {{"blockquote", true}})})
                               << "<blockquote><p>q</p></blockquote>";
        QTest::newRow("code") << Json::array({textOp("x = 1"), textOp("\n", {{"code-block", true}})}) << "<pre>x = 1</pre>";
        QTest::newRow("marks") << Json::array({textOp("b", {{"bold", true}}), textOp("i", {{"italic", true}}),
                                               textOp("u", {{"underline", true}}), textOp("\n")})
                               << "<p><strong>b</strong><em>i</em><u>u</u></p>";
        // The & of the address is escaped in the attribute and read back as a plain &. The target
        // is added in writing and leaves no trace in the delta when read.
        QTest::newRow("link") << Json::array({textOp("site", {{"link", "https://example.com/a?b=1&c=2"}}), textOp("\n")})
                              << "<p><a href=\"https://example.com/a?b=1&amp;c=2\" target=\"_blank\">site</a></p>";
        QTest::newRow("relative link") << Json::array({textOp("file", {{"link", "/api/v1/projects/document-files/4/a.pdf"}}), textOp("\n")})
                                       << "<p><a href=\"/api/v1/projects/document-files/4/a.pdf\" target=\"_blank\">file</a></p>";
        QTest::newRow("https image") << Json::array({embedOp({{"image", "https://cdn.example.com/p.png"}}), textOp("\n")})
                                     << "<p><img src=\"https://cdn.example.com/p.png\"></p>";
        QTest::newRow("relative image") << Json::array({embedOp({{"image", "/api/v1/projects/document-files/5/p.png"}}), textOp("\n")})
                                        << "<p><img src=\"/api/v1/projects/document-files/5/p.png\"></p>";
        // Storage keeps a plain http picture although the editor does not show it as one: kindOf
        // gives Retained for such an address.
        QTest::newRow("http image kept") << Json::array({embedOp({{"image", "http://example.com/p.png"}}), textOp("\n")})
                                         << "<p><img src=\"http://example.com/p.png\"></p>";
    }
    void constructsAreWrittenAsTheirElements() {
        QFETCH(Json, delta);
        QFETCH(QString, html);
        QCOMPARE(project_document::projectDocumentHtml(delta), html);
        // Reads the row's HTML, which the line above has shown to be what is written, so each row
        // is tested in both directions.
        QCOMPARE(jsonTextOf(project_document::projectDocumentFromHtml(html)), jsonTextOf(delta::normalize(delta)));
    }

    // Opening a stored document must not make it dirty, and saving what was opened must give the
    // same document back: the editor's delta equals the converted one, and HTML -> document ->
    // HTML -> document is stable.
    void openingChangesNothing_data() {
        // There is no expected column: the test compares conversions with each other. A row
        // therefore proves that a document is stable, not which parts of its HTML are kept.
        QTest::addColumn<QString>("html");

        // A QTextDocument has one block even when nothing was loaded, so the converter's answer
        // for empty input has to equal the delta of that single empty block.
        QTest::newRow("empty") << "";
        QTest::newRow("blank paragraph") << "<p><br></p>";
        QTest::newRow("handbook")
            << "<h1>Team handbook</h1><p>How we work. <strong>Edit freely</strong>.</p><h2>Hours</h2>"
               "<ul><li>Core hours 10 to 15.</li><li>Book time off.</li></ul><hr><h2>Releases</h2>"
               "<ol><li>Freeze</li><li><em>Ship</em></li></ol><blockquote>Small releases, often.</blockquote>"
               "<pre>make release VERSION=2.4</pre><h3>Links</h3>"
               "<p>See <a href=\"https://example.com/style\" target=\"_blank\">the guide</a>.</p>";
        QTest::newRow("nested marks") << "<p><strong><em><u>all three</u></em></strong> and <a href=\"https://x.test\"><b>bold link</b></a></p>";
        QTest::newRow("code with blank lines") << "<pre>line 1\n\n    indented\n</pre><p>after</p>";
        // HTML folds runs of ordinary blanks. Whatever reading leaves of them has to be written in
        // a form that reads back the same.
        QTest::newRow("blank runs") << "<p>  two  spaces &nbsp; kept</p><p>tab\there</p>";
        // The emoji takes two UTF-16 units in a QString and four bytes in UTF-8, so code that
        // counts or cuts by single units would show up here.
        QTest::newRow("entities") << "<p>&lt;tag&gt; &amp; &quot;quotes&quot; &copy; 😀 ü</p>";
        // Dividers at both ends, inside a paragraph and directly between list items, where the
        // paragraph or the list has to be cut.
        QTest::newRow("dividers everywhere") << "<hr><p>a<hr>b</p><ul><li>x</li><hr><li>y</li></ul><hr/>";
        QTest::newRow("images") << "<p>before <img src=\"https://cdn.example.com/a.png\" alt=\"x\"> after</p>"
                                   "<p><img src=\"/files/b.png\"><img src=\"http://example.com/c.png\"></p>";
        QTest::newRow("quote of several lines") << "<blockquote><p>one</p><p>two</p><h2>three</h2></blockquote>";
        QTest::newRow("list in list") << "<ul><li>a<ol><li>a.1</li></ol></li><li>b</li></ul>";
        QTest::newRow("headings beyond three") << "<h4>four</h4><h5>five</h5><h6>six</h6>";
        QTest::newRow("table") << "<table><tr><td>Name</td><td>Qty</td></tr><tr><td>Apples</td><td>3</td></tr></table>";
        // Misnested, stray and unclosed tags. The first reading has to settle on a structure that
        // the written HTML then states properly.
        QTest::newRow("broken markup") << "<p>open <b>bold <i>both</p><div>after</span> text <a href=\"https://x.test/\">unclosed";
        QTest::newRow("text outside blocks") << "loose text<br>second line<div>block</div>tail";
        QTest::newRow("empty list item") << "<ul><li></li><li>b</li></ul>";
        QTest::newRow("empty heading") << "<h1></h1><p>x</p>";
        QTest::newRow("hostile") << "<script>alert(1)</script><p onclick=\"x()\">safe</p>"
                                    "<a href=\"javascript:alert(1)\">bad</a><img src=\"javascript:alert(3)\" onerror=\"alert(4)\">";
    }
    void openingChangesNothing() {
        QFETCH(QString, html);

        const Json opened = project_document::projectDocumentFromHtml(html);
        // The editor must add nothing of its own, such as regrouped ops or an extra line, since
        // the draft compares against this text.
        QCOMPARE(throughEditor(opened), jsonTextOf(opened));
        // The saved HTML may differ from the stored one: the handbook's
        // <blockquote>text</blockquote> comes back with a <p> inside. What has to hold is the
        // document, and the HTML from this first save on.
        const QString saved = project_document::projectDocumentHtml(opened);
        const Json reopened = project_document::projectDocumentFromHtml(saved);
        QCOMPARE(jsonTextOf(reopened), jsonTextOf(opened));
        QCOMPARE(throughEditor(reopened), jsonTextOf(opened));
        // One save settles the spelling; a second one writes the same characters.
        QCOMPARE(project_document::projectDocumentHtml(reopened), saved);
    }

    // Without a divider nothing is rewritten: the HTML is what the converters write.
    void withoutDividersTheConverterWrites() {
        // The picture matters here: a divider is an image embed too, so an ordinary image has to
        // pass the divider handling untouched.
        const QString html = QStringLiteral("<h2>x</h2><p>a <img src=\"https://e.test/p.png\"> b</p><pre>c</pre>");
        // The expected values come from the bare converters rather than literals, so this test
        // still holds when their output changes.
        const Json converted = html_delta::toDelta(html);
        QCOMPARE(jsonTextOf(project_document::projectDocumentFromHtml(html)), jsonTextOf(converted));
        QCOMPARE(project_document::projectDocumentHtml(converted), delta_html::toHtml(converted));
    }

    // No stored HTML runs a script or keeps a live javascript: address, whichever way it came in.
    void hostileHtmlStaysHarmless_data() {
        QTest::addColumn<QString>("html");

        QTest::newRow("script element") << "<p>a</p><script>alert(1)</script><p>b</p>";
        QTest::newRow("event attribute") << "<p onclick=\"alert(1)\" onmouseover=\"x()\">a</p><img src=\"https://e.test/a.png\" onerror=\"alert(2)\">";
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">x</a>";
        // The entity decodes to a tab inside the word. Browsers drop leading blanks and tabs from
        // an address and ignore the case of its scheme, so they would read this as javascript:.
        QTest::newRow("hidden scheme") << "<a href=\" JaVa&#x09;ScRiPt:alert(1)\">x</a>";
        QTest::newRow("vbscript link") << "<a href=\"vbscript:msgbox(1)\">x</a>";
        QTest::newRow("javascript image") << "<img src=\"javascript:alert(1)\">";
        QTest::newRow("html data image") << "<img src=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">";
        QTest::newRow("style and iframe") << "<style>*{}</style><iframe src=\"https://e.test\"></iframe><object data=\"x\"></object><p>a</p>";
        // The quoted value contains ">". A reader that ended the tag at the first one would leave
        // the rest of the attribute behind as text.
        QTest::newRow("script in hr attributes") << "<hr onclick=\"alert(1)\" data-x='<script>alert(2)</script>'>";
        // The text has to be escaped again when written; put out as decoded, it would contain
        // "<script" and fail the first check.
        QTest::newRow("markup in text") << "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>";
    }
    void hostileHtmlStaysHarmless() {
        QFETCH(QString, html);

        // The checks look at the HTML after a full round trip, which is what a save would store.
        const QString written = project_document::projectDocumentHtml(project_document::projectDocumentFromHtml(html));
        QVERIFY2(!written.contains(QLatin1String("<script"), Qt::CaseInsensitive), qPrintable(written));
        QVERIFY2(!written.contains(QLatin1String("<iframe"), Qt::CaseInsensitive), qPrintable(written));
        QVERIFY2(!written.contains(QLatin1String("<style"), Qt::CaseInsensitive), qPrintable(written));
        // [^>]* keeps the match inside one tag: <img src="a" onerror="b"> matches at onerror,
        // while <p>set onx = 1</p> does not, because the ">" of <p> ends the run.
        static const QRegularExpression handler(QStringLiteral(R"(<[^>]*\son\w+\s*=)"), QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!written.contains(handler), qPrintable(written));
        // Tied to the start of the attribute value, so the word in visible text is allowed, and so
        // is an address that the converter has put "unsafe:" in front of.
        QVERIFY2(!written.contains(QLatin1String("href=\"javascript:"), Qt::CaseInsensitive), qPrintable(written));
        QVERIFY2(!written.contains(QLatin1String("href=\"vbscript:"), Qt::CaseInsensitive), qPrintable(written));
        QVERIFY2(!written.contains(QLatin1String("src=\"javascript:"), Qt::CaseInsensitive), qPrintable(written));
        QVERIFY2(!written.contains(QLatin1String("src=\"data:text"), Qt::CaseInsensitive), qPrintable(written));
    }

    // A long document converts the same on the worker as on the caller's thread.
    void workerConversionMatches() {
        // Each copy gives three lines (paragraph, divider, list item), so the document has 600
        // lines and 200 dividers.
        const QString html = QStringLiteral("<p>a</p><hr><ul><li>b</li></ul>").repeated(200);
        const Json later = testing_support::wait(project_document::projectDocumentFromHtmlLater(html));
        QCOMPARE(jsonTextOf(later), jsonTextOf(project_document::projectDocumentFromHtml(html)));
    }

    // The editor shows only the exact divider source as a divider and only https pictures; anything
    // else is a note, and every embed stays in the document.
    void embedKinds_data() {
        QTest::addColumn<Json>("embed");
        // The kind travels as an int, a type the test table and QCOMPARE can print without further
        // help.
        QTest::addColumn<int>("kind");

        using Kind = ProjectEmbedBuilder::Kind;
        QTest::newRow("divider") << Json{{"image", "orvel-divider"}} << int(Kind::Divider);
        QTest::newRow("divider upper case") << Json{{"image", "ORVEL-DIVIDER"}} << int(Kind::Retained);
        QTest::newRow("divider marked unsafe") << Json{{"image", "unsafe:orvel-divider"}} << int(Kind::Retained);
        QTest::newRow("https") << Json{{"image", "https://cdn.example.com/a.png"}} << int(Kind::Image);
        // The scheme is compared without regard to case, unlike the divider source, where a change
        // of case already gives Retained.
        QTest::newRow("https upper-case scheme") << Json{{"image", "HTTPS://cdn.example.com/a.png"}} << int(Kind::Image);
        QTest::newRow("http") << Json{{"image", "http://cdn.example.com/a.png"}} << int(Kind::Retained);
        QTest::newRow("relative") << Json{{"image", "/api/v1/projects/document-files/4/a.png"}} << int(Kind::Retained);
        // The https scheme alone is not enough: with three slashes the host is empty.
        QTest::newRow("https without host") << Json{{"image", "https:///a.png"}} << int(Kind::Retained);
        QTest::newRow("data") << Json{{"image", "data:image/png;base64,AAAA"}} << int(Kind::Retained);
        QTest::newRow("source not text") << Json{{"image", 5}} << int(Kind::Retained);
        QTest::newRow("another kind") << Json{{"video", "https://cdn.example.com/a.mp4"}} << int(Kind::Retained);
        // The embed is a bare string here, so kindOf has to check that it has a map before it
        // looks for "image", even when the text equals the divider source.
        QTest::newRow("not a map") << Json("orvel-divider") << int(Kind::Retained);
    }
    void embedKinds() {
        QFETCH(Json, embed);
        QFETCH(int, kind);
        QCOMPARE(int(ProjectEmbedBuilder::kindOf(embed)), kind);
    }

    // The sizes the editor lays embeds out with: the divider spans the line at 24 px; a picture is
    // fitted in the line, at most 280 px high, never cropped; a picture that cannot be loaded and
    // any retained embed take the width of their text.
    void embedSizes() {
        // Declared before the builder, which is given its address: locals are destroyed in reverse
        // order, so the loader outlives its user.
        TableImageLoader loader;
        // The pixels are left unset, as only the dimensions count in this test.
        loader.images[QStringLiteral("https://e.test/wide.png")] = QImage(2000, 400, QImage::Format_RGB32);
        loader.images[QStringLiteral("https://e.test/tall.png")] = QImage(300, 1200, QImage::Format_RGB32);
        loader.images[QStringLiteral("https://e.test/small.png")] = QImage(40, 30, QImage::Format_RGB32);
        ProjectEmbedBuilder builder(&loader);
        // Connected before the first lineSize, because without a delay a load can finish, and be
        // announced, inside that very call.
        QSignalSpy changed(builder.changes(), &Notifier::changed);
        const QFont font;
        const QFontMetricsF metrics(font);
        const auto image = [](const char *address) { return Json{{"image", address}}; };

        QCOMPARE(builder.lineSize(divider(), font, 600), QSizeF(600, 24));
        for (const char *address : {"https://e.test/wide.png", "https://e.test/tall.png", "https://e.test/small.png",
                                    "https://e.test/missing.png"}) {
            builder.lineSize(image(address), font, 600); // starts the fetch
        }
        // Four addresses, four signals: the missing picture is announced as well, since its
        // failure also changes what has to be laid out.
        QTRY_COMPARE(changed.count(), 4);

        // 2000 x 400 is limited by the line: 600 / 2000 = 0.3, and 400 x 0.3 = 120, which is under
        // the 280 limit.
        const QSizeF wide = builder.lineSize(image("https://e.test/wide.png"), font, 600);
        QCOMPARE(wide.width(), 600.0);
        QCOMPARE(wide.height(), 120.0);
        // 300 x 1200 is limited by the height: 280 / 1200 of the width 300 is 70.
        const QSizeF tall = builder.lineSize(image("https://e.test/tall.png"), font, 600);
        QCOMPARE(tall.height(), 280.0);
        QCOMPARE(tall.width(), 70.0);
        // Fitting only shrinks; a picture smaller than both limits keeps its own size.
        QCOMPARE(builder.lineSize(image("https://e.test/small.png"), font, 600), QSizeF(40, 30));
        // Measured with the same font that lineSize is given; the text's width plus 4 shows that
        // the failure note has replaced the picture.
        const QSizeF missing = builder.lineSize(image("https://e.test/missing.png"), font, 600);
        QCOMPARE(missing.width(), metrics.horizontalAdvance(QStringLiteral("Image unavailable")) + 4);
        const QSizeF retained = builder.lineSize(image("/relative.png"), font, 600);
        QCOMPARE(retained.width(), metrics.horizontalAdvance(QStringLiteral("Embedded content retained")) + 16);
        QCOMPARE(retained.height(), metrics.height() + 16);
    }

    // A picture that arrives after the document was laid out takes its own size in the editor,
    // also one that arrives while the layout asks for it (a loader answering from memory).
    void pictureArrivalLaysOutAgain_data() {
        QTest::addColumn<int>("delayMs");
        // Long enough for the load to be still under way when setDelta returns, so the first
        // layout has to do without the picture's size.
        QTest::newRow("from the network") << 100;
        QTest::newRow("from memory") << 0;
    }
    void pictureArrivalLaysOutAgain() {
        QFETCH(int, delayMs);
        // Outlives the editor declared below it, whose embed builder keeps using this loader.
        TableImageLoader loader;
        loader.delay = std::chrono::milliseconds(delayMs);
        // 400 x 250 fits both the 800 px editor and the 280 px limit, so it is shown unscaled and
        // adds its full 250 to the height expected below.
        loader.images[QStringLiteral("https://e.test/photo.png")] = QImage(400, 250, QImage::Format_RGB32);
        const Json content = Json::array({textOp("above\n"), embedOp({{"image", "https://e.test/photo.png"}}), textOp("\nbelow\n")});
        RichTextEditor editor;
        editor.resize(800, 600);
        // Set before the content, so that the first layout of the embed already goes through this
        // builder and starts the load.
        editor.setEmbedBuilder(std::make_shared<ProjectEmbedBuilder>(&loader));
        editor.setDelta(content);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const qreal lineHeight = QFontMetricsF(editor.document()->defaultFont()).height();
        // 250 for the picture plus the lines "above" and "below". The height is polled while
        // events run, because the picture and the new layout may come later; on a timeout the last
        // height is printed.
        QTRY_VERIFY2(editor.document()->size().height() >= 250 + 2 * lineHeight,
                     qPrintable(QString::number(editor.document()->size().height())));
        // The picture stays an embed of the document.
        QCOMPARE(jsonTextOf(editor.delta()), jsonTextOf(delta::normalize(content)));
    }
};

ORVEL_TEST(ProjectDocumentFormatTest)
#include "project_document_format_test.moc"
