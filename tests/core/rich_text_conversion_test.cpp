/*
 * Checks the conversions between HTML and the delta format (a list of insert operations with
 * attributes), along with the helpers for addresses, quoted parts and parsed fragments. Most tests
 * are table-driven: a _data slot fills rows and the slot of the same name runs once for each.
 * Expected values are mostly exact JSON or HTML text, so key order, merging of runs and the
 * closing line end count as part of the result. The fixture strings are shared: the same messages
 * that are converted construct by construct are also sent through HTML and back to show that the
 * result settles after one pass. Mail and document variants differ in the block elements used for
 * reading and in the preset used for writing.
 */
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/html_to_delta.h"
#include "core/richtext/html_to_delta_later.h"
#include "core/richtext/safe_address.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

// QFETCH and addColumn carry values through QVariant, so a type used as a test column must be
// known to the meta-type system. These declarations have to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(delta_html::Preset)

#ifndef Q_MOC_RUN
namespace {

// The block elements the mail composer reads a message with.
QStringList mailBlocks() {
    // No tr or td here, which decides how tables read: their cells do not end a line, so a whole
    // table becomes one line of text. Adding them would change the expected value of the mail
    // table row.
    return {QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
            QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"),
            QStringLiteral("li"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("table")};
}

// The rule embed stays empty here; htmlToDelta sets one for its mail rows, while the stability and
// round-trip tests use these options as they are.
html_delta::Options mailOptions() { return {.blockElements = mailBlocks(), .ruleEmbed = {}}; }

QString utf8(const char *text) { return QString::fromUtf8(text); }

// Compares as serialized text instead of as JSON values, so a change in key order or in how runs
// are split shows up as a failure.
QString deltaText(const QString &html, const html_delta::Options &options = {}) {
    return QString::fromStdString(delta::jsonText(html_delta::toDelta(html, options)));
}

// Hand-written messages and documents as mail programs and the workspace send them.
const char *const kOutlookReply =
    R"(<div dir="ltr"><p>Thanks, see below.</p><p>Best,<br>Ann</p></div><hr style="display:inline-block;width:98%">)"
    R"(<div id="divRplyFwdMsg"><b>From:</b> Bob &lt;bob@example.com&gt;<br><b>Sent:</b> Monday</div>)"
    R"(<blockquote type="cite"><p>Original &amp; text with <a href="https://example.com/x?a=1&amp;b=2">a link</a></p>)"
    R"(<p><img src="cid:image001.png@01D9" alt="logo" width="40"></p></blockquote>)";
// Holds cases that are easily lost on the way back: a list inside a list item, a blank and an
// indented line in pre, and a doubly escaped ampersand. "&amp;amp;" reads as the text "&amp;" and
// has to be escaped again when written, or the next pass would read a plain "&".
const char *const kDocument =
    "<h1>Plan</h1><p>Intro with <strong>bold</strong>, <em>italic</em> and <u>under</u>.</p>"
    "<ul><li>one</li><li>two<ol><li>two.a</li><li>two.b</li></ol></li><li>three</li></ul>"
    "<pre>let x = 1;\n\n  indented\n</pre><blockquote><p>quoted</p><p>twice</p></blockquote>"
    "<h2>Next</h2><p>&copy; 2024 &mdash; &lt;tag&gt; &nbsp;x  &amp;amp;</p>";
// Has a bold last cell, so the end of the table falls between a formatted run and plain text.
const char *const kTable =
    "<table><tr><td>Name</td><td>Qty</td></tr><tr><td>Apples</td><td><b>3</b></td></tr></table><p>After the table</p>";
// Mixes blanks that collapse with ones that must survive: &#160; is a no-break space and is kept,
// while the line feeds, tabs and runs of spaces around it shrink to one space or vanish at the
// edges of a line.
const char *const kWhiteSpace = "<p>  spaced\n   out   <i>text </i> </p>\n\n<p>&#x1F600; &quot;q&quot;\t&#160;</p>";
// The b, i, div and a elements are never closed and </span> closes nothing, so the outcome rests
// on how the parser recovers.
const char *const kBroken = "<p>open <b>bold <i>both</p><div>after</span> text <a href=\"https://x.test/\">unclosed";
// Addresses come in several disguises: mixed case, a leading blank, a tab inside the scheme, and
// data: both with an image type and with text/html.
const char *const kHostile =
    "<head><title>t</title><style>p{color:red}</style></head><script>alert(1)</script><p onclick=\"x()\">safe</p>"
    "<a href=\"javascript:alert(1)\">bad</a> <a href=\" JaVa\tScRiPt:alert(2)\">worse</a>"
    "<img src=\"javascript:alert(3)\"><img src=\"data:image/png;base64,AAAA\"><img src=\"data:text/html,<b>\">";

} // namespace
#endif

// Qt Test pairs slots by name: X_data runs first, then X once per row, so renaming one without the
// other leaves the test without its rows. The class stays visible to moc, which needs the slot
// declarations, while the helpers and bodies are hidden from it by Q_MOC_RUN.
class RichTextConversionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What each construct of HTML becomes.
    void htmlToDelta_data();
    void htmlToDelta();
    // HTML to delta to HTML to delta: after one pass the delta and the HTML no longer change, with
    // either preset, and the same input always gives the same JSON text.
    void stableAfterOnePass_data();
    void stableAfterOnePass();
    // What each construct of a delta becomes, in either preset.
    void deltaToHtml_data();
    void deltaToHtml();
    // A delta that HTML can hold comes back from its HTML as it was; embeds exactly.
    void deltaRoundTrip_data();
    void deltaRoundTrip();
    // A stored delta is read as far as it can be; the result is canonical.
    void normalize_data();
    void normalize();
    void safeAddresses_data();
    void safeAddresses();
    // The quoted part starts at the first rule element; "<hr" in a comment, an attribute value or a
    // script is no rule and must not cut the message (or a tag) in two.
    void quoteSplit_data();
    void quoteSplit();
    void fragmentText();
    // The quote markers: find the marked images, mark others, write the fragment back.
    void imageMarkers();
    // Nesting makes the parser's work grow with its square: past the bound the fragment is text.
    void deepNestingReadsAsText();
    void convertsOnAWorker();
};

