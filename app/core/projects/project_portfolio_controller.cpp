/*
 * Loads a report or a page of initiatives through one shared ProjectsController. Each load packs
 * its arguments into a fetch that owns copies of them, and the controller's state takes that fetch
 * over. Only the initiatives keep something here, the number of the last page that arrived, which
 * is written after the load has ended well.
 */
#include "core/projects/project_portfolio_controller.h"

#include "core/account/session.h"
#include "core/projects/projects_controller.h"

#include <QPointer>

namespace {

// The parameters are taken by value because the coroutine's frame must own them while the request
// runs, whatever becomes of the caller or its fetch.
QCoro::Task<Json> answeredReport(PortfolioApi api, QString report, QString status, QString from, QString to) {
    Json reply = co_await api.report(report, status, from, to);
    Json answered = Json::object();
    answered["report"] = report.toStdString();
    answered["reply"] = std::move(reply);
    co_return answered;
}

} // namespace

ProjectPortfolioController::ProjectPortfolioController(Session &session, QObject *parent)
    : QObject(parent), _api(session), _state(new ProjectsController(this)) {}

ProjectPortfolioController::~ProjectPortfolioController() { _state->dispose(); }

QCoro::Task<> ProjectPortfolioController::loadReport(QString report, QString status, QString from, QString to) {
    ProjectsController::Fetch fetch = [api = _api, report, status, from, to] { return answeredReport(api, report, status, from, to); };
    return _state->load(std::move(fetch));
}

QCoro::Task<> ProjectPortfolioController::loadInitiatives(QString search, QString status, bool more) {
    if (!more) _page = 1;
    QPointer self(this);
    const int page = more ? _page + 1 : 1;
    ProjectsController::Fetch fetch = [api = _api, search, status, page] { return api.initiatives(search, status, page); };
    ProjectsLoadOptions options{.append = more, .key = QStringLiteral("initiatives")};
    QCoro::Task<> loading = _state->load(std::move(fetch), std::move(options));
    // Read once this load has started and before waiting for it: a different number afterwards
    // means another load took over, and this page must not be recorded.
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    // The page counts as loaded only once its rows arrived: a failed press asks for it again.
    if (!self || _state->generation() != generation || _state->error()) co_return;
    _page = page;
}
