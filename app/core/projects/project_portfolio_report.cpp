/*
 * Turns a report's reply into a table of texts and shows that table to Qt's views. projectReport
 * picks the layout by the report's name, and each layout fills headers, rows, project ids and the
 * summary line. The model then takes the finished table through setReport, which compares it with
 * the one it holds and signals only what differs. Rows and project ids are parallel lists: data()
 * and flags() index both with the same row, so they must keep the same length.
 */
#include "core/projects/project_portfolio_report.h"

#include "core/base/api.h"
#include "core/business_common/money.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/projects.h"

namespace {

const QString kDash = QStringLiteral("—");

// The value's text, or the fallback when it is missing, null or empty.
QString reportText(const JsonValues &values, std::string_view key, const QString &fallback) {
    const QString text = values.text(key);
    return text.isEmpty() ? fallback : text;
}

// Amounts are formatted in the currency the caller read once from the reply's "main_code"; the
// rows are not asked for one of their own.
QString reportMoney(const JsonValues &values, std::string_view key, const QString &currency) {
    return money::formatMoney(values.value(key), currency);
}

// A row without a usable project id opens nothing rather than a project that does not exist.
std::optional<int64_t> reportProject(const JsonValues &cells) {
    // Id 12 opens project 12; 0 or a negative number gives none.
    const int64_t id = cells.number("project_id");
    return id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

ProjectReport statusReport(const Json &reply) {
    const JsonValues values(reply);
    const QString currency = values.text("main_code");
    ProjectReport report{.headers = {QStringLiteral("Project"), QStringLiteral("Client"), QStringLiteral("Manager"),
                                     QStringLiteral("Status"), QStringLiteral("Budget"), QStringLiteral("Revenue"),
                                     QStringLiteral("Hours"), QStringLiteral("End date")}};
    for (const Json &row : values.list("rows")) {
        const JsonValues cells(row);
        // The cells must follow the order of the headers above, since views and accessibleText
        // pair the two by position only.
        report.rows.push_back({cells.text("name"), reportText(cells, "client_name", kDash), reportText(cells, "manager_name", kDash),
                               projects::projectLabel(cells.text("status")), reportMoney(cells, "budget", currency),
                               reportMoney(cells, "revenue", currency), cells.text("hours"), reportText(cells, "end_date", kDash)});
        // Pushed for each row, even when it is none, to stay in step with the rows.
        report.projectIds.push_back(reportProject(cells));
    }
    report.summary = QStringLiteral("Amounts in ") + currency;
    return report;
}

ProjectReport clientSummary(const Json &reply) {
    const JsonValues values(reply);
    const QString currency = values.text("main_code");
    ProjectReport report{.headers = {QStringLiteral("Project"), QStringLiteral("Client"), QStringLiteral("Budget"),
                                     QStringLiteral("Revenue"), QStringLiteral("Used"), QStringLiteral("Hours")}};
    for (const Json &row : values.list("rows")) {
        const JsonValues cells(row);
        // The client column comes from "group" here, while the status report reads "client_name".
        report.rows.push_back({cells.text("name"), cells.text("group"), reportMoney(cells, "budget", currency),
                               reportMoney(cells, "revenue", currency), reportText(cells, "used", kDash) + QLatin1Char('%'),
                               cells.text("hours")});
        report.projectIds.push_back(reportProject(cells));
    }
    // Kept in a local so that it lives as long as the JsonValues built on it.
    const Json total = values.obj("total");
    const JsonValues totals(total);
    report.summary = QStringLiteral("Budget ") + reportMoney(totals, "budget", currency) + QStringLiteral(" · Revenue ") +
                     reportMoney(totals, "revenue", currency) + QStringLiteral(" · ") + reportText(totals, "hours", QStringLiteral("0")) +
                     QStringLiteral(" hours");
    return report;
}

// One pass over the reply, reading it in place: the pivot is walked by reference, never copied.
ProjectReport timeByEmployee(const Json &reply) {
    const JsonValues values(reply);
    ProjectReport report{.headers = {QStringLiteral("Person")}};
    // The month keys in column order. Each person's cells are looked up by these keys, so the
    // order in which the reply lists the cells does not matter.
    std::vector<std::string> keys;
    const Json &months = values.value("months");
    if (months.is_array()) {
        keys.reserve(months.size());
        for (const Json &month : months) {
            const JsonValues entry(month);
            // The key and the label are added together, so month i stands in column i + 1, after
            // "Person".
            keys.push_back(entry.textUtf8("key"));
            report.headers << entry.text("label");
        }
    }
    report.headers << QStringLiteral("Total");
    const QString zero = QStringLiteral("0");
    const Json &pivot = values.value("pivot");
    if (pivot.is_array()) {
        report.rows.reserve(pivot.size());
        // Nobody's row opens a project, but the model still needs one entry per row.
        report.projectIds.assign(pivot.size(), std::nullopt);
        for (const Json &row : pivot) {
            const JsonValues cells(row);
            const JsonValues byMonth(cells.value("cells"));
            QStringList texts;
            // Two more than the months, for the name and the total: with two months a row has four
            // texts.
            texts.reserve(qsizetype(keys.size()) + 2);
            texts << JsonValues(cells.value("user")).text("name");
            // A month without an entry shows "0". Hours of "5" in the first of two months, none in
            // the second and a total of "5" give the name, "5", "0" and "5 h".
            for (const std::string &key : keys) texts << reportText(byMonth, key, zero);
            texts << reportText(cells, "total", zero) + QStringLiteral(" h");
            report.rows.push_back(std::move(texts));
        }
    }
    report.summary = QStringLiteral("Total ") + reportText(values, "grand_total", zero) + QStringLiteral(" hours");
    return report;
}

} // namespace

namespace project_portfolio {

// The name must be that of the report the reply answers, as each layout reads its own keys.
ProjectReport projectReport(const QString &report, const Json &reply) {
    if (report == QLatin1String(kStatusReport)) return statusReport(reply);
    if (report == QLatin1String(kClientSummary)) return clientSummary(reply);
    if (report == QLatin1String(kTimeByEmployee)) return timeByEmployee(reply);
    return {};
}

// Matches the layouts above: these two read project ids, while the time report sets none.
bool reportOpensProjects(const QString &report) {
    return report == QLatin1String(kStatusReport) || report == QLatin1String(kClientSummary);
}

// Goes by the exact heading text, so renaming a heading in a layout also changes its alignment.
// "Used" and "Total" are not listed and stay on the left.
bool numericColumn(const QString &header) {
    return header == QLatin1String("Budget") || header == QLatin1String("Revenue") || header == QLatin1String("Hours") ||
           header == QLatin1String("Projects");
}

} // namespace project_portfolio

void ProjectReportModel::setReport(ProjectReport report) {
    // Other columns cannot be described as row changes, so the view is told to start over. The
    // first report after an empty table takes this way too.
    if (report.headers != _report.headers) {
        beginResetModel();
        _report = std::move(report);
        endResetModel();
        return;
    }
    // The same columns: rows change in place, the tail comes or goes.
    const int before = int(_report.rows.size());
    const int after = int(report.rows.size());
    // The tail goes first, so that the comparison below sees only rows both tables have. From 5
    // rows to 3, rows 3 to 4 are removed.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        _report.rows.resize(size_t(after));
        _report.projectIds.resize(size_t(after));
        endRemoveRows();
    }
    // The old and new rows are compared before the new table is moved in, because the move
    // replaces the old texts.
    const int kept = std::min(before, after);
    int firstChanged = -1;
    int lastChanged = -1;
    for (int row = 0; row < kept; ++row) {
        // A row also counts as changed when only its project id differs, since that decides
        // whether it can be selected.
        if (_report.rows[size_t(row)] == report.rows[size_t(row)] && _report.projectIds[size_t(row)] == report.projectIds[size_t(row)]) continue;
        if (firstChanged < 0) firstChanged = row;
        lastChanged = row;
    }
    if (after > before) {
        // The table is replaced between the begin and end calls, as rowCount() reads it and must
        // grow exactly there. From 3 rows to 5, rows 3 to 4 are announced.
        beginInsertRows({}, before, after - 1);
        _report = std::move(report);
        endInsertRows();
    } else {
        _report = std::move(report);
    }
    // Sent after the replacement, so that a view reading back gets the new texts. One range covers
    // everything from the first to the last change: if rows 1 and 3 changed, row 2 is included.
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, columnCount() - 1));
}