#ifndef Q_MOC_RUN
// The mail column selects both the mail block list and the divider embed; false means default
// options. Column names and types must match the QFETCH calls in htmlToDelta.
void RichTextConversionTest::htmlToDelta_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<QString>("expected");
    // Even empty input yields one line end, since a delta closes with one.
    QTest::newRow("empty") << QString() << false << utf8(R"([{"insert":"\n"}])");
    QTest::newRow("text without tags") << QStringLiteral("plain") << false << utf8(R"([{"insert":"plain\n"}])");
    // A br counts differently by place: between a and b it ends a line, alone in a paragraph it
    // stands for the empty line, and at the end of a paragraph that has text it adds nothing. That
    // gives "a\nb\n", "\n" and "c\n".
    QTest::newRow("paragraphs and line breaks")
        << QStringLiteral("<p>a<br>b</p><p><br></p><p>c<br></p>") << false
        << utf8(R"([{"insert":"a\nb\n\nc\n"}])");
    // x is b inside i and y is em inside strong, yet both end with the same attribute set and so
    // become the single run "xy". The blank between the marks stays as a run without attributes.
    QTest::newRow("inline marks, merged and in key order")
        << QStringLiteral("<p><i><b>x</b></i><strong><em>y</em></strong> <u>z</u></p>") << false
        << utf8(R"([{"insert":"xy","attributes":{"bold":true,"italic":true}},{"insert":" "},)"
                          R"({"insert":"z","attributes":{"underline":true}},{"insert":"\n"}])");
    // Line formats sit on the "\n" operation that ends the line, not on its text. The h5 comes out
    // as a plain line, without a header attribute.
    QTest::newRow("headings, lists and quotes")
        << QStringLiteral("<h2>T</h2><ol><li>a</li></ol><ul><li>b</li></ul><blockquote>q</blockquote><h5>h</h5>") << false
        << utf8(R"([{"insert":"T"},{"insert":"\n","attributes":{"header":2}},{"insert":"a"},)"
                          R"({"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},)"
                          R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"q"},)"
                          R"({"insert":"\n","attributes":{"blockquote":true}},{"insert":"h\n"}])");
    // Opening the inner list ends the line "a" with the outer kind; closing the outer item
    // afterwards adds no empty line.
    QTest::newRow("nested lists flatten to their innermost kind")
        << QStringLiteral("<ul><li>a<ol><li>b</li></ol></li></ul>") << false
        << utf8(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},)"
                          R"({"insert":"\n","attributes":{"list":"ordered"}}])");
    // The two line ends share their attributes and merge into one "\n\n": the first closes "  a
    // b", the second is the empty code line. The blank after c is kept too.
    QTest::newRow("pre keeps its white space")
        << QStringLiteral("<pre>  a  b\n\nc </pre>") << false
        << utf8(R"([{"insert":"  a  b"},{"insert":"\n\n","attributes":{"code-block":true}},{"insert":"c "},)"
                          R"({"insert":"\n","attributes":{"code-block":true}}])");
    // The leading blanks go, "spaced\n   out   " becomes "spaced out ", and "text " loses its
    // blank because the line ends there. The white space between the paragraphs makes no line of
    // its own.
    QTest::newRow("white space collapses") << QString::fromUtf8(kWhiteSpace) << false
                                           << QStringLiteral("[{\"insert\":\"spaced out \"},{\"insert\":\"text\",\"attributes\":{\"italic\":true}},"
                                                             "{\"insert\":\"\\n\U0001F600 \\\"q\\\" \u00a0\\n\"}]");
    // The second img has no src, so there is nothing to embed and it leaves no trace.
    QTest::newRow("images are embeds") << QStringLiteral("<p>a<img src=\"cid:x@y\">b<img alt=\"none\"></p>") << false
                                       << utf8(R"([{"insert":"a"},{"insert":{"image":"cid:x@y"}},{"insert":"b\n"}])");
    // The embed gets a line to itself: the paragraph before it ends with "\n" and another "\n"
    // follows the embed. The tag is in upper case, so names are matched without regard to case.
    QTest::newRow("a rule as the caller's embed")
        << QStringLiteral("<p>a</p><HR class=x/><p>b</p>") << true
        << utf8(R"([{"insert":"a\n"},{"insert":{"image":"orvel-divider"}},{"insert":"\nb\n"}])");
    // Cells and rows are joined by one blank each, and only the end of the table ends the line.
    // The blank before 3 belongs to the plain run, not to the bold one.
    QTest::newRow("mail blocks: a table reads as lines of cells")
        << QString::fromUtf8(kTable) << true
        << utf8(R"([{"insert":"Name Qty Apples "},{"insert":"3","attributes":{"bold":true}},{"insert":"\nAfter the table\n"}])");
    // The same table with default options ends a line after each of its four cells.
    QTest::newRow("default blocks: every cell a line")
        << QString::fromUtf8(kTable) << false
        << utf8(R"([{"insert":"Name\nQty\nApples\n"},{"insert":"3","attributes":{"bold":true}},{"insert":"\nAfter the table\n"}])");
    // The closing </p> ends the line but not b and i, which are still open, so "after text " and
    // the link text carry both marks as well.
    QTest::newRow("broken HTML converts as far as it parses")
        << QString::fromUtf8(kBroken) << false
        << utf8(R"([{"insert":"open "},{"insert":"bold ","attributes":{"bold":true}},)"
                          R"({"insert":"both","attributes":{"bold":true,"italic":true}},{"insert":"\n"},)"
                          R"({"insert":"after text ","attributes":{"bold":true,"italic":true}},)"
                          R"({"insert":"unclosed","attributes":{"bold":true,"italic":true,"link":"https://x.test/"}},{"insert":"\n"}])");
    // The text of title, style and script disappears along with the onclick attribute, while the
    // link text stays. A refused address is kept whole behind "unsafe:", including its blank, tab
    // and odd case; the data: image passes unchanged.
    QTest::newRow("scripts, styles and unsafe addresses")
        << QString::fromUtf8(kHostile) << false
        << utf8(R"j([{"insert":"safe\n"},{"insert":"bad","attributes":{"link":"unsafe:javascript:alert(1)"}},{"insert":" "},)j"
                          R"j({"insert":"worse","attributes":{"link":"unsafe: JaVa\tScRiPt:alert(2)"}},)j"
                          R"j({"insert":{"image":"unsafe:javascript:alert(3)"}},{"insert":{"image":"data:image/png;base64,AAAA"}},)j"
                          R"({"insert":{"image":"unsafe:data:text/html,<b>"}},{"insert":"\n"}])");
    // The parser itself shows a control character as U+FFFD.
QTest::newRow("the editor's embed character is dropped")
        << QStringLiteral("<p>a\u00ad\uFFFC\u0001b\u200b</p>") << false
        << QStringLiteral("[{\"insert\":\"a\u00ad\uFFFDb\u200b\\n\"}]");
}

