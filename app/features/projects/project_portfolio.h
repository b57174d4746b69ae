#pragma once
// The content of the projects home's portfolio sections, one instance per section (the home makes
// a fresh one whenever the section is chosen, so filters, page and data start afresh):
//  - "Initiatives": search, status and paging of the workspace's initiatives; a tile opens the
//    initiative (initiatives::openInitiative), from which a chosen project comes back here.
//  - "Reports": the project status report, the client summary or time by employee, as one table
//    with its summary line; a row of the first two opens its project.
//
// One loader holds the section's data, so only the newest of overlapping loads is shown.
// "Load more initiatives" is pressed only while no load runs, and the page counts as loaded only
// once its rows arrived: a failed press asks for the same page again, two presses never skip one.
// A report's reply is kept together with the report it answers and is drawn only under that
// report's headers: after a change of report the table shows the new headers alone until the new
// reply arrives (and stays so when it fails), never the old rows under new columns. A reversed or
// impossible date range is refused with "Enter a valid date range." before anything is sent.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class EmptyState;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class ProjectPortfolioController;
class PortfolioInitiativeList;
class PortfolioReportTable;
class ProjectLoadState;
class ProjectsController;
class QStackedWidget;
class Session;

class ProjectPortfolio : public QWidget {
    Q_OBJECT
public:
    using OpenProject = std::function<void(int64_t projectId)>;
    // What opens an initiative: initiatives::openInitiative unless a test puts its own.
    using InitiativeOpener = std::function<QCoro::Task<>(QWidget *context, Session &session, int64_t initiativeId, OpenProject openProject)>;
    static void setInitiativeOpenerForTesting(InitiativeOpener opener);

    static constexpr auto kInitiatives = "Initiatives";
    static constexpr auto kReports = "Reports";

    ProjectPortfolio(Session &session, QString section, OpenProject openProject, QWidget *parent = nullptr);
    ~ProjectPortfolio() override;

    // Loads from page 1 ("Apply", a select, "Retry"), or the next page of initiatives behind those
    // shown (`more`). Refuses a bad date range with a toast and sends nothing.
    QCoro::Task<> load(bool more = false);
    // "Load more initiatives": nothing while a load runs.
    QCoro::Task<> loadMore();
    // The report select's choice ("status" for none), then a load.
    void setReport(const QString &report);
    // The status select's choice ("" for all statuses), then a load.
    void setStatusFilter(const QString &status);
    void openInitiative(int64_t initiativeId);

    const QString &section() const { return _section; }
    const QString &report() const { return _report; }
    const QString &statusFilter() const { return _status; }
    int page() const;
    ProjectsController &state() const { return *_state; }
    OrvelInput *searchField() const { return _search; }
    OrvelSelect *reportSelect() const { return _reportSelect; }
    OrvelSelect *statusSelect() const { return _statusSelect; }
    OrvelInput *fromField() const { return _fromField; }
    OrvelInput *toField() const { return _toField; }
    OrvelButton *applyButton() const { return _apply; }
    ProjectLoadState *loadState() const { return _loadState; }
    PortfolioInitiativeList *initiativeList() const { return _initiatives; }
    PortfolioReportTable *reportTable() const { return _reports; }
    // "No matching initiatives" when it is the view shown; else null.
    EmptyState *shownEmptyState() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool initiativesSection() const;
    void redraw();

    Session &_session;
    QString _section;
    OpenProject _openProject;
    ProjectPortfolioController *_controller;
    ProjectsController *_state;
    QString _status;
    QString _report;

    OrvelInput *_search = nullptr;
    OrvelSelect *_reportSelect = nullptr;
    OrvelSelect *_statusSelect;
    OrvelInput *_fromField = nullptr;
    OrvelInput *_toField = nullptr;
    OrvelButton *_apply;
    ProjectLoadState *_loadState;
    QStackedWidget *_content;
    PortfolioInitiativeList *_initiatives = nullptr;
    EmptyState *_noInitiatives = nullptr;
    PortfolioReportTable *_reports = nullptr;
    // What the report table was last read from: the report and the loader's generation.
    QString _drawnReport;
    uint64_t _drawnGeneration = UINT64_MAX;
};
