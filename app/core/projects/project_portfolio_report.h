#pragma once
// The portfolio's reports as one table: projectReport reads a reply with the layout of the report
// it answers (headers, cell texts, the project each row opens, the summary line), and
// ProjectReportModel shows such a table to a view. Missing or malformed keys fall back to empty
// text, "—" or "0"; nothing fails on them.
//
// The model keeps its rows when a new table of the same columns arrives (rows change in place,
// the tail is inserted or removed), so a reload keeps the view's scroll and current row; only a
// table with other columns (another report, other months) resets it.

#include "core/base/json.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

struct ProjectReport {
    QStringList headers = {};
    std::vector<QStringList> rows = {}; // one text per header
    std::vector<std::optional<int64_t>> projectIds = {}; // per row; none where a row opens nothing
    QString summary = {};
};

namespace project_portfolio {

// The table of a report's reply, read with the layout of `report` ("status", "client-summary" or
// "time-by-employee"). An unknown report gives an empty table.
ProjectReport projectReport(const QString &report, const Json &reply);
// Whether the rows of the report open their projects.
bool reportOpensProjects(const QString &report);
// Columns headed "Budget", "Revenue", "Hours" or "Projects" are numbers, aligned right.
bool numericColumn(const QString &header);

} // namespace project_portfolio

class ProjectReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        ProjectIdRole = Qt::UserRole + 1, // the project a row opens (a qint64), or invalid
        AccessibleTextRole,               // the row read aloud: each header with its cell
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setReport(ProjectReport report);
    const ProjectReport &report() const { return _report; }
    std::optional<int64_t> projectAt(int row) const;
    // The row read aloud: the first cell, then each further header with its cell.
    QString accessibleText(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ProjectReport _report;
};