void RichTextConversionTest::htmlToDelta() {
    QFETCH(QString, html);
    QFETCH(bool, mail);
    QFETCH(QString, expected);
    html_delta::Options options = mail ? mailOptions() : html_delta::Options{};
    // Set for mail rows alone; this object appears in the delta unchanged as the insert value of
    // the rule.
    if (mail) options.ruleEmbed = Json{{"image", "orvel-divider"}};
    QCOMPARE(deltaText(html, options), expected);
}

void RichTextConversionTest::stableAfterOnePass_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("mail");
    const std::pair<const char *, const char *> fixtures[] = {
        {"reply with a rule", kOutlookReply}, {"document", kDocument}, {"table", kTable},
        {"white space", kWhiteSpace},         {"broken", kBroken},     {"hostile", kHostile}};
    // Each of the six fixtures gives two rows, one per preset, so twelve in all.
    for (const auto &[name, html] : fixtures) {
        QTest::addRow("%s, document preset", name) << QString::fromUtf8(html) << false;
        QTest::addRow("%s, e-mail preset", name) << QString::fromUtf8(html) << true;
    }
}

// The first conversion may drop what a delta can't hold, so the original HTML is not compared with
// the output. What must hold is that the delta and the HTML written from it reproduce each other
// from then on. Reader options and preset are chosen together by the mail flag.
void RichTextConversionTest::stableAfterOnePass() {
    QFETCH(QString, html);
    QFETCH(bool, mail);
    const html_delta::Options options = mail ? mailOptions() : html_delta::Options{};
    const auto preset = mail ? delta_html::Preset::Email : delta_html::Preset::Default;
    const Json first = html_delta::toDelta(html, options);
    // Two conversions of the same input must agree to the last character, not just as equal JSON
    // values.
    QCOMPARE(delta::jsonText(html_delta::toDelta(html, options)), delta::jsonText(first));
    const QString firstHtml = delta_html::toHtml(first, preset);
    const Json second = html_delta::toDelta(firstHtml, options);
    QCOMPARE_JSON(second, first);
    QCOMPARE(delta_html::toHtml(second, preset), firstHtml);
}

