#pragma once
// What the portfolio loads, without a widget: a report, answered as {"report": its name, "reply":
// the reply} so a reply is only ever read with its own report's layout, or the initiatives a page
// at a time. One loader holds what shows; only the newest load is applied (see ProjectsController).
// A page of initiatives counts as loaded only once its rows arrived, so a failed "Load more" asks
// for the same page again.
//
//     ProjectPortfolioController portfolio(session);
//     co_await portfolio.loadInitiatives(QStringLiteral("web"), {}, false);
//     co_await portfolio.loadInitiatives(QStringLiteral("web"), {}, true);   // page 2, appended

#include "core/base/json.h"
#include "core/projects/project_portfolio_api.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class ProjectsController;
class Session;

class ProjectPortfolioController : public QObject {
    Q_OBJECT
public:
    explicit ProjectPortfolioController(Session &session, QObject *parent = nullptr);
    ~ProjectPortfolioController() override;

    ProjectsController &state() const { return *_state; }
    // The last page of initiatives that arrived.
    int page() const { return _page; }

    QCoro::Task<> loadReport(QString report, QString status, QString from, QString to);
    // The first page, or with `more` the page after the last one that arrived, appended.
    QCoro::Task<> loadInitiatives(QString search, QString status, bool more);

private:
    PortfolioApi _api;
    ProjectsController *_state;
    int _page = 1;
};
