/*
 * Shows one of two sections, picked by _section at construction: a searchable, paged list of
 * initiatives, or a report table filtered by status or dates. The filters and buttons lead to
 * load(), which reads the fields and asks the controller; the controller's state then signals a
 * change and redraw() draws from it. _report and _status hold the chosen filters, while
 * _drawnReport and _drawnGeneration record what the table already shows. Widgets that belong to
 * the other section are not created, so methods used by both test the section or the pointer
 * first.
 */
#include "features/projects/project_portfolio.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/project_portfolio_controller.h"
#include "core/projects/project_portfolio_report.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "core/projects/projects_controller.h"
#include "features/projects/initiative_opener.h"
#include "features/projects/project_portfolio_initiatives.h"
#include "features/projects/project_portfolio_report_table.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QDate>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr auto kDateFormat = "yyyy-MM-dd";

// One opener is shared by every portfolio in the process. It starts empty, and openInitiative then
// uses the real one.
ProjectPortfolio::InitiativeOpener &initiativeOpener() {
    static ProjectPortfolio::InitiativeOpener current;
    return current;
}

QList<SelectItem> statusItems() {
    // The empty value stands for no status filter and matches the value the select starts with.
    QList<SelectItem> items{{QString(), QStringLiteral("All statuses")}};
    for (const QString &status : projects::projectStatuses()) items.push_back({status, projects::projectLabel(status)});
    return items;
}

QList<SelectItem> reportItems() {
    return {{QString::fromLatin1(project_portfolio::kStatusReport), QStringLiteral("Project status")},
            {QString::fromLatin1(project_portfolio::kClientSummary), QStringLiteral("Client summary")},
            {QString::fromLatin1(project_portfolio::kTimeByEmployee), QStringLiteral("Time by employee")}};
}

} // namespace

void ProjectPortfolio::setInitiativeOpenerForTesting(InitiativeOpener opener) { initiativeOpener() = std::move(opener); }