void RichTextConversionTest::deltaToHtml_data() {
    QTest::addColumn<Json>("delta");
    QTest::addColumn<delta_html::Preset>("preset");
    QTest::addColumn<QString>("html");
    const auto email = delta_html::Preset::Email;
    const auto document = delta_html::Preset::Default;
    // "a\n\n" is two lines, a and an empty one; the bold run then gets its line end from a
    // separate operation.
    const Json lines = Json::parse(R"([{"insert":"a\n\n"},{"insert":"b","attributes":{"bold":true}},{"insert":"\n"}])");
    QTest::newRow("e-mail: a p per line, an empty one holds a br")
        << lines << email << QStringLiteral("<p>a</p><p><br></p><p><strong>b</strong></p>");
    QTest::newRow("document: the same") << lines << document << QStringLiteral("<p>a</p><p><br></p><p><strong>b</strong></p>");
    // The bullet "\n\n" ends item a and also forms an empty second item. A change of kind closes
    // the open list and starts another, and the plain line c closes the last one.
    const Json lists = Json::parse(R"([{"insert":"a"},{"insert":"\n\n","attributes":{"list":"bullet"}},{"insert":"b"},)"
                                   R"({"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c\n"}])");
    QTest::newRow("lists grouped by kind")
        << lists << email << QStringLiteral("<ul><li>a</li><li><br></li></ul><ol><li>b</li></ol><p>c</p>");
    // One delta serves both presets, so the two rows below show just the difference in styling.
    // The "\n\n" gives two code lines, "x<y" and an empty one, each written with its line end
    // inside pre.
    const Json blocks = Json::parse(R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"q"},)"
                                    R"({"insert":"\n","attributes":{"blockquote":true}},{"insert":"x<y"},)"
                                    R"({"insert":"\n\n","attributes":{"code-block":true}}])");
    QTest::newRow("document: heading, quote, code")
        << blocks << document << QStringLiteral("<h1>T</h1><blockquote><p>q</p></blockquote><pre>x&lt;y\n\n</pre>");
    // Heading markup is equal in both presets; the quote and the code gain a style attribute. The
    // last piece of the expected string is an ordinary literal because "\n" in a raw string would
    // be a backslash and an n.
    QTest::newRow("e-mail: their look inline")
        << blocks << email
        << utf8(R"(<h1>T</h1><blockquote style="margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex">)"
                          R"(<p>q</p></blockquote><pre style="white-space:pre-wrap;font-family:monospace">x&lt;y)" "\n\n</pre>");
    // A double quote is escaped inside the attribute value, where it would end the value, but
    // stays as it is in text.
    QTest::newRow("text and attributes escaped")
        << Json::parse(R"([{"insert":"<script>&\"","attributes":{"link":"https://x.test/?a=1&b=\"><script>"}},{"insert":"\n"}])")
        << document
        << utf8(R"(<p><a href="https://x.test/?a=1&amp;b=&quot;&gt;&lt;script&gt;" target="_blank">&lt;script&gt;&amp;"</a></p>)");
    // The relative image address is kept as it stands, and the video embed writes nothing.
    QTest::newRow("unsafe addresses marked")
        << Json::parse(R"j([{"insert":"x","attributes":{"link":"javascript:alert(1)"}},{"insert":{"image":"vbscript:x"}},)j"
                       R"({"insert":{"image":"/files/a.png"}},{"insert":{"video":"v.mp4"}},{"insert":"\n"}])")
        << email
        << utf8(R"j(<p><a href="unsafe:javascript:alert(1)" target="_blank">x</a><img src="unsafe:vbscript:x"><img src="/files/a.png"></p>)j");
    // HTML collapses runs of blanks and drops those at the edges of a line, so the first and last
    // blank become &nbsp;, as does the second of the two between a and b.
    QTest::newRow("repeated blanks stay visible")
        << Json::parse(R"([{"insert":" a  b "},{"insert":"\n"}])") << email << QStringLiteral("<p>&nbsp;a &nbsp;b&nbsp;</p>");
    QTest::newRow("not a delta") << Json("text") << email << QStringLiteral("<p><br></p>");
}

