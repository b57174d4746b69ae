// The portfolio's two lists against bare Qt views in the same run and window, on first show (made,
// filled, shown and painted once):
//
//  - the time-by-employee report of 2,000 people × 24 months: the reply read into the table, the
//    report table made, filled, shown and painted; against a bare QTableView over a plain table
//    model of the same texts;
//  - the same reply read into its table texts alone (ReportRead): the share of the report's first
//    show that reading the reply costs;
//  - the initiatives list at 10,000 rows: the list made, filled, shown and painted; against a bare
//    QListView of the names.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/projects/project_portfolio_report.h"
#include "features/projects/project_portfolio_initiatives.h"
#include "features/projects/project_portfolio_report_table.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QListView>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace {

// Fills the report table and the initiatives list from generated replies and times how long each
// takes to appear, with plain Qt views as baselines. The report is measured in three ways: reading
// alone, table alone from a report read beforehand, and both together. The table baseline also
// starts from a report already read, so it compares most directly with the table-alone run. The
// loops that show a widget make their window before the timer starts and attach the paint counter
// before show(), so the first paint is counted.
constexpr int kPeople = 2'000;
constexpr int kMonths = 24;
constexpr int kInitiatives = 10'000;

using Window = widget_bench::ThemedWindow<1600, 900>;

Json timeReply() {
    Json months = Json::array();
    for (int m = 0; m < kMonths; ++m) {
        const int year = 2025 + m / 12;
        const int month = 1 + m % 12;
        // The month is padded to two digits, and the keys run from 2025-01 to 2026-12: m = 13
        // gives year 2026, month 2 and the key 2026-02.
        const std::string key = QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0')).toStdString();
        months.push_back({{"key", key}, {"label", "M" + key}});
    }
    Json pivot = Json::array();
    for (int p = 0; p < kPeople; ++p) {
        Json cells = Json::object();
        double total = 0;
        for (int m = 0; m < kMonths; ++m) {
            // The key is left out of cells altogether, not set to 0: person p = 0 has no entry for
            // m = 0, 7, 14 and 21.
            if ((p + m) % 7 == 0) continue; // a month without time
            // Half-hour steps from 0 to 19.5: p = 1, m = 2 gives 13 / 2 = 6.5. An entry can also
            // be 0, as for p = 0, m = 8, so the reply holds both zero and absent months.
            const double hours = double((p * 3 + m * 5) % 40) / 2.0;
            // Takes the key from the month list itself, so each cell belongs to a listed month.
            cells[months[size_t(m)]["key"].get<std::string>()] = hours;
            total += hours;
        }
        pivot.push_back({{"user", {{"id", p + 1}, {"name", "Person " + std::to_string(p + 1)}}}, {"cells", cells}, {"total", total}});
    }
    // The grand total is a fixed figure and does not follow from the totals in the pivot.
    return {{"months", months}, {"pivot", pivot}, {"grand_total", 12345.5}};
}

// The baseline's model: the same texts, nothing else.
class PlainTableModel : public QAbstractTableModel {
public:
    // Takes both lists by value and moves them in, so the model does not depend on the caller's
    // report staying alive.
    PlainTableModel(QStringList headers, std::vector<QStringList> rows, QObject *parent)
        : QAbstractTableModel(parent), _headers(std::move(headers)), _rows(std::move(rows)) {}
    // A table's cells have no children, so a valid parent gets 0 rows, and 0 columns below.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_headers.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        // value() gives an empty text where a row is shorter than the headers; the row number
        // itself is not checked. Other roles get an empty QVariant, so the view uses its default
        // font, colours and alignment.
        return role == Qt::DisplayRole ? QVariant(_rows[size_t(index.row())].value(index.column())) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(_headers.value(section)) : QVariant();
    }

private:
    QStringList _headers;
    std::vector<QStringList> _rows;
};

void ReportFirstShow(benchmark::State &state) {
    const Json reply = timeReply();
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *table = new PortfolioReportTable({});
        // Reading the reply inside the timed stretch is what sets this run apart from
        // ReportTableFirstShow; the difference between the two is roughly the cost of reading.
        table->setReport(project_portfolio::projectReport(QStringLiteral("time-by-employee"), reply), true, true);
        window.hold(table);
        widget_bench::PaintCounter painted(table->view()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        // SetIterationTime takes seconds, hence the division by 1e9.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kPeople;
    state.counters["columns"] = kMonths + 2;
}

// The table alone, from texts already read: what the report costs beyond reading its reply.
void ReportTableFirstShow(benchmark::State &state) {
    const ProjectReport report = project_portfolio::projectReport(QStringLiteral("time-by-employee"), timeReply());
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *table = new PortfolioReportTable({});
        table->setReport(report, true, true);
        window.hold(table);
        widget_bench::PaintCounter painted(table->view()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kPeople;
}

void ReportRead(benchmark::State &state) {
    const Json reply = timeReply();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ProjectReport report = project_portfolio::projectReport(QStringLiteral("time-by-employee"), reply);
        // Keeps the compiler from dropping the unused result. The report is destroyed after the
        // time is set, so freeing it is not counted.
        benchmark::DoNotOptimize(report);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void TableViewFirstShow(benchmark::State &state) {
    const ProjectReport report = project_portfolio::projectReport(QStringLiteral("time-by-employee"), timeReply());
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        // Copying the rows is timed, but QStringList is implicitly shared, so this copies one
        // handle per row and not the texts. The window as parent deletes the model.
        auto *model = new PlainTableModel(report.headers, report.rows, &window.window);
        auto *view = new QTableView;
        view->setModel(model);
        window.hold(view);
        widget_bench::PaintCounter painted(view->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kPeople;
}

Json initiatives() {
    Json rows = Json::array();
    for (int i = 1; i <= kInitiatives; ++i) {
        Json row = {{"id", i},
                    {"name", "Initiative " + std::to_string(i)},
                    {"code", "INI-" + std::to_string(i)},
                    {"status", i % 3 == 0 ? "on_hold" : "active"},
                    {"projects_count", i % 5},
                    {"lead", {{"name", "Lead " + std::to_string(i % 40)}}}};
        // Every fourth row has no target_date key at all, 2,500 of the 10,000, so the list is
        // filled with both kinds of row.
        if (i % 4 != 0) row["target_date"] = "2026-09-30";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Must give the same texts as the name field in initiatives(), or the bare list would draw
// different names from the list it is compared with.
QStringList initiativeNames() {
    QStringList names;
    for (int i = 1; i <= kInitiatives; ++i) names << QStringLiteral("Initiative %1").arg(i);
    return names;
}

void InitiativesFirstShow(benchmark::State &state) {
    const Json rows = initiatives();
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *list = new PortfolioInitiativeList({}, {});
        list->setInitiatives(rows);
        window.hold(list);
        // Item views paint their rows on the viewport, so the counter watches that and not the
        // view itself.
        widget_bench::PaintCounter painted(list->view()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kInitiatives;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, initiativeNames()); }

} // namespace

// Benchmarks run in the order registered here, so each bare view is measured just ahead of the
// widgets it is compared with.
BENCHMARK(TableViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ReportTableFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ReportFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ReportRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(InitiativesFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
