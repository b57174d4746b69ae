// Project documents at their largest: a 200-page document (about 100,000 words, 50 images, a
// divider every ten pages).
//
//  - opening: its HTML to the editor's delta (parse and conversion, on one thread);
//  - saving: the delta to the HTML the workspace stores (after every edit the editor does this);
//  - one edit of the draft: update() on the UI thread (the state taken, sharing its texts; the
//    record encoded on a worker), then the device write through the preferences store's worker
//    until it has landed.
//
// Times are wall-clock per iteration in milliseconds.

// The document format and draft are the projects module's, over the foundation.
// Bench links: orvel_module_projects

#include "bench_drive.h"
#include "bench_runs.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/net/api_client.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/project_document_format.h"
#include "core/richtext/delta.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <algorithm>

namespace {

using bench_support::drive;

// About 520 words a page, a picture every fourth page, a divider every tenth.
QString largeDocumentHtml() {
    static const QStringList words = {QStringLiteral("release"), QStringLiteral("checklist"), QStringLiteral("review"),
                                      QStringLiteral("deploy"),  QStringLiteral("customer"),  QStringLiteral("handover"),
                                      QStringLiteral("backup"),  QStringLiteral("incident"),  QStringLiteral("rota"),
                                      QStringLiteral("budget"),  QStringLiteral("supplier"),  QStringLiteral("quality")};
    QString html;
    int word = 0;
    const auto sentence = [&word](int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i) text += QLatin1Char(' ');
            text += words[word++ % words.size()];
        }
        return text + QLatin1Char('.');
    };
    for (int page = 1; page <= 200; ++page) {
        html += QStringLiteral("<h2>Chapter %1</h2>").arg(page);
        for (int paragraph = 0; paragraph < 5; ++paragraph) {
            html += QStringLiteral("<p>") + sentence(50) + QStringLiteral(" <strong>") + sentence(10) +
                    QStringLiteral("</strong> <a href=\"https://example.com/p/%1\">").arg(page) + sentence(5) +
                    QStringLiteral("</a> ") + sentence(35) + QStringLiteral("</p>");
        }
        html += QStringLiteral("<ul><li>") + sentence(12) + QStringLiteral("</li><li>") + sentence(12) +
                QStringLiteral("</li></ul>");
        if (page % 4 == 0) html += QStringLiteral("<p><img src=\"https://cdn.example.com/figure-%1.png\"></p>").arg(page / 4);
        if (page % 10 == 0) html += QStringLiteral("<hr>");
    }
    return html;
}

const QString &documentHtml() {
    static const QString html = largeDocumentHtml();
    return html;
}

void htmlToDocument(benchmark::State &state) {
    const QString &html = documentHtml();
    size_t ops = 0;
    for (auto _ : state) {
        const Json document = project_document::projectDocumentFromHtml(html);
        ops = document.size();
        benchmark::DoNotOptimize(ops);
    }
    state.counters["html_kb"] = static_cast<double>(html.toUtf8().size()) / 1024;
    state.counters["ops"] = static_cast<double>(ops);
    state.counters["words"] = static_cast<double>(
        delta::plainText(project_document::projectDocumentFromHtml(html)).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}
BENCHMARK(htmlToDocument)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));

void documentToHtml(benchmark::State &state) {
    const Json document = project_document::projectDocumentFromHtml(documentHtml());
    for (auto _ : state) {
        const QString html = project_document::projectDocumentHtml(document);
        benchmark::DoNotOptimize(html.size());
    }
}
BENCHMARK(documentToHtml)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));

// One edit of the large document: update() on the UI thread, then until the record is stored.
void draftEditDeviceWrite(benchmark::State &state) {
    QTemporaryDir dir;
    const std::shared_ptr<PreferencesStore> store = drive(PreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite3"))));
    ApiClient client(QStringLiteral("http://127.0.0.1:9"));
    DeviceDraftStore drafts(store, QStringLiteral("bench:"));
    ProjectDocumentDraft draft(client, 3, 7302, [] { return false; }, drafts, [](QCoro::Task<> write) { return write; });
    const Json document = project_document::projectDocumentFromHtml(documentHtml());
    const std::string baseline = delta::jsonText(document);
    draft.initialize(Json{{"id", 7302}, {"title", "Operations manual"}, {"content", documentHtml().toStdString()},
                          {"updated_at", "2026-12-01T10:00:00Z"}},
                     true, baseline, std::nullopt);
    draft.suspend(true); // only the device write is measured, never a save
    const std::string html = project_document::projectDocumentHtml(document).toStdString();
    double updateMs = 0;
    int n = 0;
    for (auto _ : state) {
        // Every edit is a new title: the body texts are the document's, as large as they get. They
        // come fresh, as the editor makes them for every edit (that copy is not the draft's).
        std::string delta = baseline;
        std::string content = html;
        const auto start = std::chrono::steady_clock::now();
        draft.update(QStringLiteral("Operations manual %1").arg(++n), std::move(delta), std::move(content));
        updateMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        drive(draft.writesSettled());
    }
    state.counters["update_ms"] = benchmark::Counter(updateMs / std::max(n, 1));
    state.counters["record_kb"] = static_cast<double>(json::dump(draft.snapshot()).size()) / 1024;
}
BENCHMARK(draftEditDeviceWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));

} // namespace