void RichTextConversionTest::deltaToHtml() {
    QFETCH(Json, delta);
    QFETCH(delta_html::Preset, preset);
    QFETCH(QString, html);
    QCOMPARE(delta_html::toHtml(delta, preset), html);
}

void RichTextConversionTest::deltaRoundTrip_data() {
    QTest::addColumn<Json>("delta");
    QTest::newRow("embeds") << Json::parse(R"([{"insert":{"image":"cid:image001.png@01D9"}},{"insert":"\n"},)"
                                           R"({"insert":{"image":"https://x.test/a.png?x=1&y=2"}},{"insert":"a"},)"
                                           R"({"insert":{"image":"data:image/gif;base64,R0lGOD=="}},{"insert":"\n"}])");
    // Covers the inline marks with a link and the line formats header, list, blockquote and
    // code-block. The two blanks before c survive because they lie in a code line.
    QTest::newRow("every attribute")
        << Json::parse(R"([{"insert":"b","attributes":{"bold":true,"italic":true,"underline":true,"link":"mailto:a@x.test"}},)"
                       R"({"insert":"\n","attributes":{"header":3}},{"insert":"i"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                       R"({"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"  c"},)"
                       R"({"insert":"\n","attributes":{"code-block":true}}])");
    // Stands for four code lines: two empty ones, x, and another empty one. An HTML parser drops a
    // line end directly after the pre tag, so the leading empty lines are the first to go if the
    // writer does not allow for that.
    QTest::newRow("empty code lines at both ends")
        << Json::parse(R"([{"insert":"\n\nx\n\n","attributes":{"code-block":true}}])");
}

// Each delta is written in both presets and each result is read with mail and with default block
// elements, four conversions per row. The comparison is with the normalized delta because a row
// need not be written in canonical form, while the reader's output is.
void RichTextConversionTest::deltaRoundTrip() {
    QFETCH(Json, delta);
    for (const auto preset : {delta_html::Preset::Default, delta_html::Preset::Email}) {
        const QString html = delta_html::toHtml(delta, preset);
        QCOMPARE_JSON(html_delta::toDelta(html, mailOptions()), delta::normalize(delta));
        QCOMPARE_JSON(html_delta::toDelta(html), delta::normalize(delta));
    }
}

void RichTextConversionTest::normalize_data() {
    QTest::addColumn<Json>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a list") << Json(42) << utf8(R"([{"insert":"\n"}])");
    QTest::newRow("a map with ops") << Json::parse(R"({"ops":[{"insert":"a"}]})") << utf8(R"([{"insert":"a\n"}])");
    // An insert that is neither text nor an embed is skipped, but bad attributes cost only
    // themselves: "a" stays without its "x". In the last operation the unknown color and the false
    // bold go, and the 1 for italic becomes true.
    QTest::newRow("unknown operations and values skipped")
        << Json::parse(R"([{"retain":3},{"delete":1},7,{"insert":5},{"insert":"a","attributes":"x"},)"
                       R"({"insert":"b","attributes":{"color":"red","bold":false,"italic":1}}])")
        << utf8(R"([{"insert":"a"},{"insert":"b","attributes":{"italic":true}},{"insert":"\n"}])");
    // The inline bold is dropped from the line end, and of the other three just code-block is
    // left, with its "js" turned into true.
    QTest::newRow("attributes in key order; a line end carries block ones only")
        << Json::parse(R"([{"insert":"x","attributes":{"link":"https://a","bold":true}},)"
                       R"({"insert":"\n","attributes":{"bold":true,"code-block":"js","list":"checked","header":9}}])")
        << utf8(R"([{"insert":"x","attributes":{"bold":true,"link":"https://a"}},{"insert":"\n","attributes":{"code-block":true}}])");
    // "a" and "b\r\nc" join into "ab\nc", the carriage return and line feed counting as one line
    // end. The embed of an unknown kind keeps its attributes and the order of its inner keys, z
    // before a.
    QTest::newRow("runs merged, a final line end added")
        << Json::parse(R"([{"insert":"a"},{"insert":"b\r\nc"},{"insert":{"x":{"z":1,"a":2}},"attributes":{"w":1}}])")
        << utf8(R"([{"insert":"ab\nc"},{"insert":{"x":{"z":1,"a":2}},"attributes":{"w":1}},{"insert":"\n"}])");
    // The bytes ef bf bc are U+FFFC, dropped like the 01 after them, while the tab stays. The
    // bytes ed a0 bd would encode half a surrogate pair, which UTF-8 forbids, and each of the
    // three becomes one U+FFFD.
    QTest::newRow("no embed characters or controls; broken UTF-8 repaired")
        << Json(Json::array({Json{{"insert", std::string("a\xef\xbf\xbc\x01\tb\xed\xa0\xbd")}}}))
        << QStringLiteral("[{\"insert\":\"a\\tb\uFFFD\uFFFD\uFFFD\\n\"}]");
}

// The second comparison normalizes twice: canonical output must pass through unchanged, or stored
// text would drift each time it is read and written.
void RichTextConversionTest::normalize() {
    QFETCH(Json, stored);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(delta::jsonText(delta::normalize(stored))), expected);
    QCOMPARE(QString::fromStdString(delta::jsonText(delta::normalize(delta::normalize(stored)))), expected);
}

// The link and image columns differ where a scheme suits one use only: mailto is accepted for
// links, cid for images. A refused address gets the prefix "unsafe:" and is otherwise untouched.
void RichTextConversionTest::safeAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("image");
    QTest::newRow("https") << QStringLiteral("https://x.test/") << QStringLiteral("https://x.test/") << QStringLiteral("https://x.test/");
    QTest::newRow("mailto") << QStringLiteral("mailto:a@x") << QStringLiteral("mailto:a@x") << QStringLiteral("unsafe:mailto:a@x");
    QTest::newRow("cid") << QStringLiteral("cid:a@b") << QStringLiteral("unsafe:cid:a@b") << QStringLiteral("cid:a@b");
    // The colon comes after a slash and a question mark, so "/files/a?x=b" must not be taken for a
    // scheme.
    QTest::newRow("relative") << QStringLiteral("/files/a?x=b:c") << QStringLiteral("/files/a?x=b:c") << QStringLiteral("/files/a?x=b:c");
    QTest::newRow("javascript hidden by blanks and tabs")
        << QStringLiteral("\n jav\tascript:x") << QStringLiteral("unsafe:\n jav\tascript:x") << QStringLiteral("unsafe:\n jav\tascript:x");
    QTest::newRow("data other than an image")
        << QStringLiteral("data:text/html,x") << QStringLiteral("unsafe:data:text/html,x") << QStringLiteral("unsafe:data:text/html,x");
    // Marking has to leave a marked address alone, or the prefix would pile up with each pass
    // between HTML and delta.
    QTest::newRow("already marked") << QStringLiteral("unsafe:javascript:x") << QStringLiteral("unsafe:javascript:x")
                                    << QStringLiteral("unsafe:javascript:x");
}

void RichTextConversionTest::safeAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, link);
    QFETCH(QString, image);
    QCOMPARE(safe_address::link(address), link);
    QCOMPARE(safe_address::image(address), image);
}