// A row out of range gives none, the same answer as a row that opens nothing.
std::optional<int64_t> ProjectReportModel::projectAt(int row) const {
    if (row < 0 || row >= int(_report.projectIds.size())) return std::nullopt;
    return _report.projectIds[size_t(row)];
}

// The row must exist; a missing cell reads as empty text. With headers "Project" and "Client", the
// cells "Site" and "—" read "Site, Client —".
QString ProjectReportModel::accessibleText(int row) const {
    const QStringList &cells = _report.rows[size_t(row)];
    QString text = cells.value(0);
    for (int column = 1; column < _report.headers.size(); ++column) {
        text += QStringLiteral(", ") + _report.headers[column] + QLatin1Char(' ') + cells.value(column);
    }
    return text;
}

// Cells have no children, so a valid parent has no rows.
int ProjectReportModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_report.rows.size()); }

int ProjectReportModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_report.headers.size()); }

QVariant ProjectReportModel::data(const QModelIndex &index, int role) const {
    // Checked against the current size before the row lists are indexed directly below.
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const size_t row = size_t(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return _report.rows[row].value(index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(project_portfolio::numericColumn(_report.headers.value(index.column()))
                                       ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                       : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case ProjectIdRole: {
        const std::optional<int64_t> id = _report.projectIds[row];
        // Converted to qint64, the type the role promises; a row without a project gives an
        // invalid variant.
        return id ? QVariant(qint64(*id)) : QVariant();
    }
    case AccessibleTextRole:
    case Qt::AccessibleTextRole:
        return accessibleText(index.row());
    default:
        return {};
    }
}

QVariant ProjectReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= _report.headers.size()) return {};
    if (role == Qt::DisplayRole) return _report.headers[section];
    if (role == Qt::TextAlignmentRole) {
        // Uses the same test as the cells, so a heading lines up with its column.
        return QVariant::fromValue(project_portfolio::numericColumn(_report.headers[section]) ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                                                                              : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

Qt::ItemFlags ProjectReportModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows that open nothing are not selectable.
    const bool opens = _report.projectIds[size_t(index.row())].has_value();
    // Such a row stays enabled, so it is not drawn as disabled.
    return opens ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}