ProjectPortfolio::ProjectPortfolio(Session &session, QString section, OpenProject openProject, QWidget *parent)
    : QWidget(parent), _session(session), _section(std::move(section)), _openProject(std::move(openProject)),
      _controller(new ProjectPortfolioController(session, this)), _report(QString::fromLatin1(project_portfolio::kStatusReport)) {
    setObjectName(QStringLiteral("projectPortfolio"));
    _state = &_controller->state();
    // The callbacks below are held by other objects and may run late; self turns null when this
    // view is destroyed, and they then do nothing.
    QPointer self(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *filters = new FlowLayout(bar, {.gap = 10, .lineGap = 8});
    filters->setContentsMargins(16, 0, 16, 0);
    if (initiativesSection()) {
        _search = new OrvelInput({.label = QStringLiteral("Search initiatives"), .hint = QStringLiteral("Search initiatives"),
                                  .showLabel = false, .showCounter = false, .prefixIcon = icons::kSearch});
        _search->setFixedWidth(260);
        filters->addWidget(_search);
    } else {
        _reportSelect = new OrvelSelect({.value = _report, .items = reportItems(), .onChanged = [self](const QVariant &value) {
                                             if (self) self->setReport(value.toString());
                                         },
                                         .label = QStringLiteral("Report")});
        _reportSelect->setFixedWidth(210);
        filters->addWidget(_reportSelect);
    }
    _statusSelect = new OrvelSelect({.value = QString(), .items = statusItems(), .onChanged = [self](const QVariant &value) {
                                         if (self) self->setStatusFilter(value.toString());
                                     },
                                     .label = QStringLiteral("Status")});
    _statusSelect->setFixedWidth(150);
    filters->addWidget(_statusSelect);
    if (!initiativesSection()) {
        // The day comes from the session's clock in local time. On 15 March the fields start as 1
        // January to 15 March of that year.
        const QDate today = _session.clock().now().toLocalTime().date();
        _fromField = new OrvelInput({.label = QStringLiteral("From"), .hint = QStringLiteral("YYYY-MM-DD"), .showCounter = false});
        _fromField->setText(QDate(today.year(), 1, 1).toString(QLatin1String(kDateFormat)));
        _toField = new OrvelInput({.label = QStringLiteral("To"), .hint = QStringLiteral("YYYY-MM-DD"), .showCounter = false});
        _toField->setText(today.toString(QLatin1String(kDateFormat)));
        for (OrvelInput *field : {_fromField, _toField}) {
            field->setFixedWidth(160);
            filters->addWidget(field);
        }
    }
    _apply = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Apply"));
    _apply->setGlyph(icons::kSearch);
    connect(_apply, &QAbstractButton::clicked, this, [this] { async::spawn(load()); });
    filters->addWidget(_apply);
    column->addWidget(bar);

    _content = new QStackedWidget;
    if (initiativesSection()) {
        _initiatives = new PortfolioInitiativeList(
            [self](int64_t id) {
                if (self) self->openInitiative(id);
            },
            [self] {
                if (!self) return;
                // self is tested again inside the inner function because that one may run later
                // than the press. It returns a finished task when the view is gone, so there is
                // always something to await.
                async::spawn(project_widgets::loadMoreKeepingFocus(self->_initiatives->loadMoreButton(), self->_initiatives->view(), [self] {
                    return self ? self->loadMore() : async::done();
                }));
            });
        _noInitiatives = new EmptyState(QStringLiteral("No matching initiatives"), QStringLiteral("Try another search or adjust the filters."),
                                        icons::kSearch, true);
        _content->addWidget(_initiatives);
        _content->addWidget(_noInitiatives);
    } else {
        _reports = new PortfolioReportTable([self](int64_t projectId) {
            if (self && self->_openProject) self->_openProject(projectId);
        });
        _content->addWidget(_reports);
    }
    _loadState = new ProjectLoadState(new ProjectSurface(_content), [self] {
        if (self) async::spawn(self->load());
    });
    column->addWidget(_loadState, 1);

    // Connected before the first load starts, so none of its changes are missed; the redraw by
    // hand sets up the widgets before any signal.
    connect(_state, &Notifier::changed, this, &ProjectPortfolio::redraw);
    redraw();
    async::spawn(load());
}

// The state is reached through the controller, which was given this view as its parent. This body
// runs before QWidget's destructor deletes the children, so the state still exists here.
ProjectPortfolio::~ProjectPortfolio() { _state->dispose(); }

bool ProjectPortfolio::initiativesSection() const { return _section == QLatin1String(kInitiatives); }

void ProjectPortfolio::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    OrvelInput *first = _search ? _search : _reportSelect->input();
    // focusWidget() is the child that last took the focus, so showing the view again keeps the
    // user's place; only a view with no such child gets the focus in its first field.
    if (first->lineEdit() && !focusWidget()) first->lineEdit()->setFocus();
}

EmptyState *ProjectPortfolio::shownEmptyState() const {
    return _noInitiatives && _content->currentWidget() == _noInitiatives ? _noInitiatives : nullptr;
}