void RichTextConversionTest::quoteSplit_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("quote");
    // The expected cut is found by a plain search for "<hr", which works because the first match
    // in this fixture is the real rule element.
    QTest::newRow("reply") << QString::fromUtf8(kOutlookReply)
                           << QString::fromUtf8(kOutlookReply).left(QString::fromUtf8(kOutlookReply).indexOf(u"<hr"))
                           << QString::fromUtf8(kOutlookReply).mid(QString::fromUtf8(kOutlookReply).indexOf(u"<hr"));
    QTest::newRow("rule text in a comment, an attribute and a script")
        << QStringLiteral("<p title=\"<hr>\">a</p><!-- <hr> --><script>'<hr>'</script>\u00e9<HR/><p>q</p>")
        << QStringLiteral("<p title=\"<hr>\">a</p><!-- <hr> --><script>'<hr>'</script>\u00e9") << QStringLiteral("<HR/><p>q</p>");
    QTest::newRow("an element whose name starts with hr") << QStringLiteral("<hra>x</hra>") << QStringLiteral("<hra>x</hra>") << QString();
    // Without a rule the whole input is the body and the quote is empty.
    QTest::newRow("no rule") << QStringLiteral("<p>a</p>") << QStringLiteral("<p>a</p>") << QString();
}

// Both halves are pieces of the source as written, not serialized again: the upper-case <HR/>
// comes back as it was, and the rule itself opens the quote.
void RichTextConversionTest::quoteSplit() {
    QFETCH(QString, html);
    QFETCH(QString, body);
    QFETCH(QString, quote);
    const html_fragment::QuoteSplit split = html_fragment::splitBeforeFirstRule(html);
    QCOMPARE(split.body, body);
    QCOMPARE(split.quote, quote);
}

