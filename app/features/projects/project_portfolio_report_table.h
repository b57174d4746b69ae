#pragma once
// The table the portfolio's three reports share: a heading row (42 high, tinted) over rows of cell
// texts (44 high) that fills the width it is given and scrolls sideways when its columns need
// more; number columns aligned right, the first column in medium weight, the "Status" column as
// badges. Rows that open a project are selectable (a click or Enter opens it); the others are not.
// Below the table, the report's summary line; "No activity in this range" stands in for a table
// without rows once the load has ended without error.

#include <QWidget>
#include <cstdint>
#include <functional>

class EmptyState;
class ProjectReportModel;
class QLabel;
class QStackedWidget;
class QTableView;
struct ProjectReport;

class PortfolioReportTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeadingHeight = 42;
    static constexpr int kRowHeight = 44;

    explicit PortfolioReportTable(std::function<void(int64_t projectId)> openProject, QWidget *parent = nullptr);

    // The table to show; `settled` is whether the load has ended without error (an empty table
    // then shows the empty view); `answered` is whether the table is a reply at all (a table that
    // only names the columns of a report still loading shows no summary line).
    void setReport(ProjectReport report, bool settled, bool answered);
    // Whether the load has ended without error, for the table already shown.
    void setSettled(bool settled);
    ProjectReportModel *model() const { return _model; }
    QTableView *view() const { return _view; }
    QLabel *summary() const { return _summary; }
    // The empty view, when it is the one shown; else null.
    EmptyState *shownEmptyState() const;

private:
    std::function<void(int64_t)> _openProject;
    ProjectReportModel *_model;
    QTableView *_view;
    QLabel *_summary;
    QStackedWidget *_stack;
    EmptyState *_empty;
    bool _answered = false;
};
