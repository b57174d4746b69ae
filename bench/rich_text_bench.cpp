// The rich-text converters and the editor's delta at mail and document sizes:
//
//  - HTML to delta of mail-like HTML (paragraphs with marks and links, lists, quotes, a table, cid
//    images) of about 10 KB, 100 KB and 1 MB: the parse (gumbo) and the conversion, on one thread;
//  - one keystroke in a document of 2,000 paragraphs, then what the composer does after each one:
//    the editor's delta (cached per block) and its e-mail HTML; beside it the same without the
//    cache, reading every block again.
//
// Times are wall-clock per iteration in milliseconds.

// The converters and the editor need only the foundation and the shared controls.
// Bench links: orvel_ui

#include "widget_bench.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_editor.h"

#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

QString mailHtml(qsizetype bytes) {
    QString out;
    int n = 0;
    while (out.size() < bytes) {
        out += QStringLiteral("<div><p>Hello <b>team</b>, the <a href=\"https://example.com/report/%1\">report %1</a> is "
                              "<i>ready</i> &amp; attached.</p><ul><li>first point %1</li><li>second <u>point</u></li></ul>"
                              "<blockquote><p>Quoted line %1 with &lt;angle&gt; text</p></blockquote>"
                              "<table><tr><td>Qty</td><td>%1</td></tr></table><img src=\"cid:image%1@mail\"></div>")
                   .arg(n++);
    }
    return out;
}

void htmlToDelta(benchmark::State &state) {
    const QString html = mailHtml(state.range(0) * 1024);
    html_delta::Options options;
    for (auto _ : state) {
        const Json delta = html_delta::toDelta(html, options);
        benchmark::DoNotOptimize(delta.size());
    }
    state.counters["bytes"] = static_cast<double>(html.toUtf8().size());
}
BENCHMARK(htmlToDelta)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

Json paragraphs(int count) {
    Json ops = Json::array();
    for (int i = 0; i < count; ++i) {
        ops.push_back(Json{{"insert", "Paragraph " + std::to_string(i) + " with some "}});
        ops.push_back(Json{{"insert", "bold"}, {"attributes", {{"bold", true}}}});
        ops.push_back(Json{{"insert", " words and a longer tail of ordinary text to type into.\n"}});
    }
    return ops;
}

void keystroke(benchmark::State &state) {
    const bool cached = state.range(0) != 0;
    RichTextEditor editor;
    editor.setDelta(paragraphs(2000));
    QTextCursor cursor(editor.document());
    cursor.setPosition(editor.document()->characterCount() / 2);
    (void)editor.delta();
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("x"));
        const Json delta = cached ? editor.delta() : rich_text_document::toDelta(*editor.document());
        const std::string html = delta_html::canonicalToHtml(delta, delta_html::Preset::Email);
        benchmark::DoNotOptimize(html.size());
    }
}
BENCHMARK(keystroke)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