void ProjectPortfolio::redraw() {
    const bool loading = _state->loading();
    const bool failed = bool(_state->error());
    _loadState->setState(loading, _state->error());
    const Json &data = _state->data();
    const JsonValues values(data);
    if (initiativesSection()) {
        _initiatives->setInitiatives(values.value("initiatives"));
        _initiatives->loadMoreButton()->setVisible(values.flag("has_more"));
        // A press while a page loads would ask for a page the running load is already bringing.
        _initiatives->loadMoreButton()->setEnabled(!loading);
        // "No matching initiatives" needs a settled, successful load. While one runs or after a
        // failure the list page stays, even with no rows.
        const bool empty = _initiatives->model()->rowCount() == 0 && !loading && !failed;
        _content->setCurrentWidget(empty ? static_cast<QWidget *>(_noInitiatives) : _initiatives);
        return;
    }
    // The same test drives all three fields, so the status select and the two dates are never
    // offered together.
    _statusSelect->setVisible(!project_portfolio::reportUsesDates(_report));
    _fromField->setVisible(project_portfolio::reportUsesDates(_report));
    _toField->setVisible(project_portfolio::reportUsesDates(_report));
    // The reply is read again only when there is something new to read: another report chosen,
    // or a load that has just brought its reply. While a load runs, or after one failed, the loader
    // still holds the reply already on show, and a time report of thousands of rows is not read
    // twice for nothing.
    const bool newReply = !loading && !failed && _state->generation() != _drawnGeneration;
    // Say a report is chosen with no load running, at generation 5: its headers are drawn and 5 is
    // recorded. When the load it starts settles under another generation, newReply turns true and
    // the rows are drawn.
    if (_report != _drawnReport || newReply) {
        _drawnReport = _report;
        // Drawn while a load runs, the table waits for that load's reply whatever its generation.
        _drawnGeneration = loading ? UINT64_MAX : _state->generation();
        // Only a reply to the report now chosen is drawn; until it comes, its headers alone.
        const bool answered = values.text("report") == _report;
        // The two flags say whether loading has ended without an error, and whether the rows
        // answer the chosen report.
        _reports->setReport(project_portfolio::projectReport(_report, answered ? values.value("reply") : Json::object()),
                            !loading && !failed, answered);
        return;
    }
    // Reached when the table already shows what it should and only the load status has changed, as
    // when a reload starts or fails.
    _reports->setSettled(!loading && !failed);
}

int ProjectPortfolio::page() const { return _controller->page(); }

// The filters are copied into locals before anything is awaited, so edits made during the load do
// not affect it. No member is touched after an await, so the coroutine needs no guard against the
// view being destroyed meanwhile. "more" matters only to the initiatives; a report ignores it.
QCoro::Task<> ProjectPortfolio::load(bool more) {
    const QString search = _search ? _search->text() : QString();
    const QString status = _status;
    const QString report = _report;
    const QString from = _fromField ? _fromField->text() : QString();
    const QString to = _toField ? _toField->text() : QString();
    if (!initiativesSection() && project_portfolio::reportUsesDates(report)) {
        // A faulty range is reported and no load starts, so the reply on show stays. Reports that
        // take no dates skip the test, since their date fields are hidden and the user could not
        // correct them.
        if (const std::optional<QString> fault = project_portfolio::dateRangeFault(from, to)) {
            theme::showError(this, *fault);
            co_return;
        }
    }
    if (!initiativesSection()) {
        co_await _controller->loadReport(report, status, from, to);
        co_return;
    }
    co_await _controller->loadInitiatives(search, status, more);
}

QCoro::Task<> ProjectPortfolio::loadMore() {
    // Covers callers that do not come through the button, which is disabled during a load. A
    // finished task is returned so that they can still await it.
    if (_state->loading()) return async::done();
    return load(true);
}

// An empty name falls back to the status report, and the select is set to the name actually used.
// The redraw comes before the load so that headers and filter fields change at once, even when a
// faulty date range keeps the load from starting.
void ProjectPortfolio::setReport(const QString &report) {
    _report = report.isEmpty() ? QString::fromLatin1(project_portfolio::kStatusReport) : report;
    if (_reportSelect) _reportSelect->setValue(_report);
    redraw();
    async::spawn(load());
}

// Needs no redraw of its own: the status changes neither the headers nor which filters are
// visible, and the load's own changes bring one.
void ProjectPortfolio::setStatusFilter(const QString &status) {
    _status = status;
    _statusSelect->setValue(status);
    async::spawn(load());
}

void ProjectPortfolio::openInitiative(int64_t initiativeId) {
    QPointer self(this);
    // The opened initiative may outlast this view, so the callback goes through self and does
    // nothing once the view is gone.
    OpenProject open = [self](int64_t projectId) {
        if (self && self->_openProject) self->_openProject(projectId);
    };
    // An opener set through setInitiativeOpenerForTesting takes precedence and gets the same
    // arguments. Only one branch runs, so the callback is moved once.
    const InitiativeOpener &opener = initiativeOpener();
    async::spawn(opener ? opener(this, _session, initiativeId, std::move(open))
                        : initiatives::openInitiative(this, _session, initiativeId, std::move(open)));
}