// Entities are decoded, and the contents of style, script and comments are left out. The end of a
// paragraph adds no separator, so "a & b" and "d" run together as "a & bd".
void RichTextConversionTest::fragmentText() {
    QCOMPARE(html_fragment::text(QStringLiteral("<style>p{}</style><p>a &amp; <b>b</b></p><script>x</script><!--c-->d")),
             QStringLiteral("a & bd"));
}

void RichTextConversionTest::imageMarkers() {
    HtmlFragment fragment = HtmlFragment::parse(QStringLiteral(
        "<p>x</p><img src=\"cid:a\" data-orvel-quote-cid=\"m1\"><img src=\"unsafe:cid:b\" alt='\"q\"'><pre>\n\nkept</pre>"));
    // The images come in document order, and the returned numbers are still used to address them
    // after attributes have been changed.
    const std::vector<int> images = fragment.elements("img");
    QCOMPARE(images.size(), size_t(2));
    QCOMPARE(fragment.attribute(images[0], "data-orvel-quote-cid"), QStringLiteral("m1"));
    QVERIFY(!fragment.hasAttribute(images[1], "data-orvel-quote-cid"));
    // Setting an existing attribute replaces its value in place, while a new one goes to the end;
    // the expected HTML below depends on that order.
    fragment.setAttribute(images[1], "src", QStringLiteral("cid:b"));
    fragment.setAttribute(images[1], "data-orvel-quote-cid", QStringLiteral("m&2"));
    const QString html = fragment.toHtml();
    // Values are written in double quotes whatever the source used, so the quotes in alt become
    // &quot; and "m&2" becomes "m&amp;2". Both line ends after the pre tag must be there, although
    // parsing drops the first of them.
    QCOMPARE(html, QStringLiteral("<p>x</p><img src=\"cid:a\" data-orvel-quote-cid=\"m1\">"
                                  "<img src=\"cid:b\" alt=\"&quot;q&quot;\" data-orvel-quote-cid=\"m&amp;2\"><pre>\n\nkept</pre>"));
    QCOMPARE(HtmlFragment::parse(html).toHtml(), html);
}

void RichTextConversionTest::deepNestingReadsAsText() {
    // Each repeat opens two elements, so half as many repeats reach the depth. The margin of 10
    // keeps the result above the bound even when an odd depth loses one level to the integer
    // division.
    const int depth = HtmlFragment::kMaxNesting + 10;
    const QString html = QStringLiteral("<div><b>").repeated(depth / 2) + QStringLiteral("deep<p>line") +
                         QStringLiteral("</b></div>").repeated(depth / 2);
    const HtmlFragment fragment = HtmlFragment::parse(html);
    QVERIFY(fragment.readAsText());
    // Read as text, the tags do not show up in the result, and the p still starts a new line:
    // "deep", then "line".
    QCOMPARE(deltaText(html), utf8(R"([{"insert":"deep\nline\n"}])"));
    // Within the bound the same shape is parsed as HTML.
    const QString shallow = QStringLiteral("<div><b>").repeated(10) + QStringLiteral("deep") + QStringLiteral("</b></div>").repeated(10);
    QVERIFY(!HtmlFragment::parse(shallow).readAsText());
}

// Waits for the deferred conversion and expects the same delta as the direct call with default
// options, so the two paths can't drift apart.
void RichTextConversionTest::convertsOnAWorker() {
    const Json later = testing_support::wait(html_delta::toDeltaLater(QString::fromUtf8(kDocument)));
    QCOMPARE_JSON(later, html_delta::toDelta(QString::fromUtf8(kDocument)));
}
#endif

// Because the Q_OBJECT class is declared in a .cpp file, the generated .moc has to be included
// here, after the class definition, for its meta-object code to be compiled.
ORVEL_TEST(RichTextConversionTest)
#include "rich_text_conversion_test.moc"
